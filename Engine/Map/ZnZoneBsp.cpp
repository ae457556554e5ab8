// The zone's BSP over its edges: the same polygon always builds the same tree (the generator is
// seeded the same for every zone), whatever zones came before it.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Random.h"
#include "Engine/Map/ZnApi.h"

namespace {

// Neighbouring edges of the polygon meet at a vertex, so a crossing with t close to 0 or 1 is
// usually that shared point. Splitting there would leave slivers.
constexpr float SPLIT_MIN = 0.0001f, SPLIT_MAX = 0.9999f;

// Positive means front. For a node at (0, 0) running along +x, the point (0, -1) gives 1. An empty
// front slot counts as inside, so the vertices must run with the zone's interior on that side. The
// value grows with the edge length and is not a distance.
float Side(const IZones::BspNode& n, float px, float py) {
    return (px - n.x) * n.dy - (py - n.y) * n.dx;
}

i32 ZnZoneBspAddNode(ZnZoneSet* set, float x, float y, float dx, float dy) {
    const i32 index = i32(set->nodes.Count());
    set->nodes.Push(IZones::BspNode{x, y, dx, dy, -1, -1});
    return index;
}

// A part goes to the child of its side: a new node there, or onto the work stack.
void ZnZoneBspPlace(ZnZoneSet* set, i32 node, bool front, float x, float y, float dx, float dy) {
    const i32 child = front ? set->nodes[u32(node)].front : set->nodes[u32(node)].back;
    if (child >= 0) {
        set->bspWork.Push(ZnBspWork{child, x, y, dx, dy});
        return;
    }
    const i32 added = ZnZoneBspAddNode(set, x, y, dx, dy);
    // Fetched after the new node was pushed, because the push can move the array.
    IZones::BspNode& n = set->nodes[u32(node)];
    (front ? n.front : n.back) = added;
}

void ZnZoneBspSplit(ZnZoneSet* set, i32 node, const ZnBspWork& s, float t) {
    // This reference must not be used after the first ZnZoneBspPlace, which may push a node and
    // move the array. With t = 0.3, an edge from (0, 0) by (10, 0) becomes (0, 0) by (3, 0) and
    // (3, 0) by (7, 0), one part for each side.
    const IZones::BspNode& n = set->nodes[u32(node)];
    const bool startFront = Side(n, s.x, s.y) >= 0.0f;
    const float mx = s.x + t * s.dx, my = s.y + t * s.dy;
    ZnZoneBspPlace(set, node, startFront, s.x, s.y, mx - s.x, my - s.y);
    ZnZoneBspPlace(set, node, !startFront, mx, my, s.x + s.dx - mx, s.y + s.dy - my);
}

// Carries one edge down from the root until it finds a free child slot. Parts of a split edge that
// have further to go wait on bspWork. ZnZoneTestSegment uses the same stack, so neither may run
// inside the other.
void ZnZoneBspInsert(ZnZoneSet* set, i32 root, const ZnBspWork& edge) {
    set->bspWork.Clear();
    set->bspWork.Push(ZnBspWork{root, edge.x, edge.y, edge.dx, edge.dy});
    while (!set->bspWork.IsEmpty()) {
        const ZnBspWork s = set->bspWork.Last();
        set->bspWork.Pop();
        i32 node = s.node;
        for (;;) {
            const IZones::BspNode& n = set->nodes[u32(node)];
            float t = 0, u = 0;
            if (MathSegmentIntersect2d({s.x, s.y}, {s.dx, s.dy}, {n.x, n.y}, {n.dx, n.dy}, &t, &u) &&
                t > SPLIT_MIN && t < SPLIT_MAX) {
                ZnZoneBspSplit(set, node, s, t);
                break;
            }
            // The midpoint decides the side, since an end of the edge may lie right on the node's
            // line, where the sign says nothing useful.
            const bool front = Side(n, s.x + 0.5f * s.dx, s.y + 0.5f * s.dy) > 0.0f;
            const i32 child = front ? n.front : n.back;
            if (child < 0) {
                const i32 added = ZnZoneBspAddNode(set, s.x, s.y, s.dx, s.dy);
                IZones::BspNode& parent = set->nodes[u32(node)];
                (front ? parent.front : parent.back) = added;
                break;
            }
            node = child;
        }
    }
}

}  // namespace

// Returns an index into the shared node array. Child links are indices into it too, so the trees
// of several zones can sit side by side. Four vertices give the open edges 0-1, 1-2 and 2-3 in
// shuffled order, followed by 3-0.
i32 ZnZoneBspBuild(ZnZoneSet* set, const Vec2* v, u32 count) {
    ASSERT(set);
    ASSERT_MSG(count > 2 && v, "A zone needs at least three vertices");
    RandomPm gen;
    RandomPmSeed(&gen, 0);
    const u32 open = count - 1;
    // Open edges by their start vertex, shuffled; the closing edge goes in last.
    Array<u32> order;
    order.SetCount(open);
    for (u32 i = 0; i < open; ++i) order[i] = i;
    for (u32 p = 0; p < open; ++p) {
        // The shape of the tree depends on the exact sequence of draws, so changing this loop
        // gives other trees for the same polygons.
        const u32 q = RandomPmNext(&gen) % open;
        const u32 swap = order[p];
        order[p] = order[q];
        order[q] = swap;
    }
    auto edge = [v](u32 i, u32 j) { return ZnBspWork{0, v[i].x, v[i].y, v[j].x - v[i].x, v[j].y - v[i].y}; };
    const ZnBspWork first = edge(order[0], order[0] + 1);
    const i32 root = ZnZoneBspAddNode(set, first.x, first.y, first.dx, first.dy);
    for (u32 p = 1; p < open; ++p) ZnZoneBspInsert(set, root, edge(order[p], order[p] + 1));
    ZnZoneBspInsert(set, root, edge(count - 1, 0));
    return root;
}

