// Composites with real models on the recording device: linked item models scaled to the character,
// both hands of a two-handed item, missing item files, dyed items without an armour texture, the
// player composite's model and scale, and monster models from files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/tests/CpsArchiveTest.h"
#include "Engine/AgentView/tests/CpsTestSupport.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelApi.h"

namespace {

constexpr float ORIGIN[3] = {0, 0, 0};
constexpr u32 BODY_FILE = 3000, SWORD_FILE = 3002, MISSING_FILE = 3003;
// Bound set 0 of the loaded body spans 72 units upwards.
constexpr float BOUND_HEIGHT = 72.0f;

class CpsModelTest : public CpsArchiveTest {
protected:
    CpsModelTest() : CpsArchiveTest("cpsmodel") {}
    // The base SetUp has to come first, since it opens the archive that the files are written to.
    // MISSING_FILE is deliberately not written.
    void SetUp() override {
        CpsArchiveTest::SetUp();
        Write(BODY_FILE, 0, CpsTestModelFile({0}));
        Write(SWORD_FILE, 0, CpsTestModelFile({0}));
    }
    // A base composite over the body model at the scale.
    HComposite Character(float scale) {
        // The body model is put straight into m_model, so no data file or skeleton lookup is
        // involved. Character(3) stands 3 * 72 = 216 units high, well above the usual range.
        auto* c = new CCompositeBase;
        c->m_model = ModelCreate(MdlTestIdName(BODY_FILE).c_str(), ORIGIN, 0, nullptr);
        ModelSetScale(c->m_model, scale);
        return Keep(CompositeHandleCreate(c));
    }
    // Returns 0 when the slot has no linked model, which no real scale equals. The model handle is
    // kept and gets closed in TearDown.
    float LinkedScale(HComposite h, u32 slot) {
        HModel linked = Keep(CompositeGetSlotModel(h, slot));
        return linked ? ModelGetScale(linked) : 0.0f;
    }

