// Lights, light zones and the light slot table.
#include "Engine/Gr/GrLight.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Services/Partition.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr u32 LIGHT_KEY = HandleKey("grlt");
constexpr u32 ZONE_KEY = HandleKey("grlz");
constexpr float BYTE_SCALE = 0.003921569f;  // 1 / 255
// One past the last valid slot index, so it cannot be mistaken for a real slot.
constexpr u32 NO_SLOT = GR_LIGHT_SLOTS;

}  // namespace

class GrLight;

// What a zone's grid holds for a light: the partition's node first, so the node offset is 0.
struct GrLightGridEntry {
    PartitionNode node;
    // Leads from a partition tag's object back to its light when SelectFromZone walks the grid
    // cells.
    GrLight* light;
};

// An ordinary light holds a reference on its zone, while the zone's list, grid and members point
// back without one. The zone therefore outlives such lights. The copies made by GrLightZoneCopy
// reverse this: the zone holds them.
class GrLightZone final : public HandleObject {
public:
    ~GrLightZone() override;

    u32 flags = 0;
    GrLight* first = nullptr;  // enabled lights not in the grid: directional first, point last
    GrLight* last = nullptr;
    std::unique_ptr<Partition> grid;
    float rect[4] = {};
    // Kept together with rect, even when no grid could be made, so that a copy of the zone can
    // repeat the same SetBounds call.
    u32 cellArg = 0;
    Array<GrLight*> members{8};  // every light of the zone, enabled or not
};

// An enabled light is reached through its zone's list or grid, and File decides which. Any change
// to a value that WriteLight sends must also release the slot, because a light that still owns its
// slot is not sent again.
class GrLight final : public HandleObject {
public:
    ~GrLight() override;

    GrLightZone* zone = nullptr;
    u32 type = 0;
    float diffuse[3] = {};
    float ambient[3] = {};
    // The unit direction of a directional light, or the position of a point light.
    float vector[3] = {};
    float reach = INF;
    float radius = INF;
    u32 enabled = 1;
    // The slot held last, kept after it is lost so that GiveSlot can try it again. It says nothing
    // about ownership: that is decided by g.slots[slot].owner.
    u32 slot = 0;
    GrLight* prev = nullptr;  // zone list
    GrLight* next = nullptr;
    bool listed = false;
    bool inGrid = false;
    bool ownedByZone = false;  // a clone's copy: the zone holds it, not the other way round
    // The stamp of the last grid query that met this light, compared with g.visitStamp to skip
    // repeats.
    u32 visit = 0;
    GrLightGridEntry grid{{}, this};
};

namespace {

struct Slot {
    GrLight* owner = nullptr;
};

struct LightGlobals {
    GrLightZone* baseZone = nullptr;
    GrLightZone* currentZone = nullptr;
    Slot slots[GR_LIGHT_SLOTS];
    // Must stay a permutation of 0 to 31, since MoveSlot searches it without an end check.
    u8 order[GR_LIGHT_SLOTS];  // slot indexes, least recently used first
    u32 visitStamp = 0;
    u32 frameMax = 0;

    LightGlobals() { ResetSlotOrder(); }
    void ResetSlotOrder() {
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i) order[i] = u8(i);
    }
};

LightGlobals g;

// Moves one slot to either end and keeps the others in order. From 0, 1, 2, 3, ..., 31, sending
// slot 1 to the back gives 0, 2, 3, ..., 31, 1, and sending slot 2 to the front gives 2, 0, 1, 3,
// ..., 31.
void MoveSlot(u32 slot, bool toBack) {
    u32 at = 0;
    while (g.order[at] != slot) ++at;
    if (toBack) {
        for (u32 i = at; i + 1 < GR_LIGHT_SLOTS; ++i) g.order[i] = g.order[i + 1];
        g.order[GR_LIGHT_SLOTS - 1] = u8(slot);
    } else {
        for (u32 i = at; i > 0; --i) g.order[i] = g.order[i - 1];
        g.order[0] = u8(slot);
    }
}

