// Least forms of image memory, the 32- to 24-bit blit and the bitmap writer that the frame capture
// needs. The image-library step replaces these bodies.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 BMP_FILE_HEADER = 14;
constexpr u32 BMP_INFO_HEADER = 40;

// The formats this least form converts: B, G, R first in memory.
u32 Bytes(u32 format) {
    ASSERT_MSG(format == IMG_FMT_ARGB_8888 || format == IMG_FMT_XRGB_8888 || format == IMG_FMT_RGB_888,
               "Img: pixel format not known to this image library");
    return ImgFmtGetBitsPerPixel(format) / 8;
}

bool EndsWith(const char16_t* path, const char16_t* extension) {
    const u32 n = StrLen(path), e = StrLen(extension);
    return n >= e && StrCmpI(path + n - e, extension) == 0;
}

bool EndsWithBmp(const char16_t* path) {
    return EndsWith(path, u".bmp");
}

bool WriteWhole(const char16_t* path, const void* bytes, u32 size) {
    u32 error = 0;
    HFile file = FileOpen(path, FILE_WRITE | FILE_RESIZE, &error);
    if (!file) return false;
    FileWrite(file, bytes, size);
    HandleClose(file);
    return true;
}

}  // namespace

void* GrImageAlloc(u32 format, const u32 size[2], u32 levels) {
    ASSERT(size && levels == 1);
    const u64 bytes = u64{size[0]} * size[1] * Bytes(format);
    ASSERT(bytes <= MEM_MAX_SIZE);
    return MEM_ALLOC(static_cast<u32>(bytes), MEM_FLAG_ZERO);
}

void GrImageFree(void* image) {
    MemFree(image);
}

void GrImageBlt(void* dest, u32 destFormat, const void* src, u32 srcFormat, const u32 size[2]) {
    ASSERT(dest && src && size);
    const u32 db = Bytes(destFormat);
    const u32 sb = Bytes(srcFormat);
    const u64 pixels = u64{size[0]} * size[1];
    auto* d = static_cast<u8*>(dest);
    const auto* s = static_cast<const u8*>(src);
    for (u64 i = 0; i < pixels; ++i) {
        // B, G, R lead in every known format; alpha is opaque where the source has none.
        std::memcpy(d + i * db, s + i * sb, 3);
        if (db == 4) d[i * db + 3] = srcFormat == IMG_FMT_ARGB_8888 ? s[i * sb + 3] : 0xFF;
    }
}

bool GrImageSaveFile(const char16_t* path, const void* image, u32 format, const u32 size[2], u32 levels) {
    ASSERT(path && image && size && levels >= 1);
    if (EndsWith(path, u".raw")) {
        // The top level as it lies in memory, without header or row padding.
        if (levels != 1 || (ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE)) return false;
        const u64 bytes = ImgCalcLevelBytes(format, {size[0], size[1]}, 0);
        return bytes <= MEM_MAX_SIZE && WriteWhole(path, image, u32(bytes));
    }
    const bool attx = EndsWith(path, u".attx");
    if (attx || EndsWith(path, u".atex")) {
        // One level's pixels: the table of a one-level chain is that pointer.
        if (levels != 1) return false;
        void* const table[1] = {const_cast<void*>(image)};
        Array<u8> file;
        return ImgAtexWrite(table, format, {size[0], size[1]}, 1, attx ? ATTX_MAGIC : ATEX_MAGIC, &file) &&
               WriteWhole(path, file.Data(), file.Count());
    }
    if (!EndsWithBmp(path) || format != IMG_FMT_RGB_888) return false;
    const u32 width = size[0], height = size[1];
    const u32 row = width * 3;
    const u32 stride = (row + 3) & ~3u;
    const u32 pixelBytes = stride * height;
    const u32 total = BMP_FILE_HEADER + BMP_INFO_HEADER + pixelBytes;
    u8* out = static_cast<u8*>(MEM_ALLOC(total, MEM_FLAG_ZERO));
    out[0] = 'B';
    out[1] = 'M';
    LeWrite32(out + 2, total);
    LeWrite32(out + 10, BMP_FILE_HEADER + BMP_INFO_HEADER);
    u8* info = out + BMP_FILE_HEADER;
    LeWrite32(info, BMP_INFO_HEADER);
    LeWrite32(info + 4, width);
    LeWrite32(info + 8, height);  // positive: rows bottom-up
    LeWrite16(info + 12, 1);
    LeWrite16(info + 14, 24);
    LeWrite32(info + 20, pixelBytes);
    const auto* src = static_cast<const u8*>(image);
    u8* pixels = info + BMP_INFO_HEADER;
    for (u32 y = 0; y < height; ++y) std::memcpy(pixels + (height - 1 - y) * stride, src + y * row, row);
    const bool written = WriteWhole(path, out, total);
    MemFree(out);
    return written;
}
