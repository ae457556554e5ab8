// PCX files (8-bit, one plane or three, run-length coded) and DCX files, which hold a whole mip
// chain as one PCX page per level. PCX has a one-byte signature, so every header field is checked
// against the byte count before use.
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Reads and writes single PCX pages, and chains of such pages as mip levels behind a table of
// offsets. Both containers share the same page routines: PcxTest accepts a page and finds its
// format and size, PcxDecode fills one level, and PcxAppend adds an encoded page to the end of an
// array. The public decoders repeat the test on the bytes they are given, since PcxDecode reports
// no failure and relies on what PcxTest has established. The encoders append to the caller's array
// and leave what it already holds in place.
constexpr u32 PCX_HEADER = 128;
constexpr u8 PCX_MANUFACTURER = 10;
constexpr u8 PCX_VERSION = 5;
constexpr u8 PCX_ENCODING = 1;
constexpr u8 PCX_BITS = 8;
constexpr u8 PCX_PALETTE_MARK = 12;
// The mark byte and 256 red, green, blue triples: 769 bytes, at the very end of a page.
constexpr u32 PCX_PALETTE_BLOCK = 1 + 256 * 3;
constexpr u32 PCX_PALETTE_ENTRIES = 256;
constexpr u32 PCX_EGA_FIRST = 240;  // the header's 16 colours are the block's last 16
constexpr u32 PCX_EGA_ENTRIES = 16;
constexpr u16 PCX_RESOLUTION = 72;
// A byte with both top bits set is a run header whose low six bits are the length. Any other byte
// is a pixel by itself.
constexpr u8 PCX_RUN = 0xC0;
constexpr u32 PCX_MAX_RUN = 0x3F;
constexpr u32 PCX_MAX_SIDE = 65536;  // the header holds side - 1 in 16 bits

constexpr u32 DCX_MAGIC = 0x3ADE68B1;
constexpr u32 DCX_MAX_PAGES = 1024;
// Room for the magic, one page offset and the zero that ends the list.
constexpr u32 DCX_MIN_BLOCK = 12;

// Byte offsets into the header; the two-byte fields are little-endian.
enum : u32 {
    AT_MANUFACTURER = 0,
    AT_VERSION = 1,
    AT_ENCODING = 2,
    AT_BITS = 3,
    AT_XMIN = 4,
    AT_YMIN = 6,
    AT_XMAX = 8,
    AT_YMAX = 10,
    AT_HRES = 12,
    AT_VRES = 14,
    AT_EGA_PALETTE = 16,
    AT_RESERVED = 64,
    AT_PLANES = 65,
    AT_BYTES_PER_LINE = 66,
    AT_PALETTE_KIND = 68,
};

enum : u16 {
    PCX_KIND_COLOUR = 1,
    PCX_KIND_GREY = 2,
};

// The outputs may be null and are written only once every check has passed.
bool PcxTest(const u8* p, u32 bytes, u32* format, ImgSize* size) {
    if (!p || bytes < PCX_HEADER) return false;
    if (p[AT_MANUFACTURER] != PCX_MANUFACTURER || p[AT_VERSION] < PCX_VERSION ||
        p[AT_ENCODING] != PCX_ENCODING || p[AT_BITS] != PCX_BITS || p[AT_RESERVED] != 0)
        return false;
    const u32 xmin = LeRead16(p + AT_XMIN), ymin = LeRead16(p + AT_YMIN);
    const u32 xmax = LeRead16(p + AT_XMAX), ymax = LeRead16(p + AT_YMAX);
    if (xmax < xmin || ymax < ymin) return false;
    const u32 planes = p[AT_PLANES], kind = LeRead16(p + AT_PALETTE_KIND);
    const ImgSize found{xmax - xmin + 1, ymax - ymin + 1};
    // PcxDecode moves on to the next plane after exactly `width` pixels and skips no padding, so a
    // line stored as 6 bytes for 5 pixels is refused.
    if ((planes != 1 && planes != 3) || LeRead16(p + AT_BYTES_PER_LINE) != found.width) return false;
    if (kind != PCX_KIND_COLOUR && kind != PCX_KIND_GREY) return false;
    const bool paletted = planes == 1 && kind == PCX_KIND_COLOUR;
    // Refused before anything is allocated: data that cannot fill the image. A run of two bytes
    // gives at most 63 pixels and never carries over into the next plane line.
    const u32 lineBytes = found.width / PCX_MAX_RUN * 2 + std::min(found.width % PCX_MAX_RUN, 2u);
    // For a 64 x 64 RGB page a plane line needs at least 3 bytes (a run of 63 and one more pixel),
    // so the page needs 128 + 3 * 64 * 3 = 704.
    const u64 least =
        u64{PCX_HEADER} + u64{planes} * found.height * lineBytes + (paletted ? PCX_PALETTE_BLOCK : 0);
    if (bytes < least) return false;
    // Must follow the length check, without which the subtraction could wrap for a page shorter
    // than the palette block.
    if (paletted && p[bytes - PCX_PALETTE_BLOCK] != PCX_PALETTE_MARK) return false;
    if (!ImgCalcCheckSize(found, 1)) return false;
    // The palette kind matters only for one plane: three planes are RGB whichever kind is given.
    if (format) *format = planes == 3 ? IMG_FMT_RGB_888 : paletted ? IMG_FMT_P_8 : IMG_FMT_L_8;
    if (size) *size = found;
    return true;
}

