// Image flips: pixels are moved; DXT levels move whole blocks and permute the fields inside each, so
// only levels that are neither whole blocks nor inside one block are decoded.
#include "Engine/Img/ImgFlip.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"

namespace {

// Texel fields inside a block: a field of (x, y) lies at bit base + row * y + width * x.
struct FieldLayout {
    u32 base;
    u32 row;
    u32 width;
};
constexpr FieldLayout COLOR_INDICES = {0, 8, 2};    // the index word of a colour half
constexpr FieldLayout ALPHA_EXPLICIT = {0, 16, 4};  // a 4-bit alpha half
constexpr FieldLayout ALPHA_INTERP = {16, 12, 3};   // an interpolated alpha half after its endpoints

// Where each kind keeps its halves; an offset of NONE means the kind has no such half.
constexpr u32 NONE = ~0u;
struct BlockLayout {
    u32 bytes;
    u32 explicitAlpha;
    u32 interpAlpha;
    u32 color;
};
constexpr BlockLayout BLOCKS[4] = {
    {8, NONE, NONE, 0},  // DXT1
    {16, 0, NONE, 8},    // DXT2, DXT3
    {16, NONE, 0, 8},    // DXT4, DXT5, DXTL
    {8, NONE, 0, NONE},  // DXTA
};

// ---- Whole blocks: shifts and masks ---------------------------------------------------------------

template <u32 LR, u32 TB>
u32 FlipColorIndices(u32 w) {
    if constexpr (TB != 0) w = __builtin_bswap32(w);
    if constexpr (LR != 0)
        w = (w & 0x03030303) << 6 | (w & 0x0C0C0C0C) << 2 | (w >> 2 & 0x0C0C0C0C) | (w >> 6 & 0x03030303);
    return w;
}

template <u32 LR, u32 TB>
u64 FlipAlphaExplicit(u64 a) {
    if constexpr (TB != 0) a = a >> 48 | (a >> 16 & 0xFFFF0000ull) | (a << 16 & 0xFFFF00000000ull) | a << 48;
    if constexpr (LR != 0) {
        constexpr u64 N = 0x000F000F000F000Full;
        a = (a & N) << 12 | (a & N << 4) << 4 | (a >> 4 & N << 4) | (a >> 12 & N);
    }
    return a;
}

template <u32 LR, u32 TB>
u64 FlipAlphaInterp(u64 a) {
    u64 idx = a >> 16;
    if constexpr (TB != 0) {
        constexpr u64 R = 0xFFF;
        idx = (idx & R) << 36 | (idx & R << 12) << 12 | (idx >> 12 & R << 12) | idx >> 36;
    }
    if constexpr (LR != 0) {
        constexpr u64 F = 0x007007007007ull;
        idx = (idx & F) << 9 | (idx & F << 3) << 3 | (idx >> 3 & F << 3) | (idx >> 9 & F);
    }
    return (a & 0xFFFF) | idx << 16;
}

template <u32 KIND, u32 LR, u32 TB>
void FlipBlock(u8* b) {
    constexpr BlockLayout L = BLOCKS[KIND];
    if constexpr (L.explicitAlpha != NONE)
        LeWrite64(b + L.explicitAlpha, FlipAlphaExplicit<LR, TB>(LeRead64(b + L.explicitAlpha)));
    if constexpr (L.interpAlpha != NONE)
        LeWrite64(b + L.interpAlpha, FlipAlphaInterp<LR, TB>(LeRead64(b + L.interpAlpha)));
    if constexpr (L.color != NONE)
        LeWrite32(b + L.color + 4, FlipColorIndices<LR, TB>(LeRead32(b + L.color + 4)));
}

template <u32 N>
struct Cell {
    u8 b[N];
};

// Mirrors a row of n cells of N bytes.
template <u32 N>
void ReverseRow(u8* row, u32 n) {
    auto* c = reinterpret_cast<Cell<N>*>(row);
    std::reverse(c, c + n);
}

template <u32 N>
void SwapRows(u8* a, u8* b, u32 n) {
    std::swap_ranges(reinterpret_cast<Cell<N>*>(a), reinterpret_cast<Cell<N>*>(a) + n,
                     reinterpret_cast<Cell<N>*>(b));
}

// Exchanges cell (i, j) with its mirror over a grid of w x h cells of N bytes.
template <u32 N, u32 LR, u32 TB>
void MirrorCells(u8* p, u32 w, u32 h, u32 pitch) {
    if constexpr (TB != 0) {
        for (u32 j = 0; j < h / 2; ++j) {
            u8* a = p + u64{j} * pitch;
            u8* b = p + u64{h - 1 - j} * pitch;
            SwapRows<N>(a, b, w);
            if constexpr (LR != 0) ReverseRow<N>(a, w), ReverseRow<N>(b, w);
        }
        if constexpr (LR != 0)
            if (h % 2) ReverseRow<N>(p + u64{h / 2} * pitch, w);
    } else {
        for (u32 j = 0; j < h; ++j) ReverseRow<N>(p + u64{j} * pitch, w);
    }
}

template <u32 BYTES, u32 LR, u32 TB>
void PixelKernel(void* pixels, ImgSize size, u32 pitch) {
    MirrorCells<BYTES, LR, TB>(static_cast<u8*>(pixels), size.width, size.height, pitch);
}

template <u32 KIND, u32 LR, u32 TB>
void BlockKernel(void* pixels, ImgSize size, u32 pitch) {
    constexpr u32 N = BLOCKS[KIND].bytes;
    const u32 w = (size.width + 3) / 4, h = (size.height + 3) / 4;
    auto* p = static_cast<u8*>(pixels);
    // One pass: each pair of blocks is exchanged and permuted while it is in cache; a block that is
    // its own mirror is permuted in place.
    for (u32 j = 0; j < h; ++j) {
        const u32 mj = TB ? h - 1 - j : j;
        if (mj < j) break;
        u8* row = p + u64{j} * pitch;
        u8* mirrorRow = p + u64{mj} * pitch;
        for (u32 i = 0; i < w; ++i) {
            const u32 mi = LR ? w - 1 - i : i;
            if (mj == j && mi < i) break;
            u8* a = row + u64{i} * N;
            u8* b = mirrorRow + u64{mi} * N;
            if (a == b) {
                FlipBlock<KIND, LR, TB>(a);
                continue;
            }
            u8 t[N];
            std::memcpy(t, a, N);
            std::memcpy(a, b, N);
            std::memcpy(b, t, N);
            FlipBlock<KIND, LR, TB>(a);
            FlipBlock<KIND, LR, TB>(b);
        }
    }
}

template <u32 KIND, u32 LR, u32 TB>
constexpr ImgFlipKernel BLOCK = {KIND, LR, TB, BlockKernel<KIND, LR, TB>};
template <u32 BITS, u32 LR, u32 TB>
constexpr ImgFlipKernel PIXEL = {BITS, LR, TB, PixelKernel<BITS / 8, LR, TB>};

constexpr ImgFlipKernel KERNELS[] = {
    BLOCK<0, 1, 0>,  BLOCK<0, 0, 1>,  BLOCK<0, 1, 1>,   //
    BLOCK<1, 1, 0>,  BLOCK<1, 0, 1>,  BLOCK<1, 1, 1>,   //
    BLOCK<2, 1, 0>,  BLOCK<2, 0, 1>,  BLOCK<2, 1, 1>,   //
    BLOCK<3, 1, 0>,  BLOCK<3, 0, 1>,  BLOCK<3, 1, 1>,   //
    PIXEL<8, 1, 0>,  PIXEL<8, 0, 1>,  PIXEL<8, 1, 1>,   //
    PIXEL<16, 1, 0>, PIXEL<16, 0, 1>, PIXEL<16, 1, 1>,  //
    PIXEL<24, 1, 0>, PIXEL<24, 0, 1>, PIXEL<24, 1, 1>,  //
    PIXEL<32, 1, 0>, PIXEL<32, 0, 1>, PIXEL<32, 1, 1>,  //
};

// ---- Inside one block: texel by texel -------------------------------------------------------------

u64 PermuteFields(u64 bits, const FieldLayout& f, ImgSize size, u32 lr, u32 tb) {
    const u64 mask = (u64{1} << f.width) - 1;
    u64 out = bits;
    for (u32 y = 0; y < size.height; ++y)
        for (u32 x = 0; x < size.width; ++x) {
            const u32 tx = lr ? size.width - 1 - x : x, ty = tb ? size.height - 1 - y : y;
            const u32 from = f.base + f.row * y + f.width * x, to = f.base + f.row * ty + f.width * tx;
            out = (out & ~(mask << to)) | (bits >> from & mask) << to;
        }
    return out;
}

const ImgFlipKernel& MustFind(u32 kind, u32 lr, u32 tb) {
    const ImgFlipKernel* k = ImgFlipFindKernel(kind, lr, tb);
    ASSERT_MSG(k, "ImgFlip: no kernel for this key");
    return *k;
}

ImgSize Halve(ImgSize s) {
    return {std::max(s.width >> 1, 1u), std::max(s.height >> 1, 1u)};
}

}  // namespace

