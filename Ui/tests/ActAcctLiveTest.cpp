// The account dialogs that run session requests, over the landed session against the local test
// peer on 127.0.0.1: the validation error's resend (C23), the change of e-mail address (C5) and the
// re-authentication dialog's own login (C4). The peer answers with scripted results; the answers
// reach the dialogs through the frame system as the session posts them.
#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/CharCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/tests/CliTestFixture.h"
#include "Ui/tests/UiLiveAuthFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/UiApi.h"

namespace {

// What the dialogs told their parent: {code, old name, new name} (names only for a changed address).
struct AalNote {
    u32 code;
    std::u16string oldName;
    std::u16string newName;
    // Equality covers the code and both names, so comparing g_aalNotes with an expected vector
    // checks count, order and content of the notes in one step.
    bool operator==(const AalNote&) const = default;
};
std::vector<AalNote> g_aalNotes;
// The focus messages the credential host heard.
std::vector<u32> g_aalHostHeard;

// The change-of-address record the dialog hands on: {result, old name, new name}.
struct AalRenamed {
    // AalHostProc lays this struct over the notification's argument, so field order and the
    // 64-unit arrays must match the record the dialog passes. The result comes first and is not
    // copied into the note.
    u32 result;
    char16_t oldName[64];
    char16_t newName[64];
};

// Open creates the dialog under this child id and AalHostProc filters on it, so notifications from
// other children of the host are not recorded.
constexpr u32 AAL_DIALOG = 12;
constexpr u32 AAL_EMAIL_CHANGED = 6;

// Stands in for the dialogs' parent. It turns a notification from child AAL_DIALOG with code 6 or
// higher into an AalNote; lower codes are passed over, so ordinary control notifications do not
// disturb the expected lists.
u32 AalHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == AAL_DIALOG && n->code >= 6) {
            AalNote note = {n->code, {}, {}};
            // The code alone does not identify the argument: the re-authentication dialog also
            // reports 6, and its note is expected without names. The handler check makes sure the
            // argument is read as AalRenamed just for the change-of-address dialog.
            if (n->arg && FrameHasHandler(n->frameId, ActCtlChangeEmailProc) && n->code == AAL_EMAIL_CHANGED) {
                const auto* r = reinterpret_cast<const AalRenamed*>(n->arg);
                note.oldName = r->oldName;
                note.newName = r->newName;
            }
            g_aalNotes.push_back(note);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Pushed onto the credential host by the re-authentication test. It notes the two focus messages
// in arrival order and then leaves the message to FrameDefaultProc.
u32 AalHostSpyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == ACT_LOGIN_FOCUS_ACCOUNT || msg->code == ACT_LOGIN_FOCUS_FIRST_EMPTY)
        g_aalHostHeard.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

class ActAcctLiveTest : public UiLiveAuthFixture {
protected:
    ActAcctLiveTest() : UiLiveAuthFixture("actacctlive") {}

