// The camera's controllers, one per mode: follow, keyboard and mouse walk, orbit, cinematic, observe,
// director, pair and the free-flying developer camera with its keys.
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/MapApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmCamInternal.h"
#include "Text/TextApi.h"

namespace {

// Steers the game camera, one controller object per mode. GmCamCreateController picks the
// controller, whose constructor or Start already writes its opening goals into the shared
// GmCamState. An Update then works out an aim point and direction, adjusts the goals and limits,
// and hands them to GmCamStateUpdate; the cinematic writes eye, target and field of view itself.
// Leave takes back the limits and flags a mode has set. Calls to the game go through GmCamHostGet
// and MH. The fly keys travel apart: key events set bits and a speed factor that the fly
// controller reads in its Update.
constexpr float GMM_PI = 3.14159265f;
constexpr float GMM_TWO_PI = 6.28318531f;
// Infinity marks a value that is not set yet, so readers test with std::isfinite. It also goes to
// GmCamSmoothPointTo in the place where the director passes a finite figure.
constexpr float GMM_UNSET = std::numeric_limits<float>::infinity();
constexpr float GMM_AIM_SHARE = 0.92f;
constexpr float GMM_INPUT_QUIET = 0.25f;  // T1 and T4 before the camera turns by itself
constexpr float GMM_OBSERVE_LIFT = 100.0f;
constexpr u32 GMM_TEXT_LITERAL = 8;
constexpr u32 GMM_TERRAIN_NEAR = 0;  // view range 3000
constexpr u32 GMM_TERRAIN_FAR = 1;   // view range 5000

// ---- Default host ------------------------------------------------------------------------------------
bool GmmCinePlaying() { return CiCliIsPlaying() != 0; }
void GmmCineCamera(float dt, float* eye, float* target, float* fov, u32* flags) { CiCliUpdate(eye, target, dt, fov, flags); }
// Fills x and y and leaves out[2] alone; ObservedPoint takes the height from the host's altitude.
bool GmmMarkerPoint(u32 marker, float* out) {
    CharCliMarkerInfo info{};
    if (!CharCliGetMarker(marker, &info)) return false;
    out[0] = info.x;
    out[1] = info.y;
    return true;
}
void GmmPostLine(const char16_t* line) {
    CommCliPostText(10, TextMakeArgs(GMM_TEXT_LITERAL, TEXT_ARG_STR1, line, TEXT_ARG_END));
}

// Initialised by position, so the entries must keep the order of the fields in GmCamModesHost.
const GmCamModesHost GMM_DEFAULT_HOST = {
    AvQueryAgents, AvQueryAgentsInRect, AgGetAgentGroup, GmmCinePlaying, GmmCineCamera,
    GmmMarkerPoint, MapSetTerrainUpdateMode, GmmPostLine, FrameRegisterKey,
};
// While this is null, MH falls back to the default table. It is looked up again at each MH call,
// so a swapped host also reaches controllers that already exist.
const GmCamModesHost* s_modesHost = nullptr;
const GmCamModesHost& MH() { return s_modesHost ? *s_modesHost : GMM_DEFAULT_HOST; }

// A NaN fails both comparisons and comes back unchanged, so callers have to test for finite values
// themselves.
float GmmClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Brings an angle difference into -pi to pi, the short way round: 6.0 becomes 6.0 - 6.283 =
// -0.283.
float GmmWrap(float a) { return std::remainder(a, GMM_TWO_PI); }

// Yaw of the current view, unset while eye or target is.
float GmmViewYaw(const GmCamState* s) {
    // Infinity minus infinity is NaN and infinity minus a number stays infinite, so testing the
    // differences covers both points.
    const float dx = s->target.cur[0] - s->eye.cur[0], dy = s->target.cur[1] - s->eye.cur[1];
    if (!std::isfinite(dx) || !std::isfinite(dy)) return GMM_UNSET;
    return std::atan2(dy, dx);
}

// The followed agent's position and direction; false without a view or with values that are no numbers.
bool GmmAgentPose(u32 agent, float* pos, float* dir) {
    const GmCamHost& host = GmCamHostGet();
    // Agent 0 is turned away before the host is asked. On a false return, pos and dir may be
    // unwritten or hold values that are not finite.
    if (!agent || !host.agentHasView(agent)) return false;
    host.agentPosition(agent, pos);
    host.agentDirection(agent, dir);
    return GmCamFinite(pos, 3) && GmCamFinite(dir, 2);
}

// The character turns to where the camera looks.
void GmmTurnCharacter(const GmCamState* s) {
    // An unset yaw goal has no cosine or sine, so the character keeps its facing.
    if (!std::isfinite(s->yawGoal)) return;
    const float d[2] = {std::cos(s->yawGoal), std::sin(s->yawGoal)};
    GmCamHostGet().setFacing(d);
}

// Counterpart of the orbit and overview modes, which lower the flag before they write a distance
// and yaw of their own. The player's modes start here to get the saved goals back.
void GmmRestore(GmCamState* s) {
    s->flags |= GMCAM_FLAG_REMEMBER;
    s->distanceGoal = s->savedDistanceGoal;
    GmCamSetYawGoal(s, s->savedYawGoal);
}

void GmmLimits(GmCamState* s, float lo, float hi) {
    s->distanceMin = lo;
    s->distanceMax = hi;
}

// Sets pitch against distance by two points. pitchMode drops to 0 with a new curve; code that lets
// the pitch be set directly puts it to 1.
void GmmCurve(GmCamState* s, float nearDistance, float nearPitch, float farDistance, float farPitch) {
    s->curveNear = nearDistance;
    s->curveNearPitch = nearPitch;
    s->curveFar = farDistance;
    s->curveFarPitch = farPitch;
    s->pitchMode = 0;
}

// The timers hold the time since an event, so the smallest is the newest. The comparisons are
// strict: on a tie, or while the timers are still infinite, this is false.
bool GmmKeyTurnNewest(const GmCamState* s) {
    const float* t = s->timers;
    return t[GMCAM_T_KEY_TURN] < t[GMCAM_T_INPUT] && t[GMCAM_T_KEY_TURN] < t[GMCAM_T_CLICK];
}
// An infinite timer, for an event that has not happened, counts as quiet.
bool GmmInputQuiet(const GmCamState* s) {
    return s->timers[GMCAM_T_INPUT] >= GMM_INPUT_QUIET && s->timers[GMCAM_T_RESET] >= GMM_INPUT_QUIET;
}

// Moves a smoothed eye on an orbit around t: radius, yaw and pitch ease toward the goal's.
void GmmOrbitTo(GmCamSmoothPoint* p, const float* g, const float* t, float dt) {
    const float d0 = g[0] - p->goal[0], d1 = g[1] - p->goal[1], d2 = g[2] - p->goal[2];
    // Snaps when there is no current position or when the goal jumped too far since the last call.
    // The comparison is negated so that a NaN distance also snaps instead of entering the
    // smoothing.
    if (!GmCamFinite(p->cur, 3) || !(d0 * d0 + d1 * d1 + d2 * d2 < GMCAM_SNAP_SQ)) {
        for (int i = 0; i < 3; ++i) p->cur[i] = p->goal[i] = g[i];
        return;
    }
    // The goal is kept as the reference for the next call's jump test.
    for (int i = 0; i < 3; ++i) p->goal[i] = g[i];
    // Splits a point into radius, yaw and pitch as seen from t. A radius of 0 has no pitch and
    // gets 0, and the clamp keeps rounding from pushing asin out of its domain.
    auto polar = [t](const float* q, float* r, float* yaw, float* pitch) {
        const float v[3] = {q[0] - t[0], q[1] - t[1], q[2] - t[2]};
        *r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        *yaw = std::atan2(v[1], v[0]);
        *pitch = *r > 0.0f ? std::asin(GmmClamp(v[2] / *r, -1.0f, 1.0f)) : 0.0f;
    };
    float r0, y0, p0, r1, y1, p1;
    polar(p->cur, &r0, &y0, &p0);
    polar(g, &r1, &y1, &p1);
    // Puts the goal's yaw within half a turn of the current one. From 3.0 to -3.0 the raw
    // difference is -6.0, wrapped 0.283, so the eye goes on to 3.283 and not back around the
    // circle.
    y1 = y0 + GmmWrap(y1 - y0);
    // The share of the way covered in this step: half at a dt of 0.05, the whole way from 0.1 s
    // on. Without the upper bound a long frame would overshoot.
    const float k = GmmClamp(10.0f * dt, 0.0f, 1.0f);
    const float r = r0 + (r1 - r0) * k, yaw = y0 + (y1 - y0) * k, pitch = p0 + (p1 - p0) * k;
    // Rebuilding the point from eased polar values keeps the eye circling t; easing x, y and z
    // directly would cut across the circle and could pass close to the target.
    p->cur[0] = t[0] + r * std::cos(pitch) * std::cos(yaw);
    p->cur[1] = t[1] + r * std::cos(pitch) * std::sin(yaw);
    p->cur[2] = t[2] + r * std::sin(pitch);
}

// ---- Follow and the walking cameras -----------------------------------------------------------------
// What follow, keyboard walk and mouse walk share: the big-form and low-aim effects, the close-up lock
// and their distance limits.
class GmmCharacterCamera : public GmCamController {
public:
    void EffectAdded(u32 type) override { SetEffect(type, true); }
    void EffectRemoved(u32 type) override { SetEffect(type, false); }

protected:
    // The aim point and the agent view's direction; false (logged) when they are not finite.
    bool Aim(u32 agent, bool fullHeight, float* aim, float* dir) const {
        const GmCamHost& host = GmCamHostGet();
        host.agentPosition(agent, aim);
        host.agentDirection(agent, dir);
        // The big form wins over the low aim. Its aim point lies 150 ahead and 180 up; up is
        // negative z throughout.
        if (m_bigForm) {
            aim[0] += dir[0] * 150.0f;
            aim[1] += dir[1] * 150.0f;
            aim[2] -= 180.0f;
        } else if (m_lowAim) {
            aim[2] -= 80.0f;
        } else {
            const float h = host.agentHeight(agent);
            // State bit 0x2000 lowers the aim unless the caller wants the full height. For a
            // height of 100 the point is lifted by 33 instead of 92. Follow passes false here, the
            // two walking cameras true.
            const bool low = !fullHeight && (host.charStateFlags(agent) & 0x2000);
            aim[2] -= h * (low ? 0.33f : GMM_AIM_SHARE);
        }
        if (!GmCamFinite(aim, 3) || !GmCamFinite(dir, 2)) {
            LogPrintA(1, "GmCam: agent %u has no finite aim point or direction", agent);
            return false;
        }
        return true;
    }
    // Lets go of the close-up once the wheel steps gathered by Wheel exceed 2. Smaller sums fade
    // by 0.5 a second, so a single stray step is forgotten after two seconds, while three quick
    // ones release the camera.
    void LockStep(GmCamState* s, float dt) {
        if (!m_locked) return;
        if (m_lockCount > 2.0f) {
            m_lockCount = 0.0f;
            // The lock must be off before the next two calls: Limits would otherwise keep the
            // range 1 to 2, and Wheel would count the step instead of zooming.
            m_locked = false;
            Limits(s);
            Wheel(s, -1.0f);
        } else if (m_lockCount > 0.0f) {
            m_lockCount = std::fmax(m_lockCount - 0.5f * dt, 0.0f);
        }
    }
    // The lock is tested first, so it also overrides the wider range of the big form.
    void Limits(GmCamState* s) const {
        if (m_locked) GmmLimits(s, 1.0f, 2.0f);
        else if (m_bigForm) GmmLimits(s, 400.0f, 550.0f);
        else GmmLimits(s, 25.0f, 750.0f);
    }
    // While keyboard turns are the newest input the character keeps facing where its view looks.
    void Align(GmCamState* s, const float* dir, bool setFacing) {
        // m_aligned works as a latch. With other input newest it is recomputed from the current
        // angle; with key turns newest it can only switch on. A character facing away from the
        // view is therefore left alone until the two come within a degree, and from then on
        // follows through the whole key turn.
        const GmCamHost& host = GmCamHostGet();
        float facing[2];
        host.getFacing(facing);
        bool oneDegree = false;
        if (GmCamFinite(facing, 2) && std::isfinite(s->yawGoal)) {
            // Wrapped so that 3.13 and -3.13 count as 0.023 apart; unwrapped they would be 6.26
            // apart and look misaligned.
            const float diff = GmmWrap(s->yawGoal - std::atan2(facing[1], facing[0]));
            oneDegree = std::fabs(diff) <= 0.017453293f;
        }
        if (GmmKeyTurnNewest(s)) {
            m_aligned = m_aligned || oneDegree;
            // The pair camera passes setFacing as false while it has a partner, which keeps the
            // latch current without turning the character.
            if (m_aligned && setFacing) {
                host.setFacing(dir);
                // The yaw goal moves along with the direction just set, so view and character do
                // not drift apart during the turn.
                if (host.turnedRecently()) GmCamSetYawGoal(s, std::atan2(dir[1], dir[0]));
            }
        } else {
            m_aligned = oneDegree;
        }
    }
    // Drifts toward 275 after a minute without targeting or a ground click, while nothing zoomed.
    static void IdleZoom(GmCamState* s, float dt) {
        const float* t = s->timers;
        // An infinite zoom timer means that no zoom has been recorded; a finite one, however old,
        // keeps the player's distance.
        if (t[GMCAM_T_TARGET] >= 60.0f && t[GMCAM_T_CLICK] >= 60.0f && !std::isfinite(t[GMCAM_T_ZOOM]) &&
            s->distanceGoal > 275.0f)
            GmCamSetDistanceGoal(s, s->distanceGoal + std::fmax(-5.0f * dt, 275.0f - s->distanceGoal));
    }

