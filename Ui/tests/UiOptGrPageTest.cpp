// The graphics options page and its advanced panel on the recording device: the lists it offers from
// the adapter's modes and capabilities, a new display mode applied, confirmed, refused or reverted, the
// quality slider and presets, the panel's choices, and the interface scale.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/MapApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Text/TextDecode.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Base/rtl/Prop.h"
#include "Text/ConstTxtEmb.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Runs the graphics options page on a device that records its commands, and checks what each
// choice leaves in the device profiles, the stored preferences and the page's other controls.
// SetUp provides known display modes, a windowed and a full-screen profile, texts, and a hook that
// lets a test refuse mode changes through g_ogpRefuse. A test then calls Open, finds controls with
// Kid and Panel, and acts for the player with Pick, Slide and Tick, which run in the UI task. Two
// pages cannot exist together, so a test destroys one before it opens the next.
constexpr u32 OGP_DX8 = 2;
constexpr u32 OGP_DX9 = 3;
constexpr u32 OGP_FULL = GR_PROFILE_FULL_SCREEN;
constexpr u32 OGP_WINDOWED = GR_PROFILE_WINDOWED;

// What the page did when even going back failed.
std::vector<std::string> g_ogpFatal;
// Records the message instead of showing it, in the same list as the quit, so that a test can
// check the order of the two.
void OgpAlert(const char* message, u32 link) {
    g_ogpFatal.push_back(std::string("alert ") + message + " " + std::to_string(link));
}
// Returns to the caller, so the test goes on and can read the record.
void OgpQuit() {
    g_ogpFatal.push_back("quit");
}
constexpr UiOptGrFatal OGP_FATAL = {OgpAlert, OgpQuit};

// What the device refuses to apply: nothing, any full-screen mode, or everything.
enum { OGP_REFUSE_NONE, OGP_REFUSE_FULL, OGP_REFUSE_ALL };
int g_ogpRefuse = OGP_REFUSE_NONE;

class UiOptGrPageTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        g_ogpFatal.clear();
        g_ogpRefuse = OGP_REFUSE_NONE;
        UiOptGrSetFatalForTest(&OGP_FATAL);
        // The sizes are the profiles' own, not the test window's.
        GrRecordSetReporting(false);
        // Decides at each apply from the profile being applied. That is how OGP_REFUSE_FULL can
        // turn down a full-screen mode and still let the page go back to the windowed one.
        GrRecordSetHook(GR_CMD_APPLY_CHANGES, [](u32 device, const u8*) {
            u32 profile = OGP_WINDOWED;
            DdiDeviceGetProfile(device, &profile);
            const bool refuse = g_ogpRefuse == OGP_REFUSE_ALL || (g_ogpRefuse == OGP_REFUSE_FULL && profile == OGP_FULL);
            // Set for both back ends, so the answer holds whichever of them the device uses.
            for (u32 backEnd : {OGP_DX8, OGP_DX9})
                GrRecordSetResult(backEnd, GR_CMD_APPLY_CHANGES, refuse ? GR_RESULT_FAILED : GR_RESULT_OK);
        });
        // The page makes two sizes of these four modes: 1024 x 768 appears once with two rates,
        // 1280 x 1024 counts at 24 bits, and 800 x 600 at 16 bits is left out.
        Modes({{1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 16, 60}, {1280, 1024, 24, 60}});
        // Windowed at 1024 x 768, the full-screen profile at 640 x 480 and 85 Hz.
        GrDeviceSelectProfile(nullptr, OGP_WINDOWED);
        for (u32 profile : {OGP_FULL, OGP_WINDOWED}) {
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_WIDTH, profile == OGP_FULL ? 640 : 1024);
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_HEIGHT, profile == OGP_FULL ? 480 : 768);
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_REFRESH_RATE, profile == OGP_FULL ? 85 : 0);
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_CAPS, 0);
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_MULTISAMPLE, 0);
            GrDeviceSetSetting(nullptr, profile, GR_SETTING_DIALOG_MODE, 0);
        }
        // Applied before any page opens, so the windowed mode is the one that a first revert
        // returns to.
        Apply();
        Strings();
        // The program decodes in one task: the UI task uses the test's texts while the test runs.
        void* texts = PropGetValue(PROP_SLOT_TEXT);
        // Each task has its own text slot, so the same call gives another value in here than
        // outside. The UI task's own value is kept for TearDown.
        InTask([&] {
            m_taskTexts = PropGetValue(PROP_SLOT_TEXT);
            PropSetValue(PROP_SLOT_TEXT, texts);
        });
        // Terrain (2) at 1, reflections (1) at 0 and shadows at 1 put the quality slider at level
        // 0.
        MapSetDetailPref(1, 0);
        MapSetDetailPref(2, 1);
        AvPrefSet(AV_PREF_SHADOW_LEVEL, 1);
    }
    void TearDown() override {
        // The page goes first, while the texts, the hook and the fatal handlers it may use are
        // still in place.
        if (m_page) FrameDestroy(m_page);
        // Gives the UI task its own texts back before the fixture that made the test's texts is
        // torn down.
        InTask([&] { PropSetValue(PROP_SLOT_TEXT, m_taskTexts); });
        GrRecordSetHook(GR_CMD_APPLY_CHANGES, nullptr);
        GrRecordSetReporting(true);
        UiOptGrSetFatalForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // The string files up to the page's texts: the fixture's strings, and the few that tests read.
    void Strings() {
        std::map<u32, std::u16string> texts = {{1, u"_Apply"}, {2, u"Cancel"}, {3, u"four five"}, {4, u"_ok"},
                                               {5, u"%str1%"}, {1351, u"Windowed"}, {1352, u"%str1%"},
                                               {1354, u"%num1% Hz"}, {1355, u"Default"}, {1373, u"Keep?"},
                                               {1416, u"%str1% %num1%"}};
        // Text n is record n % PER_FILE of file n / PER_FILE. The count of files reaches id 1420,
        // past the highest id used here, 1416.
        constexpr u32 FILES = 1420 / PER_FILE + 1;
        std::vector<std::map<u32, Bytes>> records(FILES);
        for (const auto& t : texts) records[t.first / PER_FILE][t.first % PER_FILE] = TextRecord(t.second);
        // Language 0 has its one file already: these become language 1.
        const auto names = m_files->Names(1, FILES);
        for (u32 n = 0; n < FILES; ++n)
            (*m_files)[MemFiles::NameOf(100 + n)].data = StringFile(PER_FILE, records[n]);
        TextSetLanguageFiles(1, FILES, names.data());
        TextSetLanguage(1);
    }
    // The decoded text of a drop-list entry, after the decodes ran.
    std::u16string EntryText(u32 list, u32 index) {
        char16_t text[64] = {};
        // Decoding takes some rounds of work, and the buffer stays empty until it is done. After
        // 20 rounds the empty text is returned, so a missing text fails the comparison instead of
        // hanging the test.
        for (int i = 0; i < 20 && !text[0]; ++i) {
            Pump();
            Step();
            CtlDropListGetItemText(list, index, 64, text);
        }
        return text;
    }
    // The last number the countdown dialog shows; -1 while its text is not decoded.
    static i32 CountdownShown(u32 box) {
        Array<char16_t> text;
        CtlTextMlGetText(CtlViewGetContent(FrameGetChild(box, 1)), &text);
        i32 value = -1;
        // A digit that follows a non-digit starts a new number, so the last number in the text
        // wins. With "2 of 15" the value becomes 2, starts over at 1 and ends at 15.
        for (u32 i = 0; i < text.Count(); ++i) {
            const char16_t c = text[i];
            if (c >= u'0' && c <= u'9')
                value = (value < 0 || (i && !(text[i - 1] >= u'0' && text[i - 1] <= u'9')) ? 0 : value * 10) + (c - u'0');
        }
        return value;
    }
    // Gives both back ends one adapter with the same modes, so the lists do not depend on the
    // device's api. A page that is already open was built from the earlier modes, so call this
    // before Open.
    static void Modes(const std::vector<GrRecordAdapter::Mode>& modes) {
        for (u32 backEnd : {OGP_DX8, OGP_DX9}) GrRecordSetAdapters(backEnd, {{u"Card", 0x100000, 256, modes}});
    }
    // A failed ASSERT leaves only this helper: the failure is reported, but the calling test goes
    // on.
    static void Apply() { ASSERT_TRUE(GrDeviceApplySettings(nullptr)); }
    u32 Open() {
        // Kept in m_page for Kid and Panel, and for TearDown to destroy.
        m_page = FrameCreate(parent, 0, 0, DlgOptGrProc, 0, nullptr);
        Step();
        return m_page;
    }
    u32 Kid(u32 id) const { return FrameGetChild(m_page, id); }
    // The advanced panel is itself a child of the page, so its controls lie one level deeper.
    u32 Panel(u32 id) const { return FrameGetChild(Kid(UI_OPT_GR_CHILD_ADVANCED), id); }
    // Gives the entries' values in list order. Pick takes an index and Selected returns a value,
    // and the two often differ.
    static std::vector<u32> Values(u32 list) {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) out.push_back(CtlDropListGetItemValue(list, i));
        return out;
    }
    static u32 Selected(u32 list) {
        const i32 i = CtlDropListGetSelection(list);
        // No selection gives 0xDEAD, which is not the value of an entry, so it cannot pass for a
        // choice.
        return i < 0 ? 0xDEAD : CtlDropListGetItemValue(list, u32(i));
    }
    static i32 SliderValue(u32 slider) {
        // The slider writes its value through the pointer; -1 remains if it does not answer.
        i32 v = -1;
        FrameSendMsg(slider, CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
        return v;
    }
    // The player picks an entry of a list (index), a slider value or a box's state.
    void Pick(u32 list, u32 index) {
        // The list is changed first and the page told second, both in the UI task, so the page's
        // handler finds the new selection and works with the texts set up for that task.
        InTask([&] {
            FrameSendMsg(list, CTL_DROPLIST_SELECT, index, 0);
            FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, index, 0);
        });
    }
    void Slide(u32 slider, i32 value) {
        InTask([&] {
            FrameSendMsg(slider, CTL_SLIDER_SET_VALUE, static_cast<uptr>(value), 0);
            FrameNotifyParent(slider, CTL_NOTIFY_SECOND, static_cast<uptr>(value), 0);
        });
    }
    void Tick(u32 box, bool on) {
        InTask([&] {
            // The box takes its new state before the page is told, because the handler may read
            // the box. Checking and unchecking send different notifications.
            CtlBtnSetChecked(box, on);
            FrameNotifyParent(box, on ? CTL_NOTIFY_SECOND : CTL_NOTIFY_THIRD, 0, 0);
        });
    }
    // Reads the named profile whether or not it is in use, so a test can see that a choice reached
    // both.
    static u32 Setting(u32 profile, u32 setting) { return GrDeviceGetProfileSetting(nullptr, profile, setting); }
    // Seconds the countdown shows: its timer runs on the frame clock.
    void Wait(float seconds) {
        for (float t = 0; t < seconds; t += 0.016f) Step();
    }

    // Zero when there is no page to destroy. A test that destroys the page itself must clear this
    // or open another, or TearDown would destroy a dead frame.
    u32 m_page = 0;
    // The UI task's own text slot, held while the test's texts are in its place.
    void* m_taskTexts = nullptr;
};

