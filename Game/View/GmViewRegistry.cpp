// The in-game window registry, the HUD placement and the torn-off start-menu buttons.
#include "Game/View/GmViewRegistry.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Game/Compass/Compass.h"
#include "Game/GmPlacement.h"
#include "Game/GmWindows.h"
#include "Game/Info/GmInfoWindows.h"
#include "Game/Items/GmItems.h"
#include "Game/Map/GmMap.h"
#include "Game/Status/DnStat.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/Vendor/VnFrame.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Text/ConstKey.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Opens, closes and labels the game windows, places them and the HUD elements inside one view
// frame, and manages the start-menu buttons torn off into it. Constant tables drive the work: a
// window's row number plus a base is its child id, so open windows are found by asking the view
// and no list of them is kept. Places and shown states live in numbered preference slots, read
// when a frame is placed and written back when it is saved or torn off. Notifications from the
// children end in the same show, toggle and tear-off functions.
constexpr u32 R = GM_WINDOW_REMEMBERED;
constexpr u32 T = GM_TEXT_NONE;
constexpr u32 A = GM_ACTION_NONE;
// Absence needs its own value because entry 0 is a real start-menu entry, the one InvAggregate
// uses.
constexpr u32 E = GM_ENTRY_NONE;
constexpr u32 S = GM_SLOT_NONE;

