// The bridge between the game window's input and the event system: each run of the bound task pumps
// the window messages and turns the input records into events of its queue, keeping the held keys,
// buttons, mouse position and window size; a second copy of that state follows the delivered events
// and answers the modules' questions.
#pragma once
#include "Base/rtl/Types.h"

struct EvtQueue;
struct OsInputRecord;

// Payload sizes (little-endian 32-bit fields).
inline constexpr u32 EVT_KEY_PAYLOAD_BYTES = 12;    // key code, extra, button-key bits
inline constexpr u32 EVT_CHAR_PAYLOAD_BYTES = 12;   // character, extra, button-key bits
inline constexpr u32 EVT_MOUSE_PAYLOAD_BYTES = 24;  // button, extra, x, y (floats), held, button keys
inline constexpr u32 EVT_POINT_PAYLOAD_BYTES = 8;   // window moved (x, y) / sized (width, height)

// Registers the pump and the delivered-state update with the event system (start-up).
void EvtOsInstall();

// Pumps the window messages of the calling thread and translates every input record into `queue`;
// queues a shut-down event when the quit message arrived.
void EvtOsPump(EvtQueue* queue);
// One input record into events of `queue`; an attached block is freed.
void EvtOsTranslate(OsInputRecord* record, EvtQueue* queue);
// The event system's hook before each dispatch: follows the delivered key, mouse and size events.
void EvtInputStateUpdate(u32 group, u32 size, const void* payload);

// Delivered state. Key codes 0..116 and buttons 0..4; others are failed checks.
bool EvtKeyIsDown(u32 key);
bool EvtKeyIsToggled(u32 key);  // Caps Lock (5) only
bool EvtMouseButtonDown(u32 button);
void EvtGetWindowSize(i32* width, i32* height);
void EvtGetImePair(u32* value, u32* extra);
void EvtSetImePair(u32 value, u32 extra);

// Relative mouse mode while `button` stays held (some button must be held as of the delivered
// events): queues the capture event (group 5, 0) on `queue` when entered.
void EvtCaptureMouse(EvtQueue* queue, u32 button);
// The same on the current task's queue (a current task is required).
void EvtCaptureMouseCurrent(u32 button);

// Tests: clears both copies of the input state.
void EvtOsResetForTest();
// Tests: the translation-side position and captured buttons.
void EvtOsGetPositionForTest(float* x, float* y);
u32 EvtOsGetCapturedForTest();
