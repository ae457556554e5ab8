// The direction walk: a straight move across trapezoids that stops at the first wall or slides along
// it, writing a waypoint wherever the move bends or changes plane.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// The edges are numbered clockwise from the top, so (e + 2) & 3 gives the opposite edge: 0 pairs
// with 2, and 1 with 3.
enum : u32 { EDGE_TOP = 0, EDGE_RIGHT = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 3, EDGE_NONE = 4 };

// The edge a boundary walk follows after entering a neighbour or leaving an edge, by side and edge.
constexpr u32 TURN[2][4] = {{3, 0, 1, 2}, {1, 2, 3, 0}};

// Shared by all walks; once set, Fail stays silent until PathDirResetWarning clears it.
bool s_warned = false;  // the guard message, once per run

// start and end run clockwise around the trapezoid whatever way the walk moves; side tells which
// of the two ends the slide heads for. dir is end minus start and is not normalized.
struct WallSegment {
    u32 side;  // 0: runs from start to end; 1: from end back to start
    Vec2 start, end, dir;
    u32 edge;
    u32 plane;
    PathTrapezoid* trap;
};

struct Edge {
    Vec2 p, v;
};

// Compares each axis on its own, so the tolerance is a square around the point and not a circle.
bool Near(float ax, float ay, float bx, float by) {
    return std::fabs(ax - bx) < PATH_DIR_NEAR && std::fabs(ay - by) < PATH_DIR_NEAR;
}

// pos, trap, plane and remaining are the live state of the move. edges caches the outline of trap,
// so BuildEdges has to run after trap changes and before Exit is called again.
struct Walker {
    PathComponent* c;
    WallSegment seg{};
    float remaining;
    Vec2 dir;
    Edge edges[4];
    // The edge the last Exit chose. Cross reads it to know what to cross, and the next Exit uses
    // it to skip the edge the walk came in by.
    u32 lastExit = EDGE_NONE;
    u32 plane;
    PathPosition *begin, *cursor, *end;
    Vec2 startArg;
    u32 startPlane;
    Vec2 pos;
    PathTrapezoid* trap;

    // The floats go out as raw bit patterns, so the logged call can be repeated exactly. dir is
    // the direction after PathDirWalk has adjusted it, not the caller's own values.
    void Log(const char* format, u32 limit) const {
        if (!MapIsPlayingBack())
            LogPrintA(1, format, MapGetId(), std::bit_cast<u32>(startArg.x), std::bit_cast<u32>(startArg.y),
                      startPlane, std::bit_cast<u32>(dir.x), std::bit_cast<u32>(dir.y), limit);
    }
    // The result is false on every path, so callers can return it directly; PathDirWalk then
    // reports zero waypoints.
    bool Fail(u32 limit) {
        if (!s_warned) {
            s_warned = true;
            Log("PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", limit);
        }
        return false;
    }
    // Counts a step; false once the counter reaches its limit.
    bool Step(u32* counter, u32 limit) {
        // The test comes before the count: with a limit of 3, three calls succeed and the fourth
        // fails.
        if (*counter >= limit) return Fail(limit);
        ++*counter;
        return true;
    }

    // When the output is full the walk goes on but later waypoints are dropped, including one that
    // would only correct the plane of the last entry.
    void Write() {
        if (cursor == end) return;
        // A repeated point is not stored twice. With the same plane the older entry stays; with a
        // new plane it is overwritten, so the point carries the plane the walk continues on.
        if (cursor != begin && cursor[-1].x == pos.x && cursor[-1].y == pos.y) {
            if (cursor[-1].plane == plane) return;
            --cursor;
        }
        *cursor++ = PathPosition{pos.x, pos.y, plane, trap};
    }

    // The edges run clockwise, each starting where the previous one ends. An intersection
    // parameter of 0 is the start p and 1 is p + v; Corner also relies on this orientation.
    void BuildEdges() {
        const PathTrapezoid* t = trap;
        edges[EDGE_TOP] = {{t->topLeftX, t->topY}, {t->topRightX - t->topLeftX, 0}};
        edges[EDGE_RIGHT] = {{t->topRightX, t->topY}, {t->bottomRightX - t->topRightX, t->bottomY - t->topY}};
        edges[EDGE_BOTTOM] = {{t->bottomRightX, t->bottomY}, {t->bottomLeftX - t->bottomRightX, 0}};
        edges[EDGE_LEFT] = {{t->bottomLeftX, t->bottomY},
                            {t->topLeftX - t->bottomLeftX, t->topY - t->bottomY}};
    }

