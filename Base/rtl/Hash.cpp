// Key hash and hash tables.
#include "Base/rtl/Hash.h"
#include <cstring>
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

// The first eight words are fixed; the rest are a fixed pseudo-random fill.
constexpr u32 g_hashByteTable[256] = {
    0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30, 0xC87EE224, 0x04BA0097,
    0x791F0EAF, 0xA162D466, 0x4ABEA221, 0x23148989, 0x609DFE03, 0xDEB12800,
    0x6C442CB6, 0xC7E4F8C4, 0xF8FBA7E4, 0x3CDB9EEA, 0xF9520068, 0xE116868B,
    0xA2023CBD, 0xA37B51B9, 0x524F3905, 0x6CA3B276, 0x5104E85A, 0x9FD533B3,
    0x50AB4B56, 0x80FE62C5, 0xA6BCEDC7, 0x332C7C88, 0x20BD47DA, 0xE0BB7C4F,
    0x434A346D, 0x60416D7F, 0xE0E10A5E, 0xD064E22F, 0x07DF3AF2, 0x89EA30E4,
    0xCC6C522B, 0x4E37087C, 0x9F51F27B, 0xCEE481EA, 0x3C59A1F1, 0x651EA4DA,
    0x8FC01AC6, 0xA31B717C, 0x9797D3A2, 0xC4AC1880, 0x42C28A7D, 0x64327351,
    0xD9E9C06D, 0x46524825, 0x62A51616, 0xC53F2B3A, 0x94B9C33E, 0x2447E8AB,
    0x2A1A245E, 0x7D7B3B98, 0x4536912F, 0x6CF9881A, 0x99F932DA, 0xAF93E7F0,
    0x1E7F46AB, 0x3EDDB4A0, 0x14554798, 0xEF84BDE2, 0x1FEFB566, 0xC7BF19F1,
    0x3D4A8EC5, 0xBA62DCCB, 0xF530844B, 0x4D57959C, 0xFE90B68E, 0xA696FBD3,
    0x85A45644, 0x1520DD73, 0xAE0F8464, 0x4B8B735C, 0xC2774058, 0x9A613341,
    0x7390FD42, 0x8A8CAE7C, 0x163B976F, 0x1926A565, 0x4C38672A, 0x9AA1FF24,
    0xC01F36ED, 0x92E313EF, 0x8AAB8B70, 0x22EA0CBF, 0x2F21BAA6, 0xE36F3046,
    0xDBF0F0C0, 0xD89B430B, 0x6EFD6C18, 0xB6B9345E, 0x6EE5762B, 0x7932DCBD,
    0x741FE7D9, 0xEDFFC430, 0x842100A4, 0xF4E09A16, 0x17C97212, 0x69C8B3AC,
    0x4DCEE280, 0x78000997, 0x56756763, 0x719DC103, 0xE0DF3FEE, 0xC72F7146,
    0x9149CBBA, 0x6FD6612D, 0x650FA766, 0xCAC3ADC2, 0x5CE17A0C, 0xE2191DF9,
    0x57DA4AEF, 0x3367F9DF, 0xFBD33CAE, 0xB64A8FA9, 0x1BA45656, 0xB6EE2C5F,
    0xD69B05CC, 0x71A39E83, 0x4081919A, 0x0BF14A28, 0x4E040F10, 0x7ADFC8B3,
    0x276C88E4, 0x20811612, 0xB0B2D28C, 0x830215A8, 0x78D039FE, 0x6E08C0B5,
    0xE905324F, 0x1E945862, 0x439547EE, 0x8A7E3EF0, 0xD40D6E72, 0x1FA25861,
    0xBF0BC4A3, 0x63CE82B4, 0xE14404E4, 0xFF1A68CE, 0x224E0D71, 0xBCDDE6B5,
    0xD5B688CD, 0x0CEA70BA, 0xC2286C53, 0xBAA5C994, 0x8191BD29, 0x38B555D6,
    0x411E6D7A, 0x806E77F0, 0x456B20B8, 0x1A13CABD, 0x44F1E484, 0xA5491F08,
    0x95A32B72, 0x04AEA72A, 0x6E07D38D, 0xC5069EFC, 0xF21852DF, 0xFF5B74A8,
    0xC9093294, 0x02158220, 0xB6811522, 0xB526A978, 0x7AFA2772, 0x2B45D376,
    0x86BD2CBB, 0x8ED84107, 0x6CB535EF, 0xC82D1E2A, 0xA01EF5AC, 0xFD0B27E8,
    0x97C510EA, 0x1861575F, 0x190C3646, 0x230B6282, 0x99509C3A, 0xDB7B532B,
    0x4924350A, 0x5D4B823E, 0x9C1F45DA, 0x6A846E20, 0xCD9BBF45, 0x113C68AE,
    0x6F484328, 0x37B72076, 0xC7108BA6, 0x3D5C0CA0, 0x73E81D09, 0x250BC6B9,
    0x9A68740B, 0x20F932CC, 0x01EE6D4E, 0x90F3F2EF, 0x1485BD62, 0xE6F9B6DE,
    0xF28C5483, 0x70076B77, 0xA7A448F6, 0x95FEB53A, 0xA7803150, 0x3D21581C,
    0x7A85A239, 0x73B129AE, 0xCFE53920, 0x973F9B5F, 0x83C64F11, 0x19E23471,
    0x98FE1E04, 0xB39C8CD9, 0xAB7AEE65, 0x01A7469E, 0x42D2E216, 0x39485E0C,
    0x6EEDD5ED, 0x5142564D, 0x2E70F466, 0x526D6EE5, 0xA0E0C8A9, 0x36D9566B,
    0x730A5BDF, 0x6877EA75, 0x8DE61FC1, 0x7A2F1241, 0xFEFA8BC5, 0xEFD63F9A,
    0x43CC4204, 0x0D63AB58, 0xB38B81B5, 0x269E9752, 0x0AA2C9E6, 0x0640C9CB,
    0x83C9456E, 0xE128036C, 0x6BB0F074, 0x44846ECA, 0x3F05A58B, 0x81E03A5A,
    0x4B758485, 0xF005A534, 0x2AA99D70, 0xC1397E0F, 0x86DE6E03, 0x59388A9F,
    0xE4266EE2, 0x412EAE2D, 0x4F9B080E, 0xFC776923, 0x5D4DADE2, 0xC3B36609,
    0x7F964EF1, 0x9B276C63, 0x69A70CFB, 0x05A819C8,
};

