// Character shadows: the texture pool, the per-frame assignment of pool textures to the shadows
// nearest the controlled character with fades across a change, blobs for everyone else, and the
// render of a character's silhouette from the sun into its pool texture.
#include "Engine/AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"

namespace {

// Puts a shadow overlay on the ground for a character, showing either a rendered silhouette or a
// shared blob picture. Silhouettes need a render target from a small pool, so shadows are sorted
// by distance and the nearest get one. A change runs in steps: AvShadowAssignNearAgent lists the
// shadows to swap, AvShadowUpdate fades them out, AvShadowApplyPending exchanges the textures and
// later updates fade them in. For a textured shadow the update also advances the model, sizes the
// overlay and renders. One module record is shared throughout, and AvShadowStartup must come first
// for a pool to exist.
struct TextureClass {
    u32 count, width, height;
};
struct ClassTable {
    u32 count;
    const TextureClass* classes;
};
constexpr TextureClass ONE_TEXTURE[] = {{1, 128, 128}};
constexpr TextureClass NINE_TEXTURES[] = {{9, 128, 128}};
// Indexed by level: 0 and 1 have no pool textures, 2 has one and 3 has nine.
constexpr ClassTable LEVEL_TABLES[AV_SHADOW_LEVEL_MAX + 1] = {
    {0, nullptr}, {0, nullptr}, {1, ONE_TEXTURE}, {1, NINE_TEXTURES}};

constexpr u32 POOL_CAPABILITY = 0x10000;
constexpr u32 LIST_STEP = 64;
constexpr u32 BLOB_FILE = 9087;
constexpr u32 BLOB_TEXTURE_FLAGS = 32;
constexpr u32 SCRATCH_SIZE = 256;
constexpr u32 LAYER_FLAGS = 10;
constexpr u32 UPDATE_FLAGS = 6;
constexpr u32 LAYER_MASK = 1;
constexpr u32 CLEAR_COLOUR = 1;
constexpr u32 COPY_MATERIAL_FLAGS = 256;
constexpr float MIN_ELEVATION = 0.69813174f;  // 40 degrees
constexpr float MAX_ELEVATION = 1.4835299f;   // 85 degrees
constexpr float OVERSIZED_RADIUS = 150.0f;
constexpr float OVERSIZED_HEIGHT = 200.0f;
constexpr float BLOB_SHARE = 0.75f;
constexpr float EXTENT_MARGIN = 10.0f;
constexpr u32 SHRINK_WINDOW = 500;
constexpr float FULL_STRENGTH_DISTANCE = 1000.0f;
constexpr float NO_STRENGTH_DISTANCE = 1500.0f;
// Equals 1 / (1500 - 1000) and has to change with the two distances above: at 1250 the strength is
// 250 * 0.002 = 0.5.
constexpr float STRENGTH_SLOPE = 0.002f;
constexpr float DARKNESS_CAP = 0.75f;
constexpr float ORTHO_DEPTH = 25000.0f;
constexpr float EYE_DISTANCE = 12500.0f;
constexpr float HAZE_START = 1.0f / 1024;
constexpr float VIEWPORT_LOW = 0.01015625f;
constexpr float VIEWPORT_HIGH = 0.98984375f;
// Keeps a shadow lying exactly on the sort point behind priority shadows, whose key is 0.
constexpr float KEY_BIAS = 0.0001f;

struct Shadow;

// freeLists holds indexes into textures, not handles. claims counts, per class, the free textures
// already promised to pending shadows, which Create must leave alone.
struct Pool {
    u32 classCount = 0;
    const TextureClass* classes = nullptr;
    Array<u32> freeLists[1];  // the tables have one class at most
    u32 claims[1] = {};
    Array<HandleRecord*> textures{LIST_STEP};
};

// shadows lists those that may hold a pool texture, so oversized ones are absent. pending is the
// batch being faded out for a swap, and changed is a work list for AssignImmediate.
struct Module {
    i32 level = AV_SHADOW_LEVEL_MAX;
    Pool pool;
    Array<Shadow*> shadows{LIST_STEP};
    Array<Shadow*> pending{LIST_STEP};
    Array<Shadow*> changed{LIST_STEP};
    Array<HGrModel> drawList{LIST_STEP};
    HandleRecord* scratch = nullptr;
    HandleRecord* copyQuad = nullptr;
    HandleRecord* blob = nullptr;
    float sinE = 0, cosE = 0, cotE = 0;
    bool initialised = false;
    float frameStep = 0;
};
Module& S() {
    static Module m;
    return m;
}

void RemoveFrom(Array<Shadow*>* list, Shadow* s);
void ReturnTexture(Shadow* s);
void ApplyExtents(Shadow* s, float r, float h);

// textureClass and textureIndex are both -1 for a blob. fadeRate is in strength per second:
// positive fades out, negative fades in, zero is idle. pendingClass of -1 can mean no change
// waiting or a change to the blob, so membership of the pending list decides. The window fields
// hold the largest extents seen since the last resize.
struct Shadow final : HandleObject {
    float radius = 0, height = 0;
    float windowRadius = 0, windowHeight = 0;
    u32 windowCount = 0;
    float fadeLevel = 1, fadeRate = 0;
    HandleRecord* overlay = nullptr;
    float position[3] = {};
    float sortKey = 0;
    // Asks the next sizing to start afresh: ApplyExtents drops the old extents, and the blob path
    // of AvShadowUpdate rebuilds the rectangle.
    bool reset = false;
    i32 textureClass = -1, textureIndex = -1;
    i32 pendingClass = -1;
    bool transition = false;
    bool priority = false;

