// Character selection: the list, its order, the selection and the requests that leave the screen.
#include "Ui/CharSelect/UiChSelect.h"

#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs the character selection frame: UiChSelectProc turns frame messages, session events and
// child notifications into work on one Screen per frame. Rebuild is the centre: it collects the
// session's entries, orders them, announces them to the parent and the selector and restores the
// selection. Selecting or deleting through the session disables the screen and puts up a wait
// child, which the matching event takes down. Notifying the parent can end the screen, so
// functions keep the frame id in a local and test Alive before they touch Screen again.
constexpr u32 NAME = GC_CHARACTER_NAME_UNITS;
constexpr u32 SCREEN_MOUSE_ALL = 0xFFFFFFFFu;
constexpr u32 FADE_FROM_START = 4;
constexpr float FADE_SECONDS = 0.25f;
constexpr u32 DIALOG_STYLE = 48;
constexpr i32 INFO_LAYER = 1;
constexpr i32 SELECTOR_LAYER = -1;
constexpr i32 SORT_LAYER = 2;
constexpr u32 SLOT_TEXT_STYLE_WORD = 8;
constexpr u32 MAX_STATUS = 3;
// Session events the screen acts on.
constexpr u32 EVENT_ACCOUNT_DATA = 26;
constexpr u32 EVENT_DELETED = 33;
constexpr u32 EVENT_RECORD = 35;
constexpr u32 EVENT_CREATED = 36;
constexpr u32 KIND_DELETE = 12;
constexpr u32 KIND_RECORD = 17;
constexpr u32 RESULT_OK = 0;
constexpr u32 RESULT_CANCELLED = 1;
// With 20 units this is 4 + 2 * 20 = 44 bytes. A shorter result that reports success has no
// complete name, so OnSessionEvent rebuilds the list instead of calling OnDeleted.
constexpr u32 DELETE_RECORD_BYTES = 4 + 2 * NAME;  // {result, name}

enum : u32 {
    TEXT_TITLE = 452,
    TEXT_PLAY = 451,
    TEXT_CREATE = 447,
    TEXT_DELETE = 448,
    TEXT_LOGOUT = 450,
    TEXT_EDIT_ACCOUNT = 449,
    TEXT_RENAME = 87533,
    TEXT_SLOTS = 41843,
    TEXT_SORT_LABEL = 36213,
};
struct ChildSpec {
    u32 id;
    const char16_t* name;
    u32 style;
    u32 text;
};
// Play and Create each have two buttons; UpdateButtons shows one of each pair depending on whether
// a character is selected.
constexpr ChildSpec BUTTONS[] = {
    {UI_CH_SELECT_PLAY_BTN, u"Play", 0x188000, TEXT_PLAY},
    {UI_CH_SELECT_CREATE, u"CharCreate", 0x88000, TEXT_CREATE},
    {UI_CH_SELECT_PLAY_NO_CHAR, u"PlayNoChar", 0x88000, TEXT_PLAY},
    {UI_CH_SELECT_CREATE_NO_CHAR, u"CharCreateNoChar", 0x188000, TEXT_CREATE},
    {UI_CH_SELECT_DELETE, u"CharDelete", 0x88002, TEXT_DELETE},
    {UI_CH_SELECT_LOGOUT, u"Logout", 0x88800, TEXT_LOGOUT},
    {UI_CH_SELECT_EDIT_ACCOUNT, u"EditAcct", 0x88000, TEXT_EDIT_ACCOUNT},
    {UI_CH_SELECT_RENAME, u"CharRename", 0x88002, TEXT_RENAME},
};
constexpr u32 TITLE_STYLE = 0x9000;
constexpr u32 SORT_STYLE = 768;
constexpr u32 SLOT_COUNT_STYLE = 4096;
// "StatusOverride": {text, online status}, the first selected at creation.
constexpr u32 STATUS_ITEMS[4][2] = {{72995, 1}, {72992, 3}, {72993, 2}, {72994, 0}};
constexpr const char16_t* FORM = UI_FORM_CHAR_SELECT;

// The sort panel.
constexpr u32 SORT_LIST = 0;
constexpr u32 SORT_LABEL = 1;
constexpr u32 SORT_LIST_STYLE = 768;
constexpr u32 SORT_LABEL_STYLE = 0x2300;
constexpr u32 SORT_LABEL_TEXT_STYLE = 8;
// The index in this array is the sort mode: the panel selects the item numbered like the stored
// mode, and the screen takes the chosen index as the new mode.
constexpr u32 SORT_ITEMS[3] = {33901, 33903, 34767};
constexpr u32 SORT_LABEL_PLACE = 134;
constexpr u32 SORT_LIST_PLACE = 148;
constexpr u32 SORT_FORWARD_ABOVE = 5;  // the frame system's own notifications stay

// Lives as long as its frame. An empty selected means no selection. listedCount counts characters,
// while recordCount counts cards including empty ones. slotTotal is the account's number and can
// exceed UI_CH_SELECT_MAX_RECORDS, which limits the cards.
struct Screen {
    u32 frame;
    u32 listedCount;
    char16_t selected[UI_CH_SELECT_NAME_CHARS];
    // The slot the selector last reported, held at 0 or above; Create falls back on it.
    i32 chosenSlot;
    u32 slotTotal;
    u32 sortMode;
    u32 recordCount;  // cards announced since the last rebuild
};

// A list of at most UI_CH_SELECT_MAX_RECORDS records.
struct RecordList {
    CharSelectRecord records[UI_CH_SELECT_MAX_RECORDS];
    u32 count = 0;
};

u32 Child(const Screen* s, u32 id) {
    return FrameGetChild(s->frame, id);
}

// A closing frame counts as gone as well, so callers stop before they use a Screen that is about
// to go.
bool Alive(u32 frame) {
    return FrameIsValid(frame) && !FrameIsClosing(frame);
}

