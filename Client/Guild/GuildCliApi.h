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
    GUILD_UI_ALLIANCE_SHOW = 0x100000C5,   // GuildAllianceEntry
    GUILD_UI_ALLIANCE_GONE = 0x100000C6,   // {guild index}
    GUILD_UI_ALLIANCE_EMPTY = 0x100000C7,  // no argument
    GUILD_UI_OWN_SET = 0x100000C8,         // GuildUiOwnGuild
    GUILD_UI_LEFT = 0x100000C9,            // no argument
    GUILD_UI_LOCATIONS_DONE = 0x100000CA,  // no argument
    GUILD_UI_ACCESS = 0x100000CB,          // no argument
    GUILD_UI_RANK = 0x100000CC,            // {rank}
    GUILD_UI_FULL_STORED = 0x100000CD,     // {guild index}
    GUILD_UI_PARTIAL_STORED = 0x100000CE,  // {guild index}
    GUILD_UI_STAT_B = 0x100000CF,          // {statB}
    GUILD_UI_EVENT = 0x100000D0,           // GuildEvent
    GUILD_UI_FACTION = 0x100000D1,         // {faction, faction points}
    GUILD_UI_INVITATION = 0x100000D2,      // GuildInvitation
    GUILD_UI_INVITATION_GONE = 0x100000D3, // {slot}
    GUILD_UI_PROGRESS = 0x100000D4,        // {guild index, progress}
    GUILD_UI_MEMBER = 0x100000D5,          // the member's name
    GUILD_UI_MEMBER_GONE = 0x100000D6,     // {slot}
    GUILD_UI_MEMBER_UPDATE = 0x100000D7,   // GuildUiMemberUpdate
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

// Local refusals share the server's result message.
inline constexpr u32 GUILD_RESULT_NO_INVITATION = 17;
inline constexpr u32 GUILD_RESULT_RANK_TOO_LOW = 25;
inline constexpr u32 GUILD_ROLE_LEADER = 3;

// Windows read the records below; the links that file them stay inside the module.
// The role follows the join value: windows read the two as a pair.
struct GuildAllianceEntry {
    u32 index;  // 0 once the guild table was cleared
    u32 joinValue;
    u32 role;  // 3 = the leading guild
    u8 key[16];
};
struct GuildInvitation {
    char16_t name[32];
    char16_t tag[5];
    char16_t inviter[32];
    u32 valueB;
    u32 time;  // arrival, in TimeGetMs
    u32 valueA;
    u32 slot;
    u32 kind;
    u8 key[16];
};
struct GuildEvent {
    u32 value;
    char16_t text[64];
    u32 position;  // events before it
};
struct GuildLocationHolder {
    u32 value;
    u32 category;
    u32 amount;
    char16_t name[32];
    char16_t tag[5];
    GuildCape cape;
    u32 location;
};
struct GuildMember {
    char16_t name[20];
    char16_t displayName[20];
    char16_t relatedName[20];
    char16_t note[64];
    u32 awayTime;
    u32 awayStamp;  // TimeGetMs when awayTime arrived
    u32 memberTime;
    u32 category;  // 0..5 are counted
    u32 status;
    u32 slot;
};
struct GuildUiMemberUpdate {
    const char16_t* name;
    u32 previousAwayStamp;
    u32 previousStatus;
};

// Requests: the cookie comes back with the result (0x100000DC), from the server or at once when
// the local check refuses.
void GuildCliRequest183(const char16_t* name, u32 cookie);
void GuildCliRequest184(const char16_t* name, u32 cookie);
void GuildCliRequest185(const char16_t* name, u32 cookie);
void GuildCliRequest185Mode1(const char16_t* name, u32 cookie);
void GuildCliRequest185Mode2(const char16_t* name, u32 cookie);
void GuildCliAnswerInvitation186(u32 slot, u32 cookie);
void GuildCliAnswerInvitation187(u32 slot, u32 cookie);
void GuildCliRequest188(const char16_t* name, u32 cookie);
void GuildCliRequest189(u32 value, u32 cookie);
void GuildCliRequest190(const char16_t* name, u32 cookie);
void GuildCliRequest191(u32 cookie);
void GuildCliRequest192(u32 cookie);
void GuildCliRequest193(const char16_t* name, u32 cookie);
void GuildCliSetMotd(const char16_t* message, u32 cookie);
void GuildCliRequest195(const char16_t* name, u32 cookie);
void GuildCliRequest195Mode2(const char16_t* name, u32 cookie);

