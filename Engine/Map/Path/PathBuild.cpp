// Builds one plane's trapezoid map and its point-location graph by inserting its segments one by
// one. Geometry from the archive can be numerically awkward: a broken invariant fails the plane
// (PathBuildFail) instead of the program, and every walk is bounded by the live trapezoid count.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"

using IPath::CVertex;
using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TOL = PATH_BUILD_TOLERANCE;

// The tolerance is inclusive. Two infinities of the same sign are not near each other, because INF
// - INF is NaN and the comparison is then false, so the open walls of the root trapezoid do not
// match anything here.
bool Near(double a, double b) {
    return std::fabs(a - b) <= TOL;
}

// A slope within the tolerance counts as horizontal too, which keeps callers from dividing by a
// tiny dy in PathXAtY.
bool Horizontal(const PathBuildSegment* p) {
    return std::fabs(p->ly - p->uy) <= TOL;
}

// Keys are truncated to hundredths; -0.0 becomes +0.0 so that one point hashes one way.
double VertexKey(double v) {
    // For example 12.345 and 12.349 both give 12.34 and so share a vertex. Truncation goes toward
    // zero, so -0.009 and 0.009 share the key 0.
    const double k = std::trunc(v * 100.0) * 0.01;
    return k == 0 ? 0.0 : k;
}

// Hashes the bit patterns, so the arguments must already have gone through VertexKey; raw
// coordinates would miss a vertex that is present.
u32 KeyHash(double x, double y) {
    u8 bytes[16];
    std::memcpy(bytes, &x, 8);
    std::memcpy(bytes + 8, &y, 8);
    return HashBytes(bytes, 16);
}

// Derives the four corner x values from the side segments and the two points that carry the top
// and bottom walls. A missing side reaches to infinity. A horizontal side has no single x at a
// given y, so the wall's own point stands in as the corner.
void SetBounds(PathBuilder* b, Trapezoid* t, const PathBuildSegment* left, const PathBuildSegment* right,
               double topX, double topY, double bottomX, double bottomY) {
    t->left = left;
    t->right = right;
    t->topX = topX;
    t->topY = topY;
    t->bottomX = bottomX;
    t->bottomY = bottomY;
    if (!left) {
        t->topLeftX = t->bottomLeftX = -INF;
    } else if (!Horizontal(left)) {
        t->topLeftX = PathXAtY(b, left, topY);
        t->bottomLeftX = PathXAtY(b, left, bottomY);
    } else {
        t->topLeftX = topX;
        t->bottomLeftX = bottomX;
    }
    if (!right) {
        t->topRightX = t->bottomRightX = INF;
    } else if (!Horizontal(right)) {
        t->topRightX = PathXAtY(b, right, topY);
        t->bottomRightX = PathXAtY(b, right, bottomY);
    } else {
        t->topRightX = topX;
        t->bottomRightX = bottomX;
    }
}

// Afterwards a lone link sits in slot 0 and the two slots differ. Callers rely on this: an empty
// slot 0 means no neighbour at all, and a filled slot 1 means two.
void Normalize(Trapezoid** links) {
    if (links[0] == links[1]) links[1] = nullptr;
    if (!links[0]) {
        links[0] = links[1];
        links[1] = nullptr;
    }
}

// The links of n that named old name the given parts instead (left part first); false when n
// never named old or would get more than two links.
bool Relink(Trapezoid** links, const Trapezoid* old, Trapezoid* a, Trapezoid* c) {
    // Four slots because both links could name old and each expand to two parts; the count is
    // checked only after the loop. Parts take the place of old in order, which keeps the links
    // running left to right.
    Trapezoid* out[4] = {};
    u32 n = 0;
    bool found = false;
    for (u32 i = 0; i < 2; ++i) {
        if (links[i] == old) {
            found = true;
            if (a) out[n++] = a;
            if (c) out[n++] = c;
        } else if (links[i]) {
            out[n++] = links[i];
        }
    }
    // Nothing has been written to links yet, so a refused change leaves them as they were.
    // Replacing old in {old, X} by two parts makes three links and is refused.
    if (!found || n > 2) return false;
    links[0] = out[0];
    links[1] = out[1];
    Normalize(links);
    return true;
}

// The callers here ignore the result and finish their step; the failure reaches them through
// b->failed, which is tested before the next step begins.
bool RelinkOrFail(PathBuilder* b, Trapezoid** links, const Trapezoid* old, Trapezoid* a, Trapezoid* c) {
    if (Relink(links, old, a, c)) return true;
    PathBuildFail(b, "a neighbour does not name the trapezoid it borders");
    return false;
}

