/*
 * Checks the map view in two stages: first the pure geometry and texture functions on plain
 * arrays, then the whole view on a recording graphics device. In the second stage a test writes
 * tile files to a temporary archive, creates the view, sets its window, moves time on with updates
 * and reads the result through the view's test accessors. The fake map data and the archive have
 * to be prepared before the step that reads them, since the view looks at them on creation and
 * when the window changes. Tile files are read in the background, so tests poll for a loaded tile
 * instead of counting updates.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Map/GmMapView.h"
#include "Game/Map/tests/GmMapFake.h"
#include "Text/ConstWorld.h"

GR_TEST_ENVIRONMENT();

namespace {

// Marks a quest marker that has no position.
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Pure geometry -------------------------------------------------------------------------------------

TEST(GmMapViewGeometry, GridCellsAndTheirTextureCoordinates) {
    // The order is left, bottom, right, top, with y growing upwards: the top edge is 0 and the
    // bottom edge -2048.
    const float rect[4] = {0, -2048, 2048, 0};
    struct Case {
        bool shared;
        u32 t;
    } cases[] = {{true, 512}, {false, 512}, {false, 256}, {true, 64}};
    for (const Case& c : cases) {
        const u32 size[2] = {c.t, c.t};
        // s is the size of one texel in map units, with two cells across the rectangle. Cells that
        // share their border texels are one texel shorter: at 512 texels s is 2, so a shared cell
        // measures 1022 units and an unshared one 1024.
        const float s = 2048.0f / (2 * float(c.t));
        const float side = s * (float(c.t) - (c.shared ? 1 : 0));
        float v[20];
        // Cell (1, 1) starts one side length from the left and top edges, so its corner also shows
        // the step between cells. The result is four vertices of five floats: x, y, z, u, v.
        GmMapGridCell(rect, 2, size, c.shared, 1, 1, v);
        // Top-left, top-right, bottom-left, bottom-right.
        EXPECT_FLOAT_EQ(v[0], side) << c.t;
        EXPECT_FLOAT_EQ(v[1], -side) << c.t;
        EXPECT_FLOAT_EQ(v[5] - v[0], side) << c.t;
        EXPECT_FLOAT_EQ(v[1] - v[11], side) << c.t;
        // Texture coordinates stay half a texel inside the image, so that they fall on the centres
        // of the outermost texels and filtering does not reach past the edge.
        EXPECT_FLOAT_EQ(v[3], 0.5f / float(c.t));
        EXPECT_FLOAT_EQ(v[4], 0.5f / float(c.t));
        EXPECT_FLOAT_EQ(v[18], 1 - 0.5f / float(c.t));
        EXPECT_FLOAT_EQ(v[19], 1 - 0.5f / float(c.t));
    }
}

TEST(GmMapViewGeometry, ExploredAlphaInQuarterSteps) {
    std::vector<u32> words(4 * 2, 0);  // 64 x 4 cells
    const GmMapExplored bits{64, 4, words.data()};
    // Cells are stored row by row, lowest bit first. Cell (10, 1) is bit 74, which is bit 10 of
    // word 2.
    auto set = [&](u32 c, u32 r) { words[(r * 64 + c) / 32] |= 1u << ((r * 64 + c) % 32); };
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) set(c, r);  // a 3 x 3 explored square
    set(10, 1);                                // a lone cell
    u8 block[16];
    // DXT3 keeps four bits of alpha per texel, two texels to a byte with the first in the low
    // half.
    auto alphaAt = [&](u32 texel) { return (block[texel / 2] >> (4 * (texel % 2))) & 15; };
    // Each corner of a cell averages the four cells that meet there, and the texels take their
    // alpha from the corners. In the middle of the 3 x 3 square every corner is 1, which gives 15;
    // around the lone cell every corner is 0.25.
    GmMapExploredDxt3(bits, 1, 1, 1, 1, block);
    for (u32 t = 0; t < 16; ++t) EXPECT_EQ(alphaAt(t), 15u) << t;
    GmMapExploredDxt3(bits, 10, 1, 1, 1, block);
    for (u32 t = 0; t < 16; ++t) EXPECT_EQ(alphaAt(t), 3u) << t;  // floor(0.25 x 15)
    GmMapExploredDxt3(bits, 20, 2, 1, 1, block);
    for (u32 t = 0; t < 16; ++t) EXPECT_EQ(alphaAt(t), 0u) << t;
    // Cells outside the grid are clear: a corner cell sees only its inside neighbours.
    EXPECT_EQ(GmMapExploredMask(bits, 0, 0), 0x1B0u);
    EXPECT_EQ(GmMapExploredMask(bits, -1, -1), 0x100u);
    // Column 64 lies just past the row. Its plain bit index, 64, is cell (0, 1), which is set, so
    // a lookup without a range check would return a wrong bit here.
    EXPECT_EQ(GmMapExploredMask(bits, 64, 0), 0u);
    float k[4];
    // Corner 0 sees just the cell itself, one of four; corner 3 sees the four set cells.
    GmMapExploredCorners(0x1B0, k);
    EXPECT_EQ(k[0], 0.25f);
    EXPECT_EQ(k[3], 1.0f);
}

TEST(GmMapViewGeometry, VignetteVerticesAndGradient) {
    const float inner[4] = {0, -100, 200, 0}, outer[4] = {-50, -150, 250, 50};
    float v[80];
    u16 idx[48];
    GmMapEdgeGeometry(inner, outer, 10, v, idx);
    // Both coordinates are texel centres of the 32-texel gradient: d samples the first texel,
    // value 255, and g the last, value 0. The vignette is thus full at the inner rectangle's edge
    // and outside it, and fades out over 10 units inwards.
    const float d = 0.5f / 32, g = 31.5f / 32;
    const float want[16][3] = {{0, 0, d},     {10, 0, g},    {0, -100, d},  {10, -100, g},
                               {190, 0, g},   {200, 0, d},   {190, -100, g}, {200, -100, d},
                               {0, -10, g},   {200, -10, g}, {0, -90, g},   {200, -90, g},
                               {-50, 50, d},  {250, 50, d},  {-50, -150, d}, {250, -150, d}};
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(v[5 * i], want[i][0]) << i;
        EXPECT_EQ(v[5 * i + 1], want[i][1]) << i;
        EXPECT_EQ(v[5 * i + 2], 0) << i;
        EXPECT_EQ(v[5 * i + 3], want[i][2]) << i;
        EXPECT_EQ(v[5 * i + 4], want[i][2]) << i;
    }
    // The first 24 indices cover the four strips inside the inner rectangle: left, right, top and
    // bottom. The other 24 fill the ring between the inner and the outer rectangle.
    const u16 wantIdx[48] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 5, 9, 0, 9, 8, 10, 11, 7, 10, 7, 2,
                             12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2, 15, 2, 7, 15};
    for (u32 i = 0; i < 48; ++i) EXPECT_EQ(idx[i], wantIdx[i]) << i;
    // The ramp falls in 31 steps and rounds the subtracted part down: texel 1 gives 255 -
    // floor(8.23) = 247.
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(GmMapEdgeGradient(i), 255 - u32(std::floor(float(i) * (1.0f / 31) * 255)));
    EXPECT_EQ(GmMapEdgeGradient(0), 255);
    EXPECT_EQ(GmMapEdgeGradient(31), 0);
}

// ---- The renderer on the recording device ------------------------------------------------------------

constexpr u32 kWorld = 1;  // 4 x 8 tiles, one base image of 256 texels

// Gives each test a fresh fake map, an archive in a temporary folder and a recording device. The
// view starts out null, because a test has to write its tile files and adjust the fake before it
// creates one.
class GmMapViewTest : public GrViewFixture {
protected:
    void SetUp() override {
        GrViewFixture::SetUp();
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        GmMapFake& f = scope.fake;
        f.exploredWidth = 64, f.exploredHeight = 128;
        // A row of 64 cells takes two 32-bit words, and there are 128 rows, none of them explored.
        f.explored.assign(2 * 128, 0);
    }
    void TearDown() override {
        GrDeviceFlush(m_devices[0]);  // the drawn models leave the render queue
        // The view goes before the archive, since its tile reads come from there.
        GmMapViewDestroy(view);
        m_archive.Close();
        GrViewFixture::TearDown();
    }
    // A DXT1 image of one colour, w x h, as the archive file of tile (x, y).
    void PutTile(u32 x, u32 y, u32 side = 512, u32 colour = 0xFF336699u) {
        const ImgSize size{side, side};
        void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(argb)[0]);
        for (u32 i = 0; i < side * side; ++i) texels[i] = colour;
        void* image = GrImageAlloc(IMG_FMT_DXT1, size, 1);
        GrImageBlt(ImgLevels(image), nullptr, IMG_FMT_DXT1, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size, 1, 0);
        Array<u8> bytes;
        ASSERT_TRUE(ImgDdsEncode(ImgLevels(image), nullptr, IMG_FMT_DXT1, size, 1, &bytes));
        ASSERT_TRUE(m_archive.Write(ConstWorldMapGetTile0(kWorld, x, y), bytes.Data(), bytes.Count()));
        GrImageFree(image);
        GrImageFree(argb);
    }
    // One frame's drawing, flushed as the frame loop does.
    void Draw(bool marker = false) {
        GmMapViewDraw(view);
        // Markers are a separate pass after the map, so a drawn marker ends the list of drawn
        // models.
        if (marker) GmMapViewDrawQuestMarker(view);
        GrDeviceFlush(m_devices[0]);
    }
    void Window(float left, float top, float right, float bottom) {
        const float r[4] = {left, top, right, bottom};
        GmMapViewSetTileWindow(view, r);
        GmMapViewSetVisibleRect(view, r);
    }
    // Updates without time until the tile's file has been read from the archive and loaded (or the
    // wait gives up); the reads run in the background.
    bool UpdateUntilLoaded(u32 x, u32 y) {
        for (int i = 0; i < 5000; ++i) {
            const GmMapViewTile* t = Tile(x, y);
            if (t && !t->pending) return true;
            GmMapViewUpdate(view, 0);
            if (Tile(x, y) && !Tile(x, y)->pending) return true;
            usleep(1000);
        }
        return false;
    }
    // The pointer leads into m_tiles, which the next call fills anew, so it must be used before
    // Tile is called again. Null means that the view keeps no record of that tile.
    const GmMapViewTile* Tile(u32 x, u32 y) {
        m_tiles = GmMapViewTilesForTest(view);
        for (const GmMapViewTile& t : m_tiles)
            if (t.x == x && t.y == y) return &t;
        return nullptr;
    }

    GmMapFakeScope scope;
    OsTestFolder m_dir{"gmmapview"};
    AvTestArchive m_archive;
    GmMapView* view = nullptr;
    std::vector<GmMapViewTile> m_tiles;
};

TEST_F(GmMapViewTest, TilesPresentAtTheFirstPassShowAtOnceAndLaterOnesFadeIn) {
    PutTile(0, 0);
    PutTile(1, 0);
    PutTile(2, 0);
    PutTile(3, 0);
    view = GmMapViewCreate(kWorld, 0);
    Window(0, 0, 500, 400);  // tiles 0..1 x 0..1
    ASSERT_NE(Tile(0, 0), nullptr);
    EXPECT_TRUE(Tile(0, 0)->hasModel);
    // The fade is the time left until the tile is fully shown, so 0 means that it does not fade in
    // at all.
    EXPECT_EQ(Tile(0, 0)->fade, 0);
    EXPECT_TRUE(Tile(1, 0)->hasModel);
    EXPECT_FALSE(Tile(0, 1)->hasModel);  // no file
    EXPECT_EQ(GmMapViewTileCacheState(view), 2u);
    // Moving right: two new tiles wait and load one per update, in the order their reads end, then
    // fade in over 0.25 s.
    Window(1100, 0, 1600, 400);
    EXPECT_TRUE(Tile(2, 0)->pending);
    EXPECT_TRUE(Tile(3, 0)->pending);
    u32 first = 0;
    // Which read ends first is not fixed, so the loop notes which tile came first. It polls
    // without time, which leaves that tile's fade at its full 0.25 s for the check below.
    for (int i = 0; i < 5000 && !first; ++i) {
        GmMapViewUpdate(view, 0);
        const bool two = !Tile(2, 0)->pending, three = !Tile(3, 0)->pending;
        ASSERT_FALSE(two && three) << "one load per update";
        first = two ? 2 : three ? 3 : 0;
        if (!first) usleep(1000);
    }
    ASSERT_NE(first, 0u);
    const u32 second = first == 2 ? 3 : 2;
    EXPECT_TRUE(Tile(first, 0)->hasModel);
    EXPECT_FLOAT_EQ(Tile(first, 0)->fade, 0.25f);
    ASSERT_TRUE(UpdateUntilLoaded(second, 0));
    EXPECT_TRUE(Tile(second, 0)->hasModel);
    GmMapViewUpdate(view, 0.1f);
    EXPECT_FLOAT_EQ(Tile(first, 0)->fade, 0.15f);
    // The tiles left behind are freed 10 s after their last use.
    GmMapViewUpdate(view, 9.0f);
    EXPECT_NE(Tile(0, 0), nullptr);
    GmMapViewUpdate(view, 1.0f);
    EXPECT_EQ(Tile(0, 0), nullptr);
    EXPECT_NE(Tile(2, 0), nullptr);
}

TEST_F(GmMapViewTest, AnEmptyTileFileStaysPendingAndABadOneStaysEmpty) {
    const u8 junk[7] = {1, 2, 3, 4, 5, 6, 7};
    // The entry exists but holds no bytes, unlike the seven bytes of junk in the next one. The
    // first is worth trying again; the second has arrived and cannot be decoded.
    ASSERT_TRUE(m_archive.Write(ConstWorldMapGetTile0(kWorld, 0, 0), junk, 0));
    ASSERT_TRUE(m_archive.Write(ConstWorldMapGetTile0(kWorld, 1, 0), junk, sizeof junk));
    PutTile(0, 1, 256);  // not 512 x 512: missing
    view = GmMapViewCreate(kWorld, 0);
    // The capture starts before the window is set, because the first pass over the tiles may
    // already log the wrong size.
    LogCapture log;
    Window(0, 0, 500, 400);
    for (int i = 0; i < 3; ++i) GmMapViewUpdate(view, 0.01f);
    EXPECT_TRUE(Tile(0, 0)->pending);  // no data yet
    EXPECT_FALSE(Tile(0, 0)->hasModel);
    EXPECT_FALSE(Tile(1, 0)->pending);
    EXPECT_FALSE(Tile(1, 0)->hasModel);
    EXPECT_FALSE(Tile(0, 1)->hasModel);
    EXPECT_NE(log.Take().find(u"not 512x512"), std::u16string::npos);
    // The data arrives: the tile loads at a later update.
    PutTile(0, 0);
    ASSERT_TRUE(UpdateUntilLoaded(0, 0));
    EXPECT_TRUE(Tile(0, 0)->hasModel);
}

TEST_F(GmMapViewTest, ARefusedTileMaterialStopsStreamingAndTheBaseStays) {
    PutTile(0, 0);
    PutTile(1, 0);
    // The refusal has to be in place before the view is created and ends after the first window.
    // The device would accept the material from then on, so the missing tiles below show that the
    // view remembers the refusal.
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 1);
    view = GmMapViewCreate(kWorld, 0);
    Window(0, 0, 500, 400);
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 0);
    EXPECT_EQ(GmMapViewTileCacheState(view), 0u);
    for (const GmMapViewTile& t : GmMapViewTilesForTest(view)) EXPECT_FALSE(t.hasModel);
    Window(1100, 0, 1600, 400);
    EXPECT_EQ(Tile(2, 0), nullptr);  // no new records
    // At zoom 0.5 the base is part of the picture; at zoom 1 it would be left out even in a
    // healthy view.
    GmMapViewSetZoom(view, 0.5f);
    Draw();
    bool base = false;
    for (const GmMapViewDrawn& d : GmMapViewDrawnForTest(view)) base |= d.model == GmMapViewPartsForTest(view).base;
    EXPECT_TRUE(base);
}

TEST_F(GmMapViewTest, DrawOrderFollowsTheZoom) {
    PutTile(0, 0);
    view = GmMapViewCreate(kWorld, GM_MAP_VIEW_ANIMATED);
    Window(0, 0, 500, 400);
    const GmMapViewParts p = GmMapViewPartsForTest(view);
    auto drawn = [&](float zoom) {
        GmMapViewSetZoom(view, zoom);
        Draw();
        return GmMapViewDrawnForTest(view);
    };
    // Returns a model's alpha, or -1 when it was not drawn. A model drawn with alpha 0 is
    // therefore told apart from one that was skipped.
    auto find = [](const std::vector<GmMapViewDrawn>& list, HandleRecord* m) -> int {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].model == m) return int(list[i].alpha);
        return -1;
    };
    GmMapViewSetOpacity(view, 1);
    std::vector<GmMapViewDrawn> z0 = drawn(0);
    EXPECT_EQ(z0[0].model, p.detail);
    EXPECT_EQ(z0[1].model, p.base);
    EXPECT_EQ(z0[1].alpha, 255u);
    EXPECT_EQ(z0.size(), 2u + 4u);  // then paper, layers B and A, vignette
    EXPECT_EQ(find(z0, p.paper), 0);
    EXPECT_EQ(find(z0, p.layerA), 255);
    EXPECT_EQ(z0.back().model, p.vignette);
    std::vector<GmMapViewDrawn> z1 = drawn(1);
    EXPECT_EQ(z1[0].model, p.detail);
    EXPECT_EQ(z1[1].alpha, 255u);  // the tile
    EXPECT_EQ(find(z1, p.base), -1);
    EXPECT_EQ(find(z1, p.layerA), 0);
    // The tile's alpha follows the fourth root of the zoom, so it appears early: 0.84 x 255 gives
    // 214 at half zoom. The base falls off linearly, 0.5 x 255 giving 127.
    std::vector<GmMapViewDrawn> half = drawn(0.5f);
    EXPECT_EQ(half[1].alpha, u32(std::floor(std::pow(0.5f, 0.25f) * 255)));
    EXPECT_EQ(find(half, p.base), 127);
    EXPECT_EQ(find(half, p.layerA), 255);
    // Layer A is still full at 0.5, about half at 0.85 and gone at 0.95, which fits a linear fade
    // that starts at 0.75 with a slope of 5.
    EXPECT_EQ(find(drawn(0.85f), p.layerA), int(std::floor((1 - 0.1f * 5.0000005f) * 255)));
    EXPECT_EQ(find(drawn(0.95f), p.layerA), 0);
    // Opacity scales everything; the frontier of another world than 2 draws nothing.
    GmMapViewSetOpacity(view, 0.5f);
    std::vector<GmMapViewDrawn> dim = drawn(0);
    EXPECT_EQ(dim[0].alpha, 127u);
    EXPECT_EQ(dim[1].alpha, 127u);
}

TEST_F(GmMapViewTest, QuestMarkersTurnAndFadeNearThePlayer) {
    view = GmMapViewCreate(kWorld, 0);
    Window(0, 0, 500, 400);
    const u32 rect[4] = {0, 0, 400, 400};
    GmMapViewSetMapRect(view, rect);
    const float none[2] = {kInf, kInf}, at[2] = {100, 100};
    GmMapViewSetQuestMarkers(view, 3, none, at);
    GmMapViewUpdate(view, 1);
    const float turned = GmMapViewPartsForTest(view).markerAngle[1];
    // One second turns the marker by an eighth of pi backwards, and the angle is wrapped into the
    // range from 0 to two pi instead of becoming negative.
    EXPECT_NEAR(turned, 2 * 3.14159265f - 0.3926991f, 1e-5);
    // At full zoom within 36 units of the player the marker fades with the distance.
    GmMapViewSetZoom(view, 1);
    // The player stands 18 units from the marker, half of the 36 units, so the alpha is half of
    // 255, rounded down to 127.
    const float player[2] = {100, 118};
    GmMapViewSetPlayerPosition(view, player);
    Draw(true);
    std::vector<GmMapViewDrawn> d = GmMapViewDrawnForTest(view);
    EXPECT_EQ(d.back().model, GmMapViewPartsForTest(view).marker[1]);
    EXPECT_EQ(d.back().alpha, u32(std::floor(255.0f * 18 / 36)));
    // Just below full zoom the distance no longer counts, although the player has not moved: 0.01
    // x 255 rounds down to 2.
    GmMapViewSetZoom(view, 0.99f);
    Draw(true);
    d = GmMapViewDrawnForTest(view);
    EXPECT_EQ(d.back().alpha, u32(std::floor(0.01f * 255)));  // the base's alpha, not faded
    GmMapViewClearQuestMarkers(view);
    Draw(true);
    EXPECT_NE(GmMapViewDrawnForTest(view).back().model, GmMapViewPartsForTest(view).marker[1]);
}

TEST_F(GmMapViewTest, TrailMarksOnlyWithFogAndRebuiltPerCell) {
    GmMapFake& f = scope.fake;
    f.trailSize[0] = 3, f.trailSize[1] = 2;
    // The grid has three columns and two rows, stored row by row. Its two non-zero entries, (2, 0)
    // and (1, 1), become the two marks counted below.
    f.trail = {0, 0, u16(63 | (63 << 6)), 0, 1, 0};
    view = GmMapViewCreate(kWorld, 0);
    Window(0, 0, 500, 400);
    const u32 rect[4] = {100, 100, 200, 200};
    GmMapViewSetMapRect(view, rect);
    Draw();
    EXPECT_EQ(GmMapViewPartsForTest(view).trailCount, 0u);
    GmMapViewSetFog(view, 1);
    Draw();
    EXPECT_EQ(GmMapViewPartsForTest(view).trailCount, 2u);
    bool trail = false;
    for (const GmMapViewDrawn& d : GmMapViewDrawnForTest(view)) trail |= d.model == GmMapViewPartsForTest(view).trail;
    EXPECT_TRUE(trail);
    // The same cell: no rebuild even when the grid changed.
    f.trail[5] = 1;
    Draw();
    EXPECT_EQ(GmMapViewPartsForTest(view).trailCount, 2u);
    // The position counts from the map rectangle's corner at (100, 100), so the offset is (30,
    // 50). The grid has just two rows, hence the clamp. Entering another cell triggers the
    // rebuild, which now also finds the entry set above.
    const float player[2] = {130, 150};  // cell (2, 4) clamped to (2, 1)
    GmMapViewSetPlayerPosition(view, player);
    Draw();
    EXPECT_EQ(GmMapViewPartsForTest(view).trailCount, 3u);
}

TEST_F(GmMapViewTest, AnExploredGridOfAnotherWidthLeavesTheBaseAlone) {
    // The width has to change before the view is created, since the explored grid is checked
    // there; the other tests use 64.
    scope.fake.exploredWidth = 32;
    LogCapture log;
    view = GmMapViewCreate(kWorld, 0);
    EXPECT_NE(log.Take().find(u"does not fit"), std::u16string::npos);
    EXPECT_EQ(GmMapViewPartsForTest(view).baseSize, 256u);
}

}  // namespace
