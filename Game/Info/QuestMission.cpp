// The quest log's objectives pane: one task line per objective of the current map, keyed by the
// objective's id, kept current by the character module's objective messages.
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds a view over a list, adds one task line for each text record that exists at creation, then
// lets three subscribed messages add a line, mark one done or replace its text. A record's id
// doubles as the child id of its line, so no table of lines is kept: a message finds its line by
// asking the list for that child. The pane allocates no object of its own, and its measured size
// comes from the one view inside it.
constexpr u32 VIEW_STYLE = 0x300;
constexpr u32 PLACE_VIEW = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y;
constexpr u32 ENUM_END = 0xFFFFFFFFu;

u32 LinesOf(u32 pane) {
    const u32 view = FrameGetChild(pane, QUEST_OBJECTIVES_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

void AddLine(u32 pane, u32 id, const char16_t* text, u32 flags) {
    const u32 lines = LinesOf(pane);
    // An id that already has a line is skipped, so a record met both in the creation walk and in
    // an added message gives one line; the repeat's text and flags are not applied.
    if (!lines || FrameGetChild(lines, id)) return;
    const QuestTaskParam param = {text, (flags & QUEST_OBJECTIVE_DONE) ? 1u : 0u};
    // The style states the absence of a bullet, so the record's flag is inverted here.
    const u32 style = (flags & QUEST_OBJECTIVE_BULLET) ? 0 : QUEST_TASK_NO_BULLET;
    CtlFrameListAdd(lines, style, id, QuestTaskProc, QuestAddr(&param));
    FrameInvalidateLayout(pane);
}

void Create(u32 pane, uptr value) {
    const auto* key = reinterpret_cast<const QuestLogKey*>(QuestCreateParam(value));
    ASSERT_MSG(key && key->kind == QUEST_KEY_OBJECTIVES, "QuestMissionDetail: not the objectives' key");
    const CtlViewContent content = {0, CtlFrameListProc, 0};
    // The view has to come before the walk, because AddLine drops a line while there is no list to
    // take it.
    FrameCreate(pane, VIEW_STYLE, QUEST_OBJECTIVES_VIEW, UiCtlViewProc, QuestAddr(&content), nullptr);
    if (QuestHasChar()) {
        u32 cursor = 0;
        // The end mark is 0xFFFFFFFF and not 0, so a record with id 0 still gets its line.
        for (u32 id; (id = CharCliEnumTextRecords(&cursor)) != ENUM_END;) {
            CharCliTextRecordInfo info{u"", 0};
            CharCliGetTextRecord(id, &info);
            AddLine(pane, id, info.text, info.flags);
        }
    }
    FrameSubscribe(pane, UI_MSG_QUEST_ENTRY_ADDED);
    FrameSubscribe(pane, UI_MSG_QUEST_ENTRY_FLAGGED);
    FrameSubscribe(pane, UI_MSG_QUEST_ENTRY_TEXT);
}

// The value points to the record's id. Null, or an id without a line, gives 0, and the callers
// then ignore the message.
u32 LineOf(u32 pane, uptr value) {
    const u32 lines = LinesOf(pane);
    return lines && value ? FrameGetChild(lines, *reinterpret_cast<const u32*>(value)) : 0;
}

void Boxes(u32 pane, float w, float h, float total[2], bool apply) {
    FrameRect box = {0, 0, w, h};
    const u32 view = FrameGetChild(pane, QUEST_OBJECTIVES_VIEW);
    if (!view) return;
    if (apply) MarginsPlaceFrame(view, PLACE_VIEW, &box, nullptr);
    else MarginsMeasureFrame(view, PLACE_VIEW, &box, total, nullptr);
}

}  // namespace

u32 QuestMissionDetailProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 pane = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(pane, value);
            return 0;
        case FRAME_MSG_DESTROY:
            return 0;
        case UI_MSG_QUEST_ENTRY_ADDED: {
            const auto* m = reinterpret_cast<const CharCliQuestEntryMsg*>(value);
            if (m) AddLine(pane, m->id, m->text, m->flags);
            return 0;
        }
        case UI_MSG_QUEST_ENTRY_FLAGGED:
            // The message carries just an id and no state, so it can mark a line done but not undo
            // it.
            if (const u32 line = LineOf(pane, value)) FrameSendMsg(line, QUEST_TASK_SET_DONE, 1, 0);
            return 0;
        case UI_MSG_QUEST_ENTRY_TEXT:
            if (const u32 line = LineOf(pane, value)) {
                CharCliTextRecordInfo info{u"", 0};
                if (QuestHasChar()) CharCliGetTextRecord(*reinterpret_cast<const u32*>(value), &info);
                FrameSendMsg(line, QUEST_TASK_SET_TEXT, QuestAddr(info.text), 0);
                // New text may need a different height, so the pane asks for a new layout.
                FrameInvalidateLayout(pane);
            }
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            float total[2] = {0, 0};
            if (l) Boxes(pane, l->contentWidth, l->contentHeight, total, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            // The totals start at zero because Boxes leaves them alone when the view is absent;
            // such a pane measures 0 by 0.
            float total[2] = {0, 0};
            Boxes(pane, m->width, m->height, total, false);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        case QUEST_PANE_GET_KEY:
            ASSERT_MSG(out, "QuestMissionDetail: no answer key");
            *reinterpret_cast<QuestLogKey*>(out) = {QUEST_KEY_OBJECTIVES, 0xFFFFFFFFu};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
