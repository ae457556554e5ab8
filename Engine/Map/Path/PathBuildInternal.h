// Shared by the plane builder's stages; not for the rest of the system.
#pragma once
#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Path/PathApi.h"

// Little-endian appends of the expanded chunk's fields.
inline void PathPutU16(Array<u8>* out, u16 v) {
    u8 b[2];
    LeWrite16(b, v);
    out->Append(b, 2);
}
inline void PathPutU32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}
inline void PathPutF32(Array<u8>* out, float v) {
    u8 b[4];
    LeWriteF32(b, v);
    out->Append(b, 4);
}

// Whether (ax, ay) is the upper end of a segment to (bx, by): the greater y, on equal y the greater x.
inline bool PathUpperFirst(float ax, float ay, float bx, float by) {
    return ay > by || (ay == by && ax > bx);
}
// The segment between two points, widened to f64, its upper end first.
inline PathBuildSegment PathSegmentBetween(float ax, float ay, float bx, float by, u16 plane, u16 portal) {
    const bool aUpper = PathUpperFirst(ax, ay, bx, by);
    const float ux = aUpper ? ax : bx, uy = aUpper ? ay : by, lx = aUpper ? bx : ax, ly = aUpper ? by : ay;
    return PathBuildSegment{ux, uy, lx, ly, double(lx) - double(ux), double(ly) - double(uy), plane, portal};
}

double PathXAtY(PathBuilder* builder, const PathBuildSegment* piece, double y);
// Positive on the right of a segment that runs downwards.
double PathCross(double x, double y, const PathBuildSegment* segment);
bool PathCrossesBottom(PathBuilder* builder, const PathBuildSegment* piece,
                       const IPath::IBuild::Trapezoid* trap);
bool PathCrossesTop(PathBuilder* builder, const PathBuildSegment* piece,
                    const IPath::IBuild::Trapezoid* trap);
bool PathStartsInside(const PathBuildSegment* piece, const IPath::IBuild::Trapezoid* trap);
bool PathEnters(PathBuilder* builder, const PathBuildSegment* piece, const IPath::IBuild::Trapezoid* trap);
IPath::IBuild::QueryNodeContainer* PathNewNode(PathBuilder* builder, u8 kind);
void PathNewTrapNode(PathBuilder* builder, IPath::IBuild::Trapezoid* trap);
void PathFreeNode(PathBuilder* builder, IPath::IBuild::QueryNodeContainer* node);
IPath::IBuild::Trapezoid* PathNewTrapezoid(PathBuilder* builder);
void PathFreeTrapezoid(PathBuilder* builder, IPath::IBuild::Trapezoid* trap);
void PathSplitAtPoint(PathBuilder* builder, IPath::IBuild::Trapezoid* trap, double x, double y,
                      IPath::IBuild::Trapezoid** upperOut, IPath::IBuild::Trapezoid** lowerOut);
IPath::CVertex* PathVertexAdd(PathBuilder* builder, double x, double y);
void PathFreeTags(PathBuilder* builder);
