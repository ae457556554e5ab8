// The effect monitor: its icons by child id, their sort groups, the grid and the world it reads.
#include "Game/Skill/GmEffect.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmEffectInternal.h"
#include "Game/Status/GmStatusWindows.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Shows the effects on one agent as a grid of icons or, in the upkeep style, the effects that
// agent keeps up. Setting the agent clears the children and lists its current effects through the
// world table; after that, UI messages naming the agent add icons one by one. What an icon stands
// for is coded in its child id, so looking the id up is also the test for duplicates. New icons
// pass through CreateIcon and ActivateEffect, which puts them in sibling order by sort group, and
// OnLayout hands out grid slots in that order. The functions after the class do the arithmetic for
// the grid, tooltips, blinking and map status.
constexpr u32 ACTION_CALL = 148;
constexpr u32 NO_MAP = 877;
constexpr u32 MAP_FLAG_COUNTERS = 0x10000000;
constexpr u32 TYPE_UNNOTED = 8;

// ---- The world ----

bool HasChar() {
    return CliHasContext(PROP_SLOT_CHARACTER);
}

// The game's answers. The lambdas that depend on a character or mission context give a neutral
// value without one: 0, null, NO_MAP or, for morale, 100.
const GmEffectWorld GAME_WORLD = {
    ConstSkillFind,
    [] { return HasChar() ? CharCliGetControlledAgentId() : 0u; },
    [] { return CliHasContext(MS_CLI_SLOT) ? MsCliGetMapId() : NO_MAP; },
    ConstMissionFind,
    [](u32 agent, u32* cursor) { return HasChar() ? CharCliEnumBuffTargets(agent, cursor) : nullptr; },
    [](u32 agent, u32* cursor) { return HasChar() ? CharCliEnumBuffSources(agent, cursor) : nullptr; },
    [](u32 agent) { return HasChar() ? CharCliGetAgentValue(agent) : 0u; },
    [](u32 agent) {
        // An agent whose morale was never reported reads 0 there: no report is no change.
        const u32 p = HasChar() ? CharCliGetMorale(agent) : 0u;
        // AddPercentIcon compares with 100, so passing the 0 on would raise an icon.
        return p ? p : 100u;
    },
    [] { return HasChar() ? CharCliGetEffectWords1() : 0u; },
    [] { return HasChar() ? CharCliGetEffectWords0() : 0u; },
    [](u32 map) { return HasChar() ? CharCliTestProgressBits(map) : 0u; },
    [](u32 agent) -> const TextWord* { return HasChar() ? CharCliGetAgentName(agent) : TextMake(3); },
    AvAgentHasView,
    AvGetViewType,
    AvSetSelectedAgent,
    [] { return GmModifierKeyHeld(ACTION_CALL); },
    [](u32 id) { return PrIsLoaded() ? PrGetFlag(id) : 0; },
    GmHelpGuideNoteSkill,
    TimeGetMs,
    CharCliRequest38,
    CharCliRequest37,
    CharCliRequest45,
    CharCliSendCall,
};
GmEffectWorld s_world = GAME_WORLD;

const GmEffectWorld& W() {
    return s_world;
}

// Walks over the children filter with this, so a child frame with another id takes no grid slot
// and no part in the sorting.
bool IsIcon(u32 childId) {
    return childId >= GM_EFFECT_CHILD_MAP_STATUS && childId < GM_EFFECT_CHILD_END;
}

// ---- The monitor ----

