// Ground overlays: textured decals over the terrain or a prop's walkable plane, rebuilt from the
// ground's triangles when moved or when the camera moves, and animated per layer every frame.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Model/ModelApi.h"

// The list link sits inside a handle object (virtual destructor): its offset is still fixed.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Create stores handles under this key and Get looks them up with it, so both must use the same
// value.
constexpr u32 OVERLAY_KEY = HandleKey("ovrl");
constexpr u32 BLEND_NORMAL = 0x980;
constexpr u32 BLEND_ADDITIVE = 0x99A;
constexpr u32 STAGE_BASE = 7;
// Decal geometry carries positions only: each stage generates its coordinates from them.
constexpr i32 TEXCOORD_CAMERA_POSITION = -1;
constexpr float LIFT = -0.5f;  // towards the viewer (z grows downwards)
// Floor for the divisor of the size pulse: it keeps the factor finite, at most 2 / (1/1024) =
// 2048.
constexpr float MIN_PULSE_DENOMINATOR = 1.0f / 1024.0f;
constexpr double TWO_PI = 6.283185307179586;
// Copied into each layer at creation. A value has no effect until the layer's flags switch on the
// pulse or spin that reads it.
constexpr float PARAM_DEFAULTS[MAP_OVERLAY_PARAM_COUNT] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
// The source of the geometry now held, so that a key from one source is never compared with
// another's.
constexpr u32 SOURCE_NONE = 0, SOURCE_TERRAIN = 1, SOURCE_PROP = 2;

struct Layer {
    // A duplicate owned by the layer, or null; closed when replaced or when the overlay is
    // destroyed.
    HandleRecord* texture;
    u32 flags;
    float params[MAP_OVERLAY_PARAM_COUNT];
};

class MapOverlay : public HandleObject {
public:
    ~MapOverlay() override;

    // The top byte is the alpha. The alpha pulse works on a copy, so this stays the base value it
    // is computed from.
    u32 colour = 0xFFFFFFFF;
    // Used as the cosine and sine of the turn. No setter normalises it, so callers must give unit
    // length or Turn also scales.
    float direction[2] = {1.0f, 0.0f};
    u32 flags = 0;
    // Kept between rebuilds together with geometryKey, so that a ground query can report that
    // nothing changed and the model can be kept.
    HandleRecord* geometry = nullptr;
    Array<Layer> layers{4};
    // Null while there is no layer or while some layer lacks a texture.
    HandleRecord* material = nullptr;
    HandleRecord* model = nullptr;
    MapGroundPoint position{};
    float radius = 1.0f;
    // Local x0, y0, x1, y1 relative to position, before the turn.
    float rect[4] = {};
    float texScale[2] = {};
    float inverseScale = 1.0f;
    ListLink link{};
    // Null when no map was current at creation, and again after Detach.
    MapRecord* map = nullptr;
    u32 geometryKey = 0;
    u32 geometrySource = SOURCE_NONE;
    // Holds the overlay's path plane, not the prop index, so moving between two planes of one prop
    // also drops the old geometry.
    u32 geometryProp = 0;
    u32 rebuilds = 0;
};

u32 s_reprojectMarks = 0;

