// The chat window: the game view's heads-up chat panel (child 12 of the view). A log of received
// lines, a strip of six channel tabs, a row of six channel filter buttons, a message input, a name
// input for whispers and a button that switches the window between its three modes. The window
// composes the typed line, answers a few commands itself and hands every other line to the chat
// module, which sends it to the game server.
//
// The window's mode and tab outlive it in numeric preferences 1 and 2; its unsent texts, history
// and recent whisper names live in the chat module. Preference values and server data never reach
// a failed check: an unknown mode is 0, an unknown tab the first available one, channels from 15 up
// take the plain colours.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// ---- Children -----------------------------------------------------------------------------------------
enum : u32 {
    GM_CHAT_CHILD_MODE_BUTTON = 0,  // "BtnStateSwitch"
    GM_CHAT_CHILD_MESSAGE = 1,      // "EditMessage"
    GM_CHAT_CHILD_NAME = 2,         // "EditName"
    GM_CHAT_CHILD_FILTERS = 3,      // "Filters"
    GM_CHAT_CHILD_LOG = 4,          // "Log"
    GM_CHAT_CHILD_TABS = 5,         // "Tabs"
};
inline constexpr u32 GM_CHAT_MODE_BUTTON_STYLE = 0x4000;
inline constexpr u32 GM_CHAT_MESSAGE_STYLE = 0x808000;
inline constexpr u32 GM_CHAT_NAME_STYLE = 0x124B800;
// The warning panel: a child of the input it warns about.
inline constexpr u32 GM_CHAT_WARNING_CHILD = 0x1000000;
inline constexpr u32 GM_CHAT_WARNING_STYLE = 288;
inline constexpr float GM_CHAT_WARNING_MAX_WIDTH = 400.0f;
// The filter row's buttons are checkable push buttons.
inline constexpr u32 GM_CHAT_FILTER_STYLE = 0x2000;

// ---- Modes and tabs ---------------------------------------------------------------------------------
enum : i32 {
    GM_CHAT_MODE_CLOSED = 0,
    GM_CHAT_MODE_EXPANDED = 1,
    GM_CHAT_MODE_INPUT = 2,
    GM_CHAT_MODE_BUILDING = 3,  // while the window is being built
};
inline constexpr i32 GM_CHAT_TAB_COUNT = 6;
inline constexpr i32 GM_CHAT_TAB_WHISPER = 5;
inline constexpr i32 GM_CHAT_TAB_NONE = 6;
// Numeric preferences that keep the mode and the tab; flag preference 47 while the first-chat hint
// is still to be shown.
inline constexpr u32 GM_CHAT_PREF_MODE = 1;
inline constexpr u32 GM_CHAT_PREF_TAB = 2;
inline constexpr u32 GM_CHAT_PREF_FIRST_HINT = 47;

// The tab of the strip that stands for a chat channel.
struct GmChatTabRow {
    i32 tab;
    u32 channel;
    char16_t prefix;
    u32 label;
    u32 observerLabel;
    bool notWhileObserving;  // enabled only while not observing
    bool needsGuild;         // enabled only while inGuild
    u32 action;              // the control action that selects it
};
// The rows in the strip's order (tabs 0, 2, 3, 4, 1, 5).
const GmChatTabRow* GmChatTabRows();
// The row of a tab 0..5, null for any other.
const GmChatTabRow* GmChatTabRowOf(i32 tab);
// The chat channel of a tab; any tab but 0..5 is channel 15, which has no prefix.
u32 GmChatTabChannel(i32 tab);
// The prefix character of a tab, 0 for none.
char16_t GmChatTabPrefix(i32 tab);

// Colours of a line's message text and of its sender name and links, by channel (any value: 15 and
// up take the plain colours).
u32 GmChatChannelTextColor(u32 channel);
u32 GmChatChannelNameColor(u32 channel);

// ---- Messages -----------------------------------------------------------------------------------------
enum : u32 {
    GM_CHAT_CLOSE = 64,         // mode 0, the tab kept
    GM_CHAT_FOCUS = 65,         // focus the empty name input, else the message input
    GM_CHAT_IS_CLOSED = 66,     // out: u32* 1 in mode 0
    GM_CHAT_EXPAND = 67,        // mode 0 becomes 1
    GM_CHAT_OPEN_INPUT = 68,    // mode 0 becomes 2
    GM_CHAT_WHISPER = 69,       // value: const char16_t* name, or null
    GM_CHAT_GET_STATE = 0x7FFFFF00,  // out: GmChatState* (tests, and owners that look)
};
// Messages of the window to its inputs, answered by the hook pushed on them.
enum : u32 {
    GM_CHAT_EDIT_REPAINT = 78,  // drop the painted content
    GM_CHAT_EDIT_WARN = 79,     // value: text id of the warning, GM_CHAT_NO_TEXT removes it
};
// Notifications of the inputs' hook to the window.
enum : u32 {
    GM_CHAT_NOTIFY_COLOR = 12,  // data: u32* the colour to draw the text in; answer 1 when given
    GM_CHAT_NOTIFY_KEY = 13,    // argument: const FrameKeyMsg*; answer 1 when the key was used
};
// Notification codes the window hears from its children.
enum : u32 {
    GM_CHAT_NOTIFY_CLICKED = 6,  // the mode button, a tab of the strip, a whisper from the log
};
inline constexpr u32 GM_CHAT_NO_TEXT = 100267;

