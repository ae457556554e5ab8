// The cinematic module: scripted cut-scenes that the game server sends in chunks, plays by scene and
// ends; while one runs, the game camera follows the scripted path that this module computes. One
// context per property set (slot 12).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

inline constexpr u32 CI_CLI_SLOT = 12;
inline constexpr u32 CI_AGENT_TYPE = 5;
inline constexpr u32 CI_SCRIPT_GROWTH = 256;
// Scripts are a few kilobytes; a server that sends more than this is refused rather than growing
// the buffer without end.
inline constexpr u32 CI_SCRIPT_BUFFER_MAX = 1u << 20;
inline constexpr u32 CI_CHUNK_MAX = 1024;
inline constexpr u32 CI_NAME_CHARS = 80;

// The sound system's value that tells it a cinematic player exists, and the id of the callback
// that repeats the last subtitle.
inline constexpr u32 CI_SOUND_GLOBAL = 0x302FD00D;
inline constexpr u32 CI_SOUND_CALLBACK_ID = 0x9F04894D;

// Out flags of CiCliUpdate.
enum : u32 {
    CI_OUT_ENDED = 1u << 0,
    CI_OUT_LOOK_AT_MOVING = 1u << 1,
};

// UI messages of the cinematic module.
enum : u32 {
    CI_UI_CAMERA_QUERY = 0x1000006E,   // CiUiCameraQuery: the game view writes its camera
    CI_UI_SHAKE = 0x10000070,          // CiUiShake
    CI_UI_SHAKE_SMOOTH = 0x10000071,   // CiUiShakeSmooth
    CI_UI_COUNTER = 0x10000074,        // CiUiCounter
    CI_UI_BEGUN = 0x10000075,          // the payload value itself: 0 or 1
    CI_UI_SUBTITLE = 0x10000076,       // CiUiSubtitle
    CI_UI_TITLE = 0x10000077,          // CiUiTitle
    CI_UI_ENDED = 0x10000079,          // no payload
    CI_UI_EMPTY_STARTED = 0x1000007A,  // no payload
    CI_UI_FADE_IN = 0x1000007B,        // CiUiFadeIn
    CI_UI_FADE_TO = 0x1000007C,        // CiUiFadeTo
};

struct CiUiCameraQuery {
    float* eye;        // 3 floats
    float* lookAt;     // 3 floats
    float* viewAngle;  // 1 float
};
struct CiUiShake {
    float magnitude;
    float seconds;
};
struct CiUiShakeSmooth {
    float magnitude;
    float period;
    float seconds;
};
struct CiUiCounter {
    u32 a;
    u32 b;
};
struct CiUiSubtitle {
    const TextWord* text;
    u32 milliseconds;
};
struct CiUiTitle {
    const TextWord* title;
    const TextWord* second;
    u32 milliseconds;
};
struct CiUiFadeIn {
    float seconds;
};
struct CiUiFadeTo {
    float seconds;
    u32 color;  // 0xAARRGGBB
    u32 mode;
};

struct CiCliPlayer;

struct CiCliContext {
    u32 cinematicAgent = 0;
    CiCliPlayer* player = nullptr;
    Array<u8> scriptBuffer{CI_SCRIPT_GROWTH};

    // Ends a running cinematic without notification.
    ~CiCliContext();
};

// ---- Registration and context --------------------------------------------------------------------
// The module's one start-up call: channel tables (1 send, 8 receive) and slot 12.
void CiCliRegister();
void CiCliUnregister();
const MsgSendEntry* CiCliSendTable(u32* outCount);
const MsgRecvEntry* CiCliRecvTable(u32* outCount);
void* CiCliContextCreate();
void CiCliContextDestroy(void* context);
CiCliContext* CiCliGetContext();

// ---- Playback ------------------------------------------------------------------------------------------
// 1 while a player exists.
u32 CiCliIsPlaying();
// Asks the server to skip the cinematic; nothing without a player.
void CiCliRequestSkip();
// Advances the cinematic by the elapsed seconds and computes the camera; a player must exist.
void CiCliUpdate(float* outEye, float* outLookAt, float elapsedSeconds, float* outViewAngle, u32* outFlags);
// A new map: any cinematic ends without notification, the buffered script and the agent go.
void CiCliResetForMap();
