// Pixel shader 1.1-1.4 and 2.0 to GLSL 3.30. The checks run first: the translation follows them and
// never refuses code they accept. Versions 1.x keep every arithmetic result (and each constant read)
// in [-1, 1], the range their registers hold.
#include <cstdio>
#include <string>

#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/GxShaderGlsl.h"

namespace {

// Register files and token fields of pixel code.
constexpr u32 REG_TEXTURE = 3, REG_COLOROUT = 8, REG_DEPTHOUT = 9, REG_SAMPLER = 10;
// Set on the second instruction of a co-issued pair, so the pair begins at the instruction before
// the one carrying this bit.
constexpr u32 COISSUE = 0x40000000;
constexpr u32 DEST_SATURATE = 0x00100000;
// Four bits in a destination token. The same position in a source token holds the modifier, so
// which constant applies depends on the token being read.
constexpr u32 DEST_SHIFT_SHIFT = 24;
constexpr u32 SOURCE_MOD_SHIFT = 24;
constexpr u32 CONTROL_SHIFT = 16;
constexpr u32 CONTROL_PROJECT = 1, CONTROL_BIAS = 2;
// Lies in the first parameter token of a dcl. The sampler register being declared is in the
// second.
constexpr u32 SAMPLER_TYPE_SHIFT = 27;
constexpr u32 SAMPLER_CUBE = 3;
constexpr u32 OP_PHASE = 0xFFFD;
constexpr u32 STAGES = GX_PS_STAGES;

// Opcodes that the shared GxShaderOp does not list. One number can take different operands by
// version: OP_TEX and OP_TEXCOORD name only a destination in 1.1-1.3 but also carry a source in
// 1.4, so Translate must look at the version as well as the opcode.
enum : u32 {
    OP_POW = 32,
    OP_CRS = 33,
    OP_ABS = 35,
    OP_NRM = 36,
    OP_SINCOS = 37,
    OP_LRP = 18,
    OP_TEXCOORD = 64,
    OP_TEXKILL = 65,
    OP_TEX = 66,
    OP_TEXBEM = 67,
    OP_TEXBEML = 68,
    OP_TEXREG2AR = 69,
    OP_TEXREG2GB = 70,
    OP_TEXM3X2PAD = 71,
    OP_TEXM3X2TEX = 72,
    OP_TEXM3X3PAD = 73,
    OP_TEXM3X3TEX = 74,
    OP_TEXM3X3SPEC = 76,
    OP_TEXM3X3VSPEC = 77,
    OP_CND = 80,
    OP_TEXREG2RGB = 82,
    OP_TEXDP3TEX = 83,
    OP_TEXM3X2DEPTH = 84,
    OP_TEXDP3 = 85,
    OP_TEXM3X3 = 86,
    OP_TEXDEPTH = 87,
    OP_CMP = 88,
    OP_BEM = 89,
    OP_DP2ADD = 90,
};

// GLSL text pasted ahead of main. gxSel picks lane by lane from a bvec4. gxDepth gives 1.0 for a
// zero divisor instead of dividing. gxReflect divides by dot(n, n), so n need not be unit length:
// n = (0, 0, 2) and e = (1, 0, 1) give (0, 0, 2) - e = (-1, 0, 1).
constexpr const char* HELPERS = R"(vec4 gxSel(bvec4 s, vec4 a, vec4 b) {
    return vec4(s.x ? a.x : b.x, s.y ? a.y : b.y, s.z ? a.z : b.z, s.w ? a.w : b.w);
}
float gxDepth(float u, float v) { return v == 0.0 ? 1.0 : clamp(u / v, 0.0, 1.0); }
vec3 gxReflect(vec3 n, vec3 e) { float nn = dot(n, n); return nn == 0.0 ? -e : 2.0 * n * dot(n, e) / nn - e; }
)";

const char* const SWZ = "xyzw";

// State carried from one instruction to the next. defs is filled as def tokens are met, and cube
// must be complete before the first Sample call. sampled and depth are collected while the body is
// written and read afterwards, when the sampler declarations and the depth output are emitted.
struct Translation {
    u32 version = 0;
    bool v1x = false, v14 = false, v20 = false;
    bool defs[GX_PS_CONSTANTS] = {};
    u32 sampled = 0;  // bit n: stage n is sampled
    u32 cube = 0;     // bit n: stage n is sampled as a cube
    bool depth = false;
    u32 pads[2] = {};  // stages of the texm3x2/3x3 pads so far
    u32 padCount = 0;
};

