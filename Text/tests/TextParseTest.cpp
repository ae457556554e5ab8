// Checking and walking coded strings: the grammar, strings from outside, conversion, ids, keys,
// substitution, templates and number markup.
#include <gtest/gtest.h>

#include <random>

#include "Text/TextEncode.h"
#include "Text/TextParse.h"
#include "Text/tests/TextTestUtil.h"

namespace {

using TextParseTest = TextFixture;

// The whole string checked without failed checks: where the walk ended, as an offset, or -1.
long Validate(const Words& w) {
    const TextWord* end = TextValidate(w.data(), w.data() + w.size(), false);
    return end ? end - w.data() : -1;
}

TEST_F(TextParseTest, GrammarTable) {
    const struct {
        Words words;
        long validateEnd;  // -1 malformed
        u32 isValid;
    } cases[] = {
        {{0}, 1, 0},                  // the empty string
        {{0x0002, 0x0105, 0}, 3, 0},  // leading join
        {{0x0105, 0}, 2, 1},
        {{0x0105, 0x0001, 0}, 2, 0},                           // ends short at a word 1
        {{0x0003, 0x0041, 0x0001, 0}, 4, 0},                   // a literal run first
        {{0x0105, 0x0003, 0x0041, 0x0005, 0x0001, 0}, -1, 0},  // word 5 inside a literal run
        {{0x0105, 0x0003, 0x0041, 0x0001, 0}, 5, 1},
        {{0x0105, 0x0110, 0x0101, 0}, -1, 0},  // 0x110 is no parameter
        {{0x0105, 0x0100, 0}, -1, 0},          // nor is 0x100
        {{0x0105, 0x010A, 0x0106, 0}, -1, 0},  // nested string without its 1
        {{0x0105, 0x010A, 0x0106, 0x0001, 0}, 5, 1},
        {{0x0105, 0x010A, 0x0001, 0}, 4, 1},  // an empty nested string
        {{0x0105, 0x8100, 0x0107, 0}, 4, 1},  // id 5, key 7
        {{0x0105, 0x0107, 0x0061, 0x0001, 0x0102, 0x0100, 0}, 7, 1},
        {{0x0105, 0x0107, 0x0009, 0x0001, 0}, -1, 0},  // a tab in a literal parameter
        {{0x0105, 0x0002, 0}, -1, 0},                  // join without a segment
        {{0x0105, 0x0101, 0}, -1, 0},                  // parameter without its value
        {{0x0105, 0x0101, 0x8101, 0}, -1, 0},          // value without its last digit
        {{0x0105, 0x0004, 0}, -1, 0},
        {{0x0105, 0x0001, 0x0001, 0}, 2, 0},
        {{0x0105, 0x010A, 0x0106, 0x0001, 0x0001, 0}, 5, 0},
        {{0x0105, 0, 0x0105, 0}, 2, 1},  // ends at its first 0
    };
    for (const auto& c : cases) {
        const Words& w = c.words;
        const long end = Validate(Words(w.begin(), w.begin() + TextGetLength(w.data())));
        EXPECT_EQ(end, c.validateEnd) << testing::PrintToString(w);
        EXPECT_EQ(TextIsValid(w.data()), c.isValid) << testing::PrintToString(w);
    }
    EXPECT_EQ(TextParseGetDepth(), 0u);
}

TEST_F(TextParseTest, HeadReadsAKeyOnlyAfterABit15Word) {
    const Words keyed = {0x0105, 0x8100, 0x0107, 0};
    u32 id = 0;
    u64 key = 99;
    EXPECT_EQ(TextReadHead(keyed.data(), keyed.data() + 4, &id, &key), keyed.data() + 3);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(key, 7u);
    const Words param = {0x0105, 0x0107, 0x0001, 0};
    EXPECT_EQ(TextReadHead(param.data(), param.data() + 4, &id, &key), param.data() + 1);
    EXPECT_EQ(key, 0u);
    // A three-word key reads as 64 bits.
    const Words wide = {0x0105, 0x8104, 0x8908, 0x08FF, 0};
    TextReadHead(wide.data(), wide.data() + 5, &id, &key);
    EXPECT_EQ(key, 4294967295ull);
}

TEST_F(TextParseTest, BoundedCheckNeedsItsTerminatorInside) {
    const Words w = {0x0105, 0x0101, 0x0102, 0};
    EXPECT_EQ(TextIsValidBounded(w.data(), 4), 1u);
    EXPECT_EQ(TextIsValidBounded(w.data(), 3), 0u);
    EXPECT_EQ(TextIsValidBounded(nullptr, 3), 0u);
    EXPECT_EQ(TextIsValid(nullptr), 0u);
}

// Strings from outside: random word sequences, deep nesting and long digit runs never reach a
// failed check, and the check agrees with a strict rebuild of well-formed strings.
TEST_F(TextParseTest, CheckingSurvivesAnyWords) {
    std::mt19937 rng(12345);
    const u16 pool[] = {0,     1,     2,      3,      5,      9,      10,    0x41,
                        0xFF,  0x100, 0x101,  0x105,  0x107,  0x10A,  0x10C, 0x10D,
                        0x10F, 0x110, 0x7FFF, 0x8000, 0x8100, 0x8105, 0xFFFF};
    Words w;
    u32 valid = 0;
    for (int round = 0; round < 200000; ++round) {
        w.clear();
        const u32 n = rng() % 12;
        for (u32 i = 0; i < n; ++i) w.push_back(rng() % 4 ? pool[rng() % std::size(pool)] : TextWord(rng()));
        w.push_back(0);
        if (TextIsValid(w.data())) {
            ++valid;
            // A valid string copies through the strict builders unchanged.
            TextWordArray copy;
            TextBufferAppendCoded(&copy, w.data());
            EXPECT_EQ(Words(copy.begin(), copy.end()), Words(w.data(), w.data() + TextGetLength(w.data())));
        }
    }
    EXPECT_GT(valid, 100u);
    EXPECT_EQ(TextParseGetDepth(), 0u);

    // Deep nesting: accepted up to the limit, refused beyond it, never recursing per level.
    for (u32 depth : {TEXT_MAX_DEPTH, TEXT_MAX_DEPTH + 1, 100000u}) {
        w.clear();
        for (u32 i = 0; i < depth; ++i) {
            w.push_back(0x0105);
            w.push_back(0x010A);
        }
        w.push_back(0x0106);
        for (u32 i = 0; i < depth; ++i) w.push_back(0x0001);
        w.push_back(0);
        EXPECT_EQ(TextIsValid(w.data()), depth <= TEXT_MAX_DEPTH ? 1u : 0u) << depth;
    }
    // A million-word digit run is one (wrapping) value.
    w.assign(1000000, 0xFFFF);
    w.push_back(0x0105);
    w.push_back(0);
    EXPECT_EQ(TextIsValid(w.data()), 1u);
    w[w.size() - 2] = 0x8105;
    EXPECT_EQ(TextIsValid(w.data()), 0u);
}

TEST_F(TextParseTest, CheckingModeFailsAfterDumpingTheString) {
    const Words bad = {0x0105, 0x0003, 0x0005, 0x0001, 0};
    EXPECT_EXIT(TextValidate(bad.data(), bad.data() + bad.size(), true), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextParseEnd(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextParseBegin(nullptr, bad.data()), testing::ExitedWithCode(1), "");

    TextParseBegin(bad.data(), bad.data() + bad.size());
    TextParseDump();
    TextParseEnd();
    ASSERT_GE(s_log.size(), 3u);
    EXPECT_EQ(s_log[0], (std::pair<int, std::u16string>{2, u"Text parser data string:"}));
    EXPECT_EQ(s_log[1].second, u"0105 0003 0005 0001 0000 ");
    EXPECT_EQ(s_log[2].second, u"");

    s_log.clear();
    const Words nine = {0x0101, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108, 0};
    TextParseBeginSubst(nine.data(), nine.data() + 9, 77, u"ab");
    TextParseDump();
    TextParseEnd();
    ASSERT_EQ(s_log.size(), 7u);
    EXPECT_EQ(s_log[1].second, u"0101 0102 0103 0104 0105 0106 0107 0108 ");
    EXPECT_EQ(s_log[2].second, u"0000 ");
    EXPECT_EQ(s_log[4].second, u"Text parser substitute string 77:");
    EXPECT_EQ(s_log[5].second, u"0061 0062 ");
}

// ---- conversion ------------------------------------------------------------------------------------

const TextWord* NameOf(u32 player) {
    if (player == 0) return nullptr;
    if (player == 9) {
        static const TextWord broken[] = {0x0105, 0x0001, 0};
        return broken;
    }
    // Builds inside the parse that calls it; the parse record is a stack.
    return TextMakeArgs(500, TEXT_ARG_NUM1, player, 0);
}

TEST_F(TextParseTest, ConvertArgsTurnsPlayerNumbersIntoNames) {
    const TextWord* s = TextMakeArgs(7, TEXT_ARG_NUM1, 1, TEXT_ARG_ID1, 2, TEXT_ARG_ID3, 0, 0);
    EXPECT_EQ(WordsOf(TextConvertArgs(s, 13, 15, NameOf)),
              (Words{0x0107, 0x0101, 0x0101, 0x010A, 0x02F4, 0x0101, 0x0102, 0x0001, 0x0109, 0x0001, 0}));
    // Nested segment parameters are converted too.
    const TextWord* outer = TextMakeArgs(8, TEXT_ARG_CODED1, TextMakeArgs(9, TEXT_ARG_ID2, 3, 0), 0);
    EXPECT_EQ(WordsOf(TextConvertArgs(outer, 13, 15, NameOf)),
              (Words{0x0108, 0x010A, 0x0109, 0x010B, 0x02F4, 0x0101, 0x0103, 0x0001, 0x0001, 0}));
    // A malformed callback result gives the id-0 string.
    const TextWord* bad = TextMakeArgs(7, TEXT_ARG_ID1, 9, 0);
    EXPECT_EQ(WordsOf(TextConvertArgs(bad, 13, 15, NameOf)), (Words{0x0100, 0}));
    EXPECT_EQ(TextParseGetDepth(), 0u);
}

TEST_F(TextParseTest, ConversionMisuseIsAFailedCheck) {
    const TextWord* s = TextMake(7);
    EXPECT_EXIT(TextConvertArgs(s, 7, 9, NameOf), testing::ExitedWithCode(1), "");  // literal kinds
    const TextWord* withId = TextMakeArgs(7, TEXT_ARG_ID1, 1, 0);
    EXPECT_EXIT(TextConvertArgs(withId, 13, 15,
                                [](u32) -> const TextWord* {
                                    TextReleaseScratch();
                                    return nullptr;
                                }),
                testing::ExitedWithCode(1), "");
}

// ---- ready ids and keys ----------------------------------------------------------------------------------

TEST_F(TextParseTest, CollectIdsListsOnlySegmentsThatWaitForNothing) {
    // 1(coded: 2(coded: 3)) + 4(coded: literal) + literal + 5
    const Words w = {0x0101, 0x010A, 0x0102, 0x010B, 0x0103, 0x0001, 0x0001, 0x0002, 0x0104, 0x010A,
                     0x0003, 0x0041, 0x0001, 0x0001, 0x0003, 0x0042, 0x0001, 0x0002, 0x0105, 0};
    ASSERT_EQ(TextIsValid(w.data()), 1u);
    Array<u32> ids;
    EXPECT_EQ(TextCollectIds(w.data(), w.data() + w.size(), &ids), w.data() + w.size());
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{3, 4, 5}));
}

