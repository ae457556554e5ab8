// The pixel-format table.
#include "Engine/Img/ImgFmt.h"

#include <iterator>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"

namespace {

struct FormatRow {
    const char16_t* name;
    u32 bitsPerPixel;
    u32 alphaBits;
    u32 flags;
};

constexpr FormatRow FORMATS[IMG_FMT_COUNT] = {
    {u"ARGB 8888", 32, 8, 0x0B2}, {u"XRGB 8888", 32, 8, 0x012}, {u"ARGB 4444", 16, 4, 0x0B2},
    {u"ARGB 1555", 16, 1, 0x072}, {u"RGB 888", 24, 0, 0x012},   {u"RGB 565", 16, 0, 0x012},
    {u"RGB 555", 16, 0, 0x012},   {u"R 32F", 32, 0, 0x100},     {u"AL 88", 16, 8, 0x1A4},
    {u"AL 44", 8, 4, 0x1A4},      {u"AL 8", 8, 8, 0x1A4},       {u"L 8", 8, 0, 0x104},
    {u"A 8", 8, 8, 0x0A2},        {u"P 8", 8, 1, 0x078},        {u"VU 88", 16, 0, 0x400},
    {u"DXT1", 4, 1, 0x071},       {u"DXT2", 8, 4, 0x0B1},       {u"DXT3", 8, 4, 0x0B1},
    {u"DXT4", 8, 4, 0x0B1},       {u"DXT5", 8, 4, 0x0B1},       {u"DXTA", 4, 4, 0x0A1},
    {u"DXTL", 8, 0, 0x011},       {u"DXTN", 8, 0, 0x201},
};

const FormatRow& Row(u32 format) {
    ASSERT(format < IMG_FMT_COUNT);
    return FORMATS[format];
}

}  // namespace

u32 ImgFmtGetFlags(u32 format) {
    return Row(format).flags;
}

u32 ImgFmtGetBitsPerPixel(u32 format) {
    return Row(format).bitsPerPixel;
}

u32 ImgFmtGetAlphaBits(u32 format) {
    return Row(format).alphaBits;
}

ImgSize ImgFmtGetBlockSize(u32 format) {
    return (Row(format).flags & IMG_FMT_FLAG_BLOCK) ? ImgSize{4, 4} : ImgSize{1, 1};
}

const char16_t* ImgFmtGetName(u32 format) {
    return Row(format).name;
}

namespace {

// In format order: DXT1 is format 15.
constexpr char FOURCC[][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

}  // namespace

u32 ImgFmtFromFourCc(u32 fourCc) {
    for (u32 i = 0; i < std::size(FOURCC); ++i)
        if (LeRead32(FOURCC[i]) == fourCc) return IMG_FMT_DXT1 + i;
    return IMG_FMT_NONE;
}

u32 ImgFmtGetFourCc(u32 format) {
    return format >= IMG_FMT_DXT1 && format <= IMG_FMT_DXTN ? LeRead32(FOURCC[format - IMG_FMT_DXT1]) : 0;
}
