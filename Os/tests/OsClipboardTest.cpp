/*
 * Exercises the clipboard text calls: how a read is cut to the caller's size, what it gives when
 * nothing can be copied, and how a write replaces earlier text. The Str calls are mixed in to show
 * that they work on the same clipboard. The clipboard outlives a single test, so the fixture
 * resets it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "Os/OsClipboard.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::u16string Text(const Array<char16_t>& a) {
    return std::u16string(a.Data(), a.Count());
}

class OsClipboard : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs after a failed ASSERT too, so a test that closed the clipboard cannot spoil the
        // next one.
        OsPlatClipboardSetAvailable(true);
        OsPlatClipboardClear();
    }
};

TEST_F(OsClipboard, GetCutsToNMinusOneAndTerminates) {
    ASSERT_TRUE(OsClipboardSetText(u"0123456789"));
    struct Case {
        u32 n;
        const char16_t* want;  // without the terminator
    };
    const Case cases[] = {
        {5, u"0123"}, {1, u""}, {10, u"012345678"}, {11, u"0123456789"}, {100, u"0123456789"}};
    for (const Case& c : cases) {
        Array<char16_t> a;
        std::u16string want = std::u16string(c.want) + u'\0';
        // Both n and the result count the terminator: n = 5 gives four characters and a result of
        // 5, n = 100 gives ten and 11.
        EXPECT_EQ(OsClipboardGetText(c.n, &a), want.size()) << c.n;
        EXPECT_EQ(Text(a), want) << c.n;
    }
}

TEST_F(OsClipboard, NothingToCopyGivesATerminatorOnly) {
    Array<char16_t> empty;
    EXPECT_EQ(OsClipboardGetText(8, &empty), 1u);
    EXPECT_EQ(empty[0], u'\0');
    // A clipboard that cannot be opened: nothing copied, nothing set.
    OsClipboardSetText(u"kept");
    OsPlatClipboardSetAvailable(false);
    Array<char16_t> closed;
    EXPECT_EQ(OsClipboardGetText(8, &closed), 1u);
    EXPECT_FALSE(StrClipboardSet(u"lost"));
    OsPlatClipboardSetAvailable(true);
    Array<char16_t> again;
    EXPECT_EQ(StrClipboardGet(8, &again), 5u);
    EXPECT_EQ(Text(again), std::u16string(u"kept") + u'\0');
}

TEST_F(OsClipboard, SetReplacesAndKeepsNonAscii) {
    OsClipboardSetText(u"first");
    OsClipboardSetText(u"\u00E9\U0001F600");
    Array<char16_t> a;
    // The accented letter is one UTF-16 unit, the emoji a surrogate pair, and the terminator makes
    // 4.
    EXPECT_EQ(OsClipboardGetText(16, &a), 4u);
    EXPECT_EQ(Text(a), std::u16string(u"\u00E9\U0001F600") + u'\0');
}

using OsClipboardDeathTest = OsClipboard;

TEST_F(OsClipboardDeathTest, MisuseIsAFailedCheck) {
    Array<char16_t> a;
    EXPECT_EXIT(OsClipboardGetText(0, &a), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsClipboardGetText(5, nullptr), ::testing::ExitedWithCode(1), "");
    // The output array must come in empty; one element is enough to fail the check.
    a.Push(u'x');
    EXPECT_EXIT(OsClipboardGetText(5, &a), ::testing::ExitedWithCode(1), "");
}

}  // namespace
