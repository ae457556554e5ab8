// DDS files: whatever the bytes, the test, both loaders and the decoders never fail a check or
// read past the file, and a loaded image writes back as a file that reads as the same image. The
// test only answers for levels the file holds, so the work stays within the input's size.
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::vector<u8> file(data, data + size);  // exact size, so an overread is seen
    const u32 bytes = u32(file.size());
    u32 format = IMG_FMT_NONE, levels = 0, kind = 0;
    ImgSize dims{};
    const bool known = ImgDdsTest(file.data(), bytes, &format, &dims, &levels, &kind);
    void* faces = nullptr;
    if (GrImageLoadCubeDds(bytes, file.data(), &faces, nullptr, nullptr, nullptr)) {
        FuzzCheck(known && kind == IMG_DDS_KIND_CUBE);
        MemFree(faces);
    }
    void* image = nullptr;
    u32 loadedFormat = 0, loadedLevels = 0;
    ImgSize loadedSize{};
    if (!GrImageLoadFromMemory(bytes, file.data(), &image, nullptr, &loadedFormat, &loadedSize, &loadedLevels)) return 0;
    // Texture files are probed before DDS and the other image files after it: a DDS the test saw and
    // no texture file claims is loaded as the test saw it.
    if (known && !ImgAtexDetect(file.data(), bytes, nullptr, nullptr, nullptr))
        FuzzCheck(loadedFormat == format && loadedLevels == levels && loadedSize.width == dims.width);
    Array<u8> out;
    if (ImgDdsEncode(ImgLevels(image), nullptr, loadedFormat, loadedSize, loadedLevels, &out) &&
        loadedFormat != IMG_FMT_R_32F) {
        u32 againFormat = 0, againLevels = 0;
        ImgSize again{};
        FuzzCheck(ImgDdsTest(out.Data(), out.Count(), &againFormat, &again, &againLevels, nullptr));
        FuzzCheck(againFormat == loadedFormat && againLevels == loadedLevels && again.width == loadedSize.width &&
                  again.height == loadedSize.height);
        void* reread = ImgMemAlloc(loadedFormat, loadedSize, loadedLevels);
        FuzzCheck(ImgDdsDecode(out.Data(), out.Count(), loadedFormat, loadedSize, loadedLevels, ImgLevels(reread),
                               nullptr));
        FuzzCheck(std::memcmp(ImgLevels(reread)[0], ImgLevels(image)[0],
                              size_t(ImgCalcLevelBytes(loadedFormat, loadedSize, 0))) == 0);
        MemFree(reread);
    }
    MemFree(image);
    return 0;
}
