// The still-image library "gdiplus.dll" as far as the image writer uses it: start-up, one JPEG
// encoder, bitmaps over the caller's 32-bit rows and saving into the caller's byte stream. The
// JPEG work is done by libjpeg-turbo, opened at run time; without it start-up fails, as it would
// on a system that lacks the library.
#pragma once
#include "Base/rtl/Types.h"

using GpStatus = i32;
inline constexpr GpStatus GP_OK = 0;
inline constexpr GpStatus GP_GENERIC_ERROR = 1;
inline constexpr GpStatus GP_INVALID_PARAMETER = 2;
inline constexpr GpStatus GP_OUT_OF_MEMORY = 3;
inline constexpr GpStatus GP_NOT_IMPLEMENTED = 6;
inline constexpr GpStatus GP_WIN32_ERROR = 7;  // the library underneath could not be opened
inline constexpr GpStatus GP_UNKNOWN_FORMAT = 13;
inline constexpr GpStatus GP_UNSUPPORTED_VERSION = 17;
inline constexpr GpStatus GP_NOT_INITIALIZED = 18;

using GpHResult = i32;
inline constexpr GpHResult GP_S_OK = 0;
inline constexpr GpHResult GP_E_NOTIMPL = i32(0x80004001u);
inline constexpr GpHResult GP_E_FAIL = i32(0x80004005u);

struct GpGuid {
    u32 data1;
    u16 data2;
    u16 data3;
    u8 data4[8];
    bool operator==(const GpGuid&) const = default;
};

