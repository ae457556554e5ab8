// Message connections: the key exchange, the RC4-enciphered stream, messages packed and unpacked by
// registered layouts, protocol channels, the flush manager, byte-rate counters, and the credential
// digests and encryption of the login.
#pragma once
#include <cstring>

#include "Base/rtl/Fifo.h"
#include "Base/rtl/Types.h"

struct ExeIoSocket;  // Os/ExeIo.h

// ---- Layout words ------------------------------------------------------------------------------
// bits 0-3 field type, bits 4-7 element-size shift, bits 8-31 count or size. Word 0 is the code.
enum : u32 {
    MSG_FIELD_U32 = 0,
    MSG_FIELD_WORDS1 = 1,
    MSG_FIELD_WORDS2 = 2,
    MSG_FIELD_WORDS3 = 3,
    MSG_FIELD_SMALL = 4,   // low n bytes of a u32 (also 8)
    MSG_FIELD_BLOCK = 5,   // n bytes inline (also 9)
    MSG_FIELD_ARRAY = 6,   // array counted by the type 11 before it (also 10)
    MSG_FIELD_STRING = 7,  // n 16-bit characters, zero-terminated in the structure
    MSG_FIELD_SMALL2 = 8,
    MSG_FIELD_BLOCK2 = 9,
    MSG_FIELD_ARRAY2 = 10,
    MSG_FIELD_COUNT = 11,  // u32 count of the array that follows (u16 on the wire)
    MSG_FIELD_GROUP = 12,  // u32 repeat count (one byte on the wire), then the rest repeated
};
constexpr u32 MsgLayoutWord(u32 type, u32 shift, u32 n) {
    return type | (shift << 4) | (n << 8);
}
constexpr u32 MsgLayoutType(u32 word) { return word & 15; }
constexpr u32 MsgLayoutShift(u32 word) { return (word >> 4) & 15; }
constexpr u32 MsgLayoutCount(u32 word) { return word >> 8; }

inline constexpr u32 MSG_MAX_MESSAGE = 8192;      // largest measured size of a layout
inline constexpr u32 MSG_SEND_BUFFER = 1460;      // bytes collected before a send
inline constexpr u32 MSG_PACKET_OVERHEAD = 52;    // counted per block for the byte rates
inline constexpr u32 MSG_KEY_SIZE = 20;
inline constexpr u32 MSG_KEY_PARAMS_SIZE = 136;   // the key-exchange parameter record
inline constexpr u32 MSG_KEY_PUBLIC_MAX = 64;     // bytes of a public value
inline constexpr u32 MSG_NONCE_RECORD = 22;

// ---- Channels ----------------------------------------------------------------------------------
struct MsgRecvEntry;
// Returns 0 to refuse the message (the connection stops receiving). The message is valid only
// during the call.
using MsgRecvHandler = i32 (*)(const MsgRecvEntry* entry, void* context, const void* message);

struct MsgSendEntry {
    const u32* layout;  // word 0 = the code
    u32 wordCount;      // 0 = no entry
};
struct MsgRecvEntry {
    const u32* layout;
    u32 wordCount;
    MsgRecvHandler handler;
};

struct MsgChannel;

void MsgChannelRegister(i32 protocolId, i32 side, const MsgSendEntry* send, u32 sendCount,
                        const MsgRecvEntry* recv, u32 recvCount);
