// The frame system: every piece of the interface is a frame, addressed by an integer id, placed in
// one tree below the root and given its behaviour by a stack of frame procedures. Everything runs on
// the thread that called FrameSystemInit; calls from another thread are failed checks.
#pragma once
#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

struct HandleRecord;

// A frame's anchor record (20 bytes); y grows upward.
enum : u32 {
    FRAME_ANCHOR_FORM = 0x01,  // placed by the frame's form
    FRAME_ANCHOR_LEFT = 0x02,
    FRAME_ANCHOR_BOTTOM = 0x04,
    FRAME_ANCHOR_RIGHT = 0x08,
    FRAME_ANCHOR_TOP = 0x10,
};
struct FrameAnchors {
    u32 flags;
    float left;
    float bottom;
    float right;
    float top;
};

// ---- Messages ------------------------------------------------------------------------------------
// Frame message codes below 64 belong to the frame system; 64 and up to the procedures.
enum : u32 {
    FRAME_MSG_PAINT = 1,
    FRAME_MSG_FRONT_CHANGED = 2,
    FRAME_MSG_CHAR = 3,
    FRAME_MSG_CLASS_QUERY = 4,
    FRAME_MSG_PROC_REGISTERED = 5,
    FRAME_MSG_PROC_UNREGISTERED = 6,
    FRAME_MSG_CLOSE_QUERY = 7,
    FRAME_MSG_REPAINTED = 8,
    FRAME_MSG_CREATE = 9,
    FRAME_MSG_CREATED = 10,
    FRAME_MSG_DESTROY = 11,
    FRAME_MSG_ENABLED = 12,
    FRAME_MSG_INSETS = 13,
    FRAME_MSG_HIT_CONTENT = 14,
    FRAME_MSG_HIT_FRAME = 15,
    FRAME_MSG_IME_OPEN = 16,
    FRAME_MSG_IME_CLOSE = 17,
    FRAME_MSG_IME_CHANGE = 18,
    FRAME_MSG_ACTIVATION = 19,
    FRAME_MSG_COMPOSITION_END = 20,
    FRAME_MSG_COMPOSITION = 21,
    FRAME_MSG_INPUT_RECORD = 22,
    FRAME_MSG_TEXT_INPUT = 23,
    FRAME_MSG_KEY_DOWN = 24,
    FRAME_MSG_FOCUS = 25,
    FRAME_MSG_KEY_UP = 26,
    FRAME_MSG_OPACITY = 27,
    FRAME_MSG_MOUSE_DOWN = 28,
    FRAME_MSG_HOVER = 29,
    FRAME_MSG_DRAG_END = 30,
    FRAME_MSG_DRAG_MOVE = 31,
    FRAME_MSG_DROP = 32,
    FRAME_MSG_DROP_TARGET = 33,
    FRAME_MSG_DRAG_OVER = 34,
    FRAME_MSG_NONCLIENT_HOVER = 35,
    FRAME_MSG_MOUSE_MOVE = 36,
    FRAME_MSG_MOUSE_LOCKED_MOVE = 37,
    FRAME_MSG_MOUSE_UP = 38,
    FRAME_MSG_WHEEL = 39,
    FRAME_MSG_CHILD_NOTIFY = 40,
    FRAME_MSG_NOTIFY = 41,
    FRAME_MSG_RECT_CHANGED = 42,
    FRAME_MSG_RENDER = 43,
    FRAME_MSG_SHOWN = 44,
    FRAME_MSG_LAYOUT = 45,
    FRAME_MSG_MEASURE = 46,
    FRAME_MSG_TEXT_STYLE = 47,
    FRAME_MSG_TEXT_READY = 48,
    FRAME_MSG_TIMER = 49,
    FRAME_MSG_MOVE_START = 50,
    FRAME_MSG_MOVE_END = 51,
    FRAME_MSG_RESIZE_START = 52,
    FRAME_MSG_RESIZE_END = 53,
    FRAME_MSG_RENDER_BEGIN = 54,
    FRAME_MSG_TIME_STEP = 55,
    FRAME_MSG_ACTIVATION_CHANGED = 56,
    FRAME_MSG_KEY_MAP_CHANGED = 57,
    FRAME_MSG_FONT_SET_CHANGED = 58,
    FRAME_MSG_MOUSE_OVER_CHANGED = 59,
    FRAME_MSG_APP_EVENT = 60,
    FRAME_MSG_DRAW_BEGIN = 61,
    FRAME_MSG_DRAW_DONE = 62,
    FRAME_MSG_SCREEN_SIZE = 63,
    FRAME_MSG_USER = 64,  // the first code free for the procedures
};

