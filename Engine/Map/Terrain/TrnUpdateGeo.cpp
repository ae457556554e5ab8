// Chunk geometry: the vertices a build fills, the pending geometry it makes, the swap-in at the end
// of a generation, the map-wide texture placement and the border-debug walls.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 SIDE = TRN_MESH_SIDE + 1;  // 33 samples
constexpr u32 TEX_STACK = 3;
// The near mesh hands over both its arrays, so neither may be freed or reused by the builder once
// the geoset exists.
constexpr u32 NEAR_INDEX_OWNERSHIP = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
// Debug walls: the chunk's own edges, then the middle lines of the chunks beside the border.
constexpr u32 BORDER_EDGE_COLOUR = 0xFFFF0000;
constexpr u32 BORDER_MIDDLE_COLOUR = 0xFFFFFF00;

// Leaves the pointer null, so closing the same slot twice or closing an empty slot does nothing.
void Close(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

float Height(const TrnTerrain* terrain, u32 x, u32 y) {
    return *TrnGridSampleAt(&terrain->map.heights.tiles, x, y);
}

// The targets are byte buffers of interleaved records, so the floats go in by memcpy rather than
// through a cast pointer.
void PutFloats(u8* at, const float* values, u32 n) {
    std::memcpy(at, values, n * sizeof(float));
}

// The chunk's 35 x 35 heights around its 33 x 33 samples; samples beyond the terrain's last ones
// repeat the sample beside them, so a missing neighbour is the sample itself.
void GatherHeights(const TrnTerrain* terrain, const TrnChunk* chunk, float* out) {
    constexpr u32 W = SIDE + 2;
    // Signed 64-bit, because the ring around chunk 0 starts at sample -1, which would wrap in u32
    // and clamp to the wrong end.
    const i64 x0 = i64(chunk->cx) * TRN_CHUNK_SAMPLES, y0 = i64(chunk->cy) * TRN_CHUNK_SAMPLES;
    // The counts serve as the last valid sample index here, so sample countX itself is read.
    const i64 lastX = terrain->countX, lastY = terrain->countY;
    for (u32 j = 0; j < W; ++j) {
        // Row 0 of the output is the one before the chunk and row 1 is its own first. For cy 0, j
        // = 0 asks for y = -1 and gets row 0, the same as j = 1.
        i64 y = y0 + j - 1;
        y = y < 0 ? 0 : y > lastY ? lastY : y;
        for (u32 i = 0; i < W; ++i) {
            i64 x = x0 + i - 1;
            x = x < 0 ? 0 : x > lastX ? lastX : x;
            out[j * W + i] = Height(terrain, u32(x), u32(y));
        }
    }
}

// Takes the height difference between the two neighbours on each axis. The slope over two cells
// would be (right - left) / (2 * spacing) with z = -1; scaling the vector by 2 removes the halving
// and gives z = -2. Ground rising one spacing per sample along x yields (2, 0, -2). The result is
// not unit length.
void NormalsFromHeights(const float* h, float* out) {
    constexpr u32 W = SIDE + 2;
    constexpr float INV_SPACING = 1.0f / TRN_SAMPLE_SPACING;
    for (u32 j = 0; j < SIDE; ++j)
        for (u32 i = 0; i < SIDE; ++i) {
            const float* c = h + (j + 1) * W + (i + 1);
            float* n = out + 3 * (j * SIDE + i);
            n[0] = (c[1] - c[-1]) * INV_SPACING;
            // The operands are swapped compared with x because world y falls as the row number
            // grows: the previous row lies at the larger y.
            n[1] = (c[-i32(W)] - c[W]) * INV_SPACING;
            n[2] = -2.0f;
        }
}

// Four cells share a byte, lowest bits first, and rows follow each other without padding. Cell x =
// 5, y = 0 is in byte 1, shifted down by 2. A missing grid or a cell outside it reads as 0.
u32 TwoBitAt(const TrnTwoBitGrid& grid, u32 x, u32 y) {
    if (!grid.bytes || x >= grid.countX || y >= grid.countY) return 0;
    const u32 at = y * grid.countX + x;
    return (grid.bytes[at / 4] >> (2 * (at % 4))) & 3;
}

// ---- Border-debug walls

struct Wall {
    float x0, y0;  // first sample's position
    float dx, dy;  // one cell along the wall
    u32 sx, sy;    // first sample
    // Grid step per cell, matching dx and dy. A wall running down the rows has stepY 1 but a
    // negative dy.
    u32 stepX, stepY;
};

// Builds a ridge that follows the ground: a top line at terrain height and two lower edges, one on
// either side. Segments share no vertices, so each is filled and indexed on its own. Heights are
// read without clamping, so the wall must lie inside the sample grid.
HandleRecord* WallGeometry(const TrnTerrain* terrain, const Wall& w) {
    constexpr u32 V = TRN_CHUNK_SAMPLES * TRN_BORDER_SEGMENT_VERTICES;
    constexpr u32 I = TRN_CHUNK_SAMPLES * TRN_BORDER_SEGMENT_INDICES;
    // Two quads sharing the top edge 0-1: one down to 2-3, the other down to 4-5. The second lists
    // its side vertex earlier so that both slopes wind the same way.
    static constexpr u16 RIDGE[TRN_BORDER_SEGMENT_INDICES] = {0, 1, 2, 2, 1, 3, 0, 4, 1, 1, 4, 5};
    auto* vertices = static_cast<u8*>(MEM_ALLOC(V * TRN_SHARED_VERTEX_BYTES, MEM_FLAG_ZERO));
    u16 indices[I];
    // Across the wall: the sides lie half a width off the line.
    const float ax = w.dy != 0 ? TRN_BORDER_HALF_WIDTH : 0.0f, ay = w.dx != 0 ? TRN_BORDER_HALF_WIDTH : 0.0f;
    for (u32 s = 0; s < TRN_CHUNK_SAMPLES; ++s) {
        float h[2], x[2], y[2];
        for (u32 e = 0; e < 2; ++e) {
            h[e] = Height(terrain, w.sx + (s + e) * w.stepX, w.sy + (s + e) * w.stepY);
            x[e] = w.x0 + float(s + e) * w.dx;
            y[e] = w.y0 + float(s + e) * w.dy;
        }
        for (u32 k = 0; k < TRN_BORDER_SEGMENT_VERTICES; ++k) {
            // The low bit picks the end of the segment and the rest the line: k = 3 is the far end
            // (e = 1) of side 1.
            const u32 e = k & 1, side = k >> 1;  // 0 the top, 1 and 2 the lower edges
            const float sign = side == 1 ? 1.0f : side == 2 ? -1.0f : 0.0f;
            // Same layout as the records in TrnFillSharedVertices: position, normal, texture
            // coordinates. The normal is fixed and the coordinates are zero, as the wall is a
            // plain colour.
            const float record[8] = {
                x[e] + sign * ax, y[e] + sign * ay, h[e] + (side ? TRN_BORDER_DEPTH : 0.0f), 0, 0, -1, 0, 0};
            PutFloats(vertices + (s * TRN_BORDER_SEGMENT_VERTICES + k) * TRN_SHARED_VERTEX_BYTES, record, 8);
        }
        for (u32 k = 0; k < TRN_BORDER_SEGMENT_INDICES; ++k)
            indices[s * TRN_BORDER_SEGMENT_INDICES + k] = u16(s * TRN_BORDER_SEGMENT_VERTICES + RIDGE[k]);
    }
    // Ownership of the vertex block passes to the geoset, but not that of the indices, which are a
    // local array.
    return GrGeosetCreate(V, TRN_SHARED_FORMAT, vertices, I, indices, GR_GEOSET_ADOPT_VERTICES);
}

HandleRecord* WallMaterial(u32 colour) {
    HandleRecord* texture = GrBuildColorTextureDefault(colour);
    const u32 ops[1] = {0}, flags[1] = {0};
    HandleRecord* material = GrMaterialCreate(1, &texture, ops, flags, nullptr, nullptr, 0, 0);
    // Gives up the local texture handle; the caller is left with the material to close.
    HandleClose(texture);
    return material;
}

}  // namespace

