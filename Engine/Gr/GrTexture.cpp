// Texture objects: the handle side of a texture, the attach rules of its data, copy-on-write and
// the texture entries of the back-end callback table.
#include "Engine/Gr/GrTexture.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"

namespace {

// Grows by one each time GrTextureMakePrivate swaps an object's data.
constinit u32 s_generation = 0;
constexpr u32 NO_ALTERNATIVE = IMG_FMT_NONE;

CIGrTextureData* DataOfId(u32 id) {
    return static_cast<CIGrTextureData*>(GrIdLookup(GR_ID_TEXTURE, id));
}

}  // namespace

// ---- Texture objects ------------------------------------------------------------------------------

CIGrTexture::CIGrTexture(CIGrTextureData* textureData, bool primary) : data(textureData) {
    ASSERT(data);
    data->Attach(this, primary);
}

CIGrTexture::~CIGrTexture() {
    // The callback runs before the detach, so the data is still attached while it works.
    if (releaseCallback) releaseCallback(this, userValue);
    data->Detach(this);
}

// An object holds one callback; setting another replaces it together with its value.
void SetReleaseCallback(CIGrTexture* texture, GrTextureReleaseProc callback, uintptr_t userValue) {
    texture->releaseCallback = callback;
    texture->userValue = userValue;
}

CIGrTexture* GrTextureFromHandle(HandleRecord* handle) {
    auto* texture = HandleGet<CIGrTexture>(handle, GR_TEXTURE_HANDLE_KEY);
    ASSERT(texture);
    return texture;
}

u32 GrTextureGetId(HandleObject* texture) {
    GrLeastTrace("GrTextureGetId", 0);
    ASSERT(texture);
    return static_cast<CIGrTexture*>(texture)->data->Id();
}

u32 GrTextureGetShape(HandleObject* texture) {
    return static_cast<CIGrTexture*>(texture)->data->GetShape();
}

bool GrTextureIsReady(HandleObject* texture) {
    return static_cast<CIGrTexture*>(texture)->data->IsReady();
}

void GrTextureEnsureReady(HandleObject* texture) {
    GrLeastTrace("GrTextureEnsureReady", 0);
    static_cast<CIGrTexture*>(texture)->data->EnsureReady();
}

// A value that differs from a remembered one tells that some texture object has changed its data
// since.
u32 GrTextureGetGeneration() {
    return s_generation;
}

// Gives the object data of its own for editing. It returns 1 when the present data could be made
// exclusive, otherwise the new generation after the swap to a clone.
u32 GrTextureMakePrivate(CIGrTexture* texture, u32 flags) {
    (void)flags;
    CIGrTextureData* data = texture->data;
    if (data->MakeExclusive()) return 1;
    // The clone must exist before this object lets go of the old data, which may then die.
    CIGrTextureData* clone = data->CloneForEdit(data->GetFlags());
    // A temporary reference holds the clone until Attach is done; the Release below then leaves it
    // to the texture object.
    clone->AddRef();
    data->Detach(texture);
    texture->data = clone;
    clone->Attach(texture, false);
    clone->Release();
    return ++s_generation;
}

HGrTexture GrTextureDuplicate(HGrTexture handle) {
    CIGrTexture* texture = GrTextureFromHandle(handle);
    ASSERT(PropIsInteractive());
    // Editable data gets a second object, which can later be made private on its own. Other data
    // may serve only one object, as AttachObject asserts, so the new handle points to the same
    // one.
    if (texture->data->GetFlags() & GR_TEX_EDITABLE)
        return HandleCreate(new CIGrTexture(texture->data, false), "HGrTexture", GR_TEXTURE_HANDLE_KEY);
    return HandleCreate(texture, "HGrTexture", GR_TEXTURE_HANDLE_KEY);
}

// ---- Data: the part both kinds share ----------------------------------------------------------------

u32 GrTextureNormalizeFlags(u32 flags) {
    // The hand-over flag is dropped here, so the stored flags do not carry it.
    flags &= ~GR_TEX_HAND_OVER;
    // The order matters, since this rule feeds the next: a cursor, 0x4, becomes 0x24 here and 0x34
    // on the line after.
    if (flags & (GR_TEX_CURSOR | GR_TEX_RENDER_TARGET)) flags |= GR_TEX_ONE_LEVEL;
    if (flags & GR_TEX_ONE_LEVEL) flags |= GR_TEX_NO_MIPS_BACKEND;
    if (flags & GR_TEX_EDITABLE) flags |= GR_TEX_KEEP_COPY;
    return flags;
}

CIGrTextureData::CIGrTextureData(u32 creationFlags) : flags(GrTextureNormalizeFlags(creationFlags)) {
    GrIdAssign(GR_ID_TEXTURE, this);
}

CIGrTextureData::~CIGrTextureData() = default;

void CIGrTextureData::AttachObject(CIGrTexture* texture, bool isPrimary) {
    // Non-editable data serves one texture object, which callers share by handles.
    ASSERT((flags & GR_TEX_EDITABLE) || attached == 0);
    // One reference is taken per attached object; the caller of DetachObject drops it.
    AddRef();
    ++attached;
    if (isPrimary) {
        // Data has at most one primary object at a time; DetachObject clears it, after which
        // another can take its place.
        ASSERT(!primary);
        primary = texture;
    }
}

u32 CIGrTextureData::DetachObject(CIGrTexture* texture) {
    if (primary == texture) primary = nullptr;
    ASSERT(attached != 0);
    return --attached;
}

void CIGrTextureData::MarkWhollyChanged() {
    // While the flag stands, further calls do not release the device copies again.
    if (whollyChanged) return;
    whollyChanged = 1;
    GrIdRelease(GR_ID_TEXTURE, Id());
}

