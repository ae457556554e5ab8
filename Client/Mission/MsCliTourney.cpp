// Tournaments: the double-buffered list (messages 370-375), the team entries (376-378), the games'
// team lists (379, 380, request 154) and the match notice of the soonest tournament that concerns
// the player.
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliInstance.h"
#include "Client/Party/PartyCliApi.h"

namespace mscli {
namespace {

MsCliTournaments& Lists() {
    return MsCliGetContext()->tournaments;
}

// Null is accepted because unfilled slots hold it. The memory calls must stay paired: teams come
// from MemAlloc in On379 and go back through MemFree, the game comes from New in On380 and goes
// through Delete.
void FreeGame(MsCliTournamentGame* g) {
    if (!g) return;
    for (MsCliMatchTeam* t : g->teams) MemFree(t);
    Delete(g);
}

void FreeGames(MsCliTournament* r) {
    // Slots never filled are null.
    for (MsCliTournamentGame* g : r->games) FreeGame(g);
    r->games.Free();
}

void FreeRecord(MsCliTournament* r) {
    if (!r) return;
    FreeGames(r);
    Delete(r);
}

void ClearList(MsCliTournamentList* l) {
    for (MsCliTournament* r : l->records) FreeRecord(r);
    l->records.Free();
    l->used = 0;
}

MsCliTournament* RecordAt(const MsCliTournamentList* l, u32 index) {
    return index < l->records.Count() ? l->records[index] : nullptr;
}

// The first team entry with the key, or the count when none.
u32 FindTeam(const MsCliTournaments& t, u32 key) {
    u32 i = 0;
    while (i < t.teams.Count() && t.teams[i].key != key) ++i;
    return i;
}

// The last entry fills the hole.
void RemoveTeam(MsCliTournaments& t, u32 i) {
    // Removal does not keep the order: taking entry 0 out of A, B, C leaves C, B. An index found
    // before the call may name a different entry afterwards, or none.
    t.teams[i] = t.teams.Last();
    t.teams.Truncate(t.teams.Count() - 1);
}

bool RemoveFirstTeam(MsCliTournaments& t, u32 key) {
    const u32 i = FindTeam(t, key);
    if (i == t.teams.Count()) return false;
    RemoveTeam(t, i);
    return true;
}

// Equal pointers mean that no refill is running. Between 370 and 371 changes go to a list the
// getters do not read yet, so the broadcast waits for the swap.
void ListReady(const MsCliTournaments& t) {
    if (t.current == t.filling) CliBroadcast(MS_UI_LIST_READY);
}

// Refills the buffer that is not on show, so the getters go on reading the old records through
// current until 371. The team entries have no second buffer and are dropped at once; those
// arriving from here on belong to the new list.
i32 On370(const MsgRecvEntry*, void*, const void*) {
    MsCliTournaments& t = Lists();
    if (t.current != t.filling) return CliRefuse(370, "tournament list already refilling");
    t.filling = t.current == &t.a ? &t.b : &t.a;
    ClearList(t.filling);
    t.teams.Free();
    return 1;
}

i32 On371(const MsgRecvEntry*, void*, const void*) {
    MsCliTournaments& t = Lists();
    if (t.current == t.filling) return CliRefuse(371, "tournament list not refilling");
    // The old list must be emptied before current moves; after the assignment the same call would
    // free the records just received. The swap makes the pointers equal, so ListReady broadcasts
    // for each accepted 371.
    ClearList(t.current);
    t.current = t.filling;
    CliBroadcast(MS_UI_TEAMS);
    ListReady(t);
    MsCliUpdateMatchNotice();
    return 1;
}

// 372 and 375: field n of the message is word n.
void Store(MsCliTournaments& t, const MsgFields& f) {
    const u32 index = f.Word(1);
    auto* r = New<MsCliTournament>("MsCliApi");
    r->index = index;
    r->kind = f.Word(2);
    r->nameText = f.Word(3);
    r->value3 = f.Word(4);
    r->values4[0] = f.Word(6);
    r->values4[1] = f.Word(7);
    r->startOffset = f.Word(8);
    r->values7[0] = f.Word(9);
    r->values7[1] = f.Word(10);
    r->number1 = f.Word(11);
    r->formatKind = f.Word(12);
    r->number2 = f.Word(13);
    for (u32 i = 0; i < 6; ++i) r->values12[i] = f.Word(14 + i);
    r->value18 = f.Word(21);
    r->value19 = f.Word(20);
    r->value20 = f.Word(22);
    r->state = f.Word(23);
    // Word 5 is taken off the local clock to get a fixed base, so the record needs no later
    // updates. Received at second 1000 with word 5 = 100 and word 8 = 160, the base is 900 and the
    // start falls at 1060.
    r->baseSeconds = TimeGetSeconds() - f.Word(5);
    MsCliTournamentList* l = t.filling;
    // Growing can leave gaps: index 5 on an empty list makes six slots, with 0 to 4 null. used
    // rises for a newly filled slot and stays put on a replacement, so it may be lower than the
    // slot count.
    if (l->records.Count() <= index) l->records.SetCount(index + 1, true);
    if (MsCliTournament* old = l->records[index])
        FreeRecord(old);
    else
        ++l->used;
    l->records[index] = r;
}

i32 On372(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    if (f.Word(1) >= MS_TOURNAMENT_LIMIT) return CliRefuse(372, "tournament index out of range");
    MsCliTournaments& t = Lists();
    Store(t, f);
    ListReady(t);
    MsCliUpdateMatchNotice();
    return 1;
}

i32 On375(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1);
    MsCliTournaments& t = Lists();
    MsCliTournament* old = index < MS_TOURNAMENT_LIMIT ? RecordAt(t.filling, index) : nullptr;
    if (!old) return CliRefuse(375, "no tournament record to replace");
    // The slot is emptied and uncounted first, because Store frees a record it still finds there
    // and adds 1 to used when it finds none. The count ends where it began.
    FreeRecord(old);
    t.filling->records[index] = nullptr;
    --t.filling->used;
    Store(t, f);
    ListReady(t);
    MsCliUpdateMatchNotice();
    return 1;
}

i32 On373(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = MsgFields(m).Word(1);
    MsCliTournaments& t = Lists();
    MsCliTournament* r = RecordAt(t.filling, index);
    if (!r) return CliRefuse(373, "no tournament record to remove");
    if (RemoveFirstTeam(t, index)) CliBroadcast(MS_UI_TEAMS);
    FreeRecord(r);
    t.filling->records[index] = nullptr;
    --t.filling->used;
    ListReady(t);
    return 1;
}

i32 On374(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = MsgFields(m).Word(1);
    MsCliTournaments& t = Lists();
    MsCliTournament* r = RecordAt(t.filling, index);
    if (!r) return CliRefuse(374, "no tournament record to clear");
    FreeGames(r);
    if (RemoveFirstTeam(t, index)) CliBroadcast(MS_UI_TEAMS);
    ListReady(t);
    MsCliUpdateMatchNotice();
    return 1;
}

void SetTeam(MsCliTournamentTeam* e, const MsgFields& f) {
    e->value = f.Word(2);
    e->state = f.Word(3);
    StrCopy(e->name, f.Text(4), 32);
}

void TeamsChanged() {
    CliBroadcast(MS_UI_TEAMS);
    MsCliUpdateMatchNotice();
}

i32 On376(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliTournamentTeam& e = Lists().teams.Add();
    e = MsCliTournamentTeam{};
    e.key = f.Word(1);
    SetTeam(&e, f);
    TeamsChanged();
    return 1;
}

// Value 0 in the message matches any value under the key. With entries (7, 1) and (7, 2), key 7
// with value 2 removes the second, with value 0 the first. At most one entry goes, and finding
// none is not refused.
i32 On377(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 key = f.Word(1), value = f.Word(2);
    MsCliTournaments& t = Lists();
    for (u32 i = 0; i < t.teams.Count(); ++i)
        if (t.teams[i].key == key && (value == 0 || t.teams[i].value == value)) {
            RemoveTeam(t, i);
            break;
        }
    TeamsChanged();
    return 1;
}

i32 On378(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliTournaments& t = Lists();
    const u32 i = FindTeam(t, f.Word(1));
    if (i < t.teams.Count()) SetTeam(&t.teams[i], f);
    TeamsChanged();
    return 1;
}

// Collects one team for the game that a later 380 names. pending owns the record until On380 moves
// it or FreePending frees it, and the order of arrival becomes the order in the game.
i32 On379(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    auto* r = static_cast<MsCliMatchTeam*>(MemAlloc(sizeof(MsCliMatchTeam), MEM_FLAG_ZERO, "MsCliApi", __LINE__));
    r->id = f.Word(1);
    StrCopy(r->name, f.Text(2), 32);
    StrCopy(r->tag, f.Text(34), 5);
    const u32 rank = f.Word(37);
    r->rank = rank == 0xFFFF ? -1 : i32(rank);
    for (u32 i = 0; i < 12; ++i) r->values[i] = f.Word(38 + i);
    for (u32 i = 0; i < 3; ++i) r->numbers[i] = f.Word(50 + i);
    r->last = f.Word(53);
    Lists().pending.Push(r);
    return 1;
}

void FreePending(MsCliTournaments& t) {
    for (MsCliMatchTeam* r : t.pending) MemFree(r);
    t.pending.Clear();
}

i32 On380(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1), game = f.Word(2);
    if (index >= MS_TOURNAMENT_LIMIT) return CliRefuse(380, "tournament index out of range");
    if (game >= MS_TOURNAMENT_GAME_LIMIT) return CliRefuse(380, "game index out of range");
    MsCliTournaments& t = Lists();
    MsCliTournament* r = RecordAt(t.filling, index);
    if (!r) {
        // The collected teams have no game to go to. Left in pending, they would be attached to
        // the game of the next 380.
        FreePending(t);
        return 1;
    }
    if (r->games.Count() <= game) r->games.SetCount(game + 1, true);
    MsCliTournamentGame*& g = r->games[game];
    if (!g) g = New<MsCliTournamentGame>("MsCliApi");
    g->requestMs = TimeGetMs();
    g->value = f.Word(3);
    for (MsCliMatchTeam* old : g->teams) MemFree(old);
    g->teams.Clear();
    // Ownership passes to the game by pointer, which is why pending is cleared afterwards and not
    // freed. position is taken after the push and so starts at 1, while MsCliGetTournamentGameTeam
    // counts from 0: the team with position 3 is fetched with 2.
    for (MsCliMatchTeam* p : t.pending) {
        g->teams.Push(p);
        p->position = g->teams.Count();
    }
    t.pending.Clear();
    CliBroadcast(MS_UI_GAME_TEAMS, MsCliValues{{index, game, 0}});
    return 1;
}

