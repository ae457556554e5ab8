// The compass "Compass" of the game view's HUD: a radar of everything within 4500 units of the
// player, turned so that the camera's forward direction points up the compass.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 CompassProc(const FrameMsg* msg, uptr value, uptr out);

// Control messages of the compass frame.
enum : u32 {
    COMPASS_DROP_FLAG_AT_SCREEN = 64,  // value: record starting with a screen point; out: u32 word
    COMPASS_DROP_FLAG_AT_WORLD = 65,   // value: float[2] world point
    COMPASS_IS_PLACING_FLAG = 66,      // out: u32 word
    COMPASS_SHOW_ROUTE = 67,           // value: CompassRoute
    COMPASS_SELECT_FLAG = 68,          // value: slot 0..3, or 4 to leave the flag mode
    COMPASS_CLEAR_FLAGS = 69,
    COMPASS_GET_FLAG_MODE = 70,  // out: u32 word
    COMPASS_IS_FLAG_SET = 71,    // value: slot 0..3; out: u32 word
};

struct CompassRoute {
    u32 count;
    const float* points;  // count (x, y) pairs
};

inline constexpr float COMPASS_RANGE = 4500.0f;
inline constexpr float COMPASS_RADIUS = 0.40625f;
inline constexpr float COMPASS_RADIUS_SQ = 0.1650390625f;
inline constexpr u32 COMPASS_FLAG_NONE = 4;

// The compass square in the frame's content coordinates.
struct CompassSquare {
    float left, top, right, bottom;
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

// The size the compass asks for in a w x h place (height kept at 1.1 x width).
void CompassMeasure(float w, float h, float out[2]);
// The square of a frame of w x h, and the flag buttons' side.
CompassSquare CompassGetSquare(float w, float h, float* buttonSide);
// A world point as a normalised compass point ((0.5, 0.5) the centre, +y along the view direction).
void CompassWorldToUnit(const float centre[2], const float dir[2], const float world[2], float out[2]);
// A point of the square back to the world, around centre c with view direction f.
void CompassSquareToWorld(const CompassSquare& sq, float x, float y, const float c[2], const float f[2], float out[2]);
// The drag tooltip's place beside a marker, from the compass frame's origin on a screen of the given
// size: offset and side bits (2 +x or 4 -x, with 1 +y or 8 -y); the anchor kind is always 3.
u32 CompassTooltipSides(float originX, float originY, float screenW, float screenH, float offset[2]);

// What the compass asks of the rest of the client; tests replace single entries.
struct CompassHost {
    u32 (*instanceType)();
    bool (*observing)();
    bool (*hasActiveHero)();
    bool (*battleParty)();
    u32 (*partyHenchmen)();
    u32 (*partyHeroes)();
    u32 (*controlledAgent)();
    bool (*agentHasView)(u32 agent);
    void (*agentPosition)(u32 agent, float out3[3]);
    u32 (*focusMarker)();
    bool (*markerPosition)(u32 marker, float out2[2]);
    void (*cameraForward)(float out3[3]);
    void (*partyFlag)(float out2[2]);
    bool (*heroFlag)(u32 n, float out2[2]);  // the nth (1-based) active hero's flag; false: no such hero
    void (*screenSize)(float out2[2]);
    void (*frameOrigin)(u32 frame, float out2[2]);  // on the screen
    u32 (*currentTarget)();                         // selected, else hovered agent
    bool (*activeQuest)(u32* id, float out2[2]);    // false: no active quest
    const struct CompassMarkerSource* markers;      // null: the character module's markers
    void (*playSound)(u32 file);                    // a UI sound
    const struct CompassMapSource* mapSource;       // null: the map, its constants and images
    u32 (*nowMs)();                                 // the canvas's ms clock
    u32 (*heroAgent)(u32 n);                        // the nth (1-based) active hero's agent; 0: none
    const char16_t* (*agentName)(u32 agent);        // coded, or null
};
const CompassHost& CompassGetHost();
CompassHost CompassDefaultHost();
// An outpost with no agent, hero, party or flag, for tests of the windows around the compass.
CompassHost CompassQuietHost();
// Null restores the default.
void CompassSetHostForTest(const CompassHost* host);

// What a test reads of a compass frame's object (null before code 9 or after 11).
struct CompassView {
    u32 flagMode;
    u32 pendingSlot;
    bool startDrag;
    float dir[2];
    float displayed[2];
    float player[2];
    bool painted;          // the components exist
    bool hasFlagButtons;   // created at a paint in a combat instance with heroes or henchmen
    u32 flagButtonLayouts;  // creations and re-layouts of the flag buttons
    CompassSquare square;
    u32 hoveredMarker;
    const struct CompassTarget* target;  // the dots, ring and quest marker
    const struct CompassMarkers* markers;
    const struct CompassModel* model;
    struct CompassCanvas* canvas;
    struct CompassAIControl* buttons;
};
bool CompassGetViewForTest(u32 frame, CompassView* out);
// A frame-system message straight to a live compass's procedure.
u32 CompassDeliverForTest(u32 frame, u32 code, uptr value, uptr out);
