// The faction frontier: influence field, marching squares, chains and band strips.
#include "Game/Map/GmMapFrontier.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Text/ConstSkill.h"

namespace {

constexpr u32 kSideTexture[2] = {265588, 265590};
// The band's width in field units: Band scales a unit direction by it. At the grid step of 25 set
// on creation, a band is a little wider than one cell.
constexpr float kBand = 32;
// Strips pulls the running texture coordinate back by this much once it grows past it. It has to
// stay a whole number, so that a repeating texture carries on at the same point.
constexpr float kWrap = 1000;
constexpr u32 kStripFormat = 265;
// Strip indices are u16, so one model cannot address more vertices than this.
constexpr u32 kVertexLimit = 0xFFFF;

struct Source {
    u32 mapId;  // the key: first word
    u32 side;
    float x, y;
    HashNode node;
};

// What is drawn for one side. The layer owns both handles. The model is a cache that holds while
// dirty is 0; dirty starts at 1 so that the first request builds it.
struct Layer {
    u32 side;  // the key: first word
    HandleRecord* material = nullptr;
    float repeat = 0.5f;
    HandleRecord* model = nullptr;
    u32 dirty = 1;
    HashNode node;
};

// A point where the zero line crosses a grid edge. Nodes link by index, not by pointer, because
// their vector grows while links are being made; -1 marks an open end. Gradient and other-side
// influence are interpolated into the node, so the strips need no further sampling.
struct Node {
    i32 next, prev;
    float x, y;
    float gx, gy;
    float other;
};

}  // namespace

// Sources are the held maps, layers the sides to draw. A change to a source or to a field, grid or
// alpha setting only marks the layers dirty; GmMapFrontierGetModel then traces the line where a
// side's influence balances the rest and builds a textured band along it. Every source enters
// every side's field, which is why a change dirties all layers, not just one.
struct GmMapFrontier {
    u32 world;
    HashTable sources;
    HashTable layers;
    // Up to radius a the influence is 1 / (d * f + 1); from there it falls in a straight line to 0
    // at radius b. c is subtracted from the field's value, so a positive c pulls the line towards
    // the side's own sources.
    float f = 1, a = 0, b = 1000, c = 0;
    // Derived in GmMapFrontierSetParams and only valid together with f, a and b: wa is the
    // influence at radius a, k the ramp's fall per unit, offset the ramp extended back to distance
    // 0. With x 20, a 500 and b 1000, wa is 1/26, k 1/13000 and offset 1/13.
    float bSq = 1e6f, wa = 1, k = 0.001f, offset = 1;
    float step = 100;
    float low = 0, high = 0;
};

