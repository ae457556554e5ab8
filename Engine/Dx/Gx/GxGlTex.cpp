/*
 * Keeps Direct3D 9 textures, surfaces, samplers and render targets as OpenGL objects, found by the
 * serial numbers of the layer. Each texture record points at the layer's own level bits: Dirty
 * collects the changed rectangles, and Flush uploads them before a draw, before an attachment or
 * on PreLoad. Each device has a record of its target, depth and texture stages; SetTarget,
 * SetDepth and SetTexture just note the change, and BindTarget and PrepareDraw turn it into OpenGL
 * calls. Start has to succeed first, because the OpenGL calls all go through the table it fills.
 * Several methods leave texture unit 0 active or another framebuffer bound, so bind the target
 * again before drawing.
 */
#include "Engine/Dx/Gx/GxGlTex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Engine/Dx/Gx/GxGlTypes.h"

namespace {

// ---- OpenGL: the names this part uses (the values of the OpenGL registry) ----
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_TEXTURE_CUBE_MAP = 0x8513;
constexpr GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLint GL_NEAREST = 0x2600;
constexpr GLint GL_LINEAR = 0x2601;
constexpr GLenum GL_TEXTURE_BASE_LEVEL = 0x813C;
constexpr GLenum GL_TEXTURE_MAX_LEVEL = 0x813D;
constexpr GLenum GL_TEXTURE_SWIZZLE_RGBA = 0x8E46;
constexpr GLenum GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ROW_LENGTH = 0x0D02;
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_RGB5_A1 = 0x8057;
constexpr GLenum GL_RGBA4 = 0x8056;
constexpr GLenum GL_R8 = 0x8229;
constexpr GLenum GL_RG8 = 0x822B;
constexpr GLenum GL_RG8_SNORM = 0x8F95;
constexpr GLenum GL_R32F = 0x822E;
constexpr GLenum GL_COMPRESSED_DXT1 = 0x83F1;  // RGBA: Direct3D's DXT1 keeps its one-bit alpha
constexpr GLenum GL_COMPRESSED_DXT3 = 0x83F2;
constexpr GLenum GL_COMPRESSED_DXT5 = 0x83F3;
constexpr GLint GL_ZERO = 0;
constexpr GLint GL_ONE = 1;
constexpr GLint GL_RED = 0x1903;
constexpr GLint GL_GREEN = 0x1904;
constexpr GLint GL_BLUE = 0x1905;
constexpr GLint GL_ALPHA = 0x1906;
constexpr GLenum GL_RG = 0x8227;
constexpr GLenum GL_BYTE = 0x1400;
constexpr GLenum GL_UNSIGNED_SHORT_4_4_4_4_REV = 0x8365;
constexpr GLenum GL_UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;

// Sampler objects: what the device's sampler states turn into.
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_TEXTURE_WRAP_R = 0x8072;
constexpr GLenum GL_TEXTURE_BORDER_COLOR = 0x1004;
constexpr GLenum GL_TEXTURE_LOD_BIAS = 0x8501;
constexpr GLenum GL_TEXTURE_MAX_ANISOTROPY = 0x84FE;
constexpr GLenum GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF;
constexpr GLint GL_REPEAT = 0x2901;
constexpr GLint GL_MIRRORED_REPEAT = 0x8370;
constexpr GLint GL_CLAMP_TO_EDGE = 0x812F;
constexpr GLint GL_CLAMP_TO_BORDER = 0x812D;
constexpr GLint GL_MIRROR_CLAMP_TO_EDGE = 0x8743;
constexpr GLint GL_NEAREST_MIPMAP_NEAREST = 0x2700;  // then LINEAR_MIPMAP_NEAREST, NEAREST_MIPMAP_LINEAR,
                                                     // LINEAR_MIPMAP_LINEAR
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_NUM_EXTENSIONS = 0x821D;
constexpr GLenum GL_MAJOR_VERSION = 0x821B;
constexpr GLenum GL_MINOR_VERSION = 0x821C;

// Sampler states by number, and their values.
constexpr u32 SAMP_ADDRESSU = 1, SAMP_ADDRESSV = 2, SAMP_ADDRESSW = 3, SAMP_BORDERCOLOR = 4;
constexpr u32 SAMP_MAGFILTER = 5, SAMP_MINFILTER = 6, SAMP_MIPFILTER = 7, SAMP_MIPMAPLODBIAS = 8;
constexpr u32 SAMP_MAXANISOTROPY = 10;
constexpr u32 TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4,
              TADDRESS_MIRRORONCE = 5;
// Filter 0 means none. The code compares with TEXF_POINT, so linear and anisotropic both count as
// linear.
constexpr u32 TEXF_POINT = 1, TEXF_ANISOTROPIC = 3;

// Stretch filters.
constexpr u32 TEXF_LINEAR = 2;
// Pre-transformed layout bits ahead of the texture coordinates.
constexpr DWORD FVF_PSIZE = 0x20;
constexpr DWORD FVF_SPECULAR = 0x80;
constexpr DWORD FVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD FVF_TEXCOUNT_MASK = 0xF;
constexpr DWORD FVF_TEXCOORDSIZE_SHIFT = 16;  // two bits for coordinates 0
// Four floats: x, y, z and the reciprocal of w.
constexpr u32 XYZRHW_BYTES = 16;
// Compressed formats keep 4 x 4 blocks.
constexpr u32 BLOCK = 4;

// How each texture format the layer accepts is kept. Formats without a channel of their own read
// it through the swizzle, as Direct3D samples them (missing colour 1, missing alpha 1; A8 has no
// colour).
struct GlFormat {
    D3DFORMAT d3d;
    // For compressed formats, internal is also what the upload call passes as its format argument,
    // as there is no separate client format.
    GLenum internal, format, type;  // format 0: compressed
    // Where sampled red, green, blue and alpha come from, in that order. An A8L8 texel with
    // luminance 80 and alpha 200 is stored as red 80 and green 200, and reads as (80, 80, 80,
    // 200).
    GLint swizzle[4];
};
// The client formats match Direct3D's memory layout on a little-endian machine, so level bits go
// up without conversion: A8R8G8B8 lies as the bytes B, G, R, A, and the _REV types put blue in the
// lowest bits of the word. DXT2 shares a row layout with DXT3, and DXT4 with DXT5, because the
// pairs differ in whether colour is premultiplied by alpha, not in how the blocks are encoded.
constexpr GlFormat FORMATS[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {D3DFMT_DXT1, GL_COMPRESSED_DXT1, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT2, GL_COMPRESSED_DXT3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT3, GL_COMPRESSED_DXT3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT4, GL_COMPRESSED_DXT5, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT5, GL_COMPRESSED_DXT5, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
};

// Null for a format that is not in the table. CreateTexture refuses those, which is why Upload and
// Image can use the result for a stored texture without a test.
const GlFormat* FindFormat(D3DFORMAT f) {
    for (const GlFormat& g : FORMATS)
        if (g.d3d == f) return &g;
    return nullptr;
}

// The edge halves with each level and stops at 1: an edge of 20 is 2 at level 3 and 1 at level 5,
// where the shift alone gives 0. Shifting a 32-bit value by 32 or more is undefined, hence the
// test on level.
UINT LevelEdge(UINT edge, u32 level) { return std::max<UINT>(level < 32 ? edge >> level : 0, 1); }

// An empty a gives b unchanged. Without that, the zero rectangle of an unmarked level would pull
// the result to the corner: {0, 0, 0, 0} with {8, 8, 16, 16} would become {0, 0, 16, 16}. b is not
// tested, so callers pass one that is not empty.
RECT Union(const RECT& a, const RECT& b) {
    if (a.left >= a.right) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

// One list expanded twice, once into the function pointers of Entries and once into the loads in
// Start, so a new entry point needs one line here and the two cannot drift apart. Names leave out
// the gl prefix, which Start puts back.
#define GX_GL_TEX_ENTRIES(X)                                                                             \
    X(GLenum, GetError, ())                                                                              \
    X(void, GenTextures, (GLsizei n, GLuint * out))                                                      \
    X(void, DeleteTextures, (GLsizei n, const GLuint* ids))                                              \
    X(void, BindTexture, (GLenum target, GLuint id))                                                     \
    X(void, ActiveTexture, (GLenum unit))                                                                \
    X(void, TexParameteri, (GLenum target, GLenum name, GLint value))                                    \
    X(void, TexParameteriv, (GLenum target, GLenum name, const GLint* values))                           \
    X(void, TexImage2D,                                                                                  \
      (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,    \
       GLenum type, const void* data))                                                                   \
    X(void, TexSubImage2D,                                                                               \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,   \
       const void* data))                                                                                \
    X(void, CompressedTexImage2D,                                                                        \
      (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, GLsizei size,    \
       const void* data))                                                                                \
    X(void, CompressedTexSubImage2D,                                                                     \
      (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLsizei size,  \
       const void* data))                                                                                \
    X(void, GetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* out))            \
    X(void, GetCompressedTexImage, (GLenum target, GLint level, void* out))                              \
    X(void, PixelStorei, (GLenum name, GLint value))                                                     \
    X(void, GenFramebuffers, (GLsizei n, GLuint * out))                                                  \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* ids))                                          \
    X(void, BindFramebuffer, (GLenum target, GLuint id))                                                 \
    X(void, FramebufferTexture2D,                                                                        \
      (GLenum target, GLenum attachment, GLenum texTarget, GLuint tex, GLint level))                     \
    X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint rb))     \
    X(GLenum, CheckFramebufferStatus, (GLenum target))                                                   \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * out))                                                 \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* ids))                                         \
    X(void, BindRenderbuffer, (GLenum target, GLuint id))                                                \
    X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei w, GLsizei h))                   \
    X(void, BlitFramebuffer,                                                                             \
      (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,           \
       GLbitfield mask, GLenum filter))                                                                  \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out)) \
    X(void, Disable, (GLenum cap))                                                                       \
    X(void, GetIntegerv, (GLenum name, GLint * out))                                                     \
    X(void, GetFloatv, (GLenum name, GLfloat * out))                                                     \
    X(const u8*, GetStringi, (GLenum name, GLuint index))                                                \
    X(void, GenSamplers, (GLsizei n, GLuint * out))                                                      \
    X(void, BindSampler, (GLuint unit, GLuint sampler))                                                  \
    X(void, SamplerParameteri, (GLuint sampler, GLenum name, GLint value))                               \
    X(void, SamplerParameterf, (GLuint sampler, GLenum name, GLfloat value))                             \
    X(void, SamplerParameterfv, (GLuint sampler, GLenum name, const GLfloat* values))

