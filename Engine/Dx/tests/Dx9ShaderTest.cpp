// Shader keys, the shader cache and generated vertex shaders, on the recording device: tokens and
// maps pinned by worked cases, the reduction of refused keys, the program registry, and material
// shader records read within their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;

// Copies the float's bits unchanged, so a def operand can be compared as a token: F(1) is
// 0x3F800000. A numeric cast would give 1 instead.
u32 F(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<u32> Words(const Array<u32>& a) {
    return std::vector<u32>(a.begin(), a.end());
}

// The map is flat pairs: a constant index, then its first register in the low half with the
// register count in the high half. The pair 5, 0x40000 puts constant 5 in c0 to c3.
struct Generated {
    bool ok;
    std::vector<u32> tokens, map;
};
// Both arrays are copied out whatever the result, so a caller checks ok before reading anything
// into the tokens or the map.
Generated Gen(u32 state, u32 fvf, std::vector<u32> desc = {}, u32 bones = 0) {
    Array<u32> tokens(64);
    ShaderConstMap map(64);
    const bool ok = Dx9ShaderGenerate(&tokens, &map, state, fvf, u32(desc.size()), desc.data(), bones);
    return {ok, Words(tokens), Words(map)};
}

// Looks for one unbroken run of words and knows nothing of instruction boundaries. A needle may
// therefore stop after an opcode and its destination, leaving the sources unchecked.
bool Contains(const std::vector<u32>& hay, const std::vector<u32>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A source reading the def register's component k.
u32 DefSrc(u32 reg, u32 k) {
    return GxTokenSource(GX_REG_CONST, reg, GxSwizzleReplicate(k), false, false);
}

// Owns one log reader for its lifetime. Tests construct it before the call whose messages they
// compare.
class LogCapture {
public:
    LogCapture() : m_reader(LogQueueCreate(false)) {}
    ~LogCapture() { LogQueueDestroy(m_reader); }
    // Reading drains the queue, so a second call returns only what was logged since the first.
    // RefusedKeysAreReducedStepByStep relies on this to show that a repeated request logs nothing.
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> out;
        int level;
        while (const char16_t* t = LogQueueRead(m_reader, &level)) out.emplace_back(t);
        return out;
    }

private:
    LogReader* m_reader;
};

TEST(Dx9ShaderGen, PositionOnlyIsOneTransform) {
    const Generated g = Gen(0x80, 0x002);
    ASSERT_TRUE(g.ok);
    // The number given with each opcode counts the operand words after it: two for dcl (usage,
    // destination), three for m4x4 (destination, two sources).
    const std::vector<u32> expected = {
        0xFFFE0101,
        GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(GX_USAGE_POSITION, 0), GxTokenDest(GX_REG_INPUT, 0, 0xF),
        GxTokenInstruction(GX_OP_M4X4, 3), GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
        GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false), GxTokenSource(GX_REG_CONST, 0, 0xE4, false, false),
        0x0000FFFF};
    EXPECT_EQ(g.tokens, expected);
    // The published encodings of the same instructions.
    EXPECT_EQ(expected[1], 0x0200001Fu);
    EXPECT_EQ(expected[2], 0x80000000u);
    EXPECT_EQ(expected[3], 0x900F0000u);
    // Opcode 0x14 sits in the low bits and the operand count 3 in bits 24 and up, which gives
    // 0x03000014.
    EXPECT_EQ(expected[4], 0x03000014u);
    EXPECT_EQ(expected[5], 0xC00F0000u);
    // A source word is bit 31, the register type from bit 28 and the swizzle from bit 16:
    // 0x80000000 + 0x10000000 + 0x00E40000 is v0 with its components in order. Type 2 in the next
    // word makes it a c register.
    EXPECT_EQ(expected[6], 0x90E40000u);
    EXPECT_EQ(expected[7], 0xA0E40000u);
    EXPECT_EQ(g.map, (std::vector<u32>{5, 0 | 4u << 16}));
}

TEST(Dx9ShaderGen, OneDirectionalLightPlacesConstantsInOrderOfUse) {
    const Generated g = Gen(0x181, 0x012);
    ASSERT_TRUE(g.ok);
    // Registers are handed out without gaps in order of first use: 4 + 1 + 3 + 1 + 1 fills c0 to
    // c9, which is why the def checked next lands on c10.
    EXPECT_EQ(g.map, (std::vector<u32>{5, 0 | 4u << 16, 6, 4 | 1u << 16, 3, 5 | 3u << 16, 15, 8 | 1u << 16, 7,
                                       9 | 1u << 16}));
    // One def right after the version: c10 = (0, 1, 0, 0).
    const std::vector<u32> def = {GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(GX_REG_CONST, 10, 0xF), F(0), F(1),
                                  F(0), F(0)};
    // A def takes six words, the opcode, the destination and four floats, so it fills positions 1
    // to 6 behind the version word.
    EXPECT_EQ(std::vector<u32>(g.tokens.begin() + 1, g.tokens.begin() + 7), def);
    // The search starts at word 7, past the first def, and shows that 0 and 1 share one register
    // instead of taking one each.
    EXPECT_FALSE(Contains(std::vector<u32>(g.tokens.begin() + 7, g.tokens.end()), {GxTokenInstruction(GX_OP_DEF, 5)}));
    // max s.x, s.x, 0 and mov oD0.w, 1 read the def register's components.
    EXPECT_TRUE(Contains(g.tokens, {DefSrc(10, 0)}));
    // Write mask 8 is w alone, so the alpha of oD0 is set by its own mov from the component
    // holding 1.
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 8), DefSrc(10, 1)}));
    EXPECT_EQ(g.tokens.back(), 0x0000FFFFu);
}

