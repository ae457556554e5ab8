// The movement input's state, key table and per-frame movement step.
#include "Game/Camera/GmWalk.h"

#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Game/Camera/GmCam.h"
#include "Os/Evt.h"

namespace {

constexpr float GMW_UNSET = std::numeric_limits<float>::infinity();
constexpr u32 GMW_OPT_DOUBLE_TAP = 0x01;
constexpr u32 GMW_OPT_PAUSED = 0x02;
constexpr u32 GMW_MOUSE_WALK = 0x01;
constexpr u32 GMW_MOUSE_BUTTONS = 0x06;
constexpr u32 GMW_MOUSE_RIGHT = 0x04;
constexpr u32 GMW_FOLLOW_FIRST_MS = 750;
constexpr u32 GMW_FOLLOW_NEXT_MS = 250;
constexpr u32 GMW_ABOUT_FACE_MS = 500;
constexpr u32 GMW_NUDGE_MS = 49;
// Squared difference of two unit directions; 0.0003 is an angle of about 1 degree.
constexpr float GMW_NUDGE_SQ = 0.0003f;

// The held inputs, plus a record of what was last sent. GmWalkUpdate compares the two to decide
// whether a new request is needed.
struct GmWalkState {
    u32 player = 0;
    u32 options = 0;
    u32 mouse = 0;
    u32 forward = 0, backward = 0, strafeMinus = 0, strafePlus = 0, turnPlus = 0, turnMinus = 0, autorun = 0;
    // Indexed by timer id; non-zero while a first tap waits for its second.
    u32 words[GMWALK_TIMER_WORDS] = {};
    bool aboutFace = false;
    u32 aboutFaceTime = 0;
    float cursor[2] = {GMW_UNSET, GMW_UNSET};
    // Start of the current cursor-follow interval; 0 means no interval is running.
    u32 mouseStart = 0;
    bool follow = false;
    float lastTarget[2] = {GMW_UNSET, GMW_UNSET};
    // -1 marks lastTarget as the end of a directional move from GmWalkSendMove; otherwise it holds
    // the plane given to GmWalkMoveToPoint.
    i32 lastPlane = 0;
    u32 lastNode = 0;
    u32 lastSend = 0;
    float lastTurnSent = 0.0f;
    i32 lastO = 0, lastW = 0;
    float lastM = 0.0f;
    // Seconds a turn has been held while moving; infinity after turning on the spot, which makes
    // GmwHoldFactor return full speed.
    float holdTime = 0.0f;
    bool keyActive = false;
};

GmWalkState s_walk;
const GmWalkHost* s_walkHost = nullptr;

const GmWalkHost& Host();

// Avoids returning 0, since mouseStart and aboutFaceTime use 0 for "not running".
u32 GmwNow() {
    const u32 t = Host().now();
    return t ? t : 1;
}

// Leaves v untouched and returns false for a zero-length or non-finite vector.
bool GmwNormalise(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    v[0] /= l;
    v[1] /= l;
    return true;
}

void GmwEndFollow() {
    s_walk.follow = false;
    GmCamSetCondition(GMCAM_COND_MOUSEWALK, 0);
    GmWalkStop();
}

// ---- Default host ------------------------------------------------------------------------------------
bool GmwHasView(u32 agent) { return agent && AvAgentHasView(agent); }
// An absent agent gets an infinite position, which GmWalkSendMove refuses to send from.
void GmwPosition(u32 agent, float* out) {
    if (!AgIsAgentPresent(agent)) {
        out[0] = out[1] = GMW_UNSET;
        return;
    }
    const AgPosition p = AgGetAgentPosition(agent);
    out[0] = p.x;
    out[1] = p.y;
}
bool GmwStanding(u32 agent) {
    float m[3] = {0, 0, 0};
    AvGetAgentMotion(m, agent);
    return m[0] == 0.0f && m[1] == 0.0f && m[2] == 0.0f && !CharCliIsMoving();
}
void GmwWalk(const float* d, i32 o, float l, i32 w, u32 final) { CharCliWalk(d, o, l, w, final); }
void GmwGoTo(float x, float y, u32 plane) { CharCliGoToPoint(AgPosition{x, y, plane}); }
void GmwGoToDirect(float x, float y, u32 plane) { CharCliSendGoToPoint(AgPosition{x, y, plane}); }
// Builds the pick ray from two world points under the same cursor position; the direction is their
// difference and is not normalised.
bool GmwPick(float cx, float cy, float* hit, u32* plane) {
    Vec3 a{}, b{};
    GrTransViewToWorld(&a, false, cx, cy);
    GrTransViewToWorld(&b, true, cx, cy);
    const float o[3] = {a.x, a.y, a.z}, d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    return MapPickRay(o, d, hit, plane) != 0;
}
void GmwShowMarker(float, float, u32) {}  // the destination marker comes with the agent views' marker
bool GmwKeyDown(u32 action) {
    u32 cursor = 0, key = 0;
    // An action may have several keys, and cursor carries the search from one to the next. The
    // guard bounds the search at 128 keys.
    for (u32 guard = 0; guard < 128 && FrameFindKeyForAction(action, &cursor, &key); ++guard)
        if (FrameIsKeyDown(key)) return true;
    return false;
}
void GmwTimerProc(EvtDispatchState*, const void* payload) {
    GmWalkTimerFired(static_cast<const EvtTimerPayload*>(payload)->param);
}
void GmwTimerStart(u32 id, float seconds) { EvtTimerStart(GmwTimerProc, id, seconds); }
void GmwTimerStop(u32 id) { EvtTimerStop(GmwTimerProc, id); }
bool GmwMissionPoint(u32 n, float* out) {
    const MapMissionPoint* p = MapMissionGetPoint(1, n);
    if (!p) return false;
    out[0] = p->x;
    out[1] = p->y;
    return true;
}

const GmWalkHost GMW_DEFAULT_HOST = {
    TimeGetMs, CharCliGetPlayerAgentId, GmwHasView, GmwPosition, GmwStanding, CharCliGetControlledFacing,
    CharCliFaceDirection, CharCliTurn, GmwWalk, CharCliReportPosition, GmwGoTo, GmwGoToDirect, GmwPick,
    GmwShowMarker, GmwKeyDown, GmwTimerStart, GmwTimerStop, GmwMissionPoint,
};

const GmWalkHost& Host() { return s_walkHost ? *s_walkHost : GMW_DEFAULT_HOST; }

// Slows turning at the start of a turn made while moving, so short taps change the course less.
// Full speed is reached after one second.
float GmwHoldFactor(float hold) {
    if (hold < 0.5f) return 0.425f;
    if (hold < 0.75f) return 0.565f;
    if (hold < 1.0f) return 0.752f;
    return 1.0f;
}

void GmwCameraGround(float* out2) {
    float f[3];
    GmCamGetForward(false, f);
    out2[0] = f[0];
    out2[1] = f[1];
}

}  // namespace

