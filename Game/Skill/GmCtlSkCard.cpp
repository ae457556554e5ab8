// The skill card.
#include "Game/Skill/GmCtlSkCard.h"

#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmCtlSkStat.h"
#include "Game/Skill/GmSkBar.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Keeps a skill, entry flags and an agent for one frame and pushes them into child frames. A new
// skill replaces the statistic lines, which depend on the skill record alone, and then rewrites
// the texts; a new agent, a changed tag flag, or a matching attribute, title or preference message
// only rewrites the texts. Rewriting the texts also picks the form that lays out the children, so
// it has to follow any change to them. Setters that arrive without an object are ignored. A press
// of button 0 starts a drag once the parent has allowed it.
constexpr u32 FLAG_STAT_VALUE = 0x1;
constexpr u32 RECHARGE_SPECIAL = 0x7FFFFFFF;
constexpr u32 PREF_FLAG_CONCISE = 50;
constexpr u32 TEXT_EMPTY = 1;
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 DESC_STYLE = 0x8000;
constexpr u32 TAG_STYLE = 0x22000, TAG_TEXT_STYLE = 2;
constexpr u32 NAME_STYLE = 0x20000, NAME_TEXT_STYLE = 8;
constexpr const char16_t* FORM_TAG = u"GmCtlSkList-Description-Tag";
constexpr const char16_t* FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";

struct GmCtlSkCard {
    u32 frame;
    u32 skill;
    u32 flags;
    u32 agent;
};

GmCtlSkCard* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<GmCtlSkCard*>(*msg->instance) : nullptr;
}

// Answers null for skill 0 and may do so for an id without a record, so callers test the result.
const ConstSkill* Rec(u32 skill) {
    return skill ? GmSkWorldNow().skill(skill) : nullptr;
}

void SetDescription(u32 frame, const TextWord* text) {
    if (const u32 view = FrameGetChild(frame, GM_SKCARD_DESC)) FrameSendMsg(view, CTL_TEXTML_SET_TEXT, reinterpret_cast<uptr>(text), 0);
}

// Reads skill, flags and agent from the object, so callers store the new value before they call
// it.
void RefreshTexts(GmCtlSkCard* c) {
    const u32 frame = c->frame;
    const ConstSkill* s = Rec(c->skill);
    if (!s) {
        SetDescription(frame, TextMake(TEXT_EMPTY));
    } else if (c->agent) {
        // With an agent the description uses that agent's rank in the skill; with agent 0 the
        // general description is used.
        SetDescription(frame, GmSkDescribeSkillAtRank(c->skill, GmSkGetSkillRank(c->skill, c->agent)));
    } else {
        SetDescription(frame, GmSkDescribeSkill(c->skill));
    }
    if (const u32 name = FrameGetChild(frame, GM_SKCARD_NAME))
        CtlTextSetText(name, TextMake(s ? s->nameTextId : TEXT_EMPTY));
    // The tag child is hidden, not destroyed, when no tag flag is set, and each case applies its
    // own form.
    const u32 tagText = GmCtlSkCardTagText(c->flags);
    const u32 tag = FrameGetChild(frame, GM_SKCARD_TAG);
    if (tagText) {
        if (tag) {
            CtlTextSetText(tag, TextMake(tagText));
            FrameShow(tag, 1);
        }
        FrameApplyForm(frame, FORM_TAG);
    } else {
        if (tag) FrameShow(tag, 0);
        FrameApplyForm(frame, FORM_NO_TAG);
    }
}

void MakeLine(u32 frame, u32 id, const char16_t* name, u32 skill, u32 kind) {
    if (!kind) return;
    // The parameter lives on the stack, so the pointer handed to the new frame is valid only until
    // FrameCreate returns.
    const GmCtlSkStatParam p = {skill, kind};
    FrameCreate(frame, 0, id, GmCtlSkStatProc, reinterpret_cast<uptr>(&p), name);
}

