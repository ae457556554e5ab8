// Preference records: the built layout, round trips, upgrades of old versions and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/PrRecord.h"
#include "Os/tests/OsTestDir.h"
#include "Os/tests/PrTestServices.h"

namespace {

using Bytes = std::vector<u8>;

class PrRecordTest : public testing::Test {
protected:
    void SetUp() override {
        PrTestInstall();
        PrStartup();
    }
    PrTestWorld& World() { return PrTestGetWorld(); }

    bool Parse(u32 store, const Bytes& b) { return PrParseRecord(store, static_cast<u32>(b.size()), b.data()); }

    Bytes BuildAccount() {
        World().accountRecords.clear();
        PrBuildRecord(PR_STORE_ACCOUNT);
        EXPECT_EQ(1u, World().accountRecords.size());
        return World().accountRecords.empty() ? Bytes() : World().accountRecords.back();
    }
};

PrWindow Window(u32 flags, float left, float bottom, float right, float top) {
    return PrWindow{flags, left, bottom, right, top};
}

bool SameWindow(const PrWindow& a, const PrWindow& b) {
    return a.flags == b.flags && a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

PrWindow DefaultWindow(u32 id) {
    PrWindow w;
    PrDefaultWindow(id, &w);
    return w;
}

// The sections of a record by tag (the first of each), from their length fields.
Bytes Section(const Bytes& record, char tag) {
    for (size_t at = 2; at + 3 <= record.size();) {
        const u32 len = LeRead16(&record[at + 1]);
        if (record[at] == static_cast<u8>(tag)) return Bytes(record.begin() + at + 3, record.begin() + at + 3 + len);
        at += 3 + len;
    }
    return Bytes();
}

}  // namespace

TEST_F(PrRecordTest, CharacterRecordOfTheDefaultsByteForByte) {
    PrBuildRecord(PR_STORE_CHARACTER);
    ASSERT_EQ(1u, World().characterRecords.size());
    // Flags 11-16 and 48 are 1, flag 49 is 0 (record bits 36, 58, 10-13, 6 and 7).
    const Bytes expected = {0x05, 0x00,                                                                    //
                            'f',  0x11, 0x00, 0x08, 0xC0, 0x3C, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04,  //
                            0x40, 0x3C, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04,                          //
                            's',  0x00, 0x00,                                                        //
                            'v',  0x01, 0x00, 0x00,                                                  //
                            'w',  0x01, 0x00, 0x00};
    EXPECT_EQ(expected, World().characterRecords[0]);
}

TEST_F(PrRecordTest, AccountNumbersGoOutAsCodesInWidthClasses) {
    // Numbers of the account store at their defaults: 16, 17, 18 and 0 as codes 2, 0, 2, 0; then
    // 18, 7, 18, 7 and 0 (record bits 24-27, 29-33).
    const Bytes expected = {0x08, 0x00, 0x00, 0x00, 0xEF, 0x03, 0x00, 0x00, 0x00,
                            0x08, 0x80, 0x00, 0x49, 0x70, 0x49, 0x70, 0x00};
    EXPECT_EQ(expected, Section(BuildAccount(), 'v'));

    // A 32-bit value and a code that maps back to another value (7 is the code of value 3).
    PrApplyNumber(29, 0xFFFFFFF0u, false);
    PrApplyNumber(17, 3, false);
    const Bytes record = BuildAccount();
    PrTestInstall();
    PrStartup();
    ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record));
    EXPECT_EQ(0xFFFFFFF0u, PrGetNumber(29));
    EXPECT_EQ(3u, PrGetNumber(17));
}

