// The waypoint walk: a funnel over the portals between the search chain's trapezoids, writing the
// corners of the shortest polyline inside the chain and one waypoint per plane-changing crossing.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

using IPath::PathNode;

namespace {

// One side of the funnel, with the trapezoid entered at that point in pos.trap. The mark lets
// MoveApex drop crossings recorded after the point, since the walk records them again from there.
struct Side {
    PathPosition pos;
    u32 mark;  // crossings recorded when the point was taken
    Vec2 vec;  // from the apex; zero: not set
};

bool IsZero(const Vec2& v) {
    return v.x == 0 && v.y == 0;
}

bool InDeadZone(float c) {
    return -PATH_SIDE_DEAD_ZONE < c && c < PATH_SIDE_DEAD_ZONE;
}

// Which side of u v lies; 0 inside the dead zone, retested on unit vectors when short.
float SideTest(const Vec2& u, const Vec2& v) {
    if (IsZero(u) || IsZero(v)) return 0;
    const float c = Vec2Cross(u, v);
    if (InDeadZone(c)) return 0;
    // The cross product grows with both lengths, so a small value says little by itself. Two
    // vectors of length 10 with c = 0.5 have a sine of 0.005, and the sine is what is held against
    // the dead zone here. The raw product is still returned, as callers use its sign.
    if (-1 < c && c < 1) {
        const float lu = std::sqrt(Vec2Dot(u, u)), lv = std::sqrt(Vec2Dot(v, v));
        const Vec2 nu{u.x / lu, u.y / lu}, nv{v.x / lv, v.y / lv};
        if (InDeadZone(Vec2Cross(nu, nv))) return 0;
    }
    return c;
}

bool SameXy(float ax, float ay, float bx, float by) {
    return ax == bx && ay == by;
}

// The funnel state. PathChainWalk steps node along the parent links, Portal gives the ends of the
// next portal, and Update narrows left and right with them. When the sides cross, Collapse makes
// one of them the new apex and may move node back, so part of the chain can be walked twice. Plane
// changes wait in the component's crossings until WriteTo knows the line that passes through them.
struct Walk {
    PathComponent* c;
    Side left, right;
    PathPosition apex;
    u32 plane;
    float lastX = INFINITY, lastY = INFINITY;
    u32 lastPlane = 0xFFFFFFFF;
    PathPosition *begin, *cursor, *end;
    PathNode* node;

    void Put(float x, float y, u32 p, PathTrapezoid* t) {
        if (cursor == end) return;
        // The later of two points at one place replaces the earlier: (10, 20) on plane 0 followed
        // by (10, 20) on plane 3 leaves one waypoint, on plane 3.
        if (cursor != begin && SameXy(cursor[-1].x, cursor[-1].y, x, y)) --cursor;
        *cursor++ = PathPosition{x, y, p, t};
    }

    void WriteTo(const PathPosition& target) {
        Array<PathCrossing>& list = c->crossings;
        const Vec2 from{apex.x, apex.y};
        const Vec2 toward{target.x - apex.x, target.y - apex.y};
        for (const PathCrossing& k : list) {
            if (cursor == end) continue;
            float r = 0, unused = 0;
            const Vec2 top{k.x, k.y}, d{k.dx, k.dy};
            // r tells where the line from the apex to the target meets the portal, 0 at the top
            // end and 1 at the bottom. Without an intersection the top end is used.
            if (!IsZero(d) && !MathSegmentIntersect2d(top, d, from, toward, &r, &unused)) r = 0;
            float x = k.x + r * k.dx, y = k.y + r * k.dy;
            if (r < -PATH_PORTAL_SLACK) {
                x = k.x;
                y = k.y;
            } else if (r > 1 + PATH_PORTAL_SLACK) {
                x = k.x + k.dx;
                y = k.y + k.dy;
            }
            if (SameXy(x, y, lastX, lastY) && k.plane == lastPlane) continue;
            lastX = x;
            lastY = y;
            lastPlane = k.plane;
            Put(x, y, k.plane, k.trap);
        }
        list.Clear();
        if (SameXy(target.x, target.y, lastX, lastY) && target.plane == lastPlane) return;
        lastX = target.x;
        lastY = target.y;
        lastPlane = target.plane;
        Put(target.x, target.y, target.plane, target.trap);
    }

