// The code window.
#include "Game/Templates/TemplatesCode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/GmChat.h"
#include "Game/GmChatLog.h"
#include "Game/Items/GmItemAgent.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

// A followed chat link opens the window with the chat log's record: it must read as the window's.
static_assert(offsetof(GmChatTemplateLinkMsg, agent) == offsetof(TemplatesCodeRecord, agent));
// The two records name this field differently, kind and type, but it must sit at the same offset.
static_assert(offsetof(GmChatTemplateLinkMsg, kind) == offsetof(TemplatesCodeRecord, type));
static_assert(offsetof(GmChatTemplateLinkMsg, code) == offsetof(TemplatesCodeRecord, code));
static_assert(offsetof(GmChatTemplateLinkMsg, name) == offsetof(TemplatesCodeRecord, title));
// Equal offsets alone would still let one record grow a field at its end that the other lacks.
static_assert(sizeof(GmChatTemplateLinkMsg) == sizeof(TemplatesCodeRecord));

namespace {

// A message number of the window's own: TemplatesCodeStateOf sends it and TemplatesCodeProc
// answers with a copy of the state.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 BUTTON_STYLE = 0x8300, CODE_STYLE = 0x300, NAME_STYLE = 0x8300, SUMMARY_STYLE = 0x300;
constexpr u32 CAPTION_STYLE = 0x8300;
// Opens the save window with the record's template (TemplatesSaveRecord).
constexpr u32 UI_OPEN_SAVE = 0x100001B6;

// Text ids for TextMake and TextMakeArgs. The two TITLE and two NAME entries are used with the
// agent's coded name as argument: titles go to the summary, names into the name box.
enum : u32 {
    TEXT_NONE = 3,
    TEXT_CLOSE = 24,
    TEXT_LOAD = 50491,
    TEXT_SAVE = 50492,
    TEXT_NAME_CAPTION = 50801,
    TEXT_TITLE_EQUIPMENT = 58903,
    TEXT_TITLE_SKILLS = 58904,
    TEXT_LINK = 59954,
    TEXT_NAME_EQUIPMENT = 59955,
    TEXT_CODE_CAPTION = 59956,
    TEXT_NAME_SKILLS = 44160,
};

// Least width of the close, save and load buttons; the link button keeps its measured width.
constexpr float BUTTON_LEAST = 100;
// Equipment slots the window leaves out of an agent's details.
constexpr u32 SLOT_LEFT_OUT_A = 7, SLOT_LEFT_OUT_B = 8;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// A create message's value points at a slot that holds the parameter, so the record's address is
// one dereference away.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

// The window's state. A nonzero agent means the template is read from that agent, zero that it
// came with the creation record. ready says there is a result to show, valid that the held
// template passed its checks: a mistyped code leaves ready 1 and valid 0, agent equipment still
// awaited leaves both 0.
struct Code {
    u32 frame;
    EquipmentTemplate equipment;
    SkillTemplate skills;
    Array<TextWord> agentName{128};  // coded, terminated; empty when unknown
    u32 agent;
    u32 ready;
    u32 type = TEMPLATE_TYPE_NONE;
    u32 valid;
    bool settingText;  // the window's own change of a box, not the player's
};

u32 Child(const Code* c, u32 id) {
    return FrameGetChild(c->frame, id);
}

const TextWord* AgentName(const Code* c) {
    return c->agentName.Count() > 1 ? c->agentName.Data() : TextMake(TEXT_NONE);
}

// The buffer has one unit more than the length for the terminator, which the final resize drops
// again. A missing box reads as empty.
std::u16string BoxText(const Code* c, u32 id) {
    const u32 box = Child(c, id);
    if (!box) return {};
    const u32 length = CtlEditGetLength(box);
    std::u16string text(length + 1, u'\0');
    CtlEditGetText(box, length + 1, text.data());
    text.resize(length);
    return text;
}

// While the flag is up, ChildNotify ignores change notices from the boxes, so the window's own
// writes do not set off a Parse halfway through an update. Null text clears the box.
void SetBox(Code* c, u32 id, const char16_t* text) {
    const u32 box = Child(c, id);
    if (!box) return;
    c->settingText = true;
    CtlEditSetText(box, text ? text : u"");
    c->settingText = false;
}

u32 Controlled() {
    return CharCliGetControlledAgentId();
}

// Whether the held template applies to the controlled character now.
bool Usable(const Code* c) {
    // With no controlled agent there is nobody to apply to. Only skills are also held back while
    // the party module is busy, which is why PARTY_UI_BUSY has to refresh the buttons.
    const u32 me = Controlled();
    if (!c->valid || !me) return false;
    if (c->type == TEMPLATE_TYPE_EQUIPMENT) return TemplatesCheckEquipment(me, &c->equipment);
    return TemplatesCheckSkills(me, &c->skills) && !PartyCliIsBusy();
}

// Brings the held state and the three buttons in line with one verdict. Load needs a template
// usable right now, save any valid one, link a valid one and a name that is not empty.
void UpdateButtons(Code* c, bool valid) {
    c->valid = valid ? 1 : 0;
    // Zeroing both templates keeps an earlier valid one from staying in the summary once the code
    // has gone bad.
    if (!valid) {
        c->skills = SkillTemplate{};
        c->equipment = EquipmentTemplate{};
    }
    if (const u32 load = Child(c, TEMPLCODE_LOAD)) FrameEnable(load, Usable(c) ? 1 : 0);
    if (const u32 save = Child(c, TEMPLCODE_SAVE)) FrameEnable(save, valid ? 1 : 0);
    if (const u32 link = Child(c, TEMPLCODE_LINK))
        FrameEnable(link, valid && !BoxText(c, TEMPLCODE_NAME).empty() ? 1 : 0);
}

void UpdateSummary(Code* c) {
    const u32 summary = Child(c, TEMPLCODE_SUMMARY);
    if (!summary) return;
    // Only a window opened for an agent builds its title here; otherwise the title Create sent
    // from the record stays.
    if (c->agent)
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_CODED_TITLE,
                     Addr(TextMakeArgs(c->type == TEMPLATE_TYPE_SKILLS ? TEXT_TITLE_SKILLS : TEXT_TITLE_EQUIPMENT,
                                       TEXT_ARG_CODED1, AgentName(c), TEXT_ARG_END)),
                     0);
    // A code that does not decode is held as zeroed templates: the summary shows nothing of one.
    if (!c->ready)
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TEMPLATE, 0, 0);
    else if (c->type == TEMPLATE_TYPE_SKILLS)
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_SKILLS, Addr(&c->skills), 0);
    else
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_EQUIPMENT, Addr(&c->equipment), 0);
    // The summary's height depends on what it shows, and the rows are stacked below it, so a new
    // template needs a new layout.
    FrameInvalidateLayout(c->frame);
}

