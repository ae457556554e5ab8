// After insertion the decomposition covers the whole plane: keep what the seeds reach, drop the
// zero-height slivers the insertion leaves, and turn portal segments into ordered runs.
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Log.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuildInternal.h"

using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;
using IPath::IBuild::TrapezoidTag;
namespace NodeFlag = IPath::IBuild;

namespace {

// Works on two views of one plane at the same time: the query graph of nodes and the trapezoids
// linked through upper and lower. PathCleanupStage prunes slivers until a pass finds none, floods
// from the seeds and frees what the flood did not touch. PathPortalStage clips portal sides to
// spans that earlier planes recorded, tags the trapezoids of each portal and sorts them into runs
// in portalList. The steps talk to each other through node flags, and a pass that sets
// NODE_VISITED clears it again, because the next one starts from clean marks.
bool PathIsDegenerate(const Trapezoid* t) {
    if (t->topY != t->bottomY || t->upper[1] || t->lower[1]) return false;
    if (t->left && t->left->portal != PATH_PORTAL_NONE) return false;
    if (t->right && t->right->portal != PATH_PORTAL_NONE) return false;
    return true;
}

bool DegenerateNode(const QueryNodeContainer* n) {
    return n && n->kind == PATH_NODE_TRAP && PathIsDegenerate(n->trap);
}

// Follows the first link only, since a degenerate trapezoid has no second neighbour. The guard
// allows one step more than the trapezoid count, so a ring of links ends in null instead of an
// endless loop.
QueryNodeContainer* NextNonDegenerate(const PathBuilder* b, Trapezoid* t, bool down) {
    for (u32 guard = b->trapCount + 1; t && guard; --guard) {
        t = down ? t->lower[0] : t->upper[0];
        if (t && !PathIsDegenerate(t)) return t->node;
    }
    return nullptr;
}

// Nodes can be shared by several parents; the flag keeps one from entering nodeList, and so from
// being freed, twice.
void Collect(PathBuilder* b, QueryNodeContainer* n) {
    if (n->flags & NodeFlag::NODE_COLLECTED) return;
    n->flags |= NodeFlag::NODE_COLLECTED;
    b->nodeList.Push(n);
}

// Keeps the two slots normalised: no duplicate, and a lone neighbour sits in slot 0. {A, t} with t
// replaced by A becomes {A, A} and then {A, null}; {t, B} with t replaced by null becomes {B,
// null}. False means old was in neither slot.
bool Relink(Trapezoid** links, const Trapezoid* old, Trapezoid* with) {
    bool found = false;
    for (u32 i = 0; i < 2; ++i) {
        if (links[i] == old) {
            links[i] = with;
            found = true;
        }
    }
    if (links[0] == links[1]) links[1] = nullptr;
    if (!links[0]) {
        links[0] = links[1];
        links[1] = nullptr;
    }
    return found;
}

bool PathPruneDegenerate(PathBuilder* b) {
    b->nodeList.Clear();
    b->nodeStack.Clear();
    Array<QueryNodeContainer*> visited(PATH_NODE_LIST_STEP);
    auto push = [&](QueryNodeContainer* n) {
        if (!n || (n->flags & NodeFlag::NODE_VISITED)) return;
        n->flags |= NodeFlag::NODE_VISITED;
        visited.Push(n);
        b->nodeStack.Push(n);
    };
    push(b->root);
    while (!b->nodeStack.IsEmpty()) {
        QueryNodeContainer* n = b->nodeStack.Last();
        b->nodeStack.Pop();
        if (n->kind == PATH_NODE_TRAP) continue;
        for (u32 i = 0; i < 2; ++i) {
            QueryNodeContainer* c = n->child[i];
            if (!DegenerateNode(c)) {
                push(c);
                continue;
            }
            // Freeing waits until the graph walk is over, because NextNonDegenerate may still have
            // to step through this sliver from another one. Under a line node the side simply
            // becomes null, which PathMarkUnreached counts as unreached.
            Collect(b, c);
            // A point node keeps a trapezoid on each side: the next real one past the sliver.
            n->child[i] = n->kind == PATH_NODE_LINE ? nullptr : NextNonDegenerate(b, c->trap, i == 0);
        }
    }
    for (QueryNodeContainer* n : visited) n->flags &= u8(~NodeFlag::NODE_VISITED);
    const bool any = !b->nodeList.IsEmpty();
    for (QueryNodeContainer* n : b->nodeList) {
        if (n == b->root) {
            n->flags &= u8(~NodeFlag::NODE_COLLECTED);
            continue;
        }
        Trapezoid* t = n->trap;
        // Both neighbours are joined across the sliver before it is freed, so neither keeps a
        // pointer to it. If one of them is null, the other just loses the link.
        Trapezoid* u = t->upper[0];
        Trapezoid* l = t->lower[0];
        if ((u && !Relink(u->lower, t, l)) || (l && !Relink(l->upper, t, u)))
            PathBuildFail(b, "a neighbour does not name the trapezoid it borders");
        PathFreeTrapezoid(b, t);
        PathFreeNode(b, n);
    }
    b->nodeList.Clear();
    return any && !b->failed;
}

void PathSeedFlood(PathBuilder* b) {
    Array<Trapezoid*> stack(PATH_NODE_LIST_STEP);
    for (const PathSeed& s : b->seeds) {
        Trapezoid* t = PathLocateBuild(b, s.x, s.y);
        if (!t || (t->node->flags & NodeFlag::NODE_REACHED)) continue;
        t->node->flags |= NodeFlag::NODE_REACHED;
        stack.Push(t);
        while (!stack.IsEmpty()) {
            Trapezoid* c = stack.Last();
            stack.Pop();
            // The flood spreads through upper and lower links alone, so the segments to the left
            // and right act as walls. Marking on push lets a trapezoid enter the stack once, and
            // all neighbours of a reached trapezoid end up reached too.
            for (Trapezoid* n : {c->upper[0], c->upper[1], c->lower[0], c->lower[1]}) {
                if (!n || (n->node->flags & NodeFlag::NODE_REACHED)) continue;
                n->node->flags |= NodeFlag::NODE_REACHED;
                stack.Push(n);
            }
        }
    }
}

// Post-order without recursion (graphs of tens of thousands of nodes can be deep); each node is
// evaluated once because subtrees are shared.
void PathMarkUnreached(PathBuilder* b) {
    // Separates the first sight of an inner node, which pushes its children above it, from the
    // second, which pops it and judges it with the children done.
    constexpr u8 EXPANDED = NodeFlag::NODE_NUMBERED;  // free until the output numbers nodes
    Array<QueryNodeContainer*> done(PATH_NODE_LIST_STEP);
    b->nodeStack.Clear();
    if (b->root) b->nodeStack.Push(b->root);
    auto unreached = [](const QueryNodeContainer* c) { return !c || (c->flags & NodeFlag::NODE_UNREACHED); };
    while (!b->nodeStack.IsEmpty()) {
        QueryNodeContainer* n = b->nodeStack.Last();
        if (n->flags & NodeFlag::NODE_VISITED) {
            b->nodeStack.Pop();
            continue;
        }
        if (n->kind != PATH_NODE_TRAP && !(n->flags & EXPANDED)) {
            n->flags |= EXPANDED;
            for (QueryNodeContainer* c : n->child)
                if (c && !(c->flags & NodeFlag::NODE_VISITED)) b->nodeStack.Push(c);
            continue;
        }
        b->nodeStack.Pop();
        // An inner node is out when both children are null or out, so everything below an
        // unreached node is unreached as well. A line node with a null child and a trapezoid the
        // flood missed is out; one reached trapezoid below it is enough to keep it.
        const bool out = n->kind == PATH_NODE_TRAP ? !(n->flags & NodeFlag::NODE_REACHED)
                                                   : unreached(n->child[0]) && unreached(n->child[1]);
        if (out) n->flags |= NodeFlag::NODE_UNREACHED;
        n->flags |= NodeFlag::NODE_VISITED;
        done.Push(n);
    }
    // NODE_UNREACHED stays set: it is the result that PathRemoveUnreached reads.
    for (QueryNodeContainer* n : done) n->flags &= u8(~(NodeFlag::NODE_VISITED | EXPANDED));
}

void PathRemoveUnreached(PathBuilder* b) {
    b->nodeList.Clear();
    b->nodeStack.Clear();
    Array<QueryNodeContainer*> kept(PATH_NODE_LIST_STEP);
    auto visit = [&](QueryNodeContainer* n) {
        if (n->flags & (NodeFlag::NODE_VISITED | NodeFlag::NODE_COLLECTED)) return;
        if (n->flags & NodeFlag::NODE_UNREACHED) {
            Collect(b, n);
        } else {
            n->flags |= NodeFlag::NODE_VISITED;
            kept.Push(n);
        }
        // Unreached nodes are pushed too, although their parent's link is cut, so that the whole
        // branch below them is collected for freeing.
        b->nodeStack.Push(n);
    };
    if (b->root) visit(b->root);
    while (!b->nodeStack.IsEmpty()) {
        QueryNodeContainer* n = b->nodeStack.Last();
        b->nodeStack.Pop();
        if (n->kind == PATH_NODE_TRAP) continue;
        for (QueryNodeContainer*& c : n->child) {
            if (!c) continue;
            QueryNodeContainer* child = c;
            if (child->flags & NodeFlag::NODE_UNREACHED) c = nullptr;
            visit(child);
        }
    }
    for (QueryNodeContainer* n : kept) n->flags &= u8(~NodeFlag::NODE_VISITED);
    // The root's flag has to be read before the loop below frees the node. If no seed reached
    // anything, the graph ends up empty.
    if (b->root && (b->root->flags & NodeFlag::NODE_UNREACHED)) b->root = nullptr;
    for (QueryNodeContainer* n : b->nodeList) {
        if (n->kind == PATH_NODE_TRAP) PathFreeTrapezoid(b, n->trap);
        PathFreeNode(b, n);
    }
    b->nodeList.Clear();
    // A trapezoid the graph no longer reaches would be written with dangling links.
    for (void* p = ListFirst(&b->traps); p;) {
        auto* t = static_cast<Trapezoid*>(p);
        p = ListNext(&b->traps, p);
        if (!(t->node->flags & NodeFlag::NODE_REACHED)) {
            PathFreeNode(b, t->node);
            PathFreeTrapezoid(b, t);
        }
    }
}

// ---- Portals ----

PathPortalSpan* SpanFind(const PathSpanTable* spans, u32 key) {
    return HashFind<PathPortalSpan>(&spans->table, HashBytes(&key, 4),
                                    [&](const PathPortalSpan* s) { return s->key == key; });
}

// A key that is recorded again overwrites the stored ends, so the latest span holds.
void SpanRecord(PathSpanTable* spans, u32 key, double topX, double topY, double bottomX, double bottomY) {
    PathPortalSpan* s = SpanFind(spans, key);
    if (!s) {
        s = static_cast<PathPortalSpan*>(PoolAlloc(&spans->pool, sizeof(PathPortalSpan), "PathPortalSpan"));
        new (s) PathPortalSpan();
        s->key = key;
        HashAdd(&spans->table, s, HashBytes(&key, 4));
    }
    s->topX = topX;
    s->topY = topY;
    s->bottomX = bottomX;
    s->bottomY = bottomY;
}

void LoseSide(PathBuilder* b, Trapezoid* t, bool left) {
    if (t->lower[1]) PathBuildFail(b, "a trapezoid cut at a portal span has a second lower neighbour");
    (left ? t->left : t->right) = nullptr;
}

// Returns the trapezoid that the clip of the other side works on.
Trapezoid* PathPortalClipToSpan(PathBuilder* b, u16 portalIndex, bool left, Trapezoid* t) {
    if (portalIndex >= b->portals.Count()) {
        PathBuildFail(b, "a segment names a portal the plane does not have");
        return t;
    }
    if (!b->spans) return t;
    const PathBuildPortal& portal = b->portals[portalIndex];
    // A span is stored under the plane that recorded it and looked up under the target plane.
    // Plane 2 with portal id 5 and target 1 asks for 5 | 1 << 16 = 65541, the key plane 1 used for
    // its own portal 5.
    const PathPortalSpan* span = SpanFind(b->spans, u32(portal.id) | u32(portal.target) << 16);
    if (!span) return t;
    // The overlap of trapezoid and span. A trapezoid from y 10 to 6 against a span from 5 to 0
    // gives hi 5 and lo 6: they do not meet, and the trapezoid loses its portal side.
    const double hi = std::min(span->topY, t->topY);
    const double lo = std::max(span->bottomY, t->bottomY);
    if (hi < lo) {
        (left ? t->left : t->right) = nullptr;
        return t;
    }
    Trapezoid* result = t;
    // A trapezoid from y 10 to 0 with a span from 8 to 3 is cut at 8 and then at 3. The parts 10
    // to 8 and 3 to 0 lose the side, while 8 to 3 keeps it and is returned. After a cut at the top
    // alone, the upper part is returned and the lower one is left for the caller's walk of the
    // list.
    if (hi != t->topY) {
        Trapezoid *upper = nullptr, *lower = nullptr;
        PathSplitAtPoint(b, t, span->topX, span->topY, &upper, &lower);
        PathVertexAdd(b, span->topX, span->topY);
        LoseSide(b, upper, left);
        t = lower;
        result = upper;
    }
    if (lo != t->bottomY && !b->failed) {
        Trapezoid *upper = nullptr, *lower = nullptr;
        PathSplitAtPoint(b, t, span->bottomX, span->bottomY, &upper, &lower);
        PathVertexAdd(b, span->bottomX, span->bottomY);
        LoseSide(b, lower, left);
        result = upper;
    }
    return result;
}

void Tag(PathBuilder* b, u16 portalIndex, u32 side, Trapezoid* t) {
    if (portalIndex >= b->portals.Count()) {
        PathBuildFail(b, "a segment names a portal the plane does not have");
        return;
    }
    PathBuildPortal& p = b->portals[portalIndex];
    auto* tag = static_cast<TrapezoidTag*>(PoolAlloc(&b->tagPool, sizeof(TrapezoidTag), "PathTrapezoidTag"));
    *tag = TrapezoidTag{t, p.tags[side]};
    p.tags[side] = tag;
    ++p.count[side];
}

void FreeTags(PathBuilder* b, PathBuildPortal* p, u32 side) {
    for (TrapezoidTag* t = p->tags[side]; t;) {
        TrapezoidTag* next = t->next;
        PoolFree(&b->tagPool, t);
        t = next;
    }
    p->tags[side] = nullptr;
    p->count[side] = 0;
}

// Turns a portal with trapezoids on both sides into two one-sided entries: the old index keeps
// tags[0], a copy at the end takes tags[1]. This is accepted only for a portal that leads back to
// its own plane; otherwise the build fails.
void PathPortalTwoSided(PathBuilder* b, u32 index) {
    PathBuildPortal first = b->portals[index];
    if (first.target == b->plane) {
        PathBuildPortal copy = first;
        first.tags[1] = nullptr;
        first.count[1] = 0;
        copy.tags[0] = nullptr;
        copy.count[0] = 0;
        const u8 bits = first.side & (PATH_PORTAL_FROM_LEFT | PATH_PORTAL_FROM_RIGHT);
        // With a single direction bit set, one half is closed: the copy for from-left, the
        // original for from-right. With both bits or neither, the halves keep the same side value.
        if (bits == PATH_PORTAL_FROM_LEFT) copy.side = PATH_PORTAL_NEVER;
        if (bits == PATH_PORTAL_FROM_RIGHT) first.side = PATH_PORTAL_NEVER;
        const u16 copyIndex = u16(b->portals.Count());
        // These trapezoids still carry the old index. They have the portal on their left, so
        // leftPortal is the field to move to the copy.
        for (TrapezoidTag* t = copy.tags[1]; t; t = t->next) t->trap->leftPortal = copyIndex;
        b->portals[index] = first;
        b->portals.Push(copy);
        return;
    }
    const Trapezoid* t = first.tags[1]->trap;
    LogPrintA(2, "Failure: Dual-sided portal singleton at (%f, %f)", t->topLeftX, t->topY);
    b->failed = 1;
}

bool PathPortalRunOrder(const Trapezoid* a, const Trapezoid* c) {
    if (a->topY != c->topY) return a->topY > c->topY;
    return a->topX > c->topX;
}

void PathPortalMakeRun(PathBuilder* b, u32 index, u32 side) {
    PathBuildPortal* p = &b->portals[index];
    const u32 first = b->portalList.Count();
    for (TrapezoidTag* t = p->tags[side]; t; t = t->next) b->portalList.Push(t->trap);
    FreeTags(b, p, side);
    // Taken after the pushes, since a growing array may move its storage. The caller guarantees at
    // least one tag, so run[0] exists.
    Trapezoid** run = b->portalList.Data() + first;
    u32 n = b->portalList.Count() - first;
    if (n > 1) std::stable_sort(run, run + n, PathPortalRunOrder);
    // The run ends at the first vertical gap. Pieces 10 to 6, 6 to 2 and 1 to 0, with a tolerance
    // below 1, give kept = 2, and the third piece drops out of portalList.
    u32 kept = 1;
    while (kept < n && std::fabs(run[kept]->topY - run[kept - 1]->bottomY) <= PATH_BUILD_TOLERANCE) ++kept;
    b->portalList.Truncate(first + kept);
    p->count[side] = kept;
    p->first[side] = first;
    // Leaves the run's extent for planes built later, which clip to it in PathPortalClipToSpan.
    // Side 1 has the portal on its left and so gives its left corners, side 0 its right ones.
    if (p->target != b->plane && b->spans) {
        const Trapezoid* top = run[0];
        const Trapezoid* bottom = run[kept - 1];
        SpanRecord(b->spans, u32(p->id) | b->plane << 16, side ? top->topLeftX : top->topRightX, top->topY,
                   side ? bottom->bottomLeftX : bottom->bottomRightX, bottom->bottomY);
    }
}

}  // namespace

