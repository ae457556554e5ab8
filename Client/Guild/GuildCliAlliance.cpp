// The own guild's alliance: the member entries (the leading guild first), hashed by guild key, and
// the own entry that stands in while there is no alliance.
#include <cstddef>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"

using GuildClient::Guild;

// GuildCliGetAllianceEntryData hands out only the address of the join value, so a caller finds the
// role as the next word.
static_assert(offsetof(GuildAllianceEntry, role) == offsetof(GuildAllianceEntry, joinValue) + 4,
              "windows read the role right after the join value");

namespace {

GuildCliAlliance& View() {
    return GuildCliGetContext()->alliance;
}

// The new entry is in neither the list nor the hash. The caller files it or keeps it as the own
// entry, and releases it through FreeEntry.
GuildAllianceRec* NewEntry(u32 index, const u8* key, u32 joinValue, u32 role) {
    auto* e = ::new (MemAlloc(sizeof(GuildAllianceRec), MEM_FLAG_ZERO, "GuildAllianceEntry", 1)) GuildAllianceRec();
    e->e.index = index;
    e->e.joinValue = joinValue;
    e->e.role = role;
    std::memcpy(e->e.key, key, GUILD_KEY_SIZE);
    ListInit(&e->link);
    return e;
}

void FreeEntry(GuildAllianceRec* e) {
    e->~GuildAllianceRec();
    MemFree(e);
}

// The hash only narrows the search; comparing all the key bytes settles collisions.
GuildAllianceRec* FindMember(GuildCliAlliance& a, const u8* key) {
    return HashFind<GuildAllianceRec>(&a.byKey, HashBytes(key, GUILD_KEY_SIZE), [key](const GuildAllianceRec* e) {
        return std::memcmp(e->e.key, key, GUILD_KEY_SIZE) == 0;
    });
}

GuildAllianceRec* First(GuildCliAlliance& a) {
    return static_cast<GuildAllianceRec*>(ListFirst(&a.members));
}

void Show(const GuildAllianceRec* e) {
    CliBroadcast(GUILD_UI_ALLIANCE_SHOW, e->e);
}

// Works only for an entry that sits at the start of a GuildAllianceRec, as the ones handed out by
// this module do.
const GuildAllianceRec* RecOf(const GuildAllianceEntry* e) {
    return reinterpret_cast<const GuildAllianceRec*>(e);
}

// Takes the entry out of both the list and the hash but leaves it allocated, so the caller can
// still read it before freeing it.
void Unfile(GuildCliAlliance& a, GuildAllianceRec* e) {
    ListNodeUnlink(&e->link);
    HashRemove(&a.byKey, e);
}

void FreeMembers(GuildCliAlliance& a) {
    while (GuildAllianceRec* e = First(a)) {
        Unfile(a, e);
        FreeEntry(e);
    }
}

// The first member entry of that guild index, else the own entry when its index matches.
GuildAllianceRec* ByIndex(u32 index) {
    GuildCliContext* c = GuildCliGetContext();
    if (index == 0) index = c->ownIndex;
    GuildCliAlliance& a = c->alliance;
    for (auto* e = First(a); e; e = static_cast<GuildAllianceRec*>(ListNext(&a.members, e)))
        if (e->e.index == index) return e;
    // The own entry comes last, so a member entry for the same guild wins with its real join value
    // and role; the own entry has join value 0 and the leader role.
    return a.ownEntry && a.ownEntry->e.index == index ? a.ownEntry : nullptr;
}

}  // namespace

void GuildAllianceInit(GuildCliAlliance* a) {
    ListConstruct(&a->members, LIST_OFFSET(GuildAllianceRec, link));
    HashConstruct(&a->byKey);
    HashInitialize(&a->byKey, HASH_NODE_OFFSET(GuildAllianceRec, node), 8);
}

