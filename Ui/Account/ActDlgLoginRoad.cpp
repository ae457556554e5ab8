// The login road: after a successful login the login frame walks the account through e-mail
// validation, the agreement and the matrix card, then hands the result on.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstEula.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/UiApi.h"

namespace {

// Takes a successful login through validation, agreement and matrix card until the login frame's
// parent is told it is done. ActLoginRoadNotify is driven by notifications of the dialog slots and
// message boxes: each answer closes its slot and either opens the next step or returns to the
// login slot. Steps that are not needed are passed over at once, CheckAgreement leading to
// CheckMatrix and that to Complete. Between notifications the login result lives in the host's
// copy, and ActLoginRoadCodeSent finishes the matrix step when the server's answer comes.
constexpr u32 TEXT_VALIDATED = 338;
constexpr u32 TEXT_RENAMED = 315;
constexpr u32 MATRIX_CELLS = 3;
constexpr u32 MATRIX_CELL_LAST = 80;
constexpr u32 ACCOUNT_KIND_UNVALIDATED_1 = 2;
constexpr u32 ACCOUNT_KIND_UNVALIDATED_2 = 3;
constexpr u32 ACCEPTED_VERSION_MASK = 0xFF;  // the low byte of the suspension word

// Event 16's record: the old and the new account name.
struct RenameRecord {
    u32 result;
    char16_t oldName[64];
    char16_t newName[64];
};

// A negative value leaves the agreement records in charge; 0 or more replaces the version for all
// territories.
i32 s_eulaVersionForTest = -1;
// Static because the validation slot is given its address, which must stay valid after OnLoggedIn
// returns.
ActLoginValidation s_validation;

u32 Slot(const ActLoginRoadHost& h, u32 slot) {
    return FrameGetChild(h.frame, slot + ACT_LOGIN_SLOT_CHILD_BASE);
}

void Show(u32 frame, u32 shown) {
    if (frame) FrameShow(frame, shown);
}

void DestroySlot(const ActLoginRoadHost& h, u32 slot) {
    if (const u32 f = Slot(h, slot)) FrameDestroy(f);
}

// The login slot and the message-of-the-day panel step back for another dialog.
void HideLogin(const ActLoginRoadHost& h, bool withMotd) {
    Show(Slot(h, ACT_LOGIN_SLOT_LOGIN), 0);
    if (withMotd) Show(FrameGetChild(h.frame, ACT_LOGIN_CHILD_MOTD), 0);
}

// The way back for steps that end the login: the session is reset before the login slot is shown
// again.
void EndAndShowLogin(const ActLoginRoadHost& h) {
    GcResetSession();
    h.showLogin(h.frame);
}

// The frame is disabled before the parent hears of the login, so no further input reaches it
// during the handover.
void Complete(const ActLoginRoadHost& h) {
    FrameEnable(h.frame, 0);
    FrameNotifyParent(h.frame, ACT_LOGIN_ROAD_DONE, reinterpret_cast<uptr>(h.result), 0);
}

// All three cells are checked before the card is opened. They are little-endian words at bytes 0,
// 4 and 8 of s34; cell 80 is still accepted, 81 ends the login.
void CheckMatrix(const ActLoginRoadHost& h) {
    if (!h.result->hasS34) {
        Complete(h);
        return;
    }
    for (u32 i = 0; i < MATRIX_CELLS; ++i) {
        const u32 cell = LeRead32(h.result->s34 + 4 * i);
        if (cell > MATRIX_CELL_LAST) {
            // The card cannot show it: handled as a cancelled card.
            LogPrintA(2, "Login: matrix cell %u outside 0..%u refused", cell, MATRIX_CELL_LAST);
            EndAndShowLogin(h);
            return;
        }
    }
    HideLogin(h, true);
    h.openSlot(h.frame, ACT_LOGIN_SLOT_MATRIX, reinterpret_cast<uptr>(h.result->s34));
}

u32 EulaVersion(u32 territory) {
    return s_eulaVersionForTest >= 0 ? u32(s_eulaVersionForTest) : ConstEulaGet(territory)->count;
}

// A home territory of -1 skips the check silently, and one outside the records is logged and
// skipped; both go on to the matrix step.
void CheckAgreement(const ActLoginRoadHost& h) {
    const i32 territory = GcGetHomeTerritory();
    if (territory != -1 && (territory < 0 || territory >= i32(CONST_EULA_COUNT))) {
        LogPrintA(2, "Login: home territory %d has no agreement; not checked", territory);
    } else if (territory != -1) {
        const u32 version = EulaVersion(u32(territory));
        // Version 0 means there is nothing to accept. Otherwise the test is for a difference, not
        // for an older version: version 3 against a word of 0x0103 matches on the low byte 3,
        // while 0x0102 opens the agreement.
        if (version != 0 && version != (h.result->s27Value1 & ACCEPTED_VERSION_MASK)) {
            HideLogin(h, true);
            h.openSlot(h.frame, ACT_LOGIN_SLOT_EULA, uptr(territory));
            return;
        }
    }
    CheckMatrix(h);
}

void OnLoggedIn(const ActLoginRoadHost& h, const ActLoginDone* done) {
    ASSERT(done && done->result);
    // The dialog's record lasts only as long as this notification, while later steps read the
    // result in notifications of their own, so it is copied here.
    std::memcpy(h.result, done->result, sizeof *h.result);
    *h.accountKind = done->accountKind;
    if (done->accountKind == ACCOUNT_KIND_UNVALIDATED_1 || done->accountKind == ACCOUNT_KIND_UNVALIDATED_2) {
        HideLogin(h, false);
        s_validation = {h.result, *h.accountKind};
        h.openSlot(h.frame, ACT_LOGIN_SLOT_VALIDATION, reinterpret_cast<uptr>(&s_validation));
        return;
    }
    CheckAgreement(h);
}

}  // namespace