void CIGrTextureData::StoreDescription(u32 pixelFormat, ImgSize size, u32 count) {
    const u32 chain = ImgCalcLevelCount(size);
    // A requested count is honoured only with the level-count flag and is capped at the full
    // chain. For a chain of 7, a request for 3 gives 3 and one for 9 gives 7; a request of 0, or
    // one without the flag, gives 1 or 7 by the one-level flag.
    if (count && (flags & GR_TEX_LEVEL_COUNT))
        count = count < chain ? count : chain;
    else
        count = (flags & GR_TEX_ONE_LEVEL) ? 1 : chain;
    format = pixelFormat;
    width = size.width;
    height = size.height;
    levelCount = count;
}

void CIGrTextureData::Describe(bool hasPixels, u32* outSize, u32* outLevelCount, u32* outFlags) const {
    // Render targets report their real size even without CPU pixels. Only size and level count are
    // replaced for a placeholder; the flags are the data's own.
    const bool placeholder = !hasPixels && !(flags & GR_TEX_RENDER_TARGET);
    if (outSize) {
        outSize[0] = placeholder ? 4 : width;
        outSize[1] = placeholder ? 4 : height;
    }
    if (outLevelCount) *outLevelCount = placeholder ? 1 : levelCount;
    if (outFlags) *outFlags = flags;
}

void GrTextureKeepLoader(CIGrTextureData* data, CIGrTextureLoader* fresh) {
    if (!fresh) return;
    // False means that the file is missing. The attempt has by then taken the loader off the
    // pending list and set the placeholder, so it can be deleted.
    if (GrTextureLoadAttempt(fresh, false, nullptr)) {
        // Data holds one loader, which stays attached even when the first attempt has already
        // loaded the file.
        ASSERT(!data->loader);
        data->loader = fresh;
    } else {
        delete fresh;
    }
}

// ---- Back-end callbacks 30-37 -------------------------------------------------------------------------

void DdiTextureDropData(u32 textureId) {
    // Has no effect on cube data, which keeps the empty DiscardLevels of the base.
    DataOfId(textureId)->DiscardLevels();
}

void DdiTextureGetInfo(u32 textureId, u32* outSize, u32* outLevelCount, u32* outFlags) {
    DataOfId(textureId)->GetInfo(outSize, outLevelCount, outFlags);
}

u32 DdiTextureGetKind(u32 textureId) {
    return DataOfId(textureId)->GetShape();
}

u32 DdiTextureExists(u32 textureId) {
    // An unknown id is a valid question here and gives 0, whereas the neighbouring callbacks use
    // the object without a test.
    return GrIdFind(GR_ID_TEXTURE, textureId) ? 1 : 0;
}

// Builds the list of substitutes in order of preference and picks entry n, counting from 1; n = 0
// is the format itself. Past the end the answer is NO_ALTERNATIVE, so a caller can count up until
// it sees that.
u32 GrTextureFormatAlternative(u32 format, u32 n) {
    if (n == 0) return format;
    const u32 f = ImgFmtGetFlags(format);
    // Signed formats have no substitute in the list.
    if (f & IMG_FMT_FLAG_SIGNED) return NO_ALTERNATIVE;
    const bool alpha = (f & IMG_FMT_FLAG_ALPHA) != 0;
    u32 list[12];
    u32 count = 0;
    if (f & IMG_FMT_FLAG_LUMINANCE) list[count++] = IMG_FMT_AL_88;
    // Close relatives come first. The general entries further down repeat the format tests so that
    // neither the format itself nor one of these is listed twice.
    if (format == IMG_FMT_RGB_888) list[count++] = IMG_FMT_ARGB_8888;
    if (format == IMG_FMT_RGB_555) list[count++] = IMG_FMT_ARGB_1555;
    if (format == IMG_FMT_DXTA) list[count++] = IMG_FMT_DXT5;
    if (format == IMG_FMT_DXT1) list[count++] = IMG_FMT_DXT3;
    if (!alpha && format != IMG_FMT_RGB_565) list[count++] = IMG_FMT_RGB_565;
    if (!alpha && format != IMG_FMT_RGB_555) list[count++] = IMG_FMT_RGB_555;
    // Graded alpha would be lost in a single alpha bit, so such formats skip this entry. RGB_555
    // is left out because it already listed ARGB_1555 above.
    if (!(f & IMG_FMT_FLAG_ALPHA_GRADED) && format != IMG_FMT_RGB_555 && format != IMG_FMT_ARGB_1555)
        list[count++] = IMG_FMT_ARGB_1555;
    if (format != IMG_FMT_ARGB_4444) list[count++] = IMG_FMT_ARGB_4444;
    if (!alpha) {
        if (format != IMG_FMT_RGB_888) list[count++] = IMG_FMT_RGB_888;
        // RGB_888 ends here, because ARGB_8888 is already in its list and would be added again
        // below.
        if (format == IMG_FMT_RGB_888) return n <= count ? list[n - 1] : NO_ALTERNATIVE;
        if (format != IMG_FMT_XRGB_8888) list[count++] = IMG_FMT_XRGB_8888;
    }
    if (format != IMG_FMT_ARGB_8888) list[count++] = IMG_FMT_ARGB_8888;
    return n <= count ? list[n - 1] : NO_ALTERNATIVE;
}

u32 DdiTextureGetFormat(u32 textureId, u32 n, u32* outBitsPerPixel) {
    const u32 format = GrTextureFormatAlternative(DataOfId(textureId)->GetFormat(), n);
    // The bit count is optional and is 0 once the alternatives have run out.
    if (outBitsPerPixel) *outBitsPerPixel = format == NO_ALTERNATIVE ? 0 : ImgFmtGetBitsPerPixel(format);
    return format;
}