const GmWalkHost& GmWalkDefaultHost() { return GMW_DEFAULT_HOST; }
void GmWalkSetHostForTest(const GmWalkHost* host) { s_walkHost = host; }
bool GmWalkIsAutorun() { return s_walk.autorun != 0; }

// Clears held input and the sent-input record and releases the camera conditions this code had
// set. The player and the options stay, and no stop request is sent.
void GmWalkReset() {
    GmWalkState& s = s_walk;
    s.forward = s.backward = s.strafeMinus = s.strafePlus = s.turnPlus = s.turnMinus = s.autorun = 0;
    for (u32& w : s.words) w = 0;
    s.aboutFace = false;
    s.aboutFaceTime = 0;
    if (s.keyActive) GmCamSetCondition(GMCAM_COND_KEYWALK, 0);
    s.keyActive = false;
    s.cursor[0] = s.cursor[1] = GMW_UNSET;
    s.mouse = 0;
    s.mouseStart = 0;
    if (s.follow) GmCamSetCondition(GMCAM_COND_MOUSEWALK, 0);
    s.follow = false;
    // A new player's character has sent nothing yet: a turn held into the last view must not keep
    // the next one's first turn request back.
    s.lastTurnSent = 0.0f;
    s.lastO = s.lastW = 0;
    s.lastM = 0.0f;
    s.holdTime = 0.0f;
}

