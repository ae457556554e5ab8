// The automated tournament window: the list page with its tournament list, rows and detail panel,
// and the switching to the party view with the refresh every 5 seconds while it is shown.
#include "Game/Info/AtnMain.h"

#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/AtnContext.h"
#include "Game/Info/AtnTexts.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Vendor/VnAcctNameSet.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Drives a window with two child pages, a tournament list and a party view, and shows one of them
// according to the mode kept in Window. Commands go down as frame messages through Send;
// selections and button presses climb back as child notifications from row to list, list page and
// window. Mission broadcasts and the refresh timer reach the window, which passes the work to the
// page in use. State objects are made on the create message and freed on destroy, and they hold
// tournament ids rather than record pointers, so each use looks the record up again.
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

bool HasMission() {
    return CliHasContext(MS_CLI_SLOT);
}
// Id 0 and a missing mission context give null without reaching the module, so callers need to
// test only the result.
const MsCliTournament* Tournament(u32 id) {
    return id && HasMission() ? MsCliGetTournament(id) : nullptr;
}

// A child that does not exist makes this a no-op, so callers need not check for it. Messages that
// return something through the out argument cannot go this way, as it is passed as 0.
void Send(u32 parent, u32 child, u32 code, uptr value = 0) {
    if (const u32 f = FrameGetChild(parent, child)) FrameSendMsg(f, code, value, 0);
}

// ---- The window ----------------------------------------------------------------------------------------
constexpr u32 TEXT_TITLE_NONE = ATN_TEXT_NO_AGENT_TITLE;
// The party view is 0, so a zeroed Window would count as showing it; creation therefore sets
// MODE_LIST explicitly.
enum : u32 { MODE_PARTIES = 0, MODE_LIST = 1 };
// Closing waits for the next timer pass: the request may come from deep inside the window's own
// handlers, which still use the window afterwards.
constexpr i32 CLOSE_TIMER = 1;

// Only arms the timer. The FRAME_MSG_TIMER case of AtnMainProc makes the real close request.
void Close(u32 frame) {
    FrameSetTimer(frame, CLOSE_TIMER, 0);
}

// The id and page outlive a return to the list, because SetMode changes neither. They name the
// tournament last shown, so code that needs one on screen must check the mode too.
struct Window {
    u32 frame;
    u32 page;
    u32 id;
    u32 mode;
};

// Used when fresh data has arrived: the party view is refreshed if it is the page in use, and the
// next request is put off by a full interval. Unlike Request it asks the module for nothing.
void Restart(Window* w) {
    if (w->mode == MODE_PARTIES) Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_REFRESH);
    FrameKillTimer(w->frame, ATN_REFRESH_TIMER);
    FrameSetTimer(w->frame, ATN_REFRESH_TIMER, ATN_REFRESH_SECONDS);
}

// Asks for the page in use and arms the timer again in either mode, even when no request was made.
// The timer thus keeps running behind the list and needs no separate start when the party view
// opens.
void Request(Window* w) {
    // Page 0 is never asked for; the module keeps the 2 s and 60 s rules.
    if (w->mode == MODE_PARTIES && w->id && w->page && Tournament(w->id))
        (void)MsCliRequestTournamentGame(w->id, w->page);
    FrameKillTimer(w->frame, ATN_REFRESH_TIMER);
    FrameSetTimer(w->frame, ATN_REFRESH_TIMER, ATN_REFRESH_SECONDS);
}

void Refresh(Window* w) {
    if (w->mode == MODE_PARTIES) {
        Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_REREAD);
    } else {
        // The rebuild goes first because the marker pass walks the rows that exist; a row added
        // after it would stay unmarked.
        Send(w->frame, ATN_CHILD_LIST_PAGE, ATN_LIST_REBUILD);
        Send(w->frame, ATN_CHILD_LIST_PAGE, ATN_LIST_MARKERS);
    }
}

