// Draw batches, the per-frame hot path of the Direct3D back-ends. On the recording device (its log
// off): one batch of 10,000 box parts, written by the renderer core and run again and again on the
// Direct3D 9 and the Direct3D 8 back-end, against memcpy of the batch's record bytes (the floor of
// reading them once), with the device calls per part as a counter. On OpenGL (llvmpipe on a machine without a
// graphics card): frames of box models drawn by the core through the back-end, in draws per second, against a
// raw OpenGL loop of the same draws with the same per-draw constant uploads into a framebuffer of its own.
// QZ_BENCH_SMOKE=1 takes a few parts.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }
u32 BatchParts() { return Smoke() ? 50 : 10000; }
u32 FrameParts() { return Smoke() ? 4 : 400; }

// A data folder of the benchmark's own, gone at exit.
const std::string& Home() {
    static const std::string home = [] {
        char name[] = "/tmp/qz-bench-draw-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "");
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code e;
            if (!home.empty()) std::filesystem::remove_all(home, e);
        }
    } remover;
    return home;
}

// `count` small boxes on a grid in front of the camera, all on one geoset and material.
void AddGrid(Dx9DrawScene* scene, u32 count) {
    u32 side = 1;
    while (side * side < count) ++side;
    const float step = 3.0f / static_cast<float>(side), half = step * 0.35f;
    HGrModel first = nullptr;
    for (u32 i = 0; i < count; ++i) {
        const Vec3 at = {-1.5f + step * (0.5f + static_cast<float>(i % side)),
                         -1.5f + step * (0.5f + static_cast<float>(i / side)), 0.0f};
        const float turn = 0.1f * static_cast<float>(i % 7);
        if (!first)
            first = scene->Add({{-half, -half, -half}, {half, half, half}, 0xFFFF0000, turn, at});
        else
            scene->AddCopy(first, turn, at);
    }
}

// ---- One batch on the recording device ----

std::vector<u8> s_batch;  // the largest draw batch the core sent, its records enclosed
u32 s_batchDevice = 0;

// The back-end's entry, keeping a copy of each draw batch that passes.
u32 KeepBatches(u32 deviceIndex, u32 byteCount, const void* firstRecord) {
    const u8* p = static_cast<const u8*>(firstRecord);
    for (u32 left = byteCount; left >= GR_CMD_HEADER_SIZE;) {
        u32 size = GrCmdSize(p);
        if (GrCmdOpcode(p) == GR_CMD_DRAW_BATCH) {
            size = GrCmdGetU32(p, GR_BATCH_OFS_SIZE);
            if (size > s_batch.size()) s_batch.assign(p, p + size), s_batchDevice = deviceIndex;
        }
        if (size < GR_CMD_HEADER_SIZE || size > left) break;
        p += size, left -= size;
    }
    return Dx9DdiExecute(deviceIndex, byteCount, firstRecord);
}

// The grid's one draw batch, kept in s_batch while the scene that wrote it stays open.
bool CaptureBatch(Dx9DrawScene* scene, benchmark::State& state) {
    if (!scene->Open(PLAT_GX_RECORD, Home())) {
        state.SkipWithError("no recording device");
        return false;
    }
    AddGrid(scene, BatchParts());
    GrDeviceSetCommandEntry(GR_API_DX9, KeepBatches);
    s_batch.clear();
    scene->Frame();
    DxDdiRegister();
    if (s_batch.empty()) {
        state.SkipWithError("the core wrote no draw batch");
        return false;
    }
    return true;
}

void BM_DrawBatchRecord(benchmark::State& state) {
    Dx9DrawScene scene;
    if (!CaptureBatch(&scene, state)) return;
    const u32 parts = BatchParts();
    const u32 length = static_cast<u32>(s_batch.size());
    // The device calls of one run, counted with the log on.
    GxRecordClearLog();
    Dx9DdiExecute(s_batchDevice, length, s_batch.data());
    const u32 calls = GxRecordLogCount();
    GxRecordSetLogging(false);
    for (auto _ : state) benchmark::DoNotOptimize(Dx9DdiExecute(s_batchDevice, length, s_batch.data()));
    GxRecordSetLogging(true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * parts);
    state.counters["calls_per_part"] = static_cast<double>(calls) / parts;
    state.counters["batch_bytes"] = length;
    scene.Frame();  // the scene the runs left open ends
}
BENCHMARK(BM_DrawBatchRecord)->Unit(benchmark::kMicrosecond);

