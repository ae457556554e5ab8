// The standard controls: frame procedures that windows stack on their frames and talk to only through
// control messages (codes from 64) and the notifications they send their parents.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// ---- Shared words ---------------------------------------------------------------------------------------
// Style bits every control reads.
enum : u32 {
    CTL_STYLE_TOP_LEVEL = 0x20,  // a focus group's enabled state stops here
    CTL_STYLE_FOCUSABLE = 0x400,
};
// Notifications the controls send their parents (1 to 5 are the frame system's).
enum : u32 {
    CTL_NOTIFY_MAIN = 6,  // clicked, changed, text ready
    CTL_NOTIFY_SECOND = 7,
    CTL_NOTIFY_THIRD = 8,
};
// Content layers of the controls' own drawing.
enum : u32 {
    CTL_LAYER_BACKGROUND = 0,
    CTL_LAYER_IMAGE = 4,
    CTL_LAYER_TEXT = 6,
};
// Part kinds asked of a skin through code 1.
enum : u32 {
    CTL_PART_BACKGROUND = 0,
    CTL_PART_CHECK_MARK = 1,
};
// Colours are passed as a pointer to one 0xAARRGGBB word (its bytes B, G, R, A in memory).

// ---- Base procedure and focus groups -----------------------------------------------------------------
u32 CtlDefProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on any frame that keeps Tab inside its subtree.
u32 CtlDefGroupProc(const FrameMsg* msg, uptr value, uptr out);
// Flags of the focus walk.
enum : u32 {
    CTL_FOCUS_BACKWARD = 0x1,
    CTL_FOCUS_SKIP_START = 0x2,  // the start's own subtree is not searched
};
// Moves the focus to the next (or previous) focusable control from the start; true when one took
// it or the walk came back to the start.
bool CtlDefFocusWalk(u32 start, u32 flags);
// The node's subtree, children first (reverse order with CTL_FOCUS_BACKWARD), then the node itself;
// reaching `stop` ends it as found. True when a control took the focus or `stop` was reached.
bool CtlDefFocusSearch(u32 node, u32 stop, u32 flags);
// The frame takes the focus when it is focusable (style 1024).
bool CtlDefTakeFocus(u32 frame);

// ---- Text label -----------------------------------------------------------------------------------------
enum : u32 {
    CTL_TEXT_STYLE_CENTER = 0x1000,
    CTL_TEXT_STYLE_RIGHT = 0x2000,
    CTL_TEXT_STYLE_BOTTOM = 0x4000,
    CTL_TEXT_STYLE_MIDDLE = 0x8000,
    CTL_TEXT_STYLE_ONE_LINE = 0x20000,
    CTL_TEXT_STYLE_KEEP_MODELS = 0x40000,
};
enum : u32 {
    CTL_TEXT_GET_TEXT = 64,           // out: Array<char16_t>*
    CTL_TEXT_GET_COLOR = 65,          // out: u32*
    CTL_TEXT_GET_DISPLAY_TEXT = 66,   // out: Array<char16_t>*
    CTL_TEXT_SET_MODEL_COLOR = 67,    // value: const u32*
    CTL_TEXT_SET_COLOR = 68,          // value: const u32*
    CTL_TEXT_SET_STYLE_WORD = 69,     // value: word
    CTL_TEXT_SET_TEXT = 70,           // value: coded string
    CTL_TEXT_SET_LITERAL = 71,        // value: wide text
};
// Create parameter: a coded string or null.
u32 CtlTextProc(const FrameMsg* msg, uptr value, uptr out);
void CtlTextGetText(u32 frame, Array<char16_t>* out);
void CtlTextGetDisplayText(u32 frame, Array<char16_t>* out);
void CtlTextSetText(u32 frame, const char16_t* coded);
void CtlTextSetLiteral(u32 frame, const char16_t* text);
// The layout flags of a label's frame style.
u32 CtlTextLayoutFlags(u32 style);

// ---- Push button ----------------------------------------------------------------------------------------
enum : u32 {
    CTL_BTN_STYLE_ESCAPE = 0x800,
    CTL_BTN_STYLE_DEFAULT = 0x1000,  // Enter with precedence, Space
    CTL_BTN_STYLE_TOGGLE = 0x2000,
    CTL_BTN_STYLE_ON_PRESS = 0x4000,
    CTL_BTN_STYLE_NO_MARK = 0x8000,
    CTL_BTN_STYLE_RADIO = 0x10000,
    CTL_BTN_STYLE_GROUP = 0x20000,
    CTL_BTN_STYLE_WIDTH_MASK = 0xC0000,  // 3, 4.5 or 6 times the height
    CTL_BTN_STYLE_KEYS = 0x100000,       // Enter and Space
};
enum : u32 {
    CTL_BTN_ACTIVATE = 64,
    CTL_BTN_SET_CHECKED = 65,        // value: 0 or 1
    CTL_BTN_IS_CHECKED = 66,         // out: u32*
    CTL_BTN_IS_PRESSED = 67,         // out: u32*
    CTL_BTN_SET_DRAW_WORD = 68,      // value: image cell
    CTL_BTN_SET_IMAGE = 69,          // value: image list or null
    CTL_BTN_SET_TEXT = 70,           // value: coded string
    CTL_BTN_SET_FLASH = 71,          // value: const float* seconds, or null to stop
    CTL_BTN_SET_LITERAL = 72,        // value: wide text
    CTL_BTN_DRAW_LABEL = 73,         // value: FramePaintMsg*, see below
    CTL_BTN_GET_LABEL_METRICS = 74,  // out: CtlBtnLabelMetrics*
};
// The label record of CTL_BTN_DRAW_LABEL: word0 the layout flags, word1 the style word, rect the
// label's box, words[0] the text, words[1] its length (-1: to the terminator), words[2] the flash
// phase (the label is hidden while it is set).
enum : u32 {
    CTL_BTN_LABEL_TEXT = 0,
    CTL_BTN_LABEL_LENGTH = 1,
    CTL_BTN_LABEL_PHASE = 2,
};
struct CtlBtnLabelMetrics {
    float checkHeight;
    float checkWidth;
    float gap;
};
// Create parameter: a coded label or null.
u32 CtlBtnProc(const FrameMsg* msg, uptr value, uptr out);
void CtlBtnSetChecked(u32 frame, u32 checked);
u32 CtlBtnIsChecked(u32 frame);
u32 CtlBtnIsPressed(u32 frame);
void CtlBtnSetText(u32 frame, const char16_t* coded);
void CtlBtnSetLiteral(u32 frame, const char16_t* text);
// The key of the label's accelerator ('_' before an ASCII letter or digit), 0 when none.
u32 CtlBtnAcceleratorKey(const char16_t* label);

// ---- Text button ----------------------------------------------------------------------------------------
enum : u32 {
    CTL_TEXTBTN_STYLE_ON_PRESS = 0x800,
    CTL_TEXTBTN_STYLE_KEEP_MODELS = 0x1000,
};
enum : u32 {
    CTL_TEXTBTN_ACTIVATE = 64,
    CTL_TEXTBTN_GET_COLOR = 65,        // value: u32*
    CTL_TEXTBTN_GET_HOVER_COLOR = 66,  // value: u32*
    CTL_TEXTBTN_GET_TEXT = 67,         // value: CtlTextBtnBuffer*
    CTL_TEXTBTN_GET_LENGTH = 68,       // value: u32*
    CTL_TEXTBTN_SET_COLOR = 69,        // value: const u32*
    CTL_TEXTBTN_SET_STYLE_WORD = 70,   // value: const u32*
    CTL_TEXTBTN_SET_HOVER_COLOR = 71,  // value: const u32*
    CTL_TEXTBTN_SET_MODEL_COLOR = 72,  // value: const u32*
    CTL_TEXTBTN_SET_TEXT = 73,         // value: coded string
    CTL_TEXTBTN_SET_LITERAL = 74,      // value: const CtlTextBtnLiteral*
    // 75 is the link button's own (CTL_URL_SET_LINK), which it passes on to this base.
    CTL_TEXTBTN_GET_SOURCE = 76,       // out: Array<char16_t>*, the coded string (or literal) as set
};
struct CtlTextBtnBuffer {
    char16_t* buffer;
    u32 length;  // characters, terminator included
};
struct CtlTextBtnLiteral {
    const char16_t* text;
    u32 largest;  // characters taken at most
};
// Create parameter: a coded string or null.
u32 CtlTextBtnProc(const FrameMsg* msg, uptr value, uptr out);
void CtlTextBtnGetText(u32 frame, char16_t* buffer, u32 length);
u32 CtlTextBtnGetLength(u32 frame);
void CtlTextBtnSetStyleWord(u32 frame, u32 word);
void CtlTextBtnSetText(u32 frame, const char16_t* coded);
void CtlTextBtnSetLiteral(u32 frame, const char16_t* text, u32 largest);
// The text as it was set: the coded string before decoding, or the literal.
void CtlTextBtnGetSource(u32 frame, Array<char16_t>* out);

