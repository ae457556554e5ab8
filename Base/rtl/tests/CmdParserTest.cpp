// The command-line parser against small option tables, response files in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/CmdParser.h"
#include "Base/rtl/Mem.h"
#include "Os/OsIdentity.h"
#include "Os/tests/OsTestDir.h"

namespace {

// The values are the ids by which results are queried. The ids of positional arguments start at
// 20, clear of the switches.
enum : u32 { ABC = 1, ABD, ON, NUM, UNS, FLT, NAME, EXACT, POS_REQ = 20, POS_OPT };

const CmdOptionDef SWITCHES[] = {
    {CMD_TYPE_FLAG, u"abc", ABC},
    {CMD_TYPE_FLAG, u"abd", ABD},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"on", ON},
    {CMD_TYPE_INT, u"num", NUM},
    {CMD_TYPE_UNSIGNED, u"uns", UNS},
    {CMD_TYPE_FLOAT, u"flt", FLT},
    {CMD_TYPE_STRING, u"name", NAME},
    {CMD_TYPE_FLAG | CMD_FLAG_EXACT_CASE, u"Exact", EXACT},
};

// Gathers what one parse reports through its callbacks. The option values themselves stay in the
// parser.
struct Result {
    int ok = 0;
    std::vector<std::u16string> messages;
    std::vector<u32> kinds;
    std::vector<std::u16string> surplus;
};

void Collect(const char16_t* message, u32 kind, const char16_t*, const char16_t*, void* user) {
    auto* r = static_cast<Result*>(user);
    r->messages.push_back(message);
    r->kinds.push_back(kind);
}

// Returning 1 accepts the argument, so the parser does not report it as one too many.
int TakeSurplus(const char16_t* arg, void* user) {
    static_cast<Result*>(user)->surplus.push_back(arg);
    return 1;
}

// Owns the parser handle and closes it at the end of the scope, also when an ASSERT leaves the
// test early.
struct Parser {
    HCmdParser h;
    explicit Parser(const CmdOptionDef* table, u32 count) : h(CmdParserCreate(table, count)) {}
    // Takes the number of entries from the array type, so a table and its count cannot disagree.
    template <u32 N>
    explicit Parser(const CmdOptionDef (&table)[N]) : Parser(table, N) {}
    ~Parser() { HandleClose(h); }
    // Passes the same Result as user data to both callbacks. A parser can be used for several
    // lines, each with a new Result, while its option values carry over.
    Result Parse(const char16_t* line, CmdSurplusProc surplus = nullptr) {
        Result r;
        r.ok = CmdParserParse(h, surplus, Collect, line, &r);
        return r;
    }
};

// Makes a line printable in failure traces. It keeps only the low byte of each character, which is
// enough for the ASCII lines used here.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out.push_back(char(*s));
    return out;
}

// Binary mode keeps line ends and zero bytes exactly as given. The temporary stream closes at the
// end of the statement, so the file is complete before the parser opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// UTF-16 little-endian with the byte-order mark.
std::string Utf16File(const std::u16string& text) {
    std::string b = "\xFF\xFE";
    for (char16_t c : text) {
        // The low byte goes first: the letter a, 0x61, is written as 61 00.
        b.push_back(char(c & 0xFF));
        b.push_back(char(c >> 8));
    }
    return b;
}

}  // namespace

TEST(CmdParser, FlagsPlusMinusDefaultsAndChainedNames) {
    struct Case {
        const char16_t* line;
        u32 abc, abd, on;
    };
    const Case cases[] = {
        {u"", 0, 0, 1},
        {u"-abc+", 1, 0, 1},
        {u"-abc-", 0, 0, 1},
        {u"-abc", 1, 0, 1},
        {u"/abc", 1, 0, 1},
        {u"/ABC", 1, 0, 1},  // names match without case
        {u"-on", 0, 0, 0},   // alone: the opposite of the default
        {u"-on+", 0, 0, 1},
        {u"-abcd", 1, 1, 1},   // abd shares "ab" with abc
        {u"-abcd-", 1, 0, 1},  // the sign belongs to the last name
        {u"-abcon-", 1, 0, 0},
        {u"-abc=+", 1, 0, 1},
    };
    for (const Case& c : cases) {
        // Values persist from one parse to the next, so every line needs a new parser to start
        // from the defaults.
        Parser p(SWITCHES);
        Result r = p.Parse(c.line);
        SCOPED_TRACE(Narrow(c.line));
        EXPECT_EQ(1, r.ok);
        EXPECT_TRUE(r.messages.empty());
        EXPECT_EQ(c.abc, CmdParserGetFlag(p.h, ABC));
        EXPECT_EQ(c.abd, CmdParserGetFlag(p.h, ABD));
        EXPECT_EQ(c.on, CmdParserGetFlag(p.h, ON));
    }
}