    ~Shadow() override {
        if (overlay) HandleClose(overlay);
        // The texture must go back to its free list and the pending entry must vanish, or
        // AvShadowApplyPending would reach a destroyed shadow.
        ReturnTexture(this);
        RemoveFrom(&S().shadows, this);
        RemoveFrom(&S().pending, this);
    }
};

Shadow* Get(HShadow h) {
    return HandleGet<Shadow>(h, 0);
}

void RemoveFrom(Array<Shadow*>* list, Shadow* s) {
    // The last entry fills the gap, so order is lost; SortFrom runs before every walk that depends
    // on order. A shadow not on the list changes nothing.
    for (u32 i = 0; i < list->Count(); ++i)
        if ((*list)[i] == s) {
            (*list)[i] = (*list)[list->Count() - 1];
            list->Pop();
            return;
        }
}

// The draw items are the model's own render models, lent for the frame: forgotten, never closed.
void Forget(Array<HGrModel>* list) {
    list->Clear();
}

// The device belongs to the interactive task; elsewhere every shadow is a blob without texture.
bool DeviceReady() {
    return GrDeviceExists() && PropIsInteractive();
}

u32 DeviceCaps() {
    return DeviceReady() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
}

// ---- Pool ---------------------------------------------------------------------------------------

void PoolBuild(Pool& p, const ClassTable& table) {
    // Without the capability the pool has no classes, which makes every shadow a blob.
    if (!(DeviceCaps() & POOL_CAPABILITY)) {
        p.classCount = 0;
        p.classes = nullptr;
        return;
    }
    p.classCount = table.count;
    p.classes = table.classes;
    // Runs on across classes so that each number equals the texture's place in p.textures; this
    // relies on that list being empty on entry.
    u32 index = 0;
    for (u32 c = 0; c < p.classCount; ++c) {
        p.freeLists[c].Clear();
        for (u32 i = 0; i < p.classes[c].count; ++i) {
            p.freeLists[c].Push(index++);
            const u32 size[2] = {p.classes[c].width, p.classes[c].height};
            p.textures.Push(GrTextureCreateRenderTarget(size, 0));
        }
        // No shadow takes a texture on creation until an assignment pass resets the claim.
        p.claims[c] = p.classes[c].count;
    }
    if (p.textures.Count()) GrDeviceMarkTexturesUsed(nullptr, p.textures.Count(), p.textures.Data());
}

// Shadows must have given up their indexes before this, since the free lists and textures they
// refer to go away.
void PoolDestroy(Pool& p) {
    for (HandleRecord* t : p.textures)
        if (t) HandleClose(t);
    p.textures.Clear();
    for (Array<u32>& f : p.freeLists) f.Clear();
    for (u32& c : p.claims) c = 0;
}

i32 PopTexture(i32 textureClass) {
    Pool& p = S().pool;
    ASSERT(textureClass >= 0 && u32(textureClass) < p.classCount);
    Array<u32>& list = p.freeLists[textureClass];
    ASSERT(list.Count() != 0);
    const u32 index = list[list.Count() - 1];
    list.Pop();
    return i32(index);
}

// Does nothing for a blob. The overlay still shows the old texture afterwards, so callers that
// keep the shadow follow up with ShowLayer.
void ReturnTexture(Shadow* s) {
    if (s->textureClass < 0) return;
    Pool& p = S().pool;
    ASSERT(u32(s->textureClass) < p.classCount && u32(s->textureIndex) < p.textures.Count());
    p.freeLists[s->textureClass].Push(u32(s->textureIndex));
    s->textureClass = s->textureIndex = -1;
}

HandleRecord* LayerTexture(const Shadow* s) {
    return s->textureIndex >= 0 ? S().pool.textures[u32(s->textureIndex)] : S().blob;
}

void ShowLayer(Shadow* s) {
    if (s->overlay) MapOverlaySetLayerTexture(s->overlay, 0, LayerTexture(s));
}

// ---- Sun and scratch ----------------------------------------------------------------------------

void ReadSun() {
    EnvSunGroup g{};
    MapGetSunGroup(1, &g);
    const Vec3 d = EnvSunDirection(g.angle);
    // The angle from the horizontal, whichever way z points. Clamping does not remove a NaN, hence
    // the separate test. The 40 degree floor keeps cotE at about 1.19 or less, so a shape 200 high
    // casts at most about 238.
    float e = std::atan2(std::fabs(d.z), std::hypot(d.x, d.y));
    if (!std::isfinite(e)) e = MIN_ELEVATION;
    e = std::clamp(e, MIN_ELEVATION, MAX_ELEVATION);
    Module& m = S();
    m.sinE = std::sin(e);
    m.cosE = std::cos(e);
    m.cotE = m.cosE / m.sinE;
}

void ScratchCreate() {
    Module& m = S();
    if (m.scratch || !DeviceReady()) return;
    const u32 size[2] = {SCRATCH_SIZE, SCRATCH_SIZE};
    m.scratch = GrTextureCreateRenderTarget(size, 0);
    if (!m.scratch) return;
    GrDeviceMarkTexturesUsed(nullptr, 1, &m.scratch);
    const u32 op = 0;
    HandleRecord* material =
        GrMaterialCreate(1, &m.scratch, &op, nullptr, nullptr, nullptr, COPY_MATERIAL_FLAGS, 0);
    constexpr float E = 1.0f / 1024;
    const float rect[4] = {-E, -E, E, E};
    m.copyQuad = GrBuildQuadModel(rect, 1, E, material);
    if (material) HandleClose(material);
    if (!m.copyQuad) return;
    // A new model has no placement of its own: without one the quad lands nowhere in the target.
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(m.copyQuad, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
    // The quad is attached under identity transforms so that the copy does not depend on the
    // camera; the restores undo the saves in reverse order.
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrModelAttachViewList(1, &m.copyQuad);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
}

void ScratchDestroy() {
    Module& m = S();
    if (m.copyQuad) HandleClose(m.copyQuad);
    if (m.scratch) HandleClose(m.scratch);
    m.copyQuad = m.scratch = nullptr;
}

// ---- Shape --------------------------------------------------------------------------------------

void BlobSetup(Shadow* s, float bound1Radius, float scale) {
    const float size = std::min(bound1Radius * scale * BLOB_SHARE, OVERSIZED_RADIUS);
    const float rect[4] = {-size, -size, size, size};
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
        return;
    }
    HandleRecord* texture = S().blob;
    s->overlay = MapOverlayCreateRect(rect, 1, &texture, &LAYER_FLAGS);
}

void BlobSetupFromModel(Shadow* s, HModel model) {
    float b[3] = {};
    float scale = 1;
    if (model) {
        ModelGetBounds(model, 1, b);
        scale = ModelGetScale(model);
    }
    BlobSetup(s, b[0], scale);
}

void Extents(Shadow* s) {
    Module& m = S();
    float r = 0, z[2] = {0, 0};
    GrModelsBoundingCylinder(m.drawList.Count(), m.drawList.Data(), s->position, &r, z);
    // Heights grow downwards, so the top has the smaller z: a position at -50 and a top at -130
    // give a height of 80. Non-finite results count as zero.
    float h = std::isfinite(z[0]) ? s->position[2] - z[0] : 0;
    if (!std::isfinite(r)) r = 0;
    if (!std::isfinite(h)) h = 0;
    ApplyExtents(s, r, h);
}

// Grows at once but shrinks late, so that the overlay is not resized on every update. A measured
// radius of 45 on a fresh shadow stores 55, and only a radius above 55 enlarges it again. After
// 500 updates without growth the extents fall to the largest values seen in that window, without
// the margin.
void ApplyExtents(Shadow* s, float r, float h) {
    Module& m = S();
    r = std::min(r, OVERSIZED_RADIUS);
    h = std::min(h, OVERSIZED_HEIGHT);
    if (s->reset) {
        // Zeroed extents make the new measurement count as growth, provided it is above zero.
        s->radius = s->height = 0;
        s->reset = false;
    }
    bool changed = false;
    const bool grew = r > s->radius;
    if (grew) {
        s->radius = r + EXTENT_MARGIN;
        changed = true;
    }
    if (h > s->height) {
        s->height = h + EXTENT_MARGIN;
        changed = true;
    } else if (!grew) {
        s->windowRadius = std::max(s->windowRadius, r);
        s->windowHeight = std::max(s->windowHeight, h);
        if (++s->windowCount >= SHRINK_WINDOW) {
            s->radius = s->windowRadius;
            s->height = s->windowHeight;
            changed = true;
        }
    }
    if (!changed) return;
    s->windowRadius = s->windowHeight = 0;
    s->windowCount = 0;
    // The rectangle starts one radius behind the character and reaches along x by the shadow's
    // length: with cotE 1, height 90 and radius 50 it spans -50 to 140.
    const float rect[4] = {-s->radius, -s->radius, m.cotE * s->height + s->radius, s->radius};
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
    } else if (rect[2] > rect[0] && rect[3] > rect[1]) {
        HandleRecord* texture = LayerTexture(s);
        s->overlay = MapOverlayCreateRect(rect, 1, &texture, &LAYER_FLAGS);
    }
}

