// The skill tooltip: the skill's name, a row of statistic lines and the description at a rank, with
// the hero-slot hint.
#include <algorithm>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmCtlSkStat.h"
#include "Game/Skill/GmSkBar.h"
#include "Os/PrApi.h"
#include "Text/ConstKey.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows one skill from a private copy of the caller's record. Creation adds one child per
// statistic the skill has, plus a description and a name, and later messages find these children
// again by their ids. Measuring and layout share the same width floor and gaps, so a change to one
// must be made in the other. The attribute, title and preference messages rewrite only the
// description; the statistic lines stay as they were created.
constexpr u32 CHILD_STYLE = 0x300;
constexpr u32 CHILD_TEXT = 11, CHILD_NAME = 12;
constexpr u32 TEXT_COLOUR = 0xFFF0F0F0u, NAME_COLOUR = 0xFFB8EAFFu;
constexpr u32 UI_ATTRIBUTE = 0x10000030, UI_TITLE = 0x10000065, UI_FLAG_PREF = 0x1000013d;
constexpr u32 PREF_CONCISE = 50;
constexpr u32 ACTION_HERO_KEY = 208;
constexpr u32 TEXT_SEPARATOR = 7, TEXT_HINT_ENABLED = 54515, TEXT_HINT_DISABLED = 56680;
constexpr float MIN_LINE = 35, MIN_WIDTH = 200;
// The statistic lines from right to left.
constexpr u32 LINE_ORDER[] = {6, 5, 1, 3, 9, 4, 7};

// Decides which children exist: a kind without a value gets no child, and layout and measuring
// skip it. Kind 3 tests the cost looked up through the index, not the index itself. Kind 6 also
// treats the no-recharge marker as nothing to show.
bool HasLine(const ConstSkill* s, u32 kind) {
    switch (kind) {
        case 1: return s->chargeCost != 0;
        case 3: return ConstSkillGetCost(s->costIndex) != 0;
        case 4: return s->extraCost != 0;
        case 5: return s->activation != 0;
        case 6: return s->recharge != 0 && s->recharge != CONST_SKILL_NO_RECHARGE;
        case 7: return s->scale3At0 == CONST_SKILL_SCALE3_ICON7;
        case 9: return s->icon9Value != 0 && (s->flags & 0x1);
        default: return false;
    }
}

// A missing child (frame 0) measures as 0 x 0, so callers need no separate case for it.
void Size(u32 frame, float out[2]) {
    const float offered[2] = {0, 0};
    out[0] = out[1] = 0;
    if (frame) FrameCalcSize(out, frame, offered);
}

void WriteDescription(u32 frame, const GmTipSkillParam* p) {
    if (const u32 text = FrameGetChild(frame, CHILD_TEXT)) CtlTextMlSetText(text, GmTipSkillDescription(p));
}

void Layout(u32 frame, const FrameLayoutMsg* l) {
    const float w = l->contentWidth, h = l->contentHeight;
    float name[2];
    Size(FrameGetChild(frame, CHILD_NAME), name);
    if (const u32 f = FrameGetChild(frame, CHILD_NAME)) {
        const float pos[2] = {0, h - name[1]};
        FrameSetRect(f, pos, name);
    }
    const float n = std::max(name[1], 0.0f);
    float right = w, tallest = 0;
    for (u32 kind : LINE_ORDER) {
        const u32 f = FrameGetChild(frame, kind);
        if (!f) continue;
        float size[2];
        Size(f, size);
        // Measure applies the same floor; without it there, a row of narrow lines would run past
        // the left edge.
        size[0] = std::max(size[0], MIN_LINE);
        right -= size[0];
        const float pos[2] = {right, h + 4 - size[1]};
        FrameSetRect(f, pos, size);
        tallest = std::max(tallest, size[1]);
    }
    const float top = h - std::max(n, std::max(tallest - 4, 0.0f)) - 5;
    if (const u32 f = FrameGetChild(frame, CHILD_TEXT)) {
        const float pos[2] = {0, 0}, size[2] = {w, std::max(top, 0.0f)};
        FrameSetRect(f, pos, size);
    }
}

// The name and the lines share one row, so their widths add up, while the height takes the taller
// of the two plus the description and a gap of 5.
void Measure(u32 frame, const FrameMeasure* m) {
    float name[2];
    Size(FrameGetChild(frame, CHILD_NAME), name);
    float width = name[0], tallest = 0;
    for (u32 kind : LINE_ORDER) {
        const u32 f = FrameGetChild(frame, kind);
        if (!f) continue;
        float size[2];
        Size(f, size);
        width += std::max(MIN_LINE, size[0]);
        tallest = std::max(tallest, size[1]);
    }
    width += 2;
    float text[2] = {0, 0};
    if (const u32 f = FrameGetChild(frame, CHILD_TEXT)) {
        const float offered[2] = {std::max(width, MIN_WIDTH), 0};
        FrameCalcSize(text, f, offered);
        // A narrow row lets the description widen the tip, up to 200. With a row of 152, a
        // description that measures 180 gives 180, and one that measures 120 leaves 152. The text
        // is then measured again, because its height depends on the final width.
        if (width < MIN_WIDTH && text[0] > width) width = std::min(text[0], MIN_WIDTH);
        const float at[2] = {width, 0};
        FrameCalcSize(text, f, at);
    }
    m->result[0] = width;
    m->result[1] = std::max(name[1], std::max(tallest - 4, 0.0f)) + text[1] + 5;
}

}  // namespace

void GmSetBaseProcTip(uptr query) {
    reinterpret_cast<FrameClassQuery*>(query)->base = UiCtlTipProc;
}

