// The pre-game frame: the lit stage behind the login frame, character selection, the PvP/PvE choice
// and character creation. It holds those screens as children, forwards their notifications to the
// Game frame, and keeps the camera on critically damped springs that the mouse may turn. One scene
// at a time; its state lives in the frame's object and goes with the frame.
#pragma once
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Ui/UiFileIds.h"

struct FrameMsg;
struct GcCharacterEntry;
struct HandleRecord;

// Creation parameter: an account name (const char16_t*) opens the login frame; none enters character
// selection.
u32 UiPregameProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Messages of the Game frame and the creation window --------------------------------------------
enum : u32 {
    UI_PREGAME_CREATION_ENDED = 64,
    UI_PREGAME_CREATION_BEGINS = 65,
    UI_PREGAME_GET_HEIGHT = 66,         // out u32: the creation figure's height (a float's bits)
    UI_PREGAME_GET_HEAD_RANGE = 67,     // out float[2]: view y of the head top, smaller first
    UI_PREGAME_SET_APPEARANCE = 68,     // value: const u32* appearance
    UI_PREGAME_SET_SLOT_ITEM = 69,      // value: const u32[2] {item id, equipment slot}
    UI_PREGAME_SHOW_CREATION = 70,      // value: flag (shown slot: the creation slot, or none)
    UI_PREGAME_GET_CREATION_SLOT = 71,  // out i32
    UI_PREGAME_GET_SCREEN = 72,         // out u32
    UI_PREGAME_AUTO_LOGIN = 73,         // value: const UiPregameAutoLogin*
    UI_PREGAME_LOGIN_DONE = 74,         // value: the login result record
    UI_PREGAME_SET_STATE = 75,          // value: state
    UI_PREGAME_SELECT_REFRESH = 76,
    UI_PREGAME_ENABLE_SCREEN = 77,  // value: flag
};
struct UiPregameAutoLogin {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};
// Screen numbers of message 72.
enum : u32 {
    UI_PREGAME_SCREEN_LOGIN = 1,
    UI_PREGAME_SCREEN_SELECT = 2,
    UI_PREGAME_SCREEN_PVP = 3,
    UI_PREGAME_SCREEN_NONE = 5,
};
// UI messages: a leave request {active, ...} and what turns into one here.
inline constexpr u32 UI_MSG_LEAVE_REQUEST = 0x1000009A;
inline constexpr u32 UI_MSG_PREGAME_LEAVE = 0x1000016F;
// Broadcast when character selection opens and after a log-out.
inline constexpr u32 UI_MSG_PREGAME_SELECT_OPENED = 0x10000140;
inline constexpr u32 UI_MSG_PREGAME_LOGGED_OUT = 0x10000141;

// Children.
enum : u32 {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_SELECT = 1,
    UI_PREGAME_CHILD_PVP = 2,
    UI_PREGAME_CHILD_DNSTAT = 3,
};
// Notifications to the Game frame.
enum : u32 {
    UI_PREGAME_NOTIFY_ACCOUNT_CREATION = 6,
    UI_PREGAME_NOTIFY_ACCOUNT_EDITOR_SELECT = 7,
    UI_PREGAME_NOTIFY_ACCOUNT_EDITOR = 9,
    UI_PREGAME_NOTIFY_STORE = 10,
    UI_PREGAME_NOTIFY_LOGIN = 11,
    UI_PREGAME_NOTIFY_PLAY = 12,
    UI_PREGAME_NOTIFY_SELECT_WORD = 13,
    UI_PREGAME_NOTIFY_CREATE = 14,
};

// ---- Stage --------------------------------------------------------------------------------------------
enum : u32 {
    UI_PREGAME_FILE_STAGE = UI_FILE_STAGE,
    UI_PREGAME_FILE_HIGHLIGHT = UI_FILE_STAGE_HIGHLIGHT,
    UI_PREGAME_FILE_LOW_SHADER = UI_FILE_STAGE_LOW_SHADER,
    UI_PREGAME_FILE_HIGH_SHADER = UI_FILE_STAGE_HIGH_SHADER,
    UI_PREGAME_FILE_REFLECTIVE = UI_FILE_STAGE_REFLECTIVE,
    UI_PREGAME_FILE_STAND = UI_FILE_STAGE_STAND,
    UI_PREGAME_FILE_SKY = UI_FILE_STAGE_SKY,
    UI_PREGAME_FILE_EXTRA_A = UI_FILE_STAGE_EXTRA_A,
    UI_PREGAME_FILE_EXTRA_B = UI_FILE_STAGE_EXTRA_B,
    UI_PREGAME_FILE_MUSIC = 134812,
    UI_PREGAME_FILE_OPENING_SOUND = UI_SOUND_STAGE_OPENING,
};
inline constexpr u32 UI_PREGAME_LINK_STAND = 36543;      // on the stage model
inline constexpr u32 UI_PREGAME_LINK_HIGHLIGHT = 39456;  // on a figure
inline constexpr u32 UI_PREGAME_TIMER_DRESS = 1;
inline constexpr u32 UI_PREGAME_TIMER_MUSIC = 2;
inline constexpr float UI_PREGAME_FAR = 48000.0f;
// The waiting outfit asks for dye 14; the figure swaps in a random creation dye when it is not one.
inline constexpr u32 UI_PREGAME_WAITING_DYE = 14;
inline constexpr u32 UI_PREGAME_SLOT_NAME_CHARS = 20;

