// The login frame: the dialog slots, the logo, the rating art and the small controls around them. The
// road through the slots belongs to the login dialog's module; this frame hands it the notifications.
#include "Ui/Account/ActFrLogin.h"

#include <cstring>
#include <iterator>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Os/OsSystem.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the login screen around one context object and routes events to it. Creation registers
// the frame and its context in two globals, opens the login slot, then works out the region that
// decides whether the rating art is shown. Session events may later replace that region or add the
// message panel. Notifications from slots and message boxes go to the login road, which finds the
// context again through ActFrLoginGetContext, so the globals must be set before a slot opens.
constexpr u32 NO_TEXT = 100267;
constexpr u32 CHECK_BOX_STYLE = CTL_BTN_STYLE_TOGGLE;
constexpr u32 OPTIONS_STYLE = 0x8000;
constexpr u32 HIDE_UI_BACKGROUND = 4;
constexpr u32 RATING_CELLS = 3;
constexpr u32 RATING_CELL_SHOWN = 2;
constexpr u32 RATING_TEXT_STYLE = 7;
constexpr float RATING_TEXTURE[2] = {256, 128};
// Three cells of 85 fill 255 of the texture's 256 pixels. Cell 2 starts at x = 170, just right of
// the 167 pixels that RATING_REASON cuts from the same picture.
constexpr u32 RATING_CELL[2] = {85, 128};
constexpr float RATING_REASON[2] = {167, 128};
constexpr u32 ART_OPTION = 7;

struct Slot {
    const char16_t* name;
    u32 (*proc)(const FrameMsg*, uptr, uptr);
    u32 skin;
    u32 title;
};
// Indexed by the ACT_LOGIN_SLOT numbers, so the order must match that enum.
constexpr Slot SLOTS[ACT_LOGIN_SLOT_COUNT] = {
    {u"Eula", ActDlgEulaProc, 0, 292},
    {u"Login", ActDlgLoginProc, 0, 173},
    {u"MatrixCard", ActDlgMatrixProc, 0, 58760},
    {u"Rename", ActCtlChangeEmailProc, 0, 311},
    {u"ValidationError", ActDlgValidationProc, 0, 333},
};

// Indexed by the result of ActFrLoginLogoIndex: 0 is the wide logo, 1 and 2 the tall ones.
constexpr ActFrLoginLogo LOGOS[] = {
    {UI_ART_LOGIN_LOGO_WIDE, {512, 128}, -18},
    {UI_ART_LOGIN_LOGO_A, {512, 256}, 0},
    {UI_ART_LOGIN_LOGO_B, {512, 256}, 26},
};

// Only one login frame lives at a time.
u32 g_frame = 0;
// Set and cleared together with g_frame; the frame's instance slot holds the same pointer and the
// destroy case deletes it once.
ActFrLoginContext* g_context = nullptr;
// A notification the frame leaves to its base.
constexpr u32 PASS_ON = 0xFFFFFFFFu;

ActFrLoginContext* Context(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ActFrLoginContext*>(*msg->instance) : nullptr;
}

