// Post-processing state: the eased values, the setters and the per-frame update.
#include "Engine/Gr/GrPostProc.h"

#include <cmath>
#include <initializer_list>

#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"

namespace {

// Every eased value starts with a one-second smoothing time and no velocity.
PostProcState StartState() {
    // Zeroes everything first, including the device handles; the lines below set only what must
    // not start at 0.
    PostProcState s{};
    s.strength.smoothTime = 1.0f;
    s.level.smoothTime = 1.0f;
    s.distortion.smoothTime = 1.0f;
    s.motion.smoothTime = 1.0f;
    s.tintPair.smoothTime = 1.0f;
    s.tintColor.smoothTime = 1.0f;
    // Second elements are zoom and saturation, whose neutral value is 1. With 0 there, the
    // untouched base would already count as grading.
    s.baseMotion[1] = 1.0f;
    s.baseTintPair[1] = 1.0f;
    for (float& c : s.baseTintColor) c = 1.0f;
    s.targets.resetToken = 0xFFFFFFFF;
    return s;
}

// May be initialised at run time, so another file's static initialisers must not rely on it.
PostProcState g_pp = StartState();

// Setter values come from map environment data: one non-finite value would poison an eased value
// for good.
bool Finite(const char* op, std::initializer_list<float> values) {
    // One bad value rejects the whole call. The setters test before their first write, so a
    // refused call leaves the state as it was.
    for (float v : values) {
        if (!std::isfinite(v)) {
            LogPrintA(1, "%s: ignored a value that is not finite.", op);
            return false;
        }
    }
    return true;
}

// The step's decay factor, a cubic stand-in for e^-x in Horner form; null when the step cannot be
// taken (a smoothing time of 0 or a step so long that x overflows), and the value then lands.
bool StepFactors(float smoothTime, float dt, float* omega, float* k) {
    // Written as a negated comparison so that a NaN smoothing time is refused too.
    if (!(smoothTime > 0.0f)) return false;
    *omega = 2.0f / smoothTime;
    // For a smoothing time of 1 and a dt of 0.1, omega is 2 and x is 0.2; the polynomial gives
    // 1.22133 and k is 0.8188, close to e^-0.2 = 0.8187.
    const float x = *omega * dt;
    // Also catches the NaN from an infinite omega times a dt of 0.
    if (!std::isfinite(x)) return false;
    *k = 1.0f / (((x * 0.16666667f + 0.5f) * x + 1.0f) * x + 1.0f);
    return true;
}

// The factors depend only on time, so they are worked out once and shared by the n components,
// which then move in step.
void StepComponents(float smoothTime, float dt, u32 n, float* current, const float* target, float* velocity) {
    float omega = 0.0f, k = 0.0f;
    const bool ok = StepFactors(smoothTime, dt, &omega, &k);
    for (u32 i = 0; i < n; ++i) {
        if (ok) {
            MathSmoothDampApply(&current[i], target[i], &velocity[i], omega, dt, k);
        } else {
            // Landing clears the velocity as well, or the next normal step would carry the value
            // past its target.
            current[i] = target[i];
            velocity[i] = 0.0f;
        }
    }
}

// Red goes to out[0], and the top byte is dropped: 0xFFFF8000 becomes about 1.0, 0.502 and 0.
void ColorToFloats(u32 color, float* out) {
    constexpr float kByte = 0.003921569f;  // 1 / 255
    out[0] = float((color >> 16) & 0xFF) * kByte;
    out[1] = float((color >> 8) & 0xFF) * kByte;
    out[2] = float(color & 0xFF) * kByte;
}

void Copy(float* out, const float* in, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = in[i];
}

// out = base + (current - base) * weight
void Blend(float* out, const float* base, const float* current, float weight, u32 n) {
    // Weight 0 gives the base and 1 the current value: base 1, current 0.5 and weight 0.5 give
    // 0.75. Each element is read before it is written, so out may be the same array as base.
    for (u32 i = 0; i < n; ++i) out[i] = base[i] + (current[i] - base[i]) * weight;
}

}  // namespace

PostProcState& PostProcStateRef() {
    return g_pp;
}

const PostProcState& PostProcStateForTest() {
    return g_pp;
}

void PostProcResetStateForTest() {
    g_pp = StartState();
}

