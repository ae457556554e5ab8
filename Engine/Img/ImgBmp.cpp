// BMP files: 8-, 16-, 24- and 32-bit images, bit fields and RLE8. Rows are bottom-up and padded to
// 4 bytes. Every header field is checked against the byte count before use.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 BMP_FILE_HEADER = 14;
constexpr u32 BMP_INFO_HEADER = 40;
// Reaches just past the 16-bit bit count at offset 28, so the fields up to there can be read
// before the header's own size is known.
constexpr u32 BMP_MIN_BLOCK = 30;
// Ends at the same byte as BMP_MIN_BLOCK: 14 + 16 = 30.
constexpr u32 BMP_MIN_INFO = 16;
constexpr u32 BMP_MASK_BYTES = 12;
// Bit fields are read only from a block that holds the three masks.
constexpr u32 BMP_MIN_FIELDS_BLOCK = 66;
// An information header of this size ends at 14 + 56 = 70, just behind the alpha mask at 66.
constexpr u32 BMP_ALPHA_MASK_INFO = 56;
constexpr u32 BMP_PALETTE_ENTRIES = 256;
constexpr u32 BMP_PALETTE_BYTES = BMP_PALETTE_ENTRIES * 4;
// A colour table gap above this is a full table with slack.
constexpr u32 BMP_FULL_TABLE_GAP = 1027;
constexpr u32 BMP_OPAQUE_BLACK = 0xFF000000;
// Heights at or above 2^31 are negative: top-down files, which this reader does not take.
constexpr u32 BMP_MAX_HEIGHT = 0x7FFFFFFF;
constexpr u32 RLE_MAX_RUN = 255;
// Shorter repeats stay among the literal pixels, where they do not force the current absolute
// packet to be closed.
constexpr u32 RLE_MIN_RUN = 4;
// The largest even count that fits the length byte, so a full packet needs no pad byte.
constexpr u32 RLE_MAX_PENDING = 254;
constexpr u8 RLE_SKIPPED = 255;  // what an end of line or of the bitmap leaves
constexpr u8 RLE_DELTA_FILL = 0;

enum : u32 {
    AT_MAGIC = 0,
    AT_FILE_SIZE = 2,
    AT_RESERVED = 6,
    AT_DATA_OFFSET = 10,
    AT_INFO_SIZE = 14,
    AT_WIDTH = 18,
    AT_HEIGHT = 22,
    AT_PLANES = 26,
    AT_BIT_COUNT = 28,
    AT_COMPRESSION = 30,
    AT_IMAGE_SIZE = 34,
    AT_COLORS_USED = 46,
    AT_COLORS_IMPORTANT = 50,
    AT_RED_MASK = 54,
    AT_GREEN_MASK = 58,
    AT_BLUE_MASK = 62,
    AT_ALPHA_MASK = 66,
};

enum : u32 {
    BMP_RGB = 0,
    BMP_RLE8 = 1,
    BMP_BITFIELDS = 3,
};

enum : u8 {
    RLE_END_OF_LINE = 0,
    RLE_END_OF_BITMAP = 1,
    RLE_DELTA = 2,
};

// What ReadHeader found; it is filled in only when every check has passed, so the decoders rely on
// it without checking again.
struct Header {
    u32 format;
    ImgSize size;
    u32 infoSize, bitCount, compression, dataOffset;
};

// Bytes from one file row to the next, padding included. Five 24-bit pixels take 15 bytes, and (15
// + 3) & ~3 gives 16. Computed in 64 bits so that a width straight from a file cannot wrap.
u64 RowPitch(u32 width, u32 bitCount) {
    return (u64{width} * bitCount / 8 + 3) & ~u64{3};
}

