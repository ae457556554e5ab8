/*
 * Checks a table that maps UTF-16 tokens to integers without regard to case. TokenTableInit builds
 * the slots from a list of pairs, and two lookups read them: TokenTableMatch looks for a token at
 * the start of a cursor's text and moves the cursor past it, while TokenTableFind needs the whole
 * string to be one token. Both return 1 or 0 and give the value -1 when nothing matches. The tests
 * cover list order, short and unterminated tokens, a large table, a second Init on the same table,
 * and lists that Init refuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/TokenTable.h"

namespace {

constexpr i32 B = 10, BOLD = 20, BR = 30;

}  // namespace

// b, bold and br share one home slot (shortest length 1): at a cursor the first listed match wins.
TEST(TokenTable, FirstListedOfSeveralMatchesWinsAtTheCursor) {
    // A longer token is not preferred by itself: with b listed first, "bold text" gives b and
    // advances by 1. Lists that hold both must put the longer one first. In "bolt", bold fails at
    // its last letter and the search goes on to b.
    struct Case {
        std::vector<TokenTablePair> pairs;
        const char16_t* text;
        i32 value;
        u32 advance;
    } const cases[] = {
        {{{u"b", B}, {u"bold", BOLD}, {u"br", BR}}, u"bold text", B, 1},
        {{{u"bold", BOLD}, {u"b", B}, {u"br", BR}}, u"bold text", BOLD, 4},
        {{{u"bold", BOLD}, {u"b", B}, {u"br", BR}}, u"BR>", B, 1},
        {{{u"bold", BOLD}, {u"br", BR}, {u"b", B}}, u"BR>", BR, 2},
        {{{u"bold", BOLD}, {u"br", BR}, {u"b", B}}, u"bolt", B, 1},
        {{{u"bold", BOLD}, {u"br", BR}, {u"b", B}}, u"Bo", B, 1},
    };
    for (const Case& c : cases) {
        TokenTable t;
        TokenTableInit(&t, u32(c.pairs.size()), c.pairs.data());
        EXPECT_EQ(t.shortest, 1u);
        const char16_t* cursor = c.text;
        i32 value = 0;
        EXPECT_EQ(TokenTableMatch(&t, &cursor, &value), 1) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor, c.text + c.advance);
    }
}

TEST(TokenTable, FindComparesTheWholeStringWithoutCase) {
    const TokenTablePair pairs[] = {{u"b", B}, {u"bold", BOLD}, {u"br", BR}, {u"Color", 40}};
    TokenTable t;
    TokenTableInit(&t, 4, pairs);
    // Four tokens get 8 slots, and the mask is the slot count less one. The sizes expected in this
    // file fit twice the token count rounded up to a power of two: 1 gives 2, and 300 gives 1024.
    EXPECT_EQ(t.entries.Count(), 8u);
    EXPECT_EQ(t.mask, 7u);
    struct Case {
        const char16_t* text;
        int found;
        i32 value;
    } const cases[] = {
        {u"BOLD", 1, BOLD}, {u"bold", 1, BOLD}, {u"b", 1, B}, {u"bR", 1, BR}, {u"cOLOR", 1, 40},
        {u"bol", 0, -1},    {u"bolder", 0, -1}, {u"", 0, -1}, {u"x", 0, -1},
    };
    for (const Case& c : cases) {
        // A value that no token has, so the check below shows that a failed lookup writes -1 and
        // does not leave the variable alone.
        i32 value = 12345;
        EXPECT_EQ(TokenTableFind(&t, c.text, &value), c.found) << std::u16string(c.text).size();
        EXPECT_EQ(value, c.value);
    }
}

TEST(TokenTable, NoMatchLeavesTheCursorAndGivesMinusOne) {
    const TokenTablePair pairs[] = {{u"color", 1}, {u"size", 2}, {u"font", 3}};
    TokenTable t;
    TokenTableInit(&t, 3, pairs);
    EXPECT_EQ(t.shortest, 4u);
    // The texts fail in different ways: "colo" is as long as the shortest token but ends inside
    // color, "sizzle" parts from size at its fourth letter, "fon" is too short for any token, and
    // the space before size is not skipped.
    for (const char16_t* text : {u"colo", u"sizzle", u"", u" size", u"fon"}) {
        const char16_t* cursor = text;
        i32 value = 0;
        EXPECT_EQ(TokenTableMatch(&t, &cursor, &value), 0);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(cursor, text);
    }
    const char16_t* text = u"SIZE=3";
    const char16_t* cursor = text;
    i32 value = 0;
    EXPECT_EQ(TokenTableMatch(&t, &cursor, &value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(*cursor, u'=');
}

// Texts come from markup and chat: a text that ends inside a token is read up to its terminator only.
// The heap copies are exactly as long as the text, so the address sanitizer sees any overread.
TEST(TokenTable, LookupsStopAtTheTerminator) {
    // The shortest token has 4 characters. The texts up to "bor" are shorter than that; "borde" is
    // long enough to be looked up but ends one letter before border does.
    const TokenTablePair pairs[] = {{u"border", 1}, {u"bordered", 2}, {u"bold", 3}};
    TokenTable t;
    TokenTableInit(&t, 3, pairs);
    for (const char16_t* src : {u"", u"b", u"BO", u"bor", u"borde"}) {
        const size_t n = std::char_traits<char16_t>::length(src) + 1;
        std::unique_ptr<char16_t[]> text(new char16_t[n]);
        std::memcpy(text.get(), src, n * sizeof(char16_t));
        const char16_t* cursor = text.get();
        i32 value = 0;
        EXPECT_EQ(TokenTableMatch(&t, &cursor, &value), 0);
        EXPECT_EQ(TokenTableFind(&t, text.get(), &value), 0);
        EXPECT_EQ(value, -1);
    }
}

// Many tokens: collisions, probing past the end of the slots, and a rebuilt table.
TEST(TokenTable, EveryTokenOfALargeTableIsFound) {
    std::vector<std::u16string> words;
    for (int i = 0; i < 300; ++i) {
        std::u16string w;
        // Writes i in base 26 with the lowest digit first: 0 gives "ax", 25 gives "zx", 26 gives
        // "abx". Below 300 the second digit goes no further than l, so no word is the start of
        // another, and list order cannot affect the matches below.
        for (int k = i; k > 0 || w.empty(); k /= 26) w += char16_t(u'a' + k % 26);
        words.push_back(w + u"x");
    }
    std::vector<TokenTablePair> pairs;
    // The pairs point into the strings, so words must be complete first; growing the vector could
    // move the characters.
    for (int i = 0; i < 300; ++i) pairs.push_back({words[i].c_str(), i});
    TokenTable t;
    TokenTableInit(&t, u32(pairs.size()), pairs.data());
    EXPECT_EQ(t.entries.Count(), 1024u);
    for (int i = 0; i < 300; ++i) {
        i32 value = -2;
        ASSERT_EQ(TokenTableFind(&t, words[i].c_str(), &value), 1) << i;
        EXPECT_EQ(value, i);
        // The upper-case copy with a tail checks that case is ignored and that the cursor stops
        // right after the word.
        std::u16string upper = words[i] + u" tail";
        for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
        const char16_t* cursor = upper.c_str();
        ASSERT_EQ(TokenTableMatch(&t, &cursor, &value), 1) << i;
        EXPECT_EQ(cursor, upper.c_str() + words[i].size());
    }

    const TokenTablePair one[] = {{u"only", 7}};
    // A second Init replaces the contents: the slots shrink to 2 and the earlier words are no
    // longer found.
    TokenTableInit(&t, 1, one);
    i32 value = 0;
    EXPECT_EQ(t.entries.Count(), 2u);
    EXPECT_EQ(TokenTableFind(&t, words[0].c_str(), &value), 0);
    EXPECT_EQ(TokenTableFind(&t, u"ONLY", &value), 1);
    EXPECT_EQ(value, 7);
}

TEST(TokenTableDeathTest, EmptyListOrTokenIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } const cases[] = {
        {"no tokens",
         [] {
             TokenTable t;
             const TokenTablePair pairs[] = {{u"a", 1}};
             TokenTableInit(&t, 0, pairs);
         }},
        {"empty token",
         [] {
             TokenTable t;
             // The empty token comes second, so checking the first pair alone would not catch it.
             const TokenTablePair pairs[] = {{u"a", 1}, {u"", 2}};
             TokenTableInit(&t, 2, pairs);
         }},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
}
