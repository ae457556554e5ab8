// The card carousel: view widths and fields of view, path parameters and scroll bounds, the intro,
// keys, clicks, highlight notifications and sounds, edge scrolling, the shared mesh and its model.
#include <cmath>
#include <set>

#include "Base/rtl/File.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/UiApi.h"

namespace {

struct Heard {
    // In the expected lists 6 is a highlight change, 7 a chosen card and 8 a click on a disabled
    // card.
    u32 code;
    u32 flag;  // by mouse or activated; 0 for 8
    u32 index;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> g_heard;

// Parent of the carousels, where their notifications arrive. The argument has two shapes: for a
// disabled card it is the index itself, for the other two codes a pointer to a record. The values
// are copied into g_heard at once; other notifications are ignored.
u32 HolderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == CARD_SELECT_NOTIFY_DISABLED) {
            g_heard.push_back({n->code, 0, static_cast<u32>(n->arg)});
        } else if (n->code == CARD_SELECT_NOTIFY_HIGHLIGHT || n->code == CARD_SELECT_NOTIFY_CHOSEN) {
            const auto* a = reinterpret_cast<const UiCardSelectNotify*>(n->arg);
            g_heard.push_back({n->code, a->flag, a->index});
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// The recorder keeps a sound by its file name, so Played turns the file id into a name before it
// compares.
std::u16string SoundName(u32 file) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    return name;
}

// The formulas of the path, written out for the oracle.
float Param(u32 n, u32 v, u32 i, float scroll) {
    // Neighbours lie 1 / (v - 1) apart and the row is centred on 0.5. With 12 cards and 8
    // positions card 0 is at 0.5 - 11 * 0.5 / 7 = -0.286, off the path, whose ends are 0 and 1.
    return 0.5f - float(n - 1) * 0.5f / float(v - 1) + float(i) / float(v - 1) + scroll;
}
// The furthest the row may scroll either way: (5.5 - 4 + 2) / 7 = 0.5 for 12 cards and 8
// positions. At that scroll card 0 lies at -0.286 + 0.5 = 0.214, one and a half steps in from the
// end. A row well short of the view gives a negative value.
float Bound(u32 n, u32 v) {
    return ((float(n) - 1) / 2 - float(v) / 2 + 2) / (float(v) - 1);
}

// The last value is the number of visible positions, the v of Param and Bound; most tests pass 8
// to those formulas for this reason.
constexpr UiCardSelectParam SELECTOR = {0.4f, 0.4f, 0, 1, 1, 8};

class UiCardSelectTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_heard.clear();
        // It is the parent of each carousel, so it must exist before them. The sound calls are
        // cleared after it is made, so that a test starts with an empty record.
        holder = Make(HolderProc, 0, 0, 0, 0, 1280, 1024);
        SndRecordedCalls().clear();
    }

    // By default a carousel starts at 100, 100, so one of 400 by 400 ends at 500 and has its
    // centre at 300, 300. The pointer positions in the tests rely on this.
    u32 Carousel(float w, float h, const UiCardSelectParam& p = SELECTOR, float x = 100, float y = 100) {
        return Make(UiCardSelectProc, reinterpret_cast<uptr>(&p), 0, x, y, w, h, holder);
    }
    // Bit i of the mask enables card i, so 0b1011 disables card 2 of four. The mask has 32 bits,
    // which limits count to 32.
    static void AddCards(u32 frame, u32 count, u32 enabledMask = ~0u) {
        for (u32 i = 0; i < count; ++i) {
            const UiCardSelectAdd a = {(enabledMask >> i) & 1, nullptr, 0, 0, 1, 1};
            FrameSendMsg(frame, CARD_SELECT_ADD, reinterpret_cast<uptr>(&a), 0);
        }
    }
    // Hands the draw message straight to the carousel with a chosen time in seconds, so that the
    // animations run by exact steps and not by the clock.
    static void Advance(u32 frame, float dt, u32 times = 1) {
        for (u32 i = 0; i < times; ++i)
            UiCardSelectDeliverForTest(frame, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt));
    }
    static UiCardSelectState State(u32 frame) {
        UiCardSelectState s;
        UiCardSelectGetState(frame, &s);
        return s;
    }
    static UiCardSelectCardState CardOf(u32 frame, u32 i) {
        UiCardSelectCardState c;
        UiCardSelectGetCardState(frame, i, &c);
        return c;
    }
    static i32 Selection(u32 frame) {
        // Starts as -2, which is neither a card nor the -1 of no selection, so a message that
        // writes no answer shows up.
        i32 s = -2;
        FrameSendMsg(frame, CARD_SELECT_GET_SELECTION, 0, reinterpret_cast<uptr>(&s));
        return s;
    }
    static void Key(u32 frame, u32 key) {
        const FrameKeyMsg k = {key, 0, 0};
        UiCardSelectDeliverForTest(frame, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&k));
    }
    // The position is in view coordinates: 0, 0 is the centre and the edges are at -1 and 1.
    // Pointer moves use screen coordinates instead, where x 490 becomes (490 - 100) / 400 * 2 - 1
    // = 0.95.
    static void MouseDown(u32 frame, float x, float y, u32 doubleClick) {
        const FrameMouseMsg m = {1, doubleClick, x, y, 1, 0, 0};
        UiCardSelectDeliverForTest(frame, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m));
    }
    // Counts since the record was last cleared, so a test clears it just before the part it wants
    // to measure.
    static size_t Played(u32 file) {
        size_t n = 0;
        for (const SndCall& c : SndRecordedCalls("SndPlay")) n += c.file == SoundName(file);
        return n;
    }
    // Empties the list as it returns it, so each expectation sees only what came since the take
    // before.
    std::vector<Heard> TakeHeard() {
        std::vector<Heard> out;
        out.swap(g_heard);
        return out;
    }

    u32 holder = 0;
};

