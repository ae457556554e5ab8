/*
 * Carries out Direct3D 9 work on an OpenGL 3.3 core context that EGL provides without any window
 * surface. One executor per process owns the context and a list of devices, each with a
 * framebuffer of its own as back buffer. State calls mostly record values per device, and a draw
 * then binds the target, applies render states, clip planes and textures, and picks one of three
 * routes: a vertex shader, the fixed-function program of the buffers, or the program for
 * pre-transformed vertices. Start must succeed before GL work is asked for, and work that touches
 * GL first calls Current(), because the context belongs to one thread at a time. Presenting reads
 * the back buffer into memory for the window or a PNG dump, with no buffer swap.
 */
#include "Engine/Dx/Gx/GxGl.h"

#define EGL_NO_X11
#define MESA_EGL_NO_X11_HEADERS
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Png.h"
#include "Engine/Dx/Gx/GxGlBuf.h"
#include "Engine/Dx/Gx/GxGlClip.h"
#include "Engine/Dx/Gx/GxGlShader.h"
#include "Engine/Dx/Gx/GxGlSlots.h"
#include "Engine/Dx/Gx/GxGlStage.h"
#include "Engine/Dx/Gx/GxGlTex.h"
#include "Engine/Dx/Gx/GxGlTypes.h"
#include "Engine/Dx/Gx/GxLoss.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Thread/OsThread.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

// ---- OpenGL: the few names this executor uses (the values of the OpenGL registry) ----
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_NUM_EXTENSIONS = 0x821D;
constexpr GLenum GL_MAJOR_VERSION = 0x821B;
constexpr GLenum GL_MINOR_VERSION = 0x821C;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x100;
constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x400;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_DST_ALPHA = 0x0304;
constexpr GLenum GL_ONE_MINUS_DST_ALPHA = 0x0305;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
constexpr GLenum GL_SRC_ALPHA_SATURATE = 0x0308;
constexpr GLenum GL_FRONT_AND_BACK = 0x0408;
constexpr GLenum GL_LINE = 0x1B01;
constexpr GLenum GL_FILL = 0x1B02;
constexpr GLenum GL_POLYGON_OFFSET_FILL = 0x8037;
constexpr GLenum GL_POLYGON_OFFSET_LINE = 0x2A02;
constexpr GLenum GL_CW = 0x0900;
constexpr GLenum GL_CCW = 0x0901;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_STENCIL_TEST = 0x0B90;
// First of eight consecutive comparison values, 0x0200 to 0x0207, in the same order as Direct3D's
// 1 to 8; Comparison() relies on that to convert by adding an offset.
constexpr GLenum GL_NEVER = 0x0200;
constexpr GLenum GL_UPPER_LEFT = 0x8CA2;
constexpr GLenum GL_ZERO_TO_ONE = 0x935F;
constexpr GLenum GL_STREAM_DRAW = 0x88E0;
constexpr GLenum GL_POINTS = 0x0;
constexpr GLenum GL_LINES = 0x1;
constexpr GLenum GL_LINE_STRIP = 0x3;
constexpr GLenum GL_TRIANGLES = 0x4;
constexpr GLenum GL_TRIANGLE_STRIP = 0x5;
constexpr GLenum GL_TRIANGLE_FAN = 0x6;
constexpr GLenum GL_GPU_MEMORY_TOTAL_NVX = 0x9048;     // KiB
constexpr GLenum GL_TEXTURE_FREE_MEMORY_ATI = 0x87FC;  // KiB, first of four
constexpr GLenum GL_CLIP_DISTANCE0 = 0x3000;           // the others follow in order

// Every entry point, fetched through eglGetProcAddress.
#define GX_GL_ENTRIES(X)                                                                                 \
    X(const u8*, GetString, (GLenum name))                                                               \
    X(const u8*, GetStringi, (GLenum name, GLuint index))                                                \
    X(GLenum, GetError, ())                                                                              \
    X(void, GetIntegerv, (GLenum name, GLint * out))                                                     \
    X(void, GenFramebuffers, (GLsizei n, GLuint * out))                                                  \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* ids))                                          \
    X(void, BindFramebuffer, (GLenum target, GLuint id))                                                 \
    X(GLenum, CheckFramebufferStatus, (GLenum target))                                                   \
    X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint rb))     \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * out))                                                 \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* ids))                                         \
    X(void, BindRenderbuffer, (GLenum target, GLuint id))                                                \
    X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei w, GLsizei h))                   \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))                                          \
    X(void, DepthRange, (GLdouble nearZ, GLdouble farZ))                                                 \
    X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                           \
    X(void, Enable, (GLenum cap))                                                                        \
    X(void, Disable, (GLenum cap))                                                                       \
    X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                    \
    X(void, ClearDepth, (GLdouble z))                                                                    \
    X(void, ClearStencil, (GLint s))                                                                     \
    X(void, Clear, (GLbitfield mask))                                                                    \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                             \
    X(void, DepthMask, (GLboolean on))                                                                   \
    X(void, StencilMask, (GLuint mask))                                                                  \
    X(void, StencilMaskSeparate, (GLenum face, GLuint mask))                                             \
    X(void, StencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask))                     \
    X(void, StencilOpSeparate, (GLenum face, GLenum fail, GLenum depthFail, GLenum pass))                \
    X(void, DepthFunc, (GLenum func))                                                                    \
    X(void, BlendFunc, (GLenum source, GLenum dest))                                                     \
    X(void, PolygonMode, (GLenum face, GLenum mode))                                                     \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                              \
    X(void, FrontFace, (GLenum mode))                                                                    \
    X(void, CullFace, (GLenum mode))                                                                     \
    X(void, ClipControl, (GLenum origin, GLenum depth))                                                  \
    X(void, PixelStorei, (GLenum name, GLint value))                                                     \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out)) \
    X(void, Finish, ())                                                                                  \
    X(void, Uniform2f, (GLint location, GLfloat x, GLfloat y))                                           \
    X(void, GenVertexArrays, (GLsizei n, GLuint * out))                                                  \
    X(void, BindVertexArray, (GLuint id))                                                                \
    X(void, GenBuffers, (GLsizei n, GLuint * out))                                                       \
    X(void, BindBuffer, (GLenum target, GLuint id))                                                      \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                \
    X(void, VertexAttribPointer,                                                                         \
      (GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride, const void* offset)) \
    X(void, EnableVertexAttribArray, (GLuint index))                                                     \
    X(void, DisableVertexAttribArray, (GLuint index))                                                    \
    X(void, VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                  \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))

// One function pointer per row of GX_GL_ENTRIES, each null until StartGl fills it. The same list
// declares and loads the pointers, so a new entry point needs one row there, and StartGl then
// fails on drivers that do not provide it.
struct Gl {
#define GX_GL_MEMBER(ret, name, args) ret(*name) args = nullptr;
    GX_GL_ENTRIES(GX_GL_MEMBER)
#undef GX_GL_MEMBER
};

// ---- The Direct3D conventions, each mapped in one place ----

// Direct3D 9 samples pixel centres at whole screen coordinates, OpenGL half a pixel further on.
constexpr float PIXEL_CENTRE_SHIFT = 0.5f;
// With clip control's upper-left origin OpenGL reckons the winding as it appears on the screen,
// so Direct3D's front faces (clockwise) are OpenGL's clockwise ones, not its default.
constexpr GLenum FRONT_FACE_OF_CLOCKWISE = GL_CW;

// Render states by number, and their values.
constexpr u32 RS_ZENABLE = 7;
constexpr u32 RS_ZWRITEENABLE = 14;
constexpr u32 RS_CULLMODE = 22;
constexpr u32 RS_ZFUNC = 23;
constexpr u32 RS_FILLMODE = 8;
constexpr u32 RS_SRCBLEND = 19;
constexpr u32 RS_DESTBLEND = 20;
constexpr u32 RS_ALPHABLENDENABLE = 27;
constexpr u32 RS_COLORWRITEENABLE = 168;
// This state and RS_DEPTHBIAS hold the bits of a float in a DWORD; read them through StateFloat,
// since a plain conversion would turn 1.0 into 1065353216.
constexpr u32 RS_SLOPESCALEDEPTHBIAS = 175;
constexpr u32 RS_DEPTHBIAS = 195;
constexpr u32 RS_STENCILENABLE = 52;
constexpr u32 RS_STENCILFAIL = 53;  // then ZFAIL, PASS, FUNC, REF, MASK, WRITEMASK
constexpr u32 RS_CLIPPLANEENABLE = 152;
constexpr u32 RS_TWOSIDEDSTENCILMODE = 185;
// The counter-clockwise set ends after FUNC: it has no reference, mask or write mask of its own,
// so ApplyStencil takes those from the plain states for both windings.
constexpr u32 RS_CCW_STENCILFAIL = 186;  // then ZFAIL, PASS, FUNC
constexpr u32 FILL_WIREFRAME = 2;
// The depth buffer's resolution: a Direct3D bias is in depth units, OpenGL's in steps of it.
constexpr float DEPTH_STEPS = 16777215.0f;
// Names the winding to be removed, not the one that is kept. A value other than this and CULL_CCW
// switches culling off.
constexpr u32 CULL_CW = 2;
constexpr u32 CULL_CCW = 3;
constexpr u32 CMP_NEVER = 1;
constexpr u32 CMP_ALWAYS = 8;

