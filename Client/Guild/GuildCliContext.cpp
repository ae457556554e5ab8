// The guild context, its guild table and the queries the windows, labels and map ask.
#include <cstring>
#include <new>

#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"

using GuildClient::Guild;

namespace {

// Keeps one record for each known guild, reachable by index and by 16-byte key, with the player's
// own guild state beside it. A partial or full update goes through Store, which finds or makes the
// record and takes it out of the key hash, then through Finish, which files it under its new key.
// Most guild queries go through GuildFind, where index 0 stands for the own guild, and give a
// fallback when there is no record. Records live in the table's pool, so emptying the table ends
// every Guild pointer taken from it.
constexpr const char* kPoolFile = "GuildClient::Guild";

void InitTable(GuildCliTable* t) {
    HashConstruct(&t->byKey);
    HashInitialize(&t->byKey, HASH_NODE_OFFSET(Guild, node), 8);
}

// The records live in the pool and carry their own hash nodes, so the hash and the index array go
// first and the pool after them. InitTable then leaves the table ready for the next Store.
void EmptyTable(GuildCliTable* t) {
    HashDestroy(&t->byKey);
    t->byIndex.Free();
    PoolDestroy(&t->pool);
    t->flaggedIndex = 0;
    InitTable(t);
}

// Where the partial and full forms agree.
Guild* Store(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress,
             const GuildCape& cape, u32 faction, u32 factionPoints, bool full) {
    GuildCliContext* c = GuildCliGetContext();
    GuildCliTable& t = c->guilds;
    if (t.byIndex.Count() <= index) t.byIndex.SetCount(index + 1, true);
    // A reference, so a new record is written straight into the array. A record already there is
    // reused in place and keeps its address across updates.
    Guild*& slot = t.byIndex[index];
    if (!slot) {
        slot = ::new (PoolAlloc(&t.pool, sizeof(Guild), kPoolFile)) Guild{};
    } else {
        // The hash files a record by its key, so the record must come out before the key is
        // overwritten below. Finish puts it back.
        HashRemove(&t.byKey, slot);
        // A partial update carries no kind, rating or statA. The old values survive while the slot
        // holds the same guild and are cleared when the index now belongs to another key.
        if (!full && std::memcmp(slot->key, key, GUILD_KEY_SIZE) != 0) {
            slot->kind = GUILD_KIND_UNKNOWN;
            slot->flags = 0;
            slot->rating = 0;
            slot->statA = 0;
        }
    }
    Guild* g = slot;
    // Starts the flags afresh, which also drops GUILD_FLAG_ALLIANCE; the message handler sets that
    // again after the store.
    if (full) g->flags = GUILD_FLAG_FULL;
    std::memcpy(g->key, key, GUILD_KEY_SIZE);
    g->index = index;
    g->progress = progress;
    g->faction = faction;
    g->factionPoints = factionPoints;
    g->cape = cape;
    StrCopy(g->name, name, 32);
    StrCopy(g->tag, tag, 5);
    return g;
}

// Must follow Store, or the record cannot be found by key. Server bits are only added here: 3 sets
// both SERVER_A and SERVER_B, while 0 leaves whatever a partial update kept.
void Finish(Guild* g, u32 serverFlags) {
    GuildCliTable& t = GuildCliGetContext()->guilds;
    if (serverFlags & 1) g->flags |= GUILD_FLAG_SERVER_A;
    if (serverFlags & 2) g->flags |= GUILD_FLAG_SERVER_B;
    HashAdd(&t.byKey, g, HashBytes(g->key, GUILD_KEY_SIZE));
    if (g->flags & GUILD_FLAG_SERVER_B) t.flaggedIndex = g->index;
}

}  // namespace

// ---- Context ----------------------------------------------------------------------------------------

void* GuildCliContextCreate() {
    void* block = MemAlloc(sizeof(GuildCliContext), MEM_FLAG_ZERO, kPoolFile, 1);
    auto* c = ::new (block) GuildCliContext();
    GuildAllianceInit(&c->alliance);
    InitTable(&c->guilds);
    // Slot 0 must exist before the first invitation, so that the first one gets slot 1 and 0 can
    // mean "none".
    c->invitations.slots.SetCount(1, true);
    GuildRosterInit(&c->members);
    // Zero would name a real map.
    c->hallMap = GUILD_NO_MAP;
    return c;
}

