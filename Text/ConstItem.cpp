/*
 * Serves read-only lookups over built-in tables and deals sealed decks that are fully determined
 * by a seed. Shop records can also be reached by category, through an index built once on first
 * use. Deck dealing expands one seed into twenty, two per profession, and feeds them to a shared
 * draw routine. Generation collects what that routine deals, while the membership test replays the
 * draws for a deck of size 20 and stops at a match. Both rely on taking random numbers in exactly
 * the same order.
 */
#include "Text/ConstItem.h"

#include <array>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Random.h"
#include "Text/ConstData.h"
#include "Text/ConstSkill.h"
#include "Text/ConstSort.h"

using namespace ConstData;

namespace {

// ---- Shop category index ----
struct StoreIndex {
    // The groups point into this array, so an index must stay where it was built; a copy would
    // still point into the original.
    const ConstStore* sorted[CONST_STORE_COUNT];
    ConstStoreGroup groups[CONST_STORE_COUNT];
    u32 groupCount = 0;
    StoreIndex() {
        ConstSortIndex(kStore, CONST_STORE_COUNT, sorted, [](const ConstStore& s) { return u32(s.category); });
        // Sorting has put equal categories side by side, so one pass finds the runs: categories 1,
        // 1, 3 give two groups, entries 0..1 and 2..2.
        for (u32 i = 0; i < CONST_STORE_COUNT; ++i) {
            if (groupCount && (*groups[groupCount - 1].last)->category == sorted[i]->category)
                groups[groupCount - 1].last = &sorted[i];
            else
                groups[groupCount++] = {&sorted[i], &sorted[i]};
        }
    }
};

const StoreIndex& Store() {
    static const StoreIndex s_index;
    return s_index;
}

// ---- Sealed decks ----
// The order in which the professions take their seeds and are dealt.
constexpr u32 kDeckOrder[CONST_SEALED_PROFESSIONS] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
// Indexed by profession - 1, not by position in kDeckOrder. Together with kDeckCapstone20 the sum
// is not always 20: profession 1 has 17 + 3, profession 2 has 19 + 4.
constexpr u32 kDeckNormal20[CONST_SEALED_PROFESSIONS] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
constexpr u32 kDeckCapstone20[CONST_SEALED_PROFESSIONS] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
constexpr u32 kPoolMax = 256;

// Fills seeds 0..9 for the normal draws and 10..19 for the capstone draws, both by position in
// kDeckOrder. Profession 5 stands at position 1, so it uses seeds 1 and 11.
void DeckSeeds(u32 seed, u32* seeds) {
    RandomPm gen;
    RandomPmSeed(&gen, seed);
    for (u32 i = 0; i < 2 * CONST_SEALED_PROFESSIONS; ++i) seeds[i] = RandomPmNext(&gen);
}

// One draw. `take` sees every dealt skill and may stop the draw by returning true.
template <class Take>
bool Draw(u32 seed, const u32* list, u32 listCount, const ConstSealedDeckLists* drawnFrom, u32 count,
          bool poolDraws, Take take) {
    RandomPm gen;
    RandomPmSeed(&gen, seed);
    u32 pool[kPoolMax];
    u32 poolCount = 0;
    auto addPool = [&](u32 skill) {
        ASSERT(poolCount < kPoolMax);
        pool[poolCount++] = skill;
    };
    if (drawnFrom) {
        for (u32 l = 0; l < drawnFrom->drawnLists; ++l) {
            const u32* members = drawnFrom->drawn[l];
            const u32 n = drawnFrom->drawnCount[l];
            // An empty list uses up no random number, and skipping it avoids a remainder by zero.
            if (n == 0) continue;
            const u32 k = RandomPmNext(&gen) % n;
            if (take(members[k])) return true;
            // The drawn member counts towards the total but is dealt even when count is already 0;
            // the test keeps the unsigned value from wrapping.
            if (count) --count;
            // The members not chosen here can still come up in the pool draws below.
            for (u32 j = 0; j < n; ++j)
                if (j != k) addPool(members[j]);
        }
    }
    for (u32 j = 0; j < listCount; ++j) addPool(list[j]);
    if (!poolDraws) return false;
    while (count && poolCount) {
        const u32 k = RandomPmNext(&gen) % poolCount;
        if (take(pool[k])) return true;
        // Closing the gap keeps the pool in order: after k = 1, {A, B, C, D} becomes {A, C, D}.
        // Moving the last entry into the gap instead would deal other skills for the same seed.
        for (u32 j = k + 1; j < poolCount; ++j) pool[j - 1] = pool[j];
        --poolCount;
        --count;
    }
    return false;
}

u32 DeckPosition(u32 profession) {
    for (u32 k = 0; k < CONST_SEALED_PROFESSIONS; ++k)
        if (kDeckOrder[k] == profession) return k;
    return CONST_SEALED_PROFESSIONS;
}

// ---- Address codes ----
constexpr char kCountryCodes[] =
    "AFALDZADARAUATBYBEBABRBGCACLCNCOCRHRCYCZDKECEGSVEEFOFIFRDEGIGRGLHKHUISINIDIEILITJPJOKPKRLVLBLILTLUMKMY"
    "MTMXMDMCMANLNZNOPKPEPHPLPTPRRORUSMSARSSGSKSIZAESSECHTWTHTRUMUAAEGBUSVAVEMEAOAGAMAWAZBSBHBDBBBZBJBMBO"
    "BWBNBFBIKHCMCVKYTDCGCUDJDMDOETFKFJGFPFGAGMGHGDGPGTGNGYHTANHNIRIQCIJMKZKEKWKGLALSLYMOMGMWMVMQMRMUYTMN"
    "MZMMNANPANNCNINENGOMPAPGPYQARWLCSVSNSCSKSOLKKNLCVCSDSRPFTJTZAUTGTOTTTNTMTVUGUYUZVUVNYEZMZW";
constexpr char kRegionCodes[] =
    "ALAKASAZARCACZCOCTDEDCFLGAGUHIIDILINIAKSKYLAMEMPMDMAMIMNMSMOMTNENVNHNJNMNYNCNDOHOKORPAPRRISCSDTNTXUT"
    "VTVIVAWAWVWIWYAEAAAPOt";
// Two letters per entry plus the terminating zero, so a code added without raising the count stops
// the build.
static_assert(sizeof(kCountryCodes) == 2 * CONST_COUNTRY_COUNT + 1);
static_assert(sizeof(kRegionCodes) == 2 * CONST_REGION_COUNT + 1);
// Codes and names are paired by index alone: country 2 is DZ with text 40402. Reordering the code
// string would attach names to the wrong codes.
constexpr u32 kCountryText = 40400;
constexpr u32 kRegionText = kCountryText + CONST_COUNTRY_COUNT;

using Code = std::array<char16_t, 3>;
using CodedId = std::array<TextWord, 4>;

template <u32 N>
constexpr std::array<Code, N> Codes(const char* text) {
    std::array<Code, N> out{};
    for (u32 i = 0; i < N; ++i) out[i] = {char16_t(text[2 * i]), char16_t(text[2 * i + 1]), 0};
    return out;
}

// A coded string naming one text id: its digits in base 0x7F00, bit 15 on all but the last.
constexpr CodedId CodedOf(u32 id) {
    // Three digits cover any 32-bit id, and the fourth word leaves room for the terminator. For
    // 40400 the digits are 1 and 7888 (1 * 32512 + 7888), giving two words and a zero.
    CodedId out{};
    u32 digits[3], n = 0;
    do {
        digits[n++] = id % WORD_VALUE_RANGE;
        id /= WORD_VALUE_RANGE;
    } while (id);
    // Digits were collected lowest first and are written highest first. In the body n is already
    // lowered, so it is 0 just for the last word, which gets no WORD_BIT_MORE.
    u32 w = 0;
    while (n--) out[w++] = TextWord(WORD_VALUE_BASE + digits[n] + (n ? u32(WORD_BIT_MORE) : 0u));
    out[w] = 0;
    return out;
}

template <u32 N>
constexpr std::array<CodedId, N> CodedRun(u32 first) {
    std::array<CodedId, N> out{};
    for (u32 i = 0; i < N; ++i) out[i] = CodedOf(first + i);
    return out;
}

constexpr auto kCountries = Codes<CONST_COUNTRY_COUNT>(kCountryCodes);
constexpr auto kRegions = Codes<CONST_REGION_COUNT>(kRegionCodes);
constexpr auto kCountryNames = CodedRun<CONST_COUNTRY_COUNT>(kCountryText);
constexpr auto kRegionNames = CodedRun<CONST_REGION_COUNT>(kRegionText);

}  // namespace

