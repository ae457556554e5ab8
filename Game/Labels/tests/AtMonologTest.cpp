/*
 * Tests the parts of the speech bubble that need no frame: cleaning and shortening its text, the
 * time it stays up, and the vertex grid with its tail. Inputs go straight into the functions and
 * results are compared with fixed values. One test uses very long inputs, where work that grew
 * with the square of the length would show as a slow run.
 */
#include <gtest/gtest.h>

#include <string>

#include "Game/Labels/AtMonolog.h"

namespace {

std::u16string AtmoFilter(const std::u16string& in, bool cut) {
    Array<char16_t> a{AT_MONOLOG_ARRAY_STEP};
    // The terminating null is appended as well, since the result is read back as a null-terminated
    // string.
    a.Append(in.c_str(), static_cast<u32>(in.size() + 1));
    AtMonologFilterText(&a, 0, cut);
    return std::u16string(a.Data());
}

std::string AtmoNarrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

TEST(AtMonologTest, TextProcessing) {
    struct Row {
        std::u16string in;
        bool cut;
        std::u16string out;
    };
    const std::u16string s31(31, u'x'), s32(32, u'y');
    // A payload is dropped only if there is text on both sides of the semicolon, and the first
    // bracket failing that ends the pass: in the fifth row [c;3] stays. Paragraph marks likewise
    // go until another tag start is met. Cutting begins at 32 characters and leaves 28 plus three
    // dots, 31 in all.
    const Row rows[] = {
        {u"[Sword;12345] is mine", false, u"[Sword] is mine"},
        {u"[;x]", false, u"[;x]"},
        {u"[a;]b", false, u"[a;]b"},
        {u"[a;1] and [b;2]!", false, u"[a] and [b]!"},
        {u"[a;1] then [;x] [c;3]", false, u"[a] then [;x] [c;3]"},
        {u"[no semicolon] here", false, u"[no semicolon] here"},
        {u"<p>hi<p>", false, u"hi"},
        {u"a<b<p>", false, u"a<b<p>"},
        {u"<p><p>x<i><p>", false, u"x<i><p>"},
        {u"", false, u""},
        {s31, true, s31},
        {s32, true, std::u16string(28, u'y') + u"..."},
        {s32, false, s32},
    };
    for (const Row& r : rows) EXPECT_EQ(AtmoNarrow(AtmoFilter(r.in, r.cut)), AtmoNarrow(r.out)) << AtmoNarrow(r.in);
}

TEST(AtMonologTest, LongBracketRunsStayLinear) {
    // Brackets that never close and a payload run of 200000 characters: one pass each.
    std::u16string open(200000, u'[');
    EXPECT_EQ(AtmoFilter(open, false).size(), open.size());
    std::u16string many;
    for (int i = 0; i < 40000; ++i) many += u"[a;b]";
    // Each [a;b] shrinks to the three characters [a].
    EXPECT_EQ(AtmoFilter(many, false).size(), 40000u * 3);
    std::u16string paragraphs;
    for (int i = 0; i < 60000; ++i) paragraphs += u"<p>";
    EXPECT_EQ(AtmoFilter(paragraphs + u"end", false), u"end");
}

TEST(AtMonologTest, DisplaySeconds) {
    EXPECT_FLOAT_EQ(AtMonologDisplaySeconds(4000, u"a short text"), 4.0f);
    EXPECT_FLOAT_EQ(AtMonologDisplaySeconds(4000, std::u16string(200, u'a').c_str()), 4.0f);
    // 1 + 20 * 0.075 = 2.5.
    EXPECT_NEAR(AtMonologDisplaySeconds(0, std::u16string(20, u'a').c_str()), 2.5f, 1e-5);
}

}  // namespace

namespace {

TEST(AtMonologTest, BubbleGeometry) {
    AtBubbleVertex v[AT_BUBBLE_VERTICES];
    u16 idx[AT_BUBBLE_INDICES];
    AtMonologBubbleGeometry(10, 20, 110, 60, 50, v, idx);
    EXPECT_EQ(AT_BUBBLE_VERTICES, 24u);
    EXPECT_EQ(AT_BUBBLE_INDICES, 90u);
    // Six columns by four rows give 24 vertices, and the 5 * 3 cells between them take 6 indices
    // each, 90. The anchor 50 counts from the left edge at 10, so the 8 wide tail column starts at
    // 46 from there.
    const float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    const float vs[4] = {0, 0.0625f, 0.84375f, 1};
    const float xs[6] = {10, 14, 10 + 46, 10 + 54, 106, 110};
    const float ys[4] = {60, 56, 30, 20};
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 6; ++c) {
            const AtBubbleVertex& p = v[r * 6 + c];
            EXPECT_FLOAT_EQ(p.u, us[c]);
            EXPECT_FLOAT_EQ(p.v, vs[r]);
            EXPECT_FLOAT_EQ(p.x, xs[c]) << r << c;
            EXPECT_FLOAT_EQ(p.y, ys[r]) << r << c;
            EXPECT_FLOAT_EQ(p.z, 0);
        }
    }
    for (u16 i : idx) EXPECT_LT(i, 24u);
}

TEST(AtMonologTest, TailColumnKeepsInside) {
    struct Row {
        float anchor, width, t;
    };
    // t = clamp(a - 4, 4, width - 12) with a = clamp(anchor, 0, width).
    const Row rows[] = {{50, 100, 46}, {-30, 100, 4}, {2, 100, 4}, {99, 100, 88}, {500, 100, 88}, {8, 100, 4}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(AtMonologTailColumn(r.anchor, 0, r.width), r.t) << r.anchor;
}

}  // namespace
