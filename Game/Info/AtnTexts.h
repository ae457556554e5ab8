// The automated tournament window's texts, built from the mission module's
// tournament records, and the parties of a page in the order the party view lists them.
//
// Tournament records, team entries and pages are server data: states, kinds and kind-name indexes
// outside their tables give no line (or the unknown text) with a level-2 log line, never a failed
// check.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct MsCliTournament;
struct MsCliMatchTeam;

// How far a tournament has gone, as the list and the party view read it.
enum : u32 {
    ATN_LIST_STATE_BEFORE = 0,   // the tournament's state is 1
    ATN_LIST_STATE_FIRST = 1,    // current round 0
    ATN_LIST_STATE_RUNNING = 2,  // current round below the number of rounds
    ATN_LIST_STATE_LAST = 3,     // from the last round on
    ATN_LIST_STATE_UNKNOWN = 4,  // a party list before its first refresh
};
// Text ids.
inline constexpr u32 ATN_TEXT_NONE = 100267;
inline constexpr u32 ATN_TEXT_UNKNOWN = 3;
inline constexpr u32 ATN_TEXT_NAME_AND_DATE = 61756;
inline constexpr u32 ATN_TEXT_NO_AGENT_TITLE = 63120;

// The tournament's record words the window reads (the mission module keeps them under its own names).
u32 AtnWordStart(const MsCliTournament* t);      // 4
u32 AtnWordSecond(const MsCliTournament* t);     // 5
u32 AtnWordThird(const MsCliTournament* t);      // 6
u32 AtnWordPageCount(const MsCliTournament* t);  // 13, capped at 1023

u32 AtnListState(const MsCliTournament* t);
// Text 61756: the name and the start date in date format 0.
const TextWord* AtnNameAndDate(const MsCliTournament* t);
// The state line of the detail panel, null when the state has none.
const TextWord* AtnStateLine(const MsCliTournament* t);
// The description (null when the record has none), with the month table for kind 1.
const TextWord* AtnTournamentDescription(const MsCliTournament* t);
// The description's three texts for a month (1..12 in universal time; others the fallback row).
struct AtnMonthTexts {
    u32 a;
    u32 b[3];
    u32 c;
};
AtnMonthTexts AtnDescriptionMonth(u32 month);
// The counts line (text 59856 or 61748), null for a kind other than 0 and 1.
const TextWord* AtnCountsLine(const MsCliTournament* t);
// Text 63452 with word 17, null when it is 0.
const TextWord* AtnNumberLine(const MsCliTournament* t);
// Text 69946 with word 18 and the kind name of index word 19 (text 3 beyond the table).
const TextWord* AtnKindLine(const MsCliTournament* t);
// The party view's title by state.
const TextWord* AtnPartyViewTitle(const MsCliTournament* t);

// ---- The parties of a page ------------------------------------------------------------------------
// Categories of the party list's groups.
enum : u32 {
    ATN_CATEGORY_NONE = 0,
    ATN_CATEGORY_ACTIVE = 1,
    ATN_CATEGORY_ALL = 2,
};
inline constexpr u32 ATN_SHADING_PLAIN = 4;
inline constexpr u32 ATN_NO_OPPONENT = 0xFFFFFFFFu;
// The party record's fields by the names the view uses.
inline constexpr u32 ATN_VALUES_ROUND = 6;  // values[6..11]: the round's group; [0..5] the overall one
inline constexpr u32 ATN_NUMBER_OPPONENT = 0, ATN_NUMBER_NUMBER = 1, ATN_NUMBER_ACTIVE = 2;
inline constexpr u32 ATN_STATUS_PAIRED_OUT = 5;  // a pair of parties both of this status is not a pair

// One row of the party list.
struct AtnPlaced {
    u32 category;
    u32 shading;   // 0..3 in pairs (band on 0 and 2), 4 plain
    u32 position;  // on the page, from 0
};
// The rows of a page by list state and view mode (0 matched pairs, 1 by group), in list order.
void AtnPlaceParties(const MsCliMatchTeam* const* parties, u32 count, u32 listState, u32 mode,
                     Array<AtnPlaced>* out);

// Texts of a party row.
const TextWord* AtnRowName(const MsCliMatchTeam* p, u32 listState);
const TextWord* AtnRowRank(const MsCliMatchTeam* p);
const TextWord* AtnRowRecord(const MsCliMatchTeam* p, u32 category);
const TextWord* AtnRowRating(const MsCliMatchTeam* p, u32 category);
u32 AtnRowStatusText(u32 status);
u32 AtnRowColor(u32 category, u32 listState);

// The view-mode menu's icons: image list A (4 cells of 24 x 24), B (3 cells) or C (1 cell of 32 x 32)
// and the cell by icon kind and entry state; false when the kind and state draw none.
enum : u32 { ATN_ICONS_A = 0, ATN_ICONS_B = 1, ATN_ICONS_C = 2 };
bool AtnMenuIconCell(u32 kind, u32 entryState, u32* list, u32* cell);