// The low three bits of the state count directional lights; bits 8 and 9 choose the outputs. 0x381
// is 0x181 with bit 9 added, 0x382 raises the count to two, and 0x281 keeps bit 9 but drops bit 8.
TEST(Dx9ShaderGen, DiffuseAndSpecularSplitTheLights) {
    // Both bits, one light: oD0 = A (light 0 alone), oD1 = S (ambient).
    const Generated one = Gen(0x381, 0x012);
    ASSERT_TRUE(one.ok);
    EXPECT_TRUE(Contains(one.tokens, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
                                      GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false)}));
    EXPECT_FALSE(Contains(one.tokens, {GxTokenInstruction(GX_OP_MIN, 3)}));
    // Two lights: oD0 also takes min(S, 0).
    const Generated two = Gen(0x382, 0x012);
    EXPECT_TRUE(Contains(two.tokens, {GxTokenInstruction(GX_OP_MIN, 3)}));
    EXPECT_TRUE(Contains(two.tokens, {GxTokenInstruction(GX_OP_ADD, 3), GxTokenDest(GX_REG_ATTROUT, 0, 0xF)}));
    // Bit 9 alone with one light: light 0 is skipped, no light constants placed.
    const Generated spec = Gen(0x281, 0x012);
    // Steps by two to look at constant indices only; the odd slots hold packed registers and could
    // match an index by chance.
    for (size_t i = 0; i < spec.map.size(); i += 2) {
        EXPECT_NE(spec.map[i], u32(DX9_CONST_LIGHT_DIR_DIR0));
        EXPECT_NE(spec.map[i], u32(DX9_CONST_LIGHT_DIR_DIFFUSE0));
    }
    // The shader for 0x181 computes its light term with dp3 into r2.x, so the absence of that
    // instruction here shows the light's code is gone as well as its constants.
    EXPECT_FALSE(Contains(spec.tokens, {GxTokenInstruction(GX_OP_DP3, 3), GxTokenDest(GX_REG_TEMP, 2, 1)}));
    // Bit 12 halves: mul oD0.xyz, A, 0.5.
    const Generated half = Gen(0x1181, 0x012);
    EXPECT_TRUE(Contains(half.tokens, {GxTokenInstruction(GX_OP_MUL, 3), GxTokenDest(GX_REG_ATTROUT, 0, 7)}));
}

TEST(Dx9ShaderGen, TextureDescriptors) {
    // A colour word, then a plain set: oD0, then oT0.
    const Generated g = Gen(0x80, 0x202, {0x20000, 0x0});
    ASSERT_TRUE(g.ok);
    const u32 oD0 = GxTokenDest(GX_REG_ATTROUT, 0, 0xF), oT0 = GxTokenDest(GX_REG_TEXCRDOUT, 0, 3);
    const auto d = std::find(g.tokens.begin(), g.tokens.end(), oD0);
    const auto t = std::find(g.tokens.begin(), g.tokens.end(), oT0);
    ASSERT_NE(d, g.tokens.end());
    ASSERT_NE(t, g.tokens.end());
    EXPECT_LT(d, t);
    // In a mov the source word directly follows the destination. Descriptor 0x0 picks the first
    // coordinate set, which is read from v7.
    EXPECT_EQ(*(t + 1), GxTokenSource(GX_REG_INPUT, 7, 0xE4, false, false));
    // Set 2 on a format with two sets, and an unused word: zero to oT0.xy and oT1.xy.
    const Generated z = Gen(0x80, 0x202, {0x2, DX9_TC_UNUSED});
    ASSERT_TRUE(z.ok);
    // The only named constant is the transform in c0 to c3, so the def holding zero is c4.
    for (u32 n = 0; n < 2; ++n)
        EXPECT_TRUE(Contains(z.tokens, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_TEXCRDOUT, n, 3),
                                        DefSrc(4, 0)}));
}

TEST(Dx9ShaderGen, UnhandledVectorsLogAndReadZero) {
    LogCapture log;
    // The low four bits of a descriptor are the vector and the bits above them the space, as the
    // log prints them: 0x1D is 13 + 1 * 16, hence "13, 1". Generation still succeeds, and each
    // unhandled word keeps its own output so later sets do not shift.
    const Generated g = Gen(0x80, 0x012, {0x08, 0x0E, 0x1D});
    ASSERT_TRUE(g.ok);
    const std::vector<std::u16string> lines = log.Lines();
    const std::vector<std::u16string> expected = {u"Unhandled vector / space combination 8, 0.",
                                                  u"Unhandled vector / space combination 14, 0.",
                                                  u"Unhandled vector / space combination 13, 1."};
    EXPECT_EQ(lines, expected);
    for (u32 n = 0; n < 3; ++n)
        EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_TEXCRDOUT, n, 3)}));
}

