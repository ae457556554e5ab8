// Mannequins: the slot table, where a figure stands after place, set and remove in any order, what
// it asks of the content download, the draw distance and the collection's work per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/tests/CpsArchiveTest.h"
#include "Engine/AgentView/tests/CpsTestSupport.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Net/Download/tests/support/DnRecordingClient.h"

namespace {

constexpr u32 BODY_FILE = 3000, CHEST_FILE = 80, HAIR_FILE = 81;
constexpr u32 APPEARANCE = 1u << 20;  // race 0, male, profession 1
constexpr u32 OTHER_SEQUENCE = 0x1234;

// What the file client receives for the download's urgent flag.
constexpr u32 FC_URGENT = 2;

class AvMannequinTest : public CpsArchiveTest {
protected:
    AvMannequinTest() : CpsArchiveTest("mannequin") {}
    // The model file must be written before it is opened, and the animation extended before any
    // figure is built, since the figures take their pose from that cached record.
    void SetUp() override {
        CpsArchiveTest::SetUp();
        Write(BODY_FILE, 0, CpsTestModelFile({0}));
        // The skeleton's cached animation gets the pose after another sequence: a figure that did not
        // start the pose would stand in the first.
        CModelAnim* anim = nullptr;
        ModelFileOpen(BodyName().c_str(), nullptr, &anim, nullptr);
        ASSERT_NE(anim, nullptr);
        anim->sequences.push_back({OTHER_SEQUENCE, 0, 0, 100, 0, 0, 0, nullptr});
        // The pose comes second, so its index is 1. A player that was never told to start it would
        // show index 0.
        anim->sequences.push_back({AV_MANNEQUIN_SEQUENCE, 0, 0, 100, 0, 0, 0, nullptr});
        CpsDataWriter w(1);
        CpsTestAssets(&w, 0, 1, {{1, BODY_FILE}, {6, BODY_FILE}});
        // The tests rely on where these two records end up when worn: the chest record in
        // component 6 and the hair record in component 2.
        m_chest = w.Record(14, 1, {{1, CHEST_FILE}});
        m_hair = w.Record(17, 1, {{1, HAIR_FILE}});
        ASSERT_TRUE(w.Install());
        m_download = std::make_unique<DnRecordingScope>();
    }
    void TearDown() override {
        // The figures go first, while the download recorder and the archive with its model files
        // still exist.
        AvMannequinShutdown();
        m_download.reset();
        CpsArchiveTest::TearDown();
    }
    // SetUp changes the cached animation in place, so the cached records have to go with each
    // test. If they stayed, the next SetUp would append the two sequences a second time.
    void ReleaseModelFiles() override {
        for (u32 kind : {MODEL_RECORD_DATA, MODEL_RECORD_ANIM})
            if (CModelFileRecord* r = ModelFileFind(kind, BodyName().c_str())) delete r;
    }
    static std::u16string BodyName() {
        // One character longer than a name and zeroed, so the string is terminated.
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdToName(BODY_FILE, name);
        return name;
    }
    void Place(u32 slot, float x, float y, float z, float dx = 1, float dy = 0) {
        const float at[3] = {x, y, z}, dir[2] = {dx, dy};
        AvMannequinPlace(slot, at, dir);
    }
    // Dyes that are not given stay 0, as do all the flags. The arrays hold AV_MANNEQUIN_MAX_ITEMS
    // entries, so a longer list must not come through here; the test with six items calls
    // AvMannequinSet directly.
    void Set(u32 slot, std::vector<u32> items = {}, std::vector<u32> dyes = {}) {
        u32 ids[AV_MANNEQUIN_MAX_ITEMS] = {}, dyeWords[AV_MANNEQUIN_MAX_ITEMS] = {},
            flags[AV_MANNEQUIN_MAX_ITEMS] = {};
        for (size_t i = 0; i < items.size(); ++i) ids[i] = items[i];
        for (size_t i = 0; i < dyes.size(); ++i) dyeWords[i] = dyes[i];
        AvMannequinSet(slot, APPEARANCE, u32(items.size()), ids, dyeWords, flags);
    }
    static const CModelInstance* Model(u32 slot) {
        HModel m = AvMannequinInfoForTest(slot).model;
        return m ? ModelFromHandle(m) : nullptr;
    }
    // Position first, then the forward vector. A slot without a model gives an empty list, so a
    // comparison fails cleanly instead of reading through null.
    static std::vector<float> Where(u32 slot) {
        const CModelInstance* m = Model(slot);
        if (!m) return {};
        return {m->position[0], m->position[1], m->position[2], m->forward[0], m->forward[1], m->forward[2]};
    }
    // Whether the figure adds draw items to the frame seen from the camera.
    static bool Drawn(const float* camera) {
        Array<HGrModel> list(8);
        AvMannequinCollect(camera, &list);
        // The draw items stay the models' own.
        return list.Count() != 0;
    }

