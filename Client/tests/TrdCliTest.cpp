// The trade module against the local test peer on 127.0.0.1: its channel tables, the requests as the
// peer receives them, the session and offers that the server messages keep, the UI messages that
// tell the trade window, and the refusal of a bad server message.
#include <functional>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Client/Trade/TrdCliApi.h"
#include "Client/tests/CliTestFixture.h"

namespace {

using clitest::g_heard;
using clitest::Heard;

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using Entries = std::vector<std::pair<u32, u32>>;

// What the module holds, read in the task's property set.
struct TradeState {
    // The defaults are the state without a session, so a test can compare with TradeState{} to
    // show that nothing is left over.
    u32 flags = 0;
    u32 pending = 0;
    u32 value1 = 0;
    u32 value2 = 0;
    bool busy = false;
    u32 ownGold = 0;
    Entries own;
    u32 partnerGold = 0;
    Entries partner;
    // The defaulted comparison covers each member, so a field added here is checked by the tests
    // that expect no change.
    bool operator==(const TradeState&) const = default;
};

// Copies the entries while still in the task, so the result does not depend on the module's array.
// With a count of 0 the pointer is not read.
Entries Copy(u32 count, const TrdCliOfferEntry* entries) {
    Entries out;
    for (u32 i = 0; i < count; ++i) out.push_back({entries[i].itemId, entries[i].quantity});
    return out;
}

// Builds the expected form of a heard UI message; the second member is true when there is no
// payload. Braces evaluate from left to right, so the emptiness is read before the words are moved
// away.
Heard H(u32 code, std::vector<u32> words = {}) {
    return Heard{code, words.empty(), std::move(words)};
}

// Drives the module from both ends: Deliver plays the server's messages, Request runs client calls
// in the task, and State, Received and the heard UI messages show the outcome.
class TrdCliTest : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    // The peer's game server carries the trade tables itself.
    void MirrorModule() override {}
    // Payload length in words for each UI code; a new code needs an entry here. The partner's gold
    // message carries none, so its amount has to be read from the partner's offer.
    std::map<u32, u32> PayloadWords() override {
        return {
            {TRD_UI_ITEM_OFFERED, 1},     {TRD_UI_ITEM_WITHDRAWN, 1},
            {TRD_UI_CANCELLED, 0},        {TRD_UI_PARTNER_GOLD, 0},
            {TRD_UI_CLOSED, 0},           {TRD_UI_OPENED, 2},
            {TRD_UI_PARTNER_ACCEPTED, 0}, {TRD_UI_PARTNER_CHANGED, 0},
            {TRD_UI_LOCKED, 0},           {TRD_UI_VALUE, 1},
            {TRD_UI_REFUSED, 0},          {TRD_UI_DONE, 0},
        };
    }

    // Reads everything in one task call, so the parts belong to the same moment. The pending
    // request and flags come from the context, the busy state and offers through the public
    // functions.
    TradeState State() {
        TradeState s;
        InTask([&] {
            const TrdCliContext* c = TrdCliGetContext();
            s.flags = c->flags;
            s.pending = c->pendingRequest;
            s.value1 = c->pendingValue1;
            s.value2 = c->pendingValue2;
            s.busy = TrdCliIsBusy();
            // Both offers share these two variables, so the own entries must be copied before the
            // second call overwrites them.
            u32 count;
            const TrdCliOfferEntry* entries;
            TrdCliGetOwnOffer(&s.ownGold, &count, &entries);
            s.own = Copy(count, entries);
            TrdCliGetPartnerOffer(&s.partnerGold, &count, &entries);
            s.partner = Copy(count, entries);
        });
        return s;
    }

