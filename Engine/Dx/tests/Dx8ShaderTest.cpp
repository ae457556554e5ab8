// Vertex shaders of the Direct3D 8 device on the recording device: keys, the generated code by
// disassembly, relocation of material programs, refusals and their log, and the constant shadows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// The tests work in two ways. Key building, generation and relocation are called directly, and the
// tokens are compared as disassembled text. The fixture further down drives shader selection and
// constant uploads against a recorded device and counts its calls. These format bits are combined
// with or, but the position is a kind and not a flag: 0x006 already contains 0x002, so a format
// takes either FVF_XYZ or FVF_SKINNED. FVF_XYZ | FVF_NORMAL is the 0x12 fvf printed in the refusal
// message.
constexpr u32 FVF_XYZ = 0x002, FVF_NORMAL = 0x10, FVF_DIFFUSE = 0x40, FVF_SKINNED = 0x006;
// Texture sets are a count in steps of 0x100, not one bit per set: 2 * TEX1 is 0x200 and gives two
// sets, which the declaration test finds in registers 7 and 8.
constexpr u32 TEX1 = 0x100;

// Owns one log reader for its lifetime. The tests create it before the call whose messages they
// check.
class LogCapture {
public:
    LogCapture() : m_reader(LogQueueCreate(false)) {}
    ~LogCapture() { LogQueueDestroy(m_reader); }
    // Drains the queue until it returns null, so a second call gives only what was logged since
    // the first; the refused-key test relies on this to show that a later lookup logs nothing.
    // Each UTF-16 unit is narrowed to one char, which keeps the text intact for ASCII messages
    // only. The level is read and dropped.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        int level;
        while (const char16_t* t = LogQueueRead(m_reader, &level)) out.emplace_back(t, t + std::char_traits<char16_t>::length(t));
        return out;
    }

private:
    LogReader* m_reader;
};

// The plainest key for a format: no lights, no haze, no program, and each stage reading the
// texture set of its own number with flags 0. These are also the values DxShadMakeKey gives to
// stages past the draw's count, so a test changes only the fields it is about.
DxVsKey Key(u32 fvf) {
    DxVsKey k = {};
    k.fvf = fvf;
    k.hazeMode = DX8_HAZE_NONE;
    for (u32 s = 0; s < DX8_STAGES; ++s) k.texIndex[s] = s;
    k.program = DX8_PROGRAM_NONE;
    return k;
}

// Holds copies of what the generator returned. The map is a flat list of pairs, constant id first
// and register second, so its size is twice the number of constants. The field used is a mask of
// DX8_USES_ flags, and text stays empty when generation was refused.
struct Generated {
    bool ok;
    std::vector<u32> tokens, map;
    u32 used;
    std::string text;
};
// Tokens and map are copied even when the generator returns false, because the refusal test checks
// that nothing was left in them. Only an accepted shader is disassembled. A null program means the
// whole shader is generated from the key.
Generated Gen(const DxVsKey& key, bool stageFlag = true, u32 caps = 0, const DxShadProgram* program = nullptr) {
    Array<u32> tokens(64), map(16);
    u32 used = 0;
    const bool ok = DxShadAsmGenerate(caps, key, stageFlag, program, &tokens, &map, &used);
    Generated g{ok, std::vector<u32>(tokens.begin(), tokens.end()), std::vector<u32>(map.begin(), map.end()), used, {}};
    if (ok) g.text = GxShaderDisassemble(g.tokens.data(), u32(g.tokens.size()));
    return g;
}

