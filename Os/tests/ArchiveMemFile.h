// An archive file in memory for tests and the fuzzer: the six archive callbacks over a byte image.
// Queued writes, flushes and barriers run in order when Pump() is called, which also delivers the
// flush and barrier completions. A power cut can be armed: after a given number of further writing
// callbacks the device is dead, and Survivor() gives the image that a restart would find.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Types.h"
#include "Os/ExeArchive.h"

class ArchiveMemFile {
public:
    enum class Keep {
        Flushed,     // only what a completed flush made durable
        All,         // every write issued before the cut reached the disk, in order
        EveryOther,  // the disk kept every other write not yet flushed (reordered caches)
    };

    struct Counts {
        u32 writes = 0;
        u32 writeNows = 0;
        u32 flushes = 0;
        u32 barriers = 0;
        u32 readStreams = 0;
        u32 readNows = 0;
    };

    ArchiveMemFile() = default;
    explicit ArchiveMemFile(std::vector<u8> image) : m_disk(image), m_cache(std::move(image)) {}

    // The callbacks; a read-only set leaves the four writing ones null.
    ExeArchiveCallbacks Callbacks(bool writable = true) const {
        ExeArchiveCallbacks cb{};
        cb.readStream = &ReadStreamCb;
        cb.readNow = &ReadNowCb;
        if (writable) {
            cb.requestFlush = &FlushCb;
            cb.requestBarrier = &BarrierCb;
            cb.write = &WriteCb;
            cb.writeNow = &WriteNowCb;
        }
        return cb;
    }

    // Opens over the current image (as reads see it) and completes the commit that may follow.
    ExeArchive* Open(bool writable, ExeArchiveProgress progress = nullptr) {
        const ExeArchiveCallbacks cb = Callbacks(writable);
        ExeArchive* a = ExeArchiveOpen(writable, &cb, this, Size(), progress);
        if (a) Pump(a);
        return a;
    }

    // Runs queued operations in order, including those queued by the completions.
    void Pump(ExeArchive* archive) {
        while (!m_queue.empty() && !m_dead) {
            Op op = std::move(m_queue.front());
            m_queue.pop_front();
            switch (op.kind) {
                case OP_WRITE:
                    Apply(&m_cache, op.offset, op.data);
                    m_unflushed.push_back(std::move(op));
                    break;
                case OP_FLUSH:
                    m_disk = m_cache;
                    m_unflushed.clear();
                    if (archive) ExeArchiveOnIoComplete(archive, ARCHIVE_IO_FLUSH);
                    break;
                case OP_BARRIER:
                    if (archive) ExeArchiveOnIoComplete(archive, ARCHIVE_IO_BARRIER);
                    break;
            }
        }
    }

    // After n more writing callbacks (write, write-now, flush, barrier) the power fails.
    void CutAfter(u32 n) {
        m_cutArmed = true;
        m_cutLeft = n;
    }
    bool IsDead() const { return m_dead; }

    // The image a restart finds after the cut (or now, without one).
    std::vector<u8> Survivor(Keep keep) const {
        std::vector<u8> image = m_disk;
        std::vector<const Op*> pending;
        for (const Op& op : m_unflushed) pending.push_back(&op);
        for (const Op& op : m_queue)
            if (op.kind == OP_WRITE) pending.push_back(&op);
        for (size_t i = 0; i < pending.size(); ++i) {
            if (keep == Keep::Flushed) break;
            if (keep == Keep::EveryOther && i % 2 == 1) continue;
            Apply(&image, pending[i]->offset, pending[i]->data);
        }
        return image;
    }

    // What reads see now.
    const std::vector<u8>& Image() const { return m_cache; }
    std::vector<u8>& MutableImage() { return m_cache; }
    u64 Size() const { return m_cache.size(); }
    size_t Queued() const { return m_queue.size(); }
    Counts counts;

private:
    enum : u32 { OP_WRITE, OP_FLUSH, OP_BARRIER };
    struct Op {
        u32 kind;
        u64 offset;
        std::vector<u8> data;
    };

    static void Apply(std::vector<u8>* image, u64 offset, const std::vector<u8>& data) {
        if (data.empty()) return;
        if (image->size() < offset + data.size()) image->resize(offset + data.size(), 0);
        std::memcpy(image->data() + offset, data.data(), data.size());
    }