TEST(CmdParser, ValueAfterEqualsColonDirectlyOrAsNextTokenIsTheSame) {
    // The same option in six spellings. In the last two forms the value is a separate token, with
    // or without quotes.
    const char16_t* lines[] = {u"-num=30", u"-num:30", u"-num30", u"-num 30", u"/NUM 30", u"-num \"30\""};
    for (const char16_t* line : lines) {
        SCOPED_TRACE(Narrow(line));
        Parser p(SWITCHES);
        Result r = p.Parse(line);
        EXPECT_EQ(1, r.ok);
        EXPECT_EQ(30, CmdParserGetInt(p.h, NUM));
        // The given mark is set only for the option that appeared on the line.
        EXPECT_TRUE(CmdParserGetOption(p.h, NUM)->given);
        EXPECT_FALSE(CmdParserGetOption(p.h, UNS)->given);
    }
}

TEST(CmdParser, TypedValues) {
    Parser p(SWITCHES);
    // Numbers follow the C prefixes: 0x10 is 16, and 010 is octal for 8. The second minus belongs
    // to the value, not to a switch.
    Result r = p.Parse(u"-num=-0x10 -uns 010 -flt=2.5 -name \"a b\" -abc -Exact");
    EXPECT_EQ(1, r.ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(-16, CmdParserGetInt(p.h, NUM));
    EXPECT_EQ(8u, CmdParserGetUnsigned(p.h, UNS));
    EXPECT_EQ(2.5f, CmdParserGetFloat(p.h, FLT));
    EXPECT_EQ(std::u16string(u"a b"), CmdParserGetString(p.h, NAME));
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, EXACT));
    // Values accumulate over parses; a string is replaced.
    r = p.Parse(u"-name=c -on");
    EXPECT_EQ(std::u16string(u"c"), CmdParserGetString(p.h, NAME));
    // The second line does not mention this option, so the value from the first one remains.
    EXPECT_EQ(-16, CmdParserGetInt(p.h, NUM));
    // A bare flag takes the opposite of its default, and this one is on by default.
    EXPECT_EQ(0u, CmdParserGetFlag(p.h, ON));
}

TEST(CmdParser, DefaultsBeforeAnyParse) {
    Parser p(SWITCHES);
    EXPECT_EQ(std::u16string(), CmdParserGetString(p.h, NAME));
    EXPECT_EQ(0u, CmdParserGetUnsigned(p.h, UNS));
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, ON));
    // The flag reads 1 by default but does not count as given, so a caller can tell a default from
    // a value on the line.
    EXPECT_FALSE(CmdParserGetOption(p.h, ON)->given);
}

TEST(CmdParser, LongestNameWinsLaterEntryAmongEquals) {
    enum : u32 { PORT = 1, PORTAL, PORTALDLL, MODE1, MODE2 };
    // Each port name begins with the shorter one, and the last two names differ only in case, so a
    // line can fit several entries.
    const CmdOptionDef table[] = {
        {CMD_TYPE_STRING, u"port", PORT},       {CMD_TYPE_STRING, u"portal", PORTAL},
        {CMD_TYPE_STRING, u"portaldll", PORTALDLL}, {CMD_TYPE_STRING, u"mode", MODE1},
        {CMD_TYPE_STRING, u"MODE", MODE2},
    };
    struct Case {
        const char16_t* line;
        u32 id;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"-port=1", PORT, u"1"},
        {u"-portal=2", PORTAL, u"2"},
        {u"-portaldll=3", PORTALDLL, u"3"},
        {u"-portalx", PORTAL, u"x"},
        {u"-modex", MODE2, u"x"},   // equally long: the later entry
        {u"-mode=y", MODE1, u"y"},  // equal to the whole name part: the first such entry at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        Parser p(table);
        EXPECT_EQ(1, p.Parse(c.line).ok);
        EXPECT_EQ(std::u16string(c.value), CmdParserGetString(p.h, c.id));
        for (const CmdOptionDef& d : table) {
            // Exactly the expected option may be marked as given, so a value stored under a second
            // matching name would be caught.
            EXPECT_EQ(d.id == c.id, CmdParserGetOption(p.h, d.id)->given != 0) << d.id;
        }
    }
}

