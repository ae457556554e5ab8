// The local server's connection handling: accept, the opening bytes, the server half of the key
// exchange, then Net/Msg with the protocol's tables seen from the server's side.
#include "Tools/LocalPeer/LocalPeer.h"
#include "Tools/LocalPeer/LocalPeerSecrets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Base/rtl/ByteOrder.h"

// State of one client from accept to close. The record lives on the heap behind a unique_ptr, so
// its address stays the same while connections_ grows; WriteAll and OnReceived get that address as
// their context. Clearing open only asks for the close: DropClosed later releases conn and the
// socket and sets fd to -1.
struct LocalPeerServer::Connection {
    LocalPeerServer* server = nullptr;
    u32 number = 0;
    int fd = -1;
    bool open = true;
    std::vector<u8> opening;
    // The client's key exchange record, gathered across reads: a type byte, a byte with the length
    // of the whole record, then the public key. headCount says how many bytes have arrived.
    u8 head[2 + MSG_KEY_PUBLIC_MAX] = {};
    u32 headCount = 0;
    MsgConn* conn = nullptr;
};

namespace {

// Bytes a field takes in the decoded form. Types 6 and 10 have no size of their own: they fill the
// room the caller worked out from the count word before them, so callers must walk a layout from
// its start.
u32 FieldSize(u32 word, u32* room) {
    const u32 n = MsgLayoutCount(word);
    switch (MsgLayoutType(word)) {
        case 0:
        case 1:
        case 4:
        case 8:
        case 11:
        case 12:
            return 4;
        case 2:
            return 8;
        case 3:
            return 12;
        case 5:
        case 9:
            return n;
        case 6:
        case 10:
            return *room;
        case 7:
            return n << MsgLayoutShift(word);
        default:
            return 0;
    }
}

// Offset of field `field` (layout word field + 1) in the decoded form; no repeat groups (the client
// sends none).
bool FieldOffset(const LocalPeerMessage& m, u32 field, u32* outOffset, u32* outWord) {
    // The decoded form starts with the u32 code, so the first field lies at offset 4.
    u32 offset = 4;
    u32 room = 0;
    // Word 0 of the layout is the code, hence the shift by one between field index and layout
    // word.
    if (!m.layout || field + 1 >= m.wordCount)
        return false;
    for (u32 w = 1; w <= field + 1; ++w) {
        const u32 word = m.layout[w];
        if (w == field + 1) {
            *outOffset = offset;
            *outWord = word;
            // An offset equal to the size still passes, so callers check the length of their own
            // read as well.
            return offset <= m.decoded.size();
        }
        // An array takes its maximum size however few elements came. A count word with maximum 16
        // and shift 2 reserves 64 bytes, so the field after the array starts 4 + 64 bytes past the
        // count.
        if (MsgLayoutType(word) == MSG_FIELD_COUNT)
            room = MsgLayoutCount(word) << MsgLayoutShift(word);
        offset += FieldSize(word, &room);
    }
    return false;
}

// The decoder writes only what a message carries: past an array's count or a text's end its
// buffer still holds an earlier message. Cleared, so a test comparing a whole field sees this one.
void ClearUnused(const u32* layout, u32 wordCount, std::vector<u8>& d) {
    u32 offset = 4, room = 0, used = 0;
    for (u32 w = 1; w < wordCount; ++w) {
        const u32 word = layout[w];
        const u32 type = MsgLayoutType(word);
        if (type == MSG_FIELD_GROUP)
            return;  // the client sends none
        if (type == MSG_FIELD_COUNT)
            room = MsgLayoutCount(word) << MsgLayoutShift(word);
        const u32 size = FieldSize(word, &room);
        // A field reaching past the buffer ends the walk; the fields before it are cleared by
        // then.
        if (offset + size > d.size())
            return;
        u32 keep = size;
        if (type == MSG_FIELD_COUNT) {
            // The count that arrived, in bytes: 3 elements with shift 2 give 12, so an array with
            // 64 bytes of room keeps 12 and has the other 52 zeroed.
            used = LeRead32(d.data() + offset) << MsgLayoutShift(word);
        } else if (type == MSG_FIELD_ARRAY || type == MSG_FIELD_ARRAY2) {
            // A count above the maximum must not push keep past the field, or size - keep below
            // would wrap around.
            keep = used < size ? used : size;
        } else if (type == MSG_FIELD_STRING) {
            keep = 0;
            while (keep + 2 <= size && LeRead16(d.data() + offset + keep))
                keep += 2;
            // The terminator is kept too: "ab" in a 20-byte field stops the scan at 4, keeps 6 and
            // clears 14. A text without a terminator keeps the whole field.
            keep = keep + 2 <= size ? keep + 2 : size;
        }
        std::memset(d.data() + offset + keep, 0, size - keep);
        offset += size;
    }
}

// Output callback of the message connection, also called directly for the key exchange replies. A
// failed send only clears open, because this can run inside a call on conn, which therefore must
// not be destroyed here.
void WriteAll(void* user, const void* bytes, u32 length) {
    auto* c = static_cast<LocalPeerServer::Connection*>(user);
    const u8* p = static_cast<const u8*>(bytes);
    while (length && c->fd >= 0) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // client that has gone into an error instead of a SIGPIPE that would end the process.
        const ssize_t w = send(c->fd, p, length, MSG_NOSIGNAL);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            c->open = false;
            return;
        }
        p += w;
        length -= u32(w);
    }
}

}  // namespace

