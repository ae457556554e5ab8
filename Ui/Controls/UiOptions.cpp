// The options window: a version line and the shell's option pages on tabs; it keeps its placement in
// the preferences and remembers the last page chosen for the rest of the process.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/AppIdentity.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Builds an options window from a version line, child 0, and a tabbed page control, child 1, and
// answers its own frame messages. Creation adds the tabs, selects the starting page and restores
// the stored placement; later selections update the remembered page and broadcast whether the
// placement handles should show. A finished move or resize writes the placement back. The window's
// style word decides which tabs work and which stored record is used.
constexpr u32 VERSION_STYLE_WORD = 16;
constexpr u32 PAGES_STYLE = CTL_PAGE_STYLE_WRAP;
constexpr u32 VIEW_PAGE_STYLE = 0x8000;
constexpr u32 VIEW_PAGES = 3;  // pages 0..2 sit in scrolling views, 3 and 4 are pages themselves
constexpr u32 PLACE_FLAGS = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_Y;
// Stored kinds this window writes and reads: left and bottom anchored, plus the shown bit.
constexpr u32 STORED_KIND = PR_WINDOW_LEFT | PR_WINDOW_BOTTOM;
// Restored placements are measured from the parent's top-left corner.
constexpr u32 RESTORED_ANCHORS = 18;

// Shared by all openings in this process. UiOptionsSetRememberedPage is the only writer and keeps
// it a valid page number.
i32 g_remembered = 0;

// Limited and full windows keep separate records, so moving one does not shift the other. Restore
// and Save must both go through here.
u32 Placement(u32 style) {
    return style & UI_OPTIONS_STYLE_LIMITED ? UI_OPTIONS_PLACEMENT_LIMITED : UI_OPTIONS_PLACEMENT;
}

// A null result means the tab is added but disabled; limited windows get that for pages 3 and 4.
UiOptionPageProc PageProc(u32 style, u32 page) {
    if (page >= VIEW_PAGES && (style & UI_OPTIONS_STYLE_LIMITED)) return nullptr;
    return UiGetOptionPageProc(page);
}

// Sends 1 for the customise page and 0 for every other, so leaving that page hides the handles
// again.
void PageShown(i32 page) {
    FrameBroadcast(UI_MSG_PLACE_HANDLES_SHOW, page == static_cast<i32>(UI_OPTIONS_PAGE_CUSTOMISE) ? 1 : 0, 0);
}

bool TabEnabled(u32 pages, i32 page) {
    // Starts at 0, so a message left unanswered counts as disabled.
    u32 enabled = 0;
    FrameSendMsg(pages, CTL_PAGE_IS_TAB_ENABLED, static_cast<uptr>(page), reinterpret_cast<uptr>(&enabled));
    return enabled != 0;
}

// Adds every tab, even those without a procedure, so a page keeps the same number in limited and
// full windows.
void AddPages(u32 pages, u32 style) {
    for (u32 p = 0; p < UI_OPTION_PAGE_COUNT; ++p) {
        const char16_t* label = TextMake(UI_OPTIONS_TAB_TEXTS[p]);
        const UiOptionPageProc proc = PageProc(style, p);
        bool disable = proc == nullptr;
        if (p < VIEW_PAGES) {
            const u32 view = CtlPageAdd(pages, label, VIEW_PAGE_STYLE, static_cast<i32>(p), UiCtlViewProc, 0);
            CtlViewSetContent(view, 0, CtlFrameListProc, 0);
            // Without a procedure the view's list stays empty, and the tab is disabled below.
            if (proc) CtlFrameListAdd(CtlViewGetContent(view), 0, 0, proc, 0);
        } else {
            CtlPageAdd(pages, label, 0, static_cast<i32>(p), proc, 0);
        }
        if (disable) FrameSendMsg(pages, CTL_PAGE_DISABLE_TAB, p, 0);
    }
}

void Restore(u32 frame, u32 style) {
    PrWindow w;
    PrGetWindow(Placement(style), &w);
    // Only the exact kind that Save writes is accepted, with or without the shown bit. Any other
    // record, or one with a value that is not finite, leaves the window where it was created.
    if (w.flags != STORED_KIND && w.flags != (STORED_KIND | PR_WINDOW_SHOWN)) return;
    // The record comes from the user's file.
    for (const float v : {w.left, w.bottom, w.right, w.top})
        if (!std::isfinite(v)) return;
    const FrameAnchors a = {RESTORED_ANCHORS, w.left, w.top, w.right, w.bottom};
    FrameSetAnchors(frame, &a);
}

