/*
 * Builds triangle adjacency for an indexed mesh and thins such a mesh by edge collapses. The first
 * half welds near-coincident vertices and records, for each triangle side, the neighbour across it
 * by welded position and by raw index, with runs of coincident vertices. The second half links
 * triangles to shared vertices, edges and faces, prices the edges and queues them by cost. A
 * collapse re-keys what touched the removed vertex and reprices the edges round the kept one.
 * Surviving triangles come out with the caller's vertex numbers; the vertex data is not changed.
 */
#include "Engine/Gr/GrMeshReduce.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/PriQ.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// Ends the weld chains and marks heads not yet set; vertex numbers stop at 65535, so it cannot
// clash with one.
constexpr u32 NO_VERTEX = 0xFFFFFFFF;
// A weld cell number and the two above it must stay inside 32 signed bits.
constexpr double WELD_CELL_LOWEST = -2147483647.0;
// With q at this limit the last bucket looked up is 2147483646, and the loop counter can still
// step past it without overflowing.
constexpr double WELD_CELL_HIGHEST = 2147483645.0;

struct Position {
    float x, y, z;
};

// Copies the bytes, so the position need not be aligned for floats inside the caller's vertex; u64
// keeps the byte offset from wrapping.
Position ReadPosition(const void* positions, u32 stride, u32 vertex) {
    Position p;
    std::memcpy(&p, static_cast<const u8*>(positions) + u64{stride} * vertex, sizeof p);
    return p;
}

// Why the mesh cannot be taken, or null.
const char* RefuseMesh(u32 stride, u32 vertexCount, const void* positions, u32 indexCount, const u16* triangles) {
    if (stride < MESH_REDUCE_MIN_STRIDE) return "stride below 12";
    // 65536 vertices give numbers up to 65535, which lets an edge key pack two of them into 32
    // bits.
    if (vertexCount == 0 || vertexCount > MESH_REDUCE_MAX_VERTICES) return "vertex count outside 1..65536";
    if (indexCount == 0 || indexCount % 3 != 0) return "index count 0 or not a multiple of 3";
    if (!positions || !triangles) return "no data";
    // Later code uses the indices on arrays of vertexCount entries without looking again, so one
    // bad index refuses the whole mesh.
    for (u32 i = 0; i < indexCount; ++i)
        if (triangles[i] >= vertexCount) return "index at or beyond the vertex count";
    return nullptr;
}

// The weld of every vertex to the first representative within the tolerance in its cell or the
// two above; false when a cell number does not fit.
struct Weld {
    std::vector<u32> id;       // representative of each vertex
    std::vector<u32> chain;    // next vertex of the same representative
    std::vector<u32> head;     // per representative: its most recently welded vertex
    std::vector<u32> reps;     // in the order they were made
};

// Vertices are taken in number order, and the first of a cluster becomes its representative. The
// sum x + y + z picks the bucket, so a vertex is measured against few others. It is compared with
// representatives, not with later members, so two members of one weld may lie up to twice the
// tolerance apart.
bool MeshReduceAdjWeld(u32 stride, u32 vertexCount, const void* positions, float tolerance, Weld* weld) {
    const float cell = MESH_REDUCE_WELD_CELL * tolerance;
    const float limit = tolerance * tolerance;
    std::unordered_map<i32, std::vector<u32>> buckets;
    weld->id.assign(vertexCount, NO_VERTEX);
    weld->chain.assign(vertexCount, NO_VERTEX);
    weld->head.assign(vertexCount, NO_VERTEX);
    for (u32 v = 0; v < vertexCount; ++v) {
        const Position p = ReadPosition(positions, stride, v);
        const float q = (p.z + p.y + p.x) / cell;
        // A tolerance of 0 makes the cell 0 and q infinite or NaN, which ends here as a refusal.
        if (!std::isfinite(q) || q < WELD_CELL_LOWEST || q > WELD_CELL_HIGHEST) return false;
        // q = 7.4 gives k = 6: buckets 6, 7 and 8 are searched in that order, and a new
        // representative is stored under 6.
        const i32 k = static_cast<i32>(q) - 1;
        u32 rep = NO_VERTEX;
        for (i32 b = k; b <= k + 2 && rep == NO_VERTEX; ++b) {
            const auto found = buckets.find(b);
            if (found == buckets.end()) continue;
            for (u32 r : found->second) {
                const Position o = ReadPosition(positions, stride, r);
                const float dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
                if (dx * dx + dy * dy + dz * dz <= limit) {
                    rep = r;
                    break;
                }
            }
        }
        if (rep == NO_VERTEX) {
            rep = v;
            buckets[k].push_back(v);
            weld->reps.push_back(v);
        }
        // Puts v at the front of its representative's chain. For a new representative the head is
        // still NO_VERTEX, which becomes the end of the chain.
        weld->id[v] = rep;
        weld->chain[v] = weld->head[rep];
        weld->head[rep] = v;
    }
    return true;
}

// Directed: 3 to 7 gives 0x00030007 and 7 to 3 gives 0x00070003. Neighbours of equal winding run
// along their shared side in opposite directions, so each finds the other under the reversed key.
u32 EdgeKey(u32 from, u32 to) { return (from << 16) | to; }

}  // namespace

