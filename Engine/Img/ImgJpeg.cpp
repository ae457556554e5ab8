// JPEG writing through the still-image library, loaded on the first JPEG and kept for the process.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgApi.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

constexpr const char* GDIPLUS_MODULE = "gdiplus.dll";
constexpr u32 JPEG_QUALITY = 95;
// The encoder table is read onto the stack.
constexpr u32 ENCODER_TABLE_MAX_BYTES = 8192;
constexpr const char16_t* JPEG_MIME_TYPE = u"image/jpeg";
// The output array grows by its step past its count: stay clear of the heap's largest block.
constexpr u64 JPEG_OUTPUT_MAX = MEM_MAX_SIZE / 2;
// Room set aside before a save: beyond this the file grows as it comes.
constexpr u64 JPEG_RESERVE_MAX = 64u << 20;

struct Gdiplus {
    PlatModule* module;
    u64 token;
    GpGuid encoder;
    GdiplusShutdownProc shutdown;
    GdipCreateBitmapFromScan0Proc createBitmap;
    GdipSaveImageToStreamProc save;
    GdipDisposeImageProc dispose;
};

// The image library's only shared mutable state: set once, then read by any encoding thread.
std::mutex s_lock;
bool s_tried;
bool s_exitHandler;
Gdiplus s_gdiplus;  // module null: not available

template <typename F>
F Proc(PlatModule* module, const char* name) {
    return reinterpret_cast<F>(PlatModuleGetProc(module, name));
}

// The class id of the first encoder whose MIME type is JPEG's.
bool FindJpegEncoder(PlatModule* module, GpGuid* encoder) {
    const auto getSize = Proc<GdipGetImageEncodersSizeProc>(module, "GdipGetImageEncodersSize");
    const auto getEncoders = Proc<GdipGetImageEncodersProc>(module, "GdipGetImageEncoders");
    if (!getSize || !getEncoders) return false;
    u32 count = 0, bytes = 0;
    if (getSize(&count, &bytes) != GP_OK || bytes == 0 || bytes > ENCODER_TABLE_MAX_BYTES) return false;
    alignas(GpCodecInfo) u8 table[ENCODER_TABLE_MAX_BYTES];
    auto* encoders = reinterpret_cast<GpCodecInfo*>(table);
    if (getEncoders(count, bytes, encoders) != GP_OK) return false;
    const u32 held = bytes / sizeof(GpCodecInfo);
    for (u32 i = 0; i < count && i < held; ++i) {
        if (!encoders[i].mimeType || StrCmpI(encoders[i].mimeType, JPEG_MIME_TYPE) != 0) continue;
        *encoder = encoders[i].clsid;
        return true;
    }
    return false;
}

// A library lacking an entry is taken as not there, like one that does not load.
void Start() {
    PlatModule* module = PlatModuleLoad(GDIPLUS_MODULE);
    if (!module) return;
    Gdiplus g{};
    g.module = module;
    const auto startup = Proc<GdiplusStartupProc>(module, "GdiplusStartup");
    g.shutdown = Proc<GdiplusShutdownProc>(module, "GdiplusShutdown");
    g.createBitmap = Proc<GdipCreateBitmapFromScan0Proc>(module, "GdipCreateBitmapFromScan0");
    g.save = Proc<GdipSaveImageToStreamProc>(module, "GdipSaveImageToStream");
    g.dispose = Proc<GdipDisposeImageProc>(module, "GdipDisposeImage");
    const GpStartupInput input{GP_STARTUP_VERSION, nullptr, 0, 1};
    if (!startup || !g.shutdown || startup(&g.token, &input, nullptr) != GP_OK) {
        PlatModuleFree(module);
        return;
    }
    if (!g.createBitmap || !g.save || !g.dispose || !FindJpegEncoder(module, &g.encoder)) {
        g.shutdown(g.token);
        PlatModuleFree(module);
        return;
    }
    s_gdiplus = g;
}

void Stop() {
    if (s_gdiplus.module) {
        s_gdiplus.shutdown(s_gdiplus.token);
        PlatModuleFree(s_gdiplus.module);
    }
    s_gdiplus = {};
}

void AtExit() {
    std::lock_guard<std::mutex> hold(s_lock);
    Stop();
}

// The library when it is there, started on the first call; a failed start is not retried.
const Gdiplus* Ready() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_tried) {
        s_tried = true;
        if (!s_exitHandler) s_exitHandler = std::atexit(AtExit) == 0;
        Start();
    }
    return s_gdiplus.module ? &s_gdiplus : nullptr;
}

// Collects the encoded file; Write refuses a file past JPEG_OUTPUT_MAX.
class OutputStream final : public GpWriteStream {
public:
    explicit OutputStream(Array<u8>* out) : m_out(out) {}
    GpHResult Write(const void* data, u32 bytes, u32* written) override {
        const u64 need = u64(m_out->Count()) + bytes;
        if (need > JPEG_OUTPUT_MAX || (bytes && !data)) return GP_E_FAIL;
        // Doubling: growing by the array's fixed step would copy a large file once per step.
        if (need > m_out->Capacity())
            m_out->Reserve(u32(std::min(std::max(need, u64(m_out->Capacity()) * 2), JPEG_OUTPUT_MAX)));
        m_out->Append(static_cast<const u8*>(data), bytes);
        if (written) *written = bytes;
        return GP_S_OK;
    }

private:
    Array<u8>* m_out;
};

}  // namespace

bool ImgJpegEncode(const void* const* levelPtrs, const void*, GrPixelFormat format, ImgSize size, u32 levels,
                   Array<u8>* out) {
    if (format != IMG_FMT_XRGB_8888 || !size.width || !size.height || levels != 1) return false;
    // The bitmap's sides and stride are signed 32-bit numbers.
    if (u64(size.width) * 4 > u64(INT32_MAX) || size.height > u32(INT32_MAX)) return false;
    const Gdiplus* g = Ready();
    if (!g) return false;
    GpImage* bitmap = nullptr;
    const i32 width = i32(size.width);
    u8* pixels = static_cast<u8*>(const_cast<void*>(levelPtrs[0]));
    if (g->createBitmap(width, i32(size.height), width * 4, GP_PIXEL_FORMAT_32BPP_RGB, pixels, &bitmap) !=
        GP_OK)
        return false;
    u32 quality = JPEG_QUALITY;
    const GpEncoderParameters params{1, {{GP_ENCODER_QUALITY, 1, GP_PARAM_TYPE_LONG, &quality}}};
    // One byte a pixel holds a file of this quality, which is then written without a move.
    const u64 room = out->Count() + std::min(u64(size.width) * size.height, JPEG_RESERVE_MAX);
    if (room <= JPEG_OUTPUT_MAX) out->Reserve(u32(room));
    OutputStream stream(out);
    const GpStatus status = g->save(bitmap, &stream, &g->encoder, &params);
    g->dispose(bitmap);
    return status == GP_OK;
}

void ImgJpegReset() {
    std::lock_guard<std::mutex> hold(s_lock);
    Stop();
    s_tried = false;
}