// Notification codes (code 41 to the frame, then 40 to its parent).
enum : u32 {
    FRAME_NOTIFY_CLOSE = 1,
    FRAME_NOTIFY_CREATED = 2,
    FRAME_NOTIFY_DESTROYED = 3,
    FRAME_NOTIFY_SIZE = 4,
    FRAME_NOTIFY_CLICKED = 5,
    FRAME_NOTIFY_ACTIVATED = 6,
};

// The record each procedure call gets.
struct FrameMsg {
    u32 frameId;  // 0 outside any frame (codes 4, 5, 6)
    u32 code;
    uptr* instance;  // the handler entry's instance word; null outside any frame
    u32 style;
    u32 handlerFlags;
    u32 handlerIndex;  // 0 = bottom
};
using FrameProc = u32 (*)(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 FRAME_HANDLER_CREATED = 0x80000000u;
struct FrameHandler {
    FrameProc proc;  // null: an empty slot
    uptr instance;
    u32 flags;  // FRAME_HANDLER_CREATED and the procedures' own bits
};

struct FrameNotify {
    u32 frameId;
    u32 childId;
    u32 code;
    uptr arg;
    uptr data;
    u32 answer;
};

// Value of code 4: the procedure may add style bits and names its base.
struct FrameClassQuery {
    u32 parentId;
    u32* style;
    uptr param;       // the creation parameter this procedure gets with code 9
    FrameProc base;   // out
    u32 baseFlags;    // out; bit 31 must stay clear
    uptr baseParam;   // out; this procedure's parameter at first
};

// y grows upward.
struct FrameRect {
    float left;
    float bottom;
    float right;
    float top;
};

inline constexpr u32 FRAME_LAYER_COUNT = 10;

// Value of code 1.
struct FramePaint {
    u32 word0;
    u32 word1;
    FrameRect rect;
    u32 layer;
    HandleRecord** modelOut;  // may be null
};

// Value of FrameSendPaintMsg's code.
struct FramePaintMsg {
    u32 word0;
    u32 word1;
    FrameRect rect;
    uptr words[5];
};

// Value of code 46.
struct FrameMeasure {
    float width;
    float height;
    float* result;  // two floats
};

// Value of code 45: the new content size and the frame rectangle relative to the content's corner.
struct FrameLayoutMsg {
    float contentWidth;
    float contentHeight;
    FrameRect frame;
};
// Value of code 42: the frame's place in its parent's content and the parent's content size.
struct FrameRectMsg {
    float x;
    float y;
    float width;
    float height;
    float parentWidth;
    float parentHeight;
};
// Value of codes 15 and 14: the point relative to the rectangle's corner and the answer.
struct FrameHitMsg {
    float x;
    float y;
    float width;
    float height;
    u32* hit;
};
// Value of code 8: what was repainted.
struct FrameRepaintedMsg {
    u32 mask;
    float contentWidth;
    float contentHeight;
    FrameRect content;  // local
    FrameRect frame;    // local
    float moveOffset[2];
    u32 pressedPart;  // hit-test parts of the non-client frame; 0 for every other frame
    u32 hoverPart;
};
// Value of code 43: the step and the viewport in fractions of the screen (y upward).
struct FrameRenderMsg {
    float seconds;
    FrameRect viewport;
};
// Out of code 13: left, bottom, right, top.
using FrameInsets = FrameRect;

// ---- State and style words --------------------------------------------------------------------------
enum : u32 {
    FRAME_STATE_SCROLLED = 0x1,
    FRAME_STATE_CLIPPED = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_CLOSING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUS = 0x20,
    FRAME_STATE_MOUSE_OVER = 0x40,
    FRAME_STATE_DROP_TARGET = 0x80,
    FRAME_STATE_INITIAL = 0x100,
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_OPACITY_NOTIFY = 0x400,
    FRAME_STATE_LAID_OUT = 0x800,
    FRAME_STATE_NO_RENDER_MSG = 0x1000,
    FRAME_STATE_RECT_CHANGED = 0x2000,
    FRAME_STATE_HIDE_WITH_UI = 0x4000,
    FRAME_STATE_MOVING = 0x8000,
    FRAME_STATE_SIZING = 0x10000,
    FRAME_STATE_FADED = 0x20000,
    FRAME_STATE_NOT_DRAWN = FRAME_STATE_CLIPPED | FRAME_STATE_HIDDEN | FRAME_STATE_FADED,
};
enum : u32 {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_POPUP = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_TOP_LEVEL = 0x20,
    FRAME_STYLE_UNIT_MOUSE = 0x40,
    FRAME_STYLE_FILL_PARENT = 0x80,
    FRAME_STYLE_QUEUE_PARENT = 0x100,
    FRAME_STYLE_SIZE_PARENT = 0x200,
};

// The tooltip frame and the cursor frame are children of the root with these child ids.
inline constexpr u32 FRAME_CHILD_TOOLTIP = 0xFFFFFFFFu;
inline constexpr u32 FRAME_CHILD_CURSOR = 0xFFFFFFFEu;

// ---- System -----------------------------------------------------------------------------------------
void FrameSystemInit(HandleRecord* device);  // an "HGrDevice"
void FrameSystemShutdown();
// The screen-size routine: interface units from pixels and the text scale; code 63 on a change.
void FrameSetScreenSize(u32 width, u32 height);
float FrameGetPixelSize();
void FrameSetHideWithInterface(u32 frame, bool hide);

// ---- Life cycle ----------------------------------------------------------------------------------
u32 FrameCreate(u32 parent, u32 style, u32 childId, FrameProc proc, uptr param, const char16_t* name);
bool FrameRequestClose(u32 frame);  // true when the frame is gone
bool FrameDestroy(u32 frame);       // a dead id does nothing (false)
void FrameDestroyChildren(u32 frame);
bool FrameIsValid(u32 frame);
bool FrameIsClosing(u32 frame);
void FrameSetUserData(u32 frame, uptr data);
uptr FrameGetUserData(u32 frame);
u32 FrameTestStyle(u32 frame, u32 mask);
u32 FrameGetChildId(u32 frame);

// ---- State --------------------------------------------------------------------------------------------
u32 FrameEnable(u32 frame, u32 enable);
u32 FrameShow(u32 frame, u32 show);
bool FrameIsEnabled(u32 frame);
bool FrameIsVisible(u32 frame);
bool FrameHasFocus(u32 frame);
bool FrameIsMouseOver(u32 frame);
bool FrameIsEnabledInWindow(u32 frame);
bool FrameIsShown(u32 frame);
// False when the frame or an ancestor up to the root is disabled or not drawn (0x20202).
bool FrameIsInteractive(u32 frame);
void FrameEnableRenderMsg(u32 frame, bool on);
void FrameSetOpacityNotify(u32 frame, bool on);

// ---- Procedures and messages ----------------------------------------------------------------------
u32 FramePushHandler(u32 frame, FrameProc proc, u32 flags);
void FrameSetHandler(u32 frame, u32 index, FrameProc proc, u32 flags);
void FramePopHandler(u32 frame, u32 index);
bool FrameHasHandler(u32 frame, FrameProc proc);
void FrameSetHandlerFlags(u32 frame, FrameProc proc, u32 set, u32 clear);
u32 FrameSendMsg(u32 frame, u32 code, uptr value, uptr out);
// Before FrameSystemInit (the preferences announce early) nothing is delivered.
void FrameBroadcast(u32 code, uptr value, uptr out);
u32 FrameNotifyParent(u32 frame, u32 code, uptr arg, uptr data);
void FrameSubscribe(u32 frame, u32 code);
void FrameUnsubscribe(u32 frame, u32 code);
u32 FrameDefaultProc(const FrameMsg* msg, uptr value, uptr out);
u32 FrameSendPaint(u32 frame, u32 word0, u32 word1, const FrameRect* rect, u32 layer, HandleRecord** modelOut);
u32 FrameSendPaintMsg(u32 frame, u32 code, u32 word0, u32 word1, const FrameRect* rect, const uptr words[5]);
// The base procedure of the controls: code 1 paints a quad in the layer's plain colour.
u32 FrameLayerColorProc(const FrameMsg* msg, uptr value, uptr out);
u32 FrameGetLayerColor(u32 layer);  // 0xAARRGGBB

// ---- Generic handlers (an "object" begins with its frame id) ---------------------------------------
void FrameObjectFree(const FrameMsg* msg);
void FrameObjectFreeNoDtor(const FrameMsg* msg);
template <class T>
void FrameObjectDestroy(const FrameMsg* msg);
void FrameObjectDestroyFrame(const void* object);
void FrameObjectRedraw(const void* object);
void FrameClassStyleTopLevel(uptr query);
void FrameClassStyleUnitMouse(uptr query);
void FrameMeasureAsOffered(uptr measure);
void FrameMeasureFixedHeight32(uptr measure);
void FrameMeasureAsChild0(const FrameMsg* msg, uptr measure);
u32 FrameNotifyActivated(const void* object);
u32 FrameNotifyActivatedIfZero(const void* object, u32 word);
u32 FrameChild0Send64(const void* object, uptr arg);
u32 FrameChild0Send68(const void* object);
u32 FrameSendCmd66NoArg(u32 frame);
u32 FrameSendCmd66(u32 frame, uptr arg);
u32 FrameSendCmd69(u32 frame, uptr arg);
u32 FrameSendCmd70(u32 frame, uptr arg);

// ---- Tree ---------------------------------------------------------------------------------------------
enum : u32 {
    FRAME_REL_FIRST_LAYER = 0,
    FRAME_REL_FIRST_CREATED = 1,
    FRAME_REL_NEXT_LAYER = 2,
    FRAME_REL_LAST_CREATED = 3,
    FRAME_REL_PREV_LAYER = 4,
    FRAME_REL_NEXT_CREATED = 5,
    FRAME_REL_PREV_CREATED = 6,
    FRAME_REL_LAST_LAYER = 7,
};
u32 FrameGetParent(u32 frame);
u32 FrameGetChild(u32 parent, u32 childId);
u32 FrameGetRelative(u32 frame, u32 kind, u32 start);
bool FrameIsDescendant(u32 frame, u32 other);
void FrameSetSiblingOrder(u32 frame, u32 where, u32 sibling);
void FrameSetLayer(u32 frame, i32 layer);
void FrameActivate(u32 frame);

// ---- Rectangles and layout ----------------------------------------------------------------------------
// Positions are the frame's bottom-left corner relative to its parent's content corner.
void FrameSetRectAnchored(u32 frame, const float position[2], const float size[2], u32 flags);
void FrameSetRect(u32 frame, const float position[2], const float size[2]);
void FrameSetPos(u32 frame, const float position[2]);
void FrameSetWidth(u32 frame, float width);
void FrameSetHeight(u32 frame, float height);
void FrameSetSize(u32 frame, const float size[2]);
void FrameSetAnchors(u32 frame, const FrameAnchors* anchors);
void FrameGetAnchors(u32 frame, FrameAnchors* out);
void FrameSetDefaultSize(u32 frame, float width, float height);
void FrameGetDefaultSize(u32 frame, float out[2]);
void FrameSetMaxSize(u32 frame, float width, float height);
void FrameSetScrollOffset(u32 frame, const float offset[2]);
void FrameInvalidateLayout(u32 frame);
void FrameRelayout(u32 frame);
void FrameRelayoutAll();
void FrameLayoutPass();
FrameInsets FrameGetInsets(u32 frame);
FrameRect FrameGetClipRect(u32 frame);
FrameRect FrameGetFrameRect(u32 frame);
FrameRect FrameGetContentRect(u32 frame);
// Frame 0 is the root; each out may be null.
void FrameGetGeometry(u32 frame, float position[2], float size[2], float parentSize[2], u32* flags);
void FrameMapPoint(float out[2], u32 from, const float point[2], u32 to);
void FrameNormalizedToLocal(float out[2], u32 frame, const float point[2]);
void FrameSnapToPixel(float out[2], const float point[2]);
float FrameCeilToPixel(float length);
void FrameSetPerspective(u32 frame, float fieldOfView, float distance);

// ---- Layout boxes ----------------------------------------------------------------------------------------
// Placement flags.
enum : u32 {
    MARGINS_BOTTOM = 0x1,
    MARGINS_CENTER = 0x2,  // on every axis without another placement bit
    MARGINS_LEFT = 0x4,
    MARGINS_RIGHT = 0x8,
    MARGINS_TOP = 0x10,
    MARGINS_FILL_WIDTH = 0x20,   // the box's width, at its left
    MARGINS_FILL_HEIGHT = 0x40,  // the box's height, at its bottom
    MARGINS_CONSUME_X = 0x80,    // the used width comes off the side named by LEFT or RIGHT
    MARGINS_CONSUME_Y = 0x100,   // the used height comes off the side named by BOTTOM or TOP
};
// Request flags (below 64).
enum : u32 {
    MARGINS_REQ_FIXED_WIDTH = 0x1,
    MARGINS_REQ_MAX_WIDTH = 0x2,
    MARGINS_REQ_MIN_WIDTH = 0x4,
    MARGINS_REQ_FIXED_HEIGHT = 0x8,
    MARGINS_REQ_MAX_HEIGHT = 0x10,
    MARGINS_REQ_MIN_HEIGHT = 0x20,
};
struct MarginsRequest {
    u32 flags;
    float width;
    float height;
    // Written by the operation.
    float x;
    float y;
    float resultWidth;
    float resultHeight;
};
// The box is in the parent's content coordinates and is updated in place; the result is the width.
float MarginsLayoutFrame(u32 frame, u32 placement, FrameRect* box, MarginsRequest* request, bool apply);
float MarginsPlaceFrame(u32 frame, u32 placement, FrameRect* box, MarginsRequest* request);
// Total: width added with CONSUME_X (else the larger), height added with CONSUME_Y (else the larger).
void MarginsMeasureFrame(u32 frame, u32 placement, FrameRect* box, float total[2], MarginsRequest* request);
// Sides: BOTTOM, LEFT, RIGHT, TOP; a box is never turned inside out.
void MarginsShrinkRect(u32 sides, FrameRect* box, float amount);
void MarginsInsetRect(u32 sides, FrameRect* box, float amount, float total[2]);

// ---- Layout items ---------------------------------------------------------------------------------------
enum : u32 {
    FRAME_ITEM_ABOVE = 0x1,
    FRAME_ITEM_RIGHT_OF = 0x2,
    FRAME_ITEM_LEFT_OF = 0x4,
    FRAME_ITEM_BELOW = 0x8,
    FRAME_ITEM_GROUP = 0x10,     // relate to the reference's whole anchor group
    FRAME_ITEM_SPACED = 0x20,    // keep the line height of text style 0 from the reference
    FRAME_ITEM_BOTTOM = 0x40,
    FRAME_ITEM_CENTER = 0x80,
    FRAME_ITEM_LEFT = 0x100,
    FRAME_ITEM_RIGHT = 0x200,
    FRAME_ITEM_TOP = 0x400,
    FRAME_ITEM_ANCHORED = 0x800,  // starts its own anchor group in the frame
    FRAME_ITEM_FILL_WIDTH = 0x10000,
    FRAME_ITEM_FILL_HEIGHT = 0x20000,
    FRAME_ITEM_NO_HEIGHT = 0x40000,  // when measuring
    FRAME_ITEM_NO_WIDTH = 0x80000,   // when measuring
    FRAME_ITEM_REF_EXTENT = 0x100000,
    FRAME_ITEM_REF_MAX = 0x200000,
    FRAME_ITEM_REF_MIN = 0x400000,
    FRAME_ITEM_MAX_PAIR = 0x800000,
    FRAME_ITEM_MIN_PAIR = 0x1000000,
    FRAME_ITEM_MARGIN_PAIR = 0x2000000,
    FRAME_ITEM_HIDDEN_NO_ROOM = 0x4000000,
};
// Reference id -1: the item added just before.
void FrameAddLayoutItem(u32 frame, i32 childId, u32 flags, i32 refId);

// ---- Forms ----------------------------------------------------------------------------------------------
// Anchor letters of a control: not the frame anchor flags.
enum : u32 {
    FRAME_FORM_BOTTOM = 0x1,
    FRAME_FORM_LEFT = 0x2,
    FRAME_FORM_RIGHT = 0x4,
    FRAME_FORM_TOP = 0x8,
    FRAME_FORM_SCREEN = 0x10,  // placed against the whole interface
    FRAME_FORM_CHILD_ID = 0x80000000u,
};
struct FrameFormRow {
    u32 childId;
    u32 x;
    u32 y;
    u32 width;
    u32 height;
    u32 anchors;
    u32 defaultWidth;
    u32 defaultHeight;
};
void FrameLoadFormFile(const char16_t* path);
// Frame 0 is the root; a name defined before keeps its first definition.
void FrameDefineForm(u32 frame, const char16_t* name, const u32 designSize[2], u32 rowCount, const FrameFormRow* rows);
void FrameApplyForm(u32 frame, const char16_t* name);

// ---- Timers ---------------------------------------------------------------------------------------------
// Value of code 49.
struct FrameTimerMsg {
    i32 id;
    float elapsed;
};
// One-shot; seconds finite and not negative.
void FrameSetTimer(u32 frame, i32 id, float seconds);
void FrameKillTimer(u32 frame, i32 id);

// ---- Image lists ----------------------------------------------------------------------------------------
inline constexpr u32 FRAME_IMAGE_LIST_MAX_CELL = 512;
// An "HFrameImageList" handle; cell dimensions 1..512.
HandleRecord* FrameImageListCreate(u32 cellWidth, u32 cellHeight, u32 format, u32 blendOp, u32 flags);
// The file's image is page 0, holding `cellCount` pictures already handed out.
HandleRecord* FrameImageListCreateFromFile(u32 format, u32 blendOp, u32 flags, const u32 cellSize[2],
                                           const u32 imageSize[2], const char16_t* file, u32 cellCount);
void FrameImageListAddLayer(HandleRecord* list, u32 format, u32 blendOp, u32 flags);
void FrameImageListSetMaterialFlags(HandleRecord* list, u32 flags, u32 sort);
void FrameImageListGetCellSize(HandleRecord* list, float out[2]);
u32 FrameImageListAllocCell(HandleRecord* list);
void FrameImageListFreeCell(HandleRecord* list, u32 cell);
// Flags bit 0: the blit flag; bit 1: texture layer 1.
void FrameImageListSetCell(HandleRecord* list, u32 cell, HandleRecord* source, const u32 origin[2], u32 mode,
                           u32 flags);
void FrameImageListBlit(HandleRecord* list, u32 cell, const u32 offset[2], HandleRecord* source, const u32 rect[4],
                        u32 mode, u32 flags);
void FrameImageListCopyCell(HandleRecord* list, u32 cell, HandleRecord* source, u32 sourceCell, u32 flags);
// A new reference; size and origin in texture coordinates.
HandleRecord* FrameImageListGetMaterial(HandleRecord* list, u32 cell, float size[2], float origin[2]);
// A new texture holding the cell's picture.
HandleRecord* FrameImageListGetTexture(HandleRecord* list, u32 cell, float size[2], float offset[2]);
u32 FrameAddImageListItem(u32 frame, const FrameRect* rect, HandleRecord* list, u32 cell, u32 layer,
                          HandleRecord** modelOut);

// ---- Content ---------------------------------------------------------------------------------------------
void FrameFade(u32 frame, u32 flags, float start, float target, float duration);
void FrameSetOpacity(u32 frame, float value);
float FrameGetOpacity(u32 frame);
u32 FrameAddImage(u32 frame, const FrameRect* rect, const char16_t* file, const float texSize[2],
                  const float srcOrigin[2], const float srcSize[2], u32 blendOp, u32 flags, u32 layer,
                  HandleRecord** modelOut);
u32 FrameAddNineSlice(u32 frame, const FrameRect* rect, const float borders[4], const char16_t* file,
                      const float texSize[2], u32 blendOp, u32 flags, u32 layer, HandleRecord** modelOut);
// Borders of a third of the texture's width on each side and of its height at the bottom and top.
u32 FrameAddNineSliceThirds(u32 frame, const FrameRect* rect, const char16_t* file, const float texSize[2],
                            u32 blendOp, u32 flags, u32 layer, HandleRecord** modelOut);
// An outline of one colour (0xAARRGGBB) drawn with a 32-column pattern.
u32 FrameAddColorRect(u32 frame, const FrameRect* rect, u32 color, u32 pattern, u32 layer,
                      HandleRecord** modelOut);
// The frame keeps duplicates; the caller keeps its handles.
u32 FrameAddModels(u32 frame, u32 count, HandleRecord* const* models, u32 layer);
void FrameClearContentLayers(u32 frame, u32 mask);
void FrameFlushModelCache();

// ---- Drawing --------------------------------------------------------------------------------------------
void FrameShowInterface(bool show);
bool FrameIsInterfaceShown();

// ---- Text ---------------------------------------------------------------------------------------------
// Layout flags.
enum : u32 {
    FRAME_TEXT_CENTER = 0x01,
    FRAME_TEXT_RIGHT = 0x02,  // wins over centring
    FRAME_TEXT_MIDDLE = 0x04,
    FRAME_TEXT_BOTTOM = 0x08,  // wins over the middle
    FRAME_TEXT_SINGLE_LINE = 0x10,
};
// Outputs a layout call may ask for.
enum : u32 {
    FRAME_TEXT_OUT_BOUNDS = 0x1,
    FRAME_TEXT_OUT_CONSUMED = 0x2,
    FRAME_TEXT_OUT_LINES = 0x4,
    FRAME_TEXT_OUT_PEN = 0x8,
};
// Where a text continues the one before it: x from the rectangle's left edge, y from its top (0 for
// the first line, negative below).
struct FrameTextPen {
    float x;
    float y;
};
struct FrameTextLine {
    const char16_t* start;  // in the caller's text
    u32 visible;
    u32 consumed;  // the visible characters, the trimmed white space and the skipped break character
    FrameRect box;
};
struct FrameTextOutput {
    u32 flags;        // FRAME_TEXT_OUT_*: the fields below that are read or written
    float* bounds;    // x0, y0, x1, y1 of every line box
    u32* consumed;    // characters the lines used up
    Array<FrameTextLine>* lines;  // one record appended per line
    FrameTextPen* pen;            // read and updated
};
// The argument record of FrameAddTextRec.
struct FrameTextRec {
    const char16_t* text;
    i32 count;
    FrameRect rect;
    u32 layoutFlags;
    u32 fontFlags;
    uptr reserved;
    FrameTextOutput* output;
    Array<HandleRecord*>* models;
};
// First argument of code 48.
struct FrameTextDecoded {
    u32 cookie;
    const char16_t* text;  // valid during the message
};
// First argument of code 60: an application event (a session's result, ...) as it was posted.
struct FrameAppEvent {
    u32 type;
    u32 key;
    u32 size;
    const void* data;  // `size` bytes; a session result's first word is the result
};
// First argument of code 58.
struct FrameFontSetChanged {
    i32 set;
    i32 flag;
};
struct FrameFontRange {
    u32 first;
    u32 last;  // the first character past the range
};

// Styles: colour 0xAARRGGBB (bytes B, G, R, A in memory), alpha not 0; the name is copied.
void FrameDefineTextStyle(u32 index, u32 font, u32 fontFlags, u32 color, const char16_t* name);
i32 FrameFindTextStyle(const char16_t* name);  // -1 when none
void FrameSetTextStyle(u32 frame, u32 index);
float FrameGetTextHeight(u32 frame);
float FrameGetFontHeight(i32 style);
// Count -1 runs to the terminating 0; style -1 is the frame's; a colour with alpha 0 is the style's.
// The output record or the model array must be given; the models are the caller's references.
void FrameLayoutText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                     u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models);
// Width and height of the laid-out lines' bounds; (0, 0) when no line was laid out.
void FrameMeasureText(float out[2], u32 frame, const char16_t* text, i32 count, const FrameRect* rect,
                      u32 layoutFlags, i32 style, u32 fontFlags, FrameTextOutput* output);