// Holds the first hash step for each possible first byte. The low half is the state after byte b;
// the high half is t[h >> 24] ^ (h >> 6), the part of the second step that does not depend on its
// byte. That step is then finished as h + (high ^ t[next byte]), with the same result as the loop
// in HashBytes.
constexpr std::array<u64, 256> g_hashWordFirst = [] {
    std::array<u64, 256> out{};
    const u32* t = g_hashByteTable;
    for (u32 b = 0; b < 256; ++b) {
        u32 h = HASH_START + (t[HASH_START >> 24] ^ t[b] ^ (HASH_START >> 6));
        out[b] = h | static_cast<u64>(t[h >> 24] ^ (h >> 6)) << 32;
    }
    return out;
}();

namespace {

const u32* const s_table = g_hashByteTable;

inline void RingInit(HashLink* ring) {
    ring->prev = ring;
    ring->next = ring;
}

inline void RingPushBack(HashLink* ring, HashLink* link) {
    link->prev = ring->prev;
    link->next = ring;
    ring->prev->next = link;
    ring->prev = link;
}

inline void RingUnlink(HashLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    // Null links mark a removed node; HashRemove and HashNext check for them.
    link->prev = nullptr;
    link->next = nullptr;
}

inline HashNode* NodeFromEntry(const HashLink* link) {
    return reinterpret_cast<HashNode*>(reinterpret_cast<uptr>(link) - offsetof(HashNode, entry));
}

inline HashNode* NodeFromBucket(const HashLink* link) {
    return reinterpret_cast<HashNode*>(reinterpret_cast<uptr>(link) - offsetof(HashNode, bucket));
}

inline void* ElementOf(const HashTable* table, const HashNode* node) {
    return reinterpret_cast<char*>(const_cast<HashNode*>(node)) - table->nodeOffset;
}

inline HashLink* BucketOf(const HashTable* table, u32 index) {
    ASSERT(index < table->bucketCount);
    return &table->buckets[index];
}

// Entries in one bucket, counted up to `cap`.
u32 BucketLength(const HashLink* bucket, u32 cap) {
    u32 n = 0;
    for (const HashLink* l = bucket->next; l != bucket && n < cap; l = l->next)
        ++n;
    return n;
}

// Lookups of a table without buckets find nothing here; nothing is ever stored in it.
HashSlot s_noSlots[2] = {};

inline u32 SlotCount(const HashTable* table) {
    return table->slotMask + 1;
}

inline u32 SlotHome(const HashTable* table, u32 hash) {
    return hash & table->slotMask;
}

// After every slot of equal hash, so that these stay in insertion order.
void SlotInsert(HashTable* table, u32 hash, void* element) {
    u32 i = SlotHome(table, hash);
    const u64 address = reinterpret_cast<uptr>(element);
    ASSERT(address <= HASH_SLOT_ADDRESS);
    // Linear probing from the home slot. The search ends because HashAdd keeps at least half the
    // slots empty.
    while (table->slots[i].word)
        i = (i + 1) & table->slotMask;
    // The word holds the upper 16 hash bits over a 48-bit address: hash 0x1234ABCD puts 0x1234 on
    // top. The lower hash bits pick the home slot. A word of 0 means empty, which the address of a
    // real element cannot produce.
    table->slots[i].word = u64(hash >> 16) << 48 | address;
}

// The slot that holds an element of the table.
u32 SlotOf(const HashTable* table, u32 hash, const void* element) {
    u32 i = SlotHome(table, hash);
    // Compares addresses, so elements of equal hash are told apart. An empty slot before a match
    // means the element is not in the table.
    while (HashSlotElement(table->slots[i]) != element) {
        ASSERT(table->slots[i].word);
        i = (i + 1) & table->slotMask;
    }
    return i;
}

// Shifts the rest of the probe run back over the hole, keeping its order and leaving no hole
// that would cut a later probe short.
void SlotRemove(HashTable* table, u32 hash, const void* element) {
    const u32 mask = table->slotMask;
    u32 hole = SlotOf(table, hash, element);
    for (u32 i = (hole + 1) & mask; table->slots[i].word; i = (i + 1) & mask) {
        // The slot keeps just the upper half of the hash, so the home comes from the element's own
        // node; the elements in the run must still exist.
        const u32 home = SlotHome(table, HashNodeOf(table, HashSlotElement(table->slots[i]))->hash);
        // Movable unless its home lies cyclically after the hole, up to i.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            table->slots[hole] = table->slots[i];
            hole = i;
        }
    }
    table->slots[hole].word = 0;
}

