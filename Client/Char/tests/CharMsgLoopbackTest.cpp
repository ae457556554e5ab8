// The character tables end to end against the local game server on 127.0.0.1: the tables' shape,
// every server message at its bounds accepted, unknown codes closing the connection, and the
// senders as the server decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Char/CharMsgLayouts.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Session/tests/GcGameTestSupport.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/tests/ExeTestReport.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

template <class T>
T InTask(const std::function<T()>& work) {
    T value{};
    RunInTask([&] { value = work(); });
    return value;
}

u32 ReadWord(const std::vector<u8>& d, u32 index) {
    u32 v = 0;
    if (4 * index + 4 <= d.size()) std::memcpy(&v, d.data() + 4 * index, 4);
    return v;
}

// The slots of a server message with every field at its bound: numbers all ones in their width,
// texts of N - 1 units, arrays and repeats full.
class BoundMessage {
public:
    explicit BoundMessage(const MsgSendEntry& e) {
        slots.push_back(e.layout[0]);
        u32 groupStart = 0, repeats = 0;
        for (u32 i = 1; i < e.wordCount; ++i) {
            const u32 w = e.layout[i];
            const u32 type = MsgLayoutType(w), n = MsgLayoutCount(w), s = MsgLayoutShift(w);
            switch (type) {
                case 0:
                    slots.push_back(0xFFFFFFFF);
                    break;
                case 2:
                case 3:
                    for (u32 k = 0; k < type; ++k) slots.push_back(0x7F7FFFFF);
                    break;
                case 4:
                    slots.push_back(n == 4 ? 0xFFFFFFFF : (1u << (8 * n)) - 1);
                    break;
                case 7: {
                    auto& text = texts.emplace_back(n - 1, u'x');
                    slots.push_back(uptr(text.c_str()));
                    break;
                }
                case 11: {
                    slots.push_back(n);
                    auto& area = areas.emplace_back(size_t(n) << s, u8(0xA5));
                    pending = uptr(area.data());
                    break;
                }
                case 6:
                    slots.push_back(pending);
                    break;
                case 12:
                    slots.push_back(n);
                    groupStart = i + 1;
                    repeats = n - 1;
                    break;
                default:
                    ADD_FAILURE() << "field type " << type;
            }
            if (i + 1 == e.wordCount && repeats) {
                --repeats;
                i = groupStart - 1;
            }
        }
    }
    std::vector<uptr> slots;

private:
    // Stable addresses: the slots point into them.
    std::deque<std::u16string> texts;
    std::deque<std::vector<u8>> areas;
    uptr pending = 0;
};

void SessionSide() { GcGameTestSessionStart(); }

class CharMsgLoopbackTest : public testing::Test {
protected:
    void SetUp() override {
        GcConnResetForTest();
        GrPerfResetForTest();
        ASSERT_TRUE(server.Start());
        g_gameTestPort = server.Port();
        AgPropRegister();
        AgMsgRegister();
        CharMsgRegister();  // before any connection holds the channel
        CharCliRegisterSlot();  // the handlers update the context
        StartTestTask(false, SessionSide);
        LocalPeerLoopbackAddress(1, address);
    }
    void TearDown() override {
        GcGameTestSessionStop();
        StopTestTask();
        GcSetSessionTaskForTest(nullptr);
        GcConnResetForTest();
        CharMsgUnregister();
        AgMsgUnregister();
        server.Stop();
    }

    void Connect() {
        const u32 before = CountEvents(GC_EVENT_GAME_CONNECTED);
        RunInTask([this] { GcConnectGameServer(11, 22, address, 33, 44, 55); });
        ASSERT_TRUE(RunUntil([before] { return CountEvents(GC_EVENT_GAME_CONNECTED) == before + 1; }));
    }

    // A character agent from the server, in a world that holds it.
    void SendAgent(u32 id, u32 typeData) {
        RunInTask([] {
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
        });
        AgCreate agent;
        agent.id = id;
        agent.typeData = typeData;
        const std::vector<u32> create = agent.Words();
        ASSERT_TRUE(server.SendSlots(std::vector<uptr>(create.begin(), create.end()).data(), u32(create.size())));
    }

