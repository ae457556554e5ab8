// Model textures: names relative to the model, the per-model and per-instance slots, the program-wide
// default textures and materials, and the mip-level view's recoloured textures.
#include <bit>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/MdlTexInternal.h"
#include "Engine/Model/ModelApi.h"
#include "Os/OsPath.h"

namespace {

// Indexed by the MDL_TEX_ values, as DEFAULT_MATERIALS below is by the MDL_MAT_ values. A row put
// in the middle shifts the meaning of those after it.
constexpr u32 DEFAULT_COLORS[MDL_TEX_DEFAULT_COUNT] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFF003000, 0xFFFFFFFF,
    0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00,
};

struct DefaultMaterial {
    // An index into the default textures, turned into a handle when the material is built.
    u32 texture;
    u32 op;
    u32 stageFlags;
    u32 materialFlags;
};
constexpr DefaultMaterial DEFAULT_MATERIALS[MDL_MAT_DEFAULT_COUNT] = {
    {MDL_TEX_RED, 0, 0, 0x80},          {MDL_TEX_GREEN, 0, 0, 0x80},        {MDL_TEX_WHITE, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0x400000, 0x80}, {MDL_TEX_WHITE, 0, 0x400062, 0x80}, {MDL_TEX_RED_MARKER, 7, 0, 0x80},
    {MDL_TEX_GREEN_MARKER, 7, 0, 0x80}, {MDL_TEX_BLUE_MARKER, 7, 0, 0x80},  {MDL_TEX_WHITE, 7, 26, 0},
};

// The glow program's constants, in the order its record addresses them.
constexpr const char* GLOW_CONSTANTS[] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf",
};
constexpr u32 GLOW_PROGRAM_KIND = 0;

// Owns the handles it holds. The getters lend them out, and MdlTexDefaultsRelease closes them.
struct Defaults {
    bool made = false;
    HGrTexture textures[MDL_TEX_DEFAULT_COUNT] = {};
    HGrMaterial materials[MDL_MAT_DEFAULT_COUNT] = {};
    HGrMaterialProgram glow = nullptr;
};
Defaults s_defaults;

// The white block texture: one 4 x 4 DXT1 block per level, both colours white, every index 2.
constexpr u32 WHITE_BLOCK_SIDE = 4;
constexpr u32 WHITE_BLOCK_LEVELS = 3;
constexpr u16 WHITE_BLOCK_COLOR = 0xFFFF;
// 0xAA is binary 10 10 10 10, four texels of index 2. Equal end colours put a DXT1 block in its
// three-colour mode, where index 2 is the mean of both, here white, and index 3 would be
// transparent.
constexpr u8 WHITE_BLOCK_INDEX_BITS = 0xAA;

// The mip-level view's endpoint words by level (red, green, then blue from level 3 on).
constexpr u32 MIP_LEVEL_WORDS[3] = {0xF000F800, 0x07D007E0, 0x001E001F};
constexpr u32 DXT_BLOCK_TEXELS = 16;
constexpr u32 MIP_TEXTURE_FLAGS = GR_TEX_HAND_OVER;

u32 TextureCount(const CModelData* data) {
    return data->textureNames.count;
}

const char16_t* TextureName(const CModelData* data, u32 index) {
    // The stored names may be fewer than the count, so the list's own size is tested here.
    return index < data->textureNames.names.size() ? data->textureNames.names[index] : u"";
}

