// Account creation over the landed session against the local test peer on 127.0.0.1: C3 and C40
// as the peer reads them, and the answers (events 13 and 23) arriving through the frame system
// from the session, not handed in.
#include <string>
#include <vector>

#include "Client/tests/CliTestFixture.h"
#include "Ui/tests/UiLiveAuthFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/ConstItem.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/UiApi.h"

namespace {

// Notifications the creation frame raised to its parent.
std::vector<u32> g_aclNotified;
// Keeps the codes above 5 in arrival order, without the sender's id. An empty list therefore means
// that the creation frame has neither finished nor been left.
u32 AclHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > 5) g_aclNotified.push_back(n->code);
    }
    return FrameDefaultProc(msg, value, out);
}

class ActCreateLiveTest : public UiLiveAuthFixture {
protected:
    ActCreateLiveTest() : UiLiveAuthFixture("actcreatelive") {}

    // Unlike the tests of the account dialogs, no login is made: the account is created on the
    // session as StartLiveSession leaves it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartLiveSession());
        g_aclNotified.clear();
        InTask([this] {
            TextSetFileSource([](u32) {}, 1024);
            host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 50, AclHostProc, 0, nullptr);
        });
    }

    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(frame)) FrameDestroy(frame);
            if (FrameIsValid(host)) FrameDestroy(host);
        });
        StopLiveSession();
    }

    // Speaks to the parent in the child's name with the main notification, so it serves page
    // buttons and message boxes alike. The child's own handler is not involved.
    static void Press(u32 f) {
        InTask([f] { FrameNotifyParent(f, CTL_NOTIFY_MAIN, 0, 0); });
    }
    u32 Child(u32 id) const {
        u32 c = 0;
        InTask([&] { c = FrameIsValid(frame) ? FrameGetChild(frame, id) : 0; });
        return c;
    }
    bool Enabled(u32 id) const {
        bool on = false;
        const u32 c = Child(id);
        InTask([&] { on = c && FrameIsEnabled(c); });
        return on;
    }
    // Rows a wait turns off and its end turns back on.
    bool RowsEnabled(bool enabled) const {
        // A row that does not exist is skipped, so the result speaks just for the rows present.
        // One row in the wrong state is enough for false.
        for (u32 id : {ACT_CREATE_CHILD_PREV, ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_TITLE})
            if (Child(id) && Enabled(id) != enabled) return false;
        return true;
    }
    static void Type(u32 page, u32 id, const char16_t* text) {
        InTask([=] {
            const u32 f = FrameGetChild(page, id);
            ASSERT_NE(f, 0u) << id;
            FrameSendMsg(f, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
            FrameNotifyParent(f, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // Finds the entry by its country code, since its position in the list is not fixed here. The
    // entry without a country has no code to look up and is given "__", which matches no code a
    // test asks for.
    static void ChooseCountry(u32 page, const char16_t* code) {
        bool found = false;
        InTask([&] {
            const u32 list = FrameGetChild(page, ACT_ADDRESS_CHILD_COUNTRY);
            u32 count = 0;
            FrameSendMsg(list, CTL_DROPLIST_GET_COUNT, reinterpret_cast<uptr>(&count), 0);
            for (u32 i = 0; i < count && !found; ++i) {
                CtlDropListValueInfo v = {i32(i), 0};
                FrameSendMsg(list, CTL_DROPLIST_GET_ITEM_VALUE, reinterpret_cast<uptr>(&v), 0);
                const char16_t* c = v.value == ACT_ADDRESS_NO_COUNTRY ? u"__" : ConstCountryGetCode(v.value);
                if (std::u16string(c) == code) {
                    // Selecting by message is followed by the notification a user's choice would
                    // raise, so the address page takes note of the country. found then ends the
                    // loop.
                    FrameSendMsg(list, CTL_DROPLIST_SELECT, i, 0);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, i, 0);
                    found = true;
                }
            }
        });
        EXPECT_TRUE(found) << "no such country";
    }
    // From the start to the e-mail page with every field valid.
    void ToCreatable() {
        // Follows the user's path: a choice on the start page, Next, the address, Next, the e-mail
        // page. Each page is looked up after the press that leads to it. The final assertion
        // confirms that the input is complete enough to enable the Create button.
        InTask([this] {
            frame = FrameCreate(host, 0, 1, ActCreateProc, 0, nullptr);
            const float pos[2] = {0, 0}, size[2] = {800, 600};
            FrameSetRect(frame, pos, size);
        });
        const u32 start = Child(ACT_CREATE_CHILD_LOGIN);
        InTask([start] { FrameNotifyParent(start, ACT_CREATE_NOTIFY_CHOSEN, 1, 0); });
        Press(Child(ACT_CREATE_CHILD_NEXT));
        const u32 address = Child(ACT_CREATE_CHILD_ADDRESS);
        Type(address, ACT_ADDRESS_CHILD_FIRST_NAME, u"Ann");
        Type(address, ACT_ADDRESS_CHILD_LAST_NAME, u"Lee");
        Type(address, ACT_ADDRESS_CHILD_LINE1, u"1 Road");
        Type(address, ACT_ADDRESS_CHILD_CITY, u"Town");
        Type(address, ACT_ADDRESS_CHILD_POSTAL, u"12345");
        ChooseCountry(address, u"FR");
        Press(Child(ACT_CREATE_CHILD_NEXT));
        const u32 email = Child(ACT_CREATE_CHILD_EMAIL);
        Type(email, ACT_CREMAIL_CHILD_ADDRESS, u"New.Player@Example.invalid");
        Type(email, ACT_CREMAIL_CHILD_ADDRESS_VERIFY, u"New.Player@Example.invalid");
        Type(email, ACT_CREMAIL_CHILD_PASSWORD, u"sevenpw");
        Type(email, ACT_CREMAIL_CHILD_PASSWORD_VERIFY, u"sevenpw");
        ASSERT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
    }
    // Runs the task until the session posted this many events of the type (the frames get them in
    // the same pass).
    static void WaitEvents(u32 type, u32 count) {
        // Compares with the total since the session began, which is why a test waiting for its
        // first event of a type asks for 1.
        ASSERT_TRUE(RunUntil([=] { return CountEvents(type) >= count; })) << type;
    }

    u32 host = 0, frame = 0;
};

TEST_F(ActCreateLiveTest, SuccessSendsTheAddressAndClosesOnlyAfterItsAnswer) {
    ToCreatable();
    // With automatic answers off, the test decides when each reply arrives and can look at the
    // frame in between.
    auth.answerRequests = false;  // the test answers
    Press(Child(ACT_CREATE_CHILD_CREATE));
    EXPECT_NE(Child(ACT_CREATE_CHILD_WAIT), 0u);
    ASSERT_TRUE(auth.WaitForMessage(3, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c3;
    ASSERT_TRUE(auth.Last(3, &c3));
    EXPECT_EQ(c3.Text(1), u"new.player@example.invalid");
    u8 digest[20];
    // The name was typed in mixed case, but the digest is built over the lower-case form, the same
    // form the request carries in field 1.
    GcLoginHash(u"new.player@example.invalid", u"sevenpw", digest);
    EXPECT_EQ(c3.Bytes(2), std::vector<u8>(digest, digest + 20));

    // The reply is the message kind, the number taken from field 0 of the request, and the result,
    // 0 for success. The address request below gets the same kind 3, so it is the echoed number
    // that ties a reply to its request.
    ASSERT_TRUE(auth.Send({3, c3.U32(0), 0}));
    WaitEvents(GC_EVENT_ACCOUNT_CREATED, 1);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    ASSERT_NE(Child(ACT_CREATE_CHILD_DONE), 0u);
    // The address request follows the successful creation by itself, while the message box is
    // still open and before anything is pressed.
    ASSERT_TRUE(auth.WaitForMessage(40, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c40;
    ASSERT_TRUE(auth.Last(40, &c40));
    const std::vector<std::u16string> texts = {c40.Text(1), c40.Text(2), c40.Text(3), c40.Text(4),
                                               c40.Text(5), c40.Text(6)};
    // The fourth text is empty because ToCreatable types a first address line and no second. The
    // postal code precedes the city, unlike the order in which they were typed.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Ann", u"Lee", u"1 Road", u"", u"12345", u"Town"}));
    // The seventh, the country's shown name, is a decoded text: none are decoded here.

    // Closing the message waits for the address request's answer.
    Press(Child(ACT_CREATE_CHILD_DONE));
    // Twenty passes with the answer held back: the frame must keep waiting with its rows disabled
    // and must not notify its parent.
    for (int i = 0; i < 20; ++i) RunTask(1);
    EXPECT_TRUE(g_aclNotified.empty());
    EXPECT_NE(Child(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_TRUE(RowsEnabled(false));
    ASSERT_TRUE(auth.Send({3, c40.U32(0), 0}));
    WaitEvents(GC_EVENT_ACCOUNT_DETAILS_SET, 1);
    // Exactly one notification, code 6, and it comes after the second answer.
    EXPECT_EQ(g_aclNotified, std::vector<u32>{6});
}

TEST_F(ActCreateLiveTest, ResultTwentyTwoOpensTheErrorBoxAndSendsNoAddress) {
    ToCreatable();
    auth.FailNext(3, 22);
    Press(Child(ACT_CREATE_CHILD_CREATE));
    WaitEvents(GC_EVENT_ACCOUNT_CREATED, 1);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    ASSERT_NE(Child(ACT_CREATE_CHILD_ERROR), 0u);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_DONE), 0u);
    // The rows stay disabled while the error box is open, although the wait is over. Confirming
    // the box is what enables them again.
    EXPECT_TRUE(RowsEnabled(false));
    for (int i = 0; i < 20; ++i) RunTask(1);
    // The address is sent after a successful creation, so none may follow a refused one, even
    // after twenty more passes.
    EXPECT_EQ(auth.CountOf(40), 0u);
    Press(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_TRUE(RowsEnabled(true));
    EXPECT_TRUE(g_aclNotified.empty());
}

TEST_F(ActCreateLiveTest, CancellingTheWaitCancelsTheRequestAndEnablesTheRows) {
    ToCreatable();
    auth.answerRequests = false;
    Press(Child(ACT_CREATE_CHILD_CREATE));
    ASSERT_TRUE(auth.WaitForMessage(3, 1, 5000, [] { RunTask(1); }));
    const u32 wait = Child(ACT_CREATE_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    // The second notification of the wait dialog is its cancel. The session then posts the
    // creation event itself, since the peer gives no answer here.
    InTask([wait] { FrameNotifyParent(wait, CTL_NOTIFY_SECOND, 0, 0); });
    WaitEvents(GC_EVENT_ACCOUNT_CREATED, 1);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_WAIT), 0u);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_ERROR), 0u);
    EXPECT_TRUE(RowsEnabled(true));
    // The Create button is usable again at once, so the entries survive a cancelled request and
    // need not be typed anew.
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
    EXPECT_EQ(auth.CountOf(40), 0u);
    EXPECT_TRUE(g_aclNotified.empty());
}

}  // namespace
