// The mip filters: one constant row per format, one averaging routine over bit fields, and the
// level loop.
#include "Engine/Img/ImgMip.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"

namespace {

// Shrinks image levels 2:1, each from the level just above it. ImgGenerateMips walks the levels
// upwards in number, picks the operation from the sides that can still shrink, and calls
// ImgMipHalve, which sends the work to HalvePixels or, for block formats, HalveBlocks. Both gather
// two or four source pixels through Tap and reduce them with ImgMipAverage, apart from a shortcut
// for 32-bit pixels. Two formats without a filter row take a detour through a scratch ARGB image
// instead. The counter pointer is the one piece of state that lasts between calls.
constexpr u32 BLOCK_SIDE = 4;
constexpr u32 BLOCK_PIXELS = 16;
constexpr ImgMipField B8{0, 8}, G8{8, 8}, R8{16, 8}, A8{24, 8};

// A bytesPerPixel of 0 routes a row to HalveBlocks, and its fields then describe the decoded ARGB
// 8888 pixels, not the stored bits. For a rule other than plain the last field has to be alpha,
// because ImgMipAverage takes it from there.
constexpr ImgMipFilter FILTERS[] = {
    {IMG_FMT_ARGB_8888, IMG_MIP_WEIGHTED, 4, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_XRGB_8888, IMG_MIP_WEIGHTED, 4, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_ARGB_4444, IMG_MIP_WEIGHTED, 2, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}, false},
    {IMG_FMT_ARGB_1555, IMG_MIP_ONE_BIT, 2, 4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}, false},
    {IMG_FMT_RGB_888, IMG_MIP_PLAIN, 3, 3, {B8, G8, R8}, false},
    {IMG_FMT_RGB_565, IMG_MIP_PLAIN, 2, 3, {{0, 5}, {5, 6}, {11, 5}}, false},
    {IMG_FMT_RGB_555, IMG_MIP_PLAIN, 2, 3, {{0, 5}, {5, 5}, {10, 5}}, false},
    {IMG_FMT_AL_88, IMG_MIP_WEIGHTED, 2, 2, {{0, 8}, {8, 8}}, false},
    {IMG_FMT_AL_44, IMG_MIP_WEIGHTED, 1, 2, {{0, 4}, {4, 4}}, false},
    {IMG_FMT_AL_8, IMG_MIP_PLAIN, 1, 1, {{0, 8}}, false},
    {IMG_FMT_L_8, IMG_MIP_PLAIN, 1, 1, {{0, 8}}, false},
    {IMG_FMT_A_8, IMG_MIP_PLAIN, 1, 1, {{0, 8}}, false},
    {IMG_FMT_DXT1, IMG_MIP_ONE_BIT, 0, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_DXT2, IMG_MIP_WEIGHTED, 0, 4, {B8, G8, R8, A8}, true},
    {IMG_FMT_DXT3, IMG_MIP_WEIGHTED, 0, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_DXT4, IMG_MIP_WEIGHTED, 0, 4, {B8, G8, R8, A8}, true},
    {IMG_FMT_DXT5, IMG_MIP_WEIGHTED, 0, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_DXTA, IMG_MIP_PLAIN, 0, 4, {B8, G8, R8, A8}, false},
    {IMG_FMT_DXTL, IMG_MIP_PLAIN, 0, 4, {B8, G8, R8, A8}, false},
};

// Points at the caller's three counters, indexed by ImgMipOp. The array must stay alive until
// another one or null is set.
u32* s_counts = nullptr;

u32 Field(u32 word, ImgMipField f) {
    return word >> f.shift & ((1u << f.bits) - 1);
}

// Puts the lowest byte first whatever the machine's byte order, so the shifts in FILTERS hold. A
// 3-byte pixel leaves the top byte 0.
u32 LoadPixel(const u8* p, u32 bytes) {
    u32 v = 0;
    for (u32 k = 0; k < bytes; ++k) v |= u32{p[k]} << (8 * k);
    return v;
}

void StorePixel(u8* p, u32 bytes, u32 v) {
    for (u32 k = 0; k < bytes; ++k) p[k] = u8(v >> (8 * k));
}

