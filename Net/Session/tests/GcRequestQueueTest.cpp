// The request layer against simulated servers: the queue and its pump, cancelling, replies, the
// account state and the records of the request kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Net/Session/GcRequests.h"
#include "Net/Session/tests/GcSessionTestUtil.h"

using namespace gctest;

namespace {

// State of the simulated servers, changed by the tests between pumps. Status 0 means ready, -1
// still connecting, and the positive values used here are failures.
i32 s_authStatus = 0;
u32 s_authKey = 7;
i32 s_gameStatus = 0;

// Stands in for the connection layer. An identity is handed out only for the auth server and only
// at status 0; otherwise it is 0, so a request sent under identity 7 sees a different one as soon
// as the status leaves 0.
i32 SimulatedStatus(u32 server, u32* outIdentity) {
    if (server == GC_SERVER_GAME) {
        *outIdentity = 0;
        return s_gameStatus;
    }
    *outIdentity = s_authStatus == 0 ? s_authKey : 0;
    return s_authStatus;
}

// A request whose steps the test watches.
struct Probe : CGcRequest {
    // The base constructor puts the request on the queue: no test passes a probe on, yet
    // GcQueueHead returns it. The order of construction is thus the queue order.
    explicit Probe(u32 kindWord, bool startOk = true, std::vector<u32>* order = nullptr)
        : CGcRequest(kindWord, GC_SERVER_AUTH), ok(startOk), completed(order) {}
    // Returning false leaves the request in GC_STATE_START, and the next pump asks again.
    bool Start() override {
        ++starts;
        return ok;
    }
    // Nothing really goes out. A test answers through GcCompleteRequest or by delivering message 3
    // with the serial.
    void Send() override { ++sends; }
    // Runs from the pump, not from the call that supplied the result. It writes to lists outside
    // the object, so the tests can read the outcome without touching a finished request.
    void Complete() override {
        if (completed)
            completed->push_back(serial);
        results.push_back(result);
    }
    bool ok;
    u32 starts = 0;
    u32 sends = 0;
    std::vector<u32>* completed;
    // Shared by all probes and therefore cleared by SetUp, and by tests that run several cases in
    // one body.
    static std::vector<u32> results;
};
std::vector<u32> Probe::results;

class RequestLayer : public testing::Test {
protected:
    void SetUp() override {
        GcResetForTest();
        s_authStatus = 0;
        s_authKey = 7;
        s_gameStatus = 0;
        Probe::results.clear();
        // The hooks are static functions without a context argument, so they find this test's
        // capture through Current().
        Capture::Current() = &capture;
        GcSetStatusHookForTest(SimulatedStatus);
        GcSetSendHookForTest(Capture::OnSend);
        GcSetEventHookForTest(Capture::OnEvent);
    }
    // The reset runs while the hooks are in place, so whatever it still reports goes to this
    // test's capture. The pointer to the capture is cleared last because the hooks depend on it.
    void TearDown() override {
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        Capture::Current() = nullptr;
    }