void SetSkill(GmCtlSkCard* c, u32 skill) {
    // Setting the same skill again leaves the lines and the scroll position of the description as
    // they are.
    if (skill == c->skill) return;
    c->skill = skill;
    const u32 frame = c->frame;
    if (const u32 icon = FrameGetChild(frame, GM_SKCARD_ICON)) {
        FrameSendMsg(icon, CTL_SKIMAGE_SET_SKILL, skill, 0);
        FrameSendMsg(icon, CTL_SKIMAGE_SET_UNAVAILABLE, GmSkIsSkillAvailable(skill) ? 0 : 1, 0);
    }
    // Relies on the four line ids being consecutive, 1 to 4. The old lines go first because the
    // new ones take the same ids.
    for (u32 id = GM_SKCARD_COST; id <= GM_SKCARD_SPECIAL; ++id)
        if (const u32 line = FrameGetChild(frame, id)) FrameDestroy(line);
    if (const ConstSkill* s = Rec(skill)) {
        GmSkCardLines lines = {};
        ASSERT_MSG(GmCtlSkCardLines(s, &lines), "GmCtlSkCard: a skill whose statistic lines contradict");
        // The child names are what the forms place by, and their numbers do not follow the ids:
        // cost is SkillStat2 while special is SkillStat1.
        MakeLine(frame, GM_SKCARD_COST, u"SkillStat2", skill, lines.cost);
        MakeLine(frame, GM_SKCARD_ACTIVATION, u"SkillStat3", skill, lines.activation);
        MakeLine(frame, GM_SKCARD_RECHARGE, u"SkillStat4", skill, lines.recharge);
        MakeLine(frame, GM_SKCARD_SPECIAL, u"SkillStat1", skill, lines.special);
    } else if (skill) {
        // An id without a record still becomes the card's skill, but the card then has no lines
        // and empty texts.
        LogPrintA(2, "GmCtlSkCard: no skill %u\n", skill);
    }
    // Comes after the lines are made, so that the form it applies finds them and can place them.
    RefreshTexts(c);
    // A new description starts at its top, whatever position the previous one was scrolled to.
    if (const u32 view = FrameGetChild(frame, GM_SKCARD_DESC)) FrameSendMsg(view, CTL_VIEW_SET_VPOS, 0, 0);
}

void SetFlags(GmCtlSkCard* c, u32 flags) {
    // Only bits that differ cause work: going from 0x1 to 0x3 gives 0x2, which refreshes the texts
    // and leaves the icon alone.
    const u32 changed = flags ^ c->flags;
    c->flags = flags;
    if (changed & GM_SKENTRY_DIMMED)
        if (const u32 icon = FrameGetChild(c->frame, GM_SKCARD_ICON))
            FrameSendMsg(icon, CTL_SKIMAGE_SET_DIMMED, flags & GM_SKENTRY_DIMMED, 0);
    if (changed & (GM_SKENTRY_TAG_903 | GM_SKENTRY_TAG_904)) RefreshTexts(c);
}

void StartDrag(GmCtlSkCard* c, const FrameMouseMsg* m) {
    if (!c->skill || !m || m->button != 0) return;
    const u32 frame = c->frame;
    // Preset to 0, so a parent that does not answer refuses the drag.
    u32 may = 0;
    FrameNotifyParent(frame, GM_SKCARD_NOTIFY_MAY_DRAG, 0, reinterpret_cast<uptr>(&may));
    // The parent's handler may have destroyed the card. The frame id was copied beforehand so that
    // this test does not touch the object, which may be freed by then.
    if (!may || !FrameIsValid(frame)) return;
    float size[2] = {GM_SKCARD_DRAG_SIZE, GM_SKCARD_DRAG_SIZE};
    FrameNotifyParent(frame, GM_SKCARD_NOTIFY_DRAG_SIZE, 0, reinterpret_cast<uptr>(size));
    if (!FrameIsValid(frame)) return;
    // The hot spot is the centre of the icon: 56 by 56 gives 28, 28.
    const float hot[2] = {size[0] / 2, size[1] / 2};
    if (const u32 cursor = FrameCreateCursorFrame(0, GmCtlSkImageProc, 0, size, hot))
        FrameSendMsg(cursor, CTL_SKIMAGE_SET_SKILL, c->skill, 0);
    const GmSkDrag d = {c->skill, c->agent, GM_SKBAR_FROM_OUTSIDE};
    FrameBeginDrag(frame, 0, 0, GM_SKBAR_DRAG_KIND, &d, sizeof(d));
}

void Create(const FrameMsg* msg) {
    ASSERT_MSG(!*msg->instance, "GmCtlSkCard: a second object for the frame");
    auto* c = ::new (MEM_ALLOC(sizeof(GmCtlSkCard), 0)) GmCtlSkCard{msg->frameId, 0, 0, 0};
    *msg->instance = reinterpret_cast<uptr>(c);
    const u32 frame = c->frame;
    // The icon gives up the mouse so that a press on it can reach the card, whose mouse-down
    // handler starts the drag.
    if (const u32 icon = FrameCreate(frame, 0, GM_SKCARD_ICON, GmCtlSkImageProc, 0, u"ImgIcon")) GmCtlIgnoreMouse(icon);
    if (const u32 view = FrameCreate(frame, DESC_STYLE, GM_SKCARD_DESC, UiCtlViewProc, 0, u"TxtDesc"))
        CtlViewSetContent(view, 0, CtlTextMlProc, 0);
    if (const u32 tag = FrameCreate(frame, TAG_STYLE, GM_SKCARD_TAG, CtlTextProc, 0, u"TxtTag")) {
        FrameSetTextStyle(tag, TAG_TEXT_STYLE);
        FrameShow(tag, 0);
    }
    if (const u32 name = FrameCreate(frame, NAME_STYLE, GM_SKCARD_NAME, CtlTextProc, 0, u"TxtName"))
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
    // The description can depend on an attribute's rank, a title and the concise preference; each
    // of these messages leads to RefreshTexts when it concerns the shown skill or that preference.
    FrameSubscribe(frame, UI_MSG_ATTRIBUTE_CHANGED);
    FrameSubscribe(frame, UI_MSG_TITLE_CHANGED);
    FrameSubscribe(frame, PR_MSG_FLAG_CHANGED);
    // With skill 0 and no flags this fills in empty texts and applies the form without a tag, so
    // the card is laid out before the first setter.
    RefreshTexts(c);
}

}  // namespace