// Padding records have an empty name, and that alone marks a card as a free slot.
bool Empty(const CharSelectRecord* r) {
    return r->entry.name[0] == 0;
}

// A name read within its 20 units, always terminated.
void CopyName(char16_t out[NAME + 1], const char16_t* name) {
    u32 n = 0;
    // Null leaves the count at 0 and gives an empty name. The extra unit of out is needed because
    // a full-length name brings no terminator.
    if (name)
        for (; n < NAME && name[n]; ++n) out[n] = name[n];
    out[n] = 0;
}

bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, NAME) == 0;
}

// Caps the reported length at GC_APPEARANCE_MAX, which bounds the reads and copies of the summary.
u32 SummaryLength(const GcCharacterEntry& e) {
    return e.appearanceLength < GC_APPEARANCE_MAX ? e.appearanceLength : GC_APPEARANCE_MAX;
}

// Readable: decoded without conversion from an older version.
bool ReadSummary(const CharSelectRecord* r, CharSummary* out) {
    bool converted = false;
    return CharSummaryRead(out, SummaryLength(r->entry), r->entry.appearance, &converted) && !converted;
}

// ---- The list --------------------------------------------------------------------------------------

u32 SlotTotal() {
    return GcGetAccountFeature(UI_CH_SELECT_FEATURE_SLOTS) + UI_CH_SELECT_BASE_SLOTS;
}

void SetSlotText(Screen* s) {
    // Stored before the label is looked up, because Collect and UpdateButtons rely on the
    // refreshed total even when there is no label.
    s->slotTotal = SlotTotal();
    const u32 label = Child(s, UI_CH_SELECT_SLOT_COUNT);
    if (!label) return;
    CtlTextSetText(label, TextMakeArgs(TEXT_SLOTS, TEXT_ARG_NUM1, s->slotTotal, TEXT_ARG_NUM2, s->listedCount,
                                       TEXT_ARG_END));
}

// Appends the session's listed entries (the list may hold records already), counts the listed records,
// sorts by name and pads with empty records up to the slot total.
void Collect(Screen* s, RecordList* list) {
    bool cut = false;
    GcCharacterEntry e;
    for (u32 i = 0; GcGetCharacterEntry(i, &e); ++i) {
        if (e.status != UI_CH_SELECT_HIDDEN_NONE) continue;
        if (list->count == UI_CH_SELECT_MAX_RECORDS) {
            cut = true;
            continue;
        }
        // Both fixes are made in the local copy, so the list holds bounded summary lengths and
        // terminated names.
        e.appearanceLength = SummaryLength(e);
        e.name[NAME - 1] = 0;
        list->records[list->count++] = {-1, e};
    }
    if (cut)
        LogPrintA(2, "UiChSelect: more than %u characters listed; the rest are not shown",
                  UI_CH_SELECT_MAX_RECORDS);
    // Taken before the padding below, so free slots are not counted as characters.
    s->listedCount = list->count;
    SetSlotText(s);
    // Must come before the padding: an empty name compares lowest and would move to the front,
    // while the stored slot order expects the characters first.
    UiChSelectQuickSort(list->records, list->count, UiChSelectCompareName);
    // Three characters on 5 slots get two empty records; six characters on 5 slots get none and
    // all six stay.
    u32 target = s->slotTotal;
    if (target > UI_CH_SELECT_MAX_RECORDS) {
        LogPrintA(2, "UiChSelect: a slot total of %u is cut to %u records", target, UI_CH_SELECT_MAX_RECORDS);
        target = UI_CH_SELECT_MAX_RECORDS;
    }
    while (list->count < target) list->records[list->count++] = {-1, GcCharacterEntry{}};
}

// Must run while the list is in name order, because unit n of the stored string belongs to the nth
// name, not to the nth card on the screen.
void SaveSlotOrder(const RecordList& list) {
    char16_t order[UI_CH_SELECT_MAX_RECORDS + 1];
    UiChSelectBuildSlotOrder(list.records, list.count, order, UI_CH_SELECT_MAX_RECORDS + 1);
    PrSetString(UI_CH_PREF_SLOT_ORDER, order);
}

// Collect has already sorted by name, so that mode has nothing to do. For the slot order, a stored
// string with bad units is written back repaired before the sort by position, which gives up the
// name order the string depends on.
void Order(Screen* s, RecordList* list) {
    if (s->sortMode == UI_CH_SORT_NAME) return;
    if (s->sortMode == UI_CH_SORT_GROUP) {
        UiChSelectQuickSort(list->records, list->count, UiChSelectCompareGroup);
        return;
    }
    if (UiChSelectApplySlotOrder(list->records, list->count, PrGetString(UI_CH_PREF_SLOT_ORDER)))
        SaveSlotOrder(*list);
    UiChSelectQuickSort(list->records, list->count, UiChSelectComparePosition);
}

void Select(Screen* s, const char16_t* name, bool notify);

// Announces every record to the parent and the selector; false when the screen went meanwhile.
bool Announce(Screen* s, const RecordList& list) {
    const u32 frame = s->frame;
    for (u32 i = 0; i < list.count; ++i) {
        const CharSelectRecord& r = list.records[i];
        // Both the card and the entry it points to are locals of this call and of Rebuild, so a
        // receiver must copy what it wants to keep.
        CharSelectorEntry card = {nullptr, nullptr};
        if (!Empty(&r)) card = {&r.entry, UiChModelCreate()};
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_ANNOUNCE, reinterpret_cast<uptr>(card.entry),
                          reinterpret_cast<uptr>(card.model));
        if (Alive(frame))
            if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
                FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(&card), 0);
        // Gives up the reference from UiChModelCreate on every path, also when the screen went. A
        // receiver that keeps the figure holds its own.
        if (card.model) HandleClose(card.model);
        if (!Alive(frame)) return false;
    }
    s->recordCount = list.count;
    return true;
}