// Returns 1 in two cases: a refused mesh, which leaves out empty, and a directed welded side owned
// by more than one triangle, where out is still filled. The sides are hashed in a pass of their
// own because a neighbour may come later in the index list.
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* positions, u32 indexCount, const u16* triangles,
                       float tolerance, MeshAdjacency* out) {
    out->edges.Clear();
    out->groups.Clear();
    if (const char* why = RefuseMesh(stride, vertexCount, positions, indexCount, triangles)) {
        LogPrintA(2, "MeshReduceAdjBuild: mesh refused (%s)", why);
        return 1;
    }
    Weld weld;
    if (!MeshReduceAdjWeld(stride, vertexCount, positions, tolerance, &weld)) {
        LogPrintA(2, "MeshReduceAdjBuild: mesh refused (a position's weld cell does not fit 32 bits)");
        return 1;
    }
    u32 result = 0;
    std::unordered_map<u32, u32> weldedEdges, indexEdges;
    weldedEdges.reserve(indexCount);
    indexEdges.reserve(indexCount);
    const u32 triangleCount = indexCount / 3;
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = triangles[t * 3 + k], b = triangles[t * 3 + (k + 1) % 3];
            // emplace keeps the first owner, so for a repeated side the earliest triangle is the
            // one reported as neighbour.
            if (!weldedEdges.emplace(EdgeKey(weld.id[a], weld.id[b]), t).second) result = 1;
            indexEdges.emplace(EdgeKey(a, b), t);
        }
    }
    out->edges.Resize(indexCount, indexCount);
    for (u32 t = 0; t < triangleCount; ++t) {
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = triangles[t * 3 + k], b = triangles[t * 3 + (k + 1) % 3];
            MeshAdjEdge& e = out->edges[t * 3 + k];
            // The neighbour owns the same side run backwards. If it uses other copies of the end
            // points, the welded lookup finds it and the index lookup does not; the reducer takes
            // that difference for a seam.
            const auto welded = weldedEdges.find(EdgeKey(weld.id[b], weld.id[a]));
            e.welded = welded == weldedEdges.end() ? MESH_ADJ_NONE : static_cast<i32>(welded->second);
            const auto index = indexEdges.find(EdgeKey(b, a));
            e.index = index == indexEdges.end() ? MESH_ADJ_NONE : static_cast<i32>(index->second);
        }
    }
    // Vertices 0, 4 and 9 welded together give the run 3, 9, 4, 0: the count, then the members
    // from newest to oldest. A vertex welded to no other gets no run.
    for (u32 rep : weld.reps) {
        u32 count = 0;
        for (u32 v = weld.head[rep]; v != NO_VERTEX; v = weld.chain[v]) ++count;
        if (count < 2) continue;
        out->groups.Push(static_cast<u16>(count));
        for (u32 v = weld.head[rep]; v != NO_VERTEX; v = weld.chain[v]) out->groups.Push(static_cast<u16>(v));
    }
    return result;
}

// ---- The reducer

namespace {

// The cost of removing a locked vertex. It comes through the penalty factor and the division by
// weight unchanged, so MeshReduceRun can recognise it by equality.
constexpr float INFINITE_COST = std::numeric_limits<float>::infinity();
constexpr u32 EDGE_BORDER = 2;
constexpr u32 EDGE_SEAM = 4;
// A collapse that would flip or squash a face is four times dearer rather than forbidden.
constexpr float INVALID_PENALTY = 4.0f;
// Below this a face counts as vanished (cross-product length).
constexpr float MIN_FACE_AREA = 0.001f;
// A collapse may not shrink the texture area around the vertex below this share.
constexpr float MIN_TEXTURE_AREA_SHARE = 0.6f;
constexpr float SQRT2 = 1.4142135f;
constexpr float INV_2PI = 0.15915494f;

// Upper triangle of a symmetric 4 x 4 matrix: a sum of squared distances to planes, each times its
// area. weight is the summed area, by which the costs divide to get a mean.
struct MeshQuadric {
    float c[10];  // aa, ab, ac, ad, bb, bc, bd, cc, cd, dd
    float weight;
};

struct MeshReduceVertexUse;
struct MeshReduceEdgeUse;
struct MeshReduceFaceUse;

// Quadric and moments pile up as other vertices are merged in. group points into the caller's
// adjacency, which must therefore outlive the reduction; uses is null once no triangle touches the
// vertex.
struct MeshReduceVertex {
    float moments[4];  // w, w u, w v, w (u^2 + v^2)
    u32 number;
    u32 locked;
    Vec3 position;
    MeshQuadric quadric;
    const u16* group;  // its coincident run (count, members) or null
    MeshReduceVertexUse* uses;
};

// An undirected edge, alive while its ring of uses is not empty. The link's key is a copy of cost,
// so a changed cost needs a requeue. removed is the end point that a collapse would take away.
struct MeshReduceEdge {
    u32 key;
    struct MeshReduceEdgeUse* uses;
    CPriQNodeF link;
    float cost;
    u32 flags;
    MeshReduceVertex* removed;
    u32 visit;
    MeshReduceEdge* nextFree;
};

// Two triangles on the same three vertices share one face, whatever their winding; each keeps a
// face use of its own.
struct MeshReduceFace {
    u64 key;
    MeshReduceFaceUse* uses;
    u32 visit;
    MeshReduceFace* nextFree;
};

// One end of one triangle side. A triangle has six, two at each corner, because each side holds
// its own start and end.
struct MeshReduceVertexUse {
    MeshReduceVertex* vertex;
    MeshReduceEdgeUse* edgeUse;
    MeshReduceVertexUse* next;
    MeshReduceVertexUse* prev;
    u32 visit;
};

struct MeshReduceEdgeUse {
    MeshReduceEdge* edge;
    MeshReduceVertexUse* start;
    MeshReduceVertexUse* end;
    MeshReduceFaceUse* faceUse;
    MeshReduceEdgeUse* next;
    MeshReduceEdgeUse* prev;
    u32 visit;
};

struct MeshReduceFaceUse {
    MeshReduceFace* face;
    MeshReduceEdgeUse* edges[3];
    MeshReduceFaceUse* next;
    MeshReduceFaceUse* prev;
    u32 visit;
};

// New members go last, so the head stays the first use.
template <class T>
void RingInsert(T** head, T* node) {
    // A lone node links to itself, so a ring can be walked without null tests.
    if (!*head) {
        node->next = node->prev = node;
        *head = node;
        return;
    }
    T* h = *head;
    node->next = h;
    node->prev = h->prev;
    h->prev->next = node;
    h->prev = node;
}

template <class T>
void RingRemove(T** head, T* node) {
    if (node->next == node) {
        *head = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        // When the head leaves, the next node takes its place, and code that reads end points or
        // winding from the first use then reads them from that one.
        if (*head == node) *head = node->next;
    }
    node->next = node->prev = nullptr;
}

// Fixed-capacity record block: records point into it, so it never grows.
template <class T>
struct RecordBlock {
    std::unique_ptr<T[]> items;
    u32 count = 0;
    u32 capacity = 0;
    void Reserve(u32 n) {
        // The trailing parentheses value-initialise the records, so pointers, flags and visit
        // stamps start at zero.
        items.reset(new T[n]());
        capacity = n;
    }
    T* Take() {
        ASSERT(count < capacity);
        return &items[count++];
    }
};

float SqrtOrZero(float x) {
    // Written as a negated comparison so that NaN also gives 0. Rounding can push a mean that
    // should be zero slightly below it.
    if (!(x > 0.0f)) return 0.0f;
    MathFastSqrt(&x);
    return x;
}

// Undirected, unlike EdgeKey: 7, 3 and 3, 7 both give 0x00030007.
u32 EdgeKeyOf(u32 a, u32 b) { return a < b ? (a << 16) | b : (b << 16) | a; }

// Sorting drops the winding: corners 9, 2, 5 become 2, 5, 9 and pack as 2 in the low bits, 9 from
// bit 16 and 5 from bit 40.
u64 FaceKeyOf(u32 a, u32 b, u32 c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return u64{a} | (u64{c} << 16) | (u64{b} << 40);
}

void QuadricAdd(MeshQuadric* q, const MeshQuadric& o) {
    for (u32 i = 0; i < 10; ++i) q->c[i] += o.c[i];
    q->weight += o.weight;
}

// Expands (n.v + d)^2 times scale into its ten distinct coefficients. With n of unit length and
// scale an area, evaluating them gives area times squared distance.
MeshQuadric QuadricFromPlane(const Vec3& n, float d, float scale) {
    MeshQuadric q;
    const float p[4] = {n.x, n.y, n.z, d};
    u32 k = 0;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = i; j < 4; ++j) q.c[k++] = p[i] * p[j] * scale;
    q.weight = scale;
    return q;
}

