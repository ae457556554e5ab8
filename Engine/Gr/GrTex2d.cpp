// 2-D texture data: creation from pixels, blank, render targets and files; pixels and how their
// changes reach the devices; the two texture blit callbacks.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Builds and shares the pixel data behind 2-D textures and tells the devices when it changes. The
// creation functions fill a CIGrTexture2dData through SetPixels, or for a path find data that is
// already shared, then wrap it in a CIGrTexture and a handle. A change is recorded either as
// wholly changed or as one growing rectangle in a shared list, which GrTextureFlushChanges sends
// out and empties. Devices fetch pixels through the two blit callbacks, which first reload levels
// that were dropped. Edits waiting in a data object's queue are run by EnsureReady before the data
// is described.
constinit u32 s_live = 0;
// Data objects with a pending changed rectangle, in the order they first changed.
constinit std::vector<CIGrTexture2dData*>* s_changed = nullptr;

// The vector is made on first use and stays allocated, so no static constructor or destructor runs
// for it and its order against other globals does not matter.
std::vector<CIGrTexture2dData*>& Changed() {
    if (!s_changed) s_changed = new std::vector<CIGrTexture2dData*>();
    return *s_changed;
}

// The DXT1 block a texture without pixels shows.
constexpr u8 PLACEHOLDER_BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr u32 CURSOR_SIDE = 32;

// n & (n - 1) clears the lowest set bit, so only a power of two gives 0: 8 & 7 is 0, but 12 & 11
// is 8. Zero would pass that test too and is ruled out first.
bool IsPow2(u32 n) {
    return n && (n & (n - 1)) == 0;
}

void CheckSize(const u32* size) {
    ASSERT(size && size[0] >= 4 && size[1] >= 4 && IsPow2(size[0]) && IsPow2(size[1]));
}

void CheckFormat(u32 format) {
    ASSERT(format <= IMG_FMT_DXTN);
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
}

HGrTexture MakeHandle(CIGrTexture* texture) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(texture, "HGrTexture", GR_TEXTURE_HANDLE_KEY);
}

// The shape check is what makes the static_cast valid, because cube data shares the same base
// class and the same id space.
CIGrTexture2dData* Data2d(CIGrTextureData* data) {
    ASSERT(data->GetShape() == GR_TEX_SHAPE_2D);
    return static_cast<CIGrTexture2dData*>(data);
}

// Level `level` of a size, each side at least 1.
ImgSize LevelSize(u32 width, u32 height, u32 level) {
    // The floor of 1 matters for uneven sizes: level 3 of 256x4 is 32x1, where the plain shift
    // would give a height of 0.
    return {std::max(width >> level, 1u), std::max(height >> level, 1u)};
}

}  // namespace

// Counts data objects, not textures: several CIGrTexture objects sharing one data count once.
u32 GrTextureGetLiveCount() {
    return s_live;
}

CIGrTexture2dData::CIGrTexture2dData(u32 creationFlags) : CIGrTextureData(creationFlags) {
    ++s_live;
}

// A queued edit that reads this data holds a reference to it, so by now the queue can only contain
// edits that write it. Dropping those must leave it empty. The changed list holds plain pointers,
// so the entry has to go before the memory does.
CIGrTexture2dData::~CIGrTexture2dData() {
    GrTextureDropEdits(this);
    ASSERT(queue.empty());
    if (pixels) GrImageFree(pixels);
    delete loader;
    ASSERT(s_live != 0);
    --s_live;
    if (inChangedList) {
        auto& list = Changed();
        list.erase(std::find(list.begin(), list.end(), this));
    }
}

void CIGrTexture2dData::Attach(CIGrTexture* texture, bool isPrimary) {
    AttachObject(texture, isPrimary);
}

// Once no texture is attached, nobody can see the result of the waiting edits, so they are
// dropped. Release comes last because it may destroy the object.
void CIGrTexture2dData::Detach(CIGrTexture* texture) {
    if (DetachObject(texture) == 0) GrTextureDropEdits(this);
    Release();
}

