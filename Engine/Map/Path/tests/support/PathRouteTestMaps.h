// Rectangle mazes for the route tests and benchmarks: rows of boxes with gaps, each row's boxes
// joined to the overlapping boxes of the rows beside it (at most two a side, in x order), located
// through a balanced graph of row splits and column splits whose gaps lead nowhere.
#pragma once
#include <algorithm>
#include <vector>

#include "Tools/ContentKit/PathTestWriter.h"

struct PathTestRow {
    float y0, y1;
    std::vector<std::pair<float, float>> boxes;  // (left, right), ascending and apart
};

namespace path_test_detail {
struct RowsBuilder {
    PathTestPlane* p;
    const std::vector<PathTestRow>* rows;
    std::vector<u32> firstTrap;
    u32 Vertex(float x, float y) {
        p->vertices.insert(p->vertices.end(), {x, y});
        return u32(p->vertices.size() / 2 - 1);
    }
    // Regions 0..2k of a row: even ones are gaps, odd ones boxes.
    u32 Columns(u32 row, u32 j0, u32 j1) {
        if (j0 == j1) return (j0 & 1) ? PATH_LINK_TRAP + firstTrap[row] + j0 / 2 : PATH_LINK_NONE;
        const PathTestRow& r = (*rows)[row];
        const u32 mid = (j0 + j1) / 2;
        const float x = (mid & 1) ? r.boxes[mid / 2].second : r.boxes[mid / 2].first;
        const u32 index = u32(p->lines.size());
        p->lines.push_back({Vertex(x, r.y1), Vertex(x, r.y0), 0, 0});
        const u32 left = Columns(row, j0, mid), right = Columns(row, mid + 1, j1);
        p->lines[index][2] = left;
        p->lines[index][3] = right;
        return index;
    }
    // Regions 0..n+1: below every row, the rows, above every row.
    u32 Rows(u32 j0, u32 j1) {
        if (j0 == j1) {
            if (j0 == 0 || j0 > rows->size()) return PATH_LINK_NONE;
            return Columns(j0 - 1, 0, u32((*rows)[j0 - 1].boxes.size() * 2));
        }
        const u32 mid = (j0 + j1) / 2;
        const u32 index = u32(p->points.size());
        const float y = mid < rows->size() ? (*rows)[mid].y0 : rows->back().y1;
        p->points.push_back({Vertex(-1e9f, y), 0, 0});
        const u32 below = Rows(j0, mid), above = Rows(mid + 1, j1);
        p->points[index][1] = above;
        p->points[index][2] = below;
        return PATH_LINK_POINT + index;
    }
};
}  // namespace path_test_detail

// Rows in ascending y, each starting where the one before ends.
inline PathTestPlane PathTestRowsPlane(const std::vector<PathTestRow>& rows) {
    PathTestPlane p;
    path_test_detail::RowsBuilder b{&p, &rows, {}};
    for (const PathTestRow& r : rows) {
        b.firstTrap.push_back(u32(p.traps.size()));
        for (const auto& [x0, x1] : r.boxes) p.traps.push_back(PathTestBox(x0, r.y0, x1, r.y1));
    }
    for (u32 r = 0; r + 1 < rows.size(); ++r)
        for (u32 i = 0; i < rows[r].boxes.size(); ++i)
            for (u32 j = 0; j < rows[r + 1].boxes.size(); ++j) {
                PathTestTrap& lo = p.traps[b.firstTrap[r] + i];
                PathTestTrap& hi = p.traps[b.firstTrap[r + 1] + j];
                if (std::min(lo.topRightX, hi.bottomRightX) <= std::max(lo.topLeftX, hi.bottomLeftX))
                    continue;
                u32* up = lo.upper1 == PATH_TRAP_NONE ? &lo.upper1 : &lo.upper2;
                u32* down = hi.lower1 == PATH_TRAP_NONE ? &hi.lower1 : &hi.lower2;
                if (*up != PATH_TRAP_NONE || *down != PATH_TRAP_NONE) continue;  // a wall past two
                *up = b.firstTrap[r + 1] + j;
                *down = b.firstTrap[r] + i;
            }
    p.rootKind = PATH_NODE_POINT;
    b.Rows(0, u32(rows.size()) + 1);
    p.trapNodes.resize(p.traps.size());
    for (u32 i = 0; i < p.trapNodes.size(); ++i) p.trapNodes[i] = i;
    return p;
}

// A random maze of rows x columns cells of the given size from (x0, 0): each cell is open with
// the given chance (in 1/100), open runs form the boxes.
template <class Rng>
std::vector<PathTestRow> PathTestRandomRows(Rng& rng, u32 rows, u32 columns, float x0, float size,
                                            u32 openPercent) {
    std::vector<PathTestRow> out;
    for (u32 r = 0; r < rows; ++r) {
        PathTestRow row{r * size, (r + 1) * size, {}};
        for (u32 c = 0; c < columns;) {
            if (rng() % 100 >= openPercent) {
                ++c;
                continue;
            }
            const u32 start = c;
            while (c < columns && rng() % 100 < openPercent + (c == start ? 100 : 0)) ++c;
            row.boxes.push_back({x0 + start * size, x0 + c * size});
            ++c;  // a wall cell after every run
        }
        out.push_back(std::move(row));
    }
    return out;
}

// A box on plane 0 (prop 3's first plane is plane 1) whose right side is a portal to plane 1; an
// isolated box on plane 0 lies under the far end of plane 1.
inline PathTestSet PathTestBridge() {
    PathTestPlane a = PathTestRowsPlane({{0, 100, {{0, 100}, {300, 400}}}});
    PathTestPlane b = PathTestRowsPlane({{0, 100, {{100, 400}}}});
    a.traps[0].rightPortal = 0;
    a.portalList = {0};
    a.portals = {{1, 0, 1, 7, 0}};
    b.traps[0].leftPortal = 0;
    b.portalList = {0};
    b.portals = {{1, 0, 0, 7, 0}};
    PathTestSet s = PathTestSetOf({a, b});
    s.propTable = {0, 3};
    return s;
}