// Off-diagonal coefficients are stored once but occur twice in the full product, hence the factors
// of 2. The plane z = 2 with scale 3 has cc 3, cd -6, dd 12; at z = 4 that gives 48 - 48 + 12 =
// 12, which is 3 times the squared distance 4.
float QuadricEval(const MeshQuadric& q, const Vec3& v) {
    const float* c = q.c;
    return c[0] * v.x * v.x + 2 * c[1] * v.x * v.y + 2 * c[2] * v.x * v.z + 2 * c[3] * v.x + c[4] * v.y * v.y +
           2 * c[5] * v.y * v.z + 2 * c[6] * v.y + c[7] * v.z * v.z + 2 * c[8] * v.z + c[9];
}

// Returns twice the triangle's area and leaves the normal in n at that same length, not
// normalised.
float TriangleCrossLength(const Vec3& a, const Vec3& b, const Vec3& c, Vec3* n) {
    Vec3 ab, ac;
    Vec3Cross(n, *Vec3Sub(&ab, b, a), *Vec3Sub(&ac, c, a));
    return std::sqrt(Vec3LengthSq(*n));
}

// The plane quadric of a triangle weighted by its area.
MeshQuadric MeshQuadricFromTriangle(const Vec3& p, const Vec3& q, const Vec3& r) {
    Vec3 n;
    const float area = 0.5f * TriangleCrossLength(p, q, r, &n);
    // A triangle without area keeps inv at 0, so its normal and its whole quadric come out as zero
    // rather than NaN.
    float inv = Vec3LengthSq(n);
    if (inv > 0.0f) MathFastRsqrt(&inv);
    Vec3ScaleAssign(&n, inv);
    return QuadricFromPlane(n, -Vec3Dot(n, p), area);
}

// Working state of one reduction. Records point at one another and into vertices, so that vector
// is sized before the build and must not be resized after it. visit is raised before a walk and
// stamped on what the walk has seen, which spares clearing old marks.
struct MeshReduce {
    const u8* vertexData = nullptr;
    u32 stride = 0;
    u32 texOffset = 0;
    bool hasTex = false;
    float borderWeight = 0, seamWeight = 0;
    std::vector<MeshReduceVertex> vertices;
    RecordBlock<MeshReduceEdge> edges;
    RecordBlock<MeshReduceFace> faces;
    RecordBlock<MeshReduceVertexUse> vertexUses;
    RecordBlock<MeshReduceEdgeUse> edgeUses;
    RecordBlock<MeshReduceFaceUse> faceUses;
    MeshReduceEdge* freeEdges = nullptr;
    MeshReduceFace* freeFaces = nullptr;
    std::unordered_map<u32, MeshReduceEdge*> edgeHash;
    std::unordered_map<u64, MeshReduceFace*> faceHash;
    // Declared after the edges: destroyed first, so no queued edge outlives it.
    PriQF queue;
    u32 visit = 0;
    std::vector<std::pair<u32, u32>> siblings;  // removed, kept
};

// Edges around a vertex, kept between reductions.
std::vector<MeshReduceEdge*> g_edgeScratch;

Vec2 TexCoord(const MeshReduce* r, const MeshReduceVertex* v) {
    Vec2 uv;
    std::memcpy(&uv, r->vertexData + u64{r->stride} * v->number + r->texOffset, sizeof uv);
    return uv;
}

// The block holds one edge per triangle side. That is enough because a live edge has at least one
// use, and MeshReduceMergeVertex unlinks a use before asking for its new edge, so a record freed
// by that is back on the list in time.
MeshReduceEdge* EdgeGet(MeshReduce* r, u32 a, u32 b) {
    const u32 key = EdgeKeyOf(a, b);
    auto found = r->edgeHash.find(key);
    if (found != r->edgeHash.end()) return found->second;
    MeshReduceEdge* e = r->freeEdges;
    if (e)
        r->freeEdges = e->nextFree;
    else
        e = r->edges.Take();
    e->key = key;
    e->uses = nullptr;
    e->cost = 0;
    e->flags = 0;
    e->removed = nullptr;
    e->visit = 0;
    e->nextFree = nullptr;
    r->edgeHash.emplace(key, e);
    return e;
}