// The mode is stored first because Request, Refresh and Restart all choose by it. For MODE_PARTIES
// the caller must already have set the id and page, or Request would ask for the tournament shown
// before.
void SetMode(Window* w, u32 mode) {
    w->mode = mode;
    if (const u32 v = FrameGetChild(w->frame, ATN_CHILD_PARTY_VIEW)) FrameShow(v, mode == MODE_PARTIES);
    if (const u32 l = FrameGetChild(w->frame, ATN_CHILD_LIST_PAGE)) FrameShow(l, mode == MODE_LIST);
    Request(w);
    Refresh(w);
    Restart(w);
}

// Id 0 means the list. A page of 0 leaves the choice to AtnChoosePage, while any other page is
// taken as given. If the tournament is unknown, the window's id, page and mode are not changed by
// this call.
void ShowTournament(Window* w, u32 id, u32 page) {
    if (id == 0) {
        SetMode(w, MODE_LIST);
        return;
    }
    Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_SET_TOURNAMENT, id);
    const MsCliTournament* t = Tournament(id);
    if (!t) return;  // the view has sent itself back
    // With page 0, a remembered page 2 of 3 is kept, but a remembered 4 of 3 gives way to the
    // registration page, or to 1 when that is 0.
    page = AtnChoosePage(page, AtnPageMemoryGet(id), AtnWordPageCount(t),
                         MsCliGetTournamentRegistrationPage(id));
    // Stored on each showing, so page changes inside the view are remembered as well as the first
    // page opened.
    AtnPageMemorySet(id, page);
    // Both fields must be set before SetMode, whose Request reads them. The view likewise gets its
    // page and view mode before SetMode shows it.
    w->id = id;
    w->page = page;
    Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_SET_PAGE, page);
    Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_SET_MODE, PrGetNumber(ATN_PREF_VIEW_MODE));
    SetMode(w, MODE_PARTIES);
}

// The word lives on this stack frame, so a receiver must copy the value and not keep the pointer.
void Broadcast(u32 open) {
    const u32 words[1] = {open};
    FrameBroadcast(ATN_UI_OPEN_CHANGED, Addr(words), 0);
}

// Both pages are created before SetMode runs, since it finds them by child id to show, hide and
// fill them.
void CreateWindow(const FrameMsg* msg, uptr value) {
    Window* w = GmFrameObjectNew<Window>(msg);
    w->frame = msg->frameId;
    w->mode = MODE_LIST;
    FrameCreate(w->frame, 0, ATN_CHILD_LIST_PAGE, AtnTournamentListViewProc, 0, nullptr);
    FrameCreate(w->frame, 0, ATN_CHILD_PARTY_VIEW, AtnViewPartiesProc, 0, nullptr);
    // The creation record names the agent the window was opened at.
    const auto* record =
        value ? reinterpret_cast<const u32*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
    // The value points to a word that holds the record's address, hence the two steps. If either
    // is null, the agent stays 0 and the window gets the title without a name.
    const u32 agent = record ? record[0] : 0;
    // The name is asked for only when the agent is present and the character context exists. A
    // null name from the call ends in the same fallback title.
    const char16_t* name = agent && AgIsAgentPresent(agent) && CliHasContext(PROP_SLOT_CHARACTER)
                               ? CharCliGetAgentName(agent)
                               : nullptr;
    FrameSetLabel(w->frame, name ? name : TextMake(TEXT_TITLE_NONE));
    for (u32 code :
         {u32{MS_UI_TEAMS}, u32{MS_UI_LIST_READY}, u32{MS_UI_GAME_TEAMS}, u32{ATN_UI_OPEN_QUESTION}})
        FrameSubscribe(w->frame, code);
    // Listeners are told once the pages and subscriptions exist; the destroy message sends the
    // matching 0.
    Broadcast(1);
    // The mode is already MODE_LIST; the call is made for its effects, which are hiding the party
    // view, filling the list and starting the refresh timer.
    SetMode(w, MODE_LIST);
}

// ---- The list page -------------------------------------------------------------------------------------
constexpr u32 BUTTON_STYLE = 0x8100;
constexpr u32 TEXT_VIEW = 59774, TEXT_CLOSE = 40, TEXT_HEADING = 59773;
constexpr float BUTTON_MIN_WIDTH = 120;