namespace {

// HashAdd takes the hash from its caller while HashFindU32 is given only the key, so this has to
// be the same hash the lookup uses.
u32 KeyHash(u32 key) { return HashBytes(&key, 4); }

// The next element is fetched from the current one after fn returns, so fn must not remove or
// delete its element.
template <class T, class F>
void ForEach(const HashTable* t, F&& fn) {
    for (void* e = HashFirst(t); e; e = HashNext(t, e)) fn(static_cast<T*>(e));
}

void MarkDirty(GmMapFrontier* fr) {
    ForEach<Layer>(&fr->layers, [](Layer* l) { l->dirty = 1; });
}

Layer* FindLayer(const GmMapFrontier* fr, u32 side) { return static_cast<Layer*>(HashFindU32(&fr->layers, side)); }

// A new layer has no material yet; Rebuild supplies one if none has been set by then.
Layer* EnsureLayer(GmMapFrontier* fr, u32 side) {
    if (Layer* l = FindLayer(fr, side)) return l;
    Layer* l = new Layer;
    l->side = side;
    HashAdd(&fr->layers, l, KeyHash(side));
    return l;
}

// Only world 2 gets layers on creation; for the others nothing is collected for drawing.
u32 SideCount(u32 world) { return world == 2 ? 2 : 0; }

// The side's band: two stages, falling back to the plain texture where the device cannot.
HandleRecord* LayerMaterial(u32 side) {
    ASSERT(side < 2);
    HandleRecord* texture = GmMapTextureOfFile(kSideTexture[side], 0);
    const u32 passOps[1] = {7}, perPass[1] = {2};
    const u32 usage[2] = {35, 8};
    HandleRecord* textures[2] = {texture, nullptr};
    const u32 colourOps[2] = {0, 16}, alphaOps[2] = {13, 13}, stageFlags[2] = {256, 0};
    const i32 texCoords[2] = {0, -1};
    HandleRecord* m = GrMaterialCreateMultiStage(1, passOps, perPass, 2, usage, textures, colourOps, alphaOps,
                                                 stageFlags, texCoords, nullptr, 0x10003E0, 0);
    // Creation may fail or the device may refuse the two stages; either way the single-stage
    // material takes over. It needs the texture again, so the texture is closed only after this.
    if (!m || !GrDeviceValidateMaterial(nullptr, m)) {
        HandleCloseSafe(m);
        m = GmMapMaterial(texture, 7, 322, nullptr, nullptr, 0x3E0, 0);
    }
    HandleCloseSafe(texture);
    return m;
}

// ---- Chains ------------------------------------------------------------------------------------------

// Turns round the chain that ends at `end`, walking from that end.
void Reverse(std::vector<Node>& n, i32 end) {
    const bool tail = n[end].next < 0;
    for (i32 i = end; i >= 0;) {
        // Read before the swap, which would otherwise send the walk back the way it came.
        const i32 further = tail ? n[i].prev : n[i].next;
        std::swap(n[i].next, n[i].prev);
        i = further;
    }
}

// Joins the chain ends a and b, turning b's chain round when the ends face the same way.
void Join(std::vector<Node>& n, i32 a, i32 b) {
    if (n[a].next < 0 && n[b].prev < 0) {
        n[a].next = b, n[b].prev = a;
    } else if (n[a].prev < 0 && n[b].next < 0) {
        n[b].next = a, n[a].prev = b;
    } else if (n[a].next < 0 && n[b].next < 0) {
        Reverse(n, b);
        n[a].next = b, n[b].prev = a;
    } else if (n[a].prev < 0 && n[b].prev < 0) {
        Reverse(n, b);
        n[b].next = a, n[a].prev = b;
    }
}

// The first node of the polyline through i; in a closed loop its lowest node.
i32 FirstNode(const std::vector<Node>& n, i32 i, bool* closed) {
    i32 lowest = i;
    for (i32 j = i;;) {
        const i32 p = n[j].prev;
        if (p < 0) {
            *closed = false;
            return j;
        }
        if (p == i) {
            *closed = true;
            return lowest;
        }
        lowest = std::min(lowest, p);
        j = p;
    }
}

struct Grid {
    std::vector<Node> nodes;
    std::vector<i32> chains;
};

// t is the share of the way from the first sample to the second; the caller has already worked out
// the position.
i32 Crossing(Grid& g, float t, float x, float y, const GmMapFieldSample& from, const GmMapFieldSample& to) {
    Node node{-1, -1, x, y, from.gradient[0] + t * (to.gradient[0] - from.gradient[0]),
              from.gradient[1] + t * (to.gradient[1] - from.gradient[1]), from.other + t * (to.other - from.other)};
    g.nodes.push_back(node);
    return i32(g.nodes.size() - 1);
}

// Marching squares in one pass, row by row. Each step samples a cell's bottom right corner and
// looks for crossings on its right and bottom edges; the top and left crossings come from the
// cells done before. Only the previous row is kept.
void March(const GmMapFrontier* fr, u32 side, Grid* g) {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    ForEach<Source>(&fr->sources, [&](Source* s) {
        if (!any) left = right = s->x, top = bottom = s->y, any = true;
        left = std::min(left, s->x), right = std::max(right, s->x);
        top = std::min(top, s->y), bottom = std::max(bottom, s->y);
    });
    if (!any) return;
    // No source reaches further than b, so with this margin the whole line fits. One source with b
    // 1000 and step 25 gives 80 by 80 cells.
    left -= fr->b, top -= fr->b, right += fr->b, bottom += fr->b;
    const u32 columns = u32(std::ceil((right - left) / fr->step));
    const u32 rows = u32(std::ceil((bottom - top) / fr->step));
    struct Entry {
        GmMapFieldSample sample{};
        i32 top = -1;  // the crossing on the cell's top edge
    };
    // Holds the row above until each entry is overwritten. Entry 0 stays unused, as columns count
    // from 1.
    std::vector<Entry> row(columns + 1);
    for (u32 j = 1; j <= rows; ++j) {
        const float y = top + float(j) * fr->step;
        GmMapFieldSample leftSample{};
        i32 leftNode = -1;
        for (u32 i = 1; i <= columns; ++i) {
            const float x = left + float(i) * fr->step;
            const GmMapFieldSample s = GmMapFrontierSample(fr, side, x, y);
            const GmMapFieldSample above = row[i].sample;
            i32 rightNode = -1, bottomNode = -1;
            // Strictly below 0: the zero samples outside the grid make no crossing, and the
            // divisor cannot be 0. With -1 above and 3 here, t is 0.25 and the crossing lies three
            // quarters of a step above y.
            if (above.value * s.value < 0) {
                const float t = -above.value / (s.value - above.value);
                rightNode = Crossing(*g, t, x, y - (1 - t) * fr->step, above, s);
            }
            if (leftSample.value * s.value < 0) {
                const float t = -leftSample.value / (s.value - leftSample.value);
                bottomNode = Crossing(*g, t, x - (1 - t) * fr->step, y, leftSample, s);
            }
            const i32 topNode = row[i].top;
            bool rightFree = rightNode >= 0, bottomFree = bottomNode >= 0;
            // When all four edges are crossed, top pairs with left and right with bottom, so the
            // two lines pass without touching.
            if (topNode >= 0 && leftNode >= 0) {
                Join(g->nodes, topNode, leftNode);
            } else if (topNode >= 0 || leftNode >= 0) {
                const i32 old = topNode >= 0 ? topNode : leftNode;
                if (rightFree) {
                    Join(g->nodes, old, rightNode);
                    rightFree = false;
                } else if (bottomFree) {
                    Join(g->nodes, old, bottomNode);
                    bottomFree = false;
                }
            }
            // No older line enters this cell, or the older two were joined to each other, so the
            // new pair starts a chain. It may still merge with another one further on.
            if (rightFree && bottomFree) {
                Join(g->nodes, rightNode, bottomNode);
                g->chains.push_back(rightNode);
            } else if (rightFree || bottomFree) {
                // A lone crossing: a neighbour sample exactly on zero (the field is 0 wherever no source
                // reaches) ends the line here, so it starts a chain of its own.
                g->chains.push_back(rightFree ? rightNode : bottomNode);
            }
            // Hands this cell's edges on: the right crossing is the next cell's left one, the
            // bottom crossing the top one of the cell below. This must follow the reads of row[i]
            // above.
            leftNode = rightNode;
            row[i].top = bottomNode;
            row[i].sample = s;
            leftSample = s;
        }
    }
}

// The band shows only where the other side's influence is strong. With the range 0.17 to 0.18,
// 0.175 gives about half opacity, and a lone source reaches 0.18 only within some 91 units. If low
// equals high, the two tests catch every value and the division is never reached.
u32 Alpha(const GmMapFrontier* fr, float other) {
    if (other <= fr->low) return 0;
    if (other >= fr->high) return 255;
    return u32(std::floor((other - fr->low) / (fr->high - fr->low) * 255));
}

struct Banded {
    float x, y, ox, oy;
    u32 alpha;
};

// The sampled gradient points away from the side's own sources, so the minus sign lays the band on
// the side's own ground. With c at 0 both sides share one line and their bands lie on opposite
// sides of it.
Banded Band(const GmMapFrontier* fr, const Node& n) {
    Vec2 g{n.gx, n.gy}, unit;
    Vec2FastNormalize(&unit, g);
    return {n.x, n.y, -kBand * unit.x, -kBand * unit.y, Alpha(fr, n.other)};
}

float Distance(float x, float y) {
    float d = x * x + y * y;
    if (d > 0) MathFastSqrt(&d);
    return d;
}

// Lays one quad per segment and shares the vertex pair between neighbours. A node with no
// successor yields nothing.
void Strips(const GmMapFrontier* fr, const Layer* layer, const Grid& g, const std::vector<i32>& firsts,
            std::vector<GmMapStripVertex>* vertices, std::vector<u16>* indices) {
    const float repeat = layer ? layer->repeat : 0.5f;
    bool full = false;
    auto pair = [&](const Banded& b, float u) {
        const u32 colour = (b.alpha << 24) | 0xFFFFFFu;
        vertices->push_back({b.x + b.ox, b.y + b.oy, 0, colour, u, 1});
        vertices->push_back({b.x, b.y, 0, colour, u, 0});
    };
    for (const i32 first : firsts) {
        float u = 0;
        // Set when the next quad cannot reuse the last pair: at a line's start, after an invisible
        // stretch, or after the texture coordinate was shifted.
        bool fresh = true;
        for (i32 p = first; !full;) {
            const i32 nx = g.nodes[p].next;
            if (nx < 0) break;
            const Banded bp = Band(fr, g.nodes[p]), bn = Band(fr, g.nodes[nx]);
            const float length = Distance(bn.x + bn.ox / 2 - bp.x - bp.ox / 2, bn.y + bn.oy / 2 - bp.y - bp.oy / 2);
            const float width = Distance((bp.ox + bn.ox) / 2, (bp.oy + bn.oy) / 2);
            // Texture advance is measured along the band's middle in band widths, so the pattern
            // keeps its proportions. A straight segment of 25 at width 32 and repeat 0.5 adds
            // about 0.39.
            float up = u, un = u + (width > 0 ? length / width : 0) * repeat;
            if (un > kWrap || un < -kWrap) {
                const float shift = un > kWrap ? -kWrap : kWrap;
                up += shift, un += shift;
                fresh = true;
            }
            if (bp.alpha || bn.alpha) {
                // A quad adds at most four vertices, so the check comes before any are written and
                // no index can overflow.
                if (vertices->size() + 4 > kVertexLimit) {
                    LogPrintA(2, "GmMapFrontier: band strips past %u vertices; the rest is not drawn.\n", kVertexLimit);
                    full = true;
                    break;
                }
                if (fresh) pair(bp, up);
                pair(bn, un);
                const u16 k = u16(vertices->size());
                // Two triangles over the last two pairs: for the first quad 0, 1, 2 and 2, 1, 3,
                // both wound the same way.
                for (const u16 i : {u16(k - 4), u16(k - 3), u16(k - 2), u16(k - 2), u16(k - 3), u16(k - 1)})
                    indices->push_back(i);
                fresh = false;
            } else {
                fresh = true;
            }
            // Advances over invisible segments too, so the pattern does not depend on where the
            // band fades.
            u = un;
            p = nx;
            // Tested after the step, so a loop's closing segment is drawn as well.
            if (p == first) break;
        }
    }
}

std::vector<i32> Polylines(const Grid& g, std::vector<bool>* closedOut) {
    std::vector<std::pair<i32, bool>> found;
    for (const i32 c : g.chains) {
        bool closed = false;
        const i32 first = FirstNode(g.nodes, c, &closed);
        found.push_back({first, closed});
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first; }),
                found.end());
    std::vector<i32> firsts;
    for (const auto& f : found) {
        firsts.push_back(f.first);
        if (closedOut) closedOut->push_back(f.second);
    }
    return firsts;
}