    // Runs a sender on the task and waits until the server holds one more message of `code`.
    bool Sent(u32 code, const std::function<void()>& send, LocalPeerMessage* out) {
        const u32 before = server.CountOf(code);
        RunInTask([&] {
            send();
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        if (!server.WaitForMessage(code, before + 1, 5000, [] { RunTask(); })) return false;
        return server.Last(code, out);
    }

    LocalGameServer server;
    u8 address[24];
};

TEST_F(CharMsgLoopbackTest, TablesHold83SendAnd202ReceiveEntriesWithinTheMessageSize) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(channel, nullptr);
    u32 received = 0;
    for (u32 code = 0; code < 300; ++code) {
        const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, code);
        if (!e || code < 49) continue;
        ++received;
        EXPECT_LE(MsgLayoutMeasure(e->layout, e->wordCount, MsgChannelFieldLimit(0, 0, false)), MSG_MAX_MESSAGE)
            << code;
    }
    EXPECT_EQ(charmsg::SERVER_COUNT, received);
    for (u32 code : {79u, 85u, 127u, 142u}) EXPECT_EQ(nullptr, MsgChannelGetRecvEntry(channel, code)) << code;
    MsgChannelRelease(channel);

    std::vector<u32> sendCodes;
    for (const MsgSendEntry& e : charmsg::kClient) {
        sendCodes.push_back(e.layout[0]);
        EXPECT_LE(MsgLayoutMeasure(e.layout, e.wordCount, MsgChannelFieldLimit(0, 0, true)), MSG_MAX_MESSAGE);
    }
    EXPECT_EQ(83u, sendCodes.size());
    for (u32 code = 13; code <= 101; ++code) {
        const bool absent = code == 14 || code == 17 || code == 21 || code == 26 || code == 29 || code == 49;
        EXPECT_EQ(!absent, std::find(sendCodes.begin(), sendCodes.end(), code) != sendCodes.end()) << code;
    }
    // Decoded sizes of a few layouts: texts and arrays take their full room.
    EXPECT_EQ(4u + 64 + 24, MsgLayoutMeasure(charmsg::S49, std::size(charmsg::S49), 4096));
    EXPECT_EQ(4u + 4 + 256, MsgLayoutMeasure(charmsg::C73, std::size(charmsg::C73), 4096));
    // A repeated group of five words; the measure allows one pass over the repeat bound.
    EXPECT_EQ(4u + 4 + 4 + 33 * 20, MsgLayoutMeasure(charmsg::S120, std::size(charmsg::S120), 4096));
}

