// The skill list, its eight grouping functions and its menus.
#include "Game/Skill/GmCtlSkList.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/Skill/GmSkBar.h"
#include "Os/PrApi.h"
#include "Text/ConstChar.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows skills as entries inside collapsible group frames and supplies the drop-down menus that
// pick grouping, display and variant. A grouping function turns a skill into a group key, a sort
// category and a header; the key doubles as the child id of the group frame, so add, remove and
// select recompute it to find the group. Grouping and display picks travel as a round trip: the
// menu notifies the list, the list writes a preference, and the preference change message makes
// the list regroup or redraw. Expanded states live outside the list, looked up by agent, context
// key, mode and group key.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 VIEW_STYLE = 0x8000, CONTENT_STYLE = 8192, MENU_STYLE = 256, CAPTION_STYLE = 0x20100;
constexpr u32 VIEW_LINE_STEP = 64;
constexpr u32 DROP_STYLE = 640;
constexpr u32 PREF_NUMBER_RARITY = 16, PREF_NUMBER_GROUPING = 17, PREF_NUMBER_DISPLAY = 18;
constexpr u32 PREF_NUMBER_SEALED_SEED = 34, PREF_NUMBER_SEALED_COUNT = 35;
// The sealed flag is the first of five consecutive ids, 73 to 77, which BroadcastPool reads by
// adding 0 to 4.
constexpr u32 PREF_FLAG_FILTER = 53, PREF_FLAG_SEALED_C0 = 73;
// Bits of the list's filter word. Each says which preference change makes the list run its filter
// pass again.
constexpr u32 FILTER_ON_FLAG = 0x1, FILTER_ON_RARITY = 0x2;
// All bits set, so until a filter is sent both filter bits test true and both preference changes
// cause a pass.
constexpr u32 FILTER_START = 0xFFFFFFFFu;
// One past the last valid mode. A new list starts with it, so the first SetGrouping cannot match
// the current mode and return early.
constexpr u32 NO_MODE = GM_SKLIST_GROUPING_MODES;
// Except for the two LAST values these are the first invalid numbers: a title below 48 or an
// attribute below 51 is real, anything from there up means none.
constexpr u32 NO_TITLE = 48, NO_ATTRIBUTE = 51, NO_PROFESSION = 11, LAST_PROFESSION = 10, LAST_CHAPTER = 5;
constexpr u32 FLAG_ELITE = 0x4, FLAG_TYPE6_ALT = 0x800000;
constexpr u32 TYPE_ATTACK = 14, TYPE_SIX = 6, TYPE_SIXTEEN = 16, TYPE_GLOBAL = 22;
// The largest positive signed 32-bit value, used as a marker rather than a time; ByRecharge gives
// it a header without a number.
constexpr u32 RECHARGE_SPECIAL = 0x7FFFFFFF;
constexpr float CAPTION_TOP = 4, MENU_ROW_GAP = 2;
constexpr u32 TEXT_NO_TIP = 3;
constexpr u32 TEXT_NONE = 100267;

// ---- Grouping functions ----

void ByAttribute(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    // A title wins over an attribute. Keys must not overlap: attributes take 0 to 50, no attribute
    // takes 51, and titles start at 52, so title 3 gets key 55. The category puts attributes at 0,
    // titles at 1 and the rest at 2, whatever their header text.
    g->compare = GmSkListCompareNames;
    if (s->title < NO_TITLE) {
        g->key = 52 + s->title;
        g->category = 1;
        g->header = TextMake(ConstTitleGet(s->title)->nameTextId);
    } else if (s->attribute < NO_ATTRIBUTE) {
        g->key = s->attribute;
        g->category = 0;
        g->header = TextMake(ConstAttribGetName(s->attribute));
    } else {
        g->key = NO_ATTRIBUTE;
        g->category = 2;
        g->header = TextMake(886);
    }
}

void ByCampaign(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    // The chapter number serves as key and category, so groups compare by number and not by name.
    // Chapter 0 has no name in the chapter table and takes a text of its own.
    g->compare = GmSkListCompareNames;
    ASSERT_MSG(s->chapter <= LAST_CHAPTER, "GmCtlSkList: a skill of no campaign");
    g->key = g->category = s->chapter;
    g->header = TextMake(s->chapter == 0 ? 888 : ConstChapterGetName(s->chapter));
}

void ByCost(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    // The upper half of the key separates the kinds of cost, so equal numbers of different kinds
    // do not share a group. Energy 10 gives 0x2000A, and a skill with neither cost gives 0. Energy
    // is tested first, so a skill with both is filed under energy.
    g->compare = GmSkListCompareNames;
    const i32 energy = ConstSkillGetCost(s->costIndex);
    if (energy != 0) {
        g->key = 0x20000 + static_cast<u32>(energy);
        g->header = TextMakeArgs(58916, TEXT_ARG_NUM1, static_cast<u32>(energy), TEXT_ARG_END);
    } else if (s->chargeCost) {
        // One strike covers 25 points of charge, and a part of a strike counts as a whole one: a
        // charge cost of 110 gives 4.4, rounded up to 5, and the key 0x10005.
        const u32 strikes = static_cast<u32>(std::ceil(static_cast<double>(s->chargeCost) * 0.04));
        g->key = 0x10000 + strikes;
        g->header = TextMakeArgs(58915, TEXT_ARG_NUM1, strikes, TEXT_ARG_END);
    } else {
        g->key = 0;
        g->header = TextMakeArgs(892, TEXT_ARG_NUM1, 0u, TEXT_ARG_END);
    }
    // Using the key as category makes groups compare as numbers: no cost, then strikes, then
    // energy, each by amount.
    g->category = g->key;
}

void ByElite(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    g->compare = GmSkListCompareNames;
    const bool elite = s->flags & FLAG_ELITE;
    // Elite takes 0 and the rest 1, so the category alone orders the two groups.
    g->key = g->category = elite ? 0 : 1;
    g->header = TextMake(elite ? 59869 : 59870);
}

void ByProfession(const ConstSkill* s, u32 agent, GmSkListGroupInfo* g) {
    g->compare = GmSkListCompareNames;
    // The key is the skill's own profession in every case; the agent changes only the category and
    // the header. That is why a list in this mode must be rebuilt when the agent or its
    // professions change.
    const u32 p = s->profession;
    g->key = p;
    if (!agent) {
        // Without an agent there is nothing to relate the profession to, so the groups share one
        // category and compare by header text. A profession above 10 borrows the name of
        // profession 0.
        g->category = 4;
        const TextWord* name = TextMake(ConstCharGetProfessionName(p <= LAST_PROFESSION ? p : 0));
        g->header = TextMakeArgs(57821, TEXT_ARG_CODED1, name, TEXT_ARG_END);
        return;
    }
    const GmSkWorld& w = GmSkWorldNow();
    // Categories run from no profession (0) through primary (1) and secondary (2) to any other
    // (3), and also index HEADERS. The secondary lookup may be unset, so it is tested before the
    // call.
    if (p == 0 || p >= NO_PROFESSION) g->category = 0;
    else if (p == w.primaryProfession(agent)) g->category = 1;
    else if (w.secondaryProfession && p == w.secondaryProfession(agent)) g->category = 2;
    else g->category = 3;
    static constexpr u32 HEADERS[4] = {57818, 57820, 57822, 57819};
    g->header = TextMake(HEADERS[g->category]);
}

