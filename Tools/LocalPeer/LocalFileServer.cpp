/*
 * Serves files to a client over loopback. One thread accepts connections, checks their opening,
 * cuts the received bytes into packets, queues the requested files per connection and answers each
 * with a start packet and data packets. The files are added one by one or read from an archive
 * into memory and compressed on first request. Callers and the thread share all this behind one
 * recursive mutex, which the methods ending in Locked expect to be held. A caller can also send by
 * hand, and the Wait methods poll the records of what arrived.
 */
#include "Tools/LocalPeer/LocalFileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Net/FileClient/FcApi.h"
#include "Os/ExeArchive.h"
#include "Os/ExeFile.h"
#include "Os/Platform/File/PathConv.h"
#include "Text/ConstManifest.h"

namespace {

using Clock = std::chrono::steady_clock;
// How long a client may read nothing before it counts as gone.
constexpr u32 SEND_STALL_LIMIT_MS = 60000;

constexpr u8 OPENING[21] = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The first two bytes of the game connection's 64-byte opening.
constexpr u8 GAME_OPENING[2] = {0, 5};

}  // namespace

// The checksum runs over the uncompressed content and then over the four little-endian bytes of
// the id, so the same content under two ids gets two different checksums.
LocalFile LocalFileMake(u32 dataId, const void* content, u32 size, const void* base, u32 baseSize) {
    LocalFile f;
    f.dataId = dataId;
    f.uncompressedSize = size;
    u8 id[4];
    LeWrite32(id, dataId);
    f.crc = CrcCompute(CrcCompute(0, content, size), id, 4);
    // Empty content still gets one byte, so the compressor has a real buffer to write to; the
    // buffer is cut to the packed length afterwards.
    f.bytes.resize(size ? size : 1);
    u32 packed = 0;
    CmpCompress(f.bytes.data(), &packed, content, size, base, base ? baseSize : 0, 0);
    f.bytes.resize(packed);
    return f;
}

// One accepted socket with its parsing state, owned by m_conns. Once open is false the thread no
// longer polls it and fd is -1; the object itself stays until TrimLocked or the destructor deletes
// it.
struct LocalFileServer::Conn {
    int fd = -1;
    bool open = true;
    bool opened = false;  // the opening arrived
    // Automatic serving waits for this, so no file goes out by itself ahead of the hello.
    bool helloSent = false;
    Clock::time_point openedAt;
    Clock::time_point nextServe;
    u8 echo = 0xF1;  // the client's last sequence
    // The id that the automatic cancel answer names; 0 until a first file has been started.
    u32 lastStarted = 0;
    bool broken = false;  // a send gave up: nothing more goes out on it
    // Received bytes not yet used up, which may end in the middle of the opening or of a packet.
    std::vector<u8> in;
    std::deque<LocalFileRequest> queue;
};

// Port 0 lets the system pick a free port, which getsockname then reads back. m_port is set only
// when bind, listen and getsockname all succeed, so a failure leaves it at its initial value.
LocalFileServer::LocalFileServer(u16 port) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 16) == 0 &&
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    // The pipe must not block, because Run reads it until nothing is left. With -1 in both ends
    // poll skips the entry and the server works without the wake-up.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    // Started last, since Run uses the listening socket and the pipe from its first round.
    m_thread = std::thread([this] { Run(); });
}

LocalFileServer::~LocalFileServer() {
    // Has to be set before the lock is taken: the thread may be holding the lock inside
    // SendLocked, and this flag is what makes it give up and release it.
    m_quitting.store(true, std::memory_order_release);  // ends a send that waits on a slow client
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_stop = true;
    }
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    }
    // After the join nobody else touches the connections or descriptors, so the rest runs without
    // the lock.
    m_thread.join();
    for (Conn* c : m_conns) {
        if (c->fd >= 0) ::close(c->fd);
        delete c;
    }
    ::close(m_listen);
    if (m_wake[0] >= 0) ::close(m_wake[0]);
    if (m_wake[1] >= 0) ::close(m_wake[1]);
}

// ---- Behaviour ----

void LocalFileServer::SetHello(u32 manifestId, u32 depTableId) {
    // The ids are read at the moment a hello goes out, so a connection that already got its hello
    // keeps the earlier ones. ServeArchive overwrites both.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_manifestId = manifestId;
    m_depTableId = depTableId;
}