// The row position is the window number: it indexes this table, and with GMVIEW_CHILD_WINDOW_BASE
// added it is the child id. A row must therefore move together with its GM_WINDOW_ constant, or
// commands and notifications reach the wrong window.
constexpr GmWindowDesc GM_WINDOWS[GM_WINDOW_COUNT] = {
    {GmAgentCommanderProc, u"AgentCommander0", 0x63, 0x20, R, T, 220, E, 50},
    {GmAgentCommanderProc, u"AgentCommander1", 0x63, 0x20, R, T, 221, E, 51},
    {GmAgentCommanderProc, u"AgentCommander2", 0x63, 0x20, R, T, 222, E, 52},
    {GmAgentCommanderProc, u"AgentCommander3", 0x63, 0x20, R, T, 258, E, 93},
    {GmAgentCommanderProc, u"AgentCommander4", 0x63, 0x20, R, T, 259, E, 94},
    {GmAgentCommanderProc, u"AgentCommander5", 0x63, 0x20, R, T, 260, E, 95},
    {GmAgentCommanderProc, u"AgentCommander6", 0x63, 0x20, R, T, 261, E, 96},
    {GmAnnouncementProc, u"Announcement", 0x59, 0x20, 0, 823, A, E, S},
    {AttribFrameProc, u"Attributes", 0x59, 0x20, R, 706, 138, 1, 53},
    {AtnMainProc, u"AutoTourn", 0x59, 0x20, 0, T, A, E, 54},
    {GmDeckBuilderProc, u"DeckBuilder", 0x59, 0x20, R, T, 143, 2, 55},
    {GmDyeProc, u"Dye", 0x59, 0x20, 0, 56399, A, E, 56},
    {FeatBoardProc, u"FeatBoard", 0x59, 0x20, 0, T, A, E, S},
    {GmFriendsListProc, u"Friends", 0x59, 0x20, R, 1343, 185, 4, 57},
    {GuildProc, u"Guild", 0x59, 0x20, R, 1344, 186, 5, 58},
    {GmHairStyleProc, u"HairStyle", 0x41, 0x20, 0, 84433, A, E, 59},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, R, 69097, 228, 6, 60},
    {InvProc, u"Inventory", 0x41, 0x20, R, T, 139, 7, 61},
    {InvAccountProc, u"InvAccount", 0x41, 0x20, 0, 795, A, E, 62},
    {InvAggregateProc, u"InvAggregate", 0x41, 0x20, R, 843, 184, 0, 63},
    {InvAuxiliaryProc, u"InvAuxiliary", 0x41, 0x0, 0, 802, A, E, 64},
    {InvEquipSetProc, u"InvEquipSet", 0x41, 0x20, 0, 1161, A, E, S},
    {InvUpgradeProc, u"InvUpgrade", 0x41, 0x30, 0, 39909, A, E, 90},
    {GmMapWindowProc, u"MapWindow", 0x59, 0x20, R, T, 182, 9, 65},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x41, 0x20, 0, 93655, A, E, S},
    {GmNpcProc, u"NPCInteract", 0x1, 0x20, 0, T, A, E, S},
    {ObGameSelectProc, u"ObserveSelect", 0x59, 0x20, R, 827, 194, 10, 67},
    {PtBattleGuideProc, u"PartyBattle", 0x59, 0x20, 0, T, A, E, 70},
    {PtMinionRosterProc, u"PartyMinions", 0x59, 0x20, R, 88052, 253, E, 92},
    {PtSearchProc, u"PartySearch", 0x59, 0x20, R, 52266, 191, 14, 72},
    {GmPetCommanderProc, u"PetCommanderPlayer", 0x63, 0x20, 0, T, 223, E, 73},
    {GmPetCommanderProc, u"PetCommanderHero0", 0x63, 0x20, 0, T, 224, E, 74},
    {GmPetCommanderProc, u"PetCommanderHero1", 0x63, 0x20, 0, T, 225, E, 75},
    {GmPetCommanderProc, u"PetCommanderHero2", 0x63, 0x20, 0, T, 226, E, 76},
    {GmPetCommanderProc, u"PetCommanderHero3", 0x63, 0x20, 0, T, 254, E, 97},
    {GmPetCommanderProc, u"PetCommanderHero4", 0x63, 0x20, 0, T, 255, E, 98},
    {GmPetCommanderProc, u"PetCommanderHero5", 0x63, 0x20, 0, T, 256, E, 99},
    {GmPetCommanderProc, u"PetCommanderHero6", 0x63, 0x20, 0, T, 257, E, 100},
    {PvpItemCreateProc, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, E, 77},
    {QuestLogProc, u"Quest", 0x59, 0x20, R, 1116, 142, 15, 78},
    {InvSalvageProc, u"Salvage", 0x41, 0x30, 0, 38526, A, E, 79},
    {ScoreChartTopProc, u"ScoreChart", 0x59, 0x20, R, 1151, 189, 16, 80},
    {GmSelectMissionProc, u"SelectMission", 0x59, 0x20, 0, 836, A, E, 82},
    {GmSkCaptureProc, u"DlgSkillCapture", 0x59, 0x20, 0, 860, A, E, S},
    {GmSkPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0, T, A, E, S},
    {GmSkTomeProc, u"SkillTome", 0x59, 0x20, 0, T, A, E, 83},
    {TemplatesCodeProc, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, E, S},
    {TemplatesCodeProc, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, E, S},
    {TemplatesLoadProc, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, E, 84},
    {TemplatesLoadProc, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, E, 84},
    {TemplatesManageProc, u"TempltManage", 0x59, 0x20, 0, 54203, 211, E, 86},
    {TemplatesSaveProc, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, E, 87},
    {TemplatesSaveProc, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, E, 88},
    {GmTradeProc, u"DlgTrade", 0x41, 0x20, 0, T, A, E, 89},
    {VnFrameProc, u"Vendor", 0x59, 0x20, 0, T, A, E, S},
    {VnFrameProc, u"NPCInteract", 0x41, 0x20, 0, T, A, E, S},
    {GmVoteProc, u"Vote", 0x0, 0x30, 0, T, A, E, S},
};

