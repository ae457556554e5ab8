/*
 * Expands a stored cloth record into the larger one that the client simulates, and measures such
 * expanded records. Expansion checks the head and every index first, then reduces the triangles to
 * a simulation mesh and renumbers the vertices so that this mesh uses low numbers. Edges and
 * bindings are built after that, since they hold the new numbers. Output is appended only when
 * nothing can fail any more. A mesh that cannot be simulated is still written, flagged and without
 * its simulation parts.
 */
#include "Engine/Model/MdlDecompCloth.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMeshReduce.h"
#include "Engine/Model/MdlClothValidate.h"

namespace {

constexpr u32 POSITION_BYTES = 12;
constexpr u32 TEX_PAIR_BYTES = 8;
// Shorter constraints than this would divide the simulation by nearly nothing.
constexpr float REST_LENGTH_MIN = 0.001f;
// The reduction's border and seam weights, and the weld tolerance of its adjacency.
constexpr float REDUCE_BORDER_WEIGHT = 100.0f;
constexpr float REDUCE_SEAM_WEIGHT = 100.0f;
constexpr float REDUCE_WELD_TOLERANCE = 0.1f;

struct Vec {
    float x, y, z;
};
// Reads byte by byte through the little-endian helpers because vertices follow a 31-byte head and
// start at an odd offset.
Vec Pos(const u8* p) { return {LeReadF32(p), LeReadF32(p + 4), LeReadF32(p + 8)}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Half the length of the cross product: p at the origin with a = (3, 0, 0) and b = (0, 4, 0) gives
// 6.
float Area(Vec p, Vec a, Vec b) { return 0.5f * std::sqrt(Dot(Cross(Sub(a, p), Sub(b, p)), Cross(Sub(a, p), Sub(b, p)))); }

// Keeps the low 16 bits only, so a count has to be known to fit before it is written.
void Put16(Array<u8>* o, u32 v) {
    u8 b[2];
    LeWrite16(b, u16(v));
    o->Append(b, 2);
}
void Put32(Array<u8>* o, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    o->Append(b, 4);
}
void PutF32(Array<u8>* o, float v) {
    u8 b[4];
    LeWriteF32(b, v);
    o->Append(b, 4);
}

// Places a vertex outside the simulation mesh as a weighted mean of one simulation triangle's
// corners. The weights add up to 1, except in the all-zero binding of a vertex for which no
// triangle was usable.
struct Binding {
    float w[3];
    u16 v[3];
};

}  // namespace

// The sum has to follow the order and widths that MdlClothExpand writes; a section added there
// must be added here too. It is done in 64 bits so that large counts cannot wrap to a small size.
u64 MdlClothRecordSize(const u8* p, u64 left) {
    if (left < MDL_CLOTH_HEAD_BYTES) return 0;
    const u64 n0 = LeRead32(p + MDL_CLOTH_OFF_N0), n1 = LeRead32(p + MDL_CLOTH_OFF_N1);
    const u32 v = LeRead16(p + MDL_CLOTH_OFF_VERTICES), locked = LeRead32(p + MDL_CLOTH_OFF_LOCKED);
    const u32 t = p[MDL_CLOTH_OFF_TEX_SETS], w = LeRead16(p + MDL_CLOTH_OFF_WEIGHTS);
    const u32 s = LeRead16(p + MDL_CLOTH_OFF_SIM_VERTICES);
    // These tests come before the subtractions below: s above v would wrap the number of bindings.
    if (locked > v || (w != 0 && w != v - locked) || s > v || t > MDL_CLOTH_TEX_SETS_MAX) return 0;
    const u64 c = (p[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_ALL_VALUES) ? v : locked;
    const bool simulated = !(p[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_UNSIMULATED);
    // Vertices numbered s and up each have a binding, so v = 10 and s = 6 add 4 * 18 = 72 bytes.
    // An unsimulated record has none.
    const u64 b = simulated ? v - s : 0;
    const u64 size = MDL_CLOTH_HEAD_BYTES + 4 * (n0 + n1 + c) + u64{v} * (POSITION_BYTES + TEX_PAIR_BYTES * t) +
                     2 * u64{LeRead32(p + MDL_CLOTH_OFF_INDICES)} +
                     u64{MDL_CLOTH_SPARE_BYTES} * LeRead32(p + MDL_CLOTH_OFF_SPARES) + 4 * u64{w} +
                     8 * (u64{LeRead16(p + MDL_CLOTH_OFF_EDGES1)} + LeRead16(p + MDL_CLOTH_OFF_EDGES2)) +
                     2 * u64{LeRead32(p + MDL_CLOTH_OFF_SIM_INDICES)} + MDL_CLOTH_BINDING_BYTES * b;
    return size <= left ? size : 0;
}

// Every index must be below vertexCount, since it selects a list and a position unchecked. Pairs
// are collected first and measured afterwards, so bending edges follow all triangle edges in the
// output.
void MdlClothBuildEdges(const u16* indices, u32 indexCount, const u8* vertices, u32 stride, u32 vertexCount,
                        u32 locked, bool bending, Array<MdlClothEdge>* out) {
    out->Clear();
    std::vector<std::pair<u16, u16>> pairs;
    std::vector<std::vector<u32>> at(vertexCount);
    // Each pair is filed under its smaller vertex, so the duplicate search looks only at that
    // vertex's list. A triangle that repeats a corner yields a == b and adds nothing for that
    // side.
    auto add = [&](u16 a, u16 b) {
        if (a == b) return;
        if (a > b) std::swap(a, b);
        for (u32 e : at[a])
            if (pairs[e].second == b) return;
        at[a].push_back(u32(pairs.size()));
        pairs.push_back({a, b});
    };
    // Triangles (0, 1, 2) and (2, 1, 3) give (0,1), (1,2), (0,2), (1,3), (2,3); the shared side is
    // found again and skipped. With bending, the corners opposite that side add (0,3).
    for (u32 i = 0; i + 2 < indexCount; i += 3)
        for (u32 k = 0; k < 3; ++k) add(indices[i + k], indices[i + (k + 1) % 3]);
    if (bending && indexCount >= 3) {
        MeshAdjacency adj;
        const u32 tris = indexCount / 3;
        MeshReduceAdjBuild(stride, vertexCount, vertices, tris * 3, indices, REDUCE_WELD_TOLERANCE, &adj);
        // A mesh the adjacency refuses gets no bending edges.
        if (adj.edges.Count() == tris * 3)
            for (u32 t = 0; t < tris; ++t)
                for (u32 k = 0; k < 3; ++k) {
                    // A direct neighbour is preferred; the welded one serves where the adjacency
                    // found none, as along a side whose vertices are split.
                    i32 n = adj.edges[3 * t + k].index;
                    if (n == MESH_ADJ_NONE) n = adj.edges[3 * t + k].welded;
                    if (n == MESH_ADJ_NONE || u32(n) >= tris) continue;
                    const u16 a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
                    const u16 mine = indices[3 * t + (k + 2) % 3];
                    // The neighbour's corner that is on neither end of the shared edge.
                    for (u32 j = 0; j < 3; ++j) {
                        const u16 theirs = indices[3 * u32(n) + j];
                        if (theirs != a && theirs != b) {
                            add(mine, theirs);
                            break;
                        }
                    }
                }
    }
    for (const auto& [a, b] : pairs) {
        // Locked vertices have the lowest numbers and b is the larger end, so testing b is enough.
        // With locked = 4, (1,3) goes and (1,5) stays.
        if (b < locked) continue;  // both locked
        const Vec d = Sub(Pos(vertices + u64{a} * stride), Pos(vertices + u64{b} * stride));
        const float rest = std::sqrt(Dot(d, d));
        // The negated comparison also catches NaN, which a plain rest <= limit would let through.
        if (!(rest > REST_LENGTH_MIN) || !std::isfinite(rest)) {
            LogPrintA(2, "Cloth: dropped the edge (%u, %u) of rest length %g", u32(a), u32(b), double(rest));
            continue;
        }
        out->Push({a, b, rest});
    }
}

// The failure exits all lie before the first append, and used stays 0 on each of them.
bool MdlClothExpand(const u8* bytes, u64 size, u64* used, Array<u8>* out) {
    *used = 0;
    if (size < MDL_CLOTH_STORED_HEAD_BYTES) return false;
    const u8* h = bytes;
    const u32 n0 = LeRead32(h + MDL_CLOTH_OFF_N0), n1 = LeRead32(h + MDL_CLOTH_OFF_N1);
    u32 flags = h[MDL_CLOTH_OFF_FLAGS];
    const bool bending = h[MDL_CLOTH_OFF_BENDING] != 0;
    const u32 t = h[MDL_CLOTH_OFF_TEX_SETS], v = LeRead16(h + MDL_CLOTH_OFF_VERTICES);
    const u32 ic = LeRead32(h + MDL_CLOTH_OFF_INDICES), locked = LeRead16(h + MDL_CLOTH_STORED_OFF_LOCKED);
    const u32 spares = h[MDL_CLOTH_STORED_OFF_SPARES], weights = LeRead16(h + MDL_CLOTH_STORED_OFF_WEIGHTS);
    // locked above v would make v - locked wrap further down, and a partial triangle would upset
    // the loops that step by three.
    if (t > MDL_CLOTH_TEX_SETS_MAX || locked > v || ic % 3 != 0) return false;
    const u32 c = (flags & MDL_CLOTH_FLAG_ALL_VALUES) ? v : locked;
    const u32 stride = POSITION_BYTES + TEX_PAIR_BYTES * t;
    // With one texture set, 4 vertices, 2 of them locked, 6 indices and no lists, spares or
    // weights this is 31 + 8 + 4 * 20 + 12 = 131 bytes.
    const u64 need = MDL_CLOTH_STORED_HEAD_BYTES + 4 * (u64{n0} + n1 + c) + u64{v} * stride + 2 * u64{ic} +
                     u64{MDL_CLOTH_SPARE_BYTES} * spares + u64{MDL_CLOTH_WEIGHT_BYTES} * weights;
    if (need > size) return false;
    // The sections follow one another without padding, so each start depends on all the sizes
    // before it.
    const u8* lists = h + MDL_CLOTH_STORED_HEAD_BYTES;
    const u8* values = lists + 4 * (u64{n0} + n1);
    const u8* verts = values + 4 * u64{c};
    const u8* idxBytes = verts + u64{v} * stride;
    const u8* spareBytes = idxBytes + 2 * u64{ic};
    const u8* weightBytes = spareBytes + u64{MDL_CLOTH_SPARE_BYTES} * spares;
    std::vector<u16> idx(ic);
    for (u32 i = 0; i < ic; ++i) {
        idx[i] = LeRead16(idxBytes + 2 * u64{i});
        // The renumbering tables and position reads below index with these values without a
        // further test.
        if (idx[i] >= v) return false;
    }
    // Weights are kept for the free vertices only; one naming a locked vertex is skipped.
    const u32 w = weights ? v - locked : 0;
    // One entry is enough to make the output list cover all free vertices: v = 10, locked = 4 and
    // one entry for a free vertex give six floats, the other five 0. If a vertex is named twice,
    // the later entry wins.
    std::vector<float> weightOf(v, 0.0f);
    for (u32 i = 0; i < weights; ++i) {
        const u8* r = weightBytes + u64{i} * MDL_CLOTH_WEIGHT_BYTES;
        const u32 vertex = LeRead16(r);
        if (vertex >= v) return false;
        if (vertex >= locked) weightOf[vertex] = float(r[2]) / 255.0f;
    }
    // With every vertex locked nothing can move, so the reduction is skipped.
    if (v == locked) flags |= MDL_CLOTH_FLAG_UNSIMULATED;

    // Simulation mesh: the reduction's list, vertices renumbered so that it uses the lowest numbers.
    std::vector<u32> newOf(v, 0xFFFFFFFF);
    std::vector<u16> sim;
    if (!(flags & MDL_CLOTH_FLAG_UNSIMULATED) && ic > 0) {
        // The texture term equals GR_FVF_TEX0 * (2^t - 1): nothing for t = 0, three times
        // GR_FVF_TEX0 for t = 2. It must describe the same layout as stride.
        const u32 format = GR_FVF_POSITION | ((GR_FVF_TEX0 << t) - GR_FVF_TEX0);
        MeshAdjacency adj;
        std::vector<u32> lockedList(locked);
        for (u32 i = 0; i < locked; ++i) lockedList[i] = i;
        Array<u16> reduced;
        // The reduction runs only on an adjacency that was built successfully. The target ic / 6
        // is half the number of triangles: 600 indices are 200 triangles and ask for 100.
        if (MeshReduceAdjBuild(stride, v, verts, ic, idx.data(), REDUCE_WELD_TOLERANCE, &adj) == 0 &&
            MeshReduceByCount(format, v, verts, ic, idx.data(), locked, lockedList.data(), adj, ic / 6,
                              REDUCE_BORDER_WEIGHT, REDUCE_SEAM_WEIGHT, &reduced))
            sim.assign(reduced.begin(), reduced.end());
    }
    // A record without triangles, or whose reduction answers nothing, is not simulated.
    if (sim.empty()) flags |= MDL_CLOTH_FLAG_UNSIMULATED;
    // Locked vertices keep their numbers, because later code tests for them with a plain
    // comparison against locked. With v = 6, locked = 1 and sim = (0, 4, 2), vertex 4 becomes 1
    // and 2 stays 2; the rest take 3 to 5.
    u32 next = 0;
    for (; next < locked; ++next) newOf[next] = next;
    for (u16 x : sim)
        if (newOf[x] == 0xFFFFFFFF) newOf[x] = next++;
    for (u16 x : idx)
        if (newOf[x] == 0xFFFFFFFF) newOf[x] = next++;
    for (u32 x = 0; x < v; ++x)  // vertices no triangle names keep their order at the end
        if (newOf[x] == 0xFFFFFFFF) newOf[x] = next++;
    // Without a simulation mesh the order has no purpose, so the stored numbering is restored.
    if (sim.empty())
        for (u32 x = 0; x < v; ++x) newOf[x] = x;
    // The inverse table: output is written in new order and has to find each vertex's old data.
    std::vector<u32> oldOf(v);
    for (u32 x = 0; x < v; ++x) oldOf[newOf[x]] = x;

    std::vector<u8> newVerts(u64{v} * stride);
    for (u32 x = 0; x < v; ++x) std::memcpy(newVerts.data() + u64{x} * stride, verts + u64{oldOf[x]} * stride, stride);
    // Both lists switch to the new numbers before any edge or binding is built, matching newVerts.
    for (u16& x : idx) x = u16(newOf[x]);
    for (u16& x : sim) x = u16(newOf[x]);

    // One past the highest simulation vertex, which is 3 in the example above, so vertices 3 to 5
    // need bindings.
    u32 s = 0;
    for (u16 x : sim) s = std::max<u32>(s, x + 1u);
    std::vector<Binding> bindings;
    Array<MdlClothEdge> edges1, edges2;
    MdlClothBuildEdges(idx.data(), ic, newVerts.data(), stride, v, locked, bending, &edges1);
    if (edges1.Count() > 0xFFFF) return false;  // the head counts edges in 16 bits
    if (!sim.empty()) {
        // Tries each simulation triangle and keeps the one whose weighted point lies nearest; on a
        // tie the first stays.
        for (u32 x = s; x < v; ++x) {
            const Vec p = Pos(newVerts.data() + u64{x} * stride);
            Binding best{};
            float bestDist = INFINITY;
            for (size_t k = 0; k + 2 < sim.size(); k += 3) {
                const Vec a = Pos(newVerts.data() + u64{sim[k]} * stride), b = Pos(newVerts.data() + u64{sim[k + 1]} * stride),
                          cc = Pos(newVerts.data() + u64{sim[k + 2]} * stride);
                // Each corner is weighted by the area opposite it. For corners (0,0,0), (4,0,0),
                // (0,4,0) and p = (1,1,0) the areas are 4, 2, 2, so the weights are 0.5, 0.25,
                // 0.25 and q falls on p.
                const float wa = Area(p, b, cc), wb = Area(p, cc, a), wc = Area(p, a, b), sum = wa + wb + wc;
                // A sum of zero or NaN would spoil the divisions below.
                if (!(sum > 0.0f)) continue;
                const Vec q{(wa * a.x + wb * b.x + wc * cc.x) / sum, (wa * a.y + wb * b.y + wc * cc.y) / sum,
                            (wa * a.z + wb * b.z + wc * cc.z) / sum};
                const float dist = Dot(Sub(q, p), Sub(q, p));
                if (dist < bestDist) {
                    bestDist = dist;
                    best = {{wa / sum, wb / sum, wc / sum}, {sim[k], sim[k + 1], sim[k + 2]}};
                }
            }
            // Pushed even when no triangle was usable, because a reader counts v - s bindings.
            bindings.push_back(best);
        }
        MdlClothBuildEdges(sim.data(), u32(sim.size()), newVerts.data(), stride, v, locked, bending, &edges2);
        // A rejected mesh takes its bindings, second edge list and s with it, so that the head
        // agrees with the sections. The full mesh's edges and the new vertex order remain.
        if (!MdlClothValidate(s, u32(sim.size()), sim.data(), locked)) {
            flags |= MDL_CLOTH_FLAG_UNSIMULATED;
            sim.clear();
            bindings.clear();
            edges2.Clear();
            s = 0;
        }
    }

    // The bloated record.
    out->Append(h, MDL_CLOTH_OFF_FLAGS);
    // Written separately because the unsimulated bit may have been added since the head was read.
    out->Push(u8(flags));
    out->Append(h + MDL_CLOTH_OFF_WEIGHT_FACTOR, MDL_CLOTH_OFF_VERTICES - MDL_CLOTH_OFF_WEIGHT_FACTOR);
    // From here the head differs from the stored one: locked and spares widen to 32 bits and the
    // derived counts follow. Together these fields take 26 bytes after the first 20, and their
    // order is fixed by the bloated offsets.
    Put16(out, v);
    Put32(out, ic);
    Put32(out, locked);
    Put32(out, spares);
    Put16(out, w);
    Put16(out, edges1.Count());
    Put16(out, edges2.Count());
    Put16(out, s);
    Put32(out, u32(sim.size()));
    out->Append(lists, 4 * (n0 + n1));
    // Values move with their vertices. This matters when the list covers all vertices, as locked
    // ones have kept their places.
    for (u32 x = 0; x < c; ++x) out->Append(values + 4 * u64{oldOf[x]}, 4);
    out->Append(newVerts.data(), u32(newVerts.size()));
    for (u16 x : idx) Put16(out, x);
    out->Append(spareBytes, MDL_CLOTH_SPARE_BYTES * spares);
    for (u32 x = locked; x < locked + w; ++x) PutF32(out, weightOf[oldOf[x]]);
    // Within each list all vertex pairs come first and all rest lengths after them, 8 bytes an
    // edge in total.
    for (const Array<MdlClothEdge>* list : {&edges1, &edges2}) {
        for (const MdlClothEdge& e : *list) {
            Put16(out, e.a);
            Put16(out, e.b);
        }
        for (const MdlClothEdge& e : *list) PutF32(out, e.rest);
    }
    for (u16 x : sim) Put16(out, x);
    // Bindings are split the same way: every weight triple, then every vertex triple.
    for (const Binding& b : bindings)
        for (float f : b.w) PutF32(out, f);
    for (const Binding& b : bindings)
        for (u16 x : b.v) Put16(out, x);
    *used = need;
    // The size reported is that of the stored record, so the caller can step to whatever follows
    // it.
    return true;
}