// Giving up the slot makes the next GiveSlot write the light again, which is how changed values
// reach the device. The freed slot goes to the front of the order, ahead of slots whose owners are
// still current. A light that has already lost its slot is left alone, as the slot belongs to
// another.
void ReleaseSlot(GrLight* light) {
    ASSERT(light->slot < GR_LIGHT_SLOTS);
    Slot& s = g.slots[light->slot];
    if (s.owner != light) return;
    s.owner = nullptr;
    MoveSlot(light->slot, false);
}

void StoreColor(float* out, const u32* color, float intensity) {
    const u8* bytes = reinterpret_cast<const u8*>(color);
    // Bytes are taken in memory order and the fourth, alpha, is dropped. Nothing is clamped: a
    // byte of 255 at intensity 2 is stored as about 2.0.
    for (u32 i = 0; i < 3; ++i) out[i] = float(bytes[i]) * intensity * BYTE_SCALE;
}

void Unlist(GrLight* light) {
    if (!light->listed) return;
    GrLightZone* z = light->zone;
    (light->prev ? light->prev->next : z->first) = light->next;
    (light->next ? light->next->prev : z->last) = light->prev;
    light->prev = light->next = nullptr;
    light->listed = false;
}

// Directional lights go to the head and the rest to the tail, so SelectFromZone offers slots to
// directional lights first. A light already listed keeps its place.
void List(GrLight* light) {
    if (light->listed) return;
    GrLightZone* z = light->zone;
    if (light->type == GR_LIGHT_DIRECTIONAL) {
        light->prev = nullptr;
        light->next = z->first;
        (z->first ? z->first->prev : z->last) = light;
        z->first = light;
    } else {
        light->next = nullptr;
        light->prev = z->last;
        (z->last ? z->last->next : z->first) = light;
        z->last = light;
    }
    light->listed = true;
}

// Needs the grid the light was inserted into, so it has to run before that grid is destroyed or
// replaced.
void Ungrid(GrLight* light) {
    if (!light->inGrid) return;
    PartitionRemove(light->zone->grid.get(), &light->grid);
    light->inGrid = false;
}

// Files the light into its zone's list or grid after a change.
void File(GrLight* light) {
    GrLightZone* z = light->zone;
    // A disabled light is in neither structure, so selection does not meet it. It stays in the
    // zone's members and can be filed again later.
    if (!light->enabled) {
        Unlist(light);
        Ungrid(light);
        return;
    }
    if (light->type == GR_LIGHT_POINT && z->grid) {
        // An unbounded light has no finite cell range, so it stays on the list even in a zone with
        // a grid.
        if (std::isinf(light->radius)) {
            Ungrid(light);
            List(light);
        } else {
            // A light that moved within the grid arrives here without a prior Ungrid, so the
            // insert is relied on to re-file a node that already has tags.
            PartitionInsertRadius(z->grid.get(), &light->grid, light->vector, light->radius);
            light->inGrid = light->grid.node.tags != nullptr;
            Unlist(light);
        }
        return;
    }
    List(light);
}

GrLight* LightOf(HGrLight handle) {
    auto* light = HandleGet<GrLight>(handle, LIGHT_KEY);
    ASSERT(light);
    return light;
}

GrLightZone* NewZone(u32 flags) {
    auto* zone = new GrLightZone;
    zone->flags = flags;
    return zone;
}

// Made on first use. It also becomes the current zone if none was chosen, so models without a zone
// of their own find it.
GrLightZone* BaseZone() {
    if (!g.baseZone) {
        g.baseZone = NewZone(0);
        g.baseZone->AddRef();  // the globals' reference
        if (!g.currentZone) g.currentZone = g.baseZone;
    }
    return g.baseZone;
}

HGrLight NewLight(GrLightZone* zone, u32 type, const u32* color, float intensity) {
    auto* light = new GrLight;
    light->zone = zone;
    zone->AddRef();
    zone->members.Push(light);
    light->type = type;
    StoreColor(light->diffuse, color, intensity);
    // Zone and type must be set before filing. A new point light still has an infinite radius, so
    // it starts on the list until GrLightSetRange gives it a finite one.
    File(light);
    return HandleCreate(light, "HGrLight", LIGHT_KEY);
}

