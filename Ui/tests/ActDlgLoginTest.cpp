// The login dialog and the login road: the territory pick, the account-name check, the login
// request, its answers (errors, the portal's fallback, remembered names) and the dialogs the road
// opens, with the session layer's requests captured.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/GcPortal.h"
#include "Os/Evt.h"
#include "Os/OsUrl.h"
#include "Os/OsPath.h"
#include "Os/Param.h"
#include "Os/InInstall.h"
#include "Net/Diag/DiagApi.h"
#include "Net/Diag/tests/DiagTestSettings.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/tests/InTestHome.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Tests the login dialog, and then the chain of dialogs that follows a login, without a server.
// Hooks on the session layer record sent codes and posted events in globals, and a test plays the
// session's answers back as application events. ActDlgLoginTest creates the real dialog, types
// credentials, submits them and delivers a result. ActLoginRoadTest reuses that fixture but puts
// plain frames where the dialogs would be, so only the road's decisions are checked: which slot
// opens next and when the road is done. The globals outlive a test, so what a test counts must be
// cleared first.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::vector<u32> g_actDlgSent;    // message codes the session layer sent
std::vector<u32> g_actDlgEvents;  // session events it posted
// Holds the latest login event the session layer posted. The hook only records it, so a test
// passes it on to the dialog through Deliver. SetUp does not clear it.
GcLoginRecord g_actDlgLastLogin;
i32 ActDlgStatusReady(u32, u32* identity) {
    *identity = 1;
    return 0;
}
// Slot 0 is the message code; the slots after it are not kept.
void ActDlgOnSend(const uptr* slots, u32) {
    g_actDlgSent.push_back(u32(slots[0]));
}
void ActDlgOnEvent(u32 type, const void* data, u32 size) {
    g_actDlgEvents.push_back(type);
    // The size is compared first, so an event of another length is never copied over the record.
    if (type == GC_EVENT_LOGIN && size == sizeof g_actDlgLastLogin)
        std::memcpy(&g_actDlgLastLogin, data, size);
}

// Answers the host's fill with a chosen account, as if typed.
const char16_t* g_actDlgAccount = u"";
// Pushed over the host, it answers the fill itself, so the host's own fields are not asked. That
// lets a name with a blank reach the dialog's check, which typing cannot do because the account
// field keeps no blank.
u32 ActDlgFillProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == ACT_LOGIN_FILL) {
        auto* c = reinterpret_cast<ActLoginCredentials*>(value);
        std::memset(c, 0, sizeof *c);
        // The extra character is the terminator. No length is checked, so a chosen account has to
        // fit the record.
        std::char_traits<char16_t>::copy(c->account, g_actDlgAccount,
                                         std::char_traits<char16_t>::length(g_actDlgAccount) + 1);
        std::char_traits<char16_t>::copy(c->password, u"pw", 3);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// What the dialog's parent heard with notification 6.
struct ActDlgDoneSeen {
    u32 count;
    GcLoginRecord result;
    u32 kind;
};
ActDlgDoneSeen g_actDlgDone;
// Copies the whole login record while the notification is being handled, so the test can read it
// afterwards without relying on the sender's pointers. Child 11 is the id MakeDialog gives the
// dialog.
u32 ActDlgDoneProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == 11 && n->code == ACT_DLG_LOGIN_NOTIFY_DONE) {
            const auto* done = reinterpret_cast<const ActLoginDone*>(n->arg);
            ++g_actDlgDone.count;
            g_actDlgDone.result = *done->result;
            g_actDlgDone.kind = done->accountKind;
        }
    }
    return FrameDefaultProc(msg, value, out);
}

class ActDlgLoginTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);  // the support link needs one
        InTestInit();                      // the installation's territory (none: the home is the test's)
        GcResetForTest();
        GcSetStatusHookForTest(ActDlgStatusReady);
        GcSetSendHookForTest(ActDlgOnSend);
        GcSetEventHookForTest(ActDlgOnEvent);
        ParamResetForTest();
        g_actDlgSent.clear();
        g_actDlgEvents.clear();
        log = LogQueueCreate(false);
    }
    void TearDown() override {
        LogQueueDestroy(log);
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        ParamResetForTest();
        TextSetLanguage(0);
        UiPanelsFixture::TearDown();
    }
    // The id 11 must match the one ActDlgDoneProc filters on. The log is cleared after the first
    // layout, so later notes come from the test's own actions.
    u32 MakeDialog() {
        dlg = FrameCreate(parent, 0, 11, ActDlgLoginProc, 0, u"Login");
        const float pos[2] = {0, 0}, size[2] = {800, 600};
        FrameSetRect(dlg, pos, size);
        Step();
        FrTestLog().clear();
        return dlg;
    }
    u32 Child(u32 id) { return FrameGetChild(dlg, id); }
    // The edit fields sit two levels down: the dialog holds the host, and the host holds the page.
    u32 Page() { return ActCtlLoginGetPage(Child(ACT_DLG_LOGIN_CHILD_HOST)); }
    // There is no Step here, so the caller decides when the frames run; SubmitTyped does so once,
    // after pressing the button.
    void Type(u32 id, const char16_t* text) {
        const u32 f = FrameGetChild(Page(), id);
        FrameSendMsg(f, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
        FrameNotifyParent(f, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    // Both fields must be filled before the button is activated, because it stays disabled until
    // the credentials are complete.
    void SubmitTyped() {
        Type(ACT_LOGIN_CHILD_ACCOUNT, u"a@b.c");
        Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
        FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // As the frame system hands on the session task's event (message 60), from the test's own
    // text context; the preference store's work runs in the task.
    void Deliver(u32 type, const void* data, u32 size, bool inTask = false) {
        // The event only points at the data, and the lambda below refers to this local, so the
        // delivery has to be over before the function returns.
        const FrameAppEvent e = {type, 0, size, data};
        if (inTask)
            InTask([&e] { FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0); });
        else
            FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    }
    void DeliverLogin(u32 result, u32 portal, bool inTask = false) {
        GcLoginRecord r = {};
        r.result = result;
        r.portal = portal;
        // The lengths include the terminator: five characters and one here, seven and one for the
        // second name.
        std::char_traits<char16_t>::copy(r.account, u"a@b.c", 6);
        std::char_traits<char16_t>::copy(r.secondName, u"Ann Two", 8);
        Deliver(GC_EVENT_LOGIN, &r, sizeof r, inTask);
    }
    // Reads the queue until it is empty, so the next call sees newer lines only, and lines of
    // other levels are lost as well. Tests also call it just to drop what was logged before. Each
    // character is cut to one byte, which suits plain ASCII lines.
    std::vector<std::string> Logged(int level) {
        std::vector<std::string> lines;
        int l = 0;
        while (const char16_t* t = LogQueueRead(log, &l)) {
            if (l != level) continue;
            std::string s;
            for (; *t; ++t) s.push_back(char(*t));
            lines.push_back(s);
        }
        return lines;
    }
    // Goes through child 0 of the box to its child 1, the text view, and reads the source text up
    // to the first zero or the end of the array.
    static std::u16string Source(u32 box) {
        const u32 view = FrameGetChild(FrameGetChild(box, 0), 1);
        Array<char16_t> text;
        CtlTextMlGetSourceText(view, &text);
        std::u16string s;
        for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
        return s;
    }
    u32 Count(const std::vector<u32>& v, u32 code) { return u32(std::count(v.begin(), v.end(), code)); }

    LogReader* log = nullptr;
    u32 dlg = 0;
};

TEST_F(ActDlgLoginTest, TerritoryPickFollowsLanguageThenClientRegion) {
    // Language 7 picks entry 1 even against region 6. With language 0 the region decides: 6 gives
    // entry 2, 5 gives entry 1, and 1 or -1 gives entry 0.
    EXPECT_EQ(ActLoginTerritoryEntry(7, 6), 1u);
    EXPECT_EQ(ActLoginTerritoryEntry(0, 6), 2u);
    EXPECT_EQ(ActLoginTerritoryEntry(0, 5), 1u);
    EXPECT_EQ(ActLoginTerritoryEntry(0, 1), 0u);
    EXPECT_EQ(ActLoginTerritoryEntry(0, -1), 0u);
    EXPECT_TRUE(ActLoginTerritoryShown(7, -1));
    EXPECT_TRUE(ActLoginTerritoryShown(0, 5));
    EXPECT_TRUE(ActLoginTerritoryShown(0, 6));
    EXPECT_FALSE(ActLoginTerritoryShown(0, 4));
    EXPECT_FALSE(ActLoginTerritoryShown(0, -1));

    // The region has to be known before the dialog is created, since the first pick is checked
    // right after that.
    GcSetGreeting(6);
    MakeDialog();
    const u32 list = Child(ACT_DLG_LOGIN_CHILD_TERRITORY);
    const u32 field = FrameGetChild(Page(), ACT_LOGIN_CHILD_ACCOUNT);
    // The pick takes effect while the list is hidden: entry 2 already gives the account field
    // suffix kind 6.
    EXPECT_EQ(CtlDropListGetSelection(list), 2);
    EXPECT_EQ(FrameGetUserData(FrameGetChild(field, ACT_ACCOUNT_CHILD_SUFFIX)), 6u);  // choice 2
    EXPECT_FALSE(FrameIsVisible(list));
    EXPECT_FALSE(FrameIsVisible(Child(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)));
    // A font set of language 7 picks again.
    FrameSetFontSet(7, 1);  // the fonts kept
    EXPECT_EQ(CtlDropListGetSelection(list), 1);
    EXPECT_EQ(FrameGetUserData(FrameGetChild(field, ACT_ACCOUNT_CHILD_SUFFIX)), 5u);
    EXPECT_TRUE(FrameIsVisible(list));
    // The player's pick sends that entry's choice.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, 0, 0);
    // The argument 0 stands for entry 0, and with that choice the field loses its suffix child.
    EXPECT_EQ(FrameGetChild(field, ACT_ACCOUNT_CHILD_SUFFIX), 0u);
}

TEST_F(ActDlgLoginTest, AccountNameCheck) {
    char16_t copy[64];
    EXPECT_EQ(ActLoginCheckAccount(u"al ice@x.y", false, copy, 64), 28u);
    EXPECT_EQ(std::u16string(copy), u"al#ice@x.y");
    EXPECT_EQ(ActLoginCheckAccount(u"Al.Ice@X.y", false, copy, 64), 0u);
    EXPECT_EQ(ActLoginCheckAccount(u"dom\\user", true, copy, 64), 0u);
    EXPECT_NE(ActLoginCheckAccount(u"dom\\user", false, copy, 64), 0u);
    EXPECT_NE(ActLoginCheckAccount(u"alice", false, copy, 64), 0u);
}

TEST_F(ActDlgLoginTest, RefusedNameOpensTheWideBoxAndMakesNoSessionCall) {
    MakeDialog();
    FramePushHandler(Child(ACT_DLG_LOGIN_CHILD_HOST), ActDlgFillProc, 0);
    g_actDlgAccount = u"al ice@x.y";
    // The submit message is sent straight to the dialog, because no field was typed and the login
    // button is therefore disabled.
    FrameSendMsg(dlg, ACT_DLG_LOGIN_SUBMIT, reinterpret_cast<uptr>(u"pw"), 0);
    Step();
    const u32 box = Child(ACT_DLG_LOGIN_CHILD_BOX);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(FrameTestStyle(box, UI_ERROR_BOX_WIDE), UI_ERROR_BOX_WIDE);
    // The box names the marked copy, not the account as it was filled in.
    EXPECT_EQ(Source(box), std::u16string(TextMakeArgs(1276, 7, u"al#ice@x.y", 0)));
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    // The name is checked before anything is sent, so a refusal leaves no request and no wait
    // dialog to take back.
    EXPECT_TRUE(g_actDlgSent.empty());
    EXPECT_FALSE(FrameIsEnabled(dlg));
    // Closing the box brings editing back.
    FrameNotifyParent(box, 6, 0, 0);
    Step();
    // Both the dialog and the host must be enabled again, or the player could not correct the
    // name.
    EXPECT_TRUE(FrameIsEnabled(dlg));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_HOST)));
}

