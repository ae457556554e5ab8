// The feat board window and its tab pages.
#include "Game/Info/FeatBoard.h"

#include <algorithm>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows a feat category's ranking in tabs and keeps it fresh by asking the mission module again.
// An opening message, a tab selection or the timer leads to Request; the module's MS_UI_FEATS
// message leads to Arrived, which empties the matching page and appends the entries one message at
// a time. The board's current category ties the two halves together, as answers for another
// category are dropped. Each tab holds a view whose content is a page, and the page owns the
// header and the list of rows. Two free functions let other code look up a place or read the
// board's category.
constexpr u32 PAGE_STYLE = 0x8000;
constexpr u32 HEADER_STYLE = 0x9300;
constexpr u32 LIST_STYLE = 0x1300;
constexpr u32 TOP_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_WIDTH | MARGINS_TOP;
constexpr u32 FILL_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_HEIGHT | MARGINS_FILL_WIDTH;

// The mission module's feat calls in this code are made only after this test.
bool HasMission() {
    return CliHasContext(PROP_SLOT_MISSION);
}

class Board : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameCreate(frameId, 0, FEAT_BOARD_TITLE, CtlTextMlProc, 0, nullptr);
        const u32 pages = FrameCreate(frameId, 0, FEAT_BOARD_PAGES, UiCtlPageProc, 0, nullptr);
        for (u32 tab = 0; tab < FEAT_TABS; ++tab) {
            // The tab number serves twice: as the page's code, by which Arrived finds it again,
            // and as the creation parameter from which the page picks its header.
            const u32 page = CtlPageAdd(pages, TextMake(FEAT_TAB_TITLES[tab]), PAGE_STYLE, i32(tab), UiCtlViewProc, 0);
            if (page) CtlViewSetContent(page, 0, FeatPageProc, tab);
        }
        FrameSubscribe(frameId, UI_MSG_OPEN_FEAT_BOARD);
        FrameSubscribe(frameId, MS_UI_FEATS);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n && n->childId == FEAT_BOARD_PAGES && n->code == CTL_PAGE_NOTIFY_SELECTED) Request();
    }

    void OnTimer(uptr value) override {
        const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
        if (t && t->id == FEAT_TIMER) Request();
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        MarginsPlaceFrame(FrameGetChild(frameId, FEAT_BOARD_TITLE), TOP_PLACE, &box, nullptr);
        // Leaves a gap of one text line under the title. The clamp keeps the box from turning
        // inside out in a low window: top 10 less a text height of 14 becomes the bottom, 0.
        box.top = std::max(box.top - FrameGetTextHeight(frameId), box.bottom);
        MarginsPlaceFrame(FrameGetChild(frameId, FEAT_BOARD_PAGES), FILL_PLACE, &box, nullptr);
    }

    // Each message points to two words: agent and category for opening, category and tab for
    // arrived feats. A null pointer does nothing but still counts as handled.
    bool OnUserCode(u32 code, uptr value) {
        const u32* w = reinterpret_cast<const u32*>(value);
        if (code == UI_MSG_OPEN_FEAT_BOARD) {
            if (w) Open(w[0], w[1]);
            return true;
        }
        if (code == MS_UI_FEATS) {
            if (w) Arrived(w[0], w[1]);
            return true;
        }
        return false;
    }

    // Public because FeatBoardProc reads it. The "none" value has to stay at or above
    // CONST_FEAT_COUNT, since Request recognises it by that range test.
    u32 category = FEAT_CATEGORY_NONE;

private:
    void Open(u32 agent, u32 wanted) {
        // Checked before anything changes, so a bad category leaves the board as it was. The title
        // lookup below also dereferences the table entry without a test of its own.
        if (wanted >= CONST_FEAT_COUNT) {
            LogPrintA(2, "FeatBoard: category %u ignored", wanted);
            return;
        }
        category = wanted;
        // The window label changes only when the agent's name can be looked up; otherwise it keeps
        // its former text.
        if (agent && AgIsAgentPresent(agent) && CliHasContext(PROP_SLOT_CHARACTER))
            FrameSetLabel(frameId, CharCliGetAgentName(agent));
        CtlTextMlSetText(FrameGetChild(frameId, FEAT_BOARD_TITLE), TextMake(ConstFeatGet(category)->textId));
        Request();
    }

    u32 CurrentTab() const {
        // Starting from -1 makes an unanswered query fall back to the first tab. The sign is
        // tested before the cast: -1 and 3 both give 0, while 2 stays 2.
        i32 tab = -1;
        FrameSendMsg(FrameGetChild(frameId, FEAT_BOARD_PAGES), CTL_PAGE_GET_CURRENT, 0, reinterpret_cast<uptr>(&tab));
        return tab > 0 && u32(tab) < FEAT_TABS ? u32(tab) : 0;
    }

    void Request() {
        // Dropping the pending timer first means that opening or changing tabs starts a full new
        // interval. It also leaves no timer running while no category is chosen.
        FrameKillTimer(frameId, FEAT_TIMER);
        // Nothing to ask before a category is chosen.
        if (category >= CONST_FEAT_COUNT) return;
        if (HasMission()) MsCliRequestFeats(category, CurrentTab());
        // Set even when there is no mission, so the board tries again by itself once one exists.
        FrameSetTimer(frameId, FEAT_TIMER, FEAT_REFRESH_SECONDS);
    }

    void Arrived(u32 board, u32 tab) {
        // An answer may come after the board has moved on: if 4 was requested and 7 is now open,
        // the answer for 4 is ignored. The tab need not be the current one, since every tab has
        // its own page.
        if (board != category) return;
        if (tab >= FEAT_TABS) {
            LogPrintA(2, "FeatBoard: tab %u ignored", tab);
            return;
        }
        const u32 view = CtlPageGetPage(FrameGetChild(frameId, FEAT_BOARD_PAGES), i32(tab));
        const u32 page = view ? CtlViewGetContent(view) : 0;
        if (!page) return;
        // Emptying comes before the mission test, so without a mission the old rows do not stay on
        // show.
        FrameSendMsg(page, FEAT_PAGE_EMPTY, 0, 0);
        if (!HasMission()) return;
        for (u32 index = 0;; ++index) {
            const MsCliFeat* entry = MsCliGetFeat(board, tab, index);
            if (!entry) break;
            FrameSendMsg(page, FEAT_PAGE_APPEND, reinterpret_cast<uptr>(entry), 0);
        }
    }
};

