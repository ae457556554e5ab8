// The item image and colour picker controls, so far recorders of what they are told.
#include "Game/GmControls.h"

#include <map>

#include "Engine/Frame/FrApi.h"

namespace {
std::map<u32, u32>& ItemImages() {
    static std::map<u32, u32> shown;
    return shown;
}
std::map<u32, i32>& ColourPicks() {
    static std::map<u32, i32> picks;
    return picks;
}
}  // namespace

u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DESTROY) ItemImages().erase(msg->frameId);
    if (msg->code == 69) {
        ItemImages()[msg->frameId] = value ? reinterpret_cast<const u32*>(value)[1] : 0;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) ColourPicks()[msg->frameId] = -1;
    if (msg->code == FRAME_MSG_DESTROY) ColourPicks().erase(msg->frameId);
    if (msg->code == 65) {
        ColourPicks()[msg->frameId] = static_cast<i32>(value);
        FrameNotifyParent(msg->frameId, 6, value, 0);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlItemImageShownForTest(u32 frame) {
    const auto it = ItemImages().find(frame);
    return it == ItemImages().end() ? 0 : it->second;
}

i32 GmCtlColorPickSelectedForTest(u32 frame) {
    const auto it = ColourPicks().find(frame);
    return it == ColourPicks().end() ? -1 : it->second;
}

void GmCtlColorPickClickForTest(u32 frame, u32 index) {
    ColourPicks()[frame] = static_cast<i32>(index);
    FrameNotifyParent(frame, 6, index, 0);
}
