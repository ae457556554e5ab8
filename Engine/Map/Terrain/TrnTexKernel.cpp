// The block kernels of the light and far textures: both are made directly in compressed form, so
// these work on 4 x 4 blocks with table lookups in place of divisions by the value ranges.
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 COLOUR_RANGES = 440;  // scores 0 .. 439
constexpr u8 ALPHA_CODE[8] = {0, 2, 3, 4, 5, 6, 7, 1};

struct Tables {
    u32 alpha[256];
    // Per score range: four equal lanes each of the reciprocal, its inverse and the range.
    u16 colour[COLOUR_RANGES][3][4];
};

const Tables& Get() {
    static const Tables t = [] {
        Tables r{};
        r.alpha[0] = 0;
        for (u32 i = 1; i < 256; ++i) r.alpha[i] = 0x70000 / i;
        for (u32 a = 1; a < COLOUR_RANGES; ++a) {
            const u32 rcp = std::min(0x30000u / a, 0xFFFFu);
            for (u32 l = 0; l < 4; ++l) {
                r.colour[a][0][l] = u16(rcp);
                r.colour[a][1][l] = u16(0x8000 / rcp);
                r.colour[a][2][l] = u16(a);
            }
        }
        return r;
    }();
    return t;
}

// 5-, 6- and 5-bit channels.
struct Rgb {
    u8 r, g, b;
};

Rgb Unpack(u32 c) {
    return {u8(c >> 11), u8((c >> 5) & 63), u8(c & 31)};
}

u32 Pack(const Rgb& c) {
    return u32(c.r) << 11 | u32(c.g) << 5 | c.b;
}

u32 Score(const Rgb& c) {
    return c.b + 5u * c.g + 3u * c.r;
}

// Always the four-colour palette: the sources are DXT3 colour halves and our own four-colour blocks.
void DecodeColours(const u8* block, Rgb px[16]) {
    const Rgb c0 = Unpack(LeRead16(block)), c1 = Unpack(LeRead16(block + 2));
    const auto mix = [](const Rgb& a, const Rgb& b) {
        return Rgb{u8((2 * a.r + b.r) / 3), u8((2 * a.g + b.g) / 3), u8((2 * a.b + b.b) / 3)};
    };
    const Rgb palette[4] = {c0, c1, mix(c0, c1), mix(c1, c0)};
    const u32 indices = LeRead32(block + 4);
    for (u32 i = 0; i < 16; ++i) px[i] = palette[(indices >> (2 * i)) & 3];
}

void WriteBlock(u8* out, u32 c0, u32 c1, u32 indices) {
    LeWrite16(out, u16(c0));
    LeWrite16(out + 2, u16(c1));
    LeWrite32(out + 4, indices);
}

// The lowest and highest scoring pixels are the endpoints; colour 0 is the larger so that the
// block stays in four-colour mode, and equal endpoints take index 0 throughout (index 3 would be
// transparent black there).
void EncodeColours(const Rgb px[16], u8* out) {
    u32 score[16];
    u32 lo = 0, hi = 0;
    for (u32 i = 0; i < 16; ++i) {
        score[i] = Score(px[i]);
        if (score[i] < score[lo]) lo = i;
        if (score[i] > score[hi]) hi = i;
    }
    const u32 low = Pack(px[lo]), high = Pack(px[hi]);
    if (low == high) return WriteBlock(out, low, low, 0);
    const u32 base = score[lo], range = score[hi] - base;
    const u32 rcp = Get().colour[range][0][0];
    // Positions 0 .. 3 from the low endpoint to the high one, as indices for either endpoint order.
    static constexpr u8 LOW_FIRST[4] = {0, 2, 3, 1}, HIGH_FIRST[4] = {1, 3, 2, 0};
    const u8* map = high > low ? HIGH_FIRST : LOW_FIRST;
    u32 indices = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 pos = 0;
        if (range) pos = score[i] == score[hi] ? 3 : std::min(3u, ((score[i] - base) * rcp + 0x8000) >> 16);
        indices |= u32(map[pos]) << (2 * i);
    }
    WriteBlock(out, std::max(low, high), std::min(low, high), indices);
}

bool Opaque(const u8* layer) {
    for (u32 i = 0; i < 8; ++i)
        if (layer[i] != 0xFF) return false;
    return true;
}

