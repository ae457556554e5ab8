// The colour picker on the headless frame system: swatch placement by rows, the colours' recolouring,
// the selection through clicks and messages, and the swatch's spring while hovered.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/GmCtlColorPick.h"
#include "Text/ConstColor.h"

namespace {

// Creates a picker frame per test and checks what it makes of its parameters, messages, pointer
// moves and time steps. Recolouring is observed through a hook that SetUp installs before the
// picker exists: its calls are collected in a global list, in call order. Everything else is read
// back from the picker's child frames, the frame test log and the state getters for tests. The
// picker is destroyed before TearDown removes the hook. The last test needs no frames and runs the
// spring function alone.
struct Adjusted {
    float v[5];
};
// Global because the hook is a plain function without a context argument. SetUp empties it, so its
// size is the number of recolourings in the current test.
std::vector<Adjusted> g_adjusted;
void NoteAdjust(HandleRecord*, float mode, float v1, float v2, float v3, float v4) {
    g_adjusted.push_back({{mode, v1, v2, v3, v4}});
}

// Twelve distinct values, one for each swatch of the default picker, so that a colour taken from
// the wrong index can show up in the recolouring test.
const u32 BYTES[12] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB};

class GmCtlColorPickTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_adjusted.clear();
        GmCtlColorPickSetAdjustForTest(NoteAdjust);
    }
    void TearDown() override {
        // The placement test destroys its pickers itself and leaves the old id in m_picker, so the
        // id has to be checked before it is destroyed here.
        if (m_picker && FrameIsValid(m_picker)) FrameDestroy(m_picker);
        Step();
        GmCtlColorPickSetAdjustForTest(nullptr);
        CtlFixture::TearDown();
    }
    // The parameters live in a member because the control gets their address, not a copy. The
    // picker sits at 100, 100, which the tests add to a swatch's position to aim the pointer. A
    // second call overwrites m_picker, so the earlier picker must be destroyed first.
    u32 Picker(float w, float h, i32 selected = -1, u32 blank = 0, u32 count = 12, u32 rows = 2) {
        m_param = {BYTES, GM_COLORPICK_SOURCE_BYTE, blank, count, rows, selected};
        m_picker = Make(GmCtlColorPickProc, reinterpret_cast<uptr>(&m_param), 0, 100, 100, w, h);
        return m_picker;
    }
    u32 Swatch(u32 i) const { return FrameGetChild(m_picker, i); }
    // Returns x, y, width and height, with the position relative to the picker and y growing
    // upwards.
    std::vector<float> Place(u32 i) const {
        float pos[2], size[2], parent[2];
        u32 flags = 0;
        FrameGetGeometry(Swatch(i), pos, size, parent, &flags);
        return {pos[0], pos[1], size[0], size[1]};
    }
    static void TimeStep(float seconds) {
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // Counts the content handles the frame has in one layer.
    static u32 Models(u32 f, u32 layer) {
        Array<HandleRecord*> list;
        FrContentAppendLayer(FrameFromId(f), layer, &list);
        return list.Count();
    }
    i32 Selection() const { return GmCtlColorPickSelectedForTest(m_picker); }

    GmColorPickParam m_param = {};
    u32 m_picker = 0;
};

TEST_F(GmCtlColorPickTest, RowsRunDownFromTheTopInCellsOfTheNarrowerFit) {
    struct Case {
        float w, h;
        float cell, secondRow;
    };
    // Twelve colours in two rows make six columns, so a width of 240 gives cells of 40. At height
    // 80 the rows start at 40 and 0. At height 60 the cells stay 40 although 60 / 2 is 30: the
    // first row starts at 60 - 40 = 20 and the second at -20, below the picker's lower edge.
    for (const Case& c : {Case{240, 80, 40, 0}, Case{240, 60, 40, -20}}) {
        SCOPED_TRACE(c.h);
        Picker(c.w, c.h);
        for (u32 i = 0; i < 12; ++i) {
            const float y = i < 6 ? c.h - c.cell : c.secondRow;
            EXPECT_EQ(Place(i), (std::vector<float>{float(i % 6) * c.cell, y, c.cell, c.cell})) << i;
        }
        // TearDown knows only the last picker, so each case removes its own.
        FrameDestroy(m_picker);
        Step();
    }
}

