// Framing, vertex shader 1.1 rules and disassembly of shader tokens. Every read stays inside the
// words given: lengths are checked before the parameters are looked at.
#include "Engine/Dx/Gx/GxShaderCode.h"

#include <cstdio>
#include <cstring>

namespace {

// Measures, checks, decodes, re-encodes and prints Direct3D shader tokens: a version word,
// instructions that carry their own length, and an end token. GxShaderFrame is the base: it walks
// the lengths and returns the size of the code, and both validators and the decoder run it first,
// then step through the words without testing the bound again. The checks are table driven, with
// OPS for vertex code and decoding and PS_OPS for pixel code, and stop at the first fault, which
// Fail turns into a phrase and a word index. Nothing is kept between calls.
constexpr u32 COMMENT_LENGTH_SHIFT = 16;
// Fifteen bits wide, so a set bit 31 in a comment token does not count towards its length.
constexpr u32 COMMENT_LENGTH_MASK = 0x7FFF;
constexpr u32 INSTR_LENGTH_SHIFT = 24;
constexpr u32 INSTR_RESERVED = 0xF0FF0000;  // controls, predicate, co-issue: none in 1.1
constexpr u32 DEST_RESERVED = 0x0FF0E000;   // modifiers, shift, relative, reserved bits
constexpr u32 SOURCE_MODIFIER_SHIFT = 24;

// One row per opcode. params must equal the length field of the instruction token exactly; it also
// counts dcl's usage word and def's four values, which gives 2 and 5. slots is the cost against
// GX_VS11_SLOTS: a matrix macro costs one per row, so m3x2 takes 2, while dcl and def are free.
struct OpInfo {
    u32 op;
    const char* name;
    u32 params;  // destination and sources
    u32 slots;
};
constexpr OpInfo OPS[] = {
    {GX_OP_NOP, "nop", 0, 1},   {GX_OP_MOV, "mov", 2, 1},   {GX_OP_ADD, "add", 3, 1},
    {GX_OP_SUB, "sub", 3, 1},   {GX_OP_MAD, "mad", 4, 1},   {GX_OP_MUL, "mul", 3, 1},
    {GX_OP_RCP, "rcp", 2, 1},   {GX_OP_RSQ, "rsq", 2, 1},   {GX_OP_DP3, "dp3", 3, 1},
    {GX_OP_DP4, "dp4", 3, 1},   {GX_OP_MIN, "min", 3, 1},   {GX_OP_MAX, "max", 3, 1},
    {GX_OP_SLT, "slt", 3, 1},   {GX_OP_SGE, "sge", 3, 1},   {GX_OP_EXP, "exp", 2, 1},
    {GX_OP_LOG, "log", 2, 1},   {GX_OP_LIT, "lit", 2, 1},   {GX_OP_DST, "dst", 3, 1},
    {GX_OP_FRC, "frc", 2, 1},   {GX_OP_M4X4, "m4x4", 3, 4}, {GX_OP_M4X3, "m4x3", 3, 3},
    {GX_OP_M3X4, "m3x4", 3, 4}, {GX_OP_M3X3, "m3x3", 3, 3}, {GX_OP_M3X2, "m3x2", 3, 2},
    {GX_OP_DCL, "dcl", 2, 0},   {GX_OP_EXPP, "expp", 2, 1}, {GX_OP_LOGP, "logp", 2, 1},
    {GX_OP_DEF, "def", 5, 0},
};

// Linear search, null for an opcode outside the table. Comment tokens have no row, so callers must
// deal with them before they rely on the result.
const OpInfo* Find(u32 op) {
    for (const OpInfo& o : OPS)
        if (o.op == op) return &o;
    return nullptr;
}

// Matrix rows read from the second source.
u32 MatrixRows(u32 op) {
    // The last digit of the macro's name is the row count: m4x3 makes three dot products of four
    // components, so with c0 as second source it reads c0, c1 and c2.
    switch (op) {
    case GX_OP_M4X4: case GX_OP_M3X4: return 4;
    case GX_OP_M4X3: case GX_OP_M3X3: return 3;
    case GX_OP_M3X2: return 2;
    default: return 1;
    }
}

// Returns false in every case, so a check can report and leave in one statement. A null error
// skips the text, for callers that want the verdict alone.
bool Fail(std::string* error, const char* what, u32 at) {
    if (error) {
        char text[96];
        std::snprintf(text, sizeof(text), "%s at word %u", what, at);
        *error = text;
    }
    return false;
}

// Checks one vertex shader destination, bit fields first and then the register range. The register
// file decides who may write it: inputs belong to dcl, constants to def, and the address register
// to mov with x as the whole mask. at is the index of the parameter's own word and serves only the
// message.
bool CheckDest(u32 op, u32 token, u32 constants, u32 at, std::string* error) {
    if (!(token & GX_PARAM_BIT)) return Fail(error, "parameter bit clear", at);
    if (token & DEST_RESERVED) return Fail(error, "destination modifier", at);
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token), mask = (token >> 16) & 0xF;
    if (!mask) return Fail(error, "empty write mask", at);
    switch (type) {
    case GX_REG_TEMP: if (n >= GX_VS11_TEMPS) return Fail(error, "temporary out of range", at); break;
    case GX_REG_ADDR:
        if (n != 0 || op != GX_OP_MOV || mask != 1) return Fail(error, "address register write", at);
        break;
    case GX_REG_RASTOUT: if (n > 2) return Fail(error, "output out of range", at); break;
    case GX_REG_ATTROUT: if (n > 1) return Fail(error, "colour output out of range", at); break;
    case GX_REG_TEXCRDOUT: if (n > 7) return Fail(error, "texture output out of range", at); break;
    case GX_REG_INPUT:
        if (op != GX_OP_DCL || n >= GX_VS11_INPUTS) return Fail(error, "input written", at);
        break;
    case GX_REG_CONST:
        if (op != GX_OP_DEF || n >= constants) return Fail(error, "constant written", at);
        break;
    default: return Fail(error, "destination register type", at);
    }
    // The switch keeps other opcodes away from inputs and constants; these two tests are the other
    // half of that rule. dcl r0 passes the range check for temporaries above and is refused here.
    if (op == GX_OP_DCL && type != GX_REG_INPUT) return Fail(error, "declaration of a non-input", at);
    if (op == GX_OP_DEF && type != GX_REG_CONST) return Fail(error, "definition of a non-constant", at);
    return true;
}

