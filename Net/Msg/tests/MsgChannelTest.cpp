// Channel registration, layout measurement and the channel's lifetime.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Net/Msg/MsgApi.h"
#include "Net/Msg/tests/MsgTestLayout.h"

namespace {

// Stands in as the handler wherever a table only has to register; these tests deliver no message,
// so it never runs. A receive entry still needs one, because BadRegistrations shows that a null
// handler fails the check.
i32 Accept(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

// One layout with its field limit. The death test reuses the type and leaves expected at 0, since
// its calls must exit before there is a result to compare.
struct MeasureCase {
    const char* name;
    std::vector<u32> layout;
    u32 limit;
    u32 expected;
};

// The result is the room that the decoded structure needs, starting with 4 bytes for the code.
// Small values take 4 bytes however few they carry: 4 + 4 + 4 = 12. Blocks take their exact length
// without padding: 4 + 20 + 3 = 27. A group is measured with one pass more than its maximum: a
// maximum of 3 over two 4-byte words gives 4 + 4 + 4 * 8 = 40.
TEST(MsgLayoutMeasure, SizesOfEveryFieldType) {
    // The limit bounds a single field and not the whole structure, so a 512-byte block passes
    // under a limit of 512 although the result is 516. A string's limit counts bytes: 2,048 units
    // of 2 bytes are exactly 4,096.
    const MeasureCase cases[] = {
        {"code only", {7}, 512, 4},
        {"group of 3 over two words", {1, W(12, 0, 3), W(0, 0, 0), W(0, 0, 0)}, 512, 40},
        {"word fields", {1, W(1, 0, 0), W(2, 0, 0), W(3, 0, 0)}, 512, 4 + 4 + 8 + 12},
        {"small values", {1, W(4, 0, 1), W(8, 0, 4)}, 512, 12},
        {"blocks", {1, W(5, 0, 20), W(9, 0, 3)}, 512, 27},
        {"counted array of u32", {1, W(11, 2, 10), W(6, 0, 0)}, 512, 4 + 4 + 40},
        {"string", {1, W(7, 1, 32)}, 512, 68},
        {"field at the limit", {1, W(5, 0, 512)}, 512, 516},
        {"string at the limit", {1, W(7, 1, 2048)}, 4096, 4100},
        {"group with an array",
         {1, W(0, 0, 0), W(12, 0, 2), W(11, 0, 8), W(10, 0, 0)},
         512,
         4 + 4 + 4 + 3 * (4 + 8)},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MsgLayoutMeasure(c.layout.data(), u32(c.layout.size()), c.limit), c.expected);
    }
}

// A failed check ends the process with exit code 1. EXPECT_EXIT runs the statement in a child
// process, so the loop goes on with the next case and the test's own state stays as it was.
TEST(MsgLayoutMeasureDeathTest, BrokenLayoutsAreFailedChecks) {
    // The bounds are hit by the smallest step that breaks them: a string of 258 units is 516
    // bytes, an array of 129 four-byte elements is 516 bytes, and a block of 513 is one byte over.
    // The structural cases need a count directly before its array, at most one group, and at least
    // one field inside the group.
    const MeasureCase cases[] = {
        {"odd string maximum", {1, W(7, 1, 5)}, 512, 0},
        {"string element not 2 bytes", {1, W(7, 0, 4)}, 512, 0},
        {"string over half the limit", {1, W(7, 1, 258)}, 512, 0},
        {"count followed by a word", {1, W(11, 0, 4), W(0, 0, 0)}, 512, 0},
        {"count as last word", {1, W(11, 0, 4)}, 512, 0},
        {"array without count", {1, W(6, 0, 4)}, 512, 0},
        {"two counts in a row", {1, W(11, 0, 4), W(11, 0, 4), W(6, 0, 0)}, 512, 0},
        {"two groups", {1, W(12, 0, 2), W(0, 0, 0), W(12, 0, 2), W(0, 0, 0)}, 512, 0},
        {"empty group", {1, W(0, 0, 0), W(12, 0, 2)}, 512, 0},
        {"group above 128", {1, W(12, 0, 129), W(0, 0, 0)}, 512, 0},
        {"small value of 5 bytes", {1, W(4, 0, 5)}, 512, 0},
        {"small value of 0 bytes", {1, W(8, 0, 0)}, 512, 0},
        {"block above the limit", {1, W(5, 0, 513)}, 512, 0},
        {"empty block", {1, W(9, 0, 0)}, 512, 0},
        {"array above the limit", {1, W(11, 2, 129), W(6, 0, 0)}, 512, 0},
        {"type 13", {1, W(13, 0, 1)}, 512, 0},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(MsgLayoutMeasure(c.layout.data(), u32(c.layout.size()), c.limit),
                    testing::ExitedWithCode(1), "");
    }
    EXPECT_EXIT(MsgLayoutMeasure(nullptr, 1, 512), testing::ExitedWithCode(1), "");
    const u32 code = 1;
    // The code itself is the first word, so a layout of zero words is refused even when the
    // pointer is valid.
    EXPECT_EXIT(MsgLayoutMeasure(&code, 0, 512), testing::ExitedWithCode(1), "");
}

// The last argument is true for sending. Side 0 sends and side 1 receives at most 512 bytes a
// field, and the opposite directions allow 4,096. Protocol numbers with bit 0x80 set get 4,096 in
// the two directions that are otherwise narrow.
TEST(MsgChannel, FieldLimitsBySide) {
    EXPECT_EQ(MsgChannelFieldLimit(0, 0, true), 512u);
    EXPECT_EQ(MsgChannelFieldLimit(0, 0, false), 4096u);
    EXPECT_EQ(MsgChannelFieldLimit(3, 1, true), 4096u);
    EXPECT_EQ(MsgChannelFieldLimit(3, 1, false), 512u);
    EXPECT_EQ(MsgChannelFieldLimit(0x80, 0, true), 4096u);
    EXPECT_EQ(MsgChannelFieldLimit(0x83, 1, false), 4096u);
}

// Codes 2..3 from one module and 7 from another share a channel; 4..6 stay a gap.
const u32 L2[] = {2, W(0, 0, 0)};
const u32 L3[] = {3, W(7, 1, 16)};
// The largest receive layout of the channel: 4 + 100 = 104 bytes, against 4 + 32 = 36 for code 3.
const u32 L7[] = {7, W(5, 0, 100)};

TEST(MsgChannel, DisjointRangesShareOneTable) {
    const MsgRecvEntry first[] = {{L2, 2, Accept}, {L3, 2, Accept}};
    const MsgRecvEntry second[] = {{L7, 2, Accept}};
    const MsgSendEntry send[] = {{L3, 2}};
    MsgChannelRegister(40, 0, send, 1, first, 2);
    MsgChannelRegister(40, 0, nullptr, 0, second, 1);
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(40, 0, &largest);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(largest, 104u);
    // A table is indexed by code, so its size is the highest code plus one: 7 + 1 for receiving, 3
    // + 1 for sending. The second registration had to extend the receive table without losing
    // codes 2 and 3.
    EXPECT_EQ(MsgChannelRecvTableSize(channel), 8u);
    EXPECT_EQ(MsgChannelSendTableSize(channel), 4u);
    EXPECT_NE(MsgChannelGetRecvEntry(channel, 2), nullptr);
    EXPECT_NE(MsgChannelGetRecvEntry(channel, 7), nullptr);
    // Receive codes come from the peer, so a lookup that finds nothing answers null and lets the
    // caller refuse the message.
    EXPECT_EQ(MsgChannelGetRecvEntry(channel, 5), nullptr);  // gap
    EXPECT_EQ(MsgChannelGetRecvEntry(channel, 8), nullptr);  // beyond the table
    EXPECT_EQ(MsgChannelGetRecvEntry(channel, 60000), nullptr);
    // This compares addresses, not words: the entry refers to the caller's own layout array, which
    // therefore has to outlive the channel.
    EXPECT_EQ(MsgChannelGetSendEntry(channel, 3)->layout, L3);
    // A missing send code is a mistake of the calling program, so both the hole at 2 and the code
    // past the table's end are failed checks instead of null.
    EXPECT_EXIT(MsgChannelGetSendEntry(channel, 2), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgChannelGetSendEntry(channel, 9), testing::ExitedWithCode(1), "");
    // Tables never change while a connection holds the channel.
    EXPECT_EXIT(MsgChannelRegister(40, 0, nullptr, 0, second, 0), testing::ExitedWithCode(1), "");
    MsgChannelRelease(channel);
    MsgChannelUnregister(40, 0);
    EXPECT_EQ(MsgChannelAcquire(40, 0, &largest), nullptr);
    // A failed acquire also resets the size, which still held 104 from the first call.
    EXPECT_EQ(largest, 0u);
}

TEST(MsgChannelDeathTest, BadRegistrations) {
    const MsgRecvEntry withHandler[] = {{L2, 2, Accept}};
    const MsgRecvEntry noHandler[] = {{L2, 2, nullptr}};
    const MsgRecvEntry emptyEntry[] = {{L2, 0, Accept}};
    const MsgSendEntry sendTwice[] = {{L2, 2}, {L2, 2}};
    EXPECT_EXIT(MsgChannelRegister(41, 0, nullptr, 0, noHandler, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgChannelRegister(41, 0, nullptr, 0, emptyEntry, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgChannelRegister(41, 0, sendTwice, 2, nullptr, 0), testing::ExitedWithCode(1), "");
    // Both registrations sit inside the statement because the child process has its own copy of
    // the registry. The parent never sees the first one, so protocol 41 is still free for the
    // calls at the end of the test.
    EXPECT_EXIT(
        {
            MsgChannelRegister(41, 0, nullptr, 0, withHandler, 1);
            MsgChannelRegister(41, 0, nullptr, 0, withHandler, 1);
        },
        testing::ExitedWithCode(1), "");
    // Over 8,192 bytes: a group of 128 passes over 64 bytes.
    const u32 big[] = {5, W(12, 0, 128), W(5, 0, 64)};
    // The measured size is 4 + 4 + 129 * 64 = 8,264, counting the extra pass. The 64-byte block is
    // well below the field limit, so it is the total that fails.
    const MsgRecvEntry bigEntry[] = {{big, 3, Accept}};
    EXPECT_EXIT(MsgChannelRegister(41, 0, nullptr, 0, bigEntry, 1), testing::ExitedWithCode(1), "");
    // The client packs at most 512 bytes a field, the server side accepts at most 512.
    const u32 wide[] = {6, W(5, 0, 1000)};
    const MsgSendEntry wideSend[] = {{wide, 2}};
    const MsgRecvEntry wideRecv[] = {{wide, 2, Accept}};
    EXPECT_EXIT(MsgChannelRegister(41, 0, wideSend, 1, nullptr, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MsgChannelRegister(41, 1, nullptr, 0, wideRecv, 1), testing::ExitedWithCode(1), "");
    // The same 1,000-byte field is accepted in the two wide directions, side 0 receiving and side
    // 1 sending.
    MsgChannelRegister(41, 0, nullptr, 0, wideRecv, 1);
    MsgChannelRegister(41, 1, wideSend, 1, nullptr, 0);
    // Each side of a protocol is a channel of its own, so both have to be unregistered.
    MsgChannelUnregister(41, 0);
    MsgChannelUnregister(41, 1);
}

TEST(MsgChannel, AcquireUnregisterReleaseKeepsTheChannelUntilRelease) {
    const MsgRecvEntry entries[] = {{L7, 2, Accept}};
    MsgChannelRegister(42, 1, nullptr, 0, entries, 1);
    MsgChannel* channel = MsgChannelAcquire(42, 1, nullptr);
    ASSERT_NE(channel, nullptr);
    // One reference belongs to the registry and one to this caller. Unregistering gives up the
    // first, so the count falls to 1 and the channel lives until the release.
    EXPECT_EQ(MsgChannelRefCount(channel), 2u);
    MsgChannelUnregister(42, 1);
    EXPECT_EQ(MsgChannelAcquire(42, 1, nullptr), nullptr);
    // Still usable by its holder.
    EXPECT_EQ(MsgChannelRefCount(channel), 1u);
    EXPECT_NE(MsgChannelGetRecvEntry(channel, 7), nullptr);
    MsgChannelRelease(channel);
    // A fresh registration makes a new channel.
    MsgChannelRegister(42, 1, nullptr, 0, entries, 1);
    MsgChannel* again = MsgChannelAcquire(42, 1, nullptr);
    ASSERT_NE(again, nullptr);
    // The count starts over at 2, so nothing is carried over from the released channel.
    EXPECT_EQ(MsgChannelRefCount(again), 2u);
    MsgChannelRelease(again);
    MsgChannelRegistryShutdown();
    EXPECT_EQ(MsgChannelAcquire(42, 1, nullptr), nullptr);
}

}  // namespace

namespace {

const u32 kModuleASend[] = {11};
const u32 kModuleARecv[] = {31, W(4, 0, 4), W(5, 0, 200)};
const u32 kModuleBSend[] = {8};
const u32 kModuleBRecv[] = {10, W(4, 0, 4)};

}  // namespace

TEST(MsgChannelRemovalDeathTest, AModuleTakesOutOnlyItsOwnEntries) {
    const MsgSendEntry sendA[] = {{kModuleASend, 1}};
    const MsgRecvEntry recvA[] = {{kModuleARecv, 3, Accept}};
    const MsgSendEntry sendB[] = {{kModuleBSend, 1}};
    const MsgRecvEntry recvB[] = {{kModuleBRecv, 2, Accept}};
    MsgChannelRegister(43, 0, sendA, 1, recvA, 1);
    MsgChannelRegister(43, 0, sendB, 1, recvB, 1);
    // An entry of the same code that another module registered is not this module's.
    const u32 otherLayout[] = {31, W(4, 0, 4), W(5, 0, 200)};
    // Same code and same words as module A's entry, but at another address. Removal matches the
    // layout pointer, so this call must leave code 31 in place, as the lookup below confirms.
    const MsgRecvEntry notMine[] = {{otherLayout, 3, Accept}};
    MsgChannelRemoveEntries(43, 0, nullptr, 0, notMine, 1);
    MsgChannelRemoveEntries(43, 0, sendB, 1, recvB, 1);
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(43, 0, &largest);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(largest, 4u + 4 + 200);
    EXPECT_NE(MsgChannelGetRecvEntry(channel, 31), nullptr);
    EXPECT_EQ(MsgChannelGetRecvEntry(channel, 10), nullptr);
    EXPECT_EQ(MsgChannelGetSendEntry(channel, 11)->layout, kModuleASend);
    EXPECT_EXIT(MsgChannelGetSendEntry(channel, 8), testing::ExitedWithCode(1), "");
    // Removal under a connection is misuse, like registration.
    EXPECT_EXIT(MsgChannelRemoveEntries(43, 0, sendA, 1, recvA, 1), testing::ExitedWithCode(1), "");
    MsgChannelRelease(channel);
    // The other module registers again after a restart; the largest size follows what is left.
    MsgChannelRegister(43, 0, sendB, 1, recvB, 1);
    // Now module A leaves and B stays. The size must shrink from 208 to B's 4 + 4 = 8, which needs
    // a new search over the remaining entries and not just a kept maximum.
    MsgChannelRemoveEntries(43, 0, sendA, 1, recvA, 1);
    channel = MsgChannelAcquire(43, 0, &largest);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(largest, 8u);
    MsgChannelRelease(channel);
    // The last module's removal unregisters the channel.
    MsgChannelRemoveEntries(43, 0, sendB, 1, recvB, 1);
    EXPECT_EQ(MsgChannelAcquire(43, 0, &largest), nullptr);
    MsgChannelRemoveEntries(43, 0, sendB, 1, recvB, 1);  // nothing left: no effect
}

// The handlers' reader: a count above the caller's room copies only the room, a copied text ends
// within its units whatever the field held, and nothing needs the structure aligned.
TEST(MsgFields, CopiesStayWithinTheirRoom) {
    // The count is what the structure claims, room is what the caller's array can hold, and
    // expected is the smaller of the two.
    struct Case {
        const char* name;
        u32 count, room, expected;
    };
    const Case cases[] = {
        {"below the room", 2, 4, 2},
        {"at the room", 4, 4, 4},
        {"above the room", 0xFFFFFFFF, 4, 4},
        {"empty", 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 bytes[1 + 4 * 7] = {};
        // Word 0 is a plain field, word 1 the count, and the elements start at word 2 with 11.
        // Five elements are present, so copying even one too many would show.
        const u32 words[7] = {9, c.count, 11, 12, 13, 14, 15};
        std::memcpy(bytes + 1, words, sizeof words);  // one byte off alignment
        const MsgFields f(bytes + 1);
        EXPECT_EQ(f[0], 9u);
        u32 out[4] = {0, 0, 0, 0};
        ASSERT_EQ(f.Array(1, c.room, out), c.expected);
        // Slots past the copied elements must keep their zero, which shows that the reader does
        // not clear or overrun the rest.
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(out[i], i < c.expected ? 11 + i : 0u);
    }
    const char16_t text[4] = {u'a', u'b', u'c', u'd'};  // no terminator in the field
    alignas(4) u8 bytes[4 + sizeof text];  // texts are read in place, as the unpacker leaves them
    std::memcpy(bytes + 4, text, sizeof text);
    char16_t out[4];
    // Field 1 begins at byte 4. With room for 4 units the copy keeps three characters and gives
    // the last unit to the terminator.
    MsgFields(bytes).Text(1, 4, out);
    EXPECT_EQ(std::u16string(out), u"abc");
    // The form without a buffer points into the structure, and its last unit is still the original
    // one, so ending the copy did not alter the field.
    EXPECT_EQ(MsgFields(bytes).Text(1)[3], u'd');
}
