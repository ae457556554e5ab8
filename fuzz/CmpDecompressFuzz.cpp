// CmpDecompress on arbitrary streams, both methods, with and without a dictionary.
// Input: mode byte, two bytes of extra output size (14 bits), one byte of dictionary length / 16, then the
// dictionary and the stream. Mode bit 0 passes the dictionary; bit 1 first compresses the stream
// bytes as data and then damages the result at a few places chosen by the input (none when bit 3
// is set, and then the stream must give the data back), so that mutations reach deep into valid
// streams; bit 2 then asks for a wrong output size. Whenever a stream decodes, its output must
// survive a round trip through the compressor. The buffers are kept from one input to the next.
// About a hundred inputs a second: the compressor of the round trip allocates its match tables (up to
// 1 MB with a dictionary) on every call.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/compress/CmpApi.h"

namespace {

std::vector<u8>& Buffer(int which) {
    static std::vector<u8> buffers[4];
    return buffers[which];
}

// Grows only, so that steady-state inputs allocate nothing here.
u8* Sized(int which, size_t size) {
    std::vector<u8>& b = Buffer(which);
    if (b.size() < size + 1) b.resize(std::max(size + 1, b.size() * 2));
    return b.data();
}

u32 Compress(u8* out, const u8* data, u32 size, const u8* dict, u32 dictSize) {
    u32 n = 0;
    CmpCompress(out, &n, data, size, dict, dictSize, 0);
    return n;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    u8 mode = data[0];
    u32 extra = data[1] | (data[2] & 0x3F) << 8;  // below 16 KB: the output size bounds the work
    u32 dictSize = static_cast<u32>(std::min<size_t>(data[3] * 16u, (size - 4) / 2));
    u8* dict = Sized(0, dictSize);
    std::memcpy(dict, data + 4, dictSize);
    const u8* body = data + 4 + dictSize;
    u32 bodySize = static_cast<u32>(size - 4 - dictSize);
    const u8* d = (mode & 1) && dictSize ? dict : nullptr;
    u32 ds = (mode & 1) ? dictSize : 0;

    const u8* stream = body;
    u32 streamSize = bodySize;
    bool intact = false;
    if (mode & 2) {
        u8* packed = Sized(1, bodySize);
        streamSize = Compress(packed, body, bodySize, d, ds);
        if (mode & 8) {
            intact = !(mode & 4);
        } else {
            for (u32 i = 0; i < 4 && i + 1 < bodySize && streamSize; ++i)
                packed[(body[i] * 131u + extra) % streamSize] ^= static_cast<u8>(1u << (body[i + 1] & 7));
        }
        stream = packed;
        extra = bodySize - streamSize;
        if (mode & 4) extra += mode >> 4;  // a wrong size
    }
    u32 outSize = streamSize + extra;
    u8* out = Sized(2, outSize);
    int ok = CmpDecompress(out, outSize, stream, streamSize, d, ds);
    if (intact) Check(ok == 1 && std::memcmp(out, body, bodySize) == 0);
    if (ok != 1 || outSize > 8192) return 0;
    // A decoded stream is data like any other: it must come back through the compressor.
    u8* packed = Sized(3, outSize);
    u32 n = Compress(packed, out, outSize, d, ds);
    u8* back = Sized(1, outSize);
    Check(CmpDecompress(back, outSize, packed, n, d, ds) == 1 && std::memcmp(back, out, outSize) == 0);
    return 0;
}
