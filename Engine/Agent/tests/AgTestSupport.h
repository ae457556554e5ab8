// Shared support of the agent engine tests: a fake map (an open plane with wall segments and an
// unpathable rectangle), a module that records its notifications, decoded message records built
// from the engine's layouts, and a fixture that owns a property set with the engine in it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Agent/AgMsgLayouts.h"
#include "Net/Msg/MsgApi.h"

// Lets the agent engine run without a real map or network. The engine asks its map questions
// through a service table whose functions read one global fake map, and it reports to a notify
// callback that appends to one global list. Tests feed it by building the decoded words of a
// message and passing them straight to the registered handler. The fixture resets these globals
// and builds a fresh property set around each test; code that uses the helpers without the fixture
// has to reset them itself.
inline constexpr f32 kAgInf = std::numeric_limits<f32>::infinity();

// ---- Fake map ---------------------------------------------------------------------------------------
struct AgFakeWall {
    // The two end points. A wall has no thickness; the radius passed to the trace supplies the
    // clearance.
    f32 ax, ay, bx, by;
};

struct AgFakeMap {
    std::vector<AgFakeWall> walls;
    bool hasHole = false;
    f32 hole[4] = {0, 0, 0, 0};  // unpathable {min x, min y, max x, max y}
    // Number of trace calls since the map was last reset.
    u32 traces = 0;
};
inline AgFakeMap g_agMap;

// Smallest t >= 0 with |p + v t - c| = r, or infinity.
inline f32 AgFakeCircleHit(f32 px, f32 py, f32 vx, f32 vy, f32 cx, f32 cy, f32 r) {
    const f32 dx = px - cx, dy = py - cy;
    // Coefficients of the quadratic in t. Moving at (100, 0) from the origin towards a circle of
    // radius 10 at (100, 0) gives a = 10000, b = -20000, c = 9900, and t = 0.9.
    const f32 a = vx * vx + vy * vy, b = 2 * (dx * vx + dy * vy), c = dx * dx + dy * dy - r * r;
    // Without movement there is no quadratic to solve, and the division below would be by zero.
    if (a == 0.0f) return kAgInf;
    const f32 disc = b * b - 4 * a * c;
    if (disc < 0.0f) return kAgInf;
    const f32 t = (-b - std::sqrt(disc)) / (2 * a);
    // Only the entry into the circle counts. If it lies in the past, the result is infinity, even
    // from inside; the trace deals with points already within r before it calls this.
    return t >= 0.0f ? t : kAgInf;
}

// Distance from a point to a wall, and the vector from the wall's nearest point to it.
inline f32 AgFakeDistToWall(f32 px, f32 py, const AgFakeWall& w, f32* away = nullptr) {
    const f32 ex = w.bx - w.ax, ey = w.by - w.ay;
    const f32 len2 = ex * ex + ey * ey;
    // Projects the point on the wall and then clamps to its ends. A wall of zero length is treated
    // as its first point.
    f32 u = len2 > 0 ? ((px - w.ax) * ex + (py - w.ay) * ey) / len2 : 0.0f;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    const f32 dx = px - (w.ax + u * ex), dy = py - (w.ay + u * ey);
    if (away) away[0] = dx, away[1] = dy;
    return std::sqrt(dx * dx + dy * dy);
}

