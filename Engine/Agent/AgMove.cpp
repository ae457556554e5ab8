// One agent of one view: straight legs and turns as functions of time, arrival, placing and warps,
// its cells, walls and contacts with other agents, and its next event in the view's timer.
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// Moves agents by formula instead of by steps: a position is a start point, a velocity and the
// time of the last update, worked out when asked for. Each agent keeps separate times for its
// arrival, turn end, cell crossing, wall and contact, where 0 means none. Reschedule queues the
// earliest in the view's timer, and Update handles what is due, then queues again. A new move runs
// Cells, WallCheck, ContactCheck and Neighbours in that order, as the later ones read the
// rectangles and the leg left by the earlier. Both views run the same code, but local copies alone
// post movement notifications.
constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr f32 kPi = 3.14159265f;
constexpr f32 kTwoPi = 6.28318531f;

// One correction is enough because callers pass values within one full turn of the range. An
// infinite value stays infinite and keeps its sign, which endless turns rely on.
f32 WrapAngle(f32 d) {
    if (d > kPi) d -= kTwoPi;
    else if (d < -kPi) d += kTwoPi;
    return d;
}

// Leg and turn ends round down, at most the longest time we convert.
u32 FloorMs(f32 ms) {
    // Written with a negation so that NaN takes the cap too. A speed of zero makes the leg time
    // infinite, and it ends up here as 4194303 ms.
    if (!(ms < static_cast<f32>(AG_TIME_MAX_MS))) ms = static_cast<f32>(AG_TIME_MAX_MS);
    if (!(ms > 0.0f)) return 0;
    return static_cast<u32>(std::floor(ms));
}

// Cell-crossing and contact times round up, within [1, 60000].
u32 CheckMs(f32 seconds) {
    f32 ms = seconds * 1000.0f;
    if (!(ms < static_cast<f32>(AG_CHECK_MAX_MS))) ms = static_cast<f32>(AG_CHECK_MAX_MS);
    const u32 r = ms > 0.0f ? static_cast<u32>(std::ceil(ms)) : 0;
    // At least 1 ms, so that a check falls after the present instant and cannot repeat within it.
    // 10.1 ms becomes 11, and 0 becomes 1.
    return r ? r : 1;
}

// Wall times round to nearest; far ones are never (0).
u32 WallMs(f32 seconds) {
    // The limit is about 0x20000000 ms. Infinity and NaN fail the test as well and give 0.
    if (!(seconds <= 536870.94f)) return 0;
    f32 ms = seconds * 1000.0f;
    if (ms > static_cast<f32>(AG_TIME_MAX_MS)) ms = static_cast<f32>(AG_TIME_MAX_MS);
    return static_cast<u32>(std::lround(ms));
}

bool Reached(u32 t, u32 when) { return when != 0 && AgTimeDiff(t, when) >= 0; }

bool SamePoint(const AgPosition& a, const AgPosition& b) { return a.x == b.x && a.y == b.y; }

void Unit(f32 x, f32 y, f32* out) {
    const f32 len = std::sqrt(x * x + y * y);
    if (len > 0.0f) {
        out[0] = x / len;
        out[1] = y / len;
    } else {
        out[0] = 0.0f;
        out[1] = 0.0f;
    }
}

// Half the separation goes to each agent, so two of one type just touch at separation plus both
// radii, the widest distance ContactDistance gives them. With separation 56 and radius 40 this is
// 68.
f32 BodyRadius(const CAgAgent* a) { return AgTypeSeparation(a->m_type) * 0.5f + a->m_radius; }

i32 CellIndex(f32 v) {
    // The limits come before the cast, since casting a float that does not fit an int is
    // undefined. NaN goes to -1000.
    if (!(v > -1000.0f)) return -1000;
    if (!(v < 1000.0f)) return 1000;
    return static_cast<i32>(v);
}

// A disc that just touches a cell line counts in the cells on both sides. At x 2048 with radius 68
// it spans 1980 to 2116, which gives minimum 0 and exclusive maximum 2.
AgRect DiscRect(const AgPosition& q, f32 r) {
    return AgRect{CellIndex(std::ceil((q.x - r) / AG_CELL)) - 1, CellIndex(std::ceil((q.y - r) / AG_CELL)) - 1,
                  CellIndex(std::floor((q.x + r) / AG_CELL)) + 1, CellIndex(std::floor((q.y + r) / AG_CELL)) + 1};
}

AgMapGrid* GridOf(const CAgAgent* a) { return &AgGetView(a->m_view)->grid; }

bool InGridArea(const CAgAgent* a, const AgPosition& p) {
    const AgRect& g = GridOf(a)->rect;
    return p.x >= AG_CELL * g.minX && p.x <= AG_CELL * g.maxX && p.y >= AG_CELL * g.minY && p.y <= AG_CELL * g.maxY;
}