    // The corner choice when the ray leaves through where tied edges meet.
    u32 Corner(u32 mask) const {
        // Takes the corner nearest to pos, turns each tied edge so that it points away from that
        // corner, and picks the one closest to the walk direction. At a top right corner with a
        // vertical side and dir (0.8, 0.6), the top points (-1, 0) and scores -0.8, the right side
        // points (0, -1) and scores -0.6, so the right edge wins.
        const PathTrapezoid* t = trap;
        const bool bottom = std::fabs(pos.y - t->bottomY) <= std::fabs(pos.y - t->topY);
        const float ky = bottom ? t->bottomY : t->topY;
        const float lx = bottom ? t->bottomLeftX : t->topLeftX, rx = bottom ? t->bottomRightX : t->topRightX;
        const float kx = std::fabs(pos.x - rx) <= std::fabs(pos.x - lx) ? rx : lx;
        float best = -INFINITY;
        u32 chosen = EDGE_NONE;
        for (u32 e = 0; e < 4; ++e) {
            if (!(mask & (1u << e))) continue;
            // With zero height the sides have no vertical extent, so they are left out of the
            // choice.
            if (t->topY == t->bottomY && (e == EDGE_LEFT || e == EDGE_RIGHT)) continue;
            const Edge& edge = edges[e];
            // An edge that starts at the corner already points away from it; any other is taken to
            // end there and is reversed.
            const Vec2 away = Near(edge.p.x, edge.p.y, kx, ky) ? edge.v : Vec2{-edge.v.x, -edge.v.y};
            Vec2 u;
            Vec2FastNormalize(&u, away);
            const float d = Vec2Dot(u, dir);
            if (d > best) {
                best = d;
                chosen = e;
            }
        }
        return chosen;
    }

