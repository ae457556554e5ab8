/*
 * Exercises a hash table whose nodes are embedded in the caller's elements: hashing, bucket rings,
 * growth, lookups, removal and reuse after destruction. Small tests pin exact hashes and bucket
 * counts. HashModel applies the same adds and removals to a table and to a plain list, then
 * compares every view of the table with what the list predicts. The table links elements in place
 * and does not own them, so elements have to stay at their address and outlive the table or be
 * removed first. The death tests cover calls that end the process.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>
#include "Base/rtl/Hash.h"

namespace {

// The table is told only where node lies. HashFindU32 gets no offset for the key, so the position
// of key in the struct matters and should not be changed.
struct Item {
    u32 key;
    u32 payload;
    HashNode node;
};

struct Item16 {
    u8 key[16];
    HashNode node;
};

// Sets up a table of Items and takes it down at scope end. HashConstruct has to come before
// HashInitialize. The destructor also runs after a test has called HashDestroy itself, so
// destroying twice has to work.
class Table {
public:
    explicit Table(u32 buckets = 8) {
        HashConstruct(&t);
        HashInitialize(&t, HASH_NODE_OFFSET(Item, node), buckets);
    }
    ~Table() { HashDestroy(&t); }
    HashTable t;
};

// Lists a bucket's keys in ring order. The array entry itself is the ring's end mark, so an empty
// bucket is an entry whose next is itself.
std::vector<u32> BucketKeys(const HashTable& t, u32 bucket) {
    std::vector<u32> keys;
    const HashLink* ring = &t.buckets[bucket];
    for (const HashLink* l = ring->next; l != ring; l = l->next) {
        // Steps back from the link to the HashNode holding it, and on the next line from the node
        // to its Item.
        const char* node = reinterpret_cast<const char*>(l) - offsetof(HashNode, bucket);
        keys.push_back(reinterpret_cast<const Item*>(node - offsetof(Item, node))->key);
    }
    return keys;
}

// Adds, removes, re-adds and bucket changes against a plain insertion-ordered list, checking every
// view of the table: iteration, each bucket's ring, every lookup form and every equal-hash walk.
class HashModel {
public:
    explicit HashModel(u32 limit) {
        HashSetLimit(&m_tab.t, limit);
    }
    // Members are destroyed in reverse order, which would free m_items before m_tab. Destroying
    // the table here, while the elements still exist, keeps it from touching freed nodes.
    ~HashModel() { HashDestroy(&m_tab.t); }

    // The caller chooses the hash, which need not be HashWord(key). Removed elements stay in
    // m_items, so no address is reused while the model lives, and growing the vector moves only
    // the pointers, not the Items.
    void Add(u32 key, u32 hash) {
        m_items.push_back(std::make_unique<Item>());
        Item* e = m_items.back().get();
        e->key = key;
        e->payload = static_cast<u32>(m_items.size());
        HashAdd(&m_tab.t, e, hash);
        m_live.push_back(e);
    }
    // Removes about one in `every` of the live elements, keeping the rest in order.
    void RemoveEvery(std::mt19937& rng, u32 every) {
        for (size_t i = 0; i < m_live.size();) {
            // With every = 1 the remainder is always 0 and everything is removed. After an erase
            // the next element slides into position i, so i advances only when one is kept.
            if (rng() % every == 0) {
                HashRemove(&m_tab.t, m_live[i]);
                m_live.erase(m_live.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
    HashTable& Raw() { return m_tab.t; }

    // Compares the table with the model; step labels failures. Keys from 0 up to but excluding
    // keys are looked up, including ones never added. A failed ASSERT ends this check but not the
    // calling test.
    void Check(const char* step, u32 keys) const {
        const HashTable& t = m_tab.t;
        ASSERT_EQ(m_live.size(), HashCount(&t)) << step;
        std::vector<Item*> walked;
        for (void* e = HashFirst(&t); e; e = HashNext(&t, e))
            walked.push_back(static_cast<Item*>(e));
        ASSERT_EQ(m_live, walked) << step << ": iteration is insertion order";
        std::vector<std::vector<u32>> buckets(t.bucketCount);
        std::map<u32, std::vector<Item*>> byHash;
        std::map<u32, Item*> byKey;
        for (Item* e : m_live) {
            // Predicts the bucket from the stored hash: the bucket count is a power of two and
            // mask is one less, so the AND keeps the low bits.
            buckets[e->node.hash & t.mask].push_back(e->key);
            byHash[e->node.hash].push_back(e);
            // HashFindU32 searches under the key's word hash, so an element stored under another
            // hash must not be expected. emplace keeps an existing entry, which leaves the
            // earliest added duplicate as the answer.
            if (e->node.hash == HashWord(e->key)) byKey.emplace(e->key, e);
        }
        for (u32 b = 0; b < t.bucketCount; ++b)
            ASSERT_EQ(buckets[b], BucketKeys(t, b)) << step << ": bucket " << b;
        // Adds an empty expectation for the hashes of absent keys and leaves those already listed
        // alone, so walks that should find nothing are checked too.
        for (u32 key = 0; key < keys; ++key)
            byHash.emplace(HashWord(key), std::vector<Item*>{});
        for (const auto& [h, same] : byHash) {
            std::vector<Item*> got;
            // The walk yields elements whose full hash equals h, not all those that share the
            // bucket.
            for (void* e = HashBucketFirst(&t, h); e; e = HashBucketNext(&t, e))
                got.push_back(static_cast<Item*>(e));
            ASSERT_EQ(same, got) << step << ": walk of hash " << h;
        }
        for (u32 key = 0; key < keys; ++key) {
            auto it = byKey.find(key);
            Item* first = it == byKey.end() ? nullptr : it->second;
            ASSERT_EQ(first, HashFindU32(&t, key)) << step << ": key " << key;
        }
    }

private:
    Table m_tab;
    std::vector<std::unique_ptr<Item>> m_items;  // outlive the table
    std::vector<Item*> m_live;
};

}  // namespace

TEST(Hash, BytesStartValueAndOneByte) {
    const u32* T = HashGetTable();
    const u32 first[8] = {0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30,
                          0xC87EE224, 0x04BA0097, 0x791F0EAF, 0xA162D466};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(first[i], T[i]) << i;

    EXPECT_EQ(0x325D1EAEu, HashBytes(nullptr, 0));
    for (u32 b : {0x00u, 0x01u, 0x32u, 0x80u, 0xFFu}) {
        const u8 byte = u8(b);
        // For b = 0x32 the two table words cancel, which leaves 0x325D1EAE + 0x00C9747A =
        // 0x33269328.
        EXPECT_EQ(0x325D1EAEu + (T[0x32] ^ T[b] ^ 0x00C9747Au), HashBytes(&byte, 1)) << b;
    }

    // HashWord hashes the key's bytes in memory order.
    const u8 le[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(HashBytes(le, 4), HashWord(0x12345678));
    // The same four bytes in opposite order must hash differently: position counts, not just
    // content.
    EXPECT_NE(HashWord(1), HashWord(0x01000000));
    // Every first byte, and many keys, against the byte-serial definition.
    std::mt19937 rng(3);
    // The first 256 keys repeat one byte (5 gives 0x05050505), the next 256 vary only the top byte
    // (257 gives 0x01ABCDEF), and the rest are random with a fixed seed, so a failure repeats on
    // the next run.
    for (u32 i = 0; i < 20000; ++i) {
        const u32 key = i < 256 ? i * 0x01010101u : i < 512 ? (i - 256) << 24 | 0xABCDEF : static_cast<u32>(rng());
        u8 bytes[4];
        std::memcpy(bytes, &key, 4);
        ASSERT_EQ(HashBytes(bytes, 4), HashWord(key)) << key;
    }
}

// A one-byte hash differs between bytes only through T[b], so distinct words mean that no two
// single bytes share a hash. Sorting puts equal words side by side for adjacent_find.
TEST(Hash, TableWordsAreDistinct) {
    const u32* T = HashGetTable();
    std::vector<u32> words(T, T + 256);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words.end(), std::adjacent_find(words.begin(), words.end()));
}

// Requests are rounded up to a power of two with a minimum of 8, so 9 becomes 16 and 1000 becomes
// 1024. The mask depends on that: count - 1 has all low bits set only for a power of two.
TEST(Hash, InitializeRoundsTheBucketCount) {
    const struct {
        u32 asked, buckets;
    } cases[] = {{0, 8}, {1, 8}, {5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 1024}};
    for (auto c : cases) {
        Table tab(c.asked);
        EXPECT_EQ(c.buckets, tab.t.bucketCount) << c.asked;
        EXPECT_EQ(c.buckets - 1, tab.t.mask) << c.asked;
    }
}

TEST(Hash, FifthEntryInABucketDoublesTheBuckets) {
    // Declared before the table, so the table is destroyed first, while the elements it links
    // still exist.
    Item items[5];
    Table tab;
    for (u32 i = 0; i < 5; ++i) {
        items[i].key = i;
        HashAdd(&tab.t, &items[i], i * 8);  // all in bucket 0 of 8
        EXPECT_EQ(i < 4 ? 8u : 16u, tab.t.bucketCount) << i;
    }
    // Rebuilt in entry order: hashes 0, 16, 32 stay in bucket 0, 8 and 24 move to bucket 8.
    EXPECT_EQ((std::vector<u32>{0, 2, 4}), BucketKeys(tab.t, 0));
    EXPECT_EQ((std::vector<u32>{1, 3}), BucketKeys(tab.t, 8));
    EXPECT_EQ(5u, HashCount(&tab.t));
}

// Growth depends on the length of a single bucket, not on the total. Hashes 0 to 31 put exactly
// four entries into each of the 8 buckets, and a fifth in one of them would be needed to double.
TEST(Hash, EntriesSpreadOverBucketsNeverGrowTheTable) {
    Item items[32];
    Table tab;
    for (u32 i = 0; i < 32; ++i)
        HashAdd(&tab.t, &items[i], i);  // 4 per bucket
    EXPECT_EQ(8u, tab.t.bucketCount);
}

TEST(Hash, GrowsToTheLimitOnceAndThenNeverAgain) {
    Item items[12];
    Table tab;
    // Starts one doubling below the default limit of 1024. The fifth entry uses up that doubling,
    // and later entries only lengthen the bucket.
    HashSetBucketCount(&tab.t, 512);
    for (u32 i = 0; i < 12; ++i) {
        items[i].key = i;
        HashAdd(&tab.t, &items[i], i * 4096);  // bucket 0 under every mask here
        EXPECT_EQ(i < 4 ? 512u : 1024u, tab.t.bucketCount) << i;
    }
    // Multiples of 4096 have twelve zero low bits, so no mask up to 2047 can separate them.
    EXPECT_EQ(12u, BucketKeys(tab.t, 0).size());
    EXPECT_EQ(0, HashGrow(&tab.t, 0));

    HashSetLimit(&tab.t, 2048);
    // The return value tells whether the table grew: 0 at the limit above, 1 once the limit has
    // been raised.
    EXPECT_EQ(1, HashGrow(&tab.t, 0));
    EXPECT_EQ(2048u, tab.t.bucketCount);
}

TEST(Hash, LookupsByKeyShape) {
    std::vector<std::unique_ptr<Item>> items;  // outlives the table
    Table tab;
    for (u32 k = 0; k < 3000; ++k) {
        items.push_back(std::make_unique<Item>());
        // The multiplier is odd, so multiplication modulo 2^32 is one-to-one and the 3000 keys are
        // all different.
        items.back()->key = k * 2654435761u;
        items.back()->payload = k;
        HashAdd(&tab.t, items.back().get(), HashWord(items.back()->key));
    }
    for (u32 k = 0; k < 3000; ++k) {
        auto* hit = static_cast<Item*>(HashFindU32(&tab.t, k * 2654435761u));
        ASSERT_NE(nullptr, hit);
        EXPECT_EQ(k, hit->payload);
    }
    EXPECT_EQ(nullptr, HashFindU32(&tab.t, 7));
    // Growth ends at the default limit even though 3000 entries leave almost three per bucket on
    // average.
    EXPECT_EQ(1024u, tab.t.bucketCount);

    // Insertion order survives every rebuild.
    u32 expect = 0;
    for (auto* e = static_cast<Item*>(HashFirst(&tab.t)); e; e = static_cast<Item*>(HashNext(&tab.t, e)))
        EXPECT_EQ(expect++, e->payload);
    EXPECT_EQ(3000u, expect);

    // Removal: the others stay findable.
    for (u32 k = 0; k < 3000; k += 2)
        HashRemove(&tab.t, items[k].get());
    EXPECT_EQ(1500u, HashCount(&tab.t));
    for (u32 k = 0; k < 3000; ++k)
        EXPECT_EQ(k % 2 ? items[k].get() : nullptr, HashFindU32(&tab.t, k * 2654435761u)) << k;
}

// Long buckets (a table held at its bucket limit) against a plain model: every lookup finds the
// earliest added live element with the key, and a bucket walk sees equal hashes in insertion order,
// through duplicate keys, removals, re-adds, a raised limit and explicit bucket counts.
TEST(Hash, LongBucketsAgreeWithAPlainModel) {
    // A limit of 16 keeps the buckets long: 600 entries make about 37 in each.
    HashModel model(16);
    std::mt19937 rng(5);
    auto add = [&](u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 key = rng() % 300;  // many duplicates
            model.Add(key, HashWord(key));
        }
    };
    add(600);
    EXPECT_EQ(16u, model.Raw().bucketCount);
    model.Check("filled", 300);
    model.RemoveEvery(rng, 3);
    model.Check("removed", 300);
    add(200);
    model.Check("added again", 300);
    // An explicit count can also shrink the table. The rebuild must keep insertion order in every
    // ring, or the earliest duplicate would no longer be the one found.
    HashSetBucketCount(&model.Raw(), 8);
    model.Check("fewer buckets", 300);
    HashSetLimit(&model.Raw(), 1024);
    add(400);
    model.Check("raised limit", 300);
    model.RemoveEvery(rng, 2);
    HashSetBucketCount(&model.Raw(), 1024);
    model.Check("more buckets", 300);
}

TEST(Hash, EightAndSixteenByteKeys) {
    HashTable t;
    HashConstruct(&t);
    HashInitialize(&t, HASH_NODE_OFFSET(Item16, node), 8);
    Item16 a{}, b{}, c{};
    std::memset(a.key, 1, 16);
    std::memset(b.key, 1, 16);
    // With only the last byte different, a lookup that stopped comparing after 8 bytes could not
    // tell a from b.
    b.key[15] = 2;  // same first 8 bytes as a
    std::memset(c.key, 3, 16);
    for (Item16* e : {&a, &b, &c})
        HashAdd(&t, e, HashBytes(e->key, 16));
    EXPECT_EQ(&a, HashFindKeyBytes(&t, a.key, 16));
    EXPECT_EQ(&b, HashFindKeyBytes(&t, b.key, 16));
    u8 miss[16];
    std::memset(miss, 4, 16);
    EXPECT_EQ(nullptr, HashFindKeyBytes(&t, miss, 16));

    // The 8-byte form compares only the first two words.
    Item16 d{};
    std::memset(d.key, 9, 8);
    // Stored under the hash of the first 8 bytes, because the 8-byte lookup is given no more than
    // those and has to arrive at the same hash.
    HashAdd(&t, &d, HashBytes(d.key, 8));
    EXPECT_EQ(&d, HashFindKey8(&t, d.key));

    // Equal keys: the first added is found first; the generic walk sees both.
    Item16 a2 = a;
    // The copy carried over the links of a, which is in the table. They must be cleared before a2
    // is added as an element of its own.
    a2.node = HashNode{};
    HashAdd(&t, &a2, HashBytes(a2.key, 16));
    EXPECT_EQ(&a, HashFindKeyBytes(&t, a.key, 16));
    int seen = 0;
    // Equal hashes do not prove equal keys, so the walk leaves the comparison to the caller.
    for (void* e = HashBucketFirst(&t, HashBytes(a.key, 16)); e; e = HashBucketNext(&t, e))
        seen += std::memcmp(static_cast<Item16*>(e)->key, a.key, 16) == 0;
    EXPECT_EQ(2, seen);
    auto* found = HashFind<Item16>(&t, HashBytes(c.key, 16), [&](const Item16* e) { return e->key[0] == 3; });
    EXPECT_EQ(&c, found);
    HashDestroy(&t);
    EXPECT_EQ(nullptr, HashFindKeyBytes(&t, a.key, 16));
    EXPECT_EQ(nullptr, HashFirst(&t));
}

// After HashDestroy, HashInitialize alone revives the table, without another HashConstruct. The
// element is added again as it stands, so destroying must have left its node reusable.
TEST(Hash, DestroyedTableCanBeInitializedAgain) {
    Item a{};
    Table tab;
    HashAdd(&tab.t, &a, HashWord(0));
    HashDestroy(&tab.t);
    HashInitialize(&tab.t, HASH_NODE_OFFSET(Item, node), 32);
    EXPECT_EQ(32u, tab.t.bucketCount);
    HashAdd(&tab.t, &a, HashWord(0));
    EXPECT_EQ(&a, HashFindU32(&tab.t, 0));
}

// Bucket counts must be powers of two, which rules out 24, and 1 is refused although it is one.
// Adding needs buckets, initializing needs an empty table, and growing needs a valid bucket index:
// with 8 buckets, 0 to 7.
TEST(HashDeath, Misuse) {
    EXPECT_EXIT(
        {
            Table tab;
            HashSetBucketCount(&tab.t, 24);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Table tab;
            HashSetBucketCount(&tab.t, 1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Table tab;
            Item a{};
            HashAdd(&tab.t, &a, 0);
            HashDestroy(&tab.t);
            HashAdd(&tab.t, &a, 0);  // no buckets
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Table tab;
            Item a{};
            HashAdd(&tab.t, &a, 0);
            HashInitialize(&tab.t, HASH_NODE_OFFSET(Item, node), 8);  // not empty
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Table tab;
            HashGrow(&tab.t, 8);  // bucket outside the array
        },
        testing::ExitedWithCode(1), "");
}


// Hash shapes that stress the lookup index: its probe runs wrap past the end of the slot array
// (low bits all set), many entries share a hash with other keys, and stored hashes that are not the
// key's word hash are never found by key.
TEST(HashIndex, AgreesWithAPlainModel) {
    // Each hash function shapes the collisions. Salt 2 gives 0x2FFF in the wrapping case, which
    // under mask 63 is the last bucket, as for every other salt; key % 7 leaves seven hashes for
    // up to 600 keys; the last case stores about a quarter of the entries under a hash that
    // differs in one bit.
    const struct {
        const char* name;
        u32 limit;
        u32 (*hash)(u32 key, u32 salt);
    } cases[] = {
        {"word hash", 1u << 20, [](u32 key, u32) { return HashWord(key); }},
        {"word hash at the default limit", HASH_DEFAULT_LIMIT, [](u32 key, u32) { return HashWord(key); }},
        {"wrapping runs", 64, [](u32, u32 salt) { return salt << 12 | 0xFFF; }},
        {"few hashes", HASH_DEFAULT_LIMIT, [](u32 key, u32) { return key % 7; }},
        {"word hash or a stray one", 16,
         [](u32 key, u32 salt) { return salt % 4 ? HashWord(key) : HashWord(key) ^ 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HashModel model(c.limit);
        std::mt19937 rng(11);
        auto add = [&](u32 n, u32 keys) {
            for (u32 i = 0; i < n; ++i) {
                const u32 key = rng() % keys;
                // The salt is drawn even for cases that ignore it, so every case consumes the same
                // random sequence and sees the same keys and removals.
                model.Add(key, c.hash(key, rng() % 97));
            }
        };
        add(40, 60);
        model.Check("small", 60);
        add(2000, 600);
        model.Check("filled", 600);
        model.RemoveEvery(rng, 3);
        model.Check("removed", 600);
        add(700, 600);
        model.Check("added again", 600);
        HashSetBucketCount(&model.Raw(), 8);
        model.Check("fewer buckets", 600);
        model.RemoveEvery(rng, 2);
        // An explicit count above the table's limit is not a failed check: some cases here have
        // limits of 16 and 64.
        HashSetBucketCount(&model.Raw(), 2048);
        model.Check("more buckets", 600);
        // Removes every element, so the following steps test an emptied table and then its reuse.
        model.RemoveEvery(rng, 1);
        model.Check("emptied", 600);
        add(50, 60);
        model.Check("refilled", 60);
    }
}

TEST(HashIndex, DestroyLeavesNothingFindable) {
    Item items[3] = {{1, 0, {}}, {2, 0, {}}, {3, 0, {}}};
    Table tab;
    for (Item& e : items)
        HashAdd(&tab.t, &e, HashWord(e.key));
    HashDestroy(&tab.t);
    for (Item& e : items) {
        EXPECT_EQ(nullptr, HashFindU32(&tab.t, e.key));
        EXPECT_EQ(nullptr, HashBucketFirst(&tab.t, HashWord(e.key)));
    }
    EXPECT_EQ(0u, HashCount(&tab.t));
    HashInitialize(&tab.t, HASH_NODE_OFFSET(Item, node), 8);
    HashAdd(&tab.t, &items[1], HashWord(items[1].key));
    EXPECT_EQ(&items[1], HashFindU32(&tab.t, 2));
    // Item 1 was in the table before the destroy and is not added again; finding it would mean
    // that an old index entry survived.
    EXPECT_EQ(nullptr, HashFindU32(&tab.t, 1));
}