u32 ConstItemGetKindName(u32 kind) {
    ASSERT(kind < 14);
    return kItemKindName[kind];
}

u32 ConstItemGetNameText1(u32 index) {
    ASSERT(index < 549);
    return kItemNameText1[index];
}

u32 ConstItemGetNameText2(u32 index) {
    ASSERT(index < 354);
    return kItemNameText2[index];
}

const ConstItemCraft* ConstItemGet(u32 index) {
    ASSERT(index < CONST_ITEM_CRAFT_COUNT);
    return &kItemCraft[index];
}

const ConstItem12* ConstItemGet12(u32 index) {
    ASSERT(index < 41);
    return &kItem12[index];
}

const ConstItem28* ConstItemGet28(u32 index) {
    ASSERT(index < 33);
    return &kItem28[index];
}

// The table has no row for a = 0, hence a - 1, while b and c index it directly.
u32 ConstItemGetValue(u32 a, u32 b, u32 c, u32* second) {
    ASSERT(a >= 1 && a <= 5 && b <= 10 && c <= 5);
    const u32* pair = kItemValue[a - 1][b][c];
    if (second) *second = pair[1];
    return pair[0];
}

const ConstStore* ConstStoreGet(u32 index) {
    ASSERT(index < CONST_STORE_COUNT);
    return &kStore[index];
}

