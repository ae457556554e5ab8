// The request queue and its pump, start-up and shut-down, and the session-wide account state.
#include <algorithm>
#include <cstring>
#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Session/GcInternal.h"
#include "Os/Evt.h"
#include "Os/Param.h"

namespace {

// A doubly linked list threaded through the requests themselves: the CGcRequest constructor
// appends and the destructor unlinks. Both ends are null when count is 0. GcPumpRequests steps
// only the head, so later requests wait behind it.
struct Queue {
    CGcRequest* head = nullptr;
    CGcRequest* tail = nullptr;
    u32 count = 0;
};

Queue s_queue;
// Holds the last serial handed out; GcNextSerial advances it before returning.
u32 s_serial = 0;
EvtTask* s_task = nullptr;
MsgConnManager* s_flush = nullptr;
bool s_started = false;
bool s_pumping = false;
bool s_pumpAgain = false;
// A set hook replaces the real path: s_sendHook stands in for GcAuthSend and s_eventHook for the
// task's event queue. s_statusHook answers GcServerStatus and also stops GcEnsureAuthConnection
// from connecting.
GcSendHook s_sendHook = nullptr;
GcStatusHook s_statusHook = nullptr;
GcEventHook s_eventHook = nullptr;

GcAccountState s_account;
// Becomes true with the first GcSetStoredPrefs, even one of zero bytes; GcGetAccountPrefs asserts
// on it.
bool s_prefsReceived = false;
Array<GcCharacterEntry> s_characters(16);
// Each entry packs an id in the low 16 bits and its value in the high 16, sorted by id. 0x00030005
// is id 5 with value 3.
Array<u32> s_features(16);
Array<GcListEntry> s_list(4);

// A mask with high bits matches a kind that shares one of them; a mask with only a low half needs
// the exact kind number. Mask 0x11 therefore matches kind 0x80000011 through the second test.
bool Matches(u32 mask, u32 kind) {
    // The kind-number comparison applies to masks that name one kind: a family mask such as
    // 0x40000000 must not also catch kind 0 through its empty low half.
    if (mask & 0xFFFF0000u & kind)
        return true;
    return (mask & 0xFFFF0000u) == 0 && (mask & 0xFFFF) == (kind & 0xFFFF);
}

// One pass of the request: true when it completed (and was destroyed).
bool Step(CGcRequest* r) {
    // One call carries the request through as many states as it can, so starting, finding the
    // connection ready and sending may all happen before the first return.
    for (;;) {
        // Tested before the states, so a request cancelled or failed before it was ever sent still
        // gets its Complete call.
        if (r->result != 0 || r->state == GC_STATE_DONE) {
            r->Complete();
            // Must stay ahead of the delete because it reads the request, and after Complete so
            // that the posted status reflects what Complete changed.
            if (r->result == GC_RESULT_STATUS_CHANGE || (r->kind & GC_KIND_STATUS))
                GcPostSessionStatus();
            delete r;
            return true;
        }
        const u32 before = r->state;
        if (r->state == GC_STATE_START) {
            // A false Start leaves the state unchanged, so the next pump calls Start again.
            if (!r->Start())
                return false;
            r->state = GC_STATE_WAIT_CONNECTION;
        } else if (r->state == GC_STATE_WAIT_CONNECTION) {
            u32 identity = 0;
            const i32 status = GcServerStatus(r->server, &identity);
            if (status == 0) {
                // Remembered so that the WAIT_REPLY state can tell this connection from a later
                // one.
                r->identity = identity;
                r->Send();
                // Send may already have moved the request on, for example to DONE; only an
                // untouched state advances to waiting.
                if (r->state == GC_STATE_WAIT_CONNECTION)
                    r->state = GC_STATE_WAIT_REPLY;
            } else if (status == -1) {
                // -1 means the connection is still being made: the request keeps its state and is
                // tried again on the next pump.
                return false;
            } else {
                r->result = u32(status);
            }
        } else if (r->state == GC_STATE_WAIT_REPLY) {
            u32 identity = 0;
            const i32 status = GcServerStatus(r->server, &identity);
            // A ready server with a different identity is a new connection, and the reply was due
            // on the old one.
            if (status == 0 && identity == r->identity)
                return false;
            // Both "ready again" and "connecting again" mean the original connection is gone. Any
            // other status is a specific error and is passed on as the result.
            r->result = (status == 0 || status == -1) ? GC_RESULT_CONNECTION_LOST : u32(status);
        }
        // Each turn has to change the state or set a result, otherwise this loop would never end.
        ASSERT_MSG(r->result != 0 || r->state != before, "Request made no progress");
    }
}

void DestroyAll() {
    // The destructor moves head on, which is what ends the loop. Complete is not called for these
    // requests.
    while (s_queue.head)
        delete s_queue.head;
}

void SortFeatures() {
    std::sort(s_features.begin(), s_features.end(),
              [](u32 a, u32 b) { return (a & 0xFFFF) < (b & 0xFFFF); });
}

}  // namespace

