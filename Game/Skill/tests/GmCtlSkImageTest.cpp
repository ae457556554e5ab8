// The skill image on the headless frame system over the recording back-end: borders and colours,
// overlay children and their visibility, the timed overlays stepped by hand, the requirement
// markers over a world of the test's own, and the class resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Skill/GmCtlSkCapture.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmCtlSkImageEffect.h"
#include "Game/Skill/GmSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

namespace {

// Drives the skill image through its messages and checks what they leave behind: the state record,
// the child frames by id and layer, and the models in the content layers. The fixture creates the
// images, gives them an archive and a replaced world, and destroys them before either goes away.
// Animated children get their time steps by hand, so the tests choose how many seconds pass.
// Requirement tests change the shared world record first and then broadcast a UI message or call
// the requirement function directly.
constexpr float INF = std::numeric_limits<float>::infinity();

// The world the requirement markers read.
struct World {
    u32 controlled = 0, target = 0, relation = 0, kind = 0, state = 0, item = 0, itemType = 0xFFFFFFFFu;
    bool view = false, observing = false;
    // Counts the item lookups, so a test can show that none took place rather than that one found
    // nothing.
    u32 lookups = 0;
};
// Global because the world's entries are lambdas without captures, used as plain functions, and so
// have no other place to keep state. SetUp resets it, so values don't leak from one test into the
// next.
World g_world;

// The entries are matched by position alone. Relation, kind and state have the same signature, so
// swapping them would still compile and give the requirement code the wrong answers.
const GmCtlSkImageWorld TEST_WORLD = {
    [] { return g_world.controlled; },
    [] { return g_world.target; },
    [](u32 a) { return g_world.view && a == g_world.target; },
    [](u32) { return g_world.relation; },
    [](u32) { return g_world.kind; },
    [](u32) { return g_world.state; },
    [] { return g_world.observing; },
    [](u32 a) { return a == g_world.controlled ? 900u : 0u; },
    [](u32, u32) {
        ++g_world.lookups;
        return g_world.item;
    },
    [](u32) { return g_world.itemType; },
};

// The messages a frame got, noted by a handler pushed over its procedure.
std::vector<u32> g_barCodes;
// Notes the control messages and skips the frame system's own codes below FRAME_MSG_USER. The
// message is passed on afterwards, so the bar still acts on it and can be asked for its value
// while the handler is in place.
u32 NoteBarProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code >= FRAME_MSG_USER) g_barCodes.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

// The record starts zeroed, so a field that isn't given here, such as the weapon mask, adds no
// requirement to the result.
ConstSkill Record(u32 type, u32 flags, u8 profession) {
    ConstSkill s{};
    s.type = type;
    s.flags = flags;
    s.profession = profession;
    return s;
}

class GmCtlSkImageTest : public CtlFixture {
protected:
    // The archive and the test world are in place before a test creates its first image, because
    // an image looks up its icon file and its requirements through them.
    void SetUp() override {
        CtlFixture::SetUp();
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        g_world = {};
        GmCtlSkImageSetWorldForTest(&TEST_WORLD);
        // A fixed seed makes the random choices, and with them a failure, repeat from run to run.
        RandomSeed(7, 11);
    }
    // The frames go first, while the world and the archive they may still read are in place.
    // Closing the archive earlier would pull it from under a placeholder that is waiting for its
    // file.
    void TearDown() override {
        for (u32 f : m_images) FrameDestroy(f);
        Step();
        GmCtlSkImageSetWorldForTest(nullptr);
        m_archive.Close();
        CtlFixture::TearDown();
        // The class resources and the class's use of the cache go with the last image.
        EXPECT_FALSE(GmCtlSkImageClassReady());
        EXPECT_EQ(GmCtlSkImageCacheUses(), 0u);
    }
    // Remembers the image for TearDown, which destroys it. A test that destroyed its image itself
    // would leave a dead id in the list.
    u32 Image(u32 style = 0) {
        const u32 f = Make(GmCtlSkImageProc, 0, style, 0, 0, 56, 56);
        m_images.push_back(f);
        return f;
    }
    static u32 Send(u32 f, u32 code, uptr value = 0, uptr out = 0) {
        return FrameSendMsg(f, code, value, out);
    }
    // Frame messages, delivered as the frame system delivers them.
    static u32 Deliver(u32 f, u32 code, const void* value) {
        return FrameDeliver(&FrameFromId(f)->msg, code, reinterpret_cast<uptr>(value), 0);
    }
    static u32 Kid(u32 f, u32 id) { return FrameGetChild(f, id); }
    static i32 LayerOf(u32 f) { return FrameFromId(f)->relation.layer; }
    // The layers dropped and painted again by a render step, as the frame system paints.
    void Paint(u32 f, u32 mask, float = 0, float = 0) {
        // Bit n of the mask stands for content layer n: 0x20 is layer 5, 0x21 is layers 0 and 5.
        // The step then paints what was cleared.
        FrameClearContentLayers(f, mask);
        Step();
    }
    static u32 Models(u32 f, u32 layer) {
        Array<HandleRecord*> list;
        FrContentAppendLayer(FrameFromId(f), layer, &list);
        return list.Count();
    }
    // Delivers the step to this one frame, so its parent and siblings don't advance with it.
    static void TimeStep(u32 f, float seconds) {
        const float record[2] = {seconds, seconds};
        Deliver(f, FRAME_MSG_TIME_STEP, record);
    }
    // A skill of the constants without any requirement, badge or elite flag.
    static u32 PlainSkill() { return 1; }
    // A skill of type 0 whose target condition is bit 8 (state flag 0x80).
    static u32 TargetSkill() { return 360; }

