// The save window.
#include "Game/Templates/TemplatesSave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Items/GmItemAgent.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesList.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Private message code: TemplatesSaveStateOf sends it and TemplatesSaveProc answers it with a copy
// of the window's state.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 BUTTON_STYLE = 0x8100, NAME_STYLE = 0x8100, LIST_STYLE = 0, SUMMARY_STYLE = 0x500;
constexpr u32 GONE_STYLE = 0x9080, CAPTION_STYLE = 0x100;
constexpr u32 CAPTION_COLOUR = 0xFFFFEAB8, GONE_COLOUR = 0xFFFC423B;
constexpr u32 GONE_MOUSE_FLAGS = 17;
constexpr i32 GONE_LAYER = 1;
constexpr u32 CHAT_CHANNEL = 10;

enum : u32 {
    TEXT_NONE = 3,
    TEXT_LITERAL = 8,
    TEXT_CLOSE = 24,
    TEXT_UP = 27,
    TEXT_SAVE = 50492,
    TEXT_SAVED = 50529,
    TEXT_CAPTION = 50801,
    TEXT_WRITE_FAILED = 54103,
    TEXT_NAME_EMPTY = 54104,
    TEXT_AGENT_GONE = 55528,
    TEXT_REFRESH = 59046,
    TEXT_OPEN = 59775,
    TEXT_TITLE_EQUIPMENT = 58903,
    TEXT_TITLE_SKILLS = 58904,
};

// BUTTON_LEAST is a floor on a button's measured width. LIST_HEIGHT counts only towards the
// window's default height; the list's real height is whatever Layout has left over.
constexpr float BUTTON_LEAST = 100, NAME_ROW_GAP = 2, LIST_HEIGHT = 120, MARGINS = 7;
// Equipment slots the window leaves out of an agent's details.
constexpr u32 SLOT_LEFT_OUT_A = 7, SLOT_LEFT_OUT_B = 8;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The creation value points to a word that holds the parameter, so one more read is needed to
// reach it; a null value gives 0.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

// The state of one window, made in Create and freed when the frame is destroyed. The template
// comes from the creation record or from a live agent, goes through TakeData, and only then is
// shown in the summary and may be saved. Name box, list and buttons are kept in step by Update,
// which reads the name and the selection back from the controls, so no copy of either is held
// here.
struct Save {
    u32 frame;
    // 0 when the template came in the creation record, and again once the agent has gone.
    u32 agent;
    Array<TextWord> agentName;  // coded, terminated; empty when unknown
    u32 type = TEMPLATE_TYPE_NONE;
    // 1 once the record that type selects has passed the bound check. While it is 0 the summary is
    // blank, Save is disabled and DoSave does nothing.
    u32 ready;
    EquipmentTemplate equipment;
    SkillTemplate skills;
    bool settingName;  // the window's own change of the name box, not the player's
};

u32 Child(const Save* s, u32 id) {
    return FrameGetChild(s->frame, id);
}

// A missing box and an empty one both give an empty string. The buffer has the same size as the
// length limit Create sets on the box.
std::u16string NameText(const Save* s) {
    const u32 box = Child(s, TEMPLSAVE_NAME);
    if (!box) return {};
    char16_t text[TEMPLSAVE_NAME_CHARS];
    CtlEditGetText(box, TEMPLSAVE_NAME_CHARS, text);
    return text;
}

// Changes the name box without setting off MatchTypedName: ChildNotify ignores a change notice
// that arrives while settingName is up. That leaves the follow-up to the caller, so each caller
// runs Update afterwards.
void SetName(Save* s, const char16_t* text) {
    const u32 box = Child(s, TEMPLSAVE_NAME);
    if (!box) return;
    s->settingName = true;
    CtlEditSetText(box, text);
    s->settingName = false;
}

