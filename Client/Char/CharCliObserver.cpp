// The observer of a match: every five seconds ranks the groups by how close their characters are to
// the watched agent or marker, and broadcasts the ranking.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"

namespace {

// Milliseconds, added to the server time in Schedule to get the next due time.
constexpr u32 UPDATE_MS = 5000;
// Squared distances, so that Rank compares dx*dx + dy*dy without a square root: 1250 * 1250 =
// 1562500.
constexpr f32 NEAR_SQ = 1562500.0f;  // 1250 units
constexpr f32 FAR_SQ = 4000000.0f;   // 2000 units

// The table is dereferenced unchecked, but single entries may be null, so callers test a function
// pointer before calling it.
const CharServices& Svc() {
    return *CharGetServices();
}

// A marker that 143 has cleared, or one past the table, is no marker.
bool MarkerInUse(const CharCliContext* c, u32 marker) {
    // The count comes first: it keeps a number past the table from being used as an index.
    return marker < c->m_markers.Count() && c->m_markers[marker].id != 0;
}

// Keeps the list sorted by group and free of duplicates: the lower bound is both the place to look
// for the group and the place to insert it. New groups start with score 0.
void ListGroup(CharCliObserver& o, u32 group) {
    const u32 at = CharLowerBoundBy(o.groups, group, &CharCliObserverGroup::group);
    if (at < o.groups.Count() && o.groups[at].group == group) return;
    o.groups.Insert(at, CharCliObserverGroup{0.0f, group});
}

// Decides which agents add to a score: those whose owner is a player, and others when at least one
// of the three state bits is set.
bool Counts(const CharCliAgentRecord* r) {
    return (r->stateFlags & (CHAR_STATE_NPC_10 | CHAR_STATE_NPC_20 | CHAR_STATE_IN_GROUPS)) ||
           CharIsPlayerRef(r->ownerRef);
}

// Adds up a score per group, sorts by it, broadcasts the group numbers and restores the group
// order. Example: a group with the watched agent, one character 1300 units away and one 2100 units
// away scores 100 + 0.5 + 0.25 = 100.75.
void Rank(CharCliContext* c, const f32* point) {
    CharCliObserver& o = c->m_observer;
    for (CharCliObserverGroup& g : o.groups) g.score = 0.0f;
    const u32 selected = Svc().AvGetSelectedAgent ? Svc().AvGetSelectedAgent() : 0;
    for (const CharCliAgentRecord* r = c->m_recordFirst; r; r = r->next) {
        if (!Counts(r) || !AgIsAgentPresent(r->agentId)) continue;
        CharCliObserverGroup* g =
            CharFindBy(o.groups, AgGetAgentGroup(r->agentId), &CharCliObserverGroup::group);
        // The list holds the groups of players whose agents are present, so a character of some
        // other group adds nothing.
        if (!g) continue;
        // The watched agent and the locally selected one give a flat 100 in place of a distance
        // score, which lifts their group above groups that have nearby characters alone, up to a
        // hundred of them. The test on selected keeps 0 from counting as a selection.
        if (r->agentId == o.agent || (selected && r->agentId == selected)) {
            g->score += 100.0f;
            continue;
        }
        f32 xy[2];
        AgGetAgentPosition2d(r->agentId, xy);
        const f32 dx = xy[0] - point[0], dy = xy[1] - point[1];
        const f32 d2 = dx * dx + dy * dy;
        // Both comparisons are strict: exactly 1250 units still gives 1.0 and exactly 2000 still
        // gives 0.5. A far character keeps 0.25, so group size counts at any distance.
        g->score += d2 > FAR_SQ ? 0.25f : d2 > NEAR_SQ ? 0.5f : 1.0f;
    }
    // Equal scores keep the group order, so the broadcast is reproducible.
    std::stable_sort(
        o.groups.begin(), o.groups.end(),
        [](const CharCliObserverGroup& a, const CharCliObserverGroup& b) { return a.score > b.score; });
    Array<u32> ranked(o.groups.Count() ? o.groups.Count() : 1);
    for (const CharCliObserverGroup& g : o.groups) ranked.Push(g.group);
    // The message points into ranked, which is freed when this function returns, so the pointer
    // must not be kept beyond that.
    const CharCliObserverTeamsMsg m{ranked.Count(), ranked.Data()};
    CharBroadcast(UI_MSG_OBSERVER_TEAMS, uptr(&m));
    // Back to ascending group numbers, the order that the lower-bound search in ListGroup depends
    // on.
    std::sort(o.groups.begin(), o.groups.end(),
              [](const CharCliObserverGroup& a, const CharCliObserverGroup& b) { return a.group < b.group; });
}

// Bit 0 of timerBits means that an update is pending; due is the server time at which Update may
// run it.
void Schedule(CharCliObserver& o) {
    o.timerBits |= 1;
    o.due = AgGetServerTime() + UPDATE_MS;
    CharCliAgentScheduleUpdate(&o, 1, 1, &o.due);
}

void Stop(CharCliObserver& o) {
    o.timerBits &= ~1u;
    CharCliAgentScheduleUpdate(&o, 0, 0, nullptr);
}

}  // namespace

