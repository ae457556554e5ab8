// Chunk files over memory.
#include "Base/rtl/Riff.h"

#include <bit>
#include <cstring>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

inline constexpr u32 CHUNK_OPEN = 1;  // open for writing
inline constexpr u32 TABLE_BUCKETS = 8;
// Buckets may double up to 1,024, and beyond that up to the chunk count: downloaded files may hold
// a great many chunks, and chains must stay short for opening to stay linear.
inline constexpr u32 TABLE_BUCKET_LIMIT = 1024;
inline constexpr u32 WRITE_STEP = 256;

// Lives in the file's block pool and is linked into the table through node. Its data points into
// the file's bytes or, once rewritten, into its own buffer.
struct RiffChunk {
    u32 id;  // first word: the table's key
    u32 flags = 0;
    u32 readers = 0;
    u32 size = 0;
    const u8* data = nullptr;
    HashNode node;
    Array<u8> buffer{WRITE_STEP};

    explicit RiffChunk(u32 chunkId) : id(chunkId) {}
    // What the chunk adds to the file's total.
    u32 Share() const { return size ? size + RIFF_CHUNK_HEAD_BYTES : 0; }
};

class CRiff : public HandleObject {
public:
    CRiff(u32 type, u32 flags) : m_type(type), m_flags(flags) {
        HashConstruct(&m_chunks);
        HashInitialize(&m_chunks, HASH_NODE_OFFSET(RiffChunk, node), TABLE_BUCKETS);
        HashSetLimit(&m_chunks, TABLE_BUCKET_LIMIT);
    }
    ~CRiff() override {
        // Chunks are built in place in pool memory, so each destructor is called by hand to
        // release the buffer, after the chunk has left the table and before the pool goes.
        while (void* e = HashFirst(&m_chunks)) {
            HashRemove(&m_chunks, e);
            static_cast<RiffChunk*>(e)->~RiffChunk();
        }
        HashDestroy(&m_chunks);
        PoolDestroy(&m_pool);
        if (m_ownsBytes)
            MemFree(const_cast<u8*>(m_bytes));
    }

    RiffChunk* Find(u32 id) const { return static_cast<RiffChunk*>(HashFindU32(&m_chunks, id)); }
    RiffChunk* Add(u32 id) {
        void* block = PoolAlloc(&m_pool, sizeof(RiffChunk), __FILE_NAME__);
        auto* chunk = ::new (block) RiffChunk(id);
        const u32 count = HashCount(&m_chunks) + 1;
        // Raised before the insertion so that the table may grow with it: chunk 1025 lifts the
        // limit to 2048, chunk 2049 to 4096. Above 0x80000000 std::bit_ceil has no u32 result.
        if (count > TABLE_BUCKET_LIMIT && count <= 0x80000000u)
            HashSetLimit(&m_chunks, std::bit_ceil(count));
        HashAdd(&m_chunks, chunk, HashWord(id));
        return chunk;
    }
    bool Writable() const { return (m_flags & (RIFF_FLAG_WRITABLE | RIFF_FLAG_NEW_CHUNKS)) != 0; }

    u32 m_type;
    u32 m_flags;
    // The header plus the Share of each closed chunk. RiffWrite sizes its output by it, so a
    // change to a chunk's size has to go with a change here.
    u32 m_total = RIFF_HEADER_BYTES;
    const u8* m_bytes = nullptr;
    bool m_ownsBytes = false;
    HashTable m_chunks;
    BlockPool m_pool{};
};

CRiff* GetRiff(HRiff riff) {
    HandleObject* object = HandleGetObject(riff, 0);
    auto* p = dynamic_cast<CRiff*>(object);
    ASSERT(p);
    return p;
}

