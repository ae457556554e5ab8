// TGA files: colour-mapped, true-colour and grey images, plain or run-length, with or without the
// footer. TGA has no magic number, so the test checks every header field against the byte count.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgPal.h"

namespace {

constexpr u32 TGA_HEADER = 18;
constexpr u32 TGA_FOOTER = 26;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE.";  // with its zero: the footer's last 18 bytes
// Counts the terminating zero, which is therefore both compared and written.
constexpr u32 TGA_SIGNATURE_BYTES = sizeof(TGA_SIGNATURE);
constexpr u32 TGA_PALETTE_ENTRIES = 256;
constexpr u32 TGA_OPAQUE_BLACK = 0xFF000000;
constexpr u32 TGA_MAX_RUN = 128;  // a packet header holds count - 1 in seven bits

enum : u32 {
    AT_ID_LENGTH = 0,
    AT_MAP_TYPE = 1,
    AT_IMAGE_TYPE = 2,
    AT_MAP_FIRST = 3,
    AT_MAP_LENGTH = 5,
    AT_MAP_BITS = 7,
    AT_WIDTH = 12,
    AT_HEIGHT = 14,
    AT_DEPTH = 16,
    AT_DESCRIPTOR = 17,
};

// The image type is a base type with TGA_TYPE_RLE added: 2 is plain true-colour, 10 the same
// run-length packed.
enum : u8 {
    TGA_TYPE_MAPPED = 1,
    TGA_TYPE_TRUE = 2,
    TGA_TYPE_GREY = 3,
    TGA_TYPE_MASK = 0x7,
    TGA_TYPE_RLE = 0x8,
    TGA_MAP_PRESENT = 0x1,
    TGA_DESC_ALPHA = 0x0F,
    TGA_DESC_RIGHT_TO_LEFT = 0x10,
    TGA_DESC_TOP_DOWN = 0x20,
    TGA_RUN_PACKET = 0x80,
};

// Letter case is ignored in the file's signature. The length test comes first so that the
// subtraction cannot wrap.
bool HasFooter(const u8* p, u32 bytes) {
    if (bytes <= TGA_FOOTER) return false;
    const u8* sig = p + bytes - TGA_SIGNATURE_BYTES;
    for (u32 i = 0; i < TGA_SIGNATURE_BYTES; ++i) {
        u8 c = sig[i];
        if (c >= 'a' && c <= 'z') c = u8(c - 'a' + 'A');
        if (c != u8(TGA_SIGNATURE[i])) return false;
    }
    return true;
}

// Entry sizes round up to whole bytes, so 15 bits take 2. A map can also be present in a
// true-colour or grey file, and its bytes must still be skipped to reach the pixels.
u32 MapBytes(const u8* p) {
    return (p[AT_MAP_TYPE] & TGA_MAP_PRESENT) ? u32{LeRead16(p + AT_MAP_LENGTH)} * ((p[AT_MAP_BITS] + 7u) / 8)
                                              : 0;
}

// The pixel data ends at the footer, or earlier at an extension or developer area it names.
u32 PixelDataEnd(const u8* p, u32 bytes) {
    if (!HasFooter(p, bytes)) return bytes;
    u32 end = bytes - TGA_FOOTER;
    const u8* footer = p + bytes - TGA_FOOTER;
    // An offset of 0 names no area, and one at or behind the current end changes nothing.
    for (u32 offset : {LeRead32(footer), LeRead32(footer + 4)})
        if (offset && offset < end) end = offset;
    return end;
}

// Repeats the top bits at the bottom so that the full range is reached: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132.
u32 ExpandFive(u32 v) {
    return (v << 3) | (v >> 2);
}

// Gives ARGB 8888. At 16 bits the top bit is alpha, at 15 it is ignored: 0x7C00 becomes 0x00FF0000
// at 16 and 0xFFFF0000 at 15. The default case is the 32-bit entry, as ImgTgaTest refuses other
// widths.
u32 ReadMapEntry(const u8* e, u32 bits) {
    switch (bits) {
        case 15:
        case 16: {
            const u32 v = LeRead16(e);
            const u32 alpha = bits == 15 || (v & 0x8000) ? 0xFFu : 0u;
            return alpha << 24 | ExpandFive((v >> 10) & 31) << 16 | ExpandFive((v >> 5) & 31) << 8 |
                   ExpandFive(v & 31);
        }
        case 24:
            return TGA_OPAQUE_BLACK | u32{e[2]} << 16 | u32{e[1]} << 8 | e[0];
        default:
            return LeRead32(e);
    }
}

}  // namespace

