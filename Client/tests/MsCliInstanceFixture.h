// The mission module's instance groups against the local test peer on 127.0.0.1: the game connection
// with the mission and party tables, the task's recorded clock started above 0, and a recorder of
// the UI messages whose payloads carry texts (decoded as (text id, numbers) during the broadcast).
#pragma once
#include <string>

#include "Base/rtl/Time.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/tests/CliTestFixture.h"
#include "Text/ConstSkill.h"

namespace msinst {

// A text-carrying UI message as heard during its broadcast.
struct Seen {
    u32 code = 0;
    clitest::Decoded text;
    std::u16string raw;  // the coded words, empty for null
    clitest::Decoded second;
    bool secondNull = true;
    std::vector<u32> words;  // the payload's numbers
};
inline std::vector<Seen> g_seen;

inline std::u16string Raw(const TextWord* t) {
    return t ? std::u16string(t, TextGetLength(t) - 1) : std::u16string();
}

inline u32 TextRecorder(const FrameMsg* msg, uptr value, uptr out) {
    Seen s{msg->code, {}, {}, {}, true, {}};
    switch (msg->code) {
        case MS_UI_MATCH_NOTICE: {
            const auto* p = reinterpret_cast<const MsCliMatchNotice*>(value);
            s.text = clitest::DecodeCoded(p->text);
            s.raw = Raw(p->text);
            s.words = {p->text != nullptr, p->icon, p->index, p->remaining};
            break;
        }
        case MS_UI_CLOCK_SHOWN: {
            const auto* p = reinterpret_cast<const MsCliClockShown*>(value);
            s.text = clitest::DecodeCoded(p->caption);
            s.raw = Raw(p->caption);
            s.words = {p->show0, p->show1};
            break;
        }
        case MS_UI_NOTICE_LINE: {
            const auto* p = reinterpret_cast<const MsCliNoticeLine*>(value);
            s.text = clitest::DecodeCoded(p->text);
            s.raw = Raw(p->text);
            s.second = clitest::DecodeCoded(p->second);
            s.secondNull = p->second == nullptr;
            s.words = {p->colour};
            break;
        }
        case MS_UI_SCORE_SET: {
            const auto* p = reinterpret_cast<const MsCliScoreShown*>(value);
            const MsCliScoreValues& v = *p->values;
            s.text = clitest::DecodeCoded(v.caption1);
            s.second = clitest::DecodeCoded(v.caption2);
            s.secondNull = v.caption2 == nullptr;
            s.words = {p->index, v.flags, v.limit, v.value1, v.value2, v.byte1, v.byte2, v.caption1 != nullptr};
            break;
        }
        case MS_UI_PROGRESS_REMOVED: {
            // Whether the entry is still there while windows hear of its removal.
            const u32 index = reinterpret_cast<const MsCliValues*>(value)->v[0];
            MsCliProgressRecord r;
            s.words = {index, MsCliGetProgress(index, &r)};
            break;
        }
        default: return FrameDefaultProc(msg, value, out);
    }
    g_seen.push_back(s);
    return 0;
}

// The first map of the synthetic constant table with this type.
inline u32 MapOfType(u32 type) {
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if (ConstMissionGet(id)->mapType == type) return id;
    ADD_FAILURE() << "no map of type " << type;
    return 0;
}

// The recorded clock starts here, so that a stored time of 0 still means never.
inline constexpr u32 CLOCK_START_MS = 100000;

class Fixture : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { clitest::MirrorTables(PartyCliSendTable, PartyCliRecvTable); }
    std::map<u32, u32> PayloadWords() override {
        return {
            {MS_UI_CLOCK_REMOVED, 0},   {MS_UI_CLOCK_SHOWN, 2},      {MS_UI_PROGRESS_ADDED, 1},
            {MS_UI_PROGRESS_REMOVED, 1}, {MS_UI_PROGRESS_CHANGED, 1}, {MS_UI_GAMES, 0},
            {MS_UI_FEATS, 2},           {MS_UI_TEAMS, 0},            {MS_UI_LIST_READY, 0},
            {MS_UI_GAME_TEAMS, 2},      {MS_UI_MATCH_NOTICE, 0},     {MS_UI_SCORE_SET, 1},
            {MS_UI_SCORE_REMOVED, 1},   {MS_UI_NOTICE_LINE, 0},
        };
    }

    void SetUp() override {
        // The base registers the modules once per program, for whichever fixture comes first: the slots
    // this fixture's teardown reaches are registered before every test (again is harmless).
        AcctCliRegisterSlot();
        CharCliRegisterSlot();
        clitest::CliFixture::SetUp();
        g_seen.clear();
        InTask([] {
            const u32 frame = FrameCreate(0, 0, 0, TextRecorder, 0, nullptr);
            for (u32 code : std::initializer_list<u32>{MS_UI_MATCH_NOTICE, MS_UI_CLOCK_SHOWN, MS_UI_NOTICE_LINE, MS_UI_SCORE_SET,
                             MS_UI_PROGRESS_REMOVED})
                FrameSubscribe(frame, code);
            TimeAdvanceRecorded(CLOCK_START_MS);
        });
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // Reads (or changes) the module in the task's property set.
    template <class F>
    static auto Ctx(F f) {
        decltype(f()) out{};
        InTask([&] { out = f(); });
        return out;
    }
    static void Do(std::function<void()> f) { InTask(std::move(f)); }
    static u32 Now() {
        return Ctx([] { return TimeGetMs(); });
    }
    static void Advance(u32 ms) {
        Do([ms] { TimeAdvanceRecorded(ms); });
    }
    // A coded string of the text id with one number, as a server would send it.
    static std::u16string Coded(u32 id, u32 number) {
        return Ctx([=] { return std::u16string(Raw(TextMakeArgs(id, TEXT_ARG_NUM1, number, TEXT_ARG_END))); });
    }

    void Enter(u32 mapType, u32 instanceType, u32 observer = 0) {
        Deliver({408, 1, MapOfType(mapType), instanceType, 1, 0, observer});
    }

    std::vector<Seen> SeenOf(u32 code) const {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.code == code) out.push_back(s);
        return out;
    }
    std::vector<u32> Codes() const {
        std::vector<u32> out;
        for (const clitest::Heard& h : clitest::g_heard) out.push_back(h.code);
        return out;
    }
    u32 Count(u32 code) const { return u32(HeardOf(code).size()); }
    // Runs a request in the task, flushes it, and waits until the peer has everything sent before.
    void Request(std::function<void()> f) {
        Do([&] {
            f();
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        ASSERT_TRUE(server.Send({12}));
        ++answered;
        ASSERT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
    }
    // The client messages of a code that the peer has received.
    std::vector<std::vector<u32>> Sent(u32 code, u32 fields) {
        std::vector<std::vector<u32>> out;
        for (const LocalPeerMessage& m : server.Messages())
            if (m.code == code) {
                std::vector<u32> w;
                for (u32 i = 0; i < fields; ++i) w.push_back(m.U32(i));
                out.push_back(w);
            }
        return out;
    }
};

}  // namespace msinst
