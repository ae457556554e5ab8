// The district dialog: region, language and district number from three drop lists.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Lets the player pick a region, a language and a district number and reports the choice to the
// parent frame. Set fills the three lists in that order, because each one is built from what is
// selected in the lists before it. A new selection refills the lists that depend on it and sends
// the parent the new choice. Opening the district list first makes sure the district counts are
// fresh, and all three lists are disabled while they are fetched. OK and cancel notify the parent
// and raise a flag, on which the frame procedure destroys the dialog.
constexpr u32 CHILD_OK = 0;
constexpr u32 CHILD_CANCEL = 1;
constexpr u32 CHILD_DISTRICTS = 2;
constexpr u32 CHILD_LANGUAGES = 3;
constexpr u32 CHILD_REGIONS = 4;
constexpr u32 OK_STYLE = 0x9300;
constexpr u32 CANCEL_STYLE = 0x8B00;
constexpr u32 LIST_STYLE = 0x300;
constexpr u32 STYLE_TRAVEL_TEXT = 0x400;
constexpr u32 TEXT_TRAVEL = 687;
constexpr u32 TEXT_OK = 35;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_ANY = 68155;
constexpr u32 TEXT_NUMBER = 68157;
constexpr u32 TEXT_INTERNATIONAL_LANGUAGE = 3;
constexpr u32 CLASS_FLAGS = 0x20;
constexpr float POPUP_HEIGHT = 150;
// The order in which FillRegions adds regions to the list; the values are region ids, not
// positions.
constexpr u32 REGION_ORDER[UI_REGION_COUNT] = {0, 4, 3, 1, 2, 5};

// Returns the value stored with the selected item, not its index. A negative index means nothing
// is selected and gives the caller's own "none" value.
i32 Selected(u32 list, i32 none) {
    const i32 index = CtlDropListGetSelection(list);
    return index < 0 ? none : i32(CtlDropListGetItemValue(list, u32(index)));
}

// Selects the item of that value; false when there is none.
bool SelectValue(u32 list, u32 value) {
    for (u32 i = 0; i < CtlDropListGetCount(list); ++i) {
        if (CtlDropListGetItemValue(list, i) != value) continue;
        FrameSendMsg(list, CTL_DROPLIST_SELECT, i, 0);
        return true;
    }
    return false;
}