// The result is the same whichever agent comes first, so both sides of a meeting agree. Two of one
// type with radius 40 and separation 56 keep 136 apart. In one shared group, with group radii 20
// and 30, they keep 40, unless one is the other's target.
f32 ContactDistance(const CAgAgent* a, const CAgAgent* b) {
    if (a->m_type != b->m_type) return a->m_radius + b->m_radius;
    if (a->m_group == 0 || a->m_group != b->m_group || a->m_target == b->m_id || b->m_target == a->m_id)
        return AgTypeSeparation(a->m_type) + a->m_radius + b->m_radius;
    return 2.0f * (a->m_groupRadius < b->m_groupRadius ? a->m_groupRadius : b->m_groupRadius);
}

// Seconds until two discs closing at v from d reach r2, or -1 for none.
f32 TimeToContact(f32 d2, f32 v2, f32 k, f32 r2) {
    if (v2 == 0.0f) return -1.0f;
    const f32 e = k * k - (d2 - r2) * v2;
    if (!(e > 0.0f)) return -1.0f;
    const f32 tc = (-k - std::sqrt(e)) / v2;
    return tc >= 0.0f ? tc : -1.0f;
}

// Zeroing the token after the post means a finished or stopped request is reported with its token
// once.
void PostLocal(CAgAgent* a, u32 kind, u32 other, u32* token) {
    if (a->m_view != AG_LOCAL) return;
    AgNotifyPost(kind, a, other, *token);
    *token = 0;
}

void Reschedule(CAgAgent* a, u32 t);
u32 Cells(CAgAgent* a, u32 t, const AgPosition& q);
u32 WallCheck(CAgAgent* a, u32 t, const AgPosition& q);
u32 ContactCheck(CAgAgent* a, u32 t, const AgPosition& q, bool force, bool separating);
void Neighbours(CAgAgent* a, u32 t, const AgPosition& q, bool force, bool separating);

void StartLeg(CAgAgent* a, const AgPosition& p, bool detour, bool face) {
    ASSERT(!AgIsNoPosition(p) && !AgIsNoPosition(a->m_pos));
    ASSERT(InGridArea(a, p));
    // The position reached so far must be stored before the velocity changes, or the distance
    // covered on the old leg would be lost.
    AgAgentRefresh(a);
    const u32 now = AgViewTime(a);
    if (!(a->m_flags & AG_FLAG_FREE_TURN)) {
        a->m_turnEnd = 0;
        a->m_turnRate = 0;
        a->m_turnTarget = 0;
    }
    if (detour) {
        a->m_flags |= AG_FLAG_DETOUR;
    } else {
        a->m_flags &= ~AG_FLAG_DETOUR;
        // A straight leg to the destination starts the count of detours afresh; detour legs leave
        // it, which bounds how often an agent can be sent round.
        a->m_detours = 0;
    }
    a->m_legDest = p;
    const f32 dx = p.x - a->m_pos.x, dy = p.y - a->m_pos.y;
    const f32 d2 = dx * dx + dy * dy;
    if (d2 > 1.0f) {
        const f32 s = a->m_maxSpeed * a->m_speedFactor;
        const f32 dist = std::sqrt(d2);
        // 100 units at speed 288 take 347.2 ms and are stored as 347. The shortfall does not show,
        // as AgAgentQueryPosition gives the leg's end from the arrival on.
        a->m_arrival = AgTimeNonZero(now + FloorMs(dist * 1000.0f / s));
        const f32 u[2] = {dx / dist, dy / dist};
        a->m_vel[0] = u[0] * s;
        a->m_vel[1] = u[1] * s;
        if (face) AgAgentSetFacing(a, u, a->m_mode);
        AgTrackNote(a);
    } else {
        a->m_pos.x = p.x;
        a->m_pos.y = p.y;
        // A leg of one unit or less jumps to its end and arrives 1 ms later, so the arrival is
        // still handled by the timer event and not inside this call.
        a->m_arrival = AgTimeNonZero(now + 1);
        a->m_vel[0] = a->m_vel[1] = 0.0f;
    }
}

void Place(CAgAgent* a, const AgPosition& p) {
    ASSERT(!AgIsNoPosition(p));
    AgAgentRefresh(a);
    // The copy must come before the destinations are cleared: p may refer to the agent's own
    // m_finalDest, as it does when Arrive calls.
    a->m_pos = p;
    a->m_vel[0] = a->m_vel[1] = 0.0f;
    a->m_legDest = AgNoPosition();
    a->m_finalDest = AgNoPosition();
    a->m_target = 0;
    a->m_cellTime = 0;
    a->m_wallTime = 0;
    a->m_arrival = 0;
    AgTrackNote(a);
}

void Arrive(CAgAgent* a) {
    ASSERT(!AgIsNoPosition(a->m_pos) && !AgIsNoPosition(a->m_legDest) && !AgIsNoPosition(a->m_finalDest));
    // A leg that is not a detour ends the move. The end of a detour starts a straight leg to the
    // final destination, and the facing is left as it was.
    if (!(a->m_flags & AG_FLAG_DETOUR)) {
        const f32 dx = a->m_legDest.x - a->m_finalDest.x, dy = a->m_legDest.y - a->m_finalDest.y;
        ASSERT(dx * dx + dy * dy <= 1.0f);
        Place(a, a->m_finalDest);
        PostLocal(a, AG_NOTIFY_MOVE_DONE, 0, &a->m_moveToken);
        return;
    }
    StartLeg(a, a->m_finalDest, false, false);
}

