// The program's switches and parameter slots, parsed from a substituted process command line.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Os/OsIdentity.h"
#include "Os/Param.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Guards g_log, which the listener writes and ParseArgs clears and copies.
std::mutex g_logLock;
std::vector<std::u16string> g_log;

void Listen(int level, const char16_t* text) {
    std::lock_guard<std::mutex> hold(g_logLock);
    // Only level 1, the warnings, is kept. The text is copied into a string, so it does not depend
    // on the caller's buffer.
    if (level == 1) g_log.push_back(text);
}

// Parses `args` behind a program name, with every slot emptied first; returns the warnings.
std::vector<std::u16string> ParseArgs(const std::u16string& args) {
    {
        // Held in a block of its own: Listen takes the same lock during the parse, and std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> hold(g_logLock);
        g_log.clear();
    }
    // Needed before every parse, since ParamParse does nothing once it has run.
    ParamResetForTest();
    OsCmdSetLineForTest((u"Qz.exe " + args).c_str());
    // Listens during the parse alone, so messages from other steps do not count as warnings.
    LogAddListener(Listen);
    ParamParse();
    LogRemoveListener(Listen);
    OsCmdSetLineForTest(nullptr);
    // The returned copy is made before this lock is released.
    std::lock_guard<std::mutex> hold(g_logLock);
    return g_log;
}

// True if at least one line contains the text anywhere.
bool Mentions(const std::vector<std::u16string>& lines, const std::u16string& text) {
    for (const std::u16string& l : lines)
        if (l.find(text) != std::u16string::npos) return true;
    return false;
}

// A switch name, without its leading character, and the slot it must fill.
struct Switch {
    const char16_t* name;
    u32 slot;
};

const Switch FLAGS[] = {
    {u"bmp", 1},      {u"diag", 3},      {u"dsound", 4},     {u"dx8", 6},        {u"exit", 34},
    {u"fqdn", 9},     {u"lodfull", 11},  {u"image", 5},      {u"mce", 22},       {u"mute", 13},
    {u"newauth", 32}, {u"oldauth", 20},  {u"perf", 19},      {u"repair", 23},    {u"resetmap", 24},
    {u"nofqdn", 8},   {u"noshaders", 16}, {u"nosound", 17},  {u"noui", 18},      {u"sndasio", 25},
    {u"sndfastbuf", 26}, {u"sndwinmm", 27}, {u"uninstall", 30}, {u"update", 31}, {u"windowed", 33},
};
const Switch STRINGS[] = {
    {u"authsrv", 36}, {u"character", 37}, {u"email", 38}, {u"map", 39},
    {u"password", 41}, {u"portaldll", 44}, {u"portal", 45},
};

}  // namespace

TEST(Param, EverySwitchFillsExactlyItsSlot) {
    for (const Switch& f : FLAGS) {
        SCOPED_TRACE(f.slot);
        EXPECT_TRUE(ParseArgs(std::u16string(u"-") + f.name).empty());
        // Reads all flag slots and not just the expected one, so a switch that also sets a
        // neighbour is noticed: "nofqdn" must set 8 and leave 9 at 0.
        for (u32 slot = 0; slot < PARAM_FLAG_COUNT; ++slot) EXPECT_EQ(slot == f.slot ? 1u : 0u, ParamGetFlag(slot)) << slot;
    }
    for (const Switch& s : STRINGS) {
        // The value is a separate token here; the numbers below use the form with an equals sign.
        ParseArgs(std::u16string(u"-") + s.name + u" text");
        for (u32 slot = PARAM_STRING_FIRST; slot <= PARAM_STRING_LAST; ++slot)
            EXPECT_EQ(slot == s.slot ? std::u16string(u"text") : std::u16string(), ParamGetString(slot)) << slot;
    }
    ParseArgs(u"-port=6112 -fps=30");
    EXPECT_EQ(6112u, ParamGetNumber(PARAM_PORT));
    EXPECT_EQ(30u, ParamGetNumber(PARAM_FPS));
    // A number slot that neither switch fills must stay at 0.
    EXPECT_EQ(0u, ParamGetNumber(49));
}