TEST_F(UiCardSelectTest, ViewWidthAndFieldOfViewFollowTheFrameAspect) {
    struct Case {
        float w, h, width, fov;
    } cases[] = {
        {1000, 200, 2.4f, 2 * std::atan(0.38366f * 2.4f)},  // wide: the strip is 1.2 card heights high
        {400, 400, 2, 1.3090f},                             // square: the full 75 degrees
    };
    for (const Case& c : cases) {
        const u32 f = Carousel(c.w, c.h);
        const UiCardSelectState s = State(f);
        EXPECT_NEAR(s.viewWidth, c.width, 1e-5) << c.w << " x " << c.h;
        EXPECT_NEAR(s.fieldOfView, c.fov, 1e-5) << c.w << " x " << c.h;
        FrameDestroy(f);
    }
    // Pins the formula used as the expected value to a plain number, so that a wrong constant in
    // the table cannot pass unseen.
    EXPECT_NEAR(2 * std::atan(0.38366f * 2.4f), 1.48836f, 1e-5);
}

TEST_F(UiCardSelectTest, PathParametersPlaceTheRowAroundTheMiddle) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 12);
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_NEAR(CardOf(f, i).pathParam, Param(12, 8, i, 0), 1e-6) << i;
        // Starts as 7, neither of the two answers, to show that the message writes its result.
        u32 inView = 7;
        FrameSendMsg(f, CARD_SELECT_IS_IN_VIEW, i, reinterpret_cast<uptr>(&inView));
        const float p = Param(12, 8, i, 0);
        // Both ends of the path count as in view. Cards 2 and 9 land on 0 and 1 up to rounding, so
        // the order of the float operations in Param decides what is expected of them.
        EXPECT_EQ(inView, p >= 0 && p <= 1 ? 1u : 0u) << i;
    }
    // Calls the formulas without a frame. One card with eight positions gives (0 - 4 + 2) / 7 =
    // -0.286: the bound is returned as it is, not raised to 0.
    for (u32 n : {1u, 5u, 6u, 7u, 12u, 40u})
        for (u32 v : {2u, 4u, 8u}) {
            EXPECT_NEAR(UiCardSelectScrollBound(n, v), Bound(n, v), 1e-6) << n << " " << v;
            EXPECT_NEAR(UiCardSelectPathParam(n, v, n - 1, 0.25f), Param(n, v, n - 1, 0.25f), 1e-6);
        }
}

