// The partition of a plane's earlier segments that finds where a new one must be cut: crossings,
// touches of end points and stretches that run along earlier segments.
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

using IPath::BspNode;
using IPath::RangeEntry;

BspNode* NewNode(PathBsp* bsp, const PathBuildSegment& s) {
    auto* n = static_cast<BspNode*>(PoolAlloc(&bsp->nodePool, sizeof(BspNode), "PathBspNode"));
    *n = BspNode{s.ux, s.uy, s.lx, s.ly, s.dx, s.dy, s.portal != PATH_PORTAL_NONE ? 1u : 0u, 0, nullptr, nullptr};
    return n;
}

double Side(const BspNode* n, double x, double y) {
    return (x - n->ux) * n->dy - (y - n->uy) * n->dx;
}

// The parameters of n's two ends along s, measured on s's longer axis.
void PathBspOverlapRange(const BspNode* n, const PathBuildSegment& s, double* lo, double* hi) {
    double a, b;
    if (std::fabs(s.dy) >= std::fabs(s.dx)) {
        a = (n->uy - s.uy) / s.dy;
        b = (n->ly - s.uy) / s.dy;
    } else {
        a = (n->ux - s.ux) / s.dx;
        b = (n->lx - s.ux) / s.dx;
    }
    *lo = std::min(a, b);
    *hi = std::max(a, b);
}

void PathBspIntersect(PathBsp* bsp, const BspNode* n, const PathBuildSegment& s) {
    PathClipPoint* splits = bsp->splits.Data();  // [0] the upper end, [1] the lower end
    const double c = n->dy * s.dx - n->dx * s.dy;
    if (c == 0) {
        if ((n->lx - s.ux) * s.dy != (n->ly - s.uy) * s.dx) return;  // parallel, apart
        if ((s.ux == n->ux && s.uy == n->uy) || (s.ux == n->lx && s.uy == n->ly)) splits[0].vertex = 0;
        if ((s.lx == n->ux && s.ly == n->uy) || (s.lx == n->lx && s.ly == n->ly)) splits[1].vertex = 0;
        double lo, hi;
        PathBspOverlapRange(n, s, &lo, &hi);
        if (lo > 0 && lo < 1) bsp->splits.Push({lo, 0});
        if (hi > 0 && hi < 1) bsp->splits.Push({hi, 0});
        if (hi > 0 && lo < 1) PathRangeInsert(&bsp->ranges, lo, hi);
        return;
    }
    const double ex = s.ux - n->ux, ey = s.uy - n->uy;
    const double t = (n->dx * ey - n->dy * ex) / c;
    const double u = (ey * s.dx - ex * s.dy) / c;
    const bool atEnd = u == 0 || u == 1;
    if (t == 1 && atEnd) splits[1].vertex = 0;
    if (t == 0 && atEnd) splits[0].vertex = 0;
    if (t > 0 && t < 1) {
        if (atEnd)
            bsp->splits.Push({t, 0});
        else if (u > 0 && u < 1)
            bsp->splits.Push({t, 1});
    }
}

// An empty child becomes an open slot for the new segment; a full one is returned to descend into.
BspNode* Child(PathBsp* bsp, BspNode** link) {
    if (!*link) bsp->openSlots.Push(link);
    return *link;
}

void Descend(PathBsp* bsp, BspNode* n, const PathBuildSegment& s) {
    while (n) {
        PathBspIntersect(bsp, n, s);
        const double s1 = Side(n, s.ux, s.uy), s2 = Side(n, s.lx, s.ly);
        if (s1 > 0 && s2 > 0) {
            n = Child(bsp, &n->back);
        } else if (s1 < 0 && s2 < 0) {
            n = Child(bsp, &n->front);
        } else {
            if (BspNode* f = Child(bsp, &n->front)) bsp->stack.Push(f);
            if (BspNode* b = Child(bsp, &n->back)) bsp->stack.Push(b);
            return;
        }
    }
}

void PathBspSortSplits(Array<PathClipPoint>* splits) {
    std::sort(splits->begin(), splits->end(),
              [](const PathClipPoint& a, const PathClipPoint& b) { return a.t < b.t; });
}

