// The key bindings page of the options window: the actions, the keys bound to the selected one, a
// field that captures the next key pressed, and assign, remove, defaults and revert. Every change
// is saved at once.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/PrApi.h"
#include "Text/ConstKey.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/DlgOpt.h"

namespace {

// Edits a private copy of the player's key map, a table indexed by key whose entry is the action
// that key triggers. DlgKeyProc builds the page, and KeyNotify turns child notifications into
// changes of g_key, the state shared by the page's functions. A press in the capture field travels
// through DlgKeyCaptureProc and its notification to KeyUpdate, which decides whether it can be
// assigned. Assign, Remove, Defaults and Revert first change the working table, then refresh the
// controls, then hand the whole table to PrSetKeyMap. KeyBuild must run before the rest, because
// children are looked up through g_key.page.
constexpr u32 KEY_HEADER_TEXT = 38703;
constexpr u32 KEY_HEADER_TEXT_STYLE = 8;
constexpr u32 KEY_ACTIONS_LABEL = 1;
constexpr u32 KEY_ACTIONS_TEXT = 167;
constexpr u32 KEY_KEYS_LABEL = 4;
constexpr u32 KEY_KEYS_TEXT = 169;
constexpr u32 KEY_CAPTURE_LABEL = 6;
constexpr u32 KEY_CAPTURE_TEXT = 168;
constexpr u32 KEY_LABEL_COLOR = 0xFFB8EAFFu;  // red 184, green 234, blue 255
constexpr u32 KEY_VIEW_STYLE = 0x8000;
constexpr u32 KEY_ENTRY_STYLE = 4096;
constexpr u32 KEY_DESCRIPTION_STYLE = 65792;
constexpr u32 KEY_ASSIGN_TEXT = 20;
constexpr u32 KEY_REMOVE_TEXT = 21;
constexpr u32 KEY_DEFAULTS_TEXT = 41930;
constexpr u32 KEY_REVERT_TEXT = 41982;
constexpr u32 KEY_WIDE_BUTTON_STYLE = 0x88100;
constexpr float KEY_COLUMN_LEAST = 162;
constexpr float KEY_COLUMN_BUTTON = 130;
// Fits the signed captured field. In a notification it travels as a uptr, and the cast back to i32
// restores -1.
constexpr i32 KEY_NONE = -1;
// Keys the capture field takes while it has focus, and their registration flags.
constexpr u32 KEY_CAPTURE_ESCAPE = 9;
// An inclusive range of twelve codes, 32 to 43, which includes the three Tab, Enter and Backspace
// style codes below it only where their numbers fall inside, and they do not.
constexpr u32 KEY_CAPTURE_FIRST = 32;
constexpr u32 KEY_CAPTURE_LAST = 43;
constexpr u32 KEY_CAPTURE_BACKSPACE = 18;
constexpr u32 KEY_CAPTURE_ENTER = 20;
constexpr u32 KEY_CAPTURE_TAB = 22;

// Reset as a whole when a page is created and again when it is destroyed, so nothing carries over
// from one page to the next.
struct KeyState {
    u32 page = 0;
    // Indexed by key. An entry in the action range binds the key; Remove writes the key's own code
    // instead.
    u32 working[CONST_KEY_COUNT];
    // Copied once in KeyBuild and left alone until the page closes, so Revert goes back past
    // changes already saved.
    u32 opening[CONST_KEY_COUNT];
    i32 captured = KEY_NONE;
    u32 action = 0;  // 0 none
};
// Stays at 0 or 1: g_key can describe a single page, and the asserts on creation and destruction
// hold to that.
u32 g_keyPages = 0;
KeyState g_key;

// The action a key triggers, 0 when none: the map comes from the server, so anything but an
// action code counts as nothing.
u32 KeyTrigger(const u32* table, u32 key) {
    // The key is not range-checked here, so callers must keep it below CONST_KEY_COUNT. Both ends
    // of the action range count as actions.
    const u32 entry = table[key];
    return entry >= CONST_KEY_ACTION_FIRST && entry <= CONST_KEY_ACTION_LAST ? entry : 0;
}

// Compares raw entries, not what they trigger: 0 in one table and a key's own code in the other
// count as different even if neither is an action.
bool KeySame(const u32* a, const u32* b) {
    return std::memcmp(a, b, sizeof(u32) * CONST_KEY_COUNT) == 0;
}

u32 KeyChild(u32 id) {
    return FrameGetChild(g_key.page, id);
}

void KeySave() {
    PrSetKeyMap(CONST_KEY_COUNT, g_key.working);
}

// The user word carries the key, which is how KeyRemove gets from a selected row back to a table
// entry.
void KeyAddRow(u32 list, u32 key) {
    CtlListCell c = {};
    c.flags = CTL_LIST_CELL_USER | CTL_LIST_CELL_TEXT;
    c.user = key;
    c.row = -1;
    c.text = const_cast<char16_t*>(ConstKeyGetName(key));
    FrameSendMsg(list, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&c), 0);
}

