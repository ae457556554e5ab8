/*
 * Checks how the string cache finds the file for an id, loads it whole, serves later decodes from
 * memory and drops strings that have gone unused. A test sets up files in memory, asks for a
 * decode and moves time on with TextPump, then reads the callback results in Decoded and the
 * counters of the MemFile. TextRequestDecode pumps the cache itself, so a decode whose file is
 * already there completes inside the call.
 */
#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Text/ConstText.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace {

class TextCache_ : public CacheFixture {};

}  // namespace

// 1025 = 1 * 1024 + 1, so the id is string 1 of file 1, which is named "s1" and has file id 1001.
TEST_F(TextCache_, IdPicksFileOfLanguageAndLoadsIt) {
    Configure(PER_FILE, 3);
    File(0, 1).data = StringFile(PER_FILE, {{1, TextRecord(u"second file")}});
    TextRequestDecode(TextMake(1025), &Decoded::Proc, 1);
    ASSERT_EQ(Requested(), std::vector<u32>{MemFiles::IdOf(1)});
    EXPECT_EQ(Decoded::Last(1), u"second file");
    EXPECT_EQ(File(0, 1).reads, 1u);  // one read for the whole file
    EXPECT_EQ(File(0, 1).closes, 1u);
    EXPECT_EQ(File(0, 0).opens, 0u);
}

// 99 files of 1024 strings cover ids 0 to 101375. The next id gets an empty text at once and
// causes no file request.
TEST_F(TextCache_, IdBeyondTheFilesIsRefusedAndDecodesEmpty) {
    Configure(PER_FILE, 99);
    TextRequestDecode(TextMake(101376), &Decoded::Proc, 1);
    EXPECT_EQ(Decoded::Last(1), u"");
    EXPECT_TRUE(Requested().empty());
    EXPECT_EQ(LogCount(u"Text: string 101376 lies beyond the string files of language 0"), 1u);
    // The last id of the last file is still asked for.
    TextRequestDecode(TextMake(101375), &Decoded::Proc, 2);
    EXPECT_EQ(Requested(), std::vector<u32>{MemFiles::IdOf(98)});
    // File 98 was given no data, so its size is 0 and this decode would go on waiting.
    TextCancelDecode(&Decoded::Proc, 2);
}

TEST_F(TextCache_, CachedStringsCompleteInsideTheRequestOrAtTheNextPump) {
    Configure(PER_FILE, 1);
    File(0, 0).data = StringFile(PER_FILE, {{7, TextRecord(u"seven")}});
    TextRequestDecode(TextMake(7), &Decoded::Proc, 1);
    ASSERT_EQ(Decoded::Count(1), 1u);
    // Inside a callback (itself inside a pump), a decode of a cached string still completes
    // before TextRequestDecode returns: a request pumps the cache itself.
    static u32 s_inner;
    s_inner = 0;
    // The callbacks are plain functions without captures, so the inner count has to live in a
    // static.
    TextRequestDecode(
        TextMake(7),
        [](uptr, const char16_t*) {
            TextRequestDecode(
                TextMake(7), [](uptr, const char16_t*) { ++s_inner; }, 0);
            EXPECT_EQ(s_inner, 1u);
        },
        2);
    EXPECT_EQ(s_inner, 1u);
    EXPECT_EQ(File(0, 0).reads, 1u);
}

TEST_F(TextCache_, EvictsAfterSixtySecondsOnAWrappingClock) {
    for (u32 start : {0u, 0xFFFFF000u}) {
        SCOPED_TRACE(start);
        // Each start value needs a fresh context. Calling the two as a pair keeps them in balance
        // with the SetUp and TearDown that gtest runs around the test.
        TearDown();
        SetUp();
        Configure(PER_FILE, 1);
        File(0, 0).data = StringFile(PER_FILE, {{5, TextRecord(u"five")}});
        TextGetCache()->clock = start;
        TextRequestDecode(TextMake(5), &Decoded::Proc, 1);
        ASSERT_EQ(Decoded::Last(1), u"five");
        EXPECT_EQ(TextCacheCount(TextGetCache()), 1u);  // empty strings are not kept
        // A string is dropped once it has been unused for more than 60000 ms, so the pump of 1 ms
        // decides. From 0xFFFFF000 the clock wraps after 4096 ms and stands at 55904 here; only an
        // unsigned difference still gives an age of 60000.
        TextPump(60000);
        EXPECT_EQ(TextCacheCount(TextGetCache()), 1u);
        TextPump(1);
        EXPECT_EQ(TextCacheCount(TextGetCache()), 0u);
    }
}