// ---- Grid search ------------------------------------------------------------------------------
// A segment is entered in every cell that lies within the margin of it, row by row; a clip meets
// every earlier segment entered in a cell it reaches. Two segments that share a point both reach
// that point's cell, so the grid meets every segment the tree would (and the clip's result does
// not depend on the order in which earlier segments are met). The margin is far above the
// rounding of the row arithmetic.
u32 GridIndex(double v, double origin, double scale, u32 count) {
    const double f = std::floor((v - origin) * scale);
    if (!(f > 0)) return 0;  // also NaN
    return f >= double(count - 1) ? count - 1 : u32(f);
}

template <class Visit>
void GridCells(const PathBsp* bsp, double ux, double uy, double lx, double ly, Visit&& visit) {
    const double m = bsp->gridMargin, cell = 1 / bsp->gridScale;
    const double yLo = std::min(uy, ly), yHi = std::max(uy, ly);
    const u32 r0 = GridIndex(yLo - m, bsp->gridY, bsp->gridScale, bsp->gridH);
    const u32 r1 = GridIndex(yHi + m, bsp->gridY, bsp->gridScale, bsp->gridH);
    for (u32 r = r0; r <= r1; ++r) {
        // The stretch of the segment inside the row's band, widened by the margin.
        double x0 = std::min(ux, lx), x1 = std::max(ux, lx);
        if (yHi > yLo && r0 != r1) {
            const double b0 = std::max(yLo, bsp->gridY + r * cell - m);
            const double b1 = std::min(yHi, bsp->gridY + (r + 1) * cell + m);
            const double k = (lx - ux) / (ly - uy);
            const double xa = ux + (b0 - uy) * k, xb = ux + (b1 - uy) * k;
            x0 = std::max(x0, std::min(xa, xb));
            x1 = std::min(x1, std::max(xa, xb));
            if (x0 > x1) std::swap(x0, x1);
        }
        const u32 c0 = GridIndex(x0 - m, bsp->gridX, bsp->gridScale, bsp->gridW);
        const u32 c1 = GridIndex(x1 + m, bsp->gridX, bsp->gridScale, bsp->gridW);
        for (u32 c = c0; c <= c1; ++c) visit(r * bsp->gridW + c);
    }
}

void GridAdd(PathBsp* bsp, BspNode* n) {
    GridCells(bsp, n->ux, n->uy, n->lx, n->ly, [&](u32 cell) {
        bsp->entries.Push({n, bsp->cells[cell]});
        bsp->cells[cell] = bsp->entries.Count() - 1;
    });
}

void GridSearch(PathBsp* bsp, const PathBuildSegment& s) {
    const u32 visit = ++bsp->visit;
    GridCells(bsp, s.ux, s.uy, s.lx, s.ly, [&](u32 cell) {
        for (u32 e = bsp->cells[cell]; e != PATH_BSP_NO_ENTRY; e = bsp->entries[e].next) {
            BspNode* n = bsp->entries[e].node;
            if (n->visit == visit) continue;
            n->visit = visit;
            PathBspIntersect(bsp, n, s);
        }
    });
}

bool EndCovered(const Array<RangeEntry>& ranges, double t) {
    if (t != 0 && t != 1) return false;
    for (const RangeEntry& r : ranges)
        if (r.lo <= t && t <= r.hi) return true;
    return false;
}

}  // namespace

void PathRangeInsert(Array<RangeEntry>* ranges, double lo, double hi) {
    u32 i = 0;
    while (i < ranges->Count() && (*ranges)[i].hi < lo) ++i;
    // Every range from i that touches [lo, hi] folds into it.
    u32 j = i;
    while (j < ranges->Count() && (*ranges)[j].lo <= hi) {
        lo = std::min(lo, (*ranges)[j].lo);
        hi = std::max(hi, (*ranges)[j].hi);
        ++j;
    }
    if (j > i) {
        (*ranges)[i] = {lo, hi};
        for (u32 k = j; k-- > i + 1;) ranges->RemoveAt(k);
    } else {
        ranges->Insert(i, RangeEntry{lo, hi});
    }
}

bool PathRangeCovers(const Array<RangeEntry>& ranges, double lo, double hi) {
    for (const RangeEntry& r : ranges)
        if (r.lo <= lo && hi <= r.hi) return true;
    return false;
}

bool PathRangeInside(const Array<RangeEntry>& ranges, double t) {
    for (const RangeEntry& r : ranges)
        if (r.lo < t && t < r.hi) return true;
    return false;
}

PathBsp* PathBspCreate(u32 plane) {
    auto* bsp = new (MEM_ALLOC(sizeof(PathBsp), 2)) PathBsp();
    bsp->plane = plane;
    return bsp;
}