// The list's current folder, or the root "\" when there is no list or it gives no answer. DoSave
// puts the typed name straight after this text and adds no separator of its own.
std::u16string ListFolder(const Save* s) {
    Array<char16_t> folder;
    if (const u32 list = Child(s, TEMPLSAVE_LIST))
        FrameSendMsg(list, CTL_TEMPLLIST_GET_FOLDER, 0, Addr(&folder));
    return folder.Count() ? std::u16string(folder.Data()) : std::u16string(u"\\");
}

// Preset to "template, index 0", which means nothing is selected. Without a list the window
// therefore behaves as if the player were typing a new name, and Save is the button shown.
TemplatesListSelection ListSelection(const Save* s) {
    TemplatesListSelection sel = {0, 1};
    if (const u32 list = Child(s, TEMPLSAVE_LIST))
        FrameSendMsg(list, CTL_TEMPLLIST_GET_SELECTION, 0, Addr(&sel));
    return sel;
}

// Index 0 has two meanings: with isTemplate 1 no template is selected, with isTemplate 0 it is the
// entry that leads up a folder.
void ListSelect(const Save* s, u32 index, u32 isTemplate) {
    const TemplatesListSelection sel = {index, isTemplate};
    if (const u32 list = Child(s, TEMPLSAVE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_SELECT, Addr(&sel), 0);
}

// The data is ready only when it would also read back as written: a template that fails the bound
// check is neither shown nor saved.
void TakeData(Save* s) {
    s->ready = (s->type == TEMPLATE_TYPE_SKILLS ? TemplatesBoundCheckSkills(&s->skills)
                                                : TemplatesBoundCheckEquipment(&s->equipment))
                   ? 1
                   : 0;
}

// Save and Open share one place in the button row, so one is shown and the other hidden: Save for
// a template or no selection, Open for a folder. Every path ends by invalidating the layout,
// because Layout picks the button to place by its visibility.
void UpdateButtons(Save* s) {
    const u32 save = Child(s, TEMPLSAVE_SAVE), open = Child(s, TEMPLSAVE_OPEN);
    // Without data there is nothing to save, so Save is shown disabled whatever the list has
    // selected.
    if (!s->ready) {
        if (save) {
            FrameShow(save, 1);
            FrameEnable(save, 0);
        }
        if (open) FrameShow(open, 0);
        FrameInvalidateLayout(s->frame);
        return;
    }
    const TemplatesListSelection sel = ListSelection(s);
    if (sel.isTemplate) {
        if (save) {
            FrameShow(save, 1);
            FrameEnable(save, NameText(s).empty() ? 0 : 1);
        }
        if (open) FrameShow(open, 0);
    } else {
        if (save) FrameShow(save, 0);
        if (open) {
            // A folder entry with index 0 is the way up, so the button then reads TEXT_UP instead
            // of TEXT_OPEN.
            CtlBtnSetText(open, TextMake(sel.index ? TEXT_OPEN : TEXT_UP));
            FrameShow(open, 1);
        }
    }
    FrameInvalidateLayout(s->frame);
}

// The title is the typed name if there is one, else a title for the type built with the agent's
// name, else TEXT_NONE. A Count of 1 in agentName is just the terminator, hence the test for more
// than 1.
void UpdateSummary(Save* s) {
    const u32 summary = Child(s, TEMPLSAVE_SUMMARY);
    if (!summary) return;
    const std::u16string name = NameText(s);
    const TextWord* title;
    if (!name.empty())
        title = TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, TextUserText(name.c_str()), TEXT_ARG_END);
    else if (s->agentName.Count() > 1)
        title = TextMakeArgs(s->type == TEMPLATE_TYPE_SKILLS ? TEXT_TITLE_SKILLS : TEXT_TITLE_EQUIPMENT,
                             TEXT_ARG_CODED1, s->agentName.Data(), TEXT_ARG_END);
    else
        title = TextMake(TEXT_NONE);
    FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_CODED_TITLE, Addr(title), 0);
    // Data that is not ready is not sent; the null template clears the summary instead.
    if (!s->ready)
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TEMPLATE, 0, 0);
    else if (s->type == TEMPLATE_TYPE_SKILLS)
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_SKILLS, Addr(&s->skills), 0);
    else
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_EQUIPMENT, Addr(&s->equipment), 0);
}