void CloseSafe(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

// The key and source are reset with the geometry, since a key left behind would describe triangles
// no longer held. The material stays: it depends on the layers alone.
void ReleaseGraphics(MapOverlay* o) {
    CloseSafe(&o->model);
    CloseSafe(&o->geometry);
    o->geometryKey = 0;
    o->geometrySource = SOURCE_NONE;
}

// Runs twice for an overlay that outlives its map, first from MapOverlayListRelease and later from
// the destructor, so each step must tolerate being repeated.
void Detach(MapOverlay* o) {
    ReleaseGraphics(o);
    ListNodeUnlink(&o->link);
    o->map = nullptr;
}

MapOverlay::~MapOverlay() {
    Detach(this);
    CloseSafe(&material);
    for (Layer& l : layers) CloseSafe(&l.texture);
}

MapOverlay* Get(HMapOverlay overlay) {
    return HandleGet<MapOverlay>(overlay, OVERLAY_KEY);
}

void MarkRebuild(MapOverlay* o) {
    o->flags |= MAP_OVERLAY_REBUILD;
}

// Radii come from agents and skill areas: a non-finite one would pass "below 1" and stay NaN.
float SaneRadius(float radius, const char* entry) {
    if (!std::isfinite(radius)) {
        LogPrintA(2, "%s() radius %f is not finite, 1 taken", entry, radius);
        return 1.0f;
    }
    // The lower bound also keeps the division in SetDisc away from zero; a radius of 0.25 becomes
    // 1.
    return std::max(radius, 1.0f);
}

// Needs a radius already passed through SaneRadius. Radius 4 gives a texture scale of 0.125, so a
// point 4 units from the centre lands at 0.5 + 4 * 0.125 = 1, the picture's edge.
void SetDisc(MapOverlay* o, float radius) {
    o->flags |= MAP_OVERLAY_DISC;
    o->radius = radius;
    o->rect[0] = -radius, o->rect[1] = -radius, o->rect[2] = radius, o->rect[3] = radius;
    o->texScale[0] = o->texScale[1] = 0.5f / radius;
}

// Each side widened about its middle to at least 1; a side that is not finite or not above 0 (the
// blob shadow of a model with bound radius 0) is logged and taken as 1.
void SaneRect(const float* in, float* out, const char* entry) {
    for (u32 axis = 0; axis < 2; ++axis) {
        float lo = in[axis], hi = in[axis + 2];
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            LogPrintA(2, "%s() rectangle side (%f, %f) is not finite, 1 taken", entry, lo, hi);
            lo = -0.5f, hi = 0.5f;
        } else if (!(hi - lo > 0.0f) || !std::isfinite(hi - lo)) {
            LogPrintA(2, "%s() rectangle side (%f, %f) is empty, widened to 1", entry, lo, hi);
        }
        // Catches empty, reversed and narrow sides, and those whose length overflows a float. A
        // side from 10 to 10.5 becomes 9.75 to 10.75; one from -3e38 to 3e38 becomes -0.5 to 0.5.
        if (!(hi - lo >= 1.0f) || !std::isfinite(hi - lo)) {
            // Each end is halved before adding, so the sum of two huge ends cannot overflow.
            const float mid = std::isfinite(lo * 0.5f + hi * 0.5f) ? lo * 0.5f + hi * 0.5f : 0.0f;
            lo = mid - 0.5f, hi = mid + 0.5f;
        }
        out[axis] = lo, out[axis + 2] = hi;
    }
}

void SetRect(MapOverlay* o, const float* rect) {
    o->flags &= ~MAP_OVERLAY_DISC;
    std::copy(rect, rect + 4, o->rect);
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Half the diagonal, the circle around the rectangle's middle that reaches its corners: sides
    // 6 and 8 give 5. Prop queries take this radius, while terrain queries use the rectangle
    // itself.
    o->radius = 0.5f * std::hypot(w, h);
    o->texScale[0] = 1.0f / w;
    // Negative, so the larger y edge maps to texture coordinate 0 and the smaller one to 1.
    o->texScale[1] = -1.0f / h;
}

void BuildMaterial(MapOverlay* o) {
    // Closed before the early returns, so a layer set that cannot be drawn leaves no old material
    // behind.
    CloseSafe(&o->material);
    const u32 n = o->layers.Count();
    if (n == 0) return;
    Array<HandleRecord*> textures(8);
    Array<u32> ops(8), blends(8), slots(8);
    Array<i32> sources(8);
    for (u32 i = 0; i < n; ++i) {
        const Layer& l = o->layers[i];
        if (!l.texture) return;  // nothing to sample: no material until every layer has a texture
        textures.Push(l.texture);
        ops.Push((l.flags & MAP_OVERLAY_STAGE_OPTION) | STAGE_BASE);
        blends.Push((l.flags & MAP_OVERLAY_ADDITIVE) ? BLEND_ADDITIVE : BLEND_NORMAL);
        // The same index that Animate passes to GrModelSetTexTransform for this layer.
        slots.Push(i);
        sources.Push(TEXCOORD_CAMERA_POSITION);
    }
    o->material =
        GrMaterialCreate(n, textures.Data(), ops.Data(), blends.Data(), sources.Data(), slots.Data(), 0, 0);
}