    bool m_bigForm = false;
    bool m_lowAim = false;
    // Starts true so that key turns steer the character from the first update.
    bool m_aligned = true;
    bool m_locked = false;
    // Sum of the wheel steps with negative n received while locked; see LockStep.
    float m_lockCount = 0.0f;

private:
    // The effects are plain switches, not counts: one removal turns the effect off even after two
    // additions. Other effect types are ignored.
    void SetEffect(u32 type, bool on) {
        if (type == GMCAM_EFFECT_BIG_FORM) m_bigForm = on;
        if (type == GMCAM_EFFECT_LOW_AIM) m_lowAim = on;
    }
};

class GmmFollow : public GmmCharacterCamera {
public:
    GmmFollow() {
        GmCamState* s = GmCamGetState();
        GmmRestore(s);
        // Without recent input the restored yaw gives way to the character's facing; after recent
        // input the player's saved view stays.
        if (GmmInputQuiet(s)) {
            float f[2];
            GmCamHostGet().getFacing(f);
            if (GmCamFinite(f, 2)) GmCamSetYawGoal(s, std::atan2(f[1], f[0]));
        }
    }
    bool Update(GmCamState* s, float dt, u32 agent) override {
        if (!agent || !GmCamHostGet().agentHasView(agent)) return false;
        // Runs before Limits because it may release the lock, which changes the range to be set
        // for this update.
        LockStep(s, dt);
        float aim[3], dir[2];
        if (!Aim(agent, false, aim, dir)) return false;
        Align(s, dir, true);
        Limits(s);
        GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, aim, dir, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState* s, u32 buttons, float* dxdy) override {
        GmCamStandardDrag(s, buttons, dxdy);
        // Tested after the standard drag, which gets dxdy through a writable pointer.
        // GmmTurnCharacter reads the yaw goal, so it too has to come after the drag.
        if ((buttons & GMCAM_DRAG_TURN) && dxdy[0] != 0.0f) GmmTurnCharacter(s);
    }
    void Wheel(GmCamState* s, float n) override {
        if (m_locked) {
            // While locked the wheel does not zoom. Steps with negative n are collected for
            // LockStep and the others are dropped.
            if (n < 0.0f) m_lockCount += -n;
            return;
        }
        GmCamStandardWheel(s, n);
        GmmTurnCharacter(s);
        // An exact comparison: it holds when the goal sits on the very 25 that Limits sets as the
        // lower bound, so the two numbers must be changed together.
        if (s->distanceGoal == 25.0f) m_locked = true;
    }
};

class GmmKeyWalk : public GmmCharacterCamera {
public:
    GmmKeyWalk() { GmmRestore(GmCamGetState()); }
    bool Update(GmCamState* s, float dt, u32 agent) override {
        const GmCamHost& host = GmCamHostGet();
        if (!agent || !host.agentHasView(agent)) return false;
        LockStep(s, dt);
        float aim[3], dir[2], facing[2];
        if (!Aim(agent, true, aim, dir)) return false;
        // This mode steers by the host's facing, not by the direction of the agent's view; dir
        // from Aim is not used further.
        host.getFacing(facing);
        if (!GmCamFinite(facing, 2)) return false;
        // After a quiet quarter second the view swings back behind the facing. Free look suspends
        // that, and Drag likewise leaves the character alone during it.
        if (GmmInputQuiet(s) && !(s->flags & GMCAM_FLAG_FREE_LOOK))
            GmCamSetYawGoal(s, std::atan2(facing[1], facing[0]));
        IdleZoom(s, dt);
        Limits(s);
        GmCamStateUpdate(s, dt, 8.0f, aim, facing, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState* s, u32 buttons, float* dxdy) override {
        GmCamStandardDrag(s, buttons, dxdy);
        if ((buttons & GMCAM_DRAG_TURN) && dxdy[0] != 0.0f && !(s->flags & GMCAM_FLAG_FREE_LOOK)) GmmTurnCharacter(s);
    }
    void Wheel(GmCamState* s, float n) override {
        if (m_locked) {
            if (n < 0.0f) m_lockCount += -n;
            return;
        }
        GmCamStandardWheel(s, n);
    }
};

class GmmMouseWalk : public GmmCharacterCamera {
public:
    GmmMouseWalk() { GmmRestore(GmCamGetState()); }
    bool Update(GmCamState* s, float dt, u32 agent) override {
        if (!agent || !GmCamHostGet().agentHasView(agent)) return false;
        float aim[3], dir[2];
        if (!Aim(agent, true, aim, dir)) return false;
        // Drag and Wheel do nothing in this mode, so the yaw changes here, following the agent
        // view's direction once the input is quiet.
        if (GmmInputQuiet(s)) GmCamSetYawGoal(s, std::atan2(dir[1], dir[0]));
        IdleZoom(s, dt);
        Limits(s);
        GmCamStateUpdate(s, dt, 0.8f, aim, dir, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState*, u32, float*) override {}
    void Wheel(GmCamState*, float) override {}
};

// ---- Orbit -----------------------------------------------------------------------------------------------
class GmmOrbit : public GmCamController {
public:
    explicit GmmOrbit(u32 agent) {
        GmCamState* s = GmCamGetState();
        // Gives a yaw of 0 should the call below leave the direction unwritten.
        float d[2] = {1, 0};
        GmCamHostGet().agentDirection(agent, d);
        const float a = std::atan2(d[1], d[0]);
        const float b = GmmViewYaw(s);
        m_sign = OrbitSign(a, b);
        // Only the lower limit changes, and Leave puts it back to 25. The curve below runs from 15
        // degrees at 150 to 45 degrees at 700, the opening distance.
        s->distanceMin = 150.0f;
        GmmCurve(s, 150.0f, 0.2617994f, 700.0f, 0.7853982f);
        s->heightGoal = 0.0f;
        // Lowered before the distance and yaw goals are replaced; GmmRestore raises it again and
        // brings the saved goals back.
        s->flags &= static_cast<u8>(~GMCAM_FLAG_REMEMBER);
        s->distanceGoal = 700.0f;
        if (std::isfinite(b)) GmCamSetYawGoal(s, b);
    }
    // The orbit turns the short way from the view toward the character's direction.
    static float OrbitSign(float a, float b) { return ((a > b) != (std::fabs(a - b) < GMM_PI)) ? -1.0f : 1.0f; }
    bool Update(GmCamState* s, float dt, u32 agent) override {
        const GmCamHost& host = GmCamHostGet();
        float pos[3], dir[2];
        if (!GmmAgentPose(agent, pos, dir)) return false;
        // 0.04 radians a second, a full circle in about 157 seconds.
        if (m_active && std::isfinite(s->yawGoal)) GmCamSetYawGoal(s, s->yawGoal + dt * m_sign * 0.04f);
        // With state bit 0x10 the camera looks at the agent's position itself, otherwise at 0.92
        // of its height above it.
        const float wanted = (host.charStateFlags(agent) & 0x10) ? 0.0f : -GMM_AIM_SHARE * host.agentHeight(agent);
        const float step = 100.0f * dt;
        // The offset moves by at most 100 a second, so a change of state does not jolt the view. A
        // value that is not finite is skipped because it would stay in the running sum for good.
        if (std::isfinite(wanted)) m_height += GmmClamp(wanted - m_height, -step, step);
        s->heightGoal = m_height;
        GmCamStateUpdate(s, dt, 0.2f, pos, dir, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState* s, u32 buttons, float* dxdy) override {
        Stop(s);
        GmCamStandardDrag(s, buttons, dxdy);
    }
    void Wheel(GmCamState* s, float n) override {
        Stop(s);
        GmCamStandardWheel(s, n);
    }
    void Leave(GmCamState* s) override { s->distanceMin = 25.0f; }

private:
    // The first drag or wheel step ends the automatic turning for the life of this controller, and
    // the pitch no longer goes by the mode's curve setting.
    void Stop(GmCamState* s) {
        m_active = false;
        s->pitchMode = 1;
    }
    float m_sign = 1.0f;
    bool m_active = true;
    float m_height = 0.0f;
};

// ---- Cinematic -------------------------------------------------------------------------------------------
class GmmCinematic : public GmCamController {
public:
    bool Update(GmCamState* s, float dt, u32) override {
        const GmCamModesHost& mh = MH();
        if (!mh.cinematicPlaying()) {
            // The cinematic went without telling: back to the player's camera.
            GmCamSetCondition(GMCAM_COND_CINEMATIC, 0);
            return false;
        }
        float eye[3], target[3], fov = 0.0f;
        u32 flags = 0;
        mh.cinematicCamera(dt, eye, target, &fov, &flags);
        // fov starts at 0, so a host that writes nothing is caught here. NaN passes the first test
        // and is stopped by the second.
        if (!(fov != 0.0f) || !std::isfinite(fov) || !GmCamFinite(eye, 3) || !GmCamFinite(target, 3)) {
            LogPrintA(2, "GmCam: the cinematic camera gave no usable view (field of view %f)", static_cast<double>(fov));
            // The end flag is honoured even without a usable view; otherwise the cinematic
            // condition would outlast the cinematic.
            if (flags & GMCAM_CINE_ENDED) GmCamSetCondition(GMCAM_COND_CINEMATIC, 0);
            return false;
        }
        // The eye mirrored through the target in the horizontal plane at unchanged height: eye x 4
        // and target x 10 give 16.
        const float reverse[3] = {2.0f * target[0] - eye[0], 2.0f * target[1] - eye[1], eye[2]};
        if (flags & GMCAM_CINE_BLEND) {
            GmmOrbitTo(&s->eye, eye, target, dt);
            GmmOrbitTo(&s->reverseEye, reverse, target, dt);
            GmCamSmoothPointTo(&s->target, target, dt, GMM_UNSET, 10.0f, true);
            s->fov.goal = fov;
            GmCamSmoothValueTo(&s->fov, dt);
        } else {
            // A hard cut: current and goal values are set together, so no easing from the previous
            // shot remains.
            for (int i = 0; i < 3; ++i) {
                s->eye.cur[i] = s->eye.goal[i] = eye[i];
                s->reverseEye.cur[i] = s->reverseEye.goal[i] = reverse[i];
                s->target.cur[i] = s->target.goal[i] = target[i];
            }
            s->fov.cur = s->fov.goal = fov;
        }
        // Cleared after the view is stored, so the closing frame is still shown.
        if (flags & GMCAM_CINE_ENDED) GmCamSetCondition(GMCAM_COND_CINEMATIC, 0);
        return true;
    }
    void Wheel(GmCamState*, float) override {}
};

// ---- Observe and director ------------------------------------------------------------------------------
// Both look at a smoothed point over the followed agent or marker.
class GmmOverview : public GmCamController {
public:
    // False when the followed marker cannot be read.
    bool Start(u32 agent, float minDistance, float maxDistance, float nearPitch, float farDistance, float farPitch,
               float distanceGoal) {
        GmCamState* s = GmCamGetState();
        m_agent = agent;
        // Tested before the shared state is touched, so a failed start leaves the running camera's
        // limits, flags and goals as they were.
        if (!ObservedPoint(agent, m_point)) return false;
        GmmLimits(s, minDistance, maxDistance);
        s->flags |= GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_HIGH_EYES;
        // Raised when the previous mode kept the player's goals. When another overview or the
        // orbit has already lowered it, the present curve, distance and yaw carry on.
        if (s->flags & GMCAM_FLAG_REMEMBER) {
            GmmCurve(s, minDistance, nearPitch, farDistance, farPitch);
            s->heightGoal = 0.0f;
            s->flags &= static_cast<u8>(~GMCAM_FLAG_REMEMBER);
            s->distanceGoal = distanceGoal;
            const float yaw = GmmViewYaw(s);
            if (std::isfinite(yaw)) GmCamSetYawGoal(s, yaw);
        }
        // Smoothing begins at the point the previous camera looked at, so the view glides over;
        // without a valid target it begins at the new point.
        const bool targetSet = GmCamFinite(s->target.cur, 3);
        for (int i = 0; i < 3; ++i) {
            m_smoothed.cur[i] = targetSet ? s->target.cur[i] : m_point[i];
            m_smoothed.goal[i] = m_point[i];
        }
        return true;
    }
    void Leave(GmCamState* s) override {
        GmmLimits(s, 25.0f, 750.0f);
        s->flags &= static_cast<u8>(~(GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_HIGH_EYES));
    }

protected:
    // The point to look at: the agent lifted by 100, or the stored point.
    void Focus(u32 agent, float* out) {
        float p[3];
        if (agent && GmCamHostGet().agentHasView(agent)) {
            GmCamHostGet().agentPosition(agent, p);
            p[2] -= GMM_OBSERVE_LIFT;
            // A position that is not finite does not replace the stored point. The camera thus
            // holds the last good point, also when the agent loses its view. For agent 0 the
            // marker's point from Start stays.
            if (GmCamFinite(p, 3))
                for (int i = 0; i < 3; ++i) m_point[i] = p[i];
        }
        for (int i = 0; i < 3; ++i) out[i] = m_point[i];
    }
    u32 m_agent = 0;
    float m_point[3] = {0, 0, 0};
    GmCamSmoothPoint m_smoothed{};

private:
    static bool ObservedPoint(u32 agent, float* out) {
        const GmCamHost& host = GmCamHostGet();
        // Agent 0 stands for the marker.
        if (agent) {
            if (!host.agentHasView(agent)) return false;
            host.agentPosition(agent, out);
        } else {
            if (!MH().markerPoint(GmCamGetMarker(), out)) {
                LogPrintA(2, "GmCam: marker %u cannot be observed", GmCamGetMarker());
                return false;
            }
            // The marker supplies x and y, so the height has to be filled in before the lift
            // below.
            out[2] = host.altitude(out[0], out[1]);
        }
        out[2] -= GMM_OBSERVE_LIFT;
        return GmCamFinite(out, 3);
    }
};

class GmmObserve : public GmmOverview {
public:
    bool Update(GmCamState* s, float dt, u32 agent) override {
        ASSERT_MSG(agent == m_agent, "GmCam: observe camera of another agent");
        float goal[3];
        Focus(agent, goal);
        GmCamSmoothPointTo(&m_smoothed, goal, dt, GMM_UNSET, 2.5f, false);
        // A fixed direction, since this view does not depend on which way the agent faces.
        const float dir[2] = {0, 1};
        GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, m_smoothed.cur, dir, GMCAM_FOV);
        return true;
    }
};

class GmmDirector : public GmmOverview {
public:
    bool Update(GmCamState* s, float dt, u32 agent) override {
        ASSERT_MSG(agent == m_agent, "GmCam: director camera of another agent");
        const GmCamModesHost& mh = MH();
        const GmCamHost& host = GmCamHostGet();
        float F[3];
        Focus(agent, F);
        float C[3];
        // First the centre of the action: the mean of agents within 168 of the focus, the focus
        // itself when there are none.
        const u32 near = Mean(F, 168.0f, 0.0f, 168.0f, false, 0, C);
        // Mean averages unlifted positions while F already carries the lift of 100, so the mean is
        // raised to match.
        if (near && (C[0] != F[0] || C[1] != F[1] || C[2] != F[2])) C[2] -= GMM_OBSERVE_LIFT;
        if (!near)
            for (int i = 0; i < 3; ++i) C[i] = F[i];
        float C2[3];
        const u32 own = agent && host.agentHasView(agent) ? mh.classWord(agent) : 0;
        // Then the surroundings: the mean of agents between 1000 and 2000 from the centre, without
        // those sharing the followed agent's class word. With none found C2 equals C and there is
        // no lead.
        if (!Mean(C, 2000.0f, 1000.0f, 2000.0f, agent != 0, own, C2))
            for (int i = 0; i < 3; ++i) C2[i] = C[i];
        const float d[2] = {C2[0] - C[0], C2[1] - C[1]};
        float u[2] = {0, 0}, lead = 0.0f;
        // Compares with 1000 squared. Agents spread evenly around the centre average out close to
        // it and give no direction to lead toward.
        if (d[0] * d[0] + d[1] * d[1] > 1000000.0f) {
            // Rounds to the nearest eighth of a circle: 0.6 * 1.273 = 0.76 rounds to 1, which is
            // 45 degrees. Small movements of the far group therefore do not swing the view.
            const float a = std::round(std::atan2(d[1], d[0]) * 1.2732395f) * 0.7853982f;
            u[0] = std::cos(a);
            u[1] = std::sin(a);
            lead = 600.0f;
        }
        const float* eye = s->eye.cur;
        const float yawWanted = std::atan2(C[1] + u[1] * lead - eye[1], C[0] + u[0] * lead - eye[0]);
        const float sx = C[0] - m_smoothed.cur[0], sy = C[1] - m_smoothed.cur[1], sz = C[2] - m_smoothed.cur[2];
        const float spread2 = sx * sx + sy * sy + sz * sz;
        // When the centre is 2000 or more from the smoothed point the camera pulls out to 2250;
        // otherwise it stays at 500.
        const float L = spread2 >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
        const float pitchWanted = GmCamPitchForDistance(*s, L);
        const float dYaw = std::isfinite(s->yawGoal) ? GmmWrap(yawWanted - s->yawGoal) : 0.0f;
        const float dPitch = GmmWrap(pitchWanted - s->pitchGoal);
        const float dDistance = L - s->distanceGoal;
        // Turning builds up and dies down gradually. While the yaw is off by more than 11.25
        // degrees the factor grows by 1 a second up to 2, and inside that it falls to 0.
        m_turn = std::fabs(dYaw) > 0.19634955f ? std::fmin(m_turn + dt, 2.0f) : std::fmax(m_turn - dt, 0.0f);
        const float w = Weight(s->timers[GMCAM_T_INPUT]);
        if (std::isfinite(yawWanted)) {
            // The share is capped at 1 so a long frame cannot turn past the wanted yaw. With w 1,
            // m_turn 2 and dt 0.02 it covers 4 percent of the gap. An unset yaw goal is set
            // outright.
            if (std::isfinite(s->yawGoal)) GmCamSetYawGoal(s, s->yawGoal + std::fmin(w * m_turn * dt, 1.0f) * dYaw);
            else GmCamSetYawGoal(s, yawWanted);
        }
        s->pitchGoal += std::fmin(w * dt, 1.0f) * dPitch;
        GmCamSetDistanceGoal(s, s->distanceGoal + std::fmin(w * dt, 1.0f) * dDistance);
        s->pitchMode = 1;
        const float fx = m_smoothed.cur[0] - C[0], fy = m_smoothed.cur[1] - C[1], fz = m_smoothed.cur[2] - C[2];
        // 28224 is 168 squared. Near the centre the follow rate sinks to 0 and the view comes to
        // rest; farther off it rises to 2. This has to be read before the smoothed point moves
        // below.
        m_follow = fx * fx + fy * fy + fz * fz <= 28224.0f ? std::fmax(m_follow - dt, 0.0f) : std::fmin(m_follow + dt, 2.0f);
        // The figure passed below grows with the square of the distance: 300 at 500, 1200 at 1000,
        // and a ceiling of 1800 from about 1225 on.
        const float zoom = s->distanceGoal * 0.002f;
        GmCamSmoothPointTo(&m_smoothed, C, dt, std::fmin(zoom * zoom, 6.0f) * 300.0f, m_follow * 0.8f, false);
        const float dir[2] = {0, 1};
        GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, m_smoothed.cur, dir, GMCAM_FOV);
        return true;
    }
    // The director gives way to the player's own camera input for 2 s and returns over the next 5 s.
    static float Weight(float t1) { return t1 >= 7.0f ? 1.0f : std::fmax(t1 - 2.0f, 0.0f) * 0.2f; }

private:
    // The mean position of the kind-136 agents within [inner, outer] of p (horizontally) inside the
    // square of half side `half`, leaving out (with skipClass) those of class word `cls`; 0 when none.
    u32 Mean(const float* p, float half, float inner, float outer, bool skipClass, u32 cls, float* out) {
        const GmCamHost& host = GmCamHostGet();
        const float rect[4] = {p[0] - half, p[1] - half, p[0] + half, p[1] + half};
        m_ids.Clear();
        MH().queryAgentsInRect(rect, GMCAM_QUERY_ACTION, &m_ids);
        // Summed in double so that many large coordinates do not lose precision.
        double sum[3] = {0, 0, 0};
        u32 n = 0;
        for (u32 i = 0; i < m_ids.Count(); ++i) {
            const u32 id = m_ids[i];
            if (!host.agentHasView(id)) continue;
            if (skipClass && MH().classWord(id) == cls) continue;
            float q[3];
            host.agentPosition(id, q);
            // One position that is not finite would spoil the whole mean.
            if (!GmCamFinite(q, 3)) continue;
            const float dx = q[0] - p[0], dy = q[1] - p[1];
            const float h2 = dx * dx + dy * dy;
            // The corners of the queried square reach 1.41 times its half side, so the circle is
            // cut out here. With an inner radius of 0 an agent at p itself counts.
            if (h2 < inner * inner || h2 > outer * outer) continue;
            for (int k = 0; k < 3; ++k) sum[k] += q[k];
            ++n;
        }
        // Leaves before the division with out unwritten; callers fill in their own fallback on 0.
        if (!n) return 0;
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(sum[k] / n);
        return n;
    }
    float m_turn = 1.0f;
    // Scales the follow rate, from 0 to 2.
    float m_follow = 1.0f;
    Array<u32> m_ids{64};
};

// ---- Pair ------------------------------------------------------------------------------------------------
class GmmPair : public GmmCharacterCamera {
public:
    bool Update(GmCamState* s, float dt, u32 agent) override {
        const GmCamHost& host = GmCamHostGet();
        float aim[3], dir[2];
        if (!GmmAgentPose(agent, aim, dir)) return false;
        const float lift = GMM_AIM_SHARE * host.agentHeight(agent);
        aim[2] -= lift;
        if (!GmCamFinite(aim, 3)) return false;
        float partner[3];
        const bool paired = Partner(agent, partner);
        // Comes after the partner search because the character is turned by the camera only when
        // there is no partner.
        Align(s, dir, !paired);
        if (!paired) {
            GmmLimits(s, 25.0f, 750.0f);
            GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, aim, dir, GMCAM_FOV);
            return true;
        }
        GmmLimits(s, 600.0f, 800.0f);
        // The partner is raised by the followed agent's lift, not by its own height, so both
        // points sit equally far above their positions.
        partner[2] -= lift;
        const float v[3] = {partner[0] - aim[0], partner[1] - aim[1], partner[2] - aim[2]};
        const float mid[3] = {aim[0] + v[0] * 0.5f, aim[1] + v[1] * 0.5f, aim[2] + v[2] * 0.5f};
        const float a = -0.2007129f;
        // Turns the line from agent to partner by -11.5 degrees, so the camera looks slightly
        // across it. A vector of (100, 0) becomes about (98, -20).
        const float turned[2] = {std::cos(a) * v[0] - std::sin(a) * v[1], std::cos(a) * v[1] + std::sin(a) * v[0]};
        // The yaw is laid along the pair when key turns are the newest input and the other input
        // has been quiet; a view just dragged by the player stays.
        if (GmmKeyTurnNewest(s) && GmmInputQuiet(s)) GmCamSetYawGoal(s, std::atan2(turned[1], turned[0]));
        GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, mid, turned, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState* s, u32 buttons, float* dxdy) override {
        s->pitchMode = 1;
        GmCamStandardDrag(s, buttons, dxdy);
    }
    void Wheel(GmCamState* s, float n) override {
        s->pitchMode = 1;
        GmCamStandardWheel(s, n);
    }

private:
    // Runs again on each update, so the partner may change between frames. Agents of the partner
    // class come first, then the first viewable agent of the wider fallback query. The agent
    // itself is skipped, since pairing it with itself would give a zero vector. Also false when
    // the chosen partner's position is not finite; no other is tried then.
    bool Partner(u32 agent, float* out) {
        const GmCamHost& host = GmCamHostGet();
        const GmCamModesHost& mh = MH();
        u32 partner = 0;
        m_ids.Clear();
        mh.queryAgents(GMCAM_QUERY_PARTNER, &m_ids);
        for (u32 i = 0; i < m_ids.Count() && !partner; ++i)
            if (m_ids[i] != agent && host.agentHasView(m_ids[i]) && mh.classWord(m_ids[i]) == GMCAM_CLASS_PARTNER)
                partner = m_ids[i];
        if (!partner) {
            m_ids.Clear();
            mh.queryAgents(GMCAM_QUERY_PARTNER_FALLBACK, &m_ids);
            for (u32 i = 0; i < m_ids.Count() && !partner; ++i)
                if (m_ids[i] != agent && host.agentHasView(m_ids[i])) partner = m_ids[i];
        }
        if (!partner) return false;
        host.agentPosition(partner, out);
        return GmCamFinite(out, 3);
    }
    Array<u32> m_ids{16};
};

// ---- Fly camera ------------------------------------------------------------------------------------------
class GmmFly : public GmCamController {
public:
    GmmFly() {
        GmCamState* s = GmCamGetState();
        // The eye may still be unset here, in which case Update takes it up later.
        for (int i = 0; i < 3; ++i) m_point[i] = s->eye.cur[i];
        s->heightGoal = 0.0f;
        GmmRestore(s);
        s->flags |= GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_NO_TERRAIN;
        MH().setTerrainViewRange(GMM_TERRAIN_FAR);
    }
    bool Update(GmCamState* s, float dt, u32 agent) override {
        if (!agent || !GmCamHostGet().agentHasView(agent)) return false;
        const u32 keys = GmCamFlyKeys();
        const float speed = GmCamFlySpeed();
        // The constant is 0.05 degrees in radians, so a rotation value of 1000 turns at 50 degrees
        // a second.
        const float turn = m_rotation * dt * 0.0008726647f;
        if (std::isfinite(s->yawGoal)) {
            if (keys & GMCAM_FLY_TURN_LEFT) GmCamSetYawGoal(s, s->yawGoal + turn);
            if (keys & GMCAM_FLY_TURN_RIGHT) GmCamSetYawGoal(s, s->yawGoal - turn);
            // Current yaw and goal are set together, here and for the pitch below, so the turn
            // stops with the key instead of easing out.
            s->yaw = s->yawGoal;
        }
        if (keys & (GMCAM_FLY_PITCH_UP | GMCAM_FLY_PITCH_DOWN)) {
            s->pitchGoal += (keys & GMCAM_FLY_PITCH_UP) ? turn : -turn;
            s->pitch = s->pitchGoal;
            s->pitchMode = 1;
        }
        if (!GmCamFinite(m_point, 3)) {
            for (int i = 0; i < 3; ++i) m_point[i] = s->eye.cur[i];
        }
        // Forward is the actual line from eye to target, so looking up or down also climbs or
        // sinks.
        float f[3] = {s->target.cur[0] - s->eye.cur[0], s->target.cur[1] - s->eye.cur[1], s->target.cur[2] - s->eye.cur[2]};
        const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        const float step = m_translation * dt;
        // With eye and target at one spot, or either unset, there is no direction to normalise and
        // the keys do not move the point.
        if (len > 0.0f && std::isfinite(len) && GmCamFinite(m_point, 3)) {
            for (float& c : f) c /= len;
            for (int i = 0; i < 3; ++i) {
                if (keys & GMCAM_FLY_FORWARD) m_point[i] += f[i] * step;
                if (keys & GMCAM_FLY_BACK) m_point[i] -= f[i] * step;
            }
            if (keys & GMCAM_FLY_LEFT) {
                // Left is the horizontal part of the forward vector turned by 90 degrees: forward
                // (1, 0) gives (0, 1). That part shrinks as the view tilts, so sideways flight
                // slows to half at a pitch of 60 degrees.
                m_point[0] -= f[1] * step;
                m_point[1] += f[0] * step;
            }
            if (keys & GMCAM_FLY_RIGHT) {
                m_point[0] += f[1] * step;
                m_point[1] -= f[0] * step;
            }
            // Up lowers z, at a fifth of the flying speed and regardless of the view.
            if (keys & GMCAM_FLY_UP) m_point[2] -= 0.2f * step;
            if (keys & GMCAM_FLY_DOWN) m_point[2] += 0.2f * step;
        }
        // Updated after the movement, so a change shows in the next frame. The masks pick the
        // moving keys here and the turning and pitching keys below; they must match the GMCAM_FLY_
        // bits.
        m_translation = Ramp(m_translation, (keys & 0x03F) != 0, speed, dt);
        m_rotation = Ramp(m_rotation, (keys & 0x780) != 0, speed, dt);
        GmmLimits(s, 25.0f, 750.0f);
        if (keys & GMCAM_FLY_PRINT) {
            // The latch gives one line per key press, however many frames the key is held.
            if (!m_latch) PrintPosition(s);
            m_latch = true;
        } else {
            m_latch = false;
        }
        const float dir[2] = {1, 0};
        if (!GmCamFinite(m_point, 3)) return false;
        GmCamStateUpdate(s, dt, GMCAM_RATE_DEFAULT, m_point, dir, GMCAM_FOV);
        return true;
    }
    void Drag(GmCamState* s, u32 buttons, float* dxdy) override {
        GmCamStandardDrag(s, buttons, dxdy);
        GmmTurnCharacter(s);
    }
    void Wheel(GmCamState* s, float n) override {
        GmCamStandardWheel(s, n);
        GmmTurnCharacter(s);
    }
    void Leave(GmCamState* s) override {
        MH().setTerrainViewRange(GMM_TERRAIN_NEAR);
        s->flags &= static_cast<u8>(~(GMCAM_FLAG_NO_SIGHT | GMCAM_FLAG_NO_TERRAIN));
    }
    // Held keys ramp the speed up to 5000 times the fly speed; released, it falls to 50 times.
    static float Ramp(float v, bool held, float fly, float dt) {
        // At a fly speed of 1 the value climbs from 50 to 5000 in about 2.8 seconds and falls back
        // in half that time.
        return held ? std::fmin(v + fly * dt * 1750.0f, fly * 5000.0f) : std::fmax(v - fly * dt * 3500.0f, fly * 50.0f);
    }

private:
    static void PrintPosition(const GmCamState* s) {
        const float* t = s->target.cur;
        const float* e = s->eye.cur;
        const float v[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
        const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Subtracting pi gives the bearing from the target back to the eye. A view along +x gives
        // -180, shown as 180; adding 360 brings negative results into range.
        float yaw = (std::atan2(v[1], v[0]) - GMM_PI) * 57.295776f;
        if (yaw < 0.0f) yaw += 360.0f;
        const float pitch = dist > 0.0f ? std::asin(GmmClamp(v[2] / dist, -1.0f, 1.0f)) * 57.295776f : 0.0f;
        char16_t wide[320];
        StrPrintf(wide, 320,
                  u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %.0f, %.0f)    Angle: (%.0f, %.0f)    "
                  u"ViewDistance: (%.0f)    Fov: (%.0f)",
                  double(t[0]), double(t[1]), double(t[2]), double(e[0]), double(e[1]), double(e[2]), double(yaw),
                  double(pitch), double(dist), double(s->fov.cur * 57.295776f));
        MH().postPositionLine(wide);
    }
    // The flown point, given to GmCamStateUpdate as the aim point.
    float m_point[3];
    float m_translation = 50.0f;
    float m_rotation = 50.0f;
    bool m_latch = false;
};

// The fly keys (frame-system key numbers) and their bits; the speed keys have none.
struct GmmFlyKey {
    u32 key;
    u32 bit;
    // The bit a key press clears, so two contrary directions are not held together.
    u32 opposite;
};
// Serves registration as well as key events, so a new key needs just a row here, and a higher
// GMM_KEY_LAST if its number exceeds 90. Key number 0 is a real entry.
constexpr GmmFlyKey GMM_FLY_KEYS[] = {
    {87, GMCAM_FLY_FORWARD, GMCAM_FLY_BACK},        {83, GMCAM_FLY_BACK, GMCAM_FLY_FORWARD},
    {65, GMCAM_FLY_LEFT, GMCAM_FLY_RIGHT},          {68, GMCAM_FLY_RIGHT, GMCAM_FLY_LEFT},
    {27, GMCAM_FLY_UP, GMCAM_FLY_DOWN},             {26, GMCAM_FLY_DOWN, GMCAM_FLY_UP},
    {0, GMCAM_FLY_PRINT, 0},                        {81, GMCAM_FLY_TURN_LEFT, GMCAM_FLY_TURN_RIGHT},
    {69, GMCAM_FLY_TURN_RIGHT, GMCAM_FLY_TURN_LEFT}, {50, GMCAM_FLY_PITCH_UP, GMCAM_FLY_PITCH_DOWN},
    {90, GMCAM_FLY_PITCH_DOWN, GMCAM_FLY_PITCH_UP}, {7, 0, 0},
    {8, 0, 0},
};
// These two numbers must match the rows without a bit, or GmmFindFlyKey would reject the key
// before the speed changes.
constexpr u32 GMM_KEY_SLOWER = 7;
constexpr u32 GMM_KEY_FASTER = 8;
constexpr u32 GMM_KEY_LAST = 90;

const GmmFlyKey* GmmFindFlyKey(u32 key) {
    if (key > GMM_KEY_LAST) return nullptr;
    for (const GmmFlyKey& k : GMM_FLY_KEYS)
        if (k.key == key) return &k;
    return nullptr;
}

}  // namespace

