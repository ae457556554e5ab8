// The character selector: the portrait ring and its failure path, the background table, portraits
// of the cards in view, the screen's card messages, the choice notification and the backdrop band.
#include <cstring>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Net/Session/GcInternal.h"
#include "Text/ConstSkill.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/CharSelect/UiChSummary.h"

namespace {

// One choice as the holder saw it. The defaulted comparison lets a test compare a whole list of
// them at once.
struct ChsHeard {
    std::u16string name;  // "<none>" for an empty slot
    u32 activated;
    u32 index;
    bool operator==(const ChsHeard&) const = default;
};
std::vector<ChsHeard> g_chsHeard;

// Parent of the selector that records its choices. The name is copied into a string of its own, so
// the record does not depend on the selector's memory.
u32 ChsHolderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == UI_CH_SELECTOR_NOTIFY_CHOSEN) {
            const auto* c = reinterpret_cast<const CharSelectorChosen*>(n->arg);
            g_chsHeard.push_back({c->name ? std::u16string(c->name) : u"<none>", c->activated, c->index});
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Builds an entry outside the session. The name is cut at 19 units, so the zeroed array keeps its
// terminator. A readable entry carries a written summary with the given last map; an unreadable
// one carries three bytes that do not decode.
GcCharacterEntry ChsEntry(const char16_t* name, u32 lastMap, bool readable = true) {
    GcCharacterEntry e{};
    for (u32 i = 0; name[i] && i < 19; ++i) e.name[i] = name[i];
    if (readable) {
        CharSummary s{};
        CharSummaryInit(&s, lastMap);
        s.lastMap = lastMap;
        Array<u8> blob;
        CharSummaryWrite(&s, &blob);
        e.appearanceLength = blob.Count();
        std::memcpy(e.appearance, blob.Data(), blob.Count());
    } else {
        e.appearanceLength = 3;
        e.appearance[0] = 0xEE, e.appearance[1] = 0xEE, e.appearance[2] = 0xEE;
    }
    return e;
}

// Places a selector under a recording holder and inspects it through its state queries and the
// recorded graphics commands. SetCaps has to come before Selector, because the ring of portrait
// targets is built, or left out, when the selector is created.
class UiChSelectorTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_chsHeard.clear();
        holder = Make(ChsHolderProc, 0, 0, 0, 0, 1280, 1024);
    }
    void TearDown() override {
        // The test owns the handles it created and closes them here; the selector has copies of
        // its own.
        for (HUiChModel f : figures) HandleClose(f);
        GrRecordSetHook(GR_CMD_RENDER_TARGET, nullptr);
        // Back to success on both back ends, so a failure forced by a test cannot reach the next
        // one.
        for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 0);
        CtlFixture::TearDown();
    }
    static void SetCaps(u32 caps) {
        // The test device has no profile until one is chosen.
        if (GrDeviceGetProfile(nullptr) >= GR_DEVICE_PROFILE_COUNT) GrDeviceSelectProfile(nullptr, 2);
        GrDeviceSetSetting(nullptr, GrDeviceGetProfile(nullptr), GR_SETTING_CAPS, caps);
        // Confirms that the device took the value, since the tests would otherwise run with the
        // wrong capabilities.
        ASSERT_EQ(GrDeviceGetSetting(nullptr, GR_SETTING_CAPS), caps);
    }
    u32 Selector() { return Make(UiChSelectorProc, 0, 0, 0, 0, 1024, 768, holder); }
    // The entry is often a temporary that is gone after the call, so the selector must copy it
    // while handling the message.
    void AddCharacter(u32 selector, const GcCharacterEntry& e) {
        figures.push_back(UiChModelCreate());
        const CharSelectorEntry a = {&e, figures.back()};
        FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(&a), 0);
    }
    // Null for both the entry and the figure makes an empty slot.
    static void AddEmpty(u32 selector) {
        const CharSelectorEntry a = {nullptr, nullptr};
        FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(&a), 0);
    }
    static UiChSelectorState State(u32 selector) {
        UiChSelectorState s;
        UiChSelectorGetState(selector, &s);
        return s;
    }
    static UiChSelectorCardState Card(u32 selector, u32 i) {
        UiChSelectorCardState c;
        UiChSelectorGetCardState(selector, i, &c);
        return c;
    }
    static i32 Selection(u32 selector) {
        // Starts at -2, which is neither a card nor the -1 for no selection, so an unanswered
        // message shows.
        i32 s = -2;
        FrameSendMsg(selector, UI_CH_SELECTOR_GET_SELECTION, 0, reinterpret_cast<uptr>(&s));
        return s;
    }
    static u32 Carousel(u32 selector) { return FrameGetChild(selector, UI_CH_SELECTOR_CAROUSEL); }
    // Delivers the start of a draw straight to the selector, with a frame time of 16 ms. That
    // renders the portraits without a whole frame, so the recorded commands are theirs alone.
    static void Drawn(u32 selector) {
        const float dt = 0.016f;
        FrameDeliver(&FrameFromId(selector)->msg, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    }
    // The render-target records since the last clear: targets (0xFFFFFFFF the back buffer).
    static std::vector<u32> Targets() {
        std::vector<u32> out;
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_RENDER_TARGET))
            out.push_back(r.U32(GR_TARGET_OFS_TEXTURE));
        return out;
    }

    u32 holder = 0;
    std::vector<HUiChModel> figures;
};