    // Runs a request in the task and flushes what it sent.
    bool Request(const std::function<bool()>& request) {
        bool sent = false;
        InTask([&] {
            sent = request();
            // There may be no connection, as in the test of requests without one. Flushing here
            // sends the request now instead of leaving it in the send buffer.
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        return sent;
    }

    // A round trip: everything the client sent before has reached the peer.
    void Sync() {
        // The client answers message 12 with its message 10. Once that arrives, anything sent
        // earlier has arrived too, so an unchanged count proves that a request sent nothing.
        ASSERT_TRUE(server.Send({12}));
        // Counts the answers over the whole test, so a later call waits for its own answer and is
        // not satisfied by an earlier one.
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
    }

    // The newest client message of `code` once the peer holds `count` of them: its fields.
    std::vector<u32> Received(u32 code, u32 count, u32 fields) {
        // The count is the total for this code since the test began, not since the last call: the
        // second removal in a test has to wait for 2.
        EXPECT_TRUE(server.WaitForMessage(code, count, 5000, [] { RunTask(1); })) << "client " << code;
        LocalPeerMessage m;
        if (!server.Last(code, &m)) return {};
        std::vector<u32> out;
        for (u32 i = 0; i < fields; ++i) out.push_back(m.U32(i));
        return out;
    }

    // Every client request code the peer has seen.
    std::vector<u32> SentCounts() {
        // Client codes run from 0 to 7, so comparing two of these lists covers all the trade
        // requests at once.
        std::vector<u32> out;
        for (u32 code = 0; code <= 7; ++code) out.push_back(server.CountOf(code));
        return out;
    }

    // Message 5 opens a session that needs no answer. Message 0 would make the client send one and
    // change the counts.
    void Open() { Deliver({5, 1234}); }

    // Adds an entry to the own offer the way the window does: a request and the server's yes.
    void Offer(u32 item, u32 quantity) {
        // The entry joins the own offer on result 0, not when the request leaves, so both steps
        // are needed.
        ASSERT_TRUE(Request([=] { return TrdCliAddItem(item, quantity); }));
        Deliver({1, 0});
    }

    // Replaces all flags at once without any message, which lets a test start from a state
    // directly.
    static void SetFlags(u32 flags) {
        InTask([=] { TrdCliGetContext()->flags = flags; });
    }
};

// ---- Tables --------------------------------------------------------------------------------------------
struct LayoutCase {
    u32 code;
    std::vector<u32> fields;
};

// The first layout word is the message code and is included in the count. Client message 2, with a
// count of 3, therefore gives the two fields 0x404 and 0x104.
std::vector<u32> FieldsOf(const u32* layout, u32 wordCount) {
    return std::vector<u32>(layout + 1, layout + wordCount);
}

TEST_F(TrdCliTest, EveryCodeIsFiledUnderItsOwnNumberWithItsFields) {
    // The field lists as the message tables give them, written out by hand.
    const LayoutCase client[] = {
        {0, {0x404}}, {1, {}}, {2, {0x404, 0x104}}, {3, {0x404}}, {4, {}}, {5, {0x404, 0x104}},
        {6, {}},      {7, {}},
    };
    const LayoutCase serverSide[] = {
        {0, {0x404}},
        {1, {0x104}},
        {2, {0x104, 0x404}},
        {3, {0x404}},
        {4, {0x404, 0x104}},
        {5, {0x404}},
        {6, {}},
        {7, {}},
        {8, {}},
        {9, {}},
    };
    // The tables are not sorted by code, so their own order is checked first and the lookup by
    // number afterwards.
    u32 sendCount = 0, recvCount = 0;
    const MsgSendEntry* send = TrdCliSendTable(&sendCount);
    const MsgRecvEntry* recv = TrdCliRecvTable(&recvCount);
    std::vector<u32> sendOrder, recvOrder;
    for (u32 i = 0; i < sendCount; ++i) sendOrder.push_back(send[i].layout[0]);
    for (u32 i = 0; i < recvCount; ++i) recvOrder.push_back(recv[i].layout[0]);
    EXPECT_EQ(sendOrder, (std::vector<u32>{1, 0, 7, 2, 4, 5, 6, 3}));
    EXPECT_EQ(recvOrder, (std::vector<u32>{1, 9, 3, 4, 0, 5, 6, 7, 8, 2}));

    u32 largest = 0;
    // Lookup goes through the registered channel, so this also proves that the module's
    // registration filed its tables there.
    MsgChannel* ch = MsgChannelAcquire(0, 0, &largest);
    ASSERT_NE(ch, nullptr);
    for (const LayoutCase& c : client) {
        const MsgSendEntry* e = MsgChannelGetSendEntry(ch, c.code);
        EXPECT_EQ(e->layout[0], c.code);
        EXPECT_EQ(FieldsOf(e->layout, e->wordCount), c.fields) << "client " << c.code;
    }
    for (const LayoutCase& c : serverSide) {
        const MsgRecvEntry* e = MsgChannelGetRecvEntry(ch, c.code);
        ASSERT_NE(e, nullptr) << "server " << c.code;
        EXPECT_EQ(e->layout[0], c.code);
        // A layout alone is not enough: each server code also needs a handler.
        EXPECT_NE(e->handler, nullptr);
        EXPECT_EQ(FieldsOf(e->layout, e->wordCount), c.fields) << "server " << c.code;
    }
    // Gives back the channel acquired above; a failed ASSERT inside the loop would skip this.
    MsgChannelRelease(ch);
}

// ---- Requests ------------------------------------------------------------------------------------------
TEST_F(TrdCliTest, EachRequestReachesThePeerWithItsFields) {
    struct Case {
        u32 code;
        std::function<void()> prepare;  // the state the request needs
        std::function<bool()> request;
        std::vector<u32> fields;
        // The pending number is not the message code: accepting travels as client message 7 but is
        // pending as 2, and submitting travels as 3 but is pending as 7.
        u32 pending;
    };
    const Case cases[] = {
        {1, [] { TrdCliGetContext()->flags = TRD_FLAG_OPEN; }, [] { return TrdCliCancel(); }, {}, 1},
        {7, [] {}, [] { return TrdCliAccept(); }, {}, 2},
        {2, [] {}, [] { return TrdCliAddItem(0xA0B0C0D0, 255); }, {0xA0B0C0D0, 255}, 3},
        {4,
         [] { TrdCliGetContext()->flags = TRD_FLAG_ACCEPTED; },
         [] { return TrdCliCancelAccept(); },
         {},
         4},
        {5,
         [] {
             // The caller names item 44 alone; the 9 in the message has to come from this entry of
             // the own offer.
             TrdCliGetContext()->own.entries.Push({44, 9});
         },
         [] { return TrdCliRemoveItem(44); },
         {44, 9},
         5},
        {6,
         [] { TrdCliGetContext()->flags = TRD_FLAG_SUBMITTED; },
         [] { return TrdCliWithdrawOffer(); },
         {},
         6},
        {3, [] {}, [] { return TrdCliSubmitOffer(0xFFFFFFFF); }, {0xFFFFFFFF}, 7},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Without the reset, the request of the previous case would still be pending and block
        // this one. The preparation comes second, because the reset would wipe it.
        InTask([&] {
            TrdCliReset();
            c.prepare();
        });
        EXPECT_TRUE(Request(c.request));
        EXPECT_EQ(Received(c.code, 1, u32(c.fields.size())), c.fields);
        EXPECT_EQ(State().pending, c.pending);
    }
    // The answer to a partner's session is the only client 0.
    EXPECT_EQ(server.CountOf(0), 0u);
}

// One request may be open at a time. While it waits for a result, the others return false, send
// nothing and leave the pending values alone.
TEST_F(TrdCliTest, APendingRequestBlocksEveryOtherUntilItsResult) {
    Connect();
    Open();
    ASSERT_TRUE(Request([] { return TrdCliAddItem(7, 3); }));
    EXPECT_EQ(Received(2, 1, 2), (std::vector<u32>{7, 3}));
    const TradeState pending = State();
    EXPECT_TRUE(pending.busy);
    EXPECT_EQ(pending.value1, 7u);
    EXPECT_EQ(pending.value2, 3u);
    // Cancelling an acceptance and withdrawing an offer need these flags, so without them the two
    // would fail for a reason other than the pending request.
    InTask([] { TrdCliGetContext()->flags |= TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED; });
    const std::vector<u32> before = SentCounts();
    const std::function<bool()> others[] = {
        [] { return TrdCliCancel(); },       [] { return TrdCliAccept(); },
        [] { return TrdCliAddItem(8, 1); },  [] { return TrdCliCancelAccept(); },
        [] { return TrdCliRemoveItem(7); },  [] { return TrdCliWithdrawOffer(); },
        [] { return TrdCliSubmitOffer(5); },
    };
    // Gives the removal of item 7 an entry to find, so that it too gets as far as the pending
    // check.
    InTask([] { TrdCliGetContext()->own.entries.Push({7, 3}); });
    for (const auto& request : others) EXPECT_FALSE(Request(request));
    Sync();
    EXPECT_EQ(SentCounts(), before);
    // Takes the artificial entry and flags away again, so the entry seen after the result can only
    // come from the pending add.
    InTask([] {
        TrdCliGetContext()->own.entries.Clear();
        TrdCliGetContext()->flags = TRD_FLAG_OPEN;
    });

    g_heard.clear();
    Deliver({1, 0});
    // The added item is announced before the request is reported as done.
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_ITEM_OFFERED, {7}), H(TRD_UI_DONE)}));
    EXPECT_EQ(State().own, (Entries{{7, 3}}));
    EXPECT_FALSE(State().busy);

    // Refused: the offer stays as it was.
    ASSERT_TRUE(Request([] { return TrdCliAddItem(9, 1); }));
    g_heard.clear();
    // Result 1 drops the pending item 9 without an offered message and frees the module for the
    // next request.
    Deliver({1, 1});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_REFUSED)}));
    EXPECT_EQ(State().own, (Entries{{7, 3}}));
    EXPECT_FALSE(State().busy);
}

