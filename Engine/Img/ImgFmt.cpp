// The pixel-format table, its queries and the conversion of one colour between formats.
#include "Engine/Img/ImgFmt.h"

#include <iterator>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// Channels in the order they lie from bit 0.
enum : u32 { CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA, CH_COUNT };

// One row per format id. The widths run from bit 0 upward, so a channel's shift is the sum of the
// widths before it, and no shift is stored.
struct FormatRow {
    const char16_t* name;
    u32 bitsPerPixel;
    u32 alphaBits;
    u32 flags;
    u32 widths[CH_COUNT];  // all 0 where the format has no channel layout
};

// Indexed directly by format id, so the rows must stay in the order of the ids in ImgFmt.h. A
// swapped row would compile and silently describe the wrong format.
constexpr FormatRow FORMATS[IMG_FMT_COUNT] = {
    {u"ARGB 8888", 32, 8, 0x0B2, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 8, 0x012, {8, 8, 8, 0}},
    {u"ARGB 4444", 16, 4, 0x0B2, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 1, 0x072, {5, 5, 5, 1}},
    {u"RGB 888", 24, 0, 0x012, {8, 8, 8, 0}},
    {u"RGB 565", 16, 0, 0x012, {5, 6, 5, 0}},
    {u"RGB 555", 16, 0, 0x012, {5, 5, 5, 0}},
    {u"R 32F", 32, 0, 0x100, {0, 0, 32, 0}},  // a float, not a bit field
    {u"AL 88", 16, 8, 0x1A4, {0, 0, 8, 8}},
    {u"AL 44", 8, 4, 0x1A4, {0, 0, 4, 4}},
    {u"AL 8", 8, 8, 0x1A4, {0, 0, 8, 0}},
    {u"L 8", 8, 0, 0x104, {0, 0, 8, 0}},
    {u"A 8", 8, 8, 0x0A2, {0, 0, 0, 8}},
    {u"P 8", 8, 1, 0x078, {}},
    {u"VU 88", 16, 0, 0x400, {}},
    {u"DXT1", 4, 1, 0x071, {}},
    {u"DXT2", 8, 4, 0x0B1, {}},
    {u"DXT3", 8, 4, 0x0B1, {}},
    {u"DXT4", 8, 4, 0x0B1, {}},
    {u"DXT5", 8, 4, 0x0B1, {}},
    {u"DXTA", 4, 4, 0x0A1, {}},
    {u"DXTL", 8, 0, 0x011, {}},
    {u"DXTN", 8, 0, 0x201, {}},
};

// IMG_FMT_NONE equals IMG_FMT_COUNT, so a failed search passed on as a format stops here instead
// of reading past the table.
const FormatRow& Row(GrPixelFormat format) {
    ASSERT(format < IMG_FMT_COUNT);
    return FORMATS[format];
}

// Either flag means the widths can be used for shifting. R 32F has neither, which keeps its width
// of 32 out of the `1u << width` expressions, where it would be undefined.
constexpr u32 LAYOUT_FLAGS = IMG_FMT_FLAG_BITFIELDS | IMG_FMT_FLAG_LUMINANCE;

// A channel of the given width as a byte: absent reads as 255.
u32 Widen(u32 v, u32 width) {
    switch (width) {
        case 0:
            return 255;
        case 1:
            return v ? 255 : 0;
        case 4:
            // The tables are indexed without a check: v must already be masked to its width, as
            // ImgFmtConvertColor does.
            return IMG_PREC_4_TO_8[v];
        case 5:
            return IMG_PREC_5_TO_8[v];
        case 6:
            return IMG_PREC_6_TO_8[v];
        case 8:
            return v;
        default:
            FATAL("ImgFmt: no channel of this width");
    }
}

// Takes a byte, 0 to 255, and gives a value that fits the width. One bit keeps the top bit, so 127
// becomes 0 and 128 becomes 1.
u32 Narrow(u32 v, u32 width) {
    switch (width) {
        case 0:
            return 0;
        case 1:
            return v >> 7;
        case 4:
            return IMG_PREC_8_TO_4[v];
        case 5:
            return IMG_PREC_8_TO_5[v];
        case 6:
            return IMG_PREC_8_TO_6[v];
        case 8:
            return v;
        default:
            FATAL("ImgFmt: no channel of this width");
    }
}

}  // namespace

u32 ImgFmtGetFlags(GrPixelFormat format) {
    return Row(format).flags;
}

u32 ImgFmtGetBitsPerPixel(GrPixelFormat format) {
    return Row(format).bitsPerPixel;
}

u32 ImgFmtGetAlphaBits(GrPixelFormat format) {
    return Row(format).alphaBits;
}