TEST_F(UiOptGrPageTest, ResolutionsAndRefreshRatesFromTheAdapter) {
    Open();
    const u32 res = Kid(UI_OPT_GR_CHILD_RESOLUTION), rate = Kid(UI_OPT_GR_CHILD_REFRESH);
    ASSERT_EQ(CtlDropListGetCount(res), 3u);  // windowed, 1024 x 768, 1280 x 1024
    // Windowed: its single default rate, the refresh list disabled.
    EXPECT_EQ(CtlDropListGetSelection(res), 0);
    // The value 0 stands for the default rate.
    EXPECT_EQ(Values(rate), (std::vector<u32>{0}));
    EXPECT_FALSE(FrameIsEnabled(rate));
    // A full-screen size lists its rates after the default one and enables the list.
    Pick(res, 1);
    EXPECT_EQ(Values(rate), (std::vector<u32>{0, 60, 75}));
    EXPECT_TRUE(FrameIsEnabled(rate));
    EXPECT_EQ(EntryText(res, 0), u"Windowed");
    EXPECT_EQ(EntryText(res, 1), u"1024 x 768");
    EXPECT_EQ(EntryText(res, 2), u"1280 x 1024");
    EXPECT_EQ(EntryText(rate, 0), u"Default");
    EXPECT_EQ(EntryText(rate, 2), u"75 Hz");
}


TEST_F(UiOptGrPageTest, NoQualifyingModeLeavesTheWindowedEntryAlone) {
    // Each mode fails on one point: the first is too small, the second has only 16 bits, the third
    // has no size.
    Modes({{640, 480, 32, 60}, {1024, 768, 16, 60}, {0, 0, 32, 60}});
    Open();
    EXPECT_EQ(Values(Kid(UI_OPT_GR_CHILD_RESOLUTION)), (std::vector<u32>{0}));
    EXPECT_FALSE(FrameIsEnabled(Kid(UI_OPT_GR_CHILD_REFRESH)));
}