struct GxGlTextures::Entries {
// The BindTexture row, for one, becomes void (*BindTexture)(GLenum target, GLuint id) = nullptr.
#define GX_GL_TEX_MEMBER(ret, name, args) ret(*name) args = nullptr;
    GX_GL_TEX_ENTRIES(GX_GL_TEX_MEMBER)
#undef GX_GL_TEX_MEMBER
};

// The constructor stands after Entries because new needs the complete struct. The pointers are
// null until Start loads them.
GxGlTextures::GxGlTextures() : m_gl(new Entries) {}
GxGlTextures::~GxGlTextures() = default;

// Needs a current OpenGL context, as it creates objects and queries limits. The first name that
// getProc cannot find ends it with false, so after a success no other method has to test a
// pointer.
bool GxGlTextures::Start(GxGlGetProc getProc) {
// #name turns the row's name into a string that joins "gl", so GetError looks up "glGetError". The
// return in the macro leaves Start itself.
#define GX_GL_TEX_LOAD(ret, name, args)                                       \
    m_gl->name = reinterpret_cast<ret(*) args>(getProc("gl" #name)); \
    if (!m_gl->name) return false;
    GX_GL_TEX_ENTRIES(GX_GL_TEX_LOAD)
#undef GX_GL_TEX_LOAD
    m_gl->GenFramebuffers(1, &m_readFramebuffer);
    // Stretch and Read attach their surfaces to these two framebuffers, which leaves the
    // attachments of the device framebuffers as BindTarget made them.
    m_gl->GenFramebuffers(1, &m_drawFramebuffer);
    GLint major = 0, minor = 0, count = 0;
    m_gl->GetIntegerv(GL_MAJOR_VERSION, &major);
    m_gl->GetIntegerv(GL_MINOR_VERSION, &minor);
    m_gl->GetIntegerv(GL_NUM_EXTENSIONS, &count);
    // Anisotropic filtering became core in OpenGL 4.6 and mirrored clamping in 4.4. On older
    // versions the extension list below decides.
    bool anisotropic = major > 4 || (major == 4 && minor >= 6);
    m_mirrorOnce = major > 4 || (major == 4 && minor >= 4);
    for (GLint i = 0; i < count; ++i) {
        const char* e =
            reinterpret_cast<const char*>(m_gl->GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // strcmp must not be given a null pointer.
        if (!e) continue;
        anisotropic |= std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0 ||
                       std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0;
        m_mirrorOnce |= std::strcmp(e, "GL_ARB_texture_mirror_clamp_to_edge") == 0;
    }
    // Asked only where the feature exists: an unknown name would raise an OpenGL error, and the
    // GetError test at the end would then fail the whole start.
    if (anisotropic) m_gl->GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_maxAnisotropy);
    // Written as a negated comparison so that NaN also ends up as 1. A limit of 1 means no
    // anisotropy, and Sampler then leaves that parameter alone.
    if (!(m_maxAnisotropy >= 1.0f)) m_maxAnisotropy = 1.0f;
    return m_gl->GetError() == 0;
}

// Direct3D's sampler states as OpenGL's: an unknown address mode wraps and an unknown filter takes
// the nearest texel, as the defaults do; anisotropy counts only where minification asks for it.
u32 GxGlTextures::Sampler(const DWORD* states) {
    // Indexed by state number: wrapping at 1 to 3, point filters at 5 and 6, no mip filter at 7
    // and an anisotropy of 1 at 10. Slot 0 is no state.
    static const DWORD DEFAULTS[GX_STAGE_STATES] = {
        0, TADDRESS_WRAP, TADDRESS_WRAP, TADDRESS_WRAP, 0, TEXF_POINT, TEXF_POINT, 0, 0, 0, 1};
    const DWORD* s = states ? states : DEFAULTS;
    const auto address = [&](u32 state) -> u32 {
        switch (s[state]) {
            case TADDRESS_MIRROR:
                return GL_MIRRORED_REPEAT;
            case TADDRESS_CLAMP:
                return GL_CLAMP_TO_EDGE;
            case TADDRESS_BORDER:
                return GL_CLAMP_TO_BORDER;
            case TADDRESS_MIRRORONCE:
                // Without mirrored clamping, the plain clamp gives the same result for coordinates
                // from 0 up and differs for negative ones: -0.3 reads at 0 instead of 0.3.
                return m_mirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
            default:
                return GL_REPEAT;
        }
    };
    const bool magLinear = s[SAMP_MAGFILTER] > TEXF_POINT, minLinear = s[SAMP_MINFILTER] > TEXF_POINT;
    u32 min = minLinear ? GL_LINEAR : GL_NEAREST;
    // The four mipmap filters are consecutive values: linear minification adds 1 and a linear mip
    // filter adds 2, so both together give 0x2700 + 3 = 0x2703. With mip filter 0 the plain filter
    // stays, and no smaller level is sampled.
    if (s[SAMP_MIPFILTER] >= TEXF_POINT)
        min = GL_NEAREST_MIPMAP_NEAREST + (minLinear ? 1 : 0) + (s[SAMP_MIPFILTER] > TEXF_POINT ? 2 : 0);
    // Capped at the driver's limit: a request for 16 where the limit is 8 gives 8. A maximum set
    // without the anisotropic minification filter leaves this at 1.
    u32 anisotropy = 1;
    if (s[SAMP_MINFILTER] == TEXF_ANISOTROPIC && s[SAMP_MAXANISOTROPY] > 1)
        anisotropy =
            static_cast<u32>(std::min(static_cast<float>(s[SAMP_MAXANISOTROPY] & 0xFF), m_maxAnisotropy));
    // The key holds the translated values, not the raw states, so state sets with the same effect
    // share one sampler. Address modes 0 and TADDRESS_WRAP, for instance, both become GL_REPEAT.
    SamplerKey key = {address(SAMP_ADDRESSU),
                      address(SAMP_ADDRESSV),
                      address(SAMP_ADDRESSW),
                      static_cast<u32>(magLinear ? GL_LINEAR : GL_NEAREST),
                      min,
                      anisotropy,
                      s[SAMP_MIPMAPLODBIAS],
                      0};
    const u32 border = GL_CLAMP_TO_BORDER;
    // The border colour tells samplers apart only where a border is sampled.
    if (key.addressU == border || key.addressV == border || key.addressW == border)
        key.border = s[SAMP_BORDERCOLOR];
    // PrepareDraw comes here for each textured stage of a draw, so a sampler is made once per
    // distinct key and then found again. Its parameters are not changed after creation, since
    // other stages may share it.
    for (const auto& [k, name] : m_samplers)
        if (k == key) return name;
    GLuint name = 0;
    m_gl->GenSamplers(1, &name);
    m_gl->SamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(key.addressU));
    m_gl->SamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(key.addressV));
    m_gl->SamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(key.addressW));
    m_gl->SamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(key.mag));
    m_gl->SamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(key.min));
    // OpenGL does not know this parameter without anisotropic support, and setting it would raise
    // an error.
    if (m_maxAnisotropy > 1.0f)
        m_gl->SamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(key.anisotropy));
    // The bias state carries the bits of a float in a DWORD: 0xBF800000 is -1.0. memcpy
    // reinterprets them without breaking the aliasing rules, and an infinite or NaN bias counts as
    // 0.
    float bias;
    std::memcpy(&bias, &key.lodBias, sizeof bias);
    m_gl->SamplerParameterf(name, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? bias : 0.0f);
    // A border colour word is 0xAARRGGBB.
    const GLfloat colour[4] = {static_cast<float>(key.border >> 16 & 0xFF) / 255.0f,
                               static_cast<float>(key.border >> 8 & 0xFF) / 255.0f,
                               static_cast<float>(key.border & 0xFF) / 255.0f,
                               static_cast<float>(key.border >> 24) / 255.0f};
    // OpenGL wants red, green, blue, alpha: the word 0x80FF0000 arrives as (1, 0, 0, 0.502).
    m_gl->SamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, colour);
    m_samplers.emplace_back(key, name);
    return name;
}

