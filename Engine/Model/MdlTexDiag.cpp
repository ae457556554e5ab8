// The colours and shapes of the diagnostic displays (see MdlTexDiag.h).
#include "Engine/Model/MdlTexDiag.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

constexpr u32 WHITE = 0xFFFFFFFF;
constexpr u32 OPAQUE = 0xFF000000;
// A fifth of 255, so a channel runs through its whole range across one band of five part counts.
// The band limits and this step have to change together.
constexpr u32 COMPLEXITY_STEP = 51;
// Part counts where the complexity colour turns: white to green, green to yellow, yellow to red.
constexpr u32 COMPLEXITY_GREEN = 5;
constexpr u32 COMPLEXITY_YELLOW = 10;
constexpr u32 COMPLEXITY_RED = 15;
constexpr u32 BONE_COUNT_MAX = 4;

// The square each plane starts from reaches this far from its point.
constexpr double HULL_HALF_SIDE = 100000.0;
// Distances this small count as on the plane, so rounding does not make a corner shared by several
// planes be cut again and again.
constexpr double HULL_SIDE_EPSILON = 1e-8;
// The plane point must lie this close to its plane, which holds for unit normals only.
constexpr double HULL_PLANE_TOLERANCE = 0.01;
// Above this |normal z| the plane is nearly level and its axes start from x instead of up.
constexpr double HULL_LEVEL_Z = 0.95;

constexpr u32 SHAPE_POINT = 0x1;
// Set on the record that ends a run of segments; the walk then steps over it instead of starting a
// segment there.
constexpr u32 SHAPE_SKIP_NEXT = 0x2;
constexpr float MARKER_HALF_SIDE = 20.0f;
constexpr float STRIP_HALF_WIDTH = 10.0f;
constexpr float STRIP_HALF_WIDTH_OTHER = 5.0f;
constexpr float WALL_BELOW = 100.0f, WALL_ABOVE = 100.0f;
constexpr float WALL_OTHER_BELOW = 25.0f;

struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 Normalise(D3 a) {
    const double l = std::sqrt(Dot(a, a));
    // A vector of length 0 comes back unchanged instead of being divided by 0.
    return l > 0.0 ? a * (1.0 / l) : a;
}

// A point x has the signed distance Dot(n, x) + d from the plane. Negative is inside the hull, so
// normals point outwards.
struct HullPlane {
    D3 n;
    double d;
};

enum Side { INSIDE, ON, OUTSIDE };

Side SideOf(double f) {
    if (f < -HULL_SIDE_EPSILON) return INSIDE;
    return f > HULL_SIDE_EPSILON ? OUTSIDE : ON;
}

// Clips the convex polygon by one plane, keeping its inside; f and scratch are the caller's storage.
void Clip(std::vector<D3>* poly, const HullPlane& p, std::vector<double>* fs, std::vector<D3>* scratch) {
    // Distances for all corners are worked out first, because each edge below needs those of both
    // its ends.
    const size_t m = poly->size();
    std::vector<double>& f = *fs;
    f.resize(m);
    bool anyInside = false, anyOutside = false;
    for (size_t k = 0; k < m; ++k) {
        f[k] = Dot(p.n, (*poly)[k]) + p.d;
        anyInside = anyInside || SideOf(f[k]) == INSIDE;
        anyOutside = anyOutside || SideOf(f[k]) == OUTSIDE;
    }
    // A polygon lying wholly on the plane also returns here unchanged, so a face survives another
    // plane that coincides with it.
    if (!anyOutside) return;
    // What merely touches the plane from outside has no area within, so nothing is kept.
    if (!anyInside) {
        poly->clear();
        return;
    }
    scratch->clear();
    for (size_t k = 0; k < m; ++k) {
        const size_t s = (k + 1) % m;
        const Side a = SideOf(f[k]), b = SideOf(f[s]);
        if (a != OUTSIDE) scratch->push_back((*poly)[k]);
        // A new corner is made just for edges that truly cross. A corner on the plane was already
        // kept above and would otherwise appear twice. For distances -1 and 3 the share is -1 /
        // (-1 - 3) = 0.25 of the way along the edge.
        if ((a == INSIDE && b == OUTSIDE) || (a == OUTSIDE && b == INSIDE))
            scratch->push_back((*poly)[k] + ((*poly)[s] - (*poly)[k]) * (f[k] / (f[k] - f[s])));
    }
    // Swapping leaves the old storage in scratch for the next cut.
    poly->swap(*scratch);
}

