// The text label: decoded and literal texts, its measure, repaints only on real changes, decoding
// again after a font-set change, and the variant that recolours its kept models.
#include "Base/rtl/Str.h"
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Checks the text label by building real frames, sending them setters or raw messages, running the
// frame system with Step and then reading what was drawn, measured and reported to the parent.
// Label puts a repaint counter on the frame it makes. The counter adds to the shared
// g_ctlTextRepaints, so a test sets that to zero just before the action it measures. Notes hands
// over the logged notifications and empties the log, so a bare call drops whatever was logged
// before it.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

class CtlTextTest : public CtlFixture {
protected:
    // The coded text goes in as the creation parameter, and null makes a label without text. The
    // counter is pushed after creation, so nothing that happens while the frame is being made is
    // counted.
    u32 Label(const char16_t* coded, u32 style = 0) {
        const u32 f = Make(CtlTextProc, reinterpret_cast<uptr>(coded), style, 10, 10, 300, 100);
        FramePushHandler(f, CtlTestRepaintCountProc, 0);
        return f;
    }
    // Builds from Count, not up to the first zero, so a terminator stored in the array stays in
    // the result and the expected strings must include it.
    static std::u16string Text(const Array<char16_t>& a) { return std::u16string(a.Data(), a.Count()); }
};
using CtlTextDeathTest = CtlTextTest;

// Without text the measure is 0 by 0, but the one-line style still reserves the height of a line.
// The display text is then a lone terminator, not an empty array.
TEST_F(CtlTextTest, ALabelWithoutTextMeasuresEmptyAndDrawsNothing) {
    const u32 plain = Label(nullptr);
    const u32 line = Label(nullptr, CTL_TEXT_STYLE_ONE_LINE);
    EXPECT_EQ(SizeOf(plain), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(SizeOf(line), std::make_pair(0.0f, LINE));
    EXPECT_TRUE(TextsOf(plain).empty());
    Array<char16_t> out(8);
    CtlTextGetDisplayText(plain, &out);
    EXPECT_EQ(Text(out), std::u16string(1, u'\0'));
}

TEST_F(CtlTextTest, ADecodedLabelShowsItsTextAndKeepsItsSource) {
    const u32 f = Label(TextMake(3));
    Step();
    ASSERT_EQ(TextsOf(f).size(), 1u);
    EXPECT_EQ(TextsOf(f)[0].text, u"four five");
    // A literal label with the same words supplies the expected size, so no glyph widths need to
    // be written into the test.
    const u32 same = Label(nullptr);
    CtlTextSetLiteral(same, u"four five");
    EXPECT_EQ(SizeOf(f), SizeOf(same));
    EXPECT_EQ(SizeOf(f).second, LINE);
    Array<char16_t> out(8);
    CtlTextGetText(f, &out);
    const TextWord* coded = TextMake(3);
    EXPECT_EQ(Text(out), std::u16string(coded, StrLen(coded) + 1));
    CtlTextGetDisplayText(f, &out);
    // Length 10 is the nine characters of "four five" plus the terminator.
    EXPECT_EQ(Text(out), std::u16string(u"four five", 10));
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(f, 6, 0)});
}

TEST_F(CtlTextTest, StyleBitsGiveTheLayoutFlags) {
    // The last row sets the six style bits 12 to 17 together and expects 31, which is five flag
    // bits.
    const struct {
        u32 style;
        u32 flags;
    } cases[] = {
        {0, 0},
        {CTL_TEXT_STYLE_CENTER, FRAME_TEXT_CENTER},
        {CTL_TEXT_STYLE_RIGHT, FRAME_TEXT_RIGHT},
        {CTL_TEXT_STYLE_MIDDLE, FRAME_TEXT_MIDDLE},
        {CTL_TEXT_STYLE_BOTTOM, FRAME_TEXT_BOTTOM},
        {CTL_TEXT_STYLE_ONE_LINE, FRAME_TEXT_SINGLE_LINE},
        {0x3F000, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(CtlTextLayoutFlags(c.style), c.flags) << std::hex << c.style;
    // The laid-out text follows them: "ab" in a 300 wide label.
    const u32 left = Label(nullptr), centred = Label(nullptr, CTL_TEXT_STYLE_CENTER),
              right = Label(nullptr, CTL_TEXT_STYLE_RIGHT);
    for (u32 f : {left, centred, right}) CtlTextSetLiteral(f, u"ab");
    Step();
    EXPECT_LT(TextsOf(left)[0].x, TextsOf(centred)[0].x);
    EXPECT_LT(TextsOf(centred)[0].x, TextsOf(right)[0].x);
}

TEST_F(CtlTextTest, OnlyRealChangesOfColourAndStyleWordRepaint) {
    const u32 f = Label(nullptr);
    CtlTextSetLiteral(f, u"text");
    Step();
    const u32 red = 0xFFFF0000u;
    // The rows depend on their order: each value is sent twice, so the first send is a change with
    // one repaint and the second finds the same value and gives none. The colour travels by
    // address, the style word by value.
    const struct {
        u32 code;
        uptr value;
        u32 repaints;
    } cases[] = {
        {CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&red), 1},
        {CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&red), 0},
        {CTL_TEXT_SET_STYLE_WORD, 3, 1},
        {CTL_TEXT_SET_STYLE_WORD, 3, 0},
    };
    for (const auto& c : cases) {
        g_ctlTextRepaints = 0;
        FrameSendMsg(f, c.code, c.value, 0);
        Step();
        EXPECT_EQ(g_ctlTextRepaints, c.repaints) << c.code;
    }
    u32 color = 0;
    FrameSendMsg(f, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&color));
    EXPECT_EQ(color, red);
    EXPECT_EQ(TextsOf(f)[0].color, red);
}

