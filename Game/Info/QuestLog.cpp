// The quest log window and its abandon confirmation.
#include <algorithm>
#include <limits>

#include "Base/rtl/Log.h"
#include "Client/UiMsgIds.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Keeps the quest list, the detail pane and the abandon button of one window in step. Player input
// arrives as child notifications and client changes as subscribed messages; where either changes
// the selection, it goes through QuestLogSelect, which sets the list's row if asked, swaps the
// pane's content and refreshes the button. The list itself holds the selection, and the window's
// object adds only the tooltip text. The confirmation dialog keeps its own key, so its answer
// applies to the quest it was opened for.
constexpr u32 ENUM_END = 0xFFFFFFFFu;
constexpr u32 INSTANCE_OUTPOST = 0;
// The abandon button's tooltip: a text tip anchored at the owner's right, its left edge there.
constexpr u32 TIP_ANCHOR = 4, TIP_PLACEMENT = 2;
constexpr float TIP_OFFSET[2] = {0, 0};
// Layout: gaps, the list's share of the height under its label and the least sizes.
constexpr float LABEL_GAP = 4, LIST_INSET = 2, LIST_SHARE = 0.4f, LIST_LEAST = 80;
constexpr float BUTTON_LEAST = 100, PANE_GAP = 5;
// Asks the window for its object.
constexpr u32 GET_OBJECT = 0xFFF0;

// Made in FRAME_MSG_CREATE and freed in FRAME_MSG_DESTROY; functions that have only the frame id
// get it through WindowOf.
struct Window {
    u32 frame;
    Array<char16_t> tip{64};  // the abandon button's tooltip text, kept while the tooltip is set
};

// The key is QUEST_KEY_NO_ROW until QUEST_CONFIRM_SET_KEY arrives, and later changes of the list's
// selection do not touch it.
struct Confirm {
    u32 frame;
    QuestLogKey key;
};

u32 Child(u32 window, u32 id) {
    return FrameGetChild(window, id);
}

// The message goes to the view whose content is the list. QUEST_KEY_NO_ROW is the answer when
// there is no view or nothing is selected.
QuestLogKey ListSelection(u32 window) {
    QuestLogKey key = QUEST_KEY_NO_ROW;
    if (const u32 view = Child(window, QUEST_LOG_LIST_VIEW)) FrameSendMsg(view, QUEST_LIST_GET_SELECTION, 0, QuestAddr(&key));
    return key;
}

void SendList(u32 window, u32 code, const QuestLogKey& key) {
    if (const u32 view = Child(window, QUEST_LOG_LIST_VIEW)) FrameSendMsg(view, code, QuestAddr(&key), 0);
}

// Gives null for an invalid frame and for one that does not answer GET_OBJECT, so callers have to
// check.
Window* WindowOf(u32 window) {
    Window* w = nullptr;
    if (FrameIsValid(window)) FrameSendMsg(window, GET_OBJECT, 0, QuestAddr(&w));
    return w;
}

// A marker without a known position has +infinity in x and y.
bool Placed(const AgPosition& p) {
    // Both coordinates must be infinite for a marker to count as unplaced: {inf, inf} gives false,
    // while {0, 0} and {5, inf} give true.
    constexpr f32 NONE = std::numeric_limits<f32>::infinity();
    return p.x != NONE || p.y != NONE;
}

void MakeLabel(u32 window, u32 id, u32 text) {
    const u32 label = FrameCreate(window, 0, id, CtlTextProc, QuestAddr(TextMake(text)), nullptr);
    if (!label) return;
    FrameSetTextStyle(label, QUEST_LABEL_TEXT_STYLE);
    const u32 color = QUEST_COLOR_HIGHLIGHT;
    FrameSendMsg(label, CTL_TEXT_SET_COLOR, QuestAddr(&color), 0);
}