class GmEffect : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // All four are subscribed in both styles; OnUserCode drops those that do not suit the
        // style.
        for (u32 code : {GM_UI_EFFECT_VALUE, GM_UI_EFFECT_PERCENT, GM_UI_BUFF_ADDED, GM_UI_UPKEEP_ADDED})
            FrameSubscribe(frameId, code);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || !IsIcon(n->childId)) return;
        // An icon asks for its own activation or removal by notifying. The monitor destroys it
        // here, and its id is then free for a new icon.
        if (n->code == GM_EFFECT_NOTIFY_ACTIVATE)
            ActivateEffect(n->frameId, n->childId);
        else if (n->code == GM_EFFECT_NOTIFY_GONE)
            FrameDestroy(n->frameId);
    }

    void OnRectChanged(uptr value) override {
        const auto* r = reinterpret_cast<const FrameRectMsg*>(value);
        if (!r) return;
        // The rectangle is in the parent's coordinates, so its centre is mapped to the screen
        // before it is compared with the screen's middle. On a 1600 by 900 screen a centre at
        // (1200, 200) sets the right and the low flag.
        const float centre[2] = {r->x + r->width * 0.5f, r->y + r->height * 0.5f};
        float screenPoint[2] = {centre[0], centre[1]};
        if (const u32 parent = FrameGetParent(frameId)) FrameMapPoint(screenPoint, parent, centre, 0);
        float screen[2] = {0, 0};
        FrameGetGeometry(0, nullptr, nullptr, screen, nullptr);
        u32 flags = 0;
        if (screenPoint[0] >= screen[0] * 0.5f) flags |= GM_EFFECT_PLACE_RIGHT;
        if (screenPoint[1] < screen[1] * 0.5f) flags |= GM_EFFECT_PLACE_LOW;
        if (r->height > r->width) flags |= GM_EFFECT_PLACE_TALL;
        // Moves that keep the same flags stop here and cost neither messages nor a layout. Icons
        // made later get the current flags from CreateIcon.
        if (flags == placement) return;
        placement = flags;
        for (u32 c = First(); c; c = Next(c))
            if (IsIcon(FrameGetChildId(c))) FrameSendMsg(c, GM_EFFECT_ICON_PLACE, placement, 0);
        FrameInvalidateLayout(frameId);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        const float m = GmEffectCell(l->contentWidth, l->contentHeight, iconSize);
        const float size[2] = {m, m};
        u32 index = 0;
        for (u32 c = First(); c; c = Next(c)) {
            if (!IsIcon(FrameGetChildId(c))) continue;
            float pos[2];
            // The index advances for icons only, so other children leave no gap in the grid.
            GmEffectGridSlot(l->contentWidth, l->contentHeight, iconSize, placement, index++, pos);
            FrameSetRect(c, pos, size);
        }
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        // In the fill style the offered size is taken whole, whatever the number of icons.
        if (FrameTestStyle(frameId, GM_EFFECT_STYLE_FILL)) {
            m->result[0] = m->width;
            m->result[1] = m->height;
            return;
        }
        u32 count = 0;
        for (u32 c = First(); c; c = Next(c)) count += IsIcon(FrameGetChildId(c)) ? 1 : 0;
        GmEffectMeasureGrid(m->width, m->height, iconSize, count, m->result);
    }

    // Non-zero means handled. Codes from 0x10000000 up are UI messages and count as handled even
    // when they concern another agent.
    u32 OnUserCode(u32 code, uptr value) {
        switch (code) {
            case GM_EFFECT_SET_AGENT:
                SetAgent(static_cast<u32>(value));
                return 1;
            case GM_EFFECT_SET_ICON_SIZE: {
                const auto* size = reinterpret_cast<const float*>(value);
                if (!size || *size == iconSize) return 1;
                iconSize = *size;
                FrameInvalidateLayout(frameId);
                FrameRelayout(frameId);
                return 1;
            }
            default:
                break;
        }
        if (code < 0x10000000u) return 0;
        const auto* words = reinterpret_cast<const u32*>(value);
        // The first word of these messages is the agent they are about. With no agent set, none of
        // them applies.
        if (!words || !agent || words[0] != agent) return 1;
        const bool upkeep = Upkeep();
        switch (code) {
            case GM_UI_EFFECT_VALUE:
                // The message only brings a missing icon into being; AddValueIcon does nothing
                // when there is one already.
                if (!upkeep) AddValueIcon();
                return 1;
            case GM_UI_EFFECT_PERCENT:
                if (!upkeep) AddPercentIcon();
                return 1;
            case GM_UI_BUFF_ADDED: {
                const auto* m = reinterpret_cast<const CharCliBuffAddedMsg*>(value);
                if (!upkeep && m->buff) AddEffect(*m->buff);
                return 1;
            }
            case GM_UI_UPKEEP_ADDED: {
                const auto* m = reinterpret_cast<const CharCliBuffSourceAddedMsg*>(value);
                if (upkeep && m->source) AddUpkeep(*m->source);
                return 1;
            }
            default:
                return 1;
        }
    }

    // Groups are assigned once; an icon activated again moves behind the others of its group and pops
    // in again. One walk over the icons, no sort.
    void ActivateEffect(u32 icon, u32 childId) {
        u32 group = static_cast<u32>(FrameGetUserData(icon));
        // The unsorted mark left by CreateIcon shows that this is the icon's first activation.
        const bool assigned = group == GM_EFFECT_UNSORTED;
        if (assigned) {
            group = GmEffectSortGroup(childId);
            FrameSetUserData(icon, group);
        }
        u32 after = 0;
        for (u32 c = First(); c; c = Next(c)) {
            // Finds the first other icon of a higher group; 0 means that the icon belongs at the
            // end. With groups 1, 3, 3, 9, activating the first 3 finds the 9, so the icon moves
            // behind the other 3.
            if (c != icon && IsIcon(FrameGetChildId(c)) && static_cast<u32>(FrameGetUserData(c)) > group) {
                after = c;
                break;
            }
        }
        // An icon already in front of that one stays where it is and, unless it is new, does not
        // pop in again.
        const bool moved = NextIcon(icon) != after;
        if (moved) {
            FrameSetSiblingOrder(icon, 1, after);
            FrameInvalidateLayout(frameId);
        }
        if (assigned || moved) {
            FrameSendMsg(icon, GM_EFFECT_ICON_POP_IN, 0, 0);
            // The pop-in message runs the icon's own code, so the frame is checked again before
            // use. The growing counter gives the latest activated icon the highest layer.
            if (FrameIsValid(icon)) FrameSetLayer(icon, static_cast<i32>(nextLayer++));
        }
    }

    // 0 while no agent is set.
    u32 agent = 0;
    float iconSize = GM_EFFECT_ICON_SIZE;
    u32 nextLayer = 0;
    u32 placement = 0;

