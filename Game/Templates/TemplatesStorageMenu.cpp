// The template storage menu and the art of its button and entries.
#include "Game/Templates/TemplatesStorageMenu.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Acct/AcctCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs a drop-down button whose list offers the template windows that fit the menu's type and
// agent. The drop menu reports that its list has opened, Fill adds the entries, and a chosen entry
// goes to Choose, which broadcasts the message for its window. The menu subscribes to those same
// messages, so a window opening or closing comes back through WindowChanged and clears the list.
// The entry procedure draws the button and the icons from image lists shared in s_art, which exist
// from its registration to its unregistration.
constexpr u32 STATE_FOR_TEST = 0xFFF1;
constexpr u32 DROP_STYLE = 0x280;
constexpr u32 CODE_GROWTH = 128;
constexpr u32 INSTANCE_COMBAT = 1;
constexpr u32 BUTTON_VALUE = 0;
// Bounds the icon index: value 4 uses cells 8 and 9, the last two of the ten icon cells in ART.
constexpr u32 VALUE_LAST = 4;
constexpr float ENTRY_SIZE = 23;

// The text id of an entry's label, and the value its toggle box receives, from which Paint works
// out the icon cell.
struct EntryKind {
    u32 label;
    u32 icon;
};
// By entry id: code, load, manage, save.
constexpr EntryKind ENTRIES[4] = {{59953, 4}, {54455, 1}, {54456, 3}, {54457, 2}};

struct ArtList {
    UiSkinListArt art;
    u32 cells;
    u32 format, blend, flags;
};
// The order must follow the TEMPLMENU_ART_ values, since an entry's index here is also its index
// in s_art.
constexpr ArtList ART[3] = {
    {UI_ART_TEMPLATE_MENU_BACKGROUNDS, 2, 19, 7, 18},
    {UI_ART_TEMPLATE_MENU_ICONS, 10, 19, 7, 18},
    {UI_ART_TEMPLATE_MENU_HOVER, 1, 21, 14, 0x100000},
};
// Shared by the button and the entries of all menus. The registration handler owns the handles,
// and Paint draws nothing while a list is null.
HandleRecord* s_art[3] = {};

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

struct Menu {
    u32 frame;
    u32 agent;
    // Until a type is set the list offers the manage entry alone.
    u32 type = TEMPLATE_TYPE_NONE;
    u32 fills;
};

u32 Drop(const Menu* m) {
    return FrameGetChild(m->frame, TEMPLMENU_DROP);
}

// An open list is emptied and filled again; a closed one stays closed.
void Refresh(const Menu* m) {
    // Clearing is all that happens here; entries are added in Fill, which runs when the drop menu
    // reports its list as opened.
    if (const u32 drop = Drop(m)) FrameSendMsg(drop, CTL_DROPMENU_CLEAR, 0, 0);
}

bool IsOpen(u32 kind) {
    // Starts at 0, so a window kind that no receiver answers for counts as closed.
    u32 open = 0;
    FrameBroadcast(TEMPLATES_UI_IS_OPEN, kind, Addr(&open));
    return open != 0;
}

void Add(u32 drop, u32 entry, u32 kind) {
    bool disabled = IsOpen(kind);
    // In a combat instance loading is disabled even while the load window is closed; the other
    // entries depend on their window alone.
    if (entry == TEMPLMENU_ENTRY_LOAD && TemplatesWorldNow().instanceType() == INSTANCE_COMBAT)
        disabled = true;
    // The item points to the info and the info to this icon, all of them locals, so the addresses
    // hold only until Add returns. The load entry, 1, gets label 54455 and icon 1.
    const u32 icon = ENTRIES[entry].icon;
    const UiCtlDropMenuEntryInfo info = {entry, TemplatesStorageMenuEntryProc, Addr(&icon),
                                         TextMake(ENTRIES[entry].label)};
    const UiCtlDropMenuItem item = {entry, nullptr, Addr(&info)};
    FrameSendMsg(drop, disabled ? CTL_DROPMENU_ADD_DISABLED : CTL_DROPMENU_ADD, Addr(&item), 0);
}

void Fill(Menu* m, u32 drop) {
    ++m->fills;
    // Skills (0) and equipment (1) have templates to load; none (2) fails the test.
    if (m->type <= TEMPLATE_TYPE_EQUIPMENT) AcctCliTemplatesLoad(m->type);
    if (m->type == TEMPLATE_TYPE_NONE) {
        Add(drop, TEMPLMENU_ENTRY_MANAGE, TEMPLATE_WINDOW_MANAGE);
        return;
    }
    const bool skills = m->type == TEMPLATE_TYPE_SKILLS;
    // Loading and saving need an agent. With one, the list runs load, save, manage, code; without
    // one, just manage and code.
    if (m->agent) {
        Add(drop, TEMPLMENU_ENTRY_LOAD,
            skills ? TEMPLATE_WINDOW_LOAD_SKILLS : TEMPLATE_WINDOW_LOAD_EQUIPMENT);
        Add(drop, TEMPLMENU_ENTRY_SAVE,
            skills ? TEMPLATE_WINDOW_SAVE_SKILLS : TEMPLATE_WINDOW_SAVE_EQUIPMENT);
    }
    Add(drop, TEMPLMENU_ENTRY_MANAGE, TEMPLATE_WINDOW_MANAGE);
    Add(drop, TEMPLMENU_ENTRY_CODE, skills ? TEMPLATE_WINDOW_CODE_SKILLS : TEMPLATE_WINDOW_CODE_EQUIPMENT);
}