// Takes every whole chunk from offset 5 on; sizes are checked against what remains, so a size
// from the file never moves a read past the end.
void ReadChunks(CRiff* riff, const u8* bytes, u32 size) {
    u32 offset = RIFF_HEADER_BYTES;
    // offset stays at or below size, as RiffGetType has checked the header and each step is
    // checked against room, so the subtraction cannot wrap.
    while (size - offset >= RIFF_CHUNK_HEAD_BYTES) {
        const u32 id = LeRead32(bytes + offset);
        const u32 chunkSize = LeRead32(bytes + offset + 4);
        const u32 room = size - offset - RIFF_CHUNK_HEAD_BYTES;
        if (chunkSize > room)
            break;
        offset += RIFF_CHUNK_HEAD_BYTES;
        if (chunkSize == 0) {
            LogPrint(1, u"Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        // A repeated id reuses its entry and so keeps its first place in the order. A 3-byte chunk
        // makes the total 5 + 11 = 16; a 10-byte one with the same id then makes it 16 - 11 + 18 =
        // 23.
        RiffChunk* chunk = riff->Find(id);
        if (chunk)
            riff->m_total -= chunk->Share();
        else
            chunk = riff->Add(id);
        chunk->data = bytes + offset;
        chunk->size = chunkSize;
        riff->m_total += chunk->Share();
        offset += chunkSize;
    }
}

}  // namespace

u32 RiffGetType(u32 size, const void* data) {
    ASSERT(data || size == 0);
    if (size < RIFF_HEADER_BYTES)
        return 0;
    const u8* p = static_cast<const u8*>(data);
    if (std::memcmp(p, RIFF_MAGIC, sizeof(RIFF_MAGIC)) != 0)
        return 0;
    const u32 type = p[4];
    return type <= RIFF_TYPE_MAX ? type : 0;
}

HRiff RiffCreate(u32 type) {
    ASSERT(type >= 1 && type <= RIFF_TYPE_MAX);
    return HandleCreate(new CRiff(type, RIFF_FLAG_WRITABLE), "HRiff", 0);
}

HRiff RiffOpen(u32 flags, u32 size, const void* data) {
    ASSERT((flags & ~RIFF_FLAG_MASK) == 0);
    ASSERT(data || size == 0);
    const u32 type = RiffGetType(size, data);
    if (type == 0) {
        LogPrintA(2, "Riff: Invalid chunk file (%u bytes)", size);
        return nullptr;
    }
    auto* riff = new CRiff(type, flags);
    if (flags & RIFF_FLAG_USER_DATA) {
        riff->m_bytes = static_cast<const u8*>(data);
    } else {
        riff->m_bytes = static_cast<const u8*>(MEM_DUP(data, size, 0));
        riff->m_ownsBytes = true;
    }
    // Chunks keep pointers into the bytes parsed, so the parse must run over m_bytes, the copy
    // when there is one, and not over the caller's data.
    ReadChunks(riff, riff->m_bytes, size);
    return HandleCreate(riff, "HRiff", 0);
}

const void* RiffReadChunk(HRiff riff, u32 id, u32* size) {
    ASSERT(size);
    *size = 0;
    CRiff* r = GetRiff(riff);
    RiffChunk* chunk = r->Find(id);
    if (!chunk)
        return nullptr;
    ASSERT(!(chunk->flags & CHUNK_OPEN));
    // A chunk closed with an empty buffer is found but has no data; it returns before the count,
    // so no release is due.
    if (chunk->size == 0)
        return nullptr;
    // While the count is above 0 RiffBeginChunk refuses the chunk, so a rewrite cannot pull the
    // data from under a reader.
    ++chunk->readers;
    *size = chunk->size;
    return chunk->data;
}

void RiffReleaseChunk(HRiff riff, u32 id) {
    RiffChunk* chunk = GetRiff(riff)->Find(id);
    ASSERT(chunk);
    ASSERT(!(chunk->flags & CHUNK_OPEN));
    ASSERT(chunk->readers != 0);
    --chunk->readers;
}

Array<u8>* RiffBeginChunk(HRiff riff, u32 id) {
    CRiff* r = GetRiff(riff);
    ASSERT(r->Writable());
    RiffChunk* chunk = r->Find(id);
    if (chunk) {
        // RIFF_FLAG_NEW_CHUNKS wins even when RIFF_FLAG_WRITABLE is set too.
        ASSERT(!(r->m_flags & RIFF_FLAG_NEW_CHUNKS));
        ASSERT(!(chunk->flags & CHUNK_OPEN));
        ASSERT(chunk->readers == 0);
        // An open chunk counts for nothing: its share leaves the total here and the new one comes
        // in at RiffEndChunk.
        const u32 share = chunk->Share();
        ASSERT(r->m_total > share);
        r->m_total -= share;
        chunk->data = nullptr;
        chunk->size = 0;
    } else {
        chunk = r->Add(id);
    }
    chunk->flags |= CHUNK_OPEN;
    chunk->buffer.Clear();
    return &chunk->buffer;
}

void RiffEndChunk(HRiff riff, u32 id) {
    CRiff* r = GetRiff(riff);
    ASSERT(r->Writable());
    RiffChunk* chunk = r->Find(id);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_OPEN);
    chunk->flags &= ~CHUNK_OPEN;
    chunk->size = chunk->buffer.Count();
    // Taken only now, because appending may have moved the buffer's storage.
    chunk->data = chunk->size ? chunk->buffer.Data() : nullptr;
    // The sum is made in 64 bits so that passing the u32 range shows instead of wrapping.
    ASSERT(u64(r->m_total) + chunk->Share() <= 0xFFFFFFFFu);
    r->m_total += chunk->Share();
}

void RiffWrite(HRiff riff, Array<u8>* out) {
    ASSERT(out);
    CRiff* r = GetRiff(riff);
    const u32 start = out->Count();
    ASSERT(u64(start) + r->m_total <= MEM_MAX_SIZE);
    out->SetCount(start + r->m_total);
    // Fetched after SetCount, which may move the storage; start keeps what out already held in
    // front.
    u8* p = out->Data() + start;
    u8* const end = p + r->m_total;
    std::memcpy(p, RIFF_MAGIC, sizeof(RIFF_MAGIC));
    p[4] = u8(r->m_type);
    p += RIFF_HEADER_BYTES;
    for (void* e = HashFirst(&r->m_chunks); e; e = HashNext(&r->m_chunks, e)) {
        const RiffChunk* chunk = static_cast<const RiffChunk*>(e);
        // Empty and still open chunks have size 0; they are not in m_total either, which is what
        // lets the final check hold.
        if (chunk->size == 0)
            continue;
        ASSERT(u64(end - p) >= u64(chunk->size) + RIFF_CHUNK_HEAD_BYTES);
        LeWrite32(p, chunk->id);
        LeWrite32(p + 4, chunk->size);
        std::memcpy(p + RIFF_CHUNK_HEAD_BYTES, chunk->data, chunk->size);
        p += RIFF_CHUNK_HEAD_BYTES + chunk->size;
    }
    ASSERT(p == end);
}

u32 RiffGetSize(HRiff riff) {
    return GetRiff(riff)->m_total;
}