TEST_F(CtlTextTest, AFontSetChangeDecodesAgainAndLeavesLiteralsAlone) {
    const u32 decoded = Label(TextMake(3));
    const u32 literal = Label(nullptr);
    CtlTextSetLiteral(literal, u"lit");
    Step();
    // Drops the note of the first decode so that the final check sees the second one alone.
    Notes();
    // The new font set comes with a language whose string file has not arrived: the decode waits.
    WaitForLanguage1();
    FrameSetFontSet(0, 3);  // announced with flag word 1
    EXPECT_EQ(SizeOf(decoded), std::make_pair(0.0f, 0.0f));
    // Taken while the decode still waits and compared again after the language has arrived, so the
    // arrival must not alter a literal either.
    const auto literalSize = SizeOf(literal);
    EXPECT_GT(literalSize.first, 0.0f);
    Language1().arrived = true;
    Pump();
    Step();
    EXPECT_EQ(SizeOf(decoded).second, LINE);
    EXPECT_EQ(SizeOf(literal), literalSize);
    // The last argument is 1 for this repeated decode, where the decode at creation gave 0.
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(decoded, 6, 1)});
}

u32 g_layouts = 0;
u32 LayoutCountProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_LAYOUT) ++g_layouts;
    return FrameDefaultProc(msg, value, out);
}

TEST_F(CtlTextTest, AFontSetChangeQueuesTheLabelsLayoutsInsteadOfRunningThem) {
    constexpr u32 LABELS = 2000;
    std::vector<u32> labels;
    for (u32 i = 0; i < LABELS; ++i) {
        const u32 f = FrameCreate(parent, 0, 0, CtlTextProc, reinterpret_cast<uptr>(TextMake(1 + i % 4)), nullptr);
        FramePushHandler(f, LayoutCountProc, 0);
        // Empty rectangles: the labels are laid out but draw nothing, which keeps the test short.
        const float pos[2] = {0, 0}, size[2] = {0, 0};
        FrameSetRect(f, pos, size);
        labels.push_back(f);
    }
    Step();
    Notes();
    // The Step above has already run the layouts due from creation. Counting from zero shows that
    // the font change itself runs none and that the next pass runs at most 2000.
    g_layouts = 0;
    FrameSetFontSet(0, 3);
    EXPECT_EQ(g_layouts, 0u);
    EXPECT_EQ(Notes().size(), LABELS);  // each decoded again and told its parent
    Step();
    EXPECT_GT(g_layouts, 0u);  // in the next layout pass
    EXPECT_LE(g_layouts, LABELS);
}

TEST_F(CtlTextTest, KeptModelsAreRecolouredWithoutANewLayout) {
    const u32 f = Label(nullptr, CTL_TEXT_STYLE_KEEP_MODELS);
    CtlTextSetLiteral(f, u"one");
    Step();
    ASSERT_EQ(TextsOf(f).size(), 1u);
    // The handle is kept so that the comparison at the end can tell a recoloured model from a
    // rebuilt one.
    HandleRecord* const model = LayerOf(f, 6)[0];
    // Painted in the starting model colour.
    EXPECT_EQ(GrModelGetPart(model, 0)->color, 0xFFFFFFFFu);
    g_ctlTextRepaints = 0;
    const u32 green = 0xFF00FF00u;
    FrameSendMsg(f, CTL_TEXT_SET_MODEL_COLOR, reinterpret_cast<uptr>(&green), 0);
    // Read before any Step, so the message itself must have recoloured the model.
    EXPECT_EQ(GrModelGetPart(model, 0)->color, green);
    // The same colour again leaves the models alone: a colour set behind the control's back stays.
    const u32 red = 0xFFFF0000u;
    GrModelSetPartColor(model, 0, &red);
    FrameSendMsg(f, CTL_TEXT_SET_MODEL_COLOR, reinterpret_cast<uptr>(&green), 0);
    Step();
    EXPECT_EQ(g_ctlTextRepaints, 0u);
    EXPECT_EQ(LayerOf(f, 6)[0], model);
    EXPECT_EQ(GrModelGetPart(model, 0)->color, red);
}

TEST_F(CtlTextDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Label(nullptr);
    // The label lacks the keep-models style, which makes the first row's model colour a misuse.
    // The other rows pass a null pointer.
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlText(474)",
         [](u32 frame) {
             const u32 c = 0xFF000000u;
             FrameSendMsg(frame, CTL_TEXT_SET_MODEL_COLOR, reinterpret_cast<uptr>(&c), 0);
         }},
        {"CtlText(189)", [](u32 frame) { CtlTextGetText(frame, nullptr); }},
        {"CtlText(204)", [](u32 frame) { FrameSendMsg(frame, CTL_TEXT_GET_COLOR, 0, 0); }},
        {"CtlText(513)", [](u32 frame) { CtlTextGetDisplayText(frame, nullptr); }},
        {"CtlText(531)", [](u32 frame) { CtlTextSetText(frame, nullptr); }},
        {"CtlText(537)", [](u32 frame) { CtlTextSetLiteral(frame, nullptr); }},
    };
    for (const auto& c : cases) {
        // The call runs in a child process that must exit with code 1, so the label is still there
        // for the next row.
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