// Rebuilds the held template from the code box, whichever box changed; an edit of the name needs
// it only for the link button. ready is set even for a bad code, since from here on the box is the
// source of what is shown.
void Parse(Code* c) {
    const std::u16string code = BoxText(c, TEMPLCODE_CODE);
    const bool valid = TemplatesCodeParse(c->type, code.c_str(), &c->skills, &c->equipment);
    UpdateButtons(c, valid);
    c->ready = 1;
    UpdateSummary(c);
}

// The held template, taken from the agent, into the code box; the own character's name box gets
// its decoded caption later (frame message 48).
void ShowCode(Code* c) {
    // A template that fails the bound check is never written out as text: the held state is zeroed
    // and the code box left as it was.
    const bool valid = c->type == TEMPLATE_TYPE_SKILLS ? TemplatesBoundCheckSkills(&c->skills)
                                                       : TemplatesBoundCheckEquipment(&c->equipment);
    if (!valid) {
        UpdateButtons(c, false);
        return;
    }
    Array<char16_t> code(64);
    if (c->type == TEMPLATE_TYPE_SKILLS)
        AcctTemplateSkillsToText(&c->skills, &code);
    else
        AcctTemplateEquipmentToText(&c->equipment, &code);
    SetBox(c, TEMPLCODE_CODE, code.Data());
    // Valid before the caption is asked for: a decode from the cache arrives inside the request.
    UpdateButtons(c, true);
    // Only the own character gets a proposed name. For another agent the name box stays as it is,
    // and the link button stays off while it is empty.
    if (c->agent && c->agent == Controlled())
        FrameRequestText(c->frame,
                         TextMakeArgs(c->type == TEMPLATE_TYPE_SKILLS ? TEXT_NAME_SKILLS : TEXT_NAME_EQUIPMENT,
                                      TEXT_ARG_CODED1, AgentName(c), TEXT_ARG_END),
                         TEMPLCODE_NAME_COOKIE);
}