TEST_F(PrRecordTest, BuiltRecordsParseBackToTheSameValues) {
    std::mt19937 rng(20260);
    for (int round = 0; round < 25; ++round) {
        PrTestInstall();
        PrStartup();
        for (u32 id = 0; id < PR_FLAG_COUNT; ++id)
            if (g_prFlagDesc[id].store != PR_STORE_LOCAL) PrApplyFlag(id, static_cast<i32>(rng() % 3), false);
        for (u32 id = 0; id < PR_NUMBER_COUNT; ++id) {
            const PrNumberDesc& d = g_prNumberDesc[id];
            if (d.store != PR_STORE_ACCOUNT) continue;
            const u32 widths[] = {3, 7, 15, 31, 32};
            const u32 w = widths[rng() % 5];
            u32 value = d.codes ? d.codes[rng() % d.codeCount].value : static_cast<u32>(rng()) >> (32 - w);
            PrApplyNumber(id, value, false);
        }
        std::u16string slot;
        for (u32 i = rng() % 60; i > 0; --i) slot.push_back(static_cast<char16_t>(u'A' + rng() % 2000));
        PrApplyString(1, slot.c_str(), false);
        u32 keys[PR_KEY_COUNT];
        std::memcpy(keys, PrDefaultKeyMap(), sizeof keys);
        for (int i = 0; i < 12; ++i) keys[rng() % PR_KEY_COUNT] = rng() % 256;
        PrApplyKeyMap(keys, false);
        // Placements made from entries a record can hold: whole coordinates, second values not
        // negative, mostly short pairs so that nothing is left out for size.
        for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
            if (g_prWindowDesc[id].store != PR_STORE_ACCOUNT) continue;
            const u32 anchors[] = {0, PR_WINDOW_LEFT, PR_WINDOW_RIGHT, PR_WINDOW_BOTTOM, PR_WINDOW_TOP,
                                   PR_WINDOW_LEFT | PR_WINDOW_TOP, PR_WINDOW_RIGHT | PR_WINDOW_BOTTOM};
            const u32 flags = (rng() & 1) | anchors[rng() % 7];
            const bool wide = rng() % 8 == 0;
            auto first = [&] { return wide ? static_cast<i32>(rng() % 60000) - 30000 : static_cast<i32>(rng() % 253) - 126; };
            auto second = [&] { return static_cast<i32>(rng() % (wide ? 65536 : 255)); };
            float l, r, b, t;
            const i32 h1 = first(), h2 = second(), v1 = first(), v2 = second();
            if (flags & PR_WINDOW_LEFT) l = h1, r = h1 + h2;
            else if (flags & PR_WINDOW_RIGHT) r = h1, l = h1 + h2;
            else l = h1, r = h2 - h1;
            if (flags & PR_WINDOW_BOTTOM) b = v1, t = v1 + v2;
            else if (flags & PR_WINDOW_TOP) t = v1, b = v1 + v2;
            else b = v1, t = v2 - v1;
            const PrWindow w = Window(flags, l, b, r, t);
            PrApplyWindow(id, &w, false);
        }
        PrValues before = g_pr;
        const Bytes record = BuildAccount();
        ASSERT_LE(record.size(), PR_ACCOUNT_RECORD_LIMIT);

        PrTestInstall();
        PrStartup();
        ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record));
        for (u32 id = 0; id < PR_FLAG_COUNT; ++id) {
            if (g_prFlagDesc[id].store != PR_STORE_ACCOUNT) continue;
            EXPECT_EQ(before.flags[id] != 0, g_pr.flags[id] != 0) << id;
        }
        for (u32 id = 0; id < PR_NUMBER_COUNT; ++id) {
            if (g_prNumberDesc[id].store != PR_STORE_ACCOUNT) continue;
            EXPECT_EQ(before.numbers[id], g_pr.numbers[id]) << id;
        }
        EXPECT_EQ(slot, std::u16string(g_pr.strings[1]));
        EXPECT_EQ(0, std::memcmp(before.keyMap, g_pr.keyMap, sizeof keys));
        for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
            if (g_prWindowDesc[id].store != PR_STORE_ACCOUNT) continue;
            EXPECT_TRUE(SameWindow(before.windows[id], g_pr.windows[id])) << id;
        }
    }
}