MeshReduceEdge* EdgeFind(MeshReduce* r, u32 a, u32 b) {
    auto found = r->edgeHash.find(EdgeKeyOf(a, b));
    return found == r->edgeHash.end() ? nullptr : found->second;
}

MeshReduceFace* FaceGet(MeshReduce* r, u64 key) {
    auto found = r->faceHash.find(key);
    if (found != r->faceHash.end()) return found->second;
    MeshReduceFace* f = r->freeFaces;
    if (f)
        r->freeFaces = f->nextFree;
    else
        f = r->faces.Take();
    f->key = key;
    f->uses = nullptr;
    f->visit = 0;
    f->nextFree = nullptr;
    r->faceHash.emplace(key, f);
    return f;
}

bool EdgeQueued(const MeshReduceEdge* e) { return e->link.m_queue != nullptr; }

void EdgeEnqueue(MeshReduce* r, MeshReduceEdge* e) {
    e->link.m_key = e->cost;
    PriQInsert(&r->queue, e);
}

// The queue orders by the key copied into the link, so an edge has to be taken out and put back
// for a new cost to count.
void EdgeRequeue(MeshReduce* r, MeshReduceEdge* e) {
    PriQRemoveObject(&r->queue, e);
    EdgeEnqueue(r, e);
}

void EdgeUseLink(MeshReduceEdgeUse* eu, MeshReduceEdge* e) {
    eu->edge = e;
    RingInsert(&e->uses, eu);
}

// With its last use gone the edge leaves the hash and the queue and goes on the free list. The
// caller must not rely on it afterwards, as the next EdgeGet may hand out the same record under
// another key.
void EdgeUseUnlink(MeshReduce* r, MeshReduceEdgeUse* eu) {
    MeshReduceEdge* e = eu->edge;
    RingRemove(&e->uses, eu);
    eu->edge = nullptr;
    if (e->uses) return;
    r->edgeHash.erase(e->key);
    if (EdgeQueued(e)) PriQRemoveObject(&r->queue, e);
    e->nextFree = r->freeEdges;
    r->freeEdges = e;
}

void FaceUseLink(MeshReduceFaceUse* fu, MeshReduceFace* f) {
    fu->face = f;
    RingInsert(&f->uses, fu);
}

void FaceUseUnlink(MeshReduce* r, MeshReduceFaceUse* fu) {
    MeshReduceFace* f = fu->face;
    RingRemove(&f->uses, fu);
    fu->face = nullptr;
    if (f->uses) return;
    r->faceHash.erase(f->key);
    f->nextFree = r->freeFaces;
    r->freeFaces = f;
}

// Corner k is the start of side k, so it changes as soon as a merge moves that start use to
// another vertex.
MeshReduceVertex* Corner(const MeshReduceFaceUse* fu, u32 k) { return fu->edges[k]->start->vertex; }

bool EdgeIsLoop(const MeshReduceEdge* e) { return e->uses->start->vertex == e->uses->end->vertex; }

// The members of a vertex's coincident group, or the vertex alone.
struct Members {
    const u16* group;  // the run, or null for the vertex alone
    u32 count;
    u16 self;
    u32 operator[](u32 k) const { return group ? group[1 + k] : self; }
};

// A run starts with its count, so member k sits at 1 + k. An ungrouped vertex acts as a group of
// one, and callers need no separate case.
Members MembersOf(const MeshReduceVertex* v) {
    return Members{v->group, v->group ? v->group[0] : 1u, static_cast<u16>(v->number)};
}

