// The in-game windows' context: the small state those windows keep while the player stays in the game,
// across game views and map changes. One per process, created with the UI context and destroyed with
// it; the game view does not own it.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Game/Info/AtnContext.h"

// Limits and reset values.
constexpr u32 GM_CONTEXT_DECK_WORDS = 8;        // the controlled character and up to 7 active heroes
constexpr u32 GM_CONTEXT_WINDOW_WORDS = 9;
constexpr u32 GM_CONTEXT_WORD_MAP_ZOOM = 7;     // float, 1.0 to 3.5
constexpr u32 GM_CONTEXT_WORD_BATTLE_TYPE = 8;  // the party battle guide's battle type
constexpr float GM_CONTEXT_MAP_ZOOM_RESET = 1.0f;
constexpr u32 GM_CONTEXT_BATTLE_TYPE_RESET = 11;
constexpr u32 GM_CONTEXT_HERO_TABLE_STEP = 21;
constexpr u32 GM_CONTEXT_HERO_TABLE_RESERVED = 7;
constexpr u32 GM_CONTEXT_TEXT_STEP = 128;

// One hero command entry (GmHeroCommander.h); the table is sorted by hero id.
struct GmHeroCommandEntry {
    i32 order;  // among the local player's heroes in the own party; -1 unset
    u32 slot;   // command slot 0..6
    u32 heroId;
};
constexpr u32 GM_CONTEXT_HERO_SLOTS = 7;

struct GmContext {
    u32 deckWords[GM_CONTEXT_DECK_WORDS];
    Array<GmHeroCommandEntry> heroCommands{GM_CONTEXT_HERO_TABLE_STEP};
    u32 heroSlots[GM_CONTEXT_HERO_SLOTS];  // hero id by command slot, 0 free
    u32 windowWords[GM_CONTEXT_WINDOW_WORDS];  // word 7 holds an float
    Array<char16_t> text1{GM_CONTEXT_TEXT_STEP};  // the party search edit text; always terminated
    Array<char16_t> text2{GM_CONTEXT_TEXT_STEP};  // always terminated
    u32 page;                                     // the party search page 0..2
};

// Builds the context and resets it; a second one is a failed check.
void GmContextCreate();
// Zeroes the deck words, the hero table and the window block, then the reset values above.
void GmContextReset(GmContext* context);
// The context; a failed check when none exists.
GmContext* GmContextGet();
// Whether the context exists (the game view's handlers run without one in some tests and shells).
bool GmContextExists();
// The map window's zoom (window word 7).
float GmContextGetMapZoom(const GmContext* context);
void GmContextSetMapZoom(GmContext* context, float zoom);

// The contexts of the in-game windows that come with later windows. Empty until those windows exist.
void GuildContextReset();
void GuildContextDestroy();
void ObContextReset();
void ObContextDestroy();
// The help guide's recent lists (Game/Status): emptied with the contexts, freed with them.
void GmHelpGuideReset();
void GmHelpGuideDestroyLists();
