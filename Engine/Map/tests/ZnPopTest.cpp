// Ground-cover population: noise, slots, the ground test, orientation, the candidates of a cell with
// the generator's order, competing zones, coarser conflicts and the export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>

#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"

namespace {

TEST(ZnNoise, TableOpensWithTheFixedValuesAndStaysBelowOne) {
    // Both rows are pinned because placement is derived from this table: a changed value would
    // move instances in existing maps.
    const float row0[4] = {0.0607f, 0.5044f, 0.0287f, 0.6449f};
    const float row1[4] = {0.8260f, 0.8870f, 0.5059f, 0.0007f};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(ZN_NOISE_TABLE[0][i], row0[i]);
        EXPECT_EQ(ZN_NOISE_TABLE[1][i], row1[i]);
    }
    for (const auto& row : ZN_NOISE_TABLE)
        for (float v : row) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 0.989f);
        }
}

TEST(ZnNoise, ValueNoiseInterpolatesAndWrapsNegativeIndices) {
    const auto& T = ZN_NOISE_TABLE;
    // The row index is y and the column index is x. For x = -0.5 the floor is -1, which wraps to
    // column 15 with a fraction of 0.5, so the result lies halfway between columns 15 and 0.
    struct Case {
        float x, y, f, expected;
    } cases[] = {
        {0, 0, 1, T[0][0]},
        {1, 0, 1, T[0][1]},
        {0, 1, 1, T[1][0]},
        {-1, 0, 1, T[0][15]},  // floor, then wrapped into 0..15
        {0, -1, 1, T[15][0]},
        {16, 17, 1, T[1][0]},
        {0.5f, 0, 1, T[0][0] + 0.5f * (T[0][1] - T[0][0])},
        {2, 2, 0.5f, T[1][1]},  // the frequency scales the point first
        {-0.5f, 0, 1, T[0][15] + 0.5f * (T[0][0] - T[0][15])},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ZnValueNoise(c.x, c.y, c.f), c.expected) << c.x << "," << c.y;
}

TEST(ZnNoise, OnlyKindNoneDrawsFromTheGenerator) {
    ZnFake fake;
    RandomPm random;
    RandomPmSeed(&random, 5);
    // The draw count is not reset between kinds, so it has to stay 0 through the whole loop. A
    // kind that took a draw would shift each later number of the cell.
    for (u32 kind : {ZN_NOISE_LIGHT, ZN_NOISE_MEDIUM, ZN_NOISE_HEAVY, ZN_NOISE_CROP}) {
        ZnCandidateNoise(kind, 3, -4, &random);
        EXPECT_EQ(fake.draws, 0u) << kind;
    }
    EXPECT_EQ(ZnCandidateNoise(ZN_NOISE_CROP, 3, -4, &random), 1.0f);
    // Medium and heavy scale one sample of frequency 0.5, so their result can exceed 1. Light adds
    // a second, slower sample at 0.125 instead.
    EXPECT_FLOAT_EQ(ZnCandidateNoise(ZN_NOISE_MEDIUM, 3, -4, &random), 2.0f * ZnValueNoise(3, -4, 0.5f));
    EXPECT_FLOAT_EQ(ZnCandidateNoise(ZN_NOISE_HEAVY, 3, -4, &random), 2.5f * ZnValueNoise(3, -4, 0.5f));
    EXPECT_FLOAT_EQ(ZnCandidateNoise(ZN_NOISE_LIGHT, 3, -4, &random),
                    ZnValueNoise(3, -4, 0.5f) + ZnValueNoise(3, -4, 0.125f));
    // Scripted values are handed out ahead of the generator's own, so the noise of kind none can
    // be seen to be the draw itself.
    fake.script = {0.25f};
    EXPECT_EQ(ZnCandidateNoise(ZN_NOISE_NONE, 3, -4, &random), 0.25f);
    EXPECT_EQ(fake.draws, 1u);
}

TEST(ZnNoiseDeathTest, UnknownKindIsAFailedCheck) {
    RandomPm random;
    RandomPmSeed(&random, 5);
    EXPECT_DEATH(ZnCandidateNoise(5, 0, 0, &random), "");
}

