// The game view's services that the shell and the in-game windows share: the in-game windows' context
// (one per process, living from the UI context's creation to its destruction, reset when another
// account logs in), how long a text stays shown, which text names an item type, how a map is classed
// for its title card and world map marker, and the constant tables that the preference value
// callbacks hand out.
#pragma once
#include "Base/rtl/Types.h"
#include "Game/View/GmContext.h"

struct ConstMission;

// ---- In-game context ---------------------------------------------------------------------------------
// GmContextCreate, GmContextReset and GmContextGet: GmContext.h.
// Resets the contexts of the in-game windows and the in-game context (a failed check without one).
void GmContextsReset();
// Tears them down; nothing when no context exists.
void GmContextsDestroy();

// ---- Texts -----------------------------------------------------------------------------------------------
// Seconds a text stays shown: 1 + 0.075 per character. The text must not be null.
float GmApiTextDisplayTime(const char16_t* text);

// Item flags that pick the text of an item type.
constexpr u32 GM_ITEM_FLAG_A = 0x10000;
constexpr u32 GM_ITEM_FLAG_B = 0x100000;
constexpr u32 GM_ITEM_FLAG_NAMED = 0x4000000;
// The text id that names an item type (100267 for none).
u32 GmApiItemTypeTextId(u32 itemType, u32 itemFlags);

// A skill's description over ranks 0 to 12 (skills without a title) or 0 to 15 (title skills),
// concise when `concise` is not 0. A coded string in the thread's text scratch.
inline constexpr u32 GM_SKILL_TEXT_RANK_ATTRIBUTE = 12;
inline constexpr u32 GM_SKILL_TEXT_RANK_TITLE = 15;
const char16_t* GmApiSkillText(u32 skillId, u32 concise);

// ---- Map class ---------------------------------------------------------------------------------------------
// The map whose class comes from three progress bits, and its class with and without them.
constexpr u32 GM_MAP_CLASS_TRIPLE_MAP = 38;
constexpr u32 GM_MAP_CLASS_TRIPLE_FIRST = 116;  // bits 0x100000..0x400000 are maps 116..118
constexpr u32 GM_MAP_CLASS_LOCKED = 10;
constexpr u32 GM_MAP_CLASS_TRIPLE_DONE = 5;
constexpr u32 GM_MAP_CLASS_NO_QUEST = 1440;
constexpr u32 GM_MAP_FLAG_PROGRESS_NEEDED = 0x100;

// What the class of a map asks of the character module; each answers whether a bit is set.
struct GmMapProgress {
    bool (*normalAny)(u32 map);    // a bit in either set of the normal pair
    bool (*eitherFirst)(u32 map);  // a bit in the first set of the normal or the flagged pair
    bool (*questDone)(u32 quest);  // false beyond the quest bit set
};
// Whether the character has reached (unlocked) the map: its bit in the location bit set; bits past the
// set's end count as clear.
bool GmApiMapUnlocked(u32 mapId);
// The class of a map for its title card and world map marker.
u32 GmApiMapClass(u32 mapId);
// The same over a given row and progress (the character module's when `progress` is null).
u32 GmApiMapClassOf(u32 mapId, const ConstMission& row, const GmMapProgress* progress);

// ---- Constant tables -----------------------------------------------------------------------------------
// The table of a kind and its entry count; both null and 0 for a kind without one.
void GmApiTableForKind(u32 kind, const void** table, u32* count);

// ---- View size ---------------------------------------------------------------------------------------------
// The view size recorded by the game view's layout; 0 x 0 until then.
void GmViewGetSize(u32* outWidth, u32* outHeight);
void GmViewSetSize(u32 width, u32 height);

// ---- Focus -------------------------------------------------------------------------------------------------
// Whether the camera may follow a player or an agent: a player while observing, the local player, or
// one in the party while the controlled character is dead; an agent whose player qualifies, any while
// observing, the controlled agent, or a henchman or hero of the party while the controlled character
// is dead.
bool GmViewCanFocusPlayer(u32 player);
bool GmViewCanFocusAgent(u32 agent);
// What the rules read (the client modules' answers in the two calls above).
struct GmFocusFacts {
    bool observing;
    u32 localPlayer;
    u32 controlledAgent;
    bool controlledDead;
    bool (*playerInParty)(u32 player);
    bool (*partyHelper)(u32 agent);  // a henchman or hero of the party
    u32 (*agentPlayer)(u32 agent);   // 0 for an agent that is no player's character
};
bool GmViewCanFocusPlayerOf(const GmFocusFacts& facts, u32 player);
bool GmViewCanFocusAgentOf(const GmFocusFacts& facts, u32 agent);

// ---- Tests -----------------------------------------------------------------------------------------------
enum GmViewCall : u32 {
    GM_CALL_CONTEXT_CREATE,
    GM_CALL_CONTEXTS_RESET,
    GM_CALL_CONTEXTS_DESTROY,
    GM_CALL_TABLE_FOR_KIND,
};
struct GmViewCallRecord {
    GmViewCall call;
    u32 kind;  // GM_CALL_TABLE_FOR_KIND
};
// The calls so far, oldest first; the call empties the record.
u32 GmViewTakeCallsForTest(GmViewCallRecord* out, u32 capacity);
// Whether the in-game context exists.
bool GmContextExistsForTest();
