// The message connection: key exchange, RC4 in both directions, packing by layouts into the send
// buffer and unpacking as far as the bytes go.
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "Base/compress/BigNum.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Net/Msg/MsgApi.h"
#include "Os/ExeIo.h"

// Turns received bytes into handler calls and outgoing structures into encrypted bytes, both
// driven by the layouts in the connection's channel. Creation takes a channel reference, and an
// initiator then sends its public key and waits for a nonce record, after which both ciphers are
// keyed and state becomes 2. From then on input is decrypted in order and unpacked field by field,
// with the position kept in the connection so that a message may break off at any byte. Sending
// packs plain bytes into a buffer that is encrypted when flushed. A manager lists connections
// after they send and flushes them together.
struct MsgConnManager {
    MsgConn* head;
    MsgConn* tail;
    u32 count;
    u32 lastFlush;
    u32 interval;
};

// Lives at the front of a larger block: decodedSize bytes for the decoded message follow it
// directly, so it must be allocated by MsgConnAlloc and cannot be copied or moved.
struct MsgConn {
    ExeIoSocket* socket;
    i32 protocolId;
    MsgChannel* channel;
    MsgConn* managerPrev;
    MsgConn* managerNext;
    // Needed because a connection alone in the list has null links, just like one that is not
    // listed.
    bool managerListed;
    MsgConnManager* manager;
    // Unpacking: the message being decoded and where in its layout.
    const MsgRecvEntry* entry;
    u32 layoutIndex;
    // Layout index of the first field inside the group, where each further pass restarts.
    u32 groupStart;
    // Passes still to come after the current one, so a count of 3 is stored as 2.
    u32 groupRepeats;
    u32 fieldProgress;  // words or bytes of the current field already read
    u32 fieldLength;    // bytes of the current variable field
    u32 fieldRoom;      // bytes it has in the decoded message
    bool stringHeaderRead;
    // Drops to 0 when input is refused and stays there until MsgConnReset, so later bytes are
    // ignored.
    u32 receiving;
    // Where the current field starts in the decoded message; it moves only when the field is
    // complete.
    u32 outOffset;
    u32 sendCount;
    MsgBitReader reader;
    MsgThrottle throttle;
    // 1 is an initiator waiting for its nonce record, 0 an accepting side not yet keyed, and 2 an
    // established connection whose traffic is encrypted.
    i32 state;
    MsgEventProc callback;
    MsgOutputProc output;
    void* outputUser;
    // Holds the seed for the private exponent at first; MsgConnStartKeyExchange replaces it with
    // the start of the shared secret.
    u8 key[MSG_KEY_SIZE];
    // A handshake record that arrived in pieces.
    u8 handshake[255];
    // A record's total length is a single byte, so it cannot outgrow the 255 bytes above.
    u32 handshakeCount;
    MsgRc4 recvCipher;
    MsgRc4 sendCipher;
    // Plain bytes; encryption waits for MsgConnFlush, so the cipher advances in the order the
    // bytes go out.
    u8 sendBuffer[MSG_SEND_BUFFER];
    u32 decodedSize;

    u8* Decoded() { return reinterpret_cast<u8*>(this + 1); }
};

// The one road for a refused message: logged with its code and the rule it broke.
i32 MsgRefuse(u32 code, const char* rule) {
    LogPrintA(2, "MsgConn: message %u refused: %s", code, rule);
    return 0;
}

