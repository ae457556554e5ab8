// The developer dialogs on the headless frame system: the text styles' descriptions and the colour
// samples, and the sound dialog's values, texts and distance model over a recording sound device.
#include <gtest/gtest.h>

#include <string>

#include "Ui/tests/UiPanelsTestSupport.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Game/DlgDev.h"
#include "Text/ConstTxtStyle.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Fills a style in its field order and returns the whole description. The result is read up to its
// terminating zero.
std::u16string Describe(u32 index, u32 font, u32 effects, u32 r, u32 g, u32 b, float height = 20) {
    const ConstTxtStyle s = {index, font, effects, r, g, b, ""};
    Array<char16_t> out;
    DlgDevTextDescribe(s, height, &out);
    return std::u16string(out.Data());
}
// One line of a description.
std::u16string Line(const std::u16string& text, u32 n) {
    // Counts lines from 0 and steps past n line breaks. The text must hold that many: a failed
    // search gives npos, and adding 1 wraps to 0, back at the first line.
    size_t start = 0;
    for (u32 i = 0; i < n; ++i) start = text.find(u'\n', start) + 1;
    return text.substr(start, text.find(u'\n', start) - start);
}

TEST(DlgDevTextDescribe, NamesEffectsColourAndHeight) {
    // Effects 0x11 is bit 0x01 (Bold) plus bit 0x10 (Shadow). The colour's hex digits are the
    // components one after another without padding: FF, 8 and 0 give 0xFF80.
    const std::u16string d = Describe(1, 2, 0x11, 255, 8, 0, 17.0f);
    EXPECT_EQ(d, u"    * Style: BODY_EMPHASIS (1)\n    * Font: TITLEBAR (2)\n    * Effects: 0x11 (Bold, Shadow)\n"
                 u"    * Color (RGB): 0xFF80 (255, 8, 0)\n    * Height: 17.0\n\n");
    struct Case {
        u32 effects;
        const char16_t* line;
    };
    // The nine low bits have names, listed from the lowest bit up. Bits above them add a single
    // question mark at the end: 0x301 is 0x001 Bold, 0x100 Underline and 0x200 unnamed. Zero is
    // printed without prefix or brackets.
    for (const Case& c : {Case{0, u"    * Effects: 0"}, Case{0x200, u"    * Effects: 0x200 (?)"},
                          Case{0x100, u"    * Effects: 0x100 (Underline)"},
                          Case{0x301, u"    * Effects: 0x301 (Bold, Underline, ?)"},
                          Case{0x1FF, u"    * Effects: 0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, "
                                      u"Shadow Soft, Strikeout, Underline)"}})
        EXPECT_EQ(Line(Describe(0, 0, c.effects, 1, 2, 3), 2), c.line) << c.effects;
}

TEST(DlgDevTextDescribe, StylesAndFontsPastTheTablesAreNamedQuestionMarks) {
    const char16_t* lines[] = {u"    * Style: ? (12)", u"    * Style: ? (13)", u"    * Style: ? (14)"};
    // The expected lines cover styles 12 to 14. A larger style count would index past the array,
    // so a new style needs a new entry here.
    for (u32 i = 12; i < CONST_TXT_STYLE_COUNT; ++i) EXPECT_EQ(Line(Describe(i, 0, 0, 0, 0, 0), 0), lines[i - 12]);
    // Font 8 is the first without a name, and style 11 is the last with one, so these checks sit
    // on both sides of each table's end.
    EXPECT_EQ(Line(Describe(11, 8, 0, 0, 0, 0), 1), u"    * Font: ? (8)");
    EXPECT_EQ(Line(Describe(11, 7, 0, 0, 0, 0), 0), u"    * Style: CINECAPTION (11)");
    EXPECT_EQ(Line(Describe(11, 7, 0, 0, 0, 0), 1), u"    * Font: BANNER (7)");
}

TEST(DlgDevTextColorSample, EachNamedColourShowsItsOwnName) {
    Array<char16_t> a, b;
    // The name appears twice in a sample: in the tag, where it picks the colour, and as the text
    // shown in it.
    DlgDevTextColorSample(0, &a);
    DlgDevTextColorSample(14, &b);
    EXPECT_EQ(std::u16string(a.Data()), u"<c=@CinName>@CinName</c>");
    EXPECT_EQ(std::u16string(b.Data()), u"<c=@Warning>@Warning</c>");
}