TEST_F(TextParseTest, FindKeyTakesTheLastSegmentOfTheId) {
    const Words w = {0x0105, 0x8100, 0x0107, 0x0002, 0x0106, 0x8100,
                     0x0108, 0x0002, 0x0105, 0x8101, 0x0100, 0};
    u64 key = 0;
    TextFindKey(w.data(), w.data() + w.size(), 5, &key);
    EXPECT_EQ(key, 0x7F00u);
    key = 0;
    TextFindKey(w.data(), w.data() + w.size(), 6, &key);
    EXPECT_EQ(key, 8u);
    key = 0;
    TextFindKey(w.data(), w.data() + w.size(), 4, &key);
    EXPECT_EQ(key, 0u);
}

// ---- templates and numbers -------------------------------------------------------------------------

std::u16string Filled(const Words& params, const char16_t* templ) {
    TextWordArray out;
    const TextWord* end = TextFillTemplate(params.data(), params.data() + params.size(), templ, &out);
    EXPECT_EQ(end, params.data() + params.size() - 1);
    return std::u16string(out.begin(), out.end());
}

TEST_F(TextParseTest, TemplatesFillTheirSlots) {
    // numeric 1 = 3, literal 7 = "abc", then the end of the string
    const Words params = {0x0101, 0x0103, 0x0107, u'a', u'b', u'c', 0x0001, 0};
    EXPECT_EQ(Filled(params, u"%num1% of %str1%%%"), u"3[plur] of abc%");
    EXPECT_EQ(Filled(params, u"%NUM1%|%Str1%"), u"3[plur]|abc");  // names fold case
    EXPECT_EQ(Filled(params, u"[%num2%][%what%]"), u"[][]");      // unfilled and unknown
    EXPECT_EQ(Filled(params, u"x%num1"), u"x");                   // no closing percent sign
    EXPECT_EQ(Filled(params, u"x%"), u"x");
    EXPECT_EQ(Filled(params, u""), u"");
    EXPECT_EQ(Filled(params, u"a\tb\nc"), u"a\xFFFD" u"b\nc");  // from a string file: kept parsable
    // Segment slots 7..9 come from kinds 10..12, whose strings are by now literal runs.
    const Words nested = {0x010B, 0x0003, u'h',  u'i', 0x0001, 0x0003, u'!',   0x0001,
                          0x0001, 0x0108, u'\\', u'[', 0x0001, 0x010D, 0x0105, 0};
    EXPECT_EQ(Filled(nested, u"<%str2%>"), u"<hi!>");  // the first parameter of slot 8 wins
    EXPECT_EQ(Filled(Words{0x0108, u'\\', u'[', 0x0001, 0}, u"%str2%"), u"\\[");  // escapes stay
}