// All layers share one model colour, so layers that pulse alpha must agree on every value from the
// alpha amplitude to the alpha frequency. Size pulses go into each layer's own texture matrix and
// may differ.
bool LayerSetConsistent(const MapOverlay* o) {
    const Layer* pulse = nullptr;
    auto inRange = [](float amplitude, float frequency) {
        // Written as positive comparisons, so a NaN amplitude or frequency makes the result false.
        return amplitude > 0.0f && amplitude <= 1.0f && frequency >= 0.0f;
    };
    for (const Layer& l : o->layers) {
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_PULSE_ALPHA) {
            if (!inRange(p[MAP_OVERLAY_ALPHA_AMPLITUDE], p[MAP_OVERLAY_ALPHA_FREQUENCY])) return false;
            if (pulse) {
                for (u32 k = MAP_OVERLAY_ALPHA_AMPLITUDE; k <= MAP_OVERLAY_ALPHA_FREQUENCY; ++k)
                    if (pulse->params[k] != p[k]) return false;
            }
            pulse = &l;
        }
        if ((l.flags & MAP_OVERLAY_PULSE_SIZE) &&
            !inRange(p[MAP_OVERLAY_SIZE_AMPLITUDE], p[MAP_OVERLAY_SIZE_FREQUENCY]))
            return false;
    }
    return true;
}

// Leaves the shape unset, with a texture scale of 0: the caller must follow with SetDisc or
// SetRect before the first draw.
HMapOverlay Create(u32 layerCount, HandleRecord* const* textures, const u32* layerFlags) {
    auto* o = new MapOverlay;
    ListInitOffset(&o->link, LIST_OFFSET(MapOverlay, link));
    for (u32 i = 0; i < layerCount; ++i) {
        Layer& l = o->layers.Add();
        // Duplicated, so the caller keeps its own handle and still has to close it.
        l.texture = textures && textures[i] ? HandleDuplicate(textures[i]) : nullptr;
        l.flags = layerFlags ? layerFlags[i] : 0;
        std::copy(PARAM_DEFAULTS, PARAM_DEFAULTS + MAP_OVERLAY_PARAM_COUNT, l.params);
    }
    BuildMaterial(o);
    // A new overlay is built at its first draw wherever it stands, even at the origin.
    MarkRebuild(o);
    // Without a current map the overlay stays unlinked. MapOverlaysDraw walks only the record's
    // list, so such an overlay is not drawn.
    if (MapRecord* record = MapGetCurrent()) {
        o->map = record;
        ListNodeLink(&record->overlays.overlays, o, LIST_LINK_BEFORE, nullptr);
    }
    return HandleCreate(o, "HMapOverlay", OVERLAY_KEY);
}

bool Finite2(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]);
}

// The overlay's turn applied to a local offset: T(dx, dy) = ((dx, -dy), (dy, dx)).
void Turn(const float* d, float u, float v, float* out) {
    // With direction (0, 1), a quarter turn, the offset (1, 0) becomes (0, 1) and (0, 1) becomes
    // (-1, 0).
    out[0] = d[0] * u - d[1] * v;
    out[1] = d[1] * u + d[0] * v;
}

// Asks the prop's model for its plane's points around the overlay; false when the plane has no
// prop or model, and the terrain answers instead.
bool QueryProp(MapOverlay* o, MapRecord* record, u32* changed) {
    const auto* path = static_cast<const PathComponent*>(record->path);
    const auto* props = static_cast<const Props*>(record->props);
    // Plane 0 goes to the terrain without asking the path data.
    if (o->position.plane == 0 || !path || !props) return false;
    u32 prop = PATH_PROP_NONE, propPlane = 0;
    PathGetProp(path, o->position.plane, &prop, &propPlane);
    if (prop == PATH_PROP_NONE || prop >= PropsGetCount(props)) return false;
    HandleRecord* model = PropsGetModel(props, prop);
    if (!model) return false;
    float at[3] = {o->position.x, o->position.y, 0.0f};
    // The prop query needs a height as well as x and y; it stays 0 if this call writes none.
    MapQueryAltitude(o->position, &at[2], o->radius, nullptr);
    const u32 source = SOURCE_PROP;
    // The key belongs to one source and one plane. After a change of either, the held geometry and
    // key are dropped so that the query starts afresh.
    if (o->geometrySource != source || o->geometryProp != o->position.plane) {
        CloseSafe(&o->geometry);
        o->geometryKey = 0;
    }
    o->geometrySource = source;
    o->geometryProp = o->position.plane;
    // Planes are numbered from 1 within the prop's model, as its altitude query numbers them.
    ModelCollisionPoints(model, at, propPlane + 1, o->radius, &o->geometry, &o->geometryKey, changed);
    PropsGetServices()->close(model);  // given back where the props took it
    return true;
}

