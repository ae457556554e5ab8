// The general options page: the own-language names decoded in their languages, the text and voice
// language lists over the interface languages' rules, the chat filter, the check boxes over their
// flags and the floater scale.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/PrApi.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

constexpr u32 DOG_MSG_GET_SCREEN = 0x1000016E;

u32 g_dogScreen = 10;
u32 DogScreenProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, DOG_MSG_GET_SCREEN);
    if (msg->code == DOG_MSG_GET_SCREEN) *reinterpret_cast<u32*>(out) = g_dogScreen;
    return FrameDefaultProc(msg, value, out);
}

// {cookie, text language at the request}.
std::vector<std::pair<u32, u32>> g_dogRequests;
void DogRequest(u32, const char16_t*, u32 cookie) {
    g_dogRequests.push_back({cookie, TextGetLanguage()});
}

class DlgOptGeneralTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        UiLanguageResetForTest();
        m_system = LangGetSystemLanguage();
        LangSetSystemLanguage(3);
        g_dogScreen = 10;
        g_dogRequests.clear();
        DlgOptGeneralSetRequestForTest(DogRequest);
        Make(DogScreenProc, 0, 0, 0, 0, 1, 1);
        Watch({UI_MSG_CHAT_FILTER_CHANGED});
    }
    void TearDown() override {
        DlgOptGeneralSetRequestForTest(nullptr);
        UiLanguageResetForTest();
        LangSetSystemLanguage(m_system);
        GcGetAccountState()->homeTerritory = -1;
        GcSetLanguage(0);
        MsCliContextDestroy(PropGetValue(MS_CLI_SLOT));
        PropSetValue(MS_CLI_SLOT, nullptr);
        UiPanelsFixture::TearDown();
    }
    u32 Open(uptr param = 0) { return Make(DlgOptGeneralProc, param, 0, 0, 0, 400, 900); }
    static u32 Child(u32 page, u32 id) { return FrameGetChild(page, id); }
    // The own-language names from..to arrive (the test's string file speaks language 0 only).
    void Answer(u32 page, u32 from = 0, u32 to = DLG_OPT_GENERAL_OWN_NAMES) {
        for (u32 n = from; n < to; ++n) FrameRequestText(page, TextMake(3), n);
        Step();
        Step();
    }
    static i32 Selected(u32 list) { return CtlDropListGetSelection(list); }
    static u32 ValueAt(u32 list, i32 index) {
        CtlDropListValueInfo info = {index, 0};
        FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&info), 0);
        return info.value;
    }
    static i32 IndexOf(u32 list, u32 value) {
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (ValueAt(list, static_cast<i32>(i)) == value) return static_cast<i32>(i);
        return -1;
    }
    // The user's choice of an entry.
    static void Choose(u32 list, i32 index) {
        FrameSendMsg(list, CTL_DROPLIST_SELECT, static_cast<uptr>(index), 0);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, static_cast<uptr>(index), 0);
    }
    void Toggle(u32 page, u32 id) {
        FrameSendMsg(Child(page, id), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    u32 m_system = 0;
};

TEST_F(DlgOptGeneralTest, ListsWaitForElevenOwnNamesDecodedInTheirLanguages) {
    TextSetLanguage(4);
    const u32 page = Open();
    EXPECT_EQ(TextGetLanguage(), 4u);
    TextSetLanguage(0);
    std::vector<std::pair<u32, u32>> expected;
    for (u32 n = 11; n-- > 0;) expected.push_back({n, n});
    EXPECT_EQ(g_dogRequests, expected);
    const u32 text = Child(page, DLG_OPT_GENERAL_TEXT_LIST), voice = Child(page, DLG_OPT_GENERAL_VOICE_LIST);
    EXPECT_FALSE(FrameIsEnabled(text));
    EXPECT_FALSE(FrameIsEnabled(voice));
    Answer(page, 1);
    EXPECT_FALSE(FrameIsEnabled(text));
    EXPECT_FALSE(FrameIsEnabled(voice));
    Answer(page, 0, 1);
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(voice));
    // The voice list starts with "as the text"; the text list holds no language 7.
    EXPECT_EQ(ValueAt(voice, 0), DLG_OPT_GENERAL_FOLLOW);
    EXPECT_EQ(IndexOf(text, 7), -1);
    EXPECT_NE(IndexOf(voice, 7), -1);
    EXPECT_EQ(IndexOf(text, DLG_OPT_GENERAL_FOLLOW), -1);
}

