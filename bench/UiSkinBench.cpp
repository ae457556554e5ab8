// A window of 200 skinned controls (buttons with art, flat buttons, expand toggles, titles, framed panels)
// repainting every content layer and recording its commands, against the same controls unskinned in the
// same run. Class art must be made once per registration: a creation inside the loop is an error.
// QZ_BENCH_SMOKE=1 keeps 8 controls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 ControlCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 8 : 200;
}

u32 PanelProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

struct Kind {
    FrameProc skinned;
    FrameProc plain;
    u32 style;
    FrameProc hook;  // pushed on the skinned one only
    u32 hookFlags;
};
constexpr Kind KINDS[] = {
    {UiCtlBtnProc, CtlBtnProc, UI_CTL_BTN_STYLE_ART, nullptr, 0},
    {UiCtlFlatBtnProc, CtlBtnProc, 0, nullptr, 0},
    {UiCtlBtnExpandProc, CtlBtnProc, CTL_BTN_STYLE_TOGGLE, nullptr, 0},
    {UiCtlTitleTextProc, CtlTextProc, 0, nullptr, 0},
    {PanelProc, PanelProc, 0, UiCtlBackgroundProc, UI_CTL_BG_FRAMED},
};

// The window and its controls in rows of ten.
std::vector<u32> MakeWindow(bool skinned) {
    const u32 window = FrameCreate(0, 0, 0, PanelProc, 0, nullptr);
    const float wpos[2] = {0, 0}, wsize[2] = {1200, 1000};
    FrameSetRect(window, wpos, wsize);
    if (skinned) FramePushHandler(window, UiCtlDlgProc, UI_CTL_DLG_TITLE);
    std::vector<u32> controls = {window};
    const u32 n = ControlCount();
    for (u32 i = 0; i < n; ++i) {
        const Kind& k = KINDS[i % std::size(KINDS)];
        const u32 c = FrameCreate(window, k.style, i, skinned ? k.skinned : k.plain, 0, nullptr);
        if (skinned && k.hook) FramePushHandler(c, k.hook, k.hookFlags);
        const float pos[2] = {static_cast<float>(i % 10) * 110, static_cast<float>(i / 10) * 40};
        const float size[2] = {100, 32};
        FrameSetRect(c, pos, size);
        controls.push_back(c);
    }
    return controls;
}

// Layout, content repaint and command recording; then the frame ends, so the device lets go of the models
// it queued.
void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
    FrCacheDraw(0.016f);
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
}

void Repaint(benchmark::State& state, bool skinned) {
    FrameBenchScope scope;
    std::vector<u32> controls = MakeWindow(skinned);
    Step();
    // One round outside the timing shows that the repaints reach the skins.
    UiSkinArtRecord(true);
    for (u32 c : controls) FrameClearContent(c);
    Step();
    const size_t pieces = UiSkinArtTake().size();
    UiSkinArtRecord(false);
    if (skinned && pieces < controls.size() / 2) state.SkipWithError("the skins drew nothing");
    const u32 created = UiSkinListCreatedForTest();
    for (auto _ : state) {
        for (u32 c : controls) FrameClearContent(c);
        Step();
    }
    if (UiSkinListCreatedForTest() != created) state.SkipWithError("class art was made again while repainting");
    state.SetItemsProcessed(state.iterations() * controls.size());
    FrameDestroy(controls[0]);
    FrameBenchScope::Run(1);
}

void BM_SkinnedWindowRepaint(benchmark::State& state) {
    Repaint(state, true);
}
BENCHMARK(BM_SkinnedWindowRepaint)->Unit(benchmark::kMicrosecond);

void BM_PlainWindowRepaint(benchmark::State& state) {
    Repaint(state, false);
}
BENCHMARK(BM_PlainWindowRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