std::span<const ImgFlipKernel> ImgFlipKernels() {
    return KERNELS;
}

const ImgFlipKernel* ImgFlipFindKernel(u32 kind, u32 leftRight, u32 topBottom) {
    for (const ImgFlipKernel& k : KERNELS)
        if (k.kind == kind && k.leftRight == leftRight && k.topBottom == topBottom) return &k;
    return nullptr;
}

u32 ImgFlipGetKind(GrPixelFormat format) {
    if (!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK)) return ImgFmtGetBitsPerPixel(format);
    switch (format) {
        case IMG_FMT_DXT1:
            return IMG_FLIP_KIND_DXT1;
        case IMG_FMT_DXT2:
        case IMG_FMT_DXT3:
            return IMG_FLIP_KIND_DXT3;
        case IMG_FMT_DXT4:
        case IMG_FMT_DXT5:
        case IMG_FMT_DXTL:
            return IMG_FLIP_KIND_DXT5;
        case IMG_FMT_DXTA:
            return IMG_FLIP_KIND_DXTA;
        default:
            FATAL("ImgFlip: this block format cannot be flipped");
    }
}

void ImgFlipWithinBlock(void* block, u32 kind, ImgSize size, u32 leftRight, u32 topBottom) {
    ASSERT(kind < 4 && size.width >= 1 && size.width <= 4 && size.height >= 1 && size.height <= 4);
    const BlockLayout& l = BLOCKS[kind];
    auto* b = static_cast<u8*>(block);
    if (l.explicitAlpha != NONE)
        LeWrite64(b + l.explicitAlpha,
                  PermuteFields(LeRead64(b + l.explicitAlpha), ALPHA_EXPLICIT, size, leftRight, topBottom));
    if (l.interpAlpha != NONE)
        LeWrite64(b + l.interpAlpha,
                  PermuteFields(LeRead64(b + l.interpAlpha), ALPHA_INTERP, size, leftRight, topBottom));
    if (l.color != NONE)
        LeWrite32(b + l.color + 4,
                  u32(PermuteFields(LeRead32(b + l.color + 4), COLOR_INDICES, size, leftRight, topBottom)));
}

