// Cube textures: six faces of one size from caller pixels or a cube file, shared per path and
// loaded like 2-D file textures; never edited, cloned or saved.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Holds the pixels of cube textures and hands single faces to the devices. SetPixels adopts or
// converts the six faces and completes their mip chains; the creation functions call it directly
// or leave the data to a loader shared by path. Every texture made here is a primary one and data
// is never separated for editing, so there is no edit queue and changes are always recorded as
// whole. DdiTextureCubeBlt reads one level of one face, or a placeholder when there are no faces.
constinit u32 s_live = 0;
constexpr u32 FACES = 6;
constexpr u8 PLACEHOLDER_BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

HGrTextureCube MakeHandle(CIGrTexture* texture) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(texture, "HGrTextureCube", GR_TEXTURE_HANDLE_KEY);
}

// The block is nested: its outer entries are the faces, and each face is a block with its own list
// of levels. The result is indexed by level.
void* const* Face(void* faces, u32 face) {
    return ImgLevels(ImgLevels(faces)[face]);
}

}  // namespace

u32 GrTextureCubeGetLiveCount() {
    return s_live;
}

CIGrTextureCubeData::CIGrTextureCubeData(u32 creationFlags) : CIGrTextureData(creationFlags) {
    ++s_live;
}

// One call frees the whole nested block, faces included. The loader belongs to the data and goes
// with it.
CIGrTextureCubeData::~CIGrTextureCubeData() {
    if (faces) GrImageFree(faces);
    delete loader;
    ASSERT(s_live != 0);
    --s_live;
}

void CIGrTextureCubeData::Attach(CIGrTexture* texture, bool isPrimary) {
    AttachObject(texture, isPrimary);
}

void CIGrTextureCubeData::Detach(CIGrTexture* texture) {
    DetachObject(texture);
    Release();
}

// Reaching this is a programming error: both creation functions refuse GR_TEX_EDITABLE.
CIGrTextureData* CIGrTextureCubeData::CloneForEdit(u32) {
    FATAL("cube textures cannot be edited");
    return nullptr;
}

void CIGrTextureCubeData::GetInfo(u32* outSize, u32* outLevelCount, u32* outFlags) {
    // The size and level count are only known once the file has been read, so the load is forced
    // before they are reported.
    if (!loaded) GrTextureLoadNow(this);
    whollyChanged = 0;
    Describe(faces != nullptr, outSize, outLevelCount, outFlags);
}

// With no faces the answer is DXT1, the format of the placeholder that DdiTextureCubeBlt serves.
// Render targets report their own format.
u32 CIGrTextureCubeData::GetFormat() {
    return faces || (flags & GR_TEX_RENDER_TARGET) ? format : IMG_FMT_DXT1;
}

// Adoption is all or nothing: the whole cube block must validate, otherwise all six faces are
// converted into a new block and a handed-over source is freed. The faces must not have been set
// before. Null faces leave the cube loaded but without pixels.
void CIGrTextureCubeData::SetPixels(void* srcFaces, u32 pixelFormat, ImgSize size, u32 srcLevelCount, u32 count,
                                    bool handOver, bool* rejected) {
    ASSERT(!faces);
    StoreDescription(pixelFormat, size, count);
    count = levelCount;
    const bool adopted = handOver && srcFaces && ImgMemValidateCube(srcFaces, pixelFormat, size, count);
    if (rejected) *rejected = handOver && !adopted;
    if (adopted) {
        faces = srcFaces;
    } else if (srcFaces && !(flags & GR_TEX_RENDER_TARGET)) {
        faces = ImgMemAllocCube(format, size, count);
        for (u32 f = 0; f < FACES; ++f)
            ImgBltChain(Face(faces, f), nullptr, format, Face(srcFaces, f), nullptr, pixelFormat, size,
                        std::min(count, srcLevelCount), 0, nullptr);
    }
    if (handOver && srcFaces && !adopted) GrImageFree(srcFaces);
    // Each face gets its missing levels from its own chain. With one source level and a count of
    // 7, levels 1 to 6 are made six times, once per face.
    if (faces && srcLevelCount < count)
        for (u32 f = 0; f < FACES; ++f) ImgGenerateMips(Face(faces, f), format, size, nullptr, srcLevelCount, count);
    loaded = 1;
    MarkWhollyChanged();
}

