/*
 * Turns numbered frame messages into calls on the handler methods of a CUiCtl object. A table
 * built at compile time maps a message code to a handler slot, and the dispatcher switches on that
 * slot, calls the method with the message's value or out word, and then passes the message to the
 * default procedure. The object itself is found through the message's instance word by a separate
 * checked lookup.
 */
#include "Ui/Controls/UiCtl.h"

namespace {

// Handler slots, numbered from 1 in table order; 0 maps a code to no handler.
enum : u8 {
    H_NONE,
    H_RENDER_BEGIN,
    H_TIME_STEP,
    H_PAINT_PART,
    H_INPUT,
    H_CLOSE_QUERY,
    H_PAINT,
    H_CREATE,
    H_DESTROY,
    H_ENABLE,
    H_INSETS,
    H_KEY_DOWN,
    H_KEY_MAP_CHANGED,
    H_FONT_SET_CHANGED,
    H_MOUSE_DOWN,
    H_HOVER,
    H_MOUSE_MOVE,
    H_MOUSE_UP,
    H_INPUT_EVENT,
    H_CHILD_NOTIFY,
    H_NOTIFY,
    H_RECT_CHANGED,
    H_FRAME_DRAWN,
    H_RENDER,
    H_SHOW,
    H_LAYOUT,
    H_MEASURE,
    H_TEXT_DECODED,
    H_TIMER,
};

// Sets the table size to 62 entries, for codes 0 to 61. Mapping a higher code needs this raised
// first; the table is a constant expression, so a write past its end does not compile.
constexpr u32 LAST_MAPPED_CODE = 61;

constexpr auto HANDLER_OF_CODE = [] {
    struct Table {
        // Zeroing the array gives each code without a row below the value H_NONE.
        u8 slot[LAST_MAPPED_CODE + 1] = {};
    } t;
    t.slot[FRAME_MSG_RENDER_BEGIN] = H_RENDER_BEGIN;
    t.slot[FRAME_MSG_TIME_STEP] = H_TIME_STEP;
    // The names cross here: FRAME_MSG_PAINT calls OnPaintPart, while FRAME_MSG_REPAINTED calls
    // OnPaint.
    t.slot[FRAME_MSG_PAINT] = H_PAINT_PART;
    t.slot[FRAME_MSG_CHAR] = H_INPUT;
    t.slot[FRAME_MSG_CLOSE_QUERY] = H_CLOSE_QUERY;
    t.slot[FRAME_MSG_REPAINTED] = H_PAINT;
    t.slot[FRAME_MSG_CREATE] = H_CREATE;
    t.slot[FRAME_MSG_DESTROY] = H_DESTROY;
    t.slot[FRAME_MSG_ENABLED] = H_ENABLE;
    t.slot[FRAME_MSG_INSETS] = H_INSETS;
    t.slot[FRAME_MSG_KEY_DOWN] = H_KEY_DOWN;
    t.slot[FRAME_MSG_KEY_MAP_CHANGED] = H_KEY_MAP_CHANGED;
    t.slot[FRAME_MSG_FONT_SET_CHANGED] = H_FONT_SET_CHANGED;
    t.slot[FRAME_MSG_MOUSE_DOWN] = H_MOUSE_DOWN;
    t.slot[FRAME_MSG_HOVER] = H_HOVER;
    t.slot[FRAME_MSG_MOUSE_MOVE] = H_MOUSE_MOVE;
    t.slot[FRAME_MSG_MOUSE_UP] = H_MOUSE_UP;
    t.slot[FRAME_MSG_APP_EVENT] = H_INPUT_EVENT;
    t.slot[FRAME_MSG_CHILD_NOTIFY] = H_CHILD_NOTIFY;
    t.slot[FRAME_MSG_NOTIFY] = H_NOTIFY;
    t.slot[FRAME_MSG_RECT_CHANGED] = H_RECT_CHANGED;
    t.slot[FRAME_MSG_DRAW_BEGIN] = H_FRAME_DRAWN;
    t.slot[FRAME_MSG_RENDER] = H_RENDER;
    t.slot[FRAME_MSG_SHOWN] = H_SHOW;
    t.slot[FRAME_MSG_LAYOUT] = H_LAYOUT;
    t.slot[FRAME_MSG_MEASURE] = H_MEASURE;
    t.slot[FRAME_MSG_TEXT_READY] = H_TEXT_DECODED;
    t.slot[FRAME_MSG_TIMER] = H_TIMER;
    return t;
}();

}  // namespace

// The handler gives no result of its own: the return value is that of FrameDefaultProc, which runs
// after the handler for each message.
u32 UiCtlInstanceDispatch(CUiCtl* o, const FrameMsg* msg, uptr value, uptr out) {
    const u32 code = msg->code;
    // Codes above 61 would read past the table, so they are sent straight to the default handling.
    const u8 slot = code <= LAST_MAPPED_CODE ? HANDLER_OF_CODE.slot[code] : u8{H_NONE};
    switch (slot) {
        case H_RENDER_BEGIN: o->OnRenderBegin(value); break;
        case H_TIME_STEP: o->OnTimeStep(value); break;
        case H_PAINT_PART: o->OnPaintPart(value); break;
        case H_INPUT: o->OnInput(value); break;
        // Handlers that answer a question get out instead of value, and the default procedure then
        // sees the same out.
        case H_CLOSE_QUERY: o->OnCloseQuery(out); break;
        case H_PAINT: o->OnPaint(value); break;
        case H_CREATE: o->OnCreate(value); break;
        // The object is not touched after the switch, only the message is.
        case H_DESTROY: o->OnDestroy(); break;
        case H_ENABLE: o->OnEnable(value); break;
        case H_INSETS: o->OnInsets(out); break;
        case H_KEY_DOWN: o->OnKeyDown(value); break;
        case H_KEY_MAP_CHANGED: o->OnKeyMapChanged(); break;
        case H_FONT_SET_CHANGED: o->OnFontSetChanged(value); break;
        case H_MOUSE_DOWN: o->OnMouseDown(value); break;
        case H_HOVER: o->OnHover(value); break;
        case H_MOUSE_MOVE: o->OnMouseMove(value); break;
        case H_MOUSE_UP: o->OnMouseUp(value); break;
        case H_INPUT_EVENT: o->OnInputEvent(value); break;
        case H_CHILD_NOTIFY: o->OnChildNotify(value); break;
        case H_NOTIFY: o->OnNotify(value, out); break;
        case H_RECT_CHANGED: o->OnRectChanged(value); break;
        case H_FRAME_DRAWN: o->OnFrameDrawn(value); break;
        case H_RENDER: o->OnRender(value); break;
        case H_SHOW: o->OnShow(value); break;
        case H_LAYOUT: o->OnLayout(value); break;
        case H_MEASURE: o->OnMeasure(value); break;
        case H_TEXT_DECODED: o->OnTextDecoded(value); break;
        case H_TIMER: o->OnTimer(value); break;
        default: break;
    }
    return FrameDefaultProc(msg, value, out);
}

CUiCtl* UiCtlInstanceGet(const FrameMsg* msg) {
    if (!msg->instance) EdErrorAssert("", "UiCtlInstance", 109);
    // The first check makes this dereference valid; this one catches a message that arrives before
    // an object is stored or after it is cleared.
    if (!*msg->instance) EdErrorAssert("", "UiCtlInstance", 111);
    return reinterpret_cast<CUiCtl*>(*msg->instance);
}