void Choose(const Menu* m, u32 entry) {
    switch (entry) {
        case TEMPLMENU_ENTRY_CODE: {
            // This record starts with agent, then type, while the load and save records start with
            // type. WindowChanged reads the words by position and depends on both orders.
            TemplatesCodeRecord r{m->agent, m->type, Array<char16_t>(CODE_GROWTH), nullptr};
            FrameBroadcast(TEMPLATES_UI_OPEN_CODE, Addr(&r), 0);
            return;
        }
        case TEMPLMENU_ENTRY_LOAD: {
            const TemplatesOpenRecord r = {m->type, m->agent};
            FrameBroadcast(TEMPLATES_UI_OPEN_LOAD, Addr(&r), 0);
            return;
        }
        case TEMPLMENU_ENTRY_MANAGE: {
            const u32 type = m->type;
            FrameBroadcast(TEMPLATES_UI_OPEN_MANAGE, Addr(&type), 0);
            return;
        }
        case TEMPLMENU_ENTRY_SAVE: {
            // With an agent the save window builds the template itself; the rest stays zero.
            TemplatesSaveRecord r{};
            r.type = m->type;
            r.agent = m->agent;
            FrameBroadcast(TEMPLATES_UI_OPEN_SAVE, Addr(&r), 0);
            return;
        }
        default:
            FATAL("TemplatesStorageMenu: no such entry");
    }
}

// The manage window belongs to neither type and gives false, so the caller tests for it
// separately.
bool KindOfType(u32 kind, u32 type) {
    switch (kind) {
        case TEMPLATE_WINDOW_CODE_SKILLS:
        case TEMPLATE_WINDOW_LOAD_SKILLS:
        case TEMPLATE_WINDOW_SAVE_SKILLS:
            return type == TEMPLATE_TYPE_SKILLS;
        case TEMPLATE_WINDOW_CODE_EQUIPMENT:
        case TEMPLATE_WINDOW_LOAD_EQUIPMENT:
        case TEMPLATE_WINDOW_SAVE_EQUIPMENT:
            return type == TEMPLATE_TYPE_EQUIPMENT;
        default:
            return false;
    }
}

// A template window opened or closed.
void WindowChanged(const Menu* m, u32 code, uptr value) {
    // A pointer only for the open messages. On close the value is the window kind itself, so these
    // words must not be read there.
    const auto* words = reinterpret_cast<const u32*>(value);
    switch (code) {
        case TEMPLATES_UI_CLOSE:
            // The manage entry stands in every list, so its closing concerns a menu of any type;
            // the other windows matter to menus of their own type.
            if (u32(value) == TEMPLATE_WINDOW_MANAGE || KindOfType(u32(value), m->type)) Refresh(m);
            return;
        case TEMPLATES_UI_OPEN_LOAD:
        case TEMPLATES_UI_OPEN_SAVE:
            // The load record and the save record both have the type as their first word.
            if (words && words[0] == m->type) Refresh(m);
            return;
        case TEMPLATES_UI_OPEN_MANAGE:
            Refresh(m);
            return;
        case TEMPLATES_UI_OPEN_CODE:
            // The record leads with the agent.
            if (words && words[1] == m->type) Refresh(m);
            return;
        default:
            return;
    }
}

void Create(const FrameMsg* msg) {
    Menu* m = GmFrameObjectNew<Menu>(msg);
    m->frame = msg->frameId;
    // Static, because the drop menu is handed its address and a local would be gone once Create
    // returns.
    static constexpr u32 BUTTON = BUTTON_VALUE;
    const UiCtlDropMenuParam param = {TemplatesStorageMenuEntryProc, Addr(&BUTTON)};
    FrameCreate(m->frame, DROP_STYLE, TEMPLMENU_DROP, UiCtlDropMenuProc, Addr(&param), nullptr);
    // The same five codes are handled in TemplatesStorageMenuProc, so a message added to one place
    // needs the other.
    for (u32 code : {u32{TEMPLATES_UI_CLOSE}, u32{TEMPLATES_UI_OPEN_LOAD}, u32{TEMPLATES_UI_OPEN_MANAGE},
                     u32{TEMPLATES_UI_OPEN_SAVE}, TEMPLATES_UI_OPEN_CODE})
        FrameSubscribe(m->frame, code);
}