// Walks are bounded: a cycle in bad geometry must not hang the conversion.
u32 WalkLimit(const PathBuilder* b) {
    return b->trapCount + 2;
}

// Finds the trapezoid that holds the piece's upper end. The search starts a small step along the
// piece, since the end itself may be a corner shared by several trapezoids, and then climbs
// through upper neighbours that the piece enters.
Trapezoid* PathFindPieceTop(PathBuilder* b, const PathBuildSegment* p) {
    Trapezoid* t = PathLocateBuild(b, p->ux + PATH_BUILD_PROBE * p->dx, p->uy + PATH_BUILD_PROBE * p->dy);
    for (u32 guard = WalkLimit(b); t && guard; --guard) {
        Trapezoid* u = nullptr;
        Trapezoid* u1 = t->upper[0];
        Trapezoid* u2 = t->upper[1];
        if (u2) {
            // With two candidates, a crossing of the shared wall decides first, then a crossing of
            // the far wall, and a mere start inside comes last. The left neighbour wins a tie
            // within each test.
            if (PathCrossesBottom(b, p, u1))
                u = u1;
            else if (PathCrossesBottom(b, p, u2))
                u = u2;
            else if (PathCrossesTop(b, p, u1))
                u = u1;
            else if (PathCrossesTop(b, p, u2))
                u = u2;
            else if (PathStartsInside(p, u1))
                u = u1;
            else if (PathStartsInside(p, u2))
                u = u2;
        } else if (u1 && PathEnters(b, p, u1)) {
            u = u1;
        }
        if (!u) break;
        // Climb only while the neighbour's bottom point lies below the piece's upper end. At equal
        // height the smaller x counts as lower, the same order PathLocateBuild uses.
        if (Near(u->bottomY, p->uy) ? u->bottomX >= p->ux : u->bottomY > p->uy) break;
        t = u;
    }
    return t;
}

// The mirror of PathFindPieceTop: it starts just inside the lower end and goes down through lower
// neighbours. It has to run after the split at the upper end, because that split may free the
// trapezoid that holds both ends.
Trapezoid* PathFindPieceBottom(PathBuilder* b, const PathBuildSegment* p) {
    Trapezoid* t = PathLocateBuild(b, p->lx - PATH_BUILD_PROBE * p->dx, p->ly - PATH_BUILD_PROBE * p->dy);
    for (u32 guard = WalkLimit(b); t && guard; --guard) {
        Trapezoid* l = nullptr;
        Trapezoid* l1 = t->lower[0];
        Trapezoid* l2 = t->lower[1];
        if (l2) {
            if (PathCrossesTop(b, p, l1))
                l = l1;
            else if (PathCrossesTop(b, p, l2))
                l = l2;
            else if (PathCrossesBottom(b, p, l1))
                l = l1;
            else if (PathCrossesBottom(b, p, l2))
                l = l2;
            else if (PathStartsInside(p, l1))
                l = l1;
            else if (PathStartsInside(p, l2))
                l = l2;
        } else if (l1 && PathEnters(b, p, l1)) {
            l = l1;
        }
        if (!l) break;
        // Step down only if the neighbour's top point is above the piece's lower end; otherwise
        // the end already lies in t or on its bottom wall.
        if (!(Near(l->topY, p->ly) ? l->topX > p->lx : l->topY > p->ly)) break;
        t = l;
    }
    return t;
}

// Trapezoids keep pointers to pieces as their left and right sides, so a piece must not move once
// handed out. Full blocks therefore stay in place until PathBuilderFree releases them.
PathBuildSegment* NextPiece(PathBuilder* b) {
    // More pieces than planned (many cuts) get another block rather than a write past the storage.
    if (b->pieceBlocks.IsEmpty() || b->pieceNext == b->pieceBlockSize) {
        b->pieceBlocks.Push(
            static_cast<PathBuildSegment*>(MEM_ALLOC(u32(sizeof(PathBuildSegment) * b->pieceBlockSize), 0)));
        b->pieceNext = 0;
    }
    return &b->pieceBlocks.Last()[b->pieceNext++];
}

// A part whose wall shrinks to a point, where the piece meets a side, borders nobody across that
// wall.
bool WallDegenerate(double l, double r) {
    return Near(l, r);
}

