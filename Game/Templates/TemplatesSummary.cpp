// The template summary and its skill and equipment parts.
#include "Game/Templates/TemplatesSummary.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkBar.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Displays a skill or equipment template as a stack of title, type-specific part, error text and
// an optional code button. Control messages give the summary a template by value or by id;
// SwitchType then creates the matching part, and Refresh reads the template if it has an id, hands
// agent and template to the part and updates the texts. A part rebuilds its children only when the
// agent or the template's bytes change. Layout works down from the top edge with y growing
// upwards, and the measuring code adds up the same rows, so the two have to be changed together.
constexpr u32 CHILD_STYLE = 0x300;
constexpr u32 BUTTON_STYLE = 0x8300;
constexpr u32 TITLE_TEXT_STYLE = 7;
constexpr u32 TITLE_COLOUR = 0xFFFFEAB8u;
constexpr u32 ALL_MOUSE = 0xFFFFFFFFu;

constexpr u32 TEXT_LITERAL = 8;
constexpr u32 TEXT_JOIN = 9;
constexpr u32 TEXT_CODE_BUTTON = 59953;
constexpr u32 TEXT_NOT_VALID = 47349, TEXT_READ_FAILED = 47350, TEXT_FILE_ERROR = 47351;
constexpr u32 TEXT_ATTRIBUTE = 47348;
constexpr u32 TEXT_TWO_PROFESSIONS = 767;
constexpr const char16_t* WARNING_OPEN = u"<c=@Warning>";
constexpr const char16_t* WARNING_CLOSE = u"</c>";

constexpr float GAP = 2;
constexpr float PASSIVE_CELL = 32;
constexpr u32 SKILL_SLOTS = CONST_SKILL_BAR_SLOTS;
constexpr float EQUIP_MIN_WIDTH = 400;
// Item images are narrower than they are tall: a column is 29.25 wide and its cells are 36 high.
constexpr float ITEM_COLUMN = 29.25f, ITEM_CELL = 36;
constexpr u32 TEMPLATE_ITEMS = 7, UPGRADES = 3;
// Items in these two slots keep their row number, but the row is hidden.
constexpr u32 SLOT_NOT_SHOWN_A = 7, SLOT_NOT_SHOWN_B = 8;
constexpr u32 TIP_MODE_RANK = 2;

// Tests read the objects through codes past the control messages.
constexpr u32 STATE_FOR_TEST = 0xFFF8;
// Answered by the two parts, while STATE_FOR_TEST is answered by the summary.
constexpr u32 BUILDS_FOR_TEST = 0xFFF9;

const TextWord* Literal(const char16_t* text) {
    // The text goes through TextUserText because it comes from outside the text table.
    // TemplatesWarningMarkup passes its own tags to the same text id without that step.
    return TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, TextUserText(text), TEXT_ARG_END);
}

void IgnoreMouse(u32 frame) {
    // Tolerates 0, so callers can pass on the result of a failed creation.
    if (frame) FrameSetMouseFlags(frame, 0, ALL_MOUSE);
}

// The size a child asks for at a width; (0, 0) for none or a hidden one.
void ChildSize(u32 frame, float width, float out[2]) {
    out[0] = out[1] = 0;
    // Zero size for a hidden child is what lets a row collapse: PlaceRow then leaves the running
    // top where it was.
    if (!frame || !FrameIsVisible(frame)) return;
    const float offered[2] = {width, 0};
    FrameCalcSize(out, frame, offered);
}

// Places a child as wide as the box below `*top`, and moves `*top` down by its height.
void PlaceRow(u32 frame, float width, float* top) {
    float size[2];
    ChildSize(frame, width, size);
    // The position is the row's lower edge. With the top at 100 and a row 14 high, the row sits at
    // 86, and 86 is the next top.
    const float pos[2] = {0, *top - size[1]}, rect[2] = {width, size[1]};
    FrameSetRect(frame, pos, rect);
    *top -= size[1];
}

// ---- Skill part ----------------------------------------------------------------------------------

struct SkillsPart : CtlInstanceBase {
    // A copy of the template now shown, compared by SetTemplate to tell whether anything has
    // changed.
    SkillTemplate t{};
    u32 agent = 0;
    // Counts the templates that differed from the one held; repeated sends of the same template do
    // not raise it.
    u32 builds = 0;

    bool Passive() const { return FrameTestStyle(frameId, TEMPLATES_PART_PASSIVE) != 0; }