void QueryTerrain(MapOverlay* o, MapRecord* record, u32* changed) {
    if (o->geometrySource != SOURCE_TERRAIN) {
        CloseSafe(&o->geometry);
        o->geometryKey = 0;
    }
    o->geometrySource = SOURCE_TERRAIN;
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    // With no terrain the held geometry is dropped. The changed result is worked out before the
    // close, because closing nulls the pointer it tests.
    if (!terrain) {
        *changed = o->geometry != nullptr;
        CloseSafe(&o->geometry);
        o->geometryKey = 0;
        return;
    }
    const float x = o->position.x, y = o->position.y;
    // A disc looks the same at any turn, so the direction is left out here; it still turns the
    // picture in Animate.
    if (o->flags & MAP_OVERLAY_DISC) {
        TrnQueryDiscGeometry(terrain, TrnDisc{x, y, o->radius}, &o->geometry, &o->geometryKey, changed);
        return;
    }
    // Clockwise with y up: (x0, y1), (x1, y1), (x1, y0), (x0, y0).
    const float* r = o->rect;
    const float local[4][2] = {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}};
    TrnQuad quad{};
    for (u32 i = 0; i < 4; ++i) {
        float t[2];
        Turn(o->direction, local[i][0], local[i][1], t);
        quad.corners[i] = Vec2{x + t[0], y + t[1]};
    }
    TrnQueryQuadGeometry(terrain, quad, &o->geometry, &o->geometryKey, changed);
}

// Tries the prop's plane first and falls back to the terrain. Only the triangles and the model are
// settled here; the picture's placement on them is set by Animate at every draw.
void Rebuild(MapOverlay* o, MapRecord* record) {
    ++o->rebuilds;
    u32 changed = 0;
    if (!QueryProp(o, record, &changed)) QueryTerrain(o, record, &changed);
    // No ground under the overlay means no model, and MapOverlaysDraw then skips it until another
    // rebuild finds some.
    if (!o->geometry) {
        CloseSafe(&o->model);
        return;
    }
    // The same triangles serve the new position: Animate recomputes the texture matrices, so a
    // small move need not create a new model.
    if (!changed && o->model) return;
    CloseSafe(&o->model);
    o->model = GrModelCreate(1, &o->geometry);
    if (o->material) GrModelSetMaterial(o->model, o->material);
    GrModelSetColor(o->model, &o->colour);
    // Saved here and restored below, so the model transform stack is left as it was found.
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, Vec3{0.0f, 0.0f, LIFT});
    GrModelSetTransform(o->model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
}

// The phase is added to the time, so it is in time units, and the frequency counts cycles per
// unit: 0.5 repeats every 2 units. The angle is computed in double because the list's time keeps
// growing.
float PulseCos(double t, float phase, float frequency) {
    return float(std::cos((t + phase) * double(frequency) * TWO_PI));
}

