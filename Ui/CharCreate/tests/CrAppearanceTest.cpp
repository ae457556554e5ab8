// The appearance pickers: grid geometry, arrow keys, the heads' words, refilling and activation.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/GmCtlColorPick.h"
#include "Game/Items/GmDoll.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Pickers made in one test share the context c, so a field set through it reaches them all by
// broadcast. Tests set the choice counts first, build pickers, then compare what the heads' doll
// records hold before and after a message.
class CrAppearanceTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        // Doll records are kept outside the fixture, so they are cleared here; otherwise the words
        // counters read by WordsOf could include heads of an earlier test.
        GmDollRecordsClear();
        Init(&c);
        // In group 0 a face's value equals its index, which lets the tests store a plain index as
        // the face field. The words checked below are built for profession 1.
        c.group = 0;
        c.profession = 1;
    }
    // The choice count is read while sizing the picker, so g_crFaces and g_crStyles have to be set
    // before this call. The parameter block is a local whose address goes to the picker, so it can
    // be used only until this function returns.
    u32 MakePicker(u32 field, u32 view = 4) {
        const CrPickParam p = {&c, field, view};
        const u32 f = FrameCreate(parent, 256, 0, CrAppearancePickProc, reinterpret_cast<uptr>(&p), nullptr);
        float size[2];
        CrPickSize(CrPickChoiceCount(&c, field), size);
        const float pos[2] = {0, 0};
        FrameSetRect(f, pos, size);
        Step();
        return f;
    }
    static u32 Cell(u32 picker, u32 i) { return FrameGetChild(picker, CR_PICK_FIRST_CELL + i); }
    static u32 WordOf(u32 picker, u32 i) { return GmDollRecordOf(Cell(picker, i))->word; }
    // Counts the words a head has been given. Tests compare it before and after a step, which
    // shows a refill even when the new word equals the old one.
    static u32 WordsOf(u32 picker, u32 i) { return GmDollRecordOf(Cell(picker, i))->words; }
    // Frame-system messages, delivered as the frame system would.
    static void Deliver(u32 frame, u32 code, uptr value) { FrameDeliver(&FrameFromId(frame)->msg, code, value, 0); }
    // The state starts zeroed and the check is not fatal, so a failed query reports an error and
    // still returns defined values.
    static CrPickState State(u32 picker) {
        CrPickState s{};
        EXPECT_TRUE(CrPickGetState(picker, &s));
        return s;
    }
    // Runs the frame system for about `seconds`.
    void Run(float seconds) {
        // The loop adds 0.016 per step and rounds up: Run(0.2f) makes 13 steps, for t from 0 to
        // 0.192.
        for (float t = 0; t < seconds; t += 0.016f) Step();
    }
    CrContext c{};
};

// Cells sit four to a row with a pitch of 73, and the height is 73 per row plus 27. Ten choices
// need three rows, 3 x 73 + 27 = 246; sixteen need four, 319; one needs a single row, 100. The
// width stays 4 x 73 + 16 = 308.
TEST_F(CrAppearanceTest, GridPlacesCellsFromTheTopLeft) {
    float size[2];
    CrPickSize(10, size);
    EXPECT_EQ(size[0], 308.0f);
    EXPECT_EQ(size[1], 246.0f);
    CrPickSize(16, size);
    EXPECT_EQ(size[1], 319.0f);
    CrPickSize(1, size);
    EXPECT_EQ(size[1], 100.0f);
    struct Case {
        u32 index;
        float x, y;
    };
    // y grows upwards, so the first row has the largest y. Index 9 is row 2, column 1: x = 8 + 73
    // = 81 and y = 246 - 3 x 73 - 23 = 4.
    const Case cases[] = {{0, 8, 246 - 73 - 23}, {3, 227, 150}, {4, 8, 246 - 146 - 23}, {9, 81, 246 - 219 - 23}};
    for (const Case& k : cases) {
        float at[2];
        CrPickCellPlace(k.index, 246, at);
        EXPECT_EQ(at[0], k.x) << k.index;
        EXPECT_EQ(at[1], k.y) << k.index;
    }
}

