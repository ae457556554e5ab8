// The template list, its folder and template entries, and the loading panel.
#include "Game/Templates/TemplatesList.h"

#include <algorithm>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// A message code private to this file: TemplatesListStateOf sends it and TemplatesListProc answers
// with a snapshot.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 VIEW_STYLE = 0x8200;
constexpr u32 PATH_STYLE = 0x300, PATH_TEXT_STYLE = 3;
constexpr u32 WAIT_STYLE = 0x80;
constexpr i32 WAIT_LAYER = 1;
constexpr float WAIT_FADE = 0.25f;
constexpr u32 FADE_DESTROY = 1;
constexpr u32 TEXT_LITERAL = 8, TEXT_NOTHING = 100267;

// The entries' icons: one 64 x 16 picture, four 16 x 16 cells.
constexpr u32 ICON_FILE = 283991;
constexpr u32 ICON_FORMAT = 19, ICON_BLEND = 7, ICON_FLAGS = 18, ICON_CELLS = 4;
constexpr u32 CELL_FOLDER = 0, CELL_PARENT = 1, CELL_TEMPLATE = 2;
// The name starts 20 from the left, 4 beyond the 16-wide icon. The icon hangs 4 below the top
// edge, so a row needs a height of at least 20.
constexpr float ICON_SIZE = 16, ICON_DOWN = 4, NAME_LEFT = 20;
constexpr u32 ENTRY_LAYER = 5, NAME_LAYER = 6;
constexpr u32 NAME_FLAGS = FRAME_TEXT_SINGLE_LINE;
constexpr u32 COLOUR_HIGHLIGHT = 0xFFFFEAB8, COLOUR_PLAIN = 0xFFF0F0F0;
constexpr u32 COLOUR_UNUSABLE_HIGHLIGHT = 0xFFB4B4B4, COLOUR_UNUSABLE = 0xFFA0A0A0;
constexpr FrameInsets ENTRY_INSETS = {1, 0, 1, 2};
// Serves both as the width from which the wide placement is used and as the offset of that
// placement.
constexpr float TIP_WIDE = 250;
// Large enough that the room offered does not limit a name's measured width.
constexpr float MEASURE_ROOM = 100000;
constexpr u32 TIP_ANCHOR_WIDE = 3, TIP_PLACE_WIDE = 10, TIP_ANCHOR_NARROW = 5, TIP_PLACE_NARROW = 10;

constexpr char16_t ROOT[] = u"\\";
constexpr char16_t PARENT_NAME[] = u"..";

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// On creation the message value is the address of the creator's parameter, not the parameter
// itself. For an entry the parameter is a record index, for the loading panel the address of its
// record.
uptr CreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}

bool DirectlyIn(const char16_t* path, const std::u16string& folder) {
    return TemplatesPathInFolder(path, folder.c_str());
}

const char16_t* LastPart(const char16_t* path) {
    return TemplatesPathLastPart(path);
}

void Assign(Array<char16_t>* out, const char16_t* text) {
    out->Clear();
    // The terminator is copied too, so the receiver can use the data as a C string. An empty text
    // still gives a count of 1.
    out->Append(text, StrLen(text) + 1);
}

// Shared by the entries of a kind and tied to the registration of the frame procedure, not to a
// single entry. Folder and template entries have separate procedures, hence separate slots.
HandleRecord* s_icons[2] = {nullptr, nullptr};  // folder entries, template entries

void OpenIcons(HandleRecord** slot) {
    // A second creation would overwrite the handle and lose the one to be closed.
    ASSERT_MSG(!*slot, "TemplatesList: the entry icons made twice");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(ICON_FILE, name);
    const u32 cell[2] = {16, 16}, image[2] = {64, 16};
    *slot = FrameImageListCreateFromFile(ICON_FORMAT, ICON_BLEND, ICON_FLAGS, cell, image, name, ICON_CELLS);
}
void CloseIcons(HandleRecord** slot) {
    // The slot stays null if the image list could not be made. Resetting it afterwards lets a
    // later registration pass the assertion in OpenIcons.
    if (*slot) HandleClose(*slot);
    *slot = nullptr;
}

// ---- Entries ----

struct Entry {
    u32 frame;
    u32 highlighted;
    u32 index;  // folder index (0 the parent entry) or template index
    // The agent the template is compared with; 0 means no comparison, and the entry then counts as
    // usable.
    u32 agent;
    u32 unusable;
    bool folder;
    std::u16string path;  // a folder's relative path with its leading backslash
};