TEST(Dx9ShaderGen, HeightHazeTakesTheFloor) {
    // Bits 6 and 7 hold the haze mode: 0x40 is mode 1 and the 0x80 used by the plain cases is mode
    // 2. Mode 3 is refused, as KeysPastTheNamedRegistersAreRefused checks.
    const Generated g = Gen(0x40, 0x002);
    ASSERT_TRUE(g.ok);
    // grWorldViewProj, grWorld (W), grHazeParams, grHazeHeight, grWorldView (depth).
    EXPECT_EQ(g.map, (std::vector<u32>{5, 0 | 4u << 16, 3, 4 | 3u << 16, 52, 7 | 1u << 16, 51, 8 | 1u << 16, 4,
                                       9 | 3u << 16}));
    // Register 1 of the RASTOUT type is the fog output, beside the position at register 0.
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MAX, 3), GxTokenDest(GX_REG_RASTOUT, 1, 0xF)}));
    // mad t.z, -D.z, g.y, t.w
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MAD, 4), GxTokenDest(GX_REG_TEMP, 1, 4),
                                    GxTokenSource(GX_REG_TEMP, 2, 0xAA, true, false),
                                    GxTokenSource(GX_REG_CONST, 8, 0x55, false, false),
                                    GxTokenSource(GX_REG_TEMP, 1, 0xFF, false, false)}));
}

TEST(Dx9ShaderGen, SkinnedReadsTheBonePalette) {
    const Generated g = Gen(0x80, 0x006, {}, 4);
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MUL, 3), GxTokenDest(GX_REG_TEMP, 0, 1),
                                    GxTokenSource(GX_REG_INPUT, 1, 0xAA, false, false)}));
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ADDR, 0, 1),
                                    GxTokenSource(GX_REG_TEMP, 0, 0x00, false, false)}));
    // The last argument marks relative addressing, so this source is c53 offset by a0.x, the
    // address register loaded by the mov above.
    EXPECT_TRUE(Contains(g.tokens, {GxTokenSource(GX_REG_CONST, 53, 0xE4, false, true)}));
    EXPECT_TRUE(Contains(g.tokens, {GxTokenInstruction(GX_OP_DEF, 5)}));
    EXPECT_TRUE(Contains(g.tokens, {F(768)}));
    // Four bones at three registers each make 12. The palette has a fixed home at c53 and is not
    // packed behind the other constants.
    EXPECT_TRUE(Contains(g.map, {53, 53 | 12u << 16}));
}

TEST(Dx9ShaderGen, DisassemblyOfOneDirectionalLight) {
    const Generated g = Gen(0x181, 0x012);
    // Read with the map pinned for the same key above: c4 is the ambient start value, c5 to c7 the
    // world matrix, c8 the light's direction and c9 its colour. The dp3, rsq, mul triple
    // normalises: the squared length goes to w, becomes one over the length, and scales the
    // vector. The whole text is compared, so a changed register choice or instruction order fails
    // here even if the result is equivalent.
    EXPECT_EQ(GxShaderDisassemble(g.tokens.data(), u32(g.tokens.size())),
              "vs_1_1\n"
              "def c10, 0, 1, 0, 0\n"
              "dcl_position v0\n"
              "dcl_normal v2\n"
              "m4x4 oPos, v0, c0\n"
              "mov r0, c4\n"
              "m3x3 r1.xyz, v2, c5\n"
              "dp3 r1.w, r1, r1\n"
              "rsq r1.w, r1.w\n"
              "mul r1.xyz, r1, r1.w\n"
              "dp3 r2.x, r1, -c8\n"
              "max r2.x, r2.x, c10.x\n"
              "mad r0, r2.x, c9, r0\n"
              "mov oD0.xyz, r0\n"
              "mov oD0.w, c10.y\n");
}

