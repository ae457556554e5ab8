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
struct ItemImageParam {
    u32 words[4];
};
std::map<u32, ItemImageParam>& ItemImageParams() {
    static std::map<u32, ItemImageParam> params;
    return params;
}
std::map<u32, GmColorPickParam>& ColourPickParams() {
    static std::map<u32, GmColorPickParam> params;
    return params;
}
// Code 9's value points at the create parameter.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
}  // namespace

u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ItemImageParam p{};
        if (const auto* words = reinterpret_cast<const u32*>(CreateParam(value)))
            for (u32 i = 0; i < 4; ++i) p.words[i] = words[i];
        ItemImageParams()[msg->frameId] = p;
    }
    if (msg->code == FRAME_MSG_DESTROY) {
        ItemImages().erase(msg->frameId);
        ItemImageParams().erase(msg->frameId);
    }
    if (msg->code == 69) {
        ItemImages()[msg->frameId] = value ? reinterpret_cast<const u32*>(value)[1] : 0;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        ColourPicks()[msg->frameId] = -1;
        const auto* p = reinterpret_cast<const GmColorPickParam*>(CreateParam(value));
        ColourPickParams()[msg->frameId] = p ? *p : GmColorPickParam{};
    }
    if (msg->code == FRAME_MSG_DESTROY) {
        ColourPicks().erase(msg->frameId);
        ColourPickParams().erase(msg->frameId);
    }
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

void GmCtlItemImageParamForTest(u32 frame, u32 out[4]) {
    const auto it = ItemImageParams().find(frame);
    for (u32 i = 0; i < 4; ++i) out[i] = it == ItemImageParams().end() ? 0 : it->second.words[i];
}

GmColorPickParam GmCtlColorPickParamForTest(u32 frame) {
    const auto it = ColourPickParams().find(frame);
    return it == ColourPickParams().end() ? GmColorPickParam{} : it->second;
}