TEST(ZnPickSlot, FirstWeightNotBelowTheDrawElseTheLast) {
    // The weights are running totals, so slot 1 owns the range above 0.2 up to and including 0.5.
    // A draw of 0.95 lies above the last total and still gets the last slot, even if that is slot
    // 0; with no slots the result is -1.
    const float weights[3] = {0.2f, 0.5f, 0.9f};
    struct Case {
        float r;
        u32 count;
        i32 slot;
    } cases[] = {{0.0f, 3, 0},  {0.2f, 3, 0}, {0.3f, 3, 1},  {0.5f, 3, 1},
                 {0.95f, 3, 2}, {0.1f, 1, 0}, {0.95f, 1, 0}, {0.5f, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(ZnPickSlot(c.r, weights, c.count), c.slot) << c.r << " " << c.count;
}

// ---- Ground test ------------------------------------------------------------------------------------
struct GroundCase {
    const char* what;
    float height;  // every sample (z grows downwards)
    u32 groundType;
    float normal[3];
    u32 flags;
    bool accepted;
};

TEST(ZnGroundTest, Table) {
    const float wl = 0;  // water level
    const float s45 = std::sqrt(0.5f);
    const float s70 = std::sin(70.0f * 3.14159265f / 180.0f), c70 = std::cos(70.0f * 3.14159265f / 180.0f);
    // Heights above the water are negative, so the default margin accepts -16 and refuses -15.
    // Flat and steep both refuse 45 degrees, so there is a band of slopes that neither flag
    // accepts.
    const GroundCase cases[] = {
        {"default 16 above the water", -16, 0, {0, 0, -1}, 0, true},
        {"default 15 above the water", -15, 0, {0, 0, -1}, 0, false},
        {"underwater skips the water test", 50, 0, {0, 0, -1}, ZN_FLAG_UNDERWATER, true},
        {"float needs ground below the water", 5, 0, {0, 0, -1}, ZN_FLAG_FLOAT, true},
        {"float on dry ground", -5, 0, {0, 0, -1}, ZN_FLAG_FLOAT, false},
        {"water-only below the water", 0, 0, {0, 0, -1}, ZN_FLAG_WATER_ONLY, true},
        {"water-deep 120 below", 120, 0, {0, 0, -1}, ZN_FLAG_WATER_DEEP, true},
        {"water-deep 119 below", 119, 0, {0, 0, -1}, ZN_FLAG_WATER_DEEP, false},
        {"ground bit 0x2 forbids", -100, 0x2, {0, 0, -1}, 0, false},
        {"override-noprop allows it", -100, 0x2, {0, 0, -1}, ZN_FLAG_OVERRIDE_NOPROP, true},
        {"special-only on special ground", -100, 0x40, {0, 0, -1}, ZN_FLAG_SPECIAL_ONLY, true},
        {"special-only on plain ground", -100, 0, {0, 0, -1}, ZN_FLAG_SPECIAL_ONLY, false},
        {"flat on level ground", -100, 0, {0, 0, -1}, ZN_FLAG_FLAT, true},
        {"flat on 45 degrees", -100, 0, {s45, 0, -s45}, ZN_FLAG_FLAT, false},
        {"steep on 45 degrees", -100, 0, {s45, 0, -s45}, ZN_FLAG_STEEP, false},
        {"steep on 70 degrees", -100, 0, {s70, 0, -c70}, ZN_FLAG_STEEP, true},
        {"steep on level ground", -100, 0, {0, 0, -1}, ZN_FLAG_STEEP, false},
    };
    ZnTestWorld world;
    for (const GroundCase& c : cases) {
        // The fake's callbacks are replaced for each row, which lets one world serve the whole
        // table.
        world.fake.height = [&](u32, u32) { return c.height; };
        world.fake.groundType = [&](u32, u32) { return c.groundType; };
        for (u32 i = 0; i < 3; ++i) world.fake.normal[i] = c.normal[i];
        const float p[2] = {100, 100};
        float normal[3];
        u32 shadowed = 9;
        EXPECT_EQ(ZnGroundTest(&world.map, p, 20, wl, c.flags, normal, &shadowed), c.accepted) << c.what;
    }
}

TEST(ZnGroundTest, OneLowSampleOfTheWindowRefuses) {
    ZnTestWorld world;
    // Samples count from the map's left and top edges; the point (100, 100) lies over column 65,
    // row 62 of the 96-unit grid of a map from -6144.
    world.fake.height = [](u32 x, u32 y) { return (x == 65 && y == 63) ? -10.0f : -100.0f; };
    // Column (100 + 6144) / 96 = 65.04 and row (6144 - 100) / 96 = 62.96, so sample (65, 63)
    // stands just 4 units away on each axis. At -10 it misses the 16-unit margin and refuses the
    // point although the ground around it is high enough. Column 70 is hundreds of units off and
    // outside the window of radius 20.
    const float p[2] = {100, 100};
    float normal[3];
    u32 shadowed = 0;
    EXPECT_FALSE(ZnGroundTest(&world.map, p, 20, 0, 0, normal, &shadowed));
    world.fake.height = [](u32 x, u32 y) { return (x == 70 && y == 63) ? -10.0f : -100.0f; };
    EXPECT_TRUE(ZnGroundTest(&world.map, p, 20, 0, 0, normal, &shadowed));
}

TEST(ZnGroundTest, OutsideTheMapOrWithoutTerrainRefusesAndShadowNeedsASmallRadius) {
    ZnTestWorld world;
    world.fake.height = [](u32, u32) { return -100.0f; };
    float normal[3];
    u32 shadowed = 0;
    // The default map reaches 6144 from the centre, so 7000 lies beyond its edge.
    const float outside[2] = {7000, 0};
    EXPECT_FALSE(ZnGroundTest(&world.map, outside, 20, 0, 0, normal, &shadowed));
    world.fake.shadowed = true;
    const float p[2] = {0, 0};
    // 76.8 is 0.8 of a 96-unit sample cell. At 80 the ground is still accepted, but the shadow is
    // reported as 0 even though the fake says shadowed.
    EXPECT_TRUE(ZnGroundTest(&world.map, p, 76.8f, 0, 0, normal, &shadowed));
    EXPECT_EQ(shadowed, 1u);
    EXPECT_EQ(normal[2], -1.0f);
    EXPECT_TRUE(ZnGroundTest(&world.map, p, 80, 0, 0, normal, &shadowed));
    EXPECT_EQ(shadowed, 0u);
    // The same point and radius passed above on this ground, so the refusal comes from the missing
    // terrain.
    world.set.terrain = nullptr;
    EXPECT_FALSE(ZnGroundTest(&world.map, p, 20, 0, 0, normal, &shadowed));
}

// ---- Orientation ------------------------------------------------------------------------------------
TEST(ZnOrient, Table) {
    ZnTestWorld world;
    const float pos[3] = {0, 0, 0};
    const float s45 = std::sqrt(0.5f);
    struct Case {
        const char* what;
        u32 flags;
        float normal[3];
        float yaw;
        float forward[3];
        float up[3];
    } cases[] = {
        {"yaw exactly 0 faces north", 0, {0, 0, -1}, 0, {0, 1, 0}, {0, 0, -1}},
        {"yaw turns the facing", 0, {0, 0, -1}, 1.5707964f, {std::cos(1.5707964f), 1, 0}, {0, 0, -1}},
        {"steep faces down the slope", ZN_FLAG_STEEP, {s45, 0, -s45}, 1.0f, {1, 0, 0}, {0, 0, -1}},
        {"steep on level ground falls back", ZN_FLAG_STEEP, {0, 0, -1}, 0, {0, 1, 0}, {0, 0, -1}},
        {"contour stands on the normal", ZN_FLAG_CONTOUR, {s45, 0, -s45}, 0, {0, -1, 0}, {s45, 0, -s45}},
    };
    // Facing is (cos yaw, sin yaw), except that a yaw of exactly 0 gives north, (0, 1, 0), and not
    // (1, 0, 0). Steep takes the level direction of the normal as its facing and stays upright;
    // contour takes the normal as up and turns the facing to fit.
    for (const auto& c : cases) {
        float f[3], u[3];
        ZnOrient(&world.map, c.flags, pos, c.normal, c.yaw, f, u);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(u[i], c.up[i], 0.01f) << c.what << " up " << i;
            EXPECT_NEAR(f[i], c.forward[i], 0.01f) << c.what << " forward " << i;
        }
        // forward is a unit vector at right angles to up
        EXPECT_NEAR(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0f, 0.01f) << c.what;
        EXPECT_NEAR(f[0] * u[0] + f[1] * u[1] + f[2] * u[2], 0.0f, 0.01f) << c.what;
    }
    // contour-lite stands on a blend of the normal (0.35) and straight up (0.65)
    float f[3], u[3];
    const float n[3] = {0.6f, 0, -0.8f};
    ZnOrient(&world.map, ZN_FLAG_CONTOUR_LITE, pos, n, 0.5f, f, u);
    // For this normal the blend is (0.21, 0, -0.93) with length 0.953, so up becomes about (0.220,
    // 0, -0.975) after it is scaled back to a unit vector.
    const float bx = 0.35f * 0.6f, bz = 0.35f * -0.8f - 0.65f;
    const float len = std::sqrt(bx * bx + bz * bz);
    EXPECT_NEAR(u[0], bx / len, 0.01f);
    EXPECT_NEAR(u[1], 0.0f, 0.01f);
    EXPECT_NEAR(u[2], bz / len, 0.01f);
    // a normal with z 0 is asked of the terrain
    world.fake.normal[0] = s45;
    // The normal passed in is all zero, so the slope seen in the result can only have come from
    // the fake terrain.
    world.fake.normal[2] = -s45;
    const float none[3] = {0, 0, 0};
    ZnOrient(&world.map, ZN_FLAG_CONTOUR, pos, none, 0.5f, f, u);
    EXPECT_NEAR(u[0], s45, 0.01f);
}

// ---- Population -------------------------------------------------------------------------------------
// A zone covering the whole map, one level-1 layer of kind "none".
struct PopWorld : ZnTestWorld {
    // The zone spans the map and has 42 as its seed, which the pinned instances and the noise
    // formula further down rely on.
    explicit PopWorld(const ZnTestLayer& layer) {
        fake.height = [](u32, u32) { return -100.0f; };
        AddRect(AddDef({layer}), rect[0], rect[1], rect[2], rect[3], 42);
    }
    std::vector<IZones::Instance> Populate(u32 level, i32 cx, i32 cy) {
        // The window holds a single cell, since its far edges are excluded. To fill the same cell
        // anew, a test must close the window first.
        Open(level, cx, cy, cx + 1, cy + 1);
        return Cell(level, cx, cy);
    }
};

// Everything placed for the cell, rounded for comparison.
std::vector<std::tuple<long, long, long, long, int>> Summary(const std::vector<IZones::Instance>& list) {
    // Positions are rounded to hundredths and facings to thousandths, so pinned values do not hang
    // on the last bits of a float. The order of the list is kept, because it is part of what is
    // compared.
    std::vector<std::tuple<long, long, long, long, int>> out;
    for (const IZones::Instance& i : list)
        out.emplace_back(std::lround(i.position[0] * 100), std::lround(i.position[1] * 100),
                         std::lround(i.forward[0] * 1000), std::lround(i.forward[1] * 1000), i.slot);
    return out;
}

TEST(ZnPopulate, FlatZoneGivesTheCheckedInInstancesAgainAfterARelease) {
    ZnTestLayer layer = ZnLayer();
    layer.density = 0.8f;
    // The weights 0.5 and 1.0 split the slot draw evenly between the two models.
    layer.slots = {{u"bush", 0.5f, 0}, {u"tree", 1.0f, 0}};
    PopWorld world(layer);
    const auto first = world.Populate(1, -3, 2);
    // Pinned: the generator's order and the seed from the zone, level and (negative) cell.
    const std::vector<std::tuple<long, long, long, long, int>> expected = {
        {-36851, 47364, -74, 997, 1},
        {-43793, 49118, -365, -931, 0},
        {-54629, 55773, -888, -460, 1},
        {-49332, 44064, -61, -998, 0},
    };
    // Four of the cell's five candidates were placed. A change to the order of draws, the seed or
    // the noise table shows up here as different positions.
    EXPECT_EQ(Summary(first), expected);
    for (const IZones::Instance& i : first) {
        EXPECT_EQ(i.level, 1);
        EXPECT_EQ(i.up[2], -1.0f);
        EXPECT_EQ(i.holdTimer, 1.5f);
        EXPECT_EQ(i.stamp, 0xFFFFFFFFu);
        EXPECT_GE(i.position[0], -3 * 192.0f);
        // Candidates may reach past the cell's right edge by a fifth of its width, 38.4 units, so
        // the bound is -345.6 and not -384.
        EXPECT_LT(i.position[0], -2 * 192.0f + 0.2f * 192);
    }
    // A null window releases the whole level. The second filling must then match the first, which
    // shows that placement depends on the seed and not on what the generator did before.
    ZnMapSetWindow(&world.map, 1, nullptr);
    EXPECT_TRUE(world.Cell(1, -3, 2).empty());
    EXPECT_EQ(Summary(world.Populate(1, -3, 2)), expected);
}

// A refused candidate stops after its density draw and skips the rest, so the total number of
// draws tells how far each candidate got.
struct DrawCase {
    const char* what;
    u8 noise;
    float scale;
    u32 drawsPerPlaced;
    u32 drawsPerRefused;  // by the density draw
};

TEST(ZnPopulate, DrawsFollowTheOrderOfThePart) {
    const DrawCase cases[] = {
        {"none: noise, density, two offsets, slot, yaw", ZN_NOISE_NONE, 0.0f, 6, 2},
        {"none with scale: one more", ZN_NOISE_NONE, 0.3f, 7, 2},
        {"crop: density, slot, yaw", ZN_NOISE_CROP, 0.0f, 3, 1},
        {"crop with scale", ZN_NOISE_CROP, 0.3f, 4, 1},
    };
    for (const DrawCase& c : cases) {
        ZnTestLayer layer = ZnLayer();
        layer.noise = c.noise;
        layer.scale = c.scale;
        PopWorld world(layer);
        world.fake.draws = 0;
        const u32 placed = static_cast<u32>(world.Populate(1, 1, 1).size());
        EXPECT_GT(placed, 0u) << c.what;
        // A cell has 5 candidates. With kind none and 3 of them placed, the count is 3 x 6 + 2 x 2
        // = 22. The sum works because the flat ground and the single zone leave the density draw
        // as the one reason for refusal.
        EXPECT_EQ(world.fake.draws, placed * c.drawsPerPlaced + (5 - placed) * c.drawsPerRefused) << c.what;
    }
    {
        // Density 0 refuses every candidate after its noise and density draws.
        ZnTestLayer layer = ZnLayer();
        layer.density = 0;
        PopWorld world(layer);
        world.fake.draws = 0;
        EXPECT_TRUE(world.Populate(1, 1, 1).empty());
        // Five candidates take a noise and a density draw each: 5 x 2 = 10.
        EXPECT_EQ(world.fake.draws, 10u);
    }
    // Noise above 1 leaves the candidate free without a density draw.
    ZnTestLayer heavy = ZnLayer();
    heavy.noise = ZN_NOISE_HEAVY;
    PopWorld world(heavy);
    world.fake.draws = 0;
    // For cell (1, 1) and seed 42 the noise is sampled at 42 ^ 1 = 43 on both axes, and one value
    // decides for the whole cell. The test works out that value itself and then expects either an
    // empty cell without draws or a filled one.
    const float n = 2.5f * ZnValueNoise(static_cast<float>(42 ^ 1), static_cast<float>(42 ^ 1), 0.5f);
    const auto list = world.Populate(1, 1, 1);
    if (n > 1) {
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(world.fake.draws, 0u);
    } else {
        EXPECT_FALSE(list.empty());
    }
}

TEST(ZnPopulate, ScaleFromTheDrawAndTheLayer) {
    // The scale is 1 + layerScale x (2 x draw - 1), so 0.2 with a draw of 0.9 gives 1.16. With
    // scale-down and a draw of 0.999 this would be 1.499, and the flag holds it at 1.
    struct Case {
        float layerScale;
        u32 flags;
        float draw;
        float expected;
    } cases[] = {{0.5f, 0, 0.5f, 1.0f},
                 {0.5f, 0, 0.0f, 0.5f},
                 {0.5f, ZN_FLAG_SCALE_DOWN, 0.999f, 1.0f},
                 {0.5f, ZN_FLAG_SCALE_DOWN, 0.0f, 0.5f},
                 {0.2f, 0, 0.9f, 1.16f}};
    for (const auto& c : cases) {
        ZnTestLayer layer = ZnLayer();
        layer.noise = ZN_NOISE_CROP;
        layer.scale = c.layerScale;
        layer.slots[0].flags = c.flags;
        PopWorld world(layer);
        // density, slot, yaw, scale for candidate 0; candidates 1..4 take real draws
        world.fake.script = {0.0f, 0.0f, 0.1f, c.draw};
        world.Populate(1, 1, 1);
        // The log has the scales in candidate order, so entry 0 belongs to the candidate that used
        // up the script.
        const auto scales = world.fake.Values("scale");
        ASSERT_FALSE(scales.empty());
        EXPECT_NEAR(scales[0], c.expected, 1e-5f) << c.layerScale << " " << c.draw;
    }
}

TEST(ZnPopulate, ScaleDownStaysWithinHalfAndOne) {
    ZnTestLayer layer = ZnLayer();
    layer.scale = 0.5f;
    layer.slots[0].flags = ZN_FLAG_SCALE_DOWN;
    PopWorld world(layer);
    // The window of 12 by 12 cells offers 720 candidates, enough draws for the bounds to mean
    // something.
    world.Open(1, -6, -6, 6, 6);
    const auto scales = world.fake.Values("scale");
    EXPECT_GT(scales.size(), 100u);
    for (float s : scales) {
        EXPECT_GE(s, 0.5f);
        EXPECT_LE(s, 1.0f);
    }
}

TEST(ZnPopulate, CropPutsOneInstancePerCandidateAtFixedOffsets) {
    ZnTestLayer layer = ZnLayer();
    layer.noise = ZN_NOISE_CROP;
    layer.radiusSelf = 12.0f;
    PopWorld world(layer);
    const auto list = world.Populate(1, -2, -1);
    // Crop has noise 1 and takes no offset draws, so on open ground each candidate is placed, and
    // entry k of the list is candidate k.
    ASSERT_EQ(list.size(), 5u);
    // Here x0 = -384, y0 = -192 and off = 76.8 - 12 = 64.8, the same for both axes.
    const float w = 192, x0 = -2 * w, y0 = -1 * w, off = 0.4f * w - 12.0f;
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(list[k].position[0], x0 + w * ZN_CANDIDATE_CORNERS[k][0] + off) << k;
        EXPECT_FLOAT_EQ(list[k].position[1], y0 + w * ZN_CANDIDATE_CORNERS[k][1] + off) << k;
    }
}

