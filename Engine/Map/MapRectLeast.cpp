// Least form of the map bounds: one process-wide rectangle until the map record exists.
#include <atomic>

#include "Engine/Map/MapApi.h"

namespace {

std::atomic<float> g_rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

void MapGetRect(float* outRect4) {
    for (u32 i = 0; i < 4; ++i) outRect4[i] = g_rect[i];
}

void MapSetLeastRectForTest(const float* rect4) {
    for (u32 i = 0; i < 4; ++i) g_rect[i] = rect4[i];
}
