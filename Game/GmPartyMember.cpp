// The party-member entry, keeping only what it is told.
#include "Game/GmPartyMember.h"

#include "Engine/Frame/FrApi.h"

namespace {

// A private query of the tests; outside the control codes an entry answers.
constexpr u32 GM_PARTY_MEMBER_QUERY = 0x7F01;

}  // namespace

// The frame's instance slot owns one heap record from creation to destruction. The setters do
// nothing when there is no record.
u32 GmPartyMemberProc(const FrameMsg* msg, uptr value, uptr out) {
    // Null when the message carries no slot or the slot is empty.
    auto* values = msg->instance ? reinterpret_cast<GmPartyMemberValues*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            *msg->instance = reinterpret_cast<uptr>(new GmPartyMemberValues{});
            return 0;
        case FRAME_MSG_DESTROY:
            // Deleting null is harmless, and the slot is zeroed afterwards so that a later message
            // finds no record instead of a freed one.
            delete values;
            *msg->instance = 0;
            return 0;
        case GM_PARTY_MEMBER_SET_COLOR:
            if (values) values->color = static_cast<u32>(value);
            return 0;
        case GM_PARTY_MEMBER_SET_STYLE:
            if (values) values->style = static_cast<u32>(value);
            return 0;
        case GM_PARTY_MEMBER_SET_PLAYER:
            if (values) values->player = static_cast<u32>(value);
            return 0;
        case GM_PARTY_MEMBER_QUERY:
            // Returns 1 only after the copy is written; the test helper takes any other answer as
            // no entry.
            if (!values || !out) return 0;
            *reinterpret_cast<GmPartyMemberValues*>(out) = *values;
            return 1;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

bool GmPartyMemberValuesForTest(u32 frame, GmPartyMemberValues* out) {
    return FrameSendMsg(frame, GM_PARTY_MEMBER_QUERY, 0, reinterpret_cast<uptr>(out)) == 1;
}
