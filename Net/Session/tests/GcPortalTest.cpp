// The portal binding with an in-process double of the twelve functions: loading, the notification
// codes and their login results, the token login and the language texts.
#include <optional>
#include <thread>
#include <string>

#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/GcPortal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Os/OsSock.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Registers the environment that the tests here run in; it stands at namespace scope, so it is set
// up once and not per test.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the double saw.
struct Calls {
    // One entry per recorded call, in call order. loginSecondaryAuth, getUserId and
    // getGameAccountList add nothing, so exact comparisons of this list hold even when those three
    // are called.
    std::vector<std::string> names;
    ExeAddr server{};
    std::u16string game;
    std::u16string tokenAccount;
    std::optional<std::u16string> language;  // nullopt: a null text was passed
    PortalNotifyProc notify = nullptr;
    // The thread that ran requestGameToken, so that a test can tell the session task's thread from
    // the library's own.
    std::thread::id tokenThread;
};
// The lambdas of the double capture nothing, so what they record has to live in a global. SetUp
// puts a fresh value here before each test.
Calls g_calls;
// Sixteen different bytes that share no value with the token in TokenMakesTheLoginRequestWithIt,
// so swapped or shifted blocks show up there.
const u8 USER_ID[16] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                        0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};

GcPortalFunctions Double() {
    GcPortalFunctions f{};
    f.initialize = [] { g_calls.names.push_back("initialize"); };
    f.initializeWithParams = [](u32 one, u32 zero, const ExeAddr* server, const char16_t* game) {
        // Both numbers go into the entry, so comparing it with "initializeWithParams 1 0" checks
        // the name and the two arguments in one step.
        g_calls.names.push_back("initializeWithParams " + std::to_string(one) + " " + std::to_string(zero));
        // Copied by value, because the test reads the port after PortalLoad has returned.
        g_calls.server = *server;
        g_calls.game = game;
    };
    f.startCleanup = [] { g_calls.names.push_back("startCleanup"); };
    f.destroy = [] { g_calls.names.push_back("destroy"); };
    f.registerNotify = [](PortalNotifyProc proc, u32) {
        g_calls.names.push_back("registerNotify");
        g_calls.notify = proc;
    };
    f.login = [](const char16_t*, const char16_t*, const char16_t* language) {
        g_calls.names.push_back("login");
        // Keeps a null pointer apart from an empty text: null becomes nullopt, while an empty text
        // would become an empty string.
        g_calls.language = language ? std::optional<std::u16string>(language) : std::nullopt;
    };
    f.loginSecondaryAuth = [] {};
    f.getUserId = []() -> const u8* { return USER_ID; };
    f.listGameAccounts = [](const char16_t* game) {
        g_calls.names.push_back("listGameAccounts");
        g_calls.game = game;
    };
    f.requestGameToken = [](const char16_t* game, const char16_t* account) {
        g_calls.names.push_back("requestGameToken");
        g_calls.tokenThread = std::this_thread::get_id();
        g_calls.game = game;
        g_calls.tokenAccount = account;
    };
    f.cancelLogin = [](u32) { g_calls.names.push_back("cancelLogin"); };
    f.getGameAccountList = [](GcPortalAccountList* out) { out->count = 0; };
    return f;
}
GcPortalFunctions g_double;

struct LoginResult {
    u32 result;
    u32 portal;
};
// Picks the login events out of everything the support code has seen and returns them in order of
// arrival. An empty list means that no login result was reported.
std::vector<LoginResult> LoginResults() {
    std::vector<LoginResult> out;
    for (const SeenEvent& e : g_events) {
        if (e.type != GC_EVENT_LOGIN) continue;
        GcLoginRecord r;
        EXPECT_EQ(e.data.size(), sizeof r);
        // The event data is a plain byte vector, so the record is copied out of it instead of
        // being read through a cast pointer.
        std::memcpy(&r, e.data.data(), sizeof r);
        out.push_back({r.result, r.portal});
    }
    return out;
}