// Second half of ShowCode's text request. The cookie tells this answer from other decoded texts,
// and one without text leaves the name box alone.
void NameDecoded(Code* c, const FrameTextDecoded* d) {
    if (!d || d->cookie != TEMPLCODE_NAME_COOKIE || !d->text) return;
    SetBox(c, TEMPLCODE_NAME, d->text);
    // Setting the box raises no change notice: the link button follows the name here.
    UpdateButtons(c, c->valid != 0);
}

void Load(Code* c) {
    // The state may have moved since the button was enabled: the helpers apply only what passes
    // the check now.
    if (!Usable(c)) {
        // Passing the unchanged validity keeps the template and only recomputes the buttons, so
        // load turns grey while save and link stay available.
        UpdateButtons(c, c->valid != 0);
        return;
    }
    if (c->type == TEMPLATE_TYPE_SKILLS)
        TemplatesApplySkills(Controlled(), &c->skills);
    else
        TemplatesApplyEquipment(Controlled(), &c->equipment);
}

// Only the template of the window's type is copied; the other stays zeroed. The record is a local,
// so a receiver that needs it after the broadcast must copy it.
void Save(Code* c) {
    if (!c->valid) return;
    TemplatesSaveRecord rec{};
    rec.type = c->type;
    rec.agent = 0;
    if (c->type == TEMPLATE_TYPE_SKILLS)
        rec.skills = c->skills;
    else
        rec.equipment = c->equipment;
    FrameBroadcast(UI_OPEN_SAVE, Addr(&rec), 0);
}

// Builds the chat text from the name box and the held template, not from the code box's text. Name
// Fire with code ABC gives [Fire;ABC].
void Link(Code* c) {
    if (!c->valid) return;
    std::u16string name = BoxText(c, TEMPLCODE_NAME);
    if (name.empty()) return;
    // A name of 300 characters is cut to its first 259; the code is never cut, since a shortened
    // one would not decode.
    if (name.size() > TEMPLCODE_LINK_NAME_CHARS) name.resize(TEMPLCODE_LINK_NAME_CHARS);
    Array<char16_t> code(64);
    if (c->type == TEMPLATE_TYPE_SKILLS) {
        // Bars may hold variant versions; links carry the base ones, as stored templates do.
        SkillTemplate base = c->skills;
        // The change is made on a copy, so the window keeps the variants for its summary and for
        // Load. The bound check follows because the skills are no longer the ones checked before.
        for (u32& skill : base.skills) skill = TemplatesSkillBaseVersion(skill);
        if (!TemplatesBoundCheckSkills(&base)) return;
        AcctTemplateSkillsToText(&base, &code);
    } else {
        AcctTemplateEquipmentToText(&c->equipment, &code);
    }
    const std::u16string text = u"[" + name + u";" + std::u16string(code.Data()) + u"]";
    FrameBroadcast(GM_UI_CHAT_INSERT, Addr(text.c_str()), 0);
}

// Buttons act on their main notice only. A player's edit of either box goes to Parse, while the
// window's own writes are filtered out by settingText.
void ChildNotify(Code* c, const FrameNotify* n) {
    switch (n->childId) {
        case TEMPLCODE_CLOSE:
            // The window's object is freed with the frame, so nothing may touch c after this.
            if (n->code == CTL_NOTIFY_MAIN) FrameDestroy(c->frame);
            return;
        case TEMPLCODE_LOAD:
            if (n->code == CTL_NOTIFY_MAIN) Load(c);
            return;
        case TEMPLCODE_SAVE:
            if (n->code == CTL_NOTIFY_MAIN) Save(c);
            return;
        case TEMPLCODE_LINK:
            if (n->code == CTL_NOTIFY_MAIN) Link(c);
            return;
        case TEMPLCODE_CODE:
        case TEMPLCODE_NAME:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED && !c->settingText) Parse(c);
            return;
        default:
            return;
    }
}