    u32 m_chest = 0, m_hair = 0;
    std::unique_ptr<DnRecordingScope> m_download;
};

TEST_F(AvMannequinTest, APlaceThenASetStandsTheFigureThereInItsPoseAtTwoAndAHalfTimesTheSize) {
    AvCallRecorder recorder;
    Place(3, 100, 200, -5, 0, 1);
    EXPECT_TRUE(AvMannequinInfoForTest(3).present);
    // A place alone only creates the record. The composite and the model are built by the set.
    EXPECT_EQ(AvMannequinInfoForTest(3).model, nullptr);
    Set(3, {m_chest, m_hair}, {0x22, 0});
    const AvMannequinInfo info = AvMannequinInfoForTest(3);
    ASSERT_NE(info.composite, nullptr);
    ASSERT_NE(info.model, nullptr);
    // The direction is given on the ground as (0, 1) and becomes the forward vector (0, 1, 0).
    EXPECT_EQ(Where(3), (std::vector<float>{100, 200, -5, 0, 1, 0}));
    const CModelInstance* m = Model(3);
    EXPECT_EQ(m->scale, AV_MANNEQUIN_SCALE);
    EXPECT_EQ(m->current.sequence, 1);
    // Its own composite is dressed, with the dye.
    const CICompositePlayer* p = CompositePlayerFromHandle(info.composite);
    EXPECT_EQ(p->m_items[6].compositeId, m_chest);
    EXPECT_EQ(p->m_items[2].compositeId, m_hair);
    // The items' files, urgently, in one request.
    ASSERT_EQ(g_dnRequests.size(), 1u);
    // Only the worn items' files are asked for, in item order; the body's file is not part of the
    // request.
    EXPECT_EQ(g_dnRequests[0].ids, (std::vector<u32>{CHEST_FILE, HAIR_FILE}));
    EXPECT_EQ(g_dnRequests[0].flags, FC_URGENT);
    const std::vector<std::string> names = {recorder.calls[0].name, recorder.calls[1].name};
    EXPECT_EQ(names, (std::vector<std::string>{"AvMannequinPlace", "AvMannequinSet"}));
    EXPECT_EQ(recorder.calls[1].args[0], 3u);
    EXPECT_EQ(recorder.calls[1].args[1], APPEARANCE);
    EXPECT_EQ(recorder.calls[1].args[2], 2u);
}

// Place writes to the record and leaves a standing model alone. The figure keeps its old position
// and direction, and the same model handle, until the next set builds a new one from the stored
// values.
TEST_F(AvMannequinTest, ASetThenAPlaceLeavesTheFigureWhereItWasUntilTheNextSet) {
    Place(0, 10, 20, 0);
    Set(0);
    const HModel first = AvMannequinInfoForTest(0).model;
    Place(0, 500, 600, -7, 0, -1);
    EXPECT_EQ(AvMannequinInfoForTest(0).model, first);
    EXPECT_EQ(Where(0), (std::vector<float>{10, 20, 0, 1, 0, 0}));
    const AvMannequinInfo stored = AvMannequinInfoForTest(0);
    EXPECT_EQ(std::vector<float>(stored.position, stored.position + 3), (std::vector<float>{500, 600, -7}));
    Set(0);
    EXPECT_EQ(Where(0), (std::vector<float>{500, 600, -7, 0, -1, 0}));
}

TEST_F(AvMannequinTest, ASetWithoutItemsShowsTheBareLookAndTheEmptyListAsksForNothing) {
    Set(1);
    const AvMannequinInfo info = AvMannequinInfoForTest(1);
    ASSERT_NE(info.model, nullptr);
    for (const CompositeComponent& c : CompositePlayerFromHandle(info.composite)->m_items)
        EXPECT_FALSE(c.IsSet());
    // The download takes an empty list as no request at all.
    EXPECT_TRUE(g_dnRequests.empty());
    // A first record stands at the origin facing along x.
    EXPECT_EQ(Where(1), (std::vector<float>{0, 0, 0, 1, 0, 0}));
}

// The number of live handles shows whether the old figure was closed. Both sets build the same
// kinds of object, so the count after the second must equal the count after the first; anything
// more is a leaked composite or model.
TEST_F(AvMannequinTest, ASecondSetReplacesTheCompositeAndTheModelAndClosesTheOldOnes) {
    const u32 live = HandleGetPoolStats().live;
    Set(2, {m_chest});
    const u32 dressed = HandleGetPoolStats().live;
    EXPECT_GT(dressed, live);
    Set(2, {m_hair});
    EXPECT_EQ(HandleGetPoolStats().live, dressed);
    const AvMannequinInfo second = AvMannequinInfoForTest(2);
    ASSERT_NE(second.composite, nullptr);
    // The new item list replaces the old one and is not merged with it, so the chest from the
    // first set is gone.
    EXPECT_FALSE(CompositePlayerFromHandle(second.composite)->m_items[6].IsSet());
    EXPECT_EQ(CompositePlayerFromHandle(second.composite)->m_items[2].compositeId, m_hair);
}

// Remove closes the composite and the model, which brings the handle count back to where it began,
// but it keeps the record with its place. That is why the later set needs no new place.
TEST_F(AvMannequinTest, ARemoveThenASetRebuildsTheFigureAtTheStoredPlace) {
    const u32 live = HandleGetPoolStats().live;
    Place(4, 300, 40, -2, 0, 1);
    Set(4, {m_chest});
    AvMannequinRemove(4);
    const AvMannequinInfo removed = AvMannequinInfoForTest(4);
    EXPECT_TRUE(removed.present);
    EXPECT_EQ(removed.model, nullptr);
    EXPECT_EQ(removed.composite, nullptr);
    EXPECT_EQ(HandleGetPoolStats().live, live);
    const float camera[3] = {300, 40, -2};
    EXPECT_FALSE(Drawn(camera));
    Set(4);
    EXPECT_EQ(Where(4), (std::vector<float>{300, 40, -2, 0, 1, 0}));
    EXPECT_TRUE(Drawn(camera));
}

TEST_F(AvMannequinTest, RemovesOfSlotsWithoutARecordDoNothing) {
    Place(2, 1, 1, 1);
    // These cover each way a slot can have no record: 0 and 1 are null entries inside the table of
    // three, 3 and 63 are allowed but past its end, and the rest are not slots at all. Remove must
    // neither grow the table nor index beyond it.
    for (u32 slot : {0u, 1u, 3u, 63u, 64u, 255u, 0xFFFFFFFFu}) AvMannequinRemove(slot);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 3u);
    EXPECT_TRUE(AvMannequinInfoForTest(2).present);
}