void SlotsFree(HashTable* table) {
    // The shared pair of empty slots is static and must not be freed. Mask 1 fits its two entries,
    // so probes need no null check.
    if (table->slots != s_noSlots)
        MemFree(table->slots);
    table->slots = s_noSlots;
    table->slotMask = 1;
}

// A fresh index of at least twice `room` slots, filled in entries order.
void SlotsBuild(HashTable* table, u32 room) {
    // At least 8 slots; room 5 asks for 10 and gets 16.
    u32 bits = 3;
    while ((1ull << bits) < 2ull * room)
        ++bits;
    ASSERT(bits < 32 && (u64(1) << bits) * sizeof(HashSlot) <= MEM_MAX_SIZE);
    // The old index needs no copy: the entries ring has each element, and its insertion order
    // keeps equal hashes in order.
    SlotsFree(table);
    table->slots = static_cast<HashSlot*>(MEM_ALLOC(u32((u64(1) << bits) * sizeof(HashSlot)), MEM_FLAG_ZERO));
    table->slotMask = (1u << bits) - 1;
    for (HashLink* l = table->entries.next; l != &table->entries; l = l->next) {
        HashNode* node = NodeFromEntry(l);
        SlotInsert(table, node->hash, ElementOf(table, node));
    }
}

}  // namespace