// Scans the whole table, since several keys may trigger one action. Remove is switched off because
// the rebuilt list has no row chosen, and KeyRemove asserts that there is one.
void KeyRefill() {
    ASSERT_MSG(g_key.action, "DlgKey: no action selected");
    const u32 list = KeyChild(DLG_KEY_KEYS);
    FrameSendMsg(list, CTL_LIST_CLEAR, 0, 0);
    for (u32 k = 0; k < CONST_KEY_COUNT; ++k)
        if (KeyTrigger(g_key.working, k) == g_key.action) KeyAddRow(list, k);
    FrameEnable(KeyChild(DLG_KEY_REMOVE), 0);
}

// Stores the captured key and brings the text and buttons into line with it. Pass true for buttons
// after the working table changed, as Defaults and Revert depend on the table and not on the
// captured key.
void KeyUpdate(i32 key, bool buttons) {
    g_key.captured = key;
    if (buttons) {
        FrameEnable(KeyChild(DLG_KEY_DEFAULTS), KeySame(g_key.working, ConstKeyGetDefaultMap()) ? 0 : 1);
        FrameEnable(KeyChild(DLG_KEY_REVERT), KeySame(g_key.working, g_key.opening) ? 0 : 1);
    }
    const bool none = key == KEY_NONE;
    // With no key, 0 is a harmless placeholder: the tests of none below come before any table
    // lookup.
    const u32 k = none ? 0 : static_cast<u32>(key);
    // A key that already triggers the selected action cannot be assigned again, which also keeps
    // KeyAssign from adding a second row for it. The order of the tests matters, as the range
    // check must precede the lookup.
    const bool assignable = !none && k < CONST_KEY_NONE && KeyTrigger(g_key.working, k) != g_key.action;
    FrameEnable(KeyChild(DLG_KEY_ASSIGN), assignable ? 1 : 0);
    const u32 text = KeyChild(DLG_KEY_CAPTURED);
    if (none || k >= CONST_KEY_COUNT) {
        CtlTextSetText(text, TextMake(DLG_KEY_NOTHING_TEXT));
        return;
    }
    // Reads the working table, so the text tells what the key does after the edits made on this
    // page.
    const u32 action = KeyTrigger(g_key.working, k);
    const TextWord* does = action ? ConstKeyGetName(action) : TextMake(DLG_KEY_DOES_NOTHING_TEXT);
    CtlTextSetText(text, TextMakeArgs(DLG_KEY_DOES_TEXT, TEXT_ARG_CODED1, does, TEXT_ARG_END));
}

// The action must be stored first, because KeyRefill and KeyUpdate both read it. The captured key
// is kept, so a user can press a key and then pick the action for it.
void KeySelect(u32 action) {
    g_key.action = action;
    CtlTextSetText(KeyChild(DLG_KEY_DESCRIPTION), ConstKeyGetSpecialName(action));
    KeyRefill();
    KeyUpdate(g_key.captured, false);
}

