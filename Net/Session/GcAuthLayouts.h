// Layouts of the authentication protocol (protocol 3): client messages (C) and server messages
// (S). Constant data only: the client registers them on side 0 and the local test server on side 1
// with the directions swapped.
#pragma once
#include <iterator>

#include "Net/Msg/MsgApi.h"

namespace gcauth {

// A layout is a list of words: first the message code, then the fields in the order they are sent.
// These three use the same field kind and differ only in the last argument, the width in bytes.
constexpr u32 U8 = MsgLayoutWord(MSG_FIELD_SMALL, 0, 1);
constexpr u32 U16 = MsgLayoutWord(MSG_FIELD_SMALL, 0, 2);
constexpr u32 U32 = MsgLayoutWord(MSG_FIELD_SMALL, 0, 4);
// Same word as U32, so the two are interchangeable to the message layer; the separate name only
// marks the field's role for the reader.
constexpr u32 SERIAL = U32;
// Fixed length of n bytes. The sender passes just a pointer, so its buffer must really hold n
// bytes, as the 16-byte machine id does for C2.
constexpr u32 Block(u32 n) { return MsgLayoutWord(MSG_FIELD_BLOCK, 0, n); }
// A different field kind from Block despite the same parameters. Swapping one for the other
// changes the layout word, and both ends must agree on it.
constexpr u32 Block9(u32 n) { return MsgLayoutWord(MSG_FIELD_BLOCK2, 0, n); }
// The size counts 16-bit units, not bytes: the char16_t[32] buffers sent with C1 match Text(32).
constexpr u32 Text(u32 units) { return MsgLayoutWord(MSG_FIELD_STRING, 1, units); }
// The parameters are in the opposite order to MsgLayoutWord's, which takes the shift before the
// maximum. The shift gives the element size: 0 for single bytes, 2 for four-byte words.
constexpr u32 Count(u32 most, u32 shift) { return MsgLayoutWord(MSG_FIELD_COUNT, shift, most); }
// Carries no size of its own and takes its length from the count, so it must come directly after a
// Count word.
constexpr u32 ARRAY = MsgLayoutWord(MSG_FIELD_ARRAY, 0, 0);
// The fields after this word form a group that occurs up to the given number of times; S26 is the
// one layout that uses it.
constexpr u32 Repeat(u32 most) { return MsgLayoutWord(MSG_FIELD_GROUP, 0, most); }
// A macro because it has to supply two array elements, which a function cannot. Both words count
// towards the layout's length, and the sender fills two slots, count and pointer: C15 has four
// words and is sent with four slots.
#define GC_BYTES(n) ::gcauth::Count(n, 0), ::gcauth::ARRAY
#define GC_WORDS(n) ::gcauth::Count(n, 2), ::gcauth::ARRAY

// ---- Client to server ----
inline constexpr u32 C0[] = {0, U32};
// AuthReady cuts both names to 32 units to match; change the sizes together.
inline constexpr u32 C1[] = {1, Text(32), Text(32)};
inline constexpr u32 C2[] = {2, U32, Block(16)};
inline constexpr u32 C3[] = {3, SERIAL, Text(64), Block9(20), Text(26)};
inline constexpr u32 C4[] = {4, SERIAL, U32, Block9(20), Text(64), Text(20), Text(20)};
inline constexpr u32 C5[] = {5, SERIAL, U32, Block9(20), Block9(20), Text(64)};
inline constexpr u32 C6[] = {6, SERIAL, U32};
inline constexpr u32 C7[] = {7, SERIAL, Text(20)};
inline constexpr u32 C8[] = {8, SERIAL, Text(20)};
inline constexpr u32 C9[] = {9, SERIAL, Text(20), GC_BYTES(64)};
inline constexpr u32 C10[] = {10, SERIAL, Text(20)};
inline constexpr u32 C11[] = {11, SERIAL, U32, U32, U32};
inline constexpr u32 C12[] = {12, SERIAL, U32, Text(20)};
inline constexpr u32 C13[] = {13, U32};
inline constexpr u32 C14[] = {14, U32};
// The 92 is an upper limit and the actual count travels with the message. OS_SYSTEM_INFO_SIZE must
// not exceed it.
inline constexpr u32 C15[] = {15, GC_BYTES(92), Block(16)};
inline constexpr u32 C16[] = {16, U32};
inline constexpr u32 C17[] = {17, Text(256)};
inline constexpr u32 C18[] = {18, SERIAL, U32, Block9(20), Text(64), Text(104), Text(20), Text(20)};
inline constexpr u32 C19[] = {19, U32, U32};
inline constexpr u32 C20[] = {20, SERIAL, U32, Text(64), Text(64), Text(256)};
// Code 21 is not in use, so from here on a layout's table index no longer equals its code: C22
// sits at index 21.
inline constexpr u32 C22[] = {22, U32};
inline constexpr u32 C23[] = {23, SERIAL};
inline constexpr u32 C24[] = {24, SERIAL, Text(64)};
inline constexpr u32 C25[] = {25, SERIAL, U32, Block9(20), Block9(20)};
inline constexpr u32 C26[] = {26, SERIAL, U32, Text(20), Text(20)};
inline constexpr u32 C27[] = {27, SERIAL, Text(20), Text(20)};
inline constexpr u32 C29[] = {29, SERIAL, U32};
inline constexpr u32 C31[] = {31, SERIAL, U32, U32, U32, U32, U32, Text(64), Text(16), Text(256),
                              Text(32), Text(28), Text(28), Text(32), Text(32), Text(28), Text(4),
                              Text(32), Text(4), Text(28), Text(12), Text(20), Text(64)};
inline constexpr u32 C32[] = {32, SERIAL, GC_BYTES(512)};
inline constexpr u32 C33[] = {33, SERIAL, U32};
inline constexpr u32 C34[] = {34, SERIAL};
inline constexpr u32 C35[] = {35, U32};
inline constexpr u32 C36[] = {36, SERIAL, Text(64), Text(16)};
inline constexpr u32 C37[] = {37, SERIAL, U32, U32, U32, U32, Block(16)};
inline constexpr u32 C38[] = {38, U8};
inline constexpr u32 C39[] = {39, SERIAL};
inline constexpr u32 C40[] = {40, SERIAL, Text(28), Text(28), Text(32), Text(32), Text(12), Text(28), Text(28)};
inline constexpr u32 C41[] = {41, SERIAL, U32, U32, U32, U32, U32};
inline constexpr u32 C42[] = {42, SERIAL, Text(20), Text(20)};
// Two independent arrays, each with its own count and up to 128 words, or 512 bytes.
inline constexpr u32 C43[] = {43, SERIAL, GC_WORDS(128), GC_WORDS(128)};
inline constexpr u32 C44[] = {44, SERIAL, U32, U32, U32, U32, U32, Text(32), Text(64), Text(64),
                              Text(28), Text(4), Text(4), Text(12), Text(8), Text(32), Text(28),
                              Text(64), Text(64), Text(10), Text(6), GC_WORDS(128), GC_WORDS(128)};
inline constexpr u32 C45[] = {45, SERIAL};
// No fields at all: the message is its code alone.
inline constexpr u32 C46[] = {46};
inline constexpr u32 C48[] = {48, SERIAL};
inline constexpr u32 C49[] = {49, U32};
inline constexpr u32 C50[] = {50, SERIAL, Text(10)};
inline constexpr u32 C51[] = {51, SERIAL, U32, U32, U32, Text(18)};
inline constexpr u32 C52[] = {52, SERIAL, U32, U32};
inline constexpr u32 C53[] = {53, SERIAL};
// Close to C44 but not interchangeable with it: a 256-byte block comes before the strings, and the
// Text(6) ahead of the arrays is absent.
inline constexpr u32 C54[] = {54, SERIAL, U32, U32, U32, U32, U32, Block(256), Text(32), Text(64),
                              Text(64), Text(28), Text(4), Text(4), Text(12), Text(8), Text(32),
                              Text(28), Text(64), Text(64), Text(10), GC_WORDS(128), GC_WORDS(128)};
inline constexpr u32 C55[] = {55, SERIAL, Text(20), Text(20)};
inline constexpr u32 C56[] = {56, SERIAL, Block(16), Block(16), Text(20), Text(20)};

// ---- Server to client ----
inline constexpr u32 S0[] = {0, U32};
// OnGreeting reads these four words in this order: nonce, greeting value, password flag, portal
// request.
inline constexpr u32 S1[] = {1, U32, U32, U32, U32};
inline constexpr u32 S2[] = {2, SERIAL, U32};
inline constexpr u32 S3[] = {3, SERIAL, U32};
inline constexpr u32 S4[] = {4, SERIAL, Text(2048)};
// Has the same fields as C40, so each string has equal room in both directions.
inline constexpr u32 S5[] = {5, SERIAL, Text(28), Text(28), Text(32), Text(32), Text(12), Text(28), Text(28)};
inline constexpr u32 S7[] = {7, SERIAL, Block(16), U32, Text(20), GC_BYTES(64)};
inline constexpr u32 S8[] = {8, SERIAL, U32, Block(24), U32};
inline constexpr u32 S9[] = {9, SERIAL, U32, U32, Block(24), U32};
inline constexpr u32 S10[] = {10, SERIAL, U32, Text(20)};
inline constexpr u32 S11[] = {11, U32, Text(20), Text(20)};
inline constexpr u32 S12[] = {12, U32, Text(20), Text(256)};
inline constexpr u32 S13[] = {13, U32, U32, Text(256), Text(256)};
inline constexpr u32 S16[] = {16, U32, U32, Block(16), Text(20), Text(20), Text(256)};
inline constexpr u32 S17[] = {17, SERIAL, U32, U32, Block(8), Block(8), Block(16), Block(16), U32,
                              GC_BYTES(200), U8, U32};
// Same fields as S16; only the code tells them apart.
inline constexpr u32 S18[] = {18, U32, U32, Block(16), Text(20), Text(20), Text(256)};
inline constexpr u32 S19[] = {19, U32};
inline constexpr u32 S20[] = {20, SERIAL, U32};
inline constexpr u32 S22[] = {22, SERIAL, GC_BYTES(1024)};
// OnFile10Chunk reads this array with the same limit of 4096 elements of one byte, so change both
// together. A count of zero is valid and ends the transfer.
inline constexpr u32 S23[] = {23, GC_BYTES(4096)};
inline constexpr u32 S24[] = {24, U32, Block(8), Block(8), GC_BYTES(200)};
// Up to 11 pairs of bytes.
inline constexpr u32 S26[] = {26, SERIAL, Repeat(11), U8, U8};
inline constexpr u32 S27[] = {27, SERIAL, U32, U32, U32};
inline constexpr u32 S28[] = {28, SERIAL, U32};
inline constexpr u32 S29[] = {29, SERIAL, U32, U32};
inline constexpr u32 S30[] = {30, SERIAL, U32, U32, U32, U32, U32, U32, U32, U32};
inline constexpr u32 S31[] = {31, SERIAL, U32, GC_WORDS(16), GC_WORDS(16)};
inline constexpr u32 S32[] = {32, U32, U16, U8, U8, Text(20)};
inline constexpr u32 S33[] = {33, U32, U16, U8, U8, Text(20)};
inline constexpr u32 S34[] = {34, SERIAL, Block(12)};
inline constexpr u32 S35[] = {35, SERIAL, U32, Block(16), Block(16), Block(16), Text(16)};
inline constexpr u32 S36[] = {36, SERIAL, U32, U32, Text(4), Text(20), Text(16)};
inline constexpr u32 S38[] = {38, SERIAL, U32};

#undef GC_BYTES
#undef GC_WORDS

// The size is taken from the array, code word included, so a changed layout cannot disagree with
// its word count. GcAuthStart copies both values from the server table and adds a handler to each
// entry.
#define GC_LAYOUT(name) {::gcauth::name, u32(std::size(::gcauth::name))}
// Every client message, in code order (the client's send table; the server's receive layouts).
inline constexpr MsgSendEntry kClient[] = {
    GC_LAYOUT(C0),  GC_LAYOUT(C1),  GC_LAYOUT(C2),  GC_LAYOUT(C3),  GC_LAYOUT(C4),  GC_LAYOUT(C5),
    GC_LAYOUT(C6),  GC_LAYOUT(C7),  GC_LAYOUT(C8),  GC_LAYOUT(C9),  GC_LAYOUT(C10), GC_LAYOUT(C11),
    GC_LAYOUT(C12), GC_LAYOUT(C13), GC_LAYOUT(C14), GC_LAYOUT(C15), GC_LAYOUT(C16), GC_LAYOUT(C17),
    GC_LAYOUT(C18), GC_LAYOUT(C19), GC_LAYOUT(C20), GC_LAYOUT(C22), GC_LAYOUT(C23), GC_LAYOUT(C24),
    GC_LAYOUT(C25), GC_LAYOUT(C26), GC_LAYOUT(C27), GC_LAYOUT(C29), GC_LAYOUT(C31), GC_LAYOUT(C32),
    GC_LAYOUT(C33), GC_LAYOUT(C34), GC_LAYOUT(C35), GC_LAYOUT(C36), GC_LAYOUT(C37), GC_LAYOUT(C38),
    GC_LAYOUT(C39), GC_LAYOUT(C40), GC_LAYOUT(C41), GC_LAYOUT(C42), GC_LAYOUT(C43), GC_LAYOUT(C44),
    GC_LAYOUT(C45), GC_LAYOUT(C46), GC_LAYOUT(C48), GC_LAYOUT(C49), GC_LAYOUT(C50), GC_LAYOUT(C51),
    GC_LAYOUT(C52), GC_LAYOUT(C53), GC_LAYOUT(C54), GC_LAYOUT(C55), GC_LAYOUT(C56),
};
// Every server message, in code order (the server's send table; the client's receive layouts).
inline constexpr MsgSendEntry kServer[] = {
    GC_LAYOUT(S0),  GC_LAYOUT(S1),  GC_LAYOUT(S2),  GC_LAYOUT(S3),  GC_LAYOUT(S4),  GC_LAYOUT(S5),
    GC_LAYOUT(S7),  GC_LAYOUT(S8),  GC_LAYOUT(S9),  GC_LAYOUT(S10), GC_LAYOUT(S11), GC_LAYOUT(S12),
    GC_LAYOUT(S13), GC_LAYOUT(S16), GC_LAYOUT(S17), GC_LAYOUT(S18), GC_LAYOUT(S19), GC_LAYOUT(S20),
    GC_LAYOUT(S22), GC_LAYOUT(S23), GC_LAYOUT(S24), GC_LAYOUT(S26), GC_LAYOUT(S27), GC_LAYOUT(S28),
    GC_LAYOUT(S29), GC_LAYOUT(S30), GC_LAYOUT(S31), GC_LAYOUT(S32), GC_LAYOUT(S33), GC_LAYOUT(S34),
    GC_LAYOUT(S35), GC_LAYOUT(S36), GC_LAYOUT(S38),
};
#undef GC_LAYOUT

}  // namespace gcauth
