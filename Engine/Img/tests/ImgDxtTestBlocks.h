// A fixed synthetic set of 4 x 4 pixel blocks (ARGB 8888) for the DXT tests and benchmarks:
// gradients, noise, alpha ramps, one-bit alpha and solid blocks, the same on every machine.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct ImgDxtTestBlock {
    u32 pixels[16];
};

inline std::vector<ImgDxtTestBlock> ImgDxtTestBlocks() {
    u32 state = 0x2545F491;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::vector<ImgDxtTestBlock> set;
    const auto add = [&set](auto pixel) {
        ImgDxtTestBlock b;
        for (u32 i = 0; i < 16; ++i) b.pixels[i] = pixel(i % 4, i / 4);
        set.push_back(b);
    };
    // Solid colours, among them the corners of the cube.
    for (u32 c : {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF123456u,
                  0xFFFEDCBAu, 0x80406080u, 0x00000000u})
        add([c](u32, u32) { return c; });
    // Gradients along x, y and the diagonal, in grey and in colour.
    for (u32 k = 0; k < 8; ++k) {
        const u32 from = next() & 0xFFFFFF, to = next() & 0xFFFFFF;
        add([&](u32 x, u32 y) {
            const u32 t = k % 3 == 0 ? x * 5 : k % 3 == 1 ? y * 5 : (x + y) * 5 / 2;
            u32 out = 0xFF000000;
            for (u32 ch = 0; ch < 24; ch += 8) {
                const u32 a = from >> ch & 0xFF, b = to >> ch & 0xFF;
                out |= (a * (15 - t) + b * t) / 15 << ch;
            }
            return out;
        });
    }
    // Noise, opaque and with any alpha.
    for (u32 k = 0; k < 8; ++k) add([&](u32, u32) { return next() | (k < 4 ? 0xFF000000 : 0); });
    // Noise around one colour.
    for (u32 k = 0; k < 6; ++k) {
        const u32 base = next() & 0x00E0E0E0;
        add([&](u32, u32) { return 0xFF000000 | (base + (next() & 0x001F1F1F)); });
    }
    // Alpha ramps over a colour gradient, including ramps that reach 0 and 255.
    for (u32 k = 0; k < 6; ++k) {
        const u32 lo = k < 2 ? 0 : next() & 0x7F, hi = k % 2 ? 255 : 128 + (next() & 0x7F);
        const u32 color = next() & 0xFFFFFF;
        add([&](u32 x, u32 y) { return (lo + (hi - lo) * (y * 4 + x) / 15) << 24 | (color + x * 0x080402); });
    }
    // One-bit alpha: holes in a colour field.
    for (u32 k = 0; k < 6; ++k) {
        const u32 holes = next() & 0xFFFF, color = next() & 0xFFFFFF;
        add([&](u32 x, u32 y) {
            return (holes >> (y * 4 + x) & 1 ? 0 : 0xFF000000) | (color ^ (x * 0x101010));
        });
    }
    return set;
}
