// The window layout page of the options window: a placement handle over every in-game window while
// the page is open, a check box per window to show or hide it, and buttons that restore the default
// placements or those the windows had when the page opened. Every change is stored at once.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/DlgOpt.h"
#include "Game/View/GmViewRegistry.h"

namespace {

constexpr u32 CUSTOMIZE_BUTTON_STYLE = 0x8100;
constexpr u32 CUSTOMIZE_DEFAULTS_TEXT = 41930;
constexpr u32 CUSTOMIZE_REVERT_TEXT = 41982;
constexpr u32 CUSTOMIZE_TEXT_STYLE = 256;
constexpr u32 CUSTOMIZE_HINT_TEXTS[2] = {758, 760};
constexpr u32 CUSTOMIZE_HEADER_TEXT = 38704;
constexpr u32 CUSTOMIZE_HEADER_TEXT_STYLE = 8;
constexpr u32 CUSTOMIZE_VIEW_STYLE = 0x8000;
constexpr float CUSTOMIZE_COLUMN = 210;
constexpr float CUSTOMIZE_BUTTON_WIDTH = 140;
constexpr u8 CUSTOMIZE_NOT_LISTED = 0x1;  // flag bit: a handle but no check box

// One window that can be placed. child is its id under the holder frame, preference is the key its
// placement is stored under, and saved is the placement it had when the page opened.
struct CustomizeWindow {
    u32 child;
    u32 preference;
    u8 flags;
    PrWindow saved;
};
// The page's state, kept in the frame's instance value from create to destroy. The handle for
// windows[i] has the id firstHandle + i under holder.
struct CustomizePage {
    u32 firstHandle = 0;
    u32 holder = 0;  // the frame that holds the windows
    std::vector<CustomizeWindow> windows;
};

// Equal placements: the same flags and every coordinate the same whole number.
bool CustomizeSame(const PrWindow& a, const PrWindow& b) {
    return a.flags == b.flags && MathRound(a.left) == MathRound(b.left) &&
           MathRound(a.bottom) == MathRound(b.bottom) && MathRound(a.right) == MathRound(b.right) &&
           MathRound(a.top) == MathRound(b.top);
}

// Gives null while no page state is stored, which callers must check before using it.
CustomizePage* CustomizeOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<CustomizePage*>(*msg->instance) : nullptr;
}

// An empty list counts as all default, so a page without windows has its defaults button off.
bool CustomizeAllDefault(const CustomizePage* p) {
    return std::all_of(p->windows.begin(), p->windows.end(),
                       [](const CustomizeWindow& w) { return PrIsWindowDefault(w.preference); });
}

// Compares the stored placements of this moment with those taken at opening, so it is right
// whichever way a window was changed.
bool CustomizeAnyMoved(const CustomizePage* p) {
    return std::any_of(p->windows.begin(), p->windows.end(), [](const CustomizeWindow& w) {
        PrWindow now;
        PrGetWindow(w.preference, &now);
        return !CustomizeSame(now, w.saved);
    });
}

u32 CustomizeText(u32 frame, u32 id, u32 text) {
    return FrameCreate(frame, CUSTOMIZE_TEXT_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(text)), nullptr);
}

void CustomizeBuild(const FrameMsg* msg) {
    const u32 frame = msg->frameId;
    // Whoever answers the broadcast fills this table in place. It starts zeroed, so with no answer
    // the count is 0 and neither handles nor check boxes are made.
    GmHudPlacementTable table = {};
    FrameBroadcast(UI_MSG_HUD_PLACEMENTS, reinterpret_cast<uptr>(&table), reinterpret_cast<uptr>(&table));
    auto* p = new CustomizePage;
    *msg->instance = reinterpret_cast<uptr>(p);
    FrameCreate(frame, CUSTOMIZE_BUTTON_STYLE, DLG_CUSTOMIZE_DEFAULTS, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(CUSTOMIZE_DEFAULTS_TEXT)), nullptr);
    // The revert button starts disabled because no window can differ yet from the placements saved
    // below.
    FrameEnable(FrameCreate(frame, CUSTOMIZE_BUTTON_STYLE, DLG_CUSTOMIZE_REVERT, UiCtlBtnProc,
                            reinterpret_cast<uptr>(TextMake(CUSTOMIZE_REVERT_TEXT)), nullptr),
                0);
    CustomizeText(frame, 2, CUSTOMIZE_HINT_TEXTS[0]);
    CustomizeText(frame, 3, CUSTOMIZE_HINT_TEXTS[1]);
    FrameSetTextStyle(CustomizeText(frame, 4, CUSTOMIZE_HEADER_TEXT), CUSTOMIZE_HEADER_TEXT_STYLE);
    const u32 view = FrameCreate(frame, CUSTOMIZE_VIEW_STYLE, DLG_CUSTOMIZE_LIST, UiCtlViewProc, 0, nullptr);
    // The table is a local of this function, so the list has to read it during its own create
    // message and must not keep the pointer.
    CtlViewSetContent(view, 0, DlgCustomizeListProc, reinterpret_cast<uptr>(&table));

    p->holder = table.view;
    p->firstHandle = table.childIdBound;
    for (u32 i = 0; i < table.count; ++i) {
        CustomizeWindow w = {table.childIds[i], table.slots[i], table.alwaysShown[i], {}};
        // The placement is saved before the handle for this window exists, so revert returns to
        // what was there before the user could drag anything.
        PrGetWindow(w.preference, &w.saved);
        p->windows.push_back(w);
    }
    for (u32 i = 0; i < p->windows.size(); ++i) {
        // Handles are numbered upward from childIdBound: with a bound of 40 and three windows they
        // get 40, 41 and 42. The parameter lives for one pass of the loop only.
        const UiPlaceHandleParam param = {p->windows[i].child, p->windows[i].preference};
        FrameCreate(p->holder, DLG_CUSTOMIZE_HANDLE_STYLE, p->firstHandle + i, UiCtlPlaceProc,
                    reinterpret_cast<uptr>(&param), nullptr);
    }
    if (CustomizeAllDefault(p)) FrameEnable(FrameGetChild(frame, DLG_CUSTOMIZE_DEFAULTS), 0);
    // Subscribed last, when the saved placements that CustomizeChanged compares against are
    // complete.
    FrameSubscribe(frame, PR_MSG_WINDOW_CHANGED);
}