// The appended newline ties the match to the end of the line: "mov oT1, r1" is not found in "mov
// oT1, r1.x". The start is not tied, so the text passed in should begin with the instruction name.
bool Has(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

// Program code: the version, then the words given, then the end token.
std::vector<u8> Code(std::vector<u32> words, u32 version = GX_VS_11_VERSION) {
    // The list is taken by value, so a caller can go on extending its own words. One mov of three
    // words becomes five with version and end token, which is 20 bytes; cutting 8 bytes off that,
    // as a later test does, loses the end token and the source operand.
    words.insert(words.begin(), version);
    words.push_back(GX_SHADER_END);
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}
// Appends one mov to oPos: the instruction, whose 2 counts the operand words after it, then the
// destination and the source. The constant is an index into the program's list of names, not a
// hardware register. Relocation replaces it with the register chosen for that name.
void MovFromConst(std::vector<u32>* w, u32 constant) {
    w->push_back(GxTokenInstruction(GX_OP_MOV, 2));
    w->push_back(GxTokenDest(GX_REG_RASTOUT, 0, GX_MASK_ALL));
    w->push_back(GxTokenSource(GX_REG_CONST, constant, GX_SWIZZLE_IDENTITY, false, false));
}

// The taken column is the count less one, capped at 7: 2 gives one stage, 8 and 100 both give
// seven. A count of 0 behaves like a large count and not like 1. The draw's values 0x10000 + s and
// 2 differ from the defaults s and 0, so every stage shows which side its value came from.
TEST(Dx8ShaderKey, StagesTakeTheDrawsValuesUpToItsCountLessOne) {
    DxShaderState st;
    const struct {
        u32 count, taken;
    } cases[] = {{0, 7}, {1, 0}, {2, 1}, {7, 6}, {8, 7}, {100, 7}};
    for (const auto& c : cases) {
        DxShadDraw draw;
        draw.stageCount = c.count;
        for (u32 s = 0; s < DX8_STAGES; ++s) {
            draw.texIndex[s] = 0x10000 + s;
            draw.texFlags[s] = 2;
        }
        DxVsKey k;
        DxShadMakeKey(st, draw, FVF_XYZ, 0, DX8_PROGRAM_NONE, &k);
        for (u32 s = 0; s < DX8_STAGES; ++s) {
            EXPECT_EQ(k.texIndex[s], s < c.taken ? 0x10000 + s : s) << c.count << " " << s;
            EXPECT_EQ(k.texFlags[s], s < c.taken ? 2u : 0u) << c.count << " " << s;
        }
    }
}

// Without a normal in the format the light counts and the dual light bit must come out as 0, while
// far depth and the program id pass through. The same key is reused for three calls, so
// DxShadMakeKey has to write these fields even when the answer is zero: the last call must replace
// the two directional lights left by the one before.
TEST(Dx8ShaderKey, LightsAndDualLightNeedANormalAndHazeNeedsALightSet) {
    DxShaderState st;
    st.hazeOn = true;
    st.heightRange = true;
    DxShadDraw draw;
    draw.lightSet = true;
    draw.dirLights = 2;
    draw.pointLights = 3;
    DxVsKey k;
    DxShadMakeKey(st, draw, FVF_XYZ, DX8_STATE_DUAL_LIGHT | DX8_STATE_FAR_DEPTH, 5, &k);
    EXPECT_EQ(k.dirLights + k.pointLights + k.dualLight, 0u);
    EXPECT_EQ(k.farDepth, 1u);
    EXPECT_EQ(k.hazeMode, DX8_HAZE_HEIGHT);
    EXPECT_EQ(k.program, 5u);
    DxShadMakeKey(st, draw, FVF_XYZ | FVF_NORMAL, DX8_STATE_DUAL_LIGHT, 5, &k);
    EXPECT_EQ(k.dirLights, 2u);
    EXPECT_EQ(k.pointLights, 3u);
    EXPECT_EQ(k.dualLight, 1u);
    // Haze is still switched on in the state here, so the light set alone decides that the mode
    // falls back to none.
    draw.lightSet = false;
    DxShadMakeKey(st, draw, FVF_XYZ | FVF_NORMAL, 0, 5, &k);
    EXPECT_EQ(k.hazeMode, DX8_HAZE_NONE);
    EXPECT_EQ(k.dirLights, 0u);
}

TEST(Dx8ShaderGen, PositionOnlyReadsTheFourRowsAndNothingElse) {
    const Generated g = Gen(Key(FVF_XYZ));
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.text,
              "vs_1_1\n"
              "dp4 oPos.x, v0, c0\n"
              "dp4 oPos.y, v0, c1\n"
              "dp4 oPos.z, v0, c2\n"
              "dp4 oPos.w, v0, c3\n");
    // Pairs of constant id and register: the four rows have ids 0 to 3 and sit in c0 to c3.
    EXPECT_EQ(g.map, (std::vector<u32>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(g.used, DX8_USES_WORLD_VIEW_PROJ);
}

// The dot product with the third row is written to z and w together. After the divide by w the
// depth is z / z = 1, the far end of the depth range, whatever the distance. The fourth row is
// then unused, so c3 must not appear, or the shader would ask for a constant it does not read.
TEST(Dx8ShaderGen, FarDepthWritesZIntoW) {
    DxVsKey k = Key(FVF_XYZ);
    k.farDepth = 1;
    const Generated g = Gen(k);
    EXPECT_TRUE(Has(g.text, "dp4 oPos.zw, v0, c2")) << g.text;
    EXPECT_EQ(g.text.find("c3"), std::string::npos) << g.text;
}

// A normal alone produces no colour, since there is nothing to light it with. A vertex colour is
// passed straight on, and a light sum in r1 gets the ambient from c17 added. The null case
// searches for "oD" and so rules out both colour outputs.
TEST(Dx8ShaderGen, ColourOutputNeedsLightsOrAVertexColour) {
    const struct {
        u32 fvf, dirs;
        const char* out;  // null: no colour output at all
    } cases[] = {
        {FVF_XYZ | FVF_NORMAL, 0, nullptr},
        {FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE, 0, "mov oD0, v5"},
        {FVF_XYZ | FVF_NORMAL, 1, "add oD0, r1, c17"},
    };
    for (const auto& c : cases) {
        DxVsKey k = Key(c.fvf);
        k.dirLights = c.dirs;
        const Generated g = Gen(k);
        ASSERT_TRUE(g.ok);
        if (c.out)
            EXPECT_TRUE(Has(g.text, c.out)) << g.text;
        else
            EXPECT_EQ(g.text.find("oD"), std::string::npos) << g.text;
    }
}

// The format has one texture set, which arrives in v7. Stages 0 and 2 read it, but stage 1 asks
// for set 1, which is absent. It is filled from c71.z, and c71 holds 0, 0.5, 1, 2, so the value is
// 1. Stages from 3 on also lack a set, but no written stage follows them, so output ends at oT2.
TEST(Dx8ShaderGen, SkippedStagesBelowAWrittenOneGetOne) {
    DxVsKey k = Key(FVF_XYZ | TEX1);
    k.texIndex[2] = 0;  // stage 2 reads set 0; stage 1 has no set of its own
    const Generated g = Gen(k);
    ASSERT_TRUE(g.ok);
    EXPECT_NE(g.text.find("mov oT0.xy, v7\n"
                          "mov oT1.xy, c71.z\n"
                          "mov oT2.xy, v7\n"),
              std::string::npos)
        << g.text;
    EXPECT_EQ(g.text.find("oT3"), std::string::npos) << g.text;
    // Without the stage flag no coordinates at all.
    EXPECT_EQ(Gen(k, false).text.find("oT"), std::string::npos);
}

// The projected flag makes the third row's result go to z and w, so the divide uses the third
// component. Stage 1 has that row in c56. With four registers per stage, stage 4 would start at
// c66 and run into c67, which the haze code reads. It therefore gets its coordinates
// untransformed, with one message.
TEST(Dx8ShaderGen, TextureTransformsUseTheStagesRowsAndStopAtStageFour) {
    DxVsKey k = Key(FVF_XYZ | TEX1);
    k.texIndex[1] = 0;
    k.texFlags[1] = 0x103;  // three components, projected
    k.texIndex[4] = 0;
    k.texFlags[4] = 2;
    LogCapture log;
    const Generated g = Gen(k);
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(Has(g.text, "dp4 r1.zw, r0, c56")) << g.text;
    EXPECT_TRUE(Has(g.text, "mov oT1, r1")) << g.text;
    EXPECT_TRUE(Has(g.text, "mov oT4.xy, v7")) << g.text;
    EXPECT_EQ(g.text.find("c66"), std::string::npos) << g.text;
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"No texture transform for stage 4 in vertex shaders."}));
}

