// The quest log's detail pane of one quest: its task lines, its location line and its description.
// The details come with the quest's own message; until then the pane asks for them once.
#include <algorithm>

#include "Base/rtl/Log.h"
#include "Base/rtl/TokenTable.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmFrameObject.h"

namespace {

// Shows one quest's details and keeps them current. Create builds three children and calls Fill,
// which puts the location and description in directly; when the details are not there yet, a
// request is sent and UI_MSG_QUEST_DETAILS runs Fill again. Tasks take a longer way: Fill asks for
// the coded text to be decoded, FRAME_MSG_TEXT_READY brings the result, and
// QuestChallengeBuildTasks cuts it into rows. Layout and MeasureHeight walk the same children from
// top to bottom.
constexpr u32 TASKS_COOKIE = 0;
constexpr u32 LINE_START = 128;  // characters a task line's buffer starts with; it grows
constexpr i32 TASK_OPEN = 0, TASK_DONE = 1;

struct Pane {
    u32 frame;
    u32 questId;
};

// Built on first use; the token texts are literals.
const TokenTable& TaskTokens() {
    static TokenTable table;
    static bool built = false;
    if (!built) {
        // The count passed to TokenTableInit must match the number of pairs. Each value comes back
        // as the marker in QuestChallengeBuildTasks.
        static constexpr TokenTablePair pairs[] = {{u"{s}", TASK_OPEN}, {u"{sc}", TASK_DONE}};
        TokenTableInit(&table, 2, pairs);
        built = true;
    }
    return table;
}

const char16_t* Present(const char16_t* coded) {
    // Turns empty and malformed coded texts alike into null, so Fill has a single test for text
    // that cannot be shown.
    return QuestTextPresent(coded) && TextIsValid(coded) ? coded : nullptr;
}

// False means there is no character or no details, and the pane is left as it was. A single
// missing text is not a failure: that part is hidden, emptied or replaced, and the answer is still
// true.
bool Fill(Pane* p) {
    if (!QuestHasChar()) return false;
    CharCliQuestTexts texts{u"", u"", u"", QUEST_NO_MAP};
    if (!CharCliGetQuestTexts(p->questId, &texts)) return false;
    const u32 frame = p->frame;
    const char16_t* map = Present(QuestMapName(texts.value));
    const char16_t* location = Present(texts.third);
    const char16_t* line = nullptr;
    // Location and map name share one line. With just one of them the shorter text is used, and
    // with neither the line stays null and the label is hidden.
    if (location && map)
        line = TextMakeArgs(QUEST_TEXT_LOCATION_BOTH, TEXT_ARG_CODED1, location, TEXT_ARG_CODED2, map, TEXT_ARG_END);
    else if (location || map)
        line = TextMakeArgs(QUEST_TEXT_LOCATION_ONE, TEXT_ARG_CODED1, location ? location : map, TEXT_ARG_END);
    if (const u32 label = FrameGetChild(frame, QUEST_PANE_LOCATION)) {
        // Hiding matters beyond looks: Layout and MeasureHeight leave out a location that is not
        // visible.
        FrameShow(label, line ? 1 : 0);
        if (line) CtlTextSetText(label, line);
    }
    if (const char16_t* tasks = Present(texts.text5)) {
        // Old rows stay until the decoded text arrives, and are replaced then.
        FrameRequestText(frame, tasks, TASKS_COOKIE);
    } else if (const u32 list = FrameGetChild(frame, QUEST_PANE_TASKS)) {
        // With no task text there is no decoding to wait for, so old rows have to be cleared here.
        FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
    }
    if (const u32 description = FrameGetChild(frame, QUEST_PANE_DESCRIPTION)) {
        if (const char16_t* text = Present(texts.text4)) {
            CtlTextMlSetText(description, text);
        } else {
            CtlTextMlSetText(description, TextMake(QUEST_TEXT_NO_DESCRIPTION));
            LogPrintA(2, "No description text found for challenge %u", p->questId);
        }
    }
    // New texts can change the children's heights, so their places must be worked out again.
    FrameInvalidateLayout(frame);
    return true;
}

void Create(const FrameMsg* msg, uptr value) {
    const auto* key = reinterpret_cast<const QuestLogKey*>(QuestCreateParam(value));
    ASSERT_MSG(key && key->kind == QUEST_KEY_QUEST, "QuestChallengeDetail: not a quest's key");
    Pane* p = GmFrameObjectNew<Pane>(msg);
    p->frame = msg->frameId;
    p->questId = key->id;
    FrameSubscribe(p->frame, FRAME_MSG_FONT_SET_CHANGED);
    // Subscribed before the request at the end, so the answer finds the pane listening.
    FrameSubscribe(p->frame, UI_MSG_QUEST_DETAILS);
    FrameCreate(p->frame, QUEST_PANE_CHILD_STYLE, QUEST_PANE_TASKS, CtlFrameListProc, 0, nullptr);
    if (const u32 label = FrameCreate(p->frame, QUEST_PANE_CHILD_STYLE, QUEST_PANE_LOCATION, CtlTextProc, 0, nullptr)) {
        const u32 color = QUEST_COLOR_HIGHLIGHT;
        FrameSendMsg(label, CTL_TEXT_SET_COLOR, QuestAddr(&color), 0);
        // Starts hidden, and only Fill shows it once there is a line to put in it.
        FrameShow(label, 0);
    }
    FrameCreate(p->frame, QUEST_PANE_CHILD_STYLE, QUEST_PANE_DESCRIPTION, CtlTextMlProc, 0, nullptr);
    // Fill fails both without a character and without details; only the second case leads to a
    // request.
    if (!Fill(p) && QuestHasChar()) CharCliQuestRequest19(p->questId);
}

// Height the frame wants at a fixed width; a missing frame counts as 0, so callers need no test of
// their own.
float Measured(u32 f, float width) {
    float size[2] = {0, 0};
    const float offered[2] = {width, 0};
    if (f) FrameCalcSize(size, f, offered);
    return size[1];
}

// Takes the upper edge, while the frame's y runs upward: top 100 and height 30 give y 70.
void Place(u32 f, float top, float width, float height) {
    const float pos[2] = {0, top - height}, size[2] = {width, std::max(height, 0.0f)};
    FrameSetRect(f, pos, size);
}

// Works downward from the top edge. With h 300, a text line of 12, tasks 60 high and a location 20
// high, the tasks fill 240 to 300, the location 208 to 228, and the description's top is at 196.
void Layout(Pane* p, float w, float h) {
    const float line = FrameGetTextHeight(p->frame);
    float top = h;
    const u32 tasks = FrameGetChild(p->frame, QUEST_PANE_TASKS);
    const float th = Measured(tasks, w);
    if (tasks) Place(tasks, top, w, th);
    top -= th + line;
    const u32 location = FrameGetChild(p->frame, QUEST_PANE_LOCATION);
    if (location && FrameIsVisible(location)) {
        const float lh = Measured(location, w);
        Place(location, top, w, lh);
        top -= lh;
        // A visible location that measures no height gets no gap after it.
        if (lh > 0) top -= line;
    }
    if (const u32 description = FrameGetChild(p->frame, QUEST_PANE_DESCRIPTION))
        Place(description, top, w, Measured(description, w));
}

float MeasureHeight(Pane* p, float w) {
    const float line = FrameGetTextHeight(p->frame);
    float h = Measured(FrameGetChild(p->frame, QUEST_PANE_TASKS), w);
    const u32 location = FrameGetChild(p->frame, QUEST_PANE_LOCATION);
    if (location && FrameIsVisible(location)) h += line + Measured(location, w);
    // With tasks 60, location 20, description 100 and a line of 12 the sum is 60 + 12 + 20 + 12 +
    // 100 = 204. The gap before the description is counted even when there are no tasks.
    return h + line + Measured(FrameGetChild(p->frame, QUEST_PANE_DESCRIPTION), w);
}

}  // namespace