TEST_F(ActDlgLoginTest, SubmitWaitsAndCancellingRestoresEditing) {
    MakeDialog();
    // Nothing has been typed yet, and the button follows the completeness of the credentials.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
    SubmitTyped();
    const u32 wait = Child(ACT_DLG_LOGIN_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    EXPECT_EQ(Count(g_actDlgSent, 4), 1u);  // the login request
    EXPECT_FALSE(FrameIsEnabled(dlg));
    // Focus changes are ignored while the wait dialog exists.
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    // Hiding and showing the dialog would normally disturb the focus. The password has to survive
    // it here, which the completeness of 1 below shows.
    FrameShow(dlg, 0);
    FrameShow(dlg, 1);
    u32 complete = 0;
    FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_HOST), ACT_LOGIN_GET_COMPLETE, 0,
                 reinterpret_cast<uptr>(&complete));
    EXPECT_EQ(complete, 1u);
    // Code 7 from the wait dialog cancels the login. The wait dialog is only disabled at this
    // point and goes away when the cancelled result arrives.
    FrameNotifyParent(wait, 7, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(wait));
    ASSERT_EQ(Count(g_actDlgEvents, GC_EVENT_LOGIN), 1u);
    EXPECT_EQ(g_actDlgLastLogin.result, GC_RESULT_CANCELLED);
    // The hook has swallowed the posted event, so the test hands the same record to the dialog to
    // finish the cancelling.
    Deliver(GC_EVENT_LOGIN, &g_actDlgLastLogin, sizeof g_actDlgLastLogin);
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(dlg));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_HOST)));
    FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_HOST), ACT_LOGIN_GET_COMPLETE, 0,
                 reinterpret_cast<uptr>(&complete));
    EXPECT_EQ(complete, 0u);  // the password went
    // The cancelled result appears in the log as err=1 and opens no further login.
    EXPECT_EQ(Logged(0), std::vector<std::string>{"OnAccountLogin err=1; wasPortal=0"});
}

