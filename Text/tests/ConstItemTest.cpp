/*
 * Covers the item, store, address and account tables and, in most depth, the dealing of sealed
 * decks. ModelDeck deals a second time with plain vectors over the small lists of Fixture, and the
 * result must match ConstSealedDeckGenerateFrom skill for skill, order included. Further tests run
 * on the built-in lists and check the deck layout, the slot counts and ConstSealedDeckContains,
 * which has to agree with what was dealt. Lookups past a table either return null or a none value,
 * or end the process, depending on the function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Text/ConstApi.h"

namespace {

// The order in which professions are dealt. It also decides which seed each one gets, so changing
// it changes the decks.
constexpr u32 kOrder[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

// Copies the dealt skills into a vector so that the tests can compare whole decks; without a list
// argument it deals from the built-in lists.
std::vector<u32> Deck(u32 seed, u32 size, u32 profession, bool noCapstones = false,
                      const ConstSealedDeckLists* lists = ConstSealedDeckGetLists()) {
    Array<u32> out;
    ConstSealedDeckGenerateFrom(lists, &out, seed, size, profession, noCapstones);
    return std::vector<u32>(out.Data(), out.Data() + out.Count());
}

// Small lists: profession p has common p*100 + 0..9, capstones p*100 + 50..55, fixed p*100 + 90
// (none for 3), and profession 7 drawn-one lists of 9 and 5.
struct Fixture {
    std::vector<u32> common[10], caps[10], fixed[10], drawnA, drawnB;
    // Holds bare pointers into the vectors above, so those must not grow once data() has been
    // taken, and a copied Fixture would still point into the original.
    ConstSealedDeckLists lists[10]{};
    Fixture() {
        for (u32 p = 1; p <= 10; ++p) {
            auto& l = lists[p - 1];
            for (u32 i = 0; i < 10; ++i) common[p - 1].push_back(p * 100 + i);
            for (u32 i = 0; i < 6; ++i) caps[p - 1].push_back(p * 100 + 50 + i);
            // Profession 3 keeps a list of one entry that holds the none marker, which the dealer
            // must skip without using up a slot.
            fixed[p - 1].push_back(p == 3 ? CONST_SKILL_NONE : p * 100 + 90);
            l = {common[p - 1].data(), 10, caps[p - 1].data(), 6, fixed[p - 1].data(), 1, {}, {}, 0};
        }
        for (u32 i = 0; i < 9; ++i) drawnA.push_back(760 + i);
        for (u32 i = 0; i < 5; ++i) drawnB.push_back(780 + i);
        lists[6].drawn[0] = drawnA.data();
        lists[6].drawnCount[0] = 9;
        lists[6].drawn[1] = drawnB.data();
        lists[6].drawnCount[1] = 5;
        lists[6].drawnLists = 2;
    }
};

// The dealing rules written out plainly, as the servers deal.
std::vector<u32> ModelDeck(const Fixture& f, u32 seed, u32 size, u32 profession) {
    RandomPm gen;
    RandomPmSeed(&gen, seed);
    u32 r[20];
    // All twenty seeds are drawn up front, whichever profession is wanted, so a deck for one
    // profession equals its stretch of the full deck. Profession 4 is third in the order and uses
    // r[2] for normal skills and r[12] for capstones.
    for (u32& v : r) v = RandomPmNext(&gen);
    std::vector<u32> deck;
    // Deals one group with a generator of its own. It takes one skill from each drawn list first,
    // then fills up from a pool without putting anything back.
    auto draw = [&](u32 s, std::vector<std::vector<u32>> drawn, std::vector<u32> list, u32 count) {
        RandomPm g;
        RandomPmSeed(&g, s);
        std::vector<u32> pool;
        for (auto& d : drawn) {
            const u32 k = RandomPmNext(&g) % d.size();
            deck.push_back(d[k]);
            --count;
            // The picked skill leaves its list and the rest joins the pool ahead of the common
            // skills. That order matters, because a pick is an index into the pool.
            d.erase(d.begin() + k);
            pool.insert(pool.end(), d.begin(), d.end());
        }
        pool.insert(pool.end(), list.begin(), list.end());
        // Stops early when the pool runs dry. At size 40, profession 7 has 30 normal slots, less
        // one fixed and two drawn skills, which leaves 27 to take from a pool of 8 + 4 + 10 = 22.
        for (; count && !pool.empty(); --count) {
            const u32 k = RandomPmNext(&g) % pool.size();
            deck.push_back(pool[k]);
            pool.erase(pool.begin() + k);
        }
    };
    for (u32 k = 0; k < 10; ++k) {
        const u32 p = kOrder[k];
        if (profession != p && profession != 11) continue;
        u32 g = 0;
        if (f.fixed[p - 1][0] != CONST_SKILL_NONE) deck.push_back(f.fixed[p - 1][0]), ++g;
        std::vector<std::vector<u32>> drawn;
        if (p == 7) drawn = {f.drawnA, f.drawnB};
        // Fixed skills use up normal slots, so g comes off the count.
        draw(r[k], drawn, f.common[p - 1], ConstSealedDeckNormalCount(size, p) - g);
        draw(r[10 + k], {}, f.caps[p - 1], ConstSealedDeckCapstoneCount(size, p));
    }
    // Skills 0 and 2 belong to no profession and close the deck, for profession 0 as well as for
    // 11, which stands for all of them.
    if (profession == 0 || profession == 11) deck.push_back(0), deck.push_back(2);
    return deck;
}

bool In(const u32* list, u32 n, u32 v) {
    return std::find(list, list + n, v) != list + n;
}

}  // namespace

TEST(ConstSealedDeck, DealsAsTheServerDoes) {
    const Fixture f;
    for (u32 seed : {0u, 1u, 12345u, 0x7FFFFFFEu, 0xFFFFFFFFu})
        for (u32 size : {20u, 8u, 40u})
            for (u32 profession : {11u, 7u, 3u, 10u})
                EXPECT_EQ(ModelDeck(f, seed, size, profession), Deck(seed, size, profession, false, f.lists))
                    << seed << " " << size << " " << profession;
}

TEST(ConstSealedDeck, FullDeckLayoutForProfessionFour) {
    const std::vector<u32> deck = Deck(777, 20, 11);
    const ConstSealedDeckLists& four = ConstSealedDeckGetLists()[3];
    // Professions 7 and 5 come first: 17 + 3 and 20 + 5 skills.
    const u32 at = 20 + 25;
    // Guards the indexing below, which reaches deck[at + 24].
    ASSERT_GE(deck.size(), at + 25);
    EXPECT_EQ(four.fixed[0], deck[at]);
    EXPECT_TRUE(In(four.drawn[0], 5, deck[at + 1]));
    // Skills not picked from the drawn list return to the pool, so they may turn up here beside
    // the common ones.
    for (u32 i = at + 2; i < at + 20; ++i)
        EXPECT_TRUE(In(four.common, four.commonCount, deck[i]) || In(four.drawn[0], 5, deck[i])) << i;
    for (u32 i = at + 20; i < at + 25; ++i) {
        EXPECT_TRUE(ConstSkillGet(deck[i])->flags & CONST_SKILL_FLAG_CAPSTONE);
        EXPECT_EQ(4, ConstSkillGet(deck[i])->profession);
    }
    EXPECT_EQ(0u, deck[deck.size() - 2]);
    EXPECT_EQ(2u, deck.back());
    u32 total = 2;
    for (u32 p = 1; p <= 10; ++p) total += ConstSealedDeckNormalCount(20, p) + ConstSealedDeckCapstoneCount(20, p);
    EXPECT_EQ(total, deck.size());
    EXPECT_EQ(deck, Deck(777, 20, 11));
    // At size 20 the capstone slots of the ten professions add up to 39, and nothing else may
    // change in number when they are left out.
    EXPECT_EQ(total - 39, Deck(777, 20, 11, true).size());
}

TEST(ConstSealedDeck, MembershipReplaysTheDraws) {
    for (u32 seed : {1u, 99u, 0xABCDEFu}) {
        for (u32 p = 1; p <= 10; ++p) {
            // Dealt at size 20 because ConstSealedDeckContains takes no size and can only replay
            // one.
            const std::vector<u32> deck = Deck(seed, 20, p);
            ASSERT_EQ(ConstSealedDeckNormalCount(20, p) + ConstSealedDeckCapstoneCount(20, p), deck.size());
            for (u32 skill : deck) {
                const bool cap = ConstSkillGet(skill)->flags & CONST_SKILL_FLAG_CAPSTONE;
                EXPECT_TRUE(ConstSealedDeckContains(skill, seed, p, cap)) << seed << " " << p << " " << skill;
            }
            // A common skill left out of the deck is not a member.
            const ConstSealedDeckLists& l = ConstSealedDeckGetLists()[p - 1];
            for (u32 i = 0; i < l.commonCount; ++i) {
                if (std::find(deck.begin(), deck.end(), l.common[i]) == deck.end()) {
                    EXPECT_FALSE(ConstSealedDeckContains(l.common[i], seed, p, false));
                }
            }
        }
    }
    EXPECT_TRUE(ConstSealedDeckContains(1234, 0, 4, false));
    // For profession 0 the members are the two closing skills, whatever the capstone argument
    // says. An unknown profession such as 12 is answered with false, although
    // ConstSealedDeckNormalCount ends the process for 11.
    EXPECT_TRUE(ConstSealedDeckContains(0, 5, 0, false));
    EXPECT_TRUE(ConstSealedDeckContains(2, 5, 0, true));
    EXPECT_FALSE(ConstSealedDeckContains(1, 5, 0, false));
    EXPECT_FALSE(ConstSealedDeckContains(1, 5, 12, false));
}

TEST(ConstSealedDeck, Counts) {
    // Slots at size 20, indexed by profession minus one.
    const u32 normal[] = {17, 19, 16, 20, 20, 20, 17, 16, 17, 17}, caps[] = {3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
    for (u32 p = 1; p <= 10; ++p) {
        EXPECT_EQ(normal[p - 1], ConstSealedDeckNormalCount(20, p));
        EXPECT_EQ(caps[p - 1], ConstSealedDeckCapstoneCount(20, p));
        EXPECT_EQ(30u, ConstSealedDeckNormalCount(40, p));
        EXPECT_EQ(10u, ConstSealedDeckCapstoneCount(40, p));
        EXPECT_EQ(3u, ConstSealedDeckNormalCount(3, p));
    }
    // The capstone lists are exactly each profession's capstones.
    const u32 sizes[] = {36, 35, 35, 34, 32, 35, 24, 25, 15, 15};
    for (u32 p = 1; p <= 10; ++p) {
        const ConstSealedDeckLists& l = ConstSealedDeckGetLists()[p - 1];
        EXPECT_EQ(sizes[p - 1], l.capstoneCount);
        u32 n = 0;
        for (u32 s = 0; s < CONST_SKILL_COUNT; ++s) {
            const ConstSkill* k = ConstSkillGet(s);
            if (k->profession == p && (k->flags & CONST_SKILL_FLAG_CAPSTONE)) {
                ++n;
                EXPECT_TRUE(In(l.capstone, l.capstoneCount, s));
            }
        }
        // Each of the n capstones was found in the list, so equal counts leave no room for
        // duplicates or strangers in it.
        EXPECT_EQ(l.capstoneCount, n);
    }
    // Small decks with more fixed skills than normal slots still deal sanely.
    EXPECT_EQ(2u, Deck(5, 1, 2).size());
}

TEST(ConstAddress, CountriesAndRegions) {
    const std::u16string first = ConstCountryGetCode(0), last = ConstCountryGetCode(195);
    EXPECT_TRUE(first == u"AF");
    EXPECT_TRUE(last == u"ZW");
    // One past the last entry gives null here, unlike the item lookups, which end the process.
    EXPECT_EQ(nullptr, ConstCountryGetCode(196));
    EXPECT_EQ(nullptr, ConstCountryGetName(196));
    EXPECT_EQ(nullptr, ConstRegionGetCode(61));
    EXPECT_EQ(nullptr, ConstRegionGetName(61));
    EXPECT_TRUE(std::u16string(ConstRegionGetCode(60)) == u"Ot");
    // Codes named twice stay two entries with their own names.
    std::vector<u32> an;
    for (u32 i = 0; i < CONST_COUNTRY_COUNT; ++i)
        if (std::u16string(ConstCountryGetCode(i)) == u"AN") an.push_back(i);
    ASSERT_EQ(2u, an.size());
    EXPECT_NE(ConstCountryGetNameId(an[0]), ConstCountryGetNameId(an[1]));
    EXPECT_EQ(40400u, ConstCountryGetNameId(0));
    EXPECT_EQ(CONST_TEXT_NONE, ConstCountryGetNameId(196));
    // A name is the coded string of its text id.
    const TextWord* name = ConstCountryGetName(0);
    // The id is written in base 0x7F00 with 0x100 added to each digit, and the top bit marks that
    // another word follows. 40400 is 1 * 0x7F00 + 7888, giving 0x8101 and then 8144, before the
    // closing zero.
    EXPECT_EQ(TextWord(0x8101), name[0]);
    EXPECT_EQ(TextWord(0x100 + 40400 - 0x7F00), name[1]);
    EXPECT_EQ(0, name[2]);
    // Region names continue directly after the last country name, so the two id blocks must move
    // together.
    EXPECT_EQ(ConstRegionGetNameId(0), ConstCountryGetNameId(195) + 1);
}

TEST(ConstAccount, FeatureAndFixedTexts) {
    struct Case {
        u32 feature, text;
    } cases[] = {{1, 2073}, {2, 2074}, {44, 2074}, {3, 2075}, {45, 2075}, {4, 2077}, {5, 2076},
                 {36, 78987}, {0, 100267}, {6, 100267}, {130, 100267}};
    // Features 0, 6 and 130 share one fallback text.
    for (const Case& c : cases) EXPECT_EQ(c.text, ConstAccountGetFeatureText(c.feature)) << c.feature;
    EXPECT_EQ(CONST_TEXT_NONE, ConstAccountGetCodeText(77));
    EXPECT_NE(CONST_TEXT_NONE, ConstAccountGetCodeText(97));
    EXPECT_EQ(1u, ConstStorePageKind(1, 3));
    // Pairs of page and expected kind. The first argument matters too, since page 3 gives 1 above
    // but 5 here, and pages 0 and 9 both end up at 2.
    const u32 kinds[][2] = {{2, 3}, {3, 5}, {4, 4}, {5, 6}, {9, 2}, {0, 2}};
    for (const auto& k : kinds) EXPECT_EQ(k[1], ConstStorePageKind(2, k[0]));
}

TEST(ConstStore, CategoryGroupsCoverTheCatalogueInStableOrder) {
    const u32 groups = ConstStoreGetCategoryCount();
    ASSERT_GT(groups, 1u);
    u32 seen = 0;
    // Carries the last record across groups, so the categories can be checked to rise strictly
    // from one group to the next.
    const ConstStore* previous = nullptr;
    for (u32 g = 0; g < groups; ++g) {
        const ConstStoreGroup* grp = ConstStoreGetCategory(g);
        if (previous) {
            EXPECT_LT(previous->category, (*grp->first)->category);
        }
        // The last pointer is part of the group, hence <= and not <.
        for (const ConstStore* const* r = grp->first; r <= grp->last; ++r, ++seen) {
            EXPECT_EQ((*grp->first)->category, (*r)->category);
            if (r != grp->first) {
                EXPECT_LT(r[-1]->index, (*r)->index);  // table order within a category
            }
            previous = *r;
        }
    }
    // Together with the strictly rising order, this count shows that no record is dropped or
    // listed twice.
    EXPECT_EQ(CONST_STORE_COUNT, seen);
}

TEST(ConstItem, TablesAndBounds) {
    u32 second = 0;
    const u32 first = ConstItemGetValue(5, 10, 5, &second);
    EXPECT_NE(first, second);
    // The second value is optional, and passing null must not alter the first.
    EXPECT_EQ(first, ConstItemGetValue(5, 10, 5, nullptr));
    EXPECT_EQ(0u, ConstHeroGet(0)->heroIndex);
    // The highest valid index of each table; for items the death test below tries the next one,
    // 1513.
    EXPECT_NE(nullptr, ConstItemGet(1512));
    EXPECT_NE(nullptr, ConstItemPvpGetItem(339));
    EXPECT_NE(nullptr, ConstItemPvpGetMod(389));
    EXPECT_NE(nullptr, ConstStoreGet(99));
}

TEST(ConstItemDeathTest, LookupsPastTheTablesAreFailedChecks) {
    EXPECT_EXIT(ConstItemGetValue(0, 0, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstItemGet(1513), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstHeroGet(38), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstSealedDeckNormalCount(20, 11), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstStoreGetCategory(ConstStoreGetCategoryCount()), testing::ExitedWithCode(1), "");
}
