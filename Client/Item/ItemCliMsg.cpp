// The item module's game-protocol messages: layouts of both directions, the handlers of the server's
// messages and the request functions.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliInternal.h"
#include "Engine/AgentView/AvApi.h"

using ItemClient::CItem;

namespace {

// Field words.
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
// The same word as U32: the layout does not tell a float from an integer, so the handler has to
// copy the bits into an f32 itself.
constexpr u32 F32 = 0x404;
// On313 relies on this text taking eight 16-bit characters, 16 bytes, in the received structure.
constexpr u32 T8 = 0x817;
constexpr u32 T32 = 0x2017;
constexpr u32 T64 = 0x4017;
constexpr u32 A3 = 0x32B;     // up to 3 u32, then ARR
constexpr u32 A4 = 0x42B;     // up to 4 u32, then ARR
constexpr u32 A4S = 0x41B;    // up to 4 u16, then ARR
constexpr u32 ARR = 0x6;
constexpr u32 R6 = 0x60C;
constexpr u32 R7 = 0x70C;
constexpr u32 R64 = 0x400C;

// ---- Server to client ----------------------------------------------------------------------------
constexpr u32 S310[] = {310, U32, U16, F32};
constexpr u32 S311[] = {311, U32};
constexpr u32 S312[] = {312, U32, U32};
constexpr u32 S313[] = {313, U32, U8, T8, T8, T8, T8};
constexpr u32 S314[] = {314, U32, U32};
constexpr u32 S315[] = {315, U32, T32};
constexpr u32 S316[] = {316, U32, U32};
constexpr u32 S317[] = {317, U8, U32};
constexpr u32 S318[] = {318, U32, U16, U8};
constexpr u32 S319[] = {319, U16, U32, U16, U8};
constexpr u32 S320[] = {320, U16, U8, U8, U16, U8, U32};
constexpr u32 S321[] = {321, U16, U32};
constexpr u32 S322[] = {322, U16, U32};
constexpr u32 S323[] = {323, U16};
constexpr u32 S324[] = {324, U16, U16};
constexpr u32 S325[] = {325, U16, U8};
constexpr u32 S326[] = {326, U16};
constexpr u32 S327[] = {327, U16, U8, U16, U8, U32};
constexpr u32 S328[] = {328, U16, U8, U32, U32};
constexpr u32 S329[] = {329, U16, U8};
constexpr u32 S330[] = {330, U16, U16, U8};
constexpr u32 S332[] = {332, U16, U32, U16, U8};
constexpr u32 S333[] = {333, U16, U8, U8};
constexpr u32 S334[] = {334, U16, U32};
constexpr u32 S335[] = {335, U16, U16};
constexpr u32 S336[] = {336, U16, U32};
constexpr u32 S337[] = {337, U16, U32};
constexpr u32 S338[] = {338, U16, U32};
constexpr u32 S339[] = {339, U16, U32, U32};
constexpr u32 S341[] = {341, U16, U32, U16, U8};
constexpr u32 S342[] = {342, U32, U8, U8};
constexpr u32 S343[] = {343, U32, U32};
constexpr u32 S344[] = {344, U32};
constexpr u32 S345[] = {345, U32, U32, U32, U32};
constexpr u32 S346[] = {346, U8, U8};
constexpr u32 S347[] = {347, U32, U16};
constexpr u32 S348[] = {348, U32, U8};
constexpr u32 S349[] = {349, U32, U32};
constexpr u32 S350[] = {350, U16, R7, U8, U16, U8, U16, U16, U16, U16};
constexpr u32 S351[] = {351, U32, U32};
constexpr u32 S352[] = {352, U32, U32, U8, U8, U16, U16, U8, U32, U32};
constexpr u32 S353[] = {353, U32, U32, U8, U8, U16, U16, U8, U32, U32};
// The details start at word 2, right after the item id; ReadDetails is given that index.
constexpr u32 S354[] = {354, U32, U32, U32, T64, R64, U32};
// Each small field takes a whole word in the received structure, so the nine fields before the
// details fill words 1 to 9 and the details start at word 10.
constexpr u32 S355[] = {355, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, T64, R64, U32};
constexpr u32 S356[] = {356, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, T64, R64, U32};
// The element count arrives as word 3 and the elements start at word 4, which is what OnValues
// reads.
constexpr u32 S357[] = {357, U16, U32, A3, ARR};
constexpr u32 S358[] = {358};
constexpr u32 S359[] = {359};
constexpr u32 S360[] = {360};
constexpr u32 S361[] = {361, U8};
constexpr u32 S362[] = {362, U16, U16};
constexpr u32 S363[] = {363, U8, U32};
constexpr u32 S364[] = {364, U16, U32, A3, ARR};
constexpr u32 S365[] = {365};
constexpr u32 S366[] = {366};
constexpr u32 S367[] = {367, U8};

// ---- Client to server ----------------------------------------------------------------------------
constexpr u32 C104[] = {104, U32};
constexpr u32 C105[] = {105, U32, U32, U8};
constexpr u32 C106[] = {106, U32, U8, U16, U8};
constexpr u32 C107[] = {107, U16};
constexpr u32 C108[] = {108, U32};
// In memory this is seven words: code, item, count and room for four elements.
constexpr u32 C109[] = {109, U32, A4, ARR};
constexpr u32 C110[] = {110, U32, U8};
constexpr u32 C111[] = {111, U32, U32};
constexpr u32 C112[] = {112, U32, U32};
constexpr u32 C113[] = {113, U32, U32};
constexpr u32 C114[] = {114, U32, U32};
constexpr u32 C115[] = {115, U32};
constexpr u32 C116[] = {116, U8, R6, U8, U32};
constexpr u32 C117[] = {117, U32, U16, U8};
constexpr u32 C118[] = {118, U16};
constexpr u32 C119[] = {119, U8, U8};
constexpr u32 C120[] = {120, U32, U32, U16, U8};
constexpr u32 C122[] = {122, U16, U32, U32};
constexpr u32 C123[] = {123};
constexpr u32 C124[] = {124};
constexpr u32 C125[] = {125};
constexpr u32 C126[] = {126, U8};
constexpr u32 C127[] = {127, U32, U32};
constexpr u32 C128[] = {128, U32, U16, U8};
constexpr u32 C129[] = {129, U32};
constexpr u32 C130[] = {130, U8, U32};
constexpr u32 C131[] = {131, U16, U32};
constexpr u32 C132[] = {132};
constexpr u32 C133[] = {133};
constexpr u32 C134[] = {134, U8};
constexpr u32 C135[] = {135, U8, U8};
constexpr u32 C136[] = {136, U16};
constexpr u32 C137[] = {137, U16, U16, A4S, ARR, U8, U8, U8};
constexpr u32 C138[] = {138, U8, U8, U8};

// The entry count includes the leading message code. L must be a real array, because sizeof on a
// pointer would give a wrong length.
#define ENTRY(L) {L, u32(sizeof L / sizeof L[0])}

// In the order the module has always listed them: 128 and 129 come after 134.
constexpr MsgSendEntry kSend[] = {
    ENTRY(C104), ENTRY(C105), ENTRY(C106), ENTRY(C107), ENTRY(C108), ENTRY(C109), ENTRY(C110),
    ENTRY(C111), ENTRY(C112), ENTRY(C113), ENTRY(C114), ENTRY(C115), ENTRY(C116), ENTRY(C117),
    ENTRY(C118), ENTRY(C119), ENTRY(C120), ENTRY(C122), ENTRY(C123), ENTRY(C124), ENTRY(C125),
    ENTRY(C126), ENTRY(C127), ENTRY(C130), ENTRY(C131), ENTRY(C132), ENTRY(C133), ENTRY(C134),
    ENTRY(C128), ENTRY(C129), ENTRY(C135), ENTRY(C136), ENTRY(C137), ENTRY(C138),
};
// Codes 104 to 138 are 35 numbers and 121 has no layout, which leaves 34. The check catches an
// entry lost or added by accident.
static_assert(std::size(kSend) == 34);

// Finds the layout by the code in its first word. A code without a layout is a programming error,
// so the search ends in FATAL instead of returning an empty result.
const MsgSendEntry& Send(u32 code) {
    for (const MsgSendEntry& e : kSend)
        if (e.layout[0] == code) return e;
    FATAL("ItemCli: no send layout");
}

// ---- Reading the received structure -----------------------------------------------------------------
u32 Word(const void* m, u32 index) {
    // Word 0 is the message code, so the first field has index 1 and index n lies at byte 4 * n.
    return ItemCliWord(m, index);
}

// The details of 354 (from word 2) and of 355/356 (from word 10): detail key, quantity, name
// (64 characters), modifier count and modifiers.
struct Details {
    u32 detailKey;
    u32 quantity;
    // Points into the received message and is not a copy, so it must not be kept after the handler
    // returns.
    const TextWord* name;
    u32 count;
    u32 modifiers[ITEM_CLI_MAX_MODIFIERS];
};

// Offsets from the start of the details: key at 0, quantity at 4, name at 8 to 135, count at 136,
// modifiers from 140. For 354 the block begins at byte 8 of the message, for 355 and 356 at byte
// 40.
void ReadDetails(const void* m, u32 firstWord, Details* d) {
    const u8* p = static_cast<const u8*>(m) + 4 * firstWord;
    std::memcpy(&d->detailKey, p, 4);
    std::memcpy(&d->quantity, p + 4, 4);
    d->name = reinterpret_cast<const TextWord*>(p + 8);
    std::memcpy(&d->count, p + 8 + 2 * 64, 4);
    if (d->count > ITEM_CLI_MAX_MODIFIERS) d->count = ITEM_CLI_MAX_MODIFIERS;  // the layer caps it
    // Only the first count modifiers are filled; the rest of the array stays uninitialised and
    // must not be read.
    std::memcpy(d->modifiers, p + 12 + 2 * 64, 4 * d->count);
}

// Rules that every message naming an item keeps before anything changes.
bool ItemIdOk(u32 item) {
    // Zero stands for no item, and the cap itself is already out of range.
    return item != 0 && item < ITEM_CLI_ID_CAP;
}

// Returns null when the details pass, otherwise the reason, which the callers hand straight to
// CliRefuse.
const char* CheckDetails(const Details& d) {
    // The count is tested first, since an empty list has no last element to look at.
    if (d.count && d.modifiers[d.count - 1] == ITEM_CLI_MOD_END) return "modifier list ends in the end word";
    if (!TextIsValidBounded(d.name, 64)) return "item name is not a valid coded text";
    return nullptr;
}

// An id out of range gives null just like an unknown one, so handlers need a single test for both.
CItem* Existing(ItemCliContext* c, u32 item) {
    return ItemIdOk(item) ? ItemCliItemFind(c, item) : nullptr;
}

// ---- Handlers ------------------------------------------------------------------------------------
i32 AcceptAndDrop(const MsgRecvEntry*, void*, const void*) {
    // Returning 1 reports the message as handled, though its fields are ignored. The receive table
    // uses this for 318.
    return 1;
}

// Shared by the messages whose whole effect is to pass their first field on; ui selects the
// broadcast.
i32 OnValue(u32 ui, const void* m) {
    const ItemUiValue payload{Word(m, 1)};
    CliBroadcast(ui, payload);
    return 1;
}

// Starts a timed assignment on a complete item record. All refusals come before the first change,
// so a bad message leaves a running assignment alone.
i32 On310(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = Existing(c, Word(m, 1));
    if (!item) return CliRefuse(310, "no record for the item");
    if (!(item->m_state & ITEM_STATE_COMPLETE)) return CliRefuse(310, "item record not complete");
    f32 seconds;
    std::memcpy(&seconds, static_cast<const u8*>(m) + 12, 4);
    // The message carries seconds and the timer takes milliseconds: 1.5 becomes 1500.
    const f32 ms = seconds * 1000.0f;
    // The rounding takes -0.5 to its limit only (NaN fails the test too).
    if (!(ms >= -0.5f && ms <= MATH_ROUND_UNSIGNED_LIMIT)) return CliRefuse(310, "duration out of range");
    // The earlier assignment is cancelled before the new one starts, so the two do not overlap.
    // The flag is set after the cancel and so holds whatever the cancel did to the state.
    ItemCliAssignCancel(c, item);
    item->m_state |= ITEM_STATE_ASSIGNED;
    ItemCliAssignStart(c, MathRoundUnsigned(ms), Word(m, 2), item);
    return 1;
}

i32 On311(const MsgRecvEntry*, void*, const void* m) {
    return OnValue(ITEM_UI_311, m);
}
i32 On312(const MsgRecvEntry*, void*, const void* m) {
    const ItemUiPair payload{Word(m, 1), Word(m, 2)};
    CliBroadcast(ITEM_UI_312, payload);
    return 1;
}

// The limits repeat the assertion in ItemCliSetTextStore, so a bad number from the server is
// refused here and does not trip the assertion.
i32 On313(const MsgRecvEntry*, void*, const void* m) {
    const u32 row = Word(m, 1), column = Word(m, 2);
    if (row > ITEM_SET_TEXT_MAX_ROW) return CliRefuse(313, "set number beyond what an item can name");
    if (column > 0xFF) return CliRefuse(313, "column beyond a byte");
    const char16_t* texts[4];
    // The texts follow the code, row and column words at byte 12 and are 16 bytes apart: 12, 28,
    // 44 and 60.
    for (u32 i = 0; i < 4; ++i) texts[i] = reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 12 + 16 * i);
    ItemCliSetTextStore(&ItemCliGetContext()->m_setTexts, row, column, texts[0], texts[1], texts[2], texts[3]);
    return 1;
}

