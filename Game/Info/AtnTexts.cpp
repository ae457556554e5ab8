// The tournament window's texts and the order of a page's parties.
#include "Game/Info/AtnTexts.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Os/OsTimeSys.h"
#include "Text/ConstItem.h"
#include "Text/ConstTime.h"

namespace {

// Detail panel and title texts.
constexpr u32 TEXT_STATE_BEFORE = 59861, TEXT_STATE_SIGNUP = 59862, TEXT_STATE_ROUND = 73510;
constexpr u32 TEXT_STATE_FINAL = 73511, TEXT_STATE_OVER = 59879;
constexpr u32 TEXT_COUNTS_KIND0 = 59856, TEXT_COUNTS_KIND1 = 61748;
constexpr u32 TEXT_NUMBER = 63452, TEXT_KIND = 69946;
// These fill the three coded slots of a kind 0 description in array order; kind 1 fills the same
// slots from the month table instead.
constexpr u32 TEXT_DESC_KIND0[3] = {76871, 76873, 76875};
constexpr u32 TEXT_DESC_TRIPLE = 88057;
constexpr u32 TEXT_TITLE_WAITING = 59860, TEXT_TITLE_SIGNUP = 59858, TEXT_TITLE_ROUND = 73505;
constexpr u32 TOURNAMENT_KIND_NAMES = 32;
// AtnStateLine has a text for each state from 0 up to this one; a higher value from the server is
// logged and gives no line.
constexpr u32 HIGHEST_STATE = 5;

// Row texts.
constexpr u32 TEXT_NAME_TAG = 2654, TEXT_NAME = 8, TEXT_NAME_NUMBER = 61757, TEXT_NAME_PLAIN = 64873;
constexpr u32 TEXT_NUMBER_ONLY = 4, TEXT_NO_RANK = 63455, TEXT_RECORD = 59857, TEXT_RATING = 59855;
// The buffer takes any u32, at most ten digits and the terminator, before AtnRowRating cuts it to
// RATING_DIGITS characters.
constexpr u32 RATING_DIGITS = 3, RATING_FIELD = 16;
constexpr u32 COLOR_GREY = 0xFFA0A0A0, COLOR_NORMAL = 0xFFF0F0F0;

// Status 1..13 (0 and 11 have none).
constexpr u32 STATUS_TEXTS[14] = {ATN_TEXT_NONE, 61760, 61761, 61762, 61763, 63121, 63126,
                                  61764,         61765, 63123, 63122, 0,     63125, 63247};

// Indexed directly by month, so row 0 is the fallback and rows 1 to 12 must stay in calendar
// order. Each row is the a text, the b triple and the c text of AtnMonthTexts.
constexpr AtnMonthTexts MONTHS[13] = {
    {10666, {10666, 10666, 10666}, 10666},  // any other month
    {41160, {39732, 10696, 10690}, 10666}, {39738, {22084, 22072, 22078}, 10696},
    {10660, {10666, 41564, 39732}, 10690}, {10702, {41564, 22078, 22084}, 39738},
    {39738, {22078, 22072, 10690}, 10666}, {22066, {22084, 10690, 22078}, 39732},
    {10660, {22078, 39732, 41564}, 39738}, {10702, {10690, 22072, 10666}, 41160},
    {41564, {10696, 41160, 22066}, 39732}, {22072, {39732, 22084, 10702}, 41564},
    {41160, {22078, 10678, 22072}, 22084}, {10660, {10696, 10690, 10666}, 39732},
};

// The record keeps times as 32-bit seconds, while the formatters and OsTimeFromFileTime take
// 64-bit file times.
u64 FileTime(u32 seconds) {
    return TimeSecondsToFileTime(seconds);
}

const TextWord* RoundName(const MsCliTournament* t) {
    return MsCliGetTournamentRoundText(t->index);
}

bool Active(const MsCliMatchTeam* p) {
    return p->numbers[ATN_NUMBER_ACTIVE] != 0;
}

// The opponent of party i when the two name each other and are not both out; else count.
u32 PairOf(const MsCliMatchTeam* const* parties, u32 count, u32 i) {
    // The opponent is a position within this same page, sent by the server, so it has to pass the
    // range test below before it may index parties.
    const u32 o = parties[i]->numbers[ATN_NUMBER_OPPONENT];
    // Tested before the range check, since this marker is also above any real count and would
    // otherwise log a line for every party without an opponent.
    if (o == ATN_NO_OPPONENT) return count;
    if (o >= count || o == i) {
        LogPrintA(2, "AtnPartyList: party %u names opponent %u of %u\n", i, o, count);
        return count;
    }
    // A one-sided claim is no pair: if 0 names 2 but 2 names 5, party 0 counts as unpaired.
    if (parties[o]->numbers[ATN_NUMBER_OPPONENT] != i) return count;
    // Both must have the status; a pair with just one such party stays together.
    if (parties[i]->last == ATN_STATUS_PAIRED_OUT && parties[o]->last == ATN_STATUS_PAIRED_OUT) return count;
    return o;
}

// Writes matched pairs first, then the leftovers in page order. With five parties where 0 and 3
// match, 2 and 4 match and 1 has no opponent, the rows are 0, 3, 2, 4, 1 with shadings 0, 1, 2, 3,
// 4.
void PlacePairs(const MsCliMatchTeam* const* parties, u32 count, u32 category, Array<AtnPlaced>* out) {
    Array<u8> placed(64);
    // The loop reads an element before writing it, so this relies on the new elements starting at
    // zero.
    placed.SetCount(count, true);
    Array<u32> aside(64);
    u32 shading = 0;
    for (u32 i = 0; i < count; ++i) {
        // The activity filter tests party i alone: an inactive party still gets a row when an
        // active one is paired with it.
        if (placed[i] || (category == ATN_CATEGORY_ACTIVE && !Active(parties[i]))) continue;
        const u32 o = PairOf(parties, count, i);
        if (o == count || placed[o]) {
            // Held back rather than written here, so that unpaired parties don't split the run of
            // pairs.
            aside.Push(i);
            placed[i] = 1;
            continue;
        }
        out->Push({category, shading, i});
        out->Push({category, shading + 1, o});
        placed[i] = placed[o] = 1;
        // Successive pairs alternate between shadings 0/1 and 2/3, and the leftovers don't advance
        // the alternation.
        shading = shading == 0 ? 2 : 0;
    }
    for (u32 i : aside) out->Push({category, ATN_SHADING_PLAIN, i});
}

void PlaceAll(const MsCliMatchTeam* const* parties, u32 count, u32 category, bool activeOnly,
              Array<AtnPlaced>* out) {
    for (u32 i = 0; i < count; ++i)
        if (!activeOnly || Active(parties[i])) out->Push({category, ATN_SHADING_PLAIN, i});
}

// The active category reads the round's figures at values[6..11]; other categories read the
// overall ones at values[0..5]. Both groups have the same layout, so the row texts can use g[0] to
// g[5] for either.
const u32* Group(const MsCliMatchTeam* p, u32 category) {
    return p->values + (category == ATN_CATEGORY_ACTIVE ? ATN_VALUES_ROUND : 0);
}

}  // namespace