// Makes the device's record on first use, so setters may come before anything else. A stage entry
// of 0 means no texture.
GxGlTextures::Device& GxGlTextures::Dev(u32 device) {
    Device& d = m_devices[device];
    if (d.stages.empty()) d.stages.assign(16, 0);
    return d;
}

// Back to the back buffer with its automatic depth. The texture stages stay as they are, and
// clearing configured makes BindTarget attach afresh.
void GxGlTextures::ResetTarget(u32 device) {
    Device& d = Dev(device);
    d.target = {};
    d.target.kind = GxSurfaceKind::BackBuffer;
    d.autoDepth = true;
    d.noDepth = false;
    d.configured = false;
}

// Frees the device's framebuffer and record. Textures and surfaces live in maps of their own and
// go through TextureGone and SurfaceGone.
void GxGlTextures::DeviceGone(u32 device) {
    auto it = m_devices.find(device);
    if (it == m_devices.end()) return;
    if (it->second.framebuffer) m_gl->DeleteFramebuffers(1, &it->second.framebuffer);
    m_devices.erase(it);
}

// Works on whichever framebuffer is bound to target, so the caller binds first. False means that
// the surface has no OpenGL colour storage or is gone, and that nothing was attached.
bool GxGlTextures::AttachColour(u32 target, const Back& back, const GxSurfaceRef& s) {
    switch (s.kind) {
        case GxSurfaceKind::BackBuffer:
            m_gl->FramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, back.colour);
            return true;
        case GxSurfaceKind::Level: {
            auto it = m_textures.find(s.serial);
            if (it == m_textures.end()) return false;
            // Pending level bits go up before the texture is drawn to or read. Otherwise a read
            // would miss them, and a later Flush would put old bits over what was drawn.
            Flush(it->second);
            // The six face targets are consecutive: face 2 is 0x8515 + 2 = 0x8517.
            const GLenum face = it->second.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s.face
                                                                          : GL_TEXTURE_2D;
            m_gl->FramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, face, it->second.name, static_cast<GLint>(s.level));
            return true;
        }
        case GxSurfaceKind::Plain: {
            auto it = m_surfaces.find(s.serial);
            // Depth surfaces also have a renderbuffer in m_surfaces, but OpenGL does not accept
            // one as a colour attachment.
            if (it == m_surfaces.end() || !it->second.renderbuffer || (s.usage & D3DUSAGE_DEPTHSTENCIL)) return false;
            m_gl->FramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, it->second.renderbuffer);
            return true;
        }
        default: return false;
    }
}

