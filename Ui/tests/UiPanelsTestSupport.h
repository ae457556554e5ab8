// Controls with the preference store running (test home, broadcasts into the frame system) and a
// frame that notes the UI messages it subscribed to.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"

// "<code in hex> <value>" of each watched broadcast.
inline std::vector<std::string> g_uiPanelsHeard;
// Must be filled before the watching frame is created, because that frame subscribes to these
// codes only in its create message.
inline std::vector<u32> g_uiPanelsWatched;
inline u32 UiPanelsWatchProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE)
        for (u32 code : g_uiPanelsWatched) FrameSubscribe(msg->frameId, code);
    for (u32 code : g_uiPanelsWatched)
        if (msg->code == code) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", code);
            g_uiPanelsHeard.push_back(std::string(hex) + " " + std::to_string(value));
        }
    return FrameDefaultProc(msg, value, out);
}

inline std::function<void()> g_uiPanelsInTask;
inline u32 UiPanelsInTaskProc(const FrameMsg* msg, uptr value, uptr out) {
    // Runs the stored work once, on the first timer message, then empties it. InTask takes the
    // empty function as proof that it ran, so the work must not call InTask itself.
    if (msg->code == FRAME_MSG_TIMER && g_uiPanelsInTask) {
        g_uiPanelsInTask();
        g_uiPanelsInTask = nullptr;
    }
    return FrameDefaultProc(msg, value, out);
}

class UiPanelsFixture : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        PrTestInstall();
        // Copies the installed services and changes only the broadcast entry. This comes before
        // PrStartup so that the store starts with its broadcasts reaching the frames.
        PrServices services = *PrGetServices();
        services.frameBroadcast = FrameBroadcast;
        PrSetServices(&services);
        InTask([] { PrStartup(); });
        // Drops whatever startup broadcast, so a test begins with an empty list.
        g_uiPanelsHeard.clear();
    }
    void TearDown() override {
        PrSetServices(nullptr);
        g_uiPanelsWatched.clear();
        CtlFixture::TearDown();
    }
    // The preference store saves from a task: the work runs in the UI task's timer.
    void InTask(std::function<void()> work) {
        g_uiPanelsInTask = std::move(work);
        const u32 f = Make(UiPanelsInTaskProc, 0, 0, 0, 0, 1, 1);
        FrameSetTimer(f, 1, 0);
        Step();
        Step();
        FrameDestroy(f);
        // Fails the test if the timer never fired, instead of letting later checks run on work
        // that was never done.
        ASSERT_FALSE(g_uiPanelsInTask);
    }
    void Watch(std::vector<u32> codes) {
        g_uiPanelsWatched = std::move(codes);
        FrameCreate(parent, 0, 77, UiPanelsWatchProc, 0, nullptr);
        g_uiPanelsHeard.clear();
    }
    // Must format exactly as UiPanelsWatchProc does: code 0x1f with value 1 becomes "1f 1".
    static std::string Heard(u32 code, uptr value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", code);
        return std::string(hex) + " " + std::to_string(value);
    }
    static std::vector<float> Rect(u32 frame) {
        float pos[2], size[2];
        FrameGetGeometry(frame, pos, size, nullptr, nullptr);
        return {pos[0], pos[1], size[0], size[1]};
    }
    // Gives the flags and then four edges, left, bottom, right, top, unlike Rect, which gives a
    // position and a size.
    static std::vector<float> Stored(u32 id) {
        PrWindow w;
        PrGetWindow(id, &w);
        return {static_cast<float>(w.flags), w.left, w.bottom, w.right, w.top};
    }
};