void PathBspFree(PathBsp* bsp) {
    if (!bsp) return;
    PoolDestroy(&bsp->nodePool);  // holds every node
    bsp->~PathBsp();
    MemFree(bsp);
}

bool PathBspPieceCovered(const PathBsp* bsp, double t0, double t1) {
    return PathRangeCovers(bsp->ranges, t0, t1);
}

void PathBspClipSegment(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* copyOut,
                        Array<PathClipPoint>* clipOut) {
    *copyOut = s;
    clipOut->Clear();
    bsp->ranges.Clear();
    if (!bsp->root) {
        bsp->root = NewNode(bsp, s);
        if (bsp->gridW) GridAdd(bsp, bsp->root);
        clipOut->Push({0, 1});
        clipOut->Push({1, 1});
        return;
    }
    bsp->openSlots.Clear();
    bsp->stack.Clear();
    bsp->splits.Clear();
    bsp->splits.Push({0, 1});
    bsp->splits.Push({1, 1});
    if (bsp->gridW) {
        GridSearch(bsp, s);
    } else {
        bsp->stack.Push(bsp->root);
        while (!bsp->stack.IsEmpty()) {
            BspNode* n = bsp->stack.Last();
            bsp->stack.Pop();
            Descend(bsp, n, s);
        }
    }
    if (PathRangeCovers(bsp->ranges, 0, 1)) return;

    PathBspSortSplits(&bsp->splits);
    for (const PathClipPoint& p : bsp->splits) {
        // An end lying on an earlier segment goes with the covered stretch it bounds.
        if (PathRangeInside(bsp->ranges, p.t) || EndCovered(bsp->ranges, p.t)) continue;
        if (!clipOut->IsEmpty() && clipOut->Last().t == p.t) {
            clipOut->Last().vertex &= p.vertex;
            continue;
        }
        clipOut->Push(p);
    }
    if (clipOut->Count() < 2) {  // nothing of length is left
        clipOut->Clear();
        return;
    }
    const double t0 = (*clipOut)[0].t, t1 = clipOut->Last().t;
    // The untouched ends stay exact: they are shared with the neighbouring segments.
    if (t0 != 0) {
        copyOut->ux = s.ux + t0 * s.dx;
        copyOut->uy = s.uy + t0 * s.dy;
    }
    if (t1 != 1) {
        copyOut->lx = s.ux + t1 * s.dx;
        copyOut->ly = s.uy + t1 * s.dy;
    }
    copyOut->dx = copyOut->lx - copyOut->ux;
    copyOut->dy = copyOut->ly - copyOut->uy;
    if (bsp->gridW)
        GridAdd(bsp, NewNode(bsp, *copyOut));
    else
        for (BspNode** slot : bsp->openSlots) *slot = NewNode(bsp, *copyOut);
}

void PathBspUseGrid(PathBsp* bsp, const PathBuildSegment* segments, u32 count) {
    ASSERT(!bsp->root);
    if (count == 0) return;
    double x0 = segments[0].ux, x1 = x0, y0 = segments[0].uy, y1 = y0;
    for (u32 i = 0; i < count; ++i) {
        const PathBuildSegment& s = segments[i];
        x0 = std::min({x0, s.ux, s.lx});
        x1 = std::max({x1, s.ux, s.lx});
        y0 = std::min({y0, s.uy, s.ly});
        y1 = std::max({y1, s.uy, s.ly});
    }
    // About one cell per segment, square.
    u32 side = 1;
    while (side < PATH_BSP_GRID_MAX_SIDE && u64(side) * side < count) ++side;
    const double extent = std::max({x1 - x0, y1 - y0, 1.0});
    const double cell = extent / side;
    bsp->gridScale = 1 / cell;
    bsp->gridX = x0;
    bsp->gridY = y0;
    bsp->gridMargin = 0.01 + extent * 1e-9;
    bsp->gridW = std::min(u32((x1 - x0) / cell) + 1, PATH_BSP_GRID_MAX_SIDE);
    bsp->gridH = std::min(u32((y1 - y0) / cell) + 1, PATH_BSP_GRID_MAX_SIDE);
    bsp->cells.Resize(bsp->gridW * bsp->gridH, 0);
    for (u32 i = 0; i < bsp->gridW * bsp->gridH; ++i) bsp->cells.Push(PATH_BSP_NO_ENTRY);
}