// ---- Requests ----------------------------------------------------------------------------------

CGcRequest::CGcRequest(u32 kindWord, u32 serverId) : kind(kindWord), server(serverId) {
    // The serial is fixed at construction and is the key by which GcFindRequest pairs a server
    // message with its request.
    serial = GcNextSerial();
    prev = s_queue.tail;
    if (s_queue.tail)
        s_queue.tail->next = this;
    else
        s_queue.head = this;
    s_queue.tail = this;
    ++s_queue.count;
}

// Unlinks from any position; a missing neighbour means the list's own end must move instead. Step
// and DestroyAll use delete, so requests must be created with new.
CGcRequest::~CGcRequest() {
    if (prev)
        prev->next = next;
    else
        s_queue.head = next;
    if (next)
        next->prev = prev;
    else
        s_queue.tail = prev;
    --s_queue.count;
}

// Returns true without waiting for the connection; the wait itself happens in Step's
// WAIT_CONNECTION state.
bool CGcRequest::Start() {
    GcEnsureAuthConnection(1);
    return true;
}

void GcEnsureAuthConnection(u32 serverSet) {
    if (s_statusHook)
        return;  // the servers are simulated
    u8 remembered[24];
    GcAuthReadRememberedAddress(remembered);
    GcAuthConnect(serverSet, remembered);
}

u32 GcNextSerial() {
    const u32 before = s_serial++;
    // After 0xFFFFFFFF the increment wraps to 0, which is replaced by 1, so serial 0 is never
    // handed out.
    if (before == 0xFFFFFFFFu)
        s_serial = 1;
    return s_serial;
}

void GcSetSerialForTest(u32 value) { s_serial = value; }
CGcRequest* GcQueueHead() { return s_queue.head; }
u32 GcQueueCount() { return s_queue.count; }

void GcRequestStep(CGcRequest* request) {
    ASSERT(request);
    Step(request);
}

void GcPumpRequests() {
    // Start, Send or Complete can call back into the pump. A nested run could delete the request
    // the outer Step is still using, so it only leaves a note for the outer loop to go round
    // again.
    if (s_pumping) {
        s_pumpAgain = true;
        return;
    }
    s_pumping = true;
    do {
        s_pumpAgain = false;
        // Stops at the first request that has to wait, or when the queue is empty.
        while (s_queue.head && Step(s_queue.head)) {
        }
    } while (s_pumpAgain);
    s_pumping = false;
}

CGcRequest* GcFindRequest(u32 serial) {
    for (CGcRequest* r = s_queue.head; r; r = r->next)
        if (r->serial == serial)
            return r;
    return nullptr;
}

CGcRequest* GcFindWaiting(u32 serial, u32 kindNumber) {
    CGcRequest* r = GcFindRequest(serial);
    // A request that already has a result, such as a cancelled one still in the queue, no longer
    // accepts replies.
    if (!r || r->state != GC_STATE_WAIT_REPLY || r->result != 0)
        return nullptr;
    // 0xFFFFFFFF accepts a request of whatever kind.
    if (kindNumber != 0xFFFFFFFFu && r->KindNumber() != kindNumber)
        return nullptr;
    return r;
}