// The order matters. The object comes first because the button update asks for it, and rows come
// before the selection because the list asserts that a selected key has a group. The button update
// near the end covers the case where nothing was selected and QuestLogSelect never ran.
void Create(const FrameMsg* msg) {
    Window* w = GmFrameObjectNew<Window>(msg);
    w->frame = msg->frameId;
    const u32 window = w->frame;
    // 1. The children.
    FrameCreate(window, 0, QUEST_LOG_ABANDON, UiCtlBtnProc, QuestAddr(TextMake(QUEST_TEXT_ABANDON)), nullptr);
    const CtlViewContent list = {0, QuestListProc, 0};
    if (const u32 view = FrameCreate(window, 0, QUEST_LOG_LIST_VIEW, UiCtlViewProc, QuestAddr(&list), nullptr))
        FramePushHandler(view, UiCtlBackgroundProc, 0);
    MakeLabel(window, QUEST_LOG_LIST_LABEL, QUEST_TEXT_LIST_LABEL);
    MakeLabel(window, QUEST_LOG_DETAIL_LABEL, QUEST_TEXT_DETAIL_LABEL);
    FrameCreate(window, 0, QUEST_LOG_DETAIL_VIEW, UiCtlViewProc, 0, nullptr);
    bool objectives = false;
    if (QuestHasChar()) {
        // 2. Every quest of the log, 3. the objectives row when there are objectives.
        u32 cursor = 0;
        // Ids above QUEST_ID_MAX are sent too; the list logs them and makes no row.
        for (u32 id; (id = CharCliEnumQuests(&cursor)) != ENUM_END;) SendList(window, QUEST_LIST_ADD, {QUEST_KEY_QUEST, id});
        cursor = 0;
        // One record is enough to know, since a single row stands for all of the objectives.
        if (CharCliEnumTextRecords(&cursor) != ENUM_END) {
            objectives = true;
            SendList(window, QUEST_LIST_ADD, {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu});
        }
        // 4. The first selection.
        u32 active = 0;
        AgPosition marker{};
        // The active quest wins if its marker is placed or there is no objectives row to prefer.
        // With a marker at {inf, inf} and one text record, Placed is false and objectives is true,
        // so the objectives row is selected. Without an active quest or objectives, nothing is.
        if (CharCliGetActiveQuest(&active, &marker, nullptr)) {
            if ((Placed(marker) || !objectives) && active <= QUEST_ID_MAX)
                QuestLogSelect(window, {QUEST_KEY_QUEST, active}, true);
            else if (objectives)
                QuestLogSelect(window, {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}, true);
        } else if (objectives) {
            QuestLogSelect(window, {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu}, true);
        }
    }
    // 5. The button, then the module's messages.
    QuestLogUpdateAbandon(window);
    // From here on the four messages reach OnMessage through QuestLogProc; the enumeration above
    // is only a snapshot.
    FrameSubscribe(window, UI_MSG_QUEST_UPDATED);
    FrameSubscribe(window, UI_MSG_QUEST_REMOVED);
    FrameSubscribe(window, UI_MSG_QUEST_ACTIVE);
    FrameSubscribe(window, UI_MSG_QUEST_ENTRY_ADDED);
}

void AskAbandon(u32 window) {
    // The button is disabled in combat, but the map may have changed since it was last set.
    if (QuestInstanceType() != INSTANCE_OUTPOST) {
        LogPrintA(1, "QuestLog: abandoning is for outposts and towns");
        return;
    }
    // One confirmation at a time: pressing the button again leaves the open dialog and its key as
    // they are.
    if (Child(window, QUEST_LOG_CONFIRM)) return;
    const u32 dialog = FrameCreate(window, QUEST_CONFIRM_STYLE, QUEST_LOG_CONFIRM, QuestAbandonDlgProc,
                                   QuestAddr(TextMake(QUEST_TEXT_ABANDON_ASK)), nullptr);
    if (!dialog) return;
    FramePushHandler(dialog, UiCtlDlgProc, 0);
    FrameSendMsg(dialog, CTL_MSGDLG_SET_OK_TEXT, QuestAddr(TextMake(QUEST_TEXT_DLG_OK)), 0);
    FrameSendMsg(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, QuestAddr(TextMake(QUEST_TEXT_DLG_CANCEL)), 0);
    // The selection is read once and handed over now, so the player may select another row while
    // the dialog is open.
    const QuestLogKey key = ListSelection(window);
    FrameSendMsg(dialog, QUEST_CONFIRM_SET_KEY, QuestAddr(&key), 0);
}

// Reads the quest from the dialog and not from the list, whose selection may have moved on. The
// assertion holds as long as the dialog is opened from the button, which is shown only for a
// selected quest.
void OnAbandonConfirmed(u32 dialog) {
    QuestLogKey key = QUEST_KEY_NO_ROW;
    FrameSendMsg(dialog, QUEST_CONFIRM_GET_KEY, 0, QuestAddr(&key));
    ASSERT_MSG(key.kind == QUEST_KEY_QUEST, "QuestLog: the confirmation holds no quest");
    if (QuestHasChar()) CharCliQuestRequest18(key.id);
}