// Moves the highlight in the list without touching g_key. An entry that is not visible yet is left
// alone; KeyNotify calls again once its text is decoded.
void KeyShowSelected(u32 action) {
    const u32 list = CtlViewGetContent(KeyChild(DLG_KEY_ACTIONS));
    const u32 entry = CtlFrameListGetChild(list, action);
    u32 current = 0;
    if (CtlSelListGetSelection(list, &current) && current == action) return;
    if (entry && FrameIsVisible(entry)) CtlSelListSelect(list, action);
}

// Needs both a selected action and a captured key. A key has one table entry, so assigning it
// takes it away from the action it triggered before, while other keys of the selected action stay
// bound.
void KeyAssign() {
    const u32 a = g_key.action;
    ASSERT_MSG(a, "DlgKey: assigning without an action");
    ASSERT_MSG(g_key.captured >= 0 && g_key.captured < static_cast<i32>(CONST_KEY_COUNT),
               "DlgKey: assigning without a key");
    const u32 k = static_cast<u32>(g_key.captured);
    g_key.working[k] = a;
    // One added row is enough, because Assign is enabled only for a key that is not yet in this
    // list.
    KeyAddRow(KeyChild(DLG_KEY_KEYS), k);
    CtlEditSetText(KeyChild(DLG_KEY_CAPTURE), u"");
    // Runs after the table write so that Defaults and Revert are judged by the new table, and with
    // no key so that Assign goes off.
    KeyUpdate(KEY_NONE, true);
    KeySave();
}

void KeyRemove() {
    const u32 list = KeyChild(DLG_KEY_KEYS);
    // Starts at -1 so the assert below also catches a list that reports no selection.
    i32 row = -1;
    FrameSendMsg(list, CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&row), 0);
    ASSERT_MSG(row >= 0, "DlgKey: removing without a selected key");
    CtlListCell c = {};
    c.flags = CTL_LIST_CELL_USER;
    c.row = row;
    FrameSendMsg(list, CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&c), 0);
    ASSERT_MSG(c.user < CONST_KEY_COUNT, "DlgKey: a key row beyond the key table");
    // The key's own code marks it as unbound: KeyTrigger returns 0 for it as long as that code
    // lies outside the action range.
    g_key.working[c.user] = c.user;
    FrameSendMsg(list, CTL_LIST_REMOVE_ROW, static_cast<uptr>(row), 0);
    FrameEnable(KeyChild(DLG_KEY_REMOVE), 0);
    // The removed key may be the captured one. Its text then changes to doing nothing, and Assign
    // becomes available again.
    KeyUpdate(g_key.captured, true);
    KeySave();
}

// Serves both Defaults and Revert. The source must not be the working table itself, since memcpy
// does not allow overlap. The selected action and captured key stay, but their list, text and
// buttons are worked out anew.
void KeyReplace(const u32* table) {
    std::memcpy(g_key.working, table, sizeof g_key.working);
    KeyRefill();
    KeyUpdate(g_key.captured, true);
    KeySave();
}

// A null text creates an empty label, to be filled later through CtlTextSetText.
u32 KeyText(u32 frame, u32 id, u32 style, const TextWord* text) {
    return FrameCreate(frame, style, id, CtlTextProc, reinterpret_cast<uptr>(text), nullptr);
}

void KeyColoured(u32 frame, u32 id, u32 style, const TextWord* text) {
    const u32 t = KeyText(frame, id, style, text);
    FrameSendMsg(t, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&KEY_LABEL_COLOR), 0);
}

u32 KeyButton(u32 frame, u32 id, u32 style, u32 text) {
    return FrameCreate(frame, style, id, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(text)), nullptr);
}