void EndTurn(CAgAgent* a) {
    const u32 now = AgViewTime(a);
    // The angle is read while the turn is still on, as the refresh below moves m_lastUpdate. A
    // finite turn lands exactly on its target, which makes up for the end time being rounded down.
    const f32 angle = std::isinf(a->m_turnTarget) ? AgAgentFacingAt(a, now) : a->m_turnTarget;
    a->m_turnEnd = 0;
    AgAgentRefresh(a);
    a->m_facingAngle = angle;
    a->m_facing[0] = std::cos(angle);
    a->m_facing[1] = std::sin(angle);
    a->m_turnRate = 0;
    a->m_turnTarget = 0;
    PostLocal(a, AG_NOTIFY_TURN_DONE, 0, &a->m_turnToken);
}

// Needs the agent refreshed at the present time, because the remaining angle is measured from the
// facing now.
void TurnEnd(CAgAgent* a) {
    ASSERT(!(a->IsMoving() && !(a->m_flags & AG_FLAG_FREE_TURN)));
    const u32 now = AgViewTime(a);
    if (std::isinf(a->m_turnTarget)) {
        a->m_turnEnd = now + AG_TIME_NEVER;
        return;
    }
    const f32 angle = AgAgentFacingAt(a, now);
    // Takes the shorter way round: from 3.0 to -3.0 the difference of -6 becomes about 0.283, so
    // at 1 radian per second the turn ends after 283 ms.
    const f32 d = WrapAngle(a->m_turnTarget - angle);
    a->m_turnEnd = AgTimeNonZero(now + FloorMs(std::fabs(d) * 1000.0f / a->m_turnRate));
}

// The body rectangle is where others find this agent, and the reach rectangle is where it looks
// for others. An agent without a body can still look. An unplaced agent gets two empty rectangles,
// which takes it out of the grid.
u32 Cells(CAgAgent* a, u32 t, const AgPosition& q) {
    a->m_cellTime = 0;
    const bool placed = !AgIsNoPosition(a->m_pos) && a->IsPlaced();
    const f32 r = BodyRadius(a);
    const AgRect empty{0, 0, 0, 0};
    const AgRect body = placed && !(a->m_flags & AG_FLAG_NO_BODY) ? DiscRect(q, r) : empty;
    const AgRect reach = placed ? DiscRect(q, r) : empty;
    AgMapGrid* grid = GridOf(a);
    u32 changed = AgGridMove(grid, AG_LAYER_BODY, a->m_id, &a->m_body, body);
    changed |= AgGridMove(grid, AG_LAYER_REACH, a->m_id, &a->m_reach, reach);
    if (!placed) return changed;
    u32 best = 0;
    const f32 qc[2] = {q.x, q.y};
    for (u32 axis = 0; axis < 2; ++axis) {
        const f32 v = a->m_vel[axis];
        if (v == 0.0f) continue;
        f32 dist = kInf;
        const AgRect* rects[2] = {&a->m_body, &a->m_reach};
        for (u32 k = 0; k < 2; ++k) {
            if (k == 0 && (a->m_flags & AG_FLAG_NO_BODY)) continue;
            const AgRect& rr = *rects[k];
            const f32 lo = AG_CELL * static_cast<f32>(axis ? rr.minY : rr.minX);
            const f32 hi = AG_CELL * static_cast<f32>(axis ? rr.maxY : rr.maxX);
            // The distance the disc's leading edge can go before it leaves the rectangle. At x
            // 1000 with radius 68 and the edge at 2048 that is 980 units, or 3500 ms at speed 280.
            const f32 e = v <= 0.0f ? qc[axis] - r - lo : hi - (qc[axis] + r);
            if (e < dist) dist = e;
        }
        if (dist < 0.0f) dist = 0.0f;
        const u32 ms = CheckMs(dist / std::fabs(v));
        if (!best || ms < best) best = ms;
    }
    if (best) a->m_cellTime = AgTimeNonZero(t + best);
    return changed;
}

// The trace covers just the cells the body lies in. Walls farther on are found later, as crossing
// into new cells makes Update run the wall check again.
f32 Sweep(CAgAgent* a, const AgPosition& q, const f32* vel, f32* contact, f32* reach) {
    const AgRect& b = a->m_body;
    const f32 region[4] = {AG_CELL * b.minX, AG_CELL * b.minY, AG_CELL * b.maxX, AG_CELL * b.maxY};
    const f32 secs = AgMapTrace(q, vel, a->m_radius, region, contact, reach);
    ASSERT(!(secs < 0.0f));
    return secs;
}

