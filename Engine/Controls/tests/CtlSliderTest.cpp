// The slider: values of fractions, thumb placement, dragging, paging on the timer, keys, measuring,
// the unskinned look, empty ranges and misuse.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Drives a slider on the headless window and compares the notes its parent receives with the value
// it answers and the place of its thumb model. Slider() makes the control, puts a noting skin on
// top and empties the log, so a test sees just what its own input caused. In the expected notes,
// code 6 comes with a press, 7 with a change of value made by mouse, timer or key, and 8 with the
// release. The input helpers step the frame system themselves; Run lets further time pass for
// paging.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Passes every message on, paints included, since CtlTestNotePaint also calls the default
// procedure; the slider therefore still builds its look beneath the notes.
u32 SliderNotingProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code != FRAME_MSG_PAINT) return FrameDefaultProc(msg, value, out);
    return CtlTestNotePaint(msg, value, out, false);
}

constexpr float X = 100, Y = 100;

class CtlSliderTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_ctlParts.clear();
    }
    // A slider at (X, Y) over the range.
    u32 Slider(i32 lo, i32 hi, u32 style = 0, float w = 100, float h = 16) {
        const i32 range[2] = {lo, hi};
        const u32 s = Make(CtlSliderProc, reinterpret_cast<uptr>(range), style | CTL_STYLE_FOCUSABLE, X, Y, w, h);
        FramePushHandler(s, SliderNotingProc, 0);
        // Make has already stepped once without the noting skin, so the content is cleared to get
        // a paint that passes through it.
        FrameClearContent(s);
        Step();
        Notes();
        return s;
    }
    static i32 Value(u32 s) {
        i32 v = -1;
        // The result pointer travels in the value argument here, and out stays 0.
        FrameSendMsg(s, CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
        return v;
    }
    // The thumb's offset from the start of its travel.
    Vec3 ThumbOffset(u32 s) {
        // The step lets a value just set or dragged reach the model before its transform is read.
        Step();
        Array<HandleRecord*> models = LayerOf(s, 5);
        EXPECT_EQ(models.Count(), 1u);
        if (models.IsEmpty()) return {-1, -1, -1};
        const GrMatrixRecord& t = *GrModelGetTransformRecord(models[0], 0);
        return {t.m[3], t.m[7], t.m[11]};
    }
};
using CtlSliderDeathTest = CtlSliderTest;

// Halves go to the even neighbour: 0.25 of 2 is 0.5 and gives 0, 0.75 of 2 is 1.5 and gives 2.
// 0.35f lies just below 0.35, so ten times it stays below 3.5 and gives 3; a product rounded to
// float first would become 3.5 and give 4. The span of the whole i32 range does not fit an i32.
TEST(CtlSliderValueAt, RoundsHalvesToEvenAndStaysInTheRange) {
    const struct {
        i32 lo, hi;
        float fraction;
        i32 want;
    } cases[] = {
        {0, 2, 0.25f, 0},
        {0, 2, 0.75f, 2},
        {0, 2, 0.5f, 1},
        {0, 10, 0.35f, 3},
        {0, 10, 0.36f, 4},
        {-5, 5, 0, -5},
        {-5, 5, 1, 5},
        {INT32_MIN, INT32_MAX, 1, INT32_MAX},
        {INT32_MIN, INT32_MAX, 0.5f, 0},
        // An empty or reversed range has only its minimum.
        {7, 7, 0.5f, 7},
        {7, 3, 0.9f, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CtlSliderValueAt(c.lo, c.hi, c.fraction), c.want) << c.lo << " " << c.hi << " " << c.fraction;
}

TEST_F(CtlSliderTest, TheThumbSitsOnTheValueAlongTheTravel) {
    const u32 s = Slider(0, 10);
    EXPECT_EQ(SizeOf(s), std::make_pair(80.0f, 16.0f));
    FrameSendMsg(s, CTL_SLIDER_SET_VALUE, 3, 0);
    EXPECT_EQ(Value(s), 3);
    // Travel 100 - 8 = 92.
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 27.6f);
    EXPECT_TRUE(Notes().empty());
    // The unskinned look: the track across the middle, the thumb at the start of the travel.
    const struct {
        u32 part, layer;
        FrameRect rect;
        u32 color;
    } want[] = {
        {CTL_SLIDER_PART_THUMB, 5, {0, 0, 8, 16}, 0xFF808080u},
        {CTL_SLIDER_PART_TRACK, 4, {0, 6, 100, 10}, 0xFFC8C8C8u},
    };
    // Still two parts after the value went to 3: the thumb moves by its model's transform, without
    // another paint, which is why its painted rectangle starts at 0.
    ASSERT_EQ(g_ctlParts.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(g_ctlParts[i].part, want[i].part);
        EXPECT_EQ(g_ctlParts[i].layer, want[i].layer);
        EXPECT_EQ(g_ctlParts[i].rect.left, want[i].rect.left);
        EXPECT_EQ(g_ctlParts[i].rect.bottom, want[i].rect.bottom);
        EXPECT_EQ(g_ctlParts[i].rect.right, want[i].rect.right);
        EXPECT_EQ(g_ctlParts[i].rect.top, want[i].rect.top);
        EXPECT_EQ(g_ctlParts[i].color, want[i].color);
    }
    g_ctlParts.clear();
    FrameEnable(s, 0);
    FrameClearContent(s);
    Step();
    ASSERT_FALSE(g_ctlParts.empty());
    EXPECT_EQ(g_ctlParts[0].color, 0xFFC8C8C8u);
}