TEST_F(UiOptGrPageTest, ANewModeIsAppliedAndKeptOnlyWhenConfirmed) {
    Open();
    const u32 res = Kid(UI_OPT_GR_CHILD_RESOLUTION), rate = Kid(UI_OPT_GR_CHILD_REFRESH);
    // Counted before the pick, so that the growth checked below comes from the pick alone.
    const size_t applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size();
    Pick(res, 1);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_WIDTH), 1024u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_HEIGHT), 768u);
    // A new size starts at the default rate; the 85 Hz of the old full-screen profile is not
    // carried over.
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_REFRESH_RATE), 0u);
    EXPECT_EQ(PrGetNumber(13), 0u);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_FULL);
    EXPECT_GT(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size(), applies);
    ASSERT_NE(Kid(UI_OPT_GR_CHILD_COUNTDOWN), 0u);
    // Keep: the new mode is what a later revert goes back to.
    InTask([&] { FrameNotifyParent(Kid(UI_OPT_GR_CHILD_COUNTDOWN), UI_DLG_TIMEOUT_KEEP, 0, 0); });
    // The notification only plays the button. The test removes the box itself, so that the next
    // change can bring up a new one.
    FrameDestroy(Kid(UI_OPT_GR_CHILD_COUNTDOWN));
    Pick(rate, 2);  // 75 Hz
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_REFRESH_RATE), 75u);
    EXPECT_EQ(PrGetNumber(13), 75u);
    ASSERT_NE(Kid(UI_OPT_GR_CHILD_COUNTDOWN), 0u);
    InTask([&] { FrameNotifyParent(Kid(UI_OPT_GR_CHILD_COUNTDOWN), UI_DLG_TIMEOUT_REVERT, 0, 0); });
    FrameDestroy(Kid(UI_OPT_GR_CHILD_COUNTDOWN));
    // The revert goes back to the mode just kept, 1024 x 768 at the default rate, and not to the
    // windowed mode the page opened with.
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_REFRESH_RATE), 0u);
    EXPECT_EQ(Selected(rate), 0u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_FULL);
    EXPECT_TRUE(g_ogpFatal.empty());
}

TEST_F(UiOptGrPageTest, TheCountdownShowsFifteenDownToOneThenReverts) {
    Open();
    Pick(Kid(UI_OPT_GR_CHILD_RESOLUTION), 2);
    const u32 box = Kid(UI_OPT_GR_CHILD_COUNTDOWN);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_FULL);
    std::vector<u32> shown;
    // At the 0.016 seconds that Wait counts for a Step, 15 seconds take about 938 steps. The limit
    // of 3000 ends the loop if the box never closes.
    for (int i = 0; i < 3000 && FrameIsValid(box); ++i) {
        Pump();
        const i32 left = CountdownShown(box);
        // Skips frames whose text is not decoded yet and repeats of the same number, so each
        // number is noted once, when it first appears.
        if (left >= 0 && (shown.empty() || shown.back() != u32(left))) shown.push_back(u32(left));
        Step();
    }
    EXPECT_FALSE(FrameIsValid(box));
    std::vector<u32> expected;
    // The last number shown is 1: the box closes without ever showing 0.
    for (u32 n = 15; n >= 1; --n) expected.push_back(n);
    EXPECT_EQ(shown, expected);
    // Reverted to the windowed mode the page opened with.
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_WINDOWED);
    EXPECT_EQ(CtlDropListGetSelection(Kid(UI_OPT_GR_CHILD_RESOLUTION)), 0);
}

TEST_F(UiOptGrPageTest, ARefusedModeRevertsAndSaysSo) {
    Open();
    // Set only after the page is open, so it affects just the change that follows.
    g_ogpRefuse = OGP_REFUSE_FULL;
    Pick(Kid(UI_OPT_GR_CHILD_RESOLUTION), 1);
    // No countdown, since there is no new mode to confirm; the error box comes up in its place.
    EXPECT_EQ(Kid(UI_OPT_GR_CHILD_COUNTDOWN), 0u);
    EXPECT_NE(Kid(UI_OPT_GR_CHILD_ERROR), 0u);
    {
        // The box says the mode was refused.
        std::u16string text, want;
        // Both texts are read and copied within the UI task, where the page made its own.
        InTask([&] {
            const u32 view = FrameGetChild(Kid(UI_OPT_GR_CHILD_ERROR), 1);
            Array<char16_t> source;
            CtlTextMlGetSourceText(view, &source);
            // Stops at the terminator, which the array's count may include.
            for (u32 i = 0; i < source.Count() && source[i]; ++i) text.push_back(source[i]);
            want = TextMake(1356);
        });
        EXPECT_EQ(text, want);
    }
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_WINDOWED);
    EXPECT_EQ(CtlDropListGetSelection(Kid(UI_OPT_GR_CHILD_RESOLUTION)), 0);
    EXPECT_TRUE(g_ogpFatal.empty());
    FrameDestroy(Kid(UI_OPT_GR_CHILD_ERROR));
    // The way back refused too: the player is told and the program ends.
    g_ogpRefuse = OGP_REFUSE_ALL;
    Pick(Kid(UI_OPT_GR_CHILD_RESOLUTION), 1);
    // Exactly two entries, the message and then the quit, show that the player is told before the
    // program ends.
    ASSERT_EQ(g_ogpFatal.size(), 2u);
    EXPECT_EQ(g_ogpFatal[0], std::string("alert ") + ConstTxtEmbGet(60) + " 1");
    EXPECT_EQ(g_ogpFatal[1], "quit");
    g_ogpRefuse = OGP_REFUSE_NONE;
}

