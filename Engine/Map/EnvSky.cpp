// The sky: a dome of up to three layers per sky, a sun disc, and a cross-fade between the two
// heaviest skies around the camera, drawn by programs where the device has them and by fixed
// stages elsewhere.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvSkyInternal.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr u32 SKY_LAYER = 4;
constexpr u32 SKY_CACHE_BUCKETS = 8;
constexpr u32 SKY_CAPS_PROGRAMS = 0x80;
constexpr u32 SKY_CAPS_SHADERS = 0x100000 | 0x1000;  // both are needed for the shader path
constexpr u32 SKY_SAMPLER_WORD = 0x300;
constexpr u32 SKY_DOME_FLAGS = 0xC0;
constexpr u32 SKY_FIXED_FLAGS = 0x1C0;
constexpr u32 SKY_UPPER_FLAGS = 0x1C1;
constexpr u32 SKY_DOME_SORT = 3;
constexpr u32 SKY_UPPER_SORT = 7;
constexpr u32 SKY_SUN_OP = 7;
constexpr u32 SKY_SUN_STAGE = 0x180;
constexpr u32 SKY_SUN_SORT = 4;
constexpr float SKY_SCROLL_RATE = 0.03125f;
constexpr float SKY_UPPER_SCALE_LIMIT = 0.95f;
constexpr float SKY_FLAT_HAZE = 1e8f;  // haze height 0: the haze ends at once
constexpr u32 WHITE = 0xFFFFFFFF;

// h is the distance along negative z and r the distance from the axis, both as fractions of the
// dome radius; v is the texture row and also sets the vertex shade.
struct Ring {
    float h, r, v;
};
// The first six rings keep the full radius while h goes from 0 to 1, which makes an upright wall;
// the last five stay at h = 1 and shrink to a point, which makes a flat cap. Up is negative z
// here.
constexpr Ring RINGS[SKY_RINGS] = {
    {0, 1, 1},           {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},     {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f},   {1, 1, 0.25f},           {1, 0.5f, 0.125f},         {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953125f},
};

// Two nulls count as the same name, while a null and a real name differ, so StrCmp never sees a
// null.
bool SameName(const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    return a && b && StrCmp(a, b) == 0;
}

// The save and restore around the push leave the shared transform stack as it was found.
void SetIdentity(HGrModel model) {
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
}

// The caller owns the returned model. Its plain white material is only there until
// SkyRebuildMaterials sets the real one.
HGrModel DomeModel(float radius) {
    std::vector<EnvVertex> vertices;
    std::vector<u16> indices;
    SkyDomeGeometry(radius, &vertices, &indices);
    HGrGeoset geoset = GrGeosetCreate(u32(vertices.size()), ENV_VERTEX_FORMAT, vertices.data(), u32(indices.size()),
                                      indices.data(), 0);
    HGrModel model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    HGrMaterial placeholder = GrBuildColorMaterialDefault(WHITE);
    GrModelSetMaterial(model, placeholder);
    HandleClose(placeholder);
    GrModelSetLayer(model, SKY_LAYER);
    return model;
}

// The kind comes from the index alone: pixel programs must be numbered below
// SKY_PROGRAM_VERTEX_UPPER and vertex programs from it upwards.
HGrMaterialProgram Program(u32 which) {
    const SkyBlob blob = SkyProgramBytes(which);
    const u32 kind = which >= SKY_PROGRAM_VERTEX_UPPER ? 1 : 0;
    return GrMaterialProgramCreate(kind, blob.size, blob.bytes, SKY_CONSTANT_COUNT, SKY_CONSTANT_NAMES);
}

// A texture from an image file decoded here (16-bit colour), or a second handle of the black one.
HGrTexture DecodedTexture(EnvSky* sky, const char16_t* name) {
    void* image = nullptr;
    u32* palette = nullptr;
    u32 format = 0;
    ImgSize size{};
    // Failure still yields a handle that the caller must close, exactly as success does, so
    // callers need no separate case.
    if (!GrImageLoadFile(name, &image, &palette, &format, &size, nullptr)) return HandleDuplicate(sky->black);
    // The renderer takes power-of-two sides from 4 up; another file draws as a missing one.
    if (!EnvTextureSizeFits(size)) {
        GrImageFree(image);
        return HandleDuplicate(sky->black);
    }
    // Only the top level is sure to hold pixels: the chain is made again from it.
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    GrImageBlt(ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, ImgLevels(image), palette, GrPixelFormat(format), size, 1,
               0);
    GrImageFree(image);
    HGrTexture texture = EnvTextureFromArgb(argb, size, IMG_FMT_RGB_565);
    GrImageFree(argb);
    return texture;
}