// The selected id mirrors what the list last reported, with 0 for none, and is the id the View
// button sends up.
struct ListPage {
    u32 frame;
    u32 selected;
};

// Measures a single character to get the frame's line height. The 16 stands in when the
// measurement gives no height, so the spacing built on it does not vanish.
float LineHeight(u32 frame) {
    float size[2] = {0, 0};
    const FrameRect wide = {0, 0, 1000, 1000};
    FrameMeasureText(size, frame, u"X", 1, &wide, 0, -1, 0, nullptr);
    return size[1] > 0 ? size[1] : 16.0f;
}

// Space is taken from the edges inwards: heading at the top, buttons at the bottom, and the list
// fills what remains. A missing child is skipped.
void LayoutListPage(u32 frame, float width, float height) {
    FrameRect box = {0, 0, width, height};
    const float line = LineHeight(frame);
    if (const u32 heading = FrameGetChild(frame, ATN_LISTPAGE_HEADING))
        MarginsPlaceFrame(heading, 0x130, &box, nullptr);
    MarginsShrinkRect(MARGINS_TOP, &box, line);
    MarginsRequest q = {MARGINS_REQ_MIN_WIDTH, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
    // The buttons are placed in a copy, so the list's box is untouched until the height of the
    // taller button is known.
    FrameRect row = box;
    float buttons = 0;
    if (const u32 close = FrameGetChild(frame, ATN_LISTPAGE_CLOSE)) {
        MarginsPlaceFrame(close, 0x89, &row, &q);
        buttons = q.resultHeight;
    }
    if (const u32 view = FrameGetChild(frame, ATN_LISTPAGE_VIEW)) {
        // The expression comes to 0x9, which is the Close button's flags less 0x80.
        MarginsPlaceFrame(view, 0x109 & ~0x100u, &row, &q);
        if (q.resultHeight > buttons) buttons = q.resultHeight;
    }
    // The extra line is the gap between list and buttons: with buttons of 24 and a line of 16, 40
    // comes off the bottom.
    MarginsShrinkRect(MARGINS_BOTTOM, &box, buttons + line);
    if (const u32 list = FrameGetChild(frame, ATN_LISTPAGE_LIST))
        MarginsPlaceFrame(list, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

// Only this procedure changes the window's mode; the pages ask for a change through notifications.
// Creation is handled before the state lookup because it makes the state, and a message that finds
// none goes to the default procedure.
u32 AtnMainProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        CreateWindow(msg, value);
        return 0;
    }
    Window* w = GmFrameObject<Window>(msg);
    if (!w) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            Broadcast(0);
            GmFrameObjectFree<Window>(msg);
            return 0;
        case FRAME_MSG_LAYOUT: {
            // Both pages fill the window; one of them is shown.
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            for (u32 c : {ATN_CHILD_PARTY_VIEW, ATN_CHILD_LIST_PAGE}) {
                // Each page gets a fresh full-size box, since placing is handed the box by
                // address. The hidden page is placed too, so it already has its size when the mode
                // switches.
                FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
                if (const u32 f = FrameGetChild(w->frame, c))
                    MarginsPlaceFrame(f, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
            }
            return 0;
        }
        case ATN_MAIN_SHOW_TOURNAMENT:
            // Opening by this message also sends the view a SHOW_BACK of 0, which opening from the
            // list does not.
            Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_SHOW_BACK, 0);
            ShowTournament(w, static_cast<u32>(value), 0);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
            // Two timers share this message, and the id tells a periodic refresh from a pending
            // close.
            if (t && t->id == ATN_REFRESH_TIMER)
                Request(w);
            else if (t && t->id == CLOSE_TIMER)
                FrameRequestClose(w->frame);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n) return 0;
            if (n->childId == ATN_CHILD_LIST_PAGE) {
                if (n->code == ATN_LIST_NOTIFY_CLOSE)
                    Close(w->frame);
                else if (n->code == ATN_LIST_NOTIFY_VIEW)
                    ShowTournament(w, static_cast<u32>(n->arg), 0);
            } else if (n->childId == ATN_CHILD_PARTY_VIEW) {
                switch (n->code) {
                    case ATN_VIEW_NOTIFY_BACK:
                        SetMode(w, MODE_LIST);
                        break;
                    case ATN_VIEW_NOTIFY_CLOSE:
                        Close(w->frame);
                        break;
                    case ATN_VIEW_NOTIFY_PAGE:
                        // A page change goes through the full opening path for the same
                        // tournament, so the new page is remembered, sent to the view and
                        // requested. An argument of 0 would bring the remembered page.
                        ShowTournament(w, w->id, static_cast<u32>(n->arg));
                        break;
                    case ATN_VIEW_NOTIFY_MODE:
                        // This is the view's own display mode, not the window's page mode. The
                        // value goes back to the view, and Restart then refreshes it.
                        Send(w->frame, ATN_CHILD_PARTY_VIEW, ATN_VIEW_SET_MODE, n->arg);
                        Restart(w);
                        break;
                    default:
                        break;
                }
            }
            return 0;
        }
        case MS_UI_TEAMS:
            // Nothing is lost by ignoring this behind the party view: going back runs SetMode,
            // which sends the markers again.
            if (w->mode == MODE_LIST) Send(w->frame, ATN_CHILD_LIST_PAGE, ATN_LIST_MARKERS);
            return 0;
        case MS_UI_LIST_READY:
            // Refresh updates only the page in use; a list hidden at this moment is rebuilt when
            // SetMode returns to it.
            Refresh(w);
            Restart(w);
            return 0;
        case MS_UI_GAME_TEAMS: {
            const auto* v = reinterpret_cast<const MsCliValues*>(value);
            // Only an answer for the tournament and page last shown counts. A late answer for a
            // page already left neither refreshes the view nor delays the next request.
            if (v && v->v[0] == w->id && v->v[1] == w->page) Restart(w);
            return 0;
        }
        case ATN_UI_OPEN_QUESTION:
            // Only an existing window writes the 1, so the asker has to set its own starting
            // value.
            if (out) *reinterpret_cast<u32*>(out) = 1;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Sits between window and list. List commands pass down with their code unchanged, and button