    void OnCreate(uptr) {
        const bool passive = Passive();
        if (passive) IgnoreMouse(frameId);
        for (u32 slot = 0; slot < SKILL_SLOTS; ++slot) {
            // The slot number is the child id, by which SetTemplate and Layout find the image
            // again.
            const u32 image = FrameCreate(frameId, CHILD_STYLE, slot, GmCtlSkImageProc, 0, nullptr);
            if (passive) IgnoreMouse(image);
        }
        if (const u32 line =
                FrameCreate(frameId, CHILD_STYLE, TEMPLATES_SKILLS_ATTRIBUTES, CtlTextMlProc, 0, nullptr)) {
            // Hidden until RebuildAttributes has an entry to show, so it takes no room in the
            // layout.
            FrameShow(line, 0);
            if (passive) IgnoreMouse(line);
        }
        const u32 line =
            FrameCreate(frameId, CHILD_STYLE, TEMPLATES_SKILLS_PROFESSIONS, CtlTextMlProc, 0, nullptr);
        if (passive) IgnoreMouse(line);
        // The message arrives in OnControl, which repeats the profession check when it concerns
        // this part's agent.
        FrameSubscribe(frameId, UI_MSG_PROFESSION_BITS);
    }

    void RebuildProfessions() {
        u32 problems = 0;
        // The check needs an agent and a character context. Without either, problems stays 0 and
        // the names appear without warning colour.
        if (agent && CliHasContext(PROP_SLOT_CHARACTER)) TemplatesCheckSkills(agent, &t, &problems);
        const TextWord* primary = TextMake(TemplatesProfessionName(t.primary));
        if (problems & TEMPLATE_PROBLEM_PROFESSION) primary = TemplatesWarningMarkup(primary);
        const TextWord* text = primary;
        // The secondary profession is named only when the template makes use of it; otherwise the
        // line holds the primary alone.
        if (AcctTemplateUsesSecondary(&t)) {
            const TextWord* secondary = TextMake(TemplatesProfessionName(t.secondary));
            if (problems & TEMPLATE_PROBLEM_SECONDARY) secondary = TemplatesWarningMarkup(secondary);
            text = TextMakeArgs(TEXT_TWO_PROFESSIONS, TEXT_ARG_CODED1, primary, TEXT_ARG_CODED2, secondary,
                                TEXT_ARG_END);
        }
        if (const u32 line = FrameGetChild(frameId, TEMPLATES_SKILLS_PROFESSIONS))
            CtlTextMlSetText(line, text);
        // New text may change the line's height, which moves the images below it.
        FrameInvalidateLayout(frameId);
    }

    void SetTemplate(const SkillTemplate* from) {
        ASSERT(from);
        if (std::memcmp(from, &t, sizeof t) == 0) return;
        // Must be stored before the rebuilds below, as they read the member and not the argument.
        t = *from;
        ++builds;
        RebuildProfessions();
        // Built templates carry the server's attributes: only the table's ids name a rank or a line.
        const u32 pairs = std::min<u32>(t.attributeCount, 12);
        // Indexed by attribute id, so a skill's own attribute leads straight to its rank: id 5
        // with value 12 sets values[5] to 12. Attributes the template leaves out stay at rank 0,
        // and for a repeated id the last pair wins.
        u32 values[CONST_ATTRIB_COUNT] = {};
        for (u32 i = 0; i < pairs; ++i)
            if (t.attributeIds[i] < CONST_ATTRIB_COUNT) values[t.attributeIds[i]] = t.attributeValues[i];
        const TemplatesWorld& world = TemplatesWorldNow();
        const bool passive = Passive();
        // Counts down with an unsigned index: the test comes before the decrement, so the body
        // runs from the last slot to slot 0 and then stops.
        for (u32 slot = SKILL_SLOTS; slot-- > 0;) {
            // A skill past the table shows as an empty slot (the image takes only the table's ids).
            u32 skill = t.skills[slot] < CONST_SKILL_COUNT ? t.skills[slot] : 0;
            skill = TemplatesSkillDisplayVersion(skill);
            // The display version is a new id and gets its own range check before it is sent to
            // the image or looked up.
            if (skill >= CONST_SKILL_COUNT) skill = 0;
            const u32 image = FrameGetChild(frameId, slot);
            if (!image) continue;
            FrameSendMsg(image, CTL_SKIMAGE_SET_SKILL, skill, 0);
            // Passive images ignore the mouse, so they are given no tooltip.
            if (passive) continue;
            if (!skill) {
                // Without this an emptied slot would keep the tooltip of the skill it held before.
                FrameClearTooltip(image);
                continue;
            }
            // A skill missing from the table, or one whose attribute is out of range, gets rank 0
            // and never indexes past values.
            const ConstSkill* s = world.skill(skill);
            const u32 rank = s && s->attribute < CONST_ATTRIB_COUNT ? values[s->attribute] : 0;
            const GmTipSkillParam tip = {skill, 0, TIP_MODE_RANK, 0, rank};
            FrameSetTooltip(image, 0, GmTipSkillProc, reinterpret_cast<uptr>(&tip), sizeof tip);
        }
        RebuildAttributes(pairs);
    }