// The dirty mark is cleared before the early exits, so a side with nothing to draw is not traced
// again on every request. A layer without a material gets a random half-transparent colour and
// keeps it.
void Rebuild(GmMapFrontier* fr, Layer* layer) {
    HandleCloseSafe(layer->model);
    layer->model = nullptr;
    if (!layer->material) layer->material = GrBuildColorMaterial((RandomNext() & 0xFFFFFFu) | 0x80000000u, 0x3E0, 0);
    layer->dirty = 0;
    if (!HashCount(&fr->sources)) return;
    std::vector<GmMapStripVertex> vertices;
    std::vector<u16> indices;
    GmMapFrontierTrace(fr, layer->side, nullptr, &vertices, &indices);
    if (indices.empty()) return;
    HandleRecord* geoset =
        GrGeosetCreate(u32(vertices.size()), kStripFormat, vertices.data(), u32(indices.size()), indices.data(), 0);
    layer->model = GmMapModel(1, &geoset);
    HandleClose(geoset);
    GrModelSetPartMaterial(layer->model, 0, layer->material);
}

}  // namespace

GmMapFrontier* GmMapFrontierCreate(u32 world) {
    GmMapFrontier* fr = new GmMapFrontier;
    fr->world = world;
    HashConstruct(&fr->sources);
    HashInitialize(&fr->sources, HASH_NODE_OFFSET(Source, node), 8);
    HashConstruct(&fr->layers);
    HashInitialize(&fr->layers, HASH_NODE_OFFSET(Layer, node), 8);
    GmMapFrontierSetParams(fr, 1, 0, 1000, 0);
    for (u32 side = 0; side < SideCount(world); ++side) {
        HandleRecord* m = LayerMaterial(side);
        // The layer takes its own duplicate, so the local handle is closed right after.
        GmMapFrontierSetLayerMaterial(fr, side, m, 2.0f);
        HandleCloseSafe(m);
    }
    GmMapFrontierSetParams(fr, 20, 500, 1000, 0);
    GmMapFrontierSetGridStep(fr, 25);
    GmMapFrontierSetAlphaRange(fr, 0.17f, 0.18f);
    GmMapFrontierRefreshSources(fr);
    return fr;
}

