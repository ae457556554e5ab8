// Level of detail of a chunk: its distance class, the per-patch data read once from its heights,
// the patch tree chosen for the camera, and the crack-free triangulation of that tree's leaves
// across leaf and chunk borders (the three decimate stages).
#include <bit>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr float DISTANCE_SCALE = 0.00032552084f;  // 1 / 3072
constexpr u32 CLASS_MAX = 3;
// The quotients are clamped before their integer conversions: classes stop at 3 and sizes at 32,
// so a far camera changes nothing by it.
constexpr float CLASS_QUOTIENT_MAX = 4.0f;
constexpr float METRIC_SCALE = 0.6666667f;
constexpr float METRIC_MAX = 64.0f;
constexpr float ROUGHNESS_MAX = 255.0f;
constexpr u32 NEAR_FLAGS = TRN_CHUNK_NEAR_WAITING | TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_NEAR;
constexpr u8 INSIDE = 0xFF;

// Asks that the corners of `patch` on the side encoded in `type` become vertices of the leaf
// covering that patch.
struct ForcedSplit {
    u32 patch, type;
};
// Splits that must reach another leaf of the chunk being worked on; empty between stages.
Array<ForcedSplit> s_forced(TRN_WORK_LIST_STEP);
// A chunk's side sets from before its re-triangulation.
TrnSideSet s_previous[TRN_SIDES];

// What the recursion carries along: the chunk whose boxes[0] is being edited, the map's size in
// chunks for OnBorder, and the list that receives work for other chunks.
struct Pass {
    TrnChunk* chunk;
    u32 chunksX, chunksY;
    Array<TrnCrackRepair>* repairs;
};

// Sizes and lengths are powers of two.
u32 Log2(u32 v) {
    return u32(std::countr_zero(v));
}

u32 Bit(const u8* bits, u32 k) {
    return (bits[k / 8] >> (k % 8)) & 1;
}
void SetBit(u8* bits, u32 k) {
    bits[k / 8] = u8(bits[k / 8] | (1 << (k % 8)));
}
// Children bits o + 2t + 2 and o + 2t + 3 share a byte: o and 2t + 2 are even.
bool NodeSplit(const u8* bintree, u32 o, u32 t) {
    // Nodes 0 and 1 are the leaf's two root triangles. Node t has children 2t + 2 and 2t + 3, so
    // its parent is t / 2 - 1: nodes 4 and 5 both lead back to node 1.
    const u32 k = o + 2 * t + 2;
    return ((bintree[k / 8] >> (k % 8)) & 3) == 3;
}

// Sides are numbered west, east, north, south, so side ^ 1 is the opposite side throughout.
bool OnBorder(const TrnChunk* chunk, u32 side, u32 chunksX, u32 chunksY) {
    switch (side) {
        case 0:
            return chunk->cx == 0;
        case 1:
            return chunk->cx + 1 >= chunksX;
        case 2:
            return chunk->cy == 0;
        default:
            return chunk->cy + 1 >= chunksY;
    }
}

bool Loaded(const TrnChunk* chunk) {
    return chunk && (chunk->flags & TRN_CHUNK_LOADED);
}

void RecordCrossSplit(const Pass& pass, u32 leaf, u32 node);

// Splits node t of the leaf together with everything it needs: its missing ancestors and the
// node across its hypotenuse, in this leaf at once, elsewhere through the lists.
void LeafForce(const Pass& pass, u32 leaf, u32 t) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[leaf];
    u8* bintree = pass.chunk->boxes[0].bintree;
    const u32 s = info.size, o = info.bitOffset;
    // A leaf of size s has 4s^2 - 2 nodes, of which the first 2s^2 - 2 can be split. For size 2
    // that is 14 nodes: 6 inner ones and the 8 finest triangles.
    ASSERT(t < 2 * s * s - 2);
    if (NodeSplit(bintree, o, t)) return;
    if (!Bit(bintree, o + t)) {
        ASSERT(t >= 2);
        // Splitting the parent creates node t. The climb ends at the latest at a root, whose bit
        // LeafTriangulate has set.
        LeafForce(pass, leaf, t / 2 - 1);
    }
    // The split is marked before the node across is forced; when that node asks for t in return,
    // the call ends at the early return above instead of recursing forever.
    TrnForceSplit(bintree, o, t);
    if (tables.baseSide[t] == INSIDE)
        LeafForce(pass, leaf, tables.baseNode[t]);
    else
        RecordCrossSplit(pass, leaf, t);
}

