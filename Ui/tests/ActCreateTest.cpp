// Account creation: the page flow over the start, address and e-mail pages, the create request with
// its answers and the address that follows it, and the pages' rules, with the session layer's
// messages captured.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstItem.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// What the session layer sent: the code and, for C3 and C40, what they carry.
struct AcrSent {
    u32 code;
    std::u16string account;
    // Filled for code 3 with the twenty bytes of slot 3; it stays empty for other codes, as texts
    // does for codes other than 40.
    std::vector<u8> digest;
    std::vector<std::u16string> texts;
};
// The session hooks are plain functions with no context argument, so what they record lives in
// globals that SetUp clears before each test.
std::vector<AcrSent> g_acrSent;
std::vector<std::pair<u32, u32>> g_acrEvents;  // type, result
// Answers every status query alike, with identity 1 and result 0, so the requests in these tests
// do not depend on a real session.
i32 AcrStatusReady(u32, u32* identity) {
    *identity = 1;
    return 0;
}
// Strings and digest are copied out of the slots here because a test reads them after the send has
// returned, when the sender's buffers may be gone.
void AcrOnSend(const uptr* slots, u32 count) {
    AcrSent s{u32(slots[0]), {}, {}, {}};
    // The count is checked before slots 2 and 3 are treated as pointers. A shorter message is
    // still recorded, with empty fields.
    if (s.code == 3 && count >= 4) {
        s.account = reinterpret_cast<const char16_t*>(slots[2]);
        const u8* d = reinterpret_cast<const u8*>(slots[3]);
        s.digest.assign(d, d + 20);
    }
    // Seven texts sit in slots 2 to 8, hence at least nine slots.
    if (s.code == 40 && count >= 9)
        for (u32 i = 2; i < 9; ++i) s.texts.push_back(reinterpret_cast<const char16_t*>(slots[i]));
    g_acrSent.push_back(s);
}
void AcrOnEvent(u32 type, const void* data, u32 size) {
    u32 result = 0;
    // A payload shorter than four bytes leaves the result at 0. The copy avoids assuming that the
    // data is aligned for a u32.
    if (data && size >= 4) std::memcpy(&result, data, 4);
    g_acrEvents.push_back({type, result});
}

// Notifications the creation frame raised to its parent.
std::vector<u32> g_acrNotified;
// Records and then passes every message on to the default procedure, so the host otherwise behaves
// as an ordinary frame.
u32 AcrHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // Codes up to 5 are dropped, so that a test can compare the whole list with the single
        // closing code 6.
        if (n->code > 5) g_acrNotified.push_back(n->code);
    }
    return FrameDefaultProc(msg, value, out);
}

std::u16string AcrCoded(const TextWord* coded) {
    // The length given by TextGetLength includes one unit more than is wanted here; dropping it
    // makes the string comparable with Title(), which stops at the first zero.
    return std::u16string(coded, TextGetLength(coded) - 1);
}

