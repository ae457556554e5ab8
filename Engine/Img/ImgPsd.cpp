// PSD files: the flattened image of 8-bit grey, indexed and RGB(A) documents, raw or PackBits;
// written raw. Big-endian; every section length is checked against the byte count before use.
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 PSD_MAGIC_BYTES = 4;
constexpr char PSD_MAGIC[] = "8BPS";
constexpr u32 PSD_HEADER = 26;
constexpr u16 PSD_VERSION = 1;
constexpr u16 PSD_DEPTH = 8;
constexpr u32 PSD_PALETTE_ENTRIES = 256;
constexpr u32 PSD_PALETTE_BYTES = PSD_PALETTE_ENTRIES * 3;
constexpr u32 PSD_MAX_CHANNELS_READ = 4;
constexpr u32 PSD_MAX_PACKED_RUN = 129;  // header 128 repeats the next byte 129 times

enum : u32 {
    AT_VERSION = 4,
    AT_CHANNELS = 12,
    AT_HEIGHT = 14,
    AT_WIDTH = 18,
    AT_DEPTH = 22,
    AT_MODE = 24,
};

enum : u16 {
    PSD_MODE_GREY = 1,
    PSD_MODE_INDEXED = 2,
    PSD_MODE_RGB = 3,
    PSD_RAW = 0,
    PSD_PACKBITS = 1,
};

bool Test(const u8* p, u32 bytes, u32* format, ImgSize* size) {
    if (!p || bytes < PSD_HEADER || std::memcmp(p, PSD_MAGIC, PSD_MAGIC_BYTES) != 0) return false;
    if (BeRead16(p + AT_VERSION) != PSD_VERSION || BeRead16(p + AT_DEPTH) != PSD_DEPTH) return false;
    const u32 channels = BeRead16(p + AT_CHANNELS);
    u32 found = IMG_FMT_NONE;
    switch (BeRead16(p + AT_MODE)) {
        case PSD_MODE_GREY:
            if (channels >= 1) found = IMG_FMT_L_8;
            break;
        case PSD_MODE_INDEXED:
            if (channels == 1) found = IMG_FMT_P_8;
            break;
        case PSD_MODE_RGB:
            if (channels >= 3) found = channels == 3 ? IMG_FMT_RGB_888 : IMG_FMT_ARGB_8888;
            break;
        default:
            break;
    }
    const ImgSize found_size{BeRead32(p + AT_WIDTH), BeRead32(p + AT_HEIGHT)};
    if (found == IMG_FMT_NONE || !ImgCalcCheckSize(found_size, 1)) return false;
    *format = found;
    *size = found_size;
    return true;
}

// Where the sections put the colour data and the image data.
struct Layout {
    u64 colourData, colourBytes;
    u64 pixels;  // after the compression word
    u32 compression;
    u32 channels;  // the ones read
};

bool ReadLayout(const u8* p, u32 bytes, u32 format, ImgSize size, Layout* l) {
    u64 at = PSD_HEADER;
    const auto section = [&]() {  // a u32 length and that many bytes; false past the block
        if (at + 4 > bytes) return false;
        const u32 length = BeRead32(p + at);
        at += 4 + u64{length};
        return at <= bytes;
    };
    l->colourData = at + 4;
    if (!section()) return false;
    l->colourBytes = at - l->colourData;
    if (!section() || !section() || at + 2 > bytes) return false;
    l->compression = BeRead16(p + at);
    l->pixels = at + 2;
    const u32 fileChannels = BeRead16(p + AT_CHANNELS), bpp = ImgFmtGetBitsPerPixel(format) / 8;
    l->channels = std::min({fileChannels, PSD_MAX_CHANNELS_READ, bpp});
    return true;
}

// Whether the image data can fill the image: raw planes whole, or a PackBits row table that covers
// every file channel and rows of the read channels that lie in the block and are long enough for
// their width (two bytes give at most 129 pixels).
bool DataFills(const u8* p, u32 bytes, ImgSize size, const Layout& l) {
    const u64 plane = u64{size.width} * size.height;
    if (l.compression == PSD_RAW) return l.pixels + plane * l.channels <= bytes;
    if (l.compression != PSD_PACKBITS) return false;
    const u64 rows = u64{BeRead16(p + AT_CHANNELS)} * size.height;
    if (l.pixels + rows * 2 > bytes) return false;
    const u64 least = (u64{size.width} + PSD_MAX_PACKED_RUN - 1) / PSD_MAX_PACKED_RUN * 2;
    u64 total = 0;
    for (u64 r = 0; r < u64{l.channels} * size.height; ++r) {
        const u32 count = BeRead16(p + l.pixels + r * 2);
        if (count < least) return false;
        total += count;
    }
    return l.pixels + rows * 2 + total <= bytes;
}

// The test proper: the header, then (before anything is allocated) the sections and enough data.
bool TestWhole(const u8* p, u32 bytes, u32* format, ImgSize* size, Layout* l) {
    if (!Test(p, bytes, format, size) || !ReadLayout(p, bytes, *format, *size, l)) return false;
    // An indexed image needs its colour table.
    if (*format == IMG_FMT_P_8 && l->colourBytes != PSD_PALETTE_BYTES) return false;
    return DataFills(p, bytes, *size, *l);
}

// The byte of an `n`-byte pixel that file channel `k` goes to: red, green, blue to bytes 2, 1, 0
// whether or not alpha follows, alpha to byte 3, a single channel to byte 0.
u32 ChannelByte(u32 k, u32 n) {
    const u32 colours = n < 3 ? n : 3;
    return k < 3 ? colours - 1 - k : k;
}