// ---- Eased steps ----------------------------------------------------------------------------------

void EasedValueStep(EasedValue* value, float dt) {
    StepComponents(value->smoothTime, dt, 1, &value->current, &value->target, &value->velocity);
}

void EasedVec2Step(EasedVec2* value, float dt) {
    StepComponents(value->smoothTime, dt, 2, value->current, value->target, value->velocity);
}

void EasedVec3Step(EasedVec3* value, float dt) {
    StepComponents(value->smoothTime, dt, 3, value->current, value->target, value->velocity);
}

// ---- Setters --------------------------------------------------------------------------------------

u32 PostProcIsEnabled() {
    return g_pp.enabled;
}

// Returns the base values to neutral and forgets which effects were set. The out values the passes
// read do not change until the next PostProcUpdate, and the device objects are not touched.
void PostProcReset() {
    g_pp.screenMode = 0;
    g_pp.setBits = 0;
    g_pp.baseMotion[0] = 0.0f;
    g_pp.baseMotion[1] = 1.0f;
    g_pp.baseTintPair[0] = 0.0f;
    g_pp.baseTintPair[1] = 1.0f;
    g_pp.strength.current = 0.0f;
    g_pp.strength.target = 0.0f;
    g_pp.baseLevel = 0.0f;
    for (float& c : g_pp.baseTintColor) c = 1.0f;
}

void PostProcSetBase(u32 screenMode, float baseLevel) {
    if (!Finite("PostProcSetBase", {baseLevel})) return;
    g_pp.screenMode = screenMode;
    g_pp.baseLevel = baseLevel;
}

// The colour pointer is read without a null check.
void PostProcSetBaseTint(const u32* color, float amount, float saturation) {
    if (!Finite("PostProcSetBaseTint", {amount, saturation})) return;
    g_pp.baseTintPair[0] = amount;
    g_pp.baseTintPair[1] = saturation;
    ColorToFloats(*color, g_pp.baseTintColor);
}

// A duration of 0 (or less) would make the smoothing time 0: the strength then lands at once.
void PostProcFadeIn(float seconds) {
    if (!Finite("PostProcFadeIn", {seconds})) return;
    g_pp.strength.target = 1.0f;
    // Only the smoothing time changes on a timed fade. Current strength and velocity carry on, so
    // a fade-in during a fade-out turns round without a jump.
    if (seconds > 0.0f) {
        g_pp.strength.smoothTime = seconds;
    } else {
        g_pp.strength.current = 1.0f;
        g_pp.strength.velocity = 0.0f;
    }
}

void PostProcFadeOut(float seconds) {
    if (!Finite("PostProcFadeOut", {seconds})) return;
    g_pp.strength.target = 0.0f;
    if (seconds > 0.0f) {
        g_pp.strength.smoothTime = seconds;
    } else {
        // Stopped as well: a velocity left over from a fade-in would revive the effect.
        g_pp.strength.current = 0.0f;
        g_pp.strength.velocity = 0.0f;
    }
}

// The first call since the effect was last cleared starts at the base level, so the value eases
// away from what is on screen: with base 0.2 and level 0.8 it starts at 0.2. Later calls only move
// the target.
void PostProcSetLevel(float level) {
    if (!Finite("PostProcSetLevel", {level})) return;
    g_pp.level.target = level;
    if (!(g_pp.setBits & POSTPROC_SET_LEVEL)) {
        g_pp.level.current = g_pp.baseLevel;
        g_pp.setBits |= POSTPROC_SET_LEVEL;
    }
}

void PostProcSetParams3(float amplitude, float frequency, float speed) {
    if (!Finite("PostProcSetParams3", {amplitude, frequency, speed})) return;
    const float target[3] = {amplitude, frequency, speed};
    Copy(g_pp.distortion.target, target, 3);
    if (!(g_pp.setBits & POSTPROC_SET_DISTORTION)) {
        // Only the amplitude starts from 0. Frequency and speed begin at their targets, so the
        // wave grows in place instead of changing shape as it appears.
        const float start[3] = {0.0f, frequency, speed};
        Copy(g_pp.distortion.current, start, 3);
        g_pp.phase = 0.0f;
        g_pp.setBits |= POSTPROC_SET_DISTORTION;
    }
}