const u32* HashGetTable() {
    return s_table;
}

// Each step adds a mix of the state's top byte, the data byte and the shifted state, wrapping at
// 32 bits. A size of 0 gives HASH_START.
u32 HashBytes(const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    u32 h = HASH_START;
    for (u32 i = 0; i < size; ++i)
        h += s_table[h >> 24] ^ s_table[p[i]] ^ (h >> 6);
    return h;
}


// Leaves an empty table that can be searched but not added to until HashInitialize supplies the
// offset and the buckets.
void HashConstruct(HashTable* table) {
    RingInit(&table->entries);
    table->nodeOffset = HASH_OFFSET_UNSET;
    table->buckets = nullptr;
    table->bucketCount = 0;
    table->mask = 0;
    table->limit = HASH_DEFAULT_LIMIT;
    table->count = 0;
    table->slots = s_noSlots;
    table->slotMask = 1;
}

void HashInitialize(HashTable* table, i32 nodeOffset, u32 initialBucketCount) {
    ASSERT(table->entries.next == &table->entries);
    ASSERT(table->buckets == nullptr);
    ASSERT(table->mask == 0);
    ASSERT(nodeOffset >= 0 && nodeOffset != HASH_OFFSET_UNSET);
    // A larger request would shift count past 32 bits to 0, and the loop below would not end. That
    // loop rounds up to a power of two: 100 becomes 128.
    ASSERT(initialBucketCount <= 0x80000000u);
    table->nodeOffset = nodeOffset;
    u32 count = 8;
    while (count < initialBucketCount)
        count <<= 1;
    HashSetBucketCount(table, count);
}

void HashSetLimit(HashTable* table, u32 limit) {
    table->limit = limit;
}

void HashSetBucketCount(HashTable* table, u32 count) {
    ASSERT((count & (count - 1)) == 0);
    ASSERT(count >= 2);
    ASSERT(table->nodeOffset != HASH_OFFSET_UNSET);
    ASSERT(u64(count) * sizeof(HashLink) <= MEM_MAX_SIZE);
    // Old bucket links are simply overwritten: each node is linked afresh from the entries ring,
    // so the old array can go first.
    if (table->buckets)
        MemFree(table->buckets);
    table->buckets = static_cast<HashLink*>(MEM_ALLOC(u32(count * sizeof(HashLink)), 0));
    table->bucketCount = count;
    table->mask = count - 1;
    for (u32 i = 0; i < count; ++i)
        RingInit(&table->buckets[i]);
    for (HashLink* l = table->entries.next; l != &table->entries; l = l->next) {
        HashNode* node = NodeFromEntry(l);
        RingPushBack(&table->buckets[node->hash & table->mask], &node->bucket);
    }
    // The slot index has its own size and mask, so a change of buckets leaves it alone; here it is
    // built just the first time.
    if (table->slots == s_noSlots)
        SlotsBuild(table, table->count);
}

int HashGrow(HashTable* table, u32 bucket) {
    const HashLink* ring = BucketOf(table, bucket);
    // Doubles the buckets when this one already holds four entries and the limit allows it; mask 7
    // gives next = 16. The 64-bit arithmetic cannot wrap, and the length count stops at 4 to keep
    // the check cheap.
    const u64 next = 2ull * (u64(table->mask) + 1);
    if (table->limit < next || BucketLength(ring, 4) <= 3)
        return 0;
    HashSetBucketCount(table, u32(next));
    return 1;
}

void HashAdd(HashTable* table, void* element, u32 hash) {
    ASSERT(element);
    ASSERT(table->nodeOffset != HASH_OFFSET_UNSET);
    ASSERT(table->bucketCount != 0);
    HashNode* node = HashNodeOf(table, element);
    node->hash = hash;
    // Growth comes before the node is linked: HashSetBucketCount links each entry itself and would
    // otherwise put this node in a bucket twice. The mask may change here, so the index is taken
    // afterwards.
    HashGrow(table, hash & table->mask);
    const u32 index = hash & table->mask;
    RingPushBack(&table->entries, &node->entry);
    RingPushBack(&table->buckets[index], &node->bucket);
    ++table->count;
    // Keeps the index at most half full. With 8 slots the fifth element makes 10 > 8 and rebuilds
    // to 16; the rebuild walks the entries ring, where the new node already is, so it must not be
    // inserted again.
    if (2ull * table->count > SlotCount(table))
        SlotsBuild(table, table->count);
    else
        SlotInsert(table, hash, element);
}

