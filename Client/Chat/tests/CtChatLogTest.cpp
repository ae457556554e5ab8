// The chat log: its ring of 256 lines, channel preferences, chat dumps in the user data folder of a
// private home, and the whisper sound's quiet time.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Base/rtl/ByteOrder.h"
#include "Client/Chat/tests/ChatTestFixture.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace {

namespace fs = std::filesystem;
using chattest::ChatHeard;
using chattest::g_chat;

// Exercises the chat log inside the task and copies the results out for comparison. Lines go in
// through Add and come back, oldest first, through Lines. For a dump, the string files must be set
// up first; the dump then decodes the visible lines over several pumps, and the finished file is
// waited for. Dump folders lie below the fixture's home, and the tests empty or fill them to steer
// which number is chosen. The whisper test moves a fake clock and counts the recorded sound calls.
EXE_TEST_DATA_DIR_ENVIRONMENT();

constexpr u32 kLineText = 8;  // one literal argument

class CtChatLogTest : public chattest::ChatFixture {
protected:
    void TearDown() override {
        // The file access is taken away before the files are destroyed, so the text cache is not
        // left with a way to reach them. The base class takes down the rest afterwards.
        InTask([this] {
            TextCacheSetFileAccess(nullptr);
            files.reset();
        });
        chattest::ChatFixture::TearDown();
    }

    std::u16string Line(const std::u16string& literal) {
        std::u16string out;
        InTask([&] { out = TextMakeArgs(kLineText, TEXT_ARG_STR1, literal.c_str(), TEXT_ARG_END); });
        return out;
    }
    void Add(const std::u16string& coded, u32 channel) {
        InTask([&] { CtChatLogAdd(coded.c_str(), channel); });
    }
    // Enumerates from position 0 until null. The end state is checked on each use: the channel
    // must be CT_CHANNEL_NONE and the position CT_LOG_LINES, even for a log that holds few lines
    // or none.
    std::vector<std::pair<std::u16string, u32>> Lines() {
        std::vector<std::pair<std::u16string, u32>> out;
        InTask([&] {
            u32 position = 0, channel = 0;
            while (const TextWord* t = CtChatLogEnum(&position, &channel)) out.push_back({t, channel});
            EXPECT_EQ(channel, CT_CHANNEL_NONE);
            EXPECT_EQ(position, CT_LOG_LINES);
        });
        return out;
    }

    // The user data folder in the program's and in the system's form.
    std::u16string DataDir() {
        char16_t dir[CT_DUMP_PATH_UNITS];
        InTask([&] { InGetUserDataDir(dir, CT_DUMP_PATH_UNITS); });
        return dir;
    }
    // Each unit is narrowed to one char, so this suits only paths in plain ASCII.
    static std::string SysPath(const std::u16string& program) {
        std::string s;
        for (char16_t c : program) s.push_back(c == u'\\' ? '/' : char(c));
        return s;
    }
    std::string DumpDir() { return SysPath(DataDir()) + "/ChatDumps"; }
    // The single byte "x" also serves as a mark: a file still one byte long was not overwritten by
    // a dump.
    void Touch(const std::string& name) {
        fs::create_directories(DumpDir());
        std::ofstream(DumpDir() + "/" + name) << "x";
    }
    u32 Choose(std::u16string* path) {
        u32 result = 99;
        InTask([&] {
            char16_t buffer[CT_DUMP_PATH_UNITS];
            result = CtChatLogChooseDumpFile(buffer, CT_DUMP_PATH_UNITS);
            *path = buffer;
        });
        return result;
    }

    // String files with text 8 = its literal and text 2 = a line feed.
    void StringFiles() {
        InTask([this] {
            files = std::make_unique<MemFiles>();
            TextSetFileSource(&MemFiles::OnRequest, 1024);
            const auto names = files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*files)[MemFiles::NameOf(0)].data =
                StringFile(1024, {{kLineText, TextRecord(u"%str1%")}, {2, TextRecord(u"\n")}});
        });
    }
    // Dumps and lets the decode finish.
    void Dump() {
        InTask([] { CtChatLogDump(); });
        // The dump call itself only starts the decoding; each pump runs as its own task step.
        for (int i = 0; i < 10; ++i) InTask([] { TextPump(17); });
    }
    // A file that does not exist reads as empty, so this can be polled before the dump has
    // appeared.
    static std::vector<u8> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<MemFiles> files;
};

