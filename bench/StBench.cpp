// Sight: 10,000 random segments of 100 to 3,000 units over 20,000 objects, through the tree with its
// stamps and against a tree of one node that tests every object (the brute force; the tree should
// win by more than an order of magnitude); and the build of 20,000 props and 50,000 ground-cover
// items of 20 models, a cost paid once when a map is expanded. QZ_BENCH_SMOKE=1 takes 500 objects,
// 200 segments and 700 instances.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Engine/Map/StApi.h"
#include "Engine/Map/tests/support/StTestChunk.h"

namespace {

// Times sight queries and the building of their data over randomly placed box models. Folder
// writes the model files, Placed scatters instances that point to their names, and World builds
// the blocks once and imports them twice, with the built nodes and with a single node. RunQueries
// then sends identical segments to either component. Folder and World are created on first use and
// shared by later benchmarks, and fixed seeds keep the scene the same between runs.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Objects() {
    return Smoke() ? 500 : 20000;
}
u32 Segments() {
    return Smoke() ? 200 : 10000;
}
u32 Props() {
    return Smoke() ? 200 : 20000;
}
u32 Cover() {
    return Smoke() ? 500 : 50000;
}
constexpr u32 kModels = 20;
constexpr float kSide = 32768.0f;
const float kMap[4] = {0, 0, kSide, kSide};