// Slots here and in the observing table do not overlap, so each mode remembers its own layout:
// Chat keeps its place in slot 4 while playing and in slot 5 while observing. The child id is the
// same in both.
constexpr GmHudEntry GM_HUD_PLAY[GM_HUD_PLAYING] = {
    {11, u"Bundle", true, 3},           {12, u"Chat", false, 4},
    {13, u"Compass", false, 6},         {14, u"DamageMonitor", false, 7},
    {75, u"District", false, 9},        {76, u"DnStat", false, 10},
    {74, u"Effects", false, 11},        {78, u"LevelProgress", false, 28},
    {83, u"MissionProgress", false, 13}, {84, u"MissionStatus", true, 14},
    {91, u"NpcDialogue1", false, 0},    {92, u"NpcDialogue2", false, 1},
    {93, u"Blurb", false, 2},           {94, u"Hint", false, 12},
    {95, u"NotifyText", false, 16},     {100, u"SkillBar", false, 19},
    {101, u"SkillMonitor", false, 20},  {102, u"SkillUpkeep", false, 22},
    {103, u"SkillWarmup", false, 23},   {109, u"StartMenuBar", true, 25},
    {107, u"StatEnergy", false, 27},    {108, u"StatHealth", false, 29},
    {110, u"Target", false, 30},        {111, u"BtnTrade", false, 32},
    {112, u"WeaponBar", false, 33},
};
constexpr GmHudEntry GM_HUD_OBSERVE[GM_HUD_OBSERVING] = {
    {12, u"Chat", false, 5},           {14, u"DamageMonitor", false, 8},
    {84, u"MissionStatus", false, 15}, {85, u"ObserveAuto", false, 17},
    {87, u"ObservedPartiesHud", false, 18}, {101, u"SkillMonitor", false, 21},
    {103, u"SkillWarmup", false, 24},  {109, u"StartMenuBar", true, 26},
    {110, u"Target", false, 31},
};

// The table's columns as the layout page reads them.
struct GmHudColumns {
    u32 childIds[GM_HUD_PLAYING];
    u8 always[GM_HUD_PLAYING];
    u32 slots[GM_HUD_PLAYING];
};
// Runs at compile time, so a count above GM_HUD_PLAYING would write past the arrays and fail to
// build. A shorter table leaves the tail at zero, and zero is also a valid slot, so readers must
// stop at the count.
constexpr GmHudColumns GmHudColumnsOf(const GmHudEntry* entries, u32 count) {
    GmHudColumns c{};
    for (u32 i = 0; i < count; ++i) {
        c.childIds[i] = entries[i].child;
        c.always[i] = entries[i].alwaysShown ? 1 : 0;
        c.slots[i] = entries[i].slot;
    }
    return c;
}
constexpr GmHudColumns GM_HUD_PLAY_COLUMNS = GmHudColumnsOf(GM_HUD_PLAY, GM_HUD_PLAYING);
constexpr GmHudColumns GM_HUD_OBSERVE_COLUMNS = GmHudColumnsOf(GM_HUD_OBSERVE, GM_HUD_OBSERVING);

// Preference numbers beyond the limit are taken for damage, not for a place on any screen.
float GmRegSane(float v) { return GmPlacementSane(v); }

u32 GmRegHudCount() { return GmViewGetHost().observing() ? GM_HUD_OBSERVING : GM_HUD_PLAYING; }

// The title is set before the shortcut because a window without a toggle action, or with no key
// bound to it, returns early. Only one key is looked up, so an action with several keys shows just
// one of them.
void GmRegSetLabels(u32 frame, const GmWindowDesc& d) {
    if (d.title < GM_TEXT_NONE) FrameSetLabel(frame, TextMake(d.title));
    if (d.toggleAction == GM_ACTION_NONE) return;
    u32 cursor = 0, key = 0;
    if (!FrameFindKeyForAction(d.toggleAction, &cursor, &key)) return;
    if (const TextWord* name = ConstKeyGetName(key)) FrameSetShortcutText(frame, name);
}


// Torn-off anchor bits to placement bits: left, bottom, right, top.
struct GmTearBit {
    u32 anchor, placement;
};
// Read in both directions: GmViewTearOff turns anchors into placement bits and
// GmViewCreateTearOffs turns them back. Sharing one table is what makes a restored button get the
// same anchors it was saved with.
constexpr GmTearBit GM_TEAR_BITS[] = {
    {FRAME_ANCHOR_LEFT, PR_WINDOW_LEFT},
    {FRAME_ANCHOR_BOTTOM, PR_WINDOW_TOP},
    {FRAME_ANCHOR_RIGHT, PR_WINDOW_RIGHT},
    {FRAME_ANCHOR_TOP, PR_WINDOW_BOTTOM},
};

// The anchor nearest a point of a box: low edge, high edge or the middle (0).
u32 GmRegNearest(float p, float size, u32 lowBit, u32 highBit) {
    const float toLow = std::fabs(p);
    const float toHigh = std::fabs(size - p);
    const float toMid = std::fabs(size * 0.5f - p);
    if (toLow <= toHigh && toLow <= toMid) return lowBit;
    if (toHigh <= toMid) return highBit;
    return 0;
}