TEST_F(ActDlgLoginTest, FocusChangesForgetThePasswordUnlessTheWaitDialogIsUp) {
    MakeDialog();
    FrameShow(dlg, 1);
    Step();
    // Asks the host anew at each call, so the same question can be put before and after each
    // change of focus.
    auto complete = [this] {
        u32 c = 0;
        FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_HOST), ACT_LOGIN_GET_COMPLETE, 0, reinterpret_cast<uptr>(&c));
        return c;
    };
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"a@b.c");
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    ASSERT_EQ(complete(), 1u);
    // The dialog's own focus (message 25) coming and going takes the password.
    FrameSetFocus(dlg);
    FrameSetFocus(parent);
    EXPECT_EQ(complete(), 0u);
    // The button follows at once: without a password the credentials are incomplete.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
    // While the login waits, 25 is ignored both ways: the password stays for the answer.
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    ASSERT_NE(Child(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    FrameSetFocus(dlg);
    FrameSetFocus(parent);
    // Completeness is still 1 here, whereas the same two focus changes without a wait dialog
    // brought it to 0.
    EXPECT_EQ(complete(), 1u);
}

TEST_F(ActDlgLoginTest, NetworkDiagnosticButtonWritesItsReportInTheUserDataFolder) {
    // The report goes below a home of the test's own.
    InTestHome home("actdlgdiag");
    DiagTestQuietSettings();
    MakeDialog();
    char16_t folder[260];
    // The folder is asked for after the test home is in place, so the path lies below that home.
    InGetUserDataDir(folder, 260);
    std::u16string report(folder);
    report += u"\\";
    report += DiagReportName;
    // Proves that no report exists yet, so the check after the click can only succeed through the
    // button.
    EXPECT_FALSE(PathFileExists(report.c_str()));
    // Earlier sound calls are dropped, because exactly one stop is expected from the click.
    SndRecordedCalls().clear();
    FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_BTN_NETDIAG), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_TRUE(PathFileExists(report.c_str()));
    // The sounds stop first, with a 100 ms fade.
    const std::vector<SndCall> stops = SndRecordedCalls("SndStopAll");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].b, 100u);
    // Takes back the settings that DiagTestQuietSettings made, which this fixture's TearDown does
    // not do itself.
    SettingResetAll();
}

// The portal library's in-process stand-in (the archive's library never runs): what it was asked.
std::vector<std::string> g_actDlgPortal;
// The functions capture nothing, so what they are asked is recorded in a global. Only registering,
// logging in and cancelling leave an entry; the others do nothing or give an empty answer, such as
// a null user id or a count of 0.
GcPortalFunctions ActDlgPortalDouble() {
    GcPortalFunctions f{};
    f.initialize = [] {};
    f.initializeWithParams = [](u32, u32, const ExeAddr*, const char16_t*) {};
    f.startCleanup = [] {};
    f.destroy = [] {};
    f.registerNotify = [](PortalNotifyProc, u32) { g_actDlgPortal.push_back("registerNotify"); };
    // Only the account is recorded, cut to one byte a character; the other two arguments are
    // ignored.
    f.login = [](const char16_t* account, const char16_t*, const char16_t*) {
        std::string a;
        for (; *account; ++account) a.push_back(char(*account));
        g_actDlgPortal.push_back("login " + a);
    };
    f.loginSecondaryAuth = [] {};
    f.getUserId = []() -> const u8* { return nullptr; };
    f.listGameAccounts = [](const char16_t*) {};
    f.requestGameToken = [](const char16_t*, const char16_t*) {};
    f.cancelLogin = [](u32) { g_actDlgPortal.push_back("cancelLogin"); };
    f.getGameAccountList = [](GcPortalAccountList* out) { out->count = 0; };
    return f;
}

TEST_F(ActDlgLoginTest, PortalSubmitFallsBackToTheDirectLoginWhenThePortalFails) {
    // Nothing bound: the portal does not load, so the session runs the direct login only.
    EXPECT_FALSE(PortalLoad(u""));
    const GcPortalFunctions portal = ActDlgPortalDouble();
    // The table is a local of this test, so it is unbound again at the end, before it goes out of
    // scope.
    GcPortalSetFunctions(&portal);
    ASSERT_TRUE(PortalLoad(u""));
    g_actDlgPortal.clear();
    // The flag must be set before the submit, as it makes the fill ask for the portal.
    ParamSetFlag(PARAM_NEWAUTH, 1);
    MakeDialog();
    // The portal accepts a backslash for the "@".
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"dom\\user");
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    FrameSendMsg(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    ASSERT_NE(Child(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_BOX), 0u);
    // The notify procedure is registered before the login is asked for, so the portal has
    // somewhere to report its answer. The name arrives with its backslash.
    EXPECT_EQ(g_actDlgPortal, (std::vector<std::string>{"registerNotify", "login dom\\user"}));
    EXPECT_EQ(Count(g_actDlgSent, 4), 0u);  // no direct login yet

    // The portal refuses: the session's result carries the portal flag; the dialog logs in directly.
    Logged(0);
    // Plays the portal's refusal from within a task. That task is named as the session's for the
    // length of the call and cleared afterwards, so no later call finds it.
    InTask([] {
        GcSetSessionTaskForTest(EvtGetCurrentTask());
        GcPortalResultRecord r{};
        r.result = 7;
        PortalNotify(GC_PORTAL_NOTIFY_LOGIN, &r);
        GcSetSessionTaskForTest(nullptr);
    });
    ASSERT_EQ(g_actDlgLastLogin.result, 7u);
    ASSERT_EQ(g_actDlgLastLogin.portal, 1u);
    // The event carries portal 1, which tells the dialog that a direct login is still to be tried.
    // A refusal of the direct login would carry 0.
    Deliver(GC_EVENT_LOGIN, &g_actDlgLastLogin, sizeof g_actDlgLastLogin);
    EXPECT_EQ(Logged(0), (std::vector<std::string>{"OnAccountLogin err=7; wasPortal=1",
                                                   "Portal login failure; trying Qz1 Auth err=7"}));
    // One direct request goes out and no box opens, so the player sees no error while the second
    // way is still open.
    EXPECT_EQ(Count(g_actDlgSent, 4), 1u);
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_BOX), 0u);
    // The direct login's answer still reaches the dialog.
    FrTestLog().clear();
    // Delivered in the task because a success also writes to the preference store.
    DeliverLogin(0, 0, true);
    EXPECT_EQ(Notes().size(), 1u);
    // The portal is unloaded while its functions are still bound, and only then is the table taken
    // away.
    GcPortalUnload();
    GcPortalSetFunctions(nullptr);
}

