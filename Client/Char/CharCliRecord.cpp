// The character agent record: the agent engine's notifications, the controlled character's local
// movement, facing and turn reports, the record's two timers, value events, professions and pools.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Text/TextApi.h"

namespace {

// Two thirds of pi, so full input turns 120 degrees a second and an input of 0.5 turns 60.
constexpr f32 TURN_RATE = 2.0943952f;  // radians per second at full turn input
constexpr f32 PI = 3.14159265f;
// Both delays are added to Now(), so they are in the units of AgGetServerTime.
constexpr u32 FACING_DELAY = 250;
constexpr u32 POLL_DELAY = 100;

const CharServices& Svc() { return *CharGetServices(); }
u32 Now() { return AgGetServerTime(); }

// Turn messages carry floats as raw words: 1.0f goes out as 0x3F800000. Copying the bytes keeps
// the bits, where a cast to u32 would convert the value and lose infinities.
u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// An empty queue slot is marked by infinite x and y. The queue keeps no count, so its end is the
// first slot that passes this test.
bool NoWaypoint(const AgPosition& p) { return std::isinf(p.x) && std::isinf(p.y); }

void ClearQueue(CharCliAgentRecord* r) {
    for (AgPosition& w : r->waypoints) w = {CHAR_INF, CHAR_INF, 0, 0};
}

// Starts at points[1] because the caller has already sent the agent to points[0]. Clearing first
// keeps the tail of a longer old path from following a shorter new one. A count of 3 fills slots 0
// and 1 and leaves the other six empty.
void QueueRest(CharCliAgentRecord* r, const AgPosition* points, u32 count) {
    ClearQueue(r);
    for (u32 i = 1; i < count && i <= 8; ++i) r->waypoints[i - 1] = points[i];
}

// The agent's group in the local view; an agent already gone has none.
u32 GroupOf(u32 agent) {
    const CAgAgent* a = AgFindAgent(AG_LOCAL, agent);
    return a ? a->m_group : 0;
}

// An agent missing from the local view counts as standing still.
bool Moving(u32 agent) {
    const CAgAgent* a = AgFindAgent(AG_LOCAL, agent);
    return a && (a->m_vel[0] != 0.0f || a->m_vel[1] != 0.0f);
}

// 243 may arrive after the controlled agent: a different group is noted and the record goes on.
void CheckControlledGroup(const CharCliContext* c, const CharCliAgentRecord* r) {
    const u32 group = GroupOf(r->agentId);
    if (group != c->m_controlledGroup)
        LogPrintA(1, "CharCli: controlled agent %u in group %08x, not %08x", r->agentId, group, c->m_controlledGroup);
}

bool InAgentGroups(CharCliContext* c, u32 agent) { return CharFind(c->m_agentGroups, agent) != nullptr; }

// The sheet of an NPC index; an index the table does not hold reads as an empty sheet.
CharCliSheet NpcSheet(const CharCliContext* c, u32 index) {
    return index < c->m_npcs.Count() ? c->m_npcs[index].sheet : CharCliSheet{};
}

// Slows a step by how far the way to the waypoint w turns from the walking direction d: the cosine
// of the angle times the length of d, plus 0.01, held between 0.33 and 1. For a unit d, 60 degrees
// off gives 0.51 and a right angle gives 0.33.
f32 WalkFactor(const AgPosition& w, const AgPosition& p, const f32* d) {
    const f32 dx = w.x - p.x, dy = w.y - p.y;
    f32 inv = dx * dx + dy * dy;
    // Already at the waypoint: there is no direction to compare, and the reciprocal root of zero
    // must not be taken.
    if (inv == 0.0f) return 1.0f;
    MathFastRsqrt(&inv);
    f32 f = dx * inv * d[0] + dy * inv * d[1] + 0.01f;
    if (f > 1.0f) f = 1.0f;
    if (f < 0.33f) f = 0.33f;
    return f;
}

// The codes come from WalkCode in the request code. The higher bound has to be tested first, since
// 7 and 8 also pass the test for 4: codes 7 and 8 give 0.75, 4 to 6 give 0.66, 1 to 3 full speed.
f32 SpeedFactorOf(u32 walkMode) {
    if (walkMode >= 7) return 0.75f;
    if (walkMode >= 4) return 0.66f;
    return 1.0f;
}

// Drops leading waypoints within one path unit of the position on its plane; returns the first kept.
u32 DropNear(const AgPosition& pos, const AgPosition* points, u32 count) {
    u32 first = 0;
    // A point on another plane ends the drop, even straight above or below. When every point is
    // near, the result equals count, which the callers treat as a refused move.
    while (first < count && points[first].plane == pos.plane && AgMapPathLength(pos, points[first], 2.0f) <= 1.0f)
        ++first;
    return first;
}

// Bit 0 of timerBits belongs to facingDue and bit 1 to pollDue, in the order of the array. Call it
// after changing the bits or the due times, so that the scheduler works from the current pair.
void Requeue(CharCliAgentRecord* r) {
    const u32 due[2] = {r->facingDue, r->pollDue};
    CharCliAgentScheduleUpdate(r, r->timerBits & 3, 2, due);
}

// A timer already running keeps its due time, so repeated calls do not push it back: calls at 1000
// and 1100 both lead to 1250. Dead or held characters are refused, so the code that ends either
// state has to call this again.
void ScheduleFacing(CharCliAgentRecord* r) {
    if ((r->poolFlags & CHAR_POOL_DEAD) || (r->stateFlags & CHAR_STATE_HELD) ||
        !(r->stateFlags & CHAR_STATE_CONTROLLED) || (r->timerBits & 1))
        return;
    r->facingDue = Now() + FACING_DELAY;
    r->timerBits |= 1;
    Requeue(r);
}

// Being held does not refuse this timer, unlike the facing one.
void SchedulePoll(CharCliAgentRecord* r) {
    if ((r->poolFlags & CHAR_POOL_DEAD) || !(r->stateFlags & CHAR_STATE_CONTROLLED) || (r->timerBits & 2)) return;
    r->pollDue = Now() + POLL_DELAY;
    r->timerBits |= 2;
    Requeue(r);
}

// The time stored here keeps DirectionPoll rearming itself for 2000 time units after the last
// movement.
void MarkMovement(CharCliAgentRecord* r) {
    r->lastMoveTime = AgTimeNonZero(Now());
    SchedulePoll(r);
}

// The sent pair is remembered so that CharCliTurnInput can leave out a report that would repeat
// it.
void SendTurn(CharCliAgentRecord* r, f32 angle, f32 rate) {
    CharMsgSend68(Bits(angle), Bits(rate));
    r->lastAngle = angle;
    r->lastRate = rate;
}

f32 FacingAngle(u32 agent) {
    f32 f[2];
    AgGetAgentFacing(agent, f);
    return std::atan2(f[1], f[0]);
}

void Created(CharCliAgentRecord* r) {
    CharCliContext* c = CharCliGetContext();
    // The wanted facing starts as the agent's present one, so a facing update has a direction to
    // hold before a request sets another.
    AgGetAgentFacing(r->agentId, r->facing);
    if (r->ownerRef == 0x30000000u + c->m_localPlayer) {
        c->m_controlled = r;
        r->stateFlags |= CHAR_STATE_CONTROLLED;
        CheckControlledGroup(c, r);
    }
    const u32 ref = r->ownerRef;
    if (CharIsPlayerRef(ref)) {
        if (Svc().AvCreatePlayerView) Svc().AvCreatePlayerView(r->agentId, ref, CharRefIndex(ref));
    } else if (CharIsNpcRef(ref)) {
        if (Svc().AvCreateNpcView) Svc().AvCreateNpcView(r->agentId, ref);
        const u32 flags = NpcSheet(c, CharRefIndex(ref)).words[CHAR_SHEET_FLAGS];
        // Moves three sheet flags into state bits: 0x1000 becomes 0x20, 0x20 becomes 0x10 and 0x10
        // becomes 0x08. Flags of 0x1010 give 0x40 | 0x10 = 0x50, halved to 0x28.
        r->stateFlags |= (((flags >> 6) & 0x40) | (flags & 0x30)) >> 1;
        const u32 instance = CharInstanceType();
        if (instance == 1 && InAgentGroups(c, r->agentId)) r->stateFlags |= CHAR_STATE_IN_GROUPS;
    } else {
        // The server's type data names neither table: the record stays without a view.
        LogPrintA(2, "CharCliAgentCreated (agent %u, owner %08x): owner reference of neither kind", r->agentId, ref);
    }
}

void Removed(CharCliAgentRecord* r) {
    CharCliContext* c = CharCliGetContext();
    const u32 id = r->agentId;
    // The context must let go of the record before it is destructed at the end, or m_controlled
    // would point at freed memory.
    if (c->m_controlled == r) {
        c->m_controlled = nullptr;
        c->m_lastPos = CharNoPosition();
    }
    const bool player = CharIsPlayerRef(r->ownerRef);
    const u32 instance = CharInstanceType();
    // An NPC's look entry survives when the agent is listed in the agent groups, or when
    // CHAR_STATE_NPC_10 is set in instance type 0. The Count test keeps ids beyond the table from
    // being written.
    if (id < c->m_agentLooks.Count() && !player && (!(r->stateFlags & CHAR_STATE_NPC_10) || instance != 0) &&
        !InAgentGroups(c, id))
        c->m_agentLooks[id] = CharCliAgentLook();
    // GroupOf gives 0 for an agent already gone from the local view, which counts as another group
    // unless the controlled group is 0 too.
    if (player && GroupOf(id) != c->m_controlledGroup && Svc().AvClearAgentLook) Svc().AvClearAgentLook(id);
    if (Svc().AvDestroyView) Svc().AvDestroyView(id);
    CharCliAgentRecordDestruct(r, true);
}

void Event(CharCliAgentRecord* r, u32 v) {
    CharCliContext* c = CharCliGetContext();
    const u32 ref = r->ownerRef;
    const u32 number = CharIsPlayerRef(ref) ? CharRefIndex(ref) : 0;
    // Bit 2 resets the per-session text records and last position before bit 1 hands over control.
    // A value of 3 does both, in this order.
    if (v & 2) {
        c->m_textRecords.Free();
        c->m_lastPos = CharNoPosition();
        const u32 appearance = CharPlayerGrow(c, number).sheet.words[3];
        TextSetPlayerFemale(CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, appearance));
    }
    bool controlled = false;
    if (v & 1) {
        if (!CharIsPlayerRef(ref)) {
            LogPrintA(2, "CharCliAgentEvent (agent %u, value %u): the owner is not a player", r->agentId, v);
        } else {
            r->stateFlags |= CHAR_STATE_CONTROLLED;
            c->m_localPlayer = number;
            c->m_controlled = r;
            CheckControlledGroup(c, r);
            controlled = true;
        }
    }
    // Broadcasts wait until the context is filled, so with a value of 3 and a player as owner the
    // listeners already find the new m_controlled and m_localPlayer.
    if (v & 2) CharBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0);
    if (controlled) {
        CharBroadcast(UI_MSG_CONTROLLED_PLAYER, number);
        if (Svc().AvSetControlledAgent) Svc().AvSetControlledAgent(r->agentId);
    }
}

