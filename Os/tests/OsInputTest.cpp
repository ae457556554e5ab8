/*
 * Drives the input layer from window messages to input records. Injected or posted messages are
 * pumped to GameWndProc, which hands them to OsInputPushMessage; that queues them, and
 * OsInputNextEvent later turns each queued message into a record or into nothing. Some tests push
 * messages straight into the queue to check the translation alone. The platform layer, the queue,
 * the held buttons and the cursor mode are shared state, so the fixture resets them around each
 * test. The later tests cover queue ageing, window closing, input method hooks, key states and
 * failed checks.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Os/ExeIo.h"
#include "Os/OsInput.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

struct Sent {
    u32 message, first, second;
};
std::vector<Sent> g_sent;  // what the window procedure saw
// Set by the pump test before it posts 0x7777; GameWndProc then applies it in the middle of the
// dispatch.
u32 g_precisionInProc = 0;

// The game window's procedure: everything goes to the input layer, the default procedure runs
// for what it does not consume.
u32 GameWndProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    // Recorded before any early return, so tests also see messages that do not reach the input
    // layer, such as the key-menu command.
    g_sent.push_back({message, first, second});
    if (message == 0x7777) {  // a procedure that changes the precision control
        OsFpuSetPrecision(g_precisionInProc);
        return 0;
    }
    if (message == PLAT_WM_DESTROY || message == PLAT_WM_SYSCOMMAND) return 0;
    // A nonzero result means the input layer consumed the message, and the default procedure must
    // not run for it.
    if (OsInputPushMessage(window, message, first, second)) return 0;
    return PlatDefWindowProc(window, message, first, second);
}

class OsInputTest : public testing::Test {
protected:
    void SetUp() override {
        PlatResetForTest();
        // Drops queued messages, held buttons and cursor mode that an earlier test may have left,
        // before the new window gets its first message.
        OsInputResetForTest();
        OsInputSetImeHooks(nullptr);
        g_sent.clear();
        // The window's origin (100, 50) is part of the expected numbers in the wheel and
        // relative-mode tests; moving it changes them.
        window = PlatCreateWindow(GameWndProc, nullptr, 100, 50, 640, 480);
    }
    void TearDown() override {
        OsInputResetForTest();
        PlatDestroyWindow(window);
        PlatResetForTest();
    }

    // Pumps every waiting message and returns the input records made from the queue.
    std::vector<OsInputRecord> Drain() {
        // Pumping comes first and runs until nothing waits, because it is the dispatch to
        // GameWndProc that fills the queue read below.
        OsInputPump pump = {};
        while (OsInputPumpMessage(&pump)) {
        }
        std::vector<OsInputRecord> out;
        OsInputRecord r;
        while (OsInputNextEvent(&r)) {
            out.push_back(r);
            // The receiver owns the block. It is freed after the record was copied into the
            // result, so callers must not use the block member of the returned records.
            MemFree(r.block);
        }
        return out;
    }
    // The records of one message pushed straight into the queue.
    std::vector<OsInputRecord> Translate(u32 message, u32 first, u32 second, void* block = nullptr) {
        // Skips the pump, GameWndProc and the hooks, so only the translation is under test. A
        // block passed in belongs to the queue from here on.
        OsInputMessage m = {window, message, first, second, block};
        OsInputPushRecord(&m, sizeof(m));
        // Drain still pumps first, so messages the platform sent as a side effect of earlier calls
        // are taken in as well.
        return Drain();
    }
    // The key records among them (translated key-downs also bring characters).
    static std::vector<OsInputRecord> Keys(const std::vector<OsInputRecord>& records) {
        std::vector<OsInputRecord> keys;
        for (const OsInputRecord& r : records)
            if (r.kind == OS_INPUT_KEY_DOWN || r.kind == OS_INPUT_KEY_UP) keys.push_back(r);
        return keys;
    }
    static std::vector<u32> KeyCodes(const std::vector<OsInputRecord>& records) {
        std::vector<u32> codes;
        for (const OsInputRecord& r : Keys(records)) codes.push_back(r.value);
        return codes;
    }

    PlatWindow* window = nullptr;
};

// ---- Key table -----------------------------------------------------------------------------------------

TEST_F(OsInputTest, KeyTableHas111PairsOverCodesUpTo116) {
    std::set<u32> vks;
    u32 pairs = 0;
    for (u32 vk = 0; vk < 0x100; ++vk) {
        // Each of the 256 virtual keys is tried with and without the extended bit, since the pair
        // of both is what the table maps: Enter and keypad Enter differ in that bit alone.
        for (u32 ext : {0u, OS_KEY_EXTENDED}) {
            const u32 key = OsInputKeyFromVirtualKey(vk | ext);
            // OS_KEY_OTHER is the answer for a pair the table lacks, so it is not counted.
            if (key == OS_KEY_OTHER) continue;
            ++pairs;
            EXPECT_LT(key, 116u);
            vks.insert(vk | ext);
        }
    }
    EXPECT_EQ(pairs, OS_KEY_TABLE_SIZE);
    // Every code with a pair maps back to a virtual key that maps to it again.
    for (u32 key = 0; key < OS_KEY_COUNT; ++key) {
        // Zero means that no virtual key leads to this code. Such codes are skipped, and Print
        // Screen is checked below as one of them although it has a key code of its own.
        const u32 vk = OsInputVirtualKeyFromKey(key);
        if (vk) {
            EXPECT_EQ(OsInputKeyFromVirtualKey(vk), key) << key;
        }
    }
    EXPECT_EQ(OsInputVirtualKeyFromKey(OS_KEY_PRINT_SCREEN), 0u);
    EXPECT_EQ(OsInputVirtualKeyFromKey(OS_KEY_OTHER), 0u);
}

TEST_F(OsInputTest, ScanCodesGiveKeyCodesByUsPosition) {
    struct Case {
        u32 scan;
        bool extended;
        u32 key;
    };
    // The extended bit tells apart keys that share a scan code: 0x1C gives Enter (20) without it
    // and keypad Enter (105) with it. Both Shift keys have separate scan codes but give the same
    // key code 2.
    const Case cases[] = {
        {0x1E, false, 65},   // the US "A" position
        {0x10, false, 81},   // Q
        {0x1C, false, 20},   // Enter
        {0x1C, true, 105},   // keypad Enter
        {0x53, false, 92},   // keypad decimal point (Delete without the extended bit)
        {0x53, true, 19},    // Delete
        {0x52, false, 95},   // keypad 0 as Insert
        {0x52, true, 25},    // Insert
        {0x48, false, 103},  // keypad 8 as Up
        {0x48, true, 31},    // Up
        {0x4C, false, 100},  // keypad 5 (Clear)
        {0x35, false, 15},   // slash
        {0x35, true, 93},    // keypad divide
        {0x45, true, 11},    // Num Lock
        {0x38, false, 0},    // Alt
        {0x38, true, 114},   // right Alt
        {0x1D, true, 115},   // right Ctrl
        {0x2A, false, 2},    // left Shift
        {0x36, false, 2},    // right Shift
        {0x3E, false, 35},   // F4
        {0x58, false, 43},   // F12
        {0x37, true, 16},    // Print Screen (by its virtual key)
        {0x5B, true, 116},   // a key the table lacks
        {0x7F, false, 116},  // a scan code the layout does not map
    };
    for (const Case& c : cases) {
        // Alt would turn other keys into system keys; each case is pressed alone.
        PlatResetForTest();
        // The last argument is the key's direction, true for down. Releasing each key keeps it
        // from counting as held in the next case.
        ASSERT_TRUE(PlatInjectKey(window, c.scan, c.extended, true));
        ASSERT_TRUE(PlatInjectKey(window, c.scan, c.extended, false));
        // Keys leaves out the character records that a press such as A also brings, so exactly one
        // down and one up remain.
        const auto records = Keys(Drain());
        ASSERT_EQ(records.size(), 2u) << std::hex << c.scan;
        EXPECT_EQ(records[0].kind, OS_INPUT_KEY_DOWN);
        EXPECT_EQ(records[1].kind, OS_INPUT_KEY_UP);
        EXPECT_EQ(records[0].value, c.key) << std::hex << c.scan << " ext " << c.extended;
        EXPECT_EQ(records[1].value, c.key);
    }
}

TEST_F(OsInputTest, KeyCodeFollowsTheScanCodeNotTheLayoutsVirtualKey) {
    // A layout that types Q on the US "A" key still reports the position.
    const auto records = Translate(PLAT_WM_KEYDOWN, 'Q', PlatKeyParam(0x1E, false, false));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value, OS_KEY_A);
    // The same virtual key 0x0D goes in twice; the extended bit in the key parameter alone makes
    // the difference.
    EXPECT_EQ(OsInputKeyFromMessage(0x0D, PlatKeyParam(0x1C, true, false)), OS_KEY_PAD_ENTER);
    EXPECT_EQ(OsInputKeyFromMessage(0x0D, PlatKeyParam(0x1C, false, false)), OS_KEY_ENTER);
}

TEST_F(OsInputTest, SystemKeyDownsOfEnterAndF4GiveNoRecordButTheirKeyUpsDo) {
    // Alt stays down through Enter, F4 and F3, which turns their presses into system key messages.
    PlatInjectKey(window, 0x38, false, true);  // Alt
    PlatInjectKey(window, 0x1C, false, true);  // Enter
    PlatInjectKey(window, 0x1C, false, false);
    PlatInjectKey(window, 0x3E, false, true);  // F4
    PlatInjectKey(window, 0x3E, false, false);
    PlatInjectKey(window, 0x3D, false, true);  // F3: an ordinary system key
    PlatInjectKey(window, 0x38, false, false);
    const auto records = Keys(Drain());
    std::vector<u32> kinds;
    for (const OsInputRecord& r : records) kinds.push_back(r.kind);
    // Read in pairs with the kinds below, 13 for down and 14 for up: Alt down, Enter up, F4 up, F3
    // down, Alt up. The downs of Enter and F4 are absent, while F3 shows that other system keys
    // still report theirs. F3 is not released here, so it has no up.
    EXPECT_EQ(KeyCodes(records), (std::vector<u32>{0, 20, 35, 34, 0}));
    EXPECT_EQ(kinds, (std::vector<u32>{13, 14, 14, 13, 14}));
    // The default procedure turned Alt+Enter into the key-menu command carrying the character.
    bool keyMenu = false;
    for (const Sent& s : g_sent)
        keyMenu |= s.message == PLAT_WM_SYSCOMMAND && s.first == PLAT_SC_KEYMENU && s.second == 13;
    EXPECT_TRUE(keyMenu);
}

TEST_F(OsInputTest, KeyRecordsCarryRepeatAndSkipTheInputMethodKey) {
    auto records = Translate(PLAT_WM_KEYDOWN, 'A', PlatKeyParam(0x1E, false, true));
    ASSERT_EQ(records.size(), 1u);
    // The third argument of PlatKeyParam marks a repeated press, which arrives in extra as 0x4000.
    EXPECT_EQ(records[0].extra, 0x4000u);
    // PLAT_VK_PROCESSKEY marks a key the input method has taken, so no record is made even though
    // the scan code is a valid one.
    EXPECT_TRUE(Translate(PLAT_WM_KEYDOWN, PLAT_VK_PROCESSKEY, PlatKeyParam(0x1E, false, false)).empty());
}

TEST_F(OsInputTest, CharactersBelowSpaceAndDeleteAreDropped) {
    struct Case {
        u32 message, ch;
        bool made;
        u32 kind;
    };
    // Values 31 and 127 are the edges of the filter, and 0x4E2D shows that characters beyond one
    // byte pass whole. Message 0x8003 goes through the same filter but gives its own record kind.
    const Case cases[] = {
        {PLAT_WM_CHAR, 'a', true, OS_INPUT_CHAR},
        {PLAT_WM_CHAR, 0x4E2D, true, OS_INPUT_CHAR},
        {PLAT_WM_CHAR, 31, false, 0},
        {PLAT_WM_CHAR, 127, false, 0},
        {PLAT_WM_CHAR, 13, false, 0},
        {0x8003, 'x', true, OS_INPUT_IME_CHAR},
        {0x8003, 8, false, 0},
    };
    for (const Case& c : cases) {
        const auto records = Translate(c.message, c.ch, 0);
        ASSERT_EQ(records.size(), c.made ? 1u : 0u) << c.ch;
        if (c.made) {
            EXPECT_EQ(records[0].kind, c.kind);
            EXPECT_EQ(records[0].value, c.ch);
        }
    }
}

TEST_F(OsInputTest, TranslationTableOfWindowMessages) {
    struct Case {
        u32 message, first, second;
        i32 kind;  // -1: no record
        i32 x, y;
        u32 value;
    };
    // Kinds are written as numbers on purpose to pin the numbering that readers of the records
    // see. Coordinates are signed halves of the second parameter, so -5 must come back as -5 and
    // not as 65531. In the device rows 0x8000 is a first parameter and has nothing to do with the
    // private message 0x8000 further down.
    const Case cases[] = {
        {PLAT_WM_MOVE, 0, PlatMakeParam(-5, 7), 22, -5, 7, 0},
        {PLAT_WM_SIZE, 0, PlatMakeParam(800, 600), 26, 800, 600, 0},
        {PLAT_WM_ACTIVATE, 0x00010000, 0, 24, 0, 0, 0},  // only the low half counts
        {PLAT_WM_ACTIVATE, 2, 0, 24, 0, 0, 1},
        {PLAT_WM_SETFOCUS, 0, 0, 25, 0, 0, 0},
        {PLAT_WM_KILLFOCUS, 0, 0, 15, 0, 0, 0},
        {PLAT_WM_ACTIVATEAPP, 1, 0, 23, 0, 0, 1},
        {PLAT_WM_TIMER, 1, 0, 27, 0, 0, 0},
        {PLAT_WM_DEVICECHANGE, 0x8000, 0, 1, 0, 0, 1},
        {PLAT_WM_DEVICECHANGE, 0x8004, 0, 1, 0, 0, 0},
        {PLAT_WM_DEVICECHANGE, 0x0007, 0, -1, 0, 0, 0},
        {PLAT_WM_MOUSELEAVE, 0, 0, 17, 0, 0, 0},
        {0x8000, 0, 0, 2, 0, 0, 0},
        {0x8001, 0, 0, 3, 0, 0, 0},
        {0x8008, 0, 0, 6, 0, 0, 0},
        {0x800A, 0, 0, 10, 0, 0, 0},
        {PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(-3, 9), 18, -3, 9, 0},
        {PLAT_WM_CAPTURECHANGED, 0, 0, -1, 0, 0, 0},       // no button held
        {PLAT_WM_IME_COMPOSITION, 0, 0x800, -1, 0, 0, 0},  // no input method
        {0x8002, 0, 0, -1, 0, 0, 0},                       // its block is missing
        {0x8005, 0, 0, -1, 0, 0, 0},
        {0x1234, 1, 2, -1, 0, 0, 0},
        {0x9000, 1, 2, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // All rows share one queue and one button state; the capture row gives nothing because no
        // earlier row presses a button.
        const auto records = Translate(c.message, c.first, c.second);
        if (c.kind < 0) {
            EXPECT_TRUE(records.empty()) << std::hex << c.message;
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << std::hex << c.message;
        EXPECT_EQ(records[0].kind, static_cast<u32>(c.kind)) << std::hex << c.message;
        EXPECT_EQ(records[0].x, c.x);
        EXPECT_EQ(records[0].y, c.y);
        EXPECT_EQ(records[0].value, c.value) << std::hex << c.message;
    }
}

TEST_F(OsInputTest, PrivateInputMethodMessagesHandOnTheirBlocks) {
    struct Case {
        u32 message, kind;
    };
    for (const Case& c :
         {Case{0x8002, 9}, Case{0x8005, 12}, Case{0x8006, 5}, Case{0x8007, 4}, Case{0x8009, 9}}) {
        void* block = MEM_ALLOC(16, MEM_FLAG_ZERO);
        OsInputMessage m = {window, c.message, 0, 0, block};
        OsInputPushRecord(&m, sizeof(m));
        OsInputRecord r;
        // Read directly and not through Drain, which would free the block before its address could
        // be compared.
        ASSERT_EQ(OsInputNextEvent(&r), 1u);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.block, block);  // the receiver frees it
        MemFree(r.block);
    }
    // A ready record travels as it is; its carrier block is freed.
    auto* inner = static_cast<OsInputRecord*>(MEM_ALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO));
    // The kind and value come from inside the block; the message number says only that the block
    // holds a finished record.
    inner->kind = OS_INPUT_IME_SELECTION;
    inner->value = 42;
    const auto records = Translate(0x8004, 0, 0, inner);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_INPUT_IME_SELECTION);
    EXPECT_EQ(records[0].value, 42u);
    // Blocks on messages that pass none on are freed (the leak check at exit watches).
    EXPECT_TRUE(Translate(0x8008, 0, 0, MEM_ALLOC(8, 0)).size() == 1);
    EXPECT_TRUE(Translate(0x1234, 0, 0, MEM_ALLOC(8, 0)).empty());
}

// ---- Mouse ---------------------------------------------------------------------------------------------

TEST_F(OsInputTest, ButtonMessagesAndDoubleClicks) {
    struct Case {
        u32 message, first;
        u32 kind, button, extra;
    };
    // The extra buttons are told apart by the upper half of the first parameter: 0x10000 holds 1
    // and gives button 3, 0x20000 holds 2 and gives button 4. A double click has no kind of its
    // own; it is a button down with extra set to 1. Rows run in order without a reset, so the
    // right button stays held after its double click.
    const Case cases[] = {
        {PLAT_WM_LBUTTONDOWN, 0, 16, 0, 0},
        {PLAT_WM_LBUTTONUP, 0, 19, 0, 0},
        {PLAT_WM_LBUTTONDBLCLK, 0, 16, 0, 1},
        {PLAT_WM_LBUTTONUP, 0, 19, 0, 0},
        // Numbered as the frame system numbers them: right 1, middle 2.
        {PLAT_WM_RBUTTONDOWN, 0, 16, 1, 0},
        {PLAT_WM_RBUTTONUP, 0, 19, 1, 0},
        {PLAT_WM_RBUTTONDBLCLK, 0, 16, 1, 1},
        {PLAT_WM_MBUTTONDOWN, 0, 16, 2, 0},
        {PLAT_WM_MBUTTONDBLCLK, 0, 16, 2, 1},
        {PLAT_WM_MBUTTONUP, 0, 19, 2, 0},
        {PLAT_WM_XBUTTONDOWN, 0x10000, 16, 3, 0},
        {PLAT_WM_XBUTTONUP, 0x10000, 19, 3, 0},
        {PLAT_WM_XBUTTONDBLCLK, 0x20000, 16, 4, 1},
        {PLAT_WM_XBUTTONUP, 0x20000, 19, 4, 0},
    };
    for (const Case& c : cases) {
        const auto records = Translate(c.message, c.first, PlatMakeParam(12, -4));
        ASSERT_EQ(records.size(), 1u) << std::hex << c.message;
        EXPECT_EQ(records[0].kind, c.kind);
        EXPECT_EQ(records[0].value, c.button) << std::hex << c.message;
        EXPECT_EQ(records[0].extra, c.extra);
        EXPECT_EQ(records[0].x, 12);
        EXPECT_EQ(records[0].y, -4);
    }
}

TEST_F(OsInputTest, HeldButtonsKeepTheCaptureUntilTheLastIsReleased) {
    PlatInjectMessage(window, PLAT_WM_LBUTTONDOWN, 0, 0);
    PlatInjectMessage(window, PLAT_WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(Drain().size(), 2u);
    // The first press takes the capture and the second leaves it in place.
    EXPECT_EQ(PlatGetCapture(), window);
    PlatInjectMessage(window, PLAT_WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(Drain().size(), 1u);
    // The right button is still in the mask, so releasing the left one must not give the capture
    // up. Otherwise a drag with the remaining button would lose its messages outside the window.
    EXPECT_EQ(PlatGetCapture(), window);
    PlatInjectMessage(window, PLAT_WM_RBUTTONUP, 0, 0);
    // The release's capture-changed message comes back through the queue and yields nothing.
    const auto records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_INPUT_BUTTON_UP);
    EXPECT_EQ(PlatGetCapture(), nullptr);
    // Proves that the message did arrive. The mask was already empty by then, which is why it gave
    // no capture-lost record.
    EXPECT_EQ(g_sent.back().message, PLAT_WM_CAPTURECHANGED);
}

TEST_F(OsInputTest, CaptureTakenAwayWhileButtonsAreHeldIsReportedOnce) {
    PlatWindow* other = PlatCreateWindow(GameWndProc, nullptr, 0, 0, 10, 10);
    PlatInjectMessage(window, PLAT_WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(Drain().size(), 1u);
    // Taking the capture for another window sends the capture-changed message while the left
    // button is still in the mask, so this time it is reported.
    PlatSetCapture(other);
    auto records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_INPUT_CAPTURE_LOST);
    // The mask is empty now: a second loss says nothing.
    EXPECT_TRUE(Translate(PLAT_WM_CAPTURECHANGED, 0, 0).empty());
    PlatDestroyWindow(other);
}

TEST_F(OsInputTest, WheelPointsComeInScreenCoordinates) {
    // The point arrives in screen coordinates and is reported relative to the window at (100, 50):
    // 130 - 100 = 30 and 70 - 50 = 20. The wheel distance sits in the upper half of the first
    // parameter.
    auto records = Translate(PLAT_WM_MOUSEWHEEL, PlatMakeParam(0, -120), PlatMakeParam(130, 70));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_INPUT_WHEEL);
    EXPECT_EQ(records[0].x, 30);
    EXPECT_EQ(records[0].y, 20);
    // The value is unsigned in the record, so a reader must cast it back to get the direction.
    EXPECT_EQ(static_cast<i32>(records[0].value), -120);
    PlatSetFailForTest(PLAT_FAIL_COORDS);
    // Without a converted point the wheel turn is dropped, not reported at a wrong place.
    EXPECT_TRUE(Translate(PLAT_WM_MOUSEWHEEL, PlatMakeParam(0, 120), PlatMakeParam(130, 70)).empty());
}

TEST_F(OsInputTest, MouseMoveAsksForOneLeaveNotification) {
    EXPECT_EQ(Translate(PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(1, 2)).size(), 1u);
    // The leave message comes only on request, so the move itself has to ask for it; without that,
    // the record checked below would not occur in real use.
    EXPECT_TRUE(PlatIsTrackingMouseLeave(window));
    EXPECT_EQ(Translate(PLAT_WM_MOUSELEAVE, 0, 0)[0].kind, OS_INPUT_MOUSE_LEFT);
}

TEST_F(OsInputTest, RelativeModeHidesAndCentresTheCursorAndReportsOffsets) {
    // The bottom edge of 531 makes the height odd, so the centre shows how the division rounds.
    PlatRect clip = {100, 50, 740, 531};
    PlatClipCursor(&clip);
    PlatSetCursorPos(200, 300);
    ASSERT_EQ(OsInputCaptureCursor(), 1u);
    ASSERT_EQ(OsInputCaptureCursor(), 1u);  // already in it
    EXPECT_TRUE(OsInputIsRelativeMode());
    // PlatShowCursor returns the new count, so asking changes it. Raising it to 0 proves it was
    // -1, and the next call lowers it again before the release is tested.
    EXPECT_EQ(PlatShowCursor(true), 0);  // hidden once: the count was -1
    PlatShowCursor(false);
    PlatPoint at;
    PlatGetCursorPos(&at);
    EXPECT_EQ(at.x, 420);  // (100 + 740) / 2
    EXPECT_EQ(at.y, 290);  // (50 + 531) / 2, integer division
    // Client (330, 250) is screen (430, 300): 10 right and 10 down of the centre.
    auto records = Translate(PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(330, 250));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].x, 10);
    EXPECT_EQ(records[0].y, 10);
    PlatSetFailForTest(PLAT_FAIL_COORDS);
    // In relative mode the offset needs the screen position too, so a failed conversion drops the
    // move.
    EXPECT_TRUE(Translate(PLAT_WM_MOUSEMOVE, 0, PlatMakeParam(330, 250)).empty());
    PlatSetFailForTest(0);
    OsInputReleaseCursor();
    OsInputReleaseCursor();  // a second release changes nothing
    EXPECT_FALSE(OsInputIsRelativeMode());
    PlatGetCursorPos(&at);
    // The position from before the first capture is restored. Had the second capture saved it
    // again, this would be the centre, 420.
    EXPECT_EQ(at.x, 200);
    EXPECT_EQ(at.y, 300);
    // This call lowers the count to -1, so it was 0 before: the two releases raised it once.
    EXPECT_EQ(PlatShowCursor(false), -1);  // visible again at count 0
}

TEST_F(OsInputTest, CaptureFailsWhenTheClipRectangleCannotBeRead) {
    PlatSetFailForTest(PLAT_FAIL_CLIP);
    PlatPoint p;
    // The centre is computed from the clip rectangle, so both calls fail with it, and the mode
    // must stay off.
    EXPECT_EQ(OsInputCentreCursor(&p), 0u);
    EXPECT_EQ(OsInputCaptureCursor(), 0u);
    EXPECT_FALSE(OsInputIsRelativeMode());
}

// ---- Queue, frames and close -----------------------------------------------------------------------------

TEST_F(OsInputTest, RecordsUnreadForTwoFramesAreDropped) {
    OsInputPushMessage(window, PLAT_WM_TIMER, 0, 0);
    OsInputMessage withBlock = {window, 0x8002, 0, 0, MEM_ALLOC(16, MEM_FLAG_ZERO)};
    OsInputPushRecord(&withBlock, sizeof(withBlock));
    // A message outlives the first two compactions after its arrival and is dropped by the third.
    // The timer and the block message see all three calls, the focus message just two, so it alone
    // is left.
    OsInputFrameDone(window);
    OsInputPushMessage(window, PLAT_WM_SETFOCUS, 0, 0);  // arrives one frame later
    OsInputFrameDone(window);
    EXPECT_EQ(OsInputGetQueueBytesForTest(), 3 * sizeof(OsInputMessage));
    OsInputFrameDone(window);  // the first two are gone, their block freed
    EXPECT_EQ(OsInputGetQueueBytesForTest(), sizeof(OsInputMessage));
    OsInputRecord r;
    ASSERT_EQ(OsInputNextEvent(&r), 1u);
    EXPECT_EQ(r.kind, OS_INPUT_FOCUS_GAINED);
    EXPECT_EQ(OsInputNextEvent(&r), 0u);
    // Reading past the last message empties the queue at once, without waiting for a compaction.
    EXPECT_EQ(OsInputGetQueueBytesForTest(), 0u);  // read to the end: empty again
}

TEST_F(OsInputTest, ReadRecordsAreCutAtTheNextCompaction) {
    OsInputPushMessage(window, PLAT_WM_TIMER, 0, 0);
    OsInputPushMessage(window, PLAT_WM_TIMER, 0, 0);
    OsInputRecord r;
    ASSERT_EQ(OsInputNextEvent(&r), 1u);
    // One of two messages has been read. The compaction cuts it off and moves the unread one to
    // the front, so the read offset returns to 0.
    OsInputFrameDone(window);
    EXPECT_EQ(OsInputGetReadOffsetForTest(), 0u);
    EXPECT_EQ(OsInputGetQueueBytesForTest(), sizeof(OsInputMessage));
    ASSERT_EQ(OsInputNextEvent(&r), 1u);
}

TEST_F(OsInputTest, UnreadCloseIsCarriedOutByTheCompaction) {
    const u32 windows = PlatGetWindowCount();
    OsInputPushMessage(window, PLAT_WM_TIMER, 0, 0);
    OsInputPushMessage(window, PLAT_WM_CLOSE, 0, 0);
    OsInputFrameDone(window);
    OsInputFrameDone(window);
    EXPECT_TRUE(PlatIsWindow(window));
    // The close has now aged out unread. Dropping it like a timer would lose the request to close,
    // so the compaction destroys the window itself.
    OsInputFrameDone(window);
    EXPECT_FALSE(PlatIsWindow(window));
    EXPECT_EQ(PlatGetWindowCount(), windows - 1);
}

TEST_F(OsInputTest, TranslatedCloseDestroysAtOnceAndOnlyOnce) {
    PlatWindow* other = PlatCreateWindow(GameWndProc, nullptr, 0, 0, 10, 10);
    OsInputPushMessage(window, PLAT_WM_CLOSE, 0, 0);
    OsInputPushMessage(window, PLAT_WM_TIMER, 0, 0);
    OsInputRecord r;
    // One call may pass over several queued messages: it goes on until it has a record or the
    // queue is empty.
    ASSERT_EQ(OsInputNextEvent(&r), 1u);  // the close gave no record; the timer did
    EXPECT_EQ(r.kind, OS_INPUT_TIMER);
    EXPECT_FALSE(PlatIsWindow(window));
    // The request was acted upon: later compactions destroy nothing more.
    for (int i = 0; i < 3; ++i) OsInputFrameDone(other);
    EXPECT_TRUE(PlatIsWindow(other));
    PlatDestroyWindow(other);
}

TEST_F(OsInputTest, PumpReportsQuitAndKeepsThePrecisionControl) {
    OsInputPump pump = {};
    EXPECT_EQ(OsInputPumpMessage(&pump), 0u);
    const u32 before = OsFpuGetPrecision();
    // Picks a setting that differs from the current one, otherwise a change that was not undone
    // would go unnoticed.
    g_precisionInProc = before == 0x300 ? 0x200 : 0x300;
    PlatPostMessage(window, 0x7777, 0, 0);
    EXPECT_EQ(OsInputPumpMessage(&pump), 1u);
    // The window procedure changed the precision during the dispatch, and the pump put the
    // caller's setting back.
    EXPECT_EQ(OsFpuGetPrecision(), before);
    EXPECT_FALSE(pump.quit);
    PlatPostQuitMessage(0);
    // The quit message counts as a pumped message, so the loop must look at the quit flag and not
    // just at the result.
    EXPECT_EQ(OsInputPumpMessage(&pump), 1u);
    EXPECT_TRUE(pump.quit);
}

TEST_F(OsInputTest, InputMethodHooksConsumeSwallowAndHearFocus) {
    // Static because the hooks are plain function pointers and their lambdas can capture nothing.
    // It is zeroed by hand since it keeps its value when the test is repeated in one process.
    static u32 focus;
    focus = 0;
    OsInputImeHooks hooks = {};
    hooks.preprocess = [](OsInputMessage* m) -> u32 { return m->message == PLAT_WM_IME_COMPOSITION; };
    hooks.focusGained = [](PlatWindow*) { focus += 1; };
    hooks.focusLost = [](PlatWindow*) { focus += 10; };
    hooks.swallowKey = [](const PlatMsg* m) { return m->first == PLAT_VK_SPACE; };
    OsInputSetImeHooks(&hooks);
    EXPECT_EQ(OsInputPushMessage(window, PLAT_WM_IME_COMPOSITION, 0, 0), 1u);
    EXPECT_EQ(OsInputGetQueueBytesForTest(), sizeof(OsInputMessage));  // queued all the same
    EXPECT_EQ(OsInputPushMessage(window, PLAT_WM_SETFOCUS, 0, 0), 0u);
    OsInputPushMessage(window, PLAT_WM_KILLFOCUS, 0, 0);
    // Three messages are queued, but the composition one gives no record, so the two focus changes
    // remain.
    EXPECT_EQ(Drain().size(), 2u);
    // Gained adds 1 and lost adds 10, so 11 means that each hook ran exactly once.
    EXPECT_EQ(focus, 11u);
    PlatInjectKey(window, 0x39, false, true);  // Space: swallowed in the pump
    PlatInjectKey(window, 0x1E, false, true);
    // Space leaves no key record at all: the swallow hook stops it in the pump, before the window
    // procedure sees it. A is left alone.
    EXPECT_EQ(KeyCodes(Drain()), (std::vector<u32>{65}));
}

// ---- Key states and characters -----------------------------------------------------------------------

TEST_F(OsInputTest, KeyStateQuestions) {
    PlatInjectKey(window, 0x2A, false, true);  // Shift
    PlatInjectKey(window, 0x4D, true, true);   // Right
    // OsInputIsKeyDownNow asks for the state at this moment and sees injected keys before anything
    // is pumped.
    EXPECT_TRUE(OsInputIsKeyDownNow(OS_KEY_SHIFT));
    EXPECT_TRUE(OsInputIsKeyDownNow(OS_KEY_RIGHT));
    EXPECT_FALSE(OsInputIsKeyDownNow(OS_KEY_SPACE));
    EXPECT_FALSE(OsInputIsKeyDownNow(OS_KEY_ALT));
    EXPECT_FALSE(OsInputIsKeyDownNow(OS_KEY_CTRL));
    EXPECT_FALSE(OsInputIsKeyDown(OS_KEY_SHIFT));  // not yet taken from the queue
    Drain();
    // OsInputIsKeyDown follows the messages taken so far, so its answer changes once Drain has
    // pumped the press.
    EXPECT_TRUE(OsInputIsKeyDown(OS_KEY_SHIFT));
    EXPECT_FALSE(OsInputIsKeyToggled(OS_KEY_CAPS_LOCK));
    // The toggle flips on the press and outlasts the release, unlike the down state.
    PlatInjectKey(window, 0x3A, false, true);
    PlatInjectKey(window, 0x3A, false, false);
    Drain();
    EXPECT_TRUE(OsInputIsKeyToggled(OS_KEY_CAPS_LOCK));
}

TEST_F(OsInputTest, TranslatedCharactersFollowShiftAndCapsLock) {
    PlatInjectKey(window, 0x1E, false, true);  // a
    PlatInjectKey(window, 0x2A, false, true);  // Shift
    PlatInjectKey(window, 0x03, false, true);  // 2 -> @
    PlatInjectKey(window, 0x2A, false, false);
    PlatInjectKey(window, 0x3A, false, true);  // Caps Lock on
    PlatInjectKey(window, 0x30, false, true);  // B
    // Caps Lock acts on letters: B comes out as a capital, while the semicolon stays and does not
    // become a colon.
    PlatInjectKey(window, 0x27, false, true);  // ;
    std::vector<u32> chars;
    for (const OsInputRecord& r : Drain())
        if (r.kind == OS_INPUT_CHAR) chars.push_back(r.value);
    EXPECT_EQ(chars, (std::vector<u32>{'a', '@', 'B', ';'}));
}

TEST_F(OsInputTest, KeyToCharGivesTheUnshiftedCharacter) {
    struct Case {
        u32 key;
        char16_t ch;
    };
    // Letters come as capitals, the way the key is labelled. Zero stands for no character, and
    // codes outside the table, such as 200, give it too instead of failing a check.
    const Case cases[] = {
        {65, u'A'}, {90, u'Z'}, {48, u'0'}, {3, u'\''},  {4, u'\\'}, {17, u'`'}, {21, u' '},
        {20, 13},   {15, u'/'}, {94, u'*'}, {106, u'-'}, {95, 0},  // keypad 0 sits on the Insert position
        {32, 0},                                                   // F1
        {16, 0},                                                   // Print Screen has no pair
        {116, 0},                                                  // not in the table
        {200, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OsInputKeyToChar(c.key), c.ch) << c.key;
}

using OsInputDeathTest = OsInputTest;

TEST_F(OsInputDeathTest, MisuseIsAFailedCheck) {
    // In this style the child process runs the test program again from the start instead of only
    // forking, so the fixture is set up anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        void (*fn)();
        const char* message;  // in the crash report
    };
    // Each question accepts its own set of keys: code 0, which is Alt in the scan code table, is
    // rejected by OsInputIsKeyDown, and Shift by OsInputIsKeyToggled although it may be asked for
    // as down.
    const Case cases[] = {
        {[] {
             OsInputMessage m = {};
             OsInputPushRecord(&m, sizeof(m) - 4);
         },
         "input record of the wrong size"},
        {[] { OsInputNextEvent(nullptr); }, "null input record"},
        {[] { OsInputIsKeyDownNow(3); }, "unsupported key code"},
        {[] { OsInputIsKeyDownNow(116); }, "unsupported key code"},
        {[] { OsInputIsKeyDown(0); }, "unsupported key code"},
        {[] { OsInputIsKeyToggled(2); }, "unsupported key code"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EXIT(cases[i].fn(), testing::ExitedWithCode(1), "") << i;
        // The empty pattern above matches any output, so the report is what shows that the
        // intended check ended the process and not some other one.
        EXPECT_NE(ExeTestLastReport().find(cases[i].message), std::string::npos) << i;
    }
}

}  // namespace