// The models of this call go into the content layer; 0 when the layout made none.
u32 FrameAddText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                 u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models, u32 layer);
u32 FrameAddTextRec(u32 frame, const FrameTextRec* rec);
// Decodes a coded string that passed TextIsValid; the frame gets code 48 with the text. A second
// request with the same frame and cookie replaces the first.
void FrameRequestText(u32 frame, const char16_t* coded, u32 cookie);

// Fonts: (set, size level, number); one file name and range per range.
void FrameDefineFont(u32 set, u32 level, u32 number, u32 flags, u32 glyphWidth, u32 glyphHeight, u32 rangeCount,
                     const char16_t* const* files, const FrameFontRange* ranges);
void FrameSetFontSet(i32 set, u32 flags);  // bit 0: only re-decode and announce; bit 1 goes with 58
i32 FrameGetTextSize();
void FrameSetTextSize(i32 level);
u32 FrameIsTextSizeAuto();

// ---- Entry points of the other parts of the frame system, called across them -----------------------
float FrameGetTextScale();
u32 FrameAddQuad(u32 frame, const FrameRect* rect, HandleRecord* material, const float texSize[2],
                 const float texOrigin[2], u32 layer, HandleRecord** modelOut);
void FrameClearContent(u32 frame);
void FrameCalcSize(float out[2], u32 frame, const float offered[2]);