TEST_F(ActDlgLoginTest, LoginErrors) {
    // Result 8 opens the box whether or not the portal was used, and logs nothing more. Result 5
    // opens it only for a direct login; with portal 1 it leads to a second, direct attempt
    // instead. After a refused direct login the dialog no longer listens, which the last flag
    // records.
    const struct {
        u32 result, portal;
        bool box, repeat, subscribed;
        std::vector<std::string> lines;
    } cases[] = {
        {8, 0, true, false, false, {"OnAccountLogin err=8; wasPortal=0"}},
        {8, 1, true, false, true, {"OnAccountLogin err=8; wasPortal=1"}},
        {5,
         1,
         false,
         true,
         true,
         {"OnAccountLogin err=5; wasPortal=1", "Portal login failure; trying Qz1 Auth err=5"}},
        {5, 0, true, false, false, {"OnAccountLogin err=5; wasPortal=0"}},
    };
    for (const auto& c : cases) {
        MakeDialog();
        SubmitTyped();
        // The submit has itself sent code 4, so the record is emptied here and the count below
        // covers only what the error causes.
        g_actDlgSent.clear();
        g_actDlgEvents.clear();
        Logged(0);
        DeliverLogin(c.result, c.portal);
        EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_WAIT), 0u);
        EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_BOX) != 0, c.box) << c.result << " " << c.portal;
        // The session's end posts its status (the pending login it cancels may post one more).
        EXPECT_EQ(Count(g_actDlgEvents, GC_EVENT_SESSION_STATUS) != 0, c.result == 8 || c.repeat);
        // Code 4 is the login request: one more after the portal's failure, none in the other
        // rows.
        EXPECT_EQ(Count(g_actDlgSent, 4), c.repeat ? 1u : 0u);
        EXPECT_EQ(Logged(0), c.lines);
        // Still subscribed: a later result reaches the dialog.
        FrTestLog().clear();
        // A success is used as a probe: a dialog that still listens raises one note for it, and
        // one that has stopped raises none.
        DeliverLogin(0, 0, true);
        EXPECT_EQ(Notes().size(), c.subscribed ? 1u : 0u);
        FrameDestroy(dlg);
    }
}

TEST_F(ActDlgLoginTest, SuccessRemembersNamesOnlyWithTheFlag) {
    for (const i32 remember : {1, 0}) {
        // Both names start as "old", so the run without the flag shows that they are erased and
        // not merely left unwritten.
        InTask([remember] {
            PrSetFlag(45, remember);
            PrSetString(0, u"old");
            PrSetString(2, u"old");
        });
        MakeDialog();
        SubmitTyped();
        const u32 kind = 3;
        // The account kind comes in a notice of its own before the result. The dialog has to keep
        // it and pass it on with the done notification.
        Deliver(GC_NOTICE_LOGIN_VALUE, &kind, 4);
        g_actDlgDone = {};
        // The handler is in place only around the delivery, and the count was set to zero just
        // before, so exactly one done notification is expected.
        FramePushHandler(parent, ActDlgDoneProc, 0);
        DeliverLogin(0, 0, true);
        FramePopHandler(parent, 1);
        EXPECT_EQ(g_actDlgDone.count, 1u);
        EXPECT_EQ(std::u16string(g_actDlgDone.result.account), u"a@b.c");
        EXPECT_EQ(g_actDlgDone.kind, 3u);
        // With the flag both names are replaced by those of the record; without it they become
        // empty.
        EXPECT_EQ(std::u16string(PrGetString(0)), remember ? u"a@b.c" : u"");
        EXPECT_EQ(std::u16string(PrGetString(2)), remember ? u"Ann Two" : u"");
        FrameDestroy(dlg);
    }
}

// ---- The road ------------------------------------------------------------------------------------