// Edge scrolling runs while the mouse rests at an edge; the row stays within its bound, and a row
// that fits (N <= V - 2) never moves.
TEST_F(UiCardSelectTest, EdgeScrollingStaysWithinTheBound) {
    struct Case {
        u32 n;
        // Six cards are listed with 0 although the formula gives 0.5 / 7 = 0.071, because a row
        // that fits must not move at all. Seven cards are the shortest row that scrolls, by 1 / 7.
        float bound;  // 0: never scrolls
    } cases[] = {{6, 0}, {7, Bound(7, 8)}, {12, Bound(12, 8)}};
    for (const Case& c : cases) {
        const u32 f = Carousel(400, 400);
        AddCards(f, c.n);
        Move(490, 300);  // the right edge: x = 0.95
        for (u32 i = 0; i < 40; ++i) Advance(f, 0.1f);
        const float right = State(f).scroll.current;
        Move(110, 300);  // the left edge
        // Twice as many steps as before, as the row now has to cross from one bound to the other.
        for (u32 i = 0; i < 80; ++i) Advance(f, 0.1f);
        const float left = State(f).scroll.current;
        if (c.bound == 0) {
            EXPECT_EQ(right, 0) << c.n;
            EXPECT_EQ(left, 0) << c.n;
        } else {
            // Scroll is added to each path parameter, so resting at the right edge drives it down:
            // the row moves left and later cards come in.
            EXPECT_NEAR(right, -c.bound, 1e-6) << c.n;
            EXPECT_NEAR(left, c.bound, 1e-6) << c.n;
        }
        // The pointer leaves before the frame goes, so that the next carousel in the same place
        // does not start with it at an edge.
        Move(700, 700);
        FrameDestroy(f);
        Step();
    }
}

TEST_F(UiCardSelectTest, EdgeScrollingWaitsForTheSpringAndTheMouse) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 12);
    // Outside the frame nothing moves.
    Move(700, 300);
    Advance(f, 0.1f, 5);
    EXPECT_EQ(State(f).scroll.current, 0);
    // A scroll on its way: the spring alone moves the row, the target stays.
    FrameSendMsg(f, CARD_SELECT_SET_SELECTION, 11, 0);
    const float target = State(f).scroll.target;
    // Card 11 starts at 1.286, beyond the right end, so bringing it in needs a negative scroll.
    // Without a real distance to travel the checks on the spring would prove nothing.
    ASSERT_LT(target, -0.1f);
    Move(490, 300);
    Advance(f, 0.01f);
    // The pointer is already at the edge, but the target must not change while the spring is still
    // moving the row.
    EXPECT_EQ(State(f).scroll.target, target);
    EXPECT_LT(State(f).scroll.current, 0);
    // Settled, the edge takes over and moves both.
    Advance(f, 0.1f, 60);
    EXPECT_NEAR(State(f).scroll.current, -Bound(12, 8), 1e-6);
    EXPECT_EQ(State(f).scroll.target, State(f).scroll.current);
}

// Card i starts 0.5 i / (N - 1) s into the intro; the first two frames only advance the phase.
TEST_F(UiCardSelectTest, CardsFlipInOneAfterAnother) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 3);
    FrameSendMsg(f, CARD_SELECT_RESTART_INTRO, 0, 0);
    // Cleared after the restart, so that only the flips of this intro are counted.
    SndRecordedCalls().clear();
    Advance(f, 0.1f, 2);
    EXPECT_EQ(State(f).startPhase, 2u);
    EXPECT_EQ(State(f).introTime, 0);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(CardOf(f, i).flip.current, 0) << i;
    auto started = [&] {
        std::vector<bool> out;
        for (u32 i = 0; i < 3; ++i) out.push_back(CardOf(f, i).flip.current > 0);
        return out;
    };
    Advance(f, 0.1f);  // 0.1 s: card 0 (0 s)
    EXPECT_EQ(started(), (std::vector<bool>{true, false, false}));
    Advance(f, 0.1f);  // 0.2 s
    EXPECT_EQ(started(), (std::vector<bool>{true, false, false}));
    Advance(f, 0.1f);  // 0.3 s: card 1 (0.25 s)
    EXPECT_EQ(started(), (std::vector<bool>{true, true, false}));
    Advance(f, 0.1f);  // 0.4 s
    EXPECT_EQ(started(), (std::vector<bool>{true, true, false}));
    // One step of 0.2 passes over 0.5 s, the start of card 2, so that the rounding of the summed
    // times does not decide the result.
    Advance(f, 0.2f);  // 0.6 s: card 2 (0.5 s)
    EXPECT_EQ(started(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Played(CARD_SELECT_SOUND_FLIP), 3u);
    Advance(f, 0.1f, 30);
    EXPECT_NEAR(CardOf(f, 2).flip.current, 1, 1e-3);
    // The flip sound belongs to the start of a flip: thirty more frames add none to the three.
    EXPECT_EQ(Played(CARD_SELECT_SOUND_FLIP), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(CardOf(f, i).flags & CARD_SELECT_DRAWN) << i;
}

// With one card the start time 0.5 i / (N - 1) would be 0 / 0. The card has to start at time 0 and
// its flip has to stay a finite number.
TEST_F(UiCardSelectTest, ALoneCardFlipsInAtOnce) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 1);
    FrameSendMsg(f, CARD_SELECT_RESTART_INTRO, 0, 0);
    // Two frames go to the start phase, so the third is the first in which time passes and the
    // flip can move.
    Advance(f, 0.05f, 3);
    const UiCardSelectCardState c = CardOf(f, 0);
    EXPECT_GT(c.flip.current, 0);
    EXPECT_TRUE(std::isfinite(c.flip.current));
    EXPECT_TRUE(c.flags & CARD_SELECT_FLIP_SOUND);
    EXPECT_NEAR(c.pathParam, 0.5f, 1e-6);
}