// The pre-transformed layout: position (x, y, z, 1/w) first, then the diffuse colour.
constexpr u32 XYZRHW_BYTES = 16;
// Vertices of one call: the layer's own limit on primitives (the adapter reports it) times three.
constexpr u64 MAX_DRAW_VERTICES = 3ull * 0xFFFFF;

// Texture coordinate sets come in from GX_SLOT_TEXCOORD0 (6) on; sets without an array read (0, 0, 0, 1).
const char* const VERTEX_PROGRAM = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 6) in vec4 texcoordIn[8];
uniform vec2 target;
uniform vec2 shift;
out vec4 gxD0;
out vec4 gxD1;
out vec4 gxT[8];
out float gxFog;
void main() {
    float w = position.w != 0.0 ? 1.0 / position.w : 1.0;
    vec2 ndc = vec2((position.x + shift.x) / target.x * 2.0 - 1.0, 1.0 - (position.y + shift.y) / target.y * 2.0);
    gl_Position = vec4(ndc * w, position.z * w, w);
    gxD0 = diffuse;
    gxD1 = vec4(0.0);
    for (int i = 0; i < 8; ++i) gxT[i] = texcoordIn[i];
    gxFog = 1.0;
}
)";

// Video memory reported when the driver tells none (llvmpipe, most drivers but NVIDIA's and
// AMD's): enough for every feature that asks for a minimum.
constexpr u32 DEFAULT_VIDEO_MEMORY = 256u << 20;
// The largest KiB count whose byte value still fits 32 bits: 4095 * 1024 = 4193280 KiB, or
// 4293918720 bytes. One MiB more, 4194304 KiB, would become 0 when shifted left by 10 in a u32.
constexpr GLint MAX_VIDEO_KIB = 4095 << 10;
// Reported as the refresh rate of the current mode and of each listed mode; the real rate of the
// display is not asked for.
constexpr u32 DESKTOP_REFRESH = 60;
struct ModeSize {
    u32 width, height;
};
// Describe walks this table in order and puts the desktop's size in front of the first entry that
// is both wider and higher, so a new size belongs after the smaller ones.
constexpr ModeSize MODE_SIZES[] = {{640, 480},   {800, 600},  {1024, 768},  {1280, 720},
                                   {1280, 1024}, {1600, 900}, {1600, 1200}, {1920, 1080}};

// Both formats lie in memory as B, G, R, A bytes, so ReadRows can serve them with the same GL_BGRA
// read; they differ only in whether the fourth byte means anything.
bool Is32Bit(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

// What the executor remembers for one Direct3D device between calls. The GL names here belong to
// the context, so they are made and deleted only while it is current.
struct GlDevice {
    u32 serial = 0;
    // The framebuffer and the colour storage live as long as the device. The depth name stays 0
    // until a swap chain first asks for a depth format, and is then kept and given new storage by
    // later swap chains.
    GLuint framebuffer = 0, colour = 0, depth = 0;
    GxSwapChain chain = {};
    bool viewportSet = false;  // false: the whole target
    // Meaningful only while viewportSet is true. It is kept as the caller gave it and cut to the
    // bound target at each use, because the target's size can differ from the back buffer's.
    D3DVIEWPORT9 viewport = {};
    // One plane equation of four floats per row. OnClipPlane only stores it; ApplyClip hands the
    // whole table on at the next draw.
    float clipPlanes[GX_GL_CLIP_PLANES][4] = {};
    // The pixel shader set: its code, and its fragment program once compiled (-1: none).
    std::vector<u32> pixelCode;
    i32 pixelShader = -1;
    // Four floats per register, so register n starts at index 4 * n. The values outlive a change
    // of pixel shader and go to m_stages with each draw.
    float pixelConstants[4 * GX_PS_CONSTANTS] = {};
};

// The receiving end of the Direct3D core: the core calls the On... methods, and this class turns
// them into GL calls or passes them to its helpers. m_textures owns textures and target selection,
// m_buffers the mirrored buffers and the fixed-function draws, m_shaders the vertex shaders, and
// m_stages the programs and the pixel shader that the others share. A setter's effect shows at the
// next draw or clear, not at once.
class GlExecutor final : public GxExecutor {
public:
    bool Start();
    bool Started() const { return m_started; }

    HRESULT OnCall(const GxCall& call) override { return GxLossOnCall(&m_loss, call); }
    const std::vector<GxAdapterProfile>& Adapters(u32) override { return m_adapters; }
    u32 LostPolls() override { return m_loss.lostPolls; }
    void OnReset() override { GxLossOnReset(&m_loss); }

    HRESULT OnSwapChain(u32 device, const GxSwapChain& chain) override;
    void OnDeviceGone(u32 device) override;
    void OnClear(u32 device, const GxClearWork& clear) override;
    void OnDraw(u32 device, const GxDrawWork& draw) override;
    void OnPresent(u32 device, u32 frame) override;
    bool OnReadBack(u32 device, const GxPixelRows& rows) override;
    HRESULT OnCreateShader(bool pixel, const u32* words, u32 count) override;
    void OnBufferWrite(const GxBufferWrite& write) override;
    void OnBufferGone(u32 buffer) override;
    bool OnDrawBuffers(u32 device, const GxBufferDraw& draw) override;
    void OnPixelShader(u32 device, const u32* words, u32 count) override;
    void OnPixelConstants(u32 device, u32 start, const float* values, u32 count) override;

    HRESULT OnCreateTexture(u32 device, const GxTextureWork& texture) override;
    void OnTextureGone(u32 device, u32 texture) override;
    void OnTextureDirty(u32 device, u32 texture, u32 face, u32 level, const RECT& rect) override;
    void OnTextureLod(u32 device, u32 texture, DWORD lod) override;
    void OnPreLoad(u32 device, u32 resource) override;
    void OnSetTexture(u32 device, DWORD stage, u32 texture) override;
    HRESULT OnCreateSurface(u32 device, const GxSurfaceRef& surface) override;
    void OnSurfaceGone(u32 device, u32 surface) override;
    void OnSetRenderTarget(u32 device, const GxSurfaceRef& target) override;
    void OnSetDepthSurface(u32 device, const GxSurfaceRef* depth) override;
    HRESULT OnStretch(u32 device, const GxSurfaceRef& source, const RECT* sourceRect,
                      const GxSurfaceRef& dest, const RECT* destRect, u32 filter) override;
    bool OnReadSurface(u32 device, const GxSurfaceRef& source, const GxPixelRows& rows) override;
    bool TextureImage(u32 texture, u32 face, u32 level, std::vector<u8>* out);

    void OnVertexShader(u32 device, const u32* words, u32 count) override;
    void OnVertexDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count) override;
    void OnVertexConstants(u32 device, u32 start, const float* values, u32 count) override;
    void OnViewport(u32 device, const D3DVIEWPORT9& viewport) override;
    void OnClipPlane(u32 device, DWORD index, const float* plane) override;

    // Handed to GxLossOnCall with each call and to GxLossOnReset on a reset. It can be filled by
    // GxGlLoadScript, and Start overwrites its lostFrame when the configuration names a nonzero
    // value.
    GxLoss m_loss;
    u32 m_presents = 0;
    // Counts draws whose vertices came with the call instead of from buffers, both those sent
    // through m_stream and those that m_buffers.DrawData accepted.
    u32 m_streamedDraws = 0;
    u32 m_pixelShadedDraws = 0;
    // Starts with the layer's default adapter, so index 0 exists even if OpenGL never starts;
    // Describe replaces the entry on success.
    std::vector<GxAdapterProfile> m_adapters = {GxDefaultAdapter()};

private:
    bool StartEgl();
    bool StartGl();
    void Describe();
    bool Current();
    void LetGo();
    GlDevice* Find(u32 serial);
    void UsePixelShader(GlDevice& d);
    GxGlTextures::Bound Target(const GlDevice& d);
    // The device's viewport cut to the bound target, made current; its size.
    GxGlTextures::Bound Viewport(const GlDevice& d, const GxGlTextures::Bound& target);
    // Packs the back buffer's names, depth format and size for m_textures, which needs them
    // whenever a device's own back buffer may be the target or the source.
    static GxGlTextures::Back BackOf(const GlDevice& d) {
        return {d.framebuffer, d.colour, d.depth, d.chain.depthFormat, d.chain.width, d.chain.height};
    }
    void ApplyDrawStates(const DWORD* states);
    void ApplyStencil(const DWORD* states, GLenum clockwise, GLenum counter);
    void ApplyClip(const GlDevice& d, const DWORD* states, bool pretransformed);
    bool ReadRows(const GlDevice& d, const GxPixelRows& rows);
    bool DrawShaded(const GlDevice& d, const GxBufferDraw& draw);
    void Dump(const GlDevice& d, u32 frame);
    void Show(const GlDevice& d);

    // Two flags, because a failed start must be told from one not yet tried: once m_tried is set,
    // the result in m_started is final for the process.
    bool m_tried = false, m_started = false;
    // Not closed anywhere in this class: the EGL and GL function pointers fetched through the
    // library are used for as long as the executor lives.
    void* m_library = nullptr;
    PFNEGLGETPROCADDRESSPROC m_getProc = nullptr;
    PFNEGLMAKECURRENTPROC m_makeCurrent = nullptr;
    PFNEGLGETCURRENTCONTEXTPROC m_getCurrent = nullptr;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    u32 m_currentThread = 0;  // the thread the context is current on; 0: none
    Gl m_gl;
    // The vertex shader of the pre-transformed program, the vertex array that core-profile drawing
    // requires, and the buffer refilled by draws that bring their own vertices.
    GLuint m_vertexShader = 0, m_vertexArray = 0, m_stream = 0;
    GxGlStages m_stages;
    // A copy of GL state, kept so that ApplyClip switches only the planes that changed. Code that
    // toggles a clip distance elsewhere on this context would make the copy wrong.
    u32 m_clipEnabled = 0;  // bit n: GL_CLIP_DISTANCE0 + n is on
    GxGlTextures m_textures;
    // Holds devices by value, so a pointer from Find() is good only until a device is added in
    // OnSwapChain or removed in OnDeviceGone.
    std::vector<GlDevice> m_devices;
    // Kept as a member so that presenting frames of the same size does not allocate anew each
    // time.
    std::vector<u8> m_frame;  // the last frame shown in a window
    GxGlShaders m_shaders;

public:
    GxGlBuffers m_buffers;
};

