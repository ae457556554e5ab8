// Writes the footprints' lit material image, the one the views compile in (AvFootprintMaterial.cpp).
// The footprint texture is a normal map whose alpha is the print; each vertex carries its frame
// (ground normal, side vector, back vector), the side and back vectors scaled by the print's size
// and the surface's factor. The vertex program turns the sun into that frame, so a larger factor
// gives a deeper relief and factor 0 a flat print; the pixel program shades the texel's normal
// against it. Haze: the view depth through grHazeParams, cleared above the haze layer of
// grHazeHeight.
#pragma once
#include <vector>

#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Tools/MatWrite/MatWrite.h"

namespace avfootprintmaterial {

constexpr u16 VERSION_11 = 0x0101;
constexpr u32 X = 0, Y = 1, Z = 2, W = 3;
constexpr u32 M_X = 1, M_Y = 2, M_Z = 4, M_W = 8, M_XYZ = 7;
// Constant registers: the renderer's matrices as rows.
constexpr u32 C_WORLD_VIEW_PROJ = 0, C_WORLD = 4, C_VIEW = 7, C_LIGHT = 10, C_HAZE = 11, C_HAZE_HEIGHT = 12;
constexpr u32 C_NUMBERS = 13;
// Inputs of the 56-byte vertex.
constexpr u32 V_POSITION = 0, V_NORMAL = 1, V_SIDE = 2, V_BACK = 3, V_UV = 4;
// Blend factors: source alpha, one minus source alpha.
constexpr u32 BLEND_SRC_ALPHA = 5, BLEND_INV_SRC_ALPHA = 6;
constexpr u32 FILTER_LINEAR = 2, ADDRESS_CLAMP = 3;
// Head flag: the material is lit, so the back-end hands it the sun (grLightDirDir0).
constexpr u16 LIT = 0x0002;

inline void Declare(std::vector<u32>* tokens, u32 usage, u32 input) {
    const u32 words[3] = {GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(usage, 0),
                          GxTokenDest(GX_REG_INPUT, input, GX_MASK_ALL)};
    tokens->insert(tokens->begin() + 1, words, words + 3);
}

inline MatWriteShader VertexProgram() {
    MatWriteCode code(GX_VS_11_VERSION);
    // 1 / half-width and 1 / half-length undo the print's size along the frame, leaving the factor.
    code.Def(C_NUMBERS, 1.0f / 3.5f, 1.0f / 7.0f, 1.0f, 0.5f);
    code.DclPosition(V_POSITION);
    code.Op(GX_OP_M4X4, MatOPos(), {MatV(V_POSITION), MatC(C_WORLD_VIEW_PROJ)});
    code.Op(GX_OP_M4X3, MatR(0).M(M_XYZ), {MatV(V_POSITION), MatC(C_WORLD)});
    code.Op(GX_OP_MOV, MatR(0).M(M_W), {MatC(C_NUMBERS).R(Z)});
    // The way to the sun in the print's frame, normalised.
    code.Op(GX_OP_DP3, MatR(1).M(M_X), {MatC(C_LIGHT).Neg(), MatV(V_SIDE)});
    code.Op(GX_OP_DP3, MatR(1).M(M_Y), {MatC(C_LIGHT).Neg(), MatV(V_BACK)});
    code.Op(GX_OP_DP3, MatR(1).M(M_Z), {MatC(C_LIGHT).Neg(), MatV(V_NORMAL)});
    code.Op(GX_OP_MUL, MatR(1).M(M_XYZ), {MatR(1), MatC(C_NUMBERS)});
    code.Op(GX_OP_DP3, MatR(1).M(M_W), {MatR(1), MatR(1)});
    code.Op(GX_OP_RSQ, MatR(1).M(M_W), {MatR(1).R(W)});
    code.Op(GX_OP_MUL, MatR(1).M(M_XYZ), {MatR(1), MatR(1).R(W)});
    code.Op(GX_OP_MAD, MatWriteReg{GX_REG_ATTROUT, 0}.M(M_XYZ),
            {MatR(1), MatC(C_NUMBERS).R(W), MatC(C_NUMBERS).R(W)});
    code.Op(GX_OP_MOV, MatWriteReg{GX_REG_ATTROUT, 0}.M(M_W), {MatC(C_NUMBERS).R(Z)});
    code.Op(GX_OP_MOV, MatOT(0), {MatV(V_UV)});
    // Haze: (end - depth) / range, and clear above the layer's top (z points down).
    code.Op(GX_OP_DP4, MatR(2).M(M_Z), {MatR(0), MatC(C_VIEW + 2)});
    code.Op(GX_OP_MAD, MatR(3).M(M_X), {MatR(2).R(Z).Neg(), MatC(C_HAZE).R(Z), MatC(C_HAZE).R(W)});
    code.Op(GX_OP_MAD, MatR(3).M(M_Y),
            {MatR(0).R(Z).Neg(), MatC(C_HAZE_HEIGHT).R(Z), MatC(C_HAZE_HEIGHT).R(W)});
    code.Op(GX_OP_MAX, MatWriteReg{GX_REG_RASTOUT, 1}, {MatR(3).R(X), MatR(3).R(Y)});
    MatWriteShader s{code.Done()};
    Declare(&s.tokens, GX_USAGE_TEXCOORD, V_UV);
    Declare(&s.tokens, GX_USAGE_BINORMAL, V_BACK);
    Declare(&s.tokens, GX_USAGE_TANGENT, V_SIDE);
    Declare(&s.tokens, GX_USAGE_NORMAL, V_NORMAL);
    s.constants = {{"grWorldViewProj", C_WORLD_VIEW_PROJ, 4},
                   {"grWorld", C_WORLD, 3},
                   {"grView", C_VIEW, 3},
                   {"grLightDirDir0", C_LIGHT, 1},
                   {"grHazeParams", C_HAZE, 1},
                   {"grHazeHeight", C_HAZE_HEIGHT, 1}};
    return s;
}

// The texel's normal against the sun; the print's alpha blends it over the ground.
inline MatWriteShader PixelProgram() {
    MatWriteCode code(GX_PS_11_VERSION);
    code.Tex(0);
    const MatWriteReg texel{MAT_REG_TEXTURE, 0, MAT_WHOLE, MAT_MOD_BX2};
    const MatWriteReg sun{GX_REG_INPUT, 0, MAT_WHOLE, MAT_MOD_BX2};
    code.Op(GX_OP_DP3, MatR(0).M(MAT_RGB).With(MAT_DEST_SAT), {texel, sun});
    code.CoOp(GX_OP_MOV, MatR(0).M(MAT_A), {MatT(0)});
    return MatWriteShader{code.Done()};
}

}  // namespace avfootprintmaterial

