// The performance overlay: a frame of one graph (two series, two toggles) at 1024 x 768 on the
// OpenGL executor (llvmpipe here) through opcode 15, against a raw OpenGL loop drawing the same
// vertex arrays on the executor's context; and the label text of a title texture drawn through the
// overlay's path against FreeType rendering the same strings alone. QZ_BENCH_SMOKE=1 runs small.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxTwinHud.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/DxHudTestCore.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

using namespace DxHudTestCore;

// Measures what the performance overlay costs per frame and what its label text costs, each
// against a bare version. HudScene does the setup for both frame benchmarks: it switches the
// platform configuration to the OpenGL executor, creates a windowed device, turns the overlay on
// and feeds graph 1 until it has a history. One benchmark then goes on sampling and presenting,
// while the raw one draws the vertex arrays that graph holds. The text pair rasterises the shared
// TITLES and needs no device.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
// The device settings, the raw loop's framebuffer and its shader's target size all take their
// width from here, so both frame benchmarks cover the same area.
u32 Width() {
    return Smoke() ? 256 : 1024;
}
u32 Height() {
    return Smoke() ? 256 : 768;
}

// A device on the OpenGL executor with the overlay on and one graph laid out.
struct HudScene {
    // Copied before Open changes the configuration, so that the destructor can put it back, also
    // after an Open that failed.
    PlatConfig saved = *PlatConfigGet();
    // A member and not a local of Open, because its address is handed to the back-end and must
    // stay valid until the device is destroyed.
    GrDdiCallbacks table{};
    IDx9::Dx9Device* d = nullptr;
    std::string home;

    bool Open() {
        if (!GxGlAvailable()) return false;
        // The process id keeps two runs at the same time out of each other's folder.
        home = (std::filesystem::temp_directory_path() / ("qz-hud-bench-" + std::to_string(::getpid())))
                   .string();
        std::filesystem::create_directories(home);
        PlatConfig c = saved;
        c.gx = PLAT_GX_GL;
        std::snprintf(c.home, sizeof c.home, "%s", home.c_str());
        PlatConfigSet(&c);
        GxModuleRegister();
        Dx9TestCore::Reset();
        // The size must be in the settings before CreateDevice, and after Reset.
        Dx9TestCore::S().settings[IDx9::DX9_PROFILE_WINDOWED][10] = Width();
        Dx9TestCore::S().settings[IDx9::DX9_PROFILE_WINDOWED][11] = Height();
        u32 result = 1;
        d = Dx9TestCore::CreateDevice(IDx9::DX9_PROFILE_WINDOWED, &result);
        // Creation counts as done only when there is a record, the apply command returns 0 and the
        // record holds a real device. A false return leaves the tidying to the destructor, which
        // copes with a half-open scene.
        if (!d ||
            Dx9TestCore::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {IDx9::DX9_APPLY_ALL_BITS}) !=
                0 ||
            !d->device)
            return false;
        table = WithGraphs(*Dx9TestCore::Table());
        IDx9::Dx9DdiSetCallbacks(&table);
        // The graph table is shared state of the test core, so graphs of an earlier scene are
        // dropped before graph 1 is defined.
        s_graphs.clear();
        s_graphs[1] = TwoByTwo();
        Dx9TestCore::Run(GR_CMD_PERF_OVERLAY, GR_CMD_SIZE_PERF_OVERLAY, {1});
        Sample(0);
        Present();  // the first layout
        // Together with sample 0 this makes 500 samples, with no present between them.
        for (u32 i = 1; i < 500; ++i) Sample(i);
        return Graph() != nullptr;
    }
    void Sample(u32 i) {
        // The first series swings between 10 and 90, with a period of about 63 samples. The second
        // is a sawtooth: sample 49 gives 98, sample 50 drops back to 0.
        const float s[2] = {50.0f + 40.0f * std::sin(static_cast<float>(i) * 0.1f),
                            static_cast<float>(i % 50) * 2.0f};
        const std::vector<u8> r = SamplesRecord(1, s);
        Dx9DdiExecute(0, GR_CMD_SIZE_PERF_SAMPLES, r.data());
    }
    static void Present() { Dx9TestCore::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}); }
    // Null until the overlay exists and has made graph 1, the same number Open defines and Sample
    // feeds; Open uses this as its last check.
    const DxPerfGraph* Graph() const { return d && d->perfOverlay ? d->perfOverlay->graphs[1] : nullptr; }
    // Order matters: the device goes while its callbacks and configuration are still in place,
    // then Direct3D is unbound, and only after that do the saved configuration return and the
    // folder go.
    ~HudScene() {
        if (d) Dx9TestCore::Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
        IDx9::Dx9UnbindDirect3D();
        PlatMsg m;
        // Drains the message queue, so that nothing left over from this scene reaches the next
        // one.
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&saved);
        // With an error code the removal reports failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
};