// The detour around a blocker at b keeping c2 (squared) clear of it, or false for none.
bool DetourPoint(CAgAgent* a, const AgPosition& q, f32 bx, f32 by, f32 c2, AgPosition* out) {
    const AgPosition& D = a->m_finalDest;
    if (AgIsNoPosition(D) || SamePoint(D, q)) return false;
    const f32 ex = D.x - bx, ey = D.y - by;
    // When the destination itself lies within the blocked distance, no way round could reach it.
    if (ex * ex + ey * ey < c2) return false;
    f32 n[2];
    Unit(D.y - q.y, q.x - D.x, n);
    // The signed distance of the blocker from the line to the destination; its sign tells which
    // side the blocker is on, so the step goes to the other.
    const f32 s = n[0] * (bx - q.x) + n[1] * (by - q.y);
    // With clear distance 50 and the blocker 10 off the line, the step is 50 + 10 - 10 = 50, which
    // passes the blocker at 60, ten more than needed.
    const f32 o = std::sqrt(c2) + 10.0f - std::fabs(s);
    f32 w[2];
    if (s >= 0.0f) Unit(-a->m_vel[1], a->m_vel[0], w);
    else Unit(a->m_vel[1], -a->m_vel[0], w);
    AgPosition P{q.x + o * w[0], q.y + o * w[1], q.plane, 0};
    if (!AgIsInBounds(P.x, P.y) || !InGridArea(a, P)) return false;
    if (!AgMapIsPathable(P)) return false;
    if (!AgAgentWayIsClear(a, q, P)) return false;
    AgPosition waypoints[4];
    const f32 dir[2] = {P.x - q.x, P.y - q.y};
    const u32 n2 = AgMapWalk(q, dir, 1, 4, waypoints);
    // A walk that changes plane on the way is refused, because the detour point was given the
    // agent's present plane.
    for (u32 i = 0; i < n2; ++i)
        if (waypoints[i].plane != q.plane) return false;
    *out = P;
    return true;
}

// Returns 1 when the agent stood at a wall now, which tells Update to look at contacts and
// neighbours again. A wall farther ahead just sets the time of the next check.
u32 WallCheck(CAgAgent* a, u32 t, const AgPosition& q) {
    u32 result = 0;
    for (;;) {
        if ((a->m_vel[0] == 0.0f && a->m_vel[1] == 0.0f) || !(a->m_flags & AG_FLAG_SOLID)) {
            a->m_wallTime = 0;
            return result;
        }
        f32 contact[2] = {0, 0}, reach = 0;
        const f32 secs = Sweep(a, q, a->m_vel, contact, &reach);
        if (secs > 0.0f) {
            const u32 ms = WallMs(secs);
            a->m_wallTime = std::isinf(secs) || (secs > 536870.94f) ? 0 : AgTimeNonZero(t + ms);
            return result;
        }
        result = 1;
        const f32 clear = reach + a->m_radius;
        const f32 fx = a->m_finalDest.x - contact[0], fy = a->m_finalDest.y - contact[1];
        // The destination is as good as at the wall, so the move ends here unless the agent's flag
        // asks for a detour. The loop then finds the agent standing and returns.
        if (!(a->m_flags & AG_FLAG_ALWAYS_DETOUR) && fx * fx + fy * fy <= clear * clear) {
            PostLocal(a, AG_NOTIFY_MOVE_STOPPED, 0, &a->m_moveToken);
            Place(a, q);
            continue;
        }
        // With the detours used up the leg goes on unchanged and no further wall time is set.
        // Since each round that stays in the loop stops the agent or uses up a detour, the loop
        // ends.
        if (a->m_detours >= AG_MAX_DETOURS) {
            a->m_wallTime = 0;
            return result;
        }
        ++a->m_detours;
        AgPosition P;
        if (!DetourPoint(a, q, contact[0], contact[1], clear * clear, &P)) {
            a->m_wallTime = 0;
            return result;
        }
        StartLeg(a, P, true, false);
        // The new leg has a new velocity, so its cell crossing is worked out before the loop
        // traces the new direction.
        Cells(a, t, q);
    }
}

// Visits ids in rising order by taking the lowest set bit of each word. The visitor returns false
// to end the walk.
void ForEachIn(const BitArray& set, u32 self, CAgAgent* (*lookup)(u32, u32), u32 view,
               const auto& visit) {
    for (u32 w = 0; w < set.Count(); ++w) {
        u32 bits = set[w];
        while (bits) {
            const u32 id = w * 32 + static_cast<u32>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (id == self) continue;
            CAgAgent* o = lookup(view, id);
            if (o && !visit(o)) return;
        }
    }
}