namespace {

constexpr u32 RECEIVE_CHUNK = 4096;

// The 0 returned here means "stop" to MsgConnReceive. It cannot be mistaken for progress, since a
// parse that succeeds has used at least one byte.
i32 HandshakeRefuse(u32 type, const char* rule) {
    LogPrintA(2, "MsgConn: handshake record %u refused: %s", type, rule);
    return 0;
}

// Does nothing for a connection that is not listed, so callers need not check. conn->manager is
// kept, which lets the next send list it again.
void ManagerUnlink(MsgConn* conn) {
    MsgConnManager* manager = conn->manager;
    if (!manager || !conn->managerListed)
        return;
    if (conn->managerPrev)
        conn->managerPrev->managerNext = conn->managerNext;
    else
        manager->head = conn->managerNext;
    if (conn->managerNext)
        conn->managerNext->managerPrev = conn->managerPrev;
    else
        manager->tail = conn->managerPrev;
    conn->managerPrev = conn->managerNext = nullptr;
    conn->managerListed = false;
    --manager->count;
}

void ManagerAppend(MsgConn* conn) {
    MsgConnManager* manager = conn->manager;
    // Unlinking first moves a listed connection to the tail instead of counting it twice, so the
    // list stays in order of the latest send.
    ManagerUnlink(conn);
    conn->managerPrev = manager->tail;
    conn->managerNext = nullptr;
    if (manager->tail)
        manager->tail->managerNext = conn;
    else
        manager->head = conn;
    manager->tail = conn;
    conn->managerListed = true;
    ++manager->count;
}

// The socket and the output procedure are independent: with both set, each gets the same bytes.
void SendRaw(MsgConn* conn, const void* bytes, u32 length) {
    if (conn->socket)
        ExeIoSocketSend(conn->socket, bytes, length);
    if (conn->output)
        conn->output(conn->outputUser, bytes, length);
}

// Copies because the address may be unaligned, and keeps the machine's byte order, which suits
// structures in memory. Wire values go through LeRead32 and LeWrite32 instead.
u32 ReadU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------------------

MsgConn* MsgConnAlloc(ExeIoSocket* socket, i32 protocolId, bool initiator) {
    u32 largest = 0;
    // The initiator uses the tables of side 0 and the accepting end those of side 1. The reference
    // taken here is given back in MsgConnDestroy.
    MsgChannel* channel = MsgChannelAcquire(protocolId, initiator ? 0 : 1, &largest);
    if (!channel)
        return nullptr;
    // The code word alone fills 4 bytes of the decoded message.
    if (largest < 4)
        largest = 4;
    void* block = MEM_ALLOC(u32(sizeof(MsgConn)) + largest, MEM_FLAG_ZERO);
    // Construction in place means MsgConnDestroy has to run the destructor itself and then free
    // the block.
    MsgConn* conn = new (block) MsgConn{};
    conn->socket = socket;
    conn->protocolId = protocolId;
    conn->channel = channel;
    conn->decodedSize = largest;
    conn->state = initiator ? 1 : 0;
    MsgThrottleInit(&conn->throttle);
    // Also switches receiving on, which the zeroed block leaves off.
    MsgConnReset(conn);
    return conn;
}

MsgConn* MsgConnCreate(ExeIoSocket* socket, i32 protocolId, MsgEventProc callback, u32 paramSize,
                       const void* params, u32 seedLength, const void* seed) {
    MsgConn* conn = MsgConnAlloc(socket, protocolId, true);
    if (!conn)
        return nullptr;
    // The callback and the seed must be in place before the exchange starts, since
    // MsgConnStartKeyExchange uses up the seed in conn->key.
    conn->callback = callback;
    MsgConnSetExponent(conn, seedLength, seed);
    MsgConnStartKeyExchange(conn, paramSize, params);
    return conn;
}

// Drops a half-decoded message, a partial handshake record and unsent bytes. State, key, ciphers,
// throttle and manager are left as they are.
void MsgConnReset(MsgConn* conn) {
    ASSERT(conn);
    conn->receiving = 1;
    conn->entry = nullptr;
    conn->outOffset = 0;
    conn->layoutIndex = conn->groupStart = conn->groupRepeats = 0;
    conn->fieldProgress = conn->fieldLength = conn->fieldRoom = 0;
    conn->stringHeaderRead = false;
    conn->sendCount = 0;
    conn->reader = MsgBitReader{};
    conn->handshakeCount = 0;
}

void MsgConnSetExponent(MsgConn* conn, u32 length, const void* bytes) {
    ASSERT(conn);
    if (length == 0) {
        CryptRandomBytes(MSG_KEY_SIZE, conn->key);
        return;
    }
    ASSERT(bytes);
    // A longer seed is cut to MSG_KEY_SIZE; a shorter one replaces only the first bytes of the
    // key.
    std::memcpy(conn->key, bytes, length < MSG_KEY_SIZE ? length : MSG_KEY_SIZE);
}

void MsgConnSetEventProc(MsgConn* conn, MsgEventProc callback) {
    ASSERT(conn);
    conn->callback = callback;
}

void MsgConnSetOutput(MsgConn* conn, MsgOutputProc proc, void* user) {
    ASSERT(conn);
    conn->output = proc;
    conn->outputUser = user;
}

// ---- Key exchange -------------------------------------------------------------------------------

namespace {

// The size check covers the fixed offsets used later: the first word, g at 4, p at 8 and y at 72,
// each of the last two 64 bytes long and so ending at byte 136.
bool ParamsUsable(u32 paramSize, const void* params) {
    return params && paramSize == MSG_KEY_PARAMS_SIZE && LeRead32(params) == 1;
}

// out needs room for MSG_KEY_PUBLIC_MAX bytes, whatever the number's real length.
u32 CopyNumber(const BigNum& number, u8* out) {
    u32 size = 0;
    const u8* bytes = BigNumGetBytes(&number, &size);
    ASSERT(size <= MSG_KEY_PUBLIC_MAX);
    if (size)
        std::memcpy(out, bytes, size);
    return size;
}

}  // namespace

void MsgKeyExchangeCompute(u32 paramSize, const void* params, u32 seedLength, const void* seed,
                           u8* outShared, u32* outSharedSize, u8* outPublic, u32* outPublicSize) {
    // Parameters that fail ParamsUsable leave both sizes at 0, which is how the caller can tell.
    ASSERT(outShared && outSharedSize && outPublic && outPublicSize);
    *outSharedSize = *outPublicSize = 0;
    if (!ParamsUsable(paramSize, params))
        return;
    ASSERT(seed && seedLength == MSG_KEY_SIZE);
    const u8* record = static_cast<const u8*>(params);
    BigNum p, y, g, s, x, shared, pub;
    BigNumFromBytes(&p, 64, record + 8);
    BigNumFromBytes(&y, 64, record + 72);
    BigNumSetU32(&g, LeRead32(record + 4));
    BigNumFromBytes(&s, seedLength, seed);
    BigNumRandom(&x, 512, &s);
    // This is Diffie-Hellman. In small numbers, p = 23, g = 5, a server exponent of 6 (so y = 8)
    // and x = 3 give pub = 125 mod 23 = 10 and shared = 512 mod 23 = 6; the server reaches the
    // same 6 from 10 to the power 6.
    BigNumModExp(&shared, &y, &x, &p);
    BigNumModExp(&pub, &g, &x, &p);
    *outSharedSize = CopyNumber(shared, outShared);
    *outPublicSize = CopyNumber(pub, outPublic);
}

bool MsgKeyExchangeServerSecret(u32 paramSize, const void* params, u32 exponentSize, const void* exponent,
                                u32 publicSize, const void* clientPublic, u8* outKeyMaterial20) {
    ASSERT(outKeyMaterial20);
    // Cleared first so that a failure returns zeros and a short secret gets a zero tail.
    // MsgConnStartKeyExchange pads the same way, and the two ends must match byte for byte.
    std::memset(outKeyMaterial20, 0, MSG_KEY_SIZE);
    if (!ParamsUsable(paramSize, params) || !exponent || !clientPublic)
        return false;
    if (publicSize == 0 || publicSize > MSG_KEY_PUBLIC_MAX || exponentSize == 0 || exponentSize > 64)
        return false;
    const u8* record = static_cast<const u8*>(params);
    BigNum p, x, pub, shared;
    BigNumFromBytes(&p, 64, record + 8);
    BigNumFromBytes(&x, exponentSize, exponent);
    BigNumFromBytes(&pub, publicSize, clientPublic);
    // The server's half of the exchange: the client's public value raised to the server's exponent
    // gives the number the client got from y and x.
    BigNumModExp(&shared, &pub, &x, &p);
    u32 size = 0;
    const u8* bytes = BigNumGetBytes(&shared, &size);
    std::memcpy(outKeyMaterial20, bytes, size < MSG_KEY_SIZE ? size : MSG_KEY_SIZE);
    return true;
}

void MsgConnStartKeyExchange(MsgConn* conn, u32 paramSize, const void* params) {
    ASSERT(conn);
    u8 shared[MSG_KEY_PUBLIC_MAX];
    u8 record[2 + MSG_KEY_PUBLIC_MAX];
    u32 sharedSize = 0;
    u32 publicSize = 0;
    u8 seed[MSG_KEY_SIZE];
    std::memcpy(seed, conn->key, MSG_KEY_SIZE);
    MsgKeyExchangeCompute(paramSize, params, MSG_KEY_SIZE, seed, shared, &sharedSize, record + 2, &publicSize);
    std::memset(conn->key, 0, MSG_KEY_SIZE);
    std::memcpy(conn->key, shared, sharedSize < MSG_KEY_SIZE ? sharedSize : MSG_KEY_SIZE);
    ASSERT(publicSize <= MSG_KEY_PUBLIC_MAX);
    record[0] = 0;
    // The length byte counts the two header bytes too, so a 64-byte public value is sent as 66.
    // The record goes out through SendRaw because no cipher is keyed yet.
    record[1] = u8(publicSize + 2);
    SendRaw(conn, record, publicSize + 2);
}

void MsgConnXorKey(u32 nonceLength, const void* nonce, u32 keyLength, const void* key, u32 outLength,
                   void* out) {
    // Every length must be MSG_KEY_SIZE; the lengths are checked, not used to shorten the loop.
    ASSERT(nonceLength == MSG_KEY_SIZE && keyLength == MSG_KEY_SIZE && outLength == MSG_KEY_SIZE);
    ASSERT(nonce && key && out);
    const u8* a = static_cast<const u8*>(nonce);
    const u8* b = static_cast<const u8*>(key);
    u8* o = static_cast<u8*>(out);
    for (u32 i = 0; i < MSG_KEY_SIZE; ++i)
        o[i] = a[i] ^ b[i];
}

void MsgConnEstablish(MsgConn* conn, const u8* key20) {
    ASSERT(conn && key20);
    MsgRc4Init(&conn->recvCipher, MSG_KEY_SIZE, key20);
    // Both directions start from the same keyed state and then advance separately, each by its own
    // byte count. The copy must be taken before either cipher has processed a byte.
    conn->sendCipher = conn->recvCipher;
    conn->state = 2;
}

// ---- Handshake records --------------------------------------------------------------------------

u32 MsgConnParseHandshake(MsgConn* conn, void* context, u32 length, const void* bytes) {
    ASSERT(conn);
    const u8* in = static_cast<const u8*>(bytes);
    // Counts the bytes taken from this block. The caller goes on from there, and 0 tells it to
    // stop.
    u32 used = 0;
    // TCP may split a record anywhere, so a record is gathered across blocks.
    while (conn->handshakeCount < 2 && used < length)
        conn->handshake[conn->handshakeCount++] = in[used++];
    if (conn->handshakeCount < 2)
        return used;
    const u32 type = conn->handshake[0];
    const u32 total = conn->handshake[1];
    // The total includes the two header bytes, so anything below 2 cannot be a record.
    if (total < 2)
        return HandshakeRefuse(type, "record shorter than its header");
    if (type == 0)
        return HandshakeRefuse(type, "connection rejected");
    if (type >= 3)
        return HandshakeRefuse(type, "unknown record type");
    // Type and length are judged as soon as the header is in, before the body is gathered. Only
    // state 1 gets past here with a nonce, so an accepting connection must be put in state 2 by
    // MsgConnEstablish before its bytes are received.
    if (type == 1 && (conn->state != 1 || total != MSG_NONCE_RECORD))
        return HandshakeRefuse(type, "nonce record of wrong length or state");
    while (conn->handshakeCount < total && used < length)
        conn->handshake[conn->handshakeCount++] = in[used++];
    if (conn->handshakeCount < total)
        return used;
    // Cleared before the record is acted on, so the next one starts at the front of the buffer.
    conn->handshakeCount = 0;
    if (type == 2) {
        // The reason code fills bytes 2 to 5, hence at least 6 bytes. The connection is refused
        // whether or not the callback hears of it.
        if (conn->state == 1 && total >= 6 && conn->callback)
            conn->callback(context, LeRead32(conn->handshake + 2));
        return HandshakeRefuse(type, "connection refused");
    }
    u8 key[MSG_KEY_SIZE];
    // The nonce follows the header; XORed with the shared secret it gives the RC4 key.
    MsgConnXorKey(MSG_KEY_SIZE, conn->handshake + 2, MSG_KEY_SIZE, conn->key, MSG_KEY_SIZE, key);
    MsgConnEstablish(conn, key);
    // A 0 tells the callback that the connection is up. State is already 2, so the callback may
    // send messages, and returning 0 from it refuses the connection.
    if (conn->callback && !conn->callback(context, 0))
        return HandshakeRefuse(type, "refused by the event procedure");
    return used;
}

// ---- Receiving ----------------------------------------------------------------------------------

i32 MsgConnReceive(MsgConn* conn, const void* bytes, u32 length, void* context) {
    ASSERT(conn);
    ASSERT(bytes || length == 0);
    if (PropIsInteractive())
        MsgPerfCount(0, length + MSG_PACKET_OVERHEAD);
    if (!conn->receiving)
        return 0;
    const u8* in = static_cast<const u8*>(bytes);
    u32 pos = 0;
    // Leaves as soon as state is 2, possibly in the middle of the block; the bytes after the nonce
    // record are already encrypted.
    while (conn->state != 2 && pos < length) {
        const u32 used = MsgConnParseHandshake(conn, context, length - pos, in + pos);
        if (used == 0) {
            conn->receiving = 0;
            return 0;
        }
        pos += used;
    }
    u8 plain[RECEIVE_CHUNK];
    while (pos < length) {
        // Bounds the stack buffer: a block of 10000 bytes is handled as 4096, 4096 and 1808.
        const u32 n = length - pos < RECEIVE_CHUNK ? length - pos : RECEIVE_CHUNK;
        // RC4 is a running stream, so each byte must be decrypted once and in order. Where the
        // chunks are cut makes no difference to it.
        MsgRc4Crypt(&conn->recvCipher, n, in + pos, plain);
        pos += n;
        conn->reader.cursor = plain;
        conn->reader.end = plain + n;
        const i32 result = MsgConnUnpack(conn, context);
        // plain is overwritten by the next chunk and gone on return, so the reader must not keep
        // pointing into it.
        conn->reader.cursor = conn->reader.end = nullptr;
        if (!result) {
            conn->receiving = 0;
            return 0;
        }
    }
    return 1;
}

namespace {

// Reads a whole number of bytes (1..4) as a little-endian value.
bool ReadValue(MsgConn* conn, u32 bytes, u32* out) {
    // The zeroed bytes extend short values: 34 12 read as two bytes becomes 0x1234. On false, *out
    // is left untouched.
    u8 tmp[4] = {};
    if (!MsgBitRead(&conn->reader, bytes * 8, 0xFFFFFFFF, tmp, 4))
        return false;
    *out = LeRead32(tmp);
    return true;
}

// Reads bytes of the current field into the decoded message until it holds `length`.
bool ReadBytes(MsgConn* conn, u8* out, u32 length) {
    // Progress lives in the connection, so a 10-byte field of which 6 bytes have come continues at
    // out[6] on the next call.
    while (conn->fieldProgress < length) {
        u32 v;
        if (!ReadValue(conn, 1, &v))
            return false;
        out[conn->fieldProgress++] = u8(v);
    }
    return true;
}

// advance is the room the field takes in the decoded structure, which may be more than the bytes
// read.
void EndField(MsgConn* conn, u32 advance) {
    conn->outOffset += advance;
    conn->fieldProgress = conn->fieldLength = conn->fieldRoom = 0;
    conn->stringHeaderRead = false;
}

enum class Step { Done, NeedMore, Refused };

Step Refuse(u32 code, const char* rule) {
    MsgRefuse(code, rule);
    return Step::Refused;
}

// Walks the current message's layout from where it stopped.
Step UnpackFields(MsgConn* conn) {
    const MsgRecvEntry* entry = conn->entry;
    const u32 code = entry->layout[0];
    u8* decoded = conn->Decoded();
    for (;;) {
        // The end of the layout is also the end of a group pass. With a count of 3, groupRepeats
        // starts at 2, so the walk jumps back twice and makes three passes.
        if (conn->layoutIndex >= entry->wordCount) {
            if (conn->groupRepeats == 0)
                return Step::Done;
            --conn->groupRepeats;
            conn->layoutIndex = conn->groupStart;
        }
        const u32 word = entry->layout[conn->layoutIndex];
        const u32 type = MsgLayoutType(word);
        const u32 s = MsgLayoutShift(word);
        const u32 n = MsgLayoutCount(word);
        u8* out = decoded + conn->outOffset;
        switch (type) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // Types 0 and 1 are one word, 2 is two words and 3 is three, matching the 4, 8 and
                // 12 bytes in MsgLayoutMeasure.
                const u32 words = type == 0 ? 1 : type;
                ASSERT(conn->outOffset + 4 * words <= conn->decodedSize);
                while (conn->fieldProgress < words) {
                    u32 v;
                    if (!ReadValue(conn, 4, &v))
                        return Step::NeedMore;
                    WriteU32(out + 4 * conn->fieldProgress, v);
                    ++conn->fieldProgress;
                }
                EndField(conn, 4 * words);
                break;
            }
            case 4:
            case 8: {
                ASSERT(conn->outOffset + 4 <= conn->decodedSize);
                u32 v;
                // n is the width on the wire: with n = 2, two bytes are read and stored as a
                // 4-byte word.
                if (!ReadValue(conn, n, &v))
                    return Step::NeedMore;
                WriteU32(out, v);
                EndField(conn, 4);
                break;
            }
            case 5:
            case 9:
                ASSERT(conn->outOffset + n <= conn->decodedSize);
                if (!ReadBytes(conn, out, n))
                    return Step::NeedMore;
                EndField(conn, n);
                break;
            case 11: {
                ASSERT(conn->outOffset + 4 <= conn->decodedSize);
                u32 c;
                if (!ReadValue(conn, 2, &c))
                    return Step::NeedMore;
                // Checked before c is used as a length, which keeps the array bytes within the
                // room reserved for n elements.
                if (c > n)
                    return Refuse(code, "array count above its maximum");
                WriteU32(out, c);
                EndField(conn, 4);
                // Set after EndField, which clears both, for the array field that comes next. With
                // n = 16, s = 2 and c = 3, fieldLength is 12 and fieldRoom 64.
                conn->fieldLength = c << s;
                conn->fieldRoom = n << s;
                break;
            }
            case 6:
            case 10: {
                ASSERT(conn->outOffset + conn->fieldRoom <= conn->decodedSize);
                if (!ReadBytes(conn, out, conn->fieldLength))
                    return Step::NeedMore;
                // Skips the full room so that later fields keep fixed offsets. Bytes past
                // fieldLength are not cleared and may hold an earlier message, so a handler must
                // go by the count.
                EndField(conn, conn->fieldRoom);
                break;
            }
            case 7: {
                // The flag keeps the length from being read again when the characters arrive in
                // pieces.
                if (!conn->stringHeaderRead) {
                    u32 chars;
                    if (!ReadValue(conn, 2, &chars))
                        return Step::NeedMore;
                    // Equality is refused too, to leave room for the terminator: n = 32 allows 31
                    // characters, 62 bytes with the terminator in bytes 62 and 63.
                    if (chars >= n)
                        return Refuse(code, "string length above its maximum");
                    conn->fieldLength = 2 * chars;
                    conn->fieldRoom = n << s;
                    conn->stringHeaderRead = true;
                    ASSERT(conn->fieldRoom >= conn->fieldLength + 2);
                    ASSERT(conn->outOffset + conn->fieldRoom <= conn->decodedSize);
                }
                if (!ReadBytes(conn, out, conn->fieldLength))
                    return Step::NeedMore;
                out[conn->fieldLength] = 0;
                out[conn->fieldLength + 1] = 0;
                EndField(conn, conn->fieldRoom);
                break;
            }
            case 12: {
                ASSERT(conn->outOffset + 4 <= conn->decodedSize);
                u32 r;
                if (!ReadValue(conn, 1, &r))
                    return Step::NeedMore;
                if (r > n)
                    return Refuse(code, "repeat count above its maximum");
                WriteU32(out, r);
                EndField(conn, 4);
                conn->groupStart = conn->layoutIndex + 1;
                // The group reaches to the end of the layout, so with no repeats the message is
                // complete.
                if (r == 0) {
                    conn->groupRepeats = 0;
                    return Step::Done;
                }
                conn->groupRepeats = r - 1;
                break;
            }
            default:
                // Layouts are validated at registration; a bad type here is our own fault.
                FATAL("");
        }
        ++conn->layoutIndex;
    }
}

}  // namespace

