/*
 * Exercises the file, folder, search and system text calls on a real temporary folder. The fixture
 * makes a new folder for each test; files are put into it through system paths with slashes and
 * then examined through the calls by names with backslashes. After a failed call the last error is
 * read at once and compared with an errno value. TMPDIR, the current directory and the platform
 * configuration belong to the whole process, so a test that changes one puts the old value back at
 * its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Os/OsSysCall.h"
#include "Os/Platform/PlatConfig.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The test framework builds a new object for each test, so m_dir exists before SetUp derives
// m_root from it, and no test sees the files of another.
class OsSysCall : public ::testing::Test {
protected:
    void SetUp() override { m_root = OsTestProgPath(m_dir.path); }
    // Creates the file or replaces its content. The name takes forward slashes, unlike P, and its
    // parent folder must already exist. The stream closes on return, so the text is in the file
    // before the next call looks at it.
    void Touch(const std::string& rel, const std::string& text = "x") {
        std::ofstream f(m_dir.path + "/" + rel, std::ios::binary);
        f << text;
    }
    // The name takes backslashes: d\f.txt gives m_root followed by \d\f.txt.
    std::u16string P(const char16_t* rel) { return m_root + u"\\" + rel; }

    // The destructor removes the folder with all its contents, so tests need not delete what they
    // leave behind.
    OsTestFolder m_dir{"oscall-files"};
    std::u16string m_root;
};

TEST_F(OsSysCall, ModuleFileName) {
    char16_t buf[1024];
    u32 n = OsGetModuleFileName(buf, 1024);
    ASSERT_GT(n, 0u);
    std::u16string name(buf);
    EXPECT_EQ(name.size(), n);
    EXPECT_EQ(name[0], u'\\');
    EXPECT_NE(name.find(u"os_tests"), std::u16string::npos);
    // Cut to fit, terminated, and the size returned.
    char16_t small[6];
    // Five units and the terminator fill the buffer, yet the result is 6, not 5. A result equal to
    // the size therefore means the name was cut, while a name that fits returns its length.
    EXPECT_EQ(OsGetModuleFileName(small, 6), 6u);
    EXPECT_EQ(std::u16string(small), name.substr(0, 5));
}

TEST_F(OsSysCall, SizeRuleOfFilledBuffers) {
    const char* saved = getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards that pointer serves just to tell whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("TMPDIR", m_dir.path.c_str(), 1);
    // The result ends in a backslash although the variable has no slash at its end.
    std::u16string want = m_root + u"\\";
    char16_t buf[512];
    EXPECT_EQ(OsGetTempPath(512, buf), want.size());
    EXPECT_EQ(std::u16string(buf), want);
    // Too small: the size needed with the terminator, and an empty buffer.
    buf[0] = u'x';
    // The size equals the length of the text and so lacks one unit for the terminator. The call
    // answers length + 1, and the same call with exactly that size then succeeds and returns the
    // length.
    EXPECT_EQ(OsGetTempPath(static_cast<u32>(want.size()), buf), want.size() + 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(OsGetTempPath(static_cast<u32>(want.size() + 1), buf), want.size());
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(OsSysCall, CurrentDirectoryAndFullNames) {
    // Kept for the last line of the test, which must leave the temporary folder before the fixture
    // removes it.
    char16_t before[1024];
    ASSERT_GT(OsGetCurrentDirectory(1024, before), 0u);
    ASSERT_TRUE(OsSetCurrentDirectory(m_root.c_str()));
    char16_t cwd[1024];
    EXPECT_EQ(OsGetCurrentDirectory(1024, cwd), m_root.size());
    EXPECT_EQ(std::u16string(cwd), m_root);

    char16_t full[1024];
    char16_t* part = nullptr;
    // No folder named sub exists here, so the step into it and back out is resolved in the text of
    // the name, not on the disk.
    u32 n = OsGetFullPathName(u"sub\\..\\name.txt", 1024, full, &part);
    EXPECT_EQ(std::u16string(full), m_root + u"\\name.txt");
    // Nine is the backslash and the eight letters of name.txt; the 10 further down adds the
    // terminator.
    EXPECT_EQ(n, m_root.size() + 9);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"name.txt");
    // Too small: the size needed.
    char16_t tiny[4];
    EXPECT_EQ(OsGetFullPathName(u"name.txt", 4, tiny, &part), m_root.size() + 10);
    // The pointer still held a place in the earlier buffer, so the failing call must have reset
    // it.
    EXPECT_EQ(part, nullptr);

    EXPECT_FALSE(OsSetCurrentDirectory(P(u"missing").c_str()));
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(ENOENT));
    ASSERT_TRUE(OsSetCurrentDirectory(before));
}

// The steps build on each other: the file must be moved out of d before the folder can be removed,
// and the failed move must leave the file where it was for the next one.
TEST_F(OsSysCall, DirectoriesFilesAndAttributes) {
    std::u16string dir = P(u"d");
    EXPECT_TRUE(OsCreateDirectory(dir.c_str()));
    EXPECT_FALSE(OsCreateDirectory(dir.c_str()));
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(EEXIST));
    EXPECT_FALSE(OsCreateDirectory(P(u"x\\y").c_str()));  // only the last component
    EXPECT_EQ(OsGetFileAttributes(dir.c_str()) & OS_FILE_ATTR_DIRECTORY, OS_FILE_ATTR_DIRECTORY);

    Touch("d/f.txt");
    Touch(".hidden");
    std::u16string file = P(u"d\\f.txt");
    EXPECT_EQ(OsGetFileAttributes(file.c_str()), OS_FILE_ATTR_ARCHIVE);
    EXPECT_EQ(OsGetFileAttributes(P(u".hidden").c_str()), OS_FILE_ATTR_ARCHIVE | OS_FILE_ATTR_HIDDEN);
    EXPECT_EQ(OsGetFileAttributes(P(u"missing").c_str()), OS_FILE_ATTR_INVALID);
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(ENOENT));
    // The hidden flag does not stick: the next line reads back archive and read-only alone. Hidden
    // is reported for the file whose name starts with a dot.
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), OS_FILE_ATTR_READONLY | OS_FILE_ATTR_HIDDEN));
    EXPECT_EQ(OsGetFileAttributes(file.c_str()), OS_FILE_ATTR_ARCHIVE | OS_FILE_ATTR_READONLY);
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), 0));
    EXPECT_EQ(OsGetFileAttributes(file.c_str()), OS_FILE_ATTR_ARCHIVE);
    // The target is relative to the folder that holds the link, so it points at the d made above.
    // The link itself must be reported, not just the folder behind it.
    symlink("d", (m_dir.path + "/link").c_str());
    EXPECT_NE(OsGetFileAttributes(P(u"link").c_str()) & OS_FILE_ATTR_REPARSE, 0u);

    EXPECT_FALSE(OsRemoveDirectory(dir.c_str()));  // not empty
    EXPECT_FALSE(OsDeleteFile(dir.c_str()));       // not a file
    Touch("other.txt", "other");
    EXPECT_FALSE(OsMoveFile(file.c_str(), P(u"other.txt").c_str()));  // never replaces
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(EEXIST));
    EXPECT_TRUE(OsMoveFile(file.c_str(), P(u"moved.txt").c_str()));
    EXPECT_TRUE(OsDeleteFile(P(u"moved.txt").c_str()));
    EXPECT_FALSE(OsDeleteFile(P(u"moved.txt").c_str()));
    EXPECT_TRUE(OsRemoveDirectory(dir.c_str()));
    EXPECT_FALSE(OsCreateDirectory(u""));
    // Longer than a Linux path may be (4096 bytes), so the call has to fail.
    std::u16string tooLong(5000, u'a');
    EXPECT_FALSE(OsDeleteFile(tooLong.c_str()));
}

// Returns the matching names sorted, because a folder lists its entries in no fixed order. A null
// handle gives an empty list and leaves the last error for the caller to check.
std::vector<std::u16string> FindAll(const std::u16string& pattern) {
    std::vector<std::u16string> names;
    OsFindData fd;
    OsFindHandle h = OsFindFirstFile(pattern.c_str(), &fd);
    if (!h) return names;
    // The first call already delivers an entry, so it is stored before the next one is asked for.
    do names.push_back(fd.name);
    while (OsFindNextFile(h, &fd));
    // Running out of entries is reported as ENOENT. It is read before the handle is closed, so
    // that it still belongs to the search.
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(ENOENT));
    OsFindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(OsSysCall, FindFiles) {
    Touch("a.txt", "12345");
    Touch("B.TXT");
    Touch("c.txt.bak");
    Touch("\xC3\xA9.txt");
    mkdir((m_dir.path + "/sub.txt").c_str(), 0700);
    using V = std::vector<std::u16string>;
    // Letter case is ignored, and the pattern must cover the whole name, which leaves out
    // c.txt.bak. Sorting by unit value puts capitals first and the accented name last.
    EXPECT_EQ(FindAll(P(u"*.txt")), (V{u"B.TXT", u"a.txt", u"sub.txt", u"\u00E9.txt"}));
    // The question mark stands for one 16-bit unit, so it matches the accented letter although
    // that takes two bytes on disk.
    EXPECT_EQ(FindAll(P(u"?.txt")), (V{u"B.TXT", u"a.txt", u"\u00E9.txt"}));
    EXPECT_EQ(FindAll(P(u"*")).size(), 7u);  // with "." and ".."
    EXPECT_EQ(FindAll(P(u"a*t*")), (V{u"a.txt"}));
    EXPECT_TRUE(FindAll(P(u"*.none")).empty());
    EXPECT_EQ(OsGetLastError(), static_cast<u32>(ENOENT));
    EXPECT_TRUE(FindAll(P(u"missing\\*")).empty());

    OsFindData fd;
    OsFindHandle h = OsFindFirstFile(P(u"a.txt").c_str(), &fd);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fd.size, 5u);
    EXPECT_EQ(fd.attributes, OS_FILE_ATTR_ARCHIVE);
    // The number is 1970-01-01 in steps of 100 ns since 1601, which is 134,774 days; a file
    // written just now must be later.
    EXPECT_GT(fd.writeTime, 116444736000000000ull);
    EXPECT_EQ(fd.shortName[0], 0);
    OsFindClose(h);
    h = OsFindFirstFile(P(u"sub.txt").c_str(), &fd);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fd.attributes, OS_FILE_ATTR_DIRECTORY);
    OsFindClose(h);
}

TEST_F(OsSysCall, PersonalFolderIsMadeWhenMissing) {
    PlatConfig saved = *PlatConfigGet();
    PlatConfig c = saved;
    // Two levels are missing here, so the call has to make the parent folder as well.
    std::string home = m_dir.path + "/home/deeper";
    std::snprintf(c.home, sizeof(c.home), "%s", home.c_str());
    PlatConfigSet(&c);
    char16_t buf[260];
    u32 n = OsGetPersonalFolder(buf, 260);
    EXPECT_EQ(std::u16string(buf), OsTestProgPath(home));
    EXPECT_EQ(n, OsTestProgPath(home).size());
    struct stat st;
    EXPECT_EQ(stat(home.c_str(), &st), 0);
    // A folder that cannot be made leaves an empty result.
    Touch("plain");
    // A regular file stands where a parent folder would have to be, so no folder can be made below
    // it.
    std::snprintf(c.home, sizeof(c.home), "%s/plain/below", m_dir.path.c_str());
    PlatConfigSet(&c);
    buf[0] = u'x';
    EXPECT_EQ(OsGetPersonalFolder(buf, 260), 0u);
    EXPECT_EQ(buf[0], 0);
    PlatConfigSet(&saved);
}

TEST_F(OsSysCall, SystemMessages) {
    char16_t buf[256];
    u32 n = OsFormatSystemMessage(ENOENT, buf, 256);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(std::u16string(buf).size(), n);
    EXPECT_EQ(std::u16string(buf).find_first_of(u"\r\n"), std::u16string::npos);
    // Three units and the terminator fit. A cut message returns the units written, unlike the cut
    // module name, which returns the buffer size.
    EXPECT_EQ(OsFormatSystemMessage(ENOENT, buf, 4), 3u);
    EXPECT_EQ(OsFormatSystemMessage(ENOENT, buf, 0), 0u);
}

// A size of 100 ends the process, while the 260 used above is accepted.
TEST(OsSysCallDeathTest, PersonalFolderNeedsAPathBuffer) {
    char16_t buf[100];
    EXPECT_EXIT(OsGetPersonalFolder(buf, 100), ::testing::ExitedWithCode(1), "");
}

}  // namespace
