// The district list: where the player is, the other districts, languages and the international choice of
// the map, and "other" for the district dialog. A choice becomes a travel request.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Net/Session/GcApi.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Keeps a drop list of places the player can travel to and turns a pick into a travel request. Two
// choices drive it: current, where the player is, and wanted, what was picked; Refill builds the
// items from both. A pick goes through Chosen and from there straight to Travel, to a confirmation
// or to the district dialog. Busy bits disable the list while counts, a dialog, a confirmation or
// a travel answer is pending. A cancel or a travel answer clears its bit and puts wanted back to
// current.
constexpr u32 CHILD_LIST = 0;
constexpr u32 CHILD_DIALOG = 1;
constexpr u32 CHILD_CONFIRM = 2;
constexpr u32 LIST_STYLE = 0x300;
constexpr float POPUP_HEIGHT = 150;
constexpr u32 DIALOG_STYLE = 16;
constexpr u32 DIALOG_STYLE_GAME = 1040;
constexpr u32 CONFIRM_STYLE = 0x95000;
constexpr u32 TEXT_CONFIRM = 1144;
constexpr u32 TEXT_YES = 25;
constexpr u32 TEXT_NO = 26;

constexpr u32 TEXT_PLACE_ITEM = 68159;
constexpr u32 TEXT_PLACE_LANGUAGE = 68160;
constexpr u32 TEXT_ANY = 68155;
constexpr u32 TEXT_NUMBER = 68157;
constexpr u32 TEXT_OTHER = 68165;

constexpr u32 PREF_REMEMBERED_LANGUAGE = 5;
constexpr u32 PREF_REMEMBERED_TERRITORY = 6;
// Marks in Refill that no item was selected before the list was cleared.
constexpr u32 KIND_NONE = 4;
constexpr u32 MAP_TYPE_SINGLE = 19;
// The territories OnlyChoice checks; its result does not depend on their order.
constexpr i32 TERRITORY_WALK[] = {0, 2, 1, 4, 3, 6, 5, GM_TERRITORY_SHARED};

// One bit for each thing the list waits for. They are separate bits so that the end of one wait
// does not enable the list while another still runs.
enum : u32 {
    BUSY_COUNTS = 0x1,
    BUSY_TRAVEL = 0x2,
    BUSY_DIALOG = 0x4,
    BUSY_CONFIRM = 0x8,
};

bool Same(const UiDistrictChoice& a, const UiDistrictChoice& b) {
    return a.map == b.map && a.territory == b.territory && a.language == b.language && a.district == b.district;
}

// "Place": the region's name, with the language shown for the territory outside the international region.
const TextWord* PlaceName(i32 territory, u32 language) {
    const u32 region = UiDistrictRegionOfTerritory(territory);
    const u32 name = UiDistrictRegionName(region);
    if (region == UI_REGION_INTERNATIONAL) return TextMake(name);
    return TextMakeArgs(TEXT_PLACE_LANGUAGE, TEXT_ARG_ID1, name, TEXT_ARG_ID2,
                        LangGetNameText(UiDistrictShownLanguage(territory, language)), TEXT_ARG_END);
}

// A result of 0 can mean no districts, unknown counts or a language out of range. A caller that
// has to tell these apart must check the counts state itself, as Travel does.
u32 DistrictCount(const UiDistrictChoice& c) {
    if (UiDistrictCountsState(c.map, c.territory) == UI_DISTRICT_COUNTS_UNKNOWN || c.language >= UI_DISTRICT_LANGUAGES)
        return 0;
    return std::min(UiDistrictCountsGet(c.map, c.territory, c.language), 4095u);
}

