// The quest log's rows: the row base (a selection highlight behind a name text) and its two kinds, a
// quest's row and the objectives row.
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmFrameObject.h"

namespace {

// Implements the log's rows as a shared base procedure and two derived ones. The base,
// QuestEntryProc, owns the highlight and the name text and handles clicks, hover, selection and
// sorting; what differs by kind, namely key, name and sort flag, it gets by sending a message to
// its own row, which the derived procedure answers. Refresh works this way: it asks the row for
// its coded name, which must not be null, and puts it into the name child. The quest row keeps its
// quest id; the objectives row keeps no data.
void Refresh(u32 row) {
    const char16_t* name = nullptr;
    FrameSendMsg(row, QUEST_ROW_GET_NAME, 0, QuestAddr(&name));
    ASSERT_MSG(name, "QuestEntry: no name");
    const u32 text = FrameGetChild(row, QUEST_ROW_NAME);
    if (!text) return;
    CtlTextMlSetText(text, name);
    CtlTextMlSetFormat(text, 0);
}

void Create(u32 row) {
    if (const u32 h = FrameCreate(row, 0, QUEST_ROW_SELECTION, GmCtlSelectionProc, 0, u"Selection"))
        FrameSetLayer(h, -1);
    if (const u32 text = FrameCreate(row, QUEST_ROW_NAME_STYLE, QUEST_ROW_NAME, CtlTextMlProc, 0, u"TxtName")) {
        CtlTextMlSetFormat(text, QUEST_ROW_NAME_FORMAT);
        // Clicks on the name reach the row.
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
    FrameApplyForm(row, QUEST_ROW_FORM);
    FrameSubscribe(row, FRAME_MSG_FONT_SET_CHANGED);
}

// Selection shows in two places, the highlight and the name's colour, and both are set here so
// they cannot disagree.
void ShowSelected(u32 row, u32 on) {
    if (const u32 h = FrameGetChild(row, QUEST_ROW_SELECTION)) FrameSendMsg(h, CTL_SELECTION_SET_SELECTED, on, 0);
    if (const u32 text = FrameGetChild(row, QUEST_ROW_NAME))
        CtlTextMlSetColor3(text, on ? QUEST_COLOR_HIGHLIGHT : QUEST_COLOR_NORMAL);
}

// A name as the row shows it: text 8 around an empty literal when the server gave none.
const char16_t* NameOrEmpty(const char16_t* coded) {
    // Refresh asserts that it gets a name, so a missing one must still give a valid coded text
    // rather than null.
    return QuestTextPresent(coded) ? coded : TextMakeArgs(QUEST_TEXT_LITERAL, TEXT_ARG_STR1, u"", TEXT_ARG_END);
}

// Data of a quest's row, made on create and freed on destroy by QuestChallengeEntryProc. The name
// is not kept here.
struct QuestRow {
    u32 frame;
    u32 questId;
};

}  // namespace

u32 QuestEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 row = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(row);
            return 0;
        // The first Refresh waits for this message instead of running in Create, because the name
        // can be answered only once the derived procedure has made its QuestRow.
        case FRAME_MSG_CREATED:
        case FRAME_MSG_FONT_SET_CHANGED:
        case QUEST_ROW_REFRESH:
            Refresh(row);
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // The row does not select itself: it asks its parent, and changes its look only when
            // QUEST_ROW_SELECT or QUEST_ROW_DESELECT comes back.
            if (m && m->button == 0 && m->flag) FrameNotifyParent(row, QUEST_ROW_NOTIFY_SELECT_ME, 0, 0);
            return 0;
        }
        case FRAME_MSG_HOVER:
            if (const u32 h = FrameGetChild(row, QUEST_ROW_SELECTION)) FrameSendMsg(h, CTL_SELECTION_SET_HOVER, value != 0, 0);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            // Other notices from the name child, or the same one with data other than 0, do not
            // cause a resort.
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The name was decoded and placed: the group sorts the row again by it.
            if (n && n->childId == QUEST_ROW_NAME && n->code == CTL_TEXTML_NOTIFY_PLACED && n->data == 0)
                FrameNotifyParent(row, QUEST_ROW_NOTIFY_RESORT, 0, 0);
            return 0;
        }
        case QUEST_ROW_DESELECT:
        case QUEST_ROW_SELECT:
            // Both messages share this line, and the comparison gives 1 for select and 0 for
            // deselect.
            ShowSelected(row, msg->code == QUEST_ROW_SELECT);
            return 0;
        // Read by QuestEntryGroupCompareEntries. It passes the question on to QUEST_ROW_GET_FIRST,
        // so each kind of row decides its own value.
        case QUEST_ROW_GET_SORT: {
            ASSERT_MSG(out, "QuestEntry: no answer word");
            u32 first = 0;
            FrameSendMsg(row, QUEST_ROW_GET_FIRST, 0, QuestAddr(&first));
            *reinterpret_cast<u32*>(out) = first;
            return 0;
        }
        case QUEST_ROW_GET_SHOWN: {
            ASSERT_MSG(out, "QuestEntry: no answer array");
            auto* text = reinterpret_cast<Array<char16_t>*>(out);
            // The array belongs to the caller and may hold old text, so it is emptied even when
            // there is no name child.
            text->Clear();
            if (const u32 name = FrameGetChild(row, QUEST_ROW_NAME)) CtlTextMlGetText(name, text);
            // Guarantees exactly what the comparison needs, a terminated string: with no text the
            // array holds a single 0.
            if (!text->Count() || text->Last() != 0) text->Push(0);
            return 0;
        }
        case QUEST_ROW_GET_KEY:
        case QUEST_ROW_GET_NAME:
        case QUEST_ROW_GET_FIRST:
            // Reached only when a derived procedure leaves one of these three messages unanswered.
            FATAL("Must be handled by a subclass.");
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