std::string Num(u32 n) {
    return std::to_string(n);
}

// A source register's value before its modifier and swizzle.
std::string Base(const Translation& t, u32 token) {
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token);
    switch (type) {
    case GX_REG_TEMP: return "r" + Num(n);
    case GX_REG_INPUT: return "v" + Num(n);
    case GX_REG_CONST:
        // A constant set by def hides the uniform of the same number. Its 1.x clamp is already in
        // the definition of d, so only the uniform is clamped at the read.
        if (n < GX_PS_CONSTANTS && t.defs[n]) return "d" + Num(n);
        return t.v1x ? "clamp(gxPs[" + Num(n) + "], -1.0, 1.0)" : "gxPs[" + Num(n) + "]";
    case REG_TEXTURE: return "t" + Num(n);
    default: return "vec4(0.0)";
    }
}

// Applies the modifier to the whole register first and the swizzle last. The order matters for
// modifiers 9 and 10, which divide x and y by the register's own z or w: (4, 6, 2, 1) under
// modifier 9 becomes (2, 3, 1, 1) before any swizzle. The result is always a name, a call or a
// bracketed expression, so callers can join it with operators without adding brackets.
std::string Source(const Translation& t, u32 token) {
    std::string v = Base(t, token);
    switch ((token >> SOURCE_MOD_SHIFT) & 0xF) {
    case 1: v = "(-" + v + ")"; break;
    case 2: v = "(" + v + " - 0.5)"; break;
    case 3: v = "(0.5 - " + v + ")"; break;
    case 4: v = "(2.0 * " + v + " - 1.0)"; break;
    case 5: v = "(1.0 - 2.0 * " + v + ")"; break;
    case 6: v = "(1.0 - " + v + ")"; break;
    case 7: v = "(2.0 * " + v + ")"; break;
    case 8: v = "(-2.0 * " + v + ")"; break;
    case 9: v = "gxDivide(" + v + ", 2)"; break;
    case 10: v = "gxDivide(" + v + ", 3)"; break;
    case 11: v = "abs(" + v + ")"; break;
    case 12: v = "(-abs(" + v + "))"; break;
    default: break;
    }
    const u32 swz = (token >> 16) & 0xFF;
    if (swz != GX_SWIZZLE_IDENTITY) {
        v = "(" + v + ").";
        // Two bits per lane, lowest lane first: 0x1B yields 3, 2, 1, 0 and so .wzyx.
        for (u32 i = 0; i < 4; ++i) v += SWZ[(swz >> (2 * i)) & 3];
    }
    return v;
}

std::string DestName(u32 token) {
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token);
    switch (type) {
    case GX_REG_TEMP: return "r" + Num(n);
    case REG_TEXTURE: return "t" + Num(n);
    case REG_COLOROUT: return "oC" + Num(n);
    default: return "oDepth";
    }
}

// Bits 16-19 select x, y, z and w. The same text goes on both sides of an assignment, so each
// written lane takes the matching lane of the value.
std::string Mask(u32 token) {
    std::string s = ".";
    for (u32 i = 0; i < 4; ++i)
        if ((token >> 16) & (1u << i)) s += SWZ[i];
    return s;
}

// The instruction modifiers over a result: shift, saturate, then the 1.x range.
std::string Modified(const Translation& t, u32 dest, std::string e, bool arithmetic) {
    // The shift is a signed four-bit number: 1 to 3 multiply by 2, 4 and 8, while 13, 14 and 15
    // stand for -3, -2 and -1 and multiply by 0.125, 0.25 and 0.5. An empty entry leaves the value
    // unscaled.
    static const char* const SHIFTS[16] = {"",     "2.0", "4.0", "8.0", "", "", "", "",
                                           "",     "",    "",    "",    "", "0.125", "0.25", "0.5"};
    const u32 shift = (dest >> DEST_SHIFT_SHIFT) & 0xF;
    if (*SHIFTS[shift]) e = std::string(SHIFTS[shift]) + " * (" + e + ")";
    // Saturation has to follow the shift: 0.75 doubled is 1.5 and saturates to 1.0, whereas
    // saturating first would let 1.5 through.
    if (dest & DEST_SATURATE) e = "clamp(" + e + ", 0.0, 1.0)";
    if (t.v1x && arithmetic) e = "clamp(" + e + ", -1.0, 1.0)";
    return e;
}