TEST_F(UiOptGrPageTest, ARevertRestoresTheMultisampleLevelOfTheOldMode) {
    // These bits offer levels 1 and 2 in both profiles.
    for (u32 profile : {OGP_FULL, OGP_WINDOWED}) GrDeviceSetSetting(nullptr, profile, GR_SETTING_CAPS, 0x300);
    Open();
    const u32 ms = Kid(UI_OPT_GR_CHILD_MULTISAMPLE);
    EXPECT_EQ(Values(ms), (std::vector<u32>{0, 1, 2}));
    Pick(ms, 2);
    // The level is written to both profiles, so it holds after a switch between windowed and full
    // screen.
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_MULTISAMPLE), 2u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_MULTISAMPLE), 2u);
    EXPECT_EQ(PrGetOption(1), 2);
    EXPECT_EQ(Kid(UI_OPT_GR_CHILD_COUNTDOWN), 0u);  // the mode stayed: accepted at once
    Pick(Kid(UI_OPT_GR_CHILD_RESOLUTION), 1);
    // Changes the level while the new mode is still unconfirmed. The revert must bring back level
    // 2, which was accepted with the old mode, and not this one.
    Pick(ms, 1);  // while the countdown runs
    InTask([&] { FrameNotifyParent(Kid(UI_OPT_GR_CHILD_COUNTDOWN), UI_DLG_TIMEOUT_REVERT, 0, 0); });
    EXPECT_EQ(Selected(ms), 2u);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_MULTISAMPLE), 2u);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_WINDOWED);
    // The list lost the remembered entry meanwhile (fewer levels offered): the revert takes level 0.
    Pick(Kid(UI_OPT_GR_CHILD_RESOLUTION), 1);
    // The page still lists the old levels after this; the message below makes it build the list
    // again, now with level 0 alone.
    for (u32 profile : {OGP_FULL, OGP_WINDOWED}) GrDeviceSetSetting(nullptr, profile, GR_SETTING_CAPS, 0);
    // The second word is the input-method kind; the page answers to kind 3.
    const u32 ime[2] = {0, 3};
    InTask([&] { FrameBroadcastDeliver(FRAME_MSG_ACTIVATION_CHANGED, reinterpret_cast<uptr>(ime), 0); });
    InTask([&] { FrameNotifyParent(Kid(UI_OPT_GR_CHILD_COUNTDOWN), UI_DLG_TIMEOUT_REVERT, 0, 0); });
    EXPECT_EQ(Selected(ms), 0u);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_MULTISAMPLE), 0u);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), OGP_WINDOWED);
}

TEST_F(UiOptGrPageTest, MultisampleLevelsFollowTheCapabilityBits) {
    // Level n needs the bit 0x100 << (n - 1), so 0x400 offers level 3 without 1 and 2. The last
    // case sets every bit except those three and offers nothing beyond 0.
    const struct {
        u32 caps;
        std::vector<u32> levels;
    } cases[] = {
        {0, {0}}, {0x100, {0, 1}}, {0x400, {0, 3}}, {0x700, {0, 1, 2, 3}}, {0xFFFFF8FF, {0}},
    };
    for (const auto& c : cases) {
        for (u32 profile : {OGP_FULL, OGP_WINDOWED}) GrDeviceSetSetting(nullptr, profile, GR_SETTING_CAPS, c.caps);
        Open();
        EXPECT_EQ(Values(Kid(UI_OPT_GR_CHILD_MULTISAMPLE)), c.levels) << c.caps;
        FrameDestroy(m_page);
        m_page = 0;
    }
    // A change of input-method kind 3 offers the levels again.
    Open();
    // Changed behind the open page, which does not notice until it is told.
    for (u32 profile : {OGP_FULL, OGP_WINDOWED}) GrDeviceSetSetting(nullptr, profile, GR_SETTING_CAPS, 0x200);
    const u32 other[2] = {0, 1}, ime[2] = {0, 3};
    InTask([&] { FrameBroadcastDeliver(FRAME_MSG_ACTIVATION_CHANGED, reinterpret_cast<uptr>(other), 0); });
    // Kind 1 leaves the list as it was, although the capabilities already differ.
    EXPECT_EQ(Values(Kid(UI_OPT_GR_CHILD_MULTISAMPLE)), (std::vector<u32>{0}));
    InTask([&] { FrameBroadcastDeliver(FRAME_MSG_ACTIVATION_CHANGED, reinterpret_cast<uptr>(ime), 0); });
    EXPECT_EQ(Values(Kid(UI_OPT_GR_CHILD_MULTISAMPLE)), (std::vector<u32>{0, 2}));
    FrameDestroy(m_page);
    // Full screen with the dialog mode set: the list cannot change.
    GrDeviceSetSetting(nullptr, OGP_FULL, GR_SETTING_DIALOG_MODE, 1);
    Open();
    // The dialog mode is set in the full-screen profile only, so it does not matter while the
    // windowed one is in use.
    EXPECT_TRUE(FrameIsEnabled(Kid(UI_OPT_GR_CHILD_MULTISAMPLE)));  // windowed
    FrameDestroy(m_page);
    // The profile is selected and applied before the page opens, because the page decides from the
    // mode in use.
    GrDeviceSelectProfile(nullptr, OGP_FULL);
    Apply();
    Open();
    EXPECT_FALSE(FrameIsEnabled(Kid(UI_OPT_GR_CHILD_MULTISAMPLE)));
}

