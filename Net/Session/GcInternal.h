// Declarations shared inside the session layer: the request base class and its queue, the account
// state, and the calls between the request layer, the authentication protocol, the connection
// manager and the game connection. Each section is owned by the sources named in its title; add to
// your own section only.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"

struct EvtTask;
struct MsgConnManager;
struct EvtDispatchState;

// =================================================================================================
// Request layer (GcSession.cpp, GcRequests.cpp)
// =================================================================================================

// Base of every request. Heap-allocated; the pending queue owns it until it completes.
class CGcRequest {
public:
    CGcRequest(u32 kind, u32 server);  // state 0, next serial, appended to the queue tail
    virtual ~CGcRequest();             // unlinks from the queue

    // True to go on to state 2; false to stay in state 0 and be tried again at the next pump. The
    // base makes sure an authentication connection exists or is being made.
    virtual bool Start();
    // Sends the request's message; may set GC_KIND_STATUS.
    virtual void Send() {}
    // Copies the result into the record and posts the completion event.
    virtual void Complete() {}
    // Reply data handed over by authentication messages 4 (text) and 8 (address and territory).
    virtual void OnText(const char16_t* text) {}
    virtual void OnAddress(const u8* address24, u32 territory) {}

    u32 KindNumber() const { return kind & 0xFFFF; }

    CGcRequest* prev = nullptr;
    CGcRequest* next = nullptr;
    u32 kind;
    u32 server;
    u32 state = GC_STATE_START;
    u32 result = 0;
    u32 identity = 0;
    u32 serial;
};

u32 GcNextSerial();
void GcSetSerialForTest(u32 value);  // the next serial is value + 1 (1 after 0xFFFFFFFF)
CGcRequest* GcQueueHead();
u32 GcQueueCount();
// Steps one request; returns when it blocks or has completed (then it is destroyed).
void GcRequestStep(CGcRequest* request);
// The first request with this serial, or null.
CGcRequest* GcFindRequest(u32 serial);
// The request with this serial when it waits in state 3 (and, with kind != 0xFFFFFFFF, has that kind
// number); else null. Reply handlers act only on what this returns.
CGcRequest* GcFindWaiting(u32 serial, u32 kindNumber = 0xFFFFFFFF);
// Authentication message 3, game message 10: finishes a waiting request -> whether result == 0.
bool GcCompleteRequest(u32 serial, u32 result);
// Makes sure an authentication connection exists or is being made (set 1 keeps the current set).
void GcEnsureAuthConnection(u32 serverSet);
// Server status: 0 ready (identity = connection key), -1 in progress, else a failure code.
i32 GcServerStatus(u32 server, u32* outIdentity);

// ---- Events ----
EvtTask* GcGetSessionTask();
bool GcPostEvent(u32 type, const void* data, u32 size);
void GcPostSessionStatus();
// A login result with only the result and the portal flag (portal outcomes).
void GcPostLoginResult(u32 result, bool portal);

// ---- Account state ----
struct GcAccountState {
    char16_t typedAccount[64];
    char16_t account[64];  // as confirmed by the server
    char16_t password[101];
    char16_t character[20];  // selected
    char16_t secondName[20];
    u8 digest[20];
    i32 homeTerritory = -1;
    i32 territory = -1;
    u8 accountRecord[16];
    u8 characterRecord[16];
    u32 accountWord1;
    u32 accountWord2;
    u32 characterSlots;
    u32 loginValue;
    u32 language;
    i32 greeting = -1;
    i32 greetingStatus = -1;
    i32 file10State = -1;
    u8 prefs[GC_ACCOUNT_PREFS_MAX];
    u32 prefsSize;
    i32 prefsState = -1;
    u32 ping[GC_PING_SAMPLES];
    u32 loginFlags;
    u32 renamesUsed;
    u32 acceptedEula;
    char16_t details[7][32];  // S5's texts, bounded to their fields
};
GcAccountState* GcGetAccountState();
void GcClearAccountState();
// Finds the entry of that name; with `append`, appends a zero-filled entry when absent.
GcCharacterEntry* GcFindCharacter(const char16_t* name, bool append);
void GcReplaceFeatures(const u32* entries, u32 count);
void GcClearPingHistory();
void GcAddPingSample(u32 ms);  // game message 13
void GcAddListEntry(const GcListEntry& entry);
u32 GcGetListCount();
// The account preference record as the login delivered it (S22): state 0.
void GcSetStoredPrefs(const void* data, u32 size);
// Every message of the request layer goes out here (the authentication connection).
void GcSessionSend(const uptr* slots, u32 count);

// ---- Hooks for the other session sources ----
MsgConnManager* GcGetFlushManager();
// Greeting (S1): stores the value with status 0 and posts notice 10.
void GcSetGreeting(u32 value);
void GcSetFile10State(i32 state);
// Portal token arrived: makes the login request (kind 1) with the portal mark and pumps.
void GcLoginWithPortalToken(const u8* userId16, const u8* token16, bool noCharacter,
                            const char16_t* character);
// Notice 46 (authentication 13 and 19, game 14).
void GcPostNotice46(u32 value1, u32 value2, const char16_t* text1, const char16_t* text2);

