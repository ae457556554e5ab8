// The skill image's overlay children: small frame procedures that each draw one picture, an
// animation, a clock or a bar over the icon. Only the skill image creates and destroys them.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmClock.h"

u32 GmCtlSkDisabledProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkAdrenalineProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkDurationProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkUnavailableProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkMarkProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkKeyProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkLoadingProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkHoverProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkPendingProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkActiveProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkUsableProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkRechargeProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkRequirementProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkDropTargetProc(const FrameMsg* msg, uptr value, uptr out);

// Requirement record (message 65 of the requirement child): badge 0..6, target index 0..6, weapon
// index 0..9, unmet flag.
struct GmCtlSkRequirement {
    u32 badge;
    u32 target;
    u32 weapon;
    u32 unmet;
};

// The key glyph cell of a key index, or 0xFFFFFFFF for none.
u32 GmCtlSkKeyCell(u32 key);
// The art of the overlays (archive file ids).
enum : u32 {
    GM_SKART_DISABLED = 157942,
    GM_SKART_ADRENALINE = 143772,
    GM_SKART_CAPTURE = 85012,
    GM_SKART_UNAVAILABLE = 122685,
    GM_SKART_MARK = 265557,
    GM_SKART_KEYS = 143032,
    GM_SKART_LOADING = 257172,
    GM_SKART_HOVER = 144753,
    GM_SKART_PENDING = 143774,
    GM_SKART_USABLE = 143776,
    GM_SKART_BADGES = 164476,
    GM_SKART_TARGETS = 164477,
    GM_SKART_WEAPONS = 158160,
    GM_SKART_UNMET = 158162,
    GM_SKART_DROP_TARGET = 265562,
};

// Tests: the state of the animated and timed members.
struct GmCtlSkSheetState {
    u32 frameIndex;
    float frameTime;
};
GmCtlSkSheetState GmCtlSkSheetStateOf(u32 frame);  // pending or adrenaline child
struct GmCtlSkAdrenalineState {
    float fraction;
    float blinkRemaining;
    float nextToggle;
    u32 hidden;
};
GmCtlSkAdrenalineState GmCtlSkAdrenalineStateOf(u32 frame);
const GmClock* GmCtlSkRechargeClockOf(u32 frame);
u32 GmCtlSkDurationBarOf(u32 frame);
u32 GmCtlSkKeyOf(u32 frame);
GmCtlSkRequirement GmCtlSkRequirementOf(u32 frame);