// The delay counts from the arrival of the opening. With send false the hello is held back, and
// automatic serving with it.
void LocalFileServer::SetHelloDelay(u32 ms, bool send) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_helloDelay = ms;
    m_sendHello = send;
}

void LocalFileServer::AddFile(const LocalFile& file) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A second file with the same id replaces the first. One added here also wins over the
    // archive's, because FindLocked looks in m_files first.
    for (LocalFile& f : m_files) {
        if (f.dataId == file.dataId) {
            f = file;
            return;
        }
    }
    m_files.push_back(file);
}

void LocalFileServer::AddContent(u32 dataId, const void* content, u32 size, const void* base, u32 baseSize) {
    // The compression is done before AddFile takes the lock, so the server thread keeps running
    // meanwhile.
    AddFile(LocalFileMake(dataId, content, size, base, baseSize));
}

void LocalFileServer::SetAutoServe(bool on) {
    // When off, requests pile up in the queues until Serve sends them or DropQueued throws them
    // away.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_autoServe = on;
}

void LocalFileServer::SetChunkSize(u32 chunk) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A chunk of 0 would keep the loop in ServeOne from ever advancing, so it becomes 1.
    m_chunk = chunk ? chunk : 1;
}

void LocalFileServer::SetAutoCancelAnswer(bool on) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_autoCancel = on;
}

void LocalFileServer::SetServeDelay(u32 ms) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_serveDelay = ms;
}

// Reads the whole archive into a local map and takes the lock only to install it. On failure the
// error is filled in and the files and ids served so far stay as they were.
bool LocalFileServer::ServeArchive(const std::string& path, std::string* error) {
    char16_t wide[PATHCONV_SYS_SIZE];
    if (!PathConvFromSys(wide, PATHCONV_SYS_SIZE, path.c_str()) || !wide[0]) {
        *error = "bad archive path " + path;
        return false;
    }
    u32 code = 0;
    HArchive arc = FileOpenArchive(wide, FILE_READ | FILE_READ_ONLY, &code, nullptr);
    if (!arc) {
        *error = "cannot open archive " + path + " (error " + std::to_string(code) + ")";
        return false;
    }
    ExeArchiveFile* archive = FileGetExeFile(arc).archive;
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(archive, &records);
    std::map<u32, std::vector<u8>> files;
    bool damaged = false;
    for (const ArchiveEnumRecord& r : records) {
        if (r.stream != 0) continue;
        const u32 id = r.highId;
        u32 marker = 0;
        if (!ExeFileStreamOpen(archive, id, 0, EXE_STREAM_READ, &marker)) {
            // The loop goes on after a bad stream, but a single one is enough to refuse the whole
            // archive below.
            damaged = true;
            continue;
        }
        u32 size = 0;
        const void* data = ExeFileStreamRead(archive, id, 0, &size);
        // No data with size 0 is an empty file and is kept; no data with any other size counts as
        // damage.
        if (data || size == 0) {
            const u8* p = static_cast<const u8*>(data);
            files[id].assign(p, p + size);
        } else {
            damaged = true;
        }
        ExeFileStreamFree(data);
        ExeFileStreamClose(archive, id, 0, &marker);
    }
    u32 low = 0, high = 0;
    // Finds the dependency table's data id through its name id, and requires that its content was
    // among the streams just read. This has to happen before the handle is closed.
    const bool hasTable = ExeFileGetLinkRange(archive, FC_NAME_DEP_TABLE, &low, &high) && files.count(high);
    HandleClose(arc);
    if (damaged) {
        *error = "archive " + path + " has a damaged stream";
        return false;
    }
    if (!hasTable) {
        *error = "archive " + path + " has no dependency table (file " + std::to_string(FC_NAME_DEP_TABLE) + ")";
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Counted here because FindLocked later takes entries out of m_archive, so its size shrinks as
    // files are requested.
    m_archiveCount = static_cast<u32>(files.size());
    // Replaces the earlier archive's remaining files. Those already moved to m_files stay there
    // and win over new content with the same id.
    m_archive = std::move(files);
    m_manifestId = CONST_MANIFEST_STAMP;
    m_depTableId = high;
    return true;
}

u32 LocalFileServer::ArchiveFileCount() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_archiveCount;
}

