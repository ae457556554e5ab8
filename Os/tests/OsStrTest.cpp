/*
 * Converts text between 16-bit units and 8-bit code pages in both directions and compares the
 * results with tables. The table cases run through the Narrow and Wide helpers, which hand the
 * conversion a marker-filled buffer larger than the size they state, so a missing terminator or a
 * write at the stated size shows up in each case. Size zero, lengths and the round trip call the
 * conversions directly, since they need other checks. Arguments that end the process are tried in
 * child processes.
 */
#include <gtest/gtest.h>

#include <string>

#include "Os/OsStr.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Returns the converted bytes without the terminator and passes the returned count out through
// ret. The size must be at least 1: a conversion with size 0 writes no terminator, so the check at
// index n would fail.
std::string Narrow(const char16_t* src, int size, u32 cp = OS_CP_UTF8, int* ret = nullptr) {
    std::string buf(static_cast<size_t>(size) + 4, '\x7F');
    int n = OsStrToNarrow(buf.data(), src, size, cp);
    if (ret) *ret = n;
    EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
    // With size 8 and ten letters, seven bytes and the terminator fill indexes 0 to 7, and index 8
    // must still hold the marker.
    EXPECT_EQ(buf[static_cast<size_t>(size)], '\x7F');  // nothing past the buffer
    return buf.substr(0, static_cast<size_t>(n));
}

// The 16-bit counterpart of Narrow; size and the returned count are in 16-bit units, not bytes.
std::u16string Wide(const char* src, int size, u32 cp = OS_CP_UTF8, int* ret = nullptr) {
    std::u16string buf(static_cast<size_t>(size) + 4, u'\x7F');
    int n = OsStrToWideCp(buf.data(), src, size, cp);
    if (ret) *ret = n;
    EXPECT_EQ(buf[static_cast<size_t>(n)], u'\0');
    EXPECT_EQ(buf[static_cast<size_t>(size)], u'\x7F');
    return buf.substr(0, static_cast<size_t>(n));
}

TEST(OsStr, DefaultCodePageIsUtf8) {
    EXPECT_EQ(OsGetAnsiCodePage(), 65001u);
    char out[16];
    // Three units become five bytes, 2 + 1 + 2, because each accented letter takes two bytes in
    // UTF-8. The count leaves out the terminator.
    EXPECT_EQ(OsStrToAnsi(out, u"\u00E9t\u00E9", 16), 5);
    EXPECT_STREQ(out, "\xC3\xA9t\xC3\xA9");
    char16_t back[16];
    EXPECT_EQ(OsStrToWide(back, out, 16), 3);
    EXPECT_EQ(std::u16string(back), u"\u00E9t\u00E9");
}

