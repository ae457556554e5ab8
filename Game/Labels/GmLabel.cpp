// The title card.
#include "Game/Labels/GmLabel.h"

#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Game/View/GmApi.h"
#include "Text/ConstSkill.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/GmLabelPlan.h"

namespace {

// Shows a title card of two centred text lines that fade in one after the other and fade out
// together. GmLabelShow and GmLabelShowMapTitle each fill a GmLabelTitle, clear the open cards and
// create a frame run by GmLabelTitleProc; from then on three timers drive the card. The sorted
// list of open frame ids is the state the cards share: creation adds to it, destruction removes
// from it, and GmLabelClearAll uses it to find the cards to fade.
constexpr u32 GM_LABEL_CHILD_STYLE = 37120;
constexpr float GM_LABEL_CLEAR_FADE = 1.0f;
constexpr float GM_LABEL_LINE_DELAY = 1.0f;
constexpr float GM_LABEL_DEFAULT_HOLD = 4.0f;
constexpr float GM_LABEL_DEFAULT_FADE = 2.0f;

// START runs first and arms the other two, so LINE and OUT are both counted from the moment the
// title begins to appear.
enum : i32 { GM_LABEL_TIMER_START = 0, GM_LABEL_TIMER_LINE = 1, GM_LABEL_TIMER_OUT = 2 };

// What a card still needs after its creation. It is owned through the frame's instance slot and
// freed on destroy. Both values are rounded, halves away from zero: 2.5 is kept as 3, 0.4 as 0.
struct GmLabelTimes {
    float hold, fade;
};

constexpr float GM_LABEL_MAP_DELAY = 3.0f;
constexpr float GM_LABEL_MAP_HOLD = 6.0f;
constexpr u32 GM_LABEL_MAP_CHILD = 0;

// Filled by position, so the entries must stay in the order of GmLabelMapSource's members. The map
// title reads the game modules only through this table, which lets a test replace them all at
// once.
const GmLabelMapSource GM_LABEL_MODULES = {
    MsCliGetMapId,
    MsCliGetInstanceType,
    // A map id the tables do not know (it comes from the server) has no class, name or holder word.
    [](u32 map) { return ConstMissionFind(map) ? GmApiMapClass(map) : 0u; },
    [](u32 map) { return ConstMissionFind(map) ? ConstMissionFind(map)->nameTextId : 0u; },
    [](u32 map) { return ConstMissionFind(map) ? ConstMissionFind(map)->guildHeld : 0u; },
    GuildCliGetFlaggedIndex,
    GuildCliGetGuildName,
    GuildCliGetGuildTag,
    GuildCliFindLocationHolder,
};
GmLabelMapSource s_gmLabelSource = GM_LABEL_MODULES;
GmLabelTitle s_gmLabelLastMap = {};

const char16_t* GmLabelOrEmpty(const char16_t* s) {
    return s ? s : u"";
}

// Frame ids of the open titles, sorted.
Array<u32> s_gmLabelOpen{64};

// Binary search for the first place whose id is not below the given one, or Count() if there is
// none. With 3, 7 and 9 open, 7 gives 1, 8 gives 2 and 10 gives 3, so a caller looking for a match
// must still compare the id.
u32 GmLabelFind(u32 frame) {
    u32 lo = 0, hi = s_gmLabelOpen.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (s_gmLabelOpen.Data()[mid] < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void GmLabelCreate(const FrameMsg* msg, const GmLabelTitle* t) {
    const u32 frame = msg->frameId;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // Inserting at the found place keeps the list sorted, which the search relies on.
    s_gmLabelOpen.Insert(GmLabelFind(frame), frame);
    // The parameters are the view's own.
    ASSERT(t);
    const TextWord* texts[2] = {t->title, t->line};
    const u32 styles[2] = {GM_LABEL_TITLE_STYLE, t->lineStyle};
    for (u32 id = 0; id < 2; ++id) {
        const u32 child = FrameCreate(frame, GM_LABEL_CHILD_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(texts[id]),
                                      nullptr);
        FrameSetTextStyle(child, styles[id]);
        // Zero means no colour of its own: the child is left with what it has.
        if (t->color) FrameSendMsg(child, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&t->color), 0);
        // Both lines start invisible; only the timers bring them in.
        FrameSetOpacity(child, 0);
    }
    // Whole seconds, as the card keeps them.
    *msg->instance = reinterpret_cast<uptr>(new GmLabelTimes{std::round(t->hold), std::round(t->fade)});
    // A delay of 0, as GmLabelShow passes, still goes through the timer, so both kinds of card
    // start the same way.
    FrameSetTimer(frame, GM_LABEL_TIMER_START, t->delay);
}

void GmLabelLayout(u32 frame, const FrameLayoutMsg* m) {
    const u32 title = FrameGetChild(frame, 0), line = FrameGetChild(frame, 1);
    ASSERT(title && line);
    const float offered[2] = {0, 0};
    // Two points in one array: the title's position in at[0] and at[1], the line's in at[2] and
    // at[3].
    float s0[2] = {}, s1[2] = {}, at[4] = {};
    FrameCalcSize(s0, title, offered);
    FrameCalcSize(s1, line, offered);
    GmLabelLayoutLines(m->contentWidth, m->contentHeight, s0, s1, at);
    FrameSetRect(title, at, s0);
    FrameSetRect(line, at + 2, s1);
}

// With hold 6 and fade 2, counted from START, the title fades in from 0 to 2, the line from 1 to
// 3, and the card fades out from 6 to 8.
void GmLabelTimer(u32 frame, const GmLabelTimes* times, i32 id) {
    switch (id) {
        case GM_LABEL_TIMER_START:
            FrameFade(FrameGetChild(frame, 0), 0, 0, 1, times->fade);
            FrameSetTimer(frame, GM_LABEL_TIMER_LINE, GM_LABEL_LINE_DELAY);
            FrameSetTimer(frame, GM_LABEL_TIMER_OUT, times->hold);
            break;
        case GM_LABEL_TIMER_LINE:
            FrameFade(FrameGetChild(frame, 1), 0, 0, 1, times->fade);
            break;
        case GM_LABEL_TIMER_OUT:
            // Fades the card's own frame instead of its children, so both lines go at once.
            FrameFade(frame, 0, 1, 0, times->fade);
            break;
        default:
            break;
    }
}

}  // namespace

u32 GmLabelTitleProc(const FrameMsg* msg, uptr value, uptr out) {
    auto* times = msg->instance ? reinterpret_cast<GmLabelTimes*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            // The card covers its parent: the lines are centred in the whole view.
            if (value && reinterpret_cast<const FrameClassQuery*>(value)->style)
                *reinterpret_cast<const FrameClassQuery*>(value)->style |= FRAME_STYLE_FILL_PARENT;
            break;
        case FRAME_MSG_CREATE:
            GmLabelCreate(msg, *reinterpret_cast<const GmLabelTitle* const*>(value));
            break;
        case FRAME_MSG_DESTROY: {
            const u32 at = GmLabelFind(msg->frameId);
            // The id may already be gone, because GmLabelClearAll empties the list while the cards
            // are still fading; without the comparison another card's entry would be removed.
            if (at < s_gmLabelOpen.Count() && s_gmLabelOpen.Data()[at] == msg->frameId) s_gmLabelOpen.RemoveAt(at);
            delete times;
            *msg->instance = 0;
            break;
        }
        case FRAME_MSG_LAYOUT:
            GmLabelLayout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_TIMER:
            if (times) GmLabelTimer(msg->frameId, times, reinterpret_cast<const FrameTimerMsg*>(value)->id);
            break;
        default:
            break;
    }
    // Unlike the labels over agents, the card leaves every message to the frame system too.
    return FrameDefaultProc(msg, value, out);
}

