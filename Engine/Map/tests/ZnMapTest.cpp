// The zone map: level windows following the camera, pooled runs, the visibility pass, the draw and
// the distance and view-blocking fades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"

namespace {

// One zone over the whole map with one layer per level 1..4, named after its level.
struct StreamWorld : ZnTestWorld {
    // The four radii sort the layers onto levels 1 to 4, one each. Since z grows downwards, the
    // constant height of -100 is flat ground 100 above zero, so what gets placed depends on the
    // draws and the spacing rules and not on the shape of the land.
    explicit StreamWorld(float half = 24576.0f) : ZnTestWorld(half) {
        fake.height = [](u32, u32) { return -100.0f; };
        std::vector<ZnTestLayer> layers(4, ZnLayer());
        const float radii[4] = {12, 30, 60, 120};
        const char16_t* names[4] = {u"1", u"2", u"3", u"4"};
        for (u32 i = 0; i < 4; ++i) {
            layers[i].radiusSelf = radii[i];
            layers[i].density = 0.3f;
            layers[i].slots[0].name = names[i];
        }
        AddRect(AddDef(layers), rect[0], rect[1], rect[2], rect[3]);
    }
    // Copies the bounds, because a later update rewrites the windows in place and the tests
    // compare before with after. Each out[l] is a whole array of four i32, so sizeof gives the
    // full 16 bytes and not the size of a pointer.
    void Windows(i32 out[ZN_LEVELS][4]) const {
        for (u32 l = 0; l < ZN_LEVELS; ++l) std::memcpy(out[l], map.levels[l].window, sizeof(out[l]));
    }
    // The eye stays 1000 above zero and the target defaults to the origin, so two calls that pass
    // just x and y differ in the eye alone.
    void Go(float x, float y, float tx = 0, float ty = 0) {
        const float eye[3] = {x, y, -1000}, target[3] = {tx, ty, 0};
        ZnMapUpdate(&map, eye, target);
    }
};

bool SameWindow(const i32* a, const i32* b) {
    return std::memcmp(a, b, 4 * sizeof(i32)) == 0;
}

TEST(ZnMapStreaming, FirstUpdateOpensEveryWindowAroundTheEye) {
    StreamWorld world;
    // A new map starts with a visibility pass due. The update runs that pass and clears the flag,
    // which ZnMapDraw checks before it draws.
    EXPECT_EQ(world.map.dirty, 1u);
    world.Go(100, -100);
    EXPECT_EQ(world.map.dirty, 0u);
    i32 w[ZN_LEVELS][4];
    world.Windows(w);
    // Level 0 centres on the eye's cell rounded down to a multiple of 4: cell 1 -> 0, cell -2 -> -4.
    const i32 expect0[4] = {-24, -28, 24, 20};
    EXPECT_TRUE(SameWindow(w[0], expect0));
    // Bounds are {x0, y0, x1, y1} with the far edges excluded. At 192 units a cell the eye (100,
    // -100) lies in cell (0, -1), and level 1 takes that cell as its centre without rounding to a
    // multiple of 4, reaching 24 cells to each side.
    const i32 expect1[4] = {0 - 24, -1 - 24, 0 + 24, -1 + 24};
    EXPECT_TRUE(SameWindow(w[1], expect1));
    const i32 expect4[4] = {-11, -12, 11, 10};  // cell (0, -1) of 1536 units
    EXPECT_TRUE(SameWindow(w[4], expect4));
    EXPECT_GT(world.fake.created.size(), 0u);
}

TEST(ZnMapStreaming, SmallMovesMoveOnlyTheWindowsWhoseCellChanged) {
    StreamWorld world;
    world.Go(10, 10);
    i32 before[ZN_LEVELS][4], after[ZN_LEVELS][4];
    world.Windows(before);
    // The fake logs each creation, so an unchanged length after the short move shows that no cell
    // was populated again.
    const size_t created = world.fake.created.size();
    world.Go(106, 10);  // cell 0 -> 1 of 96: the same 192-unit cell, the same multiple of 4
    world.Windows(after);
    for (u32 l = 0; l < ZN_LEVELS; ++l) EXPECT_TRUE(SameWindow(before[l], after[l])) << l;
    EXPECT_EQ(world.fake.created.size(), created);
    world.Go(400, 10);  // cell 4: level 0 moves by 4 cells, level 1 (cell 2) and 2 (cell 1) move
    world.Windows(after);
    // At x = 400 the cells are 400/96 = 4, 400/192 = 2, 400/384 = 1, 400/768 = 0 and 400/1536 = 0.
    // Level 0 moves now because 4 is the next multiple of 4, while levels 3 and 4 are still in
    // cell 0 and must keep their bounds.
    EXPECT_EQ(after[0][0], before[0][0] + 4);
    EXPECT_EQ(after[1][0], before[1][0] + 2);
    EXPECT_EQ(after[2][0], before[2][0] + 1);
    EXPECT_TRUE(SameWindow(before[3], after[3]));
    EXPECT_TRUE(SameWindow(before[4], after[4]));
}

// Every cell of the windows of levels 1..4, in order.
std::vector<std::vector<IZones::Instance>> WindowCells(StreamWorld& world) {
    std::vector<std::vector<IZones::Instance>> out;
    // Level 0 is left out because StreamWorld gives it no layer. Cells are listed row by row, so
    // the same index in two lists names the same cell provided that the windows are equal; the
    // caller has to check the windows as well.
    for (u32 l = 1; l < ZN_LEVELS; ++l) {
        const i32* w = world.map.levels[l].window;
        for (i32 y = w[1]; y < w[3]; ++y)
            for (i32 x = w[0]; x < w[2]; ++x) out.push_back(world.Cell(l, x, y));
    }
    return out;
}

TEST(ZnMapStreaming, AMovedWindowHoldsWhatAFreshOneWould) {
    std::vector<std::vector<IZones::Instance>> moved, fresh;
    i32 movedWindows[ZN_LEVELS][4], freshWindows[ZN_LEVELS][4];
    int movedOpen = 0, freshOpen = 0;
    {
        // Each world lives in its own block, so the first is destroyed before the second is built
        // and their model counts cannot mix.
        StreamWorld world;
        world.Go(10, 10);
        // The eye goes 20 cells right and 12 down, less than the 48-cell width of the level 0
        // window. The old and new windows overlap, so this exercises a partial move in which some
        // cells are kept and others released or filled.
        world.Go(10 + 96 * 20, 10 - 96 * 12);
        world.Windows(movedWindows);
        moved = WindowCells(world);
        movedOpen = world.fake.OpenModels();
    }
    {
        StreamWorld world;
        world.Go(10 + 96 * 20, 10 - 96 * 12);
        world.Windows(freshWindows);
        fresh = WindowCells(world);
        freshOpen = world.fake.OpenModels();
    }
    for (u32 l = 0; l < ZN_LEVELS; ++l) EXPECT_TRUE(SameWindow(movedWindows[l], freshWindows[l])) << l;
    ASSERT_EQ(moved.size(), fresh.size());
    for (size_t c = 0; c < moved.size(); ++c) {
        // Sizes are asserted before the inner loop indexes both lists. Positions are then compared
        // exactly: a cell's seed comes from its zone, level and coordinates, so the route by which
        // the window reached it must not change a single bit.
        ASSERT_EQ(moved[c].size(), fresh[c].size()) << c;
        for (size_t i = 0; i < moved[c].size(); ++i) {
            EXPECT_EQ(moved[c][i].position[0], fresh[c][i].position[0]);
            EXPECT_EQ(moved[c][i].position[1], fresh[c][i].position[1]);
        }
    }
    // Every model the moved map let go was closed: as many stay open as a fresh map has.
    EXPECT_EQ(movedOpen, freshOpen);
}

TEST(ZnMapStreaming, AJumpRepopulatesEveryLevelCoarserFirst) {
    StreamWorld world;
    world.Go(10, 10);
    i32 before[ZN_LEVELS][4], after[ZN_LEVELS][4];
    world.Windows(before);
    // Clearing the log leaves just the models made by the jump, whose order is checked below.
    world.fake.created.clear();
    // x = 3850 is cell 40 of 96 units and cell 2 of 1536 units, so the jump is long enough to
    // change the coarsest window too.
    world.Go(10 + 96 * 40, 10);
    world.Windows(after);
    for (u32 l = 0; l < ZN_LEVELS; ++l) EXPECT_FALSE(SameWindow(before[l], after[l])) << l;
    // Models come level by level, 4 first.
    char16_t last = u'4';
    for (const std::u16string& name : world.fake.created) {
        EXPECT_LE(name[0], last);
        last = name[0];
    }
    // The loop above would also pass if a single level had been filled. The two ends of the list
    // show that the order really runs from level 4 down to level 1. Coarse levels must come first
    // because finer instances are tested against the coarser ones already standing.
    EXPECT_EQ(world.fake.created.front(), u"4");
    EXPECT_EQ(world.fake.created.back(), u"1");
}

TEST(ZnMapStreaming, AFixedEyeWithAMovingTargetOnlyRunsTheVisibilityPass) {
    StreamWorld world;
    world.Go(10, 10, 0, 0);
    const size_t calls = world.fake.calls.size();
    const u32 visible = world.map.drawInstances[0].Count();
    // Hiding view 0 in the fake changes what a visibility pass would find, so the instance list
    // reveals whether a pass ran: it empties if one did and keeps its count if not.
    world.fake.visible[0] = false;
    world.Go(10, 10, 500, 500);
    EXPECT_EQ(world.fake.calls.size(), calls);  // nothing created or closed
    EXPECT_EQ(world.map.dirty, 0u);
    EXPECT_GT(visible, 0u);
    EXPECT_EQ(world.map.drawInstances[0].Count(), 0u);  // the pass ran with the new bits
    EXPECT_EQ(world.map.lastTarget[0], 500.0f);
    // The same eye and target again: nothing is due.
    world.fake.visible[0] = true;
    // The bits are visible again, so a pass would refill the list. It stays empty because neither
    // eye nor target changed.
    world.Go(10, 10, 500, 500);
    EXPECT_EQ(world.map.drawInstances[0].Count(), 0u);
}

TEST(ZnMapStreaming, ReleasingAndRepopulatingReusesThePoolRuns) {
    StreamWorld world;
    world.Go(10, 10);
    u32 counts[ZN_CANDIDATES];
    // The pool sizes are taken after the first fill. If the reset did not hand its runs back
    // before populating again, the counts compared below would grow.
    for (u32 k = 0; k < ZN_CANDIDATES; ++k) counts[k] = world.map.pools[k].Count();
    ZnMapReset(&world.map);
    EXPECT_EQ(world.map.dirty, 1u);
    for (u32 k = 0; k < ZN_CANDIDATES; ++k) EXPECT_EQ(world.map.pools[k].Count(), counts[k]) << k;
    // The reset closes each model and creates it again: with N models at first, the log holds 2N
    // names while N are open. A reset that closed nothing would leave 2N open, and one that did
    // not repopulate would leave none.
    EXPECT_EQ(world.fake.OpenModels(), static_cast<int>(world.fake.created.size() / 2));
}

TEST(ZnMapStreaming, VisibilityBitsOutsideTheRowsCountAsHidden) {
    StreamWorld world(49152.0f);
    world.Go(10, 10);
    EXPECT_GT(world.map.drawInstances[0].Count(), 0u);
    // The eye far away without moving the windows: every window cell falls outside the rows.
    world.map.lastEye[0] = 48000;
    // The eye is written straight into the map, since ZnMapUpdate would move the windows along
    // with it. The larger map of this test keeps the point (48000, -48000) inside its bounds.
    world.map.lastEye[1] = -48000;
    ZnMapVisibility(&world.map);
    EXPECT_EQ(world.map.drawInstances[0].Count(), 0u);
    EXPECT_EQ(world.map.drawInstances[1].Count(), 0u);
}

TEST(ZnMapStreaming, DestroyClosesEveryModel) {
    auto* world = new StreamWorld;
    world->Go(10, 10);
    ZnFake* fake = &world->fake;
    EXPECT_GT(fake->OpenModels(), 0);
    ZnMapDestroy(&world->map);
    EXPECT_EQ(fake->OpenModels(), 0);
    // The map is initialised again because the delete runs the world's destructor, which should
    // find a live map and not one that was already destroyed.
    ZnMapInit(&world->map, world->rect, 0, 1, &world->set, &world->models);
    delete world;
}

// ---- Draw and fades ---------------------------------------------------------------------------------
struct FadeWorld : ZnTestWorld {
    IZones::Layer* layer;
    IZones::ModelInfo* info;
    // The definition is added without a rectangle, so no zone fills the window and the instances
    // are the ones Place puts there. The level follows from radiusSelf (30 gives 2, 12 gives 1)
    // and is checked against the level the test asked for, as the window and the draw distance
    // depend on it.
    FadeWorld(u32 level, float radiusSelf) {
        ZnTestLayer l = ZnLayer();
        l.radiusSelf = radiusSelf;

        AddDef({l});
        layer = &ZnDefFind(&defs, 1)->layers[0];
        EXPECT_EQ(layer->level, level);
        Open(level, -20, -20, 20, 20);
        info = ZnModelInfoGet(&models, u"bush");
        info->height = 100;
        // A placed instance is value-initialised and so uses slot 0. That slot gets its model
        // entry and fade start by hand here.
        layer->modelEntries[0] = info;
        layer->fadeStarts[0] = layer->fadeStart;
    }
    // One instance at (x, y) in an otherwise empty window of its level.
    IZones::Instance* Place(float x, float y) {
        const u32 level = layer->level;
        const float c = ZN_CELL_UNITS * static_cast<float>(1u << level);
        // floor is needed for negative positions: x = -10 on level 2 is -10/384, which must give
        // cell -1, where a plain cast would give 0.
        const i32 cx = static_cast<i32>(std::floor(x / c)), cy = static_cast<i32>(std::floor(y / c));
        IZones::Instance inst{};
        inst.level = static_cast<u8>(level);
        inst.layer = layer;
        inst.position[0] = x;
        inst.position[1] = y;
        inst.holdTimer = 1.5f;
        inst.opacity = 1;
        // Populated instances start with this stamp as well. It differs from the frame numbers the
        // tests draw with, so the first draw is not taken for a repeat of the same frame.
        inst.stamp = 0xFFFFFFFF;
        inst.model.handle = ZnFake::ModelCreate(u"bush", inst.position, 0);
        ZnMapStoreCell(&map, level, cx, cy, 1, 1, &inst);
        IZones::Instance* run = nullptr;
        u32 mask = 0;
        // The map holds its own copy of the instance. The pointer returned is to that copy, so a
        // test can watch opacity and holdTimer change while it draws; storing the same cell again
        // would replace the run.
        ZnMapCellRun(&map, level, cx, cy, &run, &mask);
        return run;
    }
    void Look(float ex, float ey, float tx, float ty) {
        // Keep the windows where they are: only the eye, target and visibility change.
        const float eye[3] = {ex, ey, -50}, target[3] = {tx, ty, -50};
        for (u32 i = 0; i < 3; ++i) {
            map.lastEye[i] = eye[i];
            map.lastTarget[i] = target[i];
        }
        map.dirty = 1;
        const float d[3] = {tx - ex, ty - ey, 0};
        map.viewDistance = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // Divides by the level distance, so eye and target must differ in x or y. The z part is 0
        // because both stand at the same height.
        for (u32 i = 0; i < 3; ++i) map.viewDir[i] = d[i] / map.viewDistance;
        ZnMapVisibility(&map);
    }
    void Draw(u32 frame, float dt = 0.1f) {
        Array<HandleRecord*> list{16};
        ZnMapDraw(&map, 0, dt, 1.0f, frame, &list);
    }
};

TEST(ZnMapFade, AnInstanceAtItsDrawDistanceIsNotDrawnAndStartsTransparent) {
    FadeWorld world(2, 30);
    const float far = ZN_DRAW_DISTANCES[2];
    const float at[3] = {far, 0, 0};
    const float origin[3] = {0, 0, 0};
    std::memcpy(world.map.lastEye, origin, sizeof(origin));
    EXPECT_EQ(ZnInstanceFadeIn(&world.map, 2, world.layer->fadeStart, at), 0.0f);
    const float near[3] = {world.layer->fadeStart, 0, 0};
    EXPECT_EQ(ZnInstanceFadeIn(&world.map, 2, world.layer->fadeStart, near), 1.0f);
    const float mid[3] = {(far + world.layer->fadeStart) / 2, 0, 0};
    EXPECT_FLOAT_EQ(ZnInstanceFadeIn(&world.map, 2, world.layer->fadeStart, mid), 0.5f);
    world.Place(far, 0);
    world.Look(0, 0, -10, 0);
    // The instance did reach the draw list, so the missing update below is due to the draw
    // distance and not to the visibility pass.
    ASSERT_EQ(world.map.drawInstances[0].Count(), 1u);
    world.Draw(1);
    EXPECT_TRUE(world.fake.Values("update0").empty());
}

TEST(ZnMapFade, ATallBushBetweenEyeAndTargetHoldsFallsAndComesBack) {
    FadeWorld world(2, 30);
    IZones::Instance* bush = world.Place(500, 0);
    world.fake.rayHits = true;
    world.Look(0, 0, 1000, 0);
    // The number must rise with each draw: a second draw with the same number has a step of 0, and
    // the timers would stand still.
    u32 frame = 1;
    // 1.5 s of holding (15 steps of 0.1), then 2 per second down to 0.2 (4 steps).
    for (u32 i = 0; i < 15; ++i) world.Draw(frame++);
    EXPECT_EQ(bush->opacity, 1.0f);
    EXPECT_NEAR(bush->holdTimer, 0.0f, 1e-5f);
    world.Draw(frame++);
    EXPECT_NEAR(bush->opacity, 0.8f, 1e-5f);
    // One draw has already taken opacity to 0.8. Three of these five bring it to 0.6, 0.4 and 0.2,
    // and the last two show that it stops there. The model receives opacity times 255, so 0.2
    // becomes 51.
    for (u32 i = 0; i < 5; ++i) world.Draw(frame++);
    EXPECT_NEAR(bush->opacity, 0.2f, 1e-5f);
    EXPECT_EQ(world.fake.Values("opacity").back(), 51.0f);
    // The view clears: 0.5 s of waiting, then 4 per second up to 1, the timer back at 1.5.
    world.fake.rayHits = false;
    for (u32 i = 0; i < 5; ++i) world.Draw(frame++);
    EXPECT_NEAR(bush->opacity, 0.2f, 1e-5f);
    // The first step after the wait adds 4 x 0.1 = 0.4, giving 0.6, and the next one reaches 1.
    world.Draw(frame++);
    EXPECT_NEAR(bush->opacity, 0.6f, 1e-5f);
    world.Draw(frame++);
    EXPECT_EQ(bush->opacity, 1.0f);
    EXPECT_EQ(bush->holdTimer, 1.5f);
    EXPECT_EQ(world.fake.Values("opacity").back(), 255.0f);
}

TEST(ZnMapFade, NothingFadesForBlockingWhenFrozenShortNearOrUnflagged) {
    struct Case {
        const char* what;
        u32 level;
        float radius;
        float height;
        u32 noFade;
        u32 frozen;
        bool inPath;
    } cases[] = {
        {"frozen", 2, 30, 100, 0, 1, true},
        {"short", 2, 30, 36, 0, 0, true},
        {"no occlusion fade", 2, 30, 100, 1, 0, true},
        {"level 1", 1, 12, 100, 0, 0, true},
        {"beside the view line", 2, 30, 100, 0, 0, false},
    };
    // Each row departs from the fading bush of the test above in one respect, and the ray keeps
    // hitting in each, so the named condition alone must hold the fade back.
    for (const auto& c : cases) {
        FadeWorld world(c.level, c.radius);
        world.info->height = c.height;
        world.info->noOcclusionFade = c.noFade;
        world.map.frozen = c.frozen;
        IZones::Instance* bush = world.Place(500, c.inPath ? 0 : 200);
        world.fake.rayHits = true;
        world.Look(0, 0, 1000, 0);
        // Thirty draws of 0.1 make 3 s, well past the 1.5 s of holding and the 0.4 s of fading, so
        // a fade that wrongly started would show.
        for (u32 f = 1; f <= 30; ++f) world.Draw(f);
        EXPECT_EQ(bush->opacity, 1.0f) << c.what;
    }
}

TEST(ZnMapFade, DistanceFadeGoesOnWhileFrozen) {
    FadeWorld world(2, 30);
    world.map.frozen = 1;
    const float start = world.layer->fadeStart, far = ZN_DRAW_DISTANCES[2];
    IZones::Instance* bush = world.Place((start + far) / 2, 0);
    // Looking away from the bush keeps it off the view line, which leaves distance as the one
    // cause of fading. Halfway between the fade start and the draw distance gives 0.5.
    world.Look(0, 0, -10, 0);
    world.Draw(1);
    EXPECT_NEAR(bush->opacity, 0.5f, 1e-4f);
}

TEST(ZnMapDraw, StepsVaryBetweenNeighboursAndTheStampKeepsAFrameOnce) {
    FadeWorld world(2, 30);
    world.Place(100, 0);
    // This lies in cell (1, 1) of 384 units while the first lies in (0, 0). In the same cell the
    // second store would have replaced the first.
    world.Place(500, 500);
    world.Look(0, 0, -10, 0);
    world.Draw(7, 1.0f);
    const auto steps = world.fake.Values("update0");
    ASSERT_EQ(steps.size(), 2u);
    // The counter starts at the frame number: 8 and 9 pick 1.0 and 1.01.
    EXPECT_FLOAT_EQ(steps[0], 1.0f);
    EXPECT_FLOAT_EQ(steps[1], 1.01f);
    // With the frame number repeated, both stamps already match and each instance advances by 0.
    // The log keeps growing, so the second draw's steps are entries 2 and 3.
    world.Draw(7, 1.0f);
    const auto again = world.fake.Values("update0");
    EXPECT_EQ(again[2], 0.0f);
    EXPECT_EQ(again[3], 0.0f);
    // Each draw advances the wind once by the step times the sway.
    EXPECT_EQ(world.fake.windSteps, (std::vector<float>{1.0f, 1.0f}));
}

TEST(ZnMapDrawDeathTest, DrawingWithAVisibilityPassDueIsAFailedCheck) {
    FadeWorld world(2, 30);
    world.map.dirty = 1;
    Array<HandleRecord*> list{16};
    // The statement runs in a child process, so the failed check ends that process and this one
    // goes on.
    EXPECT_DEATH(ZnMapDraw(&world.map, 0, 0.1f, 1.0f, 1, &list), "");
}

}  // namespace