// Node t's hypotenuse lies on the leaf's side: whatever lies across must gain its midpoint. That
// is asked of the patch of half its length across the first half.
void RecordCrossSplit(const Pass& pass, u32 leaf, u32 node) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[leaf];
    const u32 side = tables.baseSide[node];
    const u32 shift = 5 - Log2(info.size);
    const u16 ends[2] = {tables.nodes[node][1], tables.nodes[node][2]};
    u32 along[2];
    // The vertex tables describe a leaf of 32 cells; the shift scales them to this leaf. West and
    // east sides run along y, north and south sides along x.
    for (u32 k = 0; k < 2; ++k)
        along[k] = u32(side < 2 ? tables.vertexY[ends[k]] : tables.vertexX[ends[k]]) >> shift;
    const u32 lo = along[0] < along[1] ? along[0] : along[1];
    // Take a leaf of size 8 at (8, 16) whose west side is the hypotenuse: lo = 0 and half = 4,
    // giving the size-4 patch at (4, 16). Its corners on x = 8 are y = 16 and y = 20, and 20 is
    // the midpoint wanted.
    const u32 half = (along[0] < along[1] ? along[1] - along[0] : along[0] - along[1]) / 2;
    ASSERT(half >= 1);
    i32 x = info.x, y = info.y;
    switch (side) {
        case 0:
            x -= i32(half), y += i32(lo);
            break;
        case 1:
            x += info.size, y += i32(lo);
            break;
        case 2:
            y -= i32(half), x += i32(lo);
            break;
        default:
            y += info.size, x += i32(lo);
            break;
    }
    const bool inside = x >= 0 && y >= 0 && x < 32 && y < 32;
    // Positions outside the chunk wrap into the neighbour's own coordinates: x = -4 becomes 28
    // there, and x = 32 becomes 0.
    const u32 a = TrnPatchAt(half, u32(x + 32) % 32, u32(y + 32) % 32);
    TrnChunk* chunk = pass.chunk;
    if (inside) {
        // If the patch exists, its corner is already a vertex. Otherwise the split is queued, not
        // done at once, because the leaf across may still be waiting for LeafTriangulate, which
        // would wipe it.
        if (!TrnBoxPatchExists(&chunk->boxes[0], a)) s_forced.Push({a, TrnEdgeType(side ^ 1)});
        return;
    }
    if (OnBorder(chunk, side, pass.chunksX, pass.chunksY)) return;
    TrnSideSet* set = &chunk->sideSets[side];
    const TrnSideNode* cursor = set->first;
    u32 v;
    while ((v = TrnSideSetPop(&cursor)) != 0xFFFFFFFF && v != a) {
    }
    // The set outlives the repair that applies it: it can be replayed after the neighbour is
    // triangulated again, and TrnChunkRetriangulate compares it with its successor.
    if (v != a) TrnSideSetAdd(set, a);
    TrnChunk* n = chunk->neighbours[side];
    // Tells the neighbour that this chunk holds splits for it, which TrnNotifyPendingNeighbours
    // looks up.
    if (Loaded(n)) n->pendingSides = u8(n->pendingSides | (1 << (side ^ 1)));
    // One entry per side is enough, since the whole set is read when the entry is worked off.
    if (!(chunk->listedSides & (1 << side))) {
        pass.repairs->Push({chunk->cx, chunk->cy, side});
        chunk->listedSides = u8(chunk->listedSides | (1 << side));
    }
}

// The leaf's node whose hypotenuse is the stretch of patch `stretch` (inside the leaf, on its
// side) along that side.
u32 EdgeNode(u32 leaf, u32 stretch, u32 side) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& l = tables.patches[leaf];
    const TrnPatchInfo& p = tables.patches[stretch];
    const u32 shift = 5 - Log2(l.size);
    const u32 start = side < 2 ? u32(p.y - l.y) : u32(p.x - l.x);
    // k is how many times the leaf's side is halved to reach the stretch. For a leaf of size 8 and
    // a size-4 stretch at offset 4, the shift is 2, k = 5 - log2(16) = 1 and the index is 4 / 4 =
    // 1.
    const u32 k = 5 - Log2(u32(p.size) << shift);
    ASSERT(k < 5 && p.size >= 2);
    return tables.edgeNodes[side][k][start / p.size];
}

