// The common image files without a strong signature (BMP, TGA and the rest read by content):
// whatever the bytes, every test and decoder never fails a check or reads past the file, the loader
// agrees with the first test that accepts, and a loaded image that a writer takes reads back as itself.
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

using Test = bool (*)(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);

struct Codec {
    Test test;
    ImgDecoder decode;
    const char16_t* extension;
};

constexpr u64 MAX_FUZZ_LEVEL = 1 << 22;

// In the loader's probe order.
const Codec CODECS[] = {
    {ImgBmpTest, ImgBmpDecode, u"bmp"}, {ImgDcxTest, ImgDcxDecode, u"dcx"},
    {ImgPcxTest, ImgPcxDecode, u"pcx"}, {ImgPsdTest, ImgPsdDecode, u"psd"},
    {ImgTgaTest, ImgTgaDecode, u"tga"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::vector<u8> file(data, data + size);  // exact size, so an overread is seen
    const u32 bytes = u32(file.size());
    // Each decoder on its own, on what its test accepts.
    const Codec* first = nullptr;
    for (const Codec& c : CODECS) {
        u32 format = IMG_FMT_NONE, levels = 0;
        ImgSize dims{};
        if (!c.test(file.data(), bytes, &format, &dims, &levels)) continue;
        FuzzCheck(levels >= 1 && ImgCalcCheckSize(dims, 1));
        // A megabyte of run-length data may fill an image of the gate's size: fine to load, too
        // slow to fuzz.
        if (ImgCalcLevelBytes(format, dims, 0) > MAX_FUZZ_LEVEL) return 0;
        if (!first) first = &c;
        u32* palette = nullptr;
        void* image = ImgMemAlloc(format, dims, 0, format == IMG_FMT_P_8 ? &palette : nullptr);
        c.decode(file.data(), bytes, format, dims, levels, image, palette);
        MemFree(image);
    }
    void* image = nullptr;
    u32* palette = nullptr;
    u32 format = 0, levels = 0;
    ImgSize dims{};
    if (!GrImageLoadFromMemory(bytes, file.data(), &image, &palette, &format, &dims, &levels)) return 0;
    if (!ImgAtexDetect(file.data(), bytes, nullptr, nullptr, nullptr) &&
        !ImgDdsTest(file.data(), bytes, nullptr, nullptr, nullptr, nullptr))
        FuzzCheck(first != nullptr);
    if (first && levels == 1) {
        Array<u8> out;
        if (GrImageEncodeToMemory(&out, first->extension, ImgLevels(image), palette, format, dims, 1)) {
            void* again = nullptr;
            u32 againFormat = 0;
            ImgSize againSize{};
            FuzzCheck(GrImageLoadFromMemory(out.Count(), out.Data(), &again, nullptr, &againFormat,
                                            &againSize, nullptr) == 1);
            if (format != IMG_FMT_P_8) {
                FuzzCheck(againFormat == format && againSize.width == dims.width &&
                          againSize.height == dims.height);
                FuzzCheck(std::memcmp(ImgLevels(again)[0], ImgLevels(image)[0],
                                      size_t(ImgCalcLevelBytes(format, dims, 0))) == 0);
            }
            MemFree(again);
        }
    }
    MemFree(image);
    return 0;
}