i32 On314(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = Existing(c, Word(m, 1));
    if (!item) return CliRefuse(314, "no record for the item");
    if (!(item->m_state & ITEM_STATE_COMPLETE)) return CliRefuse(314, "item record not complete");
    // Stored before the texts are built, because the builder takes the quantity as an input.
    item->m_quantity = u8(Word(m, 2));
    const TextWord* name = nullptr;
    const TextWord* description = nullptr;
    ItemNameBuild(&c->m_names, item->m_name, item->m_quantity, item->m_info.m_type, 0, 0xFF,
                  item->m_info.m_itemFlags, item->m_info.m_value, item->m_extraValue, item->m_modifierCount,
                  item->m_modifiers, &name, nullptr, &description);
    // The builder works from m_name, not from the display name, so the old display name can be
    // freed once the build is done. The item owns its copy, and a null result leaves it without a
    // display name.
    MemFree(item->m_displayName);
    item->m_displayName = name ? TextDup(name) : nullptr;
    MemFree(item->m_description);
    item->m_description = description ? TextDup(description) : nullptr;
    ItemCliItemChanged(item);
    return 1;
}

i32 On315(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = Existing(c, Word(m, 1));
    if (!item) return CliRefuse(315, "no record for the item");
    // The text follows the code and the item id, hence byte 8. It lies in the message, so the item
    // needs its own duplicate.
    const char16_t* text = reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 8);
    MemFree(item->m_inscription);
    item->m_inscription = StrDup(text);
    ItemCliItemChanged(item);
    return 1;
}

