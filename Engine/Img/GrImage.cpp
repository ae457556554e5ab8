// The face of the image library: allocation, whole-image and rectangle blits, mips, scaling,
// loading by content and saving by extension. It keeps no state; each call checks its arguments
// and hands the work to the engine, the image memory, the scaler or a codec.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgScale.h"

namespace {

bool IsPaletted(GrPixelFormat format) {
    return (ImgFmtGetFlags(format) & IMG_FMT_FLAG_PALETTE) != 0;
}

// Zero does not count as a power of two. n & (n - 1) clears the lowest set bit: 16 & 15 = 0
// passes, 12 & 11 = 8 fails.
bool IsPow2(u32 n) {
    return n && (n & (n - 1)) == 0;
}

// Halves each side per level and stops at 1: 8 x 2 at level 2 gives 2 x 1, since 2 >> 2 is 0.
ImgSize LevelSize(ImgSize size, u32 level) {
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

// A format without blocks gets 1 x 1, so the remainder checks in GrImageBltRect pass for it
// without a special case.
ImgSize BlockOf(GrPixelFormat format) {
    return (ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK) ? ImgSize{4, 4} : ImgSize{1, 1};
}

// 0 asks for the whole chain, and a larger number is cut back to it: for a chain of 5, both 0 and
// 9 give 5, while 3 gives 3.
u32 LimitedLevels(ImgSize size, u32 maxLevels) {
    const u32 chain = ImgCalcLevelCount(size);
    return maxLevels && maxLevels < chain ? maxLevels : chain;
}

void CheckPalette(GrPixelFormat format, const u32* palette) {
    ASSERT_MSG(!IsPaletted(format) || palette, "GrImage: a P 8 image needs its palette");
}

// A conversion without a direct blitter still succeeds; the renderer only hears of it.
void WarnIfIndirect(u32 kind, const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags) {
    if (kind == 2) ImgWarnNoDirectBlitter(name, destFormat, srcFormat, flags);
}

// Puts each out that the caller passed into its failed state, so the loaders can return 0 later
// without touching them again.
void ResetOuts(void** image, u32** palette, u32* format, ImgSize* size, u32* levels) {
    if (image) *image = nullptr;
    if (palette) *palette = nullptr;
    if (format) *format = IMG_FMT_NONE;
    if (size) *size = {};
    if (levels) *levels = 0;
}

void* ArgbImage(ImgSize size, u32 levels) {
    return ImgMemAlloc(IMG_FMT_ARGB_8888, size, levels);
}

}  // namespace

// The palette comes from the same ImgMemAlloc call as the image and is not freed on its own.
// *palette becomes null for a format that has none.
void* GrImageAlloc(GrPixelFormat format, ImgSize size, u32 maxLevels, u32** palette) {
    u32* area = nullptr;
    void* block = ImgMemAlloc(format, size, maxLevels, IsPaletted(format) ? &area : nullptr);
    if (palette) *palette = area;
    return block;
}

void GrImageFree(void* image) {
    MemFree(image);
}

u32 GrImageGetLevelCount(ImgSize size) {
    return ImgCalcLevelCount(size);
}

void GrImageBlt(void* const* destLevels, const u32* destPalette, GrPixelFormat destFormat,
                const void* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat, ImgSize size,
                u32 maxLevels, u32 flags) {
    ASSERT(destLevels && srcLevels);
    CheckPalette(destFormat, destPalette);
    CheckPalette(srcFormat, srcPalette);
    u32 kind = 0;
    ImgBltChain(destLevels, destPalette, destFormat, srcLevels, srcPalette, srcFormat, size,
                LimitedLevels(size, maxLevels), flags, &kind);
    WarnIfIndirect(kind, u"GrImageBlt()", destFormat, srcFormat, flags);
}

// Block formats are stored in 4 x 4 units, so positions and sizes must be multiples of 4 there: x
// = 8 passes, x = 6 fails. Each image is checked against its own format's grid, and both full
// sizes must be powers of two.
void GrImageBltRect(void* const* destLevels, const u32* destPalette, GrPixelFormat destFormat, ImgPoint destPoint,
                    ImgSize destSize, const void* const* srcLevels, const u32* srcPalette, GrPixelFormat srcFormat,
                    ImgRect srcRect, ImgSize srcSize, u32 maxLevels, u32 flags) {
    ASSERT(destLevels && srcLevels);
    CheckPalette(destFormat, destPalette);
    CheckPalette(srcFormat, srcPalette);
    const ImgSize db = BlockOf(destFormat), sb = BlockOf(srcFormat);
    ASSERT_MSG(destPoint.x % db.width == 0, "GrImage: destination x off the block grid");
    ASSERT_MSG(destSize.width % db.width == 0, "GrImage: destination width off the block grid");
    ASSERT_MSG(destPoint.y % db.height == 0, "GrImage: destination y off the block grid");
    ASSERT_MSG(destSize.height % db.height == 0, "GrImage: destination height off the block grid");
    ASSERT_MSG(srcRect.left % sb.width == 0, "GrImage: source left off the block grid");
    ASSERT_MSG(srcRect.right % sb.width == 0, "GrImage: source right off the block grid");
    ASSERT_MSG(srcSize.width % sb.width == 0, "GrImage: source width off the block grid");
    ASSERT_MSG(srcRect.top % sb.height == 0, "GrImage: source top off the block grid");
    ASSERT_MSG(srcRect.bottom % sb.height == 0, "GrImage: source bottom off the block grid");
    ASSERT_MSG(srcSize.height % sb.height == 0, "GrImage: source height off the block grid");
    ASSERT_MSG(IsPow2(destSize.width) && IsPow2(destSize.height), "GrImage: destination size not a power of two");
    ASSERT_MSG(IsPow2(srcSize.width) && IsPow2(srcSize.height), "GrImage: source size not a power of two");
    // Neither chain may run out: if the destination has 7 levels and the source 5, 5 are copied.
    const u32 levels = std::min(LimitedLevels(destSize, maxLevels), LimitedLevels(srcSize, maxLevels));
    u32 kind = 0;
    ImgBltRectChain(destLevels, destPalette, destFormat, destPoint, destSize, srcLevels, srcPalette, srcFormat,
                    srcRect, srcSize, levels, flags, &kind);
    WarnIfIndirect(kind, u"GrImageBlt()", destFormat, srcFormat, flags);
}

// Builds levels first to end - 1, each from the one above it, so levels 0 to first - 1 must be
// filled already. ARGB_8888 images are scaled in the caller's memory; others go through an ARGB
// work image. With first = 1 and end = 0, everything after level 0 is built.
void GrImageGenerateMips(void* const* levels, const u32* palette, GrPixelFormat format, ImgSize size, u32 first,
                         u32 end, float p) {
    ASSERT_MSG(format < IMG_FMT_NONE, "GrImage: no such pixel format");
    ASSERT_MSG(first != 0, "GrImage: level 0 has no level above it");
    ASSERT(levels);
    const u32 chain = ImgCalcLevelCount(size);
    // end is exclusive, and 0 or a number past the chain means up to its last level. If nothing is
    // left to do, the return comes before any memory is allocated.
    if (end == 0 || end > chain) end = chain;
    if (first >= end) return;
    const bool direct = format == IMG_FMT_ARGB_8888;
    void* work = nullptr;
    void* const* argb = levels;
    if (!direct) {
        CheckPalette(format, palette);
        work = ArgbImage(size, end);
        argb = ImgLevels(work);
        ImgBltChain(argb, nullptr, IMG_FMT_ARGB_8888, levels, palette, format, size, first, 0, nullptr);
    }
    // Level k - 1 is read from the ARGB image, so what a lossy format drops does not build up from
    // level to level.
    for (u32 k = first; k < end; ++k)
        ImgScaleImage(static_cast<u32*>(argb[k]), LevelSize(size, k), static_cast<const u32*>(argb[k - 1]),
                      LevelSize(size, k - 1), p);
    if (direct) return;
    // Back into the caller's format, levels first to end - 1 only: the engine runs levels from 0, so
    // each level goes as a one-level image of its own size.
    for (u32 k = first; k < end; ++k) {
        void* const dest[1] = {levels[k]};
        const void* const src[1] = {argb[k]};
        ImgBltLevels(dest, palette, format, nullptr, src, nullptr, IMG_FMT_ARGB_8888, nullptr, LevelSize(size, k), 1,
                     0, nullptr);
    }
    MemFree(work);
}

// Scales in ARGB_8888 and converts only the ends that are in another format, so up to two work
// images are made. from and to start as the caller's own memory and move to a work image where one
// is needed.
void GrImageScale(void* dest, const u32* destPalette, GrPixelFormat destFormat, ImgSize destSize, const void* src,
                  const u32* srcPalette, GrPixelFormat srcFormat, ImgSize srcSize, float p) {
    ASSERT_MSG(destFormat < IMG_FMT_NONE && srcFormat < IMG_FMT_NONE, "GrImage: no such pixel format");
    ASSERT_MSG(destSize.width && destSize.height && srcSize.width && srcSize.height, "GrImage: a side of zero");
    ASSERT(dest && src);
    void* srcWork = nullptr;
    void* destWork = nullptr;
    const u32* from = static_cast<const u32*>(src);
    u32* to = static_cast<u32*>(dest);
    if (srcFormat != IMG_FMT_ARGB_8888) {
        CheckPalette(srcFormat, srcPalette);
        srcWork = ArgbImage(srcSize, 1);
        const void* const in[1] = {src};
        ImgBltLevels(ImgLevels(srcWork), nullptr, IMG_FMT_ARGB_8888, nullptr, in, srcPalette, srcFormat, nullptr,
                     srcSize, 1, 0, nullptr);
        from = static_cast<const u32*>(ImgLevels(srcWork)[0]);
    }
    if (destFormat != IMG_FMT_ARGB_8888) {
        CheckPalette(destFormat, destPalette);
        destWork = ArgbImage(destSize, 1);
        to = static_cast<u32*>(ImgLevels(destWork)[0]);
    }
    ImgScaleImage(to, destSize, from, srcSize, p);
    // With a work image in use, the scaled pixels reach dest only here.
    if (destWork) {
        void* const out[1] = {dest};
        ImgBltLevels(out, destPalette, destFormat, nullptr, ImgLevels(destWork), nullptr, IMG_FMT_ARGB_8888, nullptr,
                     destSize, 1, 0, nullptr);
        MemFree(destWork);
    }
    if (srcWork) MemFree(srcWork);
}

// Replaces a P 8 image by one in destFormat. The old block is freed once the blit has read it, so
// pointers into it are dead afterwards, as is a palette that came with it. The new block has room
// for the whole chain, but only the given number of levels is converted.
void Depalettize(void** image, const u32* palette, GrPixelFormat destFormat, ImgSize size, u32 levels) {
    ASSERT(image && *image && palette);
    void* block = ImgMemAlloc(destFormat, size, 0);
    u32 kind = 0;
    ImgBltChain(ImgLevels(block), nullptr, destFormat, ImgLevels(*image), palette, IMG_FMT_P_8, size, levels, 0,
                &kind);
    WarnIfIndirect(kind, u"Depalettize()", destFormat, IMG_FMT_P_8, 0);
    MemFree(*image);
    *image = block;
}

// If the file can't be opened, the result is 0 and the outs stay reset. The bytes are released
// after decoding but before the handle is closed, because FileFreeData takes the handle too.
u32 GrImageLoadFile(const char16_t* path, void** image, u32** palette, u32* format, ImgSize* size, u32* levels) {
    ResetOuts(image, palette, format, size, levels);
    u32 error = 0;
    HFile file = FileOpen(path, FILE_READ, &error);
    if (!file) return 0;
    u32 bytes = 0;
    const void* data = FileReadData(file, &bytes);
    const u32 loaded = GrImageLoadFromMemory(bytes, data, image, palette, format, size, levels);
    FileFreeData(file, data);
    HandleClose(file);
    return loaded;
}

// ---- Recognising and decoding by content --------------------------------------------------------

namespace {

// Fits ImgDdsDecode to the ImgDecoder shape: it wants the level table, which is taken from the
// image block here.
bool DecodeDds(const void* data, u32 bytes, u32 format, ImgSize size, u32 levels, void* image, void* palette) {
    return ImgDdsDecode(data, bytes, format, size, levels, ImgLevels(image), palette);
}

bool TestDds(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    return ImgDdsTest(data, bytes, format, size, levels, nullptr);
}

using ImgProbeTest = bool (*)(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels);

struct Probe {
    ImgProbeTest test;  // null: the format is known but not read yet
    ImgDecoder decode;
};

// Tried in this order; the first whose test accepts the data decodes it.
constexpr Probe PROBES[IMG_PROBE_COUNT] = {
    {ImgAtexDetect, ImgAtexDecode},  // ATEX and ATTX
    {TestDds, DecodeDds},
    {ImgBmpTest, ImgBmpDecode},
    {ImgDcxTest, ImgDcxDecode},
    {ImgPcxTest, ImgPcxDecode},
    {ImgPsdTest, ImgPsdDecode},
    {ImgTgaTest, ImgTgaDecode},
};

// Null, the starting value of a static array, means that the probe's own decoder is used.
ImgDecoder s_decoderForTest[IMG_PROBE_COUNT];

}  // namespace

void GrImageSetDecoderForTest(u32 probe, ImgDecoder decoder) {
    ASSERT(probe < IMG_PROBE_COUNT);
    s_decoderForTest[probe] = decoder;
}

// The content test is the real one even when a decoder has been replaced. Null means that no probe
// accepted the data.
ImgDecoder GrImageDetectFormat(const void* data, u32 bytes, u32* format, ImgSize* size, u32* levels) {
    for (u32 i = 0; i < IMG_PROBE_COUNT; ++i)
        if (PROBES[i].test && PROBES[i].test(data, bytes, format, size, levels))
            return s_decoderForTest[i] ? s_decoderForTest[i] : PROBES[i].decode;
    return nullptr;
}

u32 GrImageLoadFromMemory(u32 bytes, const void* data, void** outImage, u32** outPalette, u32* outFormat,
                          ImgSize* outSize, u32* outLevels) {
    // The palette goes with the image's block, which is freed below when the caller takes no
    // image.
    ASSERT_MSG(!outPalette || outImage, "GrImage: a palette out needs an image out");
    ResetOuts(outImage, outPalette, outFormat, outSize, outLevels);
    if (!data || !bytes) return 0;
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize size{};
    const ImgDecoder decode = GrImageDetectFormat(data, bytes, &format, &size, &levels);
    // Refused before anything is allocated.
    if (!decode || levels == 0 || !ImgCalcCheckSize(size, 1)) return 0;
    const bool paletted = IsPaletted(format);
    void* image = nullptr;
    u32* palette = nullptr;
    // With no image wanted, the pixels are still decoded if the format is asked for and is
    // paletted, since the answer depends on the alpha in the palette.
    if (outImage || (outFormat && paletted)) {
        // The whole chain: levels the file lacks are the caller's to generate.
        image = ImgMemAlloc(format, size, 0, paletted ? &palette : nullptr);
        if (!decode(data, bytes, format, size, levels, image, palette)) {
            MemFree(image);
            return 0;
        }
    }
    // A caller that takes no palette gets direct colour: ARGB_8888 when the palette has alpha,
    // otherwise RGB_888. The palette pointer is dropped because the block it came with does not
    // outlive this call.
    if (paletted && !outPalette) {
        const GrPixelFormat direct = ImgPalHasAlpha(palette) ? IMG_FMT_ARGB_8888 : IMG_FMT_RGB_888;
        if (outImage) Depalettize(&image, palette, direct, size, levels);
        palette = nullptr;
        format = direct;
    }
    if (outImage)
        *outImage = image;
    else if (image)
        MemFree(image);
    if (outPalette) *outPalette = palette;
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    // Counts the levels read from the data, not the room allocated. After a file with 1 level the
    // caller can go on with GrImageGenerateMips from first = 1.
    if (outLevels) *outLevels = levels;
    return 1;
}

// Accepts only a DDS that the test reports as a cube. The block gets just the levels the data has,
// while GrImageLoadFromMemory makes room for the whole chain.
u32 GrImageLoadCubeDds(u32 bytes, const void* data, void** outFaces, u32* outFormat, ImgSize* outSize,
                       u32* outLevels) {
    ResetOuts(outFaces, nullptr, outFormat, outSize, outLevels);
    if (!data || !bytes) return 0;
    u32 format = IMG_FMT_NONE, levels = 0, kind = 0;
    ImgSize size{};
    if (!ImgDdsTest(data, bytes, &format, &size, &levels, &kind) || kind != IMG_DDS_KIND_CUBE) return 0;
    // Refused before anything is allocated: the test vouches for one face only.
    if (ImgLevelsSize(format, size, levels) * IMG_MEM_CUBE_FACES > bytes) return 0;
    void* cube = ImgMemAllocCube(format, size, levels);
    // For a cube, the table from ImgLevels has one entry per face, each leading to that face's
    // levels, hence the cast.
    void* const* const* faces = reinterpret_cast<void* const* const*>(ImgLevels(cube));
    const bool whole = ImgDdsDecodeCube(data, bytes, format, size, levels, faces);
    // The decode runs even when the caller wants no faces, so that the return value tells whether
    // the data is whole; the cube is then freed here.
    if (!whole || !outFaces)
        MemFree(cube);
    else
        *outFaces = cube;
    if (!whole) return 0;
    if (outFormat) *outFormat = format;
    if (outSize) *outSize = size;
    if (outLevels) *outLevels = levels;
    return 1;
}

// ---- Saving ----------------------------------------------------------------------------------------

namespace {

// The saver's array starts small; the encoder widens its step.
constexpr u32 SAVE_GROWTH_STEP = 256;

}  // namespace

u32 GrImageSaveFile(const char16_t* path, const void* const* levels, const u32* palette, GrPixelFormat format,
                    ImgSize size, u32 maxLevels) {
    ASSERT(path && levels);
    CheckPalette(format, palette);
    Array<u8> file(SAVE_GROWTH_STEP);
    // Encoding finishes in memory before the file is opened for writing, so an encoder that fails
    // leaves an existing file as it was.
    if (!GrImageEncodeByExtension(path, levels, palette, format, size, LimitedLevels(size, maxLevels), &file))
        return 0;
    u32 error = 0;
    // Resized, so that an older, longer file keeps no tail.
    HFile out = FileOpen(path, FILE_WRITE | FILE_RESIZE, &error);
    if (!out) return 0;
    FileWrite(out, file.Data(), file.Count());
    HandleClose(out);
    return 1;
}
