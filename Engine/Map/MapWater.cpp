// The water object's life, its chunk and the per-frame update: waves, the choice of quality level,
// the reflection target, the disc and the transforms and constants each frame sets.
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/WaterInternal.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
// Periods are in the unit of dt. The weights add up to 1.5 and WaterAdvanceWaves doubles the sum,
// so the surface moves at most 3 x waveAmplitude from its rest height.
constexpr float WAVE_PERIODS[3] = {21.96f, 6.73f, 2.7f};
constexpr float WAVE_WEIGHTS[3] = {0.75f, 0.5f, 0.25f};

// Device setting 18: what the device can draw.
constexpr u32 CAPS_LOWER_LEVELS = 0x10000;
constexpr u32 CAPS_SHADED_LEVELS = 0x1000 | 0x100000;  // both, as the sky's shader path
// Device setting 23: video memory enough for the large reflection target.
constexpr u32 HIGH_MODE_MEMORY = 0x4000000;
constexpr u32 TARGET_HIGH_HEIGHT = 512, TARGET_HIGH_WIDTH = 1024;
constexpr u32 TARGET_NORMAL_HEIGHT = 256, TARGET_NORMAL_WIDTH = 512;
constexpr u32 TARGET_MAX_ASPECT = 8;

constexpr float SURFACE_SCALE = 0.00025f;
constexpr float SURFACE_SPEED = 0.01f;
constexpr float PATTERN_SCALE_LEVEL1 = 0.001f;
constexpr float PATTERN_SCALE_BUMP = 0.0005f;
constexpr float BUMP_SPEED = 0.02f;
constexpr float BUMP_MATRIX_SCALE = 0.04f;
// Frames per unit of dt: the 32 pattern frames take 3 units to go round.
constexpr float PATTERN_FRAME_RATE = 10.666667f;
constexpr float FRESNEL_CONSTANT_SCALE = 4.0f;
constexpr float GLINT_MIN_SIZE = 1e-6f;  // a glint size of 0 would make the scale infinite

constexpr u32 DISC_RINGS = 16;
constexpr u32 DISC_RING_VERTICES = 24;
constexpr u32 DISC_VERTEX_FORMAT = 5;  // position and normal

// Process-wide: every water object shares them.
struct Clocks {
    // Angles in radians, brought back below a full turn by WaterAdvanceWaves.
    float phases[3] = {};
    Vec2 surfaceOffset{0, 0};
    Vec2 bumpOffset{0, 0};
    // Counted in pattern frames, not in time; its whole part is the frame to show.
    float patternClock = 0;
};
// WaterRelease leaves these alone, so waves and drift go on without a jump when a water object is
// rebuilt.
Clocks s_clocks;

