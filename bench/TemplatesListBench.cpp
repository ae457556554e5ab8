// The template list over 2,000 template files in 50 folders: the type read from disk, the root
// rebuilt, and every folder opened and left again (each a rebuild that sorts once), against a plain
// std::filesystem walk of the same tree as the I/O floor. CI's smoke run takes 200 files in 5 folders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchStringFile.h"
#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesList.h"
#include "Os/InInstall.h"
#include "Os/Platform/PlatConfig.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "bench/BenchSmoke.h"
#include "bench/FrameBenchScope.h"

namespace {

const u32 FILES = bench::SmokeOr<u32>(200, 2'000);
const u32 FOLDERS = bench::SmokeOr<u32>(5, 50);

// The tree below a private data home, made once and removed at exit.
const std::string& Home() {
    static const std::string* home = [] {
        const char* tmp = getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-templlist-XXXXXX";
        if (!mkdtemp(t.data())) return new std::string();
        const std::filesystem::path root = std::filesystem::path(t) / "Vantreth" / "Templates" / "Skills";
        for (u32 i = 0; i < FILES; ++i) {
            const std::filesystem::path dir = root / ("Folder " + std::to_string(i % FOLDERS));
            std::filesystem::create_directories(dir);
            std::ofstream(dir / ("Build " + std::to_string(i) + ".txt")) << "OQAAAAAAAAAAAAAA";
        }
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Home(), ec);
        });
        return new std::string(t);
    }();
    return *home;
}

void Texts() {
    static bool done = false;
    if (done) return;
    done = true;
    constexpr u32 STRINGS = 64;
    // The path label's text decodes from one string file of no strings in memory.
    BenchUseStringFile(StringFile(STRINGS, {}));
    TextSetFileSource([](u32) {}, STRINGS);
    const char16_t* names[] = {u"s0"};
    TextSetLanguageFiles(0, 1, names);
}

const char* const kInstallTexts[IN_TEXT_COUNT] = {"Vantreth", "", "", "", "", "", "", "",
                                                  "",         "", "", "", "", "", ""};
const u8 kGuid[16] = {};

// Opens the entry with the child id and answers how many entries the folder shows.
u32 OpenEntry(u32 list, u32 child, bool isTemplate) {
    const TemplatesListSelection s = {child / 2, isTemplate ? 1u : 0u};
    FrameSendMsg(list, CTL_TEMPLLIST_SELECT, reinterpret_cast<uptr>(&s), 0);
    FrameSendMsg(list, CTL_TEMPLLIST_OPEN, 0, 0);
    u32 n = 0;
    const u32 entries = TemplatesListEntries(list);
    for (u32 f = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); f;
         f = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, f))
        ++n;
    return n;
}

void BM_TemplatesListLoadAndVisitEveryFolder(benchmark::State& state) {
    const std::string& home = Home();
    if (home.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("QZ_HOME", home.c_str(), 1);
    PlatConfigReload();
    if (!InInstallIsInit()) InInstallInit(kInstallTexts, kGuid);
    FrameBenchScope scope;
    Texts();
    PropSetValue(ACCT_SLOT, AcctCliContextCreate());
    const u32 list = FrameCreate(0, 0, 5, TemplatesListProc, 0, nullptr);
    u32 seen = 0, rebuilds = 0, sorts = 0;
    for (auto _ : state) {
        const TemplatesListState before = TemplatesListStateOf(list);
        FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, TEMPLATE_TYPE_NONE, 0);
        FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, TEMPLATE_TYPE_SKILLS, 0);
        seen = 0;
        for (u32 cursor = 0; AcctCliTemplateFolderEnum(0, &cursor);) {
            seen += OpenEntry(list, TemplatesListFolderChild(cursor), false) - 1;  // less the parent entry
            OpenEntry(list, TemplatesListFolderChild(0), false);
        }
        const TemplatesListState after = TemplatesListStateOf(list);
        rebuilds = after.rebuilds - before.rebuilds;
        sorts = after.sorts - before.sorts;
    }
    if (seen != FILES) state.SkipWithError("not every template listed");
    if (sorts != rebuilds) state.SkipWithError("a rebuild sorted more than once");
    state.counters["rebuilds"] = rebuilds;
    FrameDestroy(list);
    FrameBenchScope::Run(16);
    AcctCliContextDestroy(PropGetValue(ACCT_SLOT));
    PropSetValue(ACCT_SLOT, nullptr);
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_TemplatesListLoadAndVisitEveryFolder)->Unit(benchmark::kMillisecond);

// The floor: the same files found and grouped by folder with nothing else done.
void BM_FilesystemWalkOfTheSameTree(benchmark::State& state) {
    const std::string& home = Home();
    if (home.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = std::filesystem::path(home) / "Vantreth" / "Templates" / "Skills";
    u32 found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".txt") ++found;
    }
    if (found != FILES) state.SkipWithError("not every file found");
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_FilesystemWalkOfTheSameTree)->Unit(benchmark::kMillisecond);

}  // namespace
