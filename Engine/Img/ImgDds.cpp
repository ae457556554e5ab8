// DDS files: plain images with their levels and cube maps are read; plain images are written, and
// "raw" dumps of the top level. Every header field is checked against the byte count before use.
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 DDS_MAGIC = 0x20534444;  // "DDS "
// The magic and a full header: 4 + 124. Files with the older, shorter header must have this many
// bytes too.
constexpr u32 DDS_MIN_FILE = 128;
constexpr u32 DDS_HEADER = 124;
// Older writers sent a header four bytes short; their data still follows the header.
constexpr u32 DDS_OLD_HEADER = 120;
constexpr u32 DDS_PIXEL_FORMAT = 32;

enum : u32 {
    DDS_FLAG_CAPS = 0x1,
    DDS_FLAG_HEIGHT = 0x2,
    DDS_FLAG_WIDTH = 0x4,
    DDS_FLAG_PITCH = 0x8,
    DDS_FLAG_PIXEL_FORMAT = 0x1000,
    DDS_FLAG_MIP_COUNT = 0x20000,
    DDS_FLAG_LINEAR_SIZE = 0x80000,

    DDS_PF_ALPHA_PIXELS = 0x1,
    DDS_PF_ALPHA_ONLY = 0x2,
    DDS_PF_FOURCC = 0x4,
    DDS_PF_RGB = 0x40,
    DDS_PF_LUMINANCE = 0x20000,
    DDS_PF_BUMP = 0x80000,

    DDS_CAPS_COMPLEX = 0x8,
    DDS_CAPS_TEXTURE = 0x1000,
    DDS_CAPS_MIPMAP = 0x400000,
    DDS_CAPS2_CUBE = 0x200,
    DDS_CAPS2_ALL_FACES = 0xFC00,
    DDS_CAPS2_VOLUME = 0x200000,
};

// Field offsets from the magic.
enum : u32 {
    AT_HEADER_SIZE = 4,
    AT_FLAGS = 8,
    AT_HEIGHT = 12,
    AT_WIDTH = 16,
    AT_PITCH = 20,
    AT_MIP_COUNT = 28,
    AT_PF_SIZE = 76,
    AT_PF_FLAGS = 80,
    AT_FOURCC = 84,
    AT_BIT_COUNT = 88,
    AT_RED = 92,
    AT_GREEN = 96,
    AT_BLUE = 100,
    AT_ALPHA = 104,
    AT_CAPS = 108,
    AT_CAPS2 = 112,
};

// Filled step by step by ReadHeader, so its contents count only after that has returned true.
struct Header {
    GrPixelFormat format;
    ImgSize size;
    u32 announced;  // the level count of the header, limited by the size
    u32 levels;     // of those, the ones whose data one face holds
    u32 kind;
    u64 dataOffset;
};

// Picks the format from the pixel format block. A four-character code decides alone, then the bump
// flag, then the channel masks; IMG_FMT_NONE means the file is not supported.
GrPixelFormat FindFormat(const u8* p) {
    const u32 pf = LeRead32(p + AT_PF_FLAGS);
    if (pf & DDS_PF_FOURCC) return ImgFmtFromFourCc(LeRead32(p + AT_FOURCC));
    const u32 bits = LeRead32(p + AT_BIT_COUNT);
    if (pf & DDS_PF_BUMP)
        return bits == 16 && LeRead32(p + AT_RED) == 0xFF && LeRead32(p + AT_GREEN) == 0xFF00 ? IMG_FMT_VU_88
                                                                                             : IMG_FMT_NONE;
    // Masks that the flags do not announce are left at zero, so stray values in those fields
    // cannot spoil the lookup. Luminance files carry their mask in the red field.
    const bool alphaOnly = pf & DDS_PF_ALPHA_ONLY, luminance = pf & DDS_PF_LUMINANCE;
    ImgFmtMasks m{};
    if (!alphaOnly) {
        m.red = LeRead32(p + AT_RED);
        if (!luminance) {
            m.green = LeRead32(p + AT_GREEN);
            m.blue = LeRead32(p + AT_BLUE);
        }
    }
    if (pf & (DDS_PF_ALPHA_PIXELS | DDS_PF_ALPHA_ONLY)) m.alpha = LeRead32(p + AT_ALPHA);
    GrPixelFormat format = ImgFmtFindByMasks(m, luminance);
    if (format == IMG_FMT_NONE) return format;
    // XRGB 8888 and RGB 888 share their masks: the bit count tells them apart, and a file whose
    // bit count fits neither would be read with the wrong pixel size.
    if (format == IMG_FMT_XRGB_8888 && bits == 24) format = IMG_FMT_RGB_888;
    return ImgFmtGetBitsPerPixel(format) == bits ? format : IMG_FMT_NONE;
}