u32 BottomBarProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 1) {
            const float size[2] = {m->contentWidth, m->contentHeight};
            UiArtDrawHeaderBand(msg->frameId, size, 0);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// The left part of the rating art, the reason beside the rating cell.
u32 RatingReasonProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 1) {
            const float origin[2] = {0, 0};
            UiSkinImage(msg->frameId, &m->frame, UI_ART_LOGIN_RATING, RATING_TEXTURE[0], RATING_TEXTURE[1],
                        origin, RATING_REASON, ART_OPTION, 0, 0, nullptr);
        }
    } else if (msg->code == FRAME_MSG_INSETS) {
        // The nine-slice border around the art.
        *reinterpret_cast<FrameInsets*>(out) = {9, 10, 9, 3};
        // Returns at once so that the default handler cannot replace these insets.
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Rebuilds the rating children when the effective region changes. With a fallback of 1 the art is
// made at creation; a greeting of 1 then returns early, while a greeting of 0 removes the three
// children.
void UpdateRating(u32 frame, const ActFrLoginContext* c) {
    const i32 region = ActFrLoginEffectiveRegion(c);
    const u32 shown = FrameGetChild(frame, ACT_FR_LOGIN_CHILD_RATING);
    // The region is stored on the rating cell itself, so a region without a cell does not stop
    // here; it finds nothing to destroy and applies the form again.
    if (shown && FrameGetUserData(shown) == uptr(u32(region))) return;
    for (u32 id : {ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON, ACT_FR_LOGIN_CHILD_RATING_TEXT})
        if (const u32 child = FrameGetChild(frame, id)) FrameDestroy(child);
    if (region == i32(ACT_FR_LOGIN_KOREA_REGION)) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(UI_ART_LOGIN_RATING, name);
        const u32 imageSize[2] = {u32(RATING_TEXTURE[0]), u32(RATING_TEXTURE[1])};
        HandleRecord* list = FrameImageListCreateFromFile(0, 0, 0, RATING_CELL, imageSize, name, RATING_CELLS);
        FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_RATING_REASON, RatingReasonProc, 0, u"RatingKoreaReason");
        // A local passed by address, so the control has to read it while it is being created.
        const CtlImageListCell cell = {list, i32(RATING_CELL_SHOWN)};
        const u32 rating =
            FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_RATING, CtlImageListProc, uptr(&cell), u"RatingKorea");
        FrameSetUserData(rating, ACT_FR_LOGIN_KOREA_REGION);
        HandleCloseSafe(list);  // the cell keeps its own reference
        const u32 text = FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_RATING_TEXT, CtlTextProc,
                                     uptr(TextMake(ACT_FR_LOGIN_RATING_TEXT)), u"RatingKoreaTxt");
        FrameSetTextStyle(text, RATING_TEXT_STYLE);
    }
    FrameApplyForm(frame, u"ActFrLogin");
}

void CreateMotd(u32 frame) {
    // Makes repeated calls harmless: creation and a later session notice both come here.
    if (!FrameGetChild(frame, ACT_FR_LOGIN_CHILD_MOTD))
        FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_MOTD, ActMotdProc, 0, u"Motd");
}

void Create(const FrameMsg* msg) {
    const u32 frame = msg->frameId;
    ASSERT_MSG(!*msg->instance && !g_frame, "ActFrLogin: a second login frame");
    auto* c = new ActFrLoginContext{};
    *msg->instance = uptr(c);
    // The road looks the context up by this frame number, so both globals are filled before the
    // login slot opens below.
    g_frame = frame;
    g_context = c;

    const u32 hide = FrameCreate(frame, CHECK_BOX_STYLE, ACT_FR_LOGIN_CHILD_HIDE_UI, UiCtlBtnProc, 0, u"HideUi");
    FramePushHandler(hide, UiCtlBackgroundProc, HIDE_UI_BACKGROUND);
    // Until the preferences are loaded the box starts unchecked.
    CtlBtnSetChecked(hide, PrIsLoaded() && PrGetFlag(ACT_FR_LOGIN_HIDE_UI_FLAG) ? 1 : 0);

    ActFrLoginOpenSlot(frame, ACT_LOGIN_SLOT_LOGIN, 0);

    FrameCreate(frame, OPTIONS_STYLE, ACT_FR_LOGIN_CHILD_OPTIONS, UiCtlBtnProc,
                uptr(TextMake(ACT_FR_LOGIN_OPTIONS_TEXT)), u"OptionsBtn");
    const u32 bar = FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_BOTTOM_BAR, BottomBarProc, 0, u"BottomBar");
    FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
    FrameSetLayer(bar, -1);

    // The context starts zeroed, and 0 would count as a known region, so the unknown mark has to
    // be written explicitly.
    c->clientRegion = -1;
    c->fallbackRegion = OsGetHomeRegion() == ACT_FR_LOGIN_KOREA_LOCALE ? 1 : 0;
    // Subscribed before the greeting is polled, so one that arrives later comes as an event and
    // one already received is picked up here.
    FrameSubscribe(frame, FRAME_MSG_APP_EVENT);
    i32 code = -1;
    if (GcGetAuthGreeting(&code) != -1) c->clientRegion = code;

    // Needs both region fields, so it comes after the fallback and the greeting are settled.
    UpdateRating(frame, c);
    c->accountKind = 0;
    ActFrLoginShowLogin(frame);
    CreateMotd(frame);
    // Applied once more because the message panel was created after UpdateRating applied the form.
    FrameApplyForm(frame, u"ActFrLogin");
    FrameSubscribe(frame, FRAME_MSG_FONT_SET_CHANGED);
}

