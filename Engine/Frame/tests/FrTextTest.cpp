// Text layout: line fitting and breaking, line limits, placement, the pen, styles and bad input.
#include <cmath>
#include <random>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrTextTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Cells of 10 x 20 pixels whose glyph file is missing, so every character advances like a space,
// (20 + 3) / 4 pixels: one unit per pixel, each character 5 units wide, lines 20 units high with 22
// from line to line.
class FrTextLayoutTest : public FrTextFixture {
protected:
    void SetUp() override {
        FrTextFixture::SetUp();
        DefineCellFont();
    }
};
using FrTextLayoutDeathTest = FrTextLayoutTest;
using FrTextStyleTest = FrTextLayoutTest;

using Texts = std::vector<std::u16string>;

void ExpectBox(const FrameRect& box, float left, float bottom, float right, float top) {
    EXPECT_FLOAT_EQ(box.left, left);
    EXPECT_FLOAT_EQ(box.bottom, bottom);
    EXPECT_FLOAT_EQ(box.right, right);
    EXPECT_FLOAT_EQ(box.top, top);
}

std::vector<u32> Consumed(const FrLaidText& laid) {
    std::vector<u32> out;
    for (const FrameTextLine& l : laid.records) out.push_back(l.consumed);
    return out;
}

TEST_F(FrTextLayoutTest, NoTextMakesNoLineAndLeavesTheBoundsInverted) {
    struct Case {
        const char16_t* text;
        i32 count;
    };
    for (const Case& c : {Case{u"", -1}, Case{u"abc", 0}, Case{u"\0abc", 4}}) {
        const FrLaidText laid = LayoutRaw(c.text, {10, 20, 110, 220}, 0, c.count);
        EXPECT_EQ(laid.lines, 0u);
        EXPECT_EQ(laid.consumed, 0u);
        EXPECT_EQ(std::vector<float>(laid.bounds, laid.bounds + 4), (std::vector<float>{110, 220, 10, 20}));
        float size[2] = {-1, -1};
        const FrameRect r = {10, 20, 110, 220};
        FrameMeasureText(size, frame, c.text, c.count, &r, 0, 0, 0, nullptr);
        EXPECT_EQ(size[0], 0);
        EXPECT_EQ(size[1], 0);
    }
}

TEST_F(FrTextLayoutTest, ABreakInsideTheSecondWordTrimsOneSpaceAndSkipsTheOther) {
    // "abc  d" fits into 33 units.
    const FrLaidText laid = Layout(u"abc  def", {0, 0, 33, 100});
    EXPECT_EQ(laid.visible, (Texts{u"abc", u"def"}));
    EXPECT_EQ(Consumed(laid), (std::vector<u32>{5, 3}));
    EXPECT_EQ(laid.consumed, 8u);
    ExpectBox(laid.records[0].box, 0, 80, 15, 100);
    ExpectBox(laid.records[1].box, 0, 58, 15, 78);
    ASSERT_EQ(laid.models.size(), 2u);
    EXPECT_EQ(laid.models[0].text, u"abc");
    EXPECT_EQ(laid.models[1].text, u"def");
    EXPECT_EQ(laid.models[1].position[1], 58);
    EXPECT_EQ(laid.models[1].textSize, 20);
    EXPECT_EQ(std::vector<float>(laid.bounds, laid.bounds + 4), (std::vector<float>{0, 58, 15, 100}));
}

TEST_F(FrTextLayoutTest, LineFeedsEndLinesAndAreConsumed) {
    struct Case {
        std::u16string text;
        Texts visible;
        std::vector<u32> consumed;
    };
    const Case cases[] = {
        {u"ab  \ncd", {u"ab", u"cd"}, {5, 2}},
        {u"a\n\nb", {u"a", u"", u"b"}, {2, 1, 1}},
        {u"\n", {u""}, {1}},
        {u"ab \t\n", {u"ab"}, {5}},
    };
    for (const Case& c : cases) {
        const FrLaidText laid = Layout(c.text, {0, 0, 500, 300});
        EXPECT_EQ(laid.visible, c.visible);
        EXPECT_EQ(Consumed(laid), c.consumed);
    }
}