// Distance and range haze are the same line on different inputs: fog = c67.w - depth * c67.z. With
// c67.z = 0.01 and c67.w = 1.5, a depth of 100 gives 0.5. Height haze works out two values and
// keeps the larger one.
TEST(Dx8ShaderGen, HazeModesWriteFogX) {
    const struct {
        u32 mode;
        const char* last;
    } cases[] = {
        {DX8_HAZE_DISTANCE, "mad oFog.x, -r0.z, c67.z, c67.w"},
        {DX8_HAZE_HEIGHT, "max oFog.x, r2.x, r2.z"},
        {DX8_HAZE_RANGE, "mad oFog.x, -r0.w, c67.z, c67.w"},
    };
    for (const auto& c : cases) {
        DxVsKey k = Key(FVF_XYZ);
        k.hazeMode = c.mode;
        const Generated g = Gen(k);
        ASSERT_TRUE(g.ok);
        EXPECT_TRUE(Has(g.text, c.last)) << c.mode << "\n" << g.text;
    }
    DxVsKey k = Key(FVF_XYZ);
    k.hazeMode = DX8_HAZE_HEIGHT;
    EXPECT_TRUE(Has(Gen(k).text, "dp4 r1.z, r0, c9"));  // depth from the world position
}

// Bones start at c75 and take three registers each. Without the capability the index comes in as a
// colour, so the lowest byte lands in z as byte / 255, and c74.x is 768; index 2 gives 2 / 255 *
// 768 = 6.02, which the address register floors to 6. With it the byte arrives whole in x and
// c74.x is 3, so 2 * 3 is also 6. Both read from c81. The world transform is already in the bones,
// so the position needs only the view-projection rows.
TEST(Dx8ShaderGen, SkinnedShadersReadBonesAfterTheFixedLayout) {
    const struct {
        u32 caps;
        const char* index;
    } cases[] = {{0, "mul r0.x, v2.z, c74.x"}, {DX8_CAP_BONE_UBYTE4, "mul r0.x, v2.x, c74.x"}};
    for (const auto& c : cases) {
        const Generated g = Gen(Key(FVF_SKINNED), true, c.caps);
        ASSERT_TRUE(g.ok);
        EXPECT_TRUE(Has(g.text, c.index)) << g.text;
        EXPECT_TRUE(Has(g.text, "dp4 r0.x, v0, c[a0.x + 75]")) << g.text;
        EXPECT_TRUE(Has(g.text, "dp4 oPos.w, r0, c16")) << g.text;
        EXPECT_EQ(g.used, DX8_USES_VIEW_PROJ);
    }
}

TEST(Dx8ShaderGen, EveryGeneratedShaderPassesTheChecks) {
    std::vector<DxVsKey> keys;
    for (u32 fvf : {FVF_XYZ, FVF_XYZ | FVF_NORMAL | TEX1, FVF_SKINNED | FVF_NORMAL | FVF_DIFFUSE | 2 * TEX1})
        for (u32 haze = 0; haze < 4; ++haze)
            for (u32 lights : {0u, 0x11u, 0x23u}) {
                // The light byte packs directional lights in the low four bits and point lights
                // above them: 0x23 means three directional and two point lights. With three
                // formats, four haze values and three light sets the loops build 36 keys.
                DxVsKey k = Key(fvf);
                k.hazeMode = haze;
                k.dirLights = lights & 0xF;
                k.pointLights = lights >> 4;
                k.dualLight = lights != 0;
                k.farDepth = haze & 1;
                k.texIndex[0] = 0x30000;  // a transformed reflection holds four scratch registers
                k.texFlags[0] = 2;
                k.texIndex[1] = 0x10000;
                k.texFlags[1] = 3;
                k.texIndex[2] = 0x20000;
                k.texFlags[2] = 0x104;
                keys.push_back(k);
            }
    for (const DxVsKey& k : keys) {
        const Generated g = Gen(k);
        ASSERT_TRUE(g.ok);
        std::string error;
        // The validator gets DX8_VS_REGISTERS as the limit for constant registers, so a shader
        // that reads past the layout fails here and not first on a device.
        EXPECT_TRUE(GxShaderValidateVs11(g.tokens.data(), u32(g.tokens.size()), DX8_VS_REGISTERS, &error))
            << error << "\n" << g.text;
        GxShaderProgram decoded;
        ASSERT_TRUE(GxShaderDecode(g.tokens.data(), u32(g.tokens.size()), &decoded, &error)) << error;
        // Decoding and encoding must give back the same words, so the disassembly compared in the
        // other tests rests on a decoder that loses nothing.
        EXPECT_EQ(GxShaderEncode(decoded), g.tokens);
        // Compares the registers of neighbouring pairs, starting with map[1] against map[3].
        // Strictly rising registers mean that none is listed twice and that the upload can join
        // neighbours into runs.
        for (u32 i = 2; i + 1 < g.map.size(); i += 2) EXPECT_LT(g.map[i - 1], g.map[i + 1]);
    }
}