TEST_F(PrRecordTest, PlacementsWithShownAndAnchorBitsStayOutAndPairsNeverGoNegative) {
    // Placements with flags 3 are not written; placement 1 has a negative width, written as 0.
    const PrWindow both = Window(PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG, 0, 0, 0, 0);
    for (u32 id = 50; id < PR_WINDOW_COUNT; ++id) PrApplyWindow(id, &both, false);
    const PrWindow narrow = Window(PR_WINDOW_SHOWN | PR_WINDOW_LEFT, 10.4f, 0, 3, 0);
    PrApplyWindow(1, &narrow, false);
    const Bytes w = Section(BuildAccount(), 'w');
    // Placement 1 has record bit 50, the only one set.
    ASSERT_EQ(1u + 8 + 5, w.size());
    EXPECT_EQ(8u, w[0]);
    EXPECT_EQ(0x04u, w[1 + 6]);
    EXPECT_EQ((Bytes{0x63, 10, 0, 0, 0}), Bytes(w.begin() + 9, w.end()));
}

TEST_F(PrRecordTest, AccountRecordKeepsItsLimitAndStringsTheirCountByte) {
    // The longest string and every placement with long pairs would pass 1,024 bytes.
    const std::u16string longest(255, u'x');
    PrApplyString(1, longest.c_str(), false);
    PrWindow set[PR_WINDOW_COUNT];
    for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
        const bool wide = id >= 50;
        set[id] = wide ? Window(PR_WINDOW_SHOWN, 1000, 2000, 3000, 4000) : Window(0, 1, 2, 3, 4);
        PrApplyWindow(id, &set[id], false);
    }
    const Bytes record = BuildAccount();
    EXPECT_LE(record.size(), PR_ACCOUNT_RECORD_LIMIT);

    PrTestInstall();
    PrStartup();
    ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record));
    EXPECT_EQ(std::u16string(254, u'x'), std::u16string(g_pr.strings[1]));
    // The wide entries are the longest, so every one of them is put back to its default before
    // any short one is; that alone does not bring this record within its limit.
    u32 shortKept = 0;
    for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
        if (g_prWindowDesc[id].store != PR_STORE_ACCOUNT) continue;
        if (SameWindow(set[id], g_pr.windows[id])) {
            EXPECT_LT(id, 50u);
            ++shortKept;
            continue;
        }
        // Put back to its default in the record, so it reads back as any default placement that
        // travelled in a record: without the anchor flag, which records never carry.
        PrWindow fallback = DefaultWindow(id);
        if (!(fallback.flags & PR_WINDOW_SHOWN)) fallback.flags &= ~PR_WINDOW_ANCHOR_FLAG;
        EXPECT_TRUE(SameWindow(fallback, g_pr.windows[id])) << id;
    }
    EXPECT_GT(shortKept, 0u);
    EXPECT_LT(shortKept, 50u);
}

