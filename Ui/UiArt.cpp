// Shell art in its least form: the selection frame is an outline until the shell's art arrives.
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
constexpr float SELECTION_GROW = 2;
constexpr u32 SELECTION_COLOR = 0xFFFFEAB8u;
constexpr u32 SELECTION_HOVER_COLOR = 0xFFA0A0A0u;
constexpr u32 SOLID_PATTERN = 0xFFFFFFFFu;
// Bounded: callers that never take them do not grow it without end.
constexpr size_t CALLS_KEPT = 256;
std::vector<UiArtSelectionCall> g_calls;
}  // namespace

void UiArtDrawSelectionFrame(u32 frame, const FrameRect* rect, u32 layer, u32 selected, u32 hovered,
                             HandleRecord** modelOut) {
    if (!selected && !hovered) return;
    if (g_calls.size() < CALLS_KEPT)
        g_calls.push_back({frame, {rect->left, rect->bottom, rect->right, rect->top}, layer, selected, hovered});
    const FrameRect grown = {rect->left - SELECTION_GROW, rect->bottom - SELECTION_GROW,
                             rect->right + SELECTION_GROW, rect->top + SELECTION_GROW};
    FrameAddColorRect(frame, &grown, selected ? SELECTION_COLOR : SELECTION_HOVER_COLOR, SOLID_PATTERN, layer,
                      modelOut);
}

void UiArtTakeSelectionCalls(UiArtSelectionCall* out, u32 capacity, u32* count) {
    u32 n = 0;
    for (const UiArtSelectionCall& c : g_calls)
        if (n < capacity) out[n++] = c;
    *count = n;
    g_calls.clear();
}