// Accepting and submitting set their flag when sent and lose it again on a refusal. Cancelling an
// acceptance and withdrawing wait for the yes before they clear anything.
TEST_F(TrdCliTest, FlagsOfAcceptingAndSubmittingFollowTheirResults) {
    struct Case {
        const char* what;
        u32 flagsBefore;
        std::function<bool()> request;
        u32 flagsSent;  // at once, before any answer
        u32 result;
        u32 flagsAfter;
        // The submitted gold stays with the pending request until the yes: 500 shows up after
        // result 0, and after result 1 the own gold is still 0.
        u32 ownGold;
    };
    // Note the different reach in the cases below: a granted cancelling of the acceptance clears
    // the submitted flag too, O | S | A to O, while a granted withdrawal leaves the acceptance, O
    // | S | A to O | A.
    constexpr u32 O = TRD_FLAG_OPEN, S = TRD_FLAG_SUBMITTED, A = TRD_FLAG_ACCEPTED;
    const Case cases[] = {
        {"accept, yes", O, [] { return TrdCliAccept(); }, O | A, 0, O | A, 0},
        {"accept, no", O, [] { return TrdCliAccept(); }, O | A, 1, O, 0},
        {"submit, yes", O, [] { return TrdCliSubmitOffer(500); }, O | S, 0, O | S, 500},
        {"submit, no", O, [] { return TrdCliSubmitOffer(500); }, O | S, 1, O, 0},
        {"cancel acceptance, yes", O | S | A, [] { return TrdCliCancelAccept(); }, O | S | A, 0, O, 0},
        {"cancel acceptance, no", O | S | A, [] { return TrdCliCancelAccept(); }, O | S | A, 1, O | S | A, 0},
        {"withdraw, yes", O | S | A, [] { return TrdCliWithdrawOffer(); }, O | S | A, 0, O | A, 0},
        {"withdraw, no", O | S, [] { return TrdCliWithdrawOffer(); }, O | S, 1, O | S, 0},
        {"cancel, yes", O | S, [] { return TrdCliCancel(); }, O | S, 0, O | S, 0},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cancel case keeps its flags even after a yes, since the session ends with result 2
        // or message 9, so each case needs a clean start.
        InTask([] { TrdCliReset(); });
        SetFlags(c.flagsBefore);
        ASSERT_TRUE(Request(c.request));
        // Read before the answer is delivered, to catch flags that change at the wrong end of the
        // exchange.
        EXPECT_EQ(State().flags, c.flagsSent);
        g_heard.clear();
        Deliver({1, c.result});
        EXPECT_EQ(State().flags, c.flagsAfter);
        EXPECT_EQ(State().ownGold, c.ownGold);
        EXPECT_FALSE(State().busy);
        EXPECT_EQ(g_heard, (std::vector<Heard>{H(c.result == 0 ? TRD_UI_DONE : TRD_UI_REFUSED)}));
    }
}