    // Highest value first, equal values in template order; the line then runs from the last entry to
    // the first, lowest value first.
    void RebuildAttributes(u32 pairs) {
        // Sorting works on copies, because the member must keep the template's own order for the
        // byte comparison in SetTemplate. Twelve is the limit already put on pairs.
        u32 ids[12], vals[12];
        for (u32 i = 0; i < pairs; ++i) {
            ids[i] = t.attributeIds[i];
            vals[i] = t.attributeValues[i];
        }
        // The strict comparison below keeps equal values in order. Values 9, 12, 9 become 12, 9, 9
        // with the first 9 still ahead of the last, and the line then reads last 9, first 9, 12.
        // With no pairs neither loop runs.
        for (u32 i = 0; i + 1 < pairs; ++i)
            for (u32 j = 0; j + 1 < pairs - i; ++j)
                if (vals[j + 1] > vals[j]) {
                    std::swap(vals[j], vals[j + 1]);
                    std::swap(ids[j], ids[j + 1]);
                }
        const TextWord* text = nullptr;
        for (u32 i = pairs; i-- > 0;) {
            // Such an id has no name to look up, so its pair is left out of the line.
            if (ids[i] >= CONST_ATTRIB_COUNT) continue;
            const TextWord* entry = TextMakeArgs(TEXT_ATTRIBUTE, TEXT_ARG_NUM1, vals[i], TEXT_ARG_CODED1,
                                                 TextMake(ConstAttribGetName(ids[i])), TEXT_ARG_END);
            // The joining text goes in only when something already stands before it, so skipped
            // pairs leave no stray separators.
            text = text ? TextConcatCoded(TextConcat(text, TEXT_JOIN), entry) : entry;
        }
        const u32 line = FrameGetChild(frameId, TEMPLATES_SKILLS_ATTRIBUTES);
        if (!line) return;
        // With no entries the old text stays in the control, but the next call hides it.
        if (text) CtlTextMlSetText(line, text);
        FrameShow(line, text ? 1 : 0);
        FrameInvalidateLayout(frameId);
    }

    void Layout(const FrameLayoutMsg* l) {
        const float w = l->contentWidth;
        float top = l->contentHeight;
        PlaceRow(FrameGetChild(frameId, TEMPLATES_SKILLS_PROFESSIONS), w, &top);
        const u32 attributes = FrameGetChild(frameId, TEMPLATES_SKILLS_ATTRIBUTES);
        // The gap belongs to the attribute line and must be skipped with it, as OnMeasure does.
        if (attributes && FrameIsVisible(attributes)) {
            top -= GAP;
            PlaceRow(attributes, w, &top);
        }
        top -= GAP;
        // Cells are square and share the full width, so a wider part also has taller images.
        const float cell = w / SKILL_SLOTS;
        for (u32 slot = 0; slot < SKILL_SLOTS; ++slot)
            if (const u32 image = FrameGetChild(frameId, slot)) {
                const float pos[2] = {cell * static_cast<float>(slot), top - cell}, size[2] = {cell, cell};
                FrameSetRect(image, pos, size);
            }
    }

    void OnMeasure(FrameMeasure* m) {
        if (!m || !m->result) return;
        // A passive part asks for fixed cells of 32 whatever width is offered; otherwise the cells
        // follow the offered width.
        const float cell = Passive() ? PASSIVE_CELL : m->width / SKILL_SLOTS;
        float profession[2], attributes[2];
        ChildSize(FrameGetChild(frameId, TEMPLATES_SKILLS_PROFESSIONS), m->width, profession);
        ChildSize(FrameGetChild(frameId, TEMPLATES_SKILLS_ATTRIBUTES), m->width, attributes);
        m->result[0] = std::max({cell * SKILL_SLOTS, profession[0], attributes[0]});
        // Must match the rows and gaps of Layout. Lines of 14 and 14 with a cell of 32 give 14 +
        // 16 + 2 + 32 = 64; without attributes it is 48.
        m->result[1] = profession[1] + (attributes[1] > 0 ? attributes[1] + GAP : 0) + GAP + cell;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code == FRAME_MSG_LAYOUT && value) Layout(reinterpret_cast<const FrameLayoutMsg*>(value));
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case CTL_TEMPLPART_SET_AGENT:
                if (agent != static_cast<u32>(value)) {
                    agent = static_cast<u32>(value);
                    RebuildProfessions();
                }
                return 0;
            case CTL_TEMPLPART_SET_TEMPLATE:
                SetTemplate(reinterpret_cast<const SkillTemplate*>(value));
                return 0;
            case UI_MSG_PROFESSION_BITS: {
                const auto* words = reinterpret_cast<const u32*>(value);
                // The first word names the agent whose professions changed; news about other
                // agents is ignored.
                if (agent && words && words[0] == agent) RebuildProfessions();
                return 0;
            }
            case BUILDS_FOR_TEST:
                if (out) *reinterpret_cast<u32*>(out) = builds;
                return 0;
            default:
                return 0;
        }
    }
};

// ---- Equipment part ------------------------------------------------------------------------------

u32 RowImage(u32 part, u32 row, u32 upgrade) {
    // Upgrade 0 is the item itself and 1 to 3 are its upgrades. OnCreate numbers the children by
    // the same formula.
    return FrameGetChild(part, row + TEMPLATES_EQUIP_UPGRADE_STEP * upgrade);
}

