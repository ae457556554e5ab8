/*
 * Checks the string functions in both character widths: copying, comparing, searching, number
 * parsing, hashing, tokenising, UTF-8 output and printf-style formatting into buffers and growable
 * arrays. Buffer sizes include the terminator, and size 0 leaves the buffer untouched. The parsers
 * and the tokeniser report how far they got through an end pointer or a cursor, which is checked
 * along with the result. Integer and float formatting is compared with the C library, while the
 * other results are held to literal values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

std::string Narrow16(const char16_t* s) {
    std::string r;
    for (; *s; ++s) r += *s < 0x80 ? static_cast<char>(*s) : '?';
    return r;
}

// ---- copying, lengths, case ------------------------------------------------------------------

TEST(StrCopyTest, BoundedAndAlwaysTerminated) {
    char16_t buf[4] = {u'x', u'x', u'x', u'x'};
    StrCopy(buf, u"abc", 0);
    EXPECT_EQ(buf[0], u'x') << "size 0 writes nothing";
    StrCopy(buf, u"abc", 1);
    EXPECT_EQ(buf[0], 0) << "size 1 writes only the terminator";
    EXPECT_EQ(buf[1], u'x');
    StrCopy(buf, u"abcdef", 4);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(StrCopyLen(buf, u"ab", 4), 2u);
    // The result is what was stored, 3, not the source length of 6 that strlcpy would give.
    EXPECT_EQ(StrCopyLen(buf, u"abcdef", 4), 3u);

    char a[3];
    StrCopyA(a, "hello", sizeof(a));
    EXPECT_STREQ(a, "he");
    char lower[8];
    StrCopyLowerA(lower, "AbC\xC9Z", sizeof(lower));
    EXPECT_STREQ(lower, "abc\xC9z") << "only A-Z fold";
}

TEST(StrCopyTest, LengthsAndByteSizes) {
    EXPECT_EQ(StrLen(u""), 0u);
    EXPECT_EQ(StrLenA("abc"), 3u);
    EXPECT_EQ(StrBytesA("abc"), 4u);
    // (3 + 1) * 2 bytes: the terminator is counted, unlike in StrLen.
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    // Three bytes at worst for each 16-bit unit, plus the terminator: 3 * 3 + 1 = 10.
    EXPECT_EQ(StrUtf8MaxBytes(u"abc"), 10u);
    EXPECT_EQ(StrUtf8MaxBytes(u""), 1u);
}

// Besides A and Z, the listed Latin-1 capitals 0xC0, 0xC9, 0xD6, 0xD9 and 0xDD move up by 0x20;
// 0xD7, 0xD8, 0xDE and 0x100 stay as they are.
TEST(StrCaseTest, CharToLower) {
    struct {
        char16_t in, out;
    } cases[] = {
        {u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'@', u'@'}, {u'[', u'['}, {0xC0, 0xE0}, {0xC9, 0xE9},
        {0xD6, 0xF6}, {0xD7, 0xD7}, {0xD8, 0xD8}, {0xD9, 0xF9}, {0xDD, 0xFD}, {0xDE, 0xDE}, {0x100, 0x100},
    };
    for (auto& c : cases) EXPECT_EQ(StrCharToLower(c.in), c.out) << std::hex << static_cast<int>(c.in);
}

TEST(StrCaseTest, ToLowerStopsAtSizeMinusOne) {
    char16_t s[] = u"ABCD";
    StrToLower(s, 3);
    EXPECT_EQ(std::u16string(s), u"abCD");
    char a[] = "XY";
    StrToLowerA(a, 100);
    EXPECT_STREQ(a, "xy");
}

TEST(StrCatTest, AppendsWithinTheWholeBuffer) {
    char16_t buf[6] = u"ab";
    // Six units hold five characters and the terminator, so f and g are lost. The result points at
    // the terminator, ready for a further append.
    char16_t* end = StrCat(buf, u"cdefg", 6);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(end, buf + 5);
    EXPECT_EQ(*end, 0);

    char a[4] = {'x', 'y', 'z', 'w'};  // no terminator inside the buffer
    // The buffer counts as full: nothing is appended, and the last character gives way to a
    // terminator.
    char* e = StrCatA(a, "q", sizeof(a));
    EXPECT_EQ(e, a + 3);
    EXPECT_STREQ(a, "xyz");
    EXPECT_EQ(StrCatA(a, "q", 0), a);
}

// ---- comparing and searching -----------------------------------------------------------------

TEST(StrCmpTest, SignAndLimits) {
    // As a signed value 0x80 is -128 and sorts below 0x7F. The checks expect exactly -1, 0 or 1,
    // not just a sign.
    EXPECT_EQ(StrCmpA("\x80", "\x7F"), -1) << "8-bit characters compare signed";
    EXPECT_EQ(StrCmp(u"\x8000", u"\x7F"), 1) << "16-bit characters compare unsigned";
    EXPECT_EQ(StrCmpA("abc", "abd"), -1);
    EXPECT_EQ(StrCmpA("abd", "abc"), 1);
    EXPECT_EQ(StrCmpA("abc", "abd", 2), 0);
    EXPECT_EQ(StrCmpA("ab", "abc"), -1);
    EXPECT_EQ(StrCmp(u"ab\0x", u"ab\0y", 4), 0) << "stops after the terminator";
    EXPECT_EQ(StrCmpA("x", "y", 0), 0);
    EXPECT_EQ(StrCmpIA("HeLLo", "hello"), 0);
    EXPECT_EQ(StrCmpI(u"\xC9", u"\xE9"), -1) << "folding is ASCII only";
    EXPECT_EQ(StrCmpI(u"ABC", u"abd"), -1);
}

TEST(StrSearchTest, ChrFindsTheTerminatorToo) {
    const char16_t* s = u"abcabc";
    EXPECT_EQ(StrChr(s, u'c'), s + 2);
    EXPECT_EQ(StrChr(s, u'c', 2), nullptr);
    EXPECT_EQ(StrChr(s, 0), s + 6);
    EXPECT_EQ(StrChr(s, u'z'), nullptr);
    EXPECT_EQ(StrChrRev(s, u'a'), s + 3);
    // Unlike StrChr, the backward search does not find the terminator.
    EXPECT_EQ(StrChrRev(s, 0), nullptr);
    const char* a = "a.b.c";
    EXPECT_EQ(StrChrA(a, '.'), a + 1);
    EXPECT_EQ(StrChrRevA(a, '.'), a + 3);
}

TEST(StrSearchTest, SubstringsAndFolding) {
    const char16_t* s = u"Hello World";
    EXPECT_EQ(StrStr(s, u""), s);
    EXPECT_EQ(StrStr(s, u"World"), s + 6);
    EXPECT_EQ(StrStr(s, u"world"), nullptr);
    EXPECT_EQ(StrStrI(s, u"wORLD"), s + 6);
    EXPECT_EQ(StrStr(s, u"World!"), nullptr) << "a match may not run past the end";
    const char* a = "aaab";
    // At index 0 the third character fails, and the real match begins inside the part already
    // compared, so the search must restart just one character further on.
    EXPECT_EQ(StrStrA(a, "aab"), a + 1);
    EXPECT_EQ(StrStrIA(a, "AB"), a + 2);
}

// ---- heap copies -----------------------------------------------------------------------------

TEST(StrDupTest, CopiesAndOwnedReplacement) {
    char* a = StrDupA("xyz");
    EXPECT_STREQ(a, "xyz");
    MemFree(a);

    char16_t* owned = nullptr;
    OwnedStrSet(&owned, u"first");
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(std::u16string(owned), u"first");
    char16_t source[] = u"second";
    OwnedStrSet(&owned, source);
    EXPECT_NE(owned, source) << "a heap copy is stored";
    EXPECT_EQ(std::u16string(owned), u"second");
    // Null clears the slot, so no MemFree follows here as it does for the StrDupA copy.
    OwnedStrSet(&owned, nullptr);
    EXPECT_EQ(owned, nullptr);
}

// ---- numbers ---------------------------------------------------------------------------------

TEST(StrNumberTest, SignedParseTakesTheBaseFromThePrefix) {
    struct {
        const char* in;
        i32 value;
        // Characters consumed, counting blanks, sign and prefix: 5 for the two blanks and -42. A
        // value out of range is clamped to the i32 limit, yet its digits are consumed to the end.
        // Without a digit nothing is consumed, not even the sign.
        int used;
    } cases[] = {
        {"123", 123, 3},
        {"  -42x", -42, 5},
        {"+7", 7, 2},
        {"0x1F", 31, 4},
        {"0X1f", 31, 4},
        {"017", 15, 3},
        {"09", 0, 1},  // octal stops at 9
        {"0x", 0, 1},  // no hex digit: the 0 alone
        {"abc", 0, 0},
        {"-", 0, 0},
        {"2147483647", 2147483647, 10},
        {"2147483648", 2147483647, 10},
        {"-2147483648", INT32_MIN, 11},
        {"-99999999999999999999", INT32_MIN, 21},
    };
    for (auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(StrToIntA(c.in, &end), c.value) << c.in;
        EXPECT_EQ(end - c.in, c.used) << c.in;
        std::u16string wide(c.in, c.in + std::strlen(c.in));
        const char16_t* wend = nullptr;
        EXPECT_EQ(StrToInt(wide.c_str(), &wend), c.value) << c.in;
        EXPECT_EQ(wend - wide.c_str(), c.used) << c.in;
    }
}

TEST(StrNumberTest, UnsignedParseWithBase) {
    struct {
        const char* in;
        // 0 takes the base from the prefix, and 16 accepts a leading 0x; in base 10 the parse of
        // 0xff stops after the 0. Bases 1 and 37 lie outside 2 to 36 and consume nothing. A minus
        // sign wraps modulo 2^32, so -1 gives 0xFFFFFFFF.
        u32 base;
        u32 value;
        int used;
    } cases[] = {
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},
        {"0xff", 0, 255, 4},
        {"0xff", 10, 0, 1},
        {"777", 8, 511, 3},
        {"z", 36, 35, 1},
        {"102", 2, 2, 2},
        {"4294967295", 10, 0xFFFFFFFFu, 10},
        {"4294967296", 10, 0xFFFFFFFFu, 10},
        {"-1", 10, 0xFFFFFFFFu, 2},
        {"12", 1, 0, 0},
        {"12", 37, 0, 0},
    };
    for (auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(StrToUnsignedA(c.in, &end, c.base), c.value) << c.in << " base " << c.base;
        EXPECT_EQ(end - c.in, c.used) << c.in << " base " << c.base;
    }
    EXPECT_EQ(StrToUnsigned(u"100", nullptr, 0), 100u) << "the end is optional";
}

TEST(StrNumberTest, FloatParse) {
    const char16_t* s = u"  -1.5e3rest";
    const char16_t* end = nullptr;
    EXPECT_DOUBLE_EQ(StrToFloat(s, &end), -1500.0);
    // Two blanks and the six characters of -1.5e3.
    EXPECT_EQ(end, s + 8);
    // Split into two literals, since a hex escape takes in as many hex digits as follow and would
    // swallow the 1.
    const char16_t* bad =
        u"\x4E2D"
        u"1";
    EXPECT_EQ(StrToFloat(bad, &end), 0.0);
    EXPECT_EQ(end, bad);
    EXPECT_EQ(StrHexDigit(0x1C), 'C');
}

// ---- hash ------------------------------------------------------------------------------------

TEST(StrHashTest, KnownValuesAndWidthRules) {
    // The literal values pin the function itself; the equalities further down would still hold if
    // both widths changed alike.
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHashA(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u"A"), 0x5B0236BFu);
    EXPECT_EQ(StrHash(u"ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHash(u"Halberin.log"), 0x450FDA6Cu);
    EXPECT_EQ(StrHashA("Halberin.log"), 0x450FDA6Cu) << "ASCII hashes alike in both widths";
    EXPECT_EQ(StrHash(u"\xE9"), 0x6F0D9DBDu);
    EXPECT_EQ(StrHashA("\xE9"), 0x0367A4BDu) << "8-bit characters are sign-extended";
    EXPECT_NE(StrHashA("\xE9"), StrHash(u"\xE9"));
    // Folding goes to upper case: the folded hash equals the plain hash of the upper-case text, so
    // the two functions can be mixed for such text.
    EXPECT_EQ(StrHashI(u"abc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHashIA("aBc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHash(u"ABCDEF", 3), StrHash(u"ABC")) << "at most n characters";
}

// ---- tokeniser -------------------------------------------------------------------------------

TEST(StrTokenizeTest, QuotedAndPlainTokens) {
    const char16_t* cursor = u"a \"b c\"  d";
    char16_t tok[16];
    ASSERT_EQ(StrTokenize(&cursor, tok, 16), 1);
    EXPECT_EQ(std::u16string(tok), u"a");
    ASSERT_EQ(StrTokenize(&cursor, tok, 16), 1);
    EXPECT_EQ(std::u16string(tok), u"b c");
    ASSERT_EQ(StrTokenize(&cursor, tok, 16), 1);
    EXPECT_EQ(std::u16string(tok), u"d");
    EXPECT_EQ(StrTokenize(&cursor, tok, 16), 0);
    EXPECT_EQ(tok[0], 0);
    EXPECT_EQ(StrTokenize(&cursor, tok, 16), 0) << "stays at the end";
}

TEST(StrTokenizeTest, EdgeCases) {
    char16_t tok[4];
    const char16_t* cursor = u"\"\" x";
    EXPECT_EQ(StrTokenize(&cursor, tok, 4), 1) << "an empty quoted token counts";
    EXPECT_EQ(tok[0], 0);
    EXPECT_EQ(StrTokenize(&cursor, tok, 4), 1);
    EXPECT_EQ(std::u16string(tok), u"x");

    cursor = u"abcdefg h";
    EXPECT_EQ(StrTokenize(&cursor, tok, 4), 1);
    EXPECT_EQ(std::u16string(tok), u"abc") << "long tokens are cut but consumed";
    // The cursor stops on the delimiter after the whole long word, so defg does not come back as a
    // token of its own.
    EXPECT_EQ(std::u16string(cursor), u" h");

    cursor = u"one two";
    EXPECT_EQ(StrTokenize(&cursor, nullptr, 0), 1) << "size 0 only moves the cursor";
    EXPECT_EQ(std::u16string(cursor), u" two");

    cursor = u"\"open quote";
    EXPECT_EQ(StrTokenize(&cursor, tok, 4), 1);
    EXPECT_EQ(std::u16string(tok), u"ope");
    EXPECT_EQ(*cursor, 0) << "an unclosed quote ends at the terminator";

    cursor = u"say \"hi\"";
    char16_t word[16];
    // The set given replaces the default separators; as the quote is not in it, quoting is off.
    EXPECT_EQ(StrTokenize(&cursor, word, 16, u" "), 1);
    EXPECT_EQ(StrTokenize(&cursor, word, 16, u" "), 1);
    EXPECT_EQ(std::u16string(word), u"\"hi\"") << "a quote outside the set is an ordinary character";

    cursor = u" \t\r\n\x1A";
    // In the default set blank, tab, CR, LF and 0x1A are separators, so no token remains.
    EXPECT_EQ(StrTokenize(&cursor, tok, 4), 0);
}

// ---- UTF-8 -----------------------------------------------------------------------------------

TEST(StrUtf8Test, EncodesUnitByUnitAndKeepsRoomForTheTerminator) {
    char out[16];
    std::memset(out, 'x', sizeof(out));
    // The euro sign needs three bytes plus the terminator. With room for 3 no part of it is
    // written, just the terminator.
    EXPECT_EQ(StrToUtf8(out, u"\x20AC", 3), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(StrToUtf8(out, u"\x20AC", 4), 3u);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    // 1 + 2 + 2 + 3 = 8 bytes: 0x7FF is the last unit that takes two bytes and 0x800 the first
    // that takes three.
    EXPECT_EQ(StrToUtf8(out, u"a\xE9\x7FF\x800", 16), 8u);
    EXPECT_STREQ(out, "a\xC3\xA9\xDF\xBF\xE0\xA0\x80");
    // Three bytes for each half. StrPrintfA with %S joins a valid pair into one 4-byte character
    // instead.
    EXPECT_EQ(StrToUtf8(out, u"\xD83D\xDE00", 16), 6u) << "a surrogate pair gives two sequences";
    EXPECT_STREQ(out, "\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(StrToUtf8(out, u"ab\xE9", 4), 2u) << "a unit that does not fit ends the output";
    EXPECT_STREQ(out, "ab");
    out[0] = 'x';
    EXPECT_EQ(StrToUtf8(out, u"a", 0), 0u);
    EXPECT_EQ(out[0], 'x');
}

// ---- formatting ------------------------------------------------------------------------------

// Our conversions must agree with the C library wherever the C library has no width rule of its
// own to differ on; the 16-bit formatter must agree with the 8-bit one.
#define EXPECT_LIKE_C(fmt, ...)                                                   \
    do {                                                                          \
        char want[1024], got[1024];                                               \
        int wn = std::snprintf(want, sizeof(want), fmt, __VA_ARGS__);             \
        int gn = StrPrintfA(got, sizeof(got), fmt, __VA_ARGS__);                  \
        EXPECT_STREQ(got, want) << "format " << fmt;                              \
        EXPECT_EQ(gn, wn) << "format " << fmt;                                    \
        char16_t got16[1024];                                                     \
        int gn16 = StrPrintf(got16, 1024, u"" fmt, __VA_ARGS__);                  \
        EXPECT_EQ(Narrow16(got16), std::string(want)) << "16-bit format " << fmt; \
        EXPECT_EQ(gn16, wn) << "16-bit format " << fmt;                           \
    } while (0)

// EXPECT_LIKE_C uses its arguments three times and joins a u prefix to the format, so it needs a
// literal format and arguments without side effects. The output must fit 1024 characters: on
// truncation snprintf returns the full length, while our functions return what was stored.
TEST(StrPrintfTest, IntegerConversionsMatchTheCLibrary) {
    EXPECT_LIKE_C("%d|%i|%u", -17, 42, 3000000000u);
    EXPECT_LIKE_C("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42);
    EXPECT_LIKE_C("%.3d|%.0d|%8.3d|%-8.3d", 7, 0, -7, 7);
    EXPECT_LIKE_C("%x|%X|%#x|%#X|%#x|%08x", 0xBEEFu, 0xBEEFu, 255u, 255u, 0u, 0x1234u);
    // Under # a zero stays a single 0, and 8 with precision 3 stays 010, since the precision
    // already supplies the leading zero.
    EXPECT_LIKE_C("%o|%#o|%#o|%#.3o", 8u, 8u, 0u, 8u);
    EXPECT_LIKE_C("%hd|%hu|%hhd|%hhu", static_cast<short>(-3), static_cast<unsigned short>(65535),
                  static_cast<signed char>(-4), static_cast<unsigned char>(200));
    EXPECT_LIKE_C("%ld|%lu|%lld|%llx", -5L, 5UL, -9000000000LL, 0x123456789ABCULL);
    EXPECT_LIKE_C("%zu|%zd|%jd|%td", static_cast<size_t>(77), static_cast<ptrdiff_t>(-77),
                  static_cast<intmax_t>(INT64_MIN), static_cast<ptrdiff_t>(5));
    EXPECT_LIKE_C("%d|%d", INT32_MIN, INT32_MAX);
    // A negative width taken from * means left-justified: -6 with 4 gives the digit and five
    // blanks.
    EXPECT_LIKE_C("%*d|%-*d|%.*d|%*d", 6, 1, 6, 2, 4, 3, -6, 4);
    EXPECT_LIKE_C("%c%c|%3c|%-3c|", 'h', 'i', 'x', 'y');
    EXPECT_LIKE_C("100%%|%d", 1);
}

TEST(StrPrintfTest, FloatConversionsMatchTheCLibrary) {
    EXPECT_LIKE_C("%f|%.2f|%10.3f|%-10.1f|%010.2f", 3.14159, 2.5, -1.0, 0.25, -3.5);
    EXPECT_LIKE_C("%e|%E|%.0e|%#.0e", 12345.678, 0.000123, 5.0, 5.0);
    EXPECT_LIKE_C("%g|%G|%g|%#g|%.3g", 0.0001, 1e20, 100000.0, 1.0, 3.14159);
    EXPECT_LIKE_C("%+f|% f|%a|%A", 1.0, 1.0, 1.0, -0.5);
    // Infinity and NaN are padded with blanks even under the 0 flag.
    EXPECT_LIKE_C("%f|%5f|%-6F|%08f", 1.0 / 0.0, -1.0 / 0.0, 1.0 / 0.0, 0.0 / 0.0);
    EXPECT_LIKE_C("%Lf|%.1Le", 2.5L, 1e300L);
    // 301 digits before the point and 300 after it make 602 characters, still within the macro's
    // 1024.
    EXPECT_LIKE_C("%.300f", 1e300);  // longer than the formatter's stack buffer
}

TEST(StrPrintfTest, StringWidthFollowsTheFormat) {
    char a[64];
    // %s takes text of the format's own width and %S text of the other width, so the two swap
    // meaning between StrPrintfA and StrPrintf. The prefixes h, l and w fix the width in either
    // function.
    StrPrintfA(a, sizeof(a), "[%s|%S]", "eight", u"sixteen");
    EXPECT_STREQ(a, "[eight|sixteen]");
    char16_t w[64];
    StrPrintf(w, 64, u"[%s|%S]", u"sixteen", "eight");
    EXPECT_EQ(std::u16string(w), u"[sixteen|eight]");
    StrPrintf(w, 64, u"[%hs|%ls|%ws]", "h", u"l", u"w");
    EXPECT_EQ(std::u16string(w), u"[h|l|w]");
    StrPrintfA(a, sizeof(a), "[%hs|%ls|%hS]", "h", u"l", "H");
    EXPECT_STREQ(a, "[h|l|H]");
    StrPrintfA(a, sizeof(a), "%c%C|%lc", 'a', u'\x20AC', u'b');
    EXPECT_STREQ(a, "a\xE2\x82\xAC|b");
    StrPrintf(w, 64, u"%c%C%C", u'\x20AC', 'x', '\xE9');
    EXPECT_EQ(std::u16string(w), u"\x20ACx\xFFFD") << "a lone high byte is no UTF-8";
}

TEST(StrPrintfTest, CrossWidthConversionIsUtf8) {
    char a[64];
    // 2 + 3 + 4 bytes: the return value counts output bytes, not input units.
    EXPECT_EQ(StrPrintfA(a, sizeof(a), "%S", u"\xE9\x20AC\xD83D\xDE00"), 9);
    EXPECT_STREQ(a, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << "a valid pair becomes one character";
    StrPrintfA(a, sizeof(a), "%S|%S", u"\xD800x", u"\xDC00");
    EXPECT_STREQ(a, "\xED\xA0\x80x|\xED\xB0\x80") << "unpaired surrogates are encoded unit by unit";

    char16_t w[64];
    EXPECT_EQ(StrPrintf(w, 64, u"%S", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4);
    EXPECT_EQ(std::u16string(w), u"\xE9\x20AC\xD83D\xDE00");
    StrPrintf(w, 64, u"%S", "\xED\xA0\x80x");
    EXPECT_EQ(std::u16string(w), u"\xD800x") << "encoded surrogates decode back";
    // A bad sequence gives one U+FFFD per byte rather than one in total: two for the overlong C0
    // AF, two for the cut-off E2 82, and four for F4 90 80 80, which would lie past U+10FFFF.
    struct {
        const char* in;
        std::u16string out;
    } bad[] = {
        {"a\x80z", u"a\xFFFDz"},
        {"\xC3", u"\xFFFD"},
        {"\xC0\xAF", u"\xFFFD\xFFFD"},
        {"\xE0\x80\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"\xF5\x80", u"\xFFFD\xFFFD"},
        {"\xE2\x82", u"\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    };
    for (auto& c : bad) {
        StrPrintf(w, 64, u"%S", c.in);
        EXPECT_EQ(std::u16string(w), c.out) << c.in;
    }
}

TEST(StrPrintfTest, PrecisionBoundsWhatIsRead) {
    const char vendor[12] = {'G', 'e', 'n', 'u', 'i', 'n', 'e', 'I', 'n', 't', 'e', 'l'};  // no terminator
    char a[64];
    // The precision is the sole bound here; a formatter that looked for the terminator first would
    // read past the 12 characters.
    StrPrintfA(a, sizeof(a), "[%.*s:%d]", 12, vendor, 6);
    EXPECT_STREQ(a, "[GenuineIntel:6]");
    char16_t w[64];
    StrPrintf(w, 64, u"[%.*S]", 12, vendor);
    EXPECT_EQ(std::u16string(w), u"[GenuineIntel]");
    const char16_t wide[3] = {u'a', 0x20AC, u'b'};  // no terminator
    // In 8-bit output the precision counts bytes: the letter takes 1 and the euro sign 3, which is
    // more than the 3 allowed. The next call allows 4, and both fit.
    StrPrintfA(a, sizeof(a), "[%.3S]", wide);
    EXPECT_STREQ(a, "[a]") << "a character that would pass the precision is left out whole";
    StrPrintfA(a, sizeof(a), "[%.4S|%6.2s|%-6S]", u"a\x20AC", "xyz", u"ab");
    EXPECT_STREQ(a, "[a\xE2\x82\xAC|    xy|ab    ]");
    StrPrintf(w, 64, u"[%5S|%-3S]", "\xE2\x82\xAC", "\xC3\xA9");
    EXPECT_EQ(std::u16string(w), u"[    \x20AC|\xE9  ]") << "width counts output characters";
}

TEST(StrPrintfTest, OddSpecifications) {
    char a[64];
    StrPrintfA(a, sizeof(a), "%s|%S|%.3s", static_cast<const char*>(nullptr),
               static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_STREQ(a, "(null)|(null)|(nu");
    StrPrintfA(a, sizeof(a), "%p", reinterpret_cast<void*>(0xABCDEFull));
    EXPECT_STREQ(a, "0000000000ABCDEF");
    StrPrintfA(a, sizeof(a), "%I64d|%I64x|%I32u|%Iu", -5LL, 0x1FFFFFFFFull, 7u, static_cast<size_t>(9));
    EXPECT_STREQ(a, "-5|1ffffffff|7|9");
    // The values wrap to the narrow type: 70000 - 65536 = 4464 and 300 - 256 = 44.
    StrPrintfA(a, sizeof(a), "%hd|%hu|%hhd|%hhu", 70000, 70000, 300, 300);
    EXPECT_STREQ(a, "4464|4464|44|44") << "h and hh cut the promoted argument";
    int sink = 1234;
    StrPrintfA(a, sizeof(a), "ab%ncd", &sink);
    EXPECT_STREQ(a, "abcd");
    EXPECT_EQ(sink, 1234) << "%n stores nothing";
    StrPrintfA(a, sizeof(a), "%y|%d", 5);
    EXPECT_STREQ(a, "%y|5") << "an unknown conversion is printed and takes no argument";
    // A format that ends inside a conversion is printed as it stands, 7 characters.
    EXPECT_EQ(StrPrintfA(a, sizeof(a), "cut %-0"), 7);
    EXPECT_STREQ(a, "cut %-0");
    StrPrintfA(a, sizeof(a), "%08.3d|%-05d|", 7, 7);
    EXPECT_STREQ(a, "     007|7    |") << "0 gives way to a precision and to -";
    StrPrintfA(a, sizeof(a), "%*s|", 1 << 30, "x");  // a huge width is cut, not sized
    // 64 bytes less the terminator: padding fills the buffer and the x is cut off.
    EXPECT_EQ(std::strlen(a), 63u);
}

TEST(StrPrintfTest, TruncationKeepsATerminatedPrefix) {
    char a[8];
    std::memset(a, 'x', sizeof(a));
    // The result is the 7 characters stored, not the 10 that snprintf would return.
    EXPECT_EQ(StrPrintfA(a, 8, "%s", "0123456789"), 7);
    EXPECT_STREQ(a, "0123456");
    EXPECT_EQ(StrPrintfA(a, 0, "%d", 1), 0);
    EXPECT_EQ(StrPrintfA(nullptr, 0, "%d", 1), 0) << "size 0 touches nothing";

    // Every size from 1 to past the end: fits -> full length, else size - 1 and a prefix.
    const char16_t* full = u"value=12345 \x20AC!";
    // The length is 14, so sizes 1 to 16 are tried: up to 14 the text is cut to size - 1, and from
    // 15 on it fits with its terminator.
    u32 len = StrLen(full);
    for (u32 size = 1; size <= len + 2; ++size) {
        char16_t w[32];
        std::fill(std::begin(w), std::end(w), u'#');
        int n = StrPrintf(w, size, u"value=%d %s!", 12345, u"\x20AC");
        u32 expect = len < size ? len : size - 1;
        EXPECT_EQ(n, static_cast<int>(expect)) << "size " << size;
        EXPECT_EQ(std::u16string(w), std::u16string(full, expect)) << "size " << size;
        EXPECT_EQ(w[size], u'#') << "nothing written past the buffer, size " << size;
    }
    char b[5];
    // The full text is 5 bytes and 4 fit, so the euro sign is split. StrToUtf8 and a precision
    // would leave it out whole instead.
    EXPECT_EQ(StrPrintfA(b, 5, "%S", u"ab\x20AC"), 4) << "the cut counts bytes, as for any 8-bit text";
    EXPECT_STREQ(b, "ab\xE2\x82");
}

TEST(StrPrintfTest, VPrintfTakesAnArgumentList) {
    // Being variadic itself, the lambda can build the va_list that StrVPrintf takes.
    auto call = [](char16_t* out, u32 size, const char16_t* format, ...) {
        va_list a;
        va_start(a, format);
        int n = StrVPrintf(out, size, format, a);
        va_end(a);
        return n;
    };
    char16_t w[32];
    EXPECT_EQ(call(w, 32, u"%d-%s", 9, u"nine"), 6);
    EXPECT_EQ(std::u16string(w), u"9-nine");
}

// ---- growable arrays ------------------------------------------------------------------------

TEST(StrPrintfArrayTest, AppendsAndKeepsOneTerminator) {
    Array<char> a(256);
    StrPrintfArrayA(&a, "%s=%d", "x", 1);  // an empty array is an empty string
    EXPECT_EQ(a.Count(), 4u) << "the terminator is counted";
    EXPECT_STREQ(a.Data(), "x=1");
    // The new text starts on the old terminator: 3 + 2 characters and one terminator make 6.
    StrPrintfArrayA(&a, ";%s", "y");
    EXPECT_EQ(a.Count(), 6u);
    EXPECT_STREQ(a.Data(), "x=1;y");

    std::string big(1000, 'b');  // beyond the first 128 characters of room
    StrPrintfArrayA(&a, "[%s]", big.c_str());
    EXPECT_EQ(a.Count(), 6u + 1002u);
    EXPECT_EQ(std::string(a.Data()), "x=1;y[" + big + "]");

    Array<char16_t> w;
    StrPrintfArray(&w, u"%S", "\xE2\x82\xAC");
    // Appending nothing must not add a second terminator; the count stays at 1 + 1.
    StrPrintfArray(&w, u"%s", u"");
    EXPECT_EQ(w.Count(), 2u);
    EXPECT_EQ(std::u16string(w.Data()), u"\x20AC");
}

TEST(StrPrintfArrayTest, TokenizeIntoAnArray) {
    const char16_t* cursor = u"  \"quoted text\" rest";
    Array<char16_t> tok;
    EXPECT_EQ(StrTokenizeArray(&cursor, &tok), 1);
    EXPECT_EQ(tok.Count(), 12u);
    EXPECT_EQ(std::u16string(tok.Data()), u"quoted text");
    Array<char16_t> end;
    cursor = u"   ";
    // No token is left, yet the array gets a terminator, so its data can still be used as an empty
    // string.
    EXPECT_EQ(StrTokenizeArray(&cursor, &end), 0);
    EXPECT_EQ(end.Count(), 1u) << "only the terminator";
}

TEST(StrDeathTest, ArrayMisuseIsAFailedCheck) {
    Array<char> unterminated;
    // A non-empty array must end in a terminator to count as a string that can be appended to.
    unterminated.Push('x');
    EXPECT_EXIT(StrPrintfArrayA(&unterminated, "y"), testing::ExitedWithCode(1), "");
    Array<char16_t> used;
    // StrTokenizeArray wants an empty array and does not append, so a single element is already
    // misuse.
    used.Push(u'x');
    const char16_t* cursor = u"a";
    EXPECT_EXIT(StrTokenizeArray(&cursor, &used), testing::ExitedWithCode(1), "");
}

TEST(StrDeathTest, NullFormatIsAFailedCheck) {
    char a[4];
    EXPECT_EXIT(StrPrintfA(a, 4, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(StrDupA(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
