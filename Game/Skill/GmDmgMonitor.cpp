// The damage monitor: a frame list of entries, one per skill that hurt the character lately; entries
// are reused once they have aged out, and only as many as the height holds are kept.
#include "Game/Skill/GmDmgMonitor.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmEffectFloater.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Status/GmStatusWindows.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Turns damage messages into rows of a frame list, one row per skill. The monitor looks for the
// row that already shows the skill, then for a free row, then for room for a new one, and at last
// takes over the row whose time has run longest. It reads and changes existing rows through the
// GM_DMGENTRY messages, so their state stays inside DmgEntry. A row ages itself as frames are
// drawn, fades out and then sets its skill to 0, which is the mark the monitor reads as free.
// Questions about the game around it go through s_world, which a test can replace.
constexpr u32 ICON_CELLS = 10;
constexpr u32 COUNT_TEXT = 55319;
constexpr u32 LABEL_TEXT_STYLE = 7, LABEL_STYLE_WORD = 16, COUNT_STYLE = 0x2101;
constexpr u8 LABEL_COLOUR[4] = {128, 128, 255, 255};
constexpr u32 FLOATER_STYLE = 0x100;
constexpr u32 FADE_FROM = 4;
constexpr float ICON_SIZE = 32, COUNT_LEAST_WIDTH = 25, NAME_LEAST_WIDTH = 100;
constexpr float FREE_BELOW = 0.05f;
constexpr u32 MOUSE_HOVER = 16;
constexpr u32 STATE_FOR_TEST = 0xFFF4;

const GmFloaterKey POP_OPACITY[] = {{0, GM_FLOATER_HOLD, 1}};
// Every key holds the same point, half of ICON_SIZE on both axes, so the icon grows in place and
// does not travel.
const GmFloaterPointKey POP_POSITION[] = {{0.00f, GM_FLOATER_HOLD, 16, 16}, {0.05f, GM_FLOATER_HOLD, 16, 16},
                                          {0.10f, GM_FLOATER_HOLD, 16, 16}, {0.15f, GM_FLOATER_HOLD, 16, 16},
                                          {0.20f, GM_FLOATER_HOLD, 16, 16}, {0.25f, GM_FLOATER_HOLD, 16, 16},
                                          {0.30f, GM_FLOATER_HOLD, 16, 16}, {0.35f, GM_FLOATER_HOLD, 16, 16},
                                          {0.40f, GM_FLOATER_HOLD, 16, 16}, {0.45f, GM_FLOATER_HOLD, 16, 16}};
// The scale goes from 8 up to 48 at 0.05 and back to 32 at 0.1, so the icon overshoots and settles
// at the value of ICON_SIZE.
const GmFloaterKey POP_SCALE[] = {
    {0, GM_FLOATER_HOLD, 8}, {0.05f, GM_FLOATER_CUBIC, 48}, {0.1f, GM_FLOATER_CUBIC, 32}};

bool HasChar() {
    return CliHasContext(PROP_SLOT_CHARACTER);
}

const GmDmgMonitorWorld GAME_WORLD = {
    GmHelpGuideNoteSkill,
    [] {
        return CliHasContext(MS_CLI_SLOT) && MsCliIsObserving();
    },
    [] {
        // With no character context or no controlled agent the flags read 0, so the "down" test in
        // Age fails and entries go on ageing.
        const u32 agent = HasChar() ? CharCliGetControlledAgentId() : 0u;
        if (!agent) return 0u;
        AvCharVitalInfo health = {};
        AvGetCharHealth(agent, &health);
        return health.flags;
    },
    FrameGetMouseOverFrame,
};
GmDmgMonitorWorld s_world = GAME_WORLD;

float ScreenWidth() {
    float size[2] = {0, 0};
    FrameGetGeometry(0, nullptr, size, nullptr, nullptr);
    return size[0];
}

// An entry sits on the right when the list's left edge plus its width passes three quarters of the screen.
bool OnRight(u32 entry) {
    const u32 list = FrameGetParent(entry);
    if (!list) return false;
    const float origin[2] = {0, 0};
    float atScreen[2] = {0, 0};
    FrameMapPoint(atScreen, list, origin, 0);
    float size[2] = {0, 0};
    FrameGetGeometry(entry, nullptr, size, nullptr, nullptr);
    // On a screen 1600 wide the limit is 1200: a list at 1000 with an entry 250 wide reaches 1250
    // and counts as right, while one at 900 reaches 1150 and does not.
    return atScreen[0] + size[0] > 0.75f * ScreenWidth();
}

