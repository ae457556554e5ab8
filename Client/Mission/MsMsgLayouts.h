// Layouts of the mission messages on the game protocol (protocol 0): the 15 client messages (codes
// 139-154 without 146) and the 62 server messages (codes 369-431 without 383). Constant data only:
// the client registers them on side 0 and the local test server on side 1 with the directions
// swapped. Each layout is the code word, then one word per field (two for a counted array).
#pragma once
#include "Net/Msg/MsgApi.h"

namespace msmsg {

// Describes the fields of each mission message as constant word arrays and gathers them into one
// table per sender, kClient and kServer. The field words come first, the arrays then spell out a
// message as its code followed by those words, and MSMSG_ENTRY pairs an array with its length in
// words. The entries refer to the arrays, so an edit to an array reaches its table by itself,
// while a new message also needs a table entry and a higher count.
constexpr u32 W = 0x50;    // a whole 32-bit value
constexpr u32 V2 = 0x12;   // two 32-bit values
// In U8, U16 and U32 the low byte is 4 and the bits above it hold 1, 2 and 4, an eighth of the
// number in the name.
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
// From here on, apart from ARR, the number in the name is the word shifted right by 8, and the low
// byte is shared by the family: 5 for B, 0x17 for T, 0xB for A and 0xC for R. B24 is 0x1805, and
// 0x18 is 24. A new size must keep the low byte of its family.
constexpr u32 B8 = 0x805;
constexpr u32 B16 = 0x1005;
constexpr u32 B24 = 0x1805;
constexpr u32 T6 = 0x617;
constexpr u32 T20 = 0x1417;
constexpr u32 T32 = 0x2017;
constexpr u32 T48 = 0x3017;
constexpr u32 T64 = 0x4017;
constexpr u32 T122 = 0x7A17;
constexpr u32 A112 = 0x700B;
// 0x4000B shifted right by 8 is 0x400, or 1024, so the number here reaches up to bit 18 and does
// not fit in the second byte alone.
constexpr u32 A1024 = 0x4000B;
// Carries no number of its own. In the layouts below it directly follows an A word, and the two
// together describe one counted array.
constexpr u32 ARR = 0x6;
constexpr u32 R2 = 0x20C;
constexpr u32 R8 = 0x80C;
constexpr u32 R16 = 0x100C;

// ---- Client messages ----
inline constexpr u32 C139[] = {139};
inline constexpr u32 C140[] = {140};
inline constexpr u32 C141[] = {141};
inline constexpr u32 C142[] = {142, T20, B8};
inline constexpr u32 C143[] = {143};
inline constexpr u32 C144[] = {144, U16, U8};
inline constexpr u32 C145[] = {145, U32};
inline constexpr u32 C147[] = {147};
inline constexpr u32 C148[] = {148, B16};
inline constexpr u32 C149[] = {149, U8, U8};
// The pair A112, ARR is a single field, so the two words must stay together and in this order.
inline constexpr u32 C150[] = {150, A112, ARR};
inline constexpr u32 C151[] = {151, U16};
inline constexpr u32 C152[] = {152, U8};
inline constexpr u32 C153[] = {153, U8};
inline constexpr u32 C154[] = {154, U32, U16, U8};

// ---- Server messages ----
inline constexpr u32 S369[] = {369, U8};
inline constexpr u32 S370[] = {370};
inline constexpr u32 S371[] = {371};
// tournament index, kind, six u32, five u8, five u16, u32, u8, u8, u32, u8
inline constexpr u32 S372[] = {372, U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8,
                               U16, U16, U16, U16, U16, U32, U8, U8, U32, U8};
inline constexpr u32 S373[] = {373, U32};
inline constexpr u32 S374[] = {374, U32};
// Same field list as 372: 23 fields, or 24 words with the code.
inline constexpr u32 S375[] = {375, U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8,
                               U16, U16, U16, U16, U16, U32, U8, U8, U32, U8};
inline constexpr u32 S376[] = {376, U32, U16, U8, T64};
inline constexpr u32 S377[] = {377, U32, U16};
// Word for word the fields of 376, whereas 377 stops after the first two of them.
inline constexpr u32 S378[] = {378, U32, U16, U8, T64};
// In a long run like this a swapped U8 and U16 leaves the length at 21 words, so neither the
// compiler nor the asserts below notice it.
inline constexpr u32 S379[] = {379, U16, T64, T6, U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8,
                               U16, U16, U32, U32, U32, U8};
inline constexpr u32 S380[] = {380, U32, U16, U8};
inline constexpr u32 S381[] = {381, U8};
inline constexpr u32 S382[] = {382};
inline constexpr u32 S384[] = {384, T20};
inline constexpr u32 S385[] = {385};
inline constexpr u32 S386[] = {386, U32};
inline constexpr u32 S387[] = {387, T122, U8, U32, U32};
inline constexpr u32 S388[] = {388, U32};
inline constexpr u32 S389[] = {389, T122, U8};
inline constexpr u32 S390[] = {390, U32};
// Six words for four fields, since the counted array takes the last two.
inline constexpr u32 S391[] = {391, B16, T20, U16, A1024, ARR};
inline constexpr u32 S392[] = {392};
inline constexpr u32 S393[] = {393};
inline constexpr u32 S394[] = {394, U32};
inline constexpr u32 S395[] = {395, U8};
inline constexpr u32 S396[] = {396, U16};
inline constexpr u32 S397[] = {397};
inline constexpr u32 S398[] = {398, U16, U16, U32};
inline constexpr u32 S399[] = {399, U8, U32};
inline constexpr u32 S400[] = {400, U16};
inline constexpr u32 S401[] = {401, U16, U8, U8, U8, U32, T64, R8, T20};
inline constexpr u32 S402[] = {402, U16, U8};
inline constexpr u32 S403[] = {403, U8};
// map file id, position, 16-bit value, facing, connect flags
inline constexpr u32 S404[] = {404, U32, V2, U16, U8, U8};
inline constexpr u32 S405[] = {405, A1024, ARR};
inline constexpr u32 S406[] = {406, U8, U16, U32};
inline constexpr u32 S407[] = {407, U8};
// player number, map id, instance type, district, language, observer
inline constexpr u32 S408[] = {408, W, U16, U8, U32, U8, U8};
inline constexpr u32 S409[] = {409, U16};
inline constexpr u32 S410[] = {410, T122};
inline constexpr u32 S411[] = {411, U32, U16, U16, U8, U8, U8, R2, U8, U8, U8, U8, U8, U8, U8, U16, U8, T48};
inline constexpr u32 S412[] = {412};
inline constexpr u32 S413[] = {413, R16, U16, U32};
// Opens with the three fields of 417 and ends with the last five of 416.
inline constexpr u32 S414[] = {414, U8, T122, T122, U8, U32, U32, U32, U32};
inline constexpr u32 S415[] = {415, U8};
inline constexpr u32 S416[] = {416, U8, U8, U32, U32, U32, U32};
inline constexpr u32 S417[] = {417, U8, T122, T122};
// as 408, then as 404, then the character name
inline constexpr u32 S418[] = {418, W, U16, U8, U32, U8, U8, U32, V2, U16, U8, U8, T20};
// server address record, server kind, territory (signed), map id, town flag, reply value
inline constexpr u32 S419[] = {419, B24, U32, U8, U16, U8, U32};
inline constexpr u32 S420[] = {420, U8, U8, U32, T122, U32, T122, U32, U8, U8};
inline constexpr u32 S421[] = {421, U8};
inline constexpr u32 S422[] = {422, U8, U32};
inline constexpr u32 S423[] = {423, U8, U32};
inline constexpr u32 S424[] = {424, U8};
inline constexpr u32 S425[] = {425, U32};
inline constexpr u32 S426[] = {426, U16, U32, U32, T20};
inline constexpr u32 S427[] = {427, U16, U32, U8, U8, U8, T20};
inline constexpr u32 S428[] = {428, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, T32, T6};
inline constexpr u32 S429[] = {429, T122};
inline constexpr u32 S430[] = {430, U32};
inline constexpr u32 S431[] = {431, U16, U8, U32};

// Needs the array itself, because sizeof on a pointer would compile and give a wrong length. The
// length includes the code word: C144 gives 12 / 4 = 3 for its two fields.
#define MSMSG_ENTRY(L) MsgSendEntry{L, u32(sizeof L / sizeof L[0])}

// Ascending by code, but 146 has no entry, so a position is not simply the code less 139: C145
// stands at 6 and C147 at 7.
inline constexpr MsgSendEntry kClient[] = {
    MSMSG_ENTRY(C139), MSMSG_ENTRY(C140), MSMSG_ENTRY(C141), MSMSG_ENTRY(C142), MSMSG_ENTRY(C143),
    MSMSG_ENTRY(C144), MSMSG_ENTRY(C145), MSMSG_ENTRY(C147), MSMSG_ENTRY(C148), MSMSG_ENTRY(C149),
    MSMSG_ENTRY(C150), MSMSG_ENTRY(C151), MSMSG_ENTRY(C152), MSMSG_ENTRY(C153), MSMSG_ENTRY(C154),
};

// In receive-table order: 400 before 399, and 418 and 419 after 423.
inline constexpr MsgSendEntry kServer[] = {
    MSMSG_ENTRY(S369), MSMSG_ENTRY(S370), MSMSG_ENTRY(S371), MSMSG_ENTRY(S372), MSMSG_ENTRY(S373),
    MSMSG_ENTRY(S374), MSMSG_ENTRY(S375), MSMSG_ENTRY(S376), MSMSG_ENTRY(S377), MSMSG_ENTRY(S378),
    MSMSG_ENTRY(S379), MSMSG_ENTRY(S380), MSMSG_ENTRY(S381), MSMSG_ENTRY(S382), MSMSG_ENTRY(S384),
    MSMSG_ENTRY(S385), MSMSG_ENTRY(S386), MSMSG_ENTRY(S387), MSMSG_ENTRY(S388), MSMSG_ENTRY(S389),
    MSMSG_ENTRY(S390), MSMSG_ENTRY(S391), MSMSG_ENTRY(S392), MSMSG_ENTRY(S393), MSMSG_ENTRY(S394),
    MSMSG_ENTRY(S395), MSMSG_ENTRY(S396), MSMSG_ENTRY(S397), MSMSG_ENTRY(S398), MSMSG_ENTRY(S400),
    MSMSG_ENTRY(S399), MSMSG_ENTRY(S401), MSMSG_ENTRY(S402), MSMSG_ENTRY(S403), MSMSG_ENTRY(S404),
    MSMSG_ENTRY(S405), MSMSG_ENTRY(S406), MSMSG_ENTRY(S407), MSMSG_ENTRY(S408), MSMSG_ENTRY(S409),
    MSMSG_ENTRY(S410), MSMSG_ENTRY(S411), MSMSG_ENTRY(S412), MSMSG_ENTRY(S413), MSMSG_ENTRY(S414),
    MSMSG_ENTRY(S415), MSMSG_ENTRY(S416), MSMSG_ENTRY(S417), MSMSG_ENTRY(S420), MSMSG_ENTRY(S421),
    MSMSG_ENTRY(S422), MSMSG_ENTRY(S423), MSMSG_ENTRY(S418), MSMSG_ENTRY(S419), MSMSG_ENTRY(S424),
    MSMSG_ENTRY(S425), MSMSG_ENTRY(S426), MSMSG_ENTRY(S427), MSMSG_ENTRY(S428), MSMSG_ENTRY(S429),
    MSMSG_ENTRY(S430), MSMSG_ENTRY(S431),
};

#undef MSMSG_ENTRY

inline constexpr u32 CLIENT_COUNT = 15;
inline constexpr u32 SERVER_COUNT = 62;
// The two asserts stop the build when a layout is left out of its table or added without raising
// the count. They do not see a changed order, or one entry listed twice in place of another.
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace msmsg
