// A writer of the expanded path chunk from a plain description of its planes, for the import tests,
// the point-location tests, the fuzz seeds and the benchmarks. Counts come from the vectors, so a
// test states only the records.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/MapTestChunks.h"

struct PathTestTrap {
    float topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX;  // the stored order
    u32 upper1 = PATH_TRAP_NONE, upper2 = PATH_TRAP_NONE, lower1 = PATH_TRAP_NONE, lower2 = PATH_TRAP_NONE;
    u16 leftPortal = PATH_PORTAL_NONE, rightPortal = PATH_PORTAL_NONE;
};

struct PathTestPortal {
    u16 count, first, target, id;
    u8 side;
};

struct PathTestPlane {
    std::vector<float> seeds;     // (x, y) pairs
    std::vector<float> vertices;  // (x, y) pairs
    std::vector<PathTestTrap> traps;
    u8 rootKind = PATH_NODE_TRAP;
    std::vector<std::array<u32, 4>> lines;   // upper vertex, lower vertex, left link, right link
    std::vector<std::array<u32, 3>> points;  // vertex, above link, below link
    std::vector<u32> trapNodes;
    std::vector<u32> portalList;
    std::vector<PathTestPortal> portals;
};

struct PathTestSet {
    u32 stamp = 1;
    std::vector<float> editorSeeds;
    std::vector<PathTestPlane> planes;
    std::vector<std::vector<u8>> rawPlanes;  // already written planes (the builder's), after planes
    std::vector<u16> propTable;  // entry 0 for the ground
    std::vector<u8> obstacles = {0, 0, 0, 0, 0, 0};
    u32 checksum = 0x12345678;
    u8 outOfDate = 0;
};

// One trapezoid, located by a single trapezoid node.
inline PathTestPlane PathTestOneTrap(const PathTestTrap& t) {
    PathTestPlane p;
    p.traps = {t};
    p.trapNodes = {0};
    return p;
}

// An axis-aligned box as a trapezoid: (left, bottom, right, top).
inline PathTestTrap PathTestBox(float x0, float y0, float x1, float y1) {
    return PathTestTrap{y1, y0, x0, x1, x0, x1};
}

namespace path_test_detail {
inline void Floats(Array<u8>* out, const std::vector<float>& v) {
    for (float f : v) {
        u8 b[4];
        LeWriteF32(b, f);
        out->Append(b, 4);
    }
}
inline void U32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}
inline void U16(Array<u8>* out, u16 v) {
    u8 b[2];
    LeWrite16(b, v);
    out->Append(b, 2);
}
inline void F32(Array<u8>* out, float v) {
    u8 b[4];
    LeWriteF32(b, v);
    out->Append(b, 4);
}
template <class Body>
void Sub(Array<u8>* out, u32 id, Body&& body) {
    u32 at = 0;
    MsChunkWriteBegin(MAP_CODE_BLOATED, id, 0, &at, out);
    body();
    MsChunkWriteEnd(MAP_CODE_BLOATED, at, out);
}
}  // namespace path_test_detail

inline void PathTestWritePlane(const PathTestPlane& p, Array<u8>* out) {
    using namespace path_test_detail;
    Sub(out, PATH_PLANE_COUNTS, [&] {
        for (size_t n : {p.seeds.size() / 2, p.vertices.size() / 2, p.traps.size(), p.lines.size(), p.points.size(),
                         p.trapNodes.size(), p.portals.size(), p.portalList.size()})
            U32(out, u32(n));
    });
    Sub(out, PATH_PLANE_SEEDS, [&] { Floats(out, p.seeds); });
    Sub(out, PATH_PLANE_VERTICES, [&] { Floats(out, p.vertices); });
    Sub(out, PATH_PLANE_TRAPEZOIDS, [&] {
        for (const PathTestTrap& t : p.traps) {
            for (u32 n : {t.upper1, t.upper2, t.lower1, t.lower2}) U32(out, n);
            U16(out, t.leftPortal);
            U16(out, t.rightPortal);
            for (float f : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX}) F32(out, f);
        }
    });
    Sub(out, PATH_PLANE_ROOT, [&] { out->Push(p.rootKind); });
    Sub(out, PATH_PLANE_LINE_NODES, [&] {
        for (const auto& l : p.lines)
            for (u32 v : l) U32(out, v);
    });
    Sub(out, PATH_PLANE_POINT_NODES, [&] {
        for (const auto& q : p.points)
            for (u32 v : q) U32(out, v);
    });
    Sub(out, PATH_PLANE_TRAP_NODES, [&] {
        for (u32 v : p.trapNodes) U32(out, v);
    });
    Sub(out, PATH_PLANE_PORTAL_LIST, [&] {
        for (u32 v : p.portalList) U32(out, v);
    });
    Sub(out, PATH_PLANE_PORTALS, [&] {
        for (const PathTestPortal& q : p.portals) {
            for (u16 v : {q.count, q.first, q.target, q.id}) U16(out, v);
            out->Push(q.side);
        }
    });
}

