// The chat filter: the built-in filter by level, then the word list that the local authentication
// peer sends as its message-of-the-day file (archive file 10, section "ChatFilter").
#include "Base/rtl/Str.h"
#include "Client/Chat/tests/ChatTestFixture.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

// A profile file as the session layer stores it: UTF-16LE with its byte-order mark.
std::vector<u8> ProfileBytes(const std::u16string& text) {
    std::vector<u8> out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(u8(c));
        out.push_back(u8(c >> 8));
    }
    return out;
}

class CtFilterTest : public chattest::ChatFixture {
protected:
    std::u16string Filter(const std::u16string& text, u32 level) {
        std::u16string out = text;
        InTask([&] { CtFilterText(out.data(), level); });
        return out;
    }
    std::vector<std::u16string> Words() {
        std::vector<std::u16string> out;
        InTask([&] {
            const Array<char16_t>& list = CtFilterGetWordList();
            if (list.Count() == 0) return;
            for (const char16_t* w = list.Data(); *w; w += StrLen(w) + 1) out.push_back(w);
            EXPECT_EQ(list.Data()[list.Count() - 1], 0);
        });
        return out;
    }
    bool Loaded() {
        bool loaded = false;
        InTask([&] { loaded = CtFilterGetWordList().Count() != 0; });
        return loaded;
    }
    // The peer sends file 10; waits until the session has handled it.
    void SendMotd(const std::vector<u8>& collected) {
        const u32 before = CountEvents(GC_NOTICE_FILE10);
        ASSERT_TRUE(auth.SendFile10(collected));
        ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_NOTICE_FILE10) > before; }));
    }
    void SendProfile(const std::u16string& text) {
        SendMotd(LocalAuthServer::PackFile10(ProfileBytes(text)));
    }
};

TEST_F(CtFilterTest, TheWordListArrivesWithTheMessageOfTheDay) {
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    // Before the file: only the built-in filter, and every call looks again.
    EXPECT_NE(GcGetFile10State(), 0);
    EXPECT_EQ(Filter(u"a needle", 3), u"- ------");  // the built-in tables mask each letter at level 3
    EXPECT_EQ(Filter(u"a needle", 4), u"a needle");
    EXPECT_FALSE(Loaded());

    SendProfile(u"[Other]\r\nfoo=1\r\n[ChatFilter]\r\nneedle=\r\nfoo=x\r\nx-y=\r\n");
    EXPECT_EQ(Filter(u"a needle", 0), u"a needle");  // level 0: neither filter
    EXPECT_FALSE(Loaded());
    struct Case {
        std::u16string text, filtered;
    } cases[] = {
        {u"a needle in a NEEDLE", u"a ------ in a NEEDLE"},
        {u"FOO then foo", u"--- then foo"},    // the first occurrence, whatever its case
        {u"xFoOx and foo", u"x---x and foo"},  // inside a longer word
        {u"foo needle x-y", u"--- ------ ---"},
        {u"\u00c4needle", u"\u00c4------"},
        {u"nee dle", u"nee dle"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filter(c.text, 4), c.filtered) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(Words(), (std::vector<std::u16string>{u"needle", u"foo", u"x-y"}));

    // A later file does not replace the list.
    SendProfile(u"[ChatFilter]\r\nother=\r\n");
    EXPECT_EQ(Filter(u"other needle", 4), u"other ------");
}

TEST_F(CtFilterTest, AnEmptySectionIsAnEmptyLoadedList) {
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    SendProfile(u"[ChatFilter]\r\n[Next]\r\nneedle=\r\n");
    EXPECT_EQ(Filter(u"needle", 4), u"needle");
    EXPECT_TRUE(Loaded());
    EXPECT_TRUE(Words().empty());
}

TEST_F(CtFilterTest, AMissingFileIsLoggedOnceAndLeavesAnEmptyList) {
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    // A transfer that fails its check ends the wait without storing a file.
    SendMotd({1, 2, 3});
    EXPECT_EQ(GcGetFile10State(), 0);
    LogWatch log;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Filter(u"needle", 4), u"needle");
    EXPECT_TRUE(Loaded());
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(log.Count(u"Failed to load message of the day file."), 1u);

    // A file that is no profile at all: nothing to read, an empty list too.
    InTask([] { CtFilterResetForTest(); });
    SendMotd(LocalAuthServer::PackFile10({'n', 'o', ' ', 'm', 'a', 'r', 'k'}));
    EXPECT_EQ(Filter(u"needle", 4), u"needle");
    EXPECT_TRUE(Loaded());
}

}  // namespace