// ---- Keys ----------------------------------------------------------------------------------------------
inline constexpr u32 FRAME_KEY_MAP_COUNT = 117;
inline constexpr u32 FRAME_KEY_ESCAPE = 9;
// Modifier keys word of the input records.
enum : u32 { FRAME_MOD_ALT = 1, FRAME_MOD_CTRL = 2, FRAME_MOD_SHIFT = 4 };
// FrameKeyRegistration flags.
enum : u32 {
    FRAME_KEY_PRIORITY = 0x01,
    FRAME_KEY_ALT = 0x02,
    FRAME_KEY_ANY_MODS = 0x04,  // loses against a receiver without it
    FRAME_KEY_CTRL = 0x08,
    FRAME_KEY_REPEATS = 0x10,
    FRAME_KEY_SHIFT = 0x20,
    FRAME_KEY_REGISTERED = 0x40,  // added to every key registration
};
// First argument of codes 24 and 26.
struct FrameKeyMsg {
    u32 action;
    u32 repeat;
    u32 modifiers;
};
// First argument of codes 16 and 18: the record's head and the data behind it.
struct FrameImeMsg {
    u32 head[8];
    const void* data;
};
// First argument of code 21.
struct FrameCompositionMsg {
    u32 head[4];
    const char16_t* text;
};
// First argument of code 23.
struct FrameTextInputMsg {
    u32 head[5];
    const char16_t* text;
    u32 length;           // characters
    const void* clauses;  // 12 bytes each; null without clauses
    u32 clauseBytes;
};
// Copies the key map (count must be 117, a failed check otherwise) and tells every frame (57).
void FrameSetKeyMap(u32 count, const u32* entries);
void FrameGetKeyMap(u32 count, u32* out);
// From *cursor up to 116, the next key bound to the action: 1 with *key and *cursor after it, else 0.
u32 FrameFindKeyForAction(u32 action, u32* cursor, u32* key);
u32 FrameSetFocus(u32 frame);  // 0 for a frame that is not shown
u32 FrameGetFocus();
void FrameRegisterKey(u32 frame, u32 key, u32 flags);
void FrameUnregisterKey(u32 frame, u32 key, u32 flags);
void FrameUnregisterAllKeys(u32 frame);
void FrameRegisterKeySink(u32 frame, u32 flags);
void FrameUnregisterKeySink(u32 frame);
bool FrameIsKeyDown(u32 key);
bool FrameIsKeyToggled(u32 key);
u32 FrKeyGetActivation();