// A missing selector or a selection of -1 is recorded as slot 0, so chosenSlot can be used as an
// index without a test.
void ReadChosenSlot(Screen* s) {
    i32 slot = -1;
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_GET_SELECTION, 0, reinterpret_cast<uptr>(&slot));
    s->chosenSlot = slot < 0 ? 0 : slot;
}

void Rebuild(Screen* s, u32 mode) {
    const u32 frame = s->frame;
    // The list is collected and ordered before anyone is told. Then parent and selector are
    // emptied, the cards are announced, and the selection comes last because it refers to cards
    // that must exist by then.
    s->sortMode = mode;
    RecordList list;
    Collect(s, &list);
    Order(s, &list);
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_LIST_RESET, 0, 0);
    if (!Alive(frame)) return;
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_CLEAR, 0, 0);
    if (!Announce(s, list)) return;
    char16_t name[UI_CH_SELECT_NAME_CHARS] = {};
    // A local copy is used because Select writes Screen's selected from its argument. With no
    // earlier selection, the session's current character is preselected unless its entry is
    // hidden.
    if (s->selected[0]) {
        StrCopy(name, s->selected, UI_CH_SELECT_NAME_CHARS);
    } else {
        GcCharacterEntry current;
        GcGetCharacterByName(nullptr, &current);
        if (current.status == UI_CH_SELECT_HIDDEN_NONE) CopyName(name, current.name);
    }
    Select(s, name[0] ? name : nullptr, true);
    if (!Alive(frame)) return;
    // Read after Select, since that message can change which card the selector has chosen.
    ReadChosenSlot(s);
}

// ---- Selection and buttons ---------------------------------------------------------------------------

void UpdateButtons(Screen* s) {
    // FRAME_MSG_ENABLED also leads here, so the buttons follow the frame's own state. With 4
    // characters on 4 slots both create buttons are disabled. PLAY_NO_CHAR is shown only without a
    // selection and needs one to be enabled, so it is disabled whenever it is visible.
    const bool enabled = FrameIsEnabled(s->frame);
    const bool selected = s->selected[0] != 0;
    const bool room = s->listedCount < s->slotTotal;
    const bool listed = s->listedCount > 0;
    const struct {
        u32 id;
        i32 shown;  // -1 keeps it
        bool enabled;
    } rows[] = {
        {UI_CH_SELECT_CREATE, selected, enabled && room},
        {UI_CH_SELECT_CREATE_NO_CHAR, !selected, enabled && room},
        {UI_CH_SELECT_PLAY_BTN, selected, enabled && selected},
        {UI_CH_SELECT_PLAY_NO_CHAR, !selected, enabled && selected},
        {UI_CH_SELECT_STATUS, -1, enabled && selected},
        {UI_CH_SELECT_DELETE, -1, enabled && listed && selected},
        {UI_CH_SELECT_RENAME, -1, enabled && listed && selected},
        {UI_CH_SELECT_EDIT_ACCOUNT, -1, enabled},
        {UI_CH_SELECT_LOGOUT, -1, enabled},
    };
    for (const auto& row : rows) {
        const u32 child = Child(s, row.id);
        if (!child) continue;
        if (row.shown >= 0) FrameShow(child, u32(row.shown));
        FrameEnable(child, row.enabled);
    }
}

void ShowInfo(Screen* s, const char16_t* name) {
    // HideInfo only fades this child out, so it is normally reused: an existing one gets the name
    // by message, a new one as its creation value.
    if (const u32 info = Child(s, UI_CH_SELECT_INFO)) {
        FrameSendMsg(info, UI_CH_INFO_SHOW, reinterpret_cast<uptr>(name), 0);
        FrameFade(info, 0, 0, 1, FADE_SECONDS);
        return;
    }
    const u32 info =
        FrameCreate(s->frame, 0, UI_CH_SELECT_INFO, UiChInfoProc, reinterpret_cast<uptr>(name), u"Info");
    FrameApplyForm(s->frame, FORM);
    FramePushHandler(info, UiChInfoBackdropProc, 0);
    FrameSetLayer(info, INFO_LAYER);
    FrameFade(info, FADE_FROM_START, 0, 1, FADE_SECONDS);
}

void HideInfo(Screen* s) {
    if (const u32 info = Child(s, UI_CH_SELECT_INFO)) FrameFade(info, 0, 1, 0, FADE_SECONDS);
}

// Changes the selection in a fixed order: Screen's state, the screen's own children, the parent,
// then the selector. With notify false the parent is not told, as when the request came from the
// parent through UiChSelectProc.
void Select(Screen* s, const char16_t* name, bool notify) {
    const u32 frame = s->frame;
    // An empty name and null both mean no selection.
    if (name && !name[0]) name = nullptr;
    StrCopy(s->selected, name ? name : u"", UI_CH_SELECT_NAME_CHARS);
    if (s->selected[0])
        ShowInfo(s, s->selected);
    else
        HideInfo(s);
    UpdateButtons(s);
    if (notify) {
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_SELECTED,
                          reinterpret_cast<uptr>(s->selected[0] ? s->selected : nullptr), 0);
        if (!Alive(frame)) return;
    }
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_SELECT,
                     reinterpret_cast<uptr>(s->selected[0] ? s->selected : nullptr), 0);
}

// ---- Requests ----------------------------------------------------------------------------------------

u32 OpenDialog(Screen* s, u32 id, FrameProc proc) {
    // The creation value points into Screen and is no copy, so the dialog sees the name for as
    // long as the screen lives.
    const u32 dialog =
        FrameCreate(s->frame, DIALOG_STYLE, id, proc, reinterpret_cast<uptr>(s->selected), nullptr);
    FramePushHandler(dialog, UiCtlDlgProc, 0);
    return dialog;
}