// The order matters. Texture moments take the quadric's weight before the border and seam planes
// are added, so their w is face area alone. Group totals come last, so that they include those
// planes as well.
void MeshReduceBuild(MeshReduce* r, u32 indexCount, const u16* triangles, const MeshAdjacency& adj) {
    const u32 vertexCount = u32(r->vertices.size());
    for (u32 i = 0; i < vertexCount; ++i) {
        MeshReduceVertex& v = r->vertices[i];
        v = MeshReduceVertex{};
        v.number = i;
        std::memcpy(&v.position, r->vertexData + u64{r->stride} * i, sizeof v.position);
    }
    for (u32 at = 0; at < adj.groups.Count(); at += 1 + adj.groups[at])
        for (u32 k = 0; k < adj.groups[at]; ++k) r->vertices[adj.groups[at + 1 + k]].group = &adj.groups[at];

    const u32 triangleCount = indexCount / 3;
    r->edges.Reserve(indexCount);
    r->faces.Reserve(triangleCount);
    r->vertexUses.Reserve(indexCount * 2);
    r->edgeUses.Reserve(indexCount);
    r->faceUses.Reserve(triangleCount);
    r->edgeHash.reserve(indexCount);
    r->faceHash.reserve(triangleCount);
    PriQCoreReserve(&r->queue, indexCount);
    r->siblings.reserve(16);
    for (u32 t = 0; t < triangleCount; ++t) {
        const u16* tri = triangles + t * 3;
        MeshReduceFaceUse* fu = r->faceUses.Take();
        for (u32 k = 0; k < 3; ++k) {
            MeshReduceVertex* a = &r->vertices[tri[k]];
            MeshReduceVertex* b = &r->vertices[tri[(k + 1) % 3]];
            MeshReduceEdgeUse* eu = r->edgeUses.Take();
            MeshReduceVertexUse* start = r->vertexUses.Take();
            MeshReduceVertexUse* end = r->vertexUses.Take();
            *start = {a, eu, nullptr, nullptr, 0};
            *end = {b, eu, nullptr, nullptr, 0};
            RingInsert(&a->uses, start);
            RingInsert(&b->uses, end);
            *eu = {nullptr, start, end, fu, nullptr, nullptr, 0};
            MeshReduceEdge* e = EdgeGet(r, a->number, b->number);
            const MeshAdjEdge& n = adj.edges[t * 3 + k];
            // A side with no opposite even after welding is a border. One whose neighbour by
            // position is not its neighbour by index is a seam. On a plain border both entries are
            // MESH_ADJ_NONE, so it does not count as a seam too.
            if (n.welded == MESH_ADJ_NONE) e->flags |= EDGE_BORDER;
            if (n.welded != n.index) e->flags |= EDGE_SEAM;
            EdgeUseLink(eu, e);
            fu->edges[k] = eu;
        }
        FaceUseLink(fu, FaceGet(r, FaceKeyOf(tri[0], tri[1], tri[2])));
        const MeshQuadric q = MeshQuadricFromTriangle(r->vertices[tri[0]].position, r->vertices[tri[1]].position,
                                                      r->vertices[tri[2]].position);
        // Each corner receives the triangle's full area, not a third of it.
        for (u32 k = 0; k < 3; ++k) QuadricAdd(&r->vertices[tri[k]].quadric, q);
    }
    if (r->hasTex) {
        for (MeshReduceVertex& v : r->vertices) {
            const Vec2 uv = TexCoord(r, &v);
            const float w = v.quadric.weight;
            v.moments[0] = w;
            v.moments[1] = w * uv.x;
            v.moments[2] = w * uv.y;
            v.moments[3] = w * (uv.x * uv.x + uv.y * uv.y);
        }
    }
    // Borders and seams: planes through the edge, perpendicular to each face on it.
    for (u32 i = 0; i < r->edges.count; ++i) {
        MeshReduceEdge* e = &r->edges.items[i];
        if (!(e->flags & (EDGE_BORDER | EDGE_SEAM))) continue;
        const float weight = ((e->flags & EDGE_BORDER) ? r->borderWeight : 0.0f) +
                             ((e->flags & EDGE_SEAM) ? r->seamWeight : 0.0f);
        const Vec3& e1 = e->uses->start->vertex->position;
        const Vec3& e2 = e->uses->end->vertex->position;
        MeshReduceEdgeUse* eu = e->uses;
        do {
            const MeshReduceFaceUse* first = eu->faceUse->face->uses;
            Vec3 cross, n, along, normal;
            const float area = 0.5f * TriangleCrossLength(Corner(first, 0)->position, Corner(first, 1)->position,
                                                          Corner(first, 2)->position, &cross);
            Vec3Normalize(&n, cross);
            // The plane holds the edge and stands upright on the face, so sliding along the edge
            // costs nothing while leaving it sideways does.
            Vec3NormalizeTo(&normal, *Vec3Cross(&along, *Vec3Sub(&along, e1, e2), n));
            MeshQuadric q = QuadricFromPlane(normal, -Vec3Dot(normal, e1), area);
            // The coefficients are scaled but q.weight stays the plain area. The factor thus
            // raises the mean error instead of being divided out again in the cost.
            for (float& c : q.c) c *= weight;
            QuadricAdd(&e->uses->start->vertex->quadric, q);
            QuadricAdd(&e->uses->end->vertex->quadric, q);
            eu = eu->next;
        } while (eu != e->uses);
    }
    for (u32 at = 0; at < adj.groups.Count(); at += 1 + adj.groups[at]) {
        const u32 count = adj.groups[at];
        MeshQuadric q{};
        float m[4] = {};
        for (u32 k = 0; k < count; ++k) {
            const MeshReduceVertex& v = r->vertices[adj.groups[at + 1 + k]];
            QuadricAdd(&q, v.quadric);
            for (u32 j = 0; j < 4; ++j) m[j] += v.moments[j];
        }
        // The copies of a point all get the same totals, so the quadric used for an edge does not
        // depend on which copy it ends at.
        for (u32 k = 0; k < count; ++k) {
            MeshReduceVertex& v = r->vertices[adj.groups[at + 1 + k]];
            v.quadric = q;
            std::memcpy(v.moments, m, sizeof m);
        }
    }
}

void MeshReduceLockVertices(MeshReduce* r, u32 count, const u32* locked) {
    for (u32 i = 0; i < count; ++i) r->vertices[locked[i]].locked = 1;
}

float TextureArea(const MeshReduce* r, const MeshReduceVertex* a, const MeshReduceVertex* b,
                  const MeshReduceVertex* c) {
    if (!r->hasTex) return 0.0f;
    const Vec2 ta = TexCoord(r, a), tb = TexCoord(r, b), tc = TexCoord(r, c);
    const Vec2 ab = {tb.x - ta.x, tb.y - ta.y}, ac = {tc.x - ta.x, tc.y - ta.y};
    return 0.5f * std::fabs(Vec2Cross(ab, ac));
}

// Tries x at y's place on the faces round x without changing them. It fails when a face that would
// remain is squashed, turned over or edge-on, or when too much texture area is lost.
bool MeshReduceCollapseIsValid(MeshReduce* r, MeshReduceVertex* x, MeshReduceVertex* y) {
    if (!x->uses) return true;
    const u32 visit = ++r->visit;
    float oldArea = 0, oldTex = 0, newTex = 0;
    MeshReduceVertexUse* vu = x->uses;
    do {
        MeshReduceFace* face = vu->edgeUse->faceUse->face;
        vu = vu->next;
        // A triangle reaches x through two uses, so the stamp keeps it from being counted twice.
        if (face->visit == visit) continue;
        face->visit = visit;
        MeshReduceVertex* c[3] = {Corner(face->uses, 0), Corner(face->uses, 1), Corner(face->uses, 2)};
        Vec3 nOld, nNew;
        oldArea += TriangleCrossLength(c[0]->position, c[1]->position, c[2]->position, &nOld);
        oldTex += TextureArea(r, c[0], c[1], c[2]);
        for (MeshReduceVertex*& corner : c)
            if (corner == x) corner = y;
        // A face that already has y folds flat and vanishes. Its texture area is in oldTex by now,
        // so its loss counts against the share.
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        const float newLength = TriangleCrossLength(c[0]->position, c[1]->position, c[2]->position, &nNew);
        if (newLength < MIN_FACE_AREA && oldArea >= MIN_FACE_AREA) return false;
        if (Vec3Dot(nNew, nOld) < MIN_FACE_AREA) return false;
        newTex += TextureArea(r, c[0], c[1], c[2]);
    } while (vu != x->uses);
    // With an old area of 10, a new one of 7 passes and one of 5 fails. Without texture
    // coordinates both are 0 and the test passes.
    return newTex >= MIN_TEXTURE_AREA_SHARE * oldTex;
}

