// The authentication and game servers of the local peer: their tables (the client's, sides
// swapped) and the default replies for the test account.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Client/Acct/AcctCliMsgLayouts.h"
#include "Client/Char/CharMsgLayouts.h"
#include "Client/Gadget/GdMsgLayouts.h"
#include "Client/Mission/MsMsgLayouts.h"
#include "Client/Trade/TrdMsgLayouts.h"
#include "Engine/Agent/AgMsgLayouts.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

// Each constructor passes its protocol number both to the base class and to MsgChannelRegister, so
// the two have to stay equal.
constexpr i32 AUTH_PROTOCOL = 3;
constexpr i32 GAME_PROTOCOL = 0;
constexpr u32 SERVER_SIDE = 1;

// The game session's own messages (the game modules add theirs on the client).
constexpr u32 kGameC8[] = {8};
// A layout is the message code followed by one word for each field. The word counts given at
// registration include the code, so {10, U32} counts as 2 and must be changed along with the
// array.
constexpr u32 kGameC10[] = {10, gcauth::U32};
constexpr u32 kGameS10[] = {10, gcauth::U32, gcauth::U32};
constexpr u32 kGameS11[] = {11, gcauth::U32};
constexpr u32 kGameS12[] = {12};
constexpr u32 kGameS13[] = {13, gcauth::U32};
constexpr u32 kGameS14[] = {14, gcauth::U32, gcauth::U32, gcauth::Text(256), gcauth::Text(256)};

// Registration is per process while servers are objects, so a second server of the same kind must
// not register its tables again.
std::once_flag g_authTables;
std::once_flag g_gameTables;

// Turns the layouts one side sends into the table the other side receives, with the same handler
// on each entry. Only the layout pointers are copied, so the layouts must outlive the returned
// table.
template <class Handler>
std::vector<MsgRecvEntry> RecvFrom(const MsgSendEntry* layouts, u32 count, Handler handler) {
    std::vector<MsgRecvEntry> out;
    for (u32 i = 0; i < count; ++i)
        out.push_back({layouts[i].layout, layouts[i].wordCount, handler});
    return out;
}

// Lowers ASCII letters only: 'A' (65) becomes 97, while an accented letter stays as it is. Login
// compares the received name with the lowered account name, so "Test" in the account is matched by
// "test" and not by "Test".
std::u16string Lower(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return text;
}

}  // namespace

// ---- Authentication server ----------------------------------------------------------------------

LocalAuthServer::LocalAuthServer() : LocalPeerServer(AUTH_PROTOCOL, 16) {
    // The receive table is static because its data pointer is handed to the channel and has to
    // stay valid after the constructor returns.
    std::call_once(g_authTables, [] {
        static const std::vector<MsgRecvEntry> recv =
            RecvFrom(gcauth::kClient, u32(std::size(gcauth::kClient)), &LocalPeerServer::OnReceived);
        MsgChannelRegister(AUTH_PROTOCOL, SERVER_SIDE, gcauth::kServer, u32(std::size(gcauth::kServer)),
                           recv.data(), u32(recv.size()));
    });
    // Two characters to start with. Their records are filled with different bytes, so a test can
    // tell which one a reply carries.
    LocalPeerCharacter first;
    first.name = u"Aster Vale";
    std::memset(first.record, 0x31, 16);
    first.appearance = {1, 2, 3, 4};
    first.value = 9;
    LocalPeerCharacter second;
    second.name = u"Brin Holt";
    std::memset(second.record, 0x32, 16);
    second.value = 10;
    account.characters = {first, second};
}

// Counts whole pushes, not chunks: OnMessage raises it once after the closing empty chunk. A
// checksum that already matches leaves it unchanged.
u32 LocalAuthServer::File10Pushes() {
    std::lock_guard lock(mutex_);
    return file10Pushes_;
}

