// The tournament party view: title, page list, view-mode menu, Back and Close, the detail panel and
// the party list of the chosen page, by list state and view mode.
#include <new>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/AtnContext.h"
#include "Game/Info/AtnMain.h"
#include "Game/Info/AtnTexts.h"
#include "Game/Skill/GmFrameObject.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Message values are plain words, so structures and texts travel to other frames as addresses.
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// Gives null for id 0 and when the mission context is absent; the context is tested before the
// mission module is asked for the record.
const MsCliTournament* Tournament(u32 id) {
    return id && CliHasContext(MS_CLI_SLOT) ? MsCliGetTournament(id) : nullptr;
}

enum : u32 {
    // These ids serve both to find a child with FrameGetChild and to tell the senders apart in
    // FRAME_MSG_CHILD_NOTIFY.
    CHILD_DETAIL = 0,
    CHILD_BACK = 1,
    CHILD_CLOSE = 2,
    CHILD_TITLE = 3,
    CHILD_PAGES = 4,
    CHILD_MENU = 5,
    CHILD_PARTIES = 6,
};
constexpr u32 TITLE_STYLE = 0x20100, TITLE_TEXT_STYLE = 8, BUTTON_STYLE = 0x8100;
constexpr u32 TEXT_BACK = 27, TEXT_CLOSE = 40;
constexpr u32 TEXT_PAGE_BEFORE = 63454, TEXT_PAGE = 63059, TEXT_PAGE_OWN = 63060;
constexpr u32 TEXT_MODE_GROUPS = 64053, TEXT_MODE_PAIRS = 64051, TIP_MODE_PAIRS = 64052,
              TIP_MODE_GROUPS = 64054;
constexpr float BUTTON_MIN_WIDTH = 120;

// pageCount and listState are copies of what the tournament said last, kept so that Reread can
// tell whether the page list is out of date. The page counts from 1, and 0 means that none is
// chosen.
struct View {
    u32 frame;
    u32 pageCount;
    u32 page;
    u32 listState;
    u32 id;
    TextWordArray tip;  // the menu's tooltip, kept while the view lives
};

// A missing child is skipped silently, so callers need not check that each part of the view
// exists.
void Send(u32 parent, u32 child, u32 code, uptr value = 0) {
    if (const u32 f = FrameGetChild(parent, child)) FrameSendMsg(f, code, value, 0);
}

// Sends the view back when its tournament is gone; true when it is there.
const MsCliTournament* Check(View* v) {
    const MsCliTournament* t = Tournament(v->id);
    if (t) return t;
    // Whether the Back button is showing decides the notice: shown gives BACK, hidden or absent
    // gives CLOSE. Callers must stop when Check returns null, as the parent has then already been
    // told to leave the view.
    const u32 back = FrameGetChild(v->frame, CHILD_BACK);
    FrameNotifyParent(v->frame, back && FrameIsShown(back) ? ATN_VIEW_NOTIFY_BACK : ATN_VIEW_NOTIFY_CLOSE, 0,
                      0);
    return nullptr;
}

// Reads pageCount and listState from the view, so both must be updated before the call.
void RebuildPages(View* v) {
    const u32 list = FrameGetChild(v->frame, CHILD_PAGES);
    if (!list) return;
    FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
    FrameShow(list, v->pageCount != 0);
    // Page 0 stands for no page of one's own, since the loop starts at 1 and can't match it.
    const u32 own = CliHasContext(MS_CLI_SLOT) ? MsCliGetTournamentRegistrationPage(v->id) : 0;
    for (u32 i = 1; i <= v->pageCount; ++i) {
        // Before the rounds begin every page gets the same text, even the player's own.
        const u32 text = v->listState == ATN_LIST_STATE_BEFORE ? TEXT_PAGE_BEFORE
                         : i == own                            ? TEXT_PAGE_OWN
                                                               : TEXT_PAGE;
        const CtlDropListAddInfo item = {TextMakeArgs(text, TEXT_ARG_NUM1, i, TEXT_ARG_END), i};
        FrameSendMsg(list, CTL_DROPLIST_ADD_ITEM, Addr(&item), 0);
    }
    // Clearing dropped the selection's entry, so the current page is selected again. List
    // positions count from 0 and pages from 1; a page beyond the new count selects nothing.
    if (v->page >= 1 && v->page <= v->pageCount) FrameSendMsg(list, CTL_DROPLIST_SELECT, v->page - 1, 0);
}