// What TemplatesCheckEquipment takes as its own misuse; templates handed in are checked by their
// owners, but a display never stops on one.
bool CheckableEquipment(const EquipmentTemplate& t) {
    // The count is tested first because the loop uses it to index the items; a count of 9 is
    // refused before any item is read.
    if (t.count > TEMPLATE_ITEMS) return false;
    for (u32 i = 0; i < t.count; ++i)
        if (TemplatesIsTemplateSlot(t.items[i].slot) && t.items[i].upgradeCount > UPGRADES) return false;
    return true;
}

// Shows each item as a column, the item on top and its upgrades below. The images are created
// once, and a new template only fills, shows or hides them.
struct EquipPart : CtlInstanceBase {
    EquipmentTemplate t{};
    u32 agent = 0;
    u32 builds = 0;

    bool Passive() const { return FrameTestStyle(frameId, TEMPLATES_PART_PASSIVE) != 0; }

    void OnCreate(uptr) {
        const bool passive = Passive();
        if (passive) IgnoreMouse(frameId);
        const u32 line =
            FrameCreate(frameId, CHILD_STYLE, TEMPLATES_EQUIP_PROFESSION, CtlTextMlProc, 0, nullptr);
        if (passive) IgnoreMouse(line);
        // Rows start at 1, so item i of the template belongs to row i + 1.
        for (u32 row = 1; row <= TEMPLATES_EQUIP_ROWS; ++row)
            for (u32 u = 0; u <= UPGRADES; ++u) {
                const u32 image = FrameCreate(frameId, 0, row + TEMPLATES_EQUIP_UPGRADE_STEP * u,
                                              GmCtlItemImageProc, 0, nullptr);
                if (!image) continue;
                // Rows stay hidden until a template fills them, and hidden rows get no column in
                // the layout.
                FrameShow(image, 0);
                if (passive) IgnoreMouse(image);
            }
    }

    // The template's profession comes out of the check against an agent, so without a usable agent
    // or context there is none to name and the line is hidden.
    void RebuildProfession() {
        const u32 line = FrameGetChild(frameId, TEMPLATES_EQUIP_PROFESSION);
        if (!line) return;
        u32 problems = 0, profession = TEMPLATE_PROFESSION_NONE;
        if (CliHasContext(PROP_SLOT_CHARACTER)) {
            // With no agent set, the agent the player controls stands in for it.
            const u32 who = agent ? agent : CharCliGetControlledAgentId();
            // The range test must come first: TemplatesCheckEquipment treats a template outside
            // those ranges as misuse by its caller.
            if (who && CheckableEquipment(t)) TemplatesCheckEquipment(who, &t, &problems, &profession);
        }
        if (profession == TEMPLATE_PROFESSION_NONE) {
            FrameShow(line, 0);
        } else {
            const TextWord* name = TextMake(TemplatesProfessionName(profession));
            CtlTextMlSetText(line,
                             problems & TEMPLATE_PROBLEM_PROFESSION ? TemplatesWarningMarkup(name) : name);
            FrameShow(line, 1);
        }
        FrameInvalidateLayout(frameId);
    }

    // Fills the image before showing it, so a hidden image never appears with its former item.
    void ShowImage(u32 image, u32 extra, u32 id, u32 kind) {
        if (!image) return;
        const GmCtlItemImageItem item = {extra, id, kind};
        FrameSendMsg(image, CTL_ITEMIMAGE_SET_ITEM, reinterpret_cast<uptr>(&item), 0);
        FrameShow(image, 1);
    }

    void HideRow(u32 row) {
        for (u32 u = 0; u <= UPGRADES; ++u)
            if (const u32 image = RowImage(frameId, row, u)) FrameShow(image, 0);
    }

    void SetTemplate(const EquipmentTemplate* from) {
        ASSERT(from);
        if (std::memcmp(from, &t, sizeof t) == 0) return;
        t = *from;
        ++builds;
        // Logged and still displayed: the counts are clamped below, so a count of 9 shows the
        // first 7 items.
        if (!CheckableEquipment(t)) LogPrintA(2, "Templates: an equipment template out of its ranges shown");
        RebuildProfession();
        const u32 count = std::min(t.count, TEMPLATE_ITEMS);
        for (u32 i = 0; i < count; ++i) {
            const AcctEquipmentItem& item = t.items[i];
            const u32 row = i + 1;
            // Those slots are not shown; a row left as it was would show the previous template's item.
            if (item.slot == SLOT_NOT_SHOWN_A || item.slot == SLOT_NOT_SHOWN_B || !item.item) {
                HideRow(row);
                continue;
            }
            // The colour goes with the item; its upgrades are sent with 0 in that place.
            ShowImage(RowImage(frameId, row, 0), item.colour, item.item, GM_ITEMIMAGE_KIND_PVP_ITEM);
            const u32 upgrades = std::min(item.upgradeCount, UPGRADES);
            // Runs over all three upgrade places and not just the used ones. With one upgrade, the
            // second and third images are hidden, or they would keep those of the previous item.
            for (u32 u = 0; u < UPGRADES; ++u) {
                const u32 image = RowImage(frameId, row, u + 1);
                if (u < upgrades)
                    ShowImage(image, 0, item.upgrades[u], GM_ITEMIMAGE_KIND_PVP_UPGRADE);
                else if (image)
                    FrameShow(image, 0);
            }
        }
        // Rows past the new count may still show the previous template: after a count of 5, hiding
        // starts at row 6.
        for (u32 row = count + 1; row <= TEMPLATES_EQUIP_ROWS; ++row) HideRow(row);
        FrameInvalidateLayout(frameId);
    }