// Besides building the lookup, this marks the stage as sampled, which is what gets its sampler
// uniform declared. A lookup written without setting that bit would name an undeclared sampler.
// coords needs at least two lanes, or three for a cube stage.
std::string Sample(Translation& t, u32 stage, const std::string& coords) {
    stage &= STAGES - 1;
    t.sampled |= 1u << stage;
    const bool cube = t.cube & (1u << stage);
    return "texture(gxS" + Num(stage) + ", (" + coords + ")." + (cube ? "xyz" : "xy") + ")";
}

// Rows of a matrix macro: dot products of the first source with consecutive constant registers.
std::string Matrix(const Translation& t, const std::string& a, u32 rowToken, u32 rows, u32 size) {
    std::string s = "vec4(";
    for (u32 r = 0; r < 4; ++r) {
        if (r) s += ", ";
        if (r >= rows) {
            s += "0.0";
            continue;
        }
        // Only the register number moves from row to row, so the type, swizzle and modifier of the
        // first row's token apply to every row. The mask stops a carry from reaching the type bits
        // just above the number.
        const u32 token = (rowToken & ~0x7FFu) | ((GxTokenRegNumber(rowToken) + r) & 0x7FF);
        const std::string row = Source(t, token);
        s += size == 4 ? "dot(" + a + ", " + row + ")" : "dot((" + a + ").xyz, (" + row + ").xyz)";
    }
    return s + ")";
}