// Point lights accumulate into Q as mul Q, d, colour, then mad Q, d, colour, Q; the second colour
// output of dual light is Q plus the ambient, or the ambient alone.
TEST(Dx8ShaderGen, DisassemblyOfPointLightsAndDualLight) {
    // In the point light code r6.w first holds 1 / distance. The clamped dot product is multiplied
    // by it and by the w of the light's position constant, then rcp turns it back into the
    // distance for the range test. For a light 5 units away r6.w is 0.2, then 5, and slt gives 1
    // if 5 is below c42.w, else 0. A vertex exactly at the range gets no light. Positions start at
    // c34 and colours at c42, so the second light reads c35 and c43.
    const struct {
        u32 dirs, points;
        const char* text;
    } cases[] = {
        {1, 2,
         "vs_1_1\n"
         "dp4 oPos.x, v0, c0\n"
         "dp4 oPos.y, v0, c1\n"
         "dp4 oPos.z, v0, c2\n"
         "dp4 oPos.w, v0, c3\n"
         "dp3 r0.x, v3, c4\n"
         "dp3 r0.y, v3, c5\n"
         "dp3 r0.z, v3, c6\n"
         "dp3 r0.w, r0, r0\n"
         "rsq r0.w, r0.w\n"
         "mul r0.xyz, r0, r0.w\n"
         "dp3 r3.x, r0, -c18\n"
         "max r3.x, r3.x, c71.x\n"
         "mul r1, r3.x, c26\n"
         "dp4 r3.x, v0, c4\n"
         "dp4 r3.y, v0, c5\n"
         "dp4 r3.z, v0, c6\n"
         "mov r3.w, c71.z\n"
         "add r6, c34, -r3\n"
         "dp3 r6.w, r6, r6\n"
         "rsq r6.w, r6.w\n"
         "mul r6.xyz, r6, r6.w\n"
         "dp3 r5, r0, r6\n"
         "max r5, r5, c71.x\n"
         "mul r5, r5, r6.w\n"
         "rcp r6.w, r6.w\n"
         "mul r5, r5, c34.w\n"
         "slt r4.x, r6.w, c42.w\n"
         "mul r5, r5, r4.x\n"
         "mul r2, r5, c42\n"
         "add r6, c35, -r3\n"
         "dp3 r6.w, r6, r6\n"
         "rsq r6.w, r6.w\n"
         "mul r6.xyz, r6, r6.w\n"
         "dp3 r5, r0, r6\n"
         "max r5, r5, c71.x\n"
         "mul r5, r5, r6.w\n"
         "rcp r6.w, r6.w\n"
         "mul r5, r5, c35.w\n"
         "slt r4.x, r6.w, c43.w\n"
         "mul r5, r5, r4.x\n"
         "mad r2, r5, c43, r2\n"
         "add r1, r1, r2\n"
         "add oD0, r1, c17\n"
         "add oD1, r2, c17\n"},
        {1, 0,
         "vs_1_1\n"
         "dp4 oPos.x, v0, c0\n"
         "dp4 oPos.y, v0, c1\n"
         "dp4 oPos.z, v0, c2\n"
         "dp4 oPos.w, v0, c3\n"
         "dp3 r0.x, v3, c4\n"
         "dp3 r0.y, v3, c5\n"
         "dp3 r0.z, v3, c6\n"
         "dp3 r0.w, r0, r0\n"
         "rsq r0.w, r0.w\n"
         "mul r0.xyz, r0, r0.w\n"
         "dp3 r3.x, r0, -c18\n"
         "max r3.x, r3.x, c71.x\n"
         "mul r1, r3.x, c26\n"
         "add oD0, r1, c17\n"
         "mov oD1, c17\n"},
    };
    for (const auto& c : cases) {
        DxVsKey k = Key(FVF_XYZ | FVF_NORMAL);
        k.dirLights = c.dirs;
        k.pointLights = c.points;
        k.dualLight = 1;
        const Generated g = Gen(k, false);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.text, c.text) << c.dirs << " " << c.points;
    }
}

// These are two position kinds other than the 0x002 and 0x006 accepted elsewhere, and a count of
// eight texture sets (0x800 in steps of 0x100). A refusal must also leave the token list empty, so
// that a half-built shader cannot be passed on.
TEST(Dx8ShaderGen, FormatsOutsideTheLayoutAreRefused) {
    for (u32 fvf : {0x004u, 0x00Eu, FVF_XYZ | 0x800u}) {
        const Generated g = Gen(Key(fvf));
        EXPECT_FALSE(g.ok) << fvf;
        EXPECT_TRUE(g.tokens.empty());
    }
}

TEST(Dx8ShaderRelocate, NamedAndUserConstantsFindTheirRegisters) {
    // Registering returns the index from which the expected register is worked out. The index
    // depends on how many names were registered earlier in the process, so the test computes the
    // register and does not write it down.
    const u32 user = GrMatConstRegister("myTint", 1);
    const u32 userRegister = (DX8_CONST_USER + user) % DX8_CONST_FIXED;
    const char* names[] = {"grWorldT0", "myTint", "grCamera"};
    std::vector<u32> w;
    MovFromConst(&w, 0);
    MovFromConst(&w, 1);
    // Four movs use three constants, because number 0 comes twice. Both uses must get c4, and the
    // map must list it once, which is why six values are expected below.
    MovFromConst(&w, 2);
    MovFromConst(&w, 0);
    const std::vector<u8> code = Code(w);
    Array<u32> tokens(16), map(16);
    ASSERT_TRUE(DxShadAsmRelocate(u32(code.size()), code.data(), 3, names, GX_VS_11_VERSION, &tokens, &map));
    const std::string text = GxShaderDisassemble(tokens.Data(), tokens.Count());
    EXPECT_EQ(text, "vs_1_1\nmov oPos, c4\nmov oPos, c" + std::to_string(userRegister) + "\nmov oPos, c69\nmov oPos, c4\n");
    std::vector<u32> pairs(map.begin(), map.end());
    EXPECT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], 4u);  // grWorldT0 at register 4 and with the world rows' flag
    u32 used = 0;
    // The flags are looked up by constant id, the first of each pair, hence the step of two. The
    // user constant adds no flag, so only world and camera remain.
    for (u32 i = 0; i < pairs.size(); i += 2) used |= DxShadConstUseFlag(pairs[i]);
    EXPECT_EQ(used, DX8_USES_WORLD | DX8_USES_CAMERA);
}

TEST(Dx8ShaderRelocate, ATakenRegisterGivesTheLowestFreeOne) {
    // Two user constants 75 apart share a register; the second takes the lowest free one.
    std::vector<std::string> names;
    // 76 names are needed for the first and the last to lie 75 apart. They are registered in
    // order, and registering one again returns the index it already has, which is how first and
    // last are read back.
    for (u32 i = 0; i < 76; ++i) names.push_back("relocTaken" + std::to_string(i));
    std::vector<const char*> ptrs;
    for (const auto& n : names) ptrs.push_back(n.c_str());
    for (const char* n : ptrs) GrMatConstRegister(n, 1);
    const u32 first = GrMatConstRegister(ptrs[0], 1);
    const u32 last = GrMatConstRegister(ptrs[75], 1);
    ASSERT_EQ(last - first, 75u);
    const char* pair[] = {ptrs[0], ptrs[75], "grWorldViewProjT0"};
    std::vector<u32> w;
    MovFromConst(&w, 2);
    MovFromConst(&w, 0);
    MovFromConst(&w, 1);
    const std::vector<u8> code = Code(w);
    Array<u32> tokens(16), map(16);
    ASSERT_TRUE(DxShadAsmRelocate(u32(code.size()), code.data(), 3, pair, GX_VS_11_VERSION, &tokens, &map));
    const u32 shared = (DX8_CONST_USER + first) % DX8_CONST_FIXED;
    // Two registers can be occupied when the second user constant is placed: c0 and the shared
    // one. If shared is c40 the second lands in c1; if shared is c1 itself, the next free one is
    // c2.
    const u32 lowest = shared == 1 ? 2 : 1;  // register 0 went to grWorldViewProjT0
    EXPECT_EQ(GxShaderDisassemble(tokens.Data(), tokens.Count()),
              "vs_1_1\nmov oPos, c0\nmov oPos, c" + std::to_string(shared) + "\nmov oPos, c" +
                  std::to_string(lowest) + "\n");
}