// Validates the header, then works out how many levels the data really holds. A chain cut short is
// still accepted with fewer levels, as long as level 0 is complete.
bool ReadHeader(const void* data, u32 bytes, Header* h) {
    const auto* p = static_cast<const u8*>(data);
    if (!p || bytes < DDS_MIN_FILE || LeRead32(p) != DDS_MAGIC) return false;
    const u32 headerSize = LeRead32(p + AT_HEADER_SIZE), flags = LeRead32(p + AT_FLAGS);
    // Longer headers are accepted as well, since the data offset below follows the stated size.
    if (headerSize < DDS_HEADER && headerSize != DDS_OLD_HEADER) return false;
    const u32 needed = DDS_FLAG_HEIGHT | DDS_FLAG_WIDTH | DDS_FLAG_PIXEL_FORMAT;
    if ((flags & needed) != needed) return false;
    // A flagged count of zero is refused; without the flag the file counts as having one level.
    if ((flags & DDS_FLAG_MIP_COUNT) && LeRead32(p + AT_MIP_COUNT) == 0) return false;
    if (LeRead32(p + AT_PF_SIZE) != DDS_PIXEL_FORMAT) return false;
    // The flag and the code must agree: neither a code without its flag nor a flag without a code
    // is taken.
    if (((LeRead32(p + AT_PF_FLAGS) & DDS_PF_FOURCC) != 0) != (LeRead32(p + AT_FOURCC) != 0)) return false;
    const u32 caps2 = LeRead32(p + AT_CAPS2);
    if (caps2 & DDS_CAPS2_CUBE) {
        // A cube must announce all six faces, because the cube decoder steps through six of equal
        // size.
        if ((caps2 & DDS_CAPS2_ALL_FACES) != DDS_CAPS2_ALL_FACES) return false;
        h->kind = IMG_DDS_KIND_CUBE;
    } else {
        h->kind = (caps2 & DDS_CAPS2_VOLUME) ? IMG_DDS_KIND_VOLUME : IMG_DDS_KIND_PLAIN;
    }
    h->format = FindFormat(p);
    if (h->format == IMG_FMT_NONE) return false;
    h->size = {LeRead32(p + AT_WIDTH), LeRead32(p + AT_HEIGHT)};
    // The six faces of a cube count together against the pixel limit.
    if (!ImgCalcCheckSize(h->size, h->kind == IMG_DDS_KIND_CUBE ? IMG_MEM_CUBE_FACES : 1)) return false;
    // Limited by the size first, so the loop below runs at most a chain's length.
    const u32 announced = (flags & DDS_FLAG_MIP_COUNT) ? LeRead32(p + AT_MIP_COUNT) : 1;
    h->announced = std::min(announced, ImgCalcLevelCount(h->size));
    h->dataOffset = u64{headerSize} + 4;
    // For 4 x 4 pixels of 32 bits with three levels, the chain takes 64 + 16 + 4 = 84 bytes. A
    // file of 208 bytes has 80 after the usual 128, so n drops from 3 to 2. For a cube this looks
    // at the first face only.
    u32 n = h->announced;
    while (n > 0 && bytes < h->dataOffset + ImgLevelsSize(h->format, h->size, n)) --n;
    h->levels = n;
    return n > 0;
}

// The file packs the levels from the largest down with no padding between them. The callers have
// already compared the total with the byte count.
void CopyLevels(void* const* levels, const u8* src, GrPixelFormat format, ImgSize size, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const u64 n = ImgCalcLevelBytes(format, size, i);
        std::memcpy(levels[i], src, size_t(n));
        src += n;
    }
}

bool SameShape(const Header& h, GrPixelFormat format, ImgSize size) {
    return h.format == format && h.size.width == size.width && h.size.height == size.height;
}

}  // namespace

