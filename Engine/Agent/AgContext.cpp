// The engine's context in slot 2: types, notifications, creation and removal of agents, and the
// public queries and requests, all on the local view unless said otherwise.
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Holds the engine's state for two views of the same agents, server and local, and the calls that
// act on it. AgAgentCreate puts an agent in its view's array, indexed by id; the server copy also
// calls the type's factory, which hands back the owner's callback and record. AgNotifyPost queues
// events for that callback, and AgNotifyDeliver later hands them out and deletes both copies of an
// agent once its removal is told. Requests change the local copy through the movement functions.
// The context must be in its slot first, and a type registered before a server agent of it is
// created.
constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr f32 kPi = 3.14159265f;
// What cells -128..127 cover.
constexpr f32 kWorldMin = -262144.0f;
// This is 127 * 2048. The largest float below it lies in cell 126, so the exclusive maximum worked
// out in AgSetWorldBounds is at most 127 and still fits a signed byte.
constexpr f32 kWorldMaxExclusive = 260096.0f;

// One table for the whole program, outside the context, so it outlives a context that is torn down
// and made again.
AgServices s_services{};

void DestroyAllObjects(AgContext* c) {
    for (u32 v = 0; v < 2; ++v) {
        Array<CAgAgent*>& agents = c->views[v].agents;
        for (u32 id = 0; id < agents.Count(); ++id) {
            CAgAgent* a = agents[id];
            if (!a) continue;
            // The destructor asserts both of these: removed must be set and placed must be clear.
            // At teardown an agent may still be live, so the flags are forced here instead of
            // going through AgAgentRemove, which would post notifications.
            a->m_flags = (a->m_flags | AG_FLAG_REMOVED) & ~AG_FLAG_PLACED;
            delete a;
        }
    }
}

// Every owner hears once that each of its agents ended, so it can free the record it made; what
// waited in the queue is dropped, as the owners' modules ended before this one (slots end from the
// highest down) and take a removal without their context as the set's end.
void NotifyTeardown(AgContext* c) {
    Array<AgNotifyEntry>& entries = c->notify.entries;
    const Array<CAgAgent*>& agents = c->views[AG_SERVER].agents;
    for (u32 id = entries.Count(); id-- > 0;) {
        // The entry is copied and then cleared before the callback runs, so a callback that looks
        // at the context finds this agent's entry already empty.
        const AgNotifyEntry e = entries[id];
        // A destructor has already cleared the entry of an agent whose removal was delivered. One
        // whose removal is still queued keeps its callback and is told here instead.
        if (!e.callback) continue;
        entries[id].callback = nullptr;
        entries[id].record = nullptr;
        AgNotification n{};
        n.kind = AG_NOTIFY_REMOVED;
        n.agentId = id;
        n.agentType = id < agents.Count() && agents[id] ? agents[id]->m_type : 0;
        n.record = e.record;
        e.callback(&n);
    }
    for (Array<AgPendingNotification>& list : c->notify.lists) list.Clear();
}

void* CreateContext() { return new AgContext; }

void DestroyContext(void* object) {
    AgContext* c = static_cast<AgContext*>(object);
    PropSetValue(PROP_SLOT_AGENT, c);  // the destructors below reach it through the slot
    NotifyTeardown(c);
    DestroyAllObjects(c);
    // The tracks go after the agents, because each agent's destructor releases its track slot.
    AgTrackFreeAll(&c->tracks);
    PropSetValue(PROP_SLOT_AGENT, nullptr);
    delete c;
}

}  // namespace

// The marker is an infinite x and y, since (0, 0) is a real place on a map. The plane is not
// looked at.
bool AgIsNoPosition(const AgPosition& p) { return p.x == kInf && p.y == kInf; }
AgPosition AgNoPosition() { return AgPosition{kInf, kInf, 0, 0}; }

// The table is copied, so the caller's own need not stay alive. Null clears the entries, and the
// map functions then fall back to an open plane.
void AgSetServices(const AgServices* services) { s_services = services ? *services : AgServices{}; }
const AgServices* AgGetServices() { return &s_services; }

void AgPropRegister() {
    PropRegisterCreate(PROP_SLOT_AGENT, CreateContext);
    PropRegisterDestroy(PROP_SLOT_AGENT, DestroyContext);
}

AgContext* AgGetContext() {
    AgContext* c = static_cast<AgContext*>(PropGetValue(PROP_SLOT_AGENT));
    ASSERT(c);
    return c;
}

AgView* AgGetView(u32 view) {
    ASSERT(view < 2);
    return &AgGetContext()->views[view];
}