void ActLoginRoadSetEulaVersionForTest(i32 version) {
    s_eulaVersionForTest = version;
}

bool ActLoginRoadNotify(const ActLoginRoadHost& h, const FrameNotify* n) {
    ASSERT(n && h.result && h.accountKind && h.openSlot && h.showLogin);
    // Unsigned, so message box 0 wraps to a huge number; `slot` is used only in the cases of
    // dialog slots.
    const u32 slot = n->childId - ACT_LOGIN_SLOT_CHILD_BASE;
    switch (n->childId) {
        case ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_LOGIN:
            if (n->code == ACT_DLG_LOGIN_NOTIFY_DONE) {
                OnLoggedIn(h, reinterpret_cast<const ActLoginDone*>(n->arg));
            } else if (n->code == ACT_DLG_LOGIN_NOTIFY_CREATE) {
                FrameNotifyParent(h.frame, ACT_LOGIN_ROAD_CREATE, reinterpret_cast<uptr>(h.regionCode), 0);
            } else {
                return false;
            }
            return true;
        case ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_EULA:
            // Here 6 accepts and 7 refuses. The matrix slot below uses them the other way round: 7
            // brings the code and 6 cancels.
            if (n->code == 6) {
                GcAcceptEula(u32(n->arg));
                DestroySlot(h, slot);
                CheckMatrix(h);
            } else if (n->code == 7) {
                DestroySlot(h, slot);
                EndAndShowLogin(h);
            } else {
                return false;
            }
            return true;
        case ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_MATRIX:
            if (n->code == 7) {
                GcSendCode(reinterpret_cast<const char16_t*>(n->arg));
                // Kept open but disabled until ActLoginRoadCodeSent enables it again with the
                // answer.
                FrameEnable(n->frameId, 0);
            } else if (n->code == 6) {
                DestroySlot(h, slot);
                EndAndShowLogin(h);
            } else {
                return false;
            }
            return true;
        case ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_VALIDATION:
            // Other codes are turned away before the slot is destroyed. Of the four, 6 goes on to
            // the rename slot, 7 ends the login, 8 continues with the agreement and 9 shows a
            // notice first.
            if (n->code < 6 || n->code > 9) return false;
            DestroySlot(h, slot);
            if (n->code == 6) {
                HideLogin(h, false);
                h.openSlot(h.frame, ACT_LOGIN_SLOT_RENAME, 0);
            } else if (n->code == 7) {
                EndAndShowLogin(h);
            } else if (n->code == 8) {
                CheckAgreement(h);
            } else {
                // The session is not reset here: confirming the notice continues the road with
                // CheckAgreement, so the login must still stand.
                h.showLogin(h.frame);
                UiErrorMsgBoxCreate(h.frame, ACT_LOGIN_CHILD_BOX_VALIDATED,
                                    TextMakeArgs(TEXT_VALIDATED, 7, TextUserText(h.result->account), 0),
                                    false, false);
            }
            return true;
        case ACT_LOGIN_SLOT_CHILD_BASE + ACT_LOGIN_SLOT_RENAME:
            if (n->code == 6) {
                RenameRecord r = {};
                // Copied before the slot is destroyed, in case the record belongs to it. Without a
                // record both names stay empty.
                if (n->arg) std::memcpy(&r, reinterpret_cast<const void*>(n->arg), sizeof r);
                // Guarantees an end to both names; one that fills all 64 places loses its last
                // character.
                r.oldName[63] = r.newName[63] = 0;
                DestroySlot(h, slot);
                GcResetSession();
                // The fields still hold the old account name, so they are emptied before the login
                // slot is shown again.
                if (const u32 login = Slot(h, ACT_LOGIN_SLOT_LOGIN))
                    FrameSendMsg(login, ACT_DLG_LOGIN_CLEAR_ALL, 0, 0);
                h.showLogin(h.frame);
                UiErrorMsgBoxCreate(
                    h.frame, ACT_LOGIN_CHILD_BOX_NOTICE,
                    TextMakeArgs(TEXT_RENAMED, 7, TextUserText(r.oldName), 8, TextUserText(r.newName), 0),
                    false, false);
            } else if (n->code == 7) {
                DestroySlot(h, slot);
                EndAndShowLogin(h);
            } else {
                return false;
            }
            return true;
        case ACT_LOGIN_CHILD_BOX_VALIDATED:
            if (n->code != 6) return false;
            CheckAgreement(h);
            return true;
        case ACT_LOGIN_CHILD_BOX_MATRIX:
            if (n->code != 6) return false;
            // The box may already be closing on its own when its notification arrives, and is then
            // left alone.
            if (FrameIsValid(n->frameId) && !FrameIsClosing(n->frameId)) FrameDestroy(n->frameId);
            DestroySlot(h, ACT_LOGIN_SLOT_MATRIX);
            EndAndShowLogin(h);
            return true;
        default:
            return false;
    }
}

// On an error the matrix slot stays open under the error box, and confirming the box destroys it
// and ends the login. On success the slot goes and the road is complete.
void ActLoginRoadCodeSent(const ActLoginRoadHost& h, u32 result) {
    const u32 matrix = Slot(h, ACT_LOGIN_SLOT_MATRIX);
    if (matrix) FrameEnable(matrix, 1);
    if (result != 0) {
        UiErrorShowSessionError(h.frame, ACT_LOGIN_CHILD_BOX_MATRIX, GC_EVENT_CODE_SENT, &result,
                                sizeof result);
        return;
    }
    if (matrix) FrameDestroy(matrix);
    Complete(h);
}