TEST_F(TrdCliTest, RequestsThatTheirFlagsForbidSendNothing) {
    struct Case {
        const char* what;
        u32 flags;
        std::function<bool()> request;
    };
    // A quantity travels as one byte: 300 would arrive as 300 - 256 = 44, and 256 as 0, so both
    // are refused before sending.
    const Case cases[] = {
        {"cancel acceptance without acceptance", TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED,
         [] { return TrdCliCancelAccept(); }},
        {"withdraw without a submitted offer", TRD_FLAG_OPEN | TRD_FLAG_ACCEPTED,
         [] { return TrdCliWithdrawOffer(); }},
        {"submit a submitted offer", TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED, [] { return TrdCliSubmitOffer(1); }},
        {"remove an item not on offer", TRD_FLAG_OPEN, [] { return TrdCliRemoveItem(8); }},
        {"a quantity above a byte", TRD_FLAG_OPEN, [] { return TrdCliAddItem(7, 256); }},
        {"a quantity that would arrive as another", TRD_FLAG_OPEN, [] { return TrdCliAddItem(7, 300); }},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFlags(c.flags);
        // The offer holds item 7, so removing item 8 fails because that item is missing and not
        // because the offer is empty.
        InTask([] { TrdCliGetContext()->own.entries.Push({7, 3}); });
        const TradeState before = State();
        const std::vector<u32> sent = SentCounts();
        EXPECT_FALSE(Request(c.request));
        // A count read without this round trip could miss a message still on its way and pass
        // wrongly.
        Sync();
        EXPECT_EQ(SentCounts(), sent);
        EXPECT_EQ(State(), before);
        InTask([] { TrdCliReset(); });
    }
    // Without a session a cancel has nothing to do: it answers yes and sends nothing.
    EXPECT_TRUE(Request([] { return TrdCliCancel(); }));
    Sync();
    EXPECT_EQ(server.CountOf(1), 0u);
    EXPECT_FALSE(State().busy);
    // Other requests do not look at the session; the server answers them.
    EXPECT_TRUE(Request([] { return TrdCliAccept(); }));
    // Message 7 has no fields, so the list is empty in any case; the real check is the wait inside
    // Received.
    EXPECT_EQ(Received(7, 1, 0), std::vector<u32>{});
}

