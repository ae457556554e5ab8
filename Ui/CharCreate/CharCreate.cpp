// The character creation window: its step table and navigation, the creation request and its
// replies. Child 3 of the Game frame while the game server holds a character being built.
#include "Ui/CharCreate/CharCreate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiPregame.h"

namespace {

// Runs character creation as six steps in one window: a table says which child frames each step
// shows, and notifications from those children move the step. Submitting disables the controls,
// stores the slot order and sends the request. A success message fills the reply record, selects
// the new character and waits for an account event before the parent is told; a failure message
// turns the controls back on and shows an error. All of this shares one Window record, reached
// through the frame's instance slot and its user data.
constexpr u32 PREF_WEAPON_SET_1 = 14;
constexpr u32 PREF_SLOT_ORDER = 1;
constexpr u32 PREF_CHARACTER_NAME = 2;
constexpr u32 EVENT_ACCOUNT_REPLY = 35;
constexpr u32 RESULT_OK = 0;
constexpr u32 RESULT_CANCELLED = 1;
constexpr u32 TEXT_TITLE_DEFAULT = 348;
constexpr u32 BUTTON_STYLE = 0x8000;
constexpr u32 STYLE_BACK = 0x800;
constexpr u32 STYLE_FORWARD = 0x1000;
constexpr u32 STYLE_NOT_READY = FRAME_STYLE_DISABLED;
constexpr u32 SLOT_ORDER_MAX = 64;  // characters an account lists, and so order bytes

struct StepRow {
    const char16_t* name;
    FrameProc proc;
    u32 steps;  // bit per step
    // 0 leaves the frame's layer untouched, since CreateRow only sets a nonzero one.
    i32 layer;
    // The child gets the default group handler when created and takes the focus whenever its step
    // is shown.
    bool focusGroup;
    u32 text;  // buttons: their text; 0 for the others
};
constexpr u32 ALL_STEPS = 0x3F;
// The index of a row is also its child id, so the order here must match the CR_CHILD_ values. The
// button masks complement each other: Cancel at step 0 gives way to Prev at steps 1 to 5, and Next
// at steps 0 to 4 gives way to Create at step 5.
constexpr StepRow ROWS[CR_CHILD_TABLE_ROWS] = {
    {u"Appearance", CrAppearanceProc, 1u << 3, 0, false, 0},
    {u"BodyScale", CrBodyScaleProc, 1u << 4, 0, false, 0},
    {u"CameraHelp", CrCameraHelpProc, 1u << 5, 0, false, 0},
    {u"Chapter", CrChapterProc, 1u << 0, 0, false, 0},
    {u"Doll", CrAppearanceDollProc, 0x38, 0, false, 0},
    {u"ItemColor", CrItemColorProc, 1u << 4, 0, false, 0},
    {u"Name", CrNameProc, 1u << 5, 0, true, 0},
    {u"Profession", CrProfessionProc, 1u << 1, 0, false, 0},
    {u"Sex", CrSexProc, 1u << 2, 0, true, 0},
    {u"State", CrStateRowProc, ALL_STEPS, 0, false, 0},
    {u"StateCancel", UiCtlBtnProc, 1u << 0, 2, false, 27},
    {u"StateCreate", UiCtlBtnProc, 1u << 5, 2, false, 447},
    {u"StateNext", UiCtlBtnProc, 0x1F, 2, false, 28},
    {u"StatePrev", UiCtlBtnProc, 0x3E, 2, false, 27},
    {u"StateTitle", UiCtlTitleTextProc, ALL_STEPS, 1, false, TEXT_TITLE_DEFAULT},
};
constexpr const char16_t* FORMS[CR_STEPS] = {
    u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession", u"CharCreate-StateSex",
    u"CharCreate-StateAppearance",       u"CharCreate-StateBody",       u"CharCreate-StateName",
};
constexpr u32 TITLES[CR_STEPS] = {362, 364, 366, 360, 361, 365};

// FRAME_MSG_APP_EVENT is not among these because it is subscribed to only while an account reply
// is awaited.
constexpr u32 SUBSCRIBED[] = {
    FRAME_MSG_RENDER_BEGIN, UI_MSG_PROFESSIONS,     ITEM_UI_349,   ITEM_UI_NEW_ITEM,
    ITEM_UI_OLD_ITEM_GONE,  ITEM_UI_SAME_ITEM,      MS_UI_CREATED, MS_UI_VALUE_94,
    UI_MSG_KEEP_CONNECTION_QUERY, UI_MSG_LOST_HANDLED_QUERY, CR_MSG_READY_CHANGED, CR_MSG_STEP_CHANGED,
};

UiLeastScreenRecord s_created = {};

// Allocated in OnCreate and freed in OnDestroy. Children receive a pointer to its state, so the
// record must not move while the window lives.
struct Window {
    CrContext state;
    u32 frame;
    u32 flags;
    bool controlsOn;  // CharCreateSetEnabled's last word
    // The name in here serves twice: ReadName puts the typed name there before a request, and
    // CharCreateOnCreated replaces it with the one the server reports.
    CrNewCharacter reply;
};

Window* Get(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Window*>(*msg->instance) : nullptr;
}

u32 Child(const Window* w, u32 id) {
    return FrameGetChild(w->frame, id);
}

// Asked after calls that can run other handlers. If it is false, the Window may already have been
// freed by OnDestroy and must not be touched.
bool Alive(u32 frame) {
    return FrameIsValid(frame) && !FrameIsClosing(frame);
}

u32 ButtonStyle(u32 id, const CrContext* c) {
    u32 style = BUTTON_STYLE;
    if (id == CR_CHILD_CANCEL || id == CR_CHILD_PREV) style |= STYLE_BACK;
    if (id == CR_CHILD_NEXT || id == CR_CHILD_CREATE) style |= STYLE_FORWARD;
    // This sets only the style at creation; later changes of readiness go through EnableCreate.
    if (id == CR_CHILD_CREATE && !CrIsReady(c)) style |= STYLE_NOT_READY;
    return style;
}

u32 CreateRow(Window* w, u32 id) {
    const StepRow& row = ROWS[id];
    // Relies on the four button ids being consecutive, as their rows in the table are.
    const bool button = id >= CR_CHILD_CANCEL && id <= CR_CHILD_PREV;
    u32 style = 0;
    uptr param = reinterpret_cast<uptr>(&w->state);
    if (button) {
        style = ButtonStyle(id, &w->state);
        param = reinterpret_cast<uptr>(TextMake(row.text));
    } else if (id == CR_CHILD_TITLE) {
        style = 0;
        param = reinterpret_cast<uptr>(TextMake(row.text));
    }
    const u32 child = FrameCreate(w->frame, style, id, row.proc, param, row.name);
    if (!child) return 0;
    if (row.focusGroup) FramePushHandler(child, CtlDefGroupProc, 0);
    if (row.layer) FrameSetLayer(child, row.layer);
    return child;
}

// Walks the whole table, hiding what the step does not use and showing or creating what it does.
// Children are hidden and not destroyed, so going back finds them as they were; a child is first
// created when a step needs it.
void CharCreateUpdateStep(Window* w) {
    const u32 step = w->state.step;
    ASSERT_MSG(step < CR_STEPS, "CharCreate: showing no step");
    const u32 frame = w->frame;
    for (u32 id = 0; id < CR_CHILD_TABLE_ROWS; ++id) {
        const StepRow& row = ROWS[id];
        u32 child = Child(w, id);
        // At step 3 the doll's 0x38 shifts to 7, whose low bit is set, so it shows. At step 5 the
        // 0x1F of Next shifts to 0, so it hides.
        if (!((row.steps >> step) & 1)) {
            if (child) FrameShow(child, 0);
            continue;
        }
        if (child)
            FrameShow(child, 1);
        else
            child = CreateRow(w, id);
        // Checked through the local copy of the frame id, because w may be gone if showing or
        // creating the child closed the window.
        if (!Alive(frame)) return;
        if (!child) continue;
        if (row.focusGroup) FrameSetFocus(child);
        if (id == CR_CHILD_TITLE) FrameSendMsg(child, CTL_TEXT_SET_TEXT, reinterpret_cast<uptr>(TextMake(TITLES[step])), 0);
    }
    // The form comes last, when the children the step shows have been created.
    FrameApplyForm(frame, FORMS[step]);
}

// Create: only while the controls are on, so that no readiness change during a request re-opens it.
void EnableCreate(Window* w) {
    if (const u32 create = Child(w, CR_CHILD_CREATE))
        FrameEnable(create, w->controlsOn && CrIsReady(&w->state) ? 1 : 0);
}

// The loop enables every existing child, Create among them, so EnableCreate has to run afterwards
// to switch it off again when the character is not ready. It reads controlsOn, which is why that
// is set first.
void SetEnabled(Window* w, bool on) {
    w->controlsOn = on;
    for (u32 id = 0; id < CR_CHILD_TABLE_ROWS; ++id)
        if (const u32 child = Child(w, id)) FrameEnable(child, on ? 1 : 0);
    EnableCreate(w);
}

// Clears the whole field first so that a shorter name leaves no tail of the previous one. Without
// a name child the result is an empty name.
void ReadName(Window* w) {
    std::memset(w->reply.name, 0, sizeof w->reply.name);
    char16_t buffer[CR_NAME_CHARS + 1] = {};
    if (const u32 name = Child(w, CR_CHILD_NAME))
        FrameSendMsg(name, CR_NAME_GET, CR_NAME_CHARS, reinterpret_cast<uptr>(buffer));
    buffer[CR_NAME_CHARS] = 0;
    for (u32 i = 0; i < CR_NAME_CHARS && buffer[i]; ++i) w->reply.name[i] = buffer[i];
}

// The name as a terminated string (the record's 20 units may all be used).
void NameOf(const char16_t* units, char16_t out[CR_NAME_CHARS + 1]) {
    u32 n = 0;
    for (; n < CR_NAME_CHARS && units[n]; ++n) out[n] = units[n];
    out[n] = 0;
}

// Rebuilds the stored order string, which holds one unit per listed character in name order, with
// a unit for the new character added at its sorted place.
void StoreSlotOrder(Window* w, const char16_t* newName) {
    // The account's listed characters, by name.
    char16_t names[SLOT_ORDER_MAX][CR_NAME_CHARS + 1];
    const char16_t* sorted[SLOT_ORDER_MAX];
    u32 count = 0;
    GcCharacterEntry e;
    for (u32 i = 0; GcGetCharacterEntry(i, &e); ++i) {
        // Skipped entries do not count towards SLOT_ORDER_MAX.
        if (e.status != 0) continue;
        if (count == SLOT_ORDER_MAX) {
            LogPrintA(2, "CharCreate: more than %u listed characters; the rest keep no order", SLOT_ORDER_MAX);
            break;
        }
        NameOf(e.name, names[count]);
        // These point into the rows of names, so the sort moves pointers and leaves the text in
        // place.
        sorted[count] = names[count];
        ++count;
    }
    std::sort(sorted, sorted + count,
              [](const char16_t* a, const char16_t* b) { return StrCmp(a, b, CR_NAME_CHARS) < 0; });
    // Slot 0 is used when there is no valid scene frame or when it answers with a negative slot.
    i32 slot = 0;
    if (w->state.sceneFrame && FrameIsValid(w->state.sceneFrame))
        FrameSendMsg(w->state.sceneFrame, UI_PREGAME_GET_CREATION_SLOT, 0, reinterpret_cast<uptr>(&slot));
    if (slot < 0) slot = 0;
    char16_t order[SLOT_ORDER_MAX + 2];
    CrInsertSlotOrder(PrGetString(PREF_SLOT_ORDER), sorted, count, newName, u32(slot), order, SLOT_ORDER_MAX + 2);
    PrSetString(PREF_SLOT_ORDER, order);
}

// Expects the reply's name to be filled already: by ReadName when Create is pressed, or by
// CharCreateOnFailed when the request is repeated from the error dialog.
void CharCreateSubmit(Window* w) {
    UiPlayClick();
    const u32 word = CrGetWord(&w->state);
    SetEnabled(w, false);
    char16_t name[CR_NAME_CHARS + 1];
    NameOf(w->reply.name, name);
    StoreSlotOrder(w, name);
    CrGetServices().sendCreate(name, word, 0);
}

// Handles the success message: keeps the name as a preference, puts up the wait dialog, copies the
// message into the reply record and selects the character. The parent hears of it only from
// CharCreateOnAccountReply.
void CharCreateOnCreated(Window* w, const MsCliCreated* r) {
    if (!r) return;
    char16_t name[CR_NAME_CHARS + 1] = {};
    if (r->name) NameOf(r->name, name);
    PrSetString(PREF_CHARACTER_NAME, name);
    SetEnabled(w, false);
    w->state.submitted = true;
    // Kept outside w because the broadcast below can close the window and free the record.
    const u32 frame = w->frame;
    if (!Child(w, CR_CHILD_WAIT)) FrameCreate(frame, 0, CR_CHILD_WAIT, DlgNetCancel, 0, nullptr);
    const UiChatActiveMsg chat = {0, 0};
    FrameBroadcast(UI_MSG_CHAT_ACTIVE, reinterpret_cast<uptr>(&chat), 0);
    if (!Alive(frame)) return;
    CrNewCharacter& k = w->reply;
    std::memcpy(k.words, r->characterId, sizeof k.words);
    std::memset(k.name, 0, sizeof k.name);
    // Copies the smaller of the two sizes: the reply's field may be full without a terminator,
    // while the local string has one more unit for it.
    std::memcpy(k.name, name, sizeof k.name < sizeof name ? sizeof k.name : sizeof name);
    k.mapWord = r->value;
    // The mission module passes up to 1,024 bytes; the record holds 64. The character still plays.
    k.count = r->byteCount;
    std::memset(k.data, 0, sizeof k.data);
    if (k.count > CR_REPLY_DATA || (k.count && !r->data)) {
        LogPrintA(2, "CharCreate: message 0x10000093 carries %u bytes, more than %u; none kept", r->byteCount,
                  CR_REPLY_DATA);
        // A count that comes without data also ends here, so a nonzero count means that the bytes
        // were copied.
        k.count = 0;
    } else if (k.count) {
        std::memcpy(k.data, r->data, k.count);
    }
    // Subscribed to for this one wait; CharCreateOnAccountReply ends the subscription and clears
    // the flag.
    FrameSubscribe(frame, FRAME_MSG_APP_EVENT);
    GcSelectCharacter(name);
    w->flags |= CR_WINDOW_AWAITING_ACCOUNT;
}

void CharCreateOnAccountReply(Window* w, const FrameAppEvent* e) {
    // Clearing the flag makes the reply count once, so a later account event changes nothing.
    if (!(w->flags & CR_WINDOW_AWAITING_ACCOUNT)) return;
    w->flags &= ~CR_WINDOW_AWAITING_ACCOUNT;
    FrameUnsubscribe(w->frame, FRAME_MSG_APP_EVENT);
    if (const u32 wait = Child(w, CR_CHILD_WAIT)) FrameDestroy(wait);
    // A payload that is absent or shorter than 4 bytes leaves this value, which sends the player
    // back to the login.
    u32 result = RESULT_CANCELLED;
    if (e->size >= 4 && e->data) std::memcpy(&result, e->data, 4);
    if (result == RESULT_OK) {
        // The parent gets a pointer into the Window, good only while this window exists.
        FrameNotifyParent(w->frame, CR_NOTIFY_CREATED, reinterpret_cast<uptr>(&w->reply), 0);
    } else if (result == RESULT_CANCELLED) {
        FrameNotifyParent(w->frame, CR_NOTIFY_BACK_TO_LOGIN, 0, 0);
    } else {
        if (const u32 old = Child(w, CR_CHILD_ACCOUNT_ERROR)) FrameDestroy(old);
        // Any other result shows an error dialog, and either of its notifications leads back to
        // the login through OnChildNotify.
        UiErrorShowSessionError(w->frame, CR_CHILD_ACCOUNT_ERROR, e->type, e->data, e->size);
    }
}

void CharCreateOnFailed(Window* w, u32 code) {
    SetEnabled(w, true);
    // Reads the name again so that the error text and a repeated request both use what the name
    // child holds now.
    ReadName(w);
    char16_t name[CR_NAME_CHARS + 1];
    NameOf(w->reply.name, name);
    // The old dialog is destroyed first, since the new one takes the same child id.
    if (const u32 old = Child(w, CR_CHILD_CREATE_ERROR)) FrameDestroy(old);
    UiErrorShowCode(w->frame, CR_CHILD_CREATE_ERROR, code, name);
}

void OnChildNotify(Window* w, const FrameNotify* n) {
    CrContext* c = &w->state;
    switch (n->childId) {
        case CR_CHILD_CHAPTER:
        case CR_CHILD_PROFESSION:
        case CR_CHILD_SEX:
        case CR_CHILD_NEXT:
            if (n->code != CTL_NOTIFY_MAIN) return;
            UiPlayClick();
            // The chapter, profession and sex children advance on their main notification just as
            // Next does. Name is the last step, so from step 4 this goes to 5 and no further.
            if (c->step < CR_STEP_NAME) CrSetStep(c, c->step + 1);
            return;
        case CR_CHILD_PREV:
            if (n->code != CTL_NOTIFY_MAIN) return;
            UiPlayClick();
            if (c->step > CR_STEP_CHAPTER && c->step < CR_STEPS) CrSetStep(c, c->step - 1);
            return;
        case CR_CHILD_CANCEL:
            if (n->code != CTL_NOTIFY_MAIN) return;
            UiPlayClick();
            // Set before the parent is told, so that a keep-connection query arriving while it
            // handles the notice already sees the cancellation.
            w->flags |= CR_WINDOW_CANCELLED;
            FrameNotifyParent(w->frame, CR_NOTIFY_CANCELLED, 0, 0);
            return;
        case CR_CHILD_CREATE:
            if (n->code != CTL_NOTIFY_MAIN) return;
            ReadName(w);
            CharCreateSubmit(w);
            return;
        case CR_CHILD_CREATE_ERROR:
            if (n->code == CTL_NOTIFY_MAIN) SetEnabled(w, true);
            // Sends again with the name CharCreateOnFailed stored; the controls go off again
            // inside CharCreateSubmit.
            if (n->code == CTL_NOTIFY_SECOND) CharCreateSubmit(w);
            return;
        case CR_CHILD_ACCOUNT_ERROR:
            if (n->code == CTL_NOTIFY_MAIN || n->code == CTL_NOTIFY_SECOND)
                FrameNotifyParent(w->frame, CR_NOTIFY_BACK_TO_LOGIN, 0, 0);
            return;
        default:
            return;
    }
}

// Builds the Window and its state before any child, because the children are given a pointer to
// that state. A missing parameter means no PvP flag and no scene frame.
void OnCreate(const FrameMsg* msg, uptr value) {
    const u32 frame = msg->frameId;
    // Code 9's value points at the creation parameter: {PvP-only flag, scene frame}.
    const uptr* param = value ? reinterpret_cast<const uptr*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
    ++s_created.created;
    s_created.lastParam = param ? param[0] : 0;
    // The empty parentheses zero the record, so flags and reply start out clear. OnDestroy pairs
    // this with an explicit destructor call and MemFree.
    auto* w = ::new (MemAlloc(sizeof(Window), 2, "CharCreate", __LINE__)) Window();
    *msg->instance = reinterpret_cast<uptr>(w);
    w->frame = frame;
    w->controlsOn = true;
    FrameSetUserData(frame, reinterpret_cast<uptr>(w));
    UiIconOverlaysLoad();
    CrContextInit(&w->state, param ? u32(param[1]) : 0);
    if (param && param[0]) {
        w->state.flags |= CR_FLAG_PVP;
        PrSetFlag(PREF_WEAPON_SET_1, 1);
    } else {
        PrSetFlag(PREF_WEAPON_SET_1, 0);
    }
    CrSetStep(&w->state, CR_STEP_CHAPTER);
    // The doll is created at once although its row begins at step 3; the CharCreateUpdateStep call
    // below then hides it for step 0.
    CreateRow(w, CR_CHILD_DOLL);
    if (!Alive(frame)) return;
    // Called directly because the window subscribes to CR_MSG_STEP_CHANGED only at the end of this
    // function.
    CharCreateUpdateStep(w);
    if (!Alive(frame)) return;
    for (u32 code : SUBSCRIBED) FrameSubscribe(frame, code);
}

void OnDestroy(const FrameMsg* msg) {
    Window* w = Get(msg);
    UiIconOverlaysRelease();
    UiIconCachesClear();
    CompositeReleaseCache();
    // With the user data and the instance slot both zeroed, WindowOf and Get return null
    // afterwards and do not hand out the freed record.
    FrameSetUserData(msg->frameId, 0);
    if (w) {
        w->~Window();
        MemFree(w);
    }
    *msg->instance = 0;
}

}  // namespace