TEST_F(UiOptGrPageTest, TheScaleIsOfferedAbove800By600AndStored) {
    Open();
    const u32 scale = Kid(UI_OPT_GR_CHILD_SCALE);
    // The first entry is -1 seen as unsigned. Values therefore trail their index by one: index 3
    // is scale 2 and index 1 is scale 0.
    EXPECT_EQ(Values(scale), (std::vector<u32>{0xFFFFFFFFu, 0, 1, 2}));
    EXPECT_TRUE(FrameIsEnabled(scale));  // 1024 x 768
    Pick(scale, 3);
    EXPECT_EQ(FrameGetTextSize(), 2);
    EXPECT_EQ(PrGetOption(6), 2);
    EXPECT_EQ(Selected(scale), 2u);
    Pick(scale, 1);
    EXPECT_EQ(FrameGetTextSize(), 0);
    EXPECT_EQ(PrGetOption(6), 0);
    // The screen shrinks to 800 x 600: the scale is no longer offered.
    GrDeviceSetSetting(nullptr, OGP_WINDOWED, GR_SETTING_WIDTH, 800);
    GrDeviceSetSetting(nullptr, OGP_WINDOWED, GR_SETTING_HEIGHT, 600);
    // The new size was only written to the profile; this message is what makes the open page look
    // at it.
    InTask([] { FrameBroadcastDeliver(FRAME_MSG_SCREEN_SIZE, 0, 0); });
    EXPECT_FALSE(FrameIsEnabled(scale));
    EXPECT_EQ(CtlDropListGetSelection(scale), 0);
    FrameDestroy(m_page);
    // Each size passes 800 x 600 in one direction only. Both the width and the height must be
    // larger for the scale to be offered.
    for (const auto& size : {std::pair<u32, u32>{800, 768}, {1024, 600}}) {
        GrDeviceSetSetting(nullptr, OGP_WINDOWED, GR_SETTING_WIDTH, size.first);
        GrDeviceSetSetting(nullptr, OGP_WINDOWED, GR_SETTING_HEIGHT, size.second);
        Apply();
        Open();
        EXPECT_FALSE(FrameIsEnabled(Kid(UI_OPT_GR_CHILD_SCALE))) << size.first;
        EXPECT_EQ(CtlDropListGetSelection(Kid(UI_OPT_GR_CHILD_SCALE)), 0);
        FrameDestroy(m_page);
    }
    m_page = 0;
}

TEST_F(UiOptGrPageTest, TheQualitySliderShowsAndSetsPresets) {
    Open();
    const u32 slider = Kid(UI_OPT_GR_CHILD_QUALITY);
    EXPECT_EQ(SliderValue(slider), 0);  // terrain 1
    AvCallRecorder av;
    // Level 2 sets terrain 3, reflections 2 and shadows 2, along with the device settings checked
    // below.
    Slide(slider, 2);
    EXPECT_EQ(MapGetDetailPref(2), 3u);
    EXPECT_EQ(MapGetDetailPref(1), 2u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_TECHNIQUE), 3u);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_ANISOTROPIC), 0u);
    EXPECT_EQ(PrGetNumber(23), 0u);
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_LEVEL), 2);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_DETAIL_REDUCTION), 0u);
    EXPECT_EQ(PrGetNumber(22), 0u);
    EXPECT_EQ(PrGetFlag(44), 1);
    EXPECT_EQ(PrGetFlag(82), 0);
    // The panel was told: it shows the preset.
    EXPECT_EQ(Selected(Panel(UI_DLG_GR_CHILD_TERRAIN)), 3u);
    EXPECT_EQ(Selected(Panel(UI_DLG_GR_CHILD_REFLECTIONS)), 2u);
    EXPECT_EQ(Selected(Panel(UI_DLG_GR_CHILD_SHADOW)), 2u);
    // Each change on the panel moves the slider.
    const struct {
        u32 terrain, reflections, shadow;
        i32 level;
    } cases[] = {{1, 0, 0, 0}, {2, 0, 0, 1}, {3, 0, 0, 2}, {3, 3, 3, 3}, {3, 3, 2, 2}};
    for (const auto& c : cases) {
        MapSetDetailPref(2, c.terrain);
        MapSetDetailPref(1, c.reflections);
        AvPrefSet(AV_PREF_SHADOW_LEVEL, i32(c.shadow));
        InTask([] { PostProcShutdown(); });
        // The preferences were changed without the panel knowing; the refresh brings its lists in
        // line before the pick.
        InTask([&] { FrameSendMsg(Kid(UI_OPT_GR_CHILD_ADVANCED), UI_DLG_GR_REFRESH, 0, 0); });
        // The terrain entries have the values 1 to 3, so the index is one less than the value.
        Pick(Panel(UI_DLG_GR_CHILD_TERRAIN), u32(c.terrain - 1));
        EXPECT_EQ(SliderValue(slider), c.level) << c.terrain << " " << c.reflections << " " << c.shadow;
    }
}