// One row of the list. A skill of 0 marks it as free, although its frame stays in the list until
// it is reused or removed.
class DmgEntry : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // The icon list and the labels must exist before SetUp runs, because SetUp makes no icon
        // without the list and finds the labels by child id.
        icons = UiIconImageListCreate(ICON_CELLS, 0);
        for (u32 id : {GM_DMGENTRY_NAME, GM_DMGENTRY_COUNT}) {
            const u32 label =
                FrameCreate(frameId, id == GM_DMGENTRY_COUNT ? COUNT_STYLE : 0, id, CtlTextProc, 0, nullptr);
            if (!label) continue;
            FrameSendMsg(label, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(LABEL_COLOUR), 0);
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
            FrameSetMouseFlags(label, 0, 0xFFFFFFFFu);
            // The count stays hidden for a single hit; GM_DMGENTRY_COUNT_UP shows it from the
            // second one on.
            if (id == GM_DMGENTRY_COUNT) FrameShow(label, 0);
        }
        // The creation value points at the parameter word.
        if (const auto* r =
                value ? reinterpret_cast<const GmDmgRecord*>(*reinterpret_cast<const uptr*>(value)) : nullptr)
            SetUp(*r);
        FrameSubscribe(frameId, FRAME_MSG_DRAW_BEGIN);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
    }

    void OnDestroy() override { HandleCloseSafe(icons); }

    void OnFrameDrawn(uptr value) override {
        if (value) Age(*reinterpret_cast<const float*>(value));
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l || l->contentWidth == 0 || l->contentHeight == 0) return;
        // Half the text height serves as the gap: a text height of 20 gives 10. The icon, the
        // count and the name then take their space in that order, starting from the left or the
        // right side.
        const float x = FrameGetTextHeight(frameId) / 2;
        const bool right = OnRight(frameId);
        const float tipOffset[2] = {right ? -ICON_SIZE : ICON_SIZE, 0};
        FrameSetTooltipAnchor(frameId, right ? 12 : 10, right ? 12 : 10, tipOffset);
        const u32 side = right ? MARGINS_RIGHT : MARGINS_LEFT;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        MarginsShrinkRect(MARGINS_BOTTOM, &box, x);
        if (const u32 icon = FrameGetChild(frameId, GM_DMGENTRY_ICON)) {
            // The side is known for sure only once the entry is placed.
            AnchorIcon(icon, right);
            MarginsRequest q = {
                MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, ICON_SIZE, ICON_SIZE, 0, 0, 0, 0};
            // The icon is placed in a copy, so box is still whole when the next shrink takes the
            // gap and the icon's width from it.
            FrameRect iconBox = box;
            MarginsPlaceFrame(icon, side | MARGINS_TOP, &iconBox, &q);
        }
        MarginsShrinkRect(side, &box, x + ICON_SIZE);
        if (const u32 count = FrameGetChild(frameId, GM_DMGENTRY_COUNT)) {
            MarginsRequest q = {MARGINS_REQ_MIN_WIDTH, COUNT_LEAST_WIDTH, 0, 0, 0, 0, 0};
            // The count is placed whether or not it is shown, so showing it later needs no new
            // layout.
            MarginsPlaceFrame(count, MARGINS_CONSUME_X | MARGINS_CENTER | side, &box, &q);
        }
        MarginsShrinkRect(side, &box, 2 * x);
        if (const u32 name = FrameGetChild(frameId, GM_DMGENTRY_NAME)) {
            // Tested on what the icon, the count and the gaps have left over. Each layout decides
            // again, so a name hidden in a narrow monitor comes back when it widens.
            const bool room = box.right - box.left >= NAME_LEAST_WIDTH;
            FrameShow(name, room ? 1 : 0);
            if (room) MarginsPlaceFrame(name, MARGINS_CENTER | side, &box, nullptr);
        }
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        m->result[0] = m->width;
        // Taken and GmDmgMonitorCapacity work out the same row height with a literal 32, so the
        // three must change together.
        m->result[1] = FrameGetTextHeight(frameId) / 2 + ICON_SIZE;
    }

    // Returns whether the code was handled; on false the frame procedure passes the message to the
    // default one.
    bool OnUserCode(u32 code, uptr value, uptr out) {
        switch (code) {
            case GM_DMGENTRY_RESET:
                // Damage and skill are left as they are; the GM_DMGENTRY_SET_UP that follows in
                // Reuse overwrites them.
                count = 1;
                if (const u32 label = FrameGetChild(frameId, GM_DMGENTRY_COUNT)) FrameShow(label, 0);
                return true;
            case GM_DMGENTRY_GET_ELAPSED:
                if (out) *reinterpret_cast<float*>(out) = elapsed;
                return true;
            case GM_DMGENTRY_GET_RECORD:
                if (out) *reinterpret_cast<GmDmgRecord*>(out) = {damage, skill};
                return true;
            case GM_DMGENTRY_COUNT_UP:
                ++count;
                if (const u32 label = FrameGetChild(frameId, GM_DMGENTRY_COUNT)) {
                    ShowCount(label);
                    FrameShow(label, 1);
                }
                return true;
            case GM_DMGENTRY_SET_UP:
                if (value) SetUp(*reinterpret_cast<const GmDmgRecord*>(value));
                return true;
            case STATE_FOR_TEST:
                if (out)
                    *reinterpret_cast<GmDmgEntryState*>(out) = {elapsed, count, damage, skill,
                                                                OnRight(frameId)};
                return true;
            default:
                return false;
        }
    }