void MoveStopped(CharCliAgentRecord* r) {
    ClearQueue(r);
    ScheduleFacing(r);
}

void MoveDone(CharCliAgentRecord* r, u32 token) {
    // Each move started here takes a new token. Only the report of the latest one, with a waypoint
    // still queued, continues the path; otherwise the queue is emptied and a facing update
    // scheduled.
    if (token != r->moveToken || NoWaypoint(r->waypoints[0])) {
        MoveStopped(r);
        return;
    }
    const AgPosition next = r->waypoints[0];
    f32 factor = 1.0f;
    // walkDir is zero for a move to a point, which therefore runs at its plain speed. A
    // directional walk is slowed again for each new leg.
    if (r->walkDir[0] != 0.0f || r->walkDir[1] != 0.0f)
        factor = WalkFactor(next, AgGetAgentPosition(r->agentId), r->walkDir);
    // Raised before the call, so the engine's report for this leg carries the value that MoveDone
    // will compare.
    ++r->moveToken;
    AgMoveAgent(r->agentId, next, factor * r->speedFactor, r->moveKind, r->moveToken);
    // Shifts the queue down one slot. The last slot is then marked empty, or its waypoint would be
    // walked twice.
    for (u32 i = 0; i + 1 < 8; ++i) r->waypoints[i] = r->waypoints[i + 1];
    r->waypoints[7] = {CHAR_INF, CHAR_INF, 0, 0};
}

