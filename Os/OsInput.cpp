/*
 * Turns window messages into input records by way of a byte queue. OsInputPumpMessage dispatches
 * system messages, the two push functions append to the queue, and OsInputNextEvent takes messages
 * out in order and translates them until one yields a record. OsInputFrameDone, called once per
 * frame, drops what has been read or has waited too long. Translation also acts on the cursor
 * state: it captures the mouse while buttons are held and, in relative mode, reports distances
 * from the centre. Queue, cursor state and input-method hooks are process-wide and have no lock
 * here.
 */
#include "Os/OsInput.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/ExeIo.h"

namespace {

// ---- Key table ---------------------------------------------------------------------------------------
struct KeyPair {
    u32 vk;  // OS_KEY_EXTENDED for the extended variant
    u32 key;
};

constexpr u32 EXT = OS_KEY_EXTENDED;

// clang-format off
constexpr std::array<KeyPair, OS_KEY_TABLE_SIZE> KEY_TABLE = {{
    {0x12, 0}, {0x11, 1}, {0x10, 2},
    {0xDE, 3}, {0xDC, 4}, {0x14, 5}, {0xBC, 6}, {0xBD, 7}, {0xBB, 8},
    {0x1B, 9}, {0xDB, 10}, {EXT | 0x90, 11}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14}, {0xBF, 15},
    // 16 (Print Screen) comes from the message's first parameter, not from the table.
    {0xC0, 17}, {0x08, 18}, {EXT | 0x2E, 19}, {0x0D, 20}, {0x20, 21}, {0x09, 22},
    {EXT | 0x23, 23}, {EXT | 0x24, 24}, {EXT | 0x2D, 25}, {EXT | 0x22, 26}, {EXT | 0x21, 27},
    {EXT | 0x28, 28}, {EXT | 0x25, 29}, {EXT | 0x27, 30}, {EXT | 0x26, 31},
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37},
    {0x76, 38}, {0x77, 39}, {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    {0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52},
    {0x35, 53}, {0x36, 54}, {0x37, 55}, {0x38, 56}, {0x39, 57},
    {0x41, 65}, {0x42, 66}, {0x43, 67}, {0x44, 68}, {0x45, 69}, {0x46, 70}, {0x47, 71},
    {0x48, 72}, {0x49, 73}, {0x4A, 74}, {0x4B, 75}, {0x4C, 76}, {0x4D, 77}, {0x4E, 78},
    {0x4F, 79}, {0x50, 80}, {0x51, 81}, {0x52, 82}, {0x53, 83}, {0x54, 84}, {0x55, 85},
    {0x56, 86}, {0x57, 87}, {0x58, 88}, {0x59, 89}, {0x5A, 90},
    {0x6B, 91}, {0x6E, 92}, {0x2E, 92}, {0x6F, 93}, {EXT | 0xBF, 93}, {0x6A, 94},
    {0x60, 95}, {0x61, 96}, {0x62, 97}, {0x63, 98}, {0x64, 99},
    {0x65, 100}, {0x66, 101}, {0x67, 102}, {0x68, 103}, {0x69, 104},
    {0x2D, 95}, {0x23, 96}, {0x28, 97}, {0x22, 98}, {0x25, 99},
    {0x0C, 100}, {0x27, 101}, {0x24, 102}, {0x26, 103}, {0x21, 104},
    {EXT | 0x0D, 105}, {0x6D, 106},
    {0x15, 112}, {0x19, 113}, {EXT | 0x12, 114}, {EXT | 0x11, 115},
}};
// clang-format on