i32 MsgConnUnpack(MsgConn* conn, void* context) {
    ASSERT(conn);
    MsgBitReader* reader = &conn->reader;
    // The reader can hold bits after its cursor has reached the end, so both are tested.
    while (reader->cursor < reader->end || reader->bits) {
        if (!conn->entry) {
            u32 code;
            if (!ReadValue(conn, 2, &code))
                return 1;
            const MsgRecvEntry* entry = MsgChannelGetRecvEntry(conn->channel, code);
            // Messages carry no length on the wire. Past an unknown code there is no way to find
            // where the next message begins, so the stream is given up.
            if (!entry)
                return MsgRefuse(code, "unknown code");
            ASSERT(conn->fieldProgress == 0 && conn->fieldLength == 0 && conn->fieldRoom == 0);
            ASSERT(conn->groupRepeats == 0);
            conn->entry = entry;
            // The code is two bytes on the wire but a full word in the structure, so the first
            // field starts at offset 4.
            WriteU32(conn->Decoded(), code);
            conn->outOffset = 4;
            conn->layoutIndex = 1;
            conn->groupStart = 0;
        }
        const Step step = UnpackFields(conn);
        if (step == Step::NeedMore)
            return 1;
        if (step == Step::Refused)
            return 0;
        const MsgRecvEntry* entry = conn->entry;
        // The decoding state is cleared before the handler runs, so the next message starts
        // afresh. The handler's structure is the connection's own buffer, valid only until it
        // returns, and the handler must not destroy the connection because the loop still reads
        // it.
        conn->entry = nullptr;
        conn->layoutIndex = conn->groupStart = conn->groupRepeats = 0;
        conn->outOffset = 0;
        if (!entry->handler(entry, context, conn->Decoded()))
            return MsgRefuse(entry->layout[0], "refused by its handler");
    }
    return 1;
}

