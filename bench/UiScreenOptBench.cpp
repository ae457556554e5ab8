// The screenshot name search and the graphics page's resolution list, each against the plain way of
// doing the same work:
// - UiScreenSave over a "Screens" folder of 998 files (qz001..qz998) against one opendir/readdir
//   scan of that folder that picks the same number (the search's own cost is the path layer);
// - the resolution list from 2,000 display modes (goal: under 1 ms) against sorting the qualifying
//   (width, height, rate) triples and cutting them into runs.
// QZ_BENCH_SMOKE shrinks the folder to 20 files.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Os/InInstall.h"
#include "Os/Platform/PlatConfig.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiScreen.h"

namespace {

const char* const BENCH_INSTALL_TEXTS[IN_TEXT_COUNT] = {
    "Vantreth", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Vantreth Web Site",
    "Vantreth Support Web Site", "https://www.example.invalid/", "https://support.example.invalid/",
    "%u MB needed, %u MB free", "Uninstall Successful",
};
const u8 BENCH_INSTALL_GUID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

u32 FileCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 20 : 998;
}

// A private data folder whose "Screens" folder holds qz001.jpg .. qz<count>.jpg; removed at exit.
struct ScreensFolder {
    std::string home;
    std::string screens;
    ScreensFolder() {
        std::string t = "/tmp/qz-bench-screens-XXXXXX";
        home = mkdtemp(t.data()) ? t : std::string();
        setenv("QZ_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        PlatConfigReload();
        if (!InInstallIsInit()) InInstallInit(BENCH_INSTALL_TEXTS, BENCH_INSTALL_GUID);
        screens = home + "/Vantreth/Screens";
        std::filesystem::create_directories(screens);
        char name[16];
        for (u32 n = 1; n <= FileCount(); ++n) {
            std::snprintf(name, sizeof name, "qz%03u.jpg", n);
            if (FILE* f = std::fopen((screens + "/" + name).c_str(), "wb")) std::fclose(f);
        }
    }
    ~ScreensFolder() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};
ScreensFolder& Folder() {
    static ScreensFolder f;
    return f;
}

void BM_UiScreenSave(benchmark::State& state) {
    Folder();
    char16_t path[260];
    for (auto _ : state) {
        if (!UiScreenSave(260, path)) {
            state.SkipWithError("no name");
            break;
        }
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FileCount());
}
BENCHMARK(BM_UiScreenSave);

// The same choice from one readdir scan: the largest number + 1, else the lowest free one.
void BM_ReaddirScan(benchmark::State& state) {
    const std::string& screens = Folder().screens;
    for (auto _ : state) {
        DIR* dir = opendir(screens.c_str());
        if (!dir) {
            state.SkipWithError("no folder");
            break;
        }
        bool used[1000] = {};
        u32 largest = 0;
        while (const dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (std::strlen(n) != 9 || n[0] != 'q' || n[1] != 'z' || n[5] != '.') continue;
            if (n[2] < '0' || n[2] > '9' || n[3] < '0' || n[3] > '9' || n[4] < '0' || n[4] > '9') continue;
            const u32 v = u32((n[2] - '0') * 100 + (n[3] - '0') * 10 + (n[4] - '0'));
            used[v] = true;
            largest = std::max(largest, v);
        }
        closedir(dir);
        u32 number = largest + 1;
        if (number > 999)
            for (number = 1; number <= 999 && used[number]; ++number) {
            }
        benchmark::DoNotOptimize(number);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FileCount());
}
BENCHMARK(BM_ReaddirScan);

// 2,000 modes as a driver lists them: 40 sizes x 5 depths/rates, with repeats and small modes.
struct Mode {
    u32 width, height, bits, refresh;
};
const std::vector<Mode>& Modes() {
    static const std::vector<Mode> modes = [] {
        std::vector<Mode> m;
        constexpr u32 RATES[] = {60, 70, 72, 75, 85};
        for (u32 i = 0; m.size() < 2000; ++i) {
            const u32 size = i % 40;
            m.push_back({640 + size * 64, 480 + size * 36, (i / 40) % 3 ? 32u : 16u, RATES[(i / 40) % 5]});
        }
        return m;
    }();
    return modes;
}
bool BenchMode(u32 index, u32* width, u32* height, u32* bits, u32* refresh) {
    if (index >= Modes().size()) return false;
    const Mode& m = Modes()[index];
    *width = m.width;
    *height = m.height;
    *bits = m.bits;
    *refresh = m.refresh;
    return true;
}

void BM_UiOptGrResolutions(benchmark::State& state) {
    for (auto _ : state) {
        UiOptGrResolutions r = UiOptGrBuildResolutions(BenchMode);
        benchmark::DoNotOptimize(r.records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Modes().size()));
}
BENCHMARK(BM_UiOptGrResolutions)->Unit(benchmark::kMicrosecond);

void BM_SortedTriples(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::tuple<u32, u32, u32>> t;
        t.reserve(Modes().size());
        u32 w, h, b, r;
        for (u32 i = 0; BenchMode(i, &w, &h, &b, &r); ++i)
            if (b >= 24 && w >= 800 && h >= 600) t.emplace_back(w, h, r);
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
        u32 groups = 0;
        for (size_t i = 0; i < t.size(); ++i)
            if (!i || std::get<0>(t[i]) != std::get<0>(t[i - 1]) || std::get<1>(t[i]) != std::get<1>(t[i - 1]))
                ++groups;
        benchmark::DoNotOptimize(groups);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Modes().size()));
}
BENCHMARK(BM_SortedTriples)->Unit(benchmark::kMicrosecond);

}  // namespace
