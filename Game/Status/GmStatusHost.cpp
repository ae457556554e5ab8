/*
 * Holds the table of functions through which the loading screen code reaches the clock, downloads,
 * session, renderer, map and agent views. Callers ask for the current host on use and get the
 * built-in table unless a test has set its own.
 */
#include "Game/Status/GmStatusHost.h"

#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"

namespace {

// Filled by position, so the order must follow the struct. Several neighbours have the same
// signature, such as the first two download calls, and the compiler would accept them swapped.
const GmStatusHost HOST_DEFAULT = {
    [] { return TimeGetMs(); },
    [] { DnCancelRequests(); },
    [] { DnRestartSetA(); },
    [](bool suppress, bool block) { DnTrackBegin(suppress, block); },
    [] { DnTrackEnd(); },
    [](u32* signature, u32* percent, u32* state, u32* bytes, u32* rate, u32* outstanding) {
        DnGetProgress(signature, percent, state, bytes, rate, outstanding);
    },
    [] {
        u32 bytes = 0;
        DnGetBytesReceived(&bytes);
        return bytes;
    },
    [] { return DnRequestsMade(); },
    [](u32* newest, u32* mean) { GcGetPing(newest, mean); },
    [](u8* out24) {
        // Where the mission module is absent (a pre-game screen without a game connection) no address
        // is known.
        if (CliHasContext(MS_CLI_SLOT)) MsCliGetServerAddress(out24);
    },
    [](u32 counter, u32 mode) { return GrPerfGetCounter(counter, mode); },
    [](u32 profile, u32 setting) { return GrDeviceGetProfileSetting(nullptr, profile, setting); },
    [](u32 profile, u32 setting, u32 value) { GrDeviceSetSetting(nullptr, profile, setting, value); },
    [](u32 setting) { return GrDeviceGetSetting(nullptr, setting); },
    [] { return GrDeviceFlush(nullptr); },
    [](const u32 size[2], void* pixels) { return GrDeviceCaptureFrame(nullptr, IMG_FMT_ARGB_8888, size, pixels); },
    [](HandleRecord* material) { return GrDeviceValidateMaterial(nullptr, material); },
    [] { return MapIsLoaded(); },
    [](float eye[3], float target[3]) { MapGetCamera(eye, target); },
    [](const float eye[3], const float target[3], const float up[3]) { MapRenderSnapshot(eye, target, up, nullptr); },
    [] { AvOverlaysHide(); },
    [] { AvOverlaysShow(); },
};
// Borrowed, not owned: a test's table must outlive its use and be reset with null.
const GmStatusHost* s_host = nullptr;

}  // namespace

// Gives the built-in table even while a test host is set, so a test can copy it and replace single
// calls.
const GmStatusHost& GmStatusDefaultHost() { return HOST_DEFAULT; }
const GmStatusHost& GmStatusGetHost() { return s_host ? *s_host : HOST_DEFAULT; }
void GmStatusSetHostForTest(const GmStatusHost* host) { s_host = host; }