MsgChannel* MsgChannelGetOrCreate(i32 protocolId, i32 side);
void MsgChannelAddSendEntries(MsgChannel* channel, const MsgSendEntry* entries, u32 count);
void MsgChannelAddRecvEntries(MsgChannel* channel, const MsgRecvEntry* entries, u32 count);
// The largest decoded size in bytes; every rule broken is a failed check.
u32 MsgLayoutMeasure(const u32* layout, u32 wordCount, u32 fieldLimit);
// The per-field limit of a table: send = true for the send table.
u32 MsgChannelFieldLimit(i32 protocolId, i32 side, bool send);
// Adds a reference; null and 0 when the channel is not registered.
MsgChannel* MsgChannelAcquire(i32 protocolId, i32 side, u32* outLargestRecv);
MsgChannel* MsgChannelFind(i32 protocolId, i32 side);  // callers hold the registry lock
void MsgChannelRelease(MsgChannel* channel);
const MsgRecvEntry* MsgChannelGetRecvEntry(const MsgChannel* channel, u32 code);  // null if none
const MsgSendEntry* MsgChannelGetSendEntry(const MsgChannel* channel, u32 code);  // none: fatal
void MsgChannelUnregister(i32 protocolId, i32 side);
// Takes one module's entries (the tables it registered, matched by layout) out of a channel and
// leaves every other module's; a channel left with no entry is unregistered. Like registration it
// needs the registry's reference alone (no connection holds the channel).
void MsgChannelRemoveEntries(i32 protocolId, i32 side, const MsgSendEntry* send, u32 sendCount,
                             const MsgRecvEntry* recv, u32 recvCount);
// The one way a game module refuses a server message that breaks a rule: a level-2 log line
// naming the code and the rule, and the handler's failure result (0), so the connection closes
// through its normal error path. Handlers check everything before they change anything.
i32 MsgRefuse(u32 code, const char* rule);

// The reader of a message as its handler receives it: the code word, then one word per field (a
// counted array: its count word, then its room; a text: its units in place, ended within its room
// by the unpacker). The structure need not be aligned.
class MsgFields {
public:
    explicit MsgFields(const void* message) : m_bytes(static_cast<const u8*>(message)) {}
    u32 Word(u32 index) const {
        u32 v;
        std::memcpy(&v, m_bytes + 4 * index, 4);
        return v;
    }
    u32 operator[](u32 index) const { return Word(index); }
    float Float(u32 index) const {
        float v;
        std::memcpy(&v, m_bytes + 4 * index, 4);
        return v;
    }
    const u8* Bytes(u32 index) const { return m_bytes + 4 * index; }
    const char16_t* Text(u32 index) const { return reinterpret_cast<const char16_t*>(Bytes(index)); }
    // A text copied out into `units` units, ended within them whatever the field held.
    void Text(u32 index, u32 units, char16_t* out) const {
        std::memcpy(out, Bytes(index), 2 * units);
        out[units - 1] = 0;
    }
    // The elements of the array whose count word is at `index`, copied out: at most `room`.
    u32 Array(u32 index, u32 room, u32* out) const {
        const u32 n = Word(index);
        const u32 count = n < room ? n : room;
        std::memcpy(out, Bytes(index + 1), 4 * count);
        return count;
    }

private:
    const u8* m_bytes;
};
void MsgChannelRegistryShutdown();
// Inspection.
u32 MsgChannelRefCount(const MsgChannel* channel);
u32 MsgChannelLargestRecv(const MsgChannel* channel);
u32 MsgChannelSendTableSize(const MsgChannel* channel);
u32 MsgChannelRecvTableSize(const MsgChannel* channel);

// ---- Configuration -----------------------------------------------------------------------------
// Values that must match the servers. One table with the shipped defaults; tests and local runs
// replace it with their own key pair and parameters.
struct MsgSettings {
    u8 keyExchangeParams[MSG_KEY_PARAMS_SIZE];  // u32 version 1, u32 g, 64-byte p, 64-byte Y
    u32 rc4MixConstants[10];
    u8 rsaModulus[256];   // least significant byte first
    u32 rsaExponent;      // 65537
};
const MsgSettings* MsgGetSettings();
void MsgSetSettings(const MsgSettings* settings);  // null restores the defaults

// The stored parameter record (address and size 136).
const u8* MsgKeyExchangeParams(u32* outSize);

// ---- Cipher and bit reader ---------------------------------------------------------------------
struct MsgRc4 {
    u32 i;
    u32 j;
    u8 s[256];
};
void MsgRc4Init(MsgRc4* state, u32 keyLength, const void* key);  // key longer than 20: fatal
void MsgRc4Crypt(MsgRc4* state, u32 length, const void* in, void* out);

