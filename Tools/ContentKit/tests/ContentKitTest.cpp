// The served set and the peer's configuration: every manifest id with its data id and content, the
// dependency table read by the file client, byte-identical output for one seed, the omitted files,
// and the program's argument checks.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "Base/rtl/Array.h"
#include "Base/rtl/Profile.h"
#include "Net/FileClient/FcInternal.h"
#include "Text/ConstManifest.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/UiPregame.h"

namespace {

// Runs the kit program through the shell and returns its exit code, or -1 if the shell did not end
// normally. The shell splits the arguments at spaces, so a path containing one would arrive in
// pieces. The program's output is thrown away.
int CkRun(const std::string& args) {
    const std::string command = std::string(QZ_CONTENT_KIT_TOOL) + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::u16string CkProfileValue(const std::vector<u8>& bytes, const char16_t* section, const char16_t* key) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    HProfile p = ProfileCreate();
    ProfileParseText(p, text.data(), u32(text.size()));
    const char16_t* v = ProfileGetString(p, section, key, u"");
    // The value is copied out before the profile is closed, because the pointer belongs to the
    // profile.
    std::u16string out = v ? v : u"";
    HandleClose(p);
    return out;
}

// Widens each character on its own, which is enough for the ASCII digits it is used with.
std::u16string CkWide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The program's output for the seed after the default one without the opening sound, made once:
// a whole making took half a minute under the sanitizers, and one serves both the omitted file and
// the other seed.
constexpr u32 CK_OMITTED = UI_PREGAME_FILE_OPENING_SOUND;
struct CkOtherRun {
    std::string dir;
    int code = -1;
};
const CkOtherRun& CkOtherSeedWithoutOne() {
    // A local static is set up on the first call, whichever test makes it, and then shared. A
    // failed run is kept as well, so each test checks the code before it opens the folder.
    static const CkOtherRun run = [] {
        CkOtherRun r;
        r.dir = CkTempFolder("other");
        r.code = CkRun("--out " + r.dir + " --seed " + std::to_string(KIT_DEFAULT_SEED + 1) + " --omit " +
                       std::to_string(CK_OMITTED));
        return r;
    }();
    return run;
}

TEST(ContentKitServedSet, EveryManifestIdIsLinkedToItsDataIdWithContent) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    const std::map<u32, u32> dataIds = ContentKitDataIds(CkFiles());
    u32 missing = 0, unlinked = 0;
    for (u32 list = 0; list < CONST_MANIFEST_LISTS; ++list) {
        u32 count = 0;
        const u32* ids = ConstManifestGetList(list, &count);
        for (u32 i = 0; i < count; ++i) {
            const auto it = dataIds.find(ids[i]);
            if (it == dataIds.end()) {
                // An id the kit wrote no file for has no data id to compare, so it is counted and
                // passed over. Totals checked after the loops replace a failure line for each id.
                ++missing;
                continue;
            }
            u32 low = 0, high = 0;
            // The link must start at the manifest id and end at the data id worked out from the
            // file's content. A missing link or a wrong end counts the same.
            if (!FileGetLinkRange(served.archive, ids[i], &low, &high) || low != ids[i] || high != it->second)
                ++unlinked;
        }
    }
    EXPECT_EQ(0u, missing);
    EXPECT_EQ(0u, unlinked);
    // A name id reads the content written for it.
    EXPECT_EQ(CkFiles().at(UI_PREGAME_FILE_STAGE), served.Read(UI_PREGAME_FILE_STAGE));
}

TEST(ContentKitServedSet, TheDependencyTableParsesInTheFileClientAndListsEveryFile) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    const std::vector<u8> table = served.Read(KIT_DEP_TABLE_NAME);
    ASSERT_FALSE(table.empty());
    u32 low = 0, high = 0;
    ASSERT_TRUE(FileGetLinkRange(served.archive, KIT_DEP_TABLE_NAME, &low, &high));
    // The table's own data id is worked out from the data ids of the files it lists, so a change
    // to a listed file's data id is meant to carry through to the table's link.
    EXPECT_EQ(ContentKitDepTableDataId(ContentKitDataIds(CkFiles())), high);
    Array<FcPair> pairs;
    ASSERT_EQ(0u, FcDepParsePairs(table.data(), u32(table.size()), &pairs));
    std::map<u32, u32> listed;
    // Collecting the pairs in a map makes the comparison independent of their order in the table.
    // Equality then catches both a file left out and one listed without being written.
    for (const FcPair& p : pairs) listed[p.nameId] = p.dataId;
    EXPECT_EQ(ContentKitDataIds(CkFiles()), listed);
}