// The details are server data the item module passes on unchecked: they are taken only when they
// pass the bound check, or the window stays without data.
void DetailsArrived(Code* c, const u32* owner) {
    // Once ready is set, by earlier details or by a code the player typed, a late answer is
    // dropped and cannot overwrite the box. Skill windows and windows without an agent never wait
    // for details.
    if (c->ready || !c->agent || c->type != TEMPLATE_TYPE_EQUIPMENT || !owner) return;
    // The notice names an inventory, not an agent, and may concern someone else's, so it is
    // matched with the one the agent has now.
    if (!*owner || *owner != GmItemGetAgentInventoryId(c->agent)) return;
    u32 words[ITEM_OWNER_DETAIL_WORDS] = {};
    if (!ItemCliHasOwnerDetails(*owner) || !ItemCliGetOwnerDetails(*owner, words)) {
        LogPrintA(2, "TemplatesCode: no equipment details for owner %u", *owner);
        return;
    }
    // The detail words are copied byte for byte into the template, which works only while both
    // have the same size.
    static_assert(sizeof(EquipmentTemplate) == sizeof words);
    EquipmentTemplate details;
    std::memcpy(&details, words, sizeof details);
    EquipmentTemplate kept{};
    // The count comes from the server, so it is capped at the array's size before it bounds the
    // loop.
    const u32 count = std::min<u32>(details.count, u32(std::size(details.items)));
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipmentItem& item = details.items[i];
        if (item.slot == SLOT_LEFT_OUT_A || item.slot == SLOT_LEFT_OUT_B) continue;
        // Kept items close up and are counted anew: slots 0, 7 and 2 become slots 0 and 2 with a
        // count of 2.
        kept.items[kept.count++] = item;
    }
    if (!TemplatesBoundCheckEquipment(&kept)) return;
    c->equipment = kept;
    // Set before UpdateSummary, which shows an empty template as long as ready is 0.
    c->ready = 1;
    ShowCode(c);
    UpdateSummary(c);
}

// The busy state affects whether skills can be loaded; parsing the code box again recomputes the
// buttons.
void BusyChanged(Code* c) {
    // Details still on their way: the empty code box is not the player's code.
    if (!c->ready && c->agent && c->type == TEMPLATE_TYPE_EQUIPMENT) {
        UpdateButtons(c, false);
        return;
    }
    Parse(c);
}

// Size of a frame along one axis, 0 for width and 1 for height, within the offered space. A
// missing child measures 0 and so takes no room.
float Measure(u32 f, float width, float height, int axis) {
    float size[2] = {0, 0};
    if (!f) return 0;
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    return size[axis];
}

// Negative sizes become 0, and a missing child is skipped.
void Place(u32 f, float x, float y, float w, float h) {
    if (!f) return;
    const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetRect(f, pos, size);
}

// The rows below the summary, measured for a content height: the captions' column, the two box
// rows and the button row with its buttons' widths (close, save, load, link).
struct Rows {
    float captionW = 0;
    float nameH = 0, codeH = 0, buttonH = 0;
    float buttonW[4] = {};
    float ButtonsWidth() const { return buttonW[0] + buttonW[1] + buttonW[2] + buttonW[3]; }
};

// Shared by Layout and OnMeasure, so the size asked for and the rows placed follow the same rules.
Rows MeasureRows(const Code* c, float h) {
    Rows r;
    // The wider caption sets the column for both rows, so the two boxes line up at the same x.
    for (u32 id : {TEMPLCODE_NAME_CAPTION, TEMPLCODE_CODE_CAPTION})
        r.captionW = std::max(r.captionW, Measure(Child(c, id), 0, h, 0));
    // A row is as tall as the taller of its caption and its box, the caption being measured at the
    // shared column width.
    const auto row = [&](u32 caption, u32 box) {
        const u32 cf = Child(c, caption);
        return std::max(Measure(cf, r.captionW, h, 1), Measure(Child(c, box), TEMPLCODE_BOX_WIDTH, h, 1));
    };
    r.nameH = row(TEMPLCODE_NAME_CAPTION, TEMPLCODE_NAME);
    r.codeH = row(TEMPLCODE_CODE_CAPTION, TEMPLCODE_CODE);
    const u32 buttons[4] = {TEMPLCODE_CLOSE, TEMPLCODE_SAVE, TEMPLCODE_LOAD, TEMPLCODE_LINK};
    for (u32 i = 0; i < 4; ++i) {
        const u32 b = Child(c, buttons[i]);
        if (!b) continue;
        float bw = Measure(b, 0, h, 0);
        // The first three, close, save and load, get the least width: 70 becomes 100, 130 stays.
        // Height is measured afterwards, at the final width.
        if (i < 3) bw = std::max(bw, BUTTON_LEAST);
        r.buttonW[i] = bw;
        r.buttonH = std::max(r.buttonH, Measure(b, bw, h, 1));
    }
    return r;
}

