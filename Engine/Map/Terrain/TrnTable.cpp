// The mesh tables shared by every chunk: vertex numbering, the 32 x 32 bintree with its base
// neighbours, the patch quadtree, the edge nodes of patch sides and the texture coordinates.
#include <bit>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Builds one set of lookup tables on first use and hands the same set to later callers. The
// bintree step numbers the samples as it splits triangles, and the neighbour step then matches
// nodes by the numbers of their hypotenuse ends, so it must come second. The patch step depends on
// neither: it fills a quadtree and an index by position, then links patches across their sides.
// Sides count west, east, north, south as 0 to 3 throughout.
constexpr u32 ROW = TRN_MESH_SIDE + 1;
constexpr u16 NONE = 0xFFFF;  // a sample without a number yet
// First patch number of each size level 32, 16, 8, 4, 2, 1.
constexpr u32 LEVEL_BASE[6] = {0, 1, 5, 21, 85, 341};

// Sizes and lengths are powers of two.
u32 Log2(u32 v) {
    return u32(std::countr_zero(v));
}

u32 PatchAtIn(const TrnMeshTables* t, u32 size, u32 x, u32 y) {
    const u32 level = 5 - Log2(size);
    ASSERT(level < 6 && (1u << (5 - level)) == size && x % size == 0 && y % size == 0);
    ASSERT(x < 32 && y < 32);
    // Slots run row by row within a level, unlike the patch numbers stored in them: size 8 at x =
    // 16, y = 8 is level 2, slot 5 + 1 * 4 + 2 = 11.
    return t->patchAt[LEVEL_BASE[level] + (y / size) * (32 / size) + x / size];
}

u16 Number(TrnMeshTables* t, u32* next, u32 x, u32 y) {
    u16& slot = t->vertexAt[ROW * y + x];
    // A midpoint reached from the triangles on both sides of a hypotenuse gets one number, given
    // on the first visit.
    if (slot == NONE) {
        ASSERT(*next < TRN_MESH_VERTICES);
        slot = u16(*next);
        t->vertexX[*next] = u8(x);
        t->vertexY[*next] = u8(y);
        ++*next;
    }
    return slot;
}

void BuildBintree(TrnMeshTables* t) {
    std::memset(t->vertexAt, 0xFF, sizeof(t->vertexAt));
    u32 next = 0;
    const u32 corners[5][2] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    // The roots below rely on this order: 0 is the south-west corner, 1 north-west, 2 north-east,
    // 3 south-east, and 4 the centre.
    for (const auto& c : corners) Number(t, &next, c[0], c[1]);
    const u16 roots[2][3] = {{1, 2, 0}, {3, 0, 2}};
    std::memcpy(t->nodes, roots, sizeof(roots));
    for (u32 n = 0; n < TRN_BINTREE_INNER; ++n) {
        const u16 apex = t->nodes[n][0], left = t->nodes[n][1], right = t->nodes[n][2];
        const u32 sx = u32(t->vertexX[left]) + t->vertexX[right];
        const u32 sy = u32(t->vertexY[left]) + t->vertexY[right];
        ASSERT_MSG(left != right && sx % 2 == 0 && sy % 2 == 0, "No hypotenuse found\n");
        const u16 m = Number(t, &next, sx / 2, sy / 2);
        // The apex comes first, then the hypotenuse ends; each child's hypotenuse is a leg of its
        // parent. Node 0 is {1, 2, 0} with midpoint 4, so node 2 becomes {4, 0, 1} and node 3 {4,
        // 1, 2}.
        const u16 first[3] = {m, right, apex};
        const u16 second[3] = {m, apex, left};
        std::memcpy(t->nodes[2 * n + 2], first, sizeof(first));
        std::memcpy(t->nodes[2 * n + 3], second, sizeof(second));
    }
    ASSERT(next == TRN_MESH_VERTICES);
}

// Side of a segment lying on the square's border, or 0xFF.
u8 BorderSide(const TrnMeshTables* t, u16 a, u16 b) {
    if (t->vertexX[a] == 0 && t->vertexX[b] == 0) return 0;
    if (t->vertexX[a] == 32 && t->vertexX[b] == 32) return 1;
    if (t->vertexY[a] == 0 && t->vertexY[b] == 0) return 2;
    if (t->vertexY[a] == 32 && t->vertexY[b] == 32) return 3;
    return 0xFF;
}

void BuildBaseNeighbours(TrnMeshTables* t) {
    // Nodes of one level sharing a hypotenuse meet through the key of its two ends.
    static u32 s_key[TRN_BINTREE_NODES];
    for (u32 n = 0; n < TRN_BINTREE_NODES; ++n) {
        const u32 a = t->nodes[n][1], b = t->nodes[n][2];
        // The smaller number goes first, so both nodes get one key whichever way their hypotenuse
        // runs: nodes 0 and 1 both get 0 * TRN_MESH_VERTICES + 2.
        s_key[n] = a < b ? a * TRN_MESH_VERTICES + b : b * TRN_MESH_VERTICES + a;
        t->baseNode[n] = TRN_NO_BASE;
        t->baseSide[n] = BorderSide(t, t->nodes[n][1], t->nodes[n][2]);
    }
    std::memset(t->edgeNodes, 0xFF, sizeof(t->edgeNodes));
    for (u32 level = 0, first = 0; first < TRN_BINTREE_NODES; ++level) {
        const u32 count = 2u << level;
        for (u32 n = first; n < first + count; ++n) {
            if (t->baseSide[n] != 0xFF) {
                const u32 side = t->baseSide[n];
                const u16 a = t->nodes[n][1], b = t->nodes[n][2];
                const u32 along0 = side < 2 ? t->vertexY[a] : t->vertexX[a];
                const u32 along1 = side < 2 ? t->vertexY[b] : t->vertexX[b];
                const u32 lo = along0 < along1 ? along0 : along1;
                const u32 len = along0 < along1 ? along1 - along0 : along0 - along1;
                // Length 32 gives k = 0 and length 2 gives k = 4. Node 2 runs from (0, 32) to (0,
                // 0), so it lands in side 0, k = 0, slot 0.
                const u32 k = 5 - Log2(len);
                ASSERT_MSG(k < 5 && lo % len == 0, "Invalid branch path\n");
                t->edgeNodes[side][k][lo / len] = u16(n);
                // A node on the border has no partner within the square and keeps TRN_NO_BASE.
                continue;
            }
            for (u32 o = first; o < first + count && t->baseNode[n] == TRN_NO_BASE; ++o)
                if (o != n && s_key[o] == s_key[n]) t->baseNode[n] = u16(o);
            ASSERT_MSG(t->baseNode[n] != TRN_NO_BASE, "Invalid branch path\n");
        }
        first += count;
    }
}

