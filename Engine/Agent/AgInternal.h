// The engine's own records: the context of slot 2, its two views, the agent, the timer queue, the
// cell grid, the notification queue and the prediction tracks.
#pragma once
#include "Base/rtl/Array.h"
#include "Engine/Agent/AgApi.h"

inline constexpr u32 AG_TIME_NEVER = 0x1FFFFFFF;
inline constexpr u32 AG_TIME_MAX_MS = 4194303;  // longest leg, turn or wall time we convert
inline constexpr u32 AG_CHECK_MAX_MS = 60000;
inline constexpr f32 AG_CELL = 2048.0f;
inline constexpr f32 AG_SEPARATION = 56.0f;
inline constexpr u32 AG_MAX_DETOURS = 6;
inline constexpr u32 AG_SERVER = 0;
inline constexpr u32 AG_LOCAL = 1;

// Times are compared by the sign of their difference.
inline i32 AgTimeDiff(u32 a, u32 b) { return static_cast<i32>(a - b); }
inline u32 AgTimeNonZero(u32 t) { return t ? t : 1; }
bool AgIsNoPosition(const AgPosition& p);
AgPosition AgNoPosition();

// ---- Timer --------------------------------------------------------------------------------------
struct AgTimer;

// Anything the timer runs: agents (key = agent id), and the character records and observer of the
// modules above (key 0).
class AgTimerItem {
public:
    virtual ~AgTimerItem();
    virtual void Update() = 0;

    AgTimer* m_queue = nullptr;
    u32 m_queueIndex = 0;
    u32 m_due = 0;
    u32 m_key = 0;
};

struct AgTimer {
    u32 busy = 0;
    u32 congested = 0;
    Array<AgTimerItem*> heap{64};
    u32 now = 0;
    u32 instantCount = 0;
    u64 events = 0;   // items run, for the benchmarks
    u64 heapOps = 0;  // schedules and unschedules
};

// Returns the time to the next event, or -1 when nothing is queued.
i32 AgTimerAdvance(AgTimer* timer, i32 ms);
void AgTimerSetTime(AgTimer* timer, u32 t);
void AgTimerSchedule(AgTimer* timer, AgTimerItem* item, u32 due);
void AgTimerUnschedule(AgTimerItem* item);

