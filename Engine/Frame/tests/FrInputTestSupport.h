// Frames that note their input messages, in a 1600 x 1200 window (one interface unit per pixel), and
// input fed through the headless window or written into the UI task's queue.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/tests/FrTestSupport.h"

// What a frame hears beyond its notes: per-frame reactions and hit-test zones.
struct FrInputWorld {
    std::map<u32, std::function<void(u32 code, uptr value)>> react;
    std::map<u32, u32> zone;  // the zone the frame's frame hit test answers where it is hit
};

inline FrInputWorld& FrInputTestWorld() {
    static FrInputWorld world;
    return world;
}

inline bool FrInputTestNoted(u32 code) {
    return code == FRAME_MSG_CHAR || (code >= FRAME_MSG_IME_OPEN && code <= FRAME_MSG_KEY_UP) ||
           (code >= FRAME_MSG_MOUSE_DOWN && code <= FRAME_MSG_WHEEL) ||
           (code >= FRAME_MSG_MOVE_START && code <= FRAME_MSG_RESIZE_END) || code == FRAME_MSG_CLOSE_QUERY;
}

// "<id> <code> <detail>": over for mouse messages, the value for 25, 29 and 33, the action for keys,
// the accept value for 30 and 31, the character for 3.
inline u32 FrInputTestProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 code = msg->code;
    if (code == FRAME_MSG_HIT_FRAME) {
        auto it = FrInputTestWorld().zone.find(msg->frameId);
        auto* hit = reinterpret_cast<const FrameHitMsg*>(value);
        if (it != FrInputTestWorld().zone.end() && *hit->hit) *hit->hit = it->second;
        return 0;
    }
    if (FrInputTestNoted(code)) {
        std::string line = std::to_string(msg->frameId) + " " + std::to_string(code);
        switch (code) {
            case FRAME_MSG_MOUSE_DOWN:
            case FRAME_MSG_MOUSE_MOVE:
            case FRAME_MSG_MOUSE_UP:
            case FRAME_MSG_WHEEL:
                line += " " + std::to_string(reinterpret_cast<const FrameMouseMsg*>(value)->over);
                break;
            case FRAME_MSG_FOCUS:
            case FRAME_MSG_HOVER:
            case FRAME_MSG_DROP_TARGET:
                line += " " + std::to_string(value);
                break;
            case FRAME_MSG_KEY_DOWN:
            case FRAME_MSG_KEY_UP:
                line += " " + std::to_string(reinterpret_cast<const FrameKeyMsg*>(value)->action);
                break;
            case FRAME_MSG_DRAG_END:
            case FRAME_MSG_DRAG_MOVE:
                line += " " + std::to_string(reinterpret_cast<const FrameDragMsg*>(value)->accept);
                break;
            case FRAME_MSG_CHAR:
                line += " " + std::to_string(LeRead32(reinterpret_cast<const void*>(value)));
                break;
            default:
                break;
        }
        FrTestNote(line);
    }
    auto it = FrInputTestWorld().react.find(msg->frameId);
    if (it != FrInputTestWorld().react.end()) {
        auto react = it->second;  // the reaction may replace itself
        react(code, value);
    }
    return FrameDefaultProc(msg, value, out);
}

class FrInputFixture : public FrSystemTest {
protected:
    static constexpr i32 WIDTH = 1600;
    static constexpr i32 HEIGHT = 1200;

    void WindowSize(i32* width, i32* height) override {
        *width = WIDTH;
        *height = HEIGHT;
    }
    void SetUp() override {
        FrInputTestWorld() = FrInputWorld();
        FrSystemTest::SetUp();
        Step();
    }
    void TearDown() override {
        FrSystemTest::TearDown();
        FrInputTestWorld() = FrInputWorld();
    }

    // One frame's time: steps much shorter than the smoothed average would hold the render steps back.
    void Step() { Run(16); }

    // A frame at (x, y) (lower-left corner, y upward) of the given size.
    u32 Make(float x, float y, float w, float h, u32 style = 0, u32 parent = 0, u32 childId = 0) {
        const u32 id = FrameCreate(parent, style, childId, FrInputTestProc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(id, pos, size);
        Step();  // laid out
        return id;
    }

    // Window messages take client points with y downward.
    u32 Point(float x, float y) { return PlatMakeParam(static_cast<i32>(x), HEIGHT - static_cast<i32>(y)); }
    void Post(u32 message, u32 first, float x, float y) {
        PlatInjectMessage(window, message, first, Point(x, y));
        Step();
    }
    void Move(float x, float y) { Post(PLAT_WM_MOUSEMOVE, 0, x, y); }
    // By the frame system's button number: 0 left, 1 right, 2 middle.
    void Down(float x, float y, u32 button = 0) {
        static constexpr u32 DOWN[3] = {PLAT_WM_LBUTTONDOWN, PLAT_WM_RBUTTONDOWN, PLAT_WM_MBUTTONDOWN};
        Post(DOWN[button], 0, x, y);
    }
    void Up(float x, float y, u32 button = 0) {
        static constexpr u32 UP[3] = {PLAT_WM_LBUTTONUP, PLAT_WM_RBUTTONUP, PLAT_WM_MBUTTONUP};
        Post(UP[button], 0, x, y);
    }
    // Key events go straight into the UI task's queue: key index, repeat word, modifiers.
    void Key(u32 group, u32 key, u32 repeat = 0, u32 modifiers = 0) {
        Queue(group, {key, repeat, modifiers});
        Step();
    }
    void Press(u32 key, u32 modifiers = 0) { Key(20, key, 0, modifiers); }
    void Release(u32 key, u32 modifiers = 0) { Key(21, key, 0, modifiers); }

    // The notes since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(FrTestLog());
        return out;
    }
    // The notes since the last call that start with the frame's id, without the zone messages (35)
    // unless asked for.
    std::vector<std::string> TakeOf(u32 frame, bool zones = false) {
        std::vector<std::string> out;
        const std::string prefix = std::to_string(frame) + " ";
        for (const std::string& line : Take()) {
            if (line.rfind(prefix, 0) != 0) continue;
            const std::string rest = line.substr(prefix.size());
            if (!zones && rest == "35") continue;
            out.push_back(rest);
        }
        return out;
    }
};
