// The authentication protocol on the client's side: the per-connection records, the greeting that
// makes a connection current, the keep-alive, the once-per-connection reports after the first
// login reply, and the transfer of archive file 10. Everything runs on the session task.
#include "Net/Session/GcAuth.h"

#include <cstring>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/ExeTime.h"
#include "Os/OsIdentity.h"
#include "Os/OsSystem.h"
#include "Os/Param.h"

namespace {

// Two groups of bits live here. WAITING and LOGGED_IN follow the connection's state and are
// cleared again, and each change of WAITING must be paired with a change of AuthState::waiting.
// The two SENT bits are set once and stay until the record is deleted, so a second login reply on
// the same connection does not repeat C15 or C19.
enum : u32 {
    FLAG_WAITING = 1,       // waiting for the greeting
    FLAG_SYSTEM_SENT = 2,   // C15 sent
    FLAG_LOGGED_IN = 4,
    FLAG_VERSION_SENT = 8,  // C19 sent
};

// Largest collected form of file 10: the header and a stream no longer than the unpacked data.
constexpr u32 FILE10_COLLECT_MAX = 8 + GC_FILE10_MAX;

// One record per accepted connection. The same pointer sits in AuthState::conns and in the
// registry's slot word, so it must outlive a mere loss of the connection: Lost only changes its
// state, and Release removes and deletes it.
struct AuthConn {
    u32 key = 0;
    ExeIoSocket* socket = nullptr;
    // Owned by the record; Release destroys it before deleting the record.
    MsgConn* conn = nullptr;
    u32 nonce = 0;
    u32 flags = 0;
    std::vector<u8> chunks;
    bool overflow = false;  // more file-10 data than any valid transfer holds
};

struct AuthState {
    std::vector<AuthConn*> conns;
    // Null or an entry of conns, not owned. The first greeting that finds it null claims it, and
    // Lost clears it.
    AuthConn* current = nullptr;
    // Number of records with FLAG_WAITING set, kept by hand wherever the flag changes.
    u32 waiting = 0;
    bool passwordFlag = false;
    bool keepAliveArmed = false;
    bool registered = false;
    // Read handle opened by GcAuthStart and used up by the first checksum; null afterwards.
    HFile file10 = nullptr;
    bool file10CrcKnown = false;
    u32 file10Crc = 0;
    bool machineIdKnown = false;
    u8 machineId[16] = {};
    u32 (*secondsClock)() = nullptr;
};

// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
AuthState& S() {
    static AuthState state;
    return state;
}

u32 NowSeconds() {
    return S().secondsClock ? S().secondsClock() : TimeGetSeconds();
}

// Slot 0 is the message code, and the rest follow the layout's fields: numbers by value, strings
// and blocks as pointers. Without a record or a connection the message is dropped silently, which
// lets callers pass a null current.
void SendOn(AuthConn* rec, const uptr* slots, u32 count) {
    if (rec && rec->conn)
        MsgConnSendArgs(rec->conn, slots, count);
}

// ---- Archive file 2: machine id and remembered address ----

bool ReadArchiveStream(u32 id, u32 stream, std::vector<u8>* out) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    u32 error = 0;
    HFile file = FileOpen(name, FILE_READ, &error);
    if (!file)
        return false;
    u32 size = 0;
    const void* data = FileReadData(file, &size);
    // The bytes are copied out because the buffer goes back to the file layer just below.
    if (data)
        out->assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
    FileFreeData(file, data);
    HandleClose(file);
    return data != nullptr;
}

bool WriteArchiveStream(u32 id, u32 stream, const void* data, u32 size) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    u32 error = 0;
    HFile file = FileOpen(name, FILE_WRITE, &error);
    if (!file) {
        LogPrintA(1, "Cannot write archive file %u stream %u (error %u)", id, stream, error);
        return false;
    }
    FileWrite(file, data, size);
    HandleClose(file);
    return true;
}

// ---- Keep-alive ----

void KeepAliveTimer(EvtDispatchState*, const void*);

// The timer belongs to the session task; outside any task (unit tests) only the first C0 goes out.
void ArmKeepAlive() {
    if (PropGetCurrent() && EvtGetCurrentTask()) {
        // The interval is given in seconds: 120000 ms becomes 120.0.
        EvtTimerStart(KeepAliveTimer, 0, GC_AUTH_KEEPALIVE_MS / 1000.0f);
        S().keepAliveArmed = true;
    }
}

