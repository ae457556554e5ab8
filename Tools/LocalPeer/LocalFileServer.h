// The local file server on 127.0.0.1. It listens on an ephemeral port, takes the client's 21-byte
// opening, answers with a hello after a configurable delay, serves the files it was given when they
// are requested (file start, then data packets), answers cancels and records what the client sent.
// One thread serves every connection; the methods may be called from any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Types.h"

// A file as the server sends it: `bytes` go out as the data packets (the transfer size is their
// count), the file start announces `uncompressedSize` and `crc` as given.
struct LocalFile {
    u32 dataId = 0;
    u32 uncompressedSize = 0;
    u32 crc = 0;
    std::vector<u8> bytes;
};

// Builds the form the client expects for `content`: compressed against `base` when one is given
// (the delta form), CRC-32 over the content continued over the data id's 4 little-endian bytes.
LocalFile LocalFileMake(u32 dataId, const void* content, u32 size, const void* base = nullptr, u32 baseSize = 0);

struct LocalFileRequest {
    u32 dataId;
    u32 base;
};

// One packet the client sent after its opening.
struct LocalFilePacket {
    u8 sequence;
    u8 type;
    std::vector<u8> body;  // after the 4-byte header
};

class LocalFileServer {
public:
    // Listens on 127.0.0.1:`port` (0: an ephemeral port). Port() is 0 when that failed.
    explicit LocalFileServer(u16 port = 0);
    ~LocalFileServer();  // closes every connection and the listener
    LocalFileServer(const LocalFileServer&) = delete;
    LocalFileServer& operator=(const LocalFileServer&) = delete;

    u16 Port() const { return m_port; }

    // ---- Behaviour (takes effect for what happens next) ----
    // Hello words: manifest id (written at offset 12 and 28), dependency-table id (offset 8).
    void SetHello(u32 manifestId, u32 depTableId);
    // Delay between the opening's arrival and the hello; `send` false never sends one.
    void SetHelloDelay(u32 ms, bool send = true);
    // Files served on request. Adding replaces a file of the same data id.
    void AddFile(const LocalFile& file);
    void AddContent(u32 dataId, const void* content, u32 size, const void* base = nullptr, u32 baseSize = 0);
    // Automatic serving (default on): requested files go out in request order, each as a file
    // start and data packets of at most `chunk` body bytes (default 1,456). A requested data id
    // that the server does not hold is skipped. Off: requests are queued until Serve().
    void SetAutoServe(bool on);
    void SetChunkSize(u32 chunk);
    // Automatic cancel answer (default on): a type-15 packet drops the files not yet started and
    // is answered with the data id of the last file started (0 when none). Off: nothing is answered
    // and the queue stays; answer with SendCancelAnswer.
    void SetAutoCancelAnswer(bool on);
    // Delay before each file start (serving latency).
    void SetServeDelay(u32 ms);
    // Serves every stream-0 file of a data archive by its data id (the highest id of its link
    // chain), packed when first asked for, and says hello with the build's program id and the
    // data id of the dependency table (the chain of name id 4097), so that a client of this
    // build downloads without updating itself. False, with `error` set, when the archive cannot
    // be read or holds no dependency table.
    bool ServeArchive(const std::string& path, std::string* error);
    u32 ArchiveFileCount();  // the table among them
    u32 DepTableId();
    // For a server that runs a whole session: at most `count` requests and packets are kept (the
    // oldest go first) and closed connections are forgotten. 0 keeps everything (the default).
    void SetRecordLimit(size_t count);
    // A connection whose first bytes are those of the game opening (u8 0, u8 5) is handed over
    // with what was read of it so far: the client opens its game connection on the port it was
    // given for its servers, which is this one. The call owns the socket when it returns true.
    // Without one such connections count as bad openings.
    void SetGameHandOver(std::function<bool(int fd, const std::vector<u8>& received)> handOver);

    // ---- Driving by hand (the latest connection; false when there is none) ----
    // Serves the first `count` queued requests (all with count 0).
    bool Serve(u32 count = 0);
    // Drops the queued requests.
    void DropQueued();
    bool SendCancelAnswer(u32 dataId);
    // A packet with the current echo sequence (plus `sequenceDelta`) and a correct size word.
    bool SendPacket(u8 type, const void* body, u32 size, int sequenceDelta = 0);
    // Bytes exactly as given.
    bool SendRaw(const void* bytes, u32 size);
    // The sequence the server stamps on its packets (the last one the client sent).
    u8 EchoSequence();
    void CloseConnections();

    // ---- What happened ----
    u32 Connections();        // accepted so far
    u32 OpenConnections();    // still open (the client has not closed them)
    u32 Openings();           // connections whose 21-byte opening was correct
    u32 BadOpenings();        // connections whose opening differed (closed at once)
    u32 HandedOver();         // game connections passed on
    std::vector<LocalFileRequest> Requests();      // every requested entry, in order
    std::vector<u32> RequestPacketEntries();    // entries per type-3 packet, in order
    std::vector<LocalFilePacket> Packets();        // every client packet after the opening
    std::vector<u32> Acknowledged();            // the words of the type-7 packets
    std::vector<u32> Windows();                 // the window words of the type-16 packets
    u32 CountOfType(u8 type);
    u32 FilesSent();                            // files whose last data packet went out
    u32 DistinctFilesSent();                    // data ids sent at least once
    size_t Queued();                            // requests waiting to be served

    // ---- Waiting (false on time-out; polls every millisecond) ----
    bool WaitFor(const std::function<bool()>& condition, u32 timeoutMs = 5000);
    bool WaitRequests(size_t count, u32 timeoutMs = 5000);
    bool WaitConnections(u32 count, u32 timeoutMs = 5000);
    bool WaitClosed(u32 timeoutMs = 5000);  // no connection open

private:
    struct Conn;
    void Run();
    void OnBytes(Conn* c);
    void HandlePacket(Conn* c, u8 sequence, u8 type, const u8* body, u32 size);
    void ServeOne(Conn* c, const LocalFileRequest& r);
    bool SendLocked(Conn* c, const void* bytes, u32 size);
    bool SendPacketLocked(Conn* c, u8 type, const void* body, u32 size, int sequenceDelta);
    Conn* LatestLocked();
    void PumpLocked();
    void TrimLocked();
    const LocalFile* FindLocked(u32 dataId);

    std::recursive_mutex m_lock;
    std::thread m_thread;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    bool m_stop = false;
    std::atomic<bool> m_quitting{false};
    u16 m_port = 0;
    std::vector<Conn*> m_conns;

    u32 m_manifestId = 0x10000;
    u32 m_depTableId = 0x10001;
    u32 m_helloDelay = 0;
    bool m_sendHello = true;
    bool m_autoServe = true;
    bool m_autoCancel = true;
    u32 m_chunk = 1456;
    u32 m_serveDelay = 0;
    std::vector<LocalFile> m_files;
    std::map<u32, std::vector<u8>> m_archive;  // unpacked content by data id, until first asked for
    u32 m_archiveCount = 0;
    size_t m_recordLimit = 0;
    std::set<u32> m_sentIds;

    u32 m_accepted = 0;
    u32 m_openings = 0;
    u32 m_badOpenings = 0;
    u32 m_handedOver = 0;
    std::function<bool(int fd, const std::vector<u8>& received)> m_gameHandOver;
    u32 m_filesSent = 0;
    std::vector<LocalFileRequest> m_requests;
    std::vector<u32> m_packetEntries;
    std::vector<LocalFilePacket> m_packets;
};