void Close(HandleRecord** handle) {
    // Clearing the pointer afterwards makes closing twice harmless, which WaterRelease needs
    // because it also runs on objects already released.
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

void FreeName(char16_t** name) {
    if (*name) MemFree(*name);
    *name = nullptr;
}

// Null and empty names both become null. The copy belongs to the water object and is freed through
// FreeName.
char16_t* CopyName(const char16_t* name) { return name && *name ? StrDup(name) : nullptr; }

// Packs as 0xAARRGGBB: alpha 255, red 1, green 2, blue 3 give 0xFF010203.
u32 Argb(EnvColor c) { return u32(c.alpha) << 24 | u32(c.red) << 16 | u32(c.green) << 8 | c.blue; }

bool SameColor(EnvColor a, EnvColor b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

// The absorption colour's alpha is kept off both ends: 0 and 255 mean something else to the blend.
EnvColor ClampAbsorption(EnvColor c) {
    c.alpha = std::clamp<u8>(c.alpha, 1, 254);
    return c;
}

void SetConstant(u32 index, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, index, v);
}

// Pattern names of the chunk: exactly 32 non-empty ones, in animation order.
bool StoreNames(MapWater* water, const char16_t* names) {
    if (!names) return false;
    const char16_t* at[WATER_PATTERN_FRAMES] = {};
    u32 count = 0;
    // The names lie one after another, each with its own terminator, and an empty string ends the
    // list.
    for (const char16_t* p = names; *p; p += StrLen(p) + 1) {
        // Checked before the store, so a 33rd name cannot be written past the array.
        if (count == WATER_PATTERN_FRAMES) return false;
        at[count++] = p;
    }
    if (count != WATER_PATTERN_FRAMES) return false;
    // Copies are made only after the count is known to be right, so a bad list leaves patternNames
    // untouched.
    for (u32 i = 0; i < WATER_PATTERN_FRAMES; ++i) water->patternNames[i] = StrDup(at[i]);
    return true;
}

void PushTranslation(u32 stack, float x, float y, float z) {
    // The stack stays saved on return: the caller must pair this with a GrTransRestore once it has
    // used the top matrix.
    GrTransSave(stack);
    GrTransPushIdentity(stack);
    GrTransTranslate(stack, Vec3{x, y, z});
}

// Slot `slot` of the model maps world (x, y) to scale x (x, y) + offset.
void SetPlanarMapping(HandleRecord* model, u32 slot, float scale, Vec2 offset) {
    GrTransSave(GR_TRANS_TEXTURE);
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransPushScaleTranslate(GR_TRANS_TEXTURE, Vec3{scale, scale, 1}, Vec3{offset.x, offset.y, 0});
    GrModelSetTexTransform(model, slot);
    GrTransRestore(GR_TRANS_TEXTURE, 1);
}

// The view rectangle at depth 1 onto (0, 0)-(1, 1), then scale and offset.
void SetProjectedMapping(HandleRecord* model, u32 slot, Vec2 offset, Vec2 scale) {
    Vec2 slopes{};
    GrTransGetProjectionSlopes(&slopes);
    GrTransSave(GR_TRANS_TEXTURE);
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransPushRectMap(GR_TRANS_TEXTURE, Vec4{-slopes.x, -slopes.y, slopes.x, slopes.y}, Vec4{0, 0, 1, 1}, offset,
                       scale, true);
    GrModelSetTexTransform(model, slot);
    GrTransRestore(GR_TRANS_TEXTURE, 1);
}

void SetGlintMapping(const MapWater* water, const Vec3& camera, const Vec3& d, float glintSize) {
    // The sun's mirror image in the water, as the camera sees it.
    const float r = water->radius;
    // A point radius units from the camera against d, with its z mirrored in the surface: for
    // water at z 10, a point at z -90 lands at 110.
    const Vec3 p{camera.x - r * d.x, camera.y - r * d.y, 2 * water->z - (camera.z - r * d.z)};
    Vec3 view{};
    GrTransTransformPoints(GR_TRANS_VIEW, false, 1, &p, &view);
    const Vec4 in{view.x, view.y, view.z, 1};
    Vec4 projected{};
    GrTransProjectPoints(1, &in, &projected);
    // Keeps the division below defined when the projected w is 0.
    const float w = projected.w != 0 ? projected.w : 1;
    const float px = projected.x / w, py = projected.y / w;
    // A smaller glint size gives a larger scale: size 0.1 gives k = 5. For px = 0 the offset is
    // then 0.5 - 2.5 = -2, and the point at 0.5 maps to 0.5 x 5 - 2 = 0.5, the middle of the glint
    // texture.
    const float k = 1.0f / (2.0f * std::max(glintSize, GLINT_MIN_SIZE));
    // The point sits at (px + 1) / 2 of the target's mapping; centre it and scale about it.
    SetProjectedMapping(water->model, WATER_SLOT_GLINT,
                        Vec2{0.5f - 0.5f * k * (px + 1), 0.5f - 0.5f * k * (py + 1)}, Vec2{k, k});
}

void SetBumpMatrix(HandleRecord* model, u32 level, float strength) {
    const float b = strength * BUMP_MATRIX_SCALE;
    GrTransSave(GR_TRANS_TEXTURE2);
    GrTransPushIdentity(GR_TRANS_TEXTURE2);
    // Map data may hold 0 or a negative strength: the per-axis push takes any value here.
    GrTransPushScale3(GR_TRANS_TEXTURE2, Vec3{b, b, b});
    // Level 2 puts the matrix on the pattern slot; the shaded levels put it on the surface and
    // reflection slots, and level 4 also on the glint, whose texture the other levels close.
    if (level == 2) {
        GrModelSetTexTransform2(model, WATER_SLOT_PATTERN);
    } else {
        GrModelSetTexTransform2(model, WATER_SLOT_SURFACE);
        GrModelSetTexTransform2(model, WATER_SLOT_REFLECTION);
        if (level == 4) GrModelSetTexTransform2(model, WATER_SLOT_GLINT);
    }
    GrTransRestore(GR_TRANS_TEXTURE2, 1);
}

// Makes the level's material(s) again over the current textures.
void RebuildMaterials(MapWater* water) {
    switch (water->level) {
        case 4: WaterMaterialShaded(water, 2); break;
        case 3: WaterMaterialShaded(water, 1); break;
        case 2: WaterMaterialLevel2(water); break;
        case 1:
            // Level 1 has a material for each pattern frame and the animation switches between
            // them, so all must be made again, not just the one on show.
            for (u32 f = 0; f < WATER_PATTERN_FRAMES; ++f) WaterMaterialLevel1(water, f);
            break;
        default: WaterMaterialLevel0(water); break;
    }
}

bool TryLevel(MapWater* water, u32 level) {
    switch (level) {
        case 4: WaterMaterialShaded(water, 2); break;
        case 3: WaterMaterialShaded(water, 1); break;
        case 2: WaterMaterialLevel2(water); break;
        // One frame is enough to learn whether the device takes level 1; WaterConfigure makes the
        // others once it has.
        default: WaterMaterialLevel1(water, 0); break;
    }
    // The makers return nothing, so a missing first material is how their failure shows. It must
    // be tested before the device is asked to validate it.
    return water->materials[0] && GrDeviceValidateMaterial(nullptr, water->materials[0]);
}

// Closes the textures the level does not sample.
void CloseUnused(MapWater* water) {
    // Level 0 keeps the surface texture alone. Closing a handle that was never made does nothing,
    // so no level needs to know which textures exist.
    const u32 l = water->level;
    if (l != 1 && l != 2) Close(&water->colorTexture);
    if (l < 3) Close(&water->fresnelRamp);
    if (l != 1)
        for (HandleRecord*& t : water->patterns) Close(&t);
    if (l < 2) Close(&water->bump);
    if (!WaterLevelUsesTarget(l)) {
        Close(&water->target);
        water->targetWidth = water->targetHeight = 0;
    }
    if (l != 4) Close(&water->glint);
}

}  // namespace