TEST(Dx8ShaderRelocate, BadProgramsAreRefused) {
    const char* names[] = {"grOne"};
    std::vector<u32> ok;
    MovFromConst(&ok, 0);
    std::vector<u32> expansion = ok;
    // An expansion takes three words here: the token, a value and a destination. Such tokens are
    // meaningful only to the generator, which has the vertex format to expand them from.
    // Relocation on its own has no key and must refuse them.
    expansion.push_back(0xF002);
    expansion.push_back(0);
    expansion.push_back(GxTokenDest(GX_REG_TEMP, 0, GX_MASK_ALL));
    std::vector<u32> badNumber;
    // Only one name is supplied, so 0 is the one valid constant number and 1 is just past the end.
    MovFromConst(&badNumber, 1);
    std::vector<u8> truncated = Code(ok);
    truncated.resize(truncated.size() - 8);
    const struct {
        const char* what;
        std::vector<u8> code;
        u32 version;
    } cases[] = {
        {"wrong version", Code(ok, GX_PS_11_VERSION), GX_VS_11_VERSION},
        {"expansion token", Code(expansion), GX_VS_11_VERSION},
        {"constant number past the names", Code(badNumber), GX_VS_11_VERSION},
        {"no end token", truncated, GX_VS_11_VERSION},
        {"odd length", std::vector<u8>(7, 0), GX_VS_11_VERSION},
    };
    for (const auto& c : cases) {
        // The inner loop runs for the expansion row only and tries 0xF000 to 0xF003 one by one, so
        // that the refusal is not tied to the single token in the table.
        for (u32 token = 0xF000; token <= 0xF003 && std::string(c.what) == "expansion token"; ++token) {
            std::vector<u32> e = ok;
            e.push_back(token);
            e.push_back(0);
            e.push_back(GxTokenDest(GX_REG_TEMP, 0, GX_MASK_ALL));
            const std::vector<u8> code = Code(e);
            Array<u32> tokens(16), map(16);
            EXPECT_FALSE(DxShadAsmRelocate(u32(code.size()), code.data(), 1, names, GX_VS_11_VERSION, &tokens, &map))
                << token;
        }
        Array<u32> tokens(16), map(16);
        EXPECT_FALSE(DxShadAsmRelocate(u32(c.code.size()), c.code.data(), 1, names, c.version, &tokens, &map)) << c.what;
        // Refusal must leave both lists empty, including in the cases where a valid mov comes
        // before the bad word.
        EXPECT_EQ(tokens.Count() + map.Count(), 0u) << c.what;
    }
}

// Eight constants have to fill c0 to c7 without a gap, whatever register their index would prefer.
// The pair at i = 14 must hold register 7. A ninth constant has nowhere to go, so the program is
// refused and nothing is dropped silently.
TEST(Dx8ShaderRelocate, PixelProgramsUseEightRegisters) {
    std::vector<std::string> names;
    for (u32 i = 0; i < 9; ++i) names.push_back("relocPixel" + std::to_string(i));
    std::vector<const char*> ptrs;
    for (const auto& n : names) ptrs.push_back(n.c_str());
    auto code = [](u32 constants) {
        std::vector<u32> w;
        for (u32 i = 0; i < constants; ++i) {
            w.push_back(GxTokenInstruction(GX_OP_MOV, 2));
            w.push_back(GxTokenDest(GX_REG_TEMP, 0, GX_MASK_ALL));
            w.push_back(GxTokenSource(GX_REG_CONST, i, GX_SWIZZLE_IDENTITY, false, false));
        }
        return Code(w, GX_PS_11_VERSION);
    };
    Array<u32> tokens(16), map(16);
    const std::vector<u8> eight = code(8), nine = code(9);
    ASSERT_TRUE(DxShadAsmRelocate(u32(eight.size()), eight.data(), 8, ptrs.data(), GX_PS_11_VERSION, &tokens, &map));
    for (u32 i = 0; i < map.Count(); i += 2) EXPECT_EQ(map[i + 1], i / 2);  // sorted by register
    EXPECT_FALSE(DxShadAsmRelocate(u32(nine.size()), nine.data(), 9, ptrs.data(), GX_PS_11_VERSION, &tokens, &map));
}

// The generated text appears where its token stands: the world position comes before the program's
// own mov because 0xF002 does, and the texture coordinate comes last because 0xF001 does. The
// destination word after 0xF002 names the register to fill, here r3.
TEST(Dx8ShaderRelocate, ProgramShadersExpandGeneratedParts) {
    const char* names[] = {"grWorldViewProjT0"};
    std::vector<u32> w = {0xF002, 0x1, GxTokenDest(GX_REG_TEMP, 3, GX_MASK_ALL)};
    MovFromConst(&w, 0);
    w.insert(w.end(), {0xF001, 0x0});
    const std::vector<u8> code = Code(w);
    // The structure holds pointers to the code and the names, so both have to stay alive until Gen
    // returns.
    const DxShadProgram program{code.data(), u32(code.size()), 1, names};
    DxVsKey k = Key(FVF_XYZ | TEX1);
    k.program = 7;
    const Generated g = Gen(k, true, 0, &program);
    ASSERT_TRUE(g.ok);
    // The program's temporary r0 is left alone; the world position lands in r3.
    EXPECT_EQ(g.text,
              "vs_1_1\n"
              "dp4 r3.x, v0, c4\n"
              "dp4 r3.y, v0, c5\n"
              "dp4 r3.z, v0, c6\n"
              "mov r3.w, c71.z\n"
              "mov oPos, c0\n"
              "mov oT0.xy, v7\n");
    // The mask joins both sources: the world rows come from the generated part, the
    // world-view-projection row from the program's own constant.
    EXPECT_EQ(g.used, DX8_USES_WORLD | DX8_USES_WORLD_VIEW_PROJ);
}

