// Inside the look module: the program-wide default textures and materials, texture loading by
// model-relative names, the switches, and the part-material builders.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlLook.h"

enum : u32 {
    MDL_TEX_CLEAR,
    MDL_TEX_GREY,
    MDL_TEX_LIGHT_GREY,
    MDL_TEX_MISSING,
    MDL_TEX_DARK_GREEN,
    MDL_TEX_WHITE,
    MDL_TEX_SHADE,
    MDL_TEX_RED_MARKER,
    MDL_TEX_GREEN_MARKER,
    MDL_TEX_BLUE_MARKER,
    MDL_TEX_RED,
    MDL_TEX_GREEN,
    MDL_TEX_DEFAULT_COUNT,
};

enum : u32 {
    MDL_MAT_RED,
    MDL_MAT_GREEN,
    MDL_MAT_WHITE,
    MDL_MAT_WHITE_B,
    MDL_MAT_FALLBACK,
    MDL_MAT_RED_MARKER,
    MDL_MAT_GREEN_MARKER,
    MDL_MAT_BLUE_MARKER,
    MDL_MAT_FLAT,
    MDL_MAT_DEFAULT_COUNT,
};

// Stage fields of the model data.
inline constexpr u32 MDL_SLOT_MASK = 0x1F;
inline constexpr u32 MDL_BLIT_SECOND = 0x20;  // the stage also takes the texture one index higher
inline constexpr u32 MDL_TEXTURE_INDEX_MASK = 0x7F;
inline constexpr u32 MDL_TEXTURE_CUBE = 0x80;
inline constexpr u32 MDL_PART_WORD_TEX20 = 0x8;

// Texture flags passed to the loader.
enum : u32 {
    MDL_TEXFLAG_PART = 0x20,
    MDL_TEXFLAG_FLAT = 0x40,
    MDL_TEXFLAG_80 = 0x80,
};

// The device setting the special materials read, and its bits.
inline constexpr u32 MDL_DEVICE_SETTING = 18;
enum : u32 {
    MDL_SETTING_PROGRAMS = 0x80,
    MDL_SETTING_SPECIAL = 0x1000,
};

void MdlTexDefaultsEnsure();
bool MdlTexDefaultsMade();
void MdlTexDefaultsRelease();
HGrTexture MdlTexDefault(u32 which);
HGrMaterial MdlMatDefault(u32 which);
HGrMaterialProgram MdlTexGlowProgram();

// The name a model's texture (or material file) loads by; false for an empty result.
bool MdlTexResolveName(const char16_t* model, const char16_t* name, char16_t* out, u32 size);
HGrTexture MdlTexLoad(const char16_t* model, const char16_t* name, u32 cube, u32 flags);
// The texture of the mip-level view; never fails (the white texture for files it cannot use).
HGrTexture MdlTexMipLevel(const char16_t* model, const char16_t* name);
// Recolours the colour blocks of levels 1 and later of a DXT1, DXT3 or DXT5 image; the levels walked.
u32 MdlTexRecolourMipLevels(void* image, u32 format, ImgSize size);
// Prints a name for a log line: its archive id as "%#08x" for an id name.
const char* MdlTexShownName(const char16_t* name, char* out, u32 size);

// Destroys every set of the model file (its record goes).
void MdlMatSetDestroyAll(CModelData* data);

u32 MdlShadingMode();
i32 MdlImmediateCount();

// Variant words: up to four codes, descending, empty bytes last.
u32 MdlVariantAdd(u32 word, u32 code);
u32 MdlVariantRemove(u32 word, u32 code);
// The tint colour (0xAARRGGBB) of shading parameter 0.
u32 MdlTintColor(const float* param);

// One part's stages as a builder takes them.
struct MdlStages {
    u32 count = 0;
    HGrTexture textures[MDL_STAGE_LIMIT] = {};
    u32 ops[MDL_STAGE_LIMIT] = {};
    u32 flags[MDL_STAGE_LIMIT] = {};
    i32 sources[MDL_STAGE_LIMIT] = {};
    u32 transforms[MDL_STAGE_LIMIT] = {};
};

// Builders: each answers 0 when it cannot express the stages or the device cannot draw the result.
HGrMaterial MdlPartPlainCreate(const MdlStages& s, u32 materialFlags, u32 sort);
u32 MdlPartSortMapping(u32 sort, u32 firstOp);
HGrMaterial MdlPartSpecial(const MdlStages& s, u32 materialFlags, u32 sort, const u32* effectFlags,
                           bool forced);
HGrMaterial MdlPartMultiPass(const MdlStages& s, u32 materialFlags, u32 sort, const u32* effectFlags,
                             bool forced);
HGrMaterial MdlPartSinglePass(const MdlStages& s, u32 materialFlags, u32 sort);
HGrMaterial MdlPartTwoStage(const MdlStages& s, u32 materialFlags, u32 sort);
HGrMaterial MdlPartAllOp3(const MdlStages& s, u32 materialFlags, u32 sort);

// The built-in material records (renderer material files) the special materials use.
enum : u32 {
    MDL_RECORD_G2_MODE0,
    MDL_RECORD_G2_MODE1,
    MDL_RECORD_G3_MODE0,
    MDL_RECORD_G3_MODE1,
    MDL_RECORD_G4,
    MDL_RECORD_COUNT,
};
const std::vector<u8>& MdlBuiltinRecord(u32 which);
// The glow program's record.
const std::vector<u8>& MdlBuiltinGlowProgram();