TEST(ZnPopulate, MarginWiderThanTheSquareSitsAtTheMarginFromTheCorner) {
    ZnTestLayer layer = ZnLayer();
    layer.radiusSelf = 45.0f;
    PopWorld world(layer);
    world.fake.draws = 0;
    // The same layer on level 1 has a negative span: the offsets are drawn but unused.
    IZones::Def* def = ZnDefFind(&world.defs, 1);
    // Level and radius are written after AddDef so that they need not agree: a radius of 40 is too
    // wide for level 1. The instance then stands at its candidate's corner plus the margin, with
    // no random part.
    def->layers[0].level = 1;
    def->layers[0].radiusSelf = 40.0f;  // 0.2 x 192 = 38.4 < 40
    const auto list = world.Populate(1, 0, 0);
    for (const IZones::Instance& i : list) {
        bool found = false;
        for (u32 k = 0; k < 5; ++k)
            found |= i.position[0] == 192 * ZN_CANDIDATE_CORNERS[k][0] + 40 &&
                     i.position[1] == 192 * ZN_CANDIDATE_CORNERS[k][1] + 40;
        EXPECT_TRUE(found) << i.position[0] << "," << i.position[1];
    }
    // Still 6 draws for each placed instance. Dropping the two unused offsets would shift the slot
    // and yaw draws that follow.
    EXPECT_EQ(world.fake.draws, 6 * list.size() + 2 * (5 - list.size()));
}

