// The expansion of a stored model in ms: a fixture of 8,000 vertices in 4 meshes and 60 bones of
// 300 keys, borrowing from two sources. The whole expansion into an archive, then its parts: the
// geometry without reductions (decoding and interleaving), the geometry with both reductions (the
// difference is the reduction), and the skeleton alone (key decoding). What the whole adds to the
// parts is the writing.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlStoredWriter.h"

namespace {

// Builds stored models in memory and times their expansion, whole and by part. One Fixture, made
// at first use, supplies both the full file and the separate chunks, so the parts come from the
// same meshes and skeleton as the whole. Only the whole run needs the archive: Archive() expands
// two small source models into it beforehand, because the fixture's file names them as its
// animation sources. The smoke setting shrinks meshes, bones and keys alike.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

// A grid mesh of side x side vertices with two texture sets.
MdlStoredMesh Grid(u32 side, u32 seed) {
    MdlStoredMesh m;
    m.vertices = side * side;
    m.positions.clear();
    m.texSets.assign(2, {});
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) {
            // The seed shifts a pattern of five heights from 0 to 0.2, so the meshes differ: with
            // seed 0, x = 1 and y = 0 give 7 % 5 = 2, a height of 0.1.
            const float h = float((x * 7 + y * 13 + seed) % 5) * 0.05f;
            m.positions.insert(m.positions.end(), {float(x), float(y), h});
            for (auto& set : m.texSets) set.insert(set.end(), {float(x) / float(side) * 4.0f, float(y) / float(side)});
        }
    m.indices.clear();
    for (u32 y = 0; y + 1 < side; ++y)
        for (u32 x = 0; x + 1 < side; ++x) {
            // Two triangles per cell: with side 45 the first cell has a = 0, b = 1, c = 45 and d =
            // 46, giving 0 1 45 and 1 46 45. The u16 indices hold up to side 256.
            const u16 a = u16(y * side + x), b = u16(a + 1), c = u16(a + side), d = u16(c + 1);
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    // The second group takes what the halving leaves, so an odd count is still covered: 2025
    // vertices split into 1012 and 1013.
    m.groupCounts = {u16(m.vertices / 2), u16(m.vertices - m.vertices / 2)};
    m.groupValues = {1, 1};
    m.bones = {0, 1};
    return m;
}

MdlStoredAnim Skeleton(u32 bones, u32 keys, u32 firstSequence) {
    MdlStoredAnim a;
    a.modelSignature = 0x5157;
    a.bones.clear();
    for (u32 b = 0; b < bones; ++b) {
        MdlStoredBone bone;
        for (u32 k = 0; k < keys; ++k) {
            // Times rise unevenly, so the steps between keys are not constant: most are 3344, but
            // key 6 at 20064 is followed by key 7 at 23331, a step of 3267.
            const u32 t = k * 3333 + (k % 7) * 11;
            bone.translationTimes.push_back(t);
            bone.rotationTimes.push_back(t);
            bone.rotationWords.insert(bone.rotationWords.end(),
                                      {u16(32767 + k * 37 + b), u16(32767 - k * 19), u16(k * 101 + b * 7)});
        }
        bone.scaleTimes = {0};
        a.bones.push_back(bone);
    }
    a.sequences.clear();
    for (u32 s = 0; s < 20; ++s) a.sequences.push_back({firstSequence + s, s * 1000, s * 1000 + 900});
    return a;
}

struct Fixture {
    std::vector<u8> file, geometry, geometryReduced, anim;
    Fixture() {
        const u32 side = Smoke() ? 8 : 45;  // 4 x 45 x 45 = 8,100 vertices
        const u32 bones = Smoke() ? 4 : 60, keys = Smoke() ? 10 : 300;
        MdlStoredData d;
        for (u32 i = 0; i < 4; ++i) d.meshes.push_back(Grid(side, i));
        // Must be written before reduce1 and reduce2 are set; the second chunk and the whole file
        // then carry both reductions.
        geometry = MdlStoredWriteData(d);
        d.reduce1 = 0.05f;
        d.reduce2 = 0.2f;
        geometryReduced = MdlStoredWriteData(d);
        const MdlStoredAnim a = Skeleton(bones, keys, 1);
        anim = MdlStoredWriteAnim(a);
        char16_t s1[FILE_ID_NAME_CHARS + 1], s2[FILE_ID_NAME_CHARS + 1];
        // These ids must match the ones Archive() expands as sources.
        FileIdToName(0x701, s1);
        FileIdToName(0x702, s2);
        file = MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, a,
                                  {{MDL_CHUNK_STORED_ANIM_SOURCES, MdlStoredWriteList({s1, s2})}});
    }
};