// One stage of the slot fill: loads what the stage needs and gives an empty slot its default.
void FillStage(CModelData* data, u32 flag80, HGrTexture* slots, u32 instanceFlags, u32 number, u32 blit,
               u32 baseFlags) {
    // One number carries both the texture index and the cube mark, so it has to be masked before
    // use.
    const u32 index = number & MDL_TEXTURE_INDEX_MASK;
    const u32 cube = (number & MDL_TEXTURE_CUBE) ? 1 : 0;
    if (index >= TextureCount(data)) return;
    ModelDataLook& look = data->look;
    const u32 slot = blit & MDL_SLOT_MASK;
    // A slot number below MDL_SLOT_COUNT names a texture the instance can replace; other stages
    // use one shared by all instances of the model.
    if (slot < MDL_SLOT_COUNT) {
        // A slot that is already filled keeps its texture, whether it was set before the call or
        // by an earlier stage.
        if (slots[slot]) return;
        u32 flags = baseFlags | (cube ? 0u : u32{MDL_TEXFLAG_FLAT}) | (flag80 ? u32{MDL_TEXFLAG_80} : 0u);
        // The default is loaded once for the model and kept in look. A composite rebuild loads
        // none, though a default loaded earlier is still handed out below.
        if (!look.slotDefaults[slot] && !(instanceFlags & MDL_INST_COMPOSITE_REBUILD)) {
            look.slotDefaults[slot] = MdlTexLoad(data->name, TextureName(data, index), cube, flags);
            // The second texture of a slot is the one right after it in the name list, so the last
            // name has none.
            if ((blit & MDL_BLIT_SECOND) && !look.slotSeconds[slot] && index + 1 < TextureCount(data))
                look.slotSeconds[slot] = MdlTexLoad(data->name, TextureName(data, index + 1), cube, 0);
        }
        // The instance gets a handle of its own, so closing the slot leaves the model's default
        // open for others.
        if (look.slotDefaults[slot]) slots[slot] = GrTextureDuplicate(look.slotDefaults[slot]);
        return;
    }
    // Growing the list keeps the handles already in it and adds null ones, which mark textures not
    // loaded yet.
    if (look.shared.size() < TextureCount(data)) look.shared.resize(TextureCount(data), nullptr);
    if (!look.shared[index])
        look.shared[index] = MdlTexLoad(data->name, TextureName(data, index), cube, baseFlags);
}

void CloseAll(HGrTexture* textures, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (textures[i]) HandleClose(textures[i]);
        // Cleared so that a second pass over the same array closes nothing twice.
        textures[i] = nullptr;
    }
}

// Recolours the colour blocks of one level.
void RecolourLevel(u8* level, u32 blocks, u32 blockBytes, u32 wordAt, u32 word, bool dxt1) {
    // The same two end colours in the opposite order, for the blocks that need the first not to be
    // greater.
    const u32 swapped = (word << 16) | (word >> 16);
    for (u32 b = 0; b < blocks; ++b) {
        // In the 16-byte formats the colour half follows 8 bytes of alpha; wordAt steps over them
        // so that alpha stays as it was.
        u8* at = level + size_t{b} * blockBytes + wordAt;
        u32 value = word;
        // The order of the end colours selects the mode of a DXT1 block, so the old order is kept.
        // A block whose first colour was not the greater gets 0xF800F000 in place of 0xF000F800,
        // and its texels of index 3 stay transparent.
        if (dxt1 && !(LeRead16(at) > LeRead16(at + 2))) value = swapped;
        LeWrite32(at, value);
    }
}

}  // namespace

// ---- Names and loading -------------------------------------------------------------------------

bool MdlTexResolveName(const char16_t* model, const char16_t* name, char16_t* out, u32 size) {
    // The plain name is the result when the model is given by id, has no folder, or the name is
    // already absolute.
    StrCopy(out, name, size);
    if (FileNameToId(model) == 0) {
        char16_t dir[PATH_MAX_CHARS];
        PathGetDir(dir, model, PATH_MAX_CHARS);
        if (dir[0] && PathIsRelative(name)) {
            // Only the part joined to the folder is lower-cased: the folder keeps its letters, which
            // a case-sensitive file system needs.
            char16_t lower[PATH_MAX_CHARS];
            StrCopy(lower, name, PATH_MAX_CHARS);
            StrToLower(lower, PATH_MAX_CHARS);
            PathJoin(out, dir, lower, size);
            // A path that cannot be completed leaves out empty, which the return below reports as
            // failure.
            if (!PathGetFullName(out, out, size)) out[0] = 0;
        }
    }
    return out[0] != 0;
}

// Null when the name does not resolve. Otherwise the caller owns the handle returned.
HGrTexture MdlTexLoad(const char16_t* model, const char16_t* name, u32 cube, u32 flags) {
    char16_t path[PATH_MAX_CHARS];
    if (!MdlTexResolveName(model, name, path, PATH_MAX_CHARS)) return nullptr;
    return cube ? GrTextureCubeCreateFromFile(path, flags) : GrTextureCreateFromFile(path, flags);
}

