// CmpDecompress on arbitrary streams, both methods, with and without a dictionary.
// Input: mode byte, two bytes of extra output size, one byte of dictionary length / 16, then the
// dictionary and the stream. Mode bit 0 passes the dictionary; bit 1 first compresses the stream
// bytes as data and then damages the result at a few places chosen by the input, so that mutations
// reach deep into valid streams.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/compress/CmpApi.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    u8 mode = data[0];
    u32 extra = data[1] | data[2] << 8;
    size_t dictSize = std::min<size_t>(data[3] * 16u, (size - 4) / 2);
    std::vector<u8> dict(data + 4, data + 4 + dictSize);
    const u8* body = data + 4 + dictSize;
    size_t bodySize = size - 4 - dictSize;
    const u8* d = (mode & 1) ? dict.data() : nullptr;
    u32 ds = (mode & 1) ? static_cast<u32>(dictSize) : 0;

    std::vector<u8> stream(body, body + bodySize);
    if (mode & 2) {
        std::vector<u8> packed(bodySize + 1);
        u32 packedSize = 0;
        CmpCompress(packed.data(), &packedSize, body, static_cast<u32>(bodySize), d, ds, 0);
        packed.resize(packedSize);
        for (u32 i = 0; i < 4 && i + 1 < bodySize && !packed.empty(); ++i)
            packed[(body[i] * 131u + extra) % packed.size()] ^= static_cast<u8>(1u << (body[i + 1] & 7));
        stream = packed;
        extra = static_cast<u32>(bodySize - packedSize);
        if (mode & 4) extra += mode >> 3;  // a wrong size
    }
    std::vector<u8> out(stream.size() + extra);
    CmpDecompress(out.data(), static_cast<u32>(out.size()), stream.data(), static_cast<u32>(stream.size()),
                  (mode & 1) && !dict.empty() ? dict.data() : nullptr, (mode & 1) ? ds : 0);
    return 0;
}