// Sorted copies for binary search both ways; insertion sort keeps the table's order among equal keys.
template <class Less>
constexpr std::array<KeyPair, OS_KEY_TABLE_SIZE> SortedTable(Less less) {
    // Swaps only on a strict less, so pairs with equal keys stay in table order. Key 92 therefore
    // keeps 0x6E ahead of 0x2E, and the reverse lookup returns 0x6E.
    auto t = KEY_TABLE;
    for (u32 i = 1; i < t.size(); ++i)
        for (u32 j = i; j > 0 && less(t[j], t[j - 1]); --j) std::swap(t[j], t[j - 1]);
    return t;
}
constexpr auto KEYS_BY_VK = SortedTable([](const KeyPair& a, const KeyPair& b) { return a.vk < b.vk; });
constexpr auto KEYS_BY_CODE = SortedTable([](const KeyPair& a, const KeyPair& b) { return a.key < b.key; });

// In the sorted table equal virtual keys would be neighbours, so comparing each entry with the one
// before it is enough.
constexpr bool VirtualKeysUnique() {
    for (u32 i = 1; i < KEYS_BY_VK.size(); ++i)
        if (KEYS_BY_VK[i].vk == KEYS_BY_VK[i - 1].vk) return false;
    return true;
}
static_assert(VirtualKeysUnique(), "a virtual key with two key codes");
// An array with too few initialisers is filled up with zero pairs, which would make the last key 0
// instead of 115.
static_assert(KEY_TABLE.back().key == 115, "key table short of pairs");

// ---- The window-message queue ----------------------------------------------------------------------------
constexpr u32 QUEUE_STEP = 4096;
constexpr u32 RECORD_SIZE = sizeof(OsInputMessage);

// Records lie back to back in data: those before read are consumed but still take up room, those
// from read to size are waiting. Every position is a byte offset from the start of data, so
// whatever moves the records must adjust read, closePos and both watermarks together.
struct Queue {
    u8* data;
    u32 capacity;
    u32 size;
    u32 read;
    // Offset of the latest close message pushed by OsInputPushMessage that has not been acted
    // upon.
    i32 closePos;  // -1: none
    // Queue sizes noted at the last two OsInputFrameDone calls; current selects the one written
    // last.
    u32 watermark[2];
    u32 current;

    ~Queue() { MemFree(data); }
};
Queue s_queue = {nullptr, 0, 0, 0, -1, {0, 0}, 0};

// Cursor and button state.
struct Cursor {
    bool relative;
    // Screen position before the capture, put back on release.
    PlatPoint saved;
    // Screen position from which relative movement is measured.
    PlatPoint centre;
    // True while a leave notice is on order for the window.
    bool tracking;
    u32 held;  // bit per button 0..4
};
Cursor s_cursor = {};

// Any hook may be null, so each is tested before it is called.
OsInputImeHooks s_ime = {};

// Keeps the buffer and its capacity for the next records. The offsets must all go back together,
// since they would point at nothing in an empty queue.
void ResetQueue() {
    s_queue.size = s_queue.read = 0;
    s_queue.watermark[0] = s_queue.watermark[1] = 0;
    s_queue.closePos = -1;
}

// Returns a copy, which stays good when the buffer is later moved or reallocated.
OsInputMessage RecordAt(u32 offset) {
    OsInputMessage m;
    std::memcpy(&m, s_queue.data + offset, sizeof(m));
    return m;
}

// Frees the blocks of the unread records in [from, to).
void FreeBlocks(u32 from, u32 to) {
    for (u32 at = from; at + RECORD_SIZE <= to; at += RECORD_SIZE) MemFree(RecordAt(at).block);
}

void Append(const OsInputMessage* record, u32 size) {
    Queue& q = s_queue;
    // The record size is the message record's, whoever pushes first.
    ASSERT_MSG(size == RECORD_SIZE, "input record of the wrong size");
    if (q.size + size > q.capacity) {
        // Rounds the need up to whole steps: 4096 bytes stay 4096, while 4097 become 8192.
        const u32 capacity = (q.size + size + QUEUE_STEP - 1) / QUEUE_STEP * QUEUE_STEP;
        q.data = static_cast<u8*>(MEM_REALLOC(q.data, capacity, 0));
        q.capacity = capacity;
    }
    std::memcpy(q.data + q.size, record, size);
    q.size += size;
}