// Writes an id as hexadecimal and any other name as text. It returns out so that the call can
// stand inside a log call's arguments.
const char* MdlTexShownName(const char16_t* name, char* out, u32 size) {
    if (const u32 id = FileNameToId(name))
        StrPrintfA(out, size, "%#08x", id);
    else
        StrPrintfA(out, size, "%S", name);
    return out;
}

// ---- Slots -------------------------------------------------------------------------------------

void MdlTexDataPrepare(CModelData* data) {
    // Assigning over a list in use would lose its open handles. MdlLookDataClear empties it, after
    // which this may run again.
    ASSERT(data->look.shared.empty());
    data->look.shared.assign(TextureCount(data), nullptr);
}

// Walks the stages of all parts, then the effect bindings, and lets FillStage load what each
// needs. Parts come first, so where both use a slot the part's texture wins.
void MdlTexFillSlots(CModelData* data, u32 flag80, HGrTexture* slots, u32 instanceFlags) {
    u32 stage = 0;
    for (const ModelPart& part : data->parts) {
        const u32 base = (part.partWord & MDL_PART_WORD_TEX20) ? u32{MDL_TEXFLAG_PART} : 0u;
        // A part of 16 stages or more is drawn with the fallback material: nothing to load for it.
        const u32 count = part.stageCount < MDL_STAGE_LIMIT ? part.stageCount : 0;
        // The stage arrays run through all parts without gaps. The bound stops a part that claims
        // more stages than there are, and the 64-bit sum cannot wrap past it.
        for (u32 i = 0; i < count && u64(stage) + i < data->stageCount; ++i)
            FillStage(data, flag80, slots, instanceFlags, data->stages[MODEL_STAGE_TEXTURE][stage + i],
                      data->stages[MODEL_STAGE_BLIT][stage + i], base);
        // Skipped parts still take up their stages. With parts of 2, 20 and 1 stages the second
        // loads nothing, yet the third must read from stage 22.
        stage += part.stageCount;
    }
    for (const ModelEffectStage& binding : data->effectStages)
        FillStage(data, flag80, slots, instanceFlags, binding.texture, binding.blitId, 0);
}

// Looks in the instance's slots first, then among the shared textures, and falls back to the
// missing one. The handle is lent: no duplicate is made, so the caller must not close it. The
// defaults must exist before this is called.
HGrTexture MdlTexStageTexture(const CModelData* data, u32 textureNumber, u32 blitId,
                              const HGrTexture* slots) {
    const u32 index = textureNumber & MDL_TEXTURE_INDEX_MASK;
    if (index >= TextureCount(data)) return MdlTexDefault(MDL_TEX_MISSING);
    const u32 slot = blitId & MDL_SLOT_MASK;
    if (slot < MDL_SLOT_COUNT && slots && slots[slot]) return slots[slot];
    // A slot stage whose default was never loaded (a composite rebuild) draws as missing.
    if (index >= data->look.shared.size() || !data->look.shared[index]) return MdlTexDefault(MDL_TEX_MISSING);
    return data->look.shared[index];
}

// Closes what the model itself holds. Instances keep the duplicates in their own slots and have to
// close those themselves.
void MdlLookDataClear(CModelData* data) {
    ModelDataLook& look = data->look;
    CloseAll(look.slotDefaults, MDL_SLOT_COUNT);
    CloseAll(look.slotSeconds, MDL_SLOT_COUNT);
    CloseAll(look.shared.data(), look.shared.size());
    CloseAll(look.mipLevel.data(), look.mipLevel.size());
    look.shared.clear();
    look.mipLevel.clear();
    MdlMatSetDestroyAll(data);
}

// ---- Defaults ----------------------------------------------------------------------------------

void MdlTexDefaultsEnsure() {
    if (s_defaults.made) return;
    // Textures come before materials, since each material is built on one of these handles.
    for (u32 i = 0; i < MDL_TEX_DEFAULT_COUNT; ++i)
        s_defaults.textures[i] = GrBuildColorTextureDefault(DEFAULT_COLORS[i]);
    for (u32 i = 0; i < MDL_MAT_DEFAULT_COUNT; ++i) {
        const DefaultMaterial& d = DEFAULT_MATERIALS[i];
        MdlStages s;
        s.count = 1;
        s.textures[0] = s_defaults.textures[d.texture];
        s.ops[0] = d.op;
        s.flags[0] = d.stageFlags;
        s.sources[0] = 0;
        s_defaults.materials[i] = MdlPartPlainCreate(s, d.materialFlags, 0);
    }
    const std::vector<u8>& glow = MdlBuiltinGlowProgram();
    s_defaults.glow = GrMaterialProgramCreate(GLOW_PROGRAM_KIND, u32(glow.size()), glow.data(),
                                              u32(std::size(GLOW_CONSTANTS)), GLOW_CONSTANTS);
    // Set last, so the getters assert if something asks for a default while the set is half built.
    s_defaults.made = true;
}