void Animate(MapOverlay* o, double t) {
    u32 colour = o->colour;
    bool pulsed = false;
    const float* r = o->rect;
    float centre[2];
    // A rectangle need not be centred on its position, so its turned middle becomes the pivot: (0,
    // 0, 4, 2) with direction (1, 0) gives a pivot 2 right and 1 up of the position.
    Turn(o->direction, 0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3]), centre);
    centre[0] += o->position.x, centre[1] += o->position.y;
    for (u32 i = 0; i < o->layers.Count(); ++i) {
        const Layer& l = o->layers[i];
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_PULSE_ALPHA) {
            const float c = PulseCos(t, p[MAP_OVERLAY_ALPHA_PHASE], p[MAP_OVERLAY_ALPHA_FREQUENCY]);
            // The cosine runs from -1 to 1, so the factor runs from 1 down to 1 - amplitude. With
            // amplitude 0.5 and base alpha 200, the result swings between 200 and 100.
            const float a =
                (1.0f - (c + 1.0f) * p[MAP_OVERLAY_ALPHA_AMPLITUDE] * 0.5f) * float(o->colour >> 24);
            const i32 alpha = std::clamp(MathRound(std::clamp(a, 0.0f, 255.0f)), 0, 255);
            // Built from the base colour, not the running one, so a second pulsing layer replaces
            // the result instead of fading it twice.
            colour = (o->colour & 0x00FFFFFF) | u32(alpha) << 24;
            pulsed = true;
        }
        float d[2] = {o->direction[0], o->direction[1]};
        // The spin angle replaces the overlay's direction for this layer's picture only; the pivot
        // and the ground geometry keep the set direction.
        if (l.flags & MAP_OVERLAY_SPIN) {
            const double angle = double(p[MAP_OVERLAY_SPIN_SPEED]) * t;
            d[0] = float(std::cos(angle)), d[1] = float(std::sin(angle));
        }
        // A scale of 0.5 is held as an inverse of 2: the coordinates run twice as fast and the
        // picture covers half the extent.
        float sx = o->texScale[0] * o->inverseScale, sy = o->texScale[1] * o->inverseScale;
        if (l.flags & MAP_OVERLAY_PULSE_SIZE) {
            // With amplitude 0.5 the factor goes from 2 / 2 = 1 at cosine -1 to 2 / 1 = 2 at
            // cosine 1, where the picture is half its size.
            const float c = PulseCos(t, p[MAP_OVERLAY_SIZE_PHASE], p[MAP_OVERLAY_SIZE_FREQUENCY]);
            // Amplitude 1 reaches 0 at the peak: the picture shrinks to a point instead.
            const float k =
                2.0f / std::max(2.0f - (c + 1.0f) * p[MAP_OVERLAY_SIZE_AMPLITUDE], MIN_PULSE_DENOMINATOR);
            sx *= k, sy *= k;
        }
        // 0.5 + S (R^T (p - c)): the inverse turn first, so a turned rectangle is not sheared.
        GrMatrixRecord m{};
        // For a disc of radius 4 at (10, 20) with direction (1, 0), the first row is 0.125, 0, 0
        // and 0.5 - 1.25 = -0.75, so x = 6 maps to 0, x = 10 to 0.5 and x = 14 to 1.
        m.m[0] = sx * d[0], m.m[1] = sx * d[1], m.m[2] = 0.0f;
        m.m[3] = 0.5f - sx * (d[0] * centre[0] + d[1] * centre[1]);
        m.m[4] = -sy * d[1], m.m[5] = sy * d[0], m.m[6] = 0.0f;
        m.m[7] = 0.5f - sy * (-d[1] * centre[0] + d[0] * centre[1]);
        m.m[8] = 0.0f, m.m[9] = 0.0f, m.m[10] = 1.0f, m.m[11] = 0.0f;
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
        // The stages read camera-space positions: back to the map first.
        GrTransSave(GR_TRANS_TEXTURE);
        GrTransPushMatrixRecord(GR_TRANS_TEXTURE, m);
        GrTransPushInverseView(GR_TRANS_TEXTURE);
        GrModelSetTexTransform(o->model, i);
        GrTransRestore(GR_TRANS_TEXTURE, 1);
    }
    // Without a pulse the model already has the base colour from Rebuild or MapOverlaySetColor.
    if (pulsed) GrModelSetColor(o->model, &colour);
}

}  // namespace

// ---- The map record's list ------------------------------------------------------------------------
void MapOverlayListInit(MapOverlayList* list) {
    list->time = 0.0;
    // The offset must match the one Create gives to ListInitOffset, as both describe the same
    // link.
    ListConstruct(&list->overlays, LIST_OFFSET(MapOverlay, link));
    list->reproject = 0;
}

// Agent views hold overlay handles across a map change: the overlays are detached, not destroyed.
void MapOverlayListRelease(MapOverlayList* list) {
    while (auto* o = static_cast<MapOverlay*>(ListFirst(&list->overlays))) Detach(o);
    ListDestruct(&list->overlays);
}