// presses and selections are turned into notifications for the window.
u32 AtnTournamentListViewProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            ListPage* p = GmFrameObjectNew<ListPage>(msg);
            p->frame = msg->frameId;
            // View starts disabled and is enabled once the list reports a nonzero selection.
            if (const u32 view = FrameCreate(p->frame, BUTTON_STYLE, ATN_LISTPAGE_VIEW, UiCtlBtnProc,
                                             Addr(TextMake(TEXT_VIEW)), nullptr))
                FrameEnable(view, 0);
            FrameCreate(p->frame, BUTTON_STYLE, ATN_LISTPAGE_CLOSE, UiCtlBtnProc, Addr(TextMake(TEXT_CLOSE)),
                        nullptr);
            FrameCreate(p->frame, 0, ATN_LISTPAGE_HEADING, CtlTextProc, Addr(TextMake(TEXT_HEADING)),
                        nullptr);
            FrameCreate(p->frame, 0, ATN_LISTPAGE_LIST, AtnTournamentListProc, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<ListPage>(msg);
            return 0;
        default:
            break;
    }
    ListPage* p = GmFrameObject<ListPage>(msg);
    if (!p) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_LIST_REBUILD:
        case ATN_LIST_MARKERS:
            Send(p->frame, ATN_LISTPAGE_LIST, msg->code);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) LayoutListPage(p->frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n) return 0;
            // Both buttons act on code 6. View also needs a selection, so the window is never sent
            // id 0 from here.
            if (n->childId == ATN_LISTPAGE_CLOSE && n->code == 6)
                FrameNotifyParent(p->frame, ATN_LIST_NOTIFY_CLOSE, 0, 0);
            else if (n->childId == ATN_LISTPAGE_VIEW && n->code == 6 && p->selected)
                FrameNotifyParent(p->frame, ATN_LIST_NOTIFY_VIEW, p->selected, 0);
            else if (n->childId == ATN_LISTPAGE_LIST && n->code == ATN_LIST_NOTIFY_VIEW) {
                // The list's selection: the View button is usable while there is one.
                p->selected = static_cast<u32>(n->arg);
                // ATN_LIST_NOTIFY_VIEW has two uses: coming from the list it reports the
                // selection, 0 included, while sent on from this page it asks the window to open
                // the tournament.
                if (const u32 view = FrameGetChild(p->frame, ATN_LISTPAGE_VIEW))
                    FrameEnable(view, p->selected != 0);
            } else if (n->childId == ATN_LISTPAGE_LIST && n->code == 9) {
                // A double click on a row is handed to the View button instead of being sent up
                // directly, so opening has one path through this page.
                if (const u32 view = FrameGetChild(p->frame, ATN_LISTPAGE_VIEW))
                    FrameSendMsg(view, CTL_BTN_ACTIVATE, 0, 0);
            }
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