bool Take(OsInputMessage* out) {
    Queue& q = s_queue;
    if (q.size - q.read < RECORD_SIZE) return false;
    *out = RecordAt(q.read);
    q.read += RECORD_SIZE;
    // Starting again at offset 0 once all is read keeps the buffer small without moving any bytes.
    if (q.read == q.size) ResetQueue();
    return true;
}

// Both halves are taken as signed, because a captured mouse can be left of or above the client
// area.
PlatPoint PointOf(u32 second) {
    return {PlatParamLowSigned(second), PlatParamHighSigned(second)};
}

u32 KeyExtra(u32 second) {
    // Bit 30 says that the key was already down before this message, so the repeats of a held key
    // carry 0x4000 and its first press carries 0.
    return (second & (1u << 30)) ? 0x4000 : 0;
}

// The one place where the system's button messages get numbers.
bool ButtonOf(u32 message, u32 first, u32* button, bool* down, bool* twice) {
    *down = true;
    *twice = false;
    // A double click is reported as a press with twice set. The release after it then has its
    // press, and the count of held buttons comes out even.
    switch (message) {
        case PLAT_WM_LBUTTONDBLCLK:
            *twice = true;
            [[fallthrough]];
        case PLAT_WM_LBUTTONDOWN:
            *button = OS_MOUSE_LEFT;
            return true;
        case PLAT_WM_RBUTTONDBLCLK:
            *twice = true;
            [[fallthrough]];
        case PLAT_WM_RBUTTONDOWN:
            *button = OS_MOUSE_RIGHT;
            return true;
        case PLAT_WM_MBUTTONDBLCLK:
            *twice = true;
            [[fallthrough]];
        case PLAT_WM_MBUTTONDOWN:
            *button = OS_MOUSE_MIDDLE;
            return true;
        case PLAT_WM_XBUTTONDBLCLK:
            *twice = true;
            [[fallthrough]];
        case PLAT_WM_XBUTTONDOWN:
            *button = (first >> 16) == 1 ? 3 : 4;
            return true;
        case PLAT_WM_LBUTTONUP:
            *button = OS_MOUSE_LEFT, *down = false;
            return true;
        case PLAT_WM_RBUTTONUP:
            *button = OS_MOUSE_RIGHT, *down = false;
            return true;
        case PLAT_WM_MBUTTONUP:
            *button = OS_MOUSE_MIDDLE, *down = false;
            return true;
        case PLAT_WM_XBUTTONUP:
            *button = (first >> 16) == 1 ? 3 : 4, *down = false;
            return true;
        default:
            // The button number is left unset here, so callers must not use it after a false
            // result.
            return false;
    }
}

// Takes the record's block into the input record when there is one.
bool WithBlock(OsInputMessage* m, OsInputRecord* out, u32 kind) {
    if (!m->block) return false;
    out->kind = kind;
    out->block = m->block;
    // Ownership moves to the input record. Left in place, the pointer would be freed by
    // OsInputNextEvent while the record still refers to it.
    m->block = nullptr;
    return true;
}