TEST_F(GmCtlColorPickTest, EveryColourIsRecolouredOnceFromItsSourceRecord) {
    Picker(240, 80);
    ASSERT_EQ(g_adjusted.size(), 12u);
    for (u32 i = 0; i < 12; ++i) {
        ConstColorTransform t{};
        ConstColorFromByte(BYTES[i], &t);
        // The order must match the arguments of NoteAdjust, since the values are compared slot by
        // slot.
        const float want[5] = {t.lightness, t.scale1, t.hueAngle, t.saturation, t.scale4};
        for (u32 v = 0; v < 5; ++v) EXPECT_EQ(g_adjusted[i].v[v], want[v]) << i << " " << v;
    }
    // New colours: once more each, the count kept.
    const u32 other[12] = {};
    // Only the array and the new selection are passed, no count: the picker goes on using its 12,
    // so the array must hold that many. The second round brings the calls to 12 + 12 = 24.
    const GmColorPickColors c = {other, 4};
    FrameSendMsg(m_picker, CTL_COLORPICK_SET_COLORS, reinterpret_cast<uptr>(&c), 0);
    EXPECT_EQ(g_adjusted.size(), 24u);
    EXPECT_EQ(Selection(), 4);
    EXPECT_EQ(CtlBtnIsChecked(Swatch(4)), 1u);
}

TEST_F(GmCtlColorPickTest, DyeValuesFromServersResolveWhateverTheirValue) {
    // Both ends of the u32 range are included; each of the three values must still lead to one
    // recolouring.
    const u32 dyes[3] = {0, 15, 0xFFFFFFFFu};
    m_param = {dyes, GM_COLORPICK_SOURCE_DYE, 0, 3, 1, -1};
    m_picker = Make(GmCtlColorPickProc, reinterpret_cast<uptr>(&m_param), 0, 0, 0, 90, 30);
    EXPECT_EQ(g_adjusted.size(), 3u);
}

TEST_F(GmCtlColorPickTest, NoColoursMakeNoSwatch) {
    m_param = {nullptr, GM_COLORPICK_SOURCE_BYTE, 0, 0, 1, -1};
    m_picker = Make(GmCtlColorPickProc, reinterpret_cast<uptr>(&m_param), 0, 0, 0, 90, 30);
    EXPECT_EQ(FrameGetChild(m_picker, 0), 0u);
    EXPECT_TRUE(g_adjusted.empty());
    EXPECT_EQ(Selection(), -1);
}

TEST_F(GmCtlColorPickTest, ABlankFirstSwatchShowsItsFrameOnly) {
    Picker(240, 80, -1, 1);
    EXPECT_EQ(GmCtlColorSwatchStateForTest(Swatch(0)).blank, 1u);
    EXPECT_EQ(GmCtlColorSwatchStateForTest(Swatch(1)).blank, 0u);
    // Both swatches have a model in layer 1, the frame; only the one that is not blank also has
    // one in layer 0.
    EXPECT_EQ(Models(Swatch(0), 1), 1u);
    EXPECT_EQ(Models(Swatch(0), 0), 0u);
    EXPECT_EQ(Models(Swatch(1), 1), 1u);
    EXPECT_EQ(Models(Swatch(1), 0), 1u);
}

TEST_F(GmCtlColorPickTest, SelectionIsNoneUntilChosenAndEveryChoiceReachesTheParent) {
    Picker(240, 80);
    EXPECT_EQ(Selection(), -1);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(CtlBtnIsChecked(Swatch(i)), 0u) << i;
    // Cleared so that the comparison below proves a single notification for this one choice; its
    // last number is the chosen index.
    FrTestLog().clear();
    FrameSendMsg(m_picker, CTL_COLORPICK_SELECT, 3, 0);
    EXPECT_EQ(Selection(), 3);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{std::to_string(m_picker) + " 6 3"}));
    EXPECT_EQ(CtlBtnIsChecked(Swatch(3)), 1u);
    // A click on another swatch: the one group keeps one checked.
    FrTestLog().clear();
    const std::vector<float> at = Place(7);
    // Aims at the middle of the swatch. Swatch 7 is the second in the lower row, at 40, 0 with a
    // size of 40, so the click lands at 160, 120.
    Click(100 + at[0] + at[2] / 2, 100 + at[1] + at[3] / 2);
    EXPECT_EQ(Selection(), 7);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{std::to_string(m_picker) + " 6 7"}));
    EXPECT_EQ(CtlBtnIsChecked(Swatch(3)), 0u);
    EXPECT_EQ(CtlBtnIsChecked(Swatch(7)), 1u);
}