// Works from the header to the sizes to the footer, and writes the outputs only when every check
// has passed; each output may be null. ImgTgaDecode runs it again and relies on these bounds.
bool ImgTgaTest(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    const auto* p = static_cast<const u8*>(data);
    if (!p || bytes < TGA_HEADER) return false;
    const u32 type = p[AT_IMAGE_TYPE] & TGA_TYPE_MASK, depth = p[AT_DEPTH];
    const bool mapped = p[AT_MAP_TYPE] & TGA_MAP_PRESENT;
    const u32 alphaBits = p[AT_DESCRIPTOR] & TGA_DESC_ALPHA;
    u32 found = IMG_FMT_NONE;
    switch (type) {
        case TGA_TYPE_MAPPED:
            if (mapped && depth == 8) found = IMG_FMT_P_8;
            break;
        case TGA_TYPE_TRUE:
        case TGA_TYPE_GREY:
            // At 8 bits both types are read alike, and the descriptor's alpha bits decide between
            // A 8 and L 8.
            if (depth == 8)
                found = alphaBits == 8 ? IMG_FMT_A_8 : IMG_FMT_L_8;
            else if (type == TGA_TYPE_TRUE && depth == 15)
                found = IMG_FMT_RGB_555;
            else if (type == TGA_TYPE_TRUE && depth == 16)
                found = alphaBits ? IMG_FMT_ARGB_1555 : IMG_FMT_RGB_555;
            else if (type == TGA_TYPE_TRUE && depth == 24)
                found = IMG_FMT_RGB_888;
            else if (type == TGA_TYPE_TRUE && depth == 32)
                found = IMG_FMT_ARGB_8888;
            break;
        default:
            break;
    }
    if (found == IMG_FMT_NONE) return false;
    // Checked for any file with a map, not only mapped images, since ImgTgaDecode fills a palette
    // from it. A first entry of 16 with 240 entries just fits; 17 with 240 does not.
    if (mapped) {
        const u32 first = LeRead16(p + AT_MAP_FIRST), length = LeRead16(p + AT_MAP_LENGTH),
                  bits = p[AT_MAP_BITS];
        if (length == 0 || first + length > TGA_PALETTE_ENTRIES) return false;
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    }
    const ImgSize found_size{LeRead16(p + AT_WIDTH), LeRead16(p + AT_HEIGHT)};
    if (!ImgCalcCheckSize(found_size, 1)) return false;
    // Two u16 sides times four bytes pass 32 bits.
    u64 needed = u64{TGA_HEADER} + p[AT_ID_LENGTH] + MapBytes(p);
    // The packed size is not known from the header, so for run-length files this covers only the
    // header, ID and map.
    if (!(p[AT_IMAGE_TYPE] & TGA_TYPE_RLE))
        needed += u64{found_size.width} * found_size.height * ((depth + 7) / 8);
    if (bytes < needed) return false;
    if (HasFooter(p, bytes)) {
        if (bytes < needed + TGA_FOOTER) return false;
        const u8* footer = p + bytes - TGA_FOOTER;
        // An area may not start inside the bytes counted so far. This also keeps PixelDataEnd from
        // falling below needed, which the subtraction further down depends on.
        for (u32 offset : {LeRead32(footer), LeRead32(footer + 4)})
            if (offset > bytes || (offset && offset < needed)) return false;
    }
    if (p[AT_IMAGE_TYPE] & TGA_TYPE_RLE) {
        // Refused before anything is allocated: a packet of a header and one pixel gives at most
        // 128 pixels, so data too short for the image would only be padded out.
        const u64 data = PixelDataEnd(p, bytes) - needed, packet = 1 + (depth + 7) / 8;
        // For 100 x 100 pixels at 24 bits a packet is 4 bytes and 79 packets are needed (78 give
        // 9984 pixels), so fewer than 313 data bytes are refused. Rounding up lets a cut-off last
        // packet count.
        if ((data + packet - 1) / packet * TGA_MAX_RUN < u64{found_size.width} * found_size.height) return false;
    }
    if (format) *format = found;
    if (size) *size = found_size;
    if (levels) *levels = 1;
    return true;
}

