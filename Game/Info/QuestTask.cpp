// One task line of a quest log pane: a bullet (unless the style drops it) beside a markup text that
// greys out when the task is done.
#include <algorithm>

#include "Engine/Controls/CtlApi.h"
#include "Game/Info/QuestLogInternal.h"
#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Keeps one small object per line with the coded text and the done state, and pushes both into two
// child controls, a bullet and a text. Creation makes the children and then runs ApplyDone and
// ApplyText, the same helpers the later set messages use, so both routes lead to the same look.
// Placing and measuring share one routine, which takes the children in turn through a single box.
constexpr FrameInsets TASK_INSETS = {0, 1, 0, 1};
constexpr u32 STATE_FOR_TEST = 0xFFF1;

struct Task {
    u32 frame;
    u32 done;
    Array<char16_t> text{64};  // coded, terminated; empty for a line without text
};

// Works from the stored done state alone, so it can be run again at any time. Each child is looked
// up first, since a line made with QUEST_TASK_NO_BULLET has no bullet to switch.
void ApplyDone(Task* t) {
    const u32 text = FrameGetChild(t->frame, QUEST_TASK_TEXT);
    if (text) {
        CtlTextMlSetColor3(text, t->done ? QUEST_COLOR_DONE : QUEST_COLOR_NORMAL);
        CtlTextMlSetFormat(text, t->done ? QUEST_TASK_FORMAT_DONE : 0);
    }
    if (const u32 bullet = FrameGetChild(t->frame, QUEST_TASK_BULLET)) FrameSendMsg(bullet, CTL_BULLET_SET_ON, t->done, 0);
}

// Lines come from server texts: one that is missing or not a well-formed coded string shows nothing.
void ApplyText(Task* t, const char16_t* coded) {
    t->text.Clear();
    // The order of the tests matters: null and empty strings stop before TextIsValid, and the
    // length is taken just from a string that passed it.
    if (QuestTextPresent(coded) && TextIsValid(coded)) t->text.Append(coded, TextGetLength(coded));
    const u32 text = FrameGetChild(t->frame, QUEST_TASK_TEXT);
    if (text && t->text.Count()) CtlTextMlSetText(text, t->text.Data());
}

// The bullet must be handled before the text: it consumes width from the shared box, so the text
// gets what is left beside it. Without a bullet the text has the whole width.
void Boxes(const Task* t, float w, float h, float total[2], bool apply) {
    FrameRect box = {0, 0, w, h};
    constexpr u32 BULLET = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_X;
    if (const u32 bullet = FrameGetChild(t->frame, QUEST_TASK_BULLET)) {
        if (apply) MarginsPlaceFrame(bullet, BULLET, &box, nullptr);
        else MarginsMeasureFrame(bullet, BULLET, &box, total, nullptr);
    }
    if (const u32 text = FrameGetChild(t->frame, QUEST_TASK_TEXT)) {
        if (apply) MarginsPlaceFrame(text, MARGINS_LEFT | MARGINS_CENTER, &box, nullptr);
        else MarginsMeasureFrame(text, MARGINS_LEFT | MARGINS_CENTER | MARGINS_CONSUME_X, &box, total, nullptr);
    }
}

}  // namespace

void QuestTaskGetState(u32 line, QuestTaskState* out) {
    ASSERT_MSG(out, "QuestTask: no answer record");
    out->text.Clear();
    // Resetting first means an invalid frame leaves an empty text and zeros. A colour of 0 then
    // shows that no line answered, as a live line reports one of two non-zero colours.
    out->done = out->color = out->format = 0;
    if (FrameIsValid(line)) FrameSendMsg(line, STATE_FOR_TEST, 0, QuestAddr(out));
}

u32 QuestTaskProc(const FrameMsg* msg, uptr value, uptr out) {
    Task* t = GmFrameObject<Task>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* p = reinterpret_cast<const QuestTaskParam*>(QuestCreateParam(value));
            ASSERT_MSG(p, "QuestTask: no line");
            t = GmFrameObjectNew<Task>(msg);
            t->frame = msg->frameId;
            t->done = p->done ? 1 : 0;
            // Both children have to exist before ApplyDone and ApplyText run, because those find
            // them by id and silently skip a missing one.
            FrameCreate(t->frame, QUEST_PANE_CHILD_STYLE, QUEST_TASK_TEXT, CtlTextMlProc, 0, nullptr);
            if (!(msg->style & QUEST_TASK_NO_BULLET)) FrameCreate(t->frame, 0, QUEST_TASK_BULLET, UiCtlBulletProc, 0, nullptr);
            ApplyDone(t);
            ApplyText(t, p->text);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Task>(msg);
            return 0;
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = TASK_INSETS;
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            float total[2] = {0, 0};
            if (t && l) Boxes(t, l->contentWidth, l->contentHeight, total, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (!t || !m || !m->result) return 0;
            float total[2] = {0, 0};
            Boxes(t, m->width, m->height, total, false);
            m->result[0] = total[0];
            m->result[1] = total[1];
            return 0;
        }
        case QUEST_TASK_SET_DONE:
            if (!t) return 0;
            // Any non-zero value is stored as 1, the form in which the bullet and the state query
            // receive it.
            t->done = value ? 1 : 0;
            ApplyDone(t);
            return 0;
        case QUEST_TASK_SET_TEXT:
            if (t) ApplyText(t, reinterpret_cast<const char16_t*>(value));
            return 0;
        case STATE_FOR_TEST:
            if (t && out) {
                auto* s = reinterpret_cast<QuestTaskState*>(out);
                // This appends, so the caller's text has to be empty beforehand; QuestTaskGetState
                // clears it.
                s->text.Append(t->text.Data(), t->text.Count());
                s->done = t->done;
                // Colour and format are worked out again from the done state and not read from the
                // control, so a change to the rule in ApplyDone has to be repeated here.
                s->color = t->done ? QUEST_COLOR_DONE : QUEST_COLOR_NORMAL;
                s->format = t->done ? QUEST_TASK_FORMAT_DONE : 0;
            }
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