// Created on first use and never deleted, so no destructor runs at process exit and references
// into the executor, such as the adapter profile, stay valid until then.
GlExecutor& Exec() {
    static GlExecutor* executor = new GlExecutor();
    return *executor;
}

// Looks for the word as a whole entry of a space-separated list; a null list gives false. A hit
// inside a longer entry is passed over: for "ab" in "abc ab" the hit at 0 is followed by 'c', so
// the search goes on from 2 and accepts the hit at 4. The word must not be empty, since the search
// advances by its length.
bool HasWord(const char* list, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = list; p && (p = std::strstr(p, word)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}

// Tries once and remembers the outcome, so later calls cost nothing and a failure is not repeated.
// The context comes up current on this thread and is let go on success and on a failed StartGl
// alike, because the thread that later creates a device may be another one, and EGL allows a
// context on one thread at a time.
bool GlExecutor::Start() {
    if (m_tried) return m_started;
    m_tried = true;
    if (!StartEgl()) return false;
    if (!StartGl()) {
        LetGo();
        return false;
    }
    Describe();
    LetGo();
    // A configured value of 0 leaves m_loss as it is, including what a script loaded earlier put
    // there.
    if (const u32 at = PlatConfigGet()->gxLoseAt) m_loss.lostFrame = at;
    m_started = true;
    return true;
}

// Opens EGL at run time, so a system without it gets a logged refusal instead of a program that
// does not load. Each step needs the one before: the entry points, the platform check, the
// display, the API choice and then the context. On success the context is left current for
// StartGl.
bool GlExecutor::StartEgl() {
    m_library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        LogPrintA(0, "Graphics: libEGL.so.1 cannot be opened");
        return false;
    }
    // This one function comes from the library's symbol table; the other EGL functions and the GL
    // ones are then asked from it.
    m_getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(m_library, "eglGetProcAddress"));
    if (!m_getProc) return false;
    auto egl = [&](const char* name) { return m_getProc(name); };
    auto queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(egl("eglQueryString"));
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl("eglGetPlatformDisplayEXT"));
    auto initialise = reinterpret_cast<PFNEGLINITIALIZEPROC>(egl("eglInitialize"));
    auto bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(egl("eglBindAPI"));
    auto chooseConfig = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(egl("eglChooseConfig"));
    auto createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(egl("eglCreateContext"));
    m_makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(egl("eglMakeCurrent"));
    m_getCurrent = reinterpret_cast<PFNEGLGETCURRENTCONTEXTPROC>(egl("eglGetCurrentContext"));
    if (!queryString || !platformDisplay || !initialise || !bindApi || !chooseConfig || !createContext ||
        !m_makeCurrent || !m_getCurrent)
        return false;
    // Asked without a display, EGL lists its client extensions, and it returns null where it does
    // not know that query; HasWord treats null as a list without the word.
    if (!HasWord(queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        LogPrintA(0, "Graphics: EGL has no surfaceless platform");
        return false;
    }
    m_display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // The API must be bound before the context is created, because EGL's default is OpenGL ES and
    // createContext makes a context for the API bound at that moment.
    if (m_display == EGL_NO_DISPLAY || !initialise(m_display, &major, &minor) || !bindApi(EGL_OPENGL_API)) {
        LogPrintA(0, "Graphics: EGL does not start");
        return false;
    }
    // Every drawing goes to framebuffer objects: the context needs no surface of its own.
    const EGLint configWanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // No surface type is named, so EGL looks for window configs by default, and a platform without
    // windows may offer none. The context is then asked for without a config, which is enough
    // because nothing is ever drawn to an EGL surface.
    if (!chooseConfig(m_display, configWanted, &config, 1, &configs) || configs < 1)
        config = EGL_NO_CONFIG_KHR;
    const EGLint contextWanted[] = {EGL_CONTEXT_MAJOR_VERSION,
                                    3,
                                    EGL_CONTEXT_MINOR_VERSION,
                                    3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};
    m_context = createContext(m_display, config, EGL_NO_CONTEXT, contextWanted);
    // Current() uses m_makeCurrent and m_getCurrent, so it can be called only from this point on.
    if (m_context == EGL_NO_CONTEXT || !Current()) {
        LogPrintA(0, "Graphics: no OpenGL 3.3 core context");
        return false;
    }
    return true;
}

// Fills m_gl, checks what the context offers, sets the state that stays fixed, and starts the
// helpers in order of need: m_stages first, since it compiles the vertex program and is passed to
// m_buffers and m_shaders. False means the executor cannot be used; Start then lets the context
// go.
bool GlExecutor::StartGl() {
#define GX_GL_LOAD(ret, name, args)                                   \
    m_gl.name = reinterpret_cast<ret(*) args>(m_getProc("gl" #name)); \
    if (!m_gl.name) return false;
    GX_GL_ENTRIES(GX_GL_LOAD)
#undef GX_GL_LOAD
    GLint major = 0, minor = 0, count = 0;
    m_gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    m_gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    m_gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    // Clip control is core from OpenGL 4.5 on, so a newer context passes without naming the
    // extension. The check is needed even though the pointers were found: eglGetProcAddress may
    // return a pointer for a function the context does not support.
    bool clipControl = major > 4 || (major == 4 && minor >= 5), s3tc = false;
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(m_gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!e) continue;
        clipControl |= std::strcmp(e, "GL_ARB_clip_control") == 0;
        s3tc |= std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0;
    }
    // Compares the version as one number, so 3.3 gives 33 and passes while 3.2 gives 32 and does
    // not.
    if (major * 10 + minor < 33 || !clipControl || !s3tc) {
        LogPrintA(0, "Graphics: OpenGL %d.%d lacks %s", major, minor,
                  !clipControl ? "clip control" : "S3TC textures");
        return false;
    }
    // Sets the convention the rest relies on: row 0 is the top row and depth runs from 0 to 1, as
    // in Direct3D. Scissor and viewport rectangles and the rows read back can therefore be used
    // without flipping.
    m_gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    m_gl.FrontFace(FRONT_FACE_OF_CLOCKWISE);
    // The culled side stays GL_BACK for good. ApplyDrawStates chooses the winding to remove by
    // changing which one counts as front.
    m_gl.CullFace(GL_BACK);

    if (!m_stages.Start(m_getProc)) return false;
    m_vertexShader = m_stages.CompileVertex(VERTEX_PROGRAM, "the pre-transformed program", 0);
    if (!m_vertexShader || !m_textures.Start(m_getProc)) return false;
    m_gl.GenVertexArrays(1, &m_vertexArray);
    // A core profile draws nothing without a vertex array bound, and the attribute set-up is
    // recorded in whichever one is bound.
    m_gl.BindVertexArray(m_vertexArray);
    m_gl.GenBuffers(1, &m_stream);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_stream);
    if (m_gl.GetError() != 0 || !m_buffers.Start(m_getProc, &m_stages)) return false;
    if (!m_shaders.Start(m_getProc, &m_stages, PIXEL_CENTRE_SHIFT)) return false;
    // Drawing from buffers takes its own vertex array: the plain draw binds its own back.
    m_gl.BindVertexArray(m_vertexArray);
    return m_gl.GetError() == 0;
}