TEST_F(FrTextLayoutTest, WordsLongerThanTheWidthAreCut) {
    struct Case {
        std::u16string text;
        float penX;  // 0: no pen
        Texts visible;
        std::vector<u32> consumed;
    };
    const Case cases[] = {
        {u"abcdefghij", 0, {u"abcd", u"efgh", u"ij"}, {4, 4, 2}},
        // An indented first line would cut the word: it moves whole to the next line.
        {u"abcdefghij", 3, {u"", u"abcd", u"efgh", u"ij"}, {0, 4, 4, 2}},
        // The only break is before the first space: an empty line that skips it.
        {u" abcdefgh", 0, {u"", u"abcd", u"efgh"}, {1, 4, 4}},
    };
    for (const Case& c : cases) {
        FrameTextPen pen = {c.penX, 0};
        const FrLaidText laid = Layout(c.text, {0, 0, 22, 100}, 0, -1, c.penX > 0 ? &pen : nullptr);
        EXPECT_EQ(laid.visible, c.visible) << c.penX;
        EXPECT_EQ(Consumed(laid), c.consumed) << c.penX;
    }
}

TEST_F(FrTextLayoutTest, IdeographicBreakRule) {
    struct Case {
        std::u16string pair;  // previous character, then the one before which the break would fall
        bool allowed;
    };
    const Case cases[] = {
        {u"\u4E00\u4E8C", true},   // between two ideographs
        {u"a\u4E00", true},        // one of them is enough
        {u"\uAC00b", true},        // Hangul syllables count
        {u"ab", false},            // inside a word
        {u"a ", true},             // before white space
        {u"a\n", true},
        {u"\u4E00\u3002", false},  // never before the ideographic full stop
        {u"\u4E00\u3041", false},  // nor a small kana
        {u"\u4E00\u30FC", false},
        {u"\u300C\u4E00", false},  // never after the left corner bracket
        {u"(\u4E00", false},
        {u"\u4E00\u2019", false},  // U+2019 can neither start
        {u"\u2019\u4E00", false},  // nor end a line
        {u"\u4E00!", false},
        {u"\u3000a", true},        // the ideographic space is ideographic
        {u"\u2FFFa", false},
        {u"\uFFDCa", true},
        {u"\uFFDDa", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FrTextCanBreakBefore(c.pair.data() + 1, c.pair.data()), c.allowed)
        << std::hex << u32(c.pair[0]) << " " << u32(c.pair[1]);
    // At the line's start only white space and control characters break.
    const std::u16string starts = u" \n\x01a\u4E00";
    const bool allowed[] = {true, true, true, false, false};
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_EQ(FrTextCanBreakBefore(&starts[i], &starts[i]), allowed[i]) << i;
    EXPECT_TRUE(FrTextIsNoLineStart(0x2019) && FrTextIsNoLineEnd(0x2019));
    EXPECT_FALSE(FrTextIsNoLineStart(0x10021));

    struct Layouts {
        std::u16string text;
        Texts visible;
    };
    const Layouts layouts[] = {
        {u"\u4E00\u4E8C\u4E09\u56DB\u4E94", {u"\u4E00\u4E8C", u"\u4E09\u56DB", u"\u4E94"}},
        {u"\u4E00\u4E8C\u3002\u4E09", {u"\u4E00", u"\u4E8C\u3002", u"\u4E09"}},
        {u"\u4E00\u300C\u4E8C", {u"\u4E00", u"\u300C\u4E8C"}},
        {u"ab\u4E00\u4E8C", {u"ab", u"\u4E00\u4E8C"}},
    };
    for (const Layouts& l : layouts) EXPECT_EQ(Layout(l.text, {0, 0, 12, 100}).visible, l.visible);
}

TEST_F(FrTextLayoutTest, SingleLineIsCutAtTheLastFittingCharacter) {
    const FrLaidText laid = Layout(u"abc def ghi", {0, 0, 22, 1000}, FRAME_TEXT_SINGLE_LINE);
    EXPECT_EQ(laid.visible, Texts{u"abc "});
    EXPECT_EQ(laid.consumed, 4u);
}

TEST_F(FrTextLayoutTest, TheHeightLimitsTheLinesAndNoLayoutMakesMoreThan1000) {
    std::u16string text;
    for (int i = 0; i < 5000; ++i) text += u"a\n";
    struct Case {
        float bottom, top;
        u32 flags;
        u32 lines;
        u32 consumed;
    };
    const Case cases[] = {
        {0, 4194304, 0, 1000, 2000},
        {0, 4194303, 0, 1000, 2000},  // a million would fit: the stack holds a thousand
        {-1e30f, 1e30f, 0, 1000, 2000},
        {0, 64, 0, 3, 6},  // (64 + 2) / (20 + 2)
        {0, 54, 0, 3, 6},  // 2.545 rounds up
        {0, 52, 0, 2, 4},
        {0, 0, 0, 1, 2},    // at least one
        {100, 0, 0, 1, 0},  // inverted: no height and no width
        {0, 4194304, FRAME_TEXT_SINGLE_LINE, 1, 50},  // line feeds and all, as far as the width goes
    };
    for (const Case& c : cases) {
        const FrLaidText laid = Layout(text, {0, c.bottom, 250, c.top}, c.flags);
        EXPECT_EQ(laid.lines, c.lines) << c.top;
        EXPECT_EQ(laid.consumed, c.consumed) << c.top;
    }
}

TEST_F(FrTextLayoutTest, AlignmentFlags) {
    struct Case {
        u32 flags;
        float x, y;
    };
    const Case cases[] = {
        {0, 0, 80},
        {FRAME_TEXT_CENTER, 20, 80},
        {FRAME_TEXT_RIGHT, 40, 80},
        {FRAME_TEXT_CENTER | FRAME_TEXT_RIGHT, 40, 80},
        {FRAME_TEXT_MIDDLE, 0, 40},  // ((0 + 100) + 22 - 2) / 2 - 20
        {FRAME_TEXT_BOTTOM, 0, 0},
        {FRAME_TEXT_MIDDLE | FRAME_TEXT_BOTTOM, 0, 0},
    };
    for (const Case& c : cases) {
        const FrLaidText laid = Layout(u"ab", {0, 0, 50, 100}, c.flags);
        ASSERT_EQ(laid.lines, 1u);
        ExpectBox(laid.records[0].box, c.x, c.y, c.x + 10, c.y + 20);
    }
    // From the bottom the first of n lines sits n - 1 line steps up.
    const FrLaidText two = Layout(u"ab\ncde", {0, 0, 50, 100}, FRAME_TEXT_BOTTOM | FRAME_TEXT_RIGHT);
    ExpectBox(two.records[0].box, 40, 22, 50, 42);
    ExpectBox(two.records[1].box, 35, 0, 50, 20);
    // Placement is snapped to whole pixels.
    const FrLaidText snapped = Layout(u"abc", {0.3f, 0, 55.3f, 100.4f}, FRAME_TEXT_CENTER);
    ExpectBox(snapped.records[0].box, 20, 80, 35, 100);
}

TEST_F(FrTextLayoutTest, APenContinuesTheLineAndIndentsOnlyTheFirst) {
    FrameTextPen pen = {0, 0};
    const FrameRect r = {0, 0, 100, 100};
    ExpectBox(Layout(u"abc", r, 0, -1, &pen).records[0].box, 0, 80, 15, 100);
    EXPECT_EQ(pen.x, 15);
    EXPECT_EQ(pen.y, 0);
    ExpectBox(Layout(u"de", r, 0, -1, &pen).records[0].box, 15, 80, 25, 100);
    EXPECT_EQ(pen.x, 25);
    // 75 units are left on this line: 15 characters, broken after "fgh".
    const FrLaidText wrapped = Layout(u"fgh ijklmnopqrstu", r, 0, -1, &pen);
    EXPECT_EQ(wrapped.visible, (Texts{u"fgh", u"ijklmnopqrstu"}));
    ExpectBox(wrapped.records[0].box, 25, 80, 40, 100);
    ExpectBox(wrapped.records[1].box, 0, 58, 65, 78);
    EXPECT_EQ(pen.x, 65);
    EXPECT_EQ(pen.y, -22);
    // The next text starts on that second line.
    ExpectBox(Layout(u"v", r, 0, -1, &pen).records[0].box, 65, 58, 70, 78);
    EXPECT_EQ(pen.y, -22);

    // Centred lines move by half the pen; the bounds start where the line would have been.
    FrameTextPen centred = {20, 0};
    const FrLaidText c = Layout(u"ab", r, FRAME_TEXT_CENTER, -1, &centred);
    ExpectBox(c.records[0].box, 55, 80, 65, 100);
    EXPECT_EQ(c.bounds[0], 45);
    EXPECT_EQ(centred.x, 65);
}

TEST_F(FrTextLayoutTest, AWidthBelowOneCharacterEndsTheLayout) {
    struct Case {
        std::u16string text;
        float penX;
        u32 lines;
        u32 consumed;
    };
    const Case cases[] = {
        {u"abc", 0, 1, 0},
        {u"abc", 1, 2, 0},      // the indent's empty line, then one that cannot move on
        {u"   abc", 0, 4, 3},   // each space is a break of its own
        {u"\u4E00\u4E8C", 0, 1, 0},
    };
    for (const Case& c : cases) {
        FrameTextPen pen = {c.penX, 0};
        const FrLaidText laid = Layout(c.text, {0, 0, 2.5f, 4194304}, 0, -1, c.penX > 0 ? &pen : nullptr);
        EXPECT_EQ(laid.lines, c.lines) << c.penX;
        EXPECT_EQ(laid.consumed, c.consumed) << c.penX;
    }
}

TEST_F(FrTextLayoutTest, ACountBoundsEveryRead) {
    // No terminating 0: the layout may read only the counted characters.
    const std::vector<char16_t> buffer = {u'a', u'b', u' ', u'c', u'd'};
    for (i32 count = 1; count <= 5; ++count) {
        auto* exact = new char16_t[count];
        std::copy(buffer.begin(), buffer.begin() + count, exact);
        const FrLaidText wide = LayoutRaw(exact, {0, 0, 500, 100}, 0, count);
        EXPECT_EQ(wide.consumed, static_cast<u32>(count));
        const FrLaidText narrow = LayoutRaw(exact, {0, 0, 25, 100}, 0, count);
        EXPECT_EQ(narrow.consumed, static_cast<u32>(count));
        delete[] exact;
    }
}

TEST_F(FrTextLayoutTest, ServerTextsOfAnyShapeStayBounded) {
    std::mt19937 random(7);
    const char16_t pool[] = {u'a', u' ', u'\n', u'\t', 0x4E00, 0x3002, 0x300C, 0x2019, 0xFFFF, 0xD800, 0xDC00,
                             0x1, 0x20AC, 0xFF61};
    // Longer than a 16-bit count can hold, and no longer: each layout walks the whole text.
    constexpr int length = 70000;
    std::vector<std::u16string> texts;
    std::u16string mixed, unbroken(length, u'x'), feeds(length, u'\n'), outside(length, 0xE000);
    for (int i = 0; i < length; ++i) {
        const u32 r = random();
        mixed.push_back(r & 0x100 ? pool[r % std::size(pool)] : static_cast<char16_t>(1 + r % 0xFFFF));
    }
    texts = {mixed, unbroken, feeds, outside};
    const FrameRect rects[] = {
        {0, 0, 400, 300}, {0, 0, 0, 0}, {400, 300, 0, 0}, {0, 0, 1e30f, 1e30f}, {-1e30f, -1e30f, 1e30f, 1e30f},
        {0, 0, 3, 4194304}, {0, 0, 400, 5e6f}, {NAN, 0, 400, 300}, {0, 0, 400, NAN},
    };
    for (const std::u16string& text : texts) {
        for (const FrameRect& r : rects) {
            for (u32 flags : {0u, u32{FRAME_TEXT_CENTER | FRAME_TEXT_MIDDLE}, u32{FRAME_TEXT_SINGLE_LINE}}) {
                FrameTextPen pen = {7, 0};
                const FrLaidText laid = Layout(text, r, flags, -1, &pen, 99);
                EXPECT_LE(laid.lines, 1000u);
                EXPECT_LE(laid.consumed, text.size());
                u32 sum = 0;
                for (const FrameTextLine& l : laid.records) {
                    EXPECT_EQ(l.start, text.data() + sum);
                    EXPECT_LE(l.visible, l.consumed);
                    sum += l.consumed;
                }
                EXPECT_EQ(sum, laid.consumed);
            }
        }
    }
}

TEST_F(FrTextStyleTest, FontFlagsExcludeOneAnotherByPriority) {
    struct Case {
        u32 call, style, font;
        u32 flags;
    };
    const Case cases[] = {
        {0x01 | 0x08 | 0x40 | 0x10, 0, 0, 0x01},
        {0x08 | 0x40, 0, 0, 0x08},
        {0x40 | 0x10 | 0x02, 0, 0, 0x42},
        {0x10 | 0x100, 0, 0, 0x110},
        {0x40, 0x10, 0, 0x40},
        {0x10, 0, 0x08, 0x08},
        {0x02, 0x100, 0x04, 0x106},
    };
    for (const Case& c : cases) {
        FrFontResetForTest();
        DefineCellFont(0, 10, 20, c.font);
        FrameDefineTextStyle(0, 0, c.style, 0xFFFFFFFFu, nullptr);
        const FrLaidText laid = Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 0, c.call);
        ASSERT_EQ(laid.models.size(), 1u);
        EXPECT_EQ(laid.models[0].flags, c.flags) << c.call;
    }
}