void GmMapFrontierDestroy(GmMapFrontier* fr) {
    if (!fr) return;
    // Restarts from the first element each time, because deleting an element also frees the hash
    // node inside it.
    while (Source* s = static_cast<Source*>(HashFirst(&fr->sources))) {
        HashRemove(&fr->sources, s);
        delete s;
    }
    while (Layer* l = static_cast<Layer*>(HashFirst(&fr->layers))) {
        HashRemove(&fr->layers, l);
        HandleCloseSafe(l->material);
        HandleCloseSafe(l->model);
        delete l;
    }
    HashDestroy(&fr->sources);
    HashDestroy(&fr->layers);
    delete fr;
}

// x is the distance at which the near curve has dropped to a half and must not be 0; a must stay
// below b, as the ramp divides by their difference. Changes within the tolerances are ignored and
// leave the built models alone.
void GmMapFrontierSetParams(GmMapFrontier* fr, float x, float a, float b, float c) {
    ASSERT(a < b);
    const float f = 1 / x;
    if (std::fabs(f - fr->f) < 0.01f && std::fabs(a - fr->a) < 0.01f && std::fabs(b - fr->b) < 0.01f &&
        std::fabs(c - fr->c) < 0.0001f)
        return;
    fr->f = f, fr->a = a, fr->b = b, fr->c = c;
    fr->bSq = b * b;
    fr->wa = 1 / (a * f + 1);
    fr->k = fr->wa / (b - a);
    fr->offset = b * fr->k;
    MarkDirty(fr);
}

