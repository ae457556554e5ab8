// Explored-area streams: whatever the bytes, decoding never fails a check or reads past the stream,
// and the bitmap equals a cell-by-cell reading of the same bands. The first two bytes pick the
// dimensions (width a multiple of 32).
#include <cstdlib>
#include <vector>

#include "Client/Char/CharCliInternal.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// One cell at a time: runs alternate clear and set, later runs one longer, 255 continues a run; a
// band's word is kept only once its 32 cells are written.
std::vector<u32> Reference(const std::vector<u8>& s, u32 width, u32 height) {
    std::vector<u32> words(width * height / 32, 0);
    const u32 bandCells = width * 16;
    // Kept from one input to the next: growing it cell by cell cost a quarter of the CPU time.
    static std::vector<u8> cells;
    cells.reserve(bandCells);
    size_t p = 0;
    for (u32 band = 0; band < height / 16 && s.size() - p >= 2; ++band) {
        const size_t length = std::min<size_t>(s[p] | (s[p + 1] << 8), s.size() - p - 2);
        p += 2;
        const size_t end = p + length;
        cells.clear();
        bool set = false;
        u32 extra = 0;
        for (size_t q = p; q < end && cells.size() < bandCells;) {
            u64 run = 0;
            u8 b;
            do {
                b = s[q++];
                run += b;
            } while (b == 255 && q < end);
            for (run += extra; run && cells.size() < bandCells; --run) cells.push_back(set);
            set = !set;
            extra = 1;
        }
        for (u32 w = 0; w < cells.size() / 32; ++w) {
            u32 v = 0;
            for (u32 bit = 0; bit < 32; ++bit) v |= u32(cells[32 * w + bit]) << bit;
            words[band * (bandCells / 32) + w] = v;
        }
        p = end;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2) return 0;
    const u32 width = 32 * (1 + data[0] % 8), height = 16 * (1 + data[1] % 8) + data[1] / 128;
    const std::vector<u8> stream(data + 2, data + size);
    BitArray bits;
    CharExploreDecode(stream.data(), u32(stream.size()), width, height, &bits);
    const std::vector<u32> expected = Reference(stream, width, height);
    Check(bits.Count() == expected.size());
    for (u32 i = 0; i < bits.Count(); ++i) Check(bits[i] == expected[i]);
    return 0;
}