// Outside the session task the timer cannot be reached; when it fires it finds no current
// connection and ends.
void StopKeepAlive() {
    if (S().keepAliveArmed) {
        if (PropGetCurrent() && EvtGetCurrentTask())
            EvtTimerStop(KeepAliveTimer, 0);
        S().keepAliveArmed = false;
    }
}

void KeepAliveTimer(EvtDispatchState*, const void*) {
    // The timer that just fired no longer counts as armed. ArmKeepAlive sets the flag again only
    // if a connection is still current, so the chain ends by itself after a loss.
    S().keepAliveArmed = false;
    if (!S().current)
        return;
    GcAuthKeepAlive();
    ArmKeepAlive();
}

// ---- Connection records ----

// Types 2, 3 and a failed receive: the record stops counting as current, waiting or logged in.
void Lost(AuthConn* rec, bool withMessage) {
    // Each step checks the state it undoes, so running this twice does no harm. That matters
    // because a closed connection comes through here again from Release, and a second decrement
    // would wrap the unsigned waiting count.
    AuthState& s = S();
    if (s.current == rec) {
        s.current = nullptr;
        StopKeepAlive();
    }
    if (rec->flags & FLAG_WAITING) {
        rec->flags &= ~FLAG_WAITING;
        --s.waiting;
    }
    if (rec->flags & FLAG_LOGGED_IN) {
        rec->flags &= ~FLAG_LOGGED_IN;
        // LOGGED_IN and current are already cleared at this point, so GcAuthIsLoggedIn returns
        // false to whatever reacts to the status post. Release passes false and stays silent.
        if (withMessage) {
            LogPrintA(0, "Login server connection lost");
            GcPostSessionStatus();
        }
    }
}

// The order matters: Lost still reads the record and may clear current, the connection is
// destroyed next, and the delete comes last, once no list entry points to the record.
void Release(AuthConn* rec) {
    Lost(rec, false);
    if (rec->conn)
        MsgConnDestroy(rec->conn, false, 0);
    auto& list = S().conns;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == rec) {
            // Erasing invalidates the iterator, so the loop has to leave at once.
            list.erase(it);
            break;
        }
    }
    delete rec;
}

// The MsgConn event procedure: the key exchange finished (code 0) or the server refused.
i32 AuthReady(void* context, u32 code) {
    if (code != 0)
        return 0;
    auto* rec = static_cast<AuthConn*>(context);
    // C1 declares both strings as Text(32), so the names are fetched into a 260-unit buffer and
    // then cut down to 32-unit ones.
    char16_t user[32] = {};
    char16_t computer[32] = {};
    char16_t full[260] = {};
    OsGetUserName(260, full);
    StrCopy(user, full, 32);
    OsGetComputerName(260, full);
    StrCopy(computer, full, 32);
    const uptr c1[] = {1, uptr(user), uptr(computer)};
    SendOn(rec, c1, 3);
    u8 id[16];
    GcAuthGetMachineId(id);
    const uptr c2[] = {2, AppGetBuildId(), uptr(id)};
    SendOn(rec, c2, 3);
    // Zero means no language is set, and C22 is then left out.
    const u32 language = GcGetAccountState()->language;
    if (language != 0) {
        const uptr c22[] = {22, language};
        SendOn(rec, c22, 2);
    }
    // Pushes the opening messages out before the flush manager and the throttle are attached to
    // the connection.
    MsgConnFlush(rec->conn);
    MsgConnSetSocketOption(rec->conn, 0);
    MsgConnSetManager(rec->conn, GcGetFlushManager());
    MsgConnSetThrottle(rec->conn, 3000, 12);
    return 1;
}

// ---- Server messages handled here ----

i32 OnS0(const MsgRecvEntry*, void*, const void*) {
    // The payload is ignored; 1 marks the message as handled.
    return 1;
}