// ---- Messages ----------------------------------------------------------------------------------

u32 LocalPeerMessage::U32(u32 field) const {
    u32 offset, word;
    // A field that does not exist reads as 0, which the caller cannot tell from a real zero.
    if (!FieldOffset(*this, field, &offset, &word) || offset + 4 > decoded.size())
        return 0;
    return LeRead32(decoded.data() + offset);
}

std::u16string LocalPeerMessage::Text(u32 field) const {
    u32 offset, word;
    if (!FieldOffset(*this, field, &offset, &word) || MsgLayoutType(word) != MSG_FIELD_STRING)
        return {};
    std::u16string out;
    const u32 units = MsgLayoutCount(word);
    // Ends at the terminator, at the field's maximum or at the end of the buffer, whichever comes
    // first, so a text filling its whole field needs no terminator.
    for (u32 i = 0; i < units && offset + 2 * i + 1 < decoded.size(); ++i) {
        const char16_t c = char16_t(LeRead16(decoded.data() + offset + 2 * i));
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

std::vector<u8> LocalPeerMessage::Bytes(u32 field) const {
    u32 offset, word;
    if (!FieldOffset(*this, field, &offset, &word))
        return {};
    const u32 type = MsgLayoutType(word);
    // A block's length is fixed by the layout; a counted array's length is read from the message.
    if (type == MSG_FIELD_BLOCK || type == MSG_FIELD_BLOCK2) {
        const u32 n = MsgLayoutCount(word);
        if (offset + n > decoded.size())
            return {};
        return {decoded.begin() + offset, decoded.begin() + offset + n};
    }
    if (type != MSG_FIELD_COUNT || offset + 4 > decoded.size())
        return {};
    // The elements follow the count directly: a count of 3 with shift 2 returns the 12 bytes from
    // offset + 4 on.
    const u32 bytes = LeRead32(decoded.data() + offset) << MsgLayoutShift(word);
    if (offset + 4 + bytes > decoded.size())
        return {};
    return {decoded.begin() + offset + 4, decoded.begin() + offset + 4 + bytes};
}

std::vector<u32> LocalPeerMessage::Words(u32 field) const {
    const std::vector<u8> bytes = Bytes(field);
    // Rounds down: 10 bytes give two words and the last two bytes are dropped.
    std::vector<u32> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = LeRead32(bytes.data() + 4 * i);
    return out;
}

void LocalPeerMessage::Wipe(u32 field) {
    u32 offset, word;
    if (!FieldOffset(*this, field, &offset, &word))
        return;
    u32 room = 0;
    u32 size = FieldSize(word, &room);
    // Through its count word an array is wiped together with the count, so Bytes returns nothing
    // for it afterwards. Through its own index an array has size 0 here, as room is 0, and stays
    // untouched.
    if (MsgLayoutType(word) == MSG_FIELD_COUNT && offset + 4 <= decoded.size())
        size = 4 + (LeRead32(decoded.data() + offset) << MsgLayoutShift(word));
    if (offset + size > decoded.size())
        size = u32(decoded.size() - offset);
    std::memset(decoded.data() + offset, 0, size);
}

void LocalPeerLoopbackAddress(u16 port, u8 out24[24]) {
    std::memset(out24, 0, 24);
    LeWrite16(out24, 2);
    // The port goes high byte first, unlike the little-endian value before it: port 0x1234 is
    // stored as 0x12, 0x34. Bytes 4 to 7 spell 127.0.0.1.
    out24[2] = u8(port >> 8);
    out24[3] = u8(port);
    out24[4] = 127;
    out24[7] = 1;
}

// ---- Server ------------------------------------------------------------------------------------

LocalPeerServer::LocalPeerServer(i32 protocolId, u32 openingSize)
    : protocolId_(protocolId), openingSize_(openingSize) {}

LocalPeerServer::~LocalPeerServer() {
    Stop();
}

bool LocalPeerServer::Start() {
    // A second Start on a running server keeps the listener and thread it has.
    if (thread_.joinable())
        return true;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port_);
    socklen_t len = sizeof local;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        // The pipe is created last in the chain above, so on any failure the listener is the only
        // descriptor to give back.
        close(listener_);
        listener_ = -1;
        return false;
    }
    // With port 0 the system picks a free one. Storing it makes Port() report the real number, and
    // a Start after Stop binds the same port again.
    port_ = ntohs(local.sin_port);
    // Must be cleared before the thread starts, because Run tests it first and would return at
    // once after an earlier Stop.
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LocalPeerServer::Stop() {
    if (!thread_.joinable())
        return;
    {
        // The lock covers just the flag. Holding it across the join would deadlock, since the
        // thread needs it to see stopping_.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the thread out of poll, which could otherwise sleep for up to a second.
    const u8 b = 0;
    (void)!write(wake_[1], &b, 1);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        if (c->conn)
            MsgConnDestroy(c->conn, false, 0);
        if (c->fd >= 0)
            close(c->fd);
    }
    // Openings are gone from here on, while messages, notes and the counters outlast Stop and
    // carry over into the next Start.
    connections_.clear();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
    changed_.notify_all();
}

void LocalPeerServer::SetHook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void LocalPeerServer::RefuseNextHandshake(u32 code) {
    // The code stays armed until a connection delivers a complete, well-formed key exchange
    // record; a connection that breaks off earlier does not use it up.
    std::lock_guard lock(mutex_);
    refuseCode_ = code;
}

// Searches from the newest connection back and skips closed ones. Number 0 asks for a finished key
// exchange, whereas an explicit number also finds a connection still in it, which is why
// SendLocked tests conn itself.
LocalPeerServer::Connection* LocalPeerServer::FindLocked(u32 number) {
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
        Connection& c = **it;
        if (!c.open || c.fd < 0)
            continue;
        if (number == 0 ? c.conn != nullptr : c.number == number)
            return &c;
    }
    return nullptr;
}