void ApplyForced(const Pass& pass) {
    // The count is read again on each turn because LeafForce may queue more splits. The chain
    // ends, as a request either sets new bintree bits or finds its node split already.
    for (u32 i = 0; i < s_forced.Count(); ++i) {
        const ForcedSplit f = s_forced[i];  // the list may grow meanwhile
        TrnForceEdgeSplit(pass.chunk, f.patch, f.type, pass.chunksX, pass.chunksY, pass.repairs);
    }
    s_forced.Clear();
}

// Part `part` of leaf `leaf` lies on the leaf's side: when the patch across it is split, the
// side gains its midpoint, and so on down while the patches across are split.
void CoverSide(const Pass& pass, u32 leaf, u32 part, u32 side) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& p = tables.patches[part];
    const u32 across = p.across[side];
    const TrnChunk* owner = pass.chunk;
    if (p.sideMask & (1 << side)) {
        owner = pass.chunk->neighbours[side];
        if (!Loaded(owner)) return;
    }
    // A missing patch across means a larger leaf there. That leaf takes up this side's corners
    // through its own CoverSide, so nothing is due here. The trees compared are the newly chosen
    // ones in boxes[0], not those being drawn.
    if (!TrnBoxPatchExists(&owner->boxes[0], across) || !TrnBoxPatchSplit(&owner->boxes[0], across)) return;
    LeafForce(pass, leaf, EdgeNode(leaf, part, side));
    // The halves of a size-2 part are one cell long and have no sample at their middle.
    if (p.size <= 2) return;
    // Children along each side: west 0, 2; east 1, 3; north 0, 1; south 2, 3.
    static constexpr u8 ALONG[TRN_SIDES][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
    for (u8 i : ALONG[side]) CoverSide(pass, leaf, 4 * part + 1 + i, side);
}

void LeafTriangulate(const Pass& pass, u32 leaf) {
    const TrnPatchInfo& info = TrnTableInit().patches[leaf];
    u8* bintree = pass.chunk->boxes[0].bintree;
    const u32 s = info.size, o = info.bitOffset;
    // A single cell needs only four bits, so two such leaves can share a byte and the other half
    // must be kept.
    if (s == 1) {
        ASSERT(o % 4 == 0);
        bintree[o / 8] = u8(bintree[o / 8] & ~(0xF << (o % 8)));
    } else {
        std::memset(bintree + o / 8, 0, s * s / 2);  // 4 s^2 bits from a byte boundary
    }
    // Both roots are present in a triangulated leaf. LeafForce needs them to end its climb, and
    // TrnForceEdgeSplit reads the first one as the sign that the leaf has been triangulated.
    SetBit(bintree, o);
    SetBit(bintree, o + 1);
    if (s == 1) return;
    for (u32 side = 0; side < TRN_SIDES; ++side) CoverSide(pass, leaf, leaf, side);
}

}  // namespace

// ---- Distance class and patch data