// Hands T's neighbours across one wall to its two parts; upper selects the top wall.
void ShareOut(PathBuilder* b, Trapezoid* t, Trapezoid* left, Trapezoid* right, bool upper) {
    // Only the two ends of a crossed run come here; the walls between consecutive entries belong
    // to LinkAcross. The widths read below must already have been set by SetBounds.
    Trapezoid** tl = upper ? t->upper : t->lower;
    Trapezoid** ll = upper ? left->upper : left->lower;
    Trapezoid** rl = upper ? right->upper : right->lower;
    const bool ld = upper ? WallDegenerate(left->topLeftX, left->topRightX)
                          : WallDegenerate(left->bottomLeftX, left->bottomRightX);
    const bool rd = upper ? WallDegenerate(right->topLeftX, right->topRightX)
                          : WallDegenerate(right->bottomLeftX, right->bottomRightX);
    Trapezoid* n1 = tl[0];
    Trapezoid* n2 = tl[1];
    auto give = [](Trapezoid** links, Trapezoid* n) {
        if (!links[0])
            links[0] = n;
        else
            links[1] = n;
        Normalize(links);
    };
    // Updates the neighbour's link in the opposite direction. Two nulls remove t from it without a
    // replacement.
    auto back = [&](Trapezoid* n, Trapezoid* a, Trapezoid* c) {
        RelinkOrFail(b, upper ? n->lower : n->upper, t, a, c);
    };
    if (n1 && n2) {
        // Neither part has any width at this wall, so both neighbours simply forget t.
        if (ld && rd) {
            back(n1, nullptr, nullptr);
            back(n2, nullptr, nullptr);
        } else if (ld) {
            give(rl, n1);
            give(rl, n2);
            back(n1, right, nullptr);
            back(n2, right, nullptr);
        } else if (rd) {
            give(ll, n1);
            give(ll, n2);
            back(n1, left, nullptr);
            back(n2, left, nullptr);
        } else {
            // The piece ends at the point that divides the two neighbours, so each part gets the
            // one on its own side.
            give(ll, n1);
            give(rl, n2);
            back(n1, left, nullptr);
            back(n2, right, nullptr);
        }
    } else if (n1) {
        // A single neighbour spans the whole wall and borders every part that has width there. If
        // both have, its one link to t becomes two, left part first.
        if (!ld) give(ll, n1);
        if (!rd) give(rl, n1);
        back(n1, ld ? nullptr : left, rd ? nullptr : right);
    }
}

// Climbs from the trapezoid at the lower end to the one whose top point is the upper end, and
// records each with two blank parts. Entry 0 is therefore the lowest, an order the linking and
// merging steps depend on. The old trapezoids are not altered yet.
bool PathCollectCrossed(PathBuilder* b, const PathBuildSegment* source, const PathBuildSegment* p,
                        Trapezoid* bottom) {
    b->crossed.Clear();
    Trapezoid* t = bottom;
    // The limit is taken once, before the loop adds trapezoids of its own, so it bounds the number
    // of old ones visited.
    for (u32 guard = WalkLimit(b);; --guard) {
        if (!guard) {
            PathBuildFail(b, "the crossed trapezoids do not reach the piece's upper end");
            return false;
        }
        b->crossed.Push({t, PathNewTrapezoid(b), PathNewTrapezoid(b)});
        if (Near(p->uy, t->topY) && p->ux <= t->topX) return true;
        if (!t->upper[0]) {
            PathBuildFail(b, "a crossed trapezoid has no upper neighbour");
            return false;
        }
        // The choice is tested with the whole trimmed source, the same line that the graph nodes
        // will store, and not with the shorter piece.
        Trapezoid* next = PathCrossesBottom(b, source, t->upper[0]) ? t->upper[0] : t->upper[1];
        if (!next) {
            PathBuildFail(b, "a crossed trapezoid has no upper neighbour");
            return false;
        }
        t = next;
    }
}

