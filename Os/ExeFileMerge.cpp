// Copying stored streams between archives and merging a whole archive (an installation disc's)
// into another. Every step goes through the file layer's public operations, so each takes the file
// lock for itself and lets it go while it waits for a read or for the write limit.
#include <algorithm>
#include <deque>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Os/ExeFile.h"

namespace {

// Source streams opened ahead of the copy, so that the source is read while earlier streams are
// written. Bounded well below the merge's write limit.
constexpr u64 READ_AHEAD_BYTES = 16u << 20;
constexpr size_t READ_AHEAD_STREAMS = 64;

// The client never stores a stream this large; a source that claims one is damaged, and the file
// layer could not hold it in one block.
constexpr u32 MAX_STREAM = 0x40000000;

bool Copyable(const ArchiveEnumRecord& r) {
    return (r.mark & EXE_MERGE_COPY) && r.size <= MAX_STREAM;
}

class ReadAhead {
public:
    ReadAhead(ExeArchiveFile* source, const ArchiveEnumRecord* records, u32 count)
        : m_source(source), m_records(records), m_count(count) {}
    ~ReadAhead() {
        while (!m_open.empty()) Drop();
    }
    // Starts the reads of the records from `from` on, as far as the bounds allow.
    void Fill(u32 from) {
        if (m_next < from) m_next = from;
        while (m_next < m_count && m_open.size() < READ_AHEAD_STREAMS &&
               (m_open.empty() || m_bytes + m_records[m_next].size <= READ_AHEAD_BYTES)) {
            const ArchiveEnumRecord& r = m_records[m_next];
            u32 marker = 0;
            if (Copyable(r) && r.size &&
                ExeFileStreamOpen(m_source, r.highId, r.stream, EXE_STREAM_READ, &marker)) {
                m_open.push_back({m_next, marker});
                m_bytes += r.size;
            }
            ++m_next;
        }
    }
    // Lets go of the records up to `upTo`.
    void Release(u32 upTo) {
        while (!m_open.empty() && m_open.front().index <= upTo) Drop();
    }

private:
    struct Open {
        u32 index;
        u32 marker;
    };
    void Drop() {
        Open& o = m_open.front();
        const ArchiveEnumRecord& r = m_records[o.index];
        ExeFileStreamClose(m_source, r.highId, r.stream, &o.marker);
        m_bytes -= r.size;
        m_open.pop_front();
    }
    ExeArchiveFile* m_source;
    const ArchiveEnumRecord* m_records;
    u32 m_count;
    u32 m_next = 0;
    u64 m_bytes = 0;
    std::deque<Open> m_open;
};

bool ByIdAndStream(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.lowId != b.lowId) return a.lowId < b.lowId;
    return a.stream < b.stream;
}

bool ByOffset(const ArchiveEnumRecord& a, const ArchiveEnumRecord& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return ByIdAndStream(a, b);
}

// Gives the file whose last copied record is `r` its new content: the destination's old chain of
// the lowest id goes, and the lowest and highest id name the chain built under the temporary id.
void SwitchOver(ExeArchiveFile* dest, const ArchiveEnumRecord& r) {
    const u32 temp = r.highId | EXE_FILE_TEMP_ID_BIT;
    u32 low = 0, high = 0;
    // Nothing was copied (empty or unreadable source streams): the old content stays rather than
    // leaving the file with none.
    if (!ExeFileGetLinkRange(dest, temp, &low, &high)) return;
    while (ExeFileGetLinkRange(dest, r.lowId, &low, &high)) {
        // The new content itself is never one of the old names to clear away.
        if (high == temp) break;
        ExeFileDelete(dest, high);
        if ((high | EXE_FILE_TEMP_ID_BIT) != temp) ExeFileDelete(dest, high | EXE_FILE_TEMP_ID_BIT);
        if (low == high) break;
    }
    ExeFileLink(dest, r.highId, temp);
    ExeFileLink(dest, r.lowId, temp);
    if (r.highId != temp) ExeFileDelete(dest, temp);
}

}  // namespace