class DistrictDlg final : public CUiCtl {
public:
    // The flag is added with OR, so flags already set in the query stay.
    static void OnClassQuery(FrameClassQuery* q) {
        q->base = UiCtlDlgProc;
        q->baseFlags |= CLASS_FLAGS;
    }
    // The lists are created empty. Until CTL_DISTRICTDLG_SET arrives and Set fills them, Choice
    // finds no region and gives no territory.
    void OnCreate(uptr) override {
        const u32 ok = FrameCreate(frameId, OK_STYLE, CHILD_OK, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(ok, TextMake(FrameTestStyle(frameId, STYLE_TRAVEL_TEXT) ? TEXT_TRAVEL : TEXT_OK));
        CtlBtnSetText(FrameCreate(frameId, CANCEL_STYLE, CHILD_CANCEL, UiCtlBtnProc, 0, nullptr), TextMake(TEXT_CANCEL));
        const u32 districts = FrameCreate(frameId, LIST_STYLE, CHILD_DISTRICTS, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetPopupHeight(districts, POPUP_HEIGHT);
        FrameCreate(frameId, LIST_STYLE, CHILD_LANGUAGES, UiCtlDropListProc, 0, nullptr);
        FrameCreate(frameId, LIST_STYLE, CHILD_REGIONS, UiCtlDropListProc, 0, nullptr);
        // Opened asks for counts, and the answer comes back as this message, which the frame
        // procedure hands to CountsArrived.
        FrameSubscribe(frameId, UI_MSG_DISTRICT_COUNTS);
    }
    // The map has to be stored first, since FillDistricts looks up counts by it. Regions go before
    // languages and languages before districts, because each fill reads the selection made by the
    // previous one. UpdateLists comes last, as it counts the finished items.
    void Set(const UiDistrictChoice& c) {
        map = c.map;
        const i32 territory = UiDistrictReadTerritory(c.territory);
        FillRegions(i32(UiDistrictRegionOfTerritory(territory)));
        FillLanguages(i32(UiDistrictShownLanguage(territory, c.language)));
        FillDistricts(c.district);
        UpdateLists();
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        switch (n->childId) {
            case CHILD_OK:
            case CHILD_CANCEL:
                if (n->code != CTL_NOTIFY_MAIN) return;
                if (n->childId == CHILD_OK) {
                    // The parent gets a pointer to this local, valid only during the call, so a
                    // receiver that needs the choice later has to copy it.
                    const UiDistrictChoice c = Choice();
                    FrameNotifyParent(frameId, UI_DISTRICTDLG_NOTIFY_OK, reinterpret_cast<uptr>(&c), 0);
                } else {
                    FrameNotifyParent(frameId, UI_DISTRICTDLG_NOTIFY_CANCEL, 0, 0);
                }
                // The dialog is still inside its own message handling here, so it only marks
                // itself. UiCtlDistrictDlgProc destroys the frame after the handler has returned.
                closing = true;
                return;
            case CHILD_DISTRICTS:
                // No other list depends on the district, so nothing is refilled here.
                if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) Changed();
                else if (n->code == CTL_DROPLIST_NOTIFY_OPENED) Opened();
                return;
            case CHILD_LANGUAGES:
                if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
                // The selected number is read before FillDistricts clears the list, so it carries
                // over to the new language. District 7 stays selected even if that language has
                // only 3.
                FillDistricts(Selected(Child(CHILD_DISTRICTS), -1));
                UpdateLists();
                Changed();
                return;
            case CHILD_REGIONS:
                if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
                // The old language is passed on as a wish and kept if the new region offers it
                // too; otherwise FillLanguages takes the first item. The districts must follow,
                // because the territory comes from region and language together.
                FillLanguages(Selected(Child(CHILD_LANGUAGES), i32(UI_LANGUAGE_NONE)));
                FillDistricts(Selected(Child(CHILD_DISTRICTS), -1));
                UpdateLists();
                Changed();
                return;
            default:
                return;
        }
    }
    void CountsArrived(const UiDistrictCountsMsg& m) {
        const UiDistrictChoice c = Choice();
        // Counts can arrive without a request from this dialog, or for another map or territory.
        // Those are ignored and leave the waiting state as it is.
        if (!waiting || m.map != map || m.territory != c.territory) return;
        waiting = false;
        // The refill uses the new counts, UpdateLists enables the lists again now that waiting is
        // false, and only then is the list opened that the player had tried to open.
        FillDistricts(Selected(Child(CHILD_DISTRICTS), -1));
        UpdateLists();
        CtlDropListOpen(Child(CHILD_DISTRICTS));
    }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        constexpr u32 BUTTON = MARGINS_RIGHT | MARGINS_BOTTOM | MARGINS_CONSUME_X;
        FrameRect row = box;
        // Cancel is placed first and takes its width from the right end of the row, so OK lands to
        // its left.
        MarginsPlaceFrame(Child(CHILD_CANCEL), BUTTON, &row, nullptr);
        MarginsPlaceFrame(Child(CHILD_OK), BUTTON, &row, nullptr);
        // The vertical axis grows upwards, so raising the bottom edge keeps the lists above the
        // buttons. With a content height of 100 and buttons of 24, the lists get 24 to 100. With a
        // height of 20 the bottom is cut back to 20, which leaves an empty box and not an inverted
        // one.
        box.bottom += ButtonHeight();
        if (box.bottom > box.top) box.bottom = box.top;
        constexpr u32 LIST = MARGINS_RIGHT | MARGINS_TOP | MARGINS_CONSUME_X;
        // The minimum width is the one OnMeasure stored; it is 0 before the first measuring.
        MarginsRequest wide = {MARGINS_REQ_MIN_WIDTH, widths[0], 0, 0, 0, 0, 0};
        MarginsPlaceFrame(Child(CHILD_DISTRICTS), LIST, &box, &wide);
        if (FrameIsVisible(Child(CHILD_LANGUAGES))) {
            MarginsRequest lw = {MARGINS_REQ_MIN_WIDTH, widths[1], 0, 0, 0, 0, 0};
            MarginsPlaceFrame(Child(CHILD_LANGUAGES), LIST, &box, &lw);
        }
        // The region list is placed last because it fills the width the other lists have left
        // over.
        MarginsPlaceFrame(Child(CHILD_REGIONS), MARGINS_FILL_WIDTH | MARGINS_TOP, &box, nullptr);
    }
    // The width is the larger of the button row and the visible columns, the height is one button
    // row plus the tallest list. With buttons of 80 and 90 and columns of 60, 70 and 100 the width
    // is 230; with the language list hidden the columns need 160, so the buttons decide with 170.
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        const float offered[2] = {m->width, m->height};
        float ok[2] = {0, 0}, cancel[2] = {0, 0};
        FrameCalcSize(ok, Child(CHILD_OK), offered);
        FrameCalcSize(cancel, Child(CHILD_CANCEL), offered);
        float tallest = 0;
        // This order fixes the meaning of the widths indexes, which OnLayout relies on: 0
        // districts, 1 languages, 2 regions.
        const u32 lists[3] = {CHILD_DISTRICTS, CHILD_LANGUAGES, CHILD_REGIONS};
        for (u32 i = 0; i < 3; ++i) {
            float size[2] = {0, 0};
            FrameCalcSize(size, Child(lists[i]), offered);
            // The stored widths only grow, so the dialog does not become narrower when a refill
            // leaves shorter texts.
            widths[i] = std::max(widths[i], size[0]);
            tallest = std::max(tallest, size[1]);
        }
        const float columns = widths[0] + (FrameIsVisible(Child(CHILD_LANGUAGES)) ? widths[1] : 0) + widths[2];
        m->result[0] = std::max(ok[0] + cancel[0], columns);
        m->result[1] = std::max(ok[1], cancel[1]) + tallest;
    }

    // Public because the frame procedure reads and clears it after the handler has run.
    bool closing = false;

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    float ButtonHeight() const {
        float a[2] = {0, 0}, b[2] = {0, 0};
        const float offered[2] = {1000, 1000};
        FrameCalcSize(a, Child(CHILD_OK), offered);
        FrameCalcSize(b, Child(CHILD_CANCEL), offered);
        return std::max(a[1], b[1]);
    }
    // Translates the three selections into a choice. Region and language together give the
    // territory, and if either is missing both territory and language stay "none". The list holds
    // the language as shown, so GmDistrictLanguage turns it into the one for that territory. The
    // district is -1 when none is selected.
    UiDistrictChoice Choice() const {
        const i32 region = Selected(Child(CHILD_REGIONS), i32(UI_REGION_NONE));
        const i32 language = Selected(Child(CHILD_LANGUAGES), i32(UI_LANGUAGE_NONE));
        UiDistrictChoice c = {map, UI_TERRITORY_NONE, UI_LANGUAGE_NONE, Selected(Child(CHILD_DISTRICTS), -1)};
        if (region != i32(UI_REGION_NONE) && language != i32(UI_LANGUAGE_NONE))
            c.territory = UiDistrictTerritoryOfRegion(u32(region), u32(language));
        if (c.territory != UI_TERRITORY_NONE) c.language = GmDistrictLanguage(c.territory, u32(language));
        return c;
    }
    void Changed() {
        const UiDistrictChoice c = Choice();
        FrameNotifyParent(frameId, UI_DISTRICTDLG_NOTIFY_CHANGED, reinterpret_cast<uptr>(&c), 0);
    }
    // The list is closed at once and opened again only with fresh counts. If they are not fresh,
    // they are requested and all lists are disabled until CountsArrived. Without a territory there
    // is nothing to ask for and the list stays closed.
    void Opened() {
        const UiDistrictChoice c = Choice();
        const u32 districts = Child(CHILD_DISTRICTS);
        CtlDropListClose(districts);
        if (c.territory == UI_TERRITORY_NONE) return;
        if (UiDistrictCountsState(map, c.territory) == UI_DISTRICT_COUNTS_FRESH) {
            FillDistricts(Selected(districts, -1));
            UpdateLists();
            CtlDropListOpen(districts);
            return;
        }
        UiDistrictCountsRequest(map, c.territory);
        waiting = true;
        UpdateLists();
    }
    static bool RegionOffered(u32 region, i32 home) {
        // The international region depends only on whether the home territory matches the shared
        // group. Any other region needs at least one territory of its own that matches home.
        if (region == UI_REGION_INTERNATIONAL) return GmTerritoryMatch(home, GM_TERRITORY_SHARED);
        for (i32 t = 0; t < i32(GM_TERRITORY_COUNT); ++t)
            if (UiDistrictRegionOfTerritory(t) == region && GmTerritoryMatch(t, home)) return true;
        return false;
    }
    void FillRegions(i32 wantedRegion) {
        const u32 list = Child(CHILD_REGIONS);
        const i32 previous = Selected(list, -1);
        FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
        const i32 home = GcGetHomeTerritory();
        for (u32 r : REGION_ORDER)
            if (RegionOffered(r, home)) CtlDropListAddItem(list, TextMake(UiDistrictRegionName(r)), r);
        // The wanted region comes first, then the one selected before the list was cleared, then
        // the region of the session's territory. If that one is not offered either, SelectValue
        // selects nothing.
        if (wantedRegion >= 0 && SelectValue(list, u32(wantedRegion))) return;
        if (previous >= 0 && SelectValue(list, u32(previous))) return;
        SelectValue(list, UiDistrictRegionOfTerritory(UiDistrictReadTerritory(GcGetTerritory())));
    }
    void FillLanguages(i32 wantedLanguage) {
        const u32 list = Child(CHILD_LANGUAGES);
        FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
        const i32 region = Selected(Child(CHILD_REGIONS), i32(UI_REGION_NONE));
        // The list is hidden for the international region but still gets one item below, because
        // Choice needs a selected language to find the territory. The column comes or goes with
        // it, hence the new layout.
        FrameShow(list, region != i32(UI_REGION_INTERNATIONAL) ? 1 : 0);
        FrameInvalidateLayout(frameId);
        if (region == i32(UI_REGION_NONE)) return;
        if (region == i32(UI_REGION_INTERNATIONAL)) {
            u32 count = 0;
            const u32* languages = GmTerritoryLanguages(GM_TERRITORY_SHARED, &count);
            CtlDropListAddItem(list, TextMake(TEXT_INTERNATIONAL_LANGUAGE), count ? languages[0] : 0);
        } else {
            const i32 home = GcGetHomeTerritory();
            std::vector<u32> shown;
            for (i32 t = i32(GM_TERRITORY_COUNT) - 1; t >= 0; --t) {
                if (UiDistrictRegionOfTerritory(t) != u32(region) || !GmTerritoryMatch(t, home)) continue;
                u32 count = 0;
                const u32* languages = GmTerritoryLanguages(t, &count);
                for (u32 i = 0; i < count; ++i) shown.push_back(UiDistrictShownLanguage(t, languages[i]));
            }
            // Several territories of a region can show the same language. Unique removes only
            // neighbouring duplicates, so the sort has to come first: 2, 0, 2 becomes 0, 2, 2 and
            // then 0, 2.
            std::sort(shown.begin(), shown.end());
            shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
            for (u32 l : shown) CtlDropListAddItem(list, TextMake(LangGetNameText(l)), l);
        }
        if (wantedLanguage >= 0 && SelectValue(list, u32(wantedLanguage))) return;
        if (CtlDropListGetCount(list)) FrameSendMsg(list, CTL_DROPLIST_SELECT, 0, 0);
    }
    void FillDistricts(i32 wantedDistrict) {
        const u32 list = Child(CHILD_DISTRICTS);
        FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
        const UiDistrictChoice c = Choice();
        if (c.territory == UI_TERRITORY_NONE || c.language == UI_LANGUAGE_NONE) return;
        // Value 0 stands for any district; the numbered items carry their own number as value.
        CtlDropListAddItem(list, TextMake(TEXT_ANY), 0);
        u32 n = 1;
        // District 1 is offered even when counts are unknown or zero, and the number is capped: a
        // count of 0 gives 1, and 5000 gives 4095. The language check comes before the lookup that
        // uses it.
        if (UiDistrictCountsState(map, c.territory) != UI_DISTRICT_COUNTS_UNKNOWN && c.language < UI_DISTRICT_LANGUAGES)
            n = std::max(std::min(UiDistrictCountsGet(map, c.territory, c.language), 4095u), 1u);
        for (u32 d = 1; d <= n; ++d) CtlDropListAddItem(list, TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, d, TEXT_ARG_END), d);
        // A wanted number above the count is added as an extra item so it is not lost: wanted 7
        // with 3 districts gives any, 1, 2, 3 and 7.
        if (wantedDistrict > i32(n))
            CtlDropListAddItem(list, TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, u32(wantedDistrict), TEXT_ARG_END),
                               u32(wantedDistrict));
        if (wantedDistrict < 0 || !SelectValue(list, u32(wantedDistrict))) SelectValue(list, 0);
    }
    // A list with fewer than two items offers no choice and is disabled. For a complete choice the
    // district list has at least "any" and 1, so it can be opened even while counts are unknown,
    // and opening it is what requests them.
    void UpdateLists() {
        for (u32 id : {CHILD_DISTRICTS, CHILD_LANGUAGES, CHILD_REGIONS}) {
            const u32 list = Child(id);
            FrameEnable(list, !waiting && CtlDropListGetCount(list) >= 2 ? 1 : 0);
        }
    }

    float widths[3] = {0, 0, 0};
    u32 map = UI_MAP_NONE;
    // True from the request in Opened until the matching answer in CountsArrived.
    bool waiting = false;
};

}  // namespace

u32 UiCtlDistrictDlgProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_DISTRICTDLG_SET:
            ASSERT_MSG(value, "UiDistrict: no choice");
            // Set keeps only the map and the selections it makes, not the pointer, so the sender's
            // choice may be a local.
            UiCtlInstanceGet<DistrictDlg>(msg)->Set(*reinterpret_cast<const UiDistrictChoice*>(value));
            return 0;
        case UI_MSG_DISTRICT_COUNTS:
            // The message still goes on to the common handling below.
            if (value) UiCtlInstanceGet<DistrictDlg>(msg)->CountsArrived(*reinterpret_cast<const UiDistrictCountsMsg*>(value));
            break;
        default:
            break;
    }
    const u32 frame = msg->frameId;
    const bool notify = msg->code == FRAME_MSG_CHILD_NOTIFY;
    const u32 result = UiCtlInstance<DistrictDlg>(msg, value, out);
    // The answer is given: the dialog goes once its own handling is over.
    if (notify && msg->instance && *msg->instance) {
        DistrictDlg* d = UiCtlInstanceGet<DistrictDlg>(msg);
        // The flag is cleared before FrameDestroy, so a notice that comes back through this
        // procedure does not destroy the frame a second time. The instance must not be used after
        // that call.
        if (d->closing) {
            d->closing = false;  // the children's own notices arrive while it goes
            FrameDestroy(frame);
        }
    }
    return result;
}