    // The images shown in a row's column (0 when the row is hidden).
    u32 ColumnCells(u32 row) const {
        // The item's own image decides for the whole row, as HideRow hides it together with its
        // upgrades.
        const u32 image = RowImage(frameId, row, 0);
        if (!image || !FrameIsVisible(image)) return 0;
        u32 cells = 1;
        for (u32 u = 1; u <= UPGRADES; ++u)
            if (const u32 up = RowImage(frameId, row, u); up && FrameIsVisible(up)) ++cells;
        return cells;
    }

    void Layout(const FrameLayoutMsg* l) {
        float top = l->contentHeight;
        const u32 line = FrameGetChild(frameId, TEMPLATES_EQUIP_PROFESSION);
        if (line && FrameIsVisible(line)) {
            PlaceRow(line, l->contentWidth, &top);
            top -= GAP;
        }
        float x = 0;
        for (u32 row = 1; row <= TEMPLATES_EQUIP_ROWS; ++row) {
            // A hidden row does not advance x, so the columns after it close up without a hole.
            if (!ColumnCells(row)) continue;
            float y = top;
            for (u32 u = 0; u <= UPGRADES; ++u) {
                const u32 image = RowImage(frameId, row, u);
                if (!image || !FrameIsVisible(image)) continue;
                // The position is the cell's lower edge. An item with two upgrades under a top of
                // 108 gets y 72, 36 and 0.
                const float pos[2] = {x, y - ITEM_CELL}, size[2] = {ITEM_COLUMN, ITEM_CELL};
                FrameSetRect(image, pos, size);
                y -= ITEM_CELL;
            }
            x += ITEM_COLUMN;
        }
    }

    void OnMeasure(FrameMeasure* m) {
        if (!m || !m->result) return;
        float line[2];
        ChildSize(FrameGetChild(frameId, TEMPLATES_EQUIP_PROFESSION), m->width, line);
        u32 columns = 0, tallest = 0;
        for (u32 row = 1; row <= TEMPLATES_EQUIP_ROWS; ++row) {
            const u32 cells = ColumnCells(row);
            if (cells) ++columns;
            // The fullest column sets the height: an item with two upgrades needs 3 cells, or 108.
            tallest = std::max(tallest, cells);
        }
        m->result[0] = std::max(ITEM_CELL * static_cast<float>(columns), line[0]);
        m->result[1] = ITEM_CELL * static_cast<float>(tallest) + line[1] + GAP;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code == FRAME_MSG_LAYOUT && value) Layout(reinterpret_cast<const FrameLayoutMsg*>(value));
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case CTL_TEMPLPART_SET_AGENT:
                if (agent != static_cast<u32>(value)) {
                    agent = static_cast<u32>(value);
                    RebuildProfession();
                }
                return 0;
            case CTL_TEMPLPART_SET_TEMPLATE:
                SetTemplate(reinterpret_cast<const EquipmentTemplate*>(value));
                return 0;
            case BUILDS_FOR_TEST:
                if (out) *reinterpret_cast<u32*>(out) = builds;
                return 0;
            default:
                return 0;
        }
    }
};

// ---- Summary -------------------------------------------------------------------------------------

struct Summary : CtlInstanceBase {
    u32 agent = 0;
    u32 type = TEMPLATE_TYPE_NONE;
    // Both kinds have their own storage, and type tells which one is in use; Held and Valid choose
    // by it.
    EquipmentTemplate equipment{};
    SkillTemplate skills{};
    // 0 means the template was handed over by value. Otherwise Refresh reads the template again
    // under this id.
    u32 templateId = 0;
    // Kept apart from the text so that an empty title can still replace the template's name.
    bool hasTitle = false;
    Array<char16_t> title;
    TextWordArray codedTitle;
    u32 refreshes = 0;

    bool Passive() const { return FrameTestStyle(frameId, TEMPLATES_SUMMARY_PASSIVE) != 0; }
    bool WithButton() const { return FrameTestStyle(frameId, TEMPLATES_SUMMARY_CODE_BUTTON) != 0; }

    void OnCreate(uptr) {
        // A passive summary ignores the mouse, so a button on it could not be pressed.
        ASSERT_MSG(!(Passive() && WithButton()), "TemplatesSummary: a passive summary with a code button");
        if (Passive()) IgnoreMouse(frameId);
        FrameSubscribe(frameId, UI_MSG_TEMPLATE_CHANGED);
        // A removed template's id is dead (and may come back for another template).
        FrameSubscribe(frameId, UI_MSG_TEMPLATE_REMOVED);
    }

