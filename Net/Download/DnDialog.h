// Software-drawn dialogs of the download front end: a plain window that owns a list of controls,
// moves the keyboard focus, tracks the mouse and fires commands; a draw context with nine fonts and
// pixel operations on the window's 24-bit bitmap; the control kinds; and the download error window.
// Everything runs on the thread that pumps the plain windows.
#pragma once
#include <initializer_list>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Os/OsInput.h"
#include "Os/OsWindow.h"

// Colours are bytes in the order blue, green, red, alpha (255 opaque).
struct DnColor {
    u8 b, g, r, a;
};

inline constexpr DnColor DnRgba(u8 r, u8 g, u8 b, u8 a = 255) {
    return DnColor{b, g, r, a};
}

// Left and top inclusive, right and bottom exclusive.
struct DnRect {
    i32 left, top, right, bottom;
    i32 Width() const { return right - left; }
    i32 Height() const { return bottom - top; }
    bool Contains(i32 x, i32 y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Text flags.
enum : u32 {
    DN_TEXT_CENTER = 0x01,
    DN_TEXT_RIGHT = 0x02,
    DN_TEXT_VCENTER = 0x04,
    DN_TEXT_BOTTOM = 0x08,
    DN_TEXT_LINES = 0x10,  // several lines, wrapped
    DN_TEXT_BOLD = 0x20,
    DN_TEXT_UNDERLINE = 0x40,
    DN_TEXT_MEDIUM = 0x80,
    DN_TEXT_LARGE = 0x100,
};

// Control flags.
enum : u32 {
    DN_CTRL_PUSH = 0x01,     // Enter and Space act on it
    DN_CTRL_DEFAULT = 0x04,  // the dialog's default button
    DN_CTRL_HOVER = 0x08,    // follows the mouse
    DN_CTRL_TABSTOP = 0x10,
    DN_CTRL_CURRENT_DEFAULT = 0x20,  // Enter target
    DN_CTRL_PRESSED = 0x40,
    DN_CTRL_FOCUSED = 0x80,
    DN_CTRL_UNDER_MOUSE = 0x100,
};

inline constexpr u32 DN_FONT_COUNT = 9;
inline constexpr u32 DN_HOVER_MS = 500;

class DnDialog;

// One per dialog. The pixels and their extent are set only for the duration of one draw.
struct DnDrawContext {
    u8* pixels;  // 3 bytes per pixel, blue, green, red; rows top to bottom
    u32 width;   // row length in pixels
    u32 height;
    DnDialog* dialog;
    u32 fonts[DN_FONT_COUNT];  // size index x 3 + style (normal, bold, underlined)
};

// ---- Drawing (only inside a draw; rectangles must lie inside the window) ---------------------------
// Each channel becomes (old x (255 - alpha) + new x alpha + 128) / 255.
inline u8 DnBlendChannel(u32 old, u32 value, u32 alpha) {
    return static_cast<u8>((old * (255 - alpha) + value * alpha + 128) / 255);
}
void DnDrawFill(DnDrawContext* dc, DnColor colour, const DnRect& rect);
void DnDrawFrame(DnDrawContext* dc, DnColor colour, const DnRect& rect, i32 thickness);
void DnDrawBevel(DnDrawContext* dc, DnColor colour, const DnRect& rect, i32 lightWidth, i32 darkWidth,
                 i32 lightDelta, i32 darkDelta);
void DnDrawDottedRect(DnDrawContext* dc, DnColor colour, const DnRect& rect);
// One line, or with DN_TEXT_LINES as many lines as fit above the rectangle's bottom.
void DnDrawText(DnDrawContext* dc, DnColor colour, const DnRect& rect, u32 textFlags, const char* text);
u32 DnFontFor(u32 textFlags);  // index into DnDrawContext::fonts
u32 DnFontSize(DnDrawContext* dc, u32 textFlags);
u32 DnTextWidth(DnDrawContext* dc, u32 textFlags, const char* text);
// The address of a pixel and the row length in pixels; outside a draw or outside the bitmap is a
// failed check.
u8* DnPixelAt(DnDrawContext* dc, i32 x, i32 y, u32* rowLength);
// Standard BC1: 4 x 4 pixels of 3 bytes (blue, green, red) written to `out` with `rowLength` pixels
// per row; transparent pixels are not written.
void DnDecodeBc1Block(const u8* block, u8* out, u32 rowLength);

// ---- Built-in images ---------------------------------------------------------------------------------
// BC1 blocks row after row, packed as the program's compressed stream (stored when packed length
// equals unpacked length).
struct DnImageRecord {
    u32 width;   // multiple of 4
    u32 height;  // multiple of 4
    u32 packedLength;
    const u8* packed;
    u32 unpackedLength;  // width x height / 2
};
const DnImageRecord* DnGetLogoImage();   // 460 x 136 (512 x 360 on traditional Chinese systems)
const DnImageRecord* DnGetStripImage();  // 512 x 84
const DnImageRecord* DnGetTileImage();   // 16 x 16
const DnImageRecord* DnGetSmallImage();  // 80 x 64
// The image's rectangle centred in the area, moved back inside the window when it would leave it.
DnRect DnCenterImageRect(const DnRect& area, const DnImageRecord* image, i32 windowWidth, i32 windowHeight);

// ---- Controls -----------------------------------------------------------------------------------------
class DnControl {
public:
    DnControl(u32 id, const DnRect& rect, u32 flags);
    virtual ~DnControl();
    DnControl(const DnControl&) = delete;
    DnControl& operator=(const DnControl&) = delete;

    // The base is never drawn.
    virtual void Draw(DnDrawContext* dc) {}

    // Replaces the owned data; a zero byte is always kept after it, so text data is terminated.
    void SetData(const void* bytes, u32 length);
    // The data as text (empty when there is none).
    const char* Text() const { return data ? reinterpret_cast<const char*>(data) : ""; }

    u32 id;  // 0: gives no command
    u32 flags;
    DnRect rect;
    u8* data;
    u32 dataLength;
    // Links take the focus but leave the current default with the default button.
    bool isLink = false;
};

class DnButton : public DnControl {
public:
    DnButton(u32 id, const DnRect& rect, DnColor face, DnColor textColour, u32 flags, const char* text);
    void Draw(DnDrawContext* dc) override;
    DnColor face, textColour;
};

class DnPanel : public DnControl {
public:
    DnPanel(u32 id, const DnRect& rect, DnColor colour);
    void Draw(DnDrawContext* dc) override;
    DnColor colour;
};

class DnFrame : public DnControl {
public:
    DnFrame(u32 id, const DnRect& rect, DnColor colour);
    void Draw(DnDrawContext* dc) override;
    DnColor colour;
};

// A bright diagonal band that follows the caller's counter over the in-range parts of the picture.
class DnShine : public DnControl {
public:
    DnShine(u32 id, const DnRect& rect, DnColor bright, DnColor low, DnColor limit, const u32* counter);
    void Draw(DnDrawContext* dc) override;
    DnColor bright, low, limit;
    const u32* counter;
};

class DnImage : public DnControl {
public:
    // The image is unpacked into the data; bad built-in data is a failed check.
    DnImage(u32 id, const DnRect& rect, const DnImageRecord* image);
    void Draw(DnDrawContext* dc) override;
    const DnImageRecord* image;

protected:
    // Calls `put` for every whole 4 x 4 block inside the rectangle with the block's bytes.
    template <class Put>
    void Tile(DnDrawContext* dc, Put put);
};

// Multiplies what is below by the picture, channel by channel.
class DnShadeImage : public DnImage {
public:
    DnShadeImage(u32 id, const DnRect& rect, const DnImageRecord* image);
    void Draw(DnDrawContext* dc) override;
};

// Every row repeats the colour list from the left edge, written opaque.
class DnPattern : public DnControl {
public:
    DnPattern(u32 id, const DnRect& rect, u32 count, const DnColor* colours);
    void Draw(DnDrawContext* dc) override;
};

// Fills from the left by a value 0..4,096.
class DnProgressFill : public DnControl {
public:
    DnProgressFill(u32 id, const DnRect& rect, DnColor colour, const u32* value);
    void Draw(DnDrawContext* dc) override;
    DnColor colour;
    const u32* value;
};

// A framed bar with its percentage written over it.
class DnPercentBar : public DnControl {
public:
    DnPercentBar(u32 id, const DnRect& rect, DnColor bar, DnColor textColour, const u32* percent);
    void Draw(DnDrawContext* dc) override;
    DnColor bar, textColour;
    const u32* percent;
};

class DnText : public DnControl {
public:
    DnText(u32 id, const DnRect& rect, DnColor colour, u32 textFlags, const char* text);
    void Draw(DnDrawContext* dc) override;
    DnColor colour;
    u32 textFlags;
};

class DnLink : public DnControl {
public:
    DnLink(u32 id, const DnRect& rect, DnColor colour, DnColor focusColour, u32 textFlags, u32 flags,
           const char* text);
    void Draw(DnDrawContext* dc) override;
    DnColor colour, focusColour;
    u32 textFlags;
};

// ---- Dialog -------------------------------------------------------------------------------------------
class DnDialog : public OsWindow {
public:
    DnDialog();
    ~DnDialog() override;

    // Operations in slot order after the window's own: idle, handle event, draw, then device arrival
    // and command. Subclasses add theirs after these.
    void Idle() override;
    void HandleEvent(const OsInputRecord* event) override;
    void Draw(u8* pixels, u32 width) override;
    virtual void DeviceArrival(u32 value) {}
    virtual void Command(u32 id) {}

    DnDrawContext dc;
    Array<DnControl*> controls;  // owned; later ones are drawn over earlier ones and win hit tests
    bool dirty;
};

// Creates the window, empties the control list, sets the dirty flag and makes the nine fonts.
// False when the window layer cannot make the window.
bool DnDialogInit(DnDialog* dialog, const char* title, u32 width, u32 height, bool closable);
// Appends the controls in order (the dialog owns them), then sets the initial focus.
void DnDialogAddControls(DnDialog* dialog, std::initializer_list<DnControl*> controls);
// Destroys the controls (last first) and the window.
void DnDialogDestroy(DnDialog* dialog);
// Destroys every control and empties the list, keeping the window.
void DnDialogClearControls(DnDialog* dialog);
// The first control with that id, or null.
DnControl* DnDialogFindControl(DnDialog* dialog, u32 id);
// Replace a control's data and set the dirty flag; a missing id is a failed check.
void DnDialogSetText(DnDialog* dialog, u32 id, const void* bytes, u32 length);
void DnDialogSetTextA(DnDialog* dialog, u32 id, const char* text);
void DnDialogIdle(DnDialog* dialog);
void DnDialogDraw(DnDialog* dialog, u8* pixels, u32 width);
void DnDialogHandleEvent(DnDialog* dialog, const OsInputRecord* event);
// Moves the focus (or with `move` false re-establishes it) and the current default.
void DnDialogMoveFocus(DnDialog* dialog, bool move, bool backward);
// The last control whose rectangle holds the point, or null.
DnControl* DnDialogControlAt(DnDialog* dialog, i32 x, i32 y);
// True while the dialog's window exists.
bool DnDialogIsAlive(DnDialog* dialog);
// Enter pressed and released, through the dialog's own event handler: takes the current default.
void DnDialogPressEnter(DnDialog* dialog);
// What a window would show, for a person without a screen: "[<product>] text" as one line on stderr.
// A blank line after a title becomes ": ", other line breaks become spaces.
void DnTellOnStderr(const char* text);

// ---- Download error window ----------------------------------------------------------------------------
// Shows the message with an "OK" button until OK is pressed or the window goes away. Without a
// display the message is logged and the default command is taken once the waiting input is
// served, so the call never waits forever.
void DnErrorShow(const char* message);

// Tests: called by DnErrorShow once its window and controls exist (to inject window messages).
void DnSetShowHookForTest(void (*hook)(DnDialog* dialog));
