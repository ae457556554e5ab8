// State blocks through the caches on the recording device: only what differs is sent, what a
// previous block set and the new one leaves out goes back to its default.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// Turns the calls recorded since the last GxRecordClearLog into text, in the order they were made.
// Comparing the whole vector therefore also catches a call too many or one out of order.
std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) out.push_back(GxRecordLogLine(i));
    return out;
}

class Dx9StateTest : public Dx9RecordFixture {};
using Dx9StateDeathTest = Dx9StateTest;

TEST_F(Dx9StateTest, RenderBlocksSendOnlyChangesAndDropLeftoversToTheirDefaults) {
    Dx9Device* d = Create();
    // A render block is two mask words, then one value for each set bit in rising bit order. Here
    // bit 19 gets 5 and bit 27 gets 1, so the length is 2 + 2 = 4 words.
    const u32 a[] = {(1u << 19) | (1u << 27), 0, 5, 1};
    Dx9ApplyRenderStates(d, 4, a);
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState(19, 5)", "SetRenderState(27, 1)"}));
    GxRecordClearLog();
    Dx9ApplyRenderStates(d, 4, a);
    EXPECT_EQ(GxRecordLogCount(), 0u);
    // This block leaves out 19 and 27, which the cache still marks as set. Their defaults 2 and 0
    // go out first, then the new value of state 15.
    const u32 b[] = {1u << 15, 0, 1};
    Dx9ApplyRenderStates(d, 3, b);
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState(19, 2)", "SetRenderState(27, 0)",
                                               "SetRenderState(15, 1)"}));
    // The upper mask: a changed value is sent, an equal one is not.
    GxRecordClearLog();
    // Bit 23 of the second word is state 55. State 15 already holds 1 from the block before, so
    // both calls send nothing for it.
    const u32 c[] = {1u << 15, 1u << (55 - 32), 1, 3};
    const u32 e[] = {1u << 15, 1u << (55 - 32), 1, 4};
    Dx9ApplyRenderStates(d, 4, c);
    Dx9ApplyRenderStates(d, 4, e);
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState(55, 3)", "SetRenderState(55, 4)"}));
    // The cache mask has the same layout as a block and marks states that are away from their
    // default, so 55 shows as bit 23 of word 1.
    EXPECT_EQ(d->states.renderMask[1], 1u << 23);
}

TEST_F(Dx9StateTest, AnEmptyStageBlockReturnsTheStageToItsOwnDefaults) {
    Dx9Device* d = Create();
    struct Case {
        u32 stage;
        const char* reset;
    };
    // State 1 defaults to 4 on stage 0 and to 1 on the later stages, so both kinds of stage need a
    // case.
    const Case cases[] = {{2, "SetTextureStageState(2, 1, 1)"}, {0, "SetTextureStageState(0, 1, 4)"}};
    for (const Case& c : cases) {
        const u32 set[] = {1u << 1, 7};
        const u32 empty[] = {0};
        Dx9ApplyStageStates(d, c.stage, 2, set);
        GxRecordClearLog();
        // A stage block has a single mask word. An empty block is still that one word long, and
        // the answer points just past it.
        EXPECT_EQ(Dx9ApplyStageStates(d, c.stage, 1, empty), empty + 1);
        EXPECT_EQ(Log(), std::vector<std::string>{c.reset}) << c.stage;
    }
    // The coordinate index of a later stage comes back as the stage number.
    const u32 index[] = {1u << 11, 0};
    const u32 empty[] = {0};
    // Zero differs from stage 3's own default of 3, so the state is really marked as set and the
    // empty block has something to undo.
    Dx9ApplyStageStates(d, 3, 2, index);
    GxRecordClearLog();
    Dx9ApplyStageStates(d, 3, 1, empty);
    EXPECT_EQ(Log(), std::vector<std::string>{"SetTextureStageState(3, 11, 3)"});
}

TEST_F(Dx9StateTest, SamplerBlocksFollowTheSameRulesAndAnswerTheNextBlock) {
    Dx9Device* d = Create();
    // Two blocks lie back to back: a mask with two values, then a mask with one. The pointer
    // returned for the first, blocks + 3, is where the second begins.
    const u32 blocks[] = {(1u << 5) | (1u << 6), 2, 2, (1u << 6), 3};
    const u32* next = Dx9ApplySamplerStates(d, 4, 3, blocks);
    EXPECT_EQ(next, blocks + 3);
    EXPECT_EQ(Dx9ApplySamplerStates(d, 4, 2, next), blocks + 5);
    // The second block omits state 5, which returns to its default 1 before state 6 changes from 2
    // to 3.
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetSamplerState(4, 5, 2)", "SetSamplerState(4, 6, 2)",
                                               "SetSamplerState(4, 5, 1)", "SetSamplerState(4, 6, 3)"}));
}