void ByRecharge(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    g->compare = GmSkListCompareNames;
    // The raw recharge is key and category, so groups compare by number, and the special marker
    // compares above ordinary smaller values.
    g->key = g->category = s->recharge;
    if (s->recharge == 0) g->header = TextMake(58917);
    else if (s->recharge == RECHARGE_SPECIAL) g->header = TextMake(58918);
    else g->header = TextMakeArgs(58919, TEXT_ARG_NUM1, s->recharge, TEXT_ARG_END);
}

void ByType(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    g->compare = GmSkListCompareNames;
    // Type 16 is filed under type 10, so both share a group. The header then comes from whichever
    // skill opened that group.
    const u32 t = s->type == TYPE_SIXTEEN ? 10 : s->type;
    // Here c is the combo stage for attacks and 4 for anything else; d tells apart variants within
    // a type: the weapon requirement for attacks, one flag for type 6.
    u32 c = 4, d = 0;
    if (s->type == TYPE_ATTACK) {
        c = s->comboStage;
        d = s->weaponReq;
    } else if (s->type == TYPE_SIX) {
        d = (s->flags & FLAG_TYPE6_ALT) ? 1 : 0;
    }
    // Only the global type is split by profession; other types carry 11, the number for no
    // profession.
    const u32 b = s->type == TYPE_GLOBAL ? s->profession : NO_PROFESSION;
    // The four parts are packed into separate bit ranges. An attack of combo stage 1 with weapon
    // requirement 2 gives 0x10020E0B; a type 6 skill with the flag set gives 0x4001060B.
    g->key = (c << 28) + (d << 16) + (t << 8) + b;
    // One category for all groups leaves their order to the header text.
    g->category = 0;
    g->header = GmSkGetTypeName(s->skillId);
}

void ByActivation(const ConstSkill* s, u32, GmSkListGroupInfo* g) {
    g->compare = GmSkListCompareNames;
    // A negative, infinite or NaN time is treated as 0, so the rounding to an unsigned key gets a
    // usable number.
    const float a = std::isfinite(s->activation) && s->activation > 0 ? s->activation : 0.0f;
    // Seconds become whole milliseconds, so the key is an exact integer: 0.75 seconds gives 750.
    g->key = g->category = MathRoundUnsigned(a * 1000);
    g->header = g->key == 0 ? TextMake(58920)
                            : TextMakeArgs(58921, TEXT_ARG_CODED1, GmSkFormatQuarters(a), TEXT_ARG_END);
}

// The index is the mode number kept in the grouping preference, so reordering this table changes
// what a stored preference means. SetAgent and UiMessage also rely on ByProfession being mode 4.
constexpr GmSkListGroupingProc GROUPINGS[GM_SKLIST_GROUPING_MODES] = {
    ByAttribute, ByCampaign, ByCost, ByElite, ByProfession, ByRecharge, ByType, ByActivation,
};
// Indexed by the same mode numbers as GROUPINGS, so both tables must change together.
constexpr GmSkListMenuItem GROUPING_ITEMS[GM_SKLIST_GROUPING_MODES] = {
    {5, 901, 57811},   {6, 57812, 57813},  {7, 57814, 57815},  {2, 59867, 59868},
    {8, 57816, 57817}, {9, 57823, 57824},  {10, 57825, 57826}, {11, 57827, 57828},
};
constexpr GmSkListMenuItem DISPLAY_ITEMS[GM_SKLIST_DISPLAY_MODES] = {
    {12, 57753, 57754}, {13, 57755, 57756}, {14, 57751, 57752}};
constexpr GmSkListMenuItem VARIANT_ITEMS[2] = {{16, 89072, 89073}, {15, 89070, 89071}};
// The order in which FillMenu adds the modes, kept apart from the mode numbers: attribute,
// profession, type, cost, activation, recharge, elite, campaign. Rows can be moved here without
// touching stored preferences.
constexpr u32 GROUPING_ORDER[] = {0, 4, 6, 2, 7, 5, 3, 1};
constexpr u32 DISPLAY_ORDER[] = {2, 1, 0};
constexpr u32 VARIANT_ORDER[] = {1, 0};

// ---- Menus ----

constexpr u32 ICON_CELLS[GM_SKMENU_ICONS] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
// One past the last icon. It has no entry in ICON_CELLS, so PaintEntry has to stop before looking
// up its cell.
constexpr u32 ICON_NONE = GM_SKMENU_ICONS;
constexpr float MENU_ENTRY_SIZE = 23;
// The arguments for one image list: the archive file, the size of the whole image, the size of a
// cell and the number of cells, then values handed to the image list as they are.
struct ArtList {
    u32 file;
    u32 image[2];
    u32 cell[2];
    u32 cells;
    u32 format, blend, flags;
};
// In the order of the ART_ enum below. The icon sheet needs 36 cells because the highest entry in
// ICON_CELLS is 34 and its lit look is the next cell, 35.
constexpr ArtList ART[3] = {
    {293022, {64, 64}, {24, 24}, 3, 19, 7, 18},
    {277156, {256, 128}, {24, 24}, 36, 19, 7, 18},
    {152636, {32, 32}, {32, 32}, 1, 21, 14, 0x100000},
};
enum : u32 { ART_FRAME = 0, ART_ICONS = 1, ART_HOVER = 2 };
// Shared by all entry frames. Made when GmSkListMenuEntryProc is registered and closed when it is
// unregistered; null outside that span.
HandleRecord* s_art[3] = {};

// The object behind one menu frame. Its kind decides which item table and which row order apply,
// so one procedure serves all three menus.
struct Menu {
    u32 frame;
    u32 kind;
    GmSkListMenuItem current;
    TextWordArray tip;  // the button's tooltip text
};

// Null while the frame has no object, so callers check the result before use.
Menu* MenuOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Menu*>(*msg->instance) : nullptr;
}

// Maps a menu kind and value to its table entry. A menu whose kind is still none must not get
// here, as that ends in FATAL.
GmSkListMenuItem ItemOf(u32 kind, u32 value) {
    switch (kind) {
        case GM_SKMENU_KIND_GROUPING: return GmSkListGroupingItem(value);
        case GM_SKMENU_KIND_DISPLAY: return GmSkListDisplayItem(value);
        case GM_SKMENU_KIND_VARIANT: return GmSkListVariantItem(value);
        default: FATAL("GmSkListMenu: no such menu kind");
    }
    return {};
}