    // A login that the simulated server answers: characters, preferences, login value, reply, S3.
    void LogIn(const std::vector<std::u16string>& characters, u32 prefsSize = 16) {
        // The account is given in mixed case on purpose: the tests expect it in lower case in
        // messages and events. With the connection ready, message 4 is already out when the call
        // returns.
        GcLogin(u"Tester@Example", u"pw", nullptr, u"second", false);
        const LocalPeerMessage* c4 = capture.LastSent(4);
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_NE(c4, nullptr);
        // The replies below have to carry this serial, or they would not be matched to the login.
        const u32 serial = c4->U32(0);
        const u8 record[16] = {1, 2, 3};
        const u8 appearance[3] = {9, 8, 7};
        for (const auto& name : characters)
            Deliver({7, serial, uptr(record), 5, uptr(name.c_str()), 3, uptr(appearance)});
        std::vector<u8> prefs(prefsSize, 0x5A);
        // The size slot comes ahead of the address of the bytes, so the receiver knows how much to
        // read.
        Deliver({22, serial, prefsSize, uptr(prefs.data())});
        Deliver({20, serial, 3});
        const u8 b1[8] = {1, 1, 1, 1, 1, 1, 1, 1}, b2[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        const u8 acc[16] = {0xA0}, chr[16] = {0xC0};
        // Each word holds the value in its upper half and the feature number in its lower half:
        // 0x00050009 sets feature 9 to 5.
        const u32 features[] = {0x00050009, 0x00020001, 0x00070004};
        // The 4 becomes the territory and the final 6 the number of character slots. The 12 is the
        // length of the three feature words in bytes, not their count.
        Deliver({17, serial, 4, 0x11, uptr(b1), uptr(b2), uptr(acc), uptr(chr), 0x22, 12, uptr(features),
                 1, 6});
        // Message 3 carries the final result and has to come last, since it ends the request that
        // the earlier replies are filling.
        Deliver({3, serial, 0});
        // Message 3 only records the result; this pump completes the request and posts the login
        // event.
        GcPumpRequests();
    }

    Capture capture;
};

TEST_F(RequestLayer, SerialsSkipZero) {
    struct Case {
        u32 counter;
        u32 first;
        u32 second;
    } cases[] = {{0, 1, 2}, {0xFFFFFFFEu, 0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 1, 2}};
    // Zero is never handed out. From 0xFFFFFFFE the counter gives 0xFFFFFFFF, and the next step
    // would wrap to 0 and gives 1 instead; from 0xFFFFFFFF the first serial is already 1.
    for (const Case& c : cases) {
        GcSetSerialForTest(c.counter);
        EXPECT_EQ(GcNextSerial(), c.first);
        EXPECT_EQ(GcNextSerial(), c.second);
    }
}

TEST_F(RequestLayer, SecondRequestWaitsForTheFirst) {
    std::vector<u32> order;
    auto* first = new Probe(GC_KIND_ALWAYS | 3, true, &order);
    // With a ready connection, a single pump takes the request through start and send to waiting
    // for its reply.
    GcPumpRequests();
    auto* second = new Probe(GC_KIND_ALWAYS | 4, true, &order);
    GcPumpRequests();
    EXPECT_EQ(first->state, GC_STATE_WAIT_REPLY);
    EXPECT_EQ(first->sends, 1u);
    // The request remembers the identity of the connection it was sent on, here s_authKey;
    // ConnectionOutcomesBecomeResults relies on that to notice a replaced connection.
    EXPECT_EQ(first->identity, 7u);
    EXPECT_EQ(second->starts, 0u);
    EXPECT_EQ(second->state, GC_STATE_START);

    // Replies that match nothing waiting change nothing.
    const u32 firstSerial = first->serial, secondSerial = second->serial;
    EXPECT_FALSE(GcCompleteRequest(secondSerial, 0));  // not yet waiting
    EXPECT_FALSE(GcCompleteRequest(firstSerial + 100, 0));
    Deliver({20, firstSerial, 3});  // a login reply for a request of another kind
    GcPumpRequests();
    EXPECT_EQ(GcQueueCount(), 2u);
    // A matching serial is not enough: message 20 belongs to a login, so no notice is posted for a
    // probe.
    EXPECT_EQ(capture.EventCount(GC_NOTICE_LOGIN_VALUE), 0u);
    EXPECT_EQ(second->starts, 0u);

    // True means that a waiting request took the result. Complete has not run yet; the next pump
    // does that and, in the same pass, starts and sends the second request.
    EXPECT_TRUE(GcCompleteRequest(firstSerial, 0));
    GcPumpRequests();
    EXPECT_EQ(order, std::vector<u32>{firstSerial});
    EXPECT_EQ(GcQueueHead(), second);
    EXPECT_EQ(second->starts, 1u);
    EXPECT_EQ(second->state, GC_STATE_WAIT_REPLY);
    // The same ending through the message path: message 3 carries the serial and the result, and
    // 42 reaches the request unchanged.
    Deliver({3, secondSerial, 42});
    GcPumpRequests();
    EXPECT_EQ(order, (std::vector<u32>{firstSerial, secondSerial}));
    EXPECT_EQ(Probe::results, (std::vector<u32>{0, 42}));
}

TEST_F(RequestLayer, StartRefusedKeepsTheRequestFirst) {
    auto* blocked = new Probe(GC_KIND_ALWAYS | 3, false);
    auto* behind = new Probe(GC_KIND_ALWAYS | 4);
    GcPumpRequests();
    // The second pump asks the refused request again, hence two starts, and still does not go past
    // it. A request that cannot start holds up all that follow.
    GcPumpRequests();
    EXPECT_EQ(blocked->starts, 2u);
    EXPECT_EQ(blocked->state, GC_STATE_START);
    EXPECT_EQ(behind->starts, 0u);
}

TEST_F(RequestLayer, ConnectionOutcomesBecomeResults) {
    struct Case {
        i32 statusAtSend;   // before sending
        i32 statusLater;    // while waiting for the reply
        u32 keyLater;
        u32 expected;       // 0xFFFFFFFF: still running
    } cases[] = {
        {-1, -1, 7, 0xFFFFFFFFu},  // connecting: waits in state 2
        {26, 26, 7, 26},           // no address at all
        {58, 58, 7, 58},           // addresses, no connection
        {0, 0, 7, 0xFFFFFFFFu},    // waiting for the reply
        {0, 0, 8, 7},              // the connection was replaced
        {0, -1, 7, 7},             // lost, a new one is being made
        {0, 58, 7, 58},            // lost, no connection possible
    };
    // The first pump runs under statusAtSend, the second under the later values. In {0, 0, 8, 7}
    // the request is sent on identity 7, the second pump finds 8, and the request ends with result
    // 7. That result code merely looks like the key; the two have nothing to do with each other.
    for (const Case& c : cases) {
        // Clears the queue, because a request of the previous case may still be running and would
        // hold up the new one.
        GcResetForTest();
        // Cleared after the reset, so that nothing the reset completes counts for this case.
        Probe::results.clear();
        s_authStatus = c.statusAtSend;
        s_authKey = 7;
        auto* r = new Probe(GC_KIND_ALWAYS | 3);
        GcPumpRequests();
        s_authStatus = c.statusLater;
        s_authKey = c.keyLater;
        GcPumpRequests();
        if (c.expected == 0xFFFFFFFFu) {
            // The request still leads the queue, so reading r is valid here. In the other branch
            // it has completed, and only the static list is looked at.
            EXPECT_EQ(GcQueueHead(), r);
            EXPECT_EQ(r->result, 0u);
        } else {
            EXPECT_EQ(GcQueueCount(), 0u);
            EXPECT_EQ(Probe::results, std::vector<u32>{c.expected});
        }
    }
}

TEST_F(RequestLayer, CancelMasksPickTheirKinds) {
    // The values share low bits on purpose: 22 is 0x16, which has bits in common with 0x0E and
    // 0x0F, yet the mask 22 must pick the last entry alone. Small masks are compared with the kind
    // number, large ones are tested as bits.
    const u32 kinds[] = {0x80000000u, 0x80000001u, 0xC000000Eu, 0xC000000Fu, 0xC0000010u, 0x80000016u};
    struct Case {
        u32 mask;
        std::vector<bool> cancelled;
    } cases[] = {
        {0x40000000u, {false, false, true, true, true, false}},
        {0xDFFFFFFFu, {true, true, true, true, true, true}},
        {22, {false, false, false, false, false, true}},
        {0, {true, false, false, false, false, false}},
        {0x10000000u, {false, false, false, false, false, false}},
    };
    // Mask 0x40000000 picks the three kinds with that bit set, 0 picks kind number 0 and not
    // everything, and 0x10000000 meets no kind at all.
    for (const Case& c : cases) {
        GcResetForTest();
        Probe::results.clear();
        std::vector<Probe*> probes;
        // Probes that refuse to start stay in their first state, so each of them is still queued
        // when the cancel comes.
        for (u32 k : kinds)
            probes.push_back(new Probe(k, false));
        GcCancelRequests(c.mask);
        // Read before the pump, since a cancelled request at the head completes there and is not
        // touched afterwards.
        for (size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(probes[i]->result == GC_RESULT_CANCELLED, c.cancelled[i]) << c.mask << " " << i;
        // Cancelled requests complete at the next pump, but only while they lead the queue.
        GcPumpRequests();
        // Counts the unbroken run of cancelled requests at the front. Mask 0 gives 1, so one
        // completes and five remain; mask 0x40000000 gives 0, because the first request was not
        // cancelled and holds back the three that were.
        size_t leading = 0;
        while (leading < c.cancelled.size() && c.cancelled[leading])
            ++leading;
        EXPECT_EQ(Probe::results.size(), leading);
        EXPECT_EQ(GcQueueCount(), 6 - leading);
    }
}

TEST_F(RequestLayer, StatusEventFollowsStatusChanges) {
    struct Case {
        u32 kind;
        u32 result;
        bool posted;
    } cases[] = {
        {GC_KIND_ALWAYS | 3, 0, false},
        {GC_KIND_ALWAYS | 3, 14, true},
        {GC_KIND_ALWAYS | GC_KIND_STATUS | 3, 0, true},
        {GC_KIND_ALWAYS | 3, 7, false},
    };
    // Results 0 and 7 post no status event by themselves and 14 does. A kind with GC_KIND_STATUS
    // posts it even for result 0.
    for (const Case& c : cases) {
        capture.events.clear();
        auto* r = new Probe(c.kind);
        GcPumpRequests();
        // The probe was sent by the pump above and is waiting, which is what GcCompleteRequest
        // needs in order to accept the result.
        GcCompleteRequest(r->serial, c.result);
        GcPumpRequests();
        EXPECT_EQ(capture.EventCount(GC_EVENT_SESSION_STATUS), c.posted ? 1u : 0u) << c.result;
    }
}

TEST_F(RequestLayer, LoginFillsRecordAndAccount) {
    LogIn({u"Alpha", u"Beta"});
    const LocalPeerMessage* c4 = capture.LastSent(4);
    ASSERT_NE(c4, nullptr);
    EXPECT_EQ(capture.SentCount(18), 0u);
    // Proof over the random value, the greeting nonce and the digest of the lower-cased account.
    u8 digest[20], proof[20];
    // The expected proof is rebuilt from its parts: hash the lower-cased account with the
    // password, then digest that with the random value from slot 1 and the nonce. The random value
    // differs per message, so it has to be read from the message itself.
    GcLoginHash(u"tester@example", u"pw", digest);
    GcAuthDigest(c4->U32(1), GcAuthGetNonce(), digest, proof);
    EXPECT_EQ(c4->Bytes(2), std::vector<u8>(proof, proof + 20));
    EXPECT_EQ(c4->Text(3), u"tester@example");
    EXPECT_EQ(c4->Text(5), u"second");

    const Event* e = capture.LastEvent(GC_EVENT_LOGIN);
    ASSERT_NE(e, nullptr);
    // The offsets below depend on this size and layout; a change to the login record has to be
    // followed in each of them.
    ASSERT_EQ(e->data.size(), 336u);
    EXPECT_EQ(LeRead32(e->data.data()), 0u);
    EXPECT_EQ(TextAt(e->data, 4, 64), u"tester@example");
    EXPECT_EQ(TextAt(e->data, 172, 20), u"second");
    EXPECT_EQ(LeRead32(&e->data[236]), 4u);   // territory
    EXPECT_EQ(LeRead32(&e->data[244]), 3u);   // login value
    EXPECT_EQ(LeRead32(&e->data[248]), 0x11u);
    EXPECT_EQ(LeRead32(&e->data[252]), 0x22u);
    // The first byte is enough to tell the blocks apart: 0xA0 is the account record, 0xC0 the
    // character record, and 1 and 2 the two eight byte blocks from message 17.
    EXPECT_EQ(e->data[256], 0xA0);
    EXPECT_EQ(e->data[272], 0xC0);
    EXPECT_EQ(e->data[288], 1);
    EXPECT_EQ(e->data[296], 2);
    EXPECT_EQ(LeRead32(&e->data[304]), 1u);
    EXPECT_EQ(LeRead32(&e->data[308]), 6u);  // character slots
    // Event 15 during the login, then 14, then the session status.
    ASSERT_GE(capture.events.size(), 3u);
    // The login value is posted as soon as message 20 arrives, before the login is finished, so it
    // comes first.
    EXPECT_EQ(capture.events[0].type, GC_NOTICE_LOGIN_VALUE);
    EXPECT_EQ(capture.events[capture.events.size() - 2].type, GC_EVENT_LOGIN);
    EXPECT_EQ(capture.events.back().type, GC_EVENT_SESSION_STATUS);

    EXPECT_EQ(GcGetTerritory(), 4);
    EXPECT_EQ(GcGetHomeTerritory(), 4);
    EXPECT_EQ(GcGetCharacterSlots(), 6u);
    EXPECT_EQ(GcGetCharacterCount(), 2u);
    GcCharacterEntry selected;
    // A null name asks for the selected character.
    GcGetCharacterByName(nullptr, &selected);
    EXPECT_EQ(std::u16string(selected.name), u"Alpha");  // no character given: the first one
    EXPECT_EQ(selected.appearanceLength, 3u);
    EXPECT_EQ(selected.value, 5u);
    // Low half 9, high half 5 in the word 0x00050009. Feature 3 was not sent and reads as 0.
    EXPECT_EQ(GcGetAccountFeature(9), 5u);
    EXPECT_EQ(GcGetAccountFeature(1), 2u);
    EXPECT_EQ(GcGetAccountFeature(4), 7u);
    EXPECT_EQ(GcGetAccountFeature(3), 0u);
    char16_t name[64];
    GcGetAccountName(name, 64);
    EXPECT_EQ(std::u16string(name), u"tester@example");
    // Made without a character and the connection ready: player status 1.
    const LocalPeerMessage* c14 = capture.LastSent(14);
    ASSERT_NE(c14, nullptr);
    EXPECT_EQ(c14->U32(0), 1u);
}

TEST_F(RequestLayer, LoginWithoutCredentialsReusesTheDigest) {
    LogIn({u"Alpha"});
    // Leaves nothing of the first login behind, so LastSent can only find the second one.
    capture.sent.clear();
    // With null account and password the stored name and digest are used, and the secondary text
    // of the first login is sent again as well.
    GcLogin(nullptr, nullptr, u"Alpha", nullptr, false);
    const LocalPeerMessage* c4 = capture.LastSent(4);
    ASSERT_NE(c4, nullptr);
    u8 digest[20], proof[20];
    GcLoginHash(u"tester@example", u"pw", digest);
    // Only the digest is reused. The proof is computed anew, with the random value of this second
    // message.
    GcAuthDigest(c4->U32(1), GcAuthGetNonce(), digest, proof);
    EXPECT_EQ(c4->Bytes(2), std::vector<u8>(proof, proof + 20));
    EXPECT_EQ(c4->Text(3), u"tester@example");
    EXPECT_EQ(c4->Text(4), u"Alpha");
    EXPECT_EQ(c4->Text(5), u"second");
}

TEST_F(RequestLayer, CancelledLoginReportsOne) {
    // While the connection is still being made the login stays queued and unsent, so there is
    // something to cancel.
    s_authStatus = -1;
    GcLogin(u"a", u"b", nullptr, nullptr, false);
    // No pump follows: this call completes the request at once and posts its event, whereas
    // GcCancelRequests leaves that to the next pump.
    GcCancelRequest(1);
    const Event* e = capture.LastEvent(GC_EVENT_LOGIN);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LeRead32(e->data.data()), GC_RESULT_CANCELLED);
    EXPECT_EQ(GcQueueCount(), 0u);
}

TEST_F(RequestLayer, AccountPreferenceRecord) {
    std::vector<u8> block(1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = u8(i * 7);
    // Before a login the state of the record is unknown, so the call returns 0 and sends nothing.
    EXPECT_EQ(GcSetAccountPrefs(u32(block.size()), block.data()), 0u);  // state unknown
    EXPECT_TRUE(capture.sent.empty());

    LogIn({u"Alpha"});
    EXPECT_EQ(GcGetAccountPrefsState(), 0);
    capture.sent.clear();
    EXPECT_EQ(GcSetAccountPrefs(u32(block.size()), block.data()), 1u);
    // 1024 bytes travel as one message 33 with the total size, followed by two messages 32 with
    // 512 bytes each.
    ASSERT_EQ(capture.sent.size(), 3u);
    EXPECT_EQ(capture.sent[0].code, 33u);
    EXPECT_EQ(capture.sent[0].U32(1), 1024u);
    std::vector<u8> joined;
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(capture.sent[i].code, 32u);
        const std::vector<u8> chunk = capture.sent[i].Bytes(1);
        EXPECT_EQ(chunk.size(), 512u);
        // The chunks are joined in the order sent, so the comparison covers their content and
        // their sequence together.
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(joined, block);
    // The transfer is answered as a whole, under the serial of message 33.
    Deliver({3, capture.sent[0].U32(0), 0});
    GcPumpRequests();
    EXPECT_EQ(GcGetAccountPrefsState(), 0);
    capture.sent.clear();
    // The block equals the stored one, so the call reports success without sending it again.
    EXPECT_EQ(GcSetAccountPrefs(u32(block.size()), block.data()), 1u);  // unchanged
    EXPECT_TRUE(capture.sent.empty());
    std::vector<u8> out(1024);
    EXPECT_EQ(GcGetAccountPrefs(out.data(), 1024), 1024u);
    EXPECT_EQ(out, block);
}

TEST_F(RequestLayer, AccountPreferenceRecordLimit) {
    std::vector<u8> block(1025);
    // 1024 is the largest size accepted; one byte more ends the process with code 1. EXPECT_EXIT
    // runs the call in a child process, so the test program itself survives.
    EXPECT_EXIT(GcSetAccountPrefs(1025, block.data()), testing::ExitedWithCode(1), "");
}

TEST_F(RequestLayer, CatalogueHoldsAtMost128Entries) {
    // 128 entries fill the table exactly and give result 0. The 129th is dropped and turns the
    // result into an overflow, while the first 128 stay valid.
    for (u32 entries : {128u, 129u}) {
        capture.events.clear();
        GcStoreGetCatalogue();
        const LocalPeerMessage* c39 = capture.LastSent(39);
        ASSERT_NE(c39, nullptr);
        const u32 serial = c39->U32(0);
        const u8 rec[16] = {3};
        for (u32 i = 0; i < entries; ++i)
            Deliver({35, serial, 1000 + i, uptr(rec), uptr(rec), uptr(rec), uptr(u"offer")});
        Deliver({29, serial, 5, 6});
        GcPumpRequests();
        const Event* e = capture.LastEvent(GC_EVENT_STORE_CATALOGUE);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->data.size(), 10768u);
        EXPECT_EQ(LeRead32(e->data.data()), entries == 128 ? 0u : GC_RESULT_LIST_OVERFLOW);
        EXPECT_EQ(LeRead32(&e->data[12]), 128u);
        // Identifiers start at offset 16 with four bytes each. Index 127 holds 1000 + 127 = 1127
        // in both rounds, so the surplus entry 1128 has overwritten nothing.
        EXPECT_EQ(LeRead32(&e->data[16 + 4 * 127]), 1127u);
    }
}

TEST_F(RequestLayer, DistrictCountsAboveTenOnlyAddToTheTotal) {
    GcRequestDistrictCounts(1, 2, 3);
    const u32 serial = capture.LastSent(11)->U32(0);
    // Groups (district, count): 0/5, 10/6, 11/7, 200/8.
    const MsgSendEntry* s26 = Layout(gcauth::kServer, u32(std::size(gcauth::kServer)), 26);
    // The 4 is the number of groups that follow, each a district and its count.
    const uptr slots[] = {26, serial, 4, 0, 5, 10, 6, 11, 7, 200, 8};
    std::vector<u8> decoded = Decode(s26->layout, s26->wordCount, slots, 11);
    decoded.resize(8192);
    const MsgRecvEntry entry{s26->layout, s26->wordCount, nullptr};
    EXPECT_EQ(GcSessionMessage(&entry, nullptr, decoded.data()), 1);
    GcPumpRequests();
    const Event* e = capture.LastEvent(GC_EVENT_DISTRICT_COUNTS);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->data.size(), 64u);
    EXPECT_EQ(LeRead32(&e->data[4]), 1u);
    EXPECT_EQ(LeRead32(&e->data[16]), 5u);       // district 0
    // District 10 is the last with a place of its own, at 16 + 4 * 10 = 56. The next word, at 60,
    // is the total, which district 11 would hit if it were stored by its number.
    EXPECT_EQ(LeRead32(&e->data[16 + 40]), 6u);  // district 10
    // 5 + 6 + 7 + 8 = 26: districts 11 and 200 count here although they have no field.
    EXPECT_EQ(LeRead32(&e->data[60]), 26u);      // total
}

TEST_F(RequestLayer, NoticesWithoutRequests) {
    // S19 code 0 with no records posts nothing; with one record it posts the count.
    EXPECT_EQ(Deliver({19, 0}), 1);
    EXPECT_TRUE(capture.events.empty());
    const u8 key[16] = {0x42};
    EXPECT_EQ(Deliver({18, 9, 0, uptr(key), uptr(u"a"), uptr(u"b"), uptr(u"hello")}), 1);
    ASSERT_NE(capture.LastEvent(GC_NOTICE_LIST_ENTRY), nullptr);
    // The same message as at the start; the entry added in between is what makes it post a count.
    Deliver({19, 0});
    const Event* count = capture.LastEvent(GC_NOTICE_LIST_COUNT);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(LeRead32(count->data.data()), 1u);
    GcListEntry entry;
    // Entries are found by their 16 byte key, and one that differs in the first byte is not found.
    ASSERT_TRUE(GcGetListEntry(key, &entry));
    EXPECT_EQ(entry.value, 9u);
    EXPECT_EQ(std::u16string(entry.text), u"hello");
    const u8 other[16] = {0x43};
    EXPECT_FALSE(GcGetListEntry(other, &entry));
    // S19 with a code: notice 46 with empty texts.
    Deliver({19, 12});
    const Event* n46 = capture.LastEvent(GC_NOTICE_46);
    ASSERT_NE(n46, nullptr);
    EXPECT_EQ(n46->data.size(), 2056u);
    EXPECT_EQ(LeRead32(n46->data.data()), 12u);
    // S12's text is bounded to its field: the notice fits the queue.
    std::u16string longText(255, u'x');
    // 255 characters and the terminator fill the field of 256 units exactly, so the notice is 44 +
    // 512 = 556 bytes and the text arrives uncut.
    Deliver({12, 5, uptr(u"name"), uptr(longText.c_str())});
    const Event* n45 = capture.LastEvent(GC_NOTICE_45);
    ASSERT_NE(n45, nullptr);
    EXPECT_EQ(n45->data.size(), 44u + 2 * 256);
    EXPECT_EQ(TextAt(n45->data, 44, 256), longText);
    // S24 replaces the feature table.
    const u32 features[] = {0x00010003};
    // The 4 is the size of the feature list in bytes, that is one word. 0x00010003 sets feature 3
    // to 1.
    Deliver({24, 0, uptr(key), uptr(key), 4, uptr(features)});
    EXPECT_EQ(GcGetAccountFeature(3), 1u);
    EXPECT_NE(capture.LastEvent(GC_NOTICE_FEATURES), nullptr);
}

TEST_F(RequestLayer, QuoteRepliesAreChecked) {
    const u32 items[] = {1, 2};
    GcStoreGetQuote(2, items, 1, items);
    const u32 serial = capture.LastSent(43)->U32(0);
    const u32 a1[] = {7, 8, 9}, a2[] = {4, 5};
    // The first count of the reply has to equal the two items asked for. A 3 is refused with 0 and
    // the request keeps waiting, so the correct reply after it is still taken.
    EXPECT_EQ(Deliver({31, serial, 3, 3, uptr(a1), 2, uptr(a2)}), 0);  // count differs: refused
    EXPECT_EQ(Deliver({31, serial, 2, 3, uptr(a1), 2, uptr(a2)}), 1);
    float f = 2.5f;
    u32 bits;
    // Message slots are integers, so the float is passed as its bit pattern; a conversion by value
    // would turn 2.5 into 2.
    std::memcpy(&bits, &f, 4);
    Deliver({30, serial, 1, 2, 3, 4, 5, bits, 7, 8});
    Deliver({3, serial, 0});
    GcPumpRequests();
    const Event* e = capture.LastEvent(GC_EVENT_STORE_QUOTE);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->data.size(), 168u);
    EXPECT_EQ(LeRead32(&e->data[4]), 2u);
    // Both lists have room for sixteen words: the first starts at 8, the second at 8 + 64 = 72,
    // and the values of message 30 follow at 72 + 64 = 136.
    EXPECT_EQ(LeRead32(&e->data[8]), 7u);
    EXPECT_EQ(LeRead32(&e->data[72]), 4u);
    EXPECT_EQ(LeRead32(&e->data[136]), 1u);
    // The sixth value of message 30 is stored with its sign turned: 2.5 arrives and -2.5 is
    // reported.
    EXPECT_EQ(LeReadF32(&e->data[136 + 20]), -2.5f);
}