// ---- Sending ------------------------------------------------------------------------------------

[[noreturn]] void MsgReportDefError(u32 code) {
    // The prefix takes 11 characters and a u32 at most 10 digits, so 22 bytes with the terminator
    // fit.
    char text[32];
    std::snprintf(text, sizeof text, "MsgDefErr: %u", code);
    FATAL(text);
}

namespace {

// Sends the low bytes first and drops the rest: 0x12345678 written as two bytes goes out as 78 56.
void WriteValue(MsgConn* conn, u32 value, u32 bytes) {
    u8 tmp[4];
    LeWrite32(tmp, value);
    MsgConnWrite(conn, bytes, tmp);
}

// The terminator is not sent, as the receiver adds it: "Hi" becomes 02 00 48 00 69 00.
void WriteString(MsgConn* conn, const u8* units, u32 chars) {
    WriteValue(conn, chars, 2);
    for (u32 i = 0; i < chars; ++i) {
        char16_t ch;
        std::memcpy(&ch, units + 2 * i, 2);
        WriteValue(conn, ch, 2);
    }
}

// Puts the connection on its manager's list to be flushed. Without a manager the bytes wait for a
// full buffer or an explicit flush.
void AfterSend(MsgConn* conn) {
    if (conn->manager)
        ManagerAppend(conn);
}

}  // namespace