// The renderer loads named files itself on the shader path; a name that opens no image still
// takes the black texture, so a missing file never reaches the device.
HGrTexture LoadTexture(EnvSky* sky, const char16_t* name) {
    if (!sky->shaderPath) return DecodedTexture(sky, name);
    ImgSize size{};
    // The null outputs ask for no pixels or palette; this call only finds out whether the name
    // opens as an image.
    if (!GrImageLoadFile(name, nullptr, nullptr, nullptr, &size, nullptr)) return HandleDuplicate(sky->black);
    return GrTextureCreateFromFile(name, 0);
}

// Different names can share a hash, so the full name is compared as well.
SkyCacheEntry* FindCached(EnvSky* sky, const char16_t* name) {
    return HashFind<SkyCacheEntry>(&sky->cache, StrHash(name),
                                   [name](const SkyCacheEntry* e) { return StrCmp(e->name, name) == 0; });
}

// Slot 0 goes through the cache, the other slots load anew on each call. Either way the caller
// gets a handle of its own to close, and a null name gives the black texture.
HGrTexture SkyGetTexture(EnvSky* sky, u32 slot, const char16_t* name) {
    if (!name) return HandleDuplicate(sky->black);
    if (slot != 0) return LoadTexture(sky, name);
    // This adds the entry when it is missing, so the lookup below cannot come back null.
    SkyCacheTexture(sky, name);
    return HandleDuplicate(FindCached(sky, name)->texture);
}

// Builds a single pass in which texture i uses coordinate set i. The local arrays have four
// entries, so count must not exceed 4.
HGrMaterial ProgramMaterial(EnvSky* sky, u32 pixel, HGrMaterialProgram vertex, u32 count, const HGrTexture* textures,
                            u32 flags, u32 sort) {
    const u32 words[4] = {SKY_SAMPLER_WORD, SKY_SAMPLER_WORD, SKY_SAMPLER_WORD, SKY_SAMPLER_WORD};
    const i32 sets[4] = {0, 1, 2, 3};
    const u32 perPass[1] = {count};
    const u32 passOps[1] = {0};
    return GrMaterialCreateFromPrograms(1, &sky->pixelPrograms[pixel], &vertex, perPass, textures, words, sets, nullptr,
                                        passOps, flags, sort);
}

HGrMaterial SkyDomeMaterialFixed(u32 skies, bool clouds, const HGrTexture* textures) {
    // The table is ordered by sky count, then clouds: one sky plain is 0, one with clouds 1, two
    // plain 2, two with clouds 3.
    const SkyFixedForm& form = SKY_FIXED_FORMS[(skies - 1) * 2 + (clouds ? 1 : 0)];
    HGrTexture stages[4] = {};
    // The form's slots choose from the full texture list, so a form without clouds can skip the
    // slot-1 textures.
    for (u32 i = 0; i < form.count; ++i) stages[i] = textures[form.slots[i]];
    return GrMaterialCreate(form.count, stages, form.ops, form.flags, nullptr, nullptr, SKY_FIXED_FLAGS,
                            SKY_DOME_SORT);
}

// textures: sky 1 slots 0 and 1, then sky 2's; clouds: some sky names a slot-1 texture.
HGrMaterial SkyDomeMaterial(EnvSky* sky, u32 skies, bool clouds, const HGrTexture* textures) {
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    // Programs are preferred, then the prebuilt material image, then fixed stages. A program
    // material that the device rejects is closed and drops straight to the fixed form, without
    // trying the image.
    if (sky->shaderPath && (caps & SKY_CAPS_PROGRAMS)) {
        const u32 pixel = skies == 1 ? SKY_PROGRAM_DOME_ONE : SKY_PROGRAM_DOME_TWO;
        HGrMaterial m = ProgramMaterial(sky, pixel, sky->domeVertex, skies * 2, textures, SKY_DOME_FLAGS,
                                        SKY_DOME_SORT);
        if (m && GrDeviceValidateMaterial(nullptr, m)) return m;
        if (m) HandleClose(m);
    } else if (sky->shaderPath) {
        const SkyBlob image = SkyImageBytes(skies == 1 ? SKY_IMAGE_DOME_ONE : SKY_IMAGE_DOME_TWO);
        return GrMaterialCreateFromMemory(image.size, image.bytes, skies * 2, textures, 0, nullptr, SKY_DOME_FLAGS);
    }
    return SkyDomeMaterialFixed(skies, clouds, textures);
}

