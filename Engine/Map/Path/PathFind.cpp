// Point location: the exact and the buffered descent through a plane's node graph, the trapezoid
// containment and distance tests, and the snapping of a point just outside onto its trapezoid.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// Returns null for a plane number out of range, and both searches then report no trapezoid.
const PathMap* PlaneOf(const PathComponent* c, const PathPosition* p) {
    ASSERT(c && c->set && p);
    // Plane numbers come from the server.
    return p->plane < c->set->maps.Count() ? &c->set->maps[p->plane] : nullptr;
}

void Warn(const char* text) {
    if (!MapIsPlayingBack())
        LogPrintA(1, "%s", text);
}

// Positive when b lies counterclockwise of a, with y pointing up; PathTrapContains relies on this
// sign.
float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// Squared distance from p to the segment s -> e, the parameter through the approximate reciprocal.
float SegmentDistSq(const float* p, float sx, float sy, float ex, float ey) {
    // The nearest point is limited to the ends of the segment. One of zero length is treated as
    // its start, which also avoids the reciprocal of zero.
    const float vx = ex - sx, vy = ey - sy;
    float cx = sx, cy = sy;
    if (vx != 0 || vy != 0) {
        float inv = vx * vx + vy * vy;
        MathFastReciprocal(&inv);
        const float t = ((p[0] - sx) * vx + (p[1] - sy) * vy) * inv;
        if (t > 1) {
            cx = ex;
            cy = ey;
        } else if (t >= 0) {
            cx = sx + t * vx;
            cy = sy + t * vy;
        }
    }
    const float dx = p[0] - cx, dy = p[1] - cy;
    return dx * dx + dy * dy;
}

struct Candidate {
    float x, y, distSq;
};

// Only a strictly smaller distance replaces the best, so on a tie the earlier offer stands.
// PathTrapSnap offers top, bottom, right and then left.
void Offer(Candidate* best, const float* p, float x, float y) {
    const float dx = p[0] - x, dy = p[1] - y;
    const float d = dx * dx + dy * dy;
    if (d < best->distSq)
        *best = {x, y, d};
}

// Needs sx <= ex. Within the wall p's own x is used instead of one computed from t, so it carries
// no rounding error.
void SnapWall(Candidate* best, const float* p, float sx, float ex, float y) {
    ASSERT(ex >= sx);
    const float w = ex - sx;
    float x = sx;
    if (w != 0) {
        const float t = (p[0] - sx) / w;
        x = t <= 0 ? sx : (t >= 1 ? ex : p[0]);
    }
    Offer(best, p, std::fmin(std::fmax(x, sx), ex), y);
}

// Needs the upper end first: the final clamp keeps y between ey and sy, and with the ends swapped
// it would give a wrong height.
void SnapSide(Candidate* best, const float* p, float sx, float sy, float ex, float ey) {
    const float vx = ex - sx, vy = ey - sy;
    float x = sx, y = sy;
    if (vx != 0 || vy != 0) {
        const float t = ((p[0] - sx) * vx + (p[1] - sy) * vy) / (vx * vx + vy * vy);
        if (t >= 1) {
            x = ex;
            y = ey;
        } else if (t > 0) {
            x = sx + t * vx;
            y = sy + t * vy;
        }
    }
    Offer(best, p, x, std::fmin(std::fmax(y, ey), sy));
}

}  // namespace

bool PathTrapContains(const float* p, const PathTrapezoid* t) {
    ASSERT(p && t);
    // Points exactly on the top or bottom count as outside, while points on the left or right side
    // count as inside.
    if (!(t->bottomY < p[1] && p[1] < t->topY))
        return false;
    // Both sides are taken from top to bottom. With sides at x = 0 and x = 8, heights 0 to 10 and
    // p = (3, 5), left is 30 and right is -50, so the point is inside.
    const float left = Cross(t->bottomLeftX - t->topLeftX, t->bottomY - t->topY, p[0] - t->topLeftX, p[1] - t->topY);
    const float right =
        Cross(t->bottomRightX - t->topRightX, t->bottomY - t->topY, p[0] - t->topRightX, p[1] - t->topY);
    return left >= 0 && right <= 0;
}