void AddQuad(MdlDiagQuads* q, const float (&c)[4][3]) {
    // The limit keeps vertex numbers within the 16-bit indices. Further quads are counted in
    // dropped so that the loss can be seen.
    if (q->indices.size() / 6 >= MDL_DIAG_QUADS_MAX) {
        ++q->dropped;
        return;
    }
    const u16 k = u16(q->vertices.size() / 3);
    for (const auto& v : c) q->vertices.insert(q->vertices.end(), {v[0], v[1], v[2]});
    // Two triangles share the diagonal from the first to the third corner: the second quad has k =
    // 4 and adds 4, 5, 6 and 4, 6, 7. Corners must therefore be given in order around the quad.
    q->indices.insert(q->indices.end(), {k, u16(k + 1), u16(k + 2), k, u16(k + 2), u16(k + 3)});
}

struct ShapeRecord {
    u32 flags, kind;
    float p[3];
};

// The first word carries the flags in bits 8 to 15 and the kind in bits 16 to 23, so 0x00010200
// means flags 2 and kind 1. The other three words are the bits of floats and must not be converted
// as integers.
ShapeRecord Decode(const ModelCollisionRecord& r) {
    return {(r.words[0] >> 8) & 0xFF,
            (r.words[0] >> 16) & 0xFF,
            {std::bit_cast<float>(r.words[1]), std::bit_cast<float>(r.words[2]),
             std::bit_cast<float>(r.words[3])}};
}

void Square(const ShapeRecord& r, MdlDiagQuads* out) {
    const float x = r.p[0], y = r.p[1], z = r.p[2], h = MARKER_HALF_SIDE;
    const float c[4][3] = {{x - h, y - h, z}, {x + h, y - h, z}, {x + h, y + h, z}, {x - h, y + h, z}};
    AddQuad(out, c);
}

