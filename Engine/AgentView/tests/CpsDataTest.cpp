// The composite data file: its byte layout, list lookups with the chapter fallback, record
// queries, manifests, and loading from the archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/CpsData.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"

namespace {

bool Parse(const std::vector<u8>& bytes) {
    return CompositeDataParse(bytes.data(), u32(bytes.size()));
}

// Copies all twelve words of a record, the header first. No record gives an empty vector, which
// stays distinct from a record full of zeros.
std::vector<u32> Words(u32 id) {
    const u32* r = CompositeDataGetRecord(id);
    return r ? std::vector<u32>(r, r + CPS_RECORD_WORDS) : std::vector<u32>{};
}

std::vector<u32> Files(const Array<u32>& a) {
    return std::vector<u32>(a.begin(), a.end());
}

// The count includes record 0, so a file with two written records answers 3. Only the count is
// wanted here and the returned table is ignored.
u32 RecordCount() {
    u32 n = 0;
    CompositeDataGetRecords(&n);
    return n;
}

class CpsDataTest : public testing::Test {
protected:
    // The parsed tables belong to the module and outlive a test, so they are emptied here.
    void TearDown() override { CompositeDataClear(); }
};

TEST_F(CpsDataTest, AnItemHeaderTakesExactlyTheWordsOfItsMask) {
    CpsDataWriter w(0);
    // The low bits of the header say which words follow. 0x23 has bits 0, 1 and 5 set, so the
    // three values land in words 1, 2 and 6 and the rest read 0. The upper part, 0x03840000, is 14
    // << 22 | 1 << 18, read back below as type 14 and profession 1.
    w.Raw(0x03840023, {500, 600, 700});
    w.Raw(0x00000400, {900});  // bit 10: word 11
    ASSERT_TRUE(Parse(w.Bytes()));
    // Written records are numbered from 1, because record 0 is always there and stands for none.
    EXPECT_EQ(RecordCount(), 3u);
    EXPECT_EQ(Words(1), (std::vector<u32>{0x03840023, 500, 600, 0, 0, 0, 700, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Words(2), (std::vector<u32>{0x400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900}));
    EXPECT_EQ(CompositeDataGetType(1), 14u);
    EXPECT_TRUE(CompositeDataIsItem(1));
    EXPECT_TRUE(CompositeDataMatches(1, 1, 14));
    EXPECT_FALSE(CompositeDataMatches(1, 2, 14));
    EXPECT_FALSE(CompositeDataMatches(1, 1, 15));
    EXPECT_EQ(CompositeDataGetType(2), 0u);
    EXPECT_FALSE(CompositeDataIsItem(2));
}

// Written byte by byte, not through the writer, so that a layout mistyped on both sides shows.
TEST_F(CpsDataTest, AHandWrittenFileReadsFieldByField) {
    std::vector<u8> file = {2};
    // An empty list is just its count, two zero bytes. Lists have no index in the file, so each
    // one before a filled list must be written out.
    const auto emptyLists = [&file](u32 n) { file.insert(file.end(), 2 * size_t(n), 0); };
    // Race 0: profession 0 list 1 holds two ids; profession 3 list 12 (the 73rd list) one.
    emptyLists(1);
    file.insert(file.end(), {0x02, 0x00, 0x02, 0x01, 0x04, 0x03});
    emptyLists(70);
    file.insert(file.end(), {0x01, 0x00, 0x01, 0x00});
    // Completes race 0: 1 + 1 + 70 + 1 + 147 = 220 lists, which is 11 professions of 20 lists
    // each. Profession 3 list 12 sits at 3 * 20 + 12 = 72, behind 72 others.
    emptyLists(147);
    // Race 1: only its very last list, profession 10 list 19.
    emptyLists(219);
    // A count of one and then the id, low byte first: EF BE reads as 0xBEEF.
    file.insert(file.end(), {0x01, 0x00, 0xEF, 0xBE});
    ASSERT_EQ(file.size(), 1u + 2 * 440 + 2 * 4);                               // 440 counts and four ids
    file.insert(file.end(), {0x00, 0x00, 0x00, 0x00});                          // record 0, no words
    file.insert(file.end(), {0x23, 0x00, 0x84, 0x03, 0xF4, 0x01, 0x00, 0x00,    // words 1, 2, 6
                             0x58, 0x02, 0x00, 0x00, 0xBC, 0x02, 0x00, 0x00});  // 500, 600, 700
    file.insert(file.end(), {0x00, 0x04, 0x00, 0x00, 0x84, 0x03, 0x00, 0x00});  // word 11: 900
    // Three bytes are too few for another four-byte header, so they must not count as a fourth
    // record.
    file.insert(file.end(), {0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(Parse(file));
    EXPECT_EQ(CompositeDataGetRaceCount(), 2u);
    // Takes the list number first, then race and profession, as CompositeDataGetList does. A null
    // result becomes an empty vector.
    const auto list = [](u32 l, u32 race, u32 profession) {
        u32 n = 99;
        const u16* ids = CompositeDataGetList(l, race, profession, &n);
        return ids ? std::vector<u16>(ids, ids + n) : std::vector<u16>{};
    };
    EXPECT_EQ(list(1, 0, 0), (std::vector<u16>{0x0102, 0x0304}));
    EXPECT_EQ(list(12, 0, 3), (std::vector<u16>{0x0001}));
    EXPECT_EQ(list(19, 1, 10), (std::vector<u16>{0xBEEF}));
    EXPECT_EQ(list(2, 0, 0), (std::vector<u16>{}));
    EXPECT_EQ(RecordCount(), 3u);
    EXPECT_EQ(Words(1), (std::vector<u32>{0x03840023, 500, 600, 0, 0, 0, 700, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Words(2), (std::vector<u32>{0x400, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 900}));
    EXPECT_EQ(CompositeDataGetType(1), 14u);
    EXPECT_TRUE(CompositeDataMatches(1, 1, 14));
    // One byte short of the last word: the whole file is refused.
    file.resize(file.size() - 4);
    EXPECT_FALSE(Parse(file));
    // The tables of the successful parse above are gone as well: a failed parse does not keep the
    // former data.
    EXPECT_EQ(RecordCount(), 0u);
}

// With a race count of 0 the records follow directly after the first byte. Profession 7 would fall
// back to race 1, which does not exist here either, so the answer must be null.
TEST_F(CpsDataTest, NoRacesMeansNoListsWhileRecordsLoad) {
    CpsDataWriter w(0);
    w.Record(3, 0, {{1, 11}});
    ASSERT_TRUE(Parse(w.Bytes()));
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
    for (u32 list : {0u, 1u, 10u, 19u}) {
        // Starts at 99 so that the count has to be set to 0 by the call, also when it returns
        // null.
        u32 count = 99;
        EXPECT_EQ(CompositeDataGetList(list, 0, 7, &count), nullptr);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(Words(1)[1], 11u);
}

TEST_F(CpsDataTest, TrailingBytesAreIgnoredButACutWordFailsTheFile) {
    struct Case {
        std::vector<u8> tail;
        bool cutLastWord;
        bool parses;
    };
    const Case cases[] = {
        {{}, false, true},        {{1}, false, true}, {{1, 2}, false, true},
        {{1, 2, 3}, false, true}, {{}, true, false},
    };
    for (const Case& c : cases) {
        CpsDataWriter w(1);
        w.List(0, 3, 1, {1});
        w.Record(14, 3, {{1, 40}, {2, 41}});
        std::vector<u8> bytes = w.Bytes();
        // The cut comes before the tail is added, and the one case that cuts has an empty tail.
        // Otherwise the tail bytes could fill the gap and make the word whole again.
        if (c.cutLastWord) bytes.resize(bytes.size() - 2);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Parse(bytes), c.parses) << c.tail.size();
        EXPECT_EQ(RecordCount(), c.parses ? 2u : 0u);
        // A failed file leaves no half-built table behind.
        EXPECT_EQ(CompositeDataGetRaceCount(), c.parses ? 1u : 0u);
    }
}

// The count asks for 131070 bytes where two are left. It has to be checked against the remaining
// size before ids are read.
TEST_F(CpsDataTest, ACountPastTheBytesLeftFailsTheParse) {
    std::vector<u8> bytes = {1, 0xFF, 0xFF, 1, 0};  // one race, first list claims 65535 ids
    EXPECT_FALSE(Parse(bytes));
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
    EXPECT_FALSE(Parse({}));  // not even the race count
}

// The writer takes race, profession, list, while the lookup takes list, race, profession. The
// fallback is a single step to one race: race 1 is already the one for profession 7, so its
// missing list 13 stays empty although race 2 has one. A race past the table gets nothing, even
// where the fallback race has ids.
TEST_F(CpsDataTest, AnEmptyListFallsBackToTheRaceOfTheProfessionsChapter) {
    CpsDataWriter w(3);
    w.List(1, 7, 12, {5, 6});  // profession 7 came with chapter 2: race 1
    w.List(0, 7, 12, {9});
    w.List(2, 7, 13, {8});
    w.List(0, 2, 11, {4});  // profession 2 is of the first chapter: race 0
    ASSERT_TRUE(Parse(w.Bytes()));
    struct Case {
        u32 list, race, profession;
        std::vector<u16> ids;
    };
    const Case cases[] = {
        {12, 2, 7, {5, 6}},                  // race 2 has none: race 1's
        {12, 0, 7, {9}},                     // its own
        {13, 2, 7, {8}},    {13, 1, 7, {}},  // race 1 has none either
        {12, 5, 7, {}},                      // past the races: no fallback
        {11, 2, 2, {4}},    {11, 1, 2, {4}},
    };
    for (const Case& c : cases) {
        u32 count = 77;
        const u16* ids = CompositeDataGetList(c.list, c.race, c.profession, &count);
        EXPECT_EQ(std::vector<u16>(ids, ids + count), c.ids) << c.list << " " << c.race;
        // An empty result must be a null pointer and not a pointer to zero ids.
        EXPECT_EQ(ids == nullptr, c.ids.empty());
    }
}

TEST_F(CpsDataTest, IdZeroAndIdsPastTheRecordsAreNone) {
    CpsDataWriter w(0);
    w.Record(14, 1, {{1, 3}});
    ASSERT_TRUE(Parse(w.Bytes()));
    LogCapture log;
    // One id below the valid range, the first one past it and a far one. Four queries are made for
    // each id but a single line is expected, so a further query that starts to log breaks the
    // test.
    for (u32 id : {0u, 2u, 0xFFFFu}) {
        EXPECT_EQ(CompositeDataGetType(id), CPS_TYPE_NONE);
        EXPECT_FALSE(CompositeDataIsItem(id));
        // Asks for profession 0 and type 0, which an all-zero header would match. The false
        // therefore has to come from the id check and not from comparing fields.
        EXPECT_FALSE(CompositeDataMatches(id, 0, 0));
        EXPECT_EQ(CompositeDataGetRecord(id), nullptr);
    }
    EXPECT_EQ(
        log.Take(),
        u"2 Composite id 0 is none or past the 2 records\n2 Composite id 2 is none or past the 2 records\n"
        u"2 Composite id 65535 is none or past the 2 records\n");
}

// The index counts component words from 0, so index i is word i + 1 of the record. Indices 0, 5
// and 10, the words 1, 6 and 11, are not textures.
TEST_F(CpsDataTest, TextureWordsAreTwoToFiveAndSevenToTen) {
    for (u32 i = 0; i <= 10; ++i) {
        const bool texture = (i >= 1 && i <= 4) || (i >= 6 && i <= 9);
        EXPECT_EQ(CompositeDataIsTextureWord(i), texture) << i;
    }
}

TEST_F(CpsDataTest, ManifestsTakeTheLowCompanionOnlyForTexturesOfTheWholeTable) {
    CpsDataWriter w(0);
    const u32 item = w.Record(14, 1, {{1, 500}, {2, 600}});
    w.Record(15, 1, {{1, 700}, {7, 800}}, CPS_HDR_DEVELOPMENT);
    const u32 base = w.Record(3, 1, {{6, 900}, {11, 910}});
    ASSERT_TRUE(Parse(w.Bytes()));
    Array<u32> all(4);
    CompositeAddAllFilesToManifest(&all);
    // Word 2 is a texture word, so 600 becomes its companion 601, while words 1, 6 and 11 keep
    // their ids. The development record's 700 and 800 are left out.
    EXPECT_EQ(Files(all), (std::vector<u32>{500, 601, 900, 910}));

    LogCapture log;
    Array<u32> items(4);
    const u32 ids[] = {item, 2, base, item};
    CompositeAddFilesToManifest(4, ids, &items);
    // Files asked for by id keep their own number, 600 and not 601. The development record is
    // passed over silently, the non-item is added but logged, and the item asked for twice is
    // listed twice.
    EXPECT_EQ(Files(items), (std::vector<u32>{500, 600, 900, 910, 500, 600}));
    EXPECT_EQ(log.Take(), u"1 Non-item composite 3 requested for manifest\n");
}

TEST_F(CpsDataTest, BadIdsAndFileWordsAreSkippedWithALine) {
    CpsDataWriter w(0);
    // Only the bad word is dropped. File 33 from the same record still reaches the manifest, and
    // the ids after it are still looked at.
    w.Record(14, 0, {{1, 0x80000005}, {2, 33}});
    ASSERT_TRUE(Parse(w.Bytes()));
    LogCapture log;
    Array<u32> files(4);
    const u32 ids[] = {0, 1, 9};
    CompositeAddFilesToManifest(3, ids, &files);
    EXPECT_EQ(Files(files), (std::vector<u32>{33}));
    EXPECT_EQ(log.Take(),
              u"2 Composite id 0 is none or past the 2 records\n"
              u"2 Composite 1 has an invalid file id 0x80000005 in component word 1\n"
              u"2 Composite id 9 is none or past the 2 records\n");
    CompositeAddFilesToManifest(0, nullptr, nullptr);  // nothing asked, nothing checked
}

TEST_F(CpsDataTest, TheFileNameIsTheIdName) {
    char16_t name[FILE_ID_NAME_CHARS];
    char16_t expected[FILE_ID_NAME_CHARS];
    CompositeDataFileName(600, name, FILE_ID_NAME_CHARS);
    FileIdToName(600, expected);
    EXPECT_EQ(std::u16string(name), std::u16string(expected));
}

class CpsDataLoadTest : public MdlArchiveTest {
protected:
    CpsDataLoadTest() : MdlArchiveTest("cpsdata") {}
    // Empties the data tables, which the plain archive fixture does not know about, and then
    // closes the archive.
    void TearDown() override {
        CompositeDataClear();
        CloseArchive();
    }
};

TEST_F(CpsDataLoadTest, TheArchiveFileLoadsAndItsFailuresLeaveEmptyTables) {
    OpenArchive();
    LogCapture log;
    // Nothing has been written to the archive yet, so opening the file fails. This is a different
    // line from the one for a file that opens but does not parse.
    EXPECT_FALSE(CompositeDataLoad(CPS_DATA_FILE));
    EXPECT_EQ(log.Take(), u"2 Failed to open composite data file\n");

    CpsDataWriter w(1);
    w.List(0, 0, 1, {1});
    w.Record(0, 0, {{1, 4242}});
    Write(CPS_DATA_FILE, 0, w.Bytes());
    // Startup loads the same data file by itself. The Take before it emptied the log, so the empty
    // string below means that startup logged nothing.
    CompositeStartup();
    EXPECT_EQ(log.Take(), u"");
    EXPECT_EQ(Words(1)[1], 4242u);

    std::vector<u8> corrupt = w.Bytes();
    // One byte less cuts the record's only word. The load must also drop the 4242 table that the
    // good file left in memory.
    corrupt.resize(corrupt.size() - 1);
    Write(CPS_DATA_FILE, 0, corrupt);
    EXPECT_FALSE(CompositeDataLoad(CPS_DATA_FILE));
    EXPECT_EQ(log.Take(), u"2 Failed to parse composite data file (corrupt)\n");
    EXPECT_EQ(RecordCount(), 0u);
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
}

}  // namespace