bool ImgTgaDecode(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image,
                  void* palette) {
    ASSERT(levels == 1 && image);
    const auto* p = static_cast<const u8*>(data);
    u32 tested = IMG_FMT_NONE;
    ImgSize testedSize{};
    // Anything but what the test reported would read or write out of bounds.
    if (!ImgTgaTest(data, bytes, &tested, &testedSize, nullptr) || tested != format ||
        testedSize.width != size.width || testedSize.height != size.height)
        return false;
    const u32 mapOffset = TGA_HEADER + p[AT_ID_LENGTH];
    // A palette asked for is filled in either case: entries the map does not cover, or all of them
    // without a map, become opaque black, so that every index has a defined colour.
    if (palette && (p[AT_MAP_TYPE] & TGA_MAP_PRESENT)) {
        auto* entries = static_cast<u32*>(palette);
        const u32 first = LeRead16(p + AT_MAP_FIRST), length = LeRead16(p + AT_MAP_LENGTH),
                  bits = p[AT_MAP_BITS];
        const u32 entryBytes = (bits + 7) / 8;
        for (u32 i = 0; i < TGA_PALETTE_ENTRIES; ++i)
            entries[i] = i >= first && i < first + length
                             ? ReadMapEntry(p + mapOffset + (i - first) * entryBytes, bits)
                             : TGA_OPAQUE_BLACK;
    } else if (palette) {
        for (u32 i = 0; i < TGA_PALETTE_ENTRIES; ++i) static_cast<u32*>(palette)[i] = TGA_OPAQUE_BLACK;
    }
    u32 at = mapOffset + MapBytes(p);
    const u32 end = PixelDataEnd(p, bytes);
    const u32 bpp = ImgFmtGetBitsPerPixel(format) / 8;
    const u32 width = size.width, height = size.height;
    const bool topDown = p[AT_DESCRIPTOR] & TGA_DESC_TOP_DOWN,
               rightToLeft = p[AT_DESCRIPTOR] & TGA_DESC_RIGHT_TO_LEFT;
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    const u64 pixels = u64{width} * height;
    // Turns the k-th stored pixel into its place in memory, where the top row comes first and rows
    // run left to right. In a 4 x 2 image stored bottom-up, k = 0 goes to pixel 4 and k = 4 to
    // pixel 0.
    const auto destOf = [&](u64 k) {
        const u32 row = u32(k / width), col = u32(k % width);
        return out +
               (u64{topDown ? row : height - 1 - row} * width + (rightToLeft ? width - 1 - col : col)) * bpp;
    };
    if (!(p[AT_IMAGE_TYPE] & TGA_TYPE_RLE)) {
        // The order matters: end - at is unsigned and would wrap if at were past end.
        if (at > end || end - at < pixels * bpp) return false;
        const u64 rowBytes = u64{width} * bpp;
        for (u32 row = 0; row < height; ++row) {
            const u8* src = p + at + row * rowBytes;
            // Rows stored left to right are copied whole; mirrored ones go pixel by pixel, since
            // destOf then steps backwards.
            if (!rightToLeft) {
                std::memcpy(destOf(u64{row} * width), src, size_t(rowBytes));
                continue;
            }
            for (u32 col = 0; col < width; ++col)
                std::memcpy(destOf(u64{row} * width + col), src + col * bpp, bpp);
        }
        return true;
    }
    // Bytes past the end of the pixel data read as 0: a missing header is a one-pixel raw packet.
    const auto next = [&]() -> u8 { return at < end ? p[at++] : 0; };
    u8 pixel[4];
    for (u64 k = 0; k < pixels;) {
        const u8 header = next();
        // Header 0x83 repeats the next pixel 4 times, while 0x03 is followed by 4 separate pixels.
        u32 count = (header & 0x7F) + 1u;
        // A packet may cross rows but not the end of the image, so the last one is cut to the
        // pixels left.
        if (count > pixels - k) count = u32(pixels - k);
        const bool run = header & TGA_RUN_PACKET;
        if (run)
            for (u32 b = 0; b < bpp; ++b) pixel[b] = next();
        for (u32 i = 0; i < count; ++i, ++k) {
            if (!run)
                for (u32 b = 0; b < bpp; ++b) pixel[b] = next();
            std::memcpy(destOf(k), pixel, bpp);
        }
    }
    return true;
}