// Separates two outcomes: a bad value for a known option is reported but the parse still returns
// 1, while an unknown name, a surplus argument or an unreadable file makes it return 0.
TEST(CmdParser, ErrorKindsAndMessages) {
    struct Case {
        const char16_t* line;
        int ok;
        std::vector<std::u16string> messages;
    };
    const Case cases[] = {
        // An unknown switch is then an ordinary argument that nobody takes.
        {u"-zz -abc", 0, {u"Invalid argument: zz", u"Too many arguments: -zz"}},
        {u"-exact", 0, {u"Invalid argument: exact", u"Too many arguments: -exact"}},  // exact case
        {u"-abcx", 0, {u"Invalid argument: abcx", u"Too many arguments: -abcx"}},
        {u"-abc=yes", 1, {u"Argument abc invalid value: yes"}},
        {u"-num=12abc", 1, {u"Argument num invalid value: 12abc"}},
        {u"-uns=abc", 1, {u"Argument uns invalid value: abc"}},
        {u"loose", 0, {u"Too many arguments: loose"}},
        {u"@", 0, {u"Invalid file: "}},
        {u"@no-such-file.rsp", 0, {u"Invalid file: no-such-file.rsp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        Parser p(SWITCHES);
        Result r = p.Parse(c.line);
        EXPECT_EQ(c.ok, r.ok);
        // Compares the whole list, so the number and order of messages matter as well as their
        // text.
        EXPECT_EQ(c.messages, r.messages);
    }
    Parser p(SWITCHES);
    p.Parse(u"-num=12abc");
    EXPECT_EQ(12, CmdParserGetInt(p.h, NUM));  // the part that parsed is kept
    p.Parse(u"-abcx");
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, ABC));  // names before the bad one still count
    EXPECT_EQ(1, CmdParserParse(p.h, nullptr, nullptr, u"-abc=bad", nullptr));  // no callback: silent
}

TEST(CmdParser, PositionalArgumentsAndSurplusHook) {
    // Positional entries have no name. Their kind decides the order: in the line x 5 the first
    // argument goes to the required entry, although the optional one is listed before it.
    const CmdOptionDef table[] = {
        {CMD_TYPE_FLAG, u"abc", ABC},
        {CMD_KIND_OPTIONAL | CMD_TYPE_INT, nullptr, POS_OPT},  // listed first, taken after the required
        {CMD_KIND_REQUIRED | CMD_TYPE_STRING, nullptr, POS_REQ},
    };
    struct Case {
        const char16_t* line;
        int ok;
        std::vector<std::u16string> messages;
        const char16_t* req;
        i32 opt;
    };
    const Case cases[] = {
        {u"\"a b\"", 1, {}, u"a b", 0},  // a quoted blank stays inside one argument
        {u"x 5 -abc", 1, {}, u"x", 5},
        {u"", 0, {u"Too few arguments"}, u"", 0},
        {u"-abc", 0, {u"Too few arguments"}, u"", 0},
        // a parse that already failed reports no missing arguments in addition
        {u"x 5 extra", 0, {u"Too many arguments: extra"}, u"x", 5},
        {u"@no-such-file", 0, {u"Invalid file: no-such-file"}, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        Parser p(table);
        Result r = p.Parse(c.line);
        EXPECT_EQ(c.ok, r.ok);
        EXPECT_EQ(c.messages, r.messages);
        // The values are checked after failed parses too: for the line x 5 extra, both arguments
        // stored before the surplus one are kept.
        EXPECT_EQ(std::u16string(c.req), CmdParserGetString(p.h, POS_REQ));
        EXPECT_EQ(c.opt, CmdParserGetInt(p.h, POS_OPT));
    }
    Parser p(table);
    // With the hook installed the same kind of line succeeds, and the arguments arrive in their
    // order on the line.
    Result r = p.Parse(u"x 5 extra more", TakeSurplus);
    EXPECT_EQ(1, r.ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ((std::vector<std::u16string>{u"extra", u"more"}), r.surplus);
}

TEST(CmdParser, ResponseFiles) {
    OsTestFolder dir("cmdrsp");
    ASSERT_FALSE(dir.path.empty());
    const std::string a = dir.path + "/a.rsp", b = dir.path + "/b.rsp", swapped = dir.path + "/be.rsp";
    const std::string plain = dir.path + "/plain.rsp", self = dir.path + "/self.rsp";
    // This file ends with an option that still needs its value, to show that parsing carries on
    // across the end of a file.
    WriteBytes(b, Utf16File(u"-name \"x y\"\r\n-num"));  // the value comes from the next text
    // The 7 after the nested file name becomes the value of the option that the nested file left
    // open.
    WriteBytes(a, Utf16File(u"-abc @" + OsTestProgPath(b) + u" 7"));
    std::string be = "\xFE\xFF";
    // Big-endian text, so the zero byte comes before each letter. The braces build a string of
    // exactly two characters, the zero included.
    for (char c : std::string("-uns=9")) be += std::string{'\0', c};
    WriteBytes(swapped, be);
    WriteBytes(plain, "-flt=1.5");  // no mark: the file layer widens it as 8-bit text
    WriteBytes(self, Utf16File(u"-abc @" + OsTestProgPath(self)));

    Parser p(SWITCHES);
    // One line names three files in different encodings. Each sets options of its own, so a file
    // that was misread shows up in a particular check below.
    Result r = p.Parse((u"@" + OsTestProgPath(a) + u" @" + OsTestProgPath(swapped) + u" @" + OsTestProgPath(plain)).c_str());
    EXPECT_EQ(1, r.ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, ABC));
    EXPECT_EQ(std::u16string(u"x y"), CmdParserGetString(p.h, NAME));
    EXPECT_EQ(7, CmdParserGetInt(p.h, NUM));
    EXPECT_EQ(9u, CmdParserGetUnsigned(p.h, UNS));
    EXPECT_EQ(1.5f, CmdParserGetFloat(p.h, FLT));

    // A file that names itself ends as an invalid file, not as an endless descent.
    Parser q(SWITCHES);
    r = q.Parse((u"@" + OsTestProgPath(self)).c_str());
    EXPECT_EQ(0, r.ok);
    // Only one message is expected, although the file is entered more than once before the parser
    // gives up.
    EXPECT_EQ((std::vector<std::u16string>{u"Invalid file: " + OsTestProgPath(self)}), r.messages);

    // A folder is no file.
    Parser d(SWITCHES);
    r = d.Parse((u"@" + OsTestProgPath(dir.path)).c_str());
    EXPECT_EQ(0, r.ok);
    // Checks the kind of error and that it is reported once, without tying the test to the text
    // for a folder.
    EXPECT_EQ((std::vector<u32>{CMD_ERROR_INVALID_FILE}), r.kinds);
}

TEST(CmdParser, NullLineIsTheProcessLineWithoutTheProgramName) {
    // The program name is quoted and contains a blank, so skipping to the first blank would leave
    // part of it behind as an argument.
    OsCmdSetLineForTest(u"\"\\opt\\my game\\Qz.exe\" -num 4 -abc");
    Parser p(SWITCHES);
    EXPECT_EQ(1, p.Parse(nullptr).ok);
    EXPECT_EQ(4, CmdParserGetInt(p.h, NUM));
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, ABC));
    // Takes the substitute line away again, so that later tests in the same process do not see it.
    OsCmdSetLineForTest(nullptr);
}