// A request without a connection must fail before it touches flags or pending values; otherwise
// the module would stay busy with a request that no server can answer.
TEST_F(TrdCliTest, WithoutAGameConnectionNoRequestLeavesOrSetsState) {
    const std::function<bool()> requests[] = {
        [] { return TrdCliCancel(); },       [] { return TrdCliAccept(); },
        [] { return TrdCliAddItem(7, 3); },  [] { return TrdCliCancelAccept(); },
        [] { return TrdCliRemoveItem(7); },  [] { return TrdCliWithdrawOffer(); },
        [] { return TrdCliSubmitOffer(5); },
    };
    // No Connect is called in this test; this makes sure the fixture has not made a connection
    // either.
    ASSERT_EQ(GcGetGameConnection(), nullptr);
    LogWatch log;
    for (u32 i = 0; i < std::size(requests); ++i) {
        SCOPED_TRACE(i);
        // Every request's own condition holds: only the connection is missing.
        InTask([] {
            TrdCliGetContext()->flags = TRD_FLAG_OPEN | (1u << 2);
            TrdCliGetContext()->own.entries.Push({7, 3});
        });
        // Taken after the preparation, so any flag set early by accept or submit would show as a
        // difference.
        const TradeState before = State();
        EXPECT_FALSE(Request(requests[i]));
        EXPECT_EQ(State(), before);
        InTask([] { TrdCliReset(); });
    }
    // The submit needs the submitted flag clear, the withdraw needs it set.
    InTask([] { TrdCliGetContext()->flags = TRD_FLAG_SUBMITTED; });
    EXPECT_FALSE(Request([] { return TrdCliWithdrawOffer(); }));
    EXPECT_EQ(State().flags, TRD_FLAG_SUBMITTED);
    EXPECT_FALSE(State().busy);
    // Eight requests ran but seven log lines appear: in the loop, the withdrawal already fails on
    // its flag and never comes to the connection check.
    EXPECT_EQ(log.Count(u"no game connection"), 7u);
}

