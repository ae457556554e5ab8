// Case-insensitive keyword tables with integer values: whole-string lookups and keyword recognition
// at a text cursor (markup, chat and command texts). Tokens are hashed over the shortest token's
// length, so tokens sharing that prefix share a home slot in the order listed: at a cursor the first
// listed of several matching tokens wins (list a longer token before its prefixes to prefer it).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct TokenTableEntry {
    const char16_t* text;  // the caller's string, kept; null = empty slot
    i32 value;
    u32 hash;
    u32 length;  // characters
};

struct TokenTable {
    Array<TokenTableEntry> entries;
    u32 shortest = 0;
    u32 mask = 0;  // slot count - 1
};

struct TokenTablePair {
    const char16_t* text;
    i32 value;
};

// Builds the table from `count` pairs (at least 1, none empty: failed checks). The texts must outlive
// the table. A table may be built again; its old slots are dropped.
void TokenTableInit(TokenTable* table, u32 count, const TokenTablePair* pairs);
// 1 with the value of the token equal to the whole string (letters without case), else 0 and -1.
int TokenTableFind(const TokenTable* table, const char16_t* str, i32* value);
// 1 when a token equals the text at *cursor over the token's length (without case): the cursor moves
// past it and its value is given; else 0, value -1 and the cursor unchanged. Never reads past the
// text's terminator.
int TokenTableMatch(const TokenTable* table, const char16_t** cursor, i32* value);
