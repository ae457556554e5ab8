// A realistic corpus for the codec and cipher benchmarks, made at run time from files every Debian
// system has: text (package copyrights and lists, the package database), binaries (programs and
// shared libraries) and already-compressed files (gzip'd documentation), about a third each, cut
// into chunks of 4 KB to 1 MB as game files are. Also the alternating, median-of-rounds timing
// that every "against the reference" benchmark here uses.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"
#include "bench/BenchSmoke.h"

namespace bench {

using Bytes = std::vector<u8>;

// Thread CPU time, so that ratios hold on a busy machine.
inline double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Files under the roots (sorted, so every run sees the same corpus) that pass the filter, read
// until budget bytes are collected.
template <class Filter>
Bytes Collect(std::initializer_list<const char*> roots, Filter filter, size_t budget) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    for (const char* root : roots) {
        std::error_code ec;
        if (fs::is_regular_file(root, ec)) {
            paths.emplace_back(root);
            continue;
        }
        for (auto it =
                 fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
                filter(it->path().string(), it->file_size(ec)))
                paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    // Spread the picks over the whole list, not just its first folder.
    std::mt19937 rng(1);
    std::shuffle(paths.begin(), paths.end(), rng);
    Bytes out;
    for (const std::string& p : paths) {
        if (out.size() >= budget) break;
        // Only the bytes that fit: a whole large library read for a small rest is most of a smoke run.
        std::error_code ec;
        const size_t want = std::min<size_t>(fs::file_size(p, ec), budget - out.size());
        if (ec) continue;
        std::ifstream f(p, std::ios::binary);
        const size_t at = out.size();
        out.resize(at + want);
        f.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(want));
        out.resize(at + static_cast<size_t>(f.gcount()));
    }
    return out;
}

inline bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

enum Kind { TEXT, BINARY, PACKED };

// Chunks of 4 KB to 1 MB (log-uniform sizes) cut from each third in turn; 32 MiB in all, 1 MiB in
// CI's smoke run, which reads no figure. The kinds run parallel to the chunks.
inline std::vector<Kind>& CorpusKinds() {
    static std::vector<Kind> kinds;
    return kinds;
}
inline const std::vector<Bytes>& Corpus() {
    static std::vector<Bytes> chunks = [] {
        const size_t third = (SmokeOr<size_t>(1, 32) << 20) / 3;
        Bytes text = Collect(
            {"/usr/share/doc", "/var/lib/dpkg/info", "/var/lib/dpkg/status"},
            [](const std::string& p, u64 size) {
                return size >= 1024 &&
                       (EndsWith(p, "/copyright") || EndsWith(p, ".list") || EndsWith(p, ".md5sums"));
            },
            third);
        Bytes binary = Collect(
            {"/usr/bin", "/usr/lib/x86_64-linux-gnu"},
            [](const std::string& p, u64 size) {
                return size >= 16384 && size <= (8u << 20) &&
                       (p.find("/usr/bin/") == 0 || p.find(".so") != std::string::npos);
            },
            third);
        Bytes packed = Collect(
            {"/usr/share/doc"},
            [](const std::string& p, u64 size) { return size >= 4096 && EndsWith(p, ".gz"); }, third);
        std::vector<Bytes> out;
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> exponent(12.0, 20.0);
        const Bytes* kinds[] = {&text, &binary, &packed};
        size_t at[3] = {0, 0, 0};
        for (bool any = true; any;) {
            any = false;
            for (int k = 0; k < 3; ++k) {
                size_t left = kinds[k]->size() - at[k];
                if (!left) continue;
                size_t n = std::min(left, static_cast<size_t>(std::exp2(exponent(rng))));
                out.emplace_back(kinds[k]->begin() + static_cast<long>(at[k]),
                                 kinds[k]->begin() + static_cast<long>(at[k] + n));
                CorpusKinds().push_back(static_cast<Kind>(k));
                at[k] += n;
                any = true;
            }
        }
        return out;
    }();
    return chunks;
}

inline size_t CorpusBytes() {
    size_t n = 0;
    for (const Bytes& c : Corpus()) n += c.size();
    return n;
}

struct Alternated {
    double ours;    // median seconds of one round
    double theirs;  // the reference's
};

// Runs ours and the reference in turn, rounds times each, and returns the median round times.
template <class Ours, class Theirs>
Alternated Alternate(int rounds, Ours&& ours, Theirs&& theirs) {
    // CI's smoke run reads no figure: one round shows that both sides run.
    if (Smoke()) rounds = 1;
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        double t0 = CpuSeconds();
        ours();
        double t1 = CpuSeconds();
        theirs();
        double t2 = CpuSeconds();
        a.push_back(t1 - t0);
        b.push_back(t2 - t1);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace bench
