// Texture uploads on OpenGL (llvmpipe on a machine without a graphics card): a level written through
// LockRect and uploaded by the pixel executor at PreLoad, against glTexSubImage2D of the same bytes
// into a texture of the benchmark's own in the executor's context (goal: within 10 % at 1024 x 1024
// ARGB). Each iteration waits for OpenGL to finish. QZ_BENCH_SMOKE=1 uploads 64 x 64.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"

namespace {

u32 Edge() { return std::getenv("QZ_BENCH_SMOKE") ? 64 : 1024; }

template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

// A small windowless device of the executor; its context is current on this thread while it lives.
struct Device {
    IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
    IDirect3DDevice9* dev = nullptr;
    Device() {
        if (!d3d) return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.Windowed = 1;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &dev) != D3D_OK) dev = nullptr;
    }
    ~Device() {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
    }
};

void BM_GxGlLockAndUpload(benchmark::State& state) {
    Device device;
    IDirect3DTexture9* t = nullptr;
    if (!device.dev ||
        device.dev->CreateTexture(Edge(), Edge(), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    auto finish = Gl<void (*)()>("glFinish");
    const size_t bytes = static_cast<size_t>(Edge()) * Edge() * 4;
    u8 value = 0;
    for (auto _ : state) {
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        static_cast<u8*>(lr.pBits)[0] = ++value;
        t->UnlockRect(0);
        t->PreLoad();
        finish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    t->Release();
}
BENCHMARK(BM_GxGlLockAndUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawTexSubImage2D(benchmark::State& state) {
    Device device;
    if (!device.dev) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    constexpr u32 TEXTURE_2D = 0x0DE1, RGBA8 = 0x8058, BGRA = 0x80E1, UNSIGNED_BYTE = 0x1401, UNPACK_ALIGNMENT = 0x0CF5;
    auto genTextures = Gl<void (*)(int, u32*)>("glGenTextures");
    auto deleteTextures = Gl<void (*)(int, const u32*)>("glDeleteTextures");
    auto bindTexture = Gl<void (*)(u32, u32)>("glBindTexture");
    auto pixelStore = Gl<void (*)(u32, int)>("glPixelStorei");
    auto texImage = Gl<void (*)(u32, int, int, int, int, int, u32, u32, const void*)>("glTexImage2D");
    auto texSubImage = Gl<void (*)(u32, int, int, int, int, int, u32, u32, const void*)>("glTexSubImage2D");
    auto finish = Gl<void (*)()>("glFinish");
    const int edge = static_cast<int>(Edge());
    std::vector<u8> bits(static_cast<size_t>(Edge()) * Edge() * 4, 0x5A);
    u32 texture = 0;
    genTextures(1, &texture);
    bindTexture(TEXTURE_2D, texture);
    pixelStore(UNPACK_ALIGNMENT, 1);
    texImage(TEXTURE_2D, 0, static_cast<int>(RGBA8), edge, edge, 0, BGRA, UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        ++bits[0];
        texSubImage(TEXTURE_2D, 0, 0, 0, edge, edge, BGRA, UNSIGNED_BYTE, bits.data());
        finish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bits.size()));
    deleteTextures(1, &texture);
}
BENCHMARK(BM_RawTexSubImage2D)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