void GmWalkSetPlayer(u32 player) {
    GmWalkReset();
    s_walk.player = player;
}

void GmWalkClear() {
    GmWalkReset();
    s_walk.options = 0;
    s_walk.player = 0;
}

void GmWalkSetDoubleTap(bool on) {
    if (on) {
        s_walk.options |= GMW_OPT_DOUBLE_TAP;
    } else {
        s_walk.options &= ~GMW_OPT_DOUBLE_TAP;
        // Forgets a pending first tap, so it cannot pair with a press made after the option is
        // switched on again.
        for (u32& w : s_walk.words) w = 0;
    }
}

void GmWalkRegisterKeys(u32 frame) {
    static constexpr u32 ACTIONS[] = {145, 146, 162, 163, 172, 177, 173, 183};
    for (u32 a : ACTIONS) FrameRegisterKey(frame, a, 4);
}

// Of two opposite keys the last one pressed wins, because each press clears the other. GmWalkKeyUp
// brings the other back if its key is still down.
void GmWalkKeyDown(u32 action, u32* handled) {
    ASSERT(handled);
    GmWalkState& s = s_walk;
    const bool taps = (s.options & GMW_OPT_DOUBLE_TAP) != 0;
    *handled = 1;
    switch (action) {
        case GMWALK_ACT_FORWARD:
            s.forward = 1;
            s.autorun = s.backward = 0;
            if (taps) {
                // A second press within the time window switches to autorun. The flag flips on
                // each press, so the first tap sets it and the second clears it, and a third
                // begins a new pair.
                if (s.words[GMWALK_TIMER_FORWARD]) {
                    Host().timerStop(GMWALK_TIMER_FORWARD);
                    s.autorun = 1;
                    s.forward = s.backward = 0;
                } else {
                    Host().timerStart(GMWALK_TIMER_FORWARD, GMWALK_DOUBLE_TAP);
                }
                s.words[GMWALK_TIMER_FORWARD] ^= 1;
            }
            break;
        case GMWALK_ACT_BACKWARD:
            // A second tap asks for an about-face instead of walking backward. The flag stays set
            // until the timer fires.
            if (taps && s.words[GMWALK_TIMER_BACKWARD]) {
                s.aboutFace = true;
                s.aboutFaceTime = GmwNow();
                break;
            }
            s.backward = 1;
            s.autorun = s.forward = 0;
            if (taps) {
                Host().timerStart(GMWALK_TIMER_BACKWARD, GMWALK_DOUBLE_TAP);
                s.words[GMWALK_TIMER_BACKWARD] = 1;
            }
            break;
        case GMWALK_ACT_STRAFE_MINUS: s.strafeMinus = 1; s.strafePlus = 0; break;
        case GMWALK_ACT_STRAFE_PLUS: s.strafePlus = 1; s.strafeMinus = 0; break;
        case GMWALK_ACT_TURN_PLUS: s.turnPlus = 1; s.turnMinus = 0; break;
        case GMWALK_ACT_TURN_MINUS: s.turnMinus = 1; s.turnPlus = 0; break;
        case GMWALK_ACT_ABOUT_FACE:
            s.aboutFace = true;
            s.aboutFaceTime = GmwNow();
            break;
        case GMWALK_ACT_AUTORUN:
            s.autorun ^= 1;
            s.forward = s.backward = 0;
            break;
        default:
            *handled = 0;
            return;
    }
    // Any handled press ends a pause; an unknown action has returned before this point.
    s.options &= ~GMW_OPT_PAUSED;
}