// The same item may be offered several times, each as an entry of its own, and a removal finds its
// entry by item id from the front.
TEST_F(TrdCliTest, RemovingAnItemOfferedTwiceRemovesOnlyItsFirstEntry) {
    Connect();
    Open();
    Offer(7, 3);
    Offer(7, 3);
    Offer(9, 1);
    ASSERT_EQ(State().own, (Entries{{7, 3}, {7, 3}, {9, 1}}));
    ASSERT_TRUE(Request([] { return TrdCliRemoveItem(7); }));
    EXPECT_EQ(Received(5, 1, 2), (std::vector<u32>{7, 3}));
    g_heard.clear();
    Deliver({1, 0});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_ITEM_WITHDRAWN, {7}), H(TRD_UI_DONE)}));
    // The remaining entries keep their order: {7, 3}, {7, 3}, {9, 1} becomes {7, 3}, {9, 1}.
    EXPECT_EQ(State().own, (Entries{{7, 3}, {9, 1}}));
    EXPECT_FALSE(Request([] { return TrdCliRemoveItem(8); }));
    // The first entry of the item names the quantity.
    Offer(4, 20);
    Offer(4, 1);
    ASSERT_TRUE(Request([] { return TrdCliRemoveItem(4); }));
    EXPECT_EQ(Received(5, 2, 2), (std::vector<u32>{4, 20}));
    Deliver({1, 0});
    EXPECT_EQ(State().own, (Entries{{7, 3}, {9, 1}, {4, 1}}));
}

// ---- Server messages -------------------------------------------------------------------------------------
TEST_F(TrdCliTest, APartnersSessionIsAnsweredAndThePlayersIsNot) {
    Connect();
    // Message 0 means the partner opened the session. The client answers it with the same number,
    // 42, and the window is told 1 as the first word.
    Deliver({0, 42});
    EXPECT_EQ(Received(0, 1, 1), (std::vector<u32>{42}));
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_OPENED, {1, 42})}));
    EXPECT_EQ(State().flags, TRD_FLAG_OPEN);

    InTask([] { TrdCliReset(); });
    g_heard.clear();
    // Message 5 opens the same session state but tells the window 0 as the first word and sends no
    // answer.
    Deliver({5, 42});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_OPENED, {0, 42})}));
    EXPECT_EQ(State().flags, TRD_FLAG_OPEN);
    // The round trip gives an unwanted second answer time to arrive before the count is checked.
    Sync();
    EXPECT_EQ(server.CountOf(0), 1u);
}

TEST_F(TrdCliTest, ThePartnersChangesDropOnlyThePlayersAcceptance) {
    Connect();
    Open();
    // Goes through a real submit, so the own gold is 10 and the checks below can show that the
    // partner's change leaves it alone.
    ASSERT_TRUE(Request([] { return TrdCliSubmitOffer(10); }));
    Deliver({1, 0});
    ASSERT_TRUE(Request([] { return TrdCliAccept(); }));
    Deliver({1, 0});
    struct Case {
        u32 code;
        u32 flagsAfter;
    };
    // Messages 7 and 8 both empty the partner's offer and send the same UI message; they differ in
    // that 7 also clears the player's acceptance.
    const Case cases[] = {
        {7, TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED},
        {8, TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Restores the acceptance that message 7 removes, so both cases start with the same flags.
        SetFlags(TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED);
        Deliver({3, 900});
        Deliver({4, 31, 2});
        Deliver({4, 32, 1});
        ASSERT_EQ(State().partner, (Entries{{31, 2}, {32, 1}}));
        g_heard.clear();
        Deliver({c.code});
        const TradeState s = State();
        EXPECT_EQ(s.flags, c.flagsAfter);
        EXPECT_EQ(s.partner, Entries{});
        EXPECT_EQ(s.partnerGold, 0u);
        EXPECT_EQ(s.ownGold, 10u);
        EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_PARTNER_CHANGED)}));
    }
}

