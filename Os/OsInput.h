// The operating-system side of the game window's input: the window-message queue, its translation
// into input records, the key table (key codes by US key position), relative mouse mode and a few
// key-state questions. Everything runs on the thread that owns the game window; nothing is locked.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Win/PlatWin.h"

// Message record: the unit of the window-message queue.
struct OsInputMessage {
    PlatWindow* window;
    u32 message;  // window-message number, or a private one 0x8000-0x800A
    u32 first;
    u32 second;
    void* block;  // private input-method messages: a heap block the translation consumes; else null
};

// Input record: the event system's unit. Fields a kind does not use are 0; `block` is a heap block
// (MemAlloc) that the receiver frees.
struct OsInputRecord {
    u32 kind;
    i32 x;
    i32 y;
    u32 value;
    u32 extra;
    void* block;
};

enum : u32 {
    OS_INPUT_CHAR = 0,
    OS_INPUT_DEVICE_CHANGE = 1,
    OS_INPUT_GX_NOTICE_0 = 2,
    OS_INPUT_GX_NOTICE_1 = 3,
    OS_INPUT_IME_CANDIDATES_OPEN = 4,
    OS_INPUT_IME_CANDIDATES_CHANGE = 5,
    OS_INPUT_IME_CANDIDATES_CLOSE = 6,
    OS_INPUT_IME_CHAR = 7,
    OS_INPUT_IME_STATE = 8,
    OS_INPUT_IME_READING = 9,
    OS_INPUT_IME_READING_END = 10,
    OS_INPUT_IME_SELECTION = 11,
    OS_INPUT_IME_COMPOSITION = 12,
    OS_INPUT_KEY_DOWN = 13,
    OS_INPUT_KEY_UP = 14,
    OS_INPUT_FOCUS_LOST = 15,
    OS_INPUT_BUTTON_DOWN = 16,  // extra 1: double click
    OS_INPUT_MOUSE_LEFT = 17,
    OS_INPUT_MOUSE_MOVE = 18,
    OS_INPUT_BUTTON_UP = 19,
    OS_INPUT_CAPTURE_LOST = 20,
    OS_INPUT_WHEEL = 21,
    OS_INPUT_WINDOW_MOVED = 22,
    OS_INPUT_APP_ACTIVATE = 23,
    OS_INPUT_ACTIVATE = 24,
    OS_INPUT_FOCUS_GAINED = 25,
    OS_INPUT_WINDOW_SIZED = 26,
    OS_INPUT_TIMER = 27,
};

// Private message numbers.
enum : u32 {
    OS_INPUT_MSG_GX_0 = 0x8000,
    OS_INPUT_MSG_GX_1 = 0x8001,
    OS_INPUT_MSG_IME_READING = 0x8002,     // reading block -> kind 9
    OS_INPUT_MSG_IME_CHAR = 0x8003,        // as a character message -> kind 7
    OS_INPUT_MSG_TS_RECORD = 0x8004,       // block: an input record passed on as it is
    OS_INPUT_MSG_TS_COMPOSITION = 0x8005,  // -> kind 12 with block
    OS_INPUT_MSG_TS_CAND_CHANGE = 0x8006,  // -> kind 5 with block
    OS_INPUT_MSG_TS_CAND_OPEN = 0x8007,    // -> kind 4 with block
    OS_INPUT_MSG_TS_CAND_CLOSE = 0x8008,   // -> kind 6
    OS_INPUT_MSG_TS_READING = 0x8009,      // -> kind 9 with block
    OS_INPUT_MSG_TS_READING_END = 0x800A,  // -> kind 10
};

// Key codes: 0..116 by key position on a US keyboard; 116 is any key not in the table.
enum : u32 {
    OS_KEY_ALT = 0,
    OS_KEY_CTRL = 1,
    OS_KEY_SHIFT = 2,
    OS_KEY_CAPS_LOCK = 5,
    OS_KEY_ESCAPE = 9,
    OS_KEY_PRINT_SCREEN = 16,
    OS_KEY_DELETE = 19,
    OS_KEY_ENTER = 20,
    OS_KEY_SPACE = 21,
    OS_KEY_RIGHT = 30,
    OS_KEY_F1 = 32,
    OS_KEY_F4 = 35,
    OS_KEY_0 = 48,
    OS_KEY_A = 65,
    OS_KEY_PAD_0 = 95,
    OS_KEY_PAD_ENTER = 105,
    OS_KEY_OTHER = 116,
};
inline constexpr u32 OS_KEY_COUNT = 117;
inline constexpr u32 OS_KEY_TABLE_SIZE = 111;
inline constexpr u32 OS_KEY_EXTENDED = 0x80000000;  // on a virtual-key code: the extended variant

