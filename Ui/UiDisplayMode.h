// The display modes of adapter 0 while the graphics device is set up: a hash set keyed by (width,
// height, depth), each entry with its refresh rates sorted ascending without duplicates.
#pragma once
#include <deque>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"

struct UiDisplayMode {
    u32 width;  // the key: width, height, depth as 12 bytes, hashed and compared whole
    u32 height;
    u32 depth;
    HashNode node;
    std::vector<u32> refreshRates;  // ascending, no duplicates
};

// The bytes of a key, as hashed.
inline constexpr u32 UI_DISPLAY_MODE_KEY_BYTES = 12;

class UiDisplayModeSet {
public:
    UiDisplayModeSet();
    ~UiDisplayModeSet();
    UiDisplayModeSet(const UiDisplayModeSet&) = delete;
    UiDisplayModeSet& operator=(const UiDisplayModeSet&) = delete;

    void Add(u32 width, u32 height, u32 depth, u32 refreshRate);
    // Null when the mode was never added.
    const UiDisplayMode* Find(u32 width, u32 height, u32 depth) const;
    u32 Count() const { return HashCount(&m_table); }

    static bool HasRefreshRate(const UiDisplayMode* mode, u32 refreshRate);

private:
    HashTable m_table;
    std::deque<UiDisplayMode> m_modes;  // addresses stay put as it grows
};

// Adds every mode that the back-end lists for adapter 0 (index 0, 1, ... until it fails), at most
// UI_DISPLAY_MODE_LIMIT of them: a driver listing without end cannot hold start-up.
inline constexpr u32 UI_DISPLAY_MODE_LIMIT = 65536;
void UiDisplayModesGather(u32 backEnd, UiDisplayModeSet* set);