// Drives the creation frame by raising the notifications its controls would raise, and answers its
// requests through Deliver. The frame hangs under a host that records what it tells its parent,
// while the hooks record what reaches the session layer.
class ActCreateTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        GcSetStatusHookForTest(AcrStatusReady);
        GcSetSendHookForTest(AcrOnSend);
        GcSetEventHookForTest(AcrOnEvent);
        // Cleared after the hooks are installed, so nothing recorded during the set-up reaches a
        // test.
        g_acrSent.clear();
        g_acrEvents.clear();
        g_acrNotified.clear();
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 50, AcrHostProc, 0, nullptr);
        log = LogQueueCreate(false);
    }
    void TearDown() override {
        LogQueueDestroy(log);
        // The frame is 0 when a test never opened one, and may already have been destroyed by the
        // test itself. It goes before the session layer is reset and the hooks are removed, so its
        // shutdown still runs against the test hooks.
        if (FrameIsValid(frame)) FrameDestroy(frame);
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // Overwrites the stored handle, so a test that opens a second frame has to destroy the first
    // one itself.
    void Open() {
        frame = FrameCreate(host, 0, 1, ActCreateProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {800, 600};
        FrameSetRect(frame, pos, size);
        Step();
    }
    u32 Child(u32 id) { return FrameGetChild(frame, id); }
    i32 State() { return ActCreateGetFlow(frame)->current; }
    // Despite the callee's name, this is the link the flow follows forward: the next page's state
    // once the current page is complete, UI_PAGE_NONE while it is not, and ACT_CREATE_LINK_READY
    // on a complete e-mail page.
    i32 Forward() { return UiInterfaceStateGetBack(ActCreateGetFlow(frame)); }
    // A missing child counts as not enabled, so a test that cares about the difference also checks
    // Child(id).
    bool Enabled(u32 id) { return Child(id) && FrameIsEnabled(Child(id)); }
    // Raises the control's main notification directly, with no mouse input and no check that the
    // control is enabled; tests check that separately.
    void Press(u32 f) { FrameNotifyParent(f, CTL_NOTIFY_MAIN, 0, 0); }
    std::u16string Title() {
        Array<char16_t> text;
        CtlTextGetText(Child(ACT_CREATE_CHILD_TITLE), &text);
        std::u16string s;
        for (u32 i = 0; i < text.Count() && text[i]; ++i) s.push_back(text[i]);
        return s;
    }
    // Sets the text and then raises the change notification by hand, because the pages redo their
    // checks on that notification. A failed assertion here leaves this helper but not the calling
    // test.
    static void Type(u32 page, u32 id, const char16_t* text) {
        const u32 f = FrameGetChild(page, id);
        ASSERT_NE(f, 0u) << id;
        FrameSendMsg(f, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
        FrameNotifyParent(f, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    }
    static std::u16string Typed(u32 page, u32 id) {
        char16_t text[128] = {};
        FrameSendMsg(FrameGetChild(page, id), CTL_EDIT_GET_TEXT, 128, reinterpret_cast<uptr>(text));
        return text;
    }
    // The first country entry whose code is `code`.
    static void ChooseCountry(u32 page, const char16_t* code) {
        const u32 list = FrameGetChild(page, ACT_ADDRESS_CHILD_COUNTRY);
        u32 count = 0;
        FrameSendMsg(list, CTL_DROPLIST_GET_COUNT, reinterpret_cast<uptr>(&count), 0);
        for (u32 i = 0; i < count; ++i) {
            // The index goes in and the value comes back in the second member. That value is a
            // country index, or ACT_ADDRESS_NO_COUNTRY for the entry without a country, which has
            // no code to look up and is matched as "__".
            CtlDropListValueInfo v = {i32(i), 0};
            FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&v), 0);
            const char16_t* c = v.value == ACT_ADDRESS_NO_COUNTRY ? u"__" : ConstCountryGetCode(v.value);
            if (std::u16string(c) == code) {
                FrameSendMsg(list, CTL_DROPLIST_SELECT, i, 0);
                // The selection is announced separately, as with Type, so that the page checks its
                // fields again.
                FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, i, 0);
                return;
            }
        }
        ADD_FAILURE() << "no such country";
    }
    static void FillAddress(u32 page) {
        Type(page, ACT_ADDRESS_CHILD_FIRST_NAME, u"Ann");
        Type(page, ACT_ADDRESS_CHILD_LAST_NAME, u"Lee");
        Type(page, ACT_ADDRESS_CHILD_LINE1, u"1 Road");
        Type(page, ACT_ADDRESS_CHILD_CITY, u"Town");
        Type(page, ACT_ADDRESS_CHILD_POSTAL, u"12345");
        ChooseCountry(page, u"FR");
    }
    // The default address has capitals so that the create test can see it being lower-cased. The
    // default password has seven characters, the shortest length that the rules table shows
    // passing.
    static void FillEmail(u32 page, const char16_t* address = u"Tester@Example.invalid",
                          const char16_t* password = u"sevenpw") {
        Type(page, ACT_CREMAIL_CHILD_ADDRESS, address);
        Type(page, ACT_CREMAIL_CHILD_ADDRESS_VERIFY, address);
        Type(page, ACT_CREMAIL_CHILD_PASSWORD, password);
        Type(page, ACT_CREMAIL_CHILD_PASSWORD_VERIFY, password);
    }
    // From the start to the e-mail page with every field valid.
    void ToCreatable() {
        Open();
        // Raises the start page's choice on its behalf, which sets the forward link without going
        // through the button inside that page.
        FrameNotifyParent(Child(ACT_CREATE_CHILD_LOGIN), ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
        Press(Child(ACT_CREATE_CHILD_NEXT));
        FillAddress(Child(ACT_CREATE_CHILD_ADDRESS));
        Press(Child(ACT_CREATE_CHILD_NEXT));
        FillEmail(Child(ACT_CREATE_CHILD_EMAIL));
        ASSERT_EQ(Forward(), ACT_CREATE_LINK_READY);
    }
    // The server's answer to the waiting request, then its event handed to the frames as the frame
    // system hands on the session task's events.
    void Deliver(u32 type, u32 result) {
        // The request is completed only when it is at the head and waiting for a reply. Otherwise
        // just the broadcast below takes place, which lets a test deliver a second or late answer.
        if (CGcRequest* head = GcQueueHead(); head && head->state == GC_STATE_WAIT_REPLY)
            GcCompleteRequest(head->serial, result);
        GcAccountCreatedRecord r = {};
        r.result = result;
        // Twenty characters and the terminating zero make 21 units.
        std::char_traits<char16_t>::copy(r.text, u"held@example.invalid", 21);
        // The account event carries the whole record and other events only its first four bytes,
        // so the result has to be the record's first field.
        const FrameAppEvent e = {type, 0, type == GC_EVENT_ACCOUNT_CREATED ? u32(sizeof r) : 4u, &r};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    }
    static std::vector<u32> EventsOf(u32 type) {
        std::vector<u32> results;
        for (const auto& [t, r] : g_acrEvents)
            if (t == type) results.push_back(r);
        return results;
    }
    // A click on a label placed at its page's corner (no form places it here).
    void Clicked(u32 label) {
        const float pos[2] = {0, 0}, size[2] = {120, 20};
        FrameSetRect(label, pos, size);
        FrameSetLayer(label, 5);
        Step();
        float screen[2];
        // The middle of the 120 by 20 label, mapped to screen coordinates because the mouse
        // helpers take those.
        const float at[2] = {60, 10};
        FrameMapPoint(screen, label, at, 0);
        Down(screen[0], screen[1]);
        Up(screen[0], screen[1]);
    }
    u32 SentCount(u32 code) {
        u32 n = 0;
        for (const AcrSent& s : g_acrSent) n += s.code == code;
        return n;
    }
    // Returns the newest message with this code, or null. The pointer refers into g_acrSent and is
    // no longer valid once another message is recorded.
    const AcrSent* Last(u32 code) {
        for (auto it = g_acrSent.rbegin(); it != g_acrSent.rend(); ++it)
            if (it->code == code) return &*it;
        return nullptr;
    }
    // Children that do not exist at the moment are skipped, so the answer covers just those
    // present.
    bool RowsEnabled(bool enabled) {
        for (u32 id : {ACT_CREATE_CHILD_PREV, ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_TITLE})
            if (Child(id) && FrameIsEnabled(Child(id)) != enabled) return false;
        return true;
    }
    // Reads the queue until it is empty. Lines of other levels are consumed and dropped too, so a
    // later call sees only what was logged after this one.
    std::vector<std::string> Logged(int level) {
        std::vector<std::string> lines;
        int l = 0;
        while (const char16_t* t = LogQueueRead(log, &l)) {
            if (l != level) continue;
            std::string s;
            // Each unit is narrowed to a char, which is enough for searching ASCII text such as a
            // result number.
            for (; *t; ++t) s.push_back(char(*t));
            lines.push_back(s);
        }
        return lines;
    }

    u32 host = 0, frame = 0;
    LogReader* log = nullptr;
};

TEST_F(ActCreateTest, StartsOnTheStartPageAndTheCreateChoiceEnablesNext) {
    Open();
    EXPECT_TRUE(FrameTestStyle(frame, 0x80));
    EXPECT_EQ(State(), ACT_CREATE_STATE_START);
    EXPECT_EQ(Title(), AcrCoded(TextMake(78)));
    for (u32 id : {ACT_CREATE_CHILD_LOGIN, ACT_CREATE_CHILD_CANCEL, ACT_CREATE_CHILD_NEXT, ACT_CREATE_CHILD_TITLE,
                   ACT_CREATE_CHILD_BOTTOM_BAR})
        EXPECT_NE(Child(id), 0u) << id;
    // Pages and their buttons are created when the flow first reaches them, so at the start they
    // are absent rather than hidden.
    for (u32 id : {ACT_CREATE_CHILD_ADDRESS, ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_CREATE, ACT_CREATE_CHILD_PREV})
        EXPECT_EQ(Child(id), 0u) << id;
    EXPECT_TRUE(FrameHasHandler(Child(ACT_CREATE_CHILD_LOGIN), UiArtPanelProc));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_NEXT));
    // The start page's own button asks for the account.
    const u32 start = Child(ACT_CREATE_CHILD_LOGIN);
    // Goes through the real button inside the start page, where the other tests raise the page's
    // choice notification directly.
    Press(FrameGetChild(start, ACT_CREATE_LOGIN_CHILD_CREATE));
    EXPECT_EQ(Forward(), ACT_CREATE_STATE_ADDRESS);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
    // Making the choice only sets the forward link; the state changes when Next is pressed.
    EXPECT_EQ(State(), ACT_CREATE_STATE_START);
    // Next: the address page, whose "BtnNext" waits for a complete address.
    Press(Child(ACT_CREATE_CHILD_NEXT));
    EXPECT_EQ(State(), ACT_CREATE_STATE_ADDRESS);
    EXPECT_EQ(Title(), AcrCoded(TextMake(75)));
    // The handle taken earlier is still valid: leaving a page hides it and does not destroy it.
    EXPECT_FALSE(FrameIsShown(start));
    EXPECT_TRUE(FrameIsShown(Child(ACT_CREATE_CHILD_ADDRESS)));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_NEXT));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_PREV));
}

