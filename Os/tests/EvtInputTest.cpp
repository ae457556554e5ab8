/*
 * Feeds input records, and in the later tests injected window messages, through the input
 * translation and checks the events that arrive in a queue. Feed translates its records into the
 * fixture's queue, and Read then drains it, applying events to the delivered state that
 * EvtKeyIsDown and EvtMouseButtonDown answer from. The translation keeps held keys and buttons,
 * window size, last position and captured button between records, so the order of records in a
 * test matters. A window size has to be fed before positions mean anything. The later tests follow
 * the whole path from a platform window through the pump and the event worker to a task's
 * handlers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/EvtQueue.h"
#include "Os/ExeIo.h"
#include "Os/OsInput.h"
#include "Os/tests/ExeTestReport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// A copy of one queued event. W and F read little-endian word `i`, so W(4) is bytes 16 to 19.
// Neither checks the length, so tests compare the size first where it is in doubt.
struct Ev {
    u32 group;
    std::vector<u8> bytes;
    u32 W(u32 i) const { return LeRead32(bytes.data() + 4 * i); }
    float F(u32 i) const { return LeReadF32(bytes.data() + 4 * i); }
};

// Key codes, buttons, characters and wheel steps travel in `value`, which is why most calls pass
// two zeros for the position first. A `block` is handed over with the record and is freed by the
// translation, not by the test.
OsInputRecord Rec(u32 kind, i32 x = 0, i32 y = 0, u32 value = 0, u32 extra = 0, void* block = nullptr) {
    return {kind, x, y, value, extra, block};
}

// Messages the input layer accepts end here with 0, and the others get the platform's default
// handling. Destroy is answered before either can see it.
u32 WindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    if (message == PLAT_WM_DESTROY) return 0;
    if (OsInputPushMessage(window, message, first, second)) return 0;
    return PlatDefWindowProc(window, message, first, second);
}

class EvtInputTest : public testing::Test {
protected:
    void SetUp() override {
        PlatResetForTest();
        OsInputResetForTest();
        EvtOsResetForTest();
        EvtQueueInit(&queue);
    }
    // Drains what a test left behind while the queue still exists, then clears the same state as
    // SetUp, so held keys or a capture cannot leak into the next test.
    void TearDown() override {
        Read();
        EvtQueueDestroy(&queue);
        OsInputResetForTest();
        EvtOsResetForTest();
        PlatResetForTest();
    }

    // Takes every queued event; with `deliver` the delivered state follows them as the event system
    // would make it.
    std::vector<Ev> Read(bool deliver = true) {
        std::vector<Ev> out;
        EvtQueueReader reader;
        EvtQueueReadBegin(&queue, &reader);
        u32 group, size;
        bool live;
        // Null marks the end of the queue. An event without payload still gives a non-null
        // pointer, so notices of size 0 are collected too.
        while (const void* p = EvtQueueNext(&reader, &group, &size, &live)) {
            if (deliver) EvtInputStateUpdate(group, size, p);
            const u8* b = static_cast<const u8*>(p);
            // The bytes are copied because the pointer leads into the queue's own memory, which
            // may be reused once the read has ended.
            out.push_back({group, std::vector<u8>(b, b + size)});
        }
        EvtQueueReadEnd(&reader);
        return out;
    }
    std::vector<Ev> Feed(std::initializer_list<OsInputRecord> records) {
        // The loop copies each record because the translation takes a non-const pointer. All
        // records are translated before anything is read, so the delivered state changes only
        // after the last of them.
        for (OsInputRecord r : records) EvtOsTranslate(&r, &queue);
        return Read();
    }
    static std::vector<u32> Groups(const std::vector<Ev>& events) {
        std::vector<u32> g;
        for (const Ev& e : events) g.push_back(e.group);
        return g;
    }
    // Also takes the size event out of the queue, so the next Feed returns just what its own
    // records caused.
    void Size(i32 w, i32 h) { Feed({Rec(OS_INPUT_WINDOW_SIZED, w, h)}); }

    EvtQueue queue;
};

// ---- Keys -------------------------------------------------------------------------------------------------

TEST_F(EvtInputTest, KeyUpWithoutKeyDownIsDroppedExceptPrintScreen) {
    EXPECT_TRUE(Feed({Rec(OS_INPUT_KEY_UP, 0, 0, 65)}).empty());
    const auto events = Feed({Rec(OS_INPUT_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN)});
    // A single up record makes a down and an up event, both with code 16. The delivered state goes
    // down and up again within the same read, so the key does not stay held.
    ASSERT_EQ(Groups(events), (std::vector<u32>{20, 21}));
    EXPECT_EQ(events[0].W(0), 16u);
    EXPECT_EQ(events[1].W(0), 16u);
    EXPECT_FALSE(EvtKeyIsDown(16));
}

TEST_F(EvtInputTest, KeyPayloadsCarryRepeatAndTheButtonKeyBits) {
    // The record's `extra` comes through unchanged as word 1, and word 2 holds the bits of the
    // held modifier keys. Key 65 adds no bit there, so its own event still shows 4, from Shift
    // alone.
    auto events = Feed({Rec(OS_INPUT_KEY_DOWN, 0, 0, OS_KEY_SHIFT), Rec(OS_INPUT_KEY_DOWN, 0, 0, 65, 0x4000),
                        Rec(OS_INPUT_CHAR, 0, 0, 'A', 0)});
    ASSERT_EQ(Groups(events), (std::vector<u32>{20, 20, 3}));
    for (const Ev& e : events) EXPECT_EQ(e.bytes.size(), 12u);
    EXPECT_EQ(events[0].W(2), 4u);  // Shift is key 2: bit 2
    EXPECT_EQ(events[1].W(0), 65u);
    EXPECT_EQ(events[1].W(1), 0x4000u);
    EXPECT_EQ(events[1].W(2), 4u);
    EXPECT_EQ(events[2].W(0), u32{'A'});
    EXPECT_TRUE(EvtKeyIsDown(OS_KEY_SHIFT));
    EXPECT_TRUE(EvtKeyIsDown(65));
    events = Feed({Rec(OS_INPUT_KEY_UP, 0, 0, OS_KEY_SHIFT)});
    ASSERT_EQ(events.size(), 1u);
    // The bits describe the state after the change: with Shift released word 2 is 0, although key
    // 65 is still down.
    EXPECT_EQ(events[0].W(2), 0u);
    EXPECT_FALSE(EvtKeyIsDown(OS_KEY_SHIFT));
    // Codes outside the key range never reach the bit arrays.
    EXPECT_TRUE(Feed({Rec(OS_INPUT_KEY_DOWN, 0, 0, 117), Rec(OS_INPUT_KEY_UP, 0, 0, 5000)}).empty());
}

TEST_F(EvtInputTest, LosingActivationReleasesEveryKeyButNoButton) {
    Size(100, 100);
    Feed({Rec(OS_INPUT_KEY_DOWN, 0, 0, 1), Rec(OS_INPUT_KEY_DOWN, 0, 0, 70),
          Rec(OS_INPUT_BUTTON_DOWN, 10, 10, 0)});
    // Gaining activation (value 1) releases nothing; the release belongs to value 0.
    EXPECT_TRUE(Feed({Rec(OS_INPUT_ACTIVATE, 0, 0, 1)}).empty());
    const auto events = Feed({Rec(OS_INPUT_ACTIVATE, 0, 0, 0)});
    // The key-up records for 1 and 70 may never arrive once the window is inactive, so the
    // translation makes both events itself. The button stays held and its own release below still
    // gives an event.
    ASSERT_EQ(Groups(events), (std::vector<u32>{21, 21}));
    EXPECT_EQ(events[0].W(0), 1u);
    EXPECT_EQ(events[1].W(0), 70u);
    EXPECT_FALSE(EvtKeyIsDown(1));
    EXPECT_FALSE(EvtKeyIsDown(70));
    EXPECT_TRUE(EvtMouseButtonDown(0));
    EXPECT_TRUE(Feed({Rec(OS_INPUT_KEY_UP, 0, 0, 70)}).empty());  // already released
    EXPECT_EQ(Groups(Feed({Rec(OS_INPUT_BUTTON_UP, 10, 10, 0)})), (std::vector<u32>{27}));
}

// ---- Mouse ------------------------------------------------------------------------------------------------

TEST_F(EvtInputTest, PositionsAreNormalisedWithYUpward) {
    Size(200, 100);
    // x is 50/200 = 0.25. y is turned over, 1 - 25/100 = 0.75, because window rows count downward.
    // The mouse payload is six words with the position in words 2 and 3.
    auto events = Feed({Rec(OS_INPUT_MOUSE_MOVE, 50, 25)});
    ASSERT_EQ(Groups(events), (std::vector<u32>{26}));
    EXPECT_EQ(events[0].bytes.size(), 24u);
    EXPECT_EQ(events[0].F(2), 0.25f);
    EXPECT_EQ(events[0].F(3), 0.75f);
    // The same normalised position again says nothing.
    EXPECT_TRUE(Feed({Rec(OS_INPUT_MOUSE_MOVE, 50, 25)}).empty());
    // Row 0 is the top edge and gives y = 1. The fourth argument marks the double click and
    // arrives as word 1.
    events = Feed({Rec(OS_INPUT_BUTTON_DOWN, 100, 0, 2, 1)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].W(0), 2u);
    EXPECT_EQ(events[0].W(1), 1u);  // double click
    EXPECT_EQ(events[0].F(2), 0.5f);
    EXPECT_EQ(events[0].F(3), 1.0f);
    EXPECT_EQ(events[0].W(4), 4u);                                      // held: button 2
    EXPECT_TRUE(Feed({Rec(OS_INPUT_BUTTON_DOWN, 100, 0, 2)}).empty());  // already held
    // The wheel step is signed but travels in an unsigned field, so it is cast on the way in and
    // again when checked. Row 100 of 100 gives y = 0.
    events = Feed({Rec(OS_INPUT_WHEEL, 0, 100, static_cast<u32>(-120))});
    ASSERT_EQ(Groups(events), (std::vector<u32>{28}));
    EXPECT_EQ(static_cast<i32>(events[0].W(0)), -120);
    EXPECT_EQ(events[0].F(3), 0.0f);
    i32 w, h;
    EvtGetWindowSize(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
}

// There is nothing to divide by here, so both coordinates become 0; y is not turned over to 1.
// Moves are compared after normalising, so a different pixel position counts as no move.
TEST_F(EvtInputTest, ZeroSizedWindowGivesPositionsZero) {
    Size(0, 0);
    auto events = Feed({Rec(OS_INPUT_BUTTON_DOWN, 40, 30, 0)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].F(2), 0.0f);
    EXPECT_EQ(events[0].F(3), 0.0f);
    EXPECT_TRUE(Feed({Rec(OS_INPUT_MOUSE_MOVE, 70, 90)}).empty());  // still (0, 0)
}

TEST_F(EvtInputTest, LosingCaptureReleasesEveryHeldButton) {
    Size(10, 10);
    EXPECT_TRUE(Feed({Rec(OS_INPUT_CAPTURE_LOST)}).empty());
    Feed({Rec(OS_INPUT_BUTTON_DOWN, 1, 1, 0), Rec(OS_INPUT_BUTTON_DOWN, 1, 1, 2),
          Rec(OS_INPUT_BUTTON_DOWN, 1, 1, 4)});
    const auto events = Feed({Rec(OS_INPUT_CAPTURE_LOST)});
    ASSERT_EQ(Groups(events), (std::vector<u32>{27, 27, 27}));
    const u32 buttons[] = {0, 2, 4};
    // The three buttons make the mask 0x15. Each event carries the mask after its own release:
    // without button 0 it is 0x14, without button 2 it is 0x10, and without button 4 it is 0.
    const u32 heldAfter[] = {0x14, 0x10, 0};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].W(0), buttons[i]);
        EXPECT_EQ(events[i].W(4), heldAfter[i]);
    }
    for (u32 b = 0; b < OS_MOUSE_BUTTONS; ++b) EXPECT_FALSE(EvtMouseButtonDown(b));
}

TEST_F(EvtInputTest, RelativeModeWhileACapturedButtonIsHeld) {
    Size(200, 100);
    // Capturing needs the button to be held already, so the press comes first. It also sets the
    // position that relative moves must leave alone.
    Feed({Rec(OS_INPUT_BUTTON_DOWN, 50, 50, 0)});
    EvtCaptureMouse(&queue, 0);
    auto events = Read();
    ASSERT_EQ(Groups(events), (std::vector<u32>{5}));
    // Event 5 announces the change of mouse mode: word 0 is 0 on entering relative mode and 1 on
    // leaving it.
    EXPECT_EQ(events[0].W(0), 0u);
    EXPECT_TRUE(OsInputIsRelativeMode());
    // The captured button is kept as a mask, so button 0 reads as 1 and no capture reads as 0.
    EXPECT_EQ(EvtOsGetCapturedForTest(), 1u);
    // Moves report offsets relative to the window, y downward negated, position kept.
    events = Feed({Rec(OS_INPUT_MOUSE_MOVE, 10, -20)});
    ASSERT_EQ(Groups(events), (std::vector<u32>{23}));
    // 10/200 = 0.05, and -20 rows of 100 become +0.2. Values like these are distances, so they
    // must not overwrite the stored position, which stays at 50/200 = 0.25.
    EXPECT_EQ(events[0].F(2), 0.05f);
    EXPECT_EQ(events[0].F(3), 0.2f);
    float x, y;
    EvtOsGetPositionForTest(&x, &y);
    EXPECT_EQ(x, 0.25f);
    // Another button goes down while captured: x is infinite.
    events = Feed({Rec(OS_INPUT_BUTTON_DOWN, 5, 5, 2)});
    ASSERT_EQ(events.size(), 1u);
    // There is no cursor position in relative mode, and infinity marks that, since no real
    // position can have this value.
    EXPECT_TRUE(std::isinf(events[0].F(2)));
    // Releasing the captured button leaves relative mode first.
    events = Feed({Rec(OS_INPUT_BUTTON_UP, 5, 5, 0)});
    // The mode change is queued before the button-up, so a handler of the release already finds
    // the normal mode.
    ASSERT_EQ(Groups(events), (std::vector<u32>{5, 27}));
    EXPECT_EQ(events[0].W(0), 1u);
    EXPECT_EQ(events[1].W(1), 0u);
    EXPECT_FALSE(OsInputIsRelativeMode());
    // A button that is not held cannot be captured; nothing happens.
    EvtCaptureMouse(&queue, 1);
    // Button 2 is still held at this point, which makes the request a harmless no-op. With no
    // button held at all the same call is a failed check, as the last test shows.
    EXPECT_TRUE(Read().empty());
}

TEST_F(EvtInputTest, CaptureLostLeavesRelativeMode) {
    Size(10, 10);
    Feed({Rec(OS_INPUT_BUTTON_DOWN, 1, 1, 1)});
    EvtCaptureMouse(&queue, 1);
    // Removes the event for entering relative mode, so the next Feed shows only the way out.
    Read();
    const auto events = Feed({Rec(OS_INPUT_CAPTURE_LOST)});
    // As with a normal release, leaving the mode comes before the button-up.
    ASSERT_EQ(Groups(events), (std::vector<u32>{5, 27}));
    EXPECT_EQ(events[0].W(0), 1u);
    EXPECT_FALSE(OsInputIsRelativeMode());
    EXPECT_EQ(EvtOsGetCapturedForTest(), 0u);
}

// ---- Other kinds ------------------------------------------------------------------------------------------

TEST_F(EvtInputTest, WindowAndNoticeKinds) {
    struct Case {
        OsInputRecord record;
        i32 group;  // -1: nothing
        // The whole expected payload: the size must be exactly four bytes per word listed, so an
        // empty list demands an event without data.
        std::vector<u32> words;
    };
    // Negative window coordinates are kept as two's complement words. The rows with -1 cover kinds
    // that are known but make no event, and a kind number that is not known at all.
    const Case cases[] = {
        {Rec(OS_INPUT_WINDOW_MOVED, -4, 9), 29, {static_cast<u32>(-4), 9}},
        {Rec(OS_INPUT_APP_ACTIVATE, 0, 0, 1), 0, {1}},
        {Rec(OS_INPUT_FOCUS_LOST), 22, {}},
        {Rec(OS_INPUT_FOCUS_GAINED), 31, {}},
        {Rec(OS_INPUT_MOUSE_LEFT), 25, {}},
        {Rec(OS_INPUT_GX_NOTICE_0), 8, {}},
        {Rec(OS_INPUT_GX_NOTICE_1), 9, {}},
        {Rec(OS_INPUT_IME_CANDIDATES_CLOSE), 11, {}},
        {Rec(OS_INPUT_IME_READING_END), 16, {}},
        {Rec(OS_INPUT_IME_CHAR, 0, 0, 0x3042, 0), 13, {0x3042, 0, 0}},
        {Rec(OS_INPUT_IME_SELECTION, 0, 0, 3, 4), 17, {3, 4, 0}},
        {Rec(OS_INPUT_DEVICE_CHANGE, 0, 0, 1), -1, {}},
        {Rec(OS_INPUT_TIMER), -1, {}},
        {Rec(99), -1, {}},
    };
    for (const Case& c : cases) {
        const auto events = Feed({c.record});
        if (c.group < 0) {
            EXPECT_TRUE(events.empty()) << c.record.kind;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.record.kind;
        EXPECT_EQ(events[0].group, static_cast<u32>(c.group));
        ASSERT_EQ(events[0].bytes.size(), 4 * c.words.size()) << c.record.kind;
        for (u32 i = 0; i < c.words.size(); ++i) EXPECT_EQ(events[0].W(i), c.words[i]);
    }
}

TEST_F(EvtInputTest, InputMethodStateIsKeptAsThePairAndQueuedAsXValueExtra) {
    // The queued event has all three words, but the stored pair is just `value` and `extra`; the 5
    // in x appears in the event alone.
    const auto events = Feed({Rec(OS_INPUT_IME_STATE, 5, 0, 0x11, 0x22)});
    ASSERT_EQ(Groups(events), (std::vector<u32>{14}));
    ASSERT_EQ(events[0].bytes.size(), 12u);
    // {x, value, extra}: the frame system reads the language mode from the third word.
    EXPECT_EQ(events[0].W(0), 5u);
    EXPECT_EQ(events[0].W(1), 0x11u);
    EXPECT_EQ(events[0].W(2), 0x22u);
    u32 value, extra;
    EvtGetImePair(&value, &extra);
    EXPECT_EQ(value, 0x11u);
    EXPECT_EQ(extra, 0x22u);
    EvtSetImePair(7, 8);
    EvtGetImePair(&value, &extra);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(extra, 8u);
}

// A heap block of `head` words (the size words set by the caller) followed by `data` bytes 1, 2, 3...
void* Block(u32 headWords, std::initializer_list<std::pair<u32, u32>> words, u32 data) {
    // Words not listed stay 0 because the memory is zeroed. The size words are not checked against
    // `data`, which lets a test build a block that claims more than it holds.
    auto* b = static_cast<u8*>(MEM_ALLOC(headWords * 4 + data, MEM_FLAG_ZERO));
    for (auto [index, value] : words) LeWrite32(b + 4 * index, value);
    for (u32 i = 0; i < data; ++i) b[headWords * 4 + i] = static_cast<u8>(i + 1);
    return b;
}

TEST_F(EvtInputTest, InputMethodBlocksBecomeHeadAndData) {
    // Word 7 of the eight-word head is the number of data bytes, so the event has 32 + 6 = 38
    // bytes and its last data byte, at index 37, is 6.
    auto events = Feed({Rec(OS_INPUT_IME_CANDIDATES_OPEN, 0, 0, 0, 0, Block(8, {{0, 9}, {7, 6}}, 6))});
    ASSERT_EQ(Groups(events), (std::vector<u32>{10}));
    ASSERT_EQ(events[0].bytes.size(), 38u);
    EXPECT_EQ(events[0].W(0), 9u);
    EXPECT_EQ(events[0].bytes[37], 6);
    // A data size of 0 is valid and leaves the head alone, 32 bytes.
    events = Feed({Rec(OS_INPUT_IME_CANDIDATES_CHANGE, 0, 0, 0, 0, Block(8, {{7, 0}}, 0))});
    ASSERT_EQ(Groups(events), (std::vector<u32>{12}));
    EXPECT_EQ(events[0].bytes.size(), 32u);
    // This head has four words with the size in word 3: 16 + 8 = 24 bytes, and the data starts at
    // byte 16.
    events = Feed({Rec(OS_INPUT_IME_READING, 0, 0, 0, 0, Block(4, {{3, 8}}, 8))});
    ASSERT_EQ(Groups(events), (std::vector<u32>{15}));
    EXPECT_EQ(events[0].bytes.size(), 24u);
    EXPECT_EQ(events[0].bytes[16], 1);
    // The composition: the snapshot header and the record's value, then text and clause bytes.
    events = Feed({Rec(OS_INPUT_IME_COMPOSITION, 0, 0, 0xABCD, 0, Block(8, {{0, 5}, {6, 4}, {7, 2}}, 6))});
    ASSERT_EQ(Groups(events), (std::vector<u32>{18}));
    ASSERT_EQ(events[0].bytes.size(), 42u);
    EXPECT_EQ(events[0].W(0), 5u);
    EXPECT_EQ(events[0].W(8), 0xABCDu);
    EXPECT_EQ(events[0].bytes[36], 1);
    EXPECT_EQ(events[0].bytes[41], 6);
    // Sizes that pass the block's end, and missing blocks, give nothing (the blocks are still freed).
    EXPECT_TRUE(Feed({Rec(OS_INPUT_IME_CANDIDATES_OPEN, 0, 0, 0, 0, Block(8, {{7, 4096}}, 6))}).empty());
    // 0xFFFFFFF0 plus the 16-byte head wraps to 0 in 32 bits, so a check that simply adds the two
    // would let this block through.
    EXPECT_TRUE(Feed({Rec(OS_INPUT_IME_READING, 0, 0, 0, 0, Block(4, {{3, 0xFFFFFFF0}}, 4))}).empty());
    // The two sizes wrap as well: 0xFFFFFFFF + 2 gives 1, exactly the one data byte that is there.
    // The sum has to be formed without overflow.
    EXPECT_TRUE(
        Feed({Rec(OS_INPUT_IME_COMPOSITION, 0, 0, 0, 0, Block(8, {{6, 0xFFFFFFFF}, {7, 2}}, 1))}).empty());
    EXPECT_TRUE(Feed({Rec(OS_INPUT_IME_CANDIDATES_OPEN)}).empty());
    // A block on a kind that takes none is freed as well.
    EXPECT_EQ(Groups(Feed({Rec(OS_INPUT_FOCUS_LOST, 0, 0, 0, 0, Block(1, {}, 0))})), (std::vector<u32>{22}));
}

// ---- The pump and the event system ------------------------------------------------------------------------

TEST_F(EvtInputTest, PumpTurnsWindowMessagesIntoEventsAndQuitIntoShutdown) {
    PlatWindow* window = PlatCreateWindow(WindowProc, nullptr, 0, 0, 320, 240);
    PlatInjectMessage(window, PLAT_WM_SIZE, 0, PlatMakeParam(320, 240));
    // One injected key press comes back as two events, key-down 65 and character 'a', which is why
    // three messages make four events.
    PlatInjectKey(window, 0x1E, false, true);
    PlatInjectMessage(window, PLAT_WM_LBUTTONDOWN, 0, PlatMakeParam(160, 60));
    EvtOsPump(&queue);
    auto events = Read();
    ASSERT_EQ(Groups(events), (std::vector<u32>{32, 20, 3, 24}));
    EXPECT_EQ(events[1].W(0), 65u);
    EXPECT_EQ(events[2].W(0), u32{'a'});
    // The size message was handled earlier in the same pump, so the click is already scaled by it:
    // 160/320 = 0.5 and 1 - 60/240 = 0.75.
    EXPECT_EQ(events[3].F(2), 0.5f);
    EXPECT_EQ(events[3].F(3), 0.75f);
    EXPECT_TRUE(EvtKeyIsDown(65));
    EXPECT_TRUE(EvtMouseButtonDown(0));
    // Nothing waiting: nothing queued.
    EvtOsPump(&queue);
    EXPECT_TRUE(Read().empty());
    PlatPostQuitMessage(0);
    PlatInjectKey(window, 0x1E, false, false);  // behind the quit message: a later pump takes it
    EvtOsPump(&queue);
    // The pump stops at the quit message and queues the shutdown event, which also closes the
    // queue to further writes.
    EXPECT_EQ(Groups(Read()), (std::vector<u32>{6}));
    EXPECT_TRUE(EvtQueueIsClosed(&queue));
    PlatDestroyWindow(window);
}

// Time stands still until a test adds to it. `g_inputNow += 17` yields the new value, so the
// worker is handed the same time that the fake clock then reports.
std::atomic<u32> g_inputNow{1000};
u32 FakeInputNow() {
    return g_inputNow.load();
}
std::vector<std::pair<u32, bool>> g_keySeen;  // (key, EvtKeyIsDown while the handler runs)

void OnKey(EvtDispatchState* state, const void* payload) {
    const u32 key = LeRead32(payload);
    // Stores the event's group with the key state, so a press should give {20, true} and a release
    // {21, false}.
    g_keySeen.push_back({state->group, EvtKeyIsDown(key)});
}

// Start procedure of the task: both handlers are registered here, before the test injects its
// first key.
void StartKeyProc(EvtDispatchState*, const void*) {
    EvtRegisterHandler(EVT_GROUP_KEY_DOWN, OnKey, 0);
    EvtRegisterHandler(EVT_GROUP_KEY_UP, OnKey, 0);
}

TEST_F(EvtInputTest, BoundTaskSeesTheDeliveredStateInItsHandlers) {
    // Poll registration, clock and frame rate are set before the task starts, so that it runs on
    // the test's time from its first turn.
    EvtSetPollRegistrationForTest(false);
    EvtSetClockForTest(FakeInputNow);
    EvtSetFrameRate(0);
    EvtOsInstall();
    PlatWindow* window = PlatCreateWindow(WindowProc, nullptr, 0, 0, 320, 240);
    g_keySeen.clear();
    EvtStartTask(StartKeyProc, 0, nullptr);
    EvtWorkerRun(g_inputNow += 17, 1);
    PlatInjectKey(window, 0x1E, false, true);
    EvtWorkerRun(g_inputNow += 17, 1);
    PlatInjectKey(window, 0x1E, false, false);
    EvtWorkerRun(g_inputNow += 17, 1);
    // The delivered state is updated before the handlers of an event run: the down handler already
    // sees the key held, and the up handler already sees it released.
    EXPECT_EQ(g_keySeen, (std::vector<std::pair<u32, bool>>{{20, true}, {21, false}}));
    // The quit message ends the task through the shut-down event.
    PlatPostQuitMessage(0);
    EvtWorkerRun(g_inputNow += 17, 1);
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    PlatDestroyWindow(window);
    // Undoes what this test installed beyond the fixture's reach: input bridge, event system, quit
    // flag and clock. Otherwise later tests would run on the fake time.
    EvtSetInputBridge(nullptr, nullptr);
    EvtResetForTest();
    ExeIoResetQuitForTest();
    EvtSetClockForTest(nullptr);
}

using EvtInputDeathTest = EvtInputTest;

TEST_F(EvtInputDeathTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The cases are plain function pointers, and a lambda that captures cannot become one. A
    // static pointer can be used without capturing, so it carries the fixture's queue into them.
    static EvtQueue* q;
    q = &queue;
    struct Case {
        void (*fn)();
        const char* message;  // in the crash report
    };
    const Case cases[] = {
        {[] { EvtKeyIsDown(117); }, "key code out of range"},
        {[] { EvtKeyIsToggled(117); }, "key code out of range"},
        {[] { EvtKeyIsToggled(3); }, "unsupported key code"},  // the system layer knows Caps Lock only
        {[] { EvtMouseButtonDown(5); }, "mouse button out of range"},
        {[] { EvtCaptureMouse(q, 0); }, "no mouse button held"},
        {[] { EvtCaptureMouseCurrent(0); }, "no current"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The failing call runs in a child process that must exit with code 1. The pattern for its
        // error output is empty because the text is looked up in the crash report on the next
        // line.
        EXPECT_EXIT(cases[i].fn(), testing::ExitedWithCode(1), "") << i;
        EXPECT_NE(ExeTestLastReport().find(cases[i].message), std::string::npos) << i;
    }
}

}  // namespace