// Tests the light's axis-aligned box rather than its sphere, so a model near a box corner can be
// accepted although it is farther away than the radius. A light at x = 10 with radius 3 spans 7 to
// 13 on that axis. Directional lights keep an infinite reach and pass at once.
bool BoxMeets(const GrLight* light, const GrBound& bounds) {
    if (std::isinf(light->reach)) return true;
    const float r = light->radius;
    const float mn[3] = {light->vector[0] - r, light->vector[1] - r, light->vector[2] - r};
    const float mx[3] = {light->vector[0] + r, light->vector[1] + r, light->vector[2] + r};
    return GrBoundOverlapsBox(bounds, mn, mx);
}

// Sends the whole light to the back-end slot in light->slot, so GiveSlot must store the new slot
// number before calling this.
void WriteLight(u32 deviceId, const GrLight* light) {
    u8* r = GrDeviceWrite(GrDeviceFromId(deviceId), 2, GR_CMD_SIZE_LIGHT, GR_CMD_LIGHT);
    GrCmdSetU32(r, GR_LIGHT_OFS_SLOT, light->slot);
    GrCmdSetU32(r, GR_LIGHT_OFS_TYPE, light->type);
    for (u32 i = 0; i < 3; ++i) {
        GrCmdSetF32(r, GR_LIGHT_OFS_DIFFUSE + 4 * i, light->diffuse[i]);
        GrCmdSetF32(r, GR_LIGHT_OFS_AMBIENT + 4 * i, light->ambient[i]);
        GrCmdSetF32(r, GR_LIGHT_OFS_VECTOR + 4 * i, light->vector[i]);
    }
    GrCmdSetF32(r, GR_LIGHT_OFS_REACH, light->reach);
    GrCmdSetF32(r, GR_LIGHT_OFS_RADIUS, light->radius);
}

// The slot given to the light, NO_SLOT when every free candidate is in the batch mask.
u32 GiveSlot(u32 deviceId, GrLight* light, u32 batchMask) {
    ASSERT(light->slot < GR_LIGHT_SLOTS);
    Slot& own = g.slots[light->slot];
    // The back-end still holds this light's current values, so no command is written; the slot
    // just becomes the most recently used.
    if (own.owner == light) {
        MoveSlot(light->slot, true);
        return light->slot;
    }
    u32 slot = NO_SLOT;
    if (!own.owner) {
        slot = light->slot;
    } else {
        // Takes the least recently used slot that the batch does not need, even from another
        // owner. With order 3, 0, 7, ... and batch mask 0x8, slot 3 is skipped and slot 0 is
        // taken. The former owner notices at its next use, because the owner no longer matches.
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i)
            if (!(batchMask & (1u << g.order[i]))) {
                slot = g.order[i];
                break;
            }
        if (slot == NO_SLOT) return NO_SLOT;
    }
    g.slots[slot].owner = light;
    MoveSlot(slot, true);
    light->slot = slot;
    WriteLight(deviceId, light);
    return slot;
}

// Records the slot in both masks: the model's own, and the batch's, which keeps a later light in
// the batch from evicting it.
bool Use(u32 deviceId, GrLight* light, u32* modelMask, u32* batchMask, u32* count) {
    const u32 slot = GiveSlot(deviceId, light, *batchMask);
    if (slot == NO_SLOT) return false;
    *modelMask |= 1u << slot;
    *batchMask |= 1u << slot;
    ++*count;
    return true;
}

// Offers the listed lights first, then those in the grid cells under the model's bounds. It
// returns false as soon as a light finds no slot; the masks and the count then keep the lights
// accepted so far.
bool SelectFromZone(u32 deviceId, GrLightZone* zone, const GrBound& bounds, bool acceptPoint, u32* modelMask,
                    u32* batchMask, u32* count) {
    for (GrLight* light = zone->first; light; light = light->next) {
        if (light->type == GR_LIGHT_POINT) {
            // A grid zone keeps only unbounded point lights on its list.
            ASSERT(!zone->grid || std::isinf(light->radius));
            if (!acceptPoint) continue;
        }
        if (!BoxMeets(light, bounds)) continue;
        if (!Use(deviceId, light, modelMask, batchMask, count)) return false;
    }
    if (!zone->grid || !acceptPoint) return true;
    Partition* grid = zone->grid.get();
    const float r = bounds.radius;
    const PartitionCellRect cells =
        PartitionRectToCells(grid, {bounds.x - r, bounds.y - r, bounds.x + r, bounds.y + r});
    // An empty range would leave the previous query's cells in the result.
    if (cells.x0 >= cells.x1 || cells.y0 >= cells.y1) return true;
    PartitionQueryRect(grid, cells);
    // A light that covers several cells has a tag in each. A fresh stamp per query lets it be
    // tested once without clearing marks from earlier queries.
    const u32 stamp = ++g.visitStamp;
    for (PartitionCell* cell : grid->result)
        for (PartitionTag* tag = cell->tags; tag; tag = tag->cellNext) {
            GrLight* light = static_cast<GrLightGridEntry*>(tag->object)->light;
            if (light->visit == stamp) continue;
            light->visit = stamp;
            if (!BoxMeets(light, bounds)) continue;
            if (!Use(deviceId, light, modelMask, batchMask, count)) return false;
        }
    return true;
}