void CustomizeNotify(const FrameMsg* msg, const FrameNotify* n) {
    CustomizePage* p = CustomizeOf(msg);
    // Only the main notification of a child counts as a press; other notifications are ignored.
    if (!p || n->code != CTL_NOTIFY_MAIN) return;
    if (n->childId == DLG_CUSTOMIZE_DEFAULTS) {
        // Counts down with an unsigned index: the test comes before the decrement takes effect in
        // the body, so three windows are visited as 2, 1, 0 and an empty list is skipped.
        for (size_t i = p->windows.size(); i-- > 0;) PrResetWindow(p->windows[i].preference);
        FrameEnable(FrameGetChild(msg->frameId, DLG_CUSTOMIZE_DEFAULTS), 0);
    } else if (n->childId == DLG_CUSTOMIZE_REVERT) {
        for (const CustomizeWindow& w : p->windows) PrSetWindow(w.preference, &w.saved);
        // This is the one place that turns the revert button off after creation, since
        // CustomizeChanged only turns it on.
        FrameEnable(FrameGetChild(msg->frameId, DLG_CUSTOMIZE_REVERT), 0);
    }
}

void CustomizeChanged(const FrameMsg* msg, const PrMessageArgs* a) {
    CustomizePage* p = CustomizeOf(msg);
    if (!p) return;
    // The message comes for any stored window, so those this page does not manage are filtered out
    // first.
    const bool listed = std::any_of(p->windows.begin(), p->windows.end(),
                                    [&](const CustomizeWindow& w) { return w.preference == a->id; });
    if (!listed) return;
    // The defaults button follows the state both ways. The revert button is only ever switched on
    // here, so it stays on until pressed, even if a window is dragged back by hand.
    FrameEnable(FrameGetChild(msg->frameId, DLG_CUSTOMIZE_DEFAULTS), CustomizeAllDefault(p) ? 0 : 1);
    if (CustomizeAnyMoved(p)) FrameEnable(FrameGetChild(msg->frameId, DLG_CUSTOMIZE_REVERT), 1);
}