// ---- Scroll bar -----------------------------------------------------------------------------------------
// The bar never moves itself: every user action goes to the parent as a notification, and the parent
// sets the position it accepts.
enum : u32 {
    CTL_SCROLL_STYLE_HORIZONTAL = 0x800,
    CTL_SCROLL_STYLE_INVERTED = 0x1000,  // increment and decrement notifications swap
    CTL_SCROLL_STYLE_SPIN = 0x2000,      // two arrows, no track or thumb
};
enum : u32 {
    CTL_SCROLL_GET_METRICS = 64,       // value: float[2] {thickness, arrow length}, zeroed; skins answer
    CTL_SCROLL_GET_PRESSED_PART = 65,  // out: u32*
    CTL_SCROLL_GET_PAGE = 66,          // out: i32*
    CTL_SCROLL_GET_POS = 67,           // out: i32*
    CTL_SCROLL_GET_RANGE = 68,         // out: i32[2] {minimum, maximum}
    CTL_SCROLL_SCROLL_BY = 69,         // value: delta (i32), eased over a quarter second
    CTL_SCROLL_ENSURE_VISIBLE = 70,    // value: const i32[2] {first, last}
    CTL_SCROLL_SET_PAGE = 71,          // value: page (i32), at least 1
    CTL_SCROLL_SET_POS = 72,           // value: position (i32), clamped
    CTL_SCROLL_SET_RANGE = 73,         // value: const i32[2] {minimum, maximum}
};
// The pressed part.
enum : u32 {
    CTL_SCROLL_PART_NONE = 0,
    CTL_SCROLL_PART_INC_ARROW = 1,
    CTL_SCROLL_PART_DEC_ARROW = 2,
    CTL_SCROLL_PART_PAGE_INC = 3,
    CTL_SCROLL_PART_PAGE_DEC = 4,
    CTL_SCROLL_PART_THUMB = 5,
};
// Parts the bar asks its skin to paint through code 1.
enum : u32 {
    CTL_SCROLL_PAINT_INC_ARROW = 1,
    CTL_SCROLL_PAINT_DEC_ARROW = 2,
    CTL_SCROLL_PAINT_TRACK = 3,
    CTL_SCROLL_PAINT_THUMB = 4,
};
// Notifications: lines and pages toward the increment (bottom, right) or decrement end, and a wanted
// position (argument: the position).
enum : u32 {
    CTL_SCROLL_NOTIFY_LINE_INC = 6,
    CTL_SCROLL_NOTIFY_LINE_DEC = 7,
    CTL_SCROLL_NOTIFY_PAGE_INC = 8,
    CTL_SCROLL_NOTIFY_PAGE_DEC = 9,
    CTL_SCROLL_NOTIFY_POSITION = 10,
};
u32 CtlScrollProc(const FrameMsg* msg, uptr value, uptr out);
// The position limited so that the last page ends on the range's maximum; the minimum when the page
// holds the whole range.
i32 CtlScrollClamp(i32 pos, i32 page, i32 lo, i32 hi);
void CtlScrollGetRange(u32 frame, i32 out[2]);
// Whether the page is smaller than the number of positions.
bool CtlScrollCanScroll(u32 frame);

// ---- Selectable text item -------------------------------------------------------------------------------
// One text, an optional number column before it, selected and deselected by its owner.
enum : u32 {
    CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE = 0x800,
    CTL_TEXTSEL_STYLE_ONE_LINE = 0x1000,  // an empty item still measures one line high
    CTL_TEXTSEL_STYLE_HOVER_SELECTS = 0x2000,
};
enum : u32 {
    CTL_TEXTSEL_DESELECT = 64,
    CTL_TEXTSEL_SELECT = 65,
    CTL_TEXTSEL_GET_NUMBER = 66,        // out: CtlTextSelNumber*
    CTL_TEXTSEL_GET_ACTIVE = 67,        // out: u32*
    CTL_TEXTSEL_GET_SELECTED = 68,      // out: u32*
    CTL_TEXTSEL_GET_TEXT = 69,          // out: Array<char16_t>*, the shown text (empty while decoding)
    CTL_TEXTSEL_SET_NUMBER = 70,        // value: const CtlTextSelNumber*
    CTL_TEXTSEL_SET_ACTIVE = 71,        // value: 1 or 0
    CTL_TEXTSEL_SET_TEXT = 72,          // value: coded string or null
    CTL_TEXTSEL_SET_LITERAL = 73,       // value: wide text or null
    CTL_TEXTSEL_DRAW_TEXT = 74,         // value: const CtlTextSelPaint*
    CTL_TEXTSEL_DRAW_NUMBER = 75,       // value: const CtlTextSelPaint*
    CTL_TEXTSEL_DRAW_BACKGROUND = 76,   // value: const FrameRepaintedMsg*
};
// Notifications: 6 made inactive or disabled while selected (it stays selected), 7 asks to be
// selected, 8 clicked (argument: the FrameMouseMsg*), 9 decoded text arrived (argument: the cookie).
enum : u32 {
    CTL_TEXTSEL_NOTIFY_LOST = 6,
    CTL_TEXTSEL_NOTIFY_WANTS = 7,
    CTL_TEXTSEL_NOTIFY_CLICKED = 8,
    CTL_TEXTSEL_NOTIFY_DECODED = 9,
};
struct CtlTextSelNumber {
    i32 number;  // -1: none
    float width;
};
// The paint record of the item's text and number.
struct CtlTextSelPaint {
    const char16_t* text;
    FrameRect rect;
    u32 layoutFlags;
    u32 styleWord;
};
// Create parameter: a coded string or null.
u32 CtlTextSelectableProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlTextSelectableGetActive(u32 frame);
u32 CtlTextSelectableGetSelected(u32 frame);
// The array is emptied first.
void CtlTextSelectableGetText(u32 frame, Array<char16_t>* out);
void CtlTextSelectableSetNumber(u32 frame, i32 number, float width);
// Natural order (-1, 0, 1): digit runs compare by value, of any length, but a difference in the
// characters after a number decides before the number does ("a9b" < "a10b" < "a9c").
i32 CtlTextSelectableCompare(const char16_t* a, const char16_t* b);
// Whether item a sorts after item b: the compare procedure of lists of these items.
u32 CtlTextSelectableSortProc(u32 a, u32 b);

