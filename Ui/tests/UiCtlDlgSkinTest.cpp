// The window and panel skins: insets and hit parts by flags, the title, the close box, Escape by the
// preference, the placement broadcast and the fill colour.
#include <functional>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Checks skins that are frame procedures, by two routes. Insets, hit parts and single repaints go
// through Call, which hands the procedure a message with chosen flags; the other checks push the
// skin onto a plain frame and let Step run the frame system. What a skin paints is recorded and
// fetched with UiSkinArtTake, which empties the record, so a take before the step under test
// discards older art. Work on the preferences runs inside a timer tick through InTask. The
// listener and the hooks are globals, because a frame procedure carries no captured state.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::vector<u32> g_placed;
u32 PlacedListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_MSG_WINDOW_PLACED) g_placed.push_back(*reinterpret_cast<const u32*>(value));
    return FrameDefaultProc(msg, value, out);
}

std::function<void(u32)> g_onPaint;
u32 OnPaintProc(const FrameMsg* msg, uptr value, uptr out) {
    // Lets a test paint from inside a real repaint of the frame. The check for an empty hook is
    // needed because calling an empty std::function throws.
    if (msg->code == FRAME_MSG_REPAINTED && g_onPaint) g_onPaint(msg->frameId);
    return FrameDefaultProc(msg, value, out);
}

// Runs on the next timer tick, inside the task, where the recorded clock has started.
std::function<void()> g_inTask;
u32 InTaskProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TIMER && g_inTask) {
        g_inTask();
        // Clearing the hook makes the work run once even if the timer ticks again, and it is how
        // InTask knows that the work was done.
        g_inTask = nullptr;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 PlainProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// A direct call of the skin as the hook with these flags; codes it consumes never go further.
u32 Call(FrameProc proc, u32 frame, u32 code, u32 flags, uptr value, uptr out, uptr* instance) {
    // The instance pointer stands for the skin's per-frame storage. Callers pass the address of a
    // local, so each direct call starts with the state the test chose.
    const FrameMsg msg = {frame, code, instance, 0, flags, 1};
    return proc(&msg, value, out);
}

class UiCtlDlgSkinTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        PrTestInstall();
        // Starts from the services the line above installed and replaces one, so that preference
        // broadcasts reach the real frames.
        PrServices services = *PrGetServices();
        services.frameBroadcast = FrameBroadcast;
        PrSetServices(&services);
        InTask([] {
            PrStartup();
            // Flag 69 at 0 lets Escape close a window and at 1 keeps the window open. Each test
            // begins with 0, which the Escape test relies on.
            PrSetFlag(69, 0);
        });
        UiSkinArtRecord(true);
        g_placed.clear();
    }
    void TearDown() override {
        // The hook holds references to locals of the test that set it, so it must be gone before
        // the frames are torn down.
        g_onPaint = nullptr;
        UiSkinArtRecord(false);
        PrSetServices(nullptr);
        CtlFixture::TearDown();
    }
    // Runs the work on a timer of a throwaway 1 x 1 frame and returns once it has run. The closing
    // assertion fails if no tick came within the two steps; being in a helper, it ends this
    // function and not the calling test.
    void InTask(std::function<void()> work) {
        g_inTask = std::move(work);
        const u32 f = Make(InTaskProc, 0, 0, 0, 0, 1, 1);
        FrameSetTimer(f, 1, 0);
        Step();
        Step();
        FrameDestroy(f);
        ASSERT_FALSE(g_inTask);
    }
    u32 Window(u32 flags, float width = 300) {
        // The skin is pushed on top of a plain frame, so it is exercised as a handler. The default
        // 300 x 200 matches the size the hit tests use.
        const u32 f = Make(PlainProc, 0, 0, 100, 100, width, 200);
        FramePushHandler(f, UiCtlDlgProc, flags);
        Step();
        return f;
    }
    // Answered for frame 0 with empty storage: the insets depend on the flags alone and need no
    // live frame. The order is left, bottom, right, top.
    static std::vector<float> Insets(FrameProc proc, u32 flags) {
        FrameInsets r = {};
        uptr instance = 0;
        Call(proc, 0, FRAME_MSG_INSETS, flags, 0, reinterpret_cast<uptr>(&r), &instance);
        return {r.left, r.bottom, r.right, r.top};
    }
    static u32 Hit(FrameProc proc, u32 flags, float x, float y) {
        // Preset to 1, so an expected part of 1 also covers a skin that leaves the value
        // untouched.
        u32 hit = 1;
        const FrameHitMsg m = {x, y, 300, 200, &hit};
        uptr instance = 0;
        Call(proc, 0, FRAME_MSG_HIT_FRAME, flags, reinterpret_cast<uptr>(&m), 0, &instance);
        return hit;
    }
};