    // The session must run before frames are made in its task, and the host must exist before Open
    // can hang a dialog under it. The login comes last, so tests start with an account signed in.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartLiveSession());
        g_aalNotes.clear();
        g_aalHostHeard.clear();
        InTask([this] {
            // The source ignores the file number it is asked for and supplies nothing, so the
            // tests compare coded texts instead of decoded ones.
            TextSetFileSource([](u32) {}, 1024);
            host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 50, AalHostProc, 0, nullptr);
        });
        LogIn();
    }

    // The dialog goes before its parent, and both before the session stops. The validity checks
    // cover a dialog that was never opened or that a test or a derived TearDown has already
    // destroyed.
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(dlg)) FrameDestroy(dlg);
            if (FrameIsValid(host)) FrameDestroy(host);
        });
        StopLiveSession();
    }

    // The peer's account logs in (the first login of the session).
    void LogIn() {
        // Events add up over the session, and LogIn can run more than once in a test. Waiting for
        // a count above the earlier one keeps an old login event from ending the wait.
        const u32 before = CountEvents(GC_EVENT_LOGIN);
        const std::u16string name = auth.account.name, password = auth.account.password;
        InTask([&] { GcLogin(name.c_str(), password.c_str(), nullptr, nullptr, false); });
        ASSERT_TRUE(RunUntil([before] { return CountEvents(GC_EVENT_LOGIN) > before; }));
        // The event's data begins with the 32-bit result, and 0 is success. The other tests read
        // the cancelled result from the same place.
        ASSERT_EQ(LeRead32(LastEvent(GC_EVENT_LOGIN)->data.data()), 0u);
        // Drops this login from the peer's list, so later counts start at zero: after LogIn,
        // WaitSent(4) is met by the dialog's own login and not by this one.
        auth.ClearMessages();
    }

    // Creates the dialog in the task under the id AalHostProc listens for, gives it a size and
    // runs one pass, so its children can be looked up when Open returns. param is handed to the
    // dialog as its creation parameter.
    void Open(FrameProc proc, uptr param) {
        InTask([&] {
            dlg = FrameCreate(host, 0, AAL_DIALOG, proc, param, nullptr);
            const float pos[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(dlg, pos, size);
        });
        RunTask(1);
    }
    // Ends one round of a case loop. The notes are cleared after the extra pass, so whatever the
    // dialog reported on its way out does not leak into the next case.
    void Close() {
        InTask([this] {
            if (FrameIsValid(dlg)) FrameDestroy(dlg);
        });
        RunTask(1);
        g_aalNotes.clear();
    }
    // Returns 0 both for a missing child and for a dialog that is gone. A test that expects 0
    // therefore has to prove by another check, such as Enabled(dlg), that the dialog still stands.
    u32 Child(u32 id) const {
        u32 c = 0;
        InTask([&] { c = FrameIsValid(dlg) ? FrameGetChild(dlg, id) : 0; });
        return c;
    }
    // Frame 0 counts as not enabled, so the result of Child can be passed in directly. An expected
    // false does not show by itself that the frame exists.
    bool Enabled(u32 frame) const {
        bool on = false;
        InTask([&] { on = frame && FrameIsEnabled(frame); });
        return on;
    }
    // Activates the button itself, so the button's own handler raises the notification. Notify
    // skips that step and speaks to the parent in the child's name.
    static void Press(u32 button) {
        InTask([button] { FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0); });
    }
    // Raises a code as if the child had done so. This is how the tests follow links in text
    // controls and answer the wait dialogs and message boxes without finding the buttons inside
    // them.
    static void Notify(u32 child, u32 code) {
        InTask([=] { FrameNotifyParent(child, code, 0, 0); });
    }
    static void Type(u32 field, const char16_t* text) {
        InTask([=] {
            FrameSendMsg(field, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
            // Setting the text by message is followed by an explicit change notification, so the
            // dialog runs the handling that typing would trigger, such as enabling its button.
            FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    static std::u16string FieldText(u32 field) {
        char16_t buffer[128] = {};
        // The buffer starts zeroed and its capacity of 128 units travels with the message, so a
        // field that writes nothing reads as an empty string.
        InTask([&] { FrameSendMsg(field, CTL_EDIT_GET_TEXT, 128, reinterpret_cast<uptr>(buffer)); });
        return buffer;
    }
    // The text a message box shows.
    static std::u16string Source(u32 box) {
        std::u16string s;
        InTask([&] {
            // The text view sits two levels down: child 0 of the box, then child 1 of that.
            const u32 view = FrameGetChild(FrameGetChild(box, 0), 1);
            Array<char16_t> text;
            CtlTextMlGetSourceText(view, &text);
            // Stops at the first zero, so a terminator counted in the array does not become part
            // of the string and spoil the comparison with Made.
            for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
        });
        return s;
    }
    // Copies a zero-terminated coded text into the form Source returns, which makes the two
    // comparable. A null pointer gives an empty string.
    static std::u16string Made(const TextWord* coded) {
        std::u16string s;
        for (; coded && *coded; ++coded) s.push_back(char16_t(*coded));
        return s;
    }
    // Runs the task until the session posted this many events of the type (the frames get them in
    // the same pass).
    static void WaitEvents(u32 type, u32 count) {
        // The count is the total since the session began, not the number of new events. A second
        // wait for the same type must therefore ask for a higher number.
        ASSERT_TRUE(RunUntil([=] { return CountEvents(type) >= count; })) << type;
        RunTask(1);
    }
    // Waits until the peer has received count messages of this code in total since its list was
    // last cleared. The callback keeps the task running meanwhile, so the session goes on working
    // while the test waits.
    bool WaitSent(u32 code, u32 count = 1) {
        return auth.WaitForMessage(code, count, 5000, [] { RunTask(1); });
    }
    // Lets the session run a while: nothing more arrives meanwhile.
    static void Settle() {
        // Used ahead of checks that something did not happen. Without these passes a late message
        // or notification would go unnoticed.
        for (int i = 0; i < 30; ++i) RunTask(1);
    }

    // 0 stands for not created. A handle is not reset when its frame is destroyed, so users of it
    // ask FrameIsValid first.
    u32 host = 0, dlg = 0;
};

// ---- Validation error -----------------------------------------------------------------------------------

class ActAcctLiveValidationTest : public ActAcctLiveTest {
protected:
    void OpenValidation() {
        std::memset(&record, 0, sizeof record);
        // The address has 22 characters, so copying 23 units takes the terminator along.
        std::char_traits<char16_t>::copy(record.account, u"tester@example.invalid", 23);
        // The dialog receives a pointer to this struct, which in turn points to the record. Both
        // are fixture members, so they outlive OpenValidation and the dialog that TearDown
        // destroys.
        validation = {&record, 2};
        Open(ActDlgValidationProc, reinterpret_cast<uptr>(&validation));
    }
    void Resend() { Notify(Child(ACT_VALIDATION_CHILD_RESEND), CTL_TEXTML_NOTIFY_LINK); }
    GcLoginRecord record;
    ActLoginValidation validation;
};

TEST_F(ActAcctLiveValidationTest, TheResendGoesToThePeerAndItsResultDecides) {
    // Success notifies the parent and leaves the dialog disabled; 1, the result of a cancelled
    // request, silently enables it again; 26 opens the error box and keeps the dialog disabled
    // beneath it.
    struct Case {
        u32 result;
        std::vector<AalNote> notes;
        bool enabled;
        bool box;
    } cases[] = {{0, {{ACT_VALIDATION_NOTIFY_SENT, {}, {}}}, false, false},
                 {1, {}, true, false},
                 {26, {}, false, true}};
    // Totals over the whole loop, because neither the peer's list nor the events are cleared
    // between cases. The cases send once, once and twice, so sent ends at 4.
    u32 sent = 0, answers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        OpenValidation();
        // The failure is queued before the resend that should meet it. Nothing is queued again for
        // the box's retry.
        if (c.result) auth.FailNext(23, c.result);
        Resend();
        ASSERT_TRUE(WaitSent(23, ++sent));
        WaitEvents(GC_EVENT_VALIDATION, ++answers);
        EXPECT_EQ(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
        EXPECT_EQ(g_aalNotes, c.notes);
        EXPECT_EQ(Enabled(dlg), c.enabled);
        const u32 box = Child(ACT_VALIDATION_CHILD_BOX);
        EXPECT_EQ(box != 0, c.box);
        if (box) {
            // The box's retry resends.
            Notify(box, CTL_NOTIFY_SECOND);
            ASSERT_TRUE(WaitSent(23, ++sent));
            WaitEvents(GC_EVENT_VALIDATION, ++answers);
        }
        Close();
    }
}

TEST_F(ActAcctLiveValidationTest, CancellingTheWaitEndsTheResendAndEnablesAgain) {
    auth.answerRequests = false;  // the resend stays unanswered
    OpenValidation();
    Resend();
    ASSERT_TRUE(WaitSent(23));
    // Disabled under the wait dialog while the request runs.
    EXPECT_FALSE(Enabled(dlg));
    ASSERT_NE(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
    Notify(Child(ACT_VALIDATION_CHILD_WAIT), CTL_NOTIFY_SECOND);
    // Cancelling produces a validation event of its own although the peer stayed silent, so the
    // dialog learns of the end the same way as for an answer.
    WaitEvents(GC_EVENT_VALIDATION, 1);
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_VALIDATION)->data.data()), u32(GC_RESULT_CANCELLED));
    EXPECT_TRUE(Enabled(dlg));
    EXPECT_EQ(Child(ACT_VALIDATION_CHILD_WAIT), 0u);
    EXPECT_EQ(Child(ACT_VALIDATION_CHILD_BOX), 0u);
    EXPECT_TRUE(g_aalNotes.empty());
    // The links and the button answer the parent without a request.
    Notify(Child(ACT_VALIDATION_CHILD_ANYWAY), CTL_TEXTML_NOTIFY_LINK);
    Press(Child(ACT_VALIDATION_CHILD_CANCEL));
    EXPECT_EQ(g_aalNotes, (std::vector<AalNote>{{ACT_VALIDATION_NOTIFY_ANYWAY, {}, {}},
                                                {ACT_VALIDATION_NOTIFY_CANCEL, {}, {}}}));
    // Gives a wrongly started request time to reach the peer. The count must still be 1, the
    // cancelled resend.
    Settle();
    EXPECT_EQ(auth.CountOf(23), 1u);
}

// ---- Change of e-mail address ---------------------------------------------------------------------------

class ActAcctLiveEmailTest : public ActAcctLiveTest {
protected:
    void OpenChange() { Open(ActCtlChangeEmailProc, 0); }
    void Fill(const char16_t* a, const char16_t* b, const char16_t* pw) {
        Type(Child(ACT_EMAIL_CHILD_EMAIL1), a);
        Type(Child(ACT_EMAIL_CHILD_EMAIL2), b);
        Type(Child(ACT_EMAIL_CHILD_PASSWORD), pw);
    }
    void Submit() { Press(Child(ACT_EMAIL_CHILD_SUBMIT)); }
};

// Each case stops at a different check and must show that check's text. The second pair breaks two
// rules, being the own account and also unequal, so its text proves which check comes first. The
// third differs in case alone, so the two fields are compared exactly.
TEST_F(ActAcctLiveEmailTest, ChecksComeBeforeAnyRequest) {
    OpenChange();
    struct Case {
        const char16_t* a;
        const char16_t* b;
        std::u16string text;
    } cases[] = {
        {u"a!b@c.de", u"a!b@c.de", Made(TextMakeArgs(1276, TEXT_ARG_STR1, u"a#b@c.de", TEXT_ARG_END))},
        // The session's own account in any case, before the two fields are compared.
        {u"TESTER@Example.INVALID", u"other@x.de", Made(TextMake(317))},
        {u"new@x.de", u"New@x.de", Made(TextMake(316))},
    };
    for (const Case& c : cases) {
        Fill(c.a, c.b, u"secret pw");
        Submit();
        const u32 box = Child(ACT_EMAIL_CHILD_BOX);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(Source(box), c.text);
        // Destroyed directly, without its OK, so that the box found in the next round is the one
        // its own Submit opened.
        InTask([box] { FrameDestroy(box); });
    }
    Settle();
    EXPECT_EQ(auth.CountOf(5), 0u);
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
}

// Recomputes both digests from plain values and compares them with the bytes the peer received.
// The name is typed in mixed case and expected in lower case in the digest, the request and the
// note, which shows that it is folded before use.
TEST_F(ActAcctLiveEmailTest, TheRequestCarriesBothDigestsAndSuccessNamesBoth) {
    LogWatch log;
    OpenChange();
    Fill(u"New@X.de", u"New@X.de", u"correct horse");
    Submit();
    // Checked right after Submit, before the task runs towards an answer: the wait dialog and the
    // disabled state belong to the press itself.
    EXPECT_NE(Child(ACT_EMAIL_CHILD_WAIT), 0u);
    EXPECT_FALSE(Enabled(dlg));
    ASSERT_TRUE(WaitSent(5));
    LocalPeerMessage c5;
    ASSERT_TRUE(auth.Last(5, &c5));
    // The proof of the current name's digest over the peer's nonce, the new name's digest, the name.
    u8 current[20], proof[20], fresh[20];
    GcLoginHash(u"tester@example.invalid", u"correct horse", current);
    // The proof also depends on a number the request carries in field 1. The test takes it from
    // the message, since it cannot be known beforehand.
    GcAuthDigest(c5.U32(1), auth.nonce, current, proof);
    GcLoginHash(u"new@x.de", u"correct horse", fresh);
    EXPECT_EQ(c5.Bytes(2), std::vector<u8>(proof, proof + 20));
    EXPECT_EQ(c5.Bytes(3), std::vector<u8>(fresh, fresh + 20));
    EXPECT_EQ(c5.Text(4), u"new@x.de");
    WaitEvents(GC_EVENT_ACCOUNT_RENAMED, 1);
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
    EXPECT_EQ(g_aalNotes, (std::vector<AalNote>{{6, u"tester@example.invalid", u"new@x.de"}}));
    EXPECT_EQ(log.Count(u"correct horse"), 0u);
}

TEST_F(ActAcctLiveEmailTest, ATakenNameShowsItsTextAndOkEmptiesThePassword) {
    auth.FailNext(5, 22);
    OpenChange();
    Fill(u"new@x.de", u"new@x.de", u"correct horse");
    Submit();
    WaitEvents(GC_EVENT_ACCOUNT_RENAMED, 1);
    const u32 box = Child(ACT_EMAIL_CHILD_BOX);
    ASSERT_NE(box, 0u);
    const SeenEvent* e = LastEvent(GC_EVENT_ACCOUNT_RENAMED);
    const char16_t* expected = nullptr;
    // The expected text is derived from the event that the dialog received, and the return value
    // confirms result 22. The box may hold more than this text, hence the searches below instead
    // of an equality.
    EXPECT_EQ(UiErrorSessionText(GC_EVENT_ACCOUNT_RENAMED, e->data.data(), u32(e->data.size()), &expected), 22u);
    ASSERT_NE(expected, nullptr);
    EXPECT_NE(Source(box).find(expected), std::u16string::npos);
    EXPECT_NE(Source(box).find(u"new@x.de"), std::u16string::npos);
    EXPECT_TRUE(g_aalNotes.empty());
    // The box's OK has four effects checked below: the password is emptied, the dialog is enabled,
    // the focus moves to the password field and the box closes.
    Notify(box, CTL_NOTIFY_MAIN);
    const u32 password = Child(ACT_EMAIL_CHILD_PASSWORD);
    EXPECT_EQ(FieldText(password), u"");
    EXPECT_TRUE(Enabled(dlg));
    bool focused = false;
    InTask([&] { focused = FrameHasFocus(password); });
    EXPECT_TRUE(focused);
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_BOX), 0u);
}