// An agent marked as removed is still returned until its object is deleted, so callers that care
// must test the flag.
CAgAgent* AgFindAgent(u32 view, u32 id) {
    Array<CAgAgent*>& agents = AgGetView(view)->agents;
    return id < agents.Count() ? agents[id] : nullptr;
}

CAgAgent* AgGetAgent(u32 view, u32 id) {
    Array<CAgAgent*>& agents = AgGetView(view)->agents;
    ASSERT(id < agents.Count());
    CAgAgent* a = agents[id];
    ASSERT(a);
    return a;
}

// The edges count as inside. Before the first bounds are set no point is inside, and a NaN
// coordinate fails the comparisons and is outside too.
bool AgIsInBounds(f32 x, f32 y) {
    const AgContext* c = AgGetContext();
    return c->boundsSet && x >= c->bounds[0] && x <= c->bounds[2] && y >= c->bounds[1] && y <= c->bounds[3];
}

// Types run from 1 to 8 and sit at index type - 1, so type 1 is entry 0.
f32 AgTypeSeparation(u32 type) {
    ASSERT(type >= 1 && type <= 8);
    return AgGetContext()->types[type - 1].separation;
}

// ---- Registration and set-up ---------------------------------------------------------------------

void AgRegisterAgentType(u32 type, AgAgentFactory factory) {
    ASSERT(type >= 1 && type <= 8);
    AgGetContext()->types[type - 1] = AgTypeEntry{factory, 0, AG_SEPARATION};
}

void AgSetWorldBounds(const f32* r) {
    ASSERT(r);
    // Map files are outside input: a rectangle that is not one changes nothing.
    if (!(r[0] <= r[2] && r[1] <= r[3])) {
        LogPrintA(2, "Agent world bounds ignored: not a rectangle");
        return;
    }
    // The bounds reach half a cell beyond the map on each side. A map from 0 to 10000 gives -1024
    // to 11024, which is cells -1 to 5, stored as minimum -1 and exclusive maximum 6.
    f32 e[4] = {r[0] - 1024.0f, r[1] - 1024.0f, r[2] + 1024.0f, r[3] + 1024.0f};
    const f32 maxInside = std::nextafter(kWorldMaxExclusive, 0.0f);
    bool clamped = false;
    for (u32 i = 0; i < 4; ++i) {
        if (e[i] < kWorldMin) e[i] = kWorldMin, clamped = true;
        if (e[i] > maxInside) e[i] = maxInside, clamped = true;
    }
    if (clamped) LogPrintA(2, "Agent world bounds clamped to the cell range");
    AgContext* c = AgGetContext();
    for (u32 i = 0; i < 4; ++i) c->bounds[i] = e[i];
    c->boundsSet = 1;
    const AgRect cells{static_cast<i32>(std::floor(e[0] / AG_CELL)), static_cast<i32>(std::floor(e[1] / AG_CELL)),
                       static_cast<i32>(std::floor(e[2] / AG_CELL)) + 1,
                       static_cast<i32>(std::floor(e[3] / AG_CELL)) + 1};
    for (AgView& v : c->views) AgGridResize(&v.grid, cells);
}

void AgSetGameConnection(MsgConn* conn) {
    AgContext* c = static_cast<AgContext*>(PropGetValue(PROP_SLOT_AGENT));
    if (c) c->tracks.conn = conn;  // a task without the engine plays no game: nothing to tell
}

MsgConn* AgGetGameConnection() {
    AgContext* c = static_cast<AgContext*>(PropGetValue(PROP_SLOT_AGENT));
    return c ? c->tracks.conn : nullptr;
}

void AgSuppressSyncWarnings() { AgGetContext()->suppressSync = 1; }

// ---- Notifications --------------------------------------------------------------------------------

namespace {

// An agent with no server copy counts as not removed.
bool RemovedInServer(u32 id) {
    CAgAgent* s = AgFindAgent(AG_SERVER, id);
    return s && (s->m_flags & AG_FLAG_REMOVED);
}

const AgNotifyEntry* EntryOf(u32 id) {
    AgNotifyQueue& q = AgGetContext()->notify;
    return id < q.entries.Count() ? &q.entries[id] : nullptr;
}

// Both copies must exist and both must already be marked as removed, since the destructor asserts
// the flag. They are looked up before either is deleted.
void DestroyPair(u32 id) {
    CAgAgent* s = AgGetAgent(AG_SERVER, id);
    CAgAgent* l = AgGetAgent(AG_LOCAL, id);
    delete s;
    delete l;
}

}  // namespace