void GuildCliContextDestroy(void* context) {
    auto* c = static_cast<GuildCliContext*>(context);
    // Silent: the property set may outlive the windows that would hear a reset.
    GuildStagedFree(c);
    GuildRosterFree(&c->members);
    GuildListsFree(c);
    GuildAllianceFree(&c->alliance);
    HashDestroy(&c->guilds.byKey);
    c->guilds.byIndex.Free();
    PoolDestroy(&c->guilds.pool);
    // Placement new built the object in a MemAlloc block, so the destructor is called by hand
    // before MemFree.
    c->~GuildCliContext();
    MemFree(c);
}

GuildCliContext* GuildCliGetContext() {
    return static_cast<GuildCliContext*>(CliGetContext(GUILD_CLI_SLOT, "GuildCli: no guild context"));
}

Guild* GuildFind(GuildCliContext* c, u32 index) {
    // Without an own guild ownIndex is 0 as well, and the next test returns null. An unused slot
    // inside the table gives null too.
    if (index == 0) index = c->ownIndex;
    if (index == 0 || index >= c->guilds.byIndex.Count()) return nullptr;
    return c->guilds.byIndex[index];
}

Guild* GuildFindByKey(GuildCliContext* c, const u8* key) {
    return static_cast<Guild*>(HashFindKeyBytes(&c->guilds.byKey, key, GUILD_KEY_SIZE));
}

// Leaves playerName, accessFlag, serverValue and the guild table alone; callers that need those
// cleared do it themselves.
void GuildLeave(GuildCliContext* c) {
    std::memset(c->ownKey, 0, GUILD_KEY_SIZE);
    c->ownIndex = 0;
    c->hallMap = GUILD_NO_MAP;
    c->motd[0] = 0;
    c->motdAuthor[0] = 0;
    c->ownRank = 0;
    GuildCliAllianceReset();
    GuildCliEventsEmpty();
    GuildCliMembersEmpty();
}

// ---- Changes ----------------------------------------------------------------------------------------

void GuildCliSetGuildPartial(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress,
                             const GuildCape& cape, u32 faction, u32 factionPoints, u32 serverFlags) {
    Guild* g = Store(index, key, name, tag, progress, cape, faction, factionPoints, false);
    // Zeroed even for a guild already known, unlike rating and statA.
    g->statB = 0;
    Finish(g, serverFlags);
}

void GuildCliSetGuildFull(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress,
                          u32 kind, const GuildCape& cape, u32 faction, u32 factionPoints, u32 statB, u32 statA,
                          u32 rating, u32 serverFlags) {
    Guild* g = Store(index, key, name, tag, progress, cape, faction, factionPoints, true);
    g->kind = kind;
    g->statA = statA;
    g->statB = statB;
    g->rating = rating;
    Finish(g, serverFlags);
}

void GuildCliReset() {
    GuildCliContext* c = GuildCliGetContext();
    GuildLeave(c);
    c->playerName[0] = 0;
    c->accessFlag = 0;
    c->serverValue = 0;
    EmptyTable(&c->guilds);
    GuildCliInvitationEmpty();
    GuildStagedFree(c);
}

void GuildCliResetAndNotify() {
    // The state is cleared before the broadcast, so a listener that queries at once sees no guild.
    GuildCliReset();
    CliBroadcast(GUILD_UI_LEFT);
}

// The own key, the message of the day and the hall map stay. Until an own index is set again,
// queries for index 0 find nothing.
void GuildCliForgetOwnGuild() {
    GuildCliContext* c = GuildCliGetContext();
    c->ownIndex = 0;
    c->ownRank = 0;
}

void GuildCliClearGuilds() {
    GuildCliForgetOwnGuild();
    // Alliance entries refer to guilds by index, which means nothing once the table is empty.
    // Storing a guild again gives its entry a new index by key.
    GuildCliAllianceClearIndexes();
    EmptyTable(&GuildCliGetContext()->guilds);
}

// ---- Queries ----------------------------------------------------------------------------------------

namespace {
// The fallback's type follows from the lambda's result alone, so nullptr and 0u convert to it.
template <class F>
auto Field(u32 index, F f, decltype(f(static_cast<Guild*>(nullptr))) fallback) {
    Guild* g = GuildFind(GuildCliGetContext(), index);
    return g ? f(g) : fallback;
}
}  // namespace