bool LocalPeerServer::SendLocked(Connection& connection, const uptr* slots, u32 count) {
    if (!connection.conn || !connection.open)
        return false;
    MsgConnSendArgs(connection.conn, slots, count);
    MsgConnFlush(connection.conn);
    // WriteAll clears open when the socket fails, so this reports a send that broke during the
    // flush.
    return connection.open;
}

bool LocalPeerServer::SendSlots(const uptr* slots, u32 count, u32 connection) {
    std::lock_guard lock(mutex_);
    Connection* c = FindLocked(connection);
    return c && SendLocked(*c, slots, count);
}

bool LocalPeerServer::Send(std::initializer_list<uptr> slots, u32 connection) {
    return SendSlots(slots.begin(), u32(slots.size()), connection);
}

bool LocalPeerServer::SendRaw(const std::vector<u8>& plain, u32 connection) {
    std::lock_guard lock(mutex_);
    Connection* c = FindLocked(connection);
    if (!c || plain.empty())
        return false;
    MsgConnWrite(c->conn, u32(plain.size()), plain.data());
    MsgConnFlush(c->conn);
    return c->open;
}

bool LocalPeerServer::Close(u32 connection) {
    std::lock_guard lock(mutex_);
    Connection* c = FindLocked(connection);
    if (!c)
        return false;
    c->open = false;
    // Only shut down, not closed: the server thread may be polling this descriptor, and a closed
    // number could be reused by another socket meanwhile. The wake byte brings the thread round to
    // DropClosed, which closes it.
    shutdown(c->fd, SHUT_RDWR);
    const u8 b = 0;
    (void)!write(wake_[1], &b, 1);
    return true;
}

std::vector<LocalPeerMessage> LocalPeerServer::Messages() {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it without the lock while the thread goes on appending.
    return messages_;
}

u32 LocalPeerServer::CountOf(u32 code) {
    std::lock_guard lock(mutex_);
    // Counts the records still held, so ClearMessages and the record limit lower the result.
    u32 n = 0;
    for (const auto& m : messages_)
        n += m.code == code;
    return n;
}

