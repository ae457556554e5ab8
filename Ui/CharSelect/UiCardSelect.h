// The card carousel: a row of 3-D cards on a curved path in front of a fixed camera. Each card shows
// a picture (a material its owner supplies) and an optional caption; the cards flip in one after
// another, grow when hovered or selected, and the row scrolls when the mouse rests near an edge.
// Owners talk to it with the control messages below and hear from it by notifications 6, 7 and 8.
// It draws into its own frame with its own view; everything runs in the interface's task.
#pragma once
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct FrameMsg;
struct HandleRecord;

// ---- Creation (frame message 9 argument) ---------------------------------------------------------
struct UiCardSelectParam {
    float cardWidth;  // world units
    float cardHeight;
    float depthEnds;    // path depth at both ends
    float depthFactor;  // the path bulges by (depthFactor - depthEnds) times its half width
    float captionDivisor;
    u32 visible;  // visible positions; fewer than 2 is a failed check
};
u32 UiCardSelectProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Control messages ------------------------------------------------------------------------------
enum : u32 {
    CARD_SELECT_ADD = 64,  // const UiCardSelectAdd*
    CARD_SELECT_CLEAR = 65,
    CARD_SELECT_DISABLE = 66,        // index
    CARD_SELECT_ENABLE = 67,         // index
    CARD_SELECT_GET_SELECTION = 68,  // out i32* (-1 none)
    CARD_SELECT_IS_IN_VIEW = 69,     // index, out u32*
    CARD_SELECT_RESTART_INTRO = 70,
    CARD_SELECT_SET_SELECTION = 71,  // index (-1 none)
    CARD_SELECT_SET_MATERIAL = 72,   // const UiCardSelectMaterial*
    CARD_SELECT_SET_CAPTION = 73,    // const UiCardSelectCaption*
};
struct UiCardSelectAdd {
    u32 enabled;
    HandleRecord* material;  // the card holds its own reference
    float u0, v0, u1, v1;
};
struct UiCardSelectMaterial {
    u32 index;
    HandleRecord* material;
};
inline constexpr u32 CARD_SELECT_CAPTION_VERTICAL = 0x1;
struct UiCardSelectCaption {
    u32 index;
    u32 flags;             // CARD_SELECT_CAPTION_VERTICAL
    const TextWord* text;  // coded; copied
};

// ---- Notifications to the parent ----------------------------------------------------------------------
enum : u32 {
    CARD_SELECT_NOTIFY_HIGHLIGHT = 6,  // arg: const UiCardSelectNotify* {by mouse, index}
    CARD_SELECT_NOTIFY_CHOSEN = 7,     // arg: const UiCardSelectNotify* {activated, index}
    CARD_SELECT_NOTIFY_DISABLED = 8,   // arg: the index of the disabled card clicked
};
struct UiCardSelectNotify {
    u32 flag;
    u32 index;
};

// Card flags.
enum : u32 {
    CARD_SELECT_FLIP_SOUND = 0x1,
    CARD_SELECT_ENABLED = 0x2,
    CARD_SELECT_HIGHLIGHTED = 0x4,
    CARD_SELECT_SELECTED = 0x8,
    CARD_SELECT_VERTICAL = 0x10,
    CARD_SELECT_DRAWN = 0x20,
};

// Interface sounds (archive files).
inline constexpr u32 CARD_SELECT_SOUND_HIGHLIGHT = 175324;
inline constexpr u32 CARD_SELECT_SOUND_FLIP = 175326;
inline constexpr u32 CARD_SELECT_SOUND_CHOSEN = 175330;

// ---- The shared card mesh ----------------------------------------------------------------------------
// A thin bevelled card with rounded corners around the origin, its negative-z side to the camera.
// Every vertex belongs to the quadrant it lies in (group 0: x < 0, y > 0; 1: x > 0, y > 0; 2: x < 0,
// y < 0; 3: x > 0, y < 0) and follows that group's transform, so a card's corners can be moved to
// any rectangle; the strips along the axes and the centre stretch between them.
struct UiCardSelectVertex {
    float position[3];
    u32 group;
    float normal[3];
    float tex[2];
};
inline constexpr u32 CARD_SELECT_MESH_FORMAT = 263;  // position, group, normal, one pair
inline constexpr u32 CARD_SELECT_MESH_VERTICES = 184;
inline constexpr u32 CARD_SELECT_MESH_INDICES = 1014;
inline constexpr u32 CARD_SELECT_MESH_GROUPS = 4;
struct UiCardSelectMeshData {
    UiCardSelectVertex vertices[CARD_SELECT_MESH_VERTICES];
    u16 indices[CARD_SELECT_MESH_INDICES];
};
// Built once, on first use.
const UiCardSelectMeshData& UiCardSelectMesh();

// The mesh's second texture: 32 x 32 ARGB 8888 (bytes B, G, R, A), a radial falloff.
inline constexpr u32 CARD_SELECT_RADIAL_SIZE = 32;
void UiCardSelectRadialImage(u8 out[CARD_SELECT_RADIAL_SIZE * CARD_SELECT_RADIAL_SIZE * 4]);

// The shared mesh model lives from the first card of any carousel to the last: a new reference for
// each card's clone, released with the card.
HandleRecord* UiCardSelectMeshModelAddRef();
void UiCardSelectMeshModelRelease();
u32 UiCardSelectMeshCardCount();
HandleRecord* UiCardSelectMeshModelForTest();  // null while no card exists

// ---- What the tests read ---------------------------------------------------------------------------------
struct UiCardSelectState {
    float viewWidth;
    float fieldOfView;
    MathDamped scroll;
    u32 startPhase;
    float introTime;
    i32 selected;
    u32 cardCount;
    u32 visible;
    float picturePixels[2];  // caption pixel size of the picture
};
struct UiCardSelectCardState {
    u32 flags;
    float pathParam;
    MathDamped flip;
    MathDamped scale;
    HandleRecord* cardModel;
    HandleRecord* pictureModel;
    HandleRecord* borderModel;
    u32 captionModelCount;
    HandleRecord* const* captionModels;
    const char16_t* caption;  // decoded, as laid out (empty when none)
};
void UiCardSelectGetState(u32 frame, UiCardSelectState* out);
// Hands a frame message (a step, a key, a click) to this control alone, past the frame system.
void UiCardSelectDeliverForTest(u32 frame, u32 code, uptr value);
void UiCardSelectGetCardState(u32 frame, u32 index, UiCardSelectCardState* out);
// The path parameter of card i of n with v visible positions at a scroll value.
float UiCardSelectPathParam(u32 n, u32 v, u32 i, float scroll);
// The scroll bound t; negative when the row never scrolls.
float UiCardSelectScrollBound(u32 n, u32 v);