// Puts the header across the top, the hints and buttons in a right-hand column, and the check list
// in what is left. Placing with MARGINS_CONSUME_Y takes the used height off the rectangle, so the
// order of the calls is the order from top to bottom.
void CustomizeLayout(u32 frame, float width, float height) {
    FrameRect box = {0, 0, width, height};
    MarginsPlaceFrame(FrameGetChild(frame, 4), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y, &box, nullptr);
    // Leaves a gap of half a text line below the header for both columns.
    box.top -= FrameGetTextHeight(frame) * 0.5f;
    // At a width of 500 the right column spans 290 to 500 and the list gets 0 to 290. At 150 the
    // column takes the whole width and nothing is left for the list.
    const float column = std::min(CUSTOMIZE_COLUMN, width);
    FrameRect right = {box.right - column, box.bottom, box.right, box.top};
    FrameRect left = {box.left, box.bottom, box.right - column, box.top};
    constexpr u32 ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    MarginsPlaceFrame(FrameGetChild(frame, 2), ROW, &right, nullptr);
    MarginsPlaceFrame(FrameGetChild(frame, 3), ROW, &right, nullptr);
    for (const u32 id : {u32(DLG_CUSTOMIZE_DEFAULTS), u32(DLG_CUSTOMIZE_REVERT)}) {
        MarginsRequest r = {MARGINS_REQ_FIXED_WIDTH, CUSTOMIZE_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        MarginsPlaceFrame(FrameGetChild(frame, id), MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y, &right, &r);
    }
    // With no width left over, the list is not placed at all and keeps the rectangle it had.
    if (left.right > left.left)
        MarginsPlaceFrame(FrameGetChild(frame, DLG_CUSTOMIZE_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &left,
                          nullptr);
}

// ---- Check list ----------------------------------------------------------------------------------
std::vector<u32> ListBoxes(u32 frame) {
    std::vector<u32> out;
    // Follows creation order, so the rows appear in the order ListBuild met the windows in the
    // table.
    for (u32 c = FrameGetRelative(frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(frame, FRAME_REL_NEXT_CREATED, c))
        out.push_back(c);
    return out;
}

void ListBuild(u32 frame, const GmHudPlacementTable* t) {
    if (!t) return;
    for (u32 i = 0; i < t->count; ++i) {
        if (t->alwaysShown[i] & CUSTOMIZE_NOT_LISTED) continue;
        const u32 window = FrameGetChild(t->view, t->childIds[i]);
        // A window that does not exist at the moment gets no check box.
        if (!window) continue;
        // The box's child id is the window's preference key. Notifications and change messages can
        // therefore go from one to the other without a lookup table.
        const u32 id = t->slots[i];
        // Two boxes with one id could not be told apart by FrameGetChild, so each key may occur
        // once among the listed windows.
        ASSERT_MSG(!FrameGetChild(frame, id), "DlgCustomizeList: two windows share a placement");
        const TextWord* label = TextMakeArgs(DLG_CUSTOMIZE_CHECK_TEXT, TEXT_ARG_STR1,
                                             TextUserText(FrameGetLabel(window)), TEXT_ARG_END);
        const u32 box =
            FrameCreate(frame, DLG_CUSTOMIZE_CHECK_STYLE, id, UiCtlBtnProc, reinterpret_cast<uptr>(label), nullptr);
        CtlBtnSetChecked(box, PrIsWindowShown(id) ? 1 : 0);
    }
    FrameSubscribe(frame, PR_MSG_WINDOW_CHANGED);
}

void ListLayout(u32 frame, float width, float height) {
    // y counts upward from the bottom, so rows start at the full height and step down. At height
    // 100, rows 20 and 25 high get their lower edges at 80 and 55.
    float y = height;
    for (const u32 box : ListBoxes(frame)) {
        float size[2] = {0, 0};
        const float offered[2] = {width, height};
        FrameCalcSize(size, box, offered);
        y -= size[1];
        const float pos[2] = {0, y};
        FrameSetRect(box, pos, size);
    }
}

}  // namespace

u32 DlgCustomizeProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            CustomizeBuild(msg);
            break;
        case FRAME_MSG_DESTROY:
            // The handles were created under the holder frame and not under this page, so closing
            // the page does not remove them; they are told to go by broadcast.
            FrameBroadcast(UI_MSG_PLACE_HANDLES_DESTROY, 0, 0);
            delete CustomizeOf(msg);
            *msg->instance = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            CustomizeNotify(msg, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            CustomizeLayout(msg->frameId, l->contentWidth, l->contentHeight);
            return 0;
        }
        case PR_MSG_WINDOW_CHANGED:
            CustomizeChanged(msg, reinterpret_cast<const PrMessageArgs*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 DlgCustomizeListProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // value points to a slot holding the table's address. A null table leaves the list
            // empty and without a subscription.
            ListBuild(frame, reinterpret_cast<const GmHudPlacementTable*>(*reinterpret_cast<const uptr*>(value)));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The second notification shows the window and the third hides it; the child id is
            // already the preference key to store under.
            if (n->code == CTL_NOTIFY_SECOND || n->code == CTL_NOTIFY_THIRD)
                PrSetWindowShown(n->childId, n->code == CTL_NOTIFY_SECOND);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            ListLayout(frame, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // The list is as wide as its widest box and as high as all of them together: boxes of
            // 80 by 20 and 120 by 25 give 120 by 45.
            float width = 0, height = 0;
            for (const u32 box : ListBoxes(frame)) {
                float size[2] = {0, 0};
                const float offered[2] = {m->width, m->height};
                FrameCalcSize(size, box, offered);
                width = std::max(width, size[0]);
                height += size[1];
            }
            m->result[0] = width;
            m->result[1] = height;
            return 0;
        }
        case PR_MSG_WINDOW_CHANGED: {
            const auto* a = reinterpret_cast<const PrMessageArgs*>(value);
            const auto* w = reinterpret_cast<const PrWindow*>(a->value);
            // Keeps the box in step when the window is shown or hidden from elsewhere, such as by
            // the page's two buttons. Keys without a box, and messages without a placement, are
            // passed over.
            if (const u32 box = FrameGetChild(frame, static_cast<u32>(a->id)); box && w)
                CtlBtnSetChecked(box, (w->flags & PR_WINDOW_SHOWN) ? 1 : 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
