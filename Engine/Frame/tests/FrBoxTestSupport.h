// Frames that measure as a size the test gives them, on a screen of 1280 x 1024 interface units.
#pragma once
#include <map>

#include "Engine/Frame/tests/FrTestSupport.h"

inline std::map<u32, std::pair<float, float>>& FrBoxSizes() {
    static std::map<u32, std::pair<float, float>> sizes;
    return sizes;
}

inline u32 FrBoxSizedProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        const auto it = FrBoxSizes().find(msg->frameId);
        if (it != FrBoxSizes().end()) {
            m->result[0] = it->second.first;
            m->result[1] = it->second.second;
        }
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class FrBoxTest : public FrSystemTest {
protected:
    void WindowSize(i32* width, i32* height) override {
        *width = 1280;
        *height = 1024;
    }
    void SetUp() override {
        FrBoxSizes().clear();
        FrSystemTest::SetUp();
    }
    // A frame that measures w x h (no size of its own).
    u32 Sized(u32 parent, float w, float h, u32 childId = 0, u32 style = 0) {
        const u32 f = FrameCreate(parent, style, childId, FrBoxSizedProc, 0, nullptr);
        FrBoxSizes()[f] = {w, h};
        return f;
    }
    // A frame with a fixed rectangle.
    u32 Fixed(u32 parent, float x, float y, float w, float h) {
        const u32 f = FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(f, pos, size);
        return f;
    }
    // The frame's rectangle relative to its parent's content corner.
    static FrameRect Local(u32 f) {
        const FrameRect r = FrameGetFrameRect(f);
        const FrameRect p = FrameGetContentRect(FrameGetParent(f));
        return {r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    }
};
