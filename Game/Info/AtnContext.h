// The tournament window's context: the page last shown for each tournament, kept while the player
// stays in the game (made with the in-game windows' context, emptied when it is reset, freed with
// it), so that reopening a tournament shows the same page.
#pragma once
#include "Base/rtl/Types.h"

// Page numbers are kept by tournament id; the store grows in steps of this many ids.
inline constexpr u32 ATN_PAGE_MEMORY_STEP = 64;
// Tournament ids the server may send (the mission module refuses larger ones).
inline constexpr u32 ATN_TOURNAMENT_ID_LIMIT = 4096;
// The highest page a page list or the memory holds: the mission module keeps pages below 1024.
inline constexpr u32 ATN_PAGE_LIMIT = 1023;

// Called by the in-game context's creation, reset and teardown.
void GmTournamentContextCreate();
void GmTournamentContextReset();
void GmTournamentContextDestroy();

// The remembered page of a tournament; 0 when none (or no context).
u32 AtnPageMemoryGet(u32 id);
// Remembers a page; ids from ATN_TOURNAMENT_ID_LIMIT and a missing context are ignored with a log line.
void AtnPageMemorySet(u32 id, u32 page);
// How many ids the memory covers (0 after a reset).
u32 AtnPageMemoryCount();

// The page to show: the given one, or when 0 the remembered one, which is replaced by the
// registration page (1 when not registered) when it is 0 or above the page count. Pages run 1..count.
u32 AtnChoosePage(u32 given, u32 remembered, u32 pageCount, u32 registrationPage);
