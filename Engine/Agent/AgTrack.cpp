// Local prediction tracks: a short history of legs per agent id. Server-moved agents' local copies
// are steered along the server's legs; the player's agent records its own, and a server change
// that does not fit them ends local control.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Ages and the fit window are in milliseconds. The order kSameLegMs < kStaleMs < kRecycleAgeMs
// matters: AgTrackCorrect renews a stale leg after Record has stopped treating it as a repeat and
// before its block can be recycled.
constexpr u32 kRecycleAgeMs = 5001;
constexpr u32 kSameLegMs = 2500;
constexpr u32 kStaleMs = 3333;
constexpr i32 kWindowMs = 250;
constexpr f32 kFitDistance = 100.0f;
constexpr f32 kFollowDistance = 25.0f;
// A squared distance, 25 * 25, so it matches kFollowDistance.
constexpr f32 kBest = 625.0f;
constexpr f32 kSearch = 300.0f;

AgTrackSet* Tracks() { return &AgGetContext()->tracks; }

// The pointer goes into the slot array, so don't hold it across calls that can grow or replace
// that array, such as AgTrackAddSlot or AgTrackReleaseSlot.
AgTrackSlot* SlotOf(u32 id) {
    AgTrackSet* set = Tracks();
    ASSERT(id < set->slots.Count());
    return &set->slots[id];
}

bool InBlock(const AgTrackBlock* b, const AgTrackNode* n) {
    return n && n >= b->nodes && n < b->nodes + AG_TRACK_BLOCK_NODES;
}

// Nodes from all agents share blocks, filled in order and linked newest first. When the newest is
// full, the oldest is reused if its last node is at least 5001 ms old; otherwise a block is
// allocated. At time 10000 a last node of 4999 allows reuse, one of 5000 does not.
AgTrackNode* TakeNode(u32 time) {
    AgTrackSet* set = Tracks();
    AgTrackBlock* newest = set->blocks;
    if (newest && newest->count < AG_TRACK_BLOCK_NODES) {
        AgTrackNode* n = &newest->nodes[newest->count++];
        *n = AgTrackNode{};
        n->time = time;
        return n;
    }
    AgTrackBlock* oldest = nullptr;
    AgTrackBlock** oldestLink = nullptr;
    // Keeps the link that points at the last block, so that the block can be unhooked without a
    // second walk.
    for (AgTrackBlock** link = &set->blocks; *link; link = &(*link)->next) {
        oldest = *link;
        oldestLink = link;
    }
    const bool young = oldest && oldest->count && AgTimeDiff(time, oldest->nodes[oldest->count - 1].time) < static_cast<i32>(kRecycleAgeMs);
    if (!oldest || young) {
        AgTrackBlock* b = static_cast<AgTrackBlock*>(MEM_ALLOC(sizeof(AgTrackBlock), MEM_FLAG_ZERO));
        b->next = set->blocks;
        set->blocks = b;
        AgTrackNode* n = &b->nodes[b->count++];
        n->time = time;
        return n;
    }
    // Recycle the oldest block: every history that reaches into it ends before it.
    for (AgTrackBlock* b = set->blocks; b; b = b->next) {
        // Nodes inside the recycled block need no repair, as they are all given up with it.
        if (b == oldest) continue;
        for (u32 i = 0; i < b->count; ++i)
            if (InBlock(oldest, b->nodes[i].older)) b->nodes[i].older = nullptr;
    }
    for (AgTrackSlot& s : set->slots)
        if (InBlock(oldest, s.newest)) s.newest = nullptr;
    *oldestLink = oldest->next;
    oldest->count = 0;
    oldest->next = set->blocks;
    set->blocks = oldest;
    AgTrackNode* n = &oldest->nodes[oldest->count++];
    *n = AgTrackNode{};
    n->time = time;
    return n;
}