void Build(const FrameMsg* msg) {
    const u32 frame = msg->frameId;
    const u32 version = FrameCreate(
        frame, 0, 0, CtlTextProc,
        reinterpret_cast<uptr>(TextMakeArgs(UI_OPTIONS_VERSION_TEXT, TEXT_ARG_NUM1, AppGetBuildId(),
                                            TEXT_ARG_STR1, AppGetShortName(), TEXT_ARG_END)),
        nullptr);
    FrameSendMsg(version, CTL_TEXT_SET_STYLE_WORD, VERSION_STYLE_WORD, 0);
    const u32 pages = FrameCreate(frame, PAGES_STYLE, 1, UiCtlPageProc, 0, nullptr);
    AddPages(pages, msg->style);
    // The customise style opens on its own page and ignores the remembered one.
    if (msg->style & UI_OPTIONS_STYLE_CUSTOMISE) {
        FrameSendMsg(pages, CTL_PAGE_SELECT, UI_OPTIONS_PAGE_CUSTOMISE, 0);
        PageShown(UI_OPTIONS_PAGE_CUSTOMISE);
    } else if (TabEnabled(pages, g_remembered)) {
        FrameSendMsg(pages, CTL_PAGE_SELECT, static_cast<uptr>(g_remembered), 0);
        PageShown(g_remembered);
    }
    Restore(frame, msg->style);
}

void Selected(const FrameMsg* msg) {
    i32 current = -1;
    FrameSendMsg(FrameGetChild(msg->frameId, 1), CTL_PAGE_GET_CURRENT, 0, reinterpret_cast<uptr>(&current));
    // A window opened for customising does not overwrite the page remembered for normal openings.
    // If the control gives no answer, current stays -1 and is not stored.
    if (!(msg->style & UI_OPTIONS_STYLE_CUSTOMISE)) UiOptionsSetRememberedPage(current);
    PageShown(current);
}

void Layout(const FrameMsg* msg, const FrameLayoutMsg* l) {
    if (l->contentWidth == 0 || l->contentHeight == 0) return;
    FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
    MarginsPlaceFrame(FrameGetChild(msg->frameId, 0), PLACE_FLAGS, &box, nullptr);
    // The version line has already taken its height from the bottom, so the pages get the rest: in
    // a window 400 high with a 20 high line, 380.
    MarginsRequest fixed = {MARGINS_REQ_FIXED_HEIGHT, 0, box.top - box.bottom, 0, 0, 0, 0};
    MarginsPlaceFrame(FrameGetChild(msg->frameId, 1), PLACE_FLAGS, &box, &fixed);
}

void Save(const FrameMsg* msg) {
    float pos[2], size[2], parent[2];
    FrameGetGeometry(msg->frameId, pos, size, parent, nullptr);
    const u32 id = Placement(msg->style);
    // Vertical values are turned round by the parent's height. With a parent of 600 and a window
    // at 100 that is 200 high, they become 600 - 300 = 300 and 600 - 100 = 500.
    const float H = parent[1];
    // Reads the shown bit back from the preferences, so saving a placement does not change it.
    const PrWindow w = {STORED_KIND | (PrIsWindowShown(id) ? PR_WINDOW_SHOWN : 0u), pos[0],
                        H - (pos[1] + size[1]), pos[0] + size[0], H - pos[1]};
    PrSetWindow(id, &w);
}

}  // namespace

i32 UiOptionsGetRememberedPage() {
    return g_remembered;
}

void UiOptionsSetRememberedPage(i32 page) {
    // The next opening asks the pages about this tab: only one of the five is kept.
    if (page < 0 || page >= static_cast<i32>(UI_OPTION_PAGE_COUNT)) return;
    g_remembered = page;
}

// The window answers its codes itself and hands none to the default procedure.
u32 UiOptionsProc(const FrameMsg* msg, uptr value, uptr) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Build(msg);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->childId == 1 && n->code == CTL_PAGE_NOTIFY_SELECTED) Selected(msg);
            break;
        }
        case FRAME_MSG_LAYOUT:
            Layout(msg, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        // The placement is stored once at the end of a drag, not during it.
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            Save(msg);
            break;
        default:
            break;
    }
    return 0;
}
