// What a character shows in its hands and links to its skeleton, as plain tables: the stance and
// weapon sound class of a held item type, the fixed models that stand in for held items, where each
// linked-object kind attaches, flourish and impact models, the water and footstep effects, and the
// impact material of a body part.
#pragma once
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"

struct HandleRecord;
// One record of the character view's linked-object list.
struct AvLinkObject {
    u32 kind;
    u32 key;
    u32 fading;               // 1 while waiting to be removed
    HandleRecord* models[2];  // null when unused
    u32 locations[2];         // where each model hangs
    u32 fileId;               // 0 when linked by name
    ListLink link;
};
// Keys of the linked objects the view makes itself (server keys are aura ids and marker kinds).
inline constexpr u32 AV_CHAR_PART_KEY = 0xFFFF0001;
inline constexpr u32 AV_CHAR_FLOURISH_KEY = 0xFFFF0002;
inline constexpr u32 AV_CHAR_COMPOSITE_PARTS = 5;
inline constexpr u32 AV_CHAR_SLOTS = 9;
// Composite data of an agent or a character type: five part words (low 16 bits the file id, high
// 16 bits the variant) with their dye words.
struct AvCharCompositeData {
    u32 creationFlags;
    u32 appearance;
    u32 parts[AV_CHAR_COMPOSITE_PARTS];
    u32 dyes[AV_CHAR_COMPOSITE_PARTS];
};

// A sound that follows the character (the view's positional sound list).
struct AvPositionalSound {
    HandleRecord* sound;
    ListLink link;
};
inline constexpr u32 AV_LOCATION_DEFAULT_FALLBACK = 0x8EBF;
inline constexpr u32 AV_LOCATION_RIGHT_HAND = 0x5F19EA9B;
inline constexpr u32 AV_LOCATION_LEFT_HAND = 0x0932B878;
inline constexpr u32 AV_LOCATION_BOTH_HANDS = 0x1D0CF4FE;
inline constexpr u32 AV_LOCATION_ARRIVAL = 0x9A20;
inline constexpr u32 AV_LOCATION_SECOND_OVERRIDE = 0x2AE38F;
inline constexpr u32 AV_LOCATION_FOOT_1 = 0x5F19F6F2;
inline constexpr u32 AV_LOCATION_FOOT_0 = 0x0932A411;

// Linked-object kinds.
enum : u32 {
    AV_LINK_RELEASE = 0,
    AV_LINK_AURA = 1,
    AV_LINK_ARRIVAL = 2,
    AV_LINK_NPC_MARKER = 3,
    AV_LINK_PAIR_4 = 4,
    AV_LINK_FLOURISH = 5,
    AV_LINK_STATE_200 = 6,
    AV_LINK_HELD_PAIR = 7,
    AV_LINK_OFF_HAND = 8,
    AV_LINK_MAIN_HAND = 9,
    AV_LINK_SECOND_OVERRIDE = 10,
    AV_LINK_KEPT = 11,
    AV_LINK_KINDS = 12,
};
inline constexpr u32 AV_ARRIVAL_FILE = 14930;
inline constexpr u32 AV_STATE_200_FILE = 195371;
// The model's own default location: 0 in the kind table.
u32 AvLinkModelCount(u32 kind);
u32 AvLinkLocation(u32 kind, u32 model);

// Stance and weapon sound class of a main-hand item type; types 22 and 26 take the sound class from
// the item's sound record (fromItem set, soundClass 0).
struct AvHeldStance {
    u8 stance;
    u8 soundClass;
    bool fromItem;
};
AvHeldStance AvHeldStanceOf(u32 mainType, bool secondModel);
// An off-hand item of type 24 makes the stance 1 unless the main hand is of type 22 or 36.
u32 AvHeldStanceWithOffHand(u32 stance, u32 mainType, u32 offType);

// The held-item override of state flags bits 16..30: file ids linked per kind (0 none) and the
// stance, or -1 to keep the held items' stance.
struct AvHeldOverride {
    u32 mainFile;    // kind 9
    u32 secondFile;  // kind 10
    u32 offFile;     // kind 8
    i32 stance;
};
AvHeldOverride AvHeldOverrideOf(u32 stateFlags, u32 mainType);
// The fixed model shown for a main-hand item type under state flag 0x8000 (file 0: none).
struct AvMainHandModel {
    u32 kind;
    u32 file;
};
AvMainHandModel AvMainHandModelOf(u32 mainType);

// Flourishes by profession (file 0: none).
u32 AvFlourishFile(u32 profession);
u32 AvSecondFlourishFile(u32 profession);
u32 AvFlourishGhostFile(u32 profession, bool female);
inline constexpr u32 AV_FLOURISH_GHOST_SEQUENCE = 0x43394F1D;

// Impact material bits of a body part's flags, and the part of a random body hit from a draw in
// 0..7.
u32 AvImpactMaterialOf(u32 partFlags);
u32 AvImpactBodyPart(u32 draw);
// 0 for a kind outside 0..2.
u32 AvImpactModelFile(u32 kind);

// Water: effects by the map's water type (0 none).
u32 AvWaterEntryFile(u32 waterType);
u32 AvWaterTrailFile(u32 waterType);
inline constexpr float AV_WATER_DEEP = 24.0f;
inline constexpr u32 AV_WATER_SEQ_MOVING = 0x58EF8DB8;
inline constexpr u32 AV_WATER_SEQ_STILL = 0xC45A93E0;
// The surface a foot lands on.
struct AvFootGround {
    bool inWater;
    bool deep;
    u32 mapId;
    u32 surfaceKind;  // the map's answer at the position
    u32 plane;
};
u32 AvFootstepSurface(const AvFootGround& ground);
// The effect placed under a controlled character's foot (0 none).
u32 AvFootstepEffectFile(u32 surface);
inline constexpr float AV_FOOTSTEP_LEAD = 0.06f;

// Loading linked objects: started at once when the model is ready, else kept until it is.
struct AvLinkRecord;
void AvCharStartLoading(AvLinkRecord* record);
u32 AvCharLoadingCountForTest();
// Tests see each record as it starts loading, whether its model is ready or not (null: none).
void AvCharSetLoadingObserverForTest(void (*observer)(const AvLinkRecord* record));
u32 AvCharFlourishGhostCountForTest();
u32 AvCharDropCountForTest();
void AvCharDropsShutdown();