// Releasing a key hands over to its opposite if that is still held: with forward and backward both
// down, letting go of the later one resumes the earlier.
void GmWalkKeyUp(u32 action, u32* handled) {
    ASSERT(handled);
    GmWalkState& s = s_walk;
    const GmWalkHost& h = Host();
    *handled = 1;
    switch (action) {
        case GMWALK_ACT_FORWARD:
            s.forward = 0;
            if (h.actionKeyDown(GMWALK_ACT_BACKWARD)) s.backward = 1;
            break;
        case GMWALK_ACT_BACKWARD:
            s.backward = 0;
            if (h.actionKeyDown(GMWALK_ACT_FORWARD)) s.forward = 1;
            break;
        case GMWALK_ACT_STRAFE_MINUS:
            s.strafeMinus = 0;
            if (h.actionKeyDown(GMWALK_ACT_STRAFE_PLUS)) s.strafePlus = 1;
            break;
        case GMWALK_ACT_STRAFE_PLUS:
            s.strafePlus = 0;
            if (h.actionKeyDown(GMWALK_ACT_STRAFE_MINUS)) s.strafeMinus = 1;
            break;
        case GMWALK_ACT_TURN_PLUS:
            s.turnPlus = 0;
            if (h.actionKeyDown(GMWALK_ACT_TURN_MINUS)) s.turnMinus = 1;
            break;
        case GMWALK_ACT_TURN_MINUS:
            s.turnMinus = 0;
            if (h.actionKeyDown(GMWALK_ACT_TURN_PLUS)) s.turnPlus = 1;
            break;
        case GMWALK_ACT_ABOUT_FACE:
        // These two act on the press; the release is only claimed as handled.
        case GMWALK_ACT_AUTORUN:
            break;
        default:
            *handled = 0;
    }
}

void GmWalkTimerFired(u32 id) {
    ASSERT_MSG(id < GMWALK_TIMER_WORDS, "GmWalk: timer id");
    // The window has passed without a second tap, so the next press counts as a first one.
    if (s_walk.options & GMW_OPT_DOUBLE_TAP) s_walk.words[id] = 0;
}

// Decides whether a changed direction is worth a new request. changeSq is the squared difference
// of unit directions: 0.268 is about 30 degrees and 0.0003 about 1. Small corrections therefore
// wait half a second, large ones a quarter.
bool GmWalkResendTest(u32 elapsed, float changeSq) {
    if (elapsed < 250) return false;
    if (elapsed < 500) return changeSq >= 0.268f;
    return changeSq >= GMW_NUDGE_SQ;
}