bool LocalPeerServer::Last(u32 code, LocalPeerMessage* out) {
    std::lock_guard lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (it->code == code) {
            *out = *it;
            return true;
        }
    }
    return false;
}

std::vector<u8> LocalPeerServer::Opening(u32 connection) {
    std::lock_guard lock(mutex_);
    // Unlike FindLocked this also looks at closed connections, and 0 means the newest one
    // accepted, even if it has sent nothing yet.
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
        if (connection == 0 || (*it)->number == connection)
            return (*it)->opening;
    return {};
}

u32 LocalPeerServer::ConnectionCount() {
    std::lock_guard lock(mutex_);
    return accepted_;
}

u32 LocalPeerServer::OpenConnectionCount() {
    std::lock_guard lock(mutex_);
    u32 n = 0;
    for (const auto& c : connections_)
        n += c->open && c->fd >= 0;
    return n;
}

u32 LocalPeerServer::EstablishedCount() {
    std::lock_guard lock(mutex_);
    return established_;
}

void LocalPeerServer::ClearMessages() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

std::vector<std::string> LocalPeerServer::Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
}

void LocalPeerServer::SetNoteSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mutex_);
    noteSink_ = std::move(sink);
}

void LocalPeerServer::SetRecordLimit(size_t count) {
    std::lock_guard lock(mutex_);
    recordLimit_ = count;
    // Applies to the records at once; closed connections go on the thread's next pass.
    TrimLocked();
}

u32 LocalPeerServer::NumberOf(const Connection& connection) {
    return connection.number;
}

const std::vector<u8>& LocalPeerServer::OpeningOf(const Connection& connection) {
    return connection.opening;
}

void LocalPeerServer::NoteLocked(const std::string& line) {
    notes_.push_back(line);
    if (noteSink_)
        noteSink_(line);
    TrimLocked();
}

void LocalPeerServer::TrimLocked() {
    if (!recordLimit_)
        return;
    // Drops from the front: with a limit of 100 and 103 messages, the first 3 go.
    if (messages_.size() > recordLimit_)
        messages_.erase(messages_.begin(), messages_.begin() + std::ptrdiff_t(messages_.size() - recordLimit_));
    if (notes_.size() > recordLimit_)
        notes_.erase(notes_.begin(), notes_.begin() + std::ptrdiff_t(notes_.size() - recordLimit_));
}

// Closed connections are forgotten between polls only: the thread holds the open ones meanwhile.
void LocalPeerServer::ForgetClosedLocked() {
    if (!recordLimit_)
        return;
    for (size_t i = 0; i < connections_.size();) {
        // Takes only connections DropClosed has already released. The index stays put after an
        // erase, since the next element has moved into its place.
        if (connections_[i]->fd < 0 && !connections_[i]->conn)
            connections_.erase(connections_.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

void LocalPeerServer::Notify() {
    changed_.notify_all();
}

// Must be called without the lock held, so not from a hook: the wait releases one level of the
// recursive mutex, and the server thread could not get in to make progress.
bool LocalPeerServer::WaitUntil(const std::function<bool()>& done, u32 timeoutMs,
                                const std::function<void()>& pump) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A client often needs a frame's worth of pumps before it answers, and nothing here changes
    // in between: the first pumps follow each other closely, the rest about every 2 ms.
    u32 quickPumps = pump ? 64 : 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (done())
                return true;
            // Tested after done, so a timeout of 0 still checks the condition once.
            if (std::chrono::steady_clock::now() >= until)
                return false;
            if (quickPumps) {
                --quickPumps;
                changed_.wait_for(lock, std::chrono::microseconds(50));
            } else {
                // The wait is capped because the deadline is only looked at between waits; without
                // a pump the call can overrun it by about 50 ms.
                changed_.wait_for(lock, std::chrono::milliseconds(pump ? 2 : 50));
            }
            if (done())
                return true;
        }
        // Runs outside the lock, so the server thread can receive and answer while the client code
        // works.
        if (pump)
            pump();
    }
}

bool LocalPeerServer::WaitForMessage(u32 code, u32 count, u32 timeoutMs, const std::function<void()>& pump) {
    return WaitUntil(
        [&] {
            // Messages recorded before the call count as well; to wait for a new one, clear the
            // records first or ask for a higher count.
            u32 n = 0;
            for (const auto& m : messages_)
                n += m.code == code;
            return n >= count;
        },
        timeoutMs, pump);
}

