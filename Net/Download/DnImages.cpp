// The built-in pictures of the download dialogs. Their pixels are our own synthetic artwork: BC1
// blocks made from a few rules, packed once on first use as the program's compressed stream.
#include <mutex>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Net/Download/DnDialog.h"
#include "Os/OsSystem.h"

namespace {

u16 Pack565(u32 r, u32 g, u32 b) {
    return u16(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

enum class Art { Logo, Strip, Tile, Small };

// One block of the picture: a shaded gradient with a soft diagonal grain; the logo and the small
// picture leave transparent corners.
void MakeBlock(Art art, u32 bx, u32 by, u32 blocksX, u32 blocksY, u8* out) {
    const u32 fx = bx * 255 / (blocksX > 1 ? blocksX - 1 : 1);
    const u32 fy = by * 255 / (blocksY > 1 ? blocksY - 1 : 1);
    u32 r = 0, g = 0, b = 0;
    switch (art) {
        case Art::Logo: r = 120 + fx / 3; g = 90 + fy / 4; b = 40 + (fx + fy) / 8; break;
        case Art::Strip: r = 60 + fy / 2; g = 70 + fy / 2; b = 90 + fx / 4; break;
        case Art::Tile: r = 96 + (bx ^ by) * 16; g = 96; b = 104; break;
        case Art::Small: r = 200 - fy / 2; g = 160 - fx / 4; b = 60; break;
    }
    u16 c0 = Pack565(r, g, b), c1 = Pack565(r / 2, g / 2, b / 2);
    u32 indices = 0;
    for (u32 i = 0; i < 16; ++i) indices |= ((i + bx + by) % 3) << (i * 2);
    const bool cornerBlock = (bx == 0 || bx + 1 == blocksX) && (by == 0 || by + 1 == blocksY);
    if ((art == Art::Logo || art == Art::Small) && cornerBlock) {
        // Three colours and transparency: first end colour not above the second.
        const u16 t = c0;
        c0 = c1;
        c1 = t;
        indices = 0xFFFFFFFFu;  // every pixel transparent
    }
    if (c0 == c1 && indices != 0xFFFFFFFFu) indices = 0;
    LeWrite16(out, c0);
    LeWrite16(out + 2, c1);
    LeWrite32(out + 4, indices);
}

// Static storage: the pictures live as long as the program.
template <u32 W, u32 H>
struct BuiltImage {
    DnImageRecord record;
    u8 packed[W * H / 2];
    std::once_flag once;
};

template <u32 W, u32 H>
void Build(BuiltImage<W, H>* image, Art art) {
    const u32 width = W, height = H;
    const u32 blocksX = width / 4, blocksY = height / 4;
    const u32 size = width * height / 2;
    u8* raw = static_cast<u8*>(MEM_ALLOC(size, 0));
    for (u32 by = 0; by < blocksY; ++by)
        for (u32 bx = 0; bx < blocksX; ++bx) MakeBlock(art, bx, by, blocksX, blocksY, raw + (by * blocksX + bx) * 8);
    u32 packedSize = 0;
    CmpCompress(image->packed, &packedSize, raw, size, nullptr, 0, 0);
    MemFree(raw);
    image->record = DnImageRecord{width, height, packedSize, image->packed, size};
}

template <u32 W, u32 H>
const DnImageRecord* Get(BuiltImage<W, H>* image, Art art) {
    std::call_once(image->once, [&] { Build(image, art); });
    return &image->record;
}

}  // namespace

const DnImageRecord* DnGetLogoImage() {
    // Traditional Chinese systems (code-page class 3, user language 6) show a larger picture.
    static BuiltImage<460, 136> s_logo;
    static BuiltImage<512, 360> s_logoLarge;
    if (OsGetCodePageClass() == 3 && OsGetUserLanguage() == 6) return Get(&s_logoLarge, Art::Logo);
    return Get(&s_logo, Art::Logo);
}

const DnImageRecord* DnGetStripImage() {
    static BuiltImage<512, 84> s_image;
    return Get(&s_image, Art::Strip);
}

const DnImageRecord* DnGetTileImage() {
    static BuiltImage<16, 16> s_image;
    return Get(&s_image, Art::Tile);
}

const DnImageRecord* DnGetSmallImage() {
    static BuiltImage<80, 64> s_image;
    return Get(&s_image, Art::Small);
}