    // The part receives this as a bare pointer and casts it to its own kind, so type and the
    // existing part must agree. It has no meaning while type is none.
    const void* Held() const {
        return type == TEMPLATE_TYPE_SKILLS ? static_cast<const void*>(&skills)
                                            : static_cast<const void*>(&equipment);
    }

    bool Valid() const {
        return type == TEMPLATE_TYPE_SKILLS ? TemplatesBoundCheckSkills(&skills)
                                            : TemplatesBoundCheckEquipment(&equipment);
    }

    // Leaves a new part empty; callers go on to Refresh, which sends it the agent and the
    // template.
    void SwitchType(u32 to) {
        ASSERT_MSG(to <= TEMPLATE_TYPE_NONE, "TemplatesSummary: no such template type");
        if (to == type) return;
        // A part's child id is its type plus 1: skills 1, equipment 2. The old part has to go
        // before type is overwritten, as its id comes from the old value.
        if (type != TEMPLATE_TYPE_NONE)
            if (const u32 part = FrameGetChild(frameId, type + 1)) FrameDestroy(part);
        type = to;
        if (to != TEMPLATE_TYPE_NONE) {
            // A passive summary makes its part passive too, which fixes the size of the skill
            // cells and turns off the mouse there.
            const u32 style = CHILD_STYLE | (Passive() ? TEMPLATES_PART_PASSIVE : 0);
            FrameCreate(frameId, style, to + 1,
                        to == TEMPLATE_TYPE_SKILLS ? TemplatesSummarySkillsProc : TemplatesSummaryEquipProc,
                        0, nullptr);
        }
        // The button exists while there is a type. It goes when the type becomes none and is kept
        // when skills and equipment change places.
        if (!WithButton()) return;
        const u32 button = FrameGetChild(frameId, TEMPLATES_SUMMARY_CODE);
        if (to == TEMPLATE_TYPE_NONE) {
            if (button) FrameDestroy(button);
        } else if (!button) {
            FrameCreate(frameId, BUTTON_STYLE, TEMPLATES_SUMMARY_CODE, UiCtlBtnProc,
                        reinterpret_cast<uptr>(TextMake(TEXT_CODE_BUTTON)), nullptr);
        }
    }