// Entries must leave the list and the hash before either is destroyed. Unlike
// GuildCliAllianceReset, this sends no broadcast.
void GuildAllianceFree(GuildCliAlliance* a) {
    FreeMembers(*a);
    if (a->ownEntry) FreeEntry(a->ownEntry);
    a->ownEntry = nullptr;
    HashDestroy(&a->byKey);
    ListDestruct(&a->members);
}

void GuildCliAllianceAdd(u32 index, const u8* key, u32 joinValue, u32 role) {
    GuildCliAlliance& a = View();
    // A known guild is replaced, with the broadcasts of a removal. The key is read again
    // afterwards, so it must not point into the entry being replaced.
    if (FindMember(a, key)) GuildCliAllianceRemove(key);
    GuildAllianceRec* e = NewEntry(index, key, joinValue, role);
    if (role == GUILD_ROLE_LEADER) {
        // The own entry is only taken off display when a leader arrives. It stays allocated, so
        // removing the leader can show it again.
        if (a.ownEntry) CliBroadcast(GUILD_UI_ALLIANCE_GONE, a.ownEntry->e.index);
        ListNodeLink(&a.members, e, LIST_LINK_AFTER, nullptr);
    } else {
        ListNodeLink(&a.members, e, LIST_LINK_BEFORE, nullptr);
    }
    HashAdd(&a.byKey, e, HashBytes(e->e.key, GUILD_KEY_SIZE));
    Show(e);
}

void GuildCliAllianceRemove(const u8* key) {
    GuildCliAlliance& a = View();
    GuildAllianceRec* e = FindMember(a, key);
    if (!e) return;
    Unfile(a, e);
    // Sent after unfiling, so a listener that walks the members no longer meets the entry, and
    // before freeing, because the index is read from it.
    CliBroadcast(GUILD_UI_ALLIANCE_GONE, e->e.index);
    if (e->e.role == GUILD_ROLE_LEADER && a.ownEntry) Show(a.ownEntry);
    FreeEntry(e);
}

// Drops the members but keeps the own entry, which is shown again after the broadcast that clears
// the display.
void GuildCliAllianceEmpty() {
    GuildCliAlliance& a = View();
    FreeMembers(a);
    CliBroadcast(GUILD_UI_ALLIANCE_EMPTY);
    if (a.ownEntry) Show(a.ownEntry);
}

void GuildCliAllianceReset() {
    GuildCliAlliance& a = View();
    FreeMembers(a);
    if (a.ownEntry) FreeEntry(a.ownEntry);
    a.ownEntry = nullptr;
    // Sent last, when the members and the own entry are gone, so listeners that query the alliance
    // find nothing.
    CliBroadcast(GUILD_UI_ALLIANCE_EMPTY);
}

// Index 0 just drops the own entry. Any other index needs a guild record, which supplies the key.
// Nothing is broadcast here.
void GuildCliAllianceSetOwn(u32 index) {
    GuildCliContext* c = GuildCliGetContext();
    Guild* g = index ? GuildFind(c, index) : nullptr;
    ASSERT_MSG(index == 0 || g, "GuildCli: own alliance entry without a guild record");
    GuildCliAlliance& a = c->alliance;
    if (a.ownEntry) FreeEntry(a.ownEntry);
    a.ownEntry = index ? NewEntry(index, g->key, 0, GUILD_ROLE_LEADER) : nullptr;
}

// Entries are filed by key, so changing the index leaves the hash valid. The own entry is checked
// as well, since it may share its key with a member. Returns false when no entry has the key.
bool GuildCliAllianceSetIndex(const u8* key, u32 index) {
    GuildCliAlliance& a = View();
    bool any = false;
    for (auto* e = First(a); e; e = static_cast<GuildAllianceRec*>(ListNext(&a.members, e))) {
        if (std::memcmp(e->e.key, key, GUILD_KEY_SIZE) == 0) {
            e->e.index = index;
            any = true;
        }
    }
    if (a.ownEntry && std::memcmp(a.ownEntry->e.key, key, GUILD_KEY_SIZE) == 0) {
        a.ownEntry->e.index = index;
        any = true;
    }
    return any;
}