u32 TrnChunkDistanceClass(TrnChunk* chunk, const TrnTerrain* terrain, const Vec3& camera) {
    const float x0 = chunk->originX, x1 = chunk->originX + TRN_CHUNK_SIZE;
    const float y0 = chunk->originY - TRN_CHUNK_SIZE, y1 = chunk->originY;
    const float dx = camera.x < x0 ? x0 - camera.x : camera.x > x1 ? camera.x - x1 : 0.0f;
    const float dy = camera.y < y0 ? y0 - camera.y : camera.y > y1 ? camera.y - y1 : 0.0f;
    // The larger of the two axis distances, zero above or below the chunk; height plays no part.
    // The chunk reaches from originY downwards in y.
    const float distance = dx > dy ? dx : dy;
    chunk->cameraDistance = distance;
    const u32 detail = terrain->texSet.detail;
    ASSERT(detail < TRN_TEXTURE_DETAILS);
    u32 cls = 0;
    if (distance != 0.0f) {
        float q = (distance - TRN_NEAR_THRESHOLDS[detail]) * DISTANCE_SCALE;
        q = q < 0.0f ? 0.0f : q > CLASS_QUOTIENT_MAX ? CLASS_QUOTIENT_MAX : q;
        // Being 4000 units past the threshold gives about 1.3 and so class 2; anything up to the
        // threshold is class 0.
        cls = MathCeilUnsigned(q);
        if (cls > CLASS_MAX) cls = CLASS_MAX;
    }
    const u32 flags = chunk->flags;
    // The result is 2 for a new class. At detail 2 and above, entering or leaving the near state
    // overrides it with 1, judged by the flags as they were on entry.
    u32 result = cls != chunk->distanceClass ? 2 : 0;
    if (detail < 2) {
        chunk->flags &= ~NEAR_FLAGS;
        if (cls == 0) chunk->flags |= TRN_CHUNK_NEAR;
    } else if (cls == 0) {
        // Waiting is set only when the near geometry was not already in place; a chunk that stays
        // near keeps its waiting flag as it is.
        if (!(flags & TRN_CHUNK_NEAR_GEOMETRY)) chunk->flags |= TRN_CHUNK_NEAR_WAITING;
        chunk->flags |= TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_NEAR;
        if (!(flags & TRN_CHUNK_NEAR)) result = 1;
    } else {
        chunk->flags &= ~NEAR_FLAGS;
        if (flags & TRN_CHUNK_NEAR) result = 1;
    }
    chunk->distanceClass = cls;
    return result;
}

void TrnChunkPatchData(const TrnTerrain* terrain, TrnChunk* chunk) {
    constexpr u32 ROW = TRN_MESH_SIDE + 1;
    const TrnMeshTables& tables = TrnTableInit();
    float h[TRN_MESH_VERTICES];
    // 33 samples each way: the last row and column are the first ones of the next chunks, so
    // chunks share their border heights.
    for (u32 y = 0; y < ROW; ++y)
        for (u32 x = 0; x < ROW; ++x)
            h[ROW * y + x] =
                *TrnGridSampleAt(&terrain->map.heights.tiles, 32 * chunk->cx + x, 32 * chunk->cy + y);
    for (u32 p = 0; p < TRN_SPLITTABLE_PATCHES; ++p) {
        const TrnPatchInfo& info = tables.patches[p];
        const u32 s = info.size;
        const float* at = h + ROW * info.y + info.x;
        const float span = TRN_SAMPLE_SPACING * float(s);
        // The patch is approximated by two triangles, a b c and c b d, that meet on the diagonal
        // from b to c.
        const Vec3 a = {0, 0, at[0]}, b = {span, 0, at[s]}, c = {0, -span, at[ROW * s]},
                   d = {span, -span, at[ROW * s + s]};
        Vec3 e1, e2, n1, n2;
        Vec3Cross(&n1, *Vec3Sub(&e1, b, a), *Vec3Sub(&e2, c, a));
        Vec3Cross(&n2, *Vec3Sub(&e1, b, c), *Vec3Sub(&e2, d, c));
        for (Vec3* n : {&n1, &n2}) {
            float r = Vec3Dot(*n, *n);
            MathFastRsqrt(&r);
            n->x *= r, n->y *= r, n->z *= r;
        }
        float sum = 0;
        for (u32 j = 0; j <= s; ++j)
            for (u32 i = 0; i <= s; ++i) {
                const Vec3 pt = {TRN_SAMPLE_SPACING * float(i), -TRN_SAMPLE_SPACING * float(j),
                                 at[ROW * j + i]};
                Vec3 rel;
                const float dist =
                    i + j > s ? Vec3Dot(n2, *Vec3Sub(&rel, pt, c)) : Vec3Dot(n1, *Vec3Sub(&rel, pt, a));
                // Squaring makes the direction of the normals irrelevant.
                sum += dist * dist;
            }
        float root = sum;
        if (root > 0) MathFastSqrt(&root);
        float den = float((s + 1) * (s + 1));
        MathFastReciprocal(&den);
        // The root of the summed squares is divided by the sample count, so this is not a mean
        // square. A flat size-2 patch with only its centre raised by 9 gives 4 * 9 / 9 = 4.
        float r = 4.0f * root * den;
        if (r > ROUGHNESS_MAX) r = ROUGHNESS_MAX;  // steep data stays inside the rounding's range
        chunk->roughness[p] = u8(MathRound(r));
    }
    // Lowest vertices: size-2 patches scan their samples; larger ones take their children's.
    u16 lowest[TRN_SPLITTABLE_PATCHES];
    float lowH[TRN_SPLITTABLE_PATCHES];
    float top = h[0], bottom = h[0];
    // Patches 85 to 340 are those of size 2. Together they touch all samples, so the chunk's
    // height range is found in the same scan.
    for (u32 p = 85; p < TRN_SPLITTABLE_PATCHES; ++p) {
        const TrnPatchInfo& info = tables.patches[p];
        u32 best = ROW * info.y + info.x;
        for (u32 j = 0; j <= 2; ++j)
            for (u32 i = 0; i <= 2; ++i) {
                const u32 k = ROW * (info.y + j) + info.x + i;
                if (h[k] < h[best]) best = k;
                if (h[k] > top) top = h[k];
                if (h[k] < bottom) bottom = h[k];
            }
        lowest[p] = tables.vertexAt[best];
        lowH[p] = h[best];
    }
    // Runs downwards because children have higher numbers than their parent and must be finished
    // first.
    for (u32 p = 85; p--;) {
        u32 best = 4 * p + 1;
        for (u32 c = 4 * p + 2; c <= 4 * p + 4; ++c)
            if (lowH[c] < lowH[best]) best = c;
        lowest[p] = lowest[best];
        lowH[p] = lowH[best];
    }
    std::memcpy(chunk->work, lowest, sizeof(lowest));
    chunk->maxHeight = top;
    chunk->minHeight = bottom;
}