// Refills a pane from outside, knowing only its frame id. The pane is asked for its key, and a
// temporary Pane is enough because Fill reads the frame and quest id and keeps no pointer.
bool QuestChallengeFill(u32 pane) {
    if (!FrameIsValid(pane)) return false;
    // Starts as no row, so a frame that leaves the key untouched is turned down below.
    QuestLogKey key = QUEST_KEY_NO_ROW;
    FrameSendMsg(pane, QUEST_PANE_GET_KEY, 0, QuestAddr(&key));
    if (key.kind != QUEST_KEY_QUEST) return false;
    Pane p = {pane, key.id};
    return Fill(&p);
}

// Replaces all rows. "{s}Find it{sc}Talk" gives an open row "Find it" and a done row "Talk"; text
// before the first marker becomes an open row. A null text only clears the list.
void QuestChallengeBuildTasks(u32 list, const char16_t* decoded) {
    FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
    if (!decoded) return;
    const TokenTable& tokens = TaskTokens();
    Array<char16_t> line{LINE_START};
    line.Reserve(LINE_START);
    const char16_t* cursor = decoded;
    while (*cursor) {
        i32 marker = TASK_OPEN;
        u32 done = 0;
        // A match moves the cursor past the marker. Without one the defaults hold and the line
        // counts as open.
        if (TokenTableMatch(&tokens, &cursor, &marker)) {
            done = marker == TASK_DONE ? 1 : 0;
            // A marker at the very end has no text after it and makes no row.
            if (!*cursor) break;
        }
        // The line runs to the next marker searched from the character after the cursor, so it is never
        // empty.
        const char16_t* end = cursor + 1;
        while (*end && *end != u'{') ++end;
        line.Clear();
        line.Append(cursor, u32(end - cursor));
        // The buffer is reused for each line, so the terminator has to be added again before it is
        // read as a string.
        line.Push(0);
        const QuestTaskParam param = {
            TextMakeArgs(QUEST_TEXT_LITERAL, TEXT_ARG_STR1, TextUserText(line.Data()), TEXT_ARG_END), done};
        CtlFrameListAdd(list, 0, 0, QuestTaskProc, QuestAddr(&param));
        cursor = end;
    }
}