TEST_F(RequestLayer, AccountQueriesAndEdges) {
    LogIn({u"Alpha"});
    GcSetTerritory(9);
    // A negative territory is ignored and the previous one stays.
    GcSetTerritory(-3);
    EXPECT_EQ(GcGetTerritory(), 9);

    capture.sent.clear();
    GcSetLanguage(3);
    GcSetLanguage(11);
    GcSetLanguage(3);
    EXPECT_EQ(GcGetLanguage(), 3u);
    // Three calls, one message: 11 is not accepted as a language, and setting 3 again changes
    // nothing.
    ASSERT_EQ(capture.SentCount(22), 1u);
    EXPECT_EQ(capture.LastSent(22)->U32(0), 3u);

    struct Ping {
        std::vector<u32> samples;
        u32 latest;
        u32 average;
    } pings[] = {
        {{}, 0, 0},
        {{100, 5001}, 100, 100},
        {{100, 200, 5000}, 5000, 1766},
        {{0, 30}, 30, 30},  // a zero sample ends the average
    };
    // Samples above 5000 are dropped, so 5001 leaves 100 as latest and average; 5000 itself still
    // counts. (100 + 200 + 5000) / 3 is cut to 1766. The average runs from the newest sample
    // backwards, which is why a 0 before the 30 ends it at 30.
    for (const Ping& p : pings) {
        GcClearPingHistory();
        for (u32 s : p.samples)
            GcAddPingSample(s);
        u32 latest, average;
        GcGetPing(&latest, &average);
        EXPECT_EQ(latest, p.latest);
        EXPECT_EQ(average, p.average);
    }

    GcCharacterEntry entry;
    // Filled with 0xFF first, so the comparison with a zero entry proves that the failed lookup
    // cleared the whole output.
    std::memset(&entry, 0xFF, sizeof entry);
    // The count itself is the first index past the end.
    EXPECT_FALSE(GcGetCharacterEntry(GcGetCharacterCount(), &entry));
    const GcCharacterEntry zero{};
    EXPECT_EQ(std::memcmp(&entry, &zero, sizeof entry), 0);

    GcDeleteCharacter(u"Nobody");
    Deliver({3, capture.LastSent(7)->U32(0), 0});
    GcPumpRequests();
    GcGetCharacterByName(u"Nobody", &entry);
    // Deleting a name that is not in the list adds an entry for it with status 3600, so the count
    // goes from one to two.
    EXPECT_EQ(entry.status, 3600u);
    EXPECT_EQ(GcGetCharacterCount(), 2u);
}