u32 ContactCheck(CAgAgent* a, u32 t, const AgPosition& q, bool force, bool separating) {
    if (!force) ASSERT(a->m_contactTime == 0 || AgTimeDiff(a->m_contactTime, t) > 0);
    // Unforced, the contact time already known stays as the limit and only a nearer contact
    // replaces it. Forced, the search starts with no limit, as the agent's course may have
    // changed.
    f32 horizon = a->m_contactTime && !force ? AgTimeDiff(a->m_contactTime, t) * 0.001f : kInf;
    u32 result = 0;
    // This set is being walked while a detour is tested, so AgAgentWayIsClear has to use the other
    // one.
    BitArray& set = AgGetContext()->setB;
    for (bool again = true; again;) {
        again = false;
        AgGridQuery(GridOf(a), AG_LAYER_BODY, a->m_reach, &set);
        ForEachIn(set, a->m_id, AgFindAgent, a->m_view, [&](CAgAgent* o) {
            if (!o->IsPlaced() || AgIsNoPosition(o->m_pos)) return true;
            const AgPosition p = AgAgentQueryPosition(o, t);
            const f32 d[2] = {p.x - q.x, p.y - q.y};
            const f32 v[2] = {o->m_vel[0] - a->m_vel[0], o->m_vel[1] - a->m_vel[1]};
            const f32 d2 = d[0] * d[0] + d[1] * d[1], v2 = v[0] * v[0] + v[1] * v[1];
            const f32 k = v[0] * d[0] + v[1] * d[1];
            if (!((k <= 0.0f || separating) && a->IsMoving() && (a->m_flags & o->m_flags & AG_FLAG_SOLID) &&
                  !SamePoint(p, q)))
                return true;
            const f32 r = ContactDistance(a, o);
            const f32 r2 = r * r;
            f32 ua[2], ud[2];
            Unit(a->m_vel[0], a->m_vel[1], ua);
            Unit(d[0], d[1], ud);
            // A contact counts when the other agent is within the distance and less than 60
            // degrees off the direction of travel. One touching at the side or from behind does
            // not stop this agent.
            if (ua[0] * ud[0] + ua[1] * ud[1] > 0.5f && d2 <= r2) {
                AgPosition P;
                // Reaching the target completes the move even though the destination point was not
                // reached.
                if (o->m_id == a->m_target) {
                    PostLocal(a, AG_NOTIFY_MOVE_DONE, o->m_id, &a->m_moveToken);
                    Place(a, q);
                } else if (SamePoint(q, a->m_finalDest) || a->m_detours >= AG_MAX_DETOURS ||
                           (++a->m_detours, !DetourPoint(a, q, p.x, p.y, r2, &P))) {
                    PostLocal(a, AG_NOTIFY_MOVE_STOPPED, 0, &a->m_moveToken);
                    Place(a, q);
                } else {
                    StartLeg(a, P, true, false);
                    WallCheck(a, t, q);
                    Cells(a, t, q);
                }
                result = 1;
                // The agent's course has changed, so the results so far no longer fit and the
                // neighbours are looked up again.
                again = true;
                return false;
            }
            if (d2 > r2) {
                const f32 tc = TimeToContact(d2, v2, k, r2);
                if (tc >= 0.0f && tc < horizon) horizon = tc;
            }
            return true;
        });
    }
    a->m_contactTime = std::isinf(horizon) ? 0 : AgTimeNonZero(t + CheckMs(horizon));
    return result;
}

// The other half of a contact check: it finds agents whose reach covers this one's body and brings
// their contact time forward if they would meet sooner. It never puts a time back. The moving
// neighbour deals with the contact in its own event.
void Neighbours(CAgAgent* a, u32 t, const AgPosition& q, bool force, bool separating) {
    if (!force && (a->m_flags & AG_FLAG_NO_BODY)) return;
    BitArray& set = AgGetContext()->setB;
    AgGridQuery(GridOf(a), AG_LAYER_REACH, a->m_body, &set);
    ForEachIn(set, a->m_id, AgFindAgent, a->m_view, [&](CAgAgent* o) {
        if (!o->IsPlaced() || AgIsNoPosition(o->m_pos)) return true;
        const AgPosition p = AgAgentQueryPosition(o, t);
        const f32 d[2] = {q.x - p.x, q.y - p.y};
        const f32 v[2] = {a->m_vel[0] - o->m_vel[0], a->m_vel[1] - o->m_vel[1]};
        const f32 k = v[0] * d[0] + v[1] * d[1];
        if (!((k <= 0.0f || separating) && o->IsMoving() && (a->m_flags & o->m_flags & AG_FLAG_SOLID) &&
              !SamePoint(p, q)))
            return true;
        const f32 r = ContactDistance(o, a);
        const f32 r2 = r * r;
        const f32 d2 = d[0] * d[0] + d[1] * d[1], v2 = v[0] * v[0] + v[1] * v[1];
        // Agents already in contact get 0, which CheckMs turns into a check 1 ms from now.
        const f32 tc = d2 <= r2 ? 0.0f : TimeToContact(d2, v2, k, r2);
        if (tc < 0.0f) return true;
        if (o->m_contactTime == 0 || tc < AgTimeDiff(o->m_contactTime, t) * 0.001f) {
            o->m_contactTime = AgTimeNonZero(t + CheckMs(tc));
            Reschedule(o, t);
        }
        return true;
    });
}

void Reschedule(CAgAgent* a, u32 t) {
    bool any = false;
    u32 best = 0;
    auto consider = [&](u32 when, bool strict) {
        // A time already passed runs at once.
        const u32 dist = AgTimeDiff(when, t) < 0 ? 0 : when - t;
        if (!any || (strict ? dist < best : dist <= best)) {
            best = dist;
            any = true;
        }
    };
    if (a->m_arrival && (a->m_arrival - t < 0x20000000u || AgTimeDiff(a->m_arrival, t) < 0)) consider(a->m_arrival, true);
    if (a->m_turnEnd) consider(a->m_turnEnd, false);
    // Check times are rounded up to the end of a 64 ms block, so that 1000 becomes 1023 and checks
    // in the same block share one event. Arrivals and turn ends keep their exact time.
    for (u32 c : {a->m_cellTime, a->m_wallTime, a->m_contactTime})
        if (c) consider(c | 63, true);
    AgTimer* timer = &AgGetView(a->m_view)->timer;
    if (!any) {
        AgTimerUnschedule(a);
        return;
    }
    u32 due = t + best;
    // A congested instant takes nothing more at once.
    if (timer->congested && due == timer->now) ++due;
    AgTimerSchedule(timer, a, due);
}

}  // namespace

