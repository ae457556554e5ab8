// The controls' message costs: mixed control messages down the text button's chain of three
// procedures against the same work done by C++ virtual calls, and the building blocks' code-to-
// handler table against a plain switch.
#include <benchmark/benchmark.h>

#include <memory>

#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtl.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 MESSAGES_PER_ROUND = 4;
constexpr u32 ROUNDS = 250000;  // a million messages

// Colour, hover colour, length and a code nobody answers (it runs to the bottom of the chain).
void BM_TextButtonChainMixedMessages(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 b = FrameCreate(0, 0, 0, CtlTextBtnProc, 0, nullptr);
    CtlTextBtnSetLiteral(b, u"link", 100);
    u32 word = 0;
    const uptr at = reinterpret_cast<uptr>(&word);
    for (auto _ : state) {
        FrameSendMsg(b, CTL_TEXTBTN_GET_COLOR, at, 0);
        FrameSendMsg(b, CTL_TEXTBTN_GET_HOVER_COLOR, at, 0);
        FrameSendMsg(b, CTL_TEXTBTN_GET_LENGTH, at, 0);
        FrameSendMsg(b, 100, at, 0);
        benchmark::DoNotOptimize(word);
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES_PER_ROUND);
}
BENCHMARK(BM_TextButtonChainMixedMessages)->Iterations(ROUNDS);

// A code nobody answers down chains of one, two and three procedures: the cost of each level.
void BM_ChainDepthUnansweredCode(benchmark::State& state) {
    FrameBenchScope scope;
    const FrameProc tops[] = {FrameLayerColorProc, CtlDefProc, CtlTextBtnProc};
    const u32 b = FrameCreate(0, 0, 0, tops[state.range(0) - 1], 0, nullptr);
    for (auto _ : state) {
        for (u32 i = 0; i < MESSAGES_PER_ROUND; ++i) benchmark::DoNotOptimize(FrameSendMsg(b, 100, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES_PER_ROUND);
}
BENCHMARK(BM_ChainDepthUnansweredCode)->Arg(1)->Arg(2)->Arg(3)->Iterations(ROUNDS);

// The same three levels as classes: each answers its codes and calls its base.
class LayerColorLevel {
public:
    virtual ~LayerColorLevel() = default;
    [[gnu::noinline]] virtual u32 Handle(u32 code, uptr value) { return code == FRAME_MSG_PAINT ? 1 : 0; }
};
class DefLevel : public LayerColorLevel {
public:
    [[gnu::noinline]] u32 Handle(u32 code, uptr value) override {
        if (code == FRAME_MSG_MOUSE_DOWN) focus = true;
        return LayerColorLevel::Handle(code, value);
    }
    bool focus = false;
};
class TextButtonLevel : public DefLevel {
public:
    [[gnu::noinline]] u32 Handle(u32 code, uptr value) override {
        switch (code) {
            case CTL_TEXTBTN_GET_COLOR: *reinterpret_cast<u32*>(value) = color; break;
            case CTL_TEXTBTN_GET_HOVER_COLOR: *reinterpret_cast<u32*>(value) = hover; break;
            case CTL_TEXTBTN_GET_LENGTH: *reinterpret_cast<u32*>(value) = length; break;
            default: break;
        }
        return DefLevel::Handle(code, value);
    }
    u32 color = 0xFF64BEEBu, hover = 0xFF78D2FFu, length = 4;
};

void BM_TextButtonVirtualCallsMixedMessages(benchmark::State& state) {
    // Handlers are not inlined into each other, as the procedures are not; the object's type is
    // hidden from the compiler, so that every call stays virtual.
    std::unique_ptr<LayerColorLevel> level(new TextButtonLevel);
    LayerColorLevel* top = level.get();
    benchmark::DoNotOptimize(top);
    u32 word = 0;
    const uptr at = reinterpret_cast<uptr>(&word);
    for (auto _ : state) {
        benchmark::DoNotOptimize(top);
        benchmark::ClobberMemory();
        top->Handle(CTL_TEXTBTN_GET_COLOR, at);
        top->Handle(CTL_TEXTBTN_GET_HOVER_COLOR, at);
        top->Handle(CTL_TEXTBTN_GET_LENGTH, at);
        top->Handle(100, at);
        benchmark::DoNotOptimize(word);
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES_PER_ROUND);
}
BENCHMARK(BM_TextButtonVirtualCallsMixedMessages)->Iterations(ROUNDS);

class Counting final : public CUiCtl {
public:
    void OnPaintPart(uptr a) override { sum += a; }
    void OnPaint(uptr a) override { sum += a; }
    void OnMouseDown(uptr a) override { sum += a; }
    void OnNotify(uptr a, uptr b) override { sum += a + b; }
    void OnTimer(uptr a) override { sum += a; }
    uptr sum = 0;
};

// Messages of no frame: the default procedure below answers at once.
void BM_UiCtlDispatchAllCodes(benchmark::State& state) {
    Counting object;
    FrameMsg msg = {0, 0, nullptr, 0, 0, 0};
    for (auto _ : state) {
        for (u32 code = 1; code < FRAME_MSG_USER; ++code) {
            msg.code = code;
            UiCtlInstanceDispatch(&object, &msg, code, 1);
        }
    }
    benchmark::DoNotOptimize(object.sum);
    state.SetItemsProcessed(state.iterations() * (FRAME_MSG_USER - 1));
}
BENCHMARK(BM_UiCtlDispatchAllCodes);

// A plain procedure's switch over the codes it answers, as the standard controls are written.
u32 SwitchDispatch(Counting* o, const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PAINT:
        case FRAME_MSG_REPAINTED:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_TIMER:
            o->sum += value;
            break;
        case FRAME_MSG_NOTIFY:
            o->sum += value + out;
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void BM_PlainSwitchAllCodes(benchmark::State& state) {
    Counting object;
    FrameMsg msg = {0, 0, nullptr, 0, 0, 0};
    for (auto _ : state) {
        for (u32 code = 1; code < FRAME_MSG_USER; ++code) {
            msg.code = code;
            SwitchDispatch(&object, &msg, code, 1);
        }
    }
    benchmark::DoNotOptimize(object.sum);
    state.SetItemsProcessed(state.iterations() * (FRAME_MSG_USER - 1));
}
BENCHMARK(BM_PlainSwitchAllCodes);

}  // namespace