// Rebuilds the whole text on each call, so a changed rank or preference is picked up by calling it
// again. An unknown skill gives text 1 instead of failing.
const TextWord* GmTipSkillDescription(const GmTipSkillParam* p) {
    ASSERT(p && p->skill);
    ASSERT_MSG(p->mode <= 2, "GmTipSkill: an unknown mode");
    const ConstSkill* s = GmSkWorldNow().skill(p->skill);
    if (!s) {
        LogPrintA(2, "GmTipSkill: no skill %u to describe\n", p->skill);
        return TextMake(1);
    }
    const TextWord* text;
    switch (p->mode) {
        // Mode 0 asks for the agent's present rank, and no agent means rank 0. Mode 2 uses the
        // record's own rank held to 15, so 20 is described as 15.
        case 0: text = GmSkDescribeAtRankOf(s, p->agent ? GmSkGetSkillRank(p->skill, p->agent) : 0); break;
        case 1: text = GmSkDescribeSkillOf(s); break;
        default: text = GmSkDescribeAtRankOf(s, p->rank > 15 ? 15 : p->rank); break;
    }
    // Bit 0 picks the enabled hint and bit 1 the disabled one; creation refuses a record with both
    // set.
    if (p->hints & 3) {
        u32 cursor = 0, key = 0;
        const TextWord* keyName =
            FrameFindKeyForAction(ACTION_HERO_KEY, &cursor, &key) ? ConstKeyGetName(key) : ConstKeyGetName(ACTION_HERO_KEY);
        text = TextConcat(text, TEXT_SEPARATOR);
        text = TextConcatCoded(text, TextMakeArgs(p->hints & 1 ? TEXT_HINT_ENABLED : TEXT_HINT_DISABLED, TEXT_ARG_CODED1,
                                                  keyName, TEXT_ARG_END));
    }
    return text;
}

// The first switch handles the messages that come before the object exists or that end it.
// Everything after it needs the object and falls back to the default procedure without one.
u32 GmTipSkillProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            GmSetBaseProcTip(value);
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "GmTipSkill: a second object for the frame");
            // The value points to a cell that holds the record's address, hence the two steps.
            const auto* p = reinterpret_cast<const GmTipSkillParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
            ASSERT_MSG(p && p->skill && (p->hints & 3) != 3, "GmTipSkill: a bad record");
            // Later messages read this copy, so the caller's record need not outlive the creation.
            auto* o = ::new (MEM_ALLOC(sizeof(GmTipSkillParam), 0)) GmTipSkillParam(*p);
            *msg->instance = reinterpret_cast<uptr>(o);
            const u32 frame = msg->frameId;
            const ConstSkill* s = GmSkWorldNow().skill(p->skill);
            // The object is already attached here, so destruction still frees it. The tip just has
            // no children and no subscriptions.
            if (!s) {
                LogPrintA(2, "GmTipSkill: no skill %u\n", p->skill);
                return 0;
            }
            for (u32 kind : LINE_ORDER) {
                if (!HasLine(s, kind)) continue;
                const GmCtlSkStatParam line = {p->skill, kind};
                // The kind doubles as the child id, which is how Layout and Measure find the line.
                if (const u32 f = FrameCreate(frame, CHILD_STYLE, kind, GmCtlSkStatProc, reinterpret_cast<uptr>(&line), nullptr))
                    FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
            }
            if (const u32 f = FrameCreate(frame, CHILD_STYLE, CHILD_TEXT, CtlTextMlProc, 0, nullptr)) {
                FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
                CtlTextMlSetColor3(f, TEXT_COLOUR);
            }
            if (const u32 f = FrameCreate(frame, CHILD_STYLE, CHILD_NAME, CtlTextMlProc, 0, nullptr)) {
                FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
                CtlTextMlSetColor3(f, NAME_COLOUR);
                CtlTextMlSetText(f, TextMake(s->nameTextId));
            }
            // This must follow the creation of the text child, since WriteDescription looks it up
            // and does nothing when it is absent.
            WriteDescription(frame, o);
            // Only mode 0 reads the agent's rank, so the other modes need not hear of attribute or
            // title changes.
            if (o->mode == 0) {
                FrameSubscribe(frame, UI_ATTRIBUTE);
                FrameSubscribe(frame, UI_TITLE);
            }
            FrameSubscribe(frame, UI_FLAG_PREF);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (auto* o = reinterpret_cast<GmTipSkillParam*>(*msg->instance)) {
                MemFree(o);
                *msg->instance = 0;
            }
            return 0;
        default:
            break;
    }
    auto* o = msg->instance ? reinterpret_cast<GmTipSkillParam*>(*msg->instance) : nullptr;
    if (!o) return FrameDefaultProc(msg, value, out);
    // The skill is looked up afresh for each message and may be null, so the update cases test it.
    const ConstSkill* s = GmSkWorldNow().skill(o->skill);
    switch (msg->code) {
        case FRAME_MSG_LAYOUT:
            if (value) Layout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            Measure(msg->frameId, m);
            return 1;
        }
        case UI_ATTRIBUTE: {
            const auto* r = reinterpret_cast<const CharCliAttribChangedMsg*>(value);
            // Only a change to this agent and to the skill's own attribute can alter the text.
            if (s && r && r->agent == o->agent && r->attribute && r->attribute->id == s->attribute)
                WriteDescription(msg->frameId, o);
            return 0;
        }
        case UI_TITLE:
            if (s && s->title == static_cast<u32>(value)) WriteDescription(msg->frameId, o);
            return 0;
        case UI_FLAG_PREF: {
            const auto* flag = reinterpret_cast<const u32*>(value);
            if (s && flag && *flag == PREF_CONCISE) WriteDescription(msg->frameId, o);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