TEST_F(UiChSelectorTest, WithoutRenderTargetsNoRingIsBuiltAndCardsKeepTheEmptyArt) {
    // Capabilities other than zero, but not the one the ring needs.
    SetCaps(0x100000);
    GrRecordClear();
    const u32 s = Selector();
    EXPECT_TRUE(Targets().empty());
    const UiChSelectorState st = State(s);
    EXPECT_EQ(st.portraitsAvailable, 0u);
    EXPECT_NE(st.emptyMaterial, nullptr);
    for (u32 i = 0; i < UI_CH_SELECTOR_RING; ++i) EXPECT_EQ(st.ringTargets[i], nullptr);
    AddCharacter(s, ChsEntry(u"Al", 1));
    GrRecordClear();
    Drawn(s);
    EXPECT_TRUE(Targets().empty());  // no portrait is rendered
    // The cursor moves when a portrait target is handed out, so 0 means that none was.
    EXPECT_EQ(State(s).ringCursor, 0u);
}

TEST_F(UiChSelectorTest, TheRingHoldsEightTargetsAndHandsOutPairOneFirst) {
    SetCaps(UI_CH_SELECTOR_RENDER_TARGETS);
    GrRecordClear();
    const u32 s = Selector();
    const UiChSelectorState st = State(s);
    ASSERT_EQ(st.portraitsAvailable, 1u);
    EXPECT_EQ(st.ringCursor, 0u);
    for (u32 i = 0; i < UI_CH_SELECTOR_RING; ++i) {
        EXPECT_NE(st.ringTargets[i], nullptr);
        EXPECT_NE(st.ringMaterials[i], nullptr);
    }
    // Each target was made current and flushed, then the back buffer came back.
    const std::vector<u32> made = Targets();
    // Eight targets and the final return to the back buffer make nine records.
    ASSERT_EQ(made.size(), UI_CH_SELECTOR_RING + 1);
    EXPECT_EQ(made.back(), 0xFFFFFFFFu);

    AddCharacter(s, ChsEntry(u"Al", 1));
    GrRecordClear();
    Drawn(s);
    EXPECT_EQ(State(s).ringCursor, 1u);  // pair 1 is the first handed out
    // One portrait: into its target, depth cleared only, back to the back buffer.
    const std::vector<u32> drawn = Targets();
    // One portrait costs two records: its own target, then the back buffer.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[0], 0xFFFFFFFFu);
    EXPECT_EQ(drawn[1], 0xFFFFFFFFu);
    // Without the head link the camera looks at (0, 0, -60), 60 units above the ground.
    const ModelViewEntry& view = ModelViewTop();
    EXPECT_FLOAT_EQ(view.eye[0], 0);
    EXPECT_FLOAT_EQ(view.eye[1], 77.07708f);
    EXPECT_FLOAT_EQ(view.eye[2], -60 + 27.72773f);
    const std::vector<GrRecorded> clears = GrRecordOfOpcode(GR_CMD_CLEAR);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0].U32(GR_CLEAR_OFS_FLAGS), 2u);
}