// Links the parts of consecutive entries across the wall between them.
void LinkAcross(PathBuilder* b, const PathCrossedEntry& e, const PathCrossedEntry& other, bool upper) {
    // Fills only e's side of the wall. PathSplitCrossed calls this once from each of the two
    // entries, so that the links end up naming each other.
    Trapezoid* t = e.old;
    Trapezoid** tl = upper ? t->upper : t->lower;
    Trapezoid** ll = upper ? e.left->upper : e.left->lower;
    Trapezoid** rl = upper ? e.right->upper : e.right->lower;
    if (other.old == tl[0]) {
        // The piece passes through the left neighbour. The left part borders only the other
        // entry's left part, while the right part borders its right part and also the untouched
        // neighbour further right.
        ll[0] = other.left;
        rl[0] = other.right;
        rl[1] = tl[1];
        if (tl[1]) RelinkOrFail(b, upper ? tl[1]->lower : tl[1]->upper, t, e.right, nullptr);
    } else if (other.old == tl[1]) {
        // The piece passes through the right neighbour, so the untouched left one stays with the
        // left part.
        ll[0] = tl[0];
        ll[1] = other.left;
        rl[0] = other.right;
        RelinkOrFail(b, upper ? tl[0]->lower : tl[0]->upper, t, e.left, nullptr);
    } else {
        PathBuildFail(b, "consecutive crossed trapezoids are not neighbours");
        return;
    }
    Normalize(ll);
    Normalize(rl);
}

// Bounds and leaf nodes are made for all entries first, because the linking loop reads the corner
// widths. Both parts inherit the full top and bottom points of the old trapezoid and differ only
// in the side that p replaces.
void PathSplitCrossed(PathBuilder* b, const PathBuildSegment* p) {
    const u32 n = b->crossed.Count();
    for (u32 i = 0; i < n; ++i) {
        const PathCrossedEntry& e = b->crossed[i];
        Trapezoid* t = e.old;
        SetBounds(b, e.left, t->left, p, t->topX, t->topY, t->bottomX, t->bottomY);
        SetBounds(b, e.right, p, t->right, t->topX, t->topY, t->bottomX, t->bottomY);
        PathNewTrapNode(b, e.left);
        PathNewTrapNode(b, e.right);
    }
    for (u32 i = 0; i < n && !b->failed; ++i) {
        const PathCrossedEntry& e = b->crossed[i];
        if (i + 1 < n)
            LinkAcross(b, e, b->crossed[i + 1], true);
        else
            ShareOut(b, e.old, e.left, e.right, true);
        if (i > 0)
            LinkAcross(b, e, b->crossed[i - 1], false);
        else
            ShareOut(b, e.old, e.left, e.right, false);
    }
}

// Extends lower over upper. The caller must have checked that both have the same left and right
// segments, so that together they still form one trapezoid. Lower keeps its own bottom wall and
// lower links.
void PathMergeTrapezoids(PathBuilder* b, Trapezoid* lower, Trapezoid* upper) {
    lower->topLeftX = upper->topLeftX;
    lower->topRightX = upper->topRightX;
    lower->topX = upper->topX;
    lower->topY = upper->topY;
    lower->upper[0] = upper->upper[0];
    lower->upper[1] = upper->upper[1];
    for (Trapezoid* u : {upper->upper[0], upper->upper[1]})
        if (u) RelinkOrFail(b, u->lower, upper, lower, nullptr);
    // No line node refers to this leaf yet: PathMergeCrossed fills the node of the next entry only
    // after the merge, and then with the surviving leaf.
    PathFreeNode(b, upper->node);
    PathFreeTrapezoid(b, upper);
}

// Turns the old leaves into line nodes from the bottom up and joins parts that the old horizontal
// walls no longer need to divide. If three crossed trapezoids share one left side, their left
// parts become one trapezoid, and all three line nodes name its single leaf as child 0.
void PathMergeCrossed(PathBuilder* b, const PathBuildSegment* source) {
    const u32 n = b->crossed.Count();
    Trapezoid* left = b->crossed[0].left;
    Trapezoid* right = b->crossed[0].right;
    for (u32 i = 0; i < n; ++i) {
        Trapezoid* t = b->crossed[i].old;
        QueryNodeContainer* node = t->node;
        PathFreeTrapezoid(b, t);
        // The node is changed in place, so whatever parents point at it now reach the new test
        // without being updated.
        node->kind = PATH_NODE_LINE;
        node->trap = nullptr;
        // A copy, because the caller's source is a local variable.
        node->segment = *source;
        node->child[0] = left->node;
        node->child[1] = right->node;
        if (i + 1 == n) break;
        Trapezoid* nl = b->crossed[i + 1].left;
        Trapezoid* nr = b->crossed[i + 1].right;
        // Sides are compared by pointer, so two pieces of one source count as different sides.
        if (nl->left == left->left && nl->right == left->right)
            PathMergeTrapezoids(b, left, nl);
        else
            left = nl;
        if (nr->left == right->left && nr->right == right->right)
            PathMergeTrapezoids(b, right, nr);
        else
            right = nr;
    }
}

