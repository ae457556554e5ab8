// Material file images ("AMAT") and their authored-shader chunks ("DX9S"), written field by field
// for the project's own data: the built-in images the client compiles in and the content kit's
// materials. Tests use the same writer, with the knobs below that break a chunk on purpose.
//
// Also a small shader-code writer over the layer's token encoders, with what pixel shader 1.x adds
// (co-issue, instruction modifiers, source modifiers) so data is written as code, not as numbers.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxShaderToken.h"

// ---- Container -------------------------------------------------------------------------------------

inline constexpr u32 MAT_WRITE_VERSION = 4;        // the only version the loader takes
inline constexpr u32 MAT_WRITE_NONE = 0xFFFFFFFF;  // "as the data says", and the generated vs index
inline constexpr u32 MAT_WRITE_HEAD_BYTES = 24;    // "GRMT" data

// "GRMT": what the core reads of a material.
struct MatWriteHead {
    u8 texCoordRange = 0;  // texture-coordinate sets read, 0-8
    u8 textureCount = 1;
    u8 transformRange = 0;  // texture-transform indices, 0-8
    u8 sortCode = 0;
    u16 flags = 0;
    u16 cubeMask = 0;
    u32 levelMasks[4] = {};  // per technique level: bit i, texture i is used
};

// ---- The authored-shader chunk -------------------------------------------------------------------

// A named constant of a shader record: its first register and register count.
struct MatWriteConstant {
    std::string name;
    u32 first = 0, count = 1;
};
struct MatWriteShader {
    MatWriteShader() = default;
    MatWriteShader(std::vector<u32> code) : tokens(std::move(code)) {}  // NOLINT: a bare code list
    std::vector<u32> tokens;
    std::vector<MatWriteConstant> constants;
};
struct MatWriteSampler {
    u32 slot = 0;            // texture slot of the material
    std::vector<u32> block;  // mask and values
    u32 words = MAT_WRITE_NONE;
};
struct MatWritePass {
    std::vector<u32> render{0, 0};  // both masks and the values
    u32 renderWords = MAT_WRITE_NONE;
    std::vector<u32> samplers;  // sampler block indices
    u32 pixel = 0, vertex = MAT_WRITE_NONE;
    std::vector<u32> descriptors, transforms;
    u32 keyFlags = 0, flags = 0;
    const char* tag = "PASS";
};
struct MatWriteTechnique {
    std::string name;
    u16 ps = 0, vs = 0;  // lowest versions, major in the high byte
    std::vector<MatWritePass> passes{MatWritePass{}};
};
struct MatWriteShaderBlock {
    std::vector<MatWriteSampler> samplers;
    std::vector<MatWriteShader> shaders;
    std::vector<MatWriteTechnique> techniques;
    u32 techTableShift = 0;  // added to the technique table's rel word
};

// Pass flags and render states the project's own materials use.
inline constexpr u32 MAT_PASS_DEPTH_TEST_OFF = 0x20;
inline constexpr u32 MAT_PASS_DEPTH_WRITE_OFF = 0x40;
inline constexpr u32 MAT_RS_SRCBLEND = 19, MAT_RS_DESTBLEND = 20, MAT_RS_ALPHABLENDENABLE = 27;
inline constexpr u32 MAT_SS_ADDRESSU = 1, MAT_SS_ADDRESSV = 2, MAT_SS_MAGFILTER = 5, MAT_SS_MINFILTER = 6;

// The chunk's bytes after its tag and size word (what the back-end is handed); every rel word
// points forward, records follow the tables that name them.
std::vector<u8> MatWriteShaderChunk(const MatWriteShaderBlock& block);
// A whole image: the head, "GRMT", then "DX9S" when `chunk` is not empty.
std::vector<u8> MatWriteImage(const MatWriteHead& head, const std::vector<u8>& chunk);
// A state block {masks..., values in ascending state order} from (state, value) pairs; `maskWords`
// is 2 for render blocks (states 0-63) and 1 for sampler blocks (0-31).
std::vector<u32> MatWriteStateBlock(u32 maskWords, const std::vector<std::pair<u32, u32>>& states);

// ---- Shader code -----------------------------------------------------------------------------------

