// The skill capture offer: the skills the character may capture from the agents it defeated, listed
// with those it knows dimmed and tagged. Capture and decline each answer the server once.
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Skill/GmSkDialogs.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 BUTTON_STYLE = 0x88000;
constexpr u32 NAME_STYLE = 0x20000;
constexpr u32 PROFESSION_LAST = 10;
// Text id shown for a profession number above PROFESSION_LAST, which is itself still a valid
// index: 10 is looked up, 11 gives this text.
constexpr u32 TEXT_UNKNOWN = 3;

// One object per window, made on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY. The selection is
// not kept here: Selection asks the list for it each time, so there is no second copy to keep in
// step.
struct Capture {
    u32 frame = 0;
    u32 message = 0;  // the text id child 5 shows (tests)
};

// The create message's value points at the word that holds the creator's parameter. A null value
// reads as 0, which Create takes as "no record" and shows as an empty offer.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

GmSkListEntry Selection(u32 frame) {
    // Zeroed first, so a window without its list answers skill 0, which callers treat as nothing
    // selected.
    GmSkListEntry e = {};
    if (const u32 list = FrameGetChild(frame, GM_SKCAPTURE_LIST))
        FrameSendMsg(list, CTL_SKLIST_GET_SELECTION, 0, Addr(&e));
    return e;
}

// Capture is offered for a selected skill the character does not know yet.
void RefreshCaptureButton(u32 frame) {
    const GmSkListEntry e = Selection(frame);
    if (const u32 b = FrameGetChild(frame, GM_SKCAPTURE_CAPTURE))
        FrameEnable(b, e.skill != 0 && !(e.flags & GM_SKENTRY_DIMMED));
}

// A profession the server names past the table reads as the unknown text.
const TextWord* ProfessionName(u32 profession) {
    return TextMake(profession <= PROFESSION_LAST ? ConstCharGetProfessionName(profession) : TEXT_UNKNOWN);
}

// Without a controlled agent both professions are 0, so the one-profession caption is used with
// the name of profession 0. The two-profession text needs a nonzero secondary.
const TextWord* Caption() {
    const u32 agent = CharCliGetControlledAgentId();
    const u32 primary = agent ? CharCliGetProfessionPrimary(agent) : 0;
    const u32 secondary = agent ? CharCliGetProfessionSecondary(agent) : 0;
    if (!secondary) return TextMakeArgs(GM_TEXT_SKCAPTURE_CAPTION_ONE, TEXT_ARG_CODED1, ProfessionName(primary), TEXT_ARG_END);
    return TextMakeArgs(GM_TEXT_SKCAPTURE_CAPTION, TEXT_ARG_CODED1, ProfessionName(primary), TEXT_ARG_CODED2,
                        ProfessionName(secondary), TEXT_ARG_END);
}

u32 Make(u32 parent, u32 style, u32 id, FrameProc proc, uptr param) {
    return FrameCreate(parent, style, id, proc, param, nullptr);
}

