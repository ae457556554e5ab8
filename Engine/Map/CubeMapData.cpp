/*
 * Loads a map's cube texture samples from their chunk and answers lookups by position or by id.
 * The import checks the header, reads the samples one after another and requires the end
 * sub-chunk; a structural error discards the whole CubeMap, while an undecodable image only costs
 * that sample its picture. The CubeMap owns the sample textures and the lazily made fallback until
 * CubeMapDestroy closes them. The two Map functions at the end work on the current map's record
 * and give null when there is none.
 */
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr u32 MIN_FACE_SIDE = 4;

// For 64, 64 & 63 is 0 and the test passes; for 96, 96 & 95 is 64 and it fails. Zero needs the
// separate first test because the mask alone would accept it.
bool IsPow2(u32 v) {
    return v && !(v & (v - 1));
}

// The renderer takes power-of-two faces of at least 4 texels in a non-palette format up
// to DXTn; anything else a file may announce takes the white-cube path.
HGrTextureCube DecodeCube(u32 size, const u8* bytes) {
    void* faces = nullptr;
    u32 format = 0, levels = 0;
    ImgSize dims{};
    if (GrImageLoadCubeDds(size, bytes, &faces, &format, &dims, &levels)) {
        if (format <= IMG_FMT_DXTN && !(ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE) && levels &&
            dims.width >= MIN_FACE_SIDE && dims.height >= MIN_FACE_SIDE && IsPow2(dims.width) &&
            IsPow2(dims.height)) {
            const u32 side[2] = {dims.width, dims.height};
            return GrTextureCubeCreate(faces, format, side, levels, CUBE_MAP_TEXTURE_FLAGS);
        }
        // An image that decoded but cannot be used is released here, then takes the same white
        // cube as a failed decode.
        MemFree(faces);
    }
    MapLogError(u"Failed to load cubeMap sample cube texture data.");
    return GrBuildColorTextureCube(CUBE_MAP_WHITE, 0);
}

bool ReadSamples(CubeMap* c, const u8** cursor, const u8* end) {
    if (!MsChunkRead(MAP_CODE_STRIPPED, cursor, end, CUBE_MAP_SAMPLES_ID, nullptr))
        return false;
    if (end - *cursor < 2)
        return false;
    const u32 count = LeRead16(*cursor);
    *cursor += 2;
    // Room only for the samples whose heads the bytes can hold.
    const u32 fit = u32(size_t(end - *cursor) / CUBE_MAP_SAMPLE_HEAD_BYTES);
    // A count of 1000 with 100 bytes left reserves 5 places. The loop still asks for all 1000 and
    // fails at the first head that does not fit.
    c->samples.Reserve(count < fit ? count : fit);
    for (u32 i = 0; i < count; ++i) {
        if (size_t(end - *cursor) < CUBE_MAP_SAMPLE_HEAD_BYTES)
            return false;
        const u8* p = *cursor;
        const u32 dataSize = LeRead32(p);
        CubeMapSample& s = c->samples.Add();
        // The texture starts as null so that CubeMapDestroy can skip this sample if its data turns
        // out to be too short.
        s = {LeReadF32(p + 4), LeReadF32(p + 8), LeReadF32(p + 12), nullptr, LeRead32(p + 16)};
        *cursor += CUBE_MAP_SAMPLE_HEAD_BYTES;
        // The size is compared with the bytes left before the cursor moves, so a huge dataSize
        // cannot carry it past the end.
        if (size_t(end - *cursor) < dataSize)
            return false;
        s.texture = DecodeCube(dataSize, *cursor);
        *cursor += dataSize;
    }
    return true;
}

CubeMap* CurrentCubeMap() {
    MapRecord* record = MapGetCurrent();
    return record ? static_cast<CubeMap*>(record->cubeMap) : nullptr;
}

}  // namespace

CubeMap* CubeMapCreate() {
    return new CubeMap;
}

