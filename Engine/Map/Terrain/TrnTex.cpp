// The terrain's texture set: its ground-texture list, lighting parameters, shine and the shader
// constants the terrain programs read.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Program-wide: every terrain's stages share the texture detail's filtering.
u32 g_stageFlags = TRN_STAGE_FLAGS_LOW;

constexpr float SHINE_STEP[4] = {-0.472f, 17.857141f, -2.0f, 3.0f};
constexpr u32 NO_CHUNK = 0xFFFFFFFF;

// Graphics objects are made only where a device may be touched.
bool Graphics() {
    return PropIsInteractive() && GrDeviceExists();
}

void Close(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

TrnRect AllChunks(const TrnTerrain* terrain) {
    return {0, 0, terrain->chunksX, terrain->chunksY};
}

void Relight(TrnTerrain* terrain) {
    TrnUpdateRefresh(terrain, AllChunks(terrain), TRN_REFRESH_RELIGHT);
}

void Retexture(TrnTerrain* terrain) {
    TrnUpdateRefresh(terrain, AllChunks(terrain), TRN_REFRESH_RETEXTURE);
}

void SetConstant(const char* name, const float* value) {
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

}  // namespace

u32 TrnStageFlags() {
    return g_stageFlags;
}

// ---- Life cycle --------------------------------------------------------------------------------

void TrnTexSetInit(TrnTexSet* set) {
    new (&set->colours) Array<u16>();
    TrnAtlasInit(&set->atlas);
    RandomPmSeed(&set->variants, 0);
    set->overlaysDropped = 0;
    set->mode = 0;
    set->option = 0;
    set->overlay = nullptr;
    set->blank = Graphics() ? GrBuildColorTextureDefault(0) : nullptr;
    set->detail = 0;
    set->ambient = TRN_AMBIENT_DEFAULT;
    set->diffuse = TRN_DIFFUSE_DEFAULT;
    set->shadowWord = 0;
    TrnTexSetSetSunElevation(set, TRN_SUN_ELEVATION_DEFAULT);
    set->lightScratch = PropIsInteractive() ? static_cast<u8*>(MEM_ALLOC(TRN_LIGHT_SCRATCH_BYTES, 0)) : nullptr;
    set->cornerX = set->cornerY = NO_CHUNK;
    set->pendingLight = set->pendingColour = nullptr;
    for (u32& p : set->paths) p = TRN_PATH_UNTRIED;
    set->shineNormalScale = 1.0f;
    set->shineHeight = set->shineScale = set->shineStrength = 0;
    set->bump = nullptr;
}

void TrnTexSetFree(TrnTexSet* set) {
    Close(&set->overlay);
    Close(&set->blank);
    Close(&set->bump);
    MemFree(set->lightScratch);
    set->lightScratch = nullptr;
    TrnTexSetDropImages(set);
    TrnAtlasFree(&set->atlas);
    set->colours.Free();
}

void TrnTexSetDropImages(TrnTexSet* set) {
    GrImageFree(set->pendingLight);
    GrImageFree(set->pendingColour);
    set->pendingLight = set->pendingColour = nullptr;
}

// ---- Setters -----------------------------------------------------------------------------------

void TrnTexSetSetSunElevation(TrnTexSet* set, float elevation) {
    set->sunElevation = elevation;
    Vec3Set(&set->sunDirection, std::cos(elevation), 0.0f, std::sin(elevation));
}

void TrnTexSetSetSunAngle(TrnTerrain* terrain, float angle) {
    TrnTexSetSetSunElevation(&terrain->texSet, angle);
    Relight(terrain);
}

void TrnTexSetSetShadowColour(TrnTerrain* terrain, u16 colour) {
    terrain->texSet.shadowWord = u32(colour) | u32(colour) << 16;
    Relight(terrain);
}

void TrnColourCapBrightness(u8* bgr, float cap) {
    const u8 top = std::max({bgr[0], bgr[1], bgr[2]});
    const float brightness = float(top) / 255.0f;
    if (brightness <= cap) return;
    const float scale = cap / brightness;
    for (u32 k = 0; k < 3; ++k) bgr[k] = u8(std::lround(float(bgr[k]) * scale));
}

u16 TrnColourPack565(const u8* bgr) {
    const u32 r = (bgr[2] * 31u + 128) / 255, g = (bgr[1] * 63u + 128) / 255, b = (bgr[0] * 31u + 128) / 255;
    return u16(r << 11 | g << 5 | b);
}

void TrnTexSetSetShadowColourRgb(TrnTerrain* terrain, const u8* bgr) {
    u8 c[3] = {bgr[0], bgr[1], bgr[2]};
    TrnColourCapBrightness(c, TRN_SHADOW_BRIGHTNESS_CAP);
    TrnTexSetSetShadowColour(terrain, TrnColourPack565(c));
}

void TrnTexSetSetAmbient(TrnTerrain* terrain, float value) {
    terrain->texSet.ambient = value;
    Relight(terrain);
}

void TrnTexSetSetDiffuse(TrnTerrain* terrain, float value) {
    terrain->texSet.diffuse = value;
    Relight(terrain);
}

void TrnTexSetSetDetail(TrnTerrain* terrain, u32 detail) {
    ASSERT(detail < TRN_TEXTURE_DETAILS);
    terrain->texSet.detail = detail;
    g_stageFlags = detail < TRN_STAGE_FLAGS_DETAIL ? TRN_STAGE_FLAGS_LOW : TRN_STAGE_FLAGS_HIGH;
}

void TrnTexSetSetMode(TrnTerrain* terrain, u32 mode) {
    ASSERT(mode < TRN_MATERIAL_MODES);
    if (terrain->texSet.mode == mode) return;
    // Tasks queued under the old mode finish with it before any chunk sees the new one.
    TrnUpdateFlush(terrain);
    terrain->texSet.mode = mode;
    Retexture(terrain);
    TrnUpdateFlush(terrain);
}

void TrnTexSetSetOption(TrnTerrain* terrain, u32 option) {
    if (terrain->texSet.option == option) return;
    TrnUpdateFlush(terrain);
    terrain->texSet.option = option;
    Retexture(terrain);
    TrnUpdateFlush(terrain);
}

void TrnTexSetSetOverlay(TrnTerrain* terrain, HandleRecord* texture) {
    Close(&terrain->texSet.overlay);
    terrain->texSet.overlay = texture ? HandleDuplicate(texture) : nullptr;
    Retexture(terrain);
}

void TrnTexSetSetShine(TrnTerrain* terrain, const char16_t* bumpFile, float strength, float scale,
                       float normalScale, float height) {
    TrnTexSet* set = &terrain->texSet;
    Close(&set->bump);
    // The values come from the archive: a height of 0 would divide by zero in the shader constant.
    if (!std::isfinite(strength) || !std::isfinite(scale) || !std::isfinite(normalScale) || !std::isfinite(height) ||
        height == 0) {
        if (strength != 0)
            LogPrint(2, u"Terrain shine turned off: height %g, strength %g, scale %g, normal scale %g.", double(height),
                     double(strength), double(scale), double(normalScale));
        strength = 0;
        height = 0;
        if (!std::isfinite(scale)) scale = 0;
        if (!std::isfinite(normalScale)) normalScale = 1.0f;
    }
    set->shineStrength = strength;
    set->shineScale = scale;
    set->shineNormalScale = normalScale;
    set->shineHeight = height;
    if (bumpFile && Graphics()) set->bump = GrTextureCreateFromFile(bumpFile, 0);
    if (GrDeviceExists()) TrnTexSetApplyShineConstants(set);
}

void TrnSetMaterialMode(TrnTerrain* terrain, u32 mode) {
    ASSERT(terrain);
    TrnTexSetSetMode(terrain, mode);
}

void TrnSetOverlayTexture(TrnTerrain* terrain, HandleRecord* texture) {
    ASSERT(terrain);
    TrnTexSetSetOverlay(terrain, texture);
}

const u16* TrnGetTextureColours(const TrnTerrain* terrain, u32* count) {
    ASSERT(terrain && count);
    *count = terrain->texSet.colours.Count();
    return terrain->texSet.colours.Data();
}

// ---- Texture list ------------------------------------------------------------------------------

void TrnTexSetLoadList(TrnTerrain* terrain, u32 count, const char16_t* const* names) {
    TrnTexSet* set = &terrain->texSet;
    TrnAtlas* atlas = &set->atlas;
    if (count > TRN_ATLAS_MAX_TEXTURES) {
        LogPrint(2, u"Terrain has %u textures; only the first %u are used.", count, TRN_ATLAS_MAX_TEXTURES);
        count = TRN_ATLAS_MAX_TEXTURES;
    }
    // Per entry: an earlier entry of the same name, a record already in the hash, or a new file.
    constexpr u32 NONE = 0xFFFFFFFF;
    Array<u32> sameAs;
    Array<TrnTexture*> found;
    Array<HFile> files;
    sameAs.SetCount(count);
    found.SetCount(count, true);
    files.SetCount(count, true);
    for (u32 i = 0; i < count; ++i) {
        sameAs[i] = NONE;
        for (u32 k = 0; k < i && sameAs[i] == NONE; ++k)
            if (StrCmpI(names[k], names[i]) == 0) sameAs[i] = k;
        if (sameAs[i] != NONE || (found[i] = TrnAtlasFind(atlas, names[i]))) continue;
        u32 error = 0;
        HFile file = FileOpen(names[i], FILE_READ, &error);
        if (file) {
            // Read-write when the archive allows it, so that the expanded form can be written back.
            if (HFile rw = FileOpen(names[i], FILE_READ | FILE_WRITE, &error)) {
                HandleClose(file);
                file = rw;
            }
        }
        files[i] = file;
    }
    atlas->records.SetCount(count ? count : 1, true);
    TrnAtlasCreate(atlas, count ? count : 1);
    if (count == 0) {
        TrnTexture* white = TrnTextureNew();
        TrnTextureCreateWhite(white);
        HashAdd(&atlas->hash, white, StrHashI(white->name));
        atlas->records[0] = white;
        TrnAtlasAdd(atlas, white);
    }
    set->colours.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        TrnTexture* record = sameAs[i] != NONE ? atlas->records[sameAs[i]] : found[i];
        // A record reused from the hash or from an earlier entry already has its slot.
        if (!record) {
            record = TrnTextureNew();
            if (files[i]) {
                TrnTextureCreate(record, names[i], files[i]);
            } else {
                record->name = StrDup(names[i]);
                TrnTextureMakeWhite(record);
                char16_t shown[PATH_MAX_CHARS];
                TrnTextureShownName(names[i], shown, PATH_MAX_CHARS);
                LogPrint(2, u"Terrain texture '%s' failed to load.Solid texture substituted.", shown);
            }
            HashAdd(&atlas->hash, record, StrHashI(record->name));
            TrnAtlasAdd(atlas, record);
        }
        atlas->records[i] = record;
        set->colours[i] = record->colour;
    }
    for (HFile f : files)
        if (f) HandleClose(f);
}