    // Creates the text child on first use and destroys it for a null text, so an absent text takes
    // no room in Stack. The title and the error use different controls, and isTitle must pick the
    // creation procedure and the setter alike.
    void ShowText(u32 child, const TextWord* text, bool isTitle) {
        u32 frame = FrameGetChild(frameId, child);
        if (!text) {
            if (frame) FrameDestroy(frame);
            return;
        }
        if (!frame) {
            frame =
                FrameCreate(frameId, CHILD_STYLE, child, isTitle ? CtlTextProc : CtlTextMlProc, 0, nullptr);
            if (!frame) return;
            if (Passive()) IgnoreMouse(frame);
            if (isTitle) {
                FrameSetTextStyle(frame, TITLE_TEXT_STYLE);
                FrameSendMsg(frame, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&TITLE_COLOUR), 0);
            }
        }
        if (isTitle)
            CtlTextSetText(frame, text);
        else
            CtlTextMlSetText(frame, text);
    }

    // Brings all children in line with the stored state. The title has three sources, each
    // overriding the one before: the template's name, the plain title, the coded title.
    void Refresh() {
        ++refreshes;
        const TextWord* shownTitle = nullptr;
        const TextWord* error = nullptr;
        if (templateId) {
            shownTitle = Literal(AcctCliTemplateGetName(templateId));
            const u32 kind = AcctCliTemplateGetKind(templateId);
            // Preset, so a failed read that leaves it untouched is reported as not valid.
            u32 result = ACCT_TEMPLATE_INVALID;
            const bool read = kind == ACCT_TEMPLATE_KIND_SKILLS
                                  ? AcctCliTemplateGetSkills(templateId, &skills, &result)
                                  : AcctCliTemplateGetEquipment(templateId, &equipment, &result);
            if (read) {
                // The stored kind is used directly as the type, so the two numberings must agree.
                // The switch comes before the part is looked up below, so the lookup finds the new
                // one.
                SwitchType(kind);
            } else {
                // Removes the part, so a failed read leaves the title and the error text instead
                // of the template shown earlier.
                SwitchType(TEMPLATE_TYPE_NONE);
                error = TextMake(TemplatesSummaryReadErrorText(result));
            }
        }
        if (hasTitle) shownTitle = Literal(title.Count() ? title.Data() : u"");
        if (type != TEMPLATE_TYPE_NONE)
            if (const u32 part = FrameGetChild(frameId, type + 1)) {
                // The agent goes first, so that the profession check made for the new template
                // already runs against the right one.
                FrameSendMsg(part, CTL_TEMPLPART_SET_AGENT, agent, 0);
                FrameSendMsg(part, CTL_TEMPLPART_SET_TEMPLATE, reinterpret_cast<uptr>(Held()), 0);
            }
        // A count of 1 is taken as an empty coded title and does not override the others.
        if (codedTitle.Count() > 1) shownTitle = codedTitle.Data();
        ShowText(TEMPLATES_SUMMARY_ERROR, error, false);
        ShowText(TEMPLATES_SUMMARY_TITLE, shownTitle, true);
        // What the code's reader would refuse is neither linked nor offered.
        if (const u32 button = FrameGetChild(frameId, TEMPLATES_SUMMARY_CODE))
            FrameEnable(button, Valid() ? 1 : 0);
        FrameInvalidateLayout(frameId);
    }

    void Link() {
        if (type == TEMPLATE_TYPE_NONE) return;
        if (!Valid()) return;
        Array<char16_t> shown(64);
        if (const u32 t = FrameGetChild(frameId, TEMPLATES_SUMMARY_TITLE)) CtlTextGetDisplayText(t, &shown);
        // The record takes a plain pointer, so the text must end in a zero. The empty test comes
        // first because an empty array has no last element.
        if (shown.IsEmpty() || shown.Last() != 0) shown.Push(0);
        TemplatesCodeRecord r{};
        // The record carries the finished code of the template shown, so no agent is given.
        r.agent = 0;
        r.type = type;
        if (type == TEMPLATE_TYPE_SKILLS)
            AcctTemplateSkillsToText(&skills, &r.code);
        else
            AcctTemplateEquipmentToText(&equipment, &r.code);
        // Points into the local array, which must stay unchanged until the broadcast has returned.
        r.title = shown.Data();
        FrameBroadcast(TEMPLATES_UI_OPEN_CODE, reinterpret_cast<uptr>(&r), 0);
    }

    // Top to bottom: title, 2 units, part, half a line, error text, half a line, code button; a
    // missing child takes no room and adds no gap.
    template <class Visit>
    void Stack(float lineHeight, Visit&& visit) const {
        const u32 children[4] = {TEMPLATES_SUMMARY_TITLE, type == TEMPLATE_TYPE_NONE ? 0 : type + 1,
                                 TEMPLATES_SUMMARY_ERROR, TEMPLATES_SUMMARY_CODE};
        // Each gap stands above the child of the same index. With a line height of 16, an error
        // below a title gets 8 above it; with nothing above, it gets 0.
        const float gaps[4] = {0, GAP, lineHeight * 0.5f, lineHeight * 0.5f};
        bool above = false;
        for (u32 i = 0; i < 4; ++i) {
            // With no type the second id is just a filler 0, which must not be looked up as a
            // child.
            if (i == 1 && type == TEMPLATE_TYPE_NONE) continue;
            const u32 frame = FrameGetChild(frameId, children[i]);
            if (!frame || !FrameIsVisible(frame)) continue;
            visit(frame, above ? gaps[i] : 0.0f);
            above = true;
        }
    }

    void Layout(const FrameLayoutMsg* l) {
        const float w = l->contentWidth;
        float top = l->contentHeight;
        // Layout and OnMeasure both walk the children through Stack, which keeps their order and
        // gaps the same.
        Stack(FrameGetTextHeight(frameId), [&](u32 frame, float gap) {
            top -= gap;
            PlaceRow(frame, w, &top);
        });
    }

    void OnMeasure(FrameMeasure* m) {
        if (!m || !m->result) return;
        float width = m->width;
        const u32 part = type == TEMPLATE_TYPE_NONE ? 0 : FrameGetChild(frameId, type + 1);
        // A passive summary shrinks to its part instead of taking the offered width. Skills take
        // the part's width up to the offer; equipment never goes below 400, so a part 252 wide
        // still gives 400, even when less was offered.
        if (Passive() && part) {
            float size[2];
            const float offered[2] = {m->width, m->height};
            FrameCalcSize(size, part, offered);
            if (type == TEMPLATE_TYPE_EQUIPMENT)
                width = std::max(std::min(m->width, size[0]), EQUIP_MIN_WIDTH);
            else
                width = m->width >= size[0] ? size[0] : m->width;
        }
        float height = 0;
        Stack(FrameGetTextHeight(frameId), [&](u32 frame, float gap) {
            float size[2];
            // Measured at the chosen width and not the offered one, since text may wrap
            // differently at another width.
            ChildSize(frame, width, size);
            height += gap + size[1];
        });
        m->result[0] = width;
        m->result[1] = height;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_LAYOUT:
                if (value) Layout(reinterpret_cast<const FrameLayoutMsg*>(value));
                break;
            case FRAME_MSG_CHILD_NOTIFY: {
                const auto* n = reinterpret_cast<const FrameNotify*>(value);
                if (n && n->childId == TEMPLATES_SUMMARY_CODE && n->code == FRAME_NOTIFY_ACTIVATED) Link();
                break;
            }
            default:
                break;
        }
    }

    void SetCodedTitle(const TextWord* coded) {
        const bool empty = !coded || !*coded;
        if (empty) {
            // Already empty, so clearing it again would cost a Refresh for nothing.
            if (codedTitle.Count() <= 1) return;
            codedTitle.Clear();
        } else {
            const u32 words = TextGetLength(coded);
            // The same title sent again is dropped before the stored copy is touched, which saves
            // the Refresh.
            if (codedTitle.Count() == words &&
                std::memcmp(codedTitle.Data(), coded, words * sizeof(TextWord)) == 0)
                return;
            codedTitle.Clear();
            TextBufferAppendCoded(&codedTitle, coded);
        }
        Refresh();
    }

    // Stores the title without a Refresh, so it appears with the next one; set it before the
    // template it belongs to. Null removes it, and the template's name is used again.
    void SetTitle(const char16_t* text) {
        title.Clear();
        hasTitle = text != nullptr;
        if (!text) return;
        for (const char16_t* p = text; *p; ++p) title.Push(*p);
        // The zero is counted too, so an empty title has a count of 1.
        title.Push(0);
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case CTL_TEMPLSUMMARY_SET_CODED_TITLE:
                SetCodedTitle(reinterpret_cast<const TextWord*>(value));
                return 0;
            case CTL_TEMPLSUMMARY_SET_TITLE:
                SetTitle(reinterpret_cast<const char16_t*>(value));
                return 0;
            case CTL_TEMPLSUMMARY_SET_AGENT:
                if (agent != static_cast<u32>(value)) {
                    agent = static_cast<u32>(value);
                    Refresh();
                }
                return 0;
            case CTL_TEMPLSUMMARY_SET_EQUIPMENT:
                ASSERT(value);
                equipment = *reinterpret_cast<const EquipmentTemplate*>(value);
                // Must be cleared before Refresh, which would otherwise read the old id again and
                // show that template instead.
                templateId = 0;
                SwitchType(TEMPLATE_TYPE_EQUIPMENT);
                Refresh();
                return 0;
            case CTL_TEMPLSUMMARY_SET_TEMPLATE:
                // The same id is not read again here; changes to its content arrive as
                // UI_MSG_TEMPLATE_CHANGED.
                if (templateId != static_cast<u32>(value)) {
                    templateId = static_cast<u32>(value);
                    // Refresh changes the type only when there is an id, so the part has to be
                    // dropped here.
                    if (!templateId) SwitchType(TEMPLATE_TYPE_NONE);
                    Refresh();
                }
                return 0;
            case CTL_TEMPLSUMMARY_SET_SKILLS:
                ASSERT(value);
                skills = *reinterpret_cast<const SkillTemplate*>(value);
                templateId = 0;
                SwitchType(TEMPLATE_TYPE_SKILLS);
                Refresh();
                return 0;
            case UI_MSG_TEMPLATE_CHANGED:
                if (templateId && static_cast<u32>(value) == templateId) Refresh();
                return 0;
            case UI_MSG_TEMPLATE_REMOVED:
                if (templateId && static_cast<u32>(value) == templateId) {
                    // The id is forgotten first, so that Refresh does not read the removed
                    // template or take its name.
                    templateId = 0;
                    SwitchType(TEMPLATE_TYPE_NONE);
                    Refresh();
                }
                return 0;
            case STATE_FOR_TEST:
                if (out)
                    *reinterpret_cast<TemplatesSummaryState*>(out) = {type, templateId, agent, refreshes};
                return 0;
            default:
                return 0;
        }
    }
};

}  // namespace