// mean is the weighted mean squared distance from the gathered coordinates to uv, worked out from
// the sums alone. Weight 2 gathered at (0, 0) has the moments 2, 0, 0, 0; for uv (1, 0) that gives
// (1 * 2 - 0 + 0) / 2 = 1.
float TextureCost(const float* m, const Vec2& uv) {
    if (!(m[0] > 0.0f)) return 0.0f;
    const float mean = ((uv.x * uv.x + uv.y * uv.y) * m[0] - 2 * (uv.x * m[1] + uv.y * m[2]) + m[3]) / m[0];
    return SqrtOrZero(SqrtOrZero(mean) * m[0] * SQRT2 * INV_2PI) * m[0];
}

// Prices both directions, each at the position of the end point that would stay, and keeps the
// cheaper; on a tie b is removed. Without texture the cost is a root mean square distance: a
// summed error of 0.5 on weight 2 has the mean 0.25 and costs about 0.5.
void MeshReduceEdgeCost(MeshReduce* r, MeshReduceEdge* e) {
    MeshReduceVertex* a = e->uses->start->vertex;
    MeshReduceVertex* b = e->uses->end->vertex;
    MeshQuadric q = a->quadric;
    QuadricAdd(&q, b->quadric);
    float m[4];
    for (u32 j = 0; j < 4; ++j) m[j] = a->moments[j] + b->moments[j];
    const float wq = q.weight;
    auto geometric = [&](const Vec3& at) {
        const float e2 = wq > 0.0f ? std::fabs(QuadricEval(q, at)) / wq : 0.0f;
        return SqrtOrZero(e2) * wq;
    };
    float removeA = a->locked ? INFINITE_COST : geometric(b->position);
    float removeB = b->locked ? INFINITE_COST : geometric(a->position);
    if (r->hasTex) {
        removeA += TextureCost(m, TexCoord(r, b));
        removeB += TextureCost(m, TexCoord(r, a));
    }
    float total = m[0] + wq;
    // Surroundings without area weigh nothing; dividing by 1 avoids 0 / 0.
    if (!(total > 0.0f)) total = 1.0f;
    const float costA = removeA / total, costB = removeB / total;
    const float before = e->cost;
    if (costA < costB) {
        e->cost = costA;
        e->removed = a;
    } else {
        e->cost = costB;
        e->removed = b;
    }
    if (EdgeQueued(e) && e->cost != before) EdgeRequeue(r, e);
    MeshReduceVertex* kept = e->removed == a ? b : a;
    bool valid = MeshReduceCollapseIsValid(r, e->removed, kept);
    // The coincident group follows the removed vertex, so each of its copies has to pass the test
    // against the kept one.
    const Members members = MembersOf(e->removed);
    for (u32 k = 0; k < members.count && valid; ++k)
        valid = MeshReduceCollapseIsValid(r, &r->vertices[members[k]], kept);
    if (!valid) {
        e->cost *= INVALID_PENALTY;
        if (EdgeQueued(e)) EdgeRequeue(r, e);
    }
}

// Every edge joining the two end points' groups; false (the edge requeued at the dearest
// sibling's cost) when one costs more.
bool MeshReduceCheckSiblings(MeshReduce* r, MeshReduceEdge* e) {
    MeshReduceVertex* a = e->uses->start->vertex;
    MeshReduceVertex* b = e->uses->end->vertex;
    const bool removeA = e->removed == a;
    const Members ma = MembersOf(a), mb = MembersOf(b);
    r->siblings.clear();
    MeshReduceEdge* dearer = nullptr;
    for (u32 i = 0; i < ma.count; ++i) {
        for (u32 j = 0; j < mb.count; ++j) {
            const u32 va = ma[i], vb = mb[j];
            if (va == vb) continue;
            MeshReduceEdge* s = EdgeFind(r, va, vb);
            if (!s) continue;
            // The copies must move the same way, so a sibling takes its direction from e, whatever
            // its own pricing chose. e itself is among the pairs found here.
            s->removed = &r->vertices[removeA ? va : vb];
            r->siblings.emplace_back(removeA ? va : vb, removeA ? vb : va);
            // Keeps the first edge found that costs more than e. With e at 1 and siblings at 2 and
            // 3 met in that order, e goes back in the queue at 2 and, if nothing changes
            // meanwhile, at 3 when it is popped again.
            if (!dearer && s->cost > e->cost) dearer = s;
        }
    }
    if (!dearer) return true;
    e->cost = dearer->cost;
    if (EdgeQueued(e))
        EdgeRequeue(r, e);
    else
        EdgeEnqueue(r, e);
    return false;
}

// Takes a triangle out of the rings of its corners, sides and face. The record stays in its block
// with a null face, by which MeshReduceOutput knows to skip it.
void RemoveFaceUse(MeshReduce* r, MeshReduceFaceUse* fu) {
    for (MeshReduceEdgeUse* eu : fu->edges) {
        RingRemove(&eu->start->vertex->uses, eu->start);
        RingRemove(&eu->end->vertex->uses, eu->end);
        EdgeUseUnlink(r, eu);
    }
    FaceUseUnlink(r, fu);
}

// Each round removes one triangle and with it at least one use of e; after the last one, e is on
// the free list.
void RemoveFacesOnEdge(MeshReduce* r, MeshReduceEdge* e) {
    while (e->uses) RemoveFaceUse(r, e->uses->faceUse);
}

