// The camera of the 3-D game view. Once per frame the game view asks it for an eye, a target and a
// field of view. It orbits an aim point on the followed agent at a yaw, a pitch and a distance, each
// easing toward a goal; keeps the eye out of the ground, looks past obstacles, hides the controlled
// character when it comes too close, shakes on request and picks one of nine modes from ten
// condition flags that the game view and the movement input set.
//
// World units; z points down (a point h above the ground has z = ground z - h); a yaw t looks along
// (cos t, sin t); a positive pitch puts the eye above the aim point. Unset values are +infinity.
// Positions, directions, markers and effects come from the server and map data from the archive:
// a non-finite value makes the frame keep its previous output, never a failed check.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

// ---- Conditions and modes --------------------------------------------------------------------------
enum : u32 {
    GMCAM_COND_CINEMATIC = 0,
    GMCAM_COND_ORBIT = 1,
    GMCAM_COND_FLY = 2,
    GMCAM_COND_KEYWALK = 3,
    GMCAM_COND_DRAG = 4,  // selects no mode
    GMCAM_COND_MOUSEWALK = 5,
    GMCAM_COND_OBSERVE = 6,
    GMCAM_COND_DIRECTOR = 7,
    GMCAM_COND_TOWN = 8,  // selects no mode
    GMCAM_COND_PAIR = 9,
    GMCAM_COND_COUNT = 10,
};
enum GmCamMode : u32 {
    GMCAM_MODE_FOLLOW = 0,
    GMCAM_MODE_CINEMATIC = 1,
    GMCAM_MODE_ORBIT = 2,
    GMCAM_MODE_FLY = 3,
    GMCAM_MODE_KEYWALK = 4,
    GMCAM_MODE_MOUSEWALK = 5,
    GMCAM_MODE_OBSERVE = 6,
    GMCAM_MODE_DIRECTOR = 7,
    GMCAM_MODE_PAIR = 8,
};

// ---- Constants ---------------------------------------------------------------------------------------
constexpr float GMCAM_FOV = 1.3089969f;              // 75 degrees
constexpr float GMCAM_RATE_DEFAULT = 1.5f;
constexpr float GMCAM_DRAG_YAW = -2.1048672f;
constexpr float GMCAM_DRAG_PITCH = -1.5707964f;
constexpr float GMCAM_PITCH_LIMIT = 0.9424779f;      // 54 degrees
constexpr float GMCAM_WHEEL_STEP = 93.75f;
constexpr float GMCAM_ZOOM_FACTOR = 0.0026666666f;
constexpr float GMCAM_PLACE_PITCH = 0.224f;
constexpr float GMCAM_PLACE_DISTANCE = 400.0f;
constexpr float GMCAM_PLACE_LIFT = 80.0f;
constexpr float GMCAM_Z_CEILING = -20.0f;            // no eye or aim point above this z
constexpr float GMCAM_SNAP_SQ = 250000.0f;           // a goal jump of 500 snaps
constexpr float GMCAM_LIFT_RADIUS = 50.0f;
constexpr float GMCAM_CELL = 96.0f;                  // terrain sample spacing
constexpr u32 GMCAM_EFFECT_CAP = 4096;               // effects come from the server: bounded
constexpr u32 GMCAM_EFFECT_BIG_FORM = 2504;
constexpr u32 GMCAM_EFFECT_LOW_AIM = 3401;
constexpr u32 GMCAM_STATE_TERRAIN_STEP = 21;

// State flags.
enum : u8 {
    GMCAM_FLAG_FREE_LOOK = 0x01,
    GMCAM_FLAG_INVERT_Y = 0x02,
    GMCAM_FLAG_NO_SIGHT = 0x04,
    GMCAM_FLAG_HIGH_EYES = 0x08,
    GMCAM_FLAG_NO_TERRAIN = 0x10,
    GMCAM_FLAG_REMEMBER = 0x20,
};
// Drag button flags.
enum : u32 {
    GMCAM_DRAG_ZOOM = 0x02,
    GMCAM_DRAG_TURN = 0x04,
};
// Event timers.
enum : u32 { GMCAM_T_KEY_TURN, GMCAM_T_INPUT, GMCAM_T_CLICK, GMCAM_T_TARGET, GMCAM_T_RESET, GMCAM_T_ZOOM, GMCAM_TIMERS };