TEST_F(FrTextStyleTest, ColourStyleIndexAndNames) {
    DefineCellFont(1, 10, 30);
    FrameDefineTextStyle(0, 0, 0, 0x80112233u, u"Body");
    FrameDefineTextStyle(3, 1, 0, 0xFF445566u, u"Header1");
    // The call's colour unless its alpha is 0.
    EXPECT_EQ(Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 0, 0, 0x00FFFFFFu).models[0].color, 0x80112233u);
    EXPECT_EQ(Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 0, 0, 0x01000000u).models[0].color, 0x01000000u);
    // Entries made by growing the table are the default style; beyond the table is the last one.
    EXPECT_EQ(Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 2).models[0].color, 0xFFFFFFFFu);
    const FrLaidText beyond = Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 40);
    EXPECT_EQ(beyond.models[0].color, 0xFF445566u);
    EXPECT_EQ(beyond.models[0].textSize, 30);
    EXPECT_EQ(FrTextGetStyle(0x7FFFFFFF)->color, 0xFF445566u);

    EXPECT_EQ(FrameFindTextStyle(u"header1"), 3);
    EXPECT_EQ(FrameFindTextStyle(u"BODY"), 0);
    EXPECT_EQ(FrameFindTextStyle(u"Header"), -1);
    FrameDefineTextStyle(5, 0, 0, 0xFF000000u, u"body");
    EXPECT_EQ(FrameFindTextStyle(u"Body"), 0);
    FrameDefineTextStyle(0, 0, 0, 0xFF000000u, nullptr);  // redefined without a name
    EXPECT_EQ(FrameFindTextStyle(u"Body"), 5);

    EXPECT_EQ(FrameGetFontHeight(3), 30);
    EXPECT_EQ(FrameGetFontHeight(0), 20);
}

