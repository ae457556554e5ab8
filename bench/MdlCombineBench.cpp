// Model combining: 10 part files of 2,000 vertices each (20,000 in all, one material) merged into
// one mesh, in ms per combine (goal: within a 16 ms frame on one core); against meshoptimizer's
// vertex remap and buffer remap over the same vertices when it is installed.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"
#ifdef QZ_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif

namespace {

// Builds part models by hand, byte for byte in the mesh record layout, and times how they merge.
// Scene owns the parts, the base skeleton and one output that is cleared and refilled in each
// pass. The reference run joins the vertices and indices of the same mesh records into two flat
// buffers before timing and then remaps those, so it does no work on groups, bones or materials.
constexpr u32 kParts = 10;
constexpr u32 kFormat = 0x7;  // position, group word, normal
// 12 bytes of position, 4 of group word and 12 of normal, at offsets 0, 12 and 16.
constexpr u32 kStride = 28;
constexpr u32 kSignature = 7;
const char16_t kTexture[] = u"skin.dds";

u32 VerticesPerPart() {
    return std::getenv("QZ_BENCH_SMOKE") ? 30 : 2000;
}

// Vertices in runs of 10 per group; two groups of one and two bones.
std::vector<u8> MeshRecord(u32 part, u32 vertices) {
    // Each triangle starts one vertex after the last, so 2000 vertices give 1998 triangles. The
    // count is unsigned: vertices must be at least 3.
    const u32 triangles = vertices - 2;
    // Head, one list of u16 indices, vertices, then five tail words: for 2000 vertices 11,988 +
    // 56,000 + 20 bytes after the head. The buffer starts zeroed, so fields not written below,
    // such as x and y of the normal, stay 0.
    std::vector<u8> b(MDL_MESH_HEAD_BYTES + 2 * size_t{triangles} * 3 + size_t{vertices} * kStride + 4 * (2 + 3));
    u8* h = b.data();
    LeWrite32(h + MDL_MESH_OFF_INDICES0, triangles * 3);
    LeWrite32(h + MDL_MESH_OFF_INDICES1, triangles * 3);
    LeWrite32(h + MDL_MESH_OFF_INDICES2, triangles * 3);
    LeWrite32(h + MDL_MESH_OFF_VERTICES, vertices);
    LeWrite32(h + MDL_MESH_OFF_FORMAT, kFormat);
    LeWrite32(h + MDL_MESH_OFF_GROUPS, 2);
    LeWrite32(h + MDL_MESH_OFF_BONES, 3);
    u8* p = h + MDL_MESH_HEAD_BYTES;
    for (u32 t = 0; t < triangles; ++t, p += 6) {
        LeWrite16(p, u16(t));
        LeWrite16(p + 2, u16(t + 1));
        LeWrite16(p + 4, u16(t + 2));
    }
    for (u32 v = 0; v < vertices; ++v, p += kStride) {
        // Rows of 97 with the part number as z, so no two vertices coincide, within a part or
        // across parts: vertex 100 of part 2 lies at (3, 1, 2).
        LeWriteF32(p, float(v % 97));
        LeWriteF32(p + 4, float(v / 97));
        LeWriteF32(p + 8, float(part));
        LeWrite32(p + 12, (v / 10) % 2);
        LeWriteF32(p + 24, 1.0f);
    }
    // Group sizes 1 and 2, then their bones. The first group's bone varies by part, the second
    // group has bones 4 and 5 in each: part 6 gives 2, 4, 5. All are below the base's 8 bones.
    const u32 tail[5] = {1, 2, part % 4, 4, 5};
    for (u32 w : tail) {
        LeWrite32(p, w);
        p += 4;
    }
    return b;
}

struct Scene {
    CModelAnim* base = nullptr;
    std::vector<CModelData*> parts;
    CModelData* out = nullptr;

    Scene() {
        base = ModelAnimCreate(u"base");
        base->modelSignature = kSignature;
        base->bones.resize(8);
        for (u32 i = 0; i < kParts; ++i) {
            CModelData* d = ModelDataCreate(u"part");
            d->signature[0] = kSignature;
            d->textureNames.count = 1;
            // The size in bytes over 2 counts the char16_t units with the terminator, 9 for this
            // name.
            d->textureNames.chars.assign(kTexture, kTexture + sizeof(kTexture) / 2);
            d->textureNames.names = {d->textureNames.chars.data()};
            d->parts.push_back(ModelPart{0, 0, 1, 0, 0, 0, 0});
            for (std::vector<u32>& c : d->stages) c.push_back(0);
            d->stages[MODEL_STAGE_BLIT][0] = 31;
            d->meshes.count = 1;
            d->meshes.bytes = MeshRecord(i, VerticesPerPart());
            // Points into bytes, so it is set after them, and bytes must not be reallocated
            // afterwards; names points into chars in the same way.
            d->meshes.records = {d->meshes.bytes.data()};
            // ~Scene gives this reference back, as it does for base and out.
            ModelRecordAddRef(d);
            parts.push_back(d);
        }
        ModelRecordAddRef(base);
        out = ModelDataCreate(u"out");
        ModelRecordAddRef(out);
    }
    ~Scene() {
        for (CModelData* d : parts) ModelRecordRelease(d, 1);
        ModelRecordRelease(base, 1);
        ModelRecordRelease(out, 1);
    }
};

void BM_Combine(benchmark::State& state) {
    Scene s;
    std::vector<u32> masks(kParts);
    for (auto _ : state) {
        // The clearing and the refill of the bones lie inside the timed loop and count towards
        // each combine.
        ModelDataClear(s.out);
        // The combine prunes the base's skeleton, as a rebuild restores it.
        s.base->bones.assign(8, ModelBone{});
        ModelCombineData(s.out, kParts, s.parts.data(), s.base, nullptr, masks.data());
        benchmark::DoNotOptimize(s.out->meshes.bytes.data());
    }
    state.counters["vertices"] = double(kParts * VerticesPerPart());
}
BENCHMARK(BM_Combine)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_MESHOPT
void BM_MeshoptRemap(benchmark::State& state) {
    const u32 n = VerticesPerPart();
    std::vector<u8> vertices, one;
    std::vector<u32> indices;
    for (u32 i = 0; i < kParts; ++i) {
        const std::vector<u8> m = MeshRecord(i, n);
        const u8* v = m.data() + MDL_MESH_HEAD_BYTES + 2 * size_t{n - 2} * 3;
        vertices.insert(vertices.end(), v, v + size_t{n} * kStride);
        // Indices are local to a part, so each is moved by the vertices before it: index 5 of part
        // 3 becomes 6005.
        for (u32 t = 0; t < (n - 2) * 3; ++t) indices.push_back(i * n + LeRead16(m.data() + MDL_MESH_HEAD_BYTES + 2 * t));
    }
    const size_t count = vertices.size() / kStride;
    std::vector<unsigned> remap(count);
    std::vector<u8> out(vertices.size());
    for (auto _ : state) {
        const size_t unique = meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(),
                                                          vertices.data(), count, kStride);
        meshopt_remapVertexBuffer(out.data(), vertices.data(), count, kStride, remap.data());
        benchmark::DoNotOptimize(unique);
    }
}
BENCHMARK(BM_MeshoptRemap)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