class Page : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // The value is the address of the creation parameter, not the parameter itself; with no
        // address the first tab is taken.
        const u32 tab = value ? u32(*reinterpret_cast<const uptr*>(value)) : 0;
        const u32 header = tab < FEAT_TABS ? FEAT_TAB_HEADERS[tab] : FEAT_TAB_HEADERS[0];
        FrameCreate(frameId, HEADER_STYLE, FEAT_PAGE_HEADER, UiCtlHeaderTextProc, reinterpret_cast<uptr>(TextMake(header)),
                    nullptr);
        FrameCreate(frameId, LIST_STYLE, FEAT_PAGE_LIST, CtlFrameListProc, 0, nullptr);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        MarginsPlaceFrame(FrameGetChild(frameId, FEAT_PAGE_HEADER), TOP_PLACE, &box, nullptr);
        // The list is stacked like the header, not stretched to fill, matching the flags with
        // which OnMeasure adds up the page's height.
        MarginsPlaceFrame(FrameGetChild(frameId, FEAT_PAGE_LIST), TOP_PLACE, &box, nullptr);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        MarginsMeasureFrame(FrameGetChild(frameId, FEAT_PAGE_HEADER), TOP_PLACE, &box, total, nullptr);
        MarginsMeasureFrame(FrameGetChild(frameId, FEAT_PAGE_LIST), TOP_PLACE, &box, total, nullptr);
        m->result[0] = m->width;
        m->result[1] = total[1];
    }

    bool OnUserCode(u32 code, uptr value) {
        const u32 list = FrameGetChild(frameId, FEAT_PAGE_LIST);
        if (code == FEAT_PAGE_EMPTY) {
            FrameSendMsg(list, CTL_FRAMELIST_CLEAR, 0, 0);
            return true;
        }
        // The entry's address becomes the row's creation parameter, and its own index, not a count
        // of rows, is passed to the list.
        if (code == FEAT_PAGE_APPEND) {
            // No compare procedure: places stand in the order they come, the module's index order.
            if (const auto* entry = reinterpret_cast<const MsCliFeat*>(value))
                CtlFrameListAdd(list, 0, entry->index, FeatEntryProc, value);
            return true;
        }
        return false;
    }
};

// T must derive from CUiCtl and have a public OnUserCode. Codes it returns false for, and user
// codes without an instance, go on to the default procedure.
template <class T>
u32 WithUserCodes(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<T>(msg, value, out);
    if (msg->instance && *msg->instance) {
        auto* o = static_cast<T*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

// Compares the index stored in the entry, not its position: among entries with indices 10, 11 and
// 12, rank 11 returns the second. The first match wins, and running off the end returns null.
const MsCliFeat* FeatFindPlace(u32 category, u32 tab, u32 rank) {
    if (!HasMission()) return nullptr;
    for (u32 index = 0;; ++index) {
        const MsCliFeat* entry = MsCliGetFeat(category, tab, index);
        if (!entry || entry->index == rank) return entry;
    }
}

u32 FeatBoardGetCategory(u32 board) {
    // Preset so that a board which does not answer reads as having no category.
    u32 category = FEAT_CATEGORY_NONE;
    FrameSendMsg(board, FEAT_BOARD_GET_CATEGORY, 0, reinterpret_cast<uptr>(&category));
    return category;
}

u32 FeatBoardProc(const FrameMsg* msg, uptr value, uptr out) {
    // Handled ahead of the shared dispatch because OnUserCode has no output parameter. Without an
    // instance or an output address, the message falls through and the caller's value is left
    // alone here.
    if (msg->code == FEAT_BOARD_GET_CATEGORY && msg->instance && *msg->instance && out) {
        *reinterpret_cast<u32*>(out) = static_cast<Board*>(reinterpret_cast<CUiCtl*>(*msg->instance))->category;
        return 0;
    }
    return WithUserCodes<Board>(msg, value, out);
}

u32 FeatPageProc(const FrameMsg* msg, uptr value, uptr out) {
    return WithUserCodes<Page>(msg, value, out);
}