// Hands x's uses to y, adds x's quadric and moments to y's, and prices the edges round y again. A
// use is moved before the keys are worked out, because they are read from the vertices the uses
// point at.
void MeshReduceMergeVertex(MeshReduce* r, MeshReduceVertex* x, MeshReduceVertex* y) {
    // Locked vertices never move (a locked copy in a group can come here).
    if (x == y || x->locked) return;
    // Only reached when a sibling collapse was skipped: faces joining both would fold flat.
    if (MeshReduceEdge* between = EdgeFind(r, x->number, y->number)) RemoveFacesOnEdge(r, between);
    while (MeshReduceVertexUse* vu = x->uses) {
        RingRemove(&x->uses, vu);
        vu->vertex = y;
        RingInsert(&y->uses, vu);
        MeshReduceEdgeUse* eu = vu->edgeUse;
        const u32 from = eu->start->vertex->number, to = eu->end->vertex->number;
        if (eu->edge->key != EdgeKeyOf(from, to)) {
            // Saved first: unlinking the last use frees the edge, and EdgeGet may then reuse that
            // very record and clear its flags.
            const u32 flags = eu->edge->flags;
            EdgeUseUnlink(r, eu);
            MeshReduceEdge* e = EdgeGet(r, from, to);
            e->flags |= flags;
            EdgeUseLink(eu, e);
        }
        MeshReduceFaceUse* fu = eu->faceUse;
        // Corners are read from start uses, so of a triangle's two uses at x just one changes the
        // face key when it moves.
        const u64 key = FaceKeyOf(Corner(fu, 0)->number, Corner(fu, 1)->number, Corner(fu, 2)->number);
        if (fu->face->key != key) {
            FaceUseUnlink(r, fu);
            FaceUseLink(fu, FaceGet(r, key));
        }
    }
    QuadricAdd(&y->quadric, x->quadric);
    for (u32 j = 0; j < 4; ++j) y->moments[j] += x->moments[j];
    if (!y->uses) return;
    const u32 visit = ++r->visit;
    // An edge can be met through several uses at y, and the stamp lists it once. The list is
    // shared between reductions, so two of them must not run at the same time.
    g_edgeScratch.clear();
    MeshReduceVertexUse* vu = y->uses;
    do {
        MeshReduceEdge* e = vu->edgeUse->edge;
        if (e->visit != visit) {
            e->visit = visit;
            g_edgeScratch.push_back(e);
        }
        vu = vu->next;
    } while (vu != y->uses);
    for (MeshReduceEdge* e : g_edgeScratch) {
        // A loop joins y to itself, so there is nothing to collapse and it is left out of the
        // queue.
        if (EdgeIsLoop(e)) continue;
        MeshReduceEdgeCost(r, e);
        if (!EdgeQueued(e)) EdgeEnqueue(r, e);
    }
}

// Both end points are read before the faces are removed, because that empties e and puts it on the
// free list.
void MeshReduceCollapseEdge(MeshReduce* r, MeshReduceEdge* e) {
    MeshReduceVertex* x = e->removed;
    MeshReduceVertex* a = e->uses->start->vertex;
    MeshReduceVertex* b = e->uses->end->vertex;
    ASSERT(x == a || x == b);
    // A sibling may carry a locked copy of the removed vertex: it stays.
    if (x->locked) return;
    MeshReduceVertex* y = x == a ? b : a;
    RemoveFacesOnEdge(r, e);
    MeshReduceMergeVertex(r, x, y);
}

float TexDistanceSq(const MeshReduce* r, const MeshReduceVertex* a, const MeshReduceVertex* b) {
    const Vec2 ta = TexCoord(r, a), tb = TexCoord(r, b);
    return (ta.x - tb.x) * (ta.x - tb.x) + (ta.y - tb.y) * (ta.y - tb.y);
}

// The budget is ignored (and errorLimit used) when byError.
void MeshReduceRun(MeshReduce* r, bool byError, float errorLimit, u32 budget) {
    // A cost needs the finished quadrics of both ends and their groups, so the queue is filled
    // here and not during the build.
    for (u32 i = 0; i < r->edges.count; ++i) {
        MeshReduceEdge* e = &r->edges.items[i];
        if (!e->uses || EdgeIsLoop(e)) continue;
        MeshReduceEdgeCost(r, e);
        if (!EdgeQueued(e)) EdgeEnqueue(r, e);
    }
    while (PriQCount(&r->queue)) {
        // Relies on the top being the cheapest edge: once it is not below the limit, nothing
        // behind it is. A NaN limit stops the run here too.
        if (byError && !(static_cast<MeshReduceEdge*>(PriQTop(&r->queue))->cost < errorLimit)) break;
        if (!byError && budget == 0) break;
        auto* e = static_cast<MeshReduceEdge*>(PriQPop(&r->queue));
        // The cheapest edge left would remove a locked vertex, or was requeued at the cost of a
        // sibling that would, so the run ends.
        if (e->cost == INFINITE_COST) break;
        // An edge sent back to the queue spends no budget.
        if (!MeshReduceCheckSiblings(r, e)) continue;
        MeshReduceVertex* x = e->removed;
        // Read now, since the collapses below can free e.
        MeshReduceVertex* kept = e->uses->start->vertex == x ? e->uses->end->vertex : e->uses->start->vertex;
        // Collapses reshape the hash: siblings are found again by their end points.
        const std::vector<std::pair<u32, u32>> siblings = r->siblings;
        for (const auto& [removed, keep] : siblings) {
            MeshReduceEdge* s = EdgeFind(r, removed, keep);
            if (!s) continue;
            // Set again because an earlier collapse in this loop may have repriced this edge and
            // turned its direction.
            s->removed = &r->vertices[removed];
            MeshReduceCollapseEdge(r, s);
        }
        // One popped edge with its siblings counts as one step. In error mode the budget starts at
        // 0 and wraps, but there nothing reads it.
        --budget;
        const Members from = MembersOf(x), to = MembersOf(kept);
        for (u32 i = 0; i < from.count; ++i) {
            MeshReduceVertex* m = &r->vertices[from[i]];
            MeshReduceVertex* target = kept;
            // Copies that no edge joins to the kept group still have to follow. Each goes to the
            // copy with the closest texture coordinates: one at (0.9, 0) joins (1, 0) rather than
            // (0, 0), which keeps the sides of a seam apart. Locked copies are turned away by
            // MeshReduceMergeVertex.
            if (r->hasTex) {
                float best = TexDistanceSq(r, m, kept);
                for (u32 j = 0; j < to.count; ++j) {
                    MeshReduceVertex* candidate = &r->vertices[to[j]];
                    const float d = TexDistanceSq(r, m, candidate);
                    if (d < best) {
                        best = d;
                        target = candidate;
                    }
                }
            }
            MeshReduceMergeVertex(r, m, target);
        }
    }
}