bool ExeFileCopyStream(ExeArchiveFile* source, ExeArchiveFile* dest, u32 id, u32 newId, u32 stream) {
    ASSERT(source && dest && id && newId && stream < 256);
    u32 marker = 0;
    if (!ExeFileStreamOpen(source, id, stream, EXE_STREAM_READ, &marker)) return false;
    u32 size = 0, trailer = 0;
    const void* data = ExeFileStreamReadRaw(source, id, stream, &size, &trailer);
    if (size) ExeFileStreamWriteRaw(dest, newId, stream, data, size, trailer);
    ExeFileStreamFree(data);
    ExeFileStreamClose(source, id, stream, &marker);
    return size != 0;
}

u64 ExeFileMergeMark(ArchiveEnumRecord* source, u32 count, ArchiveEnumRecord* dest, u32 destCount) {
    ASSERT((source || !count) && (dest || !destCount));
    std::sort(source, source + count, ByIdAndStream);
    std::sort(dest, dest + destCount, ByIdAndStream);
    u64 total = 0;
    ArchiveEnumRecord* candidate = nullptr;
    u32 d = 0;
    for (u32 i = 0; i < count; ++i) {
        ArchiveEnumRecord& r = source[i];
        r.mark = EXE_MERGE_COPY;
        // The candidate of a file is its record at the highest offset: processed last.
        if (!candidate) {
            candidate = &r;
        } else if (r.highId == candidate->highId) {
            if (r.offset > candidate->offset) candidate = &r;
        } else {
            candidate->mark |= EXE_MERGE_LAST;
            candidate = &r;
        }
        while (d < destCount && ByIdAndStream(dest[d], r)) ++d;
        if (d < destCount && dest[d].lowId == r.lowId && dest[d].stream == r.stream) {
            r.mark &= u8(~EXE_MERGE_COPY);
            if (r.highId < dest[d].highId) candidate = nullptr;
        }
        if (r.mark & EXE_MERGE_COPY) total += r.size;
    }
    if (candidate) candidate->mark |= EXE_MERGE_LAST;
    return total;
}

void ExeFileMergeSortByOffset(ArchiveEnumRecord* records, u32 count) {
    ASSERT(records || !count);
    std::sort(records, records + count, ByOffset);
}

void ExeFileMergeCopy(ExeArchiveFile* source, ExeArchiveFile* dest, const ArchiveEnumRecord* records,
                      u32 count, u64 total, ExeFileMergeProgress progress, void* user, u32* cancelled) {
    ASSERT(source && dest && progress && cancelled && (records || !count));
    ASSERT(ExeFileIsWritable(dest));
    *cancelled = 0;
    ExeFileSetFlushMode(dest, false);
    ExeFileSetWriteLimit(EXE_MERGE_WRITE_LIMIT);
    {
        u64 done = 0;
        ReadAhead ahead(source, records, count);
        for (u32 i = 0; i < count; ++i) {
            const ArchiveEnumRecord& r = records[i];
            // The list was sorted by offset here; anything else is a caller's mistake.
            ASSERT(i == 0 || r.offset >= records[i - 1].offset);
            if (!(r.mark & EXE_MERGE_COPY)) continue;
            if (Copyable(r)) {
                ahead.Fill(i);
                ExeFileCopyStream(source, dest, r.highId, r.highId | EXE_FILE_TEMP_ID_BIT, r.stream);
                ahead.Release(i);
            } else {
                LogPrintA(2, "File 0x%x stream 0x%x is corrupt", r.highId, u32(r.stream));
            }
            done += r.size;
            if (!progress(user, done, total)) {
                *cancelled = 1;
                break;
            }
            if (r.mark & EXE_MERGE_LAST) SwitchOver(dest, r);
        }
    }
    ExeFileSetWriteLimit(0);
    ExeFileSetFlushMode(dest, true);
}

void ExeFileMerge(ExeArchiveFile* source, ExeArchiveFile* dest, Array<ArchiveEnumRecord>* records,
                  ExeFileMergeProgress progress, void* user, u32* cancelled) {
    ASSERT(source && dest && records && progress && cancelled);
    *cancelled = 0;
    // An empty source (a disc archive without files) is outside input, not a mistake: nothing to do.
    if (records->IsEmpty()) return;
    Array<ArchiveEnumRecord> held;
    ExeFileEnumerate(dest, &held);
    const u64 total = ExeFileMergeMark(records->Data(), records->Count(), held.Data(), held.Count());
    ExeFileMergeSortByOffset(records->Data(), records->Count());
    ExeFileMergeCopy(source, dest, records->Data(), records->Count(), total, progress, user, cancelled);
}