// ---- Choosing the tree

u32 TrnLodChoose(TrnChunk* chunk, const Vec3& camera, u32* sides) {
    const TrnMeshTables& tables = TrnTableInit();
    TrnChunkBox* a = &chunk->boxes[0];
    const TrnChunkBox* b = &chunk->boxes[1];
    const float cornerX[4] = {chunk->originX, chunk->originX + TRN_CHUNK_SIZE, chunk->originX,
                              chunk->originX + TRN_CHUNK_SIZE};
    const float cornerY[4] = {chunk->originY, chunk->originY, chunk->originY - TRN_CHUNK_SIZE,
                              chunk->originY - TRN_CHUNK_SIZE};
    float metric[4];
    for (u32 k = 0; k < 4; ++k) {
        const float dx = cornerX[k] - camera.x, dy = cornerY[k] - camera.y, dz = chunk->corners[k] - camera.z;
        const float s = dx * dx + dy * dy + dz * dz;
        float root = s;
        if (root > 0) MathFastSqrt(&root);
        // One value per corner, growing faster than distance: at 10000 units, (1000 + 10000) *
        // 0.0002 = 2.2. The patches below interpolate between the four.
        metric[k] = (s * s * 1e-13f + root) * 0.0002f;
    }
    // The patch bits start over; the bintree bits of unchanged leaves stay valid.
    std::memset(a->bits, 0, TRN_BOX_PATCH_BYTES);
    // TrnBoxSplit counts up from a lone root, so count and signature must restart with the bits
    // for the comparison with b to hold.
    a->bits[0] = 255;
    a->leafCount = 1;
    a->signature = 0;
    *sides = 0;
    u16 stack[3 * 5 + 1];
    u32 depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const u32 c = stack[--depth];
        const TrnPatchInfo& info = tables.patches[c];
        const u32 d = info.size;
        ASSERT(d >= 2);
        const float fx = float(info.x) / 32, fy = float(info.y) / 32;
        const float north = metric[0] + (metric[1] - metric[0]) * fx;
        const float south = metric[2] + (metric[3] - metric[2]) * fx;
        float m = (north + (south - north) * fy) * METRIC_SCALE;
        if (m > METRIC_MAX) m = METRIC_MAX;
        const u32 e = u32(MathFloor(m));
        // f becomes the largest power of two up to 2e + 1, the patch size wanted at this distance:
        // e = 0 gives 1, e = 1 gives 2, e = 2 or 3 gives 4. The 2.2 from the corner example scales
        // to 1.47, so e = 1 and f = 2.
        u32 f = 1;
        while (2 * f <= 2 * e + 1) f *= 2;
        if (f > d) f = d;
        // Descends to the patch of size f in c's first corner. Its number is 4k + 1, so q to q + 3
        // are the four siblings tested below.
        u32 q = c;
        for (u32 size = d; size > f; size /= 2) q = 4 * q + 1;
        if (q == 0 || q % 4 == 1) {
            // Coarsens the wanted size while merging costs little: a step up is refused once the
            // parent is rougher than any one of the four children by more than the limit. With d =
            // 8 and f = 2, sizes 4 and 8 are tried in turn.
            while (f < d) {
                const i32 parent = chunk->roughness[(q - 1) / 4];
                bool rough = false;
                for (u32 i = 0; i < 4; ++i) {
                    // Single cells have no roughness entry and count as 0.
                    const i32 r = f < 2 ? 0 : chunk->roughness[q + i];
                    if (parent - r > TRN_MERGE_ROUGHNESS) rough = true;
                }
                if (rough) break;
                f *= 2;
                q = (q - 1) / 4;
            }
        }
        bool split = f < d;
        // When c itself has the wanted size, high roughness still splits it one level further.
        if (f == d) split = (chunk->roughness[c] > TRN_SPLIT_ROUGHNESS ? f / 2 : f) < d;
        if (split) {
            TrnBoxSplit(a, c);
            // A border patch whose split state differs from the previous tree changes the vertices
            // on that side, so the neighbour there must be triangulated again. The branch below
            // covers the opposite change.
            if (!TrnBoxPatchSplit(b, c)) *sides |= info.sideMask;
            if (d > 2)
                for (u32 i = 4; i--;) stack[depth++] = u16(4 * c + 1 + i);
        } else if (TrnBoxPatchSplit(b, c)) {
            *sides |= info.sideMask;
        }
    }
    return TrnBoxSameState(a, b) ? 0 : 1;
}

