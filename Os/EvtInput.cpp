/*
 * Turns input records of the OS layer into events on a task's queue and keeps the input state in
 * two copies. EvtOsPump empties the window messages, then hands the records one by one to
 * EvtOsTranslate, which tracks the input read so far in s_tr and writes the payloads. Before an
 * event is dispatched, EvtInputStateUpdate reads its payload back into s_dl, so queries such as
 * EvtKeyIsDown agree with the event being handled, not with input still queued. Neither copy has a
 * lock, so their users must not run at the same time.
 */
#include "Os/EvtInput.h"

#include <limits>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/Evt.h"
#include "Os/EvtQueue.h"
#include "Os/OsInput.h"

namespace {

constexpr u32 KEY_WORDS = (OS_KEY_COUNT + 31) / 32;
constexpr u32 BUTTON_KEYS = 3;  // key codes below this also live in the button-key bits

// State as of the last record translated. buttonKeys repeats the first BUTTON_KEYS bits of keys.
// captured is a subset of held: a button can be captured only while held, and it loses its capture
// bit before its held bit.
struct Translation {
    u32 keys[KEY_WORDS];
    u32 buttonKeys;
    u32 held;
    u32 captured;
    float x, y;
    i32 width, height;
    u32 imeValue, imeExtra;
};
Translation s_tr = {};

struct Delivered {
    u32 keys[KEY_WORDS];
    u32 keyWord;
    float x, y;
    u32 held;
    i32 width, height;
};
Delivered s_dl = {};

// Key 37 is bit 5 of word 1. The index is not checked here, so callers test it against
// OS_KEY_COUNT first.
bool GetBit(const u32* bits, u32 i) {
    return (bits[i / 32] >> (i % 32)) & 1;
}
void SetBit(u32* bits, u32 i, bool on) {
    if (on)
        bits[i / 32] |= 1u << (i % 32);
    else
        bits[i / 32] &= ~(1u << (i % 32));
}

// The queue copies the payload before it returns, so a local buffer is enough. A closed queue
// refuses the write and the event is dropped silently.
void PutWords(EvtQueue* queue, u32 group, const u32* words, u32 count) {
    u8 payload[32];
    ASSERT(count * 4 <= sizeof(payload));
    for (u32 i = 0; i < count; ++i) LeWrite32(payload + 4 * i, words[i]);
    EvtQueueWrite(queue, group, count ? payload : nullptr, count * 4);
}

void PutEmpty(EvtQueue* queue, u32 group) {
    EvtQueueWrite(queue, group, nullptr, 0);
}

u32 FloatBits(float f) {
    u8 b[4];
    LeWriteF32(b, f);
    return LeRead32(b);
}

// key and character payloads
void PutKey(EvtQueue* queue, u32 group, u32 first, u32 extra) {
    // The key-down and key-up cases update s_tr.buttonKeys before their own event: with key 1
    // pressed alone, this word is 2.
    const u32 words[3] = {first, extra, s_tr.buttonKeys};
    PutWords(queue, group, words, 3);
}

// The input-method state record: {x, value, extra (language mode)}.
void PutImeState(EvtQueue* queue, const OsInputRecord* r) {
    const u32 words[3] = {static_cast<u32>(r->x), r->value, r->extra};
    PutWords(queue, 14, words, 3);
}

void PutMouse(EvtQueue* queue, u32 group, u32 first, u32 extra, float x, float y) {
    // EvtInputStateUpdate depends on this order: x and y at byte offsets 8 and 12, held at 16.
    const u32 words[6] = {first, extra, FloatBits(x), FloatBits(y), s_tr.held, s_tr.buttonKeys};
    PutWords(queue, group, words, 6);
}

// 0 tells handlers that relative mode was entered, 1 that a button's capture ended.
void PutCapture(EvtQueue* queue, u32 left) {
    PutWords(queue, EVT_GROUP_CAPTURE, &left, 1);
}

// Maps pixels to fractions with y pointing up: in an 800 by 600 window, (200, 150) becomes (0.25,
// 0.75). A zero width or height gives 0 instead of a division by zero.
void Normalise(const OsInputRecord* r, float* x, float* y) {
    *x = s_tr.width ? static_cast<float>(r->x) / static_cast<float>(s_tr.width) : 0.0f;
    *y = s_tr.height ? 1.0f - static_cast<float>(r->y) / static_cast<float>(s_tr.height) : 0.0f;
}

void TakeNormalised(const OsInputRecord* r) {
    Normalise(r, &s_tr.x, &s_tr.y);
}

void LeaveRelative(EvtQueue* queue) {
    OsInputReleaseCursor();
    s_tr.captured = 0;
    PutCapture(queue, 1);
}

// A block of {head, data}: the data's size is the u32 at `sizeAt` (plus the one at `size2At`). Blocks
// whose stated size passes their end, or that would not fit a record, are dropped.
void PutBlock(EvtQueue* queue, u32 group, const void* block, u32 headBytes, u32 sizeAt, i32 size2At = -1,
              const void* tail = nullptr, u32 tailBytes = 0) {
    if (!block) return;
    const u32 have = MemSize(block);
    if (have < headBytes) return;
    const u8* b = static_cast<const u8*>(block);
    // 64 bits wide, because two u32 sizes can add up to more than a u32 holds, and a wrapped sum
    // could pass the check below.
    u64 data = LeRead32(b + sizeAt);
    if (size2At >= 0) data += LeRead32(b + size2At);
    if (headBytes + data > have || headBytes + tailBytes + data > EVT_RECORD_MAX_PAYLOAD) return;
    if (!tail) {
        EvtQueueWrite(queue, group, b, headBytes + static_cast<u32>(data));
        return;
    }
    // The head gets the extra words; the data follows.
    u8 head[64];
    ASSERT(headBytes + tailBytes <= sizeof(head));
    for (u32 i = 0; i < headBytes; ++i) head[i] = b[i];
    for (u32 i = 0; i < tailBytes; ++i) head[headBytes + i] = static_cast<const u8*>(tail)[i];
    EvtQueueWrite(queue, group, head, headBytes + tailBytes, data ? b + headBytes : nullptr,
                  static_cast<u32>(data));
}

}  // namespace