struct ActRoadSeen {
    u32 slot;
    uptr param;
};
std::vector<ActRoadSeen> g_actRoadOpened;
u32 g_actRoadShown = 0;
GcLoginRecord g_actRoadResult;
u32 g_actRoadKind = 0;
i32 g_actRoadRegion = 4;

// Notes which slot the road opened and creates a plain frame under the id where the road looks for
// that slot's dialog. The param is kept as it came, either a number or a pointer, so a test must
// know which one the slot uses.
void ActRoadOpen(u32 frame, u32 slot, uptr param) {
    g_actRoadOpened.push_back({slot, param});
    FrameCreate(frame, 0, slot + ACT_LOGIN_SLOT_CHILD_BASE, FrameDefaultProc, 0, nullptr);
}
void ActRoadShowLogin(u32) {
    ++g_actRoadShown;
}
// Builds the host description anew for each notification. The result, kind and region lie in
// globals behind it, so what one dialog's answer stored is there when the next one answers.
u32 ActRoadFrameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const ActLoginRoadHost h = {msg->frameId,     &g_actRoadResult, &g_actRoadKind,
                                    &g_actRoadRegion, ActRoadOpen,      ActRoadShowLogin};
        ActLoginRoadNotify(h, reinterpret_cast<const FrameNotify*>(value));
    }
    return FrameDefaultProc(msg, value, out);
}

class ActLoginRoadTest : public ActDlgLoginTest {
protected:
    void SetUp() override {
        ActDlgLoginTest::SetUp();
        g_actRoadOpened.clear();
        g_actRoadShown = 0;
        // TearDown sets the same value, so a version chosen by one test does not reach the next.
        ActLoginRoadSetEulaVersionForTest(-1);
        frame = FrameCreate(parent, 0, 0, ActRoadFrameProc, 0, nullptr);
        // A plain frame takes the login dialog's place and id; the tests raise its notifications
        // themselves.
        login = FrameCreate(frame, 0, 11, FrameDefaultProc, 0, nullptr);
        FrameCreate(frame, 0, ACT_LOGIN_CHILD_MOTD, FrameDefaultProc, 0, nullptr);
        record = {};
        FrTestLog().clear();
    }
    void TearDown() override {
        ActLoginRoadSetEulaVersionForTest(-1);
        ActDlgLoginTest::TearDown();
    }
    // Plays a successful login of the given kind. The home territory goes into the account state,
    // while the agreement and the matrix cells go into the record, so both must be set before the
    // notification.
    void LoggedIn(u32 kind, i32 home, u32 accepted, bool matrix = false) {
        GcGetAccountState()->homeTerritory = home;
        // The accepted version sits in the low bits. The 0x1200 above it must not count: with
        // accepted 3 the value is 0x1203, and the road still has to see it as equal to version 3.
        record.s27Value1 = 0x1200 | accepted;
        record.hasS34 = matrix ? 1 : 0;
        const u32 cells[3] = {4, 80, 17};
        // Three cells of four bytes make the 12 bytes copied.
        std::memcpy(record.s34, cells, 12);
        const ActLoginDone done = {&record, kind};
        FrameNotifyParent(login, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uptr>(&done), 0);
    }
    // Lists each slot opened since the record was last cleared, in order, including those closed
    // again.
    std::vector<u32> Opened() {
        std::vector<u32> slots;
        for (const ActRoadSeen& s : g_actRoadOpened) slots.push_back(s.slot);
        return slots;
    }
    // Looks for the done notification that carries the address of the road's own result. Asking
    // uses the notes up: in AgreementCheck the fourth row expects false after three rows that were
    // done.
    bool Done() {
        for (const std::string& n : Notes())
            if (n == NoteP(frame, ACT_LOGIN_ROAD_DONE, &g_actRoadResult)) return true;
        return false;
    }
    // Spells a note as frame, code and argument in decimal, with the pointer taken as a number.
    static std::string NoteP(u32 f, u32 code, const void* p) {
        return std::to_string(f) + " " + std::to_string(code) + " " +
               std::to_string(reinterpret_cast<uptr>(p));
    }
    u32 SlotFrame(u32 slot) { return FrameGetChild(frame, slot + ACT_LOGIN_SLOT_CHILD_BASE); }

    u32 frame = 0, login = 0;
    GcLoginRecord record;
};

TEST_F(ActLoginRoadTest, UnvalidatedAccountsOpenValidationFirst) {
    ActLoginRoadSetEulaVersionForTest(3);
    // This login needs all three steps: kind 3 asks for validation, version 3 is not accepted, and
    // a matrix is present. Only the validation may open; the others wait for its answer.
    LoggedIn(3, 2, 0, true);
    EXPECT_EQ(Opened(), std::vector<u32>{ACT_LOGIN_SLOT_VALIDATION});
    const auto* v = reinterpret_cast<const ActLoginValidation*>(g_actRoadOpened[0].param);
    // The validation dialog is given the road's stored copy, not the record the login dialog
    // passed.
    EXPECT_EQ(v->result, &g_actRoadResult);
    EXPECT_EQ(v->accountKind, 3u);
    EXPECT_FALSE(FrameIsVisible(login));
    // Answer 8 goes on to the agreement.
    FrameNotifyParent(SlotFrame(ACT_LOGIN_SLOT_VALIDATION), 8, 0, 0);
    EXPECT_EQ(SlotFrame(ACT_LOGIN_SLOT_VALIDATION), 0u);
    EXPECT_EQ(Opened(), (std::vector<u32>{ACT_LOGIN_SLOT_VALIDATION, ACT_LOGIN_SLOT_EULA}));
}