// ---- Installation ------------------------------------------------------------------------------

u32 TrnTexInstallFarCost(u32 textureClass) {
    ASSERT(textureClass < 4);
    return std::min(TRN_INSTALL_COST_MAX, TRN_INSTALL_FAR_COSTS[textureClass]);
}

namespace {

constexpr u32 LIGHT_SIDE = 256;
constexpr u32 COLOUR_SIDE = 1024;
constexpr u32 LIGHT_TEXTURE_FLAGS = GR_TEX_HAND_OVER;
constexpr u32 COLOUR_TEXTURE_FLAGS = GR_TEX_HAND_OVER | 0x10;

TrnChunk* TextureTaskChunk(TrnTerrain* terrain) {
    auto* task = static_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->tasks, TRN_TASK_TEXTURE));
    ASSERT(task);
    TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, task->chunkX, task->chunkY)];
    ASSERT(chunk);
    return chunk;
}

// Hands the pending image over to a new texture.
HGrTexture TakeImage(void** pending, u32 format, u32 side, u32 levels, u32 flags) {
    ASSERT(*pending);
    const u32 size[2] = {side, side};
    HGrTexture t = GrTextureCreate(*pending, format, size, levels, flags);
    *pending = nullptr;
    return t;
}

void Install(TrnChunk* chunk, HGrTexture light, HGrMaterial material) {
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetPendingMaterial(chunk, material);
    if (light) HandleClose(light);
    if (material) HandleClose(material);
}

}  // namespace