    // False once the power is gone.
    bool Tick() {
        if (m_dead) return false;
        if (m_cutArmed) {
            if (m_cutLeft == 0) {
                m_dead = true;
                return false;
            }
            --m_cutLeft;
        }
        return true;
    }

    void Queue(u32 kind, u64 offset, const void* data, u32 size) {
        Op op{kind, offset, {}};
        if (size) op.data.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        m_queue.push_back(std::move(op));
    }

    static ArchiveMemFile* Self(void* user) { return static_cast<ArchiveMemFile*>(user); }

    static void FlushCb(void* user) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.flushes;
        if (f->Tick()) f->Queue(OP_FLUSH, 0, nullptr, 0);
    }
    static void BarrierCb(void* user) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.barriers;
        if (f->Tick()) f->Queue(OP_BARRIER, 0, nullptr, 0);
    }
    static void WriteCb(void* user, const void* buffer, u64 offset, u32 size) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.writes;
        if (f->Tick()) f->Queue(OP_WRITE, offset, buffer, size);
    }
    static void WriteNowCb(void* user, const void* buffer, u64 offset, u32 size) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.writeNows;
        if (!f->Tick()) return;
        Op op{OP_WRITE, offset,
              std::vector<u8>(static_cast<const u8*>(buffer), static_cast<const u8*>(buffer) + size)};
        Apply(&f->m_cache, offset, op.data);
        f->m_unflushed.push_back(std::move(op));
    }
    static void ReadInto(const std::vector<u8>& image, void* buffer, u64 offset, u32 size) {
        u8* out = static_cast<u8*>(buffer);
        std::memset(out, 0, size);
        if (offset >= image.size()) return;
        const u64 have = std::min<u64>(size, image.size() - offset);
        std::memcpy(out, image.data() + offset, have);
    }
    static void ReadNowCb(void* user, void* buffer, u64 offset, u32 size) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.readNows;
        ReadInto(f->m_cache, buffer, offset, size);
    }
    static void ReadStreamCb(void* user, void* buffer, u64 offset, u32 size) {
        ArchiveMemFile* f = Self(user);
        ++f->counts.readStreams;
        ReadInto(f->m_cache, buffer, offset, size);
    }

    std::vector<u8> m_disk;   // durable
    std::vector<u8> m_cache;  // what reads see
    std::deque<Op> m_queue;
    std::vector<Op> m_unflushed;
    bool m_cutArmed = false;
    bool m_dead = false;
    u32 m_cutLeft = 0;
};

// ---- Filling archives and reading them back -------------------------------------------------------

// Noise bytes, the same for the same seed.
inline std::vector<u8> ArchiveTestBytes(u32 n, u32 seed) {
    std::vector<u8> v(n);
    for (u8& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<u8>(seed >> 16);
    }
    return v;
}

inline u32 ArchiveTestWrite(ExeArchive* a, u32 id, u8 stream, const std::vector<u8>& data, u32 trailer = 0) {
    return ExeArchiveWriteStream(a, id, stream, data.empty() ? nullptr : data.data(),
                                 static_cast<u32>(data.size()), trailer);
}

// Calls fn(id, stream, bytes, crcMatches) for every stream of every id.
template <class Fn>
void ArchiveTestForEachStream(ExeArchive* a, Fn&& fn) {
    Array<u32> ids;
    ExeArchiveGetFileIds(a, &ids);
    for (u32 id : ids)
        for (u32 st = 0; st < 256; ++st) {
            u32 index = 0, size = 0;
            if (!ExeArchiveGetStreamInfo(a, id, static_cast<u8>(st), &index, &size, nullptr)) continue;
            std::vector<u8> buf(size);
            u32 crc = 0;
            ExeArchiveReadStream(a, index, buf.data(), &crc);
            const bool crcMatches = CrcCompute(0, buf.data(), size) == crc;
            fn(id, static_cast<u8>(st), buf, crcMatches);
        }
}

// ---- Reading and rewriting an archive image's index, for building damaged fixtures ----------------
struct ArchiveImageIndex {
    u32 blockSize = 0;
    u64 mftOffset = 0;
    u32 mftSize = 0;
    u32 flags = 0;
    u32 generation = 0;
    u32 count = 0;                         // entry 0's count field
    std::vector<ArchiveMftEntry> entries;  // entry 0 is a placeholder
    std::vector<std::pair<u32, u32>> dir;  // {file id, MFT index}
};