// Puts the opening tag, the text and the closing tag into one coded text. The input must not be
// null, so callers pass a name they have already made.
const TextWord* TemplatesWarningMarkup(const TextWord* coded) {
    ASSERT(coded);
    const TextWord* text = TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, WARNING_OPEN, TEXT_ARG_END);
    text = TextConcatCoded(text, coded);
    return TextConcatCoded(text, TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, WARNING_CLOSE, TEXT_ARG_END));
}

u32 TemplatesSummaryReadErrorText(u32 result) {
    // Results other than these two named ones fall back to the general read error.
    return result == ACCT_TEMPLATE_INVALID      ? TEXT_NOT_VALID
           : result == ACCT_TEMPLATE_FILE_ERROR ? TEXT_FILE_ERROR
                                                : TEXT_READ_FAILED;
}

u32 TemplatesSummaryProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<Summary>(msg, value, out);
}

u32 TemplatesSummarySkillsProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<SkillsPart>(msg, value, out);
}

u32 TemplatesSummaryEquipProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<EquipPart>(msg, value, out);
}

TemplatesSummaryState TemplatesSummaryStateOf(u32 frame) {
    // Preset to no type and zeros, which is what an invalid frame gives back.
    TemplatesSummaryState s = {TEMPLATE_TYPE_NONE, 0, 0, 0};
    if (FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

u32 TemplatesSummaryPartBuildsOf(u32 partFrame) {
    // Stays 0 for a frame that is invalid or does not answer.
    u32 builds = 0;
    if (FrameIsValid(partFrame)) FrameSendMsg(partFrame, BUILDS_FOR_TEST, 0, reinterpret_cast<uptr>(&builds));
    return builds;
}
