// The template store on a private data folder: names cleaned into files below the kind's folder,
// record ids given last freed first, the cache and its files, and names and files from outside.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Client/Acct/AcctCliInternal.h"
#include "Client/Acct/tests/AcctTestTemplates.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/CliTestFixture.h"
#include "Os/tests/InTestHome.h"

namespace fs = std::filesystem;

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

// Template messages carry the number itself.
std::vector<std::pair<u32, u32>> g_told;
// Codes below FRAME_MSG_USER go to the default handler and are not recorded. For the rest, the
// value is stored as a plain number and never followed as a pointer.
u32 ValueRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    g_told.push_back({msg->code, u32(value)});
    return 0;
}

std::pair<u32, u32> Added(u32 id) {
    return {UI_MSG_TEMPLATE_ADDED, id};
}
std::pair<u32, u32> Removed(u32 id) {
    return {UI_MSG_TEMPLATE_REMOVED, id};
}
std::pair<u32, u32> Changed(u32 id) {
    return {UI_MSG_TEMPLATE_CHANGED, id};
}
std::pair<u32, u32> Loaded(u32 kind) {
    return {UI_MSG_TEMPLATES_LOADED, kind};
}

// Fixes the types to bool and u32, so a result constant compares directly with the pair that
// SaveSkills and GetSkills return.
std::pair<bool, u32> R(bool ok, u32 result) {
    return {ok, result};
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file layer writes on its I/O threads: waits until the disk shows the content.
bool OnDisk(const fs::path& p, const std::string& content) {
    // Up to 5000 rounds with a sleep of one millisecond each, so a wrong content fails after five
    // seconds or a little more. The whole content is compared: a file that is missing or half
    // written just costs another round.
    for (int i = 0; i < 5000; ++i) {
        if (Read(p) == content) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The stream is a temporary that closes at the end of its statement, so the content is in place
// when this returns, without the wait that the store's own writes need. An existing file is cut to
// nothing first.
void Write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Every file below a folder, relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    // A root that does not exist sets the error code instead of throwing, and the result is an
    // empty set. Folders and pipes are passed over, since only regular files count.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out.insert(fs::relative(it->path(), root).string());
    return out;
}

// Runs the template store on a private data folder and records the messages it sends. SetUp points
// the data folder at the test home, starts the client and subscribes a recording frame to the four
// template messages. Each helper enters the task through InTask, calls the store there and returns
// a copy of the outcome, while the test body looks at the files directly. Told empties the shared
// record g_told, so a test must call it to drop the messages of its preparation before it checks
// those of the next step.
class AcctCliTemplateStoreTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        AcctMsgRegister();
        AcctCliRegisterSlot();
    }
    void MirrorModule() override {}
    std::map<u32, u32> PayloadWords() override { return {}; }

    void SetUp() override {
        InTestInit();
        // Set before the base class starts the client, so that whatever runs there already finds
        // the private folder.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        CliFixture::SetUp();
        InTask([] {
            const u32 frame = FrameCreate(0, 0, 0, ValueRecorder, 0, nullptr);
            for (u32 code : {UI_MSG_TEMPLATE_ADDED, UI_MSG_TEMPLATE_REMOVED, UI_MSG_TEMPLATES_LOADED,
                             UI_MSG_TEMPLATE_CHANGED})
                FrameSubscribe(frame, code);
        });
        // The record is global and outlives a test, so messages left by an earlier test or by the
        // start-up are dropped here.
        g_told.clear();
    }
    // The client is taken down while the variable still points at the private folder. Only then is
    // it unset, so that it does not reach the next test.
    void TearDown() override {
        CliFixture::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // Hands out what was recorded since the last call and leaves the record empty. Tests also call
    // it for that effect alone.
    std::vector<std::pair<u32, u32>> Told() { return std::exchange(g_told, {}); }

    // Runs `work` on the task and hands back what it returned.
    template <class F>
    auto Do(F&& work) {
        // The value is made here and filled in on the task through a reference, so the result type
        // needs a default value and an assignment, and `work` cannot return void.
        decltype(work()) value{};
        InTask([&] { value = work(); });
        return value;
    }
    std::pair<bool, u32> SaveSkills(const char16_t* name, const AcctSkillTemplate& t) {
        return Do([&] {
            // 99 is a result that no test expects, so a call that returns without setting its
            // result shows up in the comparison.
            u32 result = 99;
            const bool ok = AcctCliTemplateSaveSkills(0, name, &t, &result);
            return std::pair{ok, result};
        });
    }
    std::pair<bool, u32> GetSkills(u32 id, AcctSkillTemplate* out) {
        return Do([&] {
            u32 result = 99;
            const bool ok = AcctCliTemplateGetSkills(id, out, &result);
            return std::pair{ok, result};
        });
    }
    // The cursor is both input and output: 0 starts the walk, and each successful call leaves the
    // id of the next record in it. That id is what gets collected.
    std::vector<u32> Ids(u32 kind) {
        return Do([&] {
            std::vector<u32> ids;
            for (u32 cursor = 0; AcctCliTemplateEnum(kind, 0, &cursor);) ids.push_back(cursor);
            return ids;
        });
    }
    // The text is copied while still on the task, so no pointer into the store is used after it
    // has gone on.
    std::u16string Name(u32 id) {
        return Do([&] { return std::u16string(AcctCliTemplateGetName(id)); });
    }

    // Must stay declared before the two paths below, because members are initialised in order of
    // declaration and both are built from home.path.
    InTestHome home{"acct"};
    const fs::path skills = fs::path(home.path) / "Vantreth" / "Templates" / "Skills";
    const fs::path equipment = fs::path(home.path) / "Vantreth" / "Templates" / "Equipment";
};

TEST_F(AcctCliTemplateStoreTest, NamesAreCleanedIntoFilesBelowTheKindsFolder) {
    // The leading blanks and dots and the question mark are dropped, while the blank inside the
    // name stays.
    EXPECT_EQ(SaveSkills(u"  ..My Build?", SkillTemplate(1)), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_TRUE(OnDisk(skills / "My Build.txt", "OQAAAAAAAAAAAAAA"))
        << "the code alone: no terminator, no line break";
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Added(1)}));
    EXPECT_EQ(Name(1), u"My Build");

    // A backslash separates folders: the save creates PvP below the kind's folder, and the
    // record's name is the last part only.
    EXPECT_EQ(SaveSkills(u"PvP\\Team A", SkillTemplate(2)), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_TRUE(fs::is_regular_file(skills / "PvP" / "Team A.txt"));
    EXPECT_EQ(Name(2), u"Team A");
    // PvP now exists on disk, yet the search for folders finds nothing, because a save adds no
    // folder record.
    EXPECT_FALSE(Do([] {
        u32 cursor = 0;
        return AcctCliTemplateFolderFind(0, u"", &cursor);
    })) << "folder records come with a load";
}