// Only marks the request; Complete and the delete follow when Step next reaches it, so pointers to
// the request stay usable after this call. Returns true only if the request was waiting and result
// is 0.
bool GcCompleteRequest(u32 serial, u32 result) {
    CGcRequest* r = GcFindWaiting(serial);
    if (!r)
        return false;
    r->state = GC_STATE_DONE;
    r->result = result;
    return result == 0;
}

void GcCancelRequests(u32 mask) {
    for (CGcRequest* r = s_queue.head; r; r = r->next) {
        // Finished requests keep the result they have.
        if (r->state == GC_STATE_DONE || r->result != 0)
            continue;
        // Setting the result is enough: Step then completes the request once it becomes the head.
        if (Matches(mask, r->kind))
            r->result = GC_RESULT_CANCELLED;
    }
    // Runs whether or not a queued request matched the mask.
    if (mask & GC_KIND_CLOSE_GAME)
        GcGameClose();
}

void GcCancelRequest(u32 kind) {
    if (kind == 1 && GcPortalIsLoaded())
        GcPortalCancelLogin();
    // Dropping the high half limits the cancel to one exact kind number, never a whole family.
    GcCancelRequests(kind & 0xFFFF);
    GcPumpRequests();
}

// Returns 0 when the server is ready, -1 while a connection is pending, and otherwise an error
// status that Step stores as the request's result. Without a hook the game server's identity is 0,
// so only its status can end a wait for a reply.
i32 GcServerStatus(u32 server, u32* outIdentity) {
    ASSERT(outIdentity);
    ASSERT(server == GC_SERVER_GAME || server == GC_SERVER_AUTH);
    if (s_statusHook)
        return s_statusHook(server, outIdentity);
    *outIdentity = 0;
    if (server == GC_SERVER_GAME)
        return GcGameGetStatus();
    u32 key = 0;
    if (GcAuthGetCurrent(&key)) {
        *outIdentity = key;
        return 0;
    }
    // No current connection, but at least one attempt is outstanding.
    if (GcAuthWaitingCount() != 0)
        return -1;
    return GcConnStatus();
}

// ---- Events ------------------------------------------------------------------------------------

EvtTask* GcGetSessionTask() { return s_task; }

bool GcPostEvent(u32 type, const void* data, u32 size) {
    if (s_eventHook) {
        s_eventHook(type, data, size);
        return true;
    }
    // Before GcStartup and after GcShutdown there is no task to receive the event, so it is
    // dropped and the caller is told.
    if (!s_task)
        return false;
    return EvtPostEvent(s_task, 0, type, data, size);
}

void GcPostSessionStatus() {
    const u32 playing = GcIsPlaying();
    GcPostEvent(GC_EVENT_SESSION_STATUS, &playing, 4);
}

void GcPostLoginResult(u32 result, bool portal) {
    GcLoginRecord record{};
    record.result = result;
    record.portal = portal ? 1 : 0;
    GcPostEvent(GC_EVENT_LOGIN, &record, sizeof record);
}

void GcPostNotice46(u32 value1, u32 value2, const char16_t* text1, const char16_t* text2) {
    GcNotice46Record record{};
    record.value1 = value1;
    record.value2 = value2;
    // Null texts become empty ones, and the value-initialised record leaves no stray bytes in the
    // posted copy.
    StrCopy(record.text1, text1 ? text1 : u"", 512);
    StrCopy(record.text2, text2 ? text2 : u"", 512);
    GcPostEvent(GC_NOTICE_46, &record, sizeof record);
}

// ---- Sending -----------------------------------------------------------------------------------

void GcSessionSend(const uptr* slots, u32 count) {
    if (s_sendHook)
        s_sendHook(slots, count);
    else
        GcAuthSend(slots, count);
}

void GcSetSendHookForTest(GcSendHook hook) { s_sendHook = hook; }
void GcSetStatusHookForTest(GcStatusHook hook) { s_statusHook = hook; }
void GcSetSessionTaskForTest(EvtTask* task) { s_task = task; }
void GcSetEventHookForTest(GcEventHook hook) { s_eventHook = hook; }

// ---- Start-up and shut-down --------------------------------------------------------------------

