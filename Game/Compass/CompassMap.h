// The compass's minimap: a 128 x 128 DXT1 ring streamed from the world map's tiles as the player
// moves, and the background's turning texture stage.
#pragma once
#include <vector>

#include "Game/Compass/Compass.h"

// A DXT1 image: (width / 4) x (height / 4) blocks of 8 bytes, row by row.
struct CompassDxtImage {
    u32 width = 0, height = 0;
    std::vector<u8> blocks;
};

// Where the minimap's pixels come from; tests replace it.
struct CompassMapSource {
    void (*mapRect)(float out[4]);       // {min x, min y, max x, max y}
    void (*worldMapRect)(float out[4]);  // texels of the map inside the world map {l, t, r, b}
    u32 (*mapImageFile)();               // the map's own minimap image, 0 none
    // Loads an image as DXT1; false when it does not load.
    bool (*loadImage)(u32 file, CompassDxtImage* out);
    // The file of a world-map tile, 0 none (outside the world's grid too).
    u32 (*tileFile)(i32 column, i32 row);
    u32 fillFile;  // 9153
};
CompassMapSource CompassDefaultMapSource();
void CompassSetMapSourceForTest(const CompassMapSource* source);

inline constexpr i32 COMPASS_MAP_N = 128;
inline constexpr i32 COMPASS_MAP_TILE = 512;

// Non-negative remainder and floor division: texels left of or above the map are negative.
inline i64 CompassMod(i64 a, i64 n) { return ((a % n) + n) % n; }
inline i64 CompassFloorDiv(i64 a, i64 n) { return (a - CompassMod(a, n)) / n; }

struct CompassTileEntry {
    i32 column = -1, row = -1;
    bool loaded = false;
    CompassDxtImage image;
    u32 stamp = 0;
};

// A 3 x 4 texture transform, row by row.
struct CompassTexRows {
    float m[3][4];
};
// Rows (fy, fx, 0, u), (fx, -fy, 0, v), (0, 0, 1, 0) applied after a uniform scale of the input.
CompassTexRows CompassTurnRows(const float f[2], float u, float v, float scale);

struct HandleRecord;

// Decodes an archive image as DXT1 of one level; an image in another format is converted (with a
// level-1 line each time). False when the file does not load.
bool CompassLoadDxtImage(u32 file, CompassDxtImage* out);
// The same without conversion when `convert` is false: an image stored in another format is refused.
bool CompassLoadDxtBlocks(u32 file, CompassDxtImage* out, bool convert);

struct CompassMap {
    explicit CompassMap(u32 frame) : m_frame(frame) {}
    ~CompassMap();
    CompassMap(const CompassMap&) = delete;
    CompassMap& operator=(const CompassMap&) = delete;
    void Layout(const CompassSquare& sq);
    // The disc into content layer 4.
    void AddModels();
    void Update(const float c[2], const float f[2]);

    // The ring block of map texel (x, y).
    const u8* RingBlock(i64 x, i64 y) const;
    // The tile image of (column, row) through the four-entry cache; null when none.
    const CompassDxtImage* Tile(i32 column, i32 row);

    u32 m_frame;
    CompassSquare m_square{};
    std::vector<u8> m_ring;  // empty until the first update
    CompassTileEntry m_tiles[4];
    bool m_mapImageTried = false;
    bool m_mapImageLoaded = false;
    CompassDxtImage m_mapImage;
    CompassDxtImage m_pattern;
    float m_mapRect[4] = {0, 0, 0, 0};
    float m_worldRect[4] = {0, 0, 0, 0};
    i64 m_valid[4] = {0, 0, 0, 0};
    i64 m_window[4] = {0, 0, 0, 0};
    u32 m_changes = 0;
    u32 m_textures = 0;  // textures built from the ring
    u32 m_blocksWritten = 0;
    CompassTexRows m_texRows{};
    // The disc; null without a graphics device.
    HandleRecord* m_disc = nullptr;

private:
    void FillRect(i64 x0, i64 y0, i64 x1, i64 y1);
    void FillPattern(i64 x0, i64 y0, i64 x1, i64 y1);
    void CopyTiles(i64 x0, i64 y0, i64 x1, i64 y1);
    void Put(i64 x, i64 y, const u8* block);
};

// The background's stage 0 (turning) and stage 1 (fixed) texture transforms.
CompassTexRows CompassBackgroundStage0(const float f[2]);
CompassTexRows CompassBackgroundStage1();

// The compass background: one quad over the square with three texture stages, stage 0 turning
// with the view direction.
struct CompassModel {
    explicit CompassModel(u32 frame);
    ~CompassModel();
    CompassModel(const CompassModel&) = delete;
    CompassModel& operator=(const CompassModel&) = delete;
    void Layout(const CompassSquare& sq);
    // The quad into content layer 5.
    void AddModels();
    void Update(const float c[2], const float f[2]);

    u32 m_frame;
    CompassSquare m_square{};
    CompassTexRows m_stage0;
    CompassTexRows m_stage1;
    HandleRecord* m_quad = nullptr;
};
