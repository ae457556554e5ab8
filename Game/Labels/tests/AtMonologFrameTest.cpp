// Speech bubbles on real frames with the cell font of the control tests: the decoded text, its
// processing, the fade timer and re-filtering.
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrParts.h"
#include "Os/PrApi.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/Labels/AtMonolog.h"
#include "Game/Labels/tests/AtTestPrefs.h"

namespace {

class AtMonologFrameTest : public CtlFixture {
protected:
    void SetUp() override {
        // The preferences load before any task exists.
        AtTestPrefsStart();
        CtlFixture::SetUp();
        AtAvoidInit();
    }
    void TearDown() override {
        AtAvoidDestroyAll();
        CtlFixture::TearDown();
        PrSetServices(nullptr);
    }
    // A bubble saying `text` (string 5 shows its argument), decoded.
    u32 Bubble(const char16_t* text, u32 durationMs, u32 cut) {
        const AtMonologRecord r = {7, TextMakeArgs(5, TEXT_ARG_STR1, text, TEXT_ARG_END), durationMs, cut};
        const u32 f = FrameCreate(parent, 0, 0x200 + next++, AtMonologProc, reinterpret_cast<uptr>(&r), nullptr);
        for (int i = 0; i < 4; ++i) Step();
        return f;
    }
    static std::u16string Shown(u32 f) {
        const char16_t* s = AtMonologDisplayForTest(f);
        return s ? std::u16string(s) : u"(none)";
    }
    // The seconds after which the bubble starts to fade, found in steps of 0.05 s.
    static float FadeStart(u32 f) {
        for (int i = 1; i <= 200; ++i) {
            FrTimersAdvance(0.05f);
            FrContentUpdate(0.001f);
            if (FrameGetOpacity(f) < 1) return 0.05f * static_cast<float>(i);
        }
        return -1;
    }
    u32 next = 0;
};

TEST_F(AtMonologFrameTest, DecodedTextIsProcessedAndKeptRaw) {
    const u32 f = Bubble(u"[Sword;12345] is mine", 0, 0);
    EXPECT_EQ(Shown(f), u"[Sword] is mine");
    EXPECT_EQ(std::u16string(AtMonologRawForTest(f)), u"[Sword;12345] is mine");
    const std::u16string s32(32, u'y');
    const u32 g = Bubble(s32.c_str(), 0, 1);
    EXPECT_EQ(Shown(g), std::u16string(28, u'y') + u"...");
    // A stricter level changes what the bubbles show; going back restores the texts, which only
    // the unfiltered copies still hold.
    const uptr strict[2] = {2, 0};
    FrameBroadcast(AT_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<uptr>(strict), 0);
    Step();
    EXPECT_NE(Shown(f), u"[Sword] is mine");
    EXPECT_NE(Shown(g), std::u16string(28, u'y') + u"...");
    const uptr open[2] = {0, 0};
    FrameBroadcast(AT_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<uptr>(open), 0);
    Step();
    EXPECT_EQ(Shown(f), u"[Sword] is mine");
    EXPECT_EQ(Shown(g), std::u16string(28, u'y') + u"...");
    EXPECT_EQ(std::u16string(AtMonologRawForTest(g)), s32);
    // The label measures its text plus 2 each way.
    float size[2] = {};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, f, offered);
    EXPECT_GT(size[0], 2);
    EXPECT_GT(size[1], 2);
}

TEST_F(AtMonologFrameTest, FadeTimes) {
    // A fixed duration whatever the length; else 1 s and 0.075 s a character.
    const u32 fixed = Bubble(std::u16string(60, u'x').c_str(), 4000, 0);
    EXPECT_NEAR(FadeStart(fixed), 4.0f, 0.1f);
    const u32 twenty = Bubble(std::u16string(20, u'x').c_str(), 0, 0);
    EXPECT_NEAR(FadeStart(twenty), 2.5f, 0.1f);
}

}  // namespace
