/*
 * Stores streams in one archive file, looked up by file id and stream number, with file access
 * going through the caller's callbacks. The index in memory is a table of entries, chained per
 * file, plus a directory of ids that is reached by hash and also listed per chain head, so several
 * ids can share one chain. Opening loads the table and then the directory, falls back to a scan of
 * the file, and on a writable archive ends with a new one if nothing loads. Changes mark the index
 * dirty; a commit writes directory and table to new places, and the header is pointed at them once
 * their flush completes. The owner must report flush and barrier completions, because they move
 * commitState from 1 to 2 and back to 0.
 */
#include "Os/ExeArchive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/ArchiveSpace.h"

namespace {

// Ends node lists, where 0 is a valid node number. Entry chains end with 0 instead, because entry
// 0 is the place of the table's own header.
constexpr u32 NIL = 0xFFFFFFFFu;
constexpr u32 SYSTEM_FLAGS = ARCHIVE_ENTRY_IN_USE | ARCHIVE_ENTRY_CHAIN_HEAD;
// Index tables read from the file are refused beyond this; real archives stay far below it.
constexpr u32 MAX_TABLE_BYTES = 1u << 30;
// Whole entries per read while the MFT is loaded (just under 1 MB).
constexpr u32 MFT_READ_ENTRIES = ARCHIVE_SCAN_CHUNK / ARCHIVE_MFT_ENTRY_SIZE;

// One 8-byte slot of the directory as stored in the file. A fileId of 0 marks a free slot, which a
// load skips.
struct DirRecord {
    u32 fileId;
    u32 index;
};

// A file id in the hash and in the list of ids sharing its chain head.
struct DirNode {
    u32 prev;  // in the entry's list
    // While a node is unused, this links it into the list that starts at freeNode.
    u32 next;
    u32 bucketNext;
    u32 fileId;
    u32 slot;
    u32 index;
};

// Heads the list of nodes whose ids name one entry. The refs array is indexed by entry number, and
// first is NIL when count is 0.
struct EntryRefs {
    u32 first;
    u32 count;
};

bool IsPow2(u32 v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

struct ExeArchive {
    // Header bytes 0..15 as read or created; the rest is kept decoded.
    u8 headerHead[ARCHIVE_HEADER_TAIL_OFFSET] = {};
    u32 blockSize = 0;
    u64 mftOffset = 0;
    u32 mftSize = 0;
    u32 flags = 0;
    u32 generation = 0;

    // The position in this table is the entry number used by chain links and directory records, so
    // a live entry must not move. Position 0 belongs to the table header and holds no entry.
    Array<ArchiveMftEntry> mft{10};
    Array<u32> freeEntries{64};

    Array<DirRecord> records{64};
    Array<u32> freeSlots{64};
    Array<u32> buckets;
    // Bucket count minus one; picking a bucket with it works because the count is a power of two.
    u32 mask = 0;
    Array<DirNode> nodes{64};
    u32 freeNode = NIL;
    u32 nodesInUse = 0;
    // Once nodesInUse reaches this, DirLinkNode has DirSize choose new sizes and rehash.
    u32 poolCapacity = 0;
    Array<EntryRefs> refs{64};

    ArchiveSpace space{};

    ExeArchiveCallbacks cb{};
    void* user = nullptr;
    bool writable = false;
    // When set, an operation that changes the index commits at once if no commit is in flight.
    // When clear, changes gather until ExeArchiveSetWriteThrough is called.
    bool writeThrough = true;
    // The index in memory holds changes that the last started commit does not carry.
    bool dirty = false;
    // 0 means no commit is in flight, 1 that the new tables wait for their flush, 2 that the
    // header tail is written and the barrier is awaited.
    u32 commitState = 0;
    u64 fileSize = 0;
    ExeArchiveProgress progress = nullptr;
    // What the open's checks dropped: by the directory cross-check of the index in use, and by
    // the repair's CRC check.
    u32 droppedByIndex = 0;
    u32 droppedByCrc = 0;
    // What the open found where it wrote a fresh archive (EXE_ARCHIVE_FOUND_*).
    u32 found = EXE_ARCHIVE_FOUND_ARCHIVE;
};

namespace {

// ---- Encoding -------------------------------------------------------------------------------------

void EncodeEntry(u8* p, const ArchiveMftEntry& e) {
    LeWrite64(p, e.offset);
    LeWrite32(p + 8, e.size);
    LeWrite16(p + 12, e.trailerLength);
    p[14] = e.flags;
    p[15] = e.stream;
    LeWrite32(p + 16, e.next);
    LeWrite32(p + 20, e.crc);
}

ArchiveMftEntry DecodeEntry(const u8* p) {
    ArchiveMftEntry e;
    e.offset = LeRead64(p);
    e.size = LeRead32(p + 8);
    e.trailerLength = LeRead16(p + 12);
    e.flags = p[14];
    e.stream = p[15];
    e.next = LeRead32(p + 16);
    e.crc = LeRead32(p + 20);
    return e;
}

// Fills the place of entry 0. The count includes that place, so a table with entries 1 to 19
// stores 20.
void EncodeMftHeader(u8* p, u32 generation, u32 count) {
    std::memcpy(p, ARCHIVE_MFT_MAGIC, 4);
    LeWrite32(p + 4, generation);
    LeWrite32(p + 8, 0);
    LeWrite32(p + 12, count);
    std::memset(p + 16, 0, 8);
}

// A cheap first test on raw bytes. Other data can pass it by chance, so LoadMft goes on to check
// the count, the system entries and the CRC.
bool IsMftHeader(const u8* p) {
    return std::memcmp(p, ARCHIVE_MFT_MAGIC, 4) == 0 && LeRead32(p + 8) == 0;
}

// Rewrites the table's position and the flags but not the first 16 bytes, whose CRC does not cover
// the tail.
void WriteHeaderTail(ExeArchive* a) {
    u8 tail[ARCHIVE_HEADER_TAIL_SIZE];
    LeWrite64(tail, a->mftOffset);
    LeWrite32(tail + 8, a->mftSize);
    LeWrite32(tail + 12, a->flags);
    a->cb.write(a->user, tail, ARCHIVE_HEADER_TAIL_OFFSET, sizeof tail);
}

void ReadNow(ExeArchive* a, void* buffer, u64 offset, u32 size) {
    if (size) a->cb.readNow(a->user, buffer, offset, size);
}

// ---- Directory index ----------------------------------------------------------------------------------

// Buckets: the largest power of two not above records + 512, at least 16; the pool holds
// (max(records, buckets) + 767) rounded down to a multiple of 512 nodes.
void DirSize(ExeArchive* a, u32 records) {
    // For 1000 records want is 1512, giving 1024 buckets and a pool of (1024 + 767) rounded down
    // to 1536. For 0 records it is 512 buckets and a pool of 1024.
    const u64 want = u64(records) + 512;
    u32 count = 16;
    while (u64(count) * 2 <= want && count < 0x80000000u) count *= 2;
    a->buckets.SetCount(count);
    for (u32& b : a->buckets) b = NIL;
    a->mask = count - 1;
    const u64 pool = (std::max<u64>(records, count) + 767) & ~u64(511);
    a->poolCapacity = pool > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<u32>(pool);
    a->nodes.Reserve(std::min<u32>(a->poolCapacity, MAX_TABLE_BYTES / sizeof(DirNode)));
    // Nodes keep their numbers, so entry lists and the free list stay valid; just the bucket links
    // are rebuilt. Unused nodes have fileId 0 and must stay out of the buckets.
    for (u32 i = 0; i < a->nodes.Count(); ++i) {
        DirNode& n = a->nodes[i];
        if (n.fileId == 0) continue;
        n.bucketNext = a->buckets[n.fileId & a->mask];
        a->buckets[n.fileId & a->mask] = i;
    }
}

void DirClear(ExeArchive* a, u32 records) {
    a->records.Clear();
    a->freeSlots.Clear();
    a->nodes.Clear();
    a->freeNode = NIL;
    a->nodesInUse = 0;
    // The lists point at nodes that were just cleared, so they are emptied as well. The array
    // keeps its length.
    for (EntryRefs& r : a->refs) r = {NIL, 0};
    DirSize(a, records);
}

void EnsureRefs(ExeArchive* a, u32 count) {
    while (a->refs.Count() < count) a->refs.Push({NIL, 0});
}

u32 DirFind(const ExeArchive* a, u32 fileId) {
    // Before the first DirSize there are no buckets, and mask 0 would still select bucket 0.
    if (a->buckets.IsEmpty()) return NIL;
    for (u32 n = a->buckets[fileId & a->mask]; n != NIL; n = a->nodes[n].bucketNext)
        if (a->nodes[n].fileId == fileId) return n;
    return NIL;
}

void DirLinkNode(ExeArchive* a, u32 fileId, u32 slot, u32 index) {
    // DirSize given the current count yields a pool at least 256 larger: a full pool of 1024
    // becomes 1536.
    if (a->nodesInUse >= a->poolCapacity) DirSize(a, a->nodesInUse);
    u32 n;
    if (a->freeNode != NIL) {
        n = a->freeNode;
        a->freeNode = a->nodes[n].next;
    } else {
        n = a->nodes.Count();
        a->nodes.Add();
    }
    ++a->nodesInUse;
    EnsureRefs(a, index + 1);
    // References are taken after nodes and refs have grown, since growing an array can move its
    // elements.
    EntryRefs& r = a->refs[index];
    DirNode& node = a->nodes[n];
    node.fileId = fileId;
    node.slot = slot;
    node.index = index;
    node.prev = NIL;
    node.next = r.first;
    if (r.first != NIL) a->nodes[r.first].prev = n;
    r.first = n;
    ++r.count;
    // The node goes to the front of its bucket, as it did in the entry's list. DirRemove has to
    // undo both links.
    node.bucketNext = a->buckets[fileId & a->mask];
    a->buckets[fileId & a->mask] = n;
}

// A slot of the on-disk image becomes free (the last slot shortens the image instead).
void DirFreeSlot(ExeArchive* a, u32 slot) {
    // The slot is zeroed first, because one that stays inside the image is written by the next
    // commit and must read as free.
    a->records[slot] = {0, 0};
    if (slot + 1 == a->records.Count())
        a->records.Pop();
    else
        a->freeSlots.Push(slot);
}

u32 DirTakeSlot(ExeArchive* a) {
    while (!a->freeSlots.IsEmpty()) {
        const u32 s = a->freeSlots.Last();
        a->freeSlots.Pop();
        // A listed slot is taken if it still lies inside the image and is free; otherwise the next
        // one is tried. With the list used up, the image grows by one slot.
        if (s < a->records.Count() && a->records[s].fileId == 0) return s;
    }
    a->records.Add();
    return a->records.Count() - 1;
}

// Writes the id into a slot and into a node that remembers that slot, so DirRemove can clear the
// slot without a search. The id must not be zero or already present; ExeArchiveLink therefore
// removes an old id first.
void DirAdd(ExeArchive* a, u32 fileId, u32 index) {
    ASSERT(fileId != 0 && DirFind(a, fileId) == NIL);
    const u32 slot = DirTakeSlot(a);
    a->records[slot] = {fileId, index};
    DirLinkNode(a, fileId, slot, index);
}

// Removes a file id; returns how many ids still name its chain head.
u32 DirRemove(ExeArchive* a, u32 n) {
    DirNode node = a->nodes[n];
    // Follows the address of the link, so the first node of a bucket needs no special case. n must
    // be a live node, as the walk does not stop at the bucket's end.
    u32* link = &a->buckets[node.fileId & a->mask];
    while (*link != n) link = &a->nodes[*link].bucketNext;
    *link = node.bucketNext;
    EntryRefs& r = a->refs[node.index];
    if (node.prev != NIL)
        a->nodes[node.prev].next = node.next;
    else
        r.first = node.next;
    if (node.next != NIL) a->nodes[node.next].prev = node.prev;
    --r.count;
    DirFreeSlot(a, node.slot);
    // Clearing sets fileId to 0, the mark by which DirSize passes over unused nodes.
    a->nodes[n] = {};
    a->nodes[n].next = a->freeNode;
    a->freeNode = n;
    --a->nodesInUse;
    // On 0 the chain has no id left, and the caller has to release it; otherwise its entries and
    // runs stay in use with no way to reach them.
    return r.count;
}

// ---- MFT entries and chains ----------------------------------------------------------------------------

u32 EntryAlloc(ExeArchive* a) {
    // Prefers the entry freed last and grows the table when the list is used up. refs grows along
    // with it, so refs[index] exists for the new entry.
    while (!a->freeEntries.IsEmpty()) {
        const u32 i = a->freeEntries.Last();
        a->freeEntries.Pop();
        if (i >= ARCHIVE_FIRST_STREAM_ENTRY && i < a->mft.Count() && a->mft[i].flags == 0) return i;
    }
    ASSERT(a->mft.Count() < 0xFFFFFFFFu);
    a->mft.Add();
    EnsureRefs(a, a->mft.Count());
    return a->mft.Count() - 1;
}

void EntryRelease(ExeArchive* a, u32 i) {
    ArchiveMftEntry& e = a->mft[i];
    if (e.size) ArchiveSpaceFree(&a->space, e.offset, e.size);
    e = {};
    // A stream entry at the end shortens the table. Others keep their place and go on the free
    // list, since moving an entry would break the links that name it by number. The system entries
    // at the front are not cut off.
    if (i + 1 == a->mft.Count() && i >= ARCHIVE_FIRST_STREAM_ENTRY)
        a->mft.Pop();
    else
        a->freeEntries.Push(i);
}

void ChainRelease(ExeArchive* a, u32 head) {
    u32 i = head;
    while (i != 0) {
        // Read before the release, which zeroes the entry and may remove it from the table.
        const u32 next = a->mft[i].next;
        EntryRelease(a, i);
        i = next;
    }
}

// Removes every file id naming the head, then the chain.
void ChainDrop(ExeArchive* a, u32 head) {
    // DirRemove advances first, so the loop takes the new front node until the list is empty.
    // Repair uses this so that no id is left naming a chain that is gone.
    if (head < a->refs.Count())
        while (a->refs[head].first != NIL) DirRemove(a, a->refs[head].first);
    ChainRelease(a, head);
}

bool AnyStreamInUse(const ExeArchive* a) {
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < a->mft.Count(); ++i)
        if (a->mft[i].flags & ARCHIVE_ENTRY_IN_USE) return true;
    return false;
}

// ---- Commit ---------------------------------------------------------------------------------------------

void MarkDirty(ExeArchive* a) {
    ASSERT(a->writable);
    if (a->dirty) return;
    a->dirty = true;
    // During a commit the flag is already set and the tail must not be written from here: in state
    // 1 mftOffset already names the new table, whose flush has not completed.
    if (a->commitState == 0 && !(a->flags & ARCHIVE_HEADER_UNCOMMITTED)) {
        a->flags |= ARCHIVE_HEADER_UNCOMMITTED;
        WriteHeaderTail(a);
    }
}

void Commit(ExeArchive* a) {
    ASSERT(a->writable && a->dirty && a->commitState == 0);
    ASSERT(a->flags & ARCHIVE_HEADER_UNCOMMITTED);
    // Cleared at the start, so a change made while the I/O is in flight sets it again and
    // ExeArchiveOnIoComplete knows that another commit is needed.
    a->dirty = false;
    ArchiveSpaceBeginCommit(&a->space);

    // The directory, to a fresh run.
    {
        const u32 count = a->records.Count();
        // Keeps the multiplication below within 32 bits.
        ASSERT(count <= MAX_TABLE_BYTES / ARCHIVE_DIR_RECORD_SIZE);
        const u32 bytes = count * ARCHIVE_DIR_RECORD_SIZE;
        u8* buf = static_cast<u8*>(MEM_ALLOC(bytes, 0));
        for (u32 i = 0; i < count; ++i) {
            LeWrite32(buf + i * 8, a->records[i].fileId);
            LeWrite32(buf + i * 8 + 4, a->records[i].index);
        }
        // The directory goes first because its offset, size and CRC sit in entry 2, which is part
        // of the table encoded afterwards.
        ArchiveMftEntry& e2 = a->mft[ARCHIVE_ENTRY_DIRECTORY];
        if (e2.size) ArchiveSpaceFree(&a->space, e2.offset, e2.size);
        // An empty directory gets no run, just offset 0 and size 0. LoadIndexDirectory accepts
        // that when no stream is in use.
        e2.offset = bytes ? ArchiveSpaceAlloc(&a->space, bytes) : 0;
        e2.size = bytes;
        e2.trailerLength = 0;
        e2.crc = CrcCompute(0, buf, bytes);
        if (bytes) a->cb.write(a->user, buf, e2.offset, bytes);
        MemFree(buf);
    }

    // The MFT, to a fresh run; its CRC skips entry 3, which stores it.
    {
        const u32 n = a->mft.Count();
        ASSERT(n <= MAX_TABLE_BYTES / ARCHIVE_MFT_ENTRY_SIZE);
        const u32 bytes = n * ARCHIVE_MFT_ENTRY_SIZE;
        // The count skips 0 when it wraps: 0xFFFFFFFF is followed by 1. Create starts from 0, so
        // its first commit is generation 1.
        a->generation = a->generation == 0xFFFFFFFFu ? 1 : a->generation + 1;
        ArchiveMftEntry& e3 = a->mft[ARCHIVE_ENTRY_MFT];
        if (e3.size) ArchiveSpaceFree(&a->space, e3.offset, e3.size);
        // The place must be known before encoding, because entry 3 records the table's own offset
        // and size and LoadMft compares them with where it read the table.
        e3.offset = ArchiveSpaceAlloc(&a->space, bytes);
        e3.size = bytes;
        u8* buf = static_cast<u8*>(MEM_ALLOC(bytes, 0));
        EncodeMftHeader(buf, a->generation, n);
        for (u32 i = 1; i < n; ++i) EncodeEntry(buf + i * ARCHIVE_MFT_ENTRY_SIZE, a->mft[i]);
        // Covers entries 0 to 2 and then 4 to n-1. LoadMft has to leave out the same entry, since
        // the CRC cannot cover itself.
        u32 crc = CrcCompute(0, buf, 3 * ARCHIVE_MFT_ENTRY_SIZE);
        crc = CrcCompute(crc, buf + 4 * ARCHIVE_MFT_ENTRY_SIZE, bytes - 4 * ARCHIVE_MFT_ENTRY_SIZE);
        e3.crc = crc;
        EncodeEntry(buf + 3 * ARCHIVE_MFT_ENTRY_SIZE, e3);
        a->cb.write(a->user, buf, e3.offset, bytes);
        MemFree(buf);
        a->mftOffset = e3.offset;
        a->mftSize = bytes;
    }

    // Set before the request, so a flush that completes inside the callback already finds the
    // state it needs.
    a->commitState = 1;
    a->cb.requestFlush(a->user);
}

void MaybeCommit(ExeArchive* a) {
    // If a commit is in flight, the change stays dirty and ExeArchiveOnIoComplete starts the next
    // commit.
    if (a->writeThrough && a->dirty && a->commitState == 0) Commit(a);
}

// ---- Loading -------------------------------------------------------------------------------------------

// Walks every chain from its head: links inside the table, no loops (slow pointer), no entry in two
// chains, no head inside a chain, no stream twice. In-use entries outside every chain are dropped.
bool CheckChains(ExeArchive* a) {
    const u32 n = a->mft.Count();
    Array<u8> seen;
    seen.SetCount(n, true);
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < n; ++i) {
        const ArchiveMftEntry& head = a->mft[i];
        if ((head.flags & SYSTEM_FLAGS) != SYSTEM_FLAGS) continue;
        // One bit for each of the 256 stream numbers: stream 70 is bit 6 of word 2.
        u32 streams[8] = {};
        streams[head.stream >> 5] |= 1u << (head.stream & 31);
        seen[i] = 1;
        u32 cur = i, slow = i, steps = 0;
        while (a->mft[cur].next != 0) {
            const u32 next = a->mft[cur].next;
            if (next < ARCHIVE_FIRST_STREAM_ENTRY || next >= n || next == slow) return false;
            const ArchiveMftEntry& e = a->mft[next];
            // A chain member must be in use without the head flag, which catches a head inside
            // another chain; seen catches an entry that some chain already holds.
            if ((e.flags & SYSTEM_FLAGS) != ARCHIVE_ENTRY_IN_USE || seen[next]) return false;
            const u32 bit = 1u << (e.stream & 31);
            if (streams[e.stream >> 5] & bit) return false;
            streams[e.stream >> 5] |= bit;
            seen[next] = 1;
            if (++steps % 2 == 0) slow = a->mft[slow].next;
            cur = next;
        }
    }
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < n; ++i)
        if (!seen[i]) a->mft[i] = {};
    return true;
}