// For changes that can move a light between list and grid. Changes to colour or direction cannot,
// so their setters call ReleaseSlot alone.
void Changed(GrLight* light) {
    File(light);
    ReleaseSlot(light);
}

}  // namespace

GrLight::~GrLight() {
    // Cleared so that File takes the light out of both list and grid.
    enabled = 0;
    File(this);
    ReleaseSlot(this);
    for (u32 i = 0; i < zone->members.Count(); ++i)
        if (zone->members[i] == this) {
            zone->members.RemoveAtSwap(i);
            break;
        }
    // Comes last because it may destroy the zone, which the steps above still use.
    if (!ownedByZone) zone->Release();
}

GrLightZone::~GrLightZone() {
    // Only a clone's own copies can remain: every other light holds the zone.
    while (!members.IsEmpty()) {
        GrLight* light = members.Last();
        ASSERT(light->ownedByZone);
        // Drops the zone's reference. The light's destructor then removes it from members, which
        // is what lets this loop end.
        light->Release();
    }
    // The base pointer is cleared first, so if this zone is both base and current, the current
    // pointer becomes null instead of keeping the dead zone's address.
    if (g.baseZone == this) g.baseZone = nullptr;
    if (g.currentZone == this) g.currentZone = g.baseZone;
}

// The light goes into the base zone, whichever zone is the current default.
HGrLight GrLightCreate(u32 type, const u32* color, float intensity) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(type <= GR_LIGHT_POINT);
    return NewLight(BaseZone(), type, color, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u32* color, float intensity) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    GrLightZone* z = GrLightZoneFromHandle(zone);
    ASSERT(type <= GR_LIGHT_POINT);
    return NewLight(z, type, color, intensity);
}

void GrLightEnable(HGrLight handle) {
    GrLight* light = LightOf(handle);
    // Enabling a light that is already enabled keeps its slot and so avoids sending it again.
    if (light->enabled) return;
    light->enabled = 1;
    Changed(light);
}

void GrLightDisable(HGrLight handle) {
    GrLight* light = LightOf(handle);
    if (!light->enabled) return;
    light->enabled = 0;
    Changed(light);
}

void GrLightSetDiffuseColor(HGrLight handle, const u32* color, float intensity) {
    GrLight* light = LightOf(handle);
    StoreColor(light->diffuse, color, intensity);
    ReleaseSlot(light);
}

void GrLightSetAmbientColor(HGrLight handle, const u32* color, float intensity) {
    GrLight* light = LightOf(handle);
    StoreColor(light->ambient, color, intensity);
    ReleaseSlot(light);
}

void GrLightSetRange(HGrLight handle, float reach, float radius) {
    GrLight* light = LightOf(handle);
    ASSERT(light->type == GR_LIGHT_POINT);
    if (light->reach == reach && light->radius == radius) return;
    light->reach = reach;
    light->radius = radius;
    Changed(light);
}

