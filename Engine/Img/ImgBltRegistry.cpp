// The blitter registry: constant tables searched by key. Nothing registers itself at start-up, so
// no order of static initialisers and no linking of whole archives is involved.
#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgBlt.h"

std::span<const std::span<const ImgBlitter>> ImgBltRegistry() {
    // Each family of kernels adds its table here.
    static const std::span<const ImgBlitter> TABLES[] = {
        ImgBltConvertBlitters(),    ImgBltDecodeBlitters(), ImgBltBlockBlitters(),
        ImgBltBlockBlendBlitters(), ImgBltBlendBlitters(),  ImgBltTranscodeBlitters()};
    return TABLES;
}

const ImgBlitter* ImgBltFind(GrPixelFormat dest, GrPixelFormat src, u32 flags) {
    for (const std::span<const ImgBlitter>& table : ImgBltRegistry())
        for (const ImgBlitter& b : table)
            if (b.dest == dest && b.src == src && b.flags == flags) return &b;
    return nullptr;
}

namespace {

bool DirectFirst(GrPixelFormat dest, GrPixelFormat src, u32 flags, bool samePalette) {
    return dest != src || (flags & IMG_BLT_BLEND) || samePalette;
}

}  // namespace

bool ImgBltHasRoute(GrPixelFormat dest, GrPixelFormat src, u32 flags, bool samePalette) {
    if (DirectFirst(dest, src, flags, samePalette) && ImgBltFind(dest, src, flags)) return true;
    return ImgBltFind(IMG_FMT_ARGB_8888, src, 0) && ImgBltFind(dest, IMG_FMT_ARGB_8888, flags);
}

ImgBltRoute ImgBltFindBlitters(GrPixelFormat dest, GrPixelFormat src, u32 flags, bool samePalette) {
    if (DirectFirst(dest, src, flags, samePalette))
        if (const ImgBlitter* direct = ImgBltFind(dest, src, flags)) return {direct, nullptr};
    const ImgBlitter* first = ImgBltFind(IMG_FMT_ARGB_8888, src, 0);
    ASSERT_MSG(first, "ImgBlt: no blitter into ARGB 8888");
    const ImgBlitter* second = ImgBltFind(dest, IMG_FMT_ARGB_8888, flags);
    ASSERT_MSG(second, "ImgBlt: no blitter out of ARGB 8888");
    return {first, second};
}