// Binds the device's current target for drawing and tells the caller its size and whether depth
// and stencil are there. Attachments are rebuilt only when configured has been cleared; otherwise
// this is a bind and a few lookups.
GxGlTextures::Bound GxGlTextures::BindTarget(u32 device, const Back& back) {
    Device& d = Dev(device);
    const bool backStencil = back.depth && back.depthFormat == D3DFMT_D24S8;
    // The back buffer with its automatic depth has a framebuffer ready. Other pairings, such as
    // the back buffer with a depth surface from SetDepth, are put together in the device's own
    // framebuffer.
    if (d.target.kind == GxSurfaceKind::BackBuffer && d.autoDepth) {
        m_gl->BindFramebuffer(GL_FRAMEBUFFER, back.framebuffer);
        return {back.width, back.height, back.depth != 0, backStencil};
    }
    if (!d.framebuffer) m_gl->GenFramebuffers(1, &d.framebuffer);
    m_gl->BindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    Bound b = {back.width, back.height, false, false};
    if (d.target.kind != GxSurfaceKind::BackBuffer) b.width = d.target.width, b.height = d.target.height;
    if (!d.configured) {
        if (!AttachColour(GL_FRAMEBUFFER, back, d.target)) {
            // What it named is gone: the back buffer again.
            d.target.kind = GxSurfaceKind::BackBuffer;
            b.width = back.width, b.height = back.height;
            AttachColour(GL_FRAMEBUFFER, back, d.target);
        }
        // The combined point clears depth and stencil together. If just the depth were replaced,
        // moving from a D24S8 surface to a depth-only one would leave the old stencil attached.
        m_gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (d.autoDepth && back.depth) {
            m_gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, backStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                          GL_RENDERBUFFER, back.depth);
        } else if (!d.autoDepth && !d.noDepth) {
            // The depth surface is looked up by serial. If it is missing, noDepth is set, so this
            // call and the following ones report no depth until SetDepth names another.
            auto it = m_surfaces.find(d.depth.serial);
            if (it != m_surfaces.end() && it->second.renderbuffer)
                m_gl->FramebufferRenderbuffer(
                    GL_FRAMEBUFFER, it->second.format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                    GL_RENDERBUFFER, it->second.renderbuffer);
            else
                d.noDepth = true;
        }
        // Holds until SetTarget, SetDepth, ResetTarget or Forget clears it.
        d.configured = true;
    }
    // Outside the block above because the caller needs these flags on calls that skip the
    // attaching too.
    if (d.autoDepth) {
        b.depth = back.depth != 0;
        b.stencil = backStencil;
    } else if (!d.noDepth) {
        b.depth = true;
        b.stencil = d.depth.format == D3DFMT_D24S8;
    }
    return b;
}