u32 ConstStoreGetCategoryCount() {
    return Store().groupCount;
}

// `group` is a position among the runs, below ConstStoreGetCategoryCount(), not a category value.
const ConstStoreGroup* ConstStoreGetCategory(u32 group) {
    const StoreIndex& s = Store();
    ASSERT(group < s.groupCount);
    return &s.groups[group];
}

u32 ConstStorePageKind(u32 a, u32 kind) {
    if (a != 2) return 1;
    switch (kind) {
        case 2: return 3;
        case 3: return 5;
        case 4: return 4;
        case 5: return 6;
        default: return 2;
    }
}

// For sizes other than 20 the quarter rounds down and ConstSealedDeckNormalCount takes the rest:
// size 30 gives 7 capstones and 23 normal skills.
u32 ConstSealedDeckCapstoneCount(u32 size, u32 profession) {
    ASSERT(profession >= 1 && profession <= CONST_SEALED_PROFESSIONS);
    return size == 20 ? kDeckCapstone20[profession - 1] : size / 4;
}

u32 ConstSealedDeckNormalCount(u32 size, u32 profession) {
    ASSERT(profession >= 1 && profession <= CONST_SEALED_PROFESSIONS);
    return size == 20 ? kDeckNormal20[profession - 1] : size - size / 4;
}

const ConstSealedDeckLists* ConstSealedDeckGetLists() {
    return kSealedDecks;
}

// For each chosen profession, appends the fixed skills, then the normal draw, then the capstones;
// `out` is not cleared first. Profession 0 matches no entry of kDeckOrder and gets only skills 0
// and 2, while CONST_SEALED_ALL gets the ten decks followed by those two.
void ConstSealedDeckGenerateFrom(const ConstSealedDeckLists* lists, Array<u32>* out, u32 seed, u32 size,
                                 u32 profession, bool noCapstones) {
    ASSERT(lists && out);
    ASSERT(profession <= CONST_SEALED_ALL);
    u32 seeds[2 * CONST_SEALED_PROFESSIONS];
    // All twenty seeds are made even for a single profession, so its deck comes out the same alone
    // as within CONST_SEALED_ALL.
    DeckSeeds(seed, seeds);
    auto append = [out](u32 skill) {
        out->Push(skill);
        return false;
    };
    for (u32 k = 0; k < CONST_SEALED_PROFESSIONS; ++k) {
        const u32 p = kDeckOrder[k];
        if (profession != p && profession != CONST_SEALED_ALL) continue;
        const ConstSealedDeckLists& l = lists[p - 1];
        u32 fixed = 0;
        for (u32 j = 0; j < l.fixedCount; ++j) {
            if (l.fixed[j] == CONST_SKILL_NONE) continue;
            out->Push(l.fixed[j]);
            ++fixed;
        }
        // Small decks can hold fewer normal skills than the fixed ones already dealt.
        const u32 normal = ConstSealedDeckNormalCount(size, p);
        Draw(seeds[k], l.common, l.commonCount, &l, normal > fixed ? normal - fixed : 0, true, append);
        if (!noCapstones)
            Draw(seeds[CONST_SEALED_PROFESSIONS + k], l.capstone, l.capstoneCount, nullptr,
                 ConstSealedDeckCapstoneCount(size, p), true, append);
    }
    if (profession == 0 || profession == CONST_SEALED_ALL) {
        out->Push(0);
        out->Push(2);
    }
}