void Update(Save* s) {
    UpdateButtons(s);
    UpdateSummary(s);
}

// Compares whole strings and folds only A to Z, so "Farm" equals "fARM", but accented letters must
// match exactly. "Farm" and "Farm2" differ where the terminator of the first meets the "2".
bool EqualsAsciiI(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool DirectlyIn(const char16_t* path, const std::u16string& folder) {
    return TemplatesPathInFolder(path, folder.c_str());
}

// Makes the list follow what the player types, looking only at entries directly in the list's
// current folder. A name ending in "\" is taken as a folder, anything else as a template.
void MatchTypedName(Save* s) {
    if (s->type > TEMPLATE_TYPE_EQUIPMENT) return;
    std::u16string name = NameText(s);
    const std::u16string folder = ListFolder(s);
    if (!name.empty() && name.back() == u'\\') {
        // The separator is dropped before comparing: typing "Farm\" looks for a folder whose last
        // path part is "Farm".
        name.pop_back();
        u32 found = 0;
        for (u32 cursor = 0; AcctCliTemplateFolderEnum(s->type, &cursor);) {
            const char16_t* path = AcctCliTemplateFolderPath(cursor);
            if (DirectlyIn(path, folder) && EqualsAsciiI(TemplatesPathLastPart(path), name.c_str())) {
                found = cursor;
                break;
            }
        }
        // A folder that was found is selected and the box emptied, so the text that named it is
        // not left behind as a template name.
        if (found) {
            ListSelect(s, found, 0);
            SetName(s, u"");
        } else if (name == u"..") {
            // Typing "..\" selects the entry that leads up.
            ListSelect(s, 0, 0);
            SetName(s, u"");
        } else {
            return;
        }
    } else {
        u32 found = 0;
        for (u32 cursor = 0; AcctCliTemplateEnum(s->type, ACCT_TEMPLATE_LOCATION_FILE, &cursor);) {
            if (DirectlyIn(AcctCliTemplateGetPath(cursor), folder) &&
                EqualsAsciiI(AcctCliTemplateGetName(cursor), name.c_str())) {
                found = cursor;
                break;
            }
        }
        // With no match found is still 0, which clears the selection. A new name therefore counts
        // as a template and brings Save back even if a folder was selected before.
        ListSelect(s, found, 1);
    }
    Update(s);
}

// A selected template puts its name in the box, ready to be saved over; a selected folder empties
// it. Index 0 leaves the text alone, so clearing the selection while the player types a new name
// does not wipe that name.
void TakeSelection(Save* s, const TemplatesListSelection* sel) {
    if (!sel) return;
    if (sel->isTemplate && sel->index)
        SetName(s, AcctCliTemplateGetName(sel->index));
    else if (!sel->isTemplate && sel->index)
        SetName(s, u"");
    Update(s);
}

// Enter: the shown one of the save and open buttons; a disabled one ignores it.
void ClickDefault(Save* s) {
    const u32 save = Child(s, TEMPLSAVE_SAVE);
    const u32 button = save && FrameIsVisible(save) ? save : Child(s, TEMPLSAVE_OPEN);
    if (button) FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0);
}

// Destroying the frame also frees the Save through FRAME_MSG_DESTROY, so callers must not touch s
// afterwards.
void Close(Save* s) {
    FrameDestroy(s->frame);
}