i32 On316(const MsgRecvEntry*, void*, const void* m) {
    const u32 item = Word(m, 1), file = Word(m, 2);
    // A file id of 0 is never requested: the file layer takes it as misuse.
    if (file) ItemCliFileTableRequest(&ItemCliGetContext()->m_files, item, 1, &file);
    return 1;
}

i32 On317(const MsgRecvEntry*, void*, const void* m) {
    // Any other first value is accepted without effect. The broadcast pair has a fixed 0 in front
    // and the second field behind it.
    if (Word(m, 1) == 3) {
        const ItemUiPair payload{0, Word(m, 2)};
        CliBroadcast(ITEM_UI_317, payload);
    }
    return 1;
}

i32 On342(const MsgRecvEntry*, void*, const void* m) {
    const ItemUiTriple payload{Word(m, 1), Word(m, 2), Word(m, 3)};
    CliBroadcast(ITEM_UI_342, payload);
    return 1;
}

// Common to 343 and 344; the code is passed only so that a refusal names the right message.
i32 OnExtraValue(u32 code, u32 itemId, u32 value) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = Existing(c, itemId);
    if (!item) return CliRefuse(code, "no record for the item");
    ItemCliItemSetExtraValue(&c->m_items, c, itemId, value);
    ItemCliItemChanged(item);
    return 1;
}
i32 On343(const MsgRecvEntry*, void*, const void* m) {
    return OnExtraValue(343, Word(m, 1), Word(m, 2));
}
i32 On344(const MsgRecvEntry*, void*, const void* m) {
    // 344 carries no value of its own and sets the extra value to 0.
    return OnExtraValue(344, Word(m, 1), 0);
}