TEST_F(AcctCliTemplateStoreTest, ANameThatCleansToNothingWritesNothing) {
    // Covers blanks, dots, both mixed, forbidden punctuation including the forward slash, and
    // control characters, each of which leaves nothing after cleaning.
    for (const char16_t* name : {u"", u"   ", u"...", u" . . ", u"?*:<>|\"/", u"\x01\x1f\t", u"\n..\r"}) {
        EXPECT_EQ(SaveSkills(name, SkillTemplate(1)), R(false, ACCT_TEMPLATE_EMPTY_NAME));
    }
    // Not even the kind's folder may appear, so the name has to be refused before any folder is
    // created.
    EXPECT_FALSE(fs::exists(skills));
    EXPECT_TRUE(Told().empty());
}

TEST_F(AcctCliTemplateStoreTest, NamesFromOutsideNeverLeaveTheFolder) {
    // Only the backslash separates parts. Parts made of dots clean to nothing and drop out, so
    // "..\..\..\evil" leaves "evil". A forward slash is removed like other forbidden characters,
    // so "a/../../b" loses its slashes and dots and becomes the single name "ab". Characters
    // outside ASCII stay and are written to disk as UTF-8.
    struct Case {
        const char16_t* name;
        const char* file;  // below the skills folder
    } cases[] = {
        {u"..\\..\\..\\evil", "evil.txt"},
        {u"/etc/passwd", "etcpasswd.txt"},
        {u"C:\\Windows\\x", "C/Windows/x.txt"},
        {u"a/../../b", "ab.txt"},
        {u"\\rooted", "rooted.txt"},
        {u"tab\there", "tabhere.txt"},
        {u"caf\u00e9 \u4e2d", "caf\xc3\xa9 \xe4\xb8\xad.txt"},
    };
    std::set<std::string> want;
    for (const Case& c : cases) {
        EXPECT_EQ(SaveSkills(c.name, SkillTemplate(1)).second, ACCT_TEMPLATE_DONE);
        want.insert(c.file);
    }
    // The sets must be equal, so a file too many fails as well as one missing.
    EXPECT_EQ(FilesBelow(skills), want);
    // Nothing else appeared anywhere in the home folder.
    std::set<std::string> all;
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix. Outside the skills folder, only files whose path starts with "registry" may exist.
    for (const std::string& f : FilesBelow(home.path))
        if (f.rfind("Vantreth/Templates/Skills/", 0) != 0) all.insert(f);
    for (const std::string& f : all) EXPECT_EQ(f.rfind("registry", 0), 0u) << f;

    // The store's own reader and writer refuse names that climb out.
    for (const char16_t* name : {u"..\\x", u"a\\..\\..\\x", u".", u"a/b", u"C:x"}) {
        Array<u8> bits;
        bits.Push(1);
        // A save cleans its name, but these two calls refuse a bad one as it stands. Besides parts
        // that climb, that covers a lone dot, a forward slash and a colon.
        EXPECT_FALSE(Do([&] { return AcctCliTemplateWriteFile(bits, u"Templates\\Skills", name, true); }));
        EXPECT_FALSE(Do([&] { return AcctCliTemplateReadFile(&bits, u"Templates\\Skills", name); }));
    }
}