void FacingUpdate(CharCliAgentRecord* r) {
    if (!(r->stateFlags & CHAR_STATE_CONTROLLED)) return;
    // These cases drop the update without a new timer. A later change of facing or of the
    // keep-facing setting schedules another.
    if ((r->stateFlags & CHAR_STATE_NO_TURN) || (r->facing[0] == 0.0f && r->facing[1] == 0.0f) ||
        !(r->stateFlags & CHAR_STATE_KEEP_FACING))
        return;
    if ((r->poolFlags & CHAR_POOL_DEAD) || (r->stateFlags & CHAR_STATE_HELD) || r->turnInput != 0.0f ||
        Moving(r->agentId)) {
        // Turning or moving is waited out with another delay. For a dead or held character
        // ScheduleFacing refuses, and the retry comes from the code that clears that state.
        ScheduleFacing(r);
        return;
    }
    const f32 target = std::atan2(r->facing[1], r->facing[0]);
    // Two angles within pi of zero can differ by nearly a full circle. A target of 3.0 against a
    // facing of -3.0 gives 6.0, which the loops bring to about -0.28, the short way round.
    f32 diff = target - FacingAngle(r->agentId);
    while (diff > PI) diff -= 2 * PI;
    while (diff < -PI) diff += 2 * PI;
    // The factor is 1 / TURN_RATE, so c is the seconds the turn takes at full rate. Under 6
    // degrees nothing happens; from 60 degrees the rate is full; between them it is 2 * c, which
    // makes the turn last half a second. For 30 degrees, c is 0.25 and the rate 0.5.
    const f32 c = std::fabs(diff) * 0.47746482f;
    if (2 * c < 0.1f) return;
    const f32 rate = c >= 0.5f ? 1.0f : 2 * c;
    AgTurnAgent(r->agentId, 0, target, rate * TURN_RATE);
    SendTurn(r, target, rate);
}