// Saves to a file under the current folder and reports the result in the chat log. The conditions
// are checked again here, so the method does not depend on the Save button's state.
void DoSave(Save* s) {
    const std::u16string typed = NameText(s);
    if (!s->ready || typed.empty() || s->type > TEMPLATE_TYPE_EQUIPMENT) return;
    // The folder and the typed name may each be as long as the name box allows.
    const std::u16string name = ListFolder(s) + typed;
    u32 result = ACCT_TEMPLATE_DONE;
    const bool ok =
        s->type == TEMPLATE_TYPE_SKILLS
            ? AcctCliTemplateSaveSkills(ACCT_TEMPLATE_LOCATION_FILE, name.c_str(), &s->skills, &result)
            : AcctCliTemplateSaveEquipment(ACCT_TEMPLATE_LOCATION_FILE, name.c_str(), &s->equipment, &result);
    // Only ACCT_TEMPLATE_FILE_ERROR gets the write failure text; every other failure is reported
    // with TEXT_NAME_EMPTY.
    const u32 text = ok                                   ? TEXT_SAVED
                     : result == ACCT_TEMPLATE_FILE_ERROR ? TEXT_WRITE_FAILED
                                                          : TEXT_NAME_EMPTY;
    CommCliPostText(CHAT_CHANNEL, TextMakeArgs(text, TEXT_ARG_CODED1, TextMake(TemplatesKindText(0, s->type)),
                                               TEXT_ARG_STR2, TextUserText(name.c_str()), TEXT_ARG_END));
    // The window closes after a failed save as well, so the chat line is what tells the player the
    // outcome.
    Close(s);
}

