// The pieces of the terrain queries that other query files and the tests share. Corners and
// points given to the disc tests are relative to the disc's centre in x and y, absolute in z.
#pragma once
#include "Engine/Map/Terrain/TrnApi.h"

// Finite centre and radius, radius not negative: what every disc query accepts.
bool TrnDiscIsFinite(const TrnDisc& disc);
// The disc's square clipped to the world as sample and chunk rects (chunk ends within the table);
// false when the clipped square is empty.
bool TrnAltDiscRects(const TrnTerrain* terrain, const TrnDisc& disc, TrnRect* samples, TrnRect* chunks);
// Edge p -> p + d against the circle of radius r: end points when both lie strictly inside, else
// the crossings; the lowest z of what counts is folded into `lowest`. True when anything counted.
bool TrnAltEdge(const Vec3& p, const Vec3& d, float r, float* lowest);
// The plane's lowest point over the disc (a normal with a = b = 0 is a failed check).
Vec3 TrnAltPlaneLowest(const Plane& plane, float r);
// One clockwise triangle against the disc. Mode bit 1 folds the lowest z, bit 2 adds the upward
// unit normal. True when the triangle touches the disc.
bool TrnAltTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float r, u32 mode, float* lowest,
                    Vec3* normal);
// One chunk's cells inside the sample rect over the full grid.
bool TrnAltCellWalk(const TrnTerrain* terrain, u32 cx, u32 cy, const TrnRect& samples, const TrnDisc& disc,
                    u32 mode, float* lowest, Vec3* normal);
// A built chunk as the mesh walk reads it: placed by its table cell, not by its record (a record
// acquired but not yet placed still reads (0, 0)).
struct TrnAltChunk {
    const TrnTerrain* terrain;
    const TrnChunk* chunk;
    u32 cx, cy;
    float originX, originY;  // north-west corner
};
TrnAltChunk TrnAltChunkAt(const TrnTerrain* terrain, const TrnChunk* chunk, u32 cx, u32 cy);
// Patch p of a built chunk against the disc: 0 missed, 1 touched, 2 wholly inside (its lowest
// sample folded in).
u32 TrnAltPatch(const TrnAltChunk& chunk, u32 p, const TrnDisc& disc, float* lowest);
// Bintree node t of leaf patch p against the disc (mode as TrnAltTriangle's).
bool TrnAltLodTriangle(const TrnAltChunk& chunk, u32 p, u32 t, const TrnDisc& disc, u32 mode, float* lowest);
// One chunk over its current mesh (scratch slots 0 and 1 must be begun), or the full grid when it
// has no record.
bool TrnAltChunkLod(TrnTerrain* terrain, u32 cx, u32 cy, const TrnRect& samples, const TrnDisc& disc,
                    float* lowest);