TEST_F(AvMannequinTest, TheFigureIsDrawnBelowFiveThousandUnitsAndHeldOnItsFirstFrame) {
    Place(0, 1000, 1000, 0);
    Set(0);
    struct Case {
        float camera[3];
        bool drawn;
    };
    // Each axis of the diagonal cases is 5000 / sqrt(3), about 2886.75, which makes the full
    // distance 5000. The factors 0.999 and 1.001 then give 4995 and 5005, one on each side of the
    // limit.
    const float d = 5000.0f / std::sqrt(3.0f);
    // The limit is strict: 4999 is drawn and 5000 is not. The NaN camera must not draw either. A
    // comparison with NaN is false, so the check has to ask whether the distance is below the
    // limit, not whether it is beyond it.
    const Case cases[] = {
        {{1000 + 4999, 1000, 0}, true},
        {{1000 + 5000, 1000, 0}, false},
        {{1000, 1000 - 5000, 0}, false},
        {{1000, 1000, -4999}, true},  // height counts as much as the ground
        {{1000, 1000, -5000}, false},
        {{1000 + d * 0.999f, 1000 + d * 0.999f, d * 0.999f}, true},
        {{1000 + d * 1.001f, 1000 + d * 1.001f, d * 1.001f}, false},
        {{NAN, 1000, 0}, false},
    };
    const CModelInstance* m = Model(0);
    const SequencePlayState pose = m->current;
    for (const Case& c : cases) {
        EXPECT_EQ(Drawn(c.camera), c.drawn) << c.camera[0] << " " << c.camera[1] << " " << c.camera[2];
        // Collecting must not restart or advance the pose, so the start time and the sequence stay
        // as they were after the set.
        EXPECT_EQ(m->current.start, pose.start);
        EXPECT_EQ(m->current.sequence, pose.sequence);
    }
}