TEST_F(CtChatLogTest, TheRingKeepsTheNewest256FromTheOldest) {
    std::vector<std::u16string> coded;
    // The lengths run from 1 to 40 and repeat, so neighbouring lines differ and a ring shifted by
    // one place would fail the comparison.
    for (u32 i = 0; i < 257; ++i) coded.push_back(Line(u"line " + std::u16string(1 + i % 40, u'x')));
    for (u32 i = 0; i < 257; ++i) {
        // The channels run through 0 to 14, with 8 in place of 7, because a channel 7 line is not
        // stored.
        Add(coded[i], i % 15 == 7 ? 8 : i % 15);
        // Must not use up a place. If it did, 258 lines would have gone in and the oldest one left
        // would no longer be coded[1].
        if (i == 100) Add(Line(u"never stored"), CT_CHANNEL_UNSTORED);
    }
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 256u);
    for (u32 i = 0; i < 256; ++i) {
        // The 257th line pushed out coded[0], so place i holds coded[i + 1]. The last place, 255,
        // holds coded[256] with channel 256 % 15 = 1.
        EXPECT_EQ(lines[i].first, coded[i + 1]) << i;
        EXPECT_EQ(lines[i].second, (i + 1) % 15 == 7 ? 8 : (i + 1) % 15) << i;
    }

    // A fresh log: a channel-7 line leaves the write index, so the next line is still the oldest.
    InTask([] { CtChatLogCreate(); });
    Add(Line(u"seven"), CT_CHANNEL_UNSTORED);
    Add(coded[0], 2);
    Add(coded[1], 14);
    const std::vector<std::pair<std::u16string, u32>> two = {{coded[0], 2}, {coded[1], 14}};
    EXPECT_EQ(Lines(), two);

    // Without a chat log nothing is stored and enumeration ends at once.
    InTask([] { CtChatLogDestroy(); });
    // This line is dropped and not held back: the log created below must start empty.
    Add(coded[2], 0);
    InTask([] {
        u32 position = 0, channel = 0;
        EXPECT_EQ(CtChatLogEnum(&position, &channel), nullptr);
        EXPECT_EQ(channel, CT_CHANNEL_NONE);
    });
    InTask([] { CtChatLogCreate(); });
    EXPECT_TRUE(Lines().empty());
}

TEST_F(CtChatLogTest, ChannelsHideByTheirFlagPreference) {
    // The index is the channel and the value its flag preference. Several channels can share one
    // flag: 1 and 11 both have 9.
    const u32 prefs[CT_CHANNEL_COUNT] = {4, 9, 83, 8, 83, 83, 6, 83, 83, 7, 83, 9, 10, 83, 83};
    InTask([&] {
        for (u32 channel = 0; channel < CT_CHANNEL_COUNT; ++channel) {
            EXPECT_EQ(CtChatLogGetChannelPref(channel), prefs[channel]) << channel;
            EXPECT_EQ(CtChatLogIsChannelHidden(channel), 0u) << channel;
        }
        PrSetFlag(9, 1);
        // One flag hides both channels that share it, while channel 2 with flag 83 stays visible.
        EXPECT_EQ(CtChatLogIsChannelHidden(1), 1u);
        EXPECT_EQ(CtChatLogIsChannelHidden(11), 1u);
        EXPECT_EQ(CtChatLogIsChannelHidden(2), 0u);
        PrSetFlag(9, 0);
    });
}

TEST(CtChatLogDeathTest, AChannelOf15HasNoPreference) {
    // In this style the child process starts the test program anew instead of just forking it,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InTestHome home("chatdeath");
    EXPECT_DEATH(CtChatLogGetChannelPref(CT_CHANNEL_NONE), "");
}