TEST_F(AcctCliTemplateStoreTest, SavingUnderAnExistingNameInAnyCaseReplacesFileAndCache) {
    SaveSkills(u"Build", SkillTemplate(1));
    Told();
    EXPECT_EQ(SaveSkills(u"BUILD", SkillTemplate(7)), R(true, ACCT_TEMPLATE_DONE));
    // The record keeps its id and is reported as changed, with no removal and no second addition.
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Changed(1)}));
    // The file keeps the spelling of the first save. Where the file system tells case apart,
    // writing BUILD.txt would leave two files for one record.
    EXPECT_EQ(FilesBelow(skills), std::set<std::string>{"Build.txt"}) << "one record, one file";
    AcctSkillTemplate t{};
    EXPECT_EQ(GetSkills(1, &t), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(t.primary, 7u);
    Array<char16_t> code;
    AcctTemplateSkillsToText(&t, &code);
    // The text array ends with a terminator, which the file does not hold, so the last element is
    // left out.
    EXPECT_TRUE(OnDisk(skills / "Build.txt", std::string(code.begin(), code.end() - 1)));
}

// Windows name a template from the root; the scan finds the file without the leading backslash.
TEST_F(AcctCliTemplateStoreTest, ANameFromTheRootIsTheRecordTheScanFinds) {
    Write(skills / "Sub" / "Build.txt", "OQAAAAAAAAAAAAAA");
    InTask([] { AcctCliTemplatesLoad(0); });
    // Drops the message of the load, so that the next check sees the save alone.
    Told();
    EXPECT_EQ(SaveSkills(u"\\Sub\\Build", SkillTemplate(4)), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Changed(1)})) << "one record, one file";
    EXPECT_EQ(Do([] { return std::u16string(AcctCliTemplateGetPath(1)); }), u"Sub\\Build");
    // More than one leading backslash is dropped too, and a name of nothing but a backslash counts
    // as empty.
    EXPECT_EQ(SaveSkills(u"\\\\New", SkillTemplate(4)), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(Do([] { return std::u16string(AcctCliTemplateGetPath(2)); }), u"New");
    EXPECT_EQ(SaveSkills(u"\\", SkillTemplate(4)), R(false, ACCT_TEMPLATE_EMPTY_NAME));
    // Record 2 exists as soon as the save returns, but its file may come later from the I/O
    // threads, so wait for it before listing the folder.
    for (int i = 0; i < 5000 && !fs::exists(skills / "New.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(FilesBelow(skills), (std::set<std::string>{"Sub/Build.txt", "New.txt"}));
}

TEST_F(AcctCliTemplateStoreTest, ALoadScansOnceAndFindsFoldersAndFiles) {
    // Of these four files only One and Two become records. The readme lacks the .txt ending,
    // though its folder still gets a folder record, and the file whose name starts with a dot is
    // passed over.
    Write(skills / "One.txt", "OQAAAAAAAAAAAAAA\n");
    Write(skills / "PvP" / "Two.txt", "OQAAAAAAAAAAAAAA");
    Write(skills / "Empty" / "readme.md", "x");
    Write(skills / ".hidden.txt", "OQAAAAAAAAAAAAAA");
    InTask([] { AcctCliTemplatesLoad(0); });
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Loaded(0)})) << "no message per record";
    EXPECT_TRUE(Do([] { return AcctCliTemplatesLoaded(0); }));
    EXPECT_FALSE(Do([] { return AcctCliTemplatesLoaded(1); }));
    EXPECT_EQ(Ids(0).size(), 2u);

    std::set<std::u16string> folders;
    InTask([&] {
        for (u32 cursor = 0; AcctCliTemplateFolderFind(0, u"", &cursor);)
            folders.insert(AcctCliTemplateFolderPath(cursor));
    });
    EXPECT_EQ(folders, (std::set<std::u16string>{u"PvP", u"Empty"}));
    // The name found with no backslash after it: only the file's own name part.
    const auto find = [&](const char16_t* name) {
        // "Two" matches the last part of PvP\Two. "PvP" does not, since a backslash still follows
        // the match, while "PvP\T" does, because only "wo" is left after it.
        return Do([&] {
            std::vector<std::u16string> found;
            for (u32 cursor = 0; AcctCliTemplateFind(0, name, &cursor);)
                found.push_back(AcctCliTemplateGetName(cursor));
            return found;
        });
    };
    EXPECT_EQ(find(u"Two"), std::vector<std::u16string>{u"Two"});
    EXPECT_EQ(find(u"PvP"), std::vector<std::u16string>{});
    EXPECT_EQ(find(u"PvP\\T"), std::vector<std::u16string>{u"Two"});

    // This file arrives after the scan. A second load of a loaded kind neither looks at the disk
    // nor sends a message, so the count stays at 2.
    Write(skills / "Three.txt", "OQAAAAAAAAAAAAAA");
    InTask([] { AcctCliTemplatesLoad(0); });
    EXPECT_TRUE(Told().empty());
    EXPECT_EQ(Ids(0).size(), 2u) << "loaded once";

    // A save before a load makes the record that the scan then finds present.
    InTask([] { AcctCliTemplatesUnload(0); });
    EXPECT_EQ(SaveSkills(u"One", SkillTemplate(1)).second, ACCT_TEMPLATE_DONE);
    InTask([] { AcctCliTemplatesLoad(0); });
    EXPECT_EQ(Ids(0).size(), 3u);
}