// A clock that stands still keeps the sound system's time the same on every run.
u32 SoundClock() {
    return 100000;
}

class DlgDevTest : public UiPanelsFixture {
protected:
    // The sound system is given this object's address, so TearDown must shut it down and take the
    // device back before the fixture goes.
    SndRecordingDevice m_device;

    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The dialog's settings outlive its frame, so values from an earlier test would otherwise
        // show up here.
        DlgDevSoundResetForTest();
        SndSetClockForTest(SoundClock);
        SndSetDeviceForTest(SND_DEVICE_KIT, &m_device);
        SndSetDevice(SND_DEVICE_KIT);
        SndInitialize(7);
        // Starting the sound system may call the device. Clearing afterwards lets a test expect an
        // exact list, or an empty one.
        m_device.ClearCalls();
    }
    void TearDown() override {
        // Dialogs go first, while the sound system is still running. Frames a test has already
        // closed are skipped by the validity check.
        for (u32 f : m_frames)
            if (FrameIsValid(f)) FrameDestroy(f);
        Step();
        SndShutdown();
        SndSetDeviceForTest(SND_DEVICE_KIT, nullptr);
        SndRestoreDefaults();
        SndSetDevice(SND_DEVICE_DEFAULT);
        InTask([] { SndSetClockForTest(nullptr); });
        DlgDevSoundResetForTest();
        UiPanelsFixture::TearDown();
    }
    u32 Open(FrameProc proc) {
        const u32 f = Make(proc, 0, 0, 0, 0, 404, 720);
        m_frames.push_back(f);
        return f;
    }
    static std::u16string Text(u32 dialog, u32 child) {
        Array<char16_t> text;
        CtlTextGetDisplayText(FrameGetChild(dialog, child), &text);
        return text.Count() ? std::u16string(text.Data()) : std::u16string();
    }
    static i32 Slider(u32 dialog, u32 child) {
        // A value no test expects: if the slider does not answer, the comparison fails instead of
        // passing on a chance 0.
        i32 v = 12345;
        FrameSendMsg(FrameGetChild(dialog, child), CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
        return v;
    }
    // The user moves a slider: its notification 7 with the value.
    static void Move(u32 dialog, u32 child, i32 value) {
        const u32 slider = FrameGetChild(dialog, child);
        // Both steps are needed to act like a user: the first changes the slider's own value, the
        // second tells the dialog about it.
        FrameSendMsg(slider, CTL_SLIDER_SET_VALUE, static_cast<uptr>(value), 0);
        FrameNotifyParent(slider, 7, static_cast<uptr>(value), 0);
    }
    void Close(u32 f) {
        FrameDestroy(f);
        // Lets the destruction run its course before a test opens the next dialog, since two sound
        // dialogs may not exist together.
        Step();
    }

    std::vector<u32> m_frames;
};

TEST_F(DlgDevTest, TheTextDialogListsEveryStyleAndColour) {
    const u32 d = Open(DlgDevTextProc);
    EXPECT_TRUE(FrameHasHandler(d, UiCtlDlgProc));
    EXPECT_NE(FrameGetChild(d, 0), 0u);
    u32 list = 0;
    // Child 0 is a scrolling view; the list that holds the entries is its content and has to be
    // asked for.
    FrameSendMsg(FrameGetChild(d, 0), CTL_VIEW_GET_CONTENT, 0, reinterpret_cast<uptr>(&list));
    ASSERT_NE(list, 0u);
    // A sample and a description per style, then the colours.
    for (u32 id = 0; id < 2 * CONST_TXT_STYLE_COUNT + DLG_DEV_TEXT_NAMED_COLORS; ++id)
        EXPECT_NE(CtlFrameListGetChild(list, id), 0u) << id;
    // The id just past the last colour is empty, so the list holds no more than expected.
    EXPECT_EQ(CtlFrameListGetChild(list, 2 * CONST_TXT_STYLE_COUNT + DLG_DEV_TEXT_NAMED_COLORS), 0u);
    Array<char16_t> text;
    // Style i has its sample at 2 * i and its description at 2 * i + 1, so style 13 is described
    // by child 27.
    CtlTextGetDisplayText(CtlFrameListGetChild(list, 2 * 13 + 1), &text);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::u16string(text.Data()).rfind(u"    * Style: ? (13)\n", 0), 0u);
}