// Records the target without any OpenGL call, so several changes between two draws cost one
// attachment in BindTarget.
void GxGlTextures::SetTarget(u32 device, const GxSurfaceRef& target) {
    Device& d = Dev(device);
    d.target = target;
    d.configured = false;
}

// Three cases: null means drawing without depth, an AutoDepth reference means the back buffer's
// own depth, and another reference names a depth surface. autoDepth and noDepth are never both set
// here.
void GxGlTextures::SetDepth(u32 device, const GxSurfaceRef* depth) {
    Device& d = Dev(device);
    d.autoDepth = depth && depth->kind == GxSurfaceKind::AutoDepth;
    d.noDepth = !depth;
    if (depth) d.depth = *depth;
    d.configured = false;
}

// A texture of 0 empties the stage, and stage numbers past the end of the list are ignored. The
// serial is resolved in PrepareDraw, not here.
void GxGlTextures::SetTexture(u32 device, DWORD stage, u32 texture) {
    Device& d = Dev(device);
    if (stage < d.stages.size()) d.stages[stage] = texture;
}

// Uploads what is pending, then binds textures and samplers stage by stage. The result has a bit
// for each stage with a plain texture: plain textures on stages 0 and 2 and a cube on stage 1 give
// 5. samplerStates holds GX_STAGE_STATES words per stage, one stage after another; null means the
// defaults.
u32 GxGlTextures::PrepareDraw(u32 device, const DWORD* samplerStates) {
    Device& d = Dev(device);
    u32 bound = 0;
    // Uploads first: they bind on unit 0, which would lose a stage bound before them.
    for (u32 stage = 0; stage < d.stages.size(); ++stage) {
        auto it = d.stages[stage] ? m_textures.find(d.stages[stage]) : m_textures.end();
        if (it != m_textures.end()) Flush(it->second);
    }
    for (u32 stage = 0; stage < d.stages.size() && stage < GX_GL_SAMPLED_STAGES; ++stage) {
        auto it = d.stages[stage] ? m_textures.find(d.stages[stage]) : m_textures.end();
        // Stage n samples from unit n: the stage programs plain textures only, pixel shaders cubes
        // too. A stage without a texture reads (0, 0, 0, 1), the default texture's answer.
        const bool cube = it != m_textures.end() && it->second.target == GL_TEXTURE_CUBE_MAP;
        const GLuint name = it != m_textures.end() ? it->second.name : 0;
        m_gl->ActiveTexture(GL_TEXTURE0 + stage);
        // A unit has separate bindings for plain and cube textures. Both are written, the unused
        // one with 0, so that a texture from an earlier draw does not stay bound there.
        m_gl->BindTexture(GL_TEXTURE_2D, cube ? 0 : name);
        m_gl->BindTexture(GL_TEXTURE_CUBE_MAP, cube ? name : 0);
        if (name)
            m_gl->BindSampler(stage,
                              Sampler(samplerStates ? samplerStates + stage * GX_STAGE_STATES : nullptr));
        if (name && !cube) bound |= 1u << stage;
    }
    // Ends on unit 0, whatever the last stage was.
    m_gl->ActiveTexture(GL_TEXTURE0);
    return bound;
}

