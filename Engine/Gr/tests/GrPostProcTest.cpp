// Post-processing without a device: the eased step, the setters' starting points and the update's
// outputs and active flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrPostProc.h"

namespace {

constexpr float kDt = 0.016f;

// The state is global and shared with other tests, so it's reset on both sides of each one. No
// device is created; the setters and PostProcUpdate work on the state alone.
class PostProcStateTest : public testing::Test {
protected:
    void SetUp() override { PostProcResetStateForTest(); }
    void TearDown() override { PostProcResetStateForTest(); }
    static const PostProcState& S() { return PostProcStateForTest(); }
};

TEST(EasedStep, OneStepOfASecondsSmoothingMatchesTheCubicFactor) {
    // x = 2 / 1 x 0.016 = 0.032 and k = 1 / 1.0325175 = 0.9685066.
    EasedValue v{1.0f, 1.0f, 0.0f, 0.0f};
    // The fields are smoothing time, current, target and velocity, so the value starts 1 above its
    // target at rest. One step gives 1.032 x 0.9685066 = 0.9994988 and a velocity of about
    // -0.0619844.
    EasedValueStep(&v, kDt);
    const float k = 0.9685066f;
    EXPECT_NEAR(v.current, (1.0f + 0.032f) * k, 1e-7f);
    EXPECT_NEAR(v.velocity, -2.0f * 0.032f * k, 1e-7f);
}

TEST(EasedStep, EveryFormKeepsAValueAtRestOnItsTarget) {
    // With no offset and no velocity the step has nothing to add, so the checks are exact, even at
    // 1e6 where a small rounding error would show.
    EasedValue one{0.3f, 0.25f, 0.25f, 0.0f};
    EasedVec2 two{0.3f, {-1.0f, 7.0f}, {-1.0f, 7.0f}, {0.0f, 0.0f}};
    EasedVec3 three{0.3f, {0.5f, 0.0f, 1e6f}, {0.5f, 0.0f, 1e6f}, {0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 3; ++i) {
        EasedValueStep(&one, kDt);
        EasedVec2Step(&two, kDt);
        EasedVec3Step(&three, kDt);
    }
    EXPECT_EQ(one.current, 0.25f);
    EXPECT_EQ(one.velocity, 0.0f);
    EXPECT_EQ(two.current[0], -1.0f);
    EXPECT_EQ(two.current[1], 7.0f);
    EXPECT_EQ(three.current[2], 1e6f);
    EXPECT_EQ(three.velocity[0], 0.0f);
}

TEST(EasedStep, VectorComponentsStepAsScalarsUnderTheValuesOwnTime) {
    EasedVec3 v{0.5f, {1.0f, -2.0f, 3.0f}, {0.0f, 4.0f, 3.5f}, {0.1f, 0.0f, -0.2f}};
    EasedVec2 w{0.5f, {1.0f, -2.0f}, {0.0f, 4.0f}, {0.1f, 0.0f}};
    // The step overwrites v, so the starting values are kept to seed the scalar for each
    // component.
    const EasedVec3 before = v;
    EasedVec3Step(&v, 0.05f);
    EasedVec2Step(&w, 0.05f);
    for (int i = 0; i < 3; ++i) {
        EasedValue s{0.5f, before.current[i], before.target[i], before.velocity[i]};
        EasedValueStep(&s, 0.05f);
        EXPECT_EQ(v.current[i], s.current) << i;
        EXPECT_EQ(v.velocity[i], s.velocity) << i;
        // w begins with the first two components of the three-part value, so the same scalars
        // serve for both. Exact equality requires all three forms to do the arithmetic in the same
        // order.
        if (i < 2) {
            EXPECT_EQ(w.current[i], s.current) << i;
        }
    }
}

TEST(EasedStep, AgreesWithTheDampedSpringOfTheMathLibraryToTheLastBits) {
    // Same step; only the evaluation order of the cubic differs.
    EasedValue e{0.7f, 3.0f, -1.0f, 0.5f};
    MathDamped m{0.7f, 3.0f, -1.0f, 0.5f};
    // Thirty steps of 1/30 cover one second, longer than the 0.7 smoothing time, so rounding
    // differences get a chance to build up.
    for (int i = 0; i < 30; ++i) {
        EasedValueStep(&e, 1.0f / 30.0f);
        MathSmoothDamp(&m, 1.0f / 30.0f);
    }
    EXPECT_NEAR(e.current, m.current, 1e-5f);
    EXPECT_NEAR(e.velocity, m.velocity, 1e-5f);
}

TEST(EasedStep, ASmoothingTimeOfZeroLandsInsteadOfPoisoningTheValue) {
    EasedValue v{0.0f, 0.0f, 1.0f, 0.0f};
    EasedValueStep(&v, kDt);
    EXPECT_EQ(v.current, 1.0f);
    EXPECT_EQ(v.velocity, 0.0f);
    // 2 / 1e-38 is 2e38, which still fits a float, but its square doesn't. A test for exactly zero
    // would let that infinity into the cubic.
    EasedValue tiny{1e-38f, 0.0f, 1.0f, 0.0f};
    EasedValueStep(&tiny, 1.0f);
    EXPECT_EQ(tiny.current, 1.0f);
}

TEST_F(PostProcStateTest, StartsFromTheDocumentedValues) {
    EXPECT_EQ(S().strength.smoothTime, 1.0f);
    // The ones are neutral values: full saturation and a white tint change nothing, which is why a
    // fresh state shows no grading.
    EXPECT_EQ(S().baseMotion[1], 1.0f);
    EXPECT_EQ(S().baseTintPair[1], 1.0f);
    EXPECT_EQ(S().baseTintColor[2], 1.0f);
    EXPECT_EQ(S().targets.resetToken, 0xFFFFFFFFu);
    EXPECT_EQ(PostProcIsEnabled(), 0u);
}

TEST_F(PostProcStateTest, FadeOutAtOnceEndsEveryEffectAtTheNextUpdate) {
    const u32 red = 0xFF0000;
    PostProcSetBase(0, 0.1f);
    PostProcFadeIn(0.5f);
    PostProcSetLevel(1.0f);
    PostProcSetParams3(0.2f, 3.0f, 1.0f);
    PostProcSetRange(0.5f, 1.2f);
    PostProcSetTint(&red, 0.6f, 0.5f);
    PostProcUpdate(kDt);
    // These two asserts prove the effects were running; without them the checks after the fade-out
    // could pass on a state that never left its bases.
    ASSERT_GT(S().strength.current, 0.0f);
    ASSERT_GT(S().outLevel, 0.1f);

    // A duration of 0 drops the strength inside the call itself. The set bits and the outputs wait
    // for the next PostProcUpdate.
    PostProcFadeOut(0.0f);
    EXPECT_EQ(S().strength.current, 0.0f);
    EXPECT_EQ(S().strength.smoothTime, 0.5f);  // kept for the next fade
    PostProcUpdate(kDt);
    EXPECT_EQ(S().setBits, 0u);
    EXPECT_EQ(S().outLevel, 0.1f);
    EXPECT_EQ(S().outMotion[0], 0.0f);
    EXPECT_EQ(S().outMotion[1], 1.0f);
    EXPECT_EQ(S().outTintPair[0], 0.0f);
    EXPECT_EQ(S().outTintPair[1], 1.0f);
    for (float c : S().outTintColor) EXPECT_EQ(c, 1.0f);
    // Bloom remains because the base level of 0.1 is itself above the threshold; fading out
    // removes the live effects, not the bases.
    EXPECT_EQ(S().activeFlags, u32(POSTPROC_ACTIVE_BLOOM));
}

TEST_F(PostProcStateTest, FirstSettersStartAtTheBaseAtZeroAmplitudeOrAtTheTarget) {
    PostProcSetBase(0, 0.3f);
    PostProcSetLevel(9.0f);  // leaves a set bit behind, which the reset clears
    PostProcReset();
    PostProcSetBase(0, 0.3f);
    PostProcSetLevel(2.0f);
    EXPECT_EQ(S().level.current, 0.3f);
    EXPECT_EQ(S().level.target, 2.0f);

    PostProcSetParams3(0.4f, 5.0f, 2.0f);
    // Only the amplitude starts from 0, so the distortion grows in from nothing while its other
    // two parameters are right from the first frame.
    EXPECT_EQ(S().distortion.current[0], 0.0f);
    EXPECT_EQ(S().distortion.current[1], 5.0f);
    EXPECT_EQ(S().distortion.current[2], 2.0f);
    EXPECT_EQ(S().phase, 0.0f);

    PostProcSetRange(0.5f, 1.5f);
    EXPECT_EQ(S().motion.current[1], 1.5f);
    // The colour reads as red, green, blue from the third byte down: 0xFF gives 1.0 for red and
    // 0x40 gives 64 / 255, about 0.251, for blue. The top byte 0x80 reaches neither.
    const u32 grey = 0x80FF8040;
    PostProcSetTint(&grey, 0.25f, 0.75f);
    EXPECT_EQ(S().tintPair.current[1], 0.75f);
    EXPECT_NEAR(S().tintColor.current[0], 1.0f, 1e-6f);
    EXPECT_NEAR(S().tintColor.current[2], 0x40 * 0.003921569f, 1e-6f);

    // Later setters only move the targets.
    PostProcSetLevel(5.0f);
    PostProcSetParams3(0.9f, 7.0f, 3.0f);
    // No update has run since the setters, so the current values must be exactly those of the
    // first calls.
    EXPECT_EQ(S().level.current, 0.3f);
    EXPECT_EQ(S().distortion.current[1], 5.0f);
    // 15 is four bits, matching the four setters used; calling one again adds no further bit.
    EXPECT_EQ(S().setBits, 15u);
}

TEST_F(PostProcStateTest, WithOnlyTheStrengthLiveTheOutputsAreTheBases) {
    const u32 c = 0x00204060;
    PostProcSetBaseTint(&c, 0.0f, 1.0f);
    PostProcFadeIn(1.0f);
    PostProcUpdate(kDt);
    // The strength is live here but no setter has marked a value, so nothing is blended and even a
    // strength above 0 raises no flag.
    EXPECT_GT(S().strength.current, 0.0f);
    EXPECT_EQ(S().outLevel, 0.0f);
    EXPECT_NEAR(S().outTintColor[1], 0x40 / 255.0f, 1e-6f);
    EXPECT_EQ(S().activeFlags, 0u);
    PostProcSetBase(0, 0.5f);
    PostProcUpdate(kDt);
    EXPECT_EQ(S().activeFlags, u32(POSTPROC_ACTIVE_BLOOM));
}

TEST_F(PostProcStateTest, WhileLiveTheStrengthTakesTwoStepsPerUpdate) {
    PostProcFadeIn(1.0f);
    PostProcUpdate(kDt);
    // The expected value is built from two separate steps of 0.016. Dropping either one would
    // lengthen every fade.
    EasedValue twice{1.0f, 0.0f, 1.0f, 0.0f};
    EasedValueStep(&twice, kDt);
    EasedValueStep(&twice, kDt);
    EXPECT_EQ(S().strength.current, twice.current);
}

TEST_F(PostProcStateTest, ActiveFlagsFollowTheOutputs) {
    // A flag needs its output strictly above 1/512 = 0.001953125. Saturation counts by its
    // distance below 1: 0.97 grades while 0.98 doesn't.
    struct Case {
        float level, motion, amount, saturation;
        u32 flags;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f, 0},
        {0.0f, 0.0f, 0.0f, 0.97f, POSTPROC_ACTIVE_GRADING},  // saturation alone grades
        {0.0f, 0.0f, 0.0f, 0.98f, 0},
        {0.002f, 0.0f, 0.0f, 1.0f, POSTPROC_ACTIVE_BLOOM},
        {0.001953125f, 0.001953125f, 0.001953125f, 1.0f, 0},  // at the threshold: off
        {0.0f, 0.5f, 0.0f, 1.0f, POSTPROC_ACTIVE_MOTION},
        {1.0f, 0.5f, 0.5f, 1.0f, POSTPROC_ACTIVE_BLOOM | POSTPROC_ACTIVE_MOTION | POSTPROC_ACTIVE_GRADING},
    };
    for (const Case& c : cases) {
        // Each row starts from a clean state, since the update reads bases that an earlier row has
        // set.
        PostProcResetStateForTest();
        // Bases carry the outputs when nothing is live.
        const u32 white = 0xFFFFFF;
        PostProcSetBase(0, c.level);
        PostProcSetBaseTint(&white, c.amount, c.saturation);
        PostProcStateRef().baseMotion[0] = c.motion;
        PostProcUpdate(kDt);
        EXPECT_EQ(S().activeFlags, c.flags) << c.level << " " << c.motion << " " << c.amount << " " << c.saturation;
    }
}

TEST_F(PostProcStateTest, TheTintColourEasesFromItsPreviousOutput) {
    const u32 black = 0;
    PostProcFadeIn(0.0f);  // full strength at once
    PostProcSetTint(&black, 0.5f, 1.0f);
    PostProcUpdate(kDt);
    // Strength 1: the output takes the eased colour itself, not the white base.
    for (float c : S().outTintColor) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(S().outTintPair[0], 0.5f);
    const u32 white = 0xFFFFFF;
    PostProcSetTint(&white, 0.5f, 1.0f);
    // Current and target are set together so that the strength's own easing leaves it at 0.5
    // during the update.
    PostProcStateRef().strength.current = 0.5f;
    PostProcStateRef().strength.target = 0.5f;
    PostProcUpdate(kDt);
    const float eased = S().tintColor.current[0];
    EXPECT_GT(eased, 0.0f);
    // The blend starts from the previous output, black, giving 0 + eased x 0.5. Starting from the
    // white base would give 0.5 + eased x 0.5 instead.
    EXPECT_NEAR(S().outTintColor[0], eased * 0.5f, 1e-6f);
}

TEST_F(PostProcStateTest, DistortionPhaseAdvancesBySpeed) {
    PostProcFadeIn(0.0f);
    PostProcSetParams3(0.1f, 2.0f, 3.0f);
    PostProcUpdate(0.5f);
    // The first setter puts the speed straight at its target, so no easing shortens the advance:
    // 3.0 x 0.5 = 1.5.
    EXPECT_NEAR(S().phase, 1.5f, 1e-6f);
}

// Listen receives only a level and a text, so what it gathers has to live outside the test. The
// test empties it before listening.
std::u16string g_logged;
void Listen(int level, const char16_t* text) {
    if (level == 1) g_logged += text;
}

TEST_F(PostProcStateTest, NonFiniteValuesAreIgnoredWithAWarning) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    g_logged.clear();
    LogAddListener(Listen);
    // One bad argument rejects the whole call: the valid mode 1 mustn't stick either, which the
    // screenMode check below confirms.
    PostProcSetBase(1, inf);
    PostProcSetLevel(nan);
    PostProcSetParams3(0.1f, nan, 1.0f);
    PostProcSetRange(inf, 1.0f);
    const u32 c = 0;
    PostProcSetTint(&c, 0.1f, -inf);
    PostProcSetBaseTint(&c, nan, 1.0f);
    PostProcFadeIn(nan);
    PostProcFadeOut(inf);
    LogRemoveListener(Listen);
    EXPECT_EQ(S().setBits, 0u);
    EXPECT_EQ(S().screenMode, 0u);
    EXPECT_EQ(S().baseTintColor[0], 1.0f);
    EXPECT_EQ(S().strength.smoothTime, 1.0f);
    EXPECT_EQ(S().strength.target, 0.0f);
    EXPECT_NE(g_logged.find(u"PostProcSetLevel"), std::u16string::npos);
    EXPECT_NE(g_logged.find(u"PostProcFadeOut"), std::u16string::npos);
    // An update is run as well, because a NaN that had slipped into the state would surface in the
    // outputs here.
    PostProcUpdate(kDt);
    EXPECT_TRUE(std::isfinite(S().outLevel));
}

}  // namespace