float PathTrapDistSq(const float* p, const PathTrapezoid* t) {
    ASSERT(p && t);
    if (PathTrapContains(p, t))
        return 0;
    const float corners[4][2] = {
        {t->topLeftX, t->topY}, {t->topRightX, t->topY}, {t->bottomRightX, t->bottomY}, {t->bottomLeftX, t->bottomY}};
    float best = INFINITY;
    // The mask wraps the last corner back to the first, closing the outline.
    for (u32 i = 0; i < 4; ++i) {
        const float* s = corners[i];
        const float* e = corners[(i + 1) & 3];
        const float d = SegmentDistSq(p, s[0], s[1], e[0], e[1]);
        if (d < best)
            best = d;
    }
    return best;
}

void PathTrapSnap(const float* p, const PathTrapezoid* t, float* out) {
    ASSERT(p && t && out);
    Candidate best{p[0], p[1], INFINITY};
    // The top and bottom are offered at full width; only the slanted sides below are moved inward.
    SnapWall(&best, p, t->topLeftX, t->topRightX, t->topY);
    SnapWall(&best, p, t->bottomLeftX, t->bottomRightX, t->bottomY);
    float tl = t->topLeftX, tr = t->topRightX, bl = t->bottomLeftX, br = t->bottomRightX;
    // Each horizontal edge is inset on its own, since one may be wide and the other a mere tip.
    // Narrow ones are left alone, so that the two ends cannot trade places.
    if (tr - tl >= PATH_SNAP_MIN_WIDTH) {
        tl += PATH_SNAP_INSET;
        tr -= PATH_SNAP_INSET;
    }
    if (br - bl >= PATH_SNAP_MIN_WIDTH) {
        bl += PATH_SNAP_INSET;
        br -= PATH_SNAP_INSET;
    }
    SnapSide(&best, p, tr, t->topY, br, t->bottomY);
    SnapSide(&best, p, tl, t->topY, bl, t->bottomY);
    out[0] = best.x;
    out[1] = best.y;
}