// The name last given by a login with code 4 or 18, or by a successful character selection. A
// login with code 56 leaves it as it was.
std::u16string LocalAuthServer::PlayingCharacter() {
    std::lock_guard lock(mutex_);
    return playing_;
}

// Replaces the whole list. Clients see the change in the answer to their next request 11, as
// nothing is sent from here.
void LocalAuthServer::SetDistricts(const std::vector<std::pair<u8, u8>>& counts) {
    std::lock_guard lock(mutex_);
    districts_ = counts;
}

// Queues one failure for one request code. Entries for the same code are used up in the order they
// were added, and other codes pass them by. Codes that OnMessage settles before its lookup, such
// as 35, never consume an entry.
void LocalAuthServer::FailNext(u32 clientCode, u32 result) {
    std::lock_guard lock(mutex_);
    failNext_.push_back({clientCode, result});
}

// The nonce sent here goes into the digest that Login expects, so changing it between greeting and
// login makes a correct password fail.
void LocalAuthServer::OnEstablished(Connection& connection) {
    if (!autoGreeting)
        return;
    const uptr s1[] = {1, nonce, greeting, passwordFlag, portalRequest};
    SendLocked(connection, s1, 5);
}

// Completes a request with message 3. It holds no request code, so the serial must be the one the
// request came with.
void LocalAuthServer::Reply(Connection& connection, u32 serial, u32 clientCode, u32 result) {
    const uptr s3[] = {3, serial, result};
    SendLocked(connection, s3, 3);
}

namespace {

// A single non-zero byte among the 24 makes gameAddress win, and gamePort is then ignored.
// Otherwise the address is built from loopback and gamePort.
void GameAddress(const LocalAuthServer& server, u8 out[24]) {
    static const u8 zero[24] = {};
    if (std::memcmp(server.gameAddress, zero, 24) != 0)
        std::memcpy(out, server.gameAddress, 24);
    else
        LocalPeerLoopbackAddress(server.gamePort, out);
}

}  // namespace

// Checks the credentials, then sends the account piece by piece: characters, preferences, login
// value, account data and, if wanted, the matrix request. Each piece carries the request's serial.
// Final comes last because it ends the request, and a refused login sends nothing but Final.
void LocalAuthServer::Login(Connection& connection, const LocalPeerMessage& m) {
    const u32 serial = m.U32(0);
    // Code 56 skips the name and proof check and is decided by loginResult alone.
    const bool portal = m.code == 56;
    if (!portal) {
        const u32 random = m.U32(1);
        const std::vector<u8> proof = m.Bytes(2);
        const std::u16string name = m.Text(3);
        u8 hash[20];
        u8 expected[20];
        GcLoginHash(account.name.c_str(), account.password.c_str(), hash);
        // The proof is recomputed from the client's random word, the greeting's nonce and the hash
        // of name and password, and must match byte for byte.
        GcAuthDigest(random, nonce, hash, expected);
        // Code 18 also carries the password as text in field 4, and both the text and the proof
        // must be right. Code 4 has no such field.
        const bool passwordOk = m.code != 18 || m.Text(4) == account.password;
        std::memset(hash, 0, sizeof hash);
        // The size test comes before memcmp, so a proof shorter than 20 bytes is refused without
        // reading past its end.
        if (name != Lower(account.name) || proof.size() != 20 || std::memcmp(proof.data(), expected, 20) != 0 ||
            !passwordOk) {
            Final(connection, serial, m.code, LOCAL_PEER_BAD_PASSWORD);
            return;
        }
    }
    // A configured result applies only once the credentials have passed, so a wrong password still
    // reports LOCAL_PEER_BAD_PASSWORD.
    if (loginResult != LOCAL_PEER_OK) {
        Final(connection, serial, m.code, loginResult);
        return;
    }
    // The password text in code 18 moves the character name from field 4 to field 5.
    if (!portal) playing_ = m.Text(m.code == 18 ? 5 : 4);
    // One message 7 for each character, none for an empty account. Variable data goes out as a
    // size followed by a pointer.
    for (const auto& ch : account.characters) {
        const uptr s7[] = {7, serial, uptr(ch.record), ch.value, uptr(ch.name.c_str()), ch.appearance.size(),
                           uptr(ch.appearance.data())};
        SendLocked(connection, s7, 7);
    }
    const uptr s22[] = {22, serial, account.prefs.size(), uptr(account.prefs.data())};
    SendLocked(connection, s22, 4);
    const uptr s20[] = {20, serial, account.loginValue};
    SendLocked(connection, s20, 3);
    // Features travel as bytes, four for each word with the least significant first, so three
    // features give a size of 12 in message 17.
    std::vector<u8> features(account.features.size() * 4);
    for (size_t i = 0; i < account.features.size(); ++i)
        LeWrite32(features.data() + 4 * i, account.features[i]);
    // These 13 words follow the field order of message 17's layout. Character selection builds the
    // same message by hand, so a change of layout has to be made in both places.
    const uptr s17[] = {17,
                        serial,
                        u32(account.territory),
                        account.accountWord1,
                        uptr(account.block1),
                        uptr(account.block2),
                        uptr(account.accountRecord),
                        uptr(account.characterRecord),
                        account.accountWord2,
                        features.size(),
                        uptr(features.data()),
                        account.loginByte,
                        account.characterSlots};
    SendLocked(connection, s17, u32(std::size(s17)));
    if (matrixRequest) {
        u8 cells[12];
        for (u32 i = 0; i < 3; ++i)
            LeWrite32(cells + 4 * i, matrixCells[i]);
        const uptr s34[] = {34, serial, uptr(cells)};
        SendLocked(connection, s34, 3);
    }
    Final(connection, serial, m.code, LOCAL_PEER_OK);
}