// Makes the children, fills the two lists from the record, then picks the message from what was
// really listed. A null record or a child that could not be made skips its part instead of
// failing.
void Create(Capture* c, const CharCliPendingListsMsg* r) {
    const u32 f = c->frame;
    Make(f, BUTTON_STYLE, GM_SKCAPTURE_CAPTURE, UiCtlBtnProc, Addr(TextMake(GM_TEXT_SKCAPTURE_CAPTURE)));
    Make(f, BUTTON_STYLE, GM_SKCAPTURE_DECLINE, UiCtlBtnProc, Addr(TextMake(GM_TEXT_SKCAPTURE_DECLINE)));
    const u32 names = Make(f, 0, GM_SKCAPTURE_AGENTS, CtlFrameListProc, 0);
    const u32 list = Make(f, 0, GM_SKCAPTURE_LIST, GmCtlSkListProc, 0);
    if (const u32 t = Make(f, 0, GM_SKCAPTURE_TEXT, CtlTextMlProc, 0)) {
        FrameSetTextStyle(t, 8);
        CtlTextSetText(t, TextMake(GM_TEXT_SKCAPTURE_TEXT));
    }
    const u32 message = Make(f, 0, GM_SKCAPTURE_MESSAGE, CtlTextMlProc, 0);
    if (list) {
        FrameSendMsg(list, CTL_SKLIST_SET_FILTER, 0, 0);
        FrameSendMsg(list, CTL_SKLIST_SET_AGENT, CharCliGetControlledAgentId(), 0);
        FrameSendMsg(list, CTL_SKLIST_SET_CONTEXT, 0, 0);
        FrameSendMsg(list, CTL_SKLIST_SET_CAPTION, Addr(Caption()), 0);
    }
    // Both counters cover only entries handed to the skill list, not the raw record, so they
    // describe what the player sees.
    u32 skills = 0, unknown = 0;
    if (r) {
        // The second word array holds agent ids. The index serves as the child id, so the names
        // stay distinct even if two agents have the same name.
        for (u32 i = 0; names && r->words2 && i < r->count2; ++i)
            CtlFrameListAdd(names, NAME_STYLE, i, CtlTextMlProc, Addr(CharCliGetAgentName(r->words2[i])));
        for (u32 i = 0; list && r->words && i < r->count; ++i) {
            const u32 skill = r->words[i];
            // A skill without a table record is neither listed nor counted. An offer made up only
            // of such ids therefore shows GM_TEXT_SKCAPTURE_NONE.
            if (!ConstSkillFind(skill)) {
                LogPrintA(2, "GmSkCapture: skill %u offered that no table knows", skill);
                continue;
            }
            const bool known = CharCliIsSkillKnown(skill) != 0;
            // Flags 3 marks a known skill and must match what OnLearned writes. The capture button
            // and the press handler both rely on GM_SKENTRY_DIMMED to refuse such an entry.
            const GmSkListEntry e = {skill, known ? 3u : 0u};
            FrameSendMsg(list, CTL_SKLIST_ADD, Addr(&e), 0);
            ++skills;
            unknown += known ? 0 : 1;
        }
    }
    // With three skills listed and one of them known, skills is 3 and unknown is 2, which gives
    // SOME_NEW. With two listed and both known, unknown is 0, which gives ALL_KNOWN.
    c->message = !skills ? GM_TEXT_SKCAPTURE_NONE : unknown ? GM_TEXT_SKCAPTURE_SOME_NEW : GM_TEXT_SKCAPTURE_ALL_KNOWN;
    if (message) CtlTextSetText(message, TextMake(c->message));
    // Sets the button's first state once the list is filled. Later changes come from selection
    // notices and from OnLearned.
    RefreshCaptureButton(f);
    FrameSubscribe(f, UI_MSG_SKILL_COPY_ADDED);
    FrameSubscribe(f, UI_MSG_SKILL_SIGNAL);
}

// A skill learned while offered stays listed, now as known.
void OnLearned(u32 frame, u32 skill) {
    const u32 list = FrameGetChild(frame, GM_SKCAPTURE_LIST);
    if (!list) return;
    u32 count = 0;
    // The count is asked for this one skill, so a learned skill that was not part of the offer
    // leaves the list untouched.
    FrameSendMsg(list, CTL_SKLIST_COUNT, skill, Addr(&count));
    if (!count) return;
    // The entry is replaced rather than edited: the old one goes first, so the skill is not listed
    // twice while its flags change from 0 to 3.
    FrameSendMsg(list, CTL_SKLIST_REMOVE, skill, 0);
    const GmSkListEntry e = {skill, 3};
    FrameSendMsg(list, CTL_SKLIST_ADD, Addr(&e), 0);
    // The learned skill may have been the selected one, in which case capture must no longer be
    // enabled for it.
    RefreshCaptureButton(frame);
}

void OnChild(u32 frame, const FrameNotify* n) {
    if (n->childId == GM_SKCAPTURE_LIST && n->code == GM_SKLIST_NOTIFY_SELECTION) {
        RefreshCaptureButton(frame);
        return;
    }
    if (n->code != FRAME_NOTIFY_ACTIVATED) return;
    if (n->childId == GM_SKCAPTURE_CAPTURE) {
        const GmSkListEntry e = Selection(frame);
        // The button is disabled without a capturable selection: a press that still comes is dropped.
        if (!e.skill || (e.flags & GM_SKENTRY_DIMMED)) {
            LogPrintA(2, "GmSkCapture: capture pressed without a capturable skill");
            return;
        }
        // The selection was copied into e beforehand, and the frame is destroyed last because
        // nothing here may use it afterwards.
        CharCliRequest94(e.skill);
        FrameDestroy(frame);
    } else if (n->childId == GM_SKCAPTURE_DECLINE) {
        CharCliRequest93();
        FrameDestroy(frame);
    }
}