u32 AgViewTime(const CAgAgentBase* agent) { return AgGetView(agent->m_view)->timer.now; }

AgPosition AgAgentPositionAt(CAgAgent* a, u32 t) {
    ASSERT(!AgIsNoPosition(a->m_pos));
    // Times moved by a clock reset may lie past the arrival: the leg ends there.
    if (a->IsMoving() && AgTimeDiff(t, a->m_arrival) > 0) t = a->m_arrival;
    const f32 dt = static_cast<f32>(AgTimeDiff(t, a->m_lastUpdate));
    // Speeds are per second and times in milliseconds: from x 100 at 288, 250 ms later x is 172.
    f32 x = a->m_pos.x + a->m_vel[0] * 0.001f * dt;
    f32 y = a->m_pos.y + a->m_vel[1] * 0.001f * dt;
    const AgContext* c = AgGetContext();
    if (x < c->bounds[0]) x = c->bounds[0];
    if (x > c->bounds[2]) x = c->bounds[2];
    if (y < c->bounds[1]) y = c->bounds[1];
    if (y > c->bounds[3]) y = c->bounds[3];
    return AgPosition{x, y, a->m_pos.plane, 0};
}

AgPosition AgAgentQueryPosition(CAgAgent* a, u32 t) {
    // From the arrival on the answer is the leg's exact end and plane, not the computed point,
    // which rounding leaves slightly short.
    if (a->IsMoving() && AgTimeDiff(t, a->m_arrival) >= 0) return a->m_legDest;
    return AgAgentPositionAt(a, t);
}

f32 AgAgentFacingAt(CAgAgent* a, u32 t) {
    if (a->m_facingAngle == kInf) a->m_facingAngle = std::atan2(a->m_facing[1], a->m_facing[0]);
    if (!a->IsTurning()) return a->m_facingAngle;
    const f32 d = WrapAngle(a->m_turnTarget - a->m_facingAngle);
    // An infinite target gives an infinite difference, so its sign alone sets the direction of an
    // endless turn.
    const f32 rate = d >= 0.0f ? a->m_turnRate : -a->m_turnRate;
    const f32 angle = a->m_facingAngle + rate * static_cast<f32>(AgTimeDiff(t, a->m_lastUpdate)) * 0.001f;
    return WrapAngle(std::fmod(angle, kTwoPi));
}

// Position and facing share one start time, so both must be brought up to date before m_lastUpdate
// moves. Updating one alone would lose the other's progress.
void AgAgentRefresh(CAgAgent* a) {
    const u32 now = AgViewTime(a);
    if (a->IsMoving()) {
        a->m_pos = AgAgentPositionAt(a, now);
        ASSERT(InGridArea(a, a->m_pos));
    }
    if (a->IsTurning()) {
        const f32 angle = AgAgentFacingAt(a, now);
        a->m_facingAngle = angle;
        a->m_facing[0] = std::cos(angle);
        a->m_facing[1] = std::sin(angle);
    }
    a->m_lastUpdate = now;
}

void AgAgentMoveTo(CAgAgent* a, const AgPosition& destination, u32 target, i32 plane) {
    ASSERT(a->IsPlaced());
    a->m_flags &= ~AG_FLAG_SPEED_PENDING;
    // A plane of -1 keeps the one the agent is on.
    if (plane != -1) a->m_pos.plane = static_cast<u32>(plane);
    a->m_legDest = destination;
    a->m_finalDest = destination;
    a->m_target = target;
    StartLeg(a, destination, false, true);
    // StartLeg has refreshed the agent, so these are the present time and position, and the checks
    // below all start from them.
    const u32 t = a->m_lastUpdate;
    const AgPosition q = a->m_pos;
    Cells(a, t, q);
    WallCheck(a, t, q);
    ContactCheck(a, t, q, true, false);
    Neighbours(a, t, q, true, false);
    Reschedule(a, t);
}

// The queued event is left in place; when it comes, Update finds no arrival to act on and
// schedules afresh. Neighbours are told at once, as this agent no longer moves out of their way.
void AgAgentStop(CAgAgent* a) {
    if (!a->IsPlaced()) return;
    PostLocal(a, AG_NOTIFY_MOVE_STOPPED, 0, &a->m_moveToken);
    AgAgentRefresh(a);
    Place(a, a->m_pos);
    ASSERT(a->m_lastUpdate == AgViewTime(a));
    Neighbours(a, a->m_lastUpdate, a->m_pos, true, false);
}

void AgAgentPlaceAt(CAgAgent* a, const AgPosition& p) { Place(a, p); }

