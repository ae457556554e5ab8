// Image blocks: allocation, layout, resizing by top levels, and the check of blocks handed over.
#include "Engine/Img/ImgMem.h"

#include <algorithm>
#include <cstdint>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/MemOps.h"

namespace {

// Table slots and face pointers hold addresses, so they are pointer-sized here; every offset and
// size that depends on them is computed from this.
constexpr u32 SLOT = sizeof(void*);
constexpr u64 CUBE_TABLE = u64{SLOT} * IMG_MEM_CUBE_FACES;

struct Layout {
    u32 bits;
    ImgSize block;
    ImgSize size;
};

Layout FormatLayout(GrPixelFormat format, ImgSize size) {
    return {ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size};
}

// Block sides that are not powers of two fail the level size's check.
Layout BitsLayout(u32 bits, ImgSize block, ImgSize size) {
    return {bits, block, size};
}

void CheckNoPalette(GrPixelFormat format) {
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
}

// The level count for a request: 0 or more than the chain means all.
u32 ChainCount(ImgSize size, u32 levels) {
    const u32 all = ImgCalcLevelCount(size);
    const u32 n = levels && levels < all ? levels : all;
    ASSERT(n >= 1);
    return n;
}

u32 SlotCount(u32 n) {
    return std::max(n + IMG_MEM_SPARE_SLOTS, IMG_MEM_MIN_SLOTS);
}

u64 Round4(u64 n) {
    return (n + 3) & ~u64{3};
}

u64 LevelBytes(const Layout& l, u32 level) {
    return ImgCalcLevelBytesBits(l.bits, l.block, l.size, level);
}

// The byte sizes of a chain's levels, measured once for both sizing and placing a block.
constexpr u32 MAX_LEVELS = 33;  // of a side of 2^32 - 1
struct Chain {
    u32 n;
    u64 bytes[MAX_LEVELS];
};

Chain Measure(const Layout& l, u32 n) {
    ASSERT(n >= 1 && n <= MAX_LEVELS);
    Chain chain;
    chain.n = n;
    chain.bytes[0] = LevelBytes(l, 0);  // checks the block size for the rest
    for (u32 i = 1; i < n; ++i) chain.bytes[i] = ImgCalcLevelBytesPow2(l.bits, l.block, l.size, i);
    return chain;
}

// The end of the levels laid out from `offset`, the smallest first, each at a multiple of 4.
u64 LevelsEnd(const Chain& chain, u64 offset) {
    for (u32 i = chain.n; i-- > 0;) offset = Round4(offset + chain.bytes[i]);
    return offset;
}

u64 LevelsEnd(const Layout& l, u32 n, u64 offset) {
    return LevelsEnd(Measure(l, n), offset);
}

void Place(void* block, const Chain& chain, u32 slots, u64 header) {
    ASSERT(chain.n >= 1 && slots > chain.n && header >= u64{SLOT} * slots);
    auto* table = static_cast<u8**>(block);
    u64 offset = header;
    for (u32 i = chain.n; i-- > 0;) {
        table[i] = static_cast<u8*>(block) + offset;
        offset = Round4(offset + chain.bytes[i]);
    }
    for (u32 i = chain.n; i < slots; ++i) table[i] = nullptr;
}

u32 HeapBytes(u64 total) {
    ASSERT(total <= MEM_MAX_SIZE);
    return u32(total);
}

// One face of a cube block, rounded so that the next face's table is pointer-aligned.
u64 CubeFaceBytes(const Chain& chain, u64 header) {
    return (LevelsEnd(chain, header) + SLOT - 1) / SLOT * SLOT;
}

// The offset of p inside [base, base + limit); false when p lies elsewhere.
bool OffsetIn(const void* p, const void* base, u64 limit, u64* offset) {
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    if (a < b || a - b >= limit) return false;
    *offset = a - b;
    return true;
}

// Whether the levels of the image at `image` lie where the layout from `header` puts them and the
// table's slots after them are empty. The caller has checked that the layout lies in the block.
bool LevelsInPlace(const u8* image, const Layout& l, u32 n, u64 slots, u64 header) {
    auto* table = reinterpret_cast<const u8* const*>(image);
    u64 offset = header;
    for (u32 i = n; i-- > 0;) {
        if (table[i] != image + offset) return false;
        offset = Round4(offset + LevelBytes(l, i));
    }
    for (u64 i = n; i < slots; ++i)
        if (table[i]) return false;
    return true;
}

void* AllocBlock(const Layout& l, u32 levels, u32** palette) {
    const u32 n = ChainCount(l.size, levels);
    const u32 slots = SlotCount(n);
    const u32 header = SLOT * slots + (palette ? IMG_PALETTE_BYTES : 0);
    const Chain chain = Measure(l, n);
    void* block = MEM_ALLOC(HeapBytes(LevelsEnd(chain, header)), 0);
    Place(block, chain, slots, header);
    if (palette) *palette = reinterpret_cast<u32*>(static_cast<u8*>(block) + SLOT * slots);
    return block;
}

void* AllocCube(const Layout& l, u32 levels) {
    const u32 n = ChainCount(l.size, levels);
    const u32 slots = SlotCount(n);
    const Chain chain = Measure(l, n);
    const u64 face = CubeFaceBytes(chain, SLOT * slots);
    auto* block = static_cast<u8*>(MEM_ALLOC(HeapBytes(CUBE_TABLE + IMG_MEM_CUBE_FACES * face), 0));
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
        u8* image = block + CUBE_TABLE + f * face;
        reinterpret_cast<u8**>(block)[f] = image;
        Place(image, chain, slots, SLOT * slots);
    }
    return block;
}