void Gather(HModel model, float step) {
    Forget(&S().drawList);
    if (model) ModelUpdate(model, &S().drawList, step, UPDATE_FLAGS);
}

// ---- Assignment ---------------------------------------------------------------------------------

void SortFrom(const float* p, Array<Shadow*>& list) {
    for (Shadow* s : list) {
        const float dx = p[0] - s->position[0], dy = p[1] - s->position[1], dz = p[2] - s->position[2];
        s->sortKey = s->priority ? 0 : dx * dx + dy * dy + dz * dz + KEY_BIAS;
    }
    // Quicksort about the middle element: equal keys keep no fixed order.
    struct Sorter {
        static void Run(Shadow** a, i32 lo, i32 hi) {
            while (lo < hi) {
                const float pivot = a[lo + (hi - lo) / 2]->sortKey;
                i32 i = lo, j = hi;
                while (i <= j) {
                    while (a[i]->sortKey < pivot) ++i;
                    while (a[j]->sortKey > pivot) --j;
                    if (i <= j) std::swap(a[i++], a[j--]);
                }
                // Recursing into the shorter part and looping over the longer keeps the stack
                // depth logarithmic even for bad pivots.
                if (j - lo < hi - i) {
                    Run(a, lo, j);
                    lo = i;
                } else {
                    Run(a, i, hi);
                    hi = j;
                }
            }
        }
    };
    if (list.Count() > 1) Sorter::Run(list.Data(), 0, i32(list.Count()) - 1);
}

