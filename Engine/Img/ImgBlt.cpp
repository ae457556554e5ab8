// The blit engine: whole levels or a rectangle over several mip levels, directly or through one
// ARGB 8888 buffer, rebuilding lower-level edges that no longer line up from the level above.
#include "Engine/Img/ImgBlt.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgPal.h"

namespace {

// Per call: whole-block shifts and the temporary buffer's pixel size.
constexpr u32 ARGB_BYTES = 4;

bool IsPow2(u32 v) {
    return (v & (v - 1)) == 0;  // zero passes, as the callers expect of empty images
}

// A palette counts only for the paletted format; a paletted one must have it.
const u32* CheckPalette(u32 format, const u32* palette) {
    if (!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE)) return nullptr;
    ASSERT_MSG(palette, "ImgBlt: a paletted format needs its palette");
    return palette;
}

// Compares all 256 entries, so separate copies of one palette count as equal. Two nulls match, as
// when neither format is paletted; one null against a palette does not.
bool SamePalette(const u32* a, const u32* b) {
    if (a == b) return true;
    return a && b && std::memcmp(a, b, 256 * sizeof(u32)) == 0;
}

// The sum is taken in 64 bits so that a width near the top of u32 cannot wrap before the division.
// With a block of 4, 2 gives 4 and 8 stays 8.
u32 RoundUp(u32 v, u32 block) {
    return u32((u64{v} + block - 1) / block * block);
}

u32 BlockBytes(u32 format) {
    const ImgSize block = ImgFmtGetBlockSize(format);
    return ImgFmtGetBitsPerPixel(format) * block.width * block.height / 8;
}

// Everything one call holds at most once: the route, the buffer and the inverse palette.
struct Session {
    ImgBltRoute route{};
    const u32* destPalette = nullptr;
    const u32* srcPalette = nullptr;
    u8* inverse = nullptr;
    u32* buffer = nullptr;

    // The palettes are filtered first because the route depends on whether they match. A pointer
    // passed for an unpaletted format has become null by then and cannot affect the choice.
    // bufferPixels must cover the largest area later given to Run, since the one buffer serves
    // every level.
    Session(u32 destFormat, const u32* dPal, u32 srcFormat, const u32* sPal, u32 flags, u64 bufferPixels) {
        destPalette = CheckPalette(destFormat, dPal);
        srcPalette = CheckPalette(srcFormat, sPal);
        route = ImgBltFindBlitters(destFormat, srcFormat, flags, SamePalette(destPalette, srcPalette));
        if (route.second && bufferPixels) {
            ASSERT(bufferPixels * ARGB_BYTES <= MEM_MAX_SIZE);
            buffer = static_cast<u32*>(MemAlloc(u32(bufferPixels * ARGB_BYTES), 0, __FILE__, __LINE__));
        }
        if (destPalette) inverse = ImgPalBuildInverse(destPalette);
    }
    ~Session() {
        if (inverse) ImgPalFreeInverse(inverse);
        if (buffer) MemFree(buffer);
    }
    // The session owns the buffer and the inverse palette; a copy would free both a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // On a two-step route the first kernel unpacks into the buffer and the second packs from
    // there. The buffer is laid out afresh for each call with a pitch of exactly size.width
    // pixels, so smaller levels reuse its beginning.
    void Run(void* dest, u32 destPitch, const void* src, u32 srcPitch, ImgSize size) const {
        if (!route.second) {
            route.first->kernel(dest, destPalette, inverse, destPitch, src, srcPalette, srcPitch, &size);
            return;
        }
        const u32 pitch = size.width * ARGB_BYTES;
        route.first->kernel(buffer, nullptr, nullptr, pitch, src, srcPalette, srcPitch, &size);
        route.second->kernel(dest, destPalette, inverse, destPitch, buffer, nullptr, pitch, &size);
    }
    u32 Kind() const { return route.second ? 2 : 1; }
};