void ShowErrorCode(Screen* s, u32 code) {
    // Both kinds of error use the same child id, so the old one has to go before another is
    // created.
    if (const u32 old = Child(s, UI_CH_SELECT_ERROR)) FrameDestroy(old);
    UiErrorShowCodeOnly(s->frame, UI_CH_SELECT_ERROR, code);
}

void ShowSessionError(Screen* s, const FrameAppEvent& e) {
    if (const u32 old = Child(s, UI_CH_SELECT_ERROR)) FrameDestroy(old);
    UiErrorShowSessionError(s->frame, UI_CH_SELECT_ERROR, e.type, e.data, e.size);
}

// The last step of Play, run at once or when EVENT_RECORD arrives. The name is looked up again
// because the session's entries can change while a request is under way.
void EnterGame(Screen* s) {
    GcCharacterEntry e;
    GcGetCharacterByName(s->selected, &e);
    if (!s->selected[0] || !SameName(e.name, s->selected)) {
        // The session dropped the entry meanwhile: show the list as it is now.
        LogPrint(2, u"UiChSelect: the character '%s' is no longer listed", s->selected);
        Rebuild(s, s->sortMode);
        return;
    }
    const u32 list = Child(s, UI_CH_SELECT_STATUS);
    const i32 item = list ? CtlDropListGetSelection(list) : -1;
    // The item's value is the status, not its index: the first item has index 0 and status 1.
    // Without a list or a choice the status is 0.
    const u32 status = item >= 0 ? CtlDropListGetItemValue(list, u32(item)) : 0;
    ASSERT_MSG(status <= MAX_STATUS, "UiChSelect: an online status above 3");
    // Cleared first, since a short summary fills only part of its buffer. The parent gets a
    // pointer to this local and must copy it during the notification.
    CharPlayRecord r{};
    std::memcpy(r.value, e.record, sizeof r.value);
    std::memcpy(r.name, e.name, sizeof r.name);
    r.summaryLength = SummaryLength(e);
    std::memcpy(r.summary, e.appearance, r.summaryLength);
    r.status = status;
    FrameNotifyParent(s->frame, UI_CH_SELECT_NOTIFY_PLAY, reinterpret_cast<uptr>(&r), 0);
}

// A nonzero value in the entry stops play: the rename code opens the rename dialog, and other
// codes are shown as an error. The session's current character enters at once, while another one
// must first be selected through the session.
void Play(Screen* s) {
    ASSERT_MSG(s->selected[0], "UiChSelect: play without a selected character");
    GcCharacterEntry e;
    GcGetCharacterByName(s->selected, &e);
    if (e.value == UI_CH_SELECT_BLOCK_RENAME) {
        OpenDialog(s, UI_CH_SELECT_RENAME_DLG, UiRenameProc);
        return;
    }
    if (e.value) {
        ShowErrorCode(s, e.value);
        return;
    }
    GcCharacterEntry current;
    GcGetCharacterByName(nullptr, &current);
    if (current.name[0] && SameName(current.name, s->selected)) {
        EnterGame(s);
        return;
    }
    FrameEnable(s->frame, 0);
    // Created before the request is sent, because OnSessionEvent accepts a record event only when
    // it finds this child.
    FrameCreate(s->frame, 0, UI_CH_SELECT_RECORD_WAIT, DlgNetCancel, 0, nullptr);
    const UiChatActiveMsg chat = {0, 0};
    FrameBroadcast(UI_MSG_CHAT_ACTIVE, reinterpret_cast<uptr>(&chat), 0);
    GcSelectCharacter(s->selected);
}

void RequestDelete(Screen* s, const char16_t* name) {
    char16_t copy[NAME + 1];
    CopyName(copy, name);
    // The wait child goes up while the delete dialog is still reporting, so the dialog's end finds
    // it in OnChildNotify and leaves the screen disabled.
    FrameEnable(s->frame, 0);
    FrameCreate(s->frame, 0, UI_CH_SELECT_DELETE_WAIT, DlgNetCancel, 0, nullptr);
    GcDeleteCharacter(copy);
}

void Create(Screen* s) {
    i32 slot = -1;
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_GET_SELECTION, 0, reinterpret_cast<uptr>(&slot));
    // -1 means the selector is missing or has no choice; the remembered slot is used then.
    if (slot < 0) slot = s->chosenSlot;
    const u32 frame = s->frame;
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_CREATE, uptr(slot), 0);
    if (Alive(frame)) s->selected[0] = 0;
}

void OnDeleted(Screen* s, const char16_t* deleted) {
    const u32 frame = s->frame;
    // The argument points into the event's data and need not be terminated, so a terminated copy
    // is used from here on.
    char16_t name[NAME + 1];
    CopyName(name, deleted);
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_DELETED, reinterpret_cast<uptr>(name), 0);
    if (!Alive(frame)) return;
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_DROP, reinterpret_cast<uptr>(name), 0);
    if (!Alive(frame)) return;
    s->selected[0] = 0;
    UpdateButtons(s);
    HideInfo(s);
    // The others keep their slots: the name stands in for the hidden entry while the order is applied.
    RecordList list;
    // Example: A, B and C are stored as {2, 1, 3}, so B has position 0 and C position 2. With A's
    // name still in the list both keep them, and {1, 3} is saved after its removal. Without it, B
    // would read A's unit and C would read B's, and both would move.
    CharSelectRecord& stand = list.records[list.count++];
    stand = {-1, GcCharacterEntry{}};
    StrCopy(stand.entry.name, name, NAME);
    Collect(s, &list);
    UiChSelectApplySlotOrder(list.records, list.count, PrGetString(UI_CH_PREF_SLOT_ORDER));
    for (u32 i = 0; i < list.count; ++i) {
        if (!SameName(list.records[i].entry.name, name)) continue;
        // For the last record the length is 0 and nothing is moved.
        std::memmove(&list.records[i], &list.records[i + 1], (list.count - i - 1) * sizeof(CharSelectRecord));
        --list.count;
        break;
    }
    SaveSlotOrder(list);
    // Collect counted the deleted name as well.
    if (s->listedCount) --s->listedCount;
    // With no characters left the parent is asked for creation at slot 0; if the screen outlives
    // that, the list is still rebuilt below.
    if (!s->listedCount) {
        Select(s, nullptr, false);
        if (!Alive(frame)) return;
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_CREATE, 0, 0);
        if (!Alive(frame)) return;
    }
    Rebuild(s, s->sortMode);
}