    // Declared before the archive, so the folder is destroyed after it, as members are destroyed
    // in reverse order.
    OsTestFolder m_dir{"gmskimage"};
    AvTestArchive m_archive;
    std::vector<u32> m_images;
};

// ---- Borders and colours ----

TEST_F(GmCtlSkImageTest, BordersAndTypeColoursFollowTypeEliteProfessionAndStyle) {
    const ConstSkill elite6p10 = Record(6, 4, 10);
    EXPECT_EQ(GmCtlSkImageBorderIndex(&elite6p10, GM_SKIMAGE_STYLE_TYPED), 11u);
    EXPECT_EQ(GmCtlSkImageBorderCell(11), 11u);
    float r[4];
    // In units of 1/512 the rectangle runs from (337, 225) to (447, 335). That fits column 3, row
    // 2 of a grid four cells wide (11 = 2 * 4 + 3), with a pitch of 112 and one unit of inset on
    // each side.
    GmCtlSkImageCellRect(11, r);
    EXPECT_EQ(r[0], 0.658203125f);
    EXPECT_EQ(r[1], 0.439453125f);
    EXPECT_EQ(r[2], 0.873046875f);
    EXPECT_EQ(r[3], 0.654296875f);
    EXPECT_EQ(GmCtlSkImageTypeColour(&elite6p10, GM_SKIMAGE_STYLE_TYPED), 0xFFBE9F49u);
    // Without the typed style: 8 + elite and one colour for all.
    EXPECT_EQ(GmCtlSkImageBorderIndex(&elite6p10, 0), 9u);
    EXPECT_EQ(GmCtlSkImageTypeColour(&elite6p10, 0), 0xFFC3C1BBu);
    EXPECT_EQ(GmCtlSkImageBorderIndex(nullptr, GM_SKIMAGE_STYLE_TYPED), 8u);
    EXPECT_EQ(GmCtlSkImageTypeColour(nullptr, GM_SKIMAGE_STYLE_TYPED), 0xFFFFFFFFu);
    // The rows come in pairs with flags 0 and 4. The elite flag raises the border by one and
    // leaves the colour alone: type 13 gives borders 6 and 7 in one colour.
    const struct {
        u32 type, flags;
        u8 profession;
        u32 border, colour;
    } cases[] = {
        {4, 0, 0, 4, 0xFFE93DB5u},  {4, 4, 0, 5, 0xFFE93DB5u},  {6, 0, 3, 2, 0xFFA8D438u},
        {6, 4, 3, 3, 0xFFA8D438u},  {8, 0, 0, 0, 0xFFDFB13Eu},  {8, 4, 0, 1, 0xFFDFB13Eu},
        {13, 0, 0, 6, 0xFF4E9C49u}, {13, 4, 0, 7, 0xFF4E9C49u},
    };
    for (const auto& c : cases) {
        const ConstSkill s = Record(c.type, c.flags, c.profession);
        EXPECT_EQ(GmCtlSkImageBorderIndex(&s, GM_SKIMAGE_STYLE_TYPED), c.border) << c.type << " " << c.flags;
        EXPECT_EQ(GmCtlSkImageTypeColour(&s, GM_SKIMAGE_STYLE_TYPED), c.colour) << c.type;
    }
}

TEST_F(GmCtlSkImageTest, AnImageWithoutASkillDrawsTheDefaultIconInBorder8) {
    const u32 f = Image(GM_SKIMAGE_STYLE_TYPED);
    ASSERT_TRUE(GmCtlSkImageClassReady());
    // The class holds the default icon for its lifetime.
    EXPECT_EQ(GmCtlTextureCacheReferences(GmCtlSkImageCache(), GM_SKIMAGE_DEFAULT_ICON), 1u);
    Paint(f, 0x20);
    const GmCtlSkImageState s = GmCtlSkImageStateOf(f);
    EXPECT_EQ(s.border, 8u);
    ASSERT_NE(s.model, nullptr);
    // This is the model's own layer number, which is separate from the frame's content layer 5
    // that holds the model.
    EXPECT_EQ(GrModelFromHandle(s.model)->layer, 6u);
    EXPECT_EQ(Models(f, 5), 1u);
    // No icon file: no placeholder.
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_LOADING), 0u);
    // Dimming drops the model for a rebuild with the other material.
    Send(f, CTL_SKIMAGE_SET_DIMMED, 1);
    // The model is gone as soon as the message returns; the new one comes with the next paint. A
    // caller must therefore allow for null between the two.
    EXPECT_EQ(GmCtlSkImageStateOf(f).model, nullptr);
    Paint(f, 0x20);
    EXPECT_EQ(GmCtlSkImageStateOf(f).dimmed, 1u);
    EXPECT_NE(GmCtlSkImageStateOf(f).model, nullptr);
}