void EvtOsInstall() {
    EvtSetInputBridge(EvtOsPump, EvtInputStateUpdate);
}

void EvtOsPump(EvtQueue* queue) {
    ASSERT(queue);
    OsInputPump pump = {};
    while (OsInputPumpMessage(&pump) && !pump.quit) {
    }
    OsInputRecord record;
    while (OsInputNextEvent(&record)) EvtOsTranslate(&record, queue);
    // The shut-down record closes the queue to later writes, so it has to follow the records
    // translated above.
    if (pump.quit) PutEmpty(queue, EVT_GROUP_SHUTDOWN);
}

void EvtOsTranslate(OsInputRecord* r, EvtQueue* queue) {
    ASSERT(r && queue);
    switch (r->kind) {
        case OS_INPUT_CHAR:
            PutKey(queue, EVT_GROUP_CHAR, r->value & 0xFFFF, r->extra);
            break;
        case OS_INPUT_GX_NOTICE_0:
            PutEmpty(queue, 8);
            break;
        case OS_INPUT_GX_NOTICE_1:
            PutEmpty(queue, 9);
            break;
        case OS_INPUT_IME_CANDIDATES_OPEN:
            PutBlock(queue, 10, r->block, 32, 28);
            break;
        case OS_INPUT_IME_CANDIDATES_CHANGE:
            PutBlock(queue, 12, r->block, 32, 28);
            break;
        case OS_INPUT_IME_CANDIDATES_CLOSE:
            PutEmpty(queue, 11);
            break;
        case OS_INPUT_IME_CHAR:
            PutKey(queue, 13, r->value & 0xFFFF, r->extra);
            break;
        case OS_INPUT_IME_STATE:
            s_tr.imeValue = r->value;
            s_tr.imeExtra = r->extra;
            PutImeState(queue, r);
            break;
        case OS_INPUT_IME_READING:
            PutBlock(queue, 15, r->block, 16, 12);
            break;
        case OS_INPUT_IME_READING_END:
            PutEmpty(queue, 16);
            break;
        case OS_INPUT_IME_SELECTION:
            PutKey(queue, 17, r->value, r->extra);
            break;
        case OS_INPUT_IME_COMPOSITION: {
            // The snapshot's 32-byte header and the record's value make the 36-byte head; the text
            // and the clause records follow.
            u8 value[4];
            LeWrite32(value, r->value);
            // With sizes of 10 and 8 at offsets 24 and 28, the block must hold 32 + 18 = 50 bytes
            // and the payload becomes 32 + 4 + 18 = 54.
            PutBlock(queue, 18, r->block, 32, 24, 28, value, 4);
            break;
        }
        case OS_INPUT_KEY_DOWN: {
            const u32 key = r->value;
            if (key >= OS_KEY_COUNT) break;
            SetBit(s_tr.keys, key, true);
            if (key < BUTTON_KEYS) s_tr.buttonKeys |= 1u << key;
            PutKey(queue, EVT_GROUP_KEY_DOWN, key, r->extra);
            break;
        }
        case OS_INPUT_KEY_UP: {
            const u32 key = r->value;
            if (key >= OS_KEY_COUNT) break;
            // An up without a down is dropped. This happens to keys that were held when the window
            // was deactivated, since their up events were sent then.
            if (!GetBit(s_tr.keys, key)) {
                // The system sends no key-down for Print Screen.
                if (key != OS_KEY_PRINT_SCREEN) break;
                PutKey(queue, EVT_GROUP_KEY_DOWN, key, r->extra);
            }
            SetBit(s_tr.keys, key, false);
            if (key < BUTTON_KEYS) s_tr.buttonKeys &= ~(1u << key);
            PutKey(queue, EVT_GROUP_KEY_UP, key, r->extra);
            break;
        }
        case OS_INPUT_FOCUS_LOST:
            PutEmpty(queue, EVT_GROUP_FOCUS_LOST);
            break;
        case OS_INPUT_BUTTON_DOWN: {
            // An unknown button yields 0 rather than an oversized shift, and is dropped like a
            // second down of a held button.
            const u32 bit = r->value < OS_MOUSE_BUTTONS ? 1u << r->value : 0;
            if (!bit || (s_tr.held & bit)) break;
            // In relative mode the record's position is not stored. x becomes infinity, which no
            // normalised position equals, so while it stands the repeat check of the move case
            // cannot swallow an absolute move.
            if (!s_tr.captured)
                TakeNormalised(r);
            else
                s_tr.x = std::numeric_limits<float>::infinity();
            s_tr.held |= bit;
            PutMouse(queue, EVT_GROUP_BUTTON_DOWN, r->value, r->extra, s_tr.x, s_tr.y);
            break;
        }
        case OS_INPUT_MOUSE_LEFT:
            PutEmpty(queue, EVT_GROUP_MOUSE_LEFT);
            break;
        case OS_INPUT_MOUSE_MOVE: {
            if (s_tr.captured) {
                // The record holds a distance here, so y only changes sign and is not subtracted
                // from 1: (8, 6) in an 800 by 600 window gives (0.01, -0.01). The stored position
                // is left alone.
                const float x = s_tr.width ? static_cast<float>(r->x) / static_cast<float>(s_tr.width) : 0.0f;
                const float y =
                    s_tr.height ? -static_cast<float>(r->y) / static_cast<float>(s_tr.height) : 0.0f;
                PutMouse(queue, EVT_GROUP_MOUSE_RELATIVE, r->value, r->extra, x, y);
                break;
            }
            float x, y;
            Normalise(r, &x, &y);
            if (x == s_tr.x && y == s_tr.y) break;
            s_tr.x = x;
            s_tr.y = y;
            PutMouse(queue, EVT_GROUP_MOUSE_MOVE, r->value, r->extra, x, y);
            break;
        }
        case OS_INPUT_BUTTON_UP: {
            const u32 bit = r->value < OS_MOUSE_BUTTONS ? 1u << r->value : 0;
            if (!bit || !(s_tr.held & bit)) break;
            if (!(s_tr.captured & bit)) {
                TakeNormalised(r);
            } else {
                // With buttons 0 and 1 captured (bits 3), releasing 0 leaves 2 and only queues the
                // event; releasing 1 then leaves 0 and also frees the cursor. Either way the
                // capture event precedes the button-up.
                s_tr.captured &= ~bit;
                if (!s_tr.captured)
                    LeaveRelative(queue);
                else
                    PutCapture(queue, 1);
            }
            s_tr.held &= ~bit;
            PutMouse(queue, EVT_GROUP_BUTTON_UP, r->value, 0, s_tr.x, s_tr.y);
            break;
        }
        case OS_INPUT_CAPTURE_LOST:
            // Relative mode ends first, then the buttons are released one at a time: held 5 gives
            // an up for button 0 with held 4, then one for button 2 with held 0.
            if (s_tr.captured) LeaveRelative(queue);
            for (u32 b = 0; b < OS_MOUSE_BUTTONS && s_tr.held; ++b) {
                if (!(s_tr.held & (1u << b))) continue;
                s_tr.held &= ~(1u << b);
                PutMouse(queue, EVT_GROUP_BUTTON_UP, b, 0, s_tr.x, s_tr.y);
            }
            break;
        case OS_INPUT_WHEEL:
            if (!s_tr.captured) TakeNormalised(r);
            PutMouse(queue, EVT_GROUP_WHEEL, r->value, r->extra, s_tr.x, s_tr.y);
            break;
        case OS_INPUT_WINDOW_MOVED: {
            const u32 words[2] = {static_cast<u32>(r->x), static_cast<u32>(r->y)};
            PutWords(queue, EVT_GROUP_WINDOW_MOVED, words, 2);
            break;
        }
        case OS_INPUT_APP_ACTIVATE:
            PutWords(queue, EVT_GROUP_ACTIVATE, &r->value, 1);
            break;
        case OS_INPUT_ACTIVATE:
            if (r->value != 0) break;
            // Key-ups may not reach an inactive window, so the held keys are released now;
            // otherwise they could stay down in both copies.
            for (u32 key = 0; key < OS_KEY_COUNT; ++key)
                if (GetBit(s_tr.keys, key)) PutKey(queue, EVT_GROUP_KEY_UP, key, 0);
            for (u32& w : s_tr.keys) w = 0;
            s_tr.buttonKeys = 0;
            break;
        case OS_INPUT_FOCUS_GAINED:
            PutEmpty(queue, EVT_GROUP_FOCUS_GAINED);
            break;
        case OS_INPUT_WINDOW_SIZED: {
            s_tr.width = r->x;
            s_tr.height = r->y;
            const u32 words[2] = {static_cast<u32>(r->x), static_cast<u32>(r->y)};
            PutWords(queue, EVT_GROUP_WINDOW_SIZED, words, 2);
            break;
        }
        default:  // 1 device change, 27 timer and anything else: nothing
            break;
    }
    // Cases leave by break, not return, so the block is freed here whichever one ran. Clearing the
    // pointer keeps a second translation of the record from freeing it again.
    MemFree(r->block);
    r->block = nullptr;
}

