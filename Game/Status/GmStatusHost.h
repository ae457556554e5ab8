// What the loading frame and the connection indicator ask of the download tracker, the session, the
// mission module, the map, the agent views and the renderer. The defaults call those modules; tests
// put their own answers in.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct GmStatusHost {
    u32 (*nowMs)();
    // Download tracker.
    void (*cancelRequests)();
    void (*requestManifest)();
    void (*trackBegin)(bool suppress, bool blockBackground);
    void (*trackEnd)();
    // Signature, percent, state, bytes, rate (bytes per second), outstanding count (0xFFFFFFFF: none
    // known).
    void (*progress)(u32* signature, u32* percent, u32* state, u32* bytes, u32* rate, u32* outstanding);
    u32 (*bytesReceived)();
    bool (*pending)();
    // Session and mission module.
    void (*timingSamples)(u32* newest, u32* mean);
    void (*serverAddress)(u8* out24);
    // Renderer (the current device).
    u32 (*perfCounter)(u32 counter, u32 mode);
    u32 (*profileSetting)(u32 profile, u32 setting);
    void (*setSetting)(u32 profile, u32 setting, u32 value);
    u32 (*setting)(u32 setting);
    bool (*flush)();
    bool (*capture)(const u32 size[2], void* pixels);  // ARGB 8888, tight rows
    bool (*validateMaterial)(HandleRecord* material);
    // Map and agent views.
    bool (*mapLoaded)();
    void (*mapCamera)(float eye[3], float target[3]);
    void (*mapRender)(const float eye[3], const float target[3], const float up[3]);
    void (*overlaysHide)();
    void (*overlaysShow)();
};
const GmStatusHost& GmStatusDefaultHost();
const GmStatusHost& GmStatusGetHost();
// Null restores the default.
void GmStatusSetHostForTest(const GmStatusHost* host);