void GmMapFrontierSetGridStep(GmMapFrontier* fr, float step) {
    if (std::fabs(step - fr->step) < 0.01f) return;
    fr->step = step;
    MarkDirty(fr);
}

void GmMapFrontierSetAlphaRange(GmMapFrontier* fr, float low, float high) {
    if (std::fabs(low - fr->low) < 0.01f && std::fabs(high - fr->high) < 0.01f) return;
    fr->low = low, fr->high = high;
    MarkDirty(fr);
}

// The caller keeps its own handle. repeatLength is the texture's length in band widths and must
// not be 0; 2 gives a repeat of 0.5. An existing model takes the new material without a retrace.
void GmMapFrontierSetLayerMaterial(GmMapFrontier* fr, u32 side, HandleRecord* material, float repeatLength) {
    Layer* l = EnsureLayer(fr, side);
    HandleCloseSafe(l->material);
    l->material = material ? HandleDuplicate(material) : nullptr;
    l->repeat = 1 / repeatLength;
    if (l->model && l->material) GrModelSetPartMaterial(l->model, 0, l->material);
}

// An unchanged source returns early, so refreshing all maps does not by itself force a retrace.
void GmMapFrontierSetSource(GmMapFrontier* fr, u32 mapId, u32 side, const float position[2]) {
    Source* s = static_cast<Source*>(HashFindU32(&fr->sources, mapId));
    if (s && s->side == side && std::fabs(s->x - position[0]) < 0.001f && std::fabs(s->y - position[1]) < 0.001f)
        return;
    if (!s) {
        s = new Source{mapId, side, 0, 0, {}};
        HashAdd(&fr->sources, s, KeyHash(mapId));
    }
    s->side = side;
    s->x = position[0], s->y = position[1];
    MarkDirty(fr);
}