// Validates the header and picks the pixel format. The checks build on one another: the block size
// permits reading infoSize, infoSize permits reading the later fields, and the size gate comes
// before the row arithmetic. On false, *h is left untouched.
bool ReadHeader(const u8* p, u32 bytes, Header* h) {
    if (!p || bytes < BMP_MIN_BLOCK) return false;
    const u32 infoSize = LeRead32(p + AT_INFO_SIZE);
    // The information header lies within the block, so every field it has may be read.
    if (infoSize < BMP_MIN_INFO || u64{BMP_FILE_HEADER} + infoSize > bytes) return false;
    if (p[AT_MAGIC] != 'B' || p[AT_MAGIC + 1] != 'M') return false;
    if (LeRead32(p + AT_FILE_SIZE) != bytes || LeRead32(p + AT_RESERVED) != 0) return false;
    const u32 dataOffset = LeRead32(p + AT_DATA_OFFSET);
    // The 32-bit sum cannot wrap, because infoSize + 14 was found to be at most the byte count
    // above.
    if (dataOffset < BMP_FILE_HEADER + infoSize || LeRead16(p + AT_PLANES) != 1) return false;
    const u32 bitCount = LeRead16(p + AT_BIT_COUNT);
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
    const bool full = infoSize >= BMP_INFO_HEADER;
    // A header too short to hold the compression field counts as uncompressed, and its colour
    // count and image size count as zero.
    const u32 compression = full ? LeRead32(p + AT_COMPRESSION) : BMP_RGB;
    if (compression != BMP_RGB && !(compression == BMP_RLE8 && bitCount == 8) && compression != BMP_BITFIELDS)
        return false;
    const u32 colorsUsed = full ? LeRead32(p + AT_COLORS_USED) : 0;
    u32 format = IMG_FMT_NONE;
    if (full && compression == BMP_BITFIELDS && bytes >= BMP_MIN_FIELDS_BLOCK) {
        // With a 40-byte header the masks follow it at 54; larger headers hold them at the same
        // offset, so one read serves both. Alpha is read only if the header reaches that far,
        // otherwise those bytes may already be palette or pixels.
        const ImgFmtMasks masks{LeRead32(p + AT_BLUE_MASK), LeRead32(p + AT_GREEN_MASK),
                                LeRead32(p + AT_RED_MASK),
                                infoSize >= BMP_ALPHA_MASK_INFO ? LeRead32(p + AT_ALPHA_MASK) : 0};
        // An 8-bit file may claim bit fields yet have zero masks; the colour count then marks it
        // as paletted.
        if (bitCount == 8 && masks == ImgFmtMasks{} && colorsUsed)
            format = IMG_FMT_P_8;
        else
            format = ImgFmtFindByMasks(masks, false);
        // XRGB 8888 and RGB 888 share their masks: a 24-bit file is the latter.
        if (format == IMG_FMT_XRGB_8888 && bitCount == 24) format = IMG_FMT_RGB_888;
        // A format narrower than the file's pixel is accepted, since the decoder copies the
        // leading bytes of each pixel. A wider one would make it read into the next pixel.
        if (format == IMG_FMT_NONE || ImgFmtGetBitsPerPixel(format) > bitCount) return false;
    } else {
        // A 32-bit file without masks becomes RGB 888; its fourth byte is dropped when decoding.
        format = bitCount == 8 ? IMG_FMT_P_8 : bitCount == 16 ? IMG_FMT_RGB_555 : IMG_FMT_RGB_888;
    }
    // The announced colours must fit between the headers and the pixels. The order of the
    // conditions matters: tableStart is compared first so that the subtraction cannot wrap. A
    // colour count of zero passes here, and ReadPalette then goes by the gap alone.
    if (format == IMG_FMT_P_8) {
        const u64 tableStart =
            u64{BMP_FILE_HEADER} + infoSize +
            (infoSize == BMP_INFO_HEADER && compression == BMP_BITFIELDS ? BMP_MASK_BYTES : 0);
        if (!full || tableStart > dataOffset || dataOffset - tableStart < u64{colorsUsed} * 4) return false;
    }
    // Zero means the size is not given; the checks on the real byte count below still apply.
    const u32 imageSize = full ? LeRead32(p + AT_IMAGE_SIZE) : 0;
    if (u64{imageSize} + dataOffset > bytes) return false;
    const ImgSize size{LeRead32(p + AT_WIDTH), LeRead32(p + AT_HEIGHT)};
    // The gate also refuses zero sides, which the height - 1 further down depends on.
    if (size.height > BMP_MAX_HEIGHT || !ImgCalcCheckSize(size, 1)) return false;
    // A stated size must cover whole rows, padding of the last one included.
    if (compression != BMP_RLE8 && imageSize && imageSize < RowPitch(size.width, bitCount) * size.height)
        return false;
    // Refused before anything is allocated: data that cannot fill the image. Plain rows must all be
    // there (the last may lack its padding); an RLE8 packet of two bytes gives at most 255 pixels.
    if (dataOffset > bytes) return false;
    const u64 data = bytes - dataOffset;
    // For a 5 x 3 image of 24 bits the plain minimum is 16 * 2 + 15 = 47 bytes. For 100 x 100 in
    // RLE8, 79 bytes give 40 * 255 = 10200 and pass, while 78 give 39 * 255 = 9945 and are
    // refused.
    if (compression == BMP_RLE8 ? (data + 1) / 2 * RLE_MAX_RUN < u64{size.width} * size.height
                                : data < RowPitch(size.width, bitCount) * (size.height - 1) +
                                             u64{size.width} * (bitCount / 8))
        return false;
    *h = {format, size, infoSize, bitCount, compression, dataOffset};
    return true;
}