bool GmRegIsTornOff(u32 entry) {
    PrWindow w;
    PrGetWindow(GmViewTearOffSlot(entry), &w);
    // The flag means the button sits in the menu; GmViewPutBack sets it and GmViewTearOff leaves
    // it clear.
    return !(w.flags & PR_WINDOW_ANCHOR_FLAG);
}

u32 GmRegCreateTearOff(u32 view, u32 entry) {
    const u32 id = GMVIEW_CHILD_TEAROFF_BASE + entry;
    // A button already torn off for this entry is replaced, so one child id never has two frames.
    // The entry is recoverable from the id, which GmViewOnStartMenuNotify relies on.
    if (const u32 old = FrameGetChild(view, id)) FrameDestroy(old);
    return FrameCreate(view, 0, id, GmStartMenuIconProc, entry, nullptr);
}

}  // namespace

const GmWindowDesc& GmViewWindowDesc(u32 n) {
    ASSERT(n < GM_WINDOW_COUNT);
    return GM_WINDOWS[n];
}

bool GmViewIsWindowRemembered(u32 n) {
    return (GmViewWindowDesc(n).options & GM_WINDOW_REMEMBERED) != 0;
}

// A view of 0 reads as closed without a lookup. A window that exists but was hidden because its
// child is not allowed still counts as open.
bool GmViewIsWindowOpen(u32 view, u32 n) { return view && FrameGetChild(view, n + GMVIEW_CHILD_WINDOW_BASE) != 0; }

// Closing first forces a new frame even when record is 0; GmViewShowWindow alone would then only
// activate the open one. A remembered window ends with its shown flag set again.
u32 GmViewReopenWindow(u32 view, u32 n, uptr record) {
    GmViewShowWindow(view, n, false, 0);
    return GmViewShowWindow(view, n, true, record);
}

void GmViewToggleWindow(u32 view, u32 n) {
    const bool open = FrameGetChild(view, n + GMVIEW_CHILD_WINDOW_BASE) != 0;
    GmViewShowWindow(view, n, !open, 0);
}

// Returns the window's frame, or 0 when it was hidden or could not be created. Hiding a window
// that is not open is harmless and still records the state of a remembered one.
u32 GmViewShowWindow(u32 view, u32 n, bool show, uptr record) {
    const GmWindowDesc& d = GmViewWindowDesc(n);
    // Recorded before any frame is touched, so the preference holds the wish to show the window
    // even if creating it fails below.
    if (d.options & GM_WINDOW_REMEMBERED) PrSetWindowShown(d.slot, show);
    const u32 id = n + GMVIEW_CHILD_WINDOW_BASE;
    u32 child = FrameGetChild(view, id);
    if (!show) {
        if (child) FrameDestroy(child);
        return 0;
    }
    if (child) {
        // The record is handed over only when the frame is created. Without one the open window
        // can simply be activated; with one it has to be destroyed and built again to receive it.
        if (!record) {
            FrameActivate(child);
            return child;
        }
        FrameDestroy(child);
    }
    child = FrameCreate(view, d.style, id, d.proc, record, d.name);
    if (!child) return 0;
    // A refused child is still created, labelled and placed, only hidden, so it exists for later
    // lookups by id.
    if (!GmViewIsChildAllowed(id)) FrameShow(child, 0);
    FramePushHandler(child, UiCtlDlgProc, d.dialogFlags);
    GmRegSetLabels(child, d);
    FrameApplyForm(view, UI_FORM_GAME_VIEW_DIALOG);
    // The saved place goes on after the view's form has been applied. Rows without a slot, such as
    // Vote, skip this step.
    if (d.slot < GM_SLOT_NONE)
        GmViewApplyPlacement(child, d.dialogFlags & GM_DIALOG_KEEP_WIDTH, d.dialogFlags & GM_DIALOG_KEEP_HEIGHT, d.slot);
    return child;
}