void PutPending(Shadow* s, i32 target) {
    ASSERT(!s->transition && s->pendingClass < 0);
    s->pendingClass = target;
    s->transition = true;
    s->fadeLevel = 1;
    s->fadeRate = AV_SHADOW_FADE_RATE;
    S().pending.Push(s);
}

void CancelTransitions() {
    for (Shadow* s : S().pending) {
        s->pendingClass = -1;
        s->transition = false;
        s->fadeLevel = 1;
        s->fadeRate = 0;
    }
    S().pending.Clear();
}

// Walks the sorted shadow list class by class: the first (class count) shadows belong in class 0
// and so on, everything after the last class in none; move(shadow, class) runs for each shadow not
// yet where it belongs.
template <class Move>
void WalkByClass(Move move) {
    Module& m = S();
    u32 next = 0;
    for (u32 c = 0; c < m.pool.classCount; ++c) {
        // Reset before any move for this class runs, since a move may add claims of its own.
        m.pool.claims[c] = 0;
        for (u32 k = 0; k < m.pool.classes[c].count && next < m.shadows.Count(); ++k) {
            Shadow* s = m.shadows[next++];
            // A shadow already in the right class keeps its texture. With one class of nine and
            // twelve shadows, the first nine belong in class 0 and the last three in -1.
            if (s->textureClass != i32(c)) move(s, i32(c));
        }
    }
    for (; next < m.shadows.Count(); ++next)
        if (m.shadows[next]->textureClass >= 0) move(m.shadows[next], -1);
}