// A flat strip along a -> b, across the segment's direction on the ground.
void Strip(const ShapeRecord& a, const ShapeRecord& b, MdlDiagQuads* out) {
    const float w = a.kind ? STRIP_HALF_WIDTH_OTHER : STRIP_HALF_WIDTH;
    const float dx = b.p[0] - a.p[0], dy = b.p[1] - a.p[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    // An upright segment has no ground direction: the strip lies across x.
    float px = w, py = 0.0f;
    // Turning the ground direction by a right angle gives the offset to each side. For dx 3, dy 4
    // and half-width 10 the length is 5 and the offset is (-8, 6). A length that overflowed or is
    // no number keeps the offset across x.
    if (len > 0.0f && std::isfinite(len)) {
        px = -dy / len * w;
        py = dx / len * w;
    }
    const float c[4][3] = {{a.p[0] - px, a.p[1] - py, a.p[2]},
                           {b.p[0] - px, b.p[1] - py, b.p[2]},
                           {b.p[0] + px, b.p[1] + py, b.p[2]},
                           {a.p[0] + px, a.p[1] + py, a.p[2]}};
    AddQuad(out, c);
}

// An upright quad along the segment. Kind 0 reaches 100 below and 100 above it, other kinds 25
// below and no higher than the segment itself.
void Wall(const ShapeRecord& a, const ShapeRecord& b, MdlDiagQuads* out) {
    const float below = a.kind ? WALL_OTHER_BELOW : WALL_BELOW, above = a.kind ? 0.0f : WALL_ABOVE;
    const float c[4][3] = {{a.p[0], a.p[1], a.p[2] - below},
                           {b.p[0], b.p[1], b.p[2] - below},
                           {b.p[0], b.p[1], b.p[2] + above},
                           {a.p[0], a.p[1], a.p[2] + above}};
    AddQuad(out, c);
}

// A direction of a vertex: three floats, or one packed word (bits 16-23 x, 8-15 y, 0-7 z).
struct Channel {
    u32 offset;
    bool packed;
};

float Unpack(u32 byte) {
    // The half centres each byte in its step and makes the range symmetric: 0 gives -0.99609375
    // and 255 gives 0.99609375. Exactly 0 cannot occur.
    return (float(byte) + 0.5f) / 128.0f - 1.0f;
}

void ReadDirection(const u8* v, const Channel& c, float* out) {
    if (c.packed) {
        const u32 w = LeRead32(v + c.offset);
        out[0] = Unpack((w >> 16) & 0xFF);
        out[1] = Unpack((w >> 8) & 0xFF);
        out[2] = Unpack(w & 0xFF);
        return;
    }
    for (u32 i = 0; i < 3; ++i) out[i] = LeReadF32(v + c.offset + 4 * i);
}

// Lists where the directions of a vertex lie, which depends on the format alone and so is worked
// out once per mesh. The packed basis holds three words in a row, hence the steps of 4 bytes.
std::vector<Channel> Channels(u32 format) {
    std::vector<Channel> out;
    for (u32 field : {GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BINORMAL})
        if (format & field) out.push_back({GrFvfFieldOffset(format, field), false});
    if (format & GR_FVF_PACKED_BASIS)
        for (u32 i = 0; i < 3; ++i)
            out.push_back({GrFvfFieldOffset(format, GR_FVF_PACKED_BASIS) + 4 * i, true});
    return out;
}

// The position takes the first 12 bytes, and the index word comes right after it.
constexpr u32 INDEX_WORD_OFFSET = 12;
// 12 bytes of position, 4 of section number and 4 of colour. This has to agree with
// MDL_DIAG_BONE_FORMAT.
constexpr u32 BONE_VERTEX_BYTES = 20;

struct MeshView {
    u32 vertices, format, stride;
    // Points to the vertices of the record, which must outlive the view.
    const u8* bytes;
};

bool View(const u8* record, MeshView* m) {
    *m = {LeRead32(record + MDL_MESH_OFF_VERTICES), LeRead32(record + MDL_MESH_OFF_FORMAT), 0, nullptr};
    // Without positions or vertices there is nothing to show. The stride and the pointer are still
    // 0 and null then, so they must not be used after false.
    if (!(m->format & GR_FVF_POSITION) || m->vertices == 0) return false;
    m->stride = GrGeosetStride(m->format);
    m->bytes = ModelMeshVertexBytes(record, nullptr);
    return true;
}

}  // namespace

// Builds a mesh with one short line for each direction stored at each vertex, running from the
// vertex along that direction. False means the record has no usable vertices; a mesh without
// directions gives true and no lines.
bool MdlTexNormalLines(const u8* record, MdlDiagMesh* out) {
    *out = {};
    MeshView m;
    if (!View(record, &m)) return false;
    const std::vector<Channel> channels = Channels(m.format);
    out->format = GR_FVF_POSITION | (m.format & GR_FVF_MATRIX_INDEX);
    const u32 stride = GrGeosetStride(out->format);
    u32 lines = 0;
    for (u32 i = 0; i < m.vertices; ++i) {
        const u8* src = m.bytes + size_t{i} * m.stride;
        float p[3];
        for (u32 k = 0; k < 3; ++k) p[k] = LeReadF32(src + 4 * k);
        for (const Channel& c : channels) {
            // Keeps the vertex numbers, two per line, within 16 bits. The loop goes on past the
            // limit to count what is left out.
            if (lines == MDL_DIAG_LINES_MAX) {
                ++out->dropped;
                continue;
            }
            float d[3];
            ReadDirection(src, c, d);
            const float ends[2][3] = {{p[0], p[1], p[2]},
                                      {p[0] + MDL_DIAG_LINE_LENGTH * d[0], p[1] + MDL_DIAG_LINE_LENGTH * d[1],
                                       p[2] + MDL_DIAG_LINE_LENGTH * d[2]}};
            for (const auto& e : ends) {
                const size_t at = out->vertices.size();
                out->vertices.resize(at + stride);
                u8* dst = out->vertices.data() + at;
                for (u32 k = 0; k < 3; ++k) LeWriteF32(dst + 4 * k, e[k]);
                // Both ends take over the vertex's index word, so the line is tied to the same
                // matrices as the vertex it starts from.
                if (out->format & GR_FVF_MATRIX_INDEX)
                    std::memcpy(dst + INDEX_WORD_OFFSET, src + INDEX_WORD_OFFSET, 4);
            }
            const u16 a = u16(2 * lines);
            out->indices.insert(out->indices.end(), {a, u16(a + 1), u16(a + 1)});
            ++lines;
        }
    }
    out->vertexCount = 2 * lines;
    return true;
}

