// Least forms of the texture decoders that the renderer's textures need; the image-library steps
// complete them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

// ---- Loading texture files ----------------------------------------------------------------------

namespace {

bool DecodeDds(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image, void* palette) {
    return ImgDdsDecode(data, bytes, format, size, levels, ImgLevels(image), palette);
}

bool TestDds(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    return ImgDdsTest(data, bytes, format, size, levels, nullptr);
}

using ImgProbeTest = bool (*)(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);

struct Probe {
    ImgProbeTest test;  // null: the format is known but not read yet
    ImgDecoder decode;
};

// Tried in this order; the first whose test accepts the data decodes it.
constexpr Probe PROBES[IMG_PROBE_COUNT] = {
    {ImgAtexDetect, ImgAtexDecode},  // ATEX and ATTX
    {TestDds, DecodeDds},
    {nullptr, nullptr},  // BMP
    {nullptr, nullptr},  // DCX
    {nullptr, nullptr},  // PCX
    {nullptr, nullptr},  // PSD
    {nullptr, nullptr},  // TGA
};

ImgDecoder s_decoderForTest[IMG_PROBE_COUNT];

}  // namespace

void GrImageSetDecoderForTest(u32 probe, ImgDecoder decoder) {
    ASSERT(probe < IMG_PROBE_COUNT);
    s_decoderForTest[probe] = decoder;
}

ImgDecoder GrImageDetectFormat(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    for (u32 i = 0; i < IMG_PROBE_COUNT; ++i)
        if (PROBES[i].test && PROBES[i].test(data, bytes, format, size, levels))
            return s_decoderForTest[i] ? s_decoderForTest[i] : PROBES[i].decode;
    return nullptr;
}

u32 GrImageLoadFromMemory(u32 bytes, const void* data, void** outImage, u32* outFormat, ImgSize* outSize,
                          u32* outLevels) {
    if (outImage) *outImage = nullptr;
    if (outFormat) *outFormat = IMG_FMT_NONE;
    if (outSize) *outSize = {};
    if (outLevels) *outLevels = 0;
    if (!data || !bytes) return 0;
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize size{};
    const ImgDecoder decode = GrImageDetectFormat(data, bytes, &format, &size, &levels);
    // Refused before anything is allocated.
    if (!decode || levels == 0 || !ImgCalcCheckSize(size, 1)) return 0;
    if (outImage) {
        void* image = ImgMemAlloc(format, size, levels);
        if (!decode(data, bytes, format, size, levels, image, nullptr)) {
            MemFree(image);
            return 0;
        }
        *outImage = image;
    }
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevels) *outLevels = levels;
    return 1;
}

u32 GrImageLoadCubeDds(u32 bytes, const void* data, void** outFaces, u32* outFormat, ImgSize* outSize,
                       u32* outLevels) {
    if (outFaces) *outFaces = nullptr;
    if (outFormat) *outFormat = IMG_FMT_NONE;
    if (outSize) *outSize = {};
    if (outLevels) *outLevels = 0;
    u32 format = IMG_FMT_NONE, levels = 0, kind = 0;
    ImgSize size{};
    if (!ImgDdsTest(data, bytes, &format, &size, &levels, &kind) || kind != IMG_DDS_KIND_CUBE) return 0;
    void* cube = ImgMemAllocCube(format, size, levels);
    void* const* const* faces = reinterpret_cast<void* const* const*>(ImgLevels(cube));
    const bool whole = ImgDdsDecodeCube(data, bytes, format, size, levels, faces);
    if (!whole || !outFaces)
        MemFree(cube);
    else
        *outFaces = cube;
    if (!whole) return 0;
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevels) *outLevels = levels;
    return 1;
}