// A block position with the exact part of a block that halving has cut off.
struct Edge {
    u32 v;
    u64 n = 0, d = 1;
    u32 Up() const { return v + (n ? 1 : 0); }
    // Keeps v + n/d equal to the exact halved position. An odd v loses half a block, so the
    // fraction becomes (n + d) / 2d; an even v only halves the fraction already there. From 5 the
    // steps are 2 + 1/2, 1 + 1/4, then 0 + 5/8.
    void Halve() {
        if (v & 1) {
            n += d;
            d *= 2;
        } else if (n) {
            d *= 2;
        }
        v >>= 1;
    }
};

// Lines up the rounded-up starts of two sides whose block widths differ.
void AlignStarts(u32* destStart, u32* srcStart, const Edge& dest, const Edge& src, u32 dShift, u32 sShift) {
    // These are the parts of a block, over d, that Up skipped on each side; a start without a
    // fraction skipped nothing.
    const u64 r = dest.n ? dest.d - dest.n : 0, s = src.n ? src.d - src.n : 0;
    const u64 dD = dest.d, dS = src.d;
    // The side with narrower blocks moves on by whatever the wider side skipped beyond its own
    // rounding. Take 4-pixel destination blocks, 1-pixel source blocks and both starts at pixel 4.
    // After one halving the destination is at 0 + 1/2 and rounds up to block 1, while the source
    // is at 2. The source then advances by (1 * 1 << 2) / 2 = 2 to pixel 4, matching the
    // destination.
    if (sShift < dShift) *srcStart += u32(((r * dS << (dShift - sShift)) - s * dD) / (dS * dD));
    if (dShift < sShift) *destStart += u32(((s * dD << (sShift - dShift)) - r * dS) / (dS * dD));
}

// Whether both sides still cover the same sub-pixel position.
bool SamePosition(const Edge& dest, const Edge& src, u32 dShift, u32 sShift) {
    const u64 m = src.d * dest.d;
    // Compares the fractions of a pixel, cross-multiplied by both denominators to stay in
    // integers. With 1-pixel blocks, starts of 1 and 0 become 1/2 and 0 after a halving, and no
    // longer match.
    if (((dest.n << dShift) * src.d) % m != ((src.n << sShift) * dest.d) % m) return false;
    if (dShift == 0 && sShift == 0) return true;
    const u32 dMore = dShift > sShift ? dShift - sShift : 0, sMore = sShift > dShift ? sShift - dShift : 0;
    // Matching pixels are not enough for blocks: the offset must also agree in units of the
    // narrower block. With 4-pixel blocks on both sides, starts at pixels 4 and 0 halve to 1/2 and
    // 0 of a block. That is a whole two pixels, which passes the test above but fails here.
    return ((src.d * dest.n) << dMore) % m == ((src.n * dest.d) << sMore) % m;
}

// The rectangle is in blocks of `level`, not pixels. Empty strips are dropped here, so callers
// need not test each one before ImgBltRegenerateRect asserts on it.
void Regenerate(void* const* levels, u32 format, ImgSize size, const u32* pitches, ImgSize block,
                u32 blockBytes, u32 left, u32 top, u32 right, u32 bottom, u32 level) {
    if (left < right && top < bottom)
        ImgBltRegenerateRect(levels, format, size, pitches, block, blockBytes,
                             ImgRect{left, top, right, bottom}, level);
}

}  // namespace

// A pitch is the bytes in one row of blocks, not one row of pixels. At 4 bits per pixel in 4 x 4
// blocks, a width of 10 takes 3 blocks and gives 3 * 4 * 4 * 4 / 8 = 24.
void ImgBltCalcPitches(u32 format, u32 width, u32 levelCount, u32* pitches) {
    const ImgSize block = ImgFmtGetBlockSize(format);
    ASSERT(block.width && IsPow2(block.width));
    const u32 bits = ImgFmtGetBitsPerPixel(format);
    for (u32 i = 0; i < levelCount; ++i) {
        const u64 blocks = (u64{width} + block.width - 1) / block.width;
        pitches[i] = u32(blocks * block.width * block.height * bits / 8);
        width = std::max(width >> 1, 1u);
    }
}

