// The inverse palette: candidates sorted into a coarse grid of overlapping cells, so that each of
// the 65,536 colours searches only the few entries near it.
#include "Engine/Img/ImgPal.h"

#include <array>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// Cell c of a channel spans the values 16c to 16c + 32, half overlapping each neighbour.
constexpr u32 CELLS = 15;
constexpr u32 CELL_COUNT = CELLS * CELLS * CELLS;
// An entry sits in at most 2 x 2 x 2 cells, and each cell left empty gets one more node.
constexpr u32 NODE_COUNT = IMG_PALETTE_ENTRIES * 8 + CELL_COUNT;
constexpr u16 NO_NODE = 0xFFFF;
static_assert(NODE_COUNT < NO_NODE);

struct Node {
    u16 entry;
    u16 next;
};

// The build's working state, one heap block.
struct Grid {
    u16 head[CELL_COUNT];
    Node nodes[NODE_COUNT];
    u32 used;
};

// Squares of channel differences, indexed by the difference + 255.
constexpr auto SQUARES = [] {
    std::array<u32, 511> table{};
    for (i32 d = -255; d <= 255; ++d) table[u32(d + 255)] = u32(d * d);
    return table;
}();

u32 Red(u32 argb) {
    return (argb >> 16) & 0xFF;
}
u32 Green(u32 argb) {
    return (argb >> 8) & 0xFF;
}
u32 Blue(u32 argb) {
    return argb & 0xFF;
}

u32 Distance(u32 argb, u32 r, u32 g, u32 b) {
    return SQUARES[255 + Red(argb) - r] + SQUARES[255 + Green(argb) - g] + SQUARES[255 + Blue(argb) - b];
}

u32 Cell(u32 r, u32 g, u32 b) {
    return (r * CELLS + g) * CELLS + b;
}

// New entries go in front.
void Push(Grid* grid, u32 cell, u32 entry) {
    ASSERT(grid->used < NODE_COUNT);
    grid->nodes[grid->used] = {u16(entry), grid->head[cell]};
    grid->head[cell] = u16(grid->used++);
}

// The cells whose span holds the value: one, or two where spans overlap.
u32 FirstCell(u32 v) {
    return v / 16 - (v > 15);
}
u32 LastCell(u32 v) {
    return v / 16 - (v >= 240);
}

// The one cell that a colour's value searches; the outer two are 24 values wide, the rest 16.
u32 LookupCell(u32 v) {
    return ((v + 8) >> 4) - (v > 7) - (v > 247);
}

}  // namespace

u8* ImgPalBuildInverse(const u32* palette) {
    ASSERT(palette);
    auto* inverse = static_cast<u8*>(MEM_ALLOC(IMG_PAL_INVERSE_BYTES, 0));
    auto* grid = static_cast<Grid*>(MEM_ALLOC(sizeof(Grid), 0));
    for (u16& h : grid->head) h = NO_NODE;
    grid->used = 0;

    // Without any opaque entry the nearest colour is still the only answer that needs no rule of
    // its own, so every entry competes.
    bool candidate[IMG_PALETTE_ENTRIES];
    bool anyOpaque = false;
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) anyOpaque |= palette[i] >> 24 >= IMG_PAL_OPAQUE_ALPHA;
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i)
        candidate[i] = !anyOpaque || palette[i] >> 24 >= IMG_PAL_OPAQUE_ALPHA;

    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
        if (!candidate[i]) continue;
        const u32 r = Red(palette[i]), g = Green(palette[i]), b = Blue(palette[i]);
        for (u32 rc = FirstCell(r); rc <= LastCell(r); ++rc)
            for (u32 gc = FirstCell(g); gc <= LastCell(g); ++gc)
                for (u32 bc = FirstCell(b); bc <= LastCell(b); ++bc) Push(grid, Cell(rc, gc, bc), i);
    }

    // A cell with no entry in its span takes the one nearest its centre; a later entry wins a tie.
    for (u32 cell = CELL_COUNT; cell-- > 0;) {
        if (grid->head[cell] != NO_NODE) continue;
        const u32 r = 16 * (cell / (CELLS * CELLS)) + 16, g = 16 * (cell / CELLS % CELLS) + 16,
                  b = 16 * (cell % CELLS) + 16;
        u32 best = 0, bestDistance = ~0u;
        for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            if (!candidate[i]) continue;
            const u32 d = Distance(palette[i], r, g, b);
            if (d <= bestDistance) best = i, bestDistance = d;
        }
        Push(grid, cell, best);
    }

    // A later node wins a tie: the lower palette index among entries sorted into the cell.
    for (u32 k = 0; k < IMG_PAL_TRANSPARENT; ++k) {
        const u32 r = IMG_PREC_5_TO_8[k >> 11], g = IMG_PREC_6_TO_8[(k >> 5) & 0x3F],
                  b = IMG_PREC_5_TO_8[k & 0x1F];
        u32 best = 0, bestDistance = ~0u;
        for (u16 n = grid->head[Cell(LookupCell(r), LookupCell(g), LookupCell(b))]; n != NO_NODE;
             n = grid->nodes[n].next) {
            const u32 entry = grid->nodes[n].entry;
            const u32 d = Distance(palette[entry], r, g, b);
            if (d <= bestDistance) best = entry, bestDistance = d;
        }
        inverse[k] = u8(best);
    }

    u32 clearest = 0;
    for (u32 i = 1; i < IMG_PALETTE_ENTRIES; ++i)
        if (palette[i] >> 24 < palette[clearest] >> 24) clearest = i;
    inverse[IMG_PAL_TRANSPARENT] = u8(clearest);

    MemFree(grid);
    return inverse;
}

void ImgPalFreeInverse(u8* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}

bool ImgPalHasAlpha(const u32* palette) {
    ASSERT(palette);
    for (u32 i = 0; i < IMG_PALETTE_ENTRIES; ++i)
        if (palette[i] >> 24 != 255) return true;
    return false;
}