TEST(CmdParser, LongAndHostileTokensStayBounded) {
    // A long chain of flag names in one token and a value far beyond any buffer.
    std::u16string chain = u"-";
    // Makes one token of 120,000 letters that holds 40,000 flag names.
    for (int i = 0; i < 20000; ++i) chain += u"abdabc";
    std::u16string longValue(100000, u'v');
    Parser p(SWITCHES);
    Result r = p.Parse((chain + u" -name=" + longValue).c_str());
    EXPECT_EQ(1, r.ok);
    EXPECT_EQ(1u, CmdParserGetFlag(p.h, ABC));
    // The value must come back whole, all 100,000 characters, and not cut to a buffer size.
    EXPECT_EQ(longValue, CmdParserGetString(p.h, NAME));
    // Switch signs without a name and an empty quoted argument must make the parse fail, not crash
    // it.
    EXPECT_EQ(0, p.Parse(u"- / \"\" ").ok);
}

TEST(CmdParserDeathTest, MisuseIsAFailedCheck) {
    ExeTestDataDir();  // crash reports of the children land in the test's folder
    Parser p(SWITCHES);
    // No entry of the table has the id 99, and asking for it is an error of the caller, not a
    // missing value.
    EXPECT_EXIT(CmdParserGetOption(p.h, 99), testing::ExitedWithCode(1), "");
    // Other failures could also exit with code 1, so the report is searched for the source file
    // whose check should have failed.
    EXPECT_NE(std::string::npos, ExeTestLastReport().find("CmdParser.cpp"));
    // A positional entry must not have a name, and creating a parser from such a table is refused.
    const CmdOptionDef namedPositional[] = {{CMD_KIND_REQUIRED | CMD_TYPE_STRING, u"x", 1}};
    EXPECT_EXIT(CmdParserCreate(namedPositional, 1), testing::ExitedWithCode(1), "");
    EXPECT_NE(std::string::npos, ExeTestLastReport().find("CmdParser.cpp"));
    // A valid handle to an object of a different kind. The parser must reject it by its kind
    // before treating the object as its own.
    struct Other : HandleObject {};
    HandleRecord* other = HandleCreate(new Other, "Other", HandleKey("othr"));
    EXPECT_EXIT(CmdParserParse(other, nullptr, nullptr, u"", nullptr), testing::ExitedWithCode(1), "");
    // The check failed in the child process only, so the handle is still open here and has to be
    // closed.
    HandleClose(other);
}