// Reading the same bytes once, for comparison (the batch the run above kept).
void BM_DrawBatchMemcpy(benchmark::State& state) {
    const size_t length = s_batch.size();
    if (length == 0) {
        state.SkipWithError("no draw batch kept");
        return;
    }
    std::vector<u8> to(length);
    for (auto _ : state) {
        std::memcpy(to.data(), s_batch.data(), length);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BatchParts());
}
BENCHMARK(BM_DrawBatchMemcpy)->Unit(benchmark::kMicrosecond);

// The same batch on a Direct3D 8 device of the recording device: the records are the same, and the
// parts come from one vertex and one index allocation of the device's buffer heap.
DxBufferAlloc* s_vertices8 = nullptr;
DxBufferAlloc* s_indices8 = nullptr;
void PrepareGeoset8(DxDevice*, u32, const void*, u32*, DxDrawBuffers* out) {
    out->fvf = 0x112;
    out->vertexCount = 24;
    out->vertices = s_vertices8;
    out->indices = s_indices8;
}

void BM_Dx8DrawBatchRecord(benchmark::State& state) {
    Dx9DrawScene scene;  // the core the batch's programs, views and models live in
    if (!CaptureBatch(&scene, state)) return;
    IDirect3D8* d3d = GxRecordCreate8(D3D8_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    DxDevice device{0, nullptr, 0, 0, 0, nullptr};
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device.device);
    device.inScene = 1;
    device.shad = DxShadStateCreate(0);
    DxShadResetState(&device);
    DxShadPasses(&device)->stageLimit = 4;
    const GrDdiCallbacks* before = DxDdiGetCallbacks();
    DxDdiSetCallbacks(&GR_DDI_CALLBACKS);
    u32 type = 0;
    s_vertices8 = DxBufAllocVertices(DxBufHeap(&device), &device, 0x112, 32, 24, &type, false);
    s_indices8 = DxBufAllocIndices(DxBufHeap(&device), &device, 36, false);
    DxDrawOps ops = {};
    ops.prepareGeoset = PrepareGeoset8;
    DxDrawSetOps(&ops);
    const u32 length = static_cast<u32>(s_batch.size());
    GxRecordClearLog();
    DxDrawBatch(&device, s_batch.data(), length);
    const u32 calls = GxRecordLogCount();
    GxRecordSetLogging(false);
    for (auto _ : state) benchmark::DoNotOptimize(DxDrawBatch(&device, s_batch.data(), length));
    GxRecordSetLogging(true);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BatchParts());
    state.counters["calls_per_part"] = static_cast<double>(calls) / BatchParts();
    DxDrawSetOps(nullptr);
    if (before) DxDdiSetCallbacks(before);
    DxBufReleaseAll(&device);
    DxDrawStateFree(&device);
    DxShadStateDestroy(&device);
    device.device->Release();
    d3d->Release();
    scene.Frame();
}
BENCHMARK(BM_Dx8DrawBatchRecord)->Unit(benchmark::kMicrosecond);

// ---- Frames on OpenGL ----

void BM_DrawBatchGlFrame(benchmark::State& state) {
    if (!GxGlAvailable()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    Dx9DrawScene scene;
    if (!scene.Open(PLAT_GX_GL, Home())) {
        state.SkipWithError("no device");
        return;
    }
    const u32 parts = FrameParts();
    AddGrid(&scene, parts);
    // Textures, buffers and programs made; the second frame links the programs of the states the
    // first one left cached.
    scene.Frame();
    scene.Frame();
    const u32 before = GxGlDraws().fromBuffers;
    for (auto _ : state) scene.Frame();
    const u32 draws = GxGlDraws().fromBuffers - before;
    state.counters["draws"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawBatchGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw loop: the executor's context (current while a device lives), a framebuffer, program and
// buffers of its own, and per part the world-to-clip rows and the light uploaded before the draw.
template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

const char* const RAW_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 3) in vec3 normal;
uniform vec4 c[6];
out vec4 colour;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
    colour = c[5] * max(dot(normal, c[4].xyz), 0.0) + vec4(0.1, 0.0, 0.0, 1.0);
}
)";
const char* const RAW_FRAGMENT = R"(#version 330 core
in vec4 colour;
out vec4 result;
void main() { result = colour; }
)";