void DirectionPoll(CharCliAgentRecord* r) {
    if (!(r->stateFlags & CHAR_STATE_CONTROLLED)) return;
    // Only moves to a point (kind 1) take their facing from the velocity, so the character looks
    // along each leg of its path. Directional walks set the facing themselves.
    if (!(r->poolFlags & CHAR_POOL_DEAD) && r->moveKind == 1 && Moving(r->agentId)) {
        f32 v[2];
        AgGetAgentVelocity(r->agentId, v);
        CharCliSetFacing(r, v);
        r->lastMoveTime = AgTimeNonZero(Now());
    }
    if (AgTimeDiff(Now(), r->lastMoveTime) < 2000) SchedulePoll(r);
}

}  // namespace

// ---- Notifications -----------------------------------------------------------------------------

void CharCliAgentNotify(const AgNotification* n) {
    ASSERT(n && n->record);
    CharCliAgentRecord* r = static_cast<CharCliAgentRecord*>(n->record);
    ASSERT(n->kind == AG_NOTIFY_CREATED || n->agentId == r->agentId);
    switch (n->kind) {
        case AG_NOTIFY_CREATED:
            Created(r);
            break;
        case AG_NOTIFY_REMOVED:
            // The set's end: this module ended first, and only the record is left to free.
            if (!PropGetValue(CHAR_SLOT))
                CharCliAgentRecordDestruct(r, true);
            else
                Removed(r);
            break;
        case AG_NOTIFY_EVENT:
            Event(r, n->value);
            break;
        case AG_NOTIFY_GROUP:
            // The relation is worked out afresh from the agent; the notification's value is not
            // used.
            if (Svc().AvSetViewRelation) Svc().AvSetViewRelation(r->agentId, CharCliGetAgentRelation(r->agentId));
            break;
        case AG_NOTIFY_MOVE_STOPPED:
            MoveStopped(r);
            break;
        case AG_NOTIFY_MOVE_DONE:
            MoveDone(r, n->value);
            break;
        default:
            break;
    }
}