// Returns the bytes written, or space when the packets do not fit; an exact fit returns the same
// value. The caller must therefore pass more space than the size it compares with. Pixels A A B C
// of one byte each become 81 A 01 B C.
u32 ImgTgaRleEncode(const void* pixels, ImgSize size, u32 bytesPerPixel, u8* out, u32 space) {
    ASSERT(pixels && out && bytesPerPixel >= 1 && bytesPerPixel <= 4);
    const auto* src = static_cast<const u8*>(pixels);
    const u32 width = size.width, height = size.height;
    const u64 count = u64{width} * height;
    // Stored order: the bottom row first.
    const auto at = [&](u64 k) {
        return src + (u64{height - 1 - u32(k / width)} * width + k % width) * bytesPerPixel;
    };
    u32 written = 0;
    // Count byte of the raw packet still open for more pixels, or null when the next single pixel
    // must start a new one.
    u8* rawHeader = nullptr;
    for (u64 k = 0; k < count;) {
        const u8* pixel = at(k);
        u32 same = 0;
        // Counts the repeats after the first pixel, at most 127, which is just what the header's
        // seven bits hold.
        while (same < TGA_MAX_RUN - 1 && k + 1 + same < count &&
               std::memcmp(at(k + 1 + same), pixel, bytesPerPixel) == 0)
            ++same;
        // Even two equal pixels make a run. It ends the open raw packet, since later pixels can no
        // longer follow that packet's data directly.
        if (same) {
            rawHeader = nullptr;
            if (space - written < 1 + bytesPerPixel) return space;
            out[written++] = u8(TGA_RUN_PACKET | same);
            std::memcpy(out + written, pixel, bytesPerPixel);
            written += bytesPerPixel;
            k += same + 1;
            continue;
        }
        if (rawHeader) {
            if (space - written < bytesPerPixel) return space;
            // The byte holds count - 1: it starts at 0 for one pixel, and at 127 the packet has
            // its 128 pixels and is closed.
            ++*rawHeader;
            if (*rawHeader == TGA_MAX_RUN - 1) rawHeader = nullptr;
        } else {
            if (space - written < 1 + bytesPerPixel) return space;
            rawHeader = out + written;
            out[written++] = 0;
        }
        std::memcpy(out + written, pixel, bytesPerPixel);
        written += bytesPerPixel;
        ++k;
    }
    return written;
}