// Source pixel (column, row) of destination pixel (x, y), tap k of the group.
void Tap(ImgMipOp op, u32 x, u32 y, u32 k, u32* sx, u32* sy) {
    switch (op) {
        // Bit 0 of k picks the column and bit 1 the row: tap 3 of destination pixel (1, 0) reads
        // source pixel (3, 1).
        case IMG_MIP_HALVE_BOTH:
            *sx = 2 * x + (k & 1), *sy = 2 * y + (k >> 1);
            return;
        case IMG_MIP_HALVE_WIDTH:
            *sx = 2 * x + k, *sy = y;
            return;
        case IMG_MIP_HALVE_HEIGHT:
            *sx = x, *sy = 2 * y + k;
            return;
    }
}

u32 TapCount(ImgMipOp op) {
    return op == IMG_MIP_HALVE_BOTH ? 4 : 2;
}

// The rounded average of four 8:8:8:8 words, two fields at a time: a field's sum plus 2 stays
// below 1,024, so the fields never carry into each other.
u32 AverageBytes4(u32 a, u32 b, u32 c, u32 d) {
    constexpr u32 EVEN = 0x00FF00FF, ROUND = 0x00020002;
    const u32 even = (a & EVEN) + (b & EVEN) + (c & EVEN) + (d & EVEN) + ROUND;
    const u32 odd = (a >> 8 & EVEN) + (b >> 8 & EVEN) + (c >> 8 & EVEN) + (d >> 8 & EVEN) + ROUND;
    // The shift by 2 slides the upper field's fraction bits into the gap above the lower field,
    // and the mask clears them. Bytes 10, 11, 11 and 12 sum to 44, plus 2 is 46, giving 11.
    return (even >> 2 & EVEN) | (odd >> 2 & EVEN) << 8;
}

// 32-bit pixels halved both ways: groups whose alphas agree take the plain average of the whole
// words at once, the others the filter's own rule.
void HalveBoth32(const ImgMipFilter* f, u8* dest, u32 destPitch, ImgSize size, const u8* src, u32 srcPitch) {
    for (u32 y = 0; y < size.height; ++y) {
        const u8* top = src + u64{2 * y} * srcPitch;
        const u8* bottom = top + srcPitch;
        u8* out = dest + u64{y} * destPitch;
        for (u32 x = 0; x < size.width; ++x, top += 8, bottom += 8, out += 4) {
            const u32 group[4] = {LeRead32(top), LeRead32(top + 4), LeRead32(bottom), LeRead32(bottom + 4)};
            const u32 alpha = group[0] >> 24;
            // With equal alphas the weights cancel out, and AverageBytes4 rounds as the
            // equal-alpha branch of ImgMipAverage does, (sum + 2) / 4, so both ways give the same
            // pixel.
            const bool same = group[1] >> 24 == alpha && group[2] >> 24 == alpha && group[3] >> 24 == alpha;
            LeWrite32(out, same ? AverageBytes4(group[0], group[1], group[2], group[3])
                                : ImgMipAverage(f, group, 4));
        }
    }
}

void HalvePixels(const ImgMipFilter* f, ImgMipOp op, u8* dest, u32 destPitch, ImgSize size, const u8* src,
                 u32 srcPitch) {
    const u32 bpp = f->bytesPerPixel, n = TapCount(op);
    // The destination pitch is settled first because the source default is derived from it. With
    // both 0, a 4-pixel RGB 565 row takes 8 bytes and its 8-pixel parent row 16; when just the
    // height halves, the two rows are equally long.
    if (!destPitch) destPitch = size.width * bpp;
    if (!srcPitch) srcPitch = op == IMG_MIP_HALVE_HEIGHT ? destPitch : destPitch * 2;
    if (op == IMG_MIP_HALVE_BOTH && bpp == 4 && f->rule == IMG_MIP_WEIGHTED) {
        HalveBoth32(f, dest, destPitch, size, src, srcPitch);
        return;
    }
    u32 group[4];
    for (u32 y = 0; y < size.height; ++y)
        for (u32 x = 0; x < size.width; ++x) {
            for (u32 k = 0; k < n; ++k) {
                u32 sx = 0, sy = 0;
                Tap(op, x, y, k, &sx, &sy);
                group[k] = LoadPixel(src + u64{sy} * srcPitch + u64{sx} * bpp, bpp);
            }
            StorePixel(dest + u64{y} * destPitch + u64{x} * bpp, bpp, ImgMipAverage(f, group, n));
        }
}