// Brings the drop-down's button in line with the current item, both icon and tooltip. Does nothing
// when the drop child does not exist.
void RefreshButton(Menu* m) {
    const u32 drop = FrameGetChild(m->frame, GM_SKMENU_DROP);
    if (!drop) return;
    FrameSendMsg(drop, CTL_DROPMENU_SET_BUTTON, reinterpret_cast<uptr>(&m->current.icon), 0);
    u32 button = 0;
    FrameSendMsg(drop, CTL_DROPMENU_GET_BUTTON, 0, reinterpret_cast<uptr>(&button));
    ASSERT_MSG(button, "GmSkListMenu: the drop-down has no button");
    // A hidden drop-down gets the no-tip text, so this must run again whenever visibility changes.
    // The text is held in the Menu, so the pointer in the tip parameter does not refer to a local
    // buffer.
    TextBufferSet(&m->tip, FrameIsVisible(drop) ? m->current.tip : TEXT_NO_TIP);
    const UiTipParam tip{m->tip.Data()};
    FrameSetTooltip(button, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
}

// Changes the menu's own look only and does not notify the parent, so the list can call it in
// answer to a preference change without starting another round.
void SetCurrent(Menu* m, u32 kind, u32 value) {
    m->kind = kind;
    m->current = ItemOf(kind, value);
    RefreshButton(m);
}

// Runs each time the drop-down reports that it opened. A menu without a kind leaves the count at 0
// and adds no rows.
void FillMenu(Menu* m, u32 drop) {
    const u32* order = nullptr;
    u32 count = 0;
    if (m->kind == GM_SKMENU_KIND_GROUPING) {
        order = GROUPING_ORDER;
        count = static_cast<u32>(std::size(GROUPING_ORDER));
    } else if (m->kind == GM_SKMENU_KIND_DISPLAY) {
        order = DISPLAY_ORDER;
        count = static_cast<u32>(std::size(DISPLAY_ORDER));
    } else if (m->kind == GM_SKMENU_KIND_VARIANT) {
        order = VARIANT_ORDER;
        count = static_cast<u32>(std::size(VARIANT_ORDER));
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 icon = ItemOf(m->kind, order[i]).icon;
        // The value stored here is the mode number, not the row, and it comes back as the argument
        // of the chosen notification. Item and icon are locals, so the receiver has to read them
        // during the send.
        const UiCtlDropMenuItem item{order[i], GmSkListMenuEntryProc, reinterpret_cast<uptr>(&icon)};
        FrameSendMsg(drop, CTL_DROPMENU_ADD, reinterpret_cast<uptr>(&item), 0);
    }
}

void MenuNotify(Menu* m, const FrameNotify* n) {
    if (n->childId != GM_SKMENU_DROP) return;
    if (n->code == UI_DROPMENU_NOTIFY_OPENED) {
        FillMenu(m, n->frameId);
    } else if (n->code == UI_DROPMENU_NOTIFY_CHOSEN) {
        const u32 value = static_cast<u32>(n->arg);
        // The button changes at once, before the parent hears of the pick.
        SetCurrent(m, m->kind, value);
        // Grouping has a notification code of its own; display and variant share the pick code,
        // and the list tells them apart by child id.
        FrameNotifyParent(m->frame, m->kind == GM_SKMENU_KIND_GROUPING ? GM_SKMENU_NOTIFY_GROUPING : GM_SKMENU_NOTIFY_PICK,
                          value, 0);
    }
}

// Draws one part of a toggle box per call: word0 names the part and word1 carries the icon index.
// Parts not handled here draw nothing.
void PaintEntry(u32 frame, const FramePaint* p) {
    const bool disabled = !FrameIsEnabled(frame);
    const u32 icon = p->word1;
    HandleRecord* list = nullptr;
    u32 cell = 0;
    switch (p->word0) {
        case UI_TOGGLE_PART_ON:
            list = s_art[ART_FRAME];
            // Cells of the frame sheet: 0 disabled, 1 off, 2 on.
            cell = disabled ? 0 : 2;
            break;
        case UI_TOGGLE_PART_OFF:
            list = s_art[ART_FRAME];
            cell = disabled ? 0 : 1;
            break;
        case UI_TOGGLE_PART_HOT:
            list = s_art[ART_HOVER];
            break;
        case UI_TOGGLE_PART_FILL_ON:
        case UI_TOGGLE_PART_FILL_OFF:
            // A menu not set yet shows no icon.
            if (icon == ICON_NONE) return;
            list = s_art[ART_ICONS];
            // The lit look sits one cell after the plain one: icon 5 uses cell 18 when off and 19
            // when on. Only icons 0 to 4 have a disabled look, so an enabled state is required of
            // the others.
            cell = disabled ? GmSkListMenuDisabledCell(icon)
                            : GmSkListMenuIconCell(icon) + (p->word0 == UI_TOGGLE_PART_FILL_ON ? 1 : 0);
            break;
        default:
            return;
    }
    // The handle is null if the art could not be made; the part is then left out.
    if (list) FrameAddImageListItem(frame, &p->rect, list, cell, p->layer, p->modelOut);
}

// ---- List ----

struct List {
    u32 frame;
    u32 agent;
    u32 filter;
    // Null until the first SetGrouping; Add asserts on it and GroupOfSkill answers 0 without it.
    GmSkListGroupingProc grouping;
    // Together with agent, mode and group key this picks the stored expanded state of a group.
    u32 contextKey;
    u32 mode;
    u32 display;
    // Counts the calls of FilterPass; it is reported through the test state and steers nothing.
    u32 filterPasses;
};

List* ListOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<List*>(*msg->instance) : nullptr;
}

// A plain list has no card, and its groups are created with the same style.
bool Plain(const List* l) {
    return FrameTestStyle(l->frame, GM_SKLIST_STYLE_PLAIN) != 0;
}