TEST_F(UiChSelectorTest, AFlushFailingAtTheFifthTargetFreesEverythingBuilt) {
    SetCaps(0);
    const u32 live = GrTextureGetLiveCount();
    // Measures a selector without a ring first. As it leaves no texture behind, a difference at
    // the end of the test can come only from the ring.
    FrameDestroy(Selector());
    Step();
    const u32 plain = GrTextureGetLiveCount();  // what a selector without a ring leaves: nothing
    EXPECT_EQ(plain, live);

    SetCaps(UI_CH_SELECTOR_RENDER_TARGETS);
    u32 seen = 0;
    // Lets four targets through and makes the command fail from the fifth on, on both back ends.
    // Construction is then half done, and what was already built has to be freed.
    GrRecordSetHook(GR_CMD_RENDER_TARGET, [&seen](u32, const u8*) {
        if (++seen == 5)
            for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 1);
    });
    const u32 s = Selector();
    GrRecordSetHook(GR_CMD_RENDER_TARGET, nullptr);
    // Success is restored before the checks, so that the rest of the test draws normally.
    for (u32 backEnd : {2u, 3u}) GrRecordSetResult(backEnd, GR_CMD_RENDER_TARGET, 0);
    const UiChSelectorState st = State(s);
    EXPECT_EQ(st.portraitsAvailable, 0u);
    for (u32 i = 0; i < UI_CH_SELECTOR_RING; ++i) {
        EXPECT_EQ(st.ringTargets[i], nullptr);
        EXPECT_EQ(st.ringMaterials[i], nullptr);
    }
    EXPECT_NE(st.emptyMaterial, nullptr);
    FrameDestroy(s);
    Step();
    EXPECT_EQ(GrTextureGetLiveCount(), live);
}

TEST_F(UiChSelectorTest, BackgroundsFollowTheLastMap) {
    // Goes through both steps, from map word to background and from background to file. Different
    // words may share a file: 0, 25 and 26 give one, and 7, 27 and 30 give another.
    struct Case {
        u32 word;
        u32 file;
    } cases[] = {{0, 164400},  {7, 164404},  {12, 256676}, {25, 164400},
                 {26, 164400}, {27, 164404}, {30, 164404}};
    for (const Case& c : cases)
        EXPECT_EQ(UiChSelectorBackgroundFile(UiChSelectorBackgroundForMapWord(c.word)), c.file) << c.word;

    // An undecodable summary, and a last map past the table, give the default background.
    GcCharacterEntry unreadable = ChsEntry(u"Bad", 0, false);
    EXPECT_EQ(UiChSelectorBackgroundIndex(&unreadable), UI_CH_SELECTOR_DEFAULT_BACKGROUND);
    GcCharacterEntry far = ChsEntry(u"Far", 900);
    EXPECT_EQ(UiChSelectorBackgroundIndex(&far), UI_CH_SELECTOR_DEFAULT_BACKGROUND);
    // A summary length past the blob is read as the blob (server data).
    GcCharacterEntry longer = ChsEntry(u"Long", 900);
    longer.appearanceLength = 0xFFFFFFFF;
    EXPECT_EQ(UiChSelectorBackgroundIndex(&longer), UI_CH_SELECTOR_DEFAULT_BACKGROUND);
    // A listed map's word 2 picks the background.
    for (u32 map = 1; map <= UI_CH_SELECTOR_LAST_MAP; ++map) {
        const ConstMission* m = ConstMissionFind(map);
        // A region without a background of its own would fall back to the default and prove
        // nothing.
        if (m->regionId >= UI_CH_SELECTOR_BACKGROUNDS) continue;
        GcCharacterEntry e = ChsEntry(u"Map", map);
        CharSummary s{};
        // Skips maps that do not come back unchanged from the summary, so the check compares the
        // background for the map that was really stored.
        if (!CharSummaryRead(&s, e.appearanceLength, e.appearance, nullptr) || s.lastMap != map) continue;
        EXPECT_EQ(UiChSelectorBackgroundIndex(&e), m->regionId) << map;
        // One suitable map is enough.
        break;
    }
}