// Nothing is queued once the server copy of the agent, or of the other one, is marked as removed.
// A removal is therefore the last notification about an id. Local copies post through the entry
// made with the server copy, so the server copy has to be created first.
void AgNotifyPost(u32 kind, CAgAgent* agent, u32 otherId, u32 value) {
    ASSERT(agent);
    if (RemovedInServer(agent->m_id) || (otherId && RemovedInServer(otherId))) return;
    AgNotifyQueue& q = AgGetContext()->notify;
    const AgNotifyEntry* e = EntryOf(agent->m_id);
    ASSERT(e && e->callback);
    AgPendingNotification p{};
    // The callback, record and types are copied now, so delivery does not depend on what the entry
    // holds by then.
    p.callback = e->callback;
    p.n.kind = kind;
    p.n.agentId = agent->m_id;
    p.n.agentType = agent->m_type;
    p.n.record = e->record;
    // Id 0 stands for no other agent; AgAgentCreate refuses it as a real id.
    if (otherId) {
        p.n.otherId = otherId;
        if (CAgAgent* o = AgFindAgent(AG_SERVER, otherId)) p.n.otherType = o->m_type;
        if (const AgNotifyEntry* oe = EntryOf(otherId)) p.n.otherRecord = oe->record;
    }
    p.n.value = value;
    q.lists[q.filling].Push(p);
}

bool AgNotifyPending() {
    const AgNotifyQueue& q = AgGetContext()->notify;
    return q.lists[0].Count() || q.lists[1].Count();
}

void AgNotifyDeliver() {
    AgContext* c = AgGetContext();
    if (c->delivering) return;  // a callback's own request: its notifications wait
    c->delivering = 1;
    AgNotifyQueue& q = c->notify;
    // Two passes at most, so callbacks that keep posting cannot hold the loop forever. With list 0
    // filling, pass one empties list 1, the lists swap, and pass two empties list 0. What pass
    // two's callbacks post waits in list 1, which the next call delivers first, so the order
    // holds.
    for (u32 pass = 0; pass < 2; ++pass) {
        Array<AgPendingNotification>& list = q.lists[q.filling ^ 1];
        for (u32 i = 0; i < list.Count(); ++i) {
            const AgPendingNotification p = list[i];
            p.callback(&p.n);
            // The pair is deleted after its callback returns, so the owner can still query the
            // agent while it hears of the removal.
            if (p.n.kind == AG_NOTIFY_REMOVED) DestroyPair(p.n.agentId);
        }
        list.Clear();
        if (q.lists[q.filling].Count() == 0) break;
        q.filling ^= 1;
    }
    c->delivering = 0;
}

// ---- Creation and removal ---------------------------------------------------------------------------

CAgAgent* AgAgentCreate(u32 view, const AgCreateArgs& a) {
    ASSERT(a.id != 0 && a.id < AG_ID_LIMIT);
    ASSERT(a.groupRadius <= a.radius);
    CAgAgent* agent = new CAgAgent;
    agent->m_key = a.id;
    agent->m_id = a.id;
    agent->m_type = a.type;
    agent->m_flags = a.flags;
    agent->m_view = view;
    agent->m_pos = AgNoPosition();
    agent->m_legDest = AgNoPosition();
    agent->m_finalDest = AgNoPosition();
    // Infinity marks the angle as not worked out yet; AgAgentFacingAt fills it from the facing
    // vector on first use.
    agent->m_facingAngle = kInf;
    agent->m_facing[0] = a.facing[0];
    agent->m_facing[1] = a.facing[1];
    agent->m_mode = a.mode;
    agent->m_maxSpeed = a.maxSpeed;
    agent->m_speedFactor = a.speedFactor;
    agent->m_lastUpdate = a.lastUpdate;
    agent->m_radius = a.radius;
    agent->m_group = a.group;
    agent->m_groupRadius = a.groupRadius;

    AgContext* c = AgGetContext();
    Array<CAgAgent*>& agents = c->views[view].agents;
    // Ids index the array directly, so id 40 needs 41 entries.
    if (agents.Count() <= a.id) agents.SetCount(a.id + 1, true);
    ASSERT(agents[a.id] == nullptr);
    agents[a.id] = agent;
    AgTrackAddSlot(a.id);

    // The two copies share one owner entry. Making it for the server copy alone means one factory
    // call and one created notification for each pair.
    if (view == AG_SERVER) {
        ASSERT(a.type >= 1 && a.type <= 8);
        AgAgentFactory factory = c->types[a.type - 1].factory;
        ASSERT(factory);
        AgNotifyCallback callback = nullptr;
        void* record = nullptr;
        factory(a.id, a.typeData, 0, &callback, &record);
        ASSERT(callback);
        Array<AgNotifyEntry>& entries = c->notify.entries;
        if (entries.Count() <= a.id) entries.SetCount(a.id + 1, true);
        // The entry must be stored before the post below, which asserts that it has a callback.
        entries[a.id] = AgNotifyEntry{0, callback, record};
        AgNotifyPost(AG_NOTIFY_CREATED, agent, 0, 0);
    }

    if (!AgIsNoPosition(a.position)) {
        agent->m_flags |= AG_FLAG_PLACED;
        agent->m_pos = a.position;
        if (a.arrival) {
            agent->m_detours = a.detours;
            agent->m_vel[0] = a.velocity[0];
            agent->m_vel[1] = a.velocity[1];
            agent->m_legDest = a.legDest;
            agent->m_finalDest = a.finalDest;
            agent->m_target = a.target;
            agent->m_arrival = a.arrival;
            // A leg that ends somewhere other than the final destination is a detour. Without the
            // flag, Arrive would take its end for the end of the move.
            if (a.legDest.x != a.finalDest.x || a.legDest.y != a.finalDest.y || a.legDest.plane != a.finalDest.plane)
                agent->m_flags |= AG_FLAG_DETOUR;
        }
        if (a.turnEnd) agent->m_turnEnd = a.turnEnd;
        // This comes last because it works out cells and neighbours from the position, velocity
        // and leg set above.
        AgAgentSettle(agent);
    }
    return agent;
}