u32 TrnTexInstallNear(TrnTerrain* terrain, u32* budget) {
    TrnChunk* chunk = TextureTaskChunk(terrain);
    ASSERT(chunk->textureClass == 0);
    if (*budget < TRN_INSTALL_NEAR_COST) return 0;
    *budget -= TRN_INSTALL_NEAR_COST;
    TrnTexSet* set = &terrain->texSet;
    HGrTexture light = TakeImage(&set->pendingLight, IMG_FMT_DXT5, LIGHT_SIDE, TRN_TEX_LEVELS, LIGHT_TEXTURE_FLAGS);
    Install(chunk, light, TrnMatNear(set, chunk->maxHeight, set->atlas.texture, light));
    return 1;
}

u32 TrnTexInstallFar(TrnTerrain* terrain, u32* budget) {
    TrnChunk* chunk = TextureTaskChunk(terrain);
    const u32 L = chunk->textureClass;
    const u32 cost = TrnTexInstallFarCost(L);
    if (*budget < cost) return 0;
    *budget -= cost;
    TrnTexSet* set = &terrain->texSet;
    const u32 colourSide = COLOUR_SIDE >> L;
    const u32 colourLevels = GrImageGetLevelCount({colourSide, colourSide});
    HGrTexture colour =
        TakeImage(&set->pendingColour, IMG_FMT_DXT1, colourSide, colourLevels, COLOUR_TEXTURE_FLAGS);
    HGrTexture light =
        TakeImage(&set->pendingLight, IMG_FMT_DXT5, LIGHT_SIDE >> L, colourLevels - 2, LIGHT_TEXTURE_FLAGS);
    Install(chunk, light, TrnMatFar(set, chunk->maxHeight, colour, light));
    HandleClose(colour);
    return 1;
}

