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
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Program-wide: every terrain's stages share the texture detail's filtering.
u32 g_stageFlags = TRN_STAGE_FLAGS_LOW;

constexpr float SHINE_STEP[4] = {-0.472f, 17.857141f, -2.0f, 3.0f};
// Marks the set's corner coordinates as belonging to no chunk.
constexpr u32 NO_CHUNK = 0xFFFFFFFF;

// Graphics objects are made only where a device may be touched.
bool Graphics() {
    return PropIsInteractive() && GrDeviceExists();
}

void Close(HandleRecord** handle) {
    // The pointer is cleared after closing, so a second Close on the same field does nothing.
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
    // The name is looked up on each call, unlike in TrnSetLightConstants, which keeps its indices.
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

}  // namespace

u32 TrnStageFlags() {
    return g_stageFlags;
}

// ---- Life cycle --------------------------------------------------------------------------------

void TrnTexSetInit(TrnTexSet* set) {
    // The array is constructed in the set's existing storage. Init overwrites handles and buffers
    // without releasing them, so it needs a set that owns nothing yet.
    new (&set->colours) Array<u16>();
    TrnAtlasInit(&set->atlas);
    RandomPmSeed(&set->variants, 0);
    set->overlaysDropped = 0;
    set->mode = 0;
    set->option = 0;
    set->overlay = nullptr;
    // Stays null without graphics, as do the other handles, so a set can exist with no device.
    set->blank = Graphics() ? GrBuildColorTextureDefault(0) : nullptr;
    set->detail = 0;
    set->ambient = TRN_AMBIENT_DEFAULT;
    set->diffuse = TRN_DIFFUSE_DEFAULT;
    set->shadowWord = 0;
    // The plain setter is used because it only stores values; TrnTexSetSetSunAngle would also
    // queue relighting for a terrain.
    TrnTexSetSetSunElevation(set, TRN_SUN_ELEVATION_DEFAULT);
    set->lightScratch =
        PropIsInteractive() ? static_cast<u8*>(MEM_ALLOC(TRN_LIGHT_SCRATCH_BYTES, 0)) : nullptr;
    set->cornerX = set->cornerY = NO_CHUNK;
    set->pendingLight = set->pendingColour = nullptr;
    // Each path is judged by the device when its first material is built, in OnPath.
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
    // Images still waiting for a texture belong to the set; those already handed over were cleared
    // by TakeImage and are not freed again.
    TrnTexSetDropImages(set);
    TrnAtlasFree(&set->atlas);
    set->colours.Free();
}

void TrnTexSetDropImages(TrnTexSet* set) {
    GrImageFree(set->pendingLight);
    GrImageFree(set->pendingColour);
    // Clearing both pointers lets this be called again, and keeps TakeImage from passing on a
    // freed image.
    set->pendingLight = set->pendingColour = nullptr;
}

// ---- Setters -----------------------------------------------------------------------------------

void TrnTexSetSetSunElevation(TrnTexSet* set, float elevation) {
    set->sunElevation = elevation;
    // The elevation is in radians and the result has unit length, in the x-z plane: 0 gives (1, 0,
    // 0), and a quarter turn gives roughly (0, 0, 1).
    Vec3Set(&set->sunDirection, std::cos(elevation), 0.0f, std::sin(elevation));
}

void TrnTexSetSetSunAngle(TrnTerrain* terrain, float angle) {
    // The direction must be updated before the relight is requested, so that the new light is
    // computed from it.
    TrnTexSetSetSunElevation(&terrain->texSet, angle);
    Relight(terrain);
}

void TrnTexSetSetShadowColour(TrnTerrain* terrain, u16 colour) {
    // The same 16-bit colour fills both halves of the word: 0x1234 becomes 0x12341234.
    terrain->texSet.shadowWord = u32(colour) | u32(colour) << 16;
    Relight(terrain);
}

void TrnColourCapBrightness(u8* bgr, float cap) {
    // Brightness is the largest channel, and all three are scaled by one factor to keep the hue.
    // With a cap of 0.5, {255, 128, 0} becomes {128, 64, 0}.
    const u8 top = std::max({bgr[0], bgr[1], bgr[2]});
    const float brightness = float(top) / 255.0f;
    // For a cap of zero or more, black returns here, so the division below never sees a brightness
    // of 0.
    if (brightness <= cap) return;
    const float scale = cap / brightness;
    for (u32 k = 0; k < 3; ++k) bgr[k] = u8(std::lround(float(bgr[k]) * scale));
}