void MsgConnSend(MsgConn* conn, u32 size, const void* structure) {
    ASSERT(conn);
    ASSERT(structure);
    ASSERT(size >= 4);
    // Before state 2 the message is dropped silently; buffering it could reach MsgConnFlush, which
    // asserts an established connection.
    if (conn->state != 2)
        return;
    const u8* in = static_cast<const u8*>(structure);
    const u32 code = ReadU32(in);
    const MsgSendEntry* entry = MsgChannelGetSendEntry(conn->channel, code);
    WriteValue(conn, code, 2);
    u32 pos = 4;
    u32 index = 1;
    u32 groupStart = 0;
    u32 groupPos = 0;
    u32 groupMax = 0;
    u32 groupCount = 0;
    u32 repeats = 0;
    u32 arrayBytes = 0;
    u32 arrayRoom = 0;
    bool ended = false;
    auto need = [&](u32 bytes) {
        // pos is compared first, so size - pos cannot wrap.
        if (pos >= size || size - pos < bytes)
            MsgReportDefError(code);
    };
    for (;;) {
        if (index >= entry->wordCount) {
            if (repeats == 0)
                break;
            --repeats;
            index = groupStart;
        }
        const u32 word = entry->layout[index];
        const u32 type = MsgLayoutType(word);
        const u32 s = MsgLayoutShift(word);
        const u32 n = MsgLayoutCount(word);
        switch (type) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const u32 words = type == 0 ? 1 : type;
                need(4 * words);
                for (u32 i = 0; i < words; ++i)
                    WriteValue(conn, ReadU32(in + pos + 4 * i), 4);
                pos += 4 * words;
                break;
            }
            case 4:
            case 8:
                need(4);
                WriteValue(conn, ReadU32(in + pos), n);
                pos += 4;
                break;
            case 5:
            case 9:
                need(n);
                MsgConnWrite(conn, n, in + pos);
                pos += n;
                break;
            case 11: {
                need(4);
                const u32 c = ReadU32(in + pos);
                ASSERT(c <= n);
                WriteValue(conn, c, 2);
                arrayBytes = c << s;
                arrayRoom = n << s;
                pos += 4;
                break;
            }
            case 6:
            case 10:
                // The structure must hold the array's full room, though only the counted elements
                // are sent.
                need(arrayRoom);
                MsgConnWrite(conn, arrayBytes, in + pos);
                pos += arrayRoom;
                break;
            case 7: {
                need(2 * n);
                u32 chars = 0;
                // Looks for the terminator within the n characters of the field; a text that fills
                // all n fails the assertion below.
                while (chars < n) {
                    char16_t ch;
                    std::memcpy(&ch, in + pos + 2 * chars, 2);
                    if (ch == 0)
                        break;
                    ++chars;
                }
                ASSERT(chars < n);
                WriteString(conn, in + pos, chars);
                pos += 2 * n;
                break;
            }
            case 12: {
                need(4);
                const u32 r = ReadU32(in + pos);
                ASSERT(r <= n);
                WriteValue(conn, r, 1);
                pos += 4;
                if (r == 0) {
                    // The break below leaves only the switch, so this flag is what ends the loop.
                    ended = true;
                    break;
                }
                groupStart = index + 1;
                groupPos = pos;
                groupMax = n;
                groupCount = r;
                repeats = r - 1;
                break;
            }
            default:
                FATAL("");
        }
        if (ended)
            break;
        ++index;
    }
    if (!ended) {
        // The structure has room for groupMax passes however many are sent. With groupPos 12,
        // 8-byte passes, 2 sent and 5 at most, pos is 28 and becomes 12 + 16 * 5 / 2 = 52, which
        // must equal size. With no repeats no pass was measured, so the check is skipped.
        if (groupCount)
            pos = groupPos + u32(u64(pos - groupPos) * groupMax / groupCount);
        if (pos != size)
            MsgReportDefError(code);
    }
    AfterSend(conn);
}

