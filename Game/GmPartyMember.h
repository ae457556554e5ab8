// The party-member entry of the party windows, as the label over a party member uses it. Until the
// party windows are built it only keeps what it was told: the player, the colour and the style word.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

enum : u32 {
    GM_PARTY_MEMBER_SET_COLOR = 65,   // value: colour word
    GM_PARTY_MEMBER_SET_STYLE = 67,   // value: style word
    GM_PARTY_MEMBER_SET_PLAYER = 68,  // value: player number
};

u32 GmPartyMemberProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: the player, colour and style word the entry was given; false when `frame` is no entry.
struct GmPartyMemberValues {
    u32 player, color, style;
};
bool GmPartyMemberValuesForTest(u32 frame, GmPartyMemberValues* out);