TEST_F(ActCreateTest, AddressThenEmailEnableTheirButtonsAndBackKeepsEveryField) {
    Open();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_LOGIN), ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
    Press(Child(ACT_CREATE_CHILD_NEXT));
    // Kept to compare after going back. The same handle means the page was hidden and shown again,
    // not rebuilt with empty fields.
    const u32 address = Child(ACT_CREATE_CHILD_ADDRESS);
    FillAddress(address);
    EXPECT_EQ(Forward(), ACT_CREATE_STATE_EMAIL);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
    Press(Child(ACT_CREATE_CHILD_NEXT));
    EXPECT_EQ(State(), ACT_CREATE_STATE_EMAIL);
    EXPECT_EQ(Title(), AcrCoded(TextMake(76)));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE));
    const u32 email = Child(ACT_CREATE_CHILD_EMAIL);
    // Three rules are not enough.
    FillEmail(email, u"a@b.cd", u"sixsix");
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE));
    FillEmail(email, u"a@b.cd", u"sevenpw");
    EXPECT_EQ(Forward(), ACT_CREATE_LINK_READY);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
    // Back: the address page as it was, the e-mail page hidden with its fields.
    Press(Child(ACT_CREATE_CHILD_PREV));
    EXPECT_EQ(State(), ACT_CREATE_STATE_ADDRESS);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_ADDRESS), address);
    EXPECT_EQ(Typed(address, ACT_ADDRESS_CHILD_FIRST_NAME), u"Ann");
    EXPECT_EQ(Typed(address, ACT_ADDRESS_CHILD_POSTAL), u"12345");
    EXPECT_EQ(Child(ACT_CREATE_CHILD_EMAIL), email);
    EXPECT_FALSE(FrameIsShown(email));
    EXPECT_EQ(Typed(email, ACT_CREMAIL_CHILD_ADDRESS), u"a@b.cd");
    EXPECT_EQ(Title(), AcrCoded(TextMake(75)));
    // Forward again keeps the e-mail page's link as it was set there.
    Press(Child(ACT_CREATE_CHILD_NEXT));
    EXPECT_EQ(State(), ACT_CREATE_STATE_EMAIL);
    EXPECT_TRUE(FrameIsShown(email));
}

