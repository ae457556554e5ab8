/*
 * Drives whole update frames over small terrains and checks what they queue, what they spend and
 * when the results become visible. A frame takes the camera, releases and requests chunks as the
 * window moves and then, unless its run argument is 0, pumps queued tasks within a budget.
 * Requests number their tasks with a rising key, older keys run first, and finished chunks wait
 * until they can be swapped in as models. Tests use run 0 to look at queues before they are worked
 * off, and pumps of 1000 units to stop in the middle of the work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

namespace {

using trntest::UpdateWorld;

// Waves plus a step of 0 to 10 units that changes from sample to sample, which gives triangulation
// far more to do than the plane of Flat. Heights stay between -150 and -60.
float Rolling(u32 x, u32 y) {
    return -100.0f - 40.0f * std::sin(0.37f * float(x)) * std::cos(0.23f * float(y)) -
           float((x * 7 + y * 3) % 11);
}
float Flat(u32, u32) {
    return -100.0f;
}

// The chunks that have a record in the table, whether or not they are loaded yet, in a form that
// compares directly with RectCells.
std::set<std::pair<u32, u32>> Records(UpdateWorld& w) {
    std::set<std::pair<u32, u32>> out;
    for (u32 y = 0; y < w.ny; ++y)
        for (u32 x = 0; x < w.nx; ++x)
            if (w.At(x, y)) out.insert({x, y});
    return out;
}
// x1 and y1 are exclusive, so a rect with x0 == x1 gives the empty set.
std::set<std::pair<u32, u32>> RectCells(const TrnRect& r) {
    std::set<std::pair<u32, u32>> out;
    for (u32 y = r.y0; y < r.y1; ++y)
        for (u32 x = r.x0; x < r.x1; ++x) out.insert({x, y});
    return out;
}
// Light tasks over the window keep the pump busy, so each frame shows its budget.
void KeepBusy(UpdateWorld& w) {
    // A relight queues work for chunks that are already built, so an idle terrain has something to
    // spend a budget on without any camera movement.
    TrnUpdateRefresh(&w.terrain, w.update.window, TRN_REFRESH_RELIGHT);
}

// ---- Budgets

struct BudgetCase {
    const char* name;
    u32 mode;
    // `jump` moves the camera before the measured frames. `urgent` marks the chunk under the
    // camera as waiting before each of them. `deferFirst` lets the jump happen in a frame that
    // pumps nothing, so its effect has to carry over to the next one.
    bool jump, urgent, deferFirst;
    std::vector<i32> budgets;  // of the frames after the settling one
};

TEST(TrnUpdateBudget, FramesPayTheBudgetOfTheirMovementModeAndUrgency) {
    const BudgetCase cases[] = {
        {"still", 0, false, false, false, {3000, 3000}},
        {"jump", 0, true, false, false, {5000000, 3000}},
        {"urgent", 0, false, true, false, {10000, 10000}},
        {"deferred jump", 0, true, false, true, {5000000, 3000}},
        {"mode 1", 1, false, false, false, {5000, 5000}},
        {"mode 2", 2, false, false, false, {5000000, 5000000}},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateWorld w;
        w.Create(6, 6, Flat);
        TrnSetUpdateMode(&w.terrain, c.mode);
        Vec3 at = w.CentreOf(1.25f, 1.25f);
        w.RunUntilIdle(at, 50);
        ASSERT_TRUE(w.Idle());
        // Both positions lie over chunk (1, 1), so the camera changes no chunk. The move is 0.55
        // of a 3072-unit chunk, past the 1536 units up to which a move is no jump.
        if (c.jump) at = w.CentreOf(1.25f, 1.8f);  // 1720 units
        if (c.deferFirst) {
            // With run 0 the jump raises the boost but nothing spends it. The small step that
            // follows must not lower it, so the first frame that pumps still gets 5000 * 1000
            // units.
            w.Frame(at, 0);
            at.x += 1.0f;  // a small step: its own boost is 3
        }
        std::vector<i32> seen;
        for (size_t f = 0; f < c.budgets.size(); ++f) {
            KeepBusy(w);
            // Swap-ins clear the waiting flag: the near chunk beside the camera waits anew.
            if (c.urgent) w.At(1, 1)->flags |= TRN_CHUNK_NEAR_WAITING;
            w.Frame(at);
            // One entry a frame: {5000000, 3000} shows that a jump's boost lasts for a single
            // pumping frame and that the next is back at the budget of a still camera.
            seen.push_back(w.update.lastBudget);
            EXPECT_LE(w.update.lastSpent, w.update.lastBudget);
        }
        EXPECT_EQ(seen, c.budgets);
    }
}

TEST(TrnUpdateBudget, AJumpOfExactly1536UnitsIsNoJump) {
    UpdateWorld w;
    w.Create(4, 4, Flat);
    Vec3 at = w.CentreOf(1.25f, 1.25f);
    w.RunUntilIdle(at, 50);
    // Half a chunk. The camera goes from x = 3840 to 5376, both exact as floats, so the distance
    // is exactly 1536 and tests that the limit itself is still no jump.
    at.x += 1536.0f;
    KeepBusy(w);
    w.Frame(at);
    EXPECT_EQ(w.update.lastBudget, 3000);
}

TEST(TrnUpdateBudget, ANonFiniteCameraChangesNothingThatFrame) {
    UpdateWorld w;
    w.Create(4, 4, Flat);
    const Vec3 at = w.CentreOf(2, 2);
    w.RunUntilIdle(at, 50);
    const TrnRect window = w.update.window;
    const u32 boost = w.update.boost, key = w.update.keyCounter;
    // Both a bad x and a bad z must be refused before anything is stored: the last good camera,
    // the boost, the request key and the window stay. Run 0 keeps the pump out of it, so a changed
    // boost could only come from the camera handling.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        w.Frame({bad, at.y, at.z}, 0);
        w.Frame({at.x, at.y, bad}, 0);
        EXPECT_EQ(w.update.camera.x, at.x);
        EXPECT_EQ(w.update.camera.z, at.z);
        EXPECT_EQ(w.update.boost, boost);
        EXPECT_EQ(w.update.keyCounter, key);
        EXPECT_EQ(std::make_pair(window.x0, window.x1),
                  std::make_pair(w.update.window.x0, w.update.window.x1));
    }
}

TEST(TrnUpdateControls, ViewRadiusIsRoundedAndKeptBetween3And8) {
    // Distance over the 3072-unit chunk size, rounded to the nearest whole number and then
    // clamped: 9000 / 3072 = 2.93 gives 3, 13900 / 3072 = 4.52 gives 5, and 30000 / 3072 = 9.77 is
    // cut to 8. Infinity and NaN must end at 8 too.
    const std::pair<float, u32> cases[] = {
        {0.0f, 3},     {-5000.0f, 3}, {9000.0f, 3}, {12288.0f, 4}, {13900.0f, 5},
        {24576.0f, 8}, {30000.0f, 8}, {1e30f, 8},   {INFINITY, 8}, {NAN, 8},
    };
    UpdateWorld w;
    w.Create(1, 1, Flat);
    for (const auto& [distance, radius] : cases) {
        // Starting each case from radius 8 makes a smaller result prove that the second call took
        // effect, even where the previous case expected the same number.
        TrnSetViewRadius(&w.terrain, 24576.0f);
        TrnSetViewRadius(&w.terrain, distance);
        EXPECT_EQ(w.update.viewRadius, radius) << distance;
    }
}

TEST(TrnUpdateControls, PausedTerrainRunsNothingAndUntilTriangulatedStillDoes) {
    UpdateWorld w;
    w.Create(2, 2, Rolling);
    TrnSetUpdating(&w.terrain, 0);
    w.Frame(w.CentreOf(1, 1));
    // Pausing stops the pump but not the requests: the first frame still queues tasks for the
    // window, and the second leaves their number as it is.
    const u32 queued = w.terrain.tasks.total;
    ASSERT_GT(queued, 0u);
    w.Frame(w.CentreOf(1, 1));
    EXPECT_EQ(w.terrain.tasks.total, queued);
    TrnChunk* c = w.At(1, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->flags & TRN_CHUNK_NEVER_TRIANGULATED);
    // Replaces the boost left unspent by the paused frames with the 3 of a still camera, so the
    // wait below does not start out with a jump's budget.
    w.update.boost = 3;
    TrnUpdateUntilTriangulated(&w.terrain, c, 1);
    EXPECT_FALSE(c->flags & TRN_CHUNK_NEVER_TRIANGULATED);
    // Waiting for one chunk works in spite of the pause, and must leave the pause in force for the
    // frames after it.
    EXPECT_TRUE(w.update.flags & TRN_UPDATE_PAUSED);
    TrnSetUpdating(&w.terrain, 1);
    EXPECT_LE(w.RunUntilIdle(w.CentreOf(1, 1), 100), 100u);
}

TEST(TrnUpdateControls, UntilTriangulatedStopsWhenNoTaskIsLeft) {
    UpdateWorld w;
    w.Create(2, 2, Flat);
    // A record acquired directly starts as never triangulated and has no tasks behind it. A wait
    // that looked at the flag alone would not end here, so an empty queue has to end it as well.
    TrnChunk* c = TrnChunkAcquire(&w.terrain.chunks, 0, 0);
    ASSERT_TRUE(c->flags & TRN_CHUNK_NEVER_TRIANGULATED);
    TrnUpdateUntilTriangulated(&w.terrain, c, 1);  // nothing queued: returns
    EXPECT_TRUE(c->flags & TRN_CHUNK_NEVER_TRIANGULATED);
}

TEST(TrnUpdateControls, ApplyingTheSamePreferencesTwiceRequestsTheWindowOnce) {
    UpdateWorld w;
    w.Create(2, 2, Rolling);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1, 1), 60), 60u);
    const u32 detail = w.terrain.texSet.detail;
    const u32 key = w.update.keyCounter;
    // Choose a value that differs from the current detail, since applying an unchanged preference
    // requests nothing, as the second apply below shows.
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, detail == 2 ? 1 : 2);
    // Paused, the flush runs nothing and the requests stay to be counted.
    TrnSetUpdating(&w.terrain, 0);
    TrnPrefsApply(&w.terrain);
    EXPECT_EQ(w.update.keyCounter, key + 1);
    const u32 queued = w.terrain.tasks.total;
    EXPECT_GT(queued, 0u);
    TrnPrefsApply(&w.terrain);
    EXPECT_EQ(w.update.keyCounter, key + 1);
    EXPECT_EQ(w.terrain.tasks.total, queued);
    TrnSetUpdating(&w.terrain, 1);
    EXPECT_LE(w.RunUntilIdle(w.CentreOf(1, 1), 100), 100u);
    // Preferences are set without naming a terrain and so outlive this one. Put the value back to
    // 0 for the tests that run later in the same process.
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 0);
}

// ---- Window

struct MoveCase {
    const char* name;
    u32 fromX, fromY, toX, toY;
    u32 released, requested;
};

TEST(TrnUpdateWindow, MovingOneChunkReleasesAndRequestsOnlyTheDifference) {
    // The window reaches 8 chunks each way, 17 a side, and is clipped to the 40 x 40 terrain. From
    // column 2 it covers 0 to 10 and from column 3 it covers 0 to 11, so nothing is released and
    // one column of 17 is requested. A diagonal step keeps 16 * 16 of 17 * 17 chunks, which leaves
    // 289 - 256 = 33 each way.
    const MoveCase cases[] = {
        {"east in the middle", 20, 20, 21, 20, 17, 17},
        {"east near the west edge", 2, 20, 3, 20, 0, 17},
        {"east at the east edge", 33, 20, 34, 20, 17, 0},
        {"south near the south edge", 20, 30, 20, 31, 17, 17},
        {"diagonal", 20, 20, 21, 21, 33, 33},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateWorld w;
        w.Create(40, 40, Flat);
        w.Frame(w.CentreOf(float(c.fromX) + 0.5f, float(c.fromY) + 0.5f), 0);
        const auto before = Records(w);
        EXPECT_EQ(before, RectCells(w.update.window));
        // No frame here pumps, so each chunk in the window still has its build task. The count can
        // change only by the releases, which must take their tasks along, and by the new requests.
        const u32 builds = w.terrain.tasks.counts[TRN_TASK_BUILD];
        w.Frame(w.CentreOf(float(c.toX) + 0.5f, float(c.toY) + 0.5f), 0);
        const auto after = Records(w);
        EXPECT_EQ(after, RectCells(w.update.window));
        u32 released = 0, requested = 0;
        for (const auto& p : before) released += after.count(p) ? 0 : 1;
        for (const auto& p : after) requested += before.count(p) ? 0 : 1;
        EXPECT_EQ(released, c.released);
        EXPECT_EQ(requested, c.requested);
        EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_BUILD], builds - released + requested);
        EXPECT_EQ(w.update.cameraChunkX, i32(c.toX));
    }
}

TEST(TrnUpdateWindow, ACameraOffTheTerrainLoadsNothingAndComingBackLoadsTheWindow) {
    UpdateWorld w;
    w.Create(3, 3, Flat);
    w.Frame({-40000.0f, 0.0f, 0.0f}, 0);
    EXPECT_TRUE(Records(w).empty());
    EXPECT_EQ(w.update.window.x1, 0u);
    w.Frame(w.CentreOf(0.5f, 0.5f), 0);
    EXPECT_EQ(Records(w).size(), 9u);
    // These values are finite, so the camera is accepted, yet far too large for a chunk number.
    // The window must come out empty and the nine builds queued just before must go with their
    // chunks.
    w.Frame({1e30f, -1e30f, 0.0f}, 0);
    EXPECT_TRUE(Records(w).empty());
    EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_BUILD], 0u);
}

TEST(TrnUpdateWindow, ReleasingABuildAtStage1PopsIt) {
    UpdateWorld w;
    w.Create(2, 2, Rolling);
    TrnUpdateRequest(&w.terrain, {0, 0, 1, 1}, 0);
    // Both steps together would cost 120 + 970 = 1090, more than the 1000 units given, so the
    // build stops between its stages and its task stays in the queue.
    TrnUpdatePump(&w.terrain, 1);  // 1000 units: stage 0 (120), not the patch data (970)
    TrnChunk* c = w.At(0, 0);
    ASSERT_TRUE(c->flags & TRN_CHUNK_BUILD_STAGE1);
    ASSERT_EQ(w.terrain.tasks.counts[TRN_TASK_BUILD], 1u);
    TrnUpdateRelease(&w.terrain, {0, 0, 1, 1});
    EXPECT_EQ(w.At(0, 0), nullptr);
    EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_BUILD], 0u);
    EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_PREDECIMATE], 0u);
    EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_TEXTURE], 0u);
    // The shared buffer must not go on naming a released chunk. A fill for the chunk it names is
    // skipped, so a new record at the same place could otherwise be left with old vertices.
    EXPECT_EQ(w.update.sharedX, TRN_NO_CHUNK);
    // The decimate task runs over an empty list and the queues drain.
    TrnUpdatePump(&w.terrain, 5000);
    EXPECT_EQ(w.terrain.tasks.total, 0u);
}

TEST(TrnUpdateWindow, ReleasingATextureInProgressPopsItAndUnlinksNeighbours) {
    UpdateWorld w;
    w.Create(2, 1, Rolling);
    TrnUpdateRequest(&w.terrain, {0, 0, 2, 1}, 0);
    // Small pumps stop as soon as chunk (1, 0) is in the middle of its texture task. The limit of
    // 200 ends the loop if that state is never reached, and the assertion after it then fails.
    for (u32 n = 0; n < 200 && !(w.At(1, 0)->flags & TRN_CHUNK_TEXTURING); ++n) TrnUpdatePump(&w.terrain, 1);
    TrnChunk* c = w.At(1, 0);
    ASSERT_TRUE(c->flags & TRN_CHUNK_TEXTURING);
    ASSERT_EQ(w.At(0, 0)->neighbours[1], c);
    TrnUpdateRelease(&w.terrain, {1, 0, 2, 1});
    EXPECT_EQ(w.At(1, 0), nullptr);
    // Neighbour 1 of chunk (0, 0) is the chunk to its east. The link must be cleared on release,
    // or it would point at a record that is gone.
    EXPECT_EQ(w.At(0, 0)->neighbours[1], nullptr);
    EXPECT_EQ(w.terrain.tasks.counts[TRN_TASK_TEXTURE], 0u);
    EXPECT_EQ(w.terrain.texSet.pendingLight, nullptr);
    for (const TrnChunkPos& p : w.update.finished) EXPECT_FALSE(p.cx == 1 && p.cy == 0);
}

// ---- Pump order

TEST(TrnUpdatePump, ADecimateStepThatCannotPayResumesWithTheSameChunk) {
    UpdateWorld w;
    w.Create(3, 3, Rolling);
    w.Frame(w.CentreOf(1.5f, 1.5f), 0);
    TrnTaskQueues* q = &w.terrain.tasks;
    // The comma operator calls TrnTaskCurrentKey first for its effect on currentKind and drops its
    // result, so the comparison sees the kind that runs next.
    for (u32 n = 0; n < 200 && !(TrnTaskCurrentKey(q), q->currentKind == TRN_TASK_DECIMATE); ++n)
        TrnUpdatePump(&w.terrain, 1);
    ASSERT_EQ(q->currentKind, TRN_TASK_DECIMATE);
    // 1000 units a pump pay for a few chunks at 201 each: the pass stops between chunks.
    u32 stops = 0;
    while (q->currentKind == TRN_TASK_DECIMATE && w.update.resume[0] < w.update.changed.Count()) {
        // resume[0] is the index in `changed` of the next chunk to triangulate. At 201 units or
        // more each, 1000 units pay for at most 4 of the 9 chunks, so the pass has to stop and go
        // on from this index. The chunk found there must be the first one done by the next pump.
        const u32 at = w.update.resume[0];
        const TrnChunkPos p = w.update.changed[at];
        TrnChunk* c = w.At(p.cx, p.cy);
        ASSERT_TRUE(c->flags & TRN_CHUNK_LISTED_TRIANGULATE);
        TrnUpdatePump(&w.terrain, 1);
        EXPECT_FALSE(c->flags & TRN_CHUNK_LISTED_TRIANGULATE);
        if (w.update.resume[0] < w.update.changed.Count()) {
            EXPECT_GT(w.update.resume[0], at);
            EXPECT_LE(w.update.lastSpent, w.update.lastBudget);
            ++stops;
        }
    }
    EXPECT_GE(stops, 1u);
}

TEST(TrnUpdatePump, ANewerKeyNeverRunsWhileAnOlderHasTasks) {
    UpdateWorld w;
    w.Create(3, 1, Rolling);
    TrnUpdateRequest(&w.terrain, {0, 0, 2, 1}, 0);
    TrnUpdateRequest(&w.terrain, {2, 0, 3, 1}, 0);
    TrnTaskQueues* q = &w.terrain.tasks;
    // Both requests are made before the first pump, so the first has key 1 and the second key 2. A
    // head key of 1 in a queue that is not empty means that work of the first request is left.
    const auto olderLeft = [&] {
        for (u32 k = 0; k < TRN_TASK_KINDS; ++k)
            if (q->counts[k] && q->headKeys[k] == 1) return true;
        return false;
    };
    bool newerStarted = false;
    for (u32 n = 0; n < 400 && q->total; ++n) {
        TrnUpdatePump(&w.terrain, 1);
        const bool started = w.At(2, 0)->flags & TRN_CHUNK_LOADED;
        if (olderLeft()) {
            EXPECT_FALSE(started) << n;
        }
        newerStarted |= started;
    }
    EXPECT_TRUE(newerStarted);
    EXPECT_EQ(q->total, 0u);
    // Once the queues are empty the numbering starts over: no generation is current and the next
    // request gets key 1 again.
    EXPECT_EQ(w.update.generation, TRN_NO_GENERATION);
    EXPECT_EQ(w.update.keyCounter, 0u);
}

TEST(TrnUpdatePump, TaskCostsFollowTheTable) {
    // Each row is task kind, size and cost. No cost listed exceeds 1000, so even the smallest
    // pump, 1000 units, can pay for any one of these tasks.
    const u32 cases[][3] = {{2, 0, 45},  {3, 1, 201},     {3, 100, 339}, {3, 1024, 1000}, {4, 7, 5},
                            {5, 1, 101}, {5, 1024, 1000}, {7, 9, 1000},  {5, 900, 1000}};
    for (const auto& c : cases) EXPECT_EQ(TrnTaskCost(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// ---- Generations and swap-in

TEST(TrnUpdateGenerations, ChunksOfOneKeySwapInTogether) {
    UpdateWorld w;
    w.Create(4, 4, Rolling);
    TrnSetUpdateMode(&w.terrain, 0);
    const Vec3 at = w.CentreOf(2, 2);
    // The first frame counts as a jump and would get a budget large enough to finish the terrain
    // at once. It pumps nothing, and the boost is then set to 3, so the work is spread over many
    // frames.
    w.Frame(at, 0);  // no jump boost for the test frames
    w.update.boost = 3;
    u32 frames = 0;
    bool sawPartial = false;
    const u32 done = w.RunUntilIdle(at, 2000, [&] {
        ++frames;
        u32 withModel = 0;
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) withModel += w.At(x, y)->model ? 1 : 0;
        // All 16 chunks come from one request and share its key, so a frame shows either none of
        // their models or all of them.
        EXPECT_TRUE(withModel == 0 || withModel == 16) << frames;
        // Finished chunks without a single model show that results really are held back until the
        // last chunk of the key is ready.
        sawPartial |= withModel == 0 && !w.update.finished.IsEmpty();
        EXPECT_LE(w.update.lastSpent, w.update.lastBudget);
    });
    ASSERT_LE(done, 2000u);
    EXPECT_TRUE(sawPartial);
    EXPECT_GT(done, 2u);
}

TEST(TrnUpdateGenerations, SharedChunksAttachTheirIndicesAndNearChunksDiscardThem) {
    UpdateWorld w;
    w.Create(4, 4, Rolling);
    TrnTexSetSetDetail(&w.terrain, 2);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 100), 100u);
    u32 nearSeen = 0, sharedSeen = 0;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            TrnChunk* c = w.At(x, y);
            ASSERT_NE(c->model, nullptr);
            // Null for both kinds: a shared chunk has handed its indices to the geoset, and a near
            // chunk has dropped them because its quads bring their own.
            EXPECT_EQ(c->indices, nullptr);
            CGrGeoset* g = GrGeosetFromHandle(c->geometry);
            if (c->flags & TRN_CHUNK_NEAR_GEOMETRY) {
                ++nearSeen;
                EXPECT_TRUE(c->flags & TRN_CHUNK_MODEL_NEAR);
                EXPECT_EQ(GrGeosetGetVertexCount(g), TRN_NEAR_VERTICES);
                EXPECT_EQ(GrGeosetGetIndexCount(g), TRN_QUAD_INDICES);
            } else {
                ++sharedSeen;
                EXPECT_FALSE(c->flags & TRN_CHUNK_MODEL_NEAR);
                // The geoset ends with the vertex range that the chunk's triangles use, although
                // it was created with TRN_MESH_VERTICES vertices and no indices.
                EXPECT_EQ(GrGeosetGetVertexCount(g), c->vertexRange);
                EXPECT_EQ(GrGeosetGetIndexCount(g), c->indexCount);
                EXPECT_EQ(c->triangleCount, c->indexCount / 3);
                EXPECT_GT(c->indexCount, 0u);
            }
            EXPECT_EQ(GrModelFromHandle(c->model)->layer, TRN_CHUNK_MODEL_LAYER);
            EXPECT_FALSE(c->flags & (TRN_CHUNK_LISTED_FINISHED | TRN_CHUNK_NEAR_WAITING));
        }
    EXPECT_EQ(nearSeen, 4u);  // within 3072 units of the chunk (0, 0) centre
    EXPECT_EQ(sharedSeen, 12u);
}

TEST(TrnUpdateGenerations, AChangeOfGeometryKindMakesANewModelAndOthersKeepTheirs) {
    UpdateWorld w;
    w.Create(4, 4, Rolling);
    TrnTexSetSetDetail(&w.terrain, 2);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 100), 100u);
    std::vector<HandleRecord*> before(16);
    // The duplicates keep the first models alive until the comparison. Without them a freed
    // model's address could be used again for a new one, and the two would look the same.
    for (u32 i = 0; i < 16; ++i) before[i] = HandleDuplicate(w.At(i % 4, i / 4)->model);
    ASSERT_TRUE(w.At(0, 0)->flags & TRN_CHUNK_MODEL_NEAR);
    ASSERT_FALSE(w.At(3, 3)->flags & TRN_CHUNK_MODEL_NEAR);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(3.5f, 3.5f), 100), 100u);
    for (u32 i = 0; i < 16; ++i) {
        TrnChunk* c = w.At(i % 4, i / 4);
        // Index i is chunk (i % 4, i / 4), so 0, 1, 4 and 5 are the 2 x 2 block at one corner and
        // 10, 11, 14 and 15 the block at the opposite one. These eight change kind and need new
        // models, and the other eight stay shared and keep theirs.
        const bool wasNear = i == 0 || i == 1 || i == 4 || i == 5;
        const bool isNear = i == 10 || i == 11 || i == 14 || i == 15;
        EXPECT_EQ(bool(c->flags & TRN_CHUNK_MODEL_NEAR), isNear) << i;
        // A duplicate is a new record of the same model: compare the models.
        if (wasNear != isNear) {
            EXPECT_NE(GrModelFromHandle(c->model), GrModelFromHandle(before[i])) << i;
        }
        else
            EXPECT_EQ(GrModelFromHandle(c->model), GrModelFromHandle(before[i])) << i;
        HandleClose(before[i]);
    }
}

// ---- Collection and the whole road

TEST(TrnUpdateEndToEnd, EveryChunkIsDrawnAfterBoundedFramesAndCollectionFollowsTheBits) {
    UpdateWorld w;
    // Patches of 7 x 5 samples alternate between two ground textures. Their edges do not line up
    // with the 32-sample chunks, so blending also occurs inside chunks.
    w.Create(4, 4, Rolling, 2, [](u32 x, u32 y) { return u8(((x / 7) + (y / 5)) % 2); });
    const Vec3 at = w.CentreOf(2, 2);
    const u32 frames = w.RunUntilIdle(at, 60, [&] { EXPECT_LE(w.update.lastSpent, w.update.lastBudget); });
    ASSERT_LE(frames, 60u);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const TrnChunk* c = w.At(x, y);
            EXPECT_NE(c->model, nullptr);
            EXPECT_NE(c->geometry, nullptr);
            EXPECT_NE(c->material, nullptr);
            EXPECT_EQ(c->pendingGeometry, nullptr);
            EXPECT_EQ(c->pendingMaterial, nullptr);
        }
    ASSERT_EQ(w.update.cameraChunkX, 2);
    ASSERT_EQ(w.update.cameraChunkY, 2);
    u32 bits[TRN_VIS_ROWS] = {};
    std::set<HandleRecord*> want;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            if ((x * 3 + y) % 4 != 1) {
                // Row 8, bit 8 stands for the camera's chunk, here (2, 2), so chunk (0, 0) is row
                // 6, bit 6. For x = 0 the u32 difference x - 2 wraps, and adding 8 wraps it back
                // to 6.
                bits[y - 2 + 8] |= 1u << (x - 2 + 8);
                want.insert(w.At(x, y)->model);
            }
    bits[0] = bits[16] = 0xFFFFFFFF;  // rows off the terrain select nothing
    Array<HandleRecord*> out;
    TrnCollectModels(&w.terrain, bits, &out);
    EXPECT_EQ(std::set<HandleRecord*>(out.begin(), out.end()), want);
    // The sets cannot show a model collected twice, so the count is compared as well.
    EXPECT_EQ(out.Count(), want.size());
}

TEST(TrnUpdateEndToEnd, BorderDebugAddsWallsAlongEdgesAndMiddleLines) {
    UpdateWorld w;
    w.Create(4, 4, Rolling);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(2, 2), 60), 60u);
    w.terrain.borderDebug = 1;
    u32 bits[TRN_VIS_ROWS];
    for (u32& b : bits) b = 0xFFFFFFFF;
    Array<HandleRecord*> out;
    TrnCollectModels(&w.terrain, bits, &out);
    // With every bit set, 16 terrain models and one border model for each chunk.
    EXPECT_EQ(out.Count(), 32u);
    // Chunks in row 1 or 2 (not the first or last column) get the middle row, and likewise.
    const u32 walls[4][4] = {{2, 2, 2, 2}, {2, 4, 4, 2}, {2, 4, 4, 2}, {2, 2, 2, 2}};
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            TrnChunk* c = w.At(x, y);
            ASSERT_NE(c->borderModel, nullptr);
            CGrModel* m = GrModelFromHandle(c->borderModel);
            ASSERT_EQ(m->parts.Count(), walls[y][x]) << x << "," << y;
        }
    TrnChunk* c = w.At(1, 1);
    HandleRecord* made = c->borderModel;
    // A second call must find the border model already there and keep it, since collection asks
    // for it again while the option is on.
    TrnChunkBorderModel(c, &w.terrain);
    EXPECT_EQ(c->borderModel, made);
    // With the option off, it is the next collection that frees the border models, not the change
    // of the option.
    w.terrain.borderDebug = 0;
    out.Clear();
    TrnCollectModels(&w.terrain, bits, &out);
    EXPECT_EQ(out.Count(), 16u);
    EXPECT_EQ(c->borderModel, nullptr);
}

}  // namespace

namespace {

TEST(TrnUpdateEndToEnd, ACreatedTerrainIsDrawnWholeAroundACentredCamera) {
    // Create also installs the recording back-end, which TrnCreate needs. `device` outlives `t`,
    // so the terrain is destroyed before the device is closed.
    UpdateWorld device;  // the recording device; its own terrain stays unused
    device.Create(1, 1, Flat);
    TrnTerrain* t = TrnCreate({0, 0, 12288, 12288}, 0);
    ASSERT_NE(t, nullptr);
    const Vec3 at = {6144, 6144, -100};
    const float target[3] = {6144, 6244, -100};
    u32 frames = 0;
    // Nothing is queued before the first update, so without the test for frame 0 the loop would
    // end before it began. The 12288-unit side makes 4 x 4 chunks.
    for (; frames < 60 && (frames == 0 || t->tasks.total || !t->update.finished.IsEmpty()); ++frames) {
        TrnUpdate(t, at, target, 1);
        EXPECT_LE(t->update.lastSpent, t->update.lastBudget);
    }
    EXPECT_LT(frames, 60u);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const TrnChunk* c = t->chunks.chunks[TrnChunkIndex(&t->chunks, x, y)];
            ASSERT_NE(c, nullptr);
            EXPECT_NE(c->model, nullptr) << x << "," << y;
            EXPECT_NE(c->material, nullptr);
        }
    TrnDestroy(t);
}

}  // namespace

namespace {

// Counts queued tasks of a kind for one chunk. Decimate tasks serve a whole request and carry no
// chunk position, so they are all counted and cx and cy are ignored for them.
u32 QueuedFor(UpdateWorld& w, u32 kind, u32 cx, u32 cy) {
    u32 n = 0;
    const ListHead* list = &w.terrain.tasks.lists[kind];
    for (auto* t = static_cast<ITerrain::Task*>(ListFirst(list)); t;
         t = static_cast<ITerrain::Task*>(ListNext(list, t))) {
        if (kind == TRN_TASK_DECIMATE) {
            ++n;
            continue;
        }
        const auto* c = static_cast<const ITerrain::ChunkTask*>(t);
        n += c->chunkX == cx && c->chunkY == cy;
    }
    return n;
}

TEST(TrnUpdateRequests, RefreshRebuildsNearChunksAndRetexturesTheOthers) {
    struct Case {
        const char* name;
        u32 flags;
        bool nearChunk;
        u32 build, light, texture, decimate;
    };
    // Near-detail vertices contain the blend data, so a retexture has to rebuild them, and the
    // build brings a decimate task along. Shared geometry has none and needs only a texture task.
    // A relight queues light and texture tasks for either kind and leaves the geometry alone.
    const Case cases[] = {
        {"retexture, near-detail", TRN_REFRESH_RETEXTURE, true, 1, 0, 1, 1},
        {"retexture, shared", TRN_REFRESH_RETEXTURE, false, 0, 0, 1, 0},
        {"relight also retextures", TRN_REFRESH_RELIGHT, false, 0, 1, 1, 0},
        {"relight, near-detail", TRN_REFRESH_RELIGHT, true, 0, 1, 1, 0},
        {"both, near-detail", TRN_REFRESH_RETEXTURE | TRN_REFRESH_RELIGHT, true, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateWorld w;
        w.Create(2, 2, Rolling);
        if (c.nearChunk) TrnTexSetSetDetail(&w.terrain, 2);
        ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 60), 60u);
        ASSERT_EQ(bool(w.At(0, 0)->flags & TRN_CHUNK_NEAR_GEOMETRY), c.nearChunk);
        const u32 key = w.update.keyCounter;
        TrnUpdateRefresh(&w.terrain, {0, 0, 1, 1}, c.flags);
        EXPECT_EQ(w.update.keyCounter, key + 1);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_BUILD, 0, 0), c.build);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_LIGHT, 0, 0), c.light);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_TEXTURE, 0, 0), c.texture);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_DECIMATE, 0, 0), c.decimate);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_TEXTURE, 1, 1), 0u);  // outside the rect
        // A relight while the texture task waits queues no second one.
        TrnUpdateRefresh(&w.terrain, {0, 0, 1, 1}, TRN_REFRESH_RELIGHT);
        EXPECT_EQ(QueuedFor(w, TRN_TASK_TEXTURE, 0, 0), 1u);
        EXPECT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 60), 60u);
        EXPECT_NE(w.At(0, 0)->model, nullptr);
    }
}

TEST(TrnUpdateRequests, RequestFlagsAddPatchDataAndLightAndSkipQueuedChunks) {
    UpdateWorld w;
    w.Create(2, 1, Rolling);
    TrnUpdateRequest(&w.terrain, {0, 0, 1, 1}, 2);
    TrnChunk* c = w.At(0, 0);
    // The mask covers five flag bits, and the comparison wants exactly these four set. Request
    // flag 2 accounts for the light task, and flag 1, used below, makes patch data due.
    EXPECT_EQ(c->flags & 0x1F0000, TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED |
                                       TRN_CHUNK_TEXTURE_QUEUED | TRN_CHUNK_LIGHT_QUEUED);
    EXPECT_EQ(QueuedFor(w, TRN_TASK_LIGHT, 0, 0), 1u);
    TrnUpdateRequest(&w.terrain, {0, 0, 2, 1}, 1);
    EXPECT_EQ(QueuedFor(w, TRN_TASK_BUILD, 0, 0), 1u);  // already queued: left alone
    EXPECT_EQ(QueuedFor(w, TRN_TASK_BUILD, 1, 0), 1u);
    EXPECT_TRUE(w.At(1, 0)->flags & TRN_CHUNK_PATCH_DATA_DUE);
    // There is one decimate task for each request that queued something, not one for each chunk.
    EXPECT_EQ(QueuedFor(w, TRN_TASK_DECIMATE, 0, 0), 2u);
    EXPECT_EQ(w.update.keyCounter, 2u);
    TrnUpdateRequest(&w.terrain, {0, 0, 2, 1}, 0);  // nothing new: no decimate either
    EXPECT_EQ(QueuedFor(w, TRN_TASK_DECIMATE, 0, 0), 2u);
}

}  // namespace