TEST_F(AcctCliTemplateStoreTest, IdsComeFromTheFreeListLastFreedFirst) {
    for (const char* f : {"A.txt", "B.txt", "C.txt"}) Write(skills / f, "OQAAAAAAAAAAAAAA");
    InTask([] { AcctCliTemplatesLoad(0); });
    EXPECT_EQ(Ids(0), (std::vector<u32>{1, 2, 3}));
    Told();
    InTask([] { AcctCliTemplatesUnload(0); });
    // The order matters below: 3 is freed last and is therefore the first to be given out again.
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Removed(1), Removed(2), Removed(3)}));
    EXPECT_FALSE(Do([] { return AcctCliTemplatesLoaded(0); }));

    // Removed 1, 2, 3: given out 3, 2, then 1.
    SaveSkills(u"New", SkillTemplate(1));
    SaveSkills(u"A", SkillTemplate(1));
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Added(3), Added(2)}));
    InTask([] { AcctCliTemplatesLoad(0); });
    // Four files are on disk, and New and A already hold 3 and 2. The scan needs two more ids: it
    // takes 1, the last one free, and then the new number 4.
    EXPECT_EQ(Ids(0), (std::vector<u32>{1, 2, 3, 4}));

    // After a delete its id is the next one given.
    const u32 b = Do([] {
        u32 cursor = 0;
        AcctCliTemplateFind(0, u"B", &cursor);
        return cursor;
    });
    EXPECT_EQ(Do([&] {
                  u32 result = 0;
                  return AcctCliTemplateDelete(b, &result) && result == ACCT_TEMPLATE_DONE;
              }),
              true);
    // Checked without waiting: the file must be gone by the time the delete returns.
    EXPECT_FALSE(fs::exists(skills / "B.txt"));
    Told();
    SaveSkills(u"Later", SkillTemplate(1));
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Added(b)}));
}

