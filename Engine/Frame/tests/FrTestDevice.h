// The graphics device of the frame system's tests: a device on the recording back-end, whose
// capture source is a test pattern, and what the device handed to the back-end.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgFmt.h"

inline constexpr u32 FR_TEST_PATTERN_WIDTH = 640;
inline constexpr u32 FR_TEST_PATTERN_HEIGHT = 480;

// The pixel of the capture source at (x, y): B, G, R, A.
inline void FrTestDevicePattern(u32 x, u32 y, u8 out[4]) {
    out[0] = static_cast<u8>(x);
    out[1] = static_cast<u8>(y);
    out[2] = static_cast<u8>(x * 3 + y);
    out[3] = 0xFF;
}

// Drawn once per program: drawing it again for every device was a good part of each test's set-up.
inline const std::vector<u8>& FrTestPatternPixels() {
    static const std::vector<u8> pixels = [] {
        std::vector<u8> p(FR_TEST_PATTERN_WIDTH * FR_TEST_PATTERN_HEIGHT * 4);
        for (u32 y = 0; y < FR_TEST_PATTERN_HEIGHT; ++y)
            for (u32 x = 0; x < FR_TEST_PATTERN_WIDTH; ++x)
                FrTestDevicePattern(x, y, p.data() + 4 * (y * FR_TEST_PATTERN_WIDTH + x));
        return p;
    }();
    return pixels;
}

inline HandleRecord* FrTestDeviceCreate() {
    GrResetForTest();
    GrRecordInstall();
    const std::vector<u8>& pixels = FrTestPatternPixels();
    GrRecordSetCaptureSource(pixels.data(), IMG_FMT_ARGB_8888, FR_TEST_PATTERN_WIDTH, FR_TEST_PATTERN_HEIGHT,
                             FR_TEST_PATTERN_WIDTH * 4);
    return GrDeviceCreate(GR_API_DX9, 0, nullptr);
}

inline void FrTestDeviceDestroy(HandleRecord* device) {
    if (device) HandleClose(device);
    GrResetForTest();
}

// What the back-end executed, by name: "apply", "clear <flags> <colour>", "present", "capture".
inline std::vector<std::string> FrTestDeviceCalls() {
    std::vector<std::string> out;
    for (const GrRecorded& r : GrRecordLog()) {
        switch (r.Opcode()) {
            case GR_CMD_APPLY_CHANGES:
                out.push_back("apply");
                break;
            case GR_CMD_CLEAR:
                out.push_back("clear " + std::to_string(r.U32(8)) + " " + std::to_string(r.U32(12)));
                break;
            case GR_CMD_PRESENT:
                out.push_back("present");
                break;
            case GR_CMD_CAPTURE:
                out.push_back("capture");
                break;
            default:
                break;
        }
    }
    return out;
}
inline u32 FrTestDeviceSetting(HandleRecord* device, u32 profile, u32 setting) {
    return GrDeviceGetProfileSetting(device, profile, setting);
}
inline u32 FrTestDeviceProfile(HandleRecord* device) {
    return GrDeviceGetProfile(device);
}