// Swaps without a fade, in two passes: every moving shadow gives up its texture before any takes
// one, otherwise PopTexture could find the free list empty. Between the passes textureClass can be
// set while textureIndex is still -1, so ReturnTexture must not run there.
void AssignImmediate(const float* from) {
    Module& m = S();
    CancelTransitions();
    SortFrom(from, m.shadows);
    m.changed.Clear();
    WalkByClass([&m](Shadow* s, i32 target) {
        const bool had = s->textureClass >= 0;
        ReturnTexture(s);
        if (!had || target < 0) s->reset = true;
        s->textureClass = target;
        m.changed.Push(s);
    });
    for (Shadow* s : m.changed) {
        if (s->textureClass >= 0) s->textureIndex = PopTexture(s->textureClass);
        ShowLayer(s);
    }
    m.changed.Clear();
}

void Reconfigure(const ClassTable& table) {
    Module& m = S();
    if (!(DeviceCaps() & POOL_CAPABILITY)) return;
    if (table.count == m.pool.classCount && table.classes == m.pool.classes) return;
    // Before startup only the table is noted; AvShadowStartup builds the pool from the level.
    if (!m.initialised) {
        m.pool.classCount = table.count;
        m.pool.classes = table.classes;
        return;
    }
    // The textures go back to the pool they came from before it is rebuilt.
    for (Shadow* s : m.shadows) {
        ReturnTexture(s);
        s->reset = true;
        ShowLayer(s);
    }
    CancelTransitions();
    PoolDestroy(m.pool);
    // PoolBuild claims every texture, so the shadows stay blobs until the next assignment pass.
    PoolBuild(m.pool, table);
}

HShadow Create(HModel model, const float* bounds0, float bound1Radius, float scale, const float* position,
               bool priority) {
    Module& m = S();
    auto* s = new Shadow;
    std::copy_n(position, 3, s->position);
    s->priority = priority;
    // Written as negated comparisons so that a NaN size counts as oversized too. Such a shadow
    // stays a blob for life, because it never enters the shadows list.
    const bool oversized =
        !(scale * bounds0[0] < OVERSIZED_RADIUS) || !(scale * (bounds0[1] - bounds0[2]) < OVERSIZED_HEIGHT);
    if (!oversized)
        for (u32 c = 0; c < m.pool.classCount; ++c)
            if (m.pool.freeLists[c].Count() > m.pool.claims[c]) {
                s->textureClass = i32(c);
                s->textureIndex = PopTexture(i32(c));
                break;
            }
    if (s->textureClass >= 0) {
        Gather(model, 0);
        Extents(s);
        Forget(&m.drawList);
    } else {
        BlobSetup(s, bound1Radius, scale);
    }
    if (!oversized) m.shadows.Push(s);
    HShadow h = HandleCreate(s, "HShadow", 0);
    // Its sort key of 0 puts it ahead of the non-priority shadows, so it can take a texture from
    // one of them.
    if (priority && !oversized) AssignImmediate(s->position);
    return h;
}