// ---- Edit control ---------------------------------------------------------------------------------------
// Single-line, or multi-line with a vertical scroll bar (child 0). Typed characters go through a filter
// chosen by style; the text never grows past its maximum (counting the terminator).
enum : u32 {
    CTL_EDIT_STYLE_LETTERS = 0x800,
    CTL_EDIT_STYLE_LOWER = 0x1000,
    CTL_EDIT_STYLE_UPPER = 0x2000,  // both: capitals at word starts
    CTL_EDIT_STYLE_NO_PASTE = 0x4000,
    CTL_EDIT_STYLE_TEXT_SERVICES = 0x8000,
    CTL_EDIT_STYLE_BAR_DISABLED = 0x10000,
    CTL_EDIT_STYLE_MULTI_LINE = 0x20000,
    CTL_EDIT_STYLE_COLLAPSE_SPACE = 0x40000,  // needs LETTERS or DIGITS
    CTL_EDIT_STYLE_NO_LINE_FEED = 0x80000,
    CTL_EDIT_STYLE_NO_SPACE = 0x100000,
    CTL_EDIT_STYLE_DIGITS = 0x200000,
    CTL_EDIT_STYLE_PASSWORD = 0x400000,
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x800000,
};
enum : u32 {
    CTL_EDIT_GET_FLAGS = 64,       // out: u32* read-only flag
    CTL_EDIT_GET_TEXT = 65,        // value: buffer length in characters; out: char16_t* buffer
    CTL_EDIT_GET_LENGTH = 66,      // out: u32*
    CTL_EDIT_SET_CHAR_ATTRS = 67,  // value: const CtlEditCharAttrs*
    CTL_EDIT_SET_MAX_LENGTH = 68,  // value: characters counting the terminator, above 0
    CTL_EDIT_SET_READ_ONLY = 69,   // value: 0 or 1
    CTL_EDIT_SET_HINT = 70,        // value: coded string or null
    CTL_EDIT_SET_SELECTION = 71,   // value: const u32[2] {caret, anchor}
    CTL_EDIT_SET_TEXT = 72,        // value: wide text
    CTL_EDIT_DRAW_TEXT = 73,       // self: FramePaintMsg*, words {text, count}; skins override
    CTL_EDIT_GET_WARNING = 74,     // self: CtlEditWarning*, the Caps Lock warning; skins answer
    CTL_EDIT_GET_PROCS = 75,       // self: CtlEditProcs*, defaults already in it; skins override
};
// Notifications: 6 changed, 7 focus gained, 8 focus lost, 9 Enter, 10 Escape, 11 Tab.
enum : u32 {
    CTL_EDIT_NOTIFY_CHANGED = 6,
    CTL_EDIT_NOTIFY_FOCUS = 7,
    CTL_EDIT_NOTIFY_BLUR = 8,
    CTL_EDIT_NOTIFY_ENTER = 9,
    CTL_EDIT_NOTIFY_ESCAPE = 10,
    CTL_EDIT_NOTIFY_TAB = 11,
};
// Paint parts asked of the skin: background 0, caret 1, attribute code a as a + 2, clause kind k as
// k + 5, input-method indicator 12, selection 13.
enum : u32 {
    CTL_EDIT_PART_BACKGROUND = 0,
    CTL_EDIT_PART_CARET = 1,
    CTL_EDIT_PART_ATTR_BASE = 2,
    CTL_EDIT_PART_CLAUSE_BASE = 5,
    CTL_EDIT_PART_INDICATOR = 12,
    CTL_EDIT_PART_SELECTION = 13,
};
// Children.
enum : u32 {
    CTL_EDIT_CHILD_SCROLL = 0,
    CTL_EDIT_CHILD_CANDIDATES = 1,
    CTL_EDIT_CHILD_READING = 2,
    CTL_EDIT_CHILD_WARNING = 3,
};
struct CtlEditCharAttrs {
    u32 count;
    const u32* codes;  // one per character; codes past the text are ignored, missing ones count 0
};
struct CtlEditWarning {
    const char16_t* coded;  // null: no warning
    FrameProc hook;         // pushed on the warning's label, or null
};
struct CtlEditProcs {
    FrameProc candidates;
    FrameProc reading;
    FrameProc scroll;
};
u32 CtlEditProc(const FrameMsg* msg, uptr value, uptr out);
// Copies at most length - 1 characters and a terminator.
void CtlEditGetText(u32 frame, u32 length, char16_t* buffer);
u32 CtlEditGetLength(u32 frame);
void CtlEditSetSelection(u32 frame, u32 caret, u32 anchor);
void CtlEditSetText(u32 frame, const char16_t* text);

// ---- Edit control with auto-completion -------------------------------------------------------------------
// An edit whose known words (player names, say) complete the typed text: a pop-up under the field (child
// 0, a scrolling view of a selectable list, one entry per word with the word's id as child id) lists the
// words that begin with the text, ASCII case ignored. Words come from server data: any UTF-16.
inline constexpr u32 CTL_EDITAC_STYLE_OPEN_ON_FOCUS = 0x1000000;  // and stays open while the text is empty
enum : u32 {
    CTL_EDITAC_SET_WORDS = 76,  // value: const CtlEditAutoCompleteWords*
    CTL_EDITAC_GET_POPUP = 77,  // self: out CtlEditAutoCompletePopupInfo*, defaults already in it; skins answer
};
inline constexpr u32 CTL_EDITAC_POPUP_ID = 0;
// The words one after another, each ended by 0; the walk stops at `length` characters whatever the
// terminators say.
struct CtlEditAutoCompleteWords {
    const char16_t* text;
    u32 spare;
    u32 length;
};
struct CtlEditAutoCompletePopupInfo {
    FrameProc entryProc;  // default CtlTextSelectableProc
    FrameProc popupProc;  // default CtlViewProc
    float left;
    float right;
    float above;
    float below;
    float height;  // default 100
};
u32 CtlEditAutoCompleteProc(const FrameMsg* msg, uptr value, uptr out);
void CtlEditAutoCompleteSetWords(u32 frame, const char16_t* text, u32 length);
// Whether the text begins with the typed prefix, ASCII letters in either case.
bool CtlEditAutoCompleteMatches(const char16_t* text, const char16_t* typed, u32 typedLength);

