// The load window.
#include "Game/Templates/TemplatesLoad.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesList.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Runs a load window whose state is one Load object, made on the create message and freed on the
// destroy message. The selection is never cached: Update and DoLoad ask the list for it through
// ListSelection, so they act on what the list holds at that moment. Update turns the selection,
// the agent and the party's busy state into the visible button, its enabling and its tooltip.
// DoLoad reads and checks the template again before applying it, posts the result and closes the
// window. Once the agent field is 0 nothing can be loaded, but browsing goes on.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 BUTTON_STYLE = 0x8100, LIST_STYLE = 0, SUMMARY_STYLE = 0x500, GONE_STYLE = 0x9080;
constexpr u32 GONE_COLOUR = 0xFFFC423B;
constexpr u32 GONE_MOUSE_FLAGS = 17;
constexpr i32 GONE_LAYER = 1;
constexpr u32 CHAT_CHANNEL = 10;

enum : u32 {
    TEXT_NONE = 3,
    TEXT_CLOSE = 24,
    TEXT_UP = 27,
    TEXT_LOAD = 50491,
    TEXT_LOADED = 50524,
    TEXT_NOT_VALID = 54096,
    TEXT_NOT_READ = 54097,
    TEXT_NOT_LOADED = 54098,
    TEXT_AGENT_GONE = 54099,
    TEXT_REFRESH = 59046,
    TEXT_OPEN = 59775,
};

// LIST_HEIGHT goes only into the window's default height; in an actual layout the list takes
// whatever height is left.
constexpr float BUTTON_LEAST = 100, SUMMARY_GAP = 1, LIST_GAP = 3, LIST_HEIGHT = 120;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The create message's value points to a word that holds the creation parameter; a null value
// reads as parameter 0.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

struct Load {
    u32 frame;
    u32 type = TEMPLATE_TYPE_NONE;
    u32 agent;
    // Filled once, in Create, so that the notice and the chat line can still name the agent after
    // it has gone.
    Array<TextWord> agentName{128};  // coded, terminated; empty when unknown
    // The tooltip parameter points into this buffer, which is why the text is kept here and not in
    // a local of SetTip.
    Array<TextWord> tip;             // the load button's tooltip text while it has one
};

u32 Child(const Load* l, u32 id) {
    return FrameGetChild(l->frame, id);
}

// A count of 1 would be the terminator alone, so it is treated like an empty name and the
// substitute text is used.
const TextWord* AgentName(const Load* l) {
    return l->agentName.Count() > 1 ? l->agentName.Data() : TextMake(TEXT_NONE);
}

