// The edit control and the selectable items' order: typing one character into a 60,000-character
// multi-line text (its layout and paint) against one measurement of the whole text in the same run;
// sorting 10,000 names in natural order against glibc's strverscmp on UTF-8 copies of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 TEXT_LENGTH = 60000;
constexpr u32 NAME_COUNT = 10000;

// Words with a line break now and then.
std::u16string Prose(size_t length) {
    std::mt19937 random(21);
    std::u16string text;
    while (text.size() < length) {
        const u32 word = 1 + random() % 9;
        for (u32 i = 0; i < word; ++i) text.push_back(static_cast<char16_t>(u'a' + random() % 26));
        text.push_back(random() % 15 == 0 ? u'\n' : u' ');
    }
    text.resize(length);
    return text;
}

// A multi-line edit of 400 x 600 holding the text, focused, caret in the middle.
u32 MakeEdit(const std::u16string& text) {
    const u32 e = FrameCreate(0, CTL_EDIT_STYLE_MULTI_LINE, 0, CtlEditProc, 0, nullptr);
    const float pos[2] = {10, 10}, size[2] = {400, 600};
    FrameSetRect(e, pos, size);
    CtlEditSetText(e, text.c_str());
    FrameSetFocus(e);
    CtlEditSetSelection(e, TEXT_LENGTH / 2, TEXT_LENGTH / 2);
    return e;
}

void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
    FrCacheDraw(0.016f);
}

void BM_CtlEditTypeInto60000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 e = MakeEdit(Prose(TEXT_LENGTH - 1));
    Step();
    // The frame ends: the device lets go of the models it queued.
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
    const auto send = [](u32 group, u32 word) {
        u8 record[12] = {};
        std::memcpy(record, &word, sizeof(word));
        FrKeyOnEvent(group, sizeof(record), record);
    };
    constexpr u32 KEY_BACKSPACE = 18;
    for (auto _ : state) {
        send(13, u'x');  // a character to the focus
        Step();
        state.PauseTiming();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);
        // Back to the same length for the next character.
        send(20, KEY_BACKSPACE);
        send(21, KEY_BACKSPACE);
        Step();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);
        state.ResumeTiming();
    }
    if (CtlEditGetLength(e) < TEXT_LENGTH - 1) state.SkipWithError("the edit lost its text");
    state.counters["limit_ms"] = 2;
}
BENCHMARK(BM_CtlEditTypeInto60000)->Unit(benchmark::kMicrosecond);

// The comparison: one layout of the whole text in the same column.
void BM_FrameMeasureText60000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    const std::u16string text = Prose(TEXT_LENGTH);
    const FrameRect column = {0, -1e9f, 380, 0};
    float size[2] = {0, 0};
    for (auto _ : state) {
        FrameMeasureText(size, frame, text.c_str(), static_cast<i32>(text.size()), &column, 0, -1, 0,
                         nullptr);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_FrameMeasureText60000)->Unit(benchmark::kMicrosecond);

std::vector<std::u16string> Names() {
    std::mt19937 random(22);
    std::vector<std::u16string> names;
    for (u32 i = 0; i < NAME_COUNT; ++i) {
        std::u16string name;
        const u32 parts = 1 + random() % 3;
        for (u32 p = 0; p < parts; ++p) {
            for (u32 k = 0; k < 1 + random() % 5; ++k)
                name.push_back(static_cast<char16_t>(u'a' + random() % 26));
            name += std::u16string(u"") + static_cast<char16_t>(u'0' + random() % 10);
            if (random() % 2) name.push_back(static_cast<char16_t>(u'0' + random() % 10));
        }
        names.push_back(name);
    }
    return names;
}

void BM_CtlNaturalSort10000(benchmark::State& state) {
    const std::vector<std::u16string> names = Names();
    std::vector<const char16_t*> order;
    for (auto _ : state) {
        state.PauseTiming();
        order.clear();
        for (const auto& n : names) order.push_back(n.c_str());
        state.ResumeTiming();
        std::sort(order.begin(), order.end(),
                  [](const char16_t* a, const char16_t* b) { return CtlTextSelectableCompare(a, b) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_CtlNaturalSort10000)->Unit(benchmark::kMicrosecond);

void BM_StrverscmpSort10000(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& n : Names()) names.emplace_back(n.begin(), n.end());  // ASCII: UTF-8 as it is
    std::vector<const char*> order;
    for (auto _ : state) {
        state.PauseTiming();
        order.clear();
        for (const auto& n : names) order.push_back(n.c_str());
        state.ResumeTiming();
        std::sort(order.begin(), order.end(),
                  [](const char* a, const char* b) { return strverscmp(a, b) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StrverscmpSort10000)->Unit(benchmark::kMicrosecond);

}  // namespace