void BuildPatches(TrnMeshTables* t) {
    TrnPatchInfo* p = t->patches;
    p[0] = {32, 0, 0, 15, 0, {}};
    for (u32 n = 0; n < LEVEL_BASE[5]; ++n) {
        const u32 half = p[n].size / 2u;
        for (u32 i = 0; i < 4; ++i) {
            TrnPatchInfo& c = p[4 * n + 1 + i];
            c.size = u8(half);
            c.x = u8(p[n].x + (i & 1) * half);
            c.y = u8(p[n].y + (i >> 1) * half);
            // A patch of size s spans 4 * s * s bits, which its children divide: those of patch 0
            // start at 0, 1024, 2048 and 3072. Child 0 shares its parent's offset.
            c.bitOffset = u16(p[n].bitOffset + i * 4 * half * half);
        }
    }
    for (u32 n = 0; n < TRN_PATCHES; ++n) {
        const u32 s = p[n].size, x = p[n].x, y = p[n].y;
        const u32 level = 5 - Log2(s), per = 32 / s;
        t->patchAt[LEVEL_BASE[level] + (y / s) * per + x / s] = u16(n);
        p[n].sideMask =
            u8((x == 0 ? 1 : 0) | (x + s == 32 ? 2 : 0) | (y == 0 ? 4 : 0) | (y + s == 32 ? 8 : 0));
    }
    // A separate pass, because PatchAtIn reads patchAt entries that the loop above must finish
    // first.
    for (u32 n = 0; n < TRN_PATCHES; ++n) {
        const u32 s = p[n].size, x = p[n].x, y = p[n].y;
        // Outside the chunk the position wraps into the mirrored patch of the neighbour.
        p[n].across[0] = u16(PatchAtIn(t, s, (x + 32 - s) % 32, y));
        p[n].across[1] = u16(PatchAtIn(t, s, (x + s) % 32, y));
        p[n].across[2] = u16(PatchAtIn(t, s, x, (y + 32 - s) % 32));
        p[n].across[3] = u16(PatchAtIn(t, s, x, (y + s) % 32));
    }
}

TrnMeshTables* Build() {
    auto* t = static_cast<TrnMeshTables*>(MEM_ALLOC(sizeof(TrnMeshTables), MEM_FLAG_ZERO));
    BuildBintree(t);
    BuildBaseNeighbours(t);
    BuildPatches(t);
    // Z order: it keeps consecutive leaves close together.
    for (u32 i = 0; i < 4; ++i) t->visitOrder[i] = u8(i);
    // k = 0 gives 1 / 2048, k = 16 gives 0.5 and k = 32 gives 2047 / 2048, so the coordinates stay
    // just inside 0 to 1.
    for (u32 k = 0; k <= TRN_MESH_SIDE; ++k)
        t->texCoord[k] = 1.0f / 2048 + (float(k) / 32) * (2046.0f / 2048);
    return t;
}

}  // namespace

const TrnMeshTables& TrnTableInit() {
    // Built on first use: no order among static initialisers is assumed.
    static const TrnMeshTables* s_tables = Build();
    return *s_tables;
}

u32 TrnPatchAt(u32 size, u32 x, u32 y) {
    return PatchAtIn(&TrnTableInit(), size, x, y);
}

u32 TrnEdgeSide(u32 type) {
    switch (type) {
        case TRN_EDGE_WEST:
            return 0;
        case TRN_EDGE_EAST:
            return 1;
        case TRN_EDGE_NORTH:
            return 2;
        case TRN_EDGE_SOUTH:
            return 3;
        default:
            FATAL("Unknown edge type.");
    }
}

u32 TrnEdgeType(u32 side) {
    static constexpr u32 TYPES[TRN_SIDES] = {TRN_EDGE_WEST, TRN_EDGE_EAST, TRN_EDGE_NORTH, TRN_EDGE_SOUTH};
    ASSERT(side < TRN_SIDES);
    return TYPES[side];
}

void TrnQuadIndexFill(u16* out) {
    for (u32 k = 0; k < TRN_QUADS; ++k) {
        // k = 1 gives the triangles 4, 5, 6 and 6, 5, 7, wound the same way. Indices are 16-bit,
        // so 4 * TRN_QUADS must not exceed 65536, and out needs room for 6 * TRN_QUADS entries.
        const u16 b = u16(4 * k);
        const u16 quad[6] = {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)};
        std::memcpy(out + 6 * k, quad, sizeof(quad));
    }
}