void GcStartup(u32 port) {
    ASSERT(!s_started);
    s_task = EvtGetCurrentTask();
    ASSERT(s_task);
    s_flush = MsgConnManagerCreate(0);

    // Exactly one sign-in path is left on: the user's override turns PARAM_NEWAUTH off, and a
    // portal that fails to load switches PARAM_OLDAUTH on in its place.
    if (ParamGetFlag(PARAM_OLDAUTH)) {
        LogPrintA(1, "User override - portal ignored");
        ParamSetFlag(PARAM_NEWAUTH, 0);
    } else {
        if (ParamGetFlag(PARAM_NEWAUTH))
            LogPrintA(1, "User requested Portal");
        const bool loaded = PortalLoad(ParamGetString(PARAM_PORTAL));
        LogPrintA(1, "Portal initialized = %u", loaded ? 1u : 0u);
        if (!loaded) {
            ParamSetFlag(PARAM_OLDAUTH, 1);
            ParamSetFlag(PARAM_NEWAUTH, 0);
            LogPrintA(2, "Portal forced off due to .dll init failure.");
        }
    }

    ParamSetFlag(PARAM_FQDN, 1);
    // Applied after the default above, so PARAM_NOFQDN wins.
    if (ParamGetFlag(PARAM_NOFQDN))
        ParamSetFlag(PARAM_FQDN, 0);

    GcAuthStart();
    GcGameStart();
    GcConnStart(s_task, port);
    EvtRegisterHandler(EVT_GROUP_APP, GcSessionEvent, 1);
    s_started = true;

    // The installation's territory would only choose the server set, and that choice is always set 0.
    u8 remembered[24];
    GcAuthReadRememberedAddress(remembered);
    GcAuthConnect(0, remembered);
}

void GcShutdown() {
    // Makes a second call, or one without a start-up, do nothing.
    if (!s_started)
        return;
    // Requests go first, while the modules they use are still running.
    DestroyAll();
    MsgConnManagerFlushAll(s_flush);
    GcConnStop();
    if (GcPortalIsLoaded())
        GcPortalStartCleanup();
    GcRegistryDestroyAll();
    // Connections must have drained before the authentication and game modules behind them are
    // stopped.
    GcConnWaitDrained();
    GcAuthStop();
    GcGameStop();
    if (GcPortalIsLoaded())
        GcPortalUnload();
    MsgConnManagerDestroy(s_flush);
    s_flush = nullptr;
    EvtUnregisterHandler(EVT_GROUP_APP, GcSessionEvent);
    s_task = nullptr;
    s_started = false;
    // Only the password is wiped here; the other account fields keep their values until
    // GcClearAccountState or a new assignment.
    std::memset(s_account.password, 0, sizeof s_account.password);
}

bool GcIsStarted() { return s_started; }
MsgConnManager* GcGetFlushManager() { return s_flush; }

// Hooks, the serial counter and the started flag are left as they are.
void GcResetForTest() {
    DestroyAll();
    GcClearAccountState();
    s_account = GcAccountState{};
    s_prefsReceived = false;
    s_characters.Clear();
    s_pumping = false;
    s_pumpAgain = false;
}

// ---- Account state -----------------------------------------------------------------------------

GcAccountState* GcGetAccountState() { return &s_account; }

// A partial reset: the selected character, lists and features go, while account name, greeting,
// language and ping samples stay.
void GcClearAccountState() {
    std::memset(s_account.character, 0, sizeof s_account.character);
    std::memset(s_account.characterRecord, 0, sizeof s_account.characterRecord);
    s_list.Clear();
    // -1 stands until GcSetStoredPrefs sets the state to 0.
    s_account.prefsState = -1;
    s_features.Clear();
    s_characters.Clear();
}

// The returned pointer refers to the stored entry itself, so writing through it edits the list.
// With append set, an unknown name yields a new entry that is zero apart from its name.
GcCharacterEntry* GcFindCharacter(const char16_t* name, bool append) {
    ASSERT(name);
    for (GcCharacterEntry& e : s_characters)
        if (StrCmp(e.name, name, GC_CHARACTER_NAME_UNITS) == 0)
            return &e;
    if (!append)
        return nullptr;
    GcCharacterEntry entry{};
    StrCopy(entry.name, name, GC_CHARACTER_NAME_UNITS);
    return &s_characters.Push(entry);
}