void PathThreadPiece(PathBuilder* b, const PathBuildSegment* source, const PathBuildSegment* p,
                     Trapezoid* bottom) {
    if (!PathCollectCrossed(b, source, p, bottom)) return;
    PathSplitCrossed(b, p);
    if (!b->failed) PathMergeCrossed(b, source);
}

// Cuts the segment against the earlier ones, then threads each remaining piece from the upper end
// down. An empty clip means nothing of length is left to insert.
void PathInsertSegment(PathBuilder* b, const PathBuildSegment& segment) {
    PathBuildSegment source;
    PathBspClipSegment(b->bsp, segment, &source, &b->clip);
    if (b->clip.IsEmpty()) return;
    b->points.Clear();
    for (const PathClipPoint& c : b->clip) {
        // The untouched ends stay exact: other segments share them.
        const double x = c.t == 0 ? segment.ux : c.t == 1 ? segment.lx : segment.ux + c.t * segment.dx;
        const double y = c.t == 0 ? segment.uy : c.t == 1 ? segment.ly : segment.uy + c.t * segment.dy;
        b->points.Push(x);
        b->points.Push(y);
        if (c.vertex) PathVertexAdd(b, x, y);
    }
    for (u32 i = 0; i + 1 < b->clip.Count() && !b->failed; ++i) {
        // A stretch that runs along an earlier segment already has its walls in the map.
        if (PathBspPieceCovered(b->bsp, b->clip[i].t, b->clip[i + 1].t)) continue;
        const double ax = b->points[2 * i], ay = b->points[2 * i + 1];
        const double cx = b->points[2 * i + 2], cy = b->points[2 * i + 3];
        // Two different t values can round to the same coordinates; such a piece has no direction
        // and must not be inserted.
        if (ax == cx && ay == cy) continue;
        // A cut point that is not a vertex of its own lies on an earlier segment's end, but
        // recomputed from t it can round to another key: the nodes this piece makes (its two
        // ends, and the line node's trimmed source) must each find a vertex when written.
        PathVertexAdd(b, ax, ay);
        PathVertexAdd(b, cx, cy);
        PathVertexAdd(b, source.ux, source.uy);
        PathVertexAdd(b, source.lx, source.ly);
        PathBuildSegment* p = NextPiece(b);
        *p = PathBuildSegment{ax, ay, cx, cy, cx - ax, cy - ay, segment.plane, segment.portal};
        Trapezoid* top = PathFindPieceTop(b, p);
        if (!top) {
            PathBuildFail(b, "a piece's upper end lies outside the map");
            return;
        }
        // The comparison is exact on purpose. A shared end repeats the same coordinates, so it
        // matches the existing top point and needs no second split.
        if (top->topX != p->ux || top->topY != p->uy)
            PathSplitAtPoint(b, top, p->ux, p->uy, nullptr, nullptr);
        if (b->failed) return;
        Trapezoid* bottom = PathFindPieceBottom(b, p);
        if (!bottom) {
            PathBuildFail(b, "a piece's lower end lies outside the map");
            return;
        }
        // After the split, the part above the lower end is the lowest one the piece crosses, and
        // its bottom point is exactly that end.
        if (bottom->bottomX != p->lx || bottom->bottomY != p->ly) {
            Trapezoid* upper = nullptr;
            PathSplitAtPoint(b, bottom, p->lx, p->ly, &upper, nullptr);
            bottom = upper;
        }
        if (b->failed) return;
        PathThreadPiece(b, &source, p, bottom);
    }
}

}  // namespace

// Returns the stored x at either end without arithmetic, so walls that meet at an end agree
// exactly. From (10, 20) to (0, 0), y = 5 gives 10 + (-15 / -20) * -10 = 2.5.
double PathXAtY(PathBuilder* b, const PathBuildSegment* p, double y) {
    if (y == p->uy) return p->ux;
    if (y == p->ly) return p->lx;
    if (p->dy == 0) {
        PathBuildFail(b, "the x of a horizontal piece was asked at a y");
        return p->ux;
    }
    return p->ux + (y - p->uy) / p->dy * p->dx;
}