i32 On345(const MsgRecvEntry*, void*, const void* m) {
    // Only stages the entry. Nothing is broadcast until 346 names the list that takes the whole
    // batch, so the 345 messages must come before their 346.
    ItemCliMarketAddEntry(&ItemCliGetContext()->m_market, Word(m, 1), Word(m, 2), Word(m, 3), Word(m, 4));
    return 1;
}

i32 On346(const MsgRecvEntry*, void*, const void* m) {
    const u32 list = Word(m, 1);
    // Must come before the publish, which asserts the same limit and uses the number as an array
    // index.
    if (list >= ITEM_MARKET_LISTS) return CliRefuse(346, "no market list of that number");
    ItemCliMarketPublish(&ItemCliGetContext()->m_market, list, Word(m, 2));
    return 1;
}

i32 On347(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    CItem* item = Existing(c, Word(m, 1));
    if (!item) return CliRefuse(347, "no record for the item");
    ItemCliAssignCancel(c, item);
    item->m_info.m_itemFlags &= ~ITEM_FLAG_ASSIGN_END;
    // Without an agent id there is nothing in the agent view whose owner could change, so only the
    // record is updated.
    if (item->m_agentId) AvItemSetOwner(item->m_agentId, Word(m, 2));
    return 1;
}

i32 On348(const MsgRecvEntry*, void*, const void* m) {
    CItem* item = Existing(ItemCliGetContext(), Word(m, 1));
    if (!item) return CliRefuse(348, "no record for the item");
    item->m_profession = u8(Word(m, 2));
    return 1;
}

i32 On349(const MsgRecvEntry*, void*, const void* m) {
    const u32 a = Word(m, 1);
    // Broadcasts only when both words name the same non-zero item; any other pair is accepted
    // silently.
    if (a != 0 && a == Word(m, 2)) {
        const ItemUiItem payload{a};
        CliBroadcast(ITEM_UI_349, payload);
    }
    return 1;
}

