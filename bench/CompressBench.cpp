// The codec against zlib on the same data. Counters: "speed_x_zlib" is our throughput over zlib's
// (above 1: ours is faster), "size_x_zlib" our compressed size over zlib level 6's. The Corpus
// benchmarks run on the realistic chunked corpus of BenchCorpus.h against raw deflate streams,
// alternating with zlib, medians of five rounds; the others use the generated 6 MB mix below, one
// buffer that stays in the last-level cache. CI's smoke run takes a mix of 3 x 64 KB, a 256 KB delta,
// the whole corpus at once and one round.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <ctime>
#include <random>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchSmoke.h"

namespace {

using Bytes = std::vector<u8>;
// Thread CPU time, so that ratios hold on a busy machine.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Joins whole seconds and nanoseconds: 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The seed fixes both the vocabulary and the order of words, so the same size and seed give the
// same bytes.
Bytes Text(u32 size, u32 seed) {
    // Words of 2 to 9 letters drawn from a skewed vocabulary of 3,000, with punctuation.
    std::mt19937 rng(seed);
    std::vector<std::string> vocab;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (u32 n = 2 + rng() % 8; n; --n) w += static_cast<char>('a' + rng() % 26);
        vocab.push_back(w);
    }
    Bytes out;
    while (out.size() < size) {
        u32 r = rng() % 3000;
        // Squaring skews the draw towards low indexes: 300 picks word 30, 1500 picks word 750 and
        // 2999 picks word 2998. Half of the draws thus fall on the first quarter of the
        // vocabulary. The largest square is under 9 million and fits in 32 bits.
        const std::string& w = vocab[r * r / 3000];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 12 == 0 ? '.' : ' ');
        if (rng() % 40 == 0) out.push_back('\n');
    }
    // The last word may overshoot, so the text is cut to the exact size, if need be inside a word.
    out.resize(size);
    return out;
}

// Fills the buffer with 16-byte records of four words: a counter, a fixed base with 12 random low
// bits, a random number below 100 and a constant. Neighbouring records therefore share most of
// their bytes.
Bytes Binary(u32 size, u32 seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    // Only whole records are written; if size is not a multiple of 16, the remaining bytes stay
    // zero.
    for (u32 i = 0; i + 16 <= size; i += 16) {
        u32 rec[4] = {i / 16, 0x3F800000u + static_cast<u32>(rng() % 4096), static_cast<u32>(rng() % 100),
                      0xFFFF0000u};
        // Each word is stored lowest byte first, whatever the byte order of the machine.
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b) out[i + 4 * k + b] = static_cast<u8>(rec[k] >> (8 * b));
    }
    return out;
}

Bytes Packed(u32 size, u32 seed) {
    // Three times the wanted size is compressed, so that enough output remains to cut from.
    Bytes text = Text(size * 3, seed);
    uLongf n = compressBound(text.size());
    Bytes out(n);
    compress2(out.data(), &n, text.data(), text.size(), 9);
    // compress2 has replaced the bound in n with the real length. If the text shrank to less than
    // a third, the result is shorter than size.
    out.resize(std::min<uLongf>(n, size));
    return out;
}

// Text, binary and already-compressed data, 2 MB each.
const Bytes& Mixed() {
    // Built on first use and then shared, so the benchmarks on the mix see the same bytes. The
    // three parts use different seeds.
    static Bytes data = [] {
        const u32 each = bench::SmokeOr(64u << 10, 2u << 20);
        Bytes d = Text(each, 1);
        Bytes b = Binary(each, 2), p = Packed(each, 3);
        d.insert(d.end(), b.begin(), b.end());
        d.insert(d.end(), p.begin(), p.end());
        return d;
    }();
    return data;
}

// Compresses in one call, with a dictionary if one is given and a null pointer and zero length if
// not. The call stores the stream's length in n, and the buffer is cut to it.
Bytes OurStream(const Bytes& data, const Bytes* dict = nullptr) {
    Bytes out(data.size());
    u32 n = 0;
    CmpCompress(out.data(), &n, data.data(), static_cast<u32>(data.size()), dict ? dict->data() : nullptr,
                dict ? static_cast<u32>(dict->size()) : 0, 0);
    out.resize(n);
    return out;
}

// Makes a stream in zlib's own format, with header and checksum, unlike RawDeflate below. n goes
// in as the room available and comes back as the length used.
Bytes ZlibStream(const Bytes& data) {
    uLongf n = compressBound(data.size());
    Bytes out(n);
    compress2(out.data(), &n, data.data(), data.size(), 6);
    out.resize(n);
    return out;
}

template <class F>
double SecondsPerRun(F&& f, int runs) {
    // The smoke run overrides the caller's count, which also keeps the division below correct.
    if (bench::Smoke()) runs = 1;
    double t0 = CpuSeconds();
    for (int i = 0; i < runs; ++i) f();
    return (CpuSeconds() - t0) / runs;
}