bool IsSystemEntry(const ArchiveMftEntry& e) {
    return (e.flags & SYSTEM_FLAGS) == SYSTEM_FLAGS && e.trailerLength == 0 && e.stream == 0 && e.next == 0;
}

// Replaces the table in memory as it goes, so after a failure the old index is gone and the caller
// must load another or create one.
bool LoadMft(ExeArchive* a, u64 offset, u64 size) {
    a->mft.Clear();
    a->freeEntries.Clear();
    if (size % ARCHIVE_MFT_ENTRY_SIZE != 0 || size < 16 * ARCHIVE_MFT_ENTRY_SIZE) return false;
    // The offset is tested first, so that fileSize - offset cannot wrap.
    if (offset > a->fileSize || size > a->fileSize - offset || size > MAX_TABLE_BYTES) return false;
    const u32 n = static_cast<u32>(size / ARCHIVE_MFT_ENTRY_SIZE);

    // Reading the first 16 entries on their own lets a false match in the repair scan fail after
    // one small read, before the full table is allocated.
    u8 first[16 * ARCHIVE_MFT_ENTRY_SIZE];
    ReadNow(a, first, offset, sizeof first);
    if (!IsMftHeader(first) || LeRead32(first + 12) != n) return false;
    const u32 generation = LeRead32(first + 4);
    a->mft.SetCount(n, true);
    for (u32 i = 1; i < 16; ++i) a->mft[i] = DecodeEntry(first + i * ARCHIVE_MFT_ENTRY_SIZE);
    const ArchiveMftEntry& e1 = a->mft[ARCHIVE_ENTRY_HEADER];
    const ArchiveMftEntry& e3 = a->mft[ARCHIVE_ENTRY_MFT];
    if (!IsSystemEntry(e1) || e1.offset != 0 || e1.size != ARCHIVE_HEADER_SIZE) return false;
    if (!IsSystemEntry(a->mft[ARCHIVE_ENTRY_DIRECTORY]) || !IsSystemEntry(e3)) return false;
    // The table must describe the very place it was read from, so a copy of its bytes elsewhere in
    // the file is refused.
    if (e3.offset != offset || e3.size != size) return false;
    u32 crc = CrcCompute(0, first, 3 * ARCHIVE_MFT_ENTRY_SIZE);
    crc = CrcCompute(crc, first + 4 * ARCHIVE_MFT_ENTRY_SIZE, 12 * ARCHIVE_MFT_ENTRY_SIZE);

    if (n > 16) {
        // A table of 20 entries needs a buffer for just 4 here; larger ones are read in pieces and
        // the CRC is carried from piece to piece.
        const u32 bufEntries = std::min(n - 16, MFT_READ_ENTRIES);
        u8* buf = static_cast<u8*>(MEM_ALLOC(bufEntries * ARCHIVE_MFT_ENTRY_SIZE, 0));
        for (u32 i = 16; i < n;) {
            const u32 take = std::min(n - i, bufEntries);
            const u32 bytes = take * ARCHIVE_MFT_ENTRY_SIZE;
            ReadNow(a, buf, offset + u64(i) * ARCHIVE_MFT_ENTRY_SIZE, bytes);
            crc = CrcCompute(crc, buf, bytes);
            for (u32 k = 0; k < take; ++k) a->mft[i + k] = DecodeEntry(buf + k * ARCHIVE_MFT_ENTRY_SIZE);
            i += take;
        }
        MemFree(buf);
    }
    if (crc != a->mft[ARCHIVE_ENTRY_MFT].crc) return false;
    a->mft[ARCHIVE_ENTRY_HEADER].crc = 0;  // meaningless on disk; ours always writes 0

    for (u32 i = 1; i < n; ++i) {
        const ArchiveMftEntry& e = a->mft[i];
        // Checked before the empty-run skip: an empty stream cannot carry a trailer either.
        if (i >= ARCHIVE_FIRST_STREAM_ENTRY && (e.flags & ARCHIVE_ENTRY_IN_USE) && e.trailerLength > e.size)
            return false;
        if (e.size == 0) continue;
        // Offsets must lie on the block grid, while sizes are exact byte counts. The order of the
        // tests keeps the subtraction from wrapping.
        if (e.offset % a->blockSize != 0 || e.offset > a->fileSize || e.size > a->fileSize - e.offset)
            return false;
    }
    if (!CheckChains(a)) return false;

    // Entries that are not in use are free; stale fields in them mean nothing.
    for (u32 i = n; i-- > ARCHIVE_FIRST_STREAM_ENTRY;) {
        ArchiveMftEntry& e = a->mft[i];
        if (!(e.flags & ARCHIVE_ENTRY_IN_USE)) {
            e = {};
            a->freeEntries.Push(i);
        }
    }

    // Rebuilds the space map from the runs in use, including those of the header, the directory
    // and the table itself. A refusal by ArchiveSpaceReset fails the load.
    Array<ArchiveSpaceEntry> runs;
    runs.Reserve(n);
    for (u32 i = 1; i < n; ++i)
        if (a->mft[i].size) runs.Push({a->mft[i].offset, a->mft[i].size});
    std::sort(runs.begin(), runs.end(),
              [](const ArchiveSpaceEntry& x, const ArchiveSpaceEntry& y) { return x.offset < y.offset; });
    if (!ArchiveSpaceReset(&a->space, a->blockSize, runs.Data(), runs.Count(), a->fileSize)) return false;

    a->generation = generation;
    EnsureRefs(a, n);
    return true;
}