// Word 1 is the new item and word 2 the old one, and 0 means none. 7 and 7 gives only the
// same-item broadcast; 9 and 7 destroys 7, reports it gone and then reports 9; 0 and 7 only
// removes 7.
i32 On351(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    const u32 now = Word(m, 1), old = Word(m, 2);
    if (now != 0 && now == old) {
        const ItemUiItem payload{now};
        CliBroadcast(ITEM_UI_SAME_ITEM, payload);
        return 1;
    }
    if (old != 0) {
        // An unknown old item refuses the whole message, so the new item is not announced either.
        if (!Existing(c, old)) return CliRefuse(351, "no record for the old item");
        ItemCliItemDestroy(&c->m_items, c, old);  // leaves its bag through the destroy hook
        // The record is already destroyed at this point, so listeners can use the id only as a key
        // to their own data.
        const ItemUiItem payload{old};
        CliBroadcast(ITEM_UI_OLD_ITEM_GONE, payload);
    }
    if (now != 0) {
        const ItemUiItem payload{now};
        CliBroadcast(ITEM_UI_NEW_ITEM, payload);
    }
    return 1;
}

// 352 to 356. Every rule is checked before the record changes.
i32 OnItem(const void* m, u32 code, bool replace, bool details) {
    // The replace flag drops the old record and its market offers first; the details flag means
    // the message also carries the block that starts at word 10.
    ItemCliContext* c = ItemCliGetContext();
    const u32 itemId = Word(m, 1), fileWord = Word(m, 2), type = Word(m, 3);
    if (!ItemIdOk(itemId)) return CliRefuse(code, "item id out of range");
    // A zero file id is logged with the type before the refusal, and with the item id too when the
    // message has details.
    if (fileWord == 0) {
        if (details)
            LogPrintA(2, "FileId=0, item name=%d. type=%d", itemId, type);
        else
            LogPrintA(2, "FileId=0, type=%d", type);
        return CliRefuse(code, "file id 0");
    }
    // Filled only when details is set, so every later use must stay behind the same flag.
    Details d;
    if (details) {
        ReadDetails(m, 10, &d);
        if (const char* rule = CheckDetails(d)) return CliRefuse(code, rule);
    }
    if (replace) {
        // Destroying the old record first makes the base step below start from a fresh one, so
        // nothing of the old item carries over.
        if (ItemCliItemFind(c, itemId)) ItemCliItemDestroy(&c->m_items, c, itemId);
        // A replaced offer is stale whether or not the client held its record.
        ItemCliMarketRemoveItem(&c->m_market, itemId);
    }
    u32 existed = 0;
    CItem* item = ItemCliItemSetBase(c, itemId, fileWord, type, Word(m, 4), Word(m, 5), Word(m, 6), Word(m, 7),
                                     Word(m, 8), Word(m, 9), &existed);
    // The details go in before the change notice, so listeners see the base fields and the details
    // together.
    if (details)
        ItemCliItemSetDetails(&c->m_items, c, itemId, d.detailKey, d.quantity, d.name, d.count, d.modifiers);
    // The notice is for a record that was already there; a newly created one gets none here.
    if (existed) ItemCliItemChanged(item);
    return 1;
}
i32 On352(const MsgRecvEntry*, void*, const void* m) {
    return OnItem(m, 352, false, false);
}
i32 On353(const MsgRecvEntry*, void*, const void* m) {
    return OnItem(m, 353, true, false);
}
i32 On355(const MsgRecvEntry*, void*, const void* m) {
    return OnItem(m, 355, false, true);
}
i32 On356(const MsgRecvEntry*, void*, const void* m) {
    return OnItem(m, 356, true, true);
}

i32 On354(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    const u32 itemId = Word(m, 1);
    // The message brings only details, so the base record must already have been made by one of
    // the item messages 352, 353, 355 or 356.
    if (!Existing(c, itemId)) return CliRefuse(354, "no record for the item");
    Details d;
    ReadDetails(m, 2, &d);
    if (const char* rule = CheckDetails(d)) return CliRefuse(354, rule);
    ItemCliItemSetDetails(&c->m_items, c, itemId, d.detailKey, d.quantity, d.name, d.count, d.modifiers);
    return 1;
}

// 357 and 364: the three element words whatever the count; words beyond it are 0.
i32 OnValues(u32 ui, const void* m) {
    ItemUiValues payload{Word(m, 1), Word(m, 2), {0, 0, 0}};
    // The clamp keeps the loop inside the three payload values. A count of 2 copies words 4 and 5
    // and leaves the third value 0.
    const u32 count = Word(m, 3) < 3 ? Word(m, 3) : 3;
    for (u32 i = 0; i < count; ++i) payload.values[i] = Word(m, 4 + i);
    CliBroadcast(ui, payload);
    return 1;
}
i32 On357(const MsgRecvEntry*, void*, const void* m) {
    return OnValues(ITEM_UI_357, m);
}
i32 On364(const MsgRecvEntry*, void*, const void* m) {
    return OnValues(ITEM_UI_364, m);
}

