// The compass's canvas: pings, strokes drawn by the party, routes, and the party and hero flags with
// their requests to the game server.
#pragma once
#include <unordered_map>
#include <vector>

#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassTarget.h"

struct HandleRecord;
struct AgPosition;
struct MapGroundPoint;
struct CompassMarkers;

// What the canvas and the flag buttons ask of the rest of the client; tests replace single entries.
struct CompassFlagHost {
    const char16_t* (*tipText)(u32 textId, const char16_t* name);  // coded; name null: no argument
    void (*sendHeroFlag)(u32 agent, const AgPosition& p);
    void (*sendPartyFlag)(const AgPosition& p);
    void (*sendStroke)(u32 strokeId, u32 count, const i16 (*points)[2]);  // count at most 16
    void (*flagPlace)(u32 slot, const MapGroundPoint& p);
    void (*flagRemove)(u32 slot);
    // The ground under a point of the game view: hit (x, y, z) and its plane; false on a miss.
    bool (*pickScreen)(float x, float y, float hit[3], u32* plane);
    HandleRecord* (*playPing)();  // the ping's sound, or null
    bool (*interactive)(u32 frame);
};
const CompassFlagHost& CompassGetFlagHost();
CompassFlagHost CompassDefaultFlagHost();
// Null restores the default.
void CompassSetFlagHostForTest(const CompassFlagHost* host);

inline constexpr u32 COMPASS_RED = 0xFFFF0000u;
inline constexpr u32 COMPASS_WHITE = 0xFFFFFFFFu;
inline constexpr u32 COMPASS_YELLOW = 0xFFFFFF20u;
inline constexpr u32 COMPASS_MAX_PINGS = 8;
inline constexpr u32 COMPASS_MAX_STROKES = 64;
inline constexpr u32 COMPASS_STROKE_POINTS_PER_SEND = 16;
inline constexpr u32 COMPASS_SEND_PERIOD_MS = 250;
inline constexpr u32 COMPASS_ROUTE_DRAWER = 0xFFFFFFFFu;
inline constexpr u32 COMPASS_PING_SOUND = 63533;

// A world coordinate in 96-unit map units: halves away from zero, clamped to 16 bits.
i16 CompassToMapUnits(float world);
// The literal send countdown: `countdown` after `elapsed` ms; true when the pending points go now.
bool CompassStepCountdown(u32* countdown, u32 elapsed);
// A world point at its place in the square (units from the square's top), pushed onto the circle of
// radius r (in square units) when outside it.
void CompassClampedPosition(const CompassSquare& sq, const float c[2], const float f[2], const float p[2], float r,
                            float out[2]);

// One stroke's points for the ribbon: positions in the square's units, alphas 0..1.
struct CompassRibbonInput {
    const float* xy;
    const float* alpha;
    u32 count;
    u32 color;
};
// Appends the Catmull-Rom ribbon of a stroke (at least two points); `centre` and `radius` bound the
// spline points. Stops adding cross-sections before 16-bit indices would overflow.
void CompassBuildRibbon(const CompassRibbonInput& in, const float centre[2], float radius,
                        std::vector<CompassDotVertex>* vertices, std::vector<u16>* indices);

struct CompassStrokePoint {
    u32 time;  // ms; 0 for own points
    float age;
    float x, y;
};
struct CompassStroke {
    u32 drawer;  // 0 own, COMPASS_ROUTE_DRAWER a route
    u32 id;
    u32 color;
    std::vector<CompassStrokePoint> points;
};
struct CompassPing {
    float age;
    u32 agent;  // 0 for a fixed ping
    u32 color;
    HandleRecord* dot;
    HandleRecord* ring;
    float x, y;
    HandleRecord* sound;
    u32 kind;  // 1 follows the agent
    // This frame's placement, for the tests.
    float dotPos[2];
    u32 dotAlpha;
    u32 ringAlpha;
    float texScale;
    float texOffset[2];
};
struct CompassFlag {
    bool shown;
    HandleRecord* model;  // null while not shown, or without a graphics device
    float x, y;
    u32 cell;
    float pos[2];  // this frame's place, square units from the top
};

struct CompassCanvas {
    CompassCanvas(u32 frame, HandleRecord* images);
    ~CompassCanvas();
    CompassCanvas(const CompassCanvas&) = delete;
    CompassCanvas& operator=(const CompassCanvas&) = delete;
    // The first call creates (ids, countdown, the flags already placed); later ones re-lay out.
    void Layout(const CompassSquare& sq);
    void SetMarkers(const CompassMarkers* markers) { m_markers = markers; }
    // The stroke model into content layer 4; each ping's ring then dot into 8; each flag into 8.
    void AddModels();
    void Update(const float c[2], const float f[2]);
    // Mouse input in frame coordinates.
    void StartStroke(float x, float y);
    void ExtendStroke(float x, float y);
    void EndStroke(float x, float y);
    bool InDisc(float x, float y) const;
    // Requests for flag `mode` (0 party, 1..3 heroes; 4 does nothing).
    void PlaceFlag(u32 mode, const float world[2]);
    void PlaceFlagAtScreen(u32 mode, const float screen[2]);
    // Clears one flag, or every set flag for slot 4.
    void ClearFlag(u32 slot);
    void ClearAllFlags() { ClearFlag(4); }
    void ShowRoute(const CompassRoute* route);
    void PingAgent(u32 agent);
    void AddPing(u32 kind, u32 agent, float x, float y, u32 color);
    // Strokes, pings at a point and moved flags from the compass's UI messages.
    void OnUiMessage(u32 code, uptr value);
    // A flag shown, moved or (unset position) removed.
    void FlagMoved(u32 slot, const AgPosition& p, bool onMarker);
    void RemoteStroke(u32 drawer, u32 id, u32 count, const i32* pairs);

    static u64 Key(u32 drawer, u32 id) { return (u64(id) << 32) | drawer; }
    struct KeyHash {
        size_t operator()(u64 key) const;
    };

    u32 m_frame;
    HandleRecord* m_images;
    const CompassMarkers* m_markers = nullptr;
    CompassSquare m_square{};
    bool m_created = false;
    CompassFlag m_flags[4] = {};
    std::vector<u32> m_freeIds;  // FIFO, head first
    u32 m_nextId = 8;
    bool m_drawing = false;
    u32 m_lastPointTime = 0;
    u32 m_lastUpdate = 0;
    u32 m_countdown = COMPASS_SEND_PERIOD_MS;
    u32 m_ownId = 0;
    std::unordered_map<u64, CompassStroke, KeyHash> m_strokes;
    std::vector<u64> m_order;  // stroke keys in creation order
    std::vector<i16> m_pending;  // x, y pairs in map units
    std::vector<CompassPing> m_pings;
    u32 m_strokeCapLogged = 0;
    // This frame's ribbon.
    std::vector<CompassDotVertex> m_vertices;
    std::vector<u16> m_indices;
    std::vector<float> m_xy, m_alpha;
    float m_c[2] = {0, 0}, m_f[2] = {1, 0};
    HandleRecord* m_strokeSet = nullptr;
    HandleRecord* m_strokeModel = nullptr;

private:
    CompassStroke* Find(u32 drawer, u32 id);
    CompassStroke* Create(u32 drawer, u32 id, u32 color);
    void Free(u64 key);
    void ToWorld(float x, float y, float out[2]) const;
    void Queue(const CompassStrokePoint& p);
    void SendPending();
    void Send(u32 slot, const AgPosition& p);
    void BuildFlagModel(u32 slot, u32 cell);
    void UpdatePings(float dt);
    void UpdateFlags();
    void UpdateStrokes(float dt, u32 now);
};