// Two visible positions make a path of one point: it lies at angle 0, the left end.
TEST_F(UiCardSelectTest, TwoVisiblePositionsMakeAPathOfOnePoint) {
    const UiCardSelectParam two = {0.4f, 0.4f, 0, 1, 1, 2};
    const u32 f = Carousel(400, 400, two);
    AddCards(f, 1);
    Advance(f, 0.1f, 20);
    const UiCardSelectCardState c = CardOf(f, 0);
    EXPECT_NEAR(c.pathParam, 0.5f, 1e-6);
    EXPECT_TRUE(c.flags & CARD_SELECT_DRAWN);
    const GrMatrixRecord* placed = GrModelGetTransformRecord(c.pictureModel, 0);
    // Half of the card width plus the view width: (0.4 + 2) / 2 = 1.2 to the left. The parameter
    // is 0.5, yet the card is not in the middle.
    EXPECT_NEAR(placed->m[3], -(0.4f + 2) / 2, 1e-4);  // x of the point: -h
    EXPECT_NEAR(placed->m[11], 0, 1e-4);               // at the ends' depth
}

// Right and Up take the next enabled card, Down and Left the previous one, wrapping and skipping.
TEST_F(UiCardSelectTest, KeysWrapAndSkipDisabledCards) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 4, 0b1011);  // card 2 disabled
    struct Case {
        u32 key;
        // From no selection, 30 takes card 0. Then 31 goes to 1, 30 skips the disabled 2 and goes
        // to 3, and 30 wraps to 0. Backwards, 29 wraps to 3, 28 skips 2 and goes to 1, then to 0,
        // and 29 wraps to 3 again.
        i32 expect;
    } walk[] = {{30, 0}, {31, 1}, {30, 3}, {30, 0}, {29, 3}, {28, 1}, {28, 0}, {29, 3}};
    for (const Case& c : walk) {
        Key(f, c.key);
        EXPECT_EQ(Selection(f), c.expect) << c.key;
        const std::vector<Heard> heard = TakeHeard();
        // One key press sends one notification of the choice, with the flag at 0 because a key
        // does not activate the card.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], (Heard{7, 0, u32(c.expect)}));
    }
    const u32 g = Carousel(400, 400);
    AddCards(g, 1);
    Key(g, 29);  // from none, Left starts at the last card itself
    EXPECT_EQ(Selection(g), 0);
    // Gone before the real key press below, so that only the first carousel is left to take it.
    FrameDestroy(g);
    TakeHeard();
    Key(f, 65);  // not an arrow
    EXPECT_EQ(Selection(f), 3);
    Press(KEY_RIGHT);  // the arrows are registered with the frame system
    EXPECT_EQ(Selection(f), 0);
    Release(KEY_RIGHT);
    // With card 2 disabled from the start, this leaves none enabled. Each step moves the selection
    // on, from 0 to 1 and then to 3, and the last one leaves it on the disabled card 3.
    for (u32 i : {0u, 1u, 3u}) FrameSendMsg(f, CARD_SELECT_DISABLE, i, 0);
    TakeHeard();
    const i32 before = Selection(f);
    Key(f, 30);
    Key(f, 28);
    EXPECT_EQ(Selection(f), before);
    // With no enabled card the search must end and not circle for ever, and a selection that did
    // not move is not reported.
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(UiCardSelectTest, DisablingTheSelectedCardChoosesTheNextEnabledOne) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 4, 0b0111);  // card 3 disabled
    FrameSendMsg(f, CARD_SELECT_SET_SELECTION, 1, 0);
    // Setting the selection by message is silent; only keys, clicks and the move away from a
    // disabled card report a choice.
    EXPECT_TRUE(TakeHeard().empty());
    SndRecordedCalls().clear();
    FrameSendMsg(f, CARD_SELECT_DISABLE, 1, 0);
    EXPECT_EQ(Selection(f), 2);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{7, 0, 2}}));
    EXPECT_EQ(Played(CARD_SELECT_SOUND_CHOSEN), 1u);
    EXPECT_TRUE(CardOf(f, 2).flags & CARD_SELECT_SELECTED);
    FrameSendMsg(f, CARD_SELECT_DISABLE, 2, 0);  // wraps past the disabled card 3
    EXPECT_EQ(Selection(f), 0);
    FrameSendMsg(f, CARD_SELECT_DISABLE, 0, 0);  // none enabled: the selection stays
    EXPECT_EQ(Selection(f), 0);
    FrameSendMsg(f, CARD_SELECT_DISABLE, 3, 0);  // not the selected one
    // Three cards were disabled since the last take but only one notification came, from the move
    // to card 0. Disabling the last enabled card and disabling one that is not selected report
    // nothing.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{7, 0, 0}}));
}