// Centres the logo and hangs it from the top edge, with y growing upward. In a 1024 by 768 area
// the wide logo gets x from 256 to 768 and y from 622 to 750, as its offset of -18 lowers it.
void Paint(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    if (!(m->mask & 1)) return;
    const ActFrLoginLogo& logo = ActFrLoginGetLogo(ActFrLoginLogoIndex(TextGetLanguage(), OsGetUserLanguage()));
    const float x = (m->contentWidth - logo.size[0]) / 2;
    const float top = m->contentHeight + logo.offset;
    const FrameRect r = {x, top - logo.size[1], x + logo.size[0], top};
    const float origin[2] = {0, 0};
    UiSkinImage(msg->frameId, &r, logo.fileId, logo.size[0], logo.size[1], origin, logo.size, ART_OPTION, 0, 0,
                nullptr);
}

// Returns PASS_ON for what the base should handle and another value when the notification is used
// up. The road's own answer is 0, so it cannot be mistaken for PASS_ON.
u32 OnNotify(const FrameMsg* msg, ActFrLoginContext* c, const FrameNotify* n) {
    const u32 frame = msg->frameId;
    switch (n->childId) {
        case ACT_FR_LOGIN_CHILD_HIDE_UI:
            if (n->code == CTL_NOTIFY_SECOND || n->code == CTL_NOTIFY_THIRD) {
                // Before the preferences load the flag reads 0 and keeps nothing.
                if (PrIsLoaded()) PrSetFlag(ACT_FR_LOGIN_HIDE_UI_FLAG, n->code == CTL_NOTIFY_SECOND ? 1 : 0);
                return 0;
            }
            return PASS_ON;
        case ACT_FR_LOGIN_CHILD_OPTIONS:
            if (n->code == CTL_NOTIFY_MAIN) FrameBroadcast(UI_MSG_OPTIONS_TOGGLE, 0, 0);
            return 0;
        case 0:
        case ACT_FR_LOGIN_CHILD_BOX_A:
        case ACT_FR_LOGIN_CHILD_BOX_B:
            return ActLoginRoadOnNotify(frame, n);
        default:
            // Slots are children 10 to 14. Codes up to 5 are left to the base and just the higher
            // ones reach the road.
            if (n->childId >= ACT_FR_LOGIN_CHILD_SLOT_FIRST &&
                n->childId < ACT_FR_LOGIN_CHILD_SLOT_FIRST + ACT_LOGIN_SLOT_COUNT && n->code > 5)
                return ActLoginRoadOnNotify(frame, n);
            (void)c;
            return PASS_ON;
    }
}

void OnSessionEvent(const FrameMsg* msg, ActFrLoginContext* c, const FrameAppEvent* e) {
    switch (e->type) {
        case GC_NOTICE_GREETING:
            // The region is a whole 32-bit word from the server; a short record says nothing.
            if (e->data && e->size >= 4) {
                // Copied bytewise because the event data carries no promise of alignment.
                std::memcpy(&c->clientRegion, e->data, 4);
                UpdateRating(msg->frameId, c);
            }
            break;
        case GC_NOTICE_FILE10:
            CreateMotd(msg->frameId);
            break;
        case GC_EVENT_CODE_SENT:
            ActLoginRoadOnMatrixResult(msg->frameId, e->data, e->size);
            break;
        default:
            break;
    }
}

}  // namespace