void OnRenamed(Screen* s, const UiChRenameNames* names) {
    if (!names) return;
    char16_t oldName[NAME + 1], newName[NAME + 1];
    // Both names are copied before anything else is shown or sent, since the argument comes from
    // the dialog that is reporting.
    CopyName(oldName, names->oldName);
    CopyName(newName, names->newName);
    // The pair's names fill their 20 units; a full-length one has no terminator there.
    UiChRenameNames pair;
    std::memcpy(pair.oldName, oldName, sizeof pair.oldName);
    std::memcpy(pair.newName, newName, sizeof pair.newName);
    HideInfo(s);
    ShowInfo(s, newName);
    StrCopy(s->selected, newName, UI_CH_SELECT_NAME_CHARS);
    const u32 frame = s->frame;
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_RENAMED, reinterpret_cast<uptr>(&pair), 0);
    if (!Alive(frame)) return;
    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
        FrameSendMsg(selector, UI_CH_SELECTOR_RENAME, reinterpret_cast<uptr>(&pair), 0);
}

// An allowance equal to the number used leaves no rename: 2 against 2 disables the button and
// turns it transparent at once. At creation enableOtherwise is false, so a button with renames
// left stays as it was made.
void UpdateRenameButton(Screen* s, bool enableOtherwise) {
    const u32 rename = Child(s, UI_CH_SELECT_RENAME);
    if (!rename) return;
    if (GcGetAccountFeature(UI_CH_SELECT_FEATURE_RENAMES) == GcGetRenamesUsed()) {
        FrameEnable(rename, 0);
        FrameFade(rename, FADE_FROM_START, 0, 0, 0);
    } else if (enableOtherwise) {
        FrameEnable(rename, 1);
        FrameFade(rename, FADE_FROM_START, 1, 1, 0);
    }
}

void OnAccountData(Screen* s) {
    const u32 frame = s->frame;
    u32 total = SlotTotal();
    // The same cap as in Collect, so that added cards do not exceed what a rebuild would show.
    if (total > UI_CH_SELECT_MAX_RECORDS) total = UI_CH_SELECT_MAX_RECORDS;
    // With 4 slots, 4 cards and a new total of 6, two empty cards are added. If 5 characters
    // already fill 5 cards on 4 slots, the loop starts at recordCount and adds only one.
    if (total > s->slotTotal) {
        // Bought slots appear as empty cards at the end; the list is not rebuilt.
        for (u32 i = s->slotTotal > s->recordCount ? s->slotTotal : s->recordCount; i < total; ++i) {
            FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_ANNOUNCE, 0, 0);
            if (!Alive(frame)) return;
            const CharSelectorEntry empty = {nullptr, nullptr};
            if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR))
                FrameSendMsg(selector, UI_CH_SELECTOR_ADD, reinterpret_cast<uptr>(&empty), 0);
            ++s->recordCount;
        }
    }
    UpdateRenameButton(s, true);
    // Comes last because it overwrites slotTotal, whose old value the comparison above needs.
    SetSlotText(s);
}

void OnSessionEvent(Screen* s, const FrameAppEvent* e) {
    if (!e) return;
    // The result is the first word of the data. An event too short to hold it is treated below as
    // cancelled and shows no error.
    const u32* result = e->size >= 4 ? static_cast<const u32*>(e->data) : nullptr;
    switch (e->type) {
        case EVENT_ACCOUNT_DATA:
            OnAccountData(s);
            return;
        case EVENT_CREATED:
            Rebuild(s, s->sortMode);
            return;
        case EVENT_RECORD: {
            const u32 wait = Child(s, UI_CH_SELECT_RECORD_WAIT);
            if (!wait) return;  // not ours
            // The wait is removed and the frame enabled before the outcome is handled, because
            // UpdateButtons reads the frame's state when a rebuild follows.
            FrameDestroy(wait);
            FrameEnable(s->frame, 1);
            const u32 code = result ? *result : RESULT_CANCELLED;
            if (code == RESULT_OK) {
                if (s->selected[0]) EnterGame(s);
            } else if (code != RESULT_CANCELLED) {
                ShowSessionError(s, *e);
            }
            return;
        }
        case EVENT_DELETED: {
            const u32 wait = Child(s, UI_CH_SELECT_DELETE_WAIT);
            if (!wait) return;  // not ours
            FrameDestroy(wait);
            FrameEnable(s->frame, 1);
            const u32 code = result ? *result : RESULT_CANCELLED;
            if (code == RESULT_OK) {
                if (e->size < DELETE_RECORD_BYTES) {
                    LogPrintA(2, "UiChSelect: a delete result of %u bytes without its name", e->size);
                    Rebuild(s, s->sortMode);
                    return;
                }
                // The name starts right after the 4-byte result, and the size test above covers
                // its full length.
                OnDeleted(s, reinterpret_cast<const char16_t*>(static_cast<const u8*>(e->data) + 4));
            } else if (code != RESULT_CANCELLED) {
                ShowSessionError(s, *e);
            }
            return;
        }
        default:
            return;  // other events are other screens'
    }
}

// ---- Children -----------------------------------------------------------------------------------------

