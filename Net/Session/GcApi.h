// The session layer: the client's single front door to the authentication and game servers.
// Callers make requests through the operations below; each request runs in one pending queue, one
// at a time, and its outcome comes back as a group-30 event (key 0) to the session task, the task
// that called GcStartup. Every operation runs on the session task.
#pragma once
#include <cstddef>
#include "Base/rtl/Types.h"

struct MsgConn;

// ---- Servers, states, results ------------------------------------------------------------------
inline constexpr u32 GC_SERVER_GAME = 0;
inline constexpr u32 GC_SERVER_AUTH = 3;
inline constexpr i32 GC_PROTOCOL_GAME = 0;
inline constexpr i32 GC_PROTOCOL_AUTH = 3;

enum : u32 {
    GC_STATE_START = 0,
    GC_STATE_DONE = 1,
    GC_STATE_WAIT_CONNECTION = 2,
    GC_STATE_WAIT_REPLY = 3,
};

enum : u32 {
    GC_RESULT_OK = 0,
    GC_RESULT_CANCELLED = 1,
    GC_RESULT_GAME_CONNECT_FAILED = 5,
    GC_RESULT_CONNECTION_LOST = 7,
    GC_RESULT_LIST_OVERFLOW = 10,
    GC_RESULT_STATUS_CHANGE = 14,
    GC_RESULT_NO_SERVER = 26,
    GC_RESULT_NO_CONNECTION = 58,
    // Portal outcomes reported through event 14.
    GC_RESULT_PORTAL_REFUSED = 242,  // the portal's 42
    GC_RESULT_PORTAL_UNKNOWN = 243,
    GC_RESULT_PORTAL_NO_ACCOUNT = 244,
    GC_RESULT_PORTAL_MANY_ACCOUNTS = 245,
};

// Kind words: bits 0-15 the kind number, bit 31 always, bit 30 the game-server family, bit 28 set by
// a request whose completion changes the session status.
inline constexpr u32 GC_KIND_ALWAYS = 0x80000000u;
inline constexpr u32 GC_KIND_GAME_FAMILY = 0x40000000u;
inline constexpr u32 GC_KIND_CLOSE_GAME = 0x20000000u;  // in a cancel mask: close the game connection
inline constexpr u32 GC_KIND_STATUS = 0x10000000u;
inline constexpr u32 GC_CANCEL_ALL = 0xDFFFFFFFu;           // every request, game connection kept
inline constexpr u32 GC_CANCEL_EVERYTHING = 0xFFFFFFFFu;    // also closes the game connection

// ---- Events (group 30, key 0, to the session task) ---------------------------------------------
enum : u32 {
    GC_EVENT_CONNECT_FAILED = 4,  // connection-layer events 4..9
    GC_EVENT_CONNECTED = 5,
    GC_EVENT_CLOSED = 6,
    GC_EVENT_RELEASE = 7,
    GC_EVENT_DATA = 8,
    GC_EVENT_LOOKUP_DONE = 9,