private:
    u32 First() const { return FrameGetRelative(frameId, FRAME_REL_FIRST_CREATED, 0); }
    u32 Next(u32 child) const { return FrameGetRelative(frameId, FRAME_REL_NEXT_CREATED, child); }
    u32 NextIcon(u32 child) const {
        for (u32 c = Next(child); c; c = Next(c))
            if (IsIcon(FrameGetChildId(c))) return c;
        return 0;
    }
    bool Upkeep() const { return FrameTestStyle(frameId, GM_EFFECT_STYLE_UPKEEP) != 0; }

    void SetAgent(u32 a) {
        if (a == agent) return;
        // Stored before the icons are made, because the Add functions and the icon parameters read
        // it. Setting 0 just empties the monitor.
        agent = a;
        FrameDestroyChildren(frameId);
        if (!agent) return;
        const GmEffectWorld& w = W();
        // The enumerators move the cursor on from 0 and end with null. One cursor is enough, as
        // just one of the two loops runs.
        u32 cursor = 0;
        if (Upkeep()) {
            while (const CharCliBuffSource* s = w.buffSource(agent, &cursor)) AddUpkeep(*s);
            return;
        }
        AddValueIcon();
        AddPercentIcon();
        while (const CharCliBuff* b = w.buffTarget(agent, &cursor)) AddEffect(*b);
    }

    void AddValueIcon() {
        if (W().statusValue(agent) != 0 && !FrameGetChild(frameId, GM_EFFECT_CHILD_VALUE))
            CreateIcon(GM_EFFECT_CHILD_VALUE, GmEffectCounterIconProc, agent);
    }
    void AddPercentIcon() {
        if (W().statusPercent(agent) != 100 && !FrameGetChild(frameId, GM_EFFECT_CHILD_PERCENT))
            CreateIcon(GM_EFFECT_CHILD_PERCENT, GmEffectPercentIconProc, agent);
    }

    void AddEffect(const CharCliBuff& buff) {
        const ConstSkill* skill = W().skill(buff.skillId);
        if (!skill) {
            LogPrintA(2, "GmEffect: buff %u of agent %u names no skill (%u)\n", buff.buffId, agent, buff.skillId);
            return;
        }
        // This skill has an icon of its own kind under a fixed id, and its buffs are not passed on
        // to it.
        if (buff.skillId == GM_EFFECT_MAP_STATUS_SKILL) {
            if (!FrameGetChild(frameId, GM_EFFECT_CHILD_MAP_STATUS))
                CreateIcon(GM_EFFECT_CHILD_MAP_STATUS, GmEffectMapStatusIconProc, agent);
        } else {
            // The id comes from the skill, so several buffs of one skill share an icon, which is
            // told of each through GM_EFFECT_ICON_ADD_BUFF.
            const u32 id = GM_EFFECT_CHILD_SKILL + buff.skillId;
            u32 icon = FrameGetChild(frameId, id);
            if (!icon) {
                const GmEffectIconParam p = {agent, buff.skillId};
                icon = CreateIcon(id, GmEffectIconProc, reinterpret_cast<uptr>(&p));
            }
            if (icon) FrameSendMsg(icon, GM_EFFECT_ICON_ADD_BUFF, reinterpret_cast<uptr>(&buff), 0);
        }
        if (skill->type != TYPE_UNNOTED) W().noteSkill(buff.skillId);
    }

    void AddUpkeep(const CharCliBuffSource& source) {
        // The buff id becomes part of the child id, so it is bounded before it is added to the
        // base.
        if (source.buffId >= GM_EFFECT_BUFF_LIMIT || !W().skill(source.skillId)) {
            LogPrintA(2, "GmEffect: upkeep buff %u of agent %u (skill %u) cannot be shown\n", source.buffId, agent,
                      source.skillId);
            return;
        }
        // Here the id comes from the buff and not the skill, so two upkeeps of the same skill get
        // two icons.
        const u32 id = GM_EFFECT_CHILD_BUFF + source.buffId;
        if (FrameGetChild(frameId, id)) return;
        const GmEffectUpkeepParam p = {agent, source};
        CreateIcon(id, GmEffectUpkeepIconProc, reinterpret_cast<uptr>(&p));
    }

    u32 CreateIcon(u32 id, FrameProc proc, uptr param) {
        // Callers look the id up first; a second child with the same id would make those lookups
        // ambiguous.
        ASSERT_MSG(!FrameGetChild(frameId, id), "GmEffect: an icon id in use");
        const u32 style = FrameTestStyle(frameId, GM_EFFECT_STYLE_SMALL_ICONS) ? GM_EFFECT_ICON_STYLE_SMALL
                                                                               : GM_EFFECT_ICON_STYLE;
        const u32 icon = FrameCreate(frameId, style, id, proc, param, nullptr);
        if (!icon) return 0;
        FrameSetLayer(icon, static_cast<i32>(nextLayer++));
        // The icon learns its placement before ActivateEffect makes it pop in.
        FrameSendMsg(icon, GM_EFFECT_ICON_PLACE, placement, 0);
        // Must precede ActivateEffect, which assigns a sort group only to an icon marked unsorted.
        FrameSetUserData(icon, GM_EFFECT_UNSORTED);
        FrameSetSiblingOrder(icon, 1, 0);
        ActivateEffect(icon, id);
        // Activation sends the icon a message, after which it may be gone; 0 then keeps AddEffect
        // from sending it a buff.
        return FrameIsValid(icon) ? icon : 0;
    }
};

