// The text button: clicks by mouse and keys, acting on the press, literal texts cut to a length,
// decoded texts and the hover colour.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Presses, hovers over and retitles text buttons on the headless window, then checks the notes
// sent to the parent, the text the button answers and the text models on its layer 6. Code 6 is a
// click, 7 a hover change with 1 or 0, and 8 the arrival of a decoded text. Literals are there at
// once, while coded texts need their string file and a Pump before they have a length. Reading the
// notes also empties the log, so each check covers what happened since the one before.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

class CtlTextBtnTest : public CtlFixture {
protected:
    // A 100 x 30 text button at (100, 100) showing a literal text.
    u32 Link(u32 style = CTL_STYLE_FOCUSABLE, const char16_t* literal = u"link") {
        const u32 b = Make(CtlTextBtnProc, 0, style, 100, 100, 100, 30);
        if (literal) CtlTextBtnSetLiteral(b, literal, 100);
        Step();
        Notes();
        return b;
    }
    // The notes of code 6 only (hover notes come and go with the mouse).
    std::vector<std::string> Clicks() {
        std::vector<std::string> out;
        for (const std::string& line : Notes())
            if (line.find(" 6 ") != std::string::npos) out.push_back(line);
        return out;
    }
    static std::u16string Shown(u32 b) {
        char16_t buffer[16];
        CtlTextBtnGetText(b, buffer, 16);
        return buffer;
    }
};
using CtlTextBtnDeathTest = CtlTextBtnTest;

TEST_F(CtlTextBtnTest, AClickCountsOnlyWhenReleasedOverTheButton) {
    const u32 b = Link();
    Down(150, 110);
    EXPECT_EQ(FrameGetFocus(), b);  // the press went on to the base procedure
    Move(400, 400);
    Up(400, 400);
    EXPECT_TRUE(Clicks().empty());
    Down(150, 110);
    // Leaving the button during the hold does not cancel the click; only the place of the release
    // counts.
    Move(400, 400);
    Move(150, 110);
    Up(150, 110);
    EXPECT_EQ(Clicks(), std::vector<std::string>{Note(b, 6, 0)});
}

TEST_F(CtlTextBtnTest, Style2048ActsOnThePress) {
    const u32 b = Link(CTL_TEXTBTN_STYLE_ON_PRESS);
    Down(150, 110);
    EXPECT_EQ(Clicks(), std::vector<std::string>{Note(b, 6, 0)});
    Up(150, 110);
    EXPECT_TRUE(Clicks().empty());
}

TEST_F(CtlTextBtnTest, EnterClicksOnItsReleaseAndActivateWaitsForTheHold) {
    const u32 b = Link();
    FrameSetFocus(b);
    Press(KEY_ENTER);
    EXPECT_TRUE(Clicks().empty());
    // The request is dropped, not put off: the release below yields one click, not two. With
    // nothing held, the same message clicks at once.
    FrameSendMsg(b, CTL_TEXTBTN_ACTIVATE, 0, 0);  // held: nothing
    EXPECT_TRUE(Clicks().empty());
    Release(KEY_ENTER);
    EXPECT_EQ(Clicks(), std::vector<std::string>{Note(b, 6, 0)});
    FrameSendMsg(b, CTL_TEXTBTN_ACTIVATE, 0, 0);
    EXPECT_EQ(Clicks(), std::vector<std::string>{Note(b, 6, 0)});
    // A mouse hold too.
    Down(150, 110);
    FrameSendMsg(b, CTL_TEXTBTN_ACTIVATE, 0, 0);
    EXPECT_TRUE(Clicks().empty());
    Up(150, 110);
    EXPECT_EQ(Clicks(), std::vector<std::string>{Note(b, 6, 0)});
}

TEST_F(CtlTextBtnTest, ALiteralIsCutToItsLargestLengthAndNotDecoded) {
    const u32 b = Link(0, nullptr);
    EXPECT_EQ(CtlTextBtnGetLength(b), 0u);
    // The limit counts characters without the terminator: 3 keeps "abc".
    CtlTextBtnSetLiteral(b, u"abcdef", 3);
    Step();
    EXPECT_EQ(Shown(b), u"abc");
    EXPECT_EQ(CtlTextBtnGetLength(b), 3u);
    // A font-set change makes decoded texts decode again; the literal has to come through it with
    // its cut intact.
    FrameSetFontSet(0, 3);
    Step();
    EXPECT_EQ(Shown(b), u"abc");
    ASSERT_EQ(TextsOf(b).size(), 1u);
    EXPECT_EQ(TextsOf(b)[0].text, u"abc");
    // A short buffer gets a cut, terminated copy.
    char16_t small[3];
    // Here the count includes the terminator, so a buffer of 3 holds two characters.
    CtlTextBtnGetText(b, small, 3);
    EXPECT_EQ(std::u16string(small), u"ab");
}