// One sample and one presented frame with the overlay.
void BM_DxHudFrameGl(benchmark::State& state) {
    HudScene scene;
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    u32 i = 0;
    for (auto _ : state) {
        scene.Sample(i++);
        HudScene::Present();
    }
}
// Real time, because llvmpipe rasterises on threads of its own, which the CPU time of the calling
// thread would miss.
BENCHMARK(BM_DxHudFrameGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The caller spells out the signature, and nothing checks it against the real function: a wrong
// parameter type still compiles.
template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

// Turns pixel positions into clip space with y pointing down. At 1024 x 768, (0, 0) becomes (-1,
// 1), the top left corner, and (512, 384) becomes (0, 0). The z and w of the vertex are ignored.
const char* const RAW_VERTEX = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 uv;
uniform vec2 target;
out vec4 colour;
out vec2 texel;
void main() {
    gl_Position = vec4(position.x * 2.0 / target.x - 1.0, 1.0 - position.y * 2.0 / target.y, 0.0, 1.0);
    colour = diffuse;
    texel = uv;
}
)";
// One program serves lines and labels; the integer uniform picks between plain colour and colour
// times texel, which saves switching programs within a frame.
const char* const RAW_FRAGMENT = R"(#version 330 core
in vec4 colour;
in vec2 texel;
uniform sampler2D labels;
uniform int textured;
out vec4 result;
void main() { result = textured != 0 ? colour * texture(labels, texel) : colour; }
)";