// Mouse buttons, numbered as the frame system numbers them from here on (its masks are 1 left,
// 2 right, 4 middle); 3 and 4 are the extra buttons.
enum : u32 {
    OS_MOUSE_LEFT = 0,
    OS_MOUSE_RIGHT = 1,
    OS_MOUSE_MIDDLE = 2,
};
inline constexpr u32 OS_MOUSE_BUTTONS = 5;

// The state one pump step leaves behind.
struct OsInputPump {
    bool quit;  // the quit message arrived
};

// Window procedure side: the input-method layer may consume the message (its answer is returned;
// call the default procedure only for 0); the message is queued either way. A close message also
// becomes the pending close request.
u32 OsInputPushMessage(PlatWindow* window, u32 message, u32 first, u32 second);
// Appends a ready record of `size` bytes (input-method layers post their private messages so);
// returns 1. A size other than the queue's record size is a failed check.
u32 OsInputPushRecord(const OsInputMessage* record, u32 size);
// One step of the thread's message loop: 0 when no message waits; else takes it (noting the quit
// message in `state`), lets the input-method layer swallow key messages, otherwise translates and
// dispatches it, and returns 1.
u32 OsInputPumpMessage(OsInputPump* state);
// Translates queued messages in order until one yields an input record: 1; 0 when the queue is
// empty. A null output is a failed check.
u32 OsInputNextEvent(OsInputRecord* out);
// Once per presented frame: drops records unread for two frames and destroys `window` when a
// pending close request was among them.
void OsInputFrameDone(PlatWindow* window);

// Relative mouse mode: a hidden cursor kept in the centre of the clip rectangle.
u32 OsInputCaptureCursor();
void OsInputReleaseCursor();
u32 OsInputCentreCursor(PlatPoint* out);
bool OsInputIsRelativeMode();

// Key states. Supported: IsKeyDownNow 0, 1, 2, 21, 30; IsKeyDown 2; IsKeyToggled 5. Any other code
// is a failed check.
bool OsInputIsKeyDownNow(u32 key);
bool OsInputIsKeyDown(u32 key);
bool OsInputIsKeyToggled(u32 key);
// The unshifted character of the key in the user's layout (US here); 0 for a code not in the table.
char16_t OsInputKeyToChar(u32 key);

// The key table in both directions: virtual key (OS_KEY_EXTENDED for the extended variant) -> key
// code (116 when absent); key code -> the first virtual key of its pairs (0 when absent).
u32 OsInputKeyFromVirtualKey(u32 vk);
u32 OsInputVirtualKeyFromKey(u32 key);
// The key code of a key message's parameters.
u32 OsInputKeyFromMessage(u32 first, u32 second);

// The input-method layer's hooks (all optional; absent means "no input method").
struct OsInputImeHooks {
    // Before a message is queued: may attach a block to the record or post records; 1 = consumed.
    u32 (*preprocess)(OsInputMessage* record);
    void (*focusGained)(PlatWindow* window);
    void (*focusLost)(PlatWindow* window);
    // In the pump: true when the key message is swallowed (neither translated nor dispatched).
    bool (*swallowKey)(const PlatMsg* msg);
    // The classic input-method messages (0x51, 0x10D-0x10F, 0x281, 0x282): true with a record.
    bool (*translate)(const OsInputMessage* record, OsInputRecord* out);
};
void OsInputSetImeHooks(const OsInputImeHooks* hooks);

// One message translated outside the queue (plain windows deliver their records at once): 1 with a
// record in out, else 0. A null output is a failed check.
u32 OsInputTranslateMessage(PlatWindow* window, u32 message, u32 first, u32 second, OsInputRecord* out);

// Tests: empties the queue (freeing attached blocks) and clears the cursor and button state.
void OsInputResetForTest();
// Tests: the queue's used bytes and read offset.
u32 OsInputGetQueueBytesForTest();
u32 OsInputGetReadOffsetForTest();
