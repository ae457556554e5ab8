// The map window's layers: each draws and takes the mouse in the window's model space (world-map x,
// negated world-map y) through the view's projection, so a pan or zoom moves them all at once.
// Order in the window: local map or world map, flags, markers, agents.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Game/Compass/CompassMap.h"
#include "Game/Compass/CompassTarget.h"
#include "Ui/UiFileIds.h"

struct FrameMouseMsg;
struct HandleRecord;
struct GmMapView;
struct GmMapWindowView;

struct GmMapWindowLayer {
    explicit GmMapWindowLayer(GmMapWindowView* v) : view(v) {}
    virtual ~GmMapWindowLayer() = default;
    virtual void Update(float) {}
    virtual u32 MouseDown(const FrameMouseMsg&) { return 0; }
    virtual void Hover(const FrameMouseMsg&) {}
    virtual void Message(u32, uptr) {}
    virtual void ZoomChanged() {}
    virtual void Draw() {}
    virtual void DrawOver() {}

    GmMapWindowView* view;
};

// Limits.
inline constexpr u32 GM_MAP_LOCAL_TEXTURE = 256;          // texels a side
inline constexpr u32 GM_MAP_LOCAL_MAX_TEXTURES = 16;      // a side: 4096 texels
inline constexpr u32 GM_MAP_MARKER_CELLS_PER_PAGE = 16;
inline constexpr u32 GM_MAP_MARKER_MAX_PAGES = 64;        // 1024 cells; further markers are not drawn
inline constexpr u32 GM_MAP_MARKER_MAX_ID = 0x10000;
inline constexpr float GM_MAP_MARKER_PICK = 13.0f;        // pixels
inline constexpr float GM_MAP_AGENT_PICK = 7.0f;
inline constexpr float GM_MAP_FLAG_ON_MARKER_SQ = 147456.0f;  // 384 game units, squared
inline constexpr u32 GM_MAP_FLAG_IMAGES = 256682;
inline constexpr u32 GM_MAP_MARKER_HIGHLIGHT = UI_MAP_MARKER_HIGHLIGHT;
inline constexpr u32 GM_MAP_AGENT_DOTS = 50465;
inline constexpr u32 GM_MAP_AGENT_RING = 50466;
inline constexpr u32 GM_MAP_AGENT_CLICKED = 0x100000b0;
inline constexpr float GM_MAP_QUEST_REFRESH = 52.083332f;  // 5000 game units

GmMapWindowLayer* GmMapLayerLocalCreate(GmMapWindowView* view, u32 imageFile);
GmMapWindowLayer* GmMapLayerWorldCreate(GmMapWindowView* view);
GmMapWindowLayer* GmMapLayerFlagsCreate(GmMapWindowView* view);
GmMapWindowLayer* GmMapLayerMarkersCreate(GmMapWindowView* view);
GmMapWindowLayer* GmMapLayerAgentsCreate(GmMapWindowView* view);

// The common picking rule: index of the nearest of `count` world-map points within r pixels of the
// mouse record's view point, or -1.
i32 GmMapLayerPick(const GmMapWindowView& view, const FrameMouseMsg& m, const float* points, u32 count, float r);

// Texture (column, row) of a DXT1 image cut into 256 x 256 textures: 64 x 64 blocks of 8 bytes,
// zero past the image's edges. `out` holds 32768 bytes.
void GmMapLocalCut(const CompassDxtImage& image, u32 column, u32 row, u8* out);

// What tests read of the layers.
struct GmMapLocalState {
    bool hasModel;
    u32 columns, rows;
    bool hasEdge;
    float edgeRect[4];
};
GmMapLocalState GmMapLayerLocalState(const GmMapWindowLayer* layer);
struct GmMapFlagState {
    bool visible;
    float x, y;  // world-map point
    float v0;
    float scale;
};
GmMapFlagState GmMapLayerFlagState(const GmMapWindowLayer* layer, u32 slot);
struct GmMapMarkerState {
    bool inTable;
    bool visible;
    u32 cell;  // 0xFFFFFFFF none
    u32 alpha;  // in the page geometry; 256 when not in it
    float halfSize;
};
GmMapMarkerState GmMapLayerMarkerState(const GmMapWindowLayer* layer, u32 id);
u32 GmMapLayerMarkerPages(const GmMapWindowLayer* layer);
u32 GmMapLayerMarkerRebuilds(const GmMapWindowLayer* layer);  // page geometries built so far
struct GmMapAgentsState {
    const CompassDots* dots;
    u32 target;
    bool handled;
};
GmMapAgentsState GmMapLayerAgentsState(const GmMapWindowLayer* layer);
GmMapView* GmMapLayerWorldView(const GmMapWindowLayer* layer);