// Stacks the rows from the top down; y grows upwards, so top is the lower edge of the row just
// placed. With height 300, half 6, summary 150, name and code rows 24 each and buttons 20, the
// rows start at y 150, 120, 90 and 64.
void Layout(Code* c, float w, float h) {
    const float half = FrameGetTextHeight(c->frame) * 0.5f;
    const Rows r = MeasureRows(c, h);
    float top = h;
    if (const u32 summary = Child(c, TEMPLCODE_SUMMARY)) {
        const float sh = Measure(summary, w, h, 1);
        top -= sh;
        Place(summary, 0, top, w, sh);
    }
    const auto row = [&](u32 caption, u32 box, float rowH) {
        top -= half + rowH;
        Place(Child(c, caption), 0, top, r.captionW, rowH);
        Place(Child(c, box), r.captionW, top, TEMPLCODE_BOX_WIDTH, rowH);
    };
    row(TEMPLCODE_NAME_CAPTION, TEMPLCODE_NAME, r.nameH);
    row(TEMPLCODE_CODE_CAPTION, TEMPLCODE_CODE, r.codeH);
    top -= half + r.buttonH;
    const u32 buttons[4] = {TEMPLCODE_CLOSE, TEMPLCODE_SAVE, TEMPLCODE_LOAD, TEMPLCODE_LINK};
    // Buttons are packed from the right edge in array order: in a width of 500, widths 100, 100,
    // 100 and 120 put close at 400, save at 300, load at 200 and link at 80.
    float right = w;
    for (u32 i = 0; i < 4; ++i) {
        right -= r.buttonW[i];
        Place(Child(c, buttons[i]), right, top, r.buttonW[i], r.buttonH);
    }
}

void OnMeasure(const Code* c, FrameMeasure* m) {
    if (!m || !m->result) return;
    const float half = FrameGetTextHeight(c->frame) * 0.5f;
    const Rows r = MeasureRows(c, m->height);
    float summaryW = 0, summaryH = 0;
    if (const u32 summary = Child(c, TEMPLCODE_SUMMARY)) {
        // A skill summary is offered at most the box width, so a wide offer of 800 is cut to 300;
        // equipment may use all of it.
        const float offered =
            c->type == TEMPLATE_TYPE_SKILLS ? std::min(m->width, TEMPLCODE_BOX_WIDTH) : m->width;
        summaryW = Measure(summary, offered, m->height, 0);
        // Height is measured at the width the summary chose, not at the width offered.
        summaryH = Measure(summary, summaryW, m->height, 1);
    }
    // The widest of the three parts decides: summary 300, captions 80 plus box 300, buttons 420
    // give 420.
    m->result[0] = std::max({summaryW, r.captionW + TEMPLCODE_BOX_WIDTH, r.ButtonsWidth()});
    // The three halves are the gaps Layout leaves above the name, code and button rows; a row or
    // gap added there must be added here too.
    m->result[1] = summaryH + 3 * half + r.nameH + r.codeH + r.buttonH;
}