void HalveBlocks(const ImgMipFilter* f, ImgMipOp op, u8* dest, u32 destPitch, ImgSize size, const u8* src,
                 u32 srcPitch) {
    const ImgDxtCoding coding = ImgDxtGetCoding(f->format);
    // A format of 4 bits per pixel gives 4 * 16 / 8 = 8 bytes a block, one of 8 bits gives 16.
    const u32 blockBytes = ImgFmtGetBitsPerPixel(f->format) * BLOCK_PIXELS / 8;
    const u32 across = std::max(1u, (size.width + BLOCK_SIDE - 1) / BLOCK_SIDE);
    const u32 down = std::max(1u, (size.height + BLOCK_SIDE - 1) / BLOCK_SIDE);
    if (!destPitch) destPitch = across * blockBytes;
    if (!srcPitch) srcPitch = op == IMG_MIP_HALVE_HEIGHT ? destPitch : destPitch * 2;
    // How many source blocks across and down feed one destination block: 2 x 2, 2 x 1 or 1 x 2.
    const u32 gw = op == IMG_MIP_HALVE_HEIGHT ? 1 : 2, gh = op == IMG_MIP_HALVE_WIDTH ? 1 : 2;
    const u32 n = TapCount(op);
    u32 decoded[2][2][BLOCK_PIXELS];
    const u32* last = nullptr;
    for (u32 by = 0; by < down; ++by)
        for (u32 bx = 0; bx < across; ++bx) {
            // Decode only the source blocks that feed pixels inside the level.
            for (u32 j = 0; j < gh; ++j)
                for (u32 i = 0; i < gw; ++i) {
                    // First destination pixel that this source block feeds; a block covers just
                    // two pixels along a halved side. In a level 2 pixels wide, the second block
                    // would start at pixel 2, outside the level, so it is not read.
                    const u32 col = BLOCK_SIDE * bx + (gw == 2 ? 2 * i : 0);
                    const u32 row = BLOCK_SIDE * by + (gh == 2 ? 2 * j : 0);
                    if (col < size.width && row < size.height) {
                        const u8* block = src + u64{by * gh + j} * srcPitch + u64{bx * gw + i} * blockBytes;
                        ImgDxtDecodeBlock(decoded[j][i], block, coding.type, coding.mode);
                        // ImgMipAverage weights colour by alpha itself, so stored colour that
                        // already carries alpha is divided by it first. Colour 64 at alpha 128
                        // becomes 64 * 255 / 128 = 127; the cap at 255 catches colours larger than
                        // their alpha.
                        if (f->unpremultiply)
                            for (u32& p : decoded[j][i]) {
                                const u32 a = p >> 24;
                                // An alpha of 0 would divide by zero, so the pixel stays as
                                // decoded.
                                if (!a) continue;
                                u32 out = p & 0xFF000000;
                                for (u32 s = 0; s < 24; s += 8)
                                    out |= std::min(255u, (p >> s & 0xFF) * 255 / a) << s;
                                p = out;
                            }
                        last = decoded[j][i];
                    } else {
                        // The group's first block always lies inside the level, so there is a
                        // decoded block to copy. The copy feeds just the padding pixels beyond the
                        // level's edge, which the encoder still sees and would otherwise get from
                        // stale or unset memory.
                        ASSERT(last);
                        std::memcpy(decoded[j][i], last, sizeof decoded[j][i]);
                    }
                }
            u32 pixels[BLOCK_PIXELS], group[4];
            for (u32 y = 0; y < BLOCK_SIDE; ++y)
                for (u32 x = 0; x < BLOCK_SIDE; ++x) {
                    for (u32 k = 0; k < n; ++k) {
                        u32 sx = 0, sy = 0;
                        Tap(op, x, y, k, &sx, &sy);
                        // The first two indices are the source block's row and column, the last
                        // the pixel within it. Tap position (7, 3) is pixel 15 of block [0][1].
                        group[k] = decoded[sy / BLOCK_SIDE][sx / BLOCK_SIDE]
                                          [(sy % BLOCK_SIDE) * BLOCK_SIDE + sx % BLOCK_SIDE];
                    }
                    pixels[y * BLOCK_SIDE + x] = ImgMipAverage(f, group, n);
                }
            u32 words[IMG_DXT_MAX_WORDS], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
            u8* out = dest + u64{by} * destPitch + u64{bx} * blockBytes;
            for (u32 w = 0; w < count; ++w) LeWrite32(out + 4 * w, words[w]);
        }
}