HGrMaterial SkyUpperMaterial(EnvSky* sky, u32 skies, const HGrTexture* textures) {
    // The upper dome and its programs are made only on the shader path, so no fixed form exists
    // for it.
    ASSERT(sky->shaderPath);
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    if (caps & SKY_CAPS_PROGRAMS)
        return ProgramMaterial(sky, skies == 1 ? SKY_PROGRAM_UPPER_ONE : SKY_PROGRAM_UPPER_TWO, sky->upperVertex,
                               skies, textures, SKY_UPPER_FLAGS, SKY_UPPER_SORT);
    const SkyBlob image = SkyImageBytes(skies == 1 ? SKY_IMAGE_UPPER_ONE : SKY_IMAGE_UPPER_TWO);
    return GrMaterialCreateFromMemory(image.size, image.bytes, skies, textures, 0, nullptr, SKY_UPPER_FLAGS);
}

// Needs the list already cut to one or two entries, heaviest first, because the position in the
// list decides the texture slots. SkyUpdate sorts it before calling.
void SkyRebuildMaterials(EnvSky* sky, const EnvState* state) {
    const u32 skies = sky->list.Count();
    ASSERT(skies == 1 || skies == 2);
    HGrTexture dome[4] = {}, upper[2] = {};
    bool clouds = false, upperLayer = false;
    for (u32 i = 0; i < skies; ++i) {
        const EnvSkyGroup& g = EnvSettingsOfKey(state, sky->list[i].key).sky;
        dome[2 * i] = SkyGetTexture(sky, 0, g.textures[0]);
        // A sky without clouds gets the black texture here, so the two-sky material still receives
        // its four textures in fixed places.
        dome[2 * i + 1] = SkyGetTexture(sky, 1, g.textures[1]);
        upper[i] = SkyGetTexture(sky, 2, g.textures[2]);
        // One sky with clouds is enough to choose the cloud form for both.
        clouds = clouds || g.textures[1];
        upperLayer = upperLayer || g.textures[2];
    }
    // When no sky names a slot-2 texture, SkyDraw leaves the upper dome out, although its material
    // is still set below.
    sky->upperLayer = upperLayer ? 1 : 0;
    HGrMaterial m = SkyDomeMaterial(sky, skies, clouds, dome);
    GrModelSetMaterial(sky->dome, m);
    HandleClose(m);
    if (sky->upperDome) {
        HGrMaterial u = SkyUpperMaterial(sky, skies, upper);
        GrModelSetMaterial(sky->upperDome, u);
        HandleClose(u);
    }
    // Every filled slot is a handle of this function's own, duplicates included, so each is closed
    // once. With one sky the second half of the arrays stays null.
    for (HGrTexture t : dome)
        if (t) HandleClose(t);
    for (HGrTexture t : upper)
        if (t) HandleClose(t);
}

// The shader path passes the heavier sky's weight as the fourth component. The fixed path puts the
// same share into all four bytes of the dome's colour: weights 0.75 and 0.25 give a = 63, c = 192
// and the colour 0xC0C0C0C0.
void SkySetBlendWeights(EnvSky* sky) {
    ASSERT(sky->list.Count() == 2);
    if (sky->shaderPath) {
        const float weights[4] = {0, 0, 0, sky->list[0].weight};
        GrDeviceSetConstant(nullptr, sky->blendWeightsConst, weights);
        return;
    }
    // The clamp comes before the conversion because a float outside the range of u32 has no
    // defined result.
    const u32 a = u32(std::clamp(std::floor(sky->list[1].weight * 255.0f), 0.0f, 255.0f));
    const u32 c = 255 - a;
    const u32 color = c | c << 8 | c << 16 | c << 24;
    GrModelSetColor(sky->dome, &color);
}

