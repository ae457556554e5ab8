/*
 * Implements a handful of GDI+ entries that compress 32-bit bitmaps to JPEG through libjpeg-turbo.
 * The first successful start-up opens the library and resolves its functions, later ones only
 * raise a count, and the shutdown that brings the count to zero closes it. A save checks its
 * arguments, takes the lock shared for the whole compression and runs the library on one
 * heap-allocated job, whose output block is flushed to the caller's stream whenever it fills.
 * Errors inside the library or the stream jump back into Compress and come out as a status.
 */
#include "Os/Platform/Gdiplus/PlatGdiplus.h"

#include <dlfcn.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

#include "Base/rtl/Mem.h"
#include "Os/Platform/Module/PlatModule.h"

struct GpImage {
    i32 width;
    i32 height;
    i32 stride;
    // Borrowed from the caller: saves read it directly, and disposing the image leaves it alone.
    u8* scan0;
};

namespace {

// Must offer the interface jpeglib.h was compiled for: jpeg_CreateCompress compares the version
// and struct size it is given with its own, and a mismatch makes the save fail.
constexpr const char* JPEG_LIBRARY = "libjpeg.so.62";
constexpr u32 JPEG_QUALITY_MAX = 100;
// Encoded bytes are handed to the stream in blocks of this size.
constexpr u32 JPEG_OUTPUT_BLOCK = 16384;

// libjpeg-turbo's entries, all resolved before a start-up succeeds.
struct JpegLib {
    jpeg_error_mgr* (*stdError)(jpeg_error_mgr*);
    // The function behind the jpeg_create_compress macro, hence the explicit version and struct
    // size.
    void (*createCompress)(j_compress_ptr, int, size_t);
    void (*setDefaults)(j_compress_ptr);
    void (*setQuality)(j_compress_ptr, int, boolean);
    void (*startCompress)(j_compress_ptr, boolean);
    JDIMENSION (*writeScanlines)(j_compress_ptr, JSAMPARRAY, JDIMENSION);
    void (*finishCompress)(j_compress_ptr);
    void (*destroyCompress)(j_compress_ptr);
};

// Start-up and shutdown change the library; saves share it.
std::shared_mutex s_lock;
// Non-null exactly while s_starts is above zero.
void* s_handle;
JpegLib s_jpeg;
u32 s_starts;
// Never reset, so tokens start at 1, are not reused after a full shutdown, and 0 is never a valid
// one.
u64 s_lastToken;
const char* s_libraryName = JPEG_LIBRARY;

// F comes from the destination field, so nothing checks the field's signature against the symbol;
// the two must be kept matching by hand.
template <typename F>
bool Resolve(void* handle, const char* name, F* out) {
    void* p = dlsym(handle, name);
    *out = reinterpret_cast<F>(p);
    return p != nullptr;
}

// Needs s_lock held exclusively. Symbols go into a local table first, so a missing one closes the
// handle and leaves the shared state untouched.
bool OpenJpeg() {
    void* handle = dlopen(s_libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    JpegLib lib;
    if (!Resolve(handle, "jpeg_std_error", &lib.stdError) ||
        !Resolve(handle, "jpeg_CreateCompress", &lib.createCompress) ||
        !Resolve(handle, "jpeg_set_defaults", &lib.setDefaults) ||
        !Resolve(handle, "jpeg_set_quality", &lib.setQuality) ||
        !Resolve(handle, "jpeg_start_compress", &lib.startCompress) ||
        !Resolve(handle, "jpeg_write_scanlines", &lib.writeScanlines) ||
        !Resolve(handle, "jpeg_finish_compress", &lib.finishCompress) ||
        !Resolve(handle, "jpeg_destroy_compress", &lib.destroyCompress)) {
        dlclose(handle);
        return false;
    }
    s_handle = handle;
    s_jpeg = lib;
    return true;
}

// One compression. Only trivially destructible members: the library leaves it by longjmp.
struct Job {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_destination_mgr dest;
    // Valid only while Compress is on the stack; OnError and Hand both jump to it.
    std::jmp_buf jump;
    GpStream* stream;
    JOCTET block[JPEG_OUTPUT_BLOCK];
};

Job* JobOf(j_compress_ptr cinfo) {
    return static_cast<Job*>(cinfo->client_data);
}

// The library's own handler ends the process; a failed save only answers a status.
[[noreturn]] void OnError(j_common_ptr cinfo) {
    std::longjmp(static_cast<Job*>(cinfo->client_data)->jump, 1);
}

// The library's default handlers print to standard error; these two drop warnings and trace
// messages.
void Quiet(j_common_ptr) {}
void QuietLevel(j_common_ptr, int) {}

// Sends the first `bytes` of the block to the stream. A short write counts as failure even when
// the stream answers GP_S_OK. Zero bytes make no call, which happens at the end when the last
// block was just flushed.
void Hand(Job* job, u32 bytes) {
    u32 written = 0;
    if (bytes && (job->stream->Write(job->block, bytes, &written) != GP_S_OK || written != bytes))
        std::longjmp(job->jump, 1);
}

void InitDestination(j_compress_ptr cinfo) {
    Job* job = JobOf(cinfo);
    job->dest.next_output_byte = job->block;
    job->dest.free_in_buffer = JPEG_OUTPUT_BLOCK;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    Job* job = JobOf(cinfo);
    // libjpeg's rule for this callback is to write the whole block whatever free_in_buffer says,
    // since that field is not kept current here.
    Hand(job, JPEG_OUTPUT_BLOCK);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Job* job = JobOf(cinfo);
    // Sends the filled part only: with 16000 of 16384 bytes free, 384 are written.
    Hand(job, u32(JPEG_OUTPUT_BLOCK - job->dest.free_in_buffer));
}

// No object with a destructor may live in this frame.
GpStatus Compress(const JpegLib& lib, Job* job, const GpImage& image, int quality) {
    // The handlers and client_data are set before the library creates the object, because creation
    // itself can already report an error.
    job->cinfo.err = lib.stdError(&job->err);
    job->err.error_exit = OnError;
    job->err.output_message = Quiet;
    job->err.emit_message = QuietLevel;
    job->cinfo.client_data = job;
    // Reached a second time on any failure. Blocks already written stay in the stream.
    if (setjmp(job->jump)) {
        lib.destroyCompress(&job->cinfo);
        return GP_GENERIC_ERROR;
    }
    lib.createCompress(&job->cinfo, JPEG_LIB_VERSION, sizeof job->cinfo);
    job->cinfo.client_data = job;
    job->dest.init_destination = InitDestination;
    job->dest.empty_output_buffer = EmptyOutput;
    job->dest.term_destination = TermDestination;
    job->cinfo.dest = &job->dest;
    job->cinfo.image_width = JDIMENSION(image.width);
    job->cinfo.image_height = JDIMENSION(image.height);
    // Size and colour layout must be set before setDefaults, which derives the JPEG colour space
    // from them; setQuality follows because setDefaults installs its own quality.
    job->cinfo.input_components = 4;
    job->cinfo.in_color_space = JCS_EXT_BGRX;
    lib.setDefaults(&job->cinfo);
    lib.setQuality(&job->cinfo, quality, TRUE);
    lib.startCompress(&job->cinfo, TRUE);
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // 64-bit product: row 40000 at a stride of 160000 lies 6.4 billion bytes in, past 32 bits.
        // The library advances next_scanline itself.
        JSAMPROW row = image.scan0 + u64(job->cinfo.next_scanline) * u64(image.stride);
        lib.writeScanlines(&job->cinfo, &row, 1);
    }
    lib.finishCompress(&job->cinfo);
    lib.destroyCompress(&job->cinfo);
    return GP_OK;
}

// The quality the parameters name; false for a malformed quality parameter.
bool QualityOf(const GpEncoderParameters* params, u32* quality) {
    *quality = GP_JPEG_DEFAULT_QUALITY;
    if (!params) return true;
    // Parameters with other ids are skipped, and of several valid quality entries the last wins.
    for (u32 i = 0; i < params->count; ++i) {
        const GpEncoderParameter& p = params->parameter[i];
        if (!(p.guid == GP_ENCODER_QUALITY)) continue;
        if (p.type != GP_PARAM_TYPE_LONG || p.numberOfValues != 1 || !p.value) return false;
        std::memcpy(quality, p.value, sizeof *quality);
        // The value is read as unsigned, so a negative one such as -1 becomes huge and is refused
        // here too.
        if (*quality > JPEG_QUALITY_MAX) return false;
    }
    return true;
}

// The one encoder's texts, stored behind its entry in the caller's table.
constexpr const char16_t* CODEC_NAME = u"JPEG encoder (libjpeg-turbo)";
constexpr const char16_t* FORMAT_DESCRIPTION = u"JPEG";
constexpr const char16_t* EXTENSIONS = u"*.JPG;*.JPEG;*.JPE;*.JFIF";
constexpr const char16_t* MIME_TYPE = u"image/jpeg";
constexpr u32 CODEC_FLAG_ENCODER = 1;

// Size with the terminator: "image/jpeg" has 10 characters and takes 22 bytes.
u32 TextBytes(const char16_t* text) {
    return u32((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
}

// With 8-byte pointers: 104 for the entry plus 58, 10, 52 and 22 for the texts, 246 in all.
u32 EncoderTableBytes() {
    return u32(sizeof(GpCodecInfo)) + TextBytes(CODEC_NAME) + TextBytes(FORMAT_DESCRIPTION) +
           TextBytes(EXTENSIONS) + TextBytes(MIME_TYPE);
}

// Copies a text to *at and moves *at past it. Sizes are even, so the next text stays aligned for
// char16_t.
const char16_t* Place(const char16_t* text, u8** at) {
    const u32 bytes = TextBytes(text);
    std::memcpy(*at, text, bytes);
    const auto* placed = reinterpret_cast<const char16_t*>(*at);
    *at += bytes;
    return placed;
}

const PlatModuleExport EXPORTS[] = {
    {"GdiplusStartup", 0, reinterpret_cast<PlatModuleProc>(&GdiplusStartup)},
    {"GdiplusShutdown", 0, reinterpret_cast<PlatModuleProc>(&GdiplusShutdown)},
    {"GdipGetImageEncodersSize", 0, reinterpret_cast<PlatModuleProc>(&GdipGetImageEncodersSize)},
    {"GdipGetImageEncoders", 0, reinterpret_cast<PlatModuleProc>(&GdipGetImageEncoders)},
    {"GdipCreateBitmapFromScan0", 0, reinterpret_cast<PlatModuleProc>(&GdipCreateBitmapFromScan0)},
    {"GdipSaveImageToStream", 0, reinterpret_cast<PlatModuleProc>(&GdipSaveImageToStream)},
    {"GdipDisposeImage", 0, reinterpret_cast<PlatModuleProc>(&GdipDisposeImage)},
};

}  // namespace

GpStatus GdiplusStartup(u64* token, const GpStartupInput* input, GpStartupOutput* output) {
    if (!token || !input) return GP_INVALID_PARAMETER;
    if (input->version != GP_STARTUP_VERSION) return GP_UNSUPPORTED_VERSION;
    // There is no background thread to hook.
    if (output) *output = {};
    std::unique_lock hold(s_lock);
    // On failure the count and *token stay as they were, so a later start-up tries again.
    if (!s_starts && !OpenJpeg()) return GP_WIN32_ERROR;
    ++s_starts;
    *token = ++s_lastToken;
    return GP_OK;
}

void GdiplusShutdown(u64 token) {
    std::unique_lock hold(s_lock);
    // Ignores 0, tokens not yet issued, and calls with no start-up outstanding.
    if (!token || token > s_lastToken || !s_starts) return;
    if (--s_starts) return;
    dlclose(s_handle);
    s_handle = nullptr;
    s_jpeg = {};
}

GpStatus GdipGetImageEncodersSize(u32* count, u32* bytes) {
    if (!count || !bytes) return GP_INVALID_PARAMETER;
    *count = 1;
    *bytes = EncoderTableBytes();
    return GP_OK;
}

GpStatus GdipGetImageEncoders(u32 count, u32 bytes, GpCodecInfo* encoders) {
    // The size must match exactly what GdipGetImageEncodersSize reported.
    if (count != 1 || bytes != EncoderTableBytes() || !encoders) return GP_INVALID_PARAMETER;
    // Fields not set below, such as dllName and the signature pointers, stay null or zero.
    GpCodecInfo info{};
    info.clsid = GP_JPEG_ENCODER;
    info.formatId = GP_JPEG_FORMAT;
    u8* at = reinterpret_cast<u8*>(encoders + 1);
    info.codecName = Place(CODEC_NAME, &at);
    info.formatDescription = Place(FORMAT_DESCRIPTION, &at);
    info.filenameExtension = Place(EXTENSIONS, &at);
    info.mimeType = Place(MIME_TYPE, &at);
    info.flags = CODEC_FLAG_ENCODER;
    info.version = 1;
    *encoders = info;
    return GP_OK;
}

GpStatus GdipCreateBitmapFromScan0(i32 width, i32 height, i32 stride, i32 format, u8* scan0,
                                   GpImage** bitmap) {
    if (!bitmap) return GP_INVALID_PARAMETER;
    *bitmap = nullptr;
    if (format != GP_PIXEL_FORMAT_32BPP_RGB) return GP_NOT_IMPLEMENTED;
    // Compared in 64 bits because width * 4 can overflow: 600000000 pixels need 2.4 billion bytes.
    if (width <= 0 || height <= 0 || !scan0 || stride <= 0 || i64(stride) < i64(width) * 4)
        return GP_INVALID_PARAMETER;
    auto* image = static_cast<GpImage*>(MemAlloc(sizeof(GpImage), 0, __FILE__, __LINE__));
    *image = {width, height, stride, scan0};
    *bitmap = image;
    return GP_OK;
}

GpStatus GdipSaveImageToStream(GpImage* image, GpStream* stream, const GpGuid* encoder,
                               const GpEncoderParameters* params) {
    if (!image || !stream || !encoder) return GP_INVALID_PARAMETER;
    if (!(*encoder == GP_JPEG_ENCODER)) return GP_UNKNOWN_FORMAT;
    u32 quality = 0;
    if (!QualityOf(params, &quality)) return GP_INVALID_PARAMETER;
    // Held until the save ends so that no shutdown can unload the library under it. The stream's
    // Write runs under this lock and must not call start-up or shutdown.
    std::shared_lock hold(s_lock);
    if (!s_starts) return GP_NOT_INITIALIZED;
    auto* job = static_cast<Job*>(MemAlloc(sizeof(Job), MEM_FLAG_ZERO, __FILE__, __LINE__));
    job->stream = stream;
    // The jump target lies inside Compress, so a failure still returns here normally, and the job
    // is freed and the lock released.
    const GpStatus status = Compress(s_jpeg, job, *image, int(quality));
    MemFree(job);
    return status;
}

GpStatus GdipDisposeImage(GpImage* image) {
    if (!image) return GP_INVALID_PARAMETER;
    MemFree(image);
    return GP_OK;
}

void PlatGdiplusRegister() {
    PlatModuleRegister("gdiplus.dll", EXPORTS, sizeof EXPORTS / sizeof EXPORTS[0], nullptr);
}

void PlatGdiplusSetJpegLibrary(const char* name) {
    std::unique_lock hold(s_lock);
    s_libraryName = name ? name : JPEG_LIBRARY;
}

u32 PlatGdiplusStartCount() {
    std::shared_lock hold(s_lock);
    return s_starts;
}