// VU 88 and DXTN have no filter of their own: each level goes out to ARGB 8888, halves there and
// comes back through the format's blitters.
void GenerateThroughArgb(void* const* levels, GrPixelFormat format, ImgSize size, const u32* pitches,
                         u32 first, u32 end) {
    const ImgMipFilter* argb = ImgMipFind(IMG_FMT_ARGB_8888);
    // Size of level first - 1, the parent of the first level to be made.
    const ImgSize top{std::max(1u, size.width >> (first - 1)), std::max(1u, size.height >> (first - 1))};
    const u64 parentBytes = u64{top.width} * top.height * 4;
    ASSERT(parentBytes + parentBytes / 4 + 4 <= MEM_MAX_SIZE);
    u8* scratch = static_cast<u8*>(MemAlloc(u32(parentBytes + parentBytes / 4 + 4), 0, __FILE__, __LINE__));
    ImgSize w = top;
    for (u32 level = first; level < end; ++level) {
        const ImgSize half{std::max(1u, w.width / 2), std::max(1u, w.height / 2)};
        // The scratch block holds the parent's packed ARGB pixels with the child's directly behind
        // them.
        u8* child = scratch + u64{w.width} * w.height * 4;
        // The parent is read back from the stored level, not taken from the previous child, so
        // whatever the format loses in one level carries into the next.
        const void* parentLevel[1] = {levels[level - 1]};
        void* scratchLevel[1] = {scratch};
        ImgBltLevels(scratchLevel, nullptr, IMG_FMT_ARGB_8888, nullptr, parentLevel, nullptr, format,
                     pitches ? pitches + level - 1 : nullptr, w, 1, 0, nullptr);
        const ImgMipOp op = half.width < w.width
                                ? (half.height < w.height ? IMG_MIP_HALVE_BOTH : IMG_MIP_HALVE_WIDTH)
                                : IMG_MIP_HALVE_HEIGHT;
        ImgMipHalve(argb, op, child, 0, half, scratch, w.width * 4);
        const void* childLevel[1] = {child};
        void* destLevel[1] = {levels[level]};
        ImgBltLevels(destLevel, nullptr, format, pitches ? pitches + level : nullptr, childLevel, nullptr,
                     IMG_FMT_ARGB_8888, nullptr, half, 1, 0, nullptr);
        w = half;
    }
    MemFree(scratch);
}

}  // namespace

const ImgMipFilter* ImgMipFind(GrPixelFormat format) {
    // The result points into the static table, so it stays valid for the whole run and must not be
    // freed.
    for (const ImgMipFilter& f : FILTERS)
        if (f.format == format) return &f;
    return nullptr;
}

void ImgMipSetCounter(u32 counts[3]) {
    s_counts = counts;
}

u32 ImgMipAverage(const ImgMipFilter* f, const u32* px, u32 n) {
    const u32 colours = f->rule == IMG_MIP_PLAIN ? f->fieldCount : f->fieldCount - 1;
    const ImgMipField alpha = f->fields[f->fieldCount - 1];
    u32 out = 0;
    bool same = true;
    // A plain rule skips this comparison, so same stays true and it always takes the rounded mean
    // below.
    if (f->rule != IMG_MIP_PLAIN)
        for (u32 k = 1; k < n; ++k) same = same && Field(px[k], alpha) == Field(px[0], alpha);
    if (same) {
        for (u32 c = 0; c < colours; ++c) {
            u32 sum = 0;
            for (u32 k = 0; k < n; ++k) sum += Field(px[k], f->fields[c]);
            // Adding half of n rounds to nearest, halves upwards: 10 and 11 give (21 + 1) / 2 =
            // 11.
            out |= (sum + n / 2) / n << f->fields[c].shift;
        }
        if (f->rule != IMG_MIP_PLAIN) out |= Field(px[0], alpha) << alpha.shift;
        return out;
    }
    if (f->rule == IMG_MIP_WEIGHTED) {
        u32 total = 0;
        for (u32 k = 0; k < n; ++k) total += Field(px[k], alpha);
        // Alphas that differ cannot all be 0, so the division below has a nonzero divisor.
        ASSERT(total);
        for (u32 c = 0; c < colours; ++c) {
            u32 sum = 0;
            for (u32 k = 0; k < n; ++k) sum += Field(px[k], f->fields[c]) * Field(px[k], alpha);
            // Rounds down, unlike the equal-alpha branch. Colours 200 at alpha 255 and 100 at
            // alpha 85 give 59,500 / 340 = 175, with alpha 340 / 2 = 170.
            out |= sum / total << f->fields[c].shift;
        }
        return out | (total / n) << alpha.shift;
    }
    // One-bit alpha: only the opaque pixels count.
    if (n == 2) return Field(px[0], alpha) ? px[0] : px[1];
    // At least one pixel counts as opaque here because the alphas differ, so dividing by the count
    // is sound.
    u32 opaque = 0;
    for (u32 k = 0; k < n; ++k) opaque += Field(px[k], alpha) ? 1 : 0;
    for (u32 c = 0; c < colours; ++c) {
        u32 sum = 0;
        for (u32 k = 0; k < n; ++k)
            if (Field(px[k], alpha)) sum += Field(px[k], f->fields[c]);
        out |= sum / opaque << f->fields[c].shift;
    }
    // Two or more opaque pixels of four make the result opaque. A single one still passes on its
    // colour, but with alpha 0.
    return out | (opaque >= 2 ? (1u << alpha.bits) - 1 : 0) << alpha.shift;
}