i32 OnGreeting(const MsgRecvEntry* entry, void* context, const void* message) {
    auto* rec = static_cast<AuthConn*>(context);
    AuthState& s = S();
    GcMsgReader r(message, GcMsgSize(entry));
    r.U32();  // code
    const u32 nonce = r.U32();
    const u32 greeting = r.U32();
    const u32 passwordFlag = r.U32();
    const u32 portalRequest = r.U32();
    // One check covers all the reads above. It stands before the first state change, so a
    // malformed greeting leaves everything as it was.
    if (r.error)
        return 0;
    s.passwordFlag = passwordFlag != 0;
    LogPrintA(1, "Auth server portal use request = %u", portalRequest);
    // The server's request counts only when neither parameter is set already; an explicit choice
    // of either one wins.
    if (!ParamGetFlag(PARAM_OLDAUTH) && !ParamGetFlag(PARAM_NEWAUTH))
        ParamSetFlag(PARAM_NEWAUTH, portalRequest);
    rec->nonce = nonce;
    // Only a greeting that finds no current connection claims the role. The assignment must come
    // before GcAuthKeepAlive, which sends on current and would otherwise send nothing. A later
    // greeting on the same connection just refreshes the nonce and the greeting value.
    if (!s.current) {
        s.current = rec;
        GcAuthKeepAlive();
        ArmKeepAlive();
        const uptr c35[] = {35, GcAuthFile10Crc()};
        SendOn(rec, c35, 2);
        if (rec->flags & FLAG_WAITING) {
            rec->flags &= ~FLAG_WAITING;
            --s.waiting;
        }
    }
    GcSetGreeting(greeting);
    return 1;
}

i32 OnLoginReply(const MsgRecvEntry* entry, void* context, const void* message) {
    // The session code handles the reply first. If it returns 0, no report is sent and the
    // connection is not marked as logged in.
    if (!GcSessionMessage(entry, context, message))
        return 0;
    auto* rec = static_cast<AuthConn*>(context);
    if (!rec || !rec->conn)
        return 1;
    if (!(rec->flags & FLAG_SYSTEM_SENT)) {
        rec->flags |= FLAG_SYSTEM_SENT;
        OsSystemInfo info;
        OsSystemInfoGather(&info);
        u8 id[16];
        GcAuthGetMachineId(id);
        // The byte array takes two slots, count and pointer, while the fixed 16-byte block takes
        // only a pointer. The count has to stay within the 92 bytes C15 allows.
        const uptr c15[] = {15, OS_SYSTEM_INFO_SIZE, uptr(info.bytes), uptr(id)};
        SendOn(rec, c15, 4);
    }
    if (!(rec->flags & FLAG_VERSION_SENT)) {
        rec->flags |= FLAG_VERSION_SENT;
        const uptr c19[] = {19, GC_AUTH_OS_VERSION, GcGetLoginFlags()};
        SendOn(rec, c19, 3);
    }
    // Set on every accepted reply, so a login after GcAuthLogout on the same connection counts
    // again even though the reports are not repeated.
    rec->flags |= FLAG_LOGGED_IN;
    return 1;
}

}  // namespace

bool GcAuthStoreFile10(const u8* data, u32 length) {
    // The data starts with two little-endian words, unpacked size and checksum, followed by the
    // packed stream. A length of 108 therefore means 100 packed bytes. A transfer that ends
    // without any data arrives with length 0 and stops here, before the header is read.
    if (length <= 7)
        return false;
    const u32 size = LeRead32(data);
    const u32 crc = LeRead32(data + 4);
    const u32 packed = length - 8;
    // Sizes come from the server: checked before anything is allocated or expanded.
    if (size > GC_FILE10_MAX) {
        LogPrintA(2, "Archive file 10 update refused: %u unpacked bytes", size);
        return false;
    }
    // A stream longer than its unpacked data is refused, which is the same limit
    // FILE10_COLLECT_MAX is built on.
    if (size == 0 || packed == 0 || packed > size) {
        LogPrintA(2, "Archive file 10 update refused: %u bytes packed into %u", size, packed);
        return false;
    }
    std::vector<u8> plain(size);
    if (!CmpDecompress(plain.data(), size, data + 8, packed, nullptr, 0))
        return false;
    // The checksum covers the unpacked bytes, the same bytes GcAuthFile10Crc reads back from the
    // file, so the received value can go straight into the cache.
    if (CrcCompute(0, plain.data(), size) != crc) {
        LogPrintA(2, "Archive file 10 update refused: checksum mismatch");
        return false;
    }
    if (!WriteArchiveStream(GC_ARCHIVE_FILE10, 0, plain.data(), size))
        return false;
    // Reached only after the write reported success; every refusal above leaves the old cached
    // checksum in place.
    S().file10Crc = crc;
    S().file10CrcKnown = true;
    return true;
}