// ---- The thread --------------------------------------------------------------------------------

void LocalPeerServer::Run() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Connection*> owners;
        {
            // The lock is held while the poll list is built and while events are handled, but not
            // during poll, so public calls can get in between.
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // The order matters: DropClosed releases sockets and message connections, and only
            // released records can be forgotten.
            DropClosed();
            ForgetClosedLocked();
            // Slots 0 and 1 are the wake pipe and the listener, so owners[i] belongs to fds[i +
            // 2]. The owner pointers hold across poll because records are erased only by this
            // thread, or by Stop after joining it.
            fds.push_back({wake_[0], POLLIN, 0});
            fds.push_back({listener_, POLLIN, 0});
            for (auto& c : connections_) {
                if (c->fd >= 0) {
                    fds.push_back({c->fd, POLLIN, 0});
                    owners.push_back(c.get());
                }
            }
        }
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            u8 drain[16];
            (void)!read(wake_[0], drain, sizeof drain);
        }
        std::lock_guard lock(mutex_);
        // Stop may have been called while poll slept.
        if (stopping_)
            return;
        // A connection accepted here is not in fds yet; it is polled from the next pass on.
        if (fds[1].revents & POLLIN)
            Accept();
        // Any event leads to a read, including hang-up and error, as recv then reports the end of
        // the connection.
        for (size_t i = 0; i < owners.size(); ++i)
            if (fds[i + 2].revents)
                ReadFrom(*owners[i]);
        changed_.notify_all();
    }
}

void LocalPeerServer::Accept() {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Messages go out as they are written: held for the client's delayed acknowledgement, each
    // small send waited tens of milliseconds.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->server = this;
    // Numbers start at 1, which leaves 0 free to mean the newest connection.
    c->number = ++accepted_;
    c->fd = fd;
    connections_.push_back(std::move(c));
}

// Closed connections keep their record (openings and numbers stay readable); only the socket and
// the message connection go.
void LocalPeerServer::DropClosed() {
    for (auto& c : connections_) {
        // Runs only at the top of the thread's pass, so conn is not destroyed while MsgConnReceive
        // is still working on it further up the stack.
        if (!c->open && c->fd >= 0) {
            if (c->conn) {
                MsgConnDestroy(c->conn, false, 0);
                c->conn = nullptr;
            }
            close(c->fd);
            c->fd = -1;
        }
    }
}

