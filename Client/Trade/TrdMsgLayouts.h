// Layouts of the trade messages on the game protocol (protocol 0): client codes 0-7 and server codes
// 0-9. Constant data only: the client registers them on side 0 and the local test server on side 1
// with the directions swapped. Both tables keep the order in which the client registers them.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace trdmsg {

constexpr u32 U8 = 0x104;
constexpr u32 U32 = 0x404;

// ---- Client messages ----
inline constexpr u32 C0[] = {0, U32};      // agent id: the answer to a partner's session
inline constexpr u32 C1[] = {1};           // cancel the trade
inline constexpr u32 C2[] = {2, U32, U8};  // add an item: item id, quantity
inline constexpr u32 C3[] = {3, U32};      // submit the offer: gold
inline constexpr u32 C4[] = {4};           // cancel the acceptance
inline constexpr u32 C5[] = {5, U32, U8};  // remove an item: item id, quantity
inline constexpr u32 C6[] = {6};           // withdraw the offer
inline constexpr u32 C7[] = {7};           // accept

// ---- Server messages ----
inline constexpr u32 S0[] = {0, U32};      // a partner opened a session: agent id
inline constexpr u32 S1[] = {1, U8};       // result of the pending request, 0..3
inline constexpr u32 S2[] = {2, U8, U32};  // a byte that must be 0, a value
inline constexpr u32 S3[] = {3, U32};      // partner gold
inline constexpr u32 S4[] = {4, U32, U8};  // partner item: item id, quantity
inline constexpr u32 S5[] = {5, U32};      // the player opened a session: agent id
inline constexpr u32 S6[] = {6};           // the partner accepted
inline constexpr u32 S7[] = {7};           // the partner changed the offer
inline constexpr u32 S8[] = {8};           // the partner withdrew the offer
inline constexpr u32 S9[] = {9};           // the session closed

#define TRDMSG_ENTRY(L)                \
    MsgSendEntry {                     \
        L, u32(sizeof L / sizeof L[0]) \
    }

inline constexpr MsgSendEntry kClient[] = {
    TRDMSG_ENTRY(C1), TRDMSG_ENTRY(C0), TRDMSG_ENTRY(C7), TRDMSG_ENTRY(C2),
    TRDMSG_ENTRY(C4), TRDMSG_ENTRY(C5), TRDMSG_ENTRY(C6), TRDMSG_ENTRY(C3),
};

inline constexpr MsgSendEntry kServer[] = {
    TRDMSG_ENTRY(S1), TRDMSG_ENTRY(S9), TRDMSG_ENTRY(S3), TRDMSG_ENTRY(S4), TRDMSG_ENTRY(S0),
    TRDMSG_ENTRY(S5), TRDMSG_ENTRY(S6), TRDMSG_ENTRY(S7), TRDMSG_ENTRY(S8), TRDMSG_ENTRY(S2),
};

#undef TRDMSG_ENTRY

inline constexpr u32 CLIENT_COUNT = 8;
inline constexpr u32 SERVER_COUNT = 10;
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace trdmsg