// Starts from {0, 1}, the list's own answer for "nothing selected". Zeroes would mean the parent
// entry, so a list that does not exist yet would otherwise bring up the open button.
TemplatesListSelection ListSelection(const Load* l) {
    TemplatesListSelection sel = {0, 1};
    if (const u32 list = Child(l, TEMPLLOAD_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_GET_SELECTION, 0, Addr(&sel));
    return sel;
}

// A stored template of the window's type as read from its file: the result is the account module's,
// and a template its writer would not take back counts as not valid.
struct Read {
    bool ok = false;
    // Ids that are 0 or of another type return with this default, before the account module is
    // asked to read anything.
    u32 result = ACCT_TEMPLATE_INVALID;
    SkillTemplate skills{};
    EquipmentTemplate equipment{};
};

Read ReadTemplate(const Load* l, u32 id) {
    Read r;
    if (!id) return r;
    if (AcctCliTemplateGetKind(id) != l->type) {
        LogPrintA(2, "TemplatesLoad: template %u is not of type %u", id, l->type);
        return r;
    }
    if (l->type == TEMPLATE_TYPE_SKILLS) {
        // The bounds check runs only on a template that was read; after a failed read the
        // structure may hold nothing useful.
        r.ok = AcctCliTemplateGetSkills(id, &r.skills, &r.result) && TemplatesBoundCheckSkills(&r.skills);
    } else {
        r.ok = AcctCliTemplateGetEquipment(id, &r.equipment, &r.result) &&
               TemplatesBoundCheckEquipment(&r.equipment);
    }
    // A template that was read but fails the bounds check still carries ACCT_TEMPLATE_DONE.
    // Without this step TemplatesLoadResultText would answer 54098 (TEXT_NOT_LOADED) for it and
    // not 54096 (TEXT_NOT_VALID).
    if (!r.ok && r.result == ACCT_TEMPLATE_DONE) r.result = ACCT_TEMPLATE_INVALID;
    return r;
}

// Whether the template may be applied to the window's agent now; the problem text when the check
// fails and has one.
bool Usable(const Load* l, const Read& r, const TextWord** problem) {
    *problem = nullptr;
    if (!l->agent || !r.ok) return false;
    u32 word = 0;
    if (l->type == TEMPLATE_TYPE_SKILLS) {
        if (!TemplatesCheckSkills(l->agent, &r.skills, &word)) {
            *problem = TemplatesProblemText(l->agent, word, r.skills.primary, r.skills.secondary);
            return false;
        }
        // A busy party refuses skills without a problem text, so the button is greyed with no
        // tooltip. Equipment has no such condition. PARTY_UI_BUSY runs Update again so that the
        // button follows this state.
        return !PartyCliIsBusy();
    }
    // Handed on to the problem text when the check fails; it stays at "none" unless the check
    // fills it in.
    u32 profession = TEMPLATE_PROFESSION_NONE;
    if (!TemplatesCheckEquipment(l->agent, &r.equipment, &word, &profession)) {
        *problem = TemplatesProblemText(l->agent, word, profession, 0);
        return false;
    }
    return true;
}

// Gives the button a copy of the problem text as its tooltip, or removes the tooltip when the text
// is null or empty. The text must not lie in l->tip itself, because that buffer is cleared before
// the text is read.
void SetTip(Load* l, u32 button, const TextWord* problem) {
    if (!problem || !*problem) {
        l->tip.Clear();
        FrameClearTooltip(button);
        return;
    }
    l->tip.Clear();
    TextBufferAppendCoded(&l->tip, problem);
    const UiTipParam param{l->tip.Data()};
    FrameSetTooltip(button, 0, UiTipProc, Addr(&param), sizeof param);
}

// Brings the buttons in line with the list's selection; it may be called at any time and does
// nothing until both buttons exist. {0, 1} shows a disabled load button, {5, 1} a load button
// enabled by the check, {5, 0} the open button with TEXT_OPEN and {0, 0} the same button with
// TEXT_UP.
void Update(Load* l) {
    const u32 load = Child(l, TEMPLLOAD_LOAD), open = Child(l, TEMPLLOAD_OPEN);
    if (!load || !open) return;
    const TemplatesListSelection sel = ListSelection(l);
    if (sel.isTemplate) {
        FrameShow(load, 1);
        FrameShow(open, 0);
        const TextWord* problem = nullptr;
        // The order of the conditions matters: the template is read only when there is both a
        // selection and an agent, so after the agent has gone no problem text is produced either.
        const bool usable = sel.index && l->agent && Usable(l, ReadTemplate(l, sel.index), &problem);
        FrameEnable(load, usable ? 1 : 0);
        SetTip(l, load, usable ? nullptr : problem);
    } else {
        FrameShow(load, 0);
        // Disabled as well as hidden, so that an activation sent to the button has no effect while
        // a folder is selected.
        FrameEnable(load, 0);
        SetTip(l, load, nullptr);
        CtlBtnSetText(open, TextMake(sel.index ? TEXT_OPEN : TEXT_UP));
        FrameShow(open, 1);
    }
    // Layout places only the visible one of the two buttons, and a new label can change the width,
    // so each update needs a new layout.
    FrameInvalidateLayout(l->frame);
}

// Destroying the frame leads to the destroy message, which frees the Load object; callers must not
// use l afterwards.
void Close(Load* l) {
    FrameDestroy(l->frame);
}

// Loads the selected template. An unreadable template is reported in chat and closes the window; a
// readable one that no longer passes the check leaves the window open, with the button refreshed
// and nothing posted.
void DoLoad(Load* l) {
    const TemplatesListSelection sel = ListSelection(l);
    if (!sel.isTemplate || !sel.index || !l->agent) return;
    const Read r = ReadTemplate(l, sel.index);
    u32 text;
    if (r.ok) {
        // The state may have moved since the button was enabled (a map change, a new bar): the
        // helpers apply only what passes the check now.
        const TextWord* problem = nullptr;
        if (!Usable(l, r, &problem)) {
            Update(l);
            return;
        }
        if (l->type == TEMPLATE_TYPE_SKILLS)
            TemplatesApplySkills(l->agent, &r.skills);
        else
            TemplatesApplyEquipment(l->agent, &r.equipment);
        text = TEXT_LOADED;
    } else {
        text = TemplatesLoadResultText(r.result);
    }
    const char16_t* name = AcctCliTemplateGetName(sel.index);
    CommCliPostText(CHAT_CHANNEL, TextMakeArgs(text, TEXT_ARG_CODED1, AgentName(l), TEXT_ARG_CODED2,
                                               TextMake(TemplatesKindText(0, l->type)), TEXT_ARG_STR3,
                                               TextUserText(name ? name : u""), TEXT_ARG_END));
    Close(l);
}

void ChildNotify(Load* l, const FrameNotify* n) {
    switch (n->childId) {
        case TEMPLLOAD_CLOSE:
            if (n->code == CTL_NOTIFY_MAIN) Close(l);
            return;
        case TEMPLLOAD_LOAD:
            if (n->code == CTL_NOTIFY_MAIN) DoLoad(l);
            return;
        case TEMPLLOAD_OPEN:
            if (n->code != CTL_NOTIFY_MAIN) return;
            if (const u32 list = Child(l, TEMPLLOAD_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_OPEN, 0, 0);
            // Runs after the list has handled the open message, so the buttons reflect whatever is
            // selected in the folder now shown.
            Update(l);
            return;
        case TEMPLLOAD_REFRESH:
            if (n->code != CTL_NOTIFY_MAIN) return;
            if (const u32 list = Child(l, TEMPLLOAD_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_RELOAD, 0, 0);
            return;
        case TEMPLLOAD_LIST:
            // Update asks the list for its present selection and does not use the index in the
            // notification; the summary is emptied here, whatever is selected next.
            if (n->code == TEMPLLIST_NOTIFY_LEFT) {
                Update(l);
                if (const u32 summary = Child(l, TEMPLLOAD_SUMMARY))
                    FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TEMPLATE, 0, 0);
            } else if (n->code == TEMPLLIST_NOTIFY_CHOSEN) {
                // A disabled button ignores it.
                if (const u32 load = Child(l, TEMPLLOAD_LOAD)) FrameSendMsg(load, CTL_BTN_ACTIVATE, 0, 0);
            } else if (n->code == TEMPLLIST_NOTIFY_SELECTED) {
                Update(l);
                const auto* sel = reinterpret_cast<const TemplatesListSelection*>(n->data);
                // Folders and the parent entry do not touch the summary; emptying it is left to
                // the notification that the old selection was left.
                if (sel && sel->isTemplate && sel->index)
                    if (const u32 summary = Child(l, TEMPLLOAD_SUMMARY))
                        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TEMPLATE, sel->index, 0);
            }
            return;
        default:
            return;
    }
}

// The message arrives for any hero, so the ids are compared first. Setting the agent to 0 before
// anything else makes Update and DoLoad refuse from here on, and a repeated message returns at the
// first test.
void AgentGone(Load* l, const CharCliHero* hero) {
    if (!hero || !l->agent || hero->agentId != l->agent) return;
    l->agent = 0;
    if (!Child(l, TEMPLLOAD_GONE)) {
        const u32 notice = FrameCreate(l->frame, GONE_STYLE, TEMPLLOAD_GONE, CtlTextProc,
                                       Addr(TextMakeArgs(TEXT_AGENT_GONE, TEXT_ARG_CODED1, AgentName(l), TEXT_ARG_END)),
                                       nullptr);
        if (notice) {
            FramePushHandler(notice, UiCtlTipProc, 0);
            FrameSetMouseFlags(notice, 0, GONE_MOUSE_FLAGS);
            // Layout puts the notice at the same origin as the list, over the list's lower edge,
            // so it needs a layer of its own.
            FrameSetLayer(notice, GONE_LAYER);
            FrameSendMsg(notice, CTL_TEXT_SET_COLOR, Addr(&GONE_COLOUR), 0);
        }
    }
    if (const u32 list = Child(l, TEMPLLOAD_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_SET_AGENT, 0, 0);
    if (const u32 summary = Child(l, TEMPLLOAD_SUMMARY)) FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_AGENT, 0, 0);
    Update(l);
}

// Returns the size a frame asks for within the offered space, the width for axis 0 and the height
// for axis 1. Callers take the width first and then the height at that width.
float Measure(u32 f, float width, float height, int axis) {
    float size[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    return size[axis];
}

// Skips a missing child and raises negative sizes to 0: in a window 50 high with listY at 80 the
// list would get -30 and is given 0.
void Place(u32 f, float x, float y, float w, float h) {
    if (!f) return;
    const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetRect(f, pos, size);
}

// Places the children from the bottom up, with y growing upwards, so each height must be known
// before the part above it is placed.
void Layout(Load* l, float w, float h) {
    // The button row at the bottom: close at the right edge, the load or open button left of it,
    // refresh at the left edge.
    float row = 0;
    const u32 load = Child(l, TEMPLLOAD_LOAD), open = Child(l, TEMPLLOAD_OPEN);
    const u32 action = load && FrameIsVisible(load) ? load : open;
    float right = w;
    for (u32 b : {Child(l, TEMPLLOAD_CLOSE), action}) {
        if (!b) continue;
        const float bw = std::max(Measure(b, 0, h, 0), BUTTON_LEAST), bh = Measure(b, bw, h, 1);
        // The row fills from the right edge inwards. With w = 400 and two buttons at the least
        // width of 100, close lies at x = 300 and the action button at x = 200.
        right -= bw;
        Place(b, right, 0, bw, bh);
        row = std::max(row, bh);
    }
    if (const u32 refresh = Child(l, TEMPLLOAD_REFRESH)) {
        const float bw = std::max(Measure(refresh, 0, h, 0), BUTTON_LEAST), bh = Measure(refresh, bw, h, 1);
        Place(refresh, 0, 0, bw, bh);
        row = std::max(row, bh);
    }
    // The summary above it, the list filling the rest up to the top.
    const float summaryY = row + SUMMARY_GAP;
    float summaryH = 0;
    if (const u32 summary = Child(l, TEMPLLOAD_SUMMARY)) {
        summaryH = Measure(summary, w, h, 1);
        Place(summary, 0, summaryY, w, summaryH);
    }
    const float listY = summaryY + summaryH + LIST_GAP;
    Place(Child(l, TEMPLLOAD_LIST), 0, listY, w, h - listY);
    if (const u32 gone = Child(l, TEMPLLOAD_GONE)) {
        const float gh = Measure(gone, w, h, 1);
        Place(gone, 0, listY, w, gh);
    }
    float size[2] = {0, 0};
    FrameGetDefaultSize(l->frame, size);
    // Keeps the default width and sets only the height. A row of 24 and a summary of 60 give 24 +
    // 1 + 120 + 60 + 3 = 208. The sum uses the fixed LIST_HEIGHT and not the list's present
    // height, so the result does not grow with the window.
    FrameSetDefaultSize(l->frame, size[0], std::round(row + SUMMARY_GAP + LIST_HEIGHT + summaryH + LIST_GAP));
}

// Needs a record with type 0 or 1 and an agent other than 0. The buttons and the summary are
// created before the list, so a notification the list sends while it is being set up finds them.
void Create(const FrameMsg* msg, uptr value) {
    const auto* rec = reinterpret_cast<const TemplatesLoadRecord*>(CreateParam(value));
    ASSERT_MSG(rec && rec->type <= TEMPLATE_TYPE_EQUIPMENT && rec->agent, "TemplatesLoad: bad creation record");
    Load* l = GmFrameObjectNew<Load>(msg);
    l->frame = msg->frameId;
    l->type = rec->type;
    l->agent = rec->agent;
    if (const char16_t* name = CharCliGetAgentName(l->agent)) l->agentName.Append(name, TextGetLength(name));
    const u32 f = l->frame;
    FrameCreate(f, BUTTON_STYLE, TEMPLLOAD_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLLOAD_LOAD, UiCtlBtnProc, Addr(TextMake(TEXT_LOAD)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLLOAD_OPEN, UiCtlBtnProc, Addr(TextMake(TEXT_OPEN)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLLOAD_REFRESH, UiCtlBtnProc, Addr(TextMake(TEXT_REFRESH)), nullptr);
    if (const u32 summary = FrameCreate(f, SUMMARY_STYLE, TEMPLLOAD_SUMMARY, TemplatesSummaryProc, 0, nullptr))
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_AGENT, l->agent, 0);
    if (const u32 list = FrameCreate(f, LIST_STYLE, TEMPLLOAD_LIST, TemplatesListProc, 0, nullptr)) {
        // The agent is set before the type, so the list already has its compare agent when it is
        // told which templates to show.
        FrameSendMsg(list, CTL_TEMPLLIST_SET_AGENT, l->agent, 0);
        FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, l->type, 0);
    }
    Update(l);
    FrameSubscribe(f, UI_MSG_HERO_DEACTIVATED);
    FrameSubscribe(f, PARTY_UI_BUSY);
}

}  // namespace

// Create and destroy are handled before the null test because the Load object does not exist
// before the one and is freed by the other; without an object every other message gets the default
// handling.
u32 TemplatesLoadProc(const FrameMsg* msg, uptr value, uptr out) {
    Load* l = GmFrameObject<Load>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Load>(msg);
            return 0;
        default:
            break;
    }
    if (!l) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) ChildNotify(l, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(l, m->contentWidth, m->contentHeight);
            return 0;
        }
        case UI_MSG_HERO_DEACTIVATED:
            AgentGone(l, reinterpret_cast<const CharCliHero*>(value));
            return 0;
        case PARTY_UI_BUSY:
            Update(l);
            return 0;
        case STATE_FOR_TEST:
            if (out) *reinterpret_cast<TemplatesLoadState*>(out) = {l->agent, l->type};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Results other than "invalid" and "file error" share the general text, so a new result code needs
// a case here only if it deserves its own wording.
u32 TemplatesLoadResultText(u32 result) {
    return result == ACCT_TEMPLATE_INVALID      ? TEXT_NOT_VALID
           : result == ACCT_TEMPLATE_FILE_ERROR ? TEXT_NOT_READ
                                                : TEXT_NOT_LOADED;
}

// The state starts zeroed, so a window that does not answer reads as agent 0 and type 0.
TemplatesLoadState TemplatesLoadStateOf(u32 window) {
    TemplatesLoadState st{};
    FrameSendMsg(window, STATE_FOR_TEST, 0, Addr(&st));
    return st;
}
