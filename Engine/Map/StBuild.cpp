// Building the sight data when a map is expanded: one object per placed prop or ground-cover item
// whose model has sight volumes, bounded in 2-D by the corners of those volumes and sorted into a
// tree over the map rectangle, then written as the three blocks the import reads.
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/StApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Marks an offset or index not yet assigned; the writers test it so that a shared model or object
// is written once.
constexpr u32 UNSET = 0xFFFFFFFF;
// For unit normals the triple product is 1 when three planes are perpendicular and 0 when two are
// parallel. Below this limit the meeting point is too poorly determined to use.
constexpr float TRIPLE_MIN = 0.01f;
// Slack for rounding, without which a corner could be rejected by one of the planes it lies on.
constexpr float INSIDE_MARGIN = 0.01f;
constexpr float DET_MIN = 1e-8f;
constexpr u32 NODE_LIST_STEP = 64;
constexpr u32 GROUND_COVER_LEVEL = 1;
constexpr float GROUND_COVER_FORWARD[3] = {0.0f, 1.0f, 0.0f};

struct ModelVolume {
    u32 flags = 0;
    std::vector<float> planes;  // nx, ny, nz, d each
};

enum class Corners { Unknown, Found, None };

// One model file, shared by the instances that name it. It owns the collision stream, and the hash
// table and instances point at it, so it is not copyable.
struct ModelEntry {
    explicit ModelEntry(const char16_t* fileName) : name(fileName) {
        stream = ModelOpenCollision(name.c_str(), nullptr);
    }
    ~ModelEntry() { HandleCloseSafe(stream); }
    ModelEntry(const ModelEntry&) = delete;
    ModelEntry& operator=(const ModelEntry&) = delete;

    std::u16string name;
    HFile stream = nullptr;
    // Byte offset of the model's volume list, set when WriteVolumes meets its first instance.
    u32 listOffset = UNSET;
    std::vector<ModelVolume> volumes;
    // Every volume's hull corners, volume after volume, found with the first instance.
    Corners cornerState = Corners::Unknown;
    std::vector<float> corners;  // x, y, z each
    HashNode node;
};

// One placement. Several nodes may point to it, and object then gives them the same index.
struct Instance {
    u32 object = UNSET;
    ModelEntry* model;
    float bounds[4];   // min x, min y, max x, max y
    float rows[3][4];  // placement
    u32 id;
};

// low and high exist together or not at all. A node with children can still hold instances that
// are too large to go down.
struct Node {
    std::unique_ptr<Node> low, high;
    u32 offset = UNSET;
    float split;
    float rect[4];
    Array<Instance*> instances{NODE_LIST_STEP};
};