// The sun is rebuilt whole whenever its size, texture or angle changes. Without a texture or with
// size 0 it stays null, and SkyDraw then skips it.
void SkyBuildSun(EnvSky* sky, const EnvSkyGroup& g, float angle) {
    if (sky->sun) HandleClose(sky->sun);
    sky->sun = nullptr;
    if (!g.sunTexture || g.sunSize == 0) return;
    const float half = g.sunSize * SKY_SUN_SCALE;
    Vec3 d = EnvSunDirection(angle);
    // The disc stands opposite to the light's direction: at a quarter turn the light points along
    // (0, 0, 1) and the disc sits at z = -radius, overhead in the dome.
    Vec3Scale(&d, d, -1.0f);
    EnvVertex vertices[4];
    u16 indices[6];
    // The radius is the one the domes were built with, not the current sky->radius, so the disc
    // and the domes stay in step.
    SkySunQuad(half, half, d, sky->buildRadius, vertices, indices);
    HGrGeoset geoset = GrGeosetCreate(4, ENV_VERTEX_FORMAT, vertices, 6, indices, 0);
    HGrTexture texture = LoadTexture(sky, g.sunTexture);
    const u32 op = SKY_SUN_OP, stage = SKY_SUN_STAGE;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, SKY_FIXED_FLAGS, SKY_SUN_SORT);
    sky->sun = GrModelCreate(1, &geoset);
    GrModelSetMaterial(sky->sun, material);
    GrModelSetLayer(sky->sun, SKY_LAYER);
    SetIdentity(sky->sun);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
}

// Loads the slot-0 texture of the default and of each region with a sky of its own, so that
// entering a region later finds it in the cache.
void SkyPreloadTextures(EnvSky* sky, const EnvState* state) {
    SkyCacheTexture(sky, state->defaultRecord.settings.sky.textures[0]);
    for (const EnvRecord* r : state->regions)
        if (r->settings.groupFlags & ENV_GROUP_SKY) SkyCacheTexture(sky, r->settings.sky.textures[0]);
}

// The order matters: the black texture must exist before anything loads, since failed loads
// duplicate it, and shaderPath must be known before textures, programs or the upper dome are made.
void SkyBuild(EnvSky* sky, const EnvState* state, const EnvSettings& next) {
    ASSERT(sky->radius != 0);
    sky->built = 1;
    sky->buildRadius = sky->radius;
    sky->black = GrBuildColorTexture(0, 0);
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    // Compared with the whole mask, because a non-zero test would accept a device that has just
    // one of the two bits.
    sky->shaderPath = (caps & SKY_CAPS_SHADERS) == SKY_CAPS_SHADERS;
    sky->dome = DomeModel(sky->buildRadius);
    if (sky->shaderPath) {
        sky->upperDome = DomeModel(sky->buildRadius);
        for (u32 i = 0; i < SKY_PIXEL_PROGRAMS; ++i) sky->pixelPrograms[i] = Program(i);
        sky->upperVertex = Program(SKY_PROGRAM_VERTEX_UPPER);
        sky->domeVertex = Program(SKY_PROGRAM_VERTEX_DOME);
    }
    SetIdentity(sky->dome);
    if (sky->upperDome) SetIdentity(sky->upperDome);
    if (sky->shaderPath) {
        // The indices are looked up once by name and reused for each constant set later. They are
        // used only on the shader path.
        sky->hazeScaleConst = GrMatConstGetIndex("skyHazeScale");
        sky->blendWeightsConst = GrMatConstGetIndex("skyBlendWeights0");
        sky->scroll1Const = GrMatConstGetIndex("skyCloudScroll1");
        sky->scroll2Const = GrMatConstGetIndex("skyCloudScroll2");
    }
    SkyBuildSun(sky, next.sky, next.sun.angle);
    SkyPreloadTextures(sky, state);
}

void CloseHandle(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

}  // namespace