// True when p passes through t's bottom wall, corners included within the tolerance. An infinitely
// low wall is rejected by the height tests, before an x is computed for it.
bool PathCrossesBottom(PathBuilder* b, const PathBuildSegment* p, const Trapezoid* t) {
    if (Horizontal(p)) return false;
    const double y = t->bottomY;
    // At nearly equal height x decides: with a wall point at (3, 10), an upper end at (5, 10)
    // counts as above it and one at (2, 10) does not.
    const bool upperAbove = Near(p->uy, y) ? p->ux > t->bottomX : p->uy >= y;
    const bool lowerBelow = Near(p->ly, y) ? p->lx < t->bottomX : p->ly <= y;
    if (!upperAbove || !lowerBelow) return false;
    const double x = PathXAtY(b, p, y);
    return !(x - t->bottomRightX > TOL || t->bottomLeftX - x > TOL);
}

bool PathCrossesTop(PathBuilder* b, const PathBuildSegment* p, const Trapezoid* t) {
    if (Horizontal(p)) return false;
    const double y = t->topY;
    const bool upperAbove = Near(p->uy, y) ? p->ux > t->topX : p->uy >= y;
    const bool lowerBelow = Near(p->ly, y) ? p->lx < t->topX : p->ly <= y;
    if (!upperAbove || !lowerBelow) return false;
    const double x = PathXAtY(b, p, y);
    return !(x - t->topRightX > TOL || t->topLeftX - x > TOL);
}

// Positive to the right of s, negative to the left and zero on its line, for s running downward.
// For a horizontal s running toward smaller x, the right side is the area below it.
double PathCross(double x, double y, const PathBuildSegment* s) {
    return (y - s->uy) * s->dx - (x - s->ux) * s->dy;
}

// Tests the upper end of p. Height is half open: level with the top is outside, while level with
// the bottom counts from the bottom point's x onward. Points on a side segment are inside.
bool PathStartsInside(const PathBuildSegment* p, const Trapezoid* t) {
    if (!(p->uy < t->topY)) return false;
    if (!(Near(p->uy, t->bottomY) ? p->ux >= t->bottomX : p->uy >= t->bottomY)) return false;
    if (t->left && PathCross(p->ux, p->uy, t->left) < 0) return false;
    if (t->right && PathCross(p->ux, p->uy, t->right) > 0) return false;
    return true;
}

bool PathEnters(PathBuilder* b, const PathBuildSegment* p, const Trapezoid* t) {
    return PathCrossesTop(b, p, t) || PathCrossesBottom(b, p, t) || PathStartsInside(p, t);
}

// Only the first broken rule is logged, since later ones are often its consequences. The flag
// stays set, and callers test it before going on.
void PathBuildFail(PathBuilder* b, const char* rule) {
    if (!b->failed) LogPrintA(2, "Failure: path plane %u: %s", b->plane, rule);
    b->failed = 1;
}

QueryNodeContainer* PathNewNode(PathBuilder* b, u8 kind) {
    auto* n = static_cast<QueryNodeContainer*>(
        PoolAlloc(&b->nodePool, sizeof(QueryNodeContainer), "PathBuildNode"));
    std::memset(static_cast<void*>(n), 0, sizeof(*n));
    n->kind = kind;
    // Ids start at 1 and keep rising, while nodeCount also falls when a node is freed, so the two
    // can differ.
    n->id = ++b->nodeIds;
    ++b->nodeCount;
    return n;
}

// Ties leaf and trapezoid both ways; splitting and merging reach the leaf through t->node to
// rewrite or free it.
void PathNewTrapNode(PathBuilder* b, Trapezoid* t) {
    QueryNodeContainer* n = PathNewNode(b, PATH_NODE_TRAP);
    n->trap = t;
    t->node = n;
}

void PathFreeNode(PathBuilder* b, QueryNodeContainer* n) {
    --b->nodeCount;
    PoolFree(&b->nodePool, n);
}

Trapezoid* PathNewTrapezoid(PathBuilder* b) {
    auto* t = static_cast<Trapezoid*>(PoolAlloc(&b->trapPool, sizeof(Trapezoid), "PathBuildTrapezoid"));
    std::memset(static_cast<void*>(t), 0, sizeof(*t));
    t->id = ++b->trapIds;
    // Must follow the memset, which would overwrite it. The count raised below also sets the bound
    // on the walks.
    t->leftPortal = t->rightPortal = PATH_PORTAL_NONE;
    ListInit(&t->link);
    ListNodeLink(&b->traps, t, LIST_LINK_BEFORE, nullptr);
    ++b->trapCount;
    return t;
}