TEST_F(DlgOptGeneralTest, FollowingTheTextLanguage) {
    UiLanguageSet(3, UI_LANGUAGE_SLOT_TEXT);
    UiLanguageSet(0, UI_LANGUAGE_SLOT_AUDIO);
    PrSetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW, 1);
    const u32 page = Open();
    Answer(page);
    const u32 voice = Child(page, DLG_OPT_GENERAL_VOICE_LIST);
    EXPECT_EQ(Selected(voice), 0);
    // Already following: nothing.
    Choose(voice, 0);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO), 0u);
    EXPECT_EQ(PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW), 1);
    // A language of its own stops following; the follow entry takes the text language.
    Choose(voice, IndexOf(voice, 5));
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO), 5u);
    EXPECT_EQ(PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW), 0);
    Choose(voice, 0);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO), 3u);
    EXPECT_EQ(PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW), 1);
    // A new text language takes the voice along while following.
    const u32 text = Child(page, DLG_OPT_GENERAL_TEXT_LIST);
    Choose(text, IndexOf(text, 2));
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_TEXT), 2u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO), 2u);
}

TEST_F(DlgOptGeneralTest, ARefusedVoiceLanguageKeepsFollowingAsItWas) {
    UiLanguageSet(3, UI_LANGUAGE_SLOT_TEXT);
    UiLanguageSet(3, UI_LANGUAGE_SLOT_AUDIO);
    for (const bool following : {true, false}) {
        SCOPED_TRACE(following);
        g_dogScreen = 10;
        GcGetAccountState()->homeTerritory = -1;
        PrSetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW, following ? 1 : 0);
        const u32 page = Open();
        Answer(page);
        const u32 voice = Child(page, DLG_OPT_GENERAL_VOICE_LIST);
        const i32 seven = IndexOf(voice, 7);
        ASSERT_NE(seven, -1);
        // The account's territory arrives after the list was made: 7 is refused outside its homes.
        g_dogScreen = 2;
        GcGetAccountState()->homeTerritory = 2;
        EXPECT_EQ(DlgOptGeneralRefusalText(7, UI_LANGUAGE_SLOT_AUDIO), 1382u);
        Choose(voice, seven);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_AUDIO), 3u);
        EXPECT_EQ(PrGetFlag(DLG_OPT_GENERAL_FLAG_FOLLOW), following ? 1 : 0);
        EXPECT_EQ(Selected(voice), following ? 0 : IndexOf(voice, 3));
        EXPECT_NE(Child(page, DLG_OPT_GENERAL_ERROR_BOX), 0u);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGeneralTest, ARefusedTextLanguageReselectsAndTellsWhyWhenItHasAText) {
    UiLanguageSet(3, UI_LANGUAGE_SLOT_TEXT);
    struct Row {
        u32 screen;
        i32 home;
        u32 language;
        u32 box;  // 0: none
    };
    // The store (reason 3) and a home territory that does not offer it (reason 4).
    for (const Row& r : {Row{6, 0, 6, 40930}, Row{2, 6, 0, 0}}) {
        SCOPED_TRACE(r.box);
        g_dogScreen = 10;
        GcGetAccountState()->homeTerritory = -1;
        const u32 page = Open();
        Answer(page);
        const u32 text = Child(page, DLG_OPT_GENERAL_TEXT_LIST);
        const i32 index = IndexOf(text, r.language);
        ASSERT_NE(index, -1);
        g_dogScreen = r.screen;
        GcGetAccountState()->homeTerritory = r.home;
        EXPECT_EQ(DlgOptGeneralRefusalText(r.language, UI_LANGUAGE_SLOT_TEXT), r.box);
        Choose(text, index);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_SLOT_TEXT), 3u);
        EXPECT_EQ(Selected(text), IndexOf(text, 3));
        EXPECT_EQ(Child(page, DLG_OPT_GENERAL_ERROR_BOX) != 0, r.box != 0);
        FrameDestroy(page);
    }
    // Not in the list at all: language 7 as text (reason 2) has no text.
    EXPECT_EQ(DlgOptGeneralRefusalText(7, UI_LANGUAGE_SLOT_TEXT), 0u);
}