    GC_NOTICE_GREETING = 10,        // 4
    GC_EVENT_ACCOUNT_CREATED = 13,  // 184
    GC_EVENT_LOGIN = 14,            // 336
    GC_NOTICE_LOGIN_VALUE = 15,     // 4
    GC_EVENT_ACCOUNT_RENAMED = 16,  // 260
    GC_EVENT_VALIDATION = 17,       // 4
    GC_EVENT_NAME_CHECKED = 18,     // 132
    GC_EVENT_PASSWORD_CHANGED = 19, // 132
    GC_EVENT_ACCOUNT_PREFS = 21,    // 4
    GC_EVENT_ACCOUNT_DETAILS_SET = 23,  // 4
    GC_EVENT_ACCOUNT_DETAILS = 24,  // 380
    GC_NOTICE_FEATURES = 26,        // 0
    GC_EVENT_DISTRICT_COUNTS = 27,  // 64
    GC_EVENT_MISSION_SERVER = 29,   // 84
    GC_EVENT_GAME_CONNECTED = 30,   // 48
    GC_NOTICE_GAME_CLOSED = 31,     // 4
    GC_EVENT_CHARACTER_DELETED = 33,   // 44
    GC_EVENT_CHARACTER_SELECTED = 35,  // 88
    GC_EVENT_CHARACTER_CREATED = 36,   // 112
    GC_EVENT_CHARACTER_RENAMED = 37,   // 84
    GC_EVENT_FRIEND = 38,           // 88 (request completion and notice)
    GC_NOTICE_40 = 40,              // 56
    GC_NOTICE_41 = 41,              // 56
    GC_EVENT_SESSION_STATUS = 43,   // 4
    GC_NOTICE_44 = 44,              // 84
    GC_NOTICE_45 = 45,              // 4 + 40 + text
    GC_NOTICE_46 = 46,              // 2056
    GC_NOTICE_LIST_ENTRY = 48,      // 16
    GC_NOTICE_LIST_COUNT = 50,      // 4
    GC_NOTICE_FILE10 = 51,          // 0
    GC_EVENT_STORE = 55,            // 4 or 8
    GC_EVENT_STORE_CATALOGUE = 56,  // 10768
    GC_EVENT_STORE_PAYMENT = 59,    // 36
    GC_EVENT_STORE_QUOTE = 60,      // 168
    GC_EVENT_STORE_CLOSED = 62,     // 4
    GC_NOTICE_PING = 162,           // 0
    GC_EVENT_STORE_PHONE_QUERY = 190,  // 92
    GC_EVENT_CODE_SENT = 191,       // 4
    GC_EVENT_KIND37 = 193,          // 8
    GC_EVENT_STORE_PHONE = 201,     // 36
    GC_EVENT_CHARACTER_RENAMED_PAID = 203,  // 84
    GC_NOTICE_PORTAL_VALUE = 205,   // 4
};

// ---- Records -------------------------------------------------------------------------------------
inline constexpr u32 GC_ACCOUNT_NAME_UNITS = 64;
inline constexpr u32 GC_CHARACTER_NAME_UNITS = 20;
inline constexpr u32 GC_PASSWORD_UNITS = 100;
inline constexpr u32 GC_ACCOUNT_PREFS_MAX = 1024;
inline constexpr u32 GC_APPEARANCE_MAX = 64;
inline constexpr u32 GC_PING_SAMPLES = 10;
inline constexpr u32 GC_PING_MAX_MS = 5000;

// One entry of the character list (132 bytes).
struct GcCharacterEntry {
    u32 status;
    u32 appearanceLength;
    u8 record[16];
    char16_t name[20];
    u8 appearance[64];
    u32 value;
};
static_assert(sizeof(GcCharacterEntry) == 132);

// The records that authentication messages 16 and 18 fill (624 bytes), keyed by 16 bytes.
struct GcListEntry {
    u8 key[16];
    u32 value;
    u32 reserved;
    u64 fileTime;
    char16_t name1[20];
    char16_t name2[20];
    char16_t text[256];
};
static_assert(sizeof(GcListEntry) == 624);

// Event 14: the login result (also posted by the portal with only result and portal flag).
struct GcLoginRecord {
    u32 result;
    char16_t account[64];     // lower-cased
    char16_t character[20];
    char16_t secondName[20];
    u8 address[24];           // S8
    u32 territory;            // S17 or S8
    u32 portal;               // 1 when the portal reported the result
    u32 loginValue;           // S20
    u32 accountWord1;         // S17
    u32 accountWord2;
    u8 accountRecord[16];
    u8 characterRecord[16];
    u8 blocks[16];            // the two 8-byte blocks of S17
    u32 loginByte;            // the u8 field of S17
    u32 characterSlots;
    u32 s27Value1;
    u32 s27Value2;
    u32 hasS34;
    u8 s34[12];
};
static_assert(sizeof(GcLoginRecord) == 336);
static_assert(offsetof(GcLoginRecord, territory) == 236);
static_assert(offsetof(GcLoginRecord, characterSlots) == 308);
static_assert(offsetof(GcLoginRecord, s34) == 324);

// Event 13: account created (184 bytes).
struct GcAccountCreatedRecord {
    u32 result;
    u32 accountWord1;
    u32 accountWord2;
    u8 blocks[16];
    char16_t text[64];  // S4's text
    u8 address[24];
    u32 territory;
};
static_assert(sizeof(GcAccountCreatedRecord) == 184);