TEST(ZnPopulate, FirstZoneFoundTakesWhatItCanAndTheSecondTheRest) {
    ZnTestWorld world;
    world.fake.height = [](u32, u32) { return -100.0f; };
    ZnTestLayer crop = ZnLayer();
    crop.noise = ZN_NOISE_CROP;
    crop.radiusSelf = 12;
    crop.slots[0].name = u"left";
    // A copy of the first layer, so both zones would place at the same positions and the name
    // alone tells which of them won a candidate.
    ZnTestLayer other = crop;
    other.slots[0].name = u"all";
    // The zone linked last is found first in its partition cell: the left zone, which covers only
    // the western half of cell (0, 0) of level 1.
    world.AddRect(world.AddDef({other}), -1000, -1000, 1000, 1000, 2);
    world.AddRect(world.AddDef({crop}), -1000, -1000, 96, 1000, 1);
    world.Open(1, 0, 0, 1, 1);
    u32 mask = 0;
    const auto list = world.Cell(1, 0, 0, &mask);
    ASSERT_EQ(list.size(), 5u);
    // The mask has a bit for each candidate, and 0x1F means all five are taken. The second zone
    // filled exactly the candidates that the first had left.
    EXPECT_EQ(mask, 0x1Fu);
    for (const IZones::Instance& i : list) {
        // An instance has to fit into its zone with its radius of 12, so the left zone takes those
        // whose right side ends before 96. The others fall to the wide zone.
        const bool west = i.position[0] + 12 < 96;
        EXPECT_EQ(std::u16string(i.layer->modelNames[i.slot]), west ? u"left" : u"all") << i.position[0];
    }
}