void PathFreeTags(PathBuilder* b) {
    for (PathBuildPortal& p : b->portals)
        for (u32 side = 0; side < 2; ++side) FreeTags(b, &p, side);
}

void PathSpanTableInit(PathSpanTable* spans) {
    new (spans) PathSpanTable();
    HashConstruct(&spans->table);
    HashInitialize(&spans->table, HASH_NODE_OFFSET(PathPortalSpan, node), PATH_VERTEX_BUCKETS);
}

void PathSpanTableFree(PathSpanTable* spans) {
    while (void* e = HashFirst(&spans->table)) HashRemove(&spans->table, e);
    // The spans were never freed one by one; once they are out of the table, the pool releases
    // them together.
    HashDestroy(&spans->table);
    PoolDestroy(&spans->pool);
}

void PathCleanupStage(PathBuilder* b) {
    // One pass may not be enough: Relink can remove a second neighbour, and a zero-height
    // trapezoid that was spared because of it then counts as degenerate.
    while (PathPruneDegenerate(b)) {
    }
    if (b->failed) return;
    PathSeedFlood(b);
    PathMarkUnreached(b);
    PathRemoveUnreached(b);
}

void PathPortalStage(PathBuilder* b, u32 sourceCount, const PathPortalSource* sources) {
    // The order must stay as given, because segments name their portal by its index here.
    // PathPortalTwoSided appends behind these entries and leaves their indices alone.
    for (u32 i = 0; i < sourceCount; ++i) {
        PathBuildPortal p{};
        p.target = sources[i].target;
        p.id = sources[i].id;
        p.side = sources[i].side;
        b->portals.Push(p);
    }
    // Planes are built in ascending order, so plane 0 has no earlier plane whose spans it could be
    // clipped to.
    if (b->plane != 0) {
        // The last entry that stayed whole. After a split the walk resumes behind it, and the new
        // parts are visited when it gets to the end of the list.
        Trapezoid* prev = nullptr;
        for (auto* t = static_cast<Trapezoid*>(ListFirst(&b->traps)); t && !b->failed;) {
            Trapezoid* cur = t;
            bool split = false;
            if (cur->left && cur->left->portal != PATH_PORTAL_NONE) {
                Trapezoid* r = PathPortalClipToSpan(b, cur->left->portal, true, cur);
                split = r != cur;
                cur = r;
            }
            if (!b->failed && cur->right && cur->right->portal != PATH_PORTAL_NONE) {
                Trapezoid* r = PathPortalClipToSpan(b, cur->right->portal, false, cur);
                split = split || r != cur;
            }
            if (!split) prev = t;  // a split trapezoid is gone; its parts come at the end of the list
            t = static_cast<Trapezoid*>(prev ? ListNext(&b->traps, prev) : ListFirst(&b->traps));
        }
    }
    // Tagging waits until clipping is over, because clipping replaces trapezoids and clears sides.
    // A trapezoid with the portal on its left goes to side 1, one with it on its right to side 0.
    for (void* e = ListFirst(&b->traps); e && !b->failed; e = ListNext(&b->traps, e)) {
        auto* t = static_cast<Trapezoid*>(e);
        t->leftPortal = t->left ? t->left->portal : PATH_PORTAL_NONE;
        t->rightPortal = t->right ? t->right->portal : PATH_PORTAL_NONE;
        if (t->leftPortal != PATH_PORTAL_NONE) Tag(b, t->leftPortal, 1, t);
        if (t->rightPortal != PATH_PORTAL_NONE) Tag(b, t->rightPortal, 0, t);
    }
    for (u32 i = 0; i < b->portals.Count(); ++i) {
        PathBuildPortal* p = &b->portals[i];
        if (b->failed) {
            FreeTags(b, p, 0);
            FreeTags(b, p, 1);
        } else if (p->tags[0] && p->tags[1]) {
            PathPortalTwoSided(b, i);
            // Takes the same index again: now one-sided, it becomes a run, or after a failure its
            // tags are freed. At i = 0 the unsigned value wraps and the loop's ++i brings it back.
            // The copy gets its turn later, as Count() is read anew each round.
            --i;
        } else if (p->tags[0] || p->tags[1]) {
            PathPortalMakeRun(b, i, p->tags[0] ? 0 : 1);
        }
    }
}
