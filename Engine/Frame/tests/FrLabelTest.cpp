// Frame labels and shortcut texts: decoded through the text module, replaced while pending, and
// decoded again when the font set changes.
#include <map>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrDecodeTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// The initializer runs before main, so the environment is registered by the time the tests start.
testing::Environment* const g_labelDataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

std::map<u32, u32> g_paints;

// Counts paints per frame and still passes each message on, so default handling is unchanged.
u32 PaintCountProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT) ++g_paints[msg->frameId];
    return FrameDefaultProc(msg, value, out);
}

// Text ids count from 1 in the order given to StartDecoding: TextMake(1) is "one" and TextMake(3)
// is "key". Clearing File().arrived holds decodes back; setting it and calling Pump lets them
// finish.
class FrLabelTest : public FrDecodeFixture {
protected:
    void SetUp() override {
        FrDecodeFixture::SetUp();
        // The counts are global and would otherwise carry over from the test before.
        g_paints.clear();
        StartDecoding({u"one", u"two", u"key"});
        labelled = FrameCreate(0, 0, 0, PaintCountProc, 0, nullptr);
        shortcut = FrameCreate(0, 0, 0, PaintCountProc, 0, nullptr);
        const float pos[2] = {10, 10}, size[2] = {100, 20};
        for (u32 f : {labelled, shortcut}) FrameSetRect(f, pos, size);
    }
    std::u16string Label(u32 f) { return FrameGetLabel(f); }

    u32 labelled = 0;
    u32 shortcut = 0;
};

TEST_F(FrLabelTest, ASecondLabelSetWhileTheFirstIsPendingIsTheOneShown) {
    File().arrived = false;
    FrameSetLabel(labelled, TextMake(1));
    FrameSetLabel(labelled, TextMake(2));
    EXPECT_EQ(Label(labelled), u"");
    File().arrived = true;
    Pump();
    EXPECT_EQ(Label(labelled), u"two");
    EXPECT_EQ(std::u16string(FrameGetShortcutText(labelled)), u"");
    EXPECT_EQ(Label(shortcut), u"");
    // Decoded at once now that the strings are cached.
    FrameSetLabel(labelled, TextMake(1));
    EXPECT_EQ(Label(labelled), u"one");
}

TEST_F(FrLabelTest, ANewFontSetDecodesLabelsAgainAndRepaintsTheirFrames) {
    FrameSetLabel(labelled, TextMake(1));
    FrameSetShortcutText(shortcut, TextMake(3));
    Pump();
    Run(16);
    // Forgets the paints caused by the first decode, so only those after the font set change
    // count.
    g_paints.clear();
    PropSetCurrent(m_set);
    FrameSetFontSet(0, 1);
    Run(16);
    EXPECT_EQ(Label(labelled), u"one");
    EXPECT_EQ(std::u16string(FrameGetShortcutText(shortcut)), u"key");
    EXPECT_GT(g_paints[labelled], 0u);
    // A shortcut text is decoded again without repainting its frame, unlike a label.
    EXPECT_EQ(g_paints[shortcut], 0u);
}

TEST_F(FrLabelTest, AFrameGoingAwayTakesItsPendingDecodesAlong) {
    File().arrived = false;
    FrameSetLabel(labelled, TextMake(1));
    FrameSetShortcutText(labelled, TextMake(2));
    // Both decodes are still waiting here, so the Pump below must finish with their frame gone and
    // leave the other frame's label empty.
    FrameDestroy(labelled);
    File().arrived = true;
    Pump();
    EXPECT_EQ(Label(shortcut), u"");
}

}  // namespace
