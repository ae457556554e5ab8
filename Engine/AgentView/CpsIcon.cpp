// UI textures of items and models: the model file's UI texture, dyed through its mask.
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstColor.h"

namespace {

// Makes the icon textures of items, composites and model files. The public icon calls go through
// LoadUiTexture, which finds the model file, loads its picture and mask, falls back to a default
// pair and blends in the dye. Two replaceable queries supply what is known elsewhere: the geometry
// of a composite and the description of an item. The item and file icon calls are also noted in a
// locked list, which the test function empties.
constexpr u32 UI_FLAGS = 112;  // editable, one level, no back-end mips
constexpr u32 UI_SIZE = 64;

// While this is null, RecordGeometry answers from the data record instead.
CpsGeometryQuery g_geometry = nullptr;
// While this is null, every item icon is plain white.
CpsItemInfoQuery g_itemInfo = nullptr;

std::mutex g_lock;
std::vector<CompositeIconCall> g_calls;

// The texture is already made when this runs, so the lock covers just the list and no file
// loading.
HGrTexture Note(CompositeIconCall call) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(call);
    return call.texture;
}

// Without a player composite the record itself answers: the item geometry, else the male one.
u32 RecordGeometry(u32 compositeId) {
    const u32* record = CompositeDataGetRecord(compositeId);
    if (!record) return 0;
    // Word 11 counts for item types alone, and a zero there falls through to the male geometry.
    if (CompositeDataIsItem(compositeId) && record[CPS_WORD_ITEM_GEOMETRY])
        return record[CPS_WORD_ITEM_GEOMETRY];
    return record[CPS_WORD_MALE_GEOMETRY];
}

HGrTexture FromFile(u32 fileId, u32 flags) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

}  // namespace

void CompositeSetGeometryQuery(CpsGeometryQuery query) {
    g_geometry = query;
}
void CompositeSetItemInfoQuery(CpsItemInfoQuery query) {
    g_itemInfo = query;
}
CpsGeometryQuery CompositeGetGeometryQuery() {
    return g_geometry;
}
CpsItemInfoQuery CompositeGetItemInfoQuery() {
    return g_itemInfo;
}

// The caller owns the returned handle. Textures and masks opened on the way are closed here on
// each path that does not return them.
HGrTexture LoadUiTexture(u32 id, u32 flags, u32 dye, u32 variant) {
    u32 fileId = id;
    if (flags & CPS_UI_COMPOSITE_ID) {
        // Id 0 skips both lookups, since it names no composite, and ends as white below.
        fileId = id ? (g_geometry ? g_geometry(id) : RecordGeometry(id)) : 0;
        if (!fileId || (fileId & CPS_KEY_LOW)) {
            LogPrintA(2, "LoadUiTexture(): Composite %u does not have geometry.", id);
            return CompositeWhiteTexture();
        }
    }
    HGrTexture texture = nullptr, mask = nullptr;
    // A plain file id of 0 or with the top bit set is not loaded and gets the default pair, unlike
    // a composite without geometry, which has already returned white.
    if (fileId && !(fileId & CPS_KEY_LOW)) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(fileId, name);
        MdlImpLoadTextures(name, &texture, UI_FLAGS, &mask, UI_FLAGS);
    }
    if (!texture) {
        // A mask alone is of no use: the default pair replaces both.
        if (mask) HandleClose(mask);
        texture = FromFile(CPS_UI_DEFAULT_TEXTURE, UI_FLAGS);
        mask = FromFile(CPS_UI_DEFAULT_MASK, UI_FLAGS);
        LogPrintA(2, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    if (!mask) return texture;
    // An undyed icon is the loaded texture itself, in its own size and format; only a dyed one is
    // rebuilt as 64 x 64 DXT3.
    if (ConstItemColorIsDefault(dye, flags)) {
        HandleClose(mask);
        return texture;
    }
    ConstColorTransform c{};
    ConstItemColorTryResolve(dye, flags, variant, &c);
    // The tint goes on a second handle because the untinted picture is still needed as the bottom
    // layer.
    HGrTexture coloured = GrTextureDuplicate(texture);
    GrTextureAdjustColor(coloured, c.lightness, c.scale1, c.hueAngle, c.saturation, c.scale4);
    // Mode 4 gives the tinted picture the mask's alpha, so that the mode 3 blit below changes only
    // what the mask lets through.
    GrTextureBlt(coloured, nullptr, mask, 4);
    const u32 size[2] = {UI_SIZE, UI_SIZE};
    HGrTexture result = GrTextureCreateBlank(IMG_FMT_DXT3, size, 0, UI_FLAGS);
    // The plain picture must be laid down before the tinted one, which covers it only in part.
    GrTextureBlt(result, nullptr, texture, 0);
    HandleClose(texture);
    GrTextureBlt(result, nullptr, coloured, 3);
    HandleClose(coloured);
    HandleClose(mask);
    return result;
}

HGrTexture CompositeModelIcon(u32 modelFileId) {
    ASSERT(modelFileId);
    return LoadUiTexture(modelFileId, CPS_UI_FILE, 0, 0);
}

HandleRecord* CompositeItemIcon(u32 itemId) {
    ASSERT_MSG(itemId, "CpsApi: an item icon of item 0");
    u32 fileId = 0, flags = 0, dye = 0, variant = 0;
    HGrTexture texture;
    // A query that returns false is treated like a missing one: the item gets a white icon and the
    // call is still noted.
    if (g_itemInfo && g_itemInfo(itemId, &fileId, &flags, &dye, &variant)) {
        texture = LoadUiTexture(fileId, flags, dye, variant);
    } else {
        LogPrintA(2, "Item %u has no description for its icon.", itemId);
        texture = CompositeWhiteTexture();
    }
    // The note holds the item id alone; the flags, dye and variant found by the query are left as
    // zeros.
    return Note({CPS_CALL_ITEM_ICON, itemId, 0, 0, 0, texture});
}

HandleRecord* CompositeFileIcon(u32 fileId, u32 flags) {
    // Zero is refused only as a composite id. As a plain file id it passes and yields the default
    // picture.
    ASSERT_MSG(fileId || !(flags & CPS_UI_COMPOSITE_ID), "CpsApi: a geometry icon of file 0");
    flags |= CPS_UI_FILE;
    return Note({CPS_CALL_FILE_ICON, fileId, flags, 0, 0, LoadUiTexture(fileId, flags, 0, 0)});
}

HandleRecord* CompositeFileIconDyed(u32 fileId, u32 flags, u32 dye, u32 variant) {
    ASSERT_MSG(fileId || !(flags & CPS_UI_COMPOSITE_ID), "CpsApi: a geometry icon of file 0");
    flags |= CPS_UI_FILE;
    // The noted flags include CPS_UI_FILE, so they can differ from those the caller passed.
    return Note(
        {CPS_CALL_FILE_ICON_DYED, fileId, flags, dye, variant, LoadUiTexture(fileId, flags, dye, variant)});
}

std::vector<CompositeIconCall> CompositeIconTakeCallsForTest() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<CompositeIconCall> out;
    // Swapping under the lock empties the list in the same step, so each call is reported once.
    out.swap(g_calls);
    return out;
}
