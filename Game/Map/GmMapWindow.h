// The map window "MapWindow" of the current area (also the world map's local inset, frame style bit
// 1024): the map from above with the player's arrow, markers, flags and, while observing, every
// agent. It pans by dragging, zooms with the middle button or the wheel, follows the player, and
// takes flags dropped from the compass (notification 6 with the game point).
//
// Its procedure is GmMapWindowProc (Game/Map/GmMap.h); the view is GmMapWindowView.h, the layers
// GmMapWindowLayer.h.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Ui/UiFileIds.h"

struct CompassMarkerSource;
struct CompassDxtImage;

inline constexpr u32 GM_MAP_WINDOW_STYLE_INSET = 1024;
inline constexpr u32 GM_MAP_WINDOW_NOTIFY_DROP = 6;        // arg: float[2] game point
inline constexpr u32 GM_MAP_WINDOW_LABEL = 699;
inline constexpr u32 GM_MAP_WINDOW_LABEL_NAMED = 55784;    // {10: 699, 11: the map's name}
inline constexpr u32 GM_MAP_WINDOW_ARROW = UI_MAP_PLAYER_MARKER;
inline constexpr u32 GM_MAP_WINDOW_ARROW_OBSERVING = UI_MAP_ARROW_OBSERVING;
inline constexpr u32 GM_MAP_WINDOW_DRAG_CURSOR = UI_MAP_CURSORS[2];
inline constexpr float GM_MAP_WINDOW_FOLLOW_MOVE = 0.0004f;  // squared world-map units per frame
inline constexpr float GM_MAP_WINDOW_FOLLOW_DELAY = 1.0f;
inline constexpr float GM_MAP_WINDOW_FOLLOW_DELAY_OBSERVING = 6.0f;
inline constexpr float GM_MAP_WINDOW_OBSERVE_MARGIN = 0.125f;
inline constexpr u32 GM_MAP_WINDOW_LEADER_COLOR = 0x60000000u;

// What the window and its layers ask beyond the world map's host (GmMapGetHost); tests replace entries.
struct GmMapWindowHost {
    bool (*fullyRevealed)();
    u32 (*mapFlags)();
    bool (*developer)();
    void (*goToPoint)(const float game[2]);  // the straight move {x, y, 0, 0}
    void (*observeMarker)(u32 marker);        // game message 71
    u32 (*focusMarker)();                     // 0 none
    bool (*markerPosition)(u32 marker, float out2[2]);
    void (*cameraTarget)(float out3[3]);
    void (*cameraForward)(bool honourReverse, float out3[3]);
    bool (*battleParty)();
    u32 (*henchmen)();
    u32 (*activeHero)(u32 n);                  // agent of the nth (1-based) active hero, 0 none
    bool (*heroFlag)(u32 n, float out2[2]);    // false: no nth active hero
    void (*partyFlag)(float out2[2]);
    bool (*activeQuest)(i32* id, float out2[2]);  // false: none
    void (*queryAgents)(u32 mask, std::vector<u32>* ids);
    bool (*agentPoint)(u32 agent, float out2[2]);  // false: the engine no longer holds it
    u32 (*agentColor)(u32 agent);
    const char16_t* (*agentName)(u32 agent);       // coded, or null
    bool (*mapImage)(u32 file, CompassDxtImage* out);  // false: missing or not DXT1
    const CompassMarkerSource* markers;           // null: the character module's
    void (*broadcast)(u32 code, uptr value);
};
const GmMapWindowHost& GmMapWindowGetHost();
GmMapWindowHost GmMapWindowDefaultHost();
// Null restores the default.
void GmMapWindowSetHostForTest(const GmMapWindowHost* host);
// No agent, party, marker, camera or map image: for tests of the windows around the map window.
GmMapWindowHost GmMapWindowQuietHost();
// The quiet window host and a world map host with no current map.
void GmMapWindowSetQuietForTest(bool on);

// What a test reads of a live map window (false before code 9 or after 11).
struct GmMapWindowArrow {
    bool drawn;
    float x, y;    // world-map point
    float f[2];    // direction
    float scale;   // 1 / zoom
    u32 alpha;
    u32 file;
};
struct GmMapWindowState {
    struct GmMapWindowView* view;
    const std::vector<struct GmMapWindowLayer*>* layers;
    bool dragging;
    float lastMouse[2];
    float followDelay;
    float lastPlayer[2];
    float leader[2];
    u32 world;
    bool valid;  // a current map exists
    GmMapWindowArrow arrow;
};
bool GmMapWindowGetStateForTest(u32 frame, GmMapWindowState* out);
// A frame message straight to a live window's procedure.
u32 GmMapWindowDeliverForTest(u32 frame, u32 code, uptr value, uptr out);