void Paint(Entry* e, const FrameRepaintedMsg* m) {
    const FrameRect& c = m->content;
    // Vertical positions grow upwards and the fields run left, bottom, right, top. With a content
    // top of 30 the icon reaches from 10 up to 26.
    const FrameRect icon = {c.left, c.top - ICON_DOWN - ICON_SIZE, c.left + ICON_SIZE, c.top - ICON_DOWN};
    const u32 cell = !e->folder ? CELL_TEMPLATE : e->index ? CELL_FOLDER : CELL_PARENT;
    // Without an image list the entry is still drawn, with its name and frame but no icon.
    if (HandleRecord* list = s_icons[e->folder ? 0 : 1])
        FrameAddImageListItem(e->frame, &icon, list, cell, ENTRY_LAYER, nullptr);
    const char16_t* name =
        e->folder ? (e->index ? LastPart(e->path.c_str()) : PARENT_NAME) : AcctCliTemplateGetName(e->index);
    const u32 colour = e->unusable ? (e->highlighted ? COLOUR_UNUSABLE_HIGHLIGHT : COLOUR_UNUSABLE)
                                   : (e->highlighted ? COLOUR_HIGHLIGHT : COLOUR_PLAIN);
    // The right edge is held at the left edge or beyond, so an entry narrower than 20 does not
    // give an inverted rectangle.
    const FrameRect text = {c.left + NAME_LEFT, c.bottom, std::max(c.right, c.left + NAME_LEFT), c.top};
    FrameAddText(e->frame, name, -1, &text, NAME_FLAGS, -1, 0, colour, nullptr, nullptr, NAME_LAYER);
    UiArtDrawSelectionFrame(e->frame, &c, ENTRY_LAYER, e->highlighted, FrameIsMouseOver(e->frame) ? 1 : 0,
                            nullptr);
}

void Measure(Entry* e, FrameMeasure* m) {
    const char16_t* name =
        e->folder ? (e->index ? LastPart(e->path.c_str()) : PARENT_NAME) : AcctCliTemplateGetName(e->index);
    float size[2] = {0, 0};
    const FrameRect room = {0, 0, MEASURE_ROOM, MEASURE_ROOM};
    FrameMeasureText(size, e->frame, name, -1, &room, NAME_FLAGS, -1, 0, nullptr);
    // Adds the icon column that Paint leaves free before the name.
    m->result[0] = size[0] + NAME_LEFT;
    m->result[1] = std::max(size[1], ICON_SIZE + ICON_DOWN);
}

// Whether the entry's template cannot be applied to its compare agent; one that cannot be read
// cannot be applied either.
bool Unusable(const Entry* e) {
    if (!e->agent) return false;
    u32 result = 0;
    // A kind other than equipment is read as skills.
    if (AcctCliTemplateGetKind(e->index) == ACCT_TEMPLATE_KIND_EQUIPMENT) {
        EquipmentTemplate t{};
        if (!AcctCliTemplateGetEquipment(e->index, &t, &result)) return true;
        // Uses the return value, not the problem word, so equipment templates also show as
        // unusable to a controlled character that is not PvP-only.
        return !TemplatesCheckEquipment(e->agent, &t);
    }
    SkillTemplate t{};
    if (!AcctCliTemplateGetSkills(e->index, &t, &result)) return true;
    return !TemplatesCheckSkills(e->agent, &t);
}

void Recheck(Entry* e) {
    const u32 now = Unusable(e) ? 1 : 0;
    // Without a change there is neither a redraw nor a notice, so repeated messages do not cause
    // needless resorting.
    if (now == e->unusable) return;
    e->unusable = now;
    FrameClearContent(e->frame);
    // Usability is part of the sort order, so the entry asks to be moved. The notice reaches
    // ViewNotify through the selection list and the view.
    FrameNotifyParent(e->frame, TEMPLENTRY_NOTIFY_RESORT, 0, 0);
}

void SetTip(Entry* e) {
    // The record holds the agent as well as the template, so the tip has to be set again whenever
    // the agent changes.
    const TemplatesTipCreate rec = {e->index, e->agent};
    FrameSetTooltip(e->frame, 0, TemplatesTipProc, Addr(&rec), sizeof rec);
}

void PlaceTip(Entry* e) {
    float size[2] = {0, 0};
    FrameGetGeometry(e->frame, nullptr, size, nullptr, nullptr);
    // The place depends on the entry's current width, which is why it is worked out on layout: 250
    // takes the wide placement, 249 the narrow one.
    if (size[0] >= TIP_WIDE) {
        const float offset[2] = {TIP_WIDE, 0};
        FrameSetTooltipAnchor(e->frame, TIP_ANCHOR_WIDE, TIP_PLACE_WIDE, offset);
    } else {
        const float offset[2] = {0, 0};
        FrameSetTooltipAnchor(e->frame, TIP_ANCHOR_NARROW, TIP_PLACE_NARROW, offset);
    }
}