TEST(ZnPopulate, LayerWithoutModelsPlacesNothing) {
    ZnTestLayer empty = ZnLayer();
    empty.slots.clear();
    PopWorld world(empty);
    world.fake.draws = 0;
    EXPECT_TRUE(world.Populate(1, 0, 0).empty());
    // No draw is made at all: the layer is passed over before its first candidate.
    EXPECT_EQ(world.fake.draws, 0u);
}

TEST(ZnPopulate, FloatStandsAtTheWaterLevel) {
    ZnTestWorld world;
    world.fake.height = [](u32, u32) { return 300.0f; };
    world.fake.altitude = 300.0f;
    ZnTestLayer layer = ZnLayer();
    layer.slots[0].flags = ZN_FLAG_FLOAT;
    // The last argument is the water level. The ground at 300 lies 50 below it, as z grows
    // downwards, so the float test passes and the instance is put at 250 instead of on the ground.
    world.AddRect(world.AddDef({layer}), world.rect[0], world.rect[1], world.rect[2], world.rect[3], 3,
                  250.0f);
    world.Open(1, 0, 0, 1, 1);
    const auto list = world.Cell(1, 0, 0);
    ASSERT_FALSE(list.empty());
    for (const IZones::Instance& i : list) EXPECT_EQ(i.position[2], 250.0f);
}

// ---- Coarser conflicts ------------------------------------------------------------------------------
IZones::Instance Tree(const IZones::Layer* layer, float x, float y) {
    // The conflict test needs the position and the layer's radii; the remaining members stay zero.
    IZones::Instance t{};
    t.level = 2;
    t.layer = layer;
    t.position[0] = x;
    t.position[1] = y;
    return t;
}

