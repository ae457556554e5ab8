// Debugging aids of the path component: a byte grid of the walkable ground and a render model of
// the ground's walls and obstacles.
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// A grid past this many bytes is not made: the rectangle comes from the map's file.
constexpr u64 GRID_BYTES_MAX = u64(1) << 28;

// Map-relative offsets below 0 start at the edge; the floor's own range ends the grid anyway.
u64 FloorCell(float offset) {
    // Negative offsets become 0, and so does NaN, because fmax returns its other argument. Values
    // too large for MathFloorUnsigned are capped at 1e18, which still fits a u64, so the cast
    // stays defined even for infinity.
    const float v = std::fmax(offset, 0.0f) * PATH_GRID_SCALE;
    if (v <= MATH_ROUND_UNSIGNED_LIMIT) return MathFloorUnsigned(v);
    return u64(std::fmin(double(v), 1e18));
}

// Sets to 0 the cells a trapezoid covers, going from its top edge down in bands one cell high.
// Rows count from the north, so a and end are distances below rect[3]. Each band uses the side
// positions at its upper edge.
void ClearTrapezoid(const PathTrapezoid& t, const float* rect, u32 columns, u8* bytes, u64 total) {
    if (t.topY == t.bottomY || t.topLeftX == -INFINITY || t.topRightX == INFINITY || t.topY == -INFINITY ||
        t.bottomY == INFINITY)
        return;
    float l = t.topLeftX - rect[0];
    float r = t.topRightX - rect[0];
    float a = rect[3] - t.topY;
    const float end = rect[3] - t.bottomY;
    // Written as a negation so that NaN also leaves here.
    if (!(a < end)) return;
    const float height = t.topY - t.bottomY;
    // How far each side moves per band. If the left side moves 8 cells east over a height of 4
    // cells, l grows by 2 cells with each band.
    const float sl = ((t.bottomLeftX - t.topLeftX) / height) * PATH_GRID_CELL;
    const float sr = ((t.bottomRightX - t.topRightX) / height) * PATH_GRID_CELL;
    const u64 rows = columns ? total / columns : 0;
    for (;;) {
        // Bands wholly north of the map hold no cell; bands south of it end the trapezoid.
        if (a + PATH_GRID_CELL > 0.0f) {
            // Rows only increase from here on, so the first one past the grid ends the whole
            // trapezoid.
            const u64 row = FloorCell(a);
            if (row >= rows) return;
            u64 index = row * columns + FloorCell(l);
            // A side west of the map starts the run at its edge and shortens it as well.
            for (float w = r - std::fmax(l, 0.0f); w >= 0.0f && index < total; w -= PATH_GRID_CELL) {
                bytes[index++] = 0;
                // For a very wide run the float step can be too small to change w, and the loop
                // would then not count down.
                if (w - PATH_GRID_CELL == w) break;
            }
        }
        l += sl;
        r += sr;
        const float next = a + PATH_GRID_CELL;
        // The test stands at the end, so a trapezoid thinner than one cell still gets its top
        // band. The second half stops the loop when a is so large that adding a cell leaves it
        // unchanged.
        if (!(next < end) || next == a) return;
        a = next;
    }
}

// A piece is four floats, the x, y of both ends. PathSetDebugModel relies on that when it divides
// the count by 4.
void AddPiece(Array<float>* out, float x0, float y0, float x1, float y1) {
    const float p[4] = {x0, y0, x1, y1};
    out->Append(p, 4);
}

// A piece along the top wall at height y, only when its ends differ.
void AddTopPiece(Array<float>* out, float xa, float xb, float y) {
    if (xa != xb) AddPiece(out, xa, y, xb, y);
}

// Wall geometry gathered for one geoset: three floats per vertex, and 16-bit indices that count
// from the batch's own first vertex.
struct Batch {
    Array<float> vertices{1024};
    Array<u16> indices{1024};
};

u32 CloseBatch(Batch* batch, Array<HandleRecord*>* geosets) {
    const u32 vertexCount = batch->vertices.Count() / 3, indexCount = batch->indices.Count();
    // The geoset takes both blocks over.
    void* v = MEM_DUP(batch->vertices.Data(), u32(batch->vertices.Count() * sizeof(float)), 0);
    // The geoset is given copies because the batch keeps its arrays and fills them again for the
    // next one.
    u16* i = static_cast<u16*>(MEM_DUP(batch->indices.Data(), u32(indexCount * sizeof(u16)), 0));
    geosets->Push(
        GrGeosetCreate(vertexCount, 1, v, indexCount, i, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES));
    batch->vertices.SetCount(0);
    batch->indices.SetCount(0);
    return indexCount;
}

