/*
 * Runs the installer against a registry and folders below a private home, from installing and
 * reading back the recorded values to uninstalling, and also tests its building blocks: the action
 * list, desktop entries, the opener and the folder tree. The fixture names a fake running program,
 * download/Qz.exe, and replaces the launcher and the message display with recorders, so tests read
 * g_launches and g_messages and no process is started. Its Install method gives trust to the exact
 * bytes first, then installs, then releases the lock. The action list tests use steps that log
 * each call, so a whole run can be compared as one string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/compress/CptApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/OsPatch.h"
#include "Os/OsReg.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Os/tests/InTestHome.h"

namespace fs = std::filesystem;

namespace {

// The same key path is used below both hives; the hive alone tells an all-users entry from a
// current-user one.
const char16_t UNINSTALL_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantreth";

// A file that can't be opened gives an empty string, so a match with expected text also proves
// that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces earlier content and does not create parent folders, so the folder must be there first.
// The file is closed when the statement ends.
void Touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

std::u16string RegString(u32 hive, const char16_t* key, const char16_t* name) {
    char16_t buf[512] = {};
    u32 type = 0, number = 0;
    if (OsPlatRegGetValue(hive, key, name, &type, buf, 512, &number) != 0 || type != OS_PLAT_REG_STRING) return u"<none>";
    return buf;
}

struct Launch {
    std::u16string program, commandLine;
};
std::vector<Launch> g_launches;

// Reports success without starting anything, so the install goes on as if the new copy were
// running. The strings are copied into g_launches and the u32 output is left unwritten.
bool RecordLaunch(const char16_t* program, const char16_t* commandLine, u32*) {
    g_launches.push_back({program, commandLine});
    return true;
}

// Messages shown by the uninstall.
std::vector<std::u16string> g_messages;

class InInstallTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        InTestInit();
    }

    void SetUp() override {
        // A test that stops at a failed ASSERT skips its own reset, so both hives are made
        // writable before each test.
        OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, false);
        OsPlatRegSetReadOnly(OS_REG_CURRENT_USER, false);
        OsPatchSetLauncherForTest(RecordLaunch);
        OsPatchSetLockFolderForTest(m_dir.path.c_str());
        m_installer = m_dir.path + "/download/Qz.exe";
        fs::create_directories(m_dir.path + "/download");
        // The content "old" lets a test tell whether an install has overwritten the running
        // program.
        Touch(m_installer, "old");
        InSetProgramPathForTest(OsTestProgPath(m_installer).c_str());
        // Caption and text are joined with a bar, as in "Vantreth|Uninstall Successful", so one
        // comparison covers both.
        InSetMessageHook([](const char16_t* caption, const char16_t* text, void*) {
            g_messages.push_back(std::u16string(caption) + u"|" + text);
        }, nullptr);
        g_launches.clear();
        g_messages.clear();
    }

    void TearDown() override {
        InSetMessageHook(nullptr, nullptr);
        InSetProgramPathForTest(nullptr);
        OsPatchSetLauncherForTest(nullptr);
        // Takes back the digest that Install handed over, so the next test starts without trusted
        // bytes.
        OsPatchSetTrusted(nullptr);
        OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, false);
    }

    // Installs the bytes at target; the self-update's trust is given to exactly these bytes.
    bool Install(const std::string& bytes, const std::u16string& target) {
        u32 words[5];
        CptHash(CPT_HASH_SHA1, words, static_cast<u32>(bytes.size()), bytes.data());
        u8 digest[20];
        // The digest is wanted as bytes with the highest byte of each word first, so a word
        // 0x01020304 becomes 1, 2, 3, 4. Copying the words as they lie in memory would reverse
        // each group of four on a little-endian machine.
        for (int i = 0; i < 5; ++i) {
            digest[i * 4] = static_cast<u8>(words[i] >> 24);
            digest[i * 4 + 1] = static_cast<u8>(words[i] >> 16);
            digest[i * 4 + 2] = static_cast<u8>(words[i] >> 8);
            digest[i * 4 + 3] = static_cast<u8>(words[i]);
        }
        // Must come before the install, which refuses bytes whose digest has not been given.
        OsPatchSetTrusted(digest);
        bool ok = InInstallProgram(bytes.data(), static_cast<u32>(bytes.size()), target.c_str(), false);
        if (ok) OsPatchUnlock();  // the real caller ends the process holding it
        return ok;
    }

    // GoogleTest makes a new fixture object for each test, so the home folder and the registry
    // below it are set up anew each time and last until after TearDown.
    InTestHome m_dir{"inst"};
    std::string m_installer;
};

}  // namespace

TEST_F(InInstallTest, TextsTitleAndProductKey) {
    // The index into the installer's texts is the position in IN_TEST_TEXTS, so the order of that
    // table matters.
    for (u32 i = 0; i < IN_TEXT_COUNT; ++i) EXPECT_STREQ(IN_TEST_TEXTS[i], InGetText(i));
    char16_t w[64];
    InGetTextW(IN_TEXT_OK, 64, w);
    EXPECT_EQ(std::u16string(u"OK"), w);
    // Four characters of room hold three letters and the terminator.
    InGetTextW(IN_TEXT_TITLE, 4, w);  // cut to the buffer
    EXPECT_EQ(std::u16string(u"Van"), w);
    EXPECT_EQ(std::u16string(u"Vantreth"), InGetTitle());
    EXPECT_EQ(std::u16string(IN_TEST_PRODUCT_KEY), InGetProductKey());
    EXPECT_EQ(0, memcmp(IN_TEST_GUID, InGetGuid(), 16));
}

// Each statement runs in a child process that has to end with exit code 1, so the state of this
// process stays as it was. The empty pattern accepts any error output.
TEST_F(InInstallTest, MisuseIsAFailedCheck) {
    // The count is the first index past the last text.
    EXPECT_EXIT(InGetText(IN_TEXT_COUNT), testing::ExitedWithCode(1), "");
    // SetUpTestSuite has already initialised the installer, so this is a second initialisation.
    EXPECT_EXIT(InInstallInit(IN_TEST_TEXTS, IN_TEST_GUID), testing::ExitedWithCode(1), "");
    // The mask is 0, so IN_SEE_MASK_UNICODE is missing, which the call insists on.
    InShellExecuteInfo info{0, u"open", u"https://a.invalid/", nullptr, nullptr, 1};
    EXPECT_EXIT(InShellExecuteEx(&info), testing::ExitedWithCode(1), "");
}

TEST_F(InInstallTest, InstallRecordsUnderAllUsersAndStartsTheWrittenCopy) {
    // Neither "games" nor "Vantreth" exists yet; the install has to create both.
    const std::string target = m_dir.path + "/games/Vantreth/Qz.exe";
    ASSERT_TRUE(Install("PROGRAM", OsTestProgPath(target)));
    EXPECT_EQ("PROGRAM", ReadAll(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & S_IWOTH);  // never writable by everyone
    EXPECT_NE(0u, st.st_mode & S_IXOTH);

    EXPECT_EQ(OsTestProgPath(target), RegString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Path"));
    EXPECT_EQ(OsTestProgPath(m_installer), RegString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Src"));
    // The path is in quotes so that one with spaces still reads as a single program name before
    // the -uninstall argument.
    EXPECT_EQ(u"\"" + OsTestProgPath(target) + u"\" -uninstall", RegString(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY, u"UninstallString"));
    EXPECT_EQ(u"Vantreth", RegString(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY, u"DisplayName"));
    // The scope was decided by the first all-users step: no current-user copies.
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, UNINSTALL_KEY));

    char16_t path[IN_PATH_CHARS];
    u32 bits = 0;
    InGetInstallPathEx(IN_PATH_CHARS, path, &bits);
    EXPECT_EQ(OsTestProgPath(target), path);
    EXPECT_EQ(IN_HIVE_BIT_MACHINE, bits);
    // The self-update starts its ".tmp" copy, which moves itself into place at its start.
    ASSERT_EQ(1u, g_launches.size());
    // The started file is Qz.tmp although the recorded path is Qz.exe, so the two checks must not
    // be merged.
    EXPECT_EQ(OsTestProgPath(m_dir.path + "/games/Vantreth/Qz.tmp"), g_launches[0].program);
}

TEST_F(InInstallTest, UntrustedProgramBytesInstallNothing) {
    const std::string target = m_dir.path + "/games/Vantreth/Qz.exe";
    // InInstallProgram is called directly here, because the fixture's Install would first give the
    // trust that this test withholds.
    OsPatchSetTrusted(nullptr);
    EXPECT_FALSE(InInstallProgram("PROGRAM", 7, OsTestProgPath(target).c_str(), false));
    struct stat st;
    EXPECT_NE(0, stat(target.c_str(), &st));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY));
    EXPECT_TRUE(g_launches.empty());
}

TEST_F(InInstallTest, ReadOnlyMachineHiveRecordsUnderTheCurrentUserOnly) {
    // With this hive closed the all-users steps fail, which is what moves the installation to the
    // current user.
    OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, true);
    const std::string target = m_dir.path + "/home/Vantreth/Qz.exe";
    ASSERT_TRUE(Install("P2", OsTestProgPath(target)));
    // Writable again before the values further down are set: they could now reach the machine
    // hive, so its missing product key shows that the place of the installation decides where they
    // go.
    OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, false);

    // Looks at the parent of the product key, so a half-made key path would be noticed too.
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, u"Software\\Halberin"));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY));
    EXPECT_EQ(OsTestProgPath(target), RegString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Path"));
    EXPECT_EQ(OsTestProgPath(m_installer), RegString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Src"));
    EXPECT_EQ(u"\"" + OsTestProgPath(target) + u"\" -uninstall", RegString(OS_REG_CURRENT_USER, UNINSTALL_KEY, u"UninstallString"));
    EXPECT_EQ(u"Vantreth", RegString(OS_REG_CURRENT_USER, UNINSTALL_KEY, u"DisplayName"));

    char16_t path[IN_PATH_CHARS];
    u32 bits = 0;
    InGetInstallPathEx(IN_PATH_CHARS, path, &bits);
    EXPECT_EQ(IN_HIVE_BIT_USER, bits);

    // Later recorded values go where the installation is recorded.
    EXPECT_EQ(-1, InGetTerritory());
    InSetTerritory(4);
    InSetChapter(2);
    EXPECT_EQ(4, InGetTerritory());
    // A chapter is recorded as the string "1" under a value name that holds its number.
    EXPECT_EQ(u"1", RegString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Chapter 2"));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY));
}

// The running file keeps its old content and the new bytes wait beside it as Qz.tmp, while the
// registry already names the final Qz.exe.
TEST_F(InInstallTest, InstallingOverTheRunningProgramWritesTheTmpCopy) {
    ASSERT_TRUE(Install("NEW", OsTestProgPath(m_installer)));
    EXPECT_EQ("old", ReadAll(m_installer));
    EXPECT_EQ("NEW", ReadAll(m_dir.path + "/download/Qz.tmp"));
    EXPECT_EQ(OsTestProgPath(m_installer), RegString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Path"));
    ASSERT_EQ(1u, g_launches.size());
    EXPECT_EQ(OsTestProgPath(m_dir.path + "/download/Qz.tmp"), g_launches[0].program);
}

TEST_F(InInstallTest, RefusedOrFailedInstallLeavesNothingAndStartsNothing) {
    Touch(m_dir.path + "/afile");
    // Both targets go through the fixture's Install, so their bytes are trusted and the refusal
    // comes from the path.
    const std::string cases[] = {
        m_dir.path + "/" + std::string(300, 'a') + "/Qz.exe",  // longer than a path may be
        m_dir.path + "/afile/sub/Qz.exe",                       // its folder cannot be made
    };
    for (const std::string& target : cases) {
        EXPECT_FALSE(Install("P", OsTestProgPath(target))) << target;
        // The cases share one registry, so anything left by the first would also show up in the
        // second.
        EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, u"Software\\Halberin"));
        EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, u"Software\\Halberin"));
        EXPECT_TRUE(g_launches.empty());
    }
}

TEST_F(InInstallTest, UninstallRemovesTheCurrentUserRecordSharedStepsAndFilesOnly) {
    OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, true);
    const std::string folder = m_dir.path + "/inst/Vantreth";
    ASSERT_TRUE(Install("P3", OsTestProgPath(folder + "/Qz.exe")));
    // Opened again so that the uninstall would be able to delete the all-users entry made next;
    // that the entry survives is then due to the scope and not to a closed hive.
    OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, false);
    // An all-users uninstall entry of the same name that this installation did not make.
    ASSERT_EQ(0, OsPlatRegCreateKey(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY));
    ASSERT_EQ(0, OsPlatRegSetString(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY, u"DisplayName", u"kept"));
    // The first four are files the uninstall takes with it. The last one is not among them, and it
    // also keeps the folder from being empty.
    for (const char* f : {"Qz.dat", "Qz.tmp", "a.log", "b.log", "notes.txt"}) Touch(folder + "/" + f);

    InUninstall();

    EXPECT_FALSE(fs::exists(folder + "/Qz.exe"));
    for (const char* f : {"Qz.dat", "Qz.tmp", "a.log", "b.log"}) EXPECT_FALSE(fs::exists(folder + "/" + f)) << f;
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY));
    EXPECT_FALSE(OsPlatRegKeyExists(OS_REG_CURRENT_USER, UNINSTALL_KEY));
    EXPECT_EQ(u"kept", RegString(OS_REG_LOCAL_MACHINE, UNINSTALL_KEY, u"DisplayName"));
    ASSERT_EQ(1u, g_messages.size());
    EXPECT_EQ(u"Vantreth|Uninstall Successful", g_messages[0]);

    // Uninstalling the running program itself: with the folder emptied the folder goes as well;
    // nothing recorded: nothing shown.
    ASSERT_TRUE(Install("P4", OsTestProgPath(folder + "/Qz.exe")));
    // This was the one file that held the folder back; without it the uninstall can remove the
    // folder as well.
    fs::remove(folder + "/notes.txt");
    // From here on the installed copy counts as the running program, so the uninstall has to
    // remove its own file.
    InSetProgramPathForTest(OsTestProgPath(folder + "/Qz.exe").c_str());
    InUninstall();
    EXPECT_FALSE(fs::exists(folder));
    g_messages.clear();
    InUninstall();
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(InInstallTest, RecordedValuesAreReadCurrentUserFirst) {
    char16_t buf[IN_PATH_CHARS];
    // Starts at a value other than 0, so the 0 expected below proves that the call writes its
    // output even when nothing is recorded.
    u32 bits = 7;
    InGetInstallPathEx(IN_PATH_CHARS, buf, &bits);
    EXPECT_EQ(0u, bits);
    EXPECT_EQ(u'\0', buf[0]);
    EXPECT_EQ(-1, InGetTerritory());
    InSetTerritory(3);  // no installation recorded: written nowhere
    EXPECT_EQ(-1, InGetTerritory());

    // Path and Territory get different values in the two hives and CD is set for all users alone,
    // so each result shows which hive it came from.
    OsPlatRegCreateKey(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY);
    OsPlatRegCreateKey(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY);
    OsPlatRegSetString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"CD", u"\\media\\disc1");
    OsPlatRegSetString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Path", u"\\opt\\a\\..\\b\\Qz.exe");
    OsPlatRegSetU32(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Territory", 5);
    OsPlatRegSetString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Path", u"\\home\\u\\Qz.exe");
    OsPlatRegSetU32(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Territory", 2);
    // The current user has no such value, so the read goes on to the machine hive.
    InGetCdSource(buf, IN_PATH_CHARS);
    EXPECT_EQ(std::u16string(u"\\media\\disc1"), buf);
    InGetInstallPathEx(IN_PATH_CHARS, buf, &bits);
    EXPECT_EQ(std::u16string(u"\\home\\u\\Qz.exe"), buf);
    // The bits name both hives that record a path, although the path itself comes from the current
    // user's.
    EXPECT_EQ(IN_HIVE_BIT_MACHINE | IN_HIVE_BIT_USER, bits);
    EXPECT_EQ(2, InGetTerritory());
    // With the product recorded in both hives the chapter is written to both, unlike a read, which
    // stops at the first hive that has the value.
    InSetChapter(3);
    EXPECT_EQ(u"1", RegString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Chapter 3"));
    EXPECT_EQ(u"1", RegString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Chapter 3"));

    // Without the current user's path the all-users one is used, and "a\.." is resolved on the way
    // out.
    OsPlatRegDeleteValue(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Path");
    InGetInstallPath(IN_PATH_CHARS, buf);
    EXPECT_EQ(std::u16string(u"\\opt\\b\\Qz.exe"), buf);  // made full

    // A recorded path longer than a path may be counts as none (cut, it would name another file).
    const std::u16string longPath = u"\\opt\\" + std::u16string(300, u'a') + u"\\Qz.exe";
    // The path has 312 characters: 5 for "\opt\", 300 for the long name and 7 for "\Qz.exe".
    OsPlatRegSetString(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY, u"Path", longPath.c_str());
    InGetInstallPathEx(IN_PATH_CHARS, buf, &bits);
    EXPECT_EQ(u'\0', buf[0]);
    EXPECT_EQ(0u, bits);
    // As the path counts as none, the uninstall finds no installation: it shows no message and
    // leaves the product key in place.
    InUninstall();
    EXPECT_TRUE(g_messages.empty());
    EXPECT_TRUE(OsPlatRegKeyExists(OS_REG_LOCAL_MACHINE, IN_TEST_PRODUCT_KEY));
}

TEST_F(InInstallTest, SelfDeleteRemovesTheProgramAndItsFolderOnceEmpty) {
    for (bool otherFile : {false, true}) {
        const std::string folder = m_dir.path + "/self";
        fs::create_directories(folder);
        Touch(folder + "/Qz.exe");
        if (otherFile) Touch(folder + "/keep.txt");
        // The file has to be gone when the call returns, since the next line already looks for it.
        InScheduleSelfDelete(OsTestProgPath(folder + "/Qz.exe").c_str());
        EXPECT_FALSE(fs::exists(folder + "/Qz.exe"));
        // The folder stays exactly when another file is in it.
        EXPECT_EQ(otherFile, fs::exists(folder));
        fs::remove_all(folder);
    }
}

TEST_F(InInstallTest, UserDataFolderAndAccess) {
    char16_t dir[IN_PATH_CHARS];
    InGetUserDataDir(dir, IN_PATH_CHARS);
    // The folder is the home folder with the title as its last part.
    EXPECT_EQ(OsTestProgPath(m_dir.path) + u"\\Vantreth", dir);
    EXPECT_TRUE(InVerifyAccess());
}

// ---- The list's scope rules, with actions that record what is done to them ----

namespace {

// A step with a fixed outcome that writes "P" or "R" and its letter to the log when it is
// performed or removed. It keeps a bare pointer to the log, so the log must live longer than the
// list holding the step.
struct Fake : InAction {
    Fake(u32 flags, bool ok, std::string* log, char id) : InAction(flags), ok(ok), log(log), id(id) {}
    bool Perform() override {
        *log += std::string("P") + id + " ";
        return ok;
    }
    void Remove() override { *log += std::string("R") + id + " "; }
    bool ok;
    std::string* log;
    char id;
};

struct Step {
    u32 flags;
    bool ok;
};

}  // namespace

// In the third case b succeeds and fixes the all-users scope, c is skipped, and d fails, so d, b
// and a are removed in that order; the failing step is removed too. In the last case a fails
// before any scope is fixed and merely moves the scope, so it is not removed when b then stops the
// run.
TEST(InActionList, ScopeFallBackAndRollBack) {
    constexpr u32 M = IN_ACTION_ALL_USERS, U = IN_ACTION_CURRENT_USER, O = IN_ACTION_OPTIONAL;
    struct Case {
        std::vector<Step> steps;
        bool result;
        const char* log;
    } cases[] = {
        // A failed all-users step falls back to the current user; later all-users steps are skipped.
        {{{0, true}, {M, false}, {U, true}, {M, true}, {U, true}}, true, "Pa Pb Pc Pe "},
        // ... and the reverse.
        {{{U, false}, {M, true}, {U, true}}, true, "Pa Pb "},
        // A success decides the scope; a later failure of that scope stops and rolls back, last
        // first, skipping the other scope's steps.
        {{{0, true}, {M, true}, {U, true}, {M, false}, {0, true}}, false, "Pa Pb Pd Rd Rb Ra "},
        // Optional failures go on, also unscoped ones.
        {{{O, false}, {M | O, true}, {U | O, true}, {0, true}}, true, "Pa Pb Pd "},
        // A required unscoped failure before any scope: rolls back everything done so far.
        {{{M, false}, {0, false}, {U, true}}, false, "Pa Pb Rb "},
    };
    for (const Case& c : cases) {
        // Declared before the list, so it is destroyed after it.
        std::string log;
        InActionList list;
        // Letters follow the position in the list and a skipped step still uses one up: "Pa Pb Pc
        // Pe" shows that d was passed over.
        char id = 'a';
        for (const Step& s : c.steps) list.Add(new Fake(s.flags, s.ok, &log, id++));
        EXPECT_EQ(c.result, InActionListPerform(&list)) << c.log;
        EXPECT_EQ(c.log, log);
        // The list is left empty after a success and after a rollback alike.
        EXPECT_TRUE(list.actions.empty());
    }
}

// Step a has no scope and goes in each case, b needs the machine bit and c the user bit. Step d
// carries both scopes, so either bit is enough, and with both bits set it is still removed just
// once.
TEST(InActionList, RemoveWholeListInReverseForTheGivenHives) {
    constexpr u32 M = IN_ACTION_ALL_USERS, U = IN_ACTION_CURRENT_USER;
    struct Case {
        u32 hiveBits;
        const char* log;
    } cases[] = {
        {IN_HIVE_BIT_USER, "Rd Rc Ra "},
        {IN_HIVE_BIT_MACHINE, "Rd Rb Ra "},
        {IN_HIVE_BIT_MACHINE | IN_HIVE_BIT_USER, "Rd Rc Rb Ra "},
    };
    for (const Case& c : cases) {
        std::string log;
        InActionList list;
        list.Add(new Fake(0, true, &log, 'a'));
        list.Add(new Fake(M | IN_ACTION_OPTIONAL, true, &log, 'b'));
        list.Add(new Fake(U, true, &log, 'c'));
        list.Add(new Fake(M | U, true, &log, 'd'));
        InActionListRemove(&list, c.hiveBits);
        EXPECT_EQ(c.log, log);
    }
}

// ---- Desktop entries, shell ----

TEST_F(InInstallTest, ShortcutsAreDesktopEntries) {
    const std::u16string folder = OsTestProgPath(m_dir.path);
    InActionList list;
    // The line break is dropped from the Name line, as otherwise "X=1" would become an entry of
    // its own, but it stays in the file name. The two spaces between the arguments make no empty
    // argument, and each argument gets its own quotes.
    list.Add(InActionShortcut(0, folder.c_str(), u"Vantreth\nX=1", u"\\opt\\My Game\\Qz.exe", u"-mce  -image"));
    list.Add(InActionUrlShortcut(0, folder.c_str(), u"Vantreth Web Site", "https://www.example.invalid/"));
    // Quote and dollar sign need a backslash inside a quoted Exec argument, and that backslash is
    // doubled because the entry's string value is unescaped first. The percent sign is doubled
    // because a single one starts a field code.
    list.Add(InActionShortcut(IN_ACTION_OPTIONAL, folder.c_str(), u"Odd", u"\\opt\\a\"$b%\\Qz.exe", nullptr));
    ASSERT_TRUE(InActionListPerform(&list));
    EXPECT_EQ("[Desktop Entry]\nType=Application\nName=VantrethX=1\nExec=\"/opt/My Game/Qz.exe\" \"-mce\" \"-image\"\n",
              ReadAll(m_dir.path + "/Vantreth\nX=1.desktop"));
    EXPECT_EQ("[Desktop Entry]\nType=Link\nName=Vantreth Web Site\nURL=https://www.example.invalid/\n",
              ReadAll(m_dir.path + "/Vantreth Web Site.desktop"));
    EXPECT_EQ("[Desktop Entry]\nType=Application\nName=Odd\nExec=\"/opt/a\\\\\"\\\\$b%%/Qz.exe\"\n",
              ReadAll(m_dir.path + "/Odd.desktop"));

    InActionList gone;
    // Removal finds the file by folder and name, so the address given here doesn't matter. The
    // step has no scope, so it is removed even with no hive bit set.
    gone.Add(InActionUrlShortcut(0, folder.c_str(), u"Vantreth Web Site", "x"));
    InActionListRemove(&gone, 0);
    EXPECT_FALSE(fs::exists(m_dir.path + "/Vantreth Web Site.desktop"));
}

TEST_F(InInstallTest, ShellExecuteOpensOnlyThroughTheDesktopOpener) {
    // Static so that the hook can use it without a capture, and cleared because it would keep its
    // content if the test ran again in the same process.
    static std::vector<std::string> opened;
    opened.clear();
    OsPlatShellSetOpenHook([](const char* target, void*) { opened.push_back(target); }, nullptr);
    // The verb is compared without regard to case, a path is turned into host form while a web
    // address is passed on as it is, and another verb or an empty target is refused. A null last
    // field means that the opener must not be called.
    struct Case {
        const char16_t* verb;
        const char16_t* file;
        bool result;
        const char* opened;
    } cases[] = {
        {u"open", u"https://www.example.invalid/", true, "https://www.example.invalid/"},
        {u"OPEN", u"\\home\\u\\read me.txt", true, "/home/u/read me.txt"},
        {u"runas", u"\\usr\\bin\\true", false, nullptr},
        {u"open", u"", false, nullptr},
    };
    for (const Case& c : cases) {
        opened.clear();
        InShellExecuteInfo info{IN_SEE_MASK_UNICODE, c.verb, c.file, nullptr, nullptr, 1};
        EXPECT_EQ(c.result, InShellExecuteEx(&info));
        if (c.opened) {
            ASSERT_EQ(1u, opened.size());
            EXPECT_EQ(c.opened, opened[0]);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
    OsPlatShellSetOpenHook(nullptr, nullptr);
}

// The step itself fails in both lists; just the optional flag makes the first list succeed.
TEST_F(InInstallTest, GameRegistryStepFailsAndIsOptionalInUse) {
    InActionList list;
    list.Add(InActionGameExplorer(IN_ACTION_OPTIONAL, IN_TEST_GUID, u"\\opt\\Qz.exe"));
    EXPECT_TRUE(InActionListPerform(&list));
    InActionList required;
    required.Add(InActionGameExplorer(0, IN_TEST_GUID, u"\\opt\\Qz.exe"));
    EXPECT_FALSE(InActionListPerform(&required));
}

// ---- Install-folder tree ----

TEST_F(InInstallTest, FolderTreeListsVisibleFoldersAndSelectsWithTheTitle) {
    const std::string base = m_dir.path + "/tree";
    // "c/deeper" gives c a subfolder while A and b have none. The hidden folder and the file below
    // are there to be left out of the tree.
    for (const char* d : {"b", "A", "c/deeper", ".hidden"}) fs::create_directories(base + "/" + d);
    Touch(base + "/file.txt");

    InFolderDialog dialog;
    InFolderInit(&dialog, u"\\opt\\Vantreth");
    EXPECT_EQ(std::u16string(u"Select installation folder"), dialog.title);
    EXPECT_EQ(std::u16string(u"&Location"), dialog.locationLabel);
    EXPECT_EQ(std::u16string(u"\\opt\\Vantreth"), dialog.edit);
    i32 item = InFolderFillRoot(&dialog);
    EXPECT_TRUE(dialog.items[item].hasButton);
    // Walk down to the test folder.
    std::string walked;
    // The first part of an absolute path is "/", which the root item already stands for. Each
    // further part is inserted below the item made just before.
    for (const auto& part : fs::path(base)) {
        if (part == "/") continue;
        item = InFolderInsertItem(&dialog, item, OsTestProgPath(part.string()).c_str());
        ASSERT_GE(item, 0) << part;
    }
    // The tree takes visible folders alone: a plain file and a hidden folder both give -1,
    // although they exist on disk.
    EXPECT_EQ(-1, InFolderInsertItem(&dialog, item, u"file.txt"));
    EXPECT_EQ(-1, InFolderInsertItem(&dialog, item, u".hidden"));

    InFolderOnExpanding(&dialog, item);
    std::vector<std::u16string> names;
    // The children are indexes into dialog.items, so the names are looked up there; they come
    // sorted and not in the order of creation.
    for (i32 k : dialog.items[item].children) names.push_back(dialog.items[k].name);
    EXPECT_EQ((std::vector<std::u16string>{u"A", u"b", u"c"}), names);
    i32 a = dialog.items[item].children[0];
    i32 c = dialog.items[item].children[2];
    // The button tells whether a folder has subfolders to show, so A has none and c has one;
    // expanding A changes nothing about that.
    EXPECT_FALSE(dialog.items[a].hasButton);
    EXPECT_TRUE(dialog.items[c].hasButton);
    InFolderOnExpanding(&dialog, a);
    EXPECT_FALSE(dialog.items[a].hasButton);

    // Choosing a folder appends the title to it, so the program gets a folder of its own.
    InFolderOnSelChanged(&dialog, c);
    EXPECT_EQ(OsTestProgPath(base) + u"\\c\\Vantreth", dialog.edit);
    // No selection brings back the path the dialog was opened with.
    InFolderOnSelChanged(&dialog, -1);
    EXPECT_EQ(std::u16string(u"\\opt\\Vantreth"), dialog.edit);

    InFolderOnDeleteItem(&dialog, c);
    EXPECT_EQ(2u, dialog.items[item].children.size());

    // OK ends the dialog only when the folder check accepts the path.
    static bool accept;
    InFolderSetValidator([](InFolderDialog*, u32, char16_t*) { return accept; });
    accept = false;
    InFolderOnOk(&dialog);
    EXPECT_FALSE(dialog.ended);
    accept = true;
    InFolderOnOk(&dialog);
    EXPECT_TRUE(dialog.ended && dialog.accepted);
    EXPECT_EQ(std::u16string(u"\\opt\\Vantreth"), dialog.result);
    InFolderSetValidator(nullptr);
    InFolderDestroy(&dialog);
    EXPECT_TRUE(dialog.items.empty());
}

// A test's private home gives the run's own home back: later tests must not resolve the real one.
TEST(InTestHomeTest, EndingRestoresTheHomeThatWasSet) {
    const char* before = getenv("QZ_HOME");
    // Copied before the variable is overwritten, because the pointer from getenv need not stay
    // valid after setenv.
    const std::string outer = before ? before : "";
    // A known outer value makes the check work whether or not the run had a home set.
    setenv("QZ_HOME", "/tmp/in-test-home-outer", 1);
    {
        // Lives in its own block, so its destructor has run before the variable is checked again.
        InTestHome home("outer-restore");
        EXPECT_EQ(std::string(getenv("QZ_HOME")), home.path);
    }
    ASSERT_NE(getenv("QZ_HOME"), nullptr);
    EXPECT_STREQ(getenv("QZ_HOME"), "/tmp/in-test-home-outer");
    if (before)
        setenv("QZ_HOME", outer.c_str(), 1);
    else
        unsetenv("QZ_HOME");
    // The home's destructor reloaded the settings while the test's value was still set, so they
    // are read again once the run's own value is back.
    PlatConfigReload();
}
