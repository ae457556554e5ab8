// The login frame, child 0 of the pre-game frame: the login dialog and the further account dialogs in
// five numbered slots, the message of the day, the logo, the rating art of one region, the options
// button and the hide-interface box. One frame at a time; its context lives with the frame.
// Notifications to the parent: 6 logged in (data: the stored login record), 7 create an account (data:
// pointer to the effective region code), 8 account editor.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Session/GcApi.h"

struct FrameMsg;

u32 ActFrLoginProc(const FrameMsg* msg, uptr value, uptr out);
// Hands the password to the login dialog, which logs in at once with the account name and security
// code its credential host holds. The character comes from the dialog's own switch.
void ActFrLoginAutoLogin(u32 frame, const char16_t* password, const char16_t* character);

// ---- Children ----------------------------------------------------------------------------------------
enum : u32 {
    ACT_FR_LOGIN_CHILD_BOTTOM_BAR = 0,
    ACT_FR_LOGIN_CHILD_HIDE_UI = 1,
    ACT_FR_LOGIN_CHILD_RATING = 2,
    ACT_FR_LOGIN_CHILD_RATING_REASON = 3,
    ACT_FR_LOGIN_CHILD_MOTD = 4,
    ACT_FR_LOGIN_CHILD_OPTIONS = 5,
    ACT_FR_LOGIN_CHILD_BOX_A = 6,  // message boxes of the login road: 6, 7 and 0
    ACT_FR_LOGIN_CHILD_BOX_B = 7,
    ACT_FR_LOGIN_CHILD_RATING_TEXT = 9,
};
inline constexpr u32 ACT_FR_LOGIN_CHILD_SLOT_FIRST = 10;  // slot n is child n + 10
// Dialog slots.
enum : u32 {
    ACT_LOGIN_SLOT_EULA = 0,
    ACT_LOGIN_SLOT_LOGIN = 1,
    ACT_LOGIN_SLOT_MATRIX = 2,
    ACT_LOGIN_SLOT_RENAME = 3,
    ACT_LOGIN_SLOT_VALIDATION = 4,
};
inline constexpr u32 ACT_LOGIN_SLOT_COUNT = 5;
inline constexpr u32 ACT_FR_LOGIN_HIDE_UI_FLAG = 20;  // preference flag of "HideUi"
inline constexpr u32 ACT_FR_LOGIN_OPTIONS_TEXT = 1345;
inline constexpr u32 ACT_FR_LOGIN_RATING_TEXT = 73187;
inline constexpr u32 ACT_FR_LOGIN_KOREA_REGION = 1;
inline constexpr i32 ACT_FR_LOGIN_KOREA_LOCALE = 1;  // OsGetHomeRegion's answer for country code 82
// Text languages that pick the tall logos.
inline constexpr u32 ACT_FR_LOGIN_LOGO_LANGUAGE_A = 6;
inline constexpr u32 ACT_FR_LOGIN_LOGO_LANGUAGE_B = 7;

// The frame's object. The road (the login dialog's outcome and the slots' answers) reads and writes it.
struct ActFrLoginContext {
    i32 clientRegion;    // -1 until known
    i32 fallbackRegion;  // 1 with a Korean locale, else 0
    GcLoginRecord result;
    u32 accountKind;
};
// The context of a live login frame; null for any other frame.
ActFrLoginContext* ActFrLoginGetContext(u32 frame);
// The client region code, or the fallback while it is -1.
i32 ActFrLoginEffectiveRegion(const ActFrLoginContext* context);
// Logo index 0..2 for the text and user languages: 6 before 7.
u32 ActFrLoginLogoIndex(u32 textLanguage, i32 userLanguage);
struct ActFrLoginLogo {
    u32 fileId;
    float size[2];
    float offset;  // vertical
};
const ActFrLoginLogo& ActFrLoginGetLogo(u32 index);
// Opens a dialog slot with its create parameter (a slot outside the table or already open is a failed
// check), skins it, titles it and applies the frame's form again; the slot's frame.
u32 ActFrLoginOpenSlot(u32 frame, u32 slot, uptr param);
u32 ActFrLoginGetSlot(u32 frame, u32 slot);
// Shows, enables and focuses the login slot and shows the message of the day.
void ActFrLoginShowLogin(u32 frame);
