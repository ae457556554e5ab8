// Shader code checks of the graphics layer: the framing of any shader (version token, instruction
// lengths, the end token within the words given) and the rules of vertex shader 1.1, run before
// any executor sees the code; and a disassembly for test output.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxShaderToken.h"

inline constexpr u32 GX_SHADER_WORDS_MAX = 0x10000;  // longest code the layer accepts
inline constexpr u32 GX_VS11_TEMPS = 12;
inline constexpr u32 GX_VS11_INPUTS = 16;
inline constexpr u32 GX_VS11_SLOTS = 128;

// The words up to and including the end token, or 0 when the code is not framed within
// `available` words (an instruction running past them, no end token). *error says why.
u32 GxShaderFrame(const u32* words, u32 available, std::string* error);
// Vertex shader 1.1 with `constants` constant registers; the code must be framed in `count` words.
bool GxShaderValidateVs11(const u32* words, u32 count, u32 constants, std::string* error);
// Pixel shader 1.1-1.4 or 2.0: opcodes of the version, parameter counts, register files, and the
// modifiers each version has; the code must be framed in `count` words.
bool GxShaderValidatePs(const u32* words, u32 count, std::string* error);
// Shader code as fields: each instruction with its destination and sources. Decoding takes framed
// code of the opcodes the checks know, and only words the token encoders give back exactly, so
// encoding a decoded program gives the words it came from.
struct GxShaderParam {
    u32 type = 0, number = 0;
    u32 maskOrSwizzle = 0;  // write mask of a destination, swizzle of a source
    bool negate = false, relative = false;
};
struct GxShaderInstruction {
    u32 op = GX_OP_NOP;
    GxShaderParam dest;  // none for nop and comments
    std::vector<GxShaderParam> sources;
    u32 usage = 0, usageIndex = 0;  // dcl
    u32 values[4] = {};             // def, as bits
    std::vector<u32> comment;       // the words of a comment
};
struct GxShaderProgram {
    u32 version = 0;
    std::vector<GxShaderInstruction> code;
};
bool GxShaderDecode(const u32* words, u32 count, GxShaderProgram* out, std::string* error);
std::vector<u32> GxShaderEncode(const GxShaderProgram& program);

// One instruction per line ("m4x4 oPos, v0, c0"); framed code only.
std::string GxShaderDisassemble(const u32* words, u32 count);

// GLSL 3.30 for checked vertex shader 1.1 code, giving Direct3D's results: rsq of |x| and rcp with
// +infinity at 0, lit, dst, expp, logp, the matrix macros, mov a0.x flooring, relative constant
// reads outside the array giving 0, saturated colour outputs. Inputs vN are bound at location N;
// constants are the uniform array "c"; the executor sets "gxPixelShift" (clip-space units per w)
// for its half-pixel convention. False for code the checks refuse.
bool GxShaderVs11ToGlsl(const u32* words, u32 count, u32 constants, std::string* out);
// The same with the attribute location of each input v0-v15 (GX_GLSL_NO_ATTRIBUTE: the input
// reads (0, 0, 0, 1)); inputs sharing a location read one attribute.
inline constexpr u32 GX_GLSL_NO_ATTRIBUTE = 0xFFFFFFFF;
bool GxShaderVs11ToGlsl(const u32* words, u32 count, u32 constants, const u32* locations, std::string* out);

// Constant registers pixel code reads (2.0 has the most), and the stages it samples.
inline constexpr u32 GX_PS_CONSTANTS = 32;
inline constexpr u32 GX_PS_STAGES = 8;
// GLSL 3.30 fragment code for checked pixel shader 1.1-1.4 or 2.0 code. It reads the vertex side's
// gxD0, gxD1 (v0, v1), gxT[8] (texture coordinates) and gxFog; constants are the uniform array
// "gxPs"; stage n samples "gxS<n>" (a sampler2D, or a samplerCube for 3 x 3 lookups and cube
// declarations); "gxBump" and "gxBumpL" hold each stage's bump matrix and luminance scale and offset.
// After the shader, the alpha test ("gxAlphaFunc", a comparison number or 0, against "gxAlphaRef")
// and fog ("gxFogOn", "gxFogColour") run as for fixed-function pixels. Versions 1.1-1.3 divide the
// coordinates of "tex" on stage n when bit n of "gxProjected" is set, by the component its two
// bits at 8 + 2n name. False for code the checks refuse.
bool GxShaderPsToGlsl(const u32* words, u32 count, std::string* out);