u32 AtnWordStart(const MsCliTournament* t) {
    return t->values4[0];
}
u32 AtnWordSecond(const MsCliTournament* t) {
    return t->values4[1];
}
u32 AtnWordThird(const MsCliTournament* t) {
    return t->startOffset;
}
// The count comes from the server and the page list gets one entry per page, so the cap also
// bounds the work of building that list.
u32 AtnWordPageCount(const MsCliTournament* t) {
    const u32 n = t->values12[1];
    return n > MS_TOURNAMENT_GAME_LIMIT - 1 ? MS_TOURNAMENT_GAME_LIMIT - 1 : n;
}

// State 1 wins over the round numbers. Otherwise number2 is the current round and number1 the
// number of rounds: with four rounds, 0 gives FIRST, 1 to 3 give RUNNING, and 4 or more gives
// LAST. Zero is tested first, so a record with no rounds at all is FIRST, not LAST.
u32 AtnListState(const MsCliTournament* t) {
    if (t->state == 1) return ATN_LIST_STATE_BEFORE;
    if (t->number2 == 0) return ATN_LIST_STATE_FIRST;
    return t->number2 < t->number1 ? ATN_LIST_STATE_RUNNING : ATN_LIST_STATE_LAST;
}

const TextWord* AtnNameAndDate(const MsCliTournament* t) {
    return TextMakeArgs(ATN_TEXT_NAME_AND_DATE, TEXT_ARG_CODED1, TextMake(t->nameText), TEXT_ARG_CODED2,
                        ConstTimeFormatFileTime(0, FileTime(AtnWordStart(t))), TEXT_ARG_END);
}