    // Moves toward the exit of the current trapezoid; false when no exit edge was found.
    bool Exit() {
        // Only the horizontal edge ahead of the ray can be an exit, so the one behind is not
        // tested. Both sides are tested, since a slanted side can be hit from either horizontal
        // direction.
        u32 order[3] = {dir.y > 0 ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
        float s[4] = {}, t[4] = {};
        bool hit[4] = {};
        float best = -INFINITY;
        u32 ties = 0, mask = 0, chosen = EDGE_NONE;
        for (u32 e : order) {
            // The edge opposite the last exit is the one just entered through; pos lies on it, and
            // testing it could send the walk straight back.
            if (lastExit != EDGE_NONE && e == ((lastExit + 2) & 3)) continue;
            if (!MathSegmentIntersect2d(edges[e].p, edges[e].v, pos, dir, &s[e], &t[e])) continue;
            hit[e] = true;
            if (s[e] < -PATH_DIR_EDGE_SLACK || s[e] > 1 + PATH_DIR_EDGE_SLACK) continue;
            // The largest t wins, not the smallest: a line through a convex shape meets the
            // outline at an entry and an exit, and the exit is the later one. Hits within
            // PATH_DIR_TIE of the best are gathered in mask for Corner.
            if (t[e] < best - PATH_DIR_TIE) continue;
            if (t[e] <= best + PATH_DIR_TIE) {
                ++ties;
                mask |= 1u << e;
            } else {
                best = t[e];
                ties = 1;
                mask = 1u << e;
                chosen = e;
            }
        }
        // The ray passed outside every tested edge by more than the slack. The edge it missed by
        // least is used: with s = 1.3 on one edge and s = -0.2 on another, the misses are 0.3 and
        // 0.2, and the second is taken.
        if (chosen == EDGE_NONE) {
            float bestMiss = INFINITY;
            for (u32 e : order) {
                if (!hit[e]) continue;
                const float miss =
                    s[e] < -PATH_DIR_EDGE_SLACK ? -s[e] : (s[e] > 1 + PATH_DIR_EDGE_SLACK ? s[e] - 1 : 0);
                if (miss < bestMiss) {
                    bestMiss = miss;
                    chosen = e;
                }
            }
            ties = 1;
        }
        if (ties > 1) {
            const u32 corner = Corner(mask);
            // Corner can come back empty when only the sides of a flat trapezoid are tied; the
            // first best edge then stands.
            if (corner != EDGE_NONE) chosen = corner;
        }
        // No edge gave an intersection at all. pos, remaining and lastExit are left as they were.
        if (chosen == EDGE_NONE) return false;
        lastExit = chosen;
        float tt = t[chosen];
        const PathTrapezoid* tr = trap;
        Vec2 x{pos.x + tt * dir.x, pos.y + tt * dir.y};
        bool moved = false;
        // The exit point is clamped to the ends of the edge and gets its exact y, so rounding
        // along the ray cannot leave it beside the edge when Cross and Resolve compare
        // coordinates.
        if (chosen == EDGE_TOP || chosen == EDGE_BOTTOM) {
            const float lo = chosen == EDGE_TOP ? tr->topLeftX : tr->bottomLeftX;
            const float hi = chosen == EDGE_TOP ? tr->topRightX : tr->bottomRightX;
            const float cx = std::fmin(std::fmax(x.x, lo), hi);
            moved = cx != x.x;
            x = {cx, chosen == EDGE_TOP ? tr->topY : tr->bottomY};
        } else {
            const bool right = chosen == EDGE_RIGHT;
            // A hit on the extension of a side, above or below the trapezoid, is pulled back to
            // the corner where the side ends.
            if (x.y > tr->topY) {
                x = {right ? tr->topRightX : tr->topLeftX, tr->topY};
                moved = true;
            } else if (x.y < tr->bottomY) {
                x = {right ? tr->bottomRightX : tr->bottomLeftX, tr->bottomY};
                moved = true;
            }
        }
        // After a clamp t no longer matches the distance covered, so the real length is measured.
        // Otherwise a slightly negative t counts as zero, which keeps remaining from growing.
        if (moved)
            tt = std::sqrt((x.x - pos.x) * (x.x - pos.x) + (x.y - pos.y) * (x.y - pos.y));
        else
            tt = std::fmax(tt, 0.0f);
        // dir is taken as unit length, so t counts as distance. With 10 left and an exit at 4, the
        // walk reaches the edge with 6 left; with 3 left it stops 3 along the ray and remaining
        // becomes exactly 0, the value callers test for.
        if (remaining >= tt) {
            pos = x;
            remaining -= tt;
        } else {
            pos = {pos.x + remaining * dir.x, pos.y + remaining * dir.y};
            remaining = 0;
        }
        return true;
    }

    // The caller passes a and b in clockwise order. side compares the wall with the walk: dir
    // (0.6, 0.8) against a top wall running (1, 0) gives 0.6, so side is 0 and the slide goes to
    // the right end. A square hit gives 0 and takes side 1.
    void Block(Vec2 a, Vec2 b, u32 edge) {
        seg.start = a;
        seg.end = b;
        seg.dir = {b.x - a.x, b.y - a.y};
        seg.edge = edge;
        seg.trap = trap;
        seg.plane = plane;
        Vec2 n;
        Vec2FastNormalize(&n, seg.dir);
        seg.side = Vec2Dot(n, dir) > 0 ? 0 : 1;
    }

    // Logs a mismatch between the heights of two neighbours that should share an edge, and lets
    // the walk continue. It does not go through s_warned, so it can log repeatedly.
    void CheckLevel(float a, float b) const {
        if (std::fabs(a - b) >= PATH_DIR_NEAR) Log("PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", 0);
    }

    // The usable portal of a side: switched on and paired. An unpaired one is a wall.
    const PathPortal* SidePortal(u16 index) const {
        // The index belongs to the map of the walk's current plane, so plane has to match the
        // trapezoid the index came from.
        if (index == PATH_PORTAL_NONE || plane >= c->set->maps.Count()) return nullptr;
        const PathMap& map = c->set->maps[plane];
        if (index >= map.portalCount) return nullptr;
        const PathPortal* p = &map.portals[index];
        // A portal onto a disabled plane counts as a wall too, as does one whose target plane has
        // no flags entry.
        if (!p->pair || p->targetPlane >= c->mapFlags.Count() ||
            (c->mapFlags[p->targetPlane] & PATH_MAP_DISABLED))
            return nullptr;
        return p;
    }

    // Crosses the last exit edge; true when a wall blocks it (the current wall segment is set).
    bool Cross() {
        PathTrapezoid* ct = trap;
        const float x = pos.x, y = pos.y;
        const Vec2 tl{ct->topLeftX, ct->topY}, tr{ct->topRightX, ct->topY};
        const Vec2 br{ct->bottomRightX, ct->bottomY}, bl{ct->bottomLeftX, ct->bottomY};
        switch (lastExit) {
            case EDGE_TOP:
            case EDGE_BOTTOM: {
                const bool top = lastExit == EDGE_TOP;
                // Slot 0 is the left neighbour and slot 1 the right one. The second is looked at
                // only when the first is set.
                PathTrapezoid* n1 = top ? ct->upper[0] : ct->lower[0];
                PathTrapezoid* n2 = top ? ct->upper[1] : ct->lower[1];
                const Vec2 left = top ? tl : bl, right = top ? tr : br;
                // lo and hi bound the opening shared with a neighbour: the overlap of this edge
                // with the neighbour's facing edge.
                auto lo = [&](const PathTrapezoid* n) {
                    return std::fmax(left.x, top ? n->bottomLeftX : n->topLeftX);
                };
                auto hi = [&](const PathTrapezoid* n) {
                    return std::fmin(right.x, top ? n->bottomRightX : n->topRightX);
                };
                // Walls run clockwise: left to right along the top, right to left along the bottom.
                auto wall = [&](Vec2 a, Vec2 b) {
                    if (top)
                        Block(a, b, lastExit);
                    else
                        Block(b, a, lastExit);
                    return true;
                };
                if (!n1) return wall(left, right);
                CheckLevel(left.y, top ? n1->bottomY : n1->topY);
                const float lo1 = lo(n1), hi1 = hi(n1);
                // What the single neighbour does not cover is wall. For an edge from 0 to 10 and a
                // neighbour from 3 to 8, x = 2 is blocked by the wall 0 to 3, x = 9 by the wall 8
                // to 10, and x = 5 crosses.
                if (!n2) {
                    if (x < lo1) return wall(left, {lo1, y});
                    if (x > hi1) return wall({hi1, y}, right);
                    trap = n1;
                    return false;
                }
                CheckLevel(left.y, top ? n2->bottomY : n2->topY);
                const float lo2 = lo(n2), hi2 = hi(n2);
                if (x < lo1) return wall(left, {lo1, y});
                if (x > hi2) return wall({hi2, y}, right);
                // Where the two openings touch and the point is exactly on the seam, the
                // horizontal direction decides. If they do not touch, the gap is wall: with
                // openings 0 to 4 and 6 to 10, x = 5 is blocked by the wall 4 to 6.
                if (x == hi1 && hi1 == lo2)
                    trap = dir.x > 0 ? n2 : n1;
                else if (x <= hi1)
                    trap = n1;
                else if (x >= lo2)
                    trap = n2;
                else
                    return wall({hi1, y}, {lo2, y});
                return false;
            }
            case EDGE_LEFT:
            case EDGE_RIGHT: {
                const bool leftSide = lastExit == EDGE_LEFT;
                if (const PathPortal* p = SidePortal(leftSide ? ct->leftPortal : ct->rightPortal)) {
                    const PathPortal* pair = p->pair;
                    // A side portal can lead to several trapezoids; the first whose facing side
                    // spans the point is taken.
                    for (u32 i = 0; i < pair->trapCount; ++i) {
                        PathTrapezoid* t = pair->traps[i];
                        // The facing side of t, from its top.
                        const Vec2 a =
                            leftSide ? Vec2{t->topRightX, t->topY} : Vec2{t->bottomLeftX, t->bottomY};
                        // For a right exit the left side of t is taken from the bottom up. The
                        // range test on r works the same in either orientation.
                        const Vec2 b =
                            leftSide ? Vec2{t->bottomRightX, t->bottomY} : Vec2{t->topLeftX, t->topY};
                        const Vec2 v{b.x - a.x, b.y - a.y};
                        // r is where the point projects onto the facing side. For a side from (5,
                        // 10) to (5, 0) and y = 4 it is (-6 * -10) / 100 = 0.6, which is in range.
                        // A side of zero length gives 0 / 0, which fails both comparisons and is
                        // passed over.
                        const float r = ((x - a.x) * v.x + (y - a.y) * v.y) / Vec2Dot(v, v);
                        if (r >= -PATH_DIR_PORTAL_SLACK && r <= 1 + PATH_DIR_PORTAL_SLACK) {
                            // plane and trap have to be set before Write, which records both; the
                            // waypoint marks where the plane changes.
                            plane = pair->ownPlane;
                            trap = t;
                            Write();
                            return false;
                        }
                    }
                }
                // No portal, or none of its trapezoids spans the point, so the whole side is the
                // wall.
                if (leftSide)
                    Block(bl, tl, EDGE_LEFT);
                else
                    Block(tr, br, EDGE_RIGHT);
                return true;
            }
            default:
                FATAL("direction walk without an exit edge");
        }
    }

    // Repeats Exit, Cross and BuildEdges from trapezoid to trapezoid. True means the distance ran
    // out or a wall was hit; with remaining still above zero it was a wall, and seg describes it
    // for Slide.
    bool Straight() {
        for (u32 guard = 0;;) {
            const bool found = Exit();
            // Tested before found, so a walk with no distance left succeeds even where no exit
            // edge exists.
            if (remaining == 0) {
                Write();
                return true;
            }
            // Degenerate data leaves no exit: ended as a guard ends it.
            if (!found) return Fail(PATH_DIR_STRAIGHT_LIMIT);
            if (Cross()) {
                Write();
                return true;
            }
            BuildEdges();
            if (!Step(&guard, PATH_DIR_STRAIGHT_LIMIT)) return false;
        }
    }

    // ---- Sliding ----
    static bool TopOpen(const PathTrapezoid* t) { return t->upper[0] || t->topRightX != t->topLeftX; }
    // An edge shrunk to a point with no neighbour, as at the tip of a triangle, is nothing to
    // follow, and Advance skips it.
    static bool BottomOpen(const PathTrapezoid* t) {
        return t->lower[0] || t->bottomRightX != t->bottomLeftX;
    }

    // Steps to the next edge in the direction of travel, clockwise for side 0 and counterclockwise
    // for side 1. From a side whose next horizontal edge is a bare tip, it goes directly to the
    // opposite side.
    static void Advance(WallSegment* s) {
        const PathTrapezoid* t = s->trap;
        const bool forward = s->side == 0;
        switch (s->edge) {
            case EDGE_TOP:
                s->edge = forward ? EDGE_RIGHT : EDGE_LEFT;
                break;
            case EDGE_RIGHT:
                if (forward)
                    s->edge = BottomOpen(t) ? EDGE_BOTTOM : EDGE_LEFT;
                else
                    s->edge = TopOpen(t) ? EDGE_TOP : EDGE_LEFT;
                break;
            case EDGE_BOTTOM:
                s->edge = forward ? EDGE_LEFT : EDGE_RIGHT;
                break;
            case EDGE_LEFT:
                if (forward)
                    s->edge = TopOpen(t) ? EDGE_TOP : EDGE_RIGHT;
                else
                    s->edge = BottomOpen(t) ? EDGE_BOTTOM : EDGE_RIGHT;
                break;
            default:
                FATAL("wall segment of no known edge");
        }
    }

    // The ends are given in clockwise order for both sides of travel; NextSegment derives dir from
    // them afterwards.
    static void Found(WallSegment* s, Vec2 a, Vec2 b) {
        s->start = a;
        s->end = b;
    }

    // TURN is indexed by the edge being left, so the edge is replaced in the same step as the
    // trapezoid. Going up through the top with side 0, the walk continues along the neighbour's
    // left edge.
    void Into(WallSegment* s, PathTrapezoid* n) const {
        s->trap = n;
        s->edge = TURN[s->side][s->edge];
    }

    // The portal scan at a side's corner; true when a trapezoid across it was taken.
    bool AcrossCorner(WallSegment* s, u16 index, u32 takeEqualSide) const {
        const PathPortal* p = SidePortal(index);
        if (!p) return false;
        PathTrapezoid* fallback = nullptr;
        PathTrapezoid* taken = nullptr;
        // Tops are not compared, so the order of the portal's list matters: the first trapezoid
        // with its bottom below pos.y wins. With pos.y = 5 and bottoms 8, 5 and 0, the first is
        // skipped; the second is taken at once if the side matches takeEqualSide, otherwise it is
        // only a fallback and the third is taken.
        for (u32 i = 0; i < p->pair->trapCount && !taken; ++i) {
            PathTrapezoid* t = p->pair->traps[i];
            if (t->bottomY > pos.y) continue;
            if (t->bottomY < pos.y || s->side == takeEqualSide)
                taken = t;
            else
                fallback = t;
        }
        if (!taken) taken = fallback;
        if (!taken) return false;
        // The edge is left unchanged. When the point is not at a corner of that edge on the new
        // trapezoid, the next Resolve turns it onto the following one.
        s->trap = taken;
        s->plane = p->pair->ownPlane;
        return true;
    }

    // One resolve step; true when the segment was found.
    bool Resolve(WallSegment* s) const {
        // Looks for wall at pos along s->edge. Either the wall's ends are filled in, or s moves to
        // another trapezoid or edge and the caller tries again; the walk's own state is not
        // touched.
        const PathTrapezoid* t = s->trap;
        const float x = pos.x, y = pos.y;
        const Vec2 tl{t->topLeftX, t->topY}, tr{t->topRightX, t->topY};
        const Vec2 br{t->bottomRightX, t->bottomY}, bl{t->bottomLeftX, t->bottomY};
        const bool s0 = s->side == 0, s1 = !s0;
        switch (s->edge) {
            case EDGE_TOP: {
                PathTrapezoid *n1 = t->upper[0], *n2 = t->upper[1];
                if (!n1) {
                    Found(s, tl, tr);
                    return true;
                }
                const float lo1 = std::fmax(tl.x, n1->bottomLeftX), hi1 = std::fmin(tr.x, n1->bottomRightX);
                // With one neighbour hi2 repeats hi1, so the test for wall on the right serves
                // both cases; lo2 is then not reached.
                const float lo2 = n2 ? std::fmax(tl.x, n2->bottomLeftX) : 0,
                            hi2 = n2 ? std::fmin(tr.x, n2->bottomRightX) : hi1;
                // On the exact end of an opening the direction of travel decides. For a top from 0
                // to 10 with a neighbour from 4 to 8 and x = 4, side 1 moves left and gets the
                // wall 0 to 4, while side 0 moves right and enters the neighbour.
                if (x < lo1 || (x == lo1 && s1 && lo1 > tl.x)) {
                    Found(s, tl, {lo1, y});
                    return true;
                }
                if (x > hi2 || (x == hi2 && s0 && hi2 < tr.x)) {
                    Found(s, {hi2, y}, tr);
                    return true;
                }
                if (!n2 || x < hi1 || (x == hi1 && s1)) {
                    Into(s, n1);
                    return false;
                }
                if (x > lo2 || (x == lo2 && s0)) {
                    Into(s, n2);
                    return false;
                }
                // Gap between two neighbours: with openings 0 to 4 and 6 to 10, side 0 at x = 4
                // gets the wall 4 to 6.
                Found(s, {hi1, y}, {lo2, y});
                return true;
            }
            case EDGE_BOTTOM: {
                // Mirror of the top. Clockwise now means right to left, so the side tests are
                // swapped and the larger x comes first in each wall.
                PathTrapezoid *n1 = t->lower[0], *n2 = t->lower[1];
                if (!n1) {
                    Found(s, br, bl);
                    return true;
                }
                const float lo1 = std::fmax(bl.x, n1->topLeftX), hi1 = std::fmin(br.x, n1->topRightX);
                const float lo2 = n2 ? std::fmax(bl.x, n2->topLeftX) : 0,
                            hi2 = n2 ? std::fmin(br.x, n2->topRightX) : hi1;
                if (x < lo1 || (x == lo1 && s0 && lo1 > bl.x)) {
                    Found(s, {lo1, y}, bl);
                    return true;
                }
                if (x > hi2 || (x == hi2 && s1 && hi2 < br.x)) {
                    Found(s, br, {hi2, y});
                    return true;
                }
                if (!n2 || x < hi1 || (x == hi1 && s0)) {
                    Into(s, n1);
                    return false;
                }
                if (x > lo2 || (x == lo2 && s1)) {
                    Into(s, n2);
                    return false;
                }
                Found(s, {lo2, y}, {hi1, y});
                return true;
            }
            case EDGE_LEFT:
                // Away from both corners the point is not at an end of this side, as after
                // stepping across a portal, so the walk turns onto the next edge.
                if (!Near(x, y, tl.x, tl.y) && !Near(x, y, bl.x, bl.y)) {
                    s->edge = TURN[s->side][EDGE_LEFT];
                    return false;
                }
                if (AcrossCorner(s, t->leftPortal, 1)) return false;
                Found(s, bl, tl);
                return true;
            case EDGE_RIGHT:
                if (!Near(x, y, tr.x, tr.y) && !Near(x, y, br.x, br.y)) {
                    s->edge = TURN[s->side][EDGE_RIGHT];
                    return false;
                }
                if (AcrossCorner(s, t->rightPortal, 0)) return false;
                Found(s, tr, br);
                return true;
            default:
                FATAL("wall segment of no known edge");
        }
    }

    bool NextSegment(WallSegment* out) {
        *out = seg;
        // The current wall has been followed to its end, so the search starts at the next edge.
        // Without this step Resolve could find the same wall again.
        Advance(out);
        for (u32 guard = 0;;) {
            if (Resolve(out)) break;
            if (!Step(&guard, PATH_DIR_RESOLVE_LIMIT)) return false;
        }
        out->dir = {out->end.x - out->start.x, out->end.y - out->start.y};
        return true;
    }

    // Moves to the end of the wall that side points at, or as far as remaining allows. The full
    // length is charged, with no reduction for the angle between wall and direction.
    void SlideAlong() {
        const Vec2 target = seg.side == 0 ? seg.end : seg.start;
        float len;
        if (seg.edge == EDGE_LEFT || seg.edge == EDGE_RIGHT) {
            len =
                std::sqrt((target.x - pos.x) * (target.x - pos.x) + (target.y - pos.y) * (target.y - pos.y));
            if (remaining >= len) {
                pos = target;
                remaining -= len;
            } else {
                // len exceeds remaining here, so it cannot be zero. With 4 left on a wall of 10, k
                // is 0.4.
                const float k = remaining / len;
                pos = {pos.x + (target.x - pos.x) * k, pos.y + (target.y - pos.y) * k};
                remaining = 0;
            }
            return;
        }
        // Top and bottom walls are level, so y is left alone and keeps the exact edge height
        // Resolve works with.
        len = std::fabs(target.x - pos.x);
        if (remaining >= len) {
            pos.x = target.x;
            remaining -= len;
        } else {
            pos.x += target.x > pos.x ? remaining : -remaining;
            remaining = 0;
        }
    }

    // Follows wall after wall until the distance runs out, the direction points away from the
    // wall, or a corner blocks it. In the second case remaining stays above zero and PathDirWalk
    // goes back to Straight.
    bool Slide() {
        for (u32 outer = 0;;) {
            SlideAlong();
            if (remaining == 0) {
                Write();
                return true;
            }
            const Vec2 was = seg.dir;
            WallSegment next;
            for (u32 inner = 0;;) {
                if (!NextSegment(&next)) return false;
                // Segments of zero length have no direction to judge, so they are stepped over,
                // under a limit of their own.
                if (next.dir.x != 0 || next.dir.y != 0) break;
                if (!next.trap) {
                    Write();
                    remaining = 0;
                    return true;
                }
                seg = next;
                if (!Step(&inner, PATH_DIR_INNER_LIMIT)) return false;
            }
            bool keepSliding = true, stopAll = false;
            const float len2 = Vec2Dot(next.dir, next.dir);
            // Shorter segments skip the direction tests and are simply followed.
            if (len2 >= PATH_DIR_MIN_SEGMENT_SQ) {
                const float len = std::sqrt(len2);
                const Vec2 n{next.dir.x / len, next.dir.y / len};
                // The inside lies to the right of a clockwise wall, so a negative cross product
                // means the direction leads off the wall. For a top wall (1, 0) and dir (0.6,
                // -0.8) it is -0.8, and the walk leaves.
                if (n.x * dir.y - n.y * dir.x < 0) {
                    keepSliding = false;
                } else {
                    // d measures progress along the next wall in the direction of travel. With dir
                    // (0.6, 0.8) at a top right corner, the right wall (0, -1) on side 0 gives
                    // -0.8: following it would lead backwards, so the walk ends there. A change of
                    // plane also ends the slide, but Straight then carries on.
                    float d = Vec2Dot(n, dir);
                    if (next.side == 1) d = -d;
                    if (d < 0)
                        keepSliding = false, stopAll = true;
                    else
                        keepSliding = next.plane == plane;
                }
            }
            if (!keepSliding) {
                plane = next.plane;
                trap = next.trap;
                Write();
                if (stopAll)
                    remaining = 0;
                else
                    BuildEdges();
                return true;
            }
            // Only a bend gets a waypoint; walls in one line are joined into a single stretch.
            if (Vec2Cross(was, next.dir) != 0) {
                plane = next.plane;
                trap = next.trap;
                Write();
            }
            seg = next;
            if (!Step(&outer, PATH_DIR_OUTER_LIMIT)) return false;
        }
    }
};

}  // namespace

