// Textures: texture objects behind "HGrTexture" and "HGrTextureCube" handles, their 2-D and cube
// data, file loading shared per path, and edits queued under a per-frame budget.
#pragma once
#include <deque>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"

using HGrTextureCube = HandleRecord*;

inline constexpr u32 GR_TEXTURE_HANDLE_KEY = HandleKey("grtx");

// Creation flags.
enum : u32 {
    GR_TEX_HAND_OVER = 0x1,
    GR_TEX_KEEP_COPY = 0x2,
    GR_TEX_CURSOR = 0x4,
    GR_TEX_NO_MIPS_BACKEND = 0x10,
    GR_TEX_ONE_LEVEL = 0x20,
    GR_TEX_EDITABLE = 0x40,
    GR_TEX_LEVEL_COUNT = 0x100,
    GR_TEX_TARGET_OPTION = 0x200,
    GR_TEX_RENDER_TARGET = 0x10000,
    GR_TEX_RELOADABLE = 0x20000,
};
enum : u32 {
    GR_TEX_SHAPE_2D = 0,
    GR_TEX_SHAPE_CUBE = 2,
};

class CIGrTexture;
class CIGrTextureData;
class CIGrTextureLoader;
struct CIGrTextureOp;

using GrTextureReleaseProc = void (*)(CIGrTexture* texture, uintptr_t userValue);

// The object a texture handle points at; several may share one data object.
class CIGrTexture final : public HandleObject {
public:
    CIGrTexture(CIGrTextureData* data, bool primary);
    ~CIGrTexture() override;
    CIGrTextureData* data;
    GrTextureReleaseProc releaseCallback = nullptr;
    uintptr_t userValue = 0;  // wide enough for a record's address
};
void SetReleaseCallback(CIGrTexture* texture, GrTextureReleaseProc callback, uintptr_t userValue);

// What 2-D and cube data share: the id object header and the description both keep.
class CIGrTextureData : public GrIdObject {
public:
    explicit CIGrTextureData(u32 flags);
    ~CIGrTextureData() override;
    virtual void Attach(CIGrTexture* texture, bool primary) = 0;
    virtual void Detach(CIGrTexture* texture) = 0;
    virtual void DiscardLevels() {}
    virtual CIGrTextureData* CloneForEdit(u32 flags) = 0;
    virtual void EnsureReady() = 0;
    virtual void GetInfo(u32* outSize, u32* outLevelCount, u32* outFlags) = 0;
    virtual u32 GetFlags() = 0;
    virtual u32 GetFormat() = 0;
    virtual u32 GetShape() = 0;
    virtual bool IsReady() = 0;
    virtual bool MakeExclusive() = 0;
    virtual u32 SaveToFile(const char16_t* path) = 0;

    u32 width = 0;
    u32 height = 0;
    CIGrTextureLoader* loader = nullptr;
    u32 flags;
    u32 format = IMG_FMT_NONE;
    u32 levelCount = 0;
    u32 attached = 0;
    CIGrTexture* primary = nullptr;
    u32 loaded = 0;
    u32 whollyChanged = 0;
    u32 alive = 1;

protected:
    // The attach and detach rules both kinds follow; Detach answers the attached count left (the
    // caller drops its reference afterwards).
    void AttachObject(CIGrTexture* texture, bool primary);
    u32 DetachObject(CIGrTexture* texture);
    // Sets the flag and makes every device drop its copy, once.
    void MarkWhollyChanged();
    // The level-count rule of new pixels; stores format, size and count.
    void StoreDescription(u32 pixelFormat, ImgSize size, u32 count);
    // The description a back-end sees: the 4 x 4 placeholder while there are no pixels.
    void Describe(bool hasPixels, u32* outSize, u32* outLevelCount, u32* outFlags) const;
};

// Keeps a file loader made by a creation call after its first try, or drops it when the file is
// missing.
void GrTextureKeepLoader(CIGrTextureData* data, CIGrTextureLoader* fresh);

u32 GrTextureNormalizeFlags(u32 flags);

// 2-D data.
class CIGrTexture2dData final : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(u32 flags);
    ~CIGrTexture2dData() override;
    void Attach(CIGrTexture* texture, bool primary) override;
    void Detach(CIGrTexture* texture) override;
    void DiscardLevels() override;
    CIGrTextureData* CloneForEdit(u32 flags) override;
    void EnsureReady() override;
    void GetInfo(u32* outSize, u32* outLevelCount, u32* outFlags) override;
    u32 GetFlags() override { return flags; }
    u32 GetFormat() override;
    u32 GetShape() override { return GR_TEX_SHAPE_2D; }
    bool IsReady() override { return loaded && queue.empty(); }
    bool MakeExclusive() override;
    u32 SaveToFile(const char16_t* path) override;

    // Sets the pixels (once); `rejected` tells whether a handed-over block was not adopted.
    void SetPixels(void* levels, u32 format, ImgSize size, u32 srcLevelCount, u32 levelCount, bool handOver,
                   bool* rejected);
    // Marks wholly changed, leaving the changed list.
    void MarkChanged();
    // Whether the CPU pixels may be dropped after upload.
    bool MayDiscard() const;
    void AddChangedRect(u32 x0, u32 y0, u32 x1, u32 y1);
    void Reload(bool force);
    // Reloads now when the pixels were dropped and the file can give them again.
    void ReloadIfDropped();

    void* pixels = nullptr;
    u32 changed[4] = {};
    bool inChangedList = false;
    std::deque<CIGrTextureOp*> queue;
    bool inPendingEdits = false;
};