// Point lights accumulate as mad acc, d, colour, acc; the view factor is dp3 F.x, Ew, Nw and
// takes the place of the clamp in every light's term.
TEST(Dx9ShaderGen, DisassemblyOfPointLightsAndTheViewFactor) {
    // Bits 3 to 5 of the state count point lights: 0x190 has two, 0x589 has one with one
    // directional light and bit 10 for the view factor. For each point light rsq turns the squared
    // distance into 1/d, which both normalises and attenuates, and rcp turns it back into d. At
    // distance 4 the w component goes 16, 0.25, 4. The slt then gives 1 only while d is below the
    // w of the light's colour register, so at a limit of exactly 4 the light adds nothing.
    const struct {
        u32 state;
        const char* text;
    } cases[] = {
        {0x190,  // two point lights
         "vs_1_1\n"
         "def c12, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0, c4\n"
         "m4x3 r1.xyz, v0, c5\n"
         "mov r1.w, c12.x\n"
         "m3x3 r2.xyz, v2, c5\n"
         "dp3 r2.w, r2, r2\n"
         "rsq r2.w, r2.w\n"
         "mul r2.xyz, r2, r2.w\n"
         "add r5, c8, -r1\n"
         "dp3 r5.w, r5, r5\n"
         "rsq r5.w, r5.w\n"
         "mul r5.xyz, r5, r5.w\n"
         "dp3 r4, r2, r5\n"
         "max r4, r4, c12.y\n"
         "mul r4, r4, r5.w\n"
         "rcp r5.w, r5.w\n"
         "mul r4, r4, c8.w\n"
         "slt r3.x, r5.w, c9.w\n"
         "mul r4, r4, r3.x\n"
         "mad r0, r4, c9, r0\n"
         "add r5, c10, -r1\n"
         "dp3 r5.w, r5, r5\n"
         "rsq r5.w, r5.w\n"
         "mul r5.xyz, r5, r5.w\n"
         "dp3 r4, r2, r5\n"
         "max r4, r4, c12.y\n"
         "mul r4, r4, r5.w\n"
         "rcp r5.w, r5.w\n"
         "mul r4, r4, c10.w\n"
         "slt r3.x, r5.w, c11.w\n"
         "mul r4, r4, r3.x\n"
         "mad r0, r4, c11, r0\n"
         "mov oD0.xyz, r0\n"
         "mov oD0.w, c12.x\n"},
        {0x589,  // the view factor, one directional and one point light
         "vs_1_1\n"
         "def c13, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "m3x3 r0.xyz, v2, c4\n"
         "dp3 r0.w, r0, r0\n"
         "rsq r0.w, r0.w\n"
         "mul r0.xyz, r0, r0.w\n"
         "m4x3 r1.xyz, v0, c4\n"
         "mov r1.w, c13.x\n"
         "add r2.xyz, c7, -r1\n"
         "dp3 r2.w, r2, r2\n"
         "rsq r2.w, r2.w\n"
         "mul r2.xyz, r2, r2.w\n"
         "dp3 r3.x, r2, r0\n"
         "mov r4, c8\n"
         "dp3 r5.x, r0, -c9\n"
         "mul r5.x, r5.x, r3.x\n"
         "mad r4, r5.x, c10, r4\n"
         "add r7, c11, -r1\n"
         "dp3 r7.w, r7, r7\n"
         "rsq r7.w, r7.w\n"
         "mul r7.xyz, r7, r7.w\n"
         "dp3 r6, r0, r7\n"
         "mul r6, r6, r3.x\n"
         "mul r6, r6, r7.w\n"
         "rcp r7.w, r7.w\n"
         "mul r6, r6, c11.w\n"
         "slt r5.x, r7.w, c12.w\n"
         "mul r6, r6, r5.x\n"
         "mad r4, r6, c12, r4\n"
         "mov oD0.xyz, r4\n"
         "mov oD0.w, c13.x\n"},
    };
    // Def components fill in order of first use. Here the world position's w asks for 1 before the
    // clamp asks for 0, so 1 is in x and 0 in y, the reverse of the shader with one directional
    // light.
    for (const auto& c : cases) {
        const Generated g = Gen(c.state, 0x012);
        ASSERT_TRUE(g.ok) << std::hex << c.state;
        EXPECT_EQ(GxShaderDisassemble(g.tokens.data(), u32(g.tokens.size())), c.text) << std::hex << c.state;
    }
}

TEST(Dx9ShaderGen, GeneratedShadersPassTheChecks) {
    const struct {
        u32 state, fvf;
        std::vector<u32> desc;
        u32 bones;
    } cases[] = {
        {0x80, 0x002, {}, 0},
        {0x181, 0x012, {}, 0},
        {0x381, 0x012, {}, 0},
        {0x382, 0x012, {}, 0},
        {0x281, 0x012, {}, 0},
        {0x1181, 0x012, {}, 0},
        {0x80, 0x202, {0x20000, 0x0}, 0},
        {0x80, 0x202, {0x2, DX9_TC_UNUSED}, 0},
        {0x40, 0x002, {}, 0},
        {0x80, 0x006, {}, 4},
        {0x189, 0x016, {}, 4},
        {0x0581, 0x40112, {0x18, 0x0 | DX9_TC_TRANSFORM2}, 0},
        {0x0181, 0x112, {0x39 | DX9_TC_REFLECT, 13}, 0},
        {0x180, 0x012, {0x3B | DX9_TC_SCREEN, 0x1A, 0x2C}, 0},
    };
    // Each key is checked twice, against the 96 constants that vs_1_1 guarantees and against the
    // default adapter's own limit.
    for (const auto& c : cases) {
        const Generated g = Gen(c.state, c.fvf, c.desc, c.bones);
        ASSERT_TRUE(g.ok) << std::hex << c.state;
        std::string error;
        EXPECT_TRUE(GxShaderValidateVs11(g.tokens.data(), u32(g.tokens.size()), 96, &error))
            << std::hex << c.state << " " << c.fvf << ": " << error << "\n"
            << GxShaderDisassemble(g.tokens.data(), u32(g.tokens.size()));
        // The pixel executor's profile, and decoding then encoding gives the same words.
        EXPECT_TRUE(GxShaderValidateVs11(g.tokens.data(), u32(g.tokens.size()),
                                         GxDefaultAdapter().caps.MaxVertexShaderConst, &error))
            << error;
        GxShaderProgram program;
        // Decoding must succeed before the program is used. Comparing the re-encoded words then
        // covers the version, operand counts, masks and end token at once.
        ASSERT_TRUE(GxShaderDecode(g.tokens.data(), u32(g.tokens.size()), &program, &error)) << error;
        EXPECT_EQ(program.version, GX_VS_11_VERSION);
        EXPECT_EQ(GxShaderEncode(program), g.tokens) << std::hex << c.state << " " << c.fvf;
    }
}