TEST_F(CtlSliderTest, ADragShowsTheNearerValueAndTheReleaseSnapsToIt) {
    const u32 s = Slider(0, 10);
    Down(X + 4, Y + 8);  // the thumb's centre
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 6, 0)});
    // 31 / 92 of ten steps is 3.37, so the value is 3 and the thumb shows at 27.6, the place of 3,
    // not at 31 under the pointer.
    Move(X + 4 + 31, Y + 8);  // fraction 0.337
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 7, 3)});
    EXPECT_FLOAT_EQ(ThumbOffset(s).x, 27.6f);
    Move(X + 4 + 32, Y + 8);  // still 3
    EXPECT_TRUE(Notes().empty());
    Up(X + 4 + 32, Y + 8);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 8, 3)});
    EXPECT_EQ(Value(s), 3);
    // A drag that ends where it began still reports the value.
    Down(X + 4 + 27.6f, Y + 8);
    // Post cuts coordinates to whole points, so 131.6 goes in as 131. That is still on the thumb,
    // which spans 127.6 to 135.6, and the value stays 3, so no code 7 comes between press and
    // release.
    Up(X + 4 + 27.6f, Y + 8);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(s, 6, 0), Note(s, 8, 3)}));
}

TEST_F(CtlSliderTest, APressOnTheTrackPagesTowardThePointer) {
    const u32 s = Slider(0, 10);
    Down(X + 80, Y + 8);  // fraction (80 - 4) / 92 = 0.83
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(s, 6, 0), Note(s, 7, 1)}));
    Run(220);  // the press's own step took 16 ms
    EXPECT_TRUE(Notes().empty());
    // The press paged once at once; the second page comes between 236 and 266 ms after it.
    Run(30);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 7, 2)});
    // Then a value every tenth of a second, until within half a step of the press.
    std::vector<std::string> want;
    // At 7 the thumb is 0.126 of the travel short of the press, so it pages on; at 8 it is 0.026
    // short, less than half a step (0.05), and the extra 300 ms add nothing.
    for (i32 v = 3; v <= 8; ++v) {
        Run(100);
        want.push_back(Note(s, 7, static_cast<u32>(v)));
    }
    Run(300);
    EXPECT_EQ(Notes(), want);
    Up(X + 80, Y + 8);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 8, 8)});
}

TEST_F(CtlSliderTest, KeysStepByOneAndNothingAtTheEnds) {
    const u32 s = Slider(0, 10, CTL_SLIDER_STYLE_VERTICAL, 16, 100);
    FrameSetFocus(s);
    Tap(28);  // Down raises the value
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 7, 1)});
    EXPECT_FLOAT_EQ(ThumbOffset(s).y, 8.4f);  // travel 100 - 16 = 84
    Tap(31);
    Tap(29);  // at the minimum: nothing
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(s, 7, 0)});
    // Setting the value by message tells the parent nothing, so the empty log below covers both
    // this call and the key at the maximum.
    FrameSendMsg(s, CTL_SLIDER_SET_VALUE, 10, 0);
    Tap(30);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Value(s), 10);
}

TEST_F(CtlSliderTest, AnEmptyRangeHasOnlyItsMinimum) {
    const u32 s = Slider(5, 5);
    EXPECT_EQ(SizeOf(s), std::make_pair(0.0f, 16.0f));
    FrameSendMsg(s, CTL_SLIDER_SET_VALUE, 5, 0);
    FrameSetFocus(s);
    Tap(30);
    Down(X + 80, Y + 8);
    // Long enough for a repeat to fall due, yet no code 7 appears: with a single value there is
    // nowhere to page to. The release still reports that value.
    Run(500);
    Up(X + 80, Y + 8);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(s, 6, 0), Note(s, 8, 5)}));
    EXPECT_EQ(Value(s), 5);
    // A new range keeps the fraction.
    FrameSendMsg(s, CTL_SLIDER_SET_VALUE, 5, 0);
    const i32 range[2] = {0, 4};
    FrameSendMsg(s, CTL_SLIDER_SET_RANGE, reinterpret_cast<uptr>(range), 0);
    // 3 in 0 to 4 is the fraction 0.75, and 0.75 of the wider 0 to 8 is 6. The range has to be set
    // first, as 3 lies outside 5 to 5.
    FrameSendMsg(s, CTL_SLIDER_SET_VALUE, 3, 0);
    const i32 wider[2] = {0, 8};
    FrameSendMsg(s, CTL_SLIDER_SET_RANGE, reinterpret_cast<uptr>(wider), 0);
    EXPECT_EQ(Value(s), 6);
}

// The alias gives the suite a name ending in DeathTest, which googletest runs ahead of other
// suites, while the fixture stays the same. The cases are a value below the minimum, one above the
// maximum and a null result pointer.
TEST_F(CtlSliderDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 s = Slider(0, 10);
    const struct {
        const char* where;
        u32 code;
        uptr value;
    } cases[] = {
        {"CtlSlider(394)", CTL_SLIDER_SET_VALUE, static_cast<uptr>(static_cast<u32>(-1))},
        {"CtlSlider(395)", CTL_SLIDER_SET_VALUE, 11},
        {"CtlSlider(385)", CTL_SLIDER_GET_VALUE, 0},
    };
    for (const auto& c : cases) {
        // The message is sent in a child process, so the slider here outlives the exit and serves
        // the next case.
        EXPECT_EXIT(FrameSendMsg(s, c.code, c.value, 0), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