bool IsChainHead(const ExeArchive* a, u32 index) {
    // The range is tested before the table is read, so an index straight from the file may be
    // passed in.
    return index >= ARCHIVE_FIRST_STREAM_ENTRY && index < a->mft.Count() &&
           (a->mft[index].flags & SYSTEM_FLAGS) == SYSTEM_FLAGS;
}

bool LoadDirectory(ExeArchive* a) {
    // Repair may load several candidates in turn; the count is to describe the last one.
    a->droppedByIndex = 0;
    const ArchiveMftEntry e2 = a->mft[ARCHIVE_ENTRY_DIRECTORY];
    if (e2.size % ARCHIVE_DIR_RECORD_SIZE != 0) return false;
    const u32 count = e2.size / ARCHIVE_DIR_RECORD_SIZE;
    u8* buf = static_cast<u8*>(MEM_ALLOC(e2.size, 0));
    ReadNow(a, buf, e2.offset, e2.size);
    if (CrcCompute(0, buf, e2.size) != e2.crc) {
        MemFree(buf);
        return false;
    }

    // A file id named twice makes the directory unusable.
    Array<u32> ids;
    // Once sorted, equal ids are neighbours, so one pass finds a duplicate.
    ids.Reserve(count);
    for (u32 i = 0; i < count; ++i)
        if (const u32 id = LeRead32(buf + i * 8)) ids.Push(id);
    std::sort(ids.begin(), ids.end());
    for (u32 i = 1; i < ids.Count(); ++i)
        if (ids[i] == ids[i - 1]) {
            MemFree(buf);
            return false;
        }

    DirClear(a, count);
    EnsureRefs(a, a->mft.Count());
    a->records.SetCount(count, true);
    // An id whose record names something other than a chain head. It gets no node, so its slot is
    // all there is to undo.
    struct Stray {
        u32 index;
        u32 slot;
    };
    Array<Stray> strays;
    for (u32 s = 0; s < count; ++s) {
        const u32 id = LeRead32(buf + s * 8);
        const u32 index = LeRead32(buf + s * 8 + 4);
        // A record with either half zero counts as free, and its slot stays zero.
        if (id == 0 || index == 0) continue;
        a->records[s] = {id, index};
        if (IsChainHead(a, index))
            DirLinkNode(a, id, s, index);
        else
            strays.Push({index, s});
    }
    MemFree(buf);
    // Going down lets free slots at the end shorten the image. If 1, 3 and 4 of five slots are
    // free, 4 and 3 are cut off and 1 goes on the free list.
    for (u32 s = count; s-- > 0;)
        if (a->records[s].fileId == 0) DirFreeSlot(a, s);

    // Cross-check by ascending entry index: ids naming no chain head go, heads no id names go.
    std::sort(strays.begin(), strays.end(), [](const Stray& x, const Stray& y) {
        // Within one index the higher slots come first, again so that slots at the end can be cut
        // off.
        return x.index != y.index ? x.index < y.index : x.slot > y.slot;
    });
    u32 k = 0;
    auto dropStrays = [&](u64 below) {
        while (k < strays.Count() && strays[k].index < below) {
            const u32 index = strays[k].index;
            LogPrint(2, u"Entry %u exists in directory but not mft", index);
            ++a->droppedByIndex;
            // Ids that name the same missing entry count as one drop, while each of their slots is
            // freed.
            for (; k < strays.Count() && strays[k].index == index; ++k) DirFreeSlot(a, strays[k].slot);
        }
    };
    // Walks the table and the sorted strays together. The count is read anew on each turn because
    // ChainRelease can shorten the table.
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < a->mft.Count(); ++i) {
        dropStrays(i);
        if (IsChainHead(a, i) && a->refs[i].count == 0) {
            LogPrintA(2, "Entry %u exists in mft but not directory", i);
            ++a->droppedByIndex;
            ChainRelease(a, i);
        }
    }
    // The limit lies above the largest 32-bit index, so strays that point past the end of the
    // table go too.
    dropStrays(u64(1) << 32);
    return true;
}

