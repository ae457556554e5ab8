// The guild module: every guild the player has heard of, the own guild, its rank, hall, message of
// the day and the server's connect value, mirrored from the game server's guild messages.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"

inline constexpr u32 GUILD_CLI_SLOT = 15;
inline constexpr u32 GUILD_NO_MAP = 877;
inline constexpr u32 GUILD_KIND_UNKNOWN = 7;
inline constexpr u32 GUILD_NO_FACTION = 4;

// Seven words as the messages carry them; stored and forwarded, never interpreted here.
struct GuildCape {
    u32 words[7];
};

enum : u32 {
    GUILD_UI_OWN_SET = 0x100000C8,         // GuildUiOwnGuild
    GUILD_UI_LEFT = 0x100000C9,            // no argument
    GUILD_UI_LOCATIONS_DONE = 0x100000CA,  // no argument
    GUILD_UI_ACCESS = 0x100000CB,          // no argument
    GUILD_UI_RANK = 0x100000CC,            // {rank}
    GUILD_UI_FULL_STORED = 0x100000CD,     // {guild index}
    GUILD_UI_PARTIAL_STORED = 0x100000CE,  // {guild index}
    GUILD_UI_STAT_B = 0x100000CF,          // {statB}
    GUILD_UI_FACTION = 0x100000D1,         // {faction, faction points}
    GUILD_UI_PROGRESS = 0x100000D4,        // {guild index, progress}
    GUILD_UI_HALL_MAP = 0x100000D8,        // {hall map}
    GUILD_UI_MOTD = 0x100000D9,            // GuildUiMotd
    GUILD_UI_RATING = 0x100000DA,          // {rating}
    GUILD_UI_STAT_A = 0x100000DB,          // {statA}
    GUILD_UI_RESULT = 0x100000DC,          // {cookie, result}
    GUILD_UI_309 = 0x100000DD,             // no argument
};

struct GuildUiOwnGuild {
    const char16_t* name;
    const char16_t* tag;
    GuildCape cape;
};
struct GuildUiMotd {
    const char16_t* motd;
    const char16_t* author;  // an empty text when the message is empty
};

// Queries: index 0 names the own guild; an unknown index answers the stated default.
u32 GuildCliGetGuildIndex();
const u8* GuildCliGetOwnGuildRecord();  // the own guild's 16-byte key
u32 GuildCliGetOwnRank();
const char16_t* GuildCliGetGuildName(u32 index);
const char16_t* GuildCliGetGuildTag(u32 index);
u32 GuildCliGetGuildLevel(u32 index);
const GuildCape* GuildCliGetGuildCape(u32 index);  // null below progress 20
u32 GuildCliGetGuildRating(u32 index);
u32 GuildCliGetGuildStatA(u32 index);
u32 GuildCliGetGuildStatB(u32 index);
void GuildCliGetGuildFaction(u32 index, u32* outFaction, u32* outPoints);
u32 GuildCliGetGuildKind(u32 index);
bool GuildCliIsInAlliance(u32 index);
bool GuildCliHasServerFlagA(u32 index);
u32 GuildCliGetFlaggedIndex();
u32 GuildCliGetHallMap();
const char16_t* GuildCliGetPlayerName();  // null while empty
const char16_t* GuildCliGetMotd();
const char16_t* GuildCliGetMotdAuthor();
u32 GuildCliGetAccessFlag();
// The value handed to the game server with every connect.
u32 GuildCliGetServerValue();

// Changes of state.
void GuildCliSetGuildPartial(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress,
                             const GuildCape& cape, u32 faction, u32 factionPoints, u32 serverFlags);
void GuildCliSetGuildFull(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress,
                          u32 kind, const GuildCape& cape, u32 faction, u32 factionPoints, u32 statB, u32 statA,
                          u32 rating, u32 serverFlags);
void GuildCliReset();
void GuildCliResetAndNotify();
void GuildCliForgetOwnGuild();
void GuildCliClearGuilds();

// The roster walk of name completion: no member until the roster lands.
const char16_t* GuildCliNextMember(u32* cursor);

// The module frame.
void* GuildCliContextCreate();
void GuildCliContextDestroy(void* context);
const MsgSendEntry* GuildCliSendTable(u32* outCount);
const MsgRecvEntry* GuildCliRecvTable(u32* outCount);
void GuildCliRegister();