ImgSize ImgFmtGetBlockSize(GrPixelFormat format) {
    return (Row(format).flags & IMG_FMT_FLAG_BLOCK) ? ImgSize{4, 4} : ImgSize{1, 1};
}

ImgFmtMasks ImgFmtGetMasks(GrPixelFormat format) {
    const FormatRow& row = Row(format);
    // Luminance and alpha overlap in one byte, which consecutive widths cannot express.
    if (format == IMG_FMT_AL_8) return {0, 0, 0xFF, 0xFF};
    if (format == IMG_FMT_VU_88) return {0, 0xFF00, 0xFF, 0};
    if (!(row.flags & LAYOUT_FLAGS)) return {};
    u32 mask[CH_COUNT] = {};
    // The step adds the width of the channel just done, then moves on. RGB 565 gives blue 0x1F,
    // green 0x3F << 5 = 0x7E0, red 0x1F << 11 = 0xF800; alpha's zero width gives mask 0.
    for (u32 ch = 0, shift = 0; ch < CH_COUNT; shift += row.widths[ch++])
        mask[ch] = ((1u << row.widths[ch]) - 1) << shift;
    return {mask[CH_BLUE], mask[CH_GREEN], mask[CH_RED], mask[CH_ALPHA]};
}

const char16_t* ImgFmtGetName(GrPixelFormat format) {
    return Row(format).name;
}

// Scans ids upward, so XRGB 8888 wins over RGB 888. VU 88 has masks but neither flag, so it is
// never found, and all-zero masks match nothing.
GrPixelFormat ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance) {
    const u32 wanted = luminance ? IMG_FMT_FLAG_LUMINANCE : IMG_FMT_FLAG_BITFIELDS;
    for (GrPixelFormat f = 0; f < IMG_FMT_COUNT; ++f)
        if ((FORMATS[f].flags & wanted) && ImgFmtGetMasks(f) == masks) return f;
    return IMG_FMT_NONE;
}

// Works through four byte-wide channels: unpack and widen, reconcile grey with colour, then narrow
// and pack. RGB 565 0xF800 becomes ARGB 8888 0xFFFF0000, the missing alpha reading as 255.
u32 ImgFmtConvertColor(GrPixelFormat destFormat, GrPixelFormat srcFormat, u32 value) {
    const FormatRow& src = Row(srcFormat);
    const FormatRow& dest = Row(destFormat);
    ASSERT(src.flags & LAYOUT_FLAGS);
    ASSERT(dest.flags & LAYOUT_FLAGS);
    u32 c[CH_COUNT];
    for (u32 ch = 0, shift = 0; ch < CH_COUNT; shift += src.widths[ch++])
        c[ch] = Widen((value >> shift) & ((1u << src.widths[ch]) - 1), src.widths[ch]);
    // The row gives AL 8 no alpha width, so alpha was read as 255 above; the shared byte replaces
    // it.
    if (srcFormat == IMG_FMT_AL_8) c[CH_ALPHA] = c[CH_RED];
    const bool srcGrey = src.flags & IMG_FMT_FLAG_LUMINANCE, destGrey = dest.flags & IMG_FMT_FLAG_LUMINANCE;
    if (srcGrey && !destGrey) {
        // Green and blue are absent in a grey source and were read as 255; without this copy greys
        // would come out tinted.
        c[CH_GREEN] = c[CH_BLUE] = c[CH_RED];
    } else if (destGrey && !srcGrey) {
        // A plain mean, not weighted by brightness: pure red gives 255 / 3 = 85.
        c[CH_RED] = c[CH_GREEN] = c[CH_BLUE] = (c[CH_RED] + c[CH_GREEN] + c[CH_BLUE]) / 3;
    }
    u32 out = 0;
    // A channel the destination lacks adds 0 and no shift, so the top byte of an XRGB 8888 result
    // is 0.
    for (u32 ch = 0, shift = 0; ch < CH_COUNT; shift += dest.widths[ch++])
        out |= Narrow(c[ch], dest.widths[ch]) << shift;
    return out;
}

namespace {

// In format order: DXT1 is format 15.
constexpr char FOURCC[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

}  // namespace

// The position in the list is the distance from DXT1: "DXT5" is entry 4, giving 15 + 4 = 19.
GrPixelFormat ImgFmtFromFourCc(u32 fourCc) {
    for (u32 i = 0; i < std::size(FOURCC); ++i)
        if (LeRead32(FOURCC[i]) == fourCc) return IMG_FMT_DXT1 + i;
    return IMG_FMT_NONE;
}

// Does not go through Row, so IMG_FMT_NONE gives 0 here rather than a failed check.
u32 ImgFmtGetFourCc(GrPixelFormat format) {
    return format >= IMG_FMT_DXT1 && format <= IMG_FMT_DXTN ? LeRead32(FOURCC[format - IMG_FMT_DXT1]) : 0;
}
