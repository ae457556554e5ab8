/*
 * Keeps the last values sent to three kinds of control in maps keyed by frame id, so that they can
 * be read back. Messages write the maps, and destroying a frame removes its entry. The read
 * functions look up without inserting, so asking about an unknown frame adds nothing and gives
 * null, 0 or -1.
 */
#include "Ui/CharCreate/PendingStubs_pickers.h"

#include <map>

#include "Engine/Frame/FrApi.h"

namespace {
// Built on first use, so it exists whenever the first message arrives.
std::map<u32, GmDollRecord>& Records() {
    static std::map<u32, GmDollRecord> records;
    return records;
}
}  // namespace

u32 GmDollProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            if (q && q->style) *q->style |= 0x40;
            break;
        }
        case FRAME_MSG_CREATE:
            Records()[msg->frameId] = GmDollRecord{};
            break;
        case FRAME_MSG_DESTROY:
            Records().erase(msg->frameId);
            break;
        case 64:
            if (value) Records()[msg->frameId].phase = *reinterpret_cast<const float*>(value);
            return 0;
        case 65: {
            GmDollRecord& r = Records()[msg->frameId];
            r.word = static_cast<u32>(value);
            // Counts repeats too, so a word sent twice shows even when it is the same.
            ++r.words;
            return 0;
        }
        case 67:
            Records()[msg->frameId].zoom = static_cast<i32>(static_cast<intptr_t>(value));
            return 0;
        case 71:
            if (value)
                for (u32 i = 0; i < 3; ++i) Records()[msg->frameId].camera[i] = reinterpret_cast<const u32*>(value)[i];
            return 0;
        case 72:
            if (value) Records()[msg->frameId].opacity = *reinterpret_cast<const float*>(value);
            return 0;
        case 76:
            if (value)
                for (u32 i = 0; i < 2; ++i) Records()[msg->frameId].view[i] = reinterpret_cast<const u32*>(value)[i];
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The pointer leads into the map and is good until the frame is destroyed or GmDollRecordsClear
// runs; records added for other frames do not move it.
const GmDollRecord* GmDollRecordOf(u32 frame) {
    const auto it = Records().find(frame);
    return it == Records().end() ? nullptr : &it->second;
}

void GmDollRecordsClear() {
    Records().clear();
}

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
        // The second word of what value points at is kept; a null value stores 0.
        ItemImages()[msg->frameId] = value ? reinterpret_cast<const u32*>(value)[1] : 0;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) ColourPicks()[msg->frameId] = -1;
    if (msg->code == FRAME_MSG_DESTROY) ColourPicks().erase(msg->frameId);
    if (msg->code == 65) {
        // Stored before the parent is told, so a parent that asks back finds the new pick.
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