// Three cards of the selector around the middle: card 1 sits at the centre of the view.
TEST_F(UiCardSelectTest, ClicksChooseEnabledCardsAndReportDisabledOnes) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 3, 0b101);
    // Four seconds let the intro finish, so that the cards stand in their places before the
    // clicks.
    Advance(f, 0.1f, 40);
    TakeHeard();
    MouseDown(f, 0, 0, 0);  // card 1, disabled
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{8, 0, 1}}));
    // A click on a disabled card is reported but selects nothing, so the selection is still none.
    EXPECT_EQ(Selection(f), -1);
    for (u32 i = 0; i < 3; ++i) EXPECT_FALSE(CardOf(f, i).flags & CARD_SELECT_SELECTED);
    FrameSendMsg(f, CARD_SELECT_ENABLE, 1, 0);
    MouseDown(f, 0, 0, 0);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{7, 0, 1}}));
    EXPECT_EQ(Selection(f), 1);
    MouseDown(f, 0, 0, 1);  // the second click of a double click
    // The card is reported again although it was already selected; the flag of 1 is what tells an
    // activation from a plain choice.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{7, 1, 1}}));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(bool(CardOf(f, i).flags & CARD_SELECT_SELECTED), i == 1) << i;
    MouseDown(f, 0.95f, 0.95f, 0);  // a corner of the view: no card
    EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(UiCardSelectTest, HighlightChangesNotifyAndPlayButNotInTheFirstFrame) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 3);
    Move(700, 700);
    Advance(f, 0.1f, 40);
    FrameSendMsg(f, CARD_SELECT_RESTART_INTRO, 0, 0);
    // Silent in itself: the highlight it causes is only found and reported in the next frame.
    FrameSendMsg(f, CARD_SELECT_SET_SELECTION, 2, 0);
    TakeHeard();
    SndRecordedCalls().clear();
    Advance(f, 0.1f);  // start phase 1: heard, not played
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{6, 0, 2}}));
    EXPECT_EQ(Played(CARD_SELECT_SOUND_HIGHLIGHT), 0u);
    Key(f, 29);
    TakeHeard();
    Advance(f, 0.1f);
    // One notification for each card whose highlight changed, in card order and not in the order
    // of events: card 1 gained it and card 2 lost it. The record does not say which way it went.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{6, 0, 1}, {6, 0, 2}}));
    EXPECT_EQ(Played(CARD_SELECT_SOUND_HIGHLIGHT), 2u);
    Advance(f, 0.1f, 30);
    EXPECT_TRUE(TakeHeard().empty());
    // The pointer over card 1 (the centre of the view) while card 2 is selected, then away.
    Key(f, 30);
    Advance(f, 0.1f, 30);
    TakeHeard();
    SndRecordedCalls().clear();
    Move(300, 300);
    Advance(f, 0.1f);
    // The flag is 1 because the pointer caused it. Card 2 is not reported, as the selected card
    // keeps its highlight while another is under the pointer.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{6, 1, 1}}));
    EXPECT_EQ(Played(CARD_SELECT_SOUND_HIGHLIGHT), 1u);
    Move(700, 700);
    Advance(f, 0.1f);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{6, 0, 1}}));
}