TEST_F(UiChSelectorTest, CardsAnswerTheScreensMessages) {
    SetCaps(0);
    const u32 s = Selector();
    AddCharacter(s, ChsEntry(u"Al", 1));
    AddEmpty(s);
    AddCharacter(s, ChsEntry(u"Bo", 1));
    UiCardSelectState carousel;
    UiCardSelectGetState(Carousel(s), &carousel);
    EXPECT_EQ(carousel.cardCount, 3u);
    EXPECT_EQ(State(s).cardCount, 3u);
    // The flag tells a character's card from an empty one. It is set here although there is no
    // ring to draw a portrait into.
    EXPECT_TRUE(Card(s, 0).portrait);
    EXPECT_FALSE(Card(s, 1).portrait);
    // The entry and the figure are the selector's own copies.
    EXPECT_EQ(std::u16string(Card(s, 2).name), u"Bo");
    EXPECT_NE(Card(s, 2).model, nullptr);

    FrameSendMsg(s, UI_CH_SELECTOR_SELECT, reinterpret_cast<uptr>(u"Bo"), 0);
    // The index counts empty cards too, so Bo is 2 and not 1.
    EXPECT_EQ(Selection(s), 2);
    FrameSendMsg(s, UI_CH_SELECTOR_SELECT, reinterpret_cast<uptr>(u"Nobody"), 0);
    EXPECT_EQ(Selection(s), 2);  // an unknown name keeps the selection
    // A null name clears the selection.
    FrameSendMsg(s, UI_CH_SELECTOR_SELECT, 0, 0);
    EXPECT_EQ(Selection(s), -1);

    UiChRenameNames names = {};
    // Six bytes are the two letters and the terminator, two bytes each.
    std::memcpy(names.oldName, u"Bo", 6);
    std::memcpy(names.newName, u"Cy", 6);
    FrameSendMsg(s, UI_CH_SELECTOR_RENAME, reinterpret_cast<uptr>(&names), 0);
    EXPECT_EQ(std::u16string(Card(s, 2).name), u"Cy");

    // A deleted character's card shows the empty art at once and keeps its place.
    FrameSendMsg(s, UI_CH_SELECTOR_DROP, reinterpret_cast<uptr>(u"Al"), 0);
    EXPECT_FALSE(Card(s, 0).portrait);
    EXPECT_TRUE(Card(s, 2).portrait);
    UiCardSelectGetState(Carousel(s), &carousel);
    EXPECT_EQ(carousel.cardCount, 3u);
    FrameSendMsg(s, UI_CH_SELECTOR_DROP, reinterpret_cast<uptr>(u"Nobody"), 0);  // nothing happens

    // Clearing has to empty the carousel together with the selector's own list, since both count
    // the cards.
    FrameSendMsg(s, UI_CH_SELECTOR_CLEAR, 0, 0);
    EXPECT_EQ(State(s).cardCount, 0u);
    UiCardSelectGetState(Carousel(s), &carousel);
    EXPECT_EQ(carousel.cardCount, 0u);
}

TEST_F(UiChSelectorTest, TheCarouselsChoiceNamesTheCharacter) {
    SetCaps(0);
    const u32 s = Selector();
    AddCharacter(s, ChsEntry(u"Al", 1));
    AddEmpty(s);
    // The first field tells whether the card was activated and the second is its index. The
    // selector adds the name, or null for the empty card, and passes the other two on.
    for (const UiCardSelectNotify n : {UiCardSelectNotify{1, 0}, UiCardSelectNotify{0, 1}})
        FrameNotifyParent(Carousel(s), CARD_SELECT_NOTIFY_CHOSEN, reinterpret_cast<uptr>(&n), 0);
    EXPECT_EQ(g_chsHeard, (std::vector<ChsHeard>{{u"Al", 1, 0}, {u"<none>", 0, 1}}));
}