TEST_F(RequestLayer, GameOpeningRecordIsExact) {
    LogIn({u"Alpha"});
    GcGameConnectedRecord r{};
    r.value1 = 0x01020304;
    r.value2 = 5;
    r.value3 = 6;
    r.value4 = 7;
    r.value5 = 0xFFFFFFFF;
    u8 opening[64];
    // The target buffer is not initialised, so comparing all 64 bytes also checks that the builder
    // writes each of them, the zero ones included.
    GcBuildGameOpening(r, opening);
    u8 expected[64] = {0, 5, 12, 0};
    LeWrite32(expected + 4, 36678);
    LeWrite32(expected + 8, 1);
    LeWrite32(expected + 12, 0x01020304);
    LeWrite32(expected + 16, 5);
    LeWrite32(expected + 20, 6);
    // The blocks at 24 and 40 do not come from the record r but from the login: the account record
    // and the character record that LogIn delivered.
    expected[24] = 0xA0;
    expected[40] = 0xC0;
    LeWrite32(expected + 56, 7);
    LeWrite32(expected + 60, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(opening, expected, 64), 0);
}

TEST_F(RequestLayer, PortalTokenMakesThePortalLogin) {
    LogIn({u"Alpha"});
    u8 before[20];
    // Copied before the portal login, because the account state it is compared with later is the
    // live one.
    std::memcpy(before, GcGetAccountState()->digest, 20);
    capture.sent.clear();
    const u8 user[16] = {0x10, 0x11}, token[16] = {0x20, 0x21};
    GcLoginWithPortalToken(user, token, false, u"Alpha");
    const LocalPeerMessage* c56 = capture.LastSent(56);
    ASSERT_NE(c56, nullptr);
    // The sum is 0 only if neither of the two messages was sent; the portal login uses message 56
    // instead.
    EXPECT_EQ(capture.SentCount(4) + capture.SentCount(18), 0u);
    EXPECT_EQ(c56->Bytes(1), std::vector<u8>(user, user + 16));
    EXPECT_EQ(c56->Bytes(2), std::vector<u8>(token, token + 16));
    EXPECT_EQ(c56->Text(3), u"Alpha");
    // The portal call takes no secondary text; "second" comes from the account state left by the
    // password login.
    EXPECT_EQ(c56->Text(4), u"second");
    Deliver({3, c56->U32(0), 0});
    GcPumpRequests();
    EXPECT_EQ(LeRead32(capture.LastEvent(GC_EVENT_LOGIN)->data.data()), 0u);
    EXPECT_EQ(std::memcmp(GcGetAccountState()->digest, before, 20), 0);  // a password login's digest
}