void ShowMenu(View* v) {
    // In the BEFORE state AtnPlaceParties ignores the view mode, so there is nothing for the menu
    // to switch.
    if (const u32 menu = FrameGetChild(v->frame, CHILD_MENU))
        FrameShow(menu, v->listState != ATN_LIST_STATE_BEFORE && v->pageCount != 0);
}

void Title(View* v, const MsCliTournament* t) {
    Send(v->frame, CHILD_TITLE, CTL_TEXT_SET_TEXT, Addr(AtnPartyViewTitle(t)));
}

void SetTournament(View* v, u32 id) {
    v->id = id;
    // The detail panel gets the id before the check, so it is told of the change even if the
    // tournament is gone. The party list and the title aren't touched here: they follow with
    // SetPage and Refresh.
    Send(v->frame, CHILD_DETAIL, ATN_DETAIL_SET, id);
    const MsCliTournament* t = Check(v);
    if (!t) return;
    v->pageCount = AtnWordPageCount(t);
    v->listState = AtnListState(t);
    RebuildPages(v);
    ShowMenu(v);
}

void SetPage(View* v, u32 page) {
    // Pages count from 1; a 0 would wrap around in the page - 1 below, so it is logged and the
    // current page stays.
    if (page == 0) {
        LogPrintA(2, "AtnViewParties: page 0 of tournament %u\n", v->id);
        return;
    }
    v->page = page;
    // A page beyond the known count is still stored and sent to the party list; just the selection
    // is skipped, and RebuildPages makes it up once the count reaches that page.
    if (page <= v->pageCount) Send(v->frame, CHILD_PAGES, CTL_DROPLIST_SELECT, page - 1);
    const u32 words[2] = {v->id, page};
    Send(v->frame, CHILD_PARTIES, ATN_PLIST_SET, Addr(words));
}

// Stores the mode as a preference as well as passing it on. The menu's tooltip is set separately
// by the ATN_VIEW_SET_MODE case.
void SetMode(View* v, u32 mode) {
    PrSetNumber(ATN_PREF_VIEW_MODE, mode);
    Send(v->frame, CHILD_PARTIES, ATN_PLIST_SET_MODE, mode);
}

void Refresh(View* v) {
    // Does nothing until both a tournament and a page have been set. This is also where the title
    // gets its text, so a view that was never refreshed has none.
    if (!v->id || !v->page) return;
    const MsCliTournament* t = Check(v);
    if (!t) return;
    Send(v->frame, CHILD_PARTIES, ATN_PLIST_REFRESH);
    Send(v->frame, CHILD_DETAIL, ATN_DETAIL_REFRESH);
    Title(v, t);
}

void Reread(View* v) {
    const MsCliTournament* t = Check(v);
    if (!t) return;
    Send(v->frame, CHILD_DETAIL, ATN_DETAIL_REFRESH);
    const u32 count = AtnWordPageCount(t), state = AtnListState(t);
    // The page list is left alone when neither value changed, which spares emptying and refilling
    // it on every reread.
    if (count == v->pageCount && state == v->listState) return;
    // Compared before the assignments below overwrite the old state; those must in turn come
    // before ShowMenu and RebuildPages, which read the new values from the view.
    const bool stateChanged = state != v->listState;
    v->pageCount = count;
    v->listState = state;
    if (stateChanged) ShowMenu(v);
    RebuildPages(v);
}

