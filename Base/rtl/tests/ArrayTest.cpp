/*
 * Exercises Array<T> and the BitArray functions that keep bits in the 32-bit words of such an
 * array. The capacity rule is tested first on its own through ArrayCalcCapacity, and the push test
 * then replays that rule to predict the capacities of a live array. Later tests compare contents
 * through ToVector after edits, using strings, list heads and nested arrays as elements for which
 * a plain copy of bytes may not be enough. Misuse is covered by death tests, where the statement
 * runs in a child process that must exit with code 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"

namespace {

// Copies the elements from begin to end, so a comparison checks the count as well as the values,
// and a failure prints the whole contents.
template <class T>
std::vector<T> ToVector(const Array<T>& a) {
    return std::vector<T>(a.begin(), a.end());
}

}  // namespace

TEST(ArrayCalcCapacity, GrowthRule) {
    // In the row 129, 100, 128 doubling would give 200, but one more step gives 228. The row
    // ending in 16 shows the upper limit: rounding 0xFFFFFFFF up to a multiple of 16 would need
    // 2^32, so the request itself is returned.
    struct Case {
        u32 required, capacity, step, expect, stepAfter;
    } cases[] = {
        {5, 0, 128, 5, 128},          // empty: exactly what is asked
        {200, 100, 128, 200, 128},    // at least double: as asked
        {129, 100, 128, 228, 128},    // one step more
        {60, 100, 64, 200, 64},       // below the step: double
        {150, 100, 64, 164, 64},      // below capacity + step: one step more
        {130, 100, 8, 136, 8},        // beyond capacity + step: rounded up to the step
        {1100, 1024, 64, 1152, 64},   // rounded; the step stays
        {1030, 1024, 64, 1152, 128},  // 16 steps large: the step doubles first
        {7, 4, 0, 8, 0},              // no step: doubling
        {9, 4, 0, 9, 0},
        {0xFFFFFFFF, 0x90000000, 16, 0xFFFFFFFF, 16},                  // never wraps
        {0x90000001, 0x90000000, 0xA0000000, 0x90000001, 0xA0000000},  // doubling past 32 bits
    };
    for (const Case& c : cases) {
        // The step is passed by address and can be changed by the call, so every row works on its
        // own copy and checks it afterwards. With capacity 1024 and step 64 a request for 1030
        // turns the step into 128 and yields 1024 + 128 = 1152.
        u32 step = c.step;
        EXPECT_EQ(c.expect, ArrayCalcCapacity(c.required, c.capacity, &step))
            << c.required << " " << c.capacity << " " << c.step;
        EXPECT_EQ(c.stepAfter, step) << c.required << " " << c.capacity << " " << c.step;
    }
}

// Compares the capacities seen during 100 pushes with those from calling the rule directly, which
// proves that Push grows only when full and stores the changed step back in the array.
TEST(Array, PushFollowsTheGrowthRule) {
    Array<u32> a(4);
    std::vector<u32> caps;
    for (u32 i = 0; i < 100; ++i) {
        a.Push(i);
        // Records a capacity only when it differs from the last one, so the list has one entry per
        // growth.
        if (caps.empty() || caps.back() != a.Capacity()) caps.push_back(a.Capacity());
    }
    // 1, then doubling while below the step, then rounded steps that double at 16 steps.
    u32 step = 4, cap = 0;
    std::vector<u32> expect;
    for (u32 n = 1; n <= 100; ++n) {
        // The rule is asked only when the count passes the capacity. Both cap and step carry over
        // to the next call, because each growth depends on the previous result.
        if (n > cap) {
            cap = ArrayCalcCapacity(n, cap, &step);
            expect.push_back(cap);
        }
    }
    EXPECT_EQ(expect, caps);
    EXPECT_EQ(step, a.Step());
    for (u32 i = 0; i < 100; ++i) ASSERT_EQ(i, a[i]);
}

TEST(Array, ResizeSetCountAndFree) {
    Array<u16> a;
    // The arguments are capacity, count and whether new elements are zeroed, so three of the ten
    // places are in use.
    a.Resize(10, 3, true);
    EXPECT_EQ(10u, a.Capacity());
    EXPECT_EQ((std::vector<u16>{0, 0, 0}), ToVector(a));
    a[1] = 7;
    // Shrinking the capacity keeps the leading elements: of 0, 7, 0 the first two remain.
    a.Resize(2, 2);
    EXPECT_EQ(2u, a.Capacity());
    EXPECT_EQ((std::vector<u16>{0, 7}), ToVector(a));
    // Only the elements added by the call are zeroed. The 7 at index 1 stays, while indices 2 to 4
    // read 0.
    a.SetCount(5, true);
    EXPECT_EQ((std::vector<u16>{0, 7, 0, 0, 0}), ToVector(a));
    a.Resize(0, 0);  // capacity 0 frees the storage
    EXPECT_EQ(nullptr, a.Data());
    EXPECT_EQ(0u, a.Capacity());

    a.Push(1);
    a.SetStep(32);
    // Free gives up storage and count but keeps the step, so a later push grows as configured.
    // Destroy below clears the step too.
    a.Free();
    EXPECT_EQ(nullptr, a.Data());
    EXPECT_EQ(0u, a.Count());
    EXPECT_EQ(32u, a.Step());
    a.Destroy();
    EXPECT_EQ(0u, a.Step());
}

TEST(Array, InsertRemoveMoveKeepOrder) {
    Array<int> a(8);
    const int start[] = {0, 1, 2, 3};
    a.Append(start, 4);
    const int mid[] = {10, 11};
    a.Insert(2, mid, 2);
    EXPECT_EQ((std::vector<int>{0, 1, 10, 11, 2, 3}), ToVector(a));
    // An index equal to the count is valid and appends: six elements are present, so 99 lands at
    // index 6.
    a.Insert(6, 99);
    a.Insert(0, -1);
    EXPECT_EQ((std::vector<int>{-1, 0, 1, 10, 11, 2, 3, 99}), ToVector(a));
    a.RemoveAt(0);
    // The first removal shifted everything down by one, so 99 is now at index 6 and not 7.
    a.RemoveAt(6);
    EXPECT_EQ((std::vector<int>{0, 1, 10, 11, 2, 3}), ToVector(a));
    // The last element fills the hole instead of shifting the tail: 3 moves from index 5 to index
    // 1. It is cheaper but does not keep the order.
    a.RemoveAtSwap(1);
    EXPECT_EQ((std::vector<int>{0, 3, 10, 11, 2}), ToVector(a));
    // The arguments are target, source and length. Elements 2 to 4 (10, 11, 2) go to 0 to 2, and
    // the count stays at five. Copying from the back would overwrite index 2 before it was read.
    a.Move(0, 2, 3);  // overlapping runs
    EXPECT_EQ((std::vector<int>{10, 11, 2, 11, 2}), ToVector(a));
    // The opposite overlap: 10, 11, 2 go to indices 2 to 4. Copying from the front would overwrite
    // index 2 with 10 first and then end in 10 instead of 2.
    a.Move(2, 0, 3);
    EXPECT_EQ((std::vector<int>{10, 11, 10, 11, 2}), ToVector(a));
    a.Pop();
    EXPECT_EQ(11, a.Last());
    a.Truncate(1);
    EXPECT_EQ((std::vector<int>{10}), ToVector(a));
    // Add returns a reference to the new last element. The second call shows that such an element
    // starts at 0 when nothing is assigned.
    a.Add() = 5;
    EXPECT_EQ(0, a.Add());
    EXPECT_EQ((std::vector<int>{10, 5, 0}), ToVector(a));
}

TEST(Array, PushOfOwnElementWhileGrowing) {
    Array<std::string> a;
    // The first push gives a capacity of 1, so the pushes that follow have to grow the storage
    // several times. A hundred characters exceed the usual in-object buffer of a string, so each
    // element owns heap memory.
    a.Push(std::string(100, 'x'));
    for (int i = 0; i < 20; ++i) a.Push(a[0]);  // the source lives in the storage that moves
    for (const std::string& s : a) EXPECT_EQ(std::string(100, 'x'), s);
}

TEST(Array, CopyAndMove) {
    Array<std::string> a(16);
    for (int i = 0; i < 5; ++i) a.Push(std::string(40, char('a' + i)));
    Array<std::string> b(a);
    // The copy takes the step but not spare room, although the source has grown in steps of 16.
    EXPECT_EQ(5u, b.Capacity());  // exactly the source's count
    EXPECT_EQ(16u, b.Step());
    EXPECT_EQ(ToVector(a), ToVector(b));
    // Writing to the copy must leave the source alone, which shows that the strings are copied and
    // not shared.
    b[0] = "changed";
    EXPECT_EQ(std::string(40, 'a'), a[0]);

    Array<std::string> c;
    c = a;
    EXPECT_EQ(ToVector(a), ToVector(c));
    // Moving hands over the storage: the source is left with no elements and a null data pointer,
    // and the contents appear in the target.
    Array<std::string> d(std::move(c));
    EXPECT_EQ(0u, c.Count());
    EXPECT_EQ(nullptr, c.Data());
    EXPECT_EQ(ToVector(a), ToVector(d));
    // Elements that own memory survive growth, insertion and removal (the sanitizer checks frees).
    d.Insert(1, std::string(50, 'z'));
    d.RemoveAt(3);
    // No zeroing is requested here, yet the new strings must still be constructed, as the empty
    // string at index 39 shows.
    d.SetCount(40);
    EXPECT_EQ("", d[39]);
    // Drops 38 strings and keeps the first two. Index 1 is the inserted run of z, since the
    // removal at index 3 came after it.
    d.Resize(2, 2);
    EXPECT_EQ(std::string(50, 'z'), d[1]);
}

namespace {

// A list node with its link embedded. The heads find the link through its offset within the item,
// so list calls take the item and not the link.
struct Item {
    int value;
    ListLink link;
};

}  // namespace

TEST(Array, ArraysOfListHeadsEmptyOldHeadsWhenMoved) {
    Array<ListHead> buckets;
    buckets.SetCount(2);
    for (ListHead& h : buckets) {
        EXPECT_TRUE(ListIsEmpty(&h));
        // The offset has to be set before the first item is linked, because the head uses it to
        // get from an item to its link.
        ListSetOffset(&h, LIST_OFFSET(Item, link));
    }
    // Declared after buckets, so the items are destroyed first. The Free at the end of the test
    // unlinks the last one while both still exist.
    Item items[3] = {};
    for (Item& it : items) {
        ListInitOffset(&it.link, LIST_OFFSET(Item, link));
        ListNodeLink(&buckets[1], &it, LIST_LINK_BEFORE, nullptr);
    }
    buckets.Resize(64, 64);  // storage moves: nodes are left unlinked for the owner to relink
    EXPECT_TRUE(ListIsEmpty(&buckets[1]));
    // The move empties the old head but carries its offset along, so relinking needs no new setup.
    EXPECT_EQ(LIST_OFFSET(Item, link), buckets[1].offset);
    for (Item& it : items) EXPECT_FALSE(ListIsLinked(&it.link));
    EXPECT_EQ(LIST_OFFSET_UNSET, buckets[63].offset);  // new heads are empty, offset unset
    ListSetOffset(&buckets[63], LIST_OFFSET(Item, link));
    ListNodeLink(&buckets[63], &items[0], LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(&items[0], ListFirst(&buckets[63]));
    buckets.Free();  // unlinks what is left
    EXPECT_FALSE(ListIsLinked(&items[0].link));
}

TEST(Array, ArraysOfArrays) {
    Array<Array<int>> outer;
    outer.SetCount(3);
    for (const Array<int>& inner : outer) {
        // A step of 64 shows that SetCount constructed the inner arrays. Zeroed memory would give
        // a step of 0.
        EXPECT_EQ(64u, inner.Step());
        EXPECT_EQ(0u, inner.Count());
    }
    for (int i = 0; i < 100; ++i) outer[1].Push(i);
    // The inner array at index 1 holds 100 numbers at this point, and its count and last element
    // must be intact after the move.
    outer.Resize(500, 500);  // moves the inner arrays word for word
    EXPECT_EQ(100u, outer[1].Count());
    EXPECT_EQ(99, outer[1][99]);
    outer.Truncate(1);  // frees the inner arrays beyond
}

TEST(Array, StaticArrayNeedsNoConstruction) {
    // constinit makes the compiler reject the line unless the constructor can run at compile time,
    // so the array is usable before any dynamic initialization.
    static constinit Array<char> s_text(256);
    s_text.Append("abc", 3);
    EXPECT_EQ(3u, s_text.Count());
    s_text.Free();
}

// Each row is one misuse that must end the process. The lambdas capture nothing, so they convert
// to plain function pointers.
TEST(ArrayDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"read at the count",
         [] {
             Array<int> a;
             a.SetCount(3, true);
             // The const reference selects the const form of the index operator. The next row
             // covers the writable one.
             const Array<int>& c = a;
             (void)c[3];
         }},
        {"write at the count",
         [] {
             Array<int> a;
             a.SetCount(3, true);
             a[3] = 1;
         }},
        {"last of empty",
         [] {
             Array<int> a;
             (void)a.Last();
         }},
        {"pop of empty",
         [] {
             Array<int> a;
             a.Pop();
         }},
        {"remove at the count",
         [] {
             Array<int> a;
             a.Push(1);
             a.RemoveAt(1);
         }},
        {"truncate above the count",
         [] {
             Array<int> a;
             // Truncate can only shorten: a count of 1 is refused when the array holds 0.
             a.Truncate(1);
         }},
        {"insert beyond the count",
         [] {
             Array<int> a;
             int v = 1;
             a.Insert(1, &v, 1);
         }},
        {"insert from its own storage",
         [] {
             Array<int> a;
             a.SetCount(4, true);
             // A run taken from the array itself is refused, unlike the single element in the push
             // test above.
             a.Insert(0, a.Data(), 2);
         }},
        {"move source outside the count",
         [] {
             Array<int> a;
             a.SetCount(4, true);
             // The source would be elements 2 to 4, and with a count of 4 the last valid index is
             // 3.
             a.Move(0, 2, 3);
         }},
        {"move target outside the count",
         [] {
             Array<int> a;
             a.SetCount(4, true);
             a.Move(2, 0, 3);
         }},
        {"capacity below the count",
         [] {
             Array<int> a;
             a.SetCount(4, true);
             a.Resize(2, 4);
         }},
        {"storage over the size limit",
         [] {
             Array<u64> a;
             // 0x10000000 elements of 8 bytes come to 0x80000000 bytes.
             a.Reserve(0x10000000);
         }},
    };
    // The empty pattern accepts any error output, so only the exit code is tested and the name
    // tells which row failed. A misuse that goes unnoticed returns from the lambda, which also
    // fails the test.
    for (const Case& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
}

// ---- Bit arrays -----------------------------------------------------------------------------------

TEST(BitArray, SetFindAndTrim) {
    BitArray bits;
    EXPECT_EQ(-1, BitArrayFindSet(bits, 0, ~0u));
    BitArraySetBit(&bits, 40, true);
    EXPECT_EQ(2u, bits.Count());
    EXPECT_EQ(40, BitArrayFindSet(bits, 0, ~0u));
    // The search starts at a word index, and the mask applies to that first word. Bit 40 is bit 8
    // of word 1, so a mask from bit 8 upward finds it and one from bit 9 upward does not.
    EXPECT_EQ(40, BitArrayFindSet(bits, 1, ~0u << 8));
    EXPECT_EQ(-1, BitArrayFindSet(bits, 1, ~0u << 9));
    EXPECT_TRUE(BitArrayGetBit(bits, 40));
    EXPECT_FALSE(BitArrayGetBit(bits, 4000));  // beyond the words: clear
    BitArraySetBit(&bits, 3, true);
    BitArraySetBit(&bits, 40, false);
    EXPECT_EQ(1u, bits.Count());  // trailing zero word dropped
    BitArraySetBit(&bits, 3, false);
    EXPECT_EQ(0u, bits.Count());
    BitArraySetBit(&bits, 1000, false);  // clearing never grows
    EXPECT_EQ(0u, bits.Count());
}

TEST(BitArray, FindClear) {
    BitArray bits;
    // Bits beyond the stored words read as clear but are not reported by this search, so an empty
    // array gives -1.
    EXPECT_EQ(-1, BitArrayFindClear(bits, 0, ~0u));
    bits.Push(0xFFFFFFFF);
    bits.Push(0x0000FFFF);
    // Word 0 is full and word 1 has its low 16 bits set, so the first clear bit is 32 + 16 = 48.
    EXPECT_EQ(48, BitArrayFindClear(bits, 0, ~0u));
    bits[0] = 0xFFFFFFF7;
    EXPECT_EQ(3, BitArrayFindClear(bits, 0, ~0u));
    EXPECT_EQ(48, BitArrayFindClear(bits, 0, ~0u << 4));
    bits[1] = 0xFFFFFFFF;
    // The search begins at word 1 and does not wrap around, so the clear bit 3 in word 0 stays
    // unreported.
    EXPECT_EQ(-1, BitArrayFindClear(bits, 1, ~0u));
}

TEST(BitArray, FieldsAcrossWords) {
    BitArray bits;
    struct Case {
        u32 position, width, value;
    } cases[] = {{0, 1, 1}, {30, 8, 0xA5}, {64, 32, 0xDEADBEEF}, {95, 2, 3}, {127, 1, 0}};
    for (const Case& c : cases) {
        // The field at 30 splits: its low two bits fill bits 30 and 31 of word 0, and the rest,
        // 0xA5 >> 2 = 0x29, starts word 1. The field at 95 likewise covers the top bit of word 2
        // and the lowest bit of word 3.
        BitArraySetField(&bits, c.position, c.width, c.value);
        EXPECT_EQ(c.value, BitArrayGetField(bits, c.position, c.width)) << c.position;
    }
    EXPECT_EQ(1u, BitArrayGetField(bits, 0, 1));
    EXPECT_EQ(0xA5u, BitArrayGetField(bits, 30, 8));
    EXPECT_EQ(0xA5u >> 2, bits[1]);  // the field's high bits went into word 1
    EXPECT_EQ(4u, bits.Count());
    BitArraySetField(&bits, 64, 32, 0);
    // Bit 96 is the last one set in word 3. While it was set the zeroed word 2 could not be
    // trimmed; now both go, and word 1 with 0x29 becomes the last.
    BitArraySetField(&bits, 96, 1, 0);
    EXPECT_EQ(2u, bits.Count());  // cleared top words trimmed
}

TEST(BitArray, SetBytesAndOr) {
    BitArray bits;
    const u8 bytes[] = {0x01, 0x00, 0x00, 0x80, 0x02};
    // The bytes fill words from the low end: 01 00 00 80 becomes 0x80000001, and the fifth byte
    // starts word 1.
    BitArraySetBytes(&bits, bytes, 5);
    EXPECT_EQ((std::vector<u32>{0x80000001, 0x02}), ToVector(bits));
    const u8 zero[] = {0, 0, 0, 0, 0};
    BitArraySetBytes(&bits, zero, 5);
    EXPECT_EQ(0u, bits.Count());
    // Fewer bytes than the array held: no earlier bit survives past them, in their word or after.
    const struct {
        u32 n;
        std::vector<u32> words;
    } shorter[] = {
        {0, {}}, {1, {0x07}}, {3, {0x060707}}, {4, {0x05060707}}, {6, {0x05060707, 0x0707}},
    };
    const u8 sevens[] = {0x07, 0x07, 0x06, 0x05, 0x07, 0x07};
    const u8 full[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& c : shorter) {
        // Setting three full words before every row makes leftovers visible. With n = 1 the result
        // must be 0x07, not 0xFFFFFF07.
        BitArraySetBytes(&bits, full, sizeof(full));
        BitArraySetBytes(&bits, sevens, c.n);
        EXPECT_EQ(c.words, ToVector(bits)) << c.n;
    }

    BitArray a, b;
    BitArraySetBit(&a, 1, true);
    BitArraySetBit(&b, 33, true);
    BitArraySetBit(&b, 1, true);
    // The target has one word and the source two, so it has to grow to take bit 33, which is bit 1
    // of word 1.
    BitArrayOr(&a, b);
    EXPECT_EQ((std::vector<u32>{0x2, 0x2}), ToVector(a));
}

TEST(BitArrayDeathTest, FieldMisuse) {
    // Four bits hold at most 15, so 16 is refused rather than cut down to fit.
    EXPECT_EXIT(
        {
            BitArray b;
            BitArraySetField(&b, 0, 4, 16);
        },
        ::testing::ExitedWithCode(1), "");
    // A field needs at least one bit.
    EXPECT_EXIT(
        {
            BitArray b;
            BitArraySetField(&b, 0, 0, 0);
        },
        ::testing::ExitedWithCode(1), "");
    // A value is 32 bits wide, so 33 is the first width too large.
    EXPECT_EXIT(
        {
            BitArray b;
            BitArraySetField(&b, 0, 33, 0);
        },
        ::testing::ExitedWithCode(1), "");
}
