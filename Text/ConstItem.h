// Item, shop, sealed-deck, PvP item, hero, account, tournament and address constants.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct ConstItemCraft {
    float value;
    u32 amount;
    u32 word2;
    u32 kind;  // 1 or 2
    const u32* materials;
    u32 materialCount;
};

struct ConstItem12 {
    u32 textId;
    u32 word1;
    u32 word2;
};

struct ConstItem28 {
    u32 index;
    u32 word1;
    u32 word2;
    u32 textId;
    u32 word4;
    const u32* values1;
    const u32* values2;
};

struct ConstStore {
    u32 index;
    u8 category;
    u8 pad[3];
    u32 words[9];  // prices, text ids and file ids read by the shop windows
};

// A run of equal category in the sorted index: first and last entry of the run (inclusive).
struct ConstStoreGroup {
    const ConstStore* const* first;
    const ConstStore* const* last;
};

struct ConstItemPvp {
    u32 id;
    u32 nameTextId;
    u32 kind;
    u32 flags;
    u32 words[4];
    const u32* list;
};

struct ConstItemPvpMod {
    u32 id;
    u32 nameTextId;
    u32 descTextId;
    u32 kind;
    u32 flags;
    u32 words[4];
    const u32* list;
};

struct ConstHero {
    u32 heroIndex;
    u32 value;
    u32 id;
    u32 textIds[3];  // 100267 none
};

// The skill lists of one profession's sealed deck.
struct ConstSealedDeckLists {
    const u32* common;
    u32 commonCount;
    const u32* capstone;
    u32 capstoneCount;
    const u32* fixed;  // 3410 entries are none
    u32 fixedCount;
    const u32* drawn[2];  // lists of which one member is always drawn
    u32 drawnCount[2];
    u32 drawnLists;
};
inline constexpr u32 CONST_SEALED_PROFESSIONS = 10;
inline constexpr u32 CONST_SEALED_ALL = 11;

inline constexpr u32 CONST_ITEM_CRAFT_COUNT = 1513;
inline constexpr u32 CONST_STORE_COUNT = 100;
inline constexpr u32 CONST_ITEM_PVP_COUNT = 340;
inline constexpr u32 CONST_ITEM_PVP_MOD_COUNT = 390;
inline constexpr u32 CONST_HERO_COUNT = 38;
inline constexpr u32 CONST_COUNTRY_COUNT = 196;
inline constexpr u32 CONST_REGION_COUNT = 61;

u32 ConstItemGetKindName(u32 kind);
u32 ConstItemGetNameText1(u32 index);
u32 ConstItemGetNameText2(u32 index);
const ConstItemCraft* ConstItemGet(u32 index);
const ConstItem12* ConstItemGet12(u32 index);
const ConstItem28* ConstItemGet28(u32 index);
// (a 1..5, b 0..10, c 0..5): first value; the second through `second` when not null.
u32 ConstItemGetValue(u32 a, u32 b, u32 c, u32* second);

const ConstStore* ConstStoreGet(u32 index);
u32 ConstStoreGetCategoryCount();
const ConstStoreGroup* ConstStoreGetCategory(u32 group);
u32 ConstStorePageKind(u32 a, u32 kind);

// Appends a deck to `out`. profession 1..10, or 0 / 11 for all; zero seed stands for the restart
// constant of the generator.
void ConstSealedDeckGenerate(Array<u32>* out, u32 seed, u32 size, u32 profession, bool noCapstones);
bool ConstSealedDeckContains(u32 skillId, u32 seed, u32 profession, bool capstone);
u32 ConstSealedDeckCapstoneCount(u32 size, u32 profession);
u32 ConstSealedDeckNormalCount(u32 size, u32 profession);
// The same over explicit lists (ten records, professions 1..10).
void ConstSealedDeckGenerateFrom(const ConstSealedDeckLists* lists, Array<u32>* out, u32 seed, u32 size,
                                 u32 profession, bool noCapstones);
bool ConstSealedDeckContainsIn(const ConstSealedDeckLists* lists, u32 skillId, u32 seed, u32 profession,
                               bool capstone);
const ConstSealedDeckLists* ConstSealedDeckGetLists();

const ConstItemPvp* ConstItemPvpGetItem(u32 index);
const ConstItemPvpMod* ConstItemPvpGetMod(u32 index);
const ConstHero* ConstHeroGet(u32 index);

u32 ConstAccountGetFeatureText(u32 featureType);
// Text id `field` (0..2) of account record 0..9.
u32 ConstAccountGetRecord(u32 record, u32 field);
// The fixed text id of a shop code 78..97, 100267 for any other code.
u32 ConstAccountGetCodeText(u32 code);
u32 ConstTournamentGetText(u32 index);

// Two-letter codes (zero-terminated UTF-16) and coded names; null from 196 / 61.
const char16_t* ConstCountryGetCode(u32 index);
const TextWord* ConstCountryGetName(u32 index);
u32 ConstCountryGetNameId(u32 index);  // 100267 from 196
const char16_t* ConstRegionGetCode(u32 index);
const TextWord* ConstRegionGetName(u32 index);
u32 ConstRegionGetNameId(u32 index);
