// Hash tables keyed by the program's own byte hash. Elements embed a HashNode; the table links them
// into one insertion-ordered entries ring and into power-of-two buckets (at most 4 per bucket before
// the bucket count doubles, up to the table's limit).
#pragma once
#include <array>
#include <cstddef>
#include "Base/rtl/Types.h"

u32 HashBytes(const void* data, u32 size);
// The 256 words that HashBytes mixes in.
const u32* HashGetTable();
extern const u32 g_hashByteTable[256];

inline constexpr u32 HASH_START = 0x325D1EAE;

// Per first byte b: the value after HashBytes' first step (low word) and the part of the second
// step that depends on that value alone (high word).
extern const std::array<u64, 256> g_hashWordFirst;

// HashBytes over the 4 bytes of a key (little-endian), unrolled; the first two steps take one
// lookup each, in parallel, as the first depends on the key's first byte alone.
inline u32 HashWord(u32 key) {
    const u32* t = g_hashByteTable;
    u64 first = g_hashWordFirst[key & 0xFF];
    u32 h = static_cast<u32>(first) + (static_cast<u32>(first >> 32) ^ t[(key >> 8) & 0xFF]);
    h += t[h >> 24] ^ t[(key >> 16) & 0xFF] ^ (h >> 6);
    h += t[h >> 24] ^ t[key >> 24] ^ (h >> 6);
    return h;
}
inline constexpr u32 HASH_DEFAULT_LIMIT = 1024;
inline constexpr i32 HASH_OFFSET_UNSET = static_cast<i32>(0xDDDDDDDD);

// A ring link; the rings' own heads are sentinels, so an empty ring points at itself.
struct HashLink {
    HashLink* prev = nullptr;
    HashLink* next = nullptr;
};

// Embedded in each element. An element belongs to at most one table at a time.
struct HashNode {
    u32 hash = 0;
    HashLink entry;   // all entries, in insertion order
    HashLink bucket;  // its bucket
};

// Lookups go through a flat index of every entry, open-addressed by its stored hash and at most
// half full. A slot packs the element's address with the top 16 bits of that hash: eight slots
// share a cache line, the index stays small enough to be mostly cached, and a probe reads the
// element only when those bits match. Equal hashes sit in insertion order along a probe run, which
// is bucket order, so the first match is the bucket walk's first match whatever the bucket lengths.
struct HashSlot {
    u64 word;  // 0: empty
};
inline constexpr u64 HASH_SLOT_ADDRESS = (u64(1) << 48) - 1;

inline void* HashSlotElement(HashSlot slot) {
    return reinterpret_cast<void*>(slot.word & HASH_SLOT_ADDRESS);
}
inline bool HashSlotMayHold(HashSlot slot, u32 hash) {
    return static_cast<u32>(slot.word >> 48) == hash >> 16;
}

// Holds the address of its own ring: construct it in place and never copy or move it.
struct HashTable {
    HashLink entries;
    i32 nodeOffset;
    HashLink* buckets;
    u32 bucketCount;
    u32 mask;  // bucketCount - 1; 0 while there are no buckets
    u32 limit;
    u32 count;
    HashSlot* slots;  // a power of two of them, homed at hash AND slotMask; never null
    u32 slotMask;
};

// Offset of the HashNode member inside an element type.
#define HASH_NODE_OFFSET(Type, member) static_cast<i32>(offsetof(Type, member))

void HashConstruct(HashTable* table);
// The table must be empty and without buckets; the count is rounded up to a power of two, at least 8.
void HashInitialize(HashTable* table, i32 nodeOffset, u32 initialBucketCount);
void HashSetLimit(HashTable* table, u32 limit);
// count: a power of two, at least 2. Every entry is relinked in entries order.
void HashSetBucketCount(HashTable* table, u32 count);
void HashAdd(HashTable* table, void* element, u32 hash);
// Grows the table when the bucket holds 4 or more entries and the limit allows; 1 when rebuilt.
int HashGrow(HashTable* table, u32 bucket);
void HashRemove(HashTable* table, void* element);
// Empties every bucket and the entries ring and frees the buckets; the elements stay the caller's.
void HashDestroy(HashTable* table);

// Lookups: the first element whose stored hash matches and whose key equals the given one, or null.
// The 4- and 8-byte forms expect the key in the element's first one or two words; KeyBytes compares
// the element's first `size` bytes.
inline void* HashFindU32(const HashTable* table, u32 key);
void* HashFindKey8(const HashTable* table, const void* key8);
void* HashFindKeyBytes(const HashTable* table, const void* key, u32 size);

// Walks the entries in insertion order; null at the end.
void* HashFirst(const HashTable* table);
void* HashNext(const HashTable* table, const void* element);

// Walks the bucket of `hash` for other key shapes: start with HashBucketFirst, then HashBucketNext;
// each element returned has that stored hash.
void* HashBucketFirst(const HashTable* table, u32 hash);
void* HashBucketNext(const HashTable* table, const void* element);

inline u32 HashCount(const HashTable* table) {
    return table->count;
}
inline HashNode* HashNodeOf(const HashTable* table, const void* element) {
    return reinterpret_cast<HashNode*>(const_cast<char*>(static_cast<const char*>(element)) + table->nodeOffset);
}

// Generic lookup for keys held anywhere in the element.
template <class T, class Eq>
T* HashFind(const HashTable* table, u32 hash, Eq&& equal) {
    for (void* e = HashBucketFirst(table, hash); e; e = HashBucketNext(table, e)) {
        if (equal(static_cast<const T*>(e)))
            return static_cast<T*>(e);
    }
    return nullptr;
}

// The bucket walk: the first element, in bucket order, whose stored hash is `hash` and that
// `match` accepts.
template <class Match>
inline void* HashScan(const HashTable* table, u32 hash, Match&& match) {
    const HashSlot* slots = table->slots;
    const u32 mask = table->slotMask;
    for (u32 i = hash & mask;; i = (i + 1) & mask) {
        const HashSlot slot = slots[i];
        if (!slot.word) return nullptr;
        if (HashSlotMayHold(slot, hash)) {
            void* element = HashSlotElement(slot);
            if (HashNodeOf(table, element)->hash == hash && match(element)) return element;
        }
    }
}

// Inline: the key's hash and the bucket walk, comparing the stored hash before the key.
inline void* HashFindU32(const HashTable* table, u32 key) {
    return HashScan(table, HashWord(key), [key](const void* element) {
        u32 k;
        __builtin_memcpy(&k, element, 4);
        return k == key;
    });
}
