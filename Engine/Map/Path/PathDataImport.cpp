// The import of the expanded path chunk into a PathMapSet and its PathComponent. Every count is
// checked against the bytes left before it sizes anything, and every stored index before it
// becomes a reference: a bad one fails the stage, and so the import.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// The chunk mode passed to MsChunkRead and MsChunkSkip below, so that the whole import parses its
// chunk heads in one way.
inline constexpr u32 MODE = MAP_CODE_BLOATED;
// The least a plane record takes: ten sub-chunk heads, the counts and the root byte.
inline constexpr u32 PLANE_MIN_BYTES = PATH_PLANE_SUB_CHUNKS * MS_CHUNK_HEAD_BYTES + 4 * PATH_PLANE_COUNT_WORDS + 1;

// One entry per portal read so far, filed under the portal's own plane and id. The portal on the
// other side finds it by looking up its target plane with the same id.
struct PairEntry {
    u32 key;  // plane << 16 | portal id; first, for HashFindU32
    HashNode node;
    PathPortal* portal;
};

// State shared by the plane readers of one import. The set, both counters, the table and the pool
// last across all planes, while plane and planeIndex are set again before each one.
struct ImportContext {
    PathMapSet* set;
    PathMap* plane;
    u32 planeIndex;
    // The last id given out. The node readers increment it before use, so ids start at 1 and run
    // on from plane to plane.
    u32 nodeIds;
    // The next serial to give out. It is not reset between planes, so it ends as the trapezoid
    // total of the set.
    u32 trapSerials;
    HashTable pairs;
    BlockPool pairPool{};
};

void LogFormat(const char* what) {
    if (!MapIsPlayingBack())
        LogPrintA(2, "Path: %s", what);
}

// Opens sub-chunk `id`; r then covers its body and *cursor stands past it.
bool OpenSub(const u8** cursor, const u8* end, u32 id, LeReader* r) {
    u32 size = 0;
    if (!MsChunkRead(MODE, cursor, end, id, &size))
        return false;
    *r = LeReader(*cursor, size);
    *cursor += size;
    // The cursor has moved by the full stated size, so bytes that a reader leaves unread in this
    // body do not shift the next sub-chunk.
    return true;
}

// Turns a stored link into a node pointer. One number covers three arrays: below PATH_LINK_POINT
// it indexes the line nodes, from there up to PATH_LINK_TRAP the point nodes, and from
// PATH_LINK_TRAP on the trapezoid nodes. "None" is tested first so that it is not taken for an
// index. Null is therefore a valid result, and only *ok tells a bad link apart.
PathQueryNode* ResolveLink(const PathMap* m, u32 link, bool* ok) {
    if (link == PATH_LINK_NONE)
        return nullptr;
    if (link >= PATH_LINK_TRAP) {
        const u32 i = link - PATH_LINK_TRAP;
        if (i < m->trapNodeCount)
            return &m->trapNodes[i].head;
    } else if (link < PATH_LINK_POINT) {
        if (link < m->lineNodeCount)
            return &m->lineNodes[link].head;
    } else {
        const u32 i = link - PATH_LINK_POINT;
        if (i < m->pointNodeCount)
            return &m->pointNodes[i].head;
    }
    *ok = false;
    return nullptr;
}

// Like ResolveLink, it only ever clears *ok and never sets it, so a caller can resolve several
// indices in a row and test the flag once.
PathTrapezoid* ResolveTrap(const PathMap* m, u32 index, bool* ok) {
    if (index == PATH_TRAP_NONE)
        return nullptr;
    if (index < m->trapCount)
        return &m->traps[index];
    *ok = false;
    return nullptr;
}

template <class T>
size_t AlignUp(size_t offset) {
    // Rounds up to the next multiple of T's alignment. With an alignment of 8, offset 20 gives 27
    // / 8 * 8 = 24, and 24 stays 24.
    return (offset + alignof(T) - 1) / alignof(T) * alignof(T);
}

// ---- Plane readers --------------------------------------------------------------------------------