void GcReplaceFeatures(const u32* entries, u32 count) {
    s_features.Clear();
    s_features.Append(entries, count);
    // GcGetAccountFeature does a binary search, so the entries must be sorted again after each
    // replacement.
    SortFeatures();
}

void GcClearPingHistory() { std::memset(s_account.ping, 0, sizeof s_account.ping); }

void GcAddPingSample(u32 ms) {
    if (ms > GC_PING_MAX_MS)
        return;
    // The newest sample sits at index 0 and the oldest falls off the end. Source and destination
    // overlap, hence memmove.
    std::memmove(s_account.ping + 1, s_account.ping, sizeof(u32) * (GC_PING_SAMPLES - 1));
    s_account.ping[0] = ms;
    GcPostEvent(GC_NOTICE_PING, nullptr, 0);
}

void GcAddListEntry(const GcListEntry& entry) { s_list.Push(entry); }

void GcSetGreeting(u32 value) {
    s_account.greeting = i32(value);
    s_account.greetingStatus = 0;
    GcPostEvent(GC_NOTICE_GREETING, &value, 4);
}

void GcSetFile10State(i32 state) { s_account.file10State = state; }

void GcSetStoredPrefs(const void* data, u32 size) {
    ASSERT(size <= GC_ACCOUNT_PREFS_MAX);
    // With size 0 the data pointer is never touched.
    if (size)
        std::memcpy(s_account.prefs, data, size);
    s_account.prefsSize = size;
    s_account.prefsState = 0;
    s_prefsReceived = true;
}

// ---- Queries -----------------------------------------------------------------------------------

i32 GcGetAuthStatus() {
    u32 identity;
    return GcServerStatus(GC_SERVER_AUTH, &identity);
}

bool GcIsAuthConnected() { return GcGetAuthStatus() == 0; }

i32 GcGetAuthGreeting(i32* out) {
    ASSERT(out);
    const i32 status = GcGetAuthStatus();
    // The connection status takes precedence: a stored greeting is reported only while the
    // authentication server is ready.
    if (status != 0) {
        *out = -1;
        return status;
    }
    *out = s_account.greeting;
    return s_account.greetingStatus;
}

i32 GcGetFile10State() { return s_account.file10State; }

void GcGetAccountName(char16_t* out, u32 capacity) {
    ASSERT(out && capacity);
    StrCopy(out, s_account.account, capacity);
}

u32 GcGetCharacterCount() { return s_characters.Count(); }

bool GcGetCharacterEntry(u32 index, GcCharacterEntry* out) {
    ASSERT(out);
    if (index >= s_characters.Count()) {
        // A bad index still leaves the caller with a defined, all-zero entry.
        std::memset(out, 0, sizeof *out);
        return false;
    }
    *out = s_characters[index];
    return true;
}

void GcGetCharacterByName(const char16_t* name, GcCharacterEntry* out) {
    ASSERT(out);
    std::memset(out, 0, sizeof *out);
    // Null selects the current character. If the name is not in the list, the output stays all
    // zero.
    if (!name)
        name = s_account.character;
    if (const GcCharacterEntry* e = GcFindCharacter(name, false))
        *out = *e;
}

void GcGetSelectedCharacter(char16_t* out, u32 capacity) {
    ASSERT(out && capacity);
    StrCopy(out, s_account.character, capacity);
}