// Looks in either the capstone draw or the fixed and normal skills, as `capstone` says, never in
// both. Seed 0 accepts any skill, and a profession above 10 has no deck here, CONST_SEALED_ALL
// included.
bool ConstSealedDeckContainsIn(const ConstSealedDeckLists* lists, u32 skillId, u32 seed, u32 profession,
                               bool capstone) {
    ASSERT(lists);
    if (seed == 0) return true;
    if (profession == 0) return skillId == 0 || skillId == 2;
    const u32 k = DeckPosition(profession);
    if (k == CONST_SEALED_PROFESSIONS) return false;
    u32 seeds[2 * CONST_SEALED_PROFESSIONS];
    DeckSeeds(seed, seeds);
    const ConstSealedDeckLists& l = lists[profession - 1];
    auto found = [skillId](u32 skill) { return skill == skillId; };
    if (capstone) {
        const u32 s = seeds[CONST_SEALED_PROFESSIONS + k];
        return Draw(s, l.capstone, l.capstoneCount, nullptr, ConstSealedDeckCapstoneCount(20, profession), s != 0,
                    found);
    }
    u32 fixed = 0;
    for (u32 j = 0; j < l.fixedCount; ++j) {
        if (l.fixed[j] == CONST_SKILL_NONE) continue;
        if (l.fixed[j] == skillId) return true;
        ++fixed;
    }
    // The count must be worked out as in ConstSealedDeckGenerateFrom, or the replay would end
    // earlier or later than the dealt deck.
    const u32 normal = ConstSealedDeckNormalCount(20, profession);
    return Draw(seeds[k], l.common, l.commonCount, &l, normal > fixed ? normal - fixed : 0, seeds[k] != 0, found);
}

void ConstSealedDeckGenerate(Array<u32>* out, u32 seed, u32 size, u32 profession, bool noCapstones) {
    ConstSealedDeckGenerateFrom(kSealedDecks, out, seed, size, profession, noCapstones);
}

bool ConstSealedDeckContains(u32 skillId, u32 seed, u32 profession, bool capstone) {
    return ConstSealedDeckContainsIn(kSealedDecks, skillId, seed, profession, capstone);
}

const ConstItemPvp* ConstItemPvpGetItem(u32 index) {
    ASSERT(index < CONST_ITEM_PVP_COUNT);
    return &kItemPvp[index];
}

const ConstItemPvpMod* ConstItemPvpGetMod(u32 index) {
    ASSERT(index < CONST_ITEM_PVP_MOD_COUNT);
    return &kItemPvpMod[index];
}

const ConstHero* ConstHeroGet(u32 index) {
    ASSERT(index < CONST_HERO_COUNT);
    return &kHeroes[index];
}

// Types up to 130 without a case of their own get CONST_TEXT_NONE; a larger type is a failed
// check.
u32 ConstAccountGetFeatureText(u32 featureType) {
    ASSERT(featureType <= 130);
    switch (featureType) {
        case 1: return 2073;
        case 2:
        case 44: return 2074;
        case 3:
        case 45: return 2075;
        case 4: return 2077;
        case 5: return 2076;
        case 36: return 78987;
        default: return CONST_TEXT_NONE;
    }
}

u32 ConstAccountGetRecord(u32 record, u32 field) {
    ASSERT(record < 10 && field < 3);
    return kAccountRecord[record][field];
}

// The lower bound is tested before the subtraction could wrap; code 80 reads entry 2.
u32 ConstAccountGetCodeText(u32 code) {
    return code >= 78 && code <= 97 ? kAccountCodeText[code - 78] : CONST_TEXT_NONE;
}

u32 ConstTournamentGetText(u32 index) {
    ASSERT(index < 32);
    return kTournamentText[index];
}

const char16_t* ConstCountryGetCode(u32 index) {
    return index < CONST_COUNTRY_COUNT ? kCountries[index].data() : nullptr;
}

const TextWord* ConstCountryGetName(u32 index) {
    return index < CONST_COUNTRY_COUNT ? kCountryNames[index].data() : nullptr;
}

u32 ConstCountryGetNameId(u32 index) {
    return index < CONST_COUNTRY_COUNT ? kCountryText + index : CONST_TEXT_NONE;
}

const char16_t* ConstRegionGetCode(u32 index) {
    return index < CONST_REGION_COUNT ? kRegions[index].data() : nullptr;
}

const TextWord* ConstRegionGetName(u32 index) {
    return index < CONST_REGION_COUNT ? kRegionNames[index].data() : nullptr;
}

u32 ConstRegionGetNameId(u32 index) {
    return index < CONST_REGION_COUNT ? kRegionText + index : CONST_TEXT_NONE;
}