TEST_F(RequestLayer, ResetSessionForgetsTheAccount) {
    LogIn({u"Alpha", u"Beta"});
    capture.events.clear();
    GcRequestValidation();  // pending when the session is reset
    // The pending validation is not dropped silently: it ends with the cancelled result and posts
    // its event, and the session status follows as the last event.
    GcResetSession();
    EXPECT_EQ(GcQueueCount(), 0u);
    ASSERT_NE(capture.LastEvent(GC_EVENT_VALIDATION), nullptr);
    EXPECT_EQ(LeRead32(capture.LastEvent(GC_EVENT_VALIDATION)->data.data()), GC_RESULT_CANCELLED);
    EXPECT_EQ(capture.events.back().type, GC_EVENT_SESSION_STATUS);
    EXPECT_EQ(GcGetCharacterCount(), 0u);
    // -1 is the unknown state, in contrast to the 0 that a login leaves behind.
    EXPECT_EQ(GcGetAccountPrefsState(), -1);
    EXPECT_EQ(GcGetAccountFeature(9), 0u);
    char16_t selected[20];
    GcGetSelectedCharacter(selected, 20);
    EXPECT_EQ(selected[0], 0);
    const GcAccountState* s = GcGetAccountState();
    // The whole field is checked, not just its first character, so no part of the password may
    // stay behind a terminator.
    for (char16_t c : s->password)
        EXPECT_EQ(c, 0);
}