inline ArchiveMftEntry ArchiveImageDecodeEntry(const u8* p) {
    return {LeRead64(p), LeRead32(p + 8), LeRead16(p + 12), p[14], p[15], LeRead32(p + 16), LeRead32(p + 20)};
}

// Decodes the index the header names (no checks beyond staying inside the image).
inline bool ArchiveImageRead(const std::vector<u8>& img, ArchiveImageIndex* out) {
    if (img.size() < ARCHIVE_HEADER_SIZE) return false;
    out->blockSize = LeRead32(&img[8]);
    out->mftOffset = LeRead64(&img[16]);
    out->mftSize = LeRead32(&img[24]);
    out->flags = LeRead32(&img[28]);
    if (out->mftOffset + out->mftSize > img.size() || out->mftSize < 24) return false;
    const u8* m = &img[out->mftOffset];
    out->generation = LeRead32(m + 4);
    out->count = LeRead32(m + 12);
    out->entries.assign(out->mftSize / 24, ArchiveMftEntry{});
    for (size_t i = 1; i < out->entries.size(); ++i) out->entries[i] = ArchiveImageDecodeEntry(m + i * 24);
    out->dir.clear();
    if (out->entries.size() > 2) {
        const ArchiveMftEntry& d = out->entries[2];
        if (d.offset + d.size > img.size()) return false;
        for (u32 k = 0; k + 8 <= d.size; k += 8)
            out->dir.push_back({LeRead32(&img[d.offset + k]), LeRead32(&img[d.offset + k + 4])});
    }
    return true;
}

// Writes the directory over entry 2's run and the MFT over entry 3's run (their sizes follow the
// tables unless keepSizes), recomputing both CRCs, and the header's bytes 16..31 from the index.
inline void ArchiveImageWrite(std::vector<u8>* img, ArchiveImageIndex idx, bool keepSizes = false) {
    std::vector<u8> dir(idx.dir.size() * 8);
    for (size_t k = 0; k < idx.dir.size(); ++k) {
        LeWrite32(&dir[k * 8], idx.dir[k].first);
        LeWrite32(&dir[k * 8 + 4], idx.dir[k].second);
    }
    ArchiveMftEntry& d = idx.entries[2];
    if (!keepSizes) d.size = static_cast<u32>(dir.size());
    d.crc = CrcCompute(0, dir.data(), static_cast<u32>(dir.size()));
    const size_t n = idx.entries.size();
    std::vector<u8> mft(n * 24);
    std::memcpy(&mft[0], ARCHIVE_MFT_MAGIC, 4);
    LeWrite32(&mft[4], idx.generation);
    LeWrite32(&mft[12], idx.count);
    auto put = [&](size_t i) {
        const ArchiveMftEntry& e = idx.entries[i];
        u8* p = &mft[i * 24];
        LeWrite64(p, e.offset);
        LeWrite32(p + 8, e.size);
        LeWrite16(p + 12, e.trailerLength);
        p[14] = e.flags;
        p[15] = e.stream;
        LeWrite32(p + 16, e.next);
        LeWrite32(p + 20, e.crc);
    };
    for (size_t i = 1; i < n; ++i) put(i);
    u32 crc = CrcCompute(0, mft.data(), 72);
    crc = CrcCompute(crc, mft.data() + 96, static_cast<u32>(mft.size() - 96));
    idx.entries[3].crc = crc;
    put(3);
    auto place = [&](u64 at, const std::vector<u8>& bytes) {
        if (img->size() < at + bytes.size()) img->resize(at + bytes.size());
        if (!bytes.empty()) std::memcpy(img->data() + at, bytes.data(), bytes.size());
    };
    place(d.offset, dir);
    place(idx.entries[3].offset, mft);
    LeWrite64(img->data() + 16, idx.mftOffset);
    LeWrite32(img->data() + 24, idx.mftSize);
    LeWrite32(img->data() + 28, idx.flags);
}

// Header bytes 0..15 with a fresh header CRC.
inline void ArchiveImageSetHeadHead(std::vector<u8>* img, u32 headerSize, u32 blockSize) {
    LeWrite32(img->data() + 4, headerSize);
    LeWrite32(img->data() + 8, blockSize);
    LeWrite32(img->data() + 12, CrcCompute(0, img->data(), 12));
}
