// The party and team table of a combat instance (messages 426-428) and the score entries
// (messages 420-423) with their queries.
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliInstance.h"

namespace mscli {
namespace {

MsCliTeams& Teams() {
    return MsCliGetContext()->teams;
}

// The party number is the index. Null covers both a number past the end and a gap below it that no
// 427 has filled.
MsCliPartyRecord* PartyAt(const MsCliTeams& t, u32 party) {
    return party < t.parties.Count() ? t.parties[party] : nullptr;
}

// The record the queries read: none outside a combat instance, where the server may change the
// instance type while windows still ask every frame.
const MsCliPartyRecord* Queried(u32 party) {
    const MsCliContext* c = MsCliGetContext();
    return c->instanceType == 1 ? PartyAt(c->teams, party) : nullptr;
}

// Bucket order keeps arrival order: the table relinks its entries in that order when it grows.
template <class F>
void ForKey(const MsCliTeams& t, u32 key, F&& visit) {
    // A bucket may also hold other keys, hence the comparison on each record. The visitor returns
    // false to stop the walk.
    const u32 hash = HashWord(key);
    for (void* e = HashBucketFirst(&t.byKey, hash); e; e = HashBucketNext(&t.byKey, e)) {
        const auto* r = static_cast<const MsCliPartyRecord*>(e);
        if (r->teamKey == key && !visit(r)) return;
    }
}

// Several parties can share a team key; this gives the one that arrived first, so its colour
// stands for the whole team.
const MsCliPartyRecord* FirstWithKey(u32 key) {
    const MsCliPartyRecord* found = nullptr;
    ForKey(Teams(), key, [&](const MsCliPartyRecord* r) {
        found = r;
        return false;
    });
    return found;
}

i32 On427(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 party = f.Word(1);
    MsCliTeams& t = Teams();
    // A second record for the same number would leave the first one linked in the hash but lost to
    // the array that owns it.
    if (PartyAt(t, party)) return CliRefuse(427, "party number already holds a record");
    // The zero fill matters: group and guild stay null until 426 or 428 bring them, and the
    // queries test for that.
    auto* r = static_cast<MsCliPartyRecord*>(MemAlloc(sizeof(MsCliPartyRecord), MEM_FLAG_ZERO, "MsnTeam", __LINE__));
    r->teamKey = f.Word(2);
    r->party = party;
    r->kind = f.Word(3);
    r->colour = f.Word(4);
    r->territory = i32(i8(u8(f.Word(5))));
    StrCopy(r->name, f.Text(6), 20);
    // The record is linked under its key through a node of its own, so teamKey must not change
    // while it is in the table.
    HashAdd(&t.byKey, r, HashWord(r->teamKey));
    ++t.count;
    // Numbers may arrive in any order. If party 5 comes first, the array grows to 6, and slots 0
    // to 4 have to read as null for PartyAt and ResetTeams.
    if (t.parties.Count() <= party) t.parties.SetCount(party + 1, true);
    t.parties[party] = r;
    return 1;
}

// The record of a block message, or null when the party or its kind bit does not allow the block.
MsCliPartyRecord* BlockOwner(u32 party, u32 bit) {
    MsCliPartyRecord* r = PartyAt(Teams(), party);
    return r && (r->kind & bit) ? r : nullptr;
}

// Needs the 427 of the same party first, with the group bit in its kind.
i32 On426(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliPartyRecord* r = BlockOwner(f.Word(1), MS_PARTY_GROUP);
    if (!r) return CliRefuse(426, "group block for an unknown party or one without kind bit 0");
    // A repeated message overwrites the block in place, so it is allocated once per party.
    if (!r->group)
        r->group = static_cast<MsCliPartyGroup*>(MemAlloc(sizeof(MsCliPartyGroup), MEM_FLAG_ZERO, "MsnTeam", __LINE__));
    r->group->rank = f.Word(2);
    r->group->rating = f.Word(3);
    StrCopy(r->group->name, f.Text(4), 20);
    return 1;
}

i32 On428(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliPartyRecord* r = BlockOwner(f.Word(1), MS_PARTY_GUILD);
    if (!r) return CliRefuse(428, "guild block for an unknown party or one without kind bit 1");
    if (!r->guild)
        r->guild = static_cast<MsCliPartyGuild*>(MemAlloc(sizeof(MsCliPartyGuild), MEM_FLAG_ZERO, "MsnTeam", __LINE__));
    MsCliPartyGuild* g = r->guild;
    // The emblem takes words 2 to 8. The guild name of 32 characters fills 16 words from 11 on,
    // which puts the tag at word 27.
    for (u32 i = 0; i < 7; ++i) g->emblem[i] = f.Word(2 + i);
    g->rank = f.Word(9);
    g->rating = f.Word(10);
    StrCopy(g->name, f.Text(11), 32);
    StrCopy(g->tag, f.Text(27), 5);
    return 1;
}

// ---- Scores ----
MsCliScores& Scores() {
    return MsCliGetContext()->scores;
}

MsCliScore* ScoreAt(u32 index) {
    const MsCliScores& s = Scores();
    return index < s.entries.Count() ? s.entries[index] : nullptr;
}

// An entry owns its two caption copies, so it must be freed through here and not with MemFree
// alone.
void FreeScore(MsCliScore* e) {
    if (!e) return;
    MemFree(e->caption1);
    MemFree(e->caption2);
    MemFree(e);
}

i32 On420(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1);
    // The captions here are views into the message, or null when malformed. They serve the
    // broadcast below, while the entry gets its own copies because it outlives the message.
    const MsCliScoreValues values{f.Word(2),
                                  f.Word(3),
                                  CaptionView(f.Text(4), 420),
                                  f.Word(65),
                                  CaptionView(f.Text(66), 420),
                                  f.Word(127),
                                  f.Word(128),
                                  f.Word(129)};
    MsCliScores& s = Scores();
    if (s.entries.Count() <= index) s.entries.SetCount(index + 1, true);
    // A 420 for a used index replaces the entry. The slot keeps the old pointer until the new
    // entry is stored further down, so nothing in between may read it.
    FreeScore(s.entries[index]);
    auto* e = static_cast<MsCliScore*>(MemAlloc(sizeof(MsCliScore), MEM_FLAG_ZERO, "MsnScore", __LINE__));
    e->flags = values.flags;
    e->limit = values.limit;
    e->caption1 = values.caption1 ? TextDup(values.caption1) : nullptr;
    e->value1 = values.value1;
    e->caption2 = values.caption2 ? TextDup(values.caption2) : nullptr;
    e->value2 = values.value2;
    e->byte1 = values.byte1;
    e->byte2 = values.byte2;
    // A timer entry starts running at once, with time holding the start. The running bit is added
    // to the entry only; listeners see the flags as the server sent them.
    if (e->flags & MS_SCORE_TIMER) {
        e->time = TimeGetMs();
        e->flags |= MS_SCORE_RUNNING;
    }
    s.entries[index] = e;
    CliBroadcast(MS_UI_SCORE_SET, MsCliScoreShown{index, &values});
    return 1;
}

i32 On421(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = MsgFields(m).Word(1);
    if (MsCliScore* e = ScoreAt(index)) {
        FreeScore(e);
        Scores().entries[index] = nullptr;
    }
    // Sent even when the index held no entry, so listeners must cope with a removal of something
    // they never showed.
    CliBroadcast(MS_UI_SCORE_REMOVED, MsCliValues{{index, 0, 0}});
    return 1;
}

i32 On422(const MsgRecvEntry*, void*, const void* m) {
    // Resumes a stopped timer. While stopped, time holds the elapsed milliseconds; subtracting
    // them from the clock gives a start that continues the count. With 3000 elapsed and the clock
    // at 10000, time becomes 7000, and at 12000 the timer reads 5000. A timer already running is
    // left alone, as its time is a start and not a duration.
    MsCliScore* e = ScoreAt(MsgFields(m).Word(1));
    if (e && (e->flags & MS_SCORE_TIMER) && !(e->flags & MS_SCORE_RUNNING)) {
        e->time = TimeGetMs() - e->time;
        e->flags |= MS_SCORE_RUNNING;
    }
    return 1;
}

i32 On423(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliScore* e = ScoreAt(f.Word(1));
    if (e && (e->flags & MS_SCORE_TIMER) && (e->flags & MS_SCORE_RUNNING)) {
        // The server's elapsed time replaces the client's own count, so any drift between them
        // ends with each stop.
        e->time = f.Word(2);
        e->flags &= ~MS_SCORE_RUNNING;
    }
    return 1;
}

// Text ids of the party names.
constexpr u32 TEXT_NONE = 3;
constexpr u32 TEXT_GROUP = 8;
constexpr u32 TEXT_GUILD = 2654;
constexpr u32 TEXT_PARTY = 2656;

}  // namespace

