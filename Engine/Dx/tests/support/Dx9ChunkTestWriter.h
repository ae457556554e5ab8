// Authored-shader chunks for tests, benchmarks and fuzz seeds: the bytes after the tag and size
// word, from a few sample shaders and the project's material writer.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Tools/MatWrite/MatWrite.h"

namespace Dx9ChunkTest {

inline constexpr u32 NONE = MAT_WRITE_NONE;

inline std::vector<u32> Ps11() {
    return {GX_PS_11_VERSION,
            GxTokenInstruction(66, 1),
            GxTokenDest(3, 0, 0xF),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_TEMP, 0, 0xF),
            GxTokenSource(3, 0, 0xE4, false, false),
            GX_SHADER_END};
}
inline std::vector<u32> Ps20() {
    return {GX_PS_20_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2),
            GX_PARAM_BIT,
            GxTokenDest(3, 0, 0xF),
            GxTokenInstruction(GX_OP_DCL, 2),
            GX_PARAM_BIT | 0x10000000,
            GxTokenDest(10, 0, 0xF),
            GxTokenInstruction(66, 3),
            GxTokenDest(GX_REG_TEMP, 0, 0xF),
            GxTokenSource(3, 0, 0xE4, false, false),
            GxTokenSource(10, 0, 0xE4, false, false),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(8, 0, 0xF),
            GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false),
            GX_SHADER_END};
}
inline std::vector<u32> Vs11() {
    return {GX_VS_11_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2),
            GxTokenUsage(GX_USAGE_POSITION, 0),
            GxTokenDest(GX_REG_INPUT, 0, 0xF),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
            GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false),
            GX_SHADER_END};
}

// The project's writer does the bytes; the names here are the tests' own.
using PassDesc = MatWritePass;
using TechDesc = MatWriteTechnique;
using SamplerDesc = MatWriteSampler;
// Three shaders unless a case says otherwise, each a bare code list a case may break.
struct ChunkDesc {
    std::vector<SamplerDesc> samplers;
    std::vector<std::vector<u32>> shaders{Ps11(), Ps20(), Vs11()};
    std::vector<TechDesc> techs;
    u32 techTableShift = 0;  // added to the technique table's rel word
};

inline std::vector<u8> Build(const ChunkDesc& c) {
    MatWriteShaderBlock block;
    block.samplers = c.samplers;
    for (const std::vector<u32>& code : c.shaders) block.shaders.emplace_back(code);
    block.techniques = c.techs;
    block.techTableShift = c.techTableShift;
    return MatWriteShaderChunk(block);
}

}  // namespace Dx9ChunkTest