// Step 4 of the open: the directory of a loaded MFT.
bool LoadIndexDirectory(ExeArchive* a) {
    // With no stream in use the directory is not read, so its contents cannot fail the load.
    if (!AnyStreamInUse(a)) {
        DirClear(a, 0);
        return true;
    }
    const ArchiveMftEntry& e2 = a->mft[ARCHIVE_ENTRY_DIRECTORY];
    if (e2.size == 0 || e2.trailerLength != 0) return false;
    return LoadDirectory(a);
}

bool LoadIndex(ExeArchive* a, u64 offset, u64 size) {
    return LoadMft(a, offset, size) && LoadIndexDirectory(a);
}

void Progress(ExeArchive* a, u32 step, u32 total) {
    if (a->progress) a->progress(step, total);
}

// Rebuilds a trustworthy index: with a scan when the index did not load, then verifies every
// stream against its CRC and drops the chains that fail.
bool Repair(ExeArchive* a, bool scan) {
    LogPrintA(1, "Repairing corrupt archive");
    // The scan looks for headers at block steps from the start of a chunk. They match the block
    // grid of the file because the chunk is a whole number of blocks.
    ASSERT(ARCHIVE_SCAN_CHUNK % a->blockSize == 0);
    // One chunk-sized buffer, no larger than the file needs.
    const u32 bufSize = static_cast<u32>(std::min<u64>(ARCHIVE_SCAN_CHUNK, std::max<u64>(a->fileSize, 1)));
    u8* buf = static_cast<u8*>(MEM_ALLOC(bufSize, 0));
    const u64 chunks64 = (a->fileSize + ARCHIVE_SCAN_CHUNK - 1) / ARCHIVE_SCAN_CHUNK;
    const u32 chunks = chunks64 > 0x3FFFFFFFu ? 0x3FFFFFFFu : static_cast<u32>(chunks64);
    const u32 S = scan ? chunks : 0;
    // Verification gets at least 10 progress steps. A file of 3 chunks reports out of 13 with a
    // scan and out of 10 without.
    const u32 V = std::max<u32>(chunks, 10);
    const u32 total = S + V;

    if (scan) {
        bool found = false, lastIsChosen = false;
        u64 chosenOffset = 0, chosenSize = 0;
        u32 chosenGeneration = 0;
        for (u32 c = 0; c < chunks && a->fileSize != 0; ++c) {
            Progress(a, c, total);
            const u64 base = u64(c) * ARCHIVE_SCAN_CHUNK;
            const u32 len = static_cast<u32>(std::min<u64>(ARCHIVE_SCAN_CHUNK, a->fileSize - base));
            ReadNow(a, buf, base, len);
            for (u64 pos = 0; pos + ARCHIVE_MFT_ENTRY_SIZE <= len; pos += a->blockSize) {
                const u8* p = buf + pos;
                if (!IsMftHeader(p) || LeRead32(p + 12) <= 15) continue;
                const u64 size = u64(LeRead32(p + 12)) * ARCHIVE_MFT_ENTRY_SIZE;
                const bool ok = LoadIndex(a, base + pos, size);
                // LoadIndex has just overwritten the index in memory, whether it succeeded or not.
                // The flag tells whether memory still holds the chosen candidate or it must be
                // loaded again after the scan.
                lastIsChosen = false;
                if (!ok) continue;
                // The signed difference ranks generations across the wrap: 2 against 0xFFFFFFFF
                // gives 3, so 2 is newer. On a tie the candidate found first stays.
                if (!found || static_cast<i32>(a->generation - chosenGeneration) > 0) {
                    found = true;
                    lastIsChosen = true;
                    chosenOffset = base + pos;
                    chosenSize = size;
                    chosenGeneration = a->generation;
                }
            }
        }
        if (!found || (!lastIsChosen && !LoadIndex(a, chosenOffset, chosenSize))) {
            LogPrintA(1, "Archive repair found no usable index: every entry is dropped");
            MemFree(buf);
            return false;
        }
        a->mftOffset = chosenOffset;
        a->mftSize = static_cast<u32>(chosenSize);
    }

    // Each stream entry's head, so that a bad stream drops its whole chain.
    const u32 n = a->mft.Count();
    // Recorded before the first drop, since entries link forward only and a bad one cannot be
    // traced back to its head. A 0 means no chain.
    Array<u32> headOf;
    headOf.SetCount(n, true);
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < n; ++i)
        if (IsChainHead(a, i))
            for (u32 e = i; e != 0; e = a->mft[e].next) headOf[e] = i;

    u32 step = 0;
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < a->mft.Count(); ++i) {
        while (step < V && u64(i) * V >= u64(step + 1) * n) Progress(a, S + ++step, total);
        const ArchiveMftEntry e = a->mft[i];
        // This also passes over the rest of a chain that was dropped for an earlier bad stream, as
        // its entries are now zeroed.
        if (!(e.flags & ARCHIVE_ENTRY_IN_USE)) continue;
        u32 crc = 0;
        for (u32 done = 0; done < e.size;) {
            const u32 take = std::min(e.size - done, ARCHIVE_SCAN_CHUNK);
            const u64 at = e.offset + done;
            if (at >= a->fileSize) break;
            const u32 have = static_cast<u32>(std::min<u64>(take, a->fileSize - at));
            ReadNow(a, buf, at, have);
            crc = CrcCompute(crc, buf, have);
            done += take;
        }
        if (crc != e.crc && headOf[i] != 0) {
            ChainDrop(a, headOf[i]);
            // Counts one per dropped chain, however many streams it held.
            ++a->droppedByCrc;
        }
    }
    Progress(a, total, total);
    LogPrintA(1, "Archive repair finished: %u entries dropped (%u by the index check, %u failing their CRC)",
              a->droppedByIndex + a->droppedByCrc, a->droppedByIndex, a->droppedByCrc);
    MemFree(buf);
    // Runs even when nothing was dropped: ExeArchiveOpen cleared the verify flag in memory, and
    // the header writes made here take it out of the file. A read-only archive keeps the repaired
    // index in memory.
    if (a->writable) {
        MarkDirty(a);
        Commit(a);
    }
    return true;
}

