// Debug drawing modes: the performance overlay switch and the replacement materials of modes 2-5,
// built from solid-colour textures.
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Builds sets of solid-colour materials and swaps them in for the real materials of drawn parts.
// GrDebugCreate makes an object for modes 2 to 5 only, and its constructor turns one RECIPES row
// into finished entries. GrDebugReplaceMaterialInfo then takes a part's four material values, lets
// Pick choose an entry and overwrites them, while GrDebugAdjustClear may override a clear. The
// functions taking the object assert that it is not null, so a caller must first test for the null
// that other modes return.
constexpr u32 MAX_LAYERS = 2;
constexpr u32 MAX_ENTRIES = 6;
constexpr u32 FORCED_CLEAR_COLOR = 0x00000080;

// How a mode's materials are made. Modes 2-4 share their layers between their two entries; mode 5
// has one layer per entry, of the entry's own colour.
struct ModeRecipe {
    u32 entries;
    u32 layers;
    u32 colors[MAX_ENTRIES];  // per layer (modes 2-4) or per entry (mode 5)
    u32 ops[MAX_LAYERS];
    bool hasStageFlags;
    u32 stageFlags[MAX_LAYERS];
    u32 forceClear;
};

// Indexed by mode minus 2, so mode 2 reads row 0 and mode 5 row 3. Only the rows of modes 2 and 3
// force the clear.
constexpr ModeRecipe RECIPES[4] = {
    {2, 1, {0xFF202020}, {3}, false, {}, 1},
    {2, 2, {0xFF202020, 0xFF202020}, {3, 3}, true, {0, 0x400000}, 1},
    {2, 2, {0xFFE0E0FF, 0xFF303040}, {0, 0}, true, {34, 0x400000}, 0},
    {6, 1, {0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000, 0xFFFF0000, 0xFFE000E0, 0xFFE000E0}, {0}, true, {34}, 0},
};

// A 4 x 4 DXT1 texture of one colour, with one reference for the caller.
CIGrTexture* SolidTexture(u32 color) {
    constexpr ImgSize SIZE = {4, 4};
    void* image = ImgMemAlloc(IMG_FMT_DXT1, SIZE, 1);
    ImgDxtFillColor(image, color, SIZE);
    const u32 size[2] = {SIZE.width, SIZE.height};
    return IGrTextureCreate(image, IMG_FMT_DXT1, size, 1, GR_TEX_HAND_OVER);
}

class GrDebug final : public HandleObject {
public:
    explicit GrDebug(u32 debugMode) : mode(debugMode) {
        // The mode must be 2 to 5, which GrDebugCreate checks; any other value would index outside
        // RECIPES.
        const ModeRecipe& r = RECIPES[mode - 2];
        forceClear = r.forceClear;
        entryCount = r.entries;
        const i32 texCoords[MAX_LAYERS] = {-1, -1};
        CIGrTexture* shared[MAX_LAYERS] = {};
        // Mode 5 leaves every shared slot null, which is why the release loop at the end tests
        // each one.
        if (mode != 5)
            for (u32 l = 0; l < r.layers; ++l) shared[l] = SolidTexture(r.colors[l]);
        for (u32 e = 0; e < entryCount; ++e) {
            CIGrTexture* own = mode == 5 ? SolidTexture(r.colors[e]) : nullptr;
            HandleObject* textures[MAX_LAYERS];
            for (u32 l = 0; l < r.layers; ++l) textures[l] = own ? own : shared[l];
            GrDebugEntry& entry = entries[e];
            // Odd entries get 0x180 instead of 0x100; the extra bit 0x80 is the same one Pick
            // tests to choose the odd entry of a pair.
            entry.material = IGrMaterialCreate(r.layers, textures, r.ops, r.hasStageFlags ? r.stageFlags : nullptr,
                                               texCoords, nullptr, (e & 1) ? 0x180 : 0x100, 0);
            u32 sort = 0;
            GrMaterialDescribe(entry.material, &entry.programId, &entry.programFlags, &entry.textureSetId,
                               &entry.materialFlags, &sort);
            if (own) own->Release();
        }
        // The materials hold the textures from here on.
        for (CIGrTexture* t : shared)
            if (t) t->Release();
    }
    ~GrDebug() override {
        for (u32 e = 0; e < entryCount; ++e) entries[e].material->Release();
    }

    // Which entry replaces a part's material values.
    const GrDebugEntry& Pick(u32 programFlags, u32 materialFlags) const {
        // In mode 5, material flags 0x20080 give second 1 and group 2, so entry 5. Program flags
        // 0x04000000 with material flags 0 give group 1 and second 0, so entry 2.
        const u32 second = (materialFlags >> 7) & 1;
        if (mode != 5) return entries[second];
        const u32 group = (materialFlags & 0xE0000) ? 2 : (programFlags >> 26) & 1;
        return entries[group * 2 + second];
    }

    u32 mode;
    u32 forceClear = 0;
    u32 entryCount = 0;
    GrDebugEntry entries[MAX_ENTRIES] = {};
};

GrDebug* Debug(HandleObject* object) {
    ASSERT(object);
    return static_cast<GrDebug*>(object);
}

}  // namespace

HandleObject* GrDebugCreate(u32 mode) {
    GrDebug* debug = nullptr;
    if (mode >= 2 && mode <= 5) {
        debug = new GrDebug(mode);
        // This reference belongs to the caller, who gives it up with Release.
        debug->AddRef();
    }
    // Written for every mode, so choosing any mode but 1 turns the overlay off. The record waits
    // in buffer 1 of the default device until that device flushes.
    void* record = GrDeviceCommandAlloc(GrDeviceGetDefaultId(), 1, GR_CMD_SIZE_PERF_OVERLAY);
    GrCmdSetU32(record, GR_CMD_OFS_OPCODE, GR_CMD_PERF_OVERLAY);
    GrCmdSetU32(record, GR_PERF_OVERLAY_OFS_ON, mode == 1 ? 1 : 0);
    return debug;
}

void GrDebugAdjustClear(HandleObject* object, u32* flags, u32* color) {
    if (!Debug(object)->forceClear) return;
    *flags |= 1;
    *color = FORCED_CLEAR_COLOR;
}

void GrDebugReplaceMaterialInfo(HandleObject* object, u32* programId, u32* programFlags, u32* textureSetId,
                                u32* materialFlags) {
    // The choice depends on the incoming flags, so it must be made before the writes below replace
    // them.
    const GrDebugEntry& entry = Debug(object)->Pick(*programFlags, *materialFlags);
    *programId = entry.programId;
    *programFlags = entry.programFlags;
    *textureSetId = entry.textureSetId;
    *materialFlags = entry.materialFlags;
}

u32 GrDebugGetEntryCount(HandleObject* object) {
    return Debug(object)->entryCount;
}

const GrDebugEntry& GrDebugGetEntry(HandleObject* object, u32 index) {
    GrDebug* debug = Debug(object);
    ASSERT(index < debug->entryCount);
    return debug->entries[index];
}
