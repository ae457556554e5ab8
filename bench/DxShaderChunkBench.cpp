// Checking an authored-shader chunk of 64 KiB (many techniques of many passes over three shaders)
// against memchr over the same bytes, the floor of touching each once. QZ_BENCH_SMOKE=1 checks a
// chunk of a few passes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/tests/support/Dx9ChunkTestWriter.h"

namespace {

using namespace Dx9ChunkTest;

const std::vector<u8>& Chunk() {
    static const std::vector<u8> bytes = [] {
        const size_t target = std::getenv("QZ_BENCH_SMOKE") ? 512 : 64 * 1024;
        ChunkDesc c;
        c.samplers = {{0, {0xE6, 3, 3, 2, 2, 2}}, {1, {0x6, 1, 1}}};
        PassDesc p;
        p.samplers = {0, 1, 0, 1};
        p.descriptors = {0, 1, 0x100};
        p.transforms = {NONE, 0x101, 2};
        p.render = {0x8000000, 0, 1};  // alpha blending on
        p.vertex = 2;
        std::vector<u8> out;
        while (out.size() < target) {
            c.techs.push_back({"high", 0x0101, 0x0101, {p, p, p, p}});
            out = Build(c);
        }
        return out;
    }();
    return bytes;
}

void BM_ValidateChunk(benchmark::State& state) {
    const std::vector<u8>& bytes = Chunk();
    if (!IDx9::Dx9ShaderBinaryValidate(bytes.data(), u32(bytes.size()))) state.SkipWithError("chunk refused");
    for (auto _ : state)
        benchmark::DoNotOptimize(IDx9::Dx9ShaderBinaryValidate(bytes.data(), u32(bytes.size())));
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_ValidateChunk);

void BM_MemchrChunk(benchmark::State& state) {
    const std::vector<u8>& bytes = Chunk();
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(bytes.data(), 0xFE, bytes.size()));
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_MemchrChunk);

}  // namespace