TEST(Dx9ShaderGen, ShadersNeedingTwelveTemporariesAreRefused) {
    // Packed frame, view factor, eye, reflected half vector, a transform and clip depth: r12 and up.
    const Generated g = Gen(0x0D81, 0x40112, {0x18, 0x29 | DX9_TC_REFLECT, 0x0 | DX9_TC_TRANSFORM2, 13});
    // Generation does not refuse such a key; the limit shows up only in validation. vs_1_1 has
    // twelve temporaries, r0 to r11.
    ASSERT_TRUE(g.ok);
    std::string error;
    EXPECT_FALSE(GxShaderValidateVs11(g.tokens.data(), u32(g.tokens.size()), 96, &error));
    EXPECT_NE(error.find("temporary"), std::string::npos);
}

TEST(Dx9ShaderGen, SkinnedDefsNeverReachTheBonePalette) {
    // Seven lights of each kind and six texture transforms: 51 named registers, one def at c51.
    const std::vector<u32> desc(6, 0x0 | DX9_TC_TRANSFORM2);
    // With c0 to c50 named and the def at c51, only c52 is still free below the bones at c53. Two
    // bones are enough for the test, since the clash is with the start of the palette.
    const Generated fits = Gen(0x1BF, 0x116, desc, 2);
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.tokens[1], GxTokenInstruction(GX_OP_DEF, 5));
    EXPECT_EQ(fits.tokens[2], GxTokenDest(GX_REG_CONST, 51, 0xF));
    // Word 7 is where a second def would begin, right after the six words of the first.
    EXPECT_NE(fits.tokens[7], GxTokenInstruction(GX_OP_DEF, 5));
    // The view factor places the camera position (52 named registers) and the packed frame needs
    // and the wrapped diffuse three more (2, -1, 0.5): the second def would land on c53, the first
    // bone.
    EXPECT_TRUE(Gen(0x5BF, 0x116, desc, 2).ok);
    // 0xDBF is 0x5BF with bit 11 added. The first def would take c52, the last free register, and
    // the second has nowhere to go.
    EXPECT_FALSE(Gen(0xDBF, 0x40106, desc, 2).ok);
}

TEST(Dx9ShaderGen, KeysPastTheNamedRegistersAreRefused) {
    std::vector<u32> desc(7, 0x13 | DX9_TC_TRANSFORM2);
    // Seven lights of each kind plus seven transforms need more registers than lie below the bone
    // palette, even though no bones are asked for. The next case keeps the same vertex format with
    // one light and one transform and is accepted, so the format alone is not the cause.
    EXPECT_FALSE(Gen(0x17F, 0x712, desc).ok);
    EXPECT_TRUE(Gen(0x181, 0x712, {0x0 | DX9_TC_TRANSFORM2}).ok);
    EXPECT_FALSE(Gen(0xC0, 0x002).ok);                             // haze mode 3
    // There are only two colour outputs, oD0 and oD1.
    EXPECT_FALSE(Gen(0x80, 0x202, {0x20000, 0x20000, 0x20000}).ok);  // a third colour output
}

class Dx9ShaderCacheTest : public testing::Test {
protected:
    void SetUp() override {
        ExeTestDataDir();
        // Device calls are counted and failed by number in these tests, so each one starts from a
        // reset recorder.
        GxRecordReset();
    }
    void TearDown() override {
        // The cache goes first because its shaders were made by the device, then the device, then
        // the object that created it. The flush comes last, after the final releases.
        Dx9ShaderCacheDestroy(m_cache);
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
    }
    // Call this once per test. A second call would overwrite the three pointers, and TearDown
    // releases only what they hold at the end.
    Dx9ShaderCache* Cache() {
        m_d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.Windowed = 1;
        // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
        // returning void.
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_device), D3D_OK);
        m_cache = Dx9ShaderCacheCreate(m_device);
        return m_cache;
    }
    static u32 Calls(const char* name) {
        // The opening bracket keeps a longer method name with the same beginning from being
        // counted.
        const std::string prefix = std::string(name) + "(";
        u32 n = 0;
        // Searching backwards from position 0 can match only at the start of the line, so the name
        // appearing later in a line does not count.
        for (u32 i = 0; i < GxRecordLogCount(); ++i) n += GxRecordLogLine(i).rfind(prefix, 0) == 0;
        return n;
    }
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    Dx9ShaderCache* m_cache = nullptr;
};

// Builds the shortest token list these tests need, a version and an end token. Name i is placed in
// register i with a count of one: three names give 0x10000, 0x10001 and 0x10002.
Dx9ShaderRecord Program(u32 version, std::vector<std::string> names = {}) {
    Dx9ShaderRecord r;
    r.tokens = {version, 0x0000FFFF};
    for (u32 i = 0; i < names.size(); ++i) r.placements.push_back(i | 1u << 16);
    // Moved only after the loop, which still reads the size of names.
    r.names = std::move(names);
    return r;
}