u32 GuildCliGetGuildIndex() {
    return GuildCliGetContext()->ownIndex;
}
const u8* GuildCliGetOwnGuildRecord() {
    return GuildCliGetContext()->ownKey;
}
u32 GuildCliGetOwnRank() {
    return GuildCliGetContext()->ownRank;
}
const char16_t* GuildCliGetGuildName(u32 index) {
    return Field(index, [](Guild* g) -> const char16_t* { return g->name; }, nullptr);
}
// Start with a cursor of 0. With guilds at 3 and 5 the calls return the name at 3 (cursor 4), the
// name at 5 (cursor 6), then null. After a hit the guild's index is the cursor minus 1.
const char16_t* GuildCliEnumGuildNames(u32* cursor) {
    const Array<Guild*>& byIndex = GuildCliGetContext()->guilds.byIndex;
    // Index 0 never holds a guild: it names the own guild in the queries.
    for (u32 index = *cursor ? *cursor : 1; index < byIndex.Count(); ++index) {
        if (byIndex[index]) {
            *cursor = index + 1;
            return byIndex[index]->name;
        }
    }
    *cursor = byIndex.Count() > 1 ? byIndex.Count() : 1;
    return nullptr;
}
// Test the result for 0 before passing it on: the other queries would take it as the own guild.
u32 GuildCliFindGuildIndex(const u8* key) {
    const Guild* g = GuildFindByKey(GuildCliGetContext(), key);
    return g ? g->index : 0;
}
const char16_t* GuildCliGetGuildTag(u32 index) {
    return Field(index, [](Guild* g) -> const char16_t* { return g->tag; }, nullptr);
}
u32 GuildCliGetGuildLevel(u32 index) {
    return Field(index, [](Guild* g) { return g->progress; }, 0u);
}
const GuildCape* GuildCliGetGuildCape(u32 index) {
    // At progress 19 the result is null although the record holds a cape; at 20 the cape is
    // returned.
    return Field(index, [](Guild* g) -> const GuildCape* { return g->progress >= 20 ? &g->cape : nullptr; },
                 nullptr);
}
u32 GuildCliGetGuildRating(u32 index) {
    return Field(index, [](Guild* g) { return g->rating; }, 0u);
}
u32 GuildCliGetGuildStatA(u32 index) {
    return Field(index, [](Guild* g) { return g->statA; }, 0u);
}
u32 GuildCliGetGuildStatB(u32 index) {
    return Field(index, [](Guild* g) { return g->statB; }, 0u);
}
void GuildCliGetGuildFaction(u32 index, u32* outFaction, u32* outPoints) {
    Guild* g = GuildFind(GuildCliGetContext(), index);
    *outFaction = g ? g->faction : GUILD_NO_FACTION;
    *outPoints = g ? g->factionPoints : 0;
}
u32 GuildCliGetGuildKind(u32 index) {
    return Field(index, [](Guild* g) { return g->kind; }, GUILD_KIND_UNKNOWN);
}
bool GuildCliIsInAlliance(u32 index) {
    return Field(index, [](Guild* g) { return (g->flags & GUILD_FLAG_ALLIANCE) != 0; }, false);
}
bool GuildCliHasServerFlagA(u32 index) {
    return Field(index, [](Guild* g) { return (g->flags & GUILD_FLAG_SERVER_A) != 0; }, false);
}
u32 GuildCliGetFlaggedIndex() {
    return GuildCliGetContext()->guilds.flaggedIndex;
}
u32 GuildCliGetHallMap() {
    GuildCliContext* c = GuildCliGetContext();
    Guild* own = GuildFind(c, 0);
    // The stored map stays hidden while progress is below 40 and shows once it reaches 40, without
    // being sent again.
    return own && own->progress >= 40 ? c->hallMap : GUILD_NO_MAP;
}
const char16_t* GuildCliGetPlayerName() {
    GuildCliContext* c = GuildCliGetContext();
    return c->playerName[0] ? c->playerName : nullptr;
}
const char16_t* GuildCliGetMotd() {
    return GuildCliGetContext()->motd;
}
const char16_t* GuildCliGetMotdAuthor() {
    GuildCliContext* c = GuildCliGetContext();
    // Without a message this returns the empty motd itself, so the caller gets an empty string,
    // not null or a leftover author.
    return c->motd[0] ? c->motdAuthor : c->motd;
}
u32 GuildCliGetAccessFlag() {
    return GuildCliGetContext()->accessFlag;
}
u32 GuildCliGetServerValue() {
    return GuildCliGetContext()->serverValue;
}