// Ends a login, good or bad, with message 27 or the plain message 3 as finalS27 selects. In
// message 27 the result comes last, after the suspension fields. Other requests use Reply
// directly.
void LocalAuthServer::Final(Connection& connection, u32 serial, u32 clientCode, u32 result) {
    if (!finalS27) {
        Reply(connection, serial, clientCode, result);
        return;
    }
    const uptr s27[] = {27, serial, suspensionMinutes, suspensionReason, result};
    SendLocked(connection, s27, 5);
}

// The field index is the one Login reads the password from and must move with it. Code 4 carries
// only a proof, so it has nothing to wipe.
void LocalAuthServer::Redact(LocalPeerMessage& m) {
    if (m.code == 18)
        m.Wipe(4);  // the password
}

// Works in three stages: messages without a request serial, then failures queued by FailNext, then
// the normal answers. The first stage has to stay ahead of the serial read, because field 0 of
// message 35 is a checksum and not a serial.
void LocalAuthServer::OnMessage(Connection& connection, const LocalPeerMessage& m) {
    switch (m.code) {
        case 0:
        case 1:
        case 2:
        case 13:
        case 14:
        case 15:
        case 17:
        case 19:
        case 22:
        case 38:
            return;  // recorded only
        case 35:  // the client's checksum of its file 10
            // A client whose checksum equals that of the plain file gets no answer. The comparison
            // uses the unpacked bytes, not what PackFile10 produces.
            if (file10Set && m.U32(0) != CrcCompute(0, file10.data(), u32(file10.size()))) {
                const std::vector<u8> packed = PackFile10(file10);
                // Packed data of 10000 bytes goes out as chunks of 4096, 4096 and 1808.
                for (size_t pos = 0; pos < packed.size(); pos += 4096) {
                    const size_t n = std::min<size_t>(4096, packed.size() - pos);
                    const uptr s23[] = {23, n, uptr(packed.data() + pos)};
                    SendLocked(connection, s23, 3);
                }
                // A chunk of size zero marks the end, so it follows even when the last data chunk
                // was short.
                const uptr end[] = {23, 0, uptr(nullptr)};
                SendLocked(connection, end, 3);
                ++file10Pushes_;
            }
            return;
        default:
            break;
    }
    // With answers turned off the request stays open, and a queued failure is kept for later.
    if (!answerRequests)
        return;
    const u32 serial = m.U32(0);
    // The failure replaces the whole normal answer, so account data stays untouched. Returning
    // straight after erase also keeps the invalid iterator from being used.
    for (auto it = failNext_.begin(); it != failNext_.end(); ++it) {
        if (it->first == m.code) {
            const u32 result = it->second;
            failNext_.erase(it);
            Reply(connection, serial, m.code, result);
            return;
        }
    }
    u8 address[24];
    GameAddress(*this, address);
    switch (m.code) {
        case 4:
        case 18:
        case 56:
            Login(connection, m);
            return;
        // The name must match exactly, case included. Message 17 carries the chosen character's
        // own record and no features, then message 8 gives the game address. Message 8 holds the
        // result itself, so no Reply follows.
        case 10: {  // select character
            const std::u16string name = m.Text(1);
            for (const auto& ch : account.characters) {
                if (ch.name == name) {
                    playing_ = name;
                    const uptr s17[] = {17, serial, u32(account.territory), account.accountWord1, uptr(account.block1),
                                        uptr(account.block2), uptr(account.accountRecord), uptr(ch.record),
                                        account.accountWord2, 0, uptr(nullptr), account.loginByte,
                                        account.characterSlots};
                    SendLocked(connection, s17, u32(std::size(s17)));
                    const uptr s8[] = {8, serial, u32(account.territory), uptr(address), LOCAL_PEER_OK};
                    SendLocked(connection, s8, 5);
                    return;
                }
            }
            Reply(connection, serial, m.code, LOCAL_PEER_UNKNOWN_CHARACTER);
            return;
        }
        // A known name only gets its new appearance and keeps its record and value. An unknown
        // name is added at the end of the list.
        case 9: {  // create a character, or upload a listed one's summary
            LocalPeerCharacter ch;
            ch.name = m.Text(1);
            ch.appearance = m.Bytes(2);
            for (auto& other : account.characters) {
                if (other.name == ch.name) {
                    other.appearance = ch.appearance;
                    Reply(connection, serial, m.code, LOCAL_PEER_OK);
                    return;
                }
            }
            account.characters.push_back(ch);
            Reply(connection, serial, m.code, LOCAL_PEER_OK);
            return;
        }
        // Deleting a name that is not listed still succeeds. The loop must stop after erase, which
        // invalidates its iterator.
        case 7: {  // delete character
            const std::u16string name = m.Text(1);
            for (auto it = account.characters.begin(); it != account.characters.end(); ++it) {
                if (it->name == name) {
                    account.characters.erase(it);
                    break;
                }
            }
            Reply(connection, serial, m.code, LOCAL_PEER_OK);
            return;
        }
        // The old name is field 1 and the new one field 2. An unknown old name changes nothing and
        // is still answered with success.
        case 42:
        case 55: {  // rename
            const std::u16string from = m.Text(1);
            for (auto& ch : account.characters)
                if (ch.name == from)
                    ch.name = m.Text(2);
            Reply(connection, serial, m.code, LOCAL_PEER_OK);
            return;
        }
        // The size counts pairs, and the pairs follow as single words: districts {1, 5} and {2, 3}
        // give 26, serial, 2, 1, 5, 2, 3.
        case 11: {  // district counts
            std::vector<uptr> s26 = {26, serial, districts_.size()};
            for (const auto& [district, count] : districts_) {
                s26.push_back(district);
                s26.push_back(count);
            }
            SendLocked(connection, s26.data(), u32(s26.size()));
            return;
        }
        case 37:
        case 41: {  // mission server
            // A non-zero gameMapId overrides the map the client asked for in field 2.
            const uptr s9[] = {9, serial, m.U32(1), gameMapId ? gameMapId : m.U32(2), uptr(address), 0x99};
            SendLocked(connection, s9, 6);
            // The address alone leaves the request open: its result completes it.
            Reply(connection, serial, m.code, LOCAL_PEER_OK);
            return;
        }
        // Starts a preferences upload by announcing its total size and dropping any earlier
        // partial one. A size of zero is answered here, since no chunk is needed to complete it.
        case 33:
            prefsExpected_ = m.U32(1);
            prefsCollected_.clear();
            if (prefsExpected_ == 0)
                Reply(connection, serial, m.code, LOCAL_PEER_OK);
            return;
        // Chunks are gathered without a reply until the announced size is reached. For 3000 bytes
        // in chunks of 1024, 1024 and 952, only the third stores the preferences and is answered,
        // under its own serial.
        case 32: {
            const std::vector<u8> chunk = m.Bytes(1);
            prefsCollected_.insert(prefsCollected_.end(), chunk.begin(), chunk.end());
            if (prefsCollected_.size() >= prefsExpected_) {
                account.prefs = prefsCollected_;
                Reply(connection, serial, m.code, LOCAL_PEER_OK);
            }
            return;
        }
        case 34: {  // account details
            const uptr s5[] = {5, serial, uptr(u"Given"), uptr(u"Family"), uptr(u"Street 1"), uptr(u"Town"),
                               uptr(u"12345"), uptr(u"Region"), uptr(u"Country")};
            SendLocked(connection, s5, u32(std::size(s5)));
            return;
        }
        case 39:
        case 48: {  // store catalogue: no entries
            const uptr s29[] = {29, serial, 1, 2};
            SendLocked(connection, s29, 4);
            return;
        }
        // Any other request is completed with the configured result, so the client is not left
        // waiting.
        default:
            Reply(connection, serial, m.code, unservedResult);
            return;
    }
}