// The same arrays drawn the way the overlay's calls ask: each uploaded to a stream buffer and drawn.
void BM_DxHudRawGl(benchmark::State& state) {
    HudScene scene;  // its device holds the context
    if (!scene.Open()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    // The loop below neither samples nor presents, so these arrays stay as Open left them. The raw
    // figure therefore holds upload and drawing only, without the work of taking in samples.
    const DxPerfGraph& g = *scene.Graph();
    constexpr u32 FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOUR0 = 0x8CE0, RGBA8 = 0x8058;
    constexpr u32 ARRAY = 0x8892, STREAM = 0x88E0, FLOAT = 0x1406, UBYTE = 0x1401, BGRA = 0x80E1;
    constexpr u32 LINES = 1, LINE_STRIP = 3, TRIANGLES = 4, BLEND = 0x0BE2, SRC_ALPHA = 0x0302;
    constexpr u32 INV_SRC_ALPHA = 0x0303, VERTEX_SHADER = 0x8B31, FRAGMENT_SHADER = 0x8B30,
                  TEXTURE_2D = 0x0DE1;
    constexpr u32 RGBA = 0x1908, MIN_FILTER = 0x2801, MAG_FILTER = 0x2800, NEAREST = 0x2600,
                  COLOUR_BIT = 0x4000;
    auto genFramebuffers = Gl<void (*)(int, u32*)>("glGenFramebuffers");
    auto bindFramebuffer = Gl<void (*)(u32, u32)>("glBindFramebuffer");
    auto genRenderbuffers = Gl<void (*)(int, u32*)>("glGenRenderbuffers");
    auto bindRenderbuffer = Gl<void (*)(u32, u32)>("glBindRenderbuffer");
    auto storage = Gl<void (*)(u32, u32, int, int)>("glRenderbufferStorage");
    auto attach = Gl<void (*)(u32, u32, u32, u32)>("glFramebufferRenderbuffer");
    auto viewport = Gl<void (*)(int, int, int, int)>("glViewport");
    auto clear = Gl<void (*)(u32)>("glClear");
    auto enable = Gl<void (*)(u32)>("glEnable");
    auto blendFunc = Gl<void (*)(u32, u32)>("glBlendFunc");
    auto finish = Gl<void (*)()>("glFinish");
    auto createShader = Gl<u32 (*)(u32)>("glCreateShader");
    auto shaderSource = Gl<void (*)(u32, int, const char* const*, const int*)>("glShaderSource");
    auto compileShader = Gl<void (*)(u32)>("glCompileShader");
    auto createProgram = Gl<u32 (*)()>("glCreateProgram");
    auto attachShader = Gl<void (*)(u32, u32)>("glAttachShader");
    auto linkProgram = Gl<void (*)(u32)>("glLinkProgram");
    auto useProgram = Gl<void (*)(u32)>("glUseProgram");
    auto uniformAt = Gl<int (*)(u32, const char*)>("glGetUniformLocation");
    auto uniform2f = Gl<void (*)(int, float, float)>("glUniform2f");
    auto uniform1i = Gl<void (*)(int, int)>("glUniform1i");
    auto genVertexArrays = Gl<void (*)(int, u32*)>("glGenVertexArrays");
    auto bindVertexArray = Gl<void (*)(u32)>("glBindVertexArray");
    auto genBuffers = Gl<void (*)(int, u32*)>("glGenBuffers");
    auto bindBuffer = Gl<void (*)(u32, u32)>("glBindBuffer");
    auto bufferData = Gl<void (*)(u32, std::ptrdiff_t, const void*, u32)>("glBufferData");
    auto attribPointer = Gl<void (*)(u32, int, u32, u8, int, const void*)>("glVertexAttribPointer");
    auto enableAttrib = Gl<void (*)(u32)>("glEnableVertexAttribArray");
    auto disableAttrib = Gl<void (*)(u32)>("glDisableVertexAttribArray");
    auto drawArrays = Gl<void (*)(u32, int, int)>("glDrawArrays");
    auto genTextures = Gl<void (*)(int, u32*)>("glGenTextures");
    auto bindTexture = Gl<void (*)(u32, u32)>("glBindTexture");
    auto texImage = Gl<void (*)(u32, int, int, int, int, int, u32, u32, const void*)>("glTexImage2D");
    auto texParameter = Gl<void (*)(u32, u32, int)>("glTexParameteri");

    u32 fbo, rb, vao, stream, textures[4];
    genFramebuffers(1, &fbo);
    bindFramebuffer(FRAMEBUFFER, fbo);
    genRenderbuffers(1, &rb);
    bindRenderbuffer(RENDERBUFFER, rb);
    storage(RENDERBUFFER, RGBA8, static_cast<int>(Width()), static_cast<int>(Height()));
    attach(FRAMEBUFFER, COLOUR0, RENDERBUFFER, rb);
    const u32 program = createProgram();
    for (auto [kind, text] :
         {std::pair{VERTEX_SHADER, RAW_VERTEX}, std::pair{FRAGMENT_SHADER, RAW_FRAGMENT}}) {
        const u32 shader = createShader(kind);
        shaderSource(shader, 1, &text, nullptr);
        compileShader(shader);
        attachShader(program, shader);
    }
    linkProgram(program);
    // glUniform calls act on the program in use, so this has to come before them.
    useProgram(program);
    uniform2f(uniformAt(program, "target"), static_cast<float>(Width()), static_cast<float>(Height()));
    const int textured = uniformAt(program, "textured");
    // A core profile context has no default vertex array object, so one must be bound before
    // attributes can be set.
    genVertexArrays(1, &vao);
    bindVertexArray(vao);
    genBuffers(1, &stream);
    bindBuffer(ARRAY, stream);
    // White label textures of the overlay's sizes.
    const DxHudLabels* labels[4] = {&g.value, &g.title, &g.legend, &g.toggle};
    genTextures(4, textures);
    for (u32 i = 0; i < 4; ++i) {
        // Full white leaves the quad's colour unchanged when multiplied; the text itself plays no
        // part here.
        std::vector<u8> texels(static_cast<size_t>(DxTwin::HUD_LABEL_WIDTH) * labels[i]->height * 4, 0xFF);
        bindTexture(TEXTURE_2D, textures[i]);
        texImage(TEXTURE_2D, 0, static_cast<int>(RGBA8), DxTwin::HUD_LABEL_WIDTH,
                 static_cast<int>(labels[i]->height), 0, RGBA, UBYTE, texels.data());
        // Needed for more than looks: the default minifying filter expects mipmaps, and with level
        // 0 alone the texture would be incomplete.
        texParameter(TEXTURE_2D, MIN_FILTER, NEAREST);
        texParameter(TEXTURE_2D, MAG_FILTER, NEAREST);
    }
    enable(BLEND);
    blendFunc(SRC_ALPHA, INV_SRC_ALPHA);
    auto drawUp = [&](u32 mode, const void* data, size_t count, int stride, bool uv) {
        // Giving the buffer new storage for each draw lets the driver keep the previous contents
        // for a draw still in flight, instead of waiting for it.
        bufferData(ARRAY, static_cast<std::ptrdiff_t>(count * stride), data, STREAM);
        attribPointer(0, 4, FLOAT, 0, stride, nullptr);
        attribPointer(1, 4, BGRA, 1, stride, reinterpret_cast<const void*>(16));
        enableAttrib(0);
        enableAttrib(1);
        if (uv) {
            // The texture pair follows 16 bytes of position and 4 of colour, so it starts at byte
            // 20.
            attribPointer(2, 2, FLOAT, 0, stride, reinterpret_cast<const void*>(20));
            enableAttrib(2);
        } else {
            // Attribute 2 would otherwise stay enabled from the labels of the frame before, with a
            // pointer laid out for the larger quad vertex.
            disableAttrib(2);
        }
        drawArrays(mode, 0, static_cast<int>(count));
    };
    for (auto _ : state) {
        viewport(0, 0, static_cast<int>(Width()), static_cast<int>(Height()));
        clear(COLOUR_BIT);
        uniform1i(textured, 0);
        drawUp(LINES, g.lines.data(), g.lines.size(), sizeof(DxHudVertex), false);
        // A strip for each entry of points; a single strip would join the end of one to the start
        // of the next.
        for (const auto& p : g.points) drawUp(LINE_STRIP, p.data(), p.size(), sizeof(DxHudVertex), false);
        uniform1i(textured, 1);
        for (u32 i = 0; i < 4; ++i) {
            bindTexture(TEXTURE_2D, textures[i]);
            drawUp(TRIANGLES, labels[i]->quads.data(), labels[i]->quads.size(), sizeof(DxHudQuadVertex),
                   true);
        }
        // Waits until the drawing is done, so that the rasterising falls inside the iteration that
        // asked for it.
        finish();
    }
    // Lets go of the private framebuffer before the scene, destroyed on return, uses the context
    // again to close its device.
    bindFramebuffer(FRAMEBUFFER, 0);
}
BENCHMARK(BM_DxHudRawGl)->Unit(benchmark::kMicrosecond)->UseRealTime();

const char16_t* const TITLES[3] = {u"Frame time and draws per second", u"Legend", u"Toggles"};

// The title texture's text through the overlay's path (UTF-16 in, alpha rows out).
void BM_DxHudLabelText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DxTwin::HudRasterise(3, TITLES, 64));
}
BENCHMARK(BM_DxHudLabelText)->Unit(benchmark::kMicrosecond);