// ---- Creation -----------------------------------------------------------------------------------------

void EncodeHeaderHead(u8* p, u32 blockSize) {
    std::memcpy(p, ARCHIVE_MAGIC, 4);
    LeWrite32(p + 4, ARCHIVE_HEADER_SIZE);
    LeWrite32(p + 8, blockSize);
    LeWrite32(p + 12, CrcCompute(0, p, 12));
}

// Also runs on an object left half filled by a failed load, so the tables are reset first. Returns
// with the first commit in flight.
void Create(ExeArchive* a) {
    a->blockSize = ARCHIVE_CREATE_BLOCK_SIZE;
    a->mft.Clear();
    a->mft.SetCount(ARCHIVE_FIRST_STREAM_ENTRY, true);
    a->freeEntries.Clear();
    for (u32 i = 1; i <= 3; ++i) a->mft[i].flags = SYSTEM_FLAGS;
    a->generation = 0;
    ArchiveSpaceReset(&a->space, a->blockSize, nullptr, 0, 0);
    EncodeHeaderHead(a->headerHead, a->blockSize);
    // Until the commit moves the header on, the file names a table of size 0, which LoadMft
    // refuses.
    a->mftOffset = 0;
    a->mftSize = 0;
    // Set in advance, so MarkDirty below does not write the header a second time; Commit asserts
    // the flag.
    a->flags = ARCHIVE_HEADER_UNCOMMITTED;
    ArchiveMftEntry& e1 = a->mft[ARCHIVE_ENTRY_HEADER];
    // The space map is empty, so this first allocation must land at offset 0, where the header
    // belongs.
    e1.offset = ArchiveSpaceAlloc(&a->space, ARCHIVE_HEADER_SIZE);
    ASSERT(e1.offset == 0);
    e1.size = ARCHIVE_HEADER_SIZE;
    u8 header[ARCHIVE_HEADER_SIZE];
    std::memcpy(header, a->headerHead, ARCHIVE_HEADER_TAIL_OFFSET);
    LeWrite64(header + 16, a->mftOffset);
    LeWrite32(header + 24, a->mftSize);
    LeWrite32(header + 28, a->flags);
    a->cb.writeNow(a->user, header, 0, sizeof header);
    if (a->fileSize > ARCHIVE_HEADER_SIZE) {
        // A file written over keeps none of its old bytes in the rest of the header's block.
        static constexpr u8 ZEROS[ARCHIVE_CREATE_BLOCK_SIZE] = {};
        // Stops at the old end of the file if that comes before the end of the block.
        const u32 end = u32(std::min<u64>(a->fileSize, a->blockSize));
        a->cb.writeNow(a->user, ZEROS, ARCHIVE_HEADER_SIZE, end - ARCHIVE_HEADER_SIZE);
    }
    EnsureRefs(a, a->mft.Count());
    DirClear(a, 0);
    a->dirty = false;
    MarkDirty(a);
    Commit(a);
}

