// Frame text: characters per second laid out for Latin and ideographic paragraphs into a 400-unit
// column against ICU's line BreakIterator over the same text; a cached font resolution against a
// first one (a hit must stay in nanoseconds); one repaint of a 2,000-character text window against
// the 16.6 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Frame/FrInternal.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

// Makes pseudo-random paragraphs from fixed seeds and gives the same text to the frame layout and
// to ICU, so both report characters per second on equal input. The font benchmarks resolve one
// font with the cache filled or just flushed, and the last one takes a text window through layout,
// content update and draw. Whatever touches frames or fonts builds the scope first and defines the
// fonts next, before the first frame is created or font resolved.
std::u16string LatinParagraph(size_t length) {
    std::mt19937 random(11);
    std::u16string text;
    // Words have 1 to 9 letters, and about one in 12 ends in a comma and a space, the rest in a
    // space, so there are frequent places to break.
    while (text.size() < length) {
        const u32 word = 1 + random() % 9;
        for (u32 i = 0; i < word; ++i) text.push_back(static_cast<char16_t>(u'a' + random() % 26));
        text.push_back(random() % 12 == 0 ? u',' : u' ');
        if (text.back() == u',') text.push_back(u' ');
    }
    // The last word can overshoot by up to 10 characters, so the text is cut to the exact length.
    text.resize(length);
    return text;
}

// About one character in 20 is an ideographic full stop and one in 20 an ideographic comma. The
// rest run from U+4E00 to U+9DFF, so each fits one char16_t and the loop ends exactly at the
// length, with nothing to cut.
std::u16string CjkParagraph(size_t length) {
    std::mt19937 random(12);
    std::u16string text;
    while (text.size() < length) {
        const u32 r = random() % 20;
        text.push_back(r == 0 ? u'\u3002' : r == 1 ? u'\u3001' : static_cast<char16_t>(0x4E00 + random() % 0x5000));
    }
    return text;
}