// One instruction as a value (GLSL vec4 expression) for its destination, or a statement of its own
// in *statement. False for an opcode the checks do not pass.
bool Translate(Translation& t, u32 op, u32 controls, const u32* p, u32 length, std::string* value,
               std::string* statement, bool* arithmetic) {
    // The value is later stored in a vec4, so scalar results are wrapped as vec4(...) and the
    // destination mask picks the lanes. n is the destination's number, which 1.x texture
    // instructions also use as the stage.
    const u32 dest = p[0];
    const u32 n = GxTokenRegNumber(dest) & (STAGES - 1);
    const std::string tn = "t" + Num(n);
    const std::string coords = "gxT[" + Num(n) + "]";
    // Every operand present is formatted, even one the opcode ignores. A 2.0 sampler operand comes
    // out as vec4(0.0) here, and OP_TEX takes its number from p[2] instead.
    const std::string a = length > 1 ? Source(t, p[1]) : "", b = length > 2 ? Source(t, p[2]) : "",
                      c = length > 3 ? Source(t, p[3]) : "";
    // The source of a 1.x texture-address instruction, as a register value.
    const std::string src = "(" + a + ")";
    auto dot3 = [&](const std::string& at) { return "dot(gxT[" + at + "].xyz, " + src + ".xyz)"; };
    *arithmetic = true;
    switch (op) {
    case GX_OP_MOV: *value = a; return true;
    case GX_OP_ADD: *value = a + " + " + b; return true;
    case GX_OP_SUB: *value = a + " - " + b; return true;
    case GX_OP_MAD: *value = a + " * " + b + " + " + c; return true;
    case GX_OP_MUL: *value = a + " * " + b; return true;
    case GX_OP_DP3: *value = "vec4(dot((" + a + ").xyz, (" + b + ").xyz))"; return true;
    case GX_OP_DP4: *value = "vec4(dot(" + a + ", " + b + "))"; return true;
    // mix takes its weight last, so the operands are reversed: a = 0.25, b = 1 and c = 0 give
    // 0.25.
    case OP_LRP: *value = "mix(" + c + ", " + b + ", " + a + ")"; return true;
    // Strictly greater, so a lane of exactly 0.5 takes c. OP_CMP includes its limit, so a lane of
    // 0.0 there takes b.
    case OP_CND: *value = "gxSel(greaterThan(" + a + ", vec4(0.5)), " + b + ", " + c + ")"; return true;
    case OP_CMP: *value = "gxSel(greaterThanEqual(" + a + ", vec4(0.0)), " + b + ", " + c + ")"; return true;
    // Scalar instructions read w after the swizzle. A replicated source such as r0.xxxx therefore
    // supplies x.
    case GX_OP_RCP: *value = "vec4(gxRcp((" + a + ").w))"; return true;
    case GX_OP_RSQ: *value = "vec4(gxRsq((" + a + ").w))"; return true;
    case GX_OP_MIN: *value = "min(" + a + ", " + b + ")"; return true;
    case GX_OP_MAX: *value = "max(" + a + ", " + b + ")"; return true;
    case GX_OP_EXP: *value = "vec4(exp2((" + a + ").w))"; return true;
    case GX_OP_LOG: *value = "vec4(gxLog((" + a + ").w))"; return true;
    case GX_OP_FRC: *value = "fract(" + a + ")"; return true;
    // GLSL leaves pow undefined for a negative base, hence the abs.
    case OP_POW: *value = "vec4(pow(abs((" + a + ").w), (" + b + ").w))"; return true;
    case OP_CRS: *value = "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)"; return true;
    case OP_ABS: *value = "abs(" + a + ")"; return true;
    case OP_NRM: *value = "gxNrm(" + a + ")"; return true;
    // Cosine goes to x and sine to y. Further operands of the instruction are not used.
    case OP_SINCOS: *value = "vec4(cos((" + a + ").w), sin((" + a + ").w), 0.0, 0.0)"; return true;
    case OP_DP2ADD: *value = "vec4(dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").w)"; return true;
    case GX_OP_M4X4: *value = Matrix(t, a, p[2], 4, 4); return true;
    case GX_OP_M4X3: *value = Matrix(t, a, p[2], 3, 4); return true;
    case GX_OP_M3X4: *value = Matrix(t, a, p[2], 4, 3); return true;
    case GX_OP_M3X3: *value = Matrix(t, a, p[2], 3, 3); return true;
    case GX_OP_M3X2: *value = Matrix(t, a, p[2], 2, 3); return true;
    // mat2 fills columns first, so a bump vector (1, 2, 3, 4) times b = (1, 10) adds 1 + 30 = 31
    // to x and 2 + 40 = 42 to y.
    case OP_BEM:
        // The bump matrix of the stage the destination register names.
        *value = "vec4((" + a + ").xy + mat2(gxBump[" + Num(n) + "]) * (" + b + ").xy, 0.0, 0.0)";
        return true;
    default: break;
    }
    *arithmetic = false;
    // These results come from coordinates or textures. With arithmetic false, Modified skips the
    // [-1, 1] clamp but still applies shift and saturate.
    switch (op) {
    case OP_TEXCOORD:
        // 1.x: the set's coordinates in [0, 1]; 1.4 (texcrd): the source's coordinates as they are.
        *value = t.v14 ? "vec4((" + a + ").xyz, 1.0)" : "vec4(clamp(" + coords + ".xyz, 0.0, 1.0), 1.0)";
        return true;
    case OP_TEXKILL: {
        // In 1.1-1.3 the t registers hold sampled values, so the test reads the incoming
        // coordinates. 1.4 does so only for a t register and otherwise tests the temporary. 2.0
        // tests the named register in all four lanes, the others in three.
        const std::string v = t.v1x && !t.v14 ? coords : t.v14 && GxTokenRegType(dest) == REG_TEXTURE ? coords
                                                                                                 : DestName(dest);
        const char* lanes = t.v20 ? "" : ".xyz";
        *statement = "    if (any(lessThan(" + v + lanes + ", vec" + (t.v20 ? "4" : "3") + "(0.0)))) discard;\n";
        return true;
    }
    case OP_TEX:
        if (t.v20) {
            // In 2.0 the stage comes from the sampler operand, not from the destination register.
            const u32 stage = GxTokenRegNumber(p[2]);
            const bool cube = t.cube & (1u << (stage & (STAGES - 1)));
            if (controls == CONTROL_PROJECT) {
                *value = Sample(t, stage, "(" + a + ") / (" + a + ").w");
            } else if (controls == CONTROL_BIAS) {
                // The bias form builds its own call to pass w as the level bias, so it must mark
                // the stage itself.
                t.sampled |= 1u << (stage & (STAGES - 1));
                *value = "texture(gxS" + Num(stage & (STAGES - 1)) + ", (" + a + ")." + (cube ? "xyz" : "xy") +
                         ", (" + a + ").w)";
            } else {
                *value = Sample(t, stage, a);
            }
        } else if (t.v14) {
            *value = Sample(t, n, a);
        } else {
            // 1.1-1.3 divide by the component the stage's projection names.
            *value = Sample(t, n, "gxProject(" + coords + ", " + Num(n) + ")");
        }
        return true;
    case OP_TEXBEM:
    // The perturbed coordinates are sampled first. OP_TEXBEML then scales the colour of that
    // lookup by a factor from the source's z and leaves its alpha alone.
    case OP_TEXBEML:
        *value = Sample(t, n, coords + ".xy + mat2(gxBump[" + Num(n) + "]) * " + src + ".xy");
        if (op == OP_TEXBEML)
            *value = "gxLuminance(" + *value + ", " + src + ".z, gxBumpL[" + Num(n) + "])";
        return true;
    // Sample keeps the leading lanes, so .wxyz looks up (w, x) and the .yzxw below looks up (y,
    // z). Four lanes are kept so that a cube stage still has three to read.
    case OP_TEXREG2AR: *value = Sample(t, n, src + ".wxyz"); return true;
    case OP_TEXREG2GB: *value = Sample(t, n, src + ".yzxw"); return true;
    case OP_TEXREG2RGB: *value = Sample(t, n, src); return true;
    case OP_TEXM3X2PAD:
    case OP_TEXM3X3PAD:
        *statement = "    gxM[" + Num(t.padCount & 1) + "] = " + dot3(Num(n)) + ";\n";
        // The stage of each pad is remembered because OP_TEXM3X3VSPEC needs the w of those
        // coordinates. Pads on stages 1 and 2 followed by stage 3 give the eye (gxT[1].w,
        // gxT[2].w, gxT[3].w).
        t.pads[t.padCount & 1] = n;
        ++t.padCount;
        return true;
    case OP_TEXM3X2TEX:
        *statement = "    gxM[1] = " + dot3(Num(n)) + ";\n";
        *value = Sample(t, n, "gxM");
        // Each instruction that completes a matrix resets the count, so the next pad writes row 0
        // again.
        t.padCount = 0;
        return true;
    case OP_TEXM3X2DEPTH:
        *statement = "    gxM[1] = " + dot3(Num(n)) + ";\n    oDepth = vec4(gxDepth(gxM.x, gxM.y));\n";
        t.depth = true;
        t.padCount = 0;
        return true;
    case OP_TEXM3X3TEX:
    case OP_TEXM3X3:
    case OP_TEXM3X3SPEC:
    case OP_TEXM3X3VSPEC: {
        *statement = "    gxM[2] = " + dot3(Num(n)) + ";\n";
        // The last row is a statement because the caller emits statements before the value, and
        // the value below reads the finished gxM.
        t.padCount = 0;
        if (op == OP_TEXM3X3) {
            *value = "vec4(gxM, 1.0)";
        } else if (op == OP_TEXM3X3TEX) {
            *value = Sample(t, n, "gxM");
        } else {
            // The eye vector from a constant, or from the fourth coordinates of the three rows.
            const std::string eye = op == OP_TEXM3X3SPEC ? "(" + Base(t, p[2]) + ").xyz"
                                                         : "vec3(gxT[" + Num(t.pads[0]) + "].w, gxT[" +
                                                               Num(t.pads[1]) + "].w, " + coords + ".w)";
            *value = Sample(t, n, "gxReflect(gxM, " + eye + ")");
        }
        return true;
    }
    // A one-dimensional lookup: the dot product is the first coordinate and the second is fixed at
    // 0.0.
    case OP_TEXDP3TEX: *value = Sample(t, n, "vec2(" + dot3(Num(n)) + ", 0.0)"); return true;
    case OP_TEXDP3: *value = "vec4(" + dot3(Num(n)) + ")"; return true;
    case OP_TEXDEPTH:
        *statement = "    oDepth = vec4(gxDepth(" + DestName(dest) + ".x, " + DestName(dest) + ".y));\n";
        t.depth = true;
        return true;
    default: return false;
    }
}