// The adapter: the layer's default answers with what OpenGL has, chosen so that no vendor rule
// applies (the default's vendor and device pair is in no table).
void GlExecutor::Describe() {
    GxAdapterProfile a = GxDefaultAdapter();
    std::snprintf(a.id.Driver, sizeof a.id.Driver, "gxgl");
    const char* renderer = reinterpret_cast<const char*>(m_gl.GetString(GL_RENDERER));
    std::snprintf(a.id.Description, sizeof a.id.Description, "%s", renderer ? renderer : "OpenGL");
    a.caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED;  // no full-screen gamma
    a.caps.TextureFilterCaps =
        D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    // Leaves out the anisotropic bit that the plain texture filter caps above include.
    a.caps.CubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    a.caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    a.multiSampleMask = 1;

    GLint kib = 0;
    GLint count = 0;
    m_gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(m_gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        GLint values[4] = {};
        if (e && std::strcmp(e, "GL_NVX_gpu_memory_info") == 0) {
            m_gl.GetIntegerv(GL_GPU_MEMORY_TOTAL_NVX, values);
            kib = values[0];
        } else if (e && std::strcmp(e, "GL_ATI_meminfo") == 0 && kib <= 0) {
            m_gl.GetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, values);
            kib = values[0];
        }
    }
    // Drops an error these vendor queries may have raised. Left in place, it would surface in the
    // next GetError check, and OnSwapChain for one would report a failure that is not its own.
    m_gl.GetError();
    // The field is 32 bits: a card with 4 GiB or more reports just under 4 GiB.
    a.videoMemory =
        kib > 0 ? static_cast<u32>(std::min<GLint>(kib, MAX_VIDEO_KIB)) << 10 : DEFAULT_VIDEO_MEMORY;

    PlatRect desk;
    PlatGetDesktopRect(&desk);
    const u32 dw = static_cast<u32>(desk.right - desk.left), dh = static_cast<u32>(desk.bottom - desk.top);
    // The current mode is always listed as 32-bit, whatever depth the desktop really has.
    a.current = {dw, dh, DESKTOP_REFRESH, D3DFMT_X8R8G8B8};
    a.modes.clear();
    // Lists the same sizes once per format, with the desktop's size exactly once in each. For a
    // 1366x768 desktop, 1600x900 is the first entry larger both ways, so the desktop goes in front
    // of it. 1920x1080 is found in the table and not added again, and 2560x1440 finds no larger
    // entry and is appended after the loop. Sizes above the desktop's are listed too.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        bool desktopListed = false;
        for (const ModeSize& m : MODE_SIZES) {
            if (m.width > dw && m.height > dh && !desktopListed) {
                a.modes.push_back({dw, dh, DESKTOP_REFRESH, f});
                desktopListed = true;
            }
            desktopListed |= m.width == dw && m.height == dh;
            a.modes.push_back({m.width, m.height, DESKTOP_REFRESH, f});
        }
        if (!desktopListed) a.modes.push_back({dw, dh, DESKTOP_REFRESH, f});
    }
    m_adapters = {a};
}

// Shaders must compile here as GLSL, so a translation fault shows at creation, where the caller
// can fall back.
HRESULT GlExecutor::OnCreateShader(bool pixel, const u32* words, u32 count) {
    std::string glsl;
    // With the context at hand the pixel shader is compiled for real, and the result is found
    // again by its words at draw time. Without it, only the translation to GLSL can be tested, so
    // a compile error would show at the first draw instead.
    if (pixel)
        return (Current() ? m_stages.PixelProgram(words, count) >= 0 : GxShaderPsToGlsl(words, count, &glsl))
                   ? D3D_OK
                   : D3DERR_INVALIDCALL;
    // The reported constant limit is also the one used for translation, so the same words get the
    // same answer here and in OnVertexShader.
    const u32 constants = m_adapters[0].caps.MaxVertexShaderConst;
    if (!Current()) return GxShaderVs11ToGlsl(words, count, constants, &glsl) ? D3D_OK : D3DERR_INVALIDCALL;
    return m_shaders.Prepare(words, count, constants) ? D3D_OK : D3DERR_INVALIDCALL;
}

void GlExecutor::OnVertexShader(u32 device, const u32* words, u32 count) {
    if (Current()) m_shaders.SetShader(device, words, count, m_adapters[0].caps.MaxVertexShaderConst);
}

// Only records the code, since no context may be current here. Null words mean that no pixel
// shader is set: the code becomes empty, whatever the count says. Resetting the index to -1 makes
// the next draw look the program up again.
void GlExecutor::OnPixelShader(u32 device, const u32* words, u32 count) {
    GlDevice* d = Find(device);
    if (!d) return;
    d->pixelCode.assign(words, words + (words ? count : 0));
    d->pixelShader = -1;
}

// Compiled at the first draw with it (the context is current there), then found by its words.
void GlExecutor::UsePixelShader(GlDevice& d) {
    if (d.pixelShader < 0 && !d.pixelCode.empty())
        d.pixelShader = m_stages.PixelProgram(d.pixelCode.data(), static_cast<u32>(d.pixelCode.size()));
    m_stages.SetPixel(d.pixelShader, d.pixelConstants);
    m_pixelShadedDraws += d.pixelShader >= 0;
}

void GlExecutor::OnPixelConstants(u32 device, u32 start, const float* values, u32 count) {
    GlDevice* d = Find(device);
    // The second test subtracts instead of adding, so a huge count cannot wrap around and pass. A
    // range that runs past the last register is dropped as a whole; nothing is written in part.
    if (d && start < GX_PS_CONSTANTS && count <= GX_PS_CONSTANTS - start)
        std::copy(values, values + 4ull * count, d->pixelConstants + 4ull * start);
}

// Does not make the context current, so m_shaders cannot count on one here; the same holds for
// OnVertexConstants.
void GlExecutor::OnVertexDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count) {
    m_shaders.SetDeclaration(device, elements, count);
}

void GlExecutor::OnVertexConstants(u32 device, u32 start, const float* values, u32 count) {
    m_shaders.SetConstants(device, start, values, count);
}

// Makes the context current on the calling thread, or reports that it cannot. It is the gate in
// front of GL work: on false, the caller must make no GL call. The thread number saves a switch
// when nothing has changed, but it is trusted only if EGL agrees that the current context is still
// this one.
bool GlExecutor::Current() {
    const u32 thread = OsThreadCurrentId();
    // Another context made current on this thread (a program's own OpenGL) takes ours away.
    if (m_currentThread == thread && m_getCurrent() == m_context) return true;
    // A context current on another thread cannot be taken (the core keeps a device on one thread).
    m_currentThread = 0;
    if (!m_makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return false;
    m_currentThread = thread;
    return true;
}

// Frees the context for other threads. EGL releases what is current on the calling thread, so this
// belongs on the thread that took the context. Without a holder it does nothing.
void GlExecutor::LetGo() {
    if (!m_currentThread) return;
    m_makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    m_currentThread = 0;
}

// A linear search, with null for an unknown serial. Callers treat null as a device that has had no
// swap chain yet, or is gone, and ignore the call or report failure.
GlDevice* GlExecutor::Find(u32 serial) {
    for (GlDevice& d : m_devices)
        if (d.serial == serial) return &d;
    return nullptr;
}

// Creates the device's entry on its first swap chain and otherwise reuses its GL names with new
// storage, so a reset or a new size needs no deletion. Viewport and render target fall back to the
// whole back buffer. Success requires both a complete framebuffer and no pending GL error;
// anything else is reported as E_OUTOFMEMORY.
HRESULT GlExecutor::OnSwapChain(u32 device, const GxSwapChain& chain) {
    if (!Current()) return E_FAIL;
    GlDevice* d = Find(device);
    if (!d) {
        m_devices.push_back({});
        d = &m_devices.back();
        d->serial = device;
        m_gl.GenFramebuffers(1, &d->framebuffer);
        m_gl.GenRenderbuffers(1, &d->colour);
    }
    d->chain = chain;
    d->viewportSet = false;
    // Has to come with the new storage: a render target chosen before would otherwise remain the
    // one that later draws bind.
    m_textures.ResetTarget(device);
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, d->framebuffer);
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, d->colour);
    const GLsizei w = static_cast<GLsizei>(chain.width), h = static_cast<GLsizei>(chain.height);
    m_gl.RenderbufferStorage(GL_RENDERBUFFER, chain.format == D3DFMT_R5G6B5 ? GL_RGB565 : GL_RGBA8, w, h);
    m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d->colour);
    // Takes off both depth and stencil before anything new goes on. Without this, a chain that
    // drops its depth format would keep the old buffer attached, and one that goes from D24S8 to
    // D16 would keep its stencil part.
    m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (chain.depthFormat != D3DFMT_UNKNOWN) {
        if (!d->depth) m_gl.GenRenderbuffers(1, &d->depth);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, d->depth);
        // Only D24S8 gets stencil bits and the combined attachment point; formats other than it
        // and D16 get plain 24-bit depth.
        const GLenum format = chain.depthFormat == D3DFMT_D24S8 ? GL_DEPTH24_STENCIL8
                              : chain.depthFormat == D3DFMT_D16 ? GL_DEPTH_COMPONENT16
                                                                : GL_DEPTH_COMPONENT24;
        m_gl.RenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        m_gl.FramebufferRenderbuffer(
            GL_FRAMEBUFFER, format == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
            GL_RENDERBUFFER, d->depth);
    }
    const bool complete = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // New depth storage reads as the farthest depth, so the first draws of a device that tests depth
    // by default land whether or not the depth was cleared.
    if (complete && chain.depthFormat != D3DFMT_UNKNOWN) {
        // A GL clear obeys the scissor test and the write masks, so these are opened first; a draw
        // with depth writes off would otherwise have left the clear without effect.
        m_gl.Disable(GL_SCISSOR_TEST);
        m_gl.DepthMask(1);
        m_gl.StencilMask(0xFF);
        m_gl.ClearDepth(1.0);
        m_gl.ClearStencil(0);
        m_gl.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    return m_gl.GetError() == 0 && complete ? D3D_OK : E_OUTOFMEMORY;
}