MsgRecvHandler TeamsHandler(u32 code) {
    switch (code) {
        case 426: return On426;
        case 427: return On427;
        case 428: return On428;
        case 420: return On420;
        case 421: return On421;
        case 422: return On422;
        case 423: return On423;
        default: return nullptr;
    }
}

void ResetTeams(MsCliContext* c) {
    MsCliTeams& t = c->teams;
    // The hash goes first because its links lie inside the records freed below. It is set up again
    // at once, ready for the next 427.
    HashDestroy(&t.byKey);
    HashInitialize(&t.byKey, PRIQ_NODE_OFFSET(MsCliPartyRecord, node), 8);
    // The array owns the records and the hash only links them, so each is freed exactly once here,
    // together with its blocks.
    for (MsCliPartyRecord* r : t.parties)
        if (r) {
            MemFree(r->group);
            MemFree(r->guild);
            MemFree(r);
        }
    t.parties.Free();
    t.count = 0;
    for (MsCliScore* e : c->scores.entries) FreeScore(e);
    c->scores.entries.Free();
}

}  // namespace mscli

MsCliTeams::MsCliTeams() {
    HashConstruct(&byKey);
    // The node offset and bucket argument are the same as in ResetTeams, which sets the table up
    // again.
    HashInitialize(&byKey, PRIQ_NODE_OFFSET(MsCliPartyRecord, node), 8);
}
MsCliTeams::~MsCliTeams() {
    // Releases the table alone; the records and their blocks are freed by ResetTeams.
    HashDestroy(&byKey);
}