// ---- Cell grid ----------------------------------------------------------------------------------
struct AgRect {
    i32 minX, minY, maxX, maxY;  // signed-byte values; maxima exclusive
};
inline bool operator==(const AgRect& a, const AgRect& b) {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

struct AgMapGrid {
    Array<BitArray> layers[2]{Array<BitArray>(64), Array<BitArray>(64)};
    AgRect rect{0, 0, 0, 0};
};
enum : u32 { AG_LAYER_BODY = 0, AG_LAYER_REACH = 1 };

void AgGridResize(AgMapGrid* grid, const AgRect& rect);
u32 AgGridMove(AgMapGrid* grid, u32 layer, u32 id, AgRect* stored, AgRect next);
void AgGridQuery(const AgMapGrid* grid, u32 layer, AgRect rect, BitArray* out);

// ---- Agents ---------------------------------------------------------------------------------------
class CAgAgentBase : public AgTimerItem {
public:
    u32 m_id = 0;
    u32 m_type = 0;
    u32 m_flags = 0;
    u32 m_view = 0;
    u32 m_cellTime = 0;
    u32 m_wallTime = 0;
    u32 m_contactTime = 0;
    u32 m_arrival = 0;
    u32 m_turnEnd = 0;
    u32 m_moveToken = 0;
    u32 m_turnToken = 0;
    u32 m_lastUpdate = 0;
    f32 m_maxSpeed = 0;
    f32 m_speedFactor = 0;
    u32 m_detours = 0;
    AgPosition m_pos{};
    AgPosition m_legDest{};
    u32 m_target = 0;
    AgPosition m_finalDest{};
    f32 m_vel[2] = {0, 0};
    f32 m_facingAngle = 0;
    f32 m_facing[2] = {0, 0};
    u32 m_mode = 0;
    f32 m_turnRate = 0;
    f32 m_turnTarget = 0;
    f32 m_radius = 0;
    u32 m_group = 0;
    f32 m_groupRadius = 0;
    AgRect m_body{0, 0, 0, 0};
    AgRect m_reach{0, 0, 0, 0};

    bool IsMoving() const { return m_arrival != 0; }
    bool IsTurning() const { return m_turnEnd != 0; }
    bool IsPlaced() const { return (m_flags & AG_FLAG_PLACED) != 0; }
};

class CAgAgent final : public CAgAgentBase {
public:
    ~CAgAgent() override;
    void Update() override;
};

// Everything an agent is created from (message 33, one view).
struct AgCreateArgs {
    u32 id, type, typeData, flags;
    AgPosition position;
    f32 facing[2];
    u32 mode;
    f32 maxSpeed, speedFactor, radius;
    u32 group;
    f32 groupRadius;
    u32 arrival, turnEnd, lastUpdate, detours;
    f32 velocity[2];
    AgPosition finalDest;
    u32 target;
    AgPosition legDest;
};

// ---- Context ------------------------------------------------------------------------------------
struct AgTypeEntry {
    AgAgentFactory factory;
    u32 reserved;
    f32 separation;
};

struct AgNotifyEntry {
    u32 reserved;
    AgNotifyCallback callback;
    void* record;
};
struct AgPendingNotification {
    AgNotifyCallback callback;
    AgNotification n;
};
struct AgNotifyQueue {
    u32 filling = 0;
    Array<AgNotifyEntry> entries{21};
    Array<AgPendingNotification> lists[2]{Array<AgPendingNotification>(7), Array<AgPendingNotification>(7)};
};

struct AgView {
    Array<CAgAgent*> agents{64};
    AgMapGrid grid;
    AgTimer timer;
};

inline constexpr u32 AG_TRACK_BLOCK_NODES = 256;
struct AgTrackNode {
    u32 time;
    AgTrackNode* older;
    AgPosition position;
    f32 vel[2];
    f32 maxSpeed;
    f32 speedFactor;
    u32 mode;
};
struct AgTrackBlock {
    AgTrackBlock* next;  // older block
    u32 count;
    AgTrackNode nodes[AG_TRACK_BLOCK_NODES];
};
struct AgTrackSlot {
    u32 controlled;
    AgTrackNode* newest;
    AgPosition end;
    u32 endTime;
};
struct AgTrackSet {
    u32 slotsInUse = 0;
    u32 rateRemainder = 0;
    AgTrackBlock* blocks = nullptr;  // newest first
    u32 lastControlled = 0;
    u32 prevStall = 0;
    MsgConn* conn = nullptr;
    Array<AgTrackSlot> slots{9};
};

struct AgContext {
    BitArray setA{8};
    AgTypeEntry types[8] = {};
    BitArray setB{8};
    AgNotifyQueue notify;
    AgView views[2];
    f32 bounds[4] = {0, 0, 0, 0};
    i32 lag = 0;
    u32 sinceTick = 0;
    u32 suppressSync = 0;
    AgTrackSet tracks;
    u32 boundsSet = 0;  // before the first bounds nothing from the server is placed
    u32 delivering = 0;
};

AgContext* AgGetContext();
AgView* AgGetView(u32 view);
// The agent of an id in a view, or null (never asserts).
CAgAgent* AgFindAgent(u32 view, u32 id);
// The same, asserting that it exists.
CAgAgent* AgGetAgent(u32 view, u32 id);
bool AgIsInBounds(f32 x, f32 y);
f32 AgTypeSeparation(u32 type);

CAgAgent* AgAgentCreate(u32 view, const AgCreateArgs& args);
void AgAgentRemove(CAgAgent* agent);
void AgNotifyPost(u32 kind, CAgAgent* agent, u32 otherId, u32 value);
void AgNotifyDeliver();
bool AgNotifyPending();

// ---- Movement (one agent of one view) ----------------------------------------------------------
u32 AgViewTime(const CAgAgentBase* agent);
AgPosition AgAgentPositionAt(CAgAgent* agent, u32 t);
AgPosition AgAgentQueryPosition(CAgAgent* agent, u32 t);
f32 AgAgentFacingAt(CAgAgent* agent, u32 t);
void AgAgentRefresh(CAgAgent* agent);
void AgAgentMoveTo(CAgAgent* agent, const AgPosition& destination, u32 target, i32 plane);
void AgAgentStop(CAgAgent* agent);
void AgAgentWarp(CAgAgent* agent, const AgPosition& p);
void AgAgentSetFacing(CAgAgent* agent, const f32* d, u32 mode);
void AgAgentTurn(CAgAgent* agent, f32 target, f32 rate);
void AgAgentStopTurn(CAgAgent* agent);
void AgAgentSetSpeed(CAgAgent* agent, f32 factor, u32 mode);
void AgAgentSetMaxSpeed(CAgAgent* agent, f32 speed);
void AgAgentSetFlags(CAgAgent* agent, u32 flags);
void AgAgentSetGroup(CAgAgent* agent, u32 group);
// Creation's last step: cells, checks and neighbours at the view's time.
void AgAgentSettle(CAgAgent* agent);
// The placement half of a stop or a warp of a removed agent: out of every cell, no movement.
void AgAgentPlaceAt(CAgAgent* agent, const AgPosition& p);
// Clear-way test of the detour, also used by the tracks.
bool AgAgentWayIsClear(CAgAgent* agent, const AgPosition& a, const AgPosition& b);

// Map queries through the services table (open plane where an entry is null).
f32 AgMapTrace(const AgPosition& p, const f32* vel, f32 radius, const f32* region, f32* contact, f32* reach);
u32 AgMapIsPathable(const AgPosition& p);
u32 AgMapWalk(const AgPosition& start, const f32* dir, u32 flag, u32 limit, AgPosition* out);
f32 AgMapPathLength(const AgPosition& a, const AgPosition& b, f32 limit);
u32 AgMapFindPath(const AgPosition& a, const AgPosition& b, f32 search, u32 limit, AgPosition* out);

// ---- Tracks ---------------------------------------------------------------------------------------
void AgTrackAddSlot(u32 id);
void AgTrackReleaseSlot(u32 id);
void AgTrackTakeControl(u32 id);
void AgTrackReleaseControl(u32 id);
u32 AgTrackIsControlled(u32 id);
void AgTrackNote(CAgAgent* agent);
void AgTrackCorrect();
void AgTrackFreeAll(AgTrackSet* set);

// ---- Clock --------------------------------------------------------------------------------------
// The elapsed frame time after the rate adjustment; sends 11 and 12 on the crossings.
u32 AgClockRescale(u32 elapsed);