// Takes the message as one slot per value instead of a structure. slots[0] is the code, types 2
// and 3 use a slot for each word, and byte blocks, arrays and strings pass a pointer in one slot.
void MsgConnSendArgs(MsgConn* conn, const uptr* slots, u32 slotCount) {
    ASSERT(conn);
    ASSERT(slots);
    ASSERT(slotCount != 0);
    if (conn->state != 2)
        return;
    const u32 code = u32(slots[0]);
    const MsgSendEntry* entry = MsgChannelGetSendEntry(conn->channel, code);
    WriteValue(conn, code, 2);
    u32 at = 1;
    u32 index = 1;
    u32 groupStart = 0;
    u32 repeats = 0;
    u32 arrayBytes = 0;
    bool ended = false;
    auto take = [&]() -> uptr {
        if (at >= slotCount)
            MsgReportDefError(code);
        return slots[at++];
    };
    for (;;) {
        if (index >= entry->wordCount) {
            if (repeats == 0)
                break;
            --repeats;
            index = groupStart;
        }
        const u32 word = entry->layout[index];
        const u32 type = MsgLayoutType(word);
        const u32 s = MsgLayoutShift(word);
        const u32 n = MsgLayoutCount(word);
        switch (type) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const u32 words = type == 0 ? 1 : type;
                for (u32 i = 0; i < words; ++i)
                    WriteValue(conn, u32(take()), 4);
                break;
            }
            case 4:
            case 8:
                WriteValue(conn, u32(take()), n);
                break;
            case 5:
            case 9: {
                const void* p = reinterpret_cast<const void*>(take());
                ASSERT(p);
                MsgConnWrite(conn, n, p);
                break;
            }
            case 11: {
                const u32 c = u32(take());
                ASSERT(c <= n);
                WriteValue(conn, c, 2);
                arrayBytes = c << s;
                break;
            }
            case 6:
            case 10: {
                const void* p = reinterpret_cast<const void*>(take());
                // An empty array still uses up its slot, and its pointer may be null.
                ASSERT(p || arrayBytes == 0);
                if (arrayBytes)
                    MsgConnWrite(conn, arrayBytes, p);
                break;
            }
            case 7: {
                const char16_t* text = reinterpret_cast<const char16_t*>(take());
                ASSERT(text);
                u32 chars = 0;
                while (chars < n && text[chars])
                    ++chars;
                ASSERT(chars < n);
                WriteString(conn, reinterpret_cast<const u8*>(text), chars);
                break;
            }
            case 12: {
                const u32 r = u32(take());
                ASSERT(r <= n);
                WriteValue(conn, r, 1);
                if (r == 0) {
                    ended = true;
                    break;
                }
                groupStart = index + 1;
                repeats = r - 1;
                break;
            }
            default:
                FATAL("");
        }
        if (ended)
            break;
        ++index;
    }
    // Leftover slots mean the call and the layout disagree. This holds for an empty group too,
    // whose fields must not be passed.
    if (at != slotCount)
        MsgReportDefError(code);
    AfterSend(conn);
}