void ImgBltLevels(void* const* destLevels, const u32* destPalette, u32 destFormat, const u32* destPitches,
                  const void* const* srcLevels, const u32* srcPalette, u32 srcFormat, const u32* srcPitches,
                  ImgSize size, u32 levelCount, u32 flags, u32* outKind) {
    ASSERT(levelCount <= IMG_BLT_MAX_LEVELS);
    u32 destTight[IMG_BLT_MAX_LEVELS], srcTight[IMG_BLT_MAX_LEVELS];
    if (!destPitches)
        ImgBltCalcPitches(destFormat, size.width, levelCount, destTight), destPitches = destTight;
    if (!srcPitches) ImgBltCalcPitches(srcFormat, size.width, levelCount, srcTight), srcPitches = srcTight;
    // Sized for the first level, the largest, so the loop needs no further allocation.
    const Session session(destFormat, destPalette, srcFormat, srcPalette, flags,
                          u64{size.width} * size.height);
    for (u32 i = 0; i < levelCount; ++i) {
        ASSERT(destLevels[i] && srcLevels[i]);
        session.Run(destLevels[i], destPitches[i], srcLevels[i], srcPitches[i], size);
        size = {std::max(size.width >> 1, 1u), std::max(size.height >> 1, 1u)};
    }
    if (outKind) *outKind = session.Kind();
}