// Returns the time until a disc of radius r, moving at v, first touches a wall, or infinity. Each
// wall is tested as the outline at distance r around it: a circle at either end and a parallel
// line on either side. The earliest hit over all walls wins.
inline f32 AgFakeTrace(const AgPosition* p, const f32* v, f32 r, const f32*, f32* contact, f32* reach) {
    ++g_agMap.traces;
    *reach = 0.0f;
    f32 best = kAgInf;
    for (const AgFakeWall& w : g_agMap.walls) {
        f32 away[2];
        if (AgFakeDistToWall(p->x, p->y, w, away) <= r) {
            // Touching: a contact now when heading into the wall; sliding along it or leaving it
            // is free.
            const f32 vl = std::sqrt(v[0] * v[0] + v[1] * v[1]), al = std::sqrt(away[0] * away[0] + away[1] * away[1]);
            // True when the movement is within 60 degrees of straight at the wall. Moving at (100,
            // 0) with the wall 10 ahead gives -1000 against a limit of -500, so it is a contact;
            // sliding along gives 0 and is not.
            if (v[0] * away[0] + v[1] * away[1] < -0.5f * vl * al) {
                best = 0.0f;
                // No other wall can be hit earlier than now.
                break;
            }
            continue;
        }
        best = std::fmin(best, AgFakeCircleHit(p->x, p->y, v[0], v[1], w.ax, w.ay, r));
        best = std::fmin(best, AgFakeCircleHit(p->x, p->y, v[0], v[1], w.bx, w.by, r));
        const f32 ex = w.bx - w.ax, ey = w.by - w.ay;
        const f32 len = std::sqrt(ex * ex + ey * ey);
        // The two circles have already covered a wall that is a single point, and normalising it
        // would divide by zero.
        if (len == 0.0f) continue;
        const f32 nx = -ey / len, ny = ex / len;
        // Signed distance from the wall's line, with sv as its rate of change. From x = 2800
        // towards a wall at x = 3000 at speed 100, s0 is 200 and sv -100, so with r = 10 the near
        // side is reached at t = 1.9.
        const f32 s0 = nx * (p->x - w.ax) + ny * (p->y - w.ay);
        const f32 sv = nx * v[0] + ny * v[1];
        if (sv == 0.0f) continue;
        for (f32 side : {r, -r}) {
            const f32 t = (side - s0) / sv;
            if (!(t >= 0.0f)) continue;
            const f32 hx = p->x + v[0] * t, hy = p->y + v[1] * t;
            const f32 u = ((hx - w.ax) * ex + (hy - w.ay) * ey) / (len * len);
            // A hit beyond the wall's ends is dropped, since the circles cover that part.
            if (u >= 0.0f && u <= 1.0f) best = std::fmin(best, t);
        }
    }
    // Without a hit the contact is the start point. Multiplying by an infinite time would give NaN
    // wherever v is 0.
    contact[0] = std::isinf(best) ? p->x : p->x + v[0] * best;
    contact[1] = std::isinf(best) ? p->y : p->y + v[1] * best;
    return best;
}

inline u32 AgFakePathable(const AgPosition* p) {
    const f32* h = g_agMap.hole;
    return g_agMap.hasHole && p->x >= h[0] && p->x <= h[2] && p->y >= h[1] && p->y <= h[3] ? 0 : 1;
}

// Takes the whole displacement in one step, ignoring walls. With a limit of 0 nothing is written
// to out.
inline void AgFakeWalk(const AgPosition* s, const f32* d, u32, u32 limit, u32* count, AgPosition* out) {
    *count = limit ? 1 : 0;
    if (limit) out[0] = AgPosition{s->x + d[0], s->y + d[1], s->plane, 0};
}

inline f32 AgFakeLength(const AgPosition* a, const AgPosition* b, f32) {
    const f32 dx = b->x - a->x, dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

// The path is the goal itself as a single waypoint, even through a wall, so blocked ways are
// noticed only by the trace.
inline void AgFakeFind(const AgPosition* s, const AgPosition* g, f32, u32 limit, u32* count, AgPosition* out) {
    *count = limit ? 1 : 0;
    if (limit) out[0] = AgPosition{g->x, g->y, s->plane, 0};
}

inline AgServices AgFakeServices() {
    AgServices s{};
    s.mapTraceObstacles = AgFakeTrace;
    s.mapIsPointPathable = AgFakePathable;
    s.mapWalkDirection = AgFakeWalk;
    s.mapGetPathLength = AgFakeLength;
    s.mapFindPath = AgFakeFind;
    return s;
}

// ---- Recording module -------------------------------------------------------------------------------
struct AgSeen {
    u32 kind, id, otherId, value;
};
inline std::vector<AgSeen> g_agSeen;
// Raised by the factory and lowered on removal, so it equals the number of records not yet freed.
inline i32 g_agLiveRecords = 0;
// Optional hook for a test that wants to act from inside a notification.
inline void (*g_agOnNotify)(const AgNotification*) = nullptr;

// Records first, then frees, then calls the hook. On a removal the hook finds the entry in the
// list, but the record is already deleted and must not be touched.
inline void AgTestNotify(const AgNotification* n) {
    g_agSeen.push_back({n->kind, n->agentId, n->otherId, n->value});
    if (n->kind == AG_NOTIFY_REMOVED) {
        delete static_cast<u32*>(n->record);
        --g_agLiveRecords;
    }
    if (g_agOnNotify) g_agOnNotify(n);
}

inline void AgTestFactory(u32 id, u32 typeData, u32, AgNotifyCallback* cb, void** record) {
    *cb = AgTestNotify;
    *record = new u32(typeData);
    ++g_agLiveRecords;
}

// An id of 0 counts the kind for all agents.
inline u32 AgCountSeen(u32 kind, u32 id = 0) {
    u32 n = 0;
    for (const AgSeen& s : g_agSeen) n += s.kind == kind && (id == 0 || s.id == id);
    return n;
}

// ---- Decoded records --------------------------------------------------------------------------------
inline u32 AgBits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

struct AgCreate {
    u32 id = 1, typeData = 0, type = 1, flags = AG_FLAG_SOLID;
    f32 x = 1000, y = 1000;
    u32 plane = 0;
    f32 fx = 1, fy = 0;
    u32 mode = 0;
    f32 maxSpeed = 100, speedFactor = 1, radius = 10;
    u32 group = 0;
    f32 groupRadius = 0;
    u32 arrival = 0, turnEnd = 0, lastUpdate = 0, detours = 0;
    f32 vx = 0, vy = 0, finalX = kAgInf, finalY = kAgInf;
    u32 finalPlane = 0, target = 0;
    f32 legX = kAgInf, legY = kAgInf;
    u32 legPlane = 0;

    // The order is that of message 33: the code and 28 words, with floats passed as their bits. A
    // field added or moved here has to match the message's layout.
    std::vector<u32> Words() const {
        return {33,         id,           typeData,         type,          flags,          AgBits(x),
                AgBits(y),  plane,        AgBits(fx),       AgBits(fy),    mode,           AgBits(maxSpeed),
                AgBits(speedFactor), AgBits(radius), group, AgBits(groupRadius), arrival, turnEnd,
                lastUpdate, detours,      AgBits(vx),       AgBits(vy),    AgBits(finalX), AgBits(finalY),
                finalPlane, target,       AgBits(legX),     AgBits(legY),  legPlane};
    }
};

// Hands a decoded record to the registered handler of its code -> the handler's result.
inline i32 AgHandle(const std::vector<u32>& words) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    EXPECT_NE(channel, nullptr);
    if (!channel) return -1;
    const MsgRecvEntry* entry = MsgChannelGetRecvEntry(channel, words[0]);
    EXPECT_NE(entry, nullptr);
    // The handler gets no connection. A result of -1 also stands for a missing entry, which the
    // expectation above reports separately.
    i32 result = entry ? entry->handler(entry, nullptr, words.data()) : -1;
    MsgChannelRelease(channel);
    return result;
}