void MsgConnWrite(MsgConn* conn, u32 length, const void* bytes) {
    ASSERT(conn);
    ASSERT(bytes || length == 0);
    const u8* in = static_cast<const u8*>(bytes);
    while (length) {
        // At least 1 on each round, since a buffer that becomes full is flushed before the loop
        // goes on. That flush does not wait for the throttle.
        const u32 room = MSG_SEND_BUFFER - conn->sendCount;
        const u32 n = length < room ? length : room;
        std::memcpy(conn->sendBuffer + conn->sendCount, in, n);
        conn->sendCount += n;
        in += n;
        length -= n;
        if (conn->sendCount == MSG_SEND_BUFFER)
            MsgConnFlush(conn);
    }
}

void MsgConnFlush(MsgConn* conn) {
    ASSERT(conn);
    if (conn->throttle.windowMs)
        MsgThrottleRecord(&conn->throttle, MsgGetTimeMs());
    ASSERT(conn->state == 2);
    const u32 count = conn->sendCount;
    if (!count)
        return;
    u8 cipher[MSG_SEND_BUFFER];
    // Encrypting advances the cipher for good, so these bytes must reach the peer exactly once and
    // in this order.
    MsgRc4Crypt(&conn->sendCipher, count, conn->sendBuffer, cipher);
    SendRaw(conn, cipher, count);
    conn->sendCount = 0;
    if (PropIsInteractive())
        MsgPerfCount(1, count + MSG_PACKET_OVERHEAD);
}

void MsgConnFlushPending(MsgConn* conn) {
    ASSERT(conn);
    // Returns on an empty buffer before MsgConnFlush can record a flush for the throttle.
    if (conn->sendCount)
        MsgConnFlush(conn);
}

void MsgConnSetThrottle(MsgConn* conn, u32 windowMs, u32 most) {
    ASSERT(conn);
    MsgThrottleSet(&conn->throttle, windowMs, most);
}