void MeshReduceToError(MeshReduce* r, float errorLimit) { MeshReduceRun(r, true, errorLimit, 0); }
void MeshReduceToCount(MeshReduce* r, u32 budget) { MeshReduceRun(r, false, 0.0f, budget); }

// Appends the remaining triangles in their input order. Corners are read through the uses, so they
// already carry the numbers of the surviving vertices.
void MeshReduceOutput(const MeshReduce* r, Array<u16>* out) {
    for (u32 t = 0; t < r->faceUses.count; ++t) {
        const MeshReduceFaceUse* fu = &r->faceUses.items[t];
        if (!fu->face) continue;
        for (u32 k = 0; k < 3; ++k) out->Push(static_cast<u16>(Corner(fu, k)->number));
    }
}

// Why the reducer cannot take this mesh, or null.
const char* RefuseReduction(u32 format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* triangles,
                            u32 lockedCount, const u32* locked, const MeshAdjacency& adj) {
    if (const char* why = RefuseMesh(GrFvfGetStride(format), vertexCount, vertices, indexCount, triangles))
        return why;
    for (u32 i = 0; i < lockedCount; ++i)
        if (!locked || locked[i] >= vertexCount) return "locked number at or beyond the vertex count";
    for (u32 v = 0; v < vertexCount; ++v) {
        const Position p = ReadPosition(vertices, GrFvfGetStride(format), v);
        // A NaN would spread through the quadrics into the costs, which would then have no order
        // in the queue.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return "position not finite";
    }
    // The build reads one adjacency entry per triangle side without a bounds check of its own.
    if (adj.edges.Count() != indexCount) return "adjacency not made for these triangles";
    std::vector<u8> grouped(vertexCount, 0);
    for (u32 at = 0; at < adj.groups.Count(); at += 1 + adj.groups[at]) {
        const u32 count = adj.groups[at];
        // Compares the count with what is left of the array, so a run that the build follows
        // cannot lead outside it.
        if (count == 0 || adj.groups.Count() - at - 1 < count) return "coincident group out of bounds";
        for (u32 k = 0; k < count; ++k) {
            const u32 v = adj.groups[at + 1 + k];
            // A vertex has room for one group pointer, so it may stand in one run at most.
            if (v >= vertexCount || grouped[v]) return "vertex outside the mesh or in two coincident groups";
            grouped[v] = 1;
        }
    }
    return nullptr;
}

bool MeshReduceMake(const char* caller, u32 format, u32 vertexCount, const void* vertices, u32 indexCount,
                    const u16* triangles, u32 lockedCount, const u32* locked, const MeshAdjacency& adj,
                    float borderWeight, float seamWeight, MeshReduce* r) {
    if (const char* why =
            RefuseReduction(format, vertexCount, vertices, indexCount, triangles, lockedCount, locked, adj)) {
        LogPrintA(2, "%s: mesh refused (%s)", caller, why);
        return false;
    }
    r->vertexData = static_cast<const u8*>(vertices);
    r->stride = GrFvfGetStride(format);
    r->hasTex = (format & GR_FVF_TEX0) != 0;
    // The texture pair is read right behind the parts named by the low eight format bits, so the
    // stride of those parts is its offset.
    r->texOffset = GrFvfGetStride(format & 0xFF);
    r->borderWeight = borderWeight;
    r->seamWeight = seamWeight;
    // The queue has to know where the link sits inside an edge before the first edge is put in.
    PriQSetIndex(&r->queue, PRIQ_NODE_OFFSET(MeshReduceEdge, link));
    r->vertices.resize(vertexCount);
    MeshReduceBuild(r, indexCount, triangles, adj);
    // Comes after the build, which resets the vertices and would wipe the locks.
    MeshReduceLockVertices(r, lockedCount, locked);
    return true;
}

}  // namespace

// On refusal out is left untouched; otherwise triangles are appended to it, so a caller wanting
// just this result passes it empty. A limit of 0 collapses nothing, since a cost must lie below
// it.
bool MeshReduceByError(u32 format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* triangles,
                       u32 lockedCount, const u32* locked, const MeshAdjacency& adjacency, float errorLimit,
                       float borderWeight, float seamWeight, Array<u16>* out) {
    MeshReduce r;
    if (!MeshReduceMake("MeshReduceByError", format, vertexCount, vertices, indexCount, triangles, lockedCount,
                        locked, adjacency, borderWeight, seamWeight, &r))
        return false;
    MeshReduceToError(&r, errorLimit);
    MeshReduceOutput(&r, out);
    return true;
}

bool MeshReduceByCount(u32 format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* triangles,
                       u32 lockedCount, const u32* locked, const MeshAdjacency& adjacency, u32 targetTriangles,
                       float borderWeight, float seamWeight, Array<u16>* out) {
    MeshReduce r;
    if (!MeshReduceMake("MeshReduceByCount", format, vertexCount, vertices, indexCount, triangles, lockedCount,
                        locked, adjacency, borderWeight, seamWeight, &r))
        return false;
    // Collapsing an edge between two triangles removes both, hence the halving: going from 100
    // triangles to 41 allows 59 / 2 = 29 steps. A border edge takes just one triangle with it, so
    // the outcome may miss the target.
    const u32 triangleCount = indexCount / 3;
    // A target above the mesh would wrap to an unlimited budget.
    MeshReduceToCount(&r, triangleCount > targetTriangles ? (triangleCount - targetTriangles) / 2 : 0);
    MeshReduceOutput(&r, out);
    return true;
}
