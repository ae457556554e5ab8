// Web pages: every address goes to the root frame by broadcast, which may ask the player first, so
// no building block starts a process itself.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Os/OsUrl.h"
#include "Ui/UiApi.h"

namespace {

constexpr u32 REPLACEMENT = 0xFFFD;

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

void UiOpenWebLink(u32 link) {
    ASSERT_MSG(link >= 1 && link <= OS_URL_LINK_COUNT, "Ui: a web link outside 1..51");
    char address[OS_URL_OPEN_SIZE];
    OsUrlFormat(link, sizeof address, address);
    UiOpenUrl(address);
}

void UiOpenUrl(const char* address) {
    ASSERT_MSG(address && address[0], "Ui: an empty address to open");
    FrameBroadcast(UI_MSG_OPEN_URL, reinterpret_cast<uptr>(address), 0);
}

void UiOpenUrlW(const char16_t* address) {
    ASSERT_MSG(address && address[0], "Ui: an empty address to open");
    // Whole code points, unlike StrToUtf8: a pair is one four-byte sequence, a lone half U+FFFD.
    const u32 units = StrLen(address);
    char* utf8 = static_cast<char*>(MEM_ALLOC(3 * units + 1, 0));
    u32 written = 0;
    for (u32 i = 0; i < units; ++i) {
        u32 cp = address[i];
        if (IsHigh(address[i]) && i + 1 < units && IsLow(address[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (address[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(address[i]) || IsLow(address[i])) {
            cp = REPLACEMENT;
        }
        written += StrUtf8EncodeChar(cp, utf8 + written);
    }
    utf8[written] = 0;
    UiOpenUrl(utf8);
    MemFree(utf8);
}

bool UiIsWikiUrl(const char* address) {
    return address && std::strstr(address, "wiki.") != nullptr;
}