// ---- Life -------------------------------------------------------------------------------------

MapWater* WaterCreateDefault() {
    void* block = MEM_ALLOC(sizeof(MapWater), 0);
    return ::new (block) MapWater();
}

MapWater* WaterImport(u32 size, const void* data, const char16_t* names) {
    MapWater* water = WaterCreateDefault();
    // An empty chunk means high mode, while a short one or one of another version keeps the mode
    // of a default object. No input makes this function return null.
    if (size == 0)
        water->mode = WATER_MODE_HIGH;
    else if (data && size >= WATER_CHUNK_BYTES && LeRead32(data) == WATER_CHUNK_VERSION)
        water->mode = static_cast<const u8*>(data)[4] ? WATER_MODE_HIGH : WATER_MODE_NORMAL;
    if (names && *names && !StoreNames(water, names))
        LogPrint(2, u"MapWater: the pattern list does not hold %u names; the patterns are grey",
                 WATER_PATTERN_FRAMES);
    return water;
}

void WaterRelease(MapWater* water) {
    // Drops what WaterConfigure can make again; names, mode, radius, programs and the allowed
    // levels survive. The null model is what tells WaterConfigure to build from the start.
    Close(&water->model);
    for (HandleRecord*& m : water->materials) Close(&m);
    Close(&water->colorTexture);
    Close(&water->fresnelRamp);
    for (HandleRecord*& t : water->patterns) Close(&t);
    Close(&water->surface);
    Close(&water->bump);
    Close(&water->target);
    water->targetWidth = water->targetHeight = 0;
    Close(&water->glint);
    water->level = WATER_LEVEL_NONE;
    water->frame = 0;
    water->visible = 0;
}

