/*
 * Turns a draw's render and texture-stage states into a GLSL fragment program, compiled once per
 * distinct key and linked once per vertex shader. Use drives a draw: the states become a
 * GxGlStageKey, Fragment finds or compiles its shader, LinkShaders finds or links the program,
 * then Use binds it and uploads the uniforms. A pixel shader chosen through SetPixel replaces the
 * generated one, while the key still supplies alpha test and fog. Start has to succeed first,
 * because the other entry points give up while m_gl is null. Fragment shaders and links that fail
 * stay cached, so later draws do not retry them.
 */
#include "Engine/Dx/Gx/GxGlStage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Gx/GxGlClip.h"
#include "Engine/Dx/Gx/GxGlTypes.h"
#include "Engine/Dx/Gx/GxShaderCode.h"

namespace {

constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
constexpr GLenum GL_LINK_STATUS = 0x8B82;

// Render states by number.
constexpr u32 RS_ALPHATESTENABLE = 15;
// Only the low byte counts, and it reaches the shader as 0-255, the same scale the generated test
// gives to alpha.
constexpr u32 RS_ALPHAREF = 24;
constexpr u32 RS_ALPHAFUNC = 25;
constexpr u32 RS_FOGENABLE = 28;
constexpr u32 RS_FOGCOLOR = 34;
constexpr u32 RS_TEXTUREFACTOR = 60;
constexpr u32 CMP_NEVER = 1;
constexpr u32 CMP_ALWAYS = 8;

// Texture-stage states by number.
constexpr u32 TSS_COLOROP = 1;
constexpr u32 TSS_COLORARG1 = 2;
constexpr u32 TSS_COLORARG2 = 3;
constexpr u32 TSS_ALPHAOP = 4;
constexpr u32 TSS_ALPHAARG1 = 5;
constexpr u32 TSS_ALPHAARG2 = 6;
// Four states, 7 to 10, each holding the raw bits of a float that StateFloat turns back into a
// number.
constexpr u32 TSS_BUMPENVMAT00 = 7;  // 01, 10, 11 follow
constexpr u32 TSS_BUMPENVLSCALE = 22;  // the offset follows
constexpr u32 TSS_TEXCOORDINDEX = 11;
constexpr u32 TSS_TEXTURETRANSFORMFLAGS = 24;
constexpr u32 TTFF_PROJECTED = 0x100;

// Texture operations.
enum : u8 {
    // Known tests a plain range, so the values from OP_DISABLE to OP_DOTPRODUCT3 have to stay
    // without gaps.
    OP_DISABLE = 1,
    OP_SELECTARG1 = 2,
    OP_SELECTARG2 = 3,
    OP_MODULATE = 4,
    OP_MODULATE2X = 5,
    OP_MODULATE4X = 6,
    OP_ADD = 7,
    OP_ADDSIGNED = 8,
    OP_ADDSIGNED2X = 9,
    OP_SUBTRACT = 10,
    OP_ADDSMOOTH = 11,
    OP_BLENDDIFFUSEALPHA = 12,
    OP_BLENDTEXTUREALPHA = 13,
    OP_BLENDFACTORALPHA = 14,
    OP_BLENDTEXTUREALPHAPM = 15,
    OP_BLENDCURRENTALPHA = 16,
    OP_PREMODULATE = 17,
    OP_MODULATEALPHA_ADDCOLOR = 18,
    OP_MODULATECOLOR_ADDALPHA = 19,
    OP_MODULATEINVALPHA_ADDCOLOR = 20,
    OP_MODULATEINVCOLOR_ADDALPHA = 21,
    OP_BUMPENVMAP = 22,
    OP_BUMPENVMAPLUMINANCE = 23,
    OP_DOTPRODUCT3 = 24,
};
// Argument sources and modifiers.
enum : u8 {
    // Zero doubles as the value of an argument the operation does not read, so an unused slot in a
    // key looks like diffuse and never asks for the specular input.
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    // No generated stage writes temp, so this source reads as the zero it is initialised with.
    TA_TEMP = 5,
    TA_SELECTMASK = 0xF,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};
constexpr u8 ARG_BITS = TA_SELECTMASK | TA_COMPLEMENT | TA_ALPHAREPLICATE;

// Which arguments an operation reads: bit 0 the first, bit 1 the second. Operations without a
// translation here (PREMODULATE and beyond DOTPRODUCT3) read none and pass the current colour on.
u32 ArgsRead(u8 op) {
    switch (op) {
        case OP_SELECTARG1:
            return 1;
        case OP_SELECTARG2:
            return 2;
        case OP_MODULATE:
        case OP_MODULATE2X:
        case OP_MODULATE4X:
        case OP_ADD:
        case OP_ADDSIGNED:
        case OP_ADDSIGNED2X:
        case OP_SUBTRACT:
        case OP_ADDSMOOTH:
        case OP_BLENDDIFFUSEALPHA:
        case OP_BLENDTEXTUREALPHA:
        case OP_BLENDFACTORALPHA:
        case OP_BLENDTEXTUREALPHAPM:
        case OP_BLENDCURRENTALPHA:
        case OP_MODULATEALPHA_ADDCOLOR:
        case OP_MODULATECOLOR_ADDALPHA:
        case OP_MODULATEINVALPHA_ADDCOLOR:
        case OP_MODULATEINVCOLOR_ADDALPHA:
        case OP_DOTPRODUCT3:
            return 3;
        // The two bump operations land here as well: they take no colour arguments, yet Samples
        // still counts them as users of the texture.
        default:
            return 0;
    }
}

// The component projected coordinates are divided by: the last one the transform writes, the
// fourth when it names none.
u32 DivideBy(DWORD transform) {
    // The low byte is the number of coordinates transformed: 2 gives component 1 (y), 3 gives 2
    // (z), 4 gives 3 (w), and 0, 1 or anything above 4 falls back to 3.
    const u32 count = transform & 0xFF;
    return count >= 2 && count <= 4 ? count - 1 : 3;
}

// Zero counts as unknown, so a stage whose operation is 0 ends the chain just like a disabled one.
bool Known(u8 op) {
    return op >= OP_DISABLE && op <= OP_DOTPRODUCT3;
}

// Whether an operation samples the stage's texture (through an argument or its own rule).
bool Samples(u8 op, u8 arg1, u8 arg2) {
    // An argument that names the texture counts only if the operation reads it: SELECTARG2 with
    // the texture as its first argument does not sample.
    const u32 read = ArgsRead(op);
    return op == OP_BLENDTEXTUREALPHA || op == OP_BLENDTEXTUREALPHAPM || op == OP_BUMPENVMAP ||
           op == OP_BUMPENVMAPLUMINANCE || ((read & 1) && (arg1 & TA_SELECTMASK) == TA_TEXTURE) ||
           ((read & 2) && (arg2 & TA_SELECTMASK) == TA_TEXTURE);
}

// Colours are packed with alpha in the top byte, so shifts 16, 8, 0 and 24 give red, green, blue
// and alpha. For 0x80FF0000, shift 16 gives 1.0 and shift 24 gives 128 / 255, about 0.502.
float Channel(DWORD colour, u32 shift) {
    return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
}

// The state arrays carry floats as bit patterns, so the bits are copied and not converted:
// 0x3F800000 becomes 1.0, where a cast would give about a billion.
float StateFloat(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void Append(std::string* s, const char* a, const char* b = "", const char* c = "") {
    *s += a;
    *s += b;
    *s += c;
}

// An argument as a vec4 expression.
std::string Arg(u8 arg) {
    std::string v;
    switch (arg & TA_SELECTMASK) {
        case TA_DIFFUSE:
            v = "gxD0";
            break;
        case TA_TEXTURE:
            v = "t";
            break;
        case TA_TFACTOR:
            v = "gxFactor";
            break;
        case TA_SPECULAR:
            v = "gxD1";
            break;
        case TA_TEMP:
            v = "temp";
            break;
        default:  // current, and sources this side has no value for
            v = "current";
            break;
    }
    // Replication comes before the complement, so both together invert the replicated alpha: 0x32
    // gives "(1.0 - t.aaaa)". The parentheses keep the difference whole wherever the text is
    // inserted.
    if (arg & TA_ALPHAREPLICATE) v += ".aaaa";
    if (arg & TA_COMPLEMENT) v = "(1.0 - " + v + ")";
    return v;
}

// The result of an operation over a1 and a2 (vec4 names); `lane` is ".rgb" or ".a".
std::string Operation(u8 op, const char* lane) {
    // Most operations share one expression for both lanes, with the lane appended as a swizzle:
    // MODULATE gives "a1.rgb * a2.rgb" or "a1.a * a2.a". Results may leave 0-1, as SUBTRACT or
    // MODULATE4X can; the clamp that GxGlStageSource writes after each stage brings them back.
    const std::string l = lane;
    const std::string a1 = "a1" + l, a2 = "a2" + l;
    switch (op) {
        case OP_SELECTARG1:
            return a1;
        case OP_SELECTARG2:
            return a2;
        case OP_MODULATE:
            return a1 + " * " + a2;
        case OP_MODULATE2X:
            return "2.0 * " + a1 + " * " + a2;
        case OP_MODULATE4X:
            return "4.0 * " + a1 + " * " + a2;
        case OP_ADD:
            return a1 + " + " + a2;
        case OP_ADDSIGNED:
            return a1 + " + " + a2 + " - 0.5";
        case OP_ADDSIGNED2X:
            return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
        case OP_SUBTRACT:
            return a1 + " - " + a2;
        case OP_ADDSMOOTH:
            // Equals a1 + a2 - a1 * a2, so two inputs of 0.5 give 0.75 and inputs within 0-1 never
            // exceed 1.
            return a1 + " + " + a2 + " * (1.0 - " + a1 + ")";
        case OP_BLENDDIFFUSEALPHA:
            // The weight belongs to the first argument, which is why a2 comes first in mix: a
            // diffuse alpha of 1 gives a1 and 0 gives a2. The other mix blends follow the same
            // order.
            return "mix(" + a2 + ", " + a1 + ", gxD0.a)";
        case OP_BLENDTEXTUREALPHA:
            return "mix(" + a2 + ", " + a1 + ", t.a)";
        case OP_BLENDFACTORALPHA:
            return "mix(" + a2 + ", " + a1 + ", gxFactor.a)";
        case OP_BLENDTEXTUREALPHAPM:
            return a1 + " + " + a2 + " * (1.0 - t.a)";
        case OP_BLENDCURRENTALPHA:
            return "mix(" + a2 + ", " + a1 + ", current.a)";
        // The four mixed operations are colour operations; as alpha operations they take the first
        // argument's alpha.
        case OP_MODULATEALPHA_ADDCOLOR:
            return l == ".a" ? "a1.a" : "a1.rgb + a1.a * a2.rgb";
        case OP_MODULATECOLOR_ADDALPHA:
            return l == ".a" ? "a1.a" : "a1.rgb * a2.rgb + a1.a";
        case OP_MODULATEINVALPHA_ADDCOLOR:
            return l == ".a" ? "a1.a" : "(1.0 - a1.a) * a2.rgb + a1.rgb";
        case OP_MODULATEINVCOLOR_ADDALPHA:
            return l == ".a" ? "a1.a" : "(1.0 - a1.rgb) * a2.rgb + a1.a";
        case OP_DOTPRODUCT3:
            // GLSL does not widen a float to a vec3 on assignment, so the colour lane needs the
            // constructor. The factor 4 restores the range: two inputs of (1.0, 0.5, 0.5) give 4 *
            // 0.25 = 1.
            return (l == ".a" ? "" : "vec3(") + std::string("4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5)") +
                   (l == ".a" ? "" : ")");
        default:  // bump mapping feeds the next stage's coordinates; the colour passes on
            return "current" + l;
    }
}

// GLSL comparisons of the 8-bit alpha with the reference, by comparison number 2-7.
const char* const ALPHA_PASSES[] = {"", "false", "a < ref", "a == ref", "a <= ref", "a > ref", "a != ref", "a >= ref"};

}  // namespace

GxGlStageKey GxGlStageKeyOf(const DWORD* rs, const DWORD* ss, u32 textured) {
    GxGlStageKey key;
    // Fields that are not filled in below must be zero, since keys are compared and hashed as raw
    // bytes and any leftover value would split equal states into separate programs.
    std::memset(&key, 0, sizeof key);
    for (u32 s = 0; s < GX_GL_KEY_STAGES; ++s) {
        const DWORD* t = ss + s * GX_STAGE_STATES;
        GxGlStageKey::Stage& k = key.stages[s];
        // Kept at full width for the test below: 0x104 cut to a byte would be 4, a valid MODULATE,
        // so values above 0xFF have to be refused separately.
        const DWORD colourOp = t[TSS_COLOROP];
        // The first stage that is off (or whose operation is unknown) ends the chain.
        if (colourOp == OP_DISABLE || !Known(static_cast<u8>(colourOp)) || colourOp > 0xFF) {
            k.colourOp = OP_DISABLE;
            break;
        }
        k.colourOp = static_cast<u8>(colourOp);
        const DWORD alphaOp = t[TSS_ALPHAOP];
        // Alpha off under a colour operation keeps the current alpha.
        k.alphaOp = Known(static_cast<u8>(alphaOp)) && alphaOp <= 0xFF && alphaOp != OP_DISABLE
                        ? static_cast<u8>(alphaOp)
                        : static_cast<u8>(OP_SELECTARG1);
        // The two differ exactly when the fallback was taken: a disabled or unknown value, or one
        // above 0xFF, never equals the SELECTARG1 stored in its place. Selecting the current
        // colour as first argument then leaves alpha unchanged.
        const bool alphaKept = k.alphaOp != alphaOp;
        const u32 colourRead = ArgsRead(k.colourOp), alphaRead = ArgsRead(k.alphaOp);
        // Arguments that are not read stay zero, so states that differ only in an ignored argument
        // share one program.
        if (colourRead & 1) k.colourArg1 = static_cast<u8>(t[TSS_COLORARG1] & ARG_BITS);
        if (colourRead & 2) k.colourArg2 = static_cast<u8>(t[TSS_COLORARG2] & ARG_BITS);
        if (alphaKept) {
            k.alphaArg1 = TA_CURRENT;
        } else {
            if (alphaRead & 1) k.alphaArg1 = static_cast<u8>(t[TSS_ALPHAARG1] & ARG_BITS);
            if (alphaRead & 2) k.alphaArg2 = static_cast<u8>(t[TSS_ALPHAARG2] & ARG_BITS);
        }
        const bool samples = Samples(k.colourOp, k.colourArg1, k.colourArg2) ||
                             Samples(k.alphaOp, k.alphaArg1, k.alphaArg2);
        // Without a usable texture the flags and coordinate set stay zero. The operation itself
        // stays in the key, and GxGlStageSource makes the lanes that would sample pass the current
        // colour on.
        if (!samples || !(textured & (1u << s))) continue;
        k.flags = GX_GL_STAGE_TEXTURED;
        // The upper half of the state is dropped and a set of 8 or more becomes set 0, so the
        // index fits gxT[8]: 0x20003 gives 3.
        const u32 index = t[TSS_TEXCOORDINDEX] & 0xFFFF;
        k.texCoord = static_cast<u8>(index < GX_GL_KEY_STAGES ? index : 0);
        // A transform of 0x103 is projected with three coordinates: the flags become 1 | 2 | 2 <<
        // 2 = 0x0B, textured, projected and divided by component 2.
        const DWORD transform = t[TSS_TEXTURETRANSFORMFLAGS];
        if (transform & TTFF_PROJECTED)
            k.flags |= static_cast<u8>(GX_GL_STAGE_PROJECTED | DivideBy(transform) << GX_GL_STAGE_DIVIDE_SHIFT);
    }
    // An unknown comparison discards nothing, as ALWAYS.
    const DWORD func = rs[RS_ALPHAFUNC];
    // ALWAYS is left out of the range on purpose: it stores 0 like a disabled test, so both cases
    // share a program without a discard.
    if (rs[RS_ALPHATESTENABLE] && func >= CMP_NEVER && func < CMP_ALWAYS) key.alphaFunc = static_cast<u8>(func);
    // Reduced to 0 or 1 because any other nonzero value would make a different key for the same
    // drawing.
    key.fog = rs[RS_FOGENABLE] ? 1 : 0;
    return key;
}

std::string GxGlStageSource(const GxGlStageKey& key) {
    // gxD1 and gxFog are declared only when the key needs them, because a fragment input that is
    // read but that the vertex shader does not write fails at link time. Scanning unread arguments
    // does no harm, as they are zero, which means diffuse.
    bool specular = false;
    for (const GxGlStageKey::Stage& k : key.stages)
        for (u8 a : {k.colourArg1, k.colourArg2, k.alphaArg1, k.alphaArg2})
            specular |= (a & TA_SELECTMASK) == TA_SPECULAR;
    std::string s =
        "#version 330 core\n"
        "in vec4 gxD0;\n"
        "in vec4 gxT[8];\n"
        "uniform sampler2D gxStage[8];\n"
        "uniform vec4 gxFactor;\n"
        "uniform vec4 gxBump[8];\n"
        "uniform float gxAlphaRef;\n"
        "uniform vec4 gxFogColour;\n"
        "out vec4 result;\n";
    if (specular) s += "in vec4 gxD1;\n";
    if (key.fog) s += "in float gxFog;\n";
    // The chain starts from the diffuse colour, so a key whose first stage is disabled outputs
    // gxD0, still subject to alpha test and fog.
    s += "void main() {\n    vec4 current = gxD0, temp = vec4(0.0), t = vec4(1.0), a1, a2;\n    vec2 bump = vec2(0.0);\n";
    char line[160];
    for (u32 i = 0; i < GX_GL_KEY_STAGES; ++i) {
        const GxGlStageKey::Stage& k = key.stages[i];
        // Zero ends the chain as well as OP_DISABLE, so a zero-filled key is valid and yields a
        // program without texture stages.
        if (k.colourOp == OP_DISABLE || k.colourOp == 0) break;
        const bool textured = (k.flags & GX_GL_STAGE_TEXTURED) != 0;
        std::snprintf(line, sizeof line, "    // stage %u\n", i);
        s += line;
        if (textured) {
            // The divide happens in the fragment shader, after interpolation, and the bump offset
            // of the previous stage is added to the divided coordinates.
            const u32 c = k.texCoord;
            if (k.flags & GX_GL_STAGE_PROJECTED)
                std::snprintf(line, sizeof line, "    t = texture(gxStage[%u], gxT[%u].xy / gxT[%u][%u] + bump);\n",
                              i, c, c, (k.flags >> GX_GL_STAGE_DIVIDE_SHIFT) & 3);
            else
                std::snprintf(line, sizeof line, "    t = texture(gxStage[%u], gxT[%u].xy + bump);\n", i, c);
            s += line;
        }
        // Cleared right after sampling, so an offset reaches just the stage that follows the bump
        // stage, even if that stage has no texture and ignores it.
        s += "    bump = vec2(0.0);\n";
        // Without its texture an operation that samples one passes the current colour on.
        const bool colourOn = textured || !Samples(k.colourOp, k.colourArg1, k.colourArg2);
        const bool alphaOn = textured || !Samples(k.alphaOp, k.alphaArg1, k.alphaArg2);
        // Both lanes write to next while reading current, so the alpha operation still sees the
        // colour from before this stage. The braces added around it let every stage declare its
        // own next.
        std::string next = "    vec4 next = current;\n";
        if (colourOn && ArgsRead(k.colourOp)) {
            Append(&next, "    a1 = ", Arg(k.colourArg1).c_str(), ";\n");
            Append(&next, "    a2 = ", Arg(k.colourArg2).c_str(), ";\n");
        }
        if (colourOn) Append(&next, "    next.rgb = ", Operation(k.colourOp, ".rgb").c_str(), ";\n");
        // The dot product fills all four channels, so the stage's alpha operation is skipped.
        if (colourOn && k.colourOp == OP_DOTPRODUCT3) {
            next += "    next.a = next.r;\n";
        } else if (alphaOn) {
            // a1 and a2 are assigned again because the alpha lane has its own arguments. An unread
            // one gets gxD0, which the expression then ignores.
            if (ArgsRead(k.alphaOp)) {
                Append(&next, "    a1 = ", Arg(k.alphaArg1).c_str(), ";\n");
                Append(&next, "    a2 = ", Arg(k.alphaArg2).c_str(), ";\n");
            }
            Append(&next, "    next.a = ", Operation(k.alphaOp, ".a").c_str(), ";\n");
        }
        s += "    {\n" + next + "    current = clamp(next, 0.0, 1.0);\n    }\n";
        // Emitted after the stage's colour step and after the reset above; any earlier and the
        // offset would be wiped before the next stage could use it. The vec4 fills the matrix
        // column by column.
        if (textured && (k.colourOp == OP_BUMPENVMAP || k.colourOp == OP_BUMPENVMAPLUMINANCE)) {
            std::snprintf(line, sizeof line, "    bump = mat2(gxBump[%u]) * t.rg;\n", i);
            s += line;
        }
    }
    if (key.alphaFunc) {
        // Alpha is rounded to a whole number from 0 to 255, which makes the equality tests exact:
        // 0.5 becomes floor(127.5 + 0.5) = 128 and equals a reference of 128.
        s += "    float a = floor(current.a * 255.0 + 0.5), ref = gxAlphaRef;\n";
        // The table holds the condition to keep a pixel, hence the negation. Numbers above 7 are
        // mapped to 1, "false", to stay inside the table, and discard everything.
        Append(&s, "    if (!(", ALPHA_PASSES[key.alphaFunc < 8 ? key.alphaFunc : 1], ")) discard;\n");
    }
    // Fog comes after the last stage and the alpha test and changes colour only: a factor of 1
    // keeps the colour, 0 gives the pure fog colour.
    if (key.fog) s += "    current.rgb = mix(gxFogColour.rgb, current.rgb, clamp(gxFog, 0.0, 1.0));\n";
    s += "    result = current;\n}\n";
    return s;
}

// One list serves twice: it declares the function pointers of Calls and generates their loading in
// Start. Names omit the "gl" prefix, which the loader adds, so a new entry point needs just one
// line here.
#define GX_GL_STAGE_ENTRIES(X)                                                                         \
    X(GLuint, CreateShader, (GLenum type))                                                             \
    X(void, ShaderSource, (GLuint shader, GLsizei n, const GLchar* const* text, const GLint* lengths)) \
    X(void, CompileShader, (GLuint shader))                                                            \
    X(void, GetShaderiv, (GLuint shader, GLenum name, GLint * out))                                    \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * out))           \
    X(void, DeleteShader, (GLuint shader))                                                             \
    X(GLuint, CreateProgram, ())                                                                       \
    X(void, AttachShader, (GLuint program, GLuint shader))                                             \
    X(void, DetachShader, (GLuint program, GLuint shader))                                             \
    X(void, LinkProgram, (GLuint program))                                                             \
    X(void, GetProgramiv, (GLuint program, GLenum name, GLint * out))                                  \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * out))         \
    X(void, DeleteProgram, (GLuint program))                                                           \
    X(void, UseProgram, (GLuint program))                                                              \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                                 \
    X(void, Uniform1i, (GLint location, GLint value))                                                  \
    X(void, Uniform1f, (GLint location, GLfloat value))                                                \
    X(void, Uniform4f, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                   \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* values))

