// The player composite: the combination search and its logs, scales, appearance changes, costume
// masks, item components and their validation, and the visible items.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/tests/CpsTestSupport.h"
#include "Tools/ContentKit/CpsDataWriter.h"

namespace {

// Drives one player composite through the Composite functions and reads the outcome from its dirty
// masks, shown masks, item components and log lines. Tests of the combination search write record
// lists with CpsDataWriter, install them and ask which race, sex and profession fit. Tests of live
// changes call Player(), which makes its composite the current player, so that calls given a null
// handle act on it too. Installed tables, the current player and the rebuild list are shared by
// the whole process, so the fixture clears all three after each test.
constexpr u32 FACE_LIST_M = 11, HAIR_LIST_M = 13;

// Packs the word the way the composite unpacks it: sex in bit 0, height in bits 1 to 4, profession
// from bit 20 and race in the top two bits. Appearance(2, 1, 9) is 0x80900001. Masking the height
// lets a negative one pass as u32: -8 becomes 8, the four-bit two's complement form. The
// profession is not masked, so a value above 15 would spill into bit 24, which belongs to the hair
// style.
u32 Appearance(u32 race, u32 sex, u32 profession, u32 height = 0) {
    return race << 30 | profession << 20 | (height & 0xF) << 1 | sex;
}

// Every list that a combination needs, for one race and profession, with records of both sexes.
void Assets(CpsDataWriter* w, u32 race, u32 profession) {
    // The file numbers stay distinct for professions below 16: race 0 with profession 9 gives
    // 0x1090 and 0x1091, and race 1 starts at 0x1100.
    const u32 file = 0x1000 + race * 0x100 + profession * 0x10;
    // Word 1 is the male geometry and word 6, five further on, the female one. A record with only
    // one of them fits only that sex.
    CpsTestAssets(w, race, profession, {{1, file}, {6, file + 1}});
}

class CpsPlayerTest : public testing::Test {
protected:
    // The player goes first, so that no component still holds a composite id when the tables are
    // cleared.
    void TearDown() override {
        Drop();
        CompositeDataClear();
    }
    // Unsets the current player before closing its handle, so that a call with a null handle
    // cannot reach a closed composite. The rebuild list is emptied because a changed player queues
    // itself there, and an entry must not carry over into the next case. m_player keeps its old
    // value, so it may be used again only after Player() has replaced it.
    void Drop() {
        CompositeSetPlayer(nullptr);
        if (m_handle) HandleClose(m_handle);
        m_handle = nullptr;
        CompositeRebuildList().clear();
    }
    // The player composite, of the profession and without a model, its dirty masks cleared.
    CICompositePlayer* Player(u32 profession, u32 sex = 0) {
        Drop();
        m_player = new CICompositePlayer(0, 1, Appearance(0, sex, profession));
        // No combination search runs here, so the profession and sex it would have settled are set
        // by hand. They must agree with the appearance word, against which later changes are
        // compared.
        m_player->m_profession = profession;
        m_player->m_sex = sex;
        m_handle = CompositeHandleCreate(m_player);
        CompositeSetPlayer(m_handle);
        // The tests compare these masks exactly, so whatever creation marked has to go first.
        m_player->m_geometryDirty = m_player->m_textureDirty = 0;
        return m_player;
    }
    // Its constructor installs the item lookup and its destructor removes it again. As a member it
    // lives until after TearDown, so the lookup is still there while the player is dropped.
    CpsTestItems m_items;
    CICompositePlayer* m_player = nullptr;
    HComposite m_handle = nullptr;
};

// The sixteen heights from -8 to 7 make fifteen equal steps between a smallest and a largest
// scale. For profession 3, male, height 0 is eight steps up: 0.87 + 8 * 0.16 / 15, about 0.955.
// Profession 99 is past the table and expects 1.08 at height 7, as profession 0 does.
TEST(CpsPlayerScaleTest, TheProfessionSexAndHeightGiveTheScale) {
    struct Case {
        u32 profession, female;
        i32 height;
        float scale;
    } cases[] = {{1, 1, -8, 0.91f},
                 {1, 1, 7, 1.07f},
                 {0, 0, -8, 0.92f},
                 {0, 0, 7, 1.08f},
                 {3, 0, 0, 0.87f + 8 * 0.16f / 15},
                 {10, 1, -8, 0.86f},
                 {99, 0, 7, 1.08f}};
    for (const Case& c : cases)
        EXPECT_NEAR(CompositePlayerScale(c.profession, c.female, c.height), c.scale, 1e-5f) << c.profession;
}

// Shifting the raw value left by one puts it in bits 1 to 4, past the sex bit. Raw 7 is the
// largest positive height, and from raw 8 on the value turns negative: 8 reads as -8 and 15 as -1.
TEST(CpsPlayerScaleTest, TheAppearanceWordHoldsAFourBitSignedHeight) {
    struct Case {
        u32 raw;
        i32 height;
    } cases[] = {{0, 0}, {7, 7}, {8, -8}, {15, -1}};
    for (const Case& c : cases) EXPECT_EQ(CompositeAppearanceHeight(c.raw << 1), c.height) << c.raw;
    // Race 2 sets the top bit of the word, so this also shows that the field comes out unsigned.
    EXPECT_EQ(CompositeAppearanceField(CPS_APP_RACE, Appearance(2, 1, 9)), 2u);
    EXPECT_EQ(CompositeAppearanceField(CPS_APP_SEX, Appearance(2, 1, 9)), 1u);
    EXPECT_EQ(CompositeAppearanceField(CPS_APP_PROFESSION, Appearance(2, 1, 9)), 9u);
}

// Only race 0 has lists, so a search from race 2, the last one, wraps round to it. The three
// arguments are read as the wish and overwritten with the find, which is why the second call below
// starts from a combination that fits.
TEST_F(CpsPlayerTest, AMissingRaceIsSubstitutedByTheNextRaceOfTheSameSexAndProfession) {
    CpsDataWriter w(3);
    Assets(&w, 0, 9);
    ASSERT_TRUE(w.Install());
    LogCapture log;
    u32 race = 2, sex = 1, profession = 9;
    ASSERT_TRUE(CompositeFindCombination(&race, &sex, &profession, 0));
    EXPECT_EQ((std::vector<u32>{race, sex, profession}), (std::vector<u32>{0, 1, 9}));
    EXPECT_EQ(log.Take(),
              u"1 Composite: Missing skeleton [race 2, sex 1, profession 9]\n"
              u"1 Composite: Substituting [race 0, sex 1, profession 9]\n");
    // A fitting combination is taken as it is, without a line.
    ASSERT_TRUE(CompositeFindCombination(&race, &sex, &profession, 0));
    EXPECT_EQ(log.Take(), u"");
}

// Each case installs only the lists it names and starts the search elsewhere. In the third, no
// race has profession 4 for either sex, so the search moves on to profession 5 and comes back to
// its starting race 1.
TEST_F(CpsPlayerTest, TheSearchGoesRoundTheRacesThenTheSexesThenTheProfessions) {
    struct Case {
        std::vector<std::array<u32, 2>> assets;  // race, profession
        u32 race, sex, profession;
        std::vector<u32> found;
    } cases[] = {
        {{{1, 4}}, 0, 0, 4, {1, 0, 4}},
        {{{2, 4}}, 0, 1, 4, {2, 1, 4}},
        // Race 1 of profession 5 borrows race 0's lists.
        {{{0, 5}}, 1, 0, 4, {1, 0, 5}},
        // Profession 10 wraps round to profession 0.
        {{{0, 0}}, 0, 0, 10, {0, 0, 0}},
        // Values past the tables start the search at race 0 and profession 0.
        {{{0, 0}}, 3, 0, 12, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CpsDataWriter w(3);
        for (const auto& a : c.assets) Assets(&w, a[0], a[1]);
        ASSERT_TRUE(w.Install());
        // The search writes its find through these pointers, so the case's own values are copied.
        u32 race = c.race, sex = c.sex, profession = c.profession;
        ASSERT_TRUE(CompositeFindCombination(&race, &sex, &profession, 0)) << c.profession;
        EXPECT_EQ((std::vector<u32>{race, sex, profession}), c.found) << c.profession;
        CompositeDataClear();
    }
}

// Starts from a complete set of lists and empties one at a time. Lists 11 and 13 are the face and
// hair lists read for sex 0, the sex asked for here. CpsTestAssets never writes list 2, which is
// why the creation flag for the second skeleton list must fail at the end.
TEST_F(CpsPlayerTest, EachMissingPieceIsNamedAsTheReason) {
    struct Case {
        u32 dropList;
        const char16_t* reason;
    } cases[] = {{1, u"Missing skeleton"},
                 {FACE_LIST_M, u"Missing face"},
                 {HAIR_LIST_M, u"Missing hair"},
                 {3, u"Missing base composite"},
                 {6, u"Missing base composite"}};
    for (const Case& c : cases) {
        CpsDataWriter w(1);
        Assets(&w, 0, 2);
        // A second call for the same list number takes the place of the records Assets put there,
        // leaving the list present but empty.
        w.List(0, 2, c.dropList, {});
        ASSERT_TRUE(w.Install());
        const char16_t* reason = CompositeCombinationFails(0, 0, 2, 0);
        ASSERT_NE(reason, nullptr) << c.dropList;
        EXPECT_EQ(std::u16string(reason), std::u16string(c.reason)) << c.dropList;
        CompositeDataClear();
    }
    // A base record without the sex's geometry.
    CpsDataWriter w(1);
    Assets(&w, 0, 2);
    // This base record has word 1 and no word 6. Sex 0 therefore finds geometry 77 and fits, while
    // sex 1 finds the record but no geometry in it.
    w.List(0, 2, 4, {u16(w.Record(4, 2, {{1, 77}}))});
    ASSERT_TRUE(w.Install());
    EXPECT_EQ(CompositeCombinationFails(0, 0, 2, 0), nullptr);
    EXPECT_EQ(std::u16string(CompositeCombinationFails(0, 1, 2, 0)), u"Missing base geometry");
    // The second skeleton list is asked for with creation flag 1.
    EXPECT_EQ(std::u16string(CompositeCombinationFails(0, 0, 2, CPS_PLAYER_SKELETON_LIST_2)),
              u"Missing skeleton");
}

// Creation still returns a handle, which the caller must close. The model pointer starts as a
// non-null dummy and the scale as 0, so the values checked must have been written by the call. The
// scale is a plain 1, not the 0.955 or so that profession 3 would have at height 0.
TEST_F(CpsPlayerTest, WithoutAnyAssetsTheCompositeHasNoModel) {
    LogCapture log;
    HModel model = reinterpret_cast<HModel>(1);
    float scale = 0;
    HCompositePlayer h = CompositePlayerCreate(0, 1, Appearance(1, 0, 3), nullptr, &model, &scale);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(model, nullptr);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_NE(log.All().find(u"2 Failed to find any composite assets\n"), std::u16string::npos);
    EXPECT_NE(log.All().find(u"1 Composite: Missing skeleton [race 1, sex 0, profession 3]\n"),
              std::u16string::npos);
    EXPECT_EQ(CompositeGetModel(h), nullptr);
    HandleClose(h);
}

// Bits 0 to 2 stand for the first three components, in one mask for the base parts and another for
// the items. File 2801 clears all three in both and marks their geometry and textures dirty, and
// emptying the slot brings them back.
TEST_F(CpsPlayerTest, AHoodInSlotSevenHidesFaceAndHairOfBothKindsUntilItGoes) {
    Player(1);
    CpsTestItems::Item(50, 2801, 0, CPS_SLOT_COMPOSITE_ITEM);
    CpsTestItems::Item(51, 2900, 0, CPS_SLOT_COMPOSITE_ITEM);
    CompositeSetSlot(m_handle, 7, 50, 0);
    EXPECT_EQ(m_player->m_baseShown & 0x7, 0);
    EXPECT_EQ(m_player->m_itemsShown & 0x7, 0);
    EXPECT_EQ(m_player->m_geometryDirty, 0x7);
    EXPECT_EQ(m_player->m_textureDirty, 0x7);
    CompositeSetSlot(m_handle, 7, 0, 0);
    EXPECT_EQ(m_player->m_baseShown, CPS_ALL_COMPONENTS);
    EXPECT_EQ(m_player->m_itemsShown, CPS_ALL_COMPONENTS);
    // Any other costume shows them.
    CompositeSetPartMasks(m_handle, 0, 7, 0, 7);
    CompositeSetSlot(m_handle, 7, 51, 0);
    EXPECT_EQ(m_player->m_baseShown, CPS_ALL_COMPONENTS);
}

// These files hide component 0 alone. File 2785 is the counterexample: it lies between two hiding
// files, 2784 and 2795, so the files must be matched one by one and not as a range.
TEST_F(CpsPlayerTest, FaceCostumesInSlotEightHideTheFace) {
    Player(1);
    for (u32 file : {2784u, 2795u, 2804u, 3548u, 3668u, 2785u}) {
        // Item 60 is described anew on each turn. The slot is emptied at the end of the turn, so
        // setting the same item id again is a real change.
        CpsTestItems::Item(60, file, 0, CPS_SLOT_COMPOSITE_ITEM);
        CompositeSetSlot(m_handle, 8, 60, 0);
        const bool hides = file != 2785;
        EXPECT_EQ(m_player->m_baseShown & 0x1, hides ? 0 : 1) << file;
        EXPECT_EQ(m_player->m_itemsShown & 0x1, hides ? 0 : 1) << file;
        CompositeSetSlot(m_handle, 8, 0, 0);
        EXPECT_EQ(m_player->m_baseShown, CPS_ALL_COMPONENTS) << file;
    }
    // Removing the face costume keeps a hood's hiding.
    CpsTestItems::Item(50, 2801, 0, CPS_SLOT_COMPOSITE_ITEM);
    CpsTestItems::Item(60, 2784, 0, CPS_SLOT_COMPOSITE_ITEM);
    CompositeSetSlot(m_handle, 7, 50, 0);
    CompositeSetSlot(m_handle, 8, 60, 0);
    // Component 0 is hidden by both costumes here. Taking one away must not simply set its bit
    // again, since the other still hides it: the hood alone leaves 0 in the low three bits, the
    // face costume alone 0x6.
    CompositeSetSlot(m_handle, 8, 0, 0);
    EXPECT_EQ(m_player->m_baseShown & 0x7, 0);
    // Removing the hood keeps the face costume's hiding.
    CompositeSetSlot(m_handle, 8, 60, 0);
    CompositeSetSlot(m_handle, 7, 0, 0);
    EXPECT_EQ(m_player->m_baseShown & 0x7, 0x6);
}

// The hair colour starts at bit 10. The first call passes the unchanged word and must leave
// nothing dirty, so the 0x5 after the second, bits 0 and 2, comes from the colour alone. The
// change also queues the player for a rebuild.
TEST_F(CpsPlayerTest, AHairColourChangeDirtiesOnlyTheFaceAndHairTextures) {
    Player(1);
    const u32 before = m_player->m_appearance;
    float scale = 0;
    EXPECT_EQ(CompositeUpdateAppearance(nullptr, before, &scale), 1u);
    EXPECT_EQ(m_player->m_textureDirty, 0);
    EXPECT_EQ(CompositeUpdateAppearance(nullptr, before | 3u << 10, &scale), 1u);
    EXPECT_EQ(m_player->m_textureDirty, 0x5);
    EXPECT_EQ(m_player->m_geometryDirty, 0);
    EXPECT_TRUE(m_player->IsQueued());
}

// Flipping one bit with exclusive or changes the chosen field whatever it held before: bit 20
// turns profession 2 into 3. A result of 0 means that this composite cannot take the change, and
// its dirty masks then stay untouched.
TEST_F(CpsPlayerTest, AppearanceChangesDirtyWhatTheyTouchOrAskForANewComposite) {
    struct Case {
        u32 bits;
        u32 result;
        u16 texture, geometry;
    } cases[] = {
        {1u << 15, 1, 0x1, 0x1},  // face
        {1u << 24, 1, 0x4, 0x4},  // hair style
        {1u << 5, 1, 0xFF, 0},    // skin colour: every texture, the face coloured again
        {1u << 20, 0, 0, 0},      // profession
        {1u << 30, 0, 0, 0},      // race
        {1u, 0, 0, 0},            // sex
    };
    for (const Case& c : cases) {
        // An accepted appearance stays with the player, so each case needs a fresh one to start
        // from the same word with empty masks.
        Player(2);
        float scale = 0;
        EXPECT_EQ(CompositeUpdateAppearance(m_handle, m_player->m_appearance ^ c.bits, &scale), c.result)
            << c.bits;
        EXPECT_EQ(m_player->m_textureDirty, c.texture) << c.bits;
        EXPECT_EQ(m_player->m_geometryDirty, c.geometry) << c.bits;
    }
}

TEST_F(CpsPlayerTest, AHeightChangeReportsTheNewScale) {
    Player(1, 1);
    float scale = 0;
    EXPECT_EQ(CompositeUpdateAppearance(nullptr, Appearance(0, 1, 1, 7), &scale), 1u);
    EXPECT_NEAR(scale, 1.07f, 1e-5f);
    EXPECT_EQ(CompositeUpdateAppearance(nullptr, Appearance(0, 1, 1, u32(-8)), &scale), 1u);
    EXPECT_NEAR(scale, 0.91f, 1e-5f);
}

// The slots are read in the order 4, 2, 6, so file 702 comes before 701. Word 0 is the appearance
// and word 1 the count, followed by three groups of five: files, the values given to
// CompositeSetSlot, and dye bytes. The 9 is item 71's dye byte, while the item in slot 6 reports
// 43 although its own byte is 0.
TEST_F(CpsPlayerTest, VisibleItemsFollowTheBodySlotsInTheirOrder) {
    Player(1);
    CpsTestItems::Item(70, 701, 0, CPS_SLOT_COMPOSITE_ITEM);
    CpsTestItems::Item(71, 702, 0, CPS_SLOT_COMPOSITE_ITEM, 9);
    CpsTestItems::Item(72, 703, 0, CPS_SLOT_COMPOSITE_ITEM);
    CpsTestItems::Item(73, 704, 5);  // a linked item is not listed
    CompositeSetSlot(m_handle, 2, 70, 0);
    CompositeSetSlot(m_handle, 4, 71, 0x55);
    CompositeSetSlot(m_handle, 6, 72, 0x66);
    CompositeSetSlot(m_handle, 0, 73, 0);
    u32 list[CPS_VISIBLE_ITEM_WORDS] = {};
    EXPECT_EQ(CompositeGetVisibleItems(nullptr, list), 1u);
    EXPECT_EQ(std::vector<u32>(list, list + CPS_VISIBLE_ITEM_WORDS),
              (std::vector<u32>{m_player->m_appearance, 3, 702, 701, 703, 0, 0, 0x55, 0, 0x66, 0, 0, 9, 0, 43,
                                0, 0}));
}

// The writer numbers records from 1 in the order they are made, and the expected log lines quote
// those numbers, so the four records must keep their order. Types 0 and 25 have no component to go
// into, and id 0 is refused with a line of its own.
TEST_F(CpsPlayerTest, ItemsOfAnotherProfessionOrForDevelopmentAreRefused) {
    CpsDataWriter w(1);
    const u32 other = w.Record(14, 3, {{1, 90}});
    const u32 dev = w.Record(14, 1, {{1, 91}}, CPS_HDR_DEVELOPMENT);
    const u32 none = w.Record(0, 1, {{1, 92}});
    const u32 beyond = w.Record(25, 1, {{1, 93}});
    ASSERT_TRUE(w.Install());
    Player(1);
    LogCapture log;
    for (u32 id : {other, dev, none, beyond}) EXPECT_FALSE(CompositeSetItem(nullptr, id, 0, 0)) << id;
    EXPECT_FALSE(CompositeSetItem(nullptr, 0, 0, 0));
    EXPECT_EQ(log.Take(),
              u"2 Composite item 1 is not compatible with character profession 1\n"
              u"2 Composite::ValidateComposite(): Composite item 2 marked with DEV flag used in LIVE build\n"
              u"2 CICompositePlayer::SetItem(): Undefined component for composite item 3.\n"
              u"2 CICompositePlayer::SetItem(): Undefined component for composite item 4.\n"
              u"2 CompositeSetItem(): composite id 0\n");
    for (const CompositeComponent& c : m_player->m_items) EXPECT_FALSE(c.IsSet());
}

// The component follows from the record's type, not from the order of the calls. Components 1, 2
// and 6 give the geometry mask 2 + 4 + 64 = 0x46.
TEST_F(CpsPlayerTest, ItemsFillTheirTypesComponentAndRemovingHairAlsoClearsComponentOne) {
    CpsDataWriter w(1);
    const u32 hair = w.Record(17, 1, {{1, 80}});   // component 2
    const u32 hat = w.Record(19, 1, {{1, 81}});    // component 1
    const u32 chest = w.Record(14, 1, {{1, 82}});  // component 6
    ASSERT_TRUE(w.Install());
    Player(1);
    for (u32 id : {hair, hat, chest}) EXPECT_TRUE(CompositeSetItem(nullptr, id, 0, 0)) << id;
    EXPECT_EQ(m_player->m_items[2].compositeId, hair);
    EXPECT_EQ(m_player->m_items[1].compositeId, hat);
    EXPECT_EQ(m_player->m_items[6].compositeId, chest);
    EXPECT_EQ(m_player->m_geometryDirty, 0x46);
    // Through a slot, removing the hair item clears both components.
    CpsTestItems::Item(90, hair, 0, CPS_SLOT_COMPOSITE_ITEM);
    // The hat in component 1 was set directly and never went through slot 3, yet it goes when the
    // hair item leaves that slot. The chest item stays.
    CompositeSetSlot(m_handle, 3, 90, 0);
    CompositeSetSlot(m_handle, 3, 0, 0);
    EXPECT_FALSE(m_player->m_items[2].IsSet());
    EXPECT_FALSE(m_player->m_items[1].IsSet());
    EXPECT_TRUE(m_player->m_items[6].IsSet());
    EXPECT_EQ(CompositeGetPartFlags(m_handle, 3), 0u);
}

// Word 11 holds geometry for the item itself and comes before the sexes' words, so the first
// record gives 82 and not 81. Without it the current player's sex decides, and a female reads word
// 6. A record with no geometry word, or of a type that is no item, gives 0 and a log line.
TEST_F(CpsPlayerTest, ItemGeometryIsTheItemWordElseTheSexesWord) {
    CpsDataWriter w(1);
    const u32 own = w.Record(14, 1, {{1, 80}, {6, 81}, {11, 82}});
    const u32 sexes = w.Record(14, 1, {{1, 83}, {6, 84}});
    const u32 bare = w.Record(14, 1, {{2, 85}});
    const u32 face = w.Record(10, 1, {{1, 86}});
    ASSERT_TRUE(w.Install());
    Player(1, 1);
    LogCapture log;
    EXPECT_EQ(CompositeGetItemGeometry(own), 82u);
    EXPECT_EQ(CompositeGetItemGeometry(sexes), 84u);
    EXPECT_EQ(CompositeGetItemGeometry(bare), 0u);
    EXPECT_EQ(CompositeGetItemGeometry(face), 0u);
    EXPECT_EQ(log.Take(),
              u"2 CICompositePlayer::GetCompositeGeometry(): Composite id 3 does not have a geometry file.\n"
              u"2 CICompositePlayer::GetCompositeGeometry(): Composite id 4 is not an item.\n");
}

}  // namespace