class Builder {
public:
    Builder() {
        HashConstruct(&m_models);
        HashInitialize(&m_models, HASH_NODE_OFFSET(ModelEntry, node), ST_MODEL_BUCKETS);
    }
    ~Builder() {
        // The table goes first, because its links are embedded in the entries deleted next.
        HashDestroy(&m_models);
        for (ModelEntry* e : m_entries) delete e;
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void Build(const float* rect4, const StSource* sources, u32 count, Array<u8>* nodes, Array<u8>* objects,
               Array<u8>* volumes);

private:
    ModelEntry* Entry(const char16_t* name);
    void ReadVolumes(ModelEntry* e);
    bool FindCorners(ModelEntry* e);
    bool Bounds(Instance* inst);
    void Insert(Node* n, Instance* inst, u32 axis, u32 depth);
    void Split(Node* n, u32 axis, u32 depth);
    void PushDown(Node* n, Instance* inst, u32 axis, u32 depth);

    HashTable m_models;
    std::vector<ModelEntry*> m_entries;
    // The tree points into this vector, so it must not grow once insertion has begun.
    std::vector<Instance> m_instances;
};

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float Area(const float* r) {
    return (r[2] - r[0]) * (r[3] - r[1]);
}
// Comparisons with NaN are false, so a rectangle containing one counts as invalid too.
bool RectValid(const float* r) {
    return r[0] <= r[2] && r[1] <= r[3];
}

// The first request for a name creates its entry and thereby opens the model file. A null name is
// looked up as the empty string.
ModelEntry* Builder::Entry(const char16_t* name) {
    const char16_t* key = name ? name : u"";
    const u32 hash = StrHashI(key);
    ModelEntry* e = HashFind<ModelEntry>(
        &m_models, hash, [key](const ModelEntry* m) { return StrCmpI(m->name.c_str(), key) == 0; });
    if (e) return e;
    e = new ModelEntry(key);
    m_entries.push_back(e);
    HashAdd(&m_models, e, hash);
    return e;
}

void Builder::ReadVolumes(ModelEntry* e) {
    Array<u32> flags(16), counts(16);
    Array<ModelCollisionRecord> planes(64);
    ModelReadCollisionShapes(e->stream, &flags, &counts, &planes);
    // Summed in 64 bits, so that large counts cannot wrap round and match the number of planes.
    u64 total = 0;
    u32 most = 0;
    for (u32 c : counts) {
        total += c;
        most = c > most ? c : most;
    }
    // Model data: lists that disagree leave the model out instead of failing a check.
    if (flags.Count() != counts.Count() || total != planes.Count()) {
        LogPrint(2, u"Sight: the sight volumes of model file '%s' do not agree; it is left out",
                 e->name.c_str());
        return;
    }
    // The corner search meets every triple of planes: a volume of thousands would stall the
    // conversion, where a solid's sight volume has a few dozen at most.
    if (most > ST_VOLUME_PLANES_MAX) {
        LogPrint(2, u"Sight: a sight volume of model file '%s' has %u planes; it is left out",
                 e->name.c_str(), most);
        return;
    }
    // Runs on across volumes, since the planes of the shapes lie end to end in one list.
    u32 at = 0;
    e->volumes.resize(flags.Count());
    for (u32 v = 0; v < flags.Count(); ++v) {
        ModelVolume& mv = e->volumes[v];
        mv.flags = flags[v] & ST_VOLUME_FLAGS;
        mv.planes.reserve(size_t(counts[v]) * 4);
        for (u32 k = 0; k < counts[v]; ++k, ++at)
            for (u32 w = 0; w < 4; ++w) mv.planes.push_back(std::bit_cast<float>(planes[at].words[w]));
    }
}

// Searches once per model, in model space, and remembers the outcome. One volume without corners
// rules out the whole model; as a volume without planes has none, this also upholds the plane
// check in WriteVolumes.
bool Builder::FindCorners(ModelEntry* e) {
    if (e->cornerState != Corners::Unknown) return e->cornerState == Corners::Found;
    // Set before the search, so that the early return below leaves the failure recorded.
    e->cornerState = Corners::None;
    Array<float> corners(256);
    for (const ModelVolume& v : e->volumes)
        if (!StVolumeCorners(v.planes.data(), u32(v.planes.size() / 4), &corners)) return false;
    e->corners.assign(corners.begin(), corners.end());
    e->cornerState = Corners::Found;
    return true;
}

// A placement maps straight edges to straight edges, so the extremes of a convex volume stay at
// its corners and transforming those is enough. Two rows suffice because the tree divides x and y.
bool Builder::Bounds(Instance* inst) {
    if (!FindCorners(inst->model)) return false;
    const std::vector<float>& c = inst->model->corners;
    float* b = inst->bounds;
    b[0] = b[1] = INFINITY;
    b[2] = b[3] = -INFINITY;
    for (size_t i = 0; i < c.size(); i += 3) {
        for (u32 r = 0; r < 2; ++r) {
            const float v = Dot3(inst->rows[r], &c[i]) + inst->rows[r][3];
            b[r] = std::fmin(b[r], v);
            b[2 + r] = std::fmax(b[2 + r], v);
        }
    }
    return true;
}

void Builder::Insert(Node* n, Instance* inst, u32 axis, u32 depth) {
    // A map rectangle that is not one (Map Parameters are map data), or the depth cap, keeps every
    // instance where it is: stacked or zero-area instances would split without end.
    const bool mayDescend = RectValid(n->rect) && depth < ST_BUILD_DEPTH_MAX;
    // An instance goes down when the node is split or already holds five, and its area is at most
    // a quarter of the node's. In a 100 by 100 node the limit is 2500: a 40 by 40 instance (1600)
    // goes down, a 60 by 60 one (3600) stays.
    if (mayDescend && (n->low || n->instances.Count() >= ST_BUILD_LEAF_LIMIT) &&
        Area(inst->bounds) <= Area(n->rect) * 0.25f) {
        if (!n->low) Split(n, axis, depth);
        PushDown(n, inst, axis, depth);
        return;
    }
    n->instances.Push(inst);
}

// Cuts the rectangle at the node's split and lets the children divide the other axis at its
// middle. Rectangle 0, 0, 100, 80 cut in x at 50 gives 0, 0, 50, 80 and 50, 0, 100, 80, both to be
// cut in y at 40.
void Builder::Split(Node* n, u32 axis, u32 depth) {
    n->low = std::make_unique<Node>();
    n->high = std::make_unique<Node>();
    for (u32 i = 0; i < 4; ++i) n->low->rect[i] = n->high->rect[i] = n->rect[i];
    n->low->rect[2 + axis] = n->split;
    n->high->rect[axis] = n->split;
    const u32 other = axis ^ 1;
    n->low->split = n->high->split = (n->rect[other] + n->rect[2 + other]) * 0.5f;
    // Moved out before it is handed down; the fresh list takes larger instances that stop at this
    // node later.
    Array<Instance*> held = std::move(n->instances);
    n->instances = Array<Instance*>(NODE_LIST_STEP);
    for (Instance* inst : held) PushDown(n, inst, axis, depth);
}

// An instance that crosses the split goes into both children, which is how it comes to be listed
// in several nodes. One that merely touches the split from below goes to the low child alone.
void Builder::PushDown(Node* n, Instance* inst, u32 axis, u32 depth) {
    ASSERT(n->low && n->high);
    const u32 other = axis ^ 1;
    if (inst->bounds[2 + axis] <= n->split) {
        Insert(n->low.get(), inst, other, depth + 1);
    } else if (inst->bounds[axis] >= n->split) {
        Insert(n->high.get(), inst, other, depth + 1);
    } else {
        Insert(n->low.get(), inst, other, depth + 1);
        Insert(n->high.get(), inst, other, depth + 1);
    }
}

void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}
void PutF32(Array<u8>* out, float v) {
    Put32(out, std::bit_cast<u32>(v));
}