// Copies the mesh with its positions and first index list, and replaces the other vertex data by a
// colour for the number of bones that move each vertex.
bool MdlTexBoneCopy(const u8* record, MdlDiagMesh* out) {
    *out = {};
    MeshView m;
    if (!View(record, &m)) return false;
    std::vector<u32> groups, bones;
    ModelMeshTables(record, &groups, &bones);
    const u8* lists[3];
    ModelMeshVertexBytes(record, lists);
    const u32 n = LeRead32(record + MDL_MESH_OFF_INDICES0);
    out->indices.resize(n);
    // Read byte by byte as little-endian, so the list needs no alignment in the record.
    for (u32 i = 0; i < n; ++i) out->indices[i] = LeRead16(lists[0] + 2 * size_t{i});
    out->format = MDL_DIAG_BONE_FORMAT;
    out->vertexCount = m.vertices;
    out->vertices.resize(size_t{m.vertices} * BONE_VERTEX_BYTES);
    for (u32 i = 0; i < m.vertices; ++i) {
        const u8* src = m.bytes + size_t{i} * m.stride;
        u8* dst = out->vertices.data() + size_t{i} * BONE_VERTEX_BYTES;
        std::memcpy(dst, src, INDEX_WORD_OFFSET);
        // The index word is the section number, and groups gives the bone count of each section. A
        // format without the word puts all vertices in section 0.
        const u32 section = (m.format & GR_FVF_MATRIX_INDEX) ? LeRead32(src + INDEX_WORD_OFFSET) : 0;
        // Without a section table every vertex follows one bone; a section beyond it names none.
        const u32 count =
            section < groups.size() ? groups[section] : (groups.empty() && section == 0 ? 1 : 0);
        LeWrite32(dst + INDEX_WORD_OFFSET, section);
        LeWrite32(dst + INDEX_WORD_OFFSET + 4, MdlTexBoneColor(count));
    }
    return true;
}

u32 MdlTexComplexityColor(u32 n) {
    u32 r = 255, g = 255, b = 0;
    // One channel moves in each band while the others stand still. 0 parts give white, 3 give
    // 0xFF66FF66, 7 give 0xFF66FF00, 12 give 0xFFFF9900, and 15 or more stay at red.
    if (n <= COMPLEXITY_GREEN) {
        r = b = 255 - COMPLEXITY_STEP * n;
    } else if (n <= COMPLEXITY_YELLOW) {
        r = COMPLEXITY_STEP * (n - COMPLEXITY_GREEN);
    } else if (n < COMPLEXITY_RED) {
        g = 255 - COMPLEXITY_STEP * (n - COMPLEXITY_YELLOW);
    } else {
        g = 0;
    }
    return OPAQUE | r << 16 | g << 8 | b;
}

u32 MdlTexHullColor(u32 flags) {
    // The order of the tests decides when several bits are set: 0x1 wins over all others, so 5 is
    // shown like 1. The test for exactly 12 must precede those for 0x4 and 0x8, which would catch
    // it otherwise.
    if (flags == 0) return 0xFF000000;
    if (flags & 0x1) return 0x6000FF00;
    if (flags & 0x2) return 0x600000FF;
    if (flags == 12) return 0x60CF6060;
    if (flags & 0x4) return 0x60FFFF00;
    if (flags & 0x8) return 0x6000FFFF;
    return 0x60000000;
}

u32 MdlTexBoneColor(u32 count) {
    // The shift below is undefined for 0 and leaves the colour channels above 4.
    if (count <= 1 || count > BONE_COUNT_MAX) return WHITE;
    // The shift moves the full byte down to one colour channel: 2 bones give red, 3 green and 4
    // blue.
    return OPAQUE | (OPAQUE >> (8 * (count - 1)));
}

void MdlTexBoundHeights(const float* bound, float* heights) {
    const float a = bound[1], b = bound[2];
    // Both values depend on the sign of bound[1]. With -2 and 5 the heights are 0 and 2; with 1
    // and 5 they are -1 and -5; with 1 and -5 they are -1 and 0.
    heights[0] = a < 0.0f ? 0.0f : -a;
    heights[1] = a < 0.0f ? -a : (b > 0.0f ? -b : 0.0f);
}