TEST_F(UiChSelectorTest, OnlyCardsInViewRenderAtMostEightAFrame) {
    SetCaps(UI_CH_SELECTOR_RENDER_TARGETS);
    const u32 s = Selector();
    // Twelve characters are more than the eight targets and more than the row can show, so both
    // limits come into play.
    for (u32 i = 0; i < 12; ++i) {
        char16_t name[3] = {u'A', char16_t(u'a' + i), 0};
        AddCharacter(s, ChsEntry(name, 1));
    }
    AddEmpty(s);
    u32 inView = 0;
    for (u32 i = 0; i < 12; ++i) {
        u32 v = 0;
        FrameSendMsg(Carousel(s), CARD_SELECT_IS_IN_VIEW, i, reinterpret_cast<uptr>(&v));
        inView += v;
    }
    GrRecordClear();
    Drawn(s);
    // Each portrait leaves two records, its target and the back buffer.
    const u32 portraits = u32(Targets().size()) / 2;
    EXPECT_EQ(portraits, std::min(inView, UI_CH_SELECTOR_RING));
    EXPECT_LE(portraits, UI_CH_SELECTOR_RING);
    EXPECT_LT(inView, 12u);  // the row does not show all twelve
    // Not interactive (disabled on the way to the root): no portrait.
    FrameEnable(holder, 0);
    GrRecordClear();
    Drawn(s);
    EXPECT_TRUE(Targets().empty());
}

TEST_F(UiChSelectorTest, TheBackdropBandMirrorsItsArtAlongTheBottom) {
    SetCaps(0);
    const u32 s = Selector();
    struct Case {
        float w, h, a, r;
    } cases[] = {{800, 600, 400, 400.0f / 502}, {1200, 900, 502, 0.98046875f}};
    // The art is 502 wide and is cut to half the width in a narrow frame. At 800 each half is 400
    // wide and the two meet in the middle. At 1200 each is 502, and the 196 units between them
    // repeat the art's inner edge.
    for (const Case& c : cases) {
        const float pos[2] = {0, 0}, size[2] = {c.w, c.h};
        FrameSetRect(s, pos, size);
        // The band is laid out again in this step, after the new size is set.
        Step();
        const UiChSelectorState st = State(s);
        ASSERT_NE(st.bandModel, nullptr);
        const float xs[4] = {0, c.a, c.w - c.a, c.w};
        const float us[4] = {1.0f / 1024, c.r, c.r, 0};
        for (u32 i = 0; i < 4; ++i) {
            // Vertices come in pairs, lower then upper, from left to right. Elements 0 and 1 are
            // the position and 3 and 4 the texture coordinates; the band is 256 high and rests on
            // the bottom edge.
            const float* lower = st.bandVertices[2 * i];
            const float* upper = st.bandVertices[2 * i + 1];
            EXPECT_FLOAT_EQ(lower[0], xs[i]) << c.w << " " << i;
            EXPECT_FLOAT_EQ(upper[0], xs[i]);
            EXPECT_FLOAT_EQ(lower[1], c.h);
            EXPECT_FLOAT_EQ(upper[1], c.h - 256);
            EXPECT_FLOAT_EQ(lower[3], us[i]);
            EXPECT_FLOAT_EQ(upper[3], us[i]);
            EXPECT_FLOAT_EQ(lower[4], 1.0f / 512);
            EXPECT_FLOAT_EQ(upper[4], 0.998046875f);
        }
    }
}

}  // namespace

namespace {

TEST_F(UiChSelectorTest, ShowingTheSelectorRestartsTheIntro) {
    SetCaps(0);
    const u32 s = Selector();
    AddCharacter(s, ChsEntry(u"Al", 1));
    // Lets the intro run for a while. The assertion below makes sure of it, as a time of 0 at the
    // end would otherwise show nothing.
    for (u32 i = 0; i < 60; ++i) Step();
    UiCardSelectState before;
    UiCardSelectGetState(Carousel(s), &before);
    ASSERT_GT(before.introTime, 0.0f);
    FrameShow(s, 0);
    // Nothing is added or rebuilt between hiding and showing, so the reset comes from the showing
    // alone. No step follows, so the time is still exactly 0.
    FrameShow(s, 1);
    UiCardSelectState after;
    UiCardSelectGetState(Carousel(s), &after);
    EXPECT_EQ(after.startPhase, 0u);
    EXPECT_EQ(after.introTime, 0.0f);
}

}  // namespace