struct GxGlStages::Calls {
#define GX_GL_MEMBER(ret, name, args) ret(*name) args = nullptr;
    GX_GL_STAGE_ENTRIES(GX_GL_MEMBER)
#undef GX_GL_MEMBER
};

namespace {

// Uniform names by GxGlUniform.
const char* const UNIFORM_NAMES[GX_GL_UNIFORMS] = {
    "target", "shift", "transform", "pretransformed", "c", "gxPixelShift", GX_GL_CLIP_UNIFORM,
    "gxFactor", "gxAlphaRef", "gxFogColour", "gxBump", "gxPs", "gxBumpL", "gxAlphaFunc", "gxFogOn", "gxProjected"};
// Pixel shader programs are linked under ids of their own, apart from the stage programs'.
constexpr u64 PIXEL_ID = 0x80000000u;
// Slots of the key index: at most half full, so a probe ends at an empty one.
constexpr u32 FIRST_SLOTS = 64;

// Keys are hashed eight bytes at a step: the byte-table hash costs more than the rest of a lookup.
u32 KeyHash(const GxGlStageKey& key) {
    // A key is 68 bytes: eight words, one for each stage, and a tail of four bytes for alpha test,
    // fog and the unused pair.
    constexpr u32 WORDS = sizeof key / 8, TAIL = sizeof key % 8;
    const u8* bytes = reinterpret_cast<const u8*>(&key);
    u64 h = 0x9E3779B97F4A7C15ull;
    const auto mix = [&h](u64 word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        // Multiplication carries changes upwards only, while the slot is taken from the low bits,
        // so the high half is folded back down after each word.
        h ^= h >> 32;
    };
    for (u32 i = 0; i < WORDS; ++i) {
        u64 word;
        std::memcpy(&word, bytes + 8 * i, 8);
        mix(word);
    }
    // Cleared first, because the copy fills just four of its eight bytes and the rest would make
    // the hash of equal keys vary.
    u64 tail = 0;
    std::memcpy(&tail, bytes + 8 * WORDS, TAIL);
    mix(tail);
    return static_cast<u32>(h);
}

u32 Compile(const GxGlStages::Calls& gl, GLenum kind, const char* source, const char* what, u32 level) {
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    // Zeroed so that it prints as an empty string if the driver writes no log; longer logs are cut
    // to fit.
    char log[512] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    LogPrintA(level, "Graphics: %s does not compile: %s", what, log);
    gl.DeleteShader(shader);
    return 0;
}

}  // namespace