// The 3 x 4 inverse, or the rows as they are when the placement has no positive volume. Worked in
// double: the translation cancels against world coordinates of thousands of units.
void Inverse(const float (*m)[4], float (*out)[4]) {
    double a[3][3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) a[r][c] = m[r][c];
    double cof[3][3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            // Rows and columns are exchanged here, so cof is already the transposed cofactor
            // matrix and needs only the division by det. The cyclic indices bring the alternating
            // signs with them.
            const u32 r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[1][0] + a[0][2] * cof[2][0];
    // Written as a negation so that a NaN determinant ends here too. A uniform scale s has
    // determinant s cubed: 0.01 gives 1e-6 and is inverted, 0.002 gives 8e-9 and is not.
    if (!(det > DET_MIN)) {
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) out[r][c] = m[r][c];
        return;
    }
    for (u32 r = 0; r < 3; ++r) {
        double t = 0.0;
        for (u32 c = 0; c < 3; ++c) {
            const double v = cof[r][c] / det;
            out[r][c] = float(v);
            // The inverse translation is the inverse 3 x 3 part applied to the negated
            // translation. Scale 2 with offset 10 becomes 0.5 and -5, which takes 14 back to 2.
            t -= v * m[c][3];
        }
        out[r][3] = float(t);
    }
}

// Depth first, a node before its children, the high child's subtree before the low child's.
std::vector<Node*> OutputOrder(Node* root) {
    std::vector<Node*> order, pending{root};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        order.push_back(n);
        // The low child is pushed first so that the high one is popped first.
        if (n->low) pending.push_back(n->low.get());
        if (n->high) pending.push_back(n->high.get());
    }
    return order;
}

// Writes one list per model, at its first instance in output order: a volume count, one offset per
// volume, then the volumes. A first list with one volume of six planes has its count at 0, the
// offset at 4, the volume at 8 and its planes from 16 to 112, where the next list begins.
void WriteVolumes(const std::vector<Node*>& order, Array<u8>* out) {
    for (Node* n : order)
        for (Instance* inst : n->instances) {
            ModelEntry* e = inst->model;
            if (e->listOffset != UNSET) continue;
            ASSERT(!e->volumes.empty());
            e->listOffset = out->Count();
            Put32(out, u32(e->volumes.size()));
            const u32 slots = out->Count();
            for (size_t v = 0; v < e->volumes.size(); ++v) Put32(out, 0);
            for (size_t v = 0; v < e->volumes.size(); ++v) {
                const ModelVolume& mv = e->volumes[v];
                ASSERT(!mv.planes.empty());
                // Offsets count from the start of the array, which StBloat passes in empty. The
                // slot is addressed by position, since appending may move the data.
                LeWrite32(out->Data() + slots + 4 * v, out->Count());
                Put32(out, mv.flags);
                Put32(out, u32(mv.planes.size() / 4));
                for (float f : mv.planes) PutF32(out, f);
            }
        }
}

