#include "Base/rtl/Space.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Os/OsLock.h"

namespace {

// A block is either handed out (in the table only) or cached (in the table and the queue).
struct SpaceRecord {
    void* block;
    CPriQNodeSize node;  // key: the block's size in bytes
    HashNode hashNode;
};

struct SpaceState {
    OsCritSect lock;
    PriQSize queue;   // cached blocks, largest first
    HashTable table;  // every record, by the hash of its block address
};

u32 AddressHash(const void* block) {
    return HashBytes(&block, sizeof(block));
}

SpaceRecord* RecordCreate(void* block, u32 size) {
    auto* rec = new (MEM_ALLOC(sizeof(SpaceRecord), 0)) SpaceRecord{};
    rec->block = block;
    rec->node.m_key = i32(size);
    return rec;
}

// Unlinks the record from the table (and, through its node, from the queue) and frees it and its block.
void RecordDestroy(SpaceState* s, SpaceRecord* rec) {
    HashRemove(&s->table, rec);
    MemFree(rec->block);
    rec->~SpaceRecord();
    MemFree(rec);
}

void SpaceExit();

SpaceState* State() {
    static SpaceState* const s_state = [] {
        auto* s = new (MEM_ALLOC(sizeof(SpaceState), 0)) SpaceState{};
        OsCritSectInit(&s->lock);
        PriQSetIndex(&s->queue, PRIQ_NODE_OFFSET(SpaceRecord, node));
        PriQCoreReserve(&s->queue, 64);
        HashConstruct(&s->table);
        HashInitialize(&s->table, PRIQ_NODE_OFFSET(SpaceRecord, hashNode), 8);
        HashSetLimit(&s->table, 1024);
        std::atexit(SpaceExit);
        return s;
    }();
    return s_state;
}

// Releases every block. The state stays usable (and its lock alive) for a thread that is still
// running while the process exits.
void SpaceExit() {
    SpaceState* s = State();
    OsCritSectHold hold(&s->lock);
    while (void* e = HashFirst(&s->table)) RecordDestroy(s, static_cast<SpaceRecord*>(e));
    PriQClear(&s->queue);
}

SpaceRecord* FindRecord(SpaceState* s, const void* block) {
    return HashFind<SpaceRecord>(&s->table, AddressHash(block),
                                 [block](const SpaceRecord* r) { return r->block == block; });
}

}  // namespace

void* SpaceAlloc(u32 size, bool zero) {
    ASSERT(size != 0);
    ASSERT(size <= MEM_MAX_SIZE);
    SpaceState* s = State();
    void* block;
    {
        OsCritSectHold hold(&s->lock);
        if (size <= SPACE_CACHE_LIMIT && PriQCount(&s->queue) != 0) {
            auto* rec = static_cast<SpaceRecord*>(PriQPop(&s->queue));
            if (u32(rec->node.m_key) < size) {
                // The old contents are not wanted, so a block that cannot grow in place is replaced.
                void* grown = MEM_REALLOC(rec->block, size, MEM_FLAG_IN_PLACE);
                if (!grown) {
                    MemFree(rec->block);
                    grown = MEM_ALLOC(size, 0);
                }
                HashRemove(&s->table, rec);
                rec->block = grown;
                rec->node.m_key = i32(size);
                HashAdd(&s->table, rec, AddressHash(grown));
            }
            block = rec->block;
        } else {
            block = MEM_ALLOC(size, 0);
            SpaceRecord* rec = RecordCreate(block, size);
            HashAdd(&s->table, rec, AddressHash(block));
        }
    }
    if (zero) std::memset(block, 0, size);
    return block;
}

void SpaceFree(void* block) {
    SpaceState* s = State();
    OsCritSectHold hold(&s->lock);
    SpaceRecord* rec = FindRecord(s, block);
    ASSERT(rec);  // not handed out by SpaceAlloc
    if (u32(rec->node.m_key) <= SPACE_CACHE_LIMIT) {
        PriQInsert(&s->queue, rec);  // a block that is cached already fails here
        return;
    }
    RecordDestroy(s, rec);
}

SpaceCounts SpaceGetCounts() {
    SpaceState* s = State();
    OsCritSectHold hold(&s->lock);
    return {HashCount(&s->table), PriQCount(&s->queue)};
}

void SpaceTestFreeCached() {
    SpaceState* s = State();
    OsCritSectHold hold(&s->lock);
    while (PriQCount(&s->queue) != 0) RecordDestroy(s, static_cast<SpaceRecord*>(PriQPop(&s->queue)));
}
