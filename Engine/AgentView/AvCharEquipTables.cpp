// The character's equipment and linked-model tables.
#include "Engine/AgentView/AvCharEquip.h"

namespace {

struct LinkKind {
    u32 count;
    u32 location[2];  // 0: the model's default location
};
// Indexed by the AV_LINK_ values, so the rows must keep the order of that enum. The second
// location of a one-model row is filler that AvLinkLocation never returns.
constexpr LinkKind LINK_KINDS[AV_LINK_KINDS] = {
    {1, {AV_LOCATION_RIGHT_HAND, 0}},
    {1, {0, 0}},
    {1, {AV_LOCATION_ARRIVAL, 0}},
    {1, {AV_LOCATION_DEFAULT_FALLBACK, 0}},
    {2, {AV_LOCATION_RIGHT_HAND, AV_LOCATION_LEFT_HAND}},
    {2, {AV_LOCATION_RIGHT_HAND, AV_LOCATION_LEFT_HAND}},
    {1, {0, 0}},
    {2, {AV_LOCATION_RIGHT_HAND, AV_LOCATION_LEFT_HAND}},
    {1, {AV_LOCATION_LEFT_HAND, 0}},
    {1, {AV_LOCATION_RIGHT_HAND, 0}},
    {1, {AV_LOCATION_SECOND_OVERRIDE, 0}},
    {1, {0, 0}},
};

struct StanceRow {
    u8 type, stance, soundClass;
    bool fromItem;
};
// Searched by type, so the order is free. Type 6 is missing because AvHeldStanceOf settles it
// before the search.
constexpr StanceRow STANCES[] = {
    {2, 2, 2, false},  {5, 4, 1, false},   {15, 3, 3, false},  {22, 7, 0, true},
    {26, 8, 0, true},  {27, 2, 7, false},  {28, 5, 0, false},  {42, 5, 0, false},
    {32, 9, 4, false}, {35, 10, 5, false}, {36, 11, 6, false},
};

struct MainHandRow {
    u8 type;
    AvMainHandModel model;
};
constexpr MainHandRow MAIN_HAND_MODELS[] = {
    {2, {AV_LINK_MAIN_HAND, 153621}},  {5, {AV_LINK_OFF_HAND, 153624}},   {15, {AV_LINK_OFF_HAND, 153627}},
    {22, {AV_LINK_MAIN_HAND, 153630}}, {26, {AV_LINK_MAIN_HAND, 153633}}, {27, {AV_LINK_MAIN_HAND, 153636}},
    {32, {AV_LINK_HELD_PAIR, 164529}}, {35, {AV_LINK_OFF_HAND, 265607}},  {36, {AV_LINK_MAIN_HAND, 265608}},
};

// Indexed by profession; entry 0 also serves every number above 10.
constexpr u32 FLOURISHES[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                175338, 175337, 175343, 275022, 275021};

struct MaterialBit {
    u32 from, to;
};
constexpr MaterialBit MATERIAL_BITS[] = {
    {0x1, 0x1},  {0x800, 0x2}, {0x400, 0x4},   {0x2000, 0x10},  {0x10, 0x20},
    {0x8, 0x40}, {0x80, 0x80}, {0x100, 0x100}, {0x4000, 0x200},
};
// Repeats are weights: of eight draws three hit part 2, two hit part 3, and parts 4, 5 and 6 get
// one each.
constexpr u8 BODY_PARTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};
constexpr u32 IMPACT_MODELS[3] = {9172, 284021, 80843};

constexpr u32 WATER_ENTRY[4] = {0, 43043, 74047, 0};
// Type 3 has a trail but no entry effect.
constexpr u32 WATER_TRAIL[4] = {0, 42631, 74046, 143790};
constexpr u32 NO_WATER_MAP = 677;

struct FootEffect {
    u32 surface, file;
};
constexpr FootEffect FOOT_EFFECTS[] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}};

}  // namespace

u32 AvLinkModelCount(u32 kind) {
    return kind < AV_LINK_KINDS ? LINK_KINDS[kind].count : 0;
}

u32 AvLinkLocation(u32 kind, u32 model) {
    // A 0 can thus mean a kind or model out of range as well as the default location.
    if (kind >= AV_LINK_KINDS || model >= LINK_KINDS[kind].count) return 0;
    return LINK_KINDS[kind].location[model];
}