float AltitudeAt(float x, float y) {
    return MapGetAltitude(MapGroundPoint{x, y, 0, 0}, PATH_DEBUG_ALTITUDE_RADIUS);
}

}  // namespace

// Fills a grid of one byte per cell, row by row from the north: 0 where a trapezoid of plane 0 was
// drawn, 1 elsewhere. Other planes are not looked at. If the size is unusable, both counts are 0
// and the array is empty.
void PathGetPathableGrid(const PathComponent* component, u32* outColumns, u32* outRows, Array<u8>* outBytes) {
    ASSERT(component && component->set && outColumns && outRows && outBytes);
    float rect[4];
    MapGetRect(rect);
    const float w = (rect[2] - rect[0]) * PATH_GRID_SCALE, h = (rect[3] - rect[1]) * PATH_GRID_SCALE;
    u32 columns = 0, rows = 0;
    // The comparisons are false for NaN, which leaves the grid empty. Down to -0.5 the size is
    // still accepted as one that rounds to 0.
    if (w >= -0.5f && w <= MATH_ROUND_UNSIGNED_LIMIT && h >= -0.5f && h <= MATH_ROUND_UNSIGNED_LIMIT) {
        columns = MathRoundUnsigned(w);
        rows = MathRoundUnsigned(h);
    }
    // Multiplied in 64 bits, since 65536 by 65536 would wrap to 0 in 32. Under the limit the total
    // also fits the u32 casts below.
    if (u64(columns) * rows > GRID_BYTES_MAX) columns = rows = 0;
    *outColumns = columns;
    *outRows = rows;
    const u64 total = u64(columns) * rows;
    outBytes->SetCount(u32(total));
    if (total) std::memset(outBytes->Data(), 1, total);
    // The empty map's component and a chunk without planes have no walkable ground.
    if (!total || component->set->maps.Count() == 0) return;
    const PathMap& ground = component->set->maps[0];
    for (u32 i = 0; i < ground.trapCount; ++i)
        ClearTrapezoid(ground.traps[i], rect, columns, outBytes->Data(), total);
}

// Appends the borders of one trapezoid that lead nowhere. Sides with a portal are left out, and a
// top or bottom without a neighbour is drawn whole. Where there is a neighbour above, only the
// uncovered parts of the shared height are drawn, and always from the lower trapezoid, so the
// bottom needs no such step.
void PathTrapWallPieces(const PathTrapezoid* t, Array<float>* out) {
    ASSERT(t && out);
    const bool leftPortal = t->leftPortal != PATH_PORTAL_NONE,
               rightPortal = t->rightPortal != PATH_PORTAL_NONE;
    const float y = t->topY;
    if (!leftPortal && (t->topLeftX != t->bottomLeftX || t->topY != t->bottomY))
        AddPiece(out, t->topLeftX, t->topY, t->bottomLeftX, t->bottomY);
    if (!rightPortal && (t->topRightX != t->bottomRightX || t->topY != t->bottomY))
        AddPiece(out, t->topRightX, t->topY, t->bottomRightX, t->bottomY);
    if (!t->upper[0]) {
        if (t->topLeftX != t->topRightX)
            AddPiece(out, t->topLeftX, y, t->topRightX, y);
        else if (leftPortal && rightPortal)
            AddPiece(out, t->bottomLeftX, t->bottomY, t->bottomRightX, t->bottomY);
    }
    if (!t->lower[0]) {
        if (t->bottomLeftX != t->bottomRightX)
            AddPiece(out, t->bottomLeftX, t->bottomY, t->bottomRightX, t->bottomY);
        else if (leftPortal && rightPortal)
            AddPiece(out, t->topLeftX, y, t->topRightX, y);
    }
    const PathTrapezoid* u1 = t->upper[0];
    const PathTrapezoid* u2 = t->upper[1];
    if (!u1) return;
    if (!u2) {
        // The trapezoid above has two below it. The left one also draws the gap between them, so
        // the right one adds only its own right end. If the upper bottom runs from 0 to 100 and
        // the lower tops are 10 to 40 and 60 to 100, the left one adds 10 to 0 and 40 to 60, and
        // the right one adds nothing.
        if (const PathTrapezoid* l2 = u1->lower[1]) {
            if (u1->lower[0] == t) {
                AddTopPiece(out, t->topLeftX, u1->bottomLeftX, y);
                AddTopPiece(out, t->topRightX, l2->topLeftX, y);
            } else {
                AddTopPiece(out, t->topRightX, u1->bottomRightX, y);
            }
        } else {
            AddTopPiece(out, t->topLeftX, u1->bottomLeftX, y);
            AddTopPiece(out, t->topRightX, u1->bottomRightX, y);
        }
        return;
    }
    AddTopPiece(out, t->topLeftX, u1->bottomLeftX, y);
    // With two trapezoids above, the space between their bottoms is wall too.
    AddTopPiece(out, u1->bottomRightX, u2->bottomLeftX, y);
    // If the right upper one is shared with another trapezoid below, the wall ends at that one's
    // top left corner, not at the upper one's bottom corner.
    if (const PathTrapezoid* l2 = u2->lower[1])
        AddTopPiece(out, t->topRightX, l2->topLeftX, y);
    else
        AddTopPiece(out, t->topRightX, u2->bottomRightX, y);
}