TEST(ZnCoarserConflict, ParentCellAndTheNeighboursReachingCandidates) {
    ZnTestWorld world;
    ZnTestLayer treeLayer = ZnLayer();
    treeLayer.radiusSelf = 30;
    treeLayer.radiusLower = 50;
    world.AddDef({treeLayer});
    const IZones::Layer* layer = &ZnDefFind(&world.defs, 1)->layers[0];
    world.Open(2, -4, -4, 4, 4);
    // A tree in level-2 cell (0, 0) (384 units).
    const IZones::Instance tree = Tree(layer, 100, 100);
    // Arguments are the instance count and then the mask of taken candidates; 0x4 makes this tree
    // candidate 2. Trees are stored by hand so that their positions can be chosen exactly.
    ZnMapStoreCell(&world.map, 2, 0, 0, 1, 0x4, &tree);
    struct Case {
        float x, y, m;
        i32 cx, cy;
        bool conflict;
    } cases[] = {
        {100, 159, 10, 0, 0, true},     // within 50 + 10
        {100, 161, 10, 0, 0, false},    // beyond
        {100, 100, 10, 1, 1, true},     // another quadrant of the same parent
        {-100, 100, 10, -1, 0, false},  // a cell of another parent
    };
    // The limit is the tree's radiusLower of 50 plus the margin of 10. From the tree at y = 100,
    // the point at 159 is 59 away and conflicts, and the one at 161 is 61 away and does not.
    // Level-1 cells (0, 0) and (1, 1) share the parent (0, 0).
    for (const auto& c : cases) {
        const float p[2] = {c.x, c.y};
        EXPECT_EQ(ZnCoarserConflict(&world.map, p, c.m, 1, c.cx, c.cy), c.conflict) << c.x << "," << c.y;
    }
    // Candidate 0 of cell (0, -1) reaches up into the bottom-right quadrant (q = 1) of parent (0, 0)...
    const IZones::Instance below = Tree(layer, 300, 10);
    // Cell (0, -1) ends at y = 0, but its instance stands at y = 10, over the edge and inside the
    // parent of the tested point. It is 30 away, with a limit of 55.
    ZnMapStoreCell(&world.map, 2, 0, -1, 1, 0x1, &below);
    const float p1[2] = {300, 40};
    EXPECT_TRUE(ZnCoarserConflict(&world.map, p1, 5, 1, 1, 0));
    // ...not when the neighbour's first instance is not its candidate 0.
    ZnMapStoreCell(&world.map, 2, 0, -1, 1, 0x4, &below);
    // The position is the same as before, yet the mask now calls it candidate 2, and that
    // candidate is not looked up from this quadrant.
    EXPECT_FALSE(ZnCoarserConflict(&world.map, p1, 5, 1, 1, 0));
    // Candidate 1 of cell (-1, 0) reaches right into the bottom-left quadrant (q = 0): its second
    // instance when candidate 0 is taken too.
    IZones::Instance left[2] = {Tree(layer, -300, 300), Tree(layer, 10, 100)};
    ZnMapStoreCell(&world.map, 2, -1, 0, 2, 0x3, left);
    // The tree of cell (0, 0) is 60 away from this point, beyond the limit of 55, so a conflict
    // can come from the neighbour's instance at (10, 100) alone.
    const float p0[2] = {40, 100};
    EXPECT_TRUE(ZnCoarserConflict(&world.map, p0, 5, 1, 0, 0));
    // Mask 0x5 makes the second instance candidate 2 instead of 1. The run has no gaps, so an
    // instance's place in it says nothing about its candidate without the mask.
    ZnMapStoreCell(&world.map, 2, -1, 0, 2, 0x5, left);
    EXPECT_FALSE(ZnCoarserConflict(&world.map, p0, 5, 1, 0, 0));
}

TEST(ZnCoarserConflict, GrassIsNotPlacedInsideACoarserTree) {
    ZnTestWorld world;
    world.fake.height = [](u32, u32) { return -100.0f; };
    ZnTestLayer tree = ZnLayer();
    tree.radiusSelf = 30;  // level 2
    tree.radiusLower = 150;
    tree.noise = ZN_NOISE_CROP;
    tree.slots[0].name = u"tree";
    ZnTestLayer grass = ZnLayer();
    grass.radiusSelf = 12;  // level 1
    grass.noise = ZN_NOISE_CROP;
    grass.slots[0].name = u"grass";
    world.AddRect(world.AddDef({tree, grass}), world.rect[0], world.rect[1], world.rect[2], world.rect[3]);
    // The trees must be opened before the grass, since the grass is tested against the trees
    // already standing. Their window reaches 1152 units and the grass window 768, so grass near
    // the edge also has its neighbours.
    world.Open(2, -3, -3, 3, 3);
    world.Open(1, -4, -4, 4, 4);
    u32 grassCount = 0;
    for (i32 y = -4; y < 4; ++y)
        for (i32 x = -4; x < 4; ++x)
            for (const IZones::Instance& g : world.Cell(1, x, y)) {
                ++grassCount;
                for (i32 ty = -3; ty < 3; ++ty)
                    for (i32 tx = -3; tx < 3; ++tx)
                        for (const IZones::Instance& t : world.Cell(2, tx, ty)) {
                            const float dx = g.position[0] - t.position[0],
                                        dy = g.position[1] - t.position[1];
                            // 162 is the tree's radiusLower of 150 plus the grass radius of 12.
                            // Squares are compared, so no root is needed.
                            EXPECT_GE(dx * dx + dy * dy, 162.0f * 162.0f) << x << "," << y;
                        }
            }
    // Crop on flat ground would place each of the 8 x 8 x 5 = 320 candidates, so a smaller count
    // shows that the trees did push grass out.
    EXPECT_LT(grassCount, 8u * 8u * 5u);
}