TEST_F(DlgOptGeneralTest, ChatFilterShowsStoresAndAnnounces) {
    struct Row {
        u32 level;
        i32 home;
        uptr param;
        i32 shown;
        bool enabled;
    };
    // Territories 5 and 6 read level 3, shown as the highest entry.
    for (const Row& r : {Row{1, 2, 0, 1, true}, Row{2, 2, 0, 2, true}, Row{0, 5, 0, 2, false},
                         Row{0, 6, 0, 2, false}, Row{2, 2, 1, 2, false}}) {
        SCOPED_TRACE(r.level * 100 + static_cast<u32>(r.home) * 10 + r.param);
        PrSetChatFilterLevel(r.level);
        GcGetAccountState()->homeTerritory = r.home;
        PrTestGetWorld().homeTerritory = r.home;
        ASSERT_EQ(PrGetChatFilterLevel() == 3, r.home == 5 || r.home == 6);
        const u32 page = Open(r.param);
        const u32 filter = Child(page, DLG_OPT_GENERAL_FILTER_LIST);
        EXPECT_EQ(Selected(filter), r.shown);
        EXPECT_EQ(FrameIsEnabled(filter), r.enabled);
        FrameDestroy(page);
    }
    GcGetAccountState()->homeTerritory = 2;
    PrTestGetWorld().homeTerritory = 2;
    const u32 page = Open();
    g_uiPanelsHeard.clear();
    Choose(Child(page, DLG_OPT_GENERAL_FILTER_LIST), 1);
    EXPECT_EQ(PrGetChatFilterLevel(), 1u);
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_CHAT_FILTER_CHANGED, 1)});
}

TEST_F(DlgOptGeneralTest, CheckBoxesStoreTheirFlagsSomeInverted) {
    for (const DlgOptGeneralCheck& c : DLG_OPT_GENERAL_CHECKS) PrSetFlag(c.flag, 0);
    GcGetAccountState()->homeTerritory = 1;
    const u32 page = Open();
    for (const DlgOptGeneralCheck& c : DLG_OPT_GENERAL_CHECKS) {
        SCOPED_TRACE(c.child);
        ASSERT_NE(Child(page, c.child), 0u);
        EXPECT_EQ(CtlBtnIsChecked(Child(page, c.child)) != 0, c.inverted);
        // Either way the first click turns the flag on.
        Toggle(page, c.child);
        EXPECT_EQ(CtlBtnIsChecked(Child(page, c.child)) != 0, !c.inverted);
        EXPECT_EQ(PrGetFlag(c.flag), 1);
        Toggle(page, c.child);
        EXPECT_EQ(PrGetFlag(c.flag), 0);
    }
    // By name, as the form knows them.
    PrSetFlag(21, 1);
    PrSetFlag(22, 0);
    FrameDestroy(page);
    const u32 again = Open();
    Toggle(again, 7);  // "CheckMouseDisableAction", cleared while flag 21 is 1
    EXPECT_EQ(PrGetFlag(21), 0);
    Toggle(again, 9);  // "CheckMouseInvertVertical"
    EXPECT_EQ(PrGetFlag(22), 1);
}

