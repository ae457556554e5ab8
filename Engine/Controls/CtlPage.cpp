// Tabbed pages: one child page shown at a time, each with a tab button that selects it. Tabs are laid
// out in rows above the page area; the skin answers the tab metrics and hooks its art on pages and tabs.
#include <algorithm>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"

namespace {

constexpr const char* FILE_PAGE = "CtlPage";
// Add puts this into every page's style, on top of whatever the caller asks for.
constexpr u32 PAGE_STYLE_ADDED = FRAME_STYLE_SIZE_PARENT;
constexpr u32 TAB_STYLE = static_cast<u32>(CTL_BTN_STYLE_ON_PRESS) | FRAME_STYLE_QUEUE_PARENT;
// The selected tab is drawn above its neighbours.
constexpr i32 TAB_LAYER = -1;
constexpr i32 TAB_LAYER_SELECTED = 1;
// The answer Control gives when the metrics request reaches it: no hooks for tabs or pages.
constexpr CtlPageTabMetrics PLAIN_METRICS = {nullptr, nullptr, 0, 1, 0, 20, 0};

// Allocated on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY; the frame's instance word holds
// the only pointer to it.
struct PageData {
    u32 frameId;
    i32 current;  // -1 until the first page is added
};

PageData* DataOf(const FrameMsg* msg) {
    return reinterpret_cast<PageData*>(*msg->instance);
}

// Pages and tabs are children of the same control, told apart only by the sign of the child id:
// page 3 has the tab -4.
bool IsTab(u32 frame) {
    return static_cast<i32>(FrameGetChildId(frame)) < 0;
}

// Counts hidden tabs as well, so the answer does not change when Add hides the only tab.
u32 TabCount(u32 control) {
    u32 n = 0;
    for (u32 c = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(control, FRAME_REL_NEXT_CREATED, c))
        if (IsTab(c)) ++n;
    return n;
}

// Holds for no tab or one tab, and only under CTL_PAGE_STYLE_SINGLE_NO_TABS; without that style a
// lone tab still gets its strip.
bool StripHidden(u32 control, u32 style) {
    return (style & CTL_PAGE_STYLE_SINGLE_NO_TABS) && TabCount(control) < 2;
}

// Asks by a message to the control itself, so that a skin's handler can answer before Control
// does. The record starts zeroed, which leaves null hooks and zero sizes if nothing fills it in.
CtlPageTabMetrics Metrics(u32 control, bool hidden) {
    CtlPageTabMetrics m = {};
    FrameSendMsg(control, CTL_PAGE_GET_TAB_METRICS, hidden ? 1 : 0, reinterpret_cast<uptr>(&m));
    return m;
}

// Hooks sit in a handler entry of their own, whose index the frame's user word keeps.
void PushHook(u32 frame, FrameProc hook) {
    FrameSetUserData(frame, FramePushHandler(frame, hook, 0));
}
// Needs an earlier PushHook on the same frame, since the user word is read as the handler index.
void ReplaceHook(u32 frame, FrameProc hook) {
    FrameSetHandler(frame, static_cast<u32>(FrameGetUserData(frame)), hook, 0);
}

u32 PageOf(u32 control, i32 id) {
    return FrameGetChild(control, static_cast<u32>(id));
}
u32 TabOf(u32 control, i32 id) {
    return FrameGetChild(control, static_cast<u32>(CtlPageTabId(id)));
}

// Puts the old page and tab away before bringing up the new ones, so that one page shows at a
// time. Either child may be missing, hence the tests on every lookup. The parent hears of it last,
// when data->current already holds the new id.
void Select(const FrameMsg* msg, PageData* data, i32 id, bool notify) {
    const u32 control = msg->frameId;
    // Pressing the tab of the current page ends here: nothing is redrawn and the parent is not
    // told.
    if (id == data->current) return;
    // The starting -1 must not reach the lookups: as a child id it is the tab of page 0, and
    // CtlPageTabId asserts on it.
    if (data->current >= 0) {
        if (const u32 page = PageOf(control, data->current)) FrameShow(page, 0);
        if (const u32 tab = TabOf(control, data->current)) {
            FrameSendMsg(tab, CTL_BTN_SET_CHECKED, 0, 0);
            FrameSetLayer(tab, TAB_LAYER);
        }
    }
    const u32 page = PageOf(control, id);
    if (page) FrameShow(page, 1);
    if (const u32 tab = TabOf(control, id)) {
        FrameSendMsg(tab, CTL_BTN_SET_CHECKED, 1, 0);
        FrameSetLayer(tab, TAB_LAYER_SELECTED);
    }
    FrameClearContent(control);
    FrameInvalidateLayout(control);
    // With a fit style, Measure takes that dimension from the current page alone, so a switch can
    // change the size the control itself asks for. Without one it takes the largest page,
    // whichever is selected.
    if (msg->style & (CTL_PAGE_STYLE_FIT_HEIGHT | CTL_PAGE_STYLE_FIT_WIDTH)) FrameRelayout(control);
    data->current = id;
    if (page) FrameActivate(page);
    // True only for a tab press. CTL_PAGE_SELECT and the first Add pass false, so a program's own
    // selection does not come back to it as a notice.
    if (notify)
        FrameNotifyParent(control, CTL_PAGE_NOTIFY_SELECTED, static_cast<uptr>(static_cast<u32>(id)), 0);
}

// Creates the page and its tab under complementary ids and hooks the skin's art on both. The first
// page is selected at once; later ones stay hidden until selected. Returns the page's frame, not
// the tab's.
u32 Add(const FrameMsg* msg, PageData* data, const CtlPageAddInfo* add) {
    const u32 control = msg->frameId;
    if (add->pageId < 0) EdErrorAssert("", FILE_PAGE, 431);
    // Must be read before the two FrameCreate calls, after which the control has children in any
    // case.
    const bool first = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0) == 0;
    const u32 page = FrameCreate(control, add->pageStyle | PAGE_STYLE_ADDED, static_cast<u32>(add->pageId),
                                 add->pageProc, add->pageParam, nullptr);
    FrameShow(page, 0);
    const u32 tab = FrameCreate(control, TAB_STYLE, static_cast<u32>(CtlPageTabId(add->pageId)), CtlBtnProc,
                                reinterpret_cast<uptr>(add->label), nullptr);
    FrameSetLayer(tab, TAB_LAYER);
    // Asked after the new tab exists, so that it is counted: under CTL_PAGE_STYLE_SINGLE_NO_TABS
    // the first page sees one tab and a hidden strip, the second sees two and a visible one.
    const CtlPageTabMetrics m = Metrics(control, StripHidden(control, msg->style));
    PushHook(tab, m.tabHook);
    PushHook(page, m.pageHook);
    if (first) {
        Select(msg, data, add->pageId, false);
        if (msg->style & CTL_PAGE_STYLE_SINGLE_NO_TABS) FrameShow(tab, 0);
    } else if (msg->style & CTL_PAGE_STYLE_SINGLE_NO_TABS) {
        // The strip may just have appeared. Frames added earlier still carry the hooks answered
        // for a hidden strip, and the first tab was hidden, so they get the new hooks and their
        // tabs are shown.
        for (u32 c = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(control, FRAME_REL_NEXT_CREATED, c)) {
            // The new pair had these hooks pushed above.
            if (c == page || c == tab) continue;
            ReplaceHook(c, IsTab(c) ? m.tabHook : m.pageHook);
            if (IsTab(c)) FrameShow(c, 1);
        }
    }
    FrameClearContent(control);
    FrameInvalidateLayout(control);
    return page;
}