// Pixels may go only when a loader exists to bring them back and no queued edit still needs them.
// GR_TEX_KEEP_COPY or GR_TEX_EDITABLE rules it out even on reloadable data.
bool CIGrTexture2dData::MayDiscard() const {
    return queue.empty() && (flags & GR_TEX_RELOADABLE) && !(flags & (GR_TEX_KEEP_COPY | GR_TEX_EDITABLE)) &&
           loader;
}

void CIGrTexture2dData::DiscardLevels() {
    // Back-ends call this for every reloadable texture; data that must keep its pixels keeps them.
    if (!MayDiscard() || !pixels) return;
    GrImageFree(pixels);
    pixels = nullptr;
}

// The clone gets its pixels at once if this data is ready. Otherwise the copy becomes the first
// edit in the clone's queue, so edits made on the clone in the meantime line up behind it.
CIGrTextureData* CIGrTexture2dData::CloneForEdit(u32 cloneFlags) {
    ASSERT(!(flags & GR_TEX_RELOADABLE));
    auto* clone = new CIGrTexture2dData(cloneFlags);
    clone->alive = alive;
    if (IsReady())
        GrTextureProcessCopyFrom(clone, this);
    else
        GrTextureQueueCopy(clone, this);
    return clone;
}

// Loading comes first because queued edits run only on loaded data. The queue is then forced, so
// the frame's edit budget does not hold it back.
void CIGrTexture2dData::EnsureReady() {
    GrTextureLoadNow(this);
    if (!queue.empty()) GrTextureRunQueue(this, true);
}

void CIGrTexture2dData::GetInfo(u32* outSize, u32* outLevelCount, u32* outFlags) {
    if (!IsReady()) EnsureReady();
    // Reset after the queue has run, since those edits may set it again. While it stays set,
    // MarkChanged and AddChangedRect return early, so clearing it here lets the next change be
    // recorded.
    whollyChanged = 0;
    ReloadIfDropped();
    Describe(pixels != nullptr, outSize, outLevelCount, outFlags);
}

u32 CIGrTexture2dData::GetFormat() {
    if (pixels) return format;
    ReloadIfDropped();
    // Matches DdiTextureBlt, which serves the DXT1 placeholder when there are no pixels. Render
    // targets have none here by design and report their real format.
    if (!pixels && !(flags & GR_TEX_RENDER_TARGET)) return IMG_FMT_DXT1;
    return format;
}

// Fails while more than one texture uses the data. Otherwise the loader leaves the table, so a
// later creation from the same path does not find data that is about to differ from the file. A
// loader still pending is kept, because its load has yet to finish.
bool CIGrTexture2dData::MakeExclusive() {
    if (attached > 1) return false;
    if (loader) {
        GrTextureLoaderRemoveFromTable(loader);
        if (!loader->pending) {
            delete loader;
            loader = nullptr;
        }
    }
    return true;
}

u32 CIGrTexture2dData::SaveToFile(const char16_t* path) {
    ASSERT(pixels);
    return GrImageSaveFile(path, ImgLevels(pixels), nullptr, format, {width, height}, 1);
}

