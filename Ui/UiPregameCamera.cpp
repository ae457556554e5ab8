// The pre-game camera's springs, mouse input and framing rule: plain arithmetic on the camera record,
// kept apart from the frame so that its numbers can be checked alone.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Ui/UiPregame.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 6.28318530717959f;
constexpr float SMOOTHING = 1.0f;         // seconds, every spring
constexpr float FOV_WIDE = 1.3089969f;    // 75 degrees
constexpr float FOV_NARROW = 0.8726646f;  // 50 degrees
constexpr float PITCH_VIEW = 0.0190058f;
constexpr float IDLE_TURN = 0.01f;  // radians per second while nobody is logged in
constexpr float LOGIN_OFFSET[2] = {-50.0f, 75.0f};

// A spring at rest has its target on its current value and no velocity, so a step leaves it where
// it is.
void Rest(MathDamped* d, float value) {
    d->smoothTime = SMOOTHING;
    d->current = d->target = value;
    d->velocity = 0;
}

// Into [-pi, pi]; a mouse delta of any size gives one bounded step.
float WrapAngle(float a) {
    // A NaN or infinity would stay in the spring for good, so it becomes 0.
    if (!std::isfinite(a)) return 0;
    if (a >= -PI && a <= PI) return a;
    // The remainder is taken to the nearest multiple, which lands in [-pi, pi]: 4 becomes 4 -
    // 6.2832 = -2.2832.
    return std::remainder(a, TWO_PI);
}

}  // namespace

// Starts at rest on the targets of state 0, so the first steps show no swing.
void UiPregameCameraInit(UiPregameCamera* c) {
    c->state = 0;
    Rest(&c->pitch, 0);
    Rest(&c->yaw, 0);
    Rest(&c->distance, 100);
    Rest(&c->fov, FOV_WIDE);
    Rest(&c->offsetRadius, LOGIN_OFFSET[0]);
    Rest(&c->offsetHeight, LOGIN_OFFSET[1]);
    c->height = c->heightMin = c->heightMax = UI_PREGAME_DEFAULT_HEIGHT;
}

// Moves targets only; UiPregameCameraStep eases the current values after them. States 0 and 1
// leave the yaw target as it was.
void UiPregameCameraSetState(UiPregameCamera* c, u32 state) {
    ASSERT(state < UI_PREGAME_STATES);
    const u32 previous = c->state;
    c->state = state;
    switch (state) {
        case 0:
            c->pitch.target = 0;
            c->distance.target = 100;
            c->fov.target = FOV_WIDE;
            break;
        case 1:
            c->pitch.target = PITCH_VIEW;
            c->distance.target = 120.00001f;
            c->fov.target = FOV_WIDE;
            break;
        case 2:
            c->pitch.target = PITCH_VIEW;
            c->distance.target = 85;
            c->fov.target = FOV_NARROW;
            c->yaw.target = 0;
            break;
        default:
            // Coming from state 1 or 2, the pitch, yaw and distance stay as the player left them
            // and only the field of view widens.
            if (previous == 0) {
                c->pitch.target = PITCH_VIEW;
                c->distance.target = 100;
                c->yaw.target = 0;
            }
            c->fov.target = FOV_WIDE;
            break;
    }
}

u32 UiPregameCameraInputMask(u32 state) {
    // Indexed by state: none, yaw alone, then everything. A state out of range gets no input.
    static constexpr u32 MASKS[UI_PREGAME_STATES] = {
        0, UI_PREGAME_INPUT_YAW, UI_PREGAME_INPUT_PITCH | UI_PREGAME_INPUT_YAW | UI_PREGAME_INPUT_ZOOM,
        UI_PREGAME_INPUT_PITCH | UI_PREGAME_INPUT_YAW | UI_PREGAME_INPUT_ZOOM};
    return state < UI_PREGAME_STATES ? MASKS[state] : 0;
}