TEST_F(ActCreateTest, CreateSendsTheLowerCasedAddressAndDigestAndZeroesNothingVisible) {
    ToCreatable();
    Press(Child(ACT_CREATE_CHILD_CREATE));
    // While the request is pending the wait box is up and the page rows are disabled, so the
    // fields cannot change under the request.
    EXPECT_NE(Child(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_TRUE(RowsEnabled(false));
    const AcrSent* c3 = Last(3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->account, u"tester@example.invalid");
    u8 digest[20];
    // The expected digest is computed from the lower-cased address, the same string the message
    // carries as the account.
    GcLoginHash(u"tester@example.invalid", u"sevenpw", digest);
    EXPECT_EQ(c3->digest, std::vector<u8>(digest, digest + 20));
    // The password never reaches the log.
    for (int level = 0; level < 4; ++level)
        for (const std::string& line : Logged(level)) EXPECT_EQ(line.find("sevenpw"), std::string::npos) << line;
}

TEST_F(ActCreateTest, SuccessShowsTheMessageSendsTheAddressAndClosesOnlyAfterItsReply) {
    ToCreatable();
    Press(Child(ACT_CREATE_CHILD_CREATE));
    Deliver(GC_EVENT_ACCOUNT_CREATED, 0);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    ASSERT_NE(Child(ACT_CREATE_CHILD_DONE), 0u);
    // The address request goes out as soon as the account exists, before the user closes the
    // success message.
    const AcrSent* c40 = Last(40);
    ASSERT_NE(c40, nullptr);
    EXPECT_EQ(c40->texts, (std::vector<std::u16string>{u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town",
                                                       c40->texts[6]}));
    // Closing the message waits for the address request.
    Press(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_TRUE(g_acrNotified.empty());
    // The wait box returns because the address request has not been answered; code 6 is raised
    // only after its reply.
    EXPECT_NE(Child(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_TRUE(RowsEnabled(false));
    Deliver(GC_EVENT_ACCOUNT_DETAILS_SET, 0);
    EXPECT_EQ(g_acrNotified, std::vector<u32>{6});
}

TEST_F(ActCreateTest, AFailedAddressIsLoggedAndTheFrameStillCloses) {
    ToCreatable();
    Press(Child(ACT_CREATE_CHILD_CREATE));
    Deliver(GC_EVENT_ACCOUNT_CREATED, 0);
    Press(Child(ACT_CREATE_CHILD_DONE));
    // Empties the log first, so that the count below covers only lines written while this answer
    // is handled.
    Logged(2);
    // Any result but 0 would do as a failure; a distinctive number can be found in the log line.
    // The account already exists, so the frame closes regardless.
    Deliver(GC_EVENT_ACCOUNT_DETAILS_SET, 58);
    EXPECT_EQ(g_acrNotified, std::vector<u32>{6});
    const auto lines = Logged(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("58"), std::string::npos);
}

TEST_F(ActCreateTest, CancellingTheAddressWaitGivesTheAddressUpAndCloses) {
    ToCreatable();
    Press(Child(ACT_CREATE_CHILD_CREATE));
    Deliver(GC_EVENT_ACCOUNT_CREATED, 0);
    Press(Child(ACT_CREATE_CHILD_DONE));
    // Leaves only the event that the cancellation itself raises.
    g_acrEvents.clear();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_WAIT), CTL_NOTIFY_SECOND, 0, 0);
    // The session layer raises the cancelled result at once, but the event hook merely records it.
    // The frame hears of it through the Deliver below, which is why nothing has been notified yet.
    ASSERT_EQ(EventsOf(GC_EVENT_ACCOUNT_DETAILS_SET), std::vector<u32>{GC_RESULT_CANCELLED});
    EXPECT_TRUE(g_acrNotified.empty());
    Deliver(GC_EVENT_ACCOUNT_DETAILS_SET, GC_RESULT_CANCELLED);
    EXPECT_EQ(g_acrNotified, std::vector<u32>{6});
    // A second reply changes nothing.
    Deliver(GC_EVENT_ACCOUNT_DETAILS_SET, 0);
    EXPECT_EQ(g_acrNotified, std::vector<u32>{6});
}

TEST_F(ActCreateTest, CancelFromTheStartClosesAtOnce) {
    Open();
    Press(Child(ACT_CREATE_CHILD_CANCEL));
    EXPECT_EQ(g_acrNotified, std::vector<u32>{6});
    // No account was created, so there is no address to send and nothing to wait for.
    EXPECT_EQ(SentCount(40), 0u);
}

TEST_F(ActCreateTest, CancellingTheWaitCancelsTheRequestAndResultOneEnablesTheRows) {
    ToCreatable();
    Press(Child(ACT_CREATE_CHILD_CREATE));
    g_acrEvents.clear();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_WAIT), CTL_NOTIFY_SECOND, 0, 0);
    ASSERT_EQ(EventsOf(GC_EVENT_ACCOUNT_CREATED), std::vector<u32>{GC_RESULT_CANCELLED});
    Deliver(GC_EVENT_ACCOUNT_CREATED, GC_RESULT_CANCELLED);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    // A cancelled result is the user's own doing, so it takes the wait box down without opening an
    // error box.
    EXPECT_EQ(Child(ACT_CREATE_CHILD_ERROR), 0u);
    EXPECT_TRUE(RowsEnabled(true));
    // The fields still satisfy the rules, so the request can be made again without retyping.
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
}

TEST_F(ActCreateTest, ErrorsOpenTheSessionErrorBoxWhoseCloseEnablesTheRows) {
    for (u32 result : {22u, 9999u}) {
        // Each round opens a frame of its own, which is destroyed at the end of the round so the
        // next one can take its place under the host.
        ToCreatable();
        Press(Child(ACT_CREATE_CHILD_CREATE));
        Deliver(GC_EVENT_ACCOUNT_CREATED, result);
        ASSERT_NE(Child(ACT_CREATE_CHILD_ERROR), 0u) << result;
        // The box says what the session's error text for the record says: 22 names the address.
        GcAccountCreatedRecord r = {};
        r.result = result;
        std::char_traits<char16_t>::copy(r.text, u"held@example.invalid", 21);
        const char16_t* expected = nullptr;
        UiErrorSessionText(GC_EVENT_ACCOUNT_CREATED, &r, sizeof r, &expected);
        ASSERT_NE(expected, nullptr);
        // The text view is child 1 of the box's child 0.
        const u32 view = FrameGetChild(FrameGetChild(Child(ACT_CREATE_CHILD_ERROR), 0), 1);
        Array<char16_t> source;
        CtlTextMlGetSourceText(view, &source);
        std::u16string shown;
        for (u32 i = 0; i < source.Count() && source[i]; ++i) shown.push_back(source[i]);
        // Searched for rather than compared whole, because the box's source text may hold more
        // than the message.
        EXPECT_NE(shown.find(AcrCoded(expected)), std::u16string::npos) << result;
        if (result == 22) {
            // Only the first coded unit is compared: the text for 22 starts as text 1270 does, but
            // also carries the address from the record.
            EXPECT_EQ(AcrCoded(expected).substr(0, 1), AcrCoded(TextMake(1270)).substr(0, 1));
            EXPECT_NE(shown.find(u"held@example.invalid"), std::u16string::npos);
        }
        EXPECT_EQ(SentCount(40), 0u);
        // Closing the wait box is not enough here; the rows stay disabled until the error box is
        // closed as well.
        EXPECT_TRUE(RowsEnabled(false));
        Press(Child(ACT_CREATE_CHILD_ERROR));
        EXPECT_TRUE(RowsEnabled(true)) << result;
        FrameDestroy(frame);
    }
}

// ---- E-mail page ------------------------------------------------------------------------------------

TEST(ActCrEmailRulesTest, RulesTable) {
    struct Case {
        const char16_t* a;
        const char16_t* av;
        const char16_t* p;
        const char16_t* pv;
        // Bit 0 is a valid address, bit 1 its repeat, bit 2 the password's length and bit 3 its
        // repeat. A repeat holds only if the rule before it holds: "ab.cd" typed twice gives 0xC,
        // not 0xE.
        u32 rules;
    };
    // Password length is counted in characters, not UTF-16 units. Each emoji takes two units, so
    // three of them with "xxxx" are ten units but seven characters and pass, while with "xxx" they
    // are nine units but six characters and fail.
    const Case cases[] = {
        {u"a@b.cd", u"a@b.cd", u"sevenpw", u"sevenpw", 0xF},
        {u"a@b.cd", u"a@b.cd", u"sixsix", u"sixsix", 0x3},     // six characters fail rule 18
        {u"a@b.cd", u"A@b.cd", u"sevenpw", u"sevenpw", 0xD},   // case differs: rule 17 fails
        {u"ab.cd", u"ab.cd", u"sevenpw", u"sevenpw", 0xC},     // rule 17 fails with rule 16
        {u"a@b.cd", u"a@b.cd", u"sevenpw", u"Sevenpw", 0x7},
        {u"a@b.cd", u"a@b.cd", u"", u"", 0x3},
        {u"", u"", u"sevenpw", u"sevenpw", 0xC},
        {u"Ann@B.cd", u"Ann@B.cd", u"sevenpw", u"sevenpw", 0xF},  // the address's case is free
        {u"a b@b.cd", u"a b@b.cd", u"sevenpw", u"sevenpw", 0xC},  // a bad character
        {u"a@b.cd", u"a@b.cd", u"\U0001F600\U0001F600\U0001F600xxxx", u"\U0001F600\U0001F600\U0001F600xxxx", 0xF},
        {u"a@b.cd", u"a@b.cd", u"\U0001F600\U0001F600\U0001F600xxx", u"\U0001F600\U0001F600\U0001F600xxx", 0x3},
    };
    for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ActCrEmailRules(c.a, c.av, c.p, c.pv), c.rules) << i;
    }
}