// Fills `out` (a level of the tested size); the palette from the block when given.
void PcxDecode(const u8* p, u32 bytes, u32 format, ImgSize size, u8* out, u32* palette) {
    u32 end = bytes;
    if (format == IMG_FMT_P_8) {
        // Pixel data stops at the mark byte, so short run data reads as 0 instead of running into
        // the palette.
        end = bytes - PCX_PALETTE_BLOCK;
        if (palette)
            for (u32 i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
                const u8* e = p + end + 1 + i * 3;
                palette[i] = 0xFF000000 | u32{e[0]} << 16 | u32{e[1]} << 8 | e[2];
            }
    }
    const u32 planes = format == IMG_FMT_RGB_888 ? 3 : 1;
    u32 at = PCX_HEADER;
    // Bytes past the end of the data read as 0.
    const auto next = [&]() -> u8 { return at < end ? p[at++] : 0; };
    for (u32 y = 0; y < size.height; ++y) {
        u8* row = out + u64{y} * size.width * planes;
        for (u32 k = 0; k < planes; ++k) {
            // Planes are stored red, green, blue while pixels hold blue in byte 0, so planes 0, 1,
            // 2 go to bytes 2, 1, 0. A single plane goes to byte 0.
            const u32 byte = planes - 1 - k;
            // Ends on any input: a run of length 0 paints nothing but uses up two bytes, and past
            // the end each 0 read is a literal that advances x.
            for (u32 x = 0; x < size.width;) {
                const u8 b = next();
                u32 count = 1;
                u8 value = b;
                if (b >= PCX_RUN) {
                    // 0xC5 0x20 paints five pixels of 0x20.
                    count = b & PCX_MAX_RUN;
                    value = next();
                }
                // A run never carries over into the next plane line.
                for (; count && x < size.width; --count, ++x) row[x * planes + byte] = value;
            }
        }
    }
}

// Encodes one plane line, reading every `stride`-th byte, and returns the new end of the output.
// The caller provides room for two bytes per pixel. Runs stop at `count`, as PcxDecode drops
// whatever would cross a line.
u8* PutRuns(const u8* line, u32 count, u32 stride, u8* out) {
    for (u32 x = 0; x < count;) {
        const u8 value = line[x * stride];
        u32 run = 1;
        while (run < PCX_MAX_RUN && x + run < count && line[(x + run) * stride] == value) ++run;
        // A lone value of 0xC0 or more would read back as a run header, so it gets a run of 1: 7 7
        // 7 200 5 becomes C3 07 C1 C8 05.
        if (run > 1 || value >= PCX_RUN) *out++ = u8(PCX_RUN | run);
        *out++ = value;
        x += run;
    }
    return out;
}