// ---- The tournament list -------------------------------------------------------------------------------
constexpr u32 SELLIST_STYLE = 0x6000;
// The list page compares against a plain 9, so the two values must change together.
constexpr u32 ROW_NOTIFY_DOUBLE = 9;

struct TournamentList {
    u32 frame;
    u32 selected;
};

// The list proper is the content of the scrolling view, not a direct child, so it has to be asked
// for. The result is 0 when there is no view or it reports no content.
u32 ListOf(u32 frame) {
    const u32 view = FrameGetChild(frame, ATN_TLIST_VIEW);
    u32 content = 0;
    if (view) FrameSendMsg(view, CTL_VIEW_GET_CONTENT, 0, Addr(&content));
    return content;
}

// Rows by start time, then id.
u32 RowAfter(u32 a, u32 b) {
    // A row's child id is its tournament id. The result is nonzero when a belongs after b: starts
    // of 100 and 200 give 0, while equal starts with ids 7 and 3 give 1. A tournament that is gone
    // counts as start 0.
    const u32 ia = FrameGetChildId(a), ib = FrameGetChildId(b);
    const MsCliTournament* ta = Tournament(ia);
    const MsCliTournament* tb = Tournament(ib);
    const u32 sa = ta ? AtnWordStart(ta) : 0, sb = tb ? AtnWordStart(tb) : 0;
    if (sa != sb) return sa > sb;
    return ia > ib;
}

// Brings the rows into line with the module's records. Rows whose tournament still exists are kept
// and only given their record again, so a changed name or date shows without a new row.
void Rebuild(TournamentList* l) {
    const u32 list = ListOf(l->frame);
    if (!list) return;
    // Read before any row changes, so that a first row is picked only when the list was empty and
    // later rebuilds leave the player's selection alone.
    const bool wasEmpty = CtlFrameListIsEmpty(list) != 0;
    // Rows whose tournament is gone go first.
    Array<u32> gone(16);
    // Ids are collected first and the rows destroyed afterwards, because each step of the walk
    // continues from the id of the row before it.
    for (u32 child = 0, id = 0;;) {
        CtlFrameListWalk(list, child ? CTL_FRAMELIST_WALK_NEXT : CTL_FRAMELIST_WALK_FIRST, id, &child, &id);
        if (!child) break;
        if (!Tournament(id)) gone.Push(id);
    }
    for (u32 id : gone)
        if (const u32 f = CtlFrameListGetChild(list, id)) FrameDestroy(f);
    if (HasMission()) {
        u32 it = 0;
        while (const MsCliTournament* t = MsCliNextTournament(&it)) {
            // Id 0 is the window's "none": such a record is left out.
            if (t->index == 0) continue;
            u32 row = CtlFrameListGetChild(list, t->index);
            if (!row) row = CtlFrameListAdd(list, 0, t->index, AtnTournamentRowProc, 0);
            if (row) FrameSendMsg(row, ATN_ROW_SET_RECORD, Addr(t), 0);
        }
    }
    CtlFrameListSort(list);
    if (wasEmpty && !CtlFrameListIsEmpty(list)) {
        u32 first = 0, firstId = 0;
        // The sort has already run, so the first row is the one with the earliest start.
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &first, &firstId);
        if (first) CtlSelListSelect(list, firstId);
    }
    // Needed even when the selection has not changed, as the selected tournament's record may have
    // new contents or be gone.
    Send(l->frame, ATN_TLIST_DETAIL, ATN_DETAIL_REFRESH);
}