void Render(Shadow* s) {
    Module& m = S();
    const float d = s->height * 0.5f;
    // Half the length of the overlay rectangle as seen along the sun's rays. With the sun at 45
    // degrees, height 100 and radius 50, g is about 70.7; the rectangle is 200 long and 200 * sinE
    // is about 141.4, twice g. Picture and ground rectangle therefore match.
    const float g = m.cosE * d + m.sinE * s->radius;
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, {-g, -s->radius, g, s->radius}, ORTHO_DEPTH);
    const Vec3 target{s->position[0], s->position[1], s->position[2] - d};
    // The eye stands back by half of ORTHO_DEPTH, which puts the character in the middle of the
    // depth range. Only the sun's elevation is used: the light comes from negative x, matching the
    // rectangle in ApplyExtents.
    const Vec3 eye{target.x - EYE_DISTANCE * m.cosE, target.y, target.z - EYE_DISTANCE * m.sinE};
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, eye, target, {0, 1, 0});
    if (m.drawList.Count()) GrModelAttachViewList(m.drawList.Count(), m.drawList.Data());
    GrDeviceSetRenderTarget(nullptr, m.scratch, 0);
    const u32 black = 0;
    GrDeviceClear(nullptr, CLEAR_COLOUR, &black);
    const float border[4] = {VIEWPORT_LOW, VIEWPORT_LOW, VIEWPORT_HIGH, VIEWPORT_HIGH};
    // A thin border of the target stays black, about 2.6 of 256 pixels on each side, so the
    // silhouette does not touch the texture's edge.
    GrDeviceSetViewport(nullptr, border);
    GrDeviceDrawModels(nullptr, m.drawList.Count(), m.drawList.Data(), LAYER_MASK);
    // The scratch target has to be finished before it is read as the source of the copy quad.
    GrDeviceFlush(nullptr);
    HandleRecord* texture = MapOverlayGetTexture(s->overlay, 0);
    GrDeviceSetRenderTarget(nullptr, texture, 0);
    if (m.copyQuad) GrDeviceDrawModels(nullptr, 1, &m.copyQuad, LAYER_MASK);
    GrDeviceFlush(nullptr);
    if (texture) HandleClose(texture);
    // The frame's own drawing goes on into the back buffer with its own transforms.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    static constexpr float WHOLE[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, WHOLE);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
}

