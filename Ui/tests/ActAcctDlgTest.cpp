// The account dialogs that run session requests: the validation error (resend), the change of e-mail
// address and the re-authentication dialog. Requests go through the session layer, whose sends are
// captured; the tests answer them with the authentication server's result message and hand the
// session's events to the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/tests/GcSessionTestUtil.h"
#include "Os/tests/InTestHome.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Each test logs in or opens a dialog, drives it by frame messages, and then plays the server by
// delivering a result for the serial of a captured message. Captured session events do not reach
// the dialogs by themselves: a test pumps the requests and hands the event on, so it can look at
// the waiting state in between. The base fixture holds the capture, the log queue and the handle
// of the dialog opened last, which the child and notification helpers read. One derived fixture
// per dialog adds what that dialog needs, up to borrowed player tables for the re-authentication.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

i32 AadStatusReady(u32, u32* identity) {
    if (identity) *identity = 1;
    return 0;
}

// The focus messages the credential host hears.
std::vector<u32> g_aadHostHeard;
// Pushed onto a host frame to listen in: the focus messages are noted in order, and every message
// still goes on to FrameDefaultProc. The list is global, so a test clears it before the part it
// wants to observe.
u32 AadHostSpyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == ACT_LOGIN_FOCUS_ACCOUNT || msg->code == ACT_LOGIN_FOCUS_FIRST_EMPTY)
        g_aadHostHeard.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

