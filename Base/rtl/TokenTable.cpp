#include "Base/rtl/TokenTable.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"

namespace {

// Far beyond any keyword list; keeps the slot count and its allocation in range.
constexpr u32 TOKEN_TABLE_MAX_COUNT = 1u << 24;

// Probes from the home slot of `hash` until an empty slot; the table is at most half full, so one
// always ends the walk. `matches` decides for an entry whose hash is equal.
template <class Matches>
const TokenTableEntry* Probe(const TokenTable* table, u32 hash, Matches&& matches) {
    if (table->entries.Count() == 0) return nullptr;
    const TokenTableEntry* slots = table->entries.Data();
    for (u32 slot = hash & table->mask;; slot = (slot + 1) & table->mask) {
        const TokenTableEntry& e = slots[slot];
        if (!e.text) return nullptr;
        if (e.hash == hash && matches(e)) return &e;
    }
}

}  // namespace

void TokenTableInit(TokenTable* table, u32 count, const TokenTablePair* pairs) {
    ASSERT(table);
    ASSERT(count >= 1 && count <= TOKEN_TABLE_MAX_COUNT);
    ASSERT(pairs);

    u32 size = 2;
    while (size < 2 * count) size *= 2;
    table->entries.Clear();
    table->entries.SetCount(size, true);
    table->mask = size - 1;

    u32 shortest = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(pairs[i].text && pairs[i].text[0]);
        const u32 length = StrLen(pairs[i].text);
        if (length < shortest) shortest = length;
    }
    table->shortest = shortest;

    TokenTableEntry* slots = table->entries.Data();
    for (u32 i = 0; i < count; ++i) {
        const u32 hash = StrHashI(pairs[i].text, shortest);
        u32 slot = hash & table->mask;
        while (slots[slot].text) slot = (slot + 1) & table->mask;
        slots[slot] = {pairs[i].text, pairs[i].value, hash, StrLen(pairs[i].text)};
    }
}

int TokenTableFind(const TokenTable* table, const char16_t* str, i32* value) {
    ASSERT(table && str && value);
    const TokenTableEntry* e = Probe(table, StrHashI(str, table->shortest),
                                     [str](const TokenTableEntry& t) { return StrCmpI(t.text, str) == 0; });
    *value = e ? e->value : -1;
    return e ? 1 : 0;
}

int TokenTableMatch(const TokenTable* table, const char16_t** cursor, i32* value) {
    ASSERT(table && cursor && *cursor && value);
    const char16_t* text = *cursor;
    // Both the hash and the comparison stop at the text's terminator.
    const TokenTableEntry* e =
        Probe(table, StrHashI(text, table->shortest),
              [text](const TokenTableEntry& t) { return StrCmpI(t.text, text, t.length) == 0; });
    if (!e) {
        *value = -1;
        return 0;
    }
    *cursor = text + e->length;
    *value = e->value;
    return 1;
}
