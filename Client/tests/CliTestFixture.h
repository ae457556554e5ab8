// The client modules' test fixture: the session task with the frame system on the recording device,
// the game connection to the local test peer on 127.0.0.1 (the modules' tables mirrored on the
// peer's side), the real download front end over a recording file client, and a frame that records
// every UI message of the modules with its payload words.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Client/CliFrame.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/tests/FrTestDevice.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcGame.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Net/Session/tests/GcGameTestSupport.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/TextParse.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace clitest {

// One UI message as a subscriber saw it during the broadcast.
struct Heard {
    u32 code;
    bool null;
    std::vector<u32> words;
    bool operator==(const Heard&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Heard& h) {
    o << std::hex << h.code << (h.null ? " null" : "") << " {";
    for (u32 w : h.words) o << " " << w;
    return o << " }";
}

inline std::vector<Heard> g_heard;
// Payload words by UI code; the recorder subscribes to each. A code whose payload is the value
// itself records that value as its one word.
inline constexpr u32 PAYLOAD_IS_VALUE = 0xFFFFFFFFu;
inline std::map<u32, u32> g_payloadWords;
inline HandleRecord* g_device = nullptr;
inline u32 g_frame = 0;

inline u32 Recorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    Heard h{msg->code, value == 0, {}};
    if (g_payloadWords.count(msg->code) && g_payloadWords[msg->code] == PAYLOAD_IS_VALUE) {
        h.words = {u32(value)};
    } else if (value) {
        const u32 n = g_payloadWords.count(msg->code) ? g_payloadWords[msg->code] : 0;
        h.words.resize(n);
        // A payload of no listed words copies nothing (an empty vector has no storage to copy into).
        if (n) std::memcpy(h.words.data(), reinterpret_cast<const void*>(value), 4 * n);
    }
    g_heard.push_back(h);
    return 0;
}

// The file client behind the real download front end: what it was asked for.
struct FileRequest {
    std::vector<u32> ids;
    u32 flags;
    bool operator==(const FileRequest&) const = default;
};
inline std::vector<FileRequest> g_files;
inline u32 g_fcStatus = FC_STATUS_CONNECTED;
inline const DnFileClientOps kFileClient = {
    [](ExeArchiveFile*, u32) {},
    [] {},
    [](const u32* ids, u32 count, u32 flags) {
        g_files.push_back({std::vector<u32>(ids, ids + count), flags});
        return u32(100 + g_files.size());
    },
    [](u32) {},
    [](u32) { return u32(FC_STATUS_CONNECTED); },
    [](FcProgress* p) {
        *p = FcProgress{};
        return g_fcStatus;
    },
    [](u32) {},
    [] { return 0u; },
};
// What the file client receives for DnRequestFiles flags 0x14 and 0x10.
inline constexpr u32 FC_ITEM_FILES = 2 | FC_REQUEST_NO_DEPS;
inline constexpr u32 FC_COMPOSITE_FILES = 2;

// With the whole session layer (GcStartup: the authentication side too) instead of the game side
// only; the frame loop then flushes the connections as the client's does.
inline bool g_fullSession = false;
inline u16 g_authPort = 0;  // the authentication server the full session connects to
inline void FlushEachFrame(EvtDispatchState*, const void*) {
    GcFlushConnections();
}

inline void TaskSide() {
    FrameSystemInit(g_device);
    if (g_fullSession) {
        const ExeAddr auth = Loopback(g_authPort);
        GcConnSetFixedAddress(&auth);
        GcStartup(g_gameTestPort);
        EvtRegisterHandler(EVT_GROUP_FRAME, FlushEachFrame, 0);
    } else {
        GcGameTestSessionStart();
    }
    g_frame = FrameCreate(0, 0, 0, Recorder, 0, nullptr);
    for (const auto& [code, words] : g_payloadWords) FrameSubscribe(g_frame, code);
}