bool ReadCounts(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_COUNTS, &r))
        return false;
    u32 n[PATH_PLANE_COUNT_WORDS];
    for (u32& v : n) v = r.U32();
    if (r.error)
        return false;
    // The counts size all the arrays of the plane, which is why this reader must run before the
    // other nine.
    const u32 S = n[0], V = n[1], T = n[2], L = n[3], Q = n[4], R = n[5], O = n[6], G = n[7];
    // Every record must be there before anything is sized by its count.
    const u64 need = u64(S) * PATH_SEED_BYTES + u64(V) * PATH_VERTEX_BYTES + u64(T) * PATH_TRAP_BYTES +
                     u64(L) * PATH_LINE_NODE_BYTES + u64(Q) * PATH_POINT_NODE_BYTES +
                     u64(R) * PATH_TRAP_NODE_BYTES + u64(O) * PATH_PORTAL_BYTES + u64(G) * PATH_PORTAL_ENTRY_BYTES;
    // The sums are taken in 64 bits so that large counts cannot wrap past the test. The other
    // limits keep serials below PATH_TRAP_NONE over all planes, node ids from wrapping back to 0,
    // and portal indices below the value that means no portal.
    if (need > u64(end - *cursor) || T > PATH_TRAP_NONE - ctx->trapSerials ||
        u64(L) + Q + R > u64(0xFFFFFFFF) - ctx->nodeIds || O > PATH_PORTAL_NONE)
        return false;
    // Lays out one block for all arrays of the plane. Each start is the end of the array before
    // it, rounded up to the alignment of the next type. With 3 seeds of two 4-byte floats the
    // trapezoids start at byte 24, if they need an alignment of 8.
    size_t at = 0;
    const size_t seeds = at;
    at = AlignUp<PathTrapezoid>(at + size_t(S) * 2 * sizeof(float));
    const size_t traps = at;
    at = AlignUp<PathLineNode>(at + size_t(T) * sizeof(PathTrapezoid));
    const size_t lines = at;
    at = AlignUp<PathPointNode>(at + size_t(L) * sizeof(PathLineNode));
    const size_t points = at;
    at = AlignUp<PathTrapNode>(at + size_t(Q) * sizeof(PathPointNode));
    const size_t trapNodes = at;
    at = AlignUp<PathTrapezoid*>(at + size_t(R) * sizeof(PathTrapNode));
    const size_t list = at;
    at = AlignUp<PathPortal>(at + size_t(G) * sizeof(PathTrapezoid*));
    const size_t portals = at;
    at += size_t(O) * sizeof(PathPortal);
    // Records in memory can be larger than in the chunk, so the total needs its own limit, tested
    // before it is narrowed to u32 for the allocation.
    if (at > MEM_MAX_SIZE)
        return false;
    PathMap* m = ctx->plane;
    // The node vertices stay outside the block because they are needed only while the plane is
    // read; StageMaps drops them afterwards.
    m->nodeVertices.SetCount(2 * V);
    u8* block = static_cast<u8*>(MEM_ALLOC(u32(at), 0));
    // The arrays below all point into this one block, so none of them is an allocation of its own.
    // The addresses are final from here on, which lets later readers point at records that are not
    // filled in yet.
    m->block = block;
    m->seedCount = S;
    m->seeds = reinterpret_cast<float*>(block + seeds);
    m->trapCount = T;
    m->traps = reinterpret_cast<PathTrapezoid*>(block + traps);
    m->lineNodeCount = L;
    m->lineNodes = reinterpret_cast<PathLineNode*>(block + lines);
    m->pointNodeCount = Q;
    m->pointNodes = reinterpret_cast<PathPointNode*>(block + points);
    m->trapNodeCount = R;
    m->trapNodes = reinterpret_cast<PathTrapNode*>(block + trapNodes);
    m->portalListCount = G;
    m->portalList = reinterpret_cast<PathTrapezoid**>(block + list);
    m->portalCount = O;
    m->portals = reinterpret_cast<PathPortal*>(block + portals);
    return true;
}

// Reads count x, y pairs into out, which must hold 2 * count floats. The first infinite or NaN
// value ends the read, and the reader's error flag is tested once after the loop.
bool ReadPairs(LeReader* r, u32 count, float* out) {
    for (u32 i = 0; i < 2 * count; ++i) {
        out[i] = r->F32();
        if (!std::isfinite(out[i]))
            return false;
    }
    return !r->error;
}

bool ReadSeeds(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    return OpenSub(cursor, end, PATH_PLANE_SEEDS, &r) && ReadPairs(&r, ctx->plane->seedCount, ctx->plane->seeds);
}