u32 QuestChallengeDetailProc(const FrameMsg* msg, uptr value, uptr out) {
    Pane* p = GmFrameObject<Pane>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Pane>(msg);
            return 0;
        case UI_MSG_QUEST_DETAILS: {
            const auto* m = reinterpret_cast<const CharCliQuestMsg*>(value);
            // The message names its quest, and a pane showing another one ignores it.
            if (!p || !m || m->id != p->questId) return 0;
            // The quest may have left the log since: nothing to show then.
            if (!Fill(p)) LogPrintA(2, "QuestChallengeDetail: no details for quest %u", p->questId);
            return 0;
        }
        // Only the tasks are asked for again here; their rows are rebuilt when the decoded text
        // returns.
        case FRAME_MSG_FONT_SET_CHANGED: {
            if (!p || !QuestHasChar()) return 0;
            CharCliQuestTexts texts{u"", u"", u"", QUEST_NO_MAP};
            if (!CharCliGetQuestTexts(p->questId, &texts)) return 0;
            if (const char16_t* tasks = Present(texts.text5)) FrameRequestText(p->frame, tasks, TASKS_COOKIE);
            return 0;
        }
        case FRAME_MSG_TEXT_READY: {
            const auto* d = reinterpret_cast<const FrameTextDecoded*>(value);
            const u32 list = p ? FrameGetChild(p->frame, QUEST_PANE_TASKS) : 0;
            // The cookie tells the answer to the tasks request from any other text decoded for
            // this frame.
            if (!list || !d || d->cookie != TASKS_COOKIE) return 0;
            QuestChallengeBuildTasks(list, d->text);
            FrameInvalidateLayout(p->frame);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (p && l) Layout(p, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!p || !m || !m->result) return 0;
            m->result[0] = m->width;
            m->result[1] = MeasureHeight(p, m->width);
            return 0;
        }
        case QUEST_PANE_GET_KEY:
            // Without pane data the answer is the no-row key, which makes QuestChallengeFill
            // return false.
            ASSERT_MSG(out, "QuestChallengeDetail: no answer key");
            *reinterpret_cast<QuestLogKey*>(out) = p ? QuestLogKey{QUEST_KEY_QUEST, p->questId} : QUEST_KEY_NO_ROW;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