// ---- Creation and setters ------------------------------------------------------------------------
HMapOverlay MapOverlayCreateCircle(float radius, u32 layerCount, HandleRecord* const* textures,
                                   const u32* layerFlags) {
    const float r = SaneRadius(radius, "MapOverlayCreateCircle");
    HMapOverlay handle = Create(layerCount, textures, layerFlags);
    SetDisc(Get(handle), r);
    return handle;
}

HMapOverlay MapOverlayCreateRect(const float* rect4, u32 layerCount, HandleRecord* const* textures,
                                 const u32* layerFlags) {
    ASSERT(rect4);
    float rect[4];
    SaneRect(rect4, rect, "MapOverlayCreateRect");
    HMapOverlay handle = Create(layerCount, textures, layerFlags);
    SetRect(Get(handle), rect);
    return handle;
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapGroundPoint& point, const float* direction2) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    // A null direction keeps the present one.
    const float* d = direction2 ? direction2 : o->direction;
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !Finite2(d)) {
        LogPrintA(2, "MapOverlaySetPosition() point (%f, %f) direction (%f, %f) is not finite, ignored",
                  point.x, point.y, d[0], d[1]);
        return;
    }
    // Setting the same place again costs nothing: no rebuild is marked.
    if (point.x == o->position.x && point.y == o->position.y && point.plane == o->position.plane &&
        d[0] == o->direction[0] && d[1] == o->direction[1])
        return;
    o->position = point;
    o->direction[0] = d[0], o->direction[1] = d[1];
    MarkRebuild(o);
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    // Also turns a rectangle overlay into a disc, replacing its rectangle and texture scale.
    SetDisc(o, SaneRadius(radius, "MapOverlaySetRadius"));
    MarkRebuild(o);
}

void MapOverlaySetRect(HMapOverlay overlay, const float* rect4) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    ASSERT(rect4);
    float rect[4];
    SaneRect(rect4, rect, "MapOverlaySetRect");
    SetRect(o, rect);
    MarkRebuild(o);
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    if (!std::isfinite(scale) || !(scale > 0.0f)) {
        LogPrintA(2, "MapOverlaySetScale() scale %f refused", scale);
        return;
    }
    // Above 1 the picture would outgrow the triangles, which are fetched for the unscaled shape.
    ASSERT(scale <= 1.0f);
    o->inverseScale = 1.0f / scale;
    MarkRebuild(o);
}

void MapOverlaySetColor(HMapOverlay overlay, u32 colour) {
    MapOverlay* o = Get(overlay);
    if (!o || o->colour == colour) return;
    o->colour = colour;
    // A colour change needs no rebuild; the present model takes it directly.
    if (o->model) GrModelSetColor(o->model, &o->colour);
}

void MapOverlaySetAlpha(HMapOverlay overlay, u32 alpha) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    // Only the low 8 bits count. An alpha of 0 makes MapOverlaysDraw skip the overlay as if
    // hidden.
    MapOverlaySetColor(overlay, (o->colour & 0x00FFFFFF) | (alpha & 0xFF) << 24);
}

void MapOverlayHide(HMapOverlay overlay) {
    if (MapOverlay* o = Get(overlay)) o->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay overlay) {
    if (MapOverlay* o = Get(overlay)) o->flags &= ~MAP_OVERLAY_HIDDEN;
}

void MapOverlaySetLayerParams(HMapOverlay overlay, u32 count, const MapOverlayLayerParam* entries) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    ASSERT(count == 0 || entries);
    for (u32 i = 0; i < count; ++i) {
        const MapOverlayLayerParam& e = entries[i];
        ASSERT(e.layer < o->layers.Count());
        ASSERT(e.param < MAP_OVERLAY_PARAM_COUNT);
        // Phases and spin speeds escape the consistency rule: a NaN there would reach the colour.
        if (!std::isfinite(e.value)) {
            LogPrintA(2, "MapOverlaySetLayerParams() layer %u parameter %u value %f refused", e.layer,
                      e.param, e.value);
            continue;
        }
        o->layers[e.layer].params[e.param] = e.value;
    }
    // Checked after the whole batch, since changing a shared alpha pulse layer by layer passes
    // through states where the layers disagree.
    ASSERT_MSG(LayerSetConsistent(o), "MapOverlaySetLayerParams: layer set inconsistent");
}

