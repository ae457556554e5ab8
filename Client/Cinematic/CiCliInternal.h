// What the cinematic module's files share: the command table, the parsed script, the key tracks
// and the camera state of a player.
#pragma once
#include <bit>
#include <map>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Client/Cinematic/CiCliApi.h"


inline constexpr u32 CI_OPCODE_COUNT = 95;
// Live keys of one player on its four tracks; past this, keys are dropped (nested repeats would
// otherwise grow the command track without end).
inline constexpr u32 CI_KEY_BUDGET = 65536;
inline constexpr u32 CI_GROUP_COUNT = 256;
// Keys that repeats of one player may add in all. Live keys alone do not bound the work: repeats
// whose copies fall due at once can run one branch deep while the rest wait, a tree of 2^254 runs
// that never holds many keys. A group of 258 commands repeated its most times stays within this.
inline constexpr u32 CI_REPEAT_BUDGET = 65536;

inline constexpr float CI_PI = 3.1415927f;
inline constexpr float CI_TWO_PI = 6.2831855f;
inline constexpr float CI_DEGREE = 0.017453292f;
inline constexpr float CI_DEFAULT_VIEW_ANGLE = 1.3089969f;
inline constexpr float CI_VIEW_ANGLE_MIN = 0.5235988f;
inline constexpr float CI_VIEW_ANGLE_OUT_MAX = 2.3561945f;

// Opcodes the module acts on by name.
enum : u32 {
    CI_OP_MARKER = 1,
    CI_OP_POSITION_TOKEN = 8,
    CI_OP_POSITION_TOKEN_ON_GROUND = 9,
    CI_OP_FADE_IN = 10,
    CI_OP_FADE_TO_BLACK = 11,
    CI_OP_FADE_TO_COLOR = 12,
    CI_OP_SOUND_CHANNEL_FADE = 13,
    CI_OP_SOUND_ATTACH = 19,
    CI_OP_CAMERA_KEY = 23,
    CI_OP_CAMERA_KEY_HOLD = 24,
    CI_OP_VIEW_KEY = 25,
    CI_OP_VIEW_KEY_HOLD = 26,
    CI_OP_LOOK_AT_CHARACTER = 29,
    CI_OP_LOOK_AT_POSITION = 30,
    CI_OP_LOOK_AT_RELATIVE = 31,
    CI_OP_LOOK_AT_START = 32,
    CI_OP_TRACK_CHARACTER = 33,
    CI_OP_REPEAT_GROUP = 90,
};

// Wire sizes and conversions of a command's fields.
enum : u8 {
    CI_WIRE_NONE = 0,
    CI_WIRE_U8 = 1,
    CI_WIRE_U16 = 2,
    CI_WIRE_U32 = 4,
    CI_WIRE_TEXT = 5,
};
enum : u8 {
    CI_CONV_RAW = 0,
    CI_CONV_FLOAT = 1,    // int to float
    CI_CONV_DEGREES = 2,  // sign-extended degrees to radians in -pi..pi
};
enum : u8 {
    CI_TRACK_NONE = 0,
    CI_TRACK_COMMAND = 1,
    CI_TRACK_CAMERA = 2,
    CI_TRACK_VIEW = 3,
    CI_TRACK_LOOK_AT = 4,
};

struct CiCliArgDesc {
    u8 wire;
    u8 conv;
};
struct CiCliCommandDesc {
    const char* name;
    u8 track;
    CiCliArgDesc args[4];  // a, b, c, d
};
// The descriptor of an opcode, or null for an opcode without one (and for 95 and above).
const CiCliCommandDesc* CiCliCommandLookup(u32 opcode);

// One parsed record. Arguments hold float bits where the table converts.
struct CiCliCommand {
    u32 opcode;
    u32 group;
    u32 scene;
    float time;  // seconds
    u32 a, b, c, d;
};
inline float CiF(u32 bits) {
    return std::bit_cast<float>(bits);
}
inline u32 CiBits(float f) {
    return std::bit_cast<u32>(f);
}

struct CiCliScene {
    u32 first;
    u32 count;
};

// Key flags.
enum : u32 {
    CI_KEY_EASE_CUBIC = 0x01,
    CI_KEY_YAW_DOWN = 0x02,
    CI_KEY_YAW_UP = 0x04,
    CI_KEY_EASE_ROOT = 0x08,
    CI_KEY_FOLLOW = 0x10,
    CI_KEY_INTERPOLATE = 0x20,
    CI_KEY_RESOLVE_EACH_FRAME = 0x40,
    CI_KEY_PREPARED = 0x80,
};

// Player flags.
enum : u32 {
    CI_PLAYER_SCENE1 = 1u << 0,
    CI_PLAYER_LOOK_AT_MOVING = 1u << 1,
    CI_PLAYER_LEVELS_CHANGED = 1u << 2,
    CI_PLAYER_BEGUN = 1u << 3,
    CI_PLAYER_END_WHEN_IDLE = 1u << 4,
};

// One key of any track. Camera keys use v as distance, yaw, pitch and `extra`; view keys v[0];
// look-at keys v as the resolved point with the tokens in a and c; command keys a, b, c and group.
struct CiCliKey {
    float time;
    u32 opcode;
    u32 flags;
    float v[3];
    u32 extra;
    u32 group;
    u32 a, b, c;
    ListLink link;
};