bool LocalPeerServer::Adopt(int fd, const std::vector<u8>& received) {
    std::lock_guard lock(mutex_);
    // Up to here the descriptor is still the caller's; past this test it belongs to the new
    // connection, even if the bytes handed over turn out to break the protocol.
    if (!thread_.joinable() || stopping_)
        return false;
    // Another server's socket options do not carry over: sends here wait as long as they need.
    const timeval none{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->server = this;
    c->number = ++accepted_;
    c->fd = fd;
    Connection& adopted = *c;
    connections_.push_back(std::move(c));
    // Feeds the bytes in pieces no larger than one ReadFrom: 10,000 bytes go as 4,096, 4,096 and
    // 1,808. It stops early once a piece has closed the connection.
    for (size_t at = 0; at < received.size() && adopted.open; at += 4096) {
        const size_t n = std::min<size_t>(4096, received.size() - at);
        Consume(adopted, received.data() + at, u32(n));
    }
    changed_.notify_all();
    // The thread may be asleep in poll with a list that lacks this socket; the wake byte makes it
    // build a new one.
    const u8 b = 0;
    (void)!write(wake_[1], &b, 1);
    return true;
}

void LocalPeerServer::ReadFrom(Connection& c) {
    // An earlier owner in the same pass can have closed this connection, for example through a
    // hook calling Close.
    if (!c.open)
        return;
    u8 buffer[4096];
    const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    // 0 means the client ended the stream; an interrupted call is simply tried again on the next
    // pass.
    if (got <= 0) {
        if (got < 0 && errno == EINTR)
            return;
        c.open = false;
        return;
    }
    Consume(c, buffer, u32(got));
}

// Takes the stream in pieces cut anywhere. Each stage uses up its share from pos on and keeps its
// progress in the connection: first the opening, then the key exchange record, then messages for
// conn. One read may cover several stages.
void LocalPeerServer::Consume(Connection& c, const u8* buffer, u32 length) {
    u32 pos = 0;
    while (c.opening.size() < openingSize_ && pos < length)
        c.opening.push_back(buffer[pos++]);
    if (!c.conn) {
        while (pos < length && (c.headCount < 2 || c.headCount < c.head[1]))
            c.head[c.headCount++] = buffer[pos++];
        if (c.headCount >= 2 && (c.head[0] != 0 || c.head[1] < 3 || c.head[1] > 2 + MSG_KEY_PUBLIC_MAX)) {
            NoteLocked("connection " + std::to_string(c.number) + ": bad key exchange record; closed");
            c.open = false;
            return;
        }
        // The record is still incomplete; the next piece continues at headCount.
        if (c.headCount < 2 || c.headCount < c.head[1])
            return;
        if (refuseCode_) {
            // Type 2, total length 6, then the code in little-endian order: code 5 goes out as 02
            // 06 05 00 00 00. It is sent as plain bytes, since no message connection exists yet.
            u8 record[6] = {2, 6};
            LeWrite32(record + 2, refuseCode_);
            refuseCode_ = 0;
            WriteAll(&c, record, sizeof record);
            c.open = false;
            return;
        }
        u32 size = 0;
        const u8* params = MsgKeyExchangeParams(&size);
        u8 material[20];
        // The client's public key is what follows the two header bytes, hence the length less 2.
        // It yields 20 bytes of secret material, or false for a key that cannot be used.
        if (!MsgKeyExchangeServerSecret(size, params, 64, MsgDefaultServerExponent(), c.head[1] - 2u, c.head + 2,
                                        material)) {
            NoteLocked("connection " + std::to_string(c.number) + ": unusable public key; closed");
            c.open = false;
            return;
        }
        u8 record[MSG_NONCE_RECORD] = {1, MSG_NONCE_RECORD};
        CryptRandomBytes(20, record + 2);
        u8 key[20];
        // The key is made from the fresh nonce and the shared secret. Only the nonce travels, so
        // it differs per connection without being sent itself.
        MsgConnXorKey(20, record + 2, 20, material, 20, key);
        c.conn = MsgConnAlloc(nullptr, protocolId_, false);
        MsgConnSetOutput(c.conn, WriteAll, &c);
        MsgConnEstablish(c.conn, key);
        // Written straight to the socket and before OnEstablished: the client needs the nonce to
        // make its key, so it must arrive ahead of any message OnEstablished sends.
        WriteAll(&c, record, sizeof record);
        ++established_;
        OnEstablished(c);
    }
    // Bytes behind the key exchange record in the same read are already messages. open is tested
    // again because a send just above may have failed.
    if (pos < length && c.open && !MsgConnReceive(c.conn, buffer + pos, length - pos, &c)) {
        NoteLocked("connection " + std::to_string(c.number) + ": undecodable message; closed");
        c.open = false;  // the client broke the protocol
    }
}

// Called from MsgConnReceive inside Consume, so the lock is held already. It records the message,
// lets the hook or OnMessage answer, then redacts the record.
i32 LocalPeerServer::OnReceived(const MsgRecvEntry* entry, void* context, const void* message) {
    auto* c = static_cast<Connection*>(context);
    LocalPeerServer* server = c->server;
    LocalPeerMessage m;
    m.connection = c->number;
    m.code = entry->layout[0];
    m.layout = entry->layout;
    m.wordCount = entry->wordCount;
    // The size comes from the layout rather than from the counts received, as the decoded form
    // reserves each array's maximum.
    const u32 size = MsgLayoutMeasure(entry->layout, entry->wordCount,
                                      MsgChannelFieldLimit(server->protocolId_, 1, false));
    const u8* p = static_cast<const u8*>(message);
    m.decoded.assign(p, p + size);
    ClearUnused(entry->layout, entry->wordCount, m.decoded);
    // Recorded before the hook runs, so a hook that looks at the records finds this message there.
    // The hook and the reply work on m, which stays valid if messages_ grows or is cleared.
    server->messages_.push_back(m);
    const size_t index = server->messages_.size() - 1;
    if (!(server->hook_ && server->hook_(*server, m)))
        server->OnMessage(*c, m);
    if (index < server->messages_.size() && server->messages_[index].code == m.code)
        server->Redact(server->messages_[index]);
    server->TrimLocked();
    // The working copy still holds the fields as they arrived, so it is zeroed before its memory
    // is released.
    std::fill(m.decoded.begin(), m.decoded.end(), u8(0));
    server->Notify();
    return 1;
}