// Serves both kinds of entry. Registration messages handle the shared icons, creation makes the
// entry's object, and what follows needs that object. The list learns about an entry only through
// the CTL_TEMPLENTRY messages answered here and the notices sent to the parent.
u32 EntryProc(const FrameMsg* msg, uptr value, uptr out, bool folder) {
    Entry* e = GmFrameObject<Entry>(msg);
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            OpenIcons(&s_icons[folder ? 0 : 1]);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            CloseIcons(&s_icons[folder ? 0 : 1]);
            return 0;
        case FRAME_MSG_CREATE: {
            e = GmFrameObjectNew<Entry>(msg);
            e->frame = msg->frameId;
            e->folder = folder;
            e->index = u32(CreateParam(value));
            if (folder) {
                // The stored path gets a leading backslash: folder path a\b becomes \a\b, which
                // Navigate turns into the current folder by adding a closing one. The parent
                // entry, index 0, has no path.
                if (e->index) e->path = std::u16string(ROOT) + AcctCliTemplateFolderPath(e->index);
                // Folder entries leave here and so get no tip and no subscriptions.
                return 0;
            }
            ASSERT_MSG(e->index, "TemplatesList: a template entry without a template");
            SetTip(e);
            // A changed template and a change of the agent's professions can both alter whether
            // the template applies; the two messages lead to Recheck.
            FrameSubscribe(e->frame, UI_MSG_TEMPLATE_CHANGED);
            FrameSubscribe(e->frame, UI_MSG_PROFESSION_BITS);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Entry>(msg);
            return 0;
        default:
            break;
    }
    // Without an object, before creation or after destruction, nothing below may run.
    if (!e) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m && (m->mask & 1)) Paint(e, m);
            return 0;
        }
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = ENTRY_INSETS;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            FrameNotifyParent(e->frame, CTL_SELLIST_CHILD_NOTIFY_WANTS, 0, 0);
            // With the flag set, the press also sends the notice that ViewNotify answers by
            // entering the folder or by reporting the template as chosen.
            if (m && m->flag && FrameIsValid(e->frame)) FrameNotifyParent(e->frame, CTL_NOTIFY_THIRD, 1, 0);
            return 0;
        }
        case FRAME_MSG_HOVER:
            // Paint reads the mouse-over state while drawing, so the old drawing has to be dropped
            // when that state changes.
            FrameClearContent(e->frame);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (!e->folder) PlaceTip(e);
            return 0;
        case FRAME_MSG_MEASURE:
            if (value) Measure(e, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        case CTL_SELLIST_CHILD_DESELECT:
        case CTL_SELLIST_CHILD_SELECT:
            e->highlighted = msg->code == CTL_SELLIST_CHILD_SELECT ? 1 : 0;
            FrameClearContent(e->frame);
            return 0;
        case CTL_TEMPLENTRY_IS_FOLDER:
            return e->folder ? 1 : 0;
        case CTL_TEMPLENTRY_GET_NAME:
            // A folder answers with its whole relative path, not just its last part, because
            // Navigate builds the new current folder from it. The parent entry answers with two
            // dots.
            if (out)
                Assign(reinterpret_cast<Array<char16_t>*>(out),
                       e->folder ? (e->index ? e->path.c_str() : PARENT_NAME)
                                 : AcctCliTemplateGetName(e->index));
            return 0;
        case CTL_TEMPLENTRY_GET_WORD:
            // The word's meaning depends on the kind: for a folder it is the index, where 0 marks
            // the parent entry; for a template it is the unusable flag. Ask for the kind first.
            return e->folder ? e->index : e->unusable;
        case CTL_TEMPLENTRY_SET_AGENT:
            if (e->folder) return 0;
            // Stored before the two calls below, which both read it.
            e->agent = u32(value);
            SetTip(e);
            Recheck(e);
            return 0;
        case UI_MSG_TEMPLATE_CHANGED:
            if (!e->folder && u32(value) == e->index) Recheck(e);
            return 0;
        case UI_MSG_PROFESSION_BITS: {
            const auto* m = reinterpret_cast<const u32*>(value);
            // The first word of the message is the agent it concerns; entries compared with
            // another agent, or with none, ignore it.
            if (!e->folder && m && e->agent && m[0] == e->agent) Recheck(e);
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

std::u16string NameOf(u32 entry) {
    Array<char16_t> name;
    FrameSendMsg(entry, CTL_TEMPLENTRY_GET_NAME, 0, Addr(&name));
    // A frame that does not answer leaves the array empty, which becomes an empty name.
    return name.Count() ? std::u16string(name.Data()) : std::u16string();
}

// ---- List ----

struct List {
    u32 frame;
    std::u16string folder = ROOT;
    u32 agent;
    // Starting with no type makes the first SetType to a real type load the templates.
    u32 type = TEMPLATE_TYPE_NONE;
    bool quiet;  // the list's own unload and load: their messages are answered by the reload
    // This counter and the next are reported through TemplatesListStateOf, which lets a test tell
    // how often the list was rebuilt and sorted.
    u32 rebuilds;
    u32 sorts;
};

u32 Entries(const List* l) {
    // The entries are children of the view's content, not of the list frame. The result is 0 when
    // there is no view, and callers have to allow for that.
    const u32 view = FrameGetChild(l->frame, TEMPLLIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

bool Loadable(const List* l) {
    return l->type == TEMPLATE_TYPE_SKILLS || l->type == TEMPLATE_TYPE_EQUIPMENT;
}

void SetPathLabel(List* l) {
    const u32 label = FrameGetChild(l->frame, TEMPLLIST_PATH);
    if (!label) return;
    if (!Loadable(l)) {
        CtlTextSetText(label, TextMake(TEXT_NOTHING));
        return;
    }
    char16_t root[PATH_MAX_CHARS];
    AcctCliTemplateRootPath(l->type, root);
    // The folder's own leading backslash separates it from the root path.
    const std::u16string full = std::u16string(root) + l->folder;
    CtlTextSetText(label,
                   TextMakeArgs(TEXT_LITERAL, TEXT_ARG_STR1, TextUserText(full.c_str()), TEXT_ARG_END));
}

void AddTemplate(List* l, u32 entries, u32 id) {
    // A template already listed is not added twice, for example when an added message arrives for
    // an entry that a rebuild has just made.
    if (FrameGetChild(entries, TemplatesListTemplateChild(id))) return;
    // Creation passes only the record id, so the agent follows in a message of its own; until then
    // the entry counts as usable.
    if (const u32 f =
            CtlFrameListAdd(entries, 0, TemplatesListTemplateChild(id), TemplatesListTemplateProc, id))
        FrameSendMsg(f, CTL_TEMPLENTRY_SET_AGENT, l->agent, 0);
}

u32 SelectedChild(u32 entries, bool* any) {
    u32 child = 0;
    *any = entries && CtlSelListGetSelection(entries, &child);
    return child;
}

// The entries of the current folder, sorted once. A reload finds its selection by name instead:
// the store numbers the records anew.
void Rebuild(List* l, bool keepSelection = true) {
    // Callers have to make sure the templates are loaded; while they are still loading, the list
    // waits for the loaded message.
    ASSERT(Loadable(l) && AcctCliTemplatesLoaded(l->type));
    const u32 entries = Entries(l);
    if (!entries) return;
    ++l->rebuilds;
    bool had = false;
    // Read before the clear, which takes the selection away with the entries.
    const u32 remembered = SelectedChild(entries, &had);
    had = had && keepSelection;
    // Sorting is off while entries are added, so that they are put in order once, when the
    // procedure is set again below.
    CtlFrameListSetSortProc(entries, nullptr);
    FrameSendMsg(entries, CTL_FRAMELIST_CLEAR, 0, 0);
    // The root has no parent, so the entry for going up is made only below it.
    if (l->folder.size() > 1)
        CtlFrameListAdd(entries, 0, TemplatesListFolderChild(0), TemplatesListFolderProc, 0);
    // The cursor also serves as the id of the record found, and it is 0 only before the first
    // step.
    for (u32 cursor = 0; AcctCliTemplateFolderEnum(l->type, &cursor);)
        if (DirectlyIn(AcctCliTemplateFolderPath(cursor), l->folder))
            CtlFrameListAdd(entries, 0, TemplatesListFolderChild(cursor), TemplatesListFolderProc, cursor);
    for (u32 cursor = 0; AcctCliTemplateEnum(l->type, ACCT_TEMPLATE_LOCATION_FILE, &cursor);)
        if (DirectlyIn(AcctCliTemplateGetPath(cursor), l->folder)) AddTemplate(l, entries, cursor);
    ++l->sorts;
    CtlFrameListSetSortProc(entries, TemplatesListCompare);
    // After a change of folder the old child id may be missing from the new entries; then nothing
    // is selected.
    if (had && FrameGetChild(entries, remembered)) CtlSelListSelect(entries, remembered);
}

void Navigate(List* l, u32 entry) {
    if (!FrameSendMsg(entry, CTL_TEMPLENTRY_IS_FOLDER, 0, 0)) return;
    // Copied before the rebuild, which clears the entry that the name came from.
    const std::u16string name = NameOf(entry);
    if (!FrameSendMsg(entry, CTL_TEMPLENTRY_GET_WORD, 0, 0)) {
        if (l->folder.size() <= 1) return;
        const size_t before = l->folder.rfind(u'\\', l->folder.size() - 2);
        l->folder.resize(before == std::u16string::npos ? 1 : before + 1);
    } else {
        l->folder = name + u"\\";
    }
    SetPathLabel(l);
    // If the templates are not loaded yet, only the folder and its label change; the loaded
    // message brings the rebuild.
    if (Loadable(l) && AcctCliTemplatesLoaded(l->type)) Rebuild(l);
}

void MakeWaitPanel(List* l) {
    // There is one panel at a time, so a reload while the previous load is still running keeps the
    // panel already shown.
    if (FrameGetChild(l->frame, TEMPLLIST_WAIT)) return;
    const TemplatesWaitCreate rec = {l->type, 0};
    if (const u32 panel =
            FrameCreate(l->frame, WAIT_STYLE, TEMPLLIST_WAIT, TemplatesWaitProc, Addr(&rec), nullptr))
        FrameSetLayer(panel, WAIT_LAYER);
}

// The selected entry by its name, so that the same file is found again under its new record id.
struct Remembered {
    bool any = false;
    bool isTemplate = false;
    std::u16string path;
};

Remembered Remember(const List* l) {
    Remembered r;
    // If there is no view this is 0, and SelectedChild then reports no selection.
    const u32 entries = Entries(l);
    bool any = false;
    const u32 child = SelectedChild(entries, &any);
    if (!any) return r;
    r.any = true;
    // The low bit of a child id tells templates from folders, the rest is the record id: child 15
    // is template 7, child 14 is folder 7.
    r.isTemplate = child & 1;
    if (r.isTemplate)
        r.path = AcctCliTemplateGetPath(child / 2);
    else if (const u32 f = FrameGetChild(entries, child))
        r.path = NameOf(f);
    return r;
}

void Reselect(const List* l, const Remembered& r) {
    const u32 entries = Entries(l);
    if (!r.any || !entries) return;
    for (u32 f = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); f;
         f = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, f)) {
        const u32 child = FrameGetChildId(f);
        // The kind has to match as well as the name, since a folder and a template could answer
        // with the same text.
        if (bool(child & 1) != r.isTemplate) continue;
        const std::u16string path =
            r.isTemplate ? std::u16string(AcctCliTemplateGetPath(child / 2)) : NameOf(f);
        // Case does not count, as in TemplatesPathInFolder. The first match is selected and ends
        // the search.
        if (StrCmpI(path.c_str(), r.path.c_str()) == 0) {
            CtlSelListSelect(entries, child);
            return;
        }
    }
}

void Reload(List* l) {
    if (!Loadable(l)) return;
    // Has to come before the unload: the selection's path is read from records that are about to
    // go.
    const Remembered selected = Remember(l);
    // Covers both calls, so that messages sent during them do not touch the entries. The current
    // folder is kept through the reload.
    l->quiet = true;
    AcctCliTemplatesUnload(l->type);
    AcctCliTemplatesLoad(l->type);
    l->quiet = false;
    SetPathLabel(l);
    // The load may be finished at once or come later. In the first case the entries are rebuilt
    // here; in the second the panel stays until UiMessage gets the loaded message.
    if (AcctCliTemplatesLoaded(l->type)) {
        if (const u32 panel = FrameGetChild(l->frame, TEMPLLIST_WAIT)) FrameDestroy(panel);
        // Child ids from before the reload may now mean other records, so Rebuild must not restore
        // the selection by id; Reselect does it by path.
        Rebuild(l, false);
        Reselect(l, selected);
    } else {
        MakeWaitPanel(l);
    }
}

void SetType(List* l, u32 type) {
    ASSERT_MSG(type <= TEMPLATE_TYPE_NONE, "TemplatesList: no such template type");
    // Setting the same type again does nothing: it neither reloads nor returns to the root folder.
    if (type == l->type) return;
    // The panel belongs to the load of the old type, whose loaded message will be ignored from now
    // on.
    if (const u32 panel = FrameGetChild(l->frame, TEMPLLIST_WAIT)) FrameDestroy(panel);
    l->type = type;
    // A folder of one type need not exist for the other, so the list starts at the root again.
    l->folder = ROOT;
    if (type == TEMPLATE_TYPE_NONE) {
        if (const u32 entries = Entries(l)) FrameSendMsg(entries, CTL_FRAMELIST_CLEAR, 0, 0);
        SetPathLabel(l);
        return;
    }
    Reload(l);
}

TemplatesListSelection Selection(const List* l) {
    bool any = false;
    const u32 child = SelectedChild(Entries(l), &any);
    // No selection is reported as a template with index 0, which no template entry has. This keeps
    // it apart from the parent entry, a folder with index 0.
    if (!any) return {0, 1};
    return {child / 2, child & 1};
}

void Select(List* l, const TemplatesListSelection* s) {
    const u32 entries = Entries(l);
    if (!entries) return;
    u32 child = 0;
    bool found = false;
    // Three cases: an index picks that record; index 0 as a folder picks the parent entry below
    // the root; null or index 0 as a template picks nothing. An entry that is not in the list
    // clears the selection too.
    if (s && s->index) {
        child = s->isTemplate ? TemplatesListTemplateChild(s->index) : TemplatesListFolderChild(s->index);
        found = FrameGetChild(entries, child) != 0;
    } else if (s && !s->isTemplate && l->folder.size() > 1) {
        child = TemplatesListFolderChild(0);
        found = FrameGetChild(entries, child) != 0;
    }
    if (found)
        CtlSelListSelect(entries, child);
    else
        CtlSelListClear(entries);
}

u32 Open(List* l) {
    const TemplatesListSelection s = Selection(l);
    // The result 1 also covers an empty selection, which Selection reports as a template with
    // index 0. A caller that gets 1 still has to look at the index. A folder is entered here and
    // gives 0.
    if (s.isTemplate) return 1;
    if (const u32 entry = FrameGetChild(Entries(l), TemplatesListFolderChild(s.index))) Navigate(l, entry);
    return 0;
}

void SetAgent(List* l, u32 agent) {
    if (agent == l->agent) return;
    // Stored even when there are no entries yet, because AddTemplate hands it to those made later.
    l->agent = agent;
    const u32 entries = Entries(l);
    if (!entries) return;
    Array<u32> templates;
    // The entries are gathered before a message is sent: a new agent can make an entry ask for
    // resorting, which must not happen in the middle of this walk.
    for (u32 f = FrameGetRelative(entries, FRAME_REL_FIRST_CREATED, 0); f;
         f = FrameGetRelative(entries, FRAME_REL_NEXT_CREATED, f))
        if (FrameGetChildId(f) & 1) templates.Push(f);
    for (u32 f : templates)
        if (FrameIsValid(f)) FrameSendMsg(f, CTL_TEMPLENTRY_SET_AGENT, agent, 0);
}

// What the selection list tells, through the view.
void ViewNotify(List* l, const FrameNotify* n) {
    const u32 entries = Entries(l);
    switch (n->code) {
        case CTL_SELLIST_NOTIFY_SELECTED: {
            const u32 child = u32(n->arg);
            const TemplatesListSelection s = {child / 2, child & 1};
            FrameNotifyParent(l->frame, TEMPLLIST_NOTIFY_SELECTED, 0, Addr(&s));
            return;
        }
        case CTL_SELLIST_NOTIFY_CLEARED: {
            const u32 child = u32(n->arg);
            // Only a template is reported as left; deselecting a folder entry stays within the
            // list.
            if (child & 1) FrameNotifyParent(l->frame, TEMPLLIST_NOTIFY_LEFT, child / 2, 0);
            return;
        }
        case CTL_FRAMELIST_NOTIFY_CHILD: {
            const auto* entry = reinterpret_cast<const FrameNotify*>(n->arg);
            if (!entry) return;
            if (entry->code == TEMPLENTRY_NOTIFY_RESORT) {
                // The child is looked up again, since the notice names it only by id.
                if (entries && FrameGetChild(entries, entry->childId))
                    CtlFrameListResortChild(entries, entry->childId);
                return;
            }
            if (entry->code != CTL_NOTIFY_THIRD) return;
            if (entry->childId & 1) {
                // The parent receives the whole child id here, 15 for template 7, whereas the left
                // notice above carries the record id 7.
                FrameNotifyParent(l->frame, TEMPLLIST_NOTIFY_CHOSEN, entry->childId, 0);
                return;
            }
            if (const u32 f = entries ? FrameGetChild(entries, entry->childId) : 0) {
                Navigate(l, f);
                // Sent after the folder has changed, with 0 in place of a template, so that the
                // parent knows no template of the old folder is current.
                FrameNotifyParent(l->frame, TEMPLLIST_NOTIFY_LEFT, 0, 0);
            }
            return;
        }
        default:
            return;
    }
}

void UiMessage(List* l, u32 code, uptr value) {
    // During Reload's own unload and load the entries are left alone, and without a type there is
    // nothing to keep up to date.
    if (l->quiet || !Loadable(l)) return;
    const u32 entries = Entries(l);
    switch (code) {
        case UI_MSG_TEMPLATE_ADDED: {
            const u32 id = u32(value);
            // Shown only where it lies: a template saved into another folder waits for that folder.
            if (entries && AcctCliTemplateGetKind(id) == l->type &&
                DirectlyIn(AcctCliTemplateGetPath(id), l->folder))
                AddTemplate(l, entries, id);
            return;
        }
        case UI_MSG_TEMPLATE_REMOVED: {
            const u32 child = TemplatesListTemplateChild(u32(value));
            // A template that is not listed, because it lies in another folder or is of the other
            // type, has no child here and is passed over.
            if (entries && FrameGetChild(entries, child))
                FrameSendMsg(entries, CTL_FRAMELIST_REMOVE, child, 0);
            return;
        }
        case UI_MSG_TEMPLATES_LOADED:
            // A finished load of the other type does not concern this list.
            if (u32(value) != l->type) return;
            // The fade is asked to destroy the panel, so it needs no further care; the entries are
            // rebuilt without waiting for it.
            if (const u32 panel = FrameGetChild(l->frame, TEMPLLIST_WAIT))
                FrameFade(panel, FADE_DESTROY, 1, 0, WAIT_FADE);
            if (AcctCliTemplatesLoaded(l->type)) Rebuild(l);
            return;
        default:
            return;
    }
}

float Measured(u32 f, float width, float height, int axis) {
    float size[2] = {0, 0};
    const float offered[2] = {width, height};
    FrameCalcSize(size, f, offered);
    // Axis 0 is the width and 1 the height.
    return size[axis];
}

void Layout(List* l, float w, float h) {
    // Works down from the top edge: half a line, the label, another half line, then the view. With
    // a height of 200, a text height of 20 and a label of 20, the label sits at 170 and the view
    // gets 160. The clamps to 0 keep positions and heights from going negative in a small window.
    const float half = FrameGetTextHeight(l->frame) * 0.5f;
    float top = h - half;
    if (const u32 label = FrameGetChild(l->frame, TEMPLLIST_PATH)) {
        const float lh = Measured(label, w, top, 1);
        const float pos[2] = {0, std::max(top - lh, 0.0f)}, size[2] = {w, lh};
        FrameSetRect(label, pos, size);
        top -= lh;
    }
    top -= half;
    if (const u32 view = FrameGetChild(l->frame, TEMPLLIST_VIEW)) {
        const float pos[2] = {0, 0}, size[2] = {w, std::max(top, 0.0f)};
        FrameSetRect(view, pos, size);
    }
    if (const u32 panel = FrameGetChild(l->frame, TEMPLLIST_WAIT)) {
        // The loading panel covers the whole content, label included.
        const float pos[2] = {0, 0}, size[2] = {w, h};
        FrameSetRect(panel, pos, size);
    }
}

void MeasureList(List* l, FrameMeasure* m) {
    const float line = FrameGetTextHeight(l->frame);
    float label = 0;
    if (const u32 f = FrameGetChild(l->frame, TEMPLLIST_PATH)) label = Measured(f, m->width, m->height, 1);
    float size[2] = {0, 0};
    if (const u32 view = FrameGetChild(l->frame, TEMPLLIST_VIEW)) {
        // Offers the view the height that Layout would leave it: the two half lines and the label
        // are taken off, so 200 becomes 160 with a line and a label of 20 each.
        const float offered[2] = {m->width, std::max(m->height - line - label, 0.0f)};
        FrameCalcSize(size, view, offered);
    }
    m->result[0] = size[0];
    m->result[1] = size[1];
}

void Create(const FrameMsg* msg) {
    List* l = GmFrameObjectNew<List>(msg);
    l->frame = msg->frameId;
    if (const u32 view = FrameCreate(l->frame, VIEW_STYLE, TEMPLLIST_VIEW, UiCtlViewProc, 0, nullptr)) {
        // The entries live in a selection list inside the view, so its notices reach
        // TemplatesListProc under the view's child id.
        CtlViewSetContent(view, 0, CtlSelListProc, 0);
        FramePushHandler(view, UiCtlBackgroundProc, 0);
        CtlFrameListSetSortProc(CtlViewGetContent(view), TemplatesListCompare);
    }
    if (const u32 label = FrameCreate(l->frame, PATH_STYLE, TEMPLLIST_PATH, CtlTextProc, 0, nullptr))
        FrameSetTextStyle(label, PATH_TEXT_STYLE);
    // These three messages end in UiMessage, which keeps the entries in step with the template
    // store.
    for (u32 code : {u32{UI_MSG_TEMPLATE_ADDED}, u32{UI_MSG_TEMPLATE_REMOVED}, u32{UI_MSG_TEMPLATES_LOADED}})
        FrameSubscribe(l->frame, code);
}

}  // namespace

// Answers 1 when the first entry belongs after the second and 0 otherwise, ties included. The
// order is the parent entry, folders by name, usable templates by name, then unusable ones.
u32 TemplatesListCompare(u32 a, u32 b) {
    const bool fa = FrameSendMsg(a, CTL_TEMPLENTRY_IS_FOLDER, 0, 0) != 0;
    const bool fb = FrameSendMsg(b, CTL_TEMPLENTRY_IS_FOLDER, 0, 0) != 0;
    if (fa != fb) return fa ? 0 : 1;
    const u32 wa = FrameSendMsg(a, CTL_TEMPLENTRY_GET_WORD, 0, 0);
    const u32 wb = FrameSendMsg(b, CTL_TEMPLENTRY_GET_WORD, 0, 0);
    if (fa) {
        if (!wa || !wb) return wa && !wb ? 1 : 0;  // the parent entry first
    } else if (wa != wb) {
        return wa ? 1 : 0;  // unusable after usable
    }
    // Folders answer with whole paths, so only the last parts are compared. Both strings must stay
    // alive during the comparison, because LastPart points into them.
    const std::u16string na = NameOf(a), nb = NameOf(b);
    return CtlTextSelectableCompare(LastPart(na.c_str()), LastPart(nb.c_str())) > 0 ? 1 : 0;
}

u32 TemplatesListFolderProc(const FrameMsg* msg, uptr value, uptr out) {
    return EntryProc(msg, value, out, true);
}

u32 TemplatesListTemplateProc(const FrameMsg* msg, uptr value, uptr out) {
    return EntryProc(msg, value, out, false);
}

// Creation and destruction are handled first, since the rest needs the list's object. After that,
// entry notices go to ViewNotify, template store messages to UiMessage, and the CTL_TEMPLLIST
// messages are the interface for the owning window.
u32 TemplatesListProc(const FrameMsg* msg, uptr value, uptr out) {
    List* l = GmFrameObject<List>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<List>(msg);
            return 0;
        default:
            break;
    }
    if (!l) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Notices from other children, such as the label and the loading panel, are dropped.
            if (n && n->childId == TEMPLLIST_VIEW) ViewNotify(l, n);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (m) Layout(l, m->contentWidth, m->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            if (value) MeasureList(l, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        case CTL_TEMPLLIST_GET_FOLDER:
            if (out) Assign(reinterpret_cast<Array<char16_t>*>(out), l->folder.c_str());
            return 0;
        case CTL_TEMPLLIST_GET_SELECTION:
            if (out) *reinterpret_cast<TemplatesListSelection*>(out) = Selection(l);
            return 0;
        case CTL_TEMPLLIST_OPEN:
            return Open(l);
        case CTL_TEMPLLIST_RELOAD:
            Reload(l);
            return 0;
        case CTL_TEMPLLIST_SELECT:
            // A null value is allowed and clears the selection.
            Select(l, reinterpret_cast<const TemplatesListSelection*>(value));
            return 0;
        case CTL_TEMPLLIST_SET_AGENT:
            SetAgent(l, u32(value));
            return 0;
        case CTL_TEMPLLIST_SET_TYPE:
            SetType(l, u32(value));
            return 0;
        case UI_MSG_TEMPLATE_ADDED:
        case UI_MSG_TEMPLATE_REMOVED:
        case UI_MSG_TEMPLATES_LOADED:
            UiMessage(l, msg->code, value);
            return 0;
        case STATE_FOR_TEST:
            if (out)
                *reinterpret_cast<TemplatesListState*>(out) = {l->type, l->agent, l->folder, l->rebuilds,
                                                               l->sorts};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

u32 TemplatesWaitProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const auto* rec = reinterpret_cast<const TemplatesWaitCreate*>(CreateParam(value));
            // The panel keeps no object of its own; the record is looked at here and not stored.
            ASSERT_MSG(rec && rec->type <= TEMPLATE_TYPE_EQUIPMENT, "TemplatesWait: no such template type");
            FramePushHandler(msg->frameId, UiCtlTipProc, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

bool TemplatesPathInFolder(const char16_t* path, const char16_t* folder) {
    ASSERT(path && folder && folder[0] == u'\\');
    // The part of the path that has to match. For the root this is 0, so the comparison below is
    // skipped.
    const u32 prefix = StrLen(folder) - 1;  // without the leading backslash
    // Something has to remain after the folder's part, so an empty path is not in the root.
    if (StrLen(path) <= prefix) return false;
    if (prefix && StrCmpI(path, folder + 1, prefix) != 0) return false;
    return !StrChr(path + prefix, u'\\');
}

const char16_t* TemplatesPathLastPart(const char16_t* path) {
    const char16_t* slash = StrChrRev(path, u'\\');
    // Points into the given string and lives no longer than it does. A path without a backslash is
    // returned whole, and one that ends in a backslash gives an empty name.
    return slash ? slash + 1 : path;
}

u32 TemplatesListEntries(u32 list) {
    const u32 view = FrameGetChild(list, TEMPLLIST_VIEW);
    return view ? CtlViewGetContent(view) : 0;
}

TemplatesListState TemplatesListStateOf(u32 list) {
    // Initialised first, so a frame that does not answer the message gives an empty state.
    TemplatesListState s{};
    FrameSendMsg(list, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}