// ---- Mouse ---------------------------------------------------------------------------------------------
// FrameMouseFlags.
enum : u32 {
    FRAME_MOUSE_LEFT = 1,
    FRAME_MOUSE_RIGHT = 2,
    FRAME_MOUSE_MIDDLE = 4,
    FRAME_MOUSE_DROP = 8,
    FRAME_MOUSE_HOVER = 16,
    FRAME_MOUSE_WHEEL = 32,
};
// First argument of codes 28 and 36-39.
struct FrameMouseMsg {
    u32 button;  // the wheel delta for 39
    u32 flag;
    float x;
    float y;
    u32 over;
    u32 captured;
    u32 modifiers;
};
// First argument of codes 30-32 and 34.
struct FrameDragMsg {
    float x;
    float y;
    u32 kind;
    const void* data;
    std::intptr_t accept;  // the accept word for the source, its address for the target
    u32 modifiers;
    u32 flag;
};
// First argument of broadcast 59.
struct FrameMouseOver {
    u32 hover;
    u32 previous;
};
void FrameBeginDrag(u32 frame, u32 button, u32 flags, u32 kind, const void* data, u32 size);
void FrameCancelDrag();
void FrameSetMouseFlags(u32 frame, u32 set, u32 clear);
u32 FrameGetMouseOverFrame();
bool FrameIsButtonDown(u32 button);
// On: relative mouse mode while the lowest held button stays held; off does nothing.
void FrameLockCursor(u32 on);