// Binary search over the half-open range lo to hi. With ids 2, 5 and 9, a search for 9 tests 5,
// sets lo to 2 and finds it. An absent id gives 0, the same as an id stored with value 0.
u32 GcGetAccountFeature(u32 id) {
    u32 lo = 0, hi = s_features.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        const u32 midId = s_features[mid] & 0xFFFF;
        if (midId == (id & 0xFFFF))
            return s_features[mid] >> 16;
        if (midId < (id & 0xFFFF))
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

i32 GcGetHomeTerritory() { return s_account.homeTerritory; }
i32 GcGetTerritory() { return s_account.territory; }
void GcSetTerritory(i32 territory) {
    if (territory != -3)
        s_account.territory = territory;
}
u32 GcGetCharacterSlots() { return s_account.characterSlots; }
void GcAddCharacterSlot() { ++s_account.characterSlots; }

void GcSetLanguage(u32 id) {
    if (id >= 11 || id == s_account.language)
        return;
    s_account.language = id;
    // The choice is stored in either case, but sent only while the authentication server is ready.
    if (GcGetAuthStatus() == 0) {
        const uptr slots[] = {22, id};
        GcSessionSend(slots, 2);
    }
}

u32 GcGetLanguage() { return s_account.language; }
u32 GcGetAccountKind() { return s_account.loginValue; }

u32 GcGetAccountPrefs(void* out, u32 capacity) {
    ASSERT_MSG(s_prefsReceived, "Account preferences never received");
    ASSERT(out || s_account.prefsSize == 0);
    ASSERT(capacity >= s_account.prefsSize);
    if (s_account.prefsSize)
        std::memcpy(out, s_account.prefs, s_account.prefsSize);
    return s_account.prefsSize;
}

i32 GcGetAccountPrefsState() { return s_account.prefsState; }

// Returns the first entry whose 16 key bytes match; on failure the output is left untouched.
bool GcGetListEntry(const u8* key16, GcListEntry* out) {
    ASSERT(key16);
    ASSERT(out);
    for (const GcListEntry& e : s_list) {
        if (std::memcmp(e.key, key16, 16) == 0) {
            *out = e;
            return true;
        }
    }
    return false;
}

u32 GcGetListCount() { return s_list.Count(); }

void GcGetPing(u32* outLatest, u32* outAverage) {
    u32 sum = 0, n = 0;
    // A zero slot ends the run of samples. With 40, 60, 0 the latest is 40 and the average (40 +
    // 60) / 2 = 50; with no samples both are 0.
    while (n < GC_PING_SAMPLES && s_account.ping[n]) {
        sum += s_account.ping[n];
        ++n;
    }
    if (outLatest)
        *outLatest = s_account.ping[0];
    if (outAverage)
        *outAverage = n ? sum / n : 0;
}

u32 GcIsPlaying() {
    // A selected character alone is not enough; the login must also stand.
    if (!s_account.character[0])
        return 0;
    return GcAuthIsLoggedIn() ? 1 : 0;
}

void GcFlushConnections() {
    // The manager exists only between start-up and shut-down, and it is flushed only once its time
    // has run out.
    if (s_flush && MsgConnManagerTimeToFlush(s_flush) <= 0)
        MsgConnManagerFlushAll(s_flush);
}

i32 GcSetPlayerStatus(u32 status) {
    const i32 ready = GcGetAuthStatus();
    // The returned status doubles as the outcome: 0 means the message was passed on, anything else
    // that nothing was sent.
    if (ready == 0) {
        const uptr slots[] = {14, status};
        GcSessionSend(slots, 2);
    }
    return ready;
}

i32 GcSendLoginOption(u8 value) {
    const i32 ready = GcGetAuthStatus();
    if (ready == 0) {
        const uptr slots[] = {38, value};
        GcSessionSend(slots, 2);
    }
    return ready;
}

void GcSendAuthText(const char16_t* text) {
    if (GcGetAuthStatus() != 0)
        return;
    char16_t bounded[256];
    StrCopy(bounded, text ? text : u"", 256);
    // The slot carries a pointer to a local buffer, so the sender must be finished with the text
    // before this function returns.
    const uptr slots[] = {17, uptr(bounded)};
    GcSessionSend(slots, 2);
}

void GcSetLoginFlags(u32 value) { s_account.loginFlags = value; }
u32 GcGetLoginFlags() { return s_account.loginFlags; }

i32 GcAcceptEula(u32 version) {
    const i32 status = GcGetAuthStatus();
    // The version is recorded only while the authentication server is ready; otherwise the old one
    // stays and the status goes back to the caller.
    if (status != 0)
        return status;
    s_account.acceptedEula = version;
    LogPrintA(1, "Agreement version %u accepted", version);
    return 0;
}

u32 GcGetAcceptedEula() { return s_account.acceptedEula; }
void GcCountRenameUsed() { ++s_account.renamesUsed; }
u32 GcGetRenamesUsed() { return s_account.renamesUsed; }