void BM_DrawBatchRawGl(benchmark::State& state) {
    if (!GxGlAvailable()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    Dx9DrawScene scene;  // holds the context
    if (!scene.Open(PLAT_GX_GL, Home())) {
        state.SkipWithError("no device");
        return;
    }
    // The box's own vertices (position, normal, texture pair) and indices.
    const float lo[3] = {-0.05f, -0.05f, -0.05f}, hi[3] = {0.05f, 0.05f, 0.05f};
    HandleRecord* box = GrBuildBoxGeoset(lo, hi);
    const CGrGeoset* g = GrGeosetFromHandle(box);
    std::vector<float> vertices(GrGeosetGetVertexCount(g) * 8);
    std::vector<u16> indices(GrGeosetGetIndexCount(g));
    u32 vertexCursor = 0, indexCursor = 0;
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    GrGeosetAppend(g, vertices.data(), GR_BUILD_FORMAT, indices.data(), &vertexCursor, &indexCursor, nullptr,
                   identity);
    HandleClose(box);

    constexpr u32 FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOUR0 = 0x8CE0, DEPTH_STENCIL = 0x821A;
    constexpr u32 RGBA8 = 0x8058, DEPTH24_STENCIL8 = 0x88F0, COLOUR_BIT = 0x4000, DEPTH_BIT = 0x100;
    constexpr u32 ARRAY = 0x8892, ELEMENTS = 0x8893, STATIC = 0x88E4, FLOAT = 0x1406, USHORT = 0x1403;
    constexpr u32 TRIANGLES = 4, DEPTH_TEST = 0x0B71, VERTEX_SHADER = 0x8B31, FRAGMENT_SHADER = 0x8B30;
    auto genFramebuffers = Gl<void (*)(int, u32*)>("glGenFramebuffers");
    auto bindFramebuffer = Gl<void (*)(u32, u32)>("glBindFramebuffer");
    auto genRenderbuffers = Gl<void (*)(int, u32*)>("glGenRenderbuffers");
    auto bindRenderbuffer = Gl<void (*)(u32, u32)>("glBindRenderbuffer");
    auto storage = Gl<void (*)(u32, u32, int, int)>("glRenderbufferStorage");
    auto attach = Gl<void (*)(u32, u32, u32, u32)>("glFramebufferRenderbuffer");
    auto viewport = Gl<void (*)(int, int, int, int)>("glViewport");
    auto clearColour = Gl<void (*)(float, float, float, float)>("glClearColor");
    auto clear = Gl<void (*)(u32)>("glClear");
    auto enable = Gl<void (*)(u32)>("glEnable");
    auto finish = Gl<void (*)()>("glFinish");
    auto createShader = Gl<u32 (*)(u32)>("glCreateShader");
    auto shaderSource = Gl<void (*)(u32, int, const char* const*, const int*)>("glShaderSource");
    auto compileShader = Gl<void (*)(u32)>("glCompileShader");
    auto createProgram = Gl<u32 (*)()>("glCreateProgram");
    auto attachShader = Gl<void (*)(u32, u32)>("glAttachShader");
    auto linkProgram = Gl<void (*)(u32)>("glLinkProgram");
    auto useProgram = Gl<void (*)(u32)>("glUseProgram");
    auto uniformAt = Gl<int (*)(u32, const char*)>("glGetUniformLocation");
    auto uniform4fv = Gl<void (*)(int, int, const float*)>("glUniform4fv");
    auto genVertexArrays = Gl<void (*)(int, u32*)>("glGenVertexArrays");
    auto bindVertexArray = Gl<void (*)(u32)>("glBindVertexArray");
    auto genBuffers = Gl<void (*)(int, u32*)>("glGenBuffers");
    auto bindBuffer = Gl<void (*)(u32, u32)>("glBindBuffer");
    auto bufferData = Gl<void (*)(u32, std::ptrdiff_t, const void*, u32)>("glBufferData");
    auto attribPointer = Gl<void (*)(u32, int, u32, u8, int, const void*)>("glVertexAttribPointer");
    auto enableAttrib = Gl<void (*)(u32)>("glEnableVertexAttribArray");
    auto draw = Gl<void (*)(u32, u32, u32, int, u32, const void*, int)>("glDrawRangeElementsBaseVertex");

    u32 fbo, rb[2], vao, buffers[2];
    genFramebuffers(1, &fbo);
    bindFramebuffer(FRAMEBUFFER, fbo);
    genRenderbuffers(2, rb);
    bindRenderbuffer(RENDERBUFFER, rb[0]);
    storage(RENDERBUFFER, RGBA8, Dx9DrawScene::EDGE, Dx9DrawScene::EDGE);
    attach(FRAMEBUFFER, COLOUR0, RENDERBUFFER, rb[0]);
    bindRenderbuffer(RENDERBUFFER, rb[1]);
    storage(RENDERBUFFER, DEPTH24_STENCIL8, Dx9DrawScene::EDGE, Dx9DrawScene::EDGE);
    attach(FRAMEBUFFER, DEPTH_STENCIL, RENDERBUFFER, rb[1]);
    const u32 program = createProgram();
    for (auto [kind, text] : {std::pair{VERTEX_SHADER, RAW_VERTEX}, std::pair{FRAGMENT_SHADER, RAW_FRAGMENT}}) {
        const u32 shader = createShader(kind);
        shaderSource(shader, 1, &text, nullptr);
        compileShader(shader);
        attachShader(program, shader);
    }
    linkProgram(program);
    const int constants = uniformAt(program, "c");
    genVertexArrays(1, &vao);
    bindVertexArray(vao);
    genBuffers(2, buffers);
    bindBuffer(ARRAY, buffers[0]);
    bufferData(ARRAY, static_cast<std::ptrdiff_t>(vertices.size() * 4), vertices.data(), STATIC);
    bindBuffer(ELEMENTS, buffers[1]);
    bufferData(ELEMENTS, static_cast<std::ptrdiff_t>(indices.size() * 2), indices.data(), STATIC);
    attribPointer(0, 3, FLOAT, 0, 32, nullptr);
    attribPointer(3, 3, FLOAT, 0, 32, reinterpret_cast<const void*>(12));
    enableAttrib(0);
    enableAttrib(3);

    // Each part's rows: a box of the grid's size on its place in clip space.
    const u32 parts = FrameParts();
    u32 side = 1;
    while (side * side < parts) ++side;
    std::vector<float> rows(parts * 24);
    for (u32 i = 0; i < parts; ++i) {
        float* c = &rows[i * 24];
        const float scale = 4.0f / static_cast<float>(side);
        const float x = -1.0f + 2.0f * (0.5f + static_cast<float>(i % side)) / static_cast<float>(side);
        const float y = -1.0f + 2.0f * (0.5f + static_cast<float>(i / side)) / static_cast<float>(side);
        const float all[24] = {scale, 0, 0, x, 0, scale, 0, y, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1,
                               0.3f,  -0.5f, 0.8f, 0, 1, 0, 0, 1};
        std::memcpy(c, all, sizeof all);
    }
    clearColour(0.125f, 0.19f, 0.25f, 1.0f);
    enable(DEPTH_TEST);
    useProgram(program);
    const u32 last = static_cast<u32>(vertices.size() / 8 - 1), count = static_cast<u32>(indices.size());
    for (auto _ : state) {
        viewport(0, 0, Dx9DrawScene::EDGE, Dx9DrawScene::EDGE);
        clear(COLOUR_BIT | DEPTH_BIT);
        for (u32 i = 0; i < parts; ++i) {
            uniform4fv(constants, 6, &rows[i * 24]);
            draw(TRIANGLES, 0, last, static_cast<int>(count), USHORT, nullptr, 0);
        }
        finish();
    }
    state.counters["draws"] =
        benchmark::Counter(static_cast<double>(parts) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    bindFramebuffer(FRAMEBUFFER, 0);
}
BENCHMARK(BM_DrawBatchRawGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