// Stages sampled as cubes: those of the 3 x 3 lookups (1.x) and those declared so (2.0).
u32 CubeStages(const u32* words, bool v20) {
    // Runs over the whole code before translation, since Sample needs the cube bit to choose
    // between .xy and .xyz. It relies on the checks having passed: the walk stops only at the end
    // token and trusts each length field.
    u32 cube = 0;
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i], op = token & 0xFFFF;
        // A comment stores its length in 15 bits from bit 16, other instructions in four bits from
        // bit 24. Reading the wrong field would put the walk out of step with the tokens.
        const u32 length = op == GX_OP_COMMENT ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        const u32* p = words + i + 1;
        i += 1 + length;
        if (v20 && op == GX_OP_DCL && GxTokenRegType(p[1]) == REG_SAMPLER &&
            ((p[0] >> SAMPLER_TYPE_SHIFT) & 0xF) == SAMPLER_CUBE)
            cube |= 1u << (GxTokenRegNumber(p[1]) & (STAGES - 1));
        if (!v20 && (op == OP_TEXM3X3TEX || op == OP_TEXM3X3SPEC || op == OP_TEXM3X3VSPEC))
            cube |= 1u << (GxTokenRegNumber(p[0]) & (STAGES - 1));
    }
    return cube;
}

}  // namespace