u32 LocalFileServer::DepTableId() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_depTableId;
}

void LocalFileServer::SetRecordLimit(size_t count) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A limit of 0 keeps everything, including the objects of closed connections.
    m_recordLimit = count;
    TrimLocked();
}

void LocalFileServer::TrimLocked() {
    if (!m_recordLimit) return;
    // Drops the oldest records: with a limit of 3 and 5 records, the first 2 go.
    auto trim = [this](auto& records) {
        if (records.size() > m_recordLimit)
            records.erase(records.begin(),
                          records.begin() + static_cast<std::ptrdiff_t>(records.size() - m_recordLimit));
    };
    trim(m_requests);
    trim(m_packetEntries);
    trim(m_packets);
    // The index moves on only when nothing was erased, since erasing shifts the next connection
    // into the same place.
    for (size_t i = 0; i < m_conns.size();) {
        if (m_conns[i]->open) {
            ++i;
            continue;
        }
        delete m_conns[i];
        m_conns.erase(m_conns.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Gives null for an unknown id. An archive file is compressed on its first request and moved to
// m_files, so later requests reuse the packed bytes and the plain copy is freed. Use the result
// under the same lock and before m_files changes again.
const LocalFile* LocalFileServer::FindLocked(u32 dataId) {
    const LocalFile* file = nullptr;
    for (const LocalFile& f : m_files)
        if (f.dataId == dataId) file = &f;
    if (file) return file;
    auto it = m_archive.find(dataId);
    if (it == m_archive.end()) return nullptr;
    m_files.push_back(LocalFileMake(dataId, it->second.data(), static_cast<u32>(it->second.size())));
    m_archive.erase(it);
    return &m_files.back();
}

// ---- Driving by hand ----

LocalFileServer::Conn* LocalFileServer::LatestLocked() {
    // Counts down from the newest connection; testing before the decrement lets an unsigned index
    // stop at 0. The one found may not have sent its opening yet.
    for (size_t i = m_conns.size(); i-- > 0;)
        if (m_conns[i]->open) return m_conns[i];
    return nullptr;
}

// Serves up to count queued requests of the newest open connection, or all of them for 0, without
// regard to the hello or the serve delay. True means only that there was a connection, even if its
// queue was empty.
bool LocalFileServer::Serve(u32 count) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Conn* c = LatestLocked();
    if (!c) return false;
    for (u32 n = 0; !c->queue.empty() && (count == 0 || n < count) && c->open; ++n) {
        LocalFileRequest r = c->queue.front();
        c->queue.pop_front();
        ServeOne(c, r);
    }
    return true;
}

void LocalFileServer::DropQueued() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Only the queues are emptied; the requests stay in the record that Requests returns.
    for (Conn* c : m_conns) c->queue.clear();
}

bool LocalFileServer::SendCancelAnswer(u32 dataId) {
    u8 body[4];
    LeWrite32(body, dataId);
    return SendPacket(15, body, 4);
}

// The sequence is the client's last one plus sequenceDelta, so a caller can send a wrong one on
// purpose: after 0xF1 a delta of 1 sends 0xF2.
bool LocalFileServer::SendPacket(u8 type, const void* body, u32 size, int sequenceDelta) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Conn* c = LatestLocked();
    return c && SendPacketLocked(c, type, body, size, sequenceDelta);
}

// Sends the bytes as they are, without a header, which allows broken or partial packets.
bool LocalFileServer::SendRaw(const void* bytes, u32 size) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Conn* c = LatestLocked();
    return c && SendLocked(c, bytes, size);
}

u8 LocalFileServer::EchoSequence() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Conn* c = LatestLocked();
    // Without a connection this gives the value a new connection starts with.
    return c ? c->echo : 0xF1;
}

void LocalFileServer::CloseConnections() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (Conn* c : m_conns) {
        // Only shuts the socket down. The server thread then reads the end, closes the descriptor
        // and clears open, so use WaitClosed to see it finished.
        if (!c->open) continue;
        ::shutdown(c->fd, SHUT_RDWR);
    }
}

// ---- What happened ----

u32 LocalFileServer::Connections() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Counts each accepted connection, including those closed or handed over since.
    return m_accepted;
}