// The files come from outside: the file layer writes on its own threads and a file still being
// written cannot be deleted yet.
TEST_F(AcctCliTemplateStoreTest, ARenameOntoAnExistingNameIsRefusedAndKeepsTheOld) {
    Array<char16_t> code;
    const AcctSkillTemplate old = SkillTemplate(3);
    AcctTemplateSkillsToText(&old, &code);
    const std::string oldCode(code.begin(), code.end() - 1);
    Write(skills / "Old.txt", oldCode);
    Write(skills / "Taken.txt", "OQAAAAAAAAAAAAAA");
    InTask([] { AcctCliTemplatesLoad(0); });
    const u32 id = Do([] {
        u32 cursor = 0;
        AcctCliTemplateFind(0, u"Old", &cursor);
        return cursor;
    });
    // Written after the load, so the store has no record of this name and can only learn of the
    // clash from the disk.
    Write(skills / "OnDisk.txt", "OQAAAAAAAAAAAAAA");
    Told();
    // One name held by a record, the same name in another case, and one that exists only as a
    // file.
    for (const char16_t* name : {u"Taken", u"tAKEN", u"OnDisk"}) {
        EXPECT_EQ(Do([&] {
                      u32 result = 0;
                      AcctCliTemplateRename(id, name, &result);
                      return result;
                  }),
                  ACCT_TEMPLATE_FILE_ERROR);
    }
    EXPECT_TRUE(Told().empty());
    // The refused rename must leave the other file's content alone, and the old record must still
    // be readable under its id.
    EXPECT_EQ(Read(skills / "OnDisk.txt"), "OQAAAAAAAAAAAAAA");
    AcctSkillTemplate t{};
    EXPECT_EQ(GetSkills(id, &t), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(t.primary, 3u);

    EXPECT_EQ(Do([&] {
                  u32 result = 0;
                  return AcctCliTemplateRename(id, u"Sub\\Renamed", &result) && result == ACCT_TEMPLATE_DONE;
              }),
              true);
    // A rename makes a new record and then removes the old one, so the id changes. Old and Taken
    // hold 1 and 2, which makes the new one 3, and the addition is reported before the removal.
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Added(3), Removed(id)}));
    EXPECT_EQ(FilesBelow(skills), (std::set<std::string>{"OnDisk.txt", "Sub/Renamed.txt", "Taken.txt"}));
    EXPECT_TRUE(OnDisk(skills / "Sub" / "Renamed.txt", oldCode));
    EXPECT_EQ(GetSkills(3, &t), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(t.primary, 3u);
}