// ---- Input-method windows -------------------------------------------------------------------------------
// The reading window (the keys typed so far, or reading choices) and the candidate window (a page of up
// to ten numbered candidates); the edit control makes them and feeds them with message 64. Their
// records come from the platform's input method: counts are capped and strings are read only within
// the record's byte size.
inline constexpr u32 CTL_IME_READING_MAX = 20;
inline constexpr u32 CTL_IME_PAGE_MAX = 10;
enum : u32 {
    CTL_IMEREADING_SET = 64,        // value: const CtlImeReadingInfo*
    CTL_IMEREADING_DRAW_TEXT = 65,  // self: FramePaintMsg*, words {text}; skins override
};
struct CtlImeReadingInfo {
    u32 sideBySide;  // 0: stacked
    u32 count;
    i32 selected;
    u32 bytes;  // of the strings
    const char16_t* strings;  // one after another, each terminated
};
enum : u32 {
    CTL_IMECAND_SET = 64,        // value: const CtlImeCandInfo*
    CTL_IMECAND_GET_PARTS = 65,  // out: CtlImeCandParts*, the defaults already in it
};
struct CtlImeCandInfo {
    u32 vertical;
    u32 total;
    u32 firstLabel;  // the number of the first entry
    i32 selected;    // in the whole list, -1 none
    u32 pageStart;
    u32 pageSize;
    u32 count;  // candidates on this page
    u32 bytes;  // of the strings
    const char16_t* strings;
};
// Children of the candidate window.
enum : u32 {
    CTL_IMECAND_CHILD_NEXT = 0,
    CTL_IMECAND_CHILD_PREV = 1,
    CTL_IMECAND_CHILD_ENTRY = 2,  // 2 to 11
    CTL_IMECAND_CHILD_SCROLL = 13,
    CTL_IMECAND_CHILD_COUNTER = 14,
};
struct CtlImeCandParts {
    FrameProc next;
    FrameProc prev;
    FrameProc entry;
    FrameProc scroll;
    FrameProc counter;
    float prevGap;
    float scrollGap;
    float counterGap;
    float numberWidth;      // side by side
    float leastWidth;       // of a vertical list
    float numberWidthList;  // vertical list
};
u32 CtlImeReadingProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlImeCandProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlImeCandNextProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlImeCandPrevProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlImeCandEntryProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Frame list and selectable list ---------------------------------------------------------------------
// Children made through the list, kept in sibling order (sorted with a compare procedure) and stacked
// top to bottom at full width unless a layout procedure places them. Child notifications from 6 up go
// to the list's parent as notification 6 with a copy of the child's record.
enum : u32 {
    CTL_FRAMELIST_STYLE_KEEP_HIDDEN = 0x800,  // hidden children keep their space
    CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x1000,   // as wide as the widest child, not as offered
};
enum : u32 {
    CTL_FRAMELIST_CLEAR = 64,
    CTL_FRAMELIST_ADD = 65,              // value: const CtlFrameListAddInfo*; out: u32* new frame or null
    CTL_FRAMELIST_REMOVE = 66,           // value: child id
    CTL_FRAMELIST_WALK = 67,             // value: const CtlFrameListWalkInfo*
    CTL_FRAMELIST_WALK_SHOWN = 68,       // value: const CtlFrameListWalkInfo*
    CTL_FRAMELIST_GET_CHILD = 69,        // value: child id; out: u32*
    CTL_FRAMELIST_GET_CHILD_RECT = 70,   // value: child id; out: FrameRect* in the list's content
    CTL_FRAMELIST_IS_EMPTY = 71,         // out: u32*
    CTL_FRAMELIST_IS_CHILD_SHOWN = 72,   // value: child id; out: u32*
    CTL_FRAMELIST_MOVE = 73,             // value: const CtlFrameListMoveInfo*
    CTL_FRAMELIST_SORT = 74,
    CTL_FRAMELIST_RESORT_CHILD = 75,     // value: child id
    CTL_FRAMELIST_SET_LAYOUT_PROC = 76,  // value: CtlFrameListLayoutProc
    CTL_FRAMELIST_SET_MEASURE_PROC = 77, // value: CtlFrameListMeasureProc
    CTL_FRAMELIST_SET_SORT_PROC = 78,    // value: CtlFrameListSortProc
    CTL_FRAMELIST_SHOW_CHILD = 79,       // value: const CtlFrameListShowInfo*
};
// The notification carrying a child's; its argument is a FrameNotify* valid during the call.
inline constexpr u32 CTL_FRAMELIST_NOTIFY_CHILD = 6;
enum : u32 {
    CTL_FRAMELIST_WALK_NEXT = 0,
    CTL_FRAMELIST_WALK_PREV = 1,
    CTL_FRAMELIST_WALK_FIRST = 2,
    CTL_FRAMELIST_WALK_LAST = 3,
};
enum : u32 {
    CTL_FRAMELIST_MOVE_AFTER = 0,
    CTL_FRAMELIST_MOVE_BEFORE = 1,
    CTL_FRAMELIST_MOVE_FRONT = 2,
    CTL_FRAMELIST_MOVE_BACK = 3,
};
// The children handed to the procedures are the shown ones (all with KEEP_HIDDEN), in sibling order.
using CtlFrameListLayoutProc = void (*)(const Array<u32>* children, const FrameLayoutMsg* layout);
using CtlFrameListMeasureProc = void (*)(const Array<u32>* children, FrameMeasure* measure);
// Non-zero when a belongs after b.
using CtlFrameListSortProc = u32 (*)(u32 a, u32 b);
struct CtlFrameListAddInfo {
    u32 style;
    u32 childId;
    FrameProc proc;
    uptr param;
};
struct CtlFrameListWalkInfo {
    u32 kind;
    u32 childId;
    u32* frameOut;    // may be null; 0 when there is none
    u32* childIdOut;  // may be null
};
struct CtlFrameListMoveInfo {
    u32 childId;
    u32 kind;
    u32 otherId;  // for AFTER and BEFORE
};
struct CtlFrameListShowInfo {
    u32 childId;
    u32 shown;
};
u32 CtlFrameListProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlFrameListAdd(u32 frame, u32 style, u32 childId, FrameProc proc, uptr param);
void CtlFrameListWalk(u32 frame, u32 kind, u32 childId, u32* frameOut, u32* childIdOut);
void CtlFrameListWalkShown(u32 frame, u32 kind, u32 childId, u32* frameOut, u32* childIdOut);
u32 CtlFrameListGetChild(u32 frame, u32 childId);
// The rectangle is zeroed first.
void CtlFrameListGetChildRect(u32 frame, u32 childId, FrameRect* rect);
u32 CtlFrameListIsEmpty(u32 frame);
u32 CtlFrameListIsChildShown(u32 frame, u32 childId);
void CtlFrameListMove(u32 frame, u32 childId, u32 kind, u32 otherId);
void CtlFrameListSort(u32 frame);
void CtlFrameListResortChild(u32 frame, u32 childId);
void CtlFrameListSetLayoutProc(u32 frame, CtlFrameListLayoutProc proc);
void CtlFrameListSetMeasureProc(u32 frame, CtlFrameListMeasureProc proc);
void CtlFrameListSetSortProc(u32 frame, CtlFrameListSortProc proc);
void CtlFrameListShowChild(u32 frame, u32 childId, u32 shown);

// One selected child: children ask with notification 7 and give it up with 6.
enum : u32 {
    CTL_SELLIST_STYLE_MOVE_TO_NEIGHBOUR = 0x2000,  // a selected child going away passes it on
    CTL_SELLIST_STYLE_SELECT_FIRST = 0x4000,       // the first child added is selected
};
enum : u32 {
    CTL_SELLIST_CLEAR = 80,
    CTL_SELLIST_GET_SELECTION = 81,  // out: CtlSelListSelection*
    CTL_SELLIST_SELECT = 82,         // value: child id
};
// Messages to the children and what they send.
enum : u32 {
    CTL_SELLIST_CHILD_DESELECT = 64,
    CTL_SELLIST_CHILD_SELECT = 65,
    CTL_SELLIST_CHILD_NOTIFY_LOST = 6,
    CTL_SELLIST_CHILD_NOTIFY_WANTS = 7,
};
// Notifications to the parent, argument: the child id.
enum : u32 {
    CTL_SELLIST_NOTIFY_CLEARED = 7,
    CTL_SELLIST_NOTIFY_SELECTED = 8,
};
struct CtlSelListSelection {
    u32 selected;
    u32 childId;
};
u32 CtlSelListProc(const FrameMsg* msg, uptr value, uptr out);
void CtlSelListClear(u32 frame);
// The selection flag; the child id goes to the out word.
u32 CtlSelListGetSelection(u32 frame, u32* childId);
void CtlSelListSelect(u32 frame, u32 childId);