// The caller must already have redirected every link and node that names t.
void PathFreeTrapezoid(PathBuilder* b, Trapezoid* t) {
    ListNodeUnlink(&t->link);
    --b->trapCount;
    PoolFree(&b->trapPool, t);
}

// Cuts t at the height of (x, y) into an upper and a lower part that are each other's only
// neighbour across the new wall. t is freed, so the caller has to continue with the returned
// parts; either output may be null.
void PathSplitAtPoint(PathBuilder* b, Trapezoid* t, double x, double y, Trapezoid** upperOut,
                      Trapezoid** lowerOut) {
    Trapezoid* tu = PathNewTrapezoid(b);
    Trapezoid* tl = PathNewTrapezoid(b);
    SetBounds(b, tu, t->left, t->right, t->topX, t->topY, x, y);
    SetBounds(b, tl, t->left, t->right, x, y, t->bottomX, t->bottomY);
    tu->upper[0] = t->upper[0];
    tu->upper[1] = t->upper[1];
    tu->lower[0] = tl;
    tl->upper[0] = tu;
    tl->lower[0] = t->lower[0];
    tl->lower[1] = t->lower[1];
    for (Trapezoid* u : {t->upper[0], t->upper[1]})
        if (u) RelinkOrFail(b, u->lower, t, tu, nullptr);
    for (Trapezoid* l : {t->lower[0], t->lower[1]})
        if (l) RelinkOrFail(b, l->upper, t, tl, nullptr);
    QueryNodeContainer* node = t->node;
    PathNewTrapNode(b, tu);
    PathNewTrapNode(b, tl);
    // The old leaf becomes the point test in place, so its parents stay valid. Child 0 must be the
    // upper part, as PathLocateBuild expects.
    node->kind = PATH_NODE_POINT;
    node->trap = nullptr;
    node->x = x;
    node->y = y;
    node->child[0] = tu->node;
    node->child[1] = tl->node;
    PathFreeTrapezoid(b, t);
    if (upperOut) *upperOut = tu;
    if (lowerOut) *lowerOut = tl;
}

CVertex* PathVertexFind(const PathBuilder* b, double x, double y) {
    const double kx = VertexKey(x), ky = VertexKey(y);
    return HashFind<CVertex>(&b->vertices, KeyHash(kx, ky),
                             [&](const CVertex* v) { return v->x == kx && v->y == ky; });
}

// Safe to repeat for one point: a second call returns the existing vertex. The vertex stores the
// truncated coordinates, not the ones passed in.
CVertex* PathVertexAdd(PathBuilder* b, double x, double y) {
    if (CVertex* v = PathVertexFind(b, x, y)) return v;
    auto* v = static_cast<CVertex*>(PoolAlloc(&b->vertexPool, sizeof(CVertex), "PathBuildVertex"));
    new (v) CVertex();
    v->x = VertexKey(x);
    v->y = VertexKey(y);
    v->hash = KeyHash(v->x, v->y);
    HashAdd(&b->vertices, v, v->hash);
    // Keeps the order of first insertion, which the hash table does not provide.
    b->vertexOrder.Push(v);
    ++b->vertexCount;
    return v;
}

// Walks from the root to the leaf that holds the point; null comes back only if the walk meets an
// empty link, such as an unset root.
Trapezoid* PathLocateBuild(const PathBuilder* b, double x, double y) {
    const QueryNodeContainer* n = b->root;
    while (n) {
        switch (n->kind) {
            case PATH_NODE_POINT:
                // With a node at (4, 7), the point (4, 7) goes up and (3, 7) goes down. Points of
                // equal height are thus ordered by x, as if the plane were slightly tilted.
                n = (y > n->y || (y == n->y && x >= n->x)) ? n->child[0] : n->child[1];
                break;
            case PATH_NODE_LINE:
                // A point exactly on the line goes left.
                n = PathCross(x, y, &n->segment) > 0 ? n->child[1] : n->child[0];
                break;
            default:
                return n->trap;
        }
    }
    return nullptr;
}

// Has to run before each use: PathBuilderFree leaves a builder without this list and hash set-up.
void PathBuilderInit(PathBuilder* b) {
    *b = PathBuilder();
    ListConstruct(&b->traps, static_cast<i32>(offsetof(Trapezoid, link)));
    HashConstruct(&b->vertices);
    HashInitialize(&b->vertices, HASH_NODE_OFFSET(CVertex, node), PATH_VERTEX_BUCKETS);
    HashSetLimit(&b->vertices, PATH_VERTEX_LIMIT);
}