TEST_F(RequestLayer, MissionServerRequestChoosesItsMessage) {
    LogIn({u"Alpha"});
    // Differs from the 4 that the login brought, so a request that falls back on the current
    // territory can be recognised by the 5.
    GcSetTerritory(5);
    struct Case {
        u32 mode;
        i32 territory;
        u32 code;
        u32 sentTerritory;
    } cases[] = {
        {2, 1, 37, 1},
        {0x22, -3, 37, 5},
        {0xFFFFFFE2u, 1, 41, 1},  // negative: never the record form
        {11, -3, 41, 5},
        {3, 4, 41, 4},
    };
    const u8 record1[16] = {0x71}, record2[16] = {0x72};
    // Modes 2 and 0x22 take message 37. 0xFFFFFFE2 ends in the same digit but is negative when
    // read as signed, so it takes 41. A territory of -3 is replaced by the current one, 5.
    for (const Case& c : cases) {
        capture.sent.clear();
        GcRequestMissionServer(c.mode, 8, 9, c.territory, u"Alpha", record1, record2, 10);
        ASSERT_EQ(capture.sent.size(), 1u) << c.mode;
        const LocalPeerMessage& m = capture.sent[0];
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.U32(1), c.mode);
        EXPECT_EQ(m.U32(4), c.sentTerritory);
        // The two messages differ in slot 5: 37 carries the second record there, 41 the plain
        // number 10.
        if (c.code == 37)
            EXPECT_EQ(m.Bytes(5), std::vector<u8>(record2, record2 + 16));
        else
            EXPECT_EQ(m.U32(5), 10u);
        // The first record is kept in the account state in both forms.
        EXPECT_EQ(GcGetAccountState()->characterRecord[0], 0x71);
        // The address reply finishes it and moves the territory.
        const u8 address[24] = {2, 0};
        // The 6 in the reply is the territory of the server found. It differs from every territory
        // sent, so the checks below can only see the reply's value.
        Deliver({8, m.U32(0), 6, uptr(address), 0});
        GcPumpRequests();
        const Event* e = capture.LastEvent(GC_EVENT_MISSION_SERVER);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(LeRead32(&e->data[16]), 6u);
        EXPECT_EQ(GcGetTerritory(), 6);
        // The reply has moved the territory to 6; the next case with -3 expects to fall back on 5
        // again.
        GcSetTerritory(5);
    }
}