i32 On358(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(ITEM_UI_358);
    return 1;
}
i32 On359(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(ITEM_UI_359);
    return 1;
}
i32 On360(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(ITEM_UI_360);
    return 1;
}
i32 On361(const MsgRecvEntry*, void*, const void* m) {
    return OnValue(ITEM_UI_361, m);
}
i32 On362(const MsgRecvEntry*, void*, const void* m) {
    AvCharRegisterDrop(Word(m, 1), Word(m, 2));
    return 1;
}
i32 On363(const MsgRecvEntry*, void*, const void* m) {
    const ItemUiPair payload{Word(m, 1), Word(m, 2)};
    CliBroadcast(ITEM_UI_363, payload);
    return 1;
}
i32 On365(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(ITEM_UI_365);
    return 1;
}
i32 On366(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(ITEM_UI_366);
    return 1;
}
i32 On367(const MsgRecvEntry*, void*, const void* m) {
    return OnValue(ITEM_UI_367, m);
}

#define RECV(L, H) {L, u32(sizeof L / sizeof L[0]), H}

// Each handler reads its fields by fixed word index, so changing a layout above means changing its
// handler as well. A handler returns 1 when it accepts the message and the result of CliRefuse
// otherwise.
constexpr MsgRecvEntry kRecv[] = {
    RECV(S310, On310), RECV(S311, On311), RECV(S312, On312), RECV(S313, On313),
    RECV(S314, On314), RECV(S315, On315), RECV(S316, On316), RECV(S317, On317),
    RECV(S318, AcceptAndDrop), RECV(S319, ItemCliOn319), RECV(S320, ItemCliOn320), RECV(S321, ItemCliOn321),
    RECV(S322, ItemCliOn322), RECV(S323, ItemCliOn323), RECV(S324, ItemCliOn324), RECV(S325, ItemCliOn325),
    RECV(S326, ItemCliOn326), RECV(S327, ItemCliOn327), RECV(S328, ItemCliOn328), RECV(S329, ItemCliOn329),
    RECV(S330, ItemCliOn330), RECV(S332, ItemCliOn332), RECV(S333, ItemCliOn333), RECV(S334, ItemCliOn334),
    RECV(S335, ItemCliOn335), RECV(S336, ItemCliOn336), RECV(S337, ItemCliOn337), RECV(S338, ItemCliOn338),
    RECV(S339, ItemCliOn339), RECV(S341, ItemCliOn341), RECV(S342, On342), RECV(S343, On343),
    RECV(S344, On344), RECV(S345, On345), RECV(S346, On346), RECV(S347, On347),
    RECV(S348, On348), RECV(S349, On349), RECV(S350, ItemCliOn350), RECV(S351, On351),
    RECV(S352, On352), RECV(S353, On353), RECV(S354, On354), RECV(S355, On355),
    RECV(S356, On356), RECV(S357, On357), RECV(S358, On358), RECV(S359, On359),
    RECV(S360, On360), RECV(S361, On361), RECV(S362, On362), RECV(S363, On363),
    RECV(S364, On364), RECV(S365, On365), RECV(S366, On366), RECV(S367, On367),
};
// Codes 310 to 367 are 58 numbers; 331 and 340 have no entry, which leaves 56.
static_assert(std::size(kRecv) == 56);

// ---- Requests ----------------------------------------------------------------------------------------
void RequireItem(u32 item) {
    // An unknown item in a request is a caller's mistake and asserts, unlike a bad id from the
    // server, which the handlers refuse.
    ASSERT_MSG(item != 0 && ItemCliItemExists(item), "ItemCli: request for an unknown item");
}

template <size_t N>
void SendWords(const u32 (&words)[N]) {
    // The size follows from the braces at the call: four words make 16 bytes. Every field is
    // written as a full word, and number and order must match the layout by hand, since nothing
    // here compares them.
    CliSend(Send(words[0]), words, u32(sizeof words));
}

}  // namespace

// The table is static: the caller only borrows it and must not free it.
const MsgSendEntry* ItemCliSendTable(u32* outCount) {
    *outCount = u32(std::size(kSend));
    return kSend;
}

const MsgRecvEntry* ItemCliRecvTable(u32* outCount) {
    *outCount = u32(std::size(kRecv));
    return kRecv;
}

void ItemCliRequestBookItem(u32 item) {
    RequireItem(item);
    SendWords({104u, item});
}

void ItemCliRequestBookPair(u32 item, u32 item2, u32 value) {
    RequireItem(item);
    RequireItem(item2);
    // The layout has a byte for this field, so the value is cut to its low eight bits: 0x1FF goes
    // out as 0xFF.
    SendWords({105u, item, item2, value & 0xFF});
}

void ItemCliRequestDiscard(u32 item) {
    RequireItem(item);
    SendWords({108u, item});
}

void ItemCliRequestApplyItems(u32 item, u32 count, const u32* items) {
    RequireItem(item);
    ASSERT(count >= 1 && count <= 4);
    // All seven words are sent whatever the count, with unused places 0: two items give 109, item,
    // 2, a, b, 0, 0.
    u32 words[7] = {109, item, count, 0, 0, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        // Each listed item is checked before the send, so an unknown one asserts before the
        // request goes out.
        RequireItem(items[i]);
        words[3 + i] = items[i];
    }
    SendWords(words);
}