const TextWord* MsCliGetPartyName(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    if (!r) return TextMake(mscli::TEXT_NONE);
    // The group name comes before the guild name, and the party's own name is last. A kind bit
    // alone is not enough: until its 426 or 428 has arrived, the party shows its plain name.
    if ((r->kind & MS_PARTY_GROUP) && r->group)
        return TextMakeArgs(mscli::TEXT_GROUP, TEXT_ARG_STR1, TextUserText(r->group->name), TEXT_ARG_END);
    if ((r->kind & MS_PARTY_GUILD) && r->guild)
        return TextMakeArgs(mscli::TEXT_GUILD, TEXT_ARG_STR1, TextUserText(r->guild->name), TEXT_ARG_STR2,
                            TextUserText(r->guild->tag), TEXT_ARG_END);
    return TextMakeArgs(mscli::TEXT_PARTY, TEXT_ARG_STR1, TextUserText(r->name), TEXT_ARG_END);
}

u32 MsCliGetPartyColor(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    return r ? r->colour : 0;
}

u32 MsCliGetPartyRank(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    if (!r) return 0;
    // Same precedence as for the name: group block, then guild block, else 0. The rating below
    // follows it too.
    if ((r->kind & MS_PARTY_GROUP) && r->group) return r->group->rank;
    if ((r->kind & MS_PARTY_GUILD) && r->guild) return r->guild->rank;
    return 0;
}

