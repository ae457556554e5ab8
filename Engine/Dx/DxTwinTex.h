// Textures both back-ends share: one record per device and texture id, made on first use, filled
// through the core's texture callbacks, kept under the memory budget by moving top levels, released
// and made again around a reset. Written once over a per-back-end adapter `A`, which names the
// record (`A::Dev`), the texture record and state (`A::Rec`, `A::Set`, `A::Slot(d)`) and the
// interfaces (`A::Plain`, `A::Cube`, `A::Surface`), and gives:
//   Cb(), Direct3D(), ReportFailed(hr, line), ModeFormat(d), RequestReset(d), Release(slot),
//   CreatePlain(d, w, h, levels, usage, format, pool, out), CreateCube(d, edge, levels, usage, format,
//   pool, out), GetDisplayMode(dev, mode), CopyTarget(d, source, dest), Evict(d), InsideBatch(d),
//   ReleaseForTarget(d), the compatibility bits COMPAT_NO_32BIT and COMPAT_NO_DXT1_FLAGGED, and DX8
//   for the differences of that form.
#pragma once
#include <algorithm>
#include <limits>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Gx/GxApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace DxTwin {

// Doubles as the index of the extra last row of TEX_FORMAT_TABLE, so looking up "none" yields
// D3DFMT_UNKNOWN without a special case. It is also the first value above the usable formats,
// which is why TexChooseFormat stops at anything greater or equal.
inline constexpr u32 TEX_NO_FORMAT = 23;  // the core's "none" pixel format
inline constexpr u32 TEX_FORMATS = 23;    // pixel formats 0-22 that can be probed
inline constexpr u32 TEX_MAX_STAGES = 7;
inline constexpr u32 TEX_KIND_PLAIN = 0;
inline constexpr u32 TEX_KIND_CUBE = 2;
// Marks a stage with nothing bound. It must not reach TexObtain, where id + 1 would wrap to 0 and
// the table would not grow.
inline constexpr u32 TEX_NO_ID = 0xFFFFFFFF;

// Texture flag bits of the core that the back-ends read.
inline constexpr u32 TEXF_LESS_REDUCTION = 0x8;
inline constexpr u32 TEXF_FIXED_LEVEL = 0x10;
inline constexpr u32 TEXF_NO_BUDGET = 0x20;
inline constexpr u32 TEXF_NO_DXT1 = 0x80;
inline constexpr u32 TEXF_PRIORITY = 0x200;
inline constexpr u32 TEXF_RENDER_TARGET = 0x10000;
inline constexpr u32 TEXF_DROP_DATA = 0x20000;

// Capability-word bits: cube mip levels, and what the format probe publishes.
inline constexpr u32 TEX_CAP_CUBE_MIP = 0x1;
inline constexpr u32 TEX_CAP_RT_FORMAT = 0x10000;
inline constexpr u32 TEX_CAP_RT_ALPHA = 0x20000;
// Compatibility-word bits read here that both back-ends number alike.
inline constexpr u32 TEX_COMPAT_RT_16BIT_BB = 0x4;
inline constexpr u32 TEX_COMPAT_NO_RT_FORMATS = 0x1000;

// One texture on one device. The record outlives its Direct3D objects: texture can be null after a
// failed creation or while a reset is under way, and code that uses it has to test for that.
template <class Dev, class Base, class Plain>
struct TexRecord {
    Base* texture;  // the plain or cube texture by kind
    // System-memory copy, made on demand by TexGetSurface for read-back or by TexUpdateRect for a
    // default-pool texture; null until then.
    Plain* staging;
    Dev* device;
    // Smallest depth passed to TexBind in the stamped frame. The budget pass reduces far textures
    // first and restores near ones first.
    float nearestDepth;
    u32 pool;  // D3DPOOL_MANAGED or D3DPOOL_DEFAULT
    // Size as the core gives it. It stays so even when the Direct3D texture behind the record is
    // the 4 x 4 placeholder.
    u32 width, height;
    u32 flags;
    u32 format;
    u32 bitsPerPixel;
    // Frame number of the last counted use. Comparing it with the device's frame number keeps a
    // texture's bytes from being added twice in one frame.
    u32 frameStamp;
    u32 levels;
    // Most detailed level in use, as given to SetLOD; 0 means full detail. It stays below levels
    // whenever levels is not 0.
    u32 firstLevel;
    u32 id;
    u32 kind;
    // Estimated memory from firstLevel down. It must be recomputed whenever firstLevel changes,
    // since the budget sums depend on it.
    u32 bytes;
    ListLink link;
};

// All texture state of one device. A live record is held twice, in table by its id and in list by
// its link, and TexCreate and TexDestroy keep the two in step.
template <class Rec>
struct TexSet {
    std::vector<Rec*> table;
    // Ordered by use: new and just used records go to the tail, so the head is the one unused for
    // longest.
    ListHead list;
    // Bit n stands for pixel format n, so R5G6B5 at index 5 is bit 0x20. TexCheckFormats fills
    // both masks, and TexChooseFormat can accept nothing before that.
    u32 textureMask, targetMask;
    u32 lodReduction;
    // Number of records whose firstLevel lies above lodReduction, that is, those the budget pass
    // took detail from. At 0 the pass skips its search for something to restore.
    u32 reducedCount;
    u32 lastReductionFrame;
    // Stages from 0 up whose stageIds entry is valid; entries beyond it are stale and must be
    // reset to TEX_NO_ID before being read.
    u32 stageCount;
    u32 stageIds[TEX_MAX_STAGES];
};