TEST_F(TextCache_, EvictionFreesAtMost128PerPumpOldestFirst) {
    Configure(PER_FILE, 1);
    std::map<u32, Bytes> records;
    for (u32 id = 0; id < 300; ++id) records[id] = TextRecord(u"x");
    File(0, 0).data = StringFile(PER_FILE, records);
    TextRequestDecode(TextMake(0), &Decoded::Proc, 1);
    ASSERT_EQ(TextCacheCount(TextGetCache()), 300u);
    TextPump(30000);
    TextRequestDecode(TextMake(299), &Decoded::Proc, 2);  // used again: stays
    // At 60001 ms every string but 299, used at 30000 ms, is overdue. The three pumps free 128,
    // 128 and the last 43; a pump of 0 ms ages nothing and just goes on with the rest.
    TextPump(30001);
    EXPECT_EQ(TextCacheCount(TextGetCache()), 300u - 128u);
    TextPump(0);
    EXPECT_EQ(TextCacheCount(TextGetCache()), 300u - 256u);
    TextPump(0);
    EXPECT_EQ(TextCacheCount(TextGetCache()), 1u);
    EXPECT_NE(TextCacheFind(TextGetCache(), 299, 0), nullptr);
}

// One bad record spoils the whole file: string 3 is sound in most of these cases, yet its decode
// is not served.
TEST_F(TextCache_, BadFileDataLogsTheFirstBadIdAndKeepsDecodesWaiting) {
    const Bytes good = StringFile(PER_FILE, {{3, TextRecord(u"three")}});
    auto withRecord = [&](u32 id, const Bytes& bad) {
        std::map<u32, Bytes> records{{3, TextRecord(u"three")}, {id, bad}};
        return StringFile(PER_FILE, records);
    };
    // A record starts with a 6-byte header that holds its size in the first two bytes; 3 is less
    // than the header alone.
    Bytes sizeTooSmall = MakeRecord(0, 8);
    LeWrite16(sizeTooSmall.data(), 3);
    // The last record loses its final payload byte, so its size runs past the end of the data.
    Bytes pastEnd = withRecord(PER_FILE - 1, MakeRecord(0, 8, {1, 2, 3, 4}));
    pastEnd.resize(pastEnd.size() - 1);
    // The last record is an empty one of 6 bytes. Dropping it and adding 3 zero bytes leaves half
    // a header.
    Bytes headerCut = Bytes(good.begin(), good.end() - 6);
    headerCut.resize(headerCut.size() + 3);
    struct Case {
        const char* what;
        Bytes data;
        u32 badId;
    } cases[] = {
        {"one record short", Bytes(good.begin(), good.end() - 6), PER_FILE - 1},
        {"header cut", headerCut, PER_FILE - 1},
        {"record past the end", pastEnd, PER_FILE - 1},
        {"size below header", withRecord(10, sizeTooSmall), 10},
        {"width 0", withRecord(11, MakeRecord(0x41, 0, {1})), 11},
        {"width 17", withRecord(12, MakeRecord(0x41, 17, {1, 2, 3})), 12},
        {"empty file data", Bytes{1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Configure(PER_FILE, 1);
        File(0, 0).data = c.data;
        TextRequestDecode(TextMake(3), &Decoded::Proc, 1);
        const std::string line =
            "Invalid text string file data at language 0 string " + std::to_string(c.badId);
        EXPECT_EQ(LogCount(std::u16string(line.begin(), line.end())), 1u);
        EXPECT_EQ(Decoded::Count(1), 0u);
        TextPump(1000);  // nothing is pending any more: no new read until asked again
        EXPECT_EQ(File(0, 0).reads, 1u);
        EXPECT_EQ(Decoded::Count(1), 0u);
        TextCancelDecode(&Decoded::Proc, 1);
    }
}

TEST_F(TextCache_, MissingFileIsRequestedOnceAndPolledAtTheCadence) {
    Configure(PER_FILE, 1);
    MemFile& file = File(0, 0);
    file.data = StringFile(PER_FILE, {{2, TextRecord(u"late")}});
    file.arrived = false;
    TextRequestDecode(TextMake(2), &Decoded::Proc, 1);
    EXPECT_EQ(file.sizePolls, 1u);  // at once
    // 16-ms frames: every 32 ms up to 256 ms...
    for (u32 i = 0; i < 16; ++i) TextPump(16);
    // Sixteen frames are 256 ms, or 8 intervals of 32 ms; one further poll comes on top of these
    // and the one made by the request.
    EXPECT_EQ(file.sizePolls, 1u + 1u + 8u);
    // ...then every 128 ms.
    for (u32 i = 0; i < 48; ++i) TextPump(16);
    // 48 frames are 768 ms, or 6 intervals of 128 ms.
    EXPECT_EQ(file.sizePolls, 10u + 6u);
    EXPECT_EQ(Requested(), std::vector<u32>{MemFiles::IdOf(0)});
    EXPECT_EQ(file.opens, 1u);  // the handle is kept while the size is 0
    EXPECT_EQ(file.closes, 0u);
    EXPECT_EQ(Decoded::Count(1), 0u);

    file.arrived = true;
    // Eight frames are 128 ms, one full slow interval, so a poll falls within this loop.
    for (u32 i = 0; i < 8; ++i) TextPump(16);
    EXPECT_EQ(Decoded::Last(1), u"late");
    EXPECT_EQ(file.closes, 1u);
    EXPECT_EQ(Requested().size(), 1u);
}

TEST_F(TextCache_, UnopenableFileIsRetriedWithoutEndUntilCancelled) {
    Configure(PER_FILE, 1);
    File(0, 0).openable = false;
    TextRequestDecode(TextMake(2), &Decoded::Proc, 1);
    for (u32 i = 0; i < 100; ++i) TextPump(128);
    EXPECT_EQ(Decoded::Count(1), 0u);
    EXPECT_EQ(TextDecodeActiveCount(), 1u);
    TextCancelDecode(&Decoded::Proc, 1);
    // The cancelled decode still waits for its string; when it comes, nothing is called.
    File(0, 0).openable = true;
    // All strings in this file are empty, but its arrival still ends the wait and lets the
    // cancelled decode go.
    File(0, 0).data = StringFile(PER_FILE, {});
    TextPump(128);
    EXPECT_EQ(Decoded::Count(1), 0u);
    EXPECT_EQ(TextDecodeActiveCount(), 0u);
}

TEST_F(TextCache_, InvalidFileIsReadAgainWhenAskedAgain) {
    Configure(PER_FILE, 1);
    File(0, 0).data = Bytes{1, 2, 3};
    TextRequestDecode(TextMake(4), &Decoded::Proc, 1);
    File(0, 0).data = StringFile(PER_FILE, {{4, TextRecord(u"fixed")}});
    TextRequestDecode(TextMake(4), &Decoded::Proc, 2);
    EXPECT_EQ(Decoded::Last(2), u"fixed");
    // The first decode waited on the same entry and completes with it.
    EXPECT_EQ(Decoded::Last(1), u"fixed");
}

using TextCacheDeath = TextCache_;

TEST_F(TextCacheDeath, SetupMisuseIsAFailedCheck) {
    // This check must run before Configure, which sets the number of strings per file.
    EXPECT_EXIT(TextSetLanguageFiles(0, 1, nullptr), testing::ExitedWithCode(1), "");  // no per-file count
    Configure(PER_FILE, 1);
    const char16_t* names[1] = {u"s1"};
    EXPECT_EXIT(TextSetLanguageFiles(0, 1, names), testing::ExitedWithCode(1), "");  // set twice
    EXPECT_EXIT(TextSetLanguageFiles(18, 1, names), testing::ExitedWithCode(1), "");
}

TEST_F(TextCache_, BuiltInFileListsOverTheArchive) {
    TextCacheSetFileAccess(nullptr);  // the archive's calls; no archive is open here
    static std::vector<u32> s_asked;
    s_asked.clear();
    TextSetFileSource([](u32 fileId) { s_asked.push_back(fileId); }, 1024);
    for (u32 language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 17u, 7u, 9u, 10u})
        TextSetLanguageFiles(language, CONST_TEXT_LANGUAGE_FILES, ConstTextGetLanguageFiles(language));
    TextSetLanguage(3);
    // Id 1025 falls in the file at index 1 of language 3. The ten pumps that follow must not ask
    // for that file a second time.
    TextRequestDecode(TextMake(1025), &Decoded::Proc, 1);
    for (u32 i = 0; i < 10; ++i) TextPump(128);
    const u32 expected = FileNameToId(ConstTextGetLanguageFiles(3)[1]);
    EXPECT_NE(expected, 0u);
    EXPECT_EQ(s_asked, std::vector<u32>{expected});
    EXPECT_EQ(Decoded::Count(1), 0u);  // the file never opens: the decode waits
    TextCancelDecode(&Decoded::Proc, 1);
}
