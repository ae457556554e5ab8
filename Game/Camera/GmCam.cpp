// The camera context: conditions and modes, the controller in force, the per-frame output with its
// shake and the fade of the controlled character, and the effect table.
#include "Game/Camera/GmCam.h"

#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapApi.h"
#include "Game/Camera/GmCamInternal.h"

namespace {

constexpr float GMC_FADE_FAR_SQ = 4225.0f;   // 65^2: opaque beyond
constexpr float GMC_FADE_NEAR_SQ = 3025.0f;  // 55^2: invisible within
// Bounds the runs GmcSamples reads from the map iterator, so an iterator that makes no progress
// cannot hang the frame.
constexpr u32 GMC_SAMPLE_GUARD = 64;

// State of the smooth shake: three rows of random x, y, z offsets, oldest first, blended by the
// weights for phase. Phase is the elapsed fraction of one period; each whole period drops the
// oldest row.
struct GmCamNoise {
    float amplitude, period, phase;
    float keys[3][3];
};

// Agent and marker exclude each other: each follow call clears the other, and 0 means none.
struct GmCamContext {
    u32 agent;
    GmCamState state;
    // Owned here; GmcSwitch and GmCamReset delete it after Leave. While it is null, GmCamUpdate
    // leaves the caller's outputs untouched.
    GmCamController* controller;
    // Agent and alpha of the last fade, kept so that GmcFade calls the host when one of them
    // changes and not on every frame.
    u32 fadedAgent;
    u32 fadeAlpha;
    // The last pair shown that was apart in x or y; it stands in when the current view cannot be
    // used.
    float lastEye[3], lastTarget[3];
    u32 marker;
    u32 reverse;
    // shakePeriod picks the kind of shake: 0 is fresh random jitter each frame, above 0 is the
    // blended noise. shakeTime is what remains of either.
    float shakeTime, shakeAmplitude, shakePeriod;
    // Derived from conditions by GmcModeOf; the controller in force may still be a follow
    // controller when the agent has no view.
    GmCamMode mode;
    GmCamNoise noise;
    Array<GmCamEffectRecord> effects{16};  // in the order of addition, one per key
    u32 conditions[GMCAM_COND_COUNT];
    u32 flyKeys;
    float flySpeed;
    bool effectCapLogged;
    bool ready;
    // A controller's Update may change a condition; its switch waits until that Update returned.
    bool updating;
    bool switchPending;
};

// Built and zeroed on the first call, so ready starts false and GmCamReset can tell that the
// defaults were not set yet.
GmCamContext& Gmc() {
    static GmCamContext s_ctx{};
    return s_ctx;
}

const GmCamHost* s_host = nullptr;
GmCamFactory s_factory = nullptr;

// ---- Default host: the agent views, the character module and the map --------------------------
bool GmcHasView(u32 agent) { return agent && AvAgentHasView(agent); }
void GmcPosition(u32 agent, float* out) { AvGetAgentPosition(out, agent); }
void GmcDirection(u32 agent, float* out) { AvGetAgentDirection(out, agent); }
float GmcHeight(u32 agent) { return AvGetAgentHeight(agent); }
u32 GmcStateFlags(u32 agent) { return AvIsCharacter(agent) ? AvGetCharStateFlags(agent) : 0; }
void GmcSetAlpha(u32 agent, u32 alpha) { AvSetBaseOpacity(agent, alpha); }
void GmcGetFacing(float* out) { CharCliGetControlledFacing(out); }
void GmcSetFacing(const float* d) { CharCliFaceDirection(d); }
bool GmcTurned() { return CharCliIsControlledRecent() != 0; }
bool GmcMarker(u32 marker) {
    CharCliMarkerInfo info{};
    return CharCliGetMarker(marker, &info) != 0;
}
void GmcTerrainLine(const float* from, const float* to, Array<Vec3>* points) { MapQueryTerrainLine(from, to, points); }
u32 GmcSight(const float* from, const float* to, float* f) { return MapQuerySight(from, to, 4, f, 0.0f); }
float GmcAltitude(float x, float y) { return MapGetAltitude({x, y, 0, 0}, 0.0f); }
float GmcTerrainAltitude(float x, float y) { return MapGetTerrainAltitude({x, y, 0, 0}, 0.0f); }
// Copies the heights of the half-open rectangle {x0, y0, x1, y1} into out, row by row, from runs
// of neighbouring cells. True needs at least capacity cells delivered; on false, out may be partly
// filled.
bool GmcSamples(const u32* rect, float* out, u32 capacity) {
    TileGridIter it{};
    if (!MapTerrainSampleIterBegin(&it, rect)) return false;
    const u32 cols = rect[2] - rect[0];
    u32 got = 0;
    for (u32 guard = 0; guard < GMC_SAMPLE_GUARD && it.cells && it.run && it.y < rect[3]; ++guard) {
        for (u32 i = 0; i < it.run; ++i) {
            // For rect {10, 20, 14, 23} a row has 4 cells, so the sample at x 11, y 21 lands at
            // (21 - 20) * 4 + (11 - 10) = 5.
            const u32 at = (it.y - rect[1]) * cols + (it.x + i - rect[0]);
            if (at < capacity) out[at] = it.cells[i];
            ++got;
        }
        TileGridIterNext(&it);
    }
    return got >= capacity;
}

// Filled by position: the entries must keep the order of the fields in GmCamHost.
const GmCamHost GMC_DEFAULT_HOST = {
    GmcHasView, GmcPosition, GmcDirection, GmcHeight, GmcStateFlags, AvGetControlledAgent, GmcSetAlpha,
    GmcGetFacing, GmcSetFacing, GmcTurned, CharCliSetCameraHidden, GmcMarker, MsCliGetMapId, RandomFloat,
    GmcTerrainLine, GmcSight, GmcAltitude, GmcTerrainAltitude, MapGetRect, MapGetTerrainSampleRect, GmcSamples,
};

bool GmcFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// These types count on the three listed maps; elsewhere the same types leave the pair condition
// alone.
bool GmcIsPairEffect(u32 mapId, u32 type) {
    if (mapId != 686 && mapId != 687 && mapId != 688) return false;
    return (type >= 2310 && type <= 2327) || (type >= 2401 && type <= 2408) || type == 2410;
}

GmCamController* GmcCreate(u32 mode, u32 agent) {
    if (s_factory) return s_factory(mode, agent);
    return GmCamCreateController(mode, agent);
}

// Replaces the controller to suit the current mode, agent and marker. It runs on every follow call
// and mode change, even if the same kind of controller results.
void GmcSwitch() {
    GmCamContext& c = Gmc();
    // Deleting the controller now would destroy the object whose Update is still on the stack, so
    // the request is noted and GmCamUpdate carries it out.
    if (c.updating) {
        c.switchPending = true;
        return;
    }
    if (c.controller) {
        // Leave comes first so the old controller can still write to the state its successor takes
        // over.
        c.controller->Leave(&c.state);
        delete c.controller;
        c.controller = nullptr;
    }
    const GmCamHost& host = GmCamHostGet();
    // Fly needs neither an agent nor a marker.
    if (c.mode == GMCAM_MODE_FLY) {
        c.controller = GmcCreate(c.mode, c.agent);
    } else if (c.mode == GMCAM_MODE_OBSERVE || c.mode == GMCAM_MODE_DIRECTOR) {
        // A marker the character module no longer holds leaves the camera standing still.
        const bool marker = !c.agent && c.marker && host.markerExists(c.marker);
        if (c.agent || marker) c.controller = GmcCreate(c.mode, c.agent);
    } else if (c.agent && host.agentHasView(c.agent)) {
        c.controller = GmcCreate(c.mode, c.agent);
        // A new controller has not heard of effects added before it existed, so the recorded ones
        // are replayed in order.
        if (c.controller)
            for (u32 i = 0; i < c.effects.Count(); ++i) c.controller->EffectAdded(c.effects[i].type);
    } else {
        // With no agent in view, the remaining modes fall back to a follow controller; c.mode
        // keeps the chosen mode.
        c.controller = GmcCreate(GMCAM_MODE_FOLLOW, c.agent);
    }
}

// The first nonzero condition in this order wins. With PAIR and KEYWALK both set the mode is PAIR,
// and clearing PAIR brings KEYWALK back without setting it again.
GmCamMode GmcModeOf(const u32* k) {
    if (k[GMCAM_COND_FLY]) return GMCAM_MODE_FLY;
    if (k[GMCAM_COND_DIRECTOR]) return GMCAM_MODE_DIRECTOR;
    if (k[GMCAM_COND_OBSERVE]) return GMCAM_MODE_OBSERVE;
    if (k[GMCAM_COND_CINEMATIC]) return GMCAM_MODE_CINEMATIC;
    if (k[GMCAM_COND_ORBIT]) return GMCAM_MODE_ORBIT;
    if (k[GMCAM_COND_PAIR]) return GMCAM_MODE_PAIR;
    if (k[GMCAM_COND_MOUSEWALK]) return GMCAM_MODE_MOUSEWALK;
    if (k[GMCAM_COND_KEYWALK]) return GMCAM_MODE_KEYWALK;
    return GMCAM_MODE_FOLLOW;
}

void GmcNoiseAdvance(GmCamNoise* n, const GmCamHost& host) {
    for (int i = 0; i < 3; ++i) {
        n->keys[0][i] = n->keys[1][i];
        n->keys[1][i] = n->keys[2][i];
    }
    // random() is in [0, 1), so an amplitude of 10 gives offsets from -5 up to just below 5 on
    // each axis.
    for (int i = 0; i < 3; ++i) n->keys[2][i] = (host.random() - 0.5f) * n->amplitude;
}

// The output step without the shake: false when the state has nothing to show.
bool GmcView(bool honourReverse, float* eye, float* target, float* fov) {
    GmCamContext& c = Gmc();
    // Reverse swaps the eye alone; the target is the same for both.
    const GmCamSmoothPoint& e = (honourReverse && c.reverse) ? c.state.reverseEye : c.state.eye;
    for (int i = 0; i < 3; ++i) {
        eye[i] = e.cur[i];
        target[i] = c.state.target.cur[i];
    }
    *fov = c.state.fov.cur;
    // The outputs are already written when this fails, so callers pass locals and replace or drop
    // them on false.
    return GmcFinite(eye, 3) && GmcFinite(target, 3) && std::isfinite(*fov) && *fov != 0.0f;
}

// An eye straight above or below its target has no horizontal heading. Such a pair is replaced by
// the last good one; any other pair becomes the last good one.
void GmcKeepValid(float* eye, float* target) {
    GmCamContext& c = Gmc();
    if (eye[0] != target[0] || eye[1] != target[1]) {
        for (int i = 0; i < 3; ++i) {
            c.lastEye[i] = eye[i];
            c.lastTarget[i] = target[i];
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            eye[i] = c.lastEye[i];
            target[i] = c.lastTarget[i];
        }
    }
}

// Fades the controlled character by the distance from eye to target, and restores the previously
// faded agent once the eye is far enough or control has passed to another agent.
void GmcFade(const float* eye, const float* target) {
    GmCamContext& c = Gmc();
    const GmCamHost& host = GmCamHostGet();
    // With this effect active the fade stays as it last was, since nothing below runs.
    for (u32 i = 0; i < c.effects.Count(); ++i)
        if (c.effects[i].type == GMCAM_EFFECT_BIG_FORM) return;
    const float dx = eye[0] - target[0], dy = eye[1] - target[1], dz = eye[2] - target[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    u32 agent = 0, alpha = 255;
    // Beyond the far limit agent stays 0, which makes the code below restore the agent faded
    // before.
    if (d2 < GMC_FADE_FAR_SQ) {
        agent = host.controlledAgent();
        if (d2 <= GMC_FADE_NEAR_SQ) {
            alpha = 0;
        } else {
            // A linear ramp over the ten units between the limits: at distance 60, (60 - 55) * 0.1
            // * 255 = 127.5, rounded to 128.
            const float a = std::round((std::sqrt(d2) - 55.0f) * 0.1f * 255.0f);
            alpha = a >= 255.0f ? 255u : static_cast<u32>(a);
        }
    }
    if (agent == c.fadedAgent && alpha == c.fadeAlpha) return;
    // setViewAlpha requires an existing view, and the old agent may have lost its view since it
    // was faded.
    if (c.fadedAgent && c.fadedAgent != agent && host.agentHasView(c.fadedAgent)) {
        host.setViewAlpha(c.fadedAgent, 255);
        host.setCameraHidden(0);
    }
    if (agent && host.agentHasView(agent)) {
        host.setViewAlpha(agent, alpha);
        // The hidden flag is for alpha 0; a partly faded character is not hidden.
        host.setCameraHidden(alpha == 0 ? 1 : 0);
    }
    c.fadedAgent = agent;
    c.fadeAlpha = alpha;
}

}  // namespace

const GmCamHost& GmCamDefaultHost() { return GMC_DEFAULT_HOST; }
const GmCamHost& GmCamHostGet() { return s_host ? *s_host : GMC_DEFAULT_HOST; }
// Keeps the pointer, not a copy, so the table must outlive its use.
void GmCamSetHostForTest(const GmCamHost* host) { s_host = host; }
void GmCamSetFactoryForTest(GmCamFactory factory) { s_factory = factory; }

void GmCamController::Drag(GmCamState* state, u32 buttons, float* dxdy) { GmCamStandardDrag(state, buttons, dxdy); }
void GmCamController::Wheel(GmCamState* state, float notches) { GmCamStandardWheel(state, notches); }

// The live state, not a copy: writes through it affect the next frame.
GmCamState* GmCamGetState() { return &Gmc().state; }
bool GmCamFinite(const float* v, int n) { return GmcFinite(v, n); }
u32 GmCamGetMarker() { return Gmc().marker; }
u32& GmCamFlyKeys() { return Gmc().flyKeys; }
float& GmCamFlySpeed() { return Gmc().flySpeed; }
GmCamController* GmCamGetController() { return Gmc().controller; }
GmCamMode GmCamGetMode() { return Gmc().mode; }
u32 GmCamEffectCount() { return Gmc().effects.Count(); }

void GmCamInit() {
    GmCamContext& c = Gmc();
    GmCamStateDefaults(&c.state);
    c.noise = {};
    c.effects.Clear();
    c.mode = GMCAM_MODE_FOLLOW;
    c.flyKeys = 0;
    c.flySpeed = 1.0f;
    // Set before GmCamReset so that it does not apply the defaults a second time.
    c.ready = true;
    GmCamReset();
}

// Drops agent, marker, conditions, effects and controller. No controller exists afterwards until a
// follow call or a mode change makes one. The fly speed survives, unlike in GmCamInit.
void GmCamReset() {
    GmCamContext& c = Gmc();
    if (!c.ready) {
        GmCamStateDefaults(&c.state);
        c.flySpeed = 1.0f;
        c.ready = true;
    }
    c.flyKeys = 0;
    for (u32& k : c.conditions) k = 0;
    // Set directly and not through GmCamSetCondition, which could build a controller in the middle
    // of the reset.
    c.mode = GMCAM_MODE_FOLLOW;
    if (c.controller) {
        c.controller->Leave(&c.state);
        delete c.controller;
        c.controller = nullptr;
    }
    c.agent = 0;
    c.marker = 0;
    c.effects.Clear();
    c.effectCapLogged = false;
    GmCamStateReset(&c.state);
    for (int i = 0; i < 3; ++i) {
        c.lastEye[i] = 1.0f;
        c.lastTarget[i] = 0.0f;
    }
    c.fadedAgent = 0;
    c.fadeAlpha = 255;
    c.shakeTime = c.shakeAmplitude = c.shakePeriod = 0.0f;
}

// Ages the shake, runs the controller, then a postponed switch, then reads the view, shakes it and
// fades the character. The outputs are written on success alone, so the caller must keep them
// between frames.
void GmCamUpdate(float dt, float* outEye, float* outTarget, float* outFov) {
    ASSERT(outEye && outTarget && outFov);
    GmCamContext& c = Gmc();
    const GmCamHost& host = GmCamHostGet();
    if (c.shakeTime != 0.0f) {
        c.shakeTime = std::fmax(c.shakeTime - dt, 0.0f);
        if (c.shakePeriod != 0.0f) {
            c.noise.phase += dt / c.shakePeriod;
            // A long frame may cross several periods: phase 0.9 with period 0.1 and dt 0.25 gives
            // 3.4, so the keys advance three times and phase ends at 0.4. Past 64 steps the rest
            // is dropped.
            for (u32 guard = 0; c.noise.phase >= 1.0f && guard < 64; ++guard) {
                c.noise.phase -= 1.0f;
                GmcNoiseAdvance(&c.noise, host);
            }
            if (c.noise.phase >= 1.0f) c.noise.phase = 0.0f;
        }
    } else if (c.shakePeriod != 0.0f) {
        // The noise shake had run out by the previous frame; clearing the period lets a later
        // GmCamShake use jitter.
        c.shakePeriod = 0.0f;
        c.noise = {};
    }
    if (!c.controller) return;
    c.updating = true;
    const bool updated = c.controller->Update(&c.state, dt, c.agent);
    c.updating = false;
    // Done even if Update failed, and before the view is read. Several mode changes within one
    // Update end in a single switch to the latest mode.
    if (c.switchPending) {
        c.switchPending = false;
        GmcSwitch();
    }
    if (!updated) return;
    float eye[3], target[3], fov;
    if (!GmcView(true, eye, target, &fov)) {
        LogPrintA(2, "GmCam: no usable view; the previous one stays");
        return;
    }
    if (c.shakeTime != 0.0f) {
        float off[3];
        if (c.shakePeriod != 0.0f) {
            float w[3];
            GmCamNoiseWeights(c.noise.phase, w);
            for (int i = 0; i < 3; ++i)
                off[i] = w[0] * c.noise.keys[0][i] + w[1] * c.noise.keys[1][i] + w[2] * c.noise.keys[2][i];
        } else {
            for (float& o : off) o = (host.random() - 0.5f) * c.shakeAmplitude;
        }
        // Eye and target move by the same offset, so the shake shifts the view without turning it.
        for (int i = 0; i < 3; ++i) {
            eye[i] += off[i];
            target[i] += off[i];
        }
    }
    GmcKeepValid(eye, target);
    for (int i = 0; i < 3; ++i) {
        outEye[i] = eye[i];
        outTarget[i] = target[i];
    }
    *outFov = fov;
    GmcFade(eye, target);
}

// Reads the view without the current shake and without changing the context. When the state has
// nothing usable it returns the last good pair with a field of view of 0.
void GmCamGetView(float* outEye, float* outTarget, float* outFov) {
    ASSERT(outEye);
    ASSERT(outTarget);
    ASSERT(outFov);
    GmCamContext& c = Gmc();
    for (int i = 0; i < 3; ++i) outEye[i] = outTarget[i] = 0.0f;
    *outFov = 0.0f;
    float eye[3], target[3], fov;
    if (!GmcView(true, eye, target, &fov)) {
        for (int i = 0; i < 3; ++i) {
            outEye[i] = c.lastEye[i];
            outTarget[i] = c.lastTarget[i];
        }
        return;
    }
    if (eye[0] == target[0] && eye[1] == target[1]) {
        for (int i = 0; i < 3; ++i) {
            eye[i] = c.lastEye[i];
            target[i] = c.lastTarget[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        outEye[i] = eye[i];
        outTarget[i] = target[i];
    }
    *outFov = fov;
}

// Not normalised: the length is the distance from eye to target. Without honourReverse the normal
// eye is used even while reverse is on.
void GmCamGetForward(bool honourReverse, float* out) {
    ASSERT(out);
    GmCamContext& c = Gmc();
    float eye[3], target[3], fov;
    if (!GmcView(honourReverse, eye, target, &fov) || (eye[0] == target[0] && eye[1] == target[1])) {
        for (int i = 0; i < 3; ++i) {
            eye[i] = c.lastEye[i];
            target[i] = c.lastTarget[i];
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = target[i] - eye[i];
}

void GmCamSetCondition(u32 index, u32 value) {
    ASSERT_MSG(index < GMCAM_COND_COUNT, "GmCam: condition index");
    GmCamContext& c = Gmc();
    c.conditions[index] = value;
    const GmCamMode mode = GmcModeOf(c.conditions);
    // A condition that does not change the winning mode leaves the running controller and its
    // progress alone.
    if (mode != c.mode) {
        c.mode = mode;
        GmcSwitch();
    }
}

u32 GmCamGetCondition(u32 index) {
    ASSERT_MSG(index < GMCAM_COND_COUNT, "GmCam: condition index");
    return Gmc().conditions[index];
}

void GmCamFollowAgent(u32 agent) {
    GmCamContext& c = Gmc();
    c.marker = 0;
    c.agent = agent;
    GmcSwitch();
}

// Observe and director mode look at the marker; in the other modes except fly the camera gets a
// follow controller with agent 0.
void GmCamFollowMarker(u32 marker) {
    GmCamContext& c = Gmc();
    c.agent = 0;
    c.marker = marker;
    GmcSwitch();
}

void GmCamForgetAgent(u32 agent) {
    GmCamContext& c = Gmc();
    if (!agent || agent != c.agent) return;
    c.agent = 0;
    // A cinematic keeps its controller, whose next Update receives agent 0.
    if (c.mode != GMCAM_MODE_CINEMATIC) GmcSwitch();
}

void GmCamSetReverse(bool on) {
    GmCamContext& c = Gmc();
    // Reverse cannot be turned on while the fly condition is set; turning it off works at any
    // time.
    if (on && c.conditions[GMCAM_COND_FLY]) return;
    c.reverse = on ? 1 : 0;
}

void GmCamSetFreeLook(bool on) {
    u8& f = Gmc().state.flags;
    f = on ? u8(f | GMCAM_FLAG_FREE_LOOK) : u8(f & ~GMCAM_FLAG_FREE_LOOK);
}

bool GmCamIsFreeLook() { return (Gmc().state.flags & GMCAM_FLAG_FREE_LOOK) != 0; }

void GmCamSetInvertY(bool on) {
    u8& f = Gmc().state.flags;
    f = on ? u8(f | GMCAM_FLAG_INVERT_Y) : u8(f & ~GMCAM_FLAG_INVERT_Y);
}

void GmCamDrag(u32 buttons, float dx, float dy) {
    GmCamContext& c = Gmc();
    // Inverted here, before the controller sees it, so controllers receive the final sign.
    float d[2] = {dx, (c.state.flags & GMCAM_FLAG_INVERT_Y) ? -dy : dy};
    // Bad input is dropped before it can reach the goals or count as recent input.
    if (!GmcFinite(d, 2)) return;
    if (c.controller) c.controller->Drag(&c.state, buttons, d);
    c.state.timers[GMCAM_T_INPUT] = 0.0f;
}

void GmCamWheel(float notches) {
    GmCamContext& c = Gmc();
    if (!std::isfinite(notches)) return;
    if (c.controller) c.controller->Wheel(&c.state, notches);
    c.state.timers[GMCAM_T_INPUT] = 0.0f;
}

// These three just zero a timer; no controller is called, so it finds the change in its next
// Update.
void GmCamNoteKeyTurn() { Gmc().state.timers[GMCAM_T_KEY_TURN] = 0.0f; }
void GmCamNoteClickMove() { Gmc().state.timers[GMCAM_T_CLICK] = 0.0f; }
void GmCamNoteTargeting() { Gmc().state.timers[GMCAM_T_TARGET] = 0.0f; }

// Replaces the amplitude and time of a running shake, so a weaker request overrides a stronger
// one. A duration of 0 or less ends the shake. The jitter keeps its full strength until the time
// is up.
void GmCamShake(float amplitude, float duration) {
    GmCamContext& c = Gmc();
    if (!std::isfinite(amplitude) || !std::isfinite(duration)) return;
    c.shakeAmplitude = amplitude;
    c.shakeTime = std::fmax(duration, 0.0f);
}

void GmCamGetShake(float* amplitude, float* duration) {
    ASSERT(amplitude && duration);
    *amplitude = Gmc().shakeAmplitude;
    *duration = Gmc().shakeTime;
}

void GmCamShakeNoise(float amplitude, float period, float duration) {
    GmCamContext& c = Gmc();
    // The period divides dt in GmCamUpdate, so zero, negative and NaN values are refused and the
    // running shake goes on.
    if (!std::isfinite(amplitude) || !std::isfinite(period) || !std::isfinite(duration) || !(period > 0.0f)) return;
    c.noise = {};
    c.noise.amplitude = amplitude;
    c.noise.period = period;
    // Three steps fill all three rows; with fewer, the first frames would blend in zero rows.
    for (int i = 0; i < 3; ++i) GmcNoiseAdvance(&c.noise, GmCamHostGet());
    // GmCamGetShake thus reports amplitude 0 for a noise shake, although its duration counts down.
    c.shakeAmplitude = 0.0f;
    c.shakeTime = std::fmax(duration, 0.0f);
    c.shakePeriod = period;
}

void GmCamEffectAdded(const GmCamEffectRecord& effect) {
    GmCamContext& c = Gmc();
    for (u32 i = 0; i < c.effects.Count(); ++i)
        if (c.effects[i].key == effect.key) {
            GmCamEffectRemoved(effect.key);  // one entry per key: the newer record replaces it
            break;
        }
    // Checked after the old entry with this key is gone, so a replacement still fits into a full
    // table.
    if (c.effects.Count() >= GMCAM_EFFECT_CAP) {
        if (!c.effectCapLogged) LogPrintA(1, "GmCam: effect table full; further effects dropped");
        c.effectCapLogged = true;
        return;
    }
    // Must come before Push. The condition may switch controllers, and the new one is told of
    // every recorded effect; with the effect already in the table it would hear of it twice, here
    // and below.
    if (GmcIsPairEffect(GmCamHostGet().mapId(), effect.type)) GmCamSetCondition(GMCAM_COND_PAIR, 1);
    c.effects.Push(effect);
    if (c.controller) c.controller->EffectAdded(effect.type);
}

void GmCamEffectRemoved(u32 key) {
    GmCamContext& c = Gmc();
    for (u32 i = 0; i < c.effects.Count(); ++i) {
        if (c.effects[i].key != key) continue;
        // Copied because the record is gone after RemoveAt, while the type is still needed.
        const u32 type = c.effects[i].type;
        // The running controller hears of the removal before the pair condition can replace it,
        // and RemoveAt precedes that switch so the replay leaves this effect out.
        if (c.controller) c.controller->EffectRemoved(type);
        c.effects.RemoveAt(i);
        if (GmcIsPairEffect(GmCamHostGet().mapId(), type)) GmCamSetCondition(GMCAM_COND_PAIR, 0);
        return;
    }
}

// Works out a view of a ground point from the terrain height alone; the camera's own state is
// neither read nor changed.
void GmCamPlaceAtPoint(float x, float y, float yaw, float* outEye, float* outTarget) {
    ASSERT(outEye && outTarget);
    const float ground = GmCamHostGet().terrainAltitude(x, y);
    outTarget[0] = x;
    outTarget[1] = y;
    // z points down, so subtracting raises the target 80 above the ground.
    outTarget[2] = ground - GMCAM_PLACE_LIFT;
    const float cp = std::cos(GMCAM_PLACE_PITCH);
    // The eye sits behind the target against the yaw. With yaw 0 it is about 390 back in x and 89
    // higher than the target, roughly 169 above the ground at the point.
    outEye[0] = outTarget[0] - cp * std::cos(yaw) * GMCAM_PLACE_DISTANCE;
    outEye[1] = outTarget[1] - cp * std::sin(yaw) * GMCAM_PLACE_DISTANCE;
    outEye[2] = outTarget[2] - std::sin(GMCAM_PLACE_PITCH) * GMCAM_PLACE_DISTANCE;
}