// Needs room for 33 * 33 * 3 = 3267 floats in out, written row by row in sample order, not in the
// mesh's vertex order.
void TrnChunkNormals(const TrnTerrain* terrain, const TrnChunk* chunk, float* out) {
    float h[(SIDE + 2) * (SIDE + 2)];
    GatherHeights(terrain, chunk, h);
    NormalsFromHeights(h, out);
}

// Fills the one buffer that far chunks take turns using. sharedX and sharedY name the chunk it
// holds, and a repeat call for that chunk returns at once. The test compares position alone, so
// changed heights do not cause a refill by themselves.
void TrnFillSharedVertices(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnUpdateState* u = &terrain->update;
    if (u->sharedX == chunk->cx && u->sharedY == chunk->cy) return;
    const TrnMeshTables& tables = TrnTableInit();
    float h[(SIDE + 2) * (SIDE + 2)];
    float normals[TRN_MESH_VERTICES * 3];
    GatherHeights(terrain, chunk, h);
    NormalsFromHeights(h, normals);
    for (u32 j = 0; j < SIDE; ++j)
        for (u32 i = 0; i < SIDE; ++i) {
            const u32 at = j * SIDE + i;
            const float* n = normals + 3 * at;
            // The height index is shifted by one row and one column to skip the ring that
            // GatherHeights adds.
            const float record[8] = {chunk->originX + TRN_SAMPLE_SPACING * float(i),
                                     chunk->originY - TRN_SAMPLE_SPACING * float(j),
                                     h[(j + 1) * (SIDE + 2) + i + 1],
                                     n[0],
                                     n[1],
                                     n[2],
                                     tables.texCoord[i],
                                     tables.texCoord[j]};
            // The slot comes from vertexAt, not from the row-major index, so vertices land in the
            // order the mesh tables define.
            PutFloats(u->sharedVertices + tables.vertexAt[at] * TRN_SHARED_VERTEX_BYTES, record, 8);
        }
    u->sharedX = chunk->cx;
    u->sharedY = chunk->cy;
}