TEST_F(ActAcctLiveEmailTest, CancellingTheWaitCancelsTheRequest) {
    auth.answerRequests = false;
    OpenChange();
    Fill(u"new@x.de", u"new@x.de", u"correct horse");
    Submit();
    ASSERT_TRUE(WaitSent(5));
    Notify(Child(ACT_EMAIL_CHILD_WAIT), CTL_NOTIFY_SECOND);
    WaitEvents(GC_EVENT_ACCOUNT_RENAMED, 1);
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_ACCOUNT_RENAMED)->data.data()), u32(GC_RESULT_CANCELLED));
    EXPECT_TRUE(Enabled(dlg));
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_WAIT), 0u);
    EXPECT_EQ(Child(ACT_EMAIL_CHILD_BOX), 0u);
    Press(Child(ACT_EMAIL_CHILD_CANCEL));
    // Code 7 from the Cancel button is the sole note, so the cancelled request reported nothing to
    // the parent.
    EXPECT_EQ(g_aalNotes, (std::vector<AalNote>{{7, {}, {}}}));
}

// ---- Re-authentication --------------------------------------------------------------------------------

class ActAcctLiveAuthTest : public ActAcctLiveTest {
protected:
    // The base SetUp comes first because the property slots and settings are reached inside the
    // running task. The three settings are markers: the login test reads them again at its end,
    // and string 2 is also the fallback shown in the second field.
    void SetUp() override {
        ActAcctLiveTest::SetUp();
        InTask([this] {
            PrSetFlag(45, 1);
            PrSetString(0, u"kept@x.de");
            PrSetString(2, u"Code7");
            // The player tables of the character and mission modules, which the task's set lacks.
            for (const u32 slot : {u32(PROP_SLOT_MISSION), u32(PROP_SLOT_CHARACTER)}) {
                // A slot that already has a value is left alone and not listed in lent, so
                // TearDown destroys just the contexts created here.
                if (PropGetValue(slot)) continue;
                PropSetValue(slot, slot == PROP_SLOT_MISSION ? MsCliContextCreate() : CharCliContextCreate());
                lent.push_back(slot);
            }
        });
    }
    // The dialog goes first, since it may use the player tables. Each slot is emptied before its
    // context is destroyed, so it never points to a dead one. The base TearDown then finds the
    // dialog invalid and skips it.
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(dlg)) FrameDestroy(dlg);
            for (const u32 slot : lent) {
                void* value = PropGetValue(slot);
                PropSetValue(slot, nullptr);
                if (slot == PROP_SLOT_MISSION)
                    MsCliContextDestroy(value);
                else
                    CharCliContextDestroy(value);
            }
        });
        lent.clear();
        ActAcctLiveTest::TearDown();
    }
    std::vector<u32> lent;
    // The local player's second name in the character module's player table ("" for none).
    static void SecondName(const char16_t* name) {
        InTask([name] {
            MsCliGetContext()->playerNumber = 2;
            CharCliContext* c = CharCliGetContext();
            // The player number is used as an index: number 2 needs entry 2, so the table must
            // hold at least 3 entries. A longer table is kept as it is.
            if (c->m_players.Count() < 3) c->m_players.SetCount(3);
            c->m_players[2].name.Set(name);
        });
    }
    u32 Host() const { return Child(ACT_AUTH_CHILD_HOST); }
    // The fields are children of the credential host's current page, not of the dialog, so the
    // lookup goes from the dialog to the host, to its page and then to the field.
    u32 Field(u32 id) const {
        const u32 h = Host();
        u32 f = 0;
        InTask([&] { f = FrameGetChild(ActCtlLoginGetPage(h), id); });
        return f;
    }
    // The account is already filled in by the dialog, so typing the password is enough. It has to
    // come first, as the login button is disabled while the password is empty.
    void Login(const char16_t* password) {
        Type(Field(ACT_LOGIN_CHILD_PASSWORD), password);
        Press(Child(ACT_AUTH_CHILD_LOGIN));
    }
};