void GrLightSetDirection(HGrLight handle, const float* vector, u32 useTransform) {
    GrLight* light = LightOf(handle);
    ASSERT(light->type == GR_LIGHT_DIRECTIONAL);
    float v[3] = {vector[0], vector[1], vector[2]};
    if (useTransform) {
        const GrMatrixRecord& m = GrTransTop(GR_TRANS_MODEL);
        // Only the 3x3 part is applied: a direction must not pick up the matrix's translation,
        // held in elements 3, 7 and 11.
        for (u32 r = 0; r < 3; ++r) v[r] = m.m[r * 4] * vector[0] + m.m[r * 4 + 1] * vector[1] + m.m[r * 4 + 2] * vector[2];
    }
    // The squared length is replaced by its approximate reciprocal root, which scales the vector
    // to unit length: (0, 3, 4) gives 25, then about 0.2, and so about (0, 0.6, 0.8).
    float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    MathFastRsqrt(&s);
    for (u32 i = 0; i < 3; ++i) light->vector[i] = v[i] * s;
    ReleaseSlot(light);
}

void GrLightSetPosition(HGrLight handle, const float* point, u32 useTransform) {
    GrLight* light = LightOf(handle);
    ASSERT(light->type == GR_LIGHT_POINT);
    float p[3] = {point[0], point[1], point[2]};
    if (useTransform) {
        const Vec3 t = GrMatrixTransformPoint(GrTransTop(GR_TRANS_MODEL), Vec3{p[0], p[1], p[2]});
        p[0] = t.x;
        p[1] = t.y;
        p[2] = t.z;
    }
    // Compared after the transform, so a light set to the same world position again keeps its slot
    // and its grid cells.
    if (p[0] == light->vector[0] && p[1] == light->vector[1] && p[2] == light->vector[2]) return;
    for (u32 i = 0; i < 3; ++i) light->vector[i] = p[i];
    Changed(light);
}

GrLightZone* GrLightZoneFromHandle(HGrLightZone zone) {
    auto* z = HandleGet<GrLightZone>(zone, ZONE_KEY);
    ASSERT(z);
    return z;
}

HGrLightZone GrLightZoneCreate(u32 flags) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(NewZone(flags), "HGrLightZone", ZONE_KEY);
}

void GrLightZoneSetDefault(HGrLightZone zone) {
    // No reference is taken. The zone's destructor puts the base zone back if the default zone
    // goes away.
    g.currentZone = GrLightZoneFromHandle(zone);
}

GrLightZone* GrLightZoneGetDefault() {
    return g.currentZone;
}

void GrLightZoneResetDefault() {
    g.currentZone = g.baseZone;
}

namespace {
void SetBounds(GrLightZone* z, const float* rect, u32 cellArg) {
    // The old grid's point lights go back to the list first.
    for (GrLight* light : z->members)
        if (light->inGrid) {
            Ungrid(light);
            if (light->enabled) List(light);
        }
    // Safe for the nodes only because the loop above has taken them out of this grid.
    z->grid.reset();
    for (u32 i = 0; i < 4; ++i) z->rect[i] = rect[i];
    z->cellArg = cellArg;
    const PartitionRect r = {rect[0], rect[1], rect[2], rect[3]};
    u32 columns = 0, rows = 0;
    // On refusal the zone works on without a grid, with the lights just moved back still on its
    // list.
    if (!PartitionCellsFor(r, cellArg, &columns, &rows)) {
        LogPrintA(2, "Light zone bounds (%g, %g, %g, %g) with cell argument %u make no grid.\n", double(rect[0]),
                  double(rect[1]), double(rect[2]), double(rect[3]), cellArg);
        return;
    }
    z->grid = std::make_unique<Partition>();
    PartitionConstruct(z->grid.get());
    z->grid->nodeOffset = 0;
    PartitionInitialize(z->grid.get(), r, cellArg);
    // With the grid in place, enabled point lights of finite radius move from the list into cells;
    // the others stay listed.
    for (GrLight* light : z->members) File(light);
}
}  // namespace

void GrLightZoneSetBounds(HGrLightZone handle, const float* rect, u32 cellArg) {
    // A null handle means the base zone, which is created if need be.
    SetBounds(handle ? GrLightZoneFromHandle(handle) : BaseZone(), rect, cellArg);
}

HGrLightZone GrLightZoneClone(HGrLightZone handle) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(GrLightZoneCopy(GrLightZoneFromHandle(handle)), "HGrLightZone", ZONE_KEY);
}