void GmLabelClearAll() {
    AtCountClearForTest();
    for (u32 i = 0; i < s_gmLabelOpen.Count(); ++i) {
        const u32 frame = s_gmLabelOpen.Data()[i];
        // Pending timers go first; otherwise a line could still fade in, or a second fade-out
        // begin, during this one.
        for (const i32 id : {GM_LABEL_TIMER_START, GM_LABEL_TIMER_LINE, GM_LABEL_TIMER_OUT}) FrameKillTimer(frame, id);
        FrameFade(frame, 0, 1, 0, GM_LABEL_CLEAR_FADE);
    }
    // The frames still exist here, but forgetting them keeps the next clear from starting their
    // fade again.
    s_gmLabelOpen.Clear();
}

// The guild style needs both a line with text and a non-zero guildLine; a null or empty line gets
// the ordinary style.
u32 GmLabelLineStyle(const TextWord* line, u32 guildLine) {
    return line && line[0] && guildLine ? GM_LABEL_GUILD_STYLE : GM_LABEL_LINE_STYLE;
}

u32 GmLabelShow(u32 parent, u32 childId, const GmLabelShowRecord* r) {
    ASSERT(r);
    // Must come before the creation, which adds the new card to the list; the other way round it
    // would be faded out with the old ones.
    GmLabelClearAll();
    // A hold of zero or less becomes 4 seconds. The delay is 0, so the card starts at once.
    const GmLabelTitle t = {r->title, r->line, GmLabelLineStyle(r->line, r->guildLine), r->color, 0,
                            r->hold > 0 ? r->hold : GM_LABEL_DEFAULT_HOLD, GM_LABEL_DEFAULT_FADE};
    return FrameCreate(parent, 0, childId, GmLabelTitleProc, reinterpret_cast<uptr>(&t), nullptr);
}

