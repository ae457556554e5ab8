// The performance overlay both back-ends share: one graph of the renderer's performance graphs
// drawn over the frame before it is presented, with its labels drawn once into textures. Written
// once over a per-back-end adapter `A`, which names the record (`A::Dev`), the interfaces
// (`A::Texture`, `A::Surface`) and gives Cb(), FILE, GetBackBuffer(dev, out),
// CreateLabelTexture(dev, width, height, out) and SetVertexFormat(dev, fvf).
#pragma once
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

// Pre-transformed vertices: lines and series points, and label quads.
struct DxHudVertex {
    float x, y, z, rhw;
    u32 colour;
};
struct DxHudQuadVertex {
    float x, y, z, rhw;
    u32 colour;
    float u, v;
};
static_assert(sizeof(DxHudVertex) == 20 && sizeof(DxHudQuadVertex) == 28);

// A label texture and the quads that show its rows.
struct DxHudLabels {
    IGxUnknown* texture = nullptr;  // none when it could not be made: the quads draw untextured
    u32 height = 0;                 // texel rows, whether or not the texture was made
    std::vector<DxHudQuadVertex> quads;
};

struct DxPerfGraph {
    u32 cursor = 0;
    u32 width = 0, height = 0;
    float box[4] = {};  // left, bottom, right, top
    DxHudLabels title;
    u32 id = 0;
    DxHudLabels value;
    DxHudLabels legend;
    float minimum = 0, maximum = 0;
    std::vector<u32> colours;
    u32 seriesCount = 0;
    u32 toggleMask = 0;
    u32 relayout = 0;
    u32 toggleCount = 0;
    DxHudLabels toggle;
    std::vector<std::vector<DxHudVertex>> points;
    std::vector<DxHudVertex> lines;
    bool laidOut = false;                        // the value labels are made on the first layout
    float legendBox[4] = {}, toggleBox[4] = {};  // left, top, right, bottom
};

struct DxPerfHud {
    u32 current = 0;                            // 0 = none
    std::vector<DxPerfGraph*> graphs{nullptr};  // by graph id; entry 0 stays empty
    u32 enabled = 1;
    const GrDdiCallbacks* (*core)() = nullptr;  // the back-end's callback table
    u32 deviceIndex = 0;
};

namespace DxTwin {

inline constexpr u32 HUD_LABEL_WIDTH = 128;
inline constexpr u32 HUD_ROW = 16;
inline constexpr u32 HUD_HELD_GRAPH = 7;  // the core's object type of a performance graph
inline constexpr u32 HUD_MAX_TOGGLES = 32;
// Graph ids are the core's small object ids; one beyond this is never grown to.
inline constexpr u32 HUD_MAX_GRAPHS = 1u << 20;
inline constexpr DWORD HUD_FVF_LINES = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
inline constexpr DWORD HUD_FVF_QUADS = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr u32 HUD_WHITE = 0xFFFFFFFF;
inline constexpr u32 HUD_GRID = 0xFF7F7F7F;
inline constexpr u32 HUD_TOGGLE_OFF = 0xFFC0C0C0;

DxPerfHud* HudCreate(const GrDdiCallbacks* (*core)(), u32 deviceIndex);
void HudDestroy(DxPerfHud* overlay);
void HudDestroyGraph(DxPerfGraph* graph);
void HudRemoveGraph(DxPerfHud* overlay, u32 graphId);
void HudSelectGraph(DxPerfHud* overlay, bool backwards);
void HudToggleKey(DxPerfHud* overlay, u32 key);
// The current graph, or none.
DxPerfGraph* HudCurrent(const DxPerfHud* overlay);
// One sample per series at the cursor.
void HudAddSample(DxPerfGraph* graph, const float* samples);
// The layout for a back buffer of width x height; `sized` (a new size) also puts new points.
void HudLayout(DxPerfGraph* graph, u32 width, u32 height, bool sized);
void HudAddLabel(std::vector<DxHudQuadVertex>* quads, float x, float y, u32 row, float step, u32 colour);
// The ten value labels of a range, 16 characters at most each.
void HudValueLabels(float minimum, float maximum, char16_t out[10][17]);
// Texture height for `count` labels: 16 rows each, rounded up to a power of two.
u32 HudLabelHeight(u32 count);
// The labels' alpha, 128 x height bytes: each label white on black in its own 16 rows.
std::vector<u8> HudRasterise(u32 count, const char16_t* const* text, u32 height);

template <class A>
void HudMakeLabels(typename A::Dev* d, u32 count, const char16_t* const* text, DxHudLabels* out) {
    out->height = HudLabelHeight(count);
    if (!count) return;
    typename A::Texture* texture = nullptr;
    if (FAILED(A::CreateLabelTexture(d->device, HUD_LABEL_WIDTH, out->height, &texture)) || !texture) return;
    out->texture = texture;
    const std::vector<u8> alpha = HudRasterise(count, text, out->height);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) return;
    for (u32 y = 0; y < out->height; ++y) {
        u8* row = static_cast<u8*>(locked.pBits) + static_cast<size_t>(y) * static_cast<u32>(locked.Pitch);
        for (u32 x = 0; x < HUD_LABEL_WIDTH; ++x) {
            row[4 * x + 0] = row[4 * x + 1] = row[4 * x + 2] = 0xFF;
            row[4 * x + 3] = alpha[y * HUD_LABEL_WIDTH + x];
        }
    }
    texture->UnlockRect(0);
}