// Squared distance to the endless line through the node's edge, not to the edge itself. For a node
// at (0, 0) by (2, 0) and p = (3, 4) it is 25 - 6 * 6 / 4 = 16.
float ZnZoneLineDistSq(const IZones::BspNode& n, const Vec2& p) {
    const float vx = p.x - n.x, vy = p.y - n.y;
    const float vv = vx * vx + vy * vy;
    const float dd = n.dx * n.dx + n.dy * n.dy;
    // A zero-length edge (a repeated vertex) has no line: the distance to its point.
    if (dd == 0.0f) return vv;
    const float vd = vx * n.dx + vy * n.dy;
    return vv - vd * vd / dd;
}

// Walks down to an empty child slot: on the front side the point is inside, on the back side
// outside. A point exactly on a node's line has side 0 and goes to the back.
bool ZnZoneContainsPoint(const ZnZoneSet* set, const IZones::Zone* zone, const Vec2& p) {
    ASSERT(set && zone);
    i32 node = zone->bspRoot;
    for (;;) {
        const IZones::BspNode& n = set->nodes[u32(node)];
        const bool front = Side(n, p.x, p.y) > 0.0f;
        const i32 child = front ? n.front : n.back;
        if (child < 0) return front;
        node = child;
    }
}

// Where the disc comes nearer to a node's line than its radius, both subtrees have to accept it,
// and a missing child there refuses it. The node lines are endless, so a disc near the extension
// of an edge can be refused as well. With radius 0 this comes down to the point test.
bool ZnZoneContainsDisc(ZnZoneSet* set, const IZones::Zone* zone, const Vec2& p, float radius) {
    ASSERT(set && zone);
    const float r2 = radius * radius;
    Array<i32>& stack = set->discStack;
    stack.Clear();
    stack.Push(zone->bspRoot);
    while (!stack.IsEmpty()) {
        i32 node = stack.Last();
        stack.Pop();
        for (;;) {
            const IZones::BspNode& n = set->nodes[u32(node)];
            if (ZnZoneLineDistSq(n, p) < r2) {
                if (n.front < 0 || n.back < 0) {
                    stack.Clear();
                    return false;
                }
                stack.Push(n.front);
                stack.Push(n.back);
                break;
            }
            const bool front = Side(n, p.x, p.y) > 0.0f;
            const i32 child = front ? n.front : n.back;
            if (child < 0) {
                if (!front) {
                    stack.Clear();
                    return false;
                }
                break;
            }
            node = child;
        }
    }
    return true;
}

// Sends the segment down the tree and cuts it where it crosses a node's line. A piece that ends in
// an empty front slot sets touches, and one that ends in an empty back slot clears wholly.
// ZnZoneClassifySquare reads the two together.
bool ZnZoneTestSegment(ZnZoneSet* set, const IZones::Zone* zone, const Vec2& origin, const Vec2& delta,
                       bool* wholly) {
    ASSERT(set && zone && wholly);
    bool touches = false;
    *wholly = true;
    Array<ZnBspWork>& stack = set->bspWork;
    stack.Clear();
    stack.Push(ZnBspWork{zone->bspRoot, origin.x, origin.y, delta.x, delta.y});
    while (!stack.IsEmpty()) {
        ZnBspWork s = stack.Last();
        stack.Pop();
        i32 node = s.node;
        for (;;) {
            const IZones::BspNode& n = set->nodes[u32(node)];
            const float u = Side(n, s.x, s.y), v = Side(n, s.x + s.dx, s.y + s.dy);
            if (u > 0.0f && v >= 0.0f) {
                if (n.front < 0) {
                    touches = true;
                    break;
                }
                node = n.front;
            } else if ((u < 0.0f && v > 0.0f) || (u > 0.0f && v < 0.0f)) {
                // The signs of u and v differ here, so the divisor is not zero. With u = 3 and v =
                // -1, t is 0.75 and the first three quarters form the front part.
                const float t = u / (u - v);
                const float mx = s.x + t * s.dx, my = s.y + t * s.dy;
                const ZnBspWork first{0, s.x, s.y, mx - s.x, my - s.y};
                const ZnBspWork second{0, mx, my, s.x + s.dx - mx, s.y + s.dy - my};
                ZnBspWork frontPart = u > 0.0f ? first : second;
                ZnBspWork backPart = u > 0.0f ? second : first;
                if (n.front < 0) {
                    touches = true;
                } else {
                    frontPart.node = n.front;
                    stack.Push(frontPart);
                }
                if (n.back < 0) {
                    *wholly = false;
                } else {
                    backPart.node = n.back;
                    stack.Push(backPart);
                }
                break;
            } else {
                if (n.back < 0) {
                    *wholly = false;
                    break;
                }
                node = n.back;
            }
        }
    }
    return touches;
}