struct MsgBitReader {
    const u8* cursor;
    const u8* end;
    u32 buffer;
    u32 bits;
};
// Whole bytes only (bits a multiple of 8, at most 32). 0 when the input ran out (bytes kept).
i32 MsgBitRead(MsgBitReader* reader, u32 bits, u32 mask, void* out, u32 outBytes);

// ---- Throttle ----------------------------------------------------------------------------------
struct MsgThrottle {
    u32 windowMs;  // 0 = none
    u32 most;
    Fifo<u32> times;
};
void MsgThrottleInit(MsgThrottle* throttle);
void MsgThrottleSet(MsgThrottle* throttle, u32 windowMs, u32 most);
void MsgThrottleRecord(MsgThrottle* throttle, u32 now);
bool MsgThrottleIsBlocked(MsgThrottle* throttle, u32 now);
void MsgThrottlePrune(MsgThrottle* throttle, u32 now);

// ---- Connections -------------------------------------------------------------------------------
struct MsgConn;
struct MsgConnManager;
// code 0: the handshake completed; else the server's refusal code. 0 refuses the block.
using MsgEventProc = i32 (*)(void* context, u32 code);
// Where flushed bytes and the first handshake record go besides the socket (test peers, tools).
using MsgOutputProc = void (*)(void* user, const void* bytes, u32 length);

MsgConn* MsgConnCreate(ExeIoSocket* socket, i32 protocolId, MsgEventProc callback, u32 paramSize,
                       const void* params, u32 seedLength, const void* seed);
// initiator: side 0 and handshake state 1; else side 1 and state 0 (a server's view).
MsgConn* MsgConnAlloc(ExeIoSocket* socket, i32 protocolId, bool initiator);
void MsgConnReset(MsgConn* conn);
void MsgConnSetExponent(MsgConn* conn, u32 length, const void* bytes);
void MsgConnStartKeyExchange(MsgConn* conn, u32 paramSize, const void* params);
// Results are zero when the record is not of size 136 and version 1. outShared and outPublic take
// up to 64 bytes each; the sizes written (4 x word count) are returned through the size outputs.
void MsgKeyExchangeCompute(u32 paramSize, const void* params, u32 seedLength, const void* seed,
                           u8* outShared, u32* outSharedSize, u8* outPublic, u32* outPublicSize);
void MsgConnXorKey(u32 nonceLength, const void* nonce, u32 keyLength, const void* key, u32 outLength,
                   void* out);
i32 MsgConnReceive(MsgConn* conn, const void* bytes, u32 length, void* context);
i32 MsgConnUnpack(MsgConn* conn, void* context);
u32 MsgConnParseHandshake(MsgConn* conn, void* context, u32 length, const void* bytes);
void MsgConnSend(MsgConn* conn, u32 size, const void* structure);
// Slots are pointer-sized: values, or pointers to bytes and zero-terminated 16-bit strings.
void MsgConnSendArgs(MsgConn* conn, const uptr* slots, u32 slotCount);
void MsgConnWrite(MsgConn* conn, u32 length, const void* bytes);
void MsgConnFlush(MsgConn* conn);
void MsgConnFlushPending(MsgConn* conn);
[[noreturn]] void MsgReportDefError(u32 code);
void MsgConnSetThrottle(MsgConn* conn, u32 windowMs, u32 most);
void MsgConnSetManager(MsgConn* conn, MsgConnManager* manager);
void MsgConnSetSocketOption(MsgConn* conn, u32 delay);
void MsgConnDestroy(MsgConn* conn, bool freeSocket, u32 tableIndex);
// Our additions: the server's view of the handshake (ciphers from a 20-byte key, state 2), the
// output tap, and inspection.
void MsgConnEstablish(MsgConn* conn, const u8* key20);
void MsgConnSetEventProc(MsgConn* conn, MsgEventProc callback);
// The server's half of the key exchange: key material (low 20 bytes of the shared secret) from its
// exponent and the client's public value. False for a parameter record that is not of size 136 and
// version 1, or a public value that is empty or longer than 64 bytes.
bool MsgKeyExchangeServerSecret(u32 paramSize, const void* params, u32 exponentSize, const void* exponent,
                                u32 publicSize, const void* clientPublic, u8* outKeyMaterial20);