AvHeldStance AvHeldStanceOf(u32 mainType, bool secondModel) {
    // Type 6 depends on the item itself: stance 3 with a second model, 6 without.
    if (mainType == 6) return {u8(secondModel ? 3 : 6), 0, false};
    for (const StanceRow& r : STANCES)
        if (r.type == mainType) return {r.stance, r.soundClass, r.fromItem};
    return {0, 0, false};
}

u32 AvHeldStanceWithOffHand(u32 stance, u32 mainType, u32 offType) {
    // Types 22 and 36 keep their own stances, 7 and 11, whatever the off hand holds.
    if (offType == 24 && mainType != 22 && mainType != 36) return 1;
    return stance;
}

AvHeldOverride AvHeldOverrideOf(u32 stateFlags, u32 mainType) {
    AvHeldOverride o{0, 0, 0, -1};
    switch ((stateFlags >> 16) & 0xFF) {
        case 1:
            o.mainFile = 369360;
            o.stance = 11;
            break;
        case 2:
            o.mainFile = 369359;
            o.secondFile = 369356;
            o.stance = 1;
            break;
        case 3:
            // Only the weapon types it was drawn for take the stand-in.
            if (mainType == 2 || mainType == 27) {
                o.mainFile = 14392;
                o.stance = 1;
            }
            break;
        case 5:
            o.mainFile = 14392;
            o.stance = 2;
            break;
        default:
            break;
    }
    // Evaluated second, so it can replace the stance: flags 0x02030000 with main type 2 first give
    // file 14392 and stance 1, then off file 230701 and stance 9.
    const u32 top = (stateFlags >> 24) & 0x7F;
    if (top == 1) o.offFile = 175885;
    if (top == 2 && mainType == 2) {
        o.offFile = 230701;
        o.stance = 9;
    }
    return o;
}

AvMainHandModel AvMainHandModelOf(u32 mainType) {
    for (const MainHandRow& r : MAIN_HAND_MODELS)
        if (r.type == mainType) return r.model;
    return {0, 0};
}

u32 AvFlourishFile(u32 profession) {
    return profession < 11 ? FLOURISHES[profession] : FLOURISHES[0];
}

u32 AvSecondFlourishFile(u32 profession) {
    return profession == 9 ? 272500 : profession == 10 ? 272495 : 0;
}

u32 AvFlourishGhostFile(u32 profession, bool female) {
    if (profession == 7) return female ? 193192 : 193187;
    if (profession == 8) return female ? 193194 : 193193;
    return 0;
}

u32 AvImpactMaterialOf(u32 partFlags) {
    u32 m = 0;
    for (const MaterialBit& b : MATERIAL_BITS)
        if (partFlags & b.from) m |= b.to;
    // 8 is the answer when no table bit matches: flags 0 give 8, while 0x801 gives 0x1 | 0x2 = 3.
    return m == 0 && !(partFlags & 0x4000) ? 8 : m;
}

u32 AvImpactBodyPart(u32 draw) {
    // The mask keeps any draw inside the eight entries; 9 reads entry 1.
    return BODY_PARTS[draw & 7];
}

u32 AvImpactModelFile(u32 kind) {
    return kind < 3 ? IMPACT_MODELS[kind] : 0;
}

u32 AvWaterEntryFile(u32 waterType) {
    return waterType < 4 ? WATER_ENTRY[waterType] : 0;
}

u32 AvWaterTrailFile(u32 waterType) {
    return waterType < 4 ? WATER_TRAIL[waterType] : 0;
}

u32 AvFootstepSurface(const AvFootGround& g) {
    // Water comes before the map's own surface, except on map 677, where it is ignored.
    if (g.inWater && g.mapId != NO_WATER_MAP) return g.deep ? 36 : 32;
    if (g.surfaceKind != 0) return g.surfaceKind;
    // Only without a surface from the map does the plane decide: plane 0 gives 4, which has a
    // footstep effect (9167), any other gives 12, which has none.
    return g.plane != 0 ? 12 : 4;
}

u32 AvFootstepEffectFile(u32 surface) {
    for (const FootEffect& e : FOOT_EFFECTS)
        if (e.surface == surface) return e.file;
    return 0;
}