// For example 256 by 64 fits, while 300 by 300 does not; a zero side fails too.
bool EnvTextureSizeFits(ImgSize size) {
    return size.width >= ENV_TEXTURE_MIN_SIDE && size.height >= ENV_TEXTURE_MIN_SIDE &&
           std::has_single_bit(size.width) && std::has_single_bit(size.height);
}

// argb needs room for the full mip chain, because the lower levels are written into it from the
// top one. The caller still has to free it.
HGrTexture EnvTextureFromArgb(void* argb, ImgSize size, u32 format) {
    const u32 levels = GrImageGetLevelCount(size);
    if (levels > 1) ImgGenerateMips(ImgLevels(argb), IMG_FMT_ARGB_8888, size, nullptr, 1, levels);
    void* converted = GrImageAlloc(GrPixelFormat(format), size, 0);
    GrImageBlt(ImgLevels(converted), nullptr, GrPixelFormat(format), ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size,
               0, 0);
    const u32 sides[2] = {size.width, size.height};
    HGrTexture texture = GrTextureCreate(converted, format, sides, levels, 0);
    GrImageFree(converted);
    return texture;
}

// ---- Lists ------------------------------------------------------------------------------------

void EnvListAdd(Array<EnvListEntry>* list, i32 key, float weight) {
    // A key occurs at most once: adding key 3 with 0.2 and then 0.3 leaves one entry of 0.5. The
    // weights are not normalized here.
    for (EnvListEntry& e : *list)
        if (e.key == key) {
            e.weight += weight;
            return;
        }
    list->Add() = EnvListEntry{key, weight};
}

// The total must not be zero; EnvListTruncate checks its sum before calling.
void EnvListNormalize(Array<EnvListEntry>* list, float total) {
    for (EnvListEntry& e : *list) e.weight /= total;
}

// Keeps the first n entries, so the list should be sorted by weight beforehand. The rest are
// scaled to sum to 1: 0.5, 0.3, 0.2 cut to two become 0.625 and 0.375. A zero sum leaves the
// weights alone.
void EnvListTruncate(Array<EnvListEntry>* list, u32 n) {
    if (list->Count() > n) list->Truncate(n);
    float sum = 0;
    for (const EnvListEntry& e : *list) sum += e.weight;
    if (sum > 0) EnvListNormalize(list, sum);
}

// Equal weights keep their order thanks to the stable sort, so a tie does not swap the two skies.
// Lists of one or two entries are not rescaled.
void EnvListSortPair(Array<EnvListEntry>* list) {
    ASSERT(list->Count() > 0);
    if (list->Count() > 1)
        std::stable_sort(list->begin(), list->end(),
                         [](const EnvListEntry& a, const EnvListEntry& b) { return a.weight > b.weight; });
    if (list->Count() > 2) EnvListTruncate(list, 2);
}

// Holds which skies lead and in what order, but no weights, so a fade that only shifts weights
// keeps the same key.
EnvListKey EnvListKeyOf(const Array<EnvListEntry>& list) {
    EnvListKey key;
    key.count = std::min(list.Count(), 2u);
    for (u32 i = 0; i < key.count; ++i) key.keys[i] = list[i].key;
    return key;
}

// Key -1 means the default record, any other key is an index into the regions. The result refers
// into the state and is not a copy.
const EnvSettings& EnvSettingsOfKey(const EnvState* state, i32 key) {
    if (key == -1) return state->defaultRecord.settings;
    ASSERT(key >= 0 && u32(key) < state->regions.Count());
    return state->regions[u32(key)]->settings;
}

// ---- Geometry ---------------------------------------------------------------------------------

