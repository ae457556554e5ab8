// The agent messages of the game protocol and the clock synchronisation. Every server message is
// checked whole before it changes anything; one that breaks a rule is refused and closes the
// connection.
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Agent/AgMsgLayouts.h"
#include "Net/Msg/MsgApi.h"

namespace {

constexpr f32 kPi = 3.14159265f;
// AgClockRescale slows the clock across the 2000 ms between these two thresholds. Its formula
// holds that span and 32 * 1250 = 40000 as plain numbers, so all of them have to change together.
constexpr u32 kStallMs = 1250;
constexpr u32 kHaltMs = 3250;

// A position field: x and y at `i`, the plane at `planeIndex`.
AgPosition PosOf(const MsgFields& r, u32 i, u32 planeIndex) {
    return AgPosition{r.Float(i), r.Float(i + 1), r.Word(planeIndex), 0};
}

u32 CodeOf(const MsgRecvEntry* entry) { return entry->layout[0]; }

bool Finite(f32 v) { return std::isfinite(v); }
bool FiniteXy(const AgPosition& p) { return Finite(p.x) && Finite(p.y); }
// The finiteness test runs first, so AgIsInBounds is not called with a NaN or an infinity.
bool Inside(const AgPosition& p) { return FiniteXy(p) && AgIsInBounds(p.x, p.y); }
// Id 0 names no agent, and AG_ID_LIMIT itself is already out of range.
bool ValidId(u32 id) { return id != 0 && id < AG_ID_LIMIT; }

// A live agent of the id in both views, or null.
CAgAgent* LivePair(u32 id, CAgAgent** local) {
    // The range test comes before the lookups, so an id taken straight from a message can be
    // passed in. The local pointer is written only on success; callers that need just the server
    // view pass null.
    if (!ValidId(id)) return nullptr;
    CAgAgent* s = AgFindAgent(AG_SERVER, id);
    CAgAgent* l = AgFindAgent(AG_LOCAL, id);
    if (!s || !l || (s->m_flags & AG_FLAG_REMOVED)) return nullptr;
    if (local) *local = l;
    return s;
}

// Server view, and the local view unless the player controls the agent.
template <class Op>
void ServerAndUncontrolledLocal(u32 id, CAgAgent* s, CAgAgent* l, Op op) {
    // For a controlled agent the local view keeps its own state and only the server view follows
    // the message.
    op(s);
    if (!AgTrackIsControlled(id)) op(l);
}

// ---- Handlers ----------------------------------------------------------------------------------------

i32 OnTick(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    // The word is read as signed, so values above 0x7FFFFFFF count as negative and are refused
    // before either clock moves.
    const i32 elapsed = static_cast<i32>(r.Word(1));
    if (elapsed < 0) return MsgRefuse(CodeOf(e), "negative tick");
    AgContext* c = AgGetContext();
    AgTimerAdvance(&c->views[AG_SERVER].timer, elapsed);
    // Restarts the count that AgClockRescale uses to detect a stalled server.
    c->sinceTick = 0;
    // Positive when the local clock is behind the server, negative when it is ahead. The value
    // stands until the next tick or time message, and AgClockRescale picks its rate from it.
    c->lag = AgTimeDiff(c->views[AG_SERVER].timer.now, c->views[AG_LOCAL].timer.now);
    if (c->lag < -10000) {
        // Every pending local event runs to completion; the run carries the clock some 24 days on,
        // so it then takes the server's time, as a lag of 0 says (else the next tick jumps again).
        AgTimerAdvance(&c->views[AG_LOCAL].timer, 0x7FFFFFFF);
        AgTimerSetTime(&c->views[AG_LOCAL].timer, c->views[AG_SERVER].timer.now);
        c->lag = 0;
    }
    // A large gap is closed in one jump: a lag of 1500 runs the local timer 1500 ms on. A lag of
    // 600 stays, and AgClockRescale works it off by running slightly fast.
    if (c->lag > 1000) {
        AgTimerAdvance(&c->views[AG_LOCAL].timer, c->lag);
        c->lag = 0;
    }
    AgNotifyDeliver();
    return 1;
}

i32 OnSetTime(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields r(m);
    // Notifications still waiting (message 35 with id 0 leaves them) go out before the clocks move.
    if (AgNotifyPending()) AgNotifyDeliver();
    AgContext* c = AgGetContext();
    c->lag = 0;
    c->sinceTick = 0;
    // Both views take the same time, which is what makes the lag of 0 set above true.
    AgTimerSetTime(&c->views[AG_LOCAL].timer, r.Word(1));
    AgTimerSetTime(&c->views[AG_SERVER].timer, r.Word(1));
    return 1;
}

// Builds the arguments from the message, runs all checks, and only then creates the agent once per
// view. The order matters: a refusal after the first creation would leave an agent in one view
// without its partner.
i32 OnCreate(const MsgRecvEntry* e, void*, const void* m) {
    const u32 code = CodeOf(e);
    const MsgFields r(m);
    AgCreateArgs a{};
    a.id = r.Word(1);
    a.typeData = r.Word(2);
    a.type = r.Word(3);
    a.flags = r.Word(4);
    a.position = PosOf(r, 5, 7);
    a.facing[0] = r.Float(8);
    a.facing[1] = r.Float(9);
    a.mode = r.Word(10);
    a.maxSpeed = r.Float(11);
    a.speedFactor = r.Float(12);
    a.radius = r.Float(13);
    a.group = r.Word(14);
    a.groupRadius = r.Float(15);
    a.arrival = r.Word(16);
    a.turnEnd = r.Word(17);
    a.lastUpdate = r.Word(18);
    a.detours = r.Word(19);
    a.velocity[0] = r.Float(20);
    a.velocity[1] = r.Float(21);
    a.finalDest = PosOf(r, 22, 24);
    a.target = r.Word(25);
    a.legDest = PosOf(r, 26, 28);

    if (!ValidId(a.id)) return MsgRefuse(code, "agent id out of range");
    // Types count from 1, so type 1 uses types[0]. The range tests must stay ahead of the table
    // access.
    if (a.type < 1 || a.type > 8 || !AgGetContext()->types[a.type - 1].factory)
        return MsgRefuse(code, "agent type without a factory");
    if (!Inside(a.position)) return MsgRefuse(code, "position missing or outside the world bounds");
    if (!Finite(a.facing[0]) || !Finite(a.facing[1])) return MsgRefuse(code, "facing not finite");
    if (a.mode >= 16) return MsgRefuse(code, "movement mode of 16 or more");
    if (!Finite(a.maxSpeed) || a.maxSpeed < 0.0f) return MsgRefuse(code, "maximum speed negative or not finite");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(a.speedFactor >= 0.01f && a.speedFactor <= 1.0f)) return MsgRefuse(code, "speed factor outside [0.01, 1]");
    if (!Finite(a.radius) || a.radius < 0.0f || !Finite(a.groupRadius) || a.groupRadius < 0.0f)
        return MsgRefuse(code, "radius negative or not finite");
    if (a.groupRadius > a.radius) return MsgRefuse(code, "group radius above the radius");
    // An arrival of 0 stands for none, so the destinations and the velocity have to hold up only
    // when it is set.
    if (a.arrival) {
        if (!Inside(a.legDest) || !Inside(a.finalDest)) return MsgRefuse(code, "destination outside the world bounds");
        if (!Finite(a.velocity[0]) || !Finite(a.velocity[1])) return MsgRefuse(code, "velocity not finite");
    }
    // A live agent in either view is enough to refuse.
    for (u32 v = 0; v < 2; ++v) {
        CAgAgent* old = AgFindAgent(v, a.id);
        if (old && !(old->m_flags & AG_FLAG_REMOVED)) return MsgRefuse(code, "agent already exists");
    }
    // A removed agent still holding the slot goes once its removal is delivered.
    if (AgFindAgent(AG_SERVER, a.id) || AgFindAgent(AG_LOCAL, a.id)) AgNotifyDeliver();
    // The lookup is repeated because the delivery just above may have emptied the slot.
    if (AgFindAgent(AG_SERVER, a.id) || AgFindAgent(AG_LOCAL, a.id))
        return MsgRefuse(code, "agent slot still held by a removed agent");