    CpsTestItems m_items;
};

TEST_F(CpsModelTest, LinkedItemsFollowTheCharactersHeight) {
    CpsTestItems::Item(10, SWORD_FILE, 5);
    struct Case {
        float height, scale;
    } cases[] = {{100, 1.2f}, {40, 0.8f}, {60, 1.0f}};
    for (const Case& c : cases) {
        // The wanted height over the 72 units of the body gives the scale: 100 / 72 is about 1.39.
        HComposite h = Character(c.height / BOUND_HEIGHT);
        float bounds[3] = {};
        ModelGetBounds(CompositeFromHandle(h)->m_model, 0, bounds);
        // Model bounds do not contain the model's scale, they stay at 72 after ModelSetScale. The
        // character's height is therefore the span times the scale, and the cases rest on this.
        ASSERT_FLOAT_EQ(bounds[1] - bounds[2], BOUND_HEIGHT);
        CompositeSetSlot(h, 0, 10, 0);
        CompositeUpdateAll();
        EXPECT_FLOAT_EQ(LinkedScale(h, 0), c.scale) << c.height;
        // A single update has to finish the work. A composite that stayed queued would be rebuilt
        // again on the next update.
        EXPECT_TRUE(CompositeRebuildList().empty());
    }
}

TEST_F(CpsModelTest, ATwoHandedItemLinksAModelAtBothHandsAndItsRemovalUnlinksBoth) {
    CpsTestItems::Item(11, SWORD_FILE, 32);
    HComposite h = Character(3);
    CompositeSetSlot(h, 0, 11, 0);
    CompositeUpdateAll();
    CCompositeBase* c = CompositeFromHandle(h);
    EXPECT_NE(c->m_linked[0], nullptr);
    EXPECT_NE(c->m_linked[1], nullptr);
    // Each hand needs a model of its own, as one model cannot stand at two positions.
    EXPECT_NE(c->m_linked[0], c->m_linked[1]);
    CompositeSetSlot(h, 0, 0, 0);
    // Emptying the slot marks both positions dirty, and the update then unlinks the models.
    CompositeUpdateAll();
    EXPECT_EQ(c->m_linked[0], nullptr);
    EXPECT_EQ(c->m_linked[1], nullptr);
    EXPECT_EQ(CompositeGetSlotModel(h, 0), nullptr);
}

// Type 24 takes position 3, so the composite is queued like any other. The missing file must not
// keep it in the queue, or each update would try the file again.
TEST_F(CpsModelTest, AnItemWhoseFileIsNotInTheArchiveLinksNothing) {
    CpsTestItems::Item(12, MISSING_FILE, 24);
    HComposite h = Character(3);
    CompositeSetSlot(h, 2, 12, 0);
    CompositeUpdateAll();
    EXPECT_EQ(CompositeGetSlotModel(h, 2), nullptr);
    EXPECT_TRUE(CompositeRebuildList().empty());
}

TEST_F(CpsModelTest, ADyedItemWithoutAnArmourTextureKeepsItsColoursAndSaysSo) {
    CpsTestItems::Item(13, SWORD_FILE, 16);
    HComposite h = Character(3);
    LogCapture log;
    CompositeSetSlot(h, 1, 13, 0x22);
    CompositeUpdateAll();
    // The missing armour texture costs the dye only. The model is still linked, with a scale other
    // than 0.
    EXPECT_NE(LinkedScale(h, 1), 0.0f);
    // Searches the whole log instead of comparing it, because the model module may write lines of
    // its own.
    EXPECT_NE(log.All().find(
                  u"2 Linked item specifies a custom color but uses a model file bbathat does not define "
                  u"an armor texture.\n"),
              std::u16string::npos)
        << std::string(log.All().begin(), log.All().end());
}

TEST_F(CpsModelTest, APlayerCompositeTakesItsSkeletonAndTheScaleOfItsHeight) {
    CpsDataWriter w(1);
    CpsTestAssets(&w, 0, 1, {{1, BODY_FILE}, {6, BODY_FILE}});
    ASSERT_TRUE(w.Install());
    struct Case {
        u32 height;
        float scale;
    } cases[] = {{8, 0.91f}, {7, 1.07f}};
    for (const Case& c : cases) {
        HModel model = nullptr;
        float scale = 0;
        // The height index sits above the lowest bit, so index 8 adds 16. A larger index does not
        // mean a larger player: 8 gives 0.91 and 7 gives 1.07.
        const u32 appearance = 1u << 20 | c.height << 1 | 1u;
        HCompositePlayer h = Keep(CompositePlayerCreate(0, 1, appearance, ORIGIN, &model, &scale));
        ASSERT_NE(model, nullptr);
        Keep(model);
        EXPECT_NEAR(scale, c.scale, 1e-5f);
        EXPECT_NEAR(ModelGetScale(model), c.scale, 1e-5f);
        // No map is loaded: the environment slot holds the built-in cube.
        HGrTexture cube = nullptr, second = nullptr;
        // Both outputs are handles that the caller has to close. The second may stay null, which
        // is why it is checked before its close.
        ModelGetTexture(model, 3, &cube, &second);
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(GrTextureGetShape(GrTextureFromHandle(cube)), GR_TEX_SHAPE_CUBE);
        HandleClose(cube);
        if (second) HandleClose(second);
        CICompositePlayer* p = CompositePlayerFromHandle(h);
        ASSERT_NE(p, nullptr);
        // Of the first seven base textures only number 1 is left unset with these assets.
        for (u32 i = 0; i < 7; ++i) EXPECT_EQ(p->m_base[i].IsSet(), i != 1) << i;
        EXPECT_TRUE(p->IsQueued());
        // The rebuild blits and sets the parts; nothing waits afterwards.
        CompositeUpdateAll();
        EXPECT_EQ(p->m_geometryDirty, 0);
        EXPECT_EQ(p->m_textureDirty, 0);
    }
}

TEST_F(CpsModelTest, AMonsterFromFilesIsDrawnInLayerOneAtScaleOne) {
    // The list holds file ids as u16, so the body's number has to fit in 16 bits. No data file is
    // installed: a monster from files does not go through the composite records.
    const u16 ids[1] = {u16(BODY_FILE)};
    HModel model = nullptr;
    float scale = 0;
    Keep(CompositeCreate(ids, nullptr, ORIGIN, &model, &scale));
    ASSERT_NE(model, nullptr);
    Keep(model);
    EXPECT_FLOAT_EQ(scale, 1.0f);
}

}  // namespace