TEST_F(GmCtlSkImageTest, TheSkillsIconIsHeldInTheCacheWhileSet) {
    const u32 f = Image();
    const u32 icon = UiGetSkillImageFile(PlainSkill());
    Send(f, CTL_SKIMAGE_SET_SKILL, PlainSkill());
    EXPECT_EQ(GmCtlSkImageStateOf(f).iconFile, icon);
    EXPECT_EQ(GmCtlTextureCacheReferences(GmCtlSkImageCache(), icon), 1u);
    Paint(f, 0x20);
    EXPECT_EQ(GmCtlSkImageStateOf(f).border, 8u);
    // The file is not in the archive: the placeholder shows on layer 0 with the file id.
    const u32 loading = Kid(f, GM_SKIMAGE_CHILD_LOADING);
    ASSERT_NE(loading, 0u);
    EXPECT_EQ(LayerOf(loading), 0);
    // Skill 0 clears the image: its reference on the icon is given back and the placeholder goes
    // at once, without waiting for a paint.
    Send(f, CTL_SKIMAGE_SET_SKILL, 0);
    EXPECT_EQ(GmCtlTextureCacheReferences(GmCtlSkImageCache(), icon), 0u);  // released, still cached
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_LOADING), 0u);
    // The model answer is a clone the caller owns, over the unit square.
    GmCtlSkImageModel answer{};
    Send(f, CTL_SKIMAGE_GET_MODEL, 0, reinterpret_cast<uptr>(&answer));
    ASSERT_NE(answer.model, nullptr);
    EXPECT_NE(answer.model, GmCtlSkImageStateOf(f).model);
    EXPECT_EQ(answer.rect[2], 1.0f);
    EXPECT_EQ(answer.rect[3], 1.0f);
    HandleClose(answer.model);
}

TEST_F(GmCtlSkImageTest, ThePlaceholderFadesOnceTheIconArrives) {
    const u32 f = Image();
    Send(f, CTL_SKIMAGE_SET_SKILL, PlainSkill());
    Paint(f, 0x20);
    const u32 loading = Kid(f, GM_SKIMAGE_CHILD_LOADING);
    ASSERT_NE(loading, 0u);
    const FrameTimerMsg timer = {0, 1.0f};
    // The file is still missing at this first timer, so the placeholder has to survive it. The
    // same message after the write below starts the fade.
    Deliver(loading, FRAME_MSG_TIMER, &timer);
    EXPECT_TRUE(FrameIsValid(loading));
    // Four bytes are no picture, yet they are enough: the placeholder waits for the file to exist,
    // not for an icon that can be drawn.
    const u8 bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(m_archive.Write(UiGetSkillImageFile(PlainSkill()), bytes, sizeof bytes));
    Deliver(loading, FRAME_MSG_TIMER, &timer);
    // The fade needs several runs, and the loop is bounded so that a placeholder that never goes
    // fails the check below instead of hanging the test.
    for (int i = 0; i < 40 && FrameIsValid(loading); ++i) Run(100);
    PropSetCurrent(m_set);
    EXPECT_FALSE(FrameIsValid(loading));
    // With the file present a paint makes no new placeholder.
    Paint(f, 0x20);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_LOADING), 0u);
}

// ---- Overlay children ----

TEST_F(GmCtlSkImageTest, OverlaysTakeTheirLayersAndLetTheMouseThrough) {
    const u32 f = Image();
    const struct {
        u32 code, child;
        i32 layer;
    } cases[] = {
        {CTL_SKIMAGE_SET_DISABLED, 0, 8},     {CTL_SKIMAGE_SET_UNAVAILABLE, 4, 11},
        {CTL_SKIMAGE_SET_MARK, 5, 12},        {CTL_SKIMAGE_SET_HOVER, 8, 13},
        {CTL_SKIMAGE_SET_PENDING, 9, 6},      {CTL_SKIMAGE_SET_ACTIVE, 10, 9},
        {CTL_SKIMAGE_SET_DROP_TARGET, 14, 5},
    };
    for (const auto& c : cases) {
        Send(f, c.code, 1);
        const u32 kid = Kid(f, c.child);
        ASSERT_NE(kid, 0u) << c.child;
        EXPECT_EQ(LayerOf(kid), c.layer) << c.child;
        EXPECT_EQ(FrameFromId(kid)->style & FRAME_STYLE_FILL_PARENT, u32{FRAME_STYLE_FILL_PARENT}) << c.child;
        // Comparing the ids shows that the child was kept. A child destroyed and made again would
        // lose its animation state.
        Send(f, c.code, 1);  // present already: nothing new
        EXPECT_EQ(Kid(f, c.child), kid);
        Send(f, c.code, 0);
        EXPECT_EQ(Kid(f, c.child), 0u) << c.child;
    }
}