// ---- Tooltips ----------------------------------------------------------------------------------------
struct FrameTooltip {
    u32 style;
    FrameProc proc;  // null: no tooltip
    uptr param;
    u32 copySize;
    u32 anchor;     // 1 bottom, 2 left, 4 right, 8 top of the owner
    u32 placement;  // 1 bottom, 2 left, 4 right, 8 top of the tooltip on that point
    float offset[2];
    // copySize bytes of parameter data follow
};
void FrameSetTooltip(u32 frame, u32 style, FrameProc proc, uptr param, u32 copySize);
void FrameSetTooltipAnchor(u32 frame, u32 anchor, u32 placement, const float offset[2]);
void FrameClearTooltip(u32 frame);
bool FrameHasTooltip(u32 frame);

// ---- Cursors -------------------------------------------------------------------------------------------
inline constexpr u32 FRAME_CURSOR_KINDS = 6;
struct FrameCursor {
    u32 hotSpot[2];  // pixels from the image's top-left corner
    HandleRecord* material;
    HandleRecord* texture;
    bool changed;
};
void FrameSetDefaultCursor(u32 kind, const char16_t* image, const u32 hotSpot[2]);
void FrameSetCursor(u32 frame, u32 kind);
void FrameSetCursorImage(u32 frame, const char16_t* image, const u32 hotSpot[2]);
void FrameSetCursorByName(u32 frame, const char16_t* image);
void FrameSetCursorObject(u32 frame, HandleRecord* texture);
void FrameClearCursor(u32 frame);
void FrameShowCursor(u32 show);
// Shows and hides nest: shown while the count of shows is not below that of hides.
bool FrameIsCursorShown();
// The drag image: a root child that follows the mouse; the hot spot is in interface units.
u32 FrameCreateCursorFrame(u32 style, FrameProc proc, uptr param, const float size[2], const float hotSpot[2]);
void FrameDestroyCursorFrame();

// ---- Non-client zones and labels --------------------------------------------------------------------
// First argument of code 35.
struct FrameNonclientMsg {
    u32 flags;
    u32 changed;
    u32 pressed;
    u32 zone;
};
void FrameSetLabel(u32 frame, const char16_t* coded);
const char16_t* FrameGetLabel(u32 frame);  // empty until decoded
void FrameSetShortcutText(u32 frame, const char16_t* coded);
const char16_t* FrameGetShortcutText(u32 frame);

// Runs the destructor of the object in the instance slot, frees it and clears the slot (code 11).
template <class T>
void FrameObjectDestroy(const FrameMsg* msg) {
    T* object = reinterpret_cast<T*>(*msg->instance);
    if (object) {
        object->~T();
        MemFree(object);
    }
    *msg->instance = 0;
}