// Takes over the caller's block only if handOver is set and the block validates for this format,
// size and level count; otherwise it converts into its own block. A handed-over block is freed
// here whenever it is not adopted, so the caller must not touch it afterwards. `rejected` reports
// that case. Null levels are valid and leave the texture blank but loaded.
void CIGrTexture2dData::SetPixels(void* levels, u32 pixelFormat, ImgSize size, u32 srcLevelCount, u32 count,
                                  bool handOver, bool* rejected) {
    ASSERT(!pixels);
    if (rejected) *rejected = false;
    if ((flags & GR_TEX_CURSOR) && (size.width != CURSOR_SIDE || size.height != CURSOR_SIDE)) {
        LogPrint(2, u"Cursor dimensions must be %ux%u", CURSOR_SIDE, CURSOR_SIDE);
        // The caller gave its block away; it must not leak with the refusal.
        if (handOver && levels) GrImageFree(levels);
        return;
    }
    StoreDescription(pixelFormat, size, count);
    // Read back because StoreDescription settles the level count; everything below must use the
    // stored value, not the requested one.
    count = levelCount;
    const bool adopted = handOver && levels && ImgMemValidate(levels, pixelFormat, size, count);
    if (rejected) *rejected = handOver && !adopted;
    if (adopted) {
        pixels = levels;
    } else if (levels && !(flags & GR_TEX_RENDER_TARGET)) {
        pixels = ImgMemAlloc(format, size, count);
        ImgBltChain(ImgLevels(pixels), nullptr, format, ImgLevels(levels), nullptr, pixelFormat, size,
                    std::min(count, srcLevelCount), 0, nullptr);
    }
    if (handOver && levels && !adopted) GrImageFree(levels);
    // Fills in the levels the source lacks. With srcLevelCount 1 and count 9, the copy above
    // handles level 0 and this makes levels 1 to 8.
    if (pixels && srcLevelCount < count) ImgGenerateMips(ImgLevels(pixels), format, size, nullptr, srcLevelCount, count);
    loaded = 1;
    MarkChanged();
    // Edits may have been queued before the pixels arrived. They run last, when the data is loaded
    // and described, and within the frame's budget.
    if (!queue.empty()) GrTextureRunQueue(this, false);
}

// A whole change replaces any pending rectangle. The entry leaves the list so that
// GrTextureFlushChanges does not also send a partial update.
void CIGrTexture2dData::MarkChanged() {
    if (whollyChanged) return;
    if (inChangedList) {
        auto& list = Changed();
        list.erase(std::find(list.begin(), list.end(), this));
        inChangedList = false;
    }
    MarkWhollyChanged();
}

// Keeps one bounding rectangle per data object. Adding {32, 8, 48, 24} to {0, 0, 16, 16} gives {0,
// 0, 48, 24}, which also covers texels that did not change. Right and bottom are exclusive.
void CIGrTexture2dData::AddChangedRect(u32 x0, u32 y0, u32 x1, u32 y1) {
    if (whollyChanged) return;
    if (inChangedList) {
        changed[0] = std::min(changed[0], x0);
        changed[1] = std::min(changed[1], y0);
        changed[2] = std::max(changed[2], x1);
        changed[3] = std::max(changed[3], y1);
        return;
    }
    changed[0] = x0, changed[1] = y0, changed[2] = x1, changed[3] = y1;
    inChangedList = true;
    Changed().push_back(this);
}

// Without force the loader is only marked pending and the pixels arrive later; with force a load
// is attempted before returning. Needs a loader.
void CIGrTexture2dData::Reload(bool force) {
    ASSERT(loader);
    loaded = 0;
    GrTextureLoaderMakePending(loader);
    if (force) GrTextureLoadAttempt(loader, true, nullptr);
}

// Does nothing unless the pixels are missing and can be fetched again, so callers may use it
// freely before reading pixels. They must still check `pixels` afterwards, since a load can fail.
void CIGrTexture2dData::ReloadIfDropped() {
    if (!pixels && alive && (flags & GR_TEX_RELOADABLE) && loader) Reload(true);
}

void GrTextureFlushChanges() {
    GrLeastTrace("GrTextureFlushChanges", 0);
    auto& list = Changed();
    for (CIGrTexture2dData* data : list) {
        GrIdNotifyTextureChanged(data->Id(), data->changed);
        data->inChangedList = false;
    }
    list.clear();
}

// ---- Creation -------------------------------------------------------------------------------------

CIGrTexture* IGrTextureCreate(void* levels, u32 format, const u32* size, u32 srcLevelCount, u32 flags) {
    ASSERT(levels);
    CheckFormat(format);
    CheckSize(size);
    ASSERT(srcLevelCount != 0);
    auto* data = new CIGrTexture2dData(flags);
    data->SetPixels(levels, format, {size[0], size[1]}, srcLevelCount, srcLevelCount, (flags & GR_TEX_HAND_OVER) != 0,
                    nullptr);
    auto* texture = new CIGrTexture(data, !(flags & GR_TEX_EDITABLE));
    texture->AddRef();
    return texture;
}

