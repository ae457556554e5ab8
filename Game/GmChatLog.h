// The chat log: child 4 "Log" of the chat window. A scrolling list of at most 256 received lines,
// newest at the bottom; lines fade out a while after they come unless the window is expanded, lines
// of filtered channels are hidden, and what a player wrote is shown literally, with the template
// links found in it made clickable.
//
// Chat lines are server data: channels are any byte, texts any content. The rewrite of a decoded
// line is linear in its length and never lets player text act as markup.
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// Created with no parameter.
u32 GmChatLogProc(const FrameMsg* msg, uptr value, uptr out);
// One line of the log; created by the log only.
u32 GmChatLineProc(const FrameMsg* msg, uptr value, uptr out);

// Log messages.
enum : u32 {
    CTL_CHATLOG_SET_EXPANDED = 64,  // value: 1 while the chat window is expanded, else 0
};
// Notifications of the log to the chat window: a click on a sender's name.
enum : u32 {
    CTL_CHATLOG_NOTIFY_WHISPER = 6,  // argument: const char16_t* name, valid during the notification
};

// Line messages.
enum : u32 {
    CTL_CHATLINE_REDECODE = 64,  // decode the line's text again
    CTL_CHATLINE_GET_OLD = 65,   // answers the old flag
    CTL_CHATLINE_SET_OLD = 66,   // value: flag
    CTL_CHATLINE_SET = 67,       // value: const GmChatLineText*
};
struct GmChatLineText {
    const char16_t* text;  // coded
    u32 channel;
};
// Notifications of a line to the log.
enum : u32 {
    CTL_CHATLINE_NOTIFY_KIND_LABEL = 40,  // argument: kind 0 or 1; data: Array<char16_t>* to fill
    CTL_CHATLINE_NOTIFY_WHISPER = 41,     // argument: const char16_t* name
};

// A template link found in a line; ids count from 2 within the line (1 is the sender's name). Its
// code text and display name lie in the owning GmChatLinks' text, each terminated.
struct GmChatLink {
    u32 id;
    i32 kind;  // 0 skills, 1 equipment
    u32 codeAt;
    u32 codeLength;
    u32 nameAt;  // the filtered display name
    u32 nameLength;
};
// The links of one line; kept by the line and cleared, not freed, for each new text.
struct GmChatLinks {
    std::vector<GmChatLink> list;
    std::vector<char16_t> text;
    void Clear() {
        list.clear();
        text.clear();
    }
};

// The broadcast a followed template link makes: the game view opens the template code window.
inline constexpr u32 GM_UI_CHAT_TEMPLATE_LINK = 0x100001B7;
// The code window takes it as its creation record: the code is a wide-string array (with its
// terminator) as every sender of the message gives it.
struct GmChatTemplateLinkMsg {
    u32 agent;            // always 0
    u32 kind;             // 0 skills, 1 equipment
    Array<char16_t> code;
    const char16_t* name;  // terminated
};

inline constexpr u32 GM_CHATLOG_MAX_LINES = 256;
inline constexpr float GM_CHATLOG_LINE_SECONDS = 18.5f;
inline constexpr float GM_CHATLOG_FADE_SECONDS = 2.5f;
inline constexpr u32 GM_CHATLOG_VIEW_STYLE = 0x24880;
inline constexpr float GM_CHATLOG_LEFT_INSET = 12.0f;
inline constexpr u32 GM_CHATLINE_TEXT_STYLE = 512;
inline constexpr u32 GM_CHATLINE_TEXT_FORMAT = 24;
inline constexpr u32 GM_CHATLINE_LINK_HOVER = 0xFFFF0000;
// The longest sender name a click passes on, in characters.
inline constexpr u32 GM_CHATLINE_NAME_MAX = 255;
// Channels with a row in the window's tables; those from here up are never hidden.
inline constexpr u32 GM_CHAT_CHANNEL_OTHER = 15;

// Frames of a log: its view (child 0) and the frame list the lines live in.
u32 GmChatLogGetView(u32 log);
u32 GmChatLogGetList(u32 log);

// The kind labels a line's links show, kinds 0 and 1 (empty while not decoded).
struct GmChatKindLabels {
    const char16_t* text[2];
    u32 length[2];
};

// Rewrites a decoded line in place of `out` (cleared first): player text after the first "<quote>"
// marker becomes literal runs and link segments; `links` gets the links found. Channel 11 turns the
// "<p>" ends of its runs into literal runs first; channels 3 and 12 get no links. Shown characters
// (never a tag) pass through the chat filter at `filterLevel`. Returns false when the line carries
// no marker (`out` then holds the line as it is).
bool GmChatRewriteLine(const char16_t* decoded, u32 length, u32 channel, u32 textColor,
                       const GmChatKindLabels& labels, u32 filterLevel, Array<char16_t>* out,
                       GmChatLinks* links);
