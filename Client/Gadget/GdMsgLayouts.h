// Layouts of the gadget messages on the game protocol (protocol 0): 15 server messages, no client
// messages. Constant data: the client registers them on side 0, the local test server on side 1.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace gdmsg {

constexpr u32 W32 = 0x10;
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 STR32 = 0x2017;
constexpr u32 STR122 = 0x7A17;

inline constexpr u32 S264[] = {264, W32, U32, U32, U8, STR32};  // define gadget type
inline constexpr u32 S265[] = {265, W32};                       // mark gadget type viewless
inline constexpr u32 S266[] = {266, U32, STR122};               // gadget text
inline constexpr u32 S267[] = {267, U8, STR122, U32, U16};      // interaction notice
inline constexpr u32 S268[] = {268, STR122};                    // append dialog text
inline constexpr u32 S269[] = {269, U32};                       // deliver dialog text
inline constexpr u32 S270[] = {270, U32};                       // launch
inline constexpr u32 S271[] = {271, U16, U8, U32};              // prop sequence
inline constexpr u32 S272[] = {272, U16, U8};                   // prop colour
inline constexpr u32 S273[] = {273, U16, U32};                  // prop team
inline constexpr u32 S274[] = {274, U16, U32, U32};             // prop states
inline constexpr u32 S275[] = {275, U32, U8};                   // gadget colour
inline constexpr u32 S276[] = {276, U32, STR32};                // gadget name
inline constexpr u32 S277[] = {277, U32, U32};                  // gadget team
inline constexpr u32 S278[] = {278, U32, U32};                  // gadget state

template <size_t N>
constexpr MsgSendEntry Entry(const u32 (&layout)[N]) {
    return {layout, u32(N)};
}

// Not in code order: the channel indexes entries by code.
inline constexpr MsgSendEntry kServer[] = {
    Entry(S264), Entry(S265), Entry(S266), Entry(S267), Entry(S268), Entry(S269), Entry(S271), Entry(S272),
    Entry(S273), Entry(S274), Entry(S275), Entry(S276), Entry(S277), Entry(S278), Entry(S270),
};
inline constexpr u32 SERVER_COUNT = 15;
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace gdmsg
