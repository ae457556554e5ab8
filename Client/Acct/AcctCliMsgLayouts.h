// Layouts of the account messages on the game protocol (protocol 0): the 15 server messages, codes
// 16-30; the module sends none. Constant data only: the client registers them on side 0 with its
// handlers, the local test server on side 1 as its send table.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace acctmsg {

constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 ARR = 0x06;

// u16 feature id, u16 total, u16 used
inline constexpr u32 S16[] = {16, U16, U16, U16};
// u8 hero id
inline constexpr u32 S17[] = {17, U8};
// u16 upgrade id
inline constexpr u32 S18[] = {18, U16};
// u16 skill id
inline constexpr u32 S19[] = {19, U16};
// u8 timer id
inline constexpr u32 S20[] = {20, U8};
// u8 timer id, u32 first duration, u32 second duration
inline constexpr u32 S21[] = {21, U8, U32, U32};
// u8 timer id, u32 new first duration
inline constexpr u32 S22[] = {22, U8, U32};
// text of at most 121 characters
inline constexpr u32 S23[] = {23, 0x7A17};
// u8 hero id, u8 value, u32 model value A, u32 model value B, u8 quiet
inline constexpr u32 S24[] = {24, U8, U8, U32, U32, U8};
// at most 8 words
inline constexpr u32 S25[] = {25, 0x82B, ARR};
// u16 upgrade id, u8 quiet, at most 64 values
inline constexpr u32 S26[] = {26, U16, U8, 0x400C, U32};
// u16 upgrade id, at most 64 values
inline constexpr u32 S27[] = {27, U16, 0x400C, U32};
// nothing
inline constexpr u32 S28[] = {28};
// u16 skill id, u8 quiet
inline constexpr u32 S29[] = {29, U16, U8};
// at most 128 words
inline constexpr u32 S30[] = {30, 0x802B, ARR};

inline constexpr u32 SERVER_COUNT = 15;
inline constexpr MsgSendEntry kServer[SERVER_COUNT] = {
    {S16, 4}, {S17, 2}, {S18, 2}, {S19, 2}, {S20, 2}, {S21, 4}, {S22, 3}, {S23, 2},
    {S24, 6}, {S25, 3}, {S26, 5}, {S27, 4}, {S28, 1}, {S29, 3}, {S30, 3},
};

}  // namespace acctmsg
