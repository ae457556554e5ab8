// Encoding images by file extension, into memory or (through the image API's saver) into files.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Encoders append whole files; a large step keeps a screenshot from growing 256 bytes at a time.
constexpr u32 ENCODE_GROWTH_STEP = 65536;

// The unnamed parameter is the palette, taken only to fit Encoder and then dropped. The cast is
// needed because the writer takes the level pointers without const.
bool EncodeAtex(const void* const* levelPtrs, const void*, GrPixelFormat format, ImgSize size, u32 levels,
                Array<u8>* out) {
    return ImgAtexWriteAtex(const_cast<void* const*>(levelPtrs), format, size, levels, out);
}

bool EncodeAttx(const void* const* levelPtrs, const void*, GrPixelFormat format, ImgSize size, u32 levels,
                Array<u8>* out) {
    return ImgAtexWriteAttx(const_cast<void* const*>(levelPtrs), format, size, levels, out);
}

using Encoder = bool (*)(const void* const* levelPtrs, const void* palette, GrPixelFormat format, ImgSize size,
                         u32 levels, Array<u8>* out);

struct Entry {
    const char16_t* extension;
    Encoder encode;
};

// Searched in this order; the first equal extension decides.
constexpr Entry ENCODERS[] = {
    {u"atex", EncodeAtex}, {u"attx", EncodeAttx},   {u"bmp", ImgBmpEncodePlain}, {u"dcx", ImgDcxEncode},
    {u"dds", ImgDdsEncode}, {u"jpg", ImgJpegEncode},      {u"pcx", ImgPcxEncode},   {u"psd", ImgPsdEncode},
    {u"raw", ImgRawEncode}, {u"rle", ImgBmpEncodeRle},      {u"tga", ImgTgaEncode},
};

// A maximum of 0 means no limit. With a chain of 3 levels, 0 gives 3, 2 gives 2 and 9 gives 3.
u32 LimitedLevels(ImgSize size, u32 maxLevels) {
    const u32 chain = ImgCalcLevelCount(size);
    return maxLevels && maxLevels < chain ? maxLevels : chain;
}

}  // namespace

// The result points into path and is not a copy, so it lives only as long as path does. Without a
// dot in the last component the whole path comes back, which is how a bare "tga" passes as its own
// extension.
const char16_t* GrImageGetExtension(const char16_t* path) {
    ASSERT(path);
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'/' || *p == u'\\') name = p + 1;
    const char16_t* dot = nullptr;
    // The last dot wins, and only behind the last separator: dir.v2/shot.old.tga gives tga, while
    // dir.v2/shot gives the whole path.
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.') dot = p;
    return dot ? dot + 1 : path;
}

u32 GrImageEncodeByExtension(const char16_t* path, const void* const* levelPtrs, const u32* palette,
                             GrPixelFormat format, ImgSize size, u32 levels, Array<u8>* out) {
    ASSERT(path && levelPtrs && out);
    const char16_t* extension = GrImageGetExtension(path);
    for (const Entry& e : ENCODERS) {
        if (StrCmpI(extension, e.extension) != 0) continue;
        // Clearing waits for a match, so an unknown extension leaves out as it was, while a
        // failing encoder returns the same 0 with the old contents gone.
        out->SetCount(0);
        out->SetStep(ENCODE_GROWTH_STEP);
        return e.encode(levelPtrs, palette, format, size, levels, out) ? 1 : 0;
    }
    return 0;
}

u32 GrImageEncodeToMemory(Array<u8>* out, const char16_t* extension, const void* const* levelPtrs,
                          const u32* palette, GrPixelFormat format, ImgSize size, u32 maxLevels) {
    ASSERT(out && extension && levelPtrs);
    ASSERT_MSG(format != IMG_FMT_P_8 || palette, "GrImage: a P 8 image needs its palette");
    // The extension stands in for a path. The level limit is resolved here because the callee
    // hands its count to the encoder unchanged.
    return GrImageEncodeByExtension(extension, levelPtrs, palette, format, size, LimitedLevels(size, maxLevels),
                                    out);
}