// ---- Tabbed pages ---------------------------------------------------------------------------------------
// Page n is child n; its tab button (a push button) is child ~n. One page is current and shown.
enum : u32 {
    CTL_PAGE_STYLE_SINGLE_NO_TABS = 0x800,  // a single page shows no tab strip
    CTL_PAGE_STYLE_FIT_HEIGHT = 0x2000,     // measures to the current page's height
    CTL_PAGE_STYLE_FIT_WIDTH = 0x4000,      // measures to the current page's width
    CTL_PAGE_STYLE_WRAP = 0x8000,           // tabs wrap into further rows
};
enum : u32 {
    CTL_PAGE_ADD = 64,              // value: const CtlPageAddInfo*; out: u32* the page's frame, or null
    CTL_PAGE_DISABLE_TAB = 65,      // value: page id
    CTL_PAGE_ENABLE_TAB = 66,       // value: page id
    CTL_PAGE_GET_CURRENT = 67,      // out: i32*, -1 before the first page
    CTL_PAGE_GET_PAGE = 68,         // value: page id; out: u32*
    CTL_PAGE_TAB_TO_PAGE = 69,      // value: tab child id; out: i32*
    CTL_PAGE_IS_TAB_ENABLED = 70,   // value: page id; out: u32*
    CTL_PAGE_SELECT = 71,           // value: page id; the parent is not told
    CTL_PAGE_GET_TAB_METRICS = 72,  // value: 1 when the strip is hidden; out: CtlPageTabMetrics*; skins answer
};
// Notifications: 6 the user picked a page (argument: its id), 7 a page notified (argument: CtlPageNotice*).
enum : u32 {
    CTL_PAGE_NOTIFY_SELECTED = 6,
    CTL_PAGE_NOTIFY_PAGE = 7,
};
struct CtlPageTabMetrics {
    FrameProc pageHook;  // pushed on every page, or null
    FrameProc tabHook;   // pushed on every tab button, or null
    float tabStart;      // x of the first tab of a row
    float tabGap;        // after each tab
    float overlap;       // the page area ends this far below the lowest tab row
    float tabHeight;
    float minTabWidth;
};
struct CtlPageAddInfo {
    const char16_t* label;  // coded
    u32 pageStyle;
    i32 pageId;  // at least 0
    FrameProc pageProc;
    uptr pageParam;
};
struct CtlPageNotice {
    i32 pageId;
    u32 code;
    uptr arg;
};
u32 CtlPageProc(const FrameMsg* msg, uptr value, uptr out);
i32 CtlPageTabId(i32 pageId);
i32 CtlPagePageId(i32 tabId);
u32 CtlPageAdd(u32 frame, const char16_t* label, u32 pageStyle, i32 pageId, FrameProc proc, uptr param);
u32 CtlPageGetPage(u32 frame, i32 pageId);
i32 CtlPageGetTabPageId(u32 frame, i32 tabId);
u32 CtlPageIsTabEnabled(u32 frame, i32 pageId);
// ---- Picture ----------------------------------------------------------------------------------------
// A material fitted to the frame. Neither picture control takes mouse input unless its owner sets
// mouse flags on it; then a press (notification 7, the FrameMouseMsg*), the hover (6, 1 or 0) and a
// drag end (8, its argument) go to the parent.
inline constexpr u32 CTL_LAYER_PICTURE = 5;
enum : u32 {
    CTL_IMG_STYLE_COVER_CENTER = 0x800,   // covers the frame, cropped around the picture's centre
    CTL_IMG_STYLE_COVER_CORNER = 0x1000,  // covers the frame, cropped from the offset corner
    CTL_IMG_STYLE_CONTAIN = 0x2000,       // fits inside, centred (without the two above)
};
enum : u32 {
    CTL_IMG_NORM_TO_POINT = 64,  // value: const CtlImgNormToPoint*
    CTL_IMG_POINT_TO_NORM = 65,  // value: const CtlImgPointToNorm*
    CTL_IMG_SET_IMAGE = 66,      // value: const CtlImgImage*
    CTL_IMG_SET_OVERLAYS = 67,   // value: const CtlImgOverlays*
};
// The picture and its texture coordinates; the control keeps its own duplicate of the material.
struct CtlImgImage {
    HandleRecord* material;  // null: nothing drawn
    float texScale[2];
    float texOffset[2];
    float natural[2];  // the size at scale 1
};
// Normalised coordinates run from the drawn picture's top-left (0, 0) to its bottom-right (1, 1).
struct CtlImgNormToPoint {
    float nx;
    float ny;
    float* point;
};
struct CtlImgPointToNorm {
    float x;
    float y;
    float* norm;
};
// Pushed on the texture stack of its stage (identity first) for the drawn model.
struct CtlImgTexTransform {
    u32 stage;
    float rows[3][4];
};
struct CtlImgOverlays {
    u32 count;
    const CtlImgTexTransform* transforms;
};
// Create parameter: a CtlImgImage* or null.
u32 CtlImgProc(const FrameMsg* msg, uptr value, uptr out);
void CtlImgSetImage(u32 frame, HandleRecord* material, const float texScale[2], const float texOffset[2],
                    const float natural[2]);
// The mouse notifications both picture controls send.
void CtlImgNotifyMouse(const FrameMsg* msg, uptr value);

enum : u32 {
    CTL_IMAGELIST_GET = 64,       // out: CtlImageListCell*, a duplicate handle the caller closes
    CTL_IMAGELIST_GET_CELL = 65,  // out: i32*
    CTL_IMAGELIST_SET_CELL = 66,  // value: cell
    CTL_IMAGELIST_SET = 67,       // value: const CtlImageListCell*
};
struct CtlImageListCell {
    HandleRecord* list;
    i32 cell;  // -1: none
};
// Create parameter: a CtlImageListCell* or null.
u32 CtlImageListProc(const FrameMsg* msg, uptr value, uptr out);
// Either output may be null.
void CtlImageListGet(u32 frame, HandleRecord** list, i32* cell);
i32 CtlImageListGetIndex(u32 frame);
void CtlImageListSetImage(u32 frame, HandleRecord* list, i32 cell);

// ---- Markup text ------------------------------------------------------------------------------------
// A decoded text with markup (breaks, bold, colours, fonts, indents, list items, quoted text, images
// with text flowing around them, links). Links become text buttons (child id 2, user word = link
// id) and images pictures (child id 1 inside a link, with mouse input and the link id as user word,
// else 0); both are made again by every layout. Markup errors are logged and skipped.
enum : u32 {
    CTL_TEXTML_STYLE_ONE_LINE_RUNS = 0x800,  // every run on one line
    CTL_TEXTML_STYLE_REPORT_LINKS = 0x1000,  // links are not shown but reported (notification 6)
};
enum : u32 {
    CTL_TEXTML_REDECODE = 64,            // only with the auto-redecode hook set
    CTL_TEXTML_SET_LINK_TEXT = 65,       // value: const CtlTextMlLinkQuery*; out: char16_t* buffer
    CTL_TEXTML_GET_TEXT = 66,            // out: Array<char16_t>*, the shown text
    CTL_TEXTML_GET_SOURCE = 67,          // out: Array<char16_t>*
    CTL_TEXTML_SET_COLOR = 68,           // value: const u32*, link colour
    CTL_TEXTML_SET_WORD = 69,            // value: link style word
    CTL_TEXTML_SET_COLOR2 = 70,          // value: const u32*, link hover colour
    CTL_TEXTML_SET_COLOR3 = 71,          // value: const u32*, text colour (alpha 0: the style's)
    CTL_TEXTML_SET_AUTO_REDECODE = 72,   // value: 1 or 0
    CTL_TEXTML_SET_FORMAT = 73,          // value: text flags added to every run
    CTL_TEXTML_SET_TEXT = 75,            // value: coded string
    CTL_TEXTML_SET_TEXT_IMAGES = 76,     // value: const CtlTextMlTextImages*
};
// Notifications: 6 the link texts (argument: const CtlTextMlLinks*), 7 a link was followed (argument:
// the link id), 8 the decoded text may be changed (data: Array<char16_t>*), 9 the decoded text is
// placed (argument: the cookie).
enum : u32 {
    CTL_TEXTML_NOTIFY_LINKS = 6,
    CTL_TEXTML_NOTIFY_LINK = 7,
    CTL_TEXTML_NOTIFY_DECODED = 8,
    CTL_TEXTML_NOTIFY_PLACED = 9,
};
enum : u32 {
    CTL_TEXTML_CHILD_PICTURE = 0,
    CTL_TEXTML_CHILD_LINK_PICTURE = 1,
    CTL_TEXTML_CHILD_LINK = 2,
};
struct CtlTextMlLinkQuery {
    i32 linkId;
    u32 length;  // characters of the buffer, terminator included
};
struct CtlTextMlLink {
    i32 linkId;
    char16_t* text;
};
struct CtlTextMlLinks {
    const CtlTextMlLink* links;  // null without links
    u32 count;
};
struct CtlTextMlTextImages {
    const char16_t* coded;
    u32 count;
    const char16_t* const* files;  // addressed by "<img=index>"
};
// Create parameter: a coded string or null.
u32 CtlTextMlProc(const FrameMsg* msg, uptr value, uptr out);
void CtlTextMlRefresh(u32 frame);
void CtlTextMlSetLinkText(u32 frame, i32 linkId, char16_t* buffer, u32 length);
void CtlTextMlGetText(u32 frame, Array<char16_t>* out);
void CtlTextMlGetSourceText(u32 frame, Array<char16_t>* out);
void CtlTextMlSetColor(u32 frame, u32 color);
void CtlTextMlSetColor3(u32 frame, u32 color);
void CtlTextMlSetAutoRefresh(u32 frame, u32 on);
void CtlTextMlSetFormat(u32 frame, u32 flags);
void CtlTextMlSetText(u32 frame, const char16_t* coded);
// The bullet of list items for every markup text; null closes it. The pairs are the art size, the
// shown part's position, the offset from the place before the item and the bullet's size.
void CtlTextMlSetBulletArt(const char16_t* file, const float artSize[2], const float viewPos[2],
                           const float offset[2], const float bulletSize[2]);