u16 TrnColourPack565(const u8* bgr) {
    // The bytes come in blue, green, red order, and adding 128 before dividing rounds to the
    // nearest step. A grey of 128 gives 16, 32 and 16, packed as 0x8410.
    const u32 r = (bgr[2] * 31u + 128) / 255, g = (bgr[1] * 63u + 128) / 255, b = (bgr[0] * 31u + 128) / 255;
    return u16(r << 11 | g << 5 | b);
}

void TrnTexSetSetShadowColourRgb(TrnTerrain* terrain, const u8* bgr) {
    // The cap works in place, so a copy protects the caller's colour.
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
    // TRN_STAGE_FLAGS_DETAIL is a threshold on the detail level, not a flag. The flags are shared
    // by all terrains and read when a material is built, so materials already made keep their old
    // ones.
    g_stageFlags = detail < TRN_STAGE_FLAGS_DETAIL ? TRN_STAGE_FLAGS_LOW : TRN_STAGE_FLAGS_HIGH;
}

void TrnTexSetSetMode(TrnTerrain* terrain, u32 mode) {
    ASSERT(mode < TRN_MATERIAL_MODES);
    // An unchanged mode returns before the two flushes, which would otherwise run all queued work
    // for nothing.
    if (terrain->texSet.mode == mode) return;
    // Tasks queued under the old mode finish with it before any chunk sees the new one.
    TrnUpdateFlush(terrain);
    terrain->texSet.mode = mode;
    Retexture(terrain);
    // The second flush runs the retexturing just requested, so the chunks have the new mode's
    // materials when this returns.
    TrnUpdateFlush(terrain);
}

void TrnTexSetSetOption(TrnTerrain* terrain, u32 option) {
    if (terrain->texSet.option == option) return;
    // The option picks between two embedded images when a material is built, so it is changed
    // between two flushes, just as the mode is.
    TrnUpdateFlush(terrain);
    terrain->texSet.option = option;
    Retexture(terrain);
    TrnUpdateFlush(terrain);
}

void TrnTexSetSetOverlay(TrnTerrain* terrain, HandleRecord* texture) {
    Close(&terrain->texSet.overlay);
    // The set holds its own duplicate and the caller keeps its handle. Mode 1 asserts that an
    // overlay is present when it builds materials, so set one before entering that mode and do not
    // clear it while there.
    terrain->texSet.overlay = texture ? HandleDuplicate(texture) : nullptr;
    Retexture(terrain);
}