TEST_F(RequestLayer, AccountNameChangeNeedsTheLoginValue) {
    struct Case {
        u32 loginValue;
        bool renamed;
    } cases[] = {{3, true}, {2, true}, {1, false}};
    // The request is sent and its event posted in each case. The login value decides only whether
    // the stored account name changes: 3 and 2 do it, 1 does not.
    for (const Case& c : cases) {
        GcResetForTest();
        capture.sent.clear();
        LogIn({u"Alpha"});
        // Overrides the 3 that LogIn delivered.
        GcGetAccountState()->loginValue = c.loginValue;
        GcChangeAccountName(u"New@Example", u"pw");
        const LocalPeerMessage* c5 = capture.LastSent(5);
        ASSERT_NE(c5, nullptr);
        u8 current[20], proof[20], fresh[20];
        GcLoginHash(u"tester@example", u"pw", current);
        GcAuthDigest(c5->U32(1), GcAuthGetNonce(), current, proof);
        // The digest depends on the account name as well as the password, so a new name needs a
        // new digest although the password stays the same. The message proves the old digest and
        // carries the new one.
        GcLoginHash(u"new@example", u"pw", fresh);
        EXPECT_EQ(c5->Bytes(2), std::vector<u8>(proof, proof + 20));
        EXPECT_EQ(c5->Bytes(3), std::vector<u8>(fresh, fresh + 20));
        EXPECT_EQ(c5->Text(4), u"new@example");
        Deliver({3, c5->U32(0), 0});
        GcPumpRequests();
        char16_t name[64];
        GcGetAccountName(name, 64);
        EXPECT_EQ(std::u16string(name), c.renamed ? u"new@example" : u"tester@example");
        EXPECT_EQ(capture.LastEvent(GC_EVENT_ACCOUNT_RENAMED)->data.size(), 260u);
    }
}

TEST_F(RequestLayer, RenameResultsCarryTheNewNameFirst) {
    // The select screen's dialogs read events 37 and 203 as {result, new name, old name}.
    for (u32 event : {u32(GC_EVENT_CHARACTER_RENAMED), u32(GC_EVENT_CHARACTER_RENAMED_PAID)}) {
        // Each round starts from a fresh login, because the first rename has already changed the
        // character list.
        GcResetForTest();
        capture.sent.clear();
        LogIn({u"Alpha"});
        if (event == GC_EVENT_CHARACTER_RENAMED)
            GcRenameCharacter(u"Alpha", u"Omega");
        else
            GcRenameCharacterPaid(u"Alpha", u"Omega");
        ASSERT_FALSE(capture.sent.empty());
        Deliver({3, capture.sent.back().U32(0), 0});
        GcPumpRequests();
        const Event* e = capture.LastEvent(event);
        ASSERT_NE(e, nullptr);
        // 4 bytes of result and two names of 20 units: 4 + 40 = 44 is where the old name starts,
        // and 44 + 40 = 84 is the end.
        ASSERT_EQ(e->data.size(), 84u);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(e->data.data() + 4)), u"Omega") << event;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(e->data.data() + 44)), u"Alpha") << event;
    }
}