TEST_F(ActCreateTest, EmailPageShowsEachRuleAndNotifiesOnlyWhenAllHold) {
    ToCreatable();
    const u32 email = Child(ACT_CREATE_CHILD_EMAIL);
    EXPECT_TRUE(FrameHasHandler(email, ActPagePictureProc));
    for (u32 i = 0; i < ACT_CREMAIL_RULES; ++i)
        EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(email, ACT_CREMAIL_CHILD_FIRST_IMAGE + i)), ACT_STATUS_HOLDS) << i;
    // Only the first password field changes; its repeat still holds "sevenpw". Images 2 and 3
    // therefore both fail, for the length and for the repeat.
    Type(email, ACT_CREMAIL_CHILD_PASSWORD, u"sixsix");
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(email, ACT_CREMAIL_CHILD_FIRST_IMAGE + 2)), ACT_STATUS_FAILS);
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(email, ACT_CREMAIL_CHILD_FIRST_IMAGE + 3)), ACT_STATUS_FAILS);
    EXPECT_EQ(Forward(), UI_PAGE_NONE);
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE));
    // A rule's label focuses its field.
    for (u32 i = 0; i < ACT_CREMAIL_RULES; ++i) {
        Clicked(FrameGetChild(email, ACT_CREMAIL_CHILD_FIRST_RULE + i));
        // Listed in the order of the rules, so entry i is the field that rule i's label leads to.
        const u32 fields[] = {ACT_CREMAIL_CHILD_ADDRESS, ACT_CREMAIL_CHILD_ADDRESS_VERIFY, ACT_CREMAIL_CHILD_PASSWORD,
                              ACT_CREMAIL_CHILD_PASSWORD_VERIFY};
        // The focus may rest on a frame inside the edit control, so descent is tested rather than
        // equality.
        EXPECT_TRUE(FrameIsDescendant(FrameGetChild(email, fields[i]), FrameGetFocus())) << i;
    }
}