bool Valid(const AgPosition& p) { return !AgIsNoPosition(p); }
bool SameXy(const AgPosition& a, const AgPosition& b) { return a.x == b.x && a.y == b.y; }
f32 Dist2(const AgPosition& a, const AgPosition& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
bool Standing(const AgTrackNode* n) { return n->vel[0] == 0.0f && n->vel[1] == 0.0f; }

// Adds the agent's present leg to the front of the slot's history: where it is now, its velocity
// and speed settings, and in the slot the point and time at which the leg ends. A standing agent's
// leg ends where it stands, now. An agent without a position records nothing.
void Record(AgTrackSlot* slot, CAgAgent* a) {
    if (AgIsNoPosition(a->m_pos)) return;
    const u32 now = AgViewTime(a);
    const AgPosition Q = AgAgentQueryPosition(a, now);
    const bool moving = a->IsMoving();
    const AgPosition F = moving ? a->m_legDest : Q;
    const u32 tF = moving ? a->m_arrival : now;
    const AgTrackNode* n = slot->newest;
    // An unchanged leg recorded within the last 2500 ms gets no second node.
    if (n && AgTimeDiff(now, n->time) <= static_cast<i32>(kSameLegMs) && SameXy(F, slot->end) &&
        F.plane == slot->end.plane && n->vel[0] == a->m_vel[0] && n->vel[1] == a->m_vel[1] &&
        n->maxSpeed == a->m_maxSpeed && n->speedFactor == a->m_speedFactor && n->mode == a->m_mode) {
        // A standing agent has no arrival, so its end time is carried forward to now.
        if (!moving) slot->endTime = tF;
        return;
    }
    slot->end = F;
    slot->endTime = tF;
    AgTrackNode* node = TakeNode(now);  // may cut the slot's own history first
    node->older = slot->newest;
    node->position = Q;
    node->vel[0] = a->m_vel[0];
    node->vel[1] = a->m_vel[1];
    node->maxSpeed = a->m_maxSpeed;
    node->speedFactor = a->m_speedFactor;
    node->mode = a->m_mode;
    slot->newest = node;
}

// Checks the straight distance first, then the walking distance, so a point close by but behind an
// obstacle does not count as near.
bool NearSegment(const AgPosition& P, const AgPosition& A, const AgPosition& B, f32 r) {
    if (SameXy(A, B)) return Dist2(A, P) < r * r;
    f32 u = 0.0f;
    const f32 d2 = MathDistSqPointSegment2dParam(Vec2{P.x, P.y}, Vec2{A.x, A.y}, Vec2{B.x, B.y}, &u);
    if (!(d2 < r * r)) return false;
    // Near the far end B itself is used, which brings B's plane; earlier points take the plane of
    // A.
    const AgPosition at = u < 0.99f ? AgPosition{A.x + u * (B.x - A.x), A.y + u * (B.y - A.y), A.plane, 0} : B;
    return AgMapPathLength(at, P, r) <= r;
}

// Does the server agent's new state agree with what the player's agent did?
bool Fits(AgTrackSlot* slot, CAgAgent* S) {
    ASSERT(S->m_view == AG_SERVER);
    // These server states cannot contradict the player's own legs, so they leave local control
    // alone.
    if ((S->IsMoving() && S->m_mode == 9) || AgIsNoPosition(S->m_pos)) return true;
    // Control without a recorded leg (a facing request only): the server's state wins.
    if (!slot->newest) return false;
    const AgPosition sp = AgAgentQueryPosition(S, AgViewTime(S));
    AgPosition e = slot->end;
    AgTrackNode* fitting = nullptr;
    // Walks from newest to oldest. Each leg ends where the next newer one starts, and the newest
    // ends at the slot's end. Later matches overwrite earlier ones, so the oldest fitting leg is
    // kept.
    for (AgTrackNode* n = slot->newest; n; n = n->older) {
        if (Valid(e) && NearSegment(sp, n->position, e, kFitDistance)) fitting = n;
        e = n->position;
    }
    if (fitting) {
        // The server has reached this leg, so the legs before it are dropped and can't match a
        // later state.
        fitting->older = nullptr;
        return true;
    }
    // The server agent is off the recorded legs. It still agrees if the local agent is within 300
    // units of walking distance and the server agent has a clear way to the first waypoint towards
    // it.
    CAgAgent* L = AgFindAgent(AG_LOCAL, S->m_id);
    if (!L || AgIsNoPosition(L->m_pos)) return false;
    const AgPosition a = sp;
    const AgPosition b = AgAgentQueryPosition(L, AgViewTime(L));
    if (!(AgMapPathLength(a, b, kSearch) <= kSearch)) return false;
    AgPosition waypoints[4];
    if (AgMapFindPath(a, b, kSearch, 4, waypoints) == 0) return false;
    return AgAgentWayIsClear(S, a, waypoints[0]);
}

// The point of a leg at time t. X and tX are the leg's end and end time. At tX the end is returned
// exactly; otherwise velocity per second is applied to milliseconds: 200 units per second over 250
// ms gives 50 units.
AgPosition PointOf(const AgTrackNode* n, u32 t, const AgPosition& X, u32 tX) {
    if (!Valid(X)) return n->position;
    if (t == tX) return X;
    const f32 dt = static_cast<f32>(AgTimeDiff(t, n->time));
    return AgPosition{n->position.x + n->vel[0] * 0.001f * dt, n->position.y + n->vel[1] * 0.001f * dt,
                      n->position.plane, 0};
}

// The target is where the local copy should be, and the end is where it should walk next, or no
// position if it should stand. The node supplies speed and mode; it is null when the track has
// already run out.
struct TrackPoint {
    AgTrackNode* node;
    AgPosition target;
    AgPosition end;
};

// Finds the point on the track closest to the copy's position P, looking only at times within 250
// ms of now. A copy slightly ahead or behind is thereby matched where it is instead of being
// pulled to the exact moment.
TrackPoint TrackPosition(AgTrackSlot* slot, u32 now, const AgPosition& P, const f32* V) {
    TrackPoint r{nullptr, AgNoPosition(), AgNoPosition()};
    ASSERT(slot->newest);
    // The last leg ended more than 250 ms ago, so the copy belongs at its end.
    if (AgTimeDiff(now, slot->endTime) > kWindowMs) {
        r.target = Valid(slot->end) ? slot->end : slot->newest->position;
        return r;
    }
    AgPosition X = slot->end;
    u32 tX = slot->endTime;
    AgTrackNode* n = slot->newest;
    AgTrackNode* last = nullptr;
    // Skips legs that start too far ahead. The start of each skipped leg becomes the end of the
    // next older one.
    while (n && AgTimeDiff(n->time, now) > kWindowMs) {
        X = n->position;
        tX = n->time;
        last = n;
        n = n->older;
    }
    // Every leg starts too far ahead, so the copy waits at the start of the oldest.
    if (!n) {
        r.node = last;
        r.target = last->position;
        last->older = nullptr;
        return r;
    }
    f32 best = kBest;
    for (; n; n = n->older) {
        // The present time, held within the leg's own start and end.
        u32 t = now;
        if (AgTimeDiff(now, n->time) < 0) t = n->time;
        else if (tX && AgTimeDiff(now, tX) > 0) t = tX;
        // Until a point within 25 units is found, the leg that covers the present serves as the
        // fallback. An older leg replaces a newer one only while its time is not before now.
        if (best == kBest && (!r.node || AgTimeDiff(t, now) >= 0)) {
            r.node = n;
            r.target = PointOf(n, t, X, tX);
            r.end = Standing(n) ? AgNoPosition() : X;
        }
        if (Standing(n)) {
            const f32 d = Dist2(P, n->position);
            if (d <= best) {
                r.node = n;
                r.target = n->position;
                r.end = AgNoPosition();
                best = d;
            }
        } else if (tX) {
            f32 u = 0.0f;
            // A leg shorter than one unit has no useful direction, so u stays 0 and its start time
            // is used.
            if (Dist2(n->position, X) >= 1.0f && Valid(X))
                MathDistSqPointSegment2dParam(Vec2{P.x, P.y}, Vec2{n->position.x, n->position.y}, Vec2{X.x, X.y}, &u);
            // Turns the nearest place on the leg into a time. For a leg from 1000 to 2000 with u
            // 0.3 this is 1300; with now at 1600 the window starts at 1350, so 1350 is used.
            u32 tc = n->time + static_cast<u32>(static_cast<i32>(std::lround(u * static_cast<f32>(AgTimeDiff(tX, n->time)))));
            if (AgTimeDiff(tc, now - kWindowMs) < 0) tc = now - kWindowMs;
            if (AgTimeDiff(tc, now + kWindowMs) > 0) tc = now + kWindowMs;
            // Moving the time into the window may have pushed it off this leg, which then offers
            // no point.
            if (AgTimeDiff(tc, n->time) >= 0 && AgTimeDiff(tc, tX) <= 0) {
                const AgPosition Q = PointOf(n, tc, X, tX);
                const f32 d = Dist2(P, Q);
                if (d <= best) {
                    r.node = n;
                    r.target = Q;
                    r.end = X;
                    best = d;
                }
            }
        }
        // A standing copy is content with the first match. Legs older than one that began over 250
        // ms ago ended before the window, so they can't match either.
        if ((V[0] == 0.0f && V[1] == 0.0f && best < kBest) || AgTimeDiff(now, n->time) > kWindowMs) break;
        X = n->position;
        tX = n->time;
    }
    ASSERT(r.node);
    // Legs before the chosen one are cut off, so later calls cannot send the copy back to them.
    r.node->older = nullptr;
    return r;
}

// The nodes themselves stay in their blocks until the blocks are recycled or freed.
void EmptyTrack(AgTrackSlot* slot) {
    slot->newest = nullptr;
    slot->end = AgPosition{};
    slot->endTime = 0;
}

}  // namespace