// Builds the near mesh with four vertices of its own per cell, since texture layers are worked out
// cell by cell and neighbours cannot share corners. The block then waits in nearVertices for
// TrnCreatePendingGeometry.
void TrnFillNearVertices(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnUpdateState* u = &terrain->update;
    TrnTexSet* set = &terrain->texSet;
    // Drops a block that was never turned into geometry. One that was is no longer referenced
    // here, because the handover sets the pointer to null.
    MemFree(u->nearVertices);
    // Not zeroed, so any field the steps below leave out would hold garbage.
    u->nearVertices = static_cast<u8*>(MEM_ALLOC(TRN_NEAR_BLOCK_BYTES, 0));
    // The corner sort and variant seeding are per chunk and must precede the loop, which reads
    // cornerOrder and resolves the layers.
    TrnTexSortCorners(set, terrain, chunk->cx, chunk->cy);
    TrnTexSeedVariants(set, chunk->cx, chunk->cy);
    float h[(SIDE + 2) * (SIDE + 2)];
    float normals[TRN_MESH_VERTICES * 3];
    GatherHeights(terrain, chunk, h);
    const u32 x0 = chunk->cx * TRN_CHUNK_SAMPLES, y0 = chunk->cy * TRN_CHUNK_SAMPLES;
    constexpr float STEP = 1.0f / float(TRN_MESH_SIDE);
    for (u32 j = 0; j < TRN_MESH_SIDE; ++j)
        for (u32 i = 0; i < TRN_MESH_SIDE; ++i) {
            const u32 cell = j * TRN_MESH_SIDE + i;
            u8* cellRecords = u->nearVertices + cell * 4 * TRN_CELL_VERTEX_BYTES;
            u8 corners[4];
            for (u32 k = 0; k < 4; ++k) {
                // Corners run 0 = (i, j), 1 = (i + 1, j), 2 = (i, j + 1), 3 = (i + 1, j + 1). In
                // the last column ci reaches 32, one sample past the chunk's last cell start.
                const u32 ci = i + (k & 1), cj = j + (k >> 1);
                corners[k] = *TrnGridSampleAt(&terrain->map.ground, x0 + ci, y0 + cj);
                u8* r = cellRecords + k * TRN_CELL_VERTEX_BYTES;
                const float position[3] = {chunk->originX + TRN_SAMPLE_SPACING * float(ci),
                                           chunk->originY - TRN_SAMPLE_SPACING * float(cj),
                                           h[(cj + 1) * (SIDE + 2) + ci + 1]};
                // Spans 0 to 1 across the whole chunk, not across a cell: ci = 16 gives 0.5.
                const float uv[2] = {float(ci) * STEP, float(cj) * STEP};
                PutFloats(r, position, 3);
                PutFloats(r + TRN_NEAR_UV_OFFSET, uv, 2);
            }
            // Needs all four corners' ground values, hence after the corner loop. The two-bit
            // value is the one at the cell's first corner.
            TrnTexCellLayers(set, terrain, corners, set->cornerOrder[cell],
                             TwoBitAt(terrain->map.twoBit, x0 + i, y0 + j), cellRecords);
        }
    NormalsFromHeights(h, normals);
    for (u32 cell = 0; cell < TRN_CELLS; ++cell) {
        const u32 i = cell % TRN_MESH_SIDE, j = cell / TRN_MESH_SIDE;
        for (u32 k = 0; k < 4; ++k) {
            // Turns a cell corner into a sample index. Cell 33 is i = 1, j = 1, and its corner 3
            // is 2 * 33 + 2 = 68.
            const u32 at = (j + (k >> 1)) * SIDE + i + (k & 1);
            // The normal sits 12 bytes in, right after the three position floats. Corners of
            // different cells at one sample get the same normal, so shading stays smooth across
            // cells.
            PutFloats(u->nearVertices + (cell * 4 + k) * TRN_CELL_VERTEX_BYTES + 12, normals + 3 * at, 3);
        }
    }
}