TEST_F(Dx9ShaderCacheTest, AGeneratedKeyIsMadeOnce) {
    Dx9ShaderCache* c = Cache();
    const u32 desc[8] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7};
    const ShaderConstMap* m1 = nullptr;
    const ShaderConstMap* m2 = nullptr;
    IDirect3DVertexShader9* s1 = Dx9ShaderCacheGetVertexShader(c, &m1, DX9_PROGRAM_NONE, 0x181, 0x212, 1, desc, 0);
    u32 other[8] = {0x0, 0x99, 0x99};  // differs beyond the count only
    IDirect3DVertexShader9* s2 = Dx9ShaderCacheGetVertexShader(c, &m2, DX9_PROGRAM_NONE, 0x181, 0x212, 1, other, 0);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);

    // The hash XORs the first three fields and the counted descriptors: 1 ^ 2 ^ 3 ^ 4 ^ 5 is 1.
    // Key b differs only in the third descriptor, beyond its count of 2, so it equals a. Key d
    // counts that third word, but its value 0 leaves the XOR unchanged: the hashes collide and
    // only the comparison tells a and d apart.
    Dx9VsKey a = {1, 2, 3, 2, {4, 5, 6}}, b = {1, 2, 3, 2, {4, 5, 7}}, d = {1, 2, 3, 3, {4, 5, 0}};
    EXPECT_TRUE(Dx9VsKeyEqual(a, b));
    EXPECT_EQ(Dx9VsKeyHash(a), Dx9VsKeyHash(b));
    EXPECT_EQ(Dx9VsKeyHash(a), 1u ^ 2 ^ 3 ^ 4 ^ 5);
    EXPECT_FALSE(Dx9VsKeyEqual(a, d));  // the count is compared though not hashed
    EXPECT_EQ(Dx9VsKeyHash(a), Dx9VsKeyHash(d));
}

TEST_F(Dx9ShaderCacheTest, RefusedKeysAreReducedStepByStep) {
    Dx9ShaderCache* c = Cache();
    std::string script;
    // One line per call number, each failing that CreateVertexShader call with the given result
    // code.
    for (u32 n = 1; n <= 7; ++n) script += "fail CreateVertexShader " + std::to_string(n) + " 0x8876086C\n";
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript(script.c_str(), &error)) << error;
    LogCapture log;
    const ShaderConstMap* map = nullptr;
    // 2 directional, 3 point lights, distance haze.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(c, &map, DX9_PROGRAM_NONE, 0x11A, 0x012, 0, nullptr, 0), nullptr);
    const std::vector<std::u16string> lines = log.Lines();
    // Seven attempts exhaust the key: 0x11A, 0x112, 0x10A, 0x102, 0x101, 0x100, 0x180. The message
    // is logged for the last refusal too, although nothing simpler follows.
    EXPECT_EQ(lines, std::vector<std::u16string>(7, u"Failed to create vertex shader, reducing complexity.\n"));
    EXPECT_EQ(Calls("CreateVertexShader"), 7u);
    // The map pointer is set even when no shader could be made, and the map it points to is empty.
    EXPECT_EQ(map->Count(), 0u);
    // Filed under the key asked for: no retry.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(c, &map, DX9_PROGRAM_NONE, 0x11A, 0x012, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Calls("CreateVertexShader"), 7u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Dx9ShaderCacheTest, ReductionDropsPointLightsThenDirectionalLightsThenTheHaze) {
    // Called only for the device. Each case below makes its own cache, since a key already filed
    // in a shared one would not reach the device again.
    Cache();
    // 2 directional and 3 point lights with distance haze; after k refusals the shader made is
    // that of the key reduced k times.
    const struct {
        // Point lights sit at bit 3, so each of the first three steps subtracts 8: 0x11A, 0x112,
        // 0x10A, 0x102. The next two subtract 1, giving 0x101 and 0x100, and the sixth changes
        // haze mode 0 to mode 2, giving 0x180.
        u32 refusals, state;
    } cases[] = {{1, 0x112}, {3, 0x102}, {4, 0x101}, {5, 0x100}, {6, 0x180}};
    for (const auto& c : cases) {
        std::string script;
        for (u32 n = 1; n <= c.refusals; ++n)
            script += "fail CreateVertexShader " + std::to_string(n) + " 0x8876086C\n";
        std::string error;
        // Call numbers in the script start at 1 for each case, so the test depends on loading a
        // script restarting the count.
        ASSERT_TRUE(GxRecordLoadScript(script.c_str(), &error)) << error;
        Dx9ShaderCache* cache = Dx9ShaderCacheCreate(m_device);
        const ShaderConstMap* map = nullptr;
        EXPECT_NE(Dx9ShaderCacheGetVertexShader(cache, &map, DX9_PROGRAM_NONE, 0x11A, 0x012, 0, nullptr, 0),
                  nullptr);
        // The cache's token buffer still holds the last shader it generated, the one the device
        // accepted.
        EXPECT_EQ(Words(cache->tokens), Gen(c.state, 0x012).tokens) << c.refusals;
        Dx9ShaderCacheDestroy(cache);
    }
}