    AgContext* c = AgGetContext();
    const u32 serverNow = c->views[AG_SERVER].timer.now;
    for (u32 v = 0; v < 2; ++v) {
        // A fresh copy for each view, so the shift of one pass does not carry into the next.
        AgCreateArgs va = a;
        // Moves server times onto the clock of the view; it is 0 for the server view. With the
        // server at 5000, the local clock at 4800 and an arrival of 6000, the local arrival
        // becomes 5800, still 1000 ms ahead. Unsigned wraparound makes the negative shift work.
        const u32 shift = c->views[v].timer.now - serverNow;
        // Zero means no arrival, so a shifted time must not land on 0 by chance.
        if (va.arrival) va.arrival = AgTimeNonZero(va.arrival + shift);
        if (va.turnEnd) va.turnEnd = AgTimeNonZero(va.turnEnd + shift);
        CAgAgent* agent = AgAgentCreate(v, va);
        ASSERT(agent->IsPlaced());
    }
    AgNotifyDeliver();
    return 1;
}

i32 OnRemove(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(r.Word(1), &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    // Both views are removed before delivery, so whatever reacts to the notifications does not
    // find the agent still live in one of them.
    AgAgentRemove(s);
    AgAgentRemove(l);
    AgNotifyDeliver();
    return 1;
}

i32 OnEvent(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    if (id == 0) {
        AgRemoveAllAgents(0);
        return 1;
    }
    // An unknown id is ignored here, not refused as in the other handlers. The removed flag is not
    // looked at, so an agent whose removal is still pending can receive the event.
    CAgAgent* s = ValidId(id) ? AgFindAgent(AG_SERVER, id) : nullptr;
    if (s) {
        AgNotifyPost(AG_NOTIFY_EVENT, s, id, r.Word(2));
        AgNotifyDeliver();
    }
    return 1;
}

// The raw bit pattern of the float, not its converted value: 1.0f gives 0x3F800000. The memcpy
// avoids the undefined behaviour of a pointer cast.
u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

i32 OnPositionCheck(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    CAgAgent* s = LivePair(id, nullptr);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    // The XOR covers exact bits, so the smallest rounding difference, or -0.0 against 0.0, counts
    // as a mismatch. It uses the server view, since the local view may run at another time.
    const u32 sum = Bits(s->m_pos.x) ^ Bits(s->m_pos.y) ^ s->m_pos.plane ^ Bits(s->m_vel[0]) ^ Bits(s->m_vel[1]);
    // A mismatch is only logged; the message still counts as accepted.
    if (sum != r.Word(2) && !AgGetContext()->suppressSync) LogPrintA(2, "Agent %u position out of sync with server", id);
    return 1;
}

i32 OnTypeData(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    if (!LivePair(r.Word(1), nullptr)) return MsgRefuse(CodeOf(e), "unknown agent");
    AgNotifyDeliver();
    return 1;
}

i32 OnFace(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(id, &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const f32 d[2] = {r.Float(2), r.Float(3)};
    if (!Finite(d[0]) || !Finite(d[1])) return MsgRefuse(CodeOf(e), "direction not finite");
    if (r.Word(4) >= 16) return MsgRefuse(CodeOf(e), "movement mode of 16 or more");
    ServerAndUncontrolledLocal(id, s, l, [&](CAgAgent* a) { AgAgentSetFacing(a, d, r.Word(4)); });
    AgNotifyDeliver();
    return 1;
}

i32 OnFlags(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(r.Word(1), &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const u32 flags = r.Word(2);
    // Both views pass the checks before either is changed, so a refusal over the local agent
    // leaves the server agent as it was.
    for (CAgAgent* a : {s, l}) {
        if (!a->IsPlaced()) return MsgRefuse(CodeOf(e), "agent not placed");
        // The XOR leaves the bits that differ, so this triggers only when the body flag would
        // actually flip.
        if (((a->m_flags ^ flags) & AG_FLAG_NO_BODY) && a->IsMoving())
            return MsgRefuse(CodeOf(e), "body flag changed while moving");
    }
    AgAgentSetFlags(s, flags);
    AgAgentSetFlags(l, flags);
    AgNotifyDeliver();
    return 1;
}

i32 OnMaxSpeed(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(r.Word(1), &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const f32 speed = r.Float(2);
    if (!Finite(speed) || speed < 0.0f) return MsgRefuse(CodeOf(e), "maximum speed negative or not finite");
    // Applied to both views even when the player controls the agent, unlike facing and turning.
    AgAgentSetMaxSpeed(s, speed);
    AgAgentSetMaxSpeed(l, speed);
    AgNotifyDeliver();
    return 1;
}

i32 OnStop(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(r.Word(1), &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    AgAgentStop(s);
    AgAgentStop(l);
    AgNotifyDeliver();
    return 1;
}

// Shared by the plain move and the move to an agent. The order is given to the server view's agent
// alone, so the local agent is not passed on from here.
i32 Move(const MsgRecvEntry* e, const MsgFields& r, u32 target) {
    CAgAgent* s = LivePair(r.Word(1), nullptr);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const AgPosition dest = PosOf(r, 2, 4);
    if (!Inside(dest)) return MsgRefuse(CodeOf(e), "destination outside the world bounds");
    if (!s->IsPlaced()) return MsgRefuse(CodeOf(e), "agent not placed");
    AgAgentMoveTo(s, dest, target, static_cast<i32>(r.Word(5)));
    AgNotifyDeliver();
    return 1;
}

// Target 0 is no valid agent id and so stands for a move without a target agent.
i32 OnMove(const MsgRecvEntry* e, void*, const void* m) { return Move(e, MsgFields(m), 0); }

i32 OnMoveToAgent(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    return Move(e, r, r.Word(6));
}

i32 OnSpeed(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* s = LivePair(r.Word(1), nullptr);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const f32 factor = r.Float(2);
    // The negated form refuses NaN as well.
    if (!(factor >= 0.01f && factor <= 1.0f)) return MsgRefuse(CodeOf(e), "speed factor outside [0.01, 1]");
    if (r.Word(3) >= 16) return MsgRefuse(CodeOf(e), "movement mode of 16 or more");
    if (!s->IsPlaced()) return MsgRefuse(CodeOf(e), "agent not placed");
    AgAgentSetSpeed(s, factor, r.Word(3));
    AgNotifyDeliver();
    return 1;
}

i32 OnWarp(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(id, &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const AgPosition p = PosOf(r, 2, 4);
    if (!Inside(p)) return MsgRefuse(CodeOf(e), "position outside the world bounds");
    // Control is released before the warp, and both views then take the same position whether or
    // not the player was steering.
    AgTrackReleaseControl(id);
    AgAgentWarp(s, p);
    AgAgentWarp(l, p);
    AgNotifyDeliver();
    return 1;
}

i32 OnStopTurn(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(id, &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    ServerAndUncontrolledLocal(id, s, l, [](CAgAgent* a) { AgAgentStopTurn(a); });
    AgNotifyDeliver();
    return 1;
}

i32 OnTurn(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    const u32 id = r.Word(1);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(id, &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    const f32 target = r.Float(2), rate = r.Float(3);
    // An infinite target is let through on purpose, while a finite one must lie in [-pi, pi]. NaN
    // needs its own test because it would pass both range comparisons.
    if (std::isnan(target) || (!std::isinf(target) && (target < -kPi || target > kPi)))
        return MsgRefuse(CodeOf(e), "target angle outside [-pi, pi]");
    // The first test catches zero, negative and NaN rates, the second positive infinity.
    if (!(rate > 0.0f) || !Finite(rate)) return MsgRefuse(CodeOf(e), "turn rate not above 0");
    for (CAgAgent* a : {s, l})
        if (!a->IsPlaced()) return MsgRefuse(CodeOf(e), "agent not placed");
    ServerAndUncontrolledLocal(id, s, l, [&](CAgAgent* a) { AgAgentTurn(a, target, rate); });
    AgNotifyDeliver();
    return 1;
}

i32 OnGroup(const MsgRecvEntry* e, void*, const void* m) {
    const MsgFields r(m);
    CAgAgent* l = nullptr;
    CAgAgent* s = LivePair(r.Word(1), &l);
    if (!s) return MsgRefuse(CodeOf(e), "unknown agent");
    AgAgentSetGroup(s, r.Word(2));
    AgAgentSetGroup(l, r.Word(2));
    AgNotifyDeliver();
    return 1;
}

// Each handler returns 1 when it accepts a message and the result of MsgRefuse otherwise. The
// number in an entry counts fields from word 0, with an x and y pair as one field, while MsgFields
// indexes single words. Message 42 reads up to word 5, which is six words but five fields.
const MsgRecvEntry kRecv[] = {
    {agmsg::S31, 2, OnTick},      {agmsg::S32, 2, OnSetTime},      {agmsg::S33, 24, OnCreate},
    {agmsg::S34, 2, OnRemove},    {agmsg::S35, 3, OnEvent},        {agmsg::S36, 3, OnPositionCheck},
    {agmsg::S37, 3, OnTypeData},  {agmsg::S38, 4, OnFace},         {agmsg::S39, 3, OnFlags},
    {agmsg::S40, 3, OnMaxSpeed},  {agmsg::S41, 2, OnStop},         {agmsg::S42, 5, OnMove},
    {agmsg::S43, 6, OnMoveToAgent}, {agmsg::S44, 4, OnSpeed},      {agmsg::S45, 4, OnWarp},
    {agmsg::S46, 2, OnStopTurn},  {agmsg::S47, 4, OnTurn},         {agmsg::S48, 3, OnGroup},
};

void SendClock(u32 code) {
    MsgConn* conn = AgGetContext()->tracks.conn;
    // Without a connection nothing is sent, and the caller carries on as usual.
    if (!conn) return;
    MsgConnSend(conn, 4, &code);
}

}  // namespace

void AgMsgRegister() {
    // The 18 is the number of entries in kRecv; adding or dropping a handler means changing it
    // here and in AgMsgUnregister.
    MsgChannelRegister(0, 0, agmsg::kClient, 2, kRecv, 18);
}

void AgMsgUnregister() {
    MsgChannelRemoveEntries(0, 0, agmsg::kClient, 2, kRecv, 18);
}

// Converts elapsed real time into time for the game clock, in steps of 1/32. It slows to a halt
// when server ticks stay away, and otherwise runs slightly fast or slow to reduce the lag.
u32 AgClockRescale(u32 elapsed) {
    AgContext* c = AgGetContext();
    AgTrackSet& tracks = c->tracks;
    // A sum that wraps comes out smaller than sinceTick and is held at the maximum, so a very long
    // silence still reads as a halt.
    const u32 T = c->sinceTick + elapsed < c->sinceTick ? 0xFFFFFFFFu : c->sinceTick + elapsed;
    c->sinceTick = T;
    u32 rate;
    // The stall tests outrank the lag. From 1250 ms the rate falls from 32: at 2250 ms it is 32 -
    // 32000 / 2000 = 16, at 3249 ms it is 1. Testing the halt first also keeps the product with T
    // small.
    if (T >= kHaltMs) rate = 0;
    else if (T >= kStallMs) rate = 32 - (32 * T - 40000) / 2000;
    else if (c->lag > 250) rate = 33;
    else if (c->lag < -50) rate = 31;
    else rate = 32;
    ASSERT(rate <= 33);
    // The remainder carries the fraction over to the next call. At rate 33, two calls of 16 ms
    // give 528, which is 16 with 16 left over, and then 544, which is 17 with nothing left: 33 ms
    // for 32.
    const u64 acc = u64(tracks.rateRemainder) + u64(elapsed) * rate;
    tracks.rateRemainder = static_cast<u32>(acc & 31);
    const u64 rescaled = acc >> 5;
    const u32 before = tracks.prevStall;
    // Sent on crossing the threshold, not on every call during a stall. Going from 1000 to 1300
    // sends 11 once; 12 follows on the first call back below 1250.
    if (T >= kStallMs && before < kStallMs) SendClock(11);
    else if (T < kStallMs && before >= kStallMs) SendClock(12);
    tracks.prevStall = T;
    // Capped so that the result still fits a signed 32-bit step.
    return rescaled > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<u32>(rescaled);
}
