/*
 * Checks the coded texts that name key and action codes, and the default map from keys to actions.
 * An expected name is built from a text id plus number or string arguments, and both sides go
 * through WordsOf, so the words are compared and not the addresses. The codes form two groups,
 * keys up to 116 and actions from 128 to 261, and the codes tried between and beyond them must be
 * refused.
 */
#include <gtest/gtest.h>

#include "Os/OsInput.h"
#include "Text/ConstKey.h"
#include "Text/tests/TextTestUtil.h"

using ConstKey = TextFixture;

TEST_F(ConstKey, NamesFollowTheKeyAndActionRules) {
    auto id = ConstKeyGetTextId;
    auto act = [](u32 a) { return ConstKeyGetActionTextId(a, 0); };
    // The numbers follow from the position of a code in its run: 43 - 31 = 12, and keypad code 104
    // - 95 = 9. From 229 to 252 a name has two numbers, the first running from 1 to 8: 244 - 229 =
    // 15 gives 15 % 8 + 1 = 8 and 15 / 8 + 1 = 2.
    struct Case {
        u32 code;
        Words want;
    } cases[] = {
        {116, WordsOf(TextMake(1))},
        {32, WordsOf(TextMakeArgs(id(32), TEXT_ARG_NUM1, 1, 0))},   // F1
        {43, WordsOf(TextMakeArgs(id(43), TEXT_ARG_NUM1, 12, 0))},  // F12
        {95, WordsOf(TextMakeArgs(id(95), TEXT_ARG_NUM1, 0, 0))},   // keypad 0: no layout character
        {104, WordsOf(TextMakeArgs(id(104), TEXT_ARG_NUM1, 9, 0))},
        {107, WordsOf(TextMakeArgs(id(107), TEXT_ARG_NUM1, 1, 0))},
        {111, WordsOf(TextMakeArgs(id(111), TEXT_ARG_NUM1, 5, 0))},
        {91, WordsOf(TextMake(id(91)))},  // keypad +: its own name
        {21, WordsOf(TextMake(id(21)))},  // space prints nothing visible
        {9, WordsOf(TextMake(id(9)))},    // escape
        {128, WordsOf(TextMake(act(128)))},
        {129, WordsOf(TextMakeArgs(act(129), TEXT_ARG_NUM1, 1, 0))},
        {157, WordsOf(TextMakeArgs(act(157), TEXT_ARG_NUM1, 8, 0))},
        {181, WordsOf(TextMakeArgs(act(181), TEXT_ARG_NUM1, 2, 0))},
        {198, WordsOf(TextMakeArgs(act(198), TEXT_ARG_NUM1, 9, 0))},
        {229, WordsOf(TextMakeArgs(act(229), TEXT_ARG_NUM1, 1, TEXT_ARG_NUM2, 1, 0))},
        {244, WordsOf(TextMakeArgs(act(244), TEXT_ARG_NUM1, 8, TEXT_ARG_NUM2, 2, 0))},
        {252, WordsOf(TextMakeArgs(act(252), TEXT_ARG_NUM1, 8, TEXT_ARG_NUM2, 3, 0))},
        {253, WordsOf(TextMake(act(253)))},
        {261, WordsOf(TextMake(act(261)))},
    };
    for (const Case& c : cases) {
        const TextWord* name = ConstKeyGetName(c.code);
        // A null name ends the test here, before WordsOf is given the pointer.
        ASSERT_NE(nullptr, name) << c.code;
        EXPECT_EQ(c.want, WordsOf(name)) << c.code;
    }
    EXPECT_EQ(1u, ConstKeyGetTextId(116));
}

TEST_F(ConstKey, PrintableKeysShowTheLayoutsCharacter) {
    for (u32 code : {65u, 90u, 48u, 3u}) {  // A, Z, 0, quote
        const char16_t ch = OsInputKeyToChar(code);
        // A value above 32 rules out both no character (0) and the space, the two cases that fall
        // back to the key's own name.
        ASSERT_GT(ch, 32) << code;
        const char16_t literal[2] = {ch, 0};
        EXPECT_EQ(WordsOf(TextMakeArgs(8, TEXT_ARG_STR1, literal, 0)), WordsOf(ConstKeyGetName(code)))
            << code;
    }
    // Both letter cases pass, since the character comes from the system's keyboard layout.
    EXPECT_TRUE(OsInputKeyToChar(65) == u'A' || OsInputKeyToChar(65) == u'a');
}

TEST_F(ConstKey, CodesOutsideTheTablesAreRefused) {
    for (u32 code : {117u, 120u, 127u, 262u, 0xFFFFFFFFu}) EXPECT_EQ(nullptr, ConstKeyGetName(code)) << code;
    // Code 116 has a plain name but no special one, because pairs of texts exist for actions and
    // not for keys.
    for (u32 code : {0u, 116u, 127u, 262u}) EXPECT_EQ(nullptr, ConstKeyGetSpecialName(code)) << code;
}

TEST_F(ConstKey, SpecialNameUsesTheSecondTextOfThePair) {
    EXPECT_EQ(WordsOf(TextMake(ConstKeyGetActionTextId(128, 1))), WordsOf(ConstKeyGetSpecialName(128)));
    // 240 - 229 = 11, so the numbers are 11 % 8 + 1 = 4 and 11 / 8 + 1 = 2.
    EXPECT_EQ(WordsOf(TextMakeArgs(ConstKeyGetActionTextId(240, 1), TEXT_ARG_NUM1, 4, TEXT_ARG_NUM2, 2, 0)),
              WordsOf(ConstKeyGetSpecialName(240)));
    for (u32 a = CONST_KEY_ACTION_FIRST; a <= CONST_KEY_ACTION_LAST; ++a) {
        EXPECT_NE(0u, ConstKeyGetActionTextId(a, 0));
        EXPECT_NE(ConstKeyGetActionTextId(a, 0), ConstKeyGetActionTextId(a, 1));
    }
}

TEST(ConstKeyMap, DefaultMap) {
    const u32* map = ConstKeyGetDefaultMap();
    const u32 pairs[][2] = {{0, 137},  {3, 160},   {70, 160},  {44, 116},  {48, 48},  {41, 228},
                            {89, 253}, {105, 136}, {113, 187}, {115, 187}, {116, 116}};
    for (const auto& p : pairs) EXPECT_EQ(p[1], map[p[0]]) << "key " << p[0];
    // Keys that keep their own meaning, and keys with no action.
    const u32 own[] = {5,  6,  7,  8,  11, 12, 19, 23,  24,  25,  26,  27,  48,  57,  91,  92,
                       93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 110, 111, 116};
    const u32 none[] = {44, 45, 46, 47, 58, 59, 60, 61, 62, 63, 64, 107, 108, 109, 112, 114};
    for (u32 k : own) EXPECT_EQ(k, map[k]) << "key " << k;
    for (u32 k : none) EXPECT_EQ(CONST_KEY_NONE, map[k]) << "key " << k;
    u32 others = 0;
    for (u32 k = 0; k < CONST_KEY_COUNT; ++k) {
        EXPECT_LE(map[k], 253u);
        others += map[k] >= CONST_KEY_ACTION_FIRST;
    }
    // The two lists above name 32 and 16 different keys, so the remaining keys must all map to an
    // action. A change to the default map has to keep these lists and counts in step.
    EXPECT_EQ(CONST_KEY_COUNT - 32 - 16, others);
}