private:
    void ShowCount(u32 label) {
        CtlTextSetText(label, TextMakeArgs(COUNT_TEXT, TEXT_ARG_NUM1, count, TEXT_ARG_END));
    }

    // Starts the row's life again with new figures. The hit count is left alone, so a repeated hit
    // keeps what it has counted so far.
    void SetUp(const GmDmgRecord& r) {
        // Back to full opacity at once, since the row may be partly or wholly faded out when it is
        // hit again or reused.
        FrameFade(frameId, FADE_FROM, 1.0f, 1.0f, 0.0f);
        fading = false;
        elapsed = 0;
        damage = r.damage;
        skill = r.skill;
        const ConstSkill* s = ConstSkillFind(skill);
        if (icons && s) {
            // A fresh cell each time: the floater being replaced may still hold the last one's material.
            cell = (cell + 1) % ICON_CELLS;
            UiIconSetSkill(icons, cell, skill, 0);
            Pop();
        }
        if (const u32 name = FrameGetChild(frameId, GM_DMGENTRY_NAME))
            CtlTextSetText(name, s ? TextMake(s->nameTextId) : TextMake(3));
        if (const u32 label = FrameGetChild(frameId, GM_DMGENTRY_COUNT)) ShowCount(label);
    }

    // Replaces the icon with a new floater, which plays the pop from its start. If the cell has no
    // material, the previous icon stays.
    void Pop() {
        float extent[2], origin[2];
        HandleRecord* material = FrameImageListGetMaterial(icons, cell, extent, origin);
        if (!material) return;
        HGrModel model = GmCtlSkImageBuildCellModel(material, origin, extent);
        HandleClose(material);
        // The old icon has to go first because the new one takes the same child id.
        if (const u32 old = FrameGetChild(frameId, GM_DMGENTRY_ICON)) FrameDestroy(old);
        GmEffectFloaterParam p = {model,
                                  {0, 0, 1, 1},
                                  {1, 1},
                                  POP_OPACITY,
                                  std::size(POP_OPACITY),
                                  POP_POSITION,
                                  std::size(POP_POSITION),
                                  POP_SCALE,
                                  std::size(POP_SCALE)};
        const u32 icon = FrameCreate(frameId, FLOATER_STYLE, GM_DMGENTRY_ICON, GmEffectFloaterProc,
                                     reinterpret_cast<uptr>(&p), nullptr);
        // Runs before the test of the new frame, so the model handle is closed even when the
        // floater could not be created.
        HandleClose(model);
        if (!icon) return;
        const GmTipSkillParam tip = {skill, 0, 1, 0, 0};
        FrameSetTooltip(icon, 0, GmTipSkillProc, reinterpret_cast<uptr>(&tip), sizeof tip);
        AnchorIcon(icon, OnRight(frameId));
        FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
        // The previous call clears all mouse flags and this one sets hover again. The row and its
        // labels have theirs cleared, and Age compares the frame under the mouse with this icon.
        FrameSetMouseFlags(icon, MOUSE_HOVER, 0);
        // The new icon has no place yet; OnLayout puts it there and sets its tooltip anchor again
        // for the final side.
        FrameInvalidateLayout(frameId);
    }

    static void AnchorIcon(u32 icon, bool right) {
        const float none[2] = {0, 0};
        FrameSetTooltipAnchor(icon, right ? 10 : 12, right ? 12 : 10, none);
    }

    void Age(float dt) {
        // Written as a negation so that a NaN step is turned away along with zero and negative
        // ones.
        if (!(dt > 0)) return;
        // Time is added before the two holds below, so it runs on while the row is held. A row
        // held past GM_DMGENTRY_AGE starts to fade on the first step after the hold ends.
        elapsed += dt;
        // Rows stay up while the character is down, so the player can read what did it. Observers
        // get no such hold.
        if (!s_world.observing() && (s_world.characterHealthFlags() & GM_DMG_HEALTH_DOWN)) return;
        const u32 icon = FrameGetChild(frameId, GM_DMGENTRY_ICON);
        if (icon && s_world.mouseOverFrame() == icon) return;
        if (elapsed <= GM_DMGENTRY_AGE) return;
        // The fade is started once; starting it on each step would keep putting the opacity back
        // to 1.
        if (!fading) {
            FrameFade(frameId, 0, 1.0f, 0.0f, GM_DMGENTRY_FADE);
            fading = true;
        }
        // Tested by opacity and not by time: the row becomes free when the fade of 0.25 after the
        // age of 4.75 is nearly done.
        if (FrameGetOpacity(frameId) < FREE_BELOW) skill = 0;
    }

    HandleRecord* icons = nullptr;
    // Starts at the last cell so that the first SetUp moves on to (9 + 1) % 10 = 0.
    u32 cell = ICON_CELLS - 1;
    float elapsed = 0;
    u32 count = 1;
    u32 damage = 0;
    u32 skill = 0;
    bool fading = false;
};