namespace {

// Word by word, as the list is defined: each word's first occurrence in the text as masked so far.
std::u16string MaskWordByWord(std::u16string text, const std::vector<std::u16string>& words) {
    for (const auto& w : words)
        if (const char16_t* found = StrStrI(text.c_str(), w.c_str()))
            std::fill_n(text.begin() + (found - text.c_str()), w.size(), u'-');
    return text;
}

std::u16string MaskInOnePass(std::u16string text, const std::vector<std::u16string>& words) {
    std::u16string list;
    for (const auto& w : words) list += w + u'\0';
    list += u'\0';
    CtWordMatcher* m = CtWordMatcherCreate(list.c_str());
    if (!CtWordMatcherApply(m, text.data())) text = MaskWordByWord(text, words);
    CtWordMatcherFree(m);
    return text;
}

TEST(CtFilterMatchTest, OnePassMasksAsWordByWord) {
    struct Case {
        std::vector<std::u16string> words;
        std::u16string text;
    } cases[] = {
        {{u"abc", u"bcd"}, u"abcd abcd"},   // overlapping: the later word takes its next place
        {{u"aa", u"aa", u"aa"}, u"aaaaa"},  // duplicates take successive places
        {{u"ab", u"-b"}, u"ab ab"},         // a word with "-" matches a mask
        {{u"a-", u"ab"}, u"ab a-b"},
        {{u"Foo", u"fOO"}, u"xfoox FOO"},
        {{u"\u00e9t\u00e9", u"x"}, u"\u00c9T\u00c9 \u00e9t\u00e9"},  // no folding beyond ASCII
        {{u"abcd", u"bc"}, u"abcd"},
        {{u"bc", u"abcd"}, u"abcd"},
    };
    for (const Case& c : cases) {
        const std::u16string want = MaskWordByWord(c.text, c.words);
        EXPECT_EQ(MaskInOnePass(c.text, c.words), want) << std::string(c.text.begin(), c.text.end());
    }

    // Random lists and lines over a small alphabet, so that words overlap often.
    u32 seed = 7;
    auto next = [&seed](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const char16_t alphabet[] = u"abAB-c ";
    for (int round = 0; round < 300; ++round) {
        std::vector<std::u16string> words(1 + next(12));
        for (auto& w : words)
            for (u32 k = 1 + next(4); k--;) w.push_back(alphabet[next(6)]);
        std::u16string text;
        for (u32 k = next(60); k--;) text.push_back(alphabet[next(7)]);
        ASSERT_EQ(MaskInOnePass(text, words), MaskWordByWord(text, words)) << round;
    }
}

TEST(CtFilterMatchTest, AListTooLargeForTheTablesStillMasks) {
    std::vector<std::u16string> words;
    for (char16_t c = 0x4E00; c < 0x4E00 + 2100; ++c) words.push_back(std::u16string(1, c));
    std::u16string list;
    for (const auto& w : words) list += w + u'\0';
    list += u'\0';
    CtWordMatcher* m = CtWordMatcherCreate(list.c_str());
    std::u16string text = u"a\u4E01b";
    EXPECT_FALSE(CtWordMatcherApply(m, text.data()));
    CtWordMatcherFree(m);
    EXPECT_EQ(MaskInOnePass(u"a\u4E01b\u4E01\u4E02", words), u"a-b\u4E01-");
}

}  // namespace