bool ReadVertices(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    PathMap* m = ctx->plane;
    // The pair count comes from the size ReadCounts gave the array, not from this sub-chunk.
    return OpenSub(cursor, end, PATH_PLANE_VERTICES, &r) &&
           ReadPairs(&r, m->nodeVertices.Count() / 2, m->nodeVertices.Data());
}

// Neighbour indices may name trapezoids further on in the list. That works because only their
// addresses are taken here, and the index is checked against the count.
bool ReadTrapezoids(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_TRAPEZOIDS, &r))
        return false;
    PathMap* m = ctx->plane;
    bool ok = true;
    for (u32 i = 0; i < m->trapCount && ok; ++i) {
        PathTrapezoid& t = m->traps[i];
        // Serials follow the reading order over all planes: with 3 trapezoids on plane 0 and 2 on
        // plane 1, they are 0 to 2 and then 3 to 4.
        t.serial = ctx->trapSerials++;
        for (PathTrapezoid*& n : t.upper) n = ResolveTrap(m, r.U32(), &ok);
        for (PathTrapezoid*& n : t.lower) n = ResolveTrap(m, r.U32(), &ok);
        t.leftPortal = r.U16();
        t.rightPortal = r.U16();
        t.topY = r.F32();
        t.bottomY = r.F32();
        t.topLeftX = r.F32();
        t.topRightX = r.F32();
        t.bottomLeftX = r.F32();
        t.bottomRightX = r.F32();
        // Snapping and the walks rely on well-ordered corners.
        bool finite = true;
        for (float v : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX})
            finite = finite && std::isfinite(v);
        // Equal values pass, so a trapezoid may have no height, or a top or bottom that shrinks to
        // a point. Portal numbers can be checked here, before ReadPortals has run, because the
        // portal count is already known.
        ok = ok && !r.error && finite && (t.leftPortal == PATH_PORTAL_NONE || t.leftPortal < m->portalCount) &&
             (t.rightPortal == PATH_PORTAL_NONE || t.rightPortal < m->portalCount) && t.topY >= t.bottomY &&
             t.topRightX >= t.topLeftX && t.bottomRightX >= t.bottomLeftX;
    }
    return ok && !r.error;
}

// Stores only the kind of the root, which is the first node of that kind's array. The nodes
// themselves are read later, but their addresses are fixed. An unknown kind is logged and treated
// as a line node, and an empty array gives a null root.
bool ReadRoot(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_ROOT, &r))
        return false;
    const u8 kind = r.U8();
    if (r.error)
        return false;
    PathMap* m = ctx->plane;
    if (kind == PATH_NODE_POINT) {
        m->root = m->pointNodeCount ? &m->pointNodes[0].head : nullptr;
    } else if (kind == PATH_NODE_TRAP) {
        m->root = m->trapNodeCount ? &m->trapNodes[0].head : nullptr;
    } else {
        if (kind != PATH_NODE_LINE && !MapIsPlayingBack())
            LogPrintA(2, "Path: plane %u has root node kind %u", ctx->planeIndex, u32(kind));
        m->root = m->lineNodeCount ? &m->lineNodes[0].head : nullptr;
    }
    return true;
}

// Fetches the index-th x, y pair of the temporary vertices. With 6 floats there are 3 vertices:
// index 2 reads elements 4 and 5, and index 3 is refused.
bool Vertex(const PathMap* m, u32 index, float* x, float* y) {
    if (index >= m->nodeVertices.Count() / 2)
        return false;
    *x = m->nodeVertices[2 * index];
    *y = m->nodeVertices[2 * index + 1];
    return true;
}

// Needs the vertices read before it. The links may lead to nodes of any of the three arrays,
// filled or not.
bool ReadLineNodes(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_LINE_NODES, &r))
        return false;
    PathMap* m = ctx->plane;
    bool ok = true;
    for (u32 i = 0; i < m->lineNodeCount && ok; ++i) {
        PathLineNode& n = m->lineNodes[i];
        n.head = {PATH_NODE_LINE, ++ctx->nodeIds};
        const u32 upper = r.U32(), lower = r.U32();
        float lx = 0, ly = 0;
        // A plain assignment loses no earlier failure, since the loop runs only while ok is true.
        // ResolveLink can then only clear it.
        ok = Vertex(m, upper, &n.x, &n.y) && Vertex(m, lower, &lx, &ly);
        // The node keeps its upper end and the step to the lower one. From (10, 50) to (14, 20) it
        // stores x 10, y 50, dx 4 and dy -30.
        n.dx = lx - n.x;
        n.dy = ly - n.y;
        n.left = ResolveLink(m, r.U32(), &ok);
        n.right = ResolveLink(m, r.U32(), &ok);
        ok = ok && !r.error;
    }
    return ok && !r.error;
}