TEST_F(AcctCliTemplateStoreTest, FilesAreReadWhenTheCacheIsEmpty) {
    // An equipment template with no items never fills the cache: every get reads its file.
    Array<char16_t> code;
    const AcctEquipmentTemplate none{};
    AcctTemplateEquipmentToText(&none, &code);
    Write(equipment / "Bare.txt", std::string(code.begin(), code.end() - 1));
    InTask([] { AcctCliTemplatesLoad(1); });
    auto get = [&](u32 id) {
        return Do([&] {
            AcctEquipmentTemplate e;
            u32 result = 99;
            const bool ok = AcctCliTemplateGetEquipment(id, &e, &result);
            return std::pair{ok, result};
        });
    };
    // The three gets follow the file as it changes: a valid code, then text that is no code, then
    // no file at all, each with its own result.
    EXPECT_EQ(get(1), R(true, ACCT_TEMPLATE_DONE));
    Write(equipment / "Bare.txt", "not a code");
    EXPECT_EQ(get(1), R(false, ACCT_TEMPLATE_INVALID));
    fs::remove(equipment / "Bare.txt");
    EXPECT_EQ(get(1), R(false, ACCT_TEMPLATE_FILE_ERROR));

    // Invalid content leaves the cache empty; the next get reads the mended file.
    Write(skills / "Later.txt", "\xff\xfe garbage");
    // The scan makes a record without judging the content. The garbage is only noticed when the
    // template is asked for.
    InTask([] { AcctCliTemplatesLoad(0); });
    const u32 id = Ids(0).at(0);
    AcctSkillTemplate t{};
    EXPECT_EQ(GetSkills(id, &t), R(false, ACCT_TEMPLATE_INVALID));
    // A line break after the code is accepted, as an editor may leave one there.
    Write(skills / "Later.txt", "OQAAAAAAAAAAAAAA\r\n");
    EXPECT_EQ(GetSkills(id, &t), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(t.primary, 1u);
    // A shorter code replacing a longer one leaves no tail behind.
    AcctSkillTemplate big = SkillTemplate(2);
    big.skills[0] = 3401;
    // Two saves in a row to one file: the later one must win on disk, and as OnDisk compares the
    // whole content, any rest of the longer code would fail.
    SaveSkills(u"Later", big);
    SaveSkills(u"Later", SkillTemplate(1));
    EXPECT_TRUE(OnDisk(skills / "Later.txt", "OQAAAAAAAAAAAAAA"));
}

TEST_F(AcctCliTemplateStoreTest, OddFilesOnDiskMakeRecordsWithoutTrouble) {
    Write(skills / "a.b.txt", "OQAAAAAAAAAAAAAA");  // cleaned to "ab", whose file does not exist
    Write(skills / " .txt", "OQAAAAAAAAAAAAAA");    // cleaned to nothing: a record with an empty path
    Write(skills / "bin.txt", std::string("\0\x01\x80\xff", 4));
    Write(skills / "big.txt", std::string(100000, 'A'));
    Write(skills / "huge.txt", "OQAAAAAAAAAAAAAA" + std::string(2 << 20, '\n'));  // valid, but not read whole
    // The pipe and the folder below it carry the .txt ending but are not regular files, so neither
    // may become a record.
    mkfifo((skills / "pipe.txt").c_str(), 0600);
    fs::create_directories(skills / "dir.txt");
    InTask([] { AcctCliTemplatesLoad(0); });
    std::set<std::u16string> names;
    for (u32 id : Ids(0)) names.insert(Name(id));
    EXPECT_EQ(names, (std::set<std::u16string>{u"ab", u"", u"bin", u"big", u"huge"})) << "no pipe";
    // The causes differ, from a file not found under its cleaned name to content that is no code
    // or is too long. The check therefore only asks that each get fails and says so in its result.
    for (u32 id : Ids(0)) {
        AcctSkillTemplate t;
        const auto [ok, result] = GetSkills(id, &t);
        EXPECT_FALSE(ok);
        EXPECT_NE(result, ACCT_TEMPLATE_DONE);
    }

    // A file that became a pipe after the scan is not read: it cannot be read (2).
    Array<char16_t> code;
    // A template without items never fills the cache, so the second get has to go back to the
    // path, where the pipe then stands.
    const AcctEquipmentTemplate none{};
    AcctTemplateEquipmentToText(&none, &code);
    Write(equipment / "Pipe.txt", std::string(code.begin(), code.end() - 1));
    InTask([] { AcctCliTemplatesLoad(1); });
    const u32 pipe = Do([] {
        u32 cursor = 0;
        AcctCliTemplateEnum(1, 0, &cursor);
        return cursor;
    });
    auto get = [&] {
        return Do([&] {
            AcctEquipmentTemplate e;
            u32 result = 99;
            const bool ok = AcctCliTemplateGetEquipment(pipe, &e, &result);
            return std::pair{ok, result};
        });
    };
    EXPECT_EQ(get(), R(true, ACCT_TEMPLATE_DONE));
    fs::remove(equipment / "Pipe.txt");
    // Has to stop the test on failure: with no pipe there, the next get would meet a missing file
    // and give the same error for another reason. Opening a pipe that has no writer can block, so
    // the get must turn it down without waiting for data.
    ASSERT_EQ(mkfifo((equipment / "Pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(get(), R(false, ACCT_TEMPLATE_FILE_ERROR));
}

TEST_F(AcctCliTemplateStoreTest, WithoutADataFolderLoadsFindNothingAndSavesFail) {
    const char* keep = getenv("HOME");
    // Copied, because the pointer from getenv may no longer hold once the variable is unset.
    const std::string home_ = keep ? keep : "";
    unsetenv("QZ_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // The environment was changed while the client is running, so the settings are read again
    // here, and once more after the variables are restored.
    PlatConfigReload();
    // Starts as "x", so that the empty string below proves that the call wrote to it.
    char16_t root[260] = u"x";
    InTask([&] { AcctCliTemplateRootPath(0, root); });
    EXPECT_EQ(std::u16string(root), u"");
    EXPECT_EQ(SaveSkills(u"Any", SkillTemplate(1)), R(false, ACCT_TEMPLATE_FILE_ERROR));
    InTask([] { AcctCliTemplatesLoad(0); });
    // The load still reports that it is done, so a listener is not left waiting when there is no
    // folder. The failed save leaves no record behind either.
    EXPECT_EQ(Told(), (std::vector<std::pair<u32, u32>>{Loaded(0)}));
    EXPECT_TRUE(Ids(0).empty());
    // HOME is put back only if it was set before. XDG_DATA_HOME stays unset, as TearDown would
    // remove it anyway.
    if (keep) setenv("HOME", home_.c_str(), 1);
    setenv("QZ_HOME", home.path.c_str(), 1);
    PlatConfigReload();
}

TEST_F(AcctCliTemplateStoreTest, TheStoreOutlivesTheGameConnection) {
    SaveSkills(u"Kept", SkillTemplate(5));
    // The disconnect must not clear the store: the record keeps its id 1, and its template can
    // still be fetched.
    InTask([] { AcctCliOnGameDisconnect(); });
    EXPECT_EQ(Ids(0), std::vector<u32>{1});
    AcctSkillTemplate t{};
    EXPECT_EQ(GetSkills(1, &t), R(true, ACCT_TEMPLATE_DONE));
    EXPECT_EQ(t.primary, 5u);
}

}  // namespace