// Gives an instance its index at the first node that lists it; later nodes reuse it. A record is 4
// bytes of list offset, 48 of matrix and 4 of id, matching ST_OBJECT_BYTES.
void WriteObjects(const std::vector<Node*>& order, Array<u8>* out) {
    for (Node* n : order)
        for (Instance* inst : n->instances) {
            if (inst->object != UNSET) continue;
            ASSERT(out->Count() % ST_OBJECT_BYTES == 0);
            inst->object = out->Count() / ST_OBJECT_BYTES;
            ASSERT(inst->model->listOffset != UNSET);
            Put32(out, inst->model->listOffset);
            float inv[3][4];
            // The placement leads from model to world, while the record stores the way from world
            // to volume space.
            Inverse(inst->rows, inv);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) PutF32(out, inv[r][c]);
            Put32(out, inst->id);
        }
}

void WriteNodes(const std::vector<Node*>& order, Array<u8>* out) {
    for (Node* n : order) {
        ASSERT(n->offset == UNSET);
        n->offset = out->Count();
        // Placeholders for the child offsets, filled in by the second loop once the later nodes
        // have their places. A root with two objects takes 16 + 8 bytes, so its high child starts
        // at 24.
        Put32(out, 0);
        Put32(out, 0);
        PutF32(out, n->split);
        Put32(out, n->instances.Count());
        for (Instance* inst : n->instances) {
            ASSERT(inst->object != UNSET);
            Put32(out, inst->object);
        }
    }
    for (Node* n : order) {
        const Node* children[2] = {n->low.get(), n->high.get()};
        for (u32 side = 0; side < 2; ++side) {
            ASSERT(!children[side] || children[side]->offset != UNSET);
            // Zero can stand for no child because the root is written at offset 0 and is nobody's
            // child.
            LeWrite32(out->Data() + n->offset + 4 * side, children[side] ? children[side]->offset : 0);
        }
    }
}

// Loads each model once, sorts the usable instances into the tree and writes the tree out.
// Instances whose model has no volumes or no corners take no part in the tree and so reach none of
// the blocks.
void Builder::Build(const float* rect4, const StSource* sources, u32 count, Array<u8>* nodes,
                    Array<u8>* objects, Array<u8>* volumes) {
    m_instances.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const StSource& s = sources[i];
        Instance& inst = m_instances.emplace_back();
        inst.model = Entry(s.modelFileName);
        ModelBuildFrameMatrix(s.position, s.forward, s.up, s.scale, inst.rows[0], inst.rows[1], inst.rows[2]);
        inst.id = s.id;
    }
    // An entry without a stream keeps its empty volume list, which excludes its instances below.
    for (ModelEntry* e : m_entries)
        if (e->stream) ReadVolumes(e);

    Node root;
    for (u32 i = 0; i < 4; ++i) root.rect[i] = rect4[i];
    root.split = (rect4[0] + rect4[2]) * 0.5f;
    for (Instance& inst : m_instances)
        if (!inst.model->volumes.empty() && Bounds(&inst)) Insert(&root, &inst, 0, 0);

    // The order of the writers matters: objects store the list offsets that WriteVolumes assigns,
    // and nodes store the indices that WriteObjects assigns.
    const std::vector<Node*> order = OutputOrder(&root);
    WriteVolumes(order, volumes);
    WriteObjects(order, objects);
    WriteNodes(order, nodes);
}

void AppendBlock(u32 id, const Array<u8>& block, Array<u8>* out) {
    u32 sizePos = 0;
    MsChunkWriteBegin(MAP_CODE_BLOATED, id, 0, &sizePos, out);
    out->Append(block.Data(), block.Count());
    MsChunkWriteEnd(MAP_CODE_BLOATED, sizePos, out);
}

}  // namespace