// Finds where the new name sorts among the existing ones and inserts its unit there. With names
// Anna and Cora, order units 2 and 1, new name Bella and slot 4, the output is 2, 5, 1 and a
// terminator.
void CrInsertSlotOrder(const char16_t* order, const char16_t* const* sortedNames, u32 count,
                       const char16_t* newName, u32 slot, char16_t* out, u32 outUnits) {
    // Room for one unit per existing character, one for the new character and the terminator.
    ASSERT(out && outUnits >= count + 2);
    u32 at = count;
    for (u32 i = 0; i < count; ++i)
        if (StrCmp(sortedNames[i], newName, CR_NAME_CHARS) > 0) {
            at = i;
            break;
        }
    // The stored string may be shorter than the list: it is read only up to its terminator.
    u32 stored = 0;
    while (order && stored < count && order[stored]) ++stored;
    u32 n = 0;
    for (u32 i = 0; i < at && i < stored; ++i) out[n++] = order[i];
    // Stored as slot + 1 because a unit of 0 for slot 0 would end the string.
    out[n++] = char16_t(slot + 1);
    for (u32 i = at; i < stored; ++i) out[n++] = order[i];
    out[n] = 0;
}

// Reading also resets the record, so each call reports only the windows created since the last
// one.
UiLeastScreenRecord CharCreateProcRecordForTest() {
    const UiLeastScreenRecord taken = s_created;
    s_created = {};
    return taken;
}