// Each call counts one slot in use and needs one AgTrackReleaseSlot. Clearing lastControlled stops
// a new agent with a reused id from being taken for the one last controlled.
void AgTrackAddSlot(u32 id) {
    AgTrackSet* set = Tracks();
    if (set->slots.Count() <= id) set->slots.SetCount(id + 1, true);
    if (set->lastControlled == id) set->lastControlled = 0;
    ++set->slotsInUse;
}

void AgTrackFreeAll(AgTrackSet* set) {
    while (AgTrackBlock* b = set->blocks) {
        set->blocks = b->next;
        MemFree(b);
    }
    set->slots = Array<AgTrackSlot>(9);
}

void AgTrackReleaseSlot(u32 id) {
    AgTrackSet* set = Tracks();
    if (id < set->slots.Count()) set->slots[id] = AgTrackSlot{};
    ASSERT(set->slotsInUse > 0);
    // With the last slot gone, all shared track state is reset and the blocks are freed.
    if (--set->slotsInUse == 0) {
        set->rateRemainder = 0;
        set->lastControlled = 0;
        set->prevStall = 0;
        AgTrackFreeAll(set);
    }
}

// The track so far holds the server's legs. It is emptied so that only the agent's own legs are
// compared with the server; a repeated call keeps them.
void AgTrackTakeControl(u32 id) {
    AgTrackSlot* slot = SlotOf(id);
    if (slot->controlled) return;
    EmptyTrack(slot);
    Tracks()->lastControlled = id;
    slot->controlled = 1;
}