// Appends one page at the end of `out`; false, appending nothing, for a format or size it cannot hold.
bool PcxAppend(const void* level, const u32* palette, GrPixelFormat format, ImgSize size, Array<u8>* out) {
    if (format != IMG_FMT_RGB_888 && format != IMG_FMT_L_8 && format != IMG_FMT_P_8) return false;
    if (size.width == 0 || size.height == 0 || size.width > PCX_MAX_SIDE || size.height > PCX_MAX_SIDE)
        return false;
    const u32 planes = format == IMG_FMT_RGB_888 ? 3 : 1;
    // At worst two bytes for every byte of the image.
    const u64 worst =
        u64{out->Count()} + PCX_HEADER + u64{size.width} * size.height * planes * 2 + PCX_PALETTE_BLOCK;
    if (worst > MEM_MAX_SIZE) return false;
    ASSERT(format != IMG_FMT_P_8 || palette);
    const u32 start = out->Count();
    // Grown to the worst case once, so that `h` and `at` stay valid while the page is written; the
    // count is cut back to the real end afterwards.
    out->SetCount(u32(worst));
    u8* h = out->Data() + start;
    // Leaves xmin and ymin 0, which is why xmax and ymax are side - 1, and clears the reserved
    // byte that PcxTest requires to be 0.
    std::memset(h, 0, PCX_HEADER);
    h[AT_MANUFACTURER] = PCX_MANUFACTURER;
    h[AT_VERSION] = PCX_VERSION;
    h[AT_ENCODING] = PCX_ENCODING;
    h[AT_BITS] = PCX_BITS;
    LeWrite16(h + AT_XMAX, u16(size.width - 1));
    LeWrite16(h + AT_YMAX, u16(size.height - 1));
    LeWrite16(h + AT_HRES, PCX_RESOLUTION);
    LeWrite16(h + AT_VRES, PCX_RESOLUTION);
    h[AT_PLANES] = u8(planes);
    LeWrite16(h + AT_BYTES_PER_LINE, u16(size.width));
    LeWrite16(h + AT_PALETTE_KIND, format == IMG_FMT_L_8 ? PCX_KIND_GREY : PCX_KIND_COLOUR);
    u8 block[PCX_PALETTE_BLOCK];
    if (planes == 1) {
        block[0] = PCX_PALETTE_MARK;
        for (u32 i = 0; i < PCX_PALETTE_ENTRIES; ++i) {
            // A grey page gets a ramp as its palette: entry 5 is 0x050505.
            const u32 c = format == IMG_FMT_P_8 ? palette[i] : i * 0x010101;
            block[1 + i * 3] = u8(c >> 16);
            block[2 + i * 3] = u8(c >> 8);
            block[3 + i * 3] = u8(c);
        }
        std::memcpy(h + AT_EGA_PALETTE, block + 1 + PCX_EGA_FIRST * 3, PCX_EGA_ENTRIES * 3);
    }
    const auto* src = static_cast<const u8*>(level);
    u8* at = h + PCX_HEADER;
    for (u32 y = 0; y < size.height; ++y) {
        const u8* row = src + u64{y} * size.width * planes;
        for (u32 k = 0; k < planes; ++k) at = PutRuns(row + (planes - 1 - k), size.width, planes, at);
    }
    if (planes == 1) {
        std::memcpy(at, block, PCX_PALETTE_BLOCK);
        at += PCX_PALETTE_BLOCK;
    }
    out->SetCount(u32(at - out->Data()));
    return true;
}

// The next mip level's size, each side rounded down but never below 1: 5 x 1, 2 x 1, 1 x 1. Test,
// decode and encode must all step by this rule, or page sizes would stop matching.
ImgSize Half(ImgSize s) {
    return {s.width > 1 ? s.width / 2 : 1, s.height > 1 ? s.height / 2 : 1};
}

// The page offsets of a DCX block: their count (0 when it is not one).
u32 DcxPages(const u8* p, u32 bytes, u32* offsets) {
    if (!p || bytes < DCX_MIN_BLOCK || LeRead32(p) != DCX_MAGIC) return 0;
    u32 count = 0;
    for (u32 at = 4; count < DCX_MAX_PAGES; at += 4) {
        if (u64{at} + 4 > bytes) return 0;
        const u32 offset = LeRead32(p + at);
        if (!offset) break;
        // Strictly rising offsets give every page at least one byte, and let the checks on the
        // first and last offset below cover all those between.
        if (count && offset <= offsets[count - 1]) return 0;
        offsets[count++] = offset;
    }
    const u64 header = 4 + u64{count} * 4;
    if (!count || offsets[0] < header || offsets[count - 1] >= bytes) return 0;
    return count;
}

}  // namespace

