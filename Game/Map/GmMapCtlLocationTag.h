// The location tags of the world map: one small frame per shown map, an icon stack over the map's
// name. The icon stack is chosen from 58 image lists by the map's world, display type, progress,
// the party's mode flag, the tag mode and the hover; it may pulse, carry a faction sign and the
// emblem of the guild that holds the map.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

inline constexpr u32 GM_MAP_TAG_LISTS = 58;
inline constexpr u32 GM_MAP_TAG_GEOMETRIES = 23;
inline constexpr u32 GM_MAP_TAG_LAYER_CHILD = 0x1000000;
inline constexpr u32 GM_MAP_TAG_EMBLEM_LAST = 173;

// Layer kinds.
enum : u32 {
    GM_MAP_LAYER_FACTION = 0,
    GM_MAP_LAYER_EMBLEM = 1,
    GM_MAP_LAYER_SQUARE = 2,
    GM_MAP_LAYER_LIST = 3,
};
struct GmMapLayer {
    u32 kind;
    u32 list;
    u32 cell;
    u32 blink;
    bool operator==(const GmMapLayer& o) const {
        return kind == o.kind && list == o.list && cell == o.cell && blink == o.blink;
    }
};
struct GmMapTagGeometry {
    u32 image[2];
    u32 cell[2];
    u32 cells;
    u32 margins[4];  // left, top, right, bottom
    u32 anchor[2];
};
struct GmMapTagList {
    u32 file;
    u32 single;
    u32 a, b;
    u32 geometry;
};
const GmMapTagGeometry& GmMapTagGetGeometry(u32 index);
const GmMapTagList& GmMapTagGetList(u32 index);

// What the layer rules read of one map.
struct GmMapLayerInput {
    u32 map;
    u32 world;
    u32 flags;        // the map record's flags
    u32 displayType;  // GmApiMapClass
    u32 d;            // 2 x first + second of the progress pair
    bool party;
    u32 mode;  // tag mode 0 normal, 1 overview
    u32 hover;
    u32 side;          // GmMapGetFactionSide
    bool furtherBit;   // bit m of the further map set (display type 2 with the party flag)
};
// The layers of the icon, in drawing order (without the holder's emblem, which the control adds).
std::vector<GmMapLayer> GmMapTagBuildLayers(const GmMapLayerInput& in);
// The input for a map from the modules' state.
GmMapLayerInput GmMapTagLayerInput(u32 map, u32 mode, u32 hover);

// Messages of the tag and the icon.
enum : u32 {
    GM_MAP_TAG_GET_MAP = 64,   // out: u32*
    GM_MAP_TAG_SET_MODE = 65,  // value: 0 or 1
};
// Creation parameter of both: the map id.
u32 GmMapTagProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmMapTagIconProc(const FrameMsg* msg, uptr value, uptr out);

// ---- What tests read ------------------------------------------------------------------------------------
std::vector<GmMapLayer> GmMapTagIconLayersForTest(u32 icon);
u32 GmMapTagIconModeForTest(u32 icon);
// Whether the class's image lists exist.
bool GmMapTagListsBuiltForTest();
// How often timers 0 (fade up) and 1 (fade down) fired.
void GmMapTagIconPulsesForTest(u32 icon, u32 out[2]);