const Fixture& Get() {
    static const Fixture f;
    return f;
}

// A private archive holding the two sources, made once.
HArchive Archive() {
    // The lambda runs once, and a null result is kept as well, so a failed set-up is not tried
    // again.
    static HArchive s_archive = [] {
        const char* base = getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/qz-mdlbloat-XXXXXX";
        if (!mkdtemp(dir.data())) return HArchive(nullptr);
        // atexit takes a plain function pointer, so its lambda cannot capture dir and reads this
        // static instead. The string is built before the handler is registered, so it is destroyed
        // only after the handler has run.
        static std::string s_dir = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_dir, ec);
        });
        std::u16string path;
        for (char c : dir + "/data.arc") path += c == '/' ? u'\\' : char16_t(c);
        HArchive a = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        if (!a) return a;
        // Comes before the loop below, because MdlBloat is given no archive to write to.
        FileSetDefaultArchive(a);
        const u32 bones = Smoke() ? 4 : 60;
        for (u32 id : {0x701u, 0x702u}) {
            MdlStoredData one;
            one.meshes.resize(1);
            // Multiplying the id by 100 keeps the sequence numbers apart: 179300 to 179319 and
            // 179400 to 179419 for the sources, 1 to 20 for the fixture.
            const std::vector<u8> source =
                MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, one, Skeleton(bones, 2, id * 100));
            MdlBloat(id, u32(source.size()), source.data(), nullptr);
        }
        return a;
    }();
    return s_archive;
}

void BM_BloatWhole(benchmark::State& state) {
    if (!Archive()) {
        state.SkipWithError("archive not opened");
        return;
    }
    const Fixture& f = Get();
    for (auto _ : state) benchmark::DoNotOptimize(MdlBloat(0x700, u32(f.file.size()), f.file.data(), nullptr));
}
BENCHMARK(BM_BloatWhole)->Unit(benchmark::kMillisecond);

void Geometry(benchmark::State& state, const std::vector<u8>& chunk) {
    for (auto _ : state) {
        // A new array for each pass, so creating and filling it is part of the measured time.
        Array<u8> out(256);
        // A refusal marks the run as an error, so its time is not taken for a result.
        if (!MdlBloatGeometry(chunk.data(), u32(chunk.size()), &out)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.Data());
    }
}
void BM_BloatDecodeAndInterleave(benchmark::State& state) {
    Geometry(state, Get().geometry);
}
BENCHMARK(BM_BloatDecodeAndInterleave)->Unit(benchmark::kMillisecond);
void BM_BloatGeometryWithReduction(benchmark::State& state) {
    Geometry(state, Get().geometryReduced);
}
BENCHMARK(BM_BloatGeometryWithReduction)->Unit(benchmark::kMillisecond);

void BM_BloatKeyDecoding(benchmark::State& state) {
    const std::vector<u8>& chunk = Get().anim;
    for (auto _ : state) {
        Array<u8> out(256);
        MdlBloatAnimExtras extras;
        if (!MdlBloatAnimation(0x700, u"#x", nullptr, chunk.data(), u32(chunk.size()), &out, &extras))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.Data());
    }
}
BENCHMARK(BM_BloatKeyDecoding)->Unit(benchmark::kMillisecond);

}  // namespace