// The matching fill must have run for this chunk first: TrnFillNearVertices if the near flag is
// set, otherwise TrnFillSharedVertices. Far geometry is created without indices; TrnChunkSwapIn
// attaches them.
void TrnCreatePendingGeometry(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnUpdateState* u = &terrain->update;
    HandleRecord* geometry;
    if (chunk->flags & TRN_CHUNK_NEAR_GEOMETRY) {
        ASSERT(u->nearVertices);
        auto* indices = static_cast<u16*>(MEM_ALLOC(TRN_QUAD_INDICES * sizeof(u16), 0));
        TrnQuadIndexFill(indices);
        geometry = GrGeosetCreate(TRN_NEAR_VERTICES, TRN_NEAR_FORMAT, u->nearVertices, TRN_QUAD_INDICES,
                                  indices, NEAR_INDEX_OWNERSHIP);
        // The geoset owns the block now; keeping the pointer would make the next
        // TrnFillNearVertices free it.
        u->nearVertices = nullptr;
    } else {
        // Copied: the next chunk's build overwrites the buffer.
        geometry = GrGeosetCreate(TRN_MESH_VERTICES, TRN_SHARED_FORMAT, u->sharedVertices, 0, nullptr, 0);
    }
    TrnChunkSetPendingGeometry(chunk, geometry);
    // Gives up the local reference after the chunk has been handed the geometry.
    HandleClose(geometry);
}