// One PackBits row into `width` bytes at `stride`; false unless it uses exactly `count` bytes.
bool UnpackRow(const u8* src, u32 count, u8* out, u32 width, u32 stride) {
    u32 used = 0, x = 0;
    while (x < width) {
        if (used >= count) return false;
        const u32 h = src[used++];
        if (h < 128) {
            const u32 n = h + 1;
            if (n > count - used || n > width - x) return false;
            for (u32 i = 0; i < n; ++i) out[(x + i) * stride] = src[used + i];
            used += n;
            x += n;
        } else {
            // 128 is a run of 129, like 255 - 126.
            const u32 n = h == 128 ? 129 : 257 - h;
            if (used >= count || n > width - x) return false;
            const u8 v = src[used++];
            for (u32 i = 0; i < n; ++i) out[(x + i) * stride] = v;
            x += n;
        }
    }
    return used == count;
}

}  // namespace

bool ImgPsdTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    u32 found = IMG_FMT_NONE;
    ImgSize dims{};
    Layout layout{};
    if (!TestWhole(static_cast<const u8*>(data), bytes, &found, &dims, &layout)) return false;
    if (format) *format = found;
    if (size) *size = dims;
    if (levels) *levels = 1;
    return true;
}

bool ImgPsdDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette) {
    ASSERT(levels == 1 && image);
    const auto* p = static_cast<const u8*>(data);
    u32 tested = IMG_FMT_NONE;
    ImgSize dims{};
    Layout l{};
    if (!TestWhole(p, bytes, &tested, &dims, &l) || tested != format || dims.width != size.width ||
        dims.height != size.height)
        return false;
    if (palette) {
        if (l.colourBytes != PSD_PALETTE_BYTES) return false;
        auto* entries = static_cast<u32*>(palette);
        const u8* planes = p + l.colourData;
        for (u32 i = 0; i < PSD_PALETTE_ENTRIES; ++i)
            entries[i] = 0xFF000000 | u32{planes[i]} << 16 | u32{planes[256 + i]} << 8 | planes[512 + i];
    }
    const u64 at = l.pixels;
    const u32 fileChannels = BeRead16(p + AT_CHANNELS), bpp = ImgFmtGetBitsPerPixel(format) / 8;
    const u32 channels = l.channels;
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    const u64 plane = u64{size.width} * size.height;
    if (l.compression == PSD_RAW) {
        if (at + plane * channels > bytes) return false;
        for (u32 k = 0; k < channels; ++k) {
            const u8* src = p + at + plane * k;
            u8* dest = out + ChannelByte(k, bpp);
            for (u64 i = 0; i < plane; ++i) dest[i * bpp] = src[i];
        }
        return true;
    }
    if (l.compression != PSD_PACKBITS) return false;
    const u64 rows = u64{fileChannels} * size.height;
    if (at + rows * 2 > bytes) return false;
    const u8* counts = p + at;
    u64 row = at + rows * 2;
    for (u32 k = 0; k < channels; ++k) {
        for (u32 y = 0; y < size.height; ++y) {
            const u32 count = BeRead16(counts + (u64{k} * size.height + y) * 2);
            if (row + count > bytes) return false;
            u8* dest = out + u64{y} * size.width * bpp + ChannelByte(k, bpp);
            if (!UnpackRow(p + row, count, dest, size.width, bpp)) return false;
            row += count;
        }
    }
    return true;
}

bool ImgPsdEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels != 1) return false;
    u16 mode = 0;
    switch (format) {
        case IMG_FMT_ARGB_8888:
        case IMG_FMT_RGB_888:
            mode = PSD_MODE_RGB;
            break;
        case IMG_FMT_L_8:
            mode = PSD_MODE_GREY;
            break;
        case IMG_FMT_P_8:
            ASSERT(palette);
            mode = PSD_MODE_INDEXED;
            break;
        default:
            return false;
    }
    const u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
    const u32 colourData = format == IMG_FMT_P_8 ? PSD_PALETTE_BYTES : 0;
    const u32 headers = PSD_HEADER + 4 + colourData + 4 + 4 + 2;
    const u64 plane = u64{size.width} * size.height;
    if (headers + plane * bpp > MEM_MAX_SIZE) return false;
    const u32 start = out->Count();
    out->SetCount(u32(start + headers + plane * bpp));
    u8* file = out->Data() + start;
    std::memset(file, 0, headers);
    std::memcpy(file, PSD_MAGIC, PSD_MAGIC_BYTES);
    BeWrite16(file + AT_VERSION, PSD_VERSION);
    BeWrite16(file + AT_CHANNELS, u16(bpp));
    BeWrite32(file + AT_HEIGHT, size.height);
    BeWrite32(file + AT_WIDTH, size.width);
    BeWrite16(file + AT_DEPTH, PSD_DEPTH);
    BeWrite16(file + AT_MODE, mode);
    BeWrite32(file + PSD_HEADER, colourData);
    if (colourData) {
        const auto* entries = static_cast<const u32*>(palette);
        u8* planes = file + PSD_HEADER + 4;
        for (u32 i = 0; i < PSD_PALETTE_ENTRIES; ++i) {
            planes[i] = u8(entries[i] >> 16);
            planes[256 + i] = u8(entries[i] >> 8);
            planes[512 + i] = u8(entries[i]);
        }
    }
    // Image resources, layers and compression: all 0.
    const auto* src = static_cast<const u8*>(levelPtrs[0]);
    for (u32 k = 0; k < bpp; ++k) {
        u8* dest = file + headers + plane * k;
        const u8* from = src + ChannelByte(k, bpp);
        for (u64 i = 0; i < plane; ++i) dest[i] = from[i * bpp];
    }
    return true;
}