// Returns false when a message makes no record, which does not mean that nothing happened:
// closing, hooks and cursor changes act from here. A block still attached to the message
// afterwards belongs to the caller.
bool Translate(OsInputMessage* m, OsInputRecord* out) {
    *out = {};
    const u32 first = m->first, second = m->second;
    switch (m->message) {
        case PLAT_WM_MOVE: {
            out->kind = OS_INPUT_WINDOW_MOVED;
            out->x = PlatParamLowSigned(second);
            out->y = PlatParamHighSigned(second);
            return true;
        }
        case PLAT_WM_SIZE:
            out->kind = OS_INPUT_WINDOW_SIZED;
            // Sizes are unsigned halves, unlike positions: 0x02580320 gives 800 by 600.
            out->x = static_cast<i32>(second & 0xFFFF);
            out->y = static_cast<i32>(second >> 16);
            return true;
        case PLAT_WM_ACTIVATE:
            out->kind = OS_INPUT_ACTIVATE;
            // Only the low half tells the activation state, and its non-zero values all become 1.
            out->value = (first & 0xFFFF) != 0 ? 1 : 0;
            return true;
        case PLAT_WM_SETFOCUS:
            if (s_ime.focusGained) s_ime.focusGained(m->window);
            out->kind = OS_INPUT_FOCUS_GAINED;
            return true;
        case PLAT_WM_KILLFOCUS:
            if (s_ime.focusLost) s_ime.focusLost(m->window);
            out->kind = OS_INPUT_FOCUS_LOST;
            return true;
        case PLAT_WM_CLOSE:
            // The window goes away at once, and the program gets no record of it.
            PlatDestroyWindow(m->window);
            return false;
        case PLAT_WM_ACTIVATEAPP:
            out->kind = OS_INPUT_APP_ACTIVATE;
            out->value = first;
            return true;
        case PLAT_WM_KEYDOWN:
        case PLAT_WM_SYSKEYDOWN:
        case PLAT_WM_KEYUP:
        case PLAT_WM_SYSKEYUP: {
            // The input method has already taken this key, so it must not count as a key press as
            // well.
            if (first == PLAT_VK_PROCESSKEY) return false;
            const u32 key = OsInputKeyFromMessage(first, second);
            // Only the press is held back for these two; their release still gives a key-up
            // record.
            if (m->message == PLAT_WM_SYSKEYDOWN && (key == OS_KEY_ENTER || key == OS_KEY_F4)) return false;
            const bool down = m->message == PLAT_WM_KEYDOWN || m->message == PLAT_WM_SYSKEYDOWN;
            out->kind = down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP;
            out->value = key;
            out->extra = KeyExtra(second);
            return true;
        }
        case PLAT_WM_CHAR:
        case OS_INPUT_MSG_IME_CHAR: {
            const u32 ch = first & 0xFFFF;
            // Control characters are left out; keys such as Enter and Backspace reach the program
            // as key records instead.
            if (ch < 32 || ch == 127) return false;
            out->kind = m->message == PLAT_WM_CHAR ? OS_INPUT_CHAR : OS_INPUT_IME_CHAR;
            out->value = ch;
            out->extra = KeyExtra(second);
            return true;
        }
        case PLAT_WM_TIMER:
            out->kind = OS_INPUT_TIMER;
            return true;
        case PLAT_WM_MOUSEMOVE: {
            // A leave notice is delivered once per request. It is ordered on the first move and
            // again after each PLAT_WM_MOUSELEAVE; if the request fails, the next move tries
            // again.
            if (!s_cursor.tracking && PlatTrackMouseLeave(m->window)) s_cursor.tracking = true;
            PlatPoint p = PointOf(second);
            if (s_cursor.relative) {
                // The centre is kept in screen coordinates, so the point has to be converted
                // before the two are subtracted.
                if (!PlatClientToScreen(m->window, &p)) return false;
                p.x -= s_cursor.centre.x;
                p.y -= s_cursor.centre.y;
                PlatPoint centre;
                // Done after the subtraction, because it overwrites the stored centre. With the
                // centre at 400, 300 and the cursor at 412, 295 the record holds 12, -5, and the
                // next movement starts from the centre again.
                OsInputCentreCursor(&centre);
            }
            out->kind = OS_INPUT_MOUSE_MOVE;
            out->x = p.x;
            out->y = p.y;
            return true;
        }
        case PLAT_WM_MOUSEWHEEL: {
            PlatPoint p = PointOf(second);
            // Wheel messages carry screen coordinates, unlike the other mouse messages, and the
            // record holds client ones.
            if (!PlatScreenToClient(m->window, &p)) return false;
            out->kind = OS_INPUT_WHEEL;
            out->x = p.x;
            out->y = p.y;
            // The signed distance is stored in an unsigned field: -120 becomes 0xFFFFFF88, so a
            // reader has to cast it back to a signed type.
            out->value = static_cast<u32>(PlatParamHighSigned(first));
            return true;
        }
        case PLAT_WM_CAPTURECHANGED:
            // Letting go of the capture after the last button also brings this message, but by
            // then held is 0 and nothing is reported. Only a capture lost with a button still down
            // makes a record.
            if (!s_cursor.held) return false;
            s_cursor.held = 0;
            out->kind = OS_INPUT_CAPTURE_LOST;
            return true;
        case PLAT_WM_DEVICECHANGE:
            if (first != 0x8000 && first != 0x8004) return false;
            out->kind = OS_INPUT_DEVICE_CHANGE;
            out->value = first == 0x8000 ? 1 : 0;
            return true;
        case PLAT_WM_MOUSELEAVE:
            s_cursor.tracking = false;
            out->kind = OS_INPUT_MOUSE_LEFT;
            return true;
        case OS_INPUT_MSG_GX_0:
            out->kind = OS_INPUT_GX_NOTICE_0;
            return true;
        case OS_INPUT_MSG_GX_1:
            out->kind = OS_INPUT_GX_NOTICE_1;
            return true;
        case OS_INPUT_MSG_IME_READING:
        case OS_INPUT_MSG_TS_READING:
            return WithBlock(m, out, OS_INPUT_IME_READING);
        case OS_INPUT_MSG_TS_RECORD:
            // A block too small to hold a record is not ours to read.
            if (!m->block || MemSize(m->block) < sizeof(OsInputRecord)) return false;
            // The block holds a finished record, which is copied whole. The block itself stays
            // with the message for the caller to free.
            std::memcpy(out, m->block, sizeof(OsInputRecord));
            return true;
        case OS_INPUT_MSG_TS_COMPOSITION:
            return WithBlock(m, out, OS_INPUT_IME_COMPOSITION);
        case OS_INPUT_MSG_TS_CAND_CHANGE:
            return WithBlock(m, out, OS_INPUT_IME_CANDIDATES_CHANGE);
        case OS_INPUT_MSG_TS_CAND_OPEN:
            return WithBlock(m, out, OS_INPUT_IME_CANDIDATES_OPEN);
        case OS_INPUT_MSG_TS_CAND_CLOSE:
            out->kind = OS_INPUT_IME_CANDIDATES_CLOSE;
            return true;
        case OS_INPUT_MSG_TS_READING_END:
            out->kind = OS_INPUT_IME_READING_END;
            return true;
        case PLAT_WM_IME_NOTIFY_OLD:
        case PLAT_WM_IME_STARTCOMPOSITION:
        case PLAT_WM_IME_ENDCOMPOSITION:
        case PLAT_WM_IME_COMPOSITION:
        case PLAT_WM_IME_SETCONTEXT:
        case PLAT_WM_IME_NOTIFY:
            if (s_ime.translate && s_ime.translate(m, out)) {
                // The hook passed the message's block on, so the record owns it now; any other
                // block stays with the message and is freed by the caller.
                if (out->block == m->block) m->block = nullptr;
                return true;
            }
            *out = {};
            return false;
        default:
            break;
    }
    u32 button;
    bool down, twice;
    if (!ButtonOf(m->message, first, &button, &down, &twice)) return false;
    const PlatPoint p = PointOf(second);
    out->kind = down ? OS_INPUT_BUTTON_DOWN : OS_INPUT_BUTTON_UP;
    out->x = p.x;
    out->y = p.y;
    out->value = button;
    out->extra = twice ? 1 : 0;
    if (down) {
        // Tested before the new bit goes in, so that only the first button sets the capture.
        // Pressing 3 and then 4 takes held from 0 to 0x08 to 0x18; releasing 3 leaves 0x10 and
        // keeps the capture until 4 is up too.
        if (!s_cursor.held) PlatSetCapture(m->window);
        s_cursor.held |= 1u << button;
    } else {
        // Cleared before the capture is released, so the resulting PLAT_WM_CAPTURECHANGED does not
        // look like a lost capture.
        s_cursor.held &= ~(1u << button);
        if (!s_cursor.held) PlatReleaseCapture();
    }
    return true;
}

}  // namespace

