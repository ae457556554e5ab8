// The full-size round trip of the compressed streams: 63 MiB of text with and without a dictionary,
// random bytes and runs at a quarter of that. The tests run under the sanitizers, where this size
// is too slow, so the optimised build checks it here: a stream that does not give its data back
// ends the program with exit code 1, which fails the benchmark run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/compress/CmpApi.h"
#include "Base/compress/tests/CmpCorpus.h"

namespace {

using cmpcorpus::Bytes;

void Fail(const std::string& what) {
    std::fprintf(stderr, "compressed round trip failed: %s\n", what.c_str());
    std::exit(1);
}

void RoundTrip(const Bytes& data, const Bytes* dict, const std::string& what) {
    Bytes stream(data.size());
    u32 size = 0;
    CmpCompress(stream.data(), &size, data.data(), static_cast<u32>(data.size()),
                dict ? dict->data() : nullptr, dict ? static_cast<u32>(dict->size()) : 0, 0);
    if (size > data.size()) Fail(what + ": the stream is larger than its data");
    if (size != data.size() && (size + 4 > data.size() || size % 4 != 0))
        Fail(what + ": a stream of bad size");
    stream.resize(size);
    Bytes back(data.size(), 0xCC);
    if (CmpDecompress(back.data(), static_cast<u32>(back.size()), stream.data(), size,
                      dict ? dict->data() : nullptr, dict ? static_cast<u32>(dict->size()) : 0) != 1)
        Fail(what + ": refused");
    if (back != data) Fail(what + ": different data");
}

void BM_CmpRoundTripLarge(benchmark::State& state) {
    // CI's smoke run reads no figure: an eighth of the size shows the round trip works.
    const u32 size = (std::getenv("QZ_BENCH_SMOKE") ? 8u : 63u) << 20;
    const Bytes text = cmpcorpus::TextCorpus(size, 7);
    const Bytes dict = cmpcorpus::Changed(text, 8);
    const Bytes random = cmpcorpus::RandomCorpus(size / 4, 9);
    const Bytes runs = cmpcorpus::RunCorpus(size / 4, 10);
    for (auto _ : state) {
        RoundTrip(text, nullptr, "text plain");
        RoundTrip(text, &dict, "text dictionary");
        RoundTrip(random, nullptr, "random plain");
        RoundTrip(runs, nullptr, "runs plain");
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(2 * text.size() + random.size() + runs.size()));
}
BENCHMARK(BM_CmpRoundTripLarge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
