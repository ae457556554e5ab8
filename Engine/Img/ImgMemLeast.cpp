// Least forms of colour adjustment and the DDS texture decoders that the renderer's textures need;
// the image-library steps complete them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

ImgSize LevelSize(ImgSize size, u32 level) {
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

}  // namespace

void ImgColorMatrixIdentity(ImgColorMatrix* matrix) {
    *matrix = {};
    for (u32 i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
}

namespace {

void Multiply(ImgColorMatrix* matrix, const ImgColorMatrix& by) {
    ImgColorMatrix out{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 5; ++c) {
            float v = c == 4 ? by.m[r][4] : 0.0f;
            for (u32 k = 0; k < 4; ++k) v += by.m[r][k] * matrix->m[k][c];
            out.m[r][c] = v;
        }
    *matrix = out;
}

}  // namespace

void ImgColorMatrixBrightnessContrast(ImgColorMatrix* matrix, float brightness, float contrast) {
    ImgColorMatrix by;
    ImgColorMatrixIdentity(&by);
    for (u32 i = 0; i < 3; ++i) {
        by.m[i][i] = contrast;
        by.m[i][4] = brightness + 0.5f * (1.0f - contrast);
    }
    Multiply(matrix, by);
}

void ImgColorMatrixHsv(ImgColorMatrix* matrix, float hue, float saturation, float value) {
    // Rotation about the grey axis, then saturation towards grey and a value scale.
    const float c = std::cos(hue), s = std::sin(hue), k = 1.0f / 3.0f, q = std::sqrt(k);
    ImgColorMatrix by;
    ImgColorMatrixIdentity(&by);
    for (u32 r = 0; r < 3; ++r)
        for (u32 col = 0; col < 3; ++col) {
            by.m[r][col] = 0;
            for (u32 m = 0; m < 3; ++m) {
                const float rotM =
                    m == col ? c + (1 - c) * k : (1 - c) * k + q * s * ((col + 3 - m) % 3 == 1 ? -1.f : 1.f);
                const float satR = (r == m ? saturation : 0.0f) + (1 - saturation) * k;
                by.m[r][col] += satR * rotM * value;
            }
        }
    Multiply(matrix, by);
}

void ImgAdjust(void* const* levels, u32 format, ImgSize size, u32 levelCount, const ImgColorMatrix* matrix) {
    if (format != IMG_FMT_ARGB_8888 && format != IMG_FMT_XRGB_8888) {
        LogPrint(2, u"ImgAdjust: %s not adjusted\n", ImgFmtGetName(format));
        return;
    }
    for (u32 i = 0; i < levelCount; ++i) {
        const ImgSize s = LevelSize(size, i);
        auto* p = static_cast<u8*>(levels[i]);
        for (u64 k = 0; k < u64{s.width} * s.height; ++k, p += 4) {
            float in[4];
            for (u32 ch = 0; ch < 4; ++ch) in[ch] = p[ch] / 255.0f;
            for (u32 ch = 0; ch < 4; ++ch) {
                float v = matrix->m[ch][4];
                for (u32 j = 0; j < 4; ++j) v += matrix->m[ch][j] * in[j];
                p[ch] = u8(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    }
}

// ---- DDS texture files ------------------------------------------------------------------------

namespace {

constexpr u32 DDS_MIN = 128;

struct DdsHeader {
    u32 format;
    ImgSize size;
    u32 levels;
    u32 dataOffset;
    bool cube;
};

u64 LevelsBytes(u32 format, ImgSize size, u32 n) {
    u64 total = 0;
    for (u32 i = 0; i < n; ++i) total += ImgCalcLevelBytes(format, size, i);
    return total;
}

// Reads and checks the header; every size is checked against the byte count before use.
bool ReadDds(u32 bytes, const u8* p, u32 faces, DdsHeader* out) {
    if (!p || bytes < DDS_MIN || std::memcmp(p, "DDS ", 4) != 0) return false;
    const u32 headerSize = LeRead32(p + 4), flags = LeRead32(p + 8);
    if (!(headerSize >= 124 || headerSize == 120)) return false;
    if (u64{headerSize} + 4 > bytes) return false;
    if ((flags & 0x1006) != 0x1006 || LeRead32(p + 76) != 32) return false;
    if ((flags & 0x20000) && LeRead32(p + 28) == 0) return false;
    const u32 pfFlags = LeRead32(p + 80), fourCc = LeRead32(p + 84);
    if (!(pfFlags & 0x4) || fourCc == 0) return false;  // this form reads FourCC formats only
    const u32 caps2 = LeRead32(p + 112);
    const bool cube = (caps2 & 0x200) != 0;
    if (cube && (caps2 & 0xFC00) != 0xFC00) return false;
    if ((faces == 6) != cube) return false;
    out->format = ImgFmtFromFourCc(fourCc);
    if (out->format == IMG_FMT_NONE) return false;
    out->size = {LeRead32(p + 16), LeRead32(p + 12)};
    if (!out->size.width || !out->size.height) return false;
    if (out->size.width > IMG_LOAD_MAX_SIDE || out->size.height > IMG_LOAD_MAX_SIDE) return false;
    u32 n = (flags & 0x20000) ? LeRead32(p + 28) : 1;
    n = std::min(n, ImgCalcLevelCount(out->size));
    out->dataOffset = headerSize + 4;
    while (n > 0 && u64{out->dataOffset} + faces * LevelsBytes(out->format, out->size, n) > bytes) --n;
    if (n == 0) return false;
    out->levels = n;
    out->cube = cube;
    return true;
}

void CopyLevels(void* const* levels, const u8* src, const DdsHeader& h) {
    for (u32 i = 0; i < h.levels; ++i) {
        const u64 n = ImgCalcLevelBytes(h.format, h.size, i);
        std::memcpy(levels[i], src, size_t(n));
        src += n;
    }
}

void ImgDdsDecode(const void* data, u32 bytes, u32, ImgSize, u32, void* image, void*) {
    DdsHeader h{};
    if (ReadDds(bytes, static_cast<const u8*>(data), 1, &h))
        CopyLevels(ImgLevels(image), static_cast<const u8*>(data) + h.dataOffset, h);
}

}  // namespace

ImgDecoder GrImageDetectFormat(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    if (ImgAtexDetect(data, bytes, format, size, levels)) return ImgAtexDecode;
    DdsHeader h{};
    if (!ReadDds(bytes, static_cast<const u8*>(data), 1, &h)) return nullptr;
    *format = h.format;
    *size = h.size;
    *levels = h.levels;
    return ImgDdsDecode;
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
    if (!decode || levels == 0) return 0;
    // Refused before anything is allocated.
    if (!size.width || !size.height || size.width > IMG_LOAD_MAX_SIDE || size.height > IMG_LOAD_MAX_SIDE)
        return 0;
    if (outImage) {
        *outImage = ImgMemAlloc(format, size, levels);
        decode(data, bytes, format, size, levels, *outImage, nullptr);
    }
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevels) *outLevels = levels;
    return 1;
}

u32 GrImageLoadCubeDds(u32 bytes, const void* data, void** outFaces, u32* outFormat, ImgSize* outSize,
                       u32* outLevels) {
    DdsHeader h{};
    if (!ReadDds(bytes, static_cast<const u8*>(data), IMG_MEM_CUBE_FACES, &h)) return 0;
    if (outFaces) {
        *outFaces = ImgMemAllocCube(h.format, h.size, h.levels);
        const u8* src = static_cast<const u8*>(data) + h.dataOffset;
        for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
            CopyLevels(ImgLevels(static_cast<void* const*>(*outFaces)[f]), src, h);
            src += LevelsBytes(h.format, h.size, h.levels);
        }
    }
    if (outFormat) *outFormat = h.format;
    if (outSize) *outSize = h.size;
    if (outLevels) *outLevels = h.levels;
    return 1;
}
