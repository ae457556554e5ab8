// The skill statistic line: one icon and one value of a skill, with a tooltip that names the value.
#include "Game/Skill/GmCtlSkStat.h"

#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmSkBar.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Shows one statistic of a skill as an icon and a value, with a tooltip. The icon list is made
// when the procedure is registered, shared by the lines through s_icons and closed on
// unregistration. Creation fixes the skill and kind and makes the icon as child 0 and the label as
// child 1; layout and measuring find them by those ids. The label's text is made once at creation,
// while the tooltip looks the skill up again when its text is asked for.
constexpr u32 ICON_STYLE = 0x300, TEXT_STYLE = 0x22300;
constexpr u32 PLACE_FLAGS = 138;
constexpr u32 SHRINK_SIDE = 16;
constexpr float GAP = 4.0f;
constexpr u32 LIST_FORMAT = 19, LIST_BLEND = 7, LIST_FLAGS = 18;

struct KindRow {
    u32 cell;
    u32 tip;
};
// Indexed by kind, so the order of rows matters. Each cell must be below GM_SKSTAT_ICON_CELLS.
// Text 3, the tip of kinds 0, 8 and 9, is also what stands in for an absent value.
constexpr KindRow KINDS[GM_SKSTAT_KINDS] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

// The base must stay the first member, because MakeTip casts the base pointer back to the whole
// record.
struct StatFactory {
    UiTipFactory base;
    u32 skill;
    u32 kind;
};

struct GmCtlSkStat {
    u32 frame;
    u32 skill;
    u32 kind;
    // Lives inside the object because the tooltip parameter carries its address.
    StatFactory factory;
};

HandleRecord* s_icons = nullptr;

class GmCtlSkStatTip : public UiTipObject {
public:
    GmCtlSkStatTip(u32 skill, u32 kind) : m_skill(skill), m_kind(kind) {}
    // Looks the skill up by id and keeps no record pointer, so a skill that is gone yields text 3
    // in place of the value.
    const char16_t* GetText() override {
        const ConstSkill* s = GmSkWorldNow().skill(m_skill);
        return TextMakeArgs(GmCtlSkStatTipTextId(m_kind), TEXT_ARG_CODED1,
                            s ? GmCtlSkStatValueText(s, m_kind) : TextMake(3), TEXT_ARG_END);
    }
    u32 OnMessage(const FrameMsg*, uptr, uptr) override { return 0; }
    void GetSubscriptions(Array<u32>*) override {}

private:
    u32 m_skill, m_kind;
};

// Copies the skill and kind into the tip, which then no longer needs the factory.
UiTipObject* MakeTip(const UiTipFactory* self) {
    const auto* f = reinterpret_cast<const StatFactory*>(self);
    return new GmCtlSkStatTip(f->skill, f->kind);
}

const TextWord* Number(u32 n) {
    return TextMakeArgs(4, TEXT_ARG_NUM1, n, TEXT_ARG_END);
}

}  // namespace

u32 GmCtlSkStatIconCell(u32 kind) {
    ASSERT(kind < GM_SKSTAT_KINDS);
    return KINDS[kind].cell;
}
u32 GmCtlSkStatTipTextId(u32 kind) {
    ASSERT(kind < GM_SKSTAT_KINDS);
    return KINDS[kind].tip;
}

// Kinds 2 and 7 show the fixed numbers 5 and 1 whatever the skill; kinds 0 and 8 have no case and
// take the default.
const TextWord* GmCtlSkStatValueText(const ConstSkill* s, u32 kind) {
    ASSERT(s && kind < GM_SKSTAT_KINDS);
    switch (kind) {
        // One shown unit is 25 stored ones, and a part counts as a whole: 130 * 0.04 = 5.2 shows
        // 6.
        case 1: return Number(static_cast<u32>(std::ceil(static_cast<double>(s->chargeCost) * 0.04)));
        case 2: return TextMakeArgs(858, TEXT_ARG_CODED1, Number(5), TEXT_ARG_END);
        case 3: {
            const i32 cost = ConstSkillGetCost(s->costIndex);
            // Number takes an unsigned value, so a cost of -1 would otherwise show as 4294967295.
            return Number(cost > 0 ? static_cast<u32>(cost) : 0);
        }
        case 4: return TextMakeArgs(858, TEXT_ARG_CODED1, Number(s->extraCost), TEXT_ARG_END);
        case 5: {
            const float t = s->activation;
            // NaN, infinite and negative times are formatted as 0.
            return GmSkFormatQuarters(std::isfinite(t) && t > 0 ? t : 0.0f);
        }
        case 6: return Number(s->recharge);
        case 7: return TextMakeArgs(5, TEXT_ARG_NUM1, 1u, TEXT_ARG_END);
        case 9: return Number(s->icon9Value);
        default: return TextMake(3);
    }
}