// The quality parameter of the JPEG encoder: one value of GP_PARAM_TYPE_LONG, 0 to 100.
inline constexpr GpGuid GP_ENCODER_QUALITY = {
    0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
// This stand-in's own ids of its one encoder and its file format.
inline constexpr GpGuid GP_JPEG_ENCODER = {0x5D5B0003, 0x0001, 0x0001, {0x4A, 0x50, 0x45, 0x47, 0, 0, 0, 1}};
inline constexpr GpGuid GP_JPEG_FORMAT = {0x5D5B0003, 0x0001, 0x0001, {0x4A, 0x50, 0x45, 0x47, 0, 0, 0, 2}};

inline constexpr u32 GP_PARAM_TYPE_LONG = 4;
// 32 bits a pixel, blue, green, red and an unused byte in memory order.
inline constexpr i32 GP_PIXEL_FORMAT_32BPP_RGB = 0x22009;
inline constexpr u32 GP_STARTUP_VERSION = 1;
// libjpeg's own default, used when a save names no quality.
inline constexpr u32 GP_JPEG_DEFAULT_QUALITY = 75;

struct GpStartupInput {
    u32 version;  // GP_STARTUP_VERSION
    void (*debugCallback)(i32 level, const char* message);
    i32 suppressBackgroundThread;
    i32 suppressExternalCodecs;
};
// Cleared when given: this stand-in has no background thread to hook.
struct GpStartupOutput {
    GpStatus (*hook)(u64* token);
    void (*unhook)(u64 token);
};

struct GpCodecInfo {
    GpGuid clsid;
    GpGuid formatId;
    const char16_t* codecName;
    const char16_t* dllName;
    const char16_t* formatDescription;
    const char16_t* filenameExtension;
    const char16_t* mimeType;
    u32 flags;
    u32 version;
    u32 sigCount;
    u32 sigSize;
    const u8* sigPattern;
    const u8* sigMask;
};

struct GpEncoderParameter {
    GpGuid guid;
    u32 numberOfValues;
    u32 type;
    void* value;
};
struct GpEncoderParameters {
    u32 count;
    GpEncoderParameter parameter[1];  // `count` of them
};

// The byte stream a save writes into, with its operations in the order callers' tables hold them.
struct GpStream {
    virtual GpHResult QueryInterface(const GpGuid& iid, void** out) = 0;
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;
    virtual GpHResult Read(void* data, u32 bytes, u32* read) = 0;
    virtual GpHResult Write(const void* data, u32 bytes, u32* written) = 0;
    virtual GpHResult Seek(i64 move, u32 origin, u64* position) = 0;
    virtual GpHResult SetSize(u64 size) = 0;
    virtual GpHResult CopyTo(GpStream* to, u64 bytes, u64* read, u64* written) = 0;
    virtual GpHResult Commit(u32 flags) = 0;
    virtual GpHResult Revert() = 0;
    virtual GpHResult LockRegion(u64 offset, u64 bytes, u32 type) = 0;
    virtual GpHResult UnlockRegion(u64 offset, u64 bytes, u32 type) = 0;
    virtual GpHResult Stat(void* stat, u32 flags) = 0;
    virtual GpHResult Clone(GpStream** out) = 0;

protected:
    ~GpStream() = default;
};

// A stream that only takes bytes: every operation but Write answers GP_E_NOTIMPL and does nothing;
// AddRef and Release answer 1 and count nothing (it lives on its user's stack).
struct GpWriteStream : GpStream {
    GpHResult QueryInterface(const GpGuid&, void**) override { return GP_E_NOTIMPL; }
    u32 AddRef() override { return 1; }
    u32 Release() override { return 1; }
    GpHResult Read(void*, u32, u32*) override { return GP_E_NOTIMPL; }
    GpHResult Seek(i64, u32, u64*) override { return GP_E_NOTIMPL; }
    GpHResult SetSize(u64) override { return GP_E_NOTIMPL; }
    GpHResult CopyTo(GpStream*, u64, u64*, u64*) override { return GP_E_NOTIMPL; }
    GpHResult Commit(u32) override { return GP_E_NOTIMPL; }
    GpHResult Revert() override { return GP_E_NOTIMPL; }
    GpHResult LockRegion(u64, u64, u32) override { return GP_E_NOTIMPL; }
    GpHResult UnlockRegion(u64, u64, u32) override { return GP_E_NOTIMPL; }
    GpHResult Stat(void*, u32) override { return GP_E_NOTIMPL; }
    GpHResult Clone(GpStream**) override { return GP_E_NOTIMPL; }

protected:
    ~GpWriteStream() = default;
};

struct GpImage;  // a bitmap

// The entries, reached through the module registry by these names.
using GdiplusStartupProc = GpStatus (*)(u64* token, const GpStartupInput* input, GpStartupOutput* output);
using GdiplusShutdownProc = void (*)(u64 token);
using GdipGetImageEncodersSizeProc = GpStatus (*)(u32* count, u32* bytes);
using GdipGetImageEncodersProc = GpStatus (*)(u32 count, u32 bytes, GpCodecInfo* encoders);
using GdipCreateBitmapFromScan0Proc = GpStatus (*)(i32 width, i32 height, i32 stride, i32 format, u8* scan0,
                                                   GpImage** bitmap);
using GdipSaveImageToStreamProc = GpStatus (*)(GpImage* image, GpStream* stream, const GpGuid* encoder,
                                               const GpEncoderParameters* params);
using GdipDisposeImageProc = GpStatus (*)(GpImage* image);

GpStatus GdiplusStartup(u64* token, const GpStartupInput* input, GpStartupOutput* output);
void GdiplusShutdown(u64 token);
GpStatus GdipGetImageEncodersSize(u32* count, u32* bytes);
// The table of `count` entries, their texts behind them within `bytes`.
GpStatus GdipGetImageEncoders(u32 count, u32 bytes, GpCodecInfo* encoders);
// A bitmap over the caller's rows (top to bottom, `stride` bytes apart), which must outlive it.
// Only GP_PIXEL_FORMAT_32BPP_RGB with a positive stride is offered.
GpStatus GdipCreateBitmapFromScan0(i32 width, i32 height, i32 stride, i32 format, u8* scan0,
                                   GpImage** bitmap);
// JPEG of the bitmap written through the stream's Write; quality from GP_ENCODER_QUALITY.
GpStatus GdipSaveImageToStream(GpImage* image, GpStream* stream, const GpGuid* encoder,
                               const GpEncoderParameters* params);
GpStatus GdipDisposeImage(GpImage* image);

// Registers the module as "gdiplus.dll".
void PlatGdiplusRegister();
// Test hook: the file name opened for libjpeg-turbo (kept, not copied); null restores
// "libjpeg.so.62". Read at start-up, so a library already open stays open until its last shutdown.
void PlatGdiplusSetJpegLibrary(const char* name);
// Start-ups not yet shut down (tests).
u32 PlatGdiplusStartCount();