void TrnLodUpdateChunk(TrnChunk* chunk, const Vec3& camera, Array<TrnChunkPos>* changed) {
    TrnChunkBox* a = &chunk->boxes[0];
    TrnChunkBox* b = &chunk->boxes[1];
    // b now holds the previous tree and its leaf list; a keeps its bits but must regain a list,
    // either from TrnBoxTake below or from TrnBoxCollectLeaves.
    TrnBoxCopy(b, a);
    u32 isChanged = 0, sides = 0;
    if (chunk->flags & TRN_CHUNK_NEAR) {
        const u32 before = a->signature;
        TrnBoxSetFull(a);
        // A chunk that was already full keeps its signature, so staying near causes no work.
        if (a->signature != before) isChanged = 1, sides = 15;
    } else {
        isChanged = TrnLodChoose(chunk, camera, &sides);
    }
    // Repairs of the previous round must all have been applied, as TrnApplySideSplits clears these
    // bits.
    ASSERT(chunk->listedSides == 0);
    if (chunk->flags & TRN_CHUNK_FORCE_CHANGE) {
        isChanged = 1;
        chunk->flags &= ~TRN_CHUNK_FORCE_CHANGE;
    }
    if (chunk->flags & TRN_CHUNK_NEVER_TRIANGULATED) sides = 15;
    if (isChanged) {
        // The previous state is drawn until the new one is triangulated.
        chunk->box = b;
        if (!(chunk->flags & TRN_CHUNK_LISTED_TRIANGULATE)) {
            chunk->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
            changed->Push({chunk->cx, chunk->cy});
        }
    } else {
        TrnBoxTake(a, b);
    }
    // Neighbours are listed even if this chunk's own tree is unchanged, as on its first
    // triangulation. The flag keeps a chunk from entering the list twice.
    for (u32 s = 0; s < TRN_SIDES; ++s) {
        TrnChunk* n = chunk->neighbours[s];
        if (!(sides & (1 << s)) || !Loaded(n) || (n->flags & TRN_CHUNK_LISTED_TRIANGULATE)) continue;
        n->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
        changed->Push({n->cx, n->cy});
    }
}

// ---- Triangulation

void TrnForceSplit(u8* bintree, u32 offset, u32 node) {
    ASSERT(Bit(bintree, offset + node));
    ASSERT(!NodeSplit(bintree, offset, node));
    SetBit(bintree, offset + 2 * node + 2);
    SetBit(bintree, offset + 2 * node + 3);
}