void GmMapFrontierRemoveSource(GmMapFrontier* fr, u32 mapId) {
    if (Source* s = static_cast<Source*>(HashFindU32(&fr->sources, mapId))) {
        HashRemove(&fr->sources, s);
        delete s;
    }
    MarkDirty(fr);
}

void GmMapFrontierRefreshSources(GmMapFrontier* fr) {
    if (fr->world >= CONST_WORLD_MAP_LISTS) return;
    u32 count = 0;
    const u32* maps = ConstMissionGetWorldMaps(fr->world, &count);
    const GmMapHost& host = GmMapGetHost();
    for (u32 i = 0; i < count; ++i) {
        const ConstMission* m = host.mission(maps[i]);
        // A 0 in either coordinate counts as having no place on the world map.
        if (!m->worldX || !m->worldY) continue;
        const u32 side = GmMapGetFactionSide(maps[i]);
        if (side == GM_MAP_SIDE_NONE) {
            GmMapFrontierRemoveSource(fr, maps[i]);
            continue;
        }
        // Field y runs opposite to worldY, hence the minus sign.
        const float p[2] = {float(m->worldX), -float(m->worldY)};
        GmMapFrontierSetSource(fr, maps[i], side, p);
    }
}

// Builds on demand. The caller owns the returned duplicate and has to close it; null means no such
// layer or nothing to draw.
HandleRecord* GmMapFrontierGetModel(GmMapFrontier* fr, u32 side) {
    Layer* l = FindLayer(fr, side);
    if (!l) return nullptr;
    if (l->dirty) Rebuild(fr, l);
    return l->model ? HandleDuplicate(l->model) : nullptr;
}

void GmMapFrontierCollectModels(GmMapFrontier* fr, Array<HandleRecord*>* models) {
    ASSERT(models->Count() == 0);
    for (u32 side = 0; side < SideCount(fr->world); ++side)
        if (HandleRecord* m = GmMapFrontierGetModel(fr, side)) models->Push(m);
}