// The agreement opens only in the row where the version is 3, the home territory is 2 and 2 was
// the last accepted. It stays shut for home -1, for version 0, for an equal accepted version, for
// home 9, and for version -1 with home 0 and accepted 1.
TEST_F(ActLoginRoadTest, AgreementCheck) {
    const struct {
        i32 version;
        i32 home;
        u32 accepted;
        bool opens;
    } cases[] = {
        {3, -1, 0, false}, {0, 2, 1, false}, {3, 2, 3, false},
        {3, 2, 2, true},   {3, 9, 0, false}, {-1, 0, 1, false},
    };
    for (const auto& c : cases) {
        g_actRoadOpened.clear();
        ActLoginRoadSetEulaVersionForTest(c.version);
        // A finished road leaves the frame disabled, so each row has to enable it again.
        FrameEnable(frame, 1);
        LoggedIn(0, c.home, c.accepted);
        if (c.opens) {
            ASSERT_EQ(Opened(), std::vector<u32>{ACT_LOGIN_SLOT_EULA});
            // For this slot the param is the home territory itself, not a pointer.
            EXPECT_EQ(g_actRoadOpened[0].param, uptr(c.home));
            EXPECT_FALSE(FrameIsVisible(FrameGetChild(frame, ACT_LOGIN_CHILD_MOTD)));
            EXPECT_FALSE(Done());
            // The slot's frame is removed so that it does not stay behind for the next row.
            FrameDestroy(SlotFrame(ACT_LOGIN_SLOT_EULA));
        } else {
            EXPECT_TRUE(Opened().empty()) << c.version << " " << c.home;
            EXPECT_TRUE(Done());
            EXPECT_FALSE(FrameIsEnabled(frame));
        }
    }
}

TEST_F(ActLoginRoadTest, AcceptingTheAgreementThenAnsweringTheMatrixCompletes) {
    ActLoginRoadSetEulaVersionForTest(3);
    LoggedIn(0, 2, 2, true);
    // Code 6 accepts, and its argument 3 is the version to be remembered as accepted.
    FrameNotifyParent(SlotFrame(ACT_LOGIN_SLOT_EULA), 6, 3, 0);
    EXPECT_EQ(GcGetAcceptedEula(), 3u);
    EXPECT_EQ(SlotFrame(ACT_LOGIN_SLOT_EULA), 0u);
    ASSERT_EQ(Opened(), (std::vector<u32>{ACT_LOGIN_SLOT_EULA, ACT_LOGIN_SLOT_MATRIX}));
    const u32* cells = reinterpret_cast<const u32*>(g_actRoadOpened[1].param);
    EXPECT_EQ(std::vector<u32>(cells, cells + 3), (std::vector<u32>{4, 80, 17}));
    const u32 matrix = SlotFrame(ACT_LOGIN_SLOT_MATRIX);
    FrameNotifyParent(matrix, 7, reinterpret_cast<uptr>(u"ABC"), 0);
    // Code 50 is the request that carries the answer. The card stays open but disabled until the
    // reply comes.
    EXPECT_EQ(Count(g_actDlgSent, 50), 1u);
    EXPECT_FALSE(FrameIsEnabled(matrix));
    // The reply comes through a direct call, not through a frame notification, so the test needs
    // its own host description. It points at the same globals that ActRoadFrameProc uses.
    const ActLoginRoadHost h = {frame,       &g_actRoadResult, &g_actRoadKind, &g_actRoadRegion,
                                ActRoadOpen, ActRoadShowLogin};
    // An error shows its box and lets the card be answered again.
    ActLoginRoadCodeSent(h, 5);
    EXPECT_TRUE(FrameIsEnabled(matrix));
    EXPECT_NE(FrameGetChild(frame, ACT_LOGIN_CHILD_BOX_MATRIX), 0u);
    // The box is removed by hand, so the second reply starts without it.
    FrameDestroy(FrameGetChild(frame, ACT_LOGIN_CHILD_BOX_MATRIX));
    EXPECT_FALSE(Done());
    // A reply of 0 closes the card and, with nothing left to ask, completes the road.
    ActLoginRoadCodeSent(h, 0);
    EXPECT_EQ(SlotFrame(ACT_LOGIN_SLOT_MATRIX), 0u);
    EXPECT_TRUE(Done());
    EXPECT_FALSE(FrameIsEnabled(frame));
}