TEST_F(PrRecordTest, RecordCutToItsLimitIsBuiltAgainByAClientThatLoadsIt) {
    // A record from the server with the longest string and an entry for every placement: the
    // client keeps it within the limit, and a fresh client that loads the result builds it again.
    const Bytes longEntry = {0x01, 0xE8, 0x03, 0xB8, 0x0B, 0xD0, 0x07, 0xA0, 0x0F};  // (1000, 3000) (2000, 4000)
    const Bytes shortEntry = {0x60, 1, 3, 2, 4};
    struct Case {
        const char* name;
        const Bytes& hiddenByDefault;  // entry of each placement hidden by default
        const Bytes& shownByDefault;   // ... and of each one shown by default
        bool everyKey;                 // a key map section that changes every entry
    };
    const Case cases[] = {
        {"long hidden, short shown", longEntry, shortEntry, false},
        {"long hidden, long shown", longEntry, longEntry, false},
        {"short hidden, long shown", shortEntry, longEntry, false},
        // Even the default entries do not fit beside these: some of them leave the record.
        {"long hidden, short shown, every key", longEntry, shortEntry, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrTestInstall();
        PrStartup();
        Bytes record = {8, 0};
        if (c.everyKey) {
            record.insert(record.end(), {'k', 1 + 2 * PR_KEY_COUNT, 0, PR_KEY_COUNT});
            for (u32 i = 0; i < PR_KEY_COUNT; ++i)
                record.insert(record.end(), {static_cast<u8>(i), static_cast<u8>(PrDefaultKeyMap()[i] + 1)});
        }
        const size_t s = record.size();
        record.insert(record.end(), {'s', 0, 0, 255});
        for (u32 i = 0; i < 254; ++i) record.insert(record.end(), {'x', 0});
        record.insert(record.end(), {0, 0});
        LeWrite16(&record[s + 1], static_cast<u16>(record.size() - s - 3));
        u8 map[12] = {};
        Bytes entries;
        for (u32 bit = 0; bit < 96; ++bit) {
            for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
                const PrWindowDesc& d = g_prWindowDesc[id];
                if (d.bit != bit || d.store != PR_STORE_ACCOUNT) continue;
                map[bit / 8] = static_cast<u8>(map[bit / 8] | 1u << (bit % 8));
                const Bytes& e = (d.flags & PR_WINDOW_SHOWN_BY_DEFAULT) ? c.shownByDefault : c.hiddenByDefault;
                entries.insert(entries.end(), e.begin(), e.end());
            }
        }
        const size_t w = record.size();
        record.insert(record.end(), {'w', 0, 0, sizeof map});
        record.insert(record.end(), map, map + sizeof map);
        record.insert(record.end(), entries.begin(), entries.end());
        LeWrite16(&record[w + 1], static_cast<u16>(record.size() - w - 3));
        ASSERT_GT(record.size(), PR_ACCOUNT_RECORD_LIMIT);

        ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record));
        const Bytes first = BuildAccount();
        ASSERT_FALSE(first.empty());
        EXPECT_LE(first.size(), PR_ACCOUNT_RECORD_LIMIT);
        PrTestInstall();
        PrStartup();
        ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, first));
        EXPECT_EQ(first, BuildAccount());
    }
}