    // The apex moves to a funnel side: crossings before it are written, then the side itself.
    void MoveApex(const Side& to) {
        // Must come before WriteTo, which writes and clears whatever the list holds. The crossing
        // of the portal that the side lies on survives, because Update takes the mark after Portal
        // has pushed it.
        c->crossings.Truncate(to.mark);
        WriteTo(to.pos);
        apex = to.pos;
        plane = to.pos.plane;
        // Zero vectors mean unset, so the next Update accepts both portal ends whatever their
        // direction.
        left.vec = right.vec = Vec2{0, 0};
    }

    void Collapse(const Side& candLeft, const Side& candRight) {
        Side to;
        // The left candidate is still the old left point, so the right end has swung across it and
        // the path turns there. The walk resumes from the trapezoid entered at that corner.
        if (SameXy(candLeft.pos.x, candLeft.pos.y, left.pos.x, left.pos.y)) {
            to = left;
            right = left;
            node = PathSearchNodeOf(c, to.pos.trap);
        } else if (SameXy(candRight.pos.x, candRight.pos.y, right.pos.x, right.pos.y)) {
            to = right;
            left = right;
            node = PathSearchNodeOf(c, to.pos.trap);
        } else {
            // Both ends moved at once: the old side on the same hand as the nearer new end becomes
            // the apex. node stays, so the next step works out the same portal again.
            const Vec2 r{candRight.pos.x - apex.x, candRight.pos.y - apex.y};
            const Vec2 l{candLeft.pos.x - apex.x, candLeft.pos.y - apex.y};
            to = Vec2Dot(r, r) <= Vec2Dot(l, l) ? right : left;
        }
        MoveApex(to);
    }

    void Update(const Vec2& l, const Vec2& r, PathTrapezoid* n) {
        const u32 mark = c->crossings.Count();
        const Vec2 vl{l.x - apex.x, l.y - apex.y}, vr{r.x - apex.x, r.y - apex.y};
        // A new end is taken when it lies on or inside the old side; otherwise the old side stays,
        // with its own mark. An unset side gives 0 in SideTest and is replaced in both lines.
        const Side candLeft = SideTest(vl, left.vec) >= 0 ? Side{{l.x, l.y, plane, n}, mark, vl} : left;
        const Side candRight = SideTest(vr, right.vec) > 0 ? right : Side{{r.x, r.y, plane, n}, mark, vr};
        if (!IsZero(left.vec) && SideTest(candLeft.vec, candRight.vec) > 0) {
            Collapse(candLeft, candRight);
            return;
        }
        left = candLeft;
        right = candRight;
        node = node->parent;
    }

    bool Finish(const PathPosition& goal) {
        const Vec2 v{goal.x - apex.x, goal.y - apex.y};
        const float l = SideTest(v, left.vec);
        // The goal can be reached straight from the apex when it lies between the sides; unset
        // sides set no limit. Otherwise the path bends at the side it passes, and false makes the
        // caller go on from that corner.
        if (l >= 0 && SideTest(v, right.vec) <= 0) {
            WriteTo(goal);
            return true;
        }
        Side to;
        if (l < 0) {
            to = left;
            right = left;
        } else {
            to = right;
            left = right;
        }
        node = PathSearchNodeOf(c, to.pos.trap);
        MoveApex(to);
        return false;
    }

    const PathPortal* PairListing(u16 index, const PathTrapezoid* n) const {
        // Indices come from the archive: an out-of-range one joins nothing.
        if (index == PATH_PORTAL_NONE || plane >= c->set->maps.Count()) return nullptr;
        const PathMap& map = c->set->maps[plane];
        if (index >= map.portalCount) return nullptr;
        const PathPortal* pair = map.portals[index].pair;
        if (!pair) return nullptr;
        for (u32 i = 0; i < pair->trapCount; ++i)
            if (pair->traps[i] == n) return &map.portals[index];
        return nullptr;
    }

