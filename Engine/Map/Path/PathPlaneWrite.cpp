// Writes a built plane as its ten sub-chunks. Every object is numbered here, so the build's own ids
// never reach the file; coordinates narrow to f32.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"

using IPath::CVertex;
using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;

namespace {

// Shared by the section writers below, which depend on each other's results: one sets countsAt,
// another fills the lists that the node writers read.
struct WriteContext {
    PathBuilder* builder;
    u32 mode;
    u32 countsAt;                         // offset of the eight count words
    Array<QueryNodeContainer*> lists[3];  // by node kind, in numbering order
};

constexpr auto PutU32 = PathPutU32;
constexpr auto PutU16 = PathPutU16;
constexpr auto PutF32 = PathPutF32;

// Fills in a count word reserved by PathWriteCounts. The position is kept as an offset because the
// array grows between the two and its storage may move. Slot 2, for example, lies 8 bytes after
// countsAt.
void SetCount(WriteContext* c, Array<u8>* out, u32 slot, u32 n) {
    LeWrite32(out->Data() + c->countsAt + 4 * slot, n);
}

// Whatever body appends to the array becomes the content of the sub-chunk, and the position
// received from the begin call is handed to the end call.
template <class Body>
void Sub(WriteContext* c, Array<u8>* out, u32 id, Body&& body) {
    u32 at = 0;
    MsChunkWriteBegin(c->mode, id, 0, &at, out);
    body();
    MsChunkWriteEnd(c->mode, at, out);
}

// Looks the point up by its build coordinates in double, not by the narrowed ones in the file. The
// index is valid only after PathWriteVertices has run. A missing vertex is reported as a failure,
// and the 0 keeps the record at its full length.
u32 VertexIndex(WriteContext* c, double x, double y) {
    const CVertex* v = PathVertexFind(c->builder, x, y);
    if (v) return v->outIndex;
    PathBuildFail(c->builder, "a node's point has no vertex");
    return 0;
}

// The link is assigned by PathWriteRoot, so that has to run before a node's children are written.
u32 Link(const QueryNodeContainer* n) {
    return n ? n->outLink : PATH_LINK_NONE;
}

u32 TrapIndex(const Trapezoid* t) {
    return t ? t->outIndex : PATH_TRAP_NONE;
}

void PathWriteCounts(WriteContext* c, Array<u8>* out) {
    Sub(c, out, PATH_PLANE_COUNTS, [&] {
        // Taken inside the body so that it points past whatever the begin call wrote. The zeros
        // hold the place until each section knows its count.
        c->countsAt = out->Count();
        for (u32 i = 0; i < PATH_PLANE_COUNT_WORDS; ++i) PutU32(out, 0);
    });
}

void PathWriteSeeds(WriteContext* c, Array<u8>* out) {
    const PathBuilder* b = c->builder;
    // A plane that lost every node is written empty, seeds and vertices included.
    const u32 n = b->root ? b->seeds.Count() : 0;
    Sub(c, out, PATH_PLANE_SEEDS, [&] {
        for (u32 i = 0; i < n; ++i) {
            PutF32(out, float(b->seeds[i].x));
            PutF32(out, float(b->seeds[i].y));
        }
    });
    SetCount(c, out, 0, n);
}

void PathWriteVertices(WriteContext* c, Array<u8>* out) {
    const PathBuilder* b = c->builder;
    const u32 n = b->root ? b->vertexOrder.Count() : 0;
    Sub(c, out, PATH_PLANE_VERTICES, [&] {
        for (u32 i = 0; i < n; ++i) {
            CVertex* v = b->vertexOrder[i];
            // The number is the vertex's position in this sub-chunk, which is what the line and
            // point nodes store.
            v->outIndex = i;
            PutF32(out, float(v->x));
            PutF32(out, float(v->y));
        }
    });
    SetCount(c, out, 1, n);
}

void PathWriteTrapezoids(WriteContext* c, Array<u8>* out) {
    PathBuilder* b = c->builder;
    // Numbering needs a pass of its own: a trapezoid can refer to a neighbour later in the list,
    // whose index must be known when the first record is written.
    u32 n = 0;
    for (void* e = ListFirst(&b->traps); e; e = ListNext(&b->traps, e))
        static_cast<Trapezoid*>(e)->outIndex = n++;
    bool unbounded = false;
    Sub(c, out, PATH_PLANE_TRAPEZOIDS, [&] {
        for (void* e = ListFirst(&b->traps); e; e = ListNext(&b->traps, e)) {
            const Trapezoid* t = static_cast<Trapezoid*>(e);
            for (const Trapezoid* l : {t->upper[0], t->upper[1], t->lower[0], t->lower[1]})
                PutU32(out, TrapIndex(l));
            PutU16(out, t->leftPortal);
            PutU16(out, t->rightPortal);
            const float topY = float(t->topY), bottomY = float(t->bottomY);
            const float tl = float(t->topLeftX), tr = float(t->topRightX);
            const float bl = float(t->bottomLeftX), br = float(t->bottomRightX);
            // The test uses the narrowed values, since those are what the file holds. The record
            // is still written, and the failure is raised once after the loop.
            if (tl == -INFINITY || bl == -INFINITY || bottomY == -INFINITY || tr == INFINITY ||
                br == INFINITY || topY == INFINITY)
                unbounded = true;
            // Narrowing can swap values that were equal within rounding; readers rely on the order.
            PutF32(out, topY >= bottomY ? topY : bottomY);
            PutF32(out, bottomY);
            PutF32(out, tl);
            // The right edge gives way to the left, so tl = 5 with tr = 4.9 writes 5 and 5, a zero
            // width instead of a negative one.
            PutF32(out, tr >= tl ? tr : tl);
            PutF32(out, bl);
            PutF32(out, br >= bl ? br : bl);
        }
    });
    SetCount(c, out, 2, n);
    if (unbounded) {
        LogPrintA(2, "Failure: Infinite trapezoid bounds");
        b->failed = 1;
    }
}

// Writes only the kind of the root, then numbers every node it can reach. The kind is enough to
// find the root, because it is visited first and so is entry 0 in the list for its kind. An empty
// plane writes the trapezoid kind and leaves the lists empty.
void PathWriteRoot(WriteContext* c, Array<u8>* out) {
    PathBuilder* b = c->builder;
    Sub(c, out, PATH_PLANE_ROOT, [&] { out->Push(b->root ? b->root->kind : u8(PATH_NODE_TRAP)); });
    b->nodeStack.Clear();
    if (b->root) b->nodeStack.Push(b->root);
    while (!b->nodeStack.IsEmpty()) {
        QueryNodeContainer* n = b->nodeStack.Last();
        b->nodeStack.Pop();
        // A node with several parents can be pushed more than once, and the flag makes sure that
        // it is numbered once. The flag is not cleared here, so the walk relies on nodes arriving
        // unmarked.
        if (n->flags & IPath::IBuild::NODE_NUMBERED) continue;
        n->flags |= IPath::IBuild::NODE_NUMBERED;
        // The kind indexes the three lists, so a larger value must not get past this point.
        if (n->kind > PATH_NODE_TRAP) continue;
        Array<QueryNodeContainer*>& list = c->lists[n->kind];
        const u32 base = n->kind == PATH_NODE_LINE    ? 0
                         : n->kind == PATH_NODE_POINT ? PATH_LINK_POINT
                                                      : PATH_LINK_TRAP;
        // The link holds both the kind and the place in the list: the third point node found gets
        // PATH_LINK_POINT + 2. The count is read before the push, so numbering starts at 0.
        n->outLink = base + list.Count();
        list.Push(n);
        // Children pushed first-then-second: the second (right, below) is numbered first.
        if (n->kind != PATH_NODE_TRAP)
            for (QueryNodeContainer* child : n->child)
                if (child) b->nodeStack.Push(child);
    }
}

void PathWriteLineNodes(WriteContext* c, Array<u8>* out) {
    Sub(c, out, PATH_PLANE_LINE_NODES, [&] {
        // Records follow list order, so a line node's link is directly its record number here.
        // Each holds the two segment ends and then the two child links.
        for (const QueryNodeContainer* n : c->lists[PATH_NODE_LINE]) {
            PutU32(out, VertexIndex(c, n->segment.ux, n->segment.uy));
            PutU32(out, VertexIndex(c, n->segment.lx, n->segment.ly));
            PutU32(out, Link(n->child[0]));
            PutU32(out, Link(n->child[1]));
        }
    });
    SetCount(c, out, 3, c->lists[PATH_NODE_LINE].Count());
}

void PathWritePointNodes(WriteContext* c, Array<u8>* out) {
    Sub(c, out, PATH_PLANE_POINT_NODES, [&] {
        for (const QueryNodeContainer* n : c->lists[PATH_NODE_POINT]) {
            PutU32(out, VertexIndex(c, n->x, n->y));
            PutU32(out, Link(n->child[0]));
            PutU32(out, Link(n->child[1]));
        }
    });
    SetCount(c, out, 4, c->lists[PATH_NODE_POINT].Count());
}

void PathWriteTrapezoidNodes(WriteContext* c, Array<u8>* out) {
    Sub(c, out, PATH_PLANE_TRAP_NODES, [&] {
        // Every trapezoid node must have its trapezoid, as the pointer is not tested. The index
        // comes from PathWriteTrapezoids.
        for (const QueryNodeContainer* n : c->lists[PATH_NODE_TRAP]) PutU32(out, n->trap->outIndex);
    });
    SetCount(c, out, 5, c->lists[PATH_NODE_TRAP].Count());
}

void PathWritePortalList(WriteContext* c, Array<u8>* out) {
    const PathBuilder* b = c->builder;
    Sub(c, out, PATH_PLANE_PORTAL_LIST, [&] {
        for (const Trapezoid* t : b->portalList) PutU32(out, t->outIndex);
    });
    SetCount(c, out, 7, b->portalList.Count());
}

void PathWritePortals(WriteContext* c, Array<u8>* out) {
    PathBuilder* b = c->builder;
    const u32 n = b->root ? b->portals.Count() : 0;  // an empty plane has no portals either
    Sub(c, out, PATH_PLANE_PORTALS, [&] {
        for (u32 i = 0; i < n; ++i) {
            const PathBuildPortal& p = b->portals[i];
            // Only one side's run is written. Side 0 is used if it holds anything, otherwise side
            // 1, so counts of 0 and 3 write 3 with the first index of side 1. Both sides being
            // filled is a failure.
            u32 count = p.count[1], first = p.first[1];
            if (p.count[0]) {
                if (p.count[1]) PathBuildFail(b, "a portal holds trapezoids on both sides");
                count = p.count[0];
                first = p.first[0];
            }
            // An empty run is written with a fixed start of 0, so a leftover index does not reach
            // the file.
            if (count == 0) first = 0;
            if (count > PATH_PORTAL_RUN_MAX) PathBuildFail(b, "a portal run holds 1024 or more trapezoids");
            PutU16(out, u16(count));
            PutU16(out, u16(first));
            PutU16(out, p.target);
            PutU16(out, p.id);
            // Completes a record of four 16-bit values and one byte, with no padding between
            // records.
            out->Push(p.side);
        }
    });
    SetCount(c, out, 6, n);
}

}  // namespace

// The order of the calls matters. The counts come first because the others patch them, vertices
// and trapezoids are numbered before anything refers to them, and the root walk fills the lists
// for the three node writers. A result of 0 also covers failures from before this call, and the
// array then still holds the bytes written.
u32 PathPlaneWrite(PathBuilder* builder, Array<u8>* out, u32 mode) {
    out->SetStep(PATH_PLANE_OUT_STEP);
    WriteContext c{builder, mode, 0, {}};
    // Sized so that any one list could take all the nodes, and kept at 1 or more for a plane
    // without nodes.
    const u32 step = builder->nodeCount ? builder->nodeCount : 1;
    for (Array<QueryNodeContainer*>& list : c.lists) list.SetStep(step);
    PathWriteCounts(&c, out);
    PathWriteSeeds(&c, out);
    PathWriteVertices(&c, out);
    PathWriteTrapezoids(&c, out);
    PathWriteRoot(&c, out);
    PathWriteLineNodes(&c, out);
    PathWritePointNodes(&c, out);
    PathWriteTrapezoidNodes(&c, out);
    PathWritePortalList(&c, out);
    PathWritePortals(&c, out);
    return builder->failed ? 0 : 1;
}
