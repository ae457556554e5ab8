// The steps behind the segment, ground-line and overlay queries of TrnApi.h, open to their tests
// and benchmarks. They take finite input only: the public queries refuse anything else first.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/Terrain/TrnApi.h"

// ---- Segments ----------------------------------------------------------------------------------
inline constexpr Plane TRN_SEA_PLANE = {0.0f, 0.0f, -1.0f, 0.0f};

// The plane against segment start -> end (u its unit direction): only faces seen from the front
// (u . n <= 0) count. True with the fraction t (>= tMin).
bool TrnPlaneSegment(const Plane& plane, const Vec3& start, const Vec3& end, const Vec3& u, float tMin,
                     float* t);
// The sea plane, hit inside the world rectangle.
bool TrnSeaSegment(const TrnTerrain* terrain, const Vec3& start, const Vec3& end, const Vec3& u, float* t);
// Whether the segment's bounds meet the box's on every axis (closed intervals).
bool TrnBoxOverlapsSegment(const TrnBounds& box, const Vec3& start, const Vec3& end);
// The first hit inside chunk (cx, cy), cell by cell in the segment's order.
bool TrnChunkSegment(const TrnTerrain* terrain, u32 cx, u32 cy, const Vec3& start, const Vec3& end,
                     const Vec3& u, float* t);
// One triangle of a cell: north-west (NW, NE, SW) and south-east (NE, SE, SW).
bool TrnCellTriangleNw(const Vec3& nw, const Vec3& ne, const Vec3& sw, const Vec3& start, const Vec3& end,
                       const Vec3& u, float* t);
bool TrnCellTriangleSe(const Vec3& ne, const Vec3& se, const Vec3& sw, const Vec3& start, const Vec3& end,
                       const Vec3& u, float* t);

// ---- Ground lines ------------------------------------------------------------------------------
// Corners C0 .. C2 and the edges E0 = C1 - C0, E1 = C2 - C1, E2 = C0 - C2.
struct TrnLineTriangle {
    Vec3 c[3];
    Vec3 e[3];
};
// One edge against the remaining movement: crossed, with the edge's and the movement's parameter
// intervals (low, high).
struct TrnLineCross {
    bool crossed;
    float edge[2];
    float move[2];
};
// Steps taken in one chunk before the walk gives up on it with a warning.
inline constexpr u32 TRN_LINE_MAX_STEPS = 1000;
inline constexpr float TRN_LINE_MERGE = 0.1f;

// The program-wide point scratch of the line walk (emptied per query, cleared with the terrain).
Array<Vec3>* TrnLineScratch();
void TrnLineScratchClear();
// The whole segment into the scratch; false when it misses the grid.
bool TrnLineTrace(TrnTerrain* terrain, const Vec2& start, const Vec2& end);
// The leaf patch holding the chunk-local point (east, south), in units.
u32 TrnLineFindPatch(const TrnChunkBox* box, float east, float south);
// The drawn triangle node of leaf patch p holding the point.
u32 TrnLineFindTriangle(const TrnChunkBox* box, u32 p, float east, float south);
bool TrnLineInTriangle(u32 p, u32 t, float east, float south);
// Node t of patch p of chunk (cx, cy), in world coordinates.
void TrnLineTriangleCorners(const TrnTerrain* terrain, u32 cx, u32 cy, u32 p, u32 t, TrnLineTriangle* out);
TrnLineCross TrnLineEdgeCross(const Vec3& a, const Vec3& e, const Vec2& position, const Vec2& remaining);
TrnLineCross TrnLineEdgeOverlap(const Vec3& a, const Vec3& e, const Vec2& position, const Vec2& remaining);
float TrnLinePlaneZ(const TrnLineTriangle& tri, float x, float y);
// Appends the points, dropping each that lies within 0.1 of the next on every axis (the last stays).
void TrnLineAppend(const Array<Vec3>& points, Array<Vec3>* out);

// ---- Overlay geometry --------------------------------------------------------------------------
// The program-wide triangle soup (three points a triangle, world coordinates).
Array<Vec3>* TrnGeometrySoup();
void TrnGeometrySoupClear();
