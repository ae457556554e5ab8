// The local server: the server half of the authentication protocol (protocol 3, side 1) and of the
// game protocol (protocol 0, side 1) on 127.0.0.1, with the server half of the key exchange, one
// test account and scriptable replies. Tests start it, point the client's host table or "authsrv"
// at its port, and watch what arrives.
//
// Threads: each server runs one thread that accepts, reads and answers. Every public call is safe
// from any thread; hooks run on the server thread with the server's lock held (they may call
// Send/Close of the same server).
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"

// One decoded client message, in Net/Msg's decoded form: u32 code, then the fields.
struct LocalPeerMessage {
    u32 connection = 0;  // the peer's number of the connection (1, 2, ...)
    u32 code = 0;
    std::vector<u8> decoded;
    const u32* layout = nullptr;
    u32 wordCount = 0;

    // Fields by index: 0 is the first layout word after the code. A counted array is read
    // through the index of its count word.
    u32 U32(u32 field) const;
    std::u16string Text(u32 field) const;
    std::vector<u8> Bytes(u32 field) const;   // a block, or a counted array's bytes
    std::vector<u32> Words(u32 field) const;  // a counted array of u32
    void Wipe(u32 field);                     // zeroes a field's bytes (a secret kept no longer)
};

struct LocalPeerCharacter {
    std::u16string name;
    u8 record[16] = {};
    std::vector<u8> appearance;  // at most 64 bytes
    u32 value = 0;
};

