// Writes glyph records (nibbles low first) from coverage pixels: the tests' fixtures and the
// built-in font's generator and the content kit's font range files use it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fnt_writer {

inline constexpr uint8_t COVERAGE[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

struct Nibbles {
    std::vector<uint8_t> bytes;
    bool high = false;
    void Put(uint32_t n) {
        if (!high)
            bytes.push_back(static_cast<uint8_t>(n & 15));
        else
            bytes.back() = static_cast<uint8_t>(bytes.back() | (n & 15) << 4);
        high = !high;
    }
    void Small(uint32_t v) {
        if (v < 8) {
            Put(v);
        } else {
            Put((v & 7) | 8);
            Put(v >> 3);
        }
    }
    void Run(uint32_t length) {
        if (length <= 15) {
            Put(length - 1);
            return;
        }
        Put(15);
        uint32_t rest = length - 16;
        while (rest >= 15) {
            Put(15);
            rest -= 15;
        }
        Put(rest);
    }
};

// The index of the nearest coverage table entry (the lower one on a tie) for every byte: a font's
// pixels look theirs up, where a search per pixel was a tenth of the content kit's making.
inline constexpr std::array<uint8_t, 256> QUANTIZED = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        uint32_t best = 0;
        for (uint32_t i = 1; i < 16; ++i) {
            const int d = v - COVERAGE[i], db = v - COVERAGE[best];
            if ((d < 0 ? -d : d) < (db < 0 ? -db : db)) best = i;
        }
        table[v] = static_cast<uint8_t>(best);
    }
    return table;
}();

inline uint32_t Quantize(uint8_t v) {
    return QUANTIZED[v];
}

// One record. Mode 1 takes any coverage (quantized); modes 0 and 15 take pixels of 0 and 255.
inline std::vector<uint8_t> Record(uint32_t top, uint32_t width, uint32_t height, uint32_t mode,
                                   const std::vector<uint8_t>& pixels) {
    Nibbles n;
    n.Small(top);
    n.Small(width - 1);
    n.Small(height - 1);
    n.Put(mode);
    const size_t count = size_t(width) * height;
    if (mode == 1) {
        for (size_t i = 0; i < count;) {
            const uint32_t q = Quantize(pixels[i]);
            if (q != 0 && q != 15) {
                n.Put(q);
                ++i;
                continue;
            }
            size_t j = i;
            while (j < count && Quantize(pixels[j]) == q) ++j;
            n.Put(q);
            n.Run(static_cast<uint32_t>(j - i));
            i = j;
        }
    } else {
        uint8_t value = mode == 15 ? 255 : 0;
        size_t i = 0;
        while (i < count) {
            size_t j = i;
            while (j < count && pixels[j] == value) ++j;
            n.Run(static_cast<uint32_t>(j - i));
            i = j;
            value = static_cast<uint8_t>(255 - value);
        }
    }
    return n.bytes;
}

}  // namespace fnt_writer
