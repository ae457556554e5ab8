// The "authsrv" step of start-up: one fixed authentication-server address instead of the lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Os/OsIdentity.h"
#include "Os/OsSock.h"
#include "Os/Param.h"
#include "Products/Qz/MainCli.h"

namespace {

// Parses a command line made of the program name and the given switches, runs the step on it, then
// takes the line override away. The connection state is left alone, so an address fixed by one
// call is still there at the next. A test that wants a fresh start resets it first.
void RunWith(const std::u16string& args) {
    ParamResetForTest();
    OsCmdSetLineForTest((u"Qz.exe " + args).c_str());
    ParamParse();
    MainSetAuthServer();
    OsCmdSetLineForTest(nullptr);
}

TEST(MainAuthServer, TheSwitchFixesOneAddressWithTheDefaultPort) {
    struct Case {
        const char16_t* args;
        u32 port;
    };
    // The second value has no port, so the address must come out with GC_DEFAULT_PORT.
    for (const Case& c : {Case{u"-authsrv 127.0.0.1:4567", 4567}, Case{u"-authsrv 127.0.0.1", GC_DEFAULT_PORT}}) {
        SCOPED_TRACE(std::string(c.args, c.args + std::char_traits<char16_t>::length(c.args)));
        GcConnResetForTest();
        RunWith(c.args);
        EXPECT_TRUE(GcConnHasFixedAddress());
        ASSERT_EQ(GcConnResultCountForTest(), 1u);
        ExeAddr a;
        ASSERT_TRUE(GcConnGetResultForTest(0, &a));
        ExeAddr expected;
        ExeAddrMake(&expected, 0x7F000001u, c.port);
        EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
    }
    GcConnResetForTest();
    ParamResetForTest();
}

TEST(MainAuthServer, AnUnparsableOrMissingValueChangesNothing) {
    // Port 70000 is over 65535, so the whole value is refused and not cut to 16 bits, which would
    // give 4464.
    for (const char16_t* args : {u"-authsrv not-an-address", u"-authsrv 127.0.0.1:70000", u""}) {
        SCOPED_TRACE(std::string(args, args + std::char_traits<char16_t>::length(args)));
        GcConnResetForTest();
        RunWith(args);
        EXPECT_FALSE(GcConnHasFixedAddress());
        EXPECT_EQ(GcConnResultCountForTest(), 0u);

        // An address fixed before stays as it was.
        RunWith(u"-authsrv 127.0.0.1:4000");
        // No connection reset stands before this run, so port 4000 can only come from the run
        // above.
        RunWith(args);
        EXPECT_TRUE(GcConnHasFixedAddress());
        ExeAddr a;
        ASSERT_TRUE(GcConnGetResultForTest(0, &a));
        EXPECT_EQ(ExeAddrGetPort(&a), 4000u);
        EXPECT_EQ(GcConnResultCountForTest(), 1u);
    }
    GcConnResetForTest();
    ParamResetForTest();
}

// A value that is no address is said on the terminal, one line, as a bad number is.
TEST(MainAuthServer, AnUnparsableValueIsOneLineOnStderr) {
    struct Case {
        const char16_t* args;
        const char* line;
    } cases[] = {
        {u"-authsrv nonsense",
         "Qz: switch 'authsrv' has an invalid value 'nonsense'; the authentication servers are looked up as "
         "without "
         "it\n"},
        {u"-authsrv 127.0.0.1:70000",
         "Qz: switch 'authsrv' has an invalid value '127.0.0.1:70000'; the authentication servers are looked "
         "up as "
         "without it\n"},
        {u"-authsrv 127.0.0.1:4567", ""},
    };
    for (const Case& c : cases) {
        GcConnResetForTest();
        // Capturing starts before the line is parsed, so a message from the parser would count
        // too. The valid value must print nothing.
        testing::internal::CaptureStderr();
        RunWith(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    GcConnResetForTest();
    ParamResetForTest();
}

}  // namespace