// Sends the bytes exactly as given, in chunks of the caller's size, so the caller does any
// packing. An empty vector sends just the end marker. A failed send stops at once without the
// marker, and file10Pushes_ does not count these transfers.
bool LocalAuthServer::SendFile10(const std::vector<u8>& collected, u32 chunk, u32 connection) {
    // A chunk of zero would never advance the loop below.
    if (chunk == 0 || chunk > 4096)
        return false;
    std::lock_guard lock(mutex_);
    Connection* c = FindLocked(connection);
    if (!c)
        return false;
    for (size_t pos = 0; pos < collected.size(); pos += chunk) {
        const size_t n = std::min<size_t>(chunk, collected.size() - pos);
        const uptr s23[] = {23, n, uptr(collected.data() + pos)};
        if (!SendLocked(*c, s23, 3))
            return false;
    }
    const uptr end[] = {23, 0, uptr(nullptr)};
    return SendLocked(*c, end, 3);
}

// The result is the plain size, the checksum of the plain bytes, then the compressed data. The
// buffer starts with 16 bytes to spare beyond the plain size and is cut to the length the
// compressor reports. Empty input yields the 8 header bytes alone.
std::vector<u8> LocalAuthServer::PackFile10(const std::vector<u8>& plain) {
    std::vector<u8> out(8 + plain.size() + 16);
    LeWrite32(out.data(), u32(plain.size()));
    LeWrite32(out.data() + 4, CrcCompute(0, plain.data(), u32(plain.size())));
    u32 packed = 0;
    if (!plain.empty())
        CmpCompress(out.data() + 8, &packed, plain.data(), u32(plain.size()), nullptr, 0, 0);
    out.resize(8 + packed);
    return out;
}