void WaterFree(MapWater* water) {
    if (!water) return;
    WaterRelease(water);
    // Programs outlive WaterRelease, so they are closed here and nowhere else in this code.
    for (HandleRecord*& p : water->pixelPrograms) Close(&p);
    for (HandleRecord*& p : water->vertexPrograms) Close(&p);
    for (char16_t*& n : water->patternNames) FreeName(&n);
    FreeName(&water->surfaceName);
    FreeName(&water->bumpName);
    water->~MapWater();
    MemFree(water);
}

void WaterCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->water);
    record->water = WaterCreateDefault();
}

u32 WaterImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* dependencies,
                       MsProgress*, MapRecord* record) {
    ASSERT(record && !record->water);
    // Null data counts as an empty chunk whatever size says, and so selects high mode.
    record->water = WaterImport(data ? size : 0, data, dependencies);
    return 1;
}

void WaterDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    WaterFree(static_cast<MapWater*>(record->water));
    record->water = nullptr;
}

// ---- Per frame --------------------------------------------------------------------------------

u32 WaterUpdate(MapWater* water, const Vec3& camera, float dt, const Vec3& sunDirection, EnvColor sunColor,
                const WaterSettings& settings) {
    ASSERT(water);
    // The order matters: the waves set the z that WaterDrawUpdate places the disc at, and
    // WaterConfigure provides the model it asserts.
    WaterAdvanceWaves(water, dt, settings);
    WaterConfigure(water, settings);
    WaterDrawUpdate(water, dt, camera, sunDirection, sunColor, settings);
    // The result is 1 only when a reflection could show: the level samples the target, the
    // absorption is not fully transparent and the pattern is not fully opaque.
    return WaterLevelUsesTarget(water->level) && settings.absorption.alpha != 0 && settings.pattern.alpha != 255
               ? 1
               : 0;
}

void WaterAdvanceWaves(MapWater* water, float dt, const WaterSettings& settings) {
    float s = 0;
    for (u32 i = 0; i < 3; ++i) {
        float& phase = s_clocks.phases[i];
        phase += dt * TWO_PI / WAVE_PERIODS[i];
        // One long frame may carry the phase several turns on.
        if (phase >= TWO_PI) phase = std::fmod(phase, TWO_PI);
        s += WAVE_WEIGHTS[i] * std::sin(phase);
    }
    // Height is given upwards but z grows downwards, hence the minus: height 50 with no waves
    // gives z = -50.
    water->z = 2 * settings.waveAmplitude * s - settings.height;
}

u32 WaterWantedLevel(const WaterSettings& s) {
    // Fresnel outranks bump, and specular counts only together with it. Level 0 is never asked
    // for; it is what remains when the device refuses the rest.
    if (s.fresnel > 0) return s.specular != 0 ? 4 : 3;
    return s.bumpStrength > 0 ? 2 : 1;
}

bool WaterLevelUsesTarget(u32 level) { return level >= 1 && level <= 4; }

void WaterConfigure(MapWater* water, const WaterSettings& settings) {
    const u32 wanted = WaterWantedLevel(settings);
    // A wanted level that was refused does not count as a change. If 4 failed and 3 is in use,
    // allowed[4] is 0 and the water is not torn down again on every frame.
    if ((water->level != wanted && water->allowed[wanted]) || water->radius != settings.radius) {
        WaterRelease(water);
        water->radius = settings.radius;
    }
    if (water->model) {
        // With a model in place only the screen size or mode can still matter. A new target means
        // new materials, and the disc must then be given the new first one.
        if (WaterLevelUsesTarget(water->level) && WaterResizeTarget(water)) {
            RebuildMaterials(water);
            WaterBuildDisc(water, water->radius);
        }
        return;
    }
    // Textures for every level are made before any level is tried, since the materials are built
    // over them and a refusal moves on to the next level down.
    WaterUpdateColourTexture(water, water->color);
    WaterMakeFresnelRamp(water);
    WaterMakePatternTextures(water);
    WaterMakeSurfaceTexture(water);
    WaterMakeBumpTexture(water);
    WaterResizeTarget(water);
    WaterMakeGlintTexture(water);
    WaterFetchPrograms(water);
    // Only ever cleared: reading them afresh would retry a level the device refused.
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    if (!(caps & CAPS_LOWER_LEVELS))
        for (u32 l = 1; l < WATER_LEVELS; ++l) water->allowed[l] = 0;
    if ((caps & CAPS_SHADED_LEVELS) != CAPS_SHADED_LEVELS) water->allowed[3] = water->allowed[4] = 0;
    water->level = 0;
    // Tries from the top down, skipping levels above the wanted one. The loop ends before 0, which
    // needs no trial.
    for (u32 l = WATER_LEVELS - 1; l >= 1; --l) {
        if (wanted < l || !water->allowed[l]) continue;
        if (TryLevel(water, l)) {
            water->level = l;
            break;
        }
        water->allowed[l] = 0;
    }
    if (water->level == 1)
        for (u32 f = 1; f < WATER_PATTERN_FRAMES; ++f) WaterMaterialLevel1(water, f);
    else if (water->level == 0)
        WaterMaterialLevel0(water);
    // Has to wait until the level is settled: a lower level may need a texture that a refused one
    // did not.
    CloseUnused(water);
    WaterBuildDisc(water, water->radius);
}