void SkyDomeGeometry(float radius, std::vector<EnvVertex>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    for (const Ring& ring : RINGS) {
        // The shade rises from the rim to the top: v = 1 gives 0, raised to 1 below, v = 0.75
        // gives 15, v = 0.25 gives 143, and the centre of the cap 254.
        const float shade = (1 - ring.v) * (1 - ring.v) * 255.0f;
        const u32 c = std::max(u32(shade), 1u);
        const u32 color = 0xFF000000u | c << 16 | c << 8 | c;
        for (u32 i = 0; i < SKY_RING_VERTICES; ++i) {
            // The first and last vertex share a position but carry u = 1 and u = 0; with a single
            // shared vertex the last segment would run the texture backwards.
            const float a = float(i) / float(SKY_RING_VERTICES - 1) * TWO_PI;
            // The last vertex closes the ring exactly where the first starts.
            const float ca = i == SKY_RING_VERTICES - 1 ? 1.0f : std::cos(a);
            const float sa = i == SKY_RING_VERTICES - 1 ? 0.0f : std::sin(a);
            vertices->push_back(EnvVertex{ca * radius * ring.r, sa * radius * ring.r, -radius * ring.h, color,
                                          1 - float(i) / float(SKY_RING_VERTICES - 1), ring.v});
        }
    }
    // Each cell between two rings becomes two triangles that share the diagonal from a to b + 1.
    // The indices are 16-bit, so rings times vertices per ring must stay within 65536.
    for (u32 k = 0; k + 1 < SKY_RINGS; ++k)
        for (u32 i = 0; i + 1 < SKY_RING_VERTICES; ++i) {
            const u32 a = SKY_RING_VERTICES * k + i, b = SKY_RING_VERTICES * (k + 1) + i;
            for (u32 v : {a, b + 1, a + 1, a, b, b + 1}) indices->push_back(u16(v));
        }
}

// w and h are half sizes, and d should be a unit vector, since the centre is placed at d times
// radius. The quad lies at right angles to d and so faces the dome's centre.
void SkySunQuad(float w, float h, const Vec3& d, float radius, EnvVertex out[4], u16 indices[6]) {
    Vec3 c;
    Vec3Scale(&c, d, radius);
    Vec3 right{d.y, -d.x, 0};
    // A sun straight overhead has no horizontal part to turn from: keep a fixed side.
    if (!Vec3NormalizeSelf(&right)) right = Vec3{0, -1, 0};
    Vec3 up;
    Vec3Cross(&up, right, d);
    if (!Vec3NormalizeSelf(&up)) up = Vec3{0, 0, -1};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        const float sx = corners[i][0] * w, sy = corners[i][1] * h;
        out[i] = EnvVertex{c.x + right.x * sx + up.x * sy, c.y + right.y * sx + up.y * sy,
                           c.z + right.z * sx + up.z * sy, WHITE, corners[i][0] > 0 ? 1.0f : 0.0f,
                           corners[i][1] > 0 ? 1.0f : 0.0f};
    }
    // Both triangles share the edge between corners 1 and 2.
    const u16 order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(order, order + 6, indices);
}

// ---- Sky --------------------------------------------------------------------------------------

void SkyConstruct(EnvSky* sky) {
    HashConstruct(&sky->cache);
    HashInitialize(&sky->cache, HASH_NODE_OFFSET(SkyCacheEntry, node), SKY_CACHE_BUCKETS);
    sky->key = EnvListKey{};
    // Forces the first update to build materials whatever the key says.
    sky->mustRebuild = true;
}

void SkyDestroy(EnvSky* sky) {
    CloseHandle(&sky->dome);
    CloseHandle(&sky->upperDome);
    CloseHandle(&sky->sun);
    for (HandleRecord*& p : sky->pixelPrograms) CloseHandle(&p);
    CloseHandle(&sky->upperVertex);
    CloseHandle(&sky->domeVertex);
    // Each entry is unlinked before it is deleted, so the loop can ask for the first one again. An
    // entry owns both its texture handle and its copy of the name.
    while (auto* e = static_cast<SkyCacheEntry*>(HashFirst(&sky->cache))) {
        HashRemove(&sky->cache, e);
        HandleClose(e->texture);
        MemFree(e->name);
        delete e;
    }
    HashDestroy(&sky->cache);
    CloseHandle(&sky->black);
    sky->list.Clear();
    sky->built = 0;
}

void SkySetOwner(EnvSky* sky, EnvState* owner) {
    sky->owner = owner;
}

// Only sets a flag; the materials change at the next SkyUpdate.
void SkyInvalidate(EnvSky* sky) {
    sky->mustRebuild = true;
}

// Works only once SkyBuild has made the black texture. Null and known names are ignored. The entry
// keeps its own copy of the name, and a file that fails to load is stored as black, so it is not
// tried again.
void SkyCacheTexture(EnvSky* sky, const char16_t* name) {
    ASSERT(sky->black);
    if (!name || FindCached(sky, name)) return;
    auto* e = new SkyCacheEntry{};
    e->name = StrDup(name);
    e->texture = LoadTexture(sky, name);
    HashAdd(&sky->cache, e, StrHash(name));
}

