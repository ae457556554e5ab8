// UI message ids of the shell and its building blocks, each with its one name. Ids that a client
// module or the agent views broadcast keep their names there (Client/UiMsgIds.h, the modules' API
// headers, Engine/AgentView/AvApi.h). Pointers in a payload are valid only during the broadcast.
#pragma once
#include "Base/rtl/Types.h"

// The root frame: chat, leaving the world, web pages, the rating notice and the options window.
inline constexpr u32 UI_MSG_CHAT_ACTIVE = 0x10000050;         // const UiChatActiveMsg*
inline constexpr u32 UI_MSG_LEAVE_GAME = 0x1000009A;          // const UiLeaveGameMsg*
inline constexpr u32 UI_MSG_RATING_TIMER_START = 0x10000140;  // no payload
inline constexpr u32 UI_MSG_RATING_TIMER_STOP = 0x10000141;   // no payload
inline constexpr u32 UI_MSG_OPTIONS_LEAVE = 0x1000016A;       // no payload: as the leave key
inline constexpr u32 UI_MSG_OPTIONS_TOGGLE = 0x1000016B;      // no payload: as the options key
inline constexpr u32 UI_MSG_SCREEN_QUERY =
    0x1000016E;                                     // out: u32* the screen number, preset to UI_SCREEN_NONE
inline constexpr u32 UI_MSG_OPEN_URL = 0x10000179;  // const char* the 8-bit address that the root frame opens
inline constexpr u32 UI_MSG_URL_DECLINED = 0x1000017A;  // const char* the address
inline constexpr u32 UI_MSG_URL_OPENED = 0x1000017B;    // const char* the address
inline constexpr u32 UI_MSG_LEAVE_GAME_ASK =
    0x1000017C;  // const u32* the leave-game word; non-zero asks the player
inline constexpr u32 UI_MSG_LEAVE_GAME_QUERY = 0x1000017E;  // out: u32* the last leave-game word
struct UiChatActiveMsg {
    u32 active;
    u32 kind;
};
struct UiLeaveGameMsg {
    u32 leave;
    u32 forget;  // the mission module's remembered travel was reset
};

// Districts and travel.
inline constexpr u32 UI_MSG_DISTRICT_COUNTS = 0x1000016C;  // const UiDistrictCountsMsg*
inline constexpr u32 UI_MSG_DISTRICT_TRAVEL = 0x10000178;  // const UiDistrictChoice*
// Answers to a travel request: the first two always, the third when its value is 0.
inline constexpr u32 UI_MSG_TRAVEL_DONE_A = 0x10000116;
inline constexpr u32 UI_MSG_TRAVEL_DONE_B = 0x1000016F;
inline constexpr u32 UI_MSG_TRAVEL_ANSWER = 0x1000012D;

// Building blocks.
inline constexpr u32 UI_MSG_QUEUED_FRAME_SHOWN =
    0x10000099;  // 1 when a queued frame is shown, 0 when one is hidden
inline constexpr u32 UI_MSG_WINDOW_PLACED = 0x10000083;  // const u32* frame id; a window was moved or resized
inline constexpr u32 UI_MSG_ITEM_ICON_CHANGED = 0x10000170;  // the item id: its icon must be fetched again
inline constexpr u32 UI_MSG_PLACE_HANDLES_DESTROY = 0x10000172;  // no payload: every placement handle goes
inline constexpr u32 UI_MSG_PLACE_HANDLES_SHOW = 0x10000173;  // 1 shows the placement handles, 0 hides them