TEST_F(ActAcctLiveAuthTest, TheSecondFieldIsTheSecondNameElseTheKeptCode) {
    // The bracketed tag is cut from the second name, so "Bob (Tag)" shows as "Bob". The styles are
    // read through the mask 0x1C00: with a second name all three bits are set, and with the kept
    // code bit 0x800 is missing, which leaves 0x1400.
    struct Case {
        const char16_t* second;
        std::u16string shown;
        u32 style;
    } cases[] = {{u"Bob (Tag)", u"Bob", 0x1C00}, {u"", u"Code7", 0x1400}};
    for (const Case& c : cases) {
        SecondName(c.second);
        Open(ActDlgAuthProc, 0);
        u32 style = 0;
        const u32 h = Host();
        InTask([&] { style = FrameTestStyle(h, 0x1C00); });
        EXPECT_EQ(style, c.style);
        EXPECT_EQ(FieldText(Field(ACT_LOGIN_CHILD_SECURITY)), c.shown);
        EXPECT_EQ(FieldText(Field(ACT_LOGIN_CHILD_ACCOUNT)), u"tester@example.invalid");
        EXPECT_FALSE(Enabled(Child(ACT_AUTH_CHILD_LOGIN)));
        Close();
    }
}

TEST_F(ActAcctLiveAuthTest, ItsLoginReachesThePeerAndTheResultDecides) {
    LogWatch log;
    struct Case {
        u32 peerResult;  // the peer refuses every login with it; 0 logs in
        const char16_t* password;
        std::vector<AalNote> notes;
        u32 box;         // 0: none
        u32 focus;       // what the host hears after the box's OK
        // True in the last row alone, and it must stay last: the loop breaks after it because the
        // session can take no further login.
        bool sessionEnded;
    } cases[] = {
        {0, u"correct horse", {{6, {}, {}}}, 0, 0, false},
        {0, u"wrong horse", {}, ACT_AUTH_CHILD_BOX, ACT_LOGIN_FOCUS_ACCOUNT, false},  // the peer's 227
        {11, u"correct horse", {}, ACT_AUTH_CHILD_BOX_PASSWORD, ACT_LOGIN_FOCUS_FIRST_EMPTY, false},
        {8, u"correct horse", {}, ACT_AUTH_CHILD_BOX, ACT_LOGIN_FOCUS_ACCOUNT, true},
    };
    u32 logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peerResult);
        // Adds the first five characters of the password, "corre" or "wrong", which tells the two
        // rows with peer result 0 apart in a failure message.
        SCOPED_TRACE(std::string(c.password, c.password + 5));
        auth.loginResult = c.peerResult;
        SecondName(u"Bob (Tag)");
        Open(ActDlgAuthProc, 0);
        std::u16string kept;
        // Read before the login starts, so the request is compared with the character the session
        // held at that moment.
        InTask([&] { kept = GcGetAccountState()->character; });
        Login(c.password);
        EXPECT_NE(Child(ACT_AUTH_CHILD_WAIT), 0u);
        EXPECT_FALSE(Enabled(dlg));
        ASSERT_TRUE(WaitSent(4, ++logins));
        LocalPeerMessage c4;
        ASSERT_TRUE(auth.Last(4, &c4));
        EXPECT_EQ(c4.Text(3), u"tester@example.invalid");
        // The dialog names no character: the session sends the one it kept.
        EXPECT_EQ(c4.Text(4), kept);
        EXPECT_EQ(c4.Text(5), u"Bob");
        const u32 h = Host();
        // The spy goes on after the request is out, and its list is cleared, so what it hears
        // stems from the result and the box's OK and not from opening the dialog.
        InTask([h] { FramePushHandler(h, AalHostSpyProc, 0); });
        g_aalHostHeard.clear();
        ASSERT_TRUE(RunUntil([this] { return Child(ACT_AUTH_CHILD_WAIT) == 0; }));
        RunTask(1);
        EXPECT_EQ(g_aalNotes, c.notes);
        // Both box ids are tested in every row: the one named by the row must exist and the other
        // must not. With box 0 neither may exist.
        for (u32 box : {u32(ACT_AUTH_CHILD_BOX_PASSWORD), u32(ACT_AUTH_CHILD_BOX)})
            EXPECT_EQ(Child(box) != 0, box == c.box) << box;
        // Ending the session logs out (C13).
        if (c.sessionEnded) {
            EXPECT_TRUE(WaitSent(13));
        }
        Settle();
        // The count runs over all rows, so a logout after an earlier refusal would fail here as
        // well.
        EXPECT_EQ(auth.CountOf(13) != 0, c.sessionEnded);
        if (c.box) {
            Notify(Child(c.box), CTL_NOTIFY_MAIN);
            EXPECT_EQ(Child(c.box), 0u);
            EXPECT_TRUE(Enabled(dlg));
            EXPECT_EQ(g_aalHostHeard, std::vector<u32>{c.focus});
        }
        Close();
        if (c.sessionEnded) break;
    }
    // Nothing remembered changed, and no password reached the log.
    InTask([] {
        EXPECT_EQ(PrGetFlag(45), 1);
        EXPECT_EQ(std::u16string(PrGetString(0)), u"kept@x.de");
        EXPECT_EQ(std::u16string(PrGetString(2)), u"Code7");
    });
    EXPECT_EQ(log.Count(u"correct horse"), 0u);
    EXPECT_EQ(log.Count(u"wrong horse"), 0u);
}

