// Polygon operations of the environment's regions. A polygon is a growable array of 2-D points,
// implicitly closed.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

using Polygon = Array<Vec2>;

// Sum over the edges (v[i], v[i + 1]) of +1 for an upward crossing with the point to the left and
// -1 for a downward crossing with the point to the right. The cross product is truncated to an
// integer before its sign is taken, so points within a fraction of a unit of an edge count as on
// it: which region covers a point near an edge depends on that.
i32 PolyWindingNumber(const Vec2& point, const Vec2* vertices, u32 count);
// 1 when the winding number about the closed polygon is not zero; an empty polygon is a failed
// check (file data is checked by its reader).
u32 PolyContainsPoint(const Vec2& point, const Polygon& polygon);
// Centre: the mean of the vertices; radius squared: the largest squared distance to a vertex. An
// empty polygon is a failed check.
void PolyBoundingCircle(const Polygon& polygon, Vec2* centreOut, float* radiusSquaredOut);
