// The start menu's entries, the tests that list and enable them in the current map, and the
// placement of their screen icons.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/GmPlacement.h"
#include "Game/Status/GmStartMenu.h"

// Answers what the start menu lists, enables, titles and places, from one fixed row per entry. The
// listing and use tests each read the mission state afresh into a Map, then hold the row's flag
// bits against that copy; the enabled test joins both. Titles, actions and icons come straight
// from the row, and a placed icon runs GmStartMenuIconProc with the entry's index as its creation
// parameter. An entry is named by its position, and the code singles out 2 and 14, so a row
// inserted or moved shifts those meanings.
const GmStartMenuEntry GmStartMenuTable[GM_START_MENU_ENTRIES] = {
    {0x48, 184, 843, 34, 2}, {0x48, 138, 844, 35, 0},     {0x40, 143, 35893, 36, 3},
    {0, 135, 846, 37, 9},    {0, 185, 847, 38, 8},        {0, 186, 848, 39, 7},
    {0, 228, 69098, 40, 17}, {0x48, 139, 849, 41, 1},     {0, 140, 850, 42, 6},
    {0x4, 182, 851, 43, 12}, {0x480, 194, 852, 44, 14},   {0x100, 194, 853, 44, 15},
    {0, 141, 854, 45, 11},   {0x10, 191, 855, 46, 13},    {0x1200, 191, 47732, 46, 13},
    {0x40, 142, 856, 48, 5}, {0x2000, 189, 1151, 49, 10},
};

namespace {

constexpr u32 DECK_TITLE = 78943;
constexpr u32 INSTANCE_OUTPOST = 0, INSTANCE_COMBAT = 1;
constexpr u32 MAP_FLAG_FLAGGED = 0x40000, MAP_FLAG_NO_0x1000_ENTRIES = 0x80000;
constexpr u32 PLACEMENT_ANCHOR = 0x2;

// What the tests read of the modules; where a module has no context (a bare frame system) its state
// reads as empty: an outpost, not observing, no party, no scores.
struct Map {
    u32 instanceType = INSTANCE_OUTPOST;
    bool observing = false;
    bool tools = false;
    bool debug = false;
    u32 mapType = 0;
    u32 mapFlags = 0;
    bool deck = false;
};

// The context is tested before the first MsCli call; without one the member defaults go back
// untouched, so outpost entries still pass.
Map ReadMap() {
    Map m;
    if (!CliHasContext(MS_CLI_SLOT)) return m;
    m.instanceType = MsCliGetInstanceType();
    m.observing = MsCliIsObserving();
    m.tools = MsCliHasToolAccess();
    m.debug = MsCliIsDebugEnabled();
    m.mapType = MsCliGetMapType();
    m.mapFlags = MsCliGetMapFlags();
    m.deck = MsCliIsDeckMap();
    return m;
}

// Both parts must hold: the bit alone on a map that is not a combat instance does not count.
bool Flagged(const Map& m) {
    return m.instanceType == INSTANCE_COMBAT && (m.mapFlags & MAP_FLAG_FLAGGED);
}

// The score query from its first cursor: row 0 is never reported, so any answer but 0 is data.
bool HasScores() {
    if (!CliHasContext(PROP_SLOT_CHARACTER)) return false;
    u32 cursor = 0;
    return CharCliEnumScoreSeries(&cursor) != 0;
}

const GmStartMenuEntry& Entry(u32 entry) {
    ASSERT_MSG(entry < GM_START_MENU_ENTRIES, "GmStartMenu: no such entry");
    return GmStartMenuTable[entry];
}

}  // namespace

bool GmStartMenuIsFlaggedMission() {
    return Flagged(ReadMap());
}

bool GmStartMenuIsDeckMission() {
    const Map m = ReadMap();
    return m.instanceType == INSTANCE_COMBAT && m.deck;
}

// A clear bit sets no condition and every set bit must hold, so an entry with flags 0, such as 3,
// is listed everywhere.
bool GmStartMenuIsEntryListed(u32 entry) {
    const u32 f = Entry(entry).flags;
    const Map m = ReadMap();
    if ((f & GM_START_LIST_TOOLS) && !m.tools) return false;
    if ((f & GM_START_LIST_TOOLS_OR_DEBUG) && !m.tools && !m.debug) return false;
    if ((f & GM_START_LIST_COMBAT) && m.instanceType != INSTANCE_COMBAT) return false;
    if ((f & GM_START_LIST_OUTPOST) && m.instanceType != INSTANCE_OUTPOST) return false;
    if ((f & GM_START_LIST_OBSERVING) && !m.observing) return false;
    if ((f & GM_START_LIST_PLAYING) && m.observing) return false;
    return true;
}