void AgAgentRemove(CAgAgent* agent) {
    if (agent->m_flags & AG_FLAG_REMOVED) return;
    if (!AgIsNoPosition(agent->m_pos)) {
        const AgPosition q = AgAgentQueryPosition(agent, AgViewTime(agent));
        // The placed flag is cleared before the warp so that Cells gives the agent empty
        // rectangles and takes it out of the grid. The position was read first, so a moving agent
        // ends where it is now.
        agent->m_flags &= ~AG_FLAG_PLACED;
        AgAgentWarp(agent, q);
    }
    // The post must come before the flag below, or AgNotifyPost would drop the agent's own
    // removal.
    if (agent->m_view == AG_SERVER) AgNotifyPost(AG_NOTIFY_REMOVED, agent, 0, 0);
    agent->m_flags |= AG_FLAG_REMOVED;
}

CAgAgent::~CAgAgent() {
    ASSERT(m_flags & AG_FLAG_REMOVED);
    ASSERT(!(m_flags & AG_FLAG_PLACED));
    ASSERT(m_id != 0);
    AgContext* c = AgGetContext();
    // The first of the pair to be deleted clears the shared entry; the second finds it empty,
    // which does no harm.
    if (m_id < c->notify.entries.Count()) {
        c->notify.entries[m_id].callback = nullptr;
        c->notify.entries[m_id].record = nullptr;
    }
    Array<CAgAgent*>& agents = c->views[m_view].agents;
    ASSERT(m_id < agents.Count() && agents[m_id] == this);
    agents[m_id] = nullptr;
    // Out of the cells too, whatever state teardown found the agent in.
    AgGridMove(&c->views[m_view].grid, AG_LAYER_BODY, m_id, &m_body, AgRect{0, 0, 0, 0});
    AgGridMove(&c->views[m_view].grid, AG_LAYER_REACH, m_id, &m_reach, AgRect{0, 0, 0, 0});
    AgTrackReleaseSlot(m_id);
    // A queued item must leave the timer, which would otherwise keep a pointer to a deleted agent.
    if (m_queue) AgTimerUnschedule(this);
}

// ---- Clock ------------------------------------------------------------------------------------------

i32 AgAdvanceTime(i32 elapsedMs) {
    ASSERT(elapsedMs >= 0);
    const u32 rescaled = AgClockRescale(static_cast<u32>(elapsedMs));
    AgTrackCorrect();
    AgTimerAdvance(&AgGetView(AG_LOCAL)->timer, static_cast<i32>(rescaled));
    return -1;
}

u32 AgGetServerTime() { return AgGetView(AG_SERVER)->timer.now; }

// ---- Queries --------------------------------------------------------------------------------------

u32 AgIsAgentPresent(u32 id) {
    CAgAgent* a = AgFindAgent(AG_LOCAL, id);
    return a && !(a->m_flags & AG_FLAG_REMOVED) ? 1 : 0;
}

u32 AgGetAgentTypeData(u32 id, u32* outType, void** outRecord) {
    ASSERT(outType && outRecord);
    CAgAgent* a = AgFindAgent(AG_SERVER, id);
    if (!a) {
        *outType = 0;
        *outRecord = nullptr;
        return 0;
    }
    *outType = a->m_type;
    const AgNotifyEntry* e = EntryOf(id);
    *outRecord = e ? e->record : nullptr;
    return 1;
}