// ---- Queue operations ---------------------------------------------------------------------------------
u32 OsInputPushMessage(PlatWindow* window, u32 message, u32 first, u32 second) {
    OsInputMessage record = {window, message, first, second, nullptr};
    // The hook gets the record before it is queued and can change it or attach a block. Its result
    // goes back to the caller, but the message is queued either way.
    const u32 consumed = s_ime.preprocess ? s_ime.preprocess(&record) : 0;
    // Read after the hook has run, so the offset is right even if the hook queued something
    // itself.
    const u32 at = s_queue.size;
    Append(&record, sizeof(record));
    if (message == PLAT_WM_CLOSE) s_queue.closePos = static_cast<i32>(at);
    return consumed;
}

// The record is copied, but a block it points to is taken over: the queue later frees it or hands
// it on with an input record.
u32 OsInputPushRecord(const OsInputMessage* record, u32 size) {
    ASSERT(record);
    Append(record, size);
    return 1;
}

// Handles at most one message; 0 means that none was waiting. A quit message sets the flag, which
// is not cleared here, and also returns 1.
u32 OsInputPumpMessage(OsInputPump* state) {
    ASSERT(state);
    PlatMsg msg;
    if (!PlatPeekMessage(&msg, true)) return 0;
    if (msg.message == PLAT_WM_QUIT) {
        state->quit = true;
        return 1;
    }
    const bool key = msg.message == PLAT_WM_KEYDOWN || msg.message == PLAT_WM_KEYUP ||
                     msg.message == PLAT_WM_SYSKEYDOWN || msg.message == PLAT_WM_SYSKEYUP;
    // A swallowed key is neither translated nor dispatched, so no character message follows from
    // it.
    if (key && s_ime.swallowKey && s_ime.swallowKey(&msg)) return 1;
    // Code run by the dispatch may change the floating-point precision, so the value is put back
    // afterwards.
    const u32 precision = OsFpuGetPrecision();
    PlatTranslateMessage(&msg);
    PlatDispatchMessage(&msg);
    OsFpuSetPrecision(precision);
    return 1;
}