void OnNotify(u32 window, const FrameNotify* n) {
    switch (n->childId) {
        case QUEST_LOG_ABANDON:
            if (n->code == CTL_NOTIFY_MAIN) AskAbandon(window);
            return;
        case QUEST_LOG_CONFIRM:
            if (n->code == DLG_MSG_NOTIFY_OK) OnAbandonConfirmed(n->frameId);
            return;
        case QUEST_LOG_LIST_VIEW:
            if (n->code == QUEST_LIST_NOTIFY_DESELECTED) {
                // inList is false here and below because the list is the source of the change and
                // need not be told again.
                QuestLogSelect(window, QUEST_KEY_NO_ROW, false);
            } else if (n->code == QUEST_LIST_NOTIFY_SELECTED) {
                const QuestLogKey key = QuestKeyArg(n->arg);
                QuestLogSelect(window, key, false);
                if (!QuestHasChar()) return;
                if (key.kind == QUEST_KEY_OBJECTIVES) {
                    // The objectives row stands for no quest, so selecting it leaves the client
                    // without an active one.
                    CharCliClearActiveQuest();
                } else {
                    ASSERT_MSG(key.kind == QUEST_KEY_QUEST, "QuestLog: a selected row without a key");
                    u32 active = 0;
                    // A quest that is already active is not set again, so a selection that merely
                    // follows the client's state causes no further call.
                    if (!CharCliGetActiveQuest(&active, nullptr, nullptr) || active != key.id)
                        CharCliSetActiveQuest(key.id);
                }
            }
            return;
        default:
            return;
    }
}

// The quest id of a broadcast record whose first word it is.
u32 IdOf(uptr value) {
    return value ? *reinterpret_cast<const u32*>(value) : 0;
}

void OnMessage(u32 window, u32 code, uptr value) {
    switch (code) {
        case UI_MSG_QUEST_UPDATED: {
            if (!value) return;
            const QuestLogKey key = {QUEST_KEY_QUEST, IdOf(value)};
            // Adding must come before selecting: the update may have moved the quest to another
            // group, and selecting asserts that its present group exists.
            SendList(window, QUEST_LIST_ADD, key);
            // The list made no row for an id it cannot key.
            if (key.id <= QUEST_ID_MAX) QuestLogSelect(window, key, true);
            return;
        }
        case UI_MSG_QUEST_REMOVED: {
            if (!value) return;
            const QuestLogKey key = {QUEST_KEY_QUEST, IdOf(value)};
            SendList(window, QUEST_LIST_REMOVE, key);
            // An open confirmation for the removed quest is closed, so that it cannot be answered
            // for a quest no longer in the log. One that holds another quest stays open.
            if (const u32 dialog = Child(window, QUEST_LOG_CONFIRM)) {
                QuestLogKey held = QUEST_KEY_NO_ROW;
                FrameSendMsg(dialog, QUEST_CONFIRM_GET_KEY, 0, QuestAddr(&held));
                if (held == key) FrameDestroy(dialog);
            }
            return;
        }
        case UI_MSG_QUEST_ACTIVE: {
            if (!value) return;
            const QuestLogKey key = {QUEST_KEY_QUEST, IdOf(value)};
            // No add is sent first, so this relies on the quest's row being in the list already.
            if (key.id <= QUEST_ID_MAX) QuestLogSelect(window, key, true);
            return;
        }
        case UI_MSG_QUEST_ENTRY_ADDED: {
            const QuestLogKey key = {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu};
            SendList(window, QUEST_LIST_ADD, key);
            // The new objectives take the selection only if there is none, so they do not pull the
            // player away from a quest.
            if (ListSelection(window).kind == QUEST_KEY_NONE) QuestLogSelect(window, key, true);
            return;
        }
        default:
            return;
    }
}