void MsgConnSetOutput(MsgConn* conn, MsgOutputProc proc, void* user);
i32 MsgConnGetState(const MsgConn* conn);  // 0 server view, 1 waiting for the nonce, 2 established
bool MsgConnIsReceiving(const MsgConn* conn);
u32 MsgConnPendingBytes(const MsgConn* conn);
const u8* MsgConnGetKeyMaterial(const MsgConn* conn);  // 20 bytes
i32 MsgConnGetProtocol(const MsgConn* conn);

MsgConnManager* MsgConnManagerCreate(u32 intervalMs);
void MsgConnManagerDestroy(MsgConnManager* manager);
double MsgConnManagerTimeToFlush(MsgConnManager* manager);
void MsgConnManagerFlushAll(MsgConnManager* manager);
u32 MsgConnManagerCount(const MsgConnManager* manager);

// ---- Byte-rate counters -------------------------------------------------------------------------
void MsgPerfCount(u32 direction, u32 bytes);  // 0 received, 1 sent
u32 MsgPerfGetRate(u32 direction);            // bytes per second
void MsgPerfResetForTest();

// The millisecond clock of the throttle, the manager and the counters (tests inject one; null
// restores the task clock).
void MsgSetClockForTest(u32 (*clock)());
u32 MsgGetTimeMs();

// ---- Per-thread connection table (property slot 9) ----------------------------------------------
void MsgPropRegister();  // start-up: before any property set is created
void* MsgPropCreate();
void MsgPropDestroy(void* table);
// Adds a connection to the current set's table -> its index (tests; nothing in the client adds).
u32 MsgPropAddConnection(MsgConn* conn);
void MsgPropRemoveConnection(MsgConn* conn, u32 index);

// ---- Credentials ------------------------------------------------------------------------------
inline constexpr u32 GC_PASSWORD_MAX = 100;
inline constexpr u32 GC_ACCOUNT_MAX = 63;
inline constexpr u32 TSG_KEY_BYTES = 256;

void GcLoginHash(const char16_t* accountName, const char16_t* password, u8* out20);
void GcAuthDigest(u32 clientNonce, u32 serverNonce, const u8* passwordHash20, u8* out20);
bool GcPasswordLengthOk(const char16_t* password);
// Bytes written (TSG_KEY_BYTES), or 0 when the joined text is too long for the key (user text:
// logged, never a failed check). A capacity below the key size is a failed check.
u32 TsgEncryptCredentials(u32 outCapacity, u8* out, const char16_t* first, const char16_t* second);
void TsgOaepPad(u32 k, u8* out, u32 messageSize, const void* message);  // size > k - 42: fatal
void TsgMgf1(const void* seed, u32 seedSize, u8* buffer, u32 size);
void TsgSha1(const void* data, u32 size, u8* out, u32 outSize);
void TsgReverseBytes(void* destination, const void* source, u32 size);
void TsgXorBytes(const void* mask, void* buffer, u32 size);
void CryptRandomBytes(u32 size, void* buffer);
void CryptRandomU32(void* buffer);

// Test hooks of the entropy pool: its five words, and the four stirred-in values (ms clock, low
// word of the file time, counters 5 and 4) instead of the real ones (null restores them).
struct CryptStirValues {
    u32 ms;
    u32 fileTimeLow;
    u32 counter5;
    u32 counter4;
};
void CryptRandomGetPool(u32* out5);
void CryptRandomSetPool(const u32* words5);
void CryptRandomSetStirForTest(void (*stir)(CryptStirValues* out));
