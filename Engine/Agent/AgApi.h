// The agent engine: every agent the game server reports, simulated twice (the server view advanced
// by the server's ticks, the local view advanced every frame and predicted), with the registry of
// agent types, the notifications to the owning modules, the agent messages and the clock.
#pragma once
#include "Base/rtl/Types.h"

struct MsgConn;
using f32 = float;

// A point on a walkable plane; x = y = +infinity is no position.
struct AgPosition {
    f32 x;
    f32 y;
    u32 plane;
    u32 fourth;
};

// Agent ids index arrays that grow to the id: the server's ids stop below this.
inline constexpr u32 AG_ID_LIMIT = 65536;

enum : u32 {
    AG_FLAG_SOLID = 0x1,
    AG_FLAG_NO_BODY = 0x2,
    AG_FLAG_FREE_TURN = 0x4,
    AG_FLAG_ALWAYS_DETOUR = 0x8,
    AG_FLAG_REMOVED = 0x10000,
    AG_FLAG_PLACED = 0x20000,
    AG_FLAG_DETOUR = 0x40000,
    AG_FLAG_SPEED_PENDING = 0x80000,
};

enum : u32 {
    AG_NOTIFY_CREATED = 0,
    AG_NOTIFY_REMOVED = 1,
    AG_NOTIFY_EVENT = 2,
    AG_NOTIFY_GROUP = 3,
    AG_NOTIFY_MOVE_STOPPED = 4,
    AG_NOTIFY_MOVE_DONE = 5,
    AG_NOTIFY_TURN_STOPPED = 6,
    AG_NOTIFY_TURN_DONE = 7,
};

struct AgNotification {
    u32 kind;
    u32 agentId;
    u32 agentType;
    void* record;
    u32 otherId;
    u32 otherType;
    void* otherRecord;
    u32 value;
};
using AgNotifyCallback = void (*)(const AgNotification* notification);
// (agent id, type data, reserved 0, out callback (never null), out module record (may be null)).
using AgAgentFactory = void (*)(u32 id, u32 typeData, u32 reserved, AgNotifyCallback* outCallback, void** outRecord);

// ---- Map services ------------------------------------------------------------------------------
// The map queries the engine needs, set by start-up. A null entry is an open plane: no wall
// (+infinity), every point pathable, a walk or path is the straight line with its end as the one
// waypoint, a path length is the straight distance.
struct AgServices {
    // Seconds (never negative, +infinity without contact) until a disc moving with the velocity
    // first touches a wall inside the region {min x, min y, max x, max y}; the disc's centre then,
    // and the contact reach.
    f32 (*mapTraceObstacles)(const AgPosition* position, const f32* velocity2, f32 radius, const f32* region4,
                             f32* outContact2, f32* outReach);
    u32 (*mapIsPointPathable)(const AgPosition* point);
    // Waypoints passed walking from the start along the direction (its length the distance).
    void (*mapWalkDirection)(const AgPosition* start, const f32* direction2, u32 flag, u32 limit, u32* inOutCount,
                             AgPosition* outWaypoints);
    f32 (*mapGetPathLength)(const AgPosition* from, const AgPosition* to, f32 limit);
    void (*mapFindPath)(const AgPosition* start, const AgPosition* goal, f32 searchDistance, u32 limit,
                        u32* inOutCount, AgPosition* outWaypoints);
};
void AgSetServices(const AgServices* services);  // copies; null clears every entry
const AgServices* AgGetServices();

// ---- Registration ------------------------------------------------------------------------------
// Start-up, before any property set: the constructor and destructor of slot 2.
void AgPropRegister();
// Start-up, before any connection: the agent messages on the game protocol's client side.
void AgMsgRegister();
// Takes the agent messages out of the channel again (tests and a full reset).
void AgMsgUnregister();

void AgRegisterAgentType(u32 type, AgAgentFactory factory);
// {min x, min y, max x, max y}; enlarged by 1024 and clamped to what the cells cover.
void AgSetWorldBounds(const f32* rect4);
// The game connection on which the clock messages go (null stops them); the project's reader.
void AgSetGameConnection(MsgConn* conn);
MsgConn* AgGetGameConnection();
void AgSuppressSyncWarnings();

// ---- Clock -------------------------------------------------------------------------------------
i32 AgAdvanceTime(i32 elapsedMs);  // returns -1
u32 AgGetServerTime();

// ---- Queries (local view) ------------------------------------------------------------------------
u32 AgIsAgentPresent(u32 id);
u32 AgGetAgentTypeData(u32 id, u32* outType, void** outRecord);
AgPosition AgGetAgentPosition(u32 id);
void AgGetAgentPosition2d(u32 id, f32* outXy);
void AgGetAgentFacing(u32 id, f32* outXy);
void AgGetAgentVelocity(u32 id, f32* outXy);
u32 AgGetAgentGroup(u32 id);

// ---- Requests (local view) -----------------------------------------------------------------------
void AgMoveAgent(u32 id, const AgPosition& destination, f32 speedFactor, u32 mode, u32 moveToken);
void AgTurnAgent(u32 id, u32 turnToken, f32 targetAngle, f32 rate);
void AgSetAgentFacing(u32 id, const f32* direction2, u32 mode);
void AgStopAgent(u32 id, u32 moveToken);
void AgStopAgentTurn(u32 id, u32 turnToken);
void AgReleaseAgent(u32 id);
void AgResyncLocalAgents();

// ---- Teardown ----------------------------------------------------------------------------------
void AgRemoveAllAgents(u32 deliver);