bool GxGlStages::Start(GetProc getProc) {
    static Calls calls;
#define GX_GL_LOAD(ret, name, args)                                  \
    calls.name = reinterpret_cast<ret(*) args>(getProc("gl" #name)); \
    if (!calls.name) return false;
    GX_GL_STAGE_ENTRIES(GX_GL_LOAD)
#undef GX_GL_LOAD
    m_gl = &calls;
    // The size has to be a power of two, since probes wrap with size - 1 as a mask. A repeated
    // Start keeps the existing table.
    if (m_slots.empty()) m_slots.assign(FIRST_SLOTS, -1);
    return true;
}

u32 GxGlStages::CompileVertex(const char* source, const char* what, u32 level) {
    return m_gl ? Compile(*m_gl, GL_VERTEX_SHADER, source, what, level) : 0;
}

i32 GxGlStages::Find(const GxGlStageKey& key, u32 hash) const {
    // Linear probing: a slot holds an index into m_fragments, and the first empty slot proves the
    // key absent and returns its -1. The full key is compared because different keys can share a
    // slot.
    const u32 mask = static_cast<u32>(m_slots.size()) - 1;
    for (u32 i = hash & mask;; i = (i + 1) & mask) {
        const i32 at = m_slots[i];
        if (at < 0 || std::memcmp(&m_fragments[static_cast<u32>(at)].key, &key, sizeof key) == 0) return at;
    }
}

i32 GxGlStages::Fragment(const GxGlStageKey& key) {
    // Draws between pass changes keep their key: only a new one is hashed.
    if (!m_gl) return -1;
    if (m_lastFragment >= 0 && std::memcmp(&m_lastKey, &key, sizeof key) == 0) return m_lastFragment;
    ++m_counts.lookups;
    const u32 hash = KeyHash(key);
    i32 at = Find(key, hash);
    if (at < 0) {
        const std::string source = GxGlStageSource(key);
        at = static_cast<i32>(m_fragments.size());
        // Stored even when the shader is 0, so a key that fails to compile is found on the next
        // lookup instead of being compiled again. Entries are never removed, which keeps indices
        // valid inside the ids of linked programs.
        m_fragments.push_back({key, Compile(*m_gl, GL_FRAGMENT_SHADER, source.c_str(), "a stage program", 0)});
        ++m_counts.fragments;
        // The new entry already counts: with 64 slots the 33rd fragment doubles the table to 128.
        // Every position depends on the mask, so all entries, the new one included, are placed
        // again.
        if ((m_fragments.size()) * 2 > m_slots.size()) {
            m_slots.assign(m_slots.size() * 2, -1);
            for (u32 i = 0; i < m_fragments.size(); ++i) {
                const u32 mask = static_cast<u32>(m_slots.size()) - 1;
                u32 j = KeyHash(m_fragments[i].key) & mask;
                while (m_slots[j] >= 0) j = (j + 1) & mask;
                m_slots[j] = static_cast<i32>(i);
            }
        } else {
            const u32 mask = static_cast<u32>(m_slots.size()) - 1;
            u32 j = hash & mask;
            while (m_slots[j] >= 0) j = (j + 1) & mask;
            m_slots[j] = at;
        }
    }
    if (!m_fragments[static_cast<u32>(at)].shader) return -1;
    m_lastKey = key;
    m_lastFragment = at;
    return at;
}

GxGlStages::Linked* GxGlStages::Link(u32 vertexShader, const GxGlStageKey& key) {
    const i32 fragment = Fragment(key);
    if (!m_gl || !vertexShader || fragment < 0) return nullptr;
    // The vertex shader name fills the upper 32 bits and the fragment index the lower, so shader 5
    // with fragment 3 gets 0x0000000500000003. Bit 31 stays clear, as the index is not negative,
    // and marks pixel shader ids instead.
    return LinkShaders(vertexShader, static_cast<u64>(vertexShader) << 32 | static_cast<u32>(fragment),
                       m_fragments[static_cast<u32>(fragment)].shader);
}

i32 GxGlStages::PixelProgram(const u32* words, u32 count) {
    if (!m_gl || !count) return -1;
    const u32 hash = HashBytes(words, count * 4);
    // Different code can share a hash, so each candidate is compared word for word before it is
    // accepted.
    for (auto [at, end] = m_pixelsByHash.equal_range(hash); at != end; ++at) {
        const Pixel& p = m_pixels[at->second];
        if (p.words.size() == count && std::equal(p.words.begin(), p.words.end(), words))
            return p.shader ? static_cast<i32>(at->second) : -1;
    }
    std::string glsl;
    Pixel p{std::vector<u32>(words, words + count), 0};
    // Refused code is remembered too: it is not translated again.
    if (GxShaderPsToGlsl(words, count, &glsl))
        p.shader = Compile(*m_gl, GL_FRAGMENT_SHADER, glsl.c_str(), "a pixel shader", 2);
    m_pixelsByHash.emplace(hash, static_cast<u32>(m_pixels.size()));
    m_pixels.push_back(std::move(p));
    return m_pixels.back().shader ? static_cast<i32>(m_pixels.size() - 1) : -1;
}

GxGlStages::Linked* GxGlStages::LinkShaders(u32 vertexShader, u64 id, u32 fragmentShader) {
    // The entry exists before linking, so a failed link leaves program 0 behind and later calls
    // return null at once. Pointers to entries survive growth of the map and end when VertexGone
    // erases them.
    auto [it, made] = m_linked.try_emplace(id);
    Linked& l = it->second;
    if (!made) return l.program ? &l : nullptr;
    const Calls& gl = *m_gl;
    const u32 program = gl.CreateProgram();
    gl.AttachShader(program, vertexShader);
    gl.AttachShader(program, fragmentShader);
    gl.LinkProgram(program);
    // A linked program keeps its own code, so the shaders can be detached at once and joined to
    // further programs, and deleting one later is not held up by an attachment.
    gl.DetachShader(program, vertexShader);
    gl.DetachShader(program, fragmentShader);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    ++m_counts.linked;
    if (!ok) {
        char log[512] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        LogPrintA(2, "Graphics: a program does not link: %s", log);
        gl.DeleteProgram(program);
        return nullptr;
    }
    l.program = program;
    // Indexed by GxGlUniform, so the name table and the enum must keep the same order.
    for (u32 u = 0; u < GX_GL_UNIFORMS; ++u) l.at[u] = gl.GetUniformLocation(program, UNIFORM_NAMES[u]);
    // Stage n samples unit n, for good.
    gl.UseProgram(program);
    for (u32 s = 0; s < GX_GL_KEY_STAGES; ++s) {
        char name[16];
        // Generated stage programs declare an array, gxStage; the second form is the name looked
        // up for translated pixel shaders. Names the program lacks give -1 and are skipped.
        for (const char* form : {"gxStage[%u]", "gxS%u"}) {
            std::snprintf(name, sizeof name, form, s);
            const GLint at = gl.GetUniformLocation(program, name);
            if (at >= 0) gl.Uniform1i(at, static_cast<GLint>(s));
        }
    }
    return &l;
}

GxGlStages::Linked* GxGlStages::Use(u32 vertexShader, const DWORD* rs, const DWORD* ss, u32 textured) {
    // Built even when a pixel shader is active, since its alpha comparison and fog flag are
    // uploaded below.
    const GxGlStageKey key = GxGlStageKeyOf(rs, ss, textured);
    Linked* l = nullptr;
    if (m_pixel < 0) {
        l = Link(vertexShader, key);
    } else if (m_gl && vertexShader && static_cast<u32>(m_pixel) < m_pixels.size()) {
        l = LinkShaders(vertexShader, static_cast<u64>(vertexShader) << 32 | PIXEL_ID | static_cast<u32>(m_pixel),
                        m_pixels[static_cast<u32>(m_pixel)].shader);
    }
    if (!l) return nullptr;
    const Calls& gl = *m_gl;
    // Binding comes before the uploads because glUniform calls write to the current program.
    gl.UseProgram(l->program);
    if (m_pixel >= 0) {
        // The alpha test and fog of the stage key run after the shader.
        if (l->at[GX_GL_U_ALPHA_FUNC] >= 0) gl.Uniform1i(l->at[GX_GL_U_ALPHA_FUNC], key.alphaFunc);
        if (l->at[GX_GL_U_FOG_ON] >= 0) gl.Uniform1i(l->at[GX_GL_U_FOG_ON], key.fog);
        // The count is in vec4 registers, so the pointer given to SetPixel must cover 4 *
        // GX_PS_CONSTANTS floats and still be valid at this point.
        if (l->at[GX_GL_U_PS_CONSTANTS] >= 0 && m_pixelConstants)
            gl.Uniform4fv(l->at[GX_GL_U_PS_CONSTANTS], GX_PS_CONSTANTS, m_pixelConstants);
        if (l->at[GX_GL_U_PROJECTED] >= 0) {
            // Bit n: stage n projected; two bits at 8 + 2n: the component it is divided by.
            GLint projected = 0;
            for (u32 s = 0; s < GX_GL_KEY_STAGES; ++s) {
                const DWORD transform = ss[s * GX_STAGE_STATES + TSS_TEXTURETRANSFORMFLAGS];
                // For stage 1 with a transform of 0x103 this adds 1 << 1 and 2 << 10, together
                // 0x802. Stage 7 ends at bit 23, so all eight stages fit.
                if (transform & TTFF_PROJECTED)
                    projected |= static_cast<GLint>(1u << s | DivideBy(transform) << (8 + 2 * s));
            }
            gl.Uniform1i(l->at[GX_GL_U_PROJECTED], projected);
        }
        if (l->at[GX_GL_U_BUMP_LUMINANCE] >= 0) {
            // One vec4 per stage: scale in x, offset in y, and the other two left at zero.
            float scales[4 * GX_GL_KEY_STAGES] = {};
            for (u32 s = 0; s < GX_GL_KEY_STAGES; ++s)
                for (u32 i = 0; i < 2; ++i)
                    scales[4 * s + i] = StateFloat(ss[s * GX_STAGE_STATES + TSS_BUMPENVLSCALE + i]);
            gl.Uniform4fv(l->at[GX_GL_U_BUMP_LUMINANCE], GX_GL_KEY_STAGES, scales);
        }
    }
    if (l->at[GX_GL_U_FACTOR] >= 0) {
        const DWORD f = rs[RS_TEXTUREFACTOR];
        gl.Uniform4f(l->at[GX_GL_U_FACTOR], Channel(f, 16), Channel(f, 8), Channel(f, 0), Channel(f, 24));
    }
    if (l->at[GX_GL_U_ALPHA_REF] >= 0)
        gl.Uniform1f(l->at[GX_GL_U_ALPHA_REF], static_cast<float>(rs[RS_ALPHAREF] & 0xFF));
    if (l->at[GX_GL_U_FOG_COLOUR] >= 0) {
        const DWORD c = rs[RS_FOGCOLOR];
        gl.Uniform4f(l->at[GX_GL_U_FOG_COLOUR], Channel(c, 16), Channel(c, 8), Channel(c, 0), 1.0f);
    }
    if (l->at[GX_GL_U_BUMP] >= 0) {
        // Columns of mat2: (M00, M01) then (M10, M11), so u' = M00 du + M10 dv, v' = M01 du + M11 dv.
        float bump[4 * GX_GL_KEY_STAGES];
        for (u32 s = 0; s < GX_GL_KEY_STAGES; ++s)
            for (u32 i = 0; i < 4; ++i) bump[4 * s + i] = StateFloat(ss[s * GX_STAGE_STATES + TSS_BUMPENVMAT00 + i]);
        gl.Uniform4fv(l->at[GX_GL_U_BUMP], GX_GL_KEY_STAGES, bump);
    }
    return l;
}

void GxGlStages::VertexGone(u32 vertexShader) {
    if (!m_gl || !vertexShader) return;
    for (auto it = m_linked.begin(); it != m_linked.end();) {
        // The upper half of the id is the vertex shader in both kinds of id, so stage and pixel
        // programs are caught alike. Failed links are erased too: OpenGL may reuse the name for a
        // new shader, which would otherwise inherit the old result.
        if (it->first >> 32 == vertexShader) {
            if (it->second.program) m_gl->DeleteProgram(it->second.program);
            it = m_linked.erase(it);
        } else {
            ++it;
        }
    }
    m_gl->DeleteShader(vertexShader);
}