TEST_F(FrTextStyleTest, WithoutStylesTheDefaultIsUsed) {
    const FrameTextStyle* s = FrTextGetStyle(7);
    EXPECT_EQ(s->font, 0u);
    EXPECT_EQ(s->flags, 0u);
    EXPECT_EQ(s->color, 0xFFFFFFFFu);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(Layout(u"x", {0, 0, 100, 100}, 0, -1, nullptr, 7).models[0].color, 0xFFFFFFFFu);
}

u32 g_styleMessages;

u32 StyleNoteProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TEXT_STYLE) ++g_styleMessages;
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrTextStyleTest, FramesTakeTheirParentsStyle) {
    DefineCellFont(1, 10, 30);
    FrameDefineTextStyle(0, 0, 0, 0xFF000001u, nullptr);
    FrameDefineTextStyle(1, 1, 0, 0xFF000002u, nullptr);
    g_styleMessages = 0;
    const u32 parent = FrameCreate(0, 0, 0, StyleNoteProc, 0, nullptr);
    FrameSetTextStyle(parent, 1);
    EXPECT_EQ(g_styleMessages, 1u);
    const u32 child = FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(FrameGetTextHeight(child), 30);
    EXPECT_EQ(FrameGetTextHeight(frame), 20);  // a child of the root: style 0
    // Style -1 is the frame's own.
    const FrameRect r = {0, 0, 100, 100};
    Array<HandleRecord*> models(4);
    FrameLayoutText(child, u"x", -1, &r, 0, -1, 0, 0, nullptr, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(GrFontGetModelForTest(models[0])->color, 0xFF000002u);
    HandleClose(models[0]);
}

TEST_F(FrTextLayoutDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const FrameRect r = {0, 0, 100, 100};
    Array<HandleRecord*> models(4);
    EXPECT_EXIT(FrameDefineTextStyle(0, 0, 0, 0x00FFFFFFu, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameFindTextStyle(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameGetFontHeight(-1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameLayoutText(frame, nullptr, -1, &r, 0, 0, 0, 0, nullptr, &models), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameLayoutText(frame, u"x", -1, &r, 0, 0, 0, 0, nullptr, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameRequestText(frame, nullptr, 1), testing::ExitedWithCode(1), "");
}

}  // namespace