// rows is the number of consecutive registers the parameter stands for, 1 except for the second
// source of a matrix macro. It widens the range check on directly addressed constants.
bool CheckSource(u32 token, u32 rows, u32 constants, u32 at, std::string* error) {
    if (!(token & GX_PARAM_BIT)) return Fail(error, "parameter bit clear", at);
    if (token & 0xC000) return Fail(error, "reserved source bit", at);
    const u32 modifier = (token >> SOURCE_MODIFIER_SHIFT) & 0xF;
    if (modifier > GX_SOURCE_NEGATE) return Fail(error, "source modifier", at);
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token);
    const bool relative = token & GX_RELATIVE_BIT;
    if (relative && type != GX_REG_CONST) return Fail(error, "relative non-constant", at);
    switch (type) {
    case GX_REG_TEMP: if (n >= GX_VS11_TEMPS) return Fail(error, "temporary out of range", at); break;
    case GX_REG_INPUT: if (n >= GX_VS11_INPUTS) return Fail(error, "input out of range", at); break;
    // n is compared first because constants - n would wrap for a larger n. With 96 constants, m4x4
    // from c92 needs 4 rows of the 4 left and passes; from c93 only 3 are left and it is refused.
    case GX_REG_CONST:
        // Relative reads are checked when run: out of range reads give zero there.
        if (!relative && (n >= constants || rows > constants - n)) return Fail(error, "constant out of range", at);
        break;
    default: return Fail(error, "source register type", at);
    }
    return true;
}

const char* const SWZ = "xyzw";