// ---- State -------------------------------------------------------------------------------------------
struct GmCamSmoothPoint {
    float cur[3];
    float goal[3];
};
struct GmCamSmoothValue {
    float cur, goal;
};
struct GmCamState {
    u32 pitchMode;  // 0 the pitch goal follows the curve, 1 input sets it
    float curveFarPitch, curveNearPitch, curveFar, curveNear;
    float yaw, pitch, distance, height;
    u8 flags;
    float savedYawGoal, savedDistanceGoal;
    float rate;
    float timers[GMCAM_TIMERS];
    float yawGoal, pitchGoal, distanceGoal, distanceMax, distanceMin, heightGoal;
    GmCamSmoothPoint eye, reverseEye, target;
    GmCamSmoothValue fov;
    Array<Vec3> terrain{GMCAM_STATE_TERRAIN_STEP};  // reused by the terrain-following pitch
};

// The world and agents the camera reads, replaceable by tests and benchmarks.
struct GmCamHost {
    bool (*agentHasView)(u32 agent);
    void (*agentPosition)(u32 agent, float* out3);
    void (*agentDirection)(u32 agent, float* out2);
    float (*agentHeight)(u32 agent);
    u32 (*charStateFlags)(u32 agent);
    u32 (*controlledAgent)();
    void (*setViewAlpha)(u32 agent, u32 alpha);  // the view exists
    void (*getFacing)(float* out2);
    void (*setFacing)(const float* direction2);
    bool (*turnedRecently)();
    void (*setCameraHidden)(u32 hidden);
    bool (*markerExists)(u32 marker);
    u32 (*mapId)();
    float (*random)();  // [0, 1)
    // Map: the terrain's polyline under a segment; the sight test (1 blocked, fraction out); ground
    // altitude and terrain altitude on plane 0; the map rectangle; the terrain's sample rectangle
    // {x0, y0, x1, y1}; the heights of a sample rectangle, row by row (false when it has none).
    void (*terrainLine)(const float* from2, const float* to2, Array<Vec3>* points);
    u32 (*sight)(const float* from3, const float* to3, float* fraction);
    float (*altitude)(float x, float y);
    float (*terrainAltitude)(float x, float y);
    void (*mapRect)(float* out4);
    void (*sampleRect)(u32* out4);
    bool (*samples)(const u32* rect4, float* out, u32 capacity);
};
const GmCamHost& GmCamDefaultHost();
void GmCamSetHostForTest(const GmCamHost* host);  // null restores the default

// ---- Controllers ------------------------------------------------------------------------------------
class GmCamController {
public:
    virtual ~GmCamController() = default;
    // Drives the state for a frame; false when it cannot (the camera keeps its previous output).
    virtual bool Update(GmCamState* state, float dt, u32 agent) = 0;
    virtual void EffectAdded(u32 type) {}
    virtual void Leave(GmCamState* state) {}
    virtual void Drag(GmCamState* state, u32 buttons, float* dxdy);
    virtual void Wheel(GmCamState* state, float notches);
    virtual void EffectRemoved(u32 type) {}
};
// Tests may make the controllers; null restores the camera's own.
using GmCamFactory = GmCamController* (*)(u32 mode, u32 agent);
void GmCamSetFactoryForTest(GmCamFactory factory);
// The camera's own controller for a mode: null when it cannot be made (an observed marker the
// character module no longer returns).
GmCamController* GmCamCreateController(u32 mode, u32 agent);

// What the mode controllers ask beyond the camera host, replaceable by tests and benchmarks.
struct GmCamModesHost {
    // The agent views' queries: every agent of a kind, and those inside {x0, y0, x1, y1}.
    void (*queryAgents)(u32 kind, Array<u32>* ids);
    void (*queryAgentsInRect)(const float* rect4, u32 kind, Array<u32>* ids);
    u32 (*classWord)(u32 agent);  // the agent engine's class word
    // The cinematic module: whether a cinematic plays, and its camera for the elapsed time.
    bool (*cinematicPlaying)();
    void (*cinematicCamera)(float dt, float* eye3, float* target3, float* fov, u32* flags);
    // The ground point of a character-module marker; false when the module no longer holds it.
    bool (*markerPoint)(u32 marker, float* out2);
    void (*setTerrainViewRange)(u32 kind);  // 0: 3000, 1: 5000
    void (*postPositionLine)(const char16_t* line);
    void (*registerKey)(u32 frame, u32 key, u32 flags);
};
const GmCamModesHost& GmCamModesDefaultHost();
void GmCamSetModesHostForTest(const GmCamModesHost* host);  // null restores the default

