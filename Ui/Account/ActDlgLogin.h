// The login dialog (dialog slot 1 of the login frame) and the login road that the login frame walks
// with the dialogs of its slots once a login has succeeded.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Session/GcApi.h"
#include "Ui/Account/ActFrLogin.h"

struct FrameMsg;
struct FrameNotify;

// ---- The dialog ----------------------------------------------------------------------------------
// Created by the login frame as child 11 with the dialog skin. Notifications to its parent: 6 logged
// in (argument: const ActLoginDone*), 7 "BtnCreate" pressed.
struct ActLoginDone {
    const GcLoginRecord* result;
    u32 accountKind;
};
enum : u32 {
    ACT_DLG_LOGIN_NOTIFY_DONE = 6,
    ACT_DLG_LOGIN_NOTIFY_CREATE = 7,
};
// Control messages.
enum : u32 {
    ACT_DLG_LOGIN_SUBMIT = 64,          // value: the password; the host's account and security code
    ACT_DLG_LOGIN_CLEAR_ALL = 65,       // on to the host as its 1065
    ACT_DLG_LOGIN_CLEAR_PASSWORD = 66,  // on to the host as its 1066
    ACT_DLG_LOGIN_FILL = 67,            // value: ActLoginCredentials*, filled by the host
};
enum : u32 {
    ACT_DLG_LOGIN_CHILD_HOST = 1,
    ACT_DLG_LOGIN_CHILD_BTN_LOGIN = 2,
    ACT_DLG_LOGIN_CHILD_BTN_CREATE = 3,
    ACT_DLG_LOGIN_CHILD_TERRITORY = 4,
    ACT_DLG_LOGIN_CHILD_TXT_TERRITORY = 5,
    ACT_DLG_LOGIN_CHILD_BTN_FORGOT = 6,
    ACT_DLG_LOGIN_CHILD_SUPPORT = 8,
    ACT_DLG_LOGIN_CHILD_BTN_NETDIAG = 9,
    ACT_DLG_LOGIN_CHILD_WAIT = 10,
    ACT_DLG_LOGIN_CHILD_BOX = 11,
};
u32 ActDlgLoginProc(const FrameMsg* msg, uptr value, uptr out);
// The territory pick for a language: the drop-list entry (0..2) whose value goes to the login
// control, and whether the territory choice is shown at all.
u32 ActLoginTerritoryEntry(u32 language, i32 clientRegion);
bool ActLoginTerritoryShown(u32 language, i32 installTerritory);
// The account-name check of a submit (lower-cased, "*@*"; the portal also takes ";" and a backslash
// for the "@"): 0, or the check's error with the checked copy (bad characters as "#") in `copy`.
u32 ActLoginCheckAccount(const char16_t* account, bool portal, char16_t* copy, u32 size);
// What the login control shows first: the remembered name and security code (preference flag 45),
// replaced by the "email" and "character" switches when given. Pointers into those stores.
struct ActLoginDefaults;
void ActLoginGetDefaults(ActLoginDefaults* out);

// ---- The login road ------------------------------------------------------------------------------
// The login frame hands the road its frame, its copy of the login result and account kind, the
// effective region code, and its way to open a dialog slot (slot n is child n + 10) and to show the
// login slot again (show, enable and focus child 11; show the message-of-the-day panel, child 4).
struct ActLoginRoadHost {
    u32 frame;
    GcLoginRecord* result;
    u32* accountKind;
    i32* regionCode;  // effective region code, raised with notification 7 of the login slot
    void (*openSlot)(u32 frame, u32 slot, uptr param);
    void (*showLogin)(u32 frame);
};
// The slots (ACT_LOGIN_SLOT_*) are the login frame's; slot n is child n + 10.
inline constexpr u32 ACT_LOGIN_SLOT_CHILD_BASE = ACT_FR_LOGIN_CHILD_SLOT_FIRST;
enum : u32 {
    ACT_LOGIN_CHILD_MOTD = 4,
    ACT_LOGIN_CHILD_BOX_NOTICE = 0,     // text 315 after an account-name change
    ACT_LOGIN_CHILD_BOX_VALIDATED = 6,  // text 338
    ACT_LOGIN_CHILD_BOX_MATRIX = 7,     // the matrix answer's error
};
// The notifications of the login frame to its parent: 6 logged in (argument: the stored
// GcLoginRecord*), 7 create an account (argument: i32* effective region code).
enum : u32 {
    ACT_LOGIN_ROAD_DONE = 6,
    ACT_LOGIN_ROAD_CREATE = 7,
};
// The validation slot's create record.
struct ActLoginValidation {
    const GcLoginRecord* result;
    u32 accountKind;
};
// A child notification of the login frame: true when it belonged to the road.
bool ActLoginRoadNotify(const ActLoginRoadHost& host, const FrameNotify* n);
// Session event 191, the matrix answer's result.
void ActLoginRoadCodeSent(const ActLoginRoadHost& host, u32 result);
// The login frame's way in: the road over that frame's context. A notification of a dialog slot
// (children 10-14) or of one of the road's message boxes (children 0, 6, 7); answers 0.
u32 ActLoginRoadOnNotify(u32 loginFrame, const FrameNotify* notify);
// Session event 191 with its result record of `size` bytes (its first word the result).
void ActLoginRoadOnMatrixResult(u32 loginFrame, const void* record, u32 size);
// Tests: the agreement version of every territory (-1: the agreement records').
void ActLoginRoadSetEulaVersionForTest(i32 version);