const TextWord* AtnStateLine(const MsCliTournament* t) {
    switch (t->state) {
        case 0: {
            const u64 start = FileTime(AtnWordStart(t));
            return TextMakeArgs(TEXT_STATE_BEFORE, TEXT_ARG_CODED1, ConstTimeFormatTimeOfDay(start),
                                TEXT_ARG_CODED2, ConstTimeFormatFileTime(1, start), TEXT_ARG_CODED3,
                                ConstTimeFormatTimeOfDay(FileTime(AtnWordSecond(t))), TEXT_ARG_END);
        }
        case 1: {
            const u64 third = FileTime(AtnWordThird(t));
            return TextMakeArgs(TEXT_STATE_SIGNUP, TEXT_ARG_CODED1, ConstTimeFormatTimeOfDay(third),
                                TEXT_ARG_CODED2, ConstTimeFormatFileTime(1, third), TEXT_ARG_END);
        }
        // States 2 and 3 share one text and differ from state 4 just in the text id; the round's
        // name is looked up by the tournament's index.
        case 2:
        case 3:
            return TextMakeArgs(TEXT_STATE_ROUND, TEXT_ARG_CODED1, RoundName(t), TEXT_ARG_END);
        case 4:
            return TextMakeArgs(TEXT_STATE_FINAL, TEXT_ARG_CODED1, RoundName(t), TEXT_ARG_END);
        case HIGHEST_STATE:
            return TextMake(TEXT_STATE_OVER);
        default:
            LogPrintA(2, "AtnTournamentDetail: tournament %u has state %u\n", t->index, t->state);
            return nullptr;
    }
}

// Any value is accepted: 0 or 13 yields the fallback row instead of reading past the table.
AtnMonthTexts AtnDescriptionMonth(u32 month) {
    return MONTHS[month >= 1 && month <= 12 ? month : 0];
}

const TextWord* AtnTournamentDescription(const MsCliTournament* t) {
    if (t->value3 == ATN_TEXT_NONE) return nullptr;
    if (t->kind == 0)
        return TextMakeArgs(t->value3, TEXT_ARG_CODED1, TextMake(TEXT_DESC_KIND0[0]), TEXT_ARG_CODED2,
                            TextMake(TEXT_DESC_KIND0[1]), TEXT_ARG_CODED3, TextMake(TEXT_DESC_KIND0[2]),
                            TEXT_ARG_END);
    // An unexpected kind still shows its description, but without arguments, as there is no rule
    // for what would fill its slots.
    if (t->kind != 1) {
        LogPrintA(2, "AtnTournamentDescription: tournament %u has kind %u\n", t->index, t->kind);
        return TextMake(t->value3);
    }
    // The month is the universal one, unlike the dates and clocks beside it.
    OsTimeFields f{};
    OsTimeFromFileTime(&f, FileTime(AtnWordSecond(t)));
    const AtnMonthTexts m = AtnDescriptionMonth(f.month);
    // The outer text has three coded slots, so the three b texts are first joined into one word
    // for the middle slot. For month 1 the outer arguments are 41160, the triple of 39732, 10696
    // and 10690, and 10666.
    const TextWord* triple =
        TextMakeArgs(TEXT_DESC_TRIPLE, TEXT_ARG_CODED1, TextMake(m.b[0]), TEXT_ARG_CODED2, TextMake(m.b[1]),
                     TEXT_ARG_CODED3, TextMake(m.b[2]), TEXT_ARG_END);
    return TextMakeArgs(t->value3, TEXT_ARG_CODED1, TextMake(m.a), TEXT_ARG_CODED2, triple, TEXT_ARG_CODED3,
                        TextMake(m.c), TEXT_ARG_END);
}