u32 Ceil(float v) {
    return static_cast<u32>(std::ceil(v));
}

}  // namespace

// The icon size, cut down to the smaller side of the area: 200 by 40 with icons of 48 gives 40.
// The lower bound of 1 keeps the grid functions from dividing by zero.
float GmEffectCell(float w, float h, float iconSize) {
    return std::fmax(1.0f, std::fmin(w, std::fmin(h, iconSize)));
}

void GmEffectMeasureGrid(float w, float h, float iconSize, u32 n, float out[2]) {
    const float m = GmEffectCell(w, h, iconSize);
    const u32 c = static_cast<u32>(std::floor(w / m)), r = static_cast<u32>(std::floor(h / m));
    const u32 cs = c ? c : 1, rs = r ? r : 1;
    // A wide area is filled by as many rows as fit, and its width follows from the count. For 200
    // by 100, icons of 48 and five icons, two rows need ceil(5 / 2) = 3 columns, so the result is
    // 144 by 96. A tall area swaps the roles.
    if (h <= w) {
        out[0] = m * static_cast<float>(c <= 1 ? 1u : Ceil(static_cast<float>(n) / static_cast<float>(rs)));
        out[1] = m * static_cast<float>(r < n ? r : n);
    } else {
        out[0] = m * static_cast<float>(c < n ? c : n);
        out[1] = m * static_cast<float>(r <= 1 ? 1u : Ceil(static_cast<float>(n) / static_cast<float>(cs)));
    }
}