class DistrictList final : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        const u32 list = FrameCreate(frameId, LIST_STYLE, CHILD_LIST, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetPopupHeight(list, POPUP_HEIGHT);
        // UiCtlDistrictProc handles each of these codes: the first ends a wait for counts, the
        // others can end a wait for travel.
        for (u32 code : {UI_MSG_DISTRICT_COUNTS, UI_MSG_TRAVEL_DONE_A, UI_MSG_TRAVEL_DONE_B, UI_MSG_TRAVEL_ANSWER})
            FrameSubscribe(frameId, code);
        UpdateEnabled();
    }
    // The list's state also depends on that of this frame, so it is worked out again whenever the
    // frame's changes.
    void OnEnable(uptr) override { UpdateEnabled(); }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        const u32 placement = FrameTestStyle(frameId, UI_DISTRICT_STYLE_FULL_WIDTH) ? (MARGINS_FILL_WIDTH | MARGINS_CENTER)
                                                                         : (MARGINS_LEFT | MARGINS_CENTER);
        MarginsPlaceFrame(List(), placement, &box, nullptr);
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        float size[2] = {0, 0};
        const float offered[2] = {m->width, m->height};
        FrameCalcSize(size, List(), offered);
        // The control takes the whole width it is offered; only the height comes from the list.
        m->result[0] = m->width;
        m->result[1] = size[1];
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == CHILD_LIST) {
            // The argument is the item's index, and -1 means that no item is selected, which is
            // not a pick.
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED && i32(n->arg) != -1) Chosen(u32(n->arg));
            else if (n->code == CTL_DROPLIST_NOTIFY_OPENED) Opened();
        } else if (n->childId == CHILD_DIALOG) {
            // The dialog sends a choice with OK and with each change, but 0 with cancel, so this
            // pointer may be used only in the first and last branch.
            const auto* r = reinterpret_cast<const UiDistrictChoice*>(n->arg);
            if (n->code == UI_DISTRICTDLG_NOTIFY_OK) {
                SetBusy(BUSY_DIALOG, false);
                Travel(*r);
            } else if (n->code == UI_DISTRICTDLG_NOTIFY_CANCEL) {
                SetBusy(BUSY_DIALOG, false);
                // While the dialog was open the list followed its choices; cancelling returns it
                // to where the player is.
                SetWanted(current);
            } else if (n->code == UI_DISTRICTDLG_NOTIFY_CHANGED) {
                SetWanted(*r);
            }
        } else if (n->childId == CHILD_CONFIRM) {
            if (n->code == DLG_MSG_NOTIFY_YES) {
                SetBusy(BUSY_CONFIRM, false);
                // Chosen stored the pick in wanted before it asked for confirmation.
                Travel(wanted);
            } else if (n->code == DLG_MSG_NOTIFY_NO) {
                SetBusy(BUSY_CONFIRM, false);
                SetWanted(current);
            }
        }
    }
    // The choice is compared after UiDistrictChoiceRead, so two inputs that read the same do not
    // cause a refill.
    void SetCurrent(const UiDistrictChoice& c) {
        const UiDistrictChoice read = UiDistrictChoiceRead(c.map, c.territory, c.language, c.district);
        if (Same(read, current)) return;
        current = read;
        CtlDropListClose(List());
        Refill();
        // The list is enabled only when nothing is pending. During a dialog, a confirmation or a
        // travel, wanted keeps the player's pick and is reset when that step is cancelled or
        // answered.
        if (FrameIsEnabled(List())) SetWanted(current);
    }
    void CountsArrived(const UiDistrictCountsMsg& m) {
        // Only an answer for the current map and territory, and only while this list waits for
        // one, may open the list. Counts requested by others, such as the district dialog, are
        // ignored here.
        if (m.map != current.map || m.territory != current.territory || !(busy & BUSY_COUNTS)) return;
        // The bit is cleared and the items rebuilt first, so the list is enabled and complete when
        // it opens.
        SetBusy(BUSY_COUNTS, false);
        Refill();
        CtlDropListOpen(List());
    }
    // Whatever the outcome, the list goes back to showing the current place. A successful travel
    // shows up when the parent calls SetCurrent with the new one.
    void TravelAnswered() {
        SetBusy(BUSY_TRAVEL, false);
        SetWanted(current);
    }

    u32 busy = 0;
    // Where the player is, as last given to SetCurrent; unset until then, which keeps the list
    // empty.
    UiDistrictChoice current = {UI_MAP_NONE, UI_TERRITORY_NONE, UI_LANGUAGE_NONE, -1};
    // What was picked in the list or the dialog. It can be incomplete while the dialog is open, so
    // Refill checks its fields before it adds an item.
    UiDistrictChoice wanted = {UI_MAP_NONE, UI_TERRITORY_NONE, UI_LANGUAGE_NONE, -1};