TEST_F(TextParseTest, NumbersGetSeparatorAndNumberMarkup) {
    const struct {
        u32 value;
        const char16_t* text;
    } cases[] = {
        {0, u"0[plur]"},
        {1, u"1[sing]"},
        {2, u"2[plur]"},
        {999, u"999[plur]"},
        {1000, u"1[sep]000[plur]"},
        {1234567, u"1[sep]234[sep]567[plur]"},
        {4294967295u, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const auto& c : cases) {
        TextWordArray value, out;
        TextEncodeValue(&value, c.value);
        value.Push(0);
        EXPECT_EQ(TextFormatNumber(value.Data(), value.end(), &out), value.end() - 1);
        EXPECT_EQ(std::u16string(out.begin(), out.end()), c.text);
    }
}

// ---- substitution
// ------------------------------------------------------------------------------------------

TEST_F(TextParseTest, SubstituteReplacesReadySegmentsAndReportsParents) {
    // 1(coded: 2) + 2(num1 = 1)
    const Words w = {0x0101, 0x010A, 0x0102, 0x0001, 0x0002, 0x0102, 0x0101, 0x0101, 0};
    TextWordArray out;
    Array<u32> ids;
    u32 replaced = 0;
    TextSubstitute(w.data(), w.data() + w.size(), 2, u"n=%num1%", &out, &ids, &replaced);
    EXPECT_EQ(replaced, 1u);
    const Words expect = {0x0101, 0x010A, 0x0003, u'n', u'=', 0x0001, 0x0001, 0x0003, u'n', u'=',
                          u'1',   u'[',   u's',   u'i', u'n', u'g',   u']',   0x0001, 0};
    EXPECT_EQ(Words(out.begin(), out.end()), expect);
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{1}));
    // The result is a string the checks accept, so the next step can go on from it.
    EXPECT_EQ(TextValidate(out.Data(), out.end(), true), out.end());

    // Id 1 is now ready: its template sees the nested literal text.
    TextWordArray next;
    Array<u32> none;
    replaced = 0;
    TextSubstitute(out.Data(), out.end(), 1, u"<%str1%>", &next, &none, &replaced);
    EXPECT_EQ(replaced, 1u);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(Words(next.begin(), next.end()),
              (Words{0x0003, u'<', u'n', u'=', u'>', 0x0001, 0x0003, u'n', u'=', u'1', u'[', u's', u'i', u'n',
                     u'g', u']', 0x0001, 0}));
    EXPECT_EQ(TextValidate(next.Data(), next.end(), true), next.end());
}

TEST_F(TextParseTest, SubstituteLeavesSegmentsThatStillWait) {
    // 2(coded: 3) with id 2 given: the segment waits for 3 and is copied.
    const Words w = {0x0102, 0x010A, 0x0103, 0x0001, 0};
    TextWordArray out;
    Array<u32> ids;
    u32 replaced = 0;
    TextSubstitute(w.data(), w.data() + w.size(), 2, u"x", &out, &ids, &replaced);
    EXPECT_EQ(replaced, 0u);
    EXPECT_EQ(Words(out.begin(), out.end()), w);
    EXPECT_EQ(ids.Count(), 0u);
}

}  // namespace