void GmEffectGridSlot(float w, float h, float iconSize, u32 flags, u32 index, float out[2]) {
    const float m = GmEffectCell(w, h, iconSize);
    const u32 c = static_cast<u32>(std::floor(w / m)), r = static_cast<u32>(std::floor(h / m));
    // The grid starts in the corner the flags name and steps away from it, so it grows from that
    // screen side towards the middle.
    const float x0 = (flags & GM_EFFECT_PLACE_RIGHT) ? w - m : 0, dx = (flags & GM_EFFECT_PLACE_RIGHT) ? -m : m;
    const float y0 = (flags & GM_EFFECT_PLACE_LOW) ? 0 : h - m, dy = (flags & GM_EFFECT_PLACE_LOW) ? m : -m;
    u32 along = index, across = 0;
    if (h <= w) {
        // Wraps only if a second row fits; otherwise a single line runs on past the edge. For 200
        // by 100 with icons of 48 there are four columns, so index 5 is at 1 along and 1 across: x
        // = 48, y = 52 - 48 = 4 with no flags set.
        if (r > 1 && c > 0) {
            along = index % c;
            across = index / c;
        }
        out[0] = x0 + dx * static_cast<float>(along);
        out[1] = y0 + dy * static_cast<float>(across);
    } else {
        if (c > 1 && r > 0) {
            along = index % r;
            across = index / r;
        }
        out[0] = x0 + dx * static_cast<float>(across);
        out[1] = y0 + dy * static_cast<float>(along);
    }
}

void GmEffectTipAnchor(u32 flags, u32* anchor, u32* placement) {
    const bool low = flags & GM_EFFECT_PLACE_LOW, right = flags & GM_EFFECT_PLACE_RIGHT;
    const u32 side = right ? 2u : 4u, other = right ? 4u : 2u;
    *anchor = side | (low ? 8u : 1u);
    // A tall monitor flips the horizontal bit between anchor and placement, any other the vertical
    // one. Right and low give anchor 10 with placement 3, or 12 when tall.
    if (flags & GM_EFFECT_PLACE_TALL)
        *placement = other | (low ? 8u : 1u);
    else
        *placement = side | (low ? 1u : 8u);
}

// Lower groups come first in the grid: map status, percent, value, upkeeps, then skills by type.
// It reads the skill from the child id, so it needs no access to the icon.
u32 GmEffectSortGroup(u32 childId) {
    if (childId == GM_EFFECT_CHILD_MAP_STATUS) return 0;
    if (childId == GM_EFFECT_CHILD_VALUE) return 2;
    if (childId == GM_EFFECT_CHILD_PERCENT) return 1;
    if (childId >= GM_EFFECT_CHILD_BUFF && childId < GM_EFFECT_CHILD_END) return 3;
    if (childId < GM_EFFECT_CHILD_SKILL || childId >= GM_EFFECT_CHILD_BUFF) return GM_EFFECT_UNSORTED;
    const u32 skill = childId - GM_EFFECT_CHILD_SKILL;
    const ConstSkill* s = W().skill(skill);
    // A skill that is not found counts as type 0, which has no group and ends in the log line
    // below.
    const u32 type = s ? s->type : 0;
    switch (type) {
        case 3: return 9;
        case 4: return 5;
        case 5: return 7;
        case 6: return 12;
        case 8: return 4;
        case 10: return 8;
        case 12: return 11;
        case 19: return 10;
        case 22: return 6;
        default: break;
    }
    // Known types without a case of their own share the last group.
    if (type >= 1 && type <= 29) return 13;
    LogPrintA(2,
              "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) \n "
              "PLEASE REPORT THIS ERROR IN THE FORUMS!",
              type, skill);
    return GM_EFFECT_UNSORTED;
}