void GmViewRefreshWindowLabels(u32 view) {
    for (u32 n = 0; n < GM_WINDOW_COUNT; ++n)
        if (const u32 child = FrameGetChild(view, n + GMVIEW_CHILD_WINDOW_BASE)) GmRegSetLabels(child, GM_WINDOWS[n]);
}

void GmViewRestoreWindows(u32 view) {
    for (u32 n = 0; n < GM_WINDOW_COUNT; ++n) {
        const GmWindowDesc& d = GM_WINDOWS[n];
        // Being remembered is not enough: the window also needs a start-menu entry. The
        // AgentCommander rows and PartyMinions store their shown flag but are not reopened here.
        if (!(d.options & GM_WINDOW_REMEMBERED) || d.startMenuEntry == GM_ENTRY_NONE) continue;
        // A window whose entry is disabled now stays closed, and since GmViewShowWindow is not
        // called its stored shown flag survives for a later restore.
        if (!PrIsWindowShown(d.slot) || !GmStartMenuIsEntryEnabled(d.startMenuEntry)) continue;
        GmViewShowWindow(view, n, true, 0);
    }
}

PrWindow GmViewReadPlacement(u32 slot) { return GmPlacementRead(slot); }

void GmViewApplyPlacement(u32 frame, bool keepWidth, bool keepHeight, u32 slot) {
    const PrWindow w = GmViewReadPlacement(slot);
    FrameAnchors a;
    PrWindowToAnchors(&w, &a);
    FrameSetAnchors(frame, &a);
    // Only the axes the caller does not ask to keep are set to 0; GmViewShowWindow takes the
    // choice from the window's dialog flags.
    if (!keepWidth) FrameSetWidth(frame, 0);
    if (!keepHeight) FrameSetHeight(frame, 0);
}

void GmViewSavePlacement(u32 frame, u32 slot) {
    FrameAnchors a;
    FrameGetAnchors(frame, &a);
    PrWindow w;
    PrWindowFromAnchors(slot, &a, &w);
    PrSetWindow(slot, &w);
}

// Frames that are no longer valid, or belong to another parent, are ignored, as are children
// without a slot, so this can be called for any child of the view.
void GmViewSaveChildPlacement(u32 view, u32 child) {
    if (!FrameIsValid(child) || FrameGetParent(child) != view) return;
    const u32 id = FrameGetChildId(child);
    u32 slot = GM_SLOT_NONE;
    if (id >= GMVIEW_CHILD_WINDOW_BASE && id < GMVIEW_CHILD_WINDOW_BASE + GM_WINDOW_COUNT) {
        const u32 n = id - GMVIEW_CHILD_WINDOW_BASE;
        // The vendor's table row has no slot, so GmViewShowWindow applies no placement to it, yet
        // its place is saved under a slot of its own.
        slot = n == GM_WINDOW_VENDOR ? GM_VENDOR_SLOT : GM_WINDOWS[n].slot;
    } else if (id == GMVIEW_CHILD_PARTY) {
        slot = GM_PARTY_SLOT;
    }
    if (slot < GM_SLOT_NONE) GmViewSavePlacement(child, slot);
}