void OnChildNotify(Screen* s, const FrameNotify* n) {
    const u32 frame = s->frame;
    if (n->code == CTL_NOTIFY_MAIN && n->childId != UI_CH_SELECT_TITLE) {
        UiPlayClick();
        if (!Alive(frame)) return;
    }
    switch (n->childId) {
        case UI_CH_SELECT_PLAY_BTN:
        case UI_CH_SELECT_PLAY_NO_CHAR:
            if (n->code == CTL_NOTIFY_MAIN) Play(s);
            return;
        case UI_CH_SELECT_CREATE:
        case UI_CH_SELECT_CREATE_NO_CHAR:
            if (n->code == CTL_NOTIFY_MAIN) Create(s);
            return;
        case UI_CH_SELECT_DELETE:
            if (n->code != CTL_NOTIFY_MAIN) return;
            ASSERT_MSG(s->selected[0], "UiChSelect: delete without a selected character");
            OpenDialog(s, UI_CH_SELECT_DELETE_DLG, UiChDeleteProc);
            return;
        case UI_CH_SELECT_RENAME:
            if (n->code != CTL_NOTIFY_MAIN) return;
            ASSERT_MSG(s->selected[0], "UiChSelect: a paid rename without a selected character");
            OpenDialog(s, UI_CH_SELECT_PAID_RENAME_DLG, UiPaidRenameProc);
            return;
        case UI_CH_SELECT_LOGOUT:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_LOGOUT, 0, 0);
            return;
        case UI_CH_SELECT_EDIT_ACCOUNT:
            if (n->code == CTL_NOTIFY_MAIN)
                FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_ACCOUNT_EDITOR, 0, 0);
            return;
        case UI_CH_SELECT_DELETE_DLG:
        case UI_CH_SELECT_PAID_RENAME_DLG:
        case UI_CH_SELECT_RENAME_DLG:
            // The screen stays disabled while one of its dialogs is up.
            if (n->code == FRAME_NOTIFY_CREATED) {
                FrameEnable(frame, 0);
            } else if (n->code == FRAME_NOTIFY_DESTROYED) {
                // A dialog that started a request goes while its wait is up: the screen stays disabled.
                if (!Child(s, UI_CH_SELECT_DELETE_WAIT) && !Child(s, UI_CH_SELECT_RECORD_WAIT))
                    FrameEnable(frame, 1);
            } else if (n->code == UI_CH_DLG_NOTIFY_DONE) {
                // The meaning of arg depends on the sender: a name from the delete dialog, a pair
                // of names from either rename dialog.
                if (n->childId == UI_CH_SELECT_DELETE_DLG)
                    RequestDelete(s, reinterpret_cast<const char16_t*>(n->arg));
                else
                    OnRenamed(s, reinterpret_cast<const UiChRenameNames*>(n->arg));
            }
            return;
        case UI_CH_SELECT_RECORD_WAIT:
            // This only asks for the cancellation; the wait child stays until the event arrives in
            // OnSessionEvent.
            if (n->code == CTL_NOTIFY_SECOND) GcCancelRequest(KIND_RECORD);
            return;
        case UI_CH_SELECT_DELETE_WAIT:
            if (n->code == CTL_NOTIFY_SECOND) GcCancelRequest(KIND_DELETE);
            return;
        case UI_CH_SELECT_SELECTOR: {
            if (n->code != UI_CH_SELECTOR_NOTIFY_CHOSEN) return;
            const auto* chosen = reinterpret_cast<const CharSelectorChosen*>(n->arg);
            if (!chosen) return;
            // Index and activation are read before Select, which sends messages to the parent and
            // to the selector that supplied this record.
            const i32 slot = static_cast<i32>(chosen->index);
            const bool activated = chosen->activated != 0;
            Select(s, chosen->name, true);
            if (!Alive(frame)) return;
            s->chosenSlot = slot < 0 ? 0 : slot;
            if (activated) {
                // An activated card works through the button: Play for a character, Create for a
                // free slot.
                const u32 button = Child(s, s->selected[0] ? UI_CH_SELECT_PLAY_BTN : UI_CH_SELECT_CREATE);
                if (button) FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0);
            }
            return;
        }
        case UI_CH_SELECT_SORT:
            if (n->code != CTL_NOTIFY_MAIN) return;
            // Stored before the rebuild, so the mode is kept even if the rebuild ends the screen.
            PrSetChoice(UI_CH_PREF_SORT_ORDER, i32(n->arg));
            Rebuild(s, u32(n->arg));
            return;
        default:
            return;
    }
}

// Must run before the first Rebuild, which fills the selector and sets the buttons and the slot
// label created here.
void CreateChildren(Screen* s) {
    const u32 f = s->frame;
    FrameCreate(f, TITLE_STYLE, UI_CH_SELECT_TITLE, UiCtlTitleTextProc,
                reinterpret_cast<uptr>(TextMake(TEXT_TITLE)), u"Title");
    for (const ChildSpec& b : BUTTONS)
        FrameCreate(f, b.style, b.id, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(b.text)), b.name);
    const u32 status = FrameCreate(f, 0, UI_CH_SELECT_STATUS, UiCtlDropListProc, 0, u"StatusOverride");
    for (const auto& item : STATUS_ITEMS) CtlDropListAddItem(status, TextMake(item[0]), item[1]);
    FrameSendMsg(status, CTL_DROPLIST_SELECT, 0, 0);
    const u32 selector = FrameCreate(f, 0, UI_CH_SELECT_SELECTOR, UiChSelectorProc, 0, u"Selector");
    FrameSetLayer(selector, SELECTOR_LAYER);
    const u32 sort = FrameCreate(f, SORT_STYLE, UI_CH_SELECT_SORT, UiChSortPanelProc, 0, u"Sort");
    FrameSetLayer(sort, SORT_LAYER);
    const u32 slots = FrameCreate(f, SLOT_COUNT_STYLE, UI_CH_SELECT_SLOT_COUNT, CtlTextProc, 0, u"SlotCount");
    FrameSendMsg(slots, CTL_TEXT_SET_STYLE_WORD, SLOT_TEXT_STYLE_WORD, 0);
}