TEST_F(ActCreateTest, EmailFieldsAreCutAtTheirMaxima) {
    ToCreatable();
    const u32 email = Child(ACT_CREATE_CHILD_EMAIL);
    const std::u16string longText(200, u'x');
    Type(email, ACT_CREMAIL_CHILD_ADDRESS, longText.c_str());
    Type(email, ACT_CREMAIL_CHILD_PASSWORD, longText.c_str());
    ActCrEmailRecord r;
    // The record starts out full of nonzero bytes, so a terminator found below must have been
    // written by the page and not left from cleared memory.
    std::memset(&r, 0xEE, sizeof r);
    FrameSendMsg(email, ACT_PAGE_GET_RECORD, reinterpret_cast<uptr>(&r), 0);
    // Strictly less, because the terminating zero has to fit in the array too.
    EXPECT_LT(std::char_traits<char16_t>::length(r.address), ACT_CREMAIL_CHARS);
    EXPECT_LT(std::char_traits<char16_t>::length(r.password), ACT_PASSWORD_CHARS);
}

TEST_F(ActCreateTest, AKeystrokesChecksStayUnderAMillisecond) {
    ToCreatable();
    const u32 edit = FrameGetChild(Child(ACT_CREATE_CHILD_EMAIL), ACT_CREMAIL_CHILD_ADDRESS);
    constexpr int kAcrRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    // Raises the change notification without altering the text, so each round runs the page's
    // checks on the same complete input. The limit applies to the average over 200 rounds of
    // wall-clock time.
    for (int i = 0; i < kAcrRounds; ++i) FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    const double perKeystroke = std::chrono::duration<double, std::milli>(spent).count() / kAcrRounds;
    EXPECT_LT(perKeystroke, 1.0);
}

// ---- Address page -----------------------------------------------------------------------------------

TEST_F(ActCreateTest, AddressCompletenessAndItsNotifications) {
    Open();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_LOGIN), ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
    Press(Child(ACT_CREATE_CHILD_NEXT));
    const u32 page = Child(ACT_CREATE_CHILD_ADDRESS);
    EXPECT_TRUE(FrameHasHandler(page, ActPagePictureProc));
    const u32 image = FrameGetChild(page, ACT_ADDRESS_CHILD_IMAGE);
    EXPECT_EQ(CtlImageListGetIndex(image), ACT_STATUS_FAILS);
    // Only line 2 of the address given: complete.
    Type(page, ACT_ADDRESS_CHILD_FIRST_NAME, u"Ann");
    Type(page, ACT_ADDRESS_CHILD_LAST_NAME, u"Lee");
    Type(page, ACT_ADDRESS_CHILD_LINE2, u"Flat 2");
    Type(page, ACT_ADDRESS_CHILD_CITY, u"Town");
    // A single character is enough here: the test expects the page to become complete with it once
    // a country is chosen.
    Type(page, ACT_ADDRESS_CHILD_POSTAL, u"1");
    EXPECT_EQ(Forward(), UI_PAGE_NONE);  // still no country
    ChooseCountry(page, u"US");
    EXPECT_EQ(Forward(), ACT_CREATE_STATE_EMAIL);
    EXPECT_EQ(CtlImageListGetIndex(image), ACT_STATUS_HOLDS);
    // Back to "__": incomplete.
    ChooseCountry(page, u"__");
    EXPECT_EQ(Forward(), UI_PAGE_NONE);
    EXPECT_EQ(CtlImageListGetIndex(image), ACT_STATUS_FAILS);
    ChooseCountry(page, u"DE");
    // Emptying one required field takes the forward link away again, even with a country chosen.
    Type(page, ACT_ADDRESS_CHILD_CITY, u"");
    EXPECT_EQ(Forward(), UI_PAGE_NONE);
    Type(page, ACT_ADDRESS_CHILD_CITY, u"Town");
    EXPECT_EQ(Forward(), ACT_CREATE_STATE_EMAIL);
    // The error label focuses the first name.
    Clicked(FrameGetChild(page, ACT_ADDRESS_CHILD_ERROR));
    EXPECT_TRUE(FrameIsDescendant(FrameGetChild(page, ACT_ADDRESS_CHILD_FIRST_NAME), FrameGetFocus()));
}