// Fills all 256 entries, whatever the file holds. The number of stored colours comes from the gap
// before the pixels, not from the header's count: with the table at 54 and pixels at 118, the gap
// of 64 bytes gives 16 colours and the other 240 become opaque black.
void ReadPalette(const u8* p, u32 bytes, const Header& h, u32* palette) {
    const u32 start = BMP_FILE_HEADER + h.infoSize +
                      (h.infoSize == BMP_INFO_HEADER && h.compression == BMP_BITFIELDS ? BMP_MASK_BYTES : 0);
    u32 entries = 0;
    if (h.dataOffset > start) {
        const u32 gap = h.dataOffset - start;
        // A gap of up to 1027 gives at most 1027 / 4 = 256, so neither branch exceeds the table.
        entries = gap > BMP_FULL_TABLE_GAP ? BMP_PALETTE_ENTRIES : gap / 4;
    }
    // Never past the block, whatever the data offset says.
    if (start >= bytes)
        entries = 0;
    else if (entries > (bytes - start) / 4)
        entries = (bytes - start) / 4;
    for (u32 i = 0; i < BMP_PALETTE_ENTRIES; ++i) {
        const u8* e = p + start + i * 4;
        // The file stores blue, green, red and a fourth byte that is ignored: 10 20 30 00 in hex
        // becomes 0xFF302010.
        palette[i] =
            i < entries ? BMP_OPAQUE_BLACK | u32{e[2]} << 16 | u32{e[1]} << 8 | e[0] : BMP_OPAQUE_BLACK;
    }
}