void OnCreate(Screen* s) {
    const u32 frame = s->frame;
    FrameSetMouseFlags(frame, 0, SCREEN_MOUSE_ALL);
    CreateChildren(s);
    UpdateRenameButton(s, false);
    s->selected[0] = 0;
    Rebuild(s, u32(PrGetOption(UI_CH_PREF_SORT_ORDER)));
    if (!Alive(frame)) return;
    FrameFade(frame, FADE_FROM_START, 0, 1, FADE_SECONDS);
    // An account without characters goes straight to creation.
    if (!s->listedCount)
        if (const u32 create = Child(s, UI_CH_SELECT_CREATE)) FrameSendMsg(create, CTL_BTN_ACTIVATE, 0, 0);
    if (!Alive(frame)) return;
    FrameApplyForm(frame, FORM);
    // Subscribed last, since the steps above read the session's state directly and can return
    // early when the screen goes.
    FrameSubscribe(frame, UI_MSG_ACCOUNT_DATA_CHANGED);
    FrameSubscribe(frame, FRAME_MSG_APP_EVENT);
}

}  // namespace

// ---- Order --------------------------------------------------------------------------------------------

int UiChSelectCompareName(const CharSelectRecord* a, const CharSelectRecord* b) {
    return StrCmp(a->entry.name, b->entry.name, NAME);
}

// Free slots come last, and names decide within a group. With Ada (pvp 0), Bo (pvp 1), an
// unreadable Cy and a free slot, the order is Bo, Ada, Cy, free slot.
int UiChSelectCompareGroup(const CharSelectRecord* a, const CharSelectRecord* b) {
    const bool emptyA = Empty(a), emptyB = Empty(b);
    if (emptyA || emptyB) return emptyA == emptyB ? 0 : (emptyA ? 1 : -1);
    CharSummary sa{}, sb{};
    const bool readA = ReadSummary(a, &sa), readB = ReadSummary(b, &sb);
    // Either side unreadable sorts after a readable one, so the order is the same from both sides.
    if (readA != readB) return readA ? -1 : 1;
    if (readA && (sa.pvp != 0) != (sb.pvp != 0)) return sa.pvp ? -1 : 1;
    return UiChSelectCompareName(a, b);
}

// Positions are distinct after UiChSelectApplySlotOrder, so it does not matter that the sort can
// swap equal records.
int UiChSelectComparePosition(const CharSelectRecord* a, const CharSelectRecord* b) {
    return a->position < b->position ? -1 : (a->position > b->position ? 1 : 0);
}

// Sorts in place with its own stack of ranges. The pivot waits at lo while records lo + 1 to last
// collect those that compare below it. The sort is not stable, so equal records can change places.
void UiChSelectQuickSort(CharSelectRecord* records, u32 count, UiChSelectCompare compare) {
    if (count < 2) return;
    ASSERT_MSG(records && compare, "UiChSelect: a sort without records or comparison");
    // The smaller part is taken first, so the stack never holds more than log2(count) + 1 ranges.
    struct Range {
        u32 lo, hi;  // inclusive
    };
    // Ample for the type: by that rule a 32-bit count needs at most 33 ranges.
    Range stack[64];
    u32 top = 0;
    stack[top++] = {0, count - 1};
    while (top) {
        const Range r = stack[--top];
        if (r.lo >= r.hi) continue;
        // Taking the middle as pivot splits an already sorted list evenly, and adding half the
        // distance to lo cannot overflow the way lo + hi could.
        const u32 mid = r.lo + (r.hi - r.lo) / 2;
        std::swap(records[r.lo], records[mid]);
        u32 last = r.lo;
        // Example with D, B, A, E, C: the pivot A moves to the front and nothing compares below
        // it, so last stays 0 and just the right range 1 to 4 remains. There the pivot D ends at
        // index 3, leaving C, B on its left and E on its right.
        for (u32 i = r.lo + 1; i <= r.hi; ++i)
            if (compare(&records[i], &records[r.lo]) < 0) std::swap(records[++last], records[i]);
        std::swap(records[r.lo], records[last]);
        // When last is 0, last - 1 would wrap to a huge index; leftReal is false then and the
        // range is not pushed.
        const Range left = {r.lo, last ? last - 1 : 0}, right = {last + 1, r.hi};
        const bool leftReal = last > r.lo, rightReal = last < r.hi;
        const u32 leftSize = leftReal ? last - r.lo : 0, rightSize = rightReal ? r.hi - last : 0;
        ASSERT_MSG(top + 2 <= sizeof stack / sizeof stack[0], "UiChSelect: sort stack overflow");
        if (leftSize > rightSize) {
            if (leftReal) stack[top++] = left;
            if (rightReal) stack[top++] = right;
        } else {
            if (rightReal) stack[top++] = right;
            if (leftReal) stack[top++] = left;
        }
    }
}

// Gives each record a distinct position from 0 to count - 1; unit k of order is record k's
// position plus 1. With 4 records and {2, 2, 9}, the first gets 1, while the repeated 2 and the 9
// are rejected and make the result true. The others then fill the free positions 0, 2 and 3.
bool UiChSelectApplySlotOrder(CharSelectRecord* records, u32 count, const char16_t* order) {
    ASSERT_MSG(count <= UI_CH_SELECT_MAX_RECORDS, "UiChSelect: more records than slots");
    bool taken[UI_CH_SELECT_MAX_RECORDS] = {};
    bool inconsistent = false;
    u32 units = 0;
    if (order)
        while (units < PR_STRING_CHARS && order[units]) ++units;
    // Positions from an earlier use are cleared, as -1 marks the records still to be placed below.
    for (u32 k = 0; k < count; ++k) records[k].position = -1;
    for (u32 k = 0; k < units && k < count; ++k) {
        const u32 p = u32(order[k]) - 1;
        if (p < count && !taken[p]) {
            records[k].position = i32(p);
            taken[p] = true;
        } else {
            inconsistent = true;
        }
    }
    u32 cursor = 0;
    for (u32 k = 0; k < count; ++k) {
        // Records beyond the end of the string arrive here too and take the lowest free position,
        // which does not count as inconsistent. There are as many positions as records, so one is
        // free for each record left.
        if (records[k].position >= 0) continue;
        while (cursor < count && taken[cursor]) ++cursor;
        ASSERT_MSG(cursor < count, "UiChSelect: no free slot position left");
        records[k].position = i32(cursor);
        taken[cursor++] = true;
    }
    return inconsistent;
}

