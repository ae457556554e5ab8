/*
 * Turns the adapter's flat list of modes into one entry per size and depth. UiDisplayModesGather
 * reads the list by index and passes each mode to Add, which finds or makes the entry through the
 * hash table and files the rate under it. Find then returns an entry, whose rates HasRefreshRate
 * searches. The deque owns the entries; the table only links them.
 */
#include "Ui/UiDisplayMode.h"

#include <algorithm>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrApi.h"

namespace {

// Adapters list a few hundred sizes and depths.
constexpr u32 START_BUCKETS = 256;

void KeyBytes(u32 width, u32 height, u32 depth, u32 out[3]) {
    out[0] = width;
    out[1] = height;
    out[2] = depth;
}

}  // namespace

// The key is compared with the start of an entry, so width, height and depth must stay first and
// without gaps.
static_assert(offsetof(UiDisplayMode, depth) + sizeof(u32) == UI_DISPLAY_MODE_KEY_BYTES);

UiDisplayModeSet::UiDisplayModeSet() {
    HashConstruct(&m_table);
    HashInitialize(&m_table, HASH_NODE_OFFSET(UiDisplayMode, node), START_BUCKETS);
    HashSetLimit(&m_table, 1u << 16);
}

UiDisplayModeSet::~UiDisplayModeSet() {
    // Runs before m_modes is destroyed, while the linked nodes still exist.
    HashDestroy(&m_table);
}

void UiDisplayModeSet::Add(u32 width, u32 height, u32 depth, u32 refreshRate) {
    u32 key[3];
    KeyBytes(width, height, depth, key);
    auto* mode = static_cast<UiDisplayMode*>(HashFindKeyBytes(&m_table, key, UI_DISPLAY_MODE_KEY_BYTES));
    if (!mode) {
        mode = &m_modes.emplace_back();
        mode->width = width;
        mode->height = height;
        mode->depth = depth;
        HashAdd(&m_table, mode, HashBytes(key, UI_DISPLAY_MODE_KEY_BYTES));
    }
    std::vector<u32>& rates = mode->refreshRates;
    // The first rate not below the new one: adding 75 to {60, 85} inserts before 85.
    const auto at = std::lower_bound(rates.begin(), rates.end(), refreshRate);
    if (at == rates.end() || *at != refreshRate) rates.insert(at, refreshRate);
}

const UiDisplayMode* UiDisplayModeSet::Find(u32 width, u32 height, u32 depth) const {
    u32 key[3];
    KeyBytes(width, height, depth, key);
    return static_cast<const UiDisplayMode*>(HashFindKeyBytes(&m_table, key, UI_DISPLAY_MODE_KEY_BYTES));
}

bool UiDisplayModeSet::HasRefreshRate(const UiDisplayMode* mode, u32 refreshRate) {
    return std::binary_search(mode->refreshRates.begin(), mode->refreshRates.end(), refreshRate);
}

void UiDisplayModesGather(u32 backEnd, UiDisplayModeSet* set) {
    for (u32 i = 0; i < UI_DISPLAY_MODE_LIMIT; ++i) {
        u32 width = 0, height = 0, bits = 0, refresh = 0;
        if (!GrDeviceGetDisplayMode(backEnd, 0, i, &width, &height, &bits, &refresh)) return;
        set->Add(width, height, bits, refresh);
    }
    // Reached only when every index up to the limit gave a mode.
    LogPrintA(1, "Ui: the adapter lists more than %u display modes; the rest are not offered",
              UI_DISPLAY_MODE_LIMIT);
}