TEST_F(UiCtlDlgSkinTest, InsetsByFlags) {
    // Any of 0x40, 0x8 and 0x10 adds 20 to the top: 10 becomes 30, and with 0x20 3 becomes 23.
    // Flag 0x1 acts as a minimum of 16 instead: 10 and 3 both become 16, while 30 stays 30.
    const struct {
        u32 flags;
        std::vector<float> insets;
    } cases[] = {
        {0, {14, 16, 14, 10}},   {0x40, {14, 16, 14, 30}}, {0x8, {14, 16, 14, 30}}, {0x10, {14, 16, 14, 30}},
        {0x20, {9, 10, 9, 3}},   {0x60, {9, 10, 9, 23}},   {0x1, {14, 16, 14, 16}}, {0x21, {9, 10, 9, 16}},
        {0x41, {14, 16, 14, 30}},
    };
    for (const auto& c : cases) EXPECT_EQ(Insets(UiCtlDlgProc, c.flags), c.insets) << std::hex << c.flags;
    EXPECT_EQ(Insets(UiCtlTipProc, 0), (std::vector<float>{7, 9, 7, 9}));
    EXPECT_EQ(Insets(UiCtlTipProc, UI_CTL_TIP_CLOSE_BOX), (std::vector<float>{7, 9, 7, 20}));
    EXPECT_EQ(Insets(UiCtlHintProc, 0), (std::vector<float>{10, 12, 10, 12}));
    EXPECT_EQ(Insets(UiCtlHintProc, UI_CTL_HINT_CLOSE_BOX | UI_CTL_HINT_ART_2), (std::vector<float>{10, 12, 10, 26}));
}