TEST_F(CtChatLogTest, DumpFilesAreNumberedFromWhatTheFolderHolds) {
    // Names qz<first>.txt to qz<last>.txt with three digits. The default skip of 0 leaves out
    // nothing, since the ranges used start at 1.
    auto range = [](u32 first, u32 last, u32 skip = 0) {
        std::vector<std::string> names;
        char name[16];
        for (u32 n = first; n <= last; ++n) {
            if (n == skip) continue;
            std::snprintf(name, sizeof name, "qz%03u.txt", n);
            names.push_back(name);
        }
        return names;
    };
    // The next number is the largest found plus one, so 2 and 7 give 008. Once 999 is taken, the
    // search goes up from 1 instead: with 1, 998 and 999 used, 002 is chosen. Only names with
    // exactly three characters between "qz" and ".txt" count, so qz01.txt and qz0001.txt change
    // nothing.
    struct Case {
        const char* what;
        std::vector<std::string> files;
        u32 result;
        std::u16string name;  // result 0
    } cases[] = {
        {"empty folder", {}, CT_DUMP_CHOSEN, u"qz001.txt"},
        {"after the largest", {"qz002.txt", "qz007.txt"}, CT_DUMP_CHOSEN, u"qz008.txt"},
        {"digits as far as they go", {"qz12a.txt"}, CT_DUMP_CHOSEN, u"qz013.txt"},
        {"leading blank", {"qz 41.txt"}, CT_DUMP_CHOSEN, u"qz042.txt"},
        {"no digits", {"qzab1.txt"}, CT_DUMP_CHOSEN, u"qz001.txt"},
        {"number 0", {"qz000.txt"}, CT_DUMP_CHOSEN, u"qz001.txt"},
        {"a sign makes a huge number", {"qz-01.txt"}, CT_DUMP_CHOSEN, u"qz001.txt"},
        {"letter case of the name", {"QZ004.TXT"}, CT_DUMP_CHOSEN, u"qz005.txt"},
        {"other names", {"qz0001.txt", "qz01.txt", "zz900.txt", "qz900.log"}, CT_DUMP_CHOSEN, u"qz001.txt"},
        {"999 taken, the lowest free one",
         {"qz998.txt", "qz999.txt", "qz001.txt"},
         CT_DUMP_CHOSEN,
         u"qz002.txt"},
        {"every number but 5", range(1, 999, 5), CT_DUMP_CHOSEN, u"qz005.txt"},
        {"every number", range(1, 999), CT_DUMP_ALL_USED, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the folder. Touch makes it when there are files, so in the
        // first case Choose has to create it itself, which the last check of the loop confirms.
        fs::remove_all(DumpDir());
        for (const auto& f : c.files) Touch(f);
        std::u16string path;
        EXPECT_EQ(Choose(&path), c.result);
        const std::u16string folder = DataDir() + u"\\ChatDumps";
        // When no number is free, the path still holds the folder, which the failure text of a
        // dump shows to the player.
        EXPECT_EQ(path, c.result == CT_DUMP_CHOSEN ? folder + u"\\" + c.name : folder);
        EXPECT_TRUE(fs::is_directory(DumpDir()));
    }

    // A directory of a dump's name is no dump; a folder that cannot be made fails quietly.
    fs::remove_all(DumpDir());
    // Were the directory counted as a dump, the choice would be qz501.txt.
    fs::create_directories(DumpDir() + "/qz500.txt");
    std::u16string path;
    EXPECT_EQ(Choose(&path), CT_DUMP_CHOSEN);
    EXPECT_EQ(path, DataDir() + u"\\ChatDumps\\qz001.txt");
    fs::remove_all(DumpDir());
    // A plain file now has the folder's name, so the folder cannot be created.
    std::ofstream(DumpDir()) << "a file";
    EXPECT_EQ(Choose(&path), CT_DUMP_NO_FOLDER);

    // A data folder so deep that the dump's path would be cut: no folder is made.
    std::string deep = home.path;
    while (deep.size() < 250) deep += "/deeper";
    // The new home takes effect only after the reload, both here and when it is put back below.
    setenv("QZ_HOME", deep.c_str(), 1);
    PlatConfigReload();
    // Makes sure the deep home was really taken up; with a short path the next check would prove
    // nothing.
    EXPECT_GT(DataDir().size(), 240u);
    EXPECT_EQ(Choose(&path), CT_DUMP_NO_FOLDER);
    // Looks at the first added level: not even a part of the deep path may be created.
    EXPECT_FALSE(fs::exists(home.path + "/deeper"));
    setenv("QZ_HOME", home.path.c_str(), 1);
    PlatConfigReload();
}

TEST_F(CtChatLogTest, ADumpWritesTheDecodedLinesAsLittleEndianText) {
    StringFiles();
    Add(Line(u"hello"), 2);
    Add(Line(u"two\nlines"), 14);
    Add(Line(u"hidden"), 0);  // flag preference 4
    Add(Line(u"seven"), CT_CHANNEL_UNSTORED);
    // Set after the lines were added, so the test shows that hiding is decided when the dump is
    // made and not when a line is stored.
    InTask([] { PrSetFlag(4, 1); });
    g_chat.clear();
    Dump();
    InTask([] { PrSetFlag(4, 0); });

    // A line feed inside a line becomes \r\n, and each chat line ends with two of these, which
    // leaves a blank line between entries.
    const std::u16string expected = u"hello\r\n\r\ntwo\r\nlines\r\n\r\n";
    // The file ends with a zero unit, which the vector's zeros supply. The text has 23 units, so
    // the file is 2 * 24 = 48 bytes long and has no byte-order mark.
    std::vector<u8> bytes(2 * (expected.size() + 1));
    for (size_t i = 0; i < expected.size(); ++i) LeWrite16(bytes.data() + 2 * i, expected[i]);
    const std::string file = DumpDir() + "/qz001.txt";
    // The file is complete only some time after the dump call, so its size is awaited before the
    // bytes are compared.
    ASSERT_TRUE(RunUntil([&] { return ReadFile(file).size() == bytes.size(); }));
    EXPECT_EQ(ReadFile(file), bytes);

    const std::u16string path = DataDir() + u"\\ChatDumps\\qz001.txt";
    std::u16string posted;
    InTask([&] { posted = TextMakeArgs(37650u, TEXT_ARG_STR1, path.c_str(), TEXT_ARG_END); });
    EXPECT_EQ(g_chat, std::vector<ChatHeard>{chattest::Posted(CT_CHANNEL_NOTICE, posted.c_str())});

    // The second dump takes the next number.
    Dump();
    EXPECT_TRUE(RunUntil([&] { return fs::exists(DumpDir() + "/qz002.txt"); }));
}

TEST_F(CtChatLogTest, DumpsThatWriteNothing) {
    StringFiles();
    // Only hidden lines: no file, no text.
    Add(Line(u"hidden"), 12);
    InTask([] { PrSetFlag(10, 1); });
    g_chat.clear();
    Dump();
    // Needed for the second half too: with the flag clear, the one stored line is visible again,
    // and the next dump has something to write.
    InTask([] { PrSetFlag(10, 0); });
    EXPECT_FALSE(fs::exists(DumpDir() + "/qz001.txt"));
    EXPECT_TRUE(g_chat.empty());

    // Every number taken: text 37651 with the folder.
    for (u32 n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "qz%03u.txt", n);
        Touch(name);
    }
    g_chat.clear();
    Dump();
    const std::u16string folder = DataDir() + u"\\ChatDumps";
    std::u16string posted;
    InTask([&] { posted = TextMakeArgs(37651u, TEXT_ARG_STR1, folder.c_str(), TEXT_ARG_END); });
    EXPECT_EQ(g_chat, std::vector<ChatHeard>{chattest::Posted(CT_CHANNEL_NOTICE, posted.c_str())});
    // Still the one byte from Touch, so a dump without a free number did not overwrite the first
    // file.
    EXPECT_EQ(fs::file_size(DumpDir() + "/qz001.txt"), 1u);
}