TEST_F(ActLoginRoadTest, DeclinesAndCancelsEndTheSessionAndShowLogin) {
    const struct {
        u32 slot, code;
    } cases[] = {{ACT_LOGIN_SLOT_EULA, 7},
                 {ACT_LOGIN_SLOT_MATRIX, 6},
                 {ACT_LOGIN_SLOT_VALIDATION, 7},
                 {ACT_LOGIN_SLOT_RENAME, 7}};
    for (const auto& c : cases) {
        g_actRoadShown = 0;
        g_actDlgEvents.clear();
        // The slot is opened directly, without a login before it, so the row tests only what its
        // answer does.
        ActRoadOpen(frame, c.slot, 0);
        FrameNotifyParent(SlotFrame(c.slot), c.code, 0, 0);
        EXPECT_EQ(SlotFrame(c.slot), 0u) << c.slot;
        EXPECT_EQ(g_actRoadShown, 1u);
        EXPECT_EQ(Count(g_actDlgEvents, GC_EVENT_SESSION_STATUS), 1u);
    }
    // A matrix cell the card cannot show counts as a cancelled card.
    g_actRoadShown = 0;
    // Without a home territory the agreement is skipped, and the road goes straight on to the
    // matrix.
    GcGetAccountState()->homeTerritory = -1;
    record = {};
    record.hasS34 = 1;
    // Four bytes make a cell, so index 4 starts the second one. The value 80 is accepted in
    // another test, and 81 is refused.
    record.s34[4] = 81;
    const ActLoginDone done = {&record, 0};
    FrameNotifyParent(login, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uptr>(&done), 0);
    EXPECT_EQ(g_actRoadShown, 1u);
    EXPECT_FALSE(Done());
}

TEST_F(ActLoginRoadTest, ValidationAndRenameAnswers) {
    // 6: the change of e-mail address.
    ActRoadOpen(frame, ACT_LOGIN_SLOT_VALIDATION, 0);
    FrameNotifyParent(SlotFrame(ACT_LOGIN_SLOT_VALIDATION), 6, 0, 0);
    EXPECT_EQ(SlotFrame(ACT_LOGIN_SLOT_VALIDATION), 0u);
    // The history was not cleared, so only its last entry is looked at.
    EXPECT_EQ(Opened().back(), ACT_LOGIN_SLOT_RENAME);
    EXPECT_FALSE(FrameIsVisible(login));
    // Its answer ends the session, clears the login slot's fields and shows the notice.
    struct {
        // The road receives this struct as a bare address, so the order and sizes of its members
        // must match what it reads: a result, then two names of 64 characters.
        u32 result;
        char16_t oldName[64];
        char16_t newName[64];
    } renamed = {0, u"old@x.y", u"new@x.y"};
    g_actDlgEvents.clear();
    FrameNotifyParent(SlotFrame(ACT_LOGIN_SLOT_RENAME), 6, reinterpret_cast<uptr>(&renamed), 0);
    EXPECT_EQ(SlotFrame(ACT_LOGIN_SLOT_RENAME), 0u);
    EXPECT_EQ(Count(g_actDlgEvents, GC_EVENT_SESSION_STATUS), 1u);
    EXPECT_EQ(g_actRoadShown, 1u);
    const u32 notice = FrameGetChild(frame, ACT_LOGIN_CHILD_BOX_NOTICE);
    ASSERT_NE(notice, 0u);
    EXPECT_EQ(Source(notice), std::u16string(TextMakeArgs(315, 7, u"old@x.y", 8, u"new@x.y", 0)));
    // 9: already validated: the login again with a box naming the account; its OK goes on.
    std::char_traits<char16_t>::copy(g_actRoadResult.account, u"a@b.c", 6);
    ActRoadOpen(frame, ACT_LOGIN_SLOT_VALIDATION, 0);
    FrameNotifyParent(SlotFrame(ACT_LOGIN_SLOT_VALIDATION), 9, 0, 0);
    // The count goes on from the rename answer above, hence 2.
    EXPECT_EQ(g_actRoadShown, 2u);
    const u32 box = FrameGetChild(frame, ACT_LOGIN_CHILD_BOX_VALIDATED);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Source(box), std::u16string(TextMakeArgs(338, 7, u"a@b.c", 0)));
    // With no home territory and no matrix there is no step left, so the OK must complete the
    // road.
    GcGetAccountState()->homeTerritory = -1;
    g_actRoadResult.hasS34 = 0;
    FrameNotifyParent(box, 6, 0, 0);
    EXPECT_TRUE(Done());
}

TEST_F(ActLoginRoadTest, CreateAccountRaisesTheRegionCode) {
    FrameNotifyParent(login, ACT_DLG_LOGIN_NOTIFY_CREATE, 0, 0);
    // The note carries the address of the region, not its value, so the receiver has to read it
    // through the pointer.
    EXPECT_EQ(Notes(), std::vector<std::string>{NoteP(frame, ACT_LOGIN_ROAD_CREATE, &g_actRoadRegion)});
}

}  // namespace