// Every part of the card faces the camera on the negative-z side: rays from there hit it in each
// quadrant, along the axes and at the centre; from behind they pass through.
TEST_F(UiCardSelectTest, TheMeshFacesTheCameraEverywhere) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 1);
    HandleRecord* model = UiCardSelectMeshModelForTest();
    ASSERT_NE(model, nullptr);
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    // Each quadrant is a group with a transform of its own. All of them are set to identity, so
    // that the rays can be given in the mesh's own coordinates.
    for (u32 g = 0; g < CARD_SELECT_MESH_GROUPS; ++g)
        GrModelSetTransform(model, g, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
    // The mesh reaches 0.1946 from the centre, so these points stay inside it. The value 0 tests
    // the seams, where triangles join two or four quadrants.
    for (const float x : {-0.17f, -0.12f, 0.0f, 0.12f, 0.17f})
        for (const float y : {-0.17f, -0.12f, 0.0f, 0.12f, 0.17f}) {
            float nearest = 1e30f;
            const float front[3] = {x, y, -1}, ahead[3] = {0, 0, 1};
            EXPECT_TRUE(GrModelIntersectRay(model, front, ahead, 0, &nearest, 0)) << x << " " << y;
            // Set back to far away, so that the distance of the first hit cannot limit the second
            // ray.
            nearest = 1e30f;
            const float back[3] = {x, y, 1}, behind[3] = {0, 0, -1};
            EXPECT_FALSE(GrModelIntersectRay(model, back, behind, 0, &nearest, 0)) << x << " " << y;
        }
}

TEST_F(UiCardSelectTest, TheSharedModelLivesFromTheFirstCardToTheLast) {
    ASSERT_EQ(UiCardSelectMeshModelForTest(), nullptr);
    const u32 a = Carousel(400, 400);
    const u32 b = Carousel(400, 400, SELECTOR, 500, 100);
    AddCards(a, 2);
    HandleRecord* model = UiCardSelectMeshModelForTest();
    ASSERT_NE(model, nullptr);
    AddCards(b, 1);
    EXPECT_EQ(UiCardSelectMeshModelForTest(), model);
    EXPECT_EQ(UiCardSelectMeshCardCount(), 3u);
    FrameSendMsg(a, CARD_SELECT_CLEAR, 0, 0);
    // Clearing the first carousel takes its two cards off the count of three; the card of the
    // second one still holds the model.
    EXPECT_EQ(UiCardSelectMeshModelForTest(), model);
    EXPECT_NE(CardOf(b, 0).cardModel, model);  // each card its own clone
    FrameDestroy(b);
    EXPECT_EQ(UiCardSelectMeshModelForTest(), nullptr);
    EXPECT_EQ(UiCardSelectMeshCardCount(), 0u);
    AddCards(a, 1);
    // Only tested for being there: a new model may get the address of the old one, so comparing
    // the two would prove nothing.
    EXPECT_NE(UiCardSelectMeshModelForTest(), nullptr);
}

TEST_F(UiCardSelectTest, CardsOnThePathAreDrawnOnceFlipped) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 12);
    Key(f, 30);  // card 0, scrolled into view
    // At scroll 0 the first card lies at -0.286, off the path. The selection scrolls it in, and
    // four seconds let both the scroll and the intro settle.
    Advance(f, 0.1f, 40);
    Step();
    for (u32 i = 0; i < 12; ++i) {
        const UiCardSelectCardState c = CardOf(f, i);
        const bool on = c.pathParam >= 0 && c.pathParam <= 1;
        EXPECT_EQ(bool(c.flags & CARD_SELECT_DRAWN), on) << i;
        EXPECT_EQ(bool(c.flags & CARD_SELECT_SELECTED), i == 0) << i;
    }
    EXPECT_GE(CardOf(f, 0).pathParam, 0.1f);  // moved in from the left end
    FrameSendMsg(f, CARD_SELECT_RESTART_INTRO, 0, 0);
    Advance(f, 0.1f);
    for (u32 i = 0; i < 12; ++i) EXPECT_FALSE(CardOf(f, i).flags & CARD_SELECT_DRAWN) << i;
}