// Closing is handled alike for every window. The other codes have meaning only together with the
// window number: 7 from the inventory closes InvAggregate, while 7 from the trade window opens the
// inventory.
void GmViewOnWindowNotify(u32 view, u32 n, const FrameNotify& notify) {
    ASSERT(n < GM_WINDOW_COUNT);
    if (notify.code == FRAME_NOTIFY_CLOSE) {
        GmViewShowWindow(view, n, false, 0);
        return;
    }
    const u32 kind = notify.code;
    switch (n) {
        case GM_WINDOW_INVENTORY:
            if (kind == 7) {
                GmViewShowWindow(view, GM_WINDOW_INV_AGGREGATE, false, 0);
            } else if (kind == 8) {
                // This code is a question: the sender passes the address of a u32 in data and
                // reads 1 or 0 from it afterwards.
                if (notify.data)
                    *reinterpret_cast<u32*>(notify.data) =
                        FrameGetChild(view, GM_WINDOW_INV_AGGREGATE + GMVIEW_CHILD_WINDOW_BASE) != 0;
            } else if (kind == 9) {
                GmViewToggleWindow(view, GM_WINDOW_INV_EQUIP_SET);
            } else if (kind == 10) {
                // Both conditions are checked at the moment of the request, so the same
                // notification does nothing for other characters or in a combat instance.
                if (CharCliIsPvpCharacter() && GmViewGetHost().instanceType() != GM_INSTANCE_COMBAT)
                    GmViewToggleWindow(view, GM_WINDOW_PVP_ITEM_CREATE);
            }
            break;
        case GM_WINDOW_INV_AGGREGATE:
            if (kind == 2 || kind == 3)
                if (const u32 inv = FrameGetChild(view, GM_WINDOW_INVENTORY + GMVIEW_CHILD_WINDOW_BASE))
                    FrameSendMsg(inv, kind == 2 ? 64 : 65, notify.arg, notify.data);
            break;
        case GM_WINDOW_MAP:
            if (kind == 6)
                if (const u32 compass = FrameGetChild(view, GMVIEW_CHILD_COMPASS)) FrameSendMsg(compass, 65, notify.arg, 0);
            break;
        case GM_WINDOW_SELECT_MISSION:
            if (const u32 party = FrameGetChild(view, GMVIEW_CHILD_PARTY)) {
                if (kind == 3) FrameSendMsg(party, 67, 0, 0);
                if (kind == 6) FrameSendMsg(party, 65, notify.arg, notify.data);
            }
            break;
        case GM_WINDOW_TRADE:
            if (kind == 3) {
                const u32 target = AvGetCurrentTarget();
                // The button is offered only for a character with a player number that is not the
                // controlled agent and whose relation is not 3. The view type is tested first so
                // the character queries run on characters only.
                const bool other = target && AvGetViewType(target) == AV_VIEW_CHARACTER &&
                                   AvGetCharPlayerNumber(target) != 0 &&
                                   target != GmViewGetHost().controlledAgent() && AvGetCharRelation(target) != 3;
                GmViewAllowChild(view, GMVIEW_CHILD_TRADE_BUTTON, other, GMVIEW_REFUSE_OWN);
            } else if (kind == 6) {
                GmViewNoteTrade(GmViewGetHost().nowMs());
            } else if (kind == 7) {
                // The inventory has to be open before the trade form is applied, so that the form
                // finds both windows in the view.
                GmViewShowWindow(view, GM_WINDOW_INVENTORY, true, 0);
                FrameApplyForm(view, UI_FORM_GAME_VIEW_TRADE);
                GmViewAllowChild(view, GMVIEW_CHILD_TRADE_BUTTON, false, GMVIEW_REFUSE_OWN);
            }
            break;
        default:
            break;
    }
}

// ---- HUD ----------------------------------------------------------------------------------------------
GmHudEntry GmViewHudEntry(bool observing, u32 i) {
    // The bound follows the mode passed in, not the host's current one, so the caller must pair
    // index and mode.
    ASSERT(i < (observing ? GM_HUD_OBSERVING : GM_HUD_PLAYING));
    return observing ? GM_HUD_OBSERVE[i] : GM_HUD_PLAY[i];
}

void GmViewGetHudPlacements(u32 view, GmHudPlacementTable* out) {
    ASSERT(out);
    const bool observing = GmViewGetHost().observing();
    // The columns are constants with static storage, so the pointers handed out stay valid after
    // the call. They describe the mode at this moment; a change of mode needs a new call.
    const GmHudColumns& c = observing ? GM_HUD_OBSERVE_COLUMNS : GM_HUD_PLAY_COLUMNS;
    *out = {view, observing ? GM_HUD_OBSERVING : GM_HUD_PLAYING, c.childIds, c.always, c.slots, GM_HUD_CHILD_BOUND};
}

// The entry number is an index into the current mode's table, not a child id. An element that has
// not been created is skipped.
void GmViewPlaceHudElement(u32 view, u32 entry) {
    ASSERT(entry < GmRegHudCount());
    const GmHudEntry e = GmViewHudEntry(GmViewGetHost().observing(), entry);
    const u32 child = FrameGetChild(view, e.child);
    if (!child) return;
    const PrWindow w = GmViewReadPlacement(e.slot);
    FrameAnchors a;
    PrWindowToAnchors(&w, &a);
    FrameSetAnchors(child, &a);
    // An always-shown element ignores the stored shown flag. MissionStatus is one while playing
    // but not while observing, where clearing the flag hides it. The refusal reason is separate
    // from GMVIEW_REFUSE_OWN, which the trade button uses.
    GmViewAllowChild(view, e.child, e.alwaysShown || (w.flags & PR_WINDOW_SHOWN), GMVIEW_REFUSE_PLACEMENT);
}

