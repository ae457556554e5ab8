// The compass's map markers: which are drawn, where, how opaque, and which lies under a point.
#pragma once
#include <vector>

#include "Game/Compass/Compass.h"
#include "Game/Compass/CompassTarget.h"

// A marker as the character module holds it.
struct CompassMarkerRecord {
    u32 id;
    float x, y;
    u32 colorIndex;  // 0 none, 1..7 a named colour
    u32 flags;       // bit 0 shown regardless of exploration, bit 1 shown on the compass
    u32 iconFile;
    const char16_t* text;  // may be null
};

// What the markers read; tests replace it.
struct CompassMarkerSource {
    bool (*get)(u32 id, CompassMarkerRecord* out);
    bool (*enumerate)(u32* cursor, CompassMarkerRecord* out);
    void (*explored)(u32* width, u32* height, const u32** words, u32* wordCount);
    bool (*fullyRevealed)();
    void (*worldMapRect)(float out[4]);  // texels of the map inside the world map {l, t, r, b}
    void (*mapRect)(float out[4]);       // {min x, min y, max x, max y}
    // Copies the tinted icon into an atlas cell; false when it does not load (the cell stays empty).
    // Null: into the component's own atlas page.
    bool (*copyIcon)(u32 cell, u32 iconFile, u32 colorIndex);
};
CompassMarkerSource CompassDefaultMarkerSource();
void CompassSetMarkerSourceForTest(const CompassMarkerSource* source);

// The whole map counts as explored: while observing, or in an outpost whose map names its own
// minimap image and carries map flag 0x40000.
bool GmMapIsFullyRevealed();

struct HandleRecord;
// Copies an icon (archive file, tinted with named colour `colorIndex` unless 0) whole into a page
// texture at cell n of 32 x 32 cells, four to a row; false when the icon does not load.
bool CompassCopyIcon(HandleRecord* page, u32 cell, u32 iconFile, u32 colorIndex);

inline constexpr u32 COMPASS_MARKER_CELLS_PER_PAGE = 16;
inline constexpr u32 COMPASS_MARKER_MAX_PAGES = 64;
inline constexpr u32 COMPASS_MARKER_NO_CELL = 0xFFFFFFFFu;

struct CompassMarkerEntry {
    u32 id;
    bool visible;
    u32 cell;
    float x, y;  // compass position; +infinity until first placed
};

// An atlas page's texture, geometry and model.
struct CompassMarkerPage {
    HandleRecord* texture;
    HandleRecord* geometry;
    HandleRecord* model;
};

struct CompassMarkers {
    explicit CompassMarkers(u32 frame);
    ~CompassMarkers();
    CompassMarkers(const CompassMarkers&) = delete;
    CompassMarkers& operator=(const CompassMarkers&) = delete;
    void Layout(const CompassSquare& sq) { m_square = sq; }
    // Each page's model into content layer 9.
    void AddModels();
    void Update(const float c[2], const float f[2]);
    void ExploredChanged();
    void Refresh(u32 id);
    // The marker under a point of the frame, or 0; `pos` gets its compass position.
    u32 PickAtPoint(float x, float y, float pos[2] = nullptr) const;
    u32 PickNearWorld(const float q[2]) const;
    void SetHovered(u32 id) { m_hovered = id; }
    // The marker's world position; false when the character module no longer holds it.
    bool Position(u32 id, float out[2]) const;
    // The marker's tooltip text, or null.
    const char16_t* Text(u32 id) const;
    // Alpha of a marker at normalised distance r from the centre.
    static u32 Alpha(float r);

    u32 m_frame;
    CompassSquare m_square{};
    float m_worldRect[4] = {0, 0, 0, 0};
    std::vector<CompassMarkerEntry> m_table;
    u32 m_cellsUsed = 0;
    u32 m_pages = 0;
    u32 m_iconCopies = 0;
    u32 m_hovered = 0;
    bool m_atlasFullLogged = false;
    // Per page, this frame's quads.
    std::vector<std::vector<CompassDotVertex>> m_pageVertices;
    std::vector<std::vector<u16>> m_pageIndices;
    // Render objects per page; empty without a graphics device.
    std::vector<CompassMarkerPage> m_gr;

private:
    bool Visible(const CompassMarkerRecord& r) const;
    void Apply(const CompassMarkerRecord& r);
};