TEST_F(Dx9ShaderCacheTest, OversizedKeysAreReducedUntilTheyFit) {
    Dx9ShaderCache* c = Cache();
    LogCapture log;
    const u32 desc[7] = {0x13 | DX9_TC_TRANSFORM2, 0x13 | DX9_TC_TRANSFORM2, 0x13 | DX9_TC_TRANSFORM2,
                         0x13 | DX9_TC_TRANSFORM2, 0x13 | DX9_TC_TRANSFORM2, 0x13 | DX9_TC_TRANSFORM2,
                         0x13 | DX9_TC_TRANSFORM2};
    const ShaderConstMap* map = nullptr;
    EXPECT_NE(Dx9ShaderCacheGetVertexShader(c, &map, DX9_PROGRAM_NONE, 0x1BF, 0x712, 7, desc, 0), nullptr);
    const size_t steps = log.Lines().size();
    EXPECT_GT(steps, 0u);
    // Keys that do not fit never reach the device; the device may still refuse what fits.
    EXPECT_GE(Calls("CreateVertexShader"), 1u);
    // Each failed attempt logs one line and the last attempt succeeds, so there are steps + 1
    // attempts. Fewer device calls than that means at least one key was dropped before reaching
    // the device.
    EXPECT_LT(Calls("CreateVertexShader"), steps + 1);
    // First register plus count must not pass 53, where the bones start: three registers at c50
    // end at c52 and just fit.
    for (u32 i = 0; i < map->Count(); i += 2) EXPECT_LE(((*map)[i + 1] & 0xFFFF) + ((*map)[i + 1] >> 16), 53u);
}

TEST_F(Dx9ShaderCacheTest, ProgramsAreSharedByContentAndIndicesReused) {
    Dx9ShaderCache* c = Cache();
    const u32 a = Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101, {"grWorld"}));
    // The tokens equal those of the first program. The names alone make it a different one.
    const u32 b = Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101, {"grView"}));
    EXPECT_EQ(Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101, {"grWorld"})), a);
    EXPECT_NE(a, b);
    // Adding the same content twice left two references on the index, so the first release keeps
    // the entry and the second empties it.
    Dx9ShaderCacheReleaseProgram(c, a);
    EXPECT_NE(c->entries[a], nullptr);
    Dx9ShaderCacheReleaseProgram(c, a);
    EXPECT_EQ(c->entries[a], nullptr);
    EXPECT_EQ(Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101, {"grTime"})), a);
    // Indices 0 and 1 are both taken again by now, so the list grows to 2.
    EXPECT_EQ(Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101)), 2u);
    Dx9ShaderRecord empty;
    EXPECT_EQ(Dx9ShaderCacheAddProgram(c, empty), DX9_PROGRAM_NONE);
}

TEST_F(Dx9ShaderCacheTest, ProgramVariantsDieWithTheirProgram) {
    Dx9ShaderCache* c = Cache();
    const u32 p = Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101, {"grWorld", "myTint", "grBones"}));
    const ShaderConstMap* map = nullptr;
    ASSERT_NE(Dx9ShaderCacheGetVertexShader(c, &map, p, 0x181, 0x12, 0, nullptr, 0), nullptr);
    // Sorted by constant index: grWorld (3), grBones (53), then the user constant.
    ASSERT_EQ(map->Count(), 6u);
    EXPECT_EQ((*map)[0], 3u);
    EXPECT_EQ((*map)[2], 53u);
    EXPECT_GE((*map)[4], u32(DX9_CONST_USER));
    EXPECT_EQ(HashCount(&c->variants), 1u);
    // The state word is not part of a program key.
    Dx9ShaderCacheGetVertexShader(c, &map, p, 0x80, 0x2, 0, nullptr, 0);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
    // The program was added once, so this drops its last reference and its variants go with it.
    Dx9ShaderCacheReleaseProgram(c, p);
    EXPECT_EQ(HashCount(&c->variants), 0u);
}

TEST_F(Dx9ShaderCacheTest, RefusedProgramsGiveNoShader) {
    Dx9ShaderCache* c = Cache();
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript("fail CreateVertexShader 1 0x8876086C\nfail CreatePixelShader 1 0x8876086C\n",
                                   &error));
    LogCapture log;
    const u32 vp = Dx9ShaderCacheAddProgram(c, Program(0xFFFE0101));
    const ShaderConstMap* map = nullptr;
    // A program key has nothing to reduce, so a refusal gives one log line and no second attempt.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(c, &map, vp, 0, 0, 0, nullptr, 0), nullptr);
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"program 0 "), std::u16string::npos);

    const u32 pp = Dx9ShaderCacheAddProgram(c, Program(0xFFFF0200, {"grTime", "grModelColor"}));
    EXPECT_EQ(Dx9ShaderCacheGetPixelShader(c, pp, &map), nullptr);
    EXPECT_EQ(map->Count(), 4u);
    // Unlike a refused vertex shader key, a refused pixel shader is tried again on the next
    // request. The script fails only the first call, so this one succeeds.
    EXPECT_NE(Dx9ShaderCacheGetPixelShader(c, pp, &map), nullptr);
    EXPECT_EQ(map->Count(), 4u);  // rebuilt, not grown
    EXPECT_EQ((*map)[0], 48u);
    EXPECT_EQ((*map)[2], 49u);
    EXPECT_EQ(Calls("CreatePixelShader"), 2u);
}