// The overlays form a chain: unavailable hides the other three, recharge hides pending, and
// pending hides adrenaline, but only while pending itself is shown. That is why adrenaline is
// visible in the first state, where recharge hides pending, and hidden in the last, where pending
// shows again. Hidden children stay alive and return without a new message.
TEST_F(GmCtlSkImageTest, VisibilityOfRechargeAdrenalinePendingAndUnavailable) {
    const u32 f = Image();
    const GmCtlSkTimes recharge = {3, 12};
    const GmCtlSkAdrenaline adrenaline = {3, 5};
    Send(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&recharge));
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&adrenaline));
    Send(f, CTL_SKIMAGE_SET_PENDING, 1);
    EXPECT_TRUE(FrameIsShown(Kid(f, 12)));
    EXPECT_TRUE(FrameIsShown(Kid(f, 1)));
    EXPECT_FALSE(FrameIsShown(Kid(f, 9)));
    Send(f, CTL_SKIMAGE_SET_UNAVAILABLE, 1);
    EXPECT_TRUE(FrameIsShown(Kid(f, 4)));
    EXPECT_FALSE(FrameIsShown(Kid(f, 12)));
    EXPECT_FALSE(FrameIsShown(Kid(f, 9)));
    EXPECT_FALSE(FrameIsShown(Kid(f, 1)));
    Send(f, CTL_SKIMAGE_SET_UNAVAILABLE, 0);
    Send(f, CTL_SKIMAGE_SET_RECHARGE, 0);
    EXPECT_TRUE(FrameIsShown(Kid(f, 9)));
    EXPECT_FALSE(FrameIsShown(Kid(f, 1)));
}

TEST_F(GmCtlSkImageTest, TheUsableMarkerShowsOnlyWithNothingElse) {
    const u32 f = Image();
    Send(f, CTL_SKIMAGE_SET_USABLE, 1);
    const u32 usable = Kid(f, GM_SKIMAGE_CHILD_USABLE);
    ASSERT_NE(usable, 0u);
    EXPECT_EQ(LayerOf(usable), 7);
    Send(f, CTL_SKIMAGE_SET_PENDING, 1);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_USABLE), 0u);
    // The image remembers that it was marked usable. The child was destroyed when pending came,
    // and it is made again here without a second CTL_SKIMAGE_SET_USABLE.
    Send(f, CTL_SKIMAGE_SET_PENDING, 0);
    EXPECT_NE(Kid(f, GM_SKIMAGE_CHILD_USABLE), 0u);
    Send(f, CTL_SKIMAGE_SET_USABLE, 0);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_USABLE), 0u);
}