std::vector<std::vector<uptr>> g_sent;
std::vector<std::vector<u8>> g_sentBlocks;
// Keeps the raw slots of each message; slot 0 is the message code.
void CaptureSend(const uptr* slots, u32 count) {
    g_sent.emplace_back(slots, slots + count);
    // Slots 2 and 3 of message 56 are addresses of 16 byte blocks. The bytes are copied during the
    // call, so g_sentBlocks[0] is the block of slot 2 and g_sentBlocks[1] the one of slot 3.
    if (slots[0] == 56) {
        g_sentBlocks.emplace_back(reinterpret_cast<const u8*>(slots[2]), reinterpret_cast<const u8*>(slots[2]) + 16);
        g_sentBlocks.emplace_back(reinterpret_cast<const u8*>(slots[3]), reinterpret_cast<const u8*>(slots[3]) + 16);
    }
}
// Reports a ready connection for whichever server is asked about, with the fixed identity 1, so
// that a request can be sent at once without a real connection.
i32 ReadyStatus(u32, u32* identity) {
    *identity = 1;
    return 0;
}

class GcPortalTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls = Calls{};
        g_sent.clear();
        g_sentBlocks.clear();
        g_double = Double();
        // The session task and its event handler are set from inside the started task, because
        // EvtGetCurrentTask names the task that is running this lambda.
        StartTestTask(false, [] {
            GcSetSessionTaskForTest(EvtGetCurrentTask());
            EvtRegisterHandler(EVT_GROUP_APP, GcSessionEvent, 1);
        });
    }
    // The unload comes first, while the double is still installed and the task still runs.
    // Functions, hooks and task go afterwards, and the session task pointer is cleared last so
    // that it does not outlive the stopped task.
    void TearDown() override {
        RunInTask([] {
            GcPortalUnload();
            GcResetForTest();
            EvtUnregisterHandler(EVT_GROUP_APP, GcSessionEvent);
        });
        GcPortalSetFunctions(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetStatusHookForTest(nullptr);
        StopTestTask();
        GcSetSessionTaskForTest(nullptr);
    }
    // Loads the double and runs `work` on the session task, then lets its events arrive.
    void InTask(std::function<void()> work) {
        RunInTask(std::move(work));
        // Three rounds are a fixed bound for events posted by the work itself. Work coming from
        // another thread has no such bound, which is why that test uses RunUntil.
        for (int i = 0; i < 3; ++i) RunTask();
    }
};

TEST_F(GcPortalTest, LoadingNeedsACompleteInProcessBinding) {
    EXPECT_FALSE(PortalLoad(u""));  // nothing installed: the archive's library is never loaded
    EXPECT_FALSE(GcPortalIsLoaded());

    GcPortalFunctions partial = g_double;
    // Every other function stays in place, so this shows that a single missing one is enough to
    // refuse the table.
    partial.getUserId = nullptr;
    GcPortalSetFunctions(&partial);
    LogWatch log;
    EXPECT_FALSE(PortalLoad(u""));
    EXPECT_EQ(log.Count(u"Portal function PortalGetUserId not found in DLL"), 1u);
    // The table is checked before anything in it is called: not even initialize ran.
    EXPECT_TRUE(g_calls.names.empty());

    GcPortalSetFunctions(&g_double);
    EXPECT_TRUE(PortalLoad(u""));
    // An empty address selects initialize; the address given further down selects
    // initializeWithParams.
    EXPECT_EQ(g_calls.names, (std::vector<std::string>{"initialize"}));
    GcPortalUnload();
    // Drops whatever the first load and the unload recorded, so the next comparison sees the
    // second load alone.
    g_calls.names.clear();
    EXPECT_TRUE(PortalLoad(u"127.0.0.1"));
    EXPECT_EQ(g_calls.names, (std::vector<std::string>{"initializeWithParams 1 0"}));
    // The address text names no port, so the default one must have been filled in.
    EXPECT_EQ(ExeAddrGetPort(&g_calls.server), GC_PORTAL_DEFAULT_PORT);
    EXPECT_EQ(g_calls.game, u"qz1");
}