u32 ActFrLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    // Null while the frame is being created, which is why the create case reads the slot again
    // afterwards.
    ActFrLoginContext* c = Context(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefGroupProc;
            break;
        case FRAME_MSG_CREATE: {
            // The base group handles creation first, before Create hangs children on the frame.
            const u32 result = FrameDefaultProc(msg, value, out);
            Create(msg);
            ASSERT_MSG(Context(msg), "ActFrLogin: no context after creation");
            return result;
        }
        case FRAME_MSG_DESTROY:
            // Only the registered frame may clear the globals; after that ActFrLoginGetContext
            // returns null instead of a deleted context.
            if (g_frame == msg->frameId) {
                g_frame = 0;
                g_context = nullptr;
            }
            delete c;
            *msg->instance = 0;
            break;
        case FRAME_MSG_REPAINTED:
            Paint(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            // A child can notify before the context exists; such a message goes to the default
            // handler.
            if (!c) break;
            const u32 answer = OnNotify(msg, c, reinterpret_cast<const FrameNotify*>(value));
            if (answer != PASS_ON) return answer;
            break;
        }
        case FRAME_MSG_SHOWN:
            if (value) ActFrLoginShowLogin(msg->frameId);
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            FrameClearContent(msg->frameId);
            break;
        case FRAME_MSG_APP_EVENT:
            if (c && value) OnSessionEvent(msg, c, reinterpret_cast<const FrameAppEvent*>(value));
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Does nothing when the login slot is not open. The third argument is ignored.
void ActFrLoginAutoLogin(u32 frame, const char16_t* password, const char16_t*) {
    if (const u32 login = ActFrLoginGetSlot(frame, ACT_LOGIN_SLOT_LOGIN))
        FrameSendMsg(login, ACT_DLG_LOGIN_SUBMIT, uptr(password), 0);
}

ActFrLoginContext* ActFrLoginGetContext(u32 frame) {
    // Zero is refused explicitly because g_frame is also 0 when no login frame lives.
    if (!frame || frame != g_frame || !FrameIsValid(frame)) return nullptr;
    return g_context;
}

i32 ActFrLoginEffectiveRegion(const ActFrLoginContext* context) {
    // Only -1 means unknown, so a server code of 0 overrides a fallback of 1. The context must not
    // be null.
    return context->clientRegion == -1 ? context->fallbackRegion : context->clientRegion;
}

// Either language can pick a logo, and 6 is tested on both before 7: text language 7 with user
// language 6 gives 1. A negative user language becomes a large unsigned number and matches
// neither.
u32 ActFrLoginLogoIndex(u32 textLanguage, i32 userLanguage) {
    const u32 user = u32(userLanguage);
    if (textLanguage == ACT_FR_LOGIN_LOGO_LANGUAGE_A || user == ACT_FR_LOGIN_LOGO_LANGUAGE_A) return 1;
    if (textLanguage == ACT_FR_LOGIN_LOGO_LANGUAGE_B || user == ACT_FR_LOGIN_LOGO_LANGUAGE_B) return 2;
    return 0;
}

const ActFrLoginLogo& ActFrLoginGetLogo(u32 index) {
    ASSERT_MSG(index < std::size(LOGOS), "ActFrLogin: a logo outside the table");
    return LOGOS[index];
}

// Slot 3 becomes child 13. The parameter goes unchanged to the dialog's own procedure, so its
// meaning depends on the slot.
u32 ActFrLoginOpenSlot(u32 frame, u32 slot, uptr param) {
    ASSERT_MSG(slot < ACT_LOGIN_SLOT_COUNT, "ActFrLogin: a dialog slot outside the table");
    const u32 id = ACT_FR_LOGIN_CHILD_SLOT_FIRST + slot;
    ASSERT_MSG(!FrameGetChild(frame, id), "ActFrLogin: a dialog slot opened twice");
    const Slot& row = SLOTS[slot];
    const u32 dialog = FrameCreate(frame, 0, id, row.proc, param, row.name);
    FramePushHandler(dialog, UiCtlDlgProc, row.skin);
    if (row.title < NO_TEXT) FrameSetLabel(dialog, TextMake(row.title));
    // The form is applied after the dialog exists, so that it covers the new child as well.
    FrameApplyForm(frame, u"ActFrLogin");
    return dialog;
}

// Gives 0 both for a closed slot and for a number outside the table, so callers can test the
// result without checking the slot first.
u32 ActFrLoginGetSlot(u32 frame, u32 slot) {
    return slot < ACT_LOGIN_SLOT_COUNT ? FrameGetChild(frame, ACT_FR_LOGIN_CHILD_SLOT_FIRST + slot) : 0;
}

// Runs at creation, when the frame is shown again and as a callback of the road. A missing dialog
// or panel is skipped.
void ActFrLoginShowLogin(u32 frame) {
    if (const u32 login = ActFrLoginGetSlot(frame, ACT_LOGIN_SLOT_LOGIN)) {
        FrameShow(login, 1);
        FrameEnable(login, 1);
        FrameSetFocus(login);
    }
    if (const u32 motd = FrameGetChild(frame, ACT_FR_LOGIN_CHILD_MOTD)) FrameShow(motd, 1);
}