void GmViewPlaceHud(u32 view) {
    const u32 count = GmRegHudCount();
    for (u32 i = 0; i < count; ++i) GmViewPlaceHudElement(view, i);
}

void GmViewOnPlacementChanged(u32 view, u32 slot) {
    const bool observing = GmViewGetHost().observing();
    // Stopping at the first match is enough because no slot occurs twice within a table. A slot of
    // the other mode matches nothing: a change to slot 5, the observing Chat, is ignored while
    // playing.
    for (u32 i = GmRegHudCount(); i-- > 0;) {
        if (GmViewHudEntry(observing, i).slot == slot) {
            GmViewPlaceHudElement(view, i);
            return;
        }
    }
}

// ---- Start menu -----------------------------------------------------------------------------------------
void GmViewStartMenuCommand(u32 view, u32 entry) {
    ASSERT(entry < GM_START_MENU_ENTRY_COUNT);
    if (!GmStartMenuIsEntryEnabled(entry)) return;
    // Indexed by start-menu entry and the reverse of the startMenuEntry column in GM_WINDOWS, so
    // both must change together. The zeros fill entries that open no table window and are caught
    // by the switch; without its case, such an entry would toggle window 0, AgentCommander0.
    static constexpr u32 WINDOWS[GM_START_MENU_ENTRY_COUNT] = {
        GM_WINDOW_INV_AGGREGATE, GM_WINDOW_ATTRIBUTES, GM_WINDOW_DECK_BUILDER, 0, GM_WINDOW_FRIENDS,
        GM_WINDOW_GUILD, GM_WINDOW_HELP_GUIDE, GM_WINDOW_INVENTORY, 0, GM_WINDOW_MAP,
        GM_WINDOW_OBSERVE_SELECT, 0, 0, 0, GM_WINDOW_PARTY_SEARCH, GM_WINDOW_QUEST, GM_WINDOW_SCORE_CHART};
    switch (entry) {
        case 3:
            FrameBroadcast(0x1000016a, 0, 0);
            return;
        case 8:
            GmViewToggleWorldMap(view);
            return;
        case 11:
            GmViewOpenStopObserving(view);
            return;
        case 12:
            FrameBroadcast(0x1000016b, 0, 0);
            return;
        case 13:
            GmViewToggleParty(view);
            return;
        default:
            GmViewToggleWindow(view, WINDOWS[entry]);
            return;
    }
}

u32 GmViewTearOffSlot(u32 entry) {
    ASSERT(entry < GM_START_MENU_ENTRY_COUNT);
    static constexpr u32 SLOTS[GM_START_MENU_ENTRY_COUNT] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                                                               44, 44, 45, 46, 46, 48, 49};
    return SLOTS[entry];
}