// Sets up the state before creating children, then selects the first action at the end, when the
// controls that KeySelect writes to exist.
void KeyBuild(u32 frame) {
    ASSERT_MSG(g_keyPages == 0, "DlgKey: a second key page");
    ++g_keyPages;
    g_key = KeyState{};
    g_key.page = frame;
    // Working on a copy means edits reach the preferences through KeySave alone.
    std::memcpy(g_key.working, PrGetKeyMap(), sizeof g_key.working);
    std::memcpy(g_key.opening, g_key.working, sizeof g_key.opening);
    g_key.captured = KEY_NONE;

    FrameSetTextStyle(KeyText(frame, 0, 0, TextMake(KEY_HEADER_TEXT)), KEY_HEADER_TEXT_STYLE);
    KeyColoured(frame, KEY_ACTIONS_LABEL, 0, TextMake(KEY_ACTIONS_TEXT));
    const u32 view = FrameCreate(frame, KEY_VIEW_STYLE, DLG_KEY_ACTIONS, UiCtlViewProc, 0, nullptr);
    CtlViewSetContent(view, 0, CtlSelListProc, 0);
    const u32 list = CtlViewGetContent(view);
    // The child id is the action code itself, so entries can be looked up by action and their
    // notifications name the action directly, whatever order the sort gives them.
    for (u32 a = CONST_KEY_ACTION_FIRST; a <= CONST_KEY_ACTION_LAST; ++a)
        CtlFrameListAdd(list, KEY_ENTRY_STYLE, a, UiCtlSelectableTextProc, reinterpret_cast<uptr>(ConstKeyGetName(a)));
    CtlFrameListSetSortProc(list, CtlTextSelectableSortProc);
    CtlFrameListSort(list);
    KeyText(frame, DLG_KEY_DESCRIPTION, KEY_DESCRIPTION_STYLE, nullptr);
    KeyColoured(frame, KEY_KEYS_LABEL, 0, TextMake(KEY_KEYS_TEXT));
    FrameCreate(frame, 0, DLG_KEY_KEYS, UiCtlListProc, 0, nullptr);
    KeyColoured(frame, KEY_CAPTURE_LABEL, 0, TextMake(KEY_CAPTURE_TEXT));
    KeyColoured(frame, DLG_KEY_CAPTURED, KEY_DESCRIPTION_STYLE, nullptr);
    FrameCreate(frame, 0, DLG_KEY_CAPTURE, DlgKeyCaptureProc, 0, nullptr);
    KeyButton(frame, DLG_KEY_ASSIGN, 0, KEY_ASSIGN_TEXT);
    KeyButton(frame, DLG_KEY_REMOVE, 0, KEY_REMOVE_TEXT);
    KeyButton(frame, DLG_KEY_DEFAULTS, KEY_WIDE_BUTTON_STYLE, KEY_DEFAULTS_TEXT);
    // Starts disabled because the working and opening tables have just been made equal.
    FrameEnable(KeyButton(frame, DLG_KEY_REVERT, KEY_WIDE_BUTTON_STYLE, KEY_REVERT_TEXT), 0);
    KeySelect(CONST_KEY_ACTION_FIRST);
    // Has an effect here only if the entry is already visible; otherwise the decode notification
    // in KeyNotify completes it.
    KeyShowSelected(CONST_KEY_ACTION_FIRST);
}

void KeyNotify(const FrameNotify* n) {
    switch (n->childId) {
        case DLG_KEY_ACTIONS:
            if (n->code == CTL_SELLIST_NOTIFY_SELECTED) {
                const u32 a = static_cast<u32>(n->arg);
                // Ignoring the current action keeps a selection made by KeyShowSelected from
                // refilling the key list again.
                if (a >= CONST_KEY_ACTION_FIRST && a <= CONST_KEY_ACTION_LAST && a != g_key.action) KeySelect(a);
            } else if (n->code == CTL_FRAMELIST_NOTIFY_CHILD && n->arg) {
                // The selected action's entry got its text: it can show the selection now.
                const auto* item = reinterpret_cast<const FrameNotify*>(n->arg);
                // A notification wrapped in another: the list passes on what its entry sent, and
                // the inner child id is the entry's action.
                if (item->code == CTL_TEXTSEL_NOTIFY_DECODED && item->childId == g_key.action)
                    KeyShowSelected(g_key.action);
            }
            break;
        case DLG_KEY_KEYS:
            if (n->code == CTL_LIST_NOTIFY_SELECTED)
                FrameEnable(KeyChild(DLG_KEY_REMOVE), static_cast<i32>(n->arg) != -1 ? 1 : 0);
            break;
        case DLG_KEY_CAPTURE:
            // The table has not changed, so Defaults and Revert need no new comparison.
            if (n->code == DLG_KEY_NOTIFY_CAPTURED) KeyUpdate(static_cast<i32>(n->arg), false);
            break;
        case DLG_KEY_ASSIGN:
            if (n->code == CTL_NOTIFY_MAIN) KeyAssign();
            break;
        case DLG_KEY_REMOVE:
            if (n->code == CTL_NOTIFY_MAIN) KeyRemove();
            break;
        case DLG_KEY_DEFAULTS:
            if (n->code == CTL_NOTIFY_MAIN) KeyReplace(ConstKeyGetDefaultMap());
            break;
        case DLG_KEY_REVERT:
            if (n->code == CTL_NOTIFY_MAIN) KeyReplace(g_key.opening);
            break;
        default:
            break;
    }
}