void TrnForceEdgeSplit(TrnChunk* chunk, u32 a, u32 type, u32 chunksX, u32 chunksY,
                       Array<TrnCrackRepair>* repairs) {
    const u32 side = TrnEdgeSide(type);
    const TrnChunkBox* box = &chunk->boxes[0];
    // The nearest existing patch over a is the leaf that has to gain a's corners.
    const u32 d = TrnBoxFindExisting(box, a);
    // a's corners are leaf corners already when it exists.
    if (d == a || TrnBoxPatchSplit(box, d)) return;
    const TrnPatchInfo& leaf = TrnTableInit().patches[d];
    if (!Bit(box->bintree, leaf.bitOffset)) return;  // not triangulated yet: done when it is
    const Pass pass = {chunk, chunksX, chunksY, repairs};
    // The node over a's parent's stretch has a's two corners on the side.
    LeafForce(pass, d, EdgeNode(d, (a - 1) / 4, side));
}

void TrnChunkRetriangulate(TrnChunk* chunk, u32 chunksX, u32 chunksY, Array<TrnChunkPos>* changed,
                           Array<TrnCrackRepair>* repairs) {
    ASSERT(chunk->flags & TRN_CHUNK_LISTED_TRIANGULATE);
    TrnChunkBox* a = &chunk->boxes[0];
    TrnBoxCollectLeaves(a);
    for (u32 d = 0; d < TRN_SIDES; ++d) {
        TrnSideSetMove(&s_previous[d], &chunk->sideSets[d]);
        // The neighbour's note of splits from this chunk is dropped with the old set;
        // RecordCrossSplit sets it again if new ones arise.
        if (TrnChunk* n = chunk->neighbours[d]) n->pendingSides = u8(n->pendingSides & ~(1 << (d ^ 1)));
    }
    // A near chunk has the full tree with all bits set, so there is nothing to triangulate and its
    // side sets stay empty.
    if (!(chunk->flags & TRN_CHUNK_NEAR)) {
        const Pass pass = {chunk, chunksX, chunksY, repairs};
        u16 leaves[TRN_LEAVES_MAX];
        const u32 n = TrnBoxLeaves(a, leaves);
        for (u32 i = 0; i < n; ++i) LeafTriangulate(pass, leaves[i]);
        // Queued splits wait until all leaves have been reset, since LeafTriangulate clears a
        // leaf's earlier splits.
        ApplyForced(pass);
    }
    for (u32 d = 0; d < TRN_SIDES; ++d) {
        TrnChunk* n = chunk->neighbours[d];
        // Splits the neighbour no longer needs are undone by triangulating it again.
        if (Loaded(n) && !(n->flags & TRN_CHUNK_LISTED_TRIANGULATE) &&
            TrnSideSetMissesAny(&chunk->sideSets[d], &s_previous[d])) {
            n->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
            changed->Push({n->cx, n->cy});
        }
        TrnSideSetClear(&s_previous[d]);
    }
    // Drawing switches to the new state only now that its triangulation is done; after that the
    // old leaf list can be released.
    chunk->box = a;
    chunk->flags &= ~(TRN_CHUNK_NEVER_TRIANGULATED | TRN_CHUNK_LISTED_TRIANGULATE);
    TrnChunkBox* b = &chunk->boxes[1];
    TrnChainFree(b->pool, b->firstBlock);
    b->firstBlock = 0;
    b->total = 0;
}

// Triangulating a chunk again wipes the splits its neighbours had forced on it. Each neighbour
// that still holds some is listed once more, named from its own side, so that TrnApplySideSplits
// replays them.
void TrnNotifyPendingNeighbours(TrnChunk* chunk, Array<TrnCrackRepair>* repairs) {
    for (u32 i = 0; i < TRN_SIDES; ++i) {
        TrnChunk* n = chunk->neighbours[i];
        if (!(chunk->pendingSides & (1 << i)) || !Loaded(n) || (n->listedSides & (1 << (i ^ 1)))) continue;
        repairs->Push({n->cx, n->cy, i ^ 1});
        n->listedSides = u8(n->listedSides | (1 << (i ^ 1)));
    }
}