void GmLabelShowMapTitle(u32 view) {
    AtCountTitleForTest();
    const GmLabelMapSource& src = s_gmLabelSource;
    const u32 map = src.mapId();
    const u32 mapClass = src.mapClass(map);
    const u32 instance = src.instanceType();
    // Leaving here, or at the check on the plan and name below, keeps any card already on screen.
    if (!GmLabelMapShowsTitle(map, mapClass, instance)) return;
    // The guild module is asked only where a line names a guild.
    const u32 held = src.heldWord(map);
    const u32 hall = GmLabelSecondLine(mapClass).guild ? src.hallGuild() : 0;
    const GuildLocationHolder* holder = held ? src.holder(map) : nullptr;
    // The plan is told whether a holder was found, because the held line below reads the holder's
    // name and tag.
    const GmLabelMapPlan plan = GmLabelPlanMapTitle(map, mapClass, instance, held, hall, holder != nullptr);
    const u32 name = src.nameText(map);
    // A map without a name has no title to show.
    if (!plan.show || name == 0) return;
    // Starts as an empty string rather than null, so it can be passed on even when the plan names
    // no text.
    const TextWord* line = u"";
    if (plan.hallGuildLine) {
        line = TextMakeArgs(plan.lineText, TEXT_ARG_STR1, GmLabelOrEmpty(src.guildName(hall)), TEXT_ARG_STR2,
                            GmLabelOrEmpty(src.guildTag(hall)), TEXT_ARG_END);
    } else if (plan.lineText) {
        line = TextMake(plan.lineText);
    }
    if (plan.heldLine) {
        const TextWord* guild =
            TextMakeArgs(GM_LABEL_GUILD_TEXT, TEXT_ARG_STR1, holder->name, TEXT_ARG_STR2, holder->tag, TEXT_ARG_END);
        // Wraps the line made so far instead of replacing it: the old line becomes the first coded
        // argument and the guild text the second.
        line = TextMakeArgs(GM_LABEL_HELD_TEXT, TEXT_ARG_CODED1, line, TEXT_ARG_CODED2, guild, TEXT_ARG_END);
    }
    const GmLabelTitle t = {TextMake(name), line, plan.lineStyle, 0, GM_LABEL_MAP_DELAY,
                            GM_LABEL_MAP_HOLD, GM_LABEL_DEFAULT_FADE};
    s_gmLabelLastMap = t;
    GmLabelClearAll();
    FrameCreate(view, 0, GM_LABEL_MAP_CHILD, GmLabelTitleProc, reinterpret_cast<uptr>(&t), nullptr);
}

// Null brings the game modules back. Either way the last title is forgotten, so a test does not
// see one from an earlier source.
void GmLabelSetMapSourceForTest(const GmLabelMapSource* source) {
    s_gmLabelSource = source ? *source : GM_LABEL_MODULES;
    s_gmLabelLastMap = {};
}

const GmLabelTitle* GmLabelLastMapTitleForTest() {
    return &s_gmLabelLastMap;
}

// Cards that were cleared but are still fading out are not counted.
u32 GmLabelOpenCountForTest() {
    return s_gmLabelOpen.Count();
}