// Expands the packets into width * height bytes, each of which gets a value: a pixel, RLE_SKIPPED
// or RLE_DELTA_FILL. Needs the non-zero sides that ReadHeader ensures.
void DecodeRle8(const u8* p, u32 bytes, u32 at, ImgSize size, u8* out) {
    const u32 width = size.width, height = size.height;
    // Past the end of the data this yields zeros, which read as end-of-line escapes. A truncated
    // stream therefore still moves down row by row, and the loop ends.
    const auto next = [&]() -> u32 { return at < bytes ? p[at++] : 0; };
    // Memory rows are top-down; file row y is memory row height - 1 - y.
    const auto put = [&](u32 x, u32 y, u8 v) { out[u64{height - 1 - y} * width + x] = v; };
    u32 x = 0, y = 0;
    // Tells an empty row from an end of line that merely closes a full one. At width 4 the packet
    // 4 7 fills the row and moves on by itself; the 0 0 after it must not skip another row, but a
    // second 0 0 does.
    bool begunByEndOfLine = true;
    const auto fillRow = [&](u32 from, u8 v) {
        for (u32 i = from; i < width; ++i) put(i, y, v);
    };
    const auto rowFilled = [&]() {
        // A run that overshoots leaves x beyond width and stays on this row; further pixels are
        // dropped until an end of line or a delta moves on.
        if (x != width) return;
        x = 0;
        ++y;
        begunByEndOfLine = false;
    };
    while (y < height) {
        const u32 count = next();
        if (count) {
            const u8 value = u8(next());
            // x advances for clipped pixels too, so that an overlong run is not mistaken for one
            // that ends exactly at the edge.
            for (u32 i = 0; i < count; ++i, ++x)
                if (x < width) put(x, y, value);
            rowFilled();
            continue;
        }
        const u32 escape = next();
        if (escape == RLE_END_OF_LINE) {
            if (x == 0 && !begunByEndOfLine) {
                begunByEndOfLine = true;  // it ends the row filled before
                continue;
            }
            fillRow(x, RLE_SKIPPED);
            x = 0;
            ++y;
            begunByEndOfLine = true;
        } else if (escape == RLE_END_OF_BITMAP) {
            // Fills the rest of the current row from x, then the rows after it from 0. This brings
            // y to height and so ends the outer loop.
            for (; y < height; ++y, x = 0) fillRow(x, RLE_SKIPPED);
        } else if (escape == RLE_DELTA) {
            // The jump is worked out on pixel numbers in file order, so dx may carry into the next
            // row. At width 10 with x = 3, y = 2, dx = 4 and dy = 1, it goes from 23 to 37, fills
            // 23 to 36 and lands on x = 7, y = 3. An x beyond the edge is first pulled back to
            // width.
            const u32 dx = next(), dy = next();
            const u64 from = u64{y} * width + (x < width ? x : width);
            const u64 to = from + dx + u64{dy} * width;
            const u64 end = u64{width} * height;
            for (u64 k = from; k < to && k < end; ++k)
                out[u64{height - 1 - u32(k / width)} * width + k % width] = RLE_DELTA_FILL;
            if (to >= end) return;  // the rest of the image is skipped
            y = u32(to / width);
            x = u32(to % width);
            // If the jump landed on x = 0, a following end of line closes the row before and does
            // not skip this one.
            begunByEndOfLine = false;
        } else {
            // An absolute run past the row's end is read and dropped.
            for (u32 i = 0; i < escape; ++i, ++x) {
                const u8 v = u8(next());
                if (x < width) put(x, y, v);
            }
            // Absolute runs are padded to an even length: three pixels occupy four bytes. Without
            // this the next packet would be read one byte off.
            if (escape & 1) next();
            rowFilled();
        }
    }
}

// Appends RLE8 packets of the bottom-up rows into at most `space` bytes: the bytes written, or
// `space` when they did not fit.
u32 EncodeRle8(const u8* pixels, ImgSize size, u8* out, u32 space) {
    // Keeps counting past space while nothing more is stored, so an overflow shows in the count
    // and the row loop stops at its next test.
    u32 written = 0;
    const auto put = [&](u8 b) {
        if (written < space) out[written] = b;
        ++written;
    };
    for (u32 row = 0; row < size.height && written < space; ++row) {
        const u8* line = pixels + u64{size.height - 1 - row} * size.width;
        u32 pending = 0, pendingFrom = 0;
        const auto flush = [&]() {
            // Absolute packets start at three pixels because 0, 1 and 2 in the second byte are the
            // escapes. One or two pixels go out as runs of length 1. Five literals cost 2 + 5 + 1
            // pad = 8 bytes.
            if (pending > 2) {
                put(0);
                put(u8(pending));
                for (u32 i = 0; i < pending; ++i) put(line[pendingFrom + i]);
                if (pending & 1) put(0);
            } else {
                for (u32 i = 0; i < pending; ++i) {
                    put(1);
                    put(line[pendingFrom + i]);
                }
            }
            pending = 0;
        };
        // The row 7 7 9 9 9 9 5 becomes 1 7, 1 7, 4 9, 1 5 and the end marker. Runs do not cross
        // rows.
        for (u32 x = 0; x < size.width;) {
            u32 run = 1;
            while (run < RLE_MAX_RUN && x + run < size.width && line[x + run] == line[x]) ++run;
            if (run >= RLE_MIN_RUN) {
                // The waiting literals lie before this run, so they must be written first. It also
                // keeps the pending pixels contiguous from pendingFrom.
                flush();
                put(u8(run));
                put(line[x]);
                x += run;
                continue;
            }
            if (!pending) pendingFrom = x;
            ++pending;
            ++x;
            if (pending == RLE_MAX_PENDING) flush();
        }
        flush();
        // The last row gets the end of the bitmap in place of an end of line.
        put(0);
        put(row + 1 == size.height ? RLE_END_OF_BITMAP : RLE_END_OF_LINE);
    }
    return written < space ? written : space;
}

}  // namespace