// ---- Scrolling view ---------------------------------------------------------------------------------
// One content frame seen through a clip frame (child 0; the content is its child 0), scroll bars
// (children 2 horizontal, 3 vertical) made by each layout as the content needs them, and an optional
// strip along the top (child 1). Control messages it does not know, and the focus, go to the content;
// the content's notifications from 6 reach the view's parent unchanged.
enum : u32 {
    CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x800,  // short content at the bottom edge
    CTL_VIEW_STYLE_ALIGN_RIGHT = 0x1000,  // narrow content at the right edge
    CTL_VIEW_STYLE_HBAR_BOTTOM = 0x2000,
    CTL_VIEW_STYLE_VBAR_LEFT = 0x4000,
    CTL_VIEW_STYLE_VBAR_RIGHT = 0x8000,
    CTL_VIEW_STYLE_HBAR_TOP = 0x10000,
    CTL_VIEW_STYLE_ALWAYS_BARS = 0x20000,  // allowed bars even when the content fits
};
enum : u32 {
    CTL_VIEW_SHOW_AUX = 0x7FFFFFF3,          // value: 1 or 0
    CTL_VIEW_SET_VPOS = 0x7FFFFFF4,          // value: position
    CTL_VIEW_SET_CONTENT = 0x7FFFFFF5,       // value: const CtlViewContent*
    CTL_VIEW_SET_LINE_STEP = 0x7FFFFFF6,     // value: step
    CTL_VIEW_SET_HPOS = 0x7FFFFFF7,          // value: position
    CTL_VIEW_SET_AUX = 0x7FFFFFF8,           // value: const CtlViewContent*
    CTL_VIEW_SCROLL_TO = 0x7FFFFFF9,         // value: const FrameRect*, content coordinates
    CTL_VIEW_SHOW_SCROLL_BARS = 0x7FFFFFFA,  // value: 1 or 0
    CTL_VIEW_GET_VSCROLL = 0x7FFFFFFB,       // out: CtlViewScrollState*
    CTL_VIEW_GET_CONTENT = 0x7FFFFFFC,       // out: u32*
    CTL_VIEW_GET_SCROLL_HOOK = 0x7FFFFFFD,   // out: FrameProc*, zeroed; skins answer
    CTL_VIEW_GET_HSCROLL = 0x7FFFFFFE,       // out: CtlViewScrollState*
    CTL_VIEW_GET_AUX = 0x7FFFFFFF,           // out: u32*
};
// Argument: const CtlViewSizeChange*.
inline constexpr u32 CTL_VIEW_NOTIFY_SIZE = 0x7FFFFFFF;
// Content and strip frames get the style with 0x300 added.
struct CtlViewContent {
    u32 style;
    FrameProc proc;
    uptr param;
};
// All zero without the bar.
struct CtlViewScrollState {
    i32 page;
    i32 rangeMin;
    i32 rangeMax;
    i32 pos;
};
struct CtlViewSizeChange {
    float oldWidth;
    float oldHeight;
    CtlViewScrollState oldH;
    CtlViewScrollState oldV;
    float width;
    float height;
    CtlViewScrollState h;
    CtlViewScrollState v;
};
// Create parameter: a CtlViewContent* or null.
u32 CtlViewProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlViewClipProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlViewGetAuxFrame(u32 frame);
void CtlViewGetHScroll(u32 frame, CtlViewScrollState* state);
void CtlViewGetVScroll(u32 frame, CtlViewScrollState* state);
u32 CtlViewGetContent(u32 frame);
void CtlViewShowScrollBars(u32 frame, u32 show);
void CtlViewScrollTo(u32 frame, const FrameRect* rect);
void CtlViewSetAuxFrame(u32 frame, u32 style, FrameProc proc, uptr param);
void CtlViewSetContent(u32 frame, u32 style, FrameProc proc, uptr param);
void CtlViewSetHScrollPos(u32 frame, i32 pos);
void CtlViewSetVScrollPos(u32 frame, i32 pos);
void CtlViewSetLineStep(u32 frame, i32 step);
void CtlViewShowAux(u32 frame, u32 show);

// ---- Message dialog ---------------------------------------------------------------------------------
// An optional icon (child 0), the message in a scrolling view (child 1), an optional check box
// (child 3) and a row of buttons by style: cancel 2, no 4, OK 5, yes 6. An answer is reported to the
// parent and, unless DLG_MSG_STYLE_STAY_OPEN, the dialog then destroys itself.
enum : u32 {
    DLG_MSG_STYLE_CANCEL = 0x400,
    DLG_MSG_STYLE_CHECK = 0x800,
    DLG_MSG_STYLE_YES_NO = 0x5000,  // both bits
    DLG_MSG_STYLE_OK = 0x2000,
    // The icon shows a cell of the icon list: 2, else 0, else 1.
    DLG_MSG_STYLE_ICON_CELL_2 = 0x8000,
    DLG_MSG_STYLE_ICON_CELL_1 = 0x10000,
    DLG_MSG_STYLE_ICON_CELL_0 = 0x20000,
    DLG_MSG_STYLE_STAY_OPEN = 0x40000,
    DLG_MSG_STYLE_WIDE = 0x100000,  // the message wraps at 560 instead of 360
};
enum : u32 {
    CTL_MSGDLG_GET_HOOKS = 64,        // out: DlgMsgHooks*, zeroed; skins answer
    CTL_MSGDLG_GET_CHECKED = 65,      // out: u32*
    CTL_MSGDLG_SET_TEXT = 66,         // value: coded string
    CTL_MSGDLG_SET_CANCEL_TEXT = 67,  // value: coded string
    CTL_MSGDLG_SET_CHECKED = 68,      // value: 0 or 1, not notified
    CTL_MSGDLG_SET_CHECK_TEXT = 69,   // value: coded string
    CTL_MSGDLG_SET_NO_TEXT = 70,      // value: coded string
    CTL_MSGDLG_SET_OK_TEXT = 71,      // value: coded string
    CTL_MSGDLG_SET_YES_TEXT = 72,     // value: coded string
    CTL_MSGDLG_SET_ICON = 73,         // value: const CtlImgImage*
};
enum : u32 {
    DLG_MSG_NOTIFY_LINK = 6,  // argument: the link id
    DLG_MSG_NOTIFY_CANCEL = 7,
    DLG_MSG_NOTIFY_CHECK = 8,  // argument: 1 checked, 0 not
    DLG_MSG_NOTIFY_NO = 9,
    DLG_MSG_NOTIFY_OK = 10,
    DLG_MSG_NOTIFY_YES = 11,
};
// Pushed on the buttons and check box, and on the message view, once the dialog is created.
struct DlgMsgHooks {
    FrameProc button;
    FrameProc text;
};
// Create parameter: the message, a coded string, or null.
u32 DlgMsgProc(const FrameMsg* msg, uptr value, uptr out);
// The icon list all message dialogs share (a reference is kept until the next list or shut-down).
void DlgMsgSetIcons(HandleRecord* list);
HandleRecord* DlgMsgGetIcons();