// Must run while state->blended still holds the settings of the last update, because changes to
// the sun are found by comparing it with next.
void SkyUpdate(EnvSky* sky, float dt, EnvState* state, const EnvSettings& next) {
    const EnvSettings& previous = state->blended;
    bool fresh = false;
    if (!sky->built) {
        SkyBuild(sky, state, next);
        fresh = true;
    }
    // A fresh build has just made the sun from next, so it is not made twice.
    if (!fresh && (next.sky.sunSize != previous.sky.sunSize || !SameName(next.sky.sunTexture, previous.sky.sunTexture) ||
                   next.sun.angle != previous.sun.angle))
        SkyBuildSun(sky, next.sky, next.sun.angle);
    // Sorting comes before the key is taken, as the key reads the first two entries. When two
    // skies trade places the key changes and the materials are rebuilt, which keeps textures and
    // weights in the same order.
    EnvListSortPair(&sky->list);
    const EnvListKey key = EnvListKeyOf(sky->list);
    if (sky->mustRebuild || !(key == sky->key)) {
        SkyRebuildMaterials(sky, state);
        sky->key = key;
        sky->mustRebuild = false;
    }
    // Set on every update, since weights can move while the key stays the same.
    if (sky->list.Count() == 2) SkySetBlendWeights(sky);
    // The speed is that of the previous settings: speed 2 over one second adds 0.0625.
    sky->scroll1 += previous.sky.cloudSpeed1 * SKY_SCROLL_RATE * dt;
    sky->scroll2 += previous.sky.cloudSpeed2 * SKY_SCROLL_RATE * dt;
}

// The models are appended without duplicating their handles, so they still belong to the sky.
void SkyDraw(EnvSky* sky, const EnvSkyGroup& g, Array<HandleRecord*>* models) {
    if (!sky->built) return;
    if (sky->shaderPath) {
        // The shader gets the inverse square of the height, so height 2 gives 0.25; height 0 takes
        // the large constant instead of dividing by zero.
        const float haze[4] = {g.hazeHeight == 0 ? SKY_FLAT_HAZE : 1.0f / (g.hazeHeight * g.hazeHeight),
                               -g.hazeOffset, 0, 0};
        GrDeviceSetConstant(nullptr, sky->hazeScaleConst, haze);
    }
    // One texture width is 2 pi of scroll, and only the fraction is passed on: 5 pi gives 2.5 and
    // then 0.5.
    const float s1 = std::fmod(sky->scroll1 / TWO_PI, 1.0f);
    if (sky->shaderPath) {
        const float scroll1[4] = {s1, 0, 0, 0};
        GrDeviceSetConstant(nullptr, sky->scroll1Const, scroll1);
        if (sky->upperDome) {
            const float scroll2[4] = {std::fmod(sky->scroll2 / TWO_PI, 1.0f), 0, 0, 0};
            GrDeviceSetConstant(nullptr, sky->scroll2Const, scroll2);
        }
    } else {
        // Without shader constants the scroll goes through the texture transform, copied to the
        // dome before the stack is restored.
        GrTransSave(GR_TRANS_TEXTURE);
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, Vec3{s1, 0, 0});
        GrModelSetTexTransform(sky->dome, 0);
        GrTransRestore(GR_TRANS_TEXTURE, 1);
    }
    models->Add() = sky->dome;
    if (sky->upperDome && sky->upperLayer) {
        GrTransSave(GR_TRANS_MODEL);
        // Halfway between the limited dome scale and 1: 0.5 gives 0.75, and 0.95 or more gives
        // 0.975, so the upper dome stays inside the main one.
        GrTransPushScale(GR_TRANS_MODEL, (std::min(g.domeScale, SKY_UPPER_SCALE_LIMIT) + 1) / 2);
        GrModelSetTransform(sky->upperDome, 0, GrTransTop(GR_TRANS_MODEL));
        GrTransRestore(GR_TRANS_MODEL, 1);
        models->Add() = sky->upperDome;
    }
    if (sky->sun) models->Add() = sky->sun;
}