void AgTrackReleaseControl(u32 id) {
    AgTrackSlot* slot = SlotOf(id);
    if (!slot->controlled) return;
    slot->controlled = 0;
    EmptyTrack(slot);
}

// The id last controlled still counts after control has been released, until another agent takes
// over or its slot is set up anew.
u32 AgTrackIsControlled(u32 id) {
    AgTrackSet* set = Tracks();
    if (id < set->slots.Count() && set->slots[id].controlled) return 1;
    return id != 0 && id == set->lastControlled ? 1 : 0;
}

// Called with an agent whose state changed, in either view. A controlled slot records the local
// agent and checks the server's against it; an uncontrolled one records the server's and ignores
// changes to the local copy.
void AgTrackNote(CAgAgent* agent) {
    AgTrackSlot* slot = SlotOf(agent->m_id);
    const bool server = agent->m_view == AG_SERVER;
    if (slot->controlled) {
        if (!server) {
            Record(slot, agent);
            return;
        }
        if (Fits(slot, agent)) return;
        AgTrackReleaseControl(agent->m_id);
        // Releasing control empties the track, so the server's leg is recorded after it.
        // AgResyncLocalAgents releases control as well, but for this slot that is a no-op, and the
        // new leg survives.
        Record(SlotOf(agent->m_id), agent);
        AgResyncLocalAgents();
        return;
    }
    if (server) Record(slot, agent);
}