// ---- List and table control -----------------------------------------------------------------------------
// Rows of cells in fixed columns with a scroll bar (child 0) at one edge. Rows are as high as their
// highest cell; row 0 is the header with CTL_LIST_STYLE_HEADER.
enum : u32 {
    CTL_LIST_STYLE_HEADER = 0x800,
    CTL_LIST_STYLE_BAR_LEFT = 0x1000,
    CTL_LIST_STYLE_NO_SELECTION = 0x2000,
    CTL_LIST_STYLE_BOTTOM_UP = 0x4000,
    CTL_LIST_STYLE_OWNER_DRAWN = 0x8000,
    CTL_LIST_STYLE_BAR_ALWAYS = 0x10000,
};
enum : u32 {
    CTL_LIST_ADD_ROW = 64,            // value: const CtlListCell[column count]
    CTL_LIST_CLEAR = 65,
    CTL_LIST_REMOVE_ROW = 66,         // value: row, -1 the selected one
    CTL_LIST_REFRESH = 67,            // value: const i32[2] {row, column}, -1 = all
    CTL_LIST_FIND_ROW = 68,           // value: CtlListCell* query; its row word gets the answer
    CTL_LIST_HIT_TEST = 69,           // value: CtlListHit*
    CTL_LIST_GET_CELL = 70,           // value: CtlListCell*
    CTL_LIST_GET_ROW_COUNT = 71,      // value: u32*
    CTL_LIST_GET_METRICS = 72,        // out: CtlListMetrics*, zeroed; skins answer
    CTL_LIST_GET_FIRST_ROW = 73,      // value: u32*
    CTL_LIST_GET_SELECTION = 74,      // value: i32*
    CTL_LIST_ACTIVATE = 75,           // value: const CtlListActivate*
    CTL_LIST_MOVE_ROW = 76,           // value: const u32[2] {from, to}
    CTL_LIST_CONTEXT = 77,            // value: const CtlListActivate*
    CTL_LIST_SET_IMAGE_LIST = 78,     // value: HandleRecord* or null; the list keeps a duplicate
    CTL_LIST_SET_CELL = 79,           // value: const CtlListCell*
    CTL_LIST_SCROLL_TO_ROW = 80,      // value: row
    CTL_LIST_PUSH_SCROLL_HOOK = 81,   // value: FrameProc
    CTL_LIST_SELECT = 82,             // value: row or -1; never notifies
    CTL_LIST_DRAW_TEXT = 83,          // value: const FrameTextRec*; skins colour it
    CTL_LIST_DRAW_TEXT_DISABLED = 84,
    CTL_LIST_DRAW_TEXT_SELECTED = 85,
};
enum : u32 {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,  // CtlListPoint*
    CTL_LIST_NOTIFY_ROW_GONE = 7,      // the row index
    CTL_LIST_NOTIFY_PRESS = 8,         // CtlListPress*
    CTL_LIST_NOTIFY_PAINT_CELL = 9,    // CtlListPaintCell*
    CTL_LIST_NOTIFY_ACTIVATE = 10,     // CtlListActivate*
    CTL_LIST_NOTIFY_MEASURE_CELL = 11, // CtlListMeasureCell*
    CTL_LIST_NOTIFY_DRAG_END = 12,     // CtlListDrag* for 12 to 15
    CTL_LIST_NOTIFY_DRAG_MOVE = 13,
    CTL_LIST_NOTIFY_DROP = 14,
    CTL_LIST_NOTIFY_DRAG_OVER = 15,
    CTL_LIST_NOTIFY_CONTEXT = 16,      // CtlListActivate*
    CTL_LIST_NOTIFY_SELECTED = 17,     // the selection
    CTL_LIST_NOTIFY_ENTER = 18,        // CtlListHover*
    CTL_LIST_NOTIFY_LEAVE = 19,
};
// Which fields of a CtlListCell are given (or asked, matched).
enum : u32 {
    CTL_LIST_CELL_DATA = 0x1,
    CTL_LIST_CELL_STYLE = 0x2,
    CTL_LIST_CELL_ICONS = 0x4,
    CTL_LIST_CELL_ROW = 0x8,  // when adding: insert there
    CTL_LIST_CELL_USER = 0x10,
    CTL_LIST_CELL_TEXT = 0x20,
    CTL_LIST_CELL_COLOR = 0x40,
};
enum : u32 {
    CTL_LIST_CELL_STYLE_DISABLED = 0x1,  // not selectable
    CTL_LIST_CELL_STYLE_ONE_LINE = 0x2,
};
struct CtlListCell {
    u32 flags;
    u32 dataSize;
    const void* data;
    u32 cellStyle;
    u32 iconCount;
    const u32* icons;
    i32 row;
    i32 column;
    u32 user;
    u32 textLength;  // buffer length in characters when reading
    char16_t* text;  // coded when adding or changing, the buffer when reading
    u32 color;
    u32 styleWord;
};
struct CtlListCreateInfo {
    u32 columnCount;
    const float* widths;        // column count - 1 fractions; the last column gets the rest
    const CtlListCell* header;  // column count records, with CTL_LIST_STYLE_HEADER
};
struct CtlListMetrics {
    FrameProc scrollHook;
    float left;
    float bottom;
    float right;
    float top;
    float rowGap;
    float columnGap;
};
struct CtlListHit {
    float x;
    float y;
    i32 row;     // out, -1 none
    i32 column;  // out, -1 none
};
struct CtlListActivate {
    i32 row;
    u32 spare;
    float x;
    float y;
};
struct CtlListPoint {
    i32 row;
    i32 column;
    float x;
    float y;
};
struct CtlListPress {
    i32 row;
    i32 column;
    u32 user;
    float x, y;          // in the parent
    float cellX, cellY;  // in the cell
    float cellWidth, cellHeight;
    u32 buttons;
    u32 modifiers;
};
struct CtlListPaintCell {
    i32 row;
    i32 column;
    FrameRect rect;
    float position[2];
    Array<HandleRecord*>* models;
};
struct CtlListMeasureCell {
    i32 row;
    i32 column;
    float width;
    float height;
    float* size;  // two floats, zeroed; the owner fills them
};
struct CtlListDrag {
    i32 row;
    u32 user;
    float x, y;
    float cellX, cellY;
    const FrameDragMsg* drag;
};
struct CtlListHover {
    i32 row;
    i32 column;
    u32 user;
    float x, y;
    float cellX, cellY;
};
u32 CtlListProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Drop-down list -------------------------------------------------------------------------------------
#include "Engine/Controls/CtlTextArray.h"  // the items' text
// A one-line field showing the selected item, and a pop-up (a one-column list control, child 0) that
// exists exactly while the list is open. Items are coded texts shown decoded, each with a value; an
// owner's compare procedure keeps them sorted as their texts arrive. Item counts are bounded only by
// memory; a coded text that is not well formed is kept as no text.
enum : u32 {
    CTL_DROPLIST_STYLE_ONE_LINE_ROWS = 0x800,  // pop-up rows as single-line cells
};
enum : u32 {
    CTL_DROPLIST_ADD_ITEM = 64,          // value: const CtlDropListAddInfo*
    CTL_DROPLIST_ADD_ITEM_FLAGGED = 65,  // value: const CtlDropListAddInfo*; a heading row in the pop-up
    CTL_DROPLIST_CLEAR = 66,
    CTL_DROPLIST_CLOSE = 67,
    CTL_DROPLIST_GET_COUNT = 68,         // value: u32*
    CTL_DROPLIST_GET_POPUP_PROC = 69,    // out: CtlDropListPopupInfo*, zeroed; skins answer
    CTL_DROPLIST_GET_SELECTION = 70,     // value: i32*
    CTL_DROPLIST_GET_ITEM_TEXT = 71,     // value: const CtlDropListTextInfo*
    CTL_DROPLIST_GET_ITEM_VALUE = 72,    // value: CtlDropListValueInfo*
    CTL_DROPLIST_OPEN = 73,              // not notified
    CTL_DROPLIST_SET_POPUP_HEIGHT = 74,  // value: const float*
    CTL_DROPLIST_SELECT = 75,            // value: index, -1 the last item; never notifies
    CTL_DROPLIST_SET_SORT_PROC = 76,     // value: CtlDropListSortProc or null
    CTL_DROPLIST_SET_ITEM_VALUE = 77,    // value: const CtlDropListValueInfo*, index -1 the last item
    CTL_DROPLIST_DRAW_TEXT = 78,         // self: const FrameTextRec*, the shown text; skins override
};
// Notifications: 6 the user chose an item (argument: its index), 7 the pop-up went, 8 the user opened it.
enum : u32 {
    CTL_DROPLIST_NOTIFY_SELECTED = 6,
    CTL_DROPLIST_NOTIFY_CLOSED = 7,
    CTL_DROPLIST_NOTIFY_OPENED = 8,
};
// Non-zero when item a (its decoded text and value) belongs after item b.
using CtlDropListSortProc = u32 (*)(const char16_t* a, u32 valueA, const char16_t* b, u32 valueB);
struct CtlDropListItem {
    u32 cookie;         // of the last decode request
    CtlTextArray text;  // the coded text, then from its mark the decoded one; waiting while decoding
    u32 value;
    u32 selectable;  // 0: a heading row in the pop-up
};
// Where the pop-up goes, from the skin: its procedure (null: CtlDropListPopupProc), then offsets of
// its left and right edges and of its place below or above the field.
struct CtlDropListPopupInfo {
    FrameProc proc;
    float left;
    float right;
    float below;
    float above;
};
struct CtlDropListAddInfo {
    const char16_t* text;  // coded
    u32 value;
};
struct CtlDropListTextInfo {
    u32 index;
    u32 length;  // of the buffer in characters
    char16_t* buffer;
};
struct CtlDropListValueInfo {
    i32 index;
    u32 value;
};
// Create parameter: null, or coded strings one after another, each terminated, ended by an empty one;
// each becomes an item of value 0 that is selectable, and the first is selected.
u32 CtlDropListProc(const FrameMsg* msg, uptr value, uptr out);
// The pop-up: a list control on a black ground.
u32 CtlDropListPopupProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on every pop-up: the row under a pointer that moves with no button held is highlighted.
u32 CtlDropListPopupHoverProc(const FrameMsg* msg, uptr value, uptr out);
void CtlDropListAddItem(u32 frame, const char16_t* coded, u32 value);
void CtlDropListAddItemFlagged(u32 frame, const char16_t* coded, u32 value);
u32 CtlDropListGetCount(u32 frame);
i32 CtlDropListGetSelection(u32 frame);
// Copies at most length - 1 characters and a terminator; empty while the text is being decoded.
void CtlDropListGetItemText(u32 frame, u32 index, u32 length, char16_t* buffer);
void CtlDropListOpen(u32 frame);
void CtlDropListClose(u32 frame);
void CtlDropListSetPopupHeight(u32 frame, float height);
u32 CtlDropListGetItemValue(u32 frame, u32 index);
void CtlDropListSetItemValue(u32 frame, i32 index, u32 value);
bool CtlDropListIsOpen(u32 frame);
// The drop list's in-place quicksort. Items whose text is not decoded count as equal to every item, so
// the order need not be a strict weak one: the sort only ends and stays in bounds, whatever the answers.
void CtlDropListSortItems(CtlDropListItem* items, u32 count, CtlDropListSortProc proc);
// ---- Progress bar ---------------------------------------------------------------------------------------
// A value out of a maximum, drawn through its own draw message so that skins can replace the look; it can
// move its value by itself at a rate and tells its parent (6) when a moving value stops at either end.
enum : u32 {
    CTL_PROGRESS_STYLE_PERCENT = 0x800,   // the text is "75%"
    CTL_PROGRESS_STYLE_FRACTION = 0x1000, // the text is "45 / 60"
    CTL_PROGRESS_STYLE_NUMBERS = CTL_PROGRESS_STYLE_PERCENT | CTL_PROGRESS_STYLE_FRACTION,
};
enum : u32 {
    CTL_PROGRESS_GET_VALUE = 64,  // out: u32*
    CTL_PROGRESS_GET_MAX = 65,    // out: u32*
    CTL_PROGRESS_SET_VALUE = 66,  // value: u32, not clamped
    CTL_PROGRESS_SET_RATE = 67,   // value: const float* units per second (negative counts down)
    CTL_PROGRESS_SET_MAX = 68,    // value: u32
    CTL_PROGRESS_SET_PERCENT = 69,    // value: percent of the maximum (u32)
    CTL_PROGRESS_SET_LABEL = 70,      // value: coded string or null; not with a number style
    CTL_PROGRESS_DRAW_TEXT = 71,      // value: FramePaintMsg* (word0 layout flags, word1 style word,
                                      // words[0] text, words[1] length)
    CTL_PROGRESS_DRAW = 72,           // value: CtlProgressDraw*
    CTL_PROGRESS_REPAINT = 73,        // value: CTL_PROGRESS_REPAINT_* flags
};
enum : u32 {
    CTL_PROGRESS_REPAINT_VALUE = 0x1,
    CTL_PROGRESS_REPAINT_MAX = 0x2,
    CTL_PROGRESS_REPAINT_TEXT = 0x4,
};
// The part the bar asks to be painted (through code 1) for its fill.
inline constexpr u32 CTL_PROGRESS_PART_FILL = 1;
struct CtlProgressDraw {
    u32 mask;            // of the repaint
    FrameRect content;   // {0, 0, width, height}
    FrameRect frame;     // reaching over the insets
    u32 value;
    u32 maximum;
    const char16_t* text;  // null when there is none
};
u32 CtlProgressProc(const FrameMsg* msg, uptr value, uptr out);
u32 CtlProgressGetValue(u32 frame);
u32 CtlProgressGetMax(u32 frame);
void CtlProgressSetRate(u32 frame, float rate);
// The fill fraction: value / maximum, 0 when the maximum is 0, not clamped.
float CtlProgressFraction(u32 value, u32 maximum);
// A bar taller than wide is drawn as a horizontal strip in the turned rectangle {y0, -x1, y1, -x0}; its
// models are turned back by mapping (u, v) to (-v, u).
FrameRect CtlProgressTurn(const FrameRect& r);
void CtlProgressTurnBack(HandleRecord* model);