// Splits the page into two columns below the header. The y axis points up, and placements with
// MARGINS_CONSUME_Y shorten the rectangle they are given, so the order of calls is the order from
// top to bottom.
void KeyLayout(u32 frame, float width, float height) {
    FrameRect box = {0, 0, width, height};
    MarginsPlaceFrame(FrameGetChild(frame, 0), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y, &box, nullptr);
    // The right column is as wide as its widest label, at least 162 and at most the page. Label
    // widths of 140, 180 and 120 on a page 600 wide give 180, leaving 420 for the left column.
    float column = KEY_COLUMN_LEAST;
    for (const u32 id : {KEY_KEYS_LABEL, KEY_CAPTURE_LABEL, u32(DLG_KEY_CAPTURED)}) {
        float size[2] = {0, 0};
        const float offered[2] = {width, height};
        FrameCalcSize(size, FrameGetChild(frame, id), offered);
        column = std::max(column, size[0]);
    }
    column = std::min(column, width);
    FrameRect right = {box.right - column, box.bottom, box.right, box.top};
    FrameRect left = {box.left, box.bottom, box.right - column, box.top};
    constexpr u32 ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    MarginsRequest fixedWidth = {MARGINS_REQ_FIXED_WIDTH, KEY_COLUMN_BUTTON, 0, 0, 0, 0, 0};
    MarginsPlaceFrame(FrameGetChild(frame, KEY_KEYS_LABEL), ROW, &right, nullptr);
    for (const u32 id : {DLG_KEY_REVERT, DLG_KEY_DEFAULTS, DLG_KEY_REMOVE, DLG_KEY_ASSIGN}) {
        MarginsRequest r = fixedWidth;
        MarginsPlaceFrame(FrameGetChild(frame, id), MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y, &right, &r);
    }
    const float line = FrameGetTextHeight(frame);
    // Room for two and a half lines whatever the text, so the controls below do not move when
    // another key is captured. With a line of 12 that is 30.
    MarginsRequest captured = {MARGINS_REQ_FIXED_HEIGHT, 0, line * 2.5f, 0, 0, 0, 0};
    MarginsPlaceFrame(FrameGetChild(frame, DLG_KEY_CAPTURED), ROW, &right, &captured);
    MarginsPlaceFrame(FrameGetChild(frame, DLG_KEY_CAPTURE), ROW, &right, nullptr);
    MarginsPlaceFrame(FrameGetChild(frame, KEY_CAPTURE_LABEL), ROW, &right, nullptr);
    // Fills what is left of the column, so it has to come after the fixed rows.
    MarginsPlaceFrame(FrameGetChild(frame, DLG_KEY_KEYS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &right, nullptr);
    MarginsPlaceFrame(FrameGetChild(frame, KEY_ACTIONS_LABEL), ROW, &left, nullptr);
    MarginsRequest description = {MARGINS_REQ_FIXED_HEIGHT, 0, line * 4.5f, 0, 0, 0, 0};
    MarginsPlaceFrame(FrameGetChild(frame, DLG_KEY_DESCRIPTION), ROW, &left, &description);
    MarginsPlaceFrame(FrameGetChild(frame, DLG_KEY_ACTIONS), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &left, nullptr);
}

}  // namespace

