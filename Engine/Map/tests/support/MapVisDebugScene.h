// What the visibility debug picture's tests share: a 20 x 20-tile map with terrain heights the test
// fills, a view whose first column the test chooses, and the scene both goldens are made from.
// No test framework in here, so the pixel tests on the OpenGL executor share it.
#pragma once
#include <cmath>
#include <vector>

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace mapvisdebug {

inline constexpr u32 TILES = 20;
inline constexpr u32 SAMPLES = TILES * 32;

// The view's first column in the renderer's world cells; every column unless a test narrows it.
inline constexpr i32 ALL_COLUMNS = -1000000;
inline i32 g_firstColumn = ALL_COLUMNS;

inline GrCullRect* Cull(const Vec2&, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    for (i32 row = firstRow; row < endRow; ++row) spans[row - firstRow] = {g_firstColumn, 1000000};
    *rect = {g_firstColumn, firstRow, 1000000, endRow};
    return rect;
}

class World {
public:
    void Open() {
        const float side = float(TILES) * MAP_CHUNK_SIDE, rect[4] = {0.0f, 0.0f, side, side};
        MapTestInstallDefault(rect);
        TrnHeightGridCreate(&m_grid, SAMPLES, SAMPLES);
        MapVisSetCullProcForTest(Cull);
        MapVisReset();
    }
    void Close() {
        MapVisClear();
        MapVisSetCullProcForTest(nullptr);
        MapSetCurrent(nullptr);
        TrnHeightGridFree(&m_grid);
        g_firstColumn = ALL_COLUMNS;
    }
    // z(x, y) at every sample, y from the map's top.
    template <class Z>
    void Fill(const Z& z) {
        for (u32 y = 0; y <= SAMPLES; ++y)
            for (u32 x = 0; x <= SAMPLES; ++x) *TrnGridSampleAt(&m_grid.tiles, x, y) = z(x, y);
        MapVisSetHeights(&m_grid.tiles);
    }
    // Eye above sample (sx, sy), half a sample in.
    static void Update(float sx, float sy, float eyeZ, float waterZ) {
        u32 changed = 0, water = 0;
        const float side = float(TILES) * MAP_CHUNK_SIDE;
        MapVisUpdate(&changed, &water, (sx + 0.5f) * 96.0f, side - (sy + 0.5f) * 96.0f, eyeZ, waterZ);
    }

private:
    TrnHeightGrid m_grid{};
};

// The last update's picture as 8-bit RGB rows, each field widened by repeating its top bits.
inline std::vector<u8> PictureRgb() {
    std::vector<u16> p(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE);
    MapVisDebugPicture(p.data());
    std::vector<u8> rgb(p.size() * 3);
    for (size_t k = 0; k < p.size(); ++k) {
        const u32 r = p[k] >> 11, g = (p[k] >> 5) & 63, b = p[k] & 31;
        rgb[3 * k] = u8(r << 3 | r >> 2);
        rgb[3 * k + 1] = u8(g << 2 | g >> 4);
        rgb[3 * k + 2] = u8(b << 3 | b >> 2);
    }
    return rgb;
}

// The goldens' scene, whose picture no ray path can change: seen from above, a flat square basin
// around the camera under water, flat raised ground around it, so heights never fall along a path
// away from the camera and every cell is visible whichever cells a ray tests. The map's west and
// south edges cross the picture (black beyond), and the view starts 40 cells east of the map's west
// edge: two whole level-4 blocks dimmed twice, then 8 columns dimmed once.
namespace golden {
// Camera tile (5, 14): the window starts 48 cells west of the map and reaches 48 cells past its
// south edge (window rows count from the map's top).
inline constexpr float CAMERA_X = 170.0f, CAMERA_Y = 460.0f;
inline constexpr float EYE_Z = -500.0f;
inline constexpr float WATER_Z = -50.0f;
inline constexpr float RAISED_Z = -100.0f;
// The basin in samples: cells within it, or touching it, have their lowest point under the water.
inline constexpr u32 BASIN_X0 = 40, BASIN_X1 = 240, BASIN_Y0 = 360, BASIN_Y1 = 560;
inline constexpr i32 FIRST_COLUMN = 40;
// Where the map's west and south edges and the view's first column lie, in window cells.
inline constexpr u32 WINDOW_WEST = 48, WINDOW_SOUTH = 224, WINDOW_VIEW = WINDOW_WEST + FIRST_COLUMN;
}  // namespace golden

inline float GoldenHeight(u32 x, u32 y) {
    using namespace golden;
    return x >= BASIN_X0 && x <= BASIN_X1 && y >= BASIN_Y0 && y <= BASIN_Y1 ? 0.0f : RAISED_Z;
}

// Fills and updates `world` with the goldens' scene.
inline void ShowGoldenScene(World* world) {
    world->Fill(GoldenHeight);
    g_firstColumn = golden::FIRST_COLUMN;
    World::Update(golden::CAMERA_X, golden::CAMERA_Y, golden::EYE_Z, golden::WATER_Z);
}

}  // namespace mapvisdebug