u32 OsInputNextEvent(OsInputRecord* out) {
    ASSERT_MSG(out, "null input record");
    for (;;) {
        // Noted before Take, which advances the read offset and may reset it to 0.
        const i32 at = static_cast<i32>(s_queue.read);
        OsInputMessage m;
        if (!Take(&m)) return 0;
        // Acted upon now: the compaction must not destroy the window a second time.
        if (m.message == PLAT_WM_CLOSE && s_queue.closePos == at) s_queue.closePos = -1;
        const bool made = Translate(&m, out);
        MemFree(m.block);  // whatever the translation did not pass on
        // Messages that make no record are passed over, so a result of 0 means an empty queue.
        if (made) return 1;
    }
}

void OsInputFrameDone(PlatWindow* window) {
    Queue& q = s_queue;
    q.current ^= 1;
    // This watermark was set two calls ago, so an unread record outlives two calls and goes at the
    // third. For example, 3 records unread at the first call and 5 at the second lose the oldest 3
    // at the third. The old mark has to be read before the next line replaces it.
    const u32 cut = std::max(q.read, q.watermark[q.current]);
    q.watermark[q.current] = q.size;
    if (cut == 0) return;
    ASSERT(cut <= q.size);
    // Starts at the read offset, because the blocks of consumed records have already been freed or
    // handed on.
    FreeBlocks(q.read, cut);
    std::memmove(q.data, q.data + cut, q.size - cut);
    // Moves an offset along with the bytes and stops at 0: with a cut of 96, 160 becomes 64 and 32
    // becomes 0.
    auto reduce = [cut](u32 v) { return v > cut ? v - cut : 0; };
    q.size -= cut;
    q.read = reduce(q.read);
    q.watermark[0] = reduce(q.watermark[0]);
    q.watermark[1] = reduce(q.watermark[1]);
    if (q.closePos >= 0) {
        // The close message was dropped before anyone read it. It must not get lost, so it is
        // carried out here, on the window passed in. The position is cleared first, so it cannot
        // be acted upon twice.
        if (static_cast<u32>(q.closePos) < cut) {
            q.closePos = -1;
            PlatDestroyWindow(window);
        } else {
            q.closePos -= static_cast<i32>(cut);
        }
    }
}

