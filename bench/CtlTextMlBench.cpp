// The markup text: a 20,000-character markup text with 500 tags laid out three times (painted, its
// children made, measured) in a 400-unit column, against FrameMeasureText of the same text without
// its tags in the same run. The goal: under 2 ms for the three passes, at most 3 times the plain
// measurement. The passes are also timed alone: painting builds the glyph models of every line,
// which the plain measurement does not.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr size_t TEXT_LENGTH = 20000;
constexpr u32 TAG_COUNT = 500;
constexpr FrameRect COLUMN = {0, 0, 400, 1e7f};

struct Texts {
    std::u16string markup;
    std::u16string plain;
};

// Words, with a tag between two words now and then: styles opened and closed, breaks and links.
Texts MakeTexts() {
    static const char16_t* const TAGS[] = {u"<b>",   u"</b>", u"<c=#FF8000>", u"</c>",    u"<br>",
                                           u"<u>",   u"</u>", u"<a=7>",       u"</a>",    u"<c=@ItemRare>",
                                           u"</c>",  u"<p>",  u"<indent>",    u"</indent>"};
    std::mt19937 random(31);
    Texts t;
    const size_t wordsPerTag = TEXT_LENGTH / 6 / TAG_COUNT;
    size_t words = 0, tags = 0;
    while (t.markup.size() < TEXT_LENGTH) {
        std::u16string word;
        const u32 n = 1 + random() % 9;
        for (u32 i = 0; i < n; ++i) word.push_back(static_cast<char16_t>(u'a' + random() % 26));
        word.push_back(u' ');
        t.markup += word;
        t.plain += word;
        if (++words % wordsPerTag == 0 && tags < TAG_COUNT) {
            t.markup += TAGS[tags % std::size(TAGS)];
            ++tags;
        }
    }
    return t;
}

const Texts& TheTexts() {
    static const Texts texts = MakeTexts();
    return texts;
}

u32 PaintProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        CtlTextMlRunPass(msg->frameId, TheTexts().markup.c_str(), CtlTextMlUse::Paint, &COLUMN, nullptr);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

void BM_CtlTextMlThreePasses20000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 window = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
    const float pos[2] = {10, 10}, size[2] = {400, 600};
    FrameSetRect(window, pos, size);
    FrLayoutPass();
    const char16_t* markup = TheTexts().markup.c_str();
    FrameRect box = {};
    for (auto _ : state) {
        FrameClearContentLayers(window, 1u << CTL_LAYER_TEXT);
        FrLayoutPass();
        FrContentUpdate(0.016f);
        FrameDestroyChildren(window);
        CtlTextMlRunPass(window, markup, CtlTextMlUse::Layout, &COLUMN, &box);
        CtlTextMlRunPass(window, markup, CtlTextMlUse::Measure, &COLUMN, &box);
        benchmark::DoNotOptimize(box);
    }
    Array<HandleRecord*> models(64);
    FrContentAppendLayer(FrameFromId(window), CTL_LAYER_TEXT, &models);
    if (models.IsEmpty()) state.SkipWithError("the paint pass drew nothing");
    state.counters["tags"] = TAG_COUNT;
    state.counters["limit_ms"] = 2;
}
BENCHMARK(BM_CtlTextMlThreePasses20000)->Unit(benchmark::kMicrosecond);

// The passes one by one (painting is the rest): measuring, and laying out with its link buttons.
void BM_CtlTextMlMeasure20000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRect box = {};
    for (auto _ : state) {
        CtlTextMlRunPass(frame, TheTexts().markup.c_str(), CtlTextMlUse::Measure, &COLUMN, &box);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(BM_CtlTextMlMeasure20000)->Unit(benchmark::kMicrosecond);

void BM_CtlTextMlLayout20000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRect box = {};
    for (auto _ : state) {
        FrameDestroyChildren(frame);
        CtlTextMlRunPass(frame, TheTexts().markup.c_str(), CtlTextMlUse::Layout, &COLUMN, &box);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(BM_CtlTextMlLayout20000)->Unit(benchmark::kMicrosecond);

// The comparison: one measurement of the text without its tags in the same column.
void BM_FrameMeasureTextPlain20000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    const std::u16string& plain = TheTexts().plain;
    float measured[2] = {0, 0};
    for (auto _ : state) {
        FrameMeasureText(measured, frame, plain.c_str(), static_cast<i32>(plain.size()), &COLUMN, 0, -1, 0,
                         nullptr);
        benchmark::DoNotOptimize(measured);
    }
}
BENCHMARK(BM_FrameMeasureTextPlain20000)->Unit(benchmark::kMicrosecond);

}  // namespace