TEST_F(ActAcctLiveAuthTest, OnlyItsOwnLoginDrivesItAndItsCancelComesBackEnabled) {
    // Opened ahead of the foreign login, so that login's event arrives while the dialog stands
    // without a request of its own.
    Open(ActDlgAuthProc, 0);
    // Another screen's login (the kept credentials) is not the dialog's concern.
    LogIn();
    Settle();
    EXPECT_TRUE(g_aalNotes.empty());
    EXPECT_TRUE(Enabled(dlg));
    // Its own login, unanswered, then cancelled: the request ends with 1.
    auth.answerRequests = false;
    Login(u"correct horse");
    ASSERT_TRUE(WaitSent(4));
    // Earlier logins have already posted events of this type, so the wait below asks for one more
    // than the present count.
    const u32 before = CountEvents(GC_EVENT_LOGIN);
    Notify(Child(ACT_AUTH_CHILD_WAIT), CTL_NOTIFY_SECOND);
    WaitEvents(GC_EVENT_LOGIN, before + 1);
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_LOGIN)->data.data()), u32(GC_RESULT_CANCELLED));
    EXPECT_TRUE(Enabled(dlg));
    EXPECT_EQ(Child(ACT_AUTH_CHILD_WAIT), 0u);
    EXPECT_TRUE(g_aalNotes.empty());
    Press(Child(ACT_AUTH_CHILD_CANCEL));
    EXPECT_EQ(g_aalNotes, (std::vector<AalNote>{{7, {}, {}}}));
}