void ChildNotify(Save* s, const FrameNotify* n) {
    switch (n->childId) {
        case TEMPLSAVE_CLOSE:
            if (n->code == CTL_NOTIFY_MAIN) Close(s);
            return;
        case TEMPLSAVE_OPEN:
            if (n->code != CTL_NOTIFY_MAIN) return;
            // The list itself opens the selected entry. The buttons are then worked out anew,
            // since the selection they depend on may have changed.
            if (const u32 list = Child(s, TEMPLSAVE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_OPEN, 0, 0);
            UpdateButtons(s);
            return;
        case TEMPLSAVE_SAVE:
            if (n->code == CTL_NOTIFY_MAIN) DoSave(s);
            return;
        case TEMPLSAVE_REFRESH:
            if (n->code != CTL_NOTIFY_MAIN) return;
            if (const u32 list = Child(s, TEMPLSAVE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_RELOAD, 0, 0);
            return;
        case TEMPLSAVE_NAME:
            // The settingName test keeps changes made by SetName from being matched against the
            // list as if they had been typed.
            if (n->code == CTL_EDIT_NOTIFY_CHANGED && !s->settingName)
                MatchTypedName(s);
            else if (n->code == CTL_EDIT_NOTIFY_ENTER)
                ClickDefault(s);
            else if (n->code == CTL_EDIT_NOTIFY_ESCAPE)
                FrameSetFocus(0);
            return;
        case TEMPLSAVE_LIST:
            if (n->code == TEMPLLIST_NOTIFY_LEFT)
                Update(s);
            else if (n->code == TEMPLLIST_NOTIFY_CHOSEN) {
                // Goes through the Save button instead of calling DoSave, so a choice in the list
                // and a click take the same path.
                if (const u32 save = Child(s, TEMPLSAVE_SAVE)) FrameSendMsg(save, CTL_BTN_ACTIVATE, 0, 0);
            } else if (n->code == TEMPLLIST_NOTIFY_SELECTED) {
                TakeSelection(s, reinterpret_cast<const TemplatesListSelection*>(n->data));
            }
            return;
        default:
            return;
    }
}

// The details are server data the item module passes on unchecked: they are taken only when they
// pass the bound check, or the window stays without data.
void DetailsArrived(Save* s, const u32* owner) {
    // Only the first set of details that passes is taken: once ready is 1, later messages are
    // ignored. A set that fails leaves ready at 0, so another may still be accepted.
    if (s->ready || !s->agent || s->type != TEMPLATE_TYPE_EQUIPMENT || !owner) return;
    // The message may concern any owner, so its id must be that of this agent's inventory. Owner 0
    // is refused first, because an agent without an inventory has id 0 too and would otherwise
    // match.
    if (!*owner || *owner != GmItemGetAgentInventoryId(s->agent)) return;
    u32 words[ITEM_OWNER_DETAIL_WORDS] = {};
    if (!ItemCliHasOwnerDetails(*owner) || !ItemCliGetOwnerDetails(*owner, words)) {
        LogPrintA(2, "TemplatesSave: no equipment details for owner %u", *owner);
        return;
    }
    static_assert(sizeof(EquipmentTemplate) == sizeof words);
    EquipmentTemplate details;
    std::memcpy(&details, words, sizeof details);
    EquipmentTemplate kept{};
    // The count comes with the data, so it is capped at the size of the array before the loop uses
    // it.
    const u32 count = std::min<u32>(details.count, u32(std::size(details.items)));
    for (u32 i = 0; i < count; ++i) {
        const AcctEquipmentItem& item = details.items[i];
        // Skipped entries leave no gaps, because kept counts for itself: items in slots 0, 7 and 2
        // become two entries, slots 0 and 2.
        if (item.slot == SLOT_LEFT_OUT_A || item.slot == SLOT_LEFT_OUT_B) continue;
        kept.items[kept.count++] = item;
    }
    s->equipment = kept;
    TakeData(s);
    Update(s);
}

// Data already taken is the window's own copy, so the player can still save it after the agent has
// gone. Only a window still waiting for its data gets the notice.
void AgentGone(Save* s, const CharCliHero* hero) {
    if (!hero || !s->agent || hero->agentId != s->agent) return;
    // Clearing the agent makes DetailsArrived refuse a late answer, and a repeated message cannot
    // create a second notice.
    s->agent = 0;
    if (s->ready) return;
    const u32 notice =
        FrameCreate(s->frame, GONE_STYLE, TEMPLSAVE_GONE, CtlTextProc,
                    Addr(TextMakeArgs(TEXT_AGENT_GONE, TEXT_ARG_CODED1,
                                      s->agentName.Count() > 1 ? s->agentName.Data() : TextMake(TEXT_NONE),
                                      TEXT_ARG_END)),
                    nullptr);
    if (notice) {
        FramePushHandler(notice, UiCtlTipProc, 0);
        FrameSetMouseFlags(notice, 0, GONE_MOUSE_FLAGS);
        FrameSetLayer(notice, GONE_LAYER);
        FrameSendMsg(notice, CTL_TEXT_SET_COLOR, Addr(&GONE_COLOUR), 0);
    }
    if (const u32 list = Child(s, TEMPLSAVE_LIST)) FrameSendMsg(list, CTL_TEMPLLIST_SET_AGENT, 0, 0);
    // Besides the buttons this invalidates the layout, which gives the new notice its place.
    UpdateButtons(s);
}

// Size of a frame for the space offered; axis 0 gives the width, 1 the height. Layout asks for a
// button's width with 0 offered, then for its height at the width it settled on.
float Measure(u32 f, float width, float height, int axis) {
    float size[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    return size[axis];
}

// Does nothing for a missing child and raises negative sizes to 0. In a window too short for its
// rows the list's height comes out below zero, for example 100 - 80 - 50 = -30, and becomes 0.
void Place(u32 f, float x, float y, float w, float h) {
    if (!f) return;
    const float pos[2] = {x, y}, size[2] = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetRect(f, pos, size);
}

// y runs upwards from the bottom edge. The fixed rows are measured first, and the list takes the
// height that remains.
void Layout(Save* s, float w, float h) {
    // The button row at the bottom.
    float row = 0;
    const u32 close = Child(s, TEMPLSAVE_CLOSE), refresh = Child(s, TEMPLSAVE_REFRESH);
    const u32 save = Child(s, TEMPLSAVE_SAVE), open = Child(s, TEMPLSAVE_OPEN);
    const u32 action = save && FrameIsVisible(save) ? save : open;
    float right = w;
    // Fills the row from the right: with a width of 400 and two buttons of 100, Close is placed at
    // 300 and the visible action button at 200.
    for (u32 b : {close, action}) {
        if (!b) continue;
        const float bw = std::max(Measure(b, 0, h, 0), BUTTON_LEAST), bh = Measure(b, bw, h, 1);
        right -= bw;
        Place(b, right, 0, bw, bh);
        row = std::max(row, bh);
    }
    if (refresh) {
        const float bw = std::max(Measure(refresh, 0, h, 0), BUTTON_LEAST), bh = Measure(refresh, bw, h, 1);
        Place(refresh, 0, 0, bw, bh);
        row = std::max(row, bh);
    }
    // The name row above it: caption, then the name box.
    const float nameY = row + NAME_ROW_GAP;
    float nameH = 0, left = 0;
    if (const u32 caption = Child(s, TEMPLSAVE_CAPTION)) {
        const float cw = Measure(caption, 0, h, 0), ch = Measure(caption, cw, h, 1);
        Place(caption, 0, nameY, cw, ch);
        left = cw;
        nameH = ch;
    }
    if (const u32 box = Child(s, TEMPLSAVE_NAME)) {
        const float bh = Measure(box, w - left, h, 1);
        Place(box, left, nameY, w - left, bh);
        nameH = std::max(nameH, bh);
    }
    // The summary at the top, the list between.
    float summaryH = 0;
    if (const u32 summary = Child(s, TEMPLSAVE_SUMMARY)) {
        summaryH = Measure(summary, w, h, 1);
        Place(summary, 0, h - summaryH, w, summaryH);
    }
    const float listY = nameY + nameH;
    // With h 400, a button row of 20, the gap of 2, a name row of 20 and a summary of 100, listY
    // is 42 and the list gets 258.
    Place(Child(s, TEMPLSAVE_LIST), 0, listY, w, h - summaryH - listY);
    // The notice lies over the lower part of the list, starting at the same y, and takes no space
    // from the other rows.
    if (const u32 gone = Child(s, TEMPLSAVE_GONE)) {
        const float gh = Measure(gone, w, h, 1);
        Place(gone, 0, listY, w, gh);
    }
    float size[2] = {0, 0};
    // Keeps the default width and renews the height from the measured rows. With a button row of
    // 20, a name row of 20 and a summary of 100 it is 20 + 2 + 120 + 20 + 100 + 7 = 269.
    FrameGetDefaultSize(s->frame, size);
    FrameSetDefaultSize(s->frame, size[0],
                        std::round(row + NAME_ROW_GAP + LIST_HEIGHT + nameH + summaryH + MARGINS));
}

// Fills the state before building the children, because the list and the first Update read type,
// agent and ready.
void Create(const FrameMsg* msg, uptr value) {
    const auto* rec = reinterpret_cast<const TemplatesSaveRecord*>(CreateParam(value));
    ASSERT_MSG(rec && rec->type <= TEMPLATE_TYPE_EQUIPMENT, "TemplatesSave: no such template type");
    Save* s = GmFrameObjectNew<Save>(msg);
    s->frame = msg->frameId;
    s->type = rec->type;
    s->agent = rec->agent;
    if (s->agent)
        if (const char16_t* name = CharCliGetAgentName(s->agent))
            s->agentName.Append(name, TextGetLength(name));
    // An agent's skills can be read at once. Its equipment has to be requested and comes later
    // through DetailsArrived, so such a window opens with ready at 0. Without an agent, either
    // template is copied from the creation record.
    if (s->type == TEMPLATE_TYPE_SKILLS) {
        if (s->agent)
            TemplatesBuildSkills(s->agent, &s->skills);
        else
            s->skills = rec->skills;
        TakeData(s);
    } else if (s->agent) {
        // An agent with no inventory of its own gets no details: the window then stays without data.
        if (const u32 owner = GmItemGetAgentInventoryId(s->agent)) ItemCliRequestOwnerDetails(owner);
    } else {
        s->equipment = rec->equipment;
        TakeData(s);
    }
    const u32 f = s->frame;
    FrameCreate(f, BUTTON_STYLE, TEMPLSAVE_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLSAVE_SAVE, UiCtlBtnProc, Addr(TextMake(TEXT_SAVE)), nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLSAVE_OPEN, UiCtlBtnProc, Addr(TextMake(TEXT_OPEN)), nullptr);
    if (const u32 box = FrameCreate(f, NAME_STYLE, TEMPLSAVE_NAME, UiCtlEditProc, 0, nullptr))
        FrameSendMsg(box, CTL_EDIT_SET_MAX_LENGTH, TEMPLSAVE_NAME_CHARS, 0);
    if (const u32 list = FrameCreate(f, LIST_STYLE, TEMPLSAVE_LIST, TemplatesListProc, 0, nullptr)) {
        FrameSendMsg(list, CTL_TEMPLLIST_SET_TYPE, s->type, 0);
        FrameSendMsg(list, CTL_TEMPLLIST_SET_AGENT, s->agent, 0);
    }
    FrameCreate(f, SUMMARY_STYLE, TEMPLSAVE_SUMMARY, TemplatesSummaryProc, 0, nullptr);
    FrameCreate(f, BUTTON_STYLE, TEMPLSAVE_REFRESH, UiCtlBtnProc, Addr(TextMake(TEXT_REFRESH)), nullptr);
    if (const u32 caption = FrameCreate(f, CAPTION_STYLE, TEMPLSAVE_CAPTION, CtlTextProc,
                                        Addr(TextMake(TEXT_CAPTION)), nullptr))
        FrameSendMsg(caption, CTL_TEXT_SET_COLOR, Addr(&CAPTION_COLOUR), 0);
    // Runs once all the children exist; it settles which of Save and Open is visible and fills the
    // summary for the first time.
    Update(s);
    // These two messages reach TemplatesSaveProc only by subscription: the first leads to
    // AgentGone, the second to DetailsArrived.
    FrameSubscribe(f, UI_MSG_HERO_DEACTIVATED);
    FrameSubscribe(f, ITEM_UI_OWNER_DETAILS);
}

}  // namespace

// Creation and destruction are handled before the check on s, since creation is what makes the
// Save. Any other message that comes while there is none goes to the default procedure.
u32 TemplatesSaveProc(const FrameMsg* msg, uptr value, uptr out) {
    Save* s = GmFrameObject<Save>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Save>(msg);
            return 0;
        default:
            break;
    }
    if (!s) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) ChildNotify(s, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(s, m->contentWidth, m->contentHeight);
            return 0;
        }
        case UI_MSG_HERO_DEACTIVATED:
            AgentGone(s, reinterpret_cast<const CharCliHero*>(value));
            return 0;
        case ITEM_UI_OWNER_DETAILS:
            DetailsArrived(s, reinterpret_cast<const u32*>(value));
            return 0;
        case STATE_FOR_TEST:
            // The values are listed in the order of the members of TemplatesSaveState, so a change
            // to that struct must be matched here.
            if (out)
                *reinterpret_cast<TemplatesSaveState*>(out) = {s->agent, s->type, s->ready, s->skills,
                                                               s->equipment};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Returns a copy, which stays all zero if the window does not answer.
TemplatesSaveState TemplatesSaveStateOf(u32 window) {
    TemplatesSaveState st{};
    FrameSendMsg(window, STATE_FOR_TEST, 0, Addr(&st));
    return st;
}