namespace {

i32 OnFile10Chunk(const MsgRecvEntry* entry, void* context, const void* message) {
    auto* rec = static_cast<AuthConn*>(context);
    GcMsgReader r(message, GcMsgSize(entry));
    r.U32();  // code
    u32 count = 0;
    const u8* bytes = r.Array(4096, 1, &count);
    if (r.error)
        return 0;
    // A chunk with bytes extends the transfer, and an empty one ends it.
    if (count != 0) {
        // The limit is 8 + 32768 = 32776 bytes: eight full chunks of 4096 fit and leave room for 8
        // more bytes. Exceeding it does not fail the connection; the transfer is marked and
        // refused when it ends.
        if (rec->chunks.size() + count > FILE10_COLLECT_MAX)
            rec->overflow = true;
        else
            rec->chunks.insert(rec->chunks.end(), bytes, bytes + count);
        return 1;
    }
    if (rec->overflow)
        LogPrintA(2, "Archive file 10 update refused: more than %u bytes", FILE10_COLLECT_MAX);
    else
        GcAuthStoreFile10(rec->chunks.data(), u32(rec->chunks.size()));
    // The buffer and the overflow mark belong to one transfer, so both are reset before another
    // can start on this connection.
    rec->chunks.clear();
    rec->chunks.shrink_to_fit();
    rec->overflow = false;
    // State and notice follow a refused transfer as well as a stored one, so the notice does not
    // prove that the file changed.
    GcSetFile10State(0);
    GcPostEvent(GC_NOTICE_FILE10, nullptr, 0);
    return 1;
}

// Codes without a handler of their own go to the session code. Code 17 gets there too, through
// OnLoginReply.
MsgRecvHandler HandlerFor(u32 code) {
    switch (code) {
        case 0:
            return OnS0;
        case 1:
            return OnGreeting;
        case 17:
            return OnLoginReply;
        case 23:
            return OnFile10Chunk;
        default:
            return GcSessionMessage;
    }
}

}  // namespace

// ---- Tables ------------------------------------------------------------------------------------

void GcAuthStart() {
    AuthState& s = S();
    if (!s.registered) {
        // Static so that the table handed to the channel outlives this call. Handlers are looked
        // up by the code in layout word 0, not by table index, because the codes have gaps.
        static MsgRecvEntry recv[std::size(gcauth::kServer)];
        for (u32 i = 0; i < std::size(gcauth::kServer); ++i)
            recv[i] = {gcauth::kServer[i].layout, gcauth::kServer[i].wordCount,
                       HandlerFor(gcauth::kServer[i].layout[0])};
        MsgChannelRegister(GC_PROTOCOL_AUTH, 0, gcauth::kClient, u32(std::size(gcauth::kClient)), recv,
                           u32(std::size(recv)));
        s.registered = true;
    }
    // A failed open is not reported; GcAuthFile10Crc tries once more when the checksum is needed.
    if (!s.file10) {
        u32 error = 0;
        s.file10 = FileOpenId(GC_ARCHIVE_FILE10, FILE_READ, &error);
    }
}

void GcAuthStop() {
    // Connection records are left alone here; they go when the registry reports them released.
    AuthState& s = S();
    StopKeepAlive();
    if (s.registered) {
        MsgChannelUnregister(GC_PROTOCOL_AUTH, 0);
        s.registered = false;
    }
    if (s.file10) {
        HandleClose(s.file10);
        s.file10 = nullptr;
    }
}

u32 GcAuthFile10Crc() {
    AuthState& s = S();
    if (!s.file10CrcKnown) {
        // Marked as known before the attempt, so a missing or unreadable file yields 0 for the
        // rest of the run instead of being retried at each call.
        s.file10CrcKnown = true;
        s.file10Crc = 0;
        if (!s.file10) {
            u32 error = 0;
            s.file10 = FileOpenId(GC_ARCHIVE_FILE10, FILE_READ, &error);
        }
        if (s.file10) {
            u32 size = 0;
            const void* data = FileReadData(s.file10, &size);
            if (data)
                s.file10Crc = CrcCompute(0, data, size);
            FileFreeData(s.file10, data);
            HandleClose(s.file10);
            // Nulled so that GcAuthStop does not close the handle a second time.
            s.file10 = nullptr;
        }
    }
    return s.file10Crc;
}

