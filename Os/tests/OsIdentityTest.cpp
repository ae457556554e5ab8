/*
 * Checks GUID creation, the user and computer names, and the building and taking apart of command
 * lines. Arguments are joined into one line and split again with StrTokenize, so the quoting rules
 * of both sides must agree. Names and the command line can be replaced for a test; passing null
 * brings the real ones back, which each test does before it ends.
 */
#include "Os/OsIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"

namespace {

std::u16string Joined(std::vector<const char*> args) {
    Array<char16_t> out;
    OsCmdJoinArgs(&out, static_cast<int>(args.size()), args.data());
    // Built from the pointer alone, so it relies on the joined line being terminated.
    return std::u16string(out.Data());
}

std::vector<std::u16string> Split(const std::u16string& line) {
    std::vector<std::u16string> tokens;
    const char16_t* cursor = line.c_str();
    char16_t token[256];
    while (StrTokenize(&cursor, token, 256)) tokens.emplace_back(token);
    return tokens;
}

TEST(OsIdentityTest, GuidIsRandomVersionFour) {
    u8 a[16], b[16];
    ASSERT_TRUE(OsCreateGuid(a));
    ASSERT_TRUE(OsCreateGuid(b));
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    for (const u8* g : {a, b}) {
        EXPECT_EQ(g[7] >> 4, 4);          // version, high nibble of the third group (little-endian)
        // The mask keeps the top two bits, which must be 10, so byte 8 lies between 0x80 and 0xBF.
        EXPECT_EQ(g[8] & 0xC0, 0x80);     // variant
    }
}

TEST(OsIdentityTest, NamesAreCutToTheSystemBuffers) {
    const std::string longUser(300, 'u');
    struct Case {
        const char* user;
        const char* computer;
        u32 size;
        u32 userLen, computerLen;
    };
    // The system limit and the caller's size both apply, and the smaller wins: 300 characters into
    // 400 units give 256, while "alice" into 3 units gives two characters and the terminator.
    const Case cases[] = {
        {"alice", "workstation", 64, 5, 11},
        {longUser.c_str(), "a-very-long-host-name.example", 400, 256, 15},
        {"alice", "host", 3, 2, 2},  // the caller's buffer cuts further
        {"", "", 64, 0, 0},
    };
    for (const Case& c : cases) {
        OsIdentitySetNamesForTest(c.user, c.computer);
        char16_t user[400], computer[400];
        EXPECT_EQ(OsGetUserName(c.size, user), c.userLen) << c.user;
        EXPECT_EQ(StrLen(user), c.userLen);
        EXPECT_EQ(OsGetComputerName(c.size, computer), c.computerLen) << c.computer;
        EXPECT_EQ(StrLen(computer), c.computerLen);
    }
    OsIdentitySetNamesForTest("J\xC3\xB6rg", nullptr);
    char16_t user[16];
    OsGetUserName(16, user);
    // The two UTF-8 bytes C3 B6 become one UTF-16 unit, so the names are converted and not just
    // widened byte by byte.
    EXPECT_EQ(std::u16string(user), u"J\u00F6rg");
    OsIdentitySetNamesForTest(nullptr, nullptr);
    // The real names: whatever the system says, terminated within the buffer.
    char16_t name[8];
    EXPECT_LT(OsGetComputerName(8, name), 8u);
    EXPECT_EQ(OsGetComputerName(0, nullptr), 0u);
}

TEST(OsIdentityTest, JoinedArgumentsSplitBackTheSame) {
    const std::vector<std::vector<const char*>> cases = {
        {"/opt/game/Qz.exe"},
        {"Qz.exe", "-fps", "30", "-password", "p w"},
        {"/home/a b/Qz.exe", "", "tab\there", "x\ry", "\xE2\x82\xAC"},
        {"Qz.exe", "@resp.txt", "-auth=1.2.3.4"},
    };
    for (const auto& args : cases) {
        const std::vector<std::u16string> back = Split(Joined(args));
        ASSERT_EQ(back.size(), args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            char16_t wide[64];
            StrPrintf(wide, 64, u"%S", args[i]);
            EXPECT_EQ(back[i], std::u16string(wide)) << i;
        }
    }
    EXPECT_EQ(Joined({"a", "b c", ""}), u"a \"b c\" \"\"");
    // No escape exists for a double quote inside a token: it is dropped, the rest kept together.
    EXPECT_EQ(Joined({"a", "say \"hi\""}), u"a \"say hi\"");
}

TEST(OsIdentityTest, ArgumentsFollowTheProgramName) {
    struct Case {
        const char16_t* line;
        const char16_t* args;
    };
    const Case cases[] = {
        {u"\"\\opt\\a b\\Qz.exe\" -x 1", u" -x 1"},
        {u"Qz.exe -x y", u" -x y"},
        {u"Qz.exe", u""},
        {u"\"Qz.exe\"", u""},
        {u"\"unclosed -x", u""},
        {u"", u""},
    };
    // The rest keeps its leading space. A quoted program name ends at the closing quote, so spaces
    // inside it do not cut it; without a closing quote the whole line counts as the name.
    for (const Case& c : cases) EXPECT_EQ(std::u16string(OsCmdSkipProgram(c.line)), c.args);
}

TEST(OsIdentityTest, CommandLineIsCapturedAndReplaceable) {
    const char16_t* line = OsCmdGetLine();
    ASSERT_NE(line, nullptr);
    EXPECT_GT(StrLen(line), 0u);
    // Compares addresses, not text: a second call must hand out the same buffer.
    EXPECT_EQ(OsCmdGetLine(), line);  // captured once
    OsCmdSetLineForTest(u"Qz.exe -image");
    EXPECT_EQ(std::u16string(OsCmdGetLine()), u"Qz.exe -image");
    OsCmdSetLineForTest(nullptr);
    // Null drops the replacement and the first captured pointer is returned again.
    EXPECT_EQ(OsCmdGetLine(), line);
}

}  // namespace
