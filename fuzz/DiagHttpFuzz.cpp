// The diagnostic's web reply: the body found lies inside the reply and between its tags.
#include <vector>

#include "Net/Diag/DiagInternal.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::vector<char> reply(data, data + size);
    u32 start = 0, length = 0;
    if (DiagHttpBody(reply.data(), static_cast<u32>(reply.size()), &start, &length)) {
        FuzzCheck(start >= 6 && start <= reply.size() && length <= reply.size() - start);
        FuzzCheck(start + length + 7 <= reply.size() && reply[start + length] == '<');
    }
    return 0;
}