TEST_F(ActCreateTest, CountryListLeadsWithTheEightAndIsSortedByNameAfter) {
    Open();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_LOGIN), ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
    Press(Child(ACT_CREATE_CHILD_NEXT));
    const u32 list = FrameGetChild(Child(ACT_CREATE_CHILD_ADDRESS), ACT_ADDRESS_CHILD_COUNTRY);
    u32 count = 0;
    FrameSendMsg(list, CTL_DROPLIST_GET_COUNT, reinterpret_cast<uptr>(&count), 0);
    // One entry for each country and one for "__", which is selected at first and so makes the
    // user choose.
    ASSERT_EQ(count, CONST_COUNTRY_COUNT + 1);
    i32 selected = -1;
    FrameSendMsg(list, CTL_DROPLIST_GET_SELECTION, reinterpret_cast<uptr>(&selected), 0);
    EXPECT_EQ(selected, 0);
    // A fixed order that follows neither code nor index: FR comes before DE, and GB after ES. Only
    // these leading entries are compared.
    const char16_t* lead[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
    for (u32 i = 0; i < 8; ++i) {
        CtlDropListValueInfo v = {i32(i), 0};
        FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&v), 0);
        const std::u16string code = v.value == ACT_ADDRESS_NO_COUNTRY ? u"__" : ConstCountryGetCode(v.value);
        EXPECT_EQ(code, lead[i]) << i;
    }
}

TEST(ActCrAddressSortTest, PreferredCodesFirstThenNamesWithoutCase) {
    auto IndexOf = [](const char16_t* code) {
        for (u32 i = 0; i < CONST_COUNTRY_COUNT; ++i)
            if (std::u16string(ConstCountryGetCode(i)) == code) return i;
        return ACT_ADDRESS_NO_COUNTRY;
    };
    const u32 us = IndexOf(u"US"), ca = IndexOf(u"CA");
    // The lowest index that is none of the seven preferred countries, so the comparisons below can
    // rely on it being an ordinary entry.
    u32 other = 0;
    while (other == us || other == ca || other == IndexOf(u"FR") || other == IndexOf(u"DE") ||
           other == IndexOf(u"IT") || other == IndexOf(u"ES") || other == IndexOf(u"GB"))
        ++other;
    // "__" before its text decodes.
    EXPECT_EQ(ActCrAddressCountrySort(u"", ACT_ADDRESS_NO_COUNTRY, u"Aland", other), 0u);
    // A result of 1 puts the first entry after the second, and 0 leaves it in front. The empty
    // name shows that "__" is recognised by its value and not by its text.
    EXPECT_EQ(ActCrAddressCountrySort(u"Aland", other, u"", ACT_ADDRESS_NO_COUNTRY), 1u);
    EXPECT_EQ(ActCrAddressCountrySort(u"Zz", us, u"Canada", ca), 1u);
    EXPECT_EQ(ActCrAddressCountrySort(u"Canada", ca, u"Zz", us), 0u);
    // The preferred country wins although its name, "Zz", would sort after "Aland".
    EXPECT_EQ(ActCrAddressCountrySort(u"Aland", other, u"Zz", us), 1u);
    EXPECT_EQ(ActCrAddressCountrySort(u"bravo", other, u"ALPHA", other + 1), 1u);
    // The telling case: compared by unit value, "a" (0x61) comes after "B" (0x42) and the result
    // would be 1. Ignoring case gives 0.
    EXPECT_EQ(ActCrAddressCountrySort(u"alpha", other, u"BRAVO", other + 1), 0u);
}

