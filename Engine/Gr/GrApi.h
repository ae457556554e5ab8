// The renderer core: what the other subsystems call today.
#pragma once
#include "Base/rtl/Types.h"

// A performance counter of the graphs: `counter` chooses the graph, `way` how it is read (3: the
// average over the graph's window). 0 until the renderer fills it.
u32 GrPerfGetCounter(u32 counter, u32 way);
// Stores a counter value (the renderer's frame loop; tests).
void GrPerfSetCounter(u32 counter, u32 way, u32 value);

struct GrDevice;
inline constexpr u32 GR_DEVICE_SETTING_COUNT = 24;
// A setting (0..23) of the device's current setting profile (null: the current device); an index
// above 23 is a failed check. 18 capability bits, 19 and 20 two levels, 23 video memory in bytes.
// Without a device every setting is 0.
u32 GrDeviceGetSetting(GrDevice* device, u32 index);
// A back-end's (0: the chosen one) capability bits and video memory in bytes for an adapter; both 0
// when it cannot tell. `outName` may be null.
void GrDeviceQueryAdapter(u32 backEnd, u32 adapter, u32 mode, char16_t* outName, u32* outCaps,
                          u32* outVideoMemory);

struct PlatWindow;
// True when a default graphics device has been created. The alert windows minimise its window before
// they open a web link.
bool GrDeviceExists();
// The default graphics device's window; null without a device.
PlatWindow* GrDeviceGetWindow();