void TrnTexSetSetShine(TrnTerrain* terrain, const char16_t* bumpFile, float strength, float scale,
                       float normalScale, float height) {
    TrnTexSet* set = &terrain->texSet;
    // The old bump is dropped even if no new file is given; EnsureBump then builds a plain one
    // when a bumped form first needs it.
    Close(&set->bump);
    // The values come from the archive: a height of 0 would divide by zero in the shader constant.
    if (!std::isfinite(strength) || !std::isfinite(scale) || !std::isfinite(normalScale) ||
        !std::isfinite(height) || height == 0) {
        // A strength of 0 means shine was not wanted, so nothing is reported. A NaN strength
        // compares unequal to 0 and is logged.
        if (strength != 0)
            LogPrint(2, u"Terrain shine turned off: height %g, strength %g, scale %g, normal scale %g.",
                     double(height), double(strength), double(scale), double(normalScale));
        // Zero strength is what TrnShineApplies tests, so this alone turns shine off for every
        // chunk. The remaining values are still made finite because they are sent to the device
        // below.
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
    // The constants belong to the device rather than to this set, so the last set applied is the
    // one the programs read.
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
    // The pointer leads into the set's own array, so it should not be kept across
    // TrnTexSetLoadList, which resizes it.
    return terrain->texSet.colours.Data();
}

// ---- Texture list ------------------------------------------------------------------------------

void TrnTexSetLoadList(TrnTerrain* terrain, u32 count, const char16_t* const* names) {
    TrnTexSet* set = &terrain->texSet;
    TrnAtlas* atlas = &set->atlas;
    // The cut is made before any array is sized, so every loop below stays within the limit.
    if (count > TRN_ATLAS_MAX_TEXTURES) {
        LogPrint(2, u"Terrain has %u textures; only the first %u are used.", count, TRN_ATLAS_MAX_TEXTURES);
        count = TRN_ATLAS_MAX_TEXTURES;
    }
    // Per entry: an earlier entry of the same name, a record already in the hash, or a new file.
    constexpr u32 NONE = 0xFFFFFFFF;
    // Three parallel arrays, indexed like the names, hold what the first pass finds; the second
    // pass then makes or reuses the records.
    Array<u32> sameAs;
    Array<TrnTexture*> found;
    Array<HFile> files;
    sameAs.SetCount(count);
    found.SetCount(count, true);
    // Skipped entries never get a file, yet the closing loop visits them all, so the entries must
    // start out null.
    files.SetCount(count, true);
    for (u32 i = 0; i < count; ++i) {
        sameAs[i] = NONE;
        // Names are compared without regard to case and the search stops at the first match. For
        // "a", "b", "A" the third entry gets sameAs 0 and later shares the first one's record.
        for (u32 k = 0; k < i && sameAs[i] == NONE; ++k)
            if (StrCmpI(names[k], names[i]) == 0) sameAs[i] = k;
        // The assignment inside the condition keeps the record found in the hash; such an entry
        // needs no file.
        if (sameAs[i] != NONE || (found[i] = TrnAtlasFind(atlas, names[i]))) continue;
        u32 error = 0;
        // The read-only open comes first, so a file that cannot be written still loads through
        // this handle.
        HFile file = FileOpen(names[i], FILE_READ, &error);
        if (file) {
            // Read-write when the archive allows it, so that the expanded form can be written back.
            if (HFile rw = FileOpen(names[i], FILE_READ | FILE_WRITE, &error)) {
                HandleClose(file);
                file = rw;
            }
        }
        // A null file is stored as well and leads to the white substitute in the second pass.
        files[i] = file;
    }
    // At least one record is kept, so an empty list still gives the atlas a white texture to draw
    // with.
    atlas->records.SetCount(count ? count : 1, true);
    TrnAtlasCreate(atlas, count ? count : 1);
    if (count == 0) {
        TrnTexture* white = TrnTextureNew();
        TrnTextureCreateWhite(white);
        HashAdd(&atlas->hash, white, StrHashI(white->name));
        atlas->records[0] = white;
        TrnAtlasAdd(atlas, white);
    }
    // The colours follow the list itself: an empty list has none, although the atlas holds a white
    // record.
    set->colours.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        // A repeated name points to a lower index, whose record this loop has already stored.
        TrnTexture* record = sameAs[i] != NONE ? atlas->records[sameAs[i]] : found[i];
        // A record reused from the hash or from an earlier entry already has its slot.
        if (!record) {
            record = TrnTextureNew();
            if (files[i]) {
                TrnTextureCreate(record, names[i], files[i]);
            } else {
                // The record gets its own copy of the name, and gets it before HashAdd, which
                // files the record under it.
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
        // The colour is read last, once the record is loaded or turned white.
        set->colours[i] = record->colour;
    }
    // The files stay open until all records are made, then each one opened above is closed once.
    for (HFile f : files)
        if (f) HandleClose(f);
}

// ---- Installation ------------------------------------------------------------------------------

u32 TrnTexInstallFarCost(u32 textureClass) {
    // The class indexes a table of four costs. The cap keeps a far install from asking for more
    // than TRN_INSTALL_COST_MAX.
    ASSERT(textureClass < 4);
    return std::min(TRN_INSTALL_COST_MAX, TRN_INSTALL_FAR_COSTS[textureClass]);
}

namespace {

// Sides for class 0, in texels; far installs shift them right by the texture class.
constexpr u32 LIGHT_SIDE = 256;
constexpr u32 COLOUR_SIDE = 1024;
constexpr u32 LIGHT_TEXTURE_FLAGS = GR_TEX_HAND_OVER;
constexpr u32 COLOUR_TEXTURE_FLAGS = GR_TEX_HAND_OVER | 0x10;

TrnChunk* TextureTaskChunk(TrnTerrain* terrain) {
    // The chunk comes from the task at the head of the texture queue, which is only read here and
    // not popped. The pending images must therefore belong to that same task.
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
    // Once the image is handed over the set must forget it, or TrnTexSetDropImages would free
    // memory it no longer owns.
    HGrTexture t = GrTextureCreate(*pending, format, size, levels, flags);
    *pending = nullptr;
    return t;
}

// The map's cube texture at the chunk, asked only when the chunk shines (the map keeps the handle;
// null without a map).
HGrTexture ChunkCube(const TrnTexSet* set, const TrnChunk* chunk) {
    // Mode 0 is the only one whose materials take a cube, so the map is not asked in the others.
    if (set->mode != 0 || !TrnShineApplies(set, chunk->maxHeight)) return nullptr;
    const float at[3] = {chunk->originX, chunk->originY, chunk->maxHeight};
    return MapGetCubeTexture(at);
}

void Install(TrnChunk* chunk, HGrTexture light, HGrMaterial material) {
    // Both handles must still be open while the chunk takes them; this side's handles are closed
    // afterwards. The cube is not among them because the map keeps it.
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetPendingMaterial(chunk, material);
    if (light) HandleClose(light);
    if (material) HandleClose(material);
}

}  // namespace

u32 TrnTexInstallNear(TrnTerrain* terrain, u32* budget) {
    TrnChunk* chunk = TextureTaskChunk(terrain);
    ASSERT(chunk->textureClass == 0);
    // Too small a budget returns 0 before anything is touched, so the task and its pending image
    // can be tried again later. The test also keeps the unsigned subtraction from wrapping.
    if (*budget < TRN_INSTALL_NEAR_COST) return 0;
    *budget -= TRN_INSTALL_NEAR_COST;
    TrnTexSet* set = &terrain->texSet;
    HGrTexture light =
        TakeImage(&set->pendingLight, IMG_FMT_DXT5, LIGHT_SIDE, TRN_TEX_LEVELS, LIGHT_TEXTURE_FLAGS);
    // The atlas texture is shared by the near chunks and stays with the atlas, so it is not closed
    // here.
    Install(chunk, light,
            TrnMatNear(set, chunk->maxHeight, set->atlas.texture, light, ChunkCube(set, chunk)));
    return 1;
}

u32 TrnTexInstallFar(TrnTerrain* terrain, u32* budget) {
    TrnChunk* chunk = TextureTaskChunk(terrain);
    const u32 L = chunk->textureClass;
    const u32 cost = TrnTexInstallFarCost(L);
    if (*budget < cost) return 0;
    *budget -= cost;
    TrnTexSet* set = &terrain->texSet;
    // Each class halves the sides: class 1 gives 512 for colour and 128 for light, class 3 gives
    // 128 and 32.
    const u32 colourSide = COLOUR_SIDE >> L;
    const u32 colourLevels = GrImageGetLevelCount({colourSide, colourSide});
    HGrTexture colour =
        TakeImage(&set->pendingColour, IMG_FMT_DXT1, colourSide, colourLevels, COLOUR_TEXTURE_FLAGS);
    // The light side is a quarter of the colour side, two halvings less, so it gets two levels
    // fewer and both chains end at the same size.
    HGrTexture light =
        TakeImage(&set->pendingLight, IMG_FMT_DXT5, LIGHT_SIDE >> L, colourLevels - 2, LIGHT_TEXTURE_FLAGS);
    Install(chunk, light, TrnMatFar(set, chunk->maxHeight, colour, light, ChunkCube(set, chunk)));
    // Install closes only the light and the material, so the colour handle is closed here.
    HandleClose(colour);
    return 1;
}

// ---- Materials ---------------------------------------------------------------------------------

namespace {

// Without this bit the plain and shiny forms use embedded material images instead of separate
// programs.
constexpr u32 CAPS_PROGRAMS = 0x80;
// Has requires both bits together, here and in CAPS_SHINE.
constexpr u32 CAPS_PIXEL = 0x1000 | 0x80000;
constexpr u32 CAPS_SHINE = 0x1000 | 0x100000;
constexpr u32 LIGHT_STAGE_FLAGS = 384;
constexpr u32 PROGRAM_FLAGS = 0x1000400;
constexpr u32 FOUR_STAGE_FLAGS = 0x1000000;
constexpr u32 FIXED_STAGE_FLAGS = 0x62;
constexpr u32 OVERLAY_STAGE_FLAGS = 2432;
constexpr u32 BLANK_STAGE_FLAGS = 0x400180;
constexpr u32 SHINE_DETAIL = 2;  // bumped shine above it
// Bump texture colours as 0xAARRGGBB (bytes 255, 0, 0, 255 and 255, 128, 128, 255).
constexpr u32 NEAR_BUMP_COLOUR = 0xFF0000FF;
constexpr u32 FAR_BUMP_COLOUR = 0xFF8080FF;
enum : u32 { OP_FIRST = 0, OP_OVERLAY = 3, OP_BLEND = 7, OP_BLANK = 13 };
// Indices into the set's paths, each of which keeps its own verdict.
enum : u32 { PATH_NEAR = 0, PATH_FOUR_STAGE = 1, PATH_FAR = 2 };
// The shine pass is added to the ground.
constexpr u32 PASS_OPAQUE = 0, PASS_ADD = 3;
// Stage inputs of the four-stage form: texture colour and alpha.
constexpr u32 USE_TEXTURE = 0x1 | 0x2;
constexpr u32 KEEP_ALPHA = 16;

u32 Caps() {
    return GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
}

bool Has(u32 caps, u32 bits) {
    // All the bits must be present: 0x1000 tested against CAPS_PIXEL, 0x81000, is false.
    return (caps & bits) == bits;
}

HGrMaterial Validated(HGrMaterial m) {
    // Takes over the handle: the caller gets the same one back, or null after it has been closed.
    if (m && GrDeviceValidateMaterial(nullptr, m)) return m;
    if (m) HandleClose(m);
    return nullptr;
}

// The first material a path yields is put to the device; a refusal closes that path for good.
HGrMaterial OnPath(TrnTexSet* set, u32 path, HGrMaterial m) {
    // With a verdict in place, later materials pass through without being validated again. They
    // can still be null if creation failed, so callers test the result.
    if (set->paths[path] != TRN_PATH_UNTRIED) return m;
    m = Validated(m);
    // A material that could not be created counts as refused too.
    set->paths[path] = m ? TRN_PATH_VALIDATED : TRN_PATH_REFUSED;
    return m;
}

HGrMaterialProgram Program(u32 which) {
    u32 size = 0;
    const u8* bytes = TrnProgramBytes(which, &size);
    // Returns a new handle that the caller must close, as ProgramMaterial does.
    return GrMaterialProgramCreate(0, size, bytes, 0, nullptr);
}

// Pass 1 the ground's pixel program; pass 2, when `shineVertex` is a program, the shine added.
HGrMaterial ProgramMaterial(u32 ground, u32 groundCount, u32 shinePixel, u32 shineVertex, u32 shineCount,
                            const HGrTexture* textures, const u32* stageFlags) {
    // TRN_PROGRAM_COUNT as the vertex program means no shine pass, and the pixel program number
    // given with it is then ignored.
    const bool shine = shineVertex < TRN_PROGRAM_COUNT;
    HGrMaterialProgram pixel[2] = {Program(ground), shine ? Program(shinePixel) : nullptr};
    HGrMaterialProgram vertex[2] = {nullptr, shine ? Program(shineVertex) : nullptr};
    // Textures and stage flags run on from one pass to the next: the ground's entries first, then
    // the shine's. The bumped near form uses 4 + 4 = 8.
    const u32 perPass[2] = {groundCount, shineCount}, passOps[2] = {PASS_OPAQUE, PASS_ADD};
    HGrMaterial m =
        GrMaterialCreateFromPrograms(shine ? 2 : 1, pixel, shine ? vertex : nullptr, perPass, textures,
                                     stageFlags, nullptr, nullptr, passOps, PROGRAM_FLAGS, 0);
    // The programs are needed only while the material is created, so they are closed whether or
    // not that succeeded.
    for (HGrMaterialProgram p : pixel)
        if (p) HandleClose(p);
    for (HGrMaterialProgram p : vertex)
        if (p) HandleClose(p);
    return m;
}

HGrMaterial Embedded(u32 which, u32 count, const HGrTexture* textures) {
    u32 size = 0;
    const u8* bytes = TrnEmbeddedMaterialBytes(which, &size);
    return GrMaterialCreateFromMemory(size, bytes, count, textures, 0, nullptr, 0);
}

// The plain and lit images come in two forms, the second chosen by the set's option.
u32 WithOption(const TrnTexSet* set, u32 which) {
    // Relies on each option form directly following its plain form in the numbering of embedded
    // images.
    return set->option ? which + 1 : which;
}

// Without the light pixel program: the atlas layers by their alphas, then the chunk darkened towards
// the light texture's own (shadow) colour by its alpha.
HGrMaterial FourStage(const HGrTexture* textures) {
    const u32 bf = g_stageFlags;
    const u32 passOps[1] = {PASS_OPAQUE}, perPass[1] = {4};
    const u32 usage[4] = {USE_TEXTURE, USE_TEXTURE, USE_TEXTURE, USE_TEXTURE};
    const u32 colourOps[4] = {OP_FIRST, OP_BLEND, OP_BLEND, OP_BLEND};
    const u32 alphaOps[4] = {OP_FIRST, KEEP_ALPHA, KEEP_ALPHA, KEEP_ALPHA};
    // The fourth stage, the light texture, does not take the detail's filtering flags.
    const u32 flags[4] = {bf, bf, bf, 0};
    const i32 sets[4] = {0, 1, 2, 3};
    return GrMaterialCreateMultiStage(1, passOps, perPass, 4, usage, textures, colourOps, alphaOps, flags,
                                      sets, nullptr, FOUR_STAGE_FLAGS, 0);
}

void EnsureBump(TrnTexSet* set, u32 colour) {
    // An existing bump is kept, whether it came from a file or an earlier call; the colour matters
    // only when one has to be built.
    if (!set->bump) set->bump = GrBuildColorTextureDefault(colour);
}

// The shiny forms of one role: near (ground program P1 over A, A, A, L) or far (P2 over T, L).
struct ShinyRole {
    u32 ground;
    u32 bumpColour;
    // Embedded images for devices without CAPS_PROGRAMS, with the bump texture and without it.
    u32 embeddedBumped, embeddedShine;
};
constexpr ShinyRole NEAR_SHINY = {TRN_PROGRAM_P1, NEAR_BUMP_COLOUR, TRN_EMBEDDED_NEAR_BUMPED_SHINE,
                                  TRN_EMBEDDED_NEAR_SHINE};
constexpr ShinyRole FAR_SHINY = {TRN_PROGRAM_P2, FAR_BUMP_COLOUR, TRN_EMBEDDED_FAR_BUMPED_SHINE,
                                 TRN_EMBEDDED_FAR_SHINE};

// Null when the device draws none of the shiny forms.
HGrMaterial Shiny(TrnTexSet* set, const ShinyRole& role, u32 groundCount, const HGrTexture* ground,
                  HGrTexture cube) {
    const u32 caps = Caps(), bf = g_stageFlags;
    // Without a cube there is nothing to reflect, so the caller falls back to its plain form.
    if (!cube || !Has(caps, CAPS_SHINE)) return nullptr;
    // Eight slots are enough for the largest case, four ground textures and four for bumped shine.
    HGrTexture textures[8] = {};
    u32 flags[8] = {};
    for (u32 i = 0; i < groundCount; ++i) {
        textures[i] = ground[i];
        // The last ground texture is the light texture, and it has its own flags.
        flags[i] = i + 1 < groundCount ? bf : LIGHT_STAGE_FLAGS;
    }
    // The shine pass's textures start right after the ground's: slot 4 for near, slot 2 for far.
    HGrTexture* shine = textures + groundCount;
    if (set->detail > SHINE_DETAIL) {
        EnsureBump(set, role.bumpColour);
        if (set->bump) {
            // The program reads the bump texture from three stages and the cube from the fourth.
            shine[0] = shine[1] = shine[2] = set->bump;
            shine[3] = cube;
            HGrMaterial m = nullptr;
            if (caps & CAPS_PROGRAMS) {
                for (u32 k = 0; k < 4; ++k) flags[groundCount + k] = bf;
                m = Validated(ProgramMaterial(role.ground, groundCount, TRN_PROGRAM_P4, TRN_PROGRAM_V2, 4,
                                              textures, flags));
            } else {
                // The image names the bump texture once.
                HGrTexture list[8] = {};
                for (u32 i = 0; i < groundCount; ++i) list[i] = ground[i];
                list[groundCount] = set->bump;
                list[groundCount + 1] = cube;
                m = Validated(Embedded(role.embeddedBumped, groundCount + 2, list));
            }
            // A refused bumped form has already been closed, so the simpler form below can be
            // tried with the same ground textures.
            if (m) return m;
        }
    }
    // The cube replaces the bump in the first shine slot; the slots after it may still hold old
    // entries, but the counts passed below exclude them.
    shine[0] = cube;
    flags[groundCount] = bf;
    HGrMaterial m = nullptr;
    if (caps & CAPS_PROGRAMS)
        m = ProgramMaterial(role.ground, groundCount, TRN_PROGRAM_P3, TRN_PROGRAM_V1, 1, textures, flags);
    else
        m = Embedded(role.embeddedShine, groundCount + 1, textures);
    // Shiny forms are put to the device each time they are built; they have no remembered path,
    // unlike the plain forms.
    return Validated(m);
}

}  // namespace

// Tries the forms from best to simplest: an embedded image if the device lacks CAPS_PROGRAMS,
// otherwise the ground program, then four stages, then three atlas layers without light.
HGrMaterial TrnMatNearPlain(TrnTexSet* set, HGrTexture atlas, HGrTexture light) {
    const u32 caps = Caps(), bf = g_stageFlags;
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    if (!(caps & CAPS_PROGRAMS)) return Embedded(WithOption(set, TRN_EMBEDDED_NEAR_PLAIN), 4, textures);
    // A path state of zero skips this form. An untried path is let through so that OnPath can
    // judge it.
    if (set->paths[PATH_NEAR] && Has(caps, CAPS_PIXEL)) {
        const u32 flags[4] = {bf, bf, bf, LIGHT_STAGE_FLAGS};
        HGrMaterial m = ProgramMaterial(TRN_PROGRAM_P1, 4, 0, TRN_PROGRAM_COUNT, 0, textures, flags);
        // A null result, whether refused or not created, falls through to the next form.
        if ((m = OnPath(set, PATH_NEAR, m))) return m;
    }
    if (set->paths[PATH_FOUR_STAGE])
        if (HGrMaterial m = OnPath(set, PATH_FOUR_STAGE, FourStage(textures))) return m;
    // The three atlas layers without the light texture.
    const u32 ops[3] = {OP_FIRST, OP_BLEND, OP_BLEND};
    const u32 flags[3] = {bf | FIXED_STAGE_FLAGS, bf | FIXED_STAGE_FLAGS, bf | FIXED_STAGE_FLAGS};
    const i32 sets[3] = {0, 1, 2};
    // The last resort is returned without validation, because nothing simpler follows it.
    return GrMaterialCreate(3, textures, ops, flags, sets, nullptr, 0, 0);
}

// Like TrnMatNearPlain but with no four-stage step: if the program fails, only the colour texture
// is drawn.
HGrMaterial TrnMatFarPlain(TrnTexSet* set, HGrTexture colour, HGrTexture light) {
    const u32 caps = Caps(), bf = g_stageFlags;
    const HGrTexture textures[2] = {colour, light};
    if (!(caps & CAPS_PROGRAMS)) return Embedded(WithOption(set, TRN_EMBEDDED_FAR_PLAIN), 2, textures);
    if (set->paths[PATH_FAR] && Has(caps, CAPS_PIXEL)) {
        const u32 flags[2] = {bf, LIGHT_STAGE_FLAGS};
        HGrMaterial m = ProgramMaterial(TRN_PROGRAM_P2, 2, 0, TRN_PROGRAM_COUNT, 0, textures, flags);
        if ((m = OnPath(set, PATH_FAR, m))) return m;
    }
    const u32 op = OP_FIRST, flags = bf | FIXED_STAGE_FLAGS;
    return GrMaterialCreate(1, textures, &op, &flags, nullptr, nullptr, 0, 0);
}

HGrMaterial TrnMatNearShiny(TrnTexSet* set, HGrTexture atlas, HGrTexture light, HGrTexture cube) {
    const HGrTexture ground[4] = {atlas, atlas, atlas, light};
    // Shiny returns null when no shiny form works, and the chunk is then drawn plain rather than
    // left without a material.
    if (HGrMaterial m = Shiny(set, NEAR_SHINY, 4, ground, cube)) return m;
    return TrnMatNearPlain(set, atlas, light);
}

HGrMaterial TrnMatFarShiny(TrnTexSet* set, HGrTexture colour, HGrTexture light, HGrTexture cube) {
    const HGrTexture ground[2] = {colour, light};
    if (HGrMaterial m = Shiny(set, FAR_SHINY, 2, ground, cube)) return m;
    return TrnMatFarPlain(set, colour, light);
}

HGrMaterial TrnMatNearLit(const TrnTexSet* set, HGrTexture atlas, HGrTexture light) {
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    // The lit form is always an embedded image, whatever the device's capabilities.
    return Embedded(WithOption(set, TRN_EMBEDDED_NEAR_LIT), 4, textures);
}

HGrMaterial TrnMatFarLit(const TrnTexSet* set, HGrTexture colour, HGrTexture light) {
    const HGrTexture textures[2] = {colour, light};
    return Embedded(WithOption(set, TRN_EMBEDDED_FAR_LIT), 2, textures);
}

HGrMaterial TrnMatNearOverlay(const TrnTexSet* set, HGrTexture atlas) {
    // The overlay takes the light texture's place in the last stage, so this form shows no baked
    // light.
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
    // The three atlas layers are blended as in the other near forms, with the blank texture
    // applied over them.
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
    // The height is compared with the negated top of the chunk, so shine needs a top at or above
    // minus the height. With a height of 20, a top of -10 shines and a top of -30 does not.
    return set->shineStrength != 0 && -chunkMaxZ <= set->shineHeight;
}

HGrMaterial TrnMatNear(TrnTexSet* set, float chunkMaxZ, HGrTexture atlas, HGrTexture light, HGrTexture cube) {
    const bool shine = TrnShineApplies(set, chunkMaxZ);
    // Mode 0 lets the chunk's height choose between shiny and plain, and mode 2 uses the same test
    // to choose between blank and plain. The other modes ignore it.
    switch (set->mode) {
        case 0:
            return shine ? TrnMatNearShiny(set, atlas, light, cube) : TrnMatNearPlain(set, atlas, light);
        case 1:
            return TrnMatNearOverlay(set, atlas);
        case 2:
            return shine ? TrnMatNearBlank(set, atlas) : TrnMatNearPlain(set, atlas, light);
        case 3:
            return TrnMatNearBlank(set, atlas);
        case 4:
            return TrnMatNearLit(set, atlas, light);
        default:
            ASSERT(set->mode < TRN_MATERIAL_MODES);
            return nullptr;
    }
}

// Must handle the modes just as TrnMatNear does, or near and far chunks of one terrain would be
// drawn differently.
HGrMaterial TrnMatFar(TrnTexSet* set, float chunkMaxZ, HGrTexture colour, HGrTexture light, HGrTexture cube) {
    const bool shine = TrnShineApplies(set, chunkMaxZ);
    switch (set->mode) {
        case 0:
            return shine ? TrnMatFarShiny(set, colour, light, cube) : TrnMatFarPlain(set, colour, light);
        case 1:
            return TrnMatFarOverlay(set, colour);
        case 2:
            return shine ? TrnMatFarBlank(set, colour) : TrnMatFarPlain(set, colour, light);
        case 3:
            return TrnMatFarBlank(set, colour);
        case 4:
            return TrnMatFarLit(set, colour, light);
        default:
            ASSERT(set->mode < TRN_MATERIAL_MODES);
            return nullptr;
    }
}

// ---- Shader constants --------------------------------------------------------------------------

void TrnTexSetShineConstants(const TrnTexSet* set, float out[6][4]) {
    // The programs get reciprocals, and a zero input gives 0 instead of a division by zero. A
    // scale of 4 becomes 0.25, and a height of 20 becomes -1/40 = -0.025.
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
    // The size is taken from the local array because out, as a parameter, is only a pointer.
    std::memcpy(out, values, sizeof values);
}

void TrnTexSetApplyShineConstants(const TrnTexSet* set) {
    // The names must stay in the row order of TrnTexSetShineConstants, since row k is sent under
    // name k.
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
        // The index 2 - k turns the byte order around, so k = 0 reads red from byte 2.
        lightAmbient[k] = ambientIntensity * float(ambient[2 - k]) / 255.0f;
        // The sun counts by the vertical part of its direction, and the sum is capped at 1. Full
        // red sun with d.z 0.5 and an ambient term of 0.2 gives 0.7; with d.z 1 the 1.2 is cut to
        // 1. The ambient term alone is not capped.
        lightDiffusePlusAmbient[k] =
            std::min(1.0f, sunIntensity * d.z * float(sun[2 - k]) / 255.0f + lightAmbient[k]);
    }
    lightAmbient[3] = 1.0f;
    lightDiffusePlusAmbient[3] = 1.0f;
}

void TrnSetLightConstants(const u8* sun, float sunIntensity, const u8* ambient, float ambientIntensity,
                          const Vec3& d) {
    // The indices are looked up on the first call only and reused for the rest of the run.
    static const u32 ambientIndex = GrMatConstGetIndex("lightAmbient");
    static const u32 diffuseIndex = GrMatConstGetIndex("lightDiffusePlusAmbient");
    float a[4], da[4];
    // Both constants come from one calculation, since the diffuse one already includes the ambient
    // term.
    TrnLightConstants(sun, sunIntensity, ambient, ambientIntensity, d, a, da);
    GrDeviceSetConstant(nullptr, ambientIndex, a);
    GrDeviceSetConstant(nullptr, diffuseIndex, da);
}