// ---- Cursor -------------------------------------------------------------------------------------------
u32 OsInputCentreCursor(PlatPoint* out) {
    ASSERT(out);
    PlatRect clip;
    if (!PlatGetClipCursor(&clip)) return 0;
    // The middle of the clip rectangle in whole pixels: edges at 100 and 501 give 300.
    const PlatPoint centre = {(clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2};
    PlatSetCursorPos(centre.x, centre.y);
    s_cursor.centre = centre;
    *out = centre;
    return 1;
}

u32 OsInputCaptureCursor() {
    if (s_cursor.relative) return 1;
    PlatPoint saved, centre;
    // Read before centring, which would otherwise make the centre the saved position. The cursor
    // is hidden only after both calls have succeeded, so a failure leaves no show count to
    // restore.
    if (!PlatGetCursorPos(&saved)) return 0;
    if (!OsInputCentreCursor(&centre)) return 0;
    s_cursor.saved = saved;
    PlatShowCursor(false);
    s_cursor.relative = true;
    return 1;
}

void OsInputReleaseCursor() {
    // Only after a capture: a second release would unbalance the show count.
    if (!s_cursor.relative) return;
    // Relative mode ends before the cursor is moved back, so that this jump is not taken for
    // relative movement.
    s_cursor.relative = false;
    PlatSetCursorPos(s_cursor.saved.x, s_cursor.saved.y);
    PlatShowCursor(true);
}

bool OsInputIsRelativeMode() {
    return s_cursor.relative;
}

// ---- Key states and the key table -------------------------------------------------------------------
bool OsInputIsKeyDownNow(u32 key) {
    u32 vk;
    switch (key) {
        case OS_KEY_ALT:
            vk = PLAT_VK_MENU;
            break;
        case OS_KEY_CTRL:
            vk = PLAT_VK_CONTROL;
            break;
        case OS_KEY_SHIFT:
            vk = PLAT_VK_SHIFT;
            break;
        case OS_KEY_SPACE:
            vk = PLAT_VK_SPACE;
            break;
        case OS_KEY_RIGHT:
            vk = PLAT_VK_RIGHT;
            break;
        default:
            // Only the five keys above are supported; any other code is a caller's mistake.
            FATAL("unsupported key code");
    }
    // The top bit holds the state at this moment. OsInputIsKeyDown instead sees the state as of
    // the last key message taken from the system's queue.
    return (PlatGetAsyncKeyState(vk) & 0x8000) != 0;
}

bool OsInputIsKeyDown(u32 key) {
    ASSERT_MSG(key == OS_KEY_SHIFT, "unsupported key code");
    return (PlatGetKeyState(PLAT_VK_SHIFT) & 0x8000) != 0;
}

bool OsInputIsKeyToggled(u32 key) {
    ASSERT_MSG(key == OS_KEY_CAPS_LOCK, "unsupported key code");
    // The low bit is the toggle, independent of whether the key is held.
    return (PlatGetKeyState(PLAT_VK_CAPITAL) & 1) != 0;
}

u32 OsInputKeyFromVirtualKey(u32 vk) {
    auto it = std::lower_bound(KEYS_BY_VK.begin(), KEYS_BY_VK.end(), vk,
                               [](const KeyPair& p, u32 v) { return p.vk < v; });
    // The search yields the first entry not below vk, so the match must be checked. The extended
    // flag is part of the value: 0x2E gives key 92, and with the flag 19.
    return (it != KEYS_BY_VK.end() && it->vk == vk) ? it->key : OS_KEY_OTHER;
}

u32 OsInputVirtualKeyFromKey(u32 key) {
    auto it = std::lower_bound(KEYS_BY_CODE.begin(), KEYS_BY_CODE.end(), key,
                               [](const KeyPair& p, u32 k) { return p.key < k; });
    // When several virtual keys share a key code, the one listed first in the table is returned; 0
    // means that there is none, as for Print Screen.
    return (it != KEYS_BY_CODE.end() && it->key == key) ? it->vk : 0;
}

u32 OsInputKeyFromMessage(u32 first, u32 second) {
    if (first == PLAT_VK_SNAPSHOT) return OS_KEY_PRINT_SCREEN;
    // The key comes from the scan code in bits 16 to 23, not from the virtual key in the message,
    // so its position counts and not the user's layout.
    u32 vk = PlatMapVirtualKeyUs((second >> 16) & 0xFF, PLAT_MAPVK_VSC_TO_VK);
    ASSERT_MSG(static_cast<i32>(vk) >= 0, "scan code mapping failed");
    // Bit 24 tells doubled keys apart: scan code 0x1C is Enter, key 20, and with the bit set the
    // keypad's Enter, key 105.
    if (second & (1u << 24)) vk |= OS_KEY_EXTENDED;
    return OsInputKeyFromVirtualKey(vk);
}

char16_t OsInputKeyToChar(u32 key) {
    // The mapping calls work on plain virtual keys, so the table's own extended flag is stripped.
    const u32 vk = OsInputVirtualKeyFromKey(key) & ~OS_KEY_EXTENDED;
    if (!vk) return 0;
    // Through the scan code, so that the key position decides in the user's layout (US here).
    const u32 scan = PlatMapVirtualKeyUs(vk, PLAT_MAPVK_VK_TO_VSC);
    const u32 layoutVk = PlatMapVirtualKeyUs(scan, PLAT_MAPVK_VSC_TO_VK);
    // The mask drops the high bit that marks a dead key, leaving just the character.
    return static_cast<char16_t>(PlatMapVirtualKeyUs(layoutVk, PLAT_MAPVK_VK_TO_CHAR) & 0xFFFF);
}

void OsInputSetImeHooks(const OsInputImeHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call; null removes them
    // all.
    s_ime = hooks ? *hooks : OsInputImeHooks{};
}

void OsInputResetForTest() {
    FreeBlocks(s_queue.read, s_queue.size);
    ResetQueue();
    // Released before the state is zeroed, because the release needs the saved position and gives
    // the cursor's show count back.
    if (s_cursor.relative) OsInputReleaseCursor();
    s_cursor = {};
}

u32 OsInputGetQueueBytesForTest() {
    // Counts consumed records too, until they are compacted away or the queue runs empty.
    return s_queue.size;
}
u32 OsInputGetReadOffsetForTest() {
    return s_queue.read;
}

u32 OsInputTranslateMessage(PlatWindow* window, u32 message, u32 first, u32 second, OsInputRecord* out) {
    ASSERT_MSG(out, "null input record");
    OsInputMessage m = {window, message, first, second, nullptr};
    // Goes past the queue but has the same side effects on capture, hooks and window. With no
    // block attached, the messages that need one give 0.
    return Translate(&m, out) ? 1 : 0;
}