bool MdlTexDefaultsMade() {
    return s_defaults.made;
}

void MdlTexDefaultsRelease() {
    if (!s_defaults.made) return;
    // Released in the opposite order to building: the materials go before the textures they were
    // made from.
    CloseAll(s_defaults.materials, MDL_MAT_DEFAULT_COUNT);
    CloseAll(s_defaults.textures, MDL_TEX_DEFAULT_COUNT);
    if (s_defaults.glow) HandleClose(s_defaults.glow);
    // Clearing the whole record also resets made, so MdlTexDefaultsEnsure can build the set anew.
    s_defaults = Defaults{};
}

HGrTexture MdlTexDefault(u32 which) {
    ASSERT(s_defaults.made && which < MDL_TEX_DEFAULT_COUNT);
    // A lent handle. Whoever needs to own one duplicates it, as MdlTexMipLevel does.
    return s_defaults.textures[which];
}

HGrMaterial MdlMatDefault(u32 which) {
    ASSERT(s_defaults.made && which < MDL_MAT_DEFAULT_COUNT);
    return s_defaults.materials[which];
}

HGrMaterialProgram MdlTexGlowProgram() {
    ASSERT(s_defaults.made);
    return s_defaults.glow;
}

HGrTexture ModelCreatePlaceholderTexture(u32 flags) {
    const ImgSize size{WHITE_BLOCK_SIDE, WHITE_BLOCK_SIDE};
    void* image = ImgMemAlloc(IMG_FMT_DXT1, size, WHITE_BLOCK_LEVELS);
    for (u32 level = 0; level < WHITE_BLOCK_LEVELS; ++level) {
        u8* block = static_cast<u8*>(ImgLevels(image)[level]);
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT1, size, level);
        // The levels are 4, 2 and 1 texels wide, yet each takes a whole 8-byte block, so the loop
        // runs once per level.
        for (u64 at = 0; at + 8 <= bytes; at += 8) {
            LeWrite16(block + at, WHITE_BLOCK_COLOR);
            LeWrite16(block + at + 2, WHITE_BLOCK_COLOR);
            for (u32 i = 4; i < 8; ++i) block[at + i] = WHITE_BLOCK_INDEX_BITS;
        }
    }
    const u32 sides[2] = {WHITE_BLOCK_SIDE, WHITE_BLOCK_SIDE};
    HGrTexture texture = GrTextureCreate(image, IMG_FMT_DXT1, sides, WHITE_BLOCK_LEVELS, flags);
    // The image remains this method's to free, whereas MdlTexMipLevel passes GR_TEX_HAND_OVER and
    // frees nothing after creating its texture.
    GrImageFree(image);
    return texture;
}

// ---- Mip-level view ----------------------------------------------------------------------------

u32 MdlTexRecolourMipLevels(void* image, u32 format, ImgSize size) {
    const bool dxt1 = format == IMG_FMT_DXT1;
    const u32 blockBytes = dxt1 ? 8 : 16;
    const u32 wordAt = dxt1 ? 0 : 8;
    // The walk also ends at the image's last level, whatever the sizes say.
    const u32 last = ImgCalcLevelCount(size) - 1;
    u32 visited = 0;
    // Starts at half size because level 0 keeps its own picture.
    u32 w = size.width / 2, h = size.height / 2;
    // Ends as soon as one side reaches 0. An image of 64 x 16 visits 32 x 8, 16 x 4, 8 x 2 and 4 x
    // 1 and returns 4, though it has 6 levels below the first.
    for (u32 level = 1; level <= last && w && h; ++level) {
        const u32 word = MIP_LEVEL_WORDS[level < 3 ? level - 1 : 2];
        RecolourLevel(static_cast<u8*>(ImgLevels(image)[level]), w * h / DXT_BLOCK_TEXELS, blockBytes, wordAt,
                      word, dxt1);
        ++visited;
        w /= 2;
        h /= 2;
    }
    return visited;
}