TEST_F(ActCreateTest, AddressRecordHoldsTheSevenFieldsInOrderAndKeepsItsLead) {
    Open();
    FrameNotifyParent(Child(ACT_CREATE_CHILD_LOGIN), ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
    Press(Child(ACT_CREATE_CHILD_NEXT));
    const u32 page = Child(ACT_CREATE_CHILD_ADDRESS);
    FillAddress(page);
    const std::u16string longText(100, u'y');
    Type(page, ACT_ADDRESS_CHILD_LINE2, longText.c_str());
    ActCrAddressRecord r;
    std::memset(&r, 0xEE, sizeof r);
    // Set after the fill to a value of its own; the page fills in the fields behind it and must
    // leave this one as the caller set it.
    r.lead = 0xABCD1234u;
    FrameSendMsg(page, ACT_PAGE_GET_RECORD, reinterpret_cast<uptr>(&r), 0);
    EXPECT_EQ(r.lead, 0xABCD1234u);
    EXPECT_EQ(std::u16string(r.firstName), u"Ann");
    EXPECT_EQ(std::u16string(r.lastName), u"Lee");
    EXPECT_EQ(std::u16string(r.line1), u"1 Road");
    // One hundred characters were set, so this shows that the text is cut to leave room for its
    // terminator.
    EXPECT_LT(std::char_traits<char16_t>::length(r.line2), ACT_ADDRESS_LINE_CHARS);
    EXPECT_EQ(std::u16string(r.postal), u"12345");
    EXPECT_EQ(std::u16string(r.city), u"Town");
    EXPECT_LT(std::char_traits<char16_t>::length(r.country), ACT_ADDRESS_COUNTRY_CHARS);
    // The field sizes in units, in the record's order.
    EXPECT_EQ(offsetof(ActCrAddressRecord, lastName) - offsetof(ActCrAddressRecord, firstName), 28 * 2u);
    // Offsets are in bytes and a unit takes two, so 28 units span 56 bytes and 32 units span 64.
    // Adding, removing or reordering a field breaks these checks.
    EXPECT_EQ(offsetof(ActCrAddressRecord, line1) - offsetof(ActCrAddressRecord, lastName), 28 * 2u);
    EXPECT_EQ(offsetof(ActCrAddressRecord, line2) - offsetof(ActCrAddressRecord, line1), 32 * 2u);
    EXPECT_EQ(offsetof(ActCrAddressRecord, postal) - offsetof(ActCrAddressRecord, line2), 32 * 2u);
    EXPECT_EQ(offsetof(ActCrAddressRecord, city) - offsetof(ActCrAddressRecord, postal), 12 * 2u);
    EXPECT_EQ(offsetof(ActCrAddressRecord, country) - offsetof(ActCrAddressRecord, city), 28 * 2u);
    // Country is the last field, with no padding after it. The seven fields add up to 188 units,
    // or 376 bytes, from firstName to the end.
    EXPECT_EQ(sizeof r - offsetof(ActCrAddressRecord, country), 28 * 2u);
}

// ---- Page picture -----------------------------------------------------------------------------------

TEST(ActPagePictureTest, ParameterPicksThePictureAndItsTint) {
    struct Case {
        u32 param;
        u32 file;
        // The two middle adjust values, at indices 1 and 2; the outer two are 1 in every case.
        float a;
        float b;
    };
    // Bit 0 picks the file: even parameters give 191398, odd ones 191400. Bit 2 sets the first
    // tint value to -3 and wins over bit 3, as 12 shows. Bit 3 alone gives -1.6 and 0.46, but
    // together with bit 0, as in 9, it gives -2.5 and 1.
    const Case cases[] = {{4, 191398, -3, 1}, {5, 191400, -3, 1}, {8, 191398, -1.6f, 0.46f}, {1, 191400, 0, 1},
                          {0, 191398, 0, 1},  {9, 191400, -2.5f, 1}, {12, 191398, -3, 1}};
    for (const Case& c : cases) {
        const ActPictureChoice p = ActPagePictureChoose(c.param);
        EXPECT_EQ(p.fileId, c.file) << c.param;
        EXPECT_EQ(p.adjust[0], 1.0f);
        EXPECT_EQ(p.adjust[1], c.a) << c.param;
        EXPECT_EQ(p.adjust[2], c.b) << c.param;
        EXPECT_EQ(p.adjust[3], 1.0f);
    }
}

TEST_F(ActCreateTest, PictureSpansTheBottomBandOfThePageOnTheFirstLayerOnly) {
    // Recording has to be on before Step draws the page, and the entries are taken before it is
    // switched off again.
    ActPagePictureRecord(true);
    const u32 page = FrameCreate(parent, 0, 0, CtlDefProc, 0, nullptr);
    FramePushHandler(page, ActPagePictureProc, ACT_PICTURE_ROW1);
    const float pos[2] = {0, 0}, size[2] = {400, 400};
    FrameSetRect(page, pos, size);
    Step();
    // Room for more entries than expected, so that a picture drawn on a further layer would show
    // up in the count.
    ActPictureDrawn drawn[4];
    const u32 n = ActPagePictureTake(drawn, 4);
    ActPagePictureRecord(false);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(drawn[0].frame, page);
    EXPECT_EQ(drawn[0].choice.fileId, 191398u);
    EXPECT_EQ(drawn[0].layer, 1u);
    EXPECT_EQ(drawn[0].rect.left, 0.0f);
    // On this 400 by 400 page the picture stops 8 short of the right edge, at 392.
    EXPECT_EQ(drawn[0].rect.right, 392.0f);
    EXPECT_EQ(drawn[0].rect.bottom, 0.0f);
    // Top is greater than bottom because y grows upwards: the picture runs from 0 to 380, 20 short
    // of the page's height.
    EXPECT_EQ(drawn[0].rect.top, 380.0f);
}

}  // namespace