void MsgConnSetManager(MsgConn* conn, MsgConnManager* manager) {
    ASSERT(conn);
    // Unlinks while conn->manager still names the old manager. The new one lists the connection
    // only after its next send, even if bytes are already buffered.
    ManagerUnlink(conn);
    conn->manager = manager;
}

void MsgConnSetSocketOption(MsgConn* conn, u32 delay) {
    ASSERT(conn);
    if (conn->socket)
        ExeIoGetTable()->socketSetNoDelay(conn->socket, delay);
}

// Does not flush, so bytes still in the send buffer are lost. A nonzero tableIndex must come from
// MsgPropAddConnection on the same thread, as the table is per thread.
void MsgConnDestroy(MsgConn* conn, bool freeSocket, u32 tableIndex) {
    ASSERT(conn);
    MsgChannelRelease(conn->channel);
    if (freeSocket && conn->socket)
        ExeIoSocketFree(conn->socket);
    if (tableIndex)
        MsgPropRemoveConnection(conn, tableIndex);
    FifoDestroy(&conn->throttle.times);
    // Must come before the block is freed, or the manager's list would keep a dead pointer.
    ManagerUnlink(conn);
    conn->~MsgConn();
    MemFree(conn);
}

i32 MsgConnGetState(const MsgConn* conn) {
    return conn->state;
}
bool MsgConnIsReceiving(const MsgConn* conn) {
    return conn->receiving != 0;
}
u32 MsgConnPendingBytes(const MsgConn* conn) {
    return conn->sendCount;
}
// Points into the connection: the seed before MsgConnStartKeyExchange, the shared secret after it.
const u8* MsgConnGetKeyMaterial(const MsgConn* conn) {
    return conn->key;
}
i32 MsgConnGetProtocol(const MsgConn* conn) {
    return conn->protocolId;
}

// ---- Flush manager ------------------------------------------------------------------------------

MsgConnManager* MsgConnManagerCreate(u32 intervalMs) {
    MsgConnManager* manager = static_cast<MsgConnManager*>(MEM_ALLOC(sizeof(MsgConnManager), MEM_FLAG_ZERO));
    manager->interval = intervalMs;
    // Makes the first flush due at once: the time left works out as -1 ms.
    manager->lastFlush = MsgGetTimeMs() - intervalMs - 1;
    return manager;
}

void MsgConnManagerDestroy(MsgConnManager* manager) {
    if (!manager)
        return;
    // Listed connections are detached, not destroyed. Unlinking moves head on, which ends the
    // loop.
    while (MsgConn* conn = manager->head) {
        ManagerUnlink(conn);
        conn->manager = nullptr;
    }
    MemFree(manager);
}

double MsgConnManagerTimeToFlush(MsgConnManager* manager) {
    ASSERT(manager);
    if (!manager->head)
        return std::numeric_limits<double>::infinity();
    // The signed difference stays right when the millisecond counter wraps. With lastFlush 1000
    // and interval 50, a clock of 1030 gives 0.02 seconds and 1060 gives -0.01, meaning overdue.
    const i32 left = i32(manager->lastFlush + manager->interval - MsgGetTimeMs());
    return left * 0.001;
}

// Does not test the interval; the caller decides when by asking MsgConnManagerTimeToFlush.
void MsgConnManagerFlushAll(MsgConnManager* manager) {
    ASSERT(manager);
    if (!manager->head)
        return;
    const u32 now = MsgGetTimeMs();
    manager->lastFlush = now;
    MsgConn* conn = manager->head;
    while (conn) {
        // Saved first because ManagerUnlink clears managerNext.
        MsgConn* next = conn->managerNext;
        if (conn->sendCount == 0) {
            ManagerUnlink(conn);
        } else if (!MsgThrottleIsBlocked(&conn->throttle, now)) {
            MsgConnFlush(conn);
            ManagerUnlink(conn);
        }
        conn = next;
    }
}

u32 MsgConnManagerCount(const MsgConnManager* manager) {
    return manager ? manager->count : 0;
}

// ---- Per-thread connection table ----------------------------------------------------------------

using ConnTable = Array<MsgConn*>;

void* MsgPropCreate() {
    return new ConnTable(64);
}

void MsgPropDestroy(void* table) {
    // Frees the table alone; the connections in it are not destroyed.
    delete static_cast<ConnTable*>(table);
}

void MsgPropRegister() {
    PropRegisterCreate(PROP_SLOT_MESSAGE, MsgPropCreate);
    PropRegisterDestroy(PROP_SLOT_MESSAGE, MsgPropDestroy);
}

// The returned index is what MsgConnDestroy expects as tableIndex.
u32 MsgPropAddConnection(MsgConn* conn) {
    ConnTable* table = static_cast<ConnTable*>(PropGetValue(PROP_SLOT_MESSAGE));
    ASSERT(table);
    if (table->Count() == 0)
        ArrayPush(table, static_cast<MsgConn*>(nullptr));  // index 0 means "no entry"
    ArrayPush(table, conn);
    return table->Count() - 1;
}

void MsgPropRemoveConnection(MsgConn* conn, u32 index) {
    ConnTable* table = static_cast<ConnTable*>(PropGetValue(PROP_SLOT_MESSAGE));
    ASSERT(table);
    ASSERT(index < table->Count());
    // The slot is emptied below rather than removed, so the indexes held by other connections stay
    // valid.
    ASSERT((*table)[index] == conn);
    (*table)[index] = nullptr;
}