TEST_F(RequestLayer, EveryOperationSendsItsMessage) {
    LogIn({u"Alpha"});
    const u32 words[3] = {1, 2, 3};
    const u32 values[5] = {1, 2, 3, 4, 5};
    const char16_t* texts[16] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h",
                                 u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"};
    const u8 record[16] = {7};
    const u8 look[2] = {1, 2};
    struct Case {
        const char* name;
        std::function<void()> make;
        u32 code;
        u32 event;
        u32 size;
    } cases[] = {
        {"validation", [] { GcRequestValidation(); }, 23, GC_EVENT_VALIDATION, 4},
        {"check name", [] { GcCheckAccountName(u"Name"); }, 24, GC_EVENT_NAME_CHECKED, 132},
        {"password", [] { GcChangePassword(u"o", u"n"); }, 25, GC_EVENT_PASSWORD_CHANGED, 132},
        {"details set", [&] { GcSetAccountDetails(texts); }, 40, GC_EVENT_ACCOUNT_DETAILS_SET, 4},
        {"details", [] { GcGetAccountDetails(); }, 34, GC_EVENT_ACCOUNT_DETAILS, 380},
        {"districts", [] { GcRequestDistrictCounts(1, 2, 3); }, 11, GC_EVENT_DISTRICT_COUNTS, 64},
        {"select", [] { GcSelectCharacter(u"Alpha"); }, 10, GC_EVENT_CHARACTER_SELECTED, 88},
        {"create", [&] { GcCreateCharacter(u"Gamma", record, 2, look); }, 9, GC_EVENT_CHARACTER_CREATED, 112},
        {"rename", [] { GcRenameCharacter(u"Alpha", u"Omega"); }, 42, GC_EVENT_CHARACTER_RENAMED, 84},
        {"paid rename", [] { GcRenameCharacterPaid(u"Omega", u"Alpha"); }, 55,
         GC_EVENT_CHARACTER_RENAMED_PAID, 84},
        {"friend", [] { GcFriendRequest(u"Pal", 3); }, 12, GC_EVENT_FRIEND, 88},
        {"friend 2", [] { GcFriendRequest2(u"Pal", u"Other", 3); }, 26, GC_EVENT_FRIEND, 88},
        {"store open", [] { GcStoreOpen(4); }, 29, GC_EVENT_STORE, 4},
        {"catalogue", [] { GcStoreGetCatalogueUnlinked(); }, 48, GC_EVENT_STORE_CATALOGUE, 10768},
        {"store account", [&] { GcStoreCreateAccount(values, texts); }, 31, GC_EVENT_STORE, 8},
        {"store login", [] { GcStoreLogin(u"user", u"pin"); }, 36, GC_EVENT_STORE, 8},
        {"purchase", [&] { GcStorePurchase(3, words, 2, words, values, texts, u"4111111111111111", u"123"); },
         54, GC_EVENT_STORE_PAYMENT, 36},
        {"phone", [] { GcStorePhonePurchase(1, 2, 3, u"555"); }, 51, GC_EVENT_STORE_PHONE, 36},
        {"phone query", [] { GcStorePhoneQuery(1, 2); }, 52, GC_EVENT_STORE_PHONE_QUERY, 92},
        {"quote", [&] { GcStoreGetQuote(3, words, 0, nullptr); }, 43, GC_EVENT_STORE_QUOTE, 168},
        {"store close", [] { GcStoreClose(); }, 45, GC_EVENT_STORE_CLOSED, 4},
        {"kind 37", [] { GcRequestKind37(); }, 53, GC_EVENT_KIND37, 8},
        {"code", [] { GcSendCode(u"12345"); }, 50, GC_EVENT_CODE_SENT, 4},
        {"delete", [] { GcDeleteCharacter(u"Gamma"); }, 7, GC_EVENT_CHARACTER_DELETED, 44},
    };
    // The order of the table matters. "rename" turns Alpha into Omega and "paid rename" turns it
    // back, "create" adds Gamma and "delete" removes it at the end, so a row moved or taken out
    // can break the checks after the loop.
    for (const Case& c : cases) {
        capture.sent.clear();
        capture.events.clear();
        c.make();
        // Each operation sends exactly one message before any pump, which is possible because the
        // previous case left the queue empty.
        ASSERT_EQ(capture.sent.size(), 1u) << c.name;
        EXPECT_EQ(capture.sent[0].code, c.code) << c.name;
        // A plain result 0 is enough to finish each kind. Kinds that would normally receive data
        // first still post an event of their full size.
        Deliver({3, capture.sent[0].U32(0), 0});
        GcPumpRequests();
        const Event* e = capture.LastEvent(c.event);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->data.size(), c.size) << c.name;
        EXPECT_EQ(GcQueueCount(), 0u) << c.name;
    }
    EXPECT_EQ(capture.slotMismatches, 0u);
    GcCharacterEntry entry;
    GcGetCharacterByName(u"Alpha", &entry);  // renamed there and back
    EXPECT_EQ(std::u16string(entry.name), u"Alpha");
    GcGetCharacterByName(u"Gamma", &entry);
    // A deleted character keeps its entry, marked with status 3600, rather than leaving the list.
    EXPECT_EQ(entry.status, 3600u);
    // The purchase sends the card only enciphered; the plain field holds its last four digits.
    GcStorePurchase(0, nullptr, 0, nullptr, values, texts, u"4111111111111234", u"999");
    const LocalPeerMessage* c54 = capture.LastSent(54);
    ASSERT_NE(c54, nullptr);
    EXPECT_EQ(c54->Text(7), u"1234");
    // The second of the sixteen texts; they are all different, so the letter shows which one was
    // placed in this slot.
    EXPECT_EQ(c54->Text(8), u"b");
    Deliver({3, c54->U32(0), 0});
    GcPumpRequests();

    // Account creation starts from an empty account.
    GcCreateAccount(u"New@Example", u"pw", u"TEXT");
    const LocalPeerMessage* c3 = capture.LastSent(3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->Text(1), u"new@example");
    // The third argument is lowered to small letters just like the account name.
    EXPECT_EQ(c3->Text(3), u"text");
    // The old characters are gone as soon as the request is made, before any reply has come.
    EXPECT_EQ(GcGetCharacterCount(), 0u);
    // The text of message 4 is held until the request completes and then appears in the created
    // event at offset 28.
    Deliver({4, c3->U32(0), uptr(u"welcome")});
    Deliver({3, c3->U32(0), 0});
    GcPumpRequests();
    const Event* created = capture.LastEvent(GC_EVENT_ACCOUNT_CREATED);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->data.size(), 184u);
    EXPECT_EQ(TextAt(created->data, 28, 64), u"welcome");
    EXPECT_EQ(capture.slotMismatches, 0u);
}

TEST_F(RequestLayer, ServerOtherThanAuthOrGameIsMisuse) {
    // Without the hook the call reaches the real status function, which accepts only the auth and
    // the game server and ends the process with code 1 for server 1.
    GcSetStatusHookForTest(nullptr);
    u32 identity;
    EXPECT_EXIT(GcServerStatus(1, &identity), testing::ExitedWithCode(1), "");
}

}  // namespace

TEST_F(RequestLayer, AcceptedAgreementIsKeptWhileReadyAndNothingIsSent) {
    // The return value is the connection status. The number is stored at status 0 alone; with 58
    // or -1 the caller gets that status back and the stored 3 remains.
    EXPECT_EQ(GcAcceptEula(3), 0);
    EXPECT_EQ(GcGetAcceptedEula(), 3u);
    s_authStatus = 58;
    EXPECT_EQ(GcAcceptEula(4), 58);
    s_authStatus = -1;
    EXPECT_EQ(GcAcceptEula(5), -1);
    EXPECT_EQ(GcGetAcceptedEula(), 3u);
    EXPECT_TRUE(capture.sent.empty());
}
