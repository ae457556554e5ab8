// The world map renderer: one world drawn as a black-backed detail layer, the explored-area base
// layer, streamed tiles revealed only where the character has explored, the faction frontier,
// decorative overlays, trail marks, an edge vignette and the quest markers. Everything is in model
// space (world-map x, negated world-map y); the owner's visible rect is projected onto its frame.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct GmMapView;

inline constexpr u32 GM_MAP_VIEW_ANIMATED = 1;  // flag: the overlay layers that move

GmMapView* GmMapViewCreate(u32 world, u32 flags);
void GmMapViewDestroy(GmMapView* view);
void GmMapViewUpdate(GmMapView* view, float dt);
void GmMapViewDraw(GmMapView* view);
void GmMapViewDrawQuestMarker(GmMapView* view);
// Rects in world-map units: left, top, right, bottom.
void GmMapViewSetTileWindow(GmMapView* view, const float rect[4]);
void GmMapViewSetVisibleRect(GmMapView* view, const float rect[4]);
// Model-space bounds: left, bottom, right, top.
void GmMapViewSetBounds(GmMapView* view, const float rect[4]);
void GmMapViewSetZoom(GmMapView* view, float zoom);
void GmMapViewSetScale(GmMapView* view, float unitsPerPixel);
void GmMapViewSetOpacity(GmMapView* view, float opacity);
void GmMapViewSetMapRect(GmMapView* view, const u32 rect[4]);
void GmMapViewSetFog(GmMapView* view, u32 fog);
void GmMapViewSetPlayerPosition(GmMapView* view, const float point[2]);
// Marker 0 at `point`, marker 1 at `mapPoint`; +infinity for none.
void GmMapViewSetQuestMarkers(GmMapView* view, i32 questId, const float point[2], const float mapPoint[2]);
void GmMapViewClearQuestMarkers(GmMapView* view);
// Rebuilds the explored alpha of the base and of cached tiles over a rect in world-map units.
void GmMapViewRefreshArea(GmMapView* view, const float rect[4]);
// After a change of faction standings: the frontier's sources and models again.
void GmMapViewRefreshFrontier(GmMapView* view);

// ---- Model builders shared with the map window -------------------------------------------------------
// One textured quad per cell over rect (left, bottom, right, top in model space), cells row-major with
// their materials; with the shared-edge rule neighbouring images overlap by their border texel.
HandleRecord* GmMapBuildGridModel(const float rect[4], u32 columns, u32 rows, const u32 textureSize[2],
                                  bool sharedEdge, HandleRecord* const* materials);
// The four vertices (x, y, 0, u, v: top-left, top-right, bottom-left, bottom-right) of one grid cell.
void GmMapGridCell(const float rect[4], u32 columns, const u32 textureSize[2], bool sharedEdge, u32 x, u32 y,
                   float out[20]);
// The edge vignette between an inner and an outer rect (model space), its gradient band w wide.
HandleRecord* GmMapBuildEdgeModel(const float inner[4], const float outer[4], float band);
void GmMapUpdateEdgeModel(HandleRecord* model, const float inner[4], const float outer[4], float band);
// Its 16 vertices (x, y, 0, u, v) and 48 indices.
void GmMapEdgeGeometry(const float inner[4], const float outer[4], float band, float vertices[80], u16 indices[48]);
// Row i of the 32 x 32 gradient.
u8 GmMapEdgeGradient(u32 row);

// ---- Explored area -----------------------------------------------------------------------------------------
struct GmMapExplored {
    u32 width, height;  // in bits (cells of 32 x 32 world-map units)
    const u32* words;   // rows of width / 32 words
};
// The 9-bit neighbourhood of a cell: bit 3 (dr + 1) + (dc + 1); cells outside the grid are clear.
u32 GmMapExploredMask(const GmMapExplored& bits, i32 column, i32 row);
// The four corner values (top-left, top-right, bottom-left, bottom-right) of a neighbourhood, in quarters.
void GmMapExploredCorners(u32 mask, float out[4]);
// DXT3 blocks for cells [column, column + w) x [row, row + h): 16 bytes per cell, row-major.
void GmMapExploredDxt3(const GmMapExplored& bits, i32 column, i32 row, u32 w, u32 h, u8* blocks);

// ---- What tests read ----------------------------------------------------------------------------------
struct GmMapViewTile {
    u32 x, y;
    bool hasModel;
    bool pending;
    float fade;
    float lastUse;
};
std::vector<GmMapViewTile> GmMapViewTilesForTest(const GmMapView* view);
u32 GmMapViewTileCacheState(const GmMapView* view);  // 0 off, 1 on, 2 material validated
// The models of the last draw in order, with the alpha each was given.
struct GmMapViewDrawn {
    HandleRecord* model;
    u32 alpha;
};
std::vector<GmMapViewDrawn> GmMapViewDrawnForTest(const GmMapView* view);
struct GmMapViewParts {
    HandleRecord *detail, *base, *layerA, *layerB, *paper, *vignette, *trail, *marker[2];
    u32 baseSize;  // S
    u32 trailCount;
    float markerAngle[2];
    const std::vector<HandleRecord*>* baseTextures;
};
GmMapViewParts GmMapViewPartsForTest(const GmMapView* view);