// The word after 0xF001 is a mask of the temporaries the program keeps for itself. With all bits
// set the reflection finds no free register and generation must fail; with 0 the same key
// succeeds, which shows that the mask alone made the difference.
TEST(Dx8ShaderRelocate, AProgramThatLeavesNoTemporariesIsRefused) {
    const char* names[] = {"grOne"};
    DxVsKey k = Key(FVF_XYZ | FVF_NORMAL);
    k.program = 7;
    k.texIndex[0] = 0x30000;  // the reflection needs temporaries of its own
    for (u32 claimed : {0xFFFFFFFFu, 0x0u}) {
        const std::vector<u8> code = Code({0xF001, claimed});
        const DxShadProgram program{code.data(), u32(code.size()), 1, names};
        const Generated g = Gen(k, true, 0, &program);
        EXPECT_EQ(g.ok, claimed == 0) << claimed;
    }
}

// The register numbers must agree with the inputs the generated code reads: position v0, bone
// index v2, normal v3, colour v5, texture sets from v7. The capability changes only the type of
// the bone index, in step with the component the shader reads.
TEST(Dx8ShaderDeclaration, OneRegisterPerElement) {
    const struct {
        u32 fvf, caps;
        std::vector<u32> tokens;  // between the stream token and the end
    } cases[] = {
        {FVF_XYZ, 0, {GxVsdRegister(0, GX_VSD_FLOAT3)}},
        {FVF_SKINNED | FVF_NORMAL, 0,
         {GxVsdRegister(0, GX_VSD_FLOAT3), GxVsdRegister(2, GX_VSD_COLOR), GxVsdRegister(3, GX_VSD_FLOAT3)}},
        {FVF_SKINNED, DX8_CAP_BONE_UBYTE4, {GxVsdRegister(0, GX_VSD_FLOAT3), GxVsdRegister(2, GX_VSD_UBYTE4)}},
        {FVF_XYZ | FVF_DIFFUSE | 2 * TEX1, 0,
         {GxVsdRegister(0, GX_VSD_FLOAT3), GxVsdRegister(5, GX_VSD_COLOR), GxVsdRegister(7, GX_VSD_FLOAT2),
          GxVsdRegister(8, GX_VSD_FLOAT2)}},
    };
    for (const auto& c : cases) {
        // No Direct3D device is needed, since the declaration depends on the format and on the
        // capabilities held in the shader state.
        DxDevice device{0, nullptr, 0, 0, 0, nullptr};
        device.shad = DxShadStateCreate(c.caps);
        Array<u32> out(8);
        ASSERT_TRUE(DxShadBuildDeclaration(&device, c.fvf, &out));
        std::vector<u32> expected = {GxVsdStream(0)};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        expected.push_back(GX_VSD_END);
        EXPECT_EQ(std::vector<u32>(out.begin(), out.end()), expected) << c.fvf;
        EXPECT_FALSE(DxShadBuildDeclaration(&device, 0x00E, &out));
        DxShadStateDestroy(&device);
    }
}

// ---- On the recording device ----

std::vector<u8> g_program;
const char* g_programNames[] = {"grWorldViewProjT0"};
// Receives one (type, id) pair per idMarkHeld call. The callbacks carry no user pointer, so the
// fixture shares these globals with them and resets them in SetUp.
std::vector<std::pair<u32, u32>> g_held;
std::vector<float> g_deviceConstants;

// Gives the same code for any program id and returns its size in bytes. The pointer leads into
// g_program, so a test changes the program only between calls to Select.
u32 ProgramCode(u32, const void** bytes, u32* nameCount, const char* const** names) {
    *bytes = g_program.data();
    *nameCount = 1;
    *names = g_programNames;
    return u32(g_program.size());
}
void MarkHeld(u32, u32 type, u32 id) {
    g_held.emplace_back(type, id);
}
// The count is in registers of four floats: 16 floats are reported as 4 constants.
u32 DeviceConstants(u32, const float** out) {
    *out = g_deviceConstants.data();
    return u32(g_deviceConstants.size() / 4);
}

// Each test gets a fresh recorded device with its shader state and fixed constants in place and an
// empty call log. The tests then work through Select and the upload functions and read the result
// from the log and from the shadows in m_record.shad.
class Dx8ShaderDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        ExeTestDataDir();
        GxRecordReset();
        // Static, because the device code is given the address and calls through it long after
        // SetUp has returned.
        static GrDdiCallbacks table = {};
        table.materialProgramOther = ProgramCode;
        table.idMarkHeld = MarkHeld;
        table.deviceGetConstants = DeviceConstants;
        DxDdiSetCallbacks(&table);
        g_held.clear();
        g_deviceConstants.clear();
        std::vector<u32> w;
        MovFromConst(&w, 0);
        g_program = Code(w);
        m_d3d = GxRecordCreate8(D3D8_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.Windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_record.device), D3D_OK);
        m_record.shad = DxShadStateCreate(0);
        DxShadWriteFixedConstants(&m_record);
        // Clearing comes last, so that device creation and the fixed constants do not show up in
        // the counts the tests check.
        GxRecordClearLog();
    }
    // Tears down in the reverse order of creation: the shader state while its device is still
    // held, then the device, then the Direct3D object. The null checks cover a SetUp that stopped
    // at its assertion. The empty table goes in last, so this fixture's callbacks are no longer
    // reachable from the next test.
    void TearDown() override {
        DxShadStateDestroy(&m_record);
        if (m_record.device) m_record.device->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
        static const GrDdiCallbacks none = {};
        DxDdiSetCallbacks(&none);
    }
    static u32 Calls(const char* name) {
        // The bracket is part of the prefix so that counting SetVertexShader does not also count
        // SetVertexShaderConstant. The match has to be at position 0 of the logged text.
        const std::string prefix = std::string(name) + "(";
        u32 n = 0;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) n += GxRecordLogLine(i).rfind(prefix, 0) == 0;
        return n;
    }
    // Looks up or creates the shader for the draw and makes it current. An entry comes back even
    // if creation failed; its handle is then 0, so callers test the handle and not the pointer.
    DxVsEntry* Select(const DxShadDraw& draw, u32 fvf, u32 program = DX8_PROGRAM_NONE, u32 flags = 0) {
        u32 used = 0;
        return DxShadSelectVertexShader(&m_record, draw, fvf, flags, true, program, &used);
    }
    // The shadow is a flat array with four floats per register: component 2 of register 71 is
    // element 4 * 71 + 2 = 286.
    float Shadow(u32 reg, u32 k) { return m_record.shad->constants[4 * reg + k]; }

    IDirect3D8* m_d3d = nullptr;
    DxDevice m_record{0, nullptr, 0, 0, 0, nullptr};
};

