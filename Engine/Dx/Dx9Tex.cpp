// Texture records of the Direct3D 9 back-end: creation with the format choice, fill, level of
// detail, the per-frame budget pass, rectangle updates, surfaces and the reset protocol.
#include "Engine/Dx/Dx9Tex.h"

#include <algorithm>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

constexpr u32 PLACEHOLDER_EDGE = 4;
constexpr u32 SMALL_EDGE = 4;  // textures this small keep every level
constexpr u32 MAX_REDUCTIONS = 4;
constexpr u32 RESTORE_QUIET_FRAMES = 600;
constexpr u32 RESTORE_MARGIN = 1u << 20;
constexpr u32 ID_TEXTURE = 11;
constexpr u32 FORMAT_DXT1 = 15;

struct FormatEntry {
    u32 d3d;
    bool alpha;
};
constexpr FormatEntry FORMATS[DX_TEX_FORMATS + 1] = {
    {D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},  {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},     {D3DFMT_A4L4, true},      {D3DFMT_UNKNOWN, false},  {D3DFMT_L8, false},
    {D3DFMT_A8, true},       {D3DFMT_UNKNOWN, false},  {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},     {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {D3DFMT_UNKNOWN, true},  {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},     {D3DFMT_UNKNOWN, false},
};

// Shared by every device: the budget pass runs on the one command thread.
std::vector<DxTexture*>& Candidates() {
    static std::vector<DxTexture*> s;
    return s;
}

const GrDdiCallbacks* Cb() { return Dx9DdiGetCallbacks(); }

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Tex", line);
}

bool Is16BitBackBuffer(u32 format) {
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
           format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4;
}

IDirect3DTexture9* Plain(DxTexture* r) { return static_cast<IDirect3DTexture9*>(r->texture); }
IDirect3DCubeTexture9* Cube(DxTexture* r) { return static_cast<IDirect3DCubeTexture9*>(r->texture); }

void MoveToTail(DxTexture* r) {
    ListHead* head = &DxTexSet(r->device)->list;
    ListNodeUnlink(&r->link);
    ListNodeLink(head, r, LIST_LINK_BEFORE, nullptr);
}

u32 ChooseFormat(Dx9Device* device, DxTexture* r, u32* bits) {
    Dx9TextureSet* set = DxTexSet(device);
    const bool target = r->flags & DX_TEXF_RENDER_TARGET;
    const u32 compat = device->adapter.compatFlags;
    for (u32 a = 0;; ++a) {
        u32 candidateBits = 0;
        const u32 f = Cb()->textureGetFormatAlternative(r->id, a, &candidateBits);
        if (f >= DX_TEX_NO_FORMAT) {
            *bits = 0;
            return DX_TEX_NO_FORMAT;
        }
        if (f == FORMAT_DXT1 && (r->flags & DX_TEXF_NO_DXT1) && (compat & DX9_COMPAT_NO_DXT1_FLAGGED)) continue;
        if (target && candidateBits == 16 && (compat & DX9_COMPAT_RT_16BIT_BB) &&
            !Is16BitBackBuffer(Dx9DevModeFormat(device)))
            continue;
        if ((target ? set->targetMask : set->textureMask) & (1u << f)) {
            *bits = candidateBits;
            return f;
        }
    }
}

HRESULT CreateOnce(Dx9Device* device, DxTexture* r, u32 usage) {
    IDirect3DDevice9* d = device->device;
    const u32 fmt = FORMATS[r->format].d3d;
    if (r->kind == DX_TEX_KIND_CUBE) {
        IDirect3DCubeTexture9* t = nullptr;
        const HRESULT hr = d->CreateCubeTexture(r->width, r->levels, usage, fmt, r->pool, &t, nullptr);
        r->texture = t;
        return hr;
    }
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr = d->CreateTexture(r->width, r->height, r->levels, usage, fmt, r->pool, &t, nullptr);
    r->texture = t;
    return hr;
}