// The outputs and the archive are set after the checks pass, so a failure leaves them as they
// were.
bool ReadHeader(ExeArchive* a, u64* mftOffset, u32* mftSize) {
    if (a->fileSize < ARCHIVE_HEADER_SIZE) return false;
    u8 h[ARCHIVE_HEADER_SIZE];
    ReadNow(a, h, 0, sizeof h);
    const u32 blockSize = LeRead32(h + 8);
    // The block size must be a power of two and within the limit before the loader divides by it.
    // The CRC covers the first 12 bytes, as in EncodeHeaderHead.
    if (std::memcmp(h, ARCHIVE_MAGIC, 4) != 0 || LeRead32(h + 4) < ARCHIVE_HEADER_SIZE ||
        !IsPow2(blockSize) || blockSize > ARCHIVE_MAX_BLOCK_SIZE || CrcCompute(0, h, 12) != LeRead32(h + 12))
        return false;
    std::memcpy(a->headerHead, h, ARCHIVE_HEADER_TAIL_OFFSET);
    a->blockSize = blockSize;
    *mftOffset = LeRead64(h + 16);
    *mftSize = LeRead32(h + 24);
    a->flags = LeRead32(h + 28);
    return true;
}

void Destroy(ExeArchive* a) {
    ArchiveSpaceClear(&a->space);
    // The object was built by placement new in memory from MEM_ALLOC, so its destructor and the
    // release of the memory are separate steps.
    a->~ExeArchive();
    MemFree(a);
}

// The pointer leads into the entry table, so it must not be kept across a change to the archive.
const ArchiveMftEntry* FindEntry(const ExeArchive* a, u32 fileId, u8 stream) {
    ASSERT(fileId != 0);
    const u32 n = DirFind(a, fileId);
    if (n == NIL) return nullptr;
    for (u32 i = a->nodes[n].index; i != 0; i = a->mft[i].next)
        if (a->mft[i].stream == stream) return &a->mft[i];
    return nullptr;
}

}  // namespace

// ---- Public operations ---------------------------------------------------------------------------------

ExeArchive* ExeArchiveOpen(bool writable, const ExeArchiveCallbacks* callbacks, void* user, u64 fileSize,
                           ExeArchiveProgress progress) {
    ASSERT(callbacks && callbacks->readNow && callbacks->readStream);
    // A writable archive over a file that can only be read could neither be repaired nor created.
    if (writable &&
        (!callbacks->requestFlush || !callbacks->requestBarrier || !callbacks->write || !callbacks->writeNow))
        return nullptr;

    ExeArchive* a = new (MEM_ALLOC(sizeof(ExeArchive), 0)) ExeArchive;
    ArchiveSpaceInit(&a->space);
    a->cb = *callbacks;
    a->user = user;
    a->writable = writable;
    a->fileSize = fileSize;
    a->progress = progress;

    u64 mftOffset = 0;
    u32 mftSize = 0;
    bool ok = ReadHeader(a, &mftOffset, &mftSize);
    const bool headerRead = ok;
    if (ok) {
        // The flag set by ExeArchiveMarkCorrupt leads here to a CRC check of the streams even when
        // the index loads.
        const bool verify =
            mftOffset > fileSize || mftSize > fileSize - mftOffset || (a->flags & ARCHIVE_HEADER_VERIFY);
        // An uncommitted flag alone starts no repair: the header is moved to a new table after
        // that table's flush, so it can still name a usable index.
        a->flags &= ~u32(ARCHIVE_HEADER_UNCOMMITTED | ARCHIVE_HEADER_VERIFY);
        a->mftOffset = mftOffset;
        a->mftSize = mftSize;
        if (!LoadIndex(a, mftOffset, mftSize))
            ok = Repair(a, true);
        else if (verify)
            ok = Repair(a, false);
    }
    if (ok) return a;
    if (writable) {
        // A readable header means an archive was there but could not be recovered; without one,
        // the file held something else.
        a->found = fileSize == 0      ? EXE_ARCHIVE_FOUND_EMPTY
                   : headerRead       ? EXE_ARCHIVE_FOUND_DAMAGED
                                      : EXE_ARCHIVE_FOUND_OTHER;
        Create(a);
        return a;
    }
    Destroy(a);
    return nullptr;
}

u32 ExeArchiveGetFound(const ExeArchive* archive) {
    ASSERT(archive);
    return archive->found;
}

u64 ExeArchiveGetEnd(const ExeArchive* archive) {
    ASSERT(archive);
    return ArchiveSpaceGetEnd(&archive->space);
}

u32 ExeArchiveGetDroppedCount(const ExeArchive* archive) {
    ASSERT(archive);
    return archive->droppedByIndex + archive->droppedByCrc;
}