const MsCliTournamentGame* GameOf(u32 index, u32 game) {
    const MsCliTournament* r = MsCliGetTournament(index);
    return r && game < r->games.Count() ? r->games[game] : nullptr;
}

// Text ids of the notice.
constexpr u32 TEXT_STATE_1 = 59884;
constexpr u32 TEXT_STATE_2_TEAM = 63053;
constexpr u32 TEXT_STATE_2_WAIT = 59885;
constexpr u32 TEXT_STATE_2 = 61782;
constexpr u32 TEXT_STATE_3 = 59901;
constexpr u32 kFormatTexts[5] = {73504, 73499, 73500, 73501, 73497};
constexpr u32 TEXT_FORMAT_OTHER = 73496;
// Team states that may see a notice: 1, 4, 6, 7, 8, 9, 10, 11 and 12.
constexpr u32 NOTICE_STATES = 0x1FD2;

// Kinds 0 to 4 pick from the table and larger ones share one text: kind 1 gives 73499, kind 7
// gives 73496.
const TextWord* FormatText(const MsCliTournament* r) {
    const u32 id = r->formatKind < 5 ? kFormatTexts[r->formatKind] : TEXT_FORMAT_OTHER;
    return TextMakeArgs(id, TEXT_ARG_NUM1, r->number1, TEXT_ARG_NUM2, r->number2, TEXT_ARG_END);
}

}  // namespace