// Shows or removes the model of the ground's walls and obstacles. Turning it on again only swaps
// the material; the shape is not rebuilt, so a changed shape needs it turned off first.
void PathSetDebugModel(PathComponent* component, u32 on, u32 colour) {
    ASSERT(component && component->set);
    if (!on) {
        if (component->debugModel) {
            HandleClose(component->debugModel);
            component->debugModel = nullptr;
        }
        return;
    }
    const PathMapSet* set = component->set;
    if (set->maps.Count() == 0) return;
    HandleRecord* texture = GrBuildColorTextureDefault(colour);
    const u32 blend = 7;
    const i32 word = i32(0xFFFFFFFF);
    HandleRecord* material = GrMaterialCreate(1, &texture, &blend, nullptr, &word, nullptr, 0x80, 0);
    HandleClose(texture);
    if (component->debugModel) {
        GrModelSetMaterial(component->debugModel, material);
        if (material) HandleClose(material);
        return;
    }
    const PathMap& ground = set->maps[0];
    Array<float> pieces{32 * 4};
    for (u32 i = 0; i < ground.trapCount; ++i) PathTrapWallPieces(&ground.traps[i], &pieces);
    Array<HandleRecord*> geosets{32};
    Batch batch;
    const u32 pieceCount = pieces.Count() / 4;
    for (u32 p = 0; p < pieceCount; ++p) {
        const float* ab = &pieces[p * 4];
        const float za = AltitudeAt(ab[0], ab[1]), zb = AltitudeAt(ab[2], ab[3]);
        // The vertex number restarts with each batch. For the third piece of a batch n is 8, and
        // its two triangles are 8, 9, 10 and 8, 10, 11.
        const u16 n = u16(batch.vertices.Count() / 3);
        // An upright strip along the piece: top and bottom at the first end, then bottom and top
        // at the second. Each end follows the ground altitude at its own point.
        const float quad[12] = {
            ab[0], ab[1], za + PATH_DEBUG_WALL_HALF, ab[0], ab[1], za - PATH_DEBUG_WALL_HALF,
            ab[2], ab[3], zb - PATH_DEBUG_WALL_HALF, ab[2], ab[3], zb + PATH_DEBUG_WALL_HALF};
        batch.vertices.Append(quad, 12);
        const u16 index[6] = {n, u16(n + 1), u16(n + 2), n, u16(n + 2), u16(n + 3)};
        batch.indices.Append(index, 6);
        // Tested after the piece is added, so a batch can pass the limit by up to six indices. The
        // last piece closes whatever is left.
        if (batch.indices.Count() > PATH_DEBUG_BATCH_INDICES || p + 1 == pieceCount)
            CloseBatch(&batch, &geosets);
    }
    for (const PathObstacle& o : set->obstacles.records) {
        const float z = AltitudeAt(o.x, o.y);
        const float centre[2] = {o.x, o.y}, heights[2] = {z - PATH_DEBUG_WALL_HALF, z};
        geosets.Push(GrBuildRoundGeoset(centre, heights, o.radius, PATH_DEBUG_ROUND_SEGMENTS));
    }
    if (geosets.Count()) {
        // Each geoset becomes one part of the model, and all of them share the same material.
        HandleRecord* model = GrModelCreate(geosets.Count(), geosets.Data());
        for (u32 i = 0; i < geosets.Count(); ++i) GrModelSetPartMaterial(model, i, material);
        component->debugModel = model;
        // The identity is pushed between a save and a restore, so the caller's transform stack is
        // left as it was. The vertices are already in map coordinates and need no other transform.
        GrTransSave(GR_TRANS_MODEL);
        GrTransPushIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
        GrTransRestore(GR_TRANS_MODEL, 1);
    }
    if (material) HandleClose(material);
    // Only the model's handle is kept, in the component; the handles for its pieces are closed
    // here.
    for (HandleRecord* g : geosets)
        if (g) HandleClose(g);
    geosets.Free();
    pieces.Free();
}