// UI messages the window hears and sends.
inline constexpr u32 GM_UI_CHAT_INSERT = 0x10000187;     // const char16_t* text to append to the input
inline constexpr u32 GM_UI_CHAT_EXAMINE = 0x1000018F;    // no payload
inline constexpr u32 GM_UI_CHAT_TOGGLE_EXAMINE = 0x10000190;
inline constexpr u32 GM_UI_CHAT_HELP = 0x10000194;

// Flags of the last input check.
enum : u32 {
    GM_CHAT_CHECK_CUT = 0x1,
    GM_CHAT_CHECK_INVALID = 0x2,
    GM_CHAT_CHECK_SCRIPT = 0x8,
};

// ---- Limits -------------------------------------------------------------------------------------------
// A chat line: the prefix, for a whisper the name and a comma, then the message.
inline constexpr u32 GM_CHAT_LINE_CHARS = 122;
// Characters of the message input on tabs 0..4 (the line less its prefix); on the whisper tab the
// name and the comma come off as well.
inline constexpr u32 GM_CHAT_MESSAGE_CHARS = GM_CHAT_LINE_CHARS - 1;
inline constexpr u32 GM_CHAT_WHISPER_CHARS = GM_CHAT_LINE_CHARS - 2;
inline constexpr u32 GM_CHAT_NAME_CHARS = 20;
// What another window may insert into the input, in characters with what is there.
inline constexpr u32 GM_CHAT_INSERT_CHARS = 120;
// The channel an insertion that does not fit is refused on, and its text.
inline constexpr u32 GM_CHAT_INSERT_REFUSED_CHANNEL = 7;
inline constexpr u32 GM_CHAT_INSERT_REFUSED_TEXT = 63457;
// Web link the "wiki" command opens.
inline constexpr u32 GM_CHAT_WIKI_LINK = 20;

// ---- The window ---------------------------------------------------------------------------------------
struct GmChat {
    u32 frame;
    u32 firstLineSent;
    i32 mode;
    i32 tab;
    u32 handlerSlot;
    u32 inputCheck;
    u32 inGuild;
};
struct GmChatState {
    i32 mode;
    i32 tab;
    u32 inputCheck;
    u32 inGuild;
    u32 firstLineSent;
};

// The window's procedure (created with no parameter); the game view makes it.
u32 GmChatProc(const FrameMsg* msg, uptr value, uptr out);
// The mode's extra procedure in modes 0 and 2: no background, and the mouse passes through.
u32 GmChatPassiveProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on both inputs: keys and the colour query go up to the window, the warning panel is theirs.
u32 GmChatEditHook(const FrameMsg* msg, uptr value, uptr out);
// The filter row, child 3.
u32 GmChatFiltersProc(const FrameMsg* msg, uptr value, uptr out);

void GmChatSetMode(GmChat* c, i32 mode, i32 tab);
void GmChatBuildTabs(GmChat* c);
// Whether tab t is on the strip and enabled; the first such tab from a preferred one.
bool GmChatTabAvailable(const GmChat* c, i32 tab);
i32 GmChatFirstAvailableTab(const GmChat* c, i32 preferred);
// While the current map is a town or outpost and flag preference 47 is set.
bool GmChatFirstHintActive();

// The typing side.
void GmChatComposeLine(const GmChat* c, i32 tab, Array<char16_t>* line);
void GmChatSendInput(GmChat* c);
void GmChatCheckInput(GmChat* c, i32 tab);
void GmChatSetInputLimit(const GmChat* c, i32 tab);
void GmChatSelectTab(GmChat* c, i32 tab);
void GmChatWhisper(GmChat* c, const char16_t* name);
void GmChatOpenCommand(GmChat* c);
void GmChatInsertText(GmChat* c, const char16_t* text);
u32 GmChatInputColor(const GmChat* c);
// Commands the window answers itself: true when the message was one (and was answered).
bool GmChatDeveloperCommand(const char16_t* message);
bool GmChatLinkCommand(const char16_t* message);

// The filter flag preference of a filter button 0..5, and its channel.
u32 GmChatFilterChannel(u32 button);
