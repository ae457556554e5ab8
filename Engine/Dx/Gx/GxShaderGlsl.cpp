// Vertex shader 1.1 to GLSL 3.30. The checks run first: the translation follows them and never
// refuses code they accept.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/GxShaderGlsl.h"

namespace {

// Turns checked vertex shader 1.1 words into GLSL 3.30 text. A first pass over the tokens collects
// the inputs used and the constants set by def, since both must be declared before the main
// function; a second writes one assignment per instruction. Registers become local vec4 variables,
// and the outputs are copied to the real shader outputs at the end. Reg, Mask and Matrix spell the
// operands, and the functions in PRELUDE handle the opcodes with special cases, such as a
// reciprocal of zero.
constexpr const char* PRELUDE = R"(const float gxInf = uintBitsToFloat(0x7F800000u);
float gxRcp(float x) { return x == 0.0 ? gxInf : 1.0 / x; }
float gxRsq(float x) { x = abs(x); return x == 0.0 ? gxInf : inversesqrt(x); }
vec4 gxLit(vec4 s) {
    float power = clamp(s.w, -128.0, 128.0);
    return vec4(1.0, max(s.x, 0.0), s.x > 0.0 && s.y > 0.0 ? pow(s.y, power) : 0.0, 1.0);
}
vec4 gxDst(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }
vec4 gxExpp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }
vec4 gxLogp(float x) {
    x = abs(x);
    if (x == 0.0) return vec4(-gxInf, 1.0, -gxInf, 1.0);
    float e = floor(log2(x));
    return vec4(e, x / exp2(e), log2(x), 1.0);
}
float gxLog(float x) { x = abs(x); return x == 0.0 ? -gxInf : log2(x); }
)";

const char* const SWZ = "xyzw";

// Spells a register as a GLSL expression. A relative constant goes through the function gxC, a
// constant set by def uses its own dN, and the rest index the uniform array. defs must be complete
// before the first call, or an early read would miss a def that comes later.
std::string Reg(u32 token, bool dest, u32 constants, const std::vector<bool>& defs) {
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token);
    char text[64];
    switch (type) {
    case GX_REG_TEMP: std::snprintf(text, sizeof(text), "r%u", n); break;
    case GX_REG_INPUT: std::snprintf(text, sizeof(text), "v%u", n); break;
    case GX_REG_CONST:
        if (token & GX_RELATIVE_BIT) std::snprintf(text, sizeof(text), "gxC(a0 + %u)", n);
        else if (n < defs.size() && defs[n]) std::snprintf(text, sizeof(text), "d%u", n);
        else std::snprintf(text, sizeof(text), "c[%u]", n < constants ? n : 0);
        break;
    case GX_REG_RASTOUT: std::snprintf(text, sizeof(text), "%s", n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts"); break;
    case GX_REG_ATTROUT: std::snprintf(text, sizeof(text), "oD%u", n); break;
    case GX_REG_TEXCRDOUT: std::snprintf(text, sizeof(text), "oT%u", n); break;
    // Not reached by the translator: it handles writes to the address register itself, and the
    // checks refuse that register as a source.
    default: std::snprintf(text, sizeof(text), "a0f"); break;
    }
    std::string s = text;
    if (!dest) {
        const u32 swz = (token >> 16) & 0xFF;
        if (swz != GX_SWIZZLE_IDENTITY) {
            s += '.';
            // All four letters are written even when they repeat, because the operand must stay a
            // vec4: c0.x becomes c[0].xxxx, whereas c[0].x would be a float.
            for (u32 i = 0; i < 4; ++i) s += SWZ[(swz >> (2 * i)) & 3];
        }
        if ((token >> 24) & 0xF) s = "(-" + s + ")";
    }
    return s;
}

// The result goes on both sides of an assignment, so that r0.xz receives components x and z of the
// expression. The checks refuse an empty mask, which would leave a bare dot.
std::string Mask(u32 token) {
    const u32 mask = (token >> 16) & 0xF;
    std::string s = ".";
    for (u32 i = 0; i < 4; ++i)
        if (mask & (1u << i)) s += SWZ[i];
    return s;
}

// The rows of a matrix macro as dot products of the first source with the rows from the second.
std::string Matrix(const std::string& a, u32 rowToken, u32 rows, u32 size, u32 constants,
                   const std::vector<bool>& defs) {
    std::string s = "vec4(";
    for (u32 r = 0; r < 4; ++r) {
        if (r) s += ", ";
        // Missing rows are filled with zero to keep the expression a vec4, whatever mask the
        // caller puts on it.
        if (r >= rows) {
            s += "0.0";
            continue;
        }
        u32 t = rowToken;
        // Replaces only the register number in the low 11 bits, so each row keeps the swizzle,
        // sign and relative bit of the source. From c4, row 2 reads c6.
        t = (t & ~0x7FFu) | ((GxTokenRegNumber(t) + r) & 0x7FF);
        const std::string row = Reg(t, false, constants, defs);
        s += size == 4 ? "dot(" + a + ", " + row + ")" : "dot((" + a + ").xyz, (" + row + ").xyz)";
    }
    return s + ")";
}

}  // namespace