bool ImgPcxTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    if (!PcxTest(static_cast<const u8*>(data), bytes, format, size)) return false;
    if (levels) *levels = 1;
    return true;
}

bool ImgPcxDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette) {
    ASSERT(levels == 1 && image);
    const auto* p = static_cast<const u8*>(data);
    u32 tested = IMG_FMT_NONE;
    ImgSize testedSize{};
    if (!PcxTest(p, bytes, &tested, &testedSize) || tested != format || testedSize.width != size.width ||
        testedSize.height != size.height)
        return false;
    PcxDecode(p, bytes, format, size, static_cast<u8*>(ImgLevels(image)[0]), static_cast<u32*>(palette));
    return true;
}

bool ImgPcxEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels != 1) return false;
    return PcxAppend(levelPtrs[0], static_cast<const u32*>(palette), format, size, out);
}

bool ImgDcxTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    const auto* p = static_cast<const u8*>(data);
    u32 offsets[DCX_MAX_PAGES];
    const u32 count = DcxPages(p, bytes, offsets);
    if (!count) return false;
    u32 first = IMG_FMT_NONE;
    ImgSize top{}, expected{};
    for (u32 i = 0; i < count; ++i) {
        const u32 end = i + 1 < count ? offsets[i + 1] : bytes;
        u32 pageFormat = IMG_FMT_NONE;
        ImgSize pageSize{};
        if (!PcxTest(p + offsets[i], end - offsets[i], &pageFormat, &pageSize)) return false;
        if (i == 0) {
            first = pageFormat;
            top = expected = pageSize;
        } else {
            // Half of 1 x 1 is 1 x 1 again, so any surplus pages must be 1 x 1 to pass.
            expected = Half(expected);
            if (pageFormat != first || pageSize.width != expected.width || pageSize.height != expected.height)
                return false;
        }
    }
    // The image block holds only the size's chain: pages past it are ignored.
    const u32 chain = ImgCalcLevelCount(top);
    if (format) *format = first;
    if (size) *size = top;
    if (levels) *levels = count < chain ? count : chain;
    return true;
}

bool ImgDcxDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette) {
    ASSERT(image);
    const auto* p = static_cast<const u8*>(data);
    u32 tested = IMG_FMT_NONE, testedLevels = 0;
    ImgSize testedSize{};
    // Fewer levels than the file holds may be asked for, but not more.
    if (!ImgDcxTest(p, bytes, &tested, &testedSize, &testedLevels) || tested != format ||
        testedSize.width != size.width || testedSize.height != size.height || levels > testedLevels)
        return false;
    u32 offsets[DCX_MAX_PAGES];
    const u32 count = DcxPages(p, bytes, offsets);
    ImgSize level = size;
    for (u32 i = 0; i < levels; ++i, level = Half(level)) {
        // Bounded by the file's page count, not by `levels`: a paletted page's palette is found
        // from its end, so the last level decoded must still stop where the next page starts.
        const u32 end = i + 1 < count ? offsets[i + 1] : bytes;
        PcxDecode(p + offsets[i], end - offsets[i], format, level, static_cast<u8*>(ImgLevels(image)[i]),
                  static_cast<u32*>(palette));
    }
    return true;
}

bool ImgDcxEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels == 0 || levels > DCX_MAX_PAGES) return false;
    // The terminating zero is left out only when the list is full: 3 levels take 20 bytes, 1024
    // take 4100.
    const u32 header = 4 + levels * 4 + (levels < DCX_MAX_PAGES ? 4 : 0);
    const u32 start = out->Count();
    out->SetCount(start + header);
    std::memset(out->Data() + start, 0, header);
    LeWrite32(out->Data() + start, DCX_MAGIC);
    ImgSize level = size;
    for (u32 i = 0; i < levels; ++i, level = Half(level)) {
        // Relative to the start of this DCX block, since `out` may already hold other data, and
        // taken before PcxAppend moves the end.
        const u32 offset = out->Count() - start;
        // The pages written so far stay.
        if (!PcxAppend(levelPtrs[i], static_cast<const u32*>(palette), format, level, out)) return false;
        // The data pointer is fetched again because appending a page can reallocate the array.
        LeWrite32(out->Data() + start + 4 + i * 4, offset);
    }
    return true;
}
