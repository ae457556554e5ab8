#include <gtest/gtest.h>

#include "Base/rtl/Str.h"
#include "Text/ConstFixup.h"

namespace {
constexpr u32 EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5, PL = 9;
}

TEST(ConstFixup, FindMatchesLanguageAndPositionAmongEqualKeys) {
    struct Case {
        u32 key, language, position;
        bool found;
        u32 wantLanguage, wantKind, wantPosition;
    } cases[] = {
        // Four records share the "s" ending; each language finds its own, not the first.
        {CONST_FIXUP_ENDING_S, FR, 0, true, FR, CONST_FIXUP_KIND_PLURAL, 0},
        {CONST_FIXUP_ENDING_S, DE, 0, true, DE, CONST_FIXUP_KIND_PLURAL, 0},
        {CONST_FIXUP_ENDING_S, ES, 2, true, ES, CONST_FIXUP_KIND_PLURAL, 0},
        {CONST_FIXUP_ENDING_S, IT, 0, false, 0, 0, 0},
        {CONST_FIXUP_ENDING_S, EN, 1, false, 0, 0, 0},
        // One hash, two meanings: the German ending after a word, the neuter property elsewhere.
        {CONST_FIXUP_NEUTER, DE, 0, true, DE, CONST_FIXUP_KIND_PLURAL, 0},
        {CONST_FIXUP_NEUTER, DE, 1, true, CONST_FIXUP_LANGUAGE_ANY, CONST_FIXUP_KIND_PROPERTY, 1},
        {CONST_FIXUP_NEUTER, EN, 0, false, 0, 0, 0},
        // "Any" on either side matches.
        {CONST_FIXUP_SEP, PL, 1, true, CONST_FIXUP_LANGUAGE_ANY, CONST_FIXUP_KIND_CHAR, 2},
        {CONST_FIXUP_INDEF, CONST_FIXUP_LANGUAGE_ANY, 0, true, ES, CONST_FIXUP_KIND_ARTICLE, 2},
        {CONST_FIXUP_INDEF, IT, 0, true, IT, CONST_FIXUP_KIND_ARTICLE, 2},
        {CONST_FIXUP_KO_I, KO, 0, true, KO, CONST_FIXUP_KIND_PARTICLE, 2},
        {CONST_FIXUP_KO_I, EN, 0, false, 0, 0, 0},
        // Ends of the table and keys between records.
        {CONST_FIXUP_NOT_FEMALE, EN, 1, true, CONST_FIXUP_LANGUAGE_ANY, CONST_FIXUP_KIND_PROPERTY, 1},
        {CONST_FIXUP_FR_ENDING_X, FR, 0, true, FR, CONST_FIXUP_KIND_PLURAL, 0},
        {0, EN, 2, false, 0, 0, 0},
        {0x33A5EAC3, FR, 0, false, 0, 0, 0},
        {0xFFFFFFFF, CONST_FIXUP_LANGUAGE_ANY, 2, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ConstFixup* f = ConstFixupFind(c.key, c.language, c.position);
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.key << std::dec << " lang " << c.language << " pos " << c.position);
        ASSERT_EQ(c.found, f != nullptr);
        if (!f) continue;
        EXPECT_EQ(c.key, f->key);
        EXPECT_EQ(c.wantLanguage, f->language);
        EXPECT_EQ(c.wantKind, f->kind);
        EXPECT_EQ(c.wantPosition, f->position);
    }
}

TEST(ConstFixup, TableIsSortedAndEveryRecordIsFound) {
    const ConstFixup* t = ConstFixupGetTable();
    u32 perLanguage[19] = {};
    for (u32 i = 0; i < CONST_FIXUP_COUNT; ++i) {
        if (i) {
            EXPECT_LE(t[i - 1].key, t[i].key);
        }
        ASSERT_LE(t[i].language, CONST_FIXUP_LANGUAGE_ANY);
        EXPECT_LE(t[i].kind, 6u);
        ++perLanguage[t[i].language];
        // Each record is the answer to its own language and position.
        const ConstFixup* f = ConstFixupFind(t[i].key, t[i].language, t[i].position);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(t[i].key, f->key);
    }
    const u32 want[][2] = {
        {EN, 3}, {KO, 5}, {FR, 5}, {DE, 13}, {IT, 7}, {ES, 4}, {CONST_FIXUP_LANGUAGE_ANY, 22}};
    for (const auto& w : want) EXPECT_EQ(w[1], perLanguage[w[0]]) << "language " << w[0];
}

TEST(ConstFixup, NumberTagNamesHashToTheirRecords) {
    // The number formatter writes these names; the rules find them only by hash.
    EXPECT_EQ(u32(CONST_FIXUP_SEP), StrHashI(u"sep"));
    EXPECT_EQ(u32(CONST_FIXUP_PLUR), StrHashI(u"plur"));
    EXPECT_EQ(u32(CONST_FIXUP_SING), StrHashI(u"sing"));
    EXPECT_EQ(u32(CONST_FIXUP_SEP), StrHashI(u"SEP"));
}