void ImgFlipImage(void* const* levels, GrPixelFormat format, const ImgFlipParams& params) {
    const u32 lr = params.leftRight != 0, tb = params.topBottom != 0;
    if (!lr && !tb) return;
    const u32 kind = ImgFlipGetKind(format);
    const ImgFlipKernel& kernel = MustFind(kind, lr, tb);
    const bool blocks = (ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK) != 0;
    const ImgSize cell = ImgFmtGetBlockSize(format);
    ImgSize size = {params.width, params.height};
    u32 level = 0;
    // The direction not flipped imposes nothing: a partial block row still mirrors left-right.
    for (; level < params.levels && (!lr || size.width % cell.width == 0) &&
           (!tb || size.height % cell.height == 0);
         ++level, size = Halve(size)) {
        u32 pitch;
        ImgBltCalcPitches(format, size.width, 1, &pitch);
        kernel.flip(levels[level], size, pitch);
    }
    if (blocks)
        for (; level < params.levels && size.width <= cell.width && size.height <= cell.height;
             ++level, size = Halve(size))
            ImgFlipWithinBlock(levels[level], kind, size, lr, tb);
    if (level == params.levels) return;
    // Sizes that are neither whole blocks nor one block: one ARGB 8888 buffer serves every such
    // level, since each is smaller than the first.
    const ImgFlipKernel& argb = MustFind(32, lr, tb);
    void* buffer = MEM_ALLOC(u32(u64{size.width} * size.height * 4), 0);
    for (; level < params.levels; ++level, size = Halve(size)) {
        ImgBltLevels(&buffer, nullptr, IMG_FMT_ARGB_8888, nullptr, &levels[level], nullptr, format, nullptr,
                     size, 1, 0, nullptr);
        argb.flip(buffer, size, size.width * 4);
        ImgBltLevels(&levels[level], nullptr, format, nullptr, &buffer, nullptr, IMG_FMT_ARGB_8888, nullptr,
                     size, 1, 0, nullptr);
    }
    MemFree(buffer);
}