// Each row is told its state, not just the registered ones, so a mark that no longer applies is
// taken off.
void Markers(TournamentList* l) {
    const u32 list = ListOf(l->frame);
    if (!list) return;
    for (u32 child = 0, id = 0;;) {
        CtlFrameListWalk(list, child ? CTL_FRAMELIST_WALK_NEXT : CTL_FRAMELIST_WALK_FIRST, id, &child, &id);
        if (!child) break;
        const u32 registered = HasMission() && MsCliGetTournamentRegistrationPage(id) != 0;
        FrameSendMsg(child, ATN_ROW_SET_MARKER, registered, 0);
    }
}

// The detail panel sits below the list and is shown only if it needs at most half the height. At
// height 300 a panel of 150 fits and leaves the list 134 after a gap line of 16; one of 151 is
// hidden and the list gets it all. The test runs at each layout, so the panel returns when there
// is room.
void LayoutTournamentList(u32 frame, float width, float height) {
    FrameRect box = {0, 0, width, height};
    if (const u32 detail = FrameGetChild(frame, ATN_TLIST_DETAIL)) {
        float size[2] = {0, 0};
        const float offered[2] = {width, height};
        FrameCalcSize(size, detail, offered);
        const float line = LineHeight(frame);
        const bool fits = size[1] <= height / 2;
        FrameShow(detail, fits);
        if (fits) {
            MarginsRequest q = {MARGINS_REQ_FIXED_HEIGHT, 0, size[1], 0, 0, 0, 0};
            MarginsPlaceFrame(detail, MARGINS_FILL_WIDTH | MARGINS_BOTTOM | MARGINS_CONSUME_Y, &box, &q);
            MarginsShrinkRect(MARGINS_BOTTOM, &box, line);
        }
    }
    if (const u32 view = FrameGetChild(frame, ATN_TLIST_VIEW))
        MarginsPlaceFrame(view, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
}

}  // namespace

u32 AtnTournamentListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            TournamentList* l = GmFrameObjectNew<TournamentList>(msg);
            l->frame = msg->frameId;
            if (const u32 view = FrameCreate(l->frame, 0, ATN_TLIST_VIEW, UiCtlViewProc, 0, nullptr)) {
                const CtlViewContent content = {SELLIST_STYLE, CtlSelListProc, 0};
                FrameSendMsg(view, CTL_VIEW_SET_CONTENT, Addr(&content), 0);
                // The list exists only once the view has its content, so the sort procedure is set
                // after that message.
                if (const u32 list = ListOf(l->frame)) CtlFrameListSetSortProc(list, RowAfter);
            }
            FrameCreate(l->frame, 0, ATN_TLIST_DETAIL, AtnTournamentDetailProc, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<TournamentList>(msg);
            return 0;
        default:
            break;
    }
    TournamentList* l = GmFrameObject<TournamentList>(msg);
    if (!l) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_LIST_REBUILD:
            Rebuild(l);
            return 0;
        case ATN_LIST_MARKERS:
            Markers(l);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* lm = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (lm) LayoutTournamentList(l->frame, lm->contentWidth, lm->contentHeight);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n) return 0;
            if (n->code == CTL_SELLIST_NOTIFY_SELECTED) {
                const u32 id = static_cast<u32>(n->arg);
                // An id whose tournament has gone in the meantime is treated as no selection, here
                // and in what the parent is told.
                l->selected = Tournament(id) ? id : 0;
                // The first message only stores the id and the second fills the lines from it, so
                // both are needed in this order.
                Send(l->frame, ATN_TLIST_DETAIL, ATN_DETAIL_SET, l->selected);
                Send(l->frame, ATN_TLIST_DETAIL, ATN_DETAIL_REFRESH);
                FrameNotifyParent(l->frame, ATN_LIST_NOTIFY_VIEW, l->selected, 0);
            } else if (n->code == CTL_SELLIST_NOTIFY_CLEARED) {
                l->selected = 0;
                Send(l->frame, ATN_TLIST_DETAIL, ATN_DETAIL_SET, 0);
                FrameNotifyParent(l->frame, ATN_LIST_NOTIFY_VIEW, 0, 0);
            } else if (n->code == ROW_NOTIFY_DOUBLE) {
                FrameNotifyParent(l->frame, ROW_NOTIFY_DOUBLE, n->arg, 0);
            }
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