void FillMenu(View* v) {
    const u32 menu = FrameGetChild(v->frame, CHILD_MENU);
    if (!menu) return;
    // The list is new at every opening; clearing it would raise the opening again.
    const struct { u32 value, text, icon; } entries[2] = {{1, TEXT_MODE_GROUPS, ATN_MENU_ICON_KIND_GROUPS},
                                                          {0, TEXT_MODE_PAIRS, ATN_MENU_ICON_KIND_PAIRS}};
    for (const auto& e : entries) {
        const UiCtlDropMenuEntryInfo info = {e.value, AtnMenuIconProc, e.icon, TextMake(e.text)};
        const UiCtlDropMenuItem item = {e.value, nullptr, Addr(&info)};
        FrameSendMsg(menu, CTL_DROPMENU_ADD, Addr(&item), 0);
    }
}

// Works from the outside in: the detail panel against the whole area, then the top row, then the
// buttons at the bottom, and the party list in what is left.
void Layout(View* v, float width, float height) {
    FrameRect box = {0, 0, width, height};
    float line = 16;
    {
        // The height of one measured letter is the unit for all spacing, so the gaps follow the
        // frame's font; 16 stands in when measuring gives no height.
        float size[2] = {0, 0};
        const FrameRect wide = {0, 0, 1000, 1000};
        FrameMeasureText(size, v->frame, u"X", 1, &wide, 0, -1, 0, nullptr);
        if (size[1] > 0) line = size[1];
    }
    // Placed before anything is taken off the box, so the panel isn't moved down by the top
    // margin.
    if (const u32 d = FrameGetChild(v->frame, CHILD_DETAIL)) MarginsPlaceFrame(d, 0x130, &box, nullptr);
    MarginsShrinkRect(MARGINS_TOP, &box, line);
    FrameRect row = box;
    float rowHeight = line;
    MarginsRequest q{};
    // Each placed control takes its width from the row, so the order fixes the positions: menu at
    // the right edge, page list to its left, title in the rest. Hidden controls take no room.
    if (const u32 menu = FrameGetChild(v->frame, CHILD_MENU); menu && FrameIsShown(menu)) {
        MarginsPlaceFrame(menu, MARGINS_RIGHT | MARGINS_TOP | MARGINS_CONSUME_X, &row, &q);
        if (q.resultHeight > rowHeight) rowHeight = q.resultHeight;
    }
    if (const u32 pages = FrameGetChild(v->frame, CHILD_PAGES); pages && FrameIsShown(pages)) {
        MarginsPlaceFrame(pages, MARGINS_RIGHT | MARGINS_TOP | MARGINS_CONSUME_X, &row, &q);
        if (q.resultHeight > rowHeight) rowHeight = q.resultHeight;
    }
    if (const u32 title = FrameGetChild(v->frame, CHILD_TITLE))
        MarginsPlaceFrame(title, MARGINS_LEFT | MARGINS_TOP, &row, nullptr);
    // Leaves half a line under the tallest control of the row: with a line of 16 and a row of 24
    // the box shrinks by 32.
    MarginsShrinkRect(MARGINS_TOP, &box, rowHeight + line / 2);
    FrameRect buttons = box;
    MarginsRequest b = {MARGINS_REQ_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
    float buttonHeight = 0;
    if (const u32 close = FrameGetChild(v->frame, CHILD_CLOSE)) {
        // Close is placed first, and its height alone sets the strip reserved below; Back shares
        // that strip when it is shown.
        MarginsPlaceFrame(close, 0x89, &buttons, &b);
        buttonHeight = b.resultHeight;
    }
    if (const u32 back = FrameGetChild(v->frame, CHILD_BACK); back && FrameIsShown(back))
        MarginsPlaceFrame(back, 0x89, &buttons, &b);
    MarginsShrinkRect(MARGINS_BOTTOM, &box, buttonHeight + line);
    // Must come last, since it fills all that the earlier steps left of the box.
    if (const u32 list = FrameGetChild(v->frame, CHILD_PARTIES))
        MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

u32 AtnViewPartiesProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            View* v = GmFrameObjectNew<View>(msg);
            v->frame = msg->frameId;
            // AtnListState never returns this value, so the first Reread of a real tournament sees
            // a change; a 0 here would read as BEFORE.
            v->listState = ATN_LIST_STATE_UNKNOWN;
            if (const u32 t = FrameCreate(v->frame, TITLE_STYLE, CHILD_TITLE, CtlTextProc, 0, nullptr))
                FrameSetTextStyle(t, TITLE_TEXT_STYLE);
            FrameCreate(v->frame, 0, CHILD_PAGES, UiCtlDropListProc, 0, nullptr);
            // The menu's button hears the menu's own messages (66 when the list went), which a
            // push button takes for questions; the toggle box shows itself pressed while open.
            const UiCtlDropMenuParam menu = {UiCtlToggleBoxProc, 0};
            FrameCreate(v->frame, 0, CHILD_MENU, UiCtlDropMenuProc, Addr(&menu), nullptr);
            FrameCreate(v->frame, BUTTON_STYLE, CHILD_BACK, UiCtlBtnProc, Addr(TextMake(TEXT_BACK)), nullptr);
            FrameCreate(v->frame, BUTTON_STYLE, CHILD_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)),
                        nullptr);
            FrameCreate(v->frame, 0, CHILD_PARTIES, AtnPartyListProc, 0, nullptr);
            FrameCreate(v->frame, 0, CHILD_DETAIL, AtnTournamentDetailProc, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<View>(msg);
            return 0;
        default:
            break;
    }
    View* v = GmFrameObject<View>(msg);
    // Messages that arrive while the frame has no View attached go to the default handling.
    if (!v) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_VIEW_SHOW_BACK:
            // This visibility also steers Check, which reports BACK or CLOSE by it when the
            // tournament is gone.
            if (const u32 back = FrameGetChild(v->frame, CHILD_BACK)) FrameShow(back, value != 0);
            return 0;
        case ATN_VIEW_REFRESH:
            Refresh(v);
            return 0;
        case ATN_VIEW_SET_PAGE:
            SetPage(v, static_cast<u32>(value));
            return 0;
        case ATN_VIEW_SET_MODE: {
            const u32 mode = static_cast<u32>(value);
            SetMode(v, mode);
            if (const u32 menu = FrameGetChild(v->frame, CHILD_MENU)) {
                // Modes 0 and 1 have a tooltip; any other value clears it, though SetMode has
                // already stored and passed on that value.
                const u32 tip = mode == 0 ? TIP_MODE_PAIRS : mode == 1 ? TIP_MODE_GROUPS : ATN_TEXT_NONE;
                if (tip == ATN_TEXT_NONE)
                    FrameClearTooltip(menu);
                else {
                    const UiTipParam p{TextBufferSet(&v->tip, tip)};
                    FrameSetTooltip(menu, 0, UiTipProc, Addr(&p), sizeof p);
                }
            }
            return 0;
        }
        case ATN_VIEW_REREAD:
            Reread(v);
            return 0;
        case ATN_VIEW_SET_TOURNAMENT:
            SetTournament(v, static_cast<u32>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) Layout(v, l->contentWidth, l->contentHeight);
            return 0;
        }
        // User input is just reported to the parent. The page and mode change when
        // ATN_VIEW_SET_PAGE or ATN_VIEW_SET_MODE comes back, so the view doesn't switch by itself.
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n) return 0;
            switch (n->childId) {
                case CHILD_BACK:
                    if (n->code == 6) FrameNotifyParent(v->frame, ATN_VIEW_NOTIFY_BACK, 0, 0);
                    break;
                case CHILD_CLOSE:
                    if (n->code == 6) FrameNotifyParent(v->frame, ATN_VIEW_NOTIFY_CLOSE, 0, 0);
                    break;
                case CHILD_PAGES:
                    // The argument is a list position from 0 and the parent expects a page from 1:
                    // the first entry reports page 1.
                    if (n->code == CTL_DROPLIST_NOTIFY_SELECTED)
                        FrameNotifyParent(v->frame, ATN_VIEW_NOTIFY_PAGE, n->arg + 1, 0);
                    break;
                case CHILD_MENU:
                    // Entries are added at each opening, and the value given to the chosen entry
                    // by FillMenu comes back here as the mode.
                    if (n->code == UI_DROPMENU_NOTIFY_OPENED)
                        FillMenu(v);
                    else if (n->code == UI_DROPMENU_NOTIFY_CHOSEN)
                        FrameNotifyParent(v->frame, ATN_VIEW_NOTIFY_MODE, n->arg, 0);
                    break;
                default:
                    break;
            }
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