const TextWord* AtnCountsLine(const MsCliTournament* t) {
    if (t->kind > 1) {
        LogPrintA(2, "AtnTournamentDetail: tournament %u has kind %u\n", t->index, t->kind);
        return nullptr;
    }
    return TextMakeArgs(t->kind == 0 ? TEXT_COUNTS_KIND0 : TEXT_COUNTS_KIND1, TEXT_ARG_NUM1, t->values12[2],
                        TEXT_ARG_NUM2, t->values12[3], TEXT_ARG_END);
}

const TextWord* AtnNumberLine(const MsCliTournament* t) {
    const u32 n = t->values12[5];
    return n ? TextMakeArgs(TEXT_NUMBER, TEXT_ARG_NUM1, n, TEXT_ARG_END) : nullptr;
}

const TextWord* AtnKindLine(const MsCliTournament* t) {
    const u32 index = t->value19;
    u32 name = ATN_TEXT_UNKNOWN;
    // The index is checked before the table lookup; beyond 31 the line is still built, with the
    // unknown text as its name.
    if (index < TOURNAMENT_KIND_NAMES)
        name = ConstTournamentGetText(index);
    else
        LogPrintA(2, "AtnTournamentDetail: tournament %u names kind %u\n", t->index, index);
    return TextMakeArgs(TEXT_KIND, TEXT_ARG_NUM1, t->value18, TEXT_ARG_CODED1, TextMake(name), TEXT_ARG_END);
}

// States 0 and 5 share the waiting title. Everything else except 1 falls through to the round
// title, so a state above 5 gets a title here although AtnStateLine gives it no line.
const TextWord* AtnPartyViewTitle(const MsCliTournament* t) {
    if (t->state == 0 || t->state == HIGHEST_STATE) return TextMake(TEXT_TITLE_WAITING);
    if (t->state == 1) return TextMake(TEXT_TITLE_SIGNUP);
    return TextMakeArgs(TEXT_TITLE_ROUND, TEXT_ARG_CODED1, RoundName(t), TEXT_ARG_END);
}

// Replaces the contents of out; rows carry page positions, not pointers, so they must be read
// against the same parties array. A list state outside the four handled ones leaves the list
// empty.
void AtnPlaceParties(const MsCliMatchTeam* const* parties, u32 count, u32 listState, u32 mode,
                     Array<AtnPlaced>* out) {
    out->Clear();
    // Any mode other than 1 is treated as matched pairs. The mode has no effect before the rounds
    // begin.
    const bool byGroup = mode == 1;
    switch (listState) {
        case ATN_LIST_STATE_BEFORE:
            PlaceAll(parties, count, ATN_CATEGORY_NONE, false, out);
            break;
        case ATN_LIST_STATE_FIRST:
        case ATN_LIST_STATE_RUNNING:
            if (byGroup)
                PlaceAll(parties, count, ATN_CATEGORY_ACTIVE, true, out);
            else
                PlacePairs(parties, count, ATN_CATEGORY_ACTIVE, out);
            // While rounds are running, the full list follows the active block, so an active party
            // has two rows, told apart by category.
            if (listState == ATN_LIST_STATE_RUNNING) PlaceAll(parties, count, ATN_CATEGORY_ALL, false, out);
            break;
        case ATN_LIST_STATE_LAST:
            if (byGroup)
                PlaceAll(parties, count, ATN_CATEGORY_ALL, false, out);
            else
                PlacePairs(parties, count, ATN_CATEGORY_ALL, out);
            break;
        default:
            break;
    }
}