// The entries stay filed under their keys, so GuildCliAllianceSetIndex can number them again
// later.
void GuildCliAllianceClearIndexes() {
    GuildCliAlliance& a = View();
    if (a.ownEntry) a.ownEntry->e.index = 0;
    for (auto* e = First(a); e; e = static_cast<GuildAllianceRec*>(ListNext(&a.members, e))) e->e.index = 0;
}

u32 GuildCliGetAlliance() {
    GuildCliAlliance& a = View();
    GuildAllianceRec* first = First(a);
    // Looking at the first entry is enough because GuildCliAllianceAdd puts a leader at the front.
    // Without one the own entry's index is the answer, or 0.
    if (first && first->e.role == GUILD_ROLE_LEADER) return first->e.index;
    return a.ownEntry ? a.ownEntry->e.index : 0;
}

// A null cursor starts the walk. The own entry appears only while there are no members, and a
// cursor must still be a live entry.
const GuildAllianceEntry* GuildCliEnumAllianceMembers(const GuildAllianceEntry* cursor) {
    GuildCliAlliance& a = View();
    if (!cursor) {
        GuildAllianceRec* first = First(a);
        GuildAllianceRec* shown = first ? first : a.ownEntry;
        return shown ? &shown->e : nullptr;
    }
    // The own entry ends the walk: it is in no list.
    if (RecOf(cursor) == a.ownEntry) return nullptr;
    auto* next = static_cast<GuildAllianceRec*>(ListNext(&a.members, RecOf(cursor)));
    return next ? &next->e : nullptr;
}

const u32* GuildCliGetAllianceEntryData(u32 index) {
    GuildAllianceRec* e = ByIndex(index);
    return e ? &e->e.joinValue : nullptr;
}

u32 GuildCliGetAllianceRole(u32 index) {
    GuildAllianceRec* e = ByIndex(index);
    return e ? e->e.role : 0;
}

void GuildCliGetAllianceFaction(u32* outFaction, u32* outPoints) {
    GuildCliContext* c = GuildCliGetContext();
    GuildCliAlliance& a = c->alliance;
    *outFaction = GUILD_NO_FACTION;
    *outPoints = 0;
    GuildAllianceRec* first = First(a);
    if (!first) {
        // Without members the own guild's faction and points stand alone.
        Guild* g = a.ownEntry && a.ownEntry->e.index ? GuildFind(c, a.ownEntry->e.index) : nullptr;
        if (g) {
            *outFaction = g->faction;
            *outPoints = g->factionPoints;
        }
        return;
    }
    Guild* lead = first->e.index ? GuildFind(c, first->e.index) : nullptr;
    if (!lead) return;
    *outFaction = lead->faction;
    for (auto* e = first; e; e = static_cast<GuildAllianceRec*>(ListNext(&a.members, e))) {
        Guild* g = e->e.index ? GuildFind(c, e->e.index) : nullptr;
        // Only roles above 1 in the leading guild's faction count. With a leader at 100 points, a
        // role 2 guild at 50 and a role 1 guild at 30, all in one faction, the sum is 150.
        if (e->e.role > 1 && g && g->faction == lead->faction) *outPoints += g->factionPoints;
    }
}

u32 GuildCliGetFactionValue() {
    u32 faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    return points;
}

bool GuildCliIsAllianceLeader() {
    GuildCliContext* c = GuildCliGetContext();
    // The test for 0 matters because GuildCliGetAlliance also returns 0 when there is no entry,
    // and the two would match. Without an alliance the own entry stands in, so a rank 5 player
    // counts as leader.
    return c->ownIndex != 0 && c->ownRank == 5 && GuildCliGetAlliance() == c->ownIndex;
}