private:
    u32 List() const { return FrameGetChild(frameId, CHILD_LIST); }
    void SetBusy(u32 bit, bool on) {
        busy = on ? (busy | bit) : (busy & ~bit);
        UpdateEnabled();
    }
    // Every change of busy has to go through SetBusy, or the list would keep its old state.
    void UpdateEnabled() { FrameEnable(List(), FrameIsEnabled(frameId) && busy == 0 ? 1 : 0); }

    // Everything that identifies an item is packed into its value. Chosen and Select unpack it
    // again, so there is no second table to keep in step with the list. For "other" the territory,
    // language and district carry no meaning.
    void Add(i32 territory, u32 language, u32 kind, u32 district) {
        const TextWord* text = nullptr;
        if (kind == UI_DISTRICT_ITEM_OTHER) text = TextMake(TEXT_OTHER);
        else if (kind == UI_DISTRICT_ITEM_ONE)
            text = TextMakeArgs(TEXT_PLACE_ITEM, TEXT_ARG_CODED1, PlaceName(territory, language), TEXT_ARG_CODED2,
                                TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, district, TEXT_ARG_END), TEXT_ARG_END);
        else
            text = TextMakeArgs(TEXT_PLACE_ITEM, TEXT_ARG_CODED1, PlaceName(territory, language), TEXT_ARG_ID2, TEXT_ANY,
                                TEXT_ARG_END);
        CtlDropListAddItem(List(), text, UiDistrictPackItem(territory, language, kind, district));
    }
    // The only possible choice: a map of one territory group for an account of the shared group, or no
    // pair of territory and language but the current one.
    bool OnlyChoice(i32 home) const {
        const ConstMission* mission = ConstMissionFind(current.map);
        if (mission && mission->mapType == MAP_TYPE_SINGLE && GmTerritoryMatch(home, GM_TERRITORY_SHARED)) return true;
        for (i32 t : TERRITORY_WALK) {
            if (!GmTerritoryMatch(t, home)) continue;
            u32 count = 0;
            const u32* languages = GmTerritoryLanguages(t, &count);
            // One offered pair that differs is enough. If home matches a territory with languages
            // 0 and 2 and the player is there with 0, the pair with 2 ends the search with false.
            for (u32 i = 0; i < count; ++i)
                if (t != current.territory || languages[i] != current.language) return false;
        }
        return true;
    }
    // Rebuilds the items in a fixed order: the current place with its districts, the wanted place
    // if not yet covered, other languages of the territory, the way to or back from the shared
    // territory, and "other". It then selects the same item as before where it still exists,
    // otherwise the current place.
    void Refill() {
        const u32 list = List();
        UiDistrictItem remembered = {0, KIND_NONE, 0, 0};
        const i32 selected = CtlDropListGetSelection(list);
        // The packed value is kept, not the index, since positions can shift in the rebuilt list.
        // It has to be read before the list is cleared.
        if (selected >= 0) remembered = UiDistrictUnpackItem(CtlDropListGetItemValue(list, u32(selected)));
        FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
        if (current.map == UI_MAP_NONE || current.territory == UI_TERRITORY_NONE || current.language == UI_LANGUAGE_NONE)
            return;
        const i32 t = current.territory;
        const u32 l = current.language;
        Add(t, l, UI_DISTRICT_ITEM_ANY, 0);
        // District 1 is listed even when the count is 0 or unknown, and a current district above
        // the count gets its own item: count 3 and district 7 give any, 1, 2, 3 and 7.
        const u32 n = std::max(DistrictCount(current), 1u);
        for (u32 d = 1; d <= n; ++d) Add(t, l, UI_DISTRICT_ITEM_ONE, d);
        if (current.district > i32(n)) Add(t, l, UI_DISTRICT_ITEM_ONE, u32(current.district));
        // True if the items so far do not cover the wanted place: another territory or language,
        // or a number above n that is not the current district. With n 3 and current 7, a wanted 5
        // is added, but 2 or 7 is not.
        const bool wantedElsewhere = wanted.territory != t || wanted.language != l ||
                                     (wanted.district > i32(n) && wanted.district != current.district);
        if (wantedElsewhere && wanted.map != UI_MAP_NONE && wanted.territory != UI_TERRITORY_NONE &&
            wanted.language != UI_LANGUAGE_NONE && wanted.district >= 0)
            Add(wanted.territory, wanted.language, wanted.district ? UI_DISTRICT_ITEM_ONE : UI_DISTRICT_ITEM_ANY,
                u32(wanted.district));
        u32 count = 0;
        const u32* languages = GmTerritoryLanguages(t, &count);
        const u32 interfaceLanguage = UiLanguageGet(0);
        // Of the territory's other languages only language 0 and the interface language are
        // listed; the rest are reached through the district dialog.
        for (u32 i = 0; i < count; ++i)
            if (languages[i] != l && (languages[i] == 0 || languages[i] == interfaceLanguage))
                Add(t, languages[i], UI_DISTRICT_ITEM_ANY, 0);
        const i32 home = GcGetHomeTerritory();
        if (!OnlyChoice(home)) {
            // Outside the shared territory the list offers the shared one, if the account matches
            // it. Inside it, the list offers the way back: the remembered place, or else home.
            if (t != GM_TERRITORY_SHARED && GmTerritoryMatch(home, GM_TERRITORY_SHARED)) {
                Add(GM_TERRITORY_SHARED, GmDistrictLanguage(GM_TERRITORY_SHARED, 0), UI_DISTRICT_ITEM_ANY, 0);
            } else if (t == GM_TERRITORY_SHARED) {
                const i32 rt = i32(PrGetNumber(PREF_REMEMBERED_TERRITORY));
                const u32 rl = PrGetNumber(PREF_REMEMBERED_LANGUAGE);
                // The stored pair may no longer fit the account. It is used only if the territory
                // reads back unchanged, the language is in range, the territory matches home and
                // the language is still the one used there.
                if (UiDistrictReadTerritory(rt) == rt && rl < UI_DISTRICT_LANGUAGES && GmTerritoryMatch(rt, home) &&
                    GmDistrictLanguage(rt, rl) == rl)
                    Add(rt, rl, UI_DISTRICT_ITEM_ANY, 0);
                else if (UiDistrictReadTerritory(home) != UI_TERRITORY_NONE)
                    Add(home, GmDistrictLanguage(home, interfaceLanguage), UI_DISTRICT_ITEM_ANY, 0);
            }
            Add(0, 0, UI_DISTRICT_ITEM_OTHER, 0);
        }
        // Keeping the earlier selection matters when the list is refilled just before it opens, so
        // the player's item does not jump.
        if (remembered.kind != KIND_NONE && Select(remembered)) return;
        // The items at the top cover "any" for district 0, the numbers 1 to n and a separate item
        // above n, which is why a current district from 0 up is expected to be found.
        const u32 kind = current.district ? UI_DISTRICT_ITEM_ONE : UI_DISTRICT_ITEM_ANY;
        const bool found = Select({u32(std::max(current.district, 0)), kind, i32(l), t});
        ASSERT_MSG(found, "UiDistrict: the current district is not listed");
    }
    // From the last item; any "other" item matches another.
    bool Select(const UiDistrictItem& want) {
        const u32 list = List();
        // The index is tested before it is lowered, so 3 items give 2, 1, 0 and an empty list
        // gives no pass at all. The same place can be listed twice, and then the later item wins.
        for (u32 i = CtlDropListGetCount(list); i-- > 0;) {
            const UiDistrictItem it = UiDistrictUnpackItem(CtlDropListGetItemValue(list, i));
            // The district is compared only for numbered items; for "any" a matching territory and
            // language are enough.
            const bool match = it.kind == want.kind &&
                               (it.kind == UI_DISTRICT_ITEM_OTHER ||
                                (it.territory == want.territory && it.language == want.language &&
                                 (it.kind != UI_DISTRICT_ITEM_ONE || it.district == want.district)));
            if (!match) continue;
            FrameSendMsg(list, CTL_DROPLIST_SELECT, i, 0);
            return true;
        }
        return false;
    }
    // The refill comes before Select because only Refill adds an item for a wanted place that is
    // not otherwise listed. Refill may have restored the earlier selection, and Select then
    // replaces it with the wanted one. A choice equal to the present one leaves the list
    // untouched.
    void SetWanted(const UiDistrictChoice& c) {
        if (Same(c, wanted)) return;
        wanted = c;
        Refill();
        if (wanted.map == UI_MAP_NONE || current.map == UI_MAP_NONE) return;
        const u32 kind = wanted.district ? UI_DISTRICT_ITEM_ONE : UI_DISTRICT_ITEM_ANY;
        // The current district comes from the server: one the list cannot show is logged, not fatal.
        if (!Select({u32(std::max(wanted.district, 0)), kind, i32(wanted.language), wanted.territory}))
            LogPrintA(2, "UiDistrict: district %d (language %u, territory %d) of map %u is not listed\n", wanted.district,
                     wanted.language, wanted.territory, wanted.map);
    }
    // Works like Opened in the district dialog: the list closes at once and opens again only with
    // fresh counts. Otherwise BUSY_COUNTS keeps it disabled until CountsArrived opens it.
    void Opened() {
        const u32 state = UiDistrictCountsState(current.map, current.territory);
        CtlDropListClose(List());
        if (state == UI_DISTRICT_COUNTS_FRESH) {
            Refill();
            CtlDropListOpen(List());
            return;
        }
        UiDistrictCountsRequest(current.map, current.territory);
        SetBusy(BUSY_COUNTS, true);
    }
    void Chosen(u32 index) {
        const UiDistrictItem it = UiDistrictUnpackItem(CtlDropListGetItemValue(List(), index));
        UiDistrictChoice c = {current.map, it.territory, u32(it.language), 0};
        const bool dialog = it.kind == UI_DISTRICT_ITEM_OTHER;
        // An "other" item holds no place of its own, so the dialog starts from the current one
        // with any district.
        if (dialog) c = {current.map, current.territory, current.language, 0};
        else if (it.kind == UI_DISTRICT_ITEM_ONE) c.district = i32(it.district);
        // Set directly and not through SetWanted, which would refill the list; the picked item
        // stays selected while the dialog or confirmation is open.
        wanted = c;
        if (dialog) {
            // BUSY_DIALOG disables the list while the dialog is open, so no second pick should get
            // here.
            ASSERT_MSG(!FrameGetChild(frameId, CHILD_DIALOG), "UiDistrict: a second dialog");
            const u32 style = FrameTestStyle(frameId, UI_DISTRICT_STYLE_GAME) ? DIALOG_STYLE_GAME : DIALOG_STYLE;
            const u32 d = FrameCreate(frameId, style, CHILD_DIALOG, UiCtlDistrictDlgProc, 0, nullptr);
            FrameSendMsg(d, CTL_DISTRICTDLG_SET, reinterpret_cast<uptr>(&c), 0);
            SetBusy(BUSY_DIALOG, true);
            return;
        }
        // Only the game style asks for confirmation; elsewhere the pick goes straight to the
        // parent.
        if (!FrameTestStyle(frameId, UI_DISTRICT_STYLE_GAME)) {
            Travel(c);
            return;
        }
        // Picking the place where the player already is needs no travel and no question.
        if (Same(c, current)) return;
        const u32 confirm =
            FrameCreate(frameId, CONFIRM_STYLE, CHILD_CONFIRM, UiCtlMsgDlgProc, reinterpret_cast<uptr>(TextMake(TEXT_CONFIRM)), nullptr);
        FrameSendMsg(confirm, CTL_MSGDLG_SET_YES_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_YES)), 0);
        FrameSendMsg(confirm, CTL_MSGDLG_SET_NO_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_NO)), 0);
        SetBusy(BUSY_CONFIRM, true);
    }
    // The choice is taken by value because the district may be changed below without touching
    // wanted.
    void Travel(UiDistrictChoice c) {
        ASSERT_MSG(c.map != UI_MAP_NONE && c.territory != UI_TERRITORY_NONE && c.language != UI_LANGUAGE_NONE &&
                       c.district >= 0,
                   "UiDistrict: an incomplete choice");
        // If the counts are known and there are no districts, a numbered request becomes "any":
        // district 5 with a known count of 0 is sent as 0. With unknown counts the 5 is kept,
        // which is why the state is checked first.
        if (UiDistrictCountsState(c.map, c.territory) != UI_DISTRICT_COUNTS_UNKNOWN && DistrictCount(c) == 0)
            c.district = 0;
        if (!FrameTestStyle(frameId, UI_DISTRICT_STYLE_GAME)) {
            FrameNotifyParent(frameId, UI_DISTRICT_NOTIFY_TRAVEL, reinterpret_cast<uptr>(&c), 0);
            return;
        }
        // The bit is set before the broadcast, so an answer that arrives during it finds the bit
        // to clear and the list is not left disabled.
        SetBusy(BUSY_TRAVEL, true);
        FrameBroadcast(UI_MSG_DISTRICT_TRAVEL, reinterpret_cast<uptr>(&c), 0);
    }
};

}  // namespace

u32 UiCtlDistrictProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_DISTRICT_SET_CURRENT:
            ASSERT_MSG(value, "UiDistrict: no choice");
            UiCtlInstanceGet<DistrictList>(msg)->SetCurrent(*reinterpret_cast<const UiDistrictChoice*>(value));
            return 0;
        case UI_MSG_DISTRICT_COUNTS:
            if (value) UiCtlInstanceGet<DistrictList>(msg)->CountsArrived(*reinterpret_cast<const UiDistrictCountsMsg*>(value));
            break;
        // Both messages end the wait for travel in the same way.
        case UI_MSG_TRAVEL_DONE_A:
        case UI_MSG_TRAVEL_DONE_B:
            UiCtlInstanceGet<DistrictList>(msg)->TravelAnswered();
            break;
        case UI_MSG_TRAVEL_ANSWER:
            // Only an answer of 0 ends the wait here. With any other value the list stays disabled
            // until one of the two messages above arrives.
            if (value == 0) UiCtlInstanceGet<DistrictList>(msg)->TravelAnswered();
            break;
        default:
            break;
    }
    // All messages except CTL_DISTRICT_SET_CURRENT reach the common handling, including those
    // already acted on above.
    return UiCtlInstance<DistrictList>(msg, value, out);
}