// Keys 29 and 30 step one choice back or forward and wrap at the ends of the list. Keys 28 and 31
// move one row down or up within the column and wrap there. Other keys give -1, meaning no move.
TEST_F(CrAppearanceTest, ArrowKeysWalkTheGrid) {
    struct Case {
        u32 key, from, count;
        i32 to;
    };
    // With ten choices the last row holds only 8 and 9. From 9, key 28 would reach 13, so it wraps
    // to 1, the top of that column; from 2, key 31 goes to 6, because column 2 has no cell in the
    // third row.
    const Case cases[] = {
        {28, 9, 10, 1}, {29, 0, 10, 9}, {30, 9, 10, 0}, {31, 1, 10, 9}, {31, 2, 10, 6}, {28, 2, 10, 6},
        {29, 5, 10, 4}, {30, 3, 10, 4}, {31, 5, 10, 1}, {31, 0, 16, 12}, {28, 12, 16, 0},
        {27, 3, 10, -1}, {32, 3, 10, -1}, {24, 3, 10, -1},
        {28, 0, 0, -1}, {30, 0, 0, -1},  // no choices leave the keys idle
        {30, 40, 10, 1},                 // a value in no list counts as the first choice
        {31, 0, 1, 0}, {28, 0, 1, 0}, {29, 0, 1, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CrPickKeyMove(k.key, k.from, k.count), k.to) << k.key << " " << k.from << " " << k.count;
    // Every move of every list stays inside it.
    for (u32 n = 1; n <= 16; ++n)
        for (u32 from = 0; from < n; ++from)
            for (u32 key = 28; key <= 31; ++key) {
                // Short last rows are where a column wrap could land on a missing cell, so list
                // lengths 1 to 16 are tried from each starting index.
                const i32 m = CrPickKeyMove(key, from, n);
                EXPECT_TRUE(m >= 0 && m < static_cast<i32>(n)) << key << " " << from << " " << n;
            }
}

// A head's word is the character's own word with two fields changed: the picker's field takes the
// head's choice, and the height has all four bits set whatever height the character has.
TEST_F(CrAppearanceTest, PreviewWordReplacesTheFieldAndMaxesTheHeight) {
    for (u32 field : {CR_FIELD_FACE, CR_FIELD_HAIR_STYLE}) {
        for (u32 i : {0u, 2u}) {
            const u32 word = CrPickPreviewWord(&c, field, i);
            EXPECT_EQ(CharCliAppearanceUnpack(field, word), CrFieldValueFromIndex(field, i, 0, c.sex, 1));
            EXPECT_EQ(CharCliAppearanceUnpack(CR_FIELD_HEIGHT, word), 0xFu);
            // Fields outside the picker and the height must come through unchanged, so that a head
            // shows the character's present colours, sex and profession.
            for (u32 other : {CR_FIELD_HAIR_COLOUR, CR_FIELD_SKIN_COLOUR, CR_FIELD_SEX, CR_FIELD_PROFESSION})
                EXPECT_EQ(CharCliAppearanceUnpack(other, word), CrGetAppearanceField(&c, other));
        }
    }
}

// A picker owns a fixed set of CR_PICK_CELLS heads. A change of count shows or hides them and
// resizes the picker, but creates and destroys none.
TEST_F(CrAppearanceTest, TenChoicesHideTheSurplusAndFrameTheChoice) {
    g_crFaces = 10;
    const u32 f = MakePicker(CR_FIELD_FACE);
    EXPECT_EQ(SizeOf(f), std::make_pair(308.0f, 246.0f));
    CrSetAppearanceField(&c, CR_FIELD_FACE, 3);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 1, 0);
    Step();
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) EXPECT_EQ(FrameIsShown(Cell(f, i)), i < 10) << i;
    float at[2];
    // Cell 3 lies at (227, 150), so the mark is expected at (218.9, 142.9). Its side of 85.1
    // exceeds the cell pitch of 73, which makes it overlap the neighbouring cells.
    CrPickCellPlace(3, 246, at);
    const std::vector<float> selection = Rect(FrameGetChild(f, CR_PICK_SELECTION));
    EXPECT_NEAR(selection[0], at[0] - 8.1f, 1e-4);
    EXPECT_NEAR(selection[1], at[1] - 7.1f, 1e-4);
    EXPECT_NEAR(selection[2], 85.1f, 1e-4);
    EXPECT_NEAR(selection[3], 85.1f, 1e-4);
    // The cells are kept when the count shrinks.
    g_crFaces = 3;
    // Changing g_crFaces tells the picker nothing. The profession message makes it count its
    // choices again.
    FrameBroadcast(CR_MSG_PROFESSION_CHANGED, 0, 0);
    Step();
    for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
        EXPECT_NE(Cell(f, i), 0u);
        EXPECT_EQ(FrameIsShown(Cell(f, i)), i < 3) << i;
    }
    // Three choices fit in one row, so the height drops from 246 to 73 + 27 = 100.
    EXPECT_EQ(SizeOf(f), std::make_pair(308.0f, 100.0f));
}