class ActAcctDlgTest : public UiPanelsFixture {
protected:
    // The capture becomes current before the hooks are set, because the hooks are static functions
    // that carry no capture of their own.
    void SetUp() override {
        UiPanelsFixture::SetUp();
        InTestInit();
        GcResetForTest();
        gctest::Capture::Current() = &capture;
        GcSetStatusHookForTest(AadStatusReady);
        GcSetSendHookForTest(gctest::Capture::OnSend);
        GcSetEventHookForTest(gctest::Capture::OnEvent);
        log = LogQueueCreate(false);
    }
    void TearDown() override {
        LogQueueDestroy(log);
        // The session is reset while the hooks and the capture still stand, so whatever the reset
        // raises finds a live receiver. Only then are the hooks removed and the current capture
        // cleared.
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        gctest::Capture::Current() = nullptr;
        UiPanelsFixture::TearDown();
    }
    // A login the server answers: login value, account record, result 0.
    void LogIn() {
        GcLogin(u"Tester@Example.com", u"pw", nullptr, nullptr, false);
        const LocalPeerMessage* c4 = capture.LastSent(4);
        ASSERT_NE(c4, nullptr);
        // Field 0 of a sent message is its serial. Every answer below repeats it, which ties the
        // answer to this request.
        const u32 serial = c4->U32(0);
        std::vector<u8> prefs(16, 0x5A);
        gctest::Deliver({22, serial, 16, uptr(prefs.data())});
        gctest::Deliver({20, serial, 3});
        // The answers carry these arrays as addresses, so they must stay alive until the delivery
        // has returned.
        const u8 b1[8] = {1}, b2[8] = {2}, acc[16] = {0xA0}, chr[16] = {0xC0};
        const u32 features[] = {0x00050009};
        gctest::Deliver(
            {17, serial, 4, 0x11, uptr(b1), uptr(b2), uptr(acc), uptr(chr), 0x22, 1, uptr(features), 1, 6});
        gctest::Deliver({3, serial, 0});
        GcPumpRequests();
        // Tests count and look up messages by code, so the traffic of the login itself is dropped
        // here. A test that wants a message of the login must look before this point.
        capture.sent.clear();
        capture.events.clear();
    }
    // The fixed size of 600 by 500 is what the layout test measures against. The closing Notes()
    // call throws away what the dialog raised while it was being made, so Codes() starts with the
    // test's own actions.
    u32 Open(FrameProc proc, uptr param, u32 id = 12) {
        dlg = FrameCreate(parent, 0, id, proc, param, nullptr);
        const float pos[2] = {0, 0}, size[2] = {600, 500};
        FrameSetRect(dlg, pos, size);
        Step();
        Notes();
        return dlg;
    }
    u32 Child(u32 id) { return FrameGetChild(dlg, id); }
    // Answers the newest message of `code` with the result message and hands the event on.
    void Answer(u32 code, u32 result, u32 event) {
        const LocalPeerMessage* m = capture.LastSent(code);
        // A fatal check in a helper leaves the helper only; the calling test runs on with the
        // event not delivered.
        ASSERT_NE(m, nullptr) << code;
        // Message 3 is the result message: the serial of the request, then the result. The pump
        // then turns it into the session event that HandOn looks up.
        gctest::Deliver({3, m->U32(0), result});
        GcPumpRequests();
        HandOn(event);
    }
    // Broadcasts the newest captured event of this kind to the frames as an application event. The
    // event must already have been raised, so a test that cancels a request calls GcPumpRequests
    // first.
    void HandOn(u32 event) {
        const gctest::Event* e = capture.LastEvent(event);
        ASSERT_NE(e, nullptr) << event;
        const FrameAppEvent a = {event, 0, u32(e->data.size()), e->data.data()};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&a), 0);
        Step();
    }
    void Type(u32 field, const char16_t* text) {
        FrameSendMsg(field, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
        // The change notification is sent by hand after the text is set, so the dialog reacts as
        // it does to typing, for example by enabling its button.
        FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    static std::u16string FieldText(u32 field) {
        char16_t buffer[128] = {};
        FrameSendMsg(field, CTL_EDIT_GET_TEXT, 128, reinterpret_cast<uptr>(buffer));
        return buffer;
    }
    void Press(u32 button) {
        FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    static std::u16string Source(u32 box) {
        // The text view sits two levels down: child 1 of the box's child 0.
        const u32 view = FrameGetChild(FrameGetChild(box, 0), 1);
        Array<char16_t> text;
        CtlTextMlGetSourceText(view, &text);
        std::u16string s;
        // Stops at the first zero unit as well as at the count, so a terminator inside the array
        // does not end up in the string compared.
        for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
        return s;
    }
    // Notification codes the dialog raised since the last call.
    std::vector<u32> Codes() {
        std::vector<u32> out;
        // A note begins with the frame's number, a space and the code. The space belongs to the
        // prefix so that frame 1 does not match a note of frame 12. For frame 12 and the note "12
        // 6 0" the rest is "6 0", of which stoul reads 6. Notes of other frames are dropped.
        const std::string prefix = std::to_string(dlg) + " ";
        for (const std::string& n : Notes())
            if (n.rfind(prefix, 0) == 0) out.push_back(u32(std::stoul(n.substr(prefix.size()))));
        return out;
    }
    std::string Logged() {
        std::string all;
        int level = 0;
        while (const char16_t* t = LogQueueRead(log, &level)) {
            // Narrowing each unit to a char keeps ASCII intact, which is enough for the passwords
            // the tests search for.
            for (; *t; ++t) all.push_back(char(*t));
            all.push_back('\n');
        }
        return all;
    }

    gctest::Capture capture;
    LogReader* log = nullptr;
    // The dialog opened last. Child() and Codes() refer to it, so a test that creates a frame
    // without Open() must use the frame calls directly.
    u32 dlg = 0;
};

// ---- Validation error -----------------------------------------------------------------------------------

class ActValidationTest : public ActAcctDlgTest {
protected:
    u32 OpenValidation() {
        std::memset(&record, 0, sizeof record);
        // Nine units: the eight characters of the address and its terminator.
        std::char_traits<char16_t>::copy(record.account, u"ann@x.de", 9);
        validation = {&record, 2};
        return Open(ActDlgValidationProc, reinterpret_cast<uptr>(&validation));
    }
    void Resend() {
        FrameNotifyParent(Child(ACT_VALIDATION_CHILD_RESEND), CTL_TEXTML_NOTIFY_LINK, 0, 0);
        Step();
    }
    // The record and the validation are members because the dialog is given their address, which
    // must still hold after OpenValidation() has returned.
    GcLoginRecord record;
    ActLoginValidation validation;
};

// Result 0 notifies the parent and leaves the dialog disabled, result 1 enables it again without a
// word, and 26 raises a box over the still disabled dialog. In each case the wait is gone once the
// event has arrived.
TEST_F(ActValidationTest, ResendWaitsAndAnswersByResult) {
    struct Case {
        u32 result;
        std::vector<u32> codes;
        bool enabled;
        bool box;
    } cases[] = {
        {0, {ACT_VALIDATION_NOTIFY_SENT}, false, false}, {1, {}, true, false}, {26, {}, false, true}};
    for (const Case& c : cases) {
        // Without this the second case would count two messages 23 instead of one.
        capture.sent.clear();
        OpenValidation();
        Resend();
        EXPECT_FALSE(FrameIsEnabled(dlg));
        EXPECT_NE(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
        EXPECT_EQ(capture.SentCount(23), 1u);
        Answer(23, c.result, GC_EVENT_VALIDATION);
        EXPECT_EQ(Child(ACT_VALIDATION_CHILD_WAIT), 0u) << c.result;
        EXPECT_EQ(Codes(), c.codes) << c.result;
        EXPECT_EQ(FrameIsEnabled(dlg), c.enabled) << c.result;
        EXPECT_EQ(Child(ACT_VALIDATION_CHILD_BOX) != 0, c.box) << c.result;
        FrameDestroy(dlg);
        Step();
    }
}

TEST_F(ActValidationTest, CancellingTheWaitCancelsTheResendAndEnablesAgain) {
    OpenValidation();
    Resend();
    // Nothing is delivered from the server here: the cancel alone must end the request, and the
    // pump raises its event.
    FrameNotifyParent(Child(ACT_VALIDATION_CHILD_WAIT), CTL_NOTIFY_SECOND, 0, 0);
    GcPumpRequests();
    const gctest::Event* e = capture.LastEvent(GC_EVENT_VALIDATION);
    ASSERT_NE(e, nullptr);
    // The event starts with its result as four little-endian bytes.
    EXPECT_EQ(LeRead32(e->data.data()), u32(GC_RESULT_CANCELLED));
    HandOn(GC_EVENT_VALIDATION);
    EXPECT_TRUE(FrameIsEnabled(dlg));
    EXPECT_EQ(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
    EXPECT_EQ(Child(ACT_VALIDATION_CHILD_BOX), 0u);
}

TEST_F(ActValidationTest, LinksAndTheButtonAnswerTheParent) {
    OpenValidation();
    FrameNotifyParent(Child(ACT_VALIDATION_CHILD_CHANGE), CTL_TEXTML_NOTIFY_LINK, 0, 0);
    FrameNotifyParent(Child(ACT_VALIDATION_CHILD_ANYWAY), CTL_TEXTML_NOTIFY_LINK, 0, 0);
    Press(Child(ACT_VALIDATION_CHILD_CANCEL));
    EXPECT_EQ(Codes(), (std::vector<u32>{ACT_VALIDATION_NOTIFY_CHANGE, ACT_VALIDATION_NOTIFY_ANYWAY,
                                         ACT_VALIDATION_NOTIFY_CANCEL}));
    // Of the dialog's links only the resend sends a message; these answers just go to the parent,
    // in the order they were given.
    EXPECT_EQ(capture.SentCount(23), 0u);
}

// Heights are measured upwards from the bottom, so a child's top edge is r[1] + r[3] and the first
// one touches 500. With a line of 20 and a title 40 high, the title lies at 460 and the next child
// must end at 440. The loop needs the child ids from the title to the last link to be consecutive
// and in order from top to bottom.
TEST_F(ActValidationTest, LayoutStacksTheChildrenOneLineApart) {
    OpenValidation();
    const float line = FrameGetTextHeight(dlg);
    float above = 500;
    for (u32 id = ACT_VALIDATION_CHILD_TITLE; id <= ACT_VALIDATION_CHILD_ANYWAY; ++id) {
        const std::vector<float> r = Rect(Child(id));
        EXPECT_EQ(r[2], 600.0f) << id;
        EXPECT_EQ(r[1] + r[3], above) << id;
        above = r[1] - line;
    }
    const std::vector<float> button = Rect(Child(ACT_VALIDATION_CHILD_CANCEL));
    // The button keeps its own width and is aligned to the right edge, one line below the last
    // link.
    EXPECT_EQ(button[0] + button[2], 600.0f);
    EXPECT_EQ(button[1] + button[3], above);
}

TEST_F(ActValidationTest, AKindOtherThanTwoOrThreeIsAFailedCheck) {
    std::memset(&record, 0, sizeof record);
    validation = {&record, 1};
    // The death check runs the creation in a child process, so no half-made dialog is left in this
    // one. The empty pattern accepts whatever the failed check prints.
    EXPECT_DEATH(
        FrameCreate(parent, 0, 12, ActDlgValidationProc, reinterpret_cast<uptr>(&validation), nullptr), "");
}

// ---- Change of e-mail address ---------------------------------------------------------------------------

class ActChangeEmailTest : public ActAcctDlgTest {
protected:
    u32 OpenChange() {
        // Logging in comes first: the checks and the request compare against and rename the
        // account of the session. It also empties the capture, so a message 5 found later comes
        // from the dialog.
        LogIn();
        return Open(ActCtlChangeEmailProc, 0, 13);
    }
    void Fill(const char16_t* a, const char16_t* b, const char16_t* pw) {
        Type(Child(ACT_EMAIL_CHILD_EMAIL1), a);
        Type(Child(ACT_EMAIL_CHILD_EMAIL2), b);
        Type(Child(ACT_EMAIL_CHILD_PASSWORD), pw);
    }
    void Submit() { Press(Child(ACT_EMAIL_CHILD_SUBMIT)); }
};

// The cases run on one dialog, so each starts from the fields of the one before. The last case
// takes the second address away again and must switch the button off.
TEST_F(ActChangeEmailTest, SubmitNeedsAllThreeFields) {
    OpenChange();
    const u32 submit = Child(ACT_EMAIL_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    struct Case {
        const char16_t* a;
        const char16_t* b;
        const char16_t* pw;
        bool enabled;
    } cases[] = {{u"a@b.cd", u"", u"", false},
                 {u"a@b.cd", u"a@b.cd", u"", false},
                 {u"", u"a@b.cd", u"pw", false},
                 {u"a@b.cd", u"a@b.cd", u"pw", true},
                 {u"a@b.cd", u"", u"pw", false}};
    for (const Case& c : cases) {
        Fill(c.a, c.b, c.pw);
        EXPECT_EQ(FrameIsEnabled(submit), c.enabled);
    }
}

TEST_F(ActChangeEmailTest, ChecksComeBeforeTheRequest) {
    OpenChange();
    struct Case {
        // The first pair is stopped for its exclamation mark, and the expected text shows the
        // address with # in that place. The second matches the logged-in account when case is
        // ignored. The third differs only in the case of one letter, which is already enough for
        // the two fields to count as different.
        const char16_t* a;
        const char16_t* b;
        std::u16string text;
    } cases[] = {
        {u"a!b@c.de", u"a!b@c.de", TextMakeArgs(1276, 7, u"a#b@c.de", 0)},
        {u"TESTER@example.COM", u"other@x.de", TextMake(317)},  // the same account, before the fields
        {u"new@x.de", u"New@x.de", TextMake(316)},
    };
    for (const Case& c : cases) {
        Fill(c.a, c.b, u"secret pw");
        Submit();
        const u32 box = Child(ACT_EMAIL_CHILD_BOX);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(Source(box), c.text);
        // The box is removed by hand; otherwise the next case could find the old one and compare
        // its text.
        FrameDestroy(box);
        Step();
    }
    EXPECT_EQ(capture.SentCount(5), 0u);
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
}

TEST_F(ActChangeEmailTest, TheRequestAndItsAnswers) {
    OpenChange();
    Fill(u"New@X.de", u"New@X.de", u"secret pw");
    Submit();
    const LocalPeerMessage* c5 = capture.LastSent(5);
    ASSERT_NE(c5, nullptr);
    EXPECT_EQ(c5->Text(4), u"new@x.de");
    EXPECT_NE(Child(ACT_EMAIL_CHILD_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(dlg));
    Answer(5, 0, GC_EVENT_ACCOUNT_RENAMED);
    // The dialog reports success as 6, and its cancel button as 7.
    EXPECT_EQ(Codes(), std::vector<u32>{6});
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
    const gctest::Event* e = capture.LastEvent(GC_EVENT_ACCOUNT_RENAMED);
    EXPECT_EQ(gctest::TextAt(e->data, 4, 64), u"tester@example.com");
    // The old name starts at byte 4 behind the result and takes 64 units of two bytes, so the new
    // one starts at 4 + 128 = 132.
    EXPECT_EQ(gctest::TextAt(e->data, 132, 64), u"new@x.de");
    EXPECT_EQ(Logged().find("secret pw"), std::string::npos);
}

// Result 22 comes from the server, so the dialog is still disabled when the box opens. The box
// must hold both the session layer's text for the error and the address that was asked for.
// Confirming it enables the dialog, empties the password and puts the focus there.
TEST_F(ActChangeEmailTest, ATakenNameShowsTheSessionErrorAndOkClearsThePassword) {
    OpenChange();
    Fill(u"new@x.de", u"new@x.de", u"secret pw");
    Submit();
    Answer(5, 22, GC_EVENT_ACCOUNT_RENAMED);
    const u32 box = Child(ACT_EMAIL_CHILD_BOX);
    ASSERT_NE(box, 0u);
    const gctest::Event* e = capture.LastEvent(GC_EVENT_ACCOUNT_RENAMED);
    const char16_t* expected = nullptr;
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_ACCOUNT_RENAMED, e->data.data(), u32(e->data.size()), &expected),
              22u);
    EXPECT_NE(Source(box).find(expected), std::u16string::npos);
    EXPECT_NE(Source(box).find(u"new@x.de"), std::u16string::npos);
    FrameNotifyParent(box, CTL_NOTIFY_MAIN, 0, 0);
    Step();
    const u32 password = Child(ACT_EMAIL_CHILD_PASSWORD);
    EXPECT_EQ(FieldText(password), u"");
    EXPECT_TRUE(FrameIsEnabled(dlg));
    EXPECT_TRUE(FrameHasFocus(password));
}

TEST_F(ActChangeEmailTest, CancelsTheRequestAndTheDialog) {
    OpenChange();
    Fill(u"new@x.de", u"new@x.de", u"pw");
    Submit();
    FrameNotifyParent(Child(ACT_EMAIL_CHILD_WAIT), CTL_NOTIFY_SECOND, 0, 0);
    GcPumpRequests();
    HandOn(GC_EVENT_ACCOUNT_RENAMED);
    EXPECT_TRUE(FrameIsEnabled(dlg));
    // A cancel by the player is no error, so no box may appear, and the dialog must still accept
    // its own cancel button afterwards.
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_BOX), 0u);
    EXPECT_EQ(LeRead32(capture.LastEvent(GC_EVENT_ACCOUNT_RENAMED)->data.data()), u32(GC_RESULT_CANCELLED));
    Press(Child(ACT_EMAIL_CHILD_CANCEL));
    EXPECT_EQ(Codes(), std::vector<u32>{7});
}

// ---- Re-authentication --------------------------------------------------------------------------------

class ActDlgAuthTest : public ActAcctDlgTest {
protected:
    void SetUp() override {
        ActAcctDlgTest::SetUp();
        InTask([] {
            // These remembered values serve two purposes: string 2 is what the security field
            // falls back to, and the login test checks at its end that none of the three has
            // changed.
            PrSetFlag(45, 1);
            PrSetString(0, u"kept@x.de");
            PrSetString(2, u"Code7");
        });
        // The player tables of the character and mission modules (and the agents the first needs),
        // made in a set of their own and lent to the frames' set.
        for (u32 i = 0; i < 3; ++i) {
            // Registrations outlast a single test, so the previous ones are kept here, index by
            // index as in kAadLent, and put back in TearDown.
            keptCreate[i] = PropGetRegisteredCreate(kAadLent[i]);
            keptDestroy[i] = PropGetRegisteredDestroy(kAadLent[i]);
        }
        AgPropRegister();
        CharCliRegisterSlot();
        PropRegisterCreate(PROP_SLOT_MISSION, MsCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_MISSION, MsCliContextDestroy);
        // Created after the registrations above, so that the lender's tables are made by them.
        lender = PropSetCreate(0);
        PropSet* mine = PropGetCurrent();
        for (u32 slot : kAadLent) {
            PropSetCurrent(lender);
            void* value = PropGetValue(slot);
            PropSetCurrent(mine);
            // A slot the frames' set already fills is left alone. Only those filled here go into
            // the list, so that TearDown empties no slot it did not lend.
            if (!PropGetValue(slot)) {
                PropSetValue(slot, value);
                lent.push_back(slot);
            }
        }
    }
    void TearDown() override {
        // The order matters: the frames' set lets go of the borrowed values before the lender that
        // owns them is destroyed, and the lender is destroyed before the earlier destroy
        // procedures are registered again.
        for (u32 slot : lent) PropSetValue(slot, nullptr);
        if (lender) PropSetDestroy(lender);
        PropSetCurrent(m_set);
        // What other tests of this program registered for their sets comes back.
        for (u32 i = 0; i < 3; ++i) {
            PropRegisterCreate(kAadLent[i], keptCreate[i]);
            PropRegisterDestroy(kAadLent[i], keptDestroy[i]);
        }
        ActAcctDlgTest::TearDown();
    }
    static constexpr u32 kAadLent[3] = {PROP_SLOT_AGENT, PROP_SLOT_CHARACTER, PROP_SLOT_MISSION};
    PropSet* lender = nullptr;
    std::vector<u32> lent;
    PropCreateProc keptCreate[3] = {};
    PropDestroyProc keptDestroy[3] = {};
    static void SecondName(const char16_t* name) {
        MsCliGetContext()->playerNumber = 2;
        CharCliContext* c = CharCliGetContext();
        // Player number 2 is used as an index, so the table needs at least three entries.
        if (c->m_players.Count() < 3) c->m_players.SetCount(3);
        c->m_players[2].name.Set(name ? name : u"");
    }
    u32 OpenAuth() {
        LogIn();
        return Open(ActDlgAuthProc, 0, 14);
    }
    u32 Host() { return Child(ACT_AUTH_CHILD_HOST); }
    // The fields are children of the host's current page, not of the host or the dialog.
    u32 Field(u32 id) { return FrameGetChild(ActCtlLoginGetPage(Host()), id); }
    // Only the password is typed, since the dialog fills in the account and the security field
    // itself.
    void Login(const char16_t* password) {
        Type(Field(ACT_LOGIN_CHILD_PASSWORD), password);
        Press(Child(ACT_AUTH_CHILD_LOGIN));
    }
};

TEST_F(ActDlgAuthTest, TheSecondNameFillsTheSecurityField) {
    struct Case {
        const char16_t* second;
        std::u16string shown;
        // "Bob (Tag)" loses its tag and gives Bob with all the tested style bits. An empty name,
        // or " [X]" with nothing before the tag, falls back to the remembered Code7, and the host
        // then lacks the bit 0x800: 0x1C00 - 0x800 = 0x1400.
        u32 style;
    } cases[] = {{u"Bob (Tag)", u"Bob", 0x1C00}, {u"", u"Code7", 0x1400}, {u" [X]", u"Code7", 0x1400}};
    for (const Case& c : cases) {
        SecondName(c.second);
        OpenAuth();
        EXPECT_EQ(FrameTestStyle(Host(), 0x1C00), c.style);
        EXPECT_EQ(FieldText(Field(ACT_LOGIN_CHILD_SECURITY)), c.shown);
        // Only the first 18 units are compared, the length of the address; what follows them is
        // not checked.
        EXPECT_EQ(FieldText(Field(ACT_LOGIN_CHILD_ACCOUNT)).substr(0, 18), u"tester@example.com");
        EXPECT_FALSE(FrameIsEnabled(Child(ACT_AUTH_CHILD_LOGIN)));
        FrameDestroy(dlg);
        Step();
    }
}

// Result 0 notifies 6 and 1 ends quietly. 11 opens the password box; 8 and 227 open the general
// box, and of these only 8 ends the session as well.
TEST_F(ActDlgAuthTest, LoginCarriesNoCharacterAndAnswersByResult) {
    struct Case {
        u32 result;
        std::vector<u32> codes;
        u32 box;  // 0: none
        bool sessionEnded;
    } cases[] = {{0, {6}, 0, false},
                 {1, {}, 0, false},
                 {11, {}, ACT_AUTH_CHILD_BOX_PASSWORD, false},
                 {8, {}, ACT_AUTH_CHILD_BOX, true},
                 {227, {}, ACT_AUTH_CHILD_BOX, false}};
    for (const Case& c : cases) {
        SecondName(u"Bob (Tag)");
        OpenAuth();
        Login(u"hunter two");
        const LocalPeerMessage* c4 = capture.LastSent(4);
        ASSERT_NE(c4, nullptr);
        EXPECT_EQ(c4->Text(3), u"tester@example.com");
        EXPECT_EQ(c4->Text(4), u"");
        EXPECT_EQ(c4->Text(5), u"Bob");
        EXPECT_NE(Child(ACT_AUTH_CHILD_WAIT), 0u);
        EXPECT_FALSE(FrameIsEnabled(dlg));
        // The spy is pushed after the login was pressed and its list emptied, so it holds just the
        // focus messages that follow the answer.
        FramePushHandler(Host(), AadHostSpyProc, 0);
        g_aadHostHeard.clear();
        // It is never answered, so a cancelled validation event can only come from the session's
        // end. LogIn() emptied the events, so none is left over from an earlier case.
        GcRequestValidation();  // a request that only the end of the session cancels
        Answer(4, c.result, GC_EVENT_LOGIN);
        EXPECT_EQ(Child(ACT_AUTH_CHILD_WAIT), 0u) << c.result;
        EXPECT_EQ(Codes(), c.codes) << c.result;
        // Ending the session cancels every request.
        const gctest::Event* other = capture.LastEvent(GC_EVENT_VALIDATION);
        EXPECT_EQ(other && LeRead32(other->data.data()) == GC_RESULT_CANCELLED, c.sessionEnded) << c.result;
        for (u32 box : {u32(ACT_AUTH_CHILD_BOX_PASSWORD), u32(ACT_AUTH_CHILD_BOX)})
            EXPECT_EQ(Child(box) != 0, box == c.box) << c.result;
        if (c.box) {
            FrameNotifyParent(Child(c.box), CTL_NOTIFY_MAIN, 0, 0);
            Step();
            EXPECT_EQ(Child(c.box), 0u);
            EXPECT_TRUE(FrameIsEnabled(dlg));
            // After a wrong password the host puts the focus on the password, else on the account.
            EXPECT_EQ(g_aadHostHeard,
                      std::vector<u32>{c.box == ACT_AUTH_CHILD_BOX_PASSWORD ? u32(ACT_LOGIN_FOCUS_FIRST_EMPTY)
                                                                            : u32(ACT_LOGIN_FOCUS_ACCOUNT)})
                << c.result;
        }
        FrameDestroy(dlg);
        Step();
        // Drops the unanswered validation request, so the next case logs in on a fresh session.
        GcResetForTest();
        capture.sent.clear();
    }
    // Nothing remembered changed, and the password never reached the log.
    EXPECT_EQ(PrGetFlag(45), 1);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"kept@x.de");
    EXPECT_EQ(std::u16string(PrGetString(2)), u"Code7");
    EXPECT_EQ(Logged().find("hunter two"), std::string::npos);
}

TEST_F(ActDlgAuthTest, AnotherScreensLoginIsNotItsConcern) {
    OpenAuth();
    GcLoginRecord r = {};
    // A login event arrives while the dialog has no request of its own running; it must not take
    // it for an answer and notify its parent.
    const FrameAppEvent a = {GC_EVENT_LOGIN, 0, sizeof r, &r};
    FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&a), 0);
    Step();
    EXPECT_TRUE(Codes().empty());
    // Its own login's cancel: the request ends with 1 and the dialog comes back.
    Login(u"pw");
    FrameNotifyParent(Child(ACT_AUTH_CHILD_WAIT), CTL_NOTIFY_SECOND, 0, 0);
    GcPumpRequests();
    HandOn(GC_EVENT_LOGIN);
    EXPECT_TRUE(FrameIsEnabled(dlg));
    EXPECT_EQ(Child(ACT_AUTH_CHILD_WAIT), 0u);
    Press(Child(ACT_AUTH_CHILD_CANCEL));
    EXPECT_EQ(Codes(), std::vector<u32>{7});
}

// The box wraps the re-authentication dialog as its child 0. Cancelling the inner dialog, which on
// its own reports 7, must leave the box as a single 6. The box is not opened through Open(), so
// its notes are read directly and not by Codes().
TEST_F(ActDlgAuthTest, TheReauthenticationBoxTurnsTheAnswersRound) {
    LogIn();
    const u32 box = FrameCreate(parent, 0, 15, UiErrorReauthProc, 0, nullptr);
    Step();
    Notes();
    const u32 inner = FrameGetChild(box, 0);
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(FrameTestStyle(inner, ACT_AUTH_CLASS_STYLE), ACT_AUTH_CLASS_STYLE);
    FrameSendMsg(FrameGetChild(inner, ACT_AUTH_CHILD_CANCEL), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(box, 6, 0)});
}

}  // namespace
