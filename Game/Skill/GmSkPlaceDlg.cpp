// The placement of a learned skill: the player picks the skill bar slot it goes to, or none. The
// server waits for exactly one answer, so every way out of the window sends one and only one.
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkCard.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkDialogs.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Runs a window with one icon per skill bar slot and answers the server with the slot picked.
// Create builds the children from the sender's record, RefreshSlots fills the icons from the
// controlled agent's bar, and a click on an icon goes through OnChild to Choose, which keeps the
// pick in Place::chosen and enables the equip button. Equip sends that slot and destroys the
// window itself, while cancel just requests a close and leaves the answer to the close query case.
// The slot icons are image controls with a tooltip and a hover enlargement added on top.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
// The answer for no placement, sent from the close query. Slots count from 0, so 0 could not serve
// here.
constexpr u32 NO_SLOT = 0xFFFFFFFFu;
constexpr u32 TIP_ANCHOR = 12, TIP_PLACEMENT = 3;
constexpr float TIP_OFFSET[2] = {-4, -4};
// A hovered slot icon grows by this share of its size on every side.
constexpr float HOVER_GROWTH = 0.1f;
constexpr u32 TEXT_STYLE_TITLE = 8;
constexpr u32 CARD_ART_HOOK = 2;

// Per-window state, made by the create message and freed by the destroy message. chosen is -1
// until a slot is picked, and afterwards the slot's index from 0.
struct Place {
    u32 frame = 0;
    i32 chosen = -1;
    u32 skill = 0;
    u32 owned = 0;
    u32 texts[4] = {};
};

