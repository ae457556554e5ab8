// Layouts of the party messages on the game protocol (protocol 0): the 27 client messages (codes
// 156-182) and the 52 server messages (codes 432-484 without 479), each table in its registration
// order. Constant data only: the client registers them on side 0, the local test peer mirrors them.
#pragma once
#include "Net/Msg/MsgApi.h"

namespace pymsg {

// Field kinds for the layout arrays below. A field's kind fixes its width on the wire, not in the
// sender's struct, where each number takes 32 bits.
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 B16 = 0x1005;
// The upper byte is the capacity in characters: 0x14 is 20, 0x20 is 32, 0x40 is 64 and 0x7A is
// 122. It has to agree with the array in the matching struct, such as name[20] in Name165.
constexpr u32 T20 = 0x1417;
constexpr u32 T32 = 0x2017;
constexpr u32 T64 = 0x4017;
constexpr u32 T122 = 0x7A17;
constexpr u32 N16 = 0x101B;  // count of up to 16 16-bit elements
constexpr u32 ARR = 0x6;
constexpr u32 R16 = 0x100C;

// ---- Client messages ----
inline constexpr u32 C156[] = {156};
inline constexpr u32 C157[] = {157};
inline constexpr u32 C158[] = {158};
inline constexpr u32 C159[] = {159, U8};
inline constexpr u32 C160[] = {160, U16};
inline constexpr u32 C161[] = {161, U16};
inline constexpr u32 C162[] = {162, U16};
inline constexpr u32 C163[] = {163, U16};
inline constexpr u32 C164[] = {164, U16};
inline constexpr u32 C165[] = {165, T20};
inline constexpr u32 C166[] = {166};
inline constexpr u32 C167[] = {167};
// The entry id travels in 8 bits, so the battles a client can choose have ids up to 255.
inline constexpr u32 C168[] = {168, U8, T64};
inline constexpr u32 C169[] = {169, U8};
// Counterpart of Start170: map id, value, second value. Layout 169 above carries just the last of
// these, for a start without a map.
inline constexpr u32 C170[] = {170, U16, U32, U8};
inline constexpr u32 C171[] = {171};
inline constexpr u32 C172[] = {172, U16};
inline constexpr u32 C173[] = {173, U16};
// Order and capacity must match Post174: category, 32 characters of text, then the advert id in 16
// bits.
inline constexpr u32 C174[] = {174, U8, T32, U16};
inline constexpr u32 C175[] = {175};
inline constexpr u32 C176[] = {176, U16};
inline constexpr u32 C177[] = {177, U16};
inline constexpr u32 C178[] = {178, U8};
inline constexpr u32 C179[] = {179, U8};
// The 16 target bytes are sent as a block, and the value follows.
inline constexpr u32 C180[] = {180, B16, U8};
// Territory and language are the second and fourth fields. Being 8 bits wide, they make the sender
// cut its signed values to one byte.
inline constexpr u32 C181[] = {181, U16, U8, U16, U8, U8};
inline constexpr u32 C182[] = {182, U8};

// ---- Server messages ----
inline constexpr u32 S432[] = {432, U16, U8};
// Shares its field list with 435, so a change to a battle entry has to be made in both.
inline constexpr u32 S433[] = {433, U8, U8, T32, U32, U8, U32};
inline constexpr u32 S434[] = {434};
inline constexpr u32 S435[] = {435, U8, U8, T32, U32, U8, U32};
inline constexpr u32 S436[] = {436};
inline constexpr u32 S437[] = {437, U8};
inline constexpr u32 S438[] = {438, U8};
inline constexpr u32 S439[] = {439};
inline constexpr u32 S440[] = {440};
inline constexpr u32 S441[] = {441, U16, U8, T122};
inline constexpr u32 S442[] = {442, U8};
inline constexpr u32 S443[] = {443, U32};
inline constexpr u32 S444[] = {444, U8};
inline constexpr u32 S445[] = {445, U16, U16, T20, U8, U8};
inline constexpr u32 S446[] = {446, U16, U16};
inline constexpr u32 S447[] = {447, U16};
inline constexpr u32 S448[] = {448, U16, U16, U16, U8, U8};
inline constexpr u32 S449[] = {449, U16, U16, U16};
inline constexpr u32 S450[] = {450, U16};
inline constexpr u32 S451[] = {451, U16};
inline constexpr u32 S452[] = {452, U16};
inline constexpr u32 S453[] = {453, U16};
inline constexpr u32 S454[] = {454, U16};
inline constexpr u32 S455[] = {455, U16};
inline constexpr u32 S456[] = {456, U8};
inline constexpr u32 S457[] = {457, U16, U16, U8};
inline constexpr u32 S458[] = {458, U16, U16};
inline constexpr u32 S459[] = {459, U16, U16};
inline constexpr u32 S460[] = {460, U16, U16};
inline constexpr u32 S461[] = {461, U16, U16};
inline constexpr u32 S462[] = {462, U16, U16};
inline constexpr u32 S463[] = {463, U16, U16, U8};
inline constexpr u32 S464[] = {464, U16};
inline constexpr u32 S465[] = {465, U16};
inline constexpr u32 S466[] = {466, T122};
inline constexpr u32 S467[] = {467};
inline constexpr u32 S468[] = {468, U8};
// The last three U32 describe one array element, which repeats by the array's own count. With one
// element the message carries a single triple, and with count 0 none at all.
inline constexpr u32 S469[] = {469, N16, ARR, R16, U32, U32, U32};
inline constexpr u32 S470[] = {470};
inline constexpr u32 S471[] = {471, U8, U8, T122};
inline constexpr u32 S472[] = {472, U16, U8};
inline constexpr u32 S473[] = {473, U16, U16};
inline constexpr u32 S474[] = {474, U16, U16};
// PartySearchOn475 reads this by word position. Seven numbers take words 1 to 7, T32 takes 8 to
// 23, T20 takes 24 to 33, and the last four numbers are words 34 to 37. A field inserted here
// moves every later read.
inline constexpr u32 S475[] = {475, U16, U16, U8, U8, U8, U8, U8, T32, T20, U8, U8, U8, U32};
inline constexpr u32 S476[] = {476, U16};
inline constexpr u32 S477[] = {477, U16};
inline constexpr u32 S478[] = {478, U16, U8, U8};
// No layout for 479 comes before this one, so a message with that code has no entry to match.
inline constexpr u32 S480[] = {480, U16, U8, U8};
inline constexpr u32 S481[] = {481, U8};
inline constexpr u32 S482[] = {482, T122};
inline constexpr u32 S483[] = {483, U8};
inline constexpr u32 S484[] = {484, U8};

// Pairs a layout with its element count. sizeof works because L names the array itself; a pointer
// would give a wrong count. S432 yields 3, the code and two fields.
#define PYMSG_ENTRY(L)                 \
    MsgSendEntry {                     \
        L, u32(sizeof L / sizeof L[0]) \
    }

// The order is not numeric: 168 stands right after 156, and 167 comes after 171. Keep new entries
// from sorting the table.
inline constexpr MsgSendEntry kClient[] = {
    PYMSG_ENTRY(C156), PYMSG_ENTRY(C168), PYMSG_ENTRY(C157), PYMSG_ENTRY(C158), PYMSG_ENTRY(C159),
    PYMSG_ENTRY(C160), PYMSG_ENTRY(C161), PYMSG_ENTRY(C162), PYMSG_ENTRY(C163), PYMSG_ENTRY(C164),
    PYMSG_ENTRY(C165), PYMSG_ENTRY(C166), PYMSG_ENTRY(C169), PYMSG_ENTRY(C170), PYMSG_ENTRY(C171),
    PYMSG_ENTRY(C167), PYMSG_ENTRY(C172), PYMSG_ENTRY(C173), PYMSG_ENTRY(C174), PYMSG_ENTRY(C175),
    PYMSG_ENTRY(C176), PYMSG_ENTRY(C177), PYMSG_ENTRY(C178), PYMSG_ENTRY(C179), PYMSG_ENTRY(C180),
    PYMSG_ENTRY(C181), PYMSG_ENTRY(C182),
};

// Here too some neighbours are swapped, such as 451 before 450 and 470 before 468, and 460 and 461
// stand before 457.
inline constexpr MsgSendEntry kServer[] = {
    PYMSG_ENTRY(S432), PYMSG_ENTRY(S433), PYMSG_ENTRY(S434), PYMSG_ENTRY(S435), PYMSG_ENTRY(S436),
    PYMSG_ENTRY(S437), PYMSG_ENTRY(S438), PYMSG_ENTRY(S439), PYMSG_ENTRY(S440), PYMSG_ENTRY(S441),
    PYMSG_ENTRY(S442), PYMSG_ENTRY(S443), PYMSG_ENTRY(S444), PYMSG_ENTRY(S445), PYMSG_ENTRY(S446),
    PYMSG_ENTRY(S447), PYMSG_ENTRY(S448), PYMSG_ENTRY(S449), PYMSG_ENTRY(S451), PYMSG_ENTRY(S450),
    PYMSG_ENTRY(S453), PYMSG_ENTRY(S452), PYMSG_ENTRY(S455), PYMSG_ENTRY(S454), PYMSG_ENTRY(S456),
    PYMSG_ENTRY(S460), PYMSG_ENTRY(S461), PYMSG_ENTRY(S457), PYMSG_ENTRY(S458), PYMSG_ENTRY(S459),
    PYMSG_ENTRY(S462), PYMSG_ENTRY(S463), PYMSG_ENTRY(S464), PYMSG_ENTRY(S465), PYMSG_ENTRY(S466),
    PYMSG_ENTRY(S467), PYMSG_ENTRY(S470), PYMSG_ENTRY(S468), PYMSG_ENTRY(S469), PYMSG_ENTRY(S471),
    PYMSG_ENTRY(S472), PYMSG_ENTRY(S473), PYMSG_ENTRY(S474), PYMSG_ENTRY(S475), PYMSG_ENTRY(S476),
    PYMSG_ENTRY(S477), PYMSG_ENTRY(S478), PYMSG_ENTRY(S480), PYMSG_ENTRY(S481), PYMSG_ENTRY(S482),
    PYMSG_ENTRY(S483), PYMSG_ENTRY(S484),
};

#undef PYMSG_ENTRY

// Codes 156 to 182 make 27. Codes 432 to 484 would make 53, and the gap at 479 leaves 52.
inline constexpr u32 CLIENT_COUNT = 27;
inline constexpr u32 SERVER_COUNT = 52;
// These catch an entry that was dropped or added, but not one listed twice in place of another,
// since only the number is compared.
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace pymsg