struct CiCliCamera {
    float distance;
    float yaw;
    float pitch;
    u32 extra;
};

struct CiCliCharacterToken {
    u32 token;
    HashNode node;
    u32 agentId;
    u32 nameIndex;
};
struct CiCliPositionToken {
    u32 token;
    HashNode node;
    float x, y, z;
};

// The three key tracks of the camera path; the command track is kept apart, in time order.
enum CiCliTrackId : u32 { CI_CAMERA = 0, CI_VIEW = 1, CI_LOOK_AT = 2, CI_TRACKS = 3 };

struct CiCliPlayer {
    u32 flags = 0;
    float heightOffset = 0.0f;
    Array<CiCliScene> scenes{32};
    Array<u32> characterTokenIds{64};
    Array<CiCliCommand> commands{8};
    Array<u32> attachedAgents{64};
    Array<HandleRecord*> sounds{64};
    float savedLevels[5] = {};
    Array<TextWord> texts{128};
    HashTable characterTokens;
    HashTable positionTokens;
    // Indexes into `commands` of the records that a repeat of each group re-inserts.
    Array<u32> groupMembers[CI_GROUP_COUNT];

    CiCliCamera camera = {};
    CiCliCamera startCamera = {};
    float viewAngle = CI_DEFAULT_VIEW_ANGLE;
    float startViewAngle = CI_DEFAULT_VIEW_ANGLE;
    float lookAt[3] = {};
    float startLookAt[3] = {};
    float time = 0.0f;
    CiCliKey* current[CI_TRACKS] = {};
    ListHead tracks[CI_TRACKS];
    // Command keys by time; a key goes behind the keys of its time, so equal times run in the order
    // they were added. A tree keeps each insertion cheap however long the track grows.
    std::multimap<float, CiCliKey> commandTrack;
    u32 liveKeys = 0;
    // Set by the first key past the budget; from then on repeats insert nothing, so a script that
    // feeds its own repeats drains in a bounded number of runs.
    bool keysDropped = false;
    u32 repeatedKeys = 0;
    // CI_KEY_BUDGET and CI_REPEAT_BUDGET, per player: a fuzz target lowers them, so that an input
    // reaches a budget in a few thousand keys instead of paying for tens of thousands.
    u32 keyBudget = CI_KEY_BUDGET;
    u32 repeatBudget = CI_REPEAT_BUDGET;
    // The last eye computed, for a computation at distance 0.
    float lastEye[3] = {};
    bool hasLastEye = false;
    bool parseFailed = false;  // what was parsed stays

    CiCliPlayer();
    ~CiCliPlayer();
    CiCliPlayer(const CiCliPlayer&) = delete;
    CiCliPlayer& operator=(const CiCliPlayer&) = delete;
};

// ---- Scripts, tokens and commands ------------------------------------------------------------------
// Parses a script into a new player (a fault keeps what was parsed), registers the last-subtitle
// callback and marks the sound system's cinematic value.
CiCliPlayer* CiCliPlayerCreate(const u8* script, u32 size);
// The pure parse into an existing, empty player: false when the script failed.
bool CiCliParseScript(CiCliPlayer* player, const u8* script, u32 size);
void CiCliDefineCharacter(CiCliPlayer* player, u32 token, u32 agentId, const char16_t* name);
void CiCliPlayScene(CiCliPlayer* player, u32 scene);
void CiCliPlayerDestroy(CiCliPlayer* player);
const CiCliCharacterToken* CiCliFindCharacter(const CiCliPlayer* player, u32 token);
const CiCliPositionToken* CiCliFindPosition(const CiCliPlayer* player, u32 token);
// Runs every command key due at the player's time.
void CiCliRunCommands(CiCliPlayer* player);
// The last subtitle that the sound callback repeats (module storage, built on first use).
Array<TextWord>& CiCliLastSubtitle();
// The sound system's callback: repeats the last subtitle; returns 0.
u32 CiCliLastSubtitleCallback(u32 parameter);

// ---- Tracks and the camera path ----------------------------------------------------------------------
// Key flags from a script's flag byte for camera and view keys.
u32 CiCliKeyFlags(u32 scriptByte);
// A new key at the end of its track (at its place by time on the command track); null when the
// player's key budget is spent.
CiCliKey* CiCliAppendKey(CiCliPlayer* player, u32 track, float time, u32 opcode);
void CiCliFreeTracks(CiCliPlayer* player);
// Asks the game view for its camera; false (values kept) when it gave no usable camera.
bool CiCliCaptureCamera(CiCliPlayer* player);
void CiCliPlayerBegin(CiCliPlayer* player);
void CiCliPlayerAdvance(CiCliPlayer* player, float elapsedSeconds);
void CiCliPlayerComputeCamera(CiCliPlayer* player, float* outEye, float* outLookAt, float* outViewAngle,
                              u32* inOutFlags);
// Resets camera, view angle and look-at to their start values and frees every key.
void CiCliPlayerStop(CiCliPlayer* player);
// The interpolation factor toward `next` at the player's time.
float CiCliKeyFactor(const CiCliKey* current, const CiCliKey* next, float time);
// Folds an angle into -pi..pi.
float CiCliFoldAngle(float radians);