// ---- Timers --------------------------------------------------------------------------------------

void CharCliAgentRecord::Update() {
    const u32 now = Now();
    if ((timerBits & 1) && AgTimeDiff(now, facingDue) >= 0) {
        // The bit is cleared before the handler runs, because the handler may schedule the same
        // timer again and a set bit would make that a no-op.
        timerBits &= ~1u;
        FacingUpdate(this);
    }
    if ((timerBits & 2) && AgTimeDiff(now, pollDue) >= 0) {
        timerBits &= ~2u;
        DirectionPoll(this);
    }
    // Runs even when neither timer fired, so one that is still pending stays scheduled.
    Requeue(this);
}

// ---- Requests of the controlled character --------------------------------------------------------

bool CharCliMoveDirection(CharCliAgentRecord* r, const CharCliWalkInput& walk) {
    if (!r) return false;
    // A held or dead character is released instead of moved, and the request still counts as
    // accepted.
    if ((r->poolFlags & (CHAR_POOL_HELD | CHAR_POOL_DEAD)) || (r->stateFlags & CHAR_STATE_HELD)) {
        AgReleaseAgent(r->agentId);
    } else {
        AgPosition pos;
        std::memcpy(&pos, walk.position, sizeof pos);
        AgPosition points[9];
        // Nine points at most: one to move to now and eight for the queue.
        const u32 count = AgMapWalk(pos, walk.direction, 0, 9, points);
        if (count == 0) return false;
        const u32 first = DropNear(pos, points, count);
        if (first == count) return false;
        const f32 dx = walk.direction[0] - r->walkDir[0], dy = walk.direction[1] - r->walkDir[1];
        // For a unit direction the threshold is a turn of about one degree. Smaller changes leave
        // walkDir as it was, so a slow turn adds up against the stored direction until it passes.
        if (dx * dx + dy * dy >= 0.0003f || walk.walkMode != r->walkMode) {
            r->walkDir[0] = walk.direction[0];
            r->walkDir[1] = walk.direction[1];
            r->walkMode = walk.walkMode;
            AgSetAgentFacing(r->agentId, walk.direction, walk.walkMode);
        }
        r->speedFactor = SpeedFactorOf(walk.walkMode);
        r->moveKind = 0;
        ++r->moveToken;
        AgMoveAgent(r->agentId, points[first], WalkFactor(points[first], pos, walk.direction) * r->speedFactor, 0,
                    r->moveToken);
        QueueRest(r, points + first, count - first);
    }
    CharCliGetContext()->m_lastPos = CharNoPosition();
    return true;
}