// ---- Export -----------------------------------------------------------------------------------------
TEST(ZnExport, FromLevelTwoGivesLevelsTwoToFourOnceAndRestoresTheWindows) {
    ZnTestWorld world(3072.0f);
    world.fake.height = [](u32, u32) { return -100.0f; };
    std::vector<ZnTestLayer> layers(4, ZnLayer());
    const float radii[4] = {12, 30, 60, 120};  // levels 1 to 4
    const char16_t* names[4] = {u"l1", u"l2", u"l3", u"l4"};
    for (u32 i = 0; i < 4; ++i) {
        layers[i].radiusSelf = radii[i];
        layers[i].density = 0.5f;
        // The slot draw goes to the named model up to 0.7 and to the one marked no-shadow above
        // that. The latter must be missing from the export, as the names checked below show.
        layers[i].slots = {{names[i], 0.7f, 0}, {u"hidden", 1.0f, ZN_FLAG_NOSHADOW}};
    }
    world.AddRect(world.AddDef(layers), -2000, -2500, 2600, 1800);
    const float eye[3] = {100, 100, -500}, target[3] = {0, 0, 0};
    ZnMapUpdate(&world.map, eye, target);
    std::vector<std::vector<IZones::Instance>> before[ZN_LEVELS];
    i32 windows[ZN_LEVELS][4];
    for (u32 l = 0; l < ZN_LEVELS; ++l) {
        for (u32 i = 0; i < 4; ++i) windows[l][i] = world.map.levels[l].window[i];
        // Cells are saved row by row, and the comparison after the export walks them in the same
        // order with its own counter.
        for (i32 y = windows[l][1]; y < windows[l][3]; ++y)
            for (i32 x = windows[l][0]; x < windows[l][2]; ++x) before[l].push_back(world.Cell(l, x, y));
    }
    Array<ZnExportRecord> out{16};
    // The second argument is the lowest level to export and the third keeps obstacles alone when
    // it is 1.
    ZnExportAll(&world.map, 2, 0, &out);
    EXPECT_GT(out.Count(), 0u);
    std::set<std::tuple<float, float, const char16_t*>> seen;
    for (const ZnExportRecord& r : out) {
        const std::u16string name(r.name);
        EXPECT_TRUE(name == u"l2" || name == u"l3" || name == u"l4");
        EXPECT_TRUE(seen.insert({r.position[0], r.position[1], r.name}).second) << "exported twice";
    }
    EXPECT_EQ(world.set.exportTarget, nullptr);
    // The export used the windows for its own filling and then restored them, so the draw lists
    // are out of date and a visibility pass is due before the next draw.
    EXPECT_EQ(world.map.dirty, 1u);
    for (u32 l = 0; l < ZN_LEVELS; ++l) {
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(world.map.levels[l].window[i], windows[l][i]);
        u32 n = 0;
        for (i32 y = windows[l][1]; y < windows[l][3]; ++y)
            for (i32 x = windows[l][0]; x < windows[l][2]; ++x)
                EXPECT_EQ(Summary(world.Cell(l, x, y)), Summary(before[l][n++])) << l << " " << x << "," << y;
    }
    // Every exported instance also stands in play when its cell is in a window.
    u32 level2 = 0;
    for (const auto& cell : before[2])
        for (const IZones::Instance& i : cell)
            if (std::u16string(i.layer->modelNames[i.slot]) == u"l2") ++level2;
    u32 exported2 = 0;
    for (const ZnExportRecord& r : out) exported2 += std::u16string(r.name) == u"l2";
    // The export covers the whole map while the window may cover less, so it can have more level-2
    // instances but not fewer.
    EXPECT_GE(exported2, level2);
}

TEST(ZnExport, AMapWithoutTerrainExportsNoGroundCover) {
    ZnTestWorld world(3072.0f, false);
    ZnTestLayer layer = ZnLayer(30);
    layer.noise = ZN_NOISE_CROP;
    world.AddRect(world.AddDef({layer}), -3072, -3072, 3072, 3072);
    Array<ZnExportRecord> out{16};
    // Crop would place something in each cell, so an empty result comes from the missing terrain.
    // The export target must be cleared on this path too.
    ZnExportAll(&world.map, 1, 0, &out);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(world.set.exportTarget, nullptr);
}

TEST(ZnExport, ObstaclesOnlyKeepsInstancesWithAnObstacleSize) {
    ZnTestWorld world(3072.0f);
    world.fake.height = [](u32, u32) { return -100.0f; };
    ZnTestLayer a = ZnLayer(30, {{u"rock", 1.0f, 0}}), b = ZnLayer(30, {{u"fern", 1.0f, 0}});
    world.AddRect(world.AddDef({a}), -1500, -1500, 0, 1500);
    world.AddRect(world.AddDef({b}), 0, -1500, 1500, 1500);
    // The sizes are set in the table before the export, which reads them from there. The rock zone
    // takes the western half and the fern zone the eastern half.
    ZnModelInfoGet(&world.models, u"rock")->obstacleRadius = 8;
    ZnModelInfoGet(&world.models, u"fern")->obstacleRadius = 0;
    Array<ZnExportRecord> all{16}, obstacles{16};
    ZnExportAll(&world.map, 2, 0, &all);
    ZnExportAll(&world.map, 2, 1, &obstacles);
    u32 rocks = 0;
    for (const ZnExportRecord& r : all) rocks += std::u16string(r.name) == u"rock";
    EXPECT_GT(rocks, 0u);
    // Fewer rocks than records means that ferns were exported as well, so the obstacle filter has
    // something to remove.
    EXPECT_LT(rocks, all.Count());
    EXPECT_EQ(obstacles.Count(), rocks);
    for (const ZnExportRecord& r : obstacles) {
        EXPECT_EQ(std::u16string(r.name), u"rock");
        // The exported size follows the instance's scale: a rock scaled by 1.1 has 8 x 1.1 = 8.8.
        EXPECT_FLOAT_EQ(r.size, 8 * r.scale);
    }
    EXPECT_EQ(world.fake.OpenModels(), 0);  // exporting creates no models
}

}  // namespace