// ---- Records without a socket (tests, fuzzing) ---------------------------------------------------

void* GcAuthAttachForTest(MsgConn* conn) {
    // Sets up the flag, count and list entry just as the connected case of GcAuthCallback does, so
    // that Lost and Release work on it unchanged. Key and socket stay empty.
    auto* rec = new AuthConn;
    rec->conn = conn;
    rec->flags |= FLAG_WAITING;
    ++S().waiting;
    S().conns.push_back(rec);
    return rec;
}

void GcAuthResetForTest() {
    AuthState& s = S();
    // Release takes the record out of the list, which is what ends this loop.
    while (!s.conns.empty())
        Release(s.conns.back());
    s.passwordFlag = false;
}

// ---- Callback ------------------------------------------------------------------------------------

u32 GcAuthCallback(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot) {
    AuthState& s = S();
    auto* rec = slot ? reinterpret_cast<AuthConn*>(*slot) : nullptr;
    switch (type) {
        case GC_CALLBACK_FAILED: {
            // A zero address overwrites the remembered one and so forgets it.
            static const u8 none[24] = {};
            GcAuthWriteRememberedAddress(none);
            return 1;
        }
        case GC_CALLBACK_CONNECTED: {
            ASSERT(data && slot);
            // Once a connection is current, further ones are refused. Several may still wait side
            // by side until one of them is greeted.
            if (s.current)
                return 0;
            const auto* connected = static_cast<const GcConnectedRecord*>(data);
            u32 size = 0;
            const u8* params = MsgKeyExchangeParams(&size);
            rec = new AuthConn;
            rec->key = connected->key;
            rec->socket = socket;
            rec->conn = MsgConnCreate(socket, GC_PROTOCOL_AUTH, AuthReady, size, params, sizeof connected->random,
                                      connected->random);
            // The record is not yet in the list, the count or the slot, so deleting it is all the
            // cleanup needed.
            if (!rec->conn) {
                delete rec;
                return 0;
            }
            s.conns.push_back(rec);
            rec->flags |= FLAG_WAITING;
            ++s.waiting;
            *slot = uptr(rec);
            GcAuthWriteRememberedAddress(connected->address);
            return 1;
        }
        // The record survives the close because the slot still points to it; the release case
        // frees it and zeroes the slot.
        case GC_CALLBACK_CLOSED:
            if (rec)
                Lost(rec, true);
            return 1;
        case GC_CALLBACK_RELEASED:
            if (rec) {
                Release(rec);
                *slot = 0;
            }
            return 1;
        case GC_CALLBACK_DATA:
            if (!rec || !rec->conn)
                return 0;
            // A failed receive is treated as a loss, but the record stays until the registry
            // releases it.
            if (!MsgConnReceive(rec->conn, data, length, rec)) {
                Lost(rec, true);
                return 0;
            }
            return 1;
        default:
            FATAL("GcAuthCallback: unknown type");
    }
}

// ---- Queries and sends -------------------------------------------------------------------------

void GcAuthSend(const uptr* slots, u32 slotCount) {
    SendOn(S().current, slots, slotCount);
}

bool GcAuthGetCurrent(u32* outKey) {
    AuthConn* current = S().current;
    if (outKey)
        *outKey = current ? current->key : 0;
    return current != nullptr;
}

u32 GcAuthWaitingCount() {
    return S().waiting;
}

u32 GcAuthGetNonce() {
    return S().current ? S().current->nonce : 0;
}

bool GcAuthPasswordFlag() {
    return S().passwordFlag;
}

bool GcAuthIsLoggedIn() {
    return S().current && (S().current->flags & FLAG_LOGGED_IN);
}

void GcAuthLogout() {
    AuthConn* current = S().current;
    if (!current)
        return;
    // The flag drops without waiting for an answer. The connection stays current and keeps its
    // keep-alive, and losing it later posts no session status.
    const uptr c13[] = {13, 0};
    SendOn(current, c13, 2);
    current->flags &= ~FLAG_LOGGED_IN;
}

