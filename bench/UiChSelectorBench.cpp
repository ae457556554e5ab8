// One drawn frame of the character selector with eight characters on the recording device: the
// carousel's step and render collection plus the eight portraits (each a view, a render-target switch,
// a depth clear, its background and figure drawn, flushes), against the floor of the same frame
// without portraits (a device that cannot render to textures: the cards keep the empty-slot art).
#include <benchmark/benchmark.h>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Session/GcApi.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 CHSB_CHARACTERS = 8;
constexpr float CHSB_STEP = 1.0f / 60;

void ChsbFrame(benchmark::State& state, bool portraits) {
    FrameBenchScope scope;
    HandleRecord* device = FrameBenchScope::s_device;
    if (GrDeviceGetProfile(device) >= GR_DEVICE_PROFILE_COUNT) GrDeviceSelectProfile(device, 2);
    const u32 caps = GrDeviceGetSetting(device, GR_SETTING_CAPS);
    GrDeviceSetSetting(device, GrDeviceGetProfile(device), GR_SETTING_CAPS,
                       portraits ? caps | UI_CH_SELECTOR_RENDER_TARGETS : caps & ~UI_CH_SELECTOR_RENDER_TARGETS);
    const u32 selector = FrameCreate(0, 0, 0, UiChSelectorProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {1024, 768};
    FrameSetRect(selector, pos, size);
    UiChSelectorState s;
    UiChSelectorGetState(selector, &s);
    if (s.portraitsAvailable != (portraits ? 1u : 0u)) state.SkipWithError("the ring is not as asked");
    GcCharacterEntry entry{};
    entry.appearanceLength = 1;  // an empty summary: the default background
    for (u32 i = 0; i < CHSB_CHARACTERS; ++i) {
        entry.name[0] = char16_t(u'A' + i);
        HUiChModel figure = UiChModelCreate();
        const CharSelectorEntry e = {&entry, figure};
        FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(&e), 0);
        HandleClose(figure);  // the selector keeps its own reference
    }
    FrameSendMsg(selector, UI_CH_SELECTOR_SELECT, reinterpret_cast<uptr>(u"D"), 0);
    scope.Run(16);
    const u32 carousel = FrameGetChild(selector, UI_CH_SELECTOR_CAROUSEL);
    const float dt = CHSB_STEP;
    const FrameRenderMsg render = {dt, {0, 0, 1, 1}};
    auto once = [&] {
        UiCardSelectDeliverForTest(carousel, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt));
        FrameDeliver(&FrameFromId(selector)->msg, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
        UiCardSelectDeliverForTest(carousel, FRAME_MSG_RENDER, reinterpret_cast<uptr>(&render));
        GrDeviceFlush(device);
    };
    // The intro and the springs settle.
    for (u32 i = 0; i < 240; ++i) once();
    // Portraits render only for a selector the user can reach, and for cards in view.
    if (!FrameIsInteractive(selector)) state.SkipWithError("the selector is not interactive");
    for (u32 i = 0; i < CHSB_CHARACTERS; ++i) {
        u32 inView = 0;
        FrameSendMsg(carousel, CARD_SELECT_IS_IN_VIEW, i, reinterpret_cast<uptr>(&inView));
        if (!inView) state.SkipWithError("a card is out of view");
    }
    for (auto _ : state) once();
    state.SetItemsProcessed(state.iterations() * CHSB_CHARACTERS);
    FrameDestroy(selector);
    scope.Run(16);
}

void BM_ChSelectorFrame8Portraits(benchmark::State& state) {
    ChsbFrame(state, true);
}
BENCHMARK(BM_ChSelectorFrame8Portraits)->Unit(benchmark::kMicrosecond);

void BM_ChSelectorFrame8NoPortraits(benchmark::State& state) {
    ChsbFrame(state, false);
}
BENCHMARK(BM_ChSelectorFrame8NoPortraits)->Unit(benchmark::kMicrosecond);

}  // namespace