// Pixel shader 1.x registers beside the layer's common ones.
inline constexpr u32 MAT_REG_TEXTURE = 3;
// Source modifiers (bits 24-27 of a source): 1.x has the whole list.
enum MatWriteSourceMod : u32 {
    MAT_MOD_NONE = 0,
    MAT_MOD_NEGATE = 1,
    MAT_MOD_BIAS = 2,
    MAT_MOD_BX2 = 4,
    MAT_MOD_COMPLEMENT = 6,
    MAT_MOD_X2 = 7,
};
// Instruction modifiers of a 1.x destination.
inline constexpr u32 MAT_DEST_SAT = 0x00100000;
inline constexpr u32 MAT_DEST_X2 = 0x01000000, MAT_DEST_X4 = 0x02000000, MAT_DEST_D2 = 0x0F000000;
inline constexpr u32 MAT_COISSUE = 0x40000000;  // instruction token: runs beside the one before
// Pixel shader 1.x opcodes the layer's table has no name for.
inline constexpr u32 MAT_OP_LRP = 18, MAT_OP_TEX = 66;
// Component masks: rgb = xyz, a = w.
inline constexpr u32 MAT_RGB = 7, MAT_A = 8, MAT_XY = 3;

// One operand: a register with a write mask (destination) or a swizzle and modifier (source).
inline constexpr u32 MAT_WHOLE = 0xFFFFFFFF;  // every component: mask xyzw, or swizzle xyzw
struct MatWriteReg {
    u32 type = GX_REG_TEMP, num = 0;
    u32 maskOrSwizzle = MAT_WHOLE;
    u32 mod = MAT_MOD_NONE;  // source modifier, or destination modifier bits
    MatWriteReg M(u32 mask) const { return {type, num, mask, mod}; }
    MatWriteReg R(u32 component) const { return {type, num, GxSwizzleReplicate(component), mod}; }
    MatWriteReg S(u32 swizzle) const { return {type, num, swizzle, mod}; }
    MatWriteReg Neg() const { return {type, num, maskOrSwizzle, MAT_MOD_NEGATE}; }
    MatWriteReg Comp() const { return {type, num, maskOrSwizzle, MAT_MOD_COMPLEMENT}; }
    MatWriteReg With(u32 destMod) const { return {type, num, maskOrSwizzle, mod | destMod}; }
};
inline MatWriteReg MatR(u32 n) {
    return {GX_REG_TEMP, n};
}
inline MatWriteReg MatC(u32 n) {
    return {GX_REG_CONST, n};
}
inline MatWriteReg MatV(u32 n) {
    return {GX_REG_INPUT, n};
}
inline MatWriteReg MatT(u32 n) {
    return {MAT_REG_TEXTURE, n};
}
inline MatWriteReg MatOPos() {
    return {GX_REG_RASTOUT, 0};
}
inline MatWriteReg MatOT(u32 n) {
    return {GX_REG_TEXCRDOUT, n};
}

class MatWriteCode {
public:
    explicit MatWriteCode(u32 version) { m_words.push_back(version); }
    // dest's maskOrSwizzle is its write mask (GX_MASK_ALL when full); sources read their swizzle.
    MatWriteCode& Op(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources);
    // The same, run beside the instruction before it (pixel shader 1.x).
    MatWriteCode& CoOp(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources);
    MatWriteCode& Def(u32 constant, float x, float y, float z, float w);
    MatWriteCode& DclPosition(u32 input);  // vertex shader input
    MatWriteCode& Tex(u32 stage);          // pixel shader 1.1-1.3 sample
    // The code with its end token.
    std::vector<u32> Done() const;

private:
    MatWriteCode& Emit(u32 op, MatWriteReg dest, std::initializer_list<MatWriteReg> sources, u32 extra);
    std::vector<u32> m_words;
};

// ---- Committed sources ------------------------------------------------------------------------------

// "const u8 <name>[] = {...};" with sixteen bytes a line, as the generated sources hold their images.
std::string MatWriteByteArray(const char* name, const std::vector<u8>& bytes);
// The body of a generator program "<program> <file>": writes the source to the file, through a
// temporary file moved into place, and leaves a file that already holds it untouched; usage on
// stdout for -h and --help; errors name the file and the reason. The exit code (2: bad arguments).
// `what` names the content in the usage text.
int MatWriteSourceMain(int argc, char** argv, const std::string& source, const char* what = nullptr);
