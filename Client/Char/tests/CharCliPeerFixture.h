// The character module against the local test peer's game server on 127.0.0.1: its tables
// registered for the test, the recording fakes as its services, the preference store started, a
// frame that hears its UI messages. The program clock is the test task's recorded clock: it moves
// on with every pass of the task, and a test may set it.
#pragma once
#include <cstring>
#include <map>
#include <vector>

#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/CliTestFixture.h"
#include "Client/tests/support/CharFakes.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Os/PrApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace charpeer {

// Broadcasts whose argument is the value itself: {code, value}.
inline std::vector<std::pair<u32, uptr>> g_values;
inline u32 ValueRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    g_values.emplace_back(msg->code, value);
    return 0;
}

inline u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

class CharPeerTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {}
    void MirrorModule() override {}  // the peer serves the character tables already
    std::map<u32, u32> PayloadWords() override {
        constexpr u32 V = clitest::PAYLOAD_IS_VALUE;
        return {
            {UI_MSG_ATTRIBUTE_HIDDEN, 2},         {UI_MSG_ATTRIBUTE_POINTS, 2},
            {UI_MSG_ATTRIBUTE_POINT_TOTAL, 2},    {UI_MSG_ATTRIBUTE_CHANGED, 1},
            {UI_MSG_SKILL_COPY_ADDED, 3},         {UI_MSG_SKILL_SIGNAL, 0},
            {UI_MSG_SKILLBAR_CHARGE_GAINED, 2},   {UI_MSG_SKILLBAR_CHARGES_CHANGED, 1},
            {UI_MSG_SKILLBAR_SLOT_FLAG, 3},       {UI_MSG_SKILL_PENDING_CHANGED, 4},
            {UI_MSG_SKILLBAR_ACTIVE_SLOT, 4},     {UI_MSG_SKILL_RECHARGE, 5},
            {UI_MSG_SKILLBAR_CHANGED, 1},         {UI_MSG_KNOWN_SKILLS_REPLACED, 0},
            {UI_MSG_SKILL_COPY_REMOVED, 2},       {UI_MSG_CONTROLLED_STOPPED, 0},
            // Records that hold a pointer after their first word record that word only.
            {UI_MSG_BUFF_ADDED, 1},               {UI_MSG_BUFF_EXTENDED, 3},
            {UI_MSG_BUFF_REMOVED, V},             {UI_MSG_BUFF_SOURCE_ADDED, 1},
            {UI_MSG_BUFF_SOURCE_REMOVED, 2},      {UI_MSG_PET_ADDED, 2},
            {UI_MSG_PET_REMOVED, V},              {UI_MSG_PET_AI_MODE, 2},
            {UI_MSG_PET_TARGET, 2},               {UI_MSG_PET_NAME_CHANGED, V},
            {UI_MSG_HERO_ACTIVATED, 9},           {UI_MSG_HERO_ADDED, 10},
            {UI_MSG_HERO_AI_MODE, 9},             {UI_MSG_HERO_DEACTIVATED, 9},
            {UI_MSG_HERO_DISABLED, 10},           {UI_MSG_HERO_ENABLED, 10},
            {UI_MSG_HERO_MODEL_CHANGED, 10},      {UI_MSG_HERO_TARGET, 9},
            {UI_MSG_HERO_MOVE_POINT, 5},          {UI_MSG_MORALE, 2},
            {UI_MSG_PLAYER_LINK_CHANGED, V},      {UI_MSG_OBSERVER_TEAMS, 1},
            {UI_MSG_STAT_CHANGED, V},             {UI_MSG_VISIBILITY_FLAGS, 2},
            {UI_MSG_EFFECT_VALUES, 2},            {UI_MSG_PARTY_VALUE, 1},
            {UI_MSG_ACCOUNT_TIMER_WARNING, 3},    {UI_MSG_AGENT_INIT_REPORTING, 0},
            // Pointers to records with texts: heard by their value only.
            {UI_MSG_PLAYER_RECORD_CREATED, V},    {UI_MSG_PLAYER_RECORD_NAME, V},
            {UI_MSG_PLAYER_RECORD_VALUES, V},     {UI_MSG_ANNOUNCEMENT, V},
            {UI_MSG_STAT_COUNTER_1, 0},           {UI_MSG_STAT_COUNTER_3, 0},
            {UI_MSG_STAT_COUNTER_11, 0},          {UI_MSG_STAT_COUNTER_5, 0},
            {UI_MSG_QUEST_UPDATED, 7},            {UI_MSG_QUEST_DETAILS, 7},
            {UI_MSG_QUEST_MARKER, 7},             {UI_MSG_QUEST_REMOVED, 1},
            {UI_MSG_QUEST_ACTIVE, 7},             {UI_MSG_QUEST_MARKER_SET, 7},
            {UI_MSG_QUEST_REWARD, 2},             {UI_MSG_REWARD_SHOWN, 2},
            {UI_MSG_LOCATION_REWARD, 2},          {UI_MSG_QUEST_ENTRY_ADDED, 1},
            {UI_MSG_QUEST_ENTRY_FLAGGED, 1},      {UI_MSG_QUEST_ENTRY_TEXT, 1},
            {UI_MSG_AGENT_NAME, 1},               {UI_MSG_AGENT_SET_ADDED, 1},
            {UI_MSG_AGENT_SET_REMOVED, 1},        {UI_MSG_PLAYER_VALUE, 2},
            {UI_MSG_TITLE_CHANGED, V},            {UI_MSG_PROGRESS_ITEM, 2},
            {UI_MSG_PROGRESS_SETS, 0},            {UI_MSG_PROGRESS_REWARD, 2},
        };
    }

    void SetUp() override {
        AgPropRegister();
        AgMsgRegister();
        CharMsgRegister();
        CharCliRegisterSlot();
        const CharServices services = fakes.Services();
        CharSetServices(&services);
        g_values.clear();
        clitest::CliFixture::SetUp();
        InTask([] {
            PrSetServices(nullptr);
            PrStartup();
            const u32 f = FrameCreate(0, 0, 0, ValueRecorder, 0, nullptr);
            FrameSubscribe(f, UI_MSG_SKILL_LEARNED);
            FrameSubscribe(f, UI_MSG_SKILL_PREFS_SET);
        });
        Connect();
    }
    void TearDown() override {
        clitest::CliFixture::TearDown();
        CharMsgUnregister();
        AgMsgUnregister();
        CharSetServices(nullptr);
        AgSetServices(nullptr);
    }

    CharCliContext* Ctx() { return CharCliGetContext(); }  // in the task only

    template <class T>
    T Read(const std::function<T()>& read) {
        T value{};
        InTask([&] { value = read(); });
        return value;
    }
    u32 Now() {
        return Read<u32>([] { return TimeGetMs(); });
    }
    // In the task only: moves the program clock on to `ms` (wrapping).
    static void SetClock(u32 ms) { TimeAdvanceRecorded(ms - TimeGetMs()); }
    // The slot's recharge end, checked against the clock readings before and after its message.
    void ExpectEndAfter(u32 agent, u32 slot, u32 before, u32 after, u32 ms) {
        const u32 end = BarOf(agent).slots[slot].rechargeEnd;
        EXPECT_GE(i32(end - (before + ms)), 0) << end;
        EXPECT_LE(i32(end - (after + ms)), 0) << end;
    }
    // The query and the clock read in one pass: exact.
    u32 LeftExactly(u32 agent, u32 slot) {
        u32 left = 0, end = 0, now = 0;
        InTask([&] {
            left = CharCliGetSkillRechargeLeft(agent, slot);
            end = CharFind(Ctx()->m_skillbars, agent)->slots[slot].rechargeEnd;
            now = TimeGetMs();
        });
        if (end != 0 && end != CHAR_RECHARGE_DISABLED && i32(end - now) > 0) {
            EXPECT_EQ(left, end - now);
        }
        return left;
    }

    // 219: the bar of `agent` from the peer.
    void LoadBar(u32 agent, std::vector<u32> skills, std::vector<u32> copies, u32 create) {
        DeliverSlots({219, agent, skills.size(), uptr(skills.data()), copies.size(), uptr(copies.data()), create});
    }
    CharCliSkillbar BarOf(u32 agent) {
        CharCliSkillbar copy;
        InTask([&] {
            if (const CharCliSkillbar* b = CharFind(Ctx()->m_skillbars, agent)) {
                copy.agentId = b->agentId;
                std::memcpy(copy.slots, b->slots, sizeof copy.slots);
                copy.slotFlags = b->slotFlags;
                copy.activeSlot = b->activeSlot;
                for (const CharCliPendingUse& u : b->pendingUses) copy.pendingUses.Push(u);
            }
        });
        return copy;
    }
    bool HasBar(u32 agent) {
        return Read<bool>([&] { return CharFind(Ctx()->m_skillbars, agent) != nullptr; });
    }

    // The controlled character: player 1's agent, created through the agent messages.
    void MakeControlled(u32 agent) {
        fakes.playerNumber = 1;
        InTask([&] {
            Ctx()->m_localPlayer = 1;
            CharPlayerGrow(Ctx(), 1).agentId = agent;
        });
        InTask([&] {
            const AgServices map = fakes.MapServices();
            AgSetServices(&map);
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
        });
        AgCreate a;
        a.id = agent;
        a.typeData = 0x30000001;
        DeliverAgent(a);
        ASSERT_TRUE(Read<bool>([] { return CharCliGetContext()->m_controlled != nullptr; }));
    }

    // An agent through the agent messages, in the local view at once.
    void DeliverAgent(const AgCreate& a) {
        const std::vector<u32> words = a.Words();
        DeliverSlots(std::vector<uptr>(words.begin(), words.end()));
        InTask([] { AgAdvanceTime(0); });
    }

    // Flushes what the task sent and waits until the peer holds `count` messages of `code`.
    bool PeerGot(u32 code, u32 count, LocalPeerMessage* last = nullptr) {
        InTask([] {
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        if (!server.WaitForMessage(code, count, 5000, [] { RunTask(1); })) return false;
        return !last || server.Last(code, last);
    }

    std::vector<clitest::Heard> TakeHeard() {
        std::vector<clitest::Heard> h = clitest::g_heard;
        clitest::g_heard.clear();
        return h;
    }

    CharFakes fakes;
};

// Skills of the constant table that fit a rule.
template <class Pred>
u32 FindSkill(Pred pred, u32 after = 0) {
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id)
        if (pred(*ConstSkillGet(id))) return id;
    ADD_FAILURE() << "no skill fits";
    return 1;
}

}  // namespace charpeer