// Owns the list and decides which row a hit goes to.
class DmgMonitor : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameSubscribe(frameId, GM_UI_DAMAGE_TAKEN);
        const u32 list = FrameCreate(frameId, 0, GM_DMGMONITOR_LIST, CtlFrameListProc, 0, nullptr);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        if (list) FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l || l->contentWidth == 0 || l->contentHeight == 0) return;
        // Kept because Taken needs the height between layouts. It is 0 until the first layout, and
        // Taken adds no row while it is.
        width = l->contentWidth;
        height = l->contentHeight;
        const u32 list = FrameGetChild(frameId, GM_DMGMONITOR_LIST);
        if (!list) return;
        FrameRect box = {0, 0, width, height};
        MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
        const u32 keep = GmDmgMonitorCapacity(height, FrameGetTextHeight(frameId));
        std::vector<u32> ids = Entries(list);
        // Removes from the end of the list: with five rows and keep at 3, the fifth and then the
        // fourth go. The ids were collected beforehand, so removing does not disturb a walk.
        for (size_t i = ids.size(); i > keep; --i) FrameSendMsg(list, CTL_FRAMELIST_REMOVE, ids[i - 1], 0);
    }

    void Taken(const u32* words) {
        GmDmgRecord r = {words[0], words[1]};
        // Skill 0 is the mark of a free row, so it must never be stored as a hit.
        if (!r.skill) return;
        if (!ConstSkillFind(r.skill)) {
            LogPrintA(2, "GmDmgMonitor: damage from skill %u, which names no skill", r.skill);
            return;
        }
        s_world.noteSkill(r.skill);
        const u32 list = FrameGetChild(frameId, GM_DMGMONITOR_LIST);
        if (!list) return;
        const std::vector<u32> ids = Entries(list);
        u32 freeEntry = 0;
        for (u32 id : ids) {
            const u32 entry = CtlFrameListGetChild(list, id);
            GmDmgRecord had = {};
            FrameSendMsg(entry, GM_DMGENTRY_GET_RECORD, 0, reinterpret_cast<uptr>(&had));
            if (had.skill == r.skill) {
                // Sums saturate: the server's points are not bounded.
                const u32 sum = had.damage > 0xFFFFFFFFu - r.damage ? 0xFFFFFFFFu : had.damage + r.damage;
                const GmDmgRecord again = {sum, r.skill};
                // The set-up restarts the row's time and shows the old count; the count-up must
                // follow it to add this hit and show the label.
                FrameSendMsg(entry, GM_DMGENTRY_SET_UP, reinterpret_cast<uptr>(&again), 0);
                FrameSendMsg(entry, GM_DMGENTRY_COUNT_UP, 0, 0);
                return;
            }
            // The first free row is only remembered. The search goes on, since the skill's own row
            // may come later and a second row for it must not appear.
            if (!freeEntry && had.skill == 0) freeEntry = entry;
        }
        if (freeEntry) return Reuse(freeEntry, r);
        const float h = FrameGetTextHeight(frameId);
        // Only whole rows are added. With a text height of 20 a row takes 42, so a height of 130
        // admits a third row (126) but not a fourth (168).
        if (height >= (h / 2 + 32) * static_cast<float>(ids.size() + 1)) {
            CtlFrameListAdd(list, 0, nextEntry++, GmDmgMonitorEntryProc, reinterpret_cast<uptr>(&r));
            return;
        }
        u32 oldest = 0;
        float oldestAge = 0;
        for (u32 id : ids) {
            const u32 entry = CtlFrameListGetChild(list, id);
            float age = 0;
            FrameSendMsg(entry, GM_DMGENTRY_GET_ELAPSED, 0, reinterpret_cast<uptr>(&age));
            // The first row is accepted whatever its age, so one is found even if all ages are 0.
            // Equal ages keep the earlier row.
            if (!oldest || age > oldestAge) {
                oldest = entry;
                oldestAge = age;
            }
        }
        if (oldest) Reuse(oldest, r);
    }