// The reverse of UiChSelectApplySlotOrder. It stops at the first free slot's record, so characters
// must stand before the padding. Positions are stored plus 1 because a unit of 0 ends the string,
// and that end needs one unit more than count.
void UiChSelectBuildSlotOrder(const CharSelectRecord* records, u32 count, char16_t* out, u32 capacity) {
    ASSERT_MSG(out && capacity > count, "UiChSelect: no room for the slot order");
    u32 n = 0;
    for (; n < count && !Empty(&records[n]); ++n) {
        // Equality is allowed because OnDeleted removes a record without renumbering: of 5
        // records, the 4 left can still include position 4.
        ASSERT_MSG(records[n].position >= 0 && u32(records[n].position) <= count,
                   "UiChSelect: a slot position above the record count");
        out[n] = char16_t(records[n].position + 1);
    }
    out[n] = 0;
}

// ---- Frame procedures -----------------------------------------------------------------------------------

u32 UiChSelectProc(const FrameMsg* msg, uptr value, uptr out) {
    Screen* s = msg->instance ? reinterpret_cast<Screen*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            s = new (MemAlloc(sizeof(Screen), MEM_FLAG_ZERO, "UiChSelect", __LINE__)) Screen{};
            s->frame = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(s);
            // The instance is stored first, because creating children and notifying can lead back
            // into this procedure, which ignores most messages while it has no Screen.
            OnCreate(s);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (s) FrameObjectDestroy<Screen>(msg);
            break;
        default:
            if (!s) break;
            switch (msg->code) {
                case UI_CH_SELECT_GET_CHOSEN_SLOT:
                    if (out) *reinterpret_cast<i32*>(out) = s->chosenSlot;
                    return u32(s->chosenSlot);
                case UI_CH_SELECT_PLAY:
                    // The name must not be empty here, as Play asserts a selection.
                    Select(s, reinterpret_cast<const char16_t*>(value), false);
                    Play(s);
                    return 0;
                case UI_CH_SELECT_SELECT:
                    Select(s, reinterpret_cast<const char16_t*>(value), false);
                    return 0;
                case UI_MSG_ACCOUNT_DATA_CHANGED:
                    OnAccountData(s);
                    return 0;
                case FRAME_MSG_APP_EVENT:
                    OnSessionEvent(s, reinterpret_cast<const FrameAppEvent*>(value));
                    return 0;
                case FRAME_MSG_CHILD_NOTIFY:
                    OnChildNotify(s, reinterpret_cast<const FrameNotify*>(value));
                    return 0;
                case FRAME_MSG_ENABLED:
                    UpdateButtons(s);
                    break;
                case FRAME_MSG_SHOWN:
                    if (const u32 selector = Child(s, UI_CH_SELECT_SELECTOR)) FrameShow(selector, u32(value));
                    break;
                case FRAME_MSG_REPAINTED: {
                    const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
                    if (m->mask & 1) {
                        const float size[2] = {m->contentWidth, m->contentHeight};
                        UiArtDrawHeaderBand(msg->frameId, size, 0);
                    }
                    break;
                }
                default:
                    break;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Holds a label and a drop list and keeps no state of its own; the chosen mode lives in the
// preference and in Screen.
u32 UiChSortPanelProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 list = FrameCreate(f, SORT_LIST_STYLE, SORT_LIST, UiCtlDropListProc, 0, nullptr);
            for (u32 text : SORT_ITEMS) CtlDropListAddItem(list, TextMake(text), 0);
            const i32 mode = PrGetOption(UI_CH_PREF_SORT_ORDER);
            // A stored mode that names no item is not sent to the list.
            if (mode >= 0 && u32(mode) < sizeof SORT_ITEMS / sizeof SORT_ITEMS[0])
                FrameSendMsg(list, CTL_DROPLIST_SELECT, u32(mode), 0);
            const u32 label = FrameCreate(f, SORT_LABEL_STYLE, SORT_LABEL, CtlTextProc,
                                          reinterpret_cast<uptr>(TextMake(TEXT_SORT_LABEL)), nullptr);
            FrameSetTextStyle(label, SORT_LABEL_TEXT_STYLE);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
            MarginsPlaceFrame(FrameGetChild(f, SORT_LABEL), SORT_LABEL_PLACE, &box, nullptr);
            // Leaves half a text height between label and list, 8 for a text height of 16, before
            // the list is placed in the same box.
            MarginsShrinkRect(MARGINS_LEFT, &box, FrameGetTextHeight(f) / 2);
            MarginsPlaceFrame(FrameGetChild(f, SORT_LIST), SORT_LIST_PLACE, &box, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            FrameRect box = {0, 0, m->width, m->height};
            float total[2] = {0, 0};
            MarginsMeasureFrame(FrameGetChild(f, SORT_LABEL), SORT_LIST_PLACE, &box, total, nullptr);
            MarginsShrinkRect(MARGINS_LEFT, &box, FrameGetTextHeight(f) / 2);
            MarginsMeasureFrame(FrameGetChild(f, SORT_LIST), SORT_LIST_PLACE, &box, total, nullptr);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Passed on from the panel's own frame, so the screen sees the list's code and
            // argument under the id UI_CH_SELECT_SORT.
            if (n->childId == SORT_LIST && n->code > SORT_FORWARD_ABOVE)
                return FrameNotifyParent(f, n->code, n->arg, n->data);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