// Refilling is spread over time: the first head gets its word inside the field change itself, and
// the others follow one per tick.
TEST_F(CrAppearanceTest, ActivePickerFillsOneHeadPerTick) {
    g_crFaces = 10;
    const u32 f = MakePicker(CR_FIELD_FACE);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 1, 0);
    // Picks a style other than the current one, because setting the same word again broadcasts
    // nothing and would start no refill.
    CrSetAppearanceField(&c, CR_FIELD_HAIR_STYLE, CrGetAppearanceField(&c, CR_FIELD_HAIR_STYLE) == 1 ? 2 : 1);
    EXPECT_EQ(State(f).filled, 1u);
    EXPECT_EQ(WordOf(f, 0), CrPickPreviewWord(&c, CR_FIELD_FACE, 0));
    // No step has run since the change, so head 1 must still carry the word made with the old
    // style.
    EXPECT_NE(WordOf(f, 1), CrPickPreviewWord(&c, CR_FIELD_FACE, 1));
    Run(0.2f);
    // 1/32 s ticks over 0.2 s: several more, not all at once.
    const u32 filled = State(f).filled;
    // 0.2 s holds about six ticks of 1/32 s besides the head filled at once. The bounds are loose
    // because steps and ticks do not line up exactly.
    EXPECT_GT(filled, 3u);
    EXPECT_LE(filled, 10u);
    Run(0.5f);
    // The two runs span about 22 ticks, well above the nine needed for the remaining heads.
    EXPECT_EQ(State(f).filled, 10u);
    for (u32 i = 0; i < 10; ++i) EXPECT_EQ(WordOf(f, i), CrPickPreviewWord(&c, CR_FIELD_FACE, i)) << i;
}

// A field change concerns a picker only if its heads show that field and it is not the picker's
// own. The active picker then refills; an inactive one sets refillNeeded and catches up on
// activation.
TEST_F(CrAppearanceTest, OnlyTheActivePickerRefillsAndOwnFieldOnlyMovesTheMark) {
    g_crFaces = 6;
    g_crStyles = 6;
    const u32 face = MakePicker(CR_FIELD_FACE);
    const u32 style = MakePicker(CR_FIELD_HAIR_STYLE, 5);
    FrameSendMsg(face, CR_PICK_SET_ACTIVE, 1, 0);
    // 0.4 s is about twelve ticks, enough for six heads, so the activation's own refill is over
    // before the counters are read.
    Run(0.4f);
    const u32 styleWords = WordsOf(style, 0);
    const u32 faceWords = WordsOf(face, 0);
    // Another field: the active picker refills at once, the inactive one waits.
    CrSetAppearanceField(&c, CR_FIELD_HAIR_STYLE, CrFieldIndexFromValue(CR_FIELD_HAIR_STYLE,
                         CrGetAppearanceField(&c, CR_FIELD_HAIR_STYLE), 0, c.sex, 1) == 4 ? 5 : 4);
    // No step lies between the change and this check: the broadcast reaches the picker and head 0
    // is refilled before CrSetAppearanceField returns.
    EXPECT_EQ(WordsOf(face, 0), faceWords + 1);
    EXPECT_EQ(WordOf(face, 0), CrPickPreviewWord(&c, CR_FIELD_FACE, 0));
    EXPECT_EQ(WordsOf(style, 0), styleWords);
    EXPECT_FALSE(State(face).refillNeeded);
    // The style picker's own field moved only its mark.
    EXPECT_FALSE(State(style).refillNeeded);
    // Height and profession fields refill nothing.
    const u32 before = WordsOf(face, 0);
    // The message is broadcast by hand, so no word changes; the words counter shows whether the
    // picker reacted to the field number alone.
    FrameBroadcast(CR_MSG_FIELD_CHANGED, CR_FIELD_HEIGHT, 0);
    FrameBroadcast(CR_MSG_FIELD_CHANGED, CR_FIELD_PROFESSION, 0);
    EXPECT_EQ(WordsOf(face, 0), before);
    EXPECT_FALSE(State(face).refillNeeded);
    // A face change marks the style picker; activating it refills it.
    CrSetAppearanceField(&c, CR_FIELD_FACE, 2);
    EXPECT_TRUE(State(style).refillNeeded);
    const u32 styleBefore = WordsOf(style, 0);
    FrameSendMsg(style, CR_PICK_SET_ACTIVE, 1, 0);
    // Activation does the postponed refill at once for head 0, so its counter rises without a
    // step.
    EXPECT_EQ(WordsOf(style, 0), styleBefore + 1);
    EXPECT_EQ(WordOf(style, 0), CrPickPreviewWord(&c, CR_FIELD_HAIR_STYLE, 0));
}