// Event 35: character selected (88 bytes).
struct GcCharacterSelectedRecord {
    u32 result;
    char16_t character[20];
    u8 characterRecord[16];
    u8 address[24];
    u32 territory;
};
static_assert(sizeof(GcCharacterSelectedRecord) == 88);

// Event 29: mission server (84 bytes).
struct GcMissionServerRecord {
    u32 result;
    u32 mode;
    u32 second;
    u32 third;
    u32 territory;
    u32 last;
    u8 record1[16];
    u8 record2[16];
    u8 address[24];
    u32 serverValue;
};
static_assert(sizeof(GcMissionServerRecord) == 84);

// Event 30: game connection (48 bytes).
struct GcGameConnectedRecord {
    u32 result;
    u32 value1;
    u32 value2;
    u8 address[24];
    u32 value3;
    u32 value4;
    u32 value5;
};
static_assert(sizeof(GcGameConnectedRecord) == 48);

// Event 27: district counts (64 bytes): the three request values, eleven counts and the total.
struct GcDistrictCountsRecord {
    u32 result;
    u32 values[3];
    u32 counts[11];
    u32 total;
};
static_assert(sizeof(GcDistrictCountsRecord) == 64);

// Event 56: store catalogue (10,768 bytes): up to 128 entries in parallel tables.
inline constexpr u32 GC_CATALOGUE_MAX = 128;
struct GcCatalogueRecord {
    u32 result;
    u32 value1;
    u32 value2;
    u32 count;
    u32 ids[128];
    u8 records1[128][16];
    u8 records2[128][16];
    u8 records3[128][16];
    char16_t texts[128][16];
};
static_assert(sizeof(GcCatalogueRecord) == 10768);

// Event 60: store quote (168 bytes).
struct GcQuoteRecord {
    u32 result;
    u32 count;
    u32 array1[16];
    u32 array2[16];
    u32 values[8];  // S30; the sixth is a float stored negated
};
static_assert(sizeof(GcQuoteRecord) == 168);

// Notice 46 (2,056 bytes): two values and two texts.
struct GcNotice46Record {
    u32 value1;
    u32 value2;
    char16_t text1[512];
    char16_t text2[512];
};
static_assert(sizeof(GcNotice46Record) == 2056);

// ---- Start-up and the queue --------------------------------------------------------------------
// `port`: the default TCP port of the authentication and game servers.
void GcStartup(u32 port);
void GcShutdown();
bool GcIsStarted();
void GcPumpRequests();
// Marks matching requests cancelled (result 1): (mask & 0xFFFF0000 & kind) != 0, or equal low 16
// bits. Bit 29 also closes the game connection. They complete at the next pump.
void GcCancelRequests(u32 mask);
void GcCancelRequest(u32 kind);  // then pumps

// ---- Login and the account ---------------------------------------------------------------------
// Null texts are "not given".
void GcLogin(const char16_t* account, const char16_t* password, const char16_t* character,
             const char16_t* secondName, bool usePortal);
void GcLoginRepeat();
void GcResetSession();
void GcCreateAccount(const char16_t* account, const char16_t* password, const char16_t* text);

i32 GcGetAuthStatus();               // 0 ready, -1 connecting, else 26 or 58
bool GcIsAuthConnected();            // GcGetAuthStatus() == 0
i32 GcGetAuthGreeting(i32* out);     // -1 until the first greeting
i32 GcGetFile10State();              // -1 until the first transfer of archive file 10 ended
void GcGetAccountName(char16_t* out, u32 capacity);
u32 GcGetCharacterCount();
bool GcGetCharacterEntry(u32 index, GcCharacterEntry* out);
void GcGetCharacterByName(const char16_t* name, GcCharacterEntry* out);  // null: the selected one
void GcGetSelectedCharacter(char16_t* out, u32 capacity);
u32 GcGetAccountFeature(u32 id);
i32 GcGetHomeTerritory();
i32 GcGetTerritory();
void GcSetTerritory(i32 territory);  // -3 keeps the territory
u32 GcGetCharacterSlots();
void GcAddCharacterSlot();
void GcSetLanguage(u32 id);  // ignored unless id < 11 and different
u32 GcGetLanguage();
u32 GcGetAccountKind();      // the login value of S20
// Copies the stored account preference record into `out` (capacity bytes) and returns its size; a
// failed check when it was never received.
u32 GcGetAccountPrefs(void* out, u32 capacity);
i32 GcGetAccountPrefsState();  // -1 unknown, 0 current, else the failed store's result
// 1: stored (request queued) or unchanged; 0: state unknown, nothing sent. size > 1024: failed check.
u32 GcSetAccountPrefs(u32 size, const void* data);
bool GcGetListEntry(const u8* key16, GcListEntry* out);
void GcGetPing(u32* outLatest, u32* outAverage);
u32 GcIsPlaying();
void GcFlushConnections();
i32 GcSetPlayerStatus(u32 status);
i32 GcSendLoginOption(u8 value);
void GcSendAuthText(const char16_t* text);
void GcSetLoginFlags(u32 value);
u32 GcGetLoginFlags();
// The player accepted the agreement of this version: kept (no message carries it) and 0 while the
// authentication connection is ready; otherwise the connection status, nothing kept.
i32 GcAcceptEula(u32 version);
u32 GcGetAcceptedEula();  // 0 until accepted
void GcCountRenameUsed();
u32 GcGetRenamesUsed();