// Allocates storage for each face and level and records the texture under its serial. An unknown
// format, zero levels or a face count other than 1 or the full cube is refused before OpenGL is
// touched.
HRESULT GxGlTextures::CreateTexture(u32 device, const GxTextureWork& w) {
    const GlFormat* f = FindFormat(w.format);
    if (!f || !w.levels || (w.faces != 1 && w.faces != D3DCUBEMAP_FACES)) return D3DERR_NOTAVAILABLE;
    Texture t = {};
    t.device = device;
    t.target = w.faces == 1 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    t.format = w.format;
    t.width = w.width, t.height = w.height, t.levels = w.levels, t.faces = w.faces;
    t.usage = w.usage;
    // Copies the pointers to the level bits, not the pixels. Flush reads through them later, so
    // that memory has to stay in place until TextureGone. Entries are ordered by face, then level:
    // with 5 levels, face 2 level 1 is entry 11.
    t.bits.assign(w.bits, w.bits + static_cast<size_t>(w.faces) * w.levels);
    t.dirty.assign(t.bits.size(), RECT{});
    // Drops errors left by earlier calls, so that the check after the loop speaks for this texture
    // alone.
    while (m_gl->GetError() != 0) {
    }
    m_gl->GenTextures(1, &t.name);
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(t.target, t.name);
    // OpenGL expects a chain down to 1 x 1 unless told otherwise; a texture with fewer levels
    // would count as incomplete under a mipmap filter.
    m_gl->TexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(w.levels - 1));
    // Point sampling without mip maps: the sampler's defaults.
    m_gl->TexParameteri(t.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl->TexParameteri(t.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl->TexParameteriv(t.target, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
    // The default alignment of 4 would take a 6-byte row, three 16-bit texels, as 8 bytes long.
    m_gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A render target starts with the layer's marker, as new default-pool storage does; other
    // textures upload their level bits at first use.
    const bool target = (w.usage & D3DUSAGE_RENDERTARGET) != 0;
    for (u32 face = 0; face < w.faces; ++face)
        for (u32 level = 0; level < w.levels; ++level) {
            const GLenum at = t.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            const UINT lw = LevelEdge(w.width, level), lh = LevelEdge(w.height, level);
            // Null data reserves the storage and leaves its contents undefined until the first
            // upload.
            const u8* data = target ? t.bits[face * w.levels + level] : nullptr;
            if (f->format) {
                m_gl->TexImage2D(at, static_cast<GLint>(level), static_cast<GLint>(f->internal), static_cast<GLsizei>(lw),
                                 static_cast<GLsizei>(lh), 0, f->format, f->type, data);
            } else {
                const u32 bytes = GxFormatPitch(w.format, lw) * GxFormatRows(w.format, lh);
                m_gl->CompressedTexImage2D(at, static_cast<GLint>(level), f->internal, static_cast<GLsizei>(lw),
                                           static_cast<GLsizei>(lh), 0, static_cast<GLsizei>(bytes), data);
            }
            // The whole level is marked, so the first Flush fills it.
            if (!target)
                t.dirty[face * w.levels + level] = {0, 0, static_cast<i32>(lw), static_cast<i32>(lh)};
        }
    t.anyDirty = !target;
    // One check covers all the levels. On failure the name is deleted and no record is kept, so
    // the serial stays unknown to the other methods.
    if (m_gl->GetError() != 0) {
        m_gl->DeleteTextures(1, &t.name);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    m_textures[w.serial] = std::move(t);
    return D3D_OK;
}

// Takes a serial out of each device's stages, target and depth before its OpenGL object is
// deleted. A lost target becomes the back buffer and a lost depth surface becomes no depth.
void GxGlTextures::Forget(u32 serial) {
    for (auto& [id, d] : m_devices) {
        for (u32& s : d.stages)
            if (s == serial) s = 0;
        if (d.target.kind != GxSurfaceKind::BackBuffer && d.target.serial == serial) {
            d.target.kind = GxSurfaceKind::BackBuffer;
            d.configured = false;
        }
        if (!d.autoDepth && !d.noDepth && d.depth.serial == serial) {
            d.noDepth = true;
            d.configured = false;
        }
        // A framebuffer keeps a deleted attachment's storage alive: it is attached afresh.
        if (!d.configured && d.framebuffer) {
            // The colour point is emptied here, and BindTarget fills it again because configured
            // is false. This leaves the device's framebuffer bound.
            m_gl->BindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
            m_gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        }
    }
}

void GxGlTextures::TextureGone(u32 texture) {
    auto it = m_textures.find(texture);
    if (it == m_textures.end()) return;
    // Comes before the deletion, while the record still exists, so that no device keeps a serial
    // without a texture behind it.
    Forget(texture);
    m_gl->DeleteTextures(1, &it->second.name);
    m_textures.erase(it);
}

// Notes that part of a level's bits has changed. The pixels are read at the next Flush, so many
// writes between two draws cost one upload per level. Unknown serials, faces and levels are
// ignored.
void GxGlTextures::Dirty(u32 texture, u32 face, u32 level, const RECT& rect) {
    auto it = m_textures.find(texture);
    if (it == m_textures.end() || face >= it->second.faces || level >= it->second.levels) return;
    Texture& t = it->second;
    const i32 lw = static_cast<i32>(LevelEdge(t.width, level)), lh = static_cast<i32>(LevelEdge(t.height, level));
    // Clipped to the level: on level 1 of a 64 x 64 texture, {20, 0, 40, 8} becomes {20, 0, 32,
    // 8}. What is empty after clipping is dropped, since Union expects a second rectangle with an
    // area.
    const RECT r = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, lw), std::min(rect.bottom, lh)};
    if (r.left >= r.right || r.top >= r.bottom) return;
    RECT& d = t.dirty[face * t.levels + level];
    // One bounding rectangle per level: {0, 0, 4, 4} and {28, 28, 32, 32} together upload the full
    // 32 x 32 square.
    d = Union(d, r);
    t.anyDirty = true;
}

// Brings the OpenGL copy up to date with the level bits. Unless nothing is pending, it changes the
// texture bound on unit 0, so callers bind their own textures afterwards.
void GxGlTextures::Flush(Texture& t) {
    if (!t.anyDirty) return;
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(t.target, t.name);
    for (u32 face = 0; face < t.faces; ++face)
        for (u32 level = 0; level < t.levels; ++level) {
            RECT& r = t.dirty[face * t.levels + level];
            // Checking the width is enough: stored rectangles either have an area or are all zero.
            if (r.left >= r.right) continue;
            Upload(t, face, level, r);
            // The zero rectangle is what Union and the check above take as unmarked.
            r = {};
        }
    t.anyDirty = false;
}

// Sends one rectangle of one level. The texture must already be bound on the active unit, as Flush
// does, and r must lie within the level.
void GxGlTextures::Upload(Texture& t, u32 face, u32 level, const RECT& r) {
    const GlFormat* f = FindFormat(t.format);
    const GLenum at = t.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    const u32 lw = LevelEdge(t.width, level), lh = LevelEdge(t.height, level);
    const u32 pitch = GxFormatPitch(t.format, lw);
    const u8* bits = t.bits[face * t.levels + level];
    m_gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!f->format) {
        // Whole rows of blocks: contiguous in the level bits, and aligned as the blocks need.
        const u32 top = static_cast<u32>(r.top) / BLOCK, bottom = (static_cast<u32>(r.bottom) + BLOCK - 1) / BLOCK;
        // Rows 5 to 9 of a level 16 high touch block rows 1 and 2: top is 1, bottom is 3, y is 4
        // and h is 12 - 4 = 8. In a level 2 high, min cuts h from 4 to 2, because OpenGL accepts a
        // partial block only where it ends at the level's edge.
        const u32 y = top * BLOCK, h = std::min(bottom * BLOCK, lh) - y;
        m_gl->CompressedTexSubImage2D(at, static_cast<GLint>(level), 0, static_cast<GLint>(y), static_cast<GLsizei>(lw),
                                      static_cast<GLsizei>(h), f->internal, static_cast<GLsizei>((bottom - top) * pitch),
                                      bits + static_cast<size_t>(top) * pitch);
        return;
    }
    // The pitch of a row one texel wide, which is the size of a texel.
    const u32 bytes = GxFormatPitch(t.format, 1);
    // Rows of the whole width lie back to back; a narrower rectangle skips the rest of each row.
    const bool narrow = static_cast<u32>(r.right - r.left) != lw;
    // The row length counts texels, not bytes, and makes OpenGL step by the level's width rather
    // than the rectangle's.
    if (narrow) m_gl->PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(lw));
    // The pointer starts at the rectangle's first texel: with a pitch of 256 and 4 bytes a texel,
    // left 8 and top 2 give 2 * 256 + 8 * 4 = 544.
    m_gl->TexSubImage2D(at, static_cast<GLint>(level), r.left, r.top, r.right - r.left, r.bottom - r.top, f->format,
                        f->type, bits + static_cast<size_t>(r.top) * pitch + static_cast<size_t>(r.left) * bytes);
    // Back to 0, which the uploads of whole rows rely on.
    if (narrow) m_gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Makes level lod the most detailed one that is sampled: with lod 2, a texture 64 wide is read