// Copies the vertex into the node by value, so the node does not depend on the temporary vertex
// array after the import.
bool ReadPointNodes(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_POINT_NODES, &r))
        return false;
    PathMap* m = ctx->plane;
    bool ok = true;
    for (u32 i = 0; i < m->pointNodeCount && ok; ++i) {
        PathPointNode& n = m->pointNodes[i];
        n.head = {PATH_NODE_POINT, ++ctx->nodeIds};
        n.x = n.y = 0;
        ok = Vertex(m, r.U32(), &n.x, &n.y);
        n.above = ResolveLink(m, r.U32(), &ok);
        n.below = ResolveLink(m, r.U32(), &ok);
        ok = ok && !r.error;
    }
    return ok && !r.error;
}

bool ReadTrapNodes(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_TRAP_NODES, &r))
        return false;
    PathMap* m = ctx->plane;
    bool ok = true;
    for (u32 i = 0; i < m->trapNodeCount && ok; ++i) {
        PathTrapNode& n = m->trapNodes[i];
        n.head = {PATH_NODE_TRAP, ++ctx->nodeIds};
        // Read as a bare index and not through ResolveTrap, which would let the "none" value
        // through as null.
        const u32 index = r.U32();
        // Never null: the descents return it as found.
        ok = !r.error && index < m->trapCount;
        n.trap = ok ? &m->traps[index] : nullptr;
    }
    return ok && !r.error;
}

// Fills the flat list of trapezoid pointers that the portals share; each portal later takes a run
// of it. Null entries are not allowed.
bool ReadPortalList(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_PORTAL_LIST, &r))
        return false;
    PathMap* m = ctx->plane;
    bool ok = true;
    for (u32 i = 0; i < m->portalListCount && ok; ++i) {
        const u32 index = r.U32();
        ok = !r.error && index < m->trapCount;
        m->portalList[i] = ok ? &m->traps[index] : nullptr;
    }
    return ok && !r.error;
}

// Reads the portals of one plane and joins each to its partner on the target plane. Whichever of
// the two is read second makes the join, for both sides.
bool ReadPortals(ImportContext* ctx, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_PLANE_PORTALS, &r))
        return false;
    PathMap* m = ctx->plane;
    for (u32 i = 0; i < m->portalCount; ++i) {
        PathPortal& p = m->portals[i];
        const u32 count = r.U16(), first = r.U16(), target = r.U16(), id = r.U16();
        const u8 side = r.U8();
        // Both operands were widened to u32, so first + count cannot wrap. The target may be a
        // plane not read yet, because StageMaps sizes the set before any plane is read.
        if (r.error || first + count > m->portalListCount || target >= ctx->set->maps.Count())
            return false;
        p.ownPlane = u16(ctx->planeIndex);
        p.targetPlane = u16(target);
        p.side = side;
        p.pair = nullptr;
        p.trapCount = count;
        p.traps = m->portalList + first;
        // The lookup comes before this portal's own entry is added, so a portal cannot find
        // itself. Example: plane 0 has portal 7 leading to plane 1, looks up 0x10007, finds
        // nothing and is filed under 0x00007. Plane 1's portal 7 leading to plane 0 then looks up
        // 0x00007 and finds it.
        PairEntry* partner = static_cast<PairEntry*>(HashFindU32(&ctx->pairs, target << 16 | id));
        PairEntry* e = static_cast<PairEntry*>(PoolAlloc(&ctx->pairPool, sizeof(PairEntry), "PathPair"));
        new (e) PairEntry{ctx->planeIndex << 16 | id, {}, &p};
        HashAdd(&ctx->pairs, e, HashWord(e->key));
        if (partner) {
            if (partner->portal->pair)
                return false;  // a third portal on a paired key
            partner->portal->pair = &p;
            p.pair = partner->portal;
        }
    }
    return !r.error;
}