void Fill(DxTexture* r) {
    if (r->kind == DX_TEX_KIND_CUBE) {
        for (u32 face = 0; face < D3DCUBEMAP_FACES; ++face)
            for (u32 level = 0; level < r->levels; ++level) {
                D3DLOCKED_RECT lr;
                if (FAILED(Cube(r)->LockRect(face, level, &lr, nullptr, 0))) continue;
                Cb()->textureCubeBlt(r->id, face, lr.pBits, r->format, static_cast<u32>(lr.Pitch), level);
                Cube(r)->UnlockRect(face, level);
            }
    } else {
        for (u32 level = 0; level < r->levels; ++level) {
            D3DLOCKED_RECT lr;
            if (FAILED(Plain(r)->LockRect(level, &lr, nullptr, 0))) continue;
            Cb()->textureBlt(r->id, lr.pBits, r->format, static_cast<u32>(lr.Pitch), level);
            Plain(r)->UnlockRect(level);
        }
    }
    if (r->flags & DX_TEXF_DROP_DATA) Cb()->textureUploaded(r->id);
}

u32 ReductionFor(const DxTexture* r, u32 setting) {
    if (setting == 0) return 0;
    return (r->flags & DX_TEXF_LESS_REDUCTION) ? setting - 1 : setting;
}

bool Budgeted(const DxTexture* r, u32 frame) {
    return r->frameStamp == frame && !(r->flags & (DX_TEXF_FIXED_LEVEL | DX_TEXF_NO_BUDGET)) &&
           r->pool == D3DPOOL_MANAGED;
}

}  // namespace

Dx9TextureSet* DxTexSet(Dx9Device* device) {
    if (!device->textures) {
        device->textures = new Dx9TextureSet{};
        ListConstruct(&device->textures->list, LIST_OFFSET(DxTexture, link));
    }
    return device->textures;
}

u32 DxTexD3dFormat(u32 pixelFormat) { return pixelFormat <= DX_TEX_FORMATS ? FORMATS[pixelFormat].d3d : 0; }
bool DxTexHasAlpha(u32 pixelFormat) { return pixelFormat <= DX_TEX_FORMATS && FORMATS[pixelFormat].alpha; }

u32 DxFormatBits(u32 f) {
    switch (f) {
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8P8:
        case D3DFMT_V8U8: return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 8;
        case D3DFMT_DXT1: return 4;
        default: return 0;
    }
}