// ---- Request kinds -----------------------------------------------------------------------------
void GcChangeAccountName(const char16_t* newName, const char16_t* password);  // kind 2
void GcRequestValidation();                                                    // kind 3
void GcCheckAccountName(const char16_t* name);                                 // kind 4
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);  // kind 5
void GcSetAccountDetails(const char16_t* const texts[7]);                      // kind 9
void GcGetAccountDetails();                                                    // kind 10
void GcDeleteCharacter(const char16_t* name);                                  // kind 12
void GcRequestDistrictCounts(u32 value1, u32 value2, u32 value3);              // kind 14
void GcRequestMissionServer(u32 mode, u32 second, u32 third, i32 territory,
                            const char16_t* character, const u8* record1, const u8* record2,
                            u32 last);                                         // kind 15
void GcRequestGameServer();                                                    // kind 15
void GcConnectGameServer(u32 value1, u32 value2, const u8* address24, u32 value3, u32 value4,
                         u32 value5);                                          // kind 16
void GcSelectCharacter(const char16_t* name);                                  // kind 17
// Kind 18 also uploads a listed character's summary: its entry then takes only the summary.
void GcCreateCharacter(const char16_t* name, const u8* record16, u32 length,
                       const void* appearance);                                // kind 18
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);      // kind 19, C42
void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName);  // kind 19, C55
void GcFriendRequest(const char16_t* name, u32 value);                         // kind 22, C12
void GcFriendRequest2(const char16_t* name, const char16_t* secondName, u32 value);  // C26
void GcStoreOpen(u32 value);                                                   // kind 28
void GcStoreGetCatalogue();                                                    // kind 29, C39
void GcStoreGetCatalogueUnlinked();                                            // kind 29, C48
void GcStoreCreateAccount(const u32 values[5], const char16_t* const texts[16]);  // kind 30
void GcStoreLogin(const char16_t* text64, const char16_t* text16);             // kind 31
// kind 32: thirteen texts of 32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10 units; the first is
// replaced by the tail of the card text.
void GcStorePurchase(u32 count1, const u32* array1, u32 count2, const u32* array2,
                     const u32 values[5], const char16_t* const texts[13], const char16_t* card,
                     const char16_t* security);
void GcStorePhonePurchase(u32 value1, u32 value2, u32 value3, const char16_t* text18);  // kind 33
void GcStorePhoneQuery(u32 value1, u32 value2);                                // kind 34
void GcStoreGetQuote(u32 count1, const u32* array1, u32 count2, const u32* array2);  // kind 35
void GcStoreClose();                                                           // kind 36
void GcRequestKind37();                                                        // kind 37, C53
void GcSendCode(const char16_t* code10);                                       // kind 38

// ---- The other parts of the session layer ------------------------------------------------------
#if __has_include("Net/Session/GcConn.h")
#include "Net/Session/GcConn.h"
#endif
#if __has_include("Net/Session/GcAuth.h")
#include "Net/Session/GcAuth.h"
#endif
#if __has_include("Net/Session/GcGame.h")
#include "Net/Session/GcGame.h"
#endif
#if __has_include("Net/Session/GcPortal.h")
#include "Net/Session/GcPortal.h"
#endif