TEST_F(PrRecordTest, DamagedAndForeignRecordsStopWhereSpecified) {
    // After the defaults flag 23 (record bit 3) is 1, flag 22 (bit 5) is 0, number 3 (bit 29) is 18
    // and key map entry 5 is 38.
    struct Case {
        const char* name;
        Bytes record;
        bool applied;  // PrParseRecord's result
        i32 flag23, flag22;
        u32 number3, key5;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const Bytes v8 = {8, 0}, v9 = {9, 0};
    const Bytes flagsOn = {'f', 5, 0, 1, 0x28, 0x28};   // bits 3 and 5 set
    const Bytes flag23Off = {'f', 5, 0, 1, 0x08, 0x00};  // bit 3 present and clear
    // Number 3 := 5 (class 0), then number 5 whose class and value are missing.
    const Bytes numbersCut = {'v', 6, 0, 4, 0, 0, 0, 0xA0, 0x14};
    const Case cases[] = {
        {"newer version ignored", cat({v9, flag23Off}), false, 1, 0, 18, 38},
        {"one byte", Bytes{8}, false, 1, 0, 18, 38},
        {"version only", v8, true, 1, 0, 18, 38},
        {"unknown section skipped by its length", cat({v8, Bytes{'x', 3, 0, 1, 2, 3}, flagsOn}), true, 1, 1, 18, 38},
        {"unknown section past the end", cat({v8, flag23Off, Bytes{'x', 9, 0, 1}}), false, 0, 0, 18, 38},
        {"section header cut short", cat({v8, flag23Off, Bytes{'s', 0}}), false, 0, 0, 18, 38},
        {"known section's length not consulted", cat({v8, Bytes{'f', 0xFF, 0xFF, 1, 0x28, 0x28}}), true, 1, 1, 18, 38},
        {"flag maps longer than the record", cat({v8, Bytes{'f', 0, 0, 200, 0x28}}), false, 1, 0, 18, 38},
        {"key index 117 keeps the pairs before", cat({v8, Bytes{'k', 7, 0, 3, 5, 99, 117, 1, 6, 6}, flagsOn}), false, 1, 0, 18, 99},
        {"key pairs cut short", cat({v8, Bytes{'k', 5, 0, 2, 5, 99, 6}}), false, 1, 0, 18, 99},
        {"number stream runs out", cat({v8, flagsOn, numbersCut}), false, 1, 1, 5, 38},
        {"number map longer than the record", cat({v8, Bytes{'v', 0, 0, 9, 1}}), false, 1, 0, 18, 38},
        {"placement entry cut short", cat({v8, flagsOn, Bytes{'w', 0, 0, 4, 0x01, 0, 0, 0, 0x01, 5}}), false, 1, 1, 18, 38},
        {"string cut short", cat({v8, flagsOn, Bytes{'s', 0, 0, 3, 'a', 0}}), false, 1, 1, 18, 38},
    };
    for (const Case& c : cases) {
        PrTestInstall();
        PrStartup();
        EXPECT_EQ(c.applied, Parse(PR_STORE_ACCOUNT, c.record)) << c.name;
        EXPECT_EQ(c.flag23, PrGetFlag(23)) << c.name;
        EXPECT_EQ(c.flag22, PrGetFlag(22)) << c.name;
        EXPECT_EQ(c.number3, PrGetNumber(3)) << c.name;
        EXPECT_EQ(c.key5, PrGetKeyMap()[5]) << c.name;
    }
}

TEST_F(PrRecordTest, SectionsApplyPerEntryWithoutSaves) {
    PrApplyString(1, u"keep", false);
    // A string entry of count 0 leaves the string; numbers and placements are applied.
    const Bytes record = {8, 0,                                  //
                          's', 1, 0, 0,                          //
                          'v', 2, 0, 1, 0x00,                    // an empty map
                          'w', 10, 0, 4, 0x00, 0x00, 0x02, 0x00,  // bit 17: placement 54
                          0x67, 0xFE, 3, 4, 5};
    World().messages.clear();
    ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record));
    EXPECT_EQ(u"keep", std::u16string(PrGetString(1)));
    PrWindow w;
    PrGetWindow(54, &w);
    EXPECT_TRUE(SameWindow(Window(PR_WINDOW_SHOWN | PR_WINDOW_LEFT | PR_WINDOW_BOTTOM, -2, 4, 1, 9), w));
    EXPECT_EQ(1u, World().Count(PR_MSG_WINDOW_CHANGED));
    for (const PrSaveState& s : g_pr.save) EXPECT_FALSE(s.saveScheduled);
    EXPECT_TRUE(World().timers.empty());
}

TEST_F(PrRecordTest, AccountUpgradesFromOlderVersions) {
    // Version 1: 'f' with one word of values (bit 4 set: bit 6 inverts to set) and a key pair.
    const Bytes v1 = {1, 0, 'f', 0x10, 0x00, 'k', 1, 5, 77};
    Array<u8> out;
    ASSERT_EQ(8u, PrUpgradeRecord(PR_STORE_ACCOUNT, static_cast<u32>(v1.size()), v1.data(), &out));
    const Bytes expected = {8, 0, 'f', 5, 0, 2, 0x78, 0x00, 0x50, 0x00, 'k', 3, 0, 1, 5, 77};
    EXPECT_EQ(expected, Bytes(out.begin(), out.end()));
    ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, v1));
    EXPECT_EQ(0, PrGetFlag(23));  // bit 3
    EXPECT_EQ(1, PrGetFlag(47));  // bit 4
    EXPECT_EQ(77u, PrGetKeyMap()[5]);

    // Version 3 placements: 44-72 lose their shown bit
    // (placement 44 has record bit 47 and is shown by default, 73 has bit 84 and is not).
    Bytes v3 = {3, 0, 'w', 12};
    v3.resize(4 + 12);
    v3[4 + 47 / 8] |= 1 << (47 % 8);
    v3[4 + 84 / 8] |= 1 << (84 % 8);
    for (int i = 0; i < 2; ++i) v3.insert(v3.end(), {0x61, 10, 20, 5, 6});
    ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, v3));
    EXPECT_FALSE(PrIsWindowShown(44));
    EXPECT_TRUE(PrIsWindowShown(73));

    const struct {
        Bytes record;
        bool applied;
    } refused[] = {
        {{0, 0}, false},                  // version 0 was never used
        {{1, 0, 'z', 0, 0}, false},       // only 'f' and 'k' existed
        {{2, 0, 'f', 1, 0, 2}, false},    // cut short
        {{3, 0, 'w', 4, 1, 0, 0, 0}, false},  // entry missing
    };
    for (const auto& c : refused) {
        PrTestInstall();
        PrStartup();
        EXPECT_EQ(c.applied, Parse(PR_STORE_ACCOUNT, c.record));
    }
}

