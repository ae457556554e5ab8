// Writing the start-up set (the 4,710 files of manifest list 0, as the content kit makes them) into
// one archive, against writing the same bytes as plain files in a folder. CI's smoke run reads the
// set from the kit the tests share (building it is most of the run) and writes every tenth file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Text/ConstManifest.h"
#include "Tools/ContentKit/ContentKit.h"
#include "bench/BenchSmoke.h"

namespace {

// The set is made once, on the first call, and kept in a function static, so both benchmarks write
// identical bytes and building the kit stays outside their timed loops.
const KitFiles& StartupFiles() {
    static const KitFiles files = [] {
        KitFiles all, start;
        std::string error;
        bool made;
        if (bench::Smoke()) {
            const std::string kit = ContentKitShared(QZ_KIT_CACHE_DIR, QZ_CONTENT_KIT_TOOL, &error);
            made = !kit.empty() &&
                   ContentKitReadArchive((kit + "/" + KIT_ARCHIVE_NAME).c_str(), &all, &error);
        } else {
            made = ContentKitBuild(KIT_DEFAULT_SEED, {}, &all, &error);
        }
        // A failure is only printed; callers get whatever could be picked from the kit, which may
        // be nothing.
        if (!made) std::fprintf(stderr, "%s\n", error.c_str());
        u32 count = 0;
        const u32* ids = ConstManifestGetList(0, &count);
        // The smoke step takes list indices 0, 10, 20 and so on, so 4,710 ids give 471 files.
        const u32 step = bench::SmokeOr(10u, 1u);
        // Ids the kit does not hold are passed over here, because at() would throw for them.
        for (u32 i = 0; i < count; i += step)
            if (all.count(ids[i])) start[ids[i]] = all.at(ids[i]);
        return start;
    }();
    return files;
}

std::string Folder() {
    // mkdtemp overwrites the six X characters in place, which is why the path has to be a writable
    // string and not a literal.
    std::string t = (std::filesystem::temp_directory_path() / "qz-kit-bench-XXXXXX").string();
    return mkdtemp(t.data()) ? t : "";
}

void BM_StartupSetIntoOneArchive(benchmark::State& state) {
    const KitFiles& files = StartupFiles();
    const std::string dir = Folder();
    u64 bytes = 0;
    for (const auto& [id, content] : files) bytes += content.size();
    for (auto _ : state) {
        std::string error;
        if (!ContentKitWriteArchive((dir + "/Content.dat").c_str(), files, &error)) state.SkipWithError(error.c_str());
    }
    // Only file contents are counted, not the archive's own overhead, so this rate can be compared
    // directly with the plain-file one.
    state.SetBytesProcessed(i64(state.iterations() * bytes));
    state.counters["files"] = double(files.size());
    std::filesystem::remove_all(dir);
}
// Wall time is used because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_StartupSetIntoOneArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupSetAsPlainFiles(benchmark::State& state) {
    const KitFiles& files = StartupFiles();
    const std::string dir = Folder();
    u64 bytes = 0;
    for (const auto& [id, content] : files) bytes += content.size();
    for (auto _ : state) {
        // The folder is emptied inside the timed loop so that each pass creates its files anew
        // instead of overwriting them; the deletion is therefore part of the figure. On the first
        // pass there is nothing to remove, which remove_all accepts.
        std::filesystem::remove_all(dir + "/files");
        std::filesystem::create_directory(dir + "/files");
        for (const auto& [id, content] : files) {
            FILE* f = std::fopen((dir + "/files/" + std::to_string(id)).c_str(), "wb");
            if (!f) continue;
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes));
    state.counters["files"] = double(files.size());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupSetAsPlainFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