// from its 16-wide level down. The larger levels keep their storage and are still uploaded.
void GxGlTextures::Lod(u32 texture, DWORD lod) {
    auto it = m_textures.find(texture);
    if (it == m_textures.end()) return;
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(it->second.target, it->second.name);
    m_gl->TexParameteri(it->second.target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(lod));
}

// Uploads ahead of the first draw. A serial that is no texture here does nothing.
void GxGlTextures::PreLoad(u32 resource) {
    auto it = m_textures.find(resource);
    if (it != m_textures.end()) Flush(it->second);
}

// Gives depth and render-target surfaces a renderbuffer. Other surfaces succeed without a record,
// so AttachColour turns them down and Stretch leaves their pixels to the layer.
HRESULT GxGlTextures::CreateSurface(u32 device, const GxSurfaceRef& s) {
    GLenum format = 0;
    // Depth usage is tested first and wins if both bits are set. Depth formats other than D24S8
    // and D16 get 24 bits without stencil.
    if (s.usage & D3DUSAGE_DEPTHSTENCIL)
        format = s.format == D3DFMT_D24S8 ? GL_DEPTH24_STENCIL8 : s.format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16
                                                                                         : GL_DEPTH_COMPONENT24;
    else if (s.usage & D3DUSAGE_RENDERTARGET)
        format = s.format == D3DFMT_R5G6B5 ? GL_RGB565 : GL_RGBA8;
    // Other surfaces keep their pixels in the layer's copy only.
    if (!format) return D3D_OK;
    // As in CreateTexture, old errors must not be taken for a failed allocation.
    while (m_gl->GetError() != 0) {
    }
    Surface surface = {device, 0, s.format};
    m_gl->GenRenderbuffers(1, &surface.renderbuffer);
    m_gl->BindRenderbuffer(GL_RENDERBUFFER, surface.renderbuffer);
    m_gl->RenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height));
    // Storage that could not be allocated leaves no record, and the name is given back.
    if (m_gl->GetError() != 0) {
        m_gl->DeleteRenderbuffers(1, &surface.renderbuffer);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    m_surfaces[s.serial] = surface;
    return D3D_OK;
}