HGrTextureCube GrTextureCubeCreate(void* srcFaces, u32 format, const u32* size, u32 srcLevelCount, u32 flags) {
    ASSERT(srcFaces);
    ASSERT(format <= IMG_FMT_DXTN && !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE));
    ASSERT(size && size[0] >= 4 && size[1] >= 4 && !(size[0] & (size[0] - 1)) && !(size[1] & (size[1] - 1)));
    ASSERT(srcLevelCount != 0);
    ASSERT(!(flags & GR_TEX_EDITABLE));
    auto* data = new CIGrTextureCubeData(flags);
    data->SetPixels(srcFaces, format, {size[0], size[1]}, srcLevelCount, srcLevelCount, (flags & GR_TEX_HAND_OVER) != 0,
                    nullptr);
    return MakeHandle(new CIGrTexture(data, true));
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* path, u32 flags) {
    ASSERT(path);
    ASSERT(!(flags & GR_TEX_CURSOR));
    ASSERT(!(flags & GR_TEX_HAND_OVER));
    ASSERT(!(flags & GR_TEX_EDITABLE));
    const u32 mipKey = (flags & GR_TEX_ONE_LEVEL) ? 0 : 1;
    CIGrTextureLoader* fresh = nullptr;
    CIGrTextureCubeData* data;
    if (CIGrTextureLoader* found = GrTextureLoaderFind(GR_TEX_KIND_CUBE, path, mipKey)) {
        data = static_cast<CIGrTextureCubeData*>(found->data);
        // The data is shared, so a new user's flags are added and those of earlier users stay in
        // force.
        data->flags |= flags;
    } else {
        data = new CIGrTextureCubeData(flags);
        fresh = new CIGrTextureLoader(GR_TEX_KIND_CUBE, path, mipKey, data, true);
    }
    // There is no editable case as with 2-D textures, so all users of a path get the one primary
    // texture while it exists.
    CIGrTexture* texture = data->primary ? data->primary : new CIGrTexture(data, true);
    HGrTextureCube handle = MakeHandle(texture);
    // `fresh` is null when the data was found by path, since that data already came with a loader.
    GrTextureKeepLoader(data, fresh);
    return handle;
}

// The id must name a live cube texture. With no faces, each face and level is served from the one
// placeholder block, so the level is checked against levelCount only when there are real pixels.
void DdiTextureCubeBlt(u32 textureId, u32 face, void* dest, u32 destFormat, u32 destPitch, u32 level) {
    auto* object = static_cast<CIGrTextureData*>(GrIdLookup(GR_ID_TEXTURE, textureId));
    ASSERT(object->GetShape() == GR_TEX_SHAPE_CUBE);
    auto* data = static_cast<CIGrTextureCubeData*>(object);
    ASSERT(!(data->flags & GR_TEX_RENDER_TARGET));
    ASSERT(face < FACES);
    const void* src = PLACEHOLDER_BLOCK;
    u32 srcFormat = IMG_FMT_DXT1;
    ImgSize size{std::max(4u >> level, 1u), std::max(4u >> level, 1u)};
    if (data->faces) {
        ASSERT(level < data->levelCount);
        src = Face(data->faces, face)[level];
        srcFormat = data->format;
        size = {std::max(data->width >> level, 1u), std::max(data->height >> level, 1u)};
    }
    void* destLevels[1] = {dest};
    const u32 pitches[1] = {destPitch};
    ImgBltRect(destLevels, nullptr, destFormat, ImgPoint{0, 0}, size, pitches, &src, nullptr, srcFormat,
               ImgRect{0, 0, size.width, size.height}, size, nullptr, 1, 0, nullptr);
}