// Reports what ImgBmpDecode must be given for the same data. The output pointers may be null and
// are written only on success.
bool ImgBmpTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    Header h;
    if (!ReadHeader(static_cast<const u8*>(data), bytes, &h)) return false;
    if (format) *format = h.format;
    if (size) *size = h.size;
    if (levels) *levels = 1;
    return true;
}

// Reads the header again and refuses a format or size that differs from it, since the caller's
// buffer was laid out for those values. The palette is optional.
bool ImgBmpDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette) {
    ASSERT(levels == 1 && image);
    const auto* p = static_cast<const u8*>(data);
    Header h;
    if (!ReadHeader(p, bytes, &h) || h.format != format || h.size.width != size.width ||
        h.size.height != size.height)
        return false;
    if (palette) ReadPalette(p, bytes, h, static_cast<u32*>(palette));
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    if (h.compression == BMP_RLE8) {
        DecodeRle8(p, bytes, h.dataOffset, size, out);
        return true;
    }
    // The two differ when the file's pixel is wider, such as 4 bytes in the file against 3 for RGB
    // 888.
    const u32 fileBpp = h.bitCount / 8, bpp = ImgFmtGetBitsPerPixel(format) / 8;
    // Every row is there: the header's reading made sure.
    const u64 pitch = RowPitch(size.width, h.bitCount), rowBytes = u64{size.width} * fileBpp;
    for (u32 y = 0; y < size.height; ++y) {
        const u8* src = p + h.dataOffset + pitch * y;
        u8* dest = out + u64{size.height - 1 - y} * size.width * bpp;
        if (fileBpp == bpp) {
            // Copies the row without its padding: memory rows are tightly packed, and the last
            // file row may end without any.
            std::memcpy(dest, src, size_t(rowBytes));
            continue;
        }
        for (u32 x = 0; x < size.width; ++x) std::memcpy(dest + x * bpp, src + x * fileBpp, bpp);
    }
    return true;
}