MsgRecvHandler TourneyHandler(u32 code) {
    switch (code) {
        case 370: return On370;
        case 371: return On371;
        case 372: return On372;
        case 373: return On373;
        case 374: return On374;
        case 375: return On375;
        case 376: return On376;
        case 377: return On377;
        case 378: return On378;
        case 379: return On379;
        case 380: return On380;
        default: return nullptr;
    }
}

// Both buffers are cleared because a refill cut short can leave records in each. Equal pointers
// restore the idle state, without which On370 would refuse to start a refill.
void ResetTournaments(MsCliContext* c) {
    MsCliTournaments& t = c->tournaments;
    ClearList(&t.a);
    ClearList(&t.b);
    t.current = t.filling = &t.a;
    t.teams.Free();
    FreePending(t);
}

}  // namespace mscli

const MsCliTournament* MsCliGetTournament(u32 index) {
    return mscli::RecordAt(MsCliGetContext()->tournaments.current, index);
}

// Start with *iterator at 0 and pass the same variable until null comes back. For slots A, null, B
// the calls give A and leave 1, give B and leave 3, then give null and leave 3. The list keeps
// ownership of the records.
const MsCliTournament* MsCliNextTournament(u32* iterator) {
    const Array<MsCliTournament*>& records = MsCliGetContext()->tournaments.current->records;
    for (u32 i = *iterator; i < records.Count(); ++i)
        if (records[i]) {
            *iterator = i + 1;
            return records[i];
        }
    *iterator = records.Count();
    return nullptr;
}

