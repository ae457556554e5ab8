// The character doll, so far a recorder of what it is told: it draws nothing yet.
#include "Game/Items/GmDoll.h"

#include <map>

#include "Engine/Frame/FrApi.h"

namespace {
// Keeps one record per doll frame, keyed by frame id, and writes each control message into it for
// later reading. Creation starts a blank record and destruction drops it. The other messages index
// the map directly, so one sent to an unknown frame makes a zeroed record first. The map is built
// on first use.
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
            // The value points to a float; null leaves the record as it was.
            if (value) Records()[msg->frameId].phase = *reinterpret_cast<const float*>(value);
            return 0;
        case 65: {
            GmDollRecord& r = Records()[msg->frameId];
            r.word = static_cast<u32>(value);
            ++r.words;
            return 0;
        }
        case 67:
            // The cast through the signed pointer-sized type keeps negative zooms, so -1 arrives
            // as -1.
            Records()[msg->frameId].zoom = static_cast<i32>(static_cast<intptr_t>(value));
            return 0;
        case 68: {
            GmDollRecord& r = Records()[msg->frameId];
            r.model = value;
            ++r.models;
            return 0;
        }
        case 77:
            if (value) {
                GmDollRecord& r = Records()[msg->frameId];
                // The count runs on past the array: a sixth part leaves parts untouched and makes
                // partCount 6.
                if (r.partCount < 5)
                    for (u32 i = 0; i < 3; ++i) r.parts[r.partCount][i] = reinterpret_cast<const u32*>(value)[i];
                ++r.partCount;
            }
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

// The pointer holds until that frame is destroyed or the records are cleared; adding other frames
// does not move map entries.
const GmDollRecord* GmDollRecordOf(u32 frame) {
    const auto it = Records().find(frame);
    return it == Records().end() ? nullptr : &it->second;
}

void GmDollRecordsClear() {
    Records().clear();
}
