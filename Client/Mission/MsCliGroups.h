// The mission module's records of a map instance's clock, progress entries, observable games, feats,
// tournaments, party and team table and score entries, and the context groups that hold them. The
// records handed to windows keep their documented word order; pointer fields are pointer-sized.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

// ---- Clock and progress -----------------------------------------------------------------------------
enum : u32 {
    MS_CLOCK_SHOW_0 = 1u << 0,
    MS_CLOCK_SHOW_1 = 1u << 1,
    MS_CLOCK_RUNNING = 1u << 2,
};
struct MsCliClockRecord {
    u32 limit;  // ms; 0 counts up
    u32 time;   // running: the tick at which the clock stood at 0; stopped: the elapsed ms
    u32 flags;
    TextWord* caption;  // null when absent
};
struct MsCliClock {
    MsCliClockRecord* record = nullptr;
};

inline constexpr u32 MS_PROGRESS_COUNT = 32;
// What windows read of a progress entry.
struct MsCliProgressRecord {
    u32 index;
    const TextWord* caption1;
    const TextWord* caption2;
    i32 kind;
    float rate;
    float fraction;
    u32 values[2];
};
struct MsCliProgressEntry {
    i32 kind;
    u32 values[2];
    TextWord* caption1;
    TextWord* caption2;
    u32 index;
    float rate;  // fraction per second
    float fraction;
    ListLink link;
};
struct MsCliProgress {
    MsCliProgress();
    Array<MsCliProgressEntry*> slots{8};
    ListHead list;
};

// ---- Observable games ------------------------------------------------------------------------------
inline constexpr u32 MS_GAME_NAME_ROOM = 48;
struct MsCliGameSide {
    u32 number;
    u32 flag0;
    u32 flag1;
    u32 emblem[7];
    const char16_t* name;  // in the game's own name storage
};
// A game as windows see it (from the record's second word on).
struct MsCliObservableGame {
    u32 key;
    u32 mapId;
    u32 value;
    u32 values[3];
    u32 sideCount;  // 0..2; sides past it are zero
    MsCliGameSide sides[2];
};
struct MsCliGameRecord {
    u32 key;  // the hash key
    MsCliObservableGame game;
    char16_t names[2 * MS_GAME_NAME_ROOM];
    HashNode node;
};
struct MsCliObservers {
    MsCliObservers();
    ~MsCliObservers();
    Array<MsCliGameRecord*> pending{64};
    HashTable published;
    Array<MsCliGameRecord*> order{64};  // published, in arrival order
};

// ---- Feats -----------------------------------------------------------------------------------------
inline constexpr u32 MS_FEAT_SUB_COUNT = 8;
struct MsCliFeat {
    u32 first;
    u32 value8;
    u32 second;
    u32 index;
    u32 value;
    const char16_t* text;
    u32 subCount;
    const char16_t* subTexts[MS_FEAT_SUB_COUNT];  // unused ones null
    // The texts follow the record in its own block.
};
struct MsCliFeatGroup {
    u32 key;  // (first << 16) | second
    u32 first;
    u32 second;
    Array<MsCliFeat*> entries{64};
    u32 completedMs;  // 0: never
    u32 complete;
    HashNode node;
};
struct MsCliFeats {
    MsCliFeats();
    ~MsCliFeats();
    HashTable groups;
};

// ---- Tournaments ----------------------------------------------------------------------------------
// Tournament indexes and game indexes past these are refused: the wire allows u32 and u16.
inline constexpr u32 MS_TOURNAMENT_LIMIT = 4096;
inline constexpr u32 MS_TOURNAMENT_GAME_LIMIT = 1024;
enum : u32 {
    MS_TOURNAMENT_NOTICE_SHOWN = 1u << 1,
};

// A team record of a game's list.
struct MsCliMatchTeam {
    u32 id;
    char16_t name[32];
    char16_t tag[5];
    i32 rank;  // -1 for none
    u32 values[12];
    u32 numbers[3];
    u32 position;  // from 1 in its game's list
    u32 last;
};
struct MsCliTournamentGame {
    u32 requestMs;  // 0: never
    u32 value;
    Array<MsCliMatchTeam*> teams{64};
};
// A tournament as windows see it, in the documented word order.
struct MsCliTournament {
    u32 index;
    u32 kind;  // 1: shown in maps of type 4, 0: of type 15
    u32 nameText;
    u32 value3;
    u32 values4[2];
    u32 startOffset;  // seconds after the base
    u32 values7[2];
    u32 number1;
    u32 formatKind;
    u32 number2;
    u32 values12[6];
    u32 value18;
    u32 value19;
    u32 value20;
    u32 state;  // 1, 2, 3 select the notice text
    Array<MsCliTournamentGame*> games{64};
    u32 baseSeconds;
};
struct MsCliTournamentTeam {
    u32 key;  // tournament index
    u32 value;
    u32 state;
    char16_t name[32];
};
struct MsCliTournamentList {
    Array<MsCliTournament*> records{64};
    u32 used = 0;
};
struct MsCliTournaments {
    MsCliTournamentList a;
    MsCliTournamentList b;
    MsCliTournamentList* current = &a;
    MsCliTournamentList* filling = &a;
    u32 flags = 0;
    Array<MsCliTournamentTeam> teams{64};
    Array<MsCliMatchTeam*> pending{64};
};

// ---- Party and team table, scores ------------------------------------------------------------------
enum : u32 {
    MS_PARTY_GROUP = 1u << 0,
    MS_PARTY_GUILD = 1u << 1,
    MS_PARTY_EMBLEM = 1u << 2,
};
struct MsCliPartyGroup {
    u32 rank;
    u32 rating;
    char16_t name[20];
};
struct MsCliPartyGuild {
    u32 rank;
    u32 rating;
    u32 emblem[7];
    char16_t name[32];
    char16_t tag[5];
};
struct MsCliPartyRecord {
    u32 teamKey;
    u32 party;
    u32 kind;
    u32 colour;
    i32 territory;
    char16_t name[20];
    MsCliPartyGroup* group;
    MsCliPartyGuild* guild;
    HashNode node;
};
struct MsCliTeams {
    MsCliTeams();
    ~MsCliTeams();
    u32 count = 0;
    Array<MsCliPartyRecord*> parties{64};
    HashTable byKey;  // its entries ring keeps insertion order
};

enum : u32 {
    MS_SCORE_TIMER = 1u << 1,
    MS_SCORE_RUNNING = 1u << 3,
};
struct MsCliScore {
    u32 flags;
    u32 limit;  // ms; 0 counts up
    TextWord* caption1;
    u32 value1;
    TextWord* caption2;
    u32 value2;
    u32 byte1;
    u32 byte2;
    u32 time;  // running: the tick at which the timer stood at 0; else the elapsed ms
};
struct MsCliScores {
    Array<MsCliScore*> entries{8};
};