// Steers each uncontrolled local copy along its recorded server track, then renews old tracks.
void AgTrackCorrect() {
    AgTrackSet* set = Tracks();
    const u32 now = AgGetView(AG_LOCAL)->timer.now;
    for (u32 id = 0; id < set->slots.Count(); ++id) {
        AgTrackSlot* slot = &set->slots[id];
        if (!slot->newest || slot->controlled) continue;
        CAgAgent* L = AgFindAgent(AG_LOCAL, id);
        if (!L || (L->m_flags & AG_FLAG_REMOVED) || !L->IsPlaced()) continue;
        const AgPosition P = AgAgentQueryPosition(L, now);
        const TrackPoint tp = TrackPosition(slot, now, P, L->m_vel);
        ASSERT(Valid(tp.target));
        // Within 25 units of walking distance the copy is not warped; it is only sent to the leg's
        // end, and not if it is there or heading there already.
        if (AgMapPathLength(tp.target, P, kFollowDistance) <= kFollowDistance) {
            if (tp.node && Valid(tp.end) && !SameXy(tp.end, P) && !SameXy(tp.end, L->m_finalDest)) {
                AgAgentSetSpeed(L, tp.node->speedFactor, tp.node->mode);
                AgAgentMoveTo(L, tp.end, 0, -1);
            }
        } else {
            AgAgentWarp(L, tp.target);
            if (tp.node && Valid(tp.end) && !SameXy(tp.end, tp.target)) {
                AgAgentSetSpeed(L, tp.node->speedFactor, tp.node->mode);
                AgAgentMoveTo(L, tp.end, 0, -1);
            }
        }
    }
    // Renews tracks whose newest node is over 3333 ms old, from the view that feeds them, so that
    // recycling does not take a long unchanged leg away.
    for (u32 id = 0; id < set->slots.Count(); ++id) {
        AgTrackSlot* slot = &set->slots[id];
        if (!slot->newest || AgTimeDiff(now, slot->newest->time) <= static_cast<i32>(kStaleMs)) continue;
        CAgAgent* a = AgFindAgent(slot->controlled ? AG_LOCAL : AG_SERVER, id);
        if (a && !(a->m_flags & AG_FLAG_REMOVED)) Record(slot, a);
    }
}

// Puts every placed local copy onto its server agent's state, ending local control for all live
// local agents.
void AgResyncLocalAgents() {
    AgContext* c = AgGetContext();
    const u32 localNow = c->views[AG_LOCAL].timer.now;
    const u32 serverNow = c->views[AG_SERVER].timer.now;
    Array<CAgAgent*>& locals = c->views[AG_LOCAL].agents;
    for (u32 id = 0; id < locals.Count(); ++id) {
        CAgAgent* L = locals[id];
        if (!L || (L->m_flags & AG_FLAG_REMOVED)) continue;
        AgTrackReleaseControl(id);
        CAgAgent* S = AgFindAgent(AG_SERVER, id);
        if (!S || AgIsNoPosition(S->m_pos) || !L->IsPlaced()) continue;
        // If the local clock is behind the server's, the server's leg and turn are not copied,
        // only its position and facing.
        const bool timesAgree = AgTimeDiff(localNow, serverNow) >= 0;
        if (L->IsMoving()) AgAgentStop(L);
        AgAgentWarp(L, AgAgentQueryPosition(S, localNow));
        if (S->IsMoving() && timesAgree && AgTimeDiff(S->m_arrival, localNow) >= 0 && Valid(S->m_finalDest)) {
            AgAgentSetSpeed(L, S->m_speedFactor, S->m_mode);
            AgAgentMoveTo(L, S->m_finalDest, S->m_target, -1);
        }
        // The agent last under local control keeps its own facing.
        if (id == c->tracks.lastControlled) continue;
        if (L->IsMoving()) AgAgentStopTurn(L);
        u32 t = localNow;
        // A turn that has ended by now is read at its end.
        if (S->IsTurning() && AgTimeDiff(t, S->m_turnEnd) > 0) t = S->m_turnEnd;
        const f32 angle = AgAgentFacingAt(S, t);
        L->m_facingAngle = angle;
        L->m_facing[0] = std::cos(angle);
        L->m_facing[1] = std::sin(angle);
        // A standing server agent's turn is copied too: only the two clocks are compared.
        if (S->IsTurning() && timesAgree && S->m_turnRate > 0.0f) AgAgentTurn(L, S->m_turnTarget, S->m_turnRate);
    }
}