private:
    static void Reuse(u32 entry, const GmDmgRecord& r) {
        // The reset comes first because SetUp writes the count into its label.
        FrameSendMsg(entry, GM_DMGENTRY_RESET, 0, 0);
        FrameSendMsg(entry, GM_DMGENTRY_SET_UP, reinterpret_cast<uptr>(&r), 0);
    }

    static std::vector<u32> Entries(u32 list) {
        std::vector<u32> ids;
        u32 frame = 0, id = 0;
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
        // The walk reports its end with a frame of 0; an empty list does so at the first call.
        while (frame) {
            ids.push_back(id);
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
        }
        return ids;
    }

    float width = 0, height = 0;
    // Ids for new rows count upwards, so the id of a removed row is not handed out again until the
    // counter wraps.
    u32 nextEntry = 0;
};

}  // namespace

u32 GmDmgMonitorCapacity(float height, float textHeight) {
    const float per = textHeight / 2 + 32;
    if (!(height > 0) || !(per > 0)) return 1;
    // Leaves one row more than fits whole: a height of 100 with text height 20 gives 100 / 42,
    // floored to 2, plus 1. Unusable sizes give 1, so a layout never asks for the last row to be
    // removed.
    return static_cast<u32>(std::floor(height / per)) + 1;
}

void GmDmgMonitorSetWorldForTest(const GmDmgMonitorWorld* world) {
    s_world = world ? *world : GAME_WORLD;
}

GmDmgEntryState GmDmgEntryStateOf(u32 entry) {
    // Cleared first, so a frame that does not answer the message yields zeros.
    GmDmgEntryState s = {};
    FrameSendMsg(entry, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

u32 GmDmgMonitorEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<DmgEntry>(msg, value, out);
    if (msg->instance && *msg->instance) {
        // The instance slot is read as a CUiCtl pointer and then cast down, the same way round as
        // in GmDmgMonitorProc.
        auto* o = static_cast<DmgEntry*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmDmgMonitorProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<DmgMonitor>(msg, value, out);
    if (msg->code == GM_UI_DAMAGE_TAKEN) {
        if (msg->instance && *msg->instance && value)
            static_cast<DmgMonitor*>(reinterpret_cast<CUiCtl*>(*msg->instance))
                ->Taken(reinterpret_cast<const u32*>(value));
        // The message counts as handled even when there is no instance or no value.
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