void GcAuthKeepAlive() {
    // Setting bit 0 keeps the value from being zero: 1000 is sent as 1001, and 1001 stays 1001.
    const uptr c0[] = {0, ExeTimeGetMs() | 1};
    SendOn(S().current, c0, 2);
}

bool GcAuthKeepAliveArmed() {
    return S().keepAliveArmed;
}

// ---- Machine id and remembered address ----------------------------------------------------------

void GcAuthGetMachineId(u8 out16[16]) {
    AuthState& s = S();
    // Worked out once per run, whatever the outcome, so all messages carry the same id.
    if (!s.machineIdKnown) {
        s.machineIdKnown = true;
        char16_t computer[260] = {};
        OsGetComputerName(260, computer);
        const u32 hash = StrHashI(computer);
        std::vector<u8> stored;
        u32 counter = 0;
        bool accepted = false;
        // Stored record of 24 bytes: id at 0, counter of ids made at 16, hash of the computer name
        // at 20. Any other size counts as no record.
        if (ReadArchiveStream(GC_ARCHIVE_ID_FILE, 1, &stored) && stored.size() == 24) {
            counter = LeRead32(stored.data() + 16);
            // A changed computer name leads to a new id, but only up to a point. The first id is
            // stored with counter 1, and two renames bring it to 3; as 3 > 2, that id is then kept
            // under any name.
            accepted = LeRead32(stored.data() + 20) == hash || counter > 2;
        }
        if (accepted) {
            std::memcpy(s.machineId, stored.data(), 16);
        } else if (OsCreateGuid(s.machineId)) {
            u8 record[24];
            std::memcpy(record, s.machineId, 16);
            LeWrite32(record + 16, counter + 1);
            LeWrite32(record + 20, hash);
            WriteArchiveStream(GC_ARCHIVE_ID_FILE, 1, record, sizeof record);
        } else {
            // Nothing is written in this case, so the next run tries again.
            std::memset(s.machineId, 0, 16);
        }
    }
    std::memcpy(out16, s.machineId, 16);
}

bool GcAuthReadRememberedAddress(u8* out24) {
    // Cleared first, so each false return leaves the caller a zero address.
    std::memset(out24, 0, 24);
    std::vector<u8> stored;
    if (!ReadArchiveStream(GC_ARCHIVE_ID_FILE, 2, &stored) || stored.size() != 28)
        return false;
    // Compared as signed: an age of 43199 is accepted and 43200 is not. A stamp ahead of the clock
    // gives a negative age, for example 900 - 1000 = -100, and counts as fresh.
    const u32 age = NowSeconds() - LeRead32(stored.data() + 24);
    if (i32(age) >= i32(GC_AUTH_ADDRESS_MAX_AGE))
        return false;
    static const u8 none[24] = {};
    if (std::memcmp(stored.data(), none, 24) == 0)
        return false;
    std::memcpy(out24, stored.data(), 24);
    return true;
}

void GcAuthWriteRememberedAddress(const u8* address24) {
    std::vector<u8> stored;
    // Only the 24 address bytes are compared. An unchanged address keeps its old time stamp, so
    // its age runs from when it was first written.
    if (ReadArchiveStream(GC_ARCHIVE_ID_FILE, 2, &stored) && stored.size() == 28 &&
        std::memcmp(stored.data(), address24, 24) == 0)
        return;
    u8 record[28];
    std::memcpy(record, address24, 24);
    LeWrite32(record + 24, NowSeconds());
    WriteArchiveStream(GC_ARCHIVE_ID_FILE, 2, record, sizeof record);
}

// ---- Test hooks ---------------------------------------------------------------------------------

void GcAuthSetSecondsClockForTest(u32 (*clock)()) {
    S().secondsClock = clock;
}

void GcAuthResetCachesForTest() {
    S().machineIdKnown = false;
    S().file10CrcKnown = false;
    S().passwordFlag = false;
}

u32 GcAuthConnectionCountForTest() {
    return u32(S().conns.size());
}

void GcAuthFlushForTest() {
    for (AuthConn* rec : S().conns)
        if (rec->conn && MsgConnGetState(rec->conn) == 2)
            MsgConnFlush(rec->conn);
}