uptr CreateParam(uptr value) {
    // The create message's value points at a word that holds the caller's own parameter. A null
    // value gives 0, which Create takes as a missing record.
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// A skill the tables do not know is shown as none.
u32 Shown(u32 skill, const char* what) {
    // Skill 0 means empty and passes through without a lookup or a log line.
    if (!skill || ConstSkillFind(skill)) return skill;
    LogPrintA(2, "GmSkPlace: %s skill %u that no table knows", what, skill);
    return 0;
}

u32 Text(u32 parent, u32 id, u32 text, const char16_t* name) {
    const u32 t = FrameCreate(parent, 0, id, CtlTextProc, 0, name);
    if (t) CtlTextSetText(t, TextMake(text));
    return t;
}

// Runs at creation and again on each bar change of the controlled agent. The pick in Place::chosen
// and its mark are left as they are.
void RefreshSlots(Place* p) {
    const u32 agent = CharCliGetControlledAgentId();
    for (u32 n = 0; n < GM_SKPLACE_SLOTS; ++n) {
        const u32 icon = FrameGetChild(p->frame, GM_SKPLACE_SLOT_FIRST + n);
        if (!icon) continue;
        u32 skill = 0, copy = 0;
        // Without a controlled agent skill stays 0, so the icons are emptied instead of keeping
        // old contents.
        if (agent) CharCliGetSkillbarSlot(agent, n, &skill, &copy);
        FrameSendMsg(icon, CTL_SKIMAGE_SET_AGENT, agent, 0);
        FrameSendMsg(icon, CTL_SKIMAGE_SET_SKILL, Shown(skill, "a bar slot holds"), 0);
    }
}

void Create(Place* p, const u32* record) {
    const u32 f = p->frame;
    // The sender's record: {agent, skill, known}.
    if (record) {
        // The skill goes through Shown before it is stored, so the card and the preview get either
        // a known skill or 0.
        p->skill = Shown(record[1], "learned");
        p->owned = record[2] != 0;
    } else {
        LogPrintA(2, "GmSkPlace: opened without a record");
    }
    // The record's third word selects one of two wordings and one of two forms. Without a record
    // owned stays 0 and skill stays 0, so the window still opens, with an empty card and the
    // not-owned texts.
    const bool owned = p->owned != 0;
    p->texts[0] = owned ? 871 : 56176;
    p->texts[1] = owned ? 872 : 56177;
    p->texts[2] = owned ? 874 : 56175;
    p->texts[3] = owned ? 875 : 24;
    if (const u32 t = Text(f, GM_SKPLACE_TITLE, 870, u"TxtTitle")) FrameSetTextStyle(t, TEXT_STYLE_TITLE);
    Text(f, GM_SKPLACE_LEARNED, p->texts[0], u"TxtLearned");
    if (const u32 card = FrameCreate(f, 0, GM_SKPLACE_CARD, GmCtlSkCardProc, 0, u"SkillInfo")) {
        FramePushHandler(card, UiCtlBackgroundProc, CARD_ART_HOOK);
        FrameSendMsg(card, CTL_SKCARD_SET_AGENT, CharCliGetControlledAgentId(), 0);
        FrameSendMsg(card, CTL_SKCARD_SET_SKILL, p->skill, 0);
    }
    Text(f, GM_SKPLACE_NO_ROOM, p->texts[1], u"TxtNoRoom");
    // This line of text exists in the owned variant alone, so code that looks it up must expect no
    // child in the other one.
    if (owned) Text(f, GM_SKPLACE_LATER, 873, u"TxtLater");
    if (const u32 b = FrameCreate(f, 0x9000, GM_SKPLACE_EQUIP, UiCtlBtnProc, Addr(TextMake(p->texts[2])), u"BtnEquip"))
        FrameEnable(b, 0);
    FrameCreate(f, 0x8000, GM_SKPLACE_CANCEL, UiCtlBtnProc, Addr(TextMake(p->texts[3])), u"BtnCancel");
    if (const u32 border = FrameCreate(f, 0, GM_SKPLACE_BORDER, UiCtlBackgroundProc, 0, u"IconBorder"))
        FrameSetHandlerFlags(border, UiCtlBackgroundProc, 0, 1);
    // The preview already carries the learned skill but stays hidden until Choose gives it a
    // place.
    if (const u32 preview = FrameCreate(f, 0, GM_SKPLACE_PREVIEW, GmCtlSkImageProc, 0, nullptr)) {
        FrameSendMsg(preview, CTL_SKIMAGE_SET_SKILL, p->skill, 0);
        FrameShow(preview, 0);
    }
    // "SkillIcon1" .. "SkillIcon8".
    char16_t name[] = u"SkillIcon0";
    for (u32 n = 0; n < GM_SKPLACE_SLOTS; ++n) {
        // Index 9 is the digit after the nine letters of "SkillIcon": n = 0 writes '1' and n = 7
        // writes '8'. A single character is replaced, so this naming works for at most nine slots.
        name[9] = char16_t(u'1' + n);
        FrameCreate(f, 0, GM_SKPLACE_SLOT_FIRST + n, GmSkPlaceIconProc, 0, name);
    }
    RefreshSlots(p);
    FrameApplyForm(f, owned ? GM_FORM_SKPLACE : GM_FORM_SKPLACE_NOT_OWNED);
    FrameSubscribe(f, UI_MSG_SKILLBAR_CHANGED);
}

// Moves the pick to slot n. chosen is written last, because the old index is still needed to take
// the mark off the previous icon. If slot n has no icon, the earlier pick stays in force.
void Choose(Place* p, u32 n) {
    if (p->chosen == i32(n)) return;
    const u32 icon = FrameGetChild(p->frame, GM_SKPLACE_SLOT_FIRST + n);
    if (!icon) return;
    FrameSendMsg(icon, CTL_SKIMAGE_SET_MARK, 1, 0);
    if (const u32 preview = FrameGetChild(p->frame, GM_SKPLACE_PREVIEW)) {
        float pos[2] = {}, size[2] = {};
        FrameGetGeometry(icon, pos, size, nullptr, nullptr);
        // The vertical axis points up, so adding the height puts the preview above the icon. An
        // icon at y 50 with height 40 gives a preview at 90 plus the gap, in the icon's own size.
        const float above[2] = {pos[0], pos[1] + size[1] + GM_SKPLACE_PREVIEW_GAP};
        FrameSetRect(preview, above, size);
        FrameShow(preview, 1);
    }
    if (p->chosen >= 0)
        if (const u32 old = FrameGetChild(p->frame, GM_SKPLACE_SLOT_FIRST + u32(p->chosen)))
            FrameSendMsg(old, CTL_SKIMAGE_SET_MARK, 0, 0);
    if (const u32 equip = FrameGetChild(p->frame, GM_SKPLACE_EQUIP)) FrameEnable(equip, 1);
    p->chosen = i32(n);
}

// True when the window is gone.
bool OnChild(Place* p, const FrameNotify* n) {
    // Slot icons react to clicks, the two buttons below to activation. Subtracting the first slot
    // id turns the child id back into a slot index from 0.
    if (n->childId >= GM_SKPLACE_SLOT_FIRST && n->childId < GM_SKPLACE_SLOT_FIRST + GM_SKPLACE_SLOTS) {
        if (n->code == FRAME_NOTIFY_CLICKED) Choose(p, n->childId - GM_SKPLACE_SLOT_FIRST);
        return false;
    }
    if (n->code != FRAME_NOTIFY_ACTIVATED) return false;
    if (n->childId == GM_SKPLACE_EQUIP) {
        // The button is disabled until a slot is chosen: a press that still comes is dropped.
        if (p->chosen < 0) {
            LogPrintA(2, "GmSkPlace: equip pressed without a slot");
            return false;
        }
        // The answer goes out before the window is destroyed, since p must not be used after that.
        CharCliRequest64(u32(p->chosen));
        FrameDestroy(p->frame);
        return true;
    }
    // No answer is sent here: the close query case sends NO_SLOT, and sending one here as well
    // would make two.
    if (n->childId == GM_SKPLACE_CANCEL) return FrameRequestClose(p->frame);
    return false;
}

}  // namespace