// A session ends either by result 2 or by message 9, and both must clear the same state; only the
// closing UI message differs.
TEST_F(TrdCliTest, TheSessionEndsWithOneWithdrawalPerOwnEntryBeforeItsClosingMessage) {
    struct Case {
        std::vector<uptr> message;
        u32 closing;
    };
    const Case cases[] = {
        {{1, 2}, TRD_UI_CANCELLED},
        {{9}, TRD_UI_CLOSED},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message[0]);
        Open();
        // Item 7 is offered twice, so the test shows one withdrawal per entry in offer order, 7,
        // 9, 7, rather than one per item.
        Offer(7, 3);
        Offer(9, 1);
        Offer(7, 3);
        Deliver({3, 50});
        Deliver({4, 60, 1});
        // Left unanswered on purpose: ending the session must also drop a pending request, and its
        // 20 gold must never become the own gold.
        ASSERT_TRUE(Request([] { return TrdCliSubmitOffer(20); }));
        g_heard.clear();
        DeliverSlots(c.message);
        EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_ITEM_WITHDRAWN, {7}), H(TRD_UI_ITEM_WITHDRAWN, {9}),
                                               H(TRD_UI_ITEM_WITHDRAWN, {7}), H(c.closing)}));
        const TradeState s = State();
        EXPECT_EQ(s.flags, 0u);
        EXPECT_FALSE(s.busy);
        EXPECT_EQ(s.own, Entries{});
        EXPECT_EQ(s.partner, Entries{});
        EXPECT_EQ(s.ownGold, 0u);
        EXPECT_EQ(s.partnerGold, 0u);
        // A new request may leave at once.
        EXPECT_TRUE(Request([] { return TrdCliAccept(); }));
        // The acceptance just sent is still pending and would make the first Offer of the next
        // round fail.
        InTask([] { TrdCliReset(); });
    }
}

TEST_F(TrdCliTest, ResultsThatCannotApplyChangeNothing) {
    struct Case {
        const char* what;
        bool open;
        bool pending;
        u32 result;
        // A missing session is ignored silently. An open session with a yes or no but no pending
        // request is logged, and results above 3 are ignored without a log line.
        bool logged;
    };
    const Case cases[] = {
        {"yes without a session", false, true, 0, false},
        {"no without a session", false, true, 1, false},
        {"end without a session", false, true, 2, false},
        {"lock without a session", false, false, 3, false},
        {"result 4", true, true, 4, false},
        {"result 255", true, false, 255, false},
        {"yes without a pending request", true, false, 0, true},
        {"no without a pending request", true, false, 1, true},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTask([] { TrdCliReset(); });
        if (c.pending) {
            // Submitting does not look at the session, so a request can be pending even in the
            // cases without one.
            ASSERT_TRUE(Request([] { return TrdCliSubmitOffer(77); }));
        }
        InTask([&] {
            TrdCliContext* t = TrdCliGetContext();
            // Adds the flag instead of assigning, because the submit above has already set the
            // submitted flag.
            if (c.open) t->flags |= TRD_FLAG_OPEN;
            // One entry on each side, so a result that wrongly ended the session or cleared an
            // offer would be noticed.
            t->own.entries.Push({5, 5});
            t->partner.entries.Push({6, 6});
        });
        const TradeState before = State();
        g_heard.clear();
        LogWatch log;
        Deliver({1, c.result});
        // The comparison includes the pending request, so an ignored result must not finish it
        // either.
        EXPECT_EQ(State(), before);
        EXPECT_TRUE(g_heard.empty());
        EXPECT_EQ(log.Count(u"without a pending request"), c.logged ? 1u : 0u);
    }
    // Result 3 locks the trade and changes nothing else.
    InTask([] { TrdCliReset(); });
    Open();
    Offer(5, 5);
    ASSERT_TRUE(Request([] { return TrdCliAccept(); }));
    const TradeState before = State();
    g_heard.clear();
    Deliver({1, 3});
    // The acceptance was pending before the lock and still is, so result 3 does not count as its
    // answer.
    EXPECT_EQ(State(), before);
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_LOCKED)}));
}

TEST_F(TrdCliTest, PartnerGoldIsAnnouncedAndPartnerItemsAreKeptSilentlyAsGiven) {
    Connect();
    // No session is opened in this test: the partner's gold and items are kept without one. The
    // largest 32-bit amount must arrive uncut.
    Deliver({3, 0xFFFFFFFF});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_PARTNER_GOLD)}));
    EXPECT_EQ(State().partnerGold, 0xFFFFFFFFu);
    g_heard.clear();
    // Item ids the item module never heard of: the trade module does not look them up.
    Deliver({4, 0xDEADBEEF, 255});
    Deliver({4, 0, 0});
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(State().partner, (Entries{{0xDEADBEEF, 255}, {0, 0}}));
    Deliver({6});
    // The first field has to be 0, or the message is refused; the second is passed on to the
    // window as it is.
    Deliver({2, 0, 77});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(TRD_UI_PARTNER_ACCEPTED), H(TRD_UI_VALUE, {77})}));
}