// Spells one parameter as assembly: register name, then mask or swizzle, then sign. dest decides
// how the bits from 16 up are read, since a destination keeps a 4-bit mask there and a source an
// 8-bit swizzle. A full mask and the identity swizzle are left out, so a plain operand prints as
// r1.
std::string Register(u32 token, bool dest) {
    const u32 type = GxTokenRegType(token), n = GxTokenRegNumber(token);
    char text[48];
    switch (type) {
    case GX_REG_TEMP: std::snprintf(text, sizeof(text), "r%u", n); break;
    case GX_REG_INPUT: std::snprintf(text, sizeof(text), "v%u", n); break;
    case GX_REG_CONST:
        if (!dest && (token & GX_RELATIVE_BIT)) std::snprintf(text, sizeof(text), "c[a0.x + %u]", n);
        else std::snprintf(text, sizeof(text), "c%u", n);
        break;
    case GX_REG_ADDR: std::snprintf(text, sizeof(text), "a%u", n); break;
    case GX_REG_RASTOUT: std::snprintf(text, sizeof(text), "%s", n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts"); break;
    case GX_REG_ATTROUT: std::snprintf(text, sizeof(text), "oD%u", n); break;
    case GX_REG_TEXCRDOUT: std::snprintf(text, sizeof(text), "oT%u", n); break;
    default: std::snprintf(text, sizeof(text), "?%u_%u", type, n); break;
    }
    std::string s = text;
    if (dest) {
        const u32 mask = (token >> 16) & 0xF;
        if (mask != 0xF) {
            s += '.';
            for (u32 i = 0; i < 4; ++i)
                if (mask & (1u << i)) s += SWZ[i];
        }
    } else {
        const u32 swz = (token >> 16) & 0xFF;
        if (swz != GX_SWIZZLE_IDENTITY) {
            s += '.';
            // Two bits per component, x lowest: 0x1B gives 3, 2, 1, 0 and prints .wzyx. Four equal
            // selectors shorten to one letter, so 0x00 prints .x.
            const u32 c[4] = {swz & 3, (swz >> 2) & 3, (swz >> 4) & 3, (swz >> 6) & 3};
            const bool replicate = c[0] == c[1] && c[1] == c[2] && c[2] == c[3];
            for (u32 i = 0; i < (replicate ? 1u : 4u); ++i) s += SWZ[c[i]];
        }
        if ((token >> SOURCE_MODIFIER_SHIFT) & 0xF) s = "-" + s;
    }
    return s;
}

}  // namespace