// ---- Materials ---------------------------------------------------------------------------------

namespace {

constexpr u32 CAPS_PROGRAMS = 0x80;
constexpr u32 CAPS_PIXEL = 0x1000 | 0x80000;
constexpr u32 LIGHT_STAGE_FLAGS = 384;
constexpr u32 PROGRAM_FLAGS = 0x1000400;
constexpr u32 FIXED_STAGE_FLAGS = 0x62;
constexpr u32 OVERLAY_STAGE_FLAGS = 2432;
constexpr u32 BLANK_STAGE_FLAGS = 0x400180;
enum : u32 { OP_FIRST = 0, OP_OVERLAY = 3, OP_BLEND = 7, OP_BLANK = 13 };
enum : u32 { PATH_NEAR = 0, PATH_FOUR_STAGE = 1, PATH_FAR = 2 };

u32 Caps() {
    return GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
}

// A one-pass material of a pixel program; the first one a path yields is put to the device, and a
// refusal closes that path for good.
HGrMaterial ProgramMaterial(TrnTexSet* set, u32 path, u32 program, u32 count, const HGrTexture* textures,
                            const u32* stageFlags) {
    u32 size = 0;
    const u8* bytes = TrnProgramBytes(program, &size);
    HGrMaterialProgram p = GrMaterialProgramCreate(0, size, bytes, 0, nullptr);
    const u32 perPass[1] = {count}, passOps[1] = {0};
    HGrMaterial m = GrMaterialCreateFromPrograms(1, &p, nullptr, perPass, textures, stageFlags, nullptr, nullptr,
                                                 passOps, PROGRAM_FLAGS, 0);
    HandleClose(p);
    if (set->paths[path] == TRN_PATH_UNTRIED) {
        if (m && GrDeviceValidateMaterial(nullptr, m)) {
            set->paths[path] = TRN_PATH_VALIDATED;
        } else {
            if (m) HandleClose(m);
            m = nullptr;
            set->paths[path] = TRN_PATH_REFUSED;
        }
    }
    return m;
}

}  // namespace