// The one test account. Names compare as the client sends them (lower-cased account).
struct LocalPeerAccount {
    std::u16string name = u"tester@example.invalid";
    std::u16string password = u"correct horse";
    std::vector<LocalPeerCharacter> characters;
    i32 territory = 2;
    u32 accountWord1 = 0x11;
    u32 accountWord2 = 0x22;
    u8 block1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    u8 block2[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    u8 accountRecord[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    u8 characterRecord[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                              0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
    std::vector<u32> features = {0x00030007, 0x00010002};  // u16 id low, u16 count high
    u32 loginByte = 1;
    u32 characterSlots = 4;
    u32 loginValue = 3;          // S20
    std::vector<u8> prefs;       // S22 (at most 1,024 bytes)
};

// Result codes the peer answers with (the client passes server codes through unchanged).
enum : u32 {
    LOCAL_PEER_OK = 0,
    LOCAL_PEER_BAD_PASSWORD = 227,
    LOCAL_PEER_UNKNOWN_CHARACTER = 228,
    LOCAL_PEER_NAME_TAKEN = 229,
    LOCAL_PEER_NOT_SERVED = 0x7F,  // a request this peer has no answer for
};

class LocalPeerServer {
public:
    // Called for every decoded client message before the default reply; return true to skip the
    // default reply.
    using Hook = std::function<bool(LocalPeerServer& server, const LocalPeerMessage& message)>;

    virtual ~LocalPeerServer();
    // Binds 127.0.0.1 on an ephemeral port (or the one set before) and starts the thread. False when
    // that fails.
    bool Start();
    void SetPort(u16 port) { port_ = port; }
    void Stop();  // closes every connection, joins the thread (also done by the destructor)
    // Takes over a connection another listener accepted, with the bytes it already read from it
    // (from the opening on), and serves it as if accepted here. False when the server is not
    // running (the socket then stays the caller's).
    bool Adopt(int fd, const std::vector<u8>& received);
    u16 Port() const { return port_; }

    // Scripting.
    void SetHook(Hook hook);
    // The next handshake answers with a refusal record carrying this code instead of the nonce
    // (0 = accept). Applies to one connection.
    void RefuseNextHandshake(u32 code);
    // Sends one message (slots as for MsgConnSendArgs: code, then values or pointers) on the
    // connection (0 = the newest open one) and flushes. False when there is no such connection.
    bool Send(std::initializer_list<uptr> slots, u32 connection = 0);
    bool SendSlots(const uptr* slots, u32 count, u32 connection = 0);
    // Sends bytes as they are through the cipher: messages the tables would not build (unknown
    // codes, counts or texts over their maximum), for the client's refusal paths.
    bool SendRaw(const std::vector<u8>& plain, u32 connection = 0);
    bool Close(u32 connection = 0);  // closes the socket from the server's side

    // Inspection.
    std::vector<LocalPeerMessage> Messages();  // everything received so far, in order
    u32 CountOf(u32 code);
    bool Last(u32 code, LocalPeerMessage* out);  // the newest message of that code
    std::vector<u8> Opening(u32 connection = 0);  // the bytes before the key exchange
    // What went wrong with clients (undecodable messages, broken key exchanges), one line each.
    std::vector<std::string> Notes();
    // Where notes go as they happen as well (the program prints them); called with the lock held.
    void SetNoteSink(std::function<void(const std::string&)> sink);
    // For a server that runs a whole session: at most `count` messages and notes are kept (the
    // oldest go first) and closed connections are forgotten. 0 keeps everything (the default).
    void SetRecordLimit(size_t count);
    u32 ConnectionCount();                        // accepted so far
    u32 OpenConnectionCount();
    u32 EstablishedCount();  // handshakes completed so far
    void ClearMessages();

    // Waits until `done` holds (checked under the lock after each change), calling `pump` (when
    // given) about every 2 ms in between, so a test can run the client's task meanwhile.
    bool WaitUntil(const std::function<bool()>& done, u32 timeoutMs = 5000,
                   const std::function<void()>& pump = nullptr);
    bool WaitForMessage(u32 code, u32 count = 1, u32 timeoutMs = 5000,
                        const std::function<void()>& pump = nullptr);

    struct Connection;

protected:
    LocalPeerServer(i32 protocolId, u32 openingSize);
    // The default reply to a client message (server lock held).
    virtual void OnMessage(Connection& connection, const LocalPeerMessage& message) = 0;
    virtual void OnEstablished(Connection& connection) {}
    // Clears what must not stay in the records (server lock held, after the reply).
    virtual void Redact(LocalPeerMessage& message) {}
    void NoteLocked(const std::string& line);
    static u32 NumberOf(const Connection& connection);
    static const std::vector<u8>& OpeningOf(const Connection& connection);
    bool SendLocked(Connection& connection, const uptr* slots, u32 count);
    Connection* FindLocked(u32 number);
    void Notify();
    // The receive handler of every client message (registered by the derived servers).
    static i32 OnReceived(const MsgRecvEntry* entry, void* context, const void* message);

    std::recursive_mutex mutex_;

private:
    void Run();
    void Accept();
    void ReadFrom(Connection& connection);
    void Consume(Connection& connection, const u8* bytes, u32 length);
    void DropClosed();
    void TrimLocked();
    void ForgetClosedLocked();

    i32 protocolId_;
    u32 openingSize_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    u16 port_ = 0;
    bool stopping_ = false;
    u32 refuseCode_ = 0;
    u32 accepted_ = 0;
    u32 established_ = 0;
    Hook hook_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<LocalPeerMessage> messages_;
    std::vector<std::string> notes_;
    std::function<void(const std::string&)> noteSink_;
    size_t recordLimit_ = 0;
    std::condition_variable_any changed_;
    std::thread thread_;
};

// The authentication server (protocol 3). On each established connection it sends the greeting S1
// (when `autoGreeting`), then answers the login and character messages for `account`:
// C4/C18 (proof checked against the account) -> S7 per character, S22, S20, S17, S3 0 (or S3 with
// LOCAL_PEER_BAD_PASSWORD); C10 -> S17, S8 (game server address, territory), S3/S8 result;
// C9 create, C7 delete, C42/C55 rename -> S3; C11 -> S26; C41/C37 -> S9; C33/C32 -> S3 once the
// announced bytes arrived; C34 -> S5; other request messages -> S3 with the configured result
// (default 0). C0, C1, C2, C13, C14, C15, C19, C22, C38, C17 are only recorded; C35 gets file 10 when it differs.
// With `finalS27` the login ends with S27 (suspension minutes, reason, result) instead of S3; with
// `matrixRequest` S34 carries `matrixCells` before it. A `loginResult` other than 0 refuses every
// login with that result. C18's password is wiped from the records once checked.
class LocalAuthServer : public LocalPeerServer {
public:
    LocalAuthServer();

    LocalPeerAccount account;
    bool autoGreeting = true;
    u32 nonce = 0x5EED1234;
    u32 greeting = 77;
    u32 passwordFlag = 0;   // 1: the client logs in with C18
    u32 portalRequest = 0;
    u8 gameAddress[24] = {};  // sent in S8/S9; all zero: 127.0.0.1 and `gamePort`
    u16 gamePort = 0;
    // The map the game server serves, named as S9's second value (the map the client then connects
    // for); 0 names the one asked for.
    u32 gameMapId = 0;
    bool answerRequests = true;  // false: record only, the test answers itself
    u32 loginResult = 0;
    bool finalS27 = false;
    u32 suspensionMinutes = 0;  // S27's first value; on success its low byte is the accepted agreement version
    u32 suspensionReason = 0;
    bool matrixRequest = false;
    u32 matrixCells[3] = {};
    // The result for requests without a reply of their own. 0 suits tests of the client's
    // dialogs; a peer that stands in for the servers refuses them (LOCAL_PEER_NOT_SERVED).
    u32 unservedResult = LOCAL_PEER_OK;

    // File 10 as this peer holds it: when set, a client whose checksum (C35) differs is sent it.
    bool file10Set = false;
    std::vector<u8> file10;
    u32 File10Pushes();
    // The character the client plays: named at the login, or by the last selection.
    std::u16string PlayingCharacter();

    // The result of the next request with this client code (S3), instead of the default.
    void FailNext(u32 clientCode, u32 result);
    // The district counts of S26 (district, count), in order; district 11 and above are sent as
    // given for the client's refusal paths.
    void SetDistricts(const std::vector<std::pair<u8, u8>>& counts);
    // Sends archive file 10 as S23 chunks (each at most 4,096 bytes), then the empty chunk.
    bool SendFile10(const std::vector<u8>& collected, u32 chunk = 4096, u32 connection = 0);
    // The collected form of file 10 for `plain`: {u32 size, u32 CRC-32, compressed stream}.
    static std::vector<u8> PackFile10(const std::vector<u8>& plain);

protected:
    void OnEstablished(Connection& connection) override;
    void OnMessage(Connection& connection, const LocalPeerMessage& message) override;
    void Redact(LocalPeerMessage& message) override;

private:
    void Final(Connection& connection, u32 serial, u32 clientCode, u32 result);
    void Login(Connection& connection, const LocalPeerMessage& message);
    void Reply(Connection& connection, u32 serial, u32 clientCode, u32 result);
    std::vector<std::pair<u32, u32>> failNext_;
    u32 prefsExpected_ = 0;
    u32 file10Pushes_ = 0;
    std::u16string playing_;
    std::vector<std::pair<u8, u8>> districts_ = {{0, 5}, {1, 7}, {12, 3}};
    std::vector<u8> prefsCollected_;
};

// The game server (protocol 0). Records C8, C10 and the agent clock messages C11 and C12; the test
// sends S10-S14 and the agent messages S31-S48 itself.
class LocalGameServer : public LocalPeerServer {
public:
    LocalGameServer();
    // Mirrors a client module's tables on the server side (its receive layouts become the peer's
    // send layouts, its send layouts are recorded). Once per table; before any connection exists.
    static void AddClientTables(const MsgSendEntry* clientSend, u32 sendCount, const MsgRecvEntry* clientRecv,
                                u32 recvCount);

protected:
    void OnMessage(Connection& connection, const LocalPeerMessage& message) override {}
};

// Layout helpers shared by the peer and the tests: the 24-byte address record of 127.0.0.1:port.
void LocalPeerLoopbackAddress(u16 port, u8 out24[24]);
