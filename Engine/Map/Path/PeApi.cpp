// The adapter's queries: what goes to the library, in which order, and what comes back as
// waypoints. Everything the library answers is outside input: products are exact, divisions are
// guarded and every object it hands out is released.
#include "Engine/Map/Path/PeApi.h"

#include <cmath>
#include <cstdlib>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"

namespace {

using i128 = __int128;

// The contact and one slide.
constexpr u32 PASSES = 2;

// The fields are 64 bits wide so that differences of two 32-bit coordinates, and the one-unit
// nudge added to a contact, cannot wrap.
struct Point {
    i64 x, y;
};

// Nearest integer, ties to even (the base rounding, kept in 64-bit floats); false past its range.
bool RoundTo(double v, i64* out) {
    // The test is negated so that NaN, which compares false with everything, is refused too.
    if (!(std::fabs(v) <= double(MATH_ROUND_LIMIT))) return false;
    *out = i64(std::nearbyint(v));
    return true;
}

// x and y must fit 32 bits. The walk checks a contact to lie strictly inside ±2147483647 before a
// nudge of at most one unit, so the casts keep the value.
PePosition PositionAt(PeMesh* mesh, i64 x, i64 y) {
    const i32 point[3] = {i32(x), i32(y), PE_POINT_Z};
    return mesh->ops->positionFor(mesh, point);
}

// Side 1 (a > b) is the wrong side of the line.
int SideOf(Point p, const i64* line) {
    // Differences of 32-bit coordinates reach about 2^32 and their products 2^64, hence 128 bits.
    // For the line (0,0)-(10,0), the point (5,-3) gives a = 0 and b = -30, so side 1; (5,3) gives
    // b = 30, so -1.
    const i128 a = i128(p.x - line[0]) * (line[3] - line[1]);
    const i128 b = i128(line[2] - line[0]) * (p.y - line[1]);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// The one-unit move off the wrong side.
Point Nudge(const i64* line) {
    // The step crosses the line along the axis in which the line is shorter, where one unit
    // changes the side most. On (0,0)-(10,3) the point (5,1) has a = 15 and b = 10, side 1; the
    // step (0,1) gives b = 20, side -1.
    const i64 dx = line[2] - line[0], dy = line[3] - line[1];
    if (std::llabs(dx) < std::llabs(dy)) return {dy <= 0 ? 1 : -1, 0};
    return {0, dx < 0 ? -1 : 1};
}

// Waypoints beyond the capacity are dropped silently, so the count stays within the buffer.
void Write(u32 maxWaypoints, u32* count, PathPosition* out, Point p) {
    if (*count < maxWaypoints) out[(*count)++] = PathPosition{float(p.x), float(p.y), 0, nullptr};
}

}  // namespace

bool PePointFrom(const float* point2, i32* out3) {
    for (u32 i = 0; i < 2; ++i) {
        // Also refuses NaN. After a false return out3 may be partly written and must not be used.
        if (!(std::fabs(point2[i]) <= MATH_ROUND_LIMIT)) return false;
        out3[i] = MathRound(point2[i]);
    }
    out3[2] = PE_POINT_Z;
    return true;
}

bool PeQueryAltitude(PeObject* object, const float* point2, float* out) {
    ASSERT(object && point2 && out);
    *out = 0.0f;
    i32 point[3];
    if (!object->mesh || !PePointFrom(point2, point)) return false;
    const PePosition position = object->mesh->ops->positionFor(object->mesh, point);
    if (position.cell == PE_CELL_NONE) return false;
    *out = -object->mesh->ops->heightAt(object->mesh, position);
    return true;
}

// Every early return leaves the count at 0, which is the sole sign of failure.
void PeFindPath(PeObject* object, const float* start2, const float* goal2, u32, float, u32 maxWaypoints,
                u32* outCount, PathPosition* out) {
    ASSERT(object && start2 && goal2 && outCount && out);
    *outCount = 0;
    i32 a[3], b[3];
    if (!object->mesh || !PePointFrom(start2, a) || !PePointFrom(goal2, b)) return;
    PeMesh* mesh = object->mesh;
    const PePosition from = mesh->ops->positionFor(mesh, a);
    const PePosition to = mesh->ops->positionFor(mesh, b);
    if (from.cell == PE_CELL_NONE || to.cell == PE_CELL_NONE) return;
    PePath* path = mesh->ops->shortestPath(mesh, object->shape, nullptr, from, to);
    if (!path) return;
    const u32 size = path->ops->size(path);
    const PePosition* positions = size ? path->ops->positions(path) : nullptr;
    // A path longer than the buffer keeps its first waypoints, so the last one written may lie
    // short of the goal.
    const u32 n = positions ? (size < maxWaypoints ? size : maxWaypoints) : 0;
    for (u32 i = 0; i < n; ++i)
        out[i] = PathPosition{float(positions[i].x), float(positions[i].y), 0, nullptr};
    *outCount = n;
    // Released only after the copy, because the positions were obtained from this path.
    path->ops->release(path);
}

// Each pass casts from position to position plus the remaining movement. From (0,0) with movement
// (10,-10), a wall (0,-5)-(20,-5) gives cross = -200 and t = 0.25, so the contact is (5,-5).
// Projecting the movement on the wall leaves (10,0), and the second pass ends at (15,-5) if
// nothing is in the way.
void PeWalkDirection(PeObject* object, const float* start2, const float* movement2, u32 stop,
                     u32 maxWaypoints, u32* outCount, PathPosition* out) {
    ASSERT(object && start2 && movement2 && outCount && out);
    *outCount = 0;
    i32 startPoint[3];
    if (!object->mesh || !PePointFrom(start2, startPoint) || !std::isfinite(movement2[0]) ||
        !std::isfinite(movement2[1]))
        return;
    PeMesh* mesh = object->mesh;
    PePosition position = mesh->ops->positionFor(mesh, startPoint);
    if (position.cell == PE_CELL_NONE) return;
    double remX = movement2[0], remY = movement2[1];
    for (u32 pass = 0; pass < PASSES; ++pass) {
        Point target;
        if (!RoundTo(position.x + remX, &target.x) || !RoundTo(position.y + remY, &target.y)) return;
        i32 cell = PE_CELL_NONE;
        PeCollision* hit = mesh->ops->firstCollision(mesh, object->shape, nullptr, position, i32(target.x),
                                                     i32(target.y), &cell);
        if (!hit) {
            Write(maxWaypoints, outCount, out, target);
            return;
        }
        // Zeroed, so an unfilled line reads as a single point and ends the walk at the current
        // position.
        i32 raw[4] = {};
        hit->ops->line(hit, raw);
        // The line has been copied, so the collision is released here, ahead of all the later
        // returns.
        hit->ops->release(hit);
        const i64 line[4] = {raw[0], raw[1], raw[2], raw[3]};
        const i64 vx = line[2] - line[0], vy = line[3] - line[1];
        const i64 mx = target.x - position.x, my = target.y - position.y;
        const i128 cross = i128(vx) * my - i128(vy) * mx;
        Point h{position.x, position.y};
        // Zero means that the movement and the line are parallel, or that one of them has no
        // length. The division is then skipped and the contact is the current position.
        if (cross != 0) {
            const double t =
                (double(mx) * double(line[1] - position.y) - double(line[0] - position.x) * double(my)) /
                double(cross);
            const double hx = std::trunc(double(line[0]) + t * double(vx));
            const double hy = std::trunc(double(line[1]) + t * double(vy));
            if (!(std::fabs(hx) < 2147483647.0 && std::fabs(hy) < 2147483647.0)) return;
            h = {i64(hx), i64(hy)};
            // Truncation toward zero can move the contact across the line, so its side is tested
            // again.
            if (SideOf(h, line) == 1) {
                const Point d = Nudge(line);
                h = {h.x + d.x, h.y + d.y};
            }
        }
        // Written before the slide is tried, so a slide that fails later still leaves the contact
        // as the result.
        Write(maxWaypoints, outCount, out, h);
        // A point of a line has no direction to slide along.
        if (stop || (vx == 0 && vy == 0) || pass + 1 == PASSES) return;
        position = PositionAt(mesh, h.x, h.y);
        if (position.cell == PE_CELL_NONE) return;
        const double lengthSq = double(vx) * double(vx) + double(vy) * double(vy);
        const double along = (double(vx) * remX + double(vy) * remY) / lengthSq;
        remX = along * double(vx);
        remY = along * double(vy);
        Point projected;
        if (!RoundTo(position.x + remX, &projected.x) || !RoundTo(position.y + remY, &projected.y)) return;
        if (SideOf(projected, line) == 1) {
            const Point d = Nudge(line);
            // The nudge goes into the remaining movement, not the projected point, because the
            // next pass computes its target anew from position and remainder.
            remX += double(d.x);
            remY += double(d.y);
        }
    }
}

// ---- The PathEngine row -----------------------------------------------------------------------------
void PeCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->pathEngine);
    record->pathEngine = PeCreate();
}

u32 PeImportHandler(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                    MsProgress*, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record && !record->pathEngine);
    // Without the library this still yields an object, only without a mesh, so the import
    // succeeds. It answers 0 only for a mesh that failed to load.
    record->pathEngine = PeCreateFromData(data, size);
    return record->pathEngine ? 1 : 0;
}

void PeDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    PeDestroy(static_cast<PeObject*>(record->pathEngine));
    // The create and import handlers assert an empty slot, so it must be cleared here.
    record->pathEngine = nullptr;
}

u32 PeBloatHandler(u32, u32, u32, const void*, const char16_t*, MapBloatContext* context, MsProgress*,
                   Array<u8>* out) {
    ASSERT(context && out);
    return 1;
}