// Sizes the array for the plain file, tries RLE8 inside it if asked, then writes the headers and
// cuts the array to the final length. Returns false for several levels or a format not listed
// below. A nonzero rle has no effect on formats other than P_8.
bool ImgBmpEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, u32 rle, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels != 1 || size.height > BMP_MAX_HEIGHT) return false;
    u32 bitCount = 0, compression = BMP_RGB;
    switch (format) {
        case IMG_FMT_XRGB_8888:
            bitCount = 32;
            compression = BMP_BITFIELDS;
            break;
        case IMG_FMT_RGB_565:
            bitCount = 16;
            compression = BMP_BITFIELDS;
            break;
        case IMG_FMT_RGB_888:
            bitCount = 24;
            break;
        case IMG_FMT_RGB_555:
            bitCount = 16;
            break;
        case IMG_FMT_P_8:
            ASSERT(palette);
            bitCount = 8;
            break;
        default:
            return false;
    }
    // This gives 54 bytes for plain colour, 66 with masks and 1078 with a palette; plain pixels
    // then start at 56, 68 and 1080.
    const u32 headers = BMP_FILE_HEADER + BMP_INFO_HEADER +
                        (compression == BMP_BITFIELDS ? BMP_MASK_BYTES : 0) +
                        (format == IMG_FMT_P_8 ? BMP_PALETTE_BYTES : 0);
    const u32 plainOffset = (headers + 3) & ~3u;
    const u64 pitch = RowPitch(size.width, bitCount), plain = pitch * size.height;
    // Tested in 64 bits, before the total is narrowed to u32.
    if (plainOffset + plain > MEM_MAX_SIZE) return false;
    const u32 plainFile = u32(plainOffset + plain);
    out->SetCount(plainFile);
    u8* file = out->Data();
    std::memset(file, 0, out->Count());  // an array handed in may hold an older file
    const auto* pixels = static_cast<const u8*>(levelPtrs[0]);
    u32 dataOffset = plainOffset, fileSize = plainFile;
    if (rle && format == IMG_FMT_P_8) {
        // Kept only when the run-length file is smaller than the plain one.
        const u32 encoded = EncodeRle8(pixels, size, file + headers, plainFile - headers);
        // A uniform 4 x 4 image takes 4 bytes per row, 16 in all, against 1096 - 1078 = 18 for the
        // plain form, so it is kept and the file has 1094 bytes.
        if (encoded < plainFile - headers) {
            compression = BMP_RLE8;
            dataOffset = headers;
            fileSize = headers + encoded;
        } else {
            // Clears the abandoned packets, which would otherwise remain in the alignment gap and
            // the row padding.
            std::memset(file + headers, 0, plainFile - headers);
        }
    }
    if (compression != BMP_RLE8) {
        const u64 rowBytes = u64{size.width} * bitCount / 8;
        for (u32 y = 0; y < size.height; ++y)
            std::memcpy(file + plainOffset + pitch * y, pixels + (size.height - 1 - y) * rowBytes,
                        size_t(rowBytes));
    }
    file[AT_MAGIC] = 'B';
    file[AT_MAGIC + 1] = 'M';
    LeWrite32(file + AT_FILE_SIZE, fileSize);
    LeWrite32(file + AT_DATA_OFFSET, dataOffset);
    LeWrite32(file + AT_INFO_SIZE, BMP_INFO_HEADER);
    LeWrite32(file + AT_WIDTH, size.width);
    LeWrite32(file + AT_HEIGHT, size.height);
    LeWrite16(file + AT_PLANES, 1);
    LeWrite16(file + AT_BIT_COUNT, u16(bitCount));
    LeWrite32(file + AT_COMPRESSION, compression);
    LeWrite32(file + AT_IMAGE_SIZE, fileSize - dataOffset);
    // The information header stays at 40 bytes and the masks follow it, where ReadHeader looks for
    // them.
    if (compression == BMP_BITFIELDS) {
        const ImgFmtMasks masks = ImgFmtGetMasks(format);
        LeWrite32(file + AT_RED_MASK, masks.red);
        LeWrite32(file + AT_GREEN_MASK, masks.green);
        LeWrite32(file + AT_BLUE_MASK, masks.blue);
    }
    // The table's top byte is written as zero; ReadPalette sets alpha to opaque again.
    if (format == IMG_FMT_P_8) {
        LeWrite32(file + AT_COLORS_USED, BMP_PALETTE_ENTRIES);
        LeWrite32(file + AT_COLORS_IMPORTANT, BMP_PALETTE_ENTRIES);
        const auto* entries = static_cast<const u32*>(palette);
        for (u32 i = 0; i < BMP_PALETTE_ENTRIES; ++i)
            LeWrite32(file + BMP_FILE_HEADER + BMP_INFO_HEADER + i * 4, entries[i] & 0x00FFFFFF);
    }
    // Shortens the array when RLE8 was kept; for a plain file the count stays the same.
    out->SetCount(fileSize);
    return true;
}

bool ImgBmpEncodePlain(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                       u32 levels, Array<u8>* out) {
    return ImgBmpEncode(levelPtrs, palette, format, size, levels, 0, out);
}

// An image that run-length coding does not make smaller still comes out plain.
bool ImgBmpEncodeRle(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                     u32 levels, Array<u8>* out) {
    return ImgBmpEncode(levelPtrs, palette, format, size, levels, 1, out);
}