TEST_F(DlgDevTest, TheSoundDialogShowsTheFirstSettings) {
    const u32 d = Open(DlgDevSoundProc);
    for (u32 id = 0; id < DLG_DEV_SOUND_CHILDREN; ++id) EXPECT_NE(FrameGetChild(d, id), 0u) << id;
    EXPECT_EQ(FrameGetChild(d, DLG_DEV_SOUND_CHILDREN), 0u);
    EXPECT_EQ(Text(d, 0), u"FallOff");
    EXPECT_EQ(Text(d, 14), u"default");
    // From id 14 on, each category takes three children: name, slider and value text. Row 22
    // therefore starts at 14 + 66 = 80.
    EXPECT_EQ(Text(d, 14 + 3 * 22), u"speech");
    EXPECT_EQ(Text(d, 2), u"1.00");
    EXPECT_EQ(Text(d, 5), u"30%");
    EXPECT_EQ(Text(d, 8), u"1200%");
    EXPECT_EQ(Text(d, 11), u"90'");
    // The distances follow from the settings above: 30% of 90 is 27, and 1200% of 90 is 1080.
    EXPECT_EQ(Text(d, DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 27.00'");
    EXPECT_EQ(Text(d, DLG_DEV_SOUND_DEF_MAX_TEXT), u"DefMaxDist: 1080.00'");
    EXPECT_EQ(Slider(d, DLG_DEV_SOUND_ROLLOFF), 100);
    EXPECT_EQ(Slider(d, DLG_DEV_SOUND_MAX), 1200);
    EXPECT_EQ(Slider(d, 15), 0);
    EXPECT_EQ(Text(d, 16), u"0");
    // Opening the dialog shows the settings without sending them to the device.
    EXPECT_TRUE(m_device.Calls().empty());
}

TEST_F(DlgDevTest, ACategorySliderChangesOnlyItsText) {
    const u32 d = Open(DlgDevSoundProc);
    // Row 4 has its slider at 27 and its text at 28. The first row's text must stay at 0.
    Move(d, 15 + 3 * 4, -1500);
    EXPECT_EQ(Text(d, 16 + 3 * 4), u"-1500");
    EXPECT_EQ(Text(d, 16), u"0");
    EXPECT_EQ(Text(d, DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 27.00'");
    EXPECT_TRUE(m_device.Calls().empty());
}

TEST_F(DlgDevTest, ASettingSetsTheDistanceModelAndTheDialogKeepsItForTheRun) {
    u32 d = Open(DlgDevSoundProc);
    Move(d, DLG_DEV_SOUND_ROLLOFF, 250);
    EXPECT_EQ(Text(d, 2), u"2.50");
    // Slider units are hundredths: 250 becomes 2.5, 30% becomes 0.3 and 1200% becomes 12. The last
    // number is the derived maximum, 12 * 90 = 1080. One move makes one device call.
    EXPECT_EQ(m_device.Calls(), (std::vector<std::string>{"SetDistanceModel 2.5 0.3 12 1080"}));
    Move(d, DLG_DEV_SOUND_DEFAULT, 100);
    EXPECT_EQ(Text(d, 11), u"100'");
    // With the default distance at 100, both limits are worked out again: 0.3 * 100 = 30 and 12 *
    // 100 = 1200.
    EXPECT_EQ(Text(d, DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 30.00'");
    EXPECT_EQ(Text(d, DLG_DEV_SOUND_DEF_MAX_TEXT), u"DefMaxDist: 1200.00'");
    // Moves a category as well, so that reopening shows the difference: the settings are kept,
    // this -20 is not.
    Move(d, 15, -20);
    Close(d);
    d = Open(DlgDevSoundProc);
    EXPECT_EQ(Slider(d, DLG_DEV_SOUND_ROLLOFF), 250);
    EXPECT_EQ(Text(d, 2), u"2.50");
    EXPECT_EQ(Text(d, 11), u"100'");
    // The sound system keeps no category value: a dialog opened again asks it afresh.
    EXPECT_EQ(Text(d, 16), u"0");
}

TEST_F(DlgDevTest, OnlyOneSoundDialogAtATime) {
    Open(DlgDevSoundProc);
    // The second open runs in a child process, so its exit with code 1 does not end the test
    // program. The first dialog has to stay open for it to happen.
    EXPECT_EXIT(Open(DlgDevSoundProc), testing::ExitedWithCode(1), "");
}

}  // namespace