TEST_F(Dx9StateTest, SingleRenderStatesSkipWhatTheDeviceHolds) {
    Dx9Device* d = Create();
    Dx9SetRenderState(d, 22, 3);  // the default: nothing to do
    Dx9SetRenderState(d, 22, 1);
    Dx9SetRenderState(d, 22, 1);
    // The mask bit follows the difference from the default, not the fact that a call was made: 1
    // marks state 22, and going back to 3 clears the mark.
    EXPECT_EQ(d->states.renderMask[0], 1u << 22);
    Dx9SetRenderState(d, 22, 3);
    EXPECT_EQ(d->states.renderMask[0], 0u);
    Dx9SetRenderState(d, 7, 1);  // no default: always cached as set
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState(22, 1)", "SetRenderState(22, 3)",
                                               "SetRenderState(7, 1)"}));
}

TEST_F(Dx9StateTest, ResetSendsTheDefaultsOfEveryUnitAndTheConstantShadows) {
    Dx9Device* d = Create();
    const u32 a[] = {1u << 19, 0, 5};
    Dx9ApplyRenderStates(d, 3, a);
    // The cache is destroyed and its pointer cleared so that the reset has to make a new one.
    Dx9ShaderCacheDestroy(d->shaderCache);
    d->shaderCache = nullptr;
    GxRecordClearLog();
    Dx9ResetStates(d);
    EXPECT_NE(d->shaderCache, nullptr);
    EXPECT_EQ(d->states.renderMask[0], 0u);
    const std::vector<std::string> log = Log();
    // The expected order is the render states in rising order, then for each unit its samplers
    // before its stage states. State 7 has no default and so does not appear.
    std::vector<std::string> want = {
        "SetRenderState(8, 3)",  "SetRenderState(15, 0)", "SetRenderState(19, 2)", "SetRenderState(20, 1)",
        "SetRenderState(22, 3)", "SetRenderState(24, 0)", "SetRenderState(25, 8)", "SetRenderState(27, 0)",
        "SetRenderState(34, 0)", "SetRenderState(55, 1)", "SetRenderState(56, 8)"};
    const u32 samplers[][2] = {{1, 1}, {2, 1}, {5, 1}, {6, 1}, {7, 0}, {8, 0}, {10, 1}};
    for (u32 unit = 0; unit < 8; ++unit) {
        for (const auto& s : samplers)
            want.push_back("SetSamplerState(" + std::to_string(unit) + ", " + std::to_string(s[0]) + ", " +
                           std::to_string(s[1]) + ")");
        const u32 colorOp = unit ? 1 : 4, alphaOp = unit ? 1 : 2;
        std::vector<std::pair<u32, u32>> stage = {{1, colorOp}, {2, 2}, {3, 1}, {4, alphaOp}, {5, 2},
                                                  {6, 1},       {7, 0}, {8, 0}, {9, 0},       {10, 0}};
        // The reset sends state 11 for unit 0 only, which makes that unit's list one entry longer
        // than the others.
        if (unit == 0) stage.push_back({11, 0});
        stage.push_back({24, 0});
        for (const auto& s : stage)
            want.push_back("SetTextureStageState(" + std::to_string(unit) + ", " + std::to_string(s.first) +
                           ", " + std::to_string(s.second) + ")");
    }
    // The list holds 11 render states, 8 times 7 + 11 unit states and one extra for unit 0, 156 in
    // all. The two further calls are the constant uploads, pixel before vertex, and the size must
    // hold before the end is cut off below.
    ASSERT_EQ(log.size(), want.size() + 2);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.end() - 2), want);
    const GxCall& pixel = GxRecordLogAt(GxRecordLogCount() - 2);
    const GxCall& vertex = GxRecordLogAt(GxRecordLogCount() - 1);
    EXPECT_STREQ(pixel.name, "SetPixelShaderConstantF");
    EXPECT_STREQ(vertex.name, "SetVertexShaderConstantF");
    EXPECT_NE(GxRecordLogLine(GxRecordLogCount() - 2).find("8"), std::string::npos);
    EXPECT_NE(GxRecordLogLine(GxRecordLogCount() - 1).find("53"), std::string::npos);
}