bool ImgTgaEncode(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels != 1) return false;
    switch (format) {
        case IMG_FMT_ARGB_8888:
        case IMG_FMT_ARGB_1555:
        case IMG_FMT_RGB_888:
        case IMG_FMT_RGB_555:
        case IMG_FMT_L_8:
        case IMG_FMT_A_8:
        case IMG_FMT_P_8:
            break;
        default:
            return false;
    }
    // The header holds 16-bit sides.
    if (size.width > 0xFFFF || size.height > 0xFFFF) return false;
    const bool paletted = format == IMG_FMT_P_8;
    const auto* entries = static_cast<const u32*>(palette);
    ASSERT(!paletted || entries);
    const bool mapAlpha = paletted && ImgPalHasAlpha(entries);
    // Four-byte entries are written only when the palette has alpha; otherwise three are enough,
    // as ReadMapEntry makes those opaque.
    const u32 entryBytes = mapAlpha ? 4 : 3;
    const u32 mapBytes = paletted ? TGA_PALETTE_ENTRIES * entryBytes : 0;
    const u32 bits = ImgFmtGetBitsPerPixel(format), bpp = bits / 8;
    const u64 plain = u64{size.width} * size.height * bpp;
    // One TGA_FOOTER is for the footer itself, the other is slack for a packed attempt that
    // outgrows the plain size. The sum is taken in 64 bits and checked before it is narrowed.
    const u64 largest = u64{TGA_HEADER} + mapBytes + plain + TGA_FOOTER + TGA_FOOTER;
    if (largest > MEM_MAX_SIZE) return false;
    out->SetCount(u32(largest));
    u8* file = out->Data();
    std::memset(file, 0, out->Count());  // an array handed in may hold an older file
    file[AT_IMAGE_TYPE] = paletted ? TGA_TYPE_MAPPED : bpp == 1 ? TGA_TYPE_GREY : TGA_TYPE_TRUE;
    if (paletted) {
        file[AT_MAP_TYPE] = TGA_MAP_PRESENT;
        LeWrite16(file + AT_MAP_LENGTH, TGA_PALETTE_ENTRIES);
        file[AT_MAP_BITS] = u8(entryBytes * 8);
        file[AT_DESCRIPTOR] = 8;
        for (u32 i = 0; i < TGA_PALETTE_ENTRIES; ++i) {
            u8 e[4];
            // Little-endian order puts alpha in the last byte, so copying three bytes drops just
            // that.
            LeWrite32(e, entries[i]);
            std::memcpy(file + TGA_HEADER + i * entryBytes, e, entryBytes);
        }
    } else {
        // These bits are how ImgTgaTest later tells A 8 from L 8 and ARGB 1555 from RGB 555. The
        // top-down bit stays clear, matching the bottom-up rows written below.
        file[AT_DESCRIPTOR] = u8(ImgFmtGetAlphaBits(format));
    }
    LeWrite16(file + AT_WIDTH, u16(size.width));
    LeWrite16(file + AT_HEIGHT, u16(size.height));
    file[AT_DEPTH] = u8(bits);
    u8* pixels = file + TGA_HEADER + mapBytes;
    // The space passed is 26 bytes above the plain size, so a failed attempt returns plain + 26
    // and can never look like a saving.
    const u32 encoded = ImgTgaRleEncode(levelPtrs[0], size, bpp, pixels, u32(plain + TGA_FOOTER));
    u32 dataBytes = encoded;
    // Packing is kept only if strictly smaller. Otherwise the plain rows, bottom one first,
    // overwrite what the attempt left.
    if (encoded < plain) {
        file[AT_IMAGE_TYPE] |= TGA_TYPE_RLE;
    } else {
        dataBytes = u32(plain);
        const u64 rowBytes = u64{size.width} * bpp;
        const auto* src = static_cast<const u8*>(levelPtrs[0]);
        for (u32 y = 0; y < size.height; ++y)
            std::memcpy(pixels + y * rowBytes, src + (size.height - 1 - y) * rowBytes, size_t(rowBytes));
    }
    u8* footer = pixels + dataBytes;
    // Cleared again because a failed attempt may have written past the plain size, right where the
    // footer goes. Zero offsets name no extra areas.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, TGA_SIGNATURE, TGA_SIGNATURE_BYTES);
    out->SetCount(TGA_HEADER + mapBytes + dataBytes + TGA_FOOTER);
    return true;
}
