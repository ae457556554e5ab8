// The movement input: turns the player's movement keys and mouse into walk, strafe, turn and stop
// requests for the controlled character, recognises double taps, and tells the camera when keyboard
// or cursor walking is under way and when a keyboard turn starts. One static state for the run.
// Cursor hits and positions come from the map and the server: a non-finite one sends nothing.
#pragma once
#include "Base/rtl/Types.h"

// Movement control actions of the key map.
enum : u32 {
    GMWALK_ACT_STRAFE_MINUS = 145,
    GMWALK_ACT_STRAFE_PLUS = 146,
    GMWALK_ACT_TURN_PLUS = 162,
    GMWALK_ACT_TURN_MINUS = 163,
    GMWALK_ACT_BACKWARD = 172,
    GMWALK_ACT_FORWARD = 173,
    GMWALK_ACT_ABOUT_FACE = 177,
    GMWALK_ACT_AUTORUN = 183,
};

constexpr float GMWALK_TURN_SPEED = 2.0943952f;  // 120 degrees a second
constexpr float GMWALK_REACH = 768.0f;           // a walk request reaches this far ahead
constexpr float GMWALK_RENEW_SQ = 65536.0f;      // renewed within 256 of its target
constexpr float GMWALK_DOUBLE_TAP = 0.2f;
constexpr float GMWALK_ABOUT_FACE_STEP = 2.0f;
constexpr u32 GMWALK_TIMER_FORWARD = 1;
constexpr u32 GMWALK_TIMER_BACKWARD = 2;
constexpr u32 GMWALK_TIMER_WORDS = 7;

// The character module, the views, the map, keys, timers and the clock, replaceable by tests.
struct GmWalkHost {
    u32 (*now)();
    u32 (*playerAgent)(u32 player);
    bool (*hasView)(u32 agent);
    void (*position)(u32 agent, float* out2);
    bool (*standing)(u32 agent);  // the view's motion is zero and the character module sees no move
    void (*getFacing)(float* out2);
    void (*setFacing)(const float* direction2);
    void (*turn)(float rate);
    void (*walk)(const float* direction2, i32 forward, float distance, i32 strafe, u32 final);
    void (*stop)();
    void (*goToPoint)(float x, float y, u32 plane);
    void (*goToPointDirect)(float x, float y, u32 plane);
    bool (*pick)(float cursorX, float cursorY, float* hit3, u32* plane);  // the ground under the cursor
    void (*showMarker)(float x, float y, u32 plane);
    bool (*actionKeyDown)(u32 action);
    void (*timerStart)(u32 id, float seconds);
    void (*timerStop)(u32 id);
    bool (*missionPoint)(u32 n, float* out2);
};
const GmWalkHost& GmWalkDefaultHost();
void GmWalkSetHostForTest(const GmWalkHost* host);  // null restores the default

void GmWalkSetPlayer(u32 player);
void GmWalkClear();
void GmWalkReset();
void GmWalkSetDoubleTap(bool on);
void GmWalkRegisterKeys(u32 frame);
void GmWalkKeyDown(u32 action, u32* handled);
void GmWalkKeyUp(u32 action, u32* handled);
// A double-tap window closed; ids above 6 are a failed check.
void GmWalkTimerFired(u32 id);
void GmWalkUpdate(float dt);
void GmWalkClickMove(float cursorX, float cursorY);
void GmWalkMouseDown();
void GmWalkMouseMove(float cursorX, float cursorY);
void GmWalkMouseButtons(u32 buttons, bool pressed);
void GmWalkMouseUp();
void GmWalkPause();
void GmWalkUnpause();
void GmWalkAutorunOff();
void GmWalkCoreMove(float x, float y, u32 plane, u32 fourth);
void GmWalkDevMoveToCursor(float cursorX, float cursorY);
void GmWalkDevMoveToMapPoint(u32 n);

// Steps shared with the game view.
void GmWalkSendMove(const float* position2, const float* direction2, float distance, i32 forward, i32 strafe, bool final);
void GmWalkSendTurn(float rate);
void GmWalkStop();
void GmWalkMoveToPoint(float x, float y, u32 plane, u32 fourth);
// The resend rule: elapsed ms since the last send and the squared change of direction.
bool GmWalkResendTest(u32 elapsedMs, float changeSq);
bool GmWalkIsAutorun();