// ---- Game server --------------------------------------------------------------------------------

LocalGameServer::LocalGameServer() : LocalPeerServer(GAME_PROTOCOL, 64) {
    // Several tables are registered for the same protocol and side, one call for each module.
    // Tables built here are static so that their pointers outlive the constructor.
    std::call_once(g_gameTables, [] {
        static const MsgSendEntry send[] = {{kGameS10, 3}, {kGameS11, 2}, {kGameS12, 1}, {kGameS13, 2},
                                            {kGameS14, 5}};
        static const MsgRecvEntry recv[] = {{kGameC8, 1, &LocalPeerServer::OnReceived},
                                            {kGameC10, 2, &LocalPeerServer::OnReceived}};
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, send, 5, recv, 2);
        // The agent engine's messages: its clock messages in, the agent messages out.
        static const std::vector<MsgRecvEntry> agentRecv =
            RecvFrom(agmsg::kClient, u32(std::size(agmsg::kClient)), &LocalPeerServer::OnReceived);
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, agmsg::kServer, u32(std::size(agmsg::kServer)),
                           agentRecv.data(), u32(agentRecv.size()));
        // The character module's messages: its client messages in, its server messages out.
        static const std::vector<MsgRecvEntry> charRecv =
            RecvFrom(charmsg::kClient, charmsg::CLIENT_COUNT, &LocalPeerServer::OnReceived);
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, charmsg::kServer, charmsg::SERVER_COUNT, charRecv.data(),
                           u32(charRecv.size()));
        // The gadget module's server messages; it sends none.
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, gdmsg::kServer, gdmsg::SERVER_COUNT, nullptr, 0);
        // The account module's server messages; it sends none.
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, acctmsg::kServer, acctmsg::SERVER_COUNT, nullptr, 0);
        // The mission module's messages.
        static const std::vector<MsgRecvEntry> missionRecv =
            RecvFrom(msmsg::kClient, msmsg::CLIENT_COUNT, &LocalPeerServer::OnReceived);
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, msmsg::kServer, msmsg::SERVER_COUNT, missionRecv.data(),
                           u32(missionRecv.size()));
        // The trade module's messages.
        static const std::vector<MsgRecvEntry> tradeRecv =
            RecvFrom(trdmsg::kClient, trdmsg::CLIENT_COUNT, &LocalPeerServer::OnReceived);
        MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, trdmsg::kServer, trdmsg::SERVER_COUNT, tradeRecv.data(),
                           u32(tradeRecv.size()));
    });
}