u32 GmCtlSkStatProc(const FrameMsg* msg, uptr value, uptr /*out*/) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED: {
            ASSERT_MSG(!s_icons, "GmCtlSkStat: the icons made twice");
            const UiSkinListArt& a = UI_ART_SKILL_STAT_ICONS;
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(a.file, name);
            s_icons = FrameImageListCreateFromFile(LIST_FORMAT, LIST_BLEND, LIST_FLAGS, a.cell, a.texture, name,
                                                   GM_SKSTAT_ICON_CELLS);
            return 0;
        }
        case FRAME_MSG_PROC_UNREGISTERED:
            ASSERT_MSG(s_icons, "GmCtlSkStat: the icons closed while absent");
            HandleClose(s_icons);
            // Cleared so that a later registration passes its check that no icons exist.
            s_icons = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "GmCtlSkStat: a second object for the frame");
            // The value points to a word holding the record's address; a null value gives a null
            // record and fails the check below.
            const auto* p = reinterpret_cast<const GmCtlSkStatParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
            ASSERT_MSG(p && p->kind < GM_SKSTAT_KINDS, "GmCtlSkStat: no statistic record");
            // Raw memory with placement new, so the destroy case must call the destructor and
            // MemFree itself.
            auto* o = ::new (MEM_ALLOC(sizeof(GmCtlSkStat), 0)) GmCtlSkStat{};
            o->frame = msg->frameId;
            o->skill = p->skill;
            o->kind = p->kind;
            o->factory = {{MakeTip}, p->skill, p->kind};
            *msg->instance = reinterpret_cast<uptr>(o);
            // A skill that names no record (a window that outlived it) shows the empty statistic.
            const ConstSkill* s = GmSkWorldNow().skill(p->skill);
            if (!s) LogPrintA(2, "GmCtlSkStat: no skill %u\n", p->skill);
            if (const u32 icon = FrameCreate(o->frame, ICON_STYLE, 0, CtlImageListProc, 0, nullptr))
                CtlImageListSetImage(icon, s_icons, static_cast<i32>(GmCtlSkStatIconCell(p->kind)));
            const TextWord* text = s ? GmCtlSkStatValueText(s, p->kind) : TextMake(3);
            if (const u32 label = FrameCreate(o->frame, TEXT_STYLE, 1, CtlTextProc, reinterpret_cast<uptr>(text), nullptr))
                FrameSetTextStyle(label, 1);
            const UiTipObjectParam tip = {&o->factory.base};
            FrameSetTooltip(o->frame, 0, UiTipObjectProc, reinterpret_cast<uptr>(&tip), sizeof(tip));
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (auto* o = reinterpret_cast<GmCtlSkStat*>(*msg->instance)) {
                // The tooltip goes first, while the factory it points to inside the object still
                // exists.
                FrameClearTooltip(o->frame);
                o->~GmCtlSkStat();
                MemFree(o);
                *msg->instance = 0;
            }
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
            // Both children are placed in the same box, passed by address: the icon first, then
            // the gap comes off, and the label gets the box as these steps leave it. Swapping them
            // would swap the two on screen.
            if (const u32 icon = FrameGetChild(msg->frameId, 0)) MarginsPlaceFrame(icon, PLACE_FLAGS, &box, nullptr);
            MarginsShrinkRect(SHRINK_SIDE, &box, GAP);
            if (const u32 label = FrameGetChild(msg->frameId, 1)) MarginsPlaceFrame(label, PLACE_FLAGS, &box, nullptr);
            return 0;
        }
        // Adds the children's widths and takes the greater height: 20 x 20 and 30 x 14 give 50 x
        // 20. Returns 1 when a size was written, 0 when there is nowhere to write it.
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            float size[2] = {0, 0};
            for (u32 id : {0u, 1u}) {
                const u32 child = FrameGetChild(msg->frameId, id);
                if (!child) continue;
                float c[2];
                const float offered[2] = {0, 0};
                FrameCalcSize(c, child, offered);
                size[0] += c[0];
                if (c[1] > size[1]) size[1] = c[1];
            }
            m->result[0] = size[0];
            m->result[1] = size[1];
            return 1;
        }
        default:
            return 0;
    }
}