TEST_F(GcPortalTest, AccountListChoosesTheOneAccountOrReports) {
    GcPortalSetFunctions(&g_double);
    ASSERT_TRUE(PortalLoad(u""));
    // Both names are present in each case; the count alone says how many are valid. With count 1
    // "second" lies past the end and must not matter.
    const char16_t names[2][GC_PORTAL_ACCOUNT_UNITS] = {u"first", u"second"};
    struct Case {
        u32 count;
        bool tokenAsked;
        std::vector<u32> results;
    };
    // One account leads straight to a token request and no login result. Two or none ask for no
    // token and end the login with a result of their own.
    for (const Case& c : {Case{1, true, {}}, Case{2, false, {GC_RESULT_PORTAL_MANY_ACCOUNTS}},
                          Case{0, false, {GC_RESULT_PORTAL_NO_ACCOUNT}}}) {
        SCOPED_TRACE(c.count);
        g_events.clear();
        g_calls.names.clear();
        InTask([&] {
            GcPortalAccountList list{};
            list.names = names;
            list.count = c.count;
            PortalNotify(GC_PORTAL_NOTIFY_ACCOUNTS, &list);
        });
        // The emptiness test comes first because names[0] does not exist in the cases that ask for
        // no token.
        EXPECT_EQ(!g_calls.names.empty() && g_calls.names[0] == "requestGameToken", c.tokenAsked);
        if (c.tokenAsked) {
            EXPECT_EQ(g_calls.tokenAccount, u"first");
        }
        std::vector<u32> results;
        for (const LoginResult& r : LoginResults()) {
            results.push_back(r.result);
            EXPECT_EQ(r.portal, 1u);
        }
        EXPECT_EQ(results, c.results);
    }
}

TEST_F(GcPortalTest, NotificationCodesGiveTheirResults) {
    GcPortalSetFunctions(&g_double);
    ASSERT_TRUE(PortalLoad(u""));
    struct Case {
        u32 code;
        u16 result;
        std::vector<u32> results;  // event 14 results
        u32 portal;
    };
    // Result 42 of a login notification is translated to GC_RESULT_PORTAL_REFUSED, while 7 and 9
    // pass through unchanged. Codes 9 and 77 give the unknown result with portal 0, whatever the
    // record holds, and the ignored code posts no event, so its portal value is never compared.
    for (const Case& c : {Case{GC_PORTAL_NOTIFY_LOGIN, 42, {GC_RESULT_PORTAL_REFUSED}, 1},
                          Case{GC_PORTAL_NOTIFY_LOGIN, 7, {7}, 1}, Case{GC_PORTAL_NOTIFY_TOKEN, 9, {9}, 1},
                          Case{GC_PORTAL_NOTIFY_IGNORED, 0, {}, 0}, Case{9, 0, {GC_RESULT_PORTAL_UNKNOWN}, 0},
                          Case{77, 0, {GC_RESULT_PORTAL_UNKNOWN}, 0}}) {
        SCOPED_TRACE(c.code);
        g_events.clear();
        InTask([&] {
            GcPortalResultRecord r{};
            r.result = c.result;
            PortalNotify(c.code, &r);
        });
        std::vector<u32> results;
        for (const LoginResult& r : LoginResults()) {
            results.push_back(r.result);
            EXPECT_EQ(r.portal, c.portal);
        }
        EXPECT_EQ(results, c.results);
    }
    // Having a name does not make a code handled: 9 is named here, yet it gave the unknown result
    // above.
    EXPECT_STREQ(GcPortalCodeName(9), "PORTAL_NOTIFY_AUTH_PORTAL_ID");
    EXPECT_STREQ(GcPortalCodeName(12), "PORTAL_NOTIFY_GRANT_AUTHZ");
    EXPECT_STREQ(GcPortalCodeName(3), "PORTAL_NOTIFY_UNKNOWN_CODE");

    g_calls.names.clear();
    InTask([] {
        GcPortalResultRecord r{};
        PortalNotify(GC_PORTAL_NOTIFY_LOGIN, &r);  // success: the game accounts are listed
        u32 value = 1234;
        PortalNotify(GC_PORTAL_NOTIFY_VALUE, &value);
    });
    // The exact list shows that the successful login asked for the accounts and that the value
    // notification called no portal function.
    EXPECT_EQ(g_calls.names, (std::vector<std::string>{"listGameAccounts"}));
    ASSERT_EQ(CountEvents(GC_NOTICE_PORTAL_VALUE), 1u);
    u32 value;
    std::memcpy(&value, FirstEvent(GC_NOTICE_PORTAL_VALUE)->data.data(), 4);
    EXPECT_EQ(value, 1234u);
}