// A payload too short for its group leaves the state as it was. Relative moves are not handled,
// because their x and y are distances and would overwrite the position.
void EvtInputStateUpdate(u32 group, u32 size, const void* payload) {
    const u8* p = static_cast<const u8*>(payload);
    switch (group) {
        case EVT_GROUP_KEY_DOWN:
        case EVT_GROUP_KEY_UP: {
            if (size < EVT_KEY_PAYLOAD_BYTES) return;
            const u32 key = LeRead32(p);
            if (key < OS_KEY_COUNT) SetBit(s_dl.keys, key, group == EVT_GROUP_KEY_DOWN);
            s_dl.keyWord = LeRead32(p + 8);
            return;
        }
        case EVT_GROUP_BUTTON_DOWN:
        case EVT_GROUP_MOUSE_MOVE:
        case EVT_GROUP_BUTTON_UP:
        case EVT_GROUP_WHEEL:
            if (size < EVT_MOUSE_PAYLOAD_BYTES) return;
            s_dl.x = LeReadF32(p + 8);
            s_dl.y = LeReadF32(p + 12);
            s_dl.held = LeRead32(p + 16);
            return;
        case EVT_GROUP_WINDOW_SIZED:
            if (size < EVT_POINT_PAYLOAD_BYTES) return;
            s_dl.width = static_cast<i32>(LeRead32(p));
            s_dl.height = static_cast<i32>(LeRead32(p + 4));
            return;
        default:
            return;
    }
}