u64 ExeArchiveClose(ExeArchive* archive) {
    ASSERT(archive);
    // Nothing is committed or waited for here. A caller that needs its changes in the file must
    // first see the archive not dirty and the commit state at 0.
    const u64 end = ArchiveSpaceGetEnd(&archive->space);
    Destroy(archive);
    return end;
}

u32 ExeArchiveFindStream(const ExeArchive* archive, u32 fileId, u8 stream) {
    ASSERT(archive);
    const ArchiveMftEntry* e = FindEntry(archive, fileId, stream);
    // 0 can stand for "not found" because it is not the number of a stream entry.
    return e ? static_cast<u32>(e - archive->mft.Data()) : 0;
}

bool ExeArchiveGetStreamInfo(const ExeArchive* archive, u32 fileId, u8 stream, u32* indexOut, u32* sizeOut,
                             u32* trailerLengthOut) {
    ASSERT(archive);
    const ArchiveMftEntry* e = FindEntry(archive, fileId, stream);
    // The outputs are optional and are set to 0 when the stream is missing.
    if (indexOut) *indexOut = e ? static_cast<u32>(e - archive->mft.Data()) : 0;
    if (sizeOut) *sizeOut = e ? e->size : 0;
    if (trailerLengthOut) *trailerLengthOut = e ? e->trailerLength : 0;
    return e != nullptr;
}

// Hands out the stored CRC but compares nothing; checking the data is left to the caller. For an
// empty stream readStream is not called, so there is no completion to wait for.
void ExeArchiveReadStream(ExeArchive* archive, u32 index, void* buffer, u32* expectedCrc) {
    ASSERT(archive && expectedCrc);
    ASSERT(index >= ARCHIVE_FIRST_STREAM_ENTRY && index < archive->mft.Count());
    const ArchiveMftEntry& e = archive->mft[index];
    ASSERT(e.flags & ARCHIVE_ENTRY_IN_USE);
    *expectedCrc = e.crc;
    if (e.size) {
        ASSERT(buffer);
        archive->cb.readStream(archive->user, buffer, e.offset, e.size);
    }
}

u32 ExeArchiveWriteStream(ExeArchive* a, u32 fileId, u8 stream, const void* data, u32 size,
                          u32 trailerLength) {
    ASSERT(a && a->writable && fileId != 0);
    ASSERT(trailerLength <= size && trailerLength <= 0xFFFF);
    ASSERT(data || size == 0);
    MarkDirty(a);
    u32 index = 0;
    const u32 node = DirFind(a, fileId);
    if (node == NIL) {
        index = EntryAlloc(a);
        // Taken after EntryAlloc, which may grow the table and move its elements.
        ArchiveMftEntry& e = a->mft[index];
        e.flags = SYSTEM_FLAGS;
        e.stream = stream;
        DirAdd(a, fileId, index);
    } else {
        const u32 head = a->nodes[node].index;
        for (u32 i = head; i != 0 && index == 0; i = a->mft[i].next)
            if (a->mft[i].stream == stream) index = i;
        if (index == 0) {
            index = EntryAlloc(a);
            ArchiveMftEntry& e = a->mft[index];
            e.flags = ARCHIVE_ENTRY_IN_USE;
            e.stream = stream;
            // The new entry goes in right behind the head, so the directory can go on naming the
            // same head. With 16 -> 18 and a new entry 20, the chain becomes 16 -> 20 -> 18.
            e.next = a->mft[head].next;
            a->mft[head].next = index;
        }
    }
    ArchiveMftEntry& e = a->mft[index];
    // A rewrite gives the stream a new run. The chain is shared, so ids linked to this one see the
    // new data as well.
    if (e.size) ArchiveSpaceFree(&a->space, e.offset, e.size);
    e.offset = size ? ArchiveSpaceAlloc(&a->space, size) : 0;
    e.size = size;
    e.trailerLength = static_cast<u16>(trailerLength);
    e.crc = CrcCompute(0, data, size);
    if (size) a->cb.write(a->user, data, e.offset, size);
    MaybeCommit(a);
    return index;
}

bool ExeArchiveLink(ExeArchive* a, u32 fileId, u32 sourceId) {
    ASSERT(a && fileId != 0 && sourceId != 0);
    const u32 source = DirFind(a, sourceId);
    if (source == NIL) return false;
    if (fileId == sourceId) return true;
    // Linking copies no data: both ids name the same head, and later writes through one show
    // through the other.
    const u32 head = a->nodes[source].index;
    const u32 old = DirFind(a, fileId);
    // Already linked, so the archive does not become dirty and no commit starts.
    if (old != NIL && a->nodes[old].index == head) return true;
    MarkDirty(a);
    if (old != NIL) {
        // Read before DirRemove clears the node. The old head differs from the source's head here,
        // so releasing it cannot take the chain about to be linked.
        const u32 oldHead = a->nodes[old].index;
        if (DirRemove(a, old) == 0) ChainRelease(a, oldHead);
    }
    DirAdd(a, fileId, head);
    MaybeCommit(a);
    return true;
}

bool ExeArchiveDelete(ExeArchive* a, u32 fileId) {
    ASSERT(a && fileId != 0);
    const u32 node = DirFind(a, fileId);
    if (node == NIL) return false;
    MarkDirty(a);
    // Saved before the node is cleared. The streams go when the last id naming the chain is
    // removed.
    const u32 head = a->nodes[node].index;
    if (DirRemove(a, node) == 0) ChainRelease(a, head);
    MaybeCommit(a);
    return true;
}

bool ExeArchiveGetLinkRange(const ExeArchive* a, u32 fileId, u32* lowOut, u32* highOut) {
    ASSERT(a && fileId != 0 && lowOut && highOut);
    *lowOut = *highOut = 0;
    const u32 node = DirFind(a, fileId);
    if (node == NIL) return false;
    u32 low = fileId, high = fileId;
    // Walks the ids that share the chain: asked about 7 when 5, 7 and 9 are linked, it gives 5 and
    // 9.
    for (u32 n = a->refs[a->nodes[node].index].first; n != NIL; n = a->nodes[n].next) {
        low = std::min(low, a->nodes[n].fileId);
        high = std::max(high, a->nodes[n].fileId);
    }
    *lowOut = low;
    *highOut = high;
    return true;
}

void ExeArchiveEnumerate(const ExeArchive* a, Array<ArchiveEnumRecord>* out) {
    ASSERT(a && out);
    for (const DirRecord& r : a->records) {
        if (r.fileId == 0) continue;
        u32 low = r.fileId, high = r.fileId;
        for (u32 n = a->refs[r.index].first; n != NIL; n = a->nodes[n].next) {
            low = std::min(low, a->nodes[n].fileId);
            high = std::max(high, a->nodes[n].fileId);
        }
        // A chain is reported once, from the slot of its highest id. With 5 and 9 linked, 5 is
        // passed over and 9 yields the streams with low 5 and high 9.
        if (high != r.fileId) continue;
        for (u32 i = r.index; i != 0; i = a->mft[i].next) {
            const ArchiveMftEntry& e = a->mft[i];
            ArchiveEnumRecord rec{};
            rec.offset = e.offset;
            rec.size = e.size;  // the stored size already holds the trailer
            rec.stream = e.stream;
            rec.lowId = low;
            rec.highId = high;
            out->Push(rec);
        }
    }
}

