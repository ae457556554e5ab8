// The report mail's reply reader on whatever a server sends: the input arrives in chunks whose
// sizes it picks, and the reader never reads or writes outside its buffer, always leaves room to
// receive, and always consumes what can no longer match.
#include <algorithm>
#include <cstring>

#include "Os/EdErrorMail.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const char* const PATTERNS[] = {"220", "250", "354", "221", "2??", "5"};
    EdMailReplyReader r{};
    size_t at = 0;
    u32 pattern = 0;
    while (at < size) {
        const u8 control = data[at++];
        if (EdMailReplyMatch(&r, PATTERNS[pattern])) {
            pattern = (pattern + 1) % std::size(PATTERNS);
            continue;
        }
        FuzzCheck(r.used < EDERROR_MAIL_REPLY_BYTES - 1);
        size_t n = std::min<size_t>({static_cast<size_t>(control) * 8 + 1, size - at, EDERROR_MAIL_REPLY_BYTES - 1 - r.used});
        std::memcpy(r.text + r.used, data + at, n);
        r.used += static_cast<u32>(n);
        at += n;
    }
    return 0;
}
