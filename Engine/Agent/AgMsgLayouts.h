// Layouts of the agent messages on the game protocol (protocol 0): client messages 11-12 and
// server messages 31-48. Constant data only: the client registers them on side 0 and the local
// test server on side 1 with the directions swapped.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace agmsg {

constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 F32 = 0x01;
constexpr u32 F32B = 0x21;
constexpr u32 DIR = 0x02;  // directions and velocities
constexpr u32 POS = 0x12;  // x, y of a position

inline constexpr u32 C11[] = {11};
inline constexpr u32 C12[] = {12};

inline constexpr u32 S31[] = {31, U32};
inline constexpr u32 S32[] = {32, U32};
inline constexpr u32 S33[] = {33,  U32, U32, U8,  U8,  POS, U16, DIR, U8,  F32B, F32, U32, U32,
                              U32, U32, U32, U32, U32, DIR, POS, U16, U32, POS, U16};
inline constexpr u32 S34[] = {34, U32};
inline constexpr u32 S35[] = {35, U32, U32};
inline constexpr u32 S36[] = {36, U32, U32};
inline constexpr u32 S37[] = {37, U32, U32};
inline constexpr u32 S38[] = {38, U32, DIR, U8};
inline constexpr u32 S39[] = {39, U32, U8};
inline constexpr u32 S40[] = {40, U32, F32B};
inline constexpr u32 S41[] = {41, U32};
inline constexpr u32 S42[] = {42, U32, POS, U16, U16};
inline constexpr u32 S43[] = {43, U32, POS, U16, U16, U32};
inline constexpr u32 S44[] = {44, U32, F32, U8};
inline constexpr u32 S45[] = {45, U32, POS, U16};
inline constexpr u32 S46[] = {46, U32};
inline constexpr u32 S47[] = {47, U32, U32, U32};
inline constexpr u32 S48[] = {48, U32, U32};

inline constexpr MsgSendEntry kClient[] = {{C11, 1}, {C12, 1}};
// The server messages as {layout, word count}, in code order.
inline constexpr MsgSendEntry kServer[] = {
    {S31, 2}, {S32, 2}, {S33, 24}, {S34, 2}, {S35, 3}, {S36, 3}, {S37, 3}, {S38, 4}, {S39, 3},
    {S40, 3}, {S41, 2}, {S42, 5},  {S43, 6}, {S44, 4}, {S45, 4}, {S46, 2}, {S47, 4}, {S48, 3},
};

}  // namespace agmsg