// Adds the same step to current and target, so the view follows the mouse at once instead of
// through the one-second spring, while a gap already being eased stays.
void UiPregameCameraTurn(UiPregameCamera* c, u32 buttons, float h, float v) {
    const u32 allowed = UiPregameCameraInputMask(c->state);
    if (!std::isfinite(h) || !std::isfinite(v)) return;
    if (buttons & UI_PREGAME_TURN_BUTTONS) {
        if (allowed & UI_PREGAME_INPUT_YAW) {
            const float turn = h * UI_PREGAME_YAW_PER_UNIT;
            c->yaw.current = WrapAngle(c->yaw.current + turn);
            c->yaw.target = WrapAngle(c->yaw.target + turn);
        }
        if (allowed & UI_PREGAME_INPUT_PITCH) {
            const float turn = v * UI_PREGAME_PITCH_PER_UNIT;
            c->pitch.current =
                std::fmin(std::fmax(c->pitch.current + turn, UI_PREGAME_PITCH_MIN), UI_PREGAME_PITCH_MAX);
            c->pitch.target =
                std::fmin(std::fmax(c->pitch.target + turn, UI_PREGAME_PITCH_MIN), UI_PREGAME_PITCH_MAX);
        }
    }
    // Tested apart from the turn buttons: with both kinds held, the vertical motion tilts and
    // zooms.
    if ((buttons & UI_PREGAME_ZOOM_BUTTONS) && (allowed & UI_PREGAME_INPUT_ZOOM))
        UiPregameCameraZoom(c, v * UI_PREGAME_ZOOM_PER_UNIT);
}

// Starts from the current distance and sets the target to the result, so a zoom ends any easing
// towards an older distance.
void UiPregameCameraZoom(UiPregameCamera* c, float amount) {
    if (!std::isfinite(amount)) return;
    const float d =
        std::fmin(std::fmax(c->distance.current + amount, UI_PREGAME_DISTANCE_MIN), UI_PREGAME_DISTANCE_MAX);
    c->distance.current = c->distance.target = d;
}

// Checks the state and not the input mask, so the wheel also zooms in state 1, where dragging does
// not.
void UiPregameCameraWheel(UiPregameCamera* c, i32 delta) {
    if (c->state != 0) UiPregameCameraZoom(c, float(delta) * UI_PREGAME_ZOOM_PER_WHEEL);
}

void UiPregameCameraStep(UiPregameCamera* c, float seconds) {
    if (c->state == 0) {
        // Target and current drift together, so the spring sees no gap to close. A full turn takes
        // about 628 seconds.
        c->yaw.target += IDLE_TURN * seconds;
        c->yaw.current += IDLE_TURN * seconds;
        if (c->yaw.target > PI) c->yaw.target -= TWO_PI;
        if (c->yaw.current > PI) c->yaw.current -= TWO_PI;
    }
    MathSmoothDamp(&c->pitch, seconds);
    MathSmoothDamp(&c->yaw, seconds);
    MathSmoothDamp(&c->distance, seconds);
    MathSmoothDamp(&c->fov, seconds);
    MathSmoothDamp(&c->offsetRadius, seconds);
    MathSmoothDamp(&c->offsetHeight, seconds);
}

void UiPregameFrameOffset(u32 state, float height, float heightMax, float span, float out[2]) {
    if (state == 0) {
        out[0] = LOGIN_OFFSET[0];
        out[1] = LOGIN_OFFSET[1];
        return;
    }
    out[0] = 0;
    // Both rules join without a jump. In state 1 with heightMax 100, span 100 gives 100 - 40 = 60
    // and span 125 gives exactly half, 50. In the later states height 120 over span 80 gives 80,
    // and height equal to span gives half.
    if (state == 1)
        out[1] = 0.8f * span >= heightMax ? heightMax / 2 : heightMax - 0.4f * span;
    else
        out[1] = height > span ? height - span / 2 : height / 2;
}

// The radius offset lies on the same horizontal line as the eye, so -50 at distance 100 and pitch
// 0 puts the look-at point 50 beyond the stand and the eye 50 before it. Heights are subtracted
// from z.
void UiPregameEyeLookAt(float pitch, float yaw, float distance, const float offset[2], const Vec3& stand,
                        Vec3* eye, Vec3* lookAt) {
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    *lookAt = {stand.x + offset[0] * sy, stand.y + offset[0] * cy, stand.z - offset[1]};
    *eye = {lookAt->x + distance * cp * sy, lookAt->y + distance * cp * cy, lookAt->z - distance * sp};
}