u32 GmSkPlaceIconProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // Naming the image control as the base is what lets FrameDefaultProc hand the messages
            // below on to it.
            if (auto* q = reinterpret_cast<FrameClassQuery*>(value)) q->base = GmCtlSkImageProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameSetTooltipAnchor(frame, TIP_ANCHOR, TIP_PLACEMENT, TIP_OFFSET);
            return 0;
        case FRAME_MSG_HOVER:
            // In front of its neighbours and painted again at its hovered size.
            FrameSetLayer(frame, value ? 1 : 0);
            FrameClearContent(frame);
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
            // Without the mouse over it the icon is painted from the unchanged message.
            if (!p || !FrameIsMouseOver(frame)) break;
            FrameRepaintedMsg grown = *p;
            // The growth is added on both sides, so the icon becomes 1.2 times as large. Content
            // from 0 to 50 gives dx = 5 and runs from -5 to 55, a width of 60. The message is
            // copied first because the original is const, and width and height are recomputed to
            // match the new edges.
            const float dx = (p->content.right - p->content.left) * HOVER_GROWTH;
            const float dy = (p->content.top - p->content.bottom) * HOVER_GROWTH;
            grown.content = {p->content.left - dx, p->content.bottom - dy, p->content.right + dx, p->content.top + dy};
            grown.contentWidth = grown.content.right - grown.content.left;
            grown.contentHeight = grown.content.top - grown.content.bottom;
            return FrameDefaultProc(msg, Addr(&grown), out);
        }
        case CTL_SKIMAGE_SET_SKILL: {
            // The image control takes the skill first and its result is what the sender gets back.
            // The tooltip then follows the skill: a new one for a skill, none for 0, so an emptied
            // slot does not keep the old tip.
            const u32 r = FrameDefaultProc(msg, value, out);
            const u32 skill = static_cast<u32>(value);
            if (skill) {
                const GmTipSkillParam tip = {skill, 0, 0, CharCliGetControlledAgentId(), 0};
                FrameSetTooltip(frame, 0, GmTipSkillProc, Addr(&tip), sizeof tip);
            } else {
                FrameClearTooltip(frame);
            }
            return r;
        }
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}

GmSkPlaceState GmSkPlaceStateOf(u32 frame) {
    // These defaults are what the caller gets when the frame is not valid.
    GmSkPlaceState s = {-1, 0, 0, {}};
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}

u32 GmSkPlaceProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        // Create and destroy are handled before the state is looked up, since one makes it and the
        // other frees it.
        case FRAME_MSG_CREATE: {
            Place* p = GmFrameObjectNew<Place>(msg);
            p->frame = frame;
            Create(p, reinterpret_cast<const u32*>(CreateParam(value)));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Place>(msg);
            return 0;
        default: break;
    }
    Place* p = GmFrameObject<Place>(msg);
    if (!p) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CLOSE_QUERY:
            CharCliRequest64(NO_SLOT);
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_CHILD_NOTIFY:
            // True from OnChild means the window was closed. The message ends here, because
            // neither p nor the default handling may touch it any more.
            if (value && OnChild(p, reinterpret_cast<const FrameNotify*>(value))) return 0;
            return FrameDefaultProc(msg, value, out);
        case UI_MSG_SKILLBAR_CHANGED:
            // The message's first word is the agent whose bar changed. Changes to other agents'
            // bars are ignored.
            if (value && *reinterpret_cast<const u32*>(value) == CharCliGetControlledAgentId()) RefreshSlots(p);
            return 0;
        case STATE_FOR_TEST:
            if (auto* s = reinterpret_cast<GmSkPlaceState*>(out)) {
                s->chosen = p->chosen;
                s->skill = p->skill;
                s->owned = p->owned;
                for (u32 i = 0; i < 4; ++i) s->texts[i] = p->texts[i];
            }
            return 0;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}