u32 WaterResizeTarget(MapWater* water) {
    // The mode itself is lowered, so a later call does not go back to high by itself.
    if (water->mode == WATER_MODE_HIGH && GrDeviceGetSetting(nullptr, GR_SETTING_VIDEO_MEMORY) < HIGH_MODE_MEMORY)
        water->mode = WATER_MODE_NORMAL;
    const u32 screenW = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
    const u32 screenH = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    u32 w = 0, h = 0;
    // At least 2 pixels a side, because normal mode shifts by one less than the high bit, which
    // would be -1 for a side of 1.
    if (screenW >= 2 && screenH >= 2) {
        if (water->mode == WATER_MODE_HIGH) {
            // The largest power of two within the screen, then capped: 1920 x 1080 gives 1024 x
            // 512 in high mode and 512 x 256 in normal mode.
            h = std::min(1u << MathHighBit(screenH), TARGET_HIGH_HEIGHT);
            w = std::min(1u << MathHighBit(screenW), TARGET_HIGH_WIDTH);
        } else {
            h = std::min(1u << (MathHighBit(screenH) - 1), TARGET_NORMAL_HEIGHT);
            w = std::min(1u << (MathHighBit(screenW) - 1), TARGET_NORMAL_WIDTH);
        }
        // The target is never taller than wide nor wider than 8 times its height: a 1024 x 64
        // screen gets 512 x 64.
        if (h > w)
            h = w;
        else if (TARGET_MAX_ASPECT * h < w)
            w = TARGET_MAX_ASPECT * h;
    }
    // No target at size 0 also counts as unchanged; otherwise a tiny screen would have its
    // materials and disc rebuilt each frame.
    if (w == water->targetWidth && h == water->targetHeight && (water->target || w == 0)) return 0;
    Close(&water->target);
    water->targetWidth = w;
    water->targetHeight = h;
    // A screen too small for any target leaves none: the materials sample nothing there.
    if (w == 0) return 1;
    const u32 size[2] = {w, h};
    water->target = GrTextureCreateRenderTarget(size, 0);
    GrDeviceMarkTexturesUsed(nullptr, 1, &water->target);
    return 1;
}

void WaterDiscGeometry(float radius, std::vector<WaterVertex>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    // The centre is vertex 0, and 16 rings of 24 follow it, 385 vertices in all, well within u16
    // indices. The normal points up, towards negative z.
    vertices->push_back(WaterVertex{0, 0, 0, 0, 0, -1});
    for (u32 i = 0; i < DISC_RINGS; ++i) {
        const float t = float(i) / float(DISC_RINGS - 1);
        // Squaring t crowds the rings near the centre: ring 1 lies at 1/225 of the radius, ring 15
        // at the full radius.
        const float r = t * t * radius;
        for (u32 j = 0; j < DISC_RING_VERTICES; ++j) {
            // Dividing by 23 puts the last vertex of a ring on top of its first, so the 23 quads
            // between neighbours close the ring without wrapping the index.
            const float a = float(j) / float(DISC_RING_VERTICES - 1) * TWO_PI;
            vertices->push_back(WaterVertex{r * std::cos(a), r * std::sin(a), 0, 0, 0, -1});
        }
    }
    for (u32 j = 0; j + 1 < DISC_RING_VERTICES; ++j)
        for (u32 v : {0u, j + 2, j + 1}) indices->push_back(u16(v));
    for (u32 v : {0u, 1u, DISC_RING_VERTICES}) indices->push_back(u16(v));
    for (u32 e = 0; e + 1 < DISC_RINGS; ++e)
        for (u32 j = 0; j + 1 < DISC_RING_VERTICES; ++j) {
            // The 1 skips the centre vertex. For e = 0, j = 0 the quad is 1, 2, 26, 25, split into
            // 1-2-26 and 1-26-25. The literals 24 and 25 below stand for DISC_RING_VERTICES and
            // one more, and must change with it.
            const u32 a = DISC_RING_VERTICES * e + j + 1;
            for (u32 v : {a, a + 1, a + 25, a, a + 25, a + 24}) indices->push_back(u16(v));
        }
}