// Coordinates grow upward: box.top starts at the height and box.bottom at 0. Each step places a
// frame and cuts its space off the box, so the steps cannot be reordered freely.
void Layout(u32 window, float width, float height) {
    FrameRect box = {0, 0, width, height};
    constexpr u32 TOP_ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    // 1. The list's label along the top.
    if (const u32 label = Child(window, QUEST_LOG_LIST_LABEL)) MarginsPlaceFrame(label, TOP_ROW, &box, nullptr);
    MarginsShrinkRect(MARGINS_TOP, &box, LABEL_GAP);
    // 2. The list in the top 40 % of the rest, at least 80 high.
    const FrameRect kept = box;
    MarginsShrinkRect(MARGINS_LEFT | MARGINS_RIGHT, &box, LIST_INSET);
    // With 300 left, top 300 and bottom 0 give a bottom of 180 and a list 120 high. With 150 left
    // the share is only 60, so LIST_LEAST raises the request to 80.
    box.bottom = box.top - LIST_SHARE * (box.top - box.bottom);
    if (const u32 view = Child(window, QUEST_LOG_LIST_VIEW)) {
        // The view measures as its content: asked for at least the whole 40 % it takes all of it.
        const float share = std::max(LIST_LEAST, box.top - box.bottom);
        MarginsRequest least = {MARGINS_REQ_MIN_HEIGHT, 0, share, 0, 0, 0, 0};
        MarginsPlaceFrame(view, TOP_ROW, &box, &least);
    }
    // 3. Below it the full width again.
    box.left = kept.left;
    box.right = kept.right;
    // The top is deliberately not restored with the other three sides: it marks where the list
    // ended, and resetting it would put the next row over the list.
    box.bottom = kept.bottom;
    MarginsShrinkRect(MARGINS_TOP, &box, LABEL_GAP);
    // 4. The button at the top right, the pane's label at the top left.
    const FrameRect row = box;
    // Height of the taller of button and label. With a button of 24 and a label of 16 it is 24,
    // and with PANE_GAP the pane starts 29 below the row's top.
    float taken = 0;
    const u32 button = Child(window, QUEST_LOG_ABANDON);
    // A hidden button takes no room, which is why QuestLogUpdateAbandon asks for a new layout when
    // its visibility changes.
    if (button && FrameIsVisible(button)) {
        MarginsRequest least = {MARGINS_REQ_MIN_WIDTH, BUTTON_LEAST, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(button, MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_X, &box, &least);
        taken = std::max(least.resultHeight, 0.0f);
    }
    if (const u32 label = Child(window, QUEST_LOG_DETAIL_LABEL)) {
        MarginsRequest size = {0, 0, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(label, MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_X, &box, &size);
        taken = std::max(taken, size.resultHeight);
    }
    // Button and label each consumed width from the box; going back to the saved row gives the
    // pane the full width again.
    box = row;
    MarginsShrinkRect(MARGINS_TOP, &box, taken);
    MarginsShrinkRect(MARGINS_TOP, &box, PANE_GAP);
    // 5. The pane fills the rest.
    if (const u32 view = Child(window, QUEST_LOG_DETAIL_VIEW))
        MarginsPlaceFrame(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

// Set inList when the change does not come from the list, so that its row follows. Passing
// QUEST_KEY_NO_ROW clears the selection and empties the pane.
void QuestLogSelect(u32 window, const QuestLogKey& key, bool inList) {
    ASSERT_MSG(key.kind <= QUEST_KEY_NONE, "QuestLog: no such key kind");
    if (inList) SendList(window, QUEST_LIST_SELECT, key);
    // Checked after the send, because handlers run during it and may have destroyed the window.
    if (!FrameIsValid(window)) return;
    const u32 detail = Child(window, QUEST_LOG_DETAIL_VIEW);
    if (!detail) return;
    const u32 pane = CtlViewGetContent(detail);
    // Stays QUEST_KEY_NO_ROW when there is no pane, so clearing an already empty view ends at the
    // comparison below.
    QuestLogKey shown = QUEST_KEY_NO_ROW;
    if (pane) FrameSendMsg(pane, QUEST_PANE_GET_KEY, 0, QuestAddr(&shown));
    // Stops a pane from being rebuilt for the key it already shows. It also ends the round trip if
    // selecting in the list comes back as a notification and has already set the pane.
    if (shown == key) return;
    switch (key.kind) {
        case QUEST_KEY_QUEST:
            CtlViewSetContent(detail, 0, QuestChallengeDetailProc, QuestAddr(&key));
            break;
        case QUEST_KEY_OBJECTIVES:
            CtlViewSetContent(detail, 0, QuestMissionDetailProc, QuestAddr(&key));
            break;
        default:
            // There is no content to put in its place, so the pane is destroyed and the view, now
            // empty, is laid out again.
            if (pane) FrameDestroy(pane);
            FrameInvalidateLayout(detail);
            break;
    }
    // The button is judged by the list's selection and not by key, so the list must hold the new
    // row by now.
    QuestLogUpdateAbandon(window);
}

// Works out three values and then applies them together. No selection, the objectives row or a map
// group quest hides the button; a quest that may not be abandoned, or a place other than an
// outpost, shows it disabled with a tooltip giving the reason. A quest with neither flag outside
// an outpost ends with shown 1, enabled 0 and the combat text.
void QuestLogUpdateAbandon(u32 window) {
    const u32 button = Child(window, QUEST_LOG_ABANDON);
    Window* w = WindowOf(window);
    if (!button || !w) return;
    const QuestLogKey key = ListSelection(window);
    ASSERT_MSG(key.kind <= QUEST_KEY_NONE, "QuestLog: no such key kind");
    u32 shown = 0, enabled = 0, tip = 0;
    if (key.kind == QUEST_KEY_QUEST) {
        const u32 flags = QuestInfo(key.id).flags;
        // Tested before QUEST_FLAG_NO_ABANDON, so a quest with both flags has no button at all
        // instead of a disabled one.
        if (flags & QUEST_FLAG_MAP_GROUP) {
            shown = 0;
        } else if (flags & QUEST_FLAG_NO_ABANDON) {
            shown = 1;
            tip = QUEST_TEXT_CANNOT_ABANDON;
        } else if (QuestInstanceType() == INSTANCE_OUTPOST) {
            shown = enabled = 1;
        } else {
            shown = 1;
            tip = QUEST_TEXT_NOT_IN_COMBAT;
        }
    }
    // Has to be read before FrameShow changes it, since the last line compares old and new
    // visibility.
    const bool was = FrameIsVisible(button);
    FrameShow(button, shown);
    FrameEnable(button, enabled);
    if (tip) {
        TextBufferSet(&w->tip, tip);
        // param carries only a pointer to the characters, so the text sits in the window's object
        // and not in a local buffer that would be gone on return.
        const UiTipParam param{w->tip.Data()};
        FrameSetTooltip(button, 0, UiTipProc, QuestAddr(&param), sizeof param);
        FrameSetTooltipAnchor(button, TIP_ANCHOR, TIP_PLACEMENT, TIP_OFFSET);
    } else {
        FrameClearTooltip(button);
    }
    // Only a change of visibility alters the row's height and so the pane's place; enabling or a
    // new tooltip does not.
    if (was != (shown != 0)) FrameInvalidateLayout(window);
}

u32 QuestLogProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 window = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Window>(msg);
            return 0;
        case GET_OBJECT:
            // The answer is a pointer to the window's own object, good only until
            // FRAME_MSG_DESTROY frees it.
            if (out) *reinterpret_cast<Window**>(out) = GmFrameObject<Window>(msg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) OnNotify(window, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) Layout(window, l->contentWidth, l->contentHeight);
            return 0;
        }
        case UI_MSG_QUEST_UPDATED:
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_QUEST_ACTIVE:
        case UI_MSG_QUEST_ENTRY_ADDED:
            OnMessage(window, msg->code, value);
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Adds a stored quest key to the message dialog, which it names as its base class. The owner sets
// the key right after creating the dialog and reads it back on OK or when a quest is removed.
u32 QuestAbandonDlgProc(const FrameMsg* msg, uptr value, uptr out) {
    // Fetched before the object exists when the message is FRAME_MSG_CREATE, so that case assigns
    // c again, and the two key cases test it for null.
    Confirm* c = GmFrameObject<Confirm>(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlMsgDlgProc;
            return 0;
        case FRAME_MSG_CREATE:
            c = GmFrameObjectNew<Confirm>(msg);
            c->frame = msg->frameId;
            c->key = QUEST_KEY_NO_ROW;
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Confirm>(msg);
            return 0;
        case QUEST_CONFIRM_GET_KEY:
            ASSERT_MSG(out, "QuestAbandonDlg: no answer key");
            *reinterpret_cast<QuestLogKey*>(out) = c ? c->key : QUEST_KEY_NO_ROW;
            return 0;
        case QUEST_CONFIRM_SET_KEY:
            if (c) c->key = QuestKeyArg(value);
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