// A coded string as (text id, numeric arguments as {kind, value}).
// Server messages as they travel, written by hand: little-endian, texts as a u16 length and the
// characters.
struct Wire {
    std::vector<u8> bytes;
    Wire& U8(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    Wire& U16(u32 v) { return U8(v).U8(v >> 8); }
    Wire& U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Wire& Block(const u8* data, u32 size) {
        bytes.insert(bytes.end(), data, data + size);
        return *this;
    }
    Wire& Text(const std::u16string& s) {
        U16(u32(s.size()));
        for (char16_t c : s) U16(c);
        return *this;
    }
};

struct Decoded {
    u32 id = 0;
    std::vector<std::pair<u32, u32>> numbers;
    bool operator==(const Decoded&) const = default;
};
inline Decoded DecodeCoded(const TextWord* coded) {
    Decoded d;
    if (!coded || !TextIsValid(coded)) return d;
    const TextWord* term = coded + TextGetLength(coded);
    u64 key = 0;
    const TextWord* p = TextReadHead(coded, term, &d.id, &key);
    while (p && p < term && IsParamNumeric(*p)) {
        const u32 kind = *p - 0x100;
        u32 v = 0;
        p = TextReadValue(p + 1, term, &v);
        d.numbers.push_back({kind, v});
    }
    return d;
}

// Mirrors a module's tables on the test peer's game server.
inline void MirrorTables(CliSendTableProc send, CliRecvTableProc recv) {
    u32 sendCount, recvCount;
    const MsgSendEntry* s = send(&sendCount);
    const MsgRecvEntry* r = recv(&recvCount);
    LocalGameServer::AddClientTables(s, sendCount, r, recvCount);
}

// The same, once per process: the peer keeps what it was given across the tests of a program.
inline void MirrorTablesOnce(CliSendTableProc send, CliRecvTableProc recv) {
    static std::set<CliSendTableProc> mirrored;
    if (mirrored.insert(send).second) MirrorTables(send, recv);
}

class CliFixture : public testing::Test {
protected:
    // Each module: its registration call (once per process) and its tables for the peer.
    virtual void RegisterModule() = 0;
    virtual void MirrorModule() = 0;
    virtual std::map<u32, u32> PayloadWords() = 0;

    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            registered = true;
            AgPropRegister();
            RegisterModule();
        }
        MirrorModule();
        g_payloadWords = PayloadWords();
        g_heard.clear();
        g_files.clear();
        g_fcStatus = FC_STATUS_CONNECTED;
        DnResetForTest();
        DnSetFileClientForTest(&kFileClient);
        DnInit(true);
        GcConnResetForTest();
        GrPerfResetForTest();
        ASSERT_TRUE(server.Start());
        g_gameTestPort = server.Port();
        g_device = FrTestDeviceCreate();
        StartTestTask(false, TaskSide);
        LocalPeerLoopbackAddress(1, address);
    }

    void TearDown() override {
        if (g_fullSession)
            RunInTask([] { GcShutdown(); });
        else
            GcGameTestSessionStop();
        StopTestTask();
        RunFrameShutdown();
        GcSetSessionTaskForTest(nullptr);
        GcConnResetForTest();
        server.Stop();
        FrTestDeviceDestroy(g_device);
        g_device = nullptr;
        DnResetForTest();
        DnSetFileClientForTest(nullptr);
    }

    static void RunFrameShutdown() { FrameSystemShutdown(); }

    // Connects the game connection and waits until it is established.
    void Connect() {
        const u32 before = CountEvents(GC_EVENT_GAME_CONNECTED);
        RunInTask([this] { GcConnectGameServer(11, 22, address, 33, 44, 55); });
        ASSERT_TRUE(RunUntil([before] { return CountEvents(GC_EVENT_GAME_CONNECTED) == before + 1; }));
        ASSERT_NE(GcGetGameConnection(), nullptr);
        ASSERT_TRUE(RunUntil([] { return MsgConnGetState(GcGetGameConnection()) == 2; }));
        answered = server.CountOf(10);
    }

    // Sends a server message, then S12, and waits for the client's C10: the message was handled.
    void Deliver(std::initializer_list<uptr> slots) {
        ASSERT_TRUE(server.Send(slots));
        ASSERT_TRUE(server.Send({12}));
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); })) << "message " << *slots.begin();
    }

    void DeliverSlots(const std::vector<uptr>& slots) {
        ASSERT_TRUE(server.SendSlots(slots.data(), u32(slots.size())));
        ASSERT_TRUE(server.Send({12}));
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); })) << "message " << slots[0];
    }

    // Sends a message the client must refuse: the connection closes and S12 gets no answer.
    void DeliverRefused(std::initializer_list<uptr> slots) {
        ASSERT_TRUE(server.Send(slots));
        server.Send({12});
        ExpectBroken();
    }
    void DeliverRaw(const std::vector<u8>& plain) { ASSERT_TRUE(server.SendRaw(plain)); }
    // Sends hand-written messages, then S12, and waits for the client's C10: all were handled.
    void DeliverWire(Wire w) {
        w.U16(12);
        DeliverRaw(w.bytes);
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
        ASSERT_NE(GcGetGameConnection(), nullptr);
    }
    void ExpectBroken() {
        EXPECT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }));
        EXPECT_EQ(server.CountOf(10), answered);
    }

    // Runs `work` on the task, in its property set.
    static void InTask(std::function<void()> work) { RunInTask(std::move(work)); }

    std::vector<Heard> HeardOf(u32 code) const {
        std::vector<Heard> out;
        for (const Heard& h : g_heard)
            if (h.code == code) out.push_back(h);
        return out;
    }

    LocalGameServer server;
    u8 address[24];
    u32 answered = 0;
};

}  // namespace clitest