// Generated code depends on these values: c71 supplies its 0 and 1, c17 the ambient, c74 the
// factor for the bone index. That factor must follow the capability, 768 for an index read as a
// colour and 3 for one read as bytes, so the constants have to be written again after the flag
// changes.
TEST_F(Dx8ShaderDeviceTest, SetUpWritesTheFixedConstants) {
    const struct {
        u32 reg;
        float v[4];
    } cases[] = {{71, {0, 0.5f, 1, 2}}, {72, {0.5f, 0.5f, 0.5f, 0.5f}}, {73, {1, 1, 1, 1}},
                 {70, {1, 1, 1, 1}},    {74, {768, 768, 768, 768}},     {17, {0, 0, 0, 0}}};
    for (const auto& c : cases)
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(Shadow(c.reg, k), c.v[k]) << c.reg;
    m_record.shad->capFlags = DX8_CAP_BONE_UBYTE4;
    DxShadWriteFixedConstants(&m_record);
    EXPECT_EQ(Shadow(74, 0), 3.0f);
}

TEST_F(Dx8ShaderDeviceTest, ARefusedKeyDropsPointLightsThenOneDirectionalLight) {
    std::string error;
    // Exactly the five attempts of the fallback are made to fail. The sixth creation, for a
    // different format below, succeeds.
    ASSERT_TRUE(GxRecordLoadScript("fail CreateVertexShader 1 0x8876086c\nfail CreateVertexShader 2 0x8876086c\n"
                                   "fail CreateVertexShader 3 0x8876086c\nfail CreateVertexShader 4 0x8876086c\n"
                                   "fail CreateVertexShader 5 0x8876086c\n",
                                   &error))
        << error;
    DxShadDraw draw;
    draw.lightSet = true;
    draw.dirLights = 2;
    draw.pointLights = 3;
    draw.stageCount = 2;
    draw.texIndex[0] = 0x10000;
    draw.texFlags[0] = 2;
    LogCapture log;
    DxVsEntry* e = Select(draw, FVF_XYZ | FVF_NORMAL);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->handle, 0u);
    EXPECT_EQ(Calls("CreateVertexShader"), 5u);  // points 3, 2, 1, 0; then one directional light
    EXPECT_EQ(Calls("SetVertexShader"), 0u);
    // The message describes the last key tried, not the one asked for, hence one directional and
    // no point lights. A stage count of 2 takes over stage 0 only, so the other stages print their
    // defaults.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "Error creating shader: 0x12 fvf, 1 dir lights, 0 point lights, haze mode: 2, dual light: off, "
                  "skinned: false",
                  "[0x10000 0x2] [0x1 0x0] [0x2 0x0] [0x3 0x0] [0x4 0x0] [0x5 0x0] [0x6 0x0] "}));
    // Found again without another try, from the last entry and from the hash.
    EXPECT_EQ(Select(draw, FVF_XYZ | FVF_NORMAL), e);
    // A different format becomes the last entry, so the next Select can no longer use that
    // shortcut and has to go through the hash. It accounts for the sixth creation.
    Select(DxShadDraw{}, FVF_XYZ);
    EXPECT_EQ(Select(draw, FVF_XYZ | FVF_NORMAL), e);
    EXPECT_EQ(Calls("CreateVertexShader"), 6u);
    EXPECT_TRUE(log.Lines().empty());
}

// The order is a, b, b, a. Two shaders are created, and the repeated b is skipped, which leaves
// three switches. Going back to a needs a switch but no new creation.
TEST_F(Dx8ShaderDeviceTest, TheShaderIsMadeCurrentOnlyWhenItChanges) {
    DxShadDraw draw;
    DxVsEntry* a = Select(draw, FVF_XYZ);
    DxVsEntry* b = Select(draw, FVF_XYZ | FVF_DIFFUSE);
    EXPECT_NE(a, b);
    Select(draw, FVF_XYZ | FVF_DIFFUSE);
    Select(draw, FVF_XYZ);
    EXPECT_EQ(Calls("CreateVertexShader"), 2u);
    EXPECT_EQ(Calls("SetVertexShader"), 3u);
}

TEST_F(Dx8ShaderDeviceTest, AProgramIsHeldAndReleasedWithAllItsEntries) {
    DxShadDraw draw;
    DxVsEntry* a = Select(draw, FVF_XYZ, 9);
    Select(draw, FVF_XYZ | FVF_DIFFUSE, 9);
    ASSERT_NE(a->handle, 0u);
    // The program is marked once per entry made from it, so two formats give the same pair twice.
    EXPECT_EQ(g_held, (std::vector<std::pair<u32, u32>>{{10, 9}, {10, 9}}));
    EXPECT_EQ(a->usedMatrices, DX8_USES_WORLD_VIEW_PROJ);
    DxShadReleaseProgram(&m_record, 9);
    EXPECT_EQ(Calls("DeleteVertexShader"), 2u);
    // The entries are gone after the release, and a with them. The shortcut to the last entry has
    // to be cleared too, or the next Select with the same key would match it instead of creating
    // the third shader.
    EXPECT_EQ(m_record.shad->lastEntry, nullptr);
    Select(draw, FVF_XYZ, 9);
    EXPECT_EQ(Calls("CreateVertexShader"), 3u);
    DxShadReleaseProgram(&m_record, 12345);  // nothing made for it
}