void ItemCliRequestUseOn(u32 item, u32 item2) {
    RequireItem(item);
    RequireItem(item2);
    SendWords({111u, item, item2});
}

void ItemCliRequestUseWith(u32 item, u32 value) {
    RequireItem(item);
    SendWords({112u, item, value});
}

void ItemCliRequestUse(u32 item) {
    RequireItem(item);
    SendWords({115u, item});
}

void ItemCliSendSignal123() {
    SendWords({123u});
}
void ItemCliSendSignal124() {
    SendWords({124u});
}
void ItemCliConfirmSalvage() {
    SendWords({125u});
}

void ItemCliRequestSalvageChoice(u32 value) {
    SendWords({126u, value & 0xFF});
}

void ItemCliRequestAccount(u32 a, u32 b) {
    SendWords({127u, a, b});
}

void ItemCliRequestBagItem(u32 item) {
    RequireItem(item);
    SendWords({129u, item});
}

void ItemCliRequestItemValue(u32 value, u32 item) {
    RequireItem(item);
    // On the wire the value comes before the item, the same order as the parameters.
    SendWords({130u, value & 0xFF, item});
}

void ItemCliSendSignal132() {
    SendWords({132u});
}
void ItemCliSendSignal133() {
    SendWords({133u});
}

void ItemCliRequestCreationChoice(u32 a, u32 b) {
    // Both limits fit in the byte fields of the layout, so no masking is needed.
    ASSERT(a < 9 && b < 14);
    SendWords({135u, a, b});
}

// ---- Inventory requests ------------------------------------------------------------------------------
namespace {

ItemCliInventory* OwnInventory() {
    ItemCliInventory* inv = ItemCliGetContext()->m_inventories.m_own;
    ASSERT_MSG(inv, "ItemCli: no own inventory");
    return inv;
}

// The own inventory's bag at an index; -1 and 16 name none.
ItemClient::CBag* OwnBag(i32 index) {
    // Fetched before the index is looked at, so a missing inventory asserts even for an index that
    // names no bag.
    ItemCliInventory* inv = OwnInventory();
    if (index == -1 || index == i32(ITEM_BAG_NONE)) return nullptr;
    ASSERT(index >= 0 && index < i32(ITEM_BAG_INDICES));
    // May be null when no bag sits at the index; callers have to test for it.
    return inv->m_bags[index];
}

// The callers use the result without a null test and rely on the existence assertion just above
// the lookup.
CItem* RequireRecord(u32 item) {
    RequireItem(item);
    return ItemCliItemFind(ItemCliGetContext(), item);
}

ItemCliInventory* RequireOwner(u32 owner) {
    // Owner 0 is not looked up; it becomes null and so meets the same assertion as an unknown
    // owner.
    ItemCliInventory* inv =
        owner ? ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner) : nullptr;
    ASSERT_MSG(inv, "ItemCli: the owner has no inventory");
    return inv;
}

// Where a move goes: the bag at the index (the first with room for -1); null when it sends nothing.
ItemClient::CBag* MoveTarget(CItem* item, i32 bagIndex, u32 slot) {
    // Called for its assertion alone: the free-bag search below is reached only with an own
    // inventory.
    OwnInventory();
    if (bagIndex == -1) {
        const u32 free = ItemCliFindFreeBag();
        if (free == ITEM_BAG_NONE) return nullptr;
        bagIndex = i32(free);
    }
    ItemClient::CBag* bag = OwnBag(bagIndex);
    if (!bag) return nullptr;
    // The item already lies in that bag and slot, so there is nothing to ask of the server.
    if (item->m_bag == bag && item->m_slot == slot) return nullptr;
    return bag;
}

}  // namespace

void ItemCliRequestBookPlace(u32 item, u32 value, i32 bagIndex, u32 slot) {
    RequireItem(item);
    ASSERT(value <= 17);
    OwnInventory();
    u32 bagId = 0;
    // An index that names no bag sends bag id 0, while a proper index with no bag behind it sends
    // nothing at all.
    if (bagIndex != -1 && bagIndex != i32(ITEM_BAG_NONE)) {
        const ItemClient::CBag* bag = OwnBag(bagIndex);
        if (!bag) return;
        bagId = bag->m_bagId;
    }
    SendWords({106u, item, value, bagId & 0xFFFF, slot & 0xFF});
}

void ItemCliRequestEquipBag(u32 bagItem, u32 bagIndex) {
    const CItem* item = RequireRecord(bagItem);
    // Only a bag item that is not open yet may be equipped; ItemCliRequestBagPlace demands the
    // opposite.
    ASSERT(item->m_info.m_type == 3 && !item->m_openBag);
    // The index travels one higher than the caller gives it: 0 is sent as 1.
    SendWords({110u, bagItem, (bagIndex + 1) & 0xFF});
}