    // The portal from C into N as its ends on the walker's left and right; false when N is no
    // neighbour of C.
    bool Portal(const PathTrapezoid* ct, PathTrapezoid* n, Vec2* l, Vec2* r) {
        if (ct->upper[0] == n || ct->upper[1] == n) {
            *l = {std::fmax(ct->topLeftX, n->bottomLeftX), ct->topY};
            *r = {std::fmin(ct->topRightX, n->bottomRightX), ct->topY};
            return true;
        }
        if (ct->lower[0] == n || ct->lower[1] == n) {
            *l = {std::fmin(ct->bottomRightX, n->topRightX), ct->bottomY};
            *r = {std::fmax(ct->bottomLeftX, n->topLeftX), ct->bottomY};
            return true;
        }
        Vec2 t, b;
        if (const PathPortal* p = PairListing(ct->rightPortal, n)) {
            // Changed before the crossing is pushed and before Update stamps plane into the new
            // sides.
            plane = p->targetPlane;
            t = ct->topY >= n->topY ? Vec2{n->topLeftX, n->topY} : Vec2{ct->topRightX, ct->topY};
            b = ct->bottomY > n->bottomY ? Vec2{ct->bottomRightX, ct->bottomY}
                                         : Vec2{n->bottomLeftX, n->bottomY};
            *l = t;
            *r = b;
        } else if (const PathPortal* q = PairListing(ct->leftPortal, n)) {
            plane = q->targetPlane;
            t = ct->topY >= n->topY ? Vec2{n->topRightX, n->topY} : Vec2{ct->topLeftX, ct->topY};
            b = ct->bottomY > n->bottomY ? Vec2{ct->bottomLeftX, ct->bottomY}
                                         : Vec2{n->bottomRightX, n->bottomY};
            *l = b;
            *r = t;
        } else {
            return false;
        }
        c->crossings.Push(PathCrossing{t.x, t.y, b.x - t.x, b.y - t.y, plane, n});
        return true;
    }
};

void Warn(const char* format, const PathPosition& s, const PathPosition& g) {
    if (!MapIsPlayingBack())
        LogPrintA(1, format, MapGetId(), std::bit_cast<u32>(s.x), std::bit_cast<u32>(s.y), s.plane,
                  std::bit_cast<u32>(g.x), std::bit_cast<u32>(g.y), g.plane);
}

}  // namespace

// Needs the parent links already turned toward the goal, as PathSearch does with Reverse, and a
// search node for both the start and the goal trapezoid. Once maxWaypoints points are written,
// further ones are dropped while the walk runs on.
void PathChainWalk(PathComponent* c, const PathPosition* start, const PathPosition* goal, u32 maxWaypoints,
                   u32* outCount, PathPosition* out) {
    ASSERT(c && start && goal && start->trap && goal->trap && maxWaypoints != 0 && outCount && out);
    const Side origin{*start, 0, {0, 0}};
    Walk w{c, origin, origin, *start, start->plane};
    w.begin = w.cursor = out;
    w.end = out + maxWaypoints;
    c->crossings.Clear();
    w.node = PathSearchNodeOf(c, start->trap);
    const PathNode* goalNode = PathSearchNodeOf(c, goal->trap);
    ASSERT(w.node && goalNode);
    for (u32 steps = 0;; ++steps) {
        // Collapse and Finish can send node back, so the chain's length does not bound the loop;
        // this limit does.
        if (steps >= PATH_CHAIN_STEP_LIMIT) {
            // Ends with what was written, as a broken chain does.
            Warn("PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", *start, *goal);
            break;
        }
        if (w.node->parent && w.node != goalNode) {
            PathTrapezoid* n = w.node->parent->entry.trap;
            Vec2 l, r;
            if (!w.Portal(w.node->entry.trap, n, &l, &r)) {
                if (!MapIsPlayingBack()) LogPrintA(1, "Next pathing trapezoid not found");
                break;
            }
            w.Update(l, r, n);
        } else if (w.Finish(*goal)) {
            break;
        }
    }
    c->crossings.Clear();
    *outCount = u32(w.cursor - w.begin);
}