u32 MsCliGetTournamentCount() {
    return MsCliGetContext()->tournaments.current->used;
}

const MsCliMatchTeam* MsCliGetTournamentGameTeam(u32 index, u32 game, u32 position) {
    const MsCliTournamentGame* g = mscli::GameOf(index, game);
    return g && position < g->teams.Count() ? g->teams[position] : nullptr;
}

u32 MsCliGetTournamentGameTeamCount(u32 index, u32 game) {
    const MsCliTournamentGame* g = mscli::GameOf(index, game);
    return g ? g->teams.Count() : 0;
}

u32 MsCliGetTournamentTeamValue(u32 key) {
    const MsCliTournaments& t = MsCliGetContext()->tournaments;
    const u32 i = mscli::FindTeam(t, key);
    return i < t.teams.Count() ? t.teams[i].value : 0;
}

// Returns the game only while its data is younger than MS_GAME_REPEAT_MS. Otherwise it sends
// request 154 and returns null, and On380 broadcasts MS_UI_GAME_TEAMS once the teams have arrived.
const MsCliTournamentGame* MsCliRequestTournamentGame(u32 index, u32 game) {
    MsCliTournament* r = mscli::RecordAt(MsCliGetContext()->tournaments.current, index);
    if (!r) return nullptr;
    u32 value = 0;
    if (game < r->games.Count() && r->games[game]) {
        MsCliTournamentGame* g = r->games[game];
        const u32 now = TimeGetMs();
        value = g->value;
        if (g->requestMs != 0) {
            // Unsigned subtraction stays right when the millisecond count wraps: from 0xFFFFFFF0
            // to 0x10 is 32. Between the two limits the request carries the value of the last 380;
            // past the stale limit it carries 0, as for a game not held.
            const u32 age = now - g->requestMs;
            if (age < MS_GAME_REPEAT_MS) return g;
            if (age > MS_GAME_STALE_MS) value = 0;
        }
        g->requestMs = now;
    }
    const u32 request[] = {154, index, game, value};
    mscli::SendRequest(154, request, 4);
    return nullptr;
}

