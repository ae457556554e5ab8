// The input parts of a frame record (mouse, keys, cursor, tooltip) and what the input files share.
#pragma once
#include "Base/rtl/Types.h"

struct CFrame;
struct HandleRecord;
struct FrameCursor;
struct FrameTooltip;

struct FrInputPart {
    u32 captured = 0;    // bit n: button n captured by this frame
    u32 mouseMask = 17;  // FrameMouseFlags
    u32 pressed = 0;     // pressed-key records held by this frame
    u32 registrations = 0;
    FrameCursor* cursor = nullptr;  // the frame's own cursor
    FrameTooltip* tooltip = nullptr;
};

// The event system's mouse record (24 bytes on the wire).
struct FrMouseRecord {
    u32 button;
    u32 flags;
    float x;
    float y;
    u32 held;
    u32 modifiers;
};

// Mouse part (FrMouse.cpp).
CFrame* FrMouseGetHover();
bool FrMouseOnCancelKey(u32 key);
void FrMouseRegisterPopup(CFrame* frame);
void FrMouseUnregisterPopup(CFrame* frame);
const FrMouseRecord& FrMouseLastEvent();
void FrMouseResetGlobals();  // no frame may hold a capture

// Key part (FrKey.cpp).
void FrameKeyDown(u32 key, u32 repeat, u32 modifiers);
void FrameKeyUp(u32 key, u32 repeat, u32 modifiers);
void FrKeyResetGlobals();  // the key map stays

// Tooltips (FrTooltip.cpp).
void FrTipSetActive(CFrame* frame);  // the frame under the mouse, or null
bool FrTipIsTipFrame(CFrame* frame);

// Cursors (FrCursor.cpp).
void FrCursorSelect(CFrame* frame);  // the hover frame, or null
void FrCursorSetZoneKind(u32 kind);
void FrCursorOnMove(const FrMouseRecord& record);
bool FrCursorIsCursorFrame(CFrame* frame);
void FrCursorDeviceReset();
struct FrameRect;
FrameRect FrCursorModelRect();
const FrameCursor* FrCursorShownForTest();
const FrameCursor* FrCursorStandardForTest(u32 kind);
HandleRecord* FrCursorModelForTest();  // the drawn cursor, null until drawn
u32 FrCursorGroupWordForTest();

// Non-client zones (FrNonclient.cpp).
void FrNonclientEnter(CFrame* frame);
void FrNonclientLeave(CFrame* frame);
void FrNonclientMouseDown(CFrame* frame, const FrMouseRecord& record, u32 zone);
void FrNonclientMouseMove(CFrame* frame, const FrMouseRecord& record, u32 zone);
void FrNonclientMouseUp(CFrame* frame, const FrMouseRecord& record, u32 zone);
void FrNonclientGetState(CFrame* frame, u32* pressed, u32* zone);
CFrame* FrNonclientFrame();
void FrLabelForget(CFrame* frame);
