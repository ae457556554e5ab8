// Shader token words: the version, instruction, parameter, declaration and end tokens of Direct3D 9
// shader code. Encoders only; every field is masked to its width so a word never spills into the
// next field.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GX_VS_11_VERSION = 0xFFFE0101;
inline constexpr u32 GX_PS_11_VERSION = 0xFFFF0101;
inline constexpr u32 GX_PS_14_VERSION = 0xFFFF0104;
inline constexpr u32 GX_PS_20_VERSION = 0xFFFF0200;
inline constexpr u32 GX_SHADER_END = 0x0000FFFF;
inline constexpr u32 GX_PARAM_BIT = 0x80000000;  // set on every parameter token
inline constexpr u32 GX_RELATIVE_BIT = 0x2000;     // vertex shader 1.1: through a0.x, no extra token
inline constexpr u32 GX_SOURCE_NEGATE = 1;
inline constexpr u32 GX_SWIZZLE_IDENTITY = 0xE4;  // x y z w
inline constexpr u32 GX_MASK_ALL = 0xF;

enum GxShaderOp : u32 {
    GX_OP_NOP = 0,
    GX_OP_MOV = 1,
    GX_OP_ADD = 2,
    GX_OP_SUB = 3,
    GX_OP_MAD = 4,
    GX_OP_MUL = 5,
    GX_OP_RCP = 6,
    GX_OP_RSQ = 7,
    GX_OP_DP3 = 8,
    GX_OP_DP4 = 9,
    GX_OP_MIN = 10,
    GX_OP_MAX = 11,
    GX_OP_SLT = 12,
    GX_OP_SGE = 13,
    GX_OP_EXP = 14,
    GX_OP_LOG = 15,
    GX_OP_LIT = 16,
    GX_OP_DST = 17,
    GX_OP_FRC = 19,
    GX_OP_M4X4 = 20,
    GX_OP_M4X3 = 21,
    GX_OP_M3X4 = 22,
    GX_OP_M3X3 = 23,
    GX_OP_M3X2 = 24,
    GX_OP_DCL = 31,
    GX_OP_EXPP = 78,
    GX_OP_LOGP = 79,
    GX_OP_DEF = 81,
    GX_OP_COMMENT = 0xFFFE,
};

enum GxShaderRegType : u32 {
    GX_REG_TEMP = 0,
    GX_REG_INPUT = 1,
    GX_REG_CONST = 2,
    GX_REG_ADDR = 3,
    GX_REG_RASTOUT = 4,  // 0 oPos, 1 oFog, 2 oPts
    GX_REG_ATTROUT = 5,  // oD0, oD1
    GX_REG_TEXCRDOUT = 6,
};

enum GxShaderUsage : u32 {
    GX_USAGE_POSITION = 0,
    GX_USAGE_BLENDINDICES = 2,
    GX_USAGE_NORMAL = 3,
    GX_USAGE_TEXCOORD = 5,
    GX_USAGE_TANGENT = 6,
    GX_USAGE_BINORMAL = 7,
    GX_USAGE_COLOR = 10,
};

// The register type is split: its low three bits at 28-30, its high two at 11-12.
inline constexpr u32 GxTokenRegister(u32 type, u32 number) {
    return ((type & 7) << 28) | ((type & 0x18) << 8) | (number & 0x7FF);
}
inline constexpr u32 GxTokenRegType(u32 token) {
    return ((token >> 28) & 7) | ((token >> 8) & 0x18);
}
inline constexpr u32 GxTokenRegNumber(u32 token) {
    return token & 0x7FF;
}
// length: the parameter tokens that follow the instruction token.
inline constexpr u32 GxTokenInstruction(u32 op, u32 length) {
    return (op & 0xFFFF) | ((length & 0xF) << 24);
}
inline constexpr u32 GxTokenDest(u32 type, u32 number, u32 mask) {
    return GX_PARAM_BIT | GxTokenRegister(type, number) | ((mask & 0xF) << 16);
}
inline constexpr u32 GxTokenSource(u32 type, u32 number, u32 swizzle, bool negate, bool relative) {
    return GX_PARAM_BIT | GxTokenRegister(type, number) | ((swizzle & 0xFF) << 16) |
           (negate ? GX_SOURCE_NEGATE << 24 : 0) | (relative ? GX_RELATIVE_BIT : 0);
}
inline constexpr u32 GxTokenUsage(u32 usage, u32 index) {
    return GX_PARAM_BIT | (usage & 0x1F) | ((index & 0xF) << 16);
}
// The swizzle that reads component c (0-3) into all four.
inline constexpr u32 GxSwizzleReplicate(u32 c) {
    return (c & 3) * 0x55;
}

// Direct3D 8 vertex shader declarations: a stream token, register tokens of a data type, the end.
inline constexpr u32 GX_VSD_END = 0xFFFFFFFF;
inline constexpr u32 GX_VSD_TOKEN_STREAM = 1, GX_VSD_TOKEN_REGISTER = 2;
inline constexpr u32 GX_VSD_TOKEN_SHIFT = 29;
enum GxVsdType : u32 {
    GX_VSD_FLOAT2 = 1,
    GX_VSD_FLOAT3 = 2,
    GX_VSD_COLOR = 4,
    GX_VSD_UBYTE4 = 5,
};
inline constexpr u32 GxVsdStream(u32 stream) {
    return (GX_VSD_TOKEN_STREAM << GX_VSD_TOKEN_SHIFT) | (stream & 0xF);
}
inline constexpr u32 GxVsdRegister(u32 reg, u32 type) {
    return (GX_VSD_TOKEN_REGISTER << GX_VSD_TOKEN_SHIFT) | ((type & 0xF) << 16) | (reg & 0x1F);
}