TEST_F(CtChatLogTest, TheWhisperSoundWaitsForThreeMinutesOfSilence) {
    // Moves the clock on, notes a whisper and returns the number of sounds since the test began,
    // so an unchanged result means that this whisper was silent.
    auto whisper = [&](const char16_t* name, u32 afterMs) {
        g_fakeNow += afterMs;
        InTask([name] { CtChatLogNoteWhisper(name); });
        return SndRecordedCalls("SndPlay").size();
    };
    EXPECT_EQ(whisper(u"Cara", 0), 1u);
    EXPECT_EQ(whisper(u"Cara", 170000), 1u);
    // 340 seconds after the sound but only 170 after the previous whisper. Each whisper starts the
    // quiet time again, even a silent one.
    EXPECT_EQ(whisper(u"Cara", 170000), 1u);  // the quiet time runs from the last whisper
    EXPECT_EQ(whisper(u"cara", 0), 2u);       // letter case makes another sender
    EXPECT_EQ(whisper(u"Cara", 181000), 3u);
    // No time passes here, but this sender's last whisper was 181 seconds ago, so it sounds
    // independently of "Cara".
    EXPECT_EQ(whisper(u"cara", 0), 4u);
    // Many senders at once, then all of them again after the quiet time.
    for (u32 i = 0; i < 40; ++i) whisper((u"s" + std::u16string(1, char16_t(u'A' + i))).c_str(), 0);
    // The 40 names run from "sA" to "sh" and include pairs such as "sA" and "sa", which count as
    // two senders. 4 sounds before and 40 new ones make 44.
    EXPECT_EQ(SndRecordedCalls("SndPlay").size(), 44u);
    g_fakeNow += 181000;
    for (u32 i = 0; i < 40; ++i) whisper((u"s" + std::u16string(1, char16_t(u'A' + i))).c_str(), 0);
    // After 181 seconds all 40 sound once more, 44 + 40 = 84, so none of the many senders was
    // still held as recent.
    EXPECT_EQ(SndRecordedCalls("SndPlay").size(), 84u);
    for (const SndCall& c : SndRecordedCalls("SndPlay")) EXPECT_EQ(c.a, 0x40u);
}

}  // namespace