TEST(Dx9ShaderConst, PredefinedNamesMatchExactly) {
    EXPECT_EQ(Dx9ShaderConstIndex("grWorldViewProj", 4), 5u);
    EXPECT_EQ(Dx9ShaderConstIndex("grBones", 3), 53u);
    // Index 0 is a real constant, so it cannot serve as a "not found" value.
    EXPECT_EQ(Dx9ShaderConstIndex("grProjection", 4), 0u);
    const u32 user = Dx9ShaderConstIndex("grWorldX", 1);
    EXPECT_GE(user, u32(DX9_CONST_USER));
    // User names are remembered: asking again gives the same index. A predefined name with extra
    // letters, the bare prefix and the empty string all count as user names.
    EXPECT_EQ(Dx9ShaderConstIndex("grWorldX", 1), user);
    EXPECT_GE(Dx9ShaderConstIndex("gr", 1), u32(DX9_CONST_USER));
    EXPECT_GE(Dx9ShaderConstIndex("", 1), u32(DX9_CONST_USER));
}

// "SHAD" record: header, code, placements, name rels, names.
std::vector<u8> ShadRecord(u32 tokenCount, const std::vector<u32>& tokens,
                           const std::vector<std::string>& names) {
    // The header is 28 bytes: tag, size of what follows the first 8 bytes, token count, code
    // offset, constant count, placement offset and name table offset. Offsets are relative to the
    // field that holds them.
    std::vector<u8> b(28);
    auto put = [&](size_t at, u32 v) { std::memcpy(&b[at], &v, 4); };
    std::memcpy(&b[0], "SHAD", 4);
    put(8, tokenCount);
    // Taken before the code is appended, while the end of the buffer is still where the code will
    // start: 28 - 12 = 16.
    put(12, u32(b.size() - 12));
    for (u32 t : tokens) b.insert(b.end(), reinterpret_cast<u8*>(&t), reinterpret_cast<u8*>(&t) + 4);
    put(16, u32(names.size()));
    put(20, u32(b.size() - 20));
    for (u32 i = 0; i < names.size(); ++i) {
        const u32 w = i | 1u << 16;
        b.insert(b.end(), reinterpret_cast<const u8*>(&w), reinterpret_cast<const u8*>(&w) + 4);
    }
    const size_t rels = b.size();
    put(24, u32(rels - 24));
    // Reserves the whole offset table before the first name, so the strings follow it without a
    // gap.
    b.resize(rels + 4 * names.size());
    for (u32 i = 0; i < names.size(); ++i) {
        // For the good record below the table is at 44 and the strings start at 52. The first
        // entry is 52 - 44 = 8; "grWorld" with its terminator takes 8 bytes, so the second entry,
        // at 48, is 60 - 48 = 12.
        put(rels + 4 * i, u32(b.size() - (rels + 4 * i)));
        b.insert(b.end(), names[i].begin(), names[i].end());
        b.push_back(0);
    }
    put(4, u32(b.size() - 8));
    return b;
}

TEST(Dx9ShaderRecord, ReadsWithinTheRecordOnly) {
    const std::vector<u8> good = ShadRecord(2, {0xFFFE0101, 0xFFFF}, {"grWorld", "tint"});
    Dx9ShaderRecord r;
    ASSERT_TRUE(Dx9ShaderRecordRead(good.data(), u32(good.size()), &r));
    EXPECT_EQ(r.tokens, (std::vector<u32>{0xFFFE0101, 0xFFFF}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"grWorld", "tint"}));
    EXPECT_EQ(r.placements, (std::vector<u32>{0x10000, 0x10001}));

    // Every shorter view of the record is refused without reading past it.
    for (u32 n = 0; n < good.size(); ++n) {
        // Copied into a buffer of exactly n bytes, so a read past the end leaves the allocation
        // and a memory checker can see it.
        std::vector<u8> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(Dx9ShaderRecordRead(cut.data(), n, &r)) << n;
    }
    const struct {
        // Each fault overwrites one word. 0x40000000 tokens of 4 bytes wrap to 0 in 32 bits, and
        // 0x80000000 is negative as a signed offset. The two tokens end at byte 36, so 28 + 8 is
        // the first placement, and 0x1000 has a zero count in its high half.
        u32 at, value;
    } faults[] = {
        {8, 0},            // no tokens
        {8, 100},          // code runs past the record
        {8, 0x40000000},   // code size overflows
        {12, 0x80000000},  // code before the record
        {16, 0x7FFFFFFF},  // constants past the record
        {20, 0x1000},      // placements past the record
        {28 + 8, 0x1000},  // a placement without registers
    };
    for (const auto& f : faults) {
        // A fresh copy each time, so faults do not add up and each one must be refused by itself.
        std::vector<u8> bad = good;
        std::memcpy(&bad[f.at], &f.value, 4);
        EXPECT_FALSE(Dx9ShaderRecordRead(bad.data(), u32(bad.size()), &r)) << f.at;
    }
    // A name without its terminator inside the record.
    std::vector<u8> open = good;
    open.pop_back();
    // The size field is corrected to the shortened record, 64 - 8 = 56, so the refusal comes from
    // the missing terminator and not from a size mismatch.
    const u32 size = u32(open.size() - 8);
    std::memcpy(&open[4], &size, 4);
    EXPECT_FALSE(Dx9ShaderRecordRead(open.data(), u32(open.size()), &r));
}

}  // namespace