// Steps from instruction to instruction and returns the number of words through the end token.
// Words after that token are not looked at; callers that want an exact fit compare the result with
// their count. Zero can stand for failure because framed code holds at least a version and an end
// token.
u32 GxShaderFrame(const u32* words, u32 available, std::string* error) {
    if (!words || available == 0) {
        Fail(error, "no code", 0);
        return 0;
    }
    // Capping instead of refusing lets a caller pass the size of a large buffer. Code that does
    // not end within the cap fails in the walk below.
    if (available > GX_SHADER_WORDS_MAX) available = GX_SHADER_WORDS_MAX;
    const u32 high = words[0] >> 16;
    if (high != 0xFFFE && high != 0xFFFF) {
        Fail(error, "version token", 0);
        return 0;
    }
    for (u32 i = 1; i < available;) {
        const u32 token = words[i];
        // Tested only where an instruction may start. The same value inside a comment or among
        // def's values is data, and the length steps over it.
        if (token == GX_SHADER_END) return i + 1;
        u32 length;
        // A comment keeps a 15-bit length at bit 16 and an instruction a 4-bit length at bit 24,
        // so the kind must be known before the length can be read.
        if ((token & 0xFFFF) == GX_OP_COMMENT) {
            length = (token >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK;
        } else {
            if (token & GX_PARAM_BIT) {
        Fail(error, "parameter where an instruction belongs", i);
        return 0;
    }
            length = (token >> INSTR_LENGTH_SHIFT) & 0xF;
        }
        // available - i counts the words left including the token, so length must be smaller. With
        // 6 words and a token at 3, length 2 uses words 4 and 5 and fits, though the walk then
        // stops at 6 for want of an end token; length 3 would need word 6 and is refused. The
        // subtraction cannot wrap, as i is below available.
        if (length >= available - i) {
        Fail(error, "instruction runs past the code", i);
        return 0;
    }
        i += 1 + length;
    }
    {
        Fail(error, "no end token", available);
        return 0;
    }
}

// constants is the size of the constant file the code will run with; it bounds both def targets
// and direct reads, so a verdict holds only for that size. error may be null.
bool GxShaderValidateVs11(const u32* words, u32 count, u32 constants, std::string* error) {
    if (!count || GxShaderFrame(words, count, error) == 0) return false;
    // A smaller framed size means the end token came early. Equality also guarantees that the last
    // word is the end token, which the loop below depends on.
    if (GxShaderFrame(words, count, error) != count) return Fail(error, "words after the end token", count);
    if (words[0] != GX_VS_11_VERSION) return Fail(error, "not vertex shader 1.1", 0);
    u32 slots = 0;
    // No bound is tested here: framing took the same steps over the same words and met the end
    // token at count - 1. Any change to how lengths are read must be made in both places.
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        if ((token & 0xFFFF) == GX_OP_COMMENT) {
            i += 1 + ((token >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK);
            continue;
        }
        const OpInfo* op = Find(token & 0xFFFF);
        if (!op) return Fail(error, "unknown opcode", i);
        if (token & INSTR_RESERVED) return Fail(error, "instruction controls", i);
        const u32 length = (token >> INSTR_LENGTH_SHIFT) & 0xF;
        // Framing has shown that length words follow the token, so once length equals params the
        // reads through p stay inside the instruction.
        if (length != op->params) return Fail(error, "instruction length", i);
        const u32* p = words + i + 1;
        // dcl puts its usage word ahead of the register, so its destination is p[1], and it has no
        // sources.
        if (op->op == GX_OP_DCL) {
            if (!(p[0] & GX_PARAM_BIT)) return Fail(error, "declaration usage", i + 1);
            if (!CheckDest(op->op, p[1], constants, i + 2, error)) return false;
        } else if (op->params) {
            if (!CheckDest(op->op, p[0], constants, i + 1, error)) return false;
            // def's remaining words are raw float bits where any pattern may occur, so only its
            // destination is checked. For the others p[0] is the destination and p[2] the second
            // source, the one a matrix macro reads its rows from.
            if (op->op != GX_OP_DEF) {
                for (u32 k = 1; k < op->params; ++k)
                    if (!CheckSource(p[k], k == 2 ? MatrixRows(op->op) : 1, constants, i + 1 + k, error)) return false;
            }
        }
        // Added before the comparison, so the limit itself is allowed: 32 m4x4 instructions make
        // 128 slots and pass, and one more instruction that costs a slot is refused.
        slots += op->slots;
        if (slots > GX_VS11_SLOTS) return Fail(error, "too many instruction slots", i);
        i += 1 + length;
    }
    return true;
}

namespace {

// Splits a parameter into fields and silently drops bits that have no field, such as a saturate
// bit or a source modifier other than negation. GxShaderDecode finds such a loss by encoding the
// fields again and comparing.
GxShaderParam DecodeParam(u32 token, bool dest) {
    GxShaderParam p;
    p.type = GxTokenRegType(token);
    p.number = GxTokenRegNumber(token);
    p.maskOrSwizzle = (token >> 16) & (dest ? 0xF : 0xFF);
    p.negate = !dest && ((token >> SOURCE_MODIFIER_SHIFT) & 0xF) == GX_SOURCE_NEGATE;
    p.relative = !dest && (token & GX_RELATIVE_BIT);
    return p;
}

// The inverse of DecodeParam for words without dropped bits. dest must match the value used for
// decoding, as maskOrSwizzle means a mask in one case and a swizzle in the other.
u32 EncodeParam(const GxShaderParam& p, bool dest) {
    return dest ? GxTokenDest(p.type, p.number, p.maskOrSwizzle)
                : GxTokenSource(p.type, p.number, p.maskOrSwizzle, p.negate, p.relative);
}

}  // namespace

// Builds a local program and moves it into *out after the last instruction, so a failure leaves
// *out as it was. Only bit patterns are judged: register ranges and the fit of an opcode to the
// version are left to the validators.
bool GxShaderDecode(const u32* words, u32 count, GxShaderProgram* out, std::string* error) {
    if (!count) return Fail(error, "no code", 0);
    const u32 framed = GxShaderFrame(words, count, error);
    if (!framed) return false;
    if (framed != count) return Fail(error, "words after the end token", framed);
    GxShaderProgram program;
    program.version = words[0];
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        const u32* p = words + i + 1;
        GxShaderInstruction in;
        in.op = token & 0xFFFF;
        if (in.op == GX_OP_COMMENT) {
            const u32 length = (token >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK;
            // The length mask drops bit 31, so a comment with that bit set differs from its
            // rebuilt token and is refused; encoding could not give it back.
            if (token != (GX_OP_COMMENT | length << COMMENT_LENGTH_SHIFT)) return Fail(error, "comment bits", i);
            in.comment.assign(p, p + length);
            program.code.push_back(std::move(in));
            i += 1 + length;
            continue;
        }
        const OpInfo* op = Find(in.op);
        const u32 length = (token >> INSTR_LENGTH_SHIFT) & 0xF;
        if (!op) return Fail(error, "unknown opcode", i);
        // Rebuilding the token from opcode and length catches every bit that does not follow from
        // those two, without naming the control bits one by one.
        if (length != op->params || token != GxTokenInstruction(in.op, length)) return Fail(error, "instruction bits", i);
        u32 first = 0;  // the destination's place
        if (in.op == GX_OP_DCL) {
            in.usage = p[0] & 0x1F;
            in.usageIndex = (p[0] >> 16) & 0xF;
            if (p[0] != GxTokenUsage(in.usage, in.usageIndex)) return Fail(error, "declaration bits", i + 1);
            first = 1;
        }
        if (length) {
            in.dest = DecodeParam(p[first], true);
            if (EncodeParam(in.dest, true) != p[first]) return Fail(error, "destination bits", i + 1 + first);
        }
        for (u32 k = first + 1; k < length; ++k) {
            if (in.op == GX_OP_DEF) {
                // For def the destination is at 0, so k runs from 1 to 4 and fills values 0 to 3.
                in.values[k - 1] = p[k];
                continue;
            }
            in.sources.push_back(DecodeParam(p[k], false));
            if (EncodeParam(in.sources.back(), false) != p[k]) return Fail(error, "source bits", i + 1 + k);
        }
        program.code.push_back(std::move(in));
        i += 1 + length;
    }
    *out = std::move(program);
    return true;
}

// Checks nothing, so a program built by hand must keep its fields in range: a comment holds at
// most 0x7FFF words, or its size spills out of the length field, and an instruction has at most 14
// sources beside its destination. The end token is added here and must not appear in code.
std::vector<u32> GxShaderEncode(const GxShaderProgram& program) {
    std::vector<u32> w = {program.version};
    for (const GxShaderInstruction& in : program.code) {
        if (in.op == GX_OP_COMMENT) {
            w.push_back(GX_OP_COMMENT | static_cast<u32>(in.comment.size()) << COMMENT_LENGTH_SHIFT);
            w.insert(w.end(), in.comment.begin(), in.comment.end());
            continue;
        }
        // The length is derived, not stored: mad with three sources gives 4. Only nop has no
        // destination, so an ordinary opcode without sources still writes one parameter.
        const u32 length = in.op == GX_OP_NOP   ? 0
                           : in.op == GX_OP_DCL ? 2
                           : in.op == GX_OP_DEF ? 5
                                                : 1 + static_cast<u32>(in.sources.size());
        w.push_back(GxTokenInstruction(in.op, length));
        if (!length) continue;
        if (in.op == GX_OP_DCL) w.push_back(GxTokenUsage(in.usage, in.usageIndex));
        w.push_back(EncodeParam(in.dest, true));
        if (in.op == GX_OP_DEF) w.insert(w.end(), std::begin(in.values), std::end(in.values));
        for (const GxShaderParam& s : in.sources) w.push_back(EncodeParam(s, false));
    }
    w.push_back(GX_SHADER_END);
    return w;
}

// Does no framing or validation of its own and returns an empty string for no words. Reads are
// bounded by count, and opcodes without a row in OPS print as their number.
std::string GxShaderDisassemble(const u32* words, u32 count) {
    std::string out;
    if (!count) return out;
    char text[64];
    std::snprintf(text, sizeof(text), "%s_%u_%u\n", (words[0] >> 16) == 0xFFFF ? "ps" : "vs", (words[0] >> 8) & 0xFF,
                  words[0] & 0xFF);
    out += text;
    // The position in the list is the usage number, so the order must stay. Usage 5 with index 1
    // prints dcl_texcoord1, index 0 is left out, and a number past the list prints as a question
    // mark.
    static const char* const USAGES[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord",
                                         "tangent", "binormal", "tessfactor", "positiont", "color", "fog", "depth",
                                         "sample"};
    for (u32 i = 1; i < count && words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        u32 length = (token & 0xFFFF) == GX_OP_COMMENT ? (token >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK
                                                       : (token >> INSTR_LENGTH_SHIFT) & 0xF;
        // Ends the listing quietly at an instruction that claims more words than remain, keeping
        // the lines made so far.
        if (length >= count - i) break;
        const OpInfo* op = Find(token & 0xFFFF);
        const u32* p = words + i + 1;
        // Comes before the null test on op, because a comment has no row either and would
        // otherwise print as an unknown opcode.
        if ((token & 0xFFFF) == GX_OP_COMMENT) {
            out += "; comment\n";
        } else if (!op) {
            std::snprintf(text, sizeof(text), "op%u\n", token & 0xFFFF);
            out += text;
        } else if (op->op == GX_OP_DCL && length == 2) {
            const u32 usage = p[0] & 0x1F, index = (p[0] >> 16) & 0xF;
            out += "dcl_";
            out += usage < std::size(USAGES) ? USAGES[usage] : "?";
            if (index) out += std::to_string(index);
            out += " " + Register(p[1], true) + "\n";
        } else if (op->op == GX_OP_DEF && length == 5) {
            float v[4];
            // The words hold float bits; copying the bytes reads them as floats without breaking
            // the aliasing rules.
            std::memcpy(v, p + 1, sizeof(v));
            std::snprintf(text, sizeof(text), "def %s, %g, %g, %g, %g\n", Register(p[0], true).c_str(), double(v[0]),
                          double(v[1]), double(v[2]), double(v[3]));
            out += text;
        } else {
            out += op->name;
            // Goes by the token's length rather than the table's params, so the reads stay within
            // the words tested above even when the two disagree.
            for (u32 k = 0; k < length; ++k) out += (k ? ", " : " ") + Register(p[k], k == 0);
            out += "\n";
        }
        i += 1 + length;
    }
    return out;
}

namespace {

// Pixel shader rules by version: which opcodes exist, how many parameters each takes, and the
// register files. Co-issue, instruction modifiers and the wider source modifiers belong to 1.x.
constexpr u32 PS_COISSUE = 0x40000000;
constexpr u32 PS_CONTROL_SHIFT = 16;
constexpr u32 PS_DEST_SATURATE = 0x00100000;
constexpr u32 PS_DEST_PARTIAL = 0x00200000;
constexpr u32 PS_DEST_CENTROID = 0x00400000;
constexpr u32 PS_DEST_SHIFT_MASK = 0x0F000000;
constexpr u32 PS_SOURCE_MOD_1X_MAX = 10;  // up to dw
constexpr u32 PS_SOURCE_ABS = 11, PS_SOURCE_ABSNEG = 12;
constexpr u32 PS_OP_PHASE = 0xFFFD;
constexpr u32 PS_REG_TEXTURE = 3, PS_REG_COLOROUT = 8, PS_REG_DEPTHOUT = 9, PS_REG_SAMPLER = 10;
constexpr u32 PS_1X_INSTRUCTIONS = 28;  // 8 arithmetic and 6 texture per phase, two phases
constexpr u32 PS_20_INSTRUCTIONS = 96;  // 64 arithmetic and 32 texture

// Register counts of one version group. A count of 0 means the file does not exist there, since no
// unsigned number is below it: 1.x code can name no sampler.
struct PsLimits {
    u32 temps, consts, textures, inputs, samplers, colors;
};
constexpr PsLimits PS_1X{2, 8, 4, 2, 0, 0};
constexpr PsLimits PS_14{6, 8, 6, 2, 0, 0};
constexpr PsLimits PS_20{12, 32, 8, 2, 16, 4};

// Parameter counts for the three version groups, with dcl's usage word and def's values included
// as in OpInfo. 0xFF cannot be mistaken for a real count, because the length field stops at 15.
struct PsOp {
    u32 op;
    u32 params1x;  // 0xFF: not in 1.1-1.3
    u32 params14;  // 0xFF: not in 1.4
    u32 params20;  // 0xFF: not in 2.0
};
constexpr u32 NO = 0xFF;
// The same opcode may take different counts: 66 has one parameter in 1.1-1.3, two in 1.4 and a
// third in 2.0. The lookup keeps the last match, so each opcode must have a single row.
constexpr PsOp PS_OPS[] = {
    {GX_OP_NOP, 0, 0, 0},   {GX_OP_MOV, 2, 2, 2},   {GX_OP_ADD, 3, 3, 3},   {GX_OP_SUB, 3, 3, 3},
    {GX_OP_MAD, 4, 4, 4},   {GX_OP_MUL, 3, 3, 3},   {GX_OP_DP3, 3, 3, 3},   {GX_OP_DP4, 3, 3, 3},
    {18, 4, 4, 4},          // lrp
    {80, 4, 4, NO},         // cnd
    {88, 4, 4, 4},          // cmp
    {89, NO, 3, NO},        // bem
    {GX_OP_DEF, 5, 5, 5},   {PS_OP_PHASE, NO, 0, NO},
    {64, 1, 2, NO},         // texcoord / texcrd
    {65, 1, 1, 1},          // texkill
    {66, 1, 2, 3},          // tex / texld
    {67, 2, NO, NO},        {68, 2, NO, NO},  // texbem, texbeml
    {69, 2, NO, NO},        {70, 2, NO, NO},  {82, 2, NO, NO},  // texreg2ar, texreg2gb, texreg2rgb
    {71, 2, NO, NO},        {72, 2, NO, NO},  {84, 2, NO, NO},  // texm3x2pad, texm3x2tex, texm3x2depth
    {73, 2, NO, NO},        {74, 2, NO, NO},  {76, 3, NO, NO},  {77, 2, NO, NO},  {86, 2, NO, NO},
    {83, 2, NO, NO},        {85, 2, NO, NO},  // texdp3tex, texdp3
    {87, NO, 1, NO},        // texdepth
    {GX_OP_RCP, NO, NO, 2}, {GX_OP_RSQ, NO, NO, 2}, {GX_OP_MIN, NO, NO, 3}, {GX_OP_MAX, NO, NO, 3},
    {GX_OP_EXP, NO, NO, 2}, {GX_OP_LOG, NO, NO, 2}, {GX_OP_FRC, NO, NO, 2}, {GX_OP_M4X4, NO, NO, 3},
    {GX_OP_M4X3, NO, NO, 3}, {GX_OP_M3X4, NO, NO, 3}, {GX_OP_M3X3, NO, NO, 3}, {GX_OP_M3X2, NO, NO, 3},
    {32, NO, NO, 3},        // pow
    {33, NO, NO, 3},        // crs
    {35, NO, NO, 2},        // abs
    {36, NO, NO, 2},        // nrm
    {37, NO, NO, 4},        // sincos
    {90, NO, NO, 4},        // dp2add
    {GX_OP_DCL, NO, NO, 2},
};

// Tells whether the register exists in this version for this use. Colour and depth outputs count
// only as destinations of 2.0 code, so reading one back is refused.
bool PsRegister(u32 type, u32 n, const PsLimits& l, bool dest, bool v20) {
    switch (type) {
    case GX_REG_TEMP: return n < l.temps;
    case GX_REG_INPUT: return n < l.inputs;
    case GX_REG_CONST: return n < l.consts;
    case PS_REG_TEXTURE: return n < l.textures;
    case PS_REG_SAMPLER: return n < l.samplers;
    case PS_REG_COLOROUT: return v20 && dest && n < l.colors;
    case PS_REG_DEPTHOUT: return v20 && dest && n == 0;
    default: return false;
    }
}

}  // namespace

// Follows the plan of the vertex check: exact framing first, then a walk that relies on it. The
// version word picks the limits and the column of PS_OPS, with 1.1, 1.2 and 1.3 sharing one set.
// Stops at the first fault; error may be null.
bool GxShaderValidatePs(const u32* words, u32 count, std::string* error) {
    if (!count || GxShaderFrame(words, count, error) == 0) return false;
    if (GxShaderFrame(words, count, error) != count) return Fail(error, "words after the end token", count);
    const u32 version = words[0];
    const bool v20 = version == GX_PS_20_VERSION;
    const bool v14 = version == GX_PS_14_VERSION;
    if (!v20 && (version < GX_PS_11_VERSION || version > GX_PS_14_VERSION))
        return Fail(error, "not pixel shader 1.1-1.4 or 2.0", 0);
    const PsLimits& limits = v20 ? PS_20 : v14 ? PS_14 : PS_1X;
    u32 instructions = 0;
    bool phased = false;
    for (u32 i = 1; words[i] != GX_SHADER_END;) {
        const u32 token = words[i];
        const u32 code = token & 0xFFFF;
        if (code == GX_OP_COMMENT) {
            i += 1 + ((token >> COMMENT_LENGTH_SHIFT) & COMMENT_LENGTH_MASK);
            continue;
        }
        const PsOp* op = nullptr;
        for (const PsOp& o : PS_OPS)
            if (o.op == code) op = &o;
        // An unknown opcode and one that another version has both come out as NO, so a single test
        // refuses them.
        const u32 params = !op ? NO : v20 ? op->params20 : v14 ? op->params14 : op->params1x;
        if (params == NO) return Fail(error, "opcode not in this version", i);
        const u32 length = (token >> INSTR_LENGTH_SHIFT) & 0xF;
        if (length != params) return Fail(error, "instruction length", i);
        const u32 controls = (token >> PS_CONTROL_SHIFT) & 0xFF;
        if (token & 0x90000000) return Fail(error, "reserved instruction bit", i);
        if ((token & PS_COISSUE) && v20) return Fail(error, "co-issue in 2.0", i);
        // texldp and texldb are texld with a control value.
        if (controls && !(v20 && code == 66 && controls <= 2)) return Fail(error, "instruction controls", i);
        // Only 1.4 reaches this, as the table has no phase for the others. One marker splits the
        // code into its two phases, so a second has no meaning.
        if (code == PS_OP_PHASE) {
            if (phased) return Fail(error, "second phase", i);
            phased = true;
        }
        const u32* p = words + i + 1;
        u32 first = 0;
        if (code == GX_OP_DCL) {
            if (!(p[0] & GX_PARAM_BIT)) return Fail(error, "declaration usage", i + 1);
            first = 1;
        }
        for (u32 k = first; k < params; ++k) {
            const u32 t = p[k];
            // The first register is treated as the destination for every opcode, including
            // texkill, whose only operand must therefore carry a write mask too.
            const bool dest = k == first;
            if (code == GX_OP_DEF && k > 0) continue;  // immediate values: float bits, any sign
            if (!(t & GX_PARAM_BIT)) return Fail(error, "parameter bit clear", i + 1 + k);
            const u32 type = GxTokenRegType(t), n = GxTokenRegNumber(t);
            if (t & GX_RELATIVE_BIT) return Fail(error, "relative addressing", i + 1 + k);
            if (!PsRegister(type, n, limits, dest, v20)) return Fail(error, "register out of range", i + 1 + k);
            if (dest) {
                if ((t >> 16 & 0xF) == 0) return Fail(error, "empty write mask", i + 1 + k);
                // def and dcl name registers that ordinary instructions may not write, such as c0
                // or s0, so they bypass the list of types; def is then narrowed to constants
                // below.
                const bool writable = type == GX_REG_TEMP || type == PS_REG_TEXTURE || type == PS_REG_COLOROUT ||
                                      type == PS_REG_DEPTHOUT || code == GX_OP_DEF || code == GX_OP_DCL;
                if (!writable) return Fail(error, "destination register type", i + 1 + k);
                if (code == GX_OP_DEF && type != GX_REG_CONST) return Fail(error, "definition of a non-constant", i + 1);
                // The result shift exists only in 1.x, partial precision and centroid only in 2.0.
                // A word with bit 24 set therefore passes as 1.x code and is refused as 2.0, while
                // saturate passes in both.
                const u32 allowed = v20 ? PS_DEST_SATURATE | PS_DEST_PARTIAL | PS_DEST_CENTROID
                                        : PS_DEST_SATURATE | PS_DEST_SHIFT_MASK;
                if (t & 0x0FF00000 & ~allowed) return Fail(error, "destination modifier", i + 1 + k);
                if (t & 0x0000E000) return Fail(error, "reserved destination bit", i + 1 + k);
            } else {
                if (t & 0x0000C000) return Fail(error, "reserved source bit", i + 1 + k);
                const u32 mod = (t >> SOURCE_MODIFIER_SHIFT) & 0xF;
                // 1.x takes modifiers 0 to 10. 2.0 takes none, negation, 11 and 12, so 10 is
                // refused there and 11 is refused in 1.x.
                const bool ok = v20 ? mod <= GX_SOURCE_NEGATE || mod == PS_SOURCE_ABS || mod == PS_SOURCE_ABSNEG
                                    : mod <= PS_SOURCE_MOD_1X_MAX;
                if (!ok) return Fail(error, "source modifier", i + 1 + k);
            }
        }
        // The increment sits last in the chain, so def, dcl and phase are never counted, while nop
        // is. The 28th instruction of 1.x code passes and the 29th fails.
        if (code != GX_OP_DEF && code != GX_OP_DCL && code != PS_OP_PHASE && ++instructions >
            (v20 ? PS_20_INSTRUCTIONS : PS_1X_INSTRUCTIONS))
            return Fail(error, "too many instructions", i);
        i += 1 + length;
    }
    return true;
}