u32 ColourByte(float c, u8 k, float q) {
    // With c 0.5, k 200 and q 1 the result is 155. The clamp comes before the conversion because a
    // negative float has no defined u32 value.
    const float v = std::round((255 - c * float(k)) * q);
    return u32(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

// ---- Module -------------------------------------------------------------------------------------

void AvShadowStartup() {
    Module& m = S();
    ReadSun();
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(BLOB_FILE, name);
    if (!m.blob && DeviceReady()) m.blob = GrTextureCreateFromFile(name, BLOB_TEXTURE_FLAGS);
    if (m.level >= 2) ScratchCreate();
    PoolBuild(m.pool, LEVEL_TABLES[m.level]);
    m.initialised = true;
}

void AvShadowShutdown() {
    Module& m = S();
    CancelTransitions();
    // The pool is about to go, so the indexes are dropped, not returned; a shadow closed later
    // then has nothing to push into it.
    for (Shadow* s : m.shadows) s->textureClass = s->textureIndex = -1;
    PoolDestroy(m.pool);
    if (m.blob) HandleClose(m.blob);
    m.blob = nullptr;
    ScratchDestroy();
    Forget(&m.drawList);
    m.initialised = false;
}

i32 AvShadowGetLevel() {
    return S().level;
}

void AvShadowSetLevel(i32 level) {
    ASSERT(level >= 0 && level <= AV_SHADOW_LEVEL_MAX);
    Module& m = S();
    if (level == m.level) return;
    m.level = level;
    if (level < 2) {
        ScratchDestroy();
    } else if (m.initialised) {
        ScratchCreate();
    }
    Reconfigure(LEVEL_TABLES[level]);
}

void AvShadowSetFrameStep(float dt) {
    S().frameStep = dt;
}

HShadow AvShadowCreate(HModel model, const float* position3, bool priority) {
    float b0[3] = {}, b1[3] = {};
    float scale = 1;
    if (model) {
        ModelGetBounds(model, 0, b0);
        ModelGetBounds(model, 1, b1);
        scale = ModelGetScale(model);
    }
    return Create(model, b0, b1[0], scale, position3, priority);
}

HShadow AvShadowCreateFromBounds(const float* bounds0, float bound1Radius, float scale,
                                 const float* position3, bool priority) {
    return Create(nullptr, bounds0, bound1Radius, scale, position3, priority);
}

// modelAdvanced tells the caller whether this call moved the animation on. It stays 0 for blobs
// and for shadows at zero strength, which are neither measured nor rendered. The handle must be
// valid.
void AvShadowUpdate(HShadow shadow, HModel model, const float* position3, u32 plane, float timeStep,
                    float timeScale, float cameraDistance, i32* modelAdvanced) {
    Module& m = S();
    Shadow* s = Get(shadow);
    *modelAdvanced = 0;
    std::copy_n(position3, 3, s->position);
    float q = 1;
    if (cameraDistance > FULL_STRENGTH_DISTANCE) q = (NO_STRENGTH_DISTANCE - cameraDistance) * STRENGTH_SLOPE;
    if (!(q > 0)) q = 0;
    if (s->fadeRate != 0) {
        s->fadeLevel = std::clamp(s->fadeLevel - s->fadeRate * timeStep, 0.0f, 1.0f);
        q = std::min(q, s->fadeLevel);
        // Reaching either end stops the fade, and that in turn clears transition, the signal
        // AvShadowApplyPending waits for.
        if (s->fadeLevel <= 0 || s->fadeLevel >= 1) s->fadeRate = 0;
    }
    if (s->transition && s->fadeRate == 0) s->transition = false;
    EnvSunGroup light{};
    MapGetSunGroup(0, &light);
    // One minus the brightness of color2, plus intensity1: white at intensity2 0.6 with intensity1
    // 0.1 gives 1 - 0.6 + 0.1 = 0.5. The three weights sum to 1, so white counts in full.
    float c = 1 -
              (0.212671f * light.color2.red + 0.71516f * light.color2.green + 0.072169f * light.color2.blue) *
                  light.intensity2 * (1.0f / 255) +
              light.intensity1;
    if (!(c <= DARKNESS_CAP)) c = DARKNESS_CAP;
    if (s->overlay) {
        const EnvColor& a = light.color1;
        const u32 colour = 0xFF000000u | ColourByte(c, a.red, q) << 16 | ColourByte(c, a.green, q) << 8 |
                           ColourByte(c, a.blue, q);
        MapOverlaySetColor(s->overlay, colour);
    }
    // The colour is set before this return so that the overlay really ends at zero strength.
    if (q == 0) return;
    const MapGroundPoint point{s->position[0], s->position[1], plane, 0};
    static constexpr float DIRECTION[2] = {0, 1};
    if (s->textureIndex < 0) {
        if (s->reset) {
            BlobSetupFromModel(s, model);
            s->reset = false;
        }
        if (s->overlay) MapOverlaySetPosition(s->overlay, point, DIRECTION);
        return;
    }
    *modelAdvanced = 1;
    if (s->overlay) MapOverlaySetPosition(s->overlay, point, DIRECTION);
    GrDevicePushHaze(nullptr);
    const u32 white = 0xFFFFFFFF;
    // White haze that is complete about one unit from the eye turns models seen from 12500 units
    // away into flat white shapes on the black clear.
    GrDeviceSetHaze(nullptr, &white, HAZE_START, 1 + HAZE_START);
    Gather(model, timeStep * timeScale);
    Extents(s);
    if (s->overlay && m.scratch) Render(s);
    Forget(&m.drawList);
    GrDevicePopHaze(nullptr);
}

void AvShadowFadeOut(HandleRecord* shadow, float seconds) {
    Shadow* s = Get(shadow);
    if (!s) return;
    // A duration of 2 seconds gives a rate of 0.5 per second. Zero or less ends a running fade and
    // restores the full level.
    if (seconds > 0) {
        s->fadeLevel = 1;
        s->fadeRate = 1 / seconds;
    } else {
        s->fadeLevel = 1;
        s->fadeRate = 0;
    }
}

void AvShadowAssignNearAgent(u32 agentId) {
    Module& m = S();
    // One batch at a time: a new assignment waits until the pending one has been applied or
    // cancelled.
    if (m.shadows.IsEmpty() || !m.pending.IsEmpty()) return;
    float p[3] = {};
    if (CAgentView* v = AvGetView(agentId)) std::copy_n(v->Position(), 3, p);
    SortFrom(p, m.shadows);
    WalkByClass([&m](Shadow* s, i32 target) {
        PutPending(s, target);
        // Stops Create from taking the texture that this shadow will pop later.
        if (target >= 0) ++m.pool.claims[target];
    });
}

void AvShadowApplyPending() {
    Module& m = S();
    // Tests the first entry for the whole batch, which began fading together at the same rate.
    if (m.pending.IsEmpty() || m.pending[0]->transition) return;
    for (Shadow* s : m.pending) {
        ReturnTexture(s);
        s->reset = true;
    }
    for (Shadow* s : m.pending) {
        if (s->pendingClass >= 0) s->textureIndex = PopTexture(s->pendingClass);
        s->textureClass = s->pendingClass;
        s->pendingClass = -1;
        s->fadeLevel = 0;
        s->fadeRate = -AV_SHADOW_FADE_RATE;
        // A new blob needs its rectangle rebuilt; a textured shadow is resized by Extents.
        s->reset = s->textureClass < 0;
        s->transition = false;
        ShowLayer(s);
    }
    m.pending.Clear();
}

bool AvShadowUpdateView(CAgentView* view, HandleRecord** shadow, bool controlled) {
    HModel model = view->Model();
    if (!model) {
        AvShadowClose(shadow);
        return false;
    }
    if (!*shadow) *shadow = AvShadowCreate(model, view->Position(), controlled);
    i32 advanced = 0;
    const float step = S().frameStep;
    AvShadowUpdate(*shadow, model, view->Position(), view->Plane(), step, 1,
                   DistanceToCamera(view->Position()), &advanced);
    return advanced != 0;
}

void AvShadowClose(HandleRecord** shadow) {
    // Null is accepted, and the pointer is cleared so that a second close does nothing.
    if (*shadow) HandleClose(*shadow);
    *shadow = nullptr;
}

// ---- Tests --------------------------------------------------------------------------------------

bool AvShadowGetState(HShadow shadow, AvShadowState* out) {
    const Shadow* s = Get(shadow);
    if (!s) return false;
    *out = AvShadowState{s->radius,       s->height,       s->windowRadius,
                         s->windowHeight, s->windowCount,  s->fadeLevel,
                         s->fadeRate,     s->overlay,      {},
                         s->sortKey,      s->reset,        s->textureClass,
                         s->textureIndex, s->pendingClass, s->transition,
                         s->priority};
    std::copy_n(s->position, 3, out->position);
    return true;
}

u32 AvShadowPoolTextureCount() {
    return S().pool.textures.Count();
}

HandleRecord* AvShadowPoolTexture(u32 index) {
    // The handle is lent, not given: the pool closes it.
    return index < S().pool.textures.Count() ? S().pool.textures[index] : nullptr;
}

HandleRecord* AvShadowScratchTexture() {
    return S().scratch;
}

HandleRecord* AvShadowBlobTexture() {
    return S().blob;
}

void AvShadowGetSunTerms(float* out3) {
    // The three terms are zero until AvShadowStartup has read the sun.
    out3[0] = S().sinE;
    out3[1] = S().cosE;
    out3[2] = S().cotE;
}

void AvShadowApplyExtentsForTest(HShadow shadow, float radius, float height) {
    // Bypasses the measuring of a model, so that sizes and the shrink window can be driven
    // directly.
    ApplyExtents(Get(shadow), radius, height);
}

void AvShadowSortFrom(const float* point3) {
    SortFrom(point3, S().shadows);
}