u32 LocalFileServer::OpenConnections() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    u32 n = 0;
    for (Conn* c : m_conns) n += c->open ? 1 : 0;
    return n;
}

// The function is called on the server thread with the lock held. Returning true takes over the
// descriptor; on false the server closes it. While none is set, a game opening is treated like any
// other first bytes.
void LocalFileServer::SetGameHandOver(std::function<bool(int fd, const std::vector<u8>& received)> handOver) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_gameHandOver = std::move(handOver);
}

u32 LocalFileServer::HandedOver() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_handedOver;
}

u32 LocalFileServer::Openings() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_openings;
}

u32 LocalFileServer::BadOpenings() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_badOpenings;
}

std::vector<LocalFileRequest> LocalFileServer::Requests() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Returns a copy, because the server thread goes on adding to the list.
    return m_requests;
}

std::vector<u32> LocalFileServer::RequestPacketEntries() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // One number per request packet, telling how many files it asked for, where Requests has them
    // all in one row.
    return m_packetEntries;
}

std::vector<LocalFilePacket> LocalFileServer::Packets() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_packets;
}

std::vector<u32> LocalFileServer::Acknowledged() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<u32> out;
    // Goes over the kept packets only, so a record limit can drop older ones from the result.
    // Packets too short to hold an id are skipped.
    for (const LocalFilePacket& p : m_packets)
        if (p.type == 7 && p.body.size() >= 4) out.push_back(LeRead32(p.body.data()));
    return out;
}

std::vector<u32> LocalFileServer::Windows() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<u32> out;
    // The value is the second of the two numbers in the body, hence the 8 bytes needed and the
    // offset of 4.
    for (const LocalFilePacket& p : m_packets)
        if (p.type == 16 && p.body.size() >= 8) out.push_back(LeRead32(p.body.data() + 4));
    return out;
}

u32 LocalFileServer::CountOfType(u8 type) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    u32 n = 0;
    for (const LocalFilePacket& p : m_packets) n += p.type == type ? 1 : 0;
    return n;
}

u32 LocalFileServer::FilesSent() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_filesSent;
}

u32 LocalFileServer::DistinctFilesSent() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A file sent three times counts three in FilesSent and once here.
    return static_cast<u32>(m_sentIds.size());
}

size_t LocalFileServer::Queued() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    size_t n = 0;
    for (Conn* c : m_conns) n += c->queue.size();
    return n;
}

// ---- Waiting ----