HGrTexture GrTextureCreate(void* levels, u32 format, const u32* size, u32 srcLevelCount, u32 flags) {
    CIGrTexture* texture = IGrTextureCreate(levels, format, size, srcLevelCount, flags);
    HGrTexture handle = MakeHandle(texture);
    // Drops the reference IGrTextureCreate returned to its caller; from here on the handle keeps
    // the texture.
    texture->Release();
    return handle;
}

HGrTexture GrTextureCreateBlank(u32 format, const u32* size, u32 levelCount, u32 flags) {
    CheckFormat(format);
    CheckSize(size);
    // A level count only counts with 0x100, and 0x100 needs one.
    ASSERT(!(flags & GR_TEX_LEVEL_COUNT) || levelCount != 0);
    auto* data = new CIGrTexture2dData(flags | GR_TEX_EDITABLE);
    data->SetPixels(nullptr, format, {size[0], size[1]}, 0, levelCount, false, nullptr);
    return MakeHandle(new CIGrTexture(data, false));
}

// Sizes need not be powers of two here, only nonzero. No pixels are passed, so only the
// description is stored.
HGrTexture GrTextureCreateRenderTargetEx(const u32* size, u32 format, u32 option) {
    ASSERT(size && size[0] && size[1]);
    auto* data = new CIGrTexture2dData(option ? 0x10310u : 0x10110u);
    data->SetPixels(nullptr, format, {size[0], size[1]}, 0, 1, false, nullptr);
    return MakeHandle(new CIGrTexture(data, false));
}

HGrTexture GrTextureCreateRenderTarget(const u32* size, u32 alpha) {
    return GrTextureCreateRenderTargetEx(size, alpha ? IMG_FMT_ARGB_8888 : IMG_FMT_XRGB_8888, 0);
}

HGrTexture GrTextureCreateFromFile(const char16_t* path, u32 flags) {
    ASSERT(path);
    ASSERT(!(flags & GR_TEX_HAND_OVER));
    // Part of the lookup key, so a one-level texture and a mipmapped one from the same path never
    // share data.
    const u32 mipKey = (flags & GR_TEX_ONE_LEVEL) ? 0 : 1;
    CIGrTextureLoader* fresh = nullptr;
    CIGrTexture2dData* data;
    if (CIGrTextureLoader* found = GrTextureLoaderFind(GR_TEX_KIND_2D, path, mipKey)) {
        data = static_cast<CIGrTexture2dData*>(found->data);
        // The new user needs pixels that stay in memory. Once GR_TEX_RELOADABLE is cleared,
        // ReloadIfDropped no longer acts on this data, so levels already dropped must be requested
        // again now.
        if ((data->flags & GR_TEX_RELOADABLE) && (flags & (GR_TEX_KEEP_COPY | GR_TEX_EDITABLE))) {
            data->flags &= ~GR_TEX_RELOADABLE;
            if (data->alive && !data->pixels && data->loader) data->Reload(false);
        }
        data->flags |= GrTextureNormalizeFlags(flags);
    } else {
        data = new CIGrTexture2dData(flags);
        fresh = new CIGrTextureLoader(GR_TEX_KIND_2D, path, mipKey, data, true);
    }
    const bool editable = (flags & GR_TEX_EDITABLE) != 0;
    // Plain users of a path share the primary texture. An editable one gets a CIGrTexture of its
    // own over the same data, which is separated when it is first edited.
    CIGrTexture* texture = (editable || !data->primary) ? new CIGrTexture(data, !editable) : data->primary;
    HGrTexture handle = MakeHandle(texture);
    GrTextureKeepLoader(data, fresh);
    return handle;
}

// ---- Other entry points -----------------------------------------------------------------------------