bool EvtKeyIsDown(u32 key) {
    ASSERT_MSG(key < OS_KEY_COUNT, "key code out of range");
    return GetBit(s_dl.keys, key);
}

bool EvtKeyIsToggled(u32 key) {
    ASSERT_MSG(key < OS_KEY_COUNT, "key code out of range");
    return OsInputIsKeyToggled(key);
}

bool EvtMouseButtonDown(u32 button) {
    ASSERT_MSG(button < OS_MOUSE_BUTTONS, "mouse button out of range");
    return (s_dl.held >> button) & 1;
}

void EvtGetWindowSize(i32* width, i32* height) {
    ASSERT(width && height);
    *width = s_dl.width;
    *height = s_dl.height;
}

void EvtGetImePair(u32* value, u32* extra) {
    ASSERT(value && extra);
    *value = s_tr.imeValue;
    *extra = s_tr.imeExtra;
}

// Changes only the stored pair: no event is queued, and the next input-method state record
// overwrites it.
void EvtSetImePair(u32 value, u32 extra) {
    s_tr.imeValue = value;
    s_tr.imeExtra = extra;
}

void EvtCaptureMouse(EvtQueue* queue, u32 button) {
    ASSERT(queue);
    ASSERT_MSG(button < OS_MOUSE_BUTTONS, "mouse button out of range");
    ASSERT_MSG(s_dl.held != 0, "no mouse button held");
    const u32 bit = 1u << button;
    // The button may have been released in a record already translated but not yet delivered; a
    // capture made then would wait for a button-up that has already passed. Testing this first
    // also avoids capturing the cursor for nothing.
    if (!(s_tr.held & bit) || !OsInputCaptureCursor()) return;
    s_tr.captured |= bit;
    PutCapture(queue, 0);
}

void EvtCaptureMouseCurrent(u32 button) {
    EvtTask* task = EvtGetCurrentTask();
    ASSERT_MSG(task, "no current task");
    EvtCaptureMouse(EvtTaskGetQueue(task), button);
}

void EvtOsResetForTest() {
    s_tr = {};
    s_dl = {};
}

void EvtOsGetPositionForTest(float* x, float* y) {
    *x = s_tr.x;
    *y = s_tr.y;
}

u32 EvtOsGetCapturedForTest() {
    return s_tr.captured;
}