namespace {

// The service callbacks are plain functions and cannot capture anything, so each case passes its
// count through this variable.
u32 s_partCount = 0;
bool UsesParts(u32) {
    return true;
}
// Writes no more than the capacity but returns the full count. That is how the caller learns that
// ids were left out: with nine parts it gets 9 back, whatever its buffer holds.
u32 Parts(u32, u32* out, u32 capacity) {
    for (u32 i = 0; i < capacity && i < s_partCount; ++i) out[i] = BODY_FILE;
    return s_partCount;
}

TEST_F(CpsModelTest, MoreThanEightCompositeIdsOfAnAgentAreTruncated) {
    AvServices s{};
    // Only the two services this test needs are filled in, the others stay null.
    s.CharCliUsesCompositeGeometry = UsesParts;
    s.CharCliCharacterEnumCompositeData = Parts;
    AvSetServices(&s);
    HComposite h = Character(1);
    struct Case {
        u32 count;
        bool logged;
    } cases[] = {{8, false}, {9, true}};
    // Eight ids pass without the line and nine bring it, so the two cases lie on either side of
    // the limit.
    for (const Case& c : cases) {
        s_partCount = c.count;
        LogCapture log;
        CompositeRefreshAgent(h, 7);
        const bool logged = log.All().find(
                                u"1 CharCliCharacterEnumCompositeData() returned more than 7 composite ids "
                                u"and the model geometry was truncated.\n") != std::u16string::npos;
        EXPECT_EQ(logged, c.logged) << c.count;
    }
    // The services live on this test's stack, so they must be taken back before it returns.
    AvSetServices(nullptr);
}

TEST_F(CpsModelTest, ACapeNeedsTheEmblemListAndTheModelsEmblemTexture) {
    CpsDataWriter w(1);
    CpsTestAssets(&w, 0, 1, {{1, BODY_FILE}, {6, BODY_FILE}});
    ASSERT_TRUE(w.Install());
    // Low resolution: the model has no emblem texture (kind 2).
    HCompositePlayer h = Keep(CompositePlayerCreate(0, 1, 1u << 20, ORIGIN, nullptr, nullptr));
    LogCapture log;
    CompositeSetCapeColor(h, 0xFF112233);
    EXPECT_EQ(log.Take(), u"2 Composite: no emblems found for profession 1\n");
    CompositeDataClear();
    // The writer still holds the earlier records, so the player's assets keep their ids and the
    // emblem record is added behind them.
    w.List(0, 1, 9, {u16(w.Record(7, 1, {{1, BODY_FILE}}))});
    ASSERT_TRUE(w.Install());
    CompositeSetCapeColor(h, 0xFF112233);
    // The emblem is found now, so the call gets one step further and stops at the model. The
    // emblem's base texture must stay unset after both attempts.
    EXPECT_EQ(log.Take(), u"2 Composite: emblem texture not found in model for profession 1\n");
    EXPECT_FALSE(CompositePlayerFromHandle(h)->m_base[7].IsSet());
}

}  // namespace

namespace {

TEST_F(CpsModelTest, ItemModelsWithoutAnItemRecordGeometryOrSkeletonArePlaceholders) {
    CpsDataWriter w(1);
    // The records are written before the assets, which fixes their ids at 1 to 5, the numbers
    // named in the log lines.
    const u32 face = w.Record(10, 1, {{1, SWORD_FILE}});
    const u32 bare = w.Record(14, 1, {{2, SWORD_FILE}});
    // This record and the next have the same contents. Only the presence of the skeleton list
    // decides which of them builds without a line.
    const u32 homeless = w.Record(14, 1, {{11, SWORD_FILE}});
    const u32 sword = w.Record(14, 1, {{11, SWORD_FILE}});
    const u32 wild = w.Record(14, 12, {{11, SWORD_FILE}});
    CpsTestAssets(&w, 0, 1, {{1, BODY_FILE}, {6, BODY_FILE}});
    struct Case {
        u32 id;
        const char16_t* line;
    } cases[] = {
        {face, u"2 CICompositePlayer::CreateItemModel(): Composite id 1 is not an item.\n"},
        {bare, u"2 CICompositePlayer::CreateItemModel(): No geometry defined for composite id 2.\n"},
        {homeless, u"2 Composite: Failed to find skeleton for composite item 3\n"},
        {sword, u""},
        // A profession past the tables has no skeleton though the lists exist.
        {wild, u"2 Composite: Failed to find skeleton for composite item 5\n"},
    };
    for (const Case& c : cases) {
        CompositeDataClear();
        // Each case works on a copy of the writer, so the list emptied for one case is whole again
        // for the next.
        CpsDataWriter data = w;
        // The skeleton lists exist only for the last two cases.
        if (c.id != sword && c.id != wild) data.List(0, 1, 1, {});
        ASSERT_TRUE(data.Install());
        CpsTestItems::Item(40, c.id, 0, CPS_SLOT_COMPOSITE_ITEM);
        LogCapture log;
        // The call returns a model in all five cases, so a caller always has something to show and
        // to close.
        HModel model = Keep(CompositeCreateItemModel(40, ORIGIN));
        EXPECT_NE(model, nullptr) << c.id;
        // Without a file the model module adds its own line.
        const std::u16string all = log.Take();
        // Compares only the beginning of the log. For the case without a line this holds for any
        // text, so the block below searches for the composite's own names instead.
        EXPECT_EQ(all.substr(0, std::u16string(c.line).size()), c.line) << c.id;
        // The composite says nothing more; the model module still names the fixture's files, which
        // hold the expanded form in the stored stream (the tests rely on the empty model's bounds).
        if (!*c.line) {
            EXPECT_EQ(all.find(u"Composite"), std::u16string::npos) << c.id;
            EXPECT_EQ(all.find(u"CICompositePlayer"), std::u16string::npos) << c.id;
        }
    }
}

}  // namespace
