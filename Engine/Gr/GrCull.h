// Which cells of a regular ground grid (the X-Y plane) the current view can see: the bounding
// rectangle of cells under the view volume and, per row of a window of rows, the span of columns
// inside the volume's shadow on the ground. Stateless; reads the current view snapshot.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

struct EvtTask;

// First column and end column (exclusive) of one row; {0, 0} is an empty row.
struct GrCullSpan {
    i32 first;
    i32 end;
};
// First column, first row, end column, end row (ends exclusive); all 0 when nothing is visible.
struct GrCullRect {
    i32 firstColumn;
    i32 firstRow;
    i32 endColumn;
    i32 endRow;
};
// The ground line a x + b y + c = 0 with (a, b) of unit length; the shadow is where it is <= 0.
struct GrCullLine {
    float a, b, c;
};
// One edge of the view volume: the planes meeting at it, its end points and, per plane, two
// further points that are only read when that plane stands vertical.
struct GrCullEdge {
    u32 planeA;
    u32 planeB;
    u32 p;
    u32 q;
    u32 furtherA[2];
    u32 furtherB[2];
};
// A view volume has eight edges and throws at most five lines on the ground.
inline constexpr u32 GR_CULL_EDGE_COUNT = 8;
inline constexpr u32 GR_CULL_MAX_LINES = 5;
extern const GrCullEdge GR_CULL_EDGES[GR_CULL_EDGE_COUNT];

// cell: extent along X (column width) and Y (row height), both > 0. Rows firstRow to endRow
// (exclusive) each get a span in spans[row - firstRow]; without spans the window must be empty
// and rect given. Returns rect. A view with non-finite planes, points or depth, or one reaching
// past the grid's coordinate range, sees nothing: empty spans and rectangle, and a log line.
GrCullRect* GrCullGrid(const Vec2& cell, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect);
// As GrCullGrid on a given volume (five planes with outward normals, the eye then four far corners).
GrCullRect* GrCullGridVolume(const Plane* planes, const Vec3* points, const Vec2& cell, i32 firstRow,
                             i32 endRow, GrCullSpan* spans, GrCullRect* rect);
// Appends at most one ground line for the edge; *count is at most 4 on entry when one is added.
void GrCullAddEdgeLine(u32* count, GrCullLine* lines, const Plane* planes, const Vec3* points,
                       const GrCullEdge& edge);

// ---- Device binding
// The frame system's start-up hands its device here once: the binding keeps a duplicate until the
// first event task ends, and validates the device by applying its settings (failure is fatal, as
// is a null device or a second binding before the task ended).
void EvtGrBindDevice(HandleRecord* device);
// The task-end hook that EvtGrBindDevice installs; the task is not used.
void EvtGrReleaseDevice(EvtTask* task);
// The bound duplicate, null when none (tests).
HandleRecord* GrGetBoundDeviceForTest();
