/*
 * Checks how an install folder is judged and chosen: which paths are refused and with what
 * message, how much free space is enough, what the check leaves on disk, and which folder is
 * offered first. The fixture swaps the message box and the free-space query for lambdas that use
 * g_shown and g_free, so a test sets g_free, runs the validation and then reads the captured
 * messages. Paths lie below a private home folder and mostly pass through OsTestProgPath to get
 * the installer's own path form. TearDown takes the hooks and the folder setting out again,
 * because they are not held by the fixture object.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/Settings.h"
#include "Os/tests/InTestHome.h"

namespace fs = std::filesystem;

namespace {


// The %S conversion of StrPrintfA does the narrowing, and the buffer bounds the result to 2048
// bytes, terminator included.
std::string Narrow(const std::u16string& s) {
    char out[2048];
    StrPrintfA(out, sizeof out, "%S", s.c_str());
    return out;
}

struct Shown {
    std::u16string caption, text;
};
// This and g_free are at file level so that the hook lambdas, which capture nothing, can reach
// them.
std::vector<Shown> g_shown;
u64 g_free = 0;

class InFolderValidateTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        InTestInit();
    }
    void SetUp() override {
        g_shown.clear();
        // Well above the limit of 3,600,000,000 bytes, so a test that doesn't set g_free is not
        // refused for lack of space.
        g_free = 10'000'000'000ull;
        InFolderSetMessageBox([](PlatWindow*, const char16_t* caption, const char16_t* text) {
            g_shown.push_back({caption, text});
        });
        InFolderSetFreeBytesForTest([](const char16_t*) { return g_free; });
    }
    void TearDown() override {
        InFolderSetMessageBox(nullptr);
        InFolderSetFreeBytesForTest(nullptr);
        InFolderSetDialogRunner(nullptr);
        SettingSet("install.folder", nullptr);
    }
    // The check takes a writable buffer, so the path is copied first; the verdict comes back,
    // while whatever the check writes into the buffer is dropped.
    bool Validate(const std::u16string& path) {
        char16_t buf[IN_PATH_CHARS];
        StrCopy(buf, path.c_str(), IN_PATH_CHARS);
        return InFolderValidate(nullptr, IN_PATH_CHARS, buf);
    }
    // Every folder below the test folder.
    std::vector<std::string> Folders() const {
        std::vector<std::string> out;
        // The private home keeps its registry in a folder of this name, which may appear at a time
        // that has nothing to do with the validation.
        for (auto& e : fs::recursive_directory_iterator(m_dir.path))
            if (e.is_directory() && e.path().filename() != "registry") out.push_back(e.path().string());
        return out;
    }

    InTestHome m_dir{"infolder"};
};

TEST_F(InFolderValidateTest, RefusedFoldersShowTheirInstallerTextWithTheSystemTextAndCode) {
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the first validation runs.
    std::ofstream(m_dir.path + "/taken") << "a file where the folder should go";
    std::ofstream(m_dir.path + "/plain") << "not a folder";
    // A folder takes the name of the test file, so the attempt to write that file fails with
    // EISDIR although "busy" itself is usable.
    fs::create_directories(m_dir.path + "/busy/_temp$.dat");
    const std::string tooLong(300, 'x');
    struct Case {
        const char* what;
        std::u16string path;
        const char* text;
        u32 code;
    } cases[] = {
        {"empty", u"", "Invalid folder name", IN_FOLDER_ERR_BAD_PATH},
        {"too long", OsTestProgPath(m_dir.path + "/" + tooLong), "Invalid folder name", ENAMETOOLONG},
        {"below a file", OsTestProgPath(m_dir.path + "/plain/sub"), "Invalid folder name", ENOTDIR},
        {"test file refused", OsTestProgPath(m_dir.path + "/busy"), "Error: unable to create folder.", EISDIR},
        {"a file of that name", OsTestProgPath(m_dir.path + "/taken"), "Error: unable to create folder.", EEXIST},
    };
    for (const Case& c : cases) {
        g_shown.clear();
        EXPECT_FALSE(Validate(c.path)) << c.what;
        ASSERT_EQ(g_shown.size(), 1u) << c.what;
        EXPECT_EQ(Narrow(g_shown[0].caption), "Invalid folder name") << c.what;
        const std::string text = Narrow(g_shown[0].text);
        // With EEXIST, 17 on Linux, the message has to end in " (17)". The length check further
        // down asks for more than three extra characters; one is the space after the installer's
        // text, so the system's words must have at least three.
        const std::string code = " (" + std::to_string(c.code) + ")";
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for the prefix.
        EXPECT_EQ(text.rfind(std::string(c.text) + " ", 0), 0u) << c.what << ": " << text;
        EXPECT_EQ(text.substr(text.size() - code.size()), code) << c.what << ": " << text;
        // The system's own words sit between the two.
        EXPECT_GT(text.size(), std::strlen(c.text) + code.size() + 3) << c.what << ": " << text;
    }
    // The list is cleared at the top of each round, so after the loop it still holds the message
    // of the last case, the one with EEXIST.
    const std::string created = Narrow(g_shown.back().text);
    EXPECT_NE(created.find(std::strerror(EEXIST)), std::string::npos) << created;
    EXPECT_TRUE(fs::is_directory(m_dir.path + "/busy/_temp$.dat"));  // nothing of the user's goes
}

TEST_F(InFolderValidateTest, FreeSpaceBelowThirtySixHundredMillionBytesIsTooLittle) {
    // The limit itself is accepted and one byte less is refused. The largest u64 makes sure that a
    // huge value is not cut or taken as negative.
    struct Case {
        u64 free;
        bool usable;
    } cases[] = {{3'599'999'999ull, false}, {3'600'000'000ull, true}, {0, false}, {~0ull, true}};
    const std::u16string folder = OsTestProgPath(m_dir.path + "/game");
    for (const Case& c : cases) {
        g_shown.clear();
        g_free = c.free;
        EXPECT_EQ(Validate(folder), c.usable) << c.free;
        ASSERT_EQ(g_shown.size(), c.usable ? 0u : 1u) << c.free;
        if (!c.usable) {
            char expected[128];
            // A megabyte is 1,000,000 bytes here and the division rounds down, so 3,599,999,999
            // bytes are shown as 3599 MB and never as the 3600 that are needed.
            StrPrintfA(expected, sizeof expected, "%u MB needed, %u MB free", 3600u, u32(c.free / 1000000));
            EXPECT_EQ(Narrow(g_shown[0].text), expected);
            EXPECT_EQ(Narrow(g_shown[0].caption), "Invalid folder name");
        }
    }
}

TEST_F(InFolderValidateTest, ValidationLeavesNoNewFoldersButKeepsThoseThatWereThere) {
    fs::create_directories(m_dir.path + "/empty/before");
    struct Case {
        const char* what;
        std::string path;
        u64 free;
    } cases[] = {
        {"usable, three new levels", m_dir.path + "/a/b/c", 10'000'000'000ull},
        {"too little space", m_dir.path + "/a/b/c", 1},
        {"new below an empty folder", m_dir.path + "/empty/before/x/y", 10'000'000'000ull},
        {"the empty folder itself", m_dir.path + "/empty/before", 10'000'000'000ull},
        {"trailing separator", m_dir.path + "/empty/before/", 10'000'000'000ull},
    };
    // One snapshot serves all cases, because each case has to hand the tree on unchanged to the
    // next.
    const std::vector<std::string> before = Folders();
    for (const Case& c : cases) {
        g_free = c.free;
        // The verdict is not looked at: the tree must be the same after a refusal for one free
        // byte as after a validation with plenty of space.
        Validate(OsTestProgPath(c.path));
        EXPECT_EQ(Folders(), before) << c.what;
    }
}

// Unlike the validation, this call keeps the folder it makes. The second call then runs on that
// existing folder, which must not count as an error.
TEST_F(InFolderValidateTest, TestWritableCreatesTheFolderAndLeavesNoTestFile) {
    char16_t full[IN_PATH_CHARS];
    const std::string made = m_dir.path + "/one/two";
    // The "." and "x/.." parts are resolved in the text, giving "/one/two", and "x" never has to
    // exist.
    EXPECT_EQ(InFolderTestWritable(IN_PATH_CHARS, OsTestProgPath(m_dir.path + "/one/./x/../two").c_str(), full), 0u);
    EXPECT_EQ(std::u16string(full), OsTestProgPath(made));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_FALSE(fs::exists(made + "/_temp$.dat"));
    // A user's file of that name is no reason to fail.
    EXPECT_EQ(InFolderTestWritable(IN_PATH_CHARS, OsTestProgPath(made).c_str(), full), 0u);
    // Eight characters can't hold the full path, and the call must report that instead of handing
    // back a cut path.
    char16_t small[8];
    EXPECT_EQ(InFolderTestWritable(8, OsTestProgPath(made).c_str(), small), u32{ENAMETOOLONG});
    EXPECT_EQ(InFolderTestWritable(IN_PATH_CHARS, u"", full), IN_FOLDER_ERR_BAD_PATH);
}

// The sources are added from the weakest to the strongest without removing the earlier ones, so
// each new answer shows that the later source wins.
TEST_F(InFolderValidateTest, DefaultIsTheSettingThenTheRecordedFolderThenTheProgramFolder) {
    char16_t folder[IN_PATH_CHARS];
    char16_t module[IN_PATH_CHARS];
    PathGetModuleDir(module, IN_PATH_CHARS);
    InFolderGetDefault(IN_PATH_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), std::u16string(module));

    // The recorded value names the program file; the default is its folder, with the trailing
    // separator kept.
    const std::u16string recorded = OsTestProgPath(m_dir.path + "/installed/Qz.exe");
    ASSERT_EQ(0, OsPlatRegCreateKey(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY));
    ASSERT_EQ(0, OsPlatRegSetString(OS_REG_CURRENT_USER, IN_TEST_PRODUCT_KEY, u"Path", recorded.c_str()));
    InFolderGetDefault(IN_PATH_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), OsTestProgPath(m_dir.path + "/installed/"));

    // The setting is given as a host path, and the result comes back in the installer's form with
    // the "." part resolved and no separator added.
    SettingSet("install.folder", (m_dir.path + "/chosen/./here").c_str());
    InFolderGetDefault(IN_PATH_CHARS, folder);
    EXPECT_EQ(std::u16string(folder), OsTestProgPath(m_dir.path + "/chosen/here"));
}

TEST_F(InFolderValidateTest, ChooseWithoutADialogKeepsThePathAndTheDialogsAnswerReplacesIt) {
    char16_t path[IN_PATH_CHARS];
    StrCopy(path, u"\\games\\Vantreth", IN_PATH_CHARS);
    EXPECT_FALSE(InFolderChoose(IN_PATH_CHARS, path));
    EXPECT_EQ(std::u16string(path), u"\\games\\Vantreth");

    // Static, because a lambda without captures can use it; it shows that the dialog starts with
    // the caller's path.
    static std::u16string s_seen;
    InFolderSetDialogRunner([](InFolderDialog* d) {
        s_seen = d->edit;
        StrCopy(d->edit, u"\\elsewhere\\Vantreth", IN_PATH_CHARS);
        InFolderOnOk(d);
        return d->accepted;
    });
    EXPECT_TRUE(InFolderChoose(IN_PATH_CHARS, path));
    EXPECT_EQ(s_seen, u"\\games\\Vantreth");
    EXPECT_EQ(std::u16string(path), u"\\elsewhere\\Vantreth");

    // A cancelled dialog leaves the path as the previous answer set it.
    InFolderSetDialogRunner([](InFolderDialog*) { return false; });
    EXPECT_FALSE(InFolderChoose(IN_PATH_CHARS, path));
    EXPECT_EQ(std::u16string(path), u"\\elsewhere\\Vantreth");
}

}  // namespace
