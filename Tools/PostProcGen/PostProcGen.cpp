// Shader code of the ten passes. Pixel shaders keep to 1.1's eight arithmetic slots, and vertex
// shaders read at most one constant register per instruction, as those versions allow.
#include "Tools/PostProcGen/PostProcGen.h"

#include "Engine/Gr/GrPostProc.h"
#include "Tools/MatWrite/MatWrite.h"

namespace {

constexpr u16 VERSION_11 = 0x0101;
// Swizzles: zwzw puts (z, w) in x and y; the downsample's tap offsets pick from (1, 3, 0, 0).
constexpr u32 SWZ_ZWZW = 0xEE, SWZ_XXYY = 0x50;
constexpr u32 SWZ_XXZZ = 0xA0, SWZ_YXZZ = 0xA1, SWZ_XYZZ = 0xA4, SWZ_YYZZ = 0xA5;
constexpr u32 X = 0, Y = 1, Z = 2, W = 3;
constexpr u32 M_X = 1, M_Y = 2, M_Z = 4, M_XYZ = 7, M_YZ = 6, M_ZW = 12;

// Luminance weights and the blur's taps and weights.
constexpr float LUM_R = 0.2125f, LUM_G = 0.7154f, LUM_B = 0.0721f;
constexpr float TAP[4] = {-2.24766374f, -0.444671959f, 1.33924365f, 3.0f};
constexpr float WEIGHT[4] = {0.147913605f, 0.487427473f, 0.328026086f, 0.036632847f};
constexpr float SQRT2 = 1.41421354f;
constexpr float TWO_PI = 6.28318548f;

MatWriteConstant Named(const char* name, u32 reg) {
    return {name, reg, 1};
}

// Unit square (x, y) to clip (2x - 1, 1 - 2y, 0, 1); `c` holds (2, -2, -1, 1) and v0 is (x, y, 0, 1).
void Position(MatWriteCode& code, MatWriteReg from, u32 c) {
    code.Op(GX_OP_MAD, MatOPos().M(MAT_XY), {from, MatC(c), MatC(c).S(SWZ_ZWZW)});
    code.Op(GX_OP_MOV, MatOPos().M(M_ZW), {MatV(0)});
}

MatWriteCode Vs() {
    MatWriteCode code(GX_VS_11_VERSION);
    code.DclPosition(0);
    return code;
}

// The composites' vertex side: scene at uv + 0.5 D, blurred at uv + 0.125 D (D in c0).
MatWriteShader CompositeVs() {
    MatWriteCode code = Vs();
    code.Def(1, 2.0f, -2.0f, -1.0f, 1.0f).Def(2, 0.5f, 0.125f, 0.0f, 0.0f);
    Position(code, MatV(0), 1);
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    code.Op(GX_OP_MAD, MatOT(0), {MatR(0), MatC(2).R(X), MatV(0)});
    code.Op(GX_OP_MAD, MatOT(1), {MatR(0), MatC(2).R(Y), MatV(0)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("ScreenDimsInv", 0)};
    return s;
}

// One tap at uv + 0.5 D.
MatWriteShader OneTapVs() {
    MatWriteCode code = Vs();
    code.Def(1, 2.0f, -2.0f, -1.0f, 1.0f).Def(2, 0.5f, 0.0f, 0.0f, 0.0f);
    Position(code, MatV(0), 1);
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    code.Op(GX_OP_MAD, MatOT(0), {MatR(0), MatC(2).R(X), MatV(0)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("ScreenDimsInv", 0)};
    return s;
}

// Four taps along one axis (0 x, 1 y) from u0 = uv + 0.5 (B.x, B.y), spaced by B.w times B's texel.
MatWriteShader BlurVs(u32 axis) {
    MatWriteCode code = Vs();
    code.Def(1, 2.0f, -2.0f, -1.0f, 1.0f)
        .Def(2, TAP[0], TAP[1], TAP[2], TAP[3])
        .Def(3, 0.5f, 0.0f, 0.0f, 0.0f);
    code.Def(4, axis == 0 ? 1.0f : 0.0f, axis == 0 ? 0.0f : 1.0f, 0.0f, 0.0f);
    Position(code, MatV(0), 1);
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    code.Op(GX_OP_MAD, MatR(1).M(MAT_XY), {MatR(0), MatC(3).R(X), MatV(0)});
    code.Op(GX_OP_MOV, MatR(1).M(M_ZW), {MatV(0)});
    code.Op(GX_OP_MUL, MatR(2).M(M_X), {MatR(0).R(W), MatR(0).R(axis)});
    code.Op(GX_OP_MUL, MatR(2), {MatC(2), MatR(2).R(X)});
    for (u32 k = 0; k < 4; ++k) code.Op(GX_OP_MAD, MatOT(k), {MatR(2).R(k), MatC(4), MatR(1)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("BlurParams", 0)};
    return s;
}

// Taps at uv + (1, 1) D, (3, 1) D, (1, 3) D and (3, 3) D.
MatWriteShader DownsampleVs() {
    MatWriteCode code = Vs();
    code.Def(1, 2.0f, -2.0f, -1.0f, 1.0f).Def(2, 1.0f, 3.0f, 0.0f, 0.0f);
    Position(code, MatV(0), 1);
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    const u32 taps[4] = {SWZ_XXZZ, SWZ_YXZZ, SWZ_XYZZ, SWZ_YYZZ};
    for (u32 k = 0; k < 4; ++k) code.Op(GX_OP_MAD, MatOT(k), {MatR(0), MatC(2).S(taps[k]), MatV(0)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("ScreenDimsInv", 0)};
    return s;
}

// One tap at (uv + 0.5 D) x M.y + M.x: a zoom about the centre.
MatWriteShader MotionVs() {
    MatWriteCode code = Vs();
    code.Def(2, 2.0f, -2.0f, -1.0f, 1.0f).Def(3, 0.5f, 0.0f, 0.0f, 0.0f);
    Position(code, MatV(0), 2);
    code.Op(GX_OP_MOV, MatR(0), {MatC(1)});
    code.Op(GX_OP_MAD, MatR(1), {MatR(0), MatC(3).R(X), MatV(0)});
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    code.Op(GX_OP_MAD, MatOT(0).M(MAT_XY), {MatR(1), MatR(0).R(Y), MatR(0).R(X)});
    code.Op(GX_OP_MOV, MatOT(0).M(M_ZW), {MatR(1)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("MotionBlur", 0), Named("ScreenDimsInv", 1)};
    return s;
}

// The grid's wave: the vertex moves by the three sines (radial, and the two diagonals) faded
// towards the edges; its texture coordinates stay those of the undisplaced vertex. Sines are
// reduced to [-pi/2, pi/2] (sin 2 pi u = sin 2 pi (1/4 - |frc(u + 1/4) - 1/2|)) and taken by their
// series to x^11, which is within 6e-8 there.
MatWriteShader DistortVs() {
    MatWriteCode code = Vs();
    code.Def(2, 2.0f, -2.0f, -1.0f, 1.0f)
        .Def(3, 1.0f / TWO_PI, 0.25f, 0.5f, TWO_PI)
        .Def(4, 0.5f, SQRT2, 10.0f, 0.001f)
        .Def(5, -1.0f / 39916800.0f, 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f)
        .Def(6, -1.0f / 6.0f, 1.0f, 1.0f / 3.0f, 0.125f);
    // Texture coordinates of the undisplaced vertex.
    code.Op(GX_OP_MOV, MatR(0), {MatC(0)});
    code.Op(GX_OP_MAD, MatOT(0), {MatR(0), MatC(4).R(X), MatV(0)});
    code.Op(GX_OP_MAD, MatOT(1), {MatR(0), MatC(6).R(W), MatV(0)});
    // p = uv - 0.5, r = |p|, n = p / r (no grid vertex lies on the centre).
    code.Op(GX_OP_ADD, MatR(0).M(MAT_XY), {MatV(0), MatC(4).R(X).Neg()});
    code.Op(GX_OP_MUL, MatR(1).M(M_X), {MatR(0).R(X), MatR(0).R(X)});
    code.Op(GX_OP_MAD, MatR(1).M(M_X), {MatR(0).R(Y), MatR(0).R(Y), MatR(1).R(X)});
    code.Op(GX_OP_RSQ, MatR(1).M(M_Y), {MatR(1).R(X)});
    code.Op(GX_OP_MUL, MatR(1).M(M_Z), {MatR(1).R(X), MatR(1).R(Y)});
    code.Op(GX_OP_MUL, MatR(2).M(MAT_XY), {MatR(0), MatR(1).R(Y)});
    // The three phases: f r + t, f sqrt2 (p.x + p.y) + t, f sqrt2 (p.y - p.x) + t.
    code.Op(GX_OP_MOV, MatR(3), {MatC(1)});
    code.Op(GX_OP_MAD, MatR(4).M(M_X), {MatR(1).R(Z), MatR(3).R(Y), MatR(3).R(Z)});
    code.Op(GX_OP_ADD, MatR(5).M(M_X), {MatR(0).R(X), MatR(0).R(Y)});
    code.Op(GX_OP_ADD, MatR(5).M(M_Y), {MatR(0).R(Y), MatR(0).R(X).Neg()});
    code.Op(GX_OP_MUL, MatR(6).M(M_X), {MatR(3).R(Y), MatC(4).R(Y)});
    code.Op(GX_OP_MAD, MatR(4).M(M_YZ), {MatR(5).S(SWZ_XXYY), MatR(6).R(X), MatR(3).R(Z)});
    // Their sines, times the amplitude.
    code.Op(GX_OP_MAD, MatR(5).M(M_XYZ), {MatR(4), MatC(3).R(X), MatC(3).R(Y)});
    code.Op(GX_OP_FRC, MatR(6).M(MAT_XY), {MatR(5)});
    code.Op(GX_OP_FRC, MatR(7).M(MAT_XY), {MatR(5).R(Z)});
    code.Op(GX_OP_MOV, MatR(6).M(M_Z), {MatR(7).R(X)});
    code.Op(GX_OP_ADD, MatR(6).M(M_XYZ), {MatR(6), MatC(3).R(Z).Neg()});
    code.Op(GX_OP_MAX, MatR(6).M(M_XYZ), {MatR(6), MatR(6).Neg()});
    code.Op(GX_OP_ADD, MatR(6).M(M_XYZ), {MatR(6).Neg(), MatC(3).R(Y)});
    code.Op(GX_OP_MUL, MatR(6).M(M_XYZ), {MatR(6), MatC(3).R(W)});
    code.Op(GX_OP_MUL, MatR(7).M(M_XYZ), {MatR(6), MatR(6)});
    code.Op(GX_OP_MAD, MatR(8).M(M_XYZ), {MatR(7), MatC(5).R(X), MatC(5).R(Y)});
    code.Op(GX_OP_MAD, MatR(8).M(M_XYZ), {MatR(8), MatR(7), MatC(5).R(Z)});
    code.Op(GX_OP_MAD, MatR(8).M(M_XYZ), {MatR(8), MatR(7), MatC(5).R(W)});
    code.Op(GX_OP_MAD, MatR(8).M(M_XYZ), {MatR(8), MatR(7), MatC(6).R(X)});
    code.Op(GX_OP_MAD, MatR(8).M(M_XYZ), {MatR(8), MatR(7), MatC(6).R(Y)});
    code.Op(GX_OP_MUL, MatR(8).M(M_XYZ), {MatR(8), MatR(6)});
    code.Op(GX_OP_MUL, MatR(8).M(M_XYZ), {MatR(8), MatR(3).R(X)});
    // Displacement n s1 + sqrt2 s2 (1, 1) + sqrt2 s3 (-1, 1).
    code.Op(GX_OP_ADD, MatR(9).M(M_X), {MatR(8).R(Y), MatR(8).R(Z).Neg()});
    code.Op(GX_OP_ADD, MatR(9).M(M_Y), {MatR(8).R(Y), MatR(8).R(Z)});
    code.Op(GX_OP_MUL, MatR(9).M(MAT_XY), {MatR(9), MatC(4).R(Y)});
    code.Op(GX_OP_MAD, MatR(9).M(MAT_XY), {MatR(2), MatR(8).R(X), MatR(9)});
    // Edge fade: min(1, 10 min(x, 1 - x)) min(1, 10 min(y, 1 - y)), 0 below 0.001.
    code.Op(GX_OP_ADD, MatR(10).M(MAT_XY), {MatV(0).Neg(), MatC(6).R(Y)});
    code.Op(GX_OP_MIN, MatR(10).M(MAT_XY), {MatV(0), MatR(10)});
    code.Op(GX_OP_MUL, MatR(10).M(MAT_XY), {MatR(10), MatC(4).R(Z)});
    code.Op(GX_OP_MIN, MatR(10).M(MAT_XY), {MatR(10), MatC(6).R(Y)});
    code.Op(GX_OP_MUL, MatR(10).M(M_X), {MatR(10).R(X), MatR(10).R(Y)});
    code.Op(GX_OP_SGE, MatR(10).M(M_Y), {MatR(10).R(X), MatC(4).R(W)});
    code.Op(GX_OP_MUL, MatR(10).M(M_X), {MatR(10).R(X), MatR(10).R(Y)});
    // Moved by displacement x e / 3.
    code.Op(GX_OP_MUL, MatR(9).M(MAT_XY), {MatR(9), MatR(10).R(X)});
    code.Op(GX_OP_MAD, MatR(11).M(MAT_XY), {MatR(9), MatC(6).R(Z), MatV(0)});
    code.Op(GX_OP_MOV, MatR(11).M(M_ZW), {MatV(0)});
    Position(code, MatR(11), 2);
    MatWriteShader s{code.Done()};
    s.constants = {Named("ScreenDimsInv", 0), Named("DistortAFT", 1)};
    return s;
}

MatWriteCode Ps() {
    return MatWriteCode(GX_PS_11_VERSION);
}

// scene + 2 B blurred; a doubled term above 1 saturates the sum anyway.
MatWriteShader BloomPs() {
    MatWriteCode code = Ps();
    code.Tex(0).Tex(1);
    code.Op(GX_OP_MUL, MatR(1).With(MAT_DEST_X2), {MatT(1), MatC(0)});
    code.Op(GX_OP_ADD, MatR(0), {MatT(0), MatR(1)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("BloomAmount", 0)};
    return s;
}

// 1 - (1 - scene)(1 - 2 B blurred).
MatWriteShader ScreenPs() {
    MatWriteCode code = Ps();
    code.Tex(0).Tex(1);
    code.Op(GX_OP_MUL, MatR(1).With(MAT_DEST_X2), {MatT(1), MatC(0)});
    code.Op(GX_OP_MUL, MatR(0), {MatT(0).Comp(), MatR(1).Comp()});
    code.Op(GX_OP_MOV, MatR(0), {MatR(0).Comp()});
    MatWriteShader s{code.Done()};
    s.constants = {Named("BloomAmount", 0)};
    return s;
}

// lerp(Y, scene, saturate(S)) + 2 B blurred.
MatWriteShader SaturationPs() {
    MatWriteCode code = Ps();
    code.Def(2, LUM_R, LUM_G, LUM_B, 0.0f);
    code.Tex(0).Tex(1);
    code.Op(GX_OP_MOV, MatR(0).With(MAT_DEST_SAT), {MatC(1)});
    code.Op(GX_OP_DP3, MatR(1), {MatT(0), MatC(2)});
    code.Op(MAT_OP_LRP, MatR(0), {MatR(0), MatT(0), MatR(1)});
    code.Op(GX_OP_MUL, MatR(1).With(MAT_DEST_X2), {MatT(1), MatC(0)});
    code.Op(GX_OP_ADD, MatR(0), {MatR(0), MatR(1)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("BloomAmount", 0), Named("PostProcSaturation", 1)};
    return s;
}

// c = lerp(Y, scene, S); g = lerp(c T, 1 - (1 - c) K, Y^2); lerp(c, g, amount) + 2 B blurred. Y^2
// rides in r0's alpha beside c, and t0 holds the products once the scene is read.
MatWriteShader TintPs() {
    MatWriteCode code = Ps();
    code.Def(4, LUM_R, LUM_G, LUM_B, 0.0f);
    code.Tex(0).Tex(1);
    code.Op(GX_OP_DP3, MatR(1), {MatT(0), MatC(4)});
    code.Op(MAT_OP_LRP, MatR(0).M(MAT_RGB), {MatC(1), MatT(0), MatR(1)});
    code.CoOp(GX_OP_MUL, MatR(0).M(MAT_A), {MatR(1).R(Z), MatR(1).R(Z)});
    code.Op(GX_OP_MUL, MatT(0).M(MAT_RGB), {MatR(0), MatC(2)});
    code.Op(GX_OP_MUL, MatR(1).M(MAT_RGB), {MatR(0).Comp(), MatC(3)});
    code.Op(MAT_OP_LRP, MatT(0).M(MAT_RGB), {MatR(0).R(W), MatR(1).Comp(), MatT(0)});
    code.Op(MAT_OP_LRP, MatR(0).M(MAT_RGB), {MatC(2).R(W), MatT(0), MatR(0)});
    code.Op(GX_OP_MUL, MatR(1).M(MAT_RGB).With(MAT_DEST_X2), {MatT(1), MatC(0)});
    code.Op(GX_OP_ADD, MatR(0).M(MAT_RGB), {MatR(0), MatR(1)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("BloomAmount", 0), Named("PostProcSaturation", 1), Named("PostProcTintColor", 2),
                   Named("PostProcTintColorComp", 3)};
    return s;
}

MatWriteShader BlurPs() {
    MatWriteCode code = Ps();
    for (u32 k = 0; k < 4; ++k) code.Def(k, WEIGHT[k], WEIGHT[k], WEIGHT[k], WEIGHT[k]);
    code.Tex(0).Tex(1).Tex(2).Tex(3);
    code.Op(GX_OP_MUL, MatR(0), {MatT(0), MatC(0)});
    for (u32 k = 1; k < 4; ++k) code.Op(GX_OP_MAD, MatR(0), {MatT(k), MatC(k), MatR(0)});
    return {code.Done()};
}

MatWriteShader CopyPs() {
    MatWriteCode code = Ps();
    code.Tex(0);
    code.Op(GX_OP_MOV, MatR(0), {MatT(0)});
    return {code.Done()};
}

// The four taps averaged, then times their own luminance.
MatWriteShader DownsamplePs() {
    MatWriteCode code = Ps();
    code.Def(0, 0.25f, 0.25f, 0.25f, 0.25f).Def(1, LUM_R, LUM_G, LUM_B, 0.0f);
    code.Tex(0).Tex(1).Tex(2).Tex(3);
    code.Op(GX_OP_MUL, MatR(0), {MatT(0), MatC(0)});
    for (u32 k = 1; k < 4; ++k) code.Op(GX_OP_MAD, MatR(0), {MatT(k), MatC(0), MatR(0)});
    code.Op(GX_OP_DP3, MatR(1), {MatR(0), MatC(1)});
    code.Op(GX_OP_MUL, MatR(0), {MatR(0), MatR(1)});
    return {code.Done()};
}

// The previous frame with alpha M.w, blended by that alpha.
MatWriteShader MotionPs() {
    MatWriteCode code = Ps();
    code.Tex(0);
    code.Op(GX_OP_MOV, MatR(0).M(MAT_RGB), {MatT(0)});
    code.Op(GX_OP_MOV, MatR(0).M(MAT_A), {MatC(0).R(W)});
    MatWriteShader s{code.Done()};
    s.constants = {Named("MotionBlur", 0)};
    return s;
}

// Clamped, filtered reads of a render target.
MatWriteSampler Sampler(u32 slot) {
    return {
        slot,
        MatWriteStateBlock(
            1, {{MAT_SS_ADDRESSU, 3}, {MAT_SS_ADDRESSV, 3}, {MAT_SS_MAGFILTER, 2}, {MAT_SS_MINFILTER, 2}})};
}

// One image: the pixel shader is record 0, the vertex shader record 1; `taps` samplers read
// texture 0 unless the image has two textures (then one sampler each).
std::vector<u8> Image(MatWriteShader ps, MatWriteShader vs, u32 textures, u32 taps, bool blend) {
    MatWriteShaderBlock block;
    for (u32 t = 0; t < textures; ++t) block.samplers.push_back(Sampler(t));
    block.shaders = {std::move(ps), std::move(vs)};
    MatWritePass pass;
    for (u32 k = 0; k < taps; ++k) pass.samplers.push_back(textures > 1 ? k : 0);
    pass.pixel = 0;
    pass.vertex = 1;
    pass.flags = MAT_PASS_DEPTH_TEST_OFF | MAT_PASS_DEPTH_WRITE_OFF;
    if (blend)
        pass.render = MatWriteStateBlock(
            2, {{MAT_RS_ALPHABLENDENABLE, 1}, {MAT_RS_SRCBLEND, 5}, {MAT_RS_DESTBLEND, 6}});
    block.techniques = {MatWriteTechnique{"high", VERSION_11, VERSION_11, {pass}}};
    MatWriteHead head;
    head.textureCount = u8(textures);
    for (u32& m : head.levelMasks) m = (1u << textures) - 1;
    return MatWriteImage(head, MatWriteShaderChunk(block));
}

const char* const NAMES[POSTPROC_IMG_COUNT] = {"kBloom", "kScreen", "kSaturation", "kTint",       "kDistort",
                                               "kBlurH", "kBlurV",  "kCopy",       "kDownsample", "kMotion"};

}  // namespace

std::vector<std::vector<u8>> PostProcGenImages() {
    std::vector<std::vector<u8>> images(POSTPROC_IMG_COUNT);
    images[POSTPROC_IMG_BLOOM] = Image(BloomPs(), CompositeVs(), 2, 2, false);
    images[POSTPROC_IMG_SCREEN] = Image(ScreenPs(), CompositeVs(), 2, 2, false);
    images[POSTPROC_IMG_SATURATION] = Image(SaturationPs(), CompositeVs(), 2, 2, false);
    images[POSTPROC_IMG_TINT] = Image(TintPs(), CompositeVs(), 2, 2, false);
    images[POSTPROC_IMG_DISTORT] = Image(TintPs(), DistortVs(), 2, 2, false);
    images[POSTPROC_IMG_BLUR_H] = Image(BlurPs(), BlurVs(0), 1, 4, false);
    images[POSTPROC_IMG_BLUR_V] = Image(BlurPs(), BlurVs(1), 1, 4, false);
    images[POSTPROC_IMG_COPY] = Image(CopyPs(), OneTapVs(), 1, 1, false);
    images[POSTPROC_IMG_DOWNSAMPLE] = Image(DownsamplePs(), DownsampleVs(), 1, 4, false);
    images[POSTPROC_IMG_MOTION] = Image(MotionPs(), MotionVs(), 1, 1, true);
    return images;
}

std::string PostProcGenSource(const std::vector<std::vector<u8>>& images) {
    std::string s =
        "// The built-in post-processing images, written by Tools/PostProcGen (QzPostProcGen); regenerate\n"
        "// them with that program instead of editing this file.\n"
        "#include \"Engine/Gr/GrPostProc.h\"\n\nnamespace {\n\n";
    for (u32 i = 0; i < POSTPROC_IMG_COUNT && i < images.size(); ++i)
        s += MatWriteByteArray(NAMES[i], images[i]);
    s += "\n}  // namespace\n\nconst PostProcImage g_postProcImages[POSTPROC_IMG_COUNT] = {\n";
    for (u32 i = 0; i < POSTPROC_IMG_COUNT; ++i)
        s += std::string("    {") + NAMES[i] + ", sizeof " + NAMES[i] + "},\n";
    s += "};\n";
    return s;
}