// A fresh making against the program's own (CkOutput: the build's shared output, made by the kit
// program or another test program, or one written here), and the files read back from it.
TEST(ContentKitServedSet, TheSameSeedGivesTheSameBytesAndAnotherSeedOther) {
    const std::string a = CkTempFolder("a"), b = CkOutput();
    std::string error;
    ASSERT_TRUE(ContentKitWrite(a.c_str(), KIT_DEFAULT_SEED, {}, &error)) << error;
    for (const char* name : {KIT_ARCHIVE_NAME, KIT_PEER_CONFIG_NAME}) {
        const std::vector<u8> first = CkReadFile(a + "/" + name);
        EXPECT_FALSE(first.empty()) << name;
        // Compared inside EXPECT_TRUE so that a difference does not print whole archives. The
        // check above keeps two unreadable files from passing as equal.
        EXPECT_TRUE(first == CkReadFile(b + "/" + name)) << name;
    }
    KitFiles back;
    ASSERT_TRUE(ContentKitReadArchive((a + "/" + KIT_ARCHIVE_NAME).c_str(), &back, &error)) << error;
    // The sizes are compared first because this failure prints two numbers, while the full
    // comparison below only says that something differs.
    EXPECT_EQ(CkFiles().size(), back.size());
    EXPECT_TRUE(CkFiles() == back);
    // The archive stays small enough to serve quickly.
    EXPECT_LT(CkReadFile(a + "/" + KIT_ARCHIVE_NAME).size(), 64u << 20);
    const CkOtherRun& other = CkOtherSeedWithoutOne();
    ASSERT_EQ(0, other.code);
    CkArchiveScope served(other.dir + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    const std::vector<u8> music = served.Read(UI_PREGAME_FILE_MUSIC);
    // An empty result would also differ from the default seed's music, so it has to be ruled out
    // before the comparison.
    ASSERT_FALSE(music.empty());
    EXPECT_NE(CkFiles().at(UI_PREGAME_FILE_MUSIC), music);
}

TEST(ContentKitServedSet, OmittedFilesAreNeitherStoredNorListed) {
    const CkOtherRun& run = CkOtherSeedWithoutOne();
    ASSERT_EQ(0, run.code);
    const std::string& dir = run.dir;
    CkArchiveScope served(dir + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    EXPECT_TRUE(served.Read(CK_OMITTED).empty());
    // A file that was not omitted still reads back, which shows that the empty result above comes
    // from the omission and not from an unreadable archive.
    EXPECT_FALSE(served.Read(UI_PREGAME_FILE_MUSIC).empty());
    const std::vector<u8> table = served.Read(KIT_DEP_TABLE_NAME);
    Array<FcPair> pairs;
    ASSERT_EQ(0u, FcDepParsePairs(table.data(), u32(table.size()), &pairs));
    for (const FcPair& p : pairs) EXPECT_NE(CK_OMITTED, p.nameId);
    // The peer's configuration names the table's data id.
    const std::vector<u8> config = CkReadFile(dir + "/" + KIT_PEER_CONFIG_NAME);
    u32 low = 0, high = 0;
    ASSERT_TRUE(FileGetLinkRange(served.archive, KIT_DEP_TABLE_NAME, &low, &high));
    EXPECT_EQ(CkWide(std::to_string(high)), CkProfileValue(config, u"Files", u"DepTableDataId"));
}

TEST(ContentKitProgram, TheClientArchiveHoldsOnlyThePortProfile) {
    const std::string dir = CkTempFolder("client");
    const std::string path = dir + "/Qz.dat";
    ASSERT_EQ(0, CkRun("client-archive --port 6112 " + path));
    CkArchiveScope client(path);
    ASSERT_NE(client.archive, nullptr);
    EXPECT_EQ(u"6112", CkProfileValue(client.Read(KIT_CLIENT_PROFILE_ID), u"File", u"ClientPort"));
    Array<ArchiveEnumRecord> records;
    // The archive is enumerated below the file interface, so any extra entry would show up here
    // even if no test knew its id.
    ExeFileEnumerate(FileGetExeFile(client.archive).archive, &records);
    ASSERT_EQ(1u, records.Count());
    EXPECT_EQ(KIT_CLIENT_PROFILE_ID, records[0].lowId);
}

// A client's archive made elsewhere names this server's port afterwards; its other files stay.
TEST(ContentKitProgram, SettingThePortRewritesOnlyFileOne) {
    const std::string dir = CkTempFolder("port");
    const std::string path = dir + "/Qz.dat";
    std::string error;
    // The archive starts with files 10 and 20 and no profile, so the first port set below adds the
    // profile and the second replaces it.
    ASSERT_TRUE(ContentKitWriteArchive(path.c_str(), {{10, {1, 2, 3}}, {20, {4}}}, &error)) << error;
    EXPECT_FALSE(ContentKitSetClientPort((dir + "/none.dat").c_str(), 6112, &error));
    // A missing archive and port 0 are both refused with false. Neither attempt may disturb the
    // archive, whose files are read back at the end.
    EXPECT_FALSE(ContentKitSetClientPort(path.c_str(), 0, &error));
    ASSERT_TRUE(ContentKitSetClientPort(path.c_str(), 6112, &error)) << error;
    ASSERT_TRUE(ContentKitSetClientPort(path.c_str(), 40000, &error)) << error;
    CkArchiveScope client(path);
    ASSERT_NE(client.archive, nullptr);
    EXPECT_EQ(u"40000", CkProfileValue(client.Read(KIT_CLIENT_PROFILE_ID), u"File", u"ClientPort"));
    EXPECT_EQ((std::vector<u8>{1, 2, 3}), client.Read(10));
    EXPECT_EQ((std::vector<u8>{4}), client.Read(20));
}

// The shared entries: made once however many ask, complete when found, the older build's gone,
// and a failed making leaves nothing behind.
TEST(ContentKitProgram, ACachedEntryIsMadeOnceAndReplacesTheOlderOnes) {
    const std::string root = CkTempFolder("cache");
    std::string error;
    // Three leftovers are laid out: an entry with the kit- prefix, its lock file, and a file
    // without the prefix. The first two must go when a new entry is made, and the third must stay.
    std::ofstream(root + "/kit-old") << "older build";
    std::ofstream(root + "/kit-old.lock") << "";
    std::ofstream(root + "/other") << "not ours";
    std::atomic<int> made{0};
    auto make = [&](const std::string& scratch, std::string*) {
        ++made;
        // The pause keeps the first maker busy while the other threads ask, so they meet a making
        // in progress and not just a finished entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(scratch) << "whole";
        return true;
    };
    std::vector<std::string> found(4);
    std::vector<std::thread> askers;
    // Each thread takes its index by value and writes to its own slot, so the results need no
    // lock. They are read only after all the threads have been joined.
    for (size_t i = 0; i < found.size(); ++i)
        askers.emplace_back([&, i] {
            std::string why;
            found[i] = ContentKitCached(root, "kit-new", "kit-", make, &why);
        });
    for (std::thread& t : askers) t.join();
    EXPECT_EQ(1, made.load());
    for (const std::string& f : found) EXPECT_EQ(root + "/kit-new", f);
    EXPECT_EQ((std::vector<u8>{'w', 'h', 'o', 'l', 'e'}), CkReadFile(root + "/kit-new"));
    EXPECT_FALSE(std::filesystem::exists(root + "/kit-old"));
    EXPECT_FALSE(std::filesystem::exists(root + "/kit-old.lock"));
    EXPECT_TRUE(std::filesystem::exists(root + "/kit-new.lock"));
    EXPECT_TRUE(std::filesystem::exists(root + "/other"));
    // Writes part of a file before refusing, so there is something to clean up. The reason it sets
    // must reach the caller's error string.
    auto fail = [](const std::string& scratch, std::string* why) {
        std::ofstream(scratch) << "half";
        *why = "refused";
        return false;
    };
    EXPECT_EQ("", ContentKitCached(root, "kit-failed", "kit-", fail, &error));
    EXPECT_EQ("refused", error);
    for (const auto& e : std::filesystem::directory_iterator(root))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find("failed.new")) << e.path();
    // The finished entry shares the prefix of the failed one, but a failed making must not clear
    // it away as an older build.
    EXPECT_TRUE(std::filesystem::exists(root + "/kit-new"));
    // The stamp follows the file's size and time.
    const std::string stamp = ContentKitFileStamp((root + "/other").c_str());
    EXPECT_FALSE(stamp.empty());
    // Appending changes the size, so the stamp must differ even if the file system's clock is too
    // coarse to show a new time.
    std::ofstream(root + "/other", std::ios::app) << "more";
    EXPECT_NE(stamp, ContentKitFileStamp((root + "/other").c_str()));
    EXPECT_EQ("", ContentKitFileStamp((root + "/none").c_str()));
}

TEST(ContentKitProgram, WrongArgumentsEndWithCodeTwo) {
    const std::string dir = CkTempFolder("args");
    const std::string file = dir + "/plain";
    std::ofstream(file) << "x";
    // Covers missing values, a seed that is no plain number, an empty or zero id in the omit list,
    // unknown options, and too few or too many paths. Port 65536 is one past the largest, 65535,
    // and one case gives a plain file as the output folder.
    const std::vector<std::string> args = {
        "",
        "--out",
        "--seed 3",
        "--out " + dir + " --seed x",
        "--out " + dir + " --seed -1",
        "--out " + dir + " --omit 12,,3",
        "--out " + dir + " --omit 0",
        "--out " + dir + " --bogus",
        "--out " + file,
        "client-archive --port 0 " + dir + "/x.dat",
        "client-archive --port 65536 " + dir + "/x.dat",
        "client-archive --port 80",
        "client-archive " + dir + "/x.dat",
        "client-archive --port 80 " + dir + "/a.dat " + dir + "/b.dat",
        "shared",
        "shared " + dir + " " + dir,
        "shared --out",
    };
    for (const std::string& a : args) EXPECT_EQ(2, CkRun(a)) << a;
    // The refusals must come before any writing, so neither the client archive nor the served set
    // may have appeared in the folder.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + KIT_ARCHIVE_NAME));
}

}  // namespace