// Registers a client module's tables with the sides swapped: what the client receives is sent
// here, and what it sends is received here. A module is recognised by the address of its send
// table, so a repeated call with the same table does nothing.
void LocalGameServer::AddClientTables(const MsgSendEntry* clientSend, u32 sendCount, const MsgRecvEntry* clientRecv,
                                      u32 recvCount) {
    static std::mutex lock;
    static std::vector<const MsgSendEntry*> mirrored;
    std::lock_guard guard(lock);
    for (const MsgSendEntry* t : mirrored)
        if (t == clientSend) return;
    mirrored.push_back(clientSend);
    // Kept for the process: the channel may point into them.
    static std::vector<std::unique_ptr<std::vector<MsgSendEntry>>> sends;
    static std::vector<std::unique_ptr<std::vector<MsgRecvEntry>>> recvs;
    // Each table has its own heap object, so growth of the outer vector moves only the pointers
    // and the registered data stays where it is.
    auto& send = *sends.emplace_back(std::make_unique<std::vector<MsgSendEntry>>());
    // The client's handlers are dropped, as sending needs only the layout and its word count.
    for (u32 i = 0; i < recvCount; ++i) send.push_back({clientRecv[i].layout, clientRecv[i].wordCount});
    auto& recv = *recvs.emplace_back(
        std::make_unique<std::vector<MsgRecvEntry>>(RecvFrom(clientSend, sendCount, &LocalPeerServer::OnReceived)));
    MsgChannelRegister(GAME_PROTOCOL, SERVER_SIDE, send.data(), u32(send.size()), recv.data(), u32(recv.size()));
}