TEST_F(PrRecordTest, ArrivingVersionResetsThePlacementsOfItsLayoutChange) {
    const struct {
        u16 version;
        std::vector<u32> reset;
    } cases[] = {{4, {17, 55}}, {5, {6}}, {6, {72}}, {7, {54}}, {8, {}}};
    const u32 watched[] = {6, 17, 54, 55, 72};
    const PrWindow moved = Window(PR_WINDOW_SHOWN | PR_WINDOW_TOP, 5, 6, 7, 8);
    for (const auto& c : cases) {
        PrTestInstall();
        PrStartup();
        for (u32 id : watched) PrApplyWindow(id, &moved, false);
        const Bytes record = {static_cast<u8>(c.version), 0, 'k', 1, 0, 0};
        ASSERT_TRUE(Parse(PR_STORE_ACCOUNT, record)) << c.version;
        for (u32 id : watched) {
            const bool reset = std::find(c.reset.begin(), c.reset.end(), id) != c.reset.end();
            PrWindow w;
            PrGetWindow(id, &w);
            EXPECT_TRUE(SameWindow(reset ? DefaultWindow(id) : moved, w)) << c.version << " " << id;
        }
    }
    // A damaged record resets nothing.
    PrTestInstall();
    PrStartup();
    PrApplyWindow(17, &moved, false);
    EXPECT_FALSE(Parse(PR_STORE_ACCOUNT, Bytes{4, 0, 'k', 1, 0, 1, 200, 1}));
    EXPECT_FALSE(PrIsWindowDefault(17));
}

TEST_F(PrRecordTest, CharacterUpgradesFromVersionTwo) {
    // Flags byte 0x05 and two key pairs: bits 0 and 2 move to 3 and 5, and the pairs are dropped.
    const Bytes v2 = {2, 0, 0x05, 1, 2, 3, 4};
    Array<u8> out;
    ASSERT_EQ(5u, PrUpgradeRecord(PR_STORE_CHARACTER, static_cast<u32>(v2.size()), v2.data(), &out));
    EXPECT_EQ((Bytes{5, 0, 'f', 5, 0, 2, 0x28, 0x00, 0x28, 0x00}), Bytes(out.begin(), out.end()));
    EXPECT_TRUE(Parse(PR_STORE_CHARACTER, v2));

    // Version 4 placement sections (an id byte before each entry) are dropped.
    const Bytes v4 = {4, 0, 'w', 2, 9, 0x61, 1, 2, 3, 4, 8, 0x01, 1, 0, 2, 0, 3, 0, 4, 0, 'f', 0x40, 0, 0x40, 0};
    ASSERT_EQ(5u, PrUpgradeRecord(PR_STORE_CHARACTER, static_cast<u32>(v4.size()), v4.data(), &out));
    EXPECT_EQ((Bytes{5, 0, 'f', 5, 0, 2, 0x40, 0x00, 0x40, 0x00}), Bytes(out.begin(), out.end()));
    PrApplyFlag(48, 0, false);  // record bit 6
    EXPECT_TRUE(Parse(PR_STORE_CHARACTER, v4));
    EXPECT_EQ(1, PrGetFlag(48));

    const Bytes refused[] = {
        {0, 0},                          // versions 0 and 1 were never used
        {1, 0, 1},
        {2, 0},                          // no flags byte
        {2, 0, 1, 5},                    // half a pair
        {3, 0, 's', 0},                  // only 'f' and 'k' existed
        {4, 0, 'w', 1, 9, 0x01, 1, 0},   // entry cut short
        {6, 0},                          // newer
    };
    for (const Bytes& r : refused) EXPECT_FALSE(Parse(PR_STORE_CHARACTER, r)) << int(r[0]);
    EXPECT_FALSE(PrParseRecord(PR_STORE_CHARACTER, 0, nullptr));
}