// Each row fails at a different stage: the version word, the expansion, and the validator, since
// the last program writes to an input register. The device must not be asked in any of them.
TEST_F(Dx8ShaderDeviceTest, ABadProgramIsLoggedOnceAndNeverDrawn) {
    const struct {
        const char* what;
        std::vector<u32> words;
    } cases[] = {
        {"wrong version", {GX_PS_11_VERSION, GX_SHADER_END}},
        {"unknown expansion", {GX_VS_11_VERSION, 0xF004, 0, GX_SHADER_END}},
        {"checks", {GX_VS_11_VERSION, GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_INPUT, 0, GX_MASK_ALL),
                    GxTokenSource(GX_REG_TEMP, 0, GX_SWIZZLE_IDENTITY, false, false), GX_SHADER_END}},
    };
    u32 id = 100;
    for (const auto& c : cases) {
        g_program.assign(c.words.size() * 4, 0);
        std::memcpy(g_program.data(), c.words.data(), g_program.size());
        LogCapture log;
        DxShadDraw draw;
        // Every row gets a new program id, because the outcome is remembered per key; with an id
        // used before, the new code would not be looked at. The second Select with the same id
        // must find the failed entry and stay silent.
        DxVsEntry* e = Select(draw, FVF_XYZ, ++id);
        EXPECT_EQ(e->handle, 0u) << c.what;
        Select(draw, FVF_XYZ, id);
        const std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find("Vertex program " + std::to_string(id)), std::string::npos) << lines[0];
    }
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
}

TEST_F(Dx8ShaderDeviceTest, UploadSendsRunsOfAtMostFifteenAndSkipsUnchangedValues) {
    DxVsEntry e;
    e.handle = 1;
    // Seventeen registers in a row are two more than one run may carry, so they split into 0-14
    // and 15-16. Registers 40 and 41 below are neighbours and travel together, although their
    // values come from different sources.
    for (u32 r = 0; r < 17; ++r) {
        e.map.Push(r);
        e.map.Push(r);
    }
    e.map.Push(DX8_CONST_USER + 1);  // a part constant, then a device constant
    e.map.Push(40);
    e.map.Push(DX8_CONST_USER + 3);
    e.map.Push(41);
    m_record.shad->lastEntry = &e;
    const float one[4] = {1, 2, 3, 4};
    // Makes register 0 differ from what was sent, which is enough to send the first run.
    DxConstSet1(&m_record, 0, one);
    // One part constant is 20 bytes: a 4-byte key and four floats. Key 1 matches the map entry
    // DX8_CONST_USER + 1.
    u8 part[20];
    const float partValue[4] = {5, 6, 7, 8};
    const u32 key = 1;
    std::memcpy(part, &key, 4);
    std::memcpy(part + 4, partValue, 16);
    const DxShadPartConsts consts{part, 1};
    g_deviceConstants.assign(16, 0.0f);
    // Device constant 3 starts at float 3 * 4 = 12, which the map sends to register 41.
    g_deviceConstants[12] = 9;
    DxShadUploadVsConstants(&m_record, &consts);
    // Registers 0-14, then 15-16 (zero, as the device holds: not sent), then 40-41.
    EXPECT_EQ(Calls("SetVertexShaderConstant"), 2u) << GxRecordLogText();
    EXPECT_EQ(m_record.shad->vsSent[40][0], 5.0f);
    EXPECT_EQ(m_record.shad->vsSent[41][0], 9.0f);
    DxShadUploadVsConstants(&m_record, &consts);
    EXPECT_EQ(Calls("SetVertexShaderConstant"), 2u);
    // The entry lives on this function's stack, so the state must let go of it before TearDown
    // runs.
    m_record.shad->lastEntry = nullptr;
}

// Both conditions are tested separately: a map without the draw flag, then the flag without a map.
// With both present the first call sends the value and the second finds it unchanged.
TEST_F(Dx8ShaderDeviceTest, PixelConstantsNeedTheDrawFlagAndAProgram) {
    Array<u32> map(4);
    map.Push(DX8_C_ONE);
    map.Push(3);
    DxShadUploadPsConstants(&m_record, &map, 0, nullptr);
    DxShadUploadPsConstants(&m_record, nullptr, DX8_DRAW_PIXEL_CONSTANTS, nullptr);
    EXPECT_EQ(Calls("SetPixelShaderConstant"), 0u);
    DxShadUploadPsConstants(&m_record, &map, DX8_DRAW_PIXEL_CONSTANTS, nullptr);
    DxShadUploadPsConstants(&m_record, &map, DX8_DRAW_PIXEL_CONSTANTS, nullptr);
    EXPECT_EQ(Calls("SetPixelShaderConstant"), 1u);
    EXPECT_EQ(m_record.shad->psSent[3][2], 1.0f);
}

using Dx8ShaderDeviceDeathTest = Dx8ShaderDeviceTest;

// Four registers from 92 end at 95, the last of 96, and pass; from 93 they would end at 96 and are
// refused. The zeros written over the bone area do no harm as they change nothing, whereas ones at
// c75 do change it and are refused. Pixel registers stop at 7.
TEST_F(Dx8ShaderDeviceDeathTest, ConstantSettersCheckTheirRegisters) {
    const float zeros[4 * 4] = {}, ones[4] = {1, 1, 1, 1};
    DxSetVsConstants(&m_record, 92, zeros, 4);  // equal to the shadow: nothing to send
    EXPECT_EQ(Calls("SetVertexShaderConstant"), 0u);
    const struct {
        const char* what;
        std::function<void()> run;
        const char* line;
    } cases[] = {
        {"past 96", [&] { DxSetVsConstants(&m_record, 93, zeros, 4); }, "2553"},
        {"bones", [&] { DxSetVsConstants(&m_record, 75, ones, 1); }, "2560"},
        {"pixel 8", [&] { DxSetPsConstant(&m_record, 8, ones); }, "2532"},
    };
    for (const auto& c : cases) {
        // The setter ends the process, so it runs in a child process of the death test, and the
        // parent then reads the report the child left behind.
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.what;
        const std::string report = ExeTestLastReport();
        EXPECT_NE(report.find("DxDev"), std::string::npos) << c.what;
        EXPECT_NE(report.find(c.line), std::string::npos) << c.what;
    }
}

}  // namespace