void Paint(u32 frame, const FramePaint* p) {
    HandleRecord* list = nullptr;
    u32 cell = 0;
    switch (p->word0) {
        case UI_TOGGLE_PART_ON:
            list = s_art[TEMPLMENU_ART_BACKGROUNDS];
            cell = 1;
            break;
        case UI_TOGGLE_PART_OFF:
            list = s_art[TEMPLMENU_ART_BACKGROUNDS];
            cell = 0;
            break;
        case UI_TOGGLE_PART_HOT:
            list = s_art[TEMPLMENU_ART_HOVER];
            cell = 0;
            break;
        case UI_TOGGLE_PART_FILL_ON:
        case UI_TOGGLE_PART_FILL_OFF:
            ASSERT_MSG(p->word1 <= VALUE_LAST, "TemplatesStorageMenuEntry: no such icon");
            list = s_art[TEMPLMENU_ART_ICONS];
            // Two cells an icon, off before on: value 3 uses cell 6 when off and cell 7 when on.
            cell = 2 * p->word1 + (p->word0 == UI_TOGGLE_PART_FILL_ON ? 1 : 0);
            break;
        default:
            return;
    }
    if (list) FrameAddImageListItem(frame, &p->rect, list, cell, p->layer, p->modelOut);
}

}  // namespace

u32 TemplatesStorageMenuProc(const FrameMsg* msg, uptr value, uptr out) {
    Menu* m = GmFrameObject<Menu>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Menu>(msg);
            return 0;
        default:
            break;
    }
    // Without a Menu object there is no state to work on, so such messages get the default
    // handling.
    if (!m) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n || n->childId != TEMPLMENU_DROP) return 0;
            if (n->code == UI_DROPMENU_NOTIFY_OPENED && n->frameId)
                Fill(m, n->frameId);
            else if (n->code == UI_DROPMENU_NOTIFY_CHOSEN)
                Choose(m, u32(n->arg));
            return 0;
        }
        case FRAME_MSG_MEASURE:
            FrameMeasureAsChild0(msg, value);
            return 0;
        case CTL_TEMPLMENU_SET_AGENT:
            // An unchanged agent leaves an open list alone instead of clearing it for nothing.
            if (u32(value) != m->agent) {
                m->agent = u32(value);
                Refresh(m);
            }
            return 0;
        case CTL_TEMPLMENU_SET_TYPE:
            // Past this check, Fill treats whatever is neither none nor skills as equipment, so a
            // stray value must stop here.
            ASSERT_MSG(value <= TEMPLATE_TYPE_NONE, "TemplatesStorageMenu: no such template type");
            if (u32(value) != m->type) {
                m->type = u32(value);
                Refresh(m);
            }
            return 0;
        case TEMPLATES_UI_CLOSE:
        case TEMPLATES_UI_OPEN_LOAD:
        case TEMPLATES_UI_OPEN_MANAGE:
        case TEMPLATES_UI_OPEN_SAVE:
        case TEMPLATES_UI_OPEN_CODE:
            WindowChanged(m, msg->code, value);
            return 0;
        case STATE_FOR_TEST:
            if (out) *reinterpret_cast<TemplatesStorageMenuState*>(out) = {m->agent, m->type, m->fills};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

u32 TemplatesStorageMenuEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value) reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlToggleBoxProc;
            return 0;
        case FRAME_MSG_PROC_REGISTERED:
            // Registration must not run twice without an unregistration between, or the first
            // handles would be overwritten and lost.
            for (u32 i = 0; i < 3; ++i) {
                ASSERT_MSG(!s_art[i], "TemplatesStorageMenuEntry: the art made twice");
                const ArtList& a = ART[i];
                char16_t name[FILE_ID_NAME_CHARS];
                FileIdToName(a.art.file, name);
                s_art[i] = FrameImageListCreateFromFile(a.format, a.blend, a.flags, a.art.cell, a.art.texture,
                                                        name, a.cells);
            }
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            // Nulling the handles lets a later registration pass its assertion and makes Paint
            // skip them meanwhile.
            for (HandleRecord*& list : s_art) {
                if (list) HandleClose(list);
                list = nullptr;
            }
            return 0;
        case FRAME_MSG_PAINT:
            if (value) Paint(msg->frameId, reinterpret_cast<const FramePaint*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            // A fixed square of 23 by 23, whatever room is offered.
            if (auto* m = reinterpret_cast<FrameMeasure*>(value); m && m->result)
                m->result[0] = m->result[1] = ENTRY_SIZE;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

HandleRecord* TemplatesStorageMenuArtForTest(u32 list) {
    return list < 3 ? s_art[list] : nullptr;
}

TemplatesStorageMenuState TemplatesStorageMenuStateOf(u32 menu) {
    // Zeroed first, so all fields read 0 if the message is not answered.
    TemplatesStorageMenuState s{};
    FrameSendMsg(menu, STATE_FOR_TEST, 0, Addr(&s));
    return s;
}