// ---- Camera ----------------------------------------------------------------------------------------------
// States: 0 login and PvP/PvE choice, 1 and 2 character creation, 3 character selection.
inline constexpr u32 UI_PREGAME_STATES = 4;
// Input permitted per state.
enum : u32 {
    UI_PREGAME_INPUT_PITCH = 0x1,
    UI_PREGAME_INPUT_YAW = 0x2,
    UI_PREGAME_INPUT_ZOOM = 0x4,
};
// Mouse buttons held (code 37's captured mask) that turn and that zoom.
inline constexpr u32 UI_PREGAME_TURN_BUTTONS = 0x4;
inline constexpr u32 UI_PREGAME_ZOOM_BUTTONS = 0x2;
inline constexpr float UI_PREGAME_YAW_PER_UNIT = 2.1048672f;
inline constexpr float UI_PREGAME_PITCH_PER_UNIT = -1.5707964f;
inline constexpr float UI_PREGAME_PITCH_MIN = -0.24504423f;
inline constexpr float UI_PREGAME_PITCH_MAX = 0.9424779f;
inline constexpr float UI_PREGAME_ZOOM_PER_UNIT = -750.0f;
inline constexpr float UI_PREGAME_ZOOM_PER_WHEEL = -0.114583336f;
inline constexpr float UI_PREGAME_DISTANCE_MIN = 85.0f;
inline constexpr float UI_PREGAME_DISTANCE_MAX = 250.0f;
inline constexpr float UI_PREGAME_DEFAULT_HEIGHT = 70.0f;  // until a figure is measured

struct UiPregameCamera {
    u32 state;
    MathDamped pitch;
    MathDamped yaw;
    MathDamped distance;
    MathDamped fov;
    MathDamped offsetRadius;
    MathDamped offsetHeight;
    float height;     // H
    float heightMin;  // Hmin
    float heightMax;  // Hmax
};
// Every spring at rest at its start value, smoothing 1 s; state 0.
void UiPregameCameraInit(UiPregameCamera* camera);
// The state's presets (targets); the caller re-frames.
void UiPregameCameraSetState(UiPregameCamera* camera, u32 state);
u32 UiPregameCameraInputMask(u32 state);
// Code 37: deltas with the held-buttons mask, under the state's permissions.
void UiPregameCameraTurn(UiPregameCamera* camera, u32 buttons, float h, float v);
// Adds to the current distance within [85, 250]; current and target.
void UiPregameCameraZoom(UiPregameCamera* camera, float amount);
// The wheel zooms outside state 0, whatever the state's permissions.
void UiPregameCameraWheel(UiPregameCamera* camera, i32 delta);
// One frame: the idle turn of state 0, then every spring.
void UiPregameCameraStep(UiPregameCamera* camera, float seconds);
// The offset target (radius, height) that frames a figure of height H (state 1: Hmax) when the view
// spans V at the figure.
void UiPregameFrameOffset(u32 state, float height, float heightMax, float span, float out[2]);
// Look-at and eye for pitch, yaw, distance, offset (radius, height) around the stand.
void UiPregameEyeLookAt(float pitch, float yaw, float distance, const float offset[2], const Vec3& stand,
                        Vec3* eye, Vec3* lookAt);

// ---- Tests ----------------------------------------------------------------------------------------------
// What a test reads of the live scene (null without one).
struct UiPregameView {
    u32 frame;
    const UiPregameCamera* camera;
    Vec3 stand;
    Vec3 standDirection;
    Vec3 highlight;
    Vec3 highlightDirection;
    i32 shownSlot;
    i32 creationSlot;
    i32 chosenSlot;
    u32 slotCount;
    u32 pendingCount;
    HandleRecord* standModel;  // the stand effect (no reference taken); null when its file is missing
};
bool UiPregameGetViewForTest(UiPregameView* out);
// The figure of a slot (no reference taken); null for an empty slot.
HandleRecord* UiPregameGetSlotFigureForTest(u32 slot);
// The dressing a figure gets, recorded instead of applied while a sink is set (null restores).
struct UiPregameDressCall {
    enum Kind : u32 { APPEARANCE, ITEM, CAMPAIGN_SET, CLEAR } kind;
    u32 slot;
    u32 a;  // appearance, item id or campaign
    u32 b;  // dye
    u32 c;  // flags
};
using UiPregameDressSink = void (*)(const UiPregameDressCall& call);
void UiPregameSetDressSinkForTest(UiPregameDressSink sink);