// The same fixture under a second suite name, which groups the tests of the advanced panel.
class UiOptGrPanelTest : public UiOptGrPageTest {};

TEST_F(UiOptGrPanelTest, GammaShowsAndStores) {
    for (u32 profile : {OGP_FULL, OGP_WINDOWED}) GrDeviceSetSetting(nullptr, profile, GR_SETTING_GAMMA, 0);
    Open();
    const u32 gamma = Panel(UI_DLG_GR_CHILD_GAMMA);
    // A gamma of 0 is shown at 166, the same place as 65536, and not at the slider's lower end
    // where a gamma of 1 goes.
    EXPECT_EQ(SliderValue(gamma), 166);
    Slide(gamma, 1000);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_GAMMA), 229376u);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_GAMMA), 229376u);
    EXPECT_EQ(PrGetNumber(8), 229376u);
    // Gammas of the user's file outside the slider's range are shown at its ends.
    for (const auto& c : {std::pair<u32, i32>{1, 0}, {229376, 1000}, {65536, 166}}) {
        // Only the full-screen profile is changed, and the panel follows it although the windowed
        // one is in use.
        GrDeviceSetSetting(nullptr, OGP_FULL, GR_SETTING_GAMMA, c.first);
        InTask([&] { FrameSendMsg(Kid(UI_OPT_GR_CHILD_ADVANCED), UI_DLG_GR_REFRESH, 0, 0); });
        EXPECT_EQ(SliderValue(gamma), c.second) << c.first;
    }
}

TEST_F(UiOptGrPanelTest, ATerrainChangeLeavesTheDeviceSettingsAlone) {
    Open();
    // All of these are filled with 7, a value no choice below writes, so a setting that still
    // reads 7 was not touched.
    const u32 watched[] = {GR_SETTING_TECHNIQUE, GR_SETTING_DETAIL_REDUCTION, GR_SETTING_VSYNC, GR_SETTING_GAMMA};
    for (u32 profile : {OGP_FULL, OGP_WINDOWED})
        for (u32 s : watched) GrDeviceSetSetting(nullptr, profile, s, 7);
    Pick(Panel(UI_DLG_GR_CHILD_TERRAIN), 2);
    EXPECT_EQ(MapGetDetailPref(2), 3u);
    EXPECT_EQ(PrGetOption(5), 3);
    for (u32 profile : {OGP_FULL, OGP_WINDOWED})
        for (u32 s : watched) EXPECT_EQ(Setting(profile, s), 7u) << profile << " " << s;
    // Texture and shader each write their own setting only.
    Pick(Panel(UI_DLG_GR_CHILD_TEXTURE), 0);  // value 2
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_DETAIL_REDUCTION), 2u);
    EXPECT_EQ(PrGetNumber(22), 2u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_TECHNIQUE), 7u);
    Pick(Panel(UI_DLG_GR_CHILD_SHADER), 1);  // value 2
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_TECHNIQUE), 2u);
    EXPECT_EQ(PrGetOption(3), 2);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_VSYNC), 7u);
    // Any check box rewrites vertical sync.
    Tick(Panel(UI_DLG_GR_CHILD_FILTER), true);
    // The filter box writes its own setting, and its handler also stores the vertical sync box as
    // it stands, which turns the 7 there into 0.
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_ANISOTROPIC), 1u);
    EXPECT_EQ(PrGetNumber(23), 1u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_VSYNC), 0u);  // the box's state, unchecked
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_VSYNC), 0u);
    Tick(Panel(UI_DLG_GR_CHILD_VSYNC), true);
    EXPECT_EQ(Setting(OGP_WINDOWED, GR_SETTING_VSYNC), 1u);
    EXPECT_EQ(PrGetFlag(65), 1);
}