TEST_F(GmCtlSkImageTest, AdrenalineFillAndItsBlinkTimer) {
    const u32 f = Image();
    const GmCtlSkAdrenaline part = {3, 5};
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&part));
    const u32 kid = Kid(f, GM_SKIMAGE_CHILD_ADRENALINE);
    ASSERT_NE(kid, 0u);
    EXPECT_EQ(LayerOf(kid), 3);
    EXPECT_FLOAT_EQ(GmCtlSkAdrenalineStateOf(kid).fraction, 0.6f);
    const GmCtlSkAdrenaline full = {5, 5};
    // A full pool needs no fill, so 5 of 5 removes the child just as {0, 0} does; only a part such
    // as 3 of 5 keeps it.
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&full));
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_ADRENALINE), 0u);
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&part));
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, 0);  // null is {0, 0}
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_ADRENALINE), 0u);

    // Timer 25 s, stepped by 1/120 s: the toggles and when they came.
    Send(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&part));
    const u32 a = Kid(f, GM_SKIMAGE_CHILD_ADRENALINE);
    const float timer = 25.0f;
    Send(f, CTL_SKIMAGE_SET_ADRENALINE_TIMER, reinterpret_cast<uptr>(&timer));
    std::vector<float> toggles;
    u32 hidden = GmCtlSkAdrenalineStateOf(a).hidden;
    const float step = 1.0f / 120.0f;
    // 26 * 120 steps cover 26 s, one second past the timer, so a toggle after the end would show
    // up as well.
    for (int i = 1; i <= 26 * 120; ++i) {
        TimeStep(a, step);
        const GmCtlSkAdrenalineState s = GmCtlSkAdrenalineStateOf(a);
        // Looking once per step can't miss a toggle: the shortest gap of 1/16 s spans 7.5 steps.
        // Each time noted is rounded to a step, hence the tolerance of two steps in the checks
        // below.
        if (s.hidden != hidden) toggles.push_back(i * step);
        hidden = s.hidden;
    }
    ASSERT_GE(toggles.size(), 10u);
    // The blinking starts about 4 s before the end: 25 - 21.
    EXPECT_GT(toggles.front(), 20.9f);
    EXPECT_LT(toggles.front(), 21.1f);
    // Every third of a second at first, never faster than 1/16 s.
    EXPECT_NEAR(toggles[1] - toggles[0], 1.0f / 3.0f, 2 * step);
    for (size_t i = 1; i < toggles.size(); ++i)
        EXPECT_GE(toggles[i] - toggles[i - 1], 0.0625f - 2 * step) << i;
    EXPECT_EQ(GmCtlSkAdrenalineStateOf(a).hidden, 1u);
    EXPECT_NEAR(toggles.back(), 25.0f, 2 * step);

    // +infinity never blinks.
    const float forever = INF;
    // The fill was left hidden by the timer that ran out. A new timer has to show it again, and 60
    // s of steps must not hide it.
    Send(f, CTL_SKIMAGE_SET_ADRENALINE_TIMER, reinterpret_cast<uptr>(&forever));
    for (int i = 0; i < 600; ++i) TimeStep(a, 0.1f);
    EXPECT_EQ(GmCtlSkAdrenalineStateOf(a).hidden, 0u);
}

TEST_F(GmCtlSkImageTest, TheAnimatedSheetsStepSixteenFramesASecond) {
    const u32 f = Image();
    Send(f, CTL_SKIMAGE_SET_PENDING, 1);
    const u32 p = Kid(f, GM_SKIMAGE_CHILD_PENDING);
    const GmCtlSkSheetState start = GmCtlSkSheetStateOf(p);
    EXPECT_LT(start.frameIndex, 16u);
    EXPECT_GE(start.frameTime, 0.0f);
    EXPECT_LT(start.frameTime, 0.0625f);
    // The start frame may be any of the 16, so the test compares with the state it read, and 15
    // wraps to 0. No remainder is expected: a frame time of 0.03 would reach 0.0925, pass one
    // frame and be set to 0.
    TimeStep(p, 0.0625f);
    EXPECT_EQ(GmCtlSkSheetStateOf(p).frameIndex, (start.frameIndex + 1) % 16);
    EXPECT_EQ(GmCtlSkSheetStateOf(p).frameTime, 0.0f);
}

TEST_F(GmCtlSkImageTest, TheDurationBarDrainsByItself) {
    const u32 f = Image(GM_SKIMAGE_STYLE_TYPED);
    const GmCtlSkTimes half = {5, 10};
    Send(f, CTL_SKIMAGE_SET_DURATION, reinterpret_cast<uptr>(&half));
    const u32 d = Kid(f, GM_SKIMAGE_CHILD_DURATION);
    ASSERT_NE(d, 0u);
    EXPECT_EQ(LayerOf(d), 2);
    const u32 bar = GmCtlSkDurationBarOf(d);
    ASSERT_NE(bar, 0u);
    u32 value = 0, maximum = 0;
    Send(bar, CTL_PROGRESS_GET_VALUE, 0, reinterpret_cast<uptr>(&value));
    Send(bar, CTL_PROGRESS_GET_MAX, 0, reinterpret_cast<uptr>(&maximum));
    // The bar counts in milliseconds: 5 s of 10 s become 5000 of 10000.
    EXPECT_EQ(value, 5000u);
    EXPECT_EQ(maximum, 10000u);
    // Pushed after the first duration was set, so the list holds the messages of the update alone.
    FramePushHandler(bar, NoteBarProc, 0);
    g_barCodes.clear();
    const GmCtlSkTimes later = {8, 10};
    Send(f, CTL_SKIMAGE_SET_DURATION, reinterpret_cast<uptr>(&later));
    // The colour first, then the pulse before the value and the rate (the bar's own messages between).
    auto at = [](u32 code) {
        return std::find(g_barCodes.begin(), g_barCodes.end(), code) - g_barCodes.begin();
    };
    ASSERT_FALSE(g_barCodes.empty());
    EXPECT_EQ(g_barCodes.front(), u32{CTL_PROGRESS_SET_COLOR});
    EXPECT_LT(at(CTL_PROGRESS_FLASH), at(CTL_PROGRESS_SET_VALUE));
    EXPECT_LT(at(CTL_PROGRESS_SET_VALUE), at(CTL_PROGRESS_SET_RATE));
    EXPECT_LT(at(CTL_PROGRESS_SET_RATE), std::ptrdiff_t(g_barCodes.size()));
    g_barCodes.clear();
    const GmCtlSkTimes forever = {INF, 3};
    Send(f, CTL_SKIMAGE_SET_DURATION, reinterpret_cast<uptr>(&forever));
    Send(bar, CTL_PROGRESS_GET_VALUE, 0, reinterpret_cast<uptr>(&value));
    // An infinite remaining time fills the bar. The total of 3 plays no part, or the value would
    // be 3000.
    EXPECT_EQ(value, 10000u);
    Send(f, CTL_SKIMAGE_SET_DURATION, 0);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_DURATION), 0u);
}