void* Resize(void* block, const Layout& l, u32 newLevels) {
    ASSERT(block);
    const u32 n = ChainCount(l.size, newLevels);
    auto* base = static_cast<u8*>(block);
    auto* table = static_cast<u8**>(block);
    ASSERT(table[0]);
    const u32 tableEnd = MemSize(block) / SLOT;
    u32 c = 0;
    while (c < tableEnd && table[c]) ++c;
    ASSERT(c < tableEnd);
    if (n == c) return block;
    // The current smallest level starts where the header ends.
    const u64 header = u64(table[c - 1] - base);
    if (header / SLOT >= n + 1) {
        const Chain chain = Measure(l, n);
        if (MEM_REALLOC(block, HeapBytes(LevelsEnd(chain, header)), MEM_FLAG_IN_PLACE)) {
            Place(block, chain, u32(header / SLOT), header);
            return block;
        }
    }
    void* fresh = AllocBlock(l, n, nullptr);
    auto* freshTable = static_cast<u8* const*>(fresh);
    const u8* end = base + MemSize(block);
    // The chains share their smallest levels: new level i is old level i + c - n.
    for (u32 i = 0; i < n; ++i) {
        const i64 old = i64(i) + i64(c) - i64(n);
        if (old < 0) continue;
        const u8* limit = old > 0 ? table[old - 1] : end;
        const u64 bytes = std::min<u64>(LevelBytes(l, i), u64(limit - table[old]));
        MemCopy(freshTable[i], table[old], u32(bytes));
    }
    MemFree(block);
    return fresh;
}

bool Validate(const void* block, const Layout& l, u32 levels, bool paletteWanted) {
    if (!block) return false;
    const u32 n = ChainCount(l.size, levels);
    const u64 have = MemSize(block);
    if (have <= u64{SLOT} * (n + 1)) return false;
    auto* table = static_cast<const u8* const*>(block);
    u64 smallest = 0;
    const u64 paletteBytes = paletteWanted ? IMG_PALETTE_BYTES : 0;
    // A pointer outside the block, or a palette that cannot fit before it, is another shape.
    if (!OffsetIn(table[n - 1], block, have, &smallest) || smallest < paletteBytes) return false;
    const u64 slots = (smallest - paletteBytes) / SLOT;
    ASSERT(slots > n);
    const u64 expected = LevelsEnd(l, n, smallest);
    if (have < expected || have > expected + IMG_MEM_VALIDATE_SLACK) return false;
    return LevelsInPlace(static_cast<const u8*>(block), l, n, slots, smallest);
}