// Validates, finds the cube stages, translates the instructions into a body, then writes the
// declarations and main around it. The body comes first because only it shows which samplers and
// whether a depth output are needed. On failure *out is left untouched.
bool GxShaderPsToGlsl(const u32* words, u32 count, std::string* out) {
    if (!GxShaderValidatePs(words, count, nullptr)) return false;
    Translation t;
    t.version = words[0];
    t.v20 = t.version == GX_PS_20_VERSION;
    t.v14 = t.version == GX_PS_14_VERSION;
    t.v1x = !t.v20;
    t.cube = CubeStages(words, t.v20);
    std::string defs, body;
    // The longest text formatted here is 74 characters plus the terminator.
    char line[160];
    // Pending writes of a co-issued pair: both read their sources before either writes.
    std::string pending;
    u32 values = 0;
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i], op = token & 0xFFFF;
        const u32 length = op == GX_OP_COMMENT ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        const u32* p = words + i + 1;
        i += 1 + length;
        // These emit nothing. Registers keep their values across a phase marker, and dcl was
        // already handled by CubeStages.
        if (op == GX_OP_COMMENT || op == GX_OP_NOP || op == OP_PHASE || op == GX_OP_DCL) continue;
        if (op == GX_OP_DEF) {
            const u32 n = GxTokenRegNumber(p[0]);
            if (n >= GX_PS_CONSTANTS) continue;  // the checks keep n in range
            t.defs[n] = true;
            // Bit-exact, whatever the value; held in range like every 1.x constant.
            std::snprintf(line, sizeof line, "uintBitsToFloat(uvec4(0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu))", p[1],
                          p[2], p[3], p[4]);
            defs += "const vec4 d" + Num(n) + " = " + (t.v1x ? "clamp(" + std::string(line) + ", -1.0, 1.0)" : line) +
                    ";\n";
            continue;
        }
        const bool coissued = (token & COISSUE) != 0;
        // An instruction without the bit starts a new group, so the writes held back from the
        // previous one must land before it reads. For a pair r0.xyz = r1 and r1.w = r0, both
        // temporaries are filled first and the second still sees the old r0.
        if (!coissued) {
            body += pending;
            pending.clear();
        }
        std::string value, statement;
        bool arithmetic = false;
        if (!Translate(t, op, (token >> CONTROL_SHIFT) & 0xFF, p, length, &value, &statement, &arithmetic))
            return false;
        body += statement;
        // Catches a 2.0 shader that writes its depth register as an ordinary destination. The 1.x
        // depth instructions set the flag in Translate.
        if (GxTokenRegType(p[0]) == REG_DEPTHOUT) t.depth = true;
        // Nothing to store for kills, matrix pads and depth instructions, whose whole effect is
        // the statement.
        if (value.empty()) continue;
        const std::string v = "gxV" + Num(values++);
        body += "    vec4 " + v + " = " + Modified(t, p[0], value, arithmetic) + ";\n";
        const std::string m = Mask(p[0]);
        pending += "    " + DestName(p[0]) + m + " = " + v + m + ";\n";
    }
    // Flushes the last group, which no later instruction does.
    body += pending;

    std::string s = "#version 330 core\nin vec4 gxD0;\nin vec4 gxD1;\nin vec4 gxT[8];\nin float gxFog;\n";
    s += "uniform vec4 gxPs[" + Num(GX_PS_CONSTANTS) + "];\nuniform vec4 gxBump[8];\nuniform vec4 gxBumpL[8];\n";
    s += "uniform float gxAlphaRef;\nuniform int gxAlphaFunc;\nuniform vec4 gxFogColour;\nuniform int gxFogOn;\n";
    s += "uniform int gxProjected;\n";
    // A sampler's type must agree with the swizzle Sample chose, so both come from t.cube.
    for (u32 n = 0; n < STAGES; ++n)
        if (t.sampled & (1u << n))
            s += std::string("uniform ") + ((t.cube & (1u << n)) ? "samplerCube" : "sampler2D") + " gxS" + Num(n) +
                 ";\n";
    s += "out vec4 result;\n";
    s += GxGlslMathPrelude();
    s += HELPERS;
    s += "vec4 gxDivide(vec4 v, int by) { return vec4(v.xy / v[by], 1.0, 1.0); }\n";
    // gxProjected holds an on bit per stage in its low eight bits, then two bits per stage naming
    // the divisor lane. Stage 1 divided by z is (1 << 1) | (2 << 10) = 0x802.
    s += "vec4 gxProject(vec4 v, int n) {\n    if ((gxProjected >> n & 1) == 0) return v;\n"
         "    return v / v[gxProjected >> (8 + 2 * n) & 3];\n}\n";
    // A zero vector is returned as it is, since its inverse length would be infinite.
    s += "vec4 gxNrm(vec4 v) { float l = dot(v.xyz, v.xyz); return l == 0.0 ? v : v * inversesqrt(l); }\n";
    s += "vec4 gxLuminance(vec4 c, float l, vec4 k) { return vec4(c.rgb * clamp(l * k.x + k.y, 0.0, 1.0), c.a); }\n";
    s += defs;
    s += "void main() {\n    vec4 v0 = gxD0, v1 = gxD1;\n    vec3 gxM = vec3(0.0);\n";
    // Zeroed because GLSL locals start undefined and a masked write may leave lanes unset.
    for (u32 n = 0; n < (t.v20 ? 12u : 6u); ++n) s += "    vec4 r" + Num(n) + " = vec4(0.0);\n";
    // 1.4 and 2.0 read coordinates from t; 1.1-1.3 hold sampled values there.
    for (u32 n = 0; n < STAGES; ++n)
        s += "    vec4 t" + Num(n) + " = " + (t.v1x && !t.v14 ? std::string("vec4(0.0)") : "gxT[" + Num(n) + "]") +
             ";\n";
    // Depth starts as the fragment's own, so a path that never writes it still outputs the usual
    // value. Of the colour registers only oC0 reaches the result.
    s += "    vec4 oC0 = vec4(0.0), oC1, oC2, oC3, oDepth = vec4(gl_FragCoord.z);\n";
    s += body;
    // 1.x has no colour output register: what r0 holds at the end is the colour.
    s += t.v1x ? "    vec4 c = clamp(r0, 0.0, 1.0);\n" : "    vec4 c = clamp(oC0, 0.0, 1.0);\n";
    // Alpha is compared on a 0-255 scale after rounding, so 0.5 becomes 128 and gxAlphaRef must
    // use that scale. 0 turns the test off, and a non-zero function outside 2-7 discards every
    // fragment, so an always-passing test has to arrive as 0. Fog comes after the test and leaves
    // alpha alone. A factor of 1 means no fog.
    s += R"(    if (gxAlphaFunc != 0) {
        float a = floor(c.a * 255.0 + 0.5), ref = gxAlphaRef;
        bool pass = gxAlphaFunc == 2 ? a < ref : gxAlphaFunc == 3 ? a == ref : gxAlphaFunc == 4 ? a <= ref :
                    gxAlphaFunc == 5 ? a > ref : gxAlphaFunc == 6 ? a != ref : gxAlphaFunc == 7 ? a >= ref : false;
        if (!pass) discard;
    }
    if (gxFogOn != 0) c.rgb = mix(gxFogColour.rgb, c.rgb, clamp(gxFog, 0.0, 1.0));
    result = c;
)";
    // Written only on demand, because a shader that assigns gl_FragDepth generally loses early
    // depth testing.
    if (t.depth) s += "    gl_FragDepth = clamp(oDepth.x, 0.0, 1.0);\n";
    s += "}\n";
    *out = s;
    return true;
}