PathTrapezoid* FindTrapezoid(PathComponent* c, const PathPosition* position) {
    const PathMap* m = PlaneOf(c, position);
    if (!m)
        return nullptr;
    const float x = position->x, y = position->y;
    // The stack belongs to the component and is cleared at each search, so two searches on one
    // component must not overlap.
    Array<PathQueryNode*>& stack = c->nodeStack;
    stack.Clear();
    stack.Push(m->root);
    for (u32 steps = 1; !stack.IsEmpty(); ++steps) {
        // The limit bounds the descent if the graph loops; the search then counts as having found
        // nothing.
        if (steps >= PATH_FIND_STEP_LIMIT) {
            Warn("Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        PathQueryNode* node = stack.Last();
        stack.Pop();
        // An empty child is a dead end, and the search goes on with what is left on the stack.
        if (!node)
            continue;
        switch (node->kind) {
            case PATH_NODE_TRAP:
                return reinterpret_cast<PathTrapNode*>(node)->trap;
            case PATH_NODE_POINT: {
                const PathPointNode* n = reinterpret_cast<PathPointNode*>(node);
                // Compares by y first and by x only when y is equal. For a node at (4, 5) the
                // query (6, 5) goes above. An exact match pushes both children, and above, pushed
                // last, is tried first.
                const float d = y - n->y;
                const float e = d != 0 ? d : x - n->x;
                if (e > 0) {
                    stack.Push(n->above);
                } else if (e < 0) {
                    stack.Push(n->below);
                } else {
                    stack.Push(n->below);
                    stack.Push(n->above);
                }
                break;
            }
            case PATH_NODE_LINE: {
                const PathLineNode* n = reinterpret_cast<PathLineNode*>(node);
                // The sign tells the side of the line. For a line pointing down, (0, -1), from the
                // origin, the point (2, 0) gives s = 2 and goes to right. A point on the line
                // tries right first, then left.
                const float s = (y - n->y) * n->dx - (x - n->x) * n->dy;
                if (s > 0) {
                    stack.Push(n->right);
                } else if (s < 0) {
                    stack.Push(n->left);
                } else {
                    stack.Push(n->left);
                    stack.Push(n->right);
                }
                break;
            }
            default:
                FATAL("path node of no known kind");
        }
    }
    return nullptr;
}

PathTrapezoid* FindBufferTrapezoid(PathComponent* c, const PathPosition* position) {
    const PathMap* m = PlaneOf(c, position);
    if (!m)
        return nullptr;
    // The visited set is shared through the component and has to be empty on entry, or nodes left
    // from an earlier search would be skipped.
    ASSERT(c->visited.count == 0);
    const float p[2] = {position->x, position->y};
    Array<PathQueryNode*>& stack = c->nodeStack;
    stack.Clear();
    stack.Push(m->root);
    float best = INFINITY;
    PathTrapezoid* candidate = nullptr;
    for (u32 steps = 1; !stack.IsEmpty(); ++steps) {
        if (steps >= PATH_FIND_STEP_LIMIT) {
            Warn("Path: FindBufferTrapezoid loop count exceeded");
            candidate = nullptr;
            // Leaves the loop instead of returning, so that the visited set is still cleared
            // below.
            break;
        }
        PathQueryNode* node = stack.Last();
        stack.Pop();
        // Near a dividing line both children are followed, so one node can be reached by several
        // routes; the set makes sure it is handled once.
        if (!node || IdCacheContains(&c->visited, node->id))
            continue;
        IdCacheAddArray(&c->visited, 1, &node->id);
        if (node->kind == PATH_NODE_TRAP) {
            PathTrapezoid* trap = reinterpret_cast<PathTrapNode*>(node)->trap;
            const float q = PathTrapDistSq(p, trap);
            // Distance zero cannot be beaten, so the search stops. Otherwise the nearest trapezoid
            // strictly within the band is kept while the rest of the stack is worked through.
            if (q == 0) {
                candidate = trap;
                break;
            }
            if (q < best && q < PATH_LOCATE_BAND_SQ) {
                best = q;
                candidate = trap;
            }
        } else if (node->kind == PATH_NODE_POINT) {
            const PathPointNode* n = reinterpret_cast<PathPointNode*>(node);
            // Unlike the exact search, x is not compared here: any point within the band of the
            // node's height follows both children.
            const float d = p[1] - n->y;
            if (d > PATH_LOCATE_BAND) {
                stack.Push(n->above);
            } else if (d < -PATH_LOCATE_BAND) {
                stack.Push(n->below);
            } else {
                stack.Push(n->below);
                stack.Push(n->above);
            }
        } else if (node->kind == PATH_NODE_LINE) {
            const PathLineNode* n = reinterpret_cast<PathLineNode*>(node);
            // Scaling by the inverse length turns the side test into a signed distance that can be
            // compared with the band. For a line direction (3, 4) the factor is about 1/5, so a
            // raw value of 10 means a distance of about 2.
            float scale = n->dx * n->dx + n->dy * n->dy;
            MathFastRsqrt(&scale);
            const float e = ((p[1] - n->y) * n->dx - (p[0] - n->x) * n->dy) * scale;
            if (e > PATH_LOCATE_BAND) {
                stack.Push(n->right);
            } else if (e < -PATH_LOCATE_BAND) {
                stack.Push(n->left);
            } else {
                stack.Push(n->left);
                stack.Push(n->right);
            }
        } else {
            FATAL("path node of no known kind");
        }
    }
    IdCacheClear(&c->visited);
    return candidate;
}

// Tries the exact search first and keeps the position unchanged if it succeeds. Only then does it
// look for a trapezoid within the band and snap the point onto it. On failure out holds the input
// position with a null trap.
PathTrapezoid* PathLocate(PathComponent* c, const PathPosition* position, PathPosition* out) {
    ASSERT(position && out);
    const PathPosition in = *position;  // out may be the same record
    *out = {in.x, in.y, in.plane, nullptr};
    PathTrapezoid* trap = FindTrapezoid(c, &in);
    if (trap) {
        out->trap = trap;
        return trap;
    }
    trap = FindBufferTrapezoid(c, &in);
    if (!trap)
        return nullptr;
    const float p[2] = {in.x, in.y};
    float snapped[2];
    PathTrapSnap(p, trap, snapped);
    *out = {snapped[0], snapped[1], in.plane, trap};
    return trap;
}