// Creation and destruction also go on to the default handler, while notifications and layout end
// here.
u32 DlgKeyProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            KeyBuild(msg->frameId);
            break;
        case FRAME_MSG_DESTROY:
            ASSERT_MSG(g_keyPages == 1, "DlgKey: a key page closed twice");
            --g_keyPages;
            g_key = KeyState{};
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            // Once destruction has reset the page to 0, late notifications from its children no
            // longer match and are dropped.
            if (msg->frameId == g_key.page) KeyNotify(reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            KeyLayout(msg->frameId, l->contentWidth, l->contentHeight);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Turns key presses into a name in the box and a notification to the parent. It holds no state of
// its own: whether a key is shown is read from the length of the text.
u32 DlgKeyCaptureProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlEditProc;
            break;
        case FRAME_MSG_CHAR:
        case FRAME_MSG_TEXT_INPUT:
            return 0;  // nothing can be typed
        case FRAME_MSG_KEY_DOWN: {
            const u32 key = reinterpret_cast<const FrameKeyMsg*>(value)->action;
            if (key >= CONST_KEY_COUNT) break;
            const bool filled = CtlEditGetLength(frame) > 0;
            // In a filled field these keys keep their usual effect. In an empty one they are
            // captured like others, so they can be bound too.
            if (filled && (key == KEY_CAPTURE_ESCAPE || key == KEY_CAPTURE_ENTER || key == KEY_CAPTURE_TAB)) break;
            // Clears a filled field and tells the parent that no key is captured. Pressed in an
            // empty field, this key is itself captured.
            if (filled && key == KEY_CAPTURE_BACKSPACE) {
                CtlEditSetText(frame, u"");
                FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, static_cast<uptr>(KEY_NONE), 0);
                return 0;
            }
            if (key == CONST_KEY_NONE) return 0;
            // The name comes back through FRAME_MSG_TEXT_READY, but the parent learns of the key
            // at once and need not wait for it.
            FrameRequestText(frame, ConstKeyGetName(key), 0);
            FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, key, 0);
            return 0;
        }
        case FRAME_MSG_FOCUS:
            // Held only while focused. Each unregistration repeats the key and flag of its
            // registration, so change both branches together.
            if (value) {
                FrameRegisterKey(frame, KEY_CAPTURE_ESCAPE, FRAME_KEY_PRIORITY);
                for (u32 k = KEY_CAPTURE_FIRST; k <= KEY_CAPTURE_LAST; ++k) FrameRegisterKey(frame, k, FRAME_KEY_ANY_MODS);
            } else {
                FrameUnregisterKey(frame, KEY_CAPTURE_ESCAPE, FRAME_KEY_PRIORITY);
                for (u32 k = KEY_CAPTURE_FIRST; k <= KEY_CAPTURE_LAST; ++k)
                    FrameUnregisterKey(frame, k, FRAME_KEY_ANY_MODS);
            }
            break;
        case FRAME_MSG_TEXT_READY:
            CtlEditSetText(frame, reinterpret_cast<const FrameTextDecoded*>(value)->text);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Hands out the live table, not a copy: later edits show through the pointer, and closing the page
// resets it.
const u32* DlgKeyWorkingTable() {
    ASSERT(g_keyPages == 1);
    return g_key.working;
}

u32 DlgKeySelectedAction() {
    return g_key.action;
}

i32 DlgKeyCapturedKey() {
    return g_key.captured;
}

// The list highlight is moved first, then the action is selected directly, so the page switches
// even when the entry is not yet visible.
void DlgKeySelectAction(u32 action) {
    ASSERT(g_keyPages == 1 && action >= CONST_KEY_ACTION_FIRST && action <= CONST_KEY_ACTION_LAST);
    KeyShowSelected(action);
    KeySelect(action);
}
