// The score chart window ("ScoreChart"): the plot, the choice of score quantity and the time scroll
// bar that follows the newest samples while it sits at its end.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Info/ScoreHistory.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Joins three children that do not talk to each other: each notifies this window, which passes the
// result on. A droplist choice becomes a column for the plot, a scroll bar action becomes a plot
// position, and the plot's overflow report becomes the bar's range and, if the view follows, a new
// position for both. The bar starts with an empty range and gets a larger one through those
// reports.
constexpr u32 CHILD_HISTORY = 0, CHILD_DROPLIST = 1, CHILD_SCROLL = 2;
constexpr u32 SCROLL_STYLE = 0x800;
constexpr i32 LINE_STEP = 32, PAGE_STEP = 128;
struct Choice {
    u32 column;
    u32 text;
};
// The table order is the droplist order, so an item's index is not its column: index 0 is column
// 2, index 1 is column 0 and index 2 is column 1. Filling, selecting and OnDropList all depend on
// this one order.
constexpr Choice CHOICES[3] = {{2, 53736}, {0, 53227}, {1, 53228}};
constexpr u32 FIRST_COLUMN = 2;
constexpr u32 HIGHEST_COLUMN = 2;

// The chosen quantity outlives the window.
u32 s_column = FIRST_COLUMN;

i32 ScrollPos(u32 bar) {
    i32 pos = 0;
    FrameSendMsg(bar, CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&pos));
    return pos;
}

void Create(u32 frame) {
    if (const u32 list = FrameCreate(frame, 0, CHILD_DROPLIST, UiCtlDropListProc, 0, u"ScoreDroplist")) {
        for (const Choice& c : CHOICES) {
            const CtlDropListAddInfo item = {TextMake(c.text), c.column};
            FrameSendMsg(list, CTL_DROPLIST_ADD_ITEM, reinterpret_cast<uptr>(&item), 0);
        }
        // The select message takes an index while the stored choice is a column, hence the search:
        // a stored column 0 selects item 1.
        for (u32 i = 0; i < 3; ++i)
            if (CHOICES[i].column == s_column) FrameSendMsg(list, CTL_DROPLIST_SELECT, i, 0);
    }
    // The plot receives the stored column as its creation parameter, so it starts with the right
    // quantity without a set message.
    FrameCreate(frame, 0, CHILD_HISTORY, ScoreHistoryProc, s_column, u"History");
    if (const u32 bar = FrameCreate(frame, SCROLL_STYLE, CHILD_SCROLL, UiCtlScrollProc, 0, u"Scrollbar")) {
        const i32 range[2] = {0, 0};
        FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
        FrameSendMsg(bar, CTL_SCROLL_SET_POS, 0, 0);
    }
    FrameApplyForm(frame, u"ScoreChart");
}

void OnDropList(u32 frame, const FrameNotify* n) {
    // The index is checked before it is used on the table of three.
    if (n->code != CTL_DROPLIST_NOTIFY_SELECTED || n->arg >= 3) return;
    const u32 column = CHOICES[n->arg].column;
    ASSERT(column <= HIGHEST_COLUMN);
    s_column = column;
    if (const u32 history = FrameGetChild(frame, CHILD_HISTORY))
        FrameSendMsg(history, SCORE_HISTORY_SET_COLUMN, column, 0);
}

void OnScroll(u32 frame, const FrameNotify* n) {
    const u32 bar = FrameGetChild(frame, CHILD_SCROLL);
    if (!bar) return;
    i32 pos = ScrollPos(bar);
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            pos += LINE_STEP;
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            pos -= LINE_STEP;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            pos += PAGE_STEP;
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            pos -= PAGE_STEP;
            break;
        case CTL_SCROLL_NOTIFY_POSITION:
            pos = static_cast<i32>(n->arg);
            break;
        default:
            break;
    }
    // The position is written and then read back, so the plot gets what the bar really holds. From
    // 100, a line step asks for 132 and a page step for 228; an unknown code writes the current
    // position again.
    FrameSendMsg(bar, CTL_SCROLL_SET_POS, static_cast<uptr>(pos), 0);
    pos = ScrollPos(bar);
    // The floor at 0 matters because the plot asserts that its position is not negative.
    if (const u32 history = FrameGetChild(frame, CHILD_HISTORY))
        FrameSendMsg(history, SCORE_HISTORY_SCROLL, static_cast<uptr>(pos < 0 ? 0 : pos), 0);
}

void OnOverflow(u32 frame, u32 overflow) {
    const u32 bar = FrameGetChild(frame, CHILD_SCROLL);
    if (!bar) return;
    i32 range[2] = {0, 0};
    CtlScrollGetRange(bar, range);
    const i32 pos = ScrollPos(bar);
    // The follow rule sees the old maximum and position, so both are read before anything is
    // changed. Negative values count as 0.
    const ScoreFollow f = ScoreChartFollow(overflow, static_cast<u32>(range[1] < 0 ? 0 : range[1]),
                                           static_cast<u32>(pos < 0 ? 0 : pos));
    if (!f.rangeChanged) return;
    const i32 next[2] = {0, static_cast<i32>(f.maximum)};
    // The range is set before the position, so that a position at the new end already lies within
    // it.
    FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(next), 0);
    // When the view is not to move, the bar gets its longer range and the plot stays where it was
    // scrolled.
    if (!f.moved) return;
    FrameSendMsg(bar, CTL_SCROLL_SET_POS, f.position, 0);
    if (const u32 history = FrameGetChild(frame, CHILD_HISTORY))
        FrameSendMsg(history, SCORE_HISTORY_SCROLL, f.position, 0);
}

}  // namespace

u32 ScoreChartTopProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg->frameId);
            return 0;
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n) return 0;
            if (n->childId == CHILD_DROPLIST)
                OnDropList(msg->frameId, n);
            else if (n->childId == CHILD_SCROLL)
                OnScroll(msg->frameId, n);
            else if (n->childId == CHILD_HISTORY && n->code == SCORE_HISTORY_NOTIFY_OVERFLOW)
                OnOverflow(msg->frameId, static_cast<u32>(n->arg));
            return 0;
        }
        case SCORE_HISTORY_SET_ROW_VISIBLE:
            if (const u32 history = FrameGetChild(msg->frameId, CHILD_HISTORY))
                FrameSendMsg(history, SCORE_HISTORY_SET_ROW_VISIBLE, value, out);
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

u32 ScoreChartColumnForTest() {
    return s_column;
}
// Changes just the stored column; a window that is already open keeps its plot and selection.
void ScoreChartSetColumnForTest(u32 column) {
    s_column = column;
}