HGrMaterial TrnMatNearPlain(TrnTexSet* set, HGrTexture atlas, HGrTexture light) {
    const u32 caps = Caps(), bf = g_stageFlags;
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    if ((caps & CAPS_PROGRAMS) && set->paths[PATH_NEAR] && (caps & CAPS_PIXEL) == CAPS_PIXEL) {
        const u32 flags[4] = {bf, bf, bf, LIGHT_STAGE_FLAGS};
        if (HGrMaterial m = ProgramMaterial(set, PATH_NEAR, TRN_PROGRAM_P1, 4, textures, flags)) return m;
    }
    // The three atlas layers without the light texture.
    const u32 ops[3] = {OP_FIRST, OP_BLEND, OP_BLEND};
    const u32 flags[3] = {bf | FIXED_STAGE_FLAGS, bf | FIXED_STAGE_FLAGS, bf | FIXED_STAGE_FLAGS};
    const i32 sets[3] = {0, 1, 2};
    return GrMaterialCreate(3, textures, ops, flags, sets, nullptr, 0, 0);
}

HGrMaterial TrnMatFarPlain(TrnTexSet* set, HGrTexture colour, HGrTexture light) {
    const u32 caps = Caps(), bf = g_stageFlags;
    const HGrTexture textures[2] = {colour, light};
    if ((caps & CAPS_PROGRAMS) && set->paths[PATH_FAR] && (caps & CAPS_PIXEL) == CAPS_PIXEL) {
        const u32 flags[2] = {bf, LIGHT_STAGE_FLAGS};
        if (HGrMaterial m = ProgramMaterial(set, PATH_FAR, TRN_PROGRAM_P2, 2, textures, flags)) return m;
    }
    const u32 op = OP_FIRST, flags = bf | FIXED_STAGE_FLAGS;
    return GrMaterialCreate(1, textures, &op, &flags, nullptr, nullptr, 0, 0);
}

HGrMaterial TrnMatNearOverlay(const TrnTexSet* set, HGrTexture atlas) {
    ASSERT(set->overlay);
    const u32 bf = g_stageFlags;
    const HGrTexture textures[4] = {atlas, atlas, atlas, set->overlay};
    const u32 ops[4] = {OP_FIRST, OP_BLEND, OP_BLEND, OP_OVERLAY};
    const u32 flags[4] = {bf, bf, bf, OVERLAY_STAGE_FLAGS};
    const i32 sets[4] = {0, 1, 2, 3};
    const u32 transforms[4] = {0, 0, 0, 0};
    return GrMaterialCreate(4, textures, ops, flags, sets, transforms, 0, 0);
}

HGrMaterial TrnMatFarOverlay(const TrnTexSet* set, HGrTexture colour) {
    ASSERT(set->overlay);
    const HGrTexture textures[2] = {colour, set->overlay};
    const u32 ops[2] = {OP_FIRST, OP_OVERLAY};
    const u32 flags[2] = {g_stageFlags, OVERLAY_STAGE_FLAGS};
    const u32 transforms[2] = {0, 0};
    return GrMaterialCreate(2, textures, ops, flags, nullptr, transforms, 0, 0);
}

HGrMaterial TrnMatNearBlank(const TrnTexSet* set, HGrTexture atlas) {
    const u32 bf = g_stageFlags;
    const HGrTexture textures[4] = {atlas, atlas, atlas, set->blank};
    const u32 ops[4] = {OP_FIRST, OP_BLEND, OP_BLEND, OP_BLANK};
    const u32 flags[4] = {bf, bf, bf, BLANK_STAGE_FLAGS};
    const i32 sets[4] = {0, 1, 2, 3};
    return GrMaterialCreate(4, textures, ops, flags, sets, nullptr, 0, 0);
}

HGrMaterial TrnMatFarBlank(const TrnTexSet* set, HGrTexture colour) {
    const HGrTexture textures[2] = {colour, set->blank};
    const u32 ops[2] = {OP_FIRST, OP_BLANK};
    const u32 flags[2] = {g_stageFlags, BLANK_STAGE_FLAGS};
    return GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, 0, 0);
}

bool TrnShineApplies(const TrnTexSet* set, float chunkMaxZ) {
    return set->shineStrength != 0 && -chunkMaxZ <= set->shineHeight;
}