void PathBuilderFree(PathBuilder* b) {
    PathBspFree(b->bsp);
    b->bsp = nullptr;
    PathFreeTags(b);
    // The links live inside the pooled objects, so the list and the hash table must let go of them
    // before the pools are destroyed.
    ListUnlinkAll(&b->traps);
    ListDestruct(&b->traps);
    while (HashFirst(&b->vertices)) HashRemove(&b->vertices, HashFirst(&b->vertices));
    HashDestroy(&b->vertices);
    // The pools hold every node, trapezoid, tag and vertex, linked or not.
    PoolDestroy(&b->nodePool);
    PoolDestroy(&b->trapPool);
    PoolDestroy(&b->tagPool);
    PoolDestroy(&b->vertexPool);
    for (PathBuildSegment* block : b->pieceBlocks) MemFree(block);
    // A fresh, empty builder stays behind: callers keep builders as locals, whose own destructor
    // runs later and must find nothing left to free.
    *b = PathBuilder();
}

void PathTrapezoidate(PathBuilder* b, u32 segmentCount, const PathBuildSegment* segments,
                      MsProgress* progress) {
    b->nodeIds = 0;
    b->trapIds = 0;
    Trapezoid* root = PathNewTrapezoid(b);
    // The start is one trapezoid that covers the whole plane. Its leaf remains the graph's root
    // during insertion, because splits rewrite nodes in place.
    SetBounds(b, root, nullptr, nullptr, INF, INF, -INF, -INF);
    PathNewTrapNode(b, root);
    b->root = root->node;
    for (u32 i = 0; i < segmentCount; ++i) {
        const PathBuildSegment& s = segments[i];
        // All segments are checked before the first is inserted. A NaN makes ordered comparisons
        // false, so the point order that the walks rely on would break down.
        for (double v : {s.ux, s.uy, s.lx, s.ly, s.dx, s.dy}) {
            if (!std::isfinite(v)) {
                PathBuildFail(b, "a segment has a coordinate that is not finite");
                return;
            }
        }
    }
    b->bsp = PathBspCreate(b->plane);
    // The grid has to be chosen while the partition is still empty, which PathBspUseGrid asserts.
    PathBspUseGrid(b->bsp, segments, segmentCount);
    // Two pieces per segment, but at least 16: 5 segments give 16 and 20 give 40.
    b->pieceBlockSize = segmentCount * 2 > 16 ? segmentCount * 2 : 16;
    for (u32 i = 0; i < segmentCount && !b->failed; ++i) {
        PathInsertSegment(b, segments[i]);
        if (progress) {
            const MsProgressRange& r = MsProgressTop(progress);
            // Maps the share of inserted segments into the current range: with 0.2 to 0.6 and 50
            // of 100 done, the value is 0.4.
            progress->value = r.start + (r.end - r.start) * float(double(i + 1) / segmentCount);
            MsProgressNotify(progress, 1);
        }
    }
    PathBspFree(b->bsp);
    b->bsp = nullptr;
}

// Runs the three stages in order and returns 1 on success, 0 on failure. It neither clears
// b->failed nor empties the seeds, so each plane needs a freshly initialised builder.
u32 PathBuildRun(PathBuilder* b, u32 plane, u32 segmentCount, const PathBuildSegment* segments,
                 u32 portalSourceCount, const PathPortalSource* portalSources, u32 seedCount,
                 const PathSeed* seeds, MsProgress* progress, PathSpanTable* spans) {
    b->plane = plane;
    b->spans = spans;
    if (progress) MsProgressPush(progress, PATH_BUILD_SHARE_TRAPEZOIDS);
    PathTrapezoidate(b, segmentCount, segments, progress);
    if (progress) {
        MsProgressPop(progress);
        MsProgressPush(progress, PATH_BUILD_SHARE_CLEANUP);
    }
    b->seeds.Append(seeds, seedCount);
    if (!b->failed) PathCleanupStage(b);
    // Ranges are pushed and popped even after a failure, which keeps the caller's progress stack
    // balanced.
    if (progress) {
        MsProgressPop(progress);
        MsProgressPush(progress, PATH_BUILD_SHARE_PORTALS);
    }
    if (!b->failed) PathPortalStage(b, portalSourceCount, portalSources);
    if (progress) MsProgressPop(progress);
    return b->failed ? 0 : 1;
}