TEST_F(Dx9StateTest, PlainStatesLeaveOnlyTheBlendedTexturedQuadStates) {
    Dx9Device* d = Create();
    // These blocks leave values that the plain states must clear away, on both stage 0 and stage 1
    // and on a sampler unit other than 0.
    const u32 render[] = {(1u << 8) | (1u << 19), 0, 2, 4};
    const u32 stage[] = {(1u << 1) | (1u << 4), 7, 3};
    const u32 sampler[] = {1u << 1, 3};
    Dx9ApplyRenderStates(d, 4, render);
    Dx9ApplyStageStates(d, 0, 3, stage);
    Dx9ApplyStageStates(d, 1, 3, stage);
    Dx9ApplySamplerStates(d, 2, 2, sampler);
    int fake = 0;
    // The address only has to be non-null, so that there is a pixel shader to unset.
    d->pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(&fake);
    GxRecordClearLog();
    Dx9SetPlainStates(d);
    EXPECT_EQ(d->pixelShader, nullptr);
    EXPECT_STREQ(GxRecordLogAt(0).name, "SetPixelShader");
    const Dx9StateCache& c = d->states;
    // States 19, 20 and 27 hold 5, 6 and 1 against defaults of 2, 1 and 0, so they stay marked.
    // State 8 from the earlier block is no longer marked.
    EXPECT_EQ(c.renderMask[0], (1u << 19) | (1u << 20) | (1u << 27));
    EXPECT_EQ(c.renderMask[1], 0u);
    EXPECT_EQ(c.renderValues[19], 5u);
    EXPECT_EQ(c.renderValues[20], 6u);
    EXPECT_EQ(c.renderValues[27], 1u);
    // Modulate, texture first and point filtering are the defaults; only the others are marked.
    EXPECT_EQ(c.stageMask[0], (1u << 3) | (1u << 4));
    EXPECT_EQ(c.stageValues[0][3], 0u);
    EXPECT_EQ(c.stageValues[0][4], 4u);
    for (u32 unit = 0; unit < DX9_CACHED_UNITS; ++unit) {
        EXPECT_EQ(c.samplerMask[unit], 0u) << unit;
        if (unit) {
            EXPECT_EQ(c.stageMask[unit], 0u) << unit;
        }
    }
    const std::vector<std::string> log = Log();
    for (const char* line :
         {"SetRenderState(8, 3)", "SetTextureStageState(0, 1, 4)", "SetTextureStageState(1, 1, 1)",
          "SetSamplerState(2, 1, 1)", "SetTextureStageState(0, 4, 4)"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    // A second time there is nothing left to change.
    GxRecordClearLog();
    Dx9SetPlainStates(d);
    EXPECT_EQ(GxRecordLogCount(), 0u);
}

TEST_F(Dx9StateDeathTest, BlocksThatDoNotMatchTheirMasksOrDropAStateWithoutDefaultAreFailedChecks) {
    // In this style the test program is started again for each death check, and the child runs the
    // test up to that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Dx9Device* d = Create();
    const u32 bad[] = {1u << 19, 0, 5, 6};
    // One set bit asks for three words, two masks and a value. Four is one too many, and one does
    // not even hold both masks.
    EXPECT_DEATH(Dx9ApplyRenderStates(d, 4, bad), "");
    EXPECT_DEATH(Dx9ApplyRenderStates(d, 1, bad), "");
    EXPECT_DEATH(Dx9ApplyStageStates(d, 0, 3, bad), "");
    EXPECT_DEATH(Dx9ApplySamplerStates(d, 7, 1, bad + 1), "");
    const u32 noDefault[] = {1u << 7, 0, 1};
    const u32 none[] = {0, 0};
    // Setting state 7 works, but leaving it out of the next block fails because there is no
    // default to return to. The listener is added inside the statement because the pattern is
    // matched against the child's standard error.
    EXPECT_DEATH(
        {
            LogAddListener(LogToStderr);
            Dx9ApplyRenderStates(d, 3, noDefault);
            Dx9ApplyRenderStates(d, 2, none);
        },
        "index 7");
}

TEST(Dx9ConstantNameTest, PredefinedNamesOnly) {
    struct Case {
        const char* name;
        u32 index;
    };
    // 54, one past the index of grBones, is the answer for an unknown name. The whole name must
    // match: a missing prefix, a prefix alone and a known name with an extra letter all fail.
    const Case cases[] = {{"grWorld", 3},   {"grBones", 53},      {"grProjection", 0}, {"grWorldViewProj", 5},
                          {"grFoo", 54},    {"World", 54},        {"gr", 54},          {"", 54},
                          {"grWorldX", 54}, {"grLightPtPos7", 38}};
    for (const Case& c : cases) EXPECT_EQ(Dx9ConstantIndexFromName(c.name), c.index) << c.name;
}

}  // namespace