TEST_F(GmCtlColorPickTest, ASelectionPastTheColoursIsAFailedCheck) {
    Picker(240, 80);
    // The valid indices are 0 to 11, so 12 is the first one refused. The check ends the process,
    // which is why it runs as a death test.
    EXPECT_EXIT(FrameSendMsg(m_picker, CTL_COLORPICK_SELECT, 12, 0), testing::ExitedWithCode(1), "");
}

TEST_F(GmCtlColorPickTest, CreatedWithASelectionChecksThatSwatch) {
    Picker(240, 80, 5);
    EXPECT_EQ(Selection(), 5);
    EXPECT_EQ(CtlBtnIsChecked(Swatch(5)), 1u);
    Step();
    // A selected swatch is raised and grown like a hovered one, without any pointer; its child 0
    // is what only the selected swatch shows.
    EXPECT_EQ(GmCtlColorSwatchStateForTest(Swatch(5)).target, 1.0f);
    EXPECT_EQ(FrameFromId(Swatch(5))->relation.layer, 1);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Swatch(5), 0)));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(Swatch(4), 0)));
}

TEST_F(GmCtlColorPickTest, AHoveredSwatchRisesAndGrowsOnItsSpring) {
    Picker(240, 80);
    const u32 s = Swatch(2);
    EXPECT_EQ(GmCtlColorSwatchStateForTest(s).scale, 0.85f);
    EXPECT_EQ(FrameFromId(s)->relation.layer, 0);
    const std::vector<float> at = Place(2);
    Move(100 + at[0] + at[2] / 2, 100 + at[1] + at[3] / 2);
    EXPECT_EQ(FrameFromId(s)->relation.layer, 1);
    GmColorSwatchState st = GmCtlColorSwatchStateForTest(s);
    EXPECT_EQ(st.target, 1.0f);
    // Hovering only sets the target; the scale moves with the time steps.
    EXPECT_EQ(st.scale, 0.85f);
    TimeStep(1.0f / 60);
    st = GmCtlColorSwatchStateForTest(s);
    EXPECT_NEAR(st.scale, 0.860919, 1e-5);
    EXPECT_NEAR(st.velocity, 1.14118, 1e-5);
    // Starts at 1 because one step is already done: 18 steps of 1/60 make 0.3 seconds.
    for (int i = 1; i < 18; ++i) TimeStep(1.0f / 60);
    EXPECT_NEAR(GmCtlColorSwatchStateForTest(s).scale, 1.0, 0.001);
    // Its neighbour stays small and below.
    EXPECT_EQ(GmCtlColorSwatchStateForTest(Swatch(3)).scale, 0.85f);
    EXPECT_EQ(FrameFromId(Swatch(3))->relation.layer, 0);
    // Leaving shrinks it back.
    Move(5, 5);
    EXPECT_EQ(FrameFromId(s)->relation.layer, 0);
    for (int i = 0; i < 60; ++i) TimeStep(1.0f / 60);
    EXPECT_NEAR(GmCtlColorSwatchStateForTest(s).scale, 0.85, 0.001);
}

TEST(GmCtlColorSwatchStep, SettlesOnTheTargetWithoutOvershoot) {
    float scale = 0.85f, velocity = 0;
    // The same start, target and step as the hovered swatch above, hence the same two numbers
    // after one step.
    GmCtlColorSwatchStep(&scale, &velocity, 1.0f, 1.0f / 60);
    EXPECT_NEAR(scale, 0.860919, 1e-5);
    EXPECT_NEAR(velocity, 1.14118, 1e-5);
    for (int i = 0; i < 120; ++i) {
        GmCtlColorSwatchStep(&scale, &velocity, 1.0f, 1.0f / 60);
        // Checked after every step, since an overshoot that swings back would not show in the
        // final value.
        ASSERT_LE(scale, 1.0f) << i;
    }
    EXPECT_NEAR(scale, 1.0, 1e-4);
}

}  // namespace