TEST(OsStr, NarrowTable) {
    struct Case {
        const char16_t* src;
        int size;
        u32 cp;
        const char* want;
    };
    // A hex escape takes in each hex digit that follows, so a letter such as b after one has to
    // stand in its own literal. The euro sign needs three bytes: "ab" plus it plus the terminator
    // is 6, so size 5 drops the sign whole. On a single-byte page a surrogate pair gives one
    // question mark, not two.
    const Case cases[] = {
        {u"hello", 16, OS_CP_UTF8, "hello"},
        {u"", 4, OS_CP_UTF8, ""},
        {u"\u20AC", 16, OS_CP_UTF8, "\xE2\x82\xAC"},
        {u"\U0001F600", 16, OS_CP_UTF8, "\xF0\x9F\x98\x80"},
        // Unpaired surrogates are encoded unit by unit.
        {u"a\xD800"
         "b",
         16, OS_CP_UTF8,
         "a\xED\xA0\x80"
         "b"},
        {u"\xDC00\xD800", 16, OS_CP_UTF8, "\xED\xB0\x80\xED\xA0\x80"},
        // Cut at size - 1 bytes, never inside a sequence.
        {u"abcdefghij", 8, OS_CP_UTF8, "abcdefg"},
        {u"ab\u20AC", 5, OS_CP_UTF8, "ab"},
        {u"ab\u20AC", 6, OS_CP_UTF8, "ab\xE2\x82\xAC"},
        {u"a\U0001F600", 5, OS_CP_UTF8, "a"},
        {u"abc", 1, OS_CP_UTF8, ""},
        // Single-byte pages.
        {u"\u2019\u00E9\u20AC", 16, OS_CP_WINDOWS_LATIN1, "\x92\xE9\x80"},
        {u"\u4E2D\U0001F600", 16, OS_CP_WINDOWS_LATIN1, "??"},
        {u"\u00FF\u0100", 16, OS_CP_LATIN1, "\xFF?"},
        // An unknown page gives an empty result.
        {u"abc", 16, 12345, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        int n = -1;
        EXPECT_EQ(Narrow(c.src, c.size, c.cp, &n), std::string(c.want));
        EXPECT_EQ(n, static_cast<int>(std::string(c.want).size()));
    }
}

TEST(OsStr, WideTable) {
    struct Case {
        const char* src;
        int size;
        u32 cp;
        const char16_t* want;
    };
    // A sequence that breaks off, is overlong or lies above U+10FFFF gives one U+FFFD for each of
    // its bytes, so F4 90 80 80 gives four. The emoji takes two units: "a" plus the pair plus the
    // terminator needs size 4, and size 3 leaves just "a". Byte 81 has no character on the Windows
    // page and comes through as U+0081.
    const Case cases[] = {
        {"hello", 16, OS_CP_UTF8, u"hello"},
        {"\xE2\x82\xAC", 16, OS_CP_UTF8, u"\u20AC"},
        {"\xF0\x9F\x98\x80", 16, OS_CP_UTF8, u"\U0001F600"},
        // Encoded lone surrogates come back as the same units.
        {"a\xED\xA0\x80"
         "b",
         16, OS_CP_UTF8,
         u"a\xD800"
         "b"},
        // Malformed input: one replacement per bad byte, never a read past the terminator.
        {"\xC3", 16, OS_CP_UTF8, u"\xFFFD"},
        {"\xE2\x82", 16, OS_CP_UTF8, u"\xFFFD\xFFFD"},
        {"\xC0\xAF", 16, OS_CP_UTF8, u"\xFFFD\xFFFD"},
        {"\xF8\x88\x80\x80\x80", 16, OS_CP_UTF8, u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xF4\x90\x80\x80", 16, OS_CP_UTF8, u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\x80x", 16, OS_CP_UTF8, u"\xFFFDx"},
        // Cut at size - 1 units, never between the halves of a pair.
        {"abcdefghij", 5, OS_CP_UTF8, u"abcd"},
        {"a\xF0\x9F\x98\x80", 3, OS_CP_UTF8, u"a"},
        {"a\xF0\x9F\x98\x80", 4, OS_CP_UTF8, u"a\U0001F600"},
        {"\x92\x81\xE9", 16, OS_CP_WINDOWS_LATIN1, u"\u2019\u0081\u00E9"},
        {"\x92\xE9", 16, OS_CP_LATIN1, u"\u0092\u00E9"},
        {"abc", 16, 12345, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        int n = -1;
        EXPECT_EQ(Wide(c.src, c.size, c.cp, &n), std::u16string(c.want));
        EXPECT_EQ(n, static_cast<int>(std::u16string(c.want).size()));
    }
}

// With size 0 not even a terminator is written, so the buffer must not be read as a string
// afterwards.
TEST(OsStr, SizeZeroWritesNothing) {
    char out[2] = {'x', 'y'};
    EXPECT_EQ(OsStrToNarrow(out, u"abc", 0, OS_CP_UTF8), 0);
    EXPECT_EQ(out[0], 'x');
    char16_t wout[2] = {u'x', u'y'};
    EXPECT_EQ(OsStrToWideCp(wout, "abc", 0, OS_CP_UTF8), 0);
    EXPECT_EQ(wout[0], u'x');
}

TEST(OsStr, Lengths) {
    // Lengths leave out the terminator. The last 3 is the lone surrogate, which is encoded as
    // three bytes, just as the conversion itself does it.
    EXPECT_EQ(OsStrNarrowLength(u"a\u00E9\u20AC\U0001F600\xD800", OS_CP_UTF8), 1u + 2 + 3 + 4 + 3);
    EXPECT_EQ(OsStrNarrowLength(u"a\u00E9\u20AC", OS_CP_WINDOWS_LATIN1), 3u);
    // One unit each for the two letters and two for the surrogate pair.
    EXPECT_EQ(OsStrWideLength("a\xC3\xA9\xF0\x9F\x98\x80", OS_CP_UTF8), 4u);
    // An unknown page has length 0, in step with the empty result of the conversion.
    EXPECT_EQ(OsStrWideLength("abc", 12345), 0u);
}

TEST(OsStr, RoundTripOfEveryUnit) {
    // Every single 16-bit unit survives 16 -> 8 -> 16.
    for (u32 u = 1; u < 0x10000; ++u) {
        // Zero is left out of the loop because it is the terminator. One unit gives at most three
        // bytes, so the 8-byte middle buffer cannot cut it.
        char16_t src[2] = {static_cast<char16_t>(u), 0};
        char mid[8];
        char16_t back[4];
        OsStrToNarrow(mid, src, 8, OS_CP_UTF8);
        // An assertion ends the test at the first unit that fails, instead of printing thousands
        // of failures.
        ASSERT_EQ(OsStrToWideCp(back, mid, 4, OS_CP_UTF8), 1) << u;
        ASSERT_EQ(back[0], src[0]) << u;
    }
}

using OsStrDeathTest = ::testing::Test;

// Each call runs in a child process that must exit with code 1; the empty pattern accepts whatever
// the child prints.
TEST_F(OsStrDeathTest, MinusOneSizeOrNullDestinationIsAFailedCheck) {
    char out[4];
    char16_t wout[4];
    EXPECT_EXIT(OsStrToNarrow(out, u"a", -1, OS_CP_UTF8), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsStrToNarrow(nullptr, u"a", 4, OS_CP_UTF8), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsStrToWideCp(wout, "a", -1, OS_CP_UTF8), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsStrToWide(nullptr, "a", 4), ::testing::ExitedWithCode(1), "");
}

}  // namespace