// The handler for every authentication server message that feeds requests and account state:
// S2, S3, S4, S5, S7, S8, S9, S10, S11, S12, S13, S16, S17 (its request part), S18, S19, S20, S22,
// S24, S26, S27, S28, S29, S30, S31, S32, S33, S34, S35, S36, S38. Returns 0 to refuse (S31 whose
// count differs from its array). S17's handler calls it first, then does the per-connection part.
i32 GcSessionMessage(const MsgRecvEntry* entry, void* context, const void* message);

// Bounded reader over a decoded message (the layout's structure: code word first, u32 per integer
// field, blocks inline, texts in their full room, counted arrays as count word and full room).
struct GcMsgReader {
    const u8* pos;
    const u8* end;
    bool error = false;
    GcMsgReader(const void* message, u32 size);
    u32 U32();
    const u8* Block(u32 n);
    const char16_t* Text(u32 units);  // the text's room; terminated inside it
    // Count word and the room of `most` elements of `elementBytes`; the count is capped to `most`.
    const u8* Array(u32 most, u32 elementBytes, u32* outCount);
};
u32 GcMsgSize(const MsgRecvEntry* entry);  // decoded size of a layout

// Test hooks: a replacement for the authentication send (captures what would go out) and for the
// server status (null restores the real ones).
using GcSendHook = void (*)(const uptr* slots, u32 count);
void GcSetSendHookForTest(GcSendHook hook);
using GcStatusHook = i32 (*)(u32 server, u32* outIdentity);
void GcSetStatusHookForTest(GcStatusHook hook);
void GcSetSessionTaskForTest(EvtTask* task);
using GcEventHook = void (*)(u32 type, const void* data, u32 size);
void GcSetEventHookForTest(GcEventHook hook);  // receives every event instead of the task
void GcResetForTest();  // destroys every request, clears the account state

// =================================================================================================
// Authentication protocol (GcAuth*.cpp) — provides:
// =================================================================================================
void GcAuthStart();  // registers the protocol-3 tables, opens archive file 10
void GcAuthStop();   // unregisters them, closes archive file 10
// A collected file-10 transfer {u32 unpacked size, u32 CRC-32, stream} from the server, checked
// and written to the archive; false leaves file 10 as it was.
bool GcAuthStoreFile10(const u8* data, u32 length);
void GcAuthSend(const uptr* slots, u32 slotCount);  // on the current connection
bool GcAuthGetCurrent(u32* outKey);   // a current connection exists -> its connection key
u32 GcAuthWaitingCount();             // new connections still waiting for their greeting
u32 GcAuthGetNonce();                 // the current connection's greeting nonce
bool GcAuthPasswordFlag();            // the last greeting asked for the password (C18)
bool GcAuthIsLoggedIn();              // the current connection is logged in
void GcAuthLogout();                  // sends C13 with 0 and clears the logged-in flag
bool GcAuthReadRememberedAddress(u8* out24);  // false (zeros) when none or too old
// A connection record around `conn` as a newly connected server gets it (waiting for its greeting),
// without a socket: the context for MsgConnReceive. The reset releases every record (destroying its
// connection) and forgets the last greeting's password flag.
void* GcAuthAttachForTest(MsgConn* conn);
void GcAuthResetForTest();

// =================================================================================================
// Connection manager, registry, game connection, portal (GcConn*.cpp, GcGame*.cpp, GcPortal*.cpp)
// — provides:
// =================================================================================================
void GcConnStart(EvtTask* task, u32 port);  // task, port, generator seed, current set 1
void GcConnStop();             // closes the registry's sockets, stops the manager (shut-down 3)
void GcRegistryDestroyAll();   // every server record gets its release call (shut-down 5)
void GcConnWaitDrained();      // outstanding records and lookups (shut-down 6)
bool GcAuthConnect(u32 serverSet, const u8* remembered24);
i32 GcConnStatus();
void GcConnCloseProtocol(i32 protocol);
void GcSessionEvent(EvtDispatchState* state, const void* payload);  // group 30, priority 1
// Socket ownership: the registry frees every connected socket right after the protocol callback's
// release call (type 3); protocols destroy their MsgConn with freeSocket = false.

void GcGameStart();  // registers the game-session tables on protocol 0
void GcGameStop();
i32 GcGameGetStatus();
u32 GcGameGetPendingSerial();
// Pending serial must be 0 (failed check); sets it, the game status 0, and connects. Every end of
// the attempt must clear the pending serial again (failed, released, and also a socket refused on
// connecting because the status was no longer 0), or every later connect request waits in state 0.
void GcGameBeginConnect(u32 serial, const u8* address24, const u8* opening, u32 length);
void GcGameClose();
MsgConn* GcGetGameConnection();

bool PortalLoad(const char16_t* text);  // false: not available
bool GcPortalIsLoaded();
void GcPortalStartCleanup();  // shut-down 4, when loaded
void GcPortalUnload();        // shut-down 8, when loaded
// Registers the notification procedure and calls the portal login with the language text.
void GcPortalLogin(const char16_t* account, const char16_t* password, const char16_t* character,
                   bool noCharacter);
// Asks for a new game token for the game account already chosen.
void GcPortalRequestToken(const char16_t* character, bool noCharacter);
void GcPortalCancelLogin();
