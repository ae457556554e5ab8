// Host names of the numbered servers.
#include "Base/compress/DnsName.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"

namespace {

// Network 0's labels. Under ".invalid" no name resolves unless a test or the user maps it.
constexpr const char* DEFAULT_DOMAIN = "vantreth";
constexpr const char16_t* DEFAULT_TOP_LEVEL = u"invalid";
constexpr const char16_t* DEFAULT_TOP_LEVEL_DOT = u"invalid.";

// Null selects the default label. The pointers are stored as they are, without copying the
// characters.
const char* s_domain = nullptr;
const char16_t* s_topLevel = nullptr;

}  // namespace

void DnsNameSetLabels(const char* domain, const char16_t* topLevel) {
    s_domain = domain;
    s_topLevel = topLevel;
}

int DnsNameBuild(u32 network, const char16_t* prefix, u32 number, u32 subNumber, u32 outSize, char16_t* out,
                 u32 flags) {
    ASSERT(network == 0);
    ASSERT(prefix && out);
    char16_t sub[16] = u"";
    // Sub-number 1 leaves sub empty: "auth", 3, 1 begins "auth3.", while "file", 12, 2 begins
    // "file12.2.".
    if (subNumber != 1) StrPrintf(sub, 16, u".%d", static_cast<int>(subNumber));
    const char* domain = s_domain ? s_domain : DEFAULT_DOMAIN;
    char16_t top[72];
    const char16_t* topLevel = s_topLevel ? s_topLevel : DEFAULT_TOP_LEVEL;
    if (flags & DNS_NAME_FULLY_QUALIFIED) {
        if (!s_topLevel) {
            topLevel = DEFAULT_TOP_LEVEL_DOT;
        } else {
            // The dot is added in a local copy because s_topLevel is the caller's string. top is
            // declared outside the branch since topLevel points into it until the final format.
            StrPrintf(top, 72, u"%s.", s_topLevel);
            topLevel = top;
        }
    }
    // %S takes the narrow char domain; the %s fields take char16_t text.
    return StrPrintf(out, outSize, u"%s%u%s.%S.%s", prefix, number, sub, domain, topLevel);
}