u32 MsCliGetPartyRating(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    if (!r) return 0;
    if ((r->kind & MS_PARTY_GROUP) && r->group) return r->group->rating;
    if ((r->kind & MS_PARTY_GUILD) && r->guild) return r->guild->rating;
    return 0;
}

const u32* MsCliGetPartyGuildEmblem(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    // Points at the seven words inside the guild block, so it is good only until ResetTeams frees
    // the record.
    return r && (r->kind & MS_PARTY_EMBLEM) && r->guild ? r->guild->emblem : nullptr;
}

i32 MsCliGetPartyTerritory(u32 party) {
    const MsCliPartyRecord* r = mscli::Queried(party);
    // 7 means no record; it lies just above the territories 0 to 6 that message 419 accepts.
    return r ? r->territory : 7;
}

u32 MsCliGetPartyRecordCount() {
    const MsCliContext* c = MsCliGetContext();
    return c->instanceType == 1 ? c->teams.count : 0;
}

u32 MsCliGetTeamParty(u32 teamKey, u32 n) {
    const MsCliContext* c = MsCliGetContext();
    if (c->instanceType != 1) return 0;
    u32 party = 0;
    mscli::ForKey(c->teams, teamKey, [&](const MsCliPartyRecord* r) {
        // n counts from 0 in arrival order: with n = 1 the first record is passed over and the
        // second gives its number. The result 0 can mean party 0 or no such party, so callers
        // cannot tell the two apart.
        if (n-- != 0) return true;
        party = r->party;
        return false;
    });
    return party;
}

void MsCliListTeamKeys(Array<u32>* out) {
    const HashTable& t = MsCliGetContext()->teams.byKey;
    // One key per record, so a team of two parties appears twice and keys of 0 are included.
    // MsCliGetTeamCount sorts that out.
    for (void* e = HashFirst(&t); e; e = HashNext(&t, e)) out->Push(static_cast<const MsCliPartyRecord*>(e)->teamKey);
}

bool MsCliIsTeamKnown(u32 teamKey) {
    return mscli::FirstWithKey(teamKey) != nullptr;
}

u32 MsCliGetTeamCount() {
    // Parties of one team share its key and a key of 0 names no team.
    Array<u32> keys(8);
    MsCliListTeamKeys(&keys);
    u32 count = 0;
    for (u32 i = 0; i < keys.Count(); ++i) {
        // A key counts at its first appearance only: keys 5, 0, 5, 9 give 2 teams.
        bool seen = keys[i] == 0;
        for (u32 j = 0; j < i && !seen; ++j) seen = keys[j] == keys[i];
        count += !seen;
    }
    return count;
}

u32 MsCliGetScoreTimer(u32 index) {
    const MsCliScore* e = mscli::ScoreAt(index);
    if (!e || !(e->flags & MS_SCORE_TIMER)) return 0;
    // What time means depends on the running bit: a start while running, the elapsed milliseconds
    // while stopped.
    const u32 t = (e->flags & MS_SCORE_RUNNING) ? TimeGetMs() - e->time : e->time;
    // With a limit the timer counts down and stays at 0 once it is used up: limit 60000 and 45000
    // elapsed give 15000. Without one it counts up.
    return e->limit ? (t < e->limit ? e->limit - t : 0) : t;
}

bool MsCliFindTeamByKey(u32 teamKey, MsCliTeamOf* out) {
    const MsCliPartyRecord* r = mscli::FirstWithKey(teamKey);
    if (!r) return false;
    *out = {r->teamKey, r->colour};
    return true;
}

// Reads the table without the combat instance check of the window queries. The key it returns may
// be 0, which names no team.
bool MsCliFindTeamOfParty(u32 partyId, MsCliTeamOf* out) {
    const MsCliPartyRecord* r = mscli::PartyAt(MsCliGetContext()->teams, partyId);
    if (!r) return false;
    *out = {r->teamKey, r->colour};
    return true;
}