const GmCamModesHost& GmCamModesDefaultHost() { return GMM_DEFAULT_HOST; }
// Keeps the pointer, so the table must outlive its use; null brings the default host back.
void GmCamSetModesHostForTest(const GmCamModesHost* host) { s_modesHost = host; }

// The caller owns the result. Null comes back when observe or director has no readable start
// point; an unknown mode gets follow. Because creation already writes the shared state, the
// previous controller's Leave has to run before this call, or it would undo limits and flags just
// set.
GmCamController* GmCamCreateController(u32 mode, u32 agent) {
    switch (mode) {
        case GMCAM_MODE_CINEMATIC:
            return new GmmCinematic();
        case GMCAM_MODE_ORBIT:
            return new GmmOrbit(agent);
        case GMCAM_MODE_FLY:
            return new GmmFly();
        case GMCAM_MODE_KEYWALK:
            return new GmmKeyWalk();
        case GMCAM_MODE_MOUSEWALK:
            return new GmmMouseWalk();
        case GMCAM_MODE_OBSERVE:
        case GMCAM_MODE_DIRECTOR: {
            GmmOverview* c = mode == GMCAM_MODE_OBSERVE ? static_cast<GmmOverview*>(new GmmObserve())
                                                        : static_cast<GmmOverview*>(new GmmDirector());
            // Observe ranges from 150 to 1400 with a pitch of 15 to 36 degrees and opens at 700;
            // the director ranges from 500 to 2250 with 22.5 to 45 degrees and opens at 500.
            const bool started = mode == GMCAM_MODE_OBSERVE
                                     ? c->Start(agent, 150.0f, 1400.0f, 0.2617994f, 1400.0f, 0.6283185f, 700.0f)
                                     : c->Start(agent, 500.0f, 2250.0f, 0.3926991f, 2250.0f, 0.7853982f, 500.0f);
            if (started) return c;
            delete c;
            return nullptr;
        }
        case GMCAM_MODE_PAIR:
            return new GmmPair();
        default:
            return new GmmFollow();
    }
}