u32 QuestChallengeEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    QuestRow* r = GmFrameObject<QuestRow>(msg);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Names the base procedure; messages this one passes to FrameDefaultProc, such as
            // selection and hover, are meant for it.
            reinterpret_cast<FrameClassQuery*>(value)->base = QuestEntryProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* key = reinterpret_cast<const QuestLogKey*>(QuestCreateParam(value));
            ASSERT_MSG(key && key->kind == QUEST_KEY_QUEST, "QuestChallengeEntry: not a quest's key");
            // The pointer read at the top is from before the object existed, so it is set again
            // here.
            r = GmFrameObjectNew<QuestRow>(msg);
            r->frame = msg->frameId;
            // Only the id is kept, and name and flags are looked up from it at each request.
            r->questId = key->id;
            FrameSubscribe(r->frame, UI_MSG_QUEST_MARKER_SET);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<QuestRow>(msg);
            return 0;
        case UI_MSG_QUEST_MARKER_SET: {
            const auto* m = reinterpret_cast<const CharCliQuestMsg*>(value);
            // Rows of other quests ignore the marker. The refresh asks for the name again and so
            // picks up a changed flag.
            if (r && m && m->id == r->questId) FrameSendMsg(r->frame, QUEST_ROW_REFRESH, 0, 0);
            return 0;
        }
        case QUEST_ROW_GET_KEY:
            ASSERT_MSG(out && r, "QuestChallengeEntry: no answer key");
            *reinterpret_cast<QuestLogKey*>(out) = {QUEST_KEY_QUEST, r->questId};
            return 0;
        case QUEST_ROW_GET_NAME: {
            ASSERT_MSG(out && r, "QuestChallengeEntry: no answer text");
            // Read afresh each time, so the answer follows the quest's present state and there is
            // no copy to keep in step.
            const CharCliQuestInfo info = QuestInfo(r->questId);
            const char16_t* name = NameOrEmpty(info.description);
            if (info.flags & QUEST_FLAG_NAME_MARKED)
                name = TextMakeArgs(QUEST_TEXT_MARKED_NAME, TEXT_ARG_CODED1, name, TEXT_ARG_END);
            *reinterpret_cast<const char16_t**>(out) = name;
            return 0;
        }
        case QUEST_ROW_GET_FIRST:
            ASSERT_MSG(out && r, "QuestChallengeEntry: no answer word");
            *reinterpret_cast<u32*>(out) = (QuestInfo(r->questId).flags & QUEST_FLAG_FIRST) ? 1 : 0;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// The objectives row has no data of its own, so there is nothing to free and no destroy case; its
// key, name and sort value are fixed.
u32 QuestMissionEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = QuestEntryProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* key = reinterpret_cast<const QuestLogKey*>(QuestCreateParam(value));
            ASSERT_MSG(key && key->kind == QUEST_KEY_OBJECTIVES, "QuestMissionEntry: not the objectives' key");
            return 0;
        }
        case QUEST_ROW_GET_KEY:
            ASSERT_MSG(out, "QuestMissionEntry: no answer key");
            *reinterpret_cast<QuestLogKey*>(out) = {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu};
            return 0;
        case QUEST_ROW_GET_NAME:
            ASSERT_MSG(out, "QuestMissionEntry: no answer text");
            *reinterpret_cast<const char16_t**>(out) = TextMake(QUEST_TEXT_OBJECTIVES);
            return 0;
        case QUEST_ROW_GET_FIRST:
            ASSERT_MSG(out, "QuestMissionEntry: no answer word");
            *reinterpret_cast<u32*>(out) = 0;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