// The frame list inside the scrolling view, whose children are the groups with their keys as child
// ids. It is 0 when the view does not exist.
u32 Groups(const List* l) {
    const u32 view = FrameGetChild(l->frame, GM_SKLIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// Walks children in order of creation, which need not be the order they are sorted in on screen.
u32 FirstChild(u32 f) {
    return FrameGetRelative(f, FRAME_REL_FIRST_CREATED, 0);
}
u32 NextChild(u32 f, u32 c) {
    return FrameGetRelative(f, FRAME_REL_NEXT_CREATED, c);
}

// The next group is looked up after the send, so the message must not destroy the group it goes
// to.
void EachGroup(const List* l, u32 code, uptr value) {
    const u32 groups = Groups(l);
    for (u32 g = FirstChild(groups); g; g = NextChild(groups, g)) FrameSendMsg(g, code, value, 0);
}

// Finds the group by computing the skill's key again instead of searching. It works only while
// mode and agent give the same key as when the skill was added. The key is written even when no
// such group exists, but not for an unknown skill or a list without a grouping function.
u32 GroupOfSkill(const List* l, u32 skill, u32* key) {
    const ConstSkill* s = GmSkWorldNow().skill(skill);
    if (!s || !l->grouping) return 0;
    GmSkListGroupInfo info = {};
    l->grouping(s, l->agent, &info);
    if (key) *key = info.key;
    return FrameGetChild(Groups(l), info.key);
}

void ShowOnCard(const List* l, const GmSkListEntry& r) {
    if (Plain(l)) return;
    const u32 card = FrameGetChild(l->frame, GM_SKLIST_CARD);
    if (!card) return;
    FrameSendMsg(card, CTL_SKCARD_SET_SKILL, r.skill, 0);
    // The mask passes on only the entry flags; other bits in the record stay behind.
    FrameSendMsg(card, CTL_SKCARD_SET_FLAGS, r.flags & GM_SKENTRY_FLAGS, 0);
}

// Reads each group's expanded state back from the shared store. Needed after the agent or context
// key changes, since both are part of the lookup.
void ApplyStates(const List* l) {
    const u32 groups = Groups(l);
    for (u32 g = FirstChild(groups); g; g = NextChild(groups, g))
        FrameSendMsg(g, CTL_SKGROUP_SET_EXPANDED,
                     GmSkListContextGetState(l->agent, l->contextKey, l->mode, FrameGetChildId(g)), 0);
}

// Asks GmSkListFilterHides about every entry of every group and calls the frame list only where
// the answer differs from what is shown, sparing needless changes.
void FilterPass(List* l) {
    ++l->filterPasses;
    const u32 groups = Groups(l);
    for (u32 g = FirstChild(groups); g; g = NextChild(groups, g)) {
        const u32 entries = FrameGetChild(g, GM_SKGROUP_LIST);
        for (u32 e = FirstChild(entries); e; e = NextChild(entries, e)) {
            GmSkListEntry r = {};
            FrameSendMsg(e, CTL_SKENTRY_GET_RECORD, 0, reinterpret_cast<uptr>(&r));
            const u32 shown = GmSkListFilterHides(l->filter, &r, l->agent) ? 0 : 1;
            if (FrameIsVisible(e) != (shown != 0)) CtlFrameListShowChild(entries, FrameGetChildId(e), shown);
        }
    }
}

// Files one record under its group, creating the group first if it is the first skill with that
// key. An unknown skill, or a copy beyond the limit, is logged and dropped.
void Add(List* l, const GmSkListEntry* r) {
    ASSERT(r);
    const ConstSkill* s = r->skill ? GmSkWorldNow().skill(r->skill) : nullptr;
    if (!s) {
        LogPrintA(2, "GmCtlSkList: no skill %u to add\n", r->skill);
        return;
    }
    GmSkListGroupInfo info = {};
    ASSERT_MSG(l->grouping, "GmCtlSkList: no grouping function");
    l->grouping(s, l->agent, &info);
    const u32 groups = Groups(l);
    u32 group = FrameGetChild(groups, info.key);
    // Only an existing group can hold copies, so the limit is checked here and a new group skips
    // it.
    if (group) {
        u32 copies = 0;
        FrameSendMsg(group, CTL_SKGROUP_COUNT, r->skill, reinterpret_cast<uptr>(&copies));
        if (copies >= GM_SKLIST_MAX_COPIES) {
            LogPrintA(2, "GmCtlSkList: copy %u of skill %u dropped\n", copies + 1, r->skill);
            return;
        }
    }
    bool wasEmpty = false;
    if (!group) {
        // Must be read before the group is added, because afterwards the list is no longer empty.
        wasEmpty = CtlFrameListIsEmpty(groups) != 0;
        const u32 state = GmSkListContextGetState(l->agent, l->contextKey, l->mode, info.key);
        const GmSkListGroupParam p = {info.category, info.header, info.compare};
        group = CtlFrameListAdd(groups, Plain(l) ? GM_SKLIST_STYLE_PLAIN : 0, info.key, GmCtlSkListGroupProc,
                                reinterpret_cast<uptr>(&p));
        if (!group) return;
        // A new group gets agent, display and expanded state before its first entry. Later changes
        // reach it through EachGroup and ApplyStates.
        FrameSendMsg(group, CTL_SKGROUP_SET_AGENT, l->agent, 0);
        FrameSendMsg(group, CTL_SKGROUP_SET_DISPLAY, l->display, 0);
        FrameSendMsg(group, CTL_SKGROUP_SET_EXPANDED, state, 0);
    }
    FrameSendMsg(group, CTL_SKGROUP_ADD, reinterpret_cast<uptr>(r), 0);
    // The first group added to an empty list becomes the selected one, so Selection has a group to
    // ask.
    if (wasEmpty) CtlSelListSelect(groups, info.key);
}

// Takes the skill out of its group and then drops the group if nothing is left in it. A skill
// without a group or without copies is only logged.
void Remove(List* l, u32 skill) {
    u32 key = 0;
    const u32 group = GroupOfSkill(l, skill, &key);
    u32 copies = 0;
    if (group) FrameSendMsg(group, CTL_SKGROUP_COUNT, skill, reinterpret_cast<uptr>(&copies));
    if (!copies) {
        LogPrintA(2, "GmCtlSkList: no skill %u to remove\n", skill);
        return;
    }
    FrameSendMsg(group, CTL_SKGROUP_REMOVE, skill, 0);
    u32 empty = 0;
    FrameSendMsg(group, CTL_SKGROUP_IS_EMPTY, 0, reinterpret_cast<uptr>(&empty));
    // The key is valid here: copies can be nonzero only when GroupOfSkill found a group, and it
    // then wrote the key.
    if (empty) FrameSendMsg(Groups(l), CTL_FRAMELIST_REMOVE, key, 0);
}

// The selection has two levels: the list of groups knows the selected group, and that group knows
// its selected entry. Without a selection the returned record is all zero, so callers test its
// skill.
GmSkListEntry Selection(const List* l) {
    GmSkListEntry r = {};
    const u32 groups = Groups(l);
    u32 key = 0;
    if (groups && CtlSelListGetSelection(groups, &key))
        FrameSendMsg(FrameGetChild(groups, key), CTL_SKGROUP_GET_SELECTION, 0, reinterpret_cast<uptr>(&r));
    return r;
}

void SelectSkill(List* l, u32 skill) {
    const u32 group = GroupOfSkill(l, skill, nullptr);
    if (!group) return;
    FrameSendMsg(group, CTL_SKGROUP_SELECT_SKILL, skill, 0);
    GmSkListEntry r = {};
    // The selection is read back rather than assumed, and the card changes only if the group
    // really has a selected entry.
    FrameSendMsg(group, CTL_SKGROUP_GET_SELECTION, 0, reinterpret_cast<uptr>(&r));
    if (r.skill) ShowOnCard(l, r);
}

// Rebuilds the groups from their own records. Records and selection must be gathered before the
// clear, since both live in the frames it removes. The selection is restored by skill id, as group
// keys may differ afterwards.
void Regroup(List* l) {
    const u32 groups = Groups(l);
    if (!groups) return;
    Array<GmSkListEntry> records;
    records.Reserve(100);
    for (u32 g = FirstChild(groups); g; g = NextChild(groups, g))
        FrameSendMsg(g, CTL_SKGROUP_COLLECT, reinterpret_cast<uptr>(&records), 0);
    const GmSkListEntry selected = Selection(l);
    FrameSendMsg(groups, CTL_FRAMELIST_CLEAR, 0, 0);
    // Add looks up the expanded state for the current mode, so the mode has to be set before
    // Regroup is called.
    for (u32 i = 0; i < records.Count(); ++i) Add(l, &records[i]);
    if (selected.skill) SelectSkill(l, selected.skill);
}

// Called at creation and when the grouping preference changes. An out-of-range mode asserts, so a
// stored preference must hold a valid one.
void SetGrouping(List* l, u32 mode) {
    ASSERT_MSG(mode < GM_SKLIST_GROUPING_MODES, "GmCtlSkList: no such grouping mode");
    // Stops a repeated preference message from rebuilding the list and losing its frames.
    if (mode == l->mode) return;
    l->mode = mode;
    if (const u32 menu = FrameGetChild(l->frame, GM_SKLIST_GROUPING_MENU)) FrameSendMsg(menu, CTL_SKMENU_SET_GROUPING, mode, 0);
    const GmSkListGroupingProc f = GmSkListGroupingFor(mode);
    ASSERT_MSG(f, "GmCtlSkList: a mode without a grouping function");
    if (f == l->grouping) return;
    l->grouping = f;
    Regroup(l);
}

// Needs no regrouping: the existing groups are told, and Add hands the stored mode to groups made
// later.
void SetDisplay(List* l, u32 mode) {
    ASSERT_MSG(mode < GM_SKLIST_DISPLAY_MODES, "GmCtlSkList: no such display mode");
    if (mode == l->display) return;
    l->display = mode;
    if (const u32 menu = FrameGetChild(l->frame, GM_SKLIST_DISPLAY_MENU)) FrameSendMsg(menu, CTL_SKMENU_SET_DISPLAY, mode, 0);
    EachGroup(l, CTL_SKGROUP_SET_DISPLAY, mode);
}

void SetAgent(List* l, u32 agent) {
    if (agent == l->agent) return;
    // Stored first, because the filter pass, regrouping and state lookup below all read it from
    // the list.
    l->agent = agent;
    FilterPass(l);
    if (!Plain(l))
        if (const u32 card = FrameGetChild(l->frame, GM_SKLIST_CARD)) FrameSendMsg(card, CTL_SKCARD_SET_AGENT, agent, 0);
    EachGroup(l, CTL_SKGROUP_SET_AGENT, agent);
    // Mode 4 is ByProfession, the only grouping function that uses its agent argument; under the
    // others the groups stay valid.
    if (l->mode == 4) Regroup(l);
    // Last, because expanded states are stored per agent and groups that were kept still show
    // those of the previous one.
    ApplyStates(l);
}

// Packs the pool into eight words: seed, count, five flags as 0 or 1 in words 2 to 6, and the
// chosen variant in word 7.
void BroadcastPool(u32 variant) {
    const GmSkWorld& w = GmSkWorldNow();
    GmSkillPoolMsg m = {};
    m.words[0] = w.prefNumber(PREF_NUMBER_SEALED_SEED);
    m.words[1] = w.prefNumber(PREF_NUMBER_SEALED_COUNT);
    for (u32 i = 0; i < 5; ++i) m.words[2 + i] = static_cast<u32>(w.prefFlag(PREF_FLAG_SEALED_C0 + i));
    m.words[7] = variant;
    FrameBroadcast(GM_UI_SKILL_POOL, reinterpret_cast<uptr>(&m), 0);
}

// Only stores the pick. The list itself changes in UiMessage, when the preference change message
// arrives.
void WriteNumber(u32 id, u32 value) {
    // Before the preferences load there is nothing to write, and nothing follows.
    if (!PrIsLoaded()) {
        LogPrintA(1, "GmCtlSkList: preference %u picked before the preferences loaded\n", id);
        return;
    }
    PrSetNumber(id, value);
}

// Notifications from a group arrive wrapped: the outer one comes from the view, and its argument
// points to the group's own. Other codes, or a missing inner notification, are ignored.
void ViewNotify(List* l, const FrameNotify* n) {
    if (n->code != CTL_FRAMELIST_NOTIFY_CHILD || !n->arg) return;
    const auto* g = reinterpret_cast<const FrameNotify*>(n->arg);
    const u32 owner = l->frame;
    switch (g->code) {
        case GM_SKGROUP_NOTIFY_CLEARED: {
            // An empty record goes to both card and owner, so a cleared selection takes the same
            // path as a new one.
            const GmSkListEntry none = {};
            ShowOnCard(l, none);
            FrameNotifyParent(owner, GM_SKLIST_NOTIFY_SELECTION, 0, reinterpret_cast<uptr>(&none));
            return;
        }
        // Drag questions are renamed to the card's codes, so the owner handles drags from an entry
        // and from the card alike.
        case GM_SKGROUP_NOTIFY_DRAG_SIZE:
            FrameNotifyParent(owner, GM_SKCARD_NOTIFY_DRAG_SIZE, g->arg, g->data);
            return;
        case GM_SKGROUP_NOTIFY_MAY_DRAG:
            FrameNotifyParent(owner, GM_SKCARD_NOTIFY_MAY_DRAG, g->arg, g->data);
            return;
        case GM_SKGROUP_NOTIFY_TOGGLE:
            // Only the store is changed here. The group itself opens or closes when the state
            // message reaches UiMessage, where the agent, context and mode are compared.
            GmSkListContextToggle(l->agent, l->contextKey, l->mode, g->childId);
            return;
        case GM_SKGROUP_NOTIFY_RESORT:
            CtlFrameListResortChild(Groups(l), g->childId);
            return;
        case GM_SKGROUP_NOTIFY_SELECTED: {
            const auto* r = reinterpret_cast<const GmSkListEntry*>(g->data);
            ASSERT_MSG(r && r->skill, "GmCtlSkList: a selection without a skill");
            // The record belongs to the sender, so a copy keeps it readable if the owner changes
            // the list while handling the notification.
            const GmSkListEntry copy = *r;
            ShowOnCard(l, copy);
            FrameNotifyParent(owner, GM_SKLIST_NOTIFY_SELECTION, 0, reinterpret_cast<uptr>(&copy));
            return;
        }
        default:
            return;
    }
}

// Routes by child id. Grouping and display picks become preferences, while a variant pick is
// broadcast at once and not stored here.
void ChildNotify(List* l, const FrameNotify* n) {
    switch (n->childId) {
        case GM_SKLIST_VIEW:
            ViewNotify(l, n);
            return;
        case GM_SKLIST_VARIANT_MENU:
            if (n->code == GM_SKMENU_NOTIFY_PICK) BroadcastPool(static_cast<u32>(n->arg));
            return;
        case GM_SKLIST_GROUPING_MENU:
            if (n->code == GM_SKMENU_NOTIFY_GROUPING) WriteNumber(PREF_NUMBER_GROUPING, static_cast<u32>(n->arg));
            return;
        case GM_SKLIST_DISPLAY_MENU:
            if (n->code == GM_SKMENU_NOTIFY_PICK) WriteNumber(PREF_NUMBER_DISPLAY, static_cast<u32>(n->arg));
            return;
        case GM_SKLIST_CARD:
            if (n->code == GM_SKCARD_NOTIFY_DRAG_SIZE || n->code == GM_SKCARD_NOTIFY_MAY_DRAG)
                FrameNotifyParent(l->frame, n->code, n->arg, n->data);
            return;
        default:
            return;
    }
}

// Places menus and caption along the top, the card at the bottom and the view in between; y grows
// upward from 0. An empty area is skipped and keeps the previous layout.
void Layout(List* l, float w, float h) {
    if (w <= 0 || h <= 0) return;
    const u32 frame = l->frame;
    float x = w, row = 0;
    // The menus are packed from the right edge in this order. With a width of 300 and menus 60 and
    // 50 wide, the display menu starts at 240 and the grouping menu at 190. The variant menu may
    // not exist and then takes no space.
    for (u32 id : {GM_SKLIST_DISPLAY_MENU, GM_SKLIST_GROUPING_MENU, GM_SKLIST_VARIANT_MENU}) {
        const u32 menu = FrameGetChild(frame, id);
        if (!menu) continue;
        float size[2] = {0, 0};
        const float offered[2] = {x, h};
        FrameCalcSize(size, menu, offered);
        x -= size[0];
        const float pos[2] = {x, h - size[1]};
        FrameSetRect(menu, pos, size);
        // The tallest menu sets the height of the row, which limits the view below.
        row = std::max(row, size[1]);
    }
    if (const u32 caption = FrameGetChild(frame, GM_SKLIST_CAPTION)) {
        float size[2] = {0, 0};
        // The caption gets what the menus left over, held at 0 when they used more than the whole
        // width.
        const float offered[2] = {std::max(x, 0.0f), h};
        FrameCalcSize(size, caption, offered);
        const float pos[2] = {0, h - CAPTION_TOP - size[1]};
        FrameSetRect(caption, pos, size);
    }
    // With a height of 400 and a menu row of 24, the view may reach up to 374.
    const float top = std::max(h - row - MENU_ROW_GAP, 0.0f);
    float bottom = 0;
    if (!Plain(l))
        if (const u32 card = FrameGetChild(frame, GM_SKLIST_CARD)) {
            // The card is shown only if the view keeps its least height beside it. Otherwise it is
            // hidden, bottom stays 0 and the view takes the space.
            const bool room = top - GM_SKLIST_CARD_HEIGHT - GM_SKLIST_CARD_GAP >= GM_SKLIST_VIEW_LEAST;
            if (room) {
                const float pos[2] = {0, 0}, size[2] = {w, GM_SKLIST_CARD_HEIGHT};
                FrameSetRect(card, pos, size);
                bottom = GM_SKLIST_CARD_HEIGHT + GM_SKLIST_CARD_GAP;
            }
            // Compared first, so a layout that changes nothing does not show or hide the card
            // again.
            if (FrameIsVisible(card) != room) FrameShow(card, room ? 1 : 0);
        }
    if (const u32 view = FrameGetChild(frame, GM_SKLIST_VIEW)) {
        const float pos[2] = {0, bottom}, size[2] = {w, std::max(top - bottom, 0.0f)};
        FrameSetRect(view, pos, size);
    }
}

// Builds the object, then the children, then applies the preferences. The order matters:
// SetGrouping and SetDisplay pass the mode to menus that must already exist.
void Create(const FrameMsg* msg) {
    ASSERT_MSG(!*msg->instance, "GmCtlSkList: a second object for the frame");
    auto* l = ::new (MEM_ALLOC(sizeof(List), 0)) List{};
    l->frame = msg->frameId;
    l->filter = FILTER_START;
    l->contextKey = GM_SKLIST_CONTEXT_NONE;
    // Starts outside the valid modes so that the stored grouping is applied even when it is mode
    // 0.
    l->mode = NO_MODE;
    l->display = GM_SKLIST_DISPLAY_NONE;
    *msg->instance = reinterpret_cast<uptr>(l);
    const u32 frame = l->frame;
    if (const u32 view = FrameCreate(frame, VIEW_STYLE, GM_SKLIST_VIEW, UiCtlViewProc, 0, nullptr)) {
        CtlViewSetContent(view, CONTENT_STYLE, CtlSelListProc, 0);
        FramePushHandler(view, UiCtlBackgroundProc, 0);
        FrameSendMsg(view, CTL_VIEW_SET_LINE_STEP, VIEW_LINE_STEP, 0);
        // Orders the group frames by GmSkListCompareGroups; without it the category a grouping
        // function sets would have no effect on their order.
        CtlFrameListSetSortProc(CtlViewGetContent(view), GmSkListCompareGroups);
    }
    const GmSkWorld& w = GmSkWorldNow();
    // The variant menu exists only on maps that use skill variants. Layout copes with its absence.
    if (ConstMapUsesSkillVariants(w.mapId()))
        if (const u32 menu = FrameCreate(frame, MENU_STYLE, GM_SKLIST_VARIANT_MENU, GmSkListMenuProc, 0, nullptr))
            FrameSendMsg(menu, CTL_SKMENU_SET_VARIANT, 0, 0);
    FrameCreate(frame, MENU_STYLE, GM_SKLIST_GROUPING_MENU, GmSkListMenuProc, 0, nullptr);
    FrameCreate(frame, MENU_STYLE, GM_SKLIST_DISPLAY_MENU, GmSkListMenuProc, 0, nullptr);
    if (!Plain(l)) FrameCreate(frame, 0, GM_SKLIST_CARD, GmCtlSkCardProc, 0, nullptr);
    FrameCreate(frame, CAPTION_STYLE, GM_SKLIST_CAPTION, UiCtlHeaderTextProc, 0, nullptr);
    SetGrouping(l, w.prefNumber(PREF_NUMBER_GROUPING));
    SetDisplay(l, w.prefNumber(PREF_NUMBER_DISPLAY));
    // These five codes must match the cases in GmCtlSkListProc that lead to UiMessage.
    for (u32 code : {u32{UI_MSG_ATTRIBUTE_CHANGED}, u32{UI_MSG_PROFESSIONS}, u32{PR_MSG_FLAG_CHANGED},
                     u32{PR_MSG_NUMBER_CHANGED}, u32{GM_UI_SKLIST_STATE}})
        FrameSubscribe(frame, code);
}

// Handles the list's own messages. Results go through out and the return value is 0; for queries a
// null out asserts.
u32 ListMessage(List* l, u32 code, uptr value, uptr out) {
    switch (code) {
        case CTL_SKLIST_CLEAR:
            FrameSendMsg(Groups(l), CTL_FRAMELIST_CLEAR, 0, 0);
            return 0;
        case CTL_SKLIST_ADD:
            Add(l, reinterpret_cast<const GmSkListEntry*>(value));
            return 0;
        case CTL_SKLIST_REMOVE:
            Remove(l, static_cast<u32>(value));
            return 0;
        case CTL_SKLIST_IS_EMPTY:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = CtlFrameListIsEmpty(Groups(l));
            return 0;
        case CTL_SKLIST_GET_SELECTION:
            ASSERT(out);
            *reinterpret_cast<GmSkListEntry*>(out) = Selection(l);
            return 0;
        case CTL_SKLIST_COUNT: {
            ASSERT(out);
            // Stays 0 when the skill is unknown or has no group, so the caller gets a count in
            // each case.
            u32 n = 0;
            if (const u32 group = GroupOfSkill(l, static_cast<u32>(value), nullptr))
                FrameSendMsg(group, CTL_SKGROUP_COUNT, value, reinterpret_cast<uptr>(&n));
            *reinterpret_cast<u32*>(out) = n;
            return 0;
        }
        case CTL_SKLIST_SELECT_SKILL:
            SelectSkill(l, static_cast<u32>(value));
            return 0;
        case CTL_SKLIST_SET_AGENT:
            SetAgent(l, static_cast<u32>(value));
            return 0;
        case CTL_SKLIST_SET_FILTER:
            if (static_cast<u32>(value) == l->filter) return 0;
            l->filter = static_cast<u32>(value);
            FilterPass(l);
            return 0;
        case CTL_SKLIST_SET_CONTEXT:
            if (static_cast<u32>(value) == l->contextKey) return 0;
            l->contextKey = static_cast<u32>(value);
            // The context key does not affect the grouping, so refreshing the expanded states is
            // enough.
            ApplyStates(l);
            return 0;
        case CTL_SKLIST_SET_CAPTION:
            if (const u32 caption = FrameGetChild(l->frame, GM_SKLIST_CAPTION))
                CtlTextSetText(caption, reinterpret_cast<const char16_t*>(value));
            return 0;
        case STATE_FOR_TEST:
            if (out)
                *reinterpret_cast<GmCtlSkListState*>(out) = {l->agent, l->filter, l->contextKey, l->mode, l->display,
                                                             l->filterPasses};
            return 0;
        default:
            return 0;
    }
}

// Handles the broadcasts Create subscribed to. They reach every subscriber, so each case first
// checks that the change concerns this list.
void UiMessage(List* l, u32 code, uptr value) {
    switch (code) {
        case UI_MSG_ATTRIBUTE_CHANGED: {
            const auto* m = reinterpret_cast<const CharCliAttribChangedMsg*>(value);
            // Attributes matter only for this list's agent and only while the filter preference is
            // on.
            if (m && m->agent == l->agent && GmSkWorldNow().prefFlag(PREF_FLAG_FILTER)) FilterPass(l);
            return;
        }
        case UI_MSG_PROFESSIONS: {
            const auto* m = reinterpret_cast<const u32*>(value);
            // The first word is the agent. New professions alter only the categories of
            // ByProfession, so other modes need no rebuild.
            if (m && m[0] == l->agent && l->mode == 4) Regroup(l);
            return;
        }
        case PR_MSG_FLAG_CHANGED: {
            const auto* m = reinterpret_cast<const PrMessageArgs*>(value);
            if (m && m->id == PREF_FLAG_FILTER && (l->filter & FILTER_ON_FLAG)) FilterPass(l);
            return;
        }
        case PR_MSG_NUMBER_CHANGED: {
            const auto* m = reinterpret_cast<const PrMessageArgs*>(value);
            if (!m) return;
            // The rarity preference only reruns the filter. The next two branches are where a menu
            // pick, stored by WriteNumber, takes effect.
            if (m->id == PREF_NUMBER_RARITY && (l->filter & FILTER_ON_RARITY)) FilterPass(l);
            else if (m->id == PREF_NUMBER_GROUPING) SetGrouping(l, static_cast<u32>(m->value));
            else if (m->id == PREF_NUMBER_DISPLAY) SetDisplay(l, static_cast<u32>(m->value));
            return;
        }
        case GM_UI_SKLIST_STATE: {
            const auto* m = reinterpret_cast<const GmSkListStateMsg*>(value);
            // Agent, context and mode must all match, because the same group key means different
            // groups in different modes.
            if (!m || m->agent != l->agent || m->contextKey != l->contextKey || m->mode != l->mode) return;
            if (const u32 group = FrameGetChild(Groups(l), m->groupKey))
                FrameSendMsg(group, CTL_SKGROUP_SET_EXPANDED, m->state, 0);
            return;
        }
        default:
            return;
    }
}

}  // namespace

GmSkListGroupingProc GmSkListGroupingFor(u32 mode) {
    ASSERT_MSG(mode < GM_SKLIST_GROUPING_MODES, "GmCtlSkList: no such grouping mode");
    return GROUPINGS[mode];
}

// Returns 1 only if a ranks strictly above b, and 0 for equal groups. The category decides first;
// the header text is fetched only on a tie.
u32 GmSkListCompareGroups(u32 a, u32 b) {
    u32 ca = 0, cb = 0;
    FrameSendMsg(a, CTL_SKGROUP_GET_CATEGORY, 0, reinterpret_cast<uptr>(&ca));
    FrameSendMsg(b, CTL_SKGROUP_GET_CATEGORY, 0, reinterpret_cast<uptr>(&cb));
    if (ca != cb) return ca > cb ? 1 : 0;
    Array<char16_t> ta, tb;
    FrameSendMsg(a, CTL_SKGROUP_GET_HEADER_TEXT, 0, reinterpret_cast<uptr>(&ta));
    FrameSendMsg(b, CTL_SKGROUP_GET_HEADER_TEXT, 0, reinterpret_cast<uptr>(&tb));
    static constexpr char16_t EMPTY[1] = {0};
    return StrCmp(ta.Count() ? ta.Data() : EMPTY, tb.Count() ? tb.Data() : EMPTY) > 0 ? 1 : 0;
}

bool GmSkListFilterHides(u32 /*filter*/, const GmSkListEntry* /*entry*/, u32 /*agent*/) {
    return false;
}

GmSkListMenuItem GmSkListGroupingItem(u32 mode) {
    ASSERT(mode < GM_SKLIST_GROUPING_MODES);
    return GROUPING_ITEMS[mode];
}
GmSkListMenuItem GmSkListDisplayItem(u32 mode) {
    ASSERT(mode < GM_SKLIST_DISPLAY_MODES);
    return DISPLAY_ITEMS[mode];
}
GmSkListMenuItem GmSkListVariantItem(u32 value) {
    ASSERT(value < 2);
    return VARIANT_ITEMS[value];
}

// Gives the plain cell; the caller adds 1 for the lit look.
u32 GmSkListMenuIconCell(u32 icon) {
    ASSERT_MSG(icon < GM_SKMENU_ICONS, "GmSkListMenu: no such icon");
    return ICON_CELLS[icon];
}
// Icons 0 to 2 share one disabled cell and icons 3 and 4 another. Any other icon ends in FATAL.
u32 GmSkListMenuDisabledCell(u32 icon) {
    if (icon <= 2) return 11;
    if (icon <= 4) return 6;
    FATAL("GmSkListMenu: no disabled look for the icon");
    return 0;
}
HandleRecord* GmSkListMenuArtForTest(u32 list) {
    return list < 3 ? s_art[list] : nullptr;
}

// Asks through a message, so the object stays private to its procedure. An invalid frame gives an
// all-zero state.
GmCtlSkListState GmCtlSkListStateOf(u32 frame) {
    GmCtlSkListState s = {};
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

u32 GmCtlSkListGroups(u32 list) {
    const u32 view = FrameGetChild(list, GM_SKLIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

// Entry point of the list frame. Messages that need the object are passed on only once it exists.
u32 GmCtlSkListProc(const FrameMsg* msg, uptr value, uptr out) {
    List* l = ListOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            FrameObjectDestroy<List>(msg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (l && value) ChildNotify(l, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l && m) Layout(l, m->contentWidth, m->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            FrameMeasureAsOffered(value);
            return 0;
        case UI_MSG_ATTRIBUTE_CHANGED:
        case UI_MSG_PROFESSIONS:
        case PR_MSG_FLAG_CHANGED:
        case PR_MSG_NUMBER_CHANGED:
        case GM_UI_SKLIST_STATE:
            if (l) UiMessage(l, msg->code, value);
            return 0;
        default:
            break;
    }
    // The range test needs the list's codes to be consecutive from clear to set caption; a new one
    // must lie between them or be added here. The test code lies outside the range and is named
    // separately.
    if (l && msg->code >= CTL_SKLIST_CLEAR && (msg->code <= CTL_SKLIST_SET_CAPTION || msg->code == STATE_FOR_TEST))
        return ListMessage(l, msg->code, value, out);
    return FrameDefaultProc(msg, value, out);
}

// Procedure of a menu frame, a thin wrapper around one drop-down child. It stays without a kind or
// icon until a set message arrives.
u32 GmSkListMenuProc(const FrameMsg* msg, uptr value, uptr out) {
    Menu* m = MenuOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "GmSkListMenu: a second object for the frame");
            m = ::new (MEM_ALLOC(sizeof(Menu), 0)) Menu{};
            m->frame = msg->frameId;
            m->kind = GM_SKMENU_KIND_NONE;
            m->current = {ICON_NONE, TEXT_NONE, TEXT_NONE};
            *msg->instance = reinterpret_cast<uptr>(m);
            // Static because only its address goes into the parameter, so it stays valid after
            // this case ends.
            static constexpr u32 NO_ICON = ICON_NONE;
            const UiCtlDropMenuParam p = {GmSkListMenuEntryProc, reinterpret_cast<uptr>(&NO_ICON)};
            FrameCreate(m->frame, DROP_STYLE, GM_SKMENU_DROP, UiCtlDropMenuProc, reinterpret_cast<uptr>(&p), nullptr);
            RefreshButton(m);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            FrameObjectDestroy<Menu>(msg);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (m && value) MenuNotify(m, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_SHOWN:
            if (!m) return 0;
            // The drop-down must change before the refresh, which picks the tooltip by the
            // drop-down's visibility.
            if (const u32 drop = FrameGetChild(m->frame, GM_SKMENU_DROP)) FrameShow(drop, value ? 1 : 0);
            RefreshButton(m);
            return 0;
        case FRAME_MSG_MEASURE:
            FrameMeasureAsChild0(msg, value);
            return 0;
        case CTL_SKMENU_SET_GROUPING:
            if (m) SetCurrent(m, GM_SKMENU_KIND_GROUPING, static_cast<u32>(value));
            return 0;
        case CTL_SKMENU_SET_DISPLAY:
            if (m) SetCurrent(m, GM_SKMENU_KIND_DISPLAY, static_cast<u32>(value));
            return 0;
        case CTL_SKMENU_SET_VARIANT:
            if (m) SetCurrent(m, GM_SKMENU_KIND_VARIANT, 0);
            return 0;
        case CTL_SKMENU_GET_CURRENT:
            if (m && out) *reinterpret_cast<GmSkListMenuItem*>(out) = m->current;
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Serves both the button of a drop-down and the rows of its open list. It builds on the toggle
// box, which gets whatever is not handled here.
u32 GmSkListMenuEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value) reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlToggleBoxProc;
            return 0;
        case FRAME_MSG_PROC_REGISTERED:
            // Runs once per registration and not per frame, so the frames share the art. Existing
            // handles assert, because overwriting them would leak.
            for (u32 i = 0; i < 3; ++i) {
                ASSERT_MSG(!s_art[i], "GmSkListMenuEntry: the art made twice");
                char16_t name[FILE_ID_NAME_CHARS];
                FileIdToName(ART[i].file, name);
                s_art[i] = FrameImageListCreateFromFile(ART[i].format, ART[i].blend, ART[i].flags, ART[i].cell,
                                                        ART[i].image, name, ART[i].cells);
            }
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            for (u32 i = 0; i < 3; ++i) {
                ASSERT_MSG(s_art[i], "GmSkListMenuEntry: the art released while absent");
                HandleClose(s_art[i]);
                // Cleared so that a later registration passes its check for absent art.
                s_art[i] = nullptr;
            }
            return 0;
        case FRAME_MSG_PAINT:
            if (value) PaintEntry(msg->frameId, reinterpret_cast<const FramePaint*>(value));
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (m && m->result) m->result[0] = m->result[1] = MENU_ENTRY_SIZE;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            // An entry of the open list is chosen by a press; the button below toggles the list.
            const u32 parent = FrameGetParent(msg->frameId);
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(value);
            // A parent without the drop-down handler means this is a row of the open list. A press
            // of button 0 then reports the choice and other buttons are swallowed. For the button
            // itself the press goes on to the default handling.
            if (parent && !FrameHasHandler(parent, UiCtlDropMenuProc)) {
                if (mouse && mouse->button == 0) FrameNotifyParent(msg->frameId, CTL_NOTIFY_MAIN, 0, 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
