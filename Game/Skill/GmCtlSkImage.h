// The skill image: the square icon of one skill framed by a border that follows the skill's type,
// optionally dimmed, with up to fifteen overlay children that show the state of a skill slot.
// Owners drive it through the control messages below.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Skill/GmCtlSkImageEffect.h"
#include "Text/ConstSkill.h"

u32 GmCtlSkImageProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_SKIMAGE_FLASH = 64,                 // a new capture flash child
    CTL_SKIMAGE_GET_MODEL = 65,             // out: GmCtlSkImageModel*
    CTL_SKIMAGE_SET_AGENT = 66,             // value: agent id
    CTL_SKIMAGE_SET_ADRENALINE = 67,        // value: const GmCtlSkAdrenaline* or null
    CTL_SKIMAGE_SET_ADRENALINE_TIMER = 68,  // value: const float* seconds
    CTL_SKIMAGE_SET_DISABLED = 69,          // value: flag
    CTL_SKIMAGE_SET_DIMMED = 70,            // value: flag
    CTL_SKIMAGE_SET_DURATION = 71,          // value: const GmCtlSkTimes* or null
    CTL_SKIMAGE_SET_UNAVAILABLE = 72,       // value: flag
    CTL_SKIMAGE_SET_MARK = 73,              // value: flag
    CTL_SKIMAGE_SET_KEY = 74,               // value: key index 0..117 (117 none)
    CTL_SKIMAGE_SET_HOVER = 75,             // value: flag
    CTL_SKIMAGE_SET_PENDING = 76,           // value: flag
    CTL_SKIMAGE_SET_ACTIVE = 77,            // value: flag
    CTL_SKIMAGE_SET_RECHARGE = 78,          // value: const GmCtlSkTimes* {remaining, total} or null
    CTL_SKIMAGE_SET_DROP_TARGET = 79,       // value: flag
    CTL_SKIMAGE_SET_USABLE = 80,            // value: flag
    CTL_SKIMAGE_SET_SKILL = 81,             // value: skill id 0..3409
};

// Style bits the control reads.
enum : u32 {
    GM_SKIMAGE_STYLE_TYPED = 1024,         // borders and duration colours by skill type
    GM_SKIMAGE_STYLE_REQUIREMENTS = 2048,  // live requirement markers
};

// Overlay child ids.
enum : u32 {
    GM_SKIMAGE_CHILD_DISABLED = 0,
    GM_SKIMAGE_CHILD_ADRENALINE = 1,
    GM_SKIMAGE_CHILD_CAPTURE = 2,
    GM_SKIMAGE_CHILD_DURATION = 3,
    GM_SKIMAGE_CHILD_UNAVAILABLE = 4,
    GM_SKIMAGE_CHILD_MARK = 5,
    GM_SKIMAGE_CHILD_KEY = 6,
    GM_SKIMAGE_CHILD_LOADING = 7,
    GM_SKIMAGE_CHILD_HOVER = 8,
    GM_SKIMAGE_CHILD_PENDING = 9,
    GM_SKIMAGE_CHILD_ACTIVE = 10,
    GM_SKIMAGE_CHILD_USABLE = 11,
    GM_SKIMAGE_CHILD_RECHARGE = 12,
    GM_SKIMAGE_CHILD_REQUIREMENT = 13,
    GM_SKIMAGE_CHILD_DROP_TARGET = 14,
};

inline constexpr u32 GM_SKIMAGE_MAX_SKILL = 3409;
inline constexpr u32 GM_SKIMAGE_KEY_NONE = 117;
inline constexpr u32 GM_SKIMAGE_DEFAULT_ICON = 265559;
inline constexpr u32 GM_SKIMAGE_BORDER_ATLAS = 265556;

struct GmCtlSkAdrenaline {
    u32 current;
    u32 cost;
};
// Recharge and duration pairs.
struct GmCtlSkTimes {
    float remaining;
    float total;
};
// The answer of CTL_SKIMAGE_GET_MODEL: a clone the caller owns and its unit rectangle.
struct GmCtlSkImageModel {
    HGrModel model;
    float rect[4];
};

// Owners' values from server messages before they are sent here: NaN or negative becomes 0 (none)
// and a total below its remaining is raised to it.
void GmCtlSkSanitizeTimes(GmCtlSkTimes* times);

// The border index (0..11) and type colour of a skill record (null: no skill) under a style.
u32 GmCtlSkImageBorderIndex(const ConstSkill* skill, u32 style);
u32 GmCtlSkImageTypeColour(const ConstSkill* skill, u32 style);
// The requirement record of a skill for an agent under a style.
GmCtlSkRequirement GmCtlSkImageRequirements(const ConstSkill* skill, u32 agent, u32 style);
// The atlas cell of a border index and the cell's texture rectangle (u0, v0, u1, v1).
u32 GmCtlSkImageBorderCell(u32 border);
void GmCtlSkImageCellRect(u32 cell, float out[4]);
// The image's model builder for icons that show an image-list cell: a one-part model (model layer 6)
// of the unit square drawn with the cell's material, its texture origin at the top-left corner and
// its extent as the list answers them. The caller owns the model; the material keeps its own handle.
HGrModel GmCtlSkImageBuildCellModel(HGrMaterial material, const float origin[2], const float extent[2]);

// Tests: the image's state and the class resources.
struct GmCtlSkImageState {
    u32 skill;
    u32 iconFile;
    u32 dimmed;
    u32 usable;
    u32 agent;
    HGrMaterial material;
    HGrModel model;
    u32 border;  // of the built model; 0xFFFFFFFF without one
};
GmCtlSkImageState GmCtlSkImageStateOf(u32 frame);
bool GmCtlSkImageClassReady();
HGrMaterial GmCtlSkImageDefaultMaterial(u32 dimmed);
HandleRecord* GmCtlSkImageBorderQuad(u32 border);

// What the requirement markers read of the world; tests replace it (null restores the game's own).
struct GmCtlSkImageWorld {
    u32 (*controlledAgent)();
    u32 (*currentTarget)();
    bool (*hasView)(u32 agent);
    u32 (*relation)(u32 agent);
    u32 (*statusKind)(u32 agent);
    u32 (*stateFlags)(u32 agent);
    bool (*observing)();
    u32 (*inventoryOf)(u32 agent);
    u32 (*equippedItem)(u32 owner, u32 slot);
    // The item's type, or 0xFFFFFFFF for an unknown item.
    u32 (*itemType)(u32 item);
};
void GmCtlSkImageSetWorldForTest(const GmCtlSkImageWorld* world);