// Bytes of the first `levels` levels packed together; zero levels give zero. It serves as the
// length check when reading, the stride between cube faces and the file size when writing.
u64 ImgLevelsSize(GrPixelFormat format, ImgSize size, u32 levels) {
    u64 total = 0;
    // The index is tested before it is decremented, so the unsigned counter stops after level 0.
    for (u32 i = levels; i-- > 0;) total += ImgCalcLevelBytes(format, size, i);
    return total;
}

// Reports the levels that are present, which may be fewer than the header announces. The output
// pointers may be null and stay untouched on failure.
bool ImgDdsTest(const void* data, u32 bytes, GrPixelFormat* format, ImgSize* size, u32* levels, u32* kind) {
    Header h{};
    if (!ReadHeader(data, bytes, &h)) return false;
    if (format) *format = h.format;
    if (size) *size = h.size;
    if (levels) *levels = h.levels;
    if (kind) *kind = h.kind;
    return true;
}

// The caller may ask for fewer levels than the file holds, but not more. The kind is not checked,
// so a cube map yields its first face.
bool ImgDdsDecode(const void* data, u32 bytes, GrPixelFormat format, ImgSize size, u32 levels,
                  void* const* levelPtrs, void* palette) {
    ASSERT(levelPtrs && !palette);
    Header h{};
    if (!ReadHeader(data, bytes, &h) || !SameShape(h, format, size) || levels > h.levels) return false;
    CopyLevels(levelPtrs, static_cast<const u8*>(data) + h.dataOffset, format, size, levels);
    return true;
}

// Fills six level arrays in the order the faces have in the file. ReadHeader vouches for the data
// of one face only, so the full six are measured here.
bool ImgDdsDecodeCube(const void* data, u32 bytes, GrPixelFormat format, ImgSize size, u32 levels,
                      void* const* const faces[IMG_MEM_CUBE_FACES]) {
    ASSERT(faces);
    Header h{};
    if (!ReadHeader(data, bytes, &h) || h.kind != IMG_DDS_KIND_CUBE || !SameShape(h, format, size)) return false;
    // Each face holds every announced level, so a face's stride is the announced chain: a cube cut
    // short cannot be read with fewer levels.
    const u64 face = ImgLevelsSize(format, size, h.announced);
    // With 84 bytes per face and data at 128, the file needs 128 + 504 = 632 bytes.
    if (levels != h.announced || bytes < h.dataOffset + face * IMG_MEM_CUBE_FACES) return false;
    const u8* src = static_cast<const u8*>(data) + h.dataOffset;
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f, src += face) CopyLevels(faces[f], src, format, size, levels);
    return true;
}