// ---- Slider ---------------------------------------------------------------------------------------------
// An integer value picked by a thumb on a track; the position is a fraction of the travel and the thumb
// shows whole values. Notifications: 6 on the left button's press, 7 with each new value the user makes,
// 8 with the value on the release.
enum : u32 {
    CTL_SLIDER_STYLE_VERTICAL = 0x800,
};
enum : u32 {
    CTL_SLIDER_SET_RANGE = 64,    // value: const i32[2] {minimum, maximum}
    CTL_SLIDER_SET_VALUE = 65,    // value: i32 within the range; no notification
    CTL_SLIDER_GET_VALUE = 66,    // value: i32* (out)
    CTL_SLIDER_GET_METRICS = 67,  // value: CtlSliderMetrics* (out, zeroed); skins answer first
};
// Parts the slider asks to be painted through code 1.
enum : u32 {
    CTL_SLIDER_PART_TRACK = 1,
    CTL_SLIDER_PART_THUMB = 2,
};
struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};
// Create parameter: null or const i32[2] {minimum, maximum}.
u32 CtlSliderProc(const FrameMsg* msg, uptr value, uptr out);
// The whole value at a fraction of the range, halves to even; the minimum when the range is empty.
i32 CtlSliderValueAt(i32 minimum, i32 maximum, float fraction);

// ---- 3-D model view and drag model -------------------------------------------------------------------------
// The model view loads one animated model and draws it itself in the render callback (code 43) with its
// own camera (up (0, 0, -1), 30 degrees) and one directional light, switched on only while it draws. A
// draw before both a model and a light are set draws nothing.
enum : u32 {
    CTL_3DMODEL_SET_EYE = 64,        // value: const float[3]
    CTL_3DMODEL_SET_LIGHT = 65,      // value: const Ctl3dModelLight*
    CTL_3DMODEL_UNUSED = 66,         // no effect
    CTL_3DMODEL_SET_MODEL = 67,      // value: const char16_t* const*, the file name (a path or an archive id name)
    CTL_3DMODEL_PLAY_SEQUENCE = 68,  // value: const u32[2] {blend flags, sequence id}
    CTL_3DMODEL_SET_TARGET = 69,     // value: const float[3]
};
inline constexpr u32 CTL_3DMODEL_MODEL_FLAGS = 50;
inline constexpr float CTL_3DMODEL_FOV = 0.5235988f;  // 30 degrees
inline constexpr float CTL_3DMODEL_DISTANCE = 1000;
// Both intensities 0: no light at all.
struct Ctl3dModelLight {
    u32 secondColor;  // ARGB; the ambient colour
    float secondIntensity;
    float direction[3];
    u32 color;  // ARGB
    float intensity;
};
u32 Ctl3dModelProc(const FrameMsg* msg, uptr value, uptr out);
void Ctl3dModelSetEye(u32 frame, const float point[3]);
void Ctl3dModelSetTarget(u32 frame, const float point[3]);
void Ctl3dModelSetLight(u32 frame, const float direction[3], u32 color, float intensity, u32 secondColor,
                        float secondIntensity);
void Ctl3dModelSetModel(u32 frame, const char16_t* fileName);
void Ctl3dModelPlaySequence(u32 frame, u32 sequenceId, u32 blendFlags);
// The view's light, for tests (null when none).
HandleRecord* Ctl3dModelGetLightForTest(u32 frame);

// The picture that follows the cursor while something is dragged: its own reference to a render model,
// added to content layer 4 when a repaint holds layers 4 and 5. The mouse passes through it.
inline constexpr u32 CTL_DRAGMODEL_SET_MODEL = 64;  // value: HandleRecord* const* (not null); null word: none
// Create parameter: HandleRecord* const*, the word may be null.
u32 CtlDragModelProc(const FrameMsg* msg, uptr value, uptr out);