// ---- Rows and the detail panel -------------------------------------------------------------------------
constexpr u32 ROW_TEXT_STYLE = 0x8300, ROW_DRAW_WORD = 64, MARKER_TEXT_STYLE = 2, TEXT_REGISTERED = 65453;
constexpr float ROW_HEIGHT = 32;

struct TournamentRow {
    u32 frame;
    u32 id;
};

}  // namespace

// Child 0 is the highlight, child 1 the name and date, and child 2 the registered mark, which
// exists only while the mark is on. The row's id comes from its child id, which Rebuild sets to
// the tournament id.
u32 AtnTournamentRowProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            TournamentRow* r = GmFrameObjectNew<TournamentRow>(msg);
            r->frame = msg->frameId;
            r->id = FrameGetChildId(r->frame);
            if (const u32 h = FrameCreate(r->frame, 0, 0, GmCtlSelectionProc, 0, nullptr))
                FrameSetLayer(h, -1);
            if (const u32 t = FrameCreate(r->frame, ROW_TEXT_STYLE, 1, CtlTextProc, 0, nullptr))
                FrameSendMsg(t, CTL_TEXT_SET_STYLE_WORD, ROW_DRAW_WORD, 0);
            UiListEntrySetNormal(r->frame);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<TournamentRow>(msg);
            return 0;
        default:
            break;
    }
    TournamentRow* r = GmFrameObject<TournamentRow>(msg);
    if (!r) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_ROW_SET_RECORD: {
            const auto* t = reinterpret_cast<const MsCliTournament*>(value);
            // The text is built while the message is handled and the record pointer is not stored,
            // so the row does not depend on the record's lifetime.
            if (t) Send(r->frame, 1, CTL_TEXT_SET_TEXT, Addr(AtnNameAndDate(t)));
            return 0;
        }
        case ATN_ROW_SET_MARKER: {
            const u32 marker = FrameGetChild(r->frame, 2);
            // Acts only on a change. Marker passes repeat often, and a second 1 must not create
            // another child with id 2.
            if (value && !marker) {
                if (const u32 m = FrameCreate(r->frame, ROW_TEXT_STYLE, 2, CtlTextProc,
                                              Addr(TextMake(TEXT_REGISTERED)), nullptr)) {
                    FrameSendMsg(m, CTL_TEXT_SET_STYLE_WORD, ROW_DRAW_WORD, 0);
                    FrameSetTextStyle(m, MARKER_TEXT_STYLE);
                }
            } else if (!value && marker) {
                FrameDestroy(marker);
            }
            return 0;
        }
        case CTL_SELLIST_CHILD_DESELECT:
            UiListEntrySetNormal(r->frame);
            return 0;
        case CTL_SELLIST_CHILD_SELECT:
            UiListEntrySetSelected(r->frame);
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (m && m->button == 0) {
                // Bit 0 of the flag makes the press a double click. Otherwise the row asks the
                // list to select it and changes its own look only when the select message comes
                // back.
                if (m->flag & 1)
                    FrameNotifyParent(r->frame, ROW_NOTIFY_DOUBLE, r->id, 0);
                else
                    FrameNotifyParent(r->frame, CTL_SELLIST_CHILD_NOTIFY_WANTS, r->id, 0);
            }
            return 0;
        }
        case FRAME_MSG_HOVER:
            Send(r->frame, 0, CTL_SELECTION_SET_HOVER, value);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) UiListEntryLayout(r->frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            m->result[0] = 0;
            m->result[1] = ROW_HEIGHT;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

namespace {

// The order array lists child ids from top to bottom: title, description, state, counts, number
// and kind. Layout and measuring both walk it, so moving an entry moves its line in both.
constexpr u32 DETAIL_CHILD_STYLE = 0x300, DETAIL_TITLE_STYLE = 8, DETAIL_ORDER[6] = {3, 0, 5, 4, 1, 2};
constexpr u32 TEXT_STATE_WRAP = 62465;
constexpr float DETAIL_INSET = 2;

struct Detail {
    u32 frame;
    u32 id;
};

// A null text hides the line. Layout and measuring skip hidden lines, so it leaves no gap.
void SetLine(u32 frame, u32 child, const TextWord* text) {
    const u32 f = FrameGetChild(frame, child);
    if (!f) return;
    FrameShow(f, text != nullptr);
    if (text) FrameSendMsg(f, CTL_TEXT_SET_TEXT, Addr(text), 0);
}

void RefreshDetail(Detail* d) {
    const MsCliTournament* t = Tournament(d->id);
    // With no tournament all lines are hidden, and the panel then measures a height of 0.
    if (!t) {
        for (u32 c : DETAIL_ORDER) SetLine(d->frame, c, nullptr);
        return;
    }
    SetLine(d->frame, 3, AtnNameAndDate(t));
    SetLine(d->frame, 0, AtnTournamentDescription(t));
    const TextWord* state = AtnStateLine(t);
    // The wrapper text is added only around an existing state; a null is passed on so that SetLine
    // hides the line.
    SetLine(d->frame, 5,
            state ? TextMakeArgs(TEXT_STATE_WRAP, TEXT_ARG_CODED1, state, TEXT_ARG_END) : nullptr);
    SetLine(d->frame, 4, AtnCountsLine(t));
    SetLine(d->frame, 1, AtnNumberLine(t));
    SetLine(d->frame, 2, AtnKindLine(t));
}

}  // namespace

u32 AtnTournamentDetailProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Detail* d = GmFrameObjectNew<Detail>(msg);
            d->frame = msg->frameId;
            for (u32 c : DETAIL_ORDER) {
                const u32 f = FrameCreate(d->frame, DETAIL_CHILD_STYLE, c,
                                          c == 3 ? CtlTextProc : CtlTextMlProc, 0, nullptr);
                if (f && c == 3) FrameSetTextStyle(f, DETAIL_TITLE_STYLE);
                // Lines stay hidden until a refresh gives them text.
                if (f) FrameShow(f, 0);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Detail>(msg);
            return 0;
        default:
            break;
    }
    Detail* d = GmFrameObject<Detail>(msg);
    if (!d) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case ATN_DETAIL_REFRESH:
            RefreshDetail(d);
            return 0;
        case ATN_DETAIL_SET:
            d->id = static_cast<u32>(value);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
            for (u32 c : DETAIL_ORDER) {
                const u32 f = FrameGetChild(d->frame, c);
                if (!f || !FrameIsShown(f)) continue;
                MarginsShrinkRect(MARGINS_TOP, &box, DETAIL_INSET);
                MarginsPlaceFrame(f, 0x130, &box, nullptr);
                // Each visible line has the inset above and below it, and the description, child
                // 0, gets one more line of space beneath.
                MarginsShrinkRect(MARGINS_TOP, &box, DETAIL_INSET + (c == 0 ? LineHeight(d->frame) : 0));
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            float height = 0, width = 0;
            for (u32 c : DETAIL_ORDER) {
                const u32 f = FrameGetChild(d->frame, c);
                if (!f || !FrameIsShown(f)) continue;
                float s[2] = {0, 0};
                const float offered[2] = {m->width, 0};
                FrameCalcSize(s, f, offered);
                // Must add the same spacing as the layout case: a text 20 high counts 24, and a
                // description of 20 with a line of 16 counts 40. The list reserves exactly this
                // height, so a smaller sum would leave too little room for the last lines.
                height += s[1] + 2 * DETAIL_INSET + (c == 0 ? LineHeight(d->frame) : 0);
                if (s[0] > width) width = s[0];
            }
            m->result[0] = width;
            m->result[1] = height;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