// Timer entry point. A call before the due time does no ranking and registers the same due time
// again.
void CharCliObserver::Update() {
    if ((timerBits & 1) && AgTimeDiff(AgGetServerTime(), due) >= 0) {
        // Cleared before the update, because CharCliObserverUpdate sets the bit again through
        // Schedule when it goes on watching. Clearing it afterwards would cancel that new timer.
        timerBits &= ~1u;
        CharCliObserverUpdate();
    }
    CharCliAgentScheduleUpdate(this, timerBits & 1, 1, &due);
}

// Leaves the timer queue before the state is wiped, so that no timer stays registered for an
// emptied observer.
void CharCliObserver::Release() {
    if (m_queue) AgTimerUnschedule(this);
    groups.Free();
    timerBits = due = agent = marker = 0;
}

// Agent and marker exclude each other, so setting one clears the other. Agent 0 ends the
// observation: the update then finds nothing to watch and stops the timer.
void CharCliObserveAgent(u32 agent) {
    CharCliObserver& o = CharCliGetContext()->m_observer;
    o.agent = agent;
    o.marker = 0;
    if (Svc().AvSetControlledAgent) Svc().AvSetControlledAgent(agent);
    CharCliObserverUpdate();
}

void CharCliObserveMarker(u32 marker) {
    CharCliContext* c = CharCliGetContext();
    CharCliObserver& o = c->m_observer;
    o.agent = 0;
    o.marker = marker;
    if (marker && !MarkerInUse(c, marker)) {
        LogPrintA(1, "CharCliObserveMarker (marker %d): Marker not in use", marker);
        // A marker not in use is treated like marker 0, so the update below stops the timer
        // instead of ranking around a cleared position.
        o.marker = 0;
    }
    if (o.marker && Svc().AvFollowMarker) Svc().AvFollowMarker(o.marker);
    CharCliObserverUpdate();
}

// Rebuilds the group list from the present players, then ranks and re-arms the timer, or stops it
// when nothing is watched. Both observe functions and the timer come through here, so a new target
// is ranked at once and the period starts again.
void CharCliObserverUpdate() {
    CharCliContext* c = CharCliGetContext();
    CharCliObserver& o = c->m_observer;
    o.groups.Clear();
    for (const CharCliPlayer& p : c->m_players) {
        if (!p.agentId || !AgIsAgentPresent(p.agentId)) continue;
        // Group 0 is not listed and so cannot be ranked.
        if (const u32 group = AgGetAgentGroup(p.agentId)) ListGroup(o, group);
    }
    // Checked at each update, as the marker may have been cleared since it was chosen.
    if (o.marker && !MarkerInUse(c, o.marker)) {
        LogPrintA(1, "CharCliObserverUpdate (marker %d): Marker not in use", o.marker);
        o.marker = 0;
    }
    if (!o.agent && !o.marker) {
        Stop(o);
        return;
    }
    f32 point[2];
    bool watched = false;
    if (o.agent && AgIsAgentPresent(o.agent)) {
        AgGetAgentPosition2d(o.agent, point);
        watched = true;
    } else if (o.marker) {
        point[0] = c->m_markers[o.marker].x;
        point[1] = c->m_markers[o.marker].y;
        watched = true;
    }
    // An observed agent not yet in the map: no ranking this time, and the updates go on.
    if (watched) Rank(c, point);
    Schedule(o);
}