// A sex change is a refresh, tracked apart from a refill: it rewrites the active picker's heads in
// one go, where a refill goes head by head.
TEST_F(CrAppearanceTest, SexChangeRefreshesOnlyTheActivePicker) {
    g_crFaces = 4;
    g_crStyles = 4;
    const u32 face = MakePicker(CR_FIELD_FACE);
    const u32 style = MakePicker(CR_FIELD_HAIR_STYLE, 5);
    FrameSendMsg(face, CR_PICK_SET_ACTIVE, 1, 0);
    Run(0.3f);
    const u32 faceWords = WordsOf(face, 3), styleWords = WordsOf(style, 3);
    FrameBroadcast(CR_MSG_SEX_CHANGED, 0, 0);
    // Head 3 is the last of the four. Its counter rising before a step runs shows that the refresh
    // does not wait for ticks.
    EXPECT_EQ(WordsOf(face, 3), faceWords + 1);
    EXPECT_EQ(WordsOf(style, 3), styleWords);
    EXPECT_TRUE(State(style).refreshNeeded);
    FrameSendMsg(style, CR_PICK_SET_ACTIVE, 1, 0);
    EXPECT_EQ(WordsOf(style, 3), styleWords + 1);
    EXPECT_FALSE(State(style).refreshNeeded);
}

// At rest the background stays faintly visible at 0.1 while the selection is at 0. Activation
// raises heads, background and selection to 1, and deactivation brings them back to those resting
// values.
TEST_F(CrAppearanceTest, ActivationFadesHeadsBackgroundAndSelection) {
    g_crFaces = 5;
    const u32 f = MakePicker(CR_FIELD_FACE);
    const u32 background = FrameGetChild(f, CR_PICK_BACKGROUND), selection = FrameGetChild(f, CR_PICK_SELECTION);
    EXPECT_NEAR(FrameGetOpacity(background), 0.1f, 1e-5);
    EXPECT_EQ(FrameGetOpacity(selection), 0.0f);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 1, 0);
    for (u32 i = 0; i < 5; ++i) {
        const float phase = GmDollRecordOf(Cell(f, i))->phase;
        EXPECT_TRUE(phase >= 0 && phase < 2) << phase;
    }
    Run(0.25f);
    // A quarter of a second has to land partway through the fade, while the runs of 0.7 s below
    // have to reach its end.
    const float mid = FrameGetOpacity(Cell(f, 0));
    EXPECT_GT(mid, 0.2f);
    EXPECT_LT(mid, 0.8f);
    // Turned round midway, the fade continues from where it was.
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 0, 0);
    Step();
    // One step after the reversal the opacity may differ from mid by 0.1 at most; restarting from
    // 1 or 0 would jump by more than 0.2.
    EXPECT_NEAR(FrameGetOpacity(Cell(f, 0)), mid, 0.1f);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 1, 0);
    Run(0.7f);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(FrameGetOpacity(Cell(f, i)), 1.0f) << i;
        // The head's opacity has to reach its doll record too, not just the frame.
        EXPECT_EQ(GmDollRecordOf(Cell(f, i))->opacity, 1.0f) << i;
    }
    EXPECT_NEAR(FrameGetOpacity(background), 1.0f, 1e-5);
    EXPECT_NEAR(FrameGetOpacity(selection), 1.0f, 1e-5);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 0, 0);
    Run(0.7f);
    EXPECT_EQ(FrameGetOpacity(Cell(f, 0)), 0.0f);
    EXPECT_NEAR(FrameGetOpacity(background), 0.1f, 1e-5);
    EXPECT_NEAR(FrameGetOpacity(selection), 0.0f, 1e-5);
    // Off the appearance step nothing fades.
    c.step = CR_STEP_BODY;
    // Writing c.step directly sends nothing, so the message is broadcast by hand to let the picker
    // read the new step.
    FrameBroadcast(CR_MSG_STEP_CHANGED, 0, 0);
    FrameSendMsg(f, CR_PICK_SET_ACTIVE, 1, 0);
    Run(0.7f);
    EXPECT_EQ(FrameGetOpacity(Cell(f, 0)), 0.0f);
    EXPECT_NEAR(FrameGetOpacity(background), 0.1f, 1e-5);
}