// The same curve GmMapFrontierSample computes inline, so the two must change together. With x 20,
// a 500 and b 1000: 1 at distance 0, 1/2 at 20, 1/26 at 500, 1/52 at 750 and 0 from 1000 on.
float GmMapFrontierInfluence(const GmMapFrontier* fr, float d) {
    if (d >= fr->b) return 0;
    if (d >= fr->a) return (fr->b - d) * fr->wa / (fr->b - fr->a);
    return 1 / (d * fr->f + 1);
}

// Sums the influence of the side's own sources in e and of all others in h, then squeezes each sum
// below 1 before subtracting. With e 1 and h 3 the value is 0.5 - 0.75 = -0.25. With c at 0 it is
// zero exactly where the sums are equal.
GmMapFieldSample GmMapFrontierSample(const GmMapFrontier* fr, u32 side, float x, float y) {
    float e = 0, h = 0, ge[2] = {0, 0}, gh[2] = {0, 0};
    ForEach<Source>(&fr->sources, [&](Source* s) {
        const float dx = x - s->x, dy = y - s->y;
        const float dSq = dx * dx + dy * dy;
        // Compares squares, so distant sources cost no root.
        if (dSq >= fr->bSq) return;
        float d = dSq;
        float rate = 0, w = 0;
        if (d > 0) MathFastSqrt(&d);
        if (d < fr->a) {
            w = 1 / (d * fr->f + 1);
            // The curve's slope with its sign dropped; that is why the summed vectors point away
            // from the sources.
            rate = fr->f * w * w;
        } else {
            // The fast root may overshoot the outer radius a little: the ramp stops at 0 there rather
            // than turn into a small influence of the other sign.
            w = std::max(0.0f, fr->offset - d * fr->k);
            rate = w > 0 ? fr->k : 0;
        }
        // At the source itself the direction is undefined: no gradient.
        const float q = d > 0 ? rate / d : 0;
        float* g = s->side == side ? ge : gh;
        (s->side == side ? e : h) += w;
        g[0] += dx * q, g[1] += dy * q;
    });
    GmMapFieldSample out;
    out.value = (1 - 1 / (e + 1)) - (1 - 1 / (h + 1)) - fr->c;
    out.gradient[0] = ge[0] / (1 + e) - gh[0] / (1 + h);
    out.gradient[1] = ge[1] / (1 + e) - gh[1] / (1 + h);
    out.other = h;
    return out;
}

// Appends to whichever outputs are given; the strips need both vertices and indices. Without a
// layer for the side, they use a repeat of 0.5.
void GmMapFrontierTrace(const GmMapFrontier* fr, u32 side, std::vector<GmMapPolyline>* lines,
                        std::vector<GmMapStripVertex>* vertices, std::vector<u16>* indices) {
    Grid g;
    March(fr, side, &g);
    std::vector<bool> closed;
    const std::vector<i32> firsts = Polylines(g, &closed);
    if (lines) {
        for (size_t i = 0; i < firsts.size(); ++i) {
            GmMapPolyline line{{}, closed[i]};
            for (i32 p = firsts[i];;) {
                line.points.push_back(g.nodes[p].x);
                line.points.push_back(g.nodes[p].y);
                p = g.nodes[p].next;
                if (p < 0) break;
                if (p == firsts[i]) {  // a loop ends where it started
                    line.points.push_back(g.nodes[p].x);
                    line.points.push_back(g.nodes[p].y);
                    break;
                }
            }
            lines->push_back(std::move(line));
        }
    }
    if (vertices && indices) Strips(fr, FindLayer(fr, side), g, firsts, vertices, indices);
}

bool GmMapFrontierIsDirty(const GmMapFrontier* fr, u32 side) {
    const Layer* l = FindLayer(fr, side);
    return l && l->dirty;
}

// Returns the layer's own handle, not a duplicate, so the caller must not close it.
HandleRecord* GmMapFrontierGetMaterial(const GmMapFrontier* fr, u32 side) {
    const Layer* l = FindLayer(fr, side);
    return l ? l->material : nullptr;
}
