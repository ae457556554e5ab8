// The message of the day's file: parsing and filtering a 64 KB file of 500 sections for one viewer
// (goal: under 10 ms), against loading the same file into a profile alone.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "Ui/Account/ActMotd.h"

namespace {

constexpr int MOTD_SECTIONS = 500;
constexpr size_t MOTD_BYTES = 64 * 1024;

// 500 sections of flags, header and text, padded to 64 KB of UTF-16 with a byte-order mark.
std::u16string MotdText() {
    static const char* const flags[] = {"LangEnglish LocEurope", "LocKorea LocJPN", "", "LocEurope"};
    std::u16string text(1, char16_t(0xFEFF));
    char line[160];
    const size_t perSection = MOTD_BYTES / 2 / MOTD_SECTIONS;
    for (int i = 0; i < MOTD_SECTIONS; ++i) {
        const size_t start = text.size();
        std::snprintf(line, sizeof line, "[News%03d]\r\nexact=%s\r\npartial=\r\nheader=Headline %d\r\ntext=", i,
                      flags[i % 4], i);
        text.append(line, line + std::char_traits<char>::length(line));
        while (text.size() - start < perSection - 2) text.push_back(u'a' + char16_t(text.size() % 26));
        text.append(u"\r\n");
    }
    return text;
}

// The file in a folder of its own, removed at exit; its name in the file layer's form, backslashes for slashes.
struct MotdFolder {
    std::string path;
    MotdFolder() {
        std::string t = "/tmp/qz-motdbench-XXXXXX";
        if (mkdtemp(t.data())) path = t;
    }
    ~MotdFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

const std::u16string& MotdFile() {
    static MotdFolder folder;
    static const std::u16string path = [] {
        const std::u16string text = MotdText();
        const std::string sys = folder.path + "/motd.txt";
        std::ofstream out(sys, std::ios::binary);
        for (char16_t c : text) {
            out.put(char(c & 0xFF));
            out.put(char(c >> 8));
        }
        std::u16string p;
        for (char c : sys) p.push_back(c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c)));
        return p;
    }();
    return path;
}

void BM_ActMotdReadAndFilter(benchmark::State& state) {
    const std::u16string& path = MotdFile();
    const u32 mask = ActMotdViewerMask(0, 2);  // English in Europe
    u32 shown = 0;
    for (auto _ : state) shown = ActMotdReadSections(path.c_str(), mask, nullptr, nullptr);
    state.counters["shown"] = shown;
    state.counters["goal_ms"] = 10;
}

// The plain alternative: the same file into a profile and its sections counted, nothing filtered.
void BM_ProfileLoadOnly(benchmark::State& state) {
    const std::u16string& path = MotdFile();
    u32 sections = 0;
    for (auto _ : state) {
        HProfile p = ProfileCreate();
        ProfileLoad(p, path.c_str());
        HProfSectionEnum e = ProfileEnumSections(p);
        sections = 0;
        while (ProfileSectionEnumNext(e)) ++sections;
        HandleClose(e);
        HandleClose(p);
    }
    state.counters["sections"] = sections;
}

BENCHMARK(BM_ActMotdReadAndFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileLoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