TEST_F(UiOptGrPanelTest, DetectionChecksVsyncAndKeepsTheShader) {
    // Only the windowed profile gets technique 1. The full-screen profile must hold it as well
    // after detection, which shows that the shader was kept and written to both.
    GrDeviceSetSetting(nullptr, OGP_WINDOWED, GR_SETTING_TECHNIQUE, 1);
    InTask([] { PrSetFlag(82, 1); });
    Open();
    PrQuality q = {};
    // Asks the detection itself for the expected levels instead of relying on fixed numbers.
    PrDetectQuality(true, &q);
    InTask([&] { FrameNotifyParent(Panel(UI_DLG_GR_CHILD_DETECT), CTL_NOTIFY_MAIN, 0, 0); });
    EXPECT_TRUE(CtlBtnIsChecked(Panel(UI_DLG_GR_CHILD_VSYNC)));
    EXPECT_EQ(PrGetFlag(65), 1);
    EXPECT_FALSE(CtlBtnIsChecked(Panel(UI_DLG_GR_CHILD_PLAYER_RESOLUTION)));
    EXPECT_EQ(PrGetFlag(82), 0);
    EXPECT_EQ(SliderValue(Panel(UI_DLG_GR_CHILD_GAMMA)), 166);
    // The setting comes from the slider's whole number. Counting down from 229376 at 1000 in steps
    // of 196.608, slider value 166 gives 65404.9, cut to 65404, which is why 65536 does not come
    // back exactly.
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_GAMMA), 65404u);
    EXPECT_EQ(Selected(Panel(UI_DLG_GR_CHILD_SHADER)), 1u);
    EXPECT_EQ(Setting(OGP_FULL, GR_SETTING_TECHNIQUE), 1u);
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_LEVEL), q.shadow);
    EXPECT_EQ(i32(MapGetDetailPref(1)), q.reflections);
}

TEST_F(UiOptGrPanelTest, WithoutDirect3D9PostProcessingIsLeftAlone) {
    HandleRecord* dx8 = GrDeviceCreate(OGP_DX8, 0, nullptr);
    ASSERT_NE(dx8, nullptr);
    // The page asks the default device for its api, so the replacement must be in place before
    // Open.
    GrDeviceSetDefault(dx8);
    ASSERT_EQ(GrDeviceGetApi(nullptr), OGP_DX8);
    // Set beforehand, so that a handler storing the disabled, unchecked box would be caught by the
    // check after the two changes below.
    InTask([] { PrSetFlag(44, 1); });
    Open();
    EXPECT_FALSE(FrameIsEnabled(Panel(UI_DLG_GR_CHILD_POST_PROCESS)));
    EXPECT_FALSE(CtlBtnIsChecked(Panel(UI_DLG_GR_CHILD_POST_PROCESS)));
    Pick(Panel(UI_DLG_GR_CHILD_TERRAIN), 1);
    Tick(Panel(UI_DLG_GR_CHILD_VSYNC), true);
    EXPECT_EQ(PrGetFlag(44), 1);
    // The order matters: the page goes while its device is still the default, then the fixture's
    // device becomes the default again, and only then is the other one closed.
    FrameDestroy(m_page);
    m_page = 0;
    GrDeviceSetDefault(g_frTestDevice);
    InTask([dx8] { HandleClose(dx8); });
}

TEST_F(UiOptGrPanelTest, OutsideValuesShowTheNearestEntry) {
    Open();
    const struct {
        // The terrain preference is moved outside the 1 to 3 that the list offers: 0 is shown as
        // 1, and 4 and 100 as 3.
        u32 terrain;
        u32 shown;
        i32 level;
    } cases[] = {{0, 1, 0}, {4, 3, 2}, {100, 3, 2}};
    for (const auto& c : cases) {
        MapSetDetailPref(2, c.terrain);
        InTask([&] { FrameSendMsg(Kid(UI_OPT_GR_CHILD_ADVANCED), UI_DLG_GR_REFRESH, 0, 0); });
        EXPECT_EQ(Selected(Panel(UI_DLG_GR_CHILD_TERRAIN)), c.shown) << c.terrain;
        // Plays the panel's report of a change, on which the page works out its slider again:
        // terrain 100 counts as 3 and gives level 2.
        InTask([&] { FrameNotifyParent(Kid(UI_OPT_GR_CHILD_ADVANCED), CTL_NOTIFY_MAIN, 0, 0); });
        EXPECT_EQ(SliderValue(Kid(UI_OPT_GR_CHILD_QUALITY)), c.level) << c.terrain;
    }
}

TEST_F(UiOptGrPageTest, TheOptionsWindowHoldsThePage) {
    ASSERT_EQ(UiGetOptionPageProc(1), DlgOptGrProc);
    // The window creates the graphics page by itself; the test does not ask for it.
    const u32 window = FrameCreate(parent, 0, 0, UiOptionsProc, 0, nullptr);
    Step();
    // The window made the one page there may be.
    EXPECT_DEATH(FrameCreate(parent, 0, 1, DlgOptGrProc, 0, nullptr), "");
    // Destroying the window takes its page along, so the Open that follows must succeed.
    FrameDestroy(window);
    Open();
}

TEST_F(UiOptGrPageTest, OnePageAtATime) {
    Open();
    // The second page dies in a child process; the first one stays open here and is destroyed by
    // TearDown.
    EXPECT_DEATH(FrameCreate(parent, 0, 1, DlgOptGrProc, 0, nullptr), "");
}

}  // namespace