// The same strings rendered by FreeType alone into a 128 x 64 coverage buffer.
void BM_FreeTypeSameStrings(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
        state.SkipWithError("no DejaVu Sans here");
        // If FreeType started but the font didn't open, the library still has to be closed; if it
        // never started, the pointer is null.
        if (library) FT_Done_FreeType(library);
        return;
    }
    // A width of 0 means the same as the height, so glyphs are set at 13 pixels, which suits rows
    // of 16.
    FT_Set_Pixel_Sizes(face, 0, 13);
    std::vector<u8> coverage(128 * 64);
    for (auto _ : state) {
        // Clearing is part of the timed work, since each iteration starts from an empty buffer.
        std::fill(coverage.begin(), coverage.end(), 0);
        for (u32 row = 0; row < 3; ++row) {
            i32 pen = 0;
            // The walk ends at the terminating zero or once the pen has passed the right edge, so
            // a long title is cut off.
            for (const char16_t* c = TITLES[row]; *c && pen < 128; ++c) {
                // A character that fails to load is left out and takes no room, as the pen doesn't
                // move.
                if (FT_Load_Char(face, *c, FT_LOAD_RENDER)) continue;
                const FT_Bitmap& b = face->glyph->bitmap;
                // The baseline lies 12 pixels below the top of each row. In row 1, a glyph rising
                // 10 pixels above it starts at 16 + 12 - 10 = 18.
                const i32 top = static_cast<i32>(row * 16) + 12 - face->glyph->bitmap_top;
                for (u32 y = 0; y < b.rows; ++y)
                    for (u32 x = 0; x < b.width; ++x) {
                        const i32 px = pen + face->glyph->bitmap_left + static_cast<i32>(x);
                        const i32 py = top + static_cast<i32>(y);
                        // Clips to the buffer's width and to the glyph's own row, so a deep
                        // descender can't spill into the next line and a negative left bearing
                        // can't write before the row.
                        if (px >= 0 && px < 128 && py >= static_cast<i32>(row * 16) &&
                            py < static_cast<i32>(row * 16 + 16))
                            coverage[py * 128 + px] = b.buffer[y * b.pitch + x];
                    }
                // The advance is in 64ths of a pixel: 576 moves the pen by 9.
                pen += static_cast<i32>(face->glyph->advance.x >> 6);
            }
        }
        benchmark::DoNotOptimize(coverage.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeSameStrings)->Unit(benchmark::kMicrosecond);

}  // namespace