// Turns a direction into a target l units away and sends the walk request. A zero direction or
// non-finite position sends nothing, nor does a repeat of the last final target.
void GmWalkSendMove(const float* p, const float* v, float l, i32 o, i32 w, bool final) {
    float n[2] = {v[0], v[1]};
    if (!GmwNormalise(n) || !std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    const float t[2] = {p[0] + n[0] * l, p[1] + n[1] * l};
    GmWalkState& s = s_walk;
    if (t[0] == s.lastTarget[0] && t[1] == s.lastTarget[1] && s.lastPlane == -1) return;
    // Only final moves are remembered. Interim ones leave lastTarget alone, so later comparisons
    // still measure against the last full request.
    if (final) {
        s.lastTarget[0] = t[0];
        s.lastTarget[1] = t[1];
        s.lastPlane = -1;
    }
    Host().walk(n, o, l, w, final ? 1 : 0);
}

void GmWalkSendTurn(float rate) {
    if (rate == s_walk.lastTurnSent) return;
    s_walk.lastTurnSent = rate;
    Host().turn(rate);
}

// Forgets the target as well, so that the same move requested again after a stop is not dropped as
// a repeat.
void GmWalkStop() {
    s_walk.lastTarget[0] = s_walk.lastTarget[1] = GMW_UNSET;
    s_walk.lastPlane = 0;
    s_walk.lastNode = 0;
    Host().stop();
}

void GmWalkMoveToPoint(float x, float y, u32 plane, u32 fourth) {
    GmWalkState& s = s_walk;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // Repeating the same point on the same plane sends nothing.
    if (x == s.lastTarget[0] && y == s.lastTarget[1] && s.lastPlane == i32(plane)) return;
    s.lastTarget[0] = x;
    s.lastTarget[1] = y;
    s.lastPlane = i32(plane);
    s.lastNode = fourth;
    Host().goToPoint(x, y, plane);
}

// One frame of movement: cursor follow first, then a pending about-face, then the held keys. The
// first that applies sets done and keeps the later ones from running this frame. The camera's
// key-walk condition is updated at the end in each case.
void GmWalkUpdate(float dt) {
    GmWalkState& s = s_walk;
    const GmWalkHost& h = Host();
    if (!s.player) return;
    const u32 agent = h.playerAgent(s.player);
    if (!h.hasView(agent)) return;
    const u32 now = GmwNow();
    float P[2], F[2];
    h.position(agent, P);
    h.getFacing(F);
    const bool paused = (s.options & GMW_OPT_PAUSED) != 0;
    bool active = false;
    bool done = false;
    // Cursor follow.
    if ((s.mouse & GMW_MOUSE_WALK) && !(s.mouse & GMW_MOUSE_BUTTONS) && s.mouseStart &&
        now - s.mouseStart >= (s.follow ? GMW_FOLLOW_NEXT_MS : GMW_FOLLOW_FIRST_MS)) {
        float hit[3];
        u32 plane = 0;
        if (!paused && h.pick(s.cursor[0], s.cursor[1], hit, &plane) && std::isfinite(hit[0]) && std::isfinite(hit[1])) {
            const float v[2] = {hit[0] - P[0], hit[1] - P[1]};
            GmWalkSendMove(P, v, GMWALK_REACH, 1, 0, true);
        }
        if (!s.follow) {
            s.follow = true;
            GmCamSetCondition(GMCAM_COND_MOUSEWALK, 1);
        }
        // The interval restarts even when nothing was picked, so a missed pick is not retried
        // every frame.
        s.mouseStart = now;
        done = true;
    }
    if (!done && s.aboutFace) {
        s.aboutFace = false;
        float v[2];
        GmwCameraGround(v);
        if (GmwNormalise(v)) {
            v[0] = -v[0];
            v[1] = -v[1];
            // Any turn in progress is ended before the step, so it does not carry on from the new
            // facing.
            GmWalkSendTurn(0.0f);
            GmWalkSendMove(P, v, GMWALK_ABOUT_FACE_STEP, 1, 0, true);
            h.setFacing(v);
        }
        done = true;
    }
    i32 o = 0, w = 0;
    float m = 0.0f;
    if (!done) {
        // While the camera steers, the turn keys act as strafe keys; otherwise they turn the
        // character.
        const bool steering = (s.mouse & GMW_MOUSE_RIGHT) && !GmCamIsFreeLook();
        // The walk and right mouse bits together count as forward. Holding backward as well
        // cancels it to 0.
        o = (s.autorun || s.forward || ((s.mouse & GMW_MOUSE_WALK) && (s.mouse & GMW_MOUSE_RIGHT))) ? 1 : 0;
        o -= i32(s.backward);
        w = i32(s.strafePlus) - i32(s.strafeMinus);
        if (steering) {
            w += i32(s.turnMinus) - i32(s.turnPlus);
        } else if (o || w || h.standing(agent)) {
            m = float(i32(s.turnPlus) - i32(s.turnMinus));
        }
        // Nothing held now or before: nothing to send.
        done = !o && !w && m == 0.0f && !s.lastO && !s.lastW && s.lastM == 0.0f;
    }
    if (!done) {
        if (m != 0.0f && s.lastM == 0.0f) GmCamNoteKeyTurn();
        active = o || w || m != 0.0f;
        // At the start of a key move the character faces the way the camera looks. While the move
        // goes on, the facing is left to the turn keys.
        if (!paused && (o || w) && !s.keyActive && !GmCamIsFreeLook()) {
            float c[2];
            GmwCameraGround(c);
            if (GmwNormalise(c)) {
                F[0] = c[0];
                F[1] = c[1];
                h.setFacing(F);
            }
        }
        if (m == 0.0f) {
            s.holdTime = 0.0f;
        } else if (!o && !w) {
            // Turning on the spot leaves the hold time infinite, so starting to walk in mid-turn
            // does not slow the turn.
            s.holdTime = GMW_UNSET;
        } else {
            m *= GmwHoldFactor(s.holdTime);
            s.holdTime += dt;
        }
        if (!paused && m != 0.0f) {
            const float heading = std::atan2(F[1], F[0]) + m * dt * GMWALK_TURN_SPEED;
            F[0] = std::cos(heading);
            F[1] = std::sin(heading);
            h.setFacing(F);
        }
        const float fwd[2] = {float(o) * F[0], float(o) * F[1]};
        // Positive w points to the facing rotated by -90 degrees: facing (1, 0) gives (0, -1).
        const float side[2] = {float(w) * F[1], -float(w) * F[0]};
        float D[2];
        if (!o) {
            D[0] = side[0];
            D[1] = side[1];
        } else if (!w) {
            D[0] = fwd[0];
            D[1] = fwd[1];
        } else {
            // Forward counts double in a diagonal, backward does not. Facing (1, 0) with o = 1 and
            // w = 1 gives (2, -1), or about (0.894, -0.447) once normalised, some 27 degrees off
            // the facing; going backward it is 45.
            const float k = o < 0 ? 1.0f : 2.0f;
            D[0] = k * fwd[0] + side[0];
            D[1] = k * fwd[1] + side[1];
            GmwNormalise(D);
        }
        if (!paused) {
            const bool turnChanged = m != s.lastTurnSent;
            bool send = true;
            bool resendBranch = false;
            float toTarget[2] = {s.lastTarget[0] - P[0], s.lastTarget[1] - P[1]};
            const bool haveTarget = std::isfinite(toTarget[0]) && std::isfinite(toTarget[1]);
            // The same input as last frame may need no request. Changed movement keys or a
            // released turn skip this block and send at once.
            if (o == s.lastO && w == s.lastW && (s.lastM == 0.0f || m != 0.0f)) {
                if (!o && !w) {
                    send = false;
                } else if (turnChanged) {
                    send = true;
                } else if (!haveTarget || toTarget[0] * toTarget[0] + toTarget[1] * toTarget[1] >= GMWALK_RENEW_SQ) {
                    resendBranch = true;
                    float n[2] = {toTarget[0], toTarget[1]};
                    const bool ok = haveTarget && GmwNormalise(n);
                    const float d0 = D[0] - n[0], d1 = D[1] - n[1];
                    send = ok ? GmWalkResendTest(now - s.lastSend, d0 * d0 + d1 * d1) : true;
                } else {
                    send = true;
                }
            }
            if (turnChanged && !resendBranch) GmWalkSendTurn(m);
            if (send) {
                if (!o && !w) GmWalkStop();
                else GmWalkSendMove(P, D, GMWALK_REACH, o, w, true);
            } else if ((o || w) && now - s.lastSend > GMW_NUDGE_MS && haveTarget) {
                float n[2] = {toTarget[0], toTarget[1]};
                if (GmwNormalise(n)) {
                    const float d0 = D[0] - n[0], d1 = D[1] - n[1];
                    if (d0 * d0 + d1 * d1 >= GMW_NUDGE_SQ) GmWalkSendMove(P, D, GMWALK_REACH, o, w, false);
                }
            }
            if (turnChanged || send) s.lastSend = now;
        }
        // Recorded while paused too, although nothing was sent.
        s.lastO = o;
        s.lastW = w;
        s.lastM = m;
    }
    // An about-face keeps the key-walk condition on for 500 ms, though no key may be held by then.
    if (s.aboutFaceTime) {
        if (now - s.aboutFaceTime < GMW_ABOUT_FACE_MS) active = true;
        else s.aboutFaceTime = 0;
    }
    if (active != s.keyActive) GmCamSetCondition(GMCAM_COND_KEYWALK, active ? 1 : 0);
    s.keyActive = active;
}

// Runs one update with no time passing, so the input record and the camera condition catch up at
// once. While the option is set, held keys send no walk or turn requests.
void GmWalkPause() {
    s_walk.options |= GMW_OPT_PAUSED;
    s_walk.autorun = 0;
    GmWalkUpdate(0.0f);
}

void GmWalkUnpause() { s_walk.options &= ~GMW_OPT_PAUSED; }
void GmWalkAutorunOff() { s_walk.autorun = 0; }

void GmWalkClickMove(float cx, float cy) {
    GmWalkState& s = s_walk;
    if (!s.player) return;
    // Pausing and resuming ends autorun and settles the key state before the click's own move goes
    // out.
    GmWalkPause();
    GmWalkUnpause();
    s.mouse |= GMW_MOUSE_WALK;
    s.cursor[0] = cx;
    s.cursor[1] = cy;
    // The follow interval starts even if the pick below misses, so holding the button still turns
    // into following.
    s.mouseStart = GmwNow();
    s.aboutFace = false;
    s.autorun = 0;
    float hit[3];
    u32 plane = 0;
    if (!Host().pick(cx, cy, hit, &plane) || !std::isfinite(hit[0]) || !std::isfinite(hit[1])) return;
    Host().showMarker(hit[0], hit[1], plane);
    GmWalkMoveToPoint(hit[0], hit[1], plane, 0);
}

void GmWalkMouseDown() {
    GmWalkState& s = s_walk;
    s.options &= ~GMW_OPT_PAUSED;
    s.mouse |= GMW_MOUSE_WALK;
    // With an unset cursor the first GmWalkMouseMove counts as a large movement, and that call
    // starts the follow interval.
    s.cursor[0] = s.cursor[1] = GMW_UNSET;
    s.mouseStart = 0;
    s.aboutFace = false;
    s.aboutFaceTime = 0;
    s.autorun = 0;
}

void GmWalkMouseMove(float cx, float cy) {
    GmWalkState& s = s_walk;
    const float dx = cx - s.cursor[0], dy = cy - s.cursor[1];
    // Tiny movements return without storing the cursor, so slow motion adds up until it passes the
    // threshold.
    if (dx * dx + dy * dy < 0.001f) return;
    s.cursor[0] = cx;
    s.cursor[1] = cy;
    if (s.mouse & GMW_MOUSE_WALK) {
        if (!s.mouseStart) s.mouseStart = GmwNow();
        s.options &= ~GMW_OPT_PAUSED;
        s.autorun = 0;
    }
}

void GmWalkMouseButtons(u32 buttons, bool pressed) {
    GmWalkState& s = s_walk;
    // Replaces the other button bits but keeps the walk bit, which the mouse down and up calls
    // own.
    s.mouse = (s.mouse & GMW_MOUSE_WALK) | (buttons & GMW_MOUSE_BUTTONS);
    if (pressed) s.options &= ~GMW_OPT_PAUSED;
    else if (s.options & GMW_OPT_PAUSED) return;
    if ((s.mouse & GMW_MOUSE_BUTTONS) && s.follow) GmwEndFollow();
}

void GmWalkMouseUp() {
    GmWalkState& s = s_walk;
    s.cursor[0] = s.cursor[1] = GMW_UNSET;
    s.mouse &= ~GMW_MOUSE_WALK;
    s.mouseStart = 0;
    // As with the buttons, a pause keeps the stop request back.
    if (!(s.options & GMW_OPT_PAUSED) && s.follow) GmwEndFollow();
}

// Stays paused after sending, so held keys do not override the move until new input lifts the
// pause.
void GmWalkCoreMove(float x, float y, u32 plane, u32 fourth) {
    if (!s_walk.player) return;
    GmWalkPause();
    GmWalkMoveToPoint(x, y, plane, fourth);
}

// Uses the direct request and leaves lastTarget alone, so repeated calls are sent each time.
void GmWalkDevMoveToCursor(float cx, float cy) {
    float hit[3];
    u32 plane = 0;
    if (Host().pick(cx, cy, hit, &plane) && std::isfinite(hit[0]) && std::isfinite(hit[1]))
        Host().goToPointDirect(hit[0], hit[1], plane);
}

void GmWalkDevMoveToMapPoint(u32 n) {
    float p[2];
    if (Host().missionPoint(n, p)) Host().goToPointDirect(p[0], p[1], 0);
}
