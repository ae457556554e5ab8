// The credits window in its two forms.
#include "Game/Info/Credits.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows one chapter's credit records as rows of a frame list, which sits either in a dialog's view
// beside a drop list or directly in a window that rolls it upwards. CreditsProc sends frame
// messages to the virtual handlers and the chapter message to ShowChapter, where a pick in the
// drop list ends up too. ShowChapter clears the list, refills it from the constant tables and asks
// for a new layout. In the roll, OnLayout works out where the movement ends, and OnTimeStep does
// not move before that is known.
constexpr u32 VIEW_STYLE = 0x8000;
constexpr u32 DROP_STYLE = 0x100;
constexpr u32 ROLL_LIST_STYLE = 0x100;
constexpr u32 EVERY_MOUSE_FLAG = FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_DROP |
                                 FRAME_MOUSE_HOVER | FRAME_MOUSE_WHEEL;
constexpr u32 TOP_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_WIDTH | MARGINS_TOP;
constexpr u32 FILL_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_HEIGHT | MARGINS_FILL_WIDTH;

u32 (*s_clock)() = TimeGetMs;

class Credits : public CUiCtl {
public:
    void OnCreate(uptr) override {
        dialog = FrameTestStyle(frameId, CREDITS_STYLE_DIALOG) != 0;
        if (dialog) {
            const u32 view = FrameCreate(frameId, VIEW_STYLE, CREDITS_CHILD_LIST, UiCtlViewProc, 0, nullptr);
            CtlViewSetContent(view, 0, CtlFrameListProc, 0);
            const u32 drop = FrameCreate(frameId, DROP_STYLE, CREDITS_CHILD_CHAPTERS, UiCtlDropListProc, 0, nullptr);
            // Rows are added in chapter order with the chapter as their value, so chapter 3 is row
            // 2. ShowChapter relies on this when it selects row chapter - 1.
            for (u32 n = 1; n <= CREDITS_CHAPTERS; ++n) CtlDropListAddItem(drop, TextMake(ConstChapterGetName(n)), n);
        } else {
            const u32 list = FrameCreate(frameId, ROLL_LIST_STYLE, CREDITS_CHILD_LIST, CtlFrameListProc, 0, nullptr);
            FrameSetMouseFlags(list, 0, EVERY_MOUSE_FLAG);
            FrameSetMouseFlags(frameId, 0, EVERY_MOUSE_FLAG);
            last = s_clock();
            FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
        }
    }

    // The notification carries a row, not a chapter. It is checked against the item count and then
    // turned into the chapter stored with that item.
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || n->childId != CREDITS_CHILD_CHAPTERS || n->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
        const u32 drop = FrameGetChild(frameId, CREDITS_CHILD_CHAPTERS);
        if (n->arg < CtlDropListGetCount(drop)) ShowChapter(CtlDropListGetItemValue(drop, u32(n->arg)));
    }

    void OnTimeStep(uptr) override {
        if (dialog) return;
        const u32 now = s_clock();
        // Before the first layout the end is not known: the roll starts from there.
        if (!laidOut) {
            last = now;
            return;
        }
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32 ms, which moves the roll by 0.512 pixels.
        const u32 elapsed = now - last;
        last = now;
        offset += float(elapsed) * CREDITS_PIXELS_PER_MS;
        if (offset > end) {
            // Return at once after this, as the window that would be scrolled is gone.
            FrameDestroy(frameId);
            return;
        }
        const float scroll[2] = {0, offset};
        FrameSetScrollOffset(frameId, scroll);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        if (dialog) {
            MarginsPlaceFrame(FrameGetChild(frameId, CREDITS_CHILD_CHAPTERS), TOP_PLACE, &box, nullptr);
            MarginsPlaceFrame(FrameGetChild(frameId, CREDITS_CHILD_LIST), FILL_PLACE, &box, nullptr);
            return;
        }
        const u32 list = FrameGetChild(frameId, CREDITS_CHILD_LIST);
        float size[2] = {0, 0};
        const float offered[2] = {l->contentWidth, 0};
        FrameCalcSize(size, list, offered);
        // Only the measured height is kept; the list always spans the window's width.
        size[0] = l->contentWidth;
        // Just below the window's bottom edge, so the roll comes up from there.
        const float at[2] = {0, -size[1]};
        FrameSetRect(list, at, size);
        // The list has to travel its own height plus the window's to leave at the top. A list of
        // 1000 in a window of 600 ends at 1600, after 100 seconds.
        end = size[1] + l->contentHeight;
        laidOut = true;
    }

    bool OnUserCode(u32 code, uptr value) {
        if (code != CREDITS_SHOW_CHAPTER) return false;
        ShowChapter(u32(value));
        return true;
    }

private:
    void ShowChapter(u32 chapter) {
        const u32 list = CreditsGetList(frameId);
        if (!list) return;
        // Clearing comes before the range check, so a chapter outside the range leaves an empty
        // list and not the previous chapter's rows.
        FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
        if (chapter < 1 || chapter > CREDITS_CHAPTERS) {
            LogPrintA(2, "Credits: chapter %u has no credits", chapter);
            return;
        }
        // The roll has no drop list, so the child is 0 there and the selection is skipped.
        if (const u32 drop = FrameGetChild(frameId, CREDITS_CHILD_CHAPTERS))
            FrameSendMsg(drop, CTL_DROPLIST_SELECT, chapter - 1, 0);
        u32 cursor = 0;
        // The cursor stops one past the record: the record's place in the table plus one.
        while (const ConstCredit* record = ConstFeatFindNext(chapter, &cursor))
            CtlFrameListAdd(list, 0, cursor, CreditsEntryProc, reinterpret_cast<uptr>(record));
        // The row heights have changed, and the roll's start position and end are computed only in
        // OnLayout.
        FrameInvalidateLayout(frameId);
    }

    bool dialog = false;
    bool laidOut = false;
    u32 last = 0;
    float offset = 0;
    float end = 0;
};

}  // namespace

// One clock serves every credits window. Set it before a roll is created, or the next step
// subtracts a time read from the old clock from one read from the new.
void CreditsSetClockForTest(u32 (*clock)()) {
    s_clock = clock ? clock : TimeGetMs;
}

// The same child id means the list itself in the roll but the view around it in the dialog, hence
// the style test. The result is 0 when the child does not exist.
u32 CreditsGetList(u32 window) {
    const u32 child = FrameGetChild(window, CREDITS_CHILD_LIST);
    if (!child || !FrameTestStyle(window, CREDITS_STYLE_DIALOG)) return child;
    return CtlViewGetContent(child);
}

// User codes need the control object, so without an instance they go to the default procedure, as
// do codes that OnUserCode turns down. The instance slot is read as a CUiCtl pointer first and
// only then cast down to Credits.
u32 CreditsProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<Credits>(msg, value, out);
    if (msg->instance && *msg->instance) {
        auto* c = static_cast<Credits*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (c->OnUserCode(msg->code, value)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