bool AnyAlpha(const u8* layer) {
    for (u32 i = 0; i < 8; ++i)
        if (layer[i]) return true;
    return false;
}

void CopyColour(const u8* layer, u8* out) {
    std::memcpy(out, layer + 8, TRN_DXT1_BLOCK_BYTES);
}

}  // namespace

void TrnAlphaBlockEncode(const u8* src, u32 stride, u32 colourWord, u8* out, u8* half) {
    u8 v[16];
    for (u32 r = 0; r < 4; ++r) std::memcpy(v + 4 * r, src + u64(r) * stride, 4);
    // The values are read first: the half-size output may overlay the source.
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x) {
            const u32 at = 8 * y + 2 * x;
            half[u64(y) * stride + x] = u8((v[at] + v[at + 1] + v[at + 4] + v[at + 5]) / 4);
        }
    u8 mn = v[0], mx = v[0];
    for (u8 x : v) {
        mn = std::min(mn, x);
        mx = std::max(mx, x);
    }
    const u32 t = Get().alpha[mx - mn];
    u64 codes = 0;
    for (u32 i = 0; i < 16; ++i) codes |= u64(ALPHA_CODE[(0x8000 + (v[i] - mn) * t) >> 16]) << (3 * i);
    out[0] = u8(255 - mn);
    out[1] = u8(255 - mx);
    for (u32 b = 0; b < 6; ++b) out[2 + b] = u8(codes >> (8 * b));
    LeWrite32(out + 8, colourWord);
    LeWrite32(out + 12, 0);
}

void TrnLayerBlend(const u8* const layers[3], u8* out) {
    if (Opaque(layers[2])) return CopyColour(layers[2], out);
    if (AnyAlpha(layers[2]))
        return TrnLayerBlendBlocks(layers + (Opaque(layers[1]) ? 1 : 0), layers + 3, out);
    if (Opaque(layers[1])) return CopyColour(layers[1], out);
    if (AnyAlpha(layers[1])) return TrnLayerBlendBlocks(layers, layers + 2, out);
    CopyColour(layers[0], out);
}

void TrnLayerBlendBlocks(const u8* const* first, const u8* const* end, u8* out) {
    ASSERT(first < end);
    Rgb px[16];
    DecodeColours(*first + 8, px);
    for (const u8* const* l = first + 1; l < end; ++l) {
        const u8* layer = *l;
        if (!AnyAlpha(layer)) continue;
        Rgb top[16];
        DecodeColours(layer + 8, top);
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = ((layer[i / 2] >> (4 * (i & 1))) & 15) * 17, k = 255 - a;
            px[i] = {u8((a * top[i].r + k * px[i].r) / 255), u8((a * top[i].g + k * px[i].g) / 255),
                     u8((a * top[i].b + k * px[i].b) / 255)};
        }
    }
    EncodeColours(px, out);
}

void TrnBlockReduce(const u8* src, u32 stride, u8* out) {
    const u64 row = u64(stride) * TRN_DXT1_BLOCK_BYTES;
    const u8* const quad[4] = {src, src + TRN_DXT1_BLOCK_BYTES, src + row, src + row + TRN_DXT1_BLOCK_BYTES};
    TrnBlockReduceQuad(quad, out);
}

void TrnBlockReduceQuad(const u8* const quad[4], u8* out) {
    Rgb area[4][16];
    for (u32 q = 0; q < 4; ++q) DecodeColours(quad[q], area[q]);
    Rgb px[16];
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            // Output pixel (x, y) averages the 2 x 2 group at (2x, 2y) of the 8 x 8 area.
            const Rgb* b = area[(y / 2) * 2 + x / 2];
            const u32 at = 4 * (2 * y % 4) + 2 * x % 4;
            const Rgb& p0 = b[at];
            const Rgb& p1 = b[at + 1];
            const Rgb& p2 = b[at + 4];
            const Rgb& p3 = b[at + 5];
            px[4 * y + x] = {u8((p0.r + p1.r + p2.r + p3.r) / 4), u8((p0.g + p1.g + p2.g + p3.g) / 4),
                             u8((p0.b + p1.b + p2.b + p3.b) / 4)};
        }
    EncodeColours(px, out);
}