// Builds the name with its optional tag first, then wraps it. A nonzero number takes precedence
// over the list state; without one, the bare name is returned just for the BEFORE state.
const TextWord* AtnRowName(const MsCliMatchTeam* p, u32 listState) {
    const TextWord* name = p->tag[0]
                               ? TextMakeArgs(TEXT_NAME_TAG, TEXT_ARG_STR1, TextUserText(p->name),
                                              TEXT_ARG_STR2, TextUserText(p->tag), TEXT_ARG_END)
                               : TextMakeArgs(TEXT_NAME, TEXT_ARG_STR1, TextUserText(p->name), TEXT_ARG_END);
    if (const u32 number = p->numbers[ATN_NUMBER_NUMBER])
        return TextMakeArgs(TEXT_NAME_NUMBER, TEXT_ARG_CODED1, name, TEXT_ARG_NUM1, number, TEXT_ARG_END);
    if (listState != ATN_LIST_STATE_BEFORE)
        return TextMakeArgs(TEXT_NAME_PLAIN, TEXT_ARG_CODED1, name, TEXT_ARG_END);
    return name;
}

const TextWord* AtnRowRank(const MsCliMatchTeam* p) {
    // The rank is signed, and zero or a negative value means no rank; past this test the cast to
    // u32 keeps the value.
    if (p->rank <= 0) return TextMake(TEXT_NO_RANK);
    return TextMakeArgs(TEXT_NUMBER_ONLY, TEXT_ARG_NUM1, static_cast<u32>(p->rank), TEXT_ARG_END);
}

const TextWord* AtnRowRecord(const MsCliMatchTeam* p, u32 category) {
    // The first figure is the sum of two counters. For the active category the three numbers are
    // values[6] + values[9], values[7] and values[8].
    const u32* g = Group(p, category);
    return TextMakeArgs(TEXT_RECORD, TEXT_ARG_NUM1, g[0] + g[3], TEXT_ARG_NUM2, g[1], TEXT_ARG_NUM3, g[2],
                        TEXT_ARG_END);
}

const TextWord* AtnRowRating(const MsCliMatchTeam* p, u32 category) {
    const u32* g = Group(p, category);
    // A field of three characters: larger ratings keep their first three digits.
    char16_t digits[RATING_FIELD];
    // Zero padding guarantees at least three characters, so the cut below always gives exactly
    // three: 7 becomes 007 and 1523 becomes 152.
    StrPrintf(digits, RATING_FIELD, u"%03u", g[4]);
    digits[RATING_DIGITS] = 0;
    return TextMakeArgs(TEXT_RATING, TEXT_ARG_STR1, digits, TEXT_ARG_NUM1, g[5], TEXT_ARG_END);
}

u32 AtnRowStatusText(u32 status) {
    // The length test must come first, as it guards the index. A zero entry inside the table, such
    // as status 11, gives the same result as a status past its end.
    if (status >= sizeof(STATUS_TEXTS) / sizeof(STATUS_TEXTS[0]) || STATUS_TEXTS[status] == 0)
        return ATN_TEXT_NONE;
    return STATUS_TEXTS[status];
}

// Greys the second block that AtnPlaceParties adds while rounds are running; in the LAST state the
// same category is the main list and keeps the normal colour.
u32 AtnRowColor(u32 category, u32 listState) {
    return listState == ATN_LIST_STATE_RUNNING && category == ATN_CATEGORY_ALL ? COLOR_GREY : COLOR_NORMAL;
}

bool AtnMenuIconCell(u32 kind, u32 entryState, u32* list, u32* cell) {
    switch (kind) {
        case 1:
            *list = ATN_ICONS_B, *cell = 2;
            return true;
        case 2:
            *list = ATN_ICONS_B, *cell = 1;
            return true;
        case 3:
            *list = ATN_ICONS_C, *cell = 0;
            return true;
        // Kinds 4 and 5 share list A and change with the entry state: kind 4 uses cell 3 in state
        // 0 and cell 1 in state 1, kind 5 uses cells 2 and 0. Kinds 1 to 3 ignore the state.
        case 4:
        case 5: {
            // Returning false leaves list and cell unwritten, so a caller must test the result
            // before using them.
            if (entryState > 1) return false;
            const u32 a = entryState == 0 ? 1 : 0;
            *list = ATN_ICONS_A;
            *cell = 2 * a + (kind == 4 ? 1 : 0);
            return true;
        }
        default:
            return false;
    }
}