// Alliance: index 0 names the own entry.
void GuildCliAllianceAdd(u32 index, const u8* key, u32 joinValue, u32 role);
void GuildCliAllianceRemove(const u8* key);
void GuildCliAllianceEmpty();
void GuildCliAllianceReset();
void GuildCliAllianceSetOwn(u32 index);
bool GuildCliAllianceSetIndex(const u8* key, u32 index);
void GuildCliAllianceClearIndexes();
u32 GuildCliGetAlliance();
const GuildAllianceEntry* GuildCliEnumAllianceMembers(const GuildAllianceEntry* cursor);
const u32* GuildCliGetAllianceEntryData(u32 index);  // the join value, the role after it
u32 GuildCliGetAllianceRole(u32 index);
void GuildCliGetAllianceFaction(u32* outFaction, u32* outPoints);
// The faction value that maps compare with their threshold: the alliance's faction points.
u32 GuildCliGetFactionValue();
bool GuildCliIsAllianceLeader();

// Invitations, by slot (slot 0 is never one).
const GuildInvitation* GuildCliInvitationAdd(const u8* key, u32 kind, u32 valueA, u32 valueB, u32 time,
                                             const char16_t* inviter, const char16_t* name, const char16_t* tag);
u32 GuildCliInvitationFind(const u8* key, u32 kind);
void GuildCliInvitationRemove(u32 slot);
void GuildCliInvitationRemoveKind(u32 kind);
void GuildCliInvitationDropKind(u32 kind);
void GuildCliInvitationEmpty();
const GuildInvitation* GuildCliGetInvitation(u32 slot);
const u8* GuildCliGetInvitationKey(u32 slot);
u32 GuildCliGetInvitationCount(u32 kind);
const GuildInvitation* GuildCliNextInvitation(u32* cursor);

// The event log.
const GuildEvent* GuildCliEventAdd(u32 value, const char16_t* text);
void GuildCliEventsEmpty();
const GuildEvent* GuildCliGetEvent(u32 position);

// Guilds that hold map locations.
void GuildCliLocationHolderAdd(u32 location, u32 value, u32 category, u32 amount, const char16_t* name,
                               const char16_t* tag, const GuildCape& cape);
void GuildCliLocationHoldersComplete(u32 amount, u32 value);
const GuildLocationHolder* GuildCliFindLocationHolder(u32 location);
u32 GuildCliGetLocationHoldersValue();

// The roster.
const GuildMember* GuildCliMemberAdd(const char16_t* name, const char16_t* displayName, const char16_t* relatedName,
                                     const char16_t* note, u32 awayTime, u32 awayStamp, u32 memberTime, u32 status,
                                     u32 category);
const GuildMember* GuildCliMemberFind(const char16_t* name);
void GuildCliMemberRemove(const GuildMember* member);
void GuildCliMembersEmpty();
const GuildMember* GuildCliGetMember(u32 slot);
const GuildMember* GuildCliNextMember(u32* cursor);
u32 GuildCliGetMemberCount345();

// Queries: index 0 names the own guild; an unknown index answers the stated default.
u32 GuildCliGetGuildIndex();
const u8* GuildCliGetOwnGuildRecord();  // the own guild's 16-byte key
u32 GuildCliGetOwnRank();
const char16_t* GuildCliGetGuildName(u32 index);
// The names of the guild table in index order: cursor 0 starts; null at the end.
const char16_t* GuildCliEnumGuildNames(u32* cursor);
// The table index of the guild with that 16-byte key (an invitation's), 0 when it is not known.
u32 GuildCliFindGuildIndex(const u8* key);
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

// The module frame.
void* GuildCliContextCreate();
void GuildCliContextDestroy(void* context);
const MsgSendEntry* GuildCliSendTable(u32* outCount);
const MsgRecvEntry* GuildCliRecvTable(u32* outCount);
void GuildCliRegister();

// The three counters the game view shows when it starts in an outpost or town (counters 0, 1 and 2);
// nothing keeps them yet, so all three read 0 and no notice is posted.
void GuildCliGetCounters(u32 out3[3]);
