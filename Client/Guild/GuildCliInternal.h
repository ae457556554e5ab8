// The guild module's context and guild records, shared by its handlers and queries.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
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

struct GuildCliContext {
    char16_t playerName[20];
    u32 accessFlag;
    u32 ownIndex;
    u8 ownKey[GUILD_KEY_SIZE];
    u32 hallMap;
    char16_t motd[256];
    char16_t motdAuthor[20];
    u32 ownRank;
    u32 serverValue;
    GuildCliTable guilds;
};

GuildCliContext* GuildCliGetContext();
// The record at an index (0 = the own guild), or null.
GuildClient::Guild* GuildFind(GuildCliContext* c, u32 index);
GuildClient::Guild* GuildFindByKey(GuildCliContext* c, const u8* key);
// Leaving the own guild (282) and disbanding it (306) share this.
void GuildLeave(GuildCliContext* c);
