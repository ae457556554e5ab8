// The ball tree over the quads' centres.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Map/OccludersApi.h"

namespace {

// Left squared so that comparisons need no root.
float DistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float FastSqrt(float v) {
    MathFastSqrt(&v);
    return v;
}

// The nodes only borrow their occluders, which stay owned by the items array. Both children are
// pushed before the node is deleted, since its pointers are gone afterwards.
void FreeNodes(OccluderNode* root) {
    std::vector<OccluderNode*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        OccluderNode* n = stack.back();
        stack.pop_back();
        if (n->childA)
            stack.push_back(n->childA);
        if (n->childB)
            stack.push_back(n->childB);
        delete n;
    }
}

// Fills pivot A, then pivot B, and after that sinks towards the nearer pivot, with ties going to
// B. It ends because a freshly made child has a free A. Pivots never move once set, so the tree's
// shape depends on insertion order.
void Insert(OccluderNode* node, Occluder* o) {
    for (;;) {
        if (!node->a) {
            node->a = o;
            return;
        }
        if (!node->b) {
            node->b = o;
            return;
        }
        const float dA = DistanceSq(o->centre, node->a->centre);
        const float dB = DistanceSq(o->centre, node->b->centre);
        if (dA < dB) {
            if (!node->childA)
                node->childA = new OccluderNode;
            // Widened on the way down, before the new centre is stored below, so the bound covers
            // the whole subtree and not just the child's own pivots. Centres 3 and then 5 away
            // leave a radius of 5.
            if (dA > node->radiusA * node->radiusA)
                node->radiusA = FastSqrt(dA);
            node = node->childA;
        } else {
            if (!node->childB)
                node->childB = new OccluderNode;
            if (dB > node->radiusB * node->radiusB)
                node->radiusB = FastSqrt(dB);
            node = node->childB;
        }
    }
}

void Rebuild(Occluders* c) {
    c->treeStale = 0;
    ++c->treeBuilds;
    FreeNodes(c->root);
    // Made even when there are no items, so a query after a rebuild finds a root, if an empty one.
    c->root = new OccluderNode;
    for (Occluder* o : c->items) Insert(c->root, o);
}

void Collect(const Occluder* o, Array<Vec3>* corners, u32* count) {
    corners->Append(o->corners.Data(), o->corners.Count());
    ++*count;
}

// Visits one pivot: collects it when in range, and says whether its subtree may hold one in range.
bool Visit(const Occluder* pivot, const OccluderNode* child, float radius, const Vec3& p, Array<Vec3>* corners,
           u32* count) {
    // The pivot and its subtree are judged separately. Every centre below lies within radius of
    // the pivot, so none can be in range once the pivot is farther than range plus radius. With
    // radius 5000, a pivot 24000 away isn't collected but its subtree is searched; at 26000 the
    // subtree is skipped.
    const float d2 = DistanceSq(pivot->centre, p);
    if (OCCLUDERS_NEAR_RANGE * OCCLUDERS_NEAR_RANGE >= d2)
        Collect(pivot, corners, count);
    return child && OCCLUDERS_NEAR_RANGE + radius >= FastSqrt(d2);
}

}  // namespace

Occluders* OccludersCreate() {
    return new Occluders;
}

Occluder* OccludersAdd(Occluders* occluders, u32 tag, const Vec3* corners, u32 cornerCount) {
    ASSERT(occluders && corners && cornerCount == OCCLUDERS_CORNERS);
    auto* o = new Occluder;
    o->tag = tag;
    o->corners.Append(corners, cornerCount);
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < cornerCount; ++i) {
        sum.x += corners[i].x;
        sum.y += corners[i].y;
        sum.z += corners[i].z;
    }
    o->centre = {sum.x / float(cornerCount), sum.y / float(cornerCount), sum.z / float(cornerCount)};
    occluders->items.Push(o);
    // Adding doesn't touch the tree, so a run of adds costs one rebuild at the next query.
    occluders->treeStale = 1;
    return o;
}

void OccludersDestroy(Occluders* occluders) {
    if (!occluders)
        return;
    for (Occluder* o : occluders->items) {
        if (o->graphics)
            HandleClose(o->graphics);
        delete o;
    }
    FreeNodes(occluders->root);
    delete occluders;
}

void OccludersCollectNear(Occluders* occluders, const float* point3, Array<Vec3>* corners, u32* countOut) {
    ASSERT(occluders && point3 && corners && countOut);
    *countOut = 0;
    if (occluders->treeStale)
        Rebuild(occluders);
    const Vec3 p{point3[0], point3[1], point3[2]};
    // Pivot A's subtree is finished before pivot B is looked at: a frame waits for B.
    struct Frame {
        const OccluderNode* node;
        bool atB;
    };
    std::vector<Frame> stack;
    stack.push_back({occluders->root, false});
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        const OccluderNode* n = f.node;
        if (!f.atB) {
            ASSERT(n->a || !n->b);
            // Only an empty root gets here, as Insert fills A before B and makes a child just to
            // put something in it.
            if (!n->a)
                continue;
            if (Visit(n->a, n->childA, n->radiusA, p, corners, countOut)) {
                // The stack is last in, first out: the frame waiting for B goes in first so that
                // A's subtree is popped and finished before it. When A's subtree is ruled out, B
                // is handled at once below.
                stack.push_back({n, true});
                stack.push_back({n->childA, false});
                continue;
            }
        }
        if (n->b && Visit(n->b, n->childB, n->radiusB, p, corners, countOut))
            stack.push_back({n->childB, false});
    }
}
