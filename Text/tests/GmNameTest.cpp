/*
 * Pins down the text checks for names, tags, e-mail addresses and chat: which result code or fault
 * bits an input gives, which characters turn into '#', and where the output is cut. The larger
 * tests walk a table of cases; those for e-mail, names and chat pass a buffer with one spare '~'
 * past the stated size and check that it survives. The table of rules and lengths near the end
 * holds the bounds from which the remaining counts in the name table follow. The tests share no
 * changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Text/GmNameApi.h"

namespace {

using Check = bool (*)(char16_t*, const char16_t*, u32, u32, u32*, u32*);

// Ideographs by their national-set bits: all of 0x55; simplified only (0x40); the rest only (0x80).
constexpr char16_t CJK_ALL = 0x4E00;
constexpr char16_t CJK_SIMPLIFIED = 0x4E0C;
constexpr char16_t CJK_OTHER = 0x4E02;

// Comparing raw char16_t pointers would compare addresses, so both sides become strings first. The
// copy stops at the first zero, which keeps anything behind the terminator out of the comparison.
std::u16string Str(const char16_t* s) {
    return s;
}

// Blanks at the ends go, runs inside shrink to one space, and each word gets a capital followed by
// small letters. The result is 0 once two characters remain and 27 below that: "x" becomes "X" but
// still gives 27, while "a b" gives 0.
TEST(GmName, Normalize) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
        u32 result;
    } const cases[] = {
        {u"  aNNA   smith  ", u"Anna Smith", 0},
        {u"x", u"X", 27},
        {u"", u"", 27},
        {u"   ", u"", 27},
        {u"\t\nab\r\v\f", u"Ab", 0},
        {u"a b", u"A B", 0},
        {u"\u00C9LAN mcDONALD", u"\u00C9lan Mcdonald", 0},  // letters beyond ASCII keep their case
        {u"x\u00E9", u"X\u00E9", 0},
    };
    for (const Case& c : cases) {
        std::u16string buf = c.in;
        EXPECT_EQ(GmNameNormalize(buf.data()), c.result) << std::string(buf.begin(), buf.end());
        // The text is rewritten in place and the string object keeps its old length, so only the
        // part up to the new terminator is compared.
        EXPECT_EQ(Str(buf.c_str()), Str(c.out));
    }
}

TEST(GmName, Email) {
    struct Case {
        const char16_t* in;
        u32 flags;
        u32 size;
        u32 result;
        const char16_t* out;
    } const cases[] = {
        {u"a@b.c", 0, 64, 0, u"a@b.c"},
        {u"A@b.c", 0, 64, 28, u"#@b.c"},
        {u"@b.c", 0, 64, 27, u"@b.c"},
        {u"a@bc", 0, 64, 27, u"a@bc"},
        {u"a@bc", GM_EMAIL_NO_DOT, 64, 0, u"a@bc"},
        {u"a@.c", 0, 64, 28, u"a@#c"},
        {u"abc", 0, 64, 27, u"abc"},
        {u"", 0, 64, 27, u""},
        {u"first.last+tag@mail-host_1.example", 0, 64, 0, u"first.last+tag@mail-host_1.example"},
        {u"a@b+c.d", 0, 64, 28, u"a@b#c.d"},
        {u"a@b@c.d", 0, 64, 28, u"a@b#c.d"},
        {u"a..b@c.d", 0, 64, 28, u"a.#b@c.d"},
        {u"a.@c.d", 0, 64, 28, u"a.#c.d"},
        {u"a@b.c.", 0, 64, 28, u"a@b.c#"},
        {u"a@b.c_", 0, 64, 28, u"a@b.c#"},
        {u"a;b@c.d", 0, 64, 28, u"a#b@c.d"},
        {u"a;b@c.d", GM_EMAIL_EXTRA_CHARS, 64, 0, u"a;b@c.d"},
        {u"a\\b.c", GM_EMAIL_EXTRA_CHARS, 64, 0, u"a\\b.c"},  // '\' stands for '@', shown as typed
        {u"a\\b.c", 0, 64, 27, u"a#b.c"},
        {u"\u00E9@b.c", 0, 64, 28, u"#@b.c"},
        {u"a@b.c\xD800", 0, 64, 28, u"a@b.c#"},
        {u"a\x01@b.c", 0, 64, 28, u"a#@b.c"},
        // Longer than the buffer: the last output character is the terminator.
        {u"a@b.c", 0, 4, 30, u"a@b"},
        {u"a@b.c", 0, 5, 30, u"a@b."},
        {u"a@b.c", 0, 6, 0, u"a@b.c"},
        {u"A@b.c", 0, 3, 30, u"#@"},
        {u"a", 0, 1, 30, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)));
        std::vector<char16_t> out(c.size + 1, u'~');
        EXPECT_EQ(GmNameValidateEmail(out.data(), c.in, c.size, c.flags), c.result);
        EXPECT_EQ(Str(out.data()), Str(c.out));
        EXPECT_EQ(out[c.size], u'~');  // nothing written past the buffer
    }
    char16_t untouched = u'~';
    EXPECT_EQ(GmNameValidateEmail(&untouched, u"a@b.c", 0, 0), 30u);
    EXPECT_EQ(untouched, u'~');
}

TEST(GmName, EmailCharacters) {
    for (char16_t ch = 0; ch < 0x100; ++ch) {
        const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'+' ||
                           ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_';
        EXPECT_EQ(GmNameEmailCharAllowed(ch, 0), plain) << int(ch);
        EXPECT_EQ(GmNameEmailCharAllowed(ch, GM_EMAIL_EXTRA_CHARS), plain || ch == u';' || ch == u'\\')
            << int(ch);
    }
    EXPECT_FALSE(GmNameEmailCharAllowed(0xFF41, GM_EMAIL_EXTRA_CHARS));  // full-width a
}

struct NameCase {
    Check check;
    u32 type;
    std::u16string in;
    u32 size;
    // Bits seen in the rows: 0x01 too long or cut, 0x02 too short, 0x04 no national letter, 0x08
    // no second word, 0x10 refused character or position, 0x20 digit, 0x40 space. They combine:
    // "Ab" as a Latin name gives 0x02 | 0x08 = 0x0A.
    u32 faults;
    std::u16string out;
    // Weight still free under the type's maximum, not free buffer space: "Anna Smith" uses 10 of
    // 19 and leaves 9. A '#' uses up room too.
    u32 left;
};

// Character weights decide the last column. Latin letters and Hangul weigh one; kana and accepted
// ideographs weigh two, except in tags; an ideograph outside the national set weighs one. So
// CJK_ALL with CJK_OTHER makes 2 + 1 = 3 of 16 and leaves 13, and as 3 is below the simplified
// minimum of 4, 0x02 is added. The traditional row also reaches 3, but that is its minimum, so it
// reports 0x10 alone.
TEST(GmName, NameChecks) {
    const Check k0 = GmNameValidate, k1 = GmNameValidateLong, k2 = GmNameValidateTag;
    const u32 LAT = GM_NAME_TYPE_LATIN, KOR = GM_NAME_TYPE_KOREAN, CHS = GM_NAME_TYPE_CHINESE_SIMPLIFIED,
              CHT = GM_NAME_TYPE_CHINESE_TRADITIONAL, JPN = GM_NAME_TYPE_JAPANESE;
    const std::u16string two = {CJK_ALL, CJK_SIMPLIFIED};
    // "Anna Smith" with size 5 keeps "Anna" but leaves 14, not 15: the space was counted before
    // the terminator took its place. A cut text reports 0x01 alone, without the second-word fault
    // that "Anna" earns by itself.
    const NameCase cases[] = {
        // Latin: a capital starts every word, two words, single spaces.
        {k0, LAT, u"Anna", 64, 0x08, u"Anna", 15},
        {k0, LAT, u"Anna Smith", 64, 0, u"Anna Smith", 9},
        {k0, LAT, u"anna smith", 64, 0x10, u"#nna #mith", 9},
        {k0, LAT, u"Anna  Smith", 64, 0x10, u"Anna #Smith", 8},
        {k0, LAT, u"Anna Smith ", 64, 0x10, u"Anna Smith#", 8},
        {k0, LAT, u" Anna Smith", 64, 0x10, u"#Anna Smith", 8},
        {k0, LAT, u"AnnA Smith", 64, 0x10, u"Ann# Smith", 9},
        // A digit is refused and what follows it stands as at the start (where a capital may).
        {k0, LAT, u"Anna Smi7h", 64, 0x30, u"Anna Smi##", 9},
        {k0, LAT, u"Anna 7Smith", 64, 0x30, u"Anna #Smith", 8},
        {k0, LAT, u"Ab", 64, 0x0A, u"Ab", 17},
        {k0, LAT, u"", 64, 0x0A, u"", 19},
        {k0, LAT, u"Abcdefghij Klmnopqrs", 64, 0x01, u"Abcdefghij Klmnopqr#", 0},
        {k1, LAT, u"Abcdefghij Klmnopqrs", 64, 0, u"Abcdefghij Klmnopqrs", 11},
        // Bad input: controls, lone surrogates, text longer than the buffer.
        {k0, LAT, u"Anna\x01Smith", 64, 0x18, u"Anna#Smith", 9},
        {k0, LAT, u"Anna \xD83D\xDE00", 64, 0x10, u"Anna ##", 12},
        {k0, LAT, u"Anna Smith", 5, 0x01, u"Anna", 14},
        {k0, LAT, u"Anna Smith", 1, 0x01, u"", 18},
        // Tags: no second word, any letter case, four characters at most, no spaces.
        {k2, LAT, u"abcde", 64, 0x01, u"abcd#", 0},
        {k2, LAT, u"AbCd", 64, 0, u"AbCd", 0},
        {k2, LAT, u"a", 64, 0x02, u"a", 3},
        {k2, LAT, u"ab c", 64, 0x50, u"ab##", 0},  // a small letter may not follow a space
        {k2, KOR, u"ab1", 64, 0x20, u"ab#", 1},
        {k2, CHS, two + two + two.substr(0, 1), 64, 0x01, two + two + u"#", 0},  // wide counts once
        {k2, CHS, two, 64, 0, two, 2},
        // Korean: Hangul required, digits allowed.
        {k0, KOR, u"\uAE40\uCCA0\uC218", 64, 0, u"\uAE40\uCCA0\uC218", 16},
        {k0, KOR, u"\uAE40 1", 64, 0, u"\uAE40 1", 16},
        {k0, KOR, u"Kim", 64, 0x04, u"Kim", 16},
        {k0, KOR, u"\uAE40\u3042\uC218", 64, 0x10, u"\uAE40#\uC218", 15},
        // Chinese: ideographs of the type's national set weigh two.
        {k0, CHS, two, 64, 0, two, 12},
        {k0, CHS, two.substr(0, 1), 64, 0x02, two.substr(0, 1), 14},
        {k0, CHS, std::u16string{CJK_ALL, CJK_OTHER}, 64, 0x12, std::u16string{CJK_ALL, u'#'}, 13},
        {k0, CHT, std::u16string{CJK_ALL, CJK_SIMPLIFIED}, 64, 0x10, std::u16string{CJK_ALL, u'#'}, 13},
        {k0, CHS, u"Ab", 64, 0x06, u"Ab", 14},
        {k0, CHS, two + u" " + two, 64, 0x50, two + u"#" + two, 7},
        {k0, CHS, two + u"1", 64, 0x30, two + u"#", 11},
        // Japanese: kana and national ideographs, the middle dot only after them.
        {k0, JPN, u"\u3055\u304F\u3089", 64, 0, u"\u3055\u304F\u3089", 10},
        {k0, JPN, u"\u3055\u30FB\u304F", 64, 0, u"\u3055\u30FB\u304F", 10},
        {k0, JPN, u"\u3055\u304F\u30FB", 64, 0, u"\u3055\u304F\u30FB", 10},  // spaces refused: no final rule
        {k0, JPN, u"\u30FC\u3055\u304F", 64, 0x10, u"#\u3055\u304F", 10},
        {k0, JPN, u"Ab", 64, 0x06, u"Ab", 14},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size << " \""
                                        << std::string(c.in.begin(), c.in.end()) << "\"");
        std::vector<char16_t> out(c.size + 1, u'~');
        // No row expects 0xDEAD, so an output left unwritten fails the comparison.
        u32 faults = 0xDEAD, left = 0xDEAD;
        EXPECT_EQ(c.check(out.data(), c.in.c_str(), c.size, c.type, &faults, &left), c.faults == 0);
        EXPECT_EQ(faults, c.faults);
        EXPECT_EQ(Str(out.data()), c.out);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(out[c.size], u'~');
    }
}

TEST(GmName, ZeroBufferIsRefused) {
    char16_t untouched = u'~';
    u32 faults = 0;
    EXPECT_FALSE(GmNameValidate(&untouched, u"Anna Smith", 0, GM_NAME_TYPE_LATIN, &faults, nullptr));
    EXPECT_EQ(faults, u32(GM_NAME_FAULT_LONG));
    EXPECT_EQ(untouched, u'~');
}

// Type 5 is one past the last type, 4. The call runs in a child process and must end it with exit
// code 1; ending by a signal would fail this test.
TEST(GmNameDeathTest, UnknownNameTypeIsAFailedCheck) {
    char16_t out[8];
    u32 faults;
    EXPECT_EXIT(GmNameValidate(out, u"Anna", 8, 5, &faults, nullptr), testing::ExitedWithCode(1), "");
}

TEST(GmName, TypesOfTerritory) {
    const std::vector<u32> expected[7] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    // Numbers outside 0 to 6, tried here from -2 to 8, must act like territory 0.
    for (i32 t = -2; t < 9; ++t) {
        const std::vector<u32>& want = expected[(t >= 0 && t < 7) ? t : 0];
        u32 n = 0;
        const u32* types = GmNameTypesOfTerritory(t, &n);
        EXPECT_EQ(std::vector<u32>(types, types + n), want) << t;
        const u32* def = GmNameDefaultType(t, &n);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(def[0], want[0]) << t;
    }
}

// Refused characters turn into '#', and any fault makes the result 138. Fault 0x02 marks control
// and otherwise unusable characters, 0x08 those the territory does not take, 0x01 a cut. The
// unrestricted flag lifts the 0x08 test but not the 0x02 one. Faults combine: an 'h', a Hangul
// syllable and "llo" in size 3 give 0x08 | 0x01 = 0x09.
TEST(GmChat, Filter) {
    struct Case {
        i32 territory;
        bool unrestricted;
        std::u16string in;
        u32 size;
        u32 faults;
        std::u16string out;
    } const cases[] = {
        {0, false, u"hi \uD55C!", 64, 0x08, u"hi #!"},
        {1, false, u"hi \uD55C!", 64, 0, u"hi \uD55C!"},
        {0, true, u"hi \uD55C!", 64, 0, u"hi \uD55C!"},
        {0, false, u"caf\u00E9 \u0416 \u2026", 64, 0, u"caf\u00E9 \u0416 \u2026"},
        {0, false, u"a\tb", 64, 0x02, u"a#b"},
        {0, true, u"a\tb", 64, 0x02, u"a#b"},
        {7, false, u"a\x1F", 64, 0x02, u"a#"},
        {0, false, u"a\x7F\u00A0\xD800\xFFFF", 64, 0x02, u"a####"},
        {0, false, u"\u3042\u4E00", 64, 0x08, u"##"},
        {4, false, u"\u3042\u30A2\u4E00", 64, 0, u"\u3042\u30A2\u4E00"},
        // Ideographs pass on their national-set bits.
        {1, false, std::u16string{CJK_ALL, CJK_SIMPLIFIED}, 64, 0x08, std::u16string{CJK_ALL, u'#'}},
        {3, false, std::u16string{CJK_ALL, CJK_SIMPLIFIED}, 64, 0x08, std::u16string{CJK_ALL, u'#'}},
        {5, false, std::u16string{CJK_SIMPLIFIED, CJK_OTHER}, 64, 0,
         std::u16string{CJK_SIMPLIFIED, CJK_OTHER}},
        {7, false, std::u16string{CJK_OTHER, 0xD55C, 0xFFE6}, 64, 0,
         std::u16string{CJK_OTHER, 0xD55C, 0xFFE6}},
        {99, false, u"\uD55C", 64, 0x08, u"#"},
        {-1, false, u"\uD55C", 64, 0x08, u"#"},
        // Cut short by the buffer.
        {0, false, u"hello", 3, 0x01, u"he"},
        {0, false, u"h\uD55Cllo", 3, 0x09, u"h#"},
        {0, false, u"hello", 6, 0, u"hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "territory " << c.territory << " size " << c.size);
        std::vector<char16_t> out(c.size + 1, u'~');
        u32 faults = 0xDEAD;
        EXPECT_EQ(GmChatTextFilter(out.data(), c.in.c_str(), c.size, c.territory, c.unrestricted, &faults),
                  c.faults ? 138u : 0u);
        EXPECT_EQ(faults, c.faults);
        EXPECT_EQ(Str(out.data()), c.out);
        EXPECT_EQ(out[c.size], u'~');
    }
    char16_t untouched = u'~';
    u32 faults = 0;
    EXPECT_EQ(GmChatTextFilter(&untouched, u"hi", 0, 0, false, &faults), 138u);
    EXPECT_EQ(faults, u32(GM_CHAT_FAULT_CUT));
    EXPECT_EQ(untouched, u'~');
}

}  // namespace

// The rules and bounds the name-entry frame lists, per kind and type.
TEST(GmName, RulesAndLengthsByKind) {
    // In hex the rule numbers line up with the fault bits: 59 is 0x3B, the union of the faults
    // raised by the Latin name rows of NameChecks, and 115 is 0x73, the union of those raised by
    // its tag rows.
    struct Case {
        u32 kind, type, rules, minimum, maximum;
    };
    const Case cases[] = {
        {0, 0, 119, 4, 16}, {0, 1, 119, 3, 16}, {0, 2, 59, 3, 19}, {0, 3, 119, 4, 16}, {0, 4, 23, 3, 19},
        {1, 0, 119, 4, 16}, {1, 1, 119, 3, 16}, {1, 2, 59, 3, 31}, {1, 3, 119, 4, 16}, {1, 4, 23, 3, 31},
        {2, 0, 115, 2, 4},  {2, 1, 115, 2, 4},  {2, 2, 115, 2, 4}, {2, 3, 115, 2, 4},  {2, 4, 115, 2, 4},
    };
    // The kind is the index here, so the order must follow the kinds whose bounds the table lists.
    const Check checks[] = {GmNameValidate, GmNameValidateLong, GmNameValidateTag};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
        EXPECT_EQ(GmNameGetRuleFlags(c.kind, c.type), c.rules);
        u32 minimum = 0, maximum = 0;
        GmNameGetLengths(c.kind, c.type, &minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        // An empty name always falls short.
        char16_t out[40];
        u32 faults = 0;
        EXPECT_FALSE(checks[c.kind](out, u"", 40, c.type, &faults, nullptr));
        // Tests one bit, since others depend on the type: an empty Latin name also lacks its
        // second word and gives 0x0A.
        EXPECT_NE(faults & GM_NAME_FAULT_SHORT, 0u);
    }
}

// Each call goes one past a valid range, kinds being 0 to 2 and types 0 to 4. EXPECT_DEATH accepts
// a signal or any non-zero exit code.
TEST(GmName, RulesOutOfRangeDie) {
    u32 a = 0, b = 0;
    EXPECT_DEATH(GmNameGetRuleFlags(3, 0), "");
    EXPECT_DEATH(GmNameGetRuleFlags(0, 5), "");
    EXPECT_DEATH(GmNameGetLengths(0, 5, &a, &b), "");
}