bool LocalFileServer::WaitFor(const std::function<bool()>& condition, u32 timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the clock, so a timeout of 0 still checks once.
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool LocalFileServer::WaitRequests(size_t count, u32 timeoutMs) {
    return WaitFor([&] { return Requests().size() >= count; }, timeoutMs);
}

bool LocalFileServer::WaitConnections(u32 count, u32 timeoutMs) {
    return WaitFor([&] { return Connections() >= count; }, timeoutMs);
}

bool LocalFileServer::WaitClosed(u32 timeoutMs) {
    return WaitFor([&] { return OpenConnections() == 0; }, timeoutMs);
}

// ---- The server thread ----

// A client starved of CPU (a loaded machine, the sanitizers) may not read for seconds: waiting is
// right then. Giving up mid-packet would leave a stream the client can only misread, so a client that
// truly stops reading is disconnected instead, as a server would.
bool LocalFileServer::SendLocked(Conn* c, const void* bytes, u32 size) {
    if (c->broken) return false;
    const u8* p = static_cast<const u8*>(bytes);
    // Reset after each successful send, so the limit measures how long the client took nothing,
    // not how long the whole send lasts.
    Clock::time_point progress = Clock::now();
    while (size) {
        const ssize_t n = ::send(c->fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<u32>(n);
            progress = Clock::now();
            continue;
        }
        // Covers the send timeout set in Run, which returns here about every 250 ms so that
        // m_quitting and the limit are looked at. The lock stays held throughout, and other
        // callers wait with it.
        const bool waiting = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (waiting && !m_quitting.load(std::memory_order_acquire) &&
            Clock::now() - progress < std::chrono::milliseconds(SEND_STALL_LIMIT_MS))
            continue;
        // Part of a packet may be out already, so nothing may follow it. The connection stays open
        // in the books until Run reads the end.
        c->broken = true;
        ::shutdown(c->fd, SHUT_RDWR);
        return false;
    }
    return true;
}

// The header is sequence, type and a 16-bit length that counts the header too: a body of 4 bytes
// is sent as 8 with length 8. That leaves room for at most 65531 bytes of body.
bool LocalFileServer::SendPacketLocked(Conn* c, u8 type, const void* body, u32 size, int sequenceDelta) {
    std::vector<u8> p(4 + size);
    p[0] = static_cast<u8>(c->echo + sequenceDelta);
    p[1] = type;
    LeWrite16(p.data() + 2, static_cast<u16>(4 + size));
    if (size) std::memcpy(p.data() + 4, body, size);
    return SendLocked(c, p.data(), static_cast<u32>(p.size()));
}

void LocalFileServer::ServeOne(Conn* c, const LocalFileRequest& r) {
    const LocalFile* file = FindLocked(r.dataId);
    // An unknown id gets no answer at all; its request is already off the queue.
    if (!file) return;
    c->lastStarted = file->dataId;
    u8 start[16];
    // The start packet carries the id, the plain size, the packed size and the checksum, in this
    // order.
    LeWrite32(start, file->dataId);
    LeWrite32(start + 4, file->uncompressedSize);
    LeWrite32(start + 8, static_cast<u32>(file->bytes.size()));
    LeWrite32(start + 12, file->crc);
    if (!SendPacketLocked(c, 5, start, sizeof start, 0)) return;
    for (size_t at = 0; at < file->bytes.size();) {
        // With 2500 packed bytes and a chunk of 1000 the data goes out as 1000, 1000 and 500.
        u32 n = static_cast<u32>(file->bytes.size() - at);
        if (n > m_chunk) n = m_chunk;
        if (!SendPacketLocked(c, 6, file->bytes.data() + at, n, 0)) return;
        at += n;
    }
    // Reached only when each packet was sent, so a transfer cut short isn't counted.
    ++m_filesSent;
    m_sentIds.insert(file->dataId);
}

void LocalFileServer::HandlePacket(Conn* c, u8 sequence, u8 type, const u8* body, u32 size) {
    // Set before anything is answered, because replies carry the sequence of the client's latest
    // packet.
    c->echo = sequence;
    m_packets.push_back(LocalFilePacket{sequence, type, std::vector<u8>(body, body + size)});
    if (type == 3) {
        // Each entry is two 32-bit numbers, and bytes left over at the end are ignored: a body of
        // 20 bytes holds 2 entries.
        const u32 n = size / 8;
        m_packetEntries.push_back(n);
        for (u32 i = 0; i < n; ++i) {
            LocalFileRequest r{LeRead32(body + 8 * i), LeRead32(body + 8 * i + 4)};
            m_requests.push_back(r);
            c->queue.push_back(r);
        }
    } else if (type == 15 && m_autoCancel) {
        // The waiting requests are dropped and the answer names the file started last. With
        // m_autoCancel off the packet is only recorded, and SendCancelAnswer can reply by hand.
        c->queue.clear();
        u8 answer[4];
        LeWrite32(answer, c->lastStarted);
        SendPacketLocked(c, 15, answer, 4, 0);
    }
}

// Consumes what is complete in the buffer and leaves the rest for the next read, since a stream
// may split the opening or a packet anywhere.
void LocalFileServer::OnBytes(Conn* c) {
    size_t at = 0;
    if (!c->opened) {
        // The client opens its game connection on the port it knows its servers by, this one.
        if (m_gameHandOver && c->in.size() >= 2 && c->in[0] == GAME_OPENING[0] && c->in[1] == GAME_OPENING[1]) {
            const int fd = c->fd;
            // Given up before the call, so that from here on neither Run nor the destructor polls
            // or closes a descriptor that may belong to someone else.
            c->fd = -1;
            c->open = false;
            ++m_handedOver;
            if (!m_gameHandOver(fd, c->in)) ::close(fd);
            c->in.clear();
            return;
        }
        // Nothing is judged until all 21 bytes are there.
        if (c->in.size() < sizeof OPENING) return;
        if (std::memcmp(c->in.data(), OPENING, sizeof OPENING) != 0) {
            ++m_badOpenings;
            ::shutdown(c->fd, SHUT_RDWR);
            c->in.clear();
            return;
        }
        ++m_openings;
        c->opened = true;
        c->openedAt = Clock::now();
        // Packets that came in the same read as the opening are handled right away below.
        at = sizeof OPENING;
    }
    while (c->in.size() - at >= 4) {
        const u8* p = c->in.data() + at;
        const u32 size = LeRead16(p + 2);
        // The length includes the 4-byte header. A smaller one would make the body size wrap
        // around, and 0 would keep the loop on the same spot.
        if (size < 4) {  // not a packet the client may send: end like a server would
            ::shutdown(c->fd, SHUT_RDWR);
            c->in.clear();
            return;
        }
        // The packet isn't complete yet; it stays in the buffer and is tried again after the next
        // read.
        if (c->in.size() - at < size) break;
        HandlePacket(c, p[0], p[1], p + 4, size - 4);
        at += size;
    }
    c->in.erase(c->in.begin(), c->in.begin() + static_cast<std::ptrdiff_t>(at));
}

void LocalFileServer::PumpLocked() {
    // One time for the whole pass, so a connection that gets its hello here can also be served its
    // first file here.
    const Clock::time_point now = Clock::now();
    for (Conn* c : m_conns) {
        if (!c->open || !c->opened) continue;
        if (!c->helloSent && m_sendHello && now >= c->openedAt + std::chrono::milliseconds(m_helloDelay)) {
            c->helloSent = true;
            // The bytes not written below stay zero.
            u8 hello[28] = {};
            LeWrite32(hello + 4, m_depTableId);
            LeWrite32(hello + 8, m_manifestId);
            LeWrite32(hello + 24, m_manifestId);
            SendPacketLocked(c, 2, hello, sizeof hello, 0);
            c->nextServe = now;
        }
        // Without a delay the whole queue goes out in this pass. With a delay of 50, one file goes
        // out and the next follows no sooner than 50 ms after this pass began.
        while (m_autoServe && c->helloSent && !c->queue.empty() && now >= c->nextServe && c->open) {
            LocalFileRequest r = c->queue.front();
            c->queue.pop_front();
            ServeOne(c, r);
            if (m_serveDelay) {
                c->nextServe = now + std::chrono::milliseconds(m_serveDelay);
                break;
            }
        }
    }
}

// Each round trims and sends under the lock, waits without it so that callers get their turn, then
// takes it again to accept and read. The wait lasts at most 1 ms, so delayed hellos and files go
// out without any traffic to wake the thread.
void LocalFileServer::Run() {
    std::vector<pollfd> fds;
    std::vector<Conn*> order;
    for (;;) {
        fds.clear();
        order.clear();
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            if (m_stop) return;
            TrimLocked();
            PumpLocked();
            // The listening socket and the pipe hold places 0 and 1, so the connection order[i] is
            // found at fds[i + 2]; keep both lists in step.
            fds.push_back(pollfd{m_listen, POLLIN, 0});
            fds.push_back(pollfd{m_wake[0], POLLIN, 0});
            for (Conn* c : m_conns) {
                if (!c->open) continue;
                fds.push_back(pollfd{c->fd, POLLIN, 0});
                order.push_back(c);
            }
        }
        ::poll(fds.data(), fds.size(), 1);
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Tested again, as the stop may have been asked for during the wait.
        if (m_stop) return;
        if (fds[1].revents) {
            char buf[16];
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                timeval tv{0, 250000};  // the stop flag is looked at between waits
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                // Small packets go out at once instead of being held back to be joined with later
                // ones.
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto* c = new Conn;
                c->fd = fd;
                // It isn't in order yet, so its first bytes are read in the next round.
                m_conns.push_back(c);
                ++m_accepted;
            }
        }
        for (size_t i = 0; i < order.size(); ++i) {
            Conn* c = order[i];
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            u8 buf[4096];
            // Doesn't wait for data, since blocking here would hold the lock against all callers.
            const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            // Zero is the end of the stream, which also follows a shutdown made on this side. The
            // codes excepted here mean only that there is nothing to read at the moment.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c->open = false;
                ::close(c->fd);
                c->fd = -1;
                continue;
            }
            if (n < 0) continue;
            c->in.insert(c->in.end(), buf, buf + n);
            OnBytes(c);
        }
    }
}