struct TexFormat {
    u32 d3d;
    bool alpha;
};
// Indexed by the core's pixel format, so the order of rows is fixed. The one row beyond
// TEX_FORMATS serves TEX_NO_FORMAT.
inline constexpr TexFormat TEX_FORMAT_TABLE[TEX_FORMATS + 1] = {
    {D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true},  {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},  {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},     {D3DFMT_A4L4, true},      {D3DFMT_UNKNOWN, false},  {D3DFMT_L8, false},
    {D3DFMT_A8, true},       {D3DFMT_UNKNOWN, false},  {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},     {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {D3DFMT_UNKNOWN, true},  {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},     {D3DFMT_UNKNOWN, false},
};
inline constexpr u32 TEX_FORMAT_R32F = 7;
inline constexpr u32 TEX_FORMAT_DXT1 = 15;

// Direct3D format of a pixel format (D3DFMT_UNKNOWN for none) on a back-end; the older one has no
// floating-point format.
template <bool DX8>
u32 TexD3dFormat(u32 pixelFormat) {
    // The bound is inclusive because the table has TEX_FORMATS + 1 rows.
    if (pixelFormat > TEX_FORMATS || (DX8 && pixelFormat == TEX_FORMAT_R32F)) return D3DFMT_UNKNOWN;
    return TEX_FORMAT_TABLE[pixelFormat].d3d;
}
inline bool TexHasAlpha(u32 pixelFormat) {
    return pixelFormat <= TEX_FORMATS && TEX_FORMAT_TABLE[pixelFormat].alpha;
}

inline bool TexIs16BitBackBuffer(u32 format) {
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
           format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4;
}

// Textures flagged for less reduction lose one level fewer: a setting of 2 gives them 1, and a
// setting of 1 leaves them whole. The early return for 0 keeps setting - 1 from wrapping.
inline u32 TexReductionFor(u32 flags, u32 setting) {
    if (setting == 0) return 0;
    return (flags & TEXF_LESS_REDUCTION) ? setting - 1 : setting;
}

// The candidate array of the budget pass, shared by every device (the pass runs on the one command
// thread).
std::vector<void*>& TexCandidates();

// Makes the device's set on first call, so the result is never null. TexFind and TexReleaseAll
// read the slot directly instead, to avoid creating a set just to look into it.
template <class A>
typename A::Set* TexGetSet(typename A::Dev* device) {
    typename A::Set*& slot = A::Slot(device);
    if (!slot) {
        slot = new typename A::Set{};
        // Records are linked through a member inside themselves, so the list needs that member's
        // offset to get from a link back to its record.
        ListConstruct(&slot->list, LIST_OFFSET(typename A::Rec, link));
    }
    return slot;
}

// The number passed as line is a fixed tag for the call site, such as 1 for the surface lookup in
// TexGetSurface, not a real source line.
template <class A>
void TexCheck(HRESULT hr, i32 line) {
    if (FAILED(hr)) A::ReportFailed(hr, line);
}

// Estimates the size with the top firstLevel levels left out; a full mip chain costs about a third
// more than its top level. A 256 x 256 32-bit chain at firstLevel 1 gives 128 * 128 * 4 = 65536
// bytes, times 4/3 = 87381.
template <class Rec>
u32 TexMemorySize(const Rec* r, u32 firstLevel) {
    const u32 s = r->levels > 1 ? firstLevel : 0;
    // A shift of 32 or more is undefined for a 32-bit value, so such levels count as one texel,
    // the same floor that std::max gives to narrow sides.
    const u64 w = s < 32 ? std::max<u64>(r->width >> s, 1) : 1;
    const u64 h = s < 32 ? std::max<u64>(r->height >> s, 1) : 1;
    u64 bytes = (static_cast<u64>(r->bitsPerPixel) * h * w) >> 3;
    if (r->levels > 1) bytes = bytes * 4 / 3;
    // A 16384 x 16384 32-bit chain would wrap in 32 bits.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

template <class A>
void TexGrowTable(typename A::Dev* device, u32 entries) {
    auto& table = TexGetSet<A>(device)->table;
    // The table only grows, and new slots are null, which TexFind reports as not yet made.
    if (table.size() < entries) table.resize(entries, nullptr);
}

template <class A>
typename A::Rec* TexFind(typename A::Dev* device, u32 id) {
    typename A::Set* set = A::Slot(device);
    if (!set) return nullptr;
    return id < set->table.size() ? set->table[id] : nullptr;
}

// Unlinks and relinks the record before the list head, which in a circular list is the tail.
// Calling it while walking the list would disturb the walk.
template <class A>
void TexMoveToTail(typename A::Rec* r) {
    ListHead* head = &TexGetSet<A>(r->device)->list;
    ListNodeUnlink(&r->link);
    ListNodeLink(head, r, LIST_LINK_BEFORE, nullptr);
}

// Asks the core for alternative 0, 1, 2 and so on and takes the first that passes the
// compatibility rules and is set in the mask for the texture's use. The loop ends only on a match
// or when the core answers with TEX_NO_FORMAT or above, so the core's list must end that way.
template <class A>
u32 TexChooseFormat(typename A::Dev* device, typename A::Rec* r, u32* bits) {
    typename A::Set* set = TexGetSet<A>(device);
    const bool target = r->flags & TEXF_RENDER_TARGET;
    const u32 compat = device->adapter.compatFlags;
    // The older form takes a target without alpha only in the back buffer's own format.
    bool sameAsBackBuffer = false;
    if constexpr (A::DX8) {
        if (target) {
            u32 ownBits = 0;
            const u32 own = A::Cb()->textureGetFormatAlternative(r->id, 0, &ownBits);
            // Alternative 0 is the texture's own format. If it has no alpha, the loop below
            // accepts only formats whose Direct3D code equals that of the back buffer.
            sameAsBackBuffer = !TexHasAlpha(own);
        }
    }
    for (u32 a = 0;; ++a) {
        u32 candidateBits = 0;
        const u32 f = A::Cb()->textureGetFormatAlternative(r->id, a, &candidateBits);
        if (f >= TEX_NO_FORMAT) {
            *bits = 0;
            return TEX_NO_FORMAT;
        }
        if (f == TEX_FORMAT_DXT1 && (r->flags & TEXF_NO_DXT1) && (compat & A::COMPAT_NO_DXT1_FLAGGED))
            continue;
        // With this compatibility bit, a 16-bit target is allowed only while the back buffer is
        // itself 16-bit.
        if (target && candidateBits == 16 && (compat & TEX_COMPAT_RT_16BIT_BB) &&
            !TexIs16BitBackBuffer(A::ModeFormat(device)))
            continue;
        if (sameAsBackBuffer && TexD3dFormat<A::DX8>(f) != A::ModeFormat(device)) continue;
        if ((target ? set->targetMask : set->textureMask) & (1u << f)) {
            *bits = candidateBits;
            return f;
        }
    }
}

// Makes the plain or cube texture from the record's size, levels and pool, which must be set
// beforehand. A cube uses width as its edge and ignores height.
template <class A>
HRESULT TexCreateOnce(typename A::Dev* device, typename A::Rec* r, u32 usage, u32 format) {
    if (r->kind == TEX_KIND_CUBE) {
        typename A::Cube* t = nullptr;
        const HRESULT hr = A::CreateCube(device, r->width, r->levels, usage, format, r->pool, &t);
        r->texture = t;
        return hr;
    }
    typename A::Plain* t = nullptr;
    const HRESULT hr = A::CreatePlain(device, r->width, r->height, r->levels, usage, format, r->pool, &t);
    r->texture = t;
    return hr;
}

// Locks each level in turn and lets the core write its pixels straight into the locked memory,
// using the pitch Direct3D reports. A level that cannot be locked is skipped and the others are
// still filled.
template <class A>
void TexFill(typename A::Rec* r) {
    if (r->kind == TEX_KIND_CUBE) {
        auto* cube = static_cast<typename A::Cube*>(r->texture);
        for (u32 face = 0; face < D3DCUBEMAP_FACES; ++face)
            for (u32 level = 0; level < r->levels; ++level) {
                D3DLOCKED_RECT lr;
                if (FAILED(cube->LockRect(face, level, &lr, nullptr, 0))) continue;
                A::Cb()->textureCubeBlt(r->id, face, lr.pBits, r->format, static_cast<u32>(lr.Pitch), level);
                cube->UnlockRect(face, level);
            }
    } else {
        auto* plain = static_cast<typename A::Plain*>(r->texture);
        for (u32 level = 0; level < r->levels; ++level) {
            D3DLOCKED_RECT lr;
            if (FAILED(plain->LockRect(level, &lr, nullptr, 0))) continue;
            A::Cb()->textureBlt(r->id, lr.pBits, r->format, static_cast<u32>(lr.Pitch), level);
            plain->UnlockRect(level);
        }
    }
    // Sent after the last level, since the loops above still ask the core for the pixels.
    if (r->flags & TEXF_DROP_DATA) A::Cb()->textureUploaded(r->id);
}

// A render target's texture: the two forms differ in what they give up to make room and when.
template <class A>
HRESULT TexCreateTarget(typename A::Dev* device, typename A::Rec* r, u32 format) {
    // This form makes room before its single attempt; the other evicts and retries only after a
    // failure, so it disturbs nothing when memory suffices.
    if constexpr (A::DX8) {
        A::Evict(device);
        if (!A::InsideBatch(device)) A::ReleaseForTarget(device);
        return TexCreateOnce<A>(device, r, D3DUSAGE_RENDERTARGET, format);
    } else {
        HRESULT hr = TexCreateOnce<A>(device, r, D3DUSAGE_RENDERTARGET, format);
        if (FAILED(hr)) {
            A::Evict(device);
            // A texture first met in a draw's stage binding: the batch still draws from the buffers.
            if (!A::InsideBatch(device)) A::ReleaseForTarget(device);
            hr = TexCreateOnce<A>(device, r, D3DUSAGE_RENDERTARGET, format);
        }
        return hr;
    }
}

// Gives up the Direct3D objects but keeps the record, its table slot and its link. A::Release has
// to null the pointers it is given, because TexRestoreAll finds the records to remake by their
// null texture.
template <class A>
void TexReleaseDevice(typename A::Rec* r) {
    A::Release(&r->texture);
    A::Release(&r->staging);
}

// Builds a record in memory the caller supplies, which may be new or left over from TexDestroy.
// The id's slot must exist and be empty, and the record must not be linked, since its contents are
// overwritten at once. A failed creation still yields a registered record, only without a texture.
template <class A>
typename A::Rec* TexCreate(typename A::Rec* r, typename A::Dev* device, u32 id) {
    constexpr u32 PLACEHOLDER_EDGE = 4, SMALL_EDGE = 4, ID_TEXTURE = 11;
    typename A::Set* set = TexGetSet<A>(device);
    ASSERT(id < set->table.size() && !set->table[id]);
    *r = typename A::Rec{};
    r->device = device;
    // The stamp set below already equals the current frame, so a TexBind in this frame takes the
    // minimum with this value; infinity lets the real depth win.
    r->nearestDepth = std::numeric_limits<float>::infinity();
    r->pool = D3DPOOL_MANAGED;
    r->format = TEX_NO_FORMAT;
    r->frameStamp = device->frameNumber;
    r->id = id;
    ListInit(&r->link);

    r->kind = A::Cb()->textureGetShape(id);
    ASSERT(r->kind == TEX_KIND_PLAIN || r->kind == TEX_KIND_CUBE);
    u32 size[2] = {};
    A::Cb()->textureGetInfo(id, size, &r->levels, &r->flags);
    r->width = size[0];
    r->height = size[1];
    // Without cube mip support only the top level of each face is made and filled.
    if (r->kind == TEX_KIND_CUBE && !(device->adapter.capFlags & TEX_CAP_CUBE_MIP)) r->levels = 1;

    r->format = TexChooseFormat<A>(device, r, &r->bitsPerPixel);
    const u32 d3dFormat = TexD3dFormat<A::DX8>(r->format);
    if (d3dFormat == D3DFMT_UNKNOWN) {
        // A placeholder is an ordinary managed texture, so it must not pass for a target:
        // TexAcquire then refuses it when a target is required.
        r->flags &= ~TEXF_RENDER_TARGET;
        // The small size is only for the creation call. The core's size is put back afterwards so
        // that TexGetSize and TexAcquire report the real one. The bits per pixel are 0 when no
        // format was found, so the record costs nothing in the budget.
        const u32 saved[3] = {r->width, r->height, r->levels};
        r->width = r->height = PLACEHOLDER_EDGE;
        r->levels = 1;
        TexCreateOnce<A>(device, r, 0, D3DFMT_A4R4G4B4);
        r->width = saved[0];
        r->height = saved[1];
        r->levels = saved[2];
    } else {
        const bool target = r->flags & TEXF_RENDER_TARGET;
        bool checked = true;
        if constexpr (A::DX8) {
            u32 ownBits = 0;
            checked = (device->adapter.capFlags & TEX_CAP_RT_ALPHA) ||
                      !TexHasAlpha(A::Cb()->textureGetFormatAlternative(id, 0, &ownBits));
        }
        if (target && checked && !(set->targetMask & (1u << r->format))) {
            LogPrintA(2, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
                      r->format, A::ModeFormat(device), set->textureMask, set->targetMask,
                      device->adapter.capFlags);
            ASSERT(!"render-target format outside the mask");
        }
        // Direct3D requires render targets in the default pool, which is lost on a reset. Other
        // textures go to the managed pool, which survives a reset and supports SetLOD.
        r->pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        const HRESULT hr =
            target ? TexCreateTarget<A>(device, r, d3dFormat) : TexCreateOnce<A>(device, r, 0, d3dFormat);
        if (FAILED(hr)) A::Release(&r->texture);
        if (r->texture) {
            if (r->flags & TEXF_PRIORITY) {
                r->texture->SetPriority(1);
                r->texture->PreLoad();
            }
            if (set->lodReduction && r->pool == D3DPOOL_MANAGED && !(r->flags & TEXF_FIXED_LEVEL) &&
                (r->width > SMALL_EDGE || r->height > SMALL_EDGE)) {
                // Starts at the current global reduction but keeps at least the smallest level: a
                // reduction of 3 on a 2-level texture gives level 1. The test for 0 levels keeps
                // the subtraction from wrapping.
                r->firstLevel =
                    std::min(TexReductionFor(r->flags, set->lodReduction), r->levels ? r->levels - 1 : 0);
                r->texture->SetLOD(r->firstLevel);
            }
            if (!target) TexFill<A>(r);
        }
    }
    // Must follow the choice of firstLevel, which decides how much of the chain is counted.
    r->bytes = TexMemorySize(r, r->firstLevel);
    set->table[id] = r;
    ListNodeLink(&set->list, r, LIST_LINK_BEFORE, nullptr);
    A::Cb()->idMarkHeld(device->deviceIndex, ID_TEXTURE, id);
    return r;
}

// Takes the record out of the table and the list and releases its Direct3D objects, but does not
// free the record. The caller either deletes it or, as TexRestoreAll does, passes it to TexCreate
// again.
template <class A>
void TexDestroy(typename A::Rec* r) {
    typename A::Set* set = TexGetSet<A>(r->device);
    ASSERT(r->id < set->table.size() && set->table[r->id] == r);
    set->table[r->id] = nullptr;
    // Keeps reducedCount right when a texture the budget pass had reduced goes away.
    if (r->firstLevel > set->lodReduction && set->reducedCount) --set->reducedCount;
    TexReleaseDevice<A>(r);
    ListNodeUnlink(&r->link);
}

// Returns the existing record or makes one, so a first use triggers creation and filling. The
// table is grown first because TexCreate requires a slot for the id.
template <class A>
typename A::Rec* TexObtain(typename A::Dev* device, u32 id) {
    TexGrowTable<A>(device, id + 1);
    if (auto* r = TexFind<A>(device, id)) return r;
    return TexCreate<A>(new typename A::Rec, device, id);
}

// Returns 0 with a surface reference the caller must release, or an error code with *surface null.
// For a read-back of a render target, the pixels are first copied to the system-memory staging
// texture and its surface is handed out instead. Codes here: 8 for no texture or no staging, 2 for
// a lost device, 3 for an internal driver error, 7 for not available.
template <class A>
u32 TexGetSurface(typename A::Rec* r, bool readBack, typename A::Surface** surface) {
    typename A::Set* set = TexGetSet<A>(r->device);
    ASSERT(r->id < set->table.size() && set->table[r->id] == r);
    ASSERT(r->kind == TEX_KIND_PLAIN);
    *surface = nullptr;
    if (!r->texture) return 8;
    typename A::Surface* level0 = nullptr;
    TexCheck<A>(static_cast<typename A::Plain*>(r->texture)->GetSurfaceLevel(0, &level0), 1);
    // Only a target needs the copy. Its default-pool memory cannot be locked as a plain texture
    // can.
    if (!readBack || !(r->flags & TEXF_RENDER_TARGET)) {
        *surface = level0;
        return 0;
    }
    if (!r->staging &&
        FAILED(A::CreatePlain(r->device, r->width, r->height, 1, 0, TexD3dFormat<A::DX8>(r->format),
                              D3DPOOL_SYSTEMMEM, &r->staging))) {
        r->staging = nullptr;
        level0->Release();
        return 8;
    }
    typename A::Surface* copy = nullptr;
    TexCheck<A>(r->staging->GetSurfaceLevel(0, &copy), 2);
    const HRESULT hr = A::CopyTarget(r->device, level0, copy);
    // The reference to the target's own surface is dropped whether or not the copy worked; only
    // the staging surface may go to the caller.
    level0->Release();
    if (SUCCEEDED(hr)) {
        *surface = copy;
        return 0;
    }
    copy->Release();
    if (hr == D3DERR_DRIVERINTERNALERROR) return 3;
    if (hr == D3DERR_DEVICELOST) return 2;
    if (hr == D3DERR_NOTAVAILABLE) return 7;
    // No return follows, so ReportFailed must not come back from here.
    A::ReportFailed(hr, 3);
}

// Format and size are filled in even when the call then fails, so a caller can read them whatever
// the result. Result 3, an internal driver error, also asks for a device reset.
template <class A>
u32 TexAcquire(typename A::Dev* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
               typename A::Surface** surface) {
    auto* r = TexObtain<A>(device, id);
    *format = r->format;
    size[0] = r->width;
    size[1] = r->height;
    *surface = nullptr;
    if (targetOnly && !(r->flags & TEXF_RENDER_TARGET)) return 7;
    const u32 result = TexGetSurface<A>(r, readBack, surface);
    if (result == 3) A::RequestReset(device);
    return result;
}

template <class A>
bool TexGetSize(typename A::Dev* device, u32 id, u32 size[2]) {
    if (auto* r = TexFind<A>(device, id)) {
        size[0] = r->width;
        size[1] = r->height;
        return true;
    }
    size[0] = size[1] = 0;
    return false;
}

template <class A>
void TexMarkUsed(typename A::Rec* r) {
    auto* d = r->device;
    if (r->frameStamp != d->frameNumber) {
        r->frameStamp = d->frameNumber;
        // Added once per texture and frame, on the first use after the stamp has fallen behind;
        // TexBudgetUpdate starts from this sum.
        d->frameUploadBytes += r->bytes;
    }
    TexMoveToTail<A>(r);
}

template <class A>
void TexBind(typename A::Rec* r, u32 stage, float depth) {
    auto* d = r->device;
    // Already stamped this frame: keep the nearest depth and do not count the bytes again.
    // Otherwise the depth of the earlier frame is discarded. Binding at depths 40 and then 15 in
    // one frame leaves 15.
    if (r->frameStamp == d->frameNumber) {
        r->nearestDepth = std::min(r->nearestDepth, depth);
    } else {
        r->frameStamp = d->frameNumber;
        r->nearestDepth = depth;
        d->frameUploadBytes += r->bytes;
    }
    TexMoveToTail<A>(r);
    if (r->texture) TexCheck<A>(d->device->SetTexture(stage, r->texture), 4);
}

// Brings the device's stages in line with ids and skips SetTexture where nothing changed. Stages
// that are no longer wanted are cleared first, including those at count and above left by an
// earlier, longer call.
template <class A>
void TexBindStages(typename A::Dev* device, u32 count, const u32* ids, float depth) {
    ASSERT(count <= TEX_MAX_STAGES);
    typename A::Set* set = TexGetSet<A>(device);
    while (set->stageCount < count) set->stageIds[set->stageCount++] = TEX_NO_ID;
    for (u32 s = set->stageCount; s-- > 0;) {
        if ((s >= count || ids[s] == TEX_NO_ID) && set->stageIds[s] != TEX_NO_ID) {
            TexCheck<A>(device->device->SetTexture(s, nullptr), 5);
            set->stageIds[s] = TEX_NO_ID;
        }
    }
    for (u32 s = count; s-- > 0;) {
        // Entries with TEX_NO_ID were already cleared by the loop above, and an id that stays in
        // place needs no new call.
        if (ids[s] == set->stageIds[s] || ids[s] == TEX_NO_ID) continue;
        TexBind<A>(TexObtain<A>(device, ids[s]), s, depth);
        set->stageIds[s] = ids[s];
    }
}

template <class A>
void TexUnbindStages(typename A::Dev* device) {
    typename A::Set* set = TexGetSet<A>(device);
    for (u32 s = set->stageCount; s-- > 0;)
        if (set->stageIds[s] != TEX_NO_ID) TexCheck<A>(device->device->SetTexture(s, nullptr), 6);
    // The next TexBindStages finds no valid stages and sets each entry to TEX_NO_ID again before
    // comparing.
    set->stageCount = 0;
}

// Moves the top level of a managed texture and keeps reducedCount and bytes in step, so firstLevel
// should not be changed elsewhere on a live record. Returns false when nothing was done, which
// lets the budget pass count only real changes.
template <class A>
bool TexSetLod(typename A::Rec* r, u32 level) {
    constexpr u32 SMALL_EDGE = 4;  // textures this small keep every level
    if (!r->texture || (r->flags & TEXF_FIXED_LEVEL) || r->pool != D3DPOOL_MANAGED ||
        (r->width <= SMALL_EDGE && r->height <= SMALL_EDGE) || level == r->firstLevel)
        return false;
    typename A::Set* set = TexGetSet<A>(r->device);
    // Taken before firstLevel changes, because reducedCount follows crossings of the global
    // setting, not each step. With a setting of 1, going from 1 to 2 adds one, 2 to 3 adds none,
    // and 2 back to 1 removes one.
    const bool wasAbove = r->firstLevel > set->lodReduction;
    r->firstLevel = std::min(level, r->levels ? r->levels - 1 : 0);
    r->texture->SetLOD(r->firstLevel);
    if (wasAbove && r->firstLevel == set->lodReduction && set->reducedCount) --set->reducedCount;
    if (!wasAbove && r->firstLevel > set->lodReduction) ++set->reducedCount;
    r->bytes = TexMemorySize(r, r->firstLevel);
    return true;
}

// Applies a new global setting to the existing textures. This discards the budget pass's own
// reductions, which is why the count restarts at 0 before the walk.
template <class A>
void TexSetLodReduction(typename A::Dev* device, u32 s) {
    using Rec = typename A::Rec;
    typename A::Set* set = TexGetSet<A>(device);
    if (s == set->lodReduction) return;
    set->lodReduction = s;
    set->reducedCount = 0;
    // The new setting is already stored, so textures created later still use it.
    if (device->lost) return;
    for (auto* r = static_cast<Rec*>(ListFirst(&set->list)); r;
         r = static_cast<Rec*>(ListNext(&set->list, r)))
        TexSetLod<A>(r, TexReductionFor(r->flags, s));
}

// Takes detail away when the frame's textures exceed the budget, and gives it back one texture per
// call after a long quiet time. extra is further memory to count against the same budget. A budget
// of 0 turns the pass off, as does an extra of 7/8 of the budget or more: 56 MiB of 64.
template <class A>
void TexBudgetUpdate(typename A::Dev* device, u32 extra) {
    using Rec = typename A::Rec;
    constexpr u32 MAX_REDUCTIONS = 4, RESTORE_QUIET_FRAMES = 600, RESTORE_MARGIN = 1u << 20;
    const u32 budget = device->memoryBudget;
    if (budget == 0 || extra >= static_cast<u32>(static_cast<u64>(budget) * 7 / 8)) return;
    typename A::Set* set = TexGetSet<A>(device);
    const u32 frame = device->frameNumber;
    u32 used = device->frameUploadBytes + extra;
    // Below 1 MiB the margin would wrap and let a restoration through at any use.
    const u32 margin = budget > RESTORE_MARGIN ? budget - RESTORE_MARGIN : 0;
    // Only textures stamped this frame qualify, as changing others would not lower this frame's
    // use. The pool test matches the condition in TexSetLod.
    auto budgeted = [frame](const Rec* r) {
        return r->frameStamp == frame && !(r->flags & (TEXF_FIXED_LEVEL | TEXF_NO_BUDGET)) &&
               r->pool == D3DPOOL_MANAGED;
    };
    std::vector<void*>& cand = TexCandidates();
    cand.clear();
    auto at = [&cand](size_t i) { return static_cast<Rec*>(cand[i]); };
    if (used > budget) {
        set->lastReductionFrame = frame;
        for (auto* r = static_cast<Rec*>(ListFirst(&set->list)); r;
             r = static_cast<Rec*>(ListNext(&set->list, r)))
            if (budgeted(r) && r->firstLevel + 1 != r->levels) cand.push_back(r);
        // Least reduced first, then farthest, so the loss is spread out and shows least. Textures
        // at level 0 depth 10, level 0 depth 50 and level 1 depth 90 are taken in the order 50,
        // 10, 90.
        std::sort(cand.begin(), cand.end(), [](const void* x, const void* y) {
            auto *a = static_cast<const Rec*>(x), *b = static_cast<const Rec*>(y);
            if (a->firstLevel != b->firstLevel) return a->firstLevel < b->firstLevel;
            return a->nearestDepth > b->nearestDepth;
        });
        u32 done = 0;
        for (size_t i = 0; i < cand.size(); ++i) {
            if (used <= budget || done >= MAX_REDUCTIONS) break;
            Rec* r = at(i);
            const u32 old = r->bytes;
            if (TexSetLod<A>(r, r->firstLevel + 1)) {
                // The new size is smaller, so the unsigned difference wraps, and adding it wraps
                // back to the right lower total.
                used += r->bytes - old;
                ++done;
            }
        }
        return;
    }
    // Restoring waits for more than 600 frames since the last reduction and for use below the
    // margin. Without the wait and the 1 MiB gap, a texture could be reduced and restored in turn
    // near the limit.
    if (set->reducedCount == 0 || frame - set->lastReductionFrame <= RESTORE_QUIET_FRAMES || used >= margin)
        return;
    for (auto* r = static_cast<Rec*>(ListFirst(&set->list)); r;
         r = static_cast<Rec*>(ListNext(&set->list, r)))
        if (budgeted(r) && r->firstLevel > set->lodReduction) cand.push_back(r);
    // The reverse of the order above: most reduced first, then nearest.
    std::sort(cand.begin(), cand.end(), [](const void* x, const void* y) {
        auto *a = static_cast<const Rec*>(x), *b = static_cast<const Rec*>(y);
        if (a->firstLevel != b->firstLevel) return a->firstLevel > b->firstLevel;
        return a->nearestDepth < b->nearestDepth;
    });
    for (size_t i = 0; i < cand.size(); ++i) {
        if (used >= margin) break;
        Rec* r = at(i);
        // firstLevel is above lodReduction here, so it is at least 1 and the subtraction cannot
        // wrap.
        const u32 n = TexMemorySize(r, r->firstLevel - 1);
        const u32 old = r->bytes;
        // The restored size must still fit. Taking a 256 x 256 32-bit chain from level 1 to 0
        // raises it from 87381 to 349525 bytes, so 262144 bytes must be free below the margin. A
        // texture that does not fit is passed over for the next one.
        if (used + n - old < margin && TexSetLod<A>(r, r->firstLevel - 1)) {
            used += n - old;
            return;
        }
    }
}

// Refreshes part of a plain texture through the core. A managed texture is written directly; a
// default-pool one is written in its staging copy and then sent over with UpdateTexture. A record
// without a texture is left alone.
template <class A>
void TexUpdateRect(typename A::Rec* r, const u32 rectIn[4]) {
    if (!r->texture) return;
    ASSERT(r->kind == TEX_KIND_PLAIN);
    auto* d = r->device;
    if (r->pool == D3DPOOL_DEFAULT && !r->staging &&
        FAILED(A::CreatePlain(d, r->width, r->height, r->levels, 0, TexD3dFormat<A::DX8>(r->format),
                              D3DPOOL_SYSTEMMEM, &r->staging))) {
        r->staging = nullptr;
        return;
    }
    // The rectangle is left, top, right, bottom with the last two exclusive. It is cut to the
    // texture, and an empty result ends the call before anything is locked.
    const u32 rect[4] = {rectIn[0], rectIn[1], std::min(rectIn[2], r->width), std::min(rectIn[3], r->height)};
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    typename A::Plain* target = r->staging ? r->staging : static_cast<typename A::Plain*>(r->texture);
    std::vector<void*> bits(r->levels);
    std::vector<u32> pitches(r->levels);
    for (u32 level = 0; level < r->levels; ++level) {
        D3DLOCKED_RECT lr;
        // The lock would otherwise mark the whole level as changed. Suppressing that means the
        // AddDirtyRect below is needed for the change to be uploaded at all.
        TexCheck<A>(target->LockRect(level, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), 7);
        bits[level] = lr.pBits;
        pitches[level] = static_cast<u32>(lr.Pitch);
    }
    const u32 point[2] = {rect[0], rect[1]};
    const u32 size[2] = {r->width, r->height};
    // The call takes level 0's bits themselves, not the list of levels.
    A::Cb()->textureBltRect(r->id, bits.empty() ? nullptr : bits[0], r->format, point, size,
                            pitches.empty() ? 0 : pitches[0], rect, r->levels);
    for (u32 level = 0; level < r->levels; ++level) target->UnlockRect(level);
    const RECT dirty = {static_cast<i32>(rect[0]), static_cast<i32>(rect[1]), static_cast<i32>(rect[2]),
                        static_cast<i32>(rect[3])};
    TexCheck<A>(target->AddDirtyRect(&dirty), 8);
    // UpdateTexture copies the dirty parts from system memory to the default pool, so it must come
    // after the unlocks and the dirty rectangle.
    if (r->staging) TexCheck<A>(d->device->UpdateTexture(r->staging, r->texture), 9);
}

// Probes the adapter for each pixel format and rebuilds both masks and the two published
// capability bits from nothing. It must run before textures are created, as TexRestoreAll does,
// because the results depend on the display mode and the depth buffer.
template <class A>
void TexCheckFormats(typename A::Dev* device) {
    auto* d3d = A::Direct3D();
    ASSERT(d3d);
    typename A::Set* set = TexGetSet<A>(device);
    u32 depthFormat = D3DFMT_UNKNOWN;
    typename A::Surface* depth = nullptr;
    if (SUCCEEDED(device->device->GetDepthStencilSurface(&depth)) && depth) {
        D3DSURFACE_DESC desc{};
        depth->GetDesc(&desc);
        depthFormat = desc.Format;
        // GetDepthStencilSurface adds a reference; keeping it would make a later device reset
        // fail.
        depth->Release();
    }
    device->adapter.capFlags &= ~(TEX_CAP_RT_FORMAT | TEX_CAP_RT_ALPHA);
    set->textureMask = set->targetMask = 0;
    D3DDISPLAYMODE mode{};
    A::GetDisplayMode(device->device, &mode);
    const u32 compat = device->adapter.compatFlags;
    const u32 ordinal = device->adapter.ordinal, type = device->adapter.deviceType;
    // Not available is an ordinary answer and means the format is unsupported; other failures are
    // reported.
    auto probe = [](HRESULT hr) {
        if (FAILED(hr) && hr != D3DERR_NOTAVAILABLE) A::ReportFailed(hr, 10);
        return SUCCEEDED(hr);
    };
    for (u32 n = 0; n < TEX_FORMATS; ++n) {
        const u32 f = TexD3dFormat<A::DX8>(n);
        if (f == D3DFMT_UNKNOWN) continue;
        if ((compat & A::COMPAT_NO_32BIT) && (n == 0 || n == 1 || n == 4)) continue;
        if (probe(d3d->CheckDeviceFormat(ordinal, type, mode.Format, 0, D3DRTYPE_TEXTURE, f)))
            set->textureMask |= 1u << n;
        if (compat & TEX_COMPAT_NO_RT_FORMATS) continue;
        if (!probe(d3d->CheckDeviceFormat(ordinal, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                          f)))
            continue;
        // A target format counts only if it can also be used together with the current depth
        // buffer.
        if (!probe(d3d->CheckDepthStencilMatch(ordinal, type, mode.Format, f, depthFormat))) continue;
        set->targetMask |= 1u << n;
        device->adapter.capFlags |= TEX_CAP_RT_FORMAT;
        if (TexHasAlpha(n)) device->adapter.capFlags |= TEX_CAP_RT_ALPHA;
    }
}

// With destroy false, only default-pool textures are released, since Direct3D refuses a reset
// while they exist; their records stay for TexRestoreAll. With destroy true, the records and the
// set itself go.
template <class A>
void TexReleaseAll(typename A::Dev* device, bool destroy) {
    using Rec = typename A::Rec;
    typename A::Set*& slot = A::Slot(device);
    if (!slot) return;
    typename A::Set* set = slot;
    if (!destroy) {
        for (auto* r = static_cast<Rec*>(ListFirst(&set->list)); r;
             r = static_cast<Rec*>(ListNext(&set->list, r)))
            if (r->pool == D3DPOOL_DEFAULT) TexReleaseDevice<A>(r);
        return;
    }
    // Takes the first record each time, because TexDestroy unlinks it and a stored next pointer is
    // not needed.
    while (auto* r = static_cast<Rec*>(ListFirst(&set->list))) {
        TexDestroy<A>(r);
        delete r;
    }
    ListDestruct(&set->list);
    delete set;
    // Cleared last: TexDestroy still reaches the set through the slot.
    slot = nullptr;
}

// Run after a reset to remake every record without a texture, which also gives earlier failed
// creations another try. Formats are probed first, since TexCreate chooses from the new masks.
template <class A>
void TexRestoreAll(typename A::Dev* device) {
    using Rec = typename A::Rec;
    TexCheckFormats<A>(device);
    typename A::Set* set = TexGetSet<A>(device);
    // Collected before any work, because TexDestroy and TexCreate unlink and append records and
    // would upset a walk of the list.
    std::vector<Rec*> remake;
    for (auto* r = static_cast<Rec*>(ListFirst(&set->list)); r;
         r = static_cast<Rec*>(ListNext(&set->list, r)))
        if (!r->texture) remake.push_back(r);
    // Targets come first, while the default pool has the most room, and larger textures come
    // before smaller ones within a group.
    std::sort(remake.begin(), remake.end(), [](const Rec* a, const Rec* b) {
        const bool ta = a->flags & TEXF_RENDER_TARGET, tb = b->flags & TEXF_RENDER_TARGET;
        if (ta != tb) return ta;
        // The older form has no early restore for high-priority textures.
        if constexpr (!A::DX8) {
            const bool pa = a->flags & TEXF_PRIORITY, pb = b->flags & TEXF_PRIORITY;
            if (pa != pb) return pa;
        }
        return a->bytes > b->bytes;
    });
    for (Rec* r : remake) {
        const u32 id = r->id;
        TexDestroy<A>(r);
        TexCreate<A>(r, device, id);  // the record's memory is reused for the new one
    }
}

// The payload is a count followed by that many 32-bit words forming a bit set of ids: bit 3 of
// word 1 is id 35. Each named texture is created if needed and marked as used.
template <class A>
void TexCmdUsed(typename A::Dev* device, const void* record) {
    const u32 size = GrCmdSize(record);
    const u32 n = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD);
    // The words the record really holds bound the count.
    const u32 room = size > GR_CMD_OFS_PAYLOAD + 4 ? (size - GR_CMD_OFS_PAYLOAD - 4) / 4 : 0;
    const u32 words = std::min(n, room);
    TexGrowTable<A>(device, 32 * words + 1);
    for (u32 w = 0; w < words; ++w) {
        const u32 bits = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD + 4 + 4 * w);
        // Walking from the high bit down leaves the lowest id of a word nearest the list's tail.
        for (u32 b = 32; b-- > 0;) {
            if (!(bits & (1u << b))) continue;
            TexMarkUsed<A>(TexObtain<A>(device, 32 * w + b));
        }
    }
}

// The payload is the id followed by the four rectangle values. An id without a record is ignored,
// since its first use fills the whole texture anyway.
template <class A>
void TexCmdChanged(typename A::Dev* device, const void* record) {
    const u32 id = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD);
    u32 rect[4];
    for (u32 i = 0; i < 4; ++i) rect[i] = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD + 4 + 4 * i);
    if (auto* r = TexFind<A>(device, id)) TexUpdateRect<A>(r, rect);
}

// An unknown id is not an error: the device may never have used the texture. The current render
// target must be switched away before its texture is released.
template <class A>
void TexCmdRelease(typename A::Dev* device, u32 id) {
    auto* r = TexFind<A>(device, id);
    if (!r) return;
    ASSERT(!(device->renderTargetId == id && (r->flags & TEXF_RENDER_TARGET)));
    TexDestroy<A>(r);
    delete r;
    ASSERT(!TexFind<A>(device, id));
}

}  // namespace DxTwin