void WaterBuildDisc(MapWater* water, float radius) {
    std::vector<WaterVertex> vertices;
    std::vector<u16> indices;
    WaterDiscGeometry(radius, &vertices, &indices);
    HandleRecord* geoset = GrGeosetCreate(u32(vertices.size()), DISC_VERTEX_FORMAT, vertices.data(),
                                          u32(indices.size()), indices.data(), 0);
    Close(&water->model);
    water->model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    GrModelSetPartMaterial(water->model, 0, water->materials[0]);
    GrModelSetLayer(water->model, WATER_LAYER);
    // Must agree with the first material set above: WaterDrawUpdate swaps materials only when the
    // frame number changes.
    water->frame = 0;
}

void WaterDrawUpdate(MapWater* water, float dt, const Vec3& camera, const Vec3& sunDirection, EnvColor sunColor,
                     const WaterSettings& s) {
    ASSERT(water->model);
    const u32 partColor = Argb(s.pattern);
    GrModelSetPartColor(water->model, 0, &partColor);
    water->visible = s.absorption.alpha != 0 || s.pattern.alpha != 0 ? 1 : 0;
    // Fully transparent water skips the rest, so the drift offsets and the pattern clock stand
    // still, while the waves still move.
    if (!water->visible) return;
    const u32 level = water->level;

    PushTranslation(GR_TRANS_MODEL, 0, 0, water->z);
    GrModelSetTransform(water->model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);

    s_clocks.surfaceOffset.x += dt * s.surfaceSpeed * SURFACE_SPEED * s.windX;
    s_clocks.surfaceOffset.y += dt * s.surfaceSpeed * SURFACE_SPEED * s.windY;
    SetPlanarMapping(water->model, WATER_SLOT_SURFACE, s.surfaceScale * SURFACE_SCALE, s_clocks.surfaceOffset);
    if (level >= 1 && level <= 4) SetProjectedMapping(water->model, WATER_SLOT_REFLECTION, Vec2{0, 0}, Vec2{1, 1});
    if (level == 4) SetGlintMapping(water, camera, sunDirection, s.glintSize);
    if (level == 1) {
        SetPlanarMapping(water->model, WATER_SLOT_PATTERN, s.patternScale * PATTERN_SCALE_LEVEL1, Vec2{0, 0});
    } else if (level >= 2 && level <= 4) {
        // Subtracted where the surface offset is added, so for speeds of the same sign the two
        // layers drift against each other.
        s_clocks.bumpOffset.x -= dt * s.bumpSpeed * BUMP_SPEED * s.windX;
        s_clocks.bumpOffset.y -= dt * s.bumpSpeed * BUMP_SPEED * s.windY;
        SetPlanarMapping(water->model, WATER_SLOT_PATTERN, s.patternScale * PATTERN_SCALE_BUMP, s_clocks.bumpOffset);
        SetBumpMatrix(water->model, level, s.bumpStrength);
    }

    const EnvColor absorption = ClampAbsorption(s.absorption);
    // Only levels 1 and 2 keep this texture; levels 3 and 4 get the same colour as a constant
    // below. The clamped colour is both compared and passed on.
    if ((level == 1 || level == 2) && !SameColor(absorption, water->color))
        WaterUpdateColourTexture(water, absorption);

    if (level == 3 || level == 4) {
        if (!water->constantsFetched) WaterFetchConstants(water);
        SetConstant(water->absorptionConst, absorption.red / 255.0f, absorption.green / 255.0f,
                    absorption.blue / 255.0f, absorption.alpha / 255.0f);
        SetConstant(water->patternConst, s.pattern.red / 255.0f, s.pattern.green / 255.0f, s.pattern.blue / 255.0f,
                    s.pattern.alpha / 255.0f);
        const float f = s.fresnel * FRESNEL_CONSTANT_SCALE;
        SetConstant(water->fresnelConst, f, f, f, f);
        if (level == 4) {
            // One division by 255 serves both factors, as the sun's channels are still bytes: red
            // 255 with specular 1 gives 1.
            const float k = s.specular / 255.0f;
            SetConstant(water->specularConst, sunColor.red * k, sunColor.green * k, sunColor.blue * k, 1);
        }
    }

    if (level == 1 && s.patternScale != 0) {
        // The remainder keeps the clock below 32: 31.9 + 0.2 becomes 0.1 and shows frame 0 again.
        // A pattern scale of 0 stops the animation.
        s_clocks.patternClock = std::fmod(s_clocks.patternClock + dt * PATTERN_FRAME_RATE, float(WATER_PATTERN_FRAMES));
        const u32 frame = u32(std::floor(s_clocks.patternClock)) % WATER_PATTERN_FRAMES;
        if (frame != water->frame) {
            ASSERT(water->materials[frame]);
            water->frame = frame;
            GrModelSetPartMaterial(water->model, 0, water->materials[frame]);
        }
    }
}