// Class word and query kinds the pair and director cameras compare against (game data).
inline constexpr u32 GMCAM_CLASS_PARTNER = 0x6E6F6E63;  // 'nonc'
inline constexpr u32 GMCAM_QUERY_PARTNER = 128;
inline constexpr u32 GMCAM_QUERY_PARTNER_FALLBACK = 8;
inline constexpr u32 GMCAM_QUERY_ACTION = 136;
// Cinematic camera flags.
inline constexpr u32 GMCAM_CINE_ENDED = 0x01;
inline constexpr u32 GMCAM_CINE_BLEND = 0x02;

// ---- Fly camera keys -----------------------------------------------------------------------------------
enum : u32 {
    GMCAM_FLY_FORWARD = 0x001,
    GMCAM_FLY_BACK = 0x002,
    GMCAM_FLY_LEFT = 0x004,
    GMCAM_FLY_RIGHT = 0x008,
    GMCAM_FLY_UP = 0x010,
    GMCAM_FLY_DOWN = 0x020,
    GMCAM_FLY_PRINT = 0x040,
    GMCAM_FLY_TURN_LEFT = 0x080,
    GMCAM_FLY_TURN_RIGHT = 0x100,
    GMCAM_FLY_PITCH_UP = 0x200,
    GMCAM_FLY_PITCH_DOWN = 0x400,
};
void GmCamRegisterFlyKeys(u32 frame);
void GmCamFlyKeyDown(u32 key, u32* handled);
void GmCamFlyKeyUp(u32 key, u32* handled);
u32 GmCamGetFlyKeys();
float GmCamGetFlySpeed();

// ---- Interfaces ---------------------------------------------------------------------------------------
void GmCamInit();
void GmCamReset();
void GmCamUpdate(float dt, float* outEye3, float* outTarget3, float* outFov);
void GmCamGetView(float* outEye3, float* outTarget3, float* outFov);
// Target minus eye of the output step.
void GmCamGetForward(bool honourReverse, float* out3);
void GmCamSetCondition(u32 index, u32 value);
u32 GmCamGetCondition(u32 index);
GmCamMode GmCamGetMode();
void GmCamFollowAgent(u32 agent);
void GmCamFollowMarker(u32 marker);
void GmCamForgetAgent(u32 agent);
void GmCamSetReverse(bool on);
void GmCamSetFreeLook(bool on);
bool GmCamIsFreeLook();
void GmCamSetInvertY(bool on);
void GmCamDrag(u32 buttons, float dx, float dy);
void GmCamWheel(float notches);
void GmCamNoteKeyTurn();
void GmCamNoteClickMove();
void GmCamNoteTargeting();
void GmCamShake(float amplitude, float duration);
void GmCamShakeNoise(float amplitude, float period, float duration);
// The jitter shake in force: amplitude and remaining seconds.
void GmCamGetShake(float* amplitude, float* duration);
struct GmCamEffectRecord {
    u32 type, second, key;
};
void GmCamEffectAdded(const GmCamEffectRecord& effect);
void GmCamEffectRemoved(u32 key);
u32 GmCamEffectCount();
void GmCamPlaceAtPoint(float x, float y, float yaw, float* outEye3, float* outTarget3);
GmCamState* GmCamGetState();
GmCamController* GmCamGetController();

// ---- Steps (shared by the controllers) ---------------------------------------------------------------
void GmCamStateReset(GmCamState* state);
void GmCamStateDefaults(GmCamState* state);
void GmCamStateUpdate(GmCamState* state, float dt, float rate, const float* aim3, const float* direction2, float fovGoal);
float GmCamPitchForDistance(const GmCamState& state, float distance);
float GmCamTerrainPitch(GmCamState* state, const float* u2, float pitch, float distance, const float* aim3);
// The same over a given polyline of ground points.
float GmCamPitchOverProfile(const Vec3* points, u32 count, const float* aim3, const float* u2, float pitch, float distance);
Vec3 GmCamLiftAboveTerrain(const Vec3& p, float r);
// Distance along (0, 0, 1) at which a sphere of radius r from s first touches triangle abc, below limit.
bool GmCamSweepSphere(const Vec3& s, float r, float limit, const Vec3& a, const Vec3& b, const Vec3& c, float* t);
void GmCamSetYawGoal(GmCamState* state, float yaw);
void GmCamSetDistanceGoal(GmCamState* state, float distance);
void GmCamSmoothPointTo(GmCamSmoothPoint* p, const float* goal3, float dt, float limit, float rate, bool snap);
void GmCamSmoothValueTo(GmCamSmoothValue* v, float dt);
void GmCamStandardDrag(GmCamState* state, u32 buttons, float* dxdy);
void GmCamStandardWheel(GmCamState* state, float notches);
// Weights of the noise keys at phase t.
void GmCamNoiseWeights(float t, float* out3);
