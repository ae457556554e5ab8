/*
 * Checks the queries that turn world points and rectangles into grid samples, shadow answers,
 * altitudes and normals, on small worlds whose answers can be worked out by hand. Sample x grows
 * eastward from the rect's minX and sample y grows southward from its maxY, one sample every 96
 * units. The shadow test takes an UpdateWorld because it needs a chunk record that can hold a
 * texture; the other worlds are bare height grids. Several outputs are preset to values no case
 * expects, so a query that leaves them untouched is noticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

using namespace trntest;

namespace {

// A constant will do: the tests that use it depend on positions or textures, not on heights.
float Flat(u32, u32) {
    return -100.0f;
}

}  // namespace

TEST(TrnQuerySpacing, ChunksAndSamples) {
    // Index 0 is the chunk and index 1 the sample: 32 samples of 96 units make up the 3072 of a
    // chunk.
    EXPECT_EQ(TrnQuerySpacing(0).x, 3072.0f);
    EXPECT_EQ(TrnQuerySpacing(0).y, 3072.0f);
    EXPECT_EQ(TrnQuerySpacing(1).x, 96.0f);
    EXPECT_EQ(TrnQuerySpacing(1).y, 96.0f);
    ExeTestDataDir();  // crash reports of the death test go to a folder of the test's own
    EXPECT_DEATH(TrnQuerySpacing(2), "");
}

TEST(TrnQueryNearestSample, ReachesHalfASpacingBeyondTheGridAndTheClosingSample) {
    GridWorld g;
    // The world spans x from -1000 to 5144 and y from 5000 down to 1928, so the last sample is
    // (64, 32). An origin away from zero exposes a query that forgets to subtract it. At y 4000
    // the row is (5000 - 4000) / 96 = 10.4, hence 10.
    g.Create(2, 1, Flat, 0, -1000.0f, 5000.0f);
    const TrnWorldRect& w = g.terrain.rect;
    // The range is half open: 48 units west of the grid still gives column 0, but 48 units past
    // the east or south edge is 64.5 or 32.5 spacings and is refused. Offsets 143 and 145 lie on
    // either side of 144, the midpoint between columns 1 and 2.
    struct Case {
        Vec2 p;
        bool found;
        u32 x, y;
    } cases[] = {
        {{w.minX - 48.1f, 4000.0f}, false, 0, 0},
        {{w.minX - 47.9f, 4000.0f}, true, 0, 10},
        {{w.minX - 48.0f, 4000.0f}, true, 0, 10},  // the algorithm's bound holds: -48 is inside
        {{w.minX + 143.0f, w.maxY + 47.0f}, true, 1, 0},
        {{w.minX + 145.0f, w.maxY - 20.0f}, true, 2, 0},
        {{w.maxX + 47.0f, w.minY - 47.0f}, true, 64, 32},  // the closing samples
        {{w.maxX + 48.0f, 4000.0f}, false, 0, 0},
        {{1000.0f, w.minY - 48.0f}, false, 0, 0},
        {{NaN, 4000.0f}, false, 0, 0},
        {{1000.0f, -INF}, false, 0, 0},
        {{1e30f, 1e30f}, false, 0, 0},
    };
    for (const Case& c : cases) {
        TrnSample s = {77, 77};
        EXPECT_EQ(TrnQueryNearestSample(&g.terrain, c.p, &s), c.found) << c.p.x << " " << c.p.y;
        if (!c.found) continue;
        EXPECT_EQ(s.x, c.x) << c.p.x;
        EXPECT_EQ(s.y, c.y) << c.p.y;
    }
}

TEST(TrnQueryFullSampleRect, HoldsTheClosingRowAndColumn) {
    GridWorld g;
    g.Create(2, 3, Flat);
    // Two by three chunks make 64 by 96 cells. The rect's end is exclusive, so 65 and 97 take in
    // samples 64 and 96.
    const TrnRect r = TrnQueryFullSampleRect(&g.terrain);
    EXPECT_EQ(r.x0, 0u);
    EXPECT_EQ(r.y0, 0u);
    EXPECT_EQ(r.x1, 65u);
    EXPECT_EQ(r.y1, 97u);
}

TEST(TrnQuerySampleRect, SnapsTheCentreAndWidensToTheStride) {
    GridWorld g;
    g.Create(1, 1, Flat);  // world (0, 0) .. (3072, 3072), 32 x 32 samples
    // The centre and size describe the rect before clipping and before widening. In "east 1" the
    // centre 3100 snaps to column 32 and the half width 200 is 2.08 spacings, so the columns are
    // 30 to 34, five in all; clipping then ends the rect at 33. With stride 8 the start 30 drops
    // to 24 and the end stops at 32.
    struct Case {
        const char* name;
        TrnWorldRect rect;
        u32 stride;
        bool result;
        TrnRect out;
        TrnSampleOffset centre, size;
    } cases[] = {
        // Samples 5 .. 9 both ways (x 480 .. 864, y 3072 - 864 .. 3072 - 480).
        {"stride 4", {480, 2208, 864, 2592}, 4, true, {4, 4, 12, 12}, {7, 7}, {5, 5}},
        {"stride 1", {480, 2208, 864, 2592}, 1, true, {5, 5, 10, 10}, {7, 7}, {5, 5}},
        // The centre 100 snaps to 96: the rect moves by 4 units.
        {"snapped", {50, 3000, 150, 3100}, 1, true, {0, 0, 3, 2}, {1, 0}, {3, 3}},
        // Reaching the east edge: stride 1 may end at count + 1, a stride above 1 at the count.
        {"east 1", {2900, 1000, 3300, 1100}, 1, true, {30, 20, 33, 23}, {32, 21}, {5, 3}},
        {"east 8", {2900, 1000, 3300, 1100}, 8, true, {24, 16, 32, 24}, {32, 21}, {5, 3}},
        {"empty", {-900, 1000, -500, 1100}, 1, false, {0, 0, 0, 0}, {-7, 21}, {5, 3}},
    };
    for (const Case& c : cases) {
        // The "empty" case shows that a false result still clears the rect and still writes the
        // centre and size.
        TrnRect out = {9, 9, 9, 9};
        TrnSampleOffset centre = {99, 99}, size = {99, 99};
        EXPECT_EQ(TrnQuerySampleRect(&g.terrain, c.rect, c.stride, &out, &centre, &size), c.result) << c.name;
        EXPECT_EQ(out.x0, c.out.x0) << c.name;
        EXPECT_EQ(out.y0, c.out.y0) << c.name;
        EXPECT_EQ(out.x1, c.out.x1) << c.name;
        EXPECT_EQ(out.y1, c.out.y1) << c.name;
        EXPECT_EQ(centre.x, c.centre.x) << c.name;
        EXPECT_EQ(centre.y, c.centre.y) << c.name;
        EXPECT_EQ(size.x, c.size.x) << c.name;
        EXPECT_EQ(size.y, c.size.y) << c.name;
        // The optional outputs change nothing.
        TrnRect plain = {};
        EXPECT_EQ(TrnQuerySampleRect(&g.terrain, c.rect, c.stride, &plain, nullptr, nullptr), c.result);
        EXPECT_EQ(std::memcmp(&plain, &out, sizeof(out)), 0) << c.name;
    }
}

TEST(TrnQuerySampleRect, RefusesReversedNonFiniteAndFarRects) {
    GridWorld g;
    g.Create(1, 1, Flat);
    // The last rect has finite corners and a centre at 0, but its width of 6e38 exceeds the float
    // range and becomes infinite, so checking the corners alone would not catch it.
    const TrnWorldRect cases[] = {
        {500, 500, 400, 600}, {500, 500, 600, 400}, {NaN, 0, 100, 100},         {0, 0, INF, 100},
        {-INF, 0, 100, 100},  {0, 0, 1e30f, 100},   {3e8f, 0, 3e8f + 100, 100}, {-3e38f, 0, 3e38f, 100},
    };
    for (const TrnWorldRect& r : cases) {
        TrnRect out = {9, 9, 9, 9};
        TrnSampleOffset centre{}, size{};
        EXPECT_FALSE(TrnQuerySampleRect(&g.terrain, r, 2, &out, &centre, &size)) << r.minX << " " << r.maxX;
        // The rect started at nines, so a zero here means the refusal cleared it.
        EXPECT_EQ(out.x1, 0u);
    }
    TrnRect out{};
    ExeTestDataDir();
    // Stride 3 must abort rather than return false; strides 1, 2, 4 and 8 are the ones these tests
    // use.
    EXPECT_DEATH(TrnQuerySampleRect(&g.terrain, {0, 0, 100, 100}, 3, &out, nullptr, nullptr), "");
}

namespace {

// A 256 >> class light texture whose level `lit` is alpha 255 in its west half and 254 in its east
// half; every other level is 0.
HandleRecord* LightTexture(u32 textureClass, u32 lit) {
    // The caller owns the returned handle and has to close it.
    const u32 side = TRN_LIGHT_SIDE >> textureClass;
    const ImgSize size = {side, side};
    void* image = GrImageAlloc(IMG_FMT_DXT5, size, 0);
    const u32 levels = GrImageGetLevelCount(size);
    for (u32 k = 0; k < levels; ++k) {
        // A DXT5 block covers 4 x 4 texels, so levels narrower than 4 texels still take one whole
        // block.
        const u32 blocks = std::max(1u, (side >> k) / 4);
        u8* dest = static_cast<u8*>(ImgLevels(image)[k]);
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx, dest += 16) {
                // Zeroed index bits make each texel pick the first alpha endpoint, so setting the
                // endpoints below fills the block with one alpha.
                std::memset(dest, 0, 16);
                const u8 a = k != lit ? 0 : bx < blocks / 2 ? 255 : 254;
                dest[0] = dest[1] = a;
            }
    }
    const u32 dims[2] = {side, side};
    return GrTextureCreate(image, IMG_FMT_DXT5, dims, levels, 0);
}

}  // namespace

TEST(TrnQueryPointShadowed, ReadsAlpha255AtTheClassesLevel) {
    UpdateWorld w;
    w.Create(2, 1, Flat);
    const TrnWorldRect& r = w.terrain.rect;
    // West half and east half of chunk 1.
    const Vec2 west = {r.minX + 3072.0f + 700.0f, r.maxY - 1500.0f};
    // The offset 2400 is past the chunk's middle at 1536, so this point reads alpha 254, which
    // must not count as shadow.
    const Vec2 east = {r.minX + 3072.0f + 2400.0f, r.maxY - 1500.0f};
    EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, west));  // no record
    TrnChunk* chunk = TrnChunkAcquire(&w.terrain.chunks, 1, 0);
    EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, west));  // no texture yet
    // The level to light for each class: 256 >> 2, 128 >> 1 and 64 >> 0 all give 64 texels a side,
    // while class 3 has just 32 and is read at level 0.
    const u32 levels[4] = {2, 1, 0, 0};
    for (u32 c = 0; c < 4; ++c) {
        chunk->textureClass = c;
        HandleRecord* texture = LightTexture(c, levels[c]);
        TrnChunkSetTexture(chunk, texture);  // the chunk takes its own reference
        HandleClose(texture);
        EXPECT_TRUE(TrnQueryPointShadowed(&w.terrain, west)) << c;
        EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, east)) << c;
        // Another class reads another level, which is 0 here.
        chunk->textureClass = (c + 1) % 3;
        // Modulo 3 keeps class 2 from moving on to class 3, which reads the same level 0 and would
        // find the lit texels. Class 2 goes to class 0 and its level 2 instead.
        EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, west)) << c;
    }
    // Chunk 0 has no record; points outside [min, max) never read a texture.
    EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, {r.minX + 700.0f, r.maxY - 1500.0f}));
    for (const Vec2 p :
         {Vec2{r.maxX, r.maxY - 1500.0f}, Vec2{west.x, r.maxY}, Vec2{NaN, west.y}, Vec2{west.x, INF}})
        EXPECT_FALSE(TrnQueryPointShadowed(&w.terrain, p)) << p.x << " " << p.y;
    TrnChunkSetTexture(chunk, nullptr);
}

TEST(TrnQueryOddInput, NoValueReachesAFailedCheck) {
    GridWorld g;
    g.Create(
        2, 1, [](u32 x, u32 y) { return float(x % 5) * 7.0f - float(y % 3) * 11.0f; }, TRN_CREATE_SEA,
        -3000.0f, 900.0f);
    // Besides non-finite, denormal and huge values, the list holds this world's own edges: minX
    // -3000, maxX 3144, maxY 900, minY -2172, and -3048, the half spacing west of minX.
    const float odd[] = {NaN,      INF,    -INF,    0.0f,     -0.0f,    1e-40f,      -1e-40f,
                         1e30f,    -1e30f, 3.4e38f, -3.4e38f, -3000.0f, 900.0f,      3144.0f,
                         -2172.0f, 2e8f,   -2e8f,   48.0f,    -3048.0f, 201326592.0f};
    for (float a : odd)
        for (float b : odd) {
            // Radii that make no sense are passed as well; the outputs must still be finite.
            for (float r : {0.0f, 1.0f, 96.0f, 1e30f, INF, NaN, -1.0f}) {
                float altitude;
                Vec3 normal;
                TrnQueryAltitude(&g.terrain, {a, b, r}, &altitude, &normal);
                EXPECT_TRUE(std::isfinite(altitude) && std::isfinite(normal.z)) << a << " " << b << " " << r;
                TrnQueryAltitudeLod(&g.terrain, {a, b, r}, &altitude);
                EXPECT_TRUE(std::isfinite(altitude));
                TrnQueryAverageNormal(&g.terrain, {a, b, r}, &normal);
                EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z))
                    << a << " " << b << " " << r;
            }
            Vec3 normal;
            TrnQuerySurfaceNormal(&g.terrain, {a, b}, &normal);
            EXPECT_TRUE(std::isfinite(normal.z));
            // Results from here on are ignored: the calls pass if none of them trips a check.
            TrnSample s;
            TrnQueryNearestSample(&g.terrain, {a, b}, &s);
            TrnQueryPointShadowed(&g.terrain, {a, b});
            // The first rect runs from (a, b) to (c, c) and is often reversed; the second has
            // equal y bounds and so no height.
            for (float c : {a, b, 0.0f, 1e6f}) {
                TrnRect out;
                TrnSampleOffset centre, size;
                TrnQuerySampleRect(&g.terrain, {a, b, c, c}, 4, &out, &centre, &size);
                TrnQuerySampleRect(&g.terrain, {a, c, b, c}, 1, &out, &centre, &size);
            }
        }
}