void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layer, HandleRecord* texture) {
    MapOverlay* o = Get(overlay);
    if (!o) return;
    ASSERT(layer < o->layers.Count());
    HandleRecord*& slot = o->layers[layer].texture;
    HandleRecord* old = slot;
    // The new handle is duplicated before the old one is closed, so passing the texture already in
    // use does not release it in between.
    slot = texture ? HandleDuplicate(texture) : nullptr;
    if (old) HandleClose(old);
    BuildMaterial(o);
    if (o->model && o->material) GrModelSetMaterial(o->model, o->material);
    MarkRebuild(o);
}

HandleRecord* MapOverlayGetTexture(HMapOverlay overlay, u32 layer) {
    MapOverlay* o = Get(overlay);
    if (!o) return nullptr;
    ASSERT(layer < o->layers.Count());
    HandleRecord* texture = o->layers[layer].texture;
    // The caller owns the returned duplicate and must close it.
    return texture ? HandleDuplicate(texture) : nullptr;
}

// ---- The frame ----------------------------------------------------------------------------------
void MapOverlaysDraw(MapRecord* record, Array<HandleRecord*>* renderList, float timeStep) {
    MapOverlayList& list = record->overlays;
    // The clock restarts while the list is empty. Hidden overlays still count as present and keep
    // it running.
    if (ListIsEmpty(&list.overlays)) {
        list.time = 0.0;
    } else if (std::isfinite(timeStep)) {
        list.time += timeStep;
    }
    for (void* node = ListFirst(&list.overlays); node; node = ListNext(&list.overlays, node)) {
        auto* o = static_cast<MapOverlay*>(node);
        if ((o->flags & MAP_OVERLAY_HIDDEN) || (o->colour >> 24) == 0) {
            // Rebuilt once shown again, for the camera it will then see.
            if (list.reproject) MarkRebuild(o);
            continue;
        }
        if ((o->flags & MAP_OVERLAY_REBUILD) || list.reproject) {
            o->flags &= ~MAP_OVERLAY_REBUILD;
            Rebuild(o, record);
        }
        if (!o->model) continue;
        Animate(o, list.time);
        // Pushed without a duplicate: the overlay still owns the model, so the list must be used
        // before the overlay is rebuilt or released.
        renderList->Push(o->model);
    }
    // Cleared only after the loop, because the mark applies to every overlay in the list.
    list.reproject = 0;
}

void MapOverlaysMarkReproject(MapRecord* record) {
    record->overlays.reproject = 1;
    ++s_reprojectMarks;
}

u32 MapOverlaysReprojectMarksForTest() {
    return s_reprojectMarks;
}

bool MapOverlayGetInfo(HMapOverlay overlay, MapOverlayInfo* out) {
    MapOverlay* o = Get(overlay);
    if (!o || !out) return false;
    out->colour = o->colour;
    out->direction[0] = o->direction[0], out->direction[1] = o->direction[1];
    out->flags = o->flags;
    out->radius = o->radius;
    std::copy(o->rect, o->rect + 4, out->rect);
    out->texScale[0] = o->texScale[0], out->texScale[1] = o->texScale[1];
    out->inverseScale = o->inverseScale;
    out->position = o->position;
    out->layerCount = o->layers.Count();
    out->rebuilds = o->rebuilds;
    out->attached = o->map != nullptr;
    // This handle and the two below are lent, not duplicated: the caller must not close them, and
    // a later rebuild may replace them.
    out->model = o->model;
    out->geometry = o->geometry;
    out->material = o->material;
    return true;
}

bool MapOverlayGetLayer(HMapOverlay overlay, u32 layer, u32* flagsOut, float* paramsOut7) {
    MapOverlay* o = Get(overlay);
    if (!o || layer >= o->layers.Count()) return false;
    const Layer& l = o->layers[layer];
    if (flagsOut) *flagsOut = l.flags;
    // The caller's buffer must hold MAP_OVERLAY_PARAM_COUNT floats; either output may be null.
    if (paramsOut7) std::copy(l.params, l.params + MAP_OVERLAY_PARAM_COUNT, paramsOut7);
    return true;
}