bool CharCliMoveToPoint(CharCliAgentRecord* r, const f32* point4) {
    if (!r || (r->poolFlags & CHAR_POOL_DEAD)) return false;
    AgPosition point;
    std::memcpy(&point, point4, sizeof point);
    const AgPosition pos = AgGetAgentPosition(r->agentId);
    const f32 dx = point.x - pos.x, dy = point.y - pos.y;
    // A target at the very position has no direction, and the length to divide by would be zero.
    if (dx != 0.0f || dy != 0.0f) {
        const f32 len = std::sqrt(dx * dx + dy * dy);
        const f32 dir[2] = {dx / len, dy / len};
        CharCliSetFacing(r, dir);
    }
    // Facing and movement time are set before the path search, so they change even when the move
    // is then refused.
    MarkMovement(r);
    if ((r->poolFlags & CHAR_POOL_HELD) || (r->stateFlags & CHAR_STATE_HELD)) {
        // A target within one path unit falls through both branches: no move is started, yet the
        // result is true.
        AgReleaseAgent(r->agentId);
    } else if (AgMapPathLength(pos, point, 2.0f) > 1.0f) {
        AgPosition points[9];
        const u32 count = AgMapFindPath(pos, point, 10000.0f, 9, points);
        if (count == 0) return false;
        const u32 first = DropNear(pos, points, count);
        if (first == count) return false;
        // The zero direction tells MoveDone to skip WalkFactor, and makes the next directional
        // walk set its facing anew.
        r->walkDir[0] = r->walkDir[1] = 0.0f;
        r->walkMode = 1;
        r->moveKind = 1;
        r->speedFactor = 1.0f;
        ++r->moveToken;
        AgMoveAgent(r->agentId, points[first], 1.0f, 1, r->moveToken);
        QueueRest(r, points + first, count - first);
    }
    CharCliGetContext()->m_lastPos = CharNoPosition();
    return true;
}

void CharCliTurnInput(CharCliAgentRecord* r, f32 input) {
    if (!r) return;
    ASSERT(input >= -1.0f && input <= 1.0f);
    if ((r->poolFlags & CHAR_POOL_DEAD) || (r->stateFlags & CHAR_STATE_HELD) ||
        !(r->stateFlags & CHAR_STATE_CONTROLLED)) {
        // Cleared so that an old input does not hold back FacingUpdate once the character is free
        // again.
        r->turnInput = 0.0f;
        return;
    }
    if (r->stateFlags & CHAR_STATE_NO_TURN) return;
    r->turnInput = input;
    f32 angle, rate;
    // Releasing the input reports the angle at which the turn ended. While turning, the angle is
    // infinite, its sign giving the direction, as the turn has no end yet.
    if (input == 0.0f) {
        AgStopAgentTurn(r->agentId, 0);
        angle = FacingAngle(r->agentId);
        rate = 1.0f;
    } else {
        angle = input > 0.0f ? CHAR_INF : -CHAR_INF;
        rate = std::fabs(input);
        AgTurnAgent(r->agentId, 0, angle, rate * TURN_RATE);
    }
    // No turn is reported while the character moves, nor when angle and rate match the last
    // report: holding the input at 0.5 sends one message, not one per call.
    if (!Moving(r->agentId) && (angle != r->lastAngle || rate != r->lastRate)) SendTurn(r, angle, rate);
}

// Only stores the wish; FacingUpdate does the turning later, if CHAR_STATE_KEEP_FACING is set. The
// direction need not have unit length, since the angle is taken with atan2.
void CharCliSetFacing(CharCliAgentRecord* r, const f32* direction2) {
    if (!r) return;
    r->facing[0] = direction2[0];
    r->facing[1] = direction2[1];
    ScheduleFacing(r);
}

void CharCliSetAutoFacing(CharCliAgentRecord* r, bool on) {
    if (!r) return;
    if (!on) {
        // A timer already running is left alone: FacingUpdate finds the flag cleared and does
        // nothing.
        r->stateFlags &= ~CHAR_STATE_KEEP_FACING;
        return;
    }
    r->stateFlags |= CHAR_STATE_KEEP_FACING;
    const u32 viewFlags = Svc().AvGetViewFlag1 ? Svc().AvGetViewFlag1() : 0;
    if (!(viewFlags & 1)) ScheduleFacing(r);
}