void HashRemove(HashTable* table, void* element) {
    ASSERT(element);
    HashNode* node = HashNodeOf(table, element);
    ASSERT(node->entry.next && node->bucket.next);
    ASSERT(table->count != 0);
    RingUnlink(&node->entry);
    RingUnlink(&node->bucket);
    // The search starts from the stored hash, which must be unchanged since HashAdd. The element
    // itself is not freed.
    SlotRemove(table, node->hash, element);
    --table->count;
}

void HashDestroy(HashTable* table) {
    // Unlinking writes null into the nodes, so the elements must still exist; they are not freed.
    // nodeOffset and the limit stay, and the table meets the checks of HashInitialize again.
    for (u32 i = table->bucketCount; i-- > 0;) {
        HashLink* bucket = &table->buckets[i];
        while (bucket->next != bucket)
            RingUnlink(bucket->next);
    }
    SlotsFree(table);
    if (table->buckets)
        MemFree(table->buckets);
    table->buckets = nullptr;
    table->bucketCount = 0;
    table->mask = 0;
    while (table->entries.next != &table->entries)
        RingUnlink(table->entries.next);
    table->count = 0;
}


void* HashFindKey8(const HashTable* table, const void* key8) {
    // The key is compared with the element's first bytes, so it must stand at offset 0, and the
    // element's hash must come from HashBytes over the same bytes.
    return HashScan(table, HashBytes(key8, 8), [key8](const void* e) { return std::memcmp(e, key8, 8) == 0; });
}

void* HashFindKeyBytes(const HashTable* table, const void* key, u32 size) {
    return HashScan(table, HashBytes(key, size),
                    [key, size](const void* e) { return std::memcmp(e, key, size) == 0; });
}

void* HashFirst(const HashTable* table) {
    const HashLink* l = table->entries.next;
    return l == &table->entries ? nullptr : ElementOf(table, NodeFromEntry(l));
}

void* HashNext(const HashTable* table, const void* element) {
    ASSERT(element);
    const HashLink* l = HashNodeOf(table, element)->entry.next;
    // A removed element has a null link and fails here; take the next element before removing the
    // current one.
    ASSERT(l);
    return l == &table->entries ? nullptr : ElementOf(table, NodeFromEntry(l));
}

void* HashBucketFirst(const HashTable* table, u32 hash) {
    return HashScan(table, hash, [](const void*) { return true; });
}

void* HashBucketNext(const HashTable* table, const void* element) {
    ASSERT(element);
    const HashNode* node = HashNodeOf(table, element);
    ASSERT(node->bucket.next);
    // Runs of equal hashes are mostly neighbours in their bucket; else the index finds the next
    // without walking the rest of a long bucket.
    const HashLink* next = node->bucket.next;
    // next can be the bucket's ring head, which is no node and must not be read as one.
    if (next != &table->buckets[node->hash & table->mask]) {
        const HashNode* other = NodeFromBucket(next);
        if (other->hash == node->hash)
            return ElementOf(table, other);
    }
    const u32 mask = table->slotMask;
    // Starts behind the element's own slot and ends at the first empty one. Equal hashes sit in
    // insertion order here as in the bucket, so none is skipped or repeated when the search
    // changes over.
    for (u32 i = (SlotOf(table, node->hash, element) + 1) & mask; table->slots[i].word; i = (i + 1) & mask) {
        void* other = HashSlotElement(table->slots[i]);
        if (HashSlotMayHold(table->slots[i], node->hash) && HashNodeOf(table, other)->hash == node->hash)
            return other;
    }
    return nullptr;
}