// Every failure, from an unresolved name to a format without DXT blocks, ends in the white
// default, and the caller owns the result either way.
HGrTexture MdlTexMipLevel(const char16_t* model, const char16_t* name) {
    char16_t path[PATH_MAX_CHARS];
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize size{0, 0};
    if (MdlTexResolveName(model, name, path, PATH_MAX_CHARS)) {
        char shown[PATH_MAX_CHARS * 3];
        if (!GrImageLoadFile(path, &image, nullptr, &format, &size, &levels)) {
            LogPrintA(2, "MdlTex: can't load texture '%s'", MdlTexShownName(path, shown, sizeof(shown)));
            image = nullptr;
        } else if (!std::has_single_bit(size.width) || !std::has_single_bit(size.height)) {
            LogPrintA(2, "MdlTex: Invalid texture dimensions for '%s'",
                      MdlTexShownName(path, shown, sizeof(shown)));
            GrImageFree(image);
            // Null leads to the white fallback below and keeps the image from being freed again
            // there.
            image = nullptr;
        }
    }
    if (!image || (format != IMG_FMT_DXT1 && format != IMG_FMT_DXT3 && format != IMG_FMT_DXT5)) {
        if (image) GrImageFree(image);
        return GrTextureDuplicate(MdlTexDefault(MDL_TEX_WHITE));
    }
    const u32 visited = MdlTexRecolourMipLevels(image, format, size);
    const u32 sides[2] = {size.width, size.height};
    // Level 0 and the recoloured levels are all the texture gets; smaller ones the walk did not
    // reach are left out.
    return GrTextureCreate(image, format, sides, visited + 1, MIP_TEXTURE_FLAGS);
}

// ---- Variants and tint -------------------------------------------------------------------------

u32 MdlVariantAdd(u32 word, u32 code) {
    // The word holds four codes, one per byte, the largest in the lowest byte and 0 for a free
    // place. The search for a place relies on that order.
    u8 codes[4];
    for (u32 i = 0; i < 4; ++i) codes[i] = u8(word >> (8 * i));
    u32 at = 0;
    while (at < 4 && codes[at] > code) ++at;
    // Nothing changes if the code is present already or if four larger ones fill the word.
    if (at == 4 || codes[at] == code) return word;
    // Moving up drops the smallest code. Adding 4 to 0x00030509 gives 0x03040509; adding 6 to that
    // gives 0x04050609, and the 3 is lost.
    for (u32 i = 3; i > at; --i) codes[i] = codes[i - 1];
    codes[at] = u8(code);
    return u32(codes[0]) | u32(codes[1]) << 8 | u32(codes[2]) << 16 | u32(codes[3]) << 24;
}

u32 MdlVariantRemove(u32 word, u32 code) {
    u8 codes[4];
    for (u32 i = 0; i < 4; ++i) codes[i] = u8(word >> (8 * i));
    u32 at = 0;
    while (at < 4 && codes[at] != code) ++at;
    // Code 0 marks a free place and cannot be removed.
    if (at == 4 || code == 0) return word;
    // Closing the gap keeps the falling order and the free places at the end: taking 5 out of
    // 0x03040509 leaves 0x00030409.
    for (u32 i = at; i < 3; ++i) codes[i] = codes[i + 1];
    codes[3] = 0;
    return u32(codes[0]) | u32(codes[1]) << 8 | u32(codes[2]) << 16 | u32(codes[3]) << 24;
}

// Packs red, green and blue from 0 to 1 into an opaque colour, cutting off fractions. The values
// 1, 0.5 and 0 give 255, 127 and 0, so the colour is 0xFFFF7F00.
u32 MdlTintColor(const float* param) {
    u32 color = 0xFF000000;
    for (u32 i = 0; i < 3; ++i) {
        const float v = param[i] * 255.0f;
        // Values outside the byte are kept in it rather than wrapped; a value that is no number reads 0.
        const u32 byte = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : u32(v);
        color |= byte << (16 - 8 * i);
    }
    return color;
}