CubeMap* CubeMapImport(u32 size, const void* data, const char16_t*) {
    CubeMap* c = CubeMapCreate();
    const u8* cursor = static_cast<const u8*>(data);
    // Null data gives an empty range, and the && chain below stops before anything is read through
    // it.
    const u8* end = cursor + (data ? size : 0);
    bool ok = data && size >= CUBE_MAP_HEAD_BYTES && LeRead32(cursor) == CUBE_MAP_MAGIC &&
              LeRead32(cursor + 4) == CUBE_MAP_VERSION;
    if (ok) {
        cursor += CUBE_MAP_HEAD_BYTES;
        ok = ReadSamples(c, &cursor, end) && MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, CUBE_MAP_END_ID, nullptr);
    }
    if (!ok) {
        CubeMapDestroy(c);
        return nullptr;
    }
    return c;
}

void CubeMapDestroy(CubeMap* cubeMap) {
    if (!cubeMap)
        return;
    for (CubeMapSample& s : cubeMap->samples)
        if (s.texture)
            HandleClose(s.texture);
    if (cubeMap->fallback)
        HandleClose(cubeMap->fallback);
    delete cubeMap;
}

const CubeMapSample* CubeMapFindNearest(const CubeMap* cubeMap, const float* position3) {
    ASSERT(cubeMap && position3);
    const CubeMapSample* best = nullptr;
    float bestDistance = INFINITY;
    for (const CubeMapSample& s : cubeMap->samples) {
        const float dx = s.x - position3[0], dy = s.y - position3[1], dz = s.z - position3[2];
        const float d = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the first of equally near samples. For offsets 3, 4, 0 the
        // distance is 25; no root is needed, since squares keep the order. Without samples best
        // stays null, which MapGetCubeTexture uses to choose the fallback.
        if (d < bestDistance) {
            bestDistance = d;
            best = &s;
        }
    }
    return best;
}

u32 CubeMapIdToIndex(u32 id) {
    return id == 1 ? 0 : CUBE_MAP_NO_INDEX;
}

HGrTextureCube CubeMapGetTexture(const CubeMap* cubeMap, u32 id) {
    if (!cubeMap)
        return nullptr;
    const u32 index = CubeMapIdToIndex(id);
    // CUBE_MAP_NO_INDEX is the largest u32, so this one test rejects unknown ids as well as an
    // empty sample array.
    if (index >= cubeMap->samples.Count())
        return nullptr;
    const CubeMapSample& s = cubeMap->samples[index];
    if (!(s.flags & CUBE_MAP_SAMPLE_SHARED) || !s.texture)
        return nullptr;
    // The caller gets a handle of its own to close, apart from the one the sample keeps.
    return HandleDuplicate(s.texture);
}

void CubeMapCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->cubeMap);
    record->cubeMap = CubeMapCreate();
}

u32 CubeMapImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* dependencies,
                         MsProgress*, MapRecord* record) {
    ASSERT(record && !record->cubeMap);
    record->cubeMap = CubeMapImport(size, data, dependencies);
    return record->cubeMap ? 1 : 0;
}

void CubeMapDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    CubeMapDestroy(static_cast<CubeMap*>(record->cubeMap));
    record->cubeMap = nullptr;
}

// ---- The map's forwards -------------------------------------------------------------------------
HandleRecord* MapGetCubeTexture(const float* position3) {
    ASSERT(position3);
    CubeMap* c = CurrentCubeMap();
    if (!c)
        return nullptr;
    // Unlike CubeMapGetTexture, this hands out the CubeMap's own handle without duplicating it, so
    // the caller must not close it or use it after the CubeMap is destroyed.
    if (const CubeMapSample* s = CubeMapFindNearest(c, position3))
        return s->texture;
    // Made once and kept, so later calls on a map without samples return the same grey cube.
    if (!c->fallback)
        c->fallback = GrBuildColorTextureCube(CUBE_MAP_GREY, 0);
    return c->fallback;
}

HandleRecord* MapGetCubeTextureByIndex(u32 id) {
    return CubeMapGetTexture(CurrentCubeMap(), id);
}
