// Layouts of the character messages on the game protocol (protocol 0): the 83 client messages
// (codes 13-101) and the 202 server messages (codes 49-254). Constant data only: the client registers
// them on side 0 and the local test server on side 1 with the directions swapped. Each layout is the
// code word, then one word per field (two for a counted array).
#pragma once
#include "Net/Msg/MsgApi.h"

namespace charmsg {

constexpr u32 W32 = 0x10;  // whole word (agent ids and the like)
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 V2 = 0x12;
constexpr u32 V3 = 0x03;
constexpr u32 ARR = 0x06;  // the element area after an array's count word
constexpr u32 Str(u32 units) {
    return units * 256 + 0x17;
}
constexpr u32 Arr32(u32 n) {
    return n * 256 + 0x2B;
}
constexpr u32 Arr8(u32 n) {
    return n * 256 + 0x0B;
}
constexpr u32 Rep(u32 n) {
    return n * 256 + 0x0C;
}

// ---- Client messages ----
// w32 agent, u32 change id, u32 attribute
inline constexpr u32 C13[] = {13, W32, U32, U32};
// w32 agent, u32 change id, u32 attribute
inline constexpr u32 C15[] = {15, W32, U32, U32};
// w32 agent, arr32[16] attributes, arr32[16] values
inline constexpr u32 C16[] = {16, W32, Arr32(16), ARR, Arr32(16), ARR};
// u32 quest id
inline constexpr u32 C18[] = {18, U32};
// u32 quest id
inline constexpr u32 C19[] = {19, U32};
// (none)
inline constexpr u32 C20[] = {20};
// u32 quest id, u8 flag
inline constexpr u32 C22[] = {22, U32, U8};
// w32 agent, u32 mode 0..2
inline constexpr u32 C23[] = {23, W32, U32};
// w32 agent, w32 target agent
inline constexpr u32 C24[] = {24, W32, W32};
// w32 agent
inline constexpr u32 C25[] = {25, W32};
// u32
inline constexpr u32 C27[] = {27, U32};
// w32, u32 0..7
inline constexpr u32 C28[] = {28, W32, U32};
// w32 agent, v2 point, u32 plane
inline constexpr u32 C30[] = {30, W32, V2, U32};
// v2 point, u32 plane
inline constexpr u32 C31[] = {31, V2, U32};
// w32 agent, u32, u32, w32 target
inline constexpr u32 C32[] = {32, W32, U32, U32, W32};
// w32 agent, u32, u32
inline constexpr u32 C33[] = {33, W32, U32, U32};
// u16 hero id 1..37
inline constexpr u32 C34[] = {34, U16};
// u16 hero id 1..38
inline constexpr u32 C35[] = {35, U16};
// u8
inline constexpr u32 C36[] = {36, U8};
// w32, u32
inline constexpr u32 C37[] = {37, W32, U32};
// w32, u32
inline constexpr u32 C38[] = {38, W32, U32};
// u8 kind 0..10, w32 id
inline constexpr u32 C39[] = {39, U8, W32};
// w32, u32
inline constexpr u32 C40[] = {40, W32, U32};
// w32, u32, u32
inline constexpr u32 C41[] = {41, W32, U32, U32};
// w32 agent, u8
inline constexpr u32 C42[] = {42, W32, U8};
// w32 skill key, u32, u32 target, u8
inline constexpr u32 C43[] = {43, W32, U32, U32, U8};
// (none)
inline constexpr u32 C44[] = {44};
// u32
inline constexpr u32 C45[] = {45, U32};
// u32
inline constexpr u32 C46[] = {46, U32};
// u32, arr32[16] points
inline constexpr u32 C47[] = {47, U32, Arr32(16), ARR};
// u32, u8
inline constexpr u32 C48[] = {48, U32, U8};
// (none)
inline constexpr u32 C50[] = {50};
// u32
inline constexpr u32 C51[] = {51, U32};
// u32
inline constexpr u32 C52[] = {52, U32};
// w32, u32
inline constexpr u32 C53[] = {53, W32, U32};
// u8
inline constexpr u32 C54[] = {54, U8};
// w32 agent
inline constexpr u32 C55[] = {55, W32};
// u32, u8, arr32[4]
inline constexpr u32 C56[] = {56, U32, U8, Arr32(4), ARR};
// u32, u8, u32
inline constexpr u32 C57[] = {57, U32, U8, U32};
// u32, str[32] name, str[6] tag
inline constexpr u32 C58[] = {58, U32, Str(32), Str(6)};
// u32, arr32[4]
inline constexpr u32 C59[] = {59, U32, Arr32(4), ARR};
// u32, u8, u8, u8, u8, u8, u16, u8
inline constexpr u32 C60[] = {60, U32, U8, U8, U8, U8, U8, U16, U8};
// w32 agent, u8
inline constexpr u32 C61[] = {61, W32, U8};
// u32, arr32[4]
inline constexpr u32 C62[] = {62, U32, Arr32(4), ARR};
// u32
inline constexpr u32 C63[] = {63, U32};
// u32
inline constexpr u32 C64[] = {64, U32};
// v2, u32, v2, u32
inline constexpr u32 C65[] = {65, V2, U32, V2, U32};
// v2 point, u32 plane
inline constexpr u32 C66[] = {66, V2, U32};
// w32 agent, u8
inline constexpr u32 C67[] = {67, W32, U8};
// u32, u32
inline constexpr u32 C68[] = {68, U32, U32};
// w32, u8
inline constexpr u32 C69[] = {69, W32, U8};
// w32
inline constexpr u32 C70[] = {70, W32};
// u8
inline constexpr u32 C71[] = {71, U8};
// u32
inline constexpr u32 C72[] = {72, U32};
// arr8[256] data
inline constexpr u32 C73[] = {73, Arr8(256), ARR};
// u32 skill key, u32, w32 target, u8
inline constexpr u32 C74[] = {74, U32, U32, W32, U8};
// v2 position, u32 plane
inline constexpr u32 C75[] = {75, V2, U32};
// v2 point, u32 plane
inline constexpr u32 C76[] = {76, V2, U32};
// w32 agent
inline constexpr u32 C77[] = {77, W32};
// u8, u32, arr32[16] items, u32, arr32[16] items
inline constexpr u32 C78[] = {78, U8, U32, Arr32(16), ARR, U32, Arr32(16), ARR};
// u8
inline constexpr u32 C79[] = {79, U8};
// u8, u8 flag 0/1, u32, arr32[16], u32, arr32[16]
inline constexpr u32 C80[] = {80, U8, U8, U32, Arr32(16), ARR, U32, Arr32(16), ARR};
// u8, u32, arr32[16] items, arr8[16] quantities, u32, arr32[16] items, arr8[16] quantities
inline constexpr u32 C81[] = {81, U8, U32, Arr32(16), ARR, Arr8(16), ARR, U32, Arr32(16), ARR, Arr8(16), ARR};
// u8, str[122]
inline constexpr u32 C82[] = {82, U8, Str(122)};
// u8, u16, u8
inline constexpr u32 C83[] = {83, U8, U16, U8};
// w32, u8, u16, u8
inline constexpr u32 C84[] = {84, W32, U8, U16, U8};
// w32 agent, u8
inline constexpr u32 C85[] = {85, W32, U8};
// w32 agent, u32
inline constexpr u32 C86[] = {86, W32, U32};
// u32
inline constexpr u32 C87[] = {87, U32};
// u32
inline constexpr u32 C88[] = {88, U32};
// u16 hero id, u32 choice
inline constexpr u32 C89[] = {89, U16, U32};
// u32, u32
inline constexpr u32 C90[] = {90, U32, U32};
// u32
inline constexpr u32 C91[] = {91, U32};
// (none)
inline constexpr u32 C92[] = {92};
// (none)
inline constexpr u32 C93[] = {93};
// u32
inline constexpr u32 C94[] = {94, U32};
// w32 agent, u32 slot, u32, u32
inline constexpr u32 C95[] = {95, W32, U32, U32, U32};
// w32 agent, arr32[8] skills
inline constexpr u32 C96[] = {96, W32, Arr32(8), ARR};
// w32 agent, u32, u32, u32, u32
inline constexpr u32 C97[] = {97, W32, U32, U32, U32, U32};
// w32 agent, u32, u32, u32
inline constexpr u32 C98[] = {98, W32, U32, U32, U32};
// u8, u8
inline constexpr u32 C99[] = {99, U8, U8};
// str[32]
inline constexpr u32 C100[] = {100, Str(32)};
// str[32] name, u8 0..5
inline constexpr u32 C101[] = {101, Str(32), U8};

// ---- Server messages ----
// str[32] name, u32 v1..v6
inline constexpr u32 S49[] = {49, Str(32), U32, U32, U32, U32, U32, U32};
// str[32] name
inline constexpr u32 S50[] = {50, Str(32)};
// u32 v1..v6
inline constexpr u32 S51[] = {51, U32, U32, U32, U32, U32, U32};
// str[64] text
inline constexpr u32 S52[] = {52, Str(64)};
// u16 a, w32 b
inline constexpr u32 S53[] = {53, U16, W32};
// w32 agent, u32 a, u32 b
inline constexpr u32 S54[] = {54, W32, U32, U32};
// w32 agent, u32 v
inline constexpr u32 S55[] = {55, W32, U32};
// w32 agent, u8 a, u8 b
inline constexpr u32 S56[] = {56, W32, U8, U8};
// w32 agent, u8 v
inline constexpr u32 S57[] = {57, W32, U8};
// w32 agent, u8 v
inline constexpr u32 S58[] = {58, W32, U8};
// w32 agent, arr32[48] words
inline constexpr u32 S59[] = {59, W32, Arr32(48), ARR};
// w32 agent, u8 a, u8 b, u8 c
inline constexpr u32 S60[] = {60, W32, U8, U8, U8};
// str[8] a, str[128] b, u8 c, u32 d
inline constexpr u32 S61[] = {61, Str(8), Str(128), U8, U32};
// w32 agent
inline constexpr u32 S62[] = {62, W32};
// w32 target, w32 source, u16 skill, u32 value, u32 buff id
inline constexpr u32 S63[] = {63, W32, W32, U16, U32, U32};
// w32 agent, u32 buff id
inline constexpr u32 S64[] = {64, W32, U32};
// w32 agent, w32 source, u16 skill, u32 value, u32 buff id
inline constexpr u32 S65[] = {65, W32, W32, U16, U32, U32};
// w32 agent, u16 skill, u32 value, u32 buff id, u32 duration
inline constexpr u32 S66[] = {66, W32, U16, U32, U32, U32};
// w32 agent, u32 value, u32 buff id, u32 duration
inline constexpr u32 S67[] = {67, W32, U32, U32, U32};
// w32 agent, u32 buff id
inline constexpr u32 S68[] = {68, W32, U32};
// u32 a, u32 b
inline constexpr u32 S69[] = {69, U32, U32};
// u32 a, u32 b, w32 agent
inline constexpr u32 S70[] = {70, U32, U32, W32};
// u32 a, u32 b, v2 point, u16 plane
inline constexpr u32 S71[] = {71, U32, U32, V2, U16};
// w32 agent, u8 v
inline constexpr u32 S72[] = {72, W32, U8};
// u32 id, v2 marker x y, u16 plane, u16 map, u32 flags, str[8] name, str[8] second, str[8] third, u16 value
inline constexpr u32 S73[] = {73, U32, V2, U16, U16, U32, Str(8), Str(8), Str(8), U16};
// u32 id
inline constexpr u32 S74[] = {74, U32};
// arr32[64] words
inline constexpr u32 S75[] = {75, Arr32(64), ARR};
// u32 id, str[128] detail 1, str[128] detail 2
inline constexpr u32 S76[] = {76, U32, Str(128), Str(128)};
// u32 id, v2 x y, u16 plane, u16 map
inline constexpr u32 S77[] = {77, U32, V2, U16, U16};
// u32 a, u32 b, u32 c
inline constexpr u32 S78[] = {78, U32, U32, U32};
// u32 id, u32 flags, str[8] name, str[8] second, str[8] third, u16 value
inline constexpr u32 S80[] = {80, U32, U32, Str(8), Str(8), Str(8), U16};
// u32 id, v2 x y, u16 plane, u16 map
inline constexpr u32 S81[] = {81, U32, V2, U16, U16};
// u32 id
inline constexpr u32 S82[] = {82, U32};
// u32 id, v2 x y, u16 plane, u16 map
inline constexpr u32 S83[] = {83, U32, V2, U16, U16};
// u32 id, str[128] detail 2
inline constexpr u32 S84[] = {84, U32, Str(128)};
// u32 index, u32 a, b, c, d, e, u8 f, u8 g, str[8] name
inline constexpr u32 S86[] = {86, U32, U32, U32, U32, U32, U32, U8, U8, Str(8)};
// u32 index, arr32[8] words
inline constexpr u32 S87[] = {87, U32, Arr32(8), ARR};
// u32 player, str[32] name
inline constexpr u32 S88[] = {88, U32, Str(32)};
// u32 player, w32 agent, u32 appearance, u8 v, u32 flags, u32 unused, str[32] name
inline constexpr u32 S89[] = {89, U32, W32, U32, U8, U32, U32, Str(32)};
// u32 player
inline constexpr u32 S90[] = {90, U32};
// u32 flags
inline constexpr u32 S91[] = {91, U32};
// w32 agent, w32 other, u32 v
inline constexpr u32 S92[] = {92, W32, W32, U32};
// str[122] piece
inline constexpr u32 S93[] = {93, Str(122)};
// u16 player, u8 channel
inline constexpr u32 S94[] = {94, U16, U8};
// w32 agent, u8 channel, str[8] extra
inline constexpr u32 S95[] = {95, W32, U8, Str(8)};
// u8 channel, str[32] name, str[6] tag
inline constexpr u32 S96[] = {96, U8, Str(32), Str(6)};
// u16 player, u8 channel
inline constexpr u32 S97[] = {97, U16, U8};
// w32 agent, u32 mode
inline constexpr u32 S98[] = {98, W32, U32};
// w32 agent, w32 target
inline constexpr u32 S99[] = {99, W32, W32};
// w32 agent, u8 slot, u8 on
inline constexpr u32 S100[] = {100, W32, U8, U8};
// w32 agent, u8 mask
inline constexpr u32 S101[] = {101, W32, U8};
// w32 agent, v2 point, u16 plane
inline constexpr u32 S102[] = {102, W32, V2, U16};
// v2 point, u16 plane
inline constexpr u32 S103[] = {103, V2, U16};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S104[] = {104, W32, U16, U32};
// w32 agent
inline constexpr u32 S105[] = {105, W32};
// u32 file id
inline constexpr u32 S106[] = {106, U32};
// u8 a, u32 b
inline constexpr u32 S107[] = {107, U8, U32};
// u32 a, u32 b, u32 c
inline constexpr u32 S108[] = {108, U32, U32, U32};
// w32 agent, u32 item 0, u32 item 1
inline constexpr u32 S109[] = {109, W32, U32, U32};
// w32 agent, u32 items 0..8
inline constexpr u32 S110[] = {110, W32, U32, U32, U32, U32, U32, U32, U32, U32, U32};
// w32 agent, u32 slot, u32 item
inline constexpr u32 S111[] = {111, W32, U32, U32};
// u8 value
inline constexpr u32 S112[] = {112, U8};
// w32 agent
inline constexpr u32 S113[] = {113, W32};
// u16 hero id, w32 agent, u32 inventory id, u32 mode
inline constexpr u32 S114[] = {114, U16, W32, U32, U32};
// u16 hero id, u8 level, u8 a, u8 b, u32 c, u32 d, u8 e, u8 f
inline constexpr u32 S115[] = {115, U16, U8, U8, U8, U32, U32, U8, U8};
// as 115, then u32 g, u32 s[5], u32 t[5], str[32] name
inline constexpr u32 S116[] = {116, U16, U8,  U8,  U8,  U32, U32, U8,  U8,  U32,    U32,
                               U32, U32, U32, U32, U32, U32, U32, U32, U32, Str(32)};
// w32 agent
inline constexpr u32 S117[] = {117, W32};
// u16 hero id
inline constexpr u32 S118[] = {118, U16};
// u16 hero id
inline constexpr u32 S119[] = {119, U16};
// u8 a, rep[32] {u16 id, u8 v, u32 p, u32 q, u8 f}
inline constexpr u32 S120[] = {120, U8, Rep(32), U16, U8, U32, U32, U8};
// u16 hero id, u32 v
inline constexpr u32 S121[] = {121, U16, U32};
// u32 flags, str[8] text, u32 seconds, u32 a, u32 b
inline constexpr u32 S122[] = {122, U32, Str(8), U32, U32, U32};
// u32 id
inline constexpr u32 S123[] = {123, U32};
// u32 value
inline constexpr u32 S124[] = {124, U32};
// u32 value
inline constexpr u32 S125[] = {125, U32};
// u8 a, str[128] text, u32 b, u32 c
inline constexpr u32 S126[] = {126, U8, Str(128), U32, U32};
// str[122] piece
inline constexpr u32 S128[] = {128, Str(122)};
// w32 agent
inline constexpr u32 S129[] = {129, W32};
// w32 agent, u16 skill
inline constexpr u32 S130[] = {130, W32, U16};
// w32 agent, u8 kind, u32 flags
inline constexpr u32 S131[] = {131, W32, U8, U32};
// arr32[16] words
inline constexpr u32 S132[] = {132, Arr32(16), ARR};
// u8 a
inline constexpr u32 S133[] = {133, U8};
// u8 a
inline constexpr u32 S134[] = {134, U8};
// u8 a, u32 b, u32 c, u32 d[5], u16 e[5], u8 f[5]
inline constexpr u32 S135[] = {135, U8,  U32, U32, U32, U32, U32, U32, U32, U16,
                               U16, U16, U16, U16, U8,  U8,  U8,  U8,  U8};
// u8 a
inline constexpr u32 S136[] = {136, U8};
// u8 a, v3 p, v2 q
inline constexpr u32 S137[] = {137, U8, V3, V2};
// arr32[64] words
inline constexpr u32 S138[] = {138, Arr32(64), ARR};
// u32 width, u32 height, u32 size
inline constexpr u32 S139[] = {139, U32, U32, U32};
// u32 x, u32 y
inline constexpr u32 S140[] = {140, U32, U32};
// u32 index, v2 point, u16 plane, u8 a, u32 b, u32 c, str[8] text
inline constexpr u32 S141[] = {141, U32, V2, U16, U8, U32, U32, Str(8)};
// u32 index
inline constexpr u32 S143[] = {143, U32};
// u32 index, u8 a
inline constexpr u32 S144[] = {144, U32, U8};
// u32 index, u32 c
inline constexpr u32 S145[] = {145, U32, U32};
// u16 a, u32 b, arr32[16] points
inline constexpr u32 S146[] = {146, U16, U32, Arr32(16), ARR};
// u32 point, u32 b
inline constexpr u32 S147[] = {147, U32, U32};
// w32 agent, u32 v
inline constexpr u32 S148[] = {148, W32, U32};
// arr32[32] set1, arr32[32] set2, arr32[32] set3, arr32[32] set4, arr32[32] set5
inline constexpr u32 S149[] = {149, Arr32(32), ARR, Arr32(32), ARR, Arr32(32),
                               ARR, Arr32(32), ARR, Arr32(32), ARR};
// u16 item, u32 flags
inline constexpr u32 S150[] = {150, U16, U32};
// u32 f1, u32 f2, u32 a, u32 b, u32 c
inline constexpr u32 S151[] = {151, U32, U32, U32, U32, U32};
// u8 a, str[128] text
inline constexpr u32 S152[] = {152, U8, Str(128)};
// u8 a, u32 b, u32 c, u32 d
inline constexpr u32 S153[] = {153, U8, U32, U32, U32};
// u16 item, u8 v
inline constexpr u32 S154[] = {154, U16, U8};
// w32 agent, u32 v
inline constexpr u32 S155[] = {155, W32, U32};
// w32 agent, str[32] name
inline constexpr u32 S156[] = {156, W32, Str(32)};
// w32 agent, u32 v
inline constexpr u32 S157[] = {157, W32, U32};
// w32 agent, u32 a, u32 b
inline constexpr u32 S158[] = {158, W32, U32, U32};
// w32 agent, str[32] name, u8 kind, str[122] text
inline constexpr u32 S159[] = {159, W32, Str(32), U8, Str(122)};
// u32 kind, w32 agent, u32 value
inline constexpr u32 S160[] = {160, U32, W32, U32};
// u32 kind, w32 agent, w32 agent2, u32 value
inline constexpr u32 S161[] = {161, U32, W32, W32, U32};
// v2 point, u16 plane, w32 agent, u16 a, u8 b, u8 c
inline constexpr u32 S162[] = {162, V2, U16, W32, U16, U8, U8};
// u32 kind, w32 agent, u32 value
inline constexpr u32 S163[] = {163, U32, W32, U32};
// u32 kind, w32 agent, w32 agent2, u32 value
inline constexpr u32 S164[] = {164, U32, W32, W32, U32};
// w32 agent, v2 point, u16 plane, u32 a, u32 b, u32 c, u8 d
inline constexpr u32 S165[] = {165, W32, V2, U16, U32, U32, U32, U8};
// w32 agent, str[122] text
inline constexpr u32 S166[] = {166, W32, Str(122)};
// w32 agent, u8 a, u8 b
inline constexpr u32 S167[] = {167, W32, U8, U8};
// w32 agent, u32 a, u32 b
inline constexpr u32 S168[] = {168, W32, U32, U32};
// v2 point, u16 plane, u32 file id
inline constexpr u32 S169[] = {169, V2, U16, U32};
// w32 agent, u32 file id
inline constexpr u32 S170[] = {170, W32, U32};
// w32 agent, u32 group, u32 value
inline constexpr u32 S171[] = {171, W32, U32, U32};
// (none)
inline constexpr u32 S172[] = {172};
// w32 agent, u8 select
inline constexpr u32 S173[] = {173, W32, U8};
// u32 marker, u8 unused
inline constexpr u32 S174[] = {174, U32, U8};
// w32 agent, u32 ref
inline constexpr u32 S175[] = {175, W32, U32};
// str[32] name
inline constexpr u32 S176[] = {176, Str(32)};
// u16 player, u8 v
inline constexpr u32 S177[] = {177, U16, U8};
// u16 player, u16 leader
inline constexpr u32 S178[] = {178, U16, U16};
// w32 agent, w32 owner, str[32] name, u32 a, u32 b, u32 c
inline constexpr u32 S179[] = {179, W32, W32, Str(32), U32, U32, U32};
// w32 agent
inline constexpr u32 S180[] = {180, W32};
// w32 agent, str[32] name
inline constexpr u32 S181[] = {181, W32, Str(32)};
// arr8[256] data
inline constexpr u32 S182[] = {182, Arr8(256), ARR};
// w32 agent, u32 bits
inline constexpr u32 S183[] = {183, W32, U32};
// w32 agent, u8 primary, u8 secondary, u8 flag
inline constexpr u32 S184[] = {184, W32, U8, U8, U8};
// (none)
inline constexpr u32 S185[] = {185};
// str[128] text, u32 value
inline constexpr u32 S186[] = {186, Str(128), U32};
// (none)
inline constexpr u32 S187[] = {187};
// u32 id, u32 flags, str[128] text
inline constexpr u32 S188[] = {188, U32, U32, Str(128)};
// u32 id
inline constexpr u32 S189[] = {189, U32};
// u32 id, str[128] text
inline constexpr u32 S190[] = {190, U32, Str(128)};
// w32 agent
inline constexpr u32 S191[] = {191, W32};
// arr32[64] words
inline constexpr u32 S192[] = {192, Arr32(64), ARR};
// u32 a, u32 b, u32 c, str[128] s1, str[128] s2
inline constexpr u32 S193[] = {193, U32, U32, U32, Str(128), Str(128)};
// u32 a, u32 b
inline constexpr u32 S194[] = {194, U32, U32};
// u32 a, u32 b
inline constexpr u32 S195[] = {195, U32, U32};
// u8 k, u32 v
inline constexpr u32 S196[] = {196, U8, U32};
// w32 agent
inline constexpr u32 S197[] = {197, W32};
// u8 k, str[122] text
inline constexpr u32 S198[] = {198, U8, Str(122)};
// u8 a, u32 b
inline constexpr u32 S199[] = {199, U8, U32};
// u8 k, u32 v, arr32[16] words
inline constexpr u32 S200[] = {200, U8, U32, Arr32(16), ARR};
// u8 k, u32 a, u32 b
inline constexpr u32 S201[] = {201, U8, U32, U32};
// u8 k, u8 a
inline constexpr u32 S202[] = {202, U8, U8};
// u8 k, u32 a
inline constexpr u32 S203[] = {203, U8, U32};
// u8 k
inline constexpr u32 S204[] = {204, U8};
// u8 a
inline constexpr u32 S205[] = {205, U8};
// u8 k, u32 a, u8 b, u8 c
inline constexpr u32 S206[] = {206, U8, U32, U8, U8};
// u32 a, u32 b
inline constexpr u32 S207[] = {207, U32, U32};
// w32 agent, u32 amount
inline constexpr u32 S208[] = {208, W32, U32};
// w32 agent
inline constexpr u32 S209[] = {209, W32};
// w32 agent, u16 skill, u32 copy index, u32 value
inline constexpr u32 S210[] = {210, W32, U16, U32, U32};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S211[] = {211, W32, U16, U32};
// arr32[128] words
inline constexpr u32 S212[] = {212, Arr32(128), ARR};
// (none)
inline constexpr u32 S213[] = {213};
// (none)
inline constexpr u32 S214[] = {214};
// u16 skill, u16 old skill, u32 slot
inline constexpr u32 S215[] = {215, U16, U16, U32};
// arr32[8] words
inline constexpr u32 S216[] = {216, Arr32(8), ARR};
// arr32[4] words
inline constexpr u32 S217[] = {217, Arr32(4), ARR};
// w32 agent, u8 slot, u16 skill, u32 copy index
inline constexpr u32 S218[] = {218, W32, U8, U16, U32};
// w32 agent, arr32[8] skills, arr32[8] copy indexes, u8 create
inline constexpr u32 S219[] = {219, W32, Arr32(8), ARR, Arr32(8), ARR, U8};
// arr32[128] words
inline constexpr u32 S220[] = {220, Arr32(128), ARR};
// u16 skill, u32 copies
inline constexpr u32 S221[] = {221, U16, U32};
// u16 skill, u32 count
inline constexpr u32 S222[] = {222, U16, U32};
// u16 skill
inline constexpr u32 S223[] = {223, U16};
// w32 agent, u32 value
inline constexpr u32 S224[] = {224, W32, U32};
// u8 which, arr32[16] words
inline constexpr u32 S225[] = {225, U8, Arr32(16), ARR};
// u8 a
inline constexpr u32 S226[] = {226, U8};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S227[] = {227, W32, U16, U32};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S228[] = {228, W32, U16, U32};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S229[] = {229, W32, U16, U32};
// w32 agent, u16 skill, u32 copy index, u32 seconds
inline constexpr u32 S230[] = {230, W32, U16, U32, U32};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S231[] = {231, W32, U16, U32};
// w32 agent, u16 skill, u32 copy index
inline constexpr u32 S232[] = {232, W32, U16, U32};
// w32 agent, u16 skill, u32 copy index, u32 value, u32 seconds (float)
inline constexpr u32 S233[] = {233, W32, U16, U32, U32, U32};
// u32 stat 0..14 values
inline constexpr u32 S234[] = {234, U32, U32, U32, U32, U32, U32, U32,
                               U32, U32, U32, U32, U32, U32, U32, U32};
// u32
inline constexpr u32 S235[] = {235, U32};
// u32
inline constexpr u32 S236[] = {236, U32};
// u32
inline constexpr u32 S237[] = {237, U32};
// u32
inline constexpr u32 S238[] = {238, U32};
// u32 stat 0..14, u32 delta
inline constexpr u32 S239[] = {239, U32, U32};
// u32 bits, u32 mask
inline constexpr u32 S240[] = {240, U32, U32};
// w32 agent, u32 v
inline constexpr u32 S241[] = {241, W32, U32};
// w32 agent, u32 v
inline constexpr u32 S242[] = {242, W32, U32};
// u32
inline constexpr u32 S243[] = {243, U32};
// u32 tier, u32 a, u32 b, str[8] name
inline constexpr u32 S244[] = {244, U32, U32, U32, Str(8)};
// u16 player, u32 v
inline constexpr u32 S245[] = {245, U16, U32};
// u32 title, u32 v
inline constexpr u32 S246[] = {246, U32, U32};
// u32 title, u32 w0..w7, str[8] name, str[8] description
inline constexpr u32 S247[] = {247, U32, U32, U32, U32, U32, U32, U32, U32, U32, Str(8), Str(8)};
// u32 a, u32 b
inline constexpr u32 S248[] = {248, U32, U32};
// w32 agent
inline constexpr u32 S249[] = {249, W32};
// arr32[16] words
inline constexpr u32 S250[] = {250, Arr32(16), ARR};
// arr32[32] words
inline constexpr u32 S251[] = {251, Arr32(32), ARR};
// u16 item, u32 a, u32 b
inline constexpr u32 S252[] = {252, U16, U32, U32};
// u32 a, u32 b
inline constexpr u32 S253[] = {253, U32, U32};
// str[32] text, u8 v
inline constexpr u32 S254[] = {254, Str(32), U8};

template <size_t N>
constexpr MsgSendEntry Entry(const u32 (&layout)[N]) {
    return {layout, u32(N)};
}

inline constexpr MsgSendEntry kClient[] = {
    Entry(C13), Entry(C15),  Entry(C16),  Entry(C18), Entry(C19), Entry(C20), Entry(C22), Entry(C23),
    Entry(C24), Entry(C25),  Entry(C27),  Entry(C28), Entry(C30), Entry(C31), Entry(C32), Entry(C33),
    Entry(C34), Entry(C35),  Entry(C36),  Entry(C37), Entry(C38), Entry(C39), Entry(C40), Entry(C41),
    Entry(C42), Entry(C43),  Entry(C44),  Entry(C45), Entry(C46), Entry(C47), Entry(C48), Entry(C50),
    Entry(C51), Entry(C52),  Entry(C53),  Entry(C54), Entry(C55), Entry(C56), Entry(C57), Entry(C58),
    Entry(C59), Entry(C60),  Entry(C61),  Entry(C62), Entry(C63), Entry(C64), Entry(C65), Entry(C66),
    Entry(C67), Entry(C68),  Entry(C69),  Entry(C70), Entry(C71), Entry(C72), Entry(C73), Entry(C74),
    Entry(C75), Entry(C76),  Entry(C77),  Entry(C78), Entry(C79), Entry(C80), Entry(C81), Entry(C82),
    Entry(C83), Entry(C84),  Entry(C85),  Entry(C86), Entry(C87), Entry(C88), Entry(C89), Entry(C90),
    Entry(C91), Entry(C92),  Entry(C93),  Entry(C94), Entry(C95), Entry(C96), Entry(C97), Entry(C98),
    Entry(C99), Entry(C100), Entry(C101),
};
// The server messages as {layout, word count}, in code order.
inline constexpr MsgSendEntry kServer[] = {
    Entry(S49),  Entry(S50),  Entry(S51),  Entry(S52),  Entry(S53),  Entry(S54),  Entry(S55),  Entry(S56),
    Entry(S57),  Entry(S58),  Entry(S59),  Entry(S60),  Entry(S61),  Entry(S62),  Entry(S63),  Entry(S64),
    Entry(S65),  Entry(S66),  Entry(S67),  Entry(S68),  Entry(S69),  Entry(S70),  Entry(S71),  Entry(S72),
    Entry(S73),  Entry(S74),  Entry(S75),  Entry(S76),  Entry(S77),  Entry(S78),  Entry(S80),  Entry(S81),
    Entry(S82),  Entry(S83),  Entry(S84),  Entry(S86),  Entry(S87),  Entry(S88),  Entry(S89),  Entry(S90),
    Entry(S91),  Entry(S92),  Entry(S93),  Entry(S94),  Entry(S95),  Entry(S96),  Entry(S97),  Entry(S98),
    Entry(S99),  Entry(S100), Entry(S101), Entry(S102), Entry(S103), Entry(S104), Entry(S105), Entry(S106),
    Entry(S107), Entry(S108), Entry(S109), Entry(S110), Entry(S111), Entry(S112), Entry(S113), Entry(S114),
    Entry(S115), Entry(S116), Entry(S117), Entry(S118), Entry(S119), Entry(S120), Entry(S121), Entry(S122),
    Entry(S123), Entry(S124), Entry(S125), Entry(S126), Entry(S128), Entry(S129), Entry(S130), Entry(S131),
    Entry(S132), Entry(S133), Entry(S134), Entry(S135), Entry(S136), Entry(S137), Entry(S138), Entry(S139),
    Entry(S140), Entry(S141), Entry(S143), Entry(S144), Entry(S145), Entry(S146), Entry(S147), Entry(S148),
    Entry(S149), Entry(S150), Entry(S151), Entry(S152), Entry(S153), Entry(S154), Entry(S155), Entry(S156),
    Entry(S157), Entry(S158), Entry(S159), Entry(S160), Entry(S161), Entry(S162), Entry(S163), Entry(S164),
    Entry(S165), Entry(S166), Entry(S167), Entry(S168), Entry(S169), Entry(S170), Entry(S171), Entry(S172),
    Entry(S173), Entry(S174), Entry(S175), Entry(S176), Entry(S177), Entry(S178), Entry(S179), Entry(S180),
    Entry(S181), Entry(S182), Entry(S183), Entry(S184), Entry(S185), Entry(S186), Entry(S187), Entry(S188),
    Entry(S189), Entry(S190), Entry(S191), Entry(S192), Entry(S193), Entry(S194), Entry(S195), Entry(S196),
    Entry(S197), Entry(S198), Entry(S199), Entry(S200), Entry(S201), Entry(S202), Entry(S203), Entry(S204),
    Entry(S205), Entry(S206), Entry(S207), Entry(S208), Entry(S209), Entry(S210), Entry(S211), Entry(S212),
    Entry(S213), Entry(S214), Entry(S215), Entry(S216), Entry(S217), Entry(S218), Entry(S219), Entry(S220),
    Entry(S221), Entry(S222), Entry(S223), Entry(S224), Entry(S225), Entry(S226), Entry(S227), Entry(S228),
    Entry(S229), Entry(S230), Entry(S231), Entry(S232), Entry(S233), Entry(S234), Entry(S235), Entry(S236),
    Entry(S237), Entry(S238), Entry(S239), Entry(S240), Entry(S241), Entry(S242), Entry(S243), Entry(S244),
    Entry(S245), Entry(S246), Entry(S247), Entry(S248), Entry(S249), Entry(S250), Entry(S251), Entry(S252),
    Entry(S253), Entry(S254),
};

inline constexpr u32 CLIENT_COUNT = 83;
inline constexpr u32 SERVER_COUNT = 202;
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

}  // namespace charmsg