// Fills the lines even when it answers false, settling each contradiction by a fixed order.
bool GmCtlSkCardLines(const ConstSkill* s, GmSkCardLines* lines) {
    ASSERT(s && lines);
    *lines = {};
    bool sound = true;
    const bool energy = ConstSkillGetCost(s->costIndex) != 0;
    if (energy && s->chargeCost) sound = false;
    // Energy wins over the charge cost: a skill with both gets kind 3 and the answer false.
    lines->cost = energy ? 3 : s->chargeCost ? 1 : 0;
    lines->activation = s->activation != 0 ? 5 : 0;
    // Neither 0 nor the special value 0x7FFFFFFF gets a recharge line.
    lines->recharge = s->recharge != 0 && s->recharge != RECHARGE_SPECIAL ? 6 : 0;
    // There is room for one special line. The marker comes first, then the extra cost, then the
    // icon 9 value; marker and extra cost together give 7 and the answer false, while extra cost
    // and an icon 9 value give 4 and stay sound.
    if (s->scale3At0 == CONST_SKILL_SCALE3_ICON7) {
        if (s->extraCost) sound = false;
        lines->special = 7;
    } else if (s->extraCost) {
        lines->special = 4;
    } else if (s->icon9Value && (s->flags & FLAG_STAT_VALUE)) {
        lines->special = 9;
    }
    return sound;
}

u32 GmCtlSkCardTagText(u32 flags) {
    if (flags & GM_SKENTRY_TAG_903) return GM_TEXT_TAG_903;
    if (flags & GM_SKENTRY_TAG_904) return GM_TEXT_TAG_904;
    return 0;
}

GmCtlSkCardState GmCtlSkCardStateOf(u32 frame) {
    GmCtlSkCardState s = {};
    // An invalid frame, or one without an object, leaves the state all zero.
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

u32 GmCtlSkCardProc(const FrameMsg* msg, uptr value, uptr out) {
    GmCtlSkCard* c = Of(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            FrameObjectDestroy<GmCtlSkCard>(msg);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (c) StartDrag(c, reinterpret_cast<const FrameMouseMsg*>(value));
            return 0;
        case FRAME_MSG_DRAG_END:
            GmCtlEndCursorDrag(msg->frameId);
            return 0;
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const auto* m = reinterpret_cast<const CharCliAttribChangedMsg*>(value);
            const ConstSkill* s = c ? Rec(c->skill) : nullptr;
            // Refreshes only for the card's own agent and the attribute the skill uses; the null
            // tests come before the fields are read.
            if (s && m && m->attribute && m->agent == c->agent && m->attribute->id == s->attribute) RefreshTexts(c);
            return 0;
        }
        case UI_MSG_TITLE_CHANGED: {
            const ConstSkill* s = c ? Rec(c->skill) : nullptr;
            if (s && value == s->title) RefreshTexts(c);
            return 0;
        }
        case PR_MSG_FLAG_CHANGED: {
            const auto* m = reinterpret_cast<const PrMessageArgs*>(value);
            if (c && m && m->id == PREF_FLAG_CONCISE) RefreshTexts(c);
            return 0;
        }
        case CTL_SKCARD_SET_AGENT:
            if (c && c->agent != static_cast<u32>(value)) {
                c->agent = static_cast<u32>(value);
                RefreshTexts(c);
            }
            return 0;
        case CTL_SKCARD_SET_FLAGS:
            if (c) SetFlags(c, static_cast<u32>(value));
            return 0;
        case CTL_SKCARD_SET_SKILL:
            if (c) SetSkill(c, static_cast<u32>(value));
            return 0;
        case STATE_FOR_TEST:
            if (c && out) *reinterpret_cast<GmCtlSkCardState*>(out) = {c->skill, c->flags, c->agent};
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