// A moving agent loses its move without a notification. The checks count separating agents too,
// since a jump can land on top of another that is moving away.
void AgAgentWarp(CAgAgent* a, const AgPosition& p) {
    if (!a->IsMoving()) {
        AgAgentRefresh(a);
        a->m_pos = p;
        AgTrackNote(a);
    } else {
        Place(a, p);
    }
    const u32 now = AgViewTime(a);
    Cells(a, now, p);
    a->m_wallTime = 0;
    ContactCheck(a, now, p, true, true);
    Neighbours(a, now, p, true, true);
    Reschedule(a, now);
}

// The mode turns the direction of travel into a facing. For travel along (1, 0), mode 1 faces
// ahead, 4 straight back, 7 and 8 point to (0, -1) and (0, 1), and 2 points to (2, -1) before
// scaling.
void AgAgentSetFacing(CAgAgent* a, const f32* d, u32 mode) {
    const f32 x = d[0], y = d[1];
    f32 v[2];
    // A walk hands its direction scaled by the speed: a facing is kept as a unit vector, since the
    // views turn their models and ground markers by it.
    switch (mode) {
        case 1: Unit(x, y, v); break;
        case 2: Unit(2 * x + y, 2 * y - x, v); break;
        case 3: Unit(2 * x - y, 2 * y + x, v); break;
        case 4: Unit(-x, -y, v); break;
        case 5: Unit(-x + y, -y - x, v); break;
        case 6: Unit(-x - y, -y + x, v); break;
        case 7: Unit(y, -x, v); break;
        case 8: Unit(-y, x, v); break;
        default: return;  // 0 and 9-15 leave the facing alone
    }
    a->m_facingAngle = kInf;
    a->m_facing[0] = v[0];
    a->m_facing[1] = v[1];
}

void AgAgentTurn(CAgAgent* a, f32 target, f32 rate) {
    ASSERT(a->IsPlaced());
    // An agent that faces where it walks ignores turn requests while it moves.
    if (a->IsMoving() && !(a->m_flags & AG_FLAG_FREE_TURN)) return;
    // Bring the old turn up to date before the new one takes over.
    AgAgentRefresh(a);
    // Called for its side effect: it fills in the stored angle, from which the new turn is
    // measured.
    AgAgentFacingAt(a, AgViewTime(a));
    a->m_turnTarget = target;
    a->m_turnRate = rate;
    TurnEnd(a);
    Reschedule(a, AgViewTime(a));
}

void AgAgentStopTurn(CAgAgent* a) {
    if (!a->IsPlaced()) return;
    PostLocal(a, AG_NOTIFY_TURN_STOPPED, 0, &a->m_turnToken);
    AgAgentRefresh(a);
    a->m_turnEnd = 0;
    a->m_turnRate = 0;
    a->m_turnTarget = 0;
}

// Just stores the values. The current leg keeps its velocity until a new move starts, and the
// pending flag lets Update report when none came.
void AgAgentSetSpeed(CAgAgent* a, f32 factor, u32 mode) {
    ASSERT(factor >= 0.01f && factor <= 1.0f);
    ASSERT(mode < 16);
    ASSERT(a->IsPlaced());
    a->m_flags |= AG_FLAG_SPEED_PENDING;
    a->m_mode = mode;
    a->m_speedFactor = factor;
}

void AgAgentSetMaxSpeed(CAgAgent* a, f32 speed) {
    ASSERT(speed >= 0.0f);
    AgAgentRefresh(a);
    a->m_maxSpeed = speed;
    // The velocity of a leg is fixed when it starts, so an agent on its way has to start again to
    // the same destination and target. This drops a detour in progress.
    if (a->IsPlaced() && !AgIsNoPosition(a->m_finalDest)) AgAgentMoveTo(a, a->m_finalDest, a->m_target, -1);
}

void AgAgentSetFlags(CAgAgent* a, u32 flags) {
    ASSERT(a->IsPlaced());
    const u32 engine = 0x3F0000u;
    const u32 old = a->m_flags;
    // Bits 16 to 21 belong to the engine and keep their old value: old 0x10003 with new 0x4 gives
    // 0x10004.
    a->m_flags = (flags & ~engine) | (old & engine);
    if ((old ^ a->m_flags) & AG_FLAG_NO_BODY) {
        ASSERT(!a->IsMoving());
        // Warping the agent onto its own position rebuilds its cells with or without a body. A
        // warp ends a move, hence the assertion above.
        AgAgentWarp(a, a->m_pos);
    }
}

void AgAgentSetGroup(CAgAgent* a, u32 group) {
    a->m_group = group;
    if (a->m_view == AG_LOCAL) AgNotifyPost(AG_NOTIFY_GROUP, a, 0, group);
}

void AgAgentSettle(CAgAgent* a) {
    const u32 t = AgViewTime(a);
    const AgPosition q = AgAgentQueryPosition(a, t);
    Cells(a, t, q);
    // Wall and contact times are set to the present, so both checks run in the agent's first event
    // and not during creation.
    a->m_wallTime = t ? t : 1;
    a->m_contactTime = t ? t : 1;
    Neighbours(a, t, q, true, false);
    Reschedule(a, t);
}