void ExeArchiveMarkCorrupt(ExeArchive* a) {
    ASSERT(a);
    a->flags |= ARCHIVE_HEADER_VERIFY;
    // During a commit the tail is left to ExeArchiveOnIoComplete, as mftOffset may name a table
    // not yet flushed. The flag stays set in memory and goes out with a later header write.
    if (a->commitState == 0 && a->writable) WriteHeaderTail(a);
}

void ExeArchiveSetWriteThrough(ExeArchive* a, bool on) {
    ASSERT(a);
    a->writeThrough = on;
    // Pending changes are committed whichever way the switch is set, so a call with false also
    // serves as an explicit commit.
    if (a->dirty && a->commitState == 0) Commit(a);
}

void ExeArchiveOnIoComplete(ExeArchive* a, u32 kind) {
    ASSERT(a);
    // A completion that does not fit the current state is ignored, such as the flush requested
    // after the header write.
    if (kind == ARCHIVE_IO_FLUSH && a->commitState == 1) {
        // The header moves to the new tables here, after their flush, so an interruption before
        // this point leaves it naming the previous ones.
        WriteHeaderTail(a);
        a->commitState = 2;
        a->cb.requestFlush(a->user);
        a->cb.requestBarrier(a->user);
    } else if (kind == ARCHIVE_IO_BARRIER && a->commitState == 2) {
        ArchiveSpaceProcess(&a->space);
        a->commitState = 0;
        // The flag comes off when nothing changed during the commit. Otherwise it stays, and
        // without write-through the changes wait at state 0 for a later commit.
        if (!a->dirty) {
            a->flags &= ~u32(ARCHIVE_HEADER_UNCOMMITTED);
            WriteHeaderTail(a);
        } else if (a->writeThrough) {
            Commit(a);
        }
    }
}

bool ExeArchiveIsWritable(const ExeArchive* a) {
    return a->writable;
}
bool ExeArchiveIsDirty(const ExeArchive* a) {
    return a->dirty;
}
u32 ExeArchiveGetCommitState(const ExeArchive* a) {
    return a->commitState;
}
u32 ExeArchiveGetBlockSize(const ExeArchive* a) {
    return a->blockSize;
}
u32 ExeArchiveGetGeneration(const ExeArchive* a) {
    return a->generation;
}
u32 ExeArchiveGetEntryCount(const ExeArchive* a) {
    // Includes place 0, the system entries and free entries.
    return a->mft.Count();
}
u32 ExeArchiveGetFileCount(const ExeArchive* a) {
    // Counts ids rather than chains, so two linked ids count as two.
    return a->nodesInUse;
}

bool ExeArchiveGetEntry(const ExeArchive* a, u32 index, ArchiveMftEntry* out) {
    ASSERT(a && out);
    // Place 0 is refused because it holds no entry. A free entry is returned as it stands.
    if (index == 0 || index >= a->mft.Count()) return false;
    *out = a->mft[index];
    return true;
}

void ExeArchiveGetFileIds(const ExeArchive* a, Array<u32>* out) {
    ASSERT(a && out);
    for (const DirRecord& r : a->records)
        if (r.fileId) out->Push(r.fileId);
}

// Reports the first broken rule to the log and stops there; nothing is changed.
bool ExeArchiveSelfCheck(const ExeArchive* a) {
    ASSERT(a);
    auto fail = [](const char* what, u32 value) {
        LogPrintA(2, "Archive index broken: %s (%u)", what, value);
        return false;
    };
    const u32 n = a->mft.Count();
    if (n < ARCHIVE_FIRST_STREAM_ENTRY) return fail("entry count", n);
    for (u32 i = 1; i <= 3; ++i)
        if (!IsSystemEntry(a->mft[i])) return fail("system entry", i);
    if (a->mft[1].offset != 0 || a->mft[1].size != ARCHIVE_HEADER_SIZE || a->mft[1].crc != 0)
        return fail("header entry", 1);
    // Chains: every in-use stream entry in exactly one chain, streams unique.
    Array<u8> seen;
    seen.SetCount(n, true);
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < n; ++i) {
        if (!IsChainHead(a, i)) continue;
        if (i >= a->refs.Count() || a->refs[i].count == 0) return fail("chain without id", i);
        u32 streams[8] = {};
        // A loop is caught by seen, with the step count as a second bound.
        for (u32 e = i, steps = 0; e != 0; e = a->mft[e].next, ++steps) {
            if (e >= n || seen[e] || steps > n) return fail("chain link", e);
            if (e != i && (a->mft[e].flags & SYSTEM_FLAGS) != ARCHIVE_ENTRY_IN_USE)
                return fail("chain entry", e);
            const u8 s = a->mft[e].stream;
            if (streams[s >> 5] & (1u << (s & 31))) return fail("stream twice", e);
            streams[s >> 5] |= 1u << (s & 31);
            if (a->mft[e].trailerLength > a->mft[e].size) return fail("trailer", e);
            seen[e] = 1;
        }
    }
    for (u32 i = ARCHIVE_FIRST_STREAM_ENTRY; i < n; ++i)
        if ((a->mft[i].flags & ARCHIVE_ENTRY_IN_USE) && !seen[i]) return fail("orphan entry", i);
    // Directory: records, hash and entry lists agree.
    u32 named = 0;
    for (u32 s = 0; s < a->records.Count(); ++s) {
        const DirRecord& r = a->records[s];
        if (r.fileId == 0) continue;
        ++named;
        const u32 node = DirFind(a, r.fileId);
        if (node == NIL || a->nodes[node].slot != s || a->nodes[node].index != r.index)
            return fail("id", r.fileId);
        if (!IsChainHead(a, r.index)) return fail("id names no head", r.fileId);
    }
    if (named != a->nodesInUse) return fail("id count", named);
    u32 listed = 0;
    for (u32 i = 0; i < a->refs.Count(); ++i) {
        u32 c = 0;
        // The bound on c ends the walk even if a damaged list loops.
        for (u32 nd = a->refs[i].first; nd != NIL && c <= a->nodesInUse; nd = a->nodes[nd].next, ++c)
            if (a->nodes[nd].index != i) return fail("entry list", i);
        if (c != a->refs[i].count) return fail("entry list count", i);
        listed += c;
    }
    // The total over the entry lists must match the nodes in use, as the total over the slots did
    // above.
    if (listed != a->nodesInUse) return fail("listed ids", listed);
    // Runs: on the block grid, no overlaps, within the end.
    Array<ArchiveSpaceEntry> runs;
    for (u32 i = 1; i < n; ++i)
        if (a->mft[i].size) runs.Push({a->mft[i].offset, a->mft[i].size});
    std::sort(runs.begin(), runs.end(),
              [](const ArchiveSpaceEntry& x, const ArchiveSpaceEntry& y) { return x.offset < y.offset; });
    u64 r = 0;
    for (const ArchiveSpaceEntry& run : runs) {
        if (run.offset < r || run.offset % a->blockSize)
            return fail("run overlap", static_cast<u32>(run.offset));
        // Rounds the end of the run up to the grid, as a run owns its whole last block: with
        // 512-byte blocks, offset 1024 and size 100 give 1536.
        r = (run.offset + run.size + a->blockSize - 1) / a->blockSize * a->blockSize;
    }
    if (r > ArchiveSpaceGetEnd(&a->space)) return fail("run beyond end", static_cast<u32>(r));
    return true;
}