// destSize is the size of the new level; the source size is not passed but implied by op, so the
// parent must really be twice as large along each halved side.
void ImgMipHalve(const ImgMipFilter* filter, ImgMipOp op, void* dest, u32 destPitch, ImgSize destSize,
                 const void* src, u32 srcPitch) {
    if (s_counts) ++s_counts[op];
    if (filter->bytesPerPixel)
        HalvePixels(filter, op, static_cast<u8*>(dest), destPitch, destSize, static_cast<const u8*>(src),
                    srcPitch);
    else
        HalveBlocks(filter, op, static_cast<u8*>(dest), destPitch, destSize, static_cast<const u8*>(src),
                    srcPitch);
}

void ImgGenerateMips(void* const* levels, u32 format, ImgSize size, const u32* pitches, u32 first, u32 end) {
    // Palette indices are refused because the mean of two indices says nothing about the mean of
    // their colours.
    ASSERT_MSG(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE), "ImgMip: no filter for a palette");
    // Level 0 has no parent to be made from, so the range starts at 1 or later; first equal to end
    // makes nothing.
    ASSERT(first >= 1 && first <= end);
    if (format == IMG_FMT_VU_88 || format == IMG_FMT_DXTN) {
        // Without this test an empty range would still allocate the scratch image.
        if (first < end) GenerateThroughArgb(levels, format, size, pitches, first, end);
        return;
    }
    const ImgMipFilter* filter = ImgMipFind(format);
    ASSERT_MSG(filter, "ImgMip: no filter for the format");
    u32 w = std::max(1u, size.width >> (first - 1)), h = std::max(1u, size.height >> (first - 1));
    // Pitches are indexed by level number, so the parent's entry at first - 1 must be filled in
    // too.
    u32 srcPitch = pitches ? pitches[first - 1] : 0;
    for (u32 level = first; level < end; ++level) {
        // An odd side above 1 would lose its last row or column. A side of 12 can go to 6 and 3,
        // but the check stops a further step.
        ASSERT((w == 1 || w % 2 == 0) && (h == 1 || h % 2 == 0));
        const u32 w2 = std::max(1u, w / 2), h2 = std::max(1u, h / 2);
        const u32 destPitch = pitches ? pitches[level] : 0;
        ImgMipOp op = IMG_MIP_HALVE_HEIGHT;
        // A side that has reached 1 stays there: 8 x 2 halves both ways to 4 x 1, then by width to
        // 2 x 1 and 1 x 1. A 1 x 1 parent fails the check below, since neither side can shrink.
        if (w2 < w)
            op = h2 < h ? IMG_MIP_HALVE_BOTH : IMG_MIP_HALVE_WIDTH;
        else
            ASSERT(h2 < h);
        ImgMipHalve(filter, op, levels[level], destPitch, {w2, h2}, levels[level - 1], srcPitch);
        // The level just written becomes the next parent, along with its pitch, which is why
        // levels are made in ascending order.
        w = w2, h = h2, srcPitch = destPitch;
    }
}
