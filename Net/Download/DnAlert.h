// Stand-alone alert windows: a modal message with a web link and "OK", and a yes/no question with two
// messages and a web link. They need neither the game's interface nor a graphics device, and are
// software-drawn dialogs on the download dialog framework with their own control kinds.
#pragma once
#include "Net/Download/DnDialog.h"
#include "Os/Platform/Win/PlatWin.h"

inline constexpr u32 ALERT_WIDTH = 600;
inline constexpr u32 ALERT_HEIGHT = 200;
inline constexpr u32 ALERT_LINK_CHARS = 260;

// Command ids.
enum : u32 {
    ALERT_CMD_LINK = 1,
    ALERT_CMD_OK = 2,  // "OK", and "Yes" in the question
    ALERT_CMD_NO = 3,
};

// Embedded texts.
enum : u32 {
    ALERT_TEXT_TITLE = 52,  // the product name
    ALERT_TEXT_YES = 53,
    ALERT_TEXT_NO = 54,
    ALERT_TEXT_OK = 55,
};

// Colours (blue, green, red, alpha).
inline constexpr DnColor ALERT_FACE{216, 233, 236, 255};  // face and background
inline constexpr DnColor ALERT_TEXT_COLOUR{0, 0, 0, 255};
inline constexpr DnColor ALERT_LINK_COLOUR{153, 51, 0, 255};
inline constexpr DnColor ALERT_LINK_HOVER{0, 51, 255, 255};  // the link under the mouse

// ---- Control kinds ------------------------------------------------------------------------------------
class AlertPanel : public DnPanel {
public:
    AlertPanel(u32 id, const DnRect& rect, DnColor colour);
};

class AlertText : public DnText {
public:
    AlertText(u32 id, const DnRect& rect, DnColor colour, u32 textFlags, const char* text);
};

// A push button that also follows the mouse.
class AlertButton : public DnButton {
public:
    AlertButton(u32 id, const DnRect& rect, DnColor face, DnColor textColour, u32 flags, const char* text);
};

// Underlined text in the hover colour while under the mouse; focused, an opaque black dotted
// rectangle from the top-left corner as wide as the text and as high as the font.
class AlertLink : public DnControl {
public:
    AlertLink(u32 id, const DnRect& rect, DnColor colour, DnColor hoverColour, u32 textFlags, const char* text);
    void Draw(DnDrawContext* dc) override;
    DnColor colour, hoverColour;
    u32 textFlags;
};

// ---- Dialog ---------------------------------------------------------------------------------------------
// Made on the caller's stack for one call. Device-change events are ignored.
class AlertDialog : public DnDialog {
public:
    void HandleEvent(const OsInputRecord* event) override;
    void Command(u32 id) override;

    u32 link = 0;          // the web link number
    bool question = false;  // "Yes"/"No" rather than "OK"
    bool done = false;
    u32 result = 0;  // the question's answer: 1 "Yes", 0 "No" or gone
};

// The modal loop: dispatches messages, blocking, until done is set or the alert's window (or every
// plain window) is gone.
void AlertRun(AlertDialog* dialog);

// Shows the message with the address of web link `link` and "OK", until "OK". Headless the message is
// logged and the call returns once the waiting input is served (taking "OK" when nothing ended it).
void AlertShow(const char* message, u32 link);
// Asks the question (first message, link, second message, "Yes" and "No"): 1 for "Yes", 0 for "No" or
// when the window goes away. Headless as AlertShow, taking the current default ("Yes" unless the
// waiting input moved the focus).
u32 AlertAsk(const char* first, const char* second, u32 link);

// Tests: called once the alert's window and controls exist (to inject messages or run the loop);
// the graphics device queries; the opening of a web link (null restores each).
void AlertSetShowHookForTest(void (*hook)(AlertDialog* dialog));
void AlertSetDeviceForTest(bool (*exists)(), PlatWindow* (*window)());
void AlertSetLinkOpenerForTest(void (*open)(u32 link));