// The table grows to the slot plus one. The entries skipped on the way are null, so code that
// walks the table has to check each one.
TEST_F(AvMannequinTest, ASetForSlotFiveOnAnEmptyTableGrowsItToSixEntriesFiveOfThemNull) {
    EXPECT_EQ(AvMannequinSlotCountForTest(), 0u);
    Set(5);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 6u);
    for (u32 slot = 0; slot < 5; ++slot) EXPECT_FALSE(AvMannequinInfoForTest(slot).present) << slot;
    EXPECT_TRUE(AvMannequinInfoForTest(5).present);
    // A lower slot fills its entry without growing the table.
    Place(1, 0, 0, 0);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 6u);
}

TEST_F(AvMannequinTest, SlotsPastSixtyThreeAndMoreThanFiveItemsChangeNothing) {
    Place(63, 5, 5, 5);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 64u);
    LogCapture log;
    // Plain arrays of six, because the Set helper has room for only five.
    u32 ids[6] = {m_chest, m_chest, m_chest, m_chest, m_chest, m_chest}, dyes[6] = {}, flags[6] = {};
    for (u32 slot : {64u, 255u, 0xFFFFFFFFu}) {
        Place(slot, 1, 2, 3);
        AvMannequinSet(slot, APPEARANCE, 1, ids, dyes, flags);
    }
    // Slot 0 lies inside the table but is empty. Six items refuse the whole call: the list is not
    // cut to five, no record is created and no download is requested.
    AvMannequinSet(0, APPEARANCE, 6, ids, dyes, flags);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 64u);
    EXPECT_FALSE(AvMannequinInfoForTest(0).present);
    EXPECT_TRUE(g_dnRequests.empty());
    EXPECT_NE(log.All().find(u"2 AvMannequin: slot 64 refused\n"), std::u16string::npos);
    EXPECT_NE(log.All().find(u"2 AvMannequin: 6 items refused\n"), std::u16string::npos);
}

// The counter covers the latest collection only. Slots 0 to 62 in steps of 2 give 32 records. The
// second loop fills the odd slots, reuses the even ones and has slots 64 to 73 refused, so the
// next collection counts 64, not 32 + 64.
TEST_F(AvMannequinTest, AFrameChecksTheDistanceOfEachRecordOnceAndNeverMoreThanSixtyFour) {
    const float camera[3] = {0, 0, 0};
    Array<HGrModel> list(8);
    AvMannequinCollect(camera, &list);
    EXPECT_EQ(AvMannequinChecksForTest(), 0u);
    for (u32 slot = 0; slot < AV_MANNEQUIN_SLOTS; slot += 2) Place(slot, float(slot), 0, 0);
    AvMannequinCollect(camera, &list);
    EXPECT_EQ(AvMannequinChecksForTest(), 32u);
    for (u32 slot = 0; slot < AV_MANNEQUIN_SLOTS + 10; ++slot) Place(slot, float(slot), 0, 0);
    AvMannequinCollect(camera, &list);
    EXPECT_EQ(AvMannequinChecksForTest(), AV_MANNEQUIN_SLOTS);
    EXPECT_EQ(list.Count(), 0u);  // records without a model add nothing
}

TEST_F(AvMannequinTest, ShutDownClosesEveryHandleAndEmptiesTheTable) {
    const u32 live = HandleGetPoolStats().live;
    // The first slot, one in the middle and the last, so a shut-down that stops early or skips
    // entries would leave handles open.
    for (u32 slot : {0u, 7u, 63u}) {
        Place(slot, 1, 1, 1);
        Set(slot, {m_chest});
    }
    EXPECT_GT(HandleGetPoolStats().live, live);
    AvMannequinShutdown();
    EXPECT_EQ(HandleGetPoolStats().live, live);
    // The table itself is emptied, not just its figures. The set for slot 2 below therefore starts
    // from nothing and gives 3 entries.
    EXPECT_EQ(AvMannequinSlotCountForTest(), 0u);
    // The table works again after a shut-down.
    Set(2);
    EXPECT_EQ(AvMannequinSlotCountForTest(), 3u);
}

}  // namespace
