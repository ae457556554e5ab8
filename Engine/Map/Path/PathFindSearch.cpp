// The best-first search over trapezoids and portals, its node bookkeeping and its fallbacks.
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Path/PathApi.h"

using IPath::PathNode;

namespace {

using OpenQueue = PriQ<float, true>;

// With lo above hi the result is hi, and fmax turns a NaN v into lo.
float Clamp(float v, float lo, float hi) {
    return std::fmin(std::fmax(v, lo), hi);
}

float FastLength(float dx, float dy) {
    float d = dx * dx + dy * dy;
    MathFastSqrt(&d);
    return d;
}

bool Finite2(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

struct Search {
    PathComponent* c;
    Vec2 goal;
    float maxCost;
};

// Takes the smaller of the goal's distances to the bottom and the top edge. With a bottom edge
// from x 0 to 10 at y 0, a top edge at y 8 and the goal at (13, -4), the bottom edge wins with 5,
// from offsets 3 and -4. A goal level with the trapezoid earns the PATH_HEURISTIC_INSIDE discount,
// whatever its x.
float Heuristic(const Vec2& g, const PathTrapezoid* t) {
    const float below = FastLength(g.x - Clamp(g.x, t->bottomLeftX, t->bottomRightX), g.y - t->bottomY);
    const float above = FastLength(g.x - Clamp(g.x, t->topLeftX, t->topRightX), g.y - t->topY);
    float h = std::fmin(below, above);
    if (t->bottomY <= g.y && g.y <= t->topY) h -= PATH_HEURISTIC_INSIDE;
    return h;
}

void Open(PathComponent* c, PathTrapezoid* t, PathNode* parent, const PathPosition& entry, float g, float f) {
    PathNode* n = PathSearchNodeOf(c, t);
    // Keys are negated costs: a node at f 12 has key -12, so a new route at 15 is turned away,
    // while one at 10, or an equal 12, replaces it.
    if (n && n->link.m_key > -f) return;
    if (n) {
        // The heap is ordered by m_key, so a queued node must come out before its key changes.
        if (n->link.m_queue) PriQRemoveObject(&c->open, n);
    } else {
        n = new (PoolAlloc(&c->nodePool, sizeof(PathNode), __FILE_NAME__)) PathNode{};
        c->searchNodes.Push(n);
        // Stored as index plus one, because 0 marks a trapezoid without a node.
        c->trapWords[t->serial] = c->searchNodes.Count();
    }
    n->expanded = 0;
    n->g = g;
    n->link.m_key = -f;
    n->parent = parent;
    n->entry = entry;
    n->entry.trap = t;
    PriQInsert(&c->open, n);
}

void Relax(const Search& s, PathNode* from, const PathPosition& x) {
    const PathPosition& p = from->entry;
    const float g = from->g + FastLength(x.x - p.x, x.y - p.y);
    const float h = Heuristic(s.goal, x.trap);
    // The limit is tested on g, the length walked so far, not on the estimate f.
    if (g < s.maxCost) Open(s.c, x.trap, from, x, g, g + h);
}

bool Expanded(const PathComponent* c, const PathTrapezoid* t) {
    const PathNode* n = PathSearchNodeOf(c, t);
    return n && n->expanded;
}

// Across the shared stretch lo..hi of a top or bottom edge at height y.
void ExpandEdge(const Search& s, PathNode* e, PathTrapezoid* n, float lo, float hi, float y) {
    const PathPosition& p = e->entry;
    const Vec2& g = s.goal;
    float x = 0;
    bool ahead = false;
    if (g.y != p.y) {
        float inv = g.y - p.y;
        MathFastReciprocal(&inv);
        // t is where the straight line from the entry point to the goal reaches height y. From (0,
        // 0) to (100, 50) with y 10 it is 0.2, which gives x 20, then moved into lo..hi. A
        // negative t means the edge lies away from the goal, and the blend below is used.
        const float t = (y - p.y) * inv;
        if (t >= 0) {
            x = Clamp(p.x + (g.x - p.x) * t, lo, hi);
            ahead = true;
        }
    }
    if (!ahead) x = PATH_BLEND_NEAR * Clamp(p.x, lo, hi) + PATH_BLEND_FAR * Clamp(g.x, lo, hi);
    Relax(s, e, PathPosition{x, y, p.plane, n});
}

float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

void ExpandPortal(const Search& s, PathNode* e, u16 index, bool left) {
    const PathComponent* c = s.c;
    const PathTrapezoid* ct = e->entry.trap;
    if (index == PATH_PORTAL_NONE || e->entry.plane >= c->set->maps.Count()) return;
    const PathMap& map = c->set->maps[e->entry.plane];
    if (index >= map.portalCount) return;
    const PathPortal* portal = &map.portals[index];
    const PathPortal* pair = portal->pair;
    if ((portal->side & PATH_PORTAL_NEVER) || !pair || portal->targetPlane >= c->mapFlags.Count() ||
        (c->mapFlags[portal->targetPlane] & PATH_MAP_DISABLED))
        return;
    const PathPosition& p = e->entry;
    for (u32 i = 0; i < pair->trapCount; ++i) {
        PathTrapezoid* t = pair->traps[i];
        if (Expanded(c, t)) continue;
        Vec2 a, b;
        if (left) {
            // a is the lower of the two tops and b the higher of the two bottoms, each taken on
            // the side where the trapezoids face each other.
            a = ct->topY < t->topY ? Vec2{ct->topLeftX, ct->topY} : Vec2{t->topRightX, t->topY};
            b = ct->bottomY > t->bottomY ? Vec2{ct->bottomLeftX, ct->bottomY}
                                         : Vec2{t->bottomRightX, t->bottomY};
        } else {
            a = ct->topY < t->topY ? Vec2{ct->topRightX, ct->topY} : Vec2{t->topLeftX, t->topY};
            b = ct->bottomY > t->bottomY ? Vec2{ct->bottomRightX, ct->bottomY}
                                         : Vec2{t->bottomLeftX, t->bottomY};
        }
        if (a.y < b.y) continue;  // no vertical overlap
        const Vec2 v{b.x - a.x, b.y - a.y};
        const Vec2 from{p.x, p.y};
        const Vec2 toward{s.goal.x - p.x, s.goal.y - p.y};
        float r = 0, unused = 0;
        if (MathSegmentIntersect2d(a, v, from, toward, &r, &unused) && r >= 0) {
            r = std::fmin(r, 1.0f);
        } else {
            float inv = v.x * v.x + v.y * v.y;
            MathFastReciprocal(&inv);
            // Projections of the entry point and the goal onto the portal, as fractions from a to
            // b. With a at (0, 100) and b at (0, 0), a point at y 75 gives 0.25.
            const float rp = ((p.x - a.x) * v.x + (p.y - a.y) * v.y) * inv;
            const float rg = ((s.goal.x - a.x) * v.x + (s.goal.y - a.y) * v.y) * inv;
            r = PATH_BLEND_NEAR * Clamp01(rp) + PATH_BLEND_FAR * Clamp01(rg);
        }
        Relax(s, e, PathPosition{a.x + r * v.x, a.y + r * v.y, pair->ownPlane, t});
    }
}

void Expand(const Search& s, PathNode* e) {
    const PathTrapezoid* ct = e->entry.trap;
    // Neighbours already expanded are skipped here and in ExpandPortal, so Open does not put a
    // closed node back in the queue.
    for (PathTrapezoid* n : ct->upper)
        if (n && !Expanded(s.c, n))
            ExpandEdge(s, e, n, std::fmax(ct->topLeftX, n->bottomLeftX),
                       std::fmin(ct->topRightX, n->bottomRightX), n->bottomY);
    for (PathTrapezoid* n : ct->lower)
        if (n && !Expanded(s.c, n))
            ExpandEdge(s, e, n, std::fmax(ct->bottomLeftX, n->topLeftX),
                       std::fmin(ct->bottomRightX, n->topRightX), n->topY);
    ExpandPortal(s, e, ct->leftPortal, true);
    ExpandPortal(s, e, ct->rightPortal, false);
}

// Makes each parent field name the next node toward the end of the chain.
void Reverse(PathNode* last) {
    // During the search a parent leads back to the start. A chain A, B, C with C.parent = B and
    // B.parent = A ends up with A.parent = B, B.parent = C and no parent on C.
    PathNode* prev = nullptr;
    while (last) {
        PathNode* next = last->parent;
        last->parent = prev;
        prev = last;
        last = next;
    }
}

}  // namespace

PathNode* PathSearchNodeOf(const PathComponent* c, const PathTrapezoid* trap) {
    const u32 word = c->trapWords[trap->serial];
    return word ? c->searchNodes[word - 1] : nullptr;
}

// Leaves its nodes and queue in the component, since result->node and the parent links point into
// them. PathSearchReset has to run before the next search.
void PathSearchExplore(PathComponent* c, const PathPosition* start, float goalX, float goalY, u32 goalPlane,
                       float maxCost, PathSearchResult* result) {
    ASSERT(c && c->set && start && result);
    *result = PathSearchResult{PATH_SEARCH_NO_START, *start, {goalX, goalY, goalPlane, nullptr}, nullptr};
    if (!Finite2(start->x, start->y) || !Finite2(goalX, goalY) || !std::isfinite(maxCost)) return;
    PathTrapezoid* startTrap = FindBufferTrapezoid(c, start);
    if (!startTrap) return;
    result->start.trap = startTrap;
    const PathPosition goalArg{goalX, goalY, goalPlane, nullptr};
    PathTrapezoid* goalTrap = PathLocate(c, &goalArg, &result->goal);
    // A null goalTrap matches no popped node either, so the loop then runs through everything
    // reachable within maxCost.
    if (goalTrap == startTrap) {
        result->end = PATH_SEARCH_SAME;
        return;
    }
    if (c->open.m_nodeOffset == PRIQ_OFFSET_UNSET) PriQSetIndex(&c->open, PRIQ_NODE_OFFSET(PathNode, link));
    const Search s{c, {goalX, goalY}, maxCost};
    Open(c, startTrap, nullptr, result->start, 0, 0);
    float best = INFINITY;
    PathTrapezoid* bestTrap = nullptr;
    u32 bestPlane = 0;
    while (PriQCount(&c->open)) {
        PathNode* e = static_cast<PathNode*>(PriQPop(&c->open));
        e->expanded = 1;
        if (e->entry.trap == goalTrap) {
            result->end = PATH_SEARCH_GOAL;
            result->node = e;
            return;
        }
        const float goal2[2] = {goalX, goalY};
        const float q = PathTrapDistSq(goal2, e->entry.trap);
        // Remembers the expanded trapezoid closest to the goal; on a tie the first one stays.
        if (q < best) {
            best = q;
            bestTrap = e->entry.trap;
            bestPlane = e->entry.plane;
        }
        Expand(s, e);
    }
    const float goal2[2] = {goalX, goalY};
    // The goal's own trapezoid was not reached, but the closest one reached covers the same point,
    // so the goal is moved to that trapezoid and its plane.
    if (bestTrap && PathTrapContains(goal2, bestTrap)) {
        result->end = PATH_SEARCH_NEAREST;
        result->goal = PathPosition{goalX, goalY, bestPlane, bestTrap};
        result->node = PathSearchNodeOf(c, bestTrap);
        return;
    }
    result->end = PATH_SEARCH_STRAIGHT;
}

void PathSearchReset(PathComponent* c) {
    ASSERT(c);
    // Emptied in place: the heap keeps its storage for the next search.
    OpenQueue* q = &c->open;
    // The heap lets go of the nodes before they are freed, and trapWords is cleared through
    // entry.trap while each node is still alive.
    for (u32 i = 0; i < q->m_count; ++i) {
        q->m_heap[i]->m_queue = nullptr;
        q->m_heap[i]->m_index = 0;
    }
    q->m_count = 0;
    for (PathNode* n : c->searchNodes) {
        c->trapWords[n->entry.trap->serial] = 0;
        n->~PathNode();
        PoolFree(&c->nodePool, n);
    }
    c->searchNodes.Clear();
}

void PathSearch(PathComponent* c, const PathPosition* start, float goalX, float goalY, u32 goalPlane,
                float maxCost, u32 maxWaypoints, u32* outCount, PathPosition* out) {
    ASSERT(maxWaypoints != 0 && outCount && out);
    *outCount = 0;
    PathSearchResult r;
    PathSearchExplore(c, start, goalX, goalY, goalPlane, maxCost, &r);
    switch (r.end) {
        case PATH_SEARCH_NO_START:
            // Neither this case nor PATH_SEARCH_SAME opened a node, so both return without
            // PathSearchReset.
            return;
        case PATH_SEARCH_SAME:
            out[0] = r.goal;
            *outCount = 1;
            return;
        case PATH_SEARCH_GOAL:
        case PATH_SEARCH_NEAREST:
            // PathChainWalk follows parent from the start onward, so the links must be turned
            // first.
            Reverse(r.node);
            PathChainWalk(c, &r.start, &r.goal, maxWaypoints, outCount, out);
            break;
        case PATH_SEARCH_STRAIGHT: {
            Vec2 dir;
            Vec2FastNormalize(&dir, Vec2{goalX - start->x, goalY - start->y});
            PathDirWalk(c, start, dir.x, dir.y, maxCost, 1, maxWaypoints, outCount, out);
            break;
        }
    }
    PathSearchReset(c);
}