using PlaneReader = bool (*)(ImportContext*, const u8**, const u8*);
// The order is that of the sub-chunks in the data, since each reader opens one given id at the
// cursor. It also carries the dependencies: counts before everything, vertices before line and
// point nodes.
constexpr PlaneReader PLANE_READERS[PATH_PLANE_SUB_CHUNKS] = {
    ReadCounts,     ReadSeeds,      ReadVertices,   ReadTrapezoids, ReadRoot,
    ReadLineNodes,  ReadPointNodes, ReadTrapNodes,  ReadPortalList, ReadPortals,
};

// ---- Stages ----------------------------------------------------------------------------------------

bool StageHeader(PathComponent*, const u8** cursor, const u8* end) {
    // The header is raw words and not a sub-chunk, so its length is checked by hand before the
    // three reads.
    if (end - *cursor < ptrdiff_t(PATH_HEADER_BYTES))
        return false;
    const u32 magic = LeRead32(*cursor), version = LeRead32(*cursor + 4), stamp = LeRead32(*cursor + 8);
    *cursor += PATH_HEADER_BYTES;
    if (stamp == PATH_STAMP_INVALID)
        LogFormat("source stamp 0xFFFFFFFF");
    return magic == PATH_CHUNK_MAGIC && version == PATH_CHUNK_VERSION && stamp != PATH_STAMP_INVALID;
}

bool StageSkipSeeds(PathComponent*, const u8** cursor, const u8* end) {
    return MsChunkSkip(MODE, cursor, end) != 0;
}

bool StageMaps(PathComponent* component, const u8** cursor, const u8* end) {
    LeReader body(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_SUB_MAPS, &body))
        return false;
    const u32 planes = body.U32();
    // Bounds the plane count by the least bytes that many planes would take, so a short body
    // cannot ask for a huge set. The second limit matters because plane numbers go into 16-bit
    // fields and into the upper half of the pair keys.
    if (body.error || u64(planes) * PLANE_MIN_BYTES > body.Remaining() || planes > PATH_PORTAL_NONE)
        return false;
    PathMapSet* set = component->set;
    PathMapSetResize(set, planes);
    ImportContext ctx{set, nullptr, 0, 0, 0, {}};
    HashConstruct(&ctx.pairs);
    HashInitialize(&ctx.pairs, HASH_NODE_OFFSET(PairEntry, node), 8);
    const u8* at = body.pos;
    bool ok = true;
    for (u32 i = 0; i < planes && ok; ++i) {
        ctx.plane = &set->maps[i];
        ctx.planeIndex = i;
        for (PlaneReader read : PLANE_READERS) {
            if (!read(&ctx, &at, body.end)) {
                ok = false;
                break;
            }
        }
        // Done for a failed plane as well. The line and point nodes have copied their coordinates
        // by now.
        ctx.plane->nodeVertices.Destroy();
    }
    if (!ok)
        LogFormat("malformed path map");
    set->trapTotal = ctx.trapSerials;
    // The table goes first, because the nodes it links lie inside records that belong to the pool.
    HashDestroy(&ctx.pairs);
    PoolDestroy(&ctx.pairPool);
    return ok;
}

// Gives each plane above the ground its prop and its number within that prop, and files it under
// both for lookup by key. It needs the planes, so it must follow StageMaps.
bool StagePropTable(PathComponent* component, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_SUB_PROP_TABLE, &r))
        return false;
    PathMapSet* set = component->set;
    const u32 count = r.U16();
    if (r.error || set->maps.Count() == 0 || count > set->maps.Count()) {
        LogFormat("plane-to-prop table does not fit the planes");
        return false;
    }
    set->maps[0].propIndex = PATH_PROP_NONE;
    set->maps[0].propPlane = PATH_PROP_NONE;
    if (r.Remaining() < size_t(count) * 2)
        return false;
    if (count == 0)
        return true;
    // Sized once before the loop, because the hash table links the entries in place and they must
    // not move afterwards.
    set->propKeys.SetCount(count - 1, true);
    u32 previous = PATH_PROP_NONE, within = 0;
    r.U16();  // the ground's entry
    for (u32 i = 1; i < count; ++i) {
        const u32 prop = r.U16();
        // Counts consecutive planes of the same prop. Entries 5, 5, 8 for planes 1 to 3 give the
        // numbers 0, 1, 0 and the keys 0x50000, 0x50001, 0x80000.
        within = prop == previous ? within + 1 : 0;
        previous = prop;
        set->maps[i].propIndex = prop;
        set->maps[i].propPlane = within;
        PathPropKeyEntry& e = set->propKeys[i - 1];
        e.key = prop << 16 | within;
        e.plane = i;
        HashAdd(&set->propKeyTable, &e, HashWord(e.key));
    }
    return true;
}