void LayoutColumn(benchmark::State& state, const std::u16string& text) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    // Only the width limits the text: the height of 1e7 leaves room for every line of the
    // paragraph.
    const FrameRect column = {0, 0, 400, 1e7f};
    Array<FrameTextLine> lines(256);
    u32 consumed = 0;
    FrameTextOutput out = {FRAME_TEXT_OUT_LINES | FRAME_TEXT_OUT_CONSUMED, nullptr, &consumed, &lines, nullptr};
    for (auto _ : state) {
        // Emptied each round, so the "lines" counter shows one layout and not the sum of all
        // rounds.
        lines.Clear();
        FrameLayoutText(frame, text.c_str(), static_cast<i32>(text.size()), &column, 0, 0, 0, 0, &out, nullptr);
        benchmark::DoNotOptimize(consumed);
    }
    // The rate below counts the full text for each round, so it would be too high if the layout
    // had stopped early.
    if (consumed != text.size()) state.SkipWithError("the column did not take the whole text");
    state.counters["lines"] = lines.Count();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void IcuLineBreaks(benchmark::State& state, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the break rules independent of the machine's settings. The caller owns
    // the iterator that ICU returns.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        state.SkipWithError("no ICU line breaker");
        return;
    }
    // This constructor makes a read-only alias and copies nothing, so text has to outlive source.
    // The false says that the buffer is not declared to be null-terminated.
    const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    for (auto _ : state) {
        breaks->setText(source);
        int32_t count = 0;
        // first() returns position 0, so the start is counted as a boundary too: "ab cd" has
        // boundaries 0, 3 and 5 and gives 3.
        for (int32_t p = breaks->first(); p != icu::BreakIterator::DONE; p = breaks->next()) ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

constexpr size_t PARAGRAPH = 20000;

void BM_FrameTextLayoutLatin(benchmark::State& state) {
    LayoutColumn(state, LatinParagraph(PARAGRAPH));
}
BENCHMARK(BM_FrameTextLayoutLatin)->Unit(benchmark::kMicrosecond);

void BM_IcuLineBreakLatin(benchmark::State& state) {
    IcuLineBreaks(state, LatinParagraph(PARAGRAPH));
}
BENCHMARK(BM_IcuLineBreakLatin)->Unit(benchmark::kMicrosecond);

void BM_FrameTextLayoutCjk(benchmark::State& state) {
    LayoutColumn(state, CjkParagraph(PARAGRAPH));
}
BENCHMARK(BM_FrameTextLayoutCjk)->Unit(benchmark::kMicrosecond);

void BM_IcuLineBreakCjk(benchmark::State& state) {
    IcuLineBreaks(state, CjkParagraph(PARAGRAPH));
}
BENCHMARK(BM_IcuLineBreakCjk)->Unit(benchmark::kMicrosecond);

// A cache hit: the handle the layout takes and closes.
void BM_FrFontGetCached(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    HandleRecord* font = nullptr;
    float height = 0;
    // Resolved once before timing so that the loop finds the font in the cache. Each successful
    // call hands out a handle that has to be closed, here as in the loop.
    FrFontGet(3, &font, &height, nullptr);
    HandleClose(font);
    for (auto _ : state) {
        FrFontGet(3, &font, &height, nullptr);
        HandleClose(font);
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_FrFontGetCached)->Unit(benchmark::kNanosecond);

// The first resolution after the cache was emptied: a font of 13 ranges made again.
void BM_FrFontGetFirst(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    HandleRecord* font = nullptr;
    float height = 0;
    for (auto _ : state) {
        // The flush is inside the loop because the resolution after it would otherwise be a hit,
        // so its cost is part of the figure.
        FrFontFlush();
        FrFontGet(3, &font, &height, nullptr);
        HandleClose(font);
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_FrFontGetFirst)->Unit(benchmark::kNanosecond);

// Built on the first call and kept until the program ends, so the raw pointer put into the text
// record stays valid after the window procedure returns.
const std::u16string& WindowText() {
    static const std::u16string text = LatinParagraph(2000);
    return text;
}

// Adds the text again whenever a repaint is reported, into the content layer named by the message.
// Other messages go to the default procedure.
u32 TextWindowProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        FrameTextRec rec = {WindowText().c_str(), -1, m->content, 0, 0, 0, nullptr, nullptr};
        FrameAddTextRec(msg->frameId, &rec);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// The render step's repaint and draw of the window, against one 60 Hz frame: 16.6 ms.
void BM_FrameTextWindowRepaint2000(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 window = FrameCreate(0, 0, 0, TextWindowProc, 0, nullptr);
    const float pos[2] = {10, 10}, size[2] = {400, 600};
    FrameSetRect(window, pos, size);
    // Layout comes first so that the window's rectangle is settled before its content is built,
    // and drawing comes last to use both.
    const auto step = [] {
        FrLayoutPass();
        FrContentUpdate(0.016f);
        FrCacheDraw(0.016f);
    };
    step();
    // The frame ends: the device lets go of the models it queued.
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
    Array<HandleRecord*> models(64);
    // Checks before timing that the first step produced something in layer 6, the layer cleared in
    // the loop. An empty window would make the benchmark look fast for nothing.
    FrContentAppendLayer(FrameFromId(window), 6, &models);
    if (models.Count() < 2) state.SkipWithError("the window shows no text");
    state.counters["lines"] = models.Count();
    for (auto _ : state) {
        // Bit 6 of the mask selects that layer. Clearing it gives the next step text to build
        // again, where otherwise it could draw what it already had.
        FrameClearContentLayers(window, 1u << 6);
        step();
        state.PauseTiming();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);  // hands the frame's records to the back-end
        state.ResumeTiming();
    }
    // A fixed figure to read the result against, not a measurement.
    state.counters["frame_ms"] = 16.6;
}
BENCHMARK(BM_FrameTextWindowRepaint2000)->Unit(benchmark::kMicrosecond);

}  // namespace