// Drops the button with its centre on the point, given in the view's coordinates, and stores the
// place at once. It also serves to move a button that is already torn off, since the old frame is
// replaced.
void GmViewTearOff(u32 view, u32 entry, const float point[2]) {
    ASSERT(point);
    const u32 slot = GmViewTearOffSlot(entry);
    const u32 child = GmRegCreateTearOff(view, entry);
    if (!child) return;
    float size[2] = {0, 0};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, child, offered);
    float pos[2], psize[2], parent[2];
    u32 flags = 0;
    FrameGetGeometry(view, pos, psize, parent, &flags);
    // A coordinate that is not a finite number counts as 0, which keeps it out of the stored
    // preferences.
    const float x = std::isfinite(point[0]) ? point[0] : 0.0f;
    const float y = std::isfinite(point[1]) ? point[1] : 0.0f;
    FrameAnchors a{};
    // The bits of both axes are combined, and an axis nearest its middle adds none.
    a.flags = GmRegNearest(x, psize[0], FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
              GmRegNearest(y, psize[1], FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
    // All four edge distances are filled in, whichever are anchored. In a view 800 wide, a button
    // 40 wide dropped at x 100 gets left 80 and right 680, and is anchored left.
    a.left = GmRegSane(x - size[0] * 0.5f);
    a.bottom = GmRegSane(y - size[1] * 0.5f);
    a.right = GmRegSane(psize[0] - (x + size[0] * 0.5f));
    a.top = GmRegSane(psize[1] - (y + size[1] * 0.5f));
    FrameSetAnchors(child, &a);
    // The flags are built by hand: shown, plus the bits from the table, and without
    // PR_WINDOW_ANCHOR_FLAG. That missing flag is what makes GmRegIsTornOff report the button as
    // torn off next time.
    PrWindow w{PR_WINDOW_SHOWN, 0, 0, 0, 0};
    for (const GmTearBit& b : GM_TEAR_BITS)
        if (a.flags & b.anchor) w.flags |= b.placement;
    // Used only for the converted edge distances; its flags are not copied, as they would replace
    // the ones just built.
    PrWindow order;
    PrWindowFromAnchors(slot, &a, &order);
    w.left = order.left;
    w.bottom = order.bottom;
    w.right = order.right;
    w.top = order.top;
    PrSetWindow(slot, &w);
}

void GmViewPutBack(u32 view, u32 entry) {
    if (const u32 child = FrameGetChild(view, GMVIEW_CHILD_TEAROFF_BASE + entry)) FrameDestroy(child);
    // Destroying the frame is not enough. Without the anchor flag in the slot, the next
    // GmViewCreateTearOffs would bring the button back.
    const PrWindow w{PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG, 0, 0, 0, 0};
    PrSetWindow(GmViewTearOffSlot(entry), &w);
}

void GmViewCreateTearOffs(u32 view) {
    for (u32 e = GM_START_MENU_ENTRY_COUNT; e-- > 0;) {
        if (!GmStartMenuIsEntryEnabled(e) || !GmRegIsTornOff(e)) continue;
        // Existing buttons are left alone, so repeated calls add only what is missing.
        if (FrameGetChild(view, GMVIEW_CHILD_TEAROFF_BASE + e)) continue;
        if (const u32 child = GmRegCreateTearOff(view, e)) {
            const PrWindow w = GmViewReadPlacement(GmViewTearOffSlot(e));
            FrameAnchors a;
            PrWindowToAnchors(&w, &a);
            // The converted flags are discarded and rebuilt from GM_TEAR_BITS, because
            // GmViewTearOff stored them through that table. The edge distances from the conversion
            // are kept.
            a.flags = 0;
            for (const GmTearBit& b : GM_TEAR_BITS)
                if (w.flags & b.placement) a.flags |= b.anchor;
            FrameSetAnchors(child, &a);
        }
    }
}

// The sender decides what a code means: 9 from the menu tears an entry off at the point, while 9
// from a torn-off button puts it back. From such a button, 6 runs the command and 11 moves it.
void GmViewOnStartMenuNotify(u32 view, u32 child, const FrameNotify& notify) {
    const float* point = reinterpret_cast<const float*>(notify.data);
    if (child == GMVIEW_CHILD_START_MENU) {
        const u32 entry = static_cast<u32>(notify.arg);
        // From the menu the entry comes in the argument and an unknown one is ignored; from a
        // torn-off button it is derived from the child id, where a wrong id is asserted.
        if (entry >= GM_START_MENU_ENTRY_COUNT) return;
        if (notify.code == 9 && point) GmViewTearOff(view, entry, point);
        if (notify.code == 10) GmViewStartMenuCommand(view, entry);
        return;
    }
    ASSERT(child >= GMVIEW_CHILD_TEAROFF_BASE && child < GMVIEW_CHILD_TEAROFF_BASE + GM_START_MENU_ENTRY_COUNT);
    const u32 entry = child - GMVIEW_CHILD_TEAROFF_BASE;
    if (notify.code == 6) GmViewStartMenuCommand(view, entry);
    if (notify.code == 9) GmViewPutBack(view, entry);
    if (notify.code == 11 && point) GmViewTearOff(view, entry, point);
}
