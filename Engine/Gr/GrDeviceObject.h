// The device object and what the device files share.
#pragma once
#include "Base/rtl/Array.h"
#include "Engine/Gr/GrApi.h"

struct GrVec4 {
    float v[4];
};

class CGrDevice final : public GrIdObject {
public:
    CGrDevice();
    ~CGrDevice() override;

    HandleObject* debug = nullptr;
    u32 debugMode = 0;
    u32 resetSeen = 0;
    Array<GrHazeState> haze{12};
    u32 frameOpen = 0;
    u32 sceneOpen = 0;
    u32 backEnd = 0xFFFFFFFF;
    Array<GrVec4> constants{16};
    u32 settings[GR_DEVICE_PROFILE_COUNT][GR_DEVICE_SETTING_COUNT] = {};
    u32 setMasks[GR_DEVICE_PROFILE_COUNT] = {};
    u32 profile = GR_DEVICE_PROFILE_NONE;
    u32 frameFlag = 0;
    Array<u8> buffers[GR_DEVICE_BUFFER_COUNT];
    u32 executing = GR_DEVICE_BUFFER_COUNT;
    HandleObject* cursor = nullptr;
    HandleObject* target = nullptr;
    u32 resetCount = 0;
    char* title = nullptr;
    u32 pending = GR_PENDING_ALL;
    u64 lastFrameTime = 0;
    HandleObject* graph = nullptr;
    float stats[9] = {};
};

// Reserves a record of `bytes` bytes in the buffer (the next one while that one executes) and writes
// its header.
u8* GrDeviceWrite(CGrDevice* device, u32 buffer, u32 bytes, u32 opcode);
// The device of an id, with the id lookup's checks.
CGrDevice* GrDeviceFromId(u32 deviceId);
// Sends pending changes (command 17) when there are any; true when nothing was pending or the
// flush succeeded.
bool GrDeviceApplyPending(CGrDevice* device);
