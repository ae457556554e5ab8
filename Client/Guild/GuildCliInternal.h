// The guild module's context and guild records, shared by its handlers and queries.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Client/Guild/GuildCliApi.h"

inline constexpr u32 GUILD_KEY_SIZE = 16;

enum : u32 {
    GUILD_FLAG_ALLIANCE = 0x1,
    GUILD_FLAG_FULL = 0x2,
    GUILD_FLAG_SERVER_A = 0x4,
    GUILD_FLAG_SERVER_B = 0x8,
};

namespace GuildClient {

// The key comes first: the key hash compares an element's first 16 bytes.
struct Guild {
    u8 key[GUILD_KEY_SIZE];
    HashNode node;
    u32 index;
    u32 rating;
    u32 progress;
    char16_t name[32];
    u32 statA;
    u32 faction;
    u32 factionPoints;
    u32 statB;
    char16_t tag[6];
    u32 flags;
    GuildCape cape;
    u32 kind;
};

}  // namespace GuildClient

struct GuildCliTable {
    u32 flaggedIndex = 0;
    BlockPool pool{};
    Array<GuildClient::Guild*> byIndex{64};
    HashTable byKey;
};

// An alliance entry with the links that file it (the record first, so a window's pointer is the
// entry's); the own entry is in neither.
struct GuildAllianceRec {
    GuildAllianceEntry e;
    ListLink link;
    HashNode node;
};
struct GuildCliAlliance {
    GuildAllianceRec* ownEntry = nullptr;
    ListHead members;  // the leading guild first
    HashTable byKey;
};

struct GuildCliInvitations {
    Array<GuildInvitation*> slots{64};  // slot 0 stays empty
    Array<u32> freeSlots{64};
    u32 counts[3] = {};
};

struct GuildCliLocationHolders {
    Array<GuildLocationHolder> holders{2};
    u32 counts[2] = {};
    u32 value8 = 0;
    u32 amount = 0;
    bool complete = true;  // so the first holder starts a new list
};

struct GuildMemberRec {
    GuildMember m;
    HashNode node;
};
struct GuildCliRoster {
    Array<GuildMemberRec*> slots{64};  // slot 0 stays empty
    u32 total = 0;
    u32 counts[6] = {};
    Array<u32> freeSlots{64};
    HashTable byName;
};

enum : u32 {
    GUILD_STAGED_DISPLAY_NAME = 0x1,
    GUILD_STAGED_NOTE = 0x2,
    GUILD_STAGED_AWAY = 0x4,
    GUILD_STAGED_CATEGORY = 0x8,
};
struct GuildStagedMember {
    u32 flags;
    char16_t displayName[20];
    char16_t note[64];
    u32 awayTime;
    u32 category;
    u32 status;
};

struct GuildCliContext {
    GuildCliAlliance alliance;
    char16_t playerName[20];
    u32 accessFlag;
    u32 ownIndex;
    u8 ownKey[GUILD_KEY_SIZE];
    u32 hallMap;
    char16_t motd[256];
    char16_t motdAuthor[20];
    u32 ownRank;
    u32 serverValue;
    GuildCliLocationHolders locationHolders;
    Array<GuildEvent*> events{64};
    GuildCliTable guilds;
    GuildCliInvitations invitations;
    GuildCliRoster members;
    GuildStagedMember* pendingMember = nullptr;
};

GuildCliContext* GuildCliGetContext();
// The record at an index (0 = the own guild), or null.
GuildClient::Guild* GuildFind(GuildCliContext* c, u32 index);
GuildClient::Guild* GuildFindByKey(GuildCliContext* c, const u8* key);
// Invitations and members take the last freed slot first, else the slot past the table.
inline u32 GuildTakeSlot(Array<u32>& freeSlots, u32 tableLength) {
    if (freeSlots.IsEmpty()) return tableLength;
    const u32 slot = freeSlots.Last();
    freeSlots.Pop();
    return slot;
}

// The parts' own construction and silent teardown, for the context's constructor and destructor.
void GuildAllianceInit(GuildCliAlliance* a);
void GuildAllianceFree(GuildCliAlliance* a);
void GuildRosterInit(GuildCliRoster* r);
void GuildRosterFree(GuildCliRoster* r);
void GuildListsFree(GuildCliContext* c);
// The staged member update (298, 300-302), created on first use.
GuildStagedMember* GuildStaged(GuildCliContext* c);
void GuildStagedFree(GuildCliContext* c);
// Applies the staged update to the named member (299): 0 when the member is unknown, -1 when no
// update is staged, 1 when applied.
int GuildApplyStaged(const char16_t* name);

// Leaving the own guild (282), disbanding it (306) and the reset share this; only the alliance's
// reset is announced.
void GuildLeave(GuildCliContext* c);
