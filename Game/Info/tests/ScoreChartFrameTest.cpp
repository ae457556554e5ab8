// The score chart window on the headless frame system over the recording back-end, without the
// character module (no rows): the quantity list, the remembered choice and the scroll range of an
// empty chart.
#include <gtest/gtest.h>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Info/ScoreHistory.h"

namespace {

class ScoreChartFrameTest : public CtlFixture {
protected:
    void TearDown() override {
        if (m_chart && FrameIsValid(m_chart)) FrameDestroy(m_chart);
        Step();
        ScoreChartSetColumnForTest(2);
        CtlFixture::TearDown();
    }
    void OpenChart() { m_chart = Make(ScoreChartTopProc, 0, 0, 0, 0, 600, 400); }
    i32 Selection() {
        i32 index = -2;
        FrameSendMsg(FrameGetChild(m_chart, 1), CTL_DROPLIST_GET_SELECTION, reinterpret_cast<uptr>(&index),
                     0);
        return index;
    }
    u32 m_chart = 0;
};

TEST_F(ScoreChartFrameTest, TheQuantitiesComeInTheirOrderAndTheChoiceIsRemembered) {
    OpenChart();
    u32 count = 0;
    FrameSendMsg(FrameGetChild(m_chart, 1), CTL_DROPLIST_GET_COUNT, reinterpret_cast<uptr>(&count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Selection(), 0);  // column 2 is the first item
    // The player picks the second item: column 0.
    FrameNotifyParent(FrameGetChild(m_chart, 1), CTL_DROPLIST_NOTIFY_SELECTED, 1, 0);
    EXPECT_EQ(ScoreChartColumnForTest(), 0u);
    FrameDestroy(m_chart);
    Step();
    OpenChart();
    EXPECT_EQ(Selection(), 1);
}

TEST_F(ScoreChartFrameTest, AnEmptyChartScrollsOverOneLabelStep) {
    OpenChart();
    // Without the form's file the test places the plot itself; its first layout measures the content.
    const float pos[2] = {0, 40}, size[2] = {512, 256};
    FrameSetRect(FrameGetChild(m_chart, 0), pos, size);
    Step();
    i32 range[2] = {-1, -1};
    CtlScrollGetRange(FrameGetChild(m_chart, 2), range);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 32);
}

}  // namespace