void MsCliUpdateMatchNotice() {
    MsCliTournaments& t = MsCliGetContext()->tournaments;
    if (t.current != t.filling || t.current->used == 0) return;
    const u32 type = MsCliGetMapType();
    if (type != 4 && type != 15) return;
    const Array<MsCliTournament*>& records = t.current->records;
    // The first team entry of each index, in one pass over the entries.
    Array<u32> firstTeam(64);
    firstTeam.SetCount(records.Count());
    for (u32& i : firstTeam) i = 0xFFFFFFFFu;
    // Walking backwards lets the lowest entry write last and win: with keys 3, 5, 3, slot 3 gets 2
    // and then 0. Keys beyond the records are skipped, as they would write outside the array.
    for (u32 i = t.teams.Count(); i-- > 0;)
        if (t.teams[i].key < records.Count()) firstTeam[t.teams[i].key] = i;

    const u32 now = TimeGetSeconds();
    u32 best = 0xFFFFFFFFu;
    const MsCliTournament* chosen = nullptr;
    const MsCliTournamentTeam* chosenTeam = nullptr;
    for (u32 index = 0; index < records.Count(); ++index) {
        const MsCliTournament* r = records[index];
        if (!r || firstTeam[index] == 0xFFFFFFFFu) continue;
        if ((r->kind == 1 && type != 4) || (r->kind == 0 && type != 15)) continue;
        const u32 start = r->baseSeconds + r->startOffset;
        // The signed test keeps a start that has passed from becoming a huge wait: start 1000 at
        // now 1010 differs by -10 and gives 0.
        const u32 remaining = i32(start - now) > 0 ? start - now : 0;
        // A tie keeps the lower index. best changes only after the tests below, so a tournament
        // that fails them cannot hide a later one.
        if (remaining >= best) continue;
        const MsCliTournamentTeam& team = t.teams[firstTeam[index]];
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        if (team.state >= 32 || !((mscli::NOTICE_STATES >> team.state) & 1)) continue;
        if (r->state < 1 || r->state > 3) continue;
        best = remaining;
        chosen = r;
        chosenTeam = &team;
    }
    if (!chosen) {
        // The flag remembers that a notice is up, so the empty notice goes out once and not on
        // each update without a candidate.
        if (t.flags & MS_TOURNAMENT_NOTICE_SHOWN) {
            t.flags &= ~MS_TOURNAMENT_NOTICE_SHOWN;
            CliBroadcast(MS_UI_MATCH_NOTICE, MsCliMatchNotice{nullptr, 0, 0, 0});
        }
        return;
    }
    const TextWord* name = TextMake(chosen->nameText);
    MsCliMatchNotice notice{nullptr, 4, chosen->index, best};
    switch (chosen->state) {
        case 1: notice.text = TextMakeArgs(mscli::TEXT_STATE_1, TEXT_ARG_CODED1, name, TEXT_ARG_END); break;
        // Icon 5 is the default. Team state 1 is tested before the party and gives 4; after that,
        // a waiting party's leader gets 6 and the other waiting cases get 4.
        case 2: {
            u32 id = mscli::TEXT_STATE_2;
            notice.icon = 5;
            if (chosenTeam->state == 1) {
                id = mscli::TEXT_STATE_2_TEAM;
                notice.icon = 4;
            } else if (PartyCliIsWaitState3OrOption()) {
                id = mscli::TEXT_STATE_2_WAIT;
                notice.icon = PartyCliIsWaiting() && PartyCliIsLeader() ? 6 : 4;
            }
            notice.text = TextMakeArgs(id, TEXT_ARG_NUM1, chosen->number1, TEXT_ARG_NUM2, chosen->number2,
                                       TEXT_ARG_CODED1, name, TEXT_ARG_STR1, TextUserText(chosenTeam->name),
                                       TEXT_ARG_CODED2, mscli::FormatText(chosen), TEXT_ARG_END);
            break;
        }
        // Only state 3 gets here, since the selection above admits 1 to 3.
        default:
            notice.text = TextMakeArgs(mscli::TEXT_STATE_3, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2,
                                       mscli::FormatText(chosen), TEXT_ARG_NUM1, chosen->number1, TEXT_ARG_NUM2,
                                       chosen->number2, TEXT_ARG_END);
            break;
    }
    t.flags |= MS_TOURNAMENT_NOTICE_SHOWN;
    CliBroadcast(MS_UI_MATCH_NOTICE, notice);
}

const MsCliTournamentGame* MsCliGetTournamentPage(u32 index, u32 page) {
    return mscli::GameOf(index, page);
}

u32 MsCliGetTournamentRegistrationPage(u32 index) {
    return MsCliGetTournamentTeamValue(index);
}

const TextWord* MsCliGetTournamentRoundText(u32 index) {
    const MsCliTournament* r = MsCliGetTournament(index);
    return r ? mscli::FormatText(r) : TextMake(3);
}