// Captions decode through the text module and lie over the picture in the card's colour: white
// while enabled, grey once disabled; language 7 stands a vertical caption one character a line.
TEST_F(UiCardSelectTest, CaptionsAreLaidOutPerCardAndLanguage) {
    const u32 f = Carousel(400, 400);
    AddCards(f, 2);
    // The captions are laid out to the picture's size in pixels, so a size of zero would make the
    // rest of the test meaningless.
    ASSERT_GT(State(f).picturePixels[0], 0);
    // Lists text and colour of each caption model of one card, skipping models without a text
    // record.
    auto texts = [&](u32 card) {
        std::vector<std::pair<std::u16string, u32>> out;
        const UiCardSelectCardState c = CardOf(f, card);
        for (u32 i = 0; i < c.captionModelCount; ++i)
            if (const GrTextModelSeen* seen = GrFontGetModelForTest(c.captionModels[i]))
                out.push_back({seen->text, seen->color});
        return out;
    };
    // Sets the caption, then pumps so that the text can be decoded and steps so that the frame
    // takes it up. Without the pump the text may not have arrived yet.
    auto caption = [&](u32 card, u32 flags) {
        const UiCardSelectCaption c = {card, flags, TextMake(4)};  // "_ok"
        FrameSendMsg(f, CARD_SELECT_SET_CAPTION, reinterpret_cast<uptr>(&c), 0);
        Pump();
        Step();
    };
    caption(0, 0);
    EXPECT_EQ(std::u16string(CardOf(f, 0).caption), u"_ok");
    EXPECT_EQ(texts(0), (std::vector<std::pair<std::u16string, u32>>{{u"_ok", 0xFFFFFFFFu}}));
    EXPECT_TRUE(texts(1).empty());
    FrameSendMsg(f, CARD_SELECT_DISABLE, 0, 0);
    // The new colour is there without another pump or step, so disabling has to recolour the
    // caption at once.
    EXPECT_EQ(texts(0), (std::vector<std::pair<std::u16string, u32>>{{u"_ok", 0xFFA0A0A0u}}));

    UiLanguageSetForTest(7);
    caption(1, CARD_SELECT_CAPTION_VERTICAL);
    const auto stacked = texts(1);
    // Put back before the checks: a failed assertion leaves the test, and later tests would then
    // run in language 7.
    UiLanguageSetForTest(0);
    ASSERT_EQ(stacked.size(), 3u);
    EXPECT_EQ(stacked[0].first, u"_");
    EXPECT_EQ(stacked[2].first, u"k");
    EXPECT_TRUE(CardOf(f, 1).flags & CARD_SELECT_VERTICAL);
    // Setting the caption again replaces the stacked models with a single one and clears the
    // vertical flag.
    caption(1, 0);
    EXPECT_FALSE(CardOf(f, 1).flags & CARD_SELECT_VERTICAL);
    EXPECT_EQ(texts(1).size(), 1u);
}

// A plain test without the frame fixture, as the image and the mesh are pure data.
class UiCardSelectMeshTest : public ::testing::Test {};

TEST_F(UiCardSelectMeshTest, RadialTextureFallsOffFromTheCentre) {
    u8 image[CARD_SELECT_RADIAL_SIZE * CARD_SELECT_RADIAL_SIZE * 4];
    UiCardSelectRadialImage(image);
    auto at = [&](u32 row, u32 column) { return image + 4 * (row * CARD_SELECT_RADIAL_SIZE + column); };
    struct Case {
        u32 row, column;
        // The values fit 200 * (1 - d / 16)^2 for a distance d from pixel 16, 16: at 8 it is 200 *
        // 0.25 = 50, at 16 it is 0, and beyond that it stays 0. The alpha is full everywhere, so
        // only the colour fades.
        u8 colour;
    } cases[] = {{16, 16, 200}, {16, 24, 50}, {24, 16, 50}, {0, 0, 0}, {31, 31, 0}, {0, 16, 0}};
    for (const Case& c : cases)
        for (u32 b = 0; b < 3; ++b) EXPECT_EQ(at(c.row, c.column)[b], c.colour) << c.row << " " << c.column;
    for (u32 i = 0; i < CARD_SELECT_RADIAL_SIZE * CARD_SELECT_RADIAL_SIZE; ++i)
        EXPECT_EQ(image[4 * i + 3], 255);
}

