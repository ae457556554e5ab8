// A group of party rows by category: a foldable header (the active parties, all parties) whose fold
// is kept in a flag preference, and the rows.
#include <new>

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/AtnMain.h"
#include "Game/Info/AtnTexts.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmFrameObject.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Runs one category group: a frame with a header child and a frame list that holds the party rows.
// A category message picks the header title and reads the saved fold, and row messages append to
// the list. When the header reports a click on its fold, the new state is saved and the rows are
// shown or hidden. Layout and measuring count just the shown children, so folding changes the
// group's height. The Group object made at creation carries the state between messages.
uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

constexpr u32 CHILD_HEADER = 0, CHILD_ROWS = 1;
constexpr u32 HEADER_STYLE = 0x300, ROWS_STYLE = 0x1200;
constexpr u32 TEXT_ACTIVE = 73507, TEXT_ALL_RUNNING = 73509, TEXT_ALL = 73508;

// The rows field counts the rows added since the last clear and is also the child id of the next
// one.
struct Group {
    u32 frame;
    u32 category;
    u32 rows;
};

// The active category has its own flag; any other value shares the flag of the full list. Callers
// leave out ATN_CATEGORY_NONE first, since such a group cannot fold.
u32 FoldFlag(u32 category) {
    return category == ATN_CATEGORY_ACTIVE ? ATN_PREF_FOLD_ACTIVE : ATN_PREF_FOLD_ALL;
}

// Starts at the frame itself and climbs until there is no parent, because a new height here moves
// what the ancestors arrange.
void Relayout(u32 frame) {
    for (u32 f = frame; f; f = FrameGetParent(f)) FrameInvalidateLayout(f);
}

// An unknown category is logged and leaves the group as it was. The list state matters only for
// the title of the full list.
void SetCategory(Group* g, u32 category, u32 listState) {
    const u32 header = FrameGetChild(g->frame, CHILD_HEADER), rows = FrameGetChild(g->frame, CHILD_ROWS);
    if (category > ATN_CATEGORY_ALL) {
        LogPrintA(2, "AtnPartyCategory: category %u\n", category);
        return;
    }
    g->category = category;
    // Without a header the user could not unfold the rows, so they are shown whatever the saved
    // flags say.
    if (category == ATN_CATEGORY_NONE) {
        if (header) FrameShow(header, 0);
        if (rows) FrameShow(rows, 1);
        return;
    }
    const u32 title = category == ATN_CATEGORY_ACTIVE       ? TEXT_ACTIVE
                      : listState == ATN_LIST_STATE_RUNNING ? TEXT_ALL_RUNNING
                                                            : TEXT_ALL;
    // The flag stores "folded", the opposite of open: flag 1 gives open 0 and hidden rows, an
    // unset flag gives open 1.
    const u32 open = PrGetFlag(FoldFlag(category)) ? 0 : 1;
    if (header) {
        FrameShow(header, 1);
        FrameSendMsg(header, CTL_GROUPHEADER_SET_TITLE, Addr(TextMake(title)), 0);
        FrameSendMsg(header, CTL_GROUPHEADER_SET_OPEN, open, 0);
    }
    if (rows) FrameShow(rows, open);
}

}  // namespace

u32 AtnPartyCategoryProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Group* g = GmFrameObjectNew<Group>(msg);
            g->frame = msg->frameId;
            FrameCreate(g->frame, HEADER_STYLE, CHILD_HEADER, UiCtlGroupHeaderProc, Addr(TextMake(TEXT_ALL)),
                        nullptr);
            if (const u32 rows = FrameCreate(g->frame, ROWS_STYLE, CHILD_ROWS, CtlFrameListProc, 0, nullptr))
                GmCtlIgnoreMouse(rows);
            GmCtlIgnoreMouse(g->frame);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Group>(msg);
            return 0;
        default:
            break;
    }
    Group* g = GmFrameObject<Group>(msg);
    if (!g) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        // Both messages append a row, with the record as its creation parameter. The counter moves
        // only when the add succeeds, so a failure leaves no gap in the ids.
        case ATN_ROW_SET:
        case ATN_GROUP_ADD_ROW:
            if (const u32 rows = FrameGetChild(g->frame, CHILD_ROWS))
                if (CtlFrameListAdd(rows, 0, g->rows, AtnPartyRowProc, value)) ++g->rows;
            return 0;
        case ATN_GROUP_CLEAR:
            if (const u32 rows = FrameGetChild(g->frame, CHILD_ROWS)) FrameDestroyChildren(rows);
            // The counter restarts with the emptied list, so the next row gets id 0 again.
            g->rows = 0;
            return 0;
        case ATN_GROUP_SET_CATEGORY: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (w) SetCategory(g, w[0], w[1]);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (!n || n->childId != CHILD_HEADER || n->code != UI_GROUPHEADER_NOTIFY_OPEN) return 0;
            if (g->category == ATN_CATEGORY_NONE) return 0;
            const u32 open = n->arg != 0;
            PrSetFlag(FoldFlag(g->category), open ? 0 : 1);
            if (const u32 rows = FrameGetChild(g->frame, CHILD_ROWS)) FrameShow(rows, open);
            // The measured height has just changed, so the frames above must be arranged again
            // too.
            Relayout(g->frame);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            // The header takes its height off the top of the box and the rows fill what remains; a
            // hidden header takes nothing.
            FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
            if (const u32 header = FrameGetChild(g->frame, CHILD_HEADER); header && FrameIsShown(header))
                MarginsPlaceFrame(header, MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_CONSUME_Y, &box,
                                  nullptr);
            if (const u32 rows = FrameGetChild(g->frame, CHILD_ROWS); rows && FrameIsShown(rows))
                MarginsPlaceFrame(rows, MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &box, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (!m || !m->result) return 0;
            // Heights of the shown children add up: a header of 20 and rows of 96 give 116, and 20
            // when folded.
            float height = 0;
            for (u32 c : {CHILD_HEADER, CHILD_ROWS}) {
                const u32 f = FrameGetChild(g->frame, c);
                if (!f || !FrameIsShown(f)) continue;
                float s[2] = {0, 0};
                const float offered[2] = {m->width, 0};
                FrameCalcSize(s, f, offered);
                height += s[1];
            }
            m->result[0] = m->width;
            m->result[1] = height;
            return 1;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