// Writes a full 124-byte header and then the levels. Paletted formats are refused, and nothing
// marks the result as a cube or volume, so ReadHeader sees it as plain.
bool ImgDdsEncode(const void* const* levelPtrs, const void* /*palette*/, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out && levels >= 1);
    const u32 fmtFlags = ImgFmtGetFlags(format);
    if (fmtFlags & IMG_FMT_FLAG_PALETTE) return false;
    const u64 total = DDS_MIN_FILE + ImgLevelsSize(format, size, levels);
    // Must come before the narrowing to u32 in the next line.
    if (total > MEM_MAX_SIZE) return false;
    out->SetCount(u32(total));
    u8* p = out->Data();
    // Clearing the header is enough: the levels copied at the end fill the rest exactly. Fields
    // not set below stay zero, among them the second caps word.
    std::memset(p, 0, DDS_MIN_FILE);
    LeWrite32(p, DDS_MAGIC);
    LeWrite32(p + AT_HEADER_SIZE, DDS_HEADER);
    LeWrite32(p + AT_HEIGHT, size.height);
    LeWrite32(p + AT_WIDTH, size.width);
    const u32 bpp = ImgFmtGetBitsPerPixel(format);
    const bool block = fmtFlags & IMG_FMT_FLAG_BLOCK;
    u32 flags = block ? DDS_FLAG_CAPS | DDS_FLAG_HEIGHT | DDS_FLAG_WIDTH | DDS_FLAG_PIXEL_FORMAT | DDS_FLAG_LINEAR_SIZE
                      : DDS_FLAG_CAPS | DDS_FLAG_HEIGHT | DDS_FLAG_WIDTH | DDS_FLAG_PITCH | DDS_FLAG_PIXEL_FORMAT;
    // The pitch is not rounded to 4: readers of this library take levels as tightly packed.
    LeWrite32(p + AT_PITCH, block ? u32(ImgCalcLevelBytes(format, size, 0)) : u32(u64{size.width} * bpp / 8));
    u32 caps = DDS_CAPS_TEXTURE;
    // The count is written together with its flag; a single level needs neither, since the reader
    // then assumes one.
    if (levels > 1) {
        LeWrite32(p + AT_MIP_COUNT, levels);
        flags |= DDS_FLAG_MIP_COUNT;
        caps |= DDS_CAPS_MIPMAP | DDS_CAPS_COMPLEX;
    }
    LeWrite32(p + AT_FLAGS, flags);
    LeWrite32(p + AT_CAPS, caps);
    LeWrite32(p + AT_PF_SIZE, DDS_PIXEL_FORMAT);
    // The three branches mirror the cases of FindFormat, so a written file is recognised again.
    // Block formats are named by their code alone and leave the bit count and masks at zero.
    if (block) {
        LeWrite32(p + AT_PF_FLAGS, DDS_PF_FOURCC);
        LeWrite32(p + AT_FOURCC, ImgFmtGetFourCc(format));
    } else if (fmtFlags & IMG_FMT_FLAG_SIGNED) {
        // These are the bit count and masks that FindFormat demands for VU 88.
        LeWrite32(p + AT_PF_FLAGS, DDS_PF_BUMP);
        LeWrite32(p + AT_BIT_COUNT, 16);
        LeWrite32(p + AT_RED, 0xFF);
        LeWrite32(p + AT_GREEN, 0xFF00);
    } else {
        const ImgFmtMasks m = ImgFmtGetMasks(format);
        LeWrite32(p + AT_BIT_COUNT, bpp);
        LeWrite32(p + AT_RED, m.red);
        LeWrite32(p + AT_GREEN, m.green);
        LeWrite32(p + AT_BLUE, m.blue);
        LeWrite32(p + AT_ALPHA, m.alpha);
        u32 pf = 0;
        // Alpha with neither colour nor intensity needs its own flag, which makes FindFormat
        // ignore the colour masks.
        if ((fmtFlags & IMG_FMT_FLAG_ALPHA) && !(fmtFlags & (IMG_FMT_FLAG_COLOR | IMG_FMT_FLAG_INTENSITY))) {
            pf = DDS_PF_ALPHA_ONLY;
        } else {
            if (fmtFlags & IMG_FMT_FLAG_COLOR) pf |= DDS_PF_RGB;
            if (fmtFlags & IMG_FMT_FLAG_ALPHA) pf |= DDS_PF_ALPHA_PIXELS;
            if (fmtFlags & IMG_FMT_FLAG_INTENSITY) pf |= DDS_PF_LUMINANCE;
        }
        LeWrite32(p + AT_PF_FLAGS, pf);
    }
    u8* dst = p + DDS_MIN_FILE;
    // Same tight order as CopyLevels reads.
    for (u32 i = 0; i < levels; ++i) {
        const u64 n = ImgCalcLevelBytes(format, size, i);
        std::memcpy(dst, levelPtrs[i], size_t(n));
        dst += n;
    }
    return true;
}

// Writes the pixel bytes of level 0 with no header, so format and size must be known to whoever
// reads them. Several levels and paletted formats are refused.
bool ImgRawEncode(const void* const* levelPtrs, const void* /*palette*/, GrPixelFormat format, ImgSize size,
                  u32 levels, Array<u8>* out) {
    ASSERT(levelPtrs && out);
    if (levels != 1 || (ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE)) return false;
    // Never more than level 0 holds: its sides are rounded up to whole blocks.
    const u64 bytes = u64{size.width} * size.height * ImgFmtGetBitsPerPixel(format) / 8;
    if (bytes > MEM_MAX_SIZE) return false;
    out->SetCount(u32(bytes));
    // An empty image leaves an empty array and does not touch the level pointer.
    if (bytes) std::memcpy(out->Data(), levelPtrs[0], size_t(bytes));
    return true;
}