u32 DxSurfaceBytes(const D3DSURFACE_DESC& desc) {
    const u64 bytes = static_cast<u64>(DxFormatBits(desc.Format)) * desc.Width * desc.Height / 8;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

u32 DxTexMemorySize(const DxTexture* r, u32 firstLevel) {
    const u32 s = r->levels > 1 ? firstLevel : 0;
    const u64 w = s < 32 ? std::max<u64>(r->width >> s, 1) : 1;
    const u64 h = s < 32 ? std::max<u64>(r->height >> s, 1) : 1;
    u64 bytes = (static_cast<u64>(r->bitsPerPixel) * h * w) >> 3;
    if (r->levels > 1) bytes = bytes * 4 / 3;
    // A 16384 x 16384 32-bit chain would wrap in 32 bits.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

void DxTexGrowTable(Dx9Device* device, u32 entries) {
    auto& table = DxTexSet(device)->table;
    if (table.size() < entries) table.resize(entries, nullptr);
}

DxTexture* DxTexFind(Dx9Device* device, u32 id) {
    if (!device->textures) return nullptr;
    auto& table = device->textures->table;
    return id < table.size() ? table[id] : nullptr;
}

DxTexture* DxTexCreate(DxTexture* r, Dx9Device* device, u32 id) {
    Dx9TextureSet* set = DxTexSet(device);
    ASSERT(id < set->table.size() && !set->table[id]);
    *r = DxTexture{};
    r->device = device;
    r->nearestDepth = std::numeric_limits<float>::infinity();
    r->pool = D3DPOOL_MANAGED;
    r->format = DX_TEX_NO_FORMAT;
    r->frameStamp = device->frameNumber;
    r->id = id;
    ListInit(&r->link);

    r->kind = Cb()->textureGetShape(id);
    ASSERT(r->kind == DX_TEX_KIND_PLAIN || r->kind == DX_TEX_KIND_CUBE);
    u32 size[2] = {};
    Cb()->textureGetInfo(id, size, &r->levels, &r->flags);
    r->width = size[0];
    r->height = size[1];
    if (r->kind == DX_TEX_KIND_CUBE && !(device->adapter.capFlags & DX9_CAP_CUBE_MIP)) r->levels = 1;

    r->format = ChooseFormat(device, r, &r->bitsPerPixel);
    if (FORMATS[r->format].d3d == D3DFMT_UNKNOWN) {
        r->flags &= ~DX_TEXF_RENDER_TARGET;
        if (r->kind == DX_TEX_KIND_CUBE) {
            IDirect3DCubeTexture9* t = nullptr;
            device->device->CreateCubeTexture(PLACEHOLDER_EDGE, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t, nullptr);
            r->texture = t;
        } else {
            IDirect3DTexture9* t = nullptr;
            device->device->CreateTexture(PLACEHOLDER_EDGE, PLACEHOLDER_EDGE, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                          &t, nullptr);
            r->texture = t;
        }
    } else {
        const bool target = r->flags & DX_TEXF_RENDER_TARGET;
        if (target && !(set->targetMask & (1u << r->format))) {
            LogPrintA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", r->format,
                      Dx9DevModeFormat(device), set->textureMask, set->targetMask, device->adapter.capFlags);
            ASSERT(!"render-target format outside the mask");
        }
        r->pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        const u32 usage = target ? D3DUSAGE_RENDERTARGET : 0;
        HRESULT hr = CreateOnce(device, r, usage);
        if (FAILED(hr) && target) {
            device->device->EvictManagedResources();
            DxBufReleaseAll(device);  // the inside-batch mark is never set yet
            hr = CreateOnce(device, r, usage);
        }
        if (FAILED(hr)) Dx9ReleaseRef(&r->texture);
        if (r->texture) {
            if (r->flags & DX_TEXF_PRIORITY) {
                r->texture->SetPriority(1);
                r->texture->PreLoad();
            }
            if (set->lodReduction && r->pool == D3DPOOL_MANAGED && !(r->flags & DX_TEXF_FIXED_LEVEL) &&
                (r->width > SMALL_EDGE || r->height > SMALL_EDGE)) {
                r->firstLevel = std::min(ReductionFor(r, set->lodReduction), r->levels ? r->levels - 1 : 0);
                r->texture->SetLOD(r->firstLevel);
            }
            if (!target) Fill(r);
        }
    }
    r->bytes = DxTexMemorySize(r, r->firstLevel);
    set->table[id] = r;
    ListNodeLink(&set->list, r, LIST_LINK_BEFORE, nullptr);
    Cb()->idMarkHeld(device->deviceIndex, ID_TEXTURE, id);
    return r;
}

void DxTexDestroy(DxTexture* r) {
    Dx9TextureSet* set = DxTexSet(r->device);
    ASSERT(r->id < set->table.size() && set->table[r->id] == r);
    set->table[r->id] = nullptr;
    if (r->firstLevel > set->lodReduction && set->reducedCount) --set->reducedCount;
    DxTexReleaseDevice(r);
    ListNodeUnlink(&r->link);
}

void DxTexReleaseDevice(DxTexture* r) {
    Dx9ReleaseRef(&r->texture);
    Dx9ReleaseRef(&r->staging);
}

DxTexture* DxTexObtain(Dx9Device* device, u32 id) {
    DxTexGrowTable(device, id + 1);
    if (DxTexture* r = DxTexFind(device, id)) return r;
    return DxTexCreate(new DxTexture, device, id);
}

u32 DxTexGetSurface(DxTexture* r, bool readBack, IDirect3DSurface9** surface) {
    Dx9TextureSet* set = DxTexSet(r->device);
    ASSERT(r->id < set->table.size() && set->table[r->id] == r);
    ASSERT(r->kind == DX_TEX_KIND_PLAIN);
    *surface = nullptr;
    if (!r->texture) return 8;
    IDirect3DSurface9* level0 = nullptr;
    Check(Plain(r)->GetSurfaceLevel(0, &level0), 1);
    if (!readBack || !(r->flags & DX_TEXF_RENDER_TARGET)) {
        *surface = level0;
        return 0;
    }
    if (!r->staging &&
        FAILED(r->device->device->CreateTexture(r->width, r->height, 1, 0, FORMATS[r->format].d3d,
                                                D3DPOOL_SYSTEMMEM, &r->staging, nullptr))) {
        r->staging = nullptr;
        level0->Release();
        return 8;
    }
    IDirect3DSurface9* copy = nullptr;
    Check(r->staging->GetSurfaceLevel(0, &copy), 2);
    const HRESULT hr = r->device->device->GetRenderTargetData(level0, copy);
    level0->Release();
    if (SUCCEEDED(hr)) {
        *surface = copy;
        return 0;
    }
    copy->Release();
    if (hr == D3DERR_DRIVERINTERNALERROR) return 3;
    if (hr == D3DERR_DEVICELOST) return 2;
    if (hr == D3DERR_NOTAVAILABLE) return 7;
    Dx9ReportFailed(hr, "Dx9Tex", 3);
}

u32 DxTexAcquire(Dx9Device* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
                 IDirect3DSurface9** surface) {
    DxTexture* r = DxTexObtain(device, id);
    *format = r->format;
    size[0] = r->width;
    size[1] = r->height;
    *surface = nullptr;
    if (targetOnly && !(r->flags & DX_TEXF_RENDER_TARGET)) return 7;
    const u32 result = DxTexGetSurface(r, readBack, surface);
    if (result == 3) Dx9DevRequestReset(device);
    return result;
}

bool DxTexGetSize(Dx9Device* device, u32 id, u32 size[2]) {
    if (DxTexture* r = DxTexFind(device, id)) {
        size[0] = r->width;
        size[1] = r->height;
        return true;
    }
    size[0] = size[1] = 0;
    return false;
}

void DxTexMarkUsed(DxTexture* r) {
    Dx9Device* d = r->device;
    if (r->frameStamp != d->frameNumber) {
        r->frameStamp = d->frameNumber;
        d->frameUploadBytes += r->bytes;
    }
    MoveToTail(r);
}

void DxTexBind(DxTexture* r, u32 stage, float depth) {
    Dx9Device* d = r->device;
    if (r->frameStamp == d->frameNumber) {
        r->nearestDepth = std::min(r->nearestDepth, depth);
    } else {
        r->frameStamp = d->frameNumber;
        r->nearestDepth = depth;
        d->frameUploadBytes += r->bytes;
    }
    MoveToTail(r);
    if (r->texture) Check(d->device->SetTexture(stage, r->texture), 4);
}

void DxTexBindStages(Dx9Device* device, u32 count, const u32* ids, float depth) {
    ASSERT(count <= DX_TEX_MAX_STAGES);
    Dx9TextureSet* set = DxTexSet(device);
    while (set->stageCount < count) set->stageIds[set->stageCount++] = DX9_NO_ID;
    for (u32 s = set->stageCount; s-- > 0;) {
        if ((s >= count || ids[s] == DX9_NO_ID) && set->stageIds[s] != DX9_NO_ID) {
            Check(device->device->SetTexture(s, nullptr), 5);
            set->stageIds[s] = DX9_NO_ID;
        }
    }
    for (u32 s = count; s-- > 0;) {
        if (ids[s] == set->stageIds[s] || ids[s] == DX9_NO_ID) continue;
        DxTexBind(DxTexObtain(device, ids[s]), s, depth);
        set->stageIds[s] = ids[s];
    }
}

void DxTexUnbindStages(Dx9Device* device) {
    Dx9TextureSet* set = DxTexSet(device);
    for (u32 s = set->stageCount; s-- > 0;)
        if (set->stageIds[s] != DX9_NO_ID) Check(device->device->SetTexture(s, nullptr), 6);
    set->stageCount = 0;
}

bool DxTexSetLod(DxTexture* r, u32 level) {
    if (!r->texture || (r->flags & DX_TEXF_FIXED_LEVEL) || r->pool != D3DPOOL_MANAGED ||
        (r->width <= SMALL_EDGE && r->height <= SMALL_EDGE) || level == r->firstLevel)
        return false;
    Dx9TextureSet* set = DxTexSet(r->device);
    const bool wasAbove = r->firstLevel > set->lodReduction;
    r->firstLevel = std::min(level, r->levels ? r->levels - 1 : 0);
    r->texture->SetLOD(r->firstLevel);
    if (wasAbove && r->firstLevel == set->lodReduction && set->reducedCount) --set->reducedCount;
    if (!wasAbove && r->firstLevel > set->lodReduction) ++set->reducedCount;
    r->bytes = DxTexMemorySize(r, r->firstLevel);
    return true;
}

void DxTexSetLodReduction(Dx9Device* device, u32 s) {
    Dx9TextureSet* set = DxTexSet(device);
    if (s == set->lodReduction) return;
    set->lodReduction = s;
    set->reducedCount = 0;
    if (device->lost) return;
    for (auto* r = static_cast<DxTexture*>(ListFirst(&set->list)); r;
         r = static_cast<DxTexture*>(ListNext(&set->list, r)))
        DxTexSetLod(r, ReductionFor(r, s));
}

void DxTexBudgetUpdate(Dx9Device* device, u32 extra) {
    const u32 budget = device->memoryBudget;
    if (budget == 0 || extra >= static_cast<u32>(static_cast<u64>(budget) * 7 / 8)) return;
    Dx9TextureSet* set = DxTexSet(device);
    const u32 frame = device->frameNumber;
    u32 used = device->frameUploadBytes + extra;
    // Below 1 MiB the margin would wrap and let a restoration through at any use.
    const u32 margin = budget > RESTORE_MARGIN ? budget - RESTORE_MARGIN : 0;
    auto& cand = Candidates();
    cand.clear();
    if (used > budget) {
        set->lastReductionFrame = frame;
        for (auto* r = static_cast<DxTexture*>(ListFirst(&set->list)); r;
             r = static_cast<DxTexture*>(ListNext(&set->list, r)))
            if (Budgeted(r, frame) && r->firstLevel + 1 != r->levels) cand.push_back(r);
        std::sort(cand.begin(), cand.end(), [](const DxTexture* a, const DxTexture* b) {
            if (a->firstLevel != b->firstLevel) return a->firstLevel < b->firstLevel;
            return a->nearestDepth > b->nearestDepth;
        });
        u32 done = 0;
        for (DxTexture* r : cand) {
            if (used <= budget || done >= MAX_REDUCTIONS) break;
            const u32 old = r->bytes;
            if (DxTexSetLod(r, r->firstLevel + 1)) {
                used += r->bytes - old;
                ++done;
            }
        }
        return;
    }
    if (set->reducedCount == 0 || frame - set->lastReductionFrame <= RESTORE_QUIET_FRAMES || used >= margin) return;
    for (auto* r = static_cast<DxTexture*>(ListFirst(&set->list)); r;
         r = static_cast<DxTexture*>(ListNext(&set->list, r)))
        if (Budgeted(r, frame) && r->firstLevel > set->lodReduction) cand.push_back(r);
    std::sort(cand.begin(), cand.end(), [](const DxTexture* a, const DxTexture* b) {
        if (a->firstLevel != b->firstLevel) return a->firstLevel > b->firstLevel;
        return a->nearestDepth < b->nearestDepth;
    });
    for (DxTexture* r : cand) {
        if (used >= margin) break;
        const u32 n = DxTexMemorySize(r, r->firstLevel - 1);
        const u32 old = r->bytes;
        if (used + n - old < margin && DxTexSetLod(r, r->firstLevel - 1)) {
            used += n - old;
            return;
        }
    }
}

void DxTexUpdateRect(DxTexture* r, const u32 rectIn[4]) {
    if (!r->texture) return;
    ASSERT(r->kind == DX_TEX_KIND_PLAIN);
    Dx9Device* d = r->device;
    if (r->pool == D3DPOOL_DEFAULT && !r->staging &&
        FAILED(d->device->CreateTexture(r->width, r->height, r->levels, 0, FORMATS[r->format].d3d, D3DPOOL_SYSTEMMEM,
                                        &r->staging, nullptr))) {
        r->staging = nullptr;
        return;
    }
    const u32 rect[4] = {rectIn[0], rectIn[1], std::min(rectIn[2], r->width), std::min(rectIn[3], r->height)};
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    IDirect3DTexture9* target = r->staging ? r->staging : Plain(r);
    std::vector<void*> bits(r->levels);
    std::vector<u32> pitches(r->levels);
    for (u32 level = 0; level < r->levels; ++level) {
        D3DLOCKED_RECT lr;
        Check(target->LockRect(level, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), 7);
        bits[level] = lr.pBits;
        pitches[level] = static_cast<u32>(lr.Pitch);
    }
    const u32 point[2] = {rect[0], rect[1]};
    const u32 size[2] = {r->width, r->height};
    Cb()->textureBltRect(r->id, bits.data(), r->format, point, size, pitches.empty() ? 0 : pitches[0], rect,
                         r->levels);
    for (u32 level = 0; level < r->levels; ++level) target->UnlockRect(level);
    const RECT dirty = {static_cast<i32>(rect[0]), static_cast<i32>(rect[1]), static_cast<i32>(rect[2]),
                        static_cast<i32>(rect[3])};
    Check(target->AddDirtyRect(&dirty), 8);
    if (r->staging) Check(d->device->UpdateTexture(r->staging, r->texture), 9);
}

void DxTexCheckFormats(Dx9Device* device) {
    IDirect3D9* d3d = Dx9GetDirect3D();
    ASSERT(d3d);
    Dx9TextureSet* set = DxTexSet(device);
    u32 depthFormat = D3DFMT_UNKNOWN;
    IDirect3DSurface9* depth = nullptr;
    if (SUCCEEDED(device->device->GetDepthStencilSurface(&depth)) && depth) {
        D3DSURFACE_DESC desc{};
        depth->GetDesc(&desc);
        depthFormat = desc.Format;
        depth->Release();
    }
    device->adapter.capFlags &= ~(DX9_CAP_RT_FORMAT | DX9_CAP_RT_ALPHA);
    set->textureMask = set->targetMask = 0;
    D3DDISPLAYMODE mode{};
    device->device->GetDisplayMode(0, &mode);
    const u32 compat = device->adapter.compatFlags;
    const u32 ordinal = device->adapter.ordinal, type = device->adapter.deviceType;
    auto probe = [](HRESULT hr) {
        if (FAILED(hr) && hr != D3DERR_NOTAVAILABLE) Dx9ReportFailed(hr, "Dx9Tex", 10);
        return SUCCEEDED(hr);
    };
    for (u32 n = 0; n < DX_TEX_FORMATS; ++n) {
        const u32 f = FORMATS[n].d3d;
        if (f == D3DFMT_UNKNOWN) continue;
        if ((compat & DX9_COMPAT_NO_32BIT_TEXTURES) && (n == 0 || n == 1 || n == 4)) continue;
        if (probe(d3d->CheckDeviceFormat(ordinal, type, mode.Format, 0, D3DRTYPE_TEXTURE, f)))
            set->textureMask |= 1u << n;
        if (compat & DX9_COMPAT_NO_RT_FORMATS) continue;
        if (!probe(d3d->CheckDeviceFormat(ordinal, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, f)))
            continue;
        if (!probe(d3d->CheckDepthStencilMatch(ordinal, type, mode.Format, f, depthFormat))) continue;
        set->targetMask |= 1u << n;
        device->adapter.capFlags |= DX9_CAP_RT_FORMAT;
        if (FORMATS[n].alpha) device->adapter.capFlags |= DX9_CAP_RT_ALPHA;
    }
}

void DxTexReleaseAll(Dx9Device* device, bool destroy) {
    if (!device->textures) return;
    Dx9TextureSet* set = device->textures;
    if (!destroy) {
        for (auto* r = static_cast<DxTexture*>(ListFirst(&set->list)); r;
             r = static_cast<DxTexture*>(ListNext(&set->list, r)))
            if (r->pool == D3DPOOL_DEFAULT) DxTexReleaseDevice(r);
        return;
    }
    while (auto* r = static_cast<DxTexture*>(ListFirst(&set->list))) {
        DxTexDestroy(r);
        delete r;
    }
    ListDestruct(&set->list);
    delete set;
    device->textures = nullptr;
}

void DxTexRestoreAll(Dx9Device* device) {
    DxTexCheckFormats(device);
    Dx9TextureSet* set = DxTexSet(device);
    std::vector<DxTexture*> remake;
    for (auto* r = static_cast<DxTexture*>(ListFirst(&set->list)); r;
         r = static_cast<DxTexture*>(ListNext(&set->list, r)))
        if (!r->texture) remake.push_back(r);
    std::sort(remake.begin(), remake.end(), [](const DxTexture* a, const DxTexture* b) {
        const bool ta = a->flags & DX_TEXF_RENDER_TARGET, tb = b->flags & DX_TEXF_RENDER_TARGET;
        if (ta != tb) return ta;
        const bool pa = a->flags & DX_TEXF_PRIORITY, pb = b->flags & DX_TEXF_PRIORITY;
        if (pa != pb) return pa;
        return a->bytes > b->bytes;
    });
    for (DxTexture* r : remake) {
        const u32 id = r->id;
        DxTexDestroy(r);
        DxTexCreate(r, device, id);  // the record's memory is reused for the new one
    }
}

void DxTexCmdUsed(Dx9Device* device, const void* record) {
    const u32 size = GrCmdSize(record);
    const u32 n = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD);
    // The words the record really holds bound the count.
    const u32 room = size > GR_CMD_OFS_PAYLOAD + 4 ? (size - GR_CMD_OFS_PAYLOAD - 4) / 4 : 0;
    const u32 words = std::min(n, room);
    DxTexGrowTable(device, 32 * words + 1);
    for (u32 w = 0; w < words; ++w) {
        const u32 bits = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD + 4 + 4 * w);
        for (u32 b = 32; b-- > 0;) {
            if (!(bits & (1u << b))) continue;
            DxTexMarkUsed(DxTexObtain(device, 32 * w + b));
        }
    }
}

void DxTexCmdChanged(Dx9Device* device, const void* record) {
    const u32 id = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD);
    u32 rect[4];
    for (u32 i = 0; i < 4; ++i) rect[i] = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD + 4 + 4 * i);
    if (DxTexture* r = DxTexFind(device, id)) DxTexUpdateRect(r, rect);
}

void DxTexCmdRelease(Dx9Device* device, u32 id) {
    DxTexture* r = DxTexFind(device, id);
    if (!r) return;
    ASSERT(!(device->renderTargetId == id && (r->flags & DX_TEXF_RENDER_TARGET)));
    DxTexDestroy(r);
    delete r;
    ASSERT(!DxTexFind(device, id));
}

}  // namespace IDx9