// A record for the graph when the core gives it series, else none.
template <class A>
DxPerfGraph* HudMakeGraph(typename A::Dev* d, const DxPerfHud* overlay, u32 id) {
    const GrDdiCallbacks* core = overlay->core ? overlay->core() : nullptr;
    if (!core || !core->perfGraphGetData) return nullptr;
    const char16_t* name = nullptr;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const u32* colours = nullptr;
    u32 series = 0, toggles = 0, mask = 0;
    float range[2] = {0, 0};
    core->perfGraphGetData(id, &name, &series, &names, &colours, range, &toggles, &toggleNames, &mask);
    if (!series) return nullptr;
    auto* g = new DxPerfGraph;
    g->id = id;
    g->minimum = range[0];
    g->maximum = range[1];
    g->colours.assign(series, HUD_WHITE);
    if (colours) g->colours.assign(colours, colours + series);
    g->seriesCount = series;
    // The mask has 32 bits.
    g->toggleCount = toggles < HUD_MAX_TOGGLES ? toggles : HUD_MAX_TOGGLES;
    g->toggleMask = mask;
    g->points.resize(series);
    std::vector<const char16_t*> text(series, u"");
    for (u32 i = 0; names && i < series; ++i) text[i] = names[i];
    HudMakeLabels<A>(d, series, text.data(), &g->legend);
    if (g->toggleCount) {
        text.assign(g->toggleCount, u"");
        for (u32 i = 0; toggleNames && i < g->toggleCount; ++i) text[i] = toggleNames[i];
        HudMakeLabels<A>(d, g->toggleCount, text.data(), &g->toggle);
    }
    const char16_t* const titles[3] = {name ? name : u"", u"Legend", u"Toggles"};
    HudMakeLabels<A>(d, 3, titles, &g->title);
    if (core->idMarkHeld) core->idMarkHeld(overlay->deviceIndex, HUD_HELD_GRAPH, id);
    return g;
}

// Command 30: a graph's samples; nothing without an overlay, always 0.
template <class A>
u32 HudCmdGraphData(typename A::Dev* d, const void* record) {
    DxPerfHud* o = d->perfOverlay;
    if (!o || GrCmdSize(record) < GR_CMD_SIZE_PERF_SAMPLES) return GR_RESULT_OK;
    const u32 id = GrCmdGetU32(record, GR_SAMPLES_OFS_GRAPH);
    // Entry 0 stands for "no graph".
    if (id == 0 || id >= HUD_MAX_GRAPHS) return GR_RESULT_OK;
    if (o->graphs.size() <= id) o->graphs.resize(id + 1, nullptr);
    if (!o->graphs[id]) o->graphs[id] = HudMakeGraph<A>(d, o, id);
    const float* samples = GrCmdGetPtrAs<const float>(record, GR_SAMPLES_OFS_SAMPLES_PTR);
    if (o->graphs[id] && samples) HudAddSample(o->graphs[id], samples);
    return GR_RESULT_OK;
}

template <class A>
void HudDrawLabels(typename A::Dev* d, const DxHudLabels& labels) {
    d->device->SetTexture(0, static_cast<typename A::Texture*>(labels.texture));
    if (!labels.quads.empty())
        d->device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(labels.quads.size() / 3),
                                   labels.quads.data(), sizeof(DxHudQuadVertex));
}

template <class A>
void HudDraw(typename A::Dev* d, DxPerfHud* o) {
    if (!o || !o->enabled || !d->device || d->lost) return;
    if (!HudCurrent(o)) HudSelectGraph(o, false);
    DxPerfGraph* g = HudCurrent(o);
    if (!g) return;
    typename A::Surface* back = nullptr;
    if (FAILED(A::GetBackBuffer(d->device, &back)) || !back) return;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = back->GetDesc(&desc);
    back->Release();
    if (FAILED(hr)) return;
    const bool sized = desc.Width != g->width || desc.Height != g->height;
    if (sized || g->relayout) {
        g->width = desc.Width;
        g->height = desc.Height;
        g->relayout = 0;
        if (!g->laidOut) {
            char16_t values[10][17];
            HudValueLabels(g->minimum, g->maximum, values);
            const char16_t* text[10];
            for (u32 k = 0; k < 10; ++k) text[k] = values[k];
            HudMakeLabels<A>(d, 10, text, &g->value);
            g->laidOut = true;
        }
        HudLayout(g, desc.Width, desc.Height, sized);
    }
    if (FAILED(d->device->BeginScene())) return;
    A::SetVertexFormat(d->device, HUD_FVF_LINES);
    if (!g->lines.empty())
        d->device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(g->lines.size() / 2), g->lines.data(),
                                   sizeof(DxHudVertex));
    for (const std::vector<DxHudVertex>& p : g->points)
        if (p.size() >= 2)
            d->device->DrawPrimitiveUP(D3DPT_LINESTRIP, static_cast<UINT>(p.size() - 1), p.data(),
                                       sizeof(DxHudVertex));
    A::SetVertexFormat(d->device, HUD_FVF_QUADS);
    HudDrawLabels<A>(d, g->value);
    HudDrawLabels<A>(d, g->title);
    HudDrawLabels<A>(d, g->legend);
    if (g->toggleCount) HudDrawLabels<A>(d, g->toggle);
    // Left bound, a label would texture the next frame's lines.
    d->device->SetTexture(0, nullptr);
    d->device->EndScene();
}

// Command 14: the overlay on (made the first time) or off.
template <class A>
u32 CmdPerfOverlay(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_PERF_OVERLAY);
    if (!device->device) EdErrorAssert("", A::FILE, 2050);
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    const bool on = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD) != 0;
    if (on && !device->perfOverlay)
        device->perfOverlay = HudCreate(A::Cb, device->deviceIndex);
    else if (device->perfOverlay)
        device->perfOverlay->enabled = on ? 1 : 0;
    return GR_RESULT_OK;
}

}  // namespace DxTwin