// Turns planes of four floats, normal and distance, into the faces of the solid they enclose. Each
// plane starts as a huge square that all the other planes cut down, and what remains is its face.
// Results are added behind what the vectors already hold. The planes are checked first, so a
// refused hull adds nothing.
u32 MdlTexHullSolid(const float* planes, u32 count, std::vector<float>* vertices, std::vector<u16>* indices) {
    if (count > MDL_DIAG_HULL_PLANES_MAX) return MDL_HULL_TOO_MANY;
    std::vector<HullPlane> p(count);
    for (u32 i = 0; i < count; ++i) {
        const float* q = planes + 4 * size_t{i};
        p[i] = {{q[0], q[1], q[2]}, q[3]};
        const D3 point = p[i].n * -p[i].d;
        // For a normal of length 2 and d = 1 the sum is 1 - 4 = -3, which is refused. The negated
        // comparison also refuses values that are no number.
        if (!(std::fabs(Dot(point, p[i].n) + p[i].d) < HULL_PLANE_TOLERANCE)) return MDL_HULL_BAD_PLANE;
    }
    std::vector<D3> poly, scratch;
    std::vector<double> f;
    for (u32 i = 0; i < count; ++i) {
        const D3 n = p[i].n;
        const D3 axis = std::fabs(n.z) > HULL_LEVEL_Z ? D3{1, 0, 0} : D3{0, 0, -1};
        const D3 u = Normalise(Cross(axis, n)) * HULL_HALF_SIDE;
        const D3 v = Normalise(Cross(n, Normalise(Cross(axis, n)))) * HULL_HALF_SIDE;
        const D3 c = n * -p[i].d;
        // The corners go around the square in order, which Clip and the fan below both depend on.
        poly = {c + u - v, c + u + v, c - u + v, c - u - v};
        for (u32 j = 0; j < count && poly.size() >= 3; ++j)
            if (j != i) Clip(&poly, p[j], &f, &scratch);
        // A plane that the others cut away completely adds no face; this is not an error.
        if (poly.size() < 3) continue;
        const u16 first = u16(vertices->size() / MDL_DIAG_HULL_FLOATS);
        // Corners are not shared between faces, because each face carries its own normal. The last
        // two of the eight floats are left at 0.
        for (const D3& x : poly)
            vertices->insert(vertices->end(), {float(x.x), float(x.y), float(x.z), float(n.x), float(n.y),
                                               float(n.z), 0.0f, 0.0f});
        // A fan from the first corner, which works because a clipped face stays convex. Five
        // corners give the triangles 0 1 2, 0 2 3 and 0 3 4.
        for (u32 k = 2; k < poly.size(); ++k)
            indices->insert(indices->end(), {first, u16(first + k - 1), u16(first + k)});
    }
    return MDL_HULL_OK;
}

// Reads the records as points and chains of segments. Points go to markers[2]; segments go to
// entry 0 or 1 of markers and shapes, by the kind of their first record. On false the quads made
// so far remain in the output.
bool MdlTexShapeWalk(const ModelCollisionRecord* records, u32 count, MdlDiagQuads markers[3],
                     MdlDiagQuads shapes[2]) {
    u32 i = 0;
    while (i < count) {
        const ShapeRecord r = Decode(records[i]);
        if (r.flags & SHAPE_POINT) {
            Square(r, &markers[2]);
            ++i;
            continue;
        }
        // A segment needs a next record to run to, and a record that ends one starts none.
        if (i + 1 >= count || (r.flags & SHAPE_SKIP_NEXT)) return false;
        const ShapeRecord next = Decode(records[i + 1]);
        Strip(r, next, &markers[r.kind ? 1 : 0]);
        Wall(r, next, &shapes[r.kind ? 1 : 0]);
        // Without the flag the end of this segment is also the start of the next. For A, B, C, D,
        // E with the flag on C and E the segments are A-B, B-C and D-E. A chain whose last record
        // lacks the flag makes the walk return false.
        i += (next.flags & SHAPE_SKIP_NEXT) ? 2 : 1;
    }
    return true;
}