TEST_F(GmCtlSkImageTest, TheRechargeClockNotifiesOnceAndTheChildGoes) {
    const u32 f = Image();
    const GmCtlSkTimes pair = {3, 12};
    Send(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&pair));
    const u32 r = Kid(f, GM_SKIMAGE_CHILD_RECHARGE);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(LayerOf(r), 4);
    const GmClock* clock = GmCtlSkRechargeClockOf(r);
    ASSERT_NE(clock, nullptr);
    // Elapsed is the total less the remaining time: 12 - 3 = 9.
    EXPECT_EQ(clock->elapsed, 9.0f);
    EXPECT_EQ(clock->total, 12.0f);
    // 29 steps make 2.9 s, just short of the 3 s left. Sums of 0.1 are not exact, so the end may
    // fall a step late; the next loop allows three and stops once the frame is gone.
    for (int i = 0; i < 29; ++i) TimeStep(r, 0.1f);
    EXPECT_TRUE(FrameIsValid(r));
    for (int i = 0; i < 3 && FrameIsValid(r); ++i) TimeStep(r, 0.1f);
    EXPECT_FALSE(FrameIsValid(r));
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_RECHARGE), 0u);
}

TEST_F(GmCtlSkImageTest, AnIndefiniteRechargeCoversTheIconAndNeverNotifies) {
    const u32 f = Image();
    const GmCtlSkTimes pair = {INF, INF};
    Send(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&pair));
    const u32 r = Kid(f, GM_SKIMAGE_CHILD_RECHARGE);
    ASSERT_NE(r, 0u);
    // Infinity less infinity is not a number, so this pair needs its own case: elapsed starts at
    // 0.
    EXPECT_EQ(GmCtlSkRechargeClockOf(r)->elapsed, 0.0f);
    for (int i = 0; i < 100; ++i) TimeStep(r, 1.0f);
    EXPECT_TRUE(FrameIsValid(r));
    // 15 vertices are the five rows of the whole square, so nothing has been wiped after 100 s.
    EXPECT_EQ(GrDynasetFromHandle(GmCtlSkRechargeClockOf(r)->geometry)->vertexCount, 15u);
    Paint(r, 0x1);
    EXPECT_EQ(Models(r, 0), 1u);
}

TEST_F(GmCtlSkImageTest, KeyGlyphs) {
    // Two runs of keys share the cells 0 to 8: 57 - 49 and 104 - 96 both give 8. Key 44 has no
    // glyph, which the cell 0xFFFFFFFF says.
    const struct {
        u32 key, cell;
    } cases[] = {{49, 0}, {96, 0},  {57, 8},  {104, 8},         {48, 9},
                 {95, 9}, {32, 10}, {43, 21}, {44, 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(GmCtlSkKeyCell(c.key), c.cell) << c.key;
    const u32 f = Image();
    Send(f, CTL_SKIMAGE_SET_KEY, 49);
    const u32 k = Kid(f, GM_SKIMAGE_CHILD_KEY);
    ASSERT_NE(k, 0u);
    EXPECT_EQ(LayerOf(k), 10);
    EXPECT_EQ(GmCtlSkKeyOf(k), 49u);
    Paint(k, 0x1, 24, 24);
    EXPECT_EQ(Models(k, 0), 1u);
    // A key without a glyph keeps the child and leaves it empty, whereas 117 below means no key
    // and removes the child.
    Send(f, CTL_SKIMAGE_SET_KEY, 44);
    Paint(k, 0x1, 24, 24);
    EXPECT_EQ(Models(k, 0), 0u);
    Send(f, CTL_SKIMAGE_SET_KEY, 117);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_KEY), 0u);
}