// Works on one shrinking box in which y grows upward: the button row raises the bottom, the text
// rows lower the top, and the skill list fills what is left.
void Layout(u32 frame, float w, float h) {
    FrameRect box = {0, 0, w, h};
    const float line = FrameGetTextHeight(frame);
    // Buttons at the bottom right: decline rightmost.
    float buttons = 0;
    // The order matters. Each placement takes its width off the right edge of the box, so the
    // first id ends up rightmost and capture lands to its left.
    for (u32 id : {u32{GM_SKCAPTURE_DECLINE}, u32{GM_SKCAPTURE_CAPTURE}}) {
        const u32 b = FrameGetChild(frame, id);
        if (!b) continue;
        MarginsRequest req = {MARGINS_REQ_MIN_WIDTH, GM_SKCAPTURE_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(b, MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_X, &box, &req);
        if (req.resultHeight > buttons) buttons = req.resultHeight;
    }
    // The buttons used up width from the box. The full width is restored here, or the rows above
    // would be squeezed beside them.
    box.left = 0;
    box.right = w;
    // Keeps half a text line free above the taller button: with buttons 24 high and a line of 16,
    // the bottom rises from 0 to 32.
    box.bottom += buttons + line / 2;
    constexpr u32 TOP_ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    if (const u32 m = FrameGetChild(frame, GM_SKCAPTURE_MESSAGE)) MarginsPlaceFrame(m, TOP_ROW, &box, nullptr);
    box.top -= line;
    if (const u32 t = FrameGetChild(frame, GM_SKCAPTURE_TEXT)) MarginsPlaceFrame(t, TOP_ROW, &box, nullptr);
    if (const u32 names = FrameGetChild(frame, GM_SKCAPTURE_AGENTS)) {
        // The indent applies to a copy, so the skill list below keeps the full width. Only the
        // lowered top is carried back, without which the list would overlap the names.
        FrameRect indented = box;
        indented.left += GM_SKCAPTURE_AGENT_INDENT;
        MarginsPlaceFrame(names, TOP_ROW, &indented, nullptr);
        box.top = indented.top;
    }
    box.top -= line;
    // In a short window the rows can pass the button area. With the bottom at 32 and the top down
    // to 20, the top becomes 32 and the list gets height 0, not a negative one.
    if (box.top < box.bottom) box.top = box.bottom;
    if (const u32 list = FrameGetChild(frame, GM_SKCAPTURE_LIST))
        MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

u32 GmSkCaptureMessageOf(u32 frame) {
    u32 message = 0;
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, Addr(&message));
    return message;
}

// Creation and destruction are handled first because they make and free the Capture object. Other
// messages need that object, and without it they go to the default procedure.
u32 GmSkCaptureProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Capture* c = GmFrameObjectNew<Capture>(msg);
            c->frame = frame;
            Create(c, reinterpret_cast<const CharCliPendingListsMsg*>(CreateParam(value)));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Capture>(msg);
            return 0;
        default: break;
    }
    Capture* c = GmFrameObject<Capture>(msg);
    if (!c) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        // Closing the window counts as declining and sends the same request as the decline button.
        case FRAME_MSG_CLOSE_QUERY:
            CharCliRequest93();
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) OnChild(frame, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(frame, m->contentWidth, m->contentHeight);
            return 0;
        }
        case UI_MSG_SKILL_COPY_ADDED:
            if (value) OnLearned(frame, *reinterpret_cast<const u32*>(value));
            return 0;
        // This signal closes the window without sending an answer from here.
        case UI_MSG_SKILL_SIGNAL:
            FrameDestroy(frame);
            return 0;
        case STATE_FOR_TEST:
            if (out) *reinterpret_cast<u32*>(out) = c->message;
            return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}