// Cube data.
class CIGrTextureCubeData final : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(u32 flags);
    ~CIGrTextureCubeData() override;
    void Attach(CIGrTexture* texture, bool primary) override;
    void Detach(CIGrTexture* texture) override;
    CIGrTextureData* CloneForEdit(u32 flags) override;
    void EnsureReady() override {}
    void GetInfo(u32* outSize, u32* outLevelCount, u32* outFlags) override;
    u32 GetFlags() override { return flags; }
    u32 GetFormat() override;
    u32 GetShape() override { return GR_TEX_SHAPE_CUBE; }
    bool IsReady() override { return loaded != 0; }
    bool MakeExclusive() override { return false; }
    u32 SaveToFile(const char16_t*) override { return 0; }

    void SetPixels(void* faces, u32 format, ImgSize size, u32 srcLevelCount, u32 levelCount, bool handOver,
                   bool* rejected);

    void* faces = nullptr;  // cube image block
};

// ---- Texture objects --------------------------------------------------------------------------------
u32 GrTextureGetShape(HandleObject* texture);
bool GrTextureIsReady(HandleObject* texture);
u32 GrTextureGetGeneration();
u32 GrTextureMakePrivate(CIGrTexture* texture, u32 flags);
HGrTexture GrTextureDuplicate(HGrTexture texture);
// The texture object of a handle (tag "grtx"; a failed check when missing).
CIGrTexture* GrTextureFromHandle(HandleRecord* handle);

// ---- 2-D textures -------------------------------------------------------------------------------
HGrTexture GrTextureCreate(void* levels, u32 format, const u32* size, u32 srcLevelCount, u32 flags);
CIGrTexture* IGrTextureCreate(void* levels, u32 format, const u32* size, u32 srcLevelCount, u32 flags);
HGrTexture GrTextureCreateBlank(u32 format, const u32* size, u32 levelCount, u32 flags);
HGrTexture GrTextureCreateRenderTargetEx(const u32* size, u32 format, u32 option);
HGrTexture GrTextureCreateRenderTarget(const u32* size, u32 alpha);
HGrTexture GrTextureCreateFromFile(const char16_t* path, u32 flags);
u8 GrTextureSampleAlpha(HGrTexture texture, const float* coords, u32 level);
void GrTextureSetRenderTargetSize(HGrTexture texture, const u32* size, u32 format);
u32 GrTextureGetLiveCount();

// ---- Cube textures ------------------------------------------------------------------------------
HGrTextureCube GrTextureCubeCreate(void* faces, u32 format, const u32* size, u32 srcLevelCount, u32 flags);
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* path, u32 flags);
u32 GrTextureCubeGetLiveCount();

// ---- File loading -------------------------------------------------------------------------------
void GrTextureLoadPump();
// Loads now when a load is in progress (a loader with an open file) and the data is not loaded.
bool GrTextureLoadNow(CIGrTextureData* data);

// ---- Edits --------------------------------------------------------------------------------------
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value);
void GrTextureBltRect(HGrTexture dest, const u32* destPoint, HGrTexture src, const u32* srcRect, u32 srcLevel,
                      u32 flags);
void GrTextureBlt(HGrTexture dest, const u32* destPoint, HGrTexture src, u32 flags);
void GrTextureRemoveLevel(HGrTexture texture, u32 notify);
void GrTextureUnpack(HGrTexture texture, u32 key);
void GrTextureSetEditBudget(bool on);
u32 GrTextureGetUnitsSpentForTest();

// What the texture files share.
void GrTextureProcessCopyFrom(CIGrTexture2dData* dest, CIGrTexture2dData* src);
void GrTextureQueueCopy(CIGrTexture2dData* dest, CIGrTexture2dData* src);
void GrTextureRunQueue(CIGrTexture2dData* data, bool force);
void GrTextureDropEdits(CIGrTexture2dData* data);

// ---- Loaders (one per shared path and mip key of a kind) ---------------------------------------
enum : u32 {
    GR_TEX_KIND_2D = 0,
    GR_TEX_KIND_CUBE = 1,
};
class CIGrTextureLoader {
public:
    // Inserted into the kind's path table; appended to its pending-load list unless told not to.
    CIGrTextureLoader(u32 kind, const char16_t* path, u32 mipKey, CIGrTextureData* data, bool pending);
    virtual ~CIGrTextureLoader();
    u32 kind;
    char16_t* path;
    u32 mipKey;
    u32 stamp;
    CIGrTextureData* data;  // not counted
    HandleRecord* file = nullptr;
    u32 hash;
    bool inTable = false;
    bool pending = false;
};
CIGrTextureLoader* GrTextureLoaderFind(u32 kind, const char16_t* path, u32 mipKey);
void GrTextureLoaderRemoveFromTable(CIGrTextureLoader* loader);
// Moves the loader to the back of its kind's pending-load list.
void GrTextureLoaderMakePending(CIGrTextureLoader* loader);
bool GrTextureLoadAttempt(CIGrTextureLoader* loader, bool force, u32* byteCount);
// The n-th alternative of a format for a back-end without it (0: the format; 23: none left).
u32 GrTextureFormatAlternative(u32 format, u32 n);