TEST_F(UiCardSelectMeshTest, TheMeshIsFourQuadrantsStitchedAlongTheAxes) {
    const UiCardSelectMeshData& mesh = UiCardSelectMesh();
    static_assert(sizeof(UiCardSelectVertex) == 36);
    u32 unitNormals = 0;
    for (const UiCardSelectVertex& v : mesh.vertices) {
        const float x = v.position[0], y = v.position[1];
        // No vertex lies on an axis, so the signs of x and y alone decide its quadrant: 0 and 1
        // are the upper left and right, 2 and 3 the lower left and right.
        ASSERT_NE(x, 0);
        ASSERT_NE(y, 0);
        const u32 quadrant = x < 0 ? (y > 0 ? 0 : 2) : (y > 0 ? 1 : 3);
        EXPECT_EQ(v.group, quadrant);
        EXPECT_LE(std::fabs(x), 0.1946f + 1e-6f);
        EXPECT_LE(std::fabs(y), 0.1946f + 1e-6f);
        EXPECT_GE(v.position[2], -0.0191f - 1e-6f);
        EXPECT_LE(v.position[2], 0.0159f + 1e-6f);
        const float n2 = v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2];
        // Counts normals of length 1 and does not ask it of each vertex; the exact number is
        // checked after the loop.
        unitNormals += std::fabs(n2 - 1) < 1e-4f;
    }
    EXPECT_EQ(unitNormals, 156u);
    u32 spanning = 0;
    std::set<std::array<u16, 3>> seen;
    std::vector<u32> used(CARD_SELECT_MESH_VERTICES);
    for (u32 t = 0; t < CARD_SELECT_MESH_INDICES / 3; ++t) {
        const u16* i = mesh.indices + 3 * t;
        for (u32 k = 0; k < 3; ++k) {
            // Has to stop the test, since the index is used right after to address the counters
            // and the vertices.
            ASSERT_LT(i[k], CARD_SELECT_MESH_VERTICES);
            ++used[i[k]];
        }
        EXPECT_TRUE(i[0] != i[1] && i[1] != i[2] && i[0] != i[2]) << t;
        std::array<u16, 3> key = {i[0], i[1], i[2]};
        // Sorted, so that the same three vertices count as a repeat in whatever order or winding
        // they come.
        std::sort(key.begin(), key.end());
        EXPECT_TRUE(seen.insert(key).second) << t;
        const u32 g0 = mesh.vertices[i[0]].group, g1 = mesh.vertices[i[1]].group,
                  g2 = mesh.vertices[i[2]].group;
        // A triangle whose corners belong to different groups is one of the stitches that close
        // the gap along the axes. There are 50 of them, which leaves 288 that lie within one
        // quadrant.
        spanning += !(g0 == g1 && g1 == g2);
    }
    EXPECT_EQ(CARD_SELECT_MESH_INDICES / 3, 338u);
    EXPECT_EQ(spanning, 50u);
    for (u32 v = 0; v < CARD_SELECT_MESH_VERTICES; ++v) EXPECT_GT(used[v], 0u) << v;
}

using UiCardSelectDeathTest = UiCardSelectTest;

TEST_F(UiCardSelectDeathTest, MisuseIsAFailedCheck) {
    const u32 f = Carousel(400, 400);
    // Valid cards are 0 and 1, so index 2 tests the exact limit. Each death statement runs in a
    // child process, so this carousel serves all of them, and the empty pattern accepts whatever
    // message the check prints.
    AddCards(f, 2);
    const UiCardSelectMaterial material = {2, nullptr};
    const UiCardSelectCaption caption = {2, 0, nullptr};
    EXPECT_DEATH(FrameSendMsg(f, CARD_SELECT_DISABLE, 2, 0), "");
    EXPECT_DEATH(FrameSendMsg(f, CARD_SELECT_ENABLE, 7, 0), "");
    EXPECT_DEATH(FrameSendMsg(f, CARD_SELECT_SET_MATERIAL, reinterpret_cast<uptr>(&material), 0), "");
    EXPECT_DEATH(FrameSendMsg(f, CARD_SELECT_SET_CAPTION, reinterpret_cast<uptr>(&caption), 0), "");
    // One visible position would make the step 1 / (v - 1) a division by zero, so creating the
    // carousel has to fail; two is the smallest number allowed.
    const UiCardSelectParam one = {0.4f, 0.4f, 0, 1, 1, 1};
    EXPECT_DEATH(Carousel(400, 400, one), "");
}

}  // namespace