// Moves pending parts into the live chunk. A part of the model's own kind, near or far, replaces
// its counterpart in place. A change of kind needs a new model, which waits until geometry and
// material are both pending and agree. Until then the old model stays.
void TrnChunkSwapIn(TrnChunk* chunk, TrnTerrain* terrain) {
    const auto sameKind = [&](u32 pendingFlag) {
        return ((chunk->flags & pendingFlag) != 0) == ((chunk->flags & TRN_CHUNK_MODEL_NEAR) != 0);
    };
    bool needModel = false;
    if (chunk->pendingGeometry) {
        // The walls follow the terrain heights, so new geometry drops them; TrnChunkBorderModel
        // builds them again when called.
        Close(&chunk->borderModel);
        if (chunk->model && sameKind(TRN_CHUNK_PENDING_NEAR_GEOMETRY)) {
            GrModelSetPartGeoset(chunk->model, 0, chunk->pendingGeometry);
            Close(&chunk->geometry);
            // The reference moves from the pending slot to the live one, so nothing is closed or
            // added.
            chunk->geometry = chunk->pendingGeometry;
            chunk->pendingGeometry = nullptr;
        } else {
            needModel = true;
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && sameKind(TRN_CHUNK_PENDING_NEAR_MATERIAL)) {
            GrModelSetPartMaterial(chunk->model, 0, chunk->pendingMaterial);
            Close(&chunk->material);
            chunk->material = chunk->pendingMaterial;
            chunk->pendingMaterial = nullptr;
        } else {
            needModel = true;
        }
    }
    constexpr u32 KINDS = TRN_CHUNK_PENDING_NEAR_GEOMETRY | TRN_CHUNK_PENDING_NEAR_MATERIAL;
    const u32 kinds = chunk->flags & KINDS;
    // With a near model, pending far geometry and pending near material, the material is swapped
    // in above and the geometry waits. When far material arrives, both are pending with kinds == 0
    // and the model is rebuilt.
    if (needModel && chunk->pendingGeometry && chunk->pendingMaterial && (kinds == 0 || kinds == KINDS)) {
        Close(&chunk->geometry);
        Close(&chunk->material);
        Close(&chunk->model);
        chunk->geometry = chunk->pendingGeometry;
        chunk->material = chunk->pendingMaterial;
        chunk->pendingGeometry = chunk->pendingMaterial = nullptr;
        chunk->model = GrModelCreate(1, &chunk->geometry);
        GrModelSetPartMaterial(chunk->model, 0, chunk->material);
        GrMatrixRecord identity;
        GrMatrixIdentity(&identity);
        GrModelSetTransform(chunk->model, 0, identity);
        GrModelSetLayer(chunk->model, TRN_CHUNK_MODEL_LAYER);
        if (kinds)
            chunk->flags |= TRN_CHUNK_MODEL_NEAR;
        else
            chunk->flags &= ~TRN_CHUNK_MODEL_NEAR;
    }
    // Near geometry comes with its own quad indices, so a leftover far index list is freed.
    if (chunk->flags & (TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_MODEL_NEAR)) {
        MemFree(chunk->indices);
        chunk->indices = nullptr;
    } else if (chunk->indices && chunk->geometry) {
        // The geoset takes over the index array, which is why the pointer is cleared without a
        // free. If no geometry exists yet, the list is kept for a later call.
        GrGeosetSetIndices(chunk->geometry, chunk->indexCount, chunk->indices, chunk->vertexRange,
                           GR_GEOSET_ADOPT_INDICES);
        chunk->indices = nullptr;
        chunk->triangleCount = chunk->indexCount / 3;
    }
    chunk->flags &= ~(TRN_CHUNK_NEAR_WAITING | TRN_CHUNK_LISTED_FINISHED);
    // Comes last because the model may have just been replaced, and a new one has no texture
    // placement yet.
    if (chunk->model && terrain->texSet.mode == 1) TrnChunkSetTexTransform(chunk, terrain, chunk->model);
}