u8 GrTextureSampleAlpha(HGrTexture handle, const float* coords, u32 level) {
    CIGrTexture2dData* data = Data2d(GrTextureFromHandle(handle)->data);
    // A reload can leave the data unloaded, so it has to come before the readiness check.
    data->ReloadIfDropped();
    if (!data->IsReady()) data->EnsureReady();
    if (!data->pixels || data->format != IMG_FMT_DXT5) return 0;
    // The last level is the highest one there is.
    level = std::min(level, data->levelCount - 1);
    // Callers' points are not checked: outside ones take the nearest edge, NaN the first texel.
    float point[2];
    for (u32 i = 0; i < 2; ++i) point[i] = coords[i] >= 0.0f ? std::min(coords[i], 1.0f) : 0.0f;
    return ImgSampleDxt5Alpha(ImgLevels(data->pixels)[level], IMG_FMT_DXT5, LevelSize(data->width, data->height, level),
                              point);
}

void GrTextureSetRenderTargetSize(HGrTexture handle, const u32* size, u32 format) {
    CIGrTexture2dData* data = Data2d(GrTextureFromHandle(handle)->data);
    ASSERT(data->flags & GR_TEX_RENDER_TARGET);
    data->width = size[0];
    data->height = size[1];
    data->format = format;
    // Comes after the new size and format are stored, so that whoever asks again after the release
    // sees the new description.
    GrIdRelease(GR_ID_TEXTURE, data->Id());
}

// ---- Back-end blit callbacks ------------------------------------------------------------------------

void DdiTextureBlt(u32 textureId, void* dest, u32 destFormat, u32 destPitch, u32 level) {
    CIGrTexture2dData* data = Data2d(static_cast<CIGrTextureData*>(GrIdLookup(GR_ID_TEXTURE, textureId)));
    ASSERT(!(data->flags & GR_TEX_RENDER_TARGET));
    data->ReloadIfDropped();
    const void* src = PLACEHOLDER_BLOCK;
    u32 srcFormat = IMG_FMT_DXT1;
    // The placeholder is a single 4x4 block, so its levels are 4x4, 2x2 and then 1x1, and each is
    // read from the same 8 bytes. This lets a device ask for a level of a texture that has no
    // pixels.
    ImgSize size = LevelSize(4, 4, level);
    if (data->pixels) {
        ASSERT(level < data->levelCount);
        src = ImgLevels(data->pixels)[level];
        srcFormat = data->format;
        size = LevelSize(data->width, data->height, level);
    }
    void* destLevels[1] = {dest};
    const u32 pitches[1] = {destPitch};
    ImgBltRect(destLevels, nullptr, destFormat, ImgPoint{0, 0}, size, pitches, &src, nullptr, srcFormat,
               ImgRect{0, 0, size.width, size.height}, size, nullptr, 1, 0, nullptr);
}

void DdiTextureBltRect(u32 textureId, void* dest, u32 destFormat, const u32* destPoint, const u32* destSize,
                       u32 destPitch, const u32* srcRect, u32 levelCount) {
    auto* object = static_cast<CIGrTextureData*>(GrIdFind(GR_ID_TEXTURE, textureId));
    // Unlike DdiTextureBlt, this accepts an id that no longer names a texture and leaves the
    // destination untouched.
    if (!object) return;
    CIGrTexture2dData* data = Data2d(object);
    data->ReloadIfDropped();
    if (!data->pixels || levelCount == 0) return;
    // One destination pointer and pitch address one level.
    void* destLevels[1] = {dest};
    const u32 pitches[1] = {destPitch};
    ImgBltRect(destLevels, nullptr, destFormat, ImgPoint{destPoint[0], destPoint[1]}, ImgSize{destSize[0], destSize[1]},
               pitches, ImgLevels(data->pixels), nullptr, data->format,
               ImgRect{srcRect[0], srcRect[1], srcRect[2], srcRect[3]}, ImgSize{data->width, data->height}, nullptr, 1,
               0, nullptr);
}