// ---- The login road's agreement and matrix card ------------------------------------------------------

// A login frame's stand-in that runs the road over the real dialogs: slot n is child n + 10.
GcLoginRecord g_aalRoadResult;
// The road's state lives in globals because AalRoadHost builds a new host struct for each message
// and hands out their addresses. What the road stores in one message is thus there in the next.
u32 g_aalRoadKind = 0;
i32 g_aalRoadRegion = 0;
void AalRoadOpen(u32 frame, u32 slot, uptr param) {
    const FrameProc procs[] = {ActDlgEulaProc, nullptr, ActDlgMatrixProc, ActCtlChangeEmailProc,
                               ActDlgValidationProc};
    // Slot 1 has no dialog in the table. The range test runs before the lookup, and a failed
    // assertion returns before a frame is created with a null procedure.
    ASSERT_TRUE(slot < std::size(procs) && procs[slot]);
    const u32 f = FrameCreate(frame, 0, slot + ACT_LOGIN_SLOT_CHILD_BASE, procs[slot], param, nullptr);
    const float pos[2] = {0, 0}, size[2] = {600, 500};
    FrameSetRect(f, pos, size);
}
void AalRoadShowLogin(u32) {}
ActLoginRoadHost AalRoadHost(u32 frame) {
    return {frame, &g_aalRoadResult, &g_aalRoadKind, &g_aalRoadRegion, AalRoadOpen, AalRoadShowLogin};
}
// Gives the road its two inputs: child notifications, which are fully handled here, and the
// code-sent event. The latter arrives because the frame subscribes to application events when it
// is created.
u32 AalRoadProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            FrameSubscribe(msg->frameId, FRAME_MSG_APP_EVENT);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            ActLoginRoadNotify(AalRoadHost(msg->frameId), reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            // The result is the first 32 bits of the event's data, so the size is checked before
            // the pointer is read.
            if (e->type == GC_EVENT_CODE_SENT && e->size >= 4)
                ActLoginRoadCodeSent(AalRoadHost(msg->frameId), *static_cast<const u32*>(e->data));
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

class ActAcctLiveRoadTest : public ActAcctLiveTest {
protected:
    void SetUp() override {
        ActAcctLiveTest::SetUp();
        ActLoginRoadSetEulaVersionForTest(AAL_ROAD_VERSION);
    }
    void TearDown() override {
        // Takes back the version set in SetUp, so that 3 does not carry over into other tests.
        ActLoginRoadSetEulaVersionForTest(-1);
        ActAcctLiveTest::TearDown();
    }
    // The peer asks for the cells and reports an older accepted agreement; the road gets the login's
    // record as the login dialog hands it on.
    void LogInAskingForTheCard() {
        auth.matrixRequest = true;
        auth.matrixCells[0] = 0;
        auth.matrixCells[1] = 40;
        auth.matrixCells[2] = 80;
        auth.finalS27 = true;
        // With version 3 current, this reports 2 as accepted, which makes the road open the
        // agreement first. Like the matrix fields above, it must be set before LogIn, as the peer
        // uses it in its answer.
        auth.suspensionMinutes = AAL_ROAD_VERSION - 1;  // the low byte: the version accepted before
        LogIn();
        const SeenEvent* e = LastEvent(GC_EVENT_LOGIN);
        ASSERT_GE(e->data.size(), sizeof g_aalRoadResult);
        std::memcpy(&g_aalRoadResult, e->data.data(), sizeof g_aalRoadResult);
        InTask([this] {
            dlg = FrameCreate(host, 0, AAL_DIALOG, AalRoadProc, 0, nullptr);
            // The road gets a separate copy, because g_aalRoadResult is also the record it reaches
            // through its host. The copy and done live just for the duration of the notification.
            const GcLoginRecord copy = g_aalRoadResult;
            const ActLoginDone done = {&copy, 0};
            // A plain frame under the login slot's child id reports the finished login in place of
            // the real login dialog.
            FrameNotifyParent(FrameCreate(dlg, 0, ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_LOGIN, FrameDefaultProc, 0,
                                          nullptr),
                              ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uptr>(&done), 0);
        });
    }
    u32 Slot(u32 slot) const { return Child(slot + ACT_LOGIN_SLOT_CHILD_BASE); }
    // Child for a parent other than dlg. An invalid parent gives 0, so nested lookups pass a miss
    // on as 0.
    static u32 In(u32 frame, u32 id) {
        u32 c = 0;
        InTask([&] { c = FrameIsValid(frame) ? FrameGetChild(frame, id) : 0; });
        return c;
    }
    static constexpr u32 AAL_ROAD_VERSION = 3;
};

TEST_F(ActAcctLiveRoadTest, TheAgreementThenTheCardsCellsAndTheAnswerToThePeer) {
    LogWatch log;
    LogInAskingForTheCard();
    const u32 eula = Slot(ACT_LOGIN_SLOT_EULA);
    ASSERT_NE(eula, 0u);
    EXPECT_EQ(Slot(ACT_LOGIN_SLOT_MATRIX), 0u);
    Press(In(eula, ACT_EULA_CHILD_ACCEPT));
    EXPECT_EQ(Slot(ACT_LOGIN_SLOT_EULA), 0u);
    // The card marks the peer's cells 0, 40 and 80 as asked, "1" to "3".
    const u32 card = Slot(ACT_LOGIN_SLOT_MATRIX);
    ASSERT_NE(card, 0u);
    const u32 grid = In(card, ACT_MATRIX_CHILD_GRID);
    // The pairs are grid child ids and marks. The ids fit 10 * (cell / 9 + 1) + cell % 9 + 1: cell
    // 0 gives 11, cell 40 gives 50 + 4 + 1 = 55 and cell 80 gives 90 + 8 + 1 = 99.
    const std::pair<u32, char16_t> asked[] = {{11, u'1'}, {55, u'2'}, {99, u'3'}};
    for (const auto& [id, mark] : asked) {
        const u32 cell = In(grid, id);
        u32 state = 0;
        char16_t c = 0;
        InTask([&] {
            FrameSendMsg(cell, ACT_MATRIX_CELL_GET_STATE, 0, reinterpret_cast<uptr>(&state));
            FrameSendMsg(cell, ACT_MATRIX_CELL_GET_CHAR, 0, reinterpret_cast<uptr>(&c));
        });
        EXPECT_EQ(state, u32(ACT_MATRIX_CELL_ASKED)) << id;
        EXPECT_EQ(c, mark) << id;
    }
    // The keypad types the answer; the road sends it and the peer's result completes the login.
    const u32 keypad = In(card, ACT_MATRIX_CHILD_KEYPAD);
    // The keypad's child ids equal the digits, so these presses type 918273, the text the peer
    // must receive in field 1.
    for (const u32 digit : {9u, 1u, 8u, 2u, 7u, 3u}) Press(In(keypad, digit));
    Press(In(card, ACT_MATRIX_CHILD_SUBMIT));
    ASSERT_TRUE(WaitSent(50));
    LocalPeerMessage c50;
    ASSERT_TRUE(auth.Last(50, &c50));
    EXPECT_EQ(c50.Text(1), u"918273");
    ASSERT_TRUE(RunUntil([] { return !g_aalNotes.empty(); }));
    EXPECT_EQ(g_aalNotes, (std::vector<AalNote>{{ACT_LOGIN_ROAD_DONE, {}, {}}}));
    EXPECT_EQ(Slot(ACT_LOGIN_SLOT_MATRIX), 0u);
    EXPECT_EQ(log.Count(u"918273"), 0u);
}

TEST_F(ActAcctLiveRoadTest, ARefusedAnswerShowsTheSessionErrorAndItsOkEndsTheSession) {
    LogInAskingForTheCard();
    Press(In(Slot(ACT_LOGIN_SLOT_EULA), ACT_EULA_CHILD_ACCEPT));
    const u32 card = Slot(ACT_LOGIN_SLOT_MATRIX);
    ASSERT_NE(card, 0u);
    auth.FailNext(50, 26);
    Press(In(In(card, ACT_MATRIX_CHILD_KEYPAD), 5));
    Press(In(card, ACT_MATRIX_CHILD_SUBMIT));
    ASSERT_TRUE(WaitSent(50));
    ASSERT_TRUE(RunUntil([this] { return Child(ACT_LOGIN_CHILD_BOX_MATRIX) != 0; }));
    // The refusal by itself changes little: the card stays open and usable and the parent hears
    // nothing. The box's OK is what closes the card and logs the session out.
    EXPECT_TRUE(Enabled(card));
    EXPECT_TRUE(g_aalNotes.empty());
    Notify(Child(ACT_LOGIN_CHILD_BOX_MATRIX), CTL_NOTIFY_MAIN);
    EXPECT_EQ(Slot(ACT_LOGIN_SLOT_MATRIX), 0u);
    EXPECT_TRUE(WaitSent(13));  // the session ended: logged out
}

}  // namespace