// Copies level 0, then each lower level for as long as both starts still line up. Within a copied
// level only the blocks wholly inside the rectangle come from the source; those it partly covers
// are rebuilt from the destination level above. From the first level that cannot be copied, all
// remaining ones are rebuilt that way.
void ImgBltRect(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                ImgSize destSize, const u32* destPitches, const void* const* srcLevels, const u32* srcPalette,
                u32 srcFormat, ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount,
                u32 flags, u32* outKind) {
    // The fractions that decide which lower levels still line up assume halving sides.
    ASSERT(IsPow2(destSize.width) && IsPow2(destSize.height));
    ASSERT(IsPow2(srcSize.width) && IsPow2(srcSize.height));
    ASSERT(destPoint.x <= destSize.width && destPoint.y <= destSize.height);
    ASSERT(srcRect.left <= srcRect.right && srcRect.top <= srcRect.bottom);
    ASSERT(srcRect.right <= srcSize.width && srcRect.bottom <= srcSize.height);
    ASSERT(!((flags & IMG_BLT_PRESERVE_RGB) && (flags & IMG_BLT_PRESERVE_ALPHA)));
    const u32 destFlags = ImgFmtGetFlags(destFormat);
    ASSERT(!(flags & IMG_BLT_PRESERVE_RGB) || (destFlags & IMG_FMT_FLAG_COLOR));
    ASSERT(!(flags & IMG_BLT_PRESERVE_ALPHA) || (destFlags & IMG_FMT_FLAG_ALPHA));

    const ImgSize dBlock = ImgFmtGetBlockSize(destFormat), sBlock = ImgFmtGetBlockSize(srcFormat);
    const u32 dx = MathHighBit(dBlock.width), dy = MathHighBit(dBlock.height);
    const u32 sx = MathHighBit(sBlock.width), sy = MathHighBit(sBlock.height);
    const u32 dBytes = BlockBytes(destFormat), sBytes = BlockBytes(srcFormat);
    // A level smaller than a block still holds one whole block: a source rectangle that reaches the
    // image's edge rounds up to whole blocks, and so does a destination rectangle, while the kernel
    // still reads only the pixels the destination has (an encoder pads the block by repetition).
    if (srcRect.right == srcSize.width) srcRect.right = RoundUp(srcRect.right, sBlock.width);
    if (srcRect.bottom == srcSize.height) srcRect.bottom = RoundUp(srcRect.bottom, sBlock.height);

    const u32 left = destPoint.x, top = destPoint.y;
    // Clips the rectangle to the destination. The subtraction cannot wrap because destPoint was
    // asserted to lie within destSize.
    u32 right = left + std::min(srcRect.right - srcRect.left, destSize.width - left);
    u32 bottom = top + std::min(srcRect.bottom - srcRect.top, destSize.height - top);
    if (right == destSize.width) right = RoundUp(right, dBlock.width);
    if (bottom == destSize.height) bottom = RoundUp(bottom, dBlock.height);
    ASSERT(levelCount >= 1 && levelCount <= IMG_BLT_MAX_LEVELS);
    ASSERT(left % dBlock.width == 0 && right % dBlock.width == 0 && top % dBlock.height == 0 &&
           bottom % dBlock.height == 0);
    ASSERT(srcRect.left % sBlock.width == 0 && srcRect.right % sBlock.width == 0 &&
           srcRect.top % sBlock.height == 0 && srcRect.bottom % sBlock.height == 0);

    const Session session(destFormat, destPalette, srcFormat, srcPalette, flags,
                          u64{right - left} * (bottom - top));
    u32 destTight[IMG_BLT_MAX_LEVELS], srcTight[IMG_BLT_MAX_LEVELS];
    if (!destPitches)
        ImgBltCalcPitches(destFormat, destSize.width, levelCount, destTight), destPitches = destTight;
    if (!srcPitches) ImgBltCalcPitches(srcFormat, srcSize.width, levelCount, srcTight), srcPitches = srcTight;

    // The assertions above make these shifts exact, so every position starts without a fraction.
    Edge L{left >> dx}, T{top >> dy}, SL{srcRect.left >> sx}, ST{srcRect.top >> sy};
    // ri and bi are inner ends, rounded down to the last wholly covered block; ro and bo are outer
    // ends, rounded up to take in a partly covered one. An end of 5 goes 2, 1, 0 as inner and 3,
    // 2, 1 as outer.
    u32 ri = right >> dx, bi = bottom >> dy, ro = ri, bo = bi;
    u32 level = 0;
    bool whole = false;  // the remaining levels are rebuilt, not copied
    for (;; ++level) {
        u32 el = L.Up(), et = T.Up(), esl = SL.Up(), est = ST.Up();
        AlignStarts(&el, &esl, L, SL, dx, sx);
        AlignStarts(&et, &est, T, ST, dy, sy);
        // Rounding the starts up can use up what is left, as with a start of 0 + 1/2 and an inner
        // end of 1. The level is not advanced, so the rebuild below begins with this one.
        if (ri <= el || bi <= et) {
            ASSERT_MSG(level > 0, "ImgBlt: empty rectangle");
            whole = true;
            break;
        }
        ASSERT(destLevels[level] && srcLevels[level]);
        u8* dest = static_cast<u8*>(destLevels[level]) + u64{el} * dBytes + u64{et} * destPitches[level];
        const u8* src =
            static_cast<const u8*>(srcLevels[level]) + u64{esl} * sBytes + u64{est} * srcPitches[level];
        const u32 levelWidth = std::max(destSize.width >> level, 1u);
        const u32 levelHeight = std::max(destSize.height >> level, 1u);
        // The size is in pixels and capped to the level, so a 2 x 2 level in 4 x 4 blocks passes 2
        // x 2 although its one block spans 4 x 4.
        session.Run(dest, destPitches[level], src, srcPitches[level],
                    ImgSize{std::min((ri - el) << dx, levelWidth - (el << dx)),
                            std::min((bi - et) << dy, levelHeight - (et << dy))});
        // Rebuilds the frame between the outer and inner bounds, which needs the level above
        // already finished. With 1-pixel blocks and columns 1 to 6 copied at level 0, level 1
        // copies columns 1 and 2 and rebuilds 0 and 3. Level 0 has no frame.
        if (level > 0) {
            Regenerate(destLevels, destFormat, destSize, destPitches, dBlock, dBytes, L.v, T.v, ro, et,
                       level);
            Regenerate(destLevels, destFormat, destSize, destPitches, dBlock, dBytes, L.v, bi, ro, bo, level);
            if (et < bi) {
                // The side strips run only from et to bi, because the top and bottom strips
                // already took the corners.
                Regenerate(destLevels, destFormat, destSize, destPitches, dBlock, dBytes, L.v, et, el, bi,
                           level);
                Regenerate(destLevels, destFormat, destSize, destPitches, dBlock, dBytes, ri, et, ro, bi,
                           level);
            }
        }
        if (level + 1 == levelCount) break;
        L.Halve(), T.Halve(), SL.Halve(), ST.Halve();
        ro = (ro + 1) >> 1, ri >>= 1, bo = (bo + 1) >> 1, bi >>= 1;
        // The bounds have already been halved for the next level, so the level must advance with
        // them before the rebuild starts.
        if (ri <= L.v || bi <= T.v || !SamePosition(L, SL, dx, sx) || !SamePosition(T, ST, dy, sy)) {
            ++level;
            whole = true;
            break;
        }
    }
    if (whole) {
        u32 l = L.v, t = T.v;
        for (; level < levelCount; ++level) {
            Regenerate(destLevels, destFormat, destSize, destPitches, dBlock, dBytes, l, t, ro, bo, level);
            // Starts round down and ends round up, so the area always covers everything affected
            // and never becomes empty: 0 to 1 stays 0 to 1 down to the last level.
            l >>= 1, t >>= 1, ro = (ro + 1) >> 1, bo = (bo + 1) >> 1;
        }
    }
    if (outKind) *outKind = session.Kind();
}