TEST_F(PrRecordTest, CharacterRecordReadsItsKeyMapButKeepsNone) {
    World().keyMaps.clear();
    ASSERT_TRUE(Parse(PR_STORE_CHARACTER, Bytes{5, 0, 'k', 3, 0, 1, 5, 99}));
    EXPECT_EQ(38u, PrGetKeyMap()[5]);
    EXPECT_TRUE(World().keyMaps.empty());
}

TEST_F(PrRecordTest, LoadersHandTheKeyMapOverWhateverTheOutcome) {
    World().keyMaps.clear();
    const Bytes newer = {9, 0, 'k', 3, 0, 1, 5, 99};
    PrLoadAccountData(static_cast<u32>(newer.size()), newer.data());
    PrLoadAccountData(0, nullptr);
    ASSERT_EQ(2u, World().keyMaps.size());
    EXPECT_EQ(38u, World().keyMaps[1][5]);
    const Bytes v8 = {8, 0, 'k', 3, 0, 1, 5, 99};
    PrLoadAccountData(static_cast<u32>(v8.size()), v8.data());
    ASSERT_LT(2u, World().keyMaps.size());
    EXPECT_EQ(99u, World().keyMaps.back()[5]);

    // Flag 48 (record bit 6) present and clear.
    const Bytes character = {5, 0, 'f', 3, 0, 1, 0x40, 0x00};
    ASSERT_EQ(1, PrGetFlag(48));
    PrLoadCharacterData(static_cast<u32>(character.size()), character.data());
    EXPECT_EQ(0, PrGetFlag(48));
}

TEST_F(PrRecordTest, ZeroCountWithARecordIsAFailedCheck) {
    ExeTestDataDir();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u8 record[2] = {8, 0};
    EXPECT_EXIT(PrLoadAccountData(0, record), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(PrLoadCharacterData(0, record), testing::ExitedWithCode(1), "");
}

TEST_F(PrRecordTest, CutAndScrambledRecordsOfEveryVersionStayInsideTheRecord) {
    // Real records of both stores, cut at every length and with bytes changed, under every version
    // number: each parse ends (applied, partly applied or refused) without reading past the end.
    for (u32 i = 0; i < PR_WINDOW_COUNT; ++i) {
        const PrWindow w = {(i % 3 == 0 ? PR_WINDOW_SHOWN : 0u) | PR_WINDOW_RIGHT, float(i), 3, float(i * 300), 4};
        PrApplyWindow(i, &w, false);
    }
    PrApplyString(1, u"1,2,3", false);
    const Bytes sources[] = {BuildAccount(), (PrBuildRecord(PR_STORE_CHARACTER), World().characterRecords.back())};
    std::mt19937 rng(7);
    for (u32 store = 0; store < 2; ++store) {
        const Bytes& full = sources[store];
        for (u16 version = 0; version <= 9; ++version) {
            for (size_t cut = 0; cut <= full.size(); cut += 1 + cut / 16) {
                Bytes b(full.begin(), full.begin() + cut);
                if (b.size() >= 2) LeWrite16(b.data(), version);
                for (int flips = 0; flips < 3 && !b.empty(); ++flips) {
                    Bytes scrambled = b;
                    if (flips) scrambled[rng() % scrambled.size()] = static_cast<u8>(rng());
                    if (scrambled.size() >= 2) LeWrite16(scrambled.data(), version);
                    Parse(store, scrambled);
                }
            }
        }
    }
    // What was applied still builds records within their limits.
    EXPECT_LE(BuildAccount().size(), PR_ACCOUNT_RECORD_LIMIT);
}
