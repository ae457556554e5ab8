// The chat tests' fixture: the client fixture's task, frame system and game connection to the local
// game peer on 127.0.0.1, plus the authentication session connected to the local authentication
// peer, a private home folder (user data folder and archive), loaded preferences, and a frame that
// keeps every chat text with its channel while the broadcast lasts.
#pragma once
#include <string>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtInternal.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/InTestHome.h"

namespace chattest {

// One chat text or notice broadcast, copied during the broadcast.
struct ChatHeard {
    u32 code;
    u32 channel;             // UI_MSG_CHAT_TEXT
    std::u16string text;     // UI_MSG_CHAT_TEXT: the coded string
    std::vector<u32> words;  // UI_MSG_NOTICE_231
    bool operator==(const ChatHeard&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const ChatHeard& h) {
    o << std::hex << h.code << std::dec << " ch " << h.channel << " [";
    for (char16_t c : h.text) o << " " << std::hex << u32(c);
    return o << " ]" << std::dec;
}

inline std::vector<ChatHeard> g_chat;

inline u32 ChatRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_MSG_CHAT_TEXT) {
        const auto* p = reinterpret_cast<const CtChatText*>(value);
        g_chat.push_back({msg->code, p->channel, std::u16string(p->text), {}});
        return 0;
    }
    if (msg->code == UI_MSG_NOTICE_231) {
        const auto* p = reinterpret_cast<const CtNotice231*>(value);
        g_chat.push_back({msg->code, 0, {}, {p->values[0], p->values[1], p->values[2]}});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// What CommCliPostText broadcasts for a string without player numbers.
inline ChatHeard Posted(u32 channel, const TextWord* coded) {
    return {UI_MSG_CHAT_TEXT, channel, std::u16string(coded), {}};
}

// The client's frame loop flushes the connections once per frame (the session's flush list is not
// made without its full start-up).
inline void FlushOnFrame(EvtDispatchState*, const void*) {
    GcAuthFlushForTest();
    MsgConn* game = GcGetGameConnection();
    if (game && MsgConnGetState(game) == 2) MsgConnFlush(game);
}

inline void NoTimer(void (*)(EvtDispatchState*, const void*), u32, float) {}
inline void NoTimerStop(void (*)(EvtDispatchState*, const void*), u32) {}

class ChatFixture : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CharCliRegisterSlot();
        CommCliRegister();
    }
    void MirrorModule() override {
        static bool mirrored = false;
        if (mirrored) return;
        mirrored = true;
        u32 sendCount, recvCount;
        const MsgSendEntry* send = CommCliSendTable(&sendCount);
        const MsgRecvEntry* recv = CommCliRecvTable(&recvCount);
        LocalGameServer::AddClientTables(send, sendCount, recv, recvCount);
    }
    std::map<u32, u32> PayloadWords() override { return {}; }

    void SetUp() override {
        InTestInit();
        // Preference saves would start task timers that outlive the test.
        static PrServices services{};
        services.timerStart = NoTimer;
        services.timerStop = NoTimerStop;
        PrSetServices(&services);
        PrStartup();
        ParamSetFlag(PARAM_OLDAUTH, 1);
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        GcResetForTest();
        GcAuthResetCachesForTest();
        ASSERT_TRUE(auth.Start());
        clitest::CliFixture::SetUp();
        if (HasFatalFailure()) return;
        ExeAddr fixed = Loopback(auth.Port());
        GcConnSetFixedAddress(&fixed);
        g_chat.clear();
        SndRecordedCalls().clear();
        InTask([] {
            CtFilterResetForTest();
            CommCliClearSent();
            CtChatLogCreate();
            const u32 frame = FrameCreate(0, 0, 0, ChatRecorder, 0, nullptr);
            FrameSubscribe(frame, UI_MSG_CHAT_TEXT);
            FrameSubscribe(frame, UI_MSG_NOTICE_231);
            GcAuthStart();
            EvtRegisterHandler(EVT_GROUP_FRAME, FlushOnFrame, 0);
        });
    }

    void TearDown() override {
        InTask([] {
            CtChatLogDestroy();
            CommCliClearSent();
            EvtUnregisterHandler(EVT_GROUP_FRAME, FlushOnFrame);
        });
        GcGameTestSessionStop();
        InTask([] { GcAuthStop(); });
        StopTestTask();
        RunFrameShutdown();
        GcSetSessionTaskForTest(nullptr);
        GcConnResetForTest();
        server.Stop();
        auth.Stop();
        FrTestDeviceDestroy(clitest::g_device);
        clitest::g_device = nullptr;
        DnResetForTest();
        DnSetFileClientForTest(nullptr);
        archive.Close();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        PrSetServices(nullptr);
    }

    // The authentication connection up, as after start-up.
    void ConnectAuth() {
        u8 none[24] = {};
        InTask([&] { GcAuthConnect(0, none); });
        ASSERT_TRUE(RunUntil([] { return GcIsAuthConnected(); })) << GcGetAuthStatus();
    }

    // Sends an authentication-server message and waits until the session has posted `events` more
    // group-30 events of that type (and the chat handler has seen them).
    void AuthNotice(std::initializer_list<uptr> slots, u32 type, u32 events = 1) {
        const u32 before = CountEvents(type);
        ASSERT_TRUE(auth.Send(slots));
        ASSERT_TRUE(RunUntil([&] { return CountEvents(type) >= before + events; }));
        RunTask(1);
    }

    void PostEvent(u32 type, const std::vector<u8>& data) {
        const u32 before = CountEvents(type);
        ASSERT_TRUE(EvtPostEvent(g_testTask, 0, type, data.data(), u32(data.size())));
        ASSERT_TRUE(RunUntil([&] { return CountEvents(type) > before; }));
    }

    void SetPlayerName(u32 number, const char16_t* name) {
        InTask([&] {
            CharCliContext* c = CharCliGetContext();
            if (c->m_players.Count() <= number) c->m_players.SetCount(number + 1);
            c->m_players[number].displayName.Set(name);
        });
    }

    InTestHome home{"chat"};
    GcTestArchive archive{"chat"};
    LocalAuthServer auth;
};

}  // namespace chattest
