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

// The formats this least form converts: B, G, R first in memory.
u32 Bytes(u32 format) {
    ASSERT_MSG(format == IMG_FMT_ARGB_8888 || format == IMG_FMT_XRGB_8888 || format == IMG_FMT_RGB_888,
               "Img: pixel format not known to this image library");
    return ImgFmtGetBitsPerPixel(format) / 8;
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
    // Only the top level's pixels are given: the table of a one-level chain is that pointer.
    if (levels != 1) return false;
    const void* const table[1] = {image};
    Array<u8> file(256);
    return GrImageEncodeByExtension(path, table, nullptr, format, {size[0], size[1]}, 1, &file) &&
           WriteWhole(path, file.Data(), file.Count());
}