bool ValidateCube(const void* block, const Layout& l, u32 levels) {
    if (!block) return false;
    const u32 n = ChainCount(l.size, levels);
    const u64 have = MemSize(block);
    if (have <= CUBE_TABLE + u64{SLOT} * (n + 1)) return false;
    const auto* base = static_cast<const u8*>(block);
    auto* faces = static_cast<const u8* const*>(block);
    if (faces[0] != base + CUBE_TABLE) return false;
    // The slot count is read from face 0; every face must share it.
    u64 smallest = 0;
    const u64 faceRoom = have - CUBE_TABLE;
    if (!OffsetIn(reinterpret_cast<const u8* const*>(faces[0])[n - 1], faces[0], faceRoom, &smallest))
        return false;
    const u64 slots = smallest / SLOT;
    if (slots <= n) return false;
    const u64 header = slots * SLOT;
    const u64 face = CubeFaceBytes(Measure(l, n), header);
    const u64 expected = CUBE_TABLE + IMG_MEM_CUBE_FACES * face;
    if (have < expected || have > expected + IMG_MEM_VALIDATE_SLACK) return false;
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
        const u8* image = base + CUBE_TABLE + f * face;
        if (faces[f] != image || !LevelsInPlace(image, l, n, slots, header)) return false;
    }
    return true;
}

}  // namespace

void ImgMemLayout(void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels, u32 slots,
                  u32 headerBytes) {
    Place(block, Measure(BitsLayout(bitsPerPixel, blockSize, size), levels), slots, headerBytes);
}

void* ImgMemAlloc(GrPixelFormat format, ImgSize size, u32 levels, u32** palette) {
    const bool paletted = ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE;
    if (palette && !paletted) *palette = nullptr;
    return AllocBlock(FormatLayout(format, size), levels, paletted ? palette : nullptr);
}

void* ImgMemAllocBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels, u32** palette) {
    return AllocBlock(BitsLayout(bitsPerPixel, blockSize, size), levels, palette);
}

void* ImgMemAllocCube(GrPixelFormat format, ImgSize size, u32 levels) {
    CheckNoPalette(format);
    return AllocCube(FormatLayout(format, size), levels);
}

void* ImgMemAllocCubeBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels) {
    return AllocCube(BitsLayout(bitsPerPixel, blockSize, size), levels);
}

void* ImgMemResize(void* block, GrPixelFormat format, ImgSize newSize, u32 newLevels) {
    CheckNoPalette(format);
    return Resize(block, FormatLayout(format, newSize), newLevels);
}

void* ImgMemResizeBits(void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize newSize, u32 newLevels) {
    return Resize(block, BitsLayout(bitsPerPixel, blockSize, newSize), newLevels);
}

bool ImgMemValidate(const void* block, GrPixelFormat format, ImgSize size, u32 levels, bool paletteWanted) {
    const bool paletted = ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE;
    return Validate(block, FormatLayout(format, size), levels, paletteWanted && paletted);
}

bool ImgMemValidateBits(const void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 levels,
                        bool paletteWanted) {
    return Validate(block, BitsLayout(bitsPerPixel, blockSize, size), levels, paletteWanted);
}

bool ImgMemValidateCube(const void* block, GrPixelFormat format, ImgSize size, u32 levels) {
    CheckNoPalette(format);
    return ValidateCube(block, FormatLayout(format, size), levels);
}

bool ImgMemValidateCubeBits(const void* block, u32 bitsPerPixel, ImgSize blockSize, ImgSize size,
                            u32 levels) {
    return ValidateCube(block, BitsLayout(bitsPerPixel, blockSize, size), levels);
}
