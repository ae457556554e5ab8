#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Os/OsReg.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

class OsReg : public ::testing::Test {
protected:
    void SetUp() override { OsPlatRegSetFolder(m_dir.path.c_str()); }
    void TearDown() override {
        OsPlatRegSetFolder(nullptr);
        OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, false);
        OsPlatRegSetReadOnly(OS_REG_CURRENT_USER, false);
    }
    std::string HiveFile(const char* name) { return m_dir.path + "/" + name; }
    std::string ReadFile(const char* name) {
        std::ifstream f(HiveFile(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void WriteFile(const char* name, const std::string& text) {
        std::ofstream f(HiveFile(name), std::ios::binary);
        f << text;
    }
    std::u16string ReadString(OsRegKey key, const char16_t* name, u32 size = 64) {
        std::u16string buf(size, u'#');
        OsRegReadString(key, name, size, buf.data());
        return std::u16string(buf.c_str());
    }

    OsTestFolder m_dir{"osreg-hive"};
    OsRegKey HKLM = OsRegHiveKey(OS_REG_LOCAL_MACHINE);
    OsRegKey HKCU = OsRegHiveKey(OS_REG_CURRENT_USER);
};

TEST_F(OsReg, WriteThenReadBackThroughTheFile) {
    OsRegKey k = OsRegCreateKey(HKCU, u"Software\\Halberin\\Vantreth", OS_REG_KEY_ALL_ACCESS);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(OsRegWriteString(k, u"Path", u"C:\\Games\\Vantreth"), 0);
    EXPECT_EQ(OsRegWriteInt(k, u"Territory", 0xFFFFFFFFu), 0);
    EXPECT_EQ(OsRegWriteString(k, u"", u"default value"), 0);
    OsRegCloseKey(k);

    // A fresh key, other case and stray separators: the same key and values.
    OsRegKey r = OsRegOpenKey(HKCU, u"\\software\\HALBERIN\\\\vantreth\\", OS_REG_KEY_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadString(r, u"PATH"), u"C:\\Games\\Vantreth");
    EXPECT_EQ(ReadString(r, u""), u"default value");
    u32 v = 1;
    EXPECT_TRUE(OsRegReadInt(r, u"territory", &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    OsRegCloseKey(r);

    // Parents exist; the machine hive was not touched; no temporary file is left behind.
    OsRegKey parent = OsRegOpenKey(HKCU, u"Software\\Halberin", OS_REG_KEY_READ);
    EXPECT_NE(parent, nullptr);
    OsRegCloseKey(parent);
    EXPECT_EQ(OsRegOpenKey(HKLM, u"Software\\Halberin", OS_REG_KEY_READ), nullptr);
    DIR* d = opendir(m_dir.path.c_str());
    ASSERT_NE(d, nullptr);
    std::string names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names += std::string(e->d_name) + ";";
    closedir(d);
    EXPECT_EQ(names, "user.reg;");
    struct stat st;
    ASSERT_EQ(stat(HiveFile("user.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(OsReg, ValuesOfTheHiveRootPersist) {
    EXPECT_EQ(OsRegWriteInt(HKCU, u"AtRoot", 5), 0);
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\R", OS_REG_KEY_ALL_ACCESS));  // rewrites the file
    u32 v = 0;
    EXPECT_TRUE(OsRegReadInt(HKCU, u"atroot", &v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(OsRegReadInt(HKLM, u"AtRoot", &v));
}

TEST_F(OsReg, OddTextsSurviveTheFile) {
    const std::u16string texts[] = {
        u"",
        u" leading and trailing ",
        u"100%",
        u"a:b=c",
        u"line\nbreak\r\ttab",
        u"\u00E9\u20AC\U0001F600\u4E2D",
        u"K :fake\nS :x :y",
        std::u16string(5000, u'z'),
    };
    OsRegKey k = OsRegCreateKey(HKCU, u"Software\\Odd key: 100% \u00E9", OS_REG_KEY_ALL_ACCESS);
    ASSERT_NE(k, nullptr);
    int i = 0;
    for (const std::u16string& t : texts) {
        std::u16string name = u"v " + std::u16string(1, static_cast<char16_t>(u'0' + i++)) + u"%:";
        EXPECT_EQ(OsRegWriteString(k, name.c_str(), t.c_str()), 0);
    }
    OsRegCloseKey(k);
    OsRegKey r = OsRegOpenKey(HKCU, u"Software\\Odd key: 100% \u00C9", OS_REG_KEY_READ);
    ASSERT_NE(r, nullptr);
    i = 0;
    for (const std::u16string& t : texts) {
        std::u16string name = u"v " + std::u16string(1, static_cast<char16_t>(u'0' + i++)) + u"%:";
        EXPECT_EQ(ReadString(r, name.c_str(), 6000), t);
    }
    // A cut read keeps size - 1 characters and the terminator.
    EXPECT_EQ(ReadString(r, u"v 7%:", 5), u"zzzz");
    OsRegCloseKey(r);
}

TEST_F(OsReg, TypesDoNotCross) {
    OsRegKey k = OsRegCreateKey(HKCU, u"Software\\T", OS_REG_KEY_ALL_ACCESS);
    ASSERT_NE(k, nullptr);
    OsRegWriteInt(k, u"Number", 42);
    OsRegWriteString(k, u"Text", u"42");
    // A 4-byte value read as a string leaves an empty buffer; a string read as an integer gives
    // false and 0.
    EXPECT_EQ(ReadString(k, u"Number"), u"");
    u32 v = 7;
    EXPECT_FALSE(OsRegReadInt(k, u"Text", &v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(OsRegReadInt(k, u"Missing", &v));
    EXPECT_EQ(ReadString(k, u"Missing"), u"");
    // Overwriting changes the type.
    OsRegWriteString(k, u"Number", u"now text");
    EXPECT_EQ(ReadString(k, u"Number"), u"now text");
    OsRegCloseKey(k);
}

TEST_F(OsReg, NullKeysDoNothing) {
    char16_t buf[8] = u"xxxx";
    EXPECT_NE(OsRegReadString(nullptr, u"a", 8, buf), 0);
    EXPECT_EQ(buf[0], 0);
    u32 v = 9;
    EXPECT_FALSE(OsRegReadInt(nullptr, u"a", &v));
    EXPECT_EQ(v, 0u);
    EXPECT_NE(OsRegWriteString(nullptr, u"a", u"b"), 0);
    EXPECT_NE(OsRegWriteInt(nullptr, u"a", 1), 0);
    EXPECT_NE(OsRegDeleteValue(nullptr, u"a"), 0);
    EXPECT_NE(OsRegDeleteKey(nullptr, u"a"), 0);
    EXPECT_EQ(OsRegCreateKey(nullptr, u"a", OS_REG_KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(OsRegOpenKey(nullptr, u"a", OS_REG_KEY_READ), nullptr);
    OsRegCloseKey(nullptr);
    OsRegCloseKey(HKLM);  // predefined keys stay usable
    EXPECT_EQ(OsRegOpenKey(HKLM, u"x", OS_REG_KEY_READ), nullptr);
}

TEST_F(OsReg, AccessMaskIsKept) {
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\A", OS_REG_KEY_ALL_ACCESS));
    OsRegKey r = OsRegOpenKey(HKCU, u"Software\\A", OS_REG_KEY_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(OsRegWriteString(r, u"x", u"y"), OS_REG_ERR_ACCESS_DENIED);
    EXPECT_EQ(OsRegCreateKey(r, u"Sub", OS_REG_KEY_ALL_ACCESS), nullptr);
    OsRegCloseKey(r);
    OsRegKey w = OsRegOpenKey(HKCU, u"Software\\A", OS_REG_SET_VALUE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(OsRegWriteString(w, u"x", u"y"), 0);
    EXPECT_EQ(ReadString(w, u"x"), u"");  // no query right
    OsRegCloseKey(w);
}

TEST_F(OsReg, DeleteKeysAndValues) {
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\D\\Child", OS_REG_KEY_ALL_ACCESS));
    OsRegKey d = OsRegOpenKey(HKCU, u"Software\\D", OS_REG_KEY_ALL_ACCESS);
    ASSERT_NE(d, nullptr);
    OsRegWriteInt(d, u"n", 1);
    EXPECT_EQ(OsRegDeleteValue(d, u"N"), 0);
    EXPECT_EQ(OsRegDeleteValue(d, u"n"), OS_REG_ERR_NOT_FOUND);
    // A key with subkeys stays.
    EXPECT_EQ(OsRegDeleteKey(HKCU, u"Software\\D"), OS_REG_ERR_ACCESS_DENIED);
    EXPECT_EQ(OsRegDeleteKey(d, u"child"), 0);
    EXPECT_EQ(OsRegDeleteKey(d, u"Child"), OS_REG_ERR_NOT_FOUND);
    EXPECT_EQ(OsRegDeleteKey(HKCU, u"Software\\D"), 0);
    // Writing through a handle of a deleted key fails.
    EXPECT_EQ(OsRegWriteInt(d, u"n", 2), OS_REG_ERR_NOT_FOUND);
    OsRegCloseKey(d);
    EXPECT_EQ(OsRegOpenKey(HKCU, u"Software\\D", OS_REG_KEY_READ), nullptr);
    // A sibling whose name extends the deleted one is not a subkey.
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\E", OS_REG_KEY_ALL_ACCESS));
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\EF", OS_REG_KEY_ALL_ACCESS));
    EXPECT_EQ(OsRegDeleteKey(HKCU, u"Software\\E"), 0);
}

TEST_F(OsReg, SoftwareStringLookupOrder) {
    char16_t buf[32];
    // Only under the current user, no machine key: found.
    OsRegKey u = OsRegCreateKey(HKCU, u"Software\\Songsmith", OS_REG_KEY_ALL_ACCESS);
    OsRegWriteString(u, u"MusicPath", u"user path");
    OsRegCloseKey(u);
    OsRegReadSoftwareString(u"Songsmith", u"MusicPath", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"user path");
    // The machine key exists without the value: empty, the user hive is not consulted.
    OsRegKey m = OsRegCreateKey(HKLM, u"Software\\Songsmith", OS_REG_KEY_ALL_ACCESS);
    ASSERT_NE(m, nullptr);
    OsRegReadSoftwareString(u"Songsmith", u"MusicPath", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"");
    // With the value the machine hive wins.
    OsRegWriteString(m, u"MusicPath", u"machine path");
    OsRegCloseKey(m);
    OsRegReadSoftwareString(u"Songsmith", u"MusicPath", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"machine path");
    // Neither hive has the key.
    buf[0] = u'x';
    OsRegReadSoftwareString(u"Nobody", u"MusicPath", buf, 32);
    EXPECT_EQ(buf[0], 0);
    // A product path too long for the joined buffer names no key.
    std::u16string longPath(300, u'p');
    OsRegReadSoftwareString(longPath.c_str(), u"MusicPath", buf, 32);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(OsReg, ReadOnlyMachineHive) {
    OsRegKey m = OsRegCreateKey(HKLM, u"Software\\Halberin", OS_REG_KEY_ALL_ACCESS);
    OsRegWriteString(m, u"Src", u"x");
    OsRegCloseKey(m);
    OsPlatRegSetReadOnly(OS_REG_LOCAL_MACHINE, true);
    // New keys cannot be made, existing ones open only for reading.
    EXPECT_EQ(OsRegCreateKey(HKLM, u"Software\\Halberin\\New", OS_REG_KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(OsRegCreateKey(HKLM, u"Software\\Halberin", OS_REG_KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKLM, u"Software\\Halberin", OS_REG_KEY_ALL_ACCESS), nullptr);
    OsRegKey r = OsRegCreateKey(HKLM, u"Software\\Halberin", OS_REG_KEY_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadString(r, u"Src"), u"x");
    OsRegCloseKey(r);
    EXPECT_EQ(OsRegDeleteKey(HKLM, u"Software\\Halberin"), OS_REG_ERR_ACCESS_DENIED);
    // The user hive is unaffected.
    OsRegKey u = OsRegCreateKey(HKCU, u"Software\\Halberin", OS_REG_KEY_ALL_ACCESS);
    EXPECT_NE(u, nullptr);
    OsRegCloseKey(u);
}

TEST_F(OsReg, UnwritableFolderFailsCreation) {
    // A folder below a plain file can never be made.
    WriteFile("plain", "x");
    OsPlatRegSetFolder((HiveFile("plain") + "/sub").c_str());
    EXPECT_EQ(OsRegCreateKey(HKLM, u"Software\\X", OS_REG_KEY_ALL_ACCESS), nullptr);
    if (geteuid() == 0) return;  // file permissions do not bind the superuser
    OsTestFolder locked("osreg-locked");
    chmod(locked.path.c_str(), 0500);
    OsPlatRegSetFolder(locked.path.c_str());
    EXPECT_EQ(OsRegCreateKey(HKLM, u"Software\\X", OS_REG_KEY_ALL_ACCESS), nullptr);
    chmod(locked.path.c_str(), 0700);
}

// Lines of keys nested 511 deep, each under its own top key: every parent is implied, so a line
// of about 1 KB stands for about 256 K characters of key paths.
std::string DeepKeys(u32 lines, const std::string& segment) {
    std::string text;
    for (u32 i = 0; i < lines; ++i) {
        char top[16];
        std::snprintf(top, sizeof(top), "k%02u", i);
        text += "K :" + std::string(top);
        for (u32 d = 0; d < 510; ++d) text += "\\" + segment;
        text += "\n";
    }
    return text;
}

TEST_F(OsReg, DamagedFilesReadAsAbsent) {
    OsRegKey k = OsRegCreateKey(HKCU, u"Software\\Good", OS_REG_KEY_ALL_ACCESS);
    OsRegWriteString(k, u"a", u"kept");
    OsRegCloseKey(k);
    std::string good = ReadFile("user.reg");
    ASSERT_FALSE(good.empty());

    struct Case {
        const char* what;
        std::string text;
        bool keptReadable;  // the good key survives
    };
    const Case cases[] = {
        {"wrong header", "QZREG9\n" + good.substr(good.find('\n') + 1), false},
        {"binary noise", std::string("\x00\xFF\x01\x02garbage", 11), false},
        {"empty", "", false},
        {"bad escape", good + "K :Bad%G1\nS :b :x\n", true},
        {"escaped nul", good + "S :n :a%00b\n", true},
        {"huge number", good + "D :n 99999999999\n", true},
        {"value without key", "QZREG1\nS :a :x\n" + good.substr(good.find('\n') + 1), true},
        {"bad path", good + "K :\\\\x\nS :c :y\n", true},
        {"truncated line", good + "S :a", true},
        {"unknown record", good + "Z :a :b\n", true},
        {"keys implying more than a hive file holds", good + DeepKeys(20, "x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("user.reg", c.text);
        OsRegKey r = OsRegOpenKey(HKCU, u"Software\\Good", OS_REG_KEY_READ);
        if (c.keptReadable) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(ReadString(r, u"a"), u"kept");
            EXPECT_EQ(ReadString(r, u"b"), u"");
            OsRegCloseKey(r);
        } else {
            EXPECT_EQ(r, nullptr);
        }
        // Writing again replaces the damage with a sound file.
        OsRegKey w = OsRegCreateKey(HKCU, u"Software\\Good", OS_REG_KEY_ALL_ACCESS);
        ASSERT_NE(w, nullptr);
        OsRegWriteString(w, u"a", u"kept");
        OsRegCloseKey(w);
        EXPECT_EQ(ReadFile("user.reg").substr(0, 7), "QZREG1\n");
    }
    // A file beyond the size limit reads as empty.
    WriteFile("user.reg", good + std::string(OS_PLAT_REG_FILE_MAX, '\n'));
    EXPECT_EQ(OsRegOpenKey(HKCU, u"Software\\Good", OS_REG_KEY_READ), nullptr);
}

// A hostile hive of many keys and values: every line is looked up by its folded name, so the
// read stays linear (a walk over the keys per line took minutes here).
TEST(OsRegHive, ManyKeysAndValuesReadInOnePass) {
    const u32 n = 30000;
    std::string text = "QZREG1\nK :Deep\\Key\n";
    for (u32 i = 0; i < n; ++i) text += "S :v" + std::to_string(i) + " :x\n";
    for (u32 i = 0; i < n; ++i) text += "D :V" + std::to_string(i) + " " + std::to_string(i) + "\n";
    for (u32 i = 0; i < n; ++i) text += "K :k" + std::to_string(i) + "\\a\n";
    text += "K :DEEP\\key\nD :v7 7\n";
    std::string once, twice;
    // "Deep", "Deep\Key", then each "kI" and "kI\a".
    EXPECT_EQ(OsPlatRegNormalize(text.data(), u32(text.size()), &once), 2 + 2 * n);
    EXPECT_EQ(OsPlatRegNormalize(once.data(), u32(once.size()), &twice), 2 + 2 * n);
    EXPECT_EQ(once, twice);
    // The numbers replaced the strings in place, each under its last spelling.
    const std::string head = "QZREG1\nK :Deep\nK :Deep\\Key\nD :V0 0\nD :V1 1\nD :V2 2\n";
    EXPECT_EQ(once.substr(0, head.size()), head);
    EXPECT_NE(once.find("\nD :v7 7\nD :V8 8\n"), std::string::npos);
    EXPECT_EQ(once.find("S :"), std::string::npos);
}

// What a hive keeps is what a rewrite of it can hold: a file whose keys and values would write out
// beyond the size limit reads as damaged, so its memory stays bounded and nothing kept is lost on
// the next write.
TEST(OsRegHive, WhatIsKeptFitsAHiveFile) {
    struct Case {
        const char* what;
        std::string body;
        u32 keys;  // kept; 0 when the file reads as damaged
    };
    const Case cases[] = {
        {"a few deep keys", DeepKeys(4, "x"), 4 * 511},
        {"deep keys beyond a hive file", DeepKeys(20, "x"), 0},
        // Blanks write escaped, three bytes each: fewer characters than the deep keys above.
        {"deep keys that escape beyond a hive file", DeepKeys(10, "%20"), 0},
        {"malformed text that writes three times as long",
         "K :a\nS :v :" + std::string(OS_PLAT_REG_FILE_MAX / 2, '\xFF') + "\n", 0},
        {"a long value that fits", "K :a\nS :v :" + std::string(OS_PLAT_REG_FILE_MAX / 2, 'y') + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "QZREG1\n" + c.body;
        std::string once, twice;
        EXPECT_EQ(OsPlatRegNormalize(text.data(), u32(text.size()), &once), c.keys);
        EXPECT_LE(once.size(), OS_PLAT_REG_FILE_MAX);
        EXPECT_EQ(OsPlatRegNormalize(once.data(), u32(once.size()), &twice), c.keys);
        EXPECT_TRUE(once == twice);  // too long to print
    }
}

// Peak resident memory of a call, or -1 where the kernel keeps no resettable peak.
long PeakGrowthKb(const std::function<void()>& call) {
    const auto status = [](const char* field) {
        std::ifstream f("/proc/self/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
        return -1L;
    };
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return -1;
    }
    const long before = status("VmRSS:");
    call();
    const long peak = status("VmHWM:");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

// Many short values under a key with a long path: each value's lookup stays as small as its own
// line (it held a copy of the path, some 200 MB for this 1 MB file). The bound holds under the
// address sanitizer too (about 40 MB there, 880 MB with the copies).
TEST(OsRegHive, MemoryFollowsTheBytesOfTheFile) {
    std::string text = "QZREG1\nK :" + std::string(1000, 'p') + "\n";
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (u32 i = 0; i < 100000; ++i) {
        char name[5] = {digits[i % 36], digits[i / 36 % 36], digits[i / 1296 % 36], digits[i / 46656 % 36], 0};
        text += std::string("S :") + name + " :\n";
    }
    std::string out;
    u32 keys = 0;
    const long grew = PeakGrowthKb([&] { keys = OsPlatRegNormalize(text.data(), u32(text.size()), &out); });
    if (grew < 0) GTEST_SKIP() << "no resettable memory peak here";
    EXPECT_EQ(keys, 1u);
    EXPECT_LT(grew * 1024, long(64 * text.size()));
}

TEST_F(OsReg, DefaultFolderFollowsHome) {
    OsPlatRegSetFolder(nullptr);
    PlatConfig saved = *PlatConfigGet();
    PlatConfig c = saved;
    std::snprintf(c.home, sizeof(c.home), "%s", m_dir.path.c_str());
    PlatConfigSet(&c);
    char folder[1024];
    ASSERT_TRUE(OsPlatRegGetFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), m_dir.path + "/registry/");
    OsRegCloseKey(OsRegCreateKey(HKCU, u"Software\\H", OS_REG_KEY_ALL_ACCESS));
    struct stat st;
    EXPECT_EQ(stat((m_dir.path + "/registry/user.reg").c_str(), &st), 0);
    PlatConfigSet(&saved);
}

using OsRegDeathTest = OsReg;

TEST_F(OsRegDeathTest, ZeroSizeBufferIsAFailedCheck) {
    char16_t buf[2];
    EXPECT_EXIT(OsRegReadString(HKCU, u"a", 0, buf), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsRegReadSoftwareString(u"a", u"b", nullptr, 4), ::testing::ExitedWithCode(1), "");
}

}  // namespace