// Twenty box models of different sizes in a folder of their own, removed at exit.
struct ModelFolder {
    std::string path;
    std::vector<std::u16string> names;
    ModelFolder() {
        std::string t = "/tmp/qz-stbench-XXXXXX";
        path = mkdtemp(t.data()) ? t : std::string();
        for (u32 m = 0; m < kModels; ++m) {
            // Half widths run from 2 for the first model to 40 for the last. Each model is a box
            // three half widths tall with a narrower one on top, so the largest is 80 wide and 160
            // tall.
            const float half = 2.0f + 2.0f * float(m);
            const std::vector<u8> bytes = sttest::ModelVolumes(
                {sttest::Box({-half, -half, 0}, {half, half, 3 * half}),
                 sttest::Box({-half / 2, -half / 2, 3 * half}, {half / 2, half / 2, 4 * half}, 0xC)});
            const std::string file = path + "/m" + std::to_string(m) + ".mdl";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its name is handed out.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            std::u16string name;
            // The name given to the map code uses backslashes, while the file itself was written
            // through the path with slashes.
            for (char c : file) name.push_back(c == '/' ? u'\\' : char16_t(c));
            names.push_back(name);
        }
    }
    ~ModelFolder() {
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// The names are all in place before the first caller sees them and do not change afterwards, so
// the c_str pointers kept in each StSource stay valid until exit.
ModelFolder& Folder() {
    static ModelFolder folder;
    return folder;
}

// With withIds each instance gets its index as id; otherwise all get ST_NO_ID. BM_StBuild mixes
// both kinds.
std::vector<StSource> Placed(u32 count, u32 seed, bool withIds) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<StSource> out;
    for (u32 i = 0; i < count; ++i) {
        const float angle = 6.2831853f * unit(rng);
        // Models are used in turn, so 20,000 instances hold 1,000 of each. Braced values are
        // evaluated left to right, so the random draws go x, y, then scale, which lies between 0.5
        // and 1.5. The sine and cosine give a level direction of unit length.
        out.push_back(StSource{Folder().names[i % kModels].c_str(),
                               {kSide * unit(rng), kSide * unit(rng), 0.0f},
                               {std::sin(angle), std::cos(angle), 0.0f},
                               {0.0f, 0.0f, -1.0f},
                               0.5f + unit(rng),
                               withIds ? i : ST_NO_ID});
    }
    return out;
}

// Joins the three blocks into one chunk and reads it back through StImport, so both components
// take the same import path and differ only in their nodes.
SightComponent* Import(const Array<u8>& nodes, const Array<u8>& objects, const Array<u8>& volumes) {
    sttest::Chunk c;
    c.nodeBlock = MapTestChunk(nodes.begin(), nodes.end());
    c.objectBlock = MapTestChunk(objects.begin(), objects.end());
    c.volumeBlock = MapTestChunk(volumes.begin(), volumes.end());
    const MapTestChunk bytes = c.Write();
    return StImport(kMap, kMap, u32(bytes.size()), bytes.data());
}

// The built data, and the same objects under one root node.
struct World {
    SightComponent* tree;
    SightComponent* flat;
    World() {
        const std::vector<StSource> placed = Placed(Objects(), 1, false);
        Array<u8> nodes(4096), objects(4096), volumes(4096);
        StBuildBlocks(kMap, placed.data(), u32(placed.size()), &nodes, &objects, &volumes);
        tree = Import(nodes, objects, volumes);
        Array<u8> one(4096);
        MapTestWriter w;
        // The count comes from the built block and not from Objects(), so the indices below match
        // the objects really written.
        const u32 count = objects.Count() / ST_OBJECT_BYTES;
        w.U32(0).U32(0).F32(kSide / 2).U32(count);
        // The single node lists every index from 0 to count - 1, so a query has no branch of the
        // tree to skip.
        for (u32 i = 0; i < count; ++i) w.U32(i);
        one.Append(w.b.data(), u32(w.b.size()));
        flat = Import(one, objects, volumes);
    }
};

// The callers fetch the world as an argument to RunQueries, so building it on first use falls
// outside the timed loop.
World& TheWorld() {
    static World world;
    return world;
}

std::vector<std::array<float, 6>> Segments(u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::array<float, 6>> out;
    for (u32 i = 0; i < Segments(); ++i) {
        const float x = kSide * unit(rng), y = kSide * unit(rng), z = 20 * unit(rng);
        // The length is measured on the ground, from 100 to 3,000, and the end height is drawn
        // apart from the start height. Starts lie within the map, but an end may pass its edge: x
        // = 32,700 heading along +x can reach 35,700.
        const float length = 100 + 2900 * unit(rng), heading = 6.2831853f * unit(rng);
        out.push_back(
            {x, y, z, x + length * std::cos(heading), y + length * std::sin(heading), 40 * unit(rng)});
    }
    return out;
}

void RunQueries(benchmark::State& state, SightComponent* sight, float radius) {
    // The seed is the same for every caller, so the tree, radius and brute-force times refer to
    // the same segments.
    const auto segments = Segments(2);
    u32 blocked = 0;
    for (auto _ : state) {
        for (const auto& s : segments) {
            // Set anew for each segment, so that a fraction left by one hit cannot reach the next
            // query.
            float fraction = 1.0f;
            blocked += StQueryLine(sight, s.data(), s.data() + 3, 0, &fraction, radius);
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(state.iterations() * i64(segments.size()));
}

void BM_StQueryTree(benchmark::State& state) {
    RunQueries(state, TheWorld().tree, 0.0f);
}
BENCHMARK(BM_StQueryTree)->Unit(benchmark::kMillisecond);

// Same tree and segments as BM_StQueryTree; the difference in time is the cost of a radius of 2.
void BM_StQueryTreeRadius(benchmark::State& state) {
    RunQueries(state, TheWorld().tree, 2.0f);
}
BENCHMARK(BM_StQueryTreeRadius)->Unit(benchmark::kMillisecond);

// The comparison: every object tested for every segment.
void BM_StQueryBruteForce(benchmark::State& state) {
    RunQueries(state, TheWorld().flat, 0.0f);
}
BENCHMARK(BM_StQueryBruteForce)->Unit(benchmark::kMillisecond);

void BM_StBuild(benchmark::State& state) {
    std::vector<StSource> placed = Placed(Props(), 3, true);
    const std::vector<StSource> cover = Placed(Cover(), 4, false);
    // Props come first and cover after them, 70,000 instances at full size. The copied entries
    // still point to the names held by Folder.
    placed.insert(placed.end(), cover.begin(), cover.end());
    for (auto _ : state) {
        // The arrays are created inside the loop, so each pass starts empty and their growth is
        // part of the measured cost.
        Array<u8> nodes(4096), objects(4096), volumes(4096);
        StBuildBlocks(kMap, placed.data(), u32(placed.size()), &nodes, &objects, &volumes);
        benchmark::DoNotOptimize(nodes.Data());
    }
    state.SetItemsProcessed(state.iterations() * i64(placed.size()));
}
BENCHMARK(BM_StBuild)->Unit(benchmark::kMillisecond);

}  // namespace