// ---- The view-mode menu's icons ----------------------------------------------------------------------------
constexpr u32 ICON_FORMAT = 19, ICON_BLEND = 7, ICON_FLAGS = 18;
constexpr u32 ICON_LAYER = 0;
constexpr float ICON_SIZE = 24;
// Cells per image list, in the order of ATN_ICONS_A, B and C; the cells AtnMenuIconCell returns
// stay below these counts.
constexpr u32 ICON_CELLS[3] = {4, 3, 1};

// Shared by all icon frames and indexed by the ATN_ICONS values. The lists belong to the
// procedure's registration, not to a single frame.
HandleRecord* s_iconLists[3] = {};

struct MenuIcon {
    u32 frame;
    u32 kind;
    u32 state;
};

void OpenIconLists() {
    for (u32 i = 0; i < 3; ++i) {
        const UiSkinListArt& a = UI_ART_ATN_MENU_ICONS[i];
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(a.file, name);
        // Closed before the slot is overwritten, so a list left from an earlier registration isn't
        // leaked.
        HandleCloseSafe(s_iconLists[i]);
        s_iconLists[i] = FrameImageListCreateFromFile(ICON_FORMAT, ICON_BLEND, ICON_FLAGS, a.cell, a.texture, name,
                                                      ICON_CELLS[i]);
    }
}