inline std::vector<u8> AvFootprintMaterialWrite() {
    using namespace avfootprintmaterial;
    MatWriteShaderBlock block;
    block.samplers.push_back({0, MatWriteStateBlock(1, {{MAT_SS_ADDRESSU, ADDRESS_CLAMP},
                                                        {MAT_SS_ADDRESSV, ADDRESS_CLAMP},
                                                        {MAT_SS_MAGFILTER, FILTER_LINEAR},
                                                        {MAT_SS_MINFILTER, FILTER_LINEAR}})});
    block.shaders = {PixelProgram(), VertexProgram()};
    MatWritePass pass;
    pass.samplers = {0};
    pass.pixel = 0;
    pass.vertex = 1;
    pass.flags = MAT_PASS_DEPTH_WRITE_OFF;
    pass.render = MatWriteStateBlock(2, {{MAT_RS_SRCBLEND, BLEND_SRC_ALPHA},
                                         {MAT_RS_DESTBLEND, BLEND_INV_SRC_ALPHA},
                                         {MAT_RS_ALPHABLENDENABLE, 1}});
    block.techniques = {MatWriteTechnique{"high", VERSION_11, VERSION_11, {pass}}};
    MatWriteHead head;
    head.texCoordRange = 1;
    head.sortCode = 3;  // sort order 4, as the plain material's
    head.flags = LIT;
    head.textureCount = 1;
    for (u32& m : head.levelMasks) m = 1;
    return MatWriteImage(head, MatWriteShaderChunk(block));
}