// Builds the children first, then fills them in one of three ways: skills read from the agent at
// once, equipment requested and delivered later through DetailsArrived, or the title and code
// carried by the record. The record is required, and its type must be one of the known ones.
void Create(const FrameMsg* msg, uptr value) {
    const auto* rec = reinterpret_cast<const TemplatesCodeRecord*>(CreateParam(value));
    ASSERT_MSG(rec && rec->type <= TEMPLATE_TYPE_EQUIPMENT, "TemplatesCode: no such template type");
    Code* c = GmFrameObjectNew<Code>(msg);
    c->frame = msg->frameId;
    c->agent = rec->agent;
    c->type = rec->type;
    if (c->agent)
        if (const char16_t* name = CharCliGetAgentName(c->agent)) c->agentName.Append(name, TextGetLength(name));
    const u32 f = c->frame;
    FrameCreate(f, BUTTON_STYLE, TEMPLCODE_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLCODE_LOAD, UiCtlBtnProc, Addr(TextMake(TEXT_LOAD)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLCODE_SAVE, UiCtlBtnProc, Addr(TextMake(TEXT_SAVE)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLCODE_LINK, UiCtlBtnProc, Addr(TextMake(TEXT_LINK)), nullptr);
    FrameCreate(f, CAPTION_STYLE, TEMPLCODE_CODE_CAPTION, CtlTextProc, Addr(TextMake(TEXT_CODE_CAPTION)), nullptr);
    FrameCreate(f, CAPTION_STYLE, TEMPLCODE_NAME_CAPTION, CtlTextProc, Addr(TextMake(TEXT_NAME_CAPTION)), nullptr);
    FrameCreate(f, CODE_STYLE, TEMPLCODE_CODE, UiCtlEditProc, 0, nullptr);
    FrameCreate(f, NAME_STYLE, TEMPLCODE_NAME, UiCtlEditProc, 0, nullptr);
    if (const u32 summary = FrameCreate(f, SUMMARY_STYLE, TEMPLCODE_SUMMARY, TemplatesSummaryProc, 0, nullptr))
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_AGENT, c->agent, 0);
    if (c->agent) {
        if (c->type == TEMPLATE_TYPE_SKILLS) {
            TemplatesBuildSkills(c->agent, &c->skills);
            c->ready = 1;
            ShowCode(c);
        } else {
            // Nothing is held until the details arrive, so load, save and link start disabled.
            UpdateButtons(c, false);
            // An agent whose inventory the item module does not hold (the server named it, or not
            // yet) gets no details: the window then stays without data.
            const u32 owner = GmItemGetAgentInventoryId(c->agent);
            // The request goes out only for an inventory the item module really holds; an id alone
            // is not enough.
            if (owner && ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner))
                ItemCliRequestOwnerDetails(owner);
            else
                LogPrintA(2, "TemplatesCode: agent %u has no inventory to ask about", c->agent);
        }
    } else {
        // The storage menu's record has no title; a chat link's code may be anything a player wrote.
        const char16_t* title = rec->title ? rec->title : u"";
        if (const u32 summary = Child(c, TEMPLCODE_SUMMARY))
            FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TITLE, Addr(title), 0);
        // Both boxes are filled before the one Parse: it reads the code, and the link button
        // depends on the name already being there.
        SetBox(c, TEMPLCODE_NAME, title);
        SetBox(c, TEMPLCODE_CODE, rec->code.Count() ? rec->code.Data() : u"");
        Parse(c);
    }
    // Needed for the agent's windows, whose paths above do not refresh the summary; Parse has
    // already done so for the others.
    UpdateSummary(c);
    // The first subscription brings the answers DetailsArrived waits for, the second the party
    // changes behind BusyChanged.
    FrameSubscribe(f, ITEM_UI_OWNER_DETAILS);
    FrameSubscribe(f, PARTY_UI_BUSY);
}

}  // namespace

// Both templates are zeroed up front, so the one not of the given type comes back empty even on
// success. The bound check runs only once the reader has accepted the text.
bool TemplatesCodeParse(u32 type, const char16_t* code, SkillTemplate* skills, EquipmentTemplate* equipment) {
    ASSERT(type <= TEMPLATE_TYPE_EQUIPMENT && code && skills && equipment);
    *skills = SkillTemplate{};
    *equipment = EquipmentTemplate{};
    u32 result = ACCT_TEMPLATE_INVALID;
    bool valid;
    if (type == TEMPLATE_TYPE_SKILLS)
        valid = AcctTemplateTextToSkills(code, skills, &result) && TemplatesBoundCheckSkills(skills);
    else
        valid = AcctTemplateTextToEquipment(code, equipment, &result) && TemplatesBoundCheckEquipment(equipment);
    // A failed read or bound check can leave fields filled in, so both are cleared again before
    // the caller sees them.
    if (!valid) {
        *skills = SkillTemplate{};
        *equipment = EquipmentTemplate{};
    }
    // Callers need just the verdict; the reader's result code is not passed on.
    return valid;
}

u32 TemplatesCodeProc(const FrameMsg* msg, uptr value, uptr out) {
    Code* c = GmFrameObject<Code>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Code>(msg);
            return 0;
        default:
            break;
    }
    // Before creation and after destruction there is no object, so such messages take the default
    // path; create and destroy are handled above because they make and free it.
    if (!c) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) ChildNotify(c, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(c, m->contentWidth, m->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            OnMeasure(c, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_TEXT_READY:
            NameDecoded(c, reinterpret_cast<const FrameTextDecoded*>(value));
            return 0;
        case ITEM_UI_OWNER_DETAILS:
            DetailsArrived(c, reinterpret_cast<const u32*>(value));
            return 0;
        case PARTY_UI_BUSY:
            BusyChanged(c);
            return 0;
        case STATE_FOR_TEST:
            if (out)
                *reinterpret_cast<TemplatesCodeState*>(out) = {c->agent, c->type,   c->ready,
                                                               c->valid, c->skills, c->equipment};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// The state starts zeroed, so a window that does not fill it in reads as all zeros.
TemplatesCodeState TemplatesCodeStateOf(u32 window) {
    TemplatesCodeState st{};
    FrameSendMsg(window, STATE_FOR_TEST, 0, Addr(&st));
    return st;
}