void TrnApplySideSplits(TrnChunk* chunk, TrnChunk* neighbour, u32 side, u32 chunksX, u32 chunksY,
                        Array<TrnCrackRepair>* repairs) {
    ASSERT(side < TRN_SIDES);
    // Cleared before the splits are applied, so that requests arising from them can list this side
    // again.
    chunk->listedSides = u8(chunk->listedSides & ~(1 << side));
    if (!Loaded(neighbour)) return;
    const u32 type = TrnEdgeType(side ^ 1);
    // Walking the set while splitting works because the splits edit the neighbour's side sets, not
    // this one.
    const TrnSideNode* cursor = chunk->sideSets[side].first;
    for (u32 a; (a = TrnSideSetPop(&cursor)) != 0xFFFFFFFF;)
        TrnForceEdgeSplit(neighbour, a, type, chunksX, chunksY, repairs);
    // The splits may have to run on into further leaves of the neighbour, and through `repairs`
    // into other chunks.
    ApplyForced({neighbour, chunksX, chunksY, repairs});
}

u32 TrnLeafEmit(const TrnChunk* chunk, u32 leaf, u16* out) {
    const TrnMeshTables& tables = TrnTableInit();
    const TrnPatchInfo& info = tables.patches[leaf];
    // Reads the box being drawn, which may still be the previous state, rather than boxes[0].
    const u8* bintree = chunk->box->bintree;
    const u32 s = info.size, o = info.bitOffset, shift = 5 - Log2(s);
    const u32 inner = 2 * s * s - 2;
    u16 stack[2 * 11 + 2];
    u32 depth = 0, n = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth) {
        const u32 t = stack[--depth];
        // The range check comes first because the finest nodes have no child bits; reading on
        // would hit another leaf's bits.
        if (t < inner && NodeSplit(bintree, o, t)) {
            stack[depth++] = u16(2 * t + 3);
            stack[depth++] = u16(2 * t + 2);
            continue;
        }
        for (u32 k = 0; k < 3; ++k) {
            const u16 v = tables.nodes[t][k];
            // Table x = 24 in a leaf of size 8 at x = 16 becomes (24 >> 2) + 16 = 22. The last
            // lookup turns the grid position into the vertex number. At most 6s^2 indices are
            // written.
            const u32 x = (u32(tables.vertexX[v]) >> shift) + info.x;
            const u32 y = (u32(tables.vertexY[v]) >> shift) + info.y;
            out[n++] = tables.vertexAt[(TRN_MESH_SIDE + 1) * y + x];
        }
    }
    return n;
}

void TrnChunkBuildIndices(TrnChunk* chunk) {
    ASSERT(chunk->flags & TRN_CHUNK_LISTED_INDICES);
    ASSERT(!chunk->indices);
    chunk->flags &= ~TRN_CHUNK_LISTED_INDICES;
    // With near geometry the chunk gets a fixed index count and no index array of its own.
    if (chunk->flags & TRN_CHUNK_NEAR_GEOMETRY) {
        chunk->indexCount = TRN_NEAR_INDEX_COUNT;
        return;
    }
    u16 leaves[TRN_LEAVES_MAX];
    u16 scratch[TRN_FULL_INDICES];
    const u32 count = TrnBoxLeaves(chunk->box, leaves);
    u32 n = 0;
    // The triangles tile the chunk, each at least half a cell: 2048 at most.
    for (u32 i = 0; i < count; ++i) n += TrnLeafEmit(chunk, leaves[i], scratch + n);
    u32 top = 0;
    for (u32 i = 0; i < n; ++i) top = scratch[i] > top ? scratch[i] : top;
    chunk->indices = static_cast<u16*>(MEM_ALLOC(n * sizeof(u16), 0));
    std::memcpy(chunk->indices, scratch, n * sizeof(u16));
    chunk->indexCount = n;
    chunk->triangleCount = n / 3;
    // Vertices 0 to top are the only ones the indices can refer to.
    chunk->vertexRange = top + 1;
}

// Releases the work lists that live on between calls; s_previous is normally empty already, as
// each triangulation clears it.
void TrnLodScratchClear() {
    for (TrnSideSet& s : s_previous) TrnSideSetClear(&s);
    s_forced.Free();
}