// Returns 1 when a request went out and 0 when the target was missing or the item was already
// there. The item itself does not change here.
u32 ItemCliRequestMove(u32 itemId, i32 bagIndex, u32 slot) {
    CItem* item = RequireRecord(itemId);
    const ItemClient::CBag* bag = MoveTarget(item, bagIndex, slot);
    if (!bag) return 0;
    SendWords({117u, itemId, bag->m_bagId & 0xFFFF, slot & 0xFF});
    return 1;
}

u32 ItemCliRequestMovePart(u32 itemId, u32 quantity, i32 bagIndex, u32 slot) {
    CItem* item = RequireRecord(itemId);
    const ItemClient::CBag* bag = MoveTarget(item, bagIndex, slot);
    // Asking for more than the record holds sends nothing and returns 0, the same answer as for a
    // target that cannot be used.
    if (!bag || quantity > item->m_quantity) return 0;
    SendWords({120u, itemId, quantity, bag->m_bagId & 0xFFFF, slot & 0xFF});
    return 1;
}

void ItemCliRequestEquipSetBag(u32 bagIndex) {
    // Index 6 is the only one that leads to a request; others return quietly, as does a missing
    // bag.
    if (bagIndex != 6) return;
    const ItemClient::CBag* bag = OwnBag(6);
    if (!bag) return;
    SendWords({118u, bag->m_bagId & 0xFFFF});
}

void ItemCliRequestMoveBag(i32 bagIndex, i32 value) {
    ASSERT(bagIndex >= 0 && value >= 0);
    // Index 16 passes the first assertion, but OwnBag gives null for it and it stops here.
    ASSERT_MSG(OwnBag(bagIndex), "ItemCli: no bag at the index");
    SendWords({119u, u32(bagIndex) & 0xFF, u32(value) & 0xFF});
}

void ItemCliRequestOwnerPair(u32 owner, u32 item, u32 item2) {
    RequireOwner(owner);
    RequireItem(item);
    RequireItem(item2);
    SendWords({122u, owner & 0xFFFF, item, item2});
}

void ItemCliRequestBagPlace(u32 bagItem, i32 bagIndex, u32 value) {
    const CItem* item = RequireRecord(bagItem);
    ASSERT(item->m_info.m_type == 3 && item->m_openBag);
    OwnInventory();
    const ItemClient::CBag* bag = OwnBag(bagIndex);
    // Without a target bag the id is sent as 0 and the request still goes out. The value is sent
    // one higher, as in ItemCliRequestEquipBag.
    SendWords({128u, bagItem, bag ? bag->m_bagId & 0xFFFF : 0u, (value + 1) & 0xFF});
}

void ItemCliRequestOwnerItem(u32 owner, u32 item) {
    RequireOwner(owner);
    RequireItem(item);
    SendWords({131u, owner & 0xFFFF, item});
}

void ItemCliRequestOwnerDetails(u32 owner) {
    ItemCliInventory* inv = ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner);
    ASSERT_MSG(inv, "ItemCli: the owner has no inventory");
    // The details block is allocated on the first request and reused by later ones; it belongs to
    // the inventory.
    if (!inv->m_details)
        inv->m_details = static_cast<ItemCliOwnerDetails*>(MEM_ALLOC(sizeof(ItemCliOwnerDetails), MEM_FLAG_ZERO));
    // Reset before the send, so the result of an earlier request does not pass for the answer to
    // this one.
    inv->m_details->m_received = 0;
    SendWords({136u, owner & 0xFFFF});
}

void ItemCliCreatePvpItem(u32 owner, u32 pvpTemplate, u32 upgradeCount, const u32* upgrades, u32 a, u32 b, u32 c) {
    RequireOwner(owner);
    // With at most three upgrades the fourth 16-bit element stays 0 and only fills up the second
    // word.
    ASSERT(upgradeCount <= 3 && pvpTemplate <= 339 && b <= 9);
    // The upgrade array travels as 16-bit elements: room for four of them in two words.
    struct {
        u32 code, owner, pvpTemplate, count;
        u16 upgrades[4];
        u32 a, b, c;
    } m{137, owner & 0xFFFF, pvpTemplate, upgradeCount, {0, 0, 0, 0}, a & 0xFF, b & 0xFF, c & 0xFF};
    // Four words, eight bytes of upgrades and three more words: 16 + 8 + 12 = 36. The check fails
    // if padding or a changed field moves what the layout of 137 describes.
    static_assert(sizeof m == 36);
    for (u32 i = 0; i < upgradeCount; ++i) {
        // The limit also makes the narrowing to 16 bits lossless.
        ASSERT(upgrades[i] <= 389);
        m.upgrades[i] = u16(upgrades[i]);
    }
    // The struct goes out directly, because SendWords handles only plain 32-bit words and the
    // upgrades are packed two to a word.
    CliSend(Send(137), m);
}
