// Texture files: whatever the bytes, detection and loading never fail a check or read past the
// file, and a small loaded image writes back as a file that detects as the same shape and loads.
// Decoding work follows the declared size, which a file of a hundred bytes can set to 16 million
// pixels (runs expand), at some microseconds a block in the sanitizer build. To keep the target
// fast, images above 64 x 64 are only detected and loaded without their pixels, except
// 256 x 256 DXT2 and DXT3 images, whose top level may have the mirrored border; only images up to
// 64 x 64 are written back and expanded to their whole chain, stepped (half of them abandoned
// half way).
#include <algorithm>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBloat.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u64 SMALL_PIXELS = 64 * 64;

bool Decoded(u32 format, ImgSize size) {
    const bool border =
        (format == IMG_FMT_DXT2 || format == IMG_FMT_DXT3) && size.width == 256 && size.height == 256;
    return border || u64{size.width} * size.height <= SMALL_PIXELS;
}

// Load, work image, two steps per made level and the writer: the longest chain of a small image
// (4096 x 1, 13 levels) takes 27.
constexpr u32 MAX_BLOAT_CALLS = 27;

void Bloat(const std::vector<u8>& file, bool abandon) {
    Array<u8> out;
    uptr state = 0;
    u32 calls = 0, result = 0;
    do {
        result = GrImageBloatAtex(u32(file.size()), file.data(), &out, &state);
        FuzzCheck(++calls <= MAX_BLOAT_CALLS);
        if (abandon && calls == 2) ImgAtexBloatAbandon(&state);
    } while (state);
    if (abandon || !result) return;
    u32 levels = 0;
    ImgSize size{};
    FuzzCheck(ImgAtexDetect(out.Data(), out.Count(), nullptr, &size, &levels));
    // The whole chain, as far as the reader counts levels (it stops once both sides halve to 0).
    u32 halvings = 0;
    while ((size.width >> halvings) | (size.height >> halvings)) ++halvings;
    FuzzCheck(levels == std::min(ImgCalcLevelCount(size), halvings));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::vector<u8> file(data, data + size);  // exact size, so an overread is seen
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize dims{};
    const bool detected = ImgAtexDetect(file.data(), u32(file.size()), &format, &dims, &levels);
    u32 loadedFormat = 0, loadedLevels = 0;
    ImgSize loadedSize{};
    if (detected && !Decoded(format, dims)) {
        const u32 known = GrImageLoadFromMemory(u32(file.size()), file.data(), nullptr, nullptr, &loadedFormat,
                                                &loadedSize, &loadedLevels);
        FuzzCheck(known == 1);
        return 0;
    }
    void* image = nullptr;
    if (!GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &loadedFormat, &loadedSize,
                               &loadedLevels))
        return 0;
    // A texture file loads as it was detected.
    if (detected)
        FuzzCheck(loadedFormat == format && loadedLevels == levels && loadedSize.width == dims.width);
    Array<u8> out;
    if (u64{loadedSize.width} * loadedSize.height <= SMALL_PIXELS &&
        ImgAtexWriteAttx(ImgLevels(image), loadedFormat, loadedSize, loadedLevels, &out)) {
        u32 againFormat = 0, againLevels = 0;
        ImgSize again{};
        FuzzCheck(ImgAtexDetect(out.Data(), out.Count(), &againFormat, &again, &againLevels));
        FuzzCheck(againFormat == loadedFormat && againLevels == loadedLevels &&
                  again.width == loadedSize.width && again.height == loadedSize.height);
        void* reread = nullptr;
        FuzzCheck(GrImageLoadFromMemory(out.Count(), out.Data(), &reread, nullptr, nullptr, nullptr, nullptr) == 1);
        GrImageFree(reread);
    }
    GrImageFree(image);
    if (detected && u64{loadedSize.width} * loadedSize.height <= SMALL_PIXELS) Bloat(file, size % 2 == 1);
    return 0;
}