TEST_F(CtlTextBtnTest, ADecodedTextCountsFromItsArrival) {
    const u32 b = Link(0, nullptr);
    // The new language's file is held back, so the text set next stays undecoded until arrived is
    // set and Pump runs. Until then the length is 0, the text is empty and no code 8 is sent.
    WaitForLanguage1();
    CtlTextBtnSetText(b, TextMake(2));
    Step();
    EXPECT_EQ(CtlTextBtnGetLength(b), 0u);
    EXPECT_EQ(Shown(b), u"");
    EXPECT_TRUE(Notes().empty());
    Language1().arrived = true;
    Pump();
    Step();
    EXPECT_EQ(CtlTextBtnGetLength(b), 6u);
    EXPECT_EQ(Shown(b), u"Cancel");
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 8, 0)});
    // A font-set change decodes it again with the change's flag word as the cookie.
    FrameSetFontSet(0, 3);
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 8, 1)});
}

TEST_F(CtlTextBtnTest, TheSourceIsTheCodedStringAsSetOrTheLiteral) {
    const auto source = [](u32 b) {
        Array<char16_t> out;
        CtlTextBtnGetSource(b, &out);
        // The string is built from the pointer alone, so the array must end in a terminator even
        // when the button has no text.
        return std::u16string(out.Data());
    };
    const u32 b = Link(0, nullptr);
    EXPECT_EQ(source(b), u"");
    const TextWord* coded = TextMakeArgs(5, TEXT_ARG_STR1, u"abc", TEXT_ARG_END);
    // TextGetLength counts the terminator, which is left off to match what source() returns.
    const std::u16string expected(coded, TextGetLength(coded) - 1);
    CtlTextBtnSetText(b, coded);
    EXPECT_EQ(source(b), expected);  // waiting for its decode
    Pump();
    Step();
    EXPECT_EQ(Shown(b), u"abc");
    EXPECT_EQ(source(b), expected);  // and once decoded
    // The literal replaces the coded string as the source at once, without a step, and already cut
    // to 4.
    CtlTextBtnSetLiteral(b, u"abcdef", 4);
    EXPECT_EQ(source(b), u"abcd");
}

TEST_F(CtlTextBtnTest, HoverIsToldAndShownInTheHoverColour) {
    const u32 b = Link();
    ASSERT_EQ(TextsOf(b).size(), 1u);
    EXPECT_EQ(TextsOf(b)[0].color, 0xFF64BEEBu);
    // Move steps the frame system, so the text model has its new colour by the time it is read.
    Move(150, 110);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 7, 1)});
    EXPECT_EQ(TextsOf(b)[0].color, 0xFF78D2FFu);
    Move(400, 400);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 7, 0)});
    EXPECT_EQ(TextsOf(b)[0].color, 0xFF64BEEBu);
    u32 color = 0, hover = 0;
    FrameSendMsg(b, CTL_TEXTBTN_GET_COLOR, reinterpret_cast<uptr>(&color), 0);
    FrameSendMsg(b, CTL_TEXTBTN_GET_HOVER_COLOR, reinterpret_cast<uptr>(&hover), 0);
    EXPECT_EQ(std::make_pair(color, hover), std::make_pair(0xFF64BEEBu, 0xFF78D2FFu));
}

TEST_F(CtlTextBtnTest, KeptModelsTakeTheModelColour) {
    const u32 b = Link(CTL_TEXTBTN_STYLE_KEEP_MODELS);
    // The colour is passed by address, and the existing models must carry it right after the
    // message, with no step between.
    const u32 red = 0xFFFF0000u;
    FrameSendMsg(b, CTL_TEXTBTN_SET_MODEL_COLOR, reinterpret_cast<uptr>(&red), 0);
    for (HandleRecord* m : LayerOf(b, 6)) EXPECT_EQ(GrModelGetPart(m, 0)->color, red);
}

TEST_F(CtlTextBtnDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Link();
    // The lambdas capture nothing, so they convert to plain function pointers and take the button
    // as their argument. Each passes a null where a result pointer, a buffer or a text is
    // required.
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlTextBtn(227)", [](u32 b) { FrameSendMsg(b, CTL_TEXTBTN_GET_LENGTH, 0, 0); }},
        {"CtlTextBtn(541)", [](u32 b) { CtlTextBtnGetText(b, nullptr, 4); }},
        {"CtlTextBtn(578)", [](u32 b) { CtlTextBtnSetText(b, nullptr); }},
        {"CtlTextBtn(586)", [](u32 b) { CtlTextBtnSetLiteral(b, nullptr, 4); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        // The exit code alone would fit any failed check; the report shows that the expected one
        // stopped the call.
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
