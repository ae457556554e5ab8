#include <gtest/gtest.h>

#include <string>

#include "Game/Labels/AtMonolog.h"

namespace {

std::u16string AtmoFilter(const std::u16string& in, bool cut) {
    Array<char16_t> a{AT_MONOLOG_ARRAY_STEP};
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
    EXPECT_EQ(AtmoFilter(many, false).size(), 40000u * 3);
    std::u16string paragraphs;
    for (int i = 0; i < 60000; ++i) paragraphs += u"<p>";
    EXPECT_EQ(AtmoFilter(paragraphs + u"end", false), u"end");
}

TEST(AtMonologTest, DisplaySeconds) {
    EXPECT_FLOAT_EQ(AtMonologDisplaySeconds(4000, u"a short text"), 4.0f);
    EXPECT_FLOAT_EQ(AtMonologDisplaySeconds(4000, std::u16string(200, u'a').c_str()), 4.0f);
    EXPECT_NEAR(AtMonologDisplaySeconds(0, std::u16string(20, u'a').c_str()), 2.5f, 1e-5);
}

}  // namespace
