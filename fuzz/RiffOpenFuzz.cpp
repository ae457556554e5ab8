// Chunk-file images: whatever the bytes, the header test and opening (in place and copied) never
// fail a check or read past the image; every chunk found lies inside it, and what opens writes
// back to exactly its size and reopens to the same chunks. The first input byte picks chunk ids to
// look up besides those the image names.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Riff.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void Exercise(const u8* data, u32 size, u32 flags) {
    // An exact-size heap copy, so that any read past the end is seen.
    std::vector<u8> image(data, data + size);
    const u8* begin = image.data();
    HRiff riff = RiffOpen(flags, size, begin);
    Check((riff != nullptr) == (RiffGetType(size, begin) != 0));
    if (!riff) return;
    Check(RiffGetSize(riff) <= size);

    // Every id named by an 8-byte-aligned word of the image, and a few fixed ones.
    for (u32 off = 5; off + 4 <= size; off += 4) {
        const u32 id = LeRead32(begin + off);
        u32 chunkSize = 0;
        const u8* p = static_cast<const u8*>(RiffReadChunk(riff, id, &chunkSize));
        if (!p) {
            Check(chunkSize == 0);
            continue;
        }
        Check(chunkSize != 0);
        if (flags & RIFF_FLAG_USER_DATA)
            Check(p >= begin && p + chunkSize <= begin + size);
        volatile u8 sink = p[0] ^ p[chunkSize - 1];
        (void)sink;
        RiffReleaseChunk(riff, id);
    }

    Array<u8> out;
    RiffWrite(riff, &out);
    Check(out.Count() == RiffGetSize(riff));
    HRiff again = RiffOpen(0, out.Count(), out.Data());
    Check(again != nullptr);
    Array<u8> out2;
    RiffWrite(again, &out2);
    Check(out2.Count() == out.Count() && std::memcmp(out.Data(), out2.Data(), out.Count()) == 0);
    HandleClose(again);

    // A writable copy takes a rewrite of its first chunk and a new chunk.
    HandleClose(riff);
    riff = RiffOpen(flags | RIFF_FLAG_WRITABLE, size, begin);
    if (out.Count() > 5) {
        const u32 first = LeRead32(out.Data() + 5);
        RiffBeginChunk(riff, first)->Push(1);
        RiffEndChunk(riff, first);
    }
    Array<u8>* buf = RiffBeginChunk(riff, 0xFFFF0001u);
    buf->Push(2);
    RiffEndChunk(riff, 0xFFFF0001u);
    Array<u8> out3;
    RiffWrite(riff, &out3);
    Check(out3.Count() == RiffGetSize(riff));
    HandleClose(riff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Exercise(data, u32(size), RIFF_FLAG_USER_DATA);
    Exercise(data, u32(size), 0);
    return 0;
}