// Gives other translators the same helper functions. The text uses uintBitsToFloat, so it needs
// GLSL 3.30, and it does not contain gxC, which depends on the shader.
const char* GxGlslMathPrelude() {
    return PRELUDE;
}

bool GxShaderVs11ToGlsl(const u32* words, u32 count, u32 constants, std::string* out) {
    return GxShaderVs11ToGlsl(words, count, constants, nullptr, out);
}

bool GxShaderVs11ToGlsl(const u32* words, u32 count, u32 constants, const u32* locations, std::string* out) {
    // With no constants the declaration of c would have size zero, which GLSL does not allow. A
    // refusal leaves *out untouched.
    if (!GxShaderValidateVs11(words, count, constants, nullptr) || constants == 0) return false;
    // The parts are joined as head, prelude, body. The version line must come first, gxC in the
    // prelude needs c from the head, and main calls the prelude's functions.
    std::string head = "#version 330 core\n", body;
    char line[128];
    std::snprintf(line, sizeof(line), "uniform vec4 c[%u];\nuniform vec2 gxPixelShift;\n", constants);
    head += line;
    // Def registers stand for the uniforms they name, for direct and relative reads alike.
    std::vector<bool> defs(constants, false);
    std::string prelude = PRELUDE, defReads;
    u32 inputs = 0;
    // First pass, for declarations only. It may step without a bound because the validator has
    // framed the code.
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        const u32 op = token & 0xFFFF;
        const u32* p = words + i + 1;
        const u32 length = op == GX_OP_COMMENT ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        i += 1 + length;
        if (op == GX_OP_COMMENT) continue;
        // Every input read or declared gets its attribute, so no checked code fails to compile.
        for (u32 k = 1; k < length && op != GX_OP_DEF; ++k)
            if (GxTokenRegType(p[k]) == GX_REG_INPUT) inputs |= 1u << GxTokenRegNumber(p[k]);
        if (op == GX_OP_DCL) inputs |= 1u << GxTokenRegNumber(p[1]);
        if (op != GX_OP_DEF) continue;
        const u32 n = GxTokenRegNumber(p[0]);
        // In bounds, since the checks accept a def only below constants.
        defs[n] = true;
        // Bit-exact, whatever the value.
        std::snprintf(line, sizeof(line), "const vec4 d%u = uintBitsToFloat(uvec4(0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu));\n",
                      n, p[1], p[2], p[3], p[4]);
        prelude += line;
        // For a relative read, gxC compares the index with each def register before it looks at
        // the uniform array, so a def of c5 also wins when a0 + n comes to 5.
        std::snprintf(line, sizeof(line), "    if (i == %u) return d%u;\n", n, n);
        defReads += line;
    }
    for (u32 n = 0; n < GX_VS11_INPUTS; ++n) {
        if (!(inputs & (1u << n))) continue;
        const u32 at = locations ? locations[n] : n;
        u32 first = n;
        for (u32 m = 0; m < n && first == n; ++m)
            if ((inputs & (1u << m)) && at != GX_GLSL_NO_ATTRIBUTE && locations[m] == at) first = m;
        if (at == GX_GLSL_NO_ATTRIBUTE)
            std::snprintf(line, sizeof(line), "const vec4 v%u = vec4(0.0, 0.0, 0.0, 1.0);\n", n);
        else if (first != n)  // one attribute feeds every input bound to its location
            std::snprintf(line, sizeof(line), "#define v%u v%u\n", n, first);
        else
            std::snprintf(line, sizeof(line), "layout(location = %u) in vec4 v%u;\n", at, n);
        head += line;
    }
    // The index is a signed int, so a negative address register is caught as well as one past the
    // end; both give zero.
    prelude += "vec4 gxC(int i) {\n" + defReads + "    return i >= 0 && i < " + std::to_string(constants) +
               " ? c[i] : vec4(0.0);\n}\n";
    body += "void main() {\n    int a0 = 0;\n";
    // All temporaries are declared and cleared, used or not, so reading one before it is written
    // has a defined value.
    for (u32 i = 0; i < GX_VS11_TEMPS; ++i) body += "    vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    body += "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oD0 = vec4(0.0), oD1 = vec4(0.0);\n    vec4 oFog = vec4(1.0), oPts = vec4(1.0);\n";
    for (u32 i = 0; i < 8; ++i) body += "    vec4 oT" + std::to_string(i) + " = vec4(0.0);\n";
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        const u32 op = token & 0xFFFF;
        const u32 length = op == GX_OP_COMMENT ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        const u32* p = words + i + 1;
        i += 1 + length;
        if (op == GX_OP_COMMENT || op == GX_OP_NOP) continue;
        if (op == GX_OP_DCL) continue;
        if (op == GX_OP_DEF) continue;
        const u32 dst = p[0];
        if (GxTokenRegType(dst) == GX_REG_ADDR) {
            // The floor matters for negative values: -0.5 selects -1, where a plain int conversion
            // would give 0. The mask is not looked at, because the checks allow only x.
            body += "    a0 = int(floor((" + Reg(p[1], false, constants, defs) + ").x));\n";
            continue;
        }
        const std::string a = length > 1 ? Reg(p[1], false, constants, defs) : "";
        const std::string b = length > 2 ? Reg(p[2], false, constants, defs) : "";
        const std::string c = length > 3 ? Reg(p[3], false, constants, defs) : "";
        std::string e;
        // Each case yields a vec4, with scalar results spread over it, so that any write mask can
        // follow. Scalar opcodes read w after the swizzle: rcp of c0.x reads the w of c[0].xxxx,
        // which is x.
        switch (op) {
        case GX_OP_MOV: e = a; break;
        case GX_OP_ADD: e = a + " + " + b; break;
        case GX_OP_SUB: e = a + " - " + b; break;
        case GX_OP_MAD: e = a + " * " + b + " + " + c; break;
        case GX_OP_MUL: e = a + " * " + b; break;
        case GX_OP_RCP: e = "vec4(gxRcp((" + a + ").w))"; break;
        case GX_OP_RSQ: e = "vec4(gxRsq((" + a + ").w))"; break;
        case GX_OP_DP3: e = "vec4(dot((" + a + ").xyz, (" + b + ").xyz))"; break;
        case GX_OP_DP4: e = "vec4(dot(" + a + ", " + b + "))"; break;
        case GX_OP_MIN: e = "min(" + a + ", " + b + ")"; break;
        case GX_OP_MAX: e = "max(" + a + ", " + b + ")"; break;
        case GX_OP_SLT: e = "vec4(lessThan(" + a + ", " + b + "))"; break;
        case GX_OP_SGE: e = "vec4(greaterThanEqual(" + a + ", " + b + "))"; break;
        case GX_OP_EXP: e = "vec4(exp2((" + a + ").w))"; break;
        case GX_OP_LOG: e = "vec4(gxLog((" + a + ").w))"; break;
        case GX_OP_LIT: e = "gxLit(" + a + ")"; break;
        case GX_OP_DST: e = "gxDst(" + a + ", " + b + ")"; break;
        case GX_OP_FRC: e = "fract(" + a + ")"; break;
        case GX_OP_EXPP: e = "gxExpp((" + a + ").w)"; break;
        case GX_OP_LOGP: e = "gxLogp((" + a + ").w)"; break;
        // The matrix cases pass the token of the second source instead of its text, because every
        // row needs its own register number.
        case GX_OP_M4X4: e = Matrix(a, p[2], 4, 4, constants, defs); break;
        case GX_OP_M4X3: e = Matrix(a, p[2], 3, 4, constants, defs); break;
        case GX_OP_M3X4: e = Matrix(a, p[2], 4, 3, constants, defs); break;
        case GX_OP_M3X3: e = Matrix(a, p[2], 3, 3, constants, defs); break;
        case GX_OP_M3X2: e = Matrix(a, p[2], 2, 3, constants, defs); break;
        default: return false;  // the checks know no other opcode
        }
        const std::string m = Mask(dst);
        // The whole right side is evaluated before anything is stored, so a destination may also
        // be a source: m4x4 r0, r0, c0 uses the old r0 for all four rows.
        body += "    " + Reg(dst, true, constants, defs) + m + " = (" + e + ")" + m + ";\n";
    }
    head += "out vec4 gxD0;\nout vec4 gxD1;\nout vec4 gxT[8];\nout float gxFog;\n";
    // The clamp waits until the end because the outputs may be written in parts by several
    // instructions.
    body += "    gxD0 = clamp(oD0, 0.0, 1.0);\n    gxD1 = clamp(oD1, 0.0, 1.0);\n";
    for (u32 i = 0; i < 8; ++i) body += "    gxT[" + std::to_string(i) + "] = oT" + std::to_string(i) + ";\n";
    body += "    gxFog = oFog.x;\n";
    // The half-pixel convention, in one place with the pre-transformed path's shift.
    body += "    gl_Position = vec4(oPos.xy + gxPixelShift * oPos.w, oPos.zw);\n}\n";
    *out = head + prelude + body;
    return true;
}