// A library that notifies on its own thread: the work reaches the session task.
TEST_F(GcPortalTest, NotificationsFromAnotherThreadAreHandedToTheSessionTask) {
    GcPortalSetFunctions(&g_double);
    ASSERT_TRUE(PortalLoad(u""));
    const char16_t names[2][GC_PORTAL_ACCOUNT_UNITS] = {u"only", u"other"};
    g_calls.names.clear();
    std::thread([&] {
        GcPortalAccountList list{};
        list.names = names;
        list.count = 2;
        PortalNotify(GC_PORTAL_NOTIFY_ACCOUNTS, &list);
        // The same structure is reused before the session task has run, and it is gone once the
        // thread ends. PortalNotify must therefore take what it needs during the call; otherwise
        // the first notification would be seen with count 1 as well.
        list.count = 1;
        PortalNotify(GC_PORTAL_NOTIFY_ACCOUNTS, &list);
    }).join();
    EXPECT_TRUE(g_calls.names.empty());  // nothing ran on the library's thread
    // Waits for both effects, since the two notifications are worked off on the session task and
    // not inside PortalNotify.
    ASSERT_TRUE(RunUntil([] { return !g_calls.names.empty() && CountEvents(GC_EVENT_LOGIN) == 1; }));
    EXPECT_EQ(LoginResults()[0].result, u32(GC_RESULT_PORTAL_MANY_ACCOUNTS));
    EXPECT_EQ(g_calls.names, (std::vector<std::string>{"requestGameToken"}));
    EXPECT_EQ(g_calls.tokenAccount, u"only");
    EXPECT_EQ(g_calls.tokenThread, std::this_thread::get_id());  // the thread that runs the task here
}

TEST_F(GcPortalTest, TokenMakesTheLoginRequestWithIt) {
    GcPortalSetFunctions(&g_double);
    ASSERT_TRUE(PortalLoad(u""));
    GcSetSendHookForTest(CaptureSend);
    GcSetStatusHookForTest(ReadyStatus);
    GcPortalResultRecord r{};
    for (u8 i = 0; i < 16; ++i) r.token[i] = u8(0xE0 + i);
    InTask([&] {
        // The character name is given here and the notification brings only the token, so the
        // binding has to remember "hero" until the token arrives. It comes back in slot 4 of the
        // message.
        GcPortalRequestToken(u"hero", false);
        PortalNotify(GC_PORTAL_NOTIFY_TOKEN, &r);
    });
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0][0], 56u);
    ASSERT_EQ(g_sentBlocks.size(), 2u);
    // The user id is not part of the notification; it is fetched through getUserId and sent ahead
    // of the token.
    EXPECT_EQ(g_sentBlocks[0], std::vector<u8>(USER_ID, USER_ID + 16));
    EXPECT_EQ(g_sentBlocks[1], std::vector<u8>(r.token, r.token + 16));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(g_sent[0][4])), u"hero");
}

TEST_F(GcPortalTest, LoginPassesTheLanguageText) {
    GcPortalSetFunctions(&g_double);
    ASSERT_TRUE(PortalLoad(u""));
    struct Case {
        u32 language;
        std::optional<std::u16string> text;
    };
    // Language 11 has no text, and the library then gets a null pointer, not an empty string.
    for (const Case& c : {Case{0, u"en"}, Case{6, u"zh-Hant"}, Case{10, u"ru"}, Case{11, std::nullopt}}) {
        SCOPED_TRACE(c.language);
        InTask([&] {
            // The login takes the language from the account state, so it is set before the call
            // and on the same task.
            GcGetAccountState()->language = c.language;
            GcPortalLogin(u"account", u"password", nullptr, true);
        });
        EXPECT_EQ(g_calls.language, c.text);
        // The callback is registered by GcPortalLogin and not by PortalLoad, whose recorded calls
        // in the loading test contain no registerNotify.
        EXPECT_EQ(g_calls.notify, &PortalNotify);
    }
}

}  // namespace