// The width every tab is limited to so that a row holds them all, never below an even share.
float WidthCap(const Array<float>& widths, float available, float gap) {
    const u32 n = widths.Count();
    float cap = std::numeric_limits<float>::infinity();
    if (n == 0) return cap;
    // Each pass lowers the cap to the widest tab still under it. Widths 100, 60 and 40 in 150 with
    // no gap: the sum is 200, so the cap goes to 100, then 60 (sum 160), then 40. That is under
    // the even share of 50, so 50 is returned and the tabs take 50 + 50 + 40 = 140.
    for (;;) {
        float sum = 0, below = 0;
        for (float w : widths) {
            const float limited = std::min(w, cap);
            sum += limited + gap;
            if (limited < cap) below = std::max(below, limited);
        }
        if (sum <= available) return cap;
        // A pass that cannot lower the cap would repeat forever (no width, or gaps alone too wide).
        if (below >= cap) return cap;
        cap = below;
        if (available / static_cast<float>(n) > cap) return available / static_cast<float>(n);
    }
}

// Places the tabs from the top down and gives the pages what is left below; y grows upward, so
// pages start at 0. With a height of 200 and tabs of 20, the first row is at 180 and a second at
// 160. A hidden strip leaves the pages the full height.
void Layout(const FrameMsg* msg, const FrameLayoutMsg* layout) {
    const u32 control = msg->frameId;
    const float W = layout->contentWidth, H = layout->contentHeight;
    const bool hidden = StripHidden(control, msg->style);
    const CtlPageTabMetrics m = Metrics(control, hidden);
    float pageHeight = H;
    if (!hidden) {
        Array<u32> tabs;
        Array<float> widths;
        for (u32 c = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(control, FRAME_REL_NEXT_CREATED, c)) {
            // Hidden tabs take no room in the row and do not count toward the width cap.
            if (!IsTab(c) || !FrameIsVisible(c)) continue;
            float size[2];
            const float none[2] = {0, 0};
            FrameCalcSize(size, c, none);
            tabs.Push(c);
            widths.Push(size[0]);
        }
        // Wrapping tabs keep their measured width and go on to further rows; otherwise all stay in
        // one row and the wide ones are cut to the cap.
        const bool wrap = msg->style & CTL_PAGE_STYLE_WRAP;
        const float cap = wrap ? std::numeric_limits<float>::infinity()
                               : WidthCap(widths, std::max(0.0f, W - m.tabStart), m.tabGap);
        float x = m.tabStart, y = H - m.tabHeight;
        for (u32 i = 0; i < tabs.Count(); ++i) {
            // The minimum is applied last, so it wins over the cap.
            const float width = std::max(std::min(widths[i], cap), m.minTabWidth);
            // The first tab of a row is placed even if it is wider than the control; without the
            // test on x it would leave an empty row above it.
            if (wrap && x > m.tabStart && x + width + m.tabGap > W) {
                y -= m.tabHeight;
                x = m.tabStart;
            }
            const float pos[2] = {x, y}, size[2] = {width, m.tabHeight};
            FrameSetRect(tabs[i], pos, size);
            x += width + m.tabGap;
        }
        pageHeight = std::max(0.0f, y - m.overlap);
    }
    // Hidden pages get the rectangle too, not just the current one.
    for (u32 c = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(control, FRAME_REL_NEXT_CREATED, c)) {
        if (IsTab(c)) continue;
        const float pos[2] = {0, 0}, size[2] = {W, pageHeight};
        FrameSetRect(c, pos, size);
    }
}

