// The performance line of the game view ("perf" switch): renderer and network figures refreshed once
// a second, and the sound system's graph fed every drawn frame. All perf frames share one graph and
// one timer, which live while any perf frame does.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Game/Hud/GmHud.h"
#include "Os/Evt.h"

namespace {

constexpr u32 TEXT_LINE = 1115;
// The labels, the colours and the samples share one order: entry i describes the sound statistic
// i. A new series needs a place in both tables and a matching statistic number.
constexpr u32 SERIES = 5;
constexpr const char16_t* GRAPH_NAME = u"Sounds";
constexpr const char16_t* LABELS[SERIES] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
constexpr u32 COLOURS[SERIES] = {0xFF00FF00u, 0xFF40FFFFu, 0xFFFF8080u, 0xFF0000FFu, 0xFFFF00FFu};
constexpr float RANGE[2] = {0, 100};
constexpr float PERIOD = 1;
constexpr u32 TEXT_LAYER = 6;
constexpr u32 TEXT_FLAGS = FRAME_TEXT_SINGLE_LINE;
// Must stay the index of "Memory" in LABELS, as Sample rescales this entry alone.
constexpr u32 SAMPLE_MEMORY = 3;
constexpr float MEBIBYTE = 1048576.0f;

// The line in its two forms: the coded text that Tick builds and the readable text that comes back
// with FRAME_MSG_TEXT_READY. The coded form is kept so that a font change can ask for it again
// without waiting for the next tick.
struct PerfFrame {
    u32 frame;
    std::u16string coded;
    std::u16string decoded;
};

// Owns its entries: Create allocates them and Destroy deletes them. The first entry brings the
// graph and the timer to life, and the removal of the last one ends both.
std::vector<PerfFrame*> s_frames;
HandleRecord* s_graph = nullptr;
// The running timer's parameter: a timer of an earlier set of perf frames that could not be stopped
// ends at its next tick.
u32 s_generation = 0;

PerfFrame* Find(u32 frame) {
    for (PerfFrame* p : s_frames)
        if (p->frame == frame) return p;
    return nullptr;
}

void RequestLine(const PerfFrame* p) {
    if (!p->coded.empty()) FrameRequestText(p->frame, p->coded.c_str(), 0);
}

// Each run starts the next one at its end, so the early return is what ends the chain. It catches
// a tick that arrives after the last frame went, and one whose parameter belongs to an earlier
// generation.
void Tick(EvtDispatchState*, const void* payload) {
    const auto* timer = static_cast<const EvtTimerPayload*>(payload);
    if (s_frames.empty() || !timer || timer->param != s_generation) return;
    const GmHudHost& h = GmHudGetHost();
    // The line has room for one network figure, so the larger of the two rates is shown.
    const u32 rate = std::max(h.byteRate(0), h.byteRate(1));
    const TextWord* line = TextMakeArgs(TEXT_LINE, TEXT_ARG_NUM1, h.perfCounter(12, 2), TEXT_ARG_NUM2,
                                        h.perfCounter(4, 3), TEXT_ARG_NUM3, rate, TEXT_ARG_END);
    for (PerfFrame* p : s_frames) {
        // The length counts the closing zero, which the string supplies itself, hence one less.
        // Every frame gets its own copy of the line.
        p->coded.assign(line, TextGetLength(line) - 1);
        RequestLine(p);
    }
    h.timerStart(Tick, s_generation, PERIOD);
}

void Create(u32 frame) {
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    FrameSubscribe(frame, FRAME_MSG_DRAW_BEGIN);
    s_frames.push_back(new PerfFrame{frame, {}, {}});
    // A later frame joins the running timer and stays blank until its next tick, up to a second
    // away.
    if (s_frames.size() > 1) return;
    s_graph = GrPerfGraphCreate(GRAPH_NAME, SERIES, LABELS, COLOURS, RANGE, 0, nullptr);
    // A delay of 0 brings the first line without waiting a whole period.
    GmHudGetHost().timerStart(Tick, s_generation, 0);
}

void Destroy(u32 frame) {
    PerfFrame* p = Find(frame);
    if (!p) return;
    s_frames.erase(std::find(s_frames.begin(), s_frames.end(), p));
    delete p;
    if (!s_frames.empty()) return;
    // The timer must be stopped under its old number before the number moves on. If the stop did
    // nothing, a tick with parameter 0 finds generation 1 and ends, even when new perf frames have
    // started their own timer by then.
    GmHudGetHost().timerStop(Tick, s_generation);
    ++s_generation;
    HandleCloseSafe(s_graph);
    s_graph = nullptr;
}

void Sample() {
    if (!s_graph) return;
    const GmHudHost& h = GmHudGetHost();
    float samples[SERIES];
    for (u32 i = 0; i < SERIES; ++i) samples[i] = static_cast<float>(h.soundStat(i));
    // The statistic is turned from bytes into mebibytes to suit the graph's range of 0 to 100:
    // 52428800 becomes 50.
    samples[SAMPLE_MEMORY] /= MEBIBYTE;
    h.graphSamples(s_graph, samples);
}

void Paint(u32 frame, const FrameRepaintedMsg* r) {
    const PerfFrame* p = Find(frame);
    if (!p || p->decoded.empty() || !(r->mask & (1u << TEXT_LAYER))) return;
    const FrameRect rect = {0, 0, r->contentWidth, r->contentHeight};
    FrameAddText(frame, p->decoded.c_str(), -1, &rect, TEXT_FLAGS, -1, 0, 0, nullptr, nullptr, TEXT_LAYER);
}

// Drops the drawn text and asks for a new layout, so that Paint can add the current line again.
// Other layers keep their content.
void Refresh(u32 frame) {
    FrameClearContentLayers(frame, 1u << TEXT_LAYER);
    FrameRelayout(frame);
}

}  // namespace

u32 GmPerfProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(frame);
            return 0;
        case FRAME_MSG_DESTROY:
            Destroy(frame);
            return 0;
        case FRAME_MSG_REPAINTED:
            Paint(frame, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_TEXT_STYLE:
            Refresh(frame);
            break;
        case FRAME_MSG_TEXT_READY: {
            const auto* d = reinterpret_cast<const FrameTextDecoded*>(value);
            PerfFrame* p = Find(frame);
            if (!d || !p) return 0;
            // An answer without text empties the line, and Paint then draws nothing.
            p->decoded = d->text ? d->text : u"";
            Refresh(frame);
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            // The decoded text is asked for again from the stored line. A frame that has had no
            // tick yet has nothing to ask for.
            if (const PerfFrame* p = Find(frame)) RequestLine(p);
            break;
        case FRAME_MSG_DRAW_BEGIN:
            Sample();
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

HandleRecord* GmPerfGraph() { return s_graph; }
u32 GmPerfFrameCount() { return static_cast<u32>(s_frames.size()); }
// The pointer is into the frame's record: it holds until the line next changes or the frame is
// destroyed. An unknown frame gives an empty string, not null.
const char16_t* GmPerfLineOf(u32 frame, bool decoded) {
    const PerfFrame* p = Find(frame);
    if (!p) return u"";
    return decoded ? p->decoded.c_str() : p->coded.c_str();
}
