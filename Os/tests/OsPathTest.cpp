/*
 * Checks that path functions written for 16-bit, backslash-separated names behave properly on a
 * system whose calls take byte strings with slashes. Tests that need files build them with the
 * system's own calls below a temporary folder, convert the names to program form, run the
 * function, then inspect the result through stat or convert it back. Output buffers are often
 * filled with junk first, so a function that leaves one untouched is noticed. The current
 * directory, the environment and the loaded platform configuration belong to the whole process, so
 * tests that change them put them back for the tests that follow.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Os/tests/ExeTestReport.h"
#include "Os/OsPath.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/PlatConfig.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Wraps the text in a string object so that EXPECT_EQ compares characters; two char16_t pointers
// would be compared by address.
std::u16string S(const char16_t* s) {
    return s;
}

// A system path in program form ("/tmp/x" -> "\tmp\x").
std::u16string Prog(const std::string& sys) {
    char16_t buf[PATHCONV_SYS_SIZE];
    // EXPECT rather than ASSERT, because a failing ASSERT does a plain return, which a function
    // with a result cannot contain. The test still fails, and the caller gets an empty string,
    // since a refused conversion empties the buffer.
    EXPECT_TRUE(PathConvFromSys(buf, PATHCONV_SYS_SIZE, sys.c_str()));
    return buf;
}

// The inverse of Prog: "\tmp\x" becomes "/tmp/x", as bytes that stat, mkdir and ofstream accept.
std::string Sys(const std::u16string& prog) {
    char buf[PATHCONV_SYS_SIZE];
    EXPECT_TRUE(PathConvToSys(buf, sizeof buf, prog.c_str()));
    return buf;
}

// Gives failure messages a printable form. It goes through the system conversion, so "\etc\x" is
// shown as "/etc/x".
std::string Narrow(const std::u16string& s) {
    return Sys(s);
}

// Uses stat, which follows links, so a link to a directory counts as one. A missing path gives
// false, which lets the tests use it to prove a removal.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces the content of an existing file. The parent directory has to exist already: a failed
// open is not reported here and would show up only in later checks.
void Touch(const std::string& p, const std::string& content = "x") {
    std::ofstream(p) << content;
}

// Sets or clears an environment variable for one scope.
struct EnvScope {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set to an empty string; the two are
    // restored differently.
    bool had;
    // A null value means the variable is to be absent for the scope, not empty.
    EnvScope(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        // Copied before the change below, because setenv and unsetenv may invalidate the storage
        // that getenv points into.
        if (had) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~EnvScope() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Converts in both directions, so a pair that is wrong in the same way both times still fails
// against the literal form. A byte that is not valid UTF-8 becomes 0xDC00 plus the byte: 0xFF
// turns into 0xDCFF. ED A0 80 would spell a surrogate, which UTF-8 forbids, so it arrives as three
// such units and not as one 0xD800.
TEST(PathConv, RoundTripsAnySystemName) {
    struct Case {
        const char* sys;
        const char16_t* prog;
    } cases[] = {
        {"/home/u/x.txt", u"\\home\\u\\x.txt"},
        {"rel/dir/", u"rel\\dir\\"},
        {"/h\xC3\xA9/\xE2\x82\xAC", u"\\h\u00E9\\\u20AC"},
        {"/\xF0\x9F\x98\x80", u"\\\U0001F600"},
        // Bytes that are not UTF-8 come in as lone units and go out as the same bytes.
        {"/bad\xFF\xC3", u"\\bad\xDCFF\xDCC3"},
        {"/\xED\xA0\x80", u"\\\xDCED\xDCA0\xDC80"},
    };
    for (const Case& c : cases) {
        char16_t prog[64];
        ASSERT_TRUE(PathConvFromSys(prog, 64, c.sys));
        EXPECT_EQ(S(prog), S(c.prog));
        char sys[64];
        ASSERT_TRUE(PathConvToSys(sys, sizeof sys, prog));
        EXPECT_EQ(std::string(sys), std::string(c.sys));
    }
    // An unpaired surrogate of our own goes out unit by unit.
    char sys[16];
    // 0xD800 is not one of the units that stand for a raw byte, so it is written as a three-byte
    // sequence. Reading those bytes back gives three units, as in the last case above, so this
    // direction does not round-trip.
    ASSERT_TRUE(PathConvToSys(sys, sizeof sys, u"\xD800"));
    EXPECT_EQ(std::string(sys), "\xED\xA0\x80");
}

// Sizes include the terminator. "/abcd" takes 5 bytes plus 1 and just fits in 6, while "/abcde"
// needs 7. A result that does not fit is refused and the buffer emptied, so a caller that ignores
// the return value cannot go on with a cut path.
TEST(PathConv, RefusesWhatDoesNotFit) {
    char sys[6] = "zzzzz";
    EXPECT_TRUE(PathConvToSys(sys, 6, u"\\abcd"));
    EXPECT_FALSE(PathConvToSys(sys, 6, u"\\abcde"));
    EXPECT_EQ(sys[0], 0);
    // The euro sign takes three bytes in UTF-8 and needs a fourth for the terminator, so a size of
    // 3 is one short.
    EXPECT_FALSE(PathConvToSys(sys, 3, u"\u20AC"));  // a cut character is never written
    char16_t prog[4] = u"zzz";
    // "/abc" needs five units with its terminator, one more than the buffer has.
    EXPECT_FALSE(PathConvFromSys(prog, 4, "/abc"));
    EXPECT_EQ(prog[0], 0);
    // With size 0 there is no room even for a terminator, so just the return value is checked.
    EXPECT_FALSE(PathConvFromSys(prog, 0, "a"));
}

// What a person reads carries this system's separators, and the same text the system path has.
TEST(PathConv, ShownFormUsesTheSystemSeparators) {
    struct Case {
        const char16_t* prog;
        u32 size;
        const char16_t* shown;
    } cases[] = {
        {u"\\tmp\\qz-1\\Qz.dat", 64, u"/tmp/qz-1/Qz.dat"},
        {u"rel\\dir\\", 64, u"rel/dir/"},
        {u"\\h\u00E9\\\U0001F600", 64, u"/h\u00E9/\U0001F600"},
        {u"", 64, u""},
        {u"\\abcdef", 5, u"/abc"},  // cut to the room given
        {u"\\a", 1, u""},
    };
    // Unlike the system conversion, this one cuts instead of refusing: size 5 leaves four
    // characters of "/abcdef" and a terminator, and size 1 leaves the terminator alone.
    for (const Case& c : cases) {
        char16_t shown[64];
        // Compares addresses: the function returns the buffer it was given, so a call can stand
        // directly inside an expression.
        EXPECT_EQ(shown, PathConvToShown(shown, c.size, c.prog));
        EXPECT_EQ(S(c.shown), S(shown));
    }
    // In place, and the same characters as the system form.
    char16_t path[] = u"\\home\\u\\x.txt";
    PathConvToShown(path, 64, path);
    char sys[64];
    ASSERT_TRUE(PathConvToSys(sys, sizeof sys, path));
    EXPECT_EQ(std::string("/home/u/x.txt"), std::string(sys));
    EXPECT_EQ(S(u"/home/u/x.txt"), S(path));
}

// The names being folded do not exist; ".." is resolved as text, without asking the file system.
// Folding stops at the root, which may be "\", a drive or a server with its share: in
// "C:\a\..\..\b" the first ".." removes "a", the second has nothing left to remove, and "C:\b"
// remains. A trailing separator in the input is kept.
TEST(PathFullName, LexicalTable) {
    OsTestFolder tmp("fullname");
    const std::u16string base = Prog(tmp.path);
    // Cuts the last component off the base, giving what ".." must resolve to.
    const std::u16string parent = base.substr(0, base.rfind(u'\\'));
    struct Case {
        const char16_t* in;
        std::u16string want;
    } cases[] = {
        {u"a\\b\\..\\c", base + u"\\a\\c"},
        {u".\\x\\", base + u"\\x\\"},
        {u"x/./y", base + u"\\x\\y"},
        {u"..", parent},
        {u"\\etc\\.\\x", u"\\etc\\x"},
        {u"/", u"\\"},
        {u"\\..\\..", u"\\"},
        {u"C:\\a\\..\\..\\b", u"C:\\b"},
        {u"C:", u"C:\\"},
        {u"\\\\srv\\share\\a\\..\\..", u"\\\\srv\\share"},
        {u"\\\\srv\\share\\d\\", u"\\\\srv\\share\\d\\"},
    };
    for (const Case& c : cases) {
        char16_t out[PATH_MAX_CHARS] = u"junk";
        EXPECT_TRUE(PathGetFullNameIn(out, c.in, PATH_MAX_CHARS, base.c_str())) << Narrow(c.in);
        EXPECT_EQ(S(out), c.want) << Narrow(c.in);
    }
}

TEST(PathFullName, FailuresGiveAnEmptyResult) {
    OsTestFolder tmp("fullfail");
    const std::u16string base = Prog(tmp.path);
    char16_t out[PATH_MAX_CHARS] = u"junk";
    EXPECT_FALSE(PathGetFullNameIn(out, u"", PATH_MAX_CHARS, base.c_str()));
    EXPECT_EQ(out[0], 0);
    out[0] = u'j';
    // The base itself must be an existing directory, although the name joined to it need not
    // exist. A missing base and, below, a base that is a plain file are both refused.
    EXPECT_FALSE(PathGetFullNameIn(out, u"x", PATH_MAX_CHARS, (base + u"\\missing").c_str()));
    EXPECT_EQ(out[0], 0);
    Touch(tmp.path + "/file");
    out[0] = u'j';
    EXPECT_FALSE(PathGetFullNameIn(out, u"x", PATH_MAX_CHARS, (base + u"\\file").c_str()));
    EXPECT_EQ(out[0], 0);
    // A result that does not fit, including its terminator.
    out[0] = u'j';
    // Five characters and the terminator need six units, so 5 fails and 6 is the smallest size
    // that works.
    EXPECT_FALSE(PathGetFullName(out, u"\\abcd", 5));
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(PathGetFullName(out, u"\\abcd", 6));
    // Far more ".." than components never leaves the root; a huge input fails cleanly.
    std::u16string ups;
    // Adds 9000 characters of "..\", far more than the output can hold. The call must still
    // succeed, because the size limit applies to the folded result "\b" and not to the input.
    for (int i = 0; i < 3000; ++i) ups += u"..\\";
    EXPECT_TRUE(PathGetFullName(out, (u"\\a\\" + ups + u"b").c_str(), PATH_MAX_CHARS));
    EXPECT_EQ(S(out), S(u"\\b"));
    // Nothing in this name can be folded away, so here the result itself is too long.
    std::u16string huge(5000, u'n');
    EXPECT_FALSE(PathGetFullName(out, (u"\\" + huge).c_str(), PATH_MAX_CHARS));
}

TEST(PathFullName, RelativeNamesUseTheCurrentDirectoryWhichStaysPut) {
    OsTestFolder tmp("fullcwd");
    char16_t cwd[PATH_MAX_CHARS];
    GetDir(cwd, PATH_MAX_CHARS);
    ASSERT_NE(cwd[0], 0);
    char16_t out[PATH_MAX_CHARS] = u"name\\..\\f.txt";
    // Input and output are the same buffer, so the function may not overwrite the input before it
    // has finished reading it.
    ASSERT_TRUE(PathGetFullName(out, out, PATH_MAX_CHARS));  // in place
    // At the root the current directory already ends in a separator, so a second one must not be
    // expected.
    EXPECT_EQ(S(out), S(cwd) + (S(cwd) == u"\\" ? u"" : u"\\") + u"f.txt");

    // Resolving against a given base must not be done by switching to that directory, which would
    // affect the whole process; the comparison with cwd below checks this.
    ASSERT_TRUE(PathGetFullNameIn(out, u"f.txt", PATH_MAX_CHARS, Prog(tmp.path).c_str()));
    char16_t after[PATH_MAX_CHARS];
    GetDir(after, PATH_MAX_CHARS);
    EXPECT_EQ(S(after), S(cwd));

    // SetDir changes it for real; restore afterwards.
    ASSERT_TRUE(SetDir(Prog(tmp.path).c_str()));
    GetDir(after, PATH_MAX_CHARS);
    EXPECT_EQ(S(after), Prog(tmp.path));
    EXPECT_FALSE(SetDir((Prog(tmp.path) + u"\\missing").c_str()));
    // Also shows that the failed SetDir above did no lasting harm: the saved name still works.
    // Later tests that resolve relative names depend on this step.
    ASSERT_TRUE(SetDir(cwd));
}

// A null module stands for the running program. The expected values contain its file name, so
// renaming the test binary from os_tests breaks this test.
TEST(PathFolders, ModuleName) {
    char16_t name[PATH_MAX_CHARS], dir[PATH_MAX_CHARS];
    const u32 n = GetModuleName(nullptr, name, PATH_MAX_CHARS);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, S(name).size());
    EXPECT_EQ(name[0], u'\\');
    EXPECT_NE(S(name).find(u"os_tests"), std::u16string::npos);
    PathGetModuleDir(dir, PATH_MAX_CHARS);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(S(name).rfind(S(dir), 0), 0u);
    EXPECT_EQ(S(dir).back(), u'\\');
    // The directory, with its final separator, and the bare file name must add up to the full
    // path, with nothing lost or doubled between them.
    EXPECT_EQ(S(dir).size() + S(u"os_tests").size(), S(name).size());

    char16_t small[4] = u"zzz";
    // A module name that does not fit is not cut: the result is 0 and an empty buffer.
    EXPECT_EQ(GetModuleName(nullptr, small, 4), 0u);
    EXPECT_EQ(small[0], 0);

    char16_t cwd[PATH_MAX_CHARS];
    GetDir(cwd, PATH_MAX_CHARS);
    ASSERT_TRUE(SetDirToModuleDir());
    char16_t now[PATH_MAX_CHARS];
    GetDir(now, PATH_MAX_CHARS);
    // GetDir reports the directory without the trailing separator that PathGetModuleDir adds.
    EXPECT_EQ(S(now) + u"\\", S(dir));
    ASSERT_TRUE(SetDir(cwd));
}

TEST(PathFolders, TempDir) {
    char16_t out[PATH_MAX_CHARS];
    {
        EnvScope env("TMPDIR", "/var/tmp/qz/");
        // Returns the length without the terminator: "\var\tmp\qz\" has 12 characters. The test
        // does not create that folder.
        EXPECT_EQ(GetTempDir(out, PATH_MAX_CHARS), 12u);
        EXPECT_EQ(S(out), S(u"\\var\\tmp\\qz\\"));
        // Too small: the fixed fallback, cut, and 0.
        EXPECT_EQ(GetTempDir(out, 5), 0u);
        // Size 5 holds the first four characters of the fallback and the terminator. The text is
        // still filled in, so the returned 0 is what tells the caller about the failure.
        EXPECT_EQ(S(out), S(u"C:\\t"));
    }
    {
        EnvScope env("TMPDIR", "relative");  // not a folder we can trust
        GetTempDir(out, PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(u"\\tmp\\"));
    }
}

// The rows give the order of precedence: QZ_HOME, then XDG_DATA_HOME if it is absolute, then
// ".local/share" below HOME, and an empty result when none is set. A trailing separator is
// dropped, so "/q/home/" gives "\q\home".
TEST(PathFolders, PersonalDirFollowsTheDataHome) {
    struct Case {
        const char *qzHome, *dataHome, *home;
        const char16_t* want;
    } cases[] = {
        {"/q/home/", "/x/data", "/h", u"\\q\\home"},
        {nullptr, "/x/data", "/h", u"\\x\\data"},
        {nullptr, "relative", "/h", u"\\h\\.local\\share"},
        {nullptr, nullptr, "/h", u"\\h\\.local\\share"},
        {nullptr, nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        EnvScope a("QZ_HOME", c.qzHome), b("XDG_DATA_HOME", c.dataHome), h("HOME", c.home);
        // The settings have to be read again after the environment changes; the reload must
        // therefore come after the three scopes and before the call.
        PlatConfigReload();
        char16_t out[PATH_MAX_CHARS] = u"junk";
        GetPersonalDir(out, PATH_MAX_CHARS);
        EXPECT_EQ(S(out), S(c.want));
    }
    // By now the scopes of the last round have restored the environment, so this reload brings the
    // real values back for later tests.
    PlatConfigReload();
}

struct CreateCase {
    const char* name;  // below the test folder
    u32 flags;
    // A PATH_CREATE_ result, or the plain errno value when flags contain
    // PATH_CREATE_SYSTEM_ERRORS.
    u32 want;
};

// An existing directory counts as success unless PATH_CREATE_FAIL_EXISTING is given, but an
// existing file is an error with or without flags. A file in the middle of the path, as in
// "file/sub", gives the general failure and not PATH_CREATE_IS_FILE, which is kept for the last
// component.
TEST(PathCreateDirectory, ResultsTable) {
    OsTestFolder tmp("mkdir");
    mkdir((tmp.path + "/dir").c_str(), 0755);
    Touch(tmp.path + "/file");
    const CreateCase cases[] = {
        {"new", 0, PATH_CREATE_OK},
        {"dir", 0, PATH_CREATE_OK},
        {"dir", PATH_CREATE_FAIL_EXISTING, PATH_CREATE_EXISTS},
        {"dir", PATH_CREATE_FAIL_EXISTING | PATH_CREATE_SYSTEM_ERRORS, EEXIST},
        {"dir", PATH_CREATE_SYSTEM_ERRORS, 0},
        {"file", 0, PATH_CREATE_IS_FILE},
        {"file", PATH_CREATE_PARENTS, PATH_CREATE_IS_FILE},
        {"file", PATH_CREATE_SYSTEM_ERRORS, EEXIST},
        {"no/such/parent", 0, PATH_CREATE_FAILED},
        {"no/such/parent", PATH_CREATE_SYSTEM_ERRORS, ENOENT},
        {"file/sub", PATH_CREATE_PARENTS, PATH_CREATE_FAILED},
        // Created now by its parent chain: not "already there", trailing separator or not.
        {"p/q/r/", PATH_CREATE_PARENTS | PATH_CREATE_FAIL_EXISTING, PATH_CREATE_OK},
    };
    for (const CreateCase& c : cases) {
        const std::u16string path = Prog(tmp.path + "/" + c.name);
        EXPECT_EQ(PathCreateDirectory(path.c_str(), c.flags), c.want) << c.name << " flags " << c.flags;
    }
    EXPECT_TRUE(IsDir(tmp.path + "/p/q/r"));
}

TEST(PathCreateDirectory, ParentChainAndDirectoryPart) {
    OsTestFolder tmp("mkdirchain");
    EXPECT_EQ(PathCreateDirectory(Prog(tmp.path + "/a/b/c").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_TRUE(IsDir(tmp.path + "/a/b/c"));
    // With PATH_CREATE_DIR_OF the last component is taken as a file name and left out, so
    // "d/e/file.txt" creates just "d/e".
    EXPECT_EQ(PathCreateDirectory(Prog(tmp.path + "/d/e/file.txt").c_str(),
                                  PATH_CREATE_PARENTS | PATH_CREATE_DIR_OF),
              0u);
    EXPECT_TRUE(IsDir(tmp.path + "/d/e"));
    EXPECT_FALSE(IsDir(tmp.path + "/d/e/file.txt"));
    // Relative names resolve against the current directory; ".." is folded first.
    EXPECT_EQ(PathCreateDirectory(Prog(tmp.path + "/a/../f/./g").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_TRUE(IsDir(tmp.path + "/f/g"));
}

TEST(PathCreateDirectory, AccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    OsTestFolder tmp("mkdirdeny");
    mkdir((tmp.path + "/ro").c_str(), 0555);
    EXPECT_EQ(PathCreateDirectory(Prog(tmp.path + "/ro/x").c_str(), 0), PATH_CREATE_DENIED);
    EXPECT_EQ(PathCreateDirectory(Prog(tmp.path + "/ro/x").c_str(), PATH_CREATE_SYSTEM_ERRORS), u32(EACCES));
}

// A chain that stops at an ancestor gives that ancestor's reason, not the last step's "no such file".
TEST(PathCreateDirectory, AChainGivesTheReasonOfTheStepThatFailed) {
    OsTestFolder tmp("mkdirchain");
    Touch(tmp.path + "/plain");
    struct Case {
        const char* what;
        const char* path;  // under the test's folder
        // The errno expected with PATH_CREATE_SYSTEM_ERRORS; the result without that flag is
        // derived from it below.
        u32 want;
        bool needsModes;  // the case relies on a folder this user cannot write in
    } cases[] = {
        {"an ancestor cannot be written in", "/ro/.local/share/Vantreth", u32(EACCES), true},
        {"an ancestor lies under a file", "/plain/.local/share/Vantreth", u32(ENOTDIR), false},
    };
    mkdir((tmp.path + "/ro").c_str(), 0555);
    const bool modesBind = geteuid() != 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves out this one case and goes on, where GTEST_SKIP would end the test and lose the
        // case that also works for root.
        if (c.needsModes && !modesBind) {
            std::printf("case left out: %s: permissions do not bind root\n", c.what);
            continue;
        }
        const std::u16string path = Prog(tmp.path + c.path);
        EXPECT_EQ(PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERRORS), c.want);
        // The first call could create nothing, so this one meets the same obstacle. Without system
        // errors, EACCES becomes PATH_CREATE_DENIED and ENOTDIR the general PATH_CREATE_FAILED.
        EXPECT_EQ(PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS),
                  c.want == u32(EACCES) ? PATH_CREATE_DENIED : PATH_CREATE_FAILED);
    }
}

TEST(PathRemoveDirectory, RemovesEmptiedParentsAndStops) {
    OsTestFolder tmp("rmdir");
    Touch(tmp.path + "/keep");  // the test folder itself is never emptied
    ASSERT_EQ(PathCreateDirectory(Prog(tmp.path + "/a/b/c").c_str(), PATH_CREATE_PARENTS), 0u);
    Touch(tmp.path + "/a/stay");
    // The result counts the directories removed: "c", then "b", which is empty once "c" is gone.
    // "a" still holds "stay", so the climb ends there with 2.
    EXPECT_EQ(PathRemoveDirectory(Prog(tmp.path + "/a/b/c").c_str(), PATH_REMOVE_PARENTS), 2u);
    EXPECT_FALSE(IsDir(tmp.path + "/a/b"));
    EXPECT_TRUE(IsDir(tmp.path + "/a"));

    ASSERT_EQ(PathCreateDirectory(Prog(tmp.path + "/x/y").c_str(), PATH_CREATE_PARENTS), 0u);
    EXPECT_EQ(PathRemoveDirectory(Prog(tmp.path + "/x/y/").c_str(), 0), 1u);
    EXPECT_TRUE(IsDir(tmp.path + "/x"));
    // "name.txt" does not exist and need not: PATH_REMOVE_DIR_OF drops the last component and
    // removes "x", the directory it would lie in.
    EXPECT_EQ(PathRemoveDirectory(Prog(tmp.path + "/x/name.txt").c_str(), PATH_REMOVE_DIR_OF), 1u);
    EXPECT_FALSE(IsDir(tmp.path + "/x"));

    // A link to a directory is not a directory to remove, nor is a file.
    mkdir((tmp.path + "/target").c_str(), 0755);
    ASSERT_EQ(symlink((tmp.path + "/target").c_str(), (tmp.path + "/link").c_str()), 0);
    EXPECT_EQ(PathRemoveDirectory(Prog(tmp.path + "/link").c_str(), PATH_REMOVE_PARENTS), 0u);
    EXPECT_EQ(PathRemoveDirectory(Prog(tmp.path + "/keep").c_str(), 0), 0u);
    EXPECT_TRUE(IsDir(tmp.path + "/target"));
}

// A directory is neither an existing file nor something PathDeleteFile will remove, even when it
// is empty.
TEST(PathFiles, ExistsAndDelete) {
    OsTestFolder tmp("files");
    Touch(tmp.path + "/f");
    mkdir((tmp.path + "/d").c_str(), 0755);
    EXPECT_TRUE(PathFileExists(Prog(tmp.path + "/f").c_str()));
    EXPECT_FALSE(PathFileExists(Prog(tmp.path + "/d").c_str()));
    EXPECT_FALSE(PathFileExists(Prog(tmp.path + "/none").c_str()));
    EXPECT_FALSE(PathDeleteFile(Prog(tmp.path + "/d").c_str()));
    EXPECT_TRUE(PathDeleteFile(Prog(tmp.path + "/f").c_str()));
    EXPECT_FALSE(PathFileExists(Prog(tmp.path + "/f").c_str()));
}

// Builds the same small tree for each test, with hidden entries, mixed-case extensions and a link
// that forms a loop, so that one pattern can be tried with different flags.
class PathFind : public testing::Test {
protected:
    void SetUp() override {
        const std::string r = tmp.path;
        // Parents are listed before their children because mkdir creates a single level at a time.
        for (const char* d : {"/dir", "/dir/sub", "/dir/sub/deep", "/dir/.hid", "/dir/zz"})
            mkdir((r + d).c_str(), 0755);
        // Five bytes, the size that EntriesCarryKindSizeAndTime expects.
        Touch(r + "/dir/a.txt", "12345");
        Touch(r + "/dir/B.TXT");
        Touch(r + "/dir/c.log");
        Touch(r + "/dir/.h.txt");
        Touch(r + "/dir/sub/d.txt");
        Touch(r + "/dir/sub/deep/e.txt");
        Touch(r + "/dir/.hid/f.txt");
        Touch(r + "/dir/zz/g.txt");
        // A link back up: listed, never entered.
        EXPECT_EQ(symlink((r + "/dir").c_str(), (r + "/dir/sub/loop").c_str()), 0);
        // Ends in a separator, so cutting this prefix off a found path leaves a relative name with
        // no leading separator.
        root = Prog(r) + u"\\";
    }

    // Found paths relative to the test folder, in the order found.
    std::vector<std::string> Find(const char16_t* pattern, u32 flags) {
        Array<PathFoundFile> found;
        const u32 n = PathFindFiles(&found, (root + pattern).c_str(), flags);
        EXPECT_EQ(n, found.Count());
        // The search raises the growth step of the caller's array to at least 64, so many matches
        // do not mean many small reallocations.
        EXPECT_GE(found.Step(), 64u);
        std::vector<std::string> names;
        for (const PathFoundFile& f : found) {
            const std::u16string p = f.path;
            EXPECT_EQ(p.rfind(root, 0), 0u);
            names.push_back(Sys(p.substr(root.size())));
        }
        return names;
    }

    // Directory entries come in no fixed order, so tests compare sorted lists. The sort is by byte
    // value, which puts "B.TXT" before "a.txt" in the expected lists.
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    OsTestFolder tmp{"find"};
    std::u16string root;
};

// Matching ignores case, so "*.txt" finds "B.TXT". Names starting with a dot are left out unless
// PATH_FIND_HIDDEN is given. A directory that is missing, or is really a file, gives no matches
// instead of an error.
TEST_F(PathFind, PatternStaysInItsDirectory) {
    EXPECT_EQ(Sorted(Find(u"dir\\*.txt", PATH_FIND_FILES)),
              (std::vector<std::string>{"dir/B.TXT", "dir/a.txt"}));
    EXPECT_EQ(Sorted(Find(u"dir\\?.TXT", PATH_FIND_FILES)),
              (std::vector<std::string>{"dir/B.TXT", "dir/a.txt"}));
    EXPECT_EQ(Sorted(Find(u"dir/*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN)),
              (std::vector<std::string>{"dir/.h.txt", "dir/B.TXT", "dir/a.txt"}));
    EXPECT_EQ(Sorted(Find(u"dir\\*", PATH_FIND_DIRS)), (std::vector<std::string>{"dir/sub", "dir/zz"}));
    EXPECT_EQ(Sorted(Find(u"dir\\*.*", PATH_FIND_FILES)),
              (std::vector<std::string>{"dir/B.TXT", "dir/a.txt", "dir/c.log"}));
    EXPECT_TRUE(Find(u"dir\\*.none", PATH_FIND_FILES).empty());
    EXPECT_TRUE(Find(u"missing\\*.txt", PATH_FIND_FILES).empty());
    EXPECT_TRUE(Find(u"dir\\a.txt\\*", PATH_FIND_FILES).empty());
}

TEST_F(PathFind, DoubleStarOrFlagDescendsDepthFirst) {
    using Case = std::pair<const char16_t*, u32>;
    // A "**" in the pattern and the PATH_FIND_RECURSE flag are two ways to ask for the same
    // search, so both must pass the same checks.
    for (auto [pattern, flags] :
         {Case{u"dir\\**.txt", PATH_FIND_FILES}, Case{u"dir\\*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE}}) {
        const std::vector<std::string> got = Find(pattern, flags);
        // ASSERT, because the next check reads the first two elements.
        ASSERT_EQ(got.size(), 5u);
        // The directory's own matches come before those of its subdirectories.
        EXPECT_EQ(Sorted({got[0], got[1]}), (std::vector<std::string>{"dir/B.TXT", "dir/a.txt"}));
        EXPECT_EQ(Sorted(got), (std::vector<std::string>{"dir/B.TXT", "dir/a.txt", "dir/sub/d.txt",
                                                         "dir/sub/deep/e.txt", "dir/zz/g.txt"}));
        const auto d = std::find(got.begin(), got.end(), "dir/sub/d.txt");
        // The match in "sub" is followed at once by the one in "sub/deep", before any other
        // branch. This holds whether "sub" or "zz" is read first.
        EXPECT_EQ(*(d + 1), "dir/sub/deep/e.txt");
    }
    // Hidden subdirectories are entered only when hidden entries are asked for.
    const std::vector<std::string> all = Find(u"dir\\**.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN);
    // The five from before, plus "dir/.h.txt" and "dir/.hid/f.txt".
    EXPECT_EQ(all.size(), 7u);
    EXPECT_NE(std::find(all.begin(), all.end(), "dir/.hid/f.txt"), all.end());
}

TEST_F(PathFind, EntriesCarryKindSizeAndTime) {
    Array<PathFoundFile> found(8);
    // Seven entries lie directly in "dir": four files counting ".h.txt", and the directories
    // "sub", "zz" and ".hid".
    ASSERT_EQ(PathFindFiles(&found, (root + u"dir\\*").c_str(),
                            PATH_FIND_FILES | PATH_FIND_DIRS | PATH_FIND_HIDDEN),
              7u);
    EXPECT_EQ(found.Step(), 64u);
    u32 seen = 0;
    for (const PathFoundFile& f : found) {
        const std::u16string name = S(f.path).substr(root.size());
        EXPECT_GT(f.writeTime, 116444736000000000ull);
        if (name == u"dir\\a.txt") {
            EXPECT_EQ(f.kind, u32{PATH_KIND_FILE});
            EXPECT_EQ(f.size, 5u);
            ++seen;
        } else if (name == u"dir\\.hid") {
            EXPECT_EQ(f.kind, u32{PATH_KIND_DIR | PATH_KIND_HIDDEN});
            ++seen;
        } else if (name == u"dir\\sub") {
            EXPECT_EQ(f.kind, u32{PATH_KIND_DIR});
            ++seen;
        }
    }
    // Without this count the loop would pass even if none of the three names had turned up.
    EXPECT_EQ(seen, 3u);
    // The link is listed as the directory it leads to.
    Array<PathFoundFile> link;
    // A pattern without wildcards finds the one entry of that name.
    ASSERT_EQ(PathFindFiles(&link, (root + u"dir\\sub\\loop").c_str(), PATH_FIND_DIRS), 1u);
    EXPECT_EQ(link[0].kind, u32{PATH_KIND_DIR});
}

TEST_F(PathFind, OddNamesAndSpecialFiles) {
    // A name that is not UTF-8 is found and can be reached through the path found.
    Touch(tmp.path + "/dir/odd\xFF.txt");
    ASSERT_EQ(mkfifo((tmp.path + "/dir/pipe.txt").c_str(), 0600), 0);
    Array<PathFoundFile> found;
    PathFindFiles(&found, (root + u"dir\\odd*").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_TRUE(PathFileExists(found[0].path));
    // A pipe is a system entry: listed only when asked for.
    EXPECT_TRUE(Find(u"dir\\pipe.txt", PATH_FIND_FILES).empty());
    Array<PathFoundFile> sys;
    // PATH_FIND_SYSTEM is added to PATH_FIND_FILES here, and the entry found carries both kind
    // bits.
    ASSERT_EQ(PathFindFiles(&sys, (root + u"dir\\pipe.txt").c_str(), PATH_FIND_FILES | PATH_FIND_SYSTEM), 1u);
    EXPECT_EQ(sys[0].kind, u32{PATH_KIND_FILE | PATH_KIND_SYSTEM});
}

TEST_F(PathFind, EntriesThatWouldNotFitAreSkipped) {
    // Nest until the joined paths pass the 260-character buffer.
    std::string deep = tmp.path + "/dir/zz";
    // Each round adds 31 characters, a separator and 30 letters, and puts a file in the new
    // directory. Some matches therefore fit the buffer and the deepest do not.
    while (Prog(deep).size() < PATH_MAX_CHARS + 40) {
        deep += "/" + std::string(30, 'n');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        Touch(deep + "/h.txt");
    }
    // A returned path must be shorter than PATH_MAX_CHARS, as the terminator needs the last place.
    // Over-long matches are dropped whole, since a cut path would name something else.
    for (const std::string& f : Find(u"dir\\zz\\**.txt", PATH_FIND_FILES))
        EXPECT_LT(Prog(tmp.path + "/" + f).size(), PATH_MAX_CHARS);
}

TEST(PathFindDeath, MisuseIsAFailedCheck) {
    // Runs the child by starting the test program afresh instead of just forking, which is
    // unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed check ends the process with code 1, so the call is made in a child process and the
    // remaining tests can go on.
    EXPECT_EXIT(PathFindFiles(nullptr, u"*", PATH_FIND_FILES), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PathCreateDirectory(nullptr, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