// The agent must have a position: one without it fails the assertion in the position functions.
AgPosition AgGetAgentPosition(u32 id) {
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    const AgPosition p = AgAgentQueryPosition(a, AgViewTime(a));
    ASSERT(AgIsInBounds(p.x, p.y));
    return p;
}

void AgGetAgentPosition2d(u32 id, f32* out) {
    const AgPosition p = AgGetAgentPosition(id);
    out[0] = p.x;
    out[1] = p.y;
}

void AgGetAgentFacing(u32 id, f32* out) {
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    if (a->IsTurning()) {
        u32 t = AgViewTime(a);
        // A frame may ask for a time past the end of the turn before the turn's event has run.
        // Holding the time at the end keeps the facing from swinging past the target.
        if (AgTimeDiff(t, a->m_turnEnd) > 0) t = a->m_turnEnd;
        const f32 angle = AgAgentFacingAt(a, t);
        out[0] = std::cos(angle);
        out[1] = std::sin(angle);
        return;
    }
    out[0] = a->m_facing[0];
    out[1] = a->m_facing[1];
}

void AgGetAgentVelocity(u32 id, f32* out) {
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    out[0] = a->m_vel[0];
    out[1] = a->m_vel[1];
}

u32 AgGetAgentGroup(u32 id) { return AgGetAgent(AG_LOCAL, id)->m_group; }

// ---- Requests -------------------------------------------------------------------------------------

void AgMoveAgent(u32 id, const AgPosition& destination, f32 speedFactor, u32 mode, u32 moveToken) {
    ASSERT(!AgIsNoPosition(destination));
    ASSERT(speedFactor >= 0.01f && speedFactor <= 1.0f);
    ASSERT(AgIsInBounds(destination.x, destination.y));
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    AgTrackTakeControl(id);
    // The speed call leaves a pending flag, which the move below clears. Only the low four bits of
    // the mode are kept.
    if (speedFactor != a->m_speedFactor || (mode & 15) != a->m_mode) AgAgentSetSpeed(a, speedFactor, mode & 15);
    // The token is set before the move starts, because the move can stop or finish inside
    // AgAgentMoveTo, and that notification carries the token.
    a->m_moveToken = moveToken;
    AgAgentMoveTo(a, destination, 0, -1);
}

// An infinite angle asks for a turn without end, and its sign picks the direction.
void AgTurnAgent(u32 id, u32 turnToken, f32 targetAngle, f32 rate) {
    ASSERT(std::isinf(targetAngle) || (targetAngle >= -kPi && targetAngle <= kPi));
    ASSERT(rate > 0.0f);
    // At this slowest rate a half turn, the longest a finite turn can be, takes about 100 seconds,
    // well within the longest time that is converted.
    if (rate < 0.03141593f) rate = 0.03141593f;
    if (rate > 62.831856f) rate = 62.831856f;
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    a->m_turnToken = turnToken;
    AgAgentTurn(a, targetAngle, rate);
}

void AgSetAgentFacing(u32 id, const f32* direction, u32 mode) {
    ASSERT(mode < 16);
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    AgTrackTakeControl(id);
    AgAgentSetFacing(a, direction, mode);
}

void AgStopAgent(u32 id, u32 moveToken) {
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    // AgAgentStop sends this token back with its notification, so the caller can match the stop to
    // its request.
    a->m_moveToken = moveToken;
    AgAgentStop(a);
}

void AgStopAgentTurn(u32 id, u32 turnToken) {
    CAgAgent* a = AgGetAgent(AG_LOCAL, id);
    a->m_turnToken = turnToken;
    AgAgentStopTurn(a);
}

void AgReleaseAgent(u32 id) {
    // Called for its assertions alone: the agent must exist in the local view.
    AgGetAgent(AG_LOCAL, id);
    AgTrackReleaseControl(id);
}

void AgRemoveAllAgents(u32 deliver) {
    if (deliver) AgAdvanceTime(0);
    // The server view goes first. Once a server copy is marked, AgNotifyPost drops whatever the
    // local copy's removal might post. The objects themselves stay until delivery or teardown.
    for (u32 v = 0; v < 2; ++v) {
        Array<CAgAgent*>& agents = AgGetView(v)->agents;
        for (u32 id = agents.Count(); id-- > 0;) {
            CAgAgent* a = agents[id];
            if (a && !(a->m_flags & AG_FLAG_REMOVED)) AgAgentRemove(a);
        }
    }
    if (deliver) AgAdvanceTime(0);
}