// ---- Log watch --------------------------------------------------------------------------------------
// Counts the level-2 lines holding `needle` written since construction.
struct AgLogWatch : LogCapture {
    u32 Count(const std::u16string& needle) const {
        u32 n = 0;
        for (const Line& l : s_lines) n += l.level == 2 && l.text.find(needle) != std::u16string::npos;
        return n;
    }
};

// ---- Fixture ----------------------------------------------------------------------------------------
class AgEngineFixture : public testing::Test {
protected:
    void SetUp() override {
        g_agMap = AgFakeMap{};
        g_agSeen.clear();
        g_agLiveRecords = 0;
        g_agOnNotify = nullptr;
        AgPropRegister();
        // Created after the properties are registered and made current before the engine is set
        // up, so types and bounds land in this test's own set.
        set_ = PropSetCreate(0);
        PropSetCurrent(set_);
        AgMsgRegister();
        const AgServices services = AgFakeServices();
        AgSetServices(&services);
        for (u32 t = 1; t <= 8; ++t) AgRegisterAgentType(t, AgTestFactory);
        const f32 bounds[4] = {0, 0, 20000, 20000};
        AgSetWorldBounds(bounds);
    }
    void TearDown() override {
        AgMsgUnregister();
        PropSetDestroy(set_);
        PropSetCurrent(nullptr);
        AgSetServices(nullptr);
        g_agOnNotify = nullptr;
    }

    static i32 Create(const AgCreate& c) { return AgHandle(c.Words()); }
    static i32 Tick(u32 ms) { return AgHandle({31, ms}); }
    // One frame with the server ticking on time.
    static void Frame(i32 ms) {
        // The server's time moves first, so the local view never runs ahead of the ticks it has
        // been given.
        Tick(static_cast<u32>(ms));
        AgAdvanceTime(ms);
    }
    static CAgAgent* Server(u32 id) { return AgFindAgent(AG_SERVER, id); }
    static CAgAgent* Local(u32 id) { return AgFindAgent(AG_LOCAL, id); }
    // 16 ms frames until the agent stands still, at most `frames`; whether it took a detour meanwhile.
    static bool FramesUntilStillNotingDetours(u32 id, u32 frames) {
        // The flag is sampled after each frame, and running out of frames gives no sign in the
        // result. The agent must exist throughout.
        bool detoured = false;
        for (u32 i = 0; i < frames && Local(id)->IsMoving(); ++i) {
            Frame(16);
            detoured |= (Local(id)->m_flags & AG_FLAG_DETOUR) != 0;
        }
        return detoured;
    }

    PropSet* set_ = nullptr;
};