TEST_F(GmCtlSkImageTest, TheCaptureFlashBrightensFadesAndGoes) {
    const u32 f = Image();
    Send(f, CTL_SKIMAGE_FLASH);
    const u32 c = Kid(f, GM_SKIMAGE_CHILD_CAPTURE);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(LayerOf(c), 14);
    const float step = 0.15f;
    // The flash advances with the draw message, not with the time step. After 0.15 s it is halfway
    // up: half of 255, cut to 127, is 0x7F in each channel.
    Deliver(c, FRAME_MSG_DRAW_BEGIN, &step);
    HGrModel model = GmCtlSkCaptureModelOf(c);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(GrModelGetPart(model, 0)->color, 0x7F7F7F7Fu);
    EXPECT_EQ(GrModelFromHandle(model)->layer, 6u);
    const float rest = 1.0f;
    // The child destroys itself when the fade ends, so its id has to be tested before each further
    // message.
    for (int i = 0; i < 3 && FrameIsValid(c); ++i) Deliver(c, FRAME_MSG_DRAW_BEGIN, &rest);
    EXPECT_FALSE(FrameIsValid(c));
}

// ---- Requirements ----

TEST_F(GmCtlSkImageTest, TheTargetConditionFollowsTheTarget) {
    g_world.controlled = 55;
    const u32 f = Image(GM_SKIMAGE_STYLE_REQUIREMENTS);
    Send(f, CTL_SKIMAGE_SET_SKILL, TargetSkill());
    Send(f, CTL_SKIMAGE_SET_AGENT, 55);
    // No target: unmet, the target icon of bit 8 (index 3).
    u32 q = Kid(f, GM_SKIMAGE_CHILD_REQUIREMENT);
    ASSERT_NE(q, 0u);
    EXPECT_EQ(LayerOf(q), 1);
    GmCtlSkRequirement r = GmCtlSkRequirementOf(q);
    EXPECT_EQ(r.target, 3u);
    EXPECT_EQ(r.unmet, 1u);
    Paint(q, 0x21);
    EXPECT_EQ(Models(q, 0), 1u);  // the tint
    EXPECT_EQ(Models(q, 5), 1u);  // the target icon
    // A target of relation 1 does not count.
    g_world.target = 70;
    g_world.view = true;
    g_world.relation = 1;
    // The state flag is already right here, so the marker can stay unmet only because of the
    // relation.
    g_world.state = 0x80;
    // Changing the world alone does nothing; the image reads it again when a UI message arrives.
    // The child is looked up anew afterwards, since the update may have replaced it.
    FrameBroadcast(0x10000020, 0, 0);
    EXPECT_EQ(GmCtlSkRequirementOf(Kid(f, GM_SKIMAGE_CHILD_REQUIREMENT)).unmet, 1u);
    // Relation 3 with state flag 0x80 meets it, and the markers go.
    g_world.relation = 3;
    // The first word names the agent whose flags changed. It has to be the target, 70, for the
    // image to care.
    const u32 flags[3] = {70, 0x80, 0x80};
    FrameBroadcast(0x10000009, reinterpret_cast<uptr>(flags), 0);
    EXPECT_EQ(Kid(f, GM_SKIMAGE_CHILD_REQUIREMENT), 0u);
}

TEST_F(GmCtlSkImageTest, TheWeaponRequirementReadsTheEquippedItem) {
    g_world.controlled = 55;
    ConstSkill s{};
    // 0x46 is a mask of accepted weapons: 0x40, 0x04 and 0x02. Item type 22 satisfies it, so no
    // icon (9) is left to show; type 2 doesn't, so the icon of the whole mask, 5, appears.
    s.comboReq = 0x46;
    g_world.item = 1234;
    g_world.itemType = 22;
    GmCtlSkRequirement r = GmCtlSkImageRequirements(&s, 55, GM_SKIMAGE_STYLE_REQUIREMENTS);
    EXPECT_EQ(r.weapon, 9u);
    EXPECT_EQ(r.unmet, 0u);
    g_world.itemType = 2;
    r = GmCtlSkImageRequirements(&s, 55, GM_SKIMAGE_STYLE_REQUIREMENTS);
    EXPECT_EQ(r.weapon, 5u);
    EXPECT_EQ(r.unmet, 1u);
    // An unknown item is an empty slot; observing stops before any item is looked up.
    g_world.itemType = 0xFFFFFFFFu;
    EXPECT_EQ(GmCtlSkImageRequirements(&s, 55, GM_SKIMAGE_STYLE_REQUIREMENTS).unmet, 1u);
    g_world.observing = true;
    // The calls above have already counted lookups, so the counter starts again for the observing
    // case.
    g_world.lookups = 0;
    r = GmCtlSkImageRequirements(&s, 55, GM_SKIMAGE_STYLE_REQUIREMENTS);
    EXPECT_EQ(g_world.lookups, 0u);
    EXPECT_EQ(r.unmet, 0u);
    // Without live requirements the weapon is plain information: none.
    g_world.observing = false;
    EXPECT_EQ(GmCtlSkImageRequirements(&s, 55, 0).weapon, 9u);
    // Kinds by first bit; a mask of bit 4 alone has no icon.
    const struct {
        u32 w, index;
    } kinds[] = {{0xB9, 4}, {0x01, 0}, {0x02, 1}, {0x08, 2}, {0x10, 3},
                 {0x20, 6}, {0x40, 7}, {0x80, 8}, {0x04, 9}};
    g_world.itemType = 36;  // bit 0x40
    for (const auto& k : kinds) {
        s.comboReq = k.w;
        const GmCtlSkRequirement q = GmCtlSkImageRequirements(&s, 55, GM_SKIMAGE_STYLE_REQUIREMENTS);
        // The equipped type meets any mask containing 0x40, and a met requirement shows no weapon
        // icon. The row for 0x40 therefore expects 9 instead of its 7.
        EXPECT_EQ(q.weapon, (k.w & 0x40) ? 9u : k.index) << k.w;
    }
}