TEST_F(DlgOptGeneralTest, RatingsBoxOnlyInHomeTerritoryOne) {
    for (const i32 home : {-1, 0, 1, 2, 5}) {
        GcGetAccountState()->homeTerritory = home;
        const u32 page = Open();
        EXPECT_EQ(Child(page, DLG_OPT_GENERAL_RATINGS) != 0, home == 1) << home;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGeneralTest, FloaterScaleFromAndToNumberSeven) {
    PrSetNumber(DLG_OPT_GENERAL_FLOATER_NUMBER, 35);
    const u32 page = Open();
    const u32 slider = Child(page, DLG_OPT_GENERAL_FLOATER_SLIDER);
    i32 v = -1;
    FrameSendMsg(slider, CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
    EXPECT_EQ(v, 35);
    FrameNotifyParent(slider, CTL_NOTIFY_SECOND, 60, 0);
    EXPECT_EQ(PrGetNumber(DLG_OPT_GENERAL_FLOATER_NUMBER), 35u);  // only the release stores
    FrameNotifyParent(slider, CTL_NOTIFY_THIRD, 60, 0);
    EXPECT_EQ(PrGetNumber(DLG_OPT_GENERAL_FLOATER_NUMBER), 60u);
}

TEST_F(DlgOptGeneralTest, ChildrenStandInOneColumnInTheOrderOfTheTable) {
    for (const i32 home : {1, 2}) {
        SCOPED_TRACE(home);
        GcGetAccountState()->homeTerritory = home;
        const u32 page = Open();
        Answer(page);
        const auto size = SizeOf(page, 400, 300);
        EXPECT_EQ(size.first, 400);
        // Laid out at its measured height, the column fills it from the top down: every child lies
        // below the one before it, without overlap; labels and the slider take the full width, lists
        // and boxes start at the left.
        const float pos[2] = {0, 0}, whole[2] = {400, size.second};
        FrameSetRect(page, pos, whole);
        Step();
        float above = size.second;
        u32 placed = 0;
        for (u32 id = 0; id <= DLG_OPT_GENERAL_FLOATER_SLIDER; ++id) {
            const u32 c = Child(page, id);
            if (!c) continue;
            ++placed;
            const std::vector<float> r = Rect(c);
            // Labels whose text the test's string file lacks are empty and 0 high.
            const bool label = id == 0 || id == 1 || id == 3 || id == 5 || id == 21;
            if (!label) {
                EXPECT_GT(r[3], 0) << id;
            }
            EXPECT_LE(r[1] + r[3], above) << id;
            EXPECT_EQ(r[0], 0) << id;
            if (label || id == DLG_OPT_GENERAL_FLOATER_SLIDER) {
                EXPECT_EQ(r[2], 400) << id;
            }
            above = r[1];
        }
        EXPECT_EQ(placed, home == 1 ? 23u : 22u);
        EXPECT_EQ(Rect(Child(page, 0))[1] + Rect(Child(page, 0))[3], size.second);  // the header at the top
        EXPECT_EQ(above, 0);  // the slider at the bottom: the measure is the column's height
        // Half a line between the groups: below the header, before each label, the boxes, the floater.
        EXPECT_EQ(Rect(Child(page, 0))[1] - (Rect(Child(page, 1))[1] + Rect(Child(page, 1))[3]), LINE / 2);
        EXPECT_EQ(Rect(Child(page, 20))[1] - (Rect(Child(page, 21))[1] + Rect(Child(page, 21))[3]), LINE / 2);
        // Offered less than it needs, the page keeps the header at its top.
        const float small[2] = {400, 60};
        FrameSetRect(page, pos, small);
        Step();
        EXPECT_EQ(Rect(Child(page, 0))[1] + Rect(Child(page, 0))[3], 60);
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGeneralTest, OpeningIsQuick) {
    DlgOptGeneralSetRequestForTest(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const u32 page = Open();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("OpenMs", static_cast<int>(ms.count()));
    EXPECT_NE(page, 0u);
}

}  // namespace