TEST_F(CharMsgLoopbackTest, EveryServerMessageAtItsBoundsIsAccepted) {
    Connect();
    RunInTask([] { AgAdvanceTime(16); });
    ASSERT_NE(0u, InTask<u32>([] { return AgGetContext()->sinceTick; }));
    RunInTask([] {
        PrSetServices(nullptr);
        PrStartup();
    });
    // Fields whose all-ones value breaks a rule of the message's handler: {code, slot, value}.
    const u32 withinRules[][3] = {{100, 2, 7},   {218, 2, 7},
                                  {215, 2, 0xFFFE}, {215, 3, 0},
                                  {221, 2, CHAR_SKILL_COPIES_LIMIT}, {222, 2, CHAR_SKILL_COPIES_LIMIT},
                                  {59, 2, 0},    {60, 2, 50},
                                  {67, 3, 0},    {239, 1, 14},
                                  {74, 1, 5},    {80, 2, 0},
                                  {86, 1, 5},    {87, 1, 5},
                                  {88, 1, 5},    {89, 1, 5},
                                  {155, 1, 5},   {156, 1, 5},
                                  {178, 2, 0},   {82, 1, 5},
                                  {244, 1, 5},   {247, 1, 5},
                                  {111, 2, 8},   {158, 1, 5},
                                  {160, 2, 5},   {161, 2, 5},
                                  {163, 2, 5},   {164, 2, 5},
                                  {165, 1, 5},   {175, 1, 5},
                                  {175, 2, 7},   {241, 1, 5},
                                  {242, 1, 5},
                                  {122, 1, 0},   {141, 1, 5},
                                  {139, 1, 32},  {139, 2, 16}, {139, 3, 0},
                                  {140, 1, 0},   {140, 2, 0},
                                  {192, 1, 63},  {194, 1, 21}, {194, 2, 1},
                                  {195, 1, 21},  {195, 2, 0},  {169, 4, 1},
                                  // Attack timings and pool levels are finite floats, the timings not 0.
                                  {54, 2, 0x3F800000}, {54, 3, 0x3F800000},
                                  {158, 2, 0},   {158, 3, 0},
                                  // Mannequins: 64 slots of at most five items.
                                  {135, 1, 63},  {135, 3, 5},  {137, 1, 63}};
    // 165 and 175 name a character agent that the server view knows.
    SendAgent(5, 0x20000001);
    // 114 activates a hero of the pool.
    ASSERT_TRUE(server.Send({115, 0xFFFF, 0, 0, 0, 0, 0, 0, 0}));
    // 138 needs a stream that expects its bytes; 198 needs a pending word.
    ASSERT_TRUE(server.Send({139, 32, 16, 256}));
    const u32 pendingWord[1] = {1};
    for (const MsgSendEntry& e : charmsg::kServer) {
        if (e.layout[0] == 198) {
            ASSERT_TRUE(server.Send({132, 1, uptr(pendingWord)}));
        }
        BoundMessage m(e);
        for (const auto& w : withinRules)
            if (w[0] == e.layout[0]) m.slots[w[1]] = w[2];
        ASSERT_TRUE(server.SendSlots(m.slots.data(), u32(m.slots.size()))) << e.layout[0];
    }
    // The agent clock's tick comes after them on the same stream.
    ASSERT_TRUE(server.Send({31, 100}));
    ASSERT_TRUE(RunUntil([] { return InTask<u32>([] { return AgGetContext()->sinceTick; }) == 0; }));
    EXPECT_NE(nullptr, GcGetGameConnection());
    EXPECT_EQ(0u, CountEvents(GC_NOTICE_GAME_CLOSED));
}

TEST_F(CharMsgLoopbackTest, ACodeWithoutAnEntryClosesTheConnection) {
    for (u32 code : {79u, 85u, 127u, 142u}) {
        SCOPED_TRACE(code);
        Connect();
        const u32 closed = CountEvents(GC_NOTICE_GAME_CLOSED);
        ASSERT_TRUE(server.SendRaw({u8(code), 0, 0, 0, 0, 0}, server.ConnectionCount()));
        ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }));
        EXPECT_EQ(closed + 1, CountEvents(GC_NOTICE_GAME_CLOSED));
    }
    // One unit over a text's bound: message 50 with a name of 32 units.
    Connect();
    std::vector<u8> raw = {50, 0, 32, 0};
    raw.resize(raw.size() + 64, 'x');
    ASSERT_TRUE(server.SendRaw(raw, server.ConnectionCount()));
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }));
}