inline std::vector<u8> PathTestWrite(const PathTestSet& s) {
    using namespace path_test_detail;
    Array<u8> out;
    U32(&out, PATH_CHUNK_MAGIC);
    U32(&out, PATH_CHUNK_VERSION);
    U32(&out, s.stamp);
    Sub(&out, PATH_SUB_EDITOR_SEEDS, [&] {
        U16(&out, u16(s.editorSeeds.size() / 2));
        Floats(&out, s.editorSeeds);
    });
    Sub(&out, PATH_SUB_MAPS, [&] {
        U32(&out, u32(s.planes.size() + s.rawPlanes.size()));
        for (const PathTestPlane& p : s.planes) PathTestWritePlane(p, &out);
        for (const std::vector<u8>& p : s.rawPlanes) out.Append(p.data(), u32(p.size()));
    });
    Sub(&out, PATH_SUB_PROP_TABLE, [&] {
        U16(&out, u16(s.propTable.size()));
        for (u16 v : s.propTable) U16(&out, v);
    });
    Sub(&out, PATH_SUB_OBSTACLES, [&] { out.Append(s.obstacles.data(), u32(s.obstacles.size())); });
    Sub(&out, PATH_SUB_CHECKSUM, [&] {
        U32(&out, s.checksum);
        out.Push(s.outOfDate);
    });
    Sub(&out, PATH_SUB_END, [] {});
    return std::vector<u8>(out.begin(), out.end());
}

// A plane of columns x rows boxes of the given size from (x0, y0), located through guards that
// send points outside it to null children, then a balanced tree of point nodes over the rows and
// vertical line nodes over the columns.
inline PathTestPlane PathTestGridPlane(u32 columns, u32 rows, float x0, float y0, float size) {
    PathTestPlane p;
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < columns; ++c)
            p.traps.push_back(PathTestBox(x0 + c * size, y0 + r * size, x0 + (c + 1) * size, y0 + (r + 1) * size));
    p.trapNodes.resize(p.traps.size());
    for (u32 i = 0; i < p.trapNodes.size(); ++i) p.trapNodes[i] = i;
    const float top = y0 + rows * size;
    // Vertices: the top of every column border, then its bottom, then the row splits' points.
    for (u32 c = 0; c <= columns; ++c) p.vertices.insert(p.vertices.end(), {x0 + c * size, top});
    for (u32 c = 0; c <= columns; ++c) p.vertices.insert(p.vertices.end(), {x0 + c * size, y0});
    const u32 rowSplit = 2 * (columns + 1);
    for (u32 r = 0; r <= rows; ++r) p.vertices.insert(p.vertices.end(), {x0 - 1, y0 + r * size});
    // The root is element 0 of its kind: the top guard, then the bottom, left and right guards.
    p.rootKind = PATH_NODE_POINT;
    p.points.push_back({rowSplit + rows, PATH_LINK_NONE, PATH_LINK_POINT + 1});
    p.points.push_back({rowSplit, 0, PATH_LINK_NONE});
    p.lines.push_back({0, columns + 1, PATH_LINK_NONE, 1});
    p.lines.push_back({columns, 2 * columns + 1, 0, PATH_LINK_NONE});
    struct Builder {
        PathTestPlane* p;
        u32 columns, rowSplit;
        u32 Columns(u32 row, u32 c0, u32 c1) {
            if (c1 - c0 == 1) return PATH_LINK_TRAP + row * columns + c0;
            const u32 mid = (c0 + c1) / 2, index = u32(p->lines.size());
            p->lines.push_back({mid, columns + 1 + mid, 0, 0});
            const u32 left = Columns(row, c0, mid), right = Columns(row, mid, c1);
            p->lines[index][2] = left;
            p->lines[index][3] = right;
            return index;
        }
        u32 Rows(u32 r0, u32 r1) {
            if (r1 - r0 == 1) return Columns(r0, 0, columns);
            const u32 mid = (r0 + r1) / 2, index = u32(p->points.size());
            p->points.push_back({rowSplit + mid, 0, 0});
            const u32 below = Rows(r0, mid), above = Rows(mid, r1);
            p->points[index][1] = above;
            p->points[index][2] = below;
            return PATH_LINK_POINT + index;
        }
    } b{&p, columns, rowSplit};
    p.lines[1][2] = b.Rows(0, rows);
    return p;
}

struct PathTestComponentDeleter {
    void operator()(PathComponent* c) const { PathDestroyComponent(c); }
};
using PathTestComponent = std::unique_ptr<PathComponent, PathTestComponentDeleter>;

inline constexpr u32 PATH_TEST_PARAMS[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

inline PathTestComponent PathTestImportBytes(const std::vector<u8>& bytes, MsProgress* progress = nullptr) {
    return PathTestComponent(PathImport(PATH_TEST_PARAMS, u32(bytes.size()), bytes.data(), progress));
}
inline PathTestComponent PathTestImport(const PathTestSet& s, MsProgress* progress = nullptr) {
    return PathTestImportBytes(PathTestWrite(s), progress);
}
// The prop table a set of planes needs when no test cares: every plane on the ground's prop 0.
inline PathTestSet PathTestSetOf(std::vector<PathTestPlane> planes) {
    PathTestSet s;
    s.planes = std::move(planes);
    s.propTable.assign(s.planes.size(), 0);
    return s;
}

// The stored chunk: editor seeds and the checksum; the client builds the planes from them.
struct PathTestStored {
    std::vector<float> seeds;
    u32 checksum = 0;
    u32 version = PATH_CHUNK_VERSION;
    u32 stamp = 7;
    u32 promisedSeeds = ~0u;
    bool withChecksum = true, withEnd = true;
    std::vector<u8> Bytes() const {
        MapTestWriter w;
        w.U32(PATH_CHUNK_MAGIC).U8(version).U32(stamp);
        w.U8(PATH_SUB_EDITOR_SEEDS).U16(promisedSeeds == ~0u ? u32(seeds.size() / 2) : promisedSeeds);
        for (float v : seeds) w.F32(v);
        if (withChecksum) w.U8(PATH_SUB_CHECKSUM).U32(checksum).U8(0);
        if (withEnd) w.U8(PATH_SUB_END);
        return w.b;
    }
};