void BM_CmpDecompress(benchmark::State& state) {
    const Bytes& data = Mixed();
    Bytes stream = OurStream(data), out(data.size());
    double ours = 0;
    for (auto _ : state) {
        // Our time is also summed by hand on the thread's CPU clock, the one SecondsPerRun uses,
        // so the ratio compares like with like.
        double t0 = CpuSeconds();
        benchmark::DoNotOptimize(CmpDecompress(out.data(), static_cast<u32>(out.size()), stream.data(),
                                               static_cast<u32>(stream.size()), nullptr, 0));
        ours += (CpuSeconds() - t0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    // zlib is measured after the loop, so its work does not count towards this benchmark's own
    // time.
    Bytes z = ZlibStream(data);
    double zlib = SecondsPerRun(
        [&] {
            uLongf n = out.size();
            uncompress(out.data(), &n, z.data(), z.size());
        },
        5);
    // Both sides are seconds per run: 30 ms for zlib against 10 ms for ours gives 3.
    state.counters["speed_x_zlib"] = zlib / (ours / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CmpDecompress)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& data = Mixed();
    Bytes z = ZlibStream(data), out(data.size());
    for (auto _ : state) {
        // uncompress reads n as the room in the buffer and overwrites it with the length produced,
        // so it is set again for each pass.
        uLongf n = out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &n, z.data(), z.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_CmpCompress(benchmark::State& state) {
    const Bytes& data = Mixed();
    Bytes out(data.size());
    u32 n = 0;
    double ours = 0;
    for (auto _ : state) {
        double t0 = CpuSeconds();
        CmpCompress(out.data(), &n, data.data(), static_cast<u32>(data.size()), nullptr, 0, 0);
        ours += (CpuSeconds() - t0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    Bytes z;
    // The lambda leaves the last stream in z, whose size the next ratio needs.
    double zlib = SecondsPerRun([&] { z = ZlibStream(data); }, 2);
    state.counters["speed_x_zlib"] = zlib / (ours / static_cast<double>(state.iterations()));
    state.counters["size_x_zlib"] = static_cast<double>(n) / static_cast<double>(z.size());
    // Compressed size over original size, so smaller is better.
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(data.size());
}
BENCHMARK(BM_CmpCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate6(benchmark::State& state) {
    const Bytes& data = Mixed();
    size_t n = 0;
    for (auto _ : state) n = ZlibStream(data).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond);

// A 10 MB file with 1 % of its bytes changed, against its old version.
void BM_CmpCompressDelta(benchmark::State& state) {
    // Both versions are static, so they are generated once even if the library calls the function
    // again. old must come first, as changed starts from a copy of it.
    static Bytes old = [] {
        const u32 half = bench::SmokeOr(128u << 10, 5u << 20);
        Bytes t = Text(half, 7), b = Binary(half, 8);
        t.insert(t.end(), b.begin(), b.end());
        return t;
    }();
    static Bytes changed = [] {
        Bytes c = old;
        std::mt19937 rng(9);
        // The mask is between 1 and 255 and never 0, so each draw alters the byte it hits.
        // Positions may repeat, so slightly fewer than 1 % of the bytes can end up different: the
        // full run makes 104,857 draws over 10,485,760 bytes.
        for (u32 i = 0; i < c.size() / 100; ++i) c[rng() % c.size()] ^= static_cast<u8>(1 + rng() % 255);
        return c;
    }();
    size_t n = 0;
    for (auto _ : state) n = OurStream(changed, &old).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(changed.size()));
    // The same data is compressed once more without the old version, outside the timed loop. A
    // value below 1 shows what the dictionary saves.
    state.counters["size_x_plain"] = static_cast<double>(n) / static_cast<double>(OurStream(changed).size());
}
BENCHMARK(BM_CmpCompressDelta)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(1, 2));

// zlib's raw deflate streams (no header or checksum, as ours has none) at level 6.
struct RawDeflate {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream; 15 means a 32 KB window.
    explicit RawDeflate(int level) { deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~RawDeflate() { deflateEnd(&z); }
    // Compresses one buffer and returns the stream's length. The reset reuses the memory allocated
    // by the constructor, so a chunk does not pay for setting up zlib.
    size_t Run(const Bytes& in, Bytes* out) {
        deflateReset(&z);
        // With room for the worst case, the single Z_FINISH call below can complete the stream.
        out->resize(deflateBound(&z, in.size()));
        // zlib declares its input pointer without const by default, but does not write through it.
        z.next_in = const_cast<u8*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out->data();
        z.avail_out = static_cast<uInt>(out->size());
        deflate(&z, Z_FINISH);
        // The length is the room given minus the room left. The buffer itself keeps its worst-case
        // size, so a caller that stores the stream must cut it.
        return out->size() - z.avail_out;
    }
};
struct RawInflate {
    z_stream z{};
    // The window setting has to match RawDeflate's, or inflate would look for a zlib header that
    // is not there.
    RawInflate() { inflateInit2(&z, -15); }
    ~RawInflate() { inflateEnd(&z); }
    int Run(const u8* in, size_t size, u8* out, size_t outSize) {
        inflateReset(&z);
        z.next_in = const_cast<u8*>(in);
        z.avail_in = static_cast<uInt>(size);
        z.next_out = out;
        z.avail_out = static_cast<uInt>(outSize);
        // Finishing in one call needs room for the whole output; zlib then returns Z_STREAM_END.
        return inflate(&z, Z_FINISH);
    }
};

// The chunks a benchmark argument selects: -1 all, else one kind (text, binary, compressed).
// The smoke run takes all at once.
void KindArgs(benchmark::internal::Benchmark* b) {
    b->Arg(-1);
    if (!bench::Smoke()) b->Arg(0)->Arg(1)->Arg(2);
}

// Returns positions in the corpus rather than chunks, so that one index serves the corpus and the
// streams kept beside it. A negative kind takes the whole corpus.
std::vector<size_t> Selected(int64_t kind) {
    std::vector<size_t> out;
    const auto& corpus = bench::Corpus();
    for (size_t i = 0; i < corpus.size(); ++i)
        if (kind < 0 || bench::CorpusKinds()[i] == kind) out.push_back(i);
    return out;
}

// Turns the two times into throughputs in millions of bytes per second and their ratio. For 100 MB
// in 0.5 s against 1.0 s this gives 200, 100 and 2.
void SetCorpusCounters(benchmark::State& state, const bench::Alternated& t, const char* ref) {
    double bytes = 0;
    for (size_t i : Selected(state.range(0))) bytes += static_cast<double>(bench::Corpus()[i].size());
    double mb = bytes / 1e6;
    state.counters["ours_MBps"] = mb / t.ours;
    state.counters[std::string(ref) + "_MBps"] = mb / t.theirs;
    state.counters[std::string("x_") + ref] = t.theirs / t.ours;
}

void BM_CorpusDecompress(benchmark::State& state) {
    const auto& corpus = bench::Corpus();
    // Streams are made for the whole corpus even when one kind is selected, so that position i
    // means the same chunk in all three lists.
    std::vector<Bytes> ours, theirs;
    RawDeflate deflater(6);
    for (const Bytes& c : corpus) {
        ours.push_back(OurStream(c));
        Bytes z;
        // Run is evaluated first and grows z to the worst case; the outer resize then cuts z to
        // the returned length.
        z.resize(deflater.Run(c, &z));
        theirs.push_back(z);
    }
    // Both codecs write into this one buffer, which is not resized, so a chunk must not exceed 1
    // MiB.
    Bytes out(1u << 20);
    RawInflate inflater;
    std::vector<size_t> pick = Selected(state.range(0));
    for (auto _ : state) {
        // The rounds happen inside Alternate, which is why the benchmark is registered with a
        // single iteration. That iteration's own time covers both codecs, so the results to read
        // are the counters.
        bench::Alternated t = bench::Alternate(
            5,
            [&] {
                for (size_t i : pick)
                    benchmark::DoNotOptimize(CmpDecompress(out.data(), static_cast<u32>(corpus[i].size()),
                                                           ours[i].data(), static_cast<u32>(ours[i].size()),
                                                           nullptr, 0));
            },
            [&] {
                for (size_t i : pick)
                    benchmark::DoNotOptimize(
                        inflater.Run(theirs[i].data(), theirs[i].size(), out.data(), corpus[i].size()));
            });
        SetCorpusCounters(state, t, "zlib");
    }
}
BENCHMARK(BM_CorpusDecompress)->Apply(KindArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CorpusCompress(benchmark::State& state) {
    const auto& corpus = bench::Corpus();
    Bytes out(1u << 20), z;
    RawDeflate deflater(6);
    size_t oursSize = 0, theirsSize = 0;
    std::vector<size_t> pick = Selected(state.range(0));
    for (auto _ : state) {
        bench::Alternated t = bench::Alternate(
            5,
            [&] {
                // The lambda runs once per round, so the sum restarts each time; otherwise it
                // would add up the sizes of several rounds.
                oursSize = 0;
                for (size_t i : pick) {
                    const Bytes& c = corpus[i];
                    u32 n = 0;
                    CmpCompress(out.data(), &n, c.data(), static_cast<u32>(c.size()), nullptr, 0, 0);
                    oursSize += n;
                }
            },
            [&] {
                theirsSize = 0;
                // z is reused as scratch space here, since only the returned lengths matter.
                for (size_t i : pick) theirsSize += deflater.Run(corpus[i], &z);
            });
        SetCorpusCounters(state, t, "zlib");
        // Both totals cover the same selected chunks, so below 1 means that ours are smaller in
        // sum.
        state.counters["size_x_zlib"] = static_cast<double>(oursSize) / static_cast<double>(theirsSize);
        state.counters["chunks"] = static_cast<double>(pick.size());
    }
}
BENCHMARK(BM_CorpusCompress)->Apply(KindArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