TEST_F(CharMsgLoopbackTest, SendersClampPackAndPickTheirCodes) {
    Connect();
    LocalPeerMessage m;
    u32 skills[12];
    for (u32 i = 0; i < 12; ++i) skills[i] = 100 + i;
    ASSERT_TRUE(Sent(96, [&] { CharMsgSend96(7, 12, skills); }, &m));
    EXPECT_EQ(7u, ReadWord(m.decoded, 1));
    EXPECT_EQ(8u, ReadWord(m.decoded, 2));
    EXPECT_EQ(107u, ReadWord(m.decoded, 10));

    u32 ids[20], values[20];
    for (u32 i = 0; i < 20; ++i) ids[i] = i, values[i] = 1000 + i;
    ASSERT_TRUE(Sent(16, [&] { CharMsgSend16(9, 20, ids, values); }, &m));
    EXPECT_EQ(16u, ReadWord(m.decoded, 2));
    EXPECT_EQ(15u, ReadWord(m.decoded, 2 + 16));
    EXPECT_EQ(16u, ReadWord(m.decoded, 19));
    EXPECT_EQ(1015u, ReadWord(m.decoded, 19 + 16));

    const i16 points[2][2] = {{-1, 2}, {300, -4}};
    ASSERT_TRUE(Sent(47, [&] { CharMsgSend47(5, 2, points); }, &m));
    EXPECT_EQ(2u, ReadWord(m.decoded, 2));
    EXPECT_EQ(0x0002FFFFu, ReadWord(m.decoded, 3));
    EXPECT_EQ(0xFFFC012Cu, ReadWord(m.decoded, 4));

    const u32 a[2] = {11, 12}, b[3] = {21, 22, 23};
    ASSERT_TRUE(Sent(78, [&] { CharMsgSend78(1, 2, 2, a, nullptr, 3, 3, b, nullptr); }, &m));
    EXPECT_EQ(4u * (1 + 1 + 1 + 17 + 1 + 17), m.decoded.size());
    EXPECT_EQ(3u, ReadWord(m.decoded, 20));
    EXPECT_EQ(23u, ReadWord(m.decoded, 24));
    const u8 q[3] = {5, 6, 7};
    ASSERT_TRUE(Sent(81, [&] { CharMsgSend78(1, 2, 2, a, nullptr, 3, 3, b, q); }, &m));
    // kind, value, items (count + 16), quantities (count + 16 bytes), value, items, quantities.
    ASSERT_EQ(4u * (1 + 1 + 1 + 17 + 5 + 1 + 17 + 5), m.decoded.size());
    const u8* first = m.decoded.data() + 4 * 20;
    EXPECT_EQ(2u, ReadWord(m.decoded, 20));
    EXPECT_EQ(1, first[4]);
    EXPECT_EQ(1, first[5]);
    const u8* second = m.decoded.data() + 4 * (25 + 1 + 17);
    EXPECT_EQ(3u, ReadWord(m.decoded, 43));
    EXPECT_EQ(7, second[4 + 2]);

    ASSERT_TRUE(Sent(58, [&] { CharMsgSend58(4, u"a name that is much longer than thirty-two units", u"TAGTAGTAG"); }, &m));
    std::u16string name(reinterpret_cast<const char16_t*>(m.decoded.data() + 8));
    EXPECT_EQ(31u, name.size());
    std::u16string tag(reinterpret_cast<const char16_t*>(m.decoded.data() + 8 + 64));
    EXPECT_EQ(u"TAGTA", tag);
}

std::vector<u8> g_builtRecord;
i32 g_flag48Before = 0;

void KeepAndSend(u32 size, const void* record) {
    const u8* b = static_cast<const u8*>(record);
    g_builtRecord.assign(b, b + size);
    CharCliSendPreferenceData(size, record);
}

TEST_F(CharMsgLoopbackTest, TheCharacterPreferenceRecordGoesAs73WhileConnectedAndIsDroppedOtherwise) {
    RunInTask([] {
        PrServices services{};
        services.charSendPrefs = KeepAndSend;
        PrSetServices(&services);
        PrStartup();
        g_flag48Before = PrGetFlag(48);
        PrSetFlag(48, 0);
        PrBuildRecord(PR_STORE_CHARACTER);  // no connection: nothing goes, nothing fails
    });
    ASSERT_FALSE(g_builtRecord.empty());
    Connect();
    // The record goes only while the controlled character has its record: player 1's agent.
    RunInTask([] { CharCliGetContext()->m_localPlayer = 1; });
    SendAgent(7, 0x30000001);
    ASSERT_TRUE(RunUntil([] {
        return InTask<bool>([] { return CharCliGetContext()->m_controlled != nullptr; });
    }));
    LocalPeerMessage m;
    ASSERT_TRUE(Sent(73, [] { PrBuildRecord(PR_STORE_CHARACTER); }, &m));
    EXPECT_EQ(1u, server.CountOf(73));
    ASSERT_EQ(g_builtRecord.size(), ReadWord(m.decoded, 1));
    EXPECT_EQ(0, std::memcmp(g_builtRecord.data(), m.decoded.data() + 8, g_builtRecord.size()));
    // The preferences outlive the test in this process: the tests after it find the flag as it was.
    RunInTask([] {
        PrSetServices(nullptr);
        PrSetFlag(48, g_flag48Before);
    });
}

}  // namespace