// Shrinks the chunk's texture coordinates to its share of one map-wide texture and moves them into
// place, shifted back by 1/64 of a chunk. With 16 chunks across, cx = 4 gets scale 0.0625 and
// offset 0.25 - 0.0009765625 = 0.2490234375. Valid in mode 1 alone.
void TrnChunkSetTexTransform(TrnChunk* chunk, TrnTerrain* terrain, HandleRecord* model) {
    ASSERT(terrain->texSet.mode == 1);
    const float sx = 1.0f / float(terrain->chunksX), sy = 1.0f / float(terrain->chunksY);
    // The save and restore leave the shared transform stack as it was found. The model call takes
    // no matrix, so it has to run between them.
    GrTransSave(TEX_STACK);
    GrTransPushIdentity(TEX_STACK);
    GrTransTranslate(TEX_STACK,
                     {float(chunk->cx) * sx - sx / 64.0f, float(chunk->cy) * sy - sy / 64.0f, 0.0f});
    GrTransPushScale3(TEX_STACK, {sx, sy, 0.0f});
    GrModelSetTexTransform(model, 0);
    GrTransRestore(TEX_STACK, 1);
}

void TrnChunkBorderModel(TrnChunk* chunk, TrnTerrain* terrain) {
    if (!terrain->borderDebug) {
        Close(&chunk->borderModel);
        return;
    }
    // An existing model is kept as it is; swapping in new geometry is what forces a rebuild.
    if (chunk->borderModel) return;
    const u32 x0 = chunk->cx * TRN_CHUNK_SAMPLES, y0 = chunk->cy * TRN_CHUNK_SAMPLES;
    const u32 half = TRN_CHUNK_SAMPLES / 2;
    const float halfSize = TRN_CHUNK_SIZE / 2;
    Wall walls[4];
    u32 colours[4];
    u32 n = 0;
    // Covers the chunk's first row and first column. The opposite edges are the first row and
    // column of the next chunks, which draw them.
    walls[n] = {chunk->originX, chunk->originY, TRN_SAMPLE_SPACING, 0, x0, y0, 1, 0};
    colours[n++] = BORDER_EDGE_COLOUR;
    walls[n] = {chunk->originX, chunk->originY, 0, -TRN_SAMPLE_SPACING, x0, y0, 0, 1};
    colours[n++] = BORDER_EDGE_COLOUR;
    const u32 nx = terrain->chunksX, ny = terrain->chunksY;
    const bool innerColumn = chunk->cx != 0 && chunk->cx + 1 != nx;
    const bool innerRow = chunk->cy != 0 && chunk->cy + 1 != ny;
    // Picks the row next to the outermost one, leaving out the first and last columns. With ny = 8
    // that is cy 1 and 6. Adding 2 to cy instead of subtracting from ny avoids unsigned wrap on
    // tiny maps.
    if ((chunk->cy == 1 || chunk->cy + 2 == ny) && innerColumn) {
        walls[n] = {chunk->originX, chunk->originY - halfSize, TRN_SAMPLE_SPACING, 0, x0, y0 + half, 1, 0};
        colours[n++] = BORDER_MIDDLE_COLOUR;
    }
    // A chunk can pass both tests, as (1, 1) does on an 8 x 8 map, which makes four walls and
    // fills the arrays.
    if ((chunk->cx == 1 || chunk->cx + 2 == nx) && innerRow) {
        walls[n] = {chunk->originX + halfSize, chunk->originY, 0, -TRN_SAMPLE_SPACING, x0 + half, y0, 0, 1};
        colours[n++] = BORDER_MIDDLE_COLOUR;
    }
    HandleRecord* geometry[4];
    for (u32 k = 0; k < n; ++k) geometry[k] = WallGeometry(terrain, walls[k]);
    chunk->borderModel = GrModelCreate(n, geometry);
    for (u32 k = 0; k < n; ++k) {
        HandleRecord* material = WallMaterial(colours[k]);
        GrModelSetPartMaterial(chunk->borderModel, k, material);
        HandleClose(material);
        // The geometry handles must stay open until the model has been created from them.
        HandleClose(geometry[k]);
    }
    // Identity is enough, since the wall vertices already include the chunk's origin.
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    GrModelSetTransform(chunk->borderModel, 0, identity);
}