// Deletes the device's GL objects if the context can be taken, then removes the entry and what
// m_shaders holds for the device. Removing it moves later entries in m_devices, so the loop stops
// right after. An unknown serial changes nothing in the list.
void GlExecutor::OnDeviceGone(u32 device) {
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].serial != device) continue;
        if (Current()) {
            GlDevice& d = m_devices[i];
            m_gl.DeleteFramebuffers(1, &d.framebuffer);
            m_gl.DeleteRenderbuffers(1, &d.colour);
            if (d.depth) m_gl.DeleteRenderbuffers(1, &d.depth);
            m_textures.DeviceGone(device);
        }
        m_devices.erase(m_devices.begin() + static_cast<std::ptrdiff_t>(i));
        m_shaders.Forget(device);
        break;
    }
    // The context is let go with the last device, so another thread may take it.
    if (m_devices.empty()) {
        // Lets queued work complete before the context leaves this thread.
        if (m_currentThread) m_gl.Finish();
        LetGo();
    }
}

// Binds what the device draws into at present, either a target set by the caller or its back
// buffer, and returns its size and which of depth and stencil it has. It also resets the GL
// viewport and depth range to the full target, so Viewport() has to be called after it, never
// before.
GxGlTextures::Bound GlExecutor::Target(const GlDevice& d) {
    const GxGlTextures::Bound b = m_textures.BindTarget(d.serial, BackOf(d));
    m_gl.Viewport(0, 0, static_cast<GLsizei>(b.width), static_cast<GLsizei>(b.height));
    m_gl.DepthRange(0.0, 1.0);
    return b;
}

GxGlTextures::Bound GlExecutor::Viewport(const GlDevice& d, const GxGlTextures::Bound& target) {
    if (!d.viewportSet) return target;
    const D3DVIEWPORT9& v = d.viewport;
    // Rows count from the top under the clip control, as the viewport's do.
    const u32 x = v.X < target.width ? v.X : target.width, y = v.Y < target.height ? v.Y : target.height;
    const u32 w = v.Width < target.width - x ? v.Width : target.width - x;
    const u32 h = v.Height < target.height - y ? v.Height : target.height - y;
    m_gl.Viewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    const auto unit = [](float z) { return z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f; };  // NaN gives 0
    m_gl.DepthRange(unit(v.MinZ), unit(v.MaxZ));
    // The depth and stencil flags still describe the target; only the size becomes the viewport's,
    // which the draw routes need to turn pixel positions into clip space.
    GxGlTextures::Bound b = target;
    b.width = w, b.height = h;
    return b;
}