GrLightZone* GrLightZoneCopy(const GrLightZone* src) {
    ASSERT(src);
    GrLightZone* dst = NewZone(src->flags);
    if (src->grid || src->cellArg) SetBounds(dst, src->rect, src->cellArg);
    for (GrLight* from : src->members) {
        auto* light = new GrLight;
        light->zone = dst;
        // The copy takes no reference on its zone. If it did, zone and light would hold each other
        // and neither would be destroyed.
        light->ownedByZone = true;
        dst->members.Push(light);
        light->type = from->type;
        for (u32 i = 0; i < 3; ++i) {
            light->diffuse[i] = from->diffuse[i];
            light->ambient[i] = from->ambient[i];
            light->vector[i] = from->vector[i];
        }
        light->reach = from->reach;
        light->radius = from->radius;
        light->enabled = from->enabled;
        // Only the number is copied, not the ownership, so the first use claims that slot if it is
        // free and otherwise looks for another.
        light->slot = from->slot;
        File(light);
        // This is the zone's own reference, dropped in ~GrLightZone.
        light->AddRef();
    }
    return dst;
}

// Zones are tried in order of priority: extra, own or current default, then base. The model mask
// starts empty, while the batch mask is the caller's and keeps growing from model to model. False
// means a light found no slot; both masks then still hold the ones given before it.
bool GrLightSelectForModel(u32 deviceId, GrLightZone* zone, GrLightZone* extraZone, const GrBound& bounds,
                           bool acceptPointLights, u32* outModelMask, u32* batchMask) {
    *outModelMask = 0;
    u32 count = 0;
    bool ok = true;
    if (extraZone) ok = SelectFromZone(deviceId, extraZone, bounds, acceptPointLights, outModelMask, batchMask, &count);
    GrLightZone* own = zone ? zone : g.currentZone;
    if (ok && own) ok = SelectFromZone(deviceId, own, bounds, acceptPointLights, outModelMask, batchMask, &count);
    // The base zone is left out when it was already searched as the own zone, or when the own zone
    // is exclusive.
    if (ok && own && own != g.baseZone && !(own->flags & GR_LIGHT_ZONE_EXCLUSIVE) && g.baseZone)
        ok = SelectFromZone(deviceId, g.baseZone, bounds, acceptPointLights, outModelMask, batchMask, &count);
    if (count > g.frameMax) g.frameMax = count;
    return ok;
}

void GrLightResetSlots(u32 deviceId) {
    GrLeastTrace("GrLightResetSlots", deviceId);
    // The lights keep their slot numbers but own nothing, so each is sent again at its next use.
    for (Slot& s : g.slots) s.owner = nullptr;
}

void GrLightFrameStats() {
    GrLeastTrace("GrLightFrameStats", 0);
    GrPerfAdd(5, g.frameMax);
    g.frameMax = 0;
}

u32 GrLightGetFrameMax() {
    return g.frameMax;
}

GrLightState GrLightGetState(HGrLight handle) {
    const GrLight* l = LightOf(handle);
    GrLightState s{};
    s.type = l->type;
    for (u32 i = 0; i < 3; ++i) {
        s.diffuse[i] = l->diffuse[i];
        s.ambient[i] = l->ambient[i];
        s.vector[i] = l->vector[i];
    }
    s.reach = l->reach;
    s.radius = l->radius;
    s.enabled = l->enabled;
    s.slot = l->slot;
    return s;
}

bool GrLightOwnsSlot(HGrLight handle, u32 slot) {
    // The range test comes first, so a slot of 32 or more gives false without reading the table.
    return slot < GR_LIGHT_SLOTS && g.slots[slot].owner == LightOf(handle);
}

void GrLightResetForTest() {
    for (Slot& s : g.slots) s.owner = nullptr;
    g.ResetSlotOrder();
    g.frameMax = 0;
    // Released while g.baseZone is still set, so the zone's destructor can recognise itself. The
    // pointers are cleared afterwards in case another holder keeps the zone alive.
    if (GrLightZone* base = g.baseZone) base->Release();
    g.baseZone = nullptr;
    g.currentZone = nullptr;
}

void GrLightZoneAddRef(GrLightZone* zone) {
    zone->AddRef();
}

void GrLightZoneRelease(GrLightZone* zone) {
    zone->Release();
}