float GmEffectFirstBlink(float r) {
    // Blinking starts a fifth of the remaining time before the end, but at least 2 and at most 4
    // ahead. With 30 left it starts at 26, with 15 at 12, with 5 at 3, and with 1 at once.
    const float lead = std::fmin(std::fmax(0.2f * r, 2.0f), 4.0f);
    return std::fmax(0.0f, r - lead);
}

float GmEffectNextBlink(float duration, float at) {
    // An eighth of the time left, held between 0.0625 and 0.333, so blinks come faster towards the
    // end. For a duration of 10, the step is 0.333 at 6, 0.125 at 9 and 0.0625 at 9.8.
    const float step = (duration - at) * 0.125f;
    return at + (step > 0.333f ? 0.333f : std::fmax(step, 0.0625f));
}

// True also covers maps that have no such state, so a caller who must tell the difference has to
// read progressMap.
bool GmEffectMapState(u32 map, u32 a, bool* progressMap) {
    if (progressMap) *progressMap = false;
    const ConstMission* row = W().mission(map);
    if (!row) return true;
    // On a map with counters any non-zero first counter decides the matter; with 0 the map type is
    // still looked at.
    if ((row->flags & MAP_FLAG_COUNTERS) && a != 0) return false;
    if (row->mapType != 5 && row->mapType != 6) return true;
    if (progressMap) *progressMap = true;
    switch (row->worldId) {
        case 0:
        case 2:
        case 4:
        case 5:
        case 6:
            // Both of the map's bits, in progress sets 3 and 4.
            return W().progressBits(map) == 3;
        default:
            ASSERT_MSG(false, "GmEffect: a progress map of a world the status icon does not know");
            return true;
    }
}

const TextWord* GmEffectMapStatusTip(u32 map, u32 a, u32 b) {
    const ConstMission* row = W().mission(map);
    // Maps with counters have their own pair of texts, chosen by the first counter and showing the
    // second.
    if (row && (row->flags & MAP_FLAG_COUNTERS))
        return TextMakeArgs(a == 0 ? 64879u : 64880u, TEXT_ARG_NUM1, b, TEXT_ARG_END);
    bool progressMap = false;
    const bool holds = GmEffectMapState(map, a, &progressMap);
    if (!progressMap) return TextMake(64878);
    if (holds) return TextMake(64875);
    // The row cannot be null here, since progressMap is set only after the same lookup has found
    // one.
    return TextMake(row->worldId == 0 ? 64877 : 64876);
}

void GmEffectSetWorldForTest(const GmEffectWorld* world) {
    // The table is copied whole, so the caller's struct need not outlive the call; null brings the
    // game's answers back.
    s_world = world ? *world : GAME_WORLD;
}
const GmEffectWorld& GmEffectWorldNow() {
    return s_world;
}
// Unaffected by GmEffectSetWorldForTest, so a test can copy this table and replace just the
// entries it needs.
const GmEffectWorld& GmEffectGameWorld() {
    return GAME_WORLD;
}

u32 GmEffectProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<GmEffect>(msg, value, out);
    if (msg->instance && *msg->instance) {
        auto* o = static_cast<GmEffect*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        // Codes that OnUserCode does not know, and messages that come before the instance exists,
        // fall through to the default procedure.
        if (o->OnUserCode(msg->code, value)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
