// The message connection without sockets: the handshake, packing and unpacking through the cipher,
// refusals of bad input, the send buffer, the throttle, the flush manager and the byte rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/compress/BigNum.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Msg/tests/MsgTestLayout.h"

namespace {

// RegisterTables fills both sides of this protocol. NoChannelNoConnection relies on another
// number, 77, staying unregistered.
constexpr i32 CONN_PROTOCOL = 50;

// Every field type, on both sides of one protocol.
const u32 M1[] = {1, W(0, 0, 0), W(1, 0, 0), W(2, 0, 0), W(3, 0, 0)};
// The maximum of 8 units includes the terminator, so the longest text that can be sent has 7
// characters.
const u32 M2[] = {2, W(7, 1, 8)};
// In memory this takes 4 + 4 + 4 + 16 + 3 = 31 bytes: the array keeps room for all 4 elements, and
// the block after it starts at a fixed offset whatever the count.
const u32 M3[] = {3, W(4, 0, 2), W(11, 2, 4), W(6, 0, 0), W(5, 0, 3)};
// One pass is 4 + 8 = 12 bytes in memory. The layout measures 4 + 4 + 4 + 4 * 12 = 60 with the
// extra pass, while Msg4 builds 48 bytes for the three usable ones.
const u32 M4[] = {4, W(0, 0, 0), W(12, 0, 3), W(8, 0, 1), W(7, 1, 4)};
// The 2-byte block puts the count at offset 10, so this message covers fields that are not aligned
// to 4 bytes.
const u32 M5[] = {5, W(8, 0, 3), W(9, 0, 2), W(11, 0, 6), W(10, 0, 0), W(4, 0, 4)};
const u32 M9[] = {9, W(0, 0, 0)};  // its handler refuses

struct Received {
    u32 code;
    std::vector<u8> bytes;  // the decoded message, as large as its layout measures
};
// The log that Record writes to and the tests read. It is global because the handler is a plain
// function; SetUp empties it, and tests that loop empty it again for each case.
std::vector<Received> g_received;

// Copies the decoded message into the log so that it can be compared after the receive call has
// returned. The limit of 4,096 is the wider of the two, so any layout accepted in either direction
// measures here. Returning 1 lets receiving go on.
i32 Record(const MsgRecvEntry* entry, void*, const void* message) {
    const u32 size = MsgLayoutMeasure(entry->layout, entry->wordCount, 4096);
    const u8* p = static_cast<const u8*>(message);
    g_received.push_back({entry->layout[0], std::vector<u8>(p, p + size)});
    return 1;
}

// Returning 0 makes the connection stop receiving. Nothing is logged, so a refused message does
// not count among the handled ones.
i32 Refuse(const MsgRecvEntry*, void*, const void*) {
    return 0;
}

// May be called from every fixture and helper, but registers once: a second registration of the
// same codes would be a failed check. It has to run before MsgConnAlloc, which returns null for a
// protocol without a channel.
void RegisterTables() {
    static bool done = false;
    if (done) return;
    done = true;
    const MsgSendEntry send[] = {{M1, 5}, {M2, 2}, {M3, 5}, {M4, 5}, {M5, 6}, {M9, 2}};
    const MsgRecvEntry recv[] = {{M1, 5, Record}, {M2, 2, Record}, {M3, 5, Record},
                                 {M4, 5, Record}, {M5, 6, Record}, {M9, 2, Refuse}};
    MsgChannelRegister(CONN_PROTOCOL, 0, send, 6, recv, 6);
    MsgChannelRegister(CONN_PROTOCOL, 1, send, 6, recv, 6);
}

// Sender structures built byte by byte, never from a padded struct.
struct Builder {
    std::vector<u8> b;
    // Copies the value in the machine's own byte order, just as a sender's structure would hold
    // it.
    Builder& U32(u32 v) {
        u8 t[4];
        std::memcpy(t, &v, 4);
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Builder& Bytes(std::initializer_list<u8> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    Builder& Zero(u32 n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Writes the text and fills the field with zeros up to n units: "abc" with n = 8 gives 6 bytes
    // of text and 10 of zeros. The text may have at most n characters, or n - i would wrap. With
    // exactly n there is no terminator, which MisuseIsAFailedCheck makes use of.
    Builder& Str(const char16_t* s, u32 n) {
        u32 i = 0;
        for (; s[i]; ++i) {
            u8 t[2];
            std::memcpy(t, &s[i], 2);
            b.insert(b.end(), t, t + 2);
        }
        return Zero(2 * (n - i));
    }
};

std::vector<u8> Msg1() {
    return Builder().U32(1).U32(0x11223344).U32(5).U32(6).U32(7).U32(8).U32(9).U32(10).b;
}
std::vector<u8> Msg2(const char16_t* s) {
    return Builder().U32(2).Str(s, 8).b;
}
// The count is 2 of at most 4, so the 8 zero bytes stand for the unused elements and keep the
// block at its offset.
std::vector<u8> Msg3() {
    return Builder().U32(3).U32(0xBEEF).U32(2).U32(0xA0A1A2A3).U32(0xB0B1B2B3).Zero(8).Bytes({7, 8, 9}).b;
}
// Builds all three slots whatever the number of passes. Unused ones are zero, because the round
// trip compares the full 48 bytes and so expects the decoder to leave zeros there too.
std::vector<u8> Msg4(u32 passes) {
    Builder m;
    m.U32(4).U32(0xCAFE).U32(passes);
    const char16_t* names[] = {u"ab", u"", u"xyz"};
    for (u32 i = 0; i < 3; ++i) {
        if (i < passes)
            m.U32(0x40 + i).Str(names[i], 4);
        else
            m.Zero(4 + 8);
    }
    return m.b;
}
// The first value has a zero top byte because only 3 of its 4 bytes travel. The array holds 3 of
// at most 6 bytes and is filled up with zeros.
std::vector<u8> Msg5() {
    return Builder()
        .U32(5)
        .U32(0x00ABCDEF)
        .Bytes({0xEE, 0xFF})
        .U32(3)
        .Bytes({1, 2, 3, 0, 0, 0})
        .U32(0xFFFFFFFF)
        .b;
}

const u8 TEST_KEY[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Appends, so the bytes of several sends line up as one stream. The user pointer must be the
// vector that was given to MsgConnSetOutput.
void Capture(void* user, const void* bytes, u32 length) {
    auto* out = static_cast<std::vector<u8>*>(user);
    const u8* p = static_cast<const u8*>(bytes);
    out->insert(out->end(), p, p + length);
}

// A client (side 0) and a server view (side 1), established with one key and wired to buffers.
struct Pair {
    MsgConn* client;
    MsgConn* server;
    std::vector<u8> toServer;
    std::vector<u8> toClient;
    // Establishing both ends with one key skips the handshake. The connections keep the addresses
    // of the two vectors, so a Pair must stay where it was constructed and must not be copied.
    Pair() {
        RegisterTables();
        client = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
        server = MsgConnAlloc(nullptr, CONN_PROTOCOL, false);
        MsgConnSetOutput(client, Capture, &toServer);
        MsgConnSetOutput(server, Capture, &toClient);
        MsgConnEstablish(client, TEST_KEY);
        MsgConnEstablish(server, TEST_KEY);
    }
    // Index 0 says that the connection has no entry in the per-thread connection table.
    ~Pair() {
        MsgConnDestroy(client, false, 0);
        MsgConnDestroy(server, false, 0);
    }
    // The swap empties toServer first, so a later call delivers just what was sent since. The
    // result is that of MsgConnReceive: 1 to go on, 0 when the input was refused.
    i32 Deliver() {
        std::vector<u8> bytes;
        bytes.swap(toServer);
        return MsgConnReceive(server, bytes.data(), u32(bytes.size()), nullptr);
    }
};

// Plaintext as a peer would encipher it.
std::vector<u8> Encipher(const std::vector<u8>& plain) {
    // The cipher starts fresh on each call, so the result fits only as the first bytes that a
    // newly established Pair receives. Two results in a row would not decode on one connection.
    MsgRc4 rc4;
    MsgRc4Init(&rc4, 20, TEST_KEY);
    std::vector<u8> out(plain.size());
    MsgRc4Crypt(&rc4, u32(plain.size()), plain.data(), out.data());
    return out;
}

class MsgConnTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterTables();
        g_received.clear();
    }
};

TEST_F(MsgConnTest, EveryFieldTypeRoundTrips) {
    const std::vector<std::vector<u8>> messages = {Msg1(),  Msg2(u"seven!!"), Msg2(u""), Msg3(),
                                                   Msg4(0), Msg4(1),          Msg4(3),   Msg5()};
    for (const std::vector<u8>& m : messages) {
        SCOPED_TRACE(testing::Message() << "code " << m[0] << " size " << m.size());
        g_received.clear();
        // A new pair for each message starts the cipher again and keeps a failure in one message
        // from spoiling the next.
        Pair pair;
        MsgConnSend(pair.client, u32(m.size()), m.data());
        MsgConnFlush(pair.client);
        ASSERT_EQ(pair.Deliver(), 1);
        ASSERT_EQ(g_received.size(), 1u);
        // The logged copy can be longer than the sent structure, because the measured size
        // includes the extra pass: 60 against 48 bytes for message 4. The comparison below
        // therefore covers just the first m.size() bytes.
        ASSERT_GE(g_received[0].bytes.size(), m.size());
        EXPECT_EQ(std::vector<u8>(g_received[0].bytes.begin(), g_received[0].bytes.begin() + m.size()), m);
    }
}

// Pins the byte format that both ends depend on, which a round trip alone would not notice
// changing. Codes, array counts and string lengths take 2 bytes and the repeat count takes 1.
// Unused elements, unused passes and string terminators are not sent, so the 48-byte message 4
// shrinks to 14 bytes.
TEST_F(MsgConnTest, WireFormIsExact) {
    Pair pair;
    const std::vector<u8> m3 = Msg3();
    MsgConnSend(pair.client, u32(m3.size()), m3.data());
    const std::vector<u8> m4 = Msg4(1);
    MsgConnSend(pair.client, u32(m4.size()), m4.data());
    MsgConnFlush(pair.client);
    const std::vector<u8> expected = {
        3,    0, 0xEF, 0xBE,                                      // code, 2-byte value
        2,    0, 0xA3, 0xA2, 0xA1, 0xA0, 0xB3, 0xB2, 0xB1, 0xB0,  // count 2, two u32 elements
        7,    8, 9,                                               // 3-byte block
        4,    0, 0xFE, 0xCA, 0,    0,    1,                       // code, u32, one pass
        0x40, 2, 0,    'a',  0,    'b',  0,                       // 1-byte value, string of 2
    };
    // Both messages are enciphered as one run, so this also shows that the cipher continues from
    // one message to the next.
    EXPECT_EQ(pair.toServer, Encipher(expected));
}

TEST_F(MsgConnTest, ArgumentSlotsPackLikeStructures) {
    Pair byStruct;
    Pair bySlots;
    const std::vector<u8> m5 = Msg5();
    MsgConnSend(byStruct.client, u32(m5.size()), m5.data());
    const std::vector<u8> m4 = Msg4(2);
    MsgConnSend(byStruct.client, u32(m4.size()), m4.data());
    MsgConnFlush(byStruct.client);

    const u8 block[2] = {0xEE, 0xFF};
    const u8 array[3] = {1, 2, 3};
    // Values go into the slot itself, while blocks, arrays and strings are passed by address. An
    // array's count has its own slot before the address.
    const uptr slots5[] = {5, 0x00ABCDEF, uptr(block), 3, uptr(array), 0xFFFFFFFF};
    MsgConnSendArgs(bySlots.client, slots5, 6);
    // A group is written out flat: the count 2, then the value and the text of each pass. Unused
    // passes get no slots, so there are 3 + 2 * 2 = 7.
    const uptr slots4[] = {4, 0xCAFE, 2, 0x40, uptr(u"ab"), 0x41, uptr(u"")};
    MsgConnSendArgs(bySlots.client, slots4, 7);
    MsgConnFlush(bySlots.client);
    EXPECT_EQ(bySlots.toServer, byStruct.toServer);
}

// Several messages in one block, cut in two at every byte: each half alone decodes as far as it
// goes, and the handlers see exactly what they see for the whole block.
TEST_F(MsgConnTest, SplitAtEveryByteDecodesAsWhole) {
    std::vector<u8> block;
    {
        Pair sender;
        for (const std::vector<u8>& m : {Msg1(), Msg3(), Msg2(u"abc"), Msg4(3), Msg5(), Msg4(0)})
            MsgConnSend(sender.client, u32(m.size()), m.data());
        MsgConnFlush(sender.client);
        // The ciphertext is kept after its sender is gone. Each new Pair uses the same key from
        // its start, so the one block can be replayed to all of them.
        block = sender.toServer;
    }
    std::vector<Received> whole;
    {
        Pair pair;
        ASSERT_EQ(MsgConnReceive(pair.server, block.data(), u32(block.size()), nullptr), 1);
        // The swap also leaves g_received empty.
        whole.swap(g_received);
        ASSERT_EQ(whole.size(), 6u);
    }
    for (u32 cut = 1; cut < block.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        g_received.clear();
        // Each cut needs a fresh server, since a connection that has read the block has moved its
        // cipher on. The first half must return 1 as well: running out of input in the middle of a
        // field is no error.
        Pair pair;
        ASSERT_EQ(MsgConnReceive(pair.server, block.data(), cut, nullptr), 1);
        ASSERT_EQ(MsgConnReceive(pair.server, block.data() + cut, u32(block.size()) - cut, nullptr), 1);
        ASSERT_EQ(g_received.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(g_received[i].code, whole[i].code);
            EXPECT_EQ(g_received[i].bytes, whole[i].bytes);
        }
    }
    // And one byte at a time.
    g_received.clear();
    // Here a single connection takes the whole block, so a field's gathered bytes, the place in
    // the layout and the cipher all have to survive from call to call.
    Pair pair;
    for (u8 byte : block) ASSERT_EQ(MsgConnReceive(pair.server, &byte, 1, nullptr), 1);
    ASSERT_EQ(g_received.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(g_received[i].bytes, whole[i].bytes);
}

// A whole message 1, then message 3 whose count exceeds its maximum of 4.
std::vector<u8> ArrayCountAbove() {
    std::vector<u8> plain = {1, 0};
    // Message 1 has 28 bytes of fields behind its 2-byte code, all zero here. It is complete, so
    // it reaches its handler before the count of 5 is refused.
    plain.resize(2 + 28, 0);
    const u8 tail[] = {3, 0, 0, 0, 5, 0};
    plain.insert(plain.end(), tail, tail + sizeof tail);
    return plain;
}

struct BadInput {
    const char* name;
    std::vector<u8> plain;
    size_t handled;  // messages that reach a handler before the refusal
};

// A string of n - 1 characters passes, n does not; counts above their maximum, unknown codes and
// a handler's refusal stop receiving for good.
TEST_F(MsgConnTest, BadMessagesAreRefused) {
    // The inputs stop right at the offending count or code, so the refusal must come from that
    // value and not from the data after it. Codes 6 and 0x1234 differ in where the lookup fails:
    // the first lies in a hole below 9, the second past the table.
    const BadInput cases[] = {
        {"string of n - 1", {2, 0, 7, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0}, 1},
        {"string of n", {2, 0, 8, 0}, 0},
        {"string length 0xFFFF", {2, 0, 0xFF, 0xFF}, 0},
        {"array count above", ArrayCountAbove(), 1},
        {"repeat count above", {4, 0, 0, 0, 0, 0, 4}, 0},
        {"unknown code in a gap", {6, 0}, 0},
        {"unknown code beyond the table", {0x34, 0x12}, 0},
        {"handler refuses", {9, 0, 1, 2, 3, 4}, 0},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        g_received.clear();
        Pair pair;
        const std::vector<u8> wire = Encipher(c.plain);
        // The one acceptable case is picked by its name, so renaming it in the table means
        // changing it here too.
        const bool good = std::string(c.name) == "string of n - 1";
        EXPECT_EQ(MsgConnReceive(pair.server, wire.data(), u32(wire.size()), nullptr), good ? 1 : 0);
        EXPECT_EQ(g_received.size(), c.handled);
        EXPECT_EQ(MsgConnIsReceiving(pair.server), good);
        if (!good) {
            // The refusal lasts: further input returns 0 whatever it contains.
            const u8 more[4] = {1, 0, 0, 0};
            EXPECT_EQ(MsgConnReceive(pair.server, more, 4, nullptr), 0);
        }
    }
}

TEST_F(MsgConnTest, RepeatCountZeroEndsTheMessageAfterTheCount) {
    Pair pair;
    // Message 4 with no passes, then message 1: nothing of the group is read.
    std::vector<u8> plain = {4, 0, 1, 0, 0, 0, 0};
    std::vector<u8> m1 = {1, 0};
    // The seven fields are 9, 8 and so on down to 3. If the decoder read a pass that is not there,
    // it would swallow the start of this message and these values would shift.
    for (u32 i = 0; i < 7; ++i) m1.insert(m1.end(), {u8(9 - i), 0, 0, 0});
    plain.insert(plain.end(), m1.begin(), m1.end());
    const std::vector<u8> wire = Encipher(plain);
    ASSERT_EQ(MsgConnReceive(pair.server, wire.data(), u32(wire.size()), nullptr), 1);
    ASSERT_EQ(g_received.size(), 2u);
    // Offset 8 is the repeat count in memory, behind the code and the 4-byte value.
    EXPECT_EQ(LeRead32(g_received[0].bytes.data() + 8), 0u);
    EXPECT_EQ(g_received[1].code, 1u);
    EXPECT_EQ(LeRead32(g_received[1].bytes.data() + 4), 9u);
}

// Sending too early is quietly dropped in both forms and leaves nothing pending. Flushing in the
// same state is a failed check instead, as MisuseIsAFailedCheck shows.
TEST_F(MsgConnTest, SendsBeforeTheHandshakeAreDropped) {
    RegisterTables();
    MsgConn* conn = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
    std::vector<u8> out;
    MsgConnSetOutput(conn, Capture, &out);
    const std::vector<u8> m = Msg1();
    MsgConnSend(conn, u32(m.size()), m.data());
    const uptr slots[] = {9, 1};
    MsgConnSendArgs(conn, slots, 2);
    EXPECT_EQ(MsgConnPendingBytes(conn), 0u);
    EXPECT_TRUE(out.empty());
    MsgConnDestroy(conn, false, 0);
}

TEST_F(MsgConnTest, NoChannelNoConnection) {
    EXPECT_EQ(MsgConnAlloc(nullptr, 77, true), nullptr);
    EXPECT_EQ(MsgConnCreate(nullptr, 77, nullptr, 0, nullptr, 0, nullptr), nullptr);
}

// ---- Handshake ------------------------------------------------------------------------------------

// The test's own server key pair over the shipped prime: Y = 2^x mod p.
struct ServerKeys {
    u8 params[MSG_KEY_PARAMS_SIZE];
    u8 exponent[64];
    ServerKeys() {
        u32 size = 0;
        std::memcpy(params, MsgKeyExchangeParams(&size), sizeof params);
        for (u32 i = 0; i < 64; ++i) exponent[i] = u8(i * 37 + 11);
        BigNum p, x, g, y;
        BigNumFromBytes(&p, 64, params + 8);
        BigNumFromBytes(&x, 64, exponent);
        BigNumSetU32(&g, LeRead32(params + 4));
        BigNumModExp(&y, &g, &x, &p);
        u32 ySize = 0;
        const u8* yBytes = BigNumGetBytes(&y, &ySize);
        // The public value may come out shorter than 64 bytes. Numbers are stored least
        // significant byte first, so clearing the field beforehand leaves the zeros at the high
        // end, where they do not change the value.
        std::memset(params + 72, 0, 64);
        std::memcpy(params + 72, yBytes, ySize);
    }
};

// Codes are kept in the order they arrive. Setting answer to 0 makes the event procedure refuse.
struct EventLog {
    std::vector<u32> codes;
    i32 answer = 1;
};
// Shared by all handshakes and reset in the constructor of Handshake, so a test must read it
// before constructing another one.
EventLog g_events;

i32 OnEvent(void* context, u32 code) {
    g_events.codes.push_back(code);
    return g_events.answer;
}

struct Handshake {
    ServerKeys keys;
    u8 seed[20];
    MsgConn* client;
    std::vector<u8> clientOut;
    u8 keyMaterial[20];
    // Takes the client through its first step: it sends its public value, and the server's side
    // derives the key material from that record. The exponent seed has to be set before the
    // exchange starts; being fixed, it lets a test compute the same public value again.
    Handshake() {
        RegisterTables();
        g_events = EventLog{};
        for (u32 i = 0; i < 20; ++i) seed[i] = u8(200 - i);
        client = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
        MsgConnSetOutput(client, Capture, &clientOut);
        MsgConnSetEventProc(client, OnEvent);
        MsgConnSetExponent(client, 20, seed);
        MsgConnStartKeyExchange(client, sizeof keys.params, keys.params);
        // The checks here are EXPECT because the ASSERT macros return from the function, which a
        // constructor does not allow. The record's type and length bytes come first, so the public
        // value starts at byte 2.
        EXPECT_GE(clientOut.size(), 2u);
        EXPECT_TRUE(MsgKeyExchangeServerSecret(sizeof keys.params, keys.params, 64, keys.exponent,
                                               u32(clientOut.size()) - 2, clientOut.data() + 2, keyMaterial));
    }
    ~Handshake() { MsgConnDestroy(client, false, 0); }
    // The length byte counts the whole record with its two leading bytes, so the valid 22 carries
    // a nonce of 20. Other lengths give well-formed records of the wrong size.
    std::vector<u8> NonceRecord(u32 length) const {
        std::vector<u8> r = {1, u8(length)};
        for (u32 i = 2; i < length; ++i) r.push_back(u8(i * 3));
        return r;
    }
};

TEST_F(MsgConnTest, KeyExchangeAgreesOnTheCipher) {
    Handshake h;
    // Type 0, length n + 2, the public value g^x mod p least significant byte first.
    ASSERT_EQ(h.clientOut[0], 0);
    ASSERT_EQ(h.clientOut[1], h.clientOut.size());
    BigNum seed, x, g, p, pub;
    BigNumFromBytes(&seed, 20, h.seed);
    // Repeats the client's own derivation: the 20-byte seed expands to a 512-bit exponent.
    BigNumRandom(&x, 512, &seed);
    BigNumSetU32(&g, 2);
    BigNumFromBytes(&p, 64, h.keys.params + 8);
    BigNumModExp(&pub, &g, &x, &p);
    u32 pubSize = 0;
    const u8* pubBytes = BigNumGetBytes(&pub, &pubSize);
    ASSERT_EQ(h.clientOut.size(), pubSize + 2u);
    EXPECT_EQ(std::memcmp(h.clientOut.data() + 2, pubBytes, pubSize), 0);
    EXPECT_EQ(std::memcmp(MsgConnGetKeyMaterial(h.client), h.keyMaterial, 20), 0);

    // The nonce record, then ciphertext in the same block: both handled in one call.
    const std::vector<u8> nonce = h.NonceRecord(22);
    u8 key[20];
    // Both ends make the cipher key from the nonce and the shared key material. The server
    // connection is established with that result directly, since just the client's side of the
    // handshake is under test.
    MsgConnXorKey(20, nonce.data() + 2, 20, h.keyMaterial, 20, key);
    MsgConn* server = MsgConnAlloc(nullptr, CONN_PROTOCOL, false);
    std::vector<u8> serverOut;
    MsgConnSetOutput(server, Capture, &serverOut);
    MsgConnEstablish(server, key);
    const std::vector<u8> m = Msg2(u"hello");
    MsgConnSend(server, u32(m.size()), m.data());
    MsgConnFlush(server);
    std::vector<u8> block = nonce;
    // The client must use up exactly the 22 bytes of the record, change to the cipher and read the
    // rest of the same block as ciphertext.
    block.insert(block.end(), serverOut.begin(), serverOut.end());
    ASSERT_EQ(MsgConnReceive(h.client, block.data(), u32(block.size()), nullptr), 1);
    // State 2 is the established connection, and event code 0 reports the success.
    EXPECT_EQ(MsgConnGetState(h.client), 2);
    EXPECT_EQ(g_events.codes, std::vector<u32>{0});
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(std::vector<u8>(g_received[0].bytes.begin(), g_received[0].bytes.begin() + m.size()), m);

    // And back.
    g_received.clear();
    std::vector<u8> reply = Msg3();
    // Drops the handshake record that is still in the buffer, so the server is given ciphertext
    // from its first byte.
    h.clientOut.clear();
    MsgConnSend(h.client, u32(reply.size()), reply.data());
    MsgConnFlush(h.client);
    ASSERT_EQ(MsgConnReceive(server, h.clientOut.data(), u32(h.clientOut.size()), nullptr), 1);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(std::vector<u8>(g_received[0].bytes.begin(), g_received[0].bytes.begin() + reply.size()),
              reply);
    MsgConnDestroy(server, false, 0);
}

TEST_F(MsgConnTest, NonceRecordSplitAcrossReadsIsGathered) {
    Handshake h;
    const std::vector<u8> nonce = h.NonceRecord(22);
    for (u32 i = 0; i < nonce.size(); ++i) {
        ASSERT_EQ(MsgConnReceive(h.client, &nonce[i], 1, nullptr), 1);
        // The state stays 1 through the first 21 bytes and changes with the last one, so an
        // unfinished record has no effect on it. The event must come once and not with each piece.
        EXPECT_EQ(MsgConnGetState(h.client), i + 1 == nonce.size() ? 2 : 1);
    }
    EXPECT_EQ(g_events.codes, std::vector<u32>{0});
}

struct HandshakeCase {
    const char* name;
    std::vector<u8> record;
    std::vector<u32> events;
};

TEST_F(MsgConnTest, BadHandshakeRecordsAreRefused) {
    // Supplies nonce records for the table. The cases themselves run on handshakes of their own.
    Handshake probe;
    // A type 2 record carries its code in 4 bytes, least significant first, so 0x39, 0x30 is
    // 0x3039; with a length of 5 the code does not fit and no event is raised. The record of type
    // 255 claims 40 bytes but is refused on the two that are there. Lengths 0 and 1 are smaller
    // than the record's own two leading bytes.
    const HandshakeCase cases[] = {
        {"rejected", {0, 2}, {}},
        {"refused with a code", {2, 6, 0x39, 0x30, 0, 0}, {0x3039}},
        {"refused without room for a code", {2, 5, 1, 2, 3}, {}},
        {"type 3", {3, 2}, {}},
        {"type 255", {255, 40}, {}},
        {"nonce of 21", probe.NonceRecord(21), {}},
        {"nonce of 23", probe.NonceRecord(23), {}},
        {"length byte 1", {1, 1}, {}},
        {"length byte 0", {2, 0}, {}},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Handshake h;
        EXPECT_EQ(MsgConnReceive(h.client, c.record.data(), u32(c.record.size()), nullptr), 0);
        EXPECT_EQ(g_events.codes, c.events);
        EXPECT_NE(MsgConnGetState(h.client), 2);
        EXPECT_FALSE(MsgConnIsReceiving(h.client));
        // A correct nonce after the refusal must not bring the connection back.
        const std::vector<u8> nonce = h.NonceRecord(22);
        EXPECT_EQ(MsgConnReceive(h.client, nonce.data(), 22, nullptr), 0);
    }
    // The event procedure's refusal refuses the block, and a nonce outside state 1 is refused.
    {
        Handshake h;
        g_events.answer = 0;
        const std::vector<u8> nonce = h.NonceRecord(22);
        EXPECT_EQ(MsgConnReceive(h.client, nonce.data(), 22, nullptr), 0);
    }
    {
        RegisterTables();
        MsgConn* server = MsgConnAlloc(nullptr, CONN_PROTOCOL, false);
        const std::vector<u8> nonce = probe.NonceRecord(22);
        EXPECT_EQ(MsgConnReceive(server, nonce.data(), 22, nullptr), 0);
        MsgConnDestroy(server, false, 0);
    }
}

TEST_F(MsgConnTest, UnusableParametersSendAnEmptyRecord) {
    RegisterTables();
    ServerKeys keys;
    ServerKeys version2;
    version2.params[0] = 2;
    // One record has the right size and a wrong version, the other a right version and one byte
    // too few, so each check is tested by itself.
    const std::pair<const u8*, u32> records[] = {{version2.params, 136}, {keys.params, 135}};
    for (const auto& [record, size] : records) {
        MsgConn* conn = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
        std::vector<u8> out;
        MsgConnSetOutput(conn, Capture, &out);
        MsgConnSetExponent(conn, 20, keys.exponent);
        MsgConnStartKeyExchange(conn, size, record);
        // Type 0 with length 2 is a record without a public value, so the exchange still sends
        // something when the parameters cannot be used.
        EXPECT_EQ(out, (std::vector<u8>{0, 2}));
        const u8 zero[20] = {};
        EXPECT_EQ(std::memcmp(MsgConnGetKeyMaterial(conn), zero, 20), 0);
        MsgConnDestroy(conn, false, 0);
    }
}

// ---- Send buffer, throttle, manager ------------------------------------------------------------

u32 g_now = 1000;
// Time moves only when a test changes g_now. A test installs this with MsgSetClockForTest and
// passes null at its end, so that the following tests do not run on the stopped clock.
u32 TestClock() {
    return g_now;
}

struct Sends {
    u32 count = 0;
    std::vector<u32> sizes;
};
// Replaces Capture where the number and size of the sends matter and their content does not.
void CountSend(void* user, const void*, u32 length) {
    auto* s = static_cast<Sends*>(user);
    ++s->count;
    s->sizes.push_back(length);
}

TEST_F(MsgConnTest, FullBufferLeavesInOneSend) {
    Pair pair;
    Sends sends;
    MsgConnSetOutput(pair.client, CountSend, &sends);
    std::vector<u8> bytes(MSG_SEND_BUFFER, 0x5A);
    MsgConnWrite(pair.client, u32(bytes.size()), bytes.data());
    EXPECT_EQ(sends.sizes, std::vector<u32>{MSG_SEND_BUFFER});
    EXPECT_EQ(MsgConnPendingBytes(pair.client), 0u);
    // One byte short of a full buffer, so nothing leaves yet.
    MsgConnWrite(pair.client, 1459, bytes.data());
    EXPECT_EQ(sends.count, 1u);
    // 1,459 + 3 = 1,462 bytes: the buffer is filled to its 1,460 and sent, and the other 2 bytes
    // stay pending. A write that crosses the boundary is split, not held back.
    MsgConnWrite(pair.client, 3, bytes.data());
    EXPECT_EQ(sends.sizes, (std::vector<u32>{MSG_SEND_BUFFER, MSG_SEND_BUFFER}));
    EXPECT_EQ(MsgConnPendingBytes(pair.client), 2u);
    MsgConnFlushPending(pair.client);
    // The second flush finds nothing pending and must not produce an empty send.
    MsgConnFlushPending(pair.client);
    EXPECT_EQ(sends.sizes, (std::vector<u32>{MSG_SEND_BUFFER, MSG_SEND_BUFFER, 2}));
}

TEST_F(MsgConnTest, ManagerHoldsTheThirteenthFlushBackButNotAFullBuffer) {
    MsgSetClockForTest(TestClock);
    g_now = 0xFFFFF000;  // wraps during the test
    Pair pair;
    Sends sends;
    MsgConnSetOutput(pair.client, CountSend, &sends);
    MsgConnManager* manager = MsgConnManagerCreate(0);
    // With no connection waiting there is no time to wait for, which the manager reports as
    // infinity.
    EXPECT_TRUE(std::isinf(MsgConnManagerTimeToFlush(manager)));
    MsgConnSetManager(pair.client, manager);
    // At most 12 flushes within 3,000 ms. The loop below makes them at 0, 100 and so on up to
    // 1,100 ms.
    MsgConnSetThrottle(pair.client, 3000, 12);
    const std::vector<u8> m = Msg1();
    for (u32 i = 0; i < 12; ++i) {
        MsgConnSend(pair.client, u32(m.size()), m.data());
        EXPECT_LE(MsgConnManagerTimeToFlush(manager), 0.0);
        MsgConnManagerFlushAll(manager);
        g_now += 100;
    }
    EXPECT_EQ(sends.count, 12u);
    // At 1,200 ms all 12 flushes are still inside the window, so the connection keeps its bytes
    // and stays on the manager's list for a later attempt.
    MsgConnSend(pair.client, u32(m.size()), m.data());
    MsgConnManagerFlushAll(manager);
    EXPECT_EQ(sends.count, 12u);
    EXPECT_EQ(MsgConnManagerCount(manager), 1u);
    // A full buffer goes out regardless.
    std::vector<u8> filler(MSG_SEND_BUFFER, 1);
    // The 30 bytes of message 1 are still pending, so this write fills the buffer once and leaves
    // 30 bytes behind. That send ignores the throttle but is recorded in it.
    MsgConnWrite(pair.client, u32(filler.size()), filler.data());
    EXPECT_EQ(sends.count, 13u);
    // 13 flushes are recorded; once two of them are 3,000 ms old, the rest leaves.
    g_now += 3100 - 1200;
    // The clock now stands at 3,100 ms. The flushes made at 0 and 100 ms are at least 3,000 ms old
    // and drop out, which leaves 11 of 13 and lets the remaining 30 bytes go.
    MsgConnManagerFlushAll(manager);
    EXPECT_EQ(sends.count, 14u);
    EXPECT_EQ(MsgConnManagerCount(manager), 0u);
    EXPECT_TRUE(std::isinf(MsgConnManagerTimeToFlush(manager)));
    // The connection leaves the manager before the manager is destroyed, and the real clock comes
    // back last.
    MsgConnSetManager(pair.client, nullptr);
    MsgConnManagerDestroy(manager);
    MsgSetClockForTest(nullptr);
}

TEST_F(MsgConnTest, ManagerIntervalAndListOrder) {
    MsgSetClockForTest(TestClock);
    g_now = 5000;
    Pair a;
    Pair b;
    MsgConnManager* manager = MsgConnManagerCreate(250);
    MsgConnSetManager(a.client, manager);
    MsgConnSetManager(b.client, manager);
    const std::vector<u8> m = Msg1();
    MsgConnSend(a.client, u32(m.size()), m.data());
    MsgConnSend(b.client, u32(m.size()), m.data());
    EXPECT_LE(MsgConnManagerTimeToFlush(manager), 0.0);  // first flush due at once
    MsgConnManagerFlushAll(manager);
    EXPECT_EQ(MsgConnManagerCount(manager), 0u);
    MsgConnSend(a.client, u32(m.size()), m.data());
    // The interval runs from the manager's last flush, and the answer is in seconds: 250 ms at
    // once and 150 ms after another 100 ms.
    EXPECT_NEAR(MsgConnManagerTimeToFlush(manager), 0.25, 1e-9);
    g_now += 100;
    EXPECT_NEAR(MsgConnManagerTimeToFlush(manager), 0.15, 1e-9);
    // Leaving the manager leaves its list; destroying the manager lets go of the connection.
    EXPECT_EQ(MsgConnManagerCount(manager), 1u);
    MsgConnSetManager(a.client, nullptr);
    EXPECT_EQ(MsgConnManagerCount(manager), 0u);
    // Puts the second connection on the list again, so the manager is destroyed while it still has
    // one waiting.
    MsgConnSend(b.client, u32(m.size()), m.data());
    MsgConnManagerDestroy(manager);
    MsgConnSend(b.client, u32(m.size()), m.data());  // the manager is gone from the connection
    MsgSetClockForTest(nullptr);
}

TEST(MsgThrottle, WindowAndPrune) {
    MsgThrottle t;
    MsgThrottleInit(&t);
    EXPECT_FALSE(MsgThrottleIsBlocked(&t, 0));
    MsgThrottleRecord(&t, 0);  // no window: nothing kept
    EXPECT_EQ(FifoCount(&t.times), 0u);
    MsgThrottleSet(&t, 1000, 2);
    // The two times lie just before the 32-bit clock wraps and the queries just after, so ages
    // have to be computed as unsigned differences.
    MsgThrottleRecord(&t, 0xFFFFFF00);
    MsgThrottleRecord(&t, 0xFFFFFFF0);
    EXPECT_TRUE(MsgThrottleIsBlocked(&t, 0x100));   // 0x200 ms after the first
    EXPECT_FALSE(MsgThrottleIsBlocked(&t, 0x2E8));  // exactly 1000 ms after the first
    // The query itself removed the older time: 0x2E8 + 0x100 = 0x3E8, which is 1,000 ms, and an
    // age equal to the window already counts as expired.
    EXPECT_EQ(FifoCount(&t.times), 1u);
    FifoDestroy(&t.times);
}

// ---- Byte rates --------------------------------------------------------------------------------

TEST(MsgPerf, RateOverTheLastBuckets) {
    MsgSetClockForTest(TestClock);
    // The counters are shared by the whole process, so bytes counted by earlier tests would
    // otherwise enter the rate.
    MsgPerfResetForTest();
    g_now = 0x10000;
    EXPECT_EQ(MsgPerfGetRate(1), 0u);
    MsgPerfCount(1, 1000);
    EXPECT_EQ(MsgPerfGetRate(1), 0u);  // one bucket: its start is now
    g_now += 1024;
    MsgPerfCount(1, 2048);
    // The 2,048 bytes since the older bucket, over 1,024 ms.
    EXPECT_EQ(MsgPerfGetRate(1), 2000u);
    // The two directions are counted apart, so traffic on 1 does not show on 0.
    EXPECT_EQ(MsgPerfGetRate(0), 0u);
    g_now += 4096 + 512;
    EXPECT_EQ(MsgPerfGetRate(1), 0u);  // nothing within the last 4,096 ms
    MsgSetClockForTest(nullptr);
}

// ---- Failed checks -----------------------------------------------------------------------------

TEST_F(MsgConnTest, MisuseIsAFailedCheck) {
    Pair pair;
    MsgConn* c = pair.client;
    const std::vector<u8> m1 = Msg1();
    // Eight characters fill all 8 units, so the packer finds no terminator within the field.
    std::vector<u8> longString = Builder().U32(2).Str(u"12345678", 8).b;  // no room for the end
    longString.resize(4 + 16);
    std::vector<u8> count5 = Msg3();
    // Offset 8 holds the array count, and 5 is one above its maximum. In message 4 the same offset
    // holds the repeat count, where 4 is one above the maximum of 3.
    std::memcpy(count5.data() + 8, "\5\0\0\0", 4);
    std::vector<u8> repeats4 = Msg4(3);
    std::memcpy(repeats4.data() + 8, "\4\0\0\0", 4);
    // Message 1 needs more slots than these three, and message 9 takes two, so one list ends too
    // early and the other has a slot left over.
    const uptr slotsShort[] = {1, 1, 2};
    const uptr slotsLong[] = {9, 1, 2};
    const u8 key21[21] = {};
    EXPECT_EXIT(MsgConnSend(c, u32(longString.size()), longString.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSend(c, u32(count5.size()), count5.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSend(c, u32(repeats4.size()), repeats4.data()), testing::ExitedWithCode(1), "");
    // The structure's size has to match its layout exactly: one byte less and four bytes more both
    // fail, and 3 bytes do not even hold the code.
    EXPECT_EXIT(MsgConnSend(c, u32(m1.size()) - 1, m1.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSend(c, u32(m1.size()) + 4, m1.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSend(c, 3, m1.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSendArgs(c, slotsShort, 3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSendArgs(c, slotsLong, 3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSendArgs(c, slotsLong, 0), testing::ExitedWithCode(1), "");
    const uptr unknown[] = {7};
    EXPECT_EXIT(MsgConnSendArgs(c, unknown, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnSetThrottle(c, 0, 12), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgRc4Init(nullptr, 0, key21), testing::ExitedWithCode(1), "");
    MsgRc4 rc4;
    EXPECT_EXIT(MsgRc4Init(&rc4, 21, key21), testing::ExitedWithCode(1), "");
    u8 out[20];
    EXPECT_EXIT(MsgConnXorKey(19, key21, 20, key21, 20, out), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgPerfCount(2, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgConnManagerFlushAll(nullptr), testing::ExitedWithCode(1), "");
    RegisterTables();
    // Not established yet, so flushing it is misuse.
    MsgConn* waiting = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
    EXPECT_EXIT(MsgConnFlush(waiting), testing::ExitedWithCode(1), "");
    MsgConnDestroy(waiting, false, 0);
}

TEST(MsgConnDefError, NamesTheCode) {
    EXPECT_EXIT(MsgReportDefError(1234), testing::ExitedWithCode(1), "");
}

// ---- Per-thread connection table -----------------------------------------------------------------

TEST_F(MsgConnTest, DestroyClearsItsTableEntry) {
    // The connection table lives in a property set, so the property is registered before a set is
    // created.
    MsgPropRegister();
    PropSet* set = PropSetCreate(0);
    {
        // Makes the set the current one for this thread. The inner block ends the scope before the
        // set is destroyed.
        CPropScope scope(set);
        MsgConn* conn = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
        const u32 index = MsgPropAddConnection(conn);
        // Index 0 is reserved to mean no entry, which is why the other tests pass 0 to
        // MsgConnDestroy.
        EXPECT_NE(index, 0u);
        MsgConn* other = MsgConnAlloc(nullptr, CONN_PROTOCOL, true);
        // The index belongs to conn, so destroying another connection with it is a failed check,
        // as is an index that was never handed out. Both leave the entry alone in this process,
        // and the proper destroy below still finds it.
        EXPECT_EXIT(MsgConnDestroy(other, false, index), testing::ExitedWithCode(1), "");
        EXPECT_EXIT(MsgConnDestroy(other, false, 99), testing::ExitedWithCode(1), "");
        MsgConnDestroy(other, false, 0);
        MsgConnDestroy(conn, false, index);
        EXPECT_EXIT(MsgPropRemoveConnection(conn, index), testing::ExitedWithCode(1), "");
    }
    PropSetDestroy(set);
}

// ---- Bit reader and cipher ---------------------------------------------------------------------

TEST(MsgBitRead, KeepsGatheredBytesWhenInputEnds) {
    const u8 first[] = {0x11, 0x22, 0x33};
    const u8 second[] = {0x44, 0x55};
    MsgBitReader r{first, first + 3, 0, 0};
    u8 out[4] = {};
    // 32 bits are wanted and 24 are there. The read fails, but the three bytes stay gathered in
    // the reader.
    EXPECT_EQ(MsgBitRead(&r, 32, 0xFFFFFFFF, out, 4), 0);
    // Continues with the next block by moving the input pointers and leaving the gathered bits
    // alone. Just 0x44 is needed to finish the value, and the first byte read is the least
    // significant.
    r.cursor = second;
    r.end = second + 2;
    ASSERT_EQ(MsgBitRead(&r, 32, 0xFFFFFFFF, out, 4), 1);
    EXPECT_EQ(LeRead32(out), 0x44332211u);
    ASSERT_EQ(MsgBitRead(&r, 8, 0x0F, out, 1), 1);  // the mask applies per byte
    EXPECT_EQ(out[0], 0x05);
    // The 0x55 was the last byte, so nothing is left to read.
    EXPECT_EQ(MsgBitRead(&r, 8, 0xFF, out, 1), 0);
}

TEST(MsgRc4, BothDirectionsFromOneStateAndInPlace) {
    MsgRc4 a, b;
    // The cipher has one operation for both directions, so two equal states can encipher and
    // decipher. Each call moves its state on, which is why deciphering needs the second one.
    MsgRc4Init(&a, 20, TEST_KEY);
    MsgRc4Init(&b, 20, TEST_KEY);
    u8 text[100];
    for (u32 i = 0; i < 100; ++i) text[i] = u8(i);
    u8 cipher[100];
    MsgRc4Crypt(&a, 100, text, cipher);
    EXPECT_NE(std::memcmp(cipher, text, 100), 0);
    // Input and output are the same buffer here, so each byte must be read before its place is
    // written.
    MsgRc4Crypt(&b, 100, cipher, cipher);
    EXPECT_EQ(std::memcmp(cipher, text, 100), 0);
    // A short key is its zero-padded 20-byte form.
    u8 padded[20] = {9, 8, 7};
    MsgRc4Init(&a, 3, padded);
    MsgRc4Init(&b, 20, padded);
    // Compares the whole state, so the 3-byte key and the 20-byte key must give the same table and
    // the same indexes.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// The cipher key is the five words that the mixing rounds leave, written back in place; the
// starting words are not added back. Checked against the standard key schedule over that key.
TEST(MsgRc4, KeyIsTheMixedWordsAlone) {
    // The constants are taken from the settings, so the test follows whatever is configured. The
    // loop below uses the first ten.
    const u32* k = MsgGetSettings()->rc4MixConstants;
    auto rotl = [](u32 v, u32 n) { return (v << n) | (v >> (32 - n)); };
    // The three fills give keys of different bytes; fill + i * 7 is cut to 8 bits, so the larger
    // ones wrap.
    for (const u8 fill : {0x00, 0x5A, 0xFF}) {
        u8 key[20];
        for (u32 i = 0; i < 20; ++i) key[i] = u8(fill + i * 7);
        u32 w[5];
        for (u32 i = 0; i < 5; ++i) w[i] = LeRead32(key + 4 * i);
        u32 a = w[0], b = w[1], c = w[2], d = w[3], e = w[4];
        for (u32 r = 0; r < 10; ++r) {
            // Even rounds let b choose between c and d bit by bit, and odd rounds take the
            // exclusive or of the three.
            const u32 f = (r & 1) ? (b ^ c ^ d) : ((b & c) | (~b & d));
            const u32 t = rotl(a, 5) + f + e + w[r % 5] + k[r];
            // The values move along from the back, so each is copied before it is overwritten, and
            // t is finished before any of them changes. With ten rounds and r % 5, each key word
            // enters twice.
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        const u32 mixed[5] = {a, b, c, d, e};
        u8 cipherKey[20];
        // The words go back in the order in which they were read, least significant byte first, so
        // the result does not depend on the machine.
        for (u32 i = 0; i < 5; ++i) LeWrite32(cipherKey + 4 * i, mixed[i]);
        u8 s[256];
        for (u32 i = 0; i < 256; ++i) s[i] = u8(i);
        // The standard schedule with the 20 mixed bytes repeated over 256 steps. Here j carries
        // over from step to step, and its final value is dropped, since the cipher starts with
        // both indexes at 0.
        for (u32 i = 0, j = 0; i < 256; ++i) {
            j = (j + s[i] + cipherKey[i % 20]) & 255;
            std::swap(s[i], s[j]);
        }
        MsgRc4 rc4;
        MsgRc4Init(&rc4, 20, key);
        EXPECT_EQ(std::memcmp(rc4.s, s, 256), 0) << int(fill);
        EXPECT_EQ(rc4.i, 0u);
        EXPECT_EQ(rc4.j, 0u);
    }
}

}  // namespace