// Same scheme as the listing test, with the bits that grey an entry out rather than drop it.
bool GmStartMenuIsEntryUsable(u32 entry) {
    const u32 f = Entry(entry).flags;
    const Map m = ReadMap();
    if ((f & GM_START_USE_FLAGGED) && !Flagged(m)) return false;
    if ((f & GM_START_USE_OUTPOST) && m.instanceType != INSTANCE_OUTPOST) return false;
    if ((f & GM_START_USE_PLAYING) && m.observing) return false;
    if ((f & GM_START_USE_NOT_TYPE_4) && m.mapType == 4) return false;
    if ((f & GM_START_USE_NOT_0x80000) && (m.mapFlags & MAP_FLAG_NO_0x1000_ENTRIES)) return false;
    // A flagged mission passes before the score query is made; elsewhere at least one row of
    // scores is needed.
    if ((f & GM_START_USE_SCORES) && !Flagged(m) && !HasScores()) return false;
    if ((f & GM_START_USE_NOT_DECK) && m.instanceType == INSTANCE_COMBAT && m.deck) return false;
    return true;
}

bool GmStartMenuIsEntryEnabled(u32 entry) {
    if (!GmStartMenuIsEntryListed(entry) || !GmStartMenuIsEntryUsable(entry)) return false;
    // The party context is tested first because the id is asked of that module; id 0 means no
    // party.
    if (entry == 14) return CliHasContext(PARTY_CLI_SLOT) && PartyCliGetPartyId() != 0;
    return true;
}

const TextWord* GmStartMenuGetTitle(u32 entry) {
    const GmStartMenuEntry& e = Entry(entry);
    // The deck flag alone decides here, whatever the instance type.
    if (entry == 2 && ReadMap().deck) return TextMake(DECK_TITLE);
    return TextMake(e.title);
}

// Either output may be null, and the key search runs only when a key is asked for.
u32 GmStartMenuGetAction(u32 entry, u32* action, u32* key) {
    const u32 a = Entry(entry).action;
    if (action) *action = a;
    if (key) {
        u32 cursor = 0, found = 0;
        *key = FrameFindKeyForAction(a, &cursor, &found) ? found : GM_START_MENU_NO_KEY;
    }
    return a;
}

// The counter is the number of matches already handed out. Entries 13 and 14 share an action:
// counter 0 gives 13 and becomes 1, the next call skips 13, gives 14 and leaves 2, and a third
// returns GM_START_MENU_NONE with the counter unchanged.
u32 GmStartMenuFindEntryForAction(u32 action, u32* counter) {
    ASSERT(counter);
    u32 seen = 0;
    for (u32 n = 0; n < GM_START_MENU_ENTRIES; ++n) {
        if (GmStartMenuTable[n].action != action) continue;
        if (seen++ == *counter) {
            ++*counter;
            return n;
        }
    }
    return GM_START_MENU_NONE;
}

bool GmStartMenuIsIconKept(u32 entry) {
    PrWindow w;
    PrGetWindow(Entry(entry).slot, &w);
    return !(w.flags & PLACEMENT_ANCHOR);
}

u32 GmStartMenuPlaceIcon(u32 entry, u32 parent, u32 childId) {
    const GmStartMenuEntry& e = Entry(entry);
    // The child id is used again, so the old icon goes first. If it was the last icon alive, the
    // shared art is closed here and built again by the new one.
    if (const u32 old = FrameGetChild(parent, childId)) FrameDestroy(old);
    const u32 icon = FrameCreate(parent, 0, childId, GmStartMenuIconProc, entry, nullptr);
    if (!icon) return 0;
    const PrWindow w = GmPlacementRead(e.slot);
    // Placement bits and anchor bits are numbered differently. Placement flags 0x0A (0x2 and 0x8)
    // become anchor flags 0x11 (0x1 and 0x10); bits without a pair are dropped.
    static constexpr struct {
        u32 placement, anchor;
    } BITS[] = {{0x2, 0x1}, {0x4, 0x2}, {0x8, 0x10}, {0x10, 0x8}, {0x20, 0x4}};
    FrameAnchors a = {0, w.left, w.bottom, w.right, w.top};
    for (const auto& b : BITS)
        if (w.flags & b.placement) a.flags |= b.anchor;
    FrameSetAnchors(icon, &a);
    return icon;
}