TEST(Param, FrameRateWrittenEveryWayLandsInSlot48) {
    // The value may follow an equals sign, a colon or a space, or stand right behind the name. The
    // last form also covers the slash and capital letters.
    for (const char16_t* args : {u"-fps=30", u"-fps:30", u"-fps 30", u"/FPS30"}) {
        EXPECT_TRUE(ParseArgs(args).empty());
        EXPECT_EQ(30u, ParamGetNumber(48));
    }
}

TEST(Param, NamesMatchWithoutCase) {
    ParseArgs(u"-EXIT /NoSound");
    EXPECT_EQ(1u, ParamGetFlag(34));
    EXPECT_EQ(1u, ParamGetFlag(PARAM_NOSOUND));
}

TEST(Param, LongStringIsCutTo259Characters) {
    // 41 characters more than a slot keeps. The surplus is dropped and not read as another token,
    // or -character behind it would not be parsed.
    const std::u16string longText(300, u'x');
    ParseArgs(u"-email " + longText + u" -character=" + longText);
    EXPECT_EQ(longText.substr(0, 259), ParamGetString(PARAM_EMAIL));
    EXPECT_EQ(longText.substr(0, 259), ParamGetString(PARAM_CHARACTER));
}

TEST(Param, UnknownTokenEndsTheParseAndIsNamedInOneWarning) {
    struct Case {
        const char16_t* args;
        // The bad token stands between the two switches: what comes before it stays set, and what
        // comes after it stays 0.
        u32 windowed, exit;
        const char16_t* named;
    };
    const Case cases[] = {
        {u"-windowed -bogus -exit", 1, 0, u"'-bogus'"},
        {u"-windowed -bogus=secret -exit", 1, 0, u"'-bogus'"},  // only the name part
        // Named as typed, with every switch character.
        {u"-windowed --help -exit", 1, 0, u"'--help'"},
        {u"-windowed /bogus:secret -exit", 1, 0, u"'/bogus'"},
        {u"-windowed -- -exit", 1, 0, u"'--'"},
        {u"-windowed -mutex -exit", 1, 0, u"'-mutex'"},  // a known flag chained with an unknown rest
        {u"-windowed loose -exit", 1, 0, u"'loose'"},
        {u"-windowed -exit", 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> warnings = ParseArgs(c.args);
        EXPECT_EQ(c.windowed, ParamGetFlag(PARAM_WINDOWED));
        EXPECT_EQ(c.exit, ParamGetFlag(PARAM_EXIT));
        if (c.named) {
            // An ASSERT, so the text checks below do not run on an empty list, where the search
            // for "secret" would pass without proving anything.
            ASSERT_EQ(1u, warnings.size());
            EXPECT_TRUE(Mentions(warnings, c.named));
            EXPECT_FALSE(Mentions(warnings, u"secret"));
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

// A person at the terminal sees one line naming the switch and what happens, never a password.
TEST(Param, ErrorsReachStderrAsOneLineEach) {
    const struct {
        const char16_t* args;
        // The whole expected output including the line feed, so a second message or a repeated one
        // fails the comparison.
        const char* line;  // nullptr: nothing
    } cases[] = {
        {u"-windowed -bogus=x -exit", "Qz: unknown switch '-bogus'; the switches after it are ignored\n"},
        {u"--help", "Qz: unknown switch '--help'; the switches after it are ignored\n"},
        {u"-port:12x -exit",
         "Qz: switch 'port' has an invalid value '12x'; the number before the first bad character is used\n"},
        {u"-windowed:maybe", "Qz: switch 'windowed' has an invalid value 'maybe'; it is left as it was\n"},
        {u"@no-such-response-file",
         "Qz: cannot read the response file 'no-such-response-file'; the switches after it are ignored\n"},
        {u"-password= hunter2 -exit",
         "Qz: unexpected argument after an empty password; the switches after it are ignored\n"},
        {u"-windowed -exit", nullptr},
        // Values the parser takes but nothing can use.
        {u"-authsrv",
         "Qz: switch 'authsrv' has no value; the authentication servers are looked up as without it\n"},
        {u"-fps 30 -authsrv=",
         "Qz: switch 'authsrv' has no value; the authentication servers are looked up as without it\n"},
        {u"-port 70000",
         "Qz: switch 'port' has an invalid value '70000'; a port is at most 65535, the switch is ignored\n"},
        {u"-port 65535 -authsrv 127.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        // Capturing starts before the parse and ends in the same round, which keeps the output of
        // one case out of the next.
        testing::internal::CaptureStderr();
        ParseArgs(c.args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.line ? std::string(c.line) : std::string(), err);
        EXPECT_EQ(err.find("hunter2"), std::string::npos);
    }
    // The digits before the first bad character count, so "12x" gives 12 in spite of the error.
    EXPECT_EQ(12u, [] {
        ParseArgs(u"-port:12x");
        return ParamGetNumber(PARAM_PORT);
    }());
    // A port above 65535 leaves the slot at 0. It is not cut to 16 bits, which would give 70000 -
    // 65536 = 4464.
    EXPECT_EQ(0u, [] {
        ParseArgs(u"-port 70000");
        return ParamGetNumber(PARAM_PORT);
    }());
}

TEST(Param, PasswordNeverReachesTheLog) {
    // The value of a typo after an empty password switch may be the password itself.
    const char16_t* cases[] = {u"-password= hunter2 -exit", u"-password: -hunter2", u"-password=hunter2 -bogus"};
    for (const char16_t* args : cases) {
        std::vector<std::u16string> warnings = ParseArgs(args);
        // Exactly one warning must arrive, so the password's absence is not just the result of an
        // empty log.
        EXPECT_EQ(1u, warnings.size());
        EXPECT_FALSE(Mentions(warnings, u"hunter2"));
    }
    // Reads what the last case stored: the value is kept in its slot and only held back from the
    // log.
    EXPECT_EQ(std::u16string(u"hunter2"), ParamGetString(PARAM_PASSWORD));
}

TEST(Param, ParsesOnceAndSessionFlagsCanBeWritten) {
    ParseArgs(u"-fqdn");
    // Calls the parser directly, because ParseArgs would reset it first and the second line would
    // then be read.
    OsCmdSetLineForTest(u"Qz.exe -exit");
    ParamParse();  // already parsed: nothing changes
    OsCmdSetLineForTest(nullptr);
    EXPECT_EQ(0u, ParamGetFlag(PARAM_EXIT));
    // The result is not the old value: fqdn was 1 and newauth was 0, and both writes return 1.
    EXPECT_EQ(1u, ParamSetFlag(PARAM_FQDN, 0));
    EXPECT_EQ(1u, ParamSetFlag(PARAM_NEWAUTH, 1));
    EXPECT_EQ(0u, ParamGetFlag(PARAM_FQDN));
    EXPECT_EQ(1u, ParamGetFlag(PARAM_NEWAUTH));
}

TEST(ParamDeathTest, SlotOutOfRangeIsAFailedCheck) {
    ExeTestDataDir();
    // Flag slots end at 34, so 35 is the first one out of range for reading and for writing.
    EXPECT_EXIT(ParamGetFlag(35), testing::ExitedWithCode(1), "");
    // The report must name the source file in which the check failed.
    EXPECT_NE(std::string::npos, ExeTestLastReport().find("Param.cpp"));
    EXPECT_EXIT(ParamSetFlag(35, 1), testing::ExitedWithCode(1), "");
    // 34 is a flag and 47 a number, so reading either as a string fails although both slots exist.
    EXPECT_EXIT(ParamGetString(34), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ParamGetString(47), testing::ExitedWithCode(1), "");
    // Numbers occupy slots 47 to 49; these two are the neighbours on either side.
    EXPECT_EXIT(ParamGetNumber(46), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ParamGetNumber(50), testing::ExitedWithCode(1), "");
}