HGrMaterial TrnMatNear(TrnTexSet* set, float chunkMaxZ, HGrTexture atlas, HGrTexture light) {
    switch (set->mode) {
    case 1: return TrnMatNearOverlay(set, atlas);
    case 2: return TrnShineApplies(set, chunkMaxZ) ? TrnMatNearBlank(set, atlas) : TrnMatNearPlain(set, atlas, light);
    case 3: return TrnMatNearBlank(set, atlas);
    default: ASSERT(set->mode < TRN_MATERIAL_MODES); return TrnMatNearPlain(set, atlas, light);
    }
}

HGrMaterial TrnMatFar(TrnTexSet* set, float chunkMaxZ, HGrTexture colour, HGrTexture light) {
    switch (set->mode) {
    case 1: return TrnMatFarOverlay(set, colour);
    case 2: return TrnShineApplies(set, chunkMaxZ) ? TrnMatFarBlank(set, colour) : TrnMatFarPlain(set, colour, light);
    case 3: return TrnMatFarBlank(set, colour);
    default: ASSERT(set->mode < TRN_MATERIAL_MODES); return TrnMatFarPlain(set, colour, light);
    }
}

// ---- Shader constants --------------------------------------------------------------------------

void TrnTexSetShineConstants(const TrnTexSet* set, float out[6][4]) {
    const float scale = set->shineScale != 0 ? 1.0f / set->shineScale : 0.0f;
    const float height = set->shineHeight != 0 ? -1.0f / (2.0f * set->shineHeight) : 0.0f;
    const float values[6][4] = {
        {scale, scale, scale, scale},
        {set->shineStrength, set->shineStrength, set->shineStrength, set->shineStrength},
        {height, 0, 0, 0},
        {set->shineNormalScale, 0, 0, 0},
        {1, 0, 0, 0},
        {SHINE_STEP[0], SHINE_STEP[1], SHINE_STEP[2], SHINE_STEP[3]},
    };
    std::memcpy(out, values, sizeof values);
}

void TrnTexSetApplyShineConstants(const TrnTexSet* set) {
    static constexpr const char* NAMES[6] = {"trnShinyScale", "trnShinyStrength", "trnShinyHeight",
                                             "trnNScale",     "trnConst0",        "trnShinyStep"};
    float values[6][4];
    TrnTexSetShineConstants(set, values);
    for (u32 k = 0; k < 6; ++k) SetConstant(NAMES[k], values[k]);
}

void TrnLightConstants(const u8* sun, float sunIntensity, const u8* ambient, float ambientIntensity,
                       const Vec3& d, float lightAmbient[4], float lightDiffusePlusAmbient[4]) {
    // Colours are {blue, green, red}; the constants are {red, green, blue, alpha}.
    for (u32 k = 0; k < 3; ++k) {
        lightAmbient[k] = ambientIntensity * float(ambient[2 - k]) / 255.0f;
        lightDiffusePlusAmbient[k] =
            std::min(1.0f, sunIntensity * d.z * float(sun[2 - k]) / 255.0f + lightAmbient[k]);
    }
    lightAmbient[3] = 1.0f;
    lightDiffusePlusAmbient[3] = 1.0f;
}

void TrnSetLightConstants(const u8* sun, float sunIntensity, const u8* ambient, float ambientIntensity,
                          const Vec3& d) {
    static const u32 ambientIndex = GrMatConstGetIndex("lightAmbient");
    static const u32 diffuseIndex = GrMatConstGetIndex("lightDiffusePlusAmbient");
    float a[4], da[4];
    TrnLightConstants(sun, sunIntensity, ambient, ambientIntensity, d, a, da);
    GrDeviceSetConstant(nullptr, ambientIndex, a);
    GrDeviceSetConstant(nullptr, diffuseIndex, da);
}

// ---- Update hooks (the scheduler fills them) ---------------------------------------------------

void TrnUpdateRefresh(TrnTerrain* terrain, const TrnRect& chunks, u32 flags) {
    (void)terrain;
    (void)chunks;
    (void)flags;
}

void TrnUpdateFlush(TrnTerrain* terrain) {
    (void)terrain;
}
