// The windows through which the character gains skills: the skill capture offer, the placement of a
// learned skill on the skill bar and the skill tome. The game view opens each from a UI message and
// hands it that message's record; the procedures are declared with the other windows (GmWindows.h).
#pragma once
#include "Base/rtl/Types.h"
#include "Game/GmWindows.h"

// ---- Capture ("DlgSkillCapture"): its record is the character module's CharCliPendingListsMsg ------
enum : u32 {
    GM_SKCAPTURE_CAPTURE = 0,
    GM_SKCAPTURE_DECLINE = 1,
    GM_SKCAPTURE_AGENTS = 2,
    GM_SKCAPTURE_LIST = 3,
    GM_SKCAPTURE_TEXT = 4,
    GM_SKCAPTURE_MESSAGE = 5,
};
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTURE = 863;
inline constexpr u32 GM_TEXT_SKCAPTURE_DECLINE = 864;
inline constexpr u32 GM_TEXT_SKCAPTURE_SOME_NEW = 865;
inline constexpr u32 GM_TEXT_SKCAPTURE_ALL_KNOWN = 866;
inline constexpr u32 GM_TEXT_SKCAPTURE_NONE = 867;
inline constexpr u32 GM_TEXT_SKCAPTURE_TEXT = 861;
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTION = 868;
inline constexpr u32 GM_TEXT_SKCAPTURE_CAPTION_ONE = 869;
inline constexpr float GM_SKCAPTURE_BUTTON_WIDTH = 120;
inline constexpr float GM_SKCAPTURE_AGENT_INDENT = 20;

// Tests: the message text the window chose (0 before creation ends).
u32 GmSkCaptureMessageOf(u32 frame);

// ---- Placement ("DlgSkillPlace"): its record is the character module's {agent, skill, known} -------
enum : u32 {
    GM_SKPLACE_TITLE = 0,
    GM_SKPLACE_LEARNED = 1,
    GM_SKPLACE_CARD = 2,
    GM_SKPLACE_NO_ROOM = 3,
    GM_SKPLACE_LATER = 4,
    GM_SKPLACE_EQUIP = 5,
    GM_SKPLACE_CANCEL = 6,
    GM_SKPLACE_BORDER = 7,
    GM_SKPLACE_PREVIEW = 8,
    GM_SKPLACE_SLOT_FIRST = 9,  // slot n is child 9 + n
    GM_SKPLACE_SLOTS = 8,
};
inline constexpr const char16_t* GM_FORM_SKPLACE = u"GmSkillPlace";
inline constexpr const char16_t* GM_FORM_SKPLACE_NOT_OWNED = u"GmSkillPlace-NotOwned";
inline constexpr float GM_SKPLACE_PREVIEW_GAP = 2;
// The slot icons: a skill image with the skill tooltip.
u32 GmSkPlaceIconProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: the window's state.
struct GmSkPlaceState {
    i32 chosen;  // -1 none
    u32 skill;
    u32 owned;
    u32 texts[4];  // of TxtLearned, TxtNoRoom, BtnEquip and BtnCancel
};
GmSkPlaceState GmSkPlaceStateOf(u32 frame);

// ---- Skill tome ("SkillTome"): its record is {item, profession 0..10, elite flag} -----------------
enum : u32 {
    GM_SKTOME_LEARN = 0,
    GM_SKTOME_CLOSE = 1,
    GM_SKTOME_LIST = 2,
    GM_SKTOME_TEXT = 3,
};
struct GmSkTomeRecord {
    u32 item;
    u32 profession;
    u32 elite;
};
inline constexpr u32 GM_SKTOME_FILTER = 0xFFFFFFFDu;  // -3
inline constexpr u32 GM_SKTOME_CONTEXT = 2;
inline constexpr float GM_SKTOME_BUTTON_WIDTH = 100;