// Tries each triple of planes, so the work grows steeply: 128 planes make 341376 triples, each
// surviving one tested against up to 128 planes. A cube's 6 planes make 20 triples, of which 12
// contain a parallel pair and 8 give its corners. A corner where more than three planes meet is
// appended repeatedly, which does not change the bounds.
u32 StVolumeCorners(const float* planes, u32 planeCount, Array<float>* corners) {
    ASSERT((planes || planeCount == 0) && corners);
    const u32 before = corners->Count();
    const float* p = planes;
    const u32 m = planeCount;
    for (u32 i = 0; i < m; ++i)
        for (u32 j = i + 1; j < m; ++j)
            for (u32 k = j + 1; k < m; ++k) {
                const float *a = p + 4 * i, *b = p + 4 * j, *c = p + 4 * k;
                float bc[3], ca[3], ab[3];
                Cross(b, c, bc);
                Cross(c, a, ca);
                Cross(a, b, ab);
                const float det = Dot3(a, bc);
                // The negated form also discards a NaN determinant.
                if (!(std::fabs(det) >= TRIPLE_MIN)) continue;
                float q[3];
                // Solves the three plane equations by Cramer's rule. The planes x = 1, y = 2 and z
                // = 3, stored with d of -1, -2 and -3, have det 1 and give q = 1, 2, 3.
                for (u32 x = 0; x < 3; ++x) q[x] = -(a[3] * bc[x] + b[3] * ca[x] + c[3] * ab[x]) / det;
                bool inside = true;
                for (u32 t = 0; t < m && inside; ++t)
                    inside = Dot3(p + 4 * t, q) + p[4 * t + 3] <= INSIDE_MARGIN;
                if (inside) corners->Append(q, 3);
            }
    // The difference matters because FindCorners collects the corners of several volumes in one
    // array.
    return (corners->Count() - before) / 3;
}

void StBuildBlocks(const float* rect4, const StSource* sources, u32 count, Array<u8>* nodes,
                   Array<u8>* objects, Array<u8>* volumes) {
    ASSERT(rect4 && (sources || count == 0) && nodes && objects && volumes);
    Builder b;
    b.Build(rect4, sources, count, nodes, objects, volumes);
}

// The source chunk contributes just its header and end mark; the sight volumes come from the
// placed props and the ground cover. Both are gathered into one list, so the tree does not
// distinguish them.
u32 StBloat(MapBloatContext* context, u32 size, const void* data, const Props* props, void* zones,
            Array<u8>* out) {
    ASSERT(size == 0 || data);
    ASSERT(out);
    ASSERT(context);
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + size;
    if (size < ST_HEAD_BYTES || LeRead32(cursor) != ST_MAGIC || LeRead32(cursor + 4) != ST_VERSION) return 0;
    cursor += ST_HEAD_BYTES;
    Put32(out, ST_MAGIC);
    Put32(out, ST_VERSION);

    std::vector<StSource> sources;
    Array<PropSightExport> exported(ST_EXPORT_STEP);
    exported.Reserve(ST_EXPORT_START);
    if (props) PropsExportForSight(props, &exported);
    for (const PropSightExport& p : exported) {
        if (p.flags & ST_PROP_NO_SIGHT) continue;
        StSource& s = sources.emplace_back();
        s.modelFileName = p.modelFileName;
        for (u32 i = 0; i < 3; ++i) {
            s.position[i] = p.position[i];
            s.forward[i] = p.forward[i];
            s.up[i] = p.up[i];
        }
        s.scale = p.scale;
        s.id = p.id;
    }
    if (zones) {
        Array<ZnExportRecord> cover(ST_EXPORT_STEP);
        cover.Reserve(ST_EXPORT_START);
        ZnExport(static_cast<ZnZones*>(zones), GROUND_COVER_LEVEL, true, &cover);
        for (const ZnExportRecord& g : cover) {
            StSource& s = sources.emplace_back();
            s.modelFileName = g.name;
            for (u32 i = 0; i < 3; ++i) {
                s.position[i] = g.position[i];
                s.forward[i] = GROUND_COVER_FORWARD[i];
                s.up[i] = g.up[i];
            }
            s.scale = g.scale;
            // Ground cover has no object id of its own, unlike the props above.
            s.id = ST_NO_ID;
        }
    }

    const float rect[4] = {context->params.minX, context->params.minY, context->params.maxX,
                           context->params.maxY};
    Array<u8> nodes(4096), objects(4096), volumes(4096);
    StBuildBlocks(rect, sources.data(), u32(sources.size()), &nodes, &objects, &volumes);
    AppendBlock(ST_NODE_BLOCK_ID, nodes, out);
    AppendBlock(ST_OBJECT_BLOCK_ID, objects, out);
    AppendBlock(ST_VOLUME_BLOCK_ID, volumes, out);

    // The cursor still stands right behind the header, so the end mark has to follow it directly.
    if (!MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, ST_END_ID, nullptr)) return 0;
    u32 sizePos = 0;
    MsChunkWriteBegin(MAP_CODE_BLOATED, ST_END_ID, 0, &sizePos, out);
    return 1;
}
