// The colour picker control, so far a recorder of what it is told.
#include "Game/GmControls.h"

#include <map>

#include "Engine/Frame/FrApi.h"

namespace {
// Keyed by frame id. A static inside a function is built on first use, so no order of start-up
// between files matters.
std::map<u32, i32>& ColourPicks() {
    static std::map<u32, i32> picks;
    return picks;
}
std::map<u32, GmColorPickParam>& ColourPickParams() {
    static std::map<u32, GmColorPickParam> params;
    return params;
}
// Code 9's value points at the create parameter.
uptr CreateParam(uptr value) {
    // A null value gives 0, which the create handler turns into a zeroed record.
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
}  // namespace

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ColourPicks()[msg->frameId] = -1;
        const auto* p = reinterpret_cast<const GmColorPickParam*>(CreateParam(value));
        ColourPickParams()[msg->frameId] = p ? *p : GmColorPickParam{};
    }
    if (msg->code == FRAME_MSG_DESTROY) {
        // Once both entries are gone, the readers below answer -1 and a zeroed record for this
        // frame again.
        ColourPicks().erase(msg->frameId);
        ColourPickParams().erase(msg->frameId);
    }
    if (msg->code == 65) {
        // Stored before the parent is told, so a parent that asks during the notification reads
        // the new index.
        ColourPicks()[msg->frameId] = static_cast<i32>(value);
        FrameNotifyParent(msg->frameId, 6, value, 0);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

i32 GmCtlColorPickSelectedForTest(u32 frame) {
    const auto it = ColourPicks().find(frame);
    return it == ColourPicks().end() ? -1 : it->second;
}

// Does the work of message 65 directly, without sending a message to the frame.
void GmCtlColorPickClickForTest(u32 frame, u32 index) {
    ColourPicks()[frame] = static_cast<i32>(index);
    FrameNotifyParent(frame, 6, index, 0);
}

GmColorPickParam GmCtlColorPickParamForTest(u32 frame) {
    const auto it = ColourPickParams().find(frame);
    return it == ColourPickParams().end() ? GmColorPickParam{} : it->second;
}