TEST_F(TrdCliTest, ServerMessagesInAnyOrderKeepTheConnection) {
    // Every code, before and during a session, twice over in a scrambled order.
    const std::vector<std::vector<uptr>> messages = {
        {9},    {1, 0}, {8},       {4, 1, 1}, {7},    {1, 3}, {3, 5}, {6},    {1, 1}, {2, 0, 1},
        {1, 2}, {5, 3}, {1, 0},    {4, 2, 2}, {9},    {0, 4}, {1, 1}, {8},    {7},    {1, 2},
        {3, 6}, {6},    {2, 0, 2}, {0, 5},    {1, 3}, {5, 6}, {9},    {1, 2},
    };
    Connect();
    // The list holds results without a request and partner changes without a session, none of
    // which may count as a bad message. The value messages keep 0 as their first field for the
    // same reason.
    for (const auto& m : messages) DeliverSlots(m);
    EXPECT_NE(GcGetGameConnection(), nullptr);
    // The last three messages open a session, close it and send an ending result without one, so
    // nothing may be left over.
    EXPECT_EQ(State(), TradeState{});
}

TEST_F(TrdCliTest, AValueMessageWhoseFirstByteIsNotZeroIsRefused) {
    Connect();
    Open();
    const TradeState before = State();
    g_heard.clear();
    LogWatch log;
    // The refusal is the handler's own decision, which is why two log lines follow: its reason
    // first, then the general one for a message its handler refused.
    DeliverRefused({2, 1, 77});
    EXPECT_EQ(log.Count(u"message 2 refused: first field is not 0"), 1u);
    EXPECT_EQ(log.Count(u"message 2 refused: refused by its handler"), 1u);
    EXPECT_TRUE(g_heard.empty());
    // Losing the connection does not end the trade session by itself: the open flag is still set
    // afterwards.
    EXPECT_EQ(State(), before);
}

TEST_F(TrdCliTest, APartnerOfferBeyondItsCapIsRefused) {
    Connect();
    // The messages go out without waiting for each one; the Sync after the loop returns once the
    // client has handled them all.
    for (u32 i = 0; i < TRD_PARTNER_ENTRIES_MAX; ++i) ASSERT_TRUE(server.Send({4, i, 1}));
    Sync();
    // Exactly the maximum is accepted, so the cap refuses the first entry beyond it and not the
    // last one that fits.
    ASSERT_EQ(State().partner.size(), TRD_PARTNER_ENTRIES_MAX);
    LogWatch log;
    DeliverRefused({4, 99, 1});
    EXPECT_EQ(log.Count(u"message 4 refused: partner offer full"), 1u);
    // The full offer is kept as it was; the extra entry neither replaces an old one nor clears the
    // list.
    EXPECT_EQ(State().partner.size(), TRD_PARTNER_ENTRIES_MAX);
}

// ---- Reset ---------------------------------------------------------------------------------------------
TEST_F(TrdCliTest, TheResetEndsTheSessionButKeepsTheSecondPendingValue) {
    Connect();
    Open();
    Offer(7, 3);
    Deliver({3, 40});
    Deliver({4, 8, 1});
    SetFlags(TRD_FLAG_OPEN | TRD_FLAG_SUBMITTED | TRD_FLAG_ACCEPTED);
    // Leaves a request pending with the values 11 and 4, so the reset has both to deal with.
    ASSERT_TRUE(Request([] { return TrdCliAddItem(11, 4); }));
    g_heard.clear();
    InTask([] { TrdCliReset(); });
    TradeState expected;
    // The reset clears the pending request and its first value but leaves the 4. With nothing
    // pending, the next request overwrites it.
    expected.value2 = 4;
    EXPECT_EQ(State(), expected);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(Request([] { return TrdCliAddItem(12, 1); }));
    // The third client message 2 of this test, after the adds of items 7 and 11; it could leave
    // because the reset freed the pending request.
    EXPECT_EQ(Received(2, 3, 2), (std::vector<u32>{12, 1}));
}

}  // namespace