bool StageObstacles(PathComponent* component, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_SUB_OBSTACLES, &r))
        return false;
    // The obstacle reader moves a local cursor; the outer one already stands past the sub-chunk.
    const u8* at = r.pos;
    return PathObstacleRead(&at, r.end, &component->set->obstacles);
}

bool StageChecksum(PathComponent* component, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    if (!OpenSub(cursor, end, PATH_SUB_CHECKSUM, &r))
        return false;
    r.U32();
    const u8 outOfDate = r.U8();
    if (r.error)
        return false;
    // A set flag does not fail the import; it is only recorded in the set.
    if (outOfDate)
        component->set->outOfDate = 1;
    return true;
}

bool StageEnd(PathComponent*, const u8** cursor, const u8* end) {
    LeReader r(nullptr, 0);
    return OpenSub(cursor, end, PATH_SUB_END, &r);
}

struct Stage {
    bool (*run)(PathComponent*, const u8**, const u8*);
    // The share of the whole progress that this stage covers, pushed before it runs.
    float fraction;
};
// Run in this order, which is also the order of the data. The first stage that fails ends the
// import.
constexpr Stage STAGES[] = {
    {StageHeader, 0},
    {StageSkipSeeds, 0},
    {StageMaps, PATH_PROGRESS_MAPS},
    {StagePropTable, PATH_PROGRESS_PROP_TABLE},
    {StageObstacles, 0},
    {StageChecksum, 0},
    {StageEnd, 0},
};

}  // namespace

// Builds an empty set and component, then lets the stages fill them. The caller receives the
// finished component and releases it with PathDestroyComponent; on failure the result is null and
// the partly filled component has already been destroyed.
PathComponent* PathImport(const u32* params4, u32 size, const void* data, MsProgress* progress) {
    ASSERT(params4 && (data || size == 0));
    PathMapSet* set = new PathMapSet();
    PathMapSetInit(set, params4, 0);
    PathComponent* component = new PathComponent();
    PathComponentInit(component, set);
    static const u8 EMPTY = 0;
    // Gives the cursor a real address when there is no data. The header stage then finds 0 bytes
    // left and fails, so empty input returns null.
    const u8* cursor = size ? static_cast<const u8*>(data) : &EMPTY;
    const u8* end = cursor + size;
    for (const Stage& stage : STAGES) {
        if (progress)
            MsProgressPush(progress, stage.fraction);
        const bool ok = stage.run(component, &cursor, end);
        // Popped before the result is looked at, so pushes and pops stay balanced on failure too.
        if (progress)
            MsProgressPop(progress);
        if (!ok) {
            PathDestroyComponent(component);
            return nullptr;
        }
    }
    PathImportFinish(component);
    return component;
}

// Sizes and clears the working arrays of the component: one flag word per plane, and one word and
// one mark per trapezoid. It relies on the final plane count and trapTotal, so it can run only
// after the maps are loaded.
void PathImportFinish(PathComponent* component) {
    ASSERT(component && component->set);
    const PathMapSet* set = component->set;
    component->mapFlags.SetCount(set->maps.Count(), true);
    std::fill(component->mapFlags.begin(), component->mapFlags.end(), 0u);
    component->trapWords.SetCount(set->trapTotal, true);
    std::fill(component->trapWords.begin(), component->trapWords.end(), 0u);
    IdCacheReserve(&component->visited, PATH_VISITED_RESERVE);
    component->trapMarks.SetCount(set->trapTotal, true);
    std::fill(component->trapMarks.begin(), component->trapMarks.end(), u8(0));
    ASSERT(PriQCount(&component->open) == 0);
}

void PathDestroyComponent(PathComponent* component) {
    if (!component)
        return;
    PathComponentFree(component);
    delete component;
}