// Splits a long chain into batches that fit the fixed pitch arrays of ImgBltLevels, each beginning
// at its own first level's size.
void ImgBltChain(void* const* destLevels, const u32* destPalette, u32 destFormat, const void* const* srcLevels,
                 const u32* srcPalette, u32 srcFormat, ImgSize size, u32 levelCount, u32 flags, u32* outKind) {
    for (u32 first = 0; first < levelCount; first += IMG_BLT_MAX_LEVELS) {
        const ImgSize at{std::max(size.width >> first, 1u), std::max(size.height >> first, 1u)};
        ImgBltLevels(destLevels + first, destPalette, destFormat, nullptr, srcLevels + first, srcPalette, srcFormat,
                     nullptr, at, std::min(levelCount - first, IMG_BLT_MAX_LEVELS), flags, outKind);
    }
}

void ImgBltRectChain(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                     ImgSize destSize, const void* const* srcLevels, const u32* srcPalette, u32 srcFormat,
                     ImgRect srcRect, ImgSize srcSize, u32 levelCount, u32 flags, u32* outKind) {
    ImgBltRect(destLevels, destPalette, destFormat, destPoint, destSize, nullptr, srcLevels, srcPalette, srcFormat,
               srcRect, srcSize, nullptr, std::min(levelCount, IMG_BLT_MAX_LEVELS), flags, outKind);
    // Deeper levels are generated for the full destination size from the levels above, not copied
    // from the source rectangle.
    if (levelCount > IMG_BLT_MAX_LEVELS)
        ImgGenerateMips(destLevels, destFormat, destSize, nullptr, IMG_BLT_MAX_LEVELS, levelCount);
}

// Presents the area as a two-level image of its own and lets ImgGenerateMips fill the second level
// from the first. `rect` counts blocks of `level`, and the level above must already hold its final
// content.
void ImgBltRegenerateRect(void* const* levels, u32 format, ImgSize size, const u32* pitches, ImgSize block,
                          u32 blockBytes, ImgRect rect, u32 level) {
    ASSERT(IsPow2(size.width) && IsPow2(size.height));
    ASSERT(rect.left < rect.right && rect.top < rect.bottom && level >= 1);
    const u32 up = level - 1;
    const ImgSize upSize{std::max(size.width >> up, 1u), std::max(size.height >> up, 1u)};
    const u32 upPitch = pitches[up], pitch = pitches[level];
    // A block's source lies at twice its coordinates one level up: block column 3, row 1 reads
    // from column 6, row 2. The full levels' pitches go along, so each row steps over the pixels
    // outside the area.
    void* pair[2] = {
        static_cast<u8*>(levels[up]) + 2 * (u64{rect.left} * blockBytes + u64{rect.top} * upPitch),
        static_cast<u8*>(levels[level]) + u64{rect.top} * pitch + u64{rect.left} * blockBytes,
    };
    const u32 pairPitches[2] = {upPitch, pitch};
    // Capped because a small level still occupies a whole block: one 4-pixel block asks for 8
    // pixels above, but a 2-pixel level has only 4 there.
    const ImgSize area{std::min((rect.right - rect.left) * block.width * 2, upSize.width),
                       std::min((rect.bottom - rect.top) * block.height * 2, upSize.height)};
    ImgGenerateMips(pair, format, area, pairPitches, 1, 2);
}