const char16_t* CharCreateStepForm(u32 step) {
    ASSERT(step < CR_STEPS);
    return FORMS[step];
}

u32 CharCreateStepTitle(u32 step) {
    ASSERT(step < CR_STEPS);
    return TITLES[step];
}

// Creation and destruction are handled before the Window is looked up, since it does not exist
// before the one or after the other. Destruction therefore reaches the default handler through the
// null check.
u32 CharCreateProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            OnCreate(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            OnDestroy(msg);
            break;
        default:
            break;
    }
    Window* w = Get(msg);
    if (!w) return FrameDefaultProc(msg, value, out);
    CrContext* c = &w->state;
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(w, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_RENDER_BEGIN:
            CrPump(c);
            return 0;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            if (e && e->type == EVENT_ACCOUNT_REPLY) CharCreateOnAccountReply(w, e);
            return 0;
        }
        case UI_MSG_PROFESSIONS: {
            const u32* r = reinterpret_cast<const u32*>(value);
            // Takes only messages about the player's own agent; the zero test keeps an unset agent
            // id from matching a player agent of 0.
            if (r && r[0] && r[0] == CrGetServices().playerAgent()) CrOnServerProfession(c, r[1]);
            return 0;
        }
        case ITEM_UI_NEW_ITEM:
            if (value) CrOnItemEquipped(c, reinterpret_cast<const ItemUiItem*>(value)->item);
            return 0;
        case ITEM_UI_OLD_ITEM_GONE:
            if (value) CrOnItemRemoved(c, reinterpret_cast<const ItemUiItem*>(value)->item);
            return 0;
        case ITEM_UI_349:
        case ITEM_UI_SAME_ITEM:
            if (value) {
                const u32 item = reinterpret_cast<const ItemUiItem*>(value)->item;
                // A changed item is removed and equipped again, so the context handles it as a
                // replacement.
                CrOnItemRemoved(c, item);
                CrOnItemEquipped(c, item);
            }
            return 0;
        case MS_UI_CREATED:
            CharCreateOnCreated(w, reinterpret_cast<const MsCliCreated*>(value));
            return 0;
        case MS_UI_VALUE_94:
            // Without a value the failure is shown with code 0.
            CharCreateOnFailed(w, value ? reinterpret_cast<const MsCliValues*>(value)->v[0] : 0);
            return 0;
        case UI_MSG_KEEP_CONNECTION_QUERY:
            // The answer is the masked bit itself, nonzero once Cancel has been pressed.
            if (out) *reinterpret_cast<u32*>(out) = w->flags & CR_WINDOW_CANCELLED;
            return 0;
        case UI_MSG_LOST_HANDLED_QUERY:
            if (out) *reinterpret_cast<u32*>(out) = (w->flags & CR_WINDOW_AWAITING_ACCOUNT) ? 1 : 0;
            return 0;
        case CR_MSG_READY_CHANGED:
            EnableCreate(w);
            return 0;
        case CR_MSG_STEP_CHANGED:
            CharCreateUpdateStep(w);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

namespace {
// The handler test comes before the cast because only a frame running CharCreateProc keeps a
// Window in its user data.
Window* WindowOf(u32 window) {
    if (!FrameIsValid(window) || !FrameHasHandler(window, CharCreateProc)) return nullptr;
    return reinterpret_cast<Window*>(FrameGetUserData(window));
}
}  // namespace

// The pointer leads into the Window and ends with it, so callers must not keep it past the
// window's destruction.
CrContext* CharCreateGetContext(u32 window) {
    Window* w = WindowOf(window);
    return w ? &w->state : nullptr;
}

u32 CharCreateGetFlags(u32 window) {
    Window* w = WindowOf(window);
    return w ? w->flags : 0;
}

// Before the success message arrives, this can hold a typed name with the other fields still zero.
const CrNewCharacter* CharCreateGetReply(u32 window) {
    Window* w = WindowOf(window);
    return w ? &w->reply : nullptr;
}

// Turning the controls on still leaves Create disabled until the character is ready.
void CharCreateSetEnabled(u32 window, bool on) {
    if (Window* w = WindowOf(window)) SetEnabled(w, on);
}