// Looks at what blocks the first step: agents already within contact distance in that direction,
// and a wall touched at once. Obstacles farther along are left to the checks made once the leg has
// started.
bool AgAgentWayIsClear(CAgAgent* a, const AgPosition& from, const AgPosition& to) {
    BitArray& set = AgGetContext()->setA;
    AgGridQuery(GridOf(a), AG_LAYER_BODY, a->m_body, &set);
    f32 u[2];
    Unit(to.x - from.x, to.y - from.y, u);
    const u32 now = AgViewTime(a);
    bool blocked = false;
    ForEachIn(set, a->m_id, AgFindAgent, a->m_view, [&](CAgAgent* o) {
        if (!o->IsPlaced() || AgIsNoPosition(o->m_pos)) return true;
        const AgPosition p = AgAgentQueryPosition(o, now);
        f32 w[2];
        Unit(p.x - from.x, p.y - from.y, w);
        const f32 dx = p.x - from.x, dy = p.y - from.y;
        const f32 r = ContactDistance(a, o);
        if (u[0] * w[0] + u[1] * w[1] > 0.5f && dx * dx + dy * dy <= r * r) {
            blocked = true;
            return false;
        }
        return true;
    });
    if (blocked) return false;
    const f32 s = a->m_maxSpeed * a->m_speedFactor;
    const f32 vel[2] = {u[0] * s, u[1] * s};
    f32 contact[2], reach;
    return Sweep(a, from, vel, contact, &reach) >= 0.0005f;
}

// ---- The agent's event ----------------------------------------------------------------------------

void CAgAgent::Update() {
    // The checks use the time the event was due, which the stored times are compared with.
    const u32 t = m_due;
    if (m_flags & AG_FLAG_SPEED_PENDING) {
        // The server set a speed and sent no movement after it: the current leg goes on.
        LogPrintA(2, "Agent %u updated with a speed change and no movement after it", m_id);
        m_flags &= ~AG_FLAG_SPEED_PENDING;
    }
    AgPosition q = AgIsNoPosition(m_pos) ? m_pos : AgAgentQueryPosition(this, t);
    const bool arrived = Reached(t, m_arrival);
    if (arrived) {
        Arrive(this);
        // Arrive may have put the agent on its destination or started a new leg, so the position
        // is read again.
        q = AgAgentQueryPosition(this, t);
    }
    if (Reached(t, m_turnEnd)) EndTurn(this);
    if (AgIsNoPosition(m_pos)) {
        Reschedule(this, t);
        return;
    }
    // Each check forces the ones after it: an arrival runs them all, new cells mean new walls, and
    // a wall met now means new contacts.
    const bool c = (Reached(t, m_cellTime) || arrived) ? Cells(this, t, q) != 0 : false;
    const bool w = (Reached(t, m_wallTime) || arrived || c) ? WallCheck(this, t, q) != 0 : false;
    bool g = false;
    if (Reached(t, m_contactTime) || arrived || w) g = ContactCheck(this, t, q, true, false) != 0;
    else if (c) g = ContactCheck(this, t, q, false, false) != 0;
    if (arrived || w || g) Neighbours(this, t, q, true, false);
    else if (c) Neighbours(this, t, q, false, false);
    Reschedule(this, t);
}

// ---- Map services ---------------------------------------------------------------------------------

f32 AgMapTrace(const AgPosition& p, const f32* vel, f32 radius, const f32* region, f32* contact, f32* reach) {
    // The outputs are filled before the service is looked for, so callers read defined values even
    // when there is none.
    contact[0] = p.x;
    contact[1] = p.y;
    *reach = 0.0f;
    const AgServices* s = AgGetServices();
    if (!s->mapTraceObstacles) return kInf;
    return s->mapTraceObstacles(&p, vel, radius, region, contact, reach);
}

u32 AgMapIsPathable(const AgPosition& p) {
    const AgServices* s = AgGetServices();
    return s->mapIsPointPathable ? s->mapIsPointPathable(&p) : 1;
}

u32 AgMapWalk(const AgPosition& start, const f32* dir, u32 flag, u32 limit, AgPosition* out) {
    const AgServices* s = AgGetServices();
    if (!s->mapWalkDirection) {
        // Without the service the walk is a single step to the far end, on the starting plane.
        out[0] = AgPosition{start.x + dir[0], start.y + dir[1], start.plane, 0};
        return 1;
    }
    u32 count = limit;
    s->mapWalkDirection(&start, dir, flag, limit, &count, out);
    // The count comes back from the service and is held to the limit, so that callers do not read
    // past their array.
    return count > limit ? limit : count;
}

f32 AgMapPathLength(const AgPosition& a, const AgPosition& b, f32 limit) {
    const AgServices* s = AgGetServices();
    if (!s->mapGetPathLength) {
        const f32 dx = b.x - a.x, dy = b.y - a.y;
        return std::sqrt(dx * dx + dy * dy);
    }
    return s->mapGetPathLength(&a, &b, limit);
}

u32 AgMapFindPath(const AgPosition& a, const AgPosition& b, f32 search, u32 limit, AgPosition* out) {
    const AgServices* s = AgGetServices();
    if (!s->mapFindPath) {
        // Without the service the path is one point, the destination itself.
        out[0] = b;
        return 1;
    }
    u32 count = limit;
    s->mapFindPath(&a, &b, search, limit, &count, out);
    return count > limit ? limit : count;
}