// ---- Names and modes --------------------------------------------------------------------------

void WaterSetSurfaceTexture(MapWater* water, const char16_t* name) {
    // Releasing first makes the next WaterConfigure build everything with the new name. The old
    // name is freed before the copy, so name must not point to it.
    WaterRelease(water);
    FreeName(&water->surfaceName);
    water->surfaceName = CopyName(name);
}

void WaterSetBumpTexture(MapWater* water, const char16_t* name) {
    WaterRelease(water);
    FreeName(&water->bumpName);
    water->bumpName = CopyName(name);
}

void WaterSetReflectionMode(MapWater* water, u32 mode) {
    const u32 m = mode ? WATER_MODE_HIGH : WATER_MODE_NORMAL;
    // Setting the same mode again costs nothing; a real change throws away the device objects, and
    // the next WaterConfigure builds them for the new size.
    if (m == water->mode) return;
    WaterRelease(water);
    water->mode = m;
}

// ---- Drawing ----------------------------------------------------------------------------------

void WaterRenderReflection(MapWater* water, u32 count, HandleRecord* const* models) {
    // Without a target (level 0, or a screen too small for one) there is nothing to render into.
    if (!water->target) return;
    // The renderer switches targets only between scenes.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, water->target, 1);
    // The plane's value is -z + water z + 1, which is zero one unit below the surface: for water
    // at z 10 it is positive down to z 11.
    const float plane[4] = {0, 0, -1, water->z + 1};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const u32 black = 0;
    GrDeviceClear(nullptr, WATER_CLEAR_DEPTH, &black);
    GrDeviceDrawModels(nullptr, count, models, 0);
    // The models must be drawn before the target and the clip plane are taken away again.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);  // the back buffer with its own depth
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

void WaterDrawReflection(MapWater* water, u32 count, HandleRecord* const* models) {
    WaterRenderReflection(water, count, models);
}

void WaterAppendModel(MapWater* water, Array<HandleRecord*>* models) {
    // WaterRelease clears visible along with the model, so released water is skipped here and
    // never reaches the assertion.
    if (!water->visible) return;
    ASSERT(water->model);
    // The list gets the water's own handle without a new reference, so it must be used before the
    // water is released or its disc rebuilt.
    models->Add() = water->model;
}

// The z of the last WaterAdvanceWaves, waves included; a higher surface gives a smaller value.
float WaterGetHeight(const MapWater* water) { return water->z; }
u32 WaterGetLevel(const MapWater* water) { return water->level; }

// The clocks belong to the process, so a new water object alone would not start them from zero.
void WaterResetClocksForTest() { s_clocks = Clocks{}; }
