// The camera and the movement input per frame over a 64 x 64-sample hilly test map, against a plain
// baseline that makes the same triangle tests without the sweep. The steady loop allocates nothing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "bench/BenchAllocCount.h"

namespace {

// Times camera updates through host tables that answer from a few file-level variables instead of
// a running game. The height grid feeds both the test map and the agent's ground height; position,
// facing and clock are shared by the camera and movement hosts, so a facing written by one is read
// by the other. Each camera benchmark fills the grid, installs the map and hosts, starts the
// camera, warms it for 100 frames and only then counts allocations. The plain loops read the same
// grid or crowd directly and need no host.
constexpr u32 GCB_SAMPLES = 65;
// 65 samples a side bound 64 cells, so the last sample of a row lies on the map's far edge.
constexpr float GCB_SIZE = 64 * GMCAM_CELL;
constexpr float GCB_RECT[4] = {0, 0, GCB_SIZE, GCB_SIZE};
float s_gcbHeights[GCB_SAMPLES * GCB_SAMPLES];
float s_gcbPos[3] = {3000, 3000, 0};
float s_gcbFacing[2] = {1, 0};
u32 s_gcbNow = 1000;

// Takes the corner sample of the cell under the point, without blending. Rows count down from the
// top edge: a y of 2.5 cells gives 64 - 2.5 = 61.5, so row 61. The clamp to 0..63 keeps points off
// the map on the border cells.
float GcbGround(float x, float y) {
    const float c = x / GMCAM_CELL, r = (GCB_SIZE - y) / GMCAM_CELL;
    const i32 ci = std::min<i32>(std::max<i32>(i32(c), 0), 63), ri = std::min<i32>(std::max<i32>(i32(r), 0), 63);
    return s_gcbHeights[ri * GCB_SAMPLES + ci];
}

void GcbFill() {
    for (u32 r = 0; r < GCB_SAMPLES; ++r)
        for (u32 c = 0; c < GCB_SAMPLES; ++c)
            s_gcbHeights[r * GCB_SAMPLES + c] = -120.0f * std::sin(c * 0.3f) * std::cos(r * 0.2f);
}

// The agent and the character module as plain values; the map entries stay the camera's own, over a
// test map whose terrain is the hilly grid.
GmCamHost GcbCamHost() {
    // Starts from the default table so that entries not replaced below, the map ones among them,
    // keep working on the installed test map.
    GmCamHost h = GmCamDefaultHost();
    h.agentHasView = [](u32) { return true; };
    h.agentPosition = [](u32, float* o) {
        o[0] = s_gcbPos[0];
        o[1] = s_gcbPos[1];
        o[2] = GcbGround(s_gcbPos[0], s_gcbPos[1]);
    };
    h.agentDirection = [](u32, float* o) {
        o[0] = s_gcbFacing[0];
        o[1] = s_gcbFacing[1];
    };
    h.agentHeight = [](u32) { return 100.0f; };
    h.charStateFlags = [](u32) { return 0u; };
    h.controlledAgent = []() { return 7u; };
    h.setViewAlpha = [](u32, u32) {};
    h.getFacing = [](float* o) {
        o[0] = s_gcbFacing[0];
        o[1] = s_gcbFacing[1];
    };
    h.setFacing = [](const float* d) {
        s_gcbFacing[0] = d[0];
        s_gcbFacing[1] = d[1];
    };
    h.turnedRecently = []() { return false; };
    h.setCameraHidden = [](u32) {};
    h.markerExists = [](u32) { return false; };
    h.mapId = []() { return 1u; };
    // A constant keeps runs repeatable.
    h.random = []() { return 0.5f; };
    return h;
}

// The test map: the hilly heights as its terrain.
struct GcbMap {
    GcbMap() {
        record = MapTestInstallBare(GCB_RECT);
        world.Create(2, 2, [](u32 x, u32 y) { return s_gcbHeights[y * GCB_SAMPLES + x]; });
        record->terrain = &world.terrain;
    }
    ~GcbMap() {
        // Detached before the record is removed, because the terrain belongs to the world member
        // and not to the record.
        record->terrain = nullptr;
        MapTestRemoveBare();
    }
    MapRecord* record = nullptr;
    trntest::GridWorld world;
};

// Filled by position, so the order must follow GmWalkHost's fields.
const GmWalkHost GCB_WALK = {
    []() { return s_gcbNow; },
    [](u32) { return 7u; },
    [](u32) { return true; },
    [](u32, float* o) { o[0] = s_gcbPos[0]; o[1] = s_gcbPos[1]; },
    [](u32) { return false; },
    [](float* o) { o[0] = s_gcbFacing[0]; o[1] = s_gcbFacing[1]; },
    [](const float* d) { s_gcbFacing[0] = d[0]; s_gcbFacing[1] = d[1]; },
    [](float) {},
    [](const float*, i32, float, i32, u32) {},
    []() {},
    [](float, float, u32) {},
    [](float, float, u32) {},
    [](float, float, float*, u32*) { return false; },
    [](float, float, u32) {},
    [](u32) { return false; },
    [](u32, float) {},
    [](u32) {},
    [](u32, float*) { return false; },
};

void GcbStep(float* eye, float* target, float* fov, u32 frame) {
    // 16 ms, the same step as the 0.016 s passed to both updates.
    s_gcbNow += 16;
    // The agent follows a fixed path within 400 units of 3000 on each axis, whatever the movement
    // code asks for, so the load does not depend on its result.
    s_gcbPos[0] = 3000 + 400 * std::sin(frame * 0.01f);
    s_gcbPos[1] = 3000 + 400 * std::cos(frame * 0.013f);
    GmCamUpdate(0.016f, eye, target, fov);
    GmWalkUpdate(0.016f);
}

void BM_GmCamAndWalkFrame(benchmark::State& state) {
    GcbFill();
    const GcbMap map;
    const GmCamHost host = GcbCamHost();
    GmCamSetHostForTest(&host);
    GmWalkSetHostForTest(&GCB_WALK);
    GmCamInit();
    GmCamFollowAgent(7);
    GmWalkSetPlayer(1);
    u32 handled = 0;
    // Both keys stay down for the whole run, as no key-up follows; GmWalkClear ends that state.
    GmWalkKeyDown(GMWALK_ACT_FORWARD, &handled);
    GmWalkKeyDown(GMWALK_ACT_TURN_PLUS, &handled);
    float eye[3], target[3], fov;
    u32 frame = 0;
    for (int i = 0; i < 100; ++i) GcbStep(eye, target, &fov, frame++);  // warm: the profile has grown
    const u64 before = BenchAllocations();
    // Compared again after the loop: profileGrew is 1 if the terrain profile's capacity changed
    // after the warm-up.
    const u32 capacity = GmCamGetState()->terrain.Capacity();
    for (auto _ : state) {
        GcbStep(eye, target, &fov, frame++);
        benchmark::DoNotOptimize(eye);
    }
    state.counters["allocations"] = double(BenchAllocations() - before);
    state.counters["profileGrew"] = GmCamGetState()->terrain.Capacity() != capacity ? 1 : 0;
    GmWalkClear();
    GmCamReset();
    GmWalkSetHostForTest(nullptr);
    GmCamSetHostForTest(nullptr);
}
BENCHMARK(BM_GmCamAndWalkFrame);

// The same 3 x 3 cells' triangles, each only asked for its height under the eye.
void BM_GmCamPlainTriangles(benchmark::State& state) {
    GcbFill();
    u32 frame = 0;
    for (auto _ : state) {
        const float x = 3000 + 400 * std::sin(frame * 0.01f), y = 3000 + 400 * std::cos(frame * 0.013f);
        ++frame;
        // One cell back in each direction, so the agent's cell is the middle of the 3 x 3 block.
        // Nothing is clamped here: the path must stay far enough inside the map.
        const i32 c0 = i32(x / GMCAM_CELL) - 1, r0 = i32((GCB_SIZE - y) / GMCAM_CELL) - 1;
        float best = 1e9f;
        for (i32 r = r0; r < r0 + 3; ++r)
            for (i32 c = c0; c < c0 + 3; ++c) {
                const float h00 = s_gcbHeights[r * GCB_SAMPLES + c], h01 = s_gcbHeights[r * GCB_SAMPLES + c + 1];
                const float h10 = s_gcbHeights[(r + 1) * GCB_SAMPLES + c], h11 = s_gcbHeights[(r + 1) * GCB_SAMPLES + c + 1];
                // Each cell splits into two triangles along the h01-h10 diagonal, and the lower
                // corner mean is kept. Corners 0, -30, -60 and -90 sum to -90 and -180, which
                // gives -60.
                best = std::min(best, std::min(h00 + h01 + h10, h10 + h01 + h11) / 3.0f);
            }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_GmCamPlainTriangles);

// The director with 200 agents around the followed one: its two area queries, means and smoothing per
// frame, against a plain mean of the same positions.
constexpr u32 GCB_CROWD = 200;
float s_gcbCrowd[GCB_CROWD][3];

void GcbFillCrowd() {
    for (u32 i = 0; i < GCB_CROWD; ++i) {
        // Radii run from 50 to 50 + 39 * 45 = 1805 and repeat after 40 agents, while the angle
        // keeps turning.
        const float a = i * 0.7f, r = 50.0f + (i % 40) * 45.0f;
        s_gcbCrowd[i][0] = 3000 + r * std::cos(a);
        s_gcbCrowd[i][1] = 3000 + r * std::sin(a);
        s_gcbCrowd[i][2] = 0;
    }
}

void BM_GmCamDirectorFrame(benchmark::State& state) {
    GcbFill();
    GcbFillCrowd();
    const GcbMap map;
    GmCamHost host = GcbCamHost();
    host.agentPosition = [](u32 a, float* o) {
        // Ids 100 to 299 are the crowd, matching the 100 + i pushed by the query below; any other
        // id, such as the followed agent 7, gets the shared position.
        const float* p = a >= 100 && a < 100 + GCB_CROWD ? s_gcbCrowd[a - 100] : s_gcbPos;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
    };
    GmCamSetHostForTest(&host);
    GmCamModesHost modes = GmCamModesDefaultHost();
    modes.queryAgentsInRect = [](const float* r, u32, Array<u32>* ids) {
        for (u32 i = 0; i < GCB_CROWD; ++i)
            if (s_gcbCrowd[i][0] >= r[0] && s_gcbCrowd[i][0] <= r[2] && s_gcbCrowd[i][1] >= r[1] && s_gcbCrowd[i][1] <= r[3])
                ids->Push(100 + i);
    };
    modes.classWord = [](u32 a) { return a % 3; };
    GmCamSetModesHostForTest(&modes);
    GmCamInit();
    GmCamFollowAgent(7);
    GmCamSetCondition(GMCAM_COND_DIRECTOR, 1);
    float eye[3], target[3], fov;
    for (int i = 0; i < 100; ++i) GmCamUpdate(0.016f, eye, target, &fov);
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        GmCamUpdate(0.016f, eye, target, &fov);
        benchmark::DoNotOptimize(eye);
    }
    state.counters["allocations"] = double(BenchAllocations() - before);
    GmCamReset();
    GmCamSetModesHostForTest(nullptr);
    GmCamSetHostForTest(nullptr);
}
BENCHMARK(BM_GmCamDirectorFrame);

void BM_GmCamPlainMean(benchmark::State& state) {
    GcbFillCrowd();
    for (auto _ : state) {
        float sum[3] = {0, 0, 0};
        // Two passes stand for the director's two area queries; only the sums are formed.
        for (u32 pass = 0; pass < 2; ++pass)
            for (u32 i = 0; i < GCB_CROWD; ++i)
                for (int k = 0; k < 3; ++k) sum[k] += s_gcbCrowd[i][k];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GmCamPlainMean);

}  // namespace