void PathDirResetWarning() {
    s_warned = false;
}

// A nonzero stop ends the walk at the first wall; zero slides along it. The start is not written
// as such: the first waypoint is the first bend, plane change or stop. A zero outCount means bad
// input, no trapezoid at the start, or a guard limit reached, and out may still have been partly
// written.
void PathDirWalk(PathComponent* c, const PathPosition* start, float dirX, float dirY, float distance,
                 u32 stop, u32 maxWaypoints, u32* outCount, PathPosition* out) {
    ASSERT(c && c->set && start && maxWaypoints != 0 && outCount && out);
    *outCount = 0;
    // The walk ends when remaining equals 0, a test NaN can never meet.
    if (!std::isfinite(start->x) || !std::isfinite(start->y) || !std::isfinite(dirX) ||
        !std::isfinite(dirY) || !std::isfinite(distance))
        return;
    Walker w;
    w.c = c;
    // Negative distances would move the point backwards through walls.
    w.remaining = std::fmax(distance, 0.0f);
    w.dir = {dirX, dirY};
    // A direction almost parallel to an axis is replaced by one slightly off it, so neither
    // component is zero. The small component is positive whatever its sign was, and (0, 0) becomes
    // a walk toward negative x.
    if (std::fabs(dirY) < PATH_DIR_AXIS)
        w.dir = {dirX > 0 ? PATH_DIR_AXIS_MAJOR : -PATH_DIR_AXIS_MAJOR, PATH_DIR_AXIS};
    else if (std::fabs(dirX) < PATH_DIR_AXIS)
        w.dir = {PATH_DIR_AXIS, dirY > 0 ? PATH_DIR_AXIS_MAJOR : -PATH_DIR_AXIS_MAJOR};
    w.startArg = {start->x, start->y};
    w.startPlane = start->plane;
    PathPosition located;
    w.trap = PathLocate(c, start, &located);
    if (!w.trap) return;
    // PathLocate may have snapped the start onto its trapezoid, so the walk begins at that point
    // and not at the caller's.
    w.pos = {located.x, located.y};
    w.plane = start->plane;
    w.begin = w.cursor = out;
    w.end = out + maxWaypoints;
    w.BuildEdges();
    bool ok;
    if (stop) {
        ok = w.Straight();
    } else {
        // Straight and Slide alternate. If Straight ends in the trapezoid where the last slide
        // ended, another round would gain nothing, and the walk finishes there even with distance
        // left.
        const PathTrapezoid* prev = nullptr;
        ok = false;
        for (u32 guard = 0;;) {
            if (!w.Straight()) break;
            if (w.remaining == 0 || w.trap == prev) {
                ok = true;
                break;
            }
            if (!w.Slide()) break;
            if (w.remaining == 0) {
                ok = true;
                break;
            }
            if (!w.Step(&guard, PATH_DIR_SLIDE_LIMIT)) break;
            prev = w.trap;
        }
    }
    *outCount = ok ? u32(w.cursor - w.begin) : 0;
}