// From index 9 of ten, key 30 wraps to 0. Key 40 is no grid key, so the field must stay at 0.
TEST_F(CrAppearanceTest, KeysSetTheFieldThroughThePicker) {
    g_crFaces = 10;
    const u32 f = MakePicker(CR_FIELD_FACE);
    CrSetAppearanceField(&c, CR_FIELD_FACE, 9);
    const FrameKeyMsg key = {30, 0, 0};
    Deliver(f, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&key));
    EXPECT_EQ(CrFieldIndexFromValue(CR_FIELD_FACE, CrGetAppearanceField(&c, CR_FIELD_FACE), 0, c.sex, 1), 0u);
    const FrameKeyMsg other = {40, 0, 0};
    Deliver(f, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&other));
    EXPECT_EQ(CrFieldIndexFromValue(CR_FIELD_FACE, CrGetAppearanceField(&c, CR_FIELD_FACE), 0, c.sex, 1), 0u);
}

TEST_F(CrAppearanceTest, ClickingAHeadChoosesIt) {
    g_crFaces = 6;
    const u32 f = MakePicker(CR_FIELD_FACE);
    // The press alone makes the choice; no release is delivered. Cell 4 stands for index 4.
    Deliver(Cell(f, 4), FRAME_MSG_MOUSE_DOWN, 0);
    EXPECT_EQ(CrFieldIndexFromValue(CR_FIELD_FACE, CrGetAppearanceField(&c, CR_FIELD_FACE), 0, c.sex, 1), 4u);
    EXPECT_EQ(Clicks(), 1u);
}

// The group's children 0 to 3 are style, hair, face and skin. The first two stack at the left
// edge, the others at the right, and the group keeps one of the four active.
TEST_F(CrAppearanceTest, GroupLaysOutFourPickersInTheCorners) {
    g_crFaces = 8;
    g_crStyles = 4;
    const u32 g = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 0, CrAppearanceProc, reinterpret_cast<uptr>(&c),
                              nullptr);
    Step();
    Step();
    const u32 style = FrameGetChild(g, 0), hair = FrameGetChild(g, 1), face = FrameGetChild(g, 2),
              skin = FrameGetChild(g, 3);
    ASSERT_TRUE(style && hair && face && skin);
    EXPECT_TRUE(State(style).active);
    EXPECT_FALSE(State(face).active);
    const std::vector<float> s = Rect(style), h = Rect(hair), f = Rect(face), k = Rect(skin);
    // Four styles fill one row of height 100. With y growing upwards and a gap of 36 above, the
    // picker's y is 1024 - 100 - 36 = 888.
    EXPECT_EQ(s, (std::vector<float>{20, 1024 - 100 - 36, 308, 100}));
    EXPECT_EQ(h[0], 20.0f);
    EXPECT_EQ(h[1], s[1] - h[3] - 40);
    // Eight faces take two rows, 2 x 73 + 27 = 173 high, so the picker lies at x = 952 and y =
    // 815.
    EXPECT_EQ(f, (std::vector<float>{1280 - 308 - 20, 1024 - 173 - 36, 308, 173}));
    EXPECT_EQ(k[0], f[0]);
    EXPECT_EQ(k[1], f[1] - k[3] - 40);
    // The mouse over a face head makes the face picker the active one.
    const FrameMouseOver over = {FrameGetChild(face, CR_PICK_FIRST_CELL + 2), 0};
    // The message goes to the group and names a head inside the face picker, so the group has to
    // find which picker that head belongs to.
    Deliver(g, FRAME_MSG_MOUSE_OVER_CHANGED, reinterpret_cast<uptr>(&over));
    EXPECT_TRUE(State(face).active);
    EXPECT_FALSE(State(style).active);
    EXPECT_FALSE(State(hair).active);
}

}  // namespace