namespace {

// ---- On a real terrain ------------------------------------------------------------------------------
// The terrain's own grids answer the sample window, altitude and normal; models stay fake.
struct TerrainWorld : ZnTestWorld {
    trntest::GridWorld grid;
    // Kept as a member because ZnSetServices is given its address, so it has to last as long as
    // the world does.
    ZnServices mixed;
    TerrainWorld(const std::function<float(u32, u32)>& height) : ZnTestWorld(3072.0f) {
        grid.Create(2, 2, height, 0, -3072.0f, 3072.0f);
        set.terrain = &grid.terrain;
        mixed = fake.services;
        // Setting null puts the real services back, which is how the next line gets hold of them.
        // The fake's table is copied before that, and the mixed one is installed afterwards.
        ZnSetServices(nullptr);
        const ZnServices* real = ZnGetServices();
        mixed.altitude = real->altitude;
        mixed.surfaceNormal = real->surfaceNormal;
        mixed.visitSamples = real->visitSamples;
        ZnSetServices(&mixed);
    }
    // This body runs before the grid is destroyed, and ZnTestWorld's destructor runs after that.
    // Clearing the pointer here keeps the base from seeing a terrain that is gone.
    ~TerrainWorld() { set.terrain = nullptr; }
    u32 CountIn(float x0, float y0, float x1, float y1) {
        u32 n = 0;
        // Counts within the open level-1 window, so a box that reaches past the window is cut to
        // it. The box excludes its upper edges.
        const i32* w = map.levels[1].window;
        for (i32 y = w[1]; y < w[3]; ++y)
            for (i32 x = w[0]; x < w[2]; ++x)
                for (const IZones::Instance& i : Cell(1, x, y))
                    n += i.position[0] >= x0 && i.position[0] < x1 && i.position[1] >= y0 &&
                         i.position[1] < y1;
        return n;
    }
};

TEST(ZnRealTerrain, WaterMarginAndGroundTypesComeFromTheTerrainGrids) {
    // Sample columns from the west edge, rows from the north edge: the east half (columns above 40)
    // lies only 10 above the water at 0, the rest 100 above it.
    TerrainWorld world([](u32 x, u32) { return x > 40 ? -10.0f : -100.0f; });
    // Ground type 1 forbids ground cover; it covers the north-west quarter (rows below 24, columns
    // below 24).
    const u32 types[2] = {0, 0x2};
    const u8 bytes[2] = {0, 1};
    TrnMapSetGroundTypes(&world.grid.terrain.map, 2, types);
    TrnMapSetGroundBytes(&world.grid.terrain.map, 2, bytes);
    // The 24 rows and columns reach in to x = -3072 + 24 x 96 = -768 and y = 768. The box checked
    // below starts at 1000 from the centre, which leaves room for samples that straddle the
    // border.
    for (u32 y = 0; y < 24; ++y)
        for (u32 x = 0; x < 24; ++x) *TrnGridSampleAt(&world.grid.terrain.map.ground, x, y) = 1;
    ZnTestLayer layer = ZnLayer();
    layer.noise = ZN_NOISE_CROP;
    world.AddRect(world.AddDef({layer}), -3072, -3072, 3072, 3072, 5, 0.0f);
    world.Open(1, -12, -12, 12, 12);
    // This box has neither low ground nor the forbidden type. It shows that the layer does place
    // instances, so the zeros that follow mean refusal.
    EXPECT_GT(world.CountIn(-1000, -3072, 0, 0), 50u);
    EXPECT_EQ(world.CountIn(1000, -3072, 3072, 3072), 0u);   // too near the water
    EXPECT_EQ(world.CountIn(-3072, 1000, -1000, 3072), 0u);  // forbidden ground
    for (i32 y = -12; y < 12; ++y)
        for (i32 x = -12; x < 12; ++x)
            for (const IZones::Instance& i : world.Cell(1, x, y)) EXPECT_FLOAT_EQ(i.position[2], -100.0f);
}

TEST(ZnRealTerrain, SteepLayersStandOnlyOnSlopesFacingDownThem) {
    // Heights grow by 200 a sample eastwards: a slope of about 64 degrees falling east.
    TerrainWorld world([](u32 x, u32) { return -5000.0f + 200.0f * static_cast<float>(x); });
    ZnTestLayer layer = ZnLayer();
    layer.noise = ZN_NOISE_CROP;
    // Within the window the heights run from -200 to 3000, largely below the water at 0. The
    // underwater flag drops the water test, so the slope alone decides.
    layer.slots[0].flags = ZN_FLAG_STEEP | ZN_FLAG_UNDERWATER;
    world.AddRect(world.AddDef({layer}), -3072, -3072, 3072, 3072, 5, 0.0f);
    world.Open(1, -4, -4, 4, 4);
    u32 n = 0;
    for (i32 y = -4; y < 4; ++y)
        for (i32 x = -4; x < 4; ++x)
            for (const IZones::Instance& i : world.Cell(1, x, y)) {
                ++n;
                // z grows downwards and increases to the east, so east is downhill and the facing
                // must point along +x while the instance stays upright.
                EXPECT_GT(i.forward[0], 0.99f);  // down the slope
                EXPECT_EQ(i.up[2], -1.0f);
            }
    // Crop fills each of the 5 candidates in 64 cells, so 320 shows that the steep test refused
    // none of them at about 64 degrees.
    EXPECT_EQ(n, 8u * 8u * 5u);
}

}  // namespace
