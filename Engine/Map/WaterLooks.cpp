// The water's looks at each quality level: the textures it loads or generates, its programs and
// their constants, and the materials of every level.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/WaterInternal.h"

namespace {

constexpr u32 COLOR_TEXTURE_FLAGS = GR_TEX_EDITABLE;  // refreshed in place
constexpr u32 PATTERN_GREY = 0xFF808080;
constexpr u32 SURFACE_BLACK = 0xFF000000;
constexpr u32 CAPS_PROGRAMS = 0x80;
constexpr u32 SHADED_FLAGS = 1, LOWER_FLAGS = 0;
constexpr u32 WATER_SORT = 5;
constexpr float BUMP_LEVEL_FALLOFF = 0.75f;
constexpr float GLINT_FALLOFF = 1.6666666f;
constexpr u32 NO_SLOT = 0;  // stages without a transform never read it

// Shaded material from programs: pass 1 samples bump, reflection, ramp, surface; pass 2 bump,
// glint, ramp.
constexpr u32 SHADED_PASS_OPS[2] = {11, 3};
// Passes lie one after the other in the seven-entry arrays below and in the texture list of
// WaterMaterialShaded: entries 0-3 belong to pass 1, entries 4-6 to pass 2. A change to these
// counts must move the entries of every one of those arrays together.
constexpr u32 SHADED_PER_PASS[2] = {4, 3};
constexpr u32 SHADED_SAMPLERS[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
constexpr i32 SHADED_SOURCES[7] = {-1, -1, -1, -1, -1, -1, -1};
// These are WATER_SLOT_ values in sampler order: pattern, reflection, none, surface, then pattern,
// glint, none. NO_SLOT has the same value as WATER_SLOT_SURFACE, so only its position at the ramp
// tells the two apart.
constexpr u32 SHADED_SLOTS[7] = {2, 1, NO_SLOT, 0, 2, 3, NO_SLOT};
// The layered image's transforms (its layers 0-2) and textures.
constexpr u32 SHADED_IMAGE_TRANSFORMS[3] = {2, 1, 0};

// Two passes of fixed-function stages. The stage arrays run in parallel, pass 1's stages first,
// and have room for the five of LEVEL2; LEVEL1 fills four and leaves the last entry zero.
struct LowerForm {
    u32 passOps[2];
    u32 perPass[2];
    u32 a[5], b[5], c[5];
    u32 samplers[5];
    // In both forms the -2 sits at the stage that takes the colour texture, so it has to move
    // along if the stage order changes.
    i32 d[5];
    u32 slots[5];
};
// Level 2: bump, reflection, colour, bump, surface.
constexpr LowerForm LEVEL2 = {{7, 7},
                              {3, 2},
                              {9, 9, 3, 1, 771},
                              {23, 0, 13, 23, 13},
                              {16, 0, 0, 16, 13},
                              {0xE00, 0x1980, 0x600, 0xE00, 0xE00},
                              {-1, -1, -2, -1, -1},
                              {2, 1, NO_SLOT, 2, 0}};
// Level 1: reflection, colour, surface, pattern frame.
constexpr LowerForm LEVEL1 = {{7, 7},
                              {2, 2},
                              {9, 3, 265, 9},
                              {0, 13, 13, 14},
                              {0, 0, 0, 0},
                              {0x1980, 0x600, 0xE00, 0xE00},
                              {-1, -2, -1, -1},
                              {1, NO_SLOT, 0, 2}};
// Named constants rather than literals because WaterMaterialLevel0 passes their addresses as
// arrays of one stage.
constexpr u32 LEVEL0_OP = 8, LEVEL0_STAGE = 0xE12, LEVEL0_TRANSFORM = 0;
constexpr i32 LEVEL0_SOURCE = -1;

// Accepts an empty slot and leaves the slot null, so a maker can call it before the first build as
// well as before a rebuild.
void Close(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

// Alpha goes in the top byte: alpha 0x80, red 0x10, green 0x20, blue 0x30 give 0x80102030.
// Widening to u32 before the shift keeps an alpha of 0x80 or more out of a signed int's sign bit.
u32 Argb(EnvColor c) { return u32(c.alpha) << 24 | u32(c.red) << 16 | u32(c.green) << 8 | c.blue; }

using Fill = void (*)(void* const*, ImgSize);
// Builds a texture from texels computed in memory. The fill must write each level of the chain,
// since the texture is created with the full level count. The image is freed here, which leaves
// the returned handle as the one thing the caller has to close.
HandleRecord* Generated(GrPixelFormat format, ImgSize size, Fill fill) {
    void* image = GrImageAlloc(format, size, 0);
    fill(ImgLevels(image), size);
    const u32 sides[2] = {size.width, size.height};
    HandleRecord* texture = GrTextureCreate(image, format, sides, GrImageGetLevelCount(size), 0);
    GrImageFree(image);
    return texture;
}

// Halves both sides per level but never below 1, so a non-square chain keeps valid rows: 256x4
// becomes 64x1 at level 2, 32x1 at level 3 and 1x1 at level 8.
ImgSize LevelSize(ImgSize size, u32 level) {
    return ImgSize{std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

// The stage count is the sum of both passes, 5 for LEVEL2 and 4 for LEVEL1. The caller's array
// must hold that many handles in stage order; they are copied into a five-entry array whose rest
// stays null.
HandleRecord* LowerMaterial(const LowerForm& form, HandleRecord* const* textures) {
    const u32 stages = form.perPass[0] + form.perPass[1];
    HandleRecord* t[5] = {};
    std::copy(textures, textures + stages, t);
    return GrMaterialCreateMultiStage(2, form.passOps, form.perPass, stages, form.a, t, form.b, form.c, form.samplers,
                                      form.d, form.slots, LOWER_FLAGS, WATER_SORT);
}

}  // namespace

// ---- Generated texels -------------------------------------------------------------------------

void WaterFillFresnel(void* const* levels, ImgSize size) {
    const u32 count = GrImageGetLevelCount(size);
    for (u32 l = 0; l < count; ++l) {
        const ImgSize s = LevelSize(size, l);
        u8* row = static_cast<u8*>(levels[l]);
        for (u32 i = 0; i < s.width; ++i) {
            // Column 0 gives 255. At width 256, column 128 gives 255 / 1.5^8 = 9.95, stored as 9,
            // and column 255 still gives 1, so the ramp never reaches 0.
            const float f = 255.0f / std::pow(1.0f + float(i) / float(s.width), 8.0f);
            row[i] = u8(std::floor(f));
        }
        // The value depends on the column alone, so row 0 is computed once and copied down; levels
        // of height 1 skip this.
        for (u32 r = 1; r < s.height; ++r) std::copy(row, row + s.width, row + r * s.width);
    }
}

void WaterFillBump(void* const* levels, ImgSize size) {
    const u32 count = GrImageGetLevelCount(size);
    float m = 1;
    // The waves flatten as the levels shrink: the factor is 1, 0.75, 0.5625 and about 0.1 at level
    // 8, which lowers the peak of 112 to about 11.
    for (u32 l = 0; l < count; ++l, m *= BUMP_LEVEL_FALLOFF) {
        const ImgSize s = LevelSize(size, l);
        u8* out = static_cast<u8*>(levels[l]);
        for (u32 i = 0; i < s.height; ++i)
            for (u32 j = 0; j < s.width; ++j) {
                // Coordinates run from -0.5 to just under 0.5, with zero at column width / 2 and
                // row height / 2. Every level samples the same waves, only more coarsely.
                const float x = float(j) / float(s.width) - 0.5f, y = float(i) / float(s.height) - 0.5f;
                const float a1 = (0.85f * x - y) * 150, a2 = (0.85f * y - x) * 80;
                const float a3 = (x + y) * 140, a4 = (x + y) * 55;
                // The four weights add up to 112, which bounds the sum. At the centre texel all
                // angles are 0, so level 0 gets u = 112 and v = 0.
                const float u = (24 * std::cos(a3) + 32 * std::cos(a2) + 24 * std::cos(a1) + 32 * std::cos(a4)) * m;
                const float v = (24 * std::sin(a3) + 32 * std::sin(a2) + 24 * std::sin(a1) + 32 * std::sin(a4)) * m;
                // |u|, |v| <= 112: always a signed byte.
                out[2 * (i * s.width + j)] = u8(i8(std::lround(u)));
                // Two bytes per texel without row padding. Going through i8 keeps the two's
                // complement pattern, so -112 is stored as 144.
                out[2 * (i * s.width + j) + 1] = u8(i8(std::lround(v)));
            }
    }
}

void WaterFillGlint(void* const* levels, ImgSize size) {
    const u32 count = GrImageGetLevelCount(size);
    for (u32 l = 0; l < count; ++l) {
        const ImgSize s = LevelSize(size, l);
        u8* out = static_cast<u8*>(levels[l]);
        for (u32 i = 0; i < s.height; ++i)
            for (u32 j = 0; j < s.width; ++j) {
                const float x = float(j) / float(s.width) - 0.5f, y = float(i) / float(s.height) - 0.5f;
                // The distance is 0 at the centre, which gives 255. At side 256, the texel 64
                // columns to the right has d = 0.25 and gets 0.5833^8 x 255 = 3.4, stored as 3;
                // from d = 0.3 outwards the floor yields 0.
                const float d = std::sqrt(x * x + y * y);
                // The even power keeps the far side of 0.6 tiny and positive.
                out[i * s.width + j] = u8(std::floor(std::min(std::pow(1 - d * GLINT_FALLOFF, 8.0f) * 255, 255.0f)));
            }
    }
}

// ---- Textures ---------------------------------------------------------------------------------

void WaterUpdateColourTexture(MapWater* water, EnvColor color) {
    // The first call hands the new texture to the water. Later calls copy the new colour into the
    // existing one, so its handle, which the level 1 and level 2 materials were built with, stays
    // the same.
    water->color = color;
    HandleRecord* fresh = GrBuildColorTexture(Argb(color), COLOR_TEXTURE_FLAGS);
    if (!water->colorTexture) {
        water->colorTexture = fresh;
        return;
    }
    const u32 origin[2] = {0, 0};
    GrTextureBlt(water->colorTexture, origin, fresh, 0);
    // On this path the new texture was only the source of the copy and is still owned here.
    HandleClose(fresh);
}

void WaterMakeFresnelRamp(MapWater* water) {
    Close(&water->fresnelRamp);
    water->fresnelRamp = Generated(IMG_FMT_A_8, ImgSize{WATER_RAMP_WIDTH, WATER_RAMP_HEIGHT}, WaterFillFresnel);
}

void WaterMakePatternTextures(MapWater* water) {
    for (u32 i = 0; i < WATER_PATTERN_FRAMES; ++i) {
        // Unlike the other makers, which close what they replace, this one expects empty slots, so
        // old frames must be released before it runs again.
        ASSERT(!water->patterns[i]);
        const char16_t* name = water->patternNames[i];
        // A frame without a name still gets a plain opaque grey texture, so WaterMaterialLevel1
        // can treat named and unnamed frames alike.
        water->patterns[i] = name ? GrTextureCreateFromFile(name, 0) : GrBuildColorTexture(PATTERN_GREY, 0);
    }
}

void WaterMakeSurfaceTexture(MapWater* water) {
    Close(&water->surface);
    water->surface = water->surfaceName ? GrTextureCreateFromFile(water->surfaceName, 0)
                                        : GrBuildColorTexture(SURFACE_BLACK, 0);
}

void WaterMakeBumpTexture(MapWater* water) {
    Close(&water->bump);
    // A named file takes precedence; the computed waves are the fallback.
    water->bump = water->bumpName ? GrTextureCreateFromFile(water->bumpName, 0)
                                  : Generated(IMG_FMT_VU_88, ImgSize{WATER_BUMP_SIDE, WATER_BUMP_SIDE}, WaterFillBump);
}

void WaterMakeGlintTexture(MapWater* water) {
    Close(&water->glint);
    water->glint = Generated(IMG_FMT_L_8, ImgSize{WATER_GLINT_SIDE, WATER_GLINT_SIDE}, WaterFillGlint);
}

// ---- Programs and constants -------------------------------------------------------------------

void WaterFetchPrograms(MapWater* water) {
    // Only empty slots are filled, so a repeated call keeps the programs already made. Adding i to
    // the first program's number relies on the enum keeping the programs of a kind adjacent.
    for (u32 i = 0; i < WATER_PIXEL_PROGRAMS; ++i)
        if (!water->pixelPrograms[i]) {
            const WaterBlob b = WaterProgramBytes(WATER_PROGRAM_PIXEL_ONE + i);
            water->pixelPrograms[i] =
                GrMaterialProgramCreate(0, b.size, b.bytes, WATER_CONSTANT_COUNT, WATER_CONSTANT_NAMES);
        }
    for (u32 i = 0; i < WATER_VERTEX_PROGRAMS; ++i)
        if (!water->vertexPrograms[i]) {
            const WaterBlob b = WaterProgramBytes(WATER_PROGRAM_VERTEX_ONE + i);
            water->vertexPrograms[i] =
                GrMaterialProgramCreate(1, b.size, b.bytes, WATER_CONSTANT_COUNT, WATER_CONSTANT_NAMES);
        }
}

// Looks the indices up by the same spellings WATER_CONSTANT_NAMES gives the programs, so a rename
// has to be made in both places. The flag is set last, once all four are stored.
void WaterFetchConstants(MapWater* water) {
    water->absorptionConst = GrMatConstGetIndex("waterAbsorption");
    water->fresnelConst = GrMatConstGetIndex("waterFresnel");
    water->patternConst = GrMatConstGetIndex("waterPattern");
    water->specularConst = GrMatConstGetIndex("waterSpecularColor");
    water->constantsFetched = true;
}

// ---- Materials --------------------------------------------------------------------------------

void WaterMaterialShaded(MapWater* water, u32 passes) {
    ASSERT(passes == 1 || passes == 2);
    Close(&water->materials[0]);
    // Handles are read at this moment, so the textures and the reflection target must exist before
    // the call. Bump and ramp appear twice because each pass lists its own samplers.
    HandleRecord* textures[7] = {water->bump, water->target, water->fresnelRamp, water->surface,
                                 water->bump, water->glint,  water->fresnelRamp};
    if (GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & CAPS_PROGRAMS) {
        water->materials[0] = GrMaterialCreateFromPrograms(passes, water->pixelPrograms, water->vertexPrograms,
                                                           SHADED_PER_PASS, textures, SHADED_SAMPLERS, SHADED_SOURCES,
                                                           SHADED_SLOTS, SHADED_PASS_OPS, SHADED_FLAGS, WATER_SORT);
        return;
    }
    // The layered image has one form for both levels.
    const WaterBlob image = WaterImageBytes();
    // Takes only the first four textures, pass 1's set, and ignores the pass count.
    water->materials[0] = GrMaterialCreateFromMemory(image.size, image.bytes, 4, textures,
                                                     u32(std::size(SHADED_IMAGE_TRANSFORMS)), SHADED_IMAGE_TRANSFORMS,
                                                     SHADED_FLAGS);
}

void WaterMaterialLevel2(MapWater* water) {
    Close(&water->materials[0]);
    // Pass 1 takes the first three and pass 2 the last two, in the order of LEVEL2's columns; bump
    // is listed once for each pass.
    HandleRecord* const textures[5] = {water->bump, water->target, water->colorTexture, water->bump,
                                             water->surface};
    water->materials[0] = LowerMaterial(LEVEL2, textures);
}

// Builds one material per pattern frame, which differ only in the last texture, so the level needs
// a call for each frame it shows. Frame 0 shares its slot with the single material of the other
// levels.
void WaterMaterialLevel1(MapWater* water, u32 frame) {
    // The frame indexes both the materials and the patterns.
    ASSERT(frame < WATER_PATTERN_FRAMES);
    Close(&water->materials[frame]);
    HandleRecord* const textures[4] = {water->target, water->colorTexture, water->surface,
                                             water->patterns[frame]};
    water->materials[frame] = LowerMaterial(LEVEL1, textures);
}

// The cheapest look: one stage with the surface texture alone, so neither the reflection target
// nor the colour texture is needed.
void WaterMaterialLevel0(MapWater* water) {
    Close(&water->materials[0]);
    HandleRecord* surface = water->surface;
    water->materials[0] = GrMaterialCreate(1, &surface, &LEVEL0_OP, &LEVEL0_STAGE, &LEVEL0_SOURCE, &LEVEL0_TRANSFORM,
                                           LOWER_FLAGS, WATER_SORT);
}