// Combines the pages' sizes with the height of the tab rows. The number of rows is read from where
// the tabs now stand, so it reflects the last Layout, not the width offered here.
void Measure(const FrameMsg* msg, const PageData* data, FrameMeasure* measure) {
    const u32 control = msg->frameId;
    const float offered[2] = {measure->width, measure->height};
    float width = 0, height = 0, lowest = 0, highest = 0, tallest = 0;
    bool anyTab = false;
    for (u32 c = FrameGetRelative(control, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(control, FRAME_REL_NEXT_CREATED, c)) {
        if (IsTab(c)) {
            if (!FrameIsVisible(c)) continue;
            float pos[2], size[2];
            FrameGetGeometry(c, pos, size, nullptr, nullptr);
            lowest = anyTab ? std::min(lowest, pos[1]) : pos[1];
            highest = anyTab ? std::max(highest, pos[1]) : pos[1];
            tallest = std::max(tallest, size[1]);
            anyTab = true;
            continue;
        }
        float size[2];
        FrameCalcSize(size, c, offered);
        const bool current = static_cast<i32>(FrameGetChildId(c)) == data->current;
        // Under a fit style only the current page sets the value, and the other pages pass it on
        // unchanged.
        width =
            (msg->style & CTL_PAGE_STYLE_FIT_WIDTH) ? (current ? size[0] : width) : std::max(width, size[0]);
        height = (msg->style & CTL_PAGE_STYLE_FIT_HEIGHT) ? (current ? size[1] : height)
                                                          : std::max(height, size[1]);
    }
    const bool hidden = StripHidden(control, msg->style);
    const CtlPageTabMetrics m = Metrics(control, hidden);
    // Counts the rows beyond the first, rounded to the nearest: tabs from 140 to 180 that are 20
    // tall give 40 / 20 + 0.5 = 2.5, so 2. The first row is added below. The test on tallest
    // avoids a division by zero.
    if ((msg->style & CTL_PAGE_STYLE_WRAP) && anyTab && tallest > 0)
        height += static_cast<float>(static_cast<u32>((highest - lowest) / tallest + 0.5f)) * m.tabHeight;
    if (!hidden) height += m.tabHeight;
    measure->result[0] = width;
    measure->result[1] = height;
}

u32 Control(const FrameMsg* msg, PageData* data, uptr value, uptr out) {
    const u32 control = msg->frameId;
    // Narrowed to 32 bits first so that a negative id keeps its sign. It means nothing for
    // CTL_PAGE_ADD, where value is a pointer.
    const i32 id = static_cast<i32>(static_cast<u32>(value));
    switch (msg->code) {
        case CTL_PAGE_ADD: {
            const u32 page = Add(msg, data, reinterpret_cast<const CtlPageAddInfo*>(value));
            if (out) *reinterpret_cast<u32*>(out) = page;
            return 0;
        }
        case CTL_PAGE_DISABLE_TAB:
        case CTL_PAGE_ENABLE_TAB:
            if (id < 0) EdErrorAssert("", FILE_PAGE, 511);
            // An id without a tab is ignored here, while CTL_PAGE_IS_TAB_ENABLED asserts on it.
            if (const u32 tab = TabOf(control, id))
                FrameEnable(tab, msg->code == CTL_PAGE_ENABLE_TAB ? 1 : 0);
            return 0;
        case CTL_PAGE_GET_CURRENT:
            if (!out) EdErrorAssert("", FILE_PAGE, 520);
            *reinterpret_cast<i32*>(out) = data->current;
            return 0;
        case CTL_PAGE_GET_PAGE:
            if (!out) EdErrorAssert("", FILE_PAGE, 529);
            // A negative id would find a tab instead of a page, as both are looked up among the
            // same children.
            if (id < 0) EdErrorAssert("", FILE_PAGE, 530);
            *reinterpret_cast<u32*>(out) = PageOf(control, id);
            return 0;
        case CTL_PAGE_TAB_TO_PAGE:
            if (!out) EdErrorAssert("", FILE_PAGE, 539);
            *reinterpret_cast<i32*>(out) = CtlPagePageId(id);
            return 0;
        case CTL_PAGE_IS_TAB_ENABLED: {
            if (!out) EdErrorAssert("", FILE_PAGE, 547);
            if (id < 0) EdErrorAssert("", FILE_PAGE, 548);
            const u32 tab = TabOf(control, id);
            if (!tab) EdErrorAssert("", FILE_PAGE, 551);
            *reinterpret_cast<u32*>(out) = FrameIsEnabled(tab) ? 1 : 0;
            return 0;
        }
        case CTL_PAGE_SELECT:
            if (id < 0) EdErrorAssert("", FILE_PAGE, 559);
            Select(msg, data, id, false);
            return 0;
        case CTL_PAGE_GET_TAB_METRICS:
            *reinterpret_cast<CtlPageTabMetrics*>(out) = PLAIN_METRICS;  // for either strip state
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

}  // namespace

// The complement, unlike a plain minus, gives page 0 a negative id as well: 0 becomes -1 and 3
// becomes -4. No page and tab can share an id.
i32 CtlPageTabId(i32 pageId) {
    if (pageId < 0) EdErrorAssert("", FILE_PAGE, 50);
    return ~pageId;
}

// The complement is its own inverse: -1 gives 0 and -4 gives 3.
i32 CtlPagePageId(i32 tabId) {
    if (tabId >= 0) EdErrorAssert("", FILE_PAGE, 58);
    return ~tabId;
}

u32 CtlPageProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", FILE_PAGE, 591);
            auto* data = static_cast<PageData*>(MemAlloc(sizeof(PageData), MEM_FLAG_ZERO, FILE_PAGE, 592));
            data->frameId = msg->frameId;
            // The zeroed memory would name page 0 as current, and Select would then return early
            // when page 0 is added first.
            data->current = -1;
            *msg->instance = reinterpret_cast<uptr>(data);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (!*msg->instance) EdErrorAssert("", FILE_PAGE, 596);
            MemFree(reinterpret_cast<void*>(*msg->instance));
            *msg->instance = 0;
            return 0;
        default:
            break;
    }
    // Without instance data, as before creation or after destruction, messages go to the default
    // handler.
    PageData* data = msg->instance ? DataOf(msg) : nullptr;
    if (!data) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            const i32 child = static_cast<i32>(n->childId);
            // A page's notice is passed on to the parent with the page's id added. The record
            // lives on the stack, so the parent may use it only during the call.
            if (child >= 0) {
                const CtlPageNotice notice = {child, n->code, n->arg};
                return FrameNotifyParent(msg->frameId, CTL_PAGE_NOTIFY_PAGE, reinterpret_cast<uptr>(&notice),
                                         0);
            }
            // A tab's id is turned back into its page's id. Other notices from tabs end here.
            if (n->code == CTL_NOTIFY_MAIN) Select(msg, data, CtlPagePageId(child), true);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            Layout(msg, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            Measure(msg, data, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    // Relies on the message codes forming one range from CTL_PAGE_ADD to CTL_PAGE_GET_TAB_METRICS;
    // a new code outside it would not reach Control.
    if (msg->code >= CTL_PAGE_ADD && msg->code <= CTL_PAGE_GET_TAB_METRICS)
        return Control(msg, data, value, out);
    return FrameDefaultProc(msg, value, out);
}

u32 CtlPageAdd(u32 frame, const char16_t* label, u32 pageStyle, i32 pageId, FrameProc proc, uptr param) {
    const CtlPageAddInfo add = {label, pageStyle, pageId, proc, param};
    u32 page = 0;
    FrameSendMsg(frame, CTL_PAGE_ADD, reinterpret_cast<uptr>(&add), reinterpret_cast<uptr>(&page));
    return page;
}

u32 CtlPageGetPage(u32 frame, i32 pageId) {
    u32 page = 0;
    FrameSendMsg(frame, CTL_PAGE_GET_PAGE, static_cast<uptr>(static_cast<u32>(pageId)),
                 reinterpret_cast<uptr>(&page));
    return page;
}

i32 CtlPageGetTabPageId(u32 frame, i32 tabId) {
    // Starts at -1, which is no page id, whereas 0 would name a real page.
    i32 id = -1;
    FrameSendMsg(frame, CTL_PAGE_TAB_TO_PAGE, static_cast<uptr>(static_cast<u32>(tabId)),
                 reinterpret_cast<uptr>(&id));
    return id;
}

u32 CtlPageIsTabEnabled(u32 frame, i32 pageId) {
    u32 enabled = 0;
    FrameSendMsg(frame, CTL_PAGE_IS_TAB_ENABLED, static_cast<uptr>(static_cast<u32>(pageId)),
                 reinterpret_cast<uptr>(&enabled));
    return enabled;
}