TEST_F(GmCtlSkImageTest, RequirementRecordsDrawTheirIcons) {
    const u32 f = Image();
    // A type-6 skill has a badge: the requirement child carries it.
    ConstSkill s{};
    s.type = 6;
    EXPECT_EQ(GmCtlSkImageRequirements(&s, 0, 0).badge, 3u);
    const u32 q = FrameCreate(f, FRAME_STYLE_FILL_PARENT, GM_SKIMAGE_CHILD_REQUIREMENT,
                              GmCtlSkRequirementProc, 0, nullptr);
    // In the first three fields 6, 6 and 9 mean no icon. The second and third share one place: {6,
    // 0, 2, 1} draws one icon although both are set, and {1, 0, 2, 1} draws two.
    const struct {
        GmCtlSkRequirement r;
        u32 layer5;
    } cases[] = {{{6, 0, 2, 1}, 1}, {{6, 0, 9, 1}, 1}, {{0, 6, 9, 0}, 1}, {{1, 0, 2, 1}, 2}};
    for (const auto& c : cases) {
        u32 changed = 0;
        FrameSendMsg(q, 65, reinterpret_cast<uptr>(&c.r), reinterpret_cast<uptr>(&changed));
        EXPECT_EQ(changed, 1u);
        // The same record a second time must report no change, which spares the caller a needless
        // repaint.
        FrameSendMsg(q, 65, reinterpret_cast<uptr>(&c.r), reinterpret_cast<uptr>(&changed));
        EXPECT_EQ(changed, 0u);
        FrameClearContentLayers(q, 0x21);
        Paint(q, 0x21);
        EXPECT_EQ(Models(q, 0), c.r.unmet) << c.r.badge << c.r.weapon;
        EXPECT_EQ(Models(q, 5), c.layer5) << c.r.badge << c.r.weapon;
    }
    FrameDestroy(q);
}

TEST_F(GmCtlSkImageTest, SanitisedTimesNeverReachAFailedCheck) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A remaining time that is negative or not a number becomes 0. A total that is not a number or
    // is below the remaining time is raised to it, so {7, 3} becomes {7, 7}. Infinite pairs pass
    // unchanged.
    const struct {
        GmCtlSkTimes in, out;
    } cases[] = {{{nan, 5}, {0, 5}},
                 {{-1, 5}, {0, 5}},
                 {{7, 3}, {7, 7}},
                 {{2, nan}, {2, 2}},
                 {{INF, INF}, {INF, INF}}};
    for (const auto& c : cases) {
        GmCtlSkTimes t = c.in;
        GmCtlSkSanitizeTimes(&t);
        EXPECT_EQ(t.remaining, c.out.remaining);
        EXPECT_EQ(t.total, c.out.total);
    }
    const u32 f = Image();
    // Unsanitised, this pair would give the clock an elapsed time of 3 - 7 = -4.
    GmCtlSkTimes t = {7, 3};
    GmCtlSkSanitizeTimes(&t);
    Send(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&t));
    EXPECT_NE(Kid(f, GM_SKIMAGE_CHILD_RECHARGE), 0u);
}

using GmCtlSkImageDeathTest = GmCtlSkImageTest;

TEST_F(GmCtlSkImageDeathTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 f = Image();
    // 117 is the last value accepted and means no key, so 118 is the first one refused.
    EXPECT_DEATH(Send(f, CTL_SKIMAGE_SET_KEY, 118), "Assertion");
    EXPECT_DEATH(Send(f, CTL_SKIMAGE_SET_SKILL, 3410), "Assertion");
    // Null clears the recharge, duration and adrenaline pairs, but the timer message has to point
    // to a float.
    EXPECT_DEATH(Send(f, CTL_SKIMAGE_SET_ADRENALINE_TIMER, 0), "Assertion");
    // Only images with live requirements subscribe; a UI message reaching another is misuse.
    EXPECT_DEATH(Send(f, 0x10000020), "Assertion");
    // A second class set-up while the resources live.
    FrameMsg msg{};
    msg.code = FRAME_MSG_PROC_REGISTERED;
    EXPECT_DEATH(GmCtlSkImageProc(&msg, 0, 0), "Assertion");
}

}  // namespace