void CharCliStopControlled(CharCliAgentRecord* r) {
    if (!r) return;
    AgReleaseAgent(r->agentId);
    // With the queue empty, a late move report cannot start the next leg.
    ClearQueue(r);
    MarkMovement(r);
    if (r == CharCliGetContext()->m_controlled) CharBroadcast(UI_MSG_CONTROLLED_STOPPED, 0);
}

void CharCliStopAgent(CharCliAgentRecord* r) {
    if (r) AgStopAgent(r->agentId, 0);
}

bool CharCliRecentPosition(const CharCliAgentRecord* r) {
    // A time of 0 means that no position was ever noted.
    return r && r->otherPosTime != 0 && AgTimeDiff(Now(), r->otherPosTime) < 2500;
}

// ---- Value events, pool flags and held items ------------------------------------------------------

void CharCliAgentValueEvent(CharCliAgentRecord* r, u32 kind, u32 otherAgent, u32 value) {
    ASSERT(r);
    if ((kind == 4 || kind == 50) && otherAgent && AgIsAgentPresent(otherAgent)) {
        // The position is copied, so it stays usable for 2500 time units even if the other agent
        // leaves.
        r->otherPos = AgGetAgentPosition(otherAgent);
        r->otherPosTime = AgTimeNonZero(Now());
    }
    // These kinds reset the value that kinds 5, 51 and 61 set in CharCliAgentValueEvent2.
    if (kind == 4 || kind == 50 || kind == 60) r->eventValue5 = 0;
    if (kind == 8) {
        if (value) {
            r->stateFlags |= CHAR_STATE_HELD;
            CharCliTurnInput(r, 0.0f);
        } else {
            r->stateFlags &= ~CHAR_STATE_HELD;
            // The flag has to be cleared first, since ScheduleFacing refuses a held character.
            ScheduleFacing(r);
        }
    } else if (kind == 13) {
        r->npcSkipMask = value;
    }
}

void CharCliAgentValueEvent2(CharCliAgentRecord* r, u32 kind, u32 value) {
    ASSERT(r);
    if (kind == 5 || kind == 51 || kind == 61) r->eventValue5 = value;
}

void CharCliSetPoolFlags(CharCliAgentRecord* r, u32 flags) {
    ASSERT(r);
    const u32 old = r->poolFlags;
    if (!(old & CHAR_POOL_DEAD) && (flags & CHAR_POOL_DEAD)) {
        AgStopAgent(r->agentId, 0);
        // poolFlags still holds the old value here. CharCliTurnInput would take its early exit for
        // a dead character, so storing the new flags first would skip stopping and reporting the
        // turn.
        CharCliTurnInput(r, 0.0f);
    }
    if (!(old & CHAR_POOL_HELD) && (flags & CHAR_POOL_HELD)) AgStopAgent(r->agentId, 0);
    r->poolFlags = flags;
    // Needs the new flags already stored, as ScheduleFacing refuses while the dead flag is set.
    if ((old & CHAR_POOL_DEAD) && !(flags & CHAR_POOL_DEAD)) ScheduleFacing(r);
}

void CharCliSetHeldItem(CharCliAgentRecord* r, u32 slot, u32 item) {
    ASSERT(r && slot < 9);
    r->heldItems[slot] = item;
    // Only slot 0 decides heldKind, which CharCliGetAgentBundle reads. Without an item, the
    // service or its info, the kind becomes CHAR_HELD_NONE.
    if (slot != 0) return;
    const u8* info = item && Svc().ItemCliGetItemInfo ? Svc().ItemCliGetItemInfo(item) : nullptr;
    r->heldKind = info ? info[4] : CHAR_HELD_NONE;
}
