// Layouts of the cinematic messages on the game protocol (protocol 0): client code 102 and server
// codes 255-262. Constant data only: the client registers them on side 0 and the test peer mirrors
// them on side 1.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace cimsg {

constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 NAME80 = 0x5017;    // text of at most 80 characters
constexpr u32 BYTES1024 = 0x4000B;  // count of at most 1024 bytes
constexpr u32 ARRAY = 0x6;          // the bytes

// ---- Client messages ----
inline constexpr u32 C102[] = {102};  // skip the cinematic

// ---- Server messages ----
inline constexpr u32 S255[] = {255};                    // stop
inline constexpr u32 S256[] = {256, U8, U8};            // counter a, b
inline constexpr u32 S257[] = {257, U8};                // play a scene
inline constexpr u32 S258[] = {258, U8};                // an empty cinematic: flag
inline constexpr u32 S259[] = {259, U32, U16, NAME80};  // character token, agent id, name
inline constexpr u32 S260[] = {260};                    // begin playback
inline constexpr u32 S261[] = {261, BYTES1024, ARRAY};  // script chunk
inline constexpr u32 S262[] = {262};                    // end when no command is left

#define CIMSG_ENTRY(L)                 \
    MsgSendEntry {                     \
        L, u32(sizeof L / sizeof L[0]) \
    }

inline constexpr MsgSendEntry kClient[] = {CIMSG_ENTRY(C102)};

inline constexpr MsgSendEntry kServer[] = {
    CIMSG_ENTRY(S255), CIMSG_ENTRY(S256), CIMSG_ENTRY(S257), CIMSG_ENTRY(S258),
    CIMSG_ENTRY(S259), CIMSG_ENTRY(S260), CIMSG_ENTRY(S261), CIMSG_ENTRY(S262),
};

#undef CIMSG_ENTRY

inline constexpr u32 CLIENT_COUNT = 1;
inline constexpr u32 SERVER_COUNT = 8;
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace cimsg