void GmCamRegisterFlyKeys(u32 frame) {
    for (const GmmFlyKey& k : GMM_FLY_KEYS) MH().registerKey(frame, k.key, 4);
}

void GmCamFlyKeyDown(u32 key, u32* handled) {
    ASSERT(handled);
    const GmmFlyKey* k = GmmFindFlyKey(key);
    if (!k) return;
    // The two factors cancel out: 1 goes to 0.75 and back to 1. Each key-down event applies its
    // factor once more.
    if (key == GMM_KEY_SLOWER) GmCamFlySpeed() *= 0.75f;
    if (key == GMM_KEY_FASTER) GmCamFlySpeed() *= 1.3333334f;
    u32& keys = GmCamFlyKeys();
    // The latest press wins over its opposite. Releasing it does not bring the earlier one back
    // until that key sends another key-down. The speed keys have zero bits and change nothing
    // here.
    keys = (keys | k->bit) & ~k->opposite;
    // Key 0 takes effect but leaves *handled as it was.
    if (key != 0) *handled = 1;
}

void GmCamFlyKeyUp(u32 key, u32* handled) {
    ASSERT(handled);
    const GmmFlyKey* k = GmmFindFlyKey(key);
    if (!k) return;
    GmCamFlyKeys() &= ~k->bit;
    if (key != 0) *handled = 1;
}

u32 GmCamGetFlyKeys() { return GmCamFlyKeys(); }
float GmCamGetFlySpeed() { return GmCamFlySpeed(); }
