// Shared by the plane builder's stages; not for the rest of the system.
#pragma once
#include "Engine/Map/Path/PathApi.h"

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