TEST_F(UiCtlDlgSkinTest, HitPartsInOrder) {
    // A 300 x 200 frame; y grows upward.
    const struct {
        u32 flags;
        float x, y;
        u32 part;
    } cases[] = {
        {0x18, 272, 0, 6},     {0x18, 299.5f, 23.5f, 6}, {0x08, 280, 10, 9},  {0x10, 280, 10, 10},
        {0x18, 271, 10, 1},    {0x18, 280, 24, 1},       {0x00, 280, 10, 1},  {0x08, 10, 185, 12},
        {0x40, 0, 180, 12},    {0x40, 10, 179, 1},       {0x00, 10, 190, 1},  {0x41, 285, 190, 2},
        {0x41, 293, 190, 12},  {0x01, 285, 195, 2},      {0x01, 285, 185, 1}, {0x19, 285, 190, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hit(UiCtlDlgProc, c.flags, c.x, c.y), c.part) << std::hex << c.flags << " " << c.x << "," << c.y;
    EXPECT_EQ(Hit(UiCtlTipProc, 1, 285, 185), 2u);
    EXPECT_EQ(Hit(UiCtlTipProc, 0, 285, 185), 1u);
    // The panel's box spans 280 to 296 across a width of 300, and its right edge no longer belongs
    // to it.
    EXPECT_EQ(Hit(UiCtlTipProc, 1, 296, 185), 1u);
    EXPECT_EQ(Hit(UiCtlHintProc, 1, 282, 174), 2u);
    // The hint's box sits lower than the panel's: 174 hits it and 190 is already above it.
    EXPECT_EQ(Hit(UiCtlHintProc, 1, 282, 190), 1u);
    EXPECT_EQ(Hit(UiCtlHintProc, 0, 282, 174), 1u);
}

TEST_F(UiCtlDlgSkinTest, EscapeClosesUnlessThePreferenceSaysOtherwise) {
    const u32 plain = Window(UI_CTL_DLG_CLOSE_BOX);
    Tap(FRAME_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(plain));

    const u32 kept = Window(UI_CTL_DLG_CLOSE_BOX | UI_CTL_DLG_NO_ESCAPE);
    Tap(FRAME_KEY_ESCAPE);
    EXPECT_TRUE(FrameIsValid(kept));
    // Removed so that the next Escape meets just the window made below.
    FrameDestroy(kept);

    const u32 w = Window(UI_CTL_DLG_CLOSE_BOX);
    // The window was made while the flag was 0 and still stays open, so the preference is read
    // when the key arrives and not when the window is created.
    InTask([] { PrSetFlag(69, 1); });
    Tap(FRAME_KEY_ESCAPE);
    EXPECT_TRUE(FrameIsValid(w));
    InTask([] { PrSetFlag(69, 0); });
    Tap(FRAME_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(UiCtlDlgSkinTest, MovesAndResizesAreAnnouncedUnlessFlag4) {
    const u32 listener = Make(PlainProc, 0, 0, 0, 0, 10, 10);
    FramePushHandler(listener, PlacedListenerProc, 0);
    FrameSubscribe(listener, UI_MSG_WINDOW_PLACED);
    for (u32 flags : {0u, u32{UI_CTL_DLG_NO_BROADCAST}}) {
        const u32 w = Window(flags);
        // Cleared after the window is made, so that just the two direct calls below are counted.
        g_placed.clear();
        uptr instance = 0;
        for (u32 code : {FRAME_MSG_MOVE_END, FRAME_MSG_RESIZE_END}) Call(UiCtlDlgProc, w, code, flags, 0, 0, &instance);
        // The end of a move and the end of a resize each announce the window's own id, hence the
        // same id twice.
        const std::vector<u32> expected = flags ? std::vector<u32>() : std::vector<u32>({w, w});
        EXPECT_EQ(g_placed, expected);
        FrameDestroy(w);
    }
}

TEST_F(UiCtlDlgSkinTest, SameFillColourDoesNotRepaint) {
    const u32 w = Window(UI_CTL_DLG_TITLE);
    // Discards the art of the window's first paint.
    UiSkinArtTake();
    for (u32 round = 0; round < 2; ++round) {
        // The second round sends the same colour again; with nothing changed there is no repaint
        // and the record stays empty.
        FrameSendMsg(w, UI_MSG_SET_FILL, 0x80102030u, 0);
        Step();
        const std::vector<UiSkinArtSeen> seen = UiSkinArtTake();
        if (round == 0) {
            ASSERT_FALSE(seen.empty());
            bool quad = false;
            for (const UiSkinArtSeen& s : seen) {
                if (s.kind == UI_ART_QUAD) {
                    quad = true;
                    EXPECT_EQ(s.color, 0x80102030u);
                    // Body {R.x0 - 3, R.y0 - 5, R.x1 + 3, R.y1 + 12 - 32}, then inside by 10 and 14.
                    EXPECT_EQ(s.rect.left, 7);
                    // With R starting at 0,0 the left edge is -3 + 10 = 7 and the bottom is -5 +
                    // 14 = 9.
                    EXPECT_EQ(s.rect.bottom, 9);
                }
                // The texture height of 128 tells the body from other nine-slice art of the
                // window.
                if (s.kind == UI_ART_NINE_SLICE && s.texSize[1] == 128) {
                    EXPECT_EQ(s.fileId, 134712u);
                }
            }
            EXPECT_TRUE(quad);
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

TEST_F(UiCtlDlgSkinTest, BodyArtByResizabilityAndFill) {
    // The high byte of the fill decides: 0xFF000000 changes the body art, while 0x00FFFFFF has a
    // zero high byte and gives the same art as no fill.
    const struct {
        u32 flags;
        u32 fill;
        u32 body;
    } cases[] = {
        {0x40, 0, 134712}, {0x18, 0, 134711}, {0x08, 0, 293020}, {0x10, 0, 293021}, {0x18, 0xFF000000u, 158484},
        {0x18, 0x00FFFFFFu, 134711}, {0x00, 0, 134710},
    };
    for (const auto& c : cases) {
        const u32 w = Window(c.flags);
        FrameSendMsg(w, UI_MSG_SET_FILL, c.fill, 0);
        // Forces a repaint even where the fill sent above equals the present one, which by itself
        // would paint nothing.
        FrameClearContent(w);
        UiSkinArtTake();
        Step();
        u32 body = 0;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.kind == UI_ART_NINE_SLICE && s.texSize[1] == 128) body = s.fileId;
        EXPECT_EQ(body, c.body) << std::hex << c.flags;
        FrameDestroy(w);
    }
}

TEST_F(UiCtlDlgSkinTest, CloseBoxCellByPressedAndHoveredPart) {
    const u32 w = Window(UI_CTL_DLG_CLOSE_BOX | UI_CTL_DLG_TITLE);
    FramePushHandler(w, OnPaintProc, 0);
    // Cell 1 is the hovered box and cell 2 the box both pressed and hovered. A press that has left
    // the box falls back to 0, and a press that began on part 12 shows plain hover.
    const struct {
        u32 pressed, hover;
        i32 cell;
    } cases[] = {{0, 0, 0}, {0, 2, 1}, {2, 2, 2}, {2, 0, 0}, {12, 2, 1}};
    for (const auto& c : cases) {
        std::vector<UiSkinArtSeen> seen;
        g_onPaint = [&](u32 f) {
            FrameRepaintedMsg m = {};
            // Each mask bit stands for a layer, so 4 asks for layer 2 alone and exactly one piece
            // of art is expected.
            m.mask = 4;
            m.frame = {0, 0, 300, 200};
            m.pressedPart = c.pressed;
            m.hoverPart = c.hover;
            uptr instance = 0;
            // Taken right before and right after the direct call, so that art painted by the
            // frame's own handlers is left out.
            UiSkinArtTake();
            Call(UiCtlDlgProc, f, FRAME_MSG_REPAINTED, UI_CTL_DLG_CLOSE_BOX | UI_CTL_DLG_TITLE,
                 reinterpret_cast<uptr>(&m), 0, &instance);
            seen = UiSkinArtTake();
        };
        FrameClearContent(w);
        Step();
        // The hook refers to this round's locals and must not be called after they are gone.
        g_onPaint = nullptr;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].fileId, 134733u);
        EXPECT_EQ(seen[0].cell, c.cell);
        EXPECT_EQ(seen[0].layer, 2u);
        // Right edge R.x1 - 8 and top R.y1 - 2 with a title bar.
        EXPECT_EQ(seen[0].rect.right, 292);
        EXPECT_EQ(seen[0].rect.top, 198);
    }
}

TEST_F(UiCtlDlgSkinTest, PanelFillBorderAndCloseCell) {
    const u32 f = Make(PlainProc, 0, 0, 100, 100, 200, 100);
    FramePushHandler(f, UiCtlTipProc, 0);  // registers the panel, which makes its close-box list
    FramePushHandler(f, OnPaintProc, 0);
    // A fill with a nonzero high byte adds a quad and switches the border art. 0x00102030 does
    // neither.
    const struct {
        u32 fill, flags, pressed, hover;
        u32 border;
        i32 cell;  // -1: no close box drawn
    } cases[] = {
        {0, 0, 0, 0, 143005, -1},          {0xFF102030u, 0, 0, 0, 284000, -1}, {0x00102030u, 0, 0, 0, 143005, -1},
        {0, 1, 0, 0, 143005, 0},           {0, 1, 0, 2, 143005, 1},            {0, 1, 2, 2, 143005, 2},
        {0x80FFFFFFu, 1, 2, 0, 284000, 0},
    };
    for (const auto& c : cases) {
        std::vector<UiSkinArtSeen> seen;
        g_onPaint = [&](u32 frame) {
            FrameRepaintedMsg m = {};
            // Bits 0 to 2: fill, border and close box are all asked for.
            m.mask = 7;
            m.frame = {0, 0, 200, 100};
            m.pressedPart = c.pressed;
            m.hoverPart = c.hover;
            uptr instance = c.fill;  // the panel keeps its fill colour there
            UiSkinArtTake();
            Call(UiCtlTipProc, frame, FRAME_MSG_REPAINTED, c.flags, reinterpret_cast<uptr>(&m), 0, &instance);
            seen = UiSkinArtTake();
        };
        FrameClearContent(f);
        Step();
        g_onPaint = nullptr;
        const bool quad = c.fill >> 24;
        // One border, plus a quad for a visible fill and a box for flag 1: the last case has all
        // three. The pieces come in layer order, so the border's index moves up by one when there
        // is a quad.
        ASSERT_EQ(seen.size(), (quad ? 1u : 0u) + 1u + (c.cell >= 0 ? 1u : 0u)) << std::hex << c.fill;
        size_t i = 0;
        if (quad) {
            EXPECT_EQ(seen[0].kind, UI_ART_QUAD);
            EXPECT_EQ(seen[0].color, c.fill);
            EXPECT_EQ(seen[0].layer, 0u);
            EXPECT_EQ(std::vector<float>({seen[0].rect.left, seen[0].rect.bottom, seen[0].rect.right, seen[0].rect.top}),
                      std::vector<float>({2, 2, 198, 98}));
            ++i;
        }
        EXPECT_EQ(seen[i].fileId, c.border);
        EXPECT_EQ(seen[i].layer, 1u);
        EXPECT_EQ(seen[i].texSize[0], 32);
        if (c.cell >= 0) {
            const UiSkinArtSeen& box = seen[i + 1];
            EXPECT_EQ(box.fileId, 134733u);
            EXPECT_EQ(box.cell, c.cell);
            EXPECT_EQ(box.layer, 2u);
            // On the 200 x 100 panel the box runs from 20 to 4 units inside the right and top
            // edges: 180 to 196 and 80 to 96.
            EXPECT_EQ(std::vector<float>({box.rect.left, box.rect.bottom, box.rect.right, box.rect.top}),
                      std::vector<float>({180, 80, 196, 96}));
        }
    }
}

TEST_F(UiCtlDlgSkinTest, HintBorderAndCloseListByVariant) {
    // Flag 1 is the close box in every row. Where 2 and 4 are both set, as in 7, the art is that
    // of 2 alone; the three rows with either of them share one list.
    const struct {
        u32 flags;
        u32 border, list;
    } cases[] = {{1, 151817, 151818}, {3, 151819, 151820}, {5, 344369, 151820}, {7, 151819, 151820}};
    for (const auto& c : cases) {
        const u32 f = Make(PlainProc, 0, 0, 100, 100, 200, 100);
        FramePushHandler(f, UiCtlHintProc, c.flags);
        FrameClearContent(f);
        UiSkinArtTake();
        Step();
        std::vector<u32> files;
        // Stepping can paint other frames too, so the art is filtered by frame. The border has to
        // come before the box.
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.frame == f) files.push_back(s.fileId);
        EXPECT_EQ(files, (std::vector<u32>{c.border, c.list})) << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(UiCtlDlgSkinTest, ACloseBoxChangeRepaintsOnlyItsLayer) {
    const u32 flags = UI_CTL_DLG_CLOSE_BOX | UI_CTL_DLG_TITLE;
    const u32 w = Window(flags);
    // Bit n stands for part n. A change on part 12, the title strip, paints nothing, while one on
    // part 2, the close box, repaints layer 2 and leaves body and border alone.
    for (u32 changed : {1u << 12, 1u << 2}) {
        UiSkinArtTake();
        const FrameNonclientMsg m = {0, changed, 0, 2};
        uptr instance = 0;
        Call(UiCtlDlgProc, w, FRAME_MSG_NONCLIENT_HOVER, flags, reinterpret_cast<uptr>(&m), 0, &instance);
        Step();
        std::vector<u32> layers;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.frame == w) layers.push_back(s.layer);
        EXPECT_EQ(layers, changed == 4 ? std::vector<u32>{2} : std::vector<u32>{}) << changed;
    }
}

TEST_F(UiCtlDlgSkinTest, LongTitleWithShortcutIsCutTo64Characters) {
    const u32 w = Window(UI_CTL_DLG_TITLE, 1000);
    // Six characters longer than the limit, so the cut shows.
    const std::u16string label(70, u'w');
    FrameSetLabel(w, TextMakeArgsC(5, TEXT_ARG_STR1, label.c_str(), TEXT_ARG_END));
    FrameSetShortcutText(w, TextMake(1));
    Step();
    // The content is cleared and built anew, so that the title read below was drawn with both the
    // label and the shortcut in place.
    FrameClearContent(w);
    Step();
    std::u16string shown;
    // A title may be split over several text models, so their texts are joined in layer order;
    // models without text are skipped.
    for (HandleRecord* m : LayerOf(w, 3))
        if (const GrTextModelSeen* s = GrFontGetModelForTest(m)) shown += s->text;
    // The comparison is exact, so it also shows that nothing of the shortcut follows the 64
    // characters.
    EXPECT_EQ(shown, label.substr(0, 64));
}

}  // namespace