void PostProcSetRange(float amount, float zoom) {
    if (!Finite("PostProcSetRange", {amount, zoom})) return;
    g_pp.motion.target[0] = amount;
    g_pp.motion.target[1] = zoom;
    if (!(g_pp.setBits & POSTPROC_SET_MOTION)) {
        // Starts on the target; the overall strength already fades it in from the base through
        // Blend.
        Copy(g_pp.motion.current, g_pp.motion.target, 2);
        g_pp.setBits |= POSTPROC_SET_MOTION;
    }
}

void PostProcSetTint(const u32* color, float amount, float saturation) {
    if (!Finite("PostProcSetTint", {amount, saturation})) return;
    g_pp.tintPair.target[0] = amount;
    g_pp.tintPair.target[1] = saturation;
    ColorToFloats(*color, g_pp.tintColor.target);
    if (!(g_pp.setBits & POSTPROC_SET_TINT)) {
        Copy(g_pp.tintPair.current, g_pp.tintPair.target, 2);
        // Pair and colour share one bit, so both have to be started here together.
        Copy(g_pp.tintColor.current, g_pp.tintColor.target, 3);
        g_pp.setBits |= POSTPROC_SET_TINT;
    }
}

// ---- Update ---------------------------------------------------------------------------------------

void PostProcUpdate(float dt) {
    PostProcState& s = g_pp;
    s.activeFlags = 0;
    EasedValueStep(&s.strength, dt);
    // The target test keeps the effect running at the start of a fade-in, while the strength is
    // still about 0.
    if (s.strength.current > POSTPROC_EPSILON || s.strength.target > 0.0f) {
        EasedValueStep(&s.strength, dt);
        const float w = s.strength.current;
        if (s.setBits & POSTPROC_SET_DISTORTION) {
            EasedVec3Step(&s.distortion, dt);
            // Phase adds up speed over time, so a change of speed alters the pace without making
            // the wave jump. A dt of 0.02 at speed 2 adds 0.04.
            s.phase += dt * s.distortion.current[2];
        }
        if (s.setBits & POSTPROC_SET_LEVEL) {
            EasedValueStep(&s.level, dt);
            // With base 0.2, level 0.8 and strength 0.5 the output is 0.5.
            s.outLevel = s.baseLevel + (s.level.current - s.baseLevel) * w;
        } else {
            s.outLevel = s.baseLevel;
        }
        if (s.setBits & POSTPROC_SET_MOTION) {
            EasedVec2Step(&s.motion, dt);
            Blend(s.outMotion, s.baseMotion, s.motion.current, w, 2);
        } else {
            Copy(s.outMotion, s.baseMotion, 2);
        }
        if (s.setBits & POSTPROC_SET_TINT) {
            EasedVec2Step(&s.tintPair, dt);
            EasedVec3Step(&s.tintColor, dt);
            Blend(s.outTintPair, s.baseTintPair, s.tintPair.current, w, 2);
            // Eases from its own previous output, not from the base.
            Blend(s.outTintColor, s.outTintColor, s.tintColor.current, w, 3);
        } else {
            Copy(s.outTintPair, s.baseTintPair, 2);
            Copy(s.outTintColor, s.baseTintColor, 3);
        }
    } else {
        // The fade-out has ended. With the bits cleared, the next setter call starts its effect
        // afresh instead of easing from old values.
        s.setBits = 0;
        s.outLevel = s.baseLevel;
        Copy(s.outMotion, s.baseMotion, 2);
        Copy(s.outTintPair, s.baseTintPair, 2);
        Copy(s.outTintColor, s.baseTintColor, 3);
    }
    // The flags come from the blended outputs, not from setBits, so base values alone can switch a
    // pass on.
    if (s.outLevel > POSTPROC_EPSILON) s.activeFlags |= POSTPROC_ACTIVE_BLOOM;
    if (s.outMotion[0] > POSTPROC_EPSILON) s.activeFlags |= POSTPROC_ACTIVE_MOTION;
    // Either a tint or reduced saturation is enough: amount 0 with saturation 0.5 still sets the
    // flag.
    if (s.outTintPair[0] > POSTPROC_EPSILON || s.outTintPair[1] < POSTPROC_SATURATION_ACTIVE)
        s.activeFlags |= POSTPROC_ACTIVE_GRADING;
}
