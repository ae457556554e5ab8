// A props model service that answers at once and records nothing, for the benchmarks: every model
// is one handle, every prop sees itself visible, and each render-model gathering appends
// g_quietRender (nothing while it is null, for passes that hand the list to the renderer).
#pragma once
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/PrApi.h"

namespace {

// The cheapest answers a model service can give: one render model per update, nothing recorded.
inline std::vector<u32> g_bits;
inline std::vector<ModelCollisionRecord> g_outline, g_bounds;
HandleRecord* const kModel = reinterpret_cast<HandleRecord*>(0x1000);
HandleRecord* const kRender = reinterpret_cast<HandleRecord*>(0x2000);
inline HandleRecord* g_quietRender = kRender;

const PropsServices& Quiet() {
    static const PropsServices s = {
        [](const char16_t*, const float*, u32, HandleRecord* const*) { return kModel; },
        [](HandleRecord*, u32, u32) {},
        [](HandleRecord*, float) {},
        [](HandleRecord*, u32, float* out) {
            out[0] = 20.0f;
            out[1] = 30.0f;
            out[2] = 0.0f;
        },
        [](HandleRecord*) { return 0u; },
        [](HandleRecord*, const float*, const float*, const float*) {},
        [](HandleRecord*, float) {},
        [](HandleRecord*, u32) {},
        [](HandleRecord*, u32) -> HandleRecord* { return nullptr; },
        [](HandleRecord*, u32) {},
        [](HandleRecord*, u32, HandleRecord*) {},
        [](HandleRecord*, u32) { return 1u; },
        [](HandleRecord*, u32) { return 1u; },
        [](HandleRecord*, const float*, u32, float, float*) { return 0u; },
        [](HandleRecord*, Array<HandleRecord*>* list, float, u32) {
            if (list && g_quietRender) list->Push(g_quietRender);
            return 1u;
        },
        [](HandleRecord*, u32) {},
        [](HandleRecord*, const float*, const float*, float, float*, u32*) { return 0u; },
        [](const char16_t*, Array<ModelCollisionRecord>* outline, Array<ModelCollisionRecord>* bounds) {
            outline->Append(g_outline.data(), u32(g_outline.size()));
            bounds->Append(g_bounds.data(), u32(g_bounds.size()));
            return true;
        },
        [](const char16_t*, u32* id) {
            *id = 0;
            return true;
        },
        [](const char16_t*) -> HandleRecord* { return nullptr; },
        [](HandleRecord*, const float*) {},
        [](u32) -> HandleRecord* { return nullptr; },
        [](HandleRecord*, const float*, const float*, float*) { return 0u; },
        [](const float*) -> HandleRecord* { return nullptr; },
        [](u32, u32) -> const u32* { return g_bits.data(); },
        [](HandleRecord* h) { return h; },
        [](HandleRecord*) {},
    };
    return s;
}

struct QuietScope {
    QuietScope() {
        const u32 words = MapVisLevelWords(PROPS_VIS_LEVEL), width = MapVisLevelWidth(PROPS_VIS_LEVEL);
        g_bits.assign(words * width, 0);
        for (u32 y = 0; y < width; ++y)
            for (u32 x = 0; x < width; ++x) g_bits[y * words + x / 32] |= 1u << (x % 32);
        PropsSetServicesForTest(&Quiet());
    }
    ~QuietScope() { PropsSetServicesForTest(nullptr); }
};

}  // namespace