// Surfaces kept in the layer's copy have no record and end at the first test. Forget runs before
// the deletion, as in TextureGone.
void GxGlTextures::SurfaceGone(u32 surface) {
    auto it = m_surfaces.find(surface);
    if (it == m_surfaces.end()) return;
    Forget(surface);
    m_gl->DeleteRenderbuffers(1, &it->second.renderbuffer);
    m_surfaces.erase(it);
}

HRESULT GxGlTextures::Stretch(const Back& back, const GxSurfaceRef& source, const RECT* sourceRect,
                              const GxSurfaceRef& dest, const RECT* destRect, u32 filter) {
    // These bindings stay after the call, so BindTarget has to run before the device draws again.
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    // Colour surfaces only; the layer keeps the pixels of the others.
    if (!AttachColour(GL_READ_FRAMEBUFFER, back, source) || !AttachColour(GL_DRAW_FRAMEBUFFER, back, dest))
        return D3D_OK;
    // A null rectangle means the whole surface. Rectangles of different sizes scale the picture.
    const RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<i32>(source.width), static_cast<i32>(source.height)};
    const RECT d = destRect ? *destRect : RECT{0, 0, static_cast<i32>(dest.width), static_cast<i32>(dest.height)};
    // The scissor test clips blits as well and would cut the copy to the device's last scissor
    // rectangle. It stays off afterwards.
    m_gl->Disable(GL_SCISSOR_TEST);
    // Rows count from the top in both (the clip control draws them so): no flip.
    m_gl->BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                          filter == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Detached straight away, as an attachment would keep the storage of a surface deleted later
    // alive.
    m_gl->FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    m_gl->FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    return m_gl->GetError() == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

// Copies rendered pixels from the source's top left corner into rows.bits, which must hold height
// times pitch bytes. Formats other than these three, a padded pitch or a source without colour
// storage give false.
bool GxGlTextures::Read(const Back& back, const GxSurfaceRef& source, const GxPixelRows& rows) {
    GLenum format, type;
    u32 bytes;
    if (rows.format == D3DFMT_A8R8G8B8 || rows.format == D3DFMT_X8R8G8B8) {
        format = GL_BGRA, type = GL_UNSIGNED_BYTE, bytes = 4;
    } else if (rows.format == D3DFMT_R5G6B5) {
        format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5, bytes = 2;
    } else {
        return false;
    }
    // ReadPixels is set up for rows without gaps: a row of 100 texels at 4 bytes must have a pitch
    // of exactly 400.
    if (rows.pitch != rows.width * bytes) return false;
    m_gl->BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    if (!AttachColour(GL_READ_FRAMEBUFFER, back, source)) return false;
    // Reading from an incomplete framebuffer is an error in OpenGL, so the read is skipped while
    // the detaching below still runs.
    bool ok = m_gl->CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        m_gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
        m_gl->PixelStorei(GL_PACK_ROW_LENGTH, 0);
        m_gl->ReadPixels(0, 0, static_cast<GLsizei>(rows.width), static_cast<GLsizei>(rows.height), format, type,
                         rows.bits);
    }
    m_gl->FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    // GetError stands first so that it is called, and takes a pending error with it, even when ok
    // is false.
    return m_gl->GetError() == 0 && ok;
}

// Reads one level back from OpenGL in the texture's own format. Rectangles still waiting from
// Dirty are not uploaded first, so the result shows the OpenGL copy as it stands.
bool GxGlTextures::Image(u32 texture, u32 face, u32 level, std::vector<u8>* out) {
    auto it = m_textures.find(texture);
    if (it == m_textures.end() || face >= it->second.faces || level >= it->second.levels) return false;
    const Texture& t = it->second;
    const GlFormat* f = FindFormat(t.format);
    const u32 lw = LevelEdge(t.width, level), lh = LevelEdge(t.height, level);
    // Sized before the read because OpenGL writes through a bare pointer and does not know the
    // vector's length.
    out->assign(static_cast<size_t>(GxFormatPitch(t.format, lw)) * GxFormatRows(t.format, lh), 0);
    const GLenum at = t.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    while (m_gl->GetError() != 0) {
    }
    m_gl->ActiveTexture(GL_TEXTURE0);
    m_gl->BindTexture(t.target, t.name);
    m_gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->PixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Compressed levels come back as their blocks, not as decoded texels.
    if (f->format)
        m_gl->GetTexImage(at, static_cast<GLint>(level), f->format, f->type, out->data());
    else
        m_gl->GetCompressedTexImage(at, static_cast<GLint>(level), out->data());
    return m_gl->GetError() == 0;
}

// Byte offset of texture coordinates 0 in a pre-transformed vertex, with their number of floats in
// components. With diffuse colour and one coordinate set (0x144) that is 16 + 4 = 20 and 2 floats;
// adding specular makes it 24. 0 means that there are no coordinates, as a real offset is at least
// 16, and components is then left unwritten.
u32 GxGlTexCoordOffset(DWORD fvf, u32* components) {
    if (!((fvf >> FVF_TEXCOUNT_SHIFT) & FVF_TEXCOUNT_MASK)) return 0;
    // The two bits are a code, not a count: the common two-float case is 0, and 3 stands for a
    // single float.
    const u32 size = (fvf >> FVF_TEXCOORDSIZE_SHIFT) & 3;
    *components = size == 0 ? 2 : size == 1 ? 3 : size == 2 ? 4 : 1;
    return XYZRHW_BYTES + ((fvf & FVF_PSIZE) ? 4 : 0) + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) +
           ((fvf & FVF_SPECULAR) ? 4 : 0);
}