void CloseIconLists() {
    // Iterates by reference so that the null reaches the array; the repaint code tests for it and
    // won't draw from a closed list.
    for (HandleRecord*& list : s_iconLists) {
        HandleCloseSafe(list);
        list = nullptr;
    }
}

}  // namespace

bool AtnMenuIconsLoadedForTest() {
    for (HandleRecord* list : s_iconLists)
        if (!list) return false;
    return true;
}

u32 AtnMenuIconProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            OpenIconLists();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            CloseIconLists();
            return 0;
        case FRAME_MSG_CREATE: {
            MenuIcon* i = GmFrameObjectNew<MenuIcon>(msg);
            i->frame = msg->frameId;
            // The creation value points to a word holding the kind. Without one the kind is 0, for
            // which AtnMenuIconCell returns false and nothing is drawn.
            i->kind = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<MenuIcon>(msg);
            return 0;
        default:
            break;
    }
    MenuIcon* i = GmFrameObject<MenuIcon>(msg);
    if (!i) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case UI_DROPMENU_ICON_HOT:
            // The layer is cleared for a new drawing just when the state really changes, and the
            // new state must be stored first because the repaint picks its cell from it.
            if (i->state != value) {
                i->state = static_cast<u32>(value);
                FrameClearContentLayers(i->frame, 1u << ICON_LAYER);
            }
            return 0;
        case FRAME_MSG_REPAINTED: {
            const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
            u32 list = 0, cell = 0;
            // The order matters: AtnMenuIconCell must succeed before list may index s_iconLists,
            // and the list itself may be null if it didn't load.
            if (p && (p->mask & (1u << ICON_LAYER)) && AtnMenuIconCell(i->kind, i->state, &list, &cell) &&
                s_iconLists[list])
                FrameAddImageListItem(i->frame, &p->content, s_iconLists[list], cell, ICON_LAYER, nullptr);
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            // Returning 1 reports that a size was written; without a result array nothing is
            // written and 0 is returned.
            if (!m || !m->result) return 0;
            m->result[0] = ICON_SIZE;
            m->result[1] = ICON_SIZE;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