// Builds one mask for the colour, depth and stencil parts and applies it inside the viewport and
// the given rectangles. Parts the target does not have are left out of the mask, and if nothing
// remains no clear is made. The write masks are opened because a GL clear obeys them, and
// ApplyDrawStates sets the colour and depth ones again for the next draw.
void GlExecutor::OnClear(u32 device, const GxClearWork& clear) {
    GlDevice* d = Find(device);
    if (!d || !Current()) return;
    const GxGlTextures::Bound bound = Target(*d);
    GLbitfield mask = 0;
    if (clear.flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        m_gl.ColorMask(1, 1, 1, 1);
        // The colour word is 0xAARRGGBB, so 0x80FF0000 gives red 1.0, green and blue 0 and alpha
        // 128 / 255, about 0.50.
        const D3DCOLOR c = clear.colour;
        m_gl.ClearColor(static_cast<float>(c >> 16 & 0xFF) / 255.0f,
                        static_cast<float>(c >> 8 & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
                        static_cast<float>(c >> 24) / 255.0f);
    }
    if ((clear.flags & D3DCLEAR_ZBUFFER) && bound.depth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        m_gl.DepthMask(1);
        m_gl.ClearDepth(static_cast<GLdouble>(clear.z < 0.0f ? 0.0f : clear.z > 1.0f ? 1.0f : clear.z));
    }
    if ((clear.flags & D3DCLEAR_STENCIL) && bound.stencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        m_gl.StencilMask(0xFF);
        m_gl.ClearStencil(static_cast<GLint>(clear.stencil & 0xFF));
    }
    if (!mask) return;
    // A clear stays inside the viewport, as every draw does.
    i32 x0 = 0, y0 = 0, x1 = static_cast<i32>(bound.width), y1 = static_cast<i32>(bound.height);
    // glClear ignores the GL viewport, so the viewport has to become a rectangle for the scissor
    // test. Its corner is cut to the target here because Viewport() returns only the size.
    if (d->viewportSet) {
        const GxGlTextures::Bound v = Viewport(*d, bound);
        x0 = static_cast<i32>(d->viewport.X < bound.width ? d->viewport.X : bound.width);
        y0 = static_cast<i32>(d->viewport.Y < bound.height ? d->viewport.Y : bound.height);
        x1 = x0 + static_cast<i32>(v.width), y1 = y0 + static_cast<i32>(v.height);
    }
    const RECT whole = {x0, y0, x1, y1};
    // The short way, for the whole target with nothing to cut; the scissor test must be off, or an
    // old rectangle would limit the clear.
    if (!clear.count && !d->viewportSet) {
        m_gl.Disable(GL_SCISSOR_TEST);
        m_gl.Clear(mask);
        return;
    }
    // Each rectangle, cut to the viewport (rows count from the top, as the clip control has them).
    m_gl.Enable(GL_SCISSOR_TEST);
    // With no rectangles given the loop still runs once, over the viewport itself.
    const DWORD count = clear.count ? clear.count : 1;
    for (DWORD i = 0; i < count; ++i) {
        const RECT& r = clear.count ? clear.rects[i] : whole;
        const i32 left = r.left < x0 ? x0 : r.left, top = r.top < y0 ? y0 : r.top;
        const i32 right = r.right > x1 ? x1 : r.right, bottom = r.bottom > y1 ? y1 : r.bottom;
        // An empty overlap has to be skipped, since glScissor rejects a negative size and the
        // clear would then use the previous rectangle. With a viewport from 100 to 300 both ways,
        // a rectangle from 50 to 150 is cut to 100 to 150 and becomes Scissor(100, 100, 50, 50).
        if (left >= right || top >= bottom) continue;
        m_gl.Scissor(left, top, right - left, bottom - top);
        m_gl.Clear(mask);
    }
    // Draws do not set a scissor rectangle here, so leaving the test on would cut them to the last
    // cleared area.
    m_gl.Disable(GL_SCISSOR_TEST);
}

// Direct3D blend factors 1-11 (ZERO to SRCALPHASAT); anything else counts as the default's.
GLenum BlendFactor(DWORD factor, GLenum otherwise) {
    static constexpr GLenum FACTORS[] = {GL_ZERO,
                                         GL_ONE,
                                         GL_SRC_COLOR,
                                         GL_ONE_MINUS_SRC_COLOR,
                                         GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA,
                                         GL_DST_ALPHA,
                                         GL_ONE_MINUS_DST_ALPHA,
                                         GL_DST_COLOR,
                                         GL_ONE_MINUS_DST_COLOR,
                                         GL_SRC_ALPHA_SATURATE};
    // The table starts at factor 1, hence the subtraction: factor 5 reads index 4, GL_SRC_ALPHA.
    // Factor 0 and those above 11 never reach the table.
    return factor >= 1 && factor <= 11 ? FACTORS[factor - 1] : otherwise;
}

// Reads a float that was stored bit for bit in a DWORD, so 0x3F800000 gives 1.0. Copying the bytes
// avoids the undefined behaviour of a pointer cast.
float StateFloat(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Direct3D stencil operations 1-8 (KEEP to DECR); anything else keeps.
GLenum StencilOp(DWORD op) {
    static constexpr GLenum OPS[] = {0x1E00 /*keep*/, 0 /*zero*/,        0x1E01 /*replace*/,
                                     0x1E02 /*incr*/, 0x1E03 /*decr*/,   0x150A /*invert*/,
                                     0x8507 /*incr wrap*/, 0x8508 /*decr wrap*/};
    return op >= 1 && op <= 8 ? OPS[op - 1] : OPS[0];
}

// Both scales run never, less, equal, less-equal, greater, not-equal, greater-equal, always, so an
// offset is enough: 4 gives 0x0200 + 3, less-equal. A value out of range compares as always.
GLenum Comparison(DWORD func) {
    return func >= CMP_NEVER && func <= CMP_ALWAYS ? GL_NEVER + (func - CMP_NEVER) : GL_NEVER + (CMP_ALWAYS - 1);
}

// Sets blending, write masks, fill mode, depth bias, depth test, culling and stencil from the
// draw's states. Most of these are written in full on each draw, because clears, and draws of
// other devices on the same context, leave their own values behind.
void GlExecutor::ApplyDrawStates(const DWORD* states) {
    if (states[RS_ALPHABLENDENABLE]) {
        m_gl.Enable(GL_BLEND);
        // A factor out of range falls back to ONE for the source and ZERO for the destination,
        // which is the same as no blending.
        m_gl.BlendFunc(BlendFactor(states[RS_SRCBLEND], GL_ONE), BlendFactor(states[RS_DESTBLEND], GL_ZERO));
    } else {
        m_gl.Disable(GL_BLEND);
    }
    const DWORD write = states[RS_COLORWRITEENABLE];
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha; a value of 7 writes the colour and
    // keeps the target's alpha.
    m_gl.ColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
    m_gl.PolygonMode(GL_FRONT_AND_BACK, states[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE : GL_FILL);
    const float bias = StateFloat(states[RS_DEPTHBIAS]), slope = StateFloat(states[RS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        // Fill and line offsets are separate switches in OpenGL, and wireframe draws use the line
        // one, so both are set together.
        m_gl.Enable(GL_POLYGON_OFFSET_FILL);
        m_gl.Enable(GL_POLYGON_OFFSET_LINE);
        // Turns the bias into steps of a 24-bit depth buffer: 0.00001 * 16777215 is about 168
        // steps. The slope factor has the same meaning in both systems and passes through
        // unchanged.
        m_gl.PolygonOffset(slope, bias * DEPTH_STEPS);
    } else {
        m_gl.Disable(GL_POLYGON_OFFSET_FILL);
        m_gl.Disable(GL_POLYGON_OFFSET_LINE);
    }
    const bool depth = states[RS_ZENABLE] != 0;
    depth ? m_gl.Enable(GL_DEPTH_TEST) : m_gl.Disable(GL_DEPTH_TEST);
    m_gl.DepthMask(states[RS_ZWRITEENABLE] != 0);
    const DWORD func = states[RS_ZFUNC];
    // An unknown depth function becomes less-equal, Direct3D's default, and not the always that
    // Comparison() would give.
    m_gl.DepthFunc(func >= CMP_NEVER && func <= CMP_ALWAYS ? Comparison(func) : GL_NEVER + 3);
    // Direct3D culls faces of the named winding; front faces are the clockwise ones here.
    const DWORD cull = states[RS_CULLMODE];
    const bool clockwiseBack = cull == CULL_CW;
    // GL_BACK is the side that is culled, so removing clockwise faces means declaring
    // counter-clockwise ones to be front. For the other cull modes clockwise faces stay front, and
    // CULL_CCW then removes the counter-clockwise ones as back.
    m_gl.FrontFace(!clockwiseBack ? FRONT_FACE_OF_CLOCKWISE
                                  : (FRONT_FACE_OF_CLOCKWISE == GL_CCW ? GL_CW : GL_CCW));
    cull == CULL_CW || cull == CULL_CCW ? m_gl.Enable(GL_CULL_FACE) : m_gl.Disable(GL_CULL_FACE);
    // Which GL side the clockwise faces are on depends on the choice just made, so it is passed
    // along; fixed sides would swap the two stencil sets whenever CULL_CW is in force.
    ApplyStencil(states, clockwiseBack ? GL_BACK : GL_FRONT, clockwiseBack ? GL_FRONT : GL_BACK);
}

// The clockwise faces take the plain stencil states; the counter-clockwise ones the CCW states when
// two-sided stencil is on, else the plain ones too.
void GlExecutor::ApplyStencil(const DWORD* states, GLenum clockwise, GLenum counter) {
    if (!states[RS_STENCILENABLE]) {
        m_gl.Disable(GL_STENCIL_TEST);
        return;
    }
    m_gl.Enable(GL_STENCIL_TEST);
    const DWORD* plain = states + RS_STENCILFAIL;  // fail, z fail, pass, func, ref, mask, write mask
    // Moving the pointer lets the code below read either set with the same indices 0 to 3: ccw[3]
    // is state 189 with two-sided stencil and state 56 without it. Indices 4 to 6 must be read
    // from the plain set.
    const DWORD* ccw = states[RS_TWOSIDEDSTENCILMODE] ? states + RS_CCW_STENCILFAIL : plain;
    const GLint ref = static_cast<GLint>(plain[4] & 0xFF);
    m_gl.StencilFuncSeparate(clockwise, Comparison(plain[3]), ref, plain[5]);
    m_gl.StencilOpSeparate(clockwise, StencilOp(plain[0]), StencilOp(plain[1]), StencilOp(plain[2]));
    m_gl.StencilFuncSeparate(counter, Comparison(ccw[3]), ref, plain[5]);
    m_gl.StencilOpSeparate(counter, StencilOp(ccw[0]), StencilOp(ccw[1]), StencilOp(ccw[2]));
    m_gl.StencilMaskSeparate(GL_FRONT_AND_BACK, plain[6]);
}

// Pre-transformed vertices are already on the screen: user planes leave them alone.
void GlExecutor::ApplyClip(const GlDevice& d, const DWORD* states, bool pretransformed) {
    const u32 enabled = pretransformed ? 0 : states[RS_CLIPPLANEENABLE] & ((1u << GX_GL_CLIP_PLANES) - 1);
    for (u32 i = 0; i < GX_GL_CLIP_PLANES; ++i) {
        const u32 bit = 1u << i;
        if (!((enabled ^ m_clipEnabled) & bit)) continue;
        (enabled & bit) ? m_gl.Enable(GL_CLIP_DISTANCE0 + i) : m_gl.Disable(GL_CLIP_DISTANCE0 + i);
    }
    m_clipEnabled = enabled;
    m_buffers.SetClipPlanes(d.clipPlanes, enabled);
    m_shaders.SetClipPlanes(d.clipPlanes, enabled);
}

// Draws vertices that come with the call. A vertex shader that takes the format has priority,
// other layouts without one go to m_buffers.DrawData, and what remains is drawn here from
// m_stream. Target comes before Viewport, and textures are prepared before a program is chosen,
// because the program depends on which stages have one.
void GlExecutor::OnDraw(u32 device, const GxDrawWork& draw) {
    GlDevice* d = Find(device);
    if (d && Current()) UsePixelShader(*d);
    // A vertex shader draws what is not pre-transformed; without one, other layouts go through the
    // fixed-function program of the buffers.
    const bool shaded = d && m_shaders.Takes(device, draw.fvf);
    // The position bits are compared as a group, not tested singly: a layout with a blend weight,
    // D3DFVF_XYZB1 (6), contains the bit of D3DFVF_XYZRHW (4) but is not pre-transformed.
    if (d && !shaded && (draw.fvf & 0xE) != D3DFVF_XYZRHW && draw.primitives && Current()) {
        const GxGlTextures::Bound view = Viewport(*d, Target(*d));
        ApplyDrawStates(draw.renderStates);
        ApplyClip(*d, draw.renderStates, false);
        m_buffers.SetTextured(m_textures.PrepareDraw(device, draw.samplerStates));
        m_streamedDraws += m_buffers.DrawData(draw, view.width, view.height);
        return;
    }
    if (!d || (!shaded && ((draw.fvf & 0xE) != D3DFVF_XYZRHW || draw.stride < XYZRHW_BYTES)) || !Current())
        return;
    // Counted in 64 bits, because three times a 32-bit primitive count can overflow before the
    // limit is tested. Ten primitives need 30 vertices as a triangle list, 12 as a strip or fan,
    // 20 as a line list and 11 as a line strip.
    u64 vertices = 0;
    GLenum mode = GL_TRIANGLES;
    switch (draw.type) {
        case D3DPT_POINTLIST:
            mode = GL_POINTS, vertices = draw.primitives;
            break;
        case D3DPT_LINELIST:
            mode = GL_LINES, vertices = 2ull * draw.primitives;
            break;
        case D3DPT_LINESTRIP:
            mode = GL_LINE_STRIP, vertices = draw.primitives + 1ull;
            break;
        case D3DPT_TRIANGLELIST:
            mode = GL_TRIANGLES, vertices = 3ull * draw.primitives;
            break;
        case D3DPT_TRIANGLESTRIP:
            mode = GL_TRIANGLE_STRIP, vertices = draw.primitives + 2ull;
            break;
        case D3DPT_TRIANGLEFAN:
            mode = GL_TRIANGLE_FAN, vertices = draw.primitives + 2ull;
            break;
        default:
            return;
    }
    // The limit is 3145725 vertices, so the count fits a GLsizei in the draw calls below.
    if (draw.primitives == 0 || vertices > MAX_DRAW_VERTICES) return;
    ++m_streamedDraws;
    const GxGlTextures::Bound bound = Target(*d);
    ApplyDrawStates(draw.renderStates);
    ApplyClip(*d, draw.renderStates, !shaded);
    m_gl.BindVertexArray(m_vertexArray);
    // Must be bound before the attribute pointers are set, since each pointer remembers the buffer
    // bound at that moment.
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_stream);
    const u32 textured = m_textures.PrepareDraw(device, draw.samplerStates);
    // The stream is orphaned each call: the driver never waits for the previous draw.
    m_gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * draw.stride), draw.data,
                    GL_STREAM_DRAW);
    if (shaded) {
        m_shaders.SetTextured(textured);
        const GxGlTextures::Bound view = Viewport(*d, bound);
        // The last argument is the byte offset of the first vertex, 0 because the stream holds
        // just this draw. End() is called whether or not Begin() succeeded.
        if (m_shaders.Begin(device, draw, view.width, view.height, 0))
            m_gl.DrawArrays(mode, 0, static_cast<GLsizei>(vertices));
        m_shaders.End();
        return;
    }
    const GxGlStages::Linked* program =
        m_stages.Use(m_vertexShader, draw.renderStates, draw.stageStates, textured);
    if (!program) return;
    // Pre-transformed positions are pixels of the whole target, so its size is used and not the
    // viewport's. The shift is what makes pixels line up: at x = 0 on a target 640 wide, 0.5 / 640
    // * 2 - 1 lands on window position 0.5, the centre of the first pixel.
    m_gl.Uniform2f(program->at[GX_GL_U_TARGET], static_cast<float>(bound.width), static_cast<float>(bound.height));
    m_gl.Uniform2f(program->at[GX_GL_U_SHIFT], PIXEL_CENTRE_SHIFT, PIXEL_CENTRE_SHIFT - GX_GL_EDGE_NUDGE);
    const GLsizei stride = static_cast<GLsizei>(draw.stride);
    m_gl.VertexAttribPointer(GX_SLOT_POSITION, 4, GL_FLOAT, 0, stride, nullptr);
    m_gl.EnableVertexAttribArray(GX_SLOT_POSITION);
    // The stride is checked as well as the format, so that a vertex too short to hold the colour
    // does not make GL read into the next one. Without a colour, vertices count as white.
    if ((draw.fvf & D3DFVF_DIFFUSE) && draw.stride >= XYZRHW_BYTES + 4) {
        // A colour word 0xAARRGGBB lies in memory as B, G, R, A: the BGRA size reads it in order.
        m_gl.VertexAttribPointer(GX_SLOT_DIFFUSE, static_cast<GLint>(GL_BGRA), GL_UNSIGNED_BYTE, 1, stride,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(XYZRHW_BYTES)));
        m_gl.EnableVertexAttribArray(GX_SLOT_DIFFUSE);
    } else {
        m_gl.DisableVertexAttribArray(GX_SLOT_DIFFUSE);
        m_gl.VertexAttrib4f(GX_SLOT_DIFFUSE, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    u32 components = 0;
    const u32 texOffset = GxGlTexCoordOffset(draw.fvf, &components);
    // An offset of 0 means that the format has no coordinates, since the position occupies the
    // start of the vertex. The stride must cover all components: two floats at offset 20 need at
    // least 28 bytes.
    if (texOffset && draw.stride >= texOffset + 4 * components) {
        m_gl.VertexAttribPointer(GX_SLOT_TEXCOORD0, static_cast<GLint>(components), GL_FLOAT, 0, stride,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(texOffset)));
        m_gl.EnableVertexAttribArray(GX_SLOT_TEXCOORD0);
    } else {
        m_gl.DisableVertexAttribArray(GX_SLOT_TEXCOORD0);
        m_gl.VertexAttrib4f(GX_SLOT_TEXCOORD0, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    m_gl.DrawArrays(mode, 0, static_cast<GLsizei>(vertices));
}

void GlExecutor::OnBufferWrite(const GxBufferWrite& write) {
    if (Current()) m_buffers.Write(write);
}

void GlExecutor::OnBufferGone(u32 buffer) {
    if (Current()) m_buffers.Gone(buffer);
}

// Draws from mirrored buffers, by way of the vertex shader if one takes the format and otherwise
// through the fixed-function draw of m_buffers. An unknown device or a context that cannot be
// taken gives false with nothing drawn.
bool GlExecutor::OnDrawBuffers(u32 device, const GxBufferDraw& draw) {
    GlDevice* d = Find(device);
    if (!d || !Current()) return false;
    UsePixelShader(*d);
    if (m_shaders.Takes(device, draw.fvf)) return DrawShaded(*d, draw);
    GxGlTextures::Bound bound = Target(*d);
    // Pre-transformed vertices are screen positions of the whole target.
    if ((draw.fvf & 0xE) != D3DFVF_XYZRHW) bound = Viewport(*d, bound);
    ApplyDrawStates(draw.renderStates);
    ApplyClip(*d, draw.renderStates, (draw.fvf & 0xE) == D3DFVF_XYZRHW);
    m_buffers.SetTextured(m_textures.PrepareDraw(device, draw.samplerStates));
    return m_buffers.Draw(draw, bound.width, bound.height);
}

// The vertex shader reads the mirrored buffers where they lie, through the declaration or the
// format at the stream's offset.
bool GlExecutor::DrawShaded(const GlDevice& d, const GxBufferDraw& draw) {
    const GxGlTextures::Bound view = Viewport(d, Target(d));
    ApplyDrawStates(draw.renderStates);
    ApplyClip(d, draw.renderStates, false);
    m_shaders.SetTextured(m_textures.PrepareDraw(d.serial, draw.samplerStates));
    // Lives on this stack frame, so the callback may use it only while DrawLaidOut runs. The
    // work's data pointer is null because the vertices come from the buffers.
    struct Shaded {
        GxGlShaders* shaders;
        u32 device;
        GxDrawWork work;
        u32 width, height;
    } shaded = {&m_shaders,
                d.serial,
                {draw.type, draw.primitives, nullptr, draw.stride, draw.fvf, draw.renderStates,
                 draw.transforms, draw.stageStates, draw.samplerStates},
                view.width,
                view.height};
    const bool known = m_buffers.DrawLaidOut(
        draw,
        [](void* context, uintptr_t base) {
            const Shaded& s = *static_cast<const Shaded*>(context);
            return s.shaders->Begin(s.device, s.work, s.width, s.height, base);
        },
        &shaded);
    m_shaders.End();
    return known;
}

// Copies the whole back buffer into the caller's rows, not the render target currently set. Size
// and format must match exactly and the rows must be packed without gaps; otherwise it returns
// false and leaves the memory untouched. The back buffer stays bound afterwards, which draws do
// not notice because Target() binds anew.
bool GlExecutor::ReadRows(const GlDevice& d, const GxPixelRows& rows) {
    if (rows.width != d.chain.width || rows.height != d.chain.height || !Current()) return false;
    GLenum format, type;
    u32 bytes;
    if (Is32Bit(rows.format)) {
        format = GL_BGRA, type = GL_UNSIGNED_BYTE, bytes = 4;
    } else if (rows.format == D3DFMT_R5G6B5) {
        format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5, bytes = 2;
    } else {
        return false;
    }
    if (rows.pitch != rows.width * bytes) return false;
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    // GL pads rows to 4 bytes by default: a 16-bit picture 5 pixels wide has rows of 10 bytes but
    // would be written as 12, past the end of the caller's memory.
    m_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The clip control keeps row 0 at the top: OpenGL's rows come out in the surface's order.
    m_gl.ReadPixels(0, 0, static_cast<GLsizei>(rows.width), static_cast<GLsizei>(rows.height), format, type,
                    rows.bits);
    return m_gl.GetError() == 0;
}

bool GlExecutor::OnReadBack(u32 device, const GxPixelRows& rows) {
    const GlDevice* d = Find(device);
    return d && ReadRows(*d, rows);
}

// Ends a frame: shows it in the window if there is one on screen, or else waits for the GPU, then
// writes a dump if one is due. Nothing is swapped or cleared, so the back buffer keeps its picture
// for the next frame.
void GlExecutor::OnPresent(u32 device, u32 frame) {
    ++m_presents;
    const GlDevice* d = Find(device);
    if (!d) return;
    // A frame is done when presented: without a window to wait for, the queue would only grow.
    if (d->chain.window && PlatIsOnScreen())
        Show(*d);
    else if (Current())
        m_gl.Finish();
    const PlatConfig* config = PlatConfigGet();
    // With a dump interval of 30, frames 0, 30, 60 and so on are written. The interval must not be
    // 0 once a folder is set, as it is used as a divisor; without a folder it is never read.
    if (config->frameDumpDir[0] && frame % config->frameDumpEvery == 0) Dump(*d, frame);
}

// The frame reaches the device window through the window layer's picture path (the back buffer
// read back, then put into the client area), so one connection to the display serves both.
void GlExecutor::Show(const GlDevice& d) {
    const u32 w = d.chain.width, h = d.chain.height;
    m_frame.resize(static_cast<size_t>(w) * h * 4);
    if (!ReadRows(d, {m_frame.data(), w * 4, w, h, D3DFMT_A8R8G8B8})) return;
    // Blue, green, red, alpha to blue, green, red, in place.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        m_frame[i * 3] = m_frame[i * 4];
        m_frame[i * 3 + 1] = m_frame[i * 4 + 1];
        m_frame[i * 3 + 2] = m_frame[i * 4 + 2];
    }
    PlatPresent(static_cast<PlatWindow*>(d.chain.window), m_frame.data(), w, h);
}

// Writes the back buffer as a numbered PNG into the configured folder. A failure is logged at most
// once per message or passed over, and never affects the frame itself. The picture is read back
// separately from Show, which packs its copy in place.
void GlExecutor::Dump(const GlDevice& d, u32 frame) {
    const u32 w = d.chain.width, h = d.chain.height;
    std::vector<u8> bgra(static_cast<size_t>(w) * h * 4);
    if (!ReadRows(d, {bgra.data(), w * 4, w, h, D3DFMT_A8R8G8B8})) return;
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        // PNG stores red first, so blue and red change places here; Show keeps the blue-first
        // order.
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    const std::vector<u8> png = PngEncode(w, h, 3, rgb.data(), w * 3);
    const char* dir = PlatConfigGet()->frameDumpDir;
    // Only the last part of the folder's path is created, and an existing one is fine. The parent
    // folders must be there already.
    if (png.empty() || (mkdir(dir, 0777) != 0 && errno != EEXIST)) return;
    char path[PLAT_PATH_SIZE + 32];
    std::snprintf(path, sizeof path, "%s/frame-%06u.png", dir, frame);
    // Written aside, then renamed: whoever watches the folder sees only whole pictures.
    char aside[PLAT_PATH_SIZE + 40];
    // In the same folder as the final name, so the rename stays within one file system and
    // replaces an older picture in one step.
    std::snprintf(aside, sizeof aside, "%s.new", path);
    FILE* f = std::fopen(aside, "wb");
    if (!f) {
        LOG_PRINT_ONCE_A(0, "Graphics: cannot write frame dumps into \"%s\"", dir);
        return;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing comes first, so the file is closed on each path, and its result counts because
    // buffered data may fail to reach the disk only then. The rename is tried only after a full
    // write; after any failure the partial file is removed.
    if (std::fclose(f) != 0 || !written || std::rename(aside, path) != 0) {
        std::remove(aside);
        LOG_PRINT_ONCE_A(0, "Graphics: a frame dump in \"%s\" is incomplete", dir);
    }
}

// ---- textures, surfaces and frame copies: GxGlTex.cpp does the work ----

HRESULT GlExecutor::OnCreateTexture(u32 device, const GxTextureWork& texture) {
    return Current() ? m_textures.CreateTexture(device, texture) : E_FAIL;
}
void GlExecutor::OnTextureGone(u32, u32 texture) {
    if (Current()) m_textures.TextureGone(texture);
}
// Goes through without Current(), as do OnSetTexture, OnSetRenderTarget and OnSetDepthSurface;
// m_textures cannot count on a current context in these calls.
void GlExecutor::OnTextureDirty(u32, u32 texture, u32 face, u32 level, const RECT& rect) {
    m_textures.Dirty(texture, face, level, rect);
}
void GlExecutor::OnTextureLod(u32, u32 texture, DWORD lod) {
    if (Current()) m_textures.Lod(texture, lod);
}
void GlExecutor::OnPreLoad(u32, u32 resource) {
    if (Current()) m_textures.PreLoad(resource);
}
void GlExecutor::OnSetTexture(u32 device, DWORD stage, u32 texture) {
    m_textures.SetTexture(device, stage, texture);
}
HRESULT GlExecutor::OnCreateSurface(u32 device, const GxSurfaceRef& surface) {
    return Current() ? m_textures.CreateSurface(device, surface) : E_FAIL;
}
void GlExecutor::OnSurfaceGone(u32, u32 surface) {
    if (Current()) m_textures.SurfaceGone(surface);
}
void GlExecutor::OnSetRenderTarget(u32 device, const GxSurfaceRef& target) {
    m_textures.SetTarget(device, target);
    // As in Direct3D 9, a new render target resets the viewport to its full size, so a viewport
    // set earlier does not carry over and must be set again.
    if (GlDevice* d = Find(device)) d->viewportSet = false;
}

void GlExecutor::OnViewport(u32 device, const D3DVIEWPORT9& viewport) {
    GlDevice* d = Find(device);
    if (!d) return;
    d->viewport = viewport;
    d->viewportSet = true;
}
// Stores a copy of the four floats, so the caller's array need not outlive the call. An index
// beyond the supported planes is ignored.
void GlExecutor::OnClipPlane(u32 device, DWORD index, const float* plane) {
    GlDevice* d = Find(device);
    if (d && index < GX_GL_CLIP_PLANES) std::memcpy(d->clipPlanes[index], plane, sizeof d->clipPlanes[index]);
}
void GlExecutor::OnSetDepthSurface(u32 device, const GxSurfaceRef* depth) {
    m_textures.SetDepth(device, depth);
}
// The back buffer's description goes along because the source or the destination may be the back
// buffer, which m_textures does not own. With an unknown device or no context nothing is copied,
// yet the call reports D3D_OK.
HRESULT GlExecutor::OnStretch(u32 device, const GxSurfaceRef& source, const RECT* sourceRect,
                              const GxSurfaceRef& dest, const RECT* destRect, u32 filter) {
    const GlDevice* d = Find(device);
    if (!d || !Current()) return D3D_OK;
    return m_textures.Stretch(BackOf(*d), source, sourceRect, dest, destRect, filter);
}
bool GlExecutor::OnReadSurface(u32 device, const GxSurfaceRef& source, const GxPixelRows& rows) {
    const GlDevice* d = Find(device);
    return d && Current() && m_textures.Read(BackOf(*d), source, rows);
}
bool GlExecutor::TextureImage(u32 texture, u32 face, u32 level, std::vector<u8>* out) {
    return Current() && m_textures.Image(texture, face, level, out);
}

}  // namespace

// Starts OpenGL on the first call, so asking is not free of effects: it creates the context and
// fixes the answer for the rest of the process.
bool GxGlAvailable() {
    return Exec().Start();
}

// Starts first so that the real adapter is in place before the reference is taken. If OpenGL is
// not available, this is the layer's default profile.
const GxAdapterProfile& GxGlAdapter() {
    Exec().Start();
    return Exec().m_adapters.front();
}

// Null means that OpenGL did not start. The core gets a pointer to the one shared executor, which
// it must not delete.
IDirect3D9* GxGlCreate9(UINT sdkVersion) {
    if (!Exec().Start()) return nullptr;
    return GxCoreCreate9(&Exec(), sdkVersion);
}

// Works without starting OpenGL, since the script only fills m_loss. A later first start can still
// replace the lost frame from the configuration.
bool GxGlLoadScript(const char* text, std::string* error) {
    return GxLossLoadScript(text, &Exec().m_loss, error);
}

u32 GxGlPresentCount() {
    return Exec().m_presents;
}

// Does not start OpenGL itself. The Started() test has to come before TextureImage, because
// Current() would otherwise call EGL through pointers that have not been loaded.
bool GxGlTextureImage(IGxUnknown* texture, u32 face, u32 level, std::vector<u8>* out) {
    return out && Exec().Started() && Exec().TextureImage(GxCoreSerialOf(texture), face, level, out);
}

GxGlUploadCounts GxGlBufferUploads() {
    return Exec().m_buffers.Uploads();
}

// Gathers counters from two owners, with the buffer and ranged draws from m_buffers and the
// streamed and pixel-shaded ones from the executor. A draw with a pixel shader is also counted
// under its vertex source, so the four figures do not add up to a total.
GxGlDrawCounts GxGlDraws() {
    const GlExecutor& e = Exec();
    return {e.m_buffers.BufferDraws(), e.m_buffers.RangedDraws(), e.m_streamedDraws, e.m_pixelShadedDraws};
}
