// Character figures over real player composites and models from a test archive: idle sequences and
// their runs, the random phase, the fade, in-place changes against rebuilds, starter sets and dyes,
// measuring by body height, extra models, the focus and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/CpsTex.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/CharSelect/UiChModel.h"

namespace {

// Archive ids of the three box models: the body that the composites are built from, one without
// animation and one to attach as an extra.
constexpr u32 CHM_BODY_FILE = 3100, CHM_PLAIN_FILE = 3101, CHM_EXTRA_FILE = 3102;
constexpr u32 CHM_TICKS = 100000;  // model ticks a second
constexpr float CHM_BOX_HEIGHT = 72, CHM_BOX_HALF = 10;
// Two professions are set up because changing from one to the other is how the tests force a
// rebuild.
constexpr u32 CHM_PROFESSION = 2, CHM_OTHER_PROFESSION = 1;

// Each packed field occupies its own bits, so the fields can simply be combined with OR. The first
// argument of the pack call chooses the field: 3 profession, 6 sex, 0 face, 5 height.
u32 ChmAppearance(u32 profession, u32 sex = 0, u32 face = 0, i32 height = 0) {
    return CharCliAppearancePack(3, profession) | CharCliAppearancePack(6, sex) |
           CharCliAppearancePack(0, face) | CharCliAppearancePack(5, u32(height));
}

// A box standing on its origin with the given sequences (ids ascending, lengths in seconds).
std::vector<u8> ChmBox(const std::vector<std::pair<u32, float>>& sequences, bool animated = true) {
    if (!animated) {
        // The data chunk alone: geometry without animation.
        MdlTestData d;
        MdlTestPart part;
        part.stageCount = 1;
        d.parts.push_back(part);
        d.stages.push_back({});
        d.meshes.assign(1, MdlTestMesh{});
        return GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                               {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                {MDL_CHUNK_DATA, MdlTestWriteData(d)}});
    }
    MdlTestAnim anim;
    // The default sequences are cleared so that the file holds exactly those asked for.
    anim.bounds = {0};
    anim.sequences.clear();
    for (const auto& [id, seconds] : sequences) {
        MdlTestSequence s;
        s.id = id;
        s.start = 0;
        // Seconds become ticks, so 0.5 gives 50000. Rounding keeps a product that falls just short
        // of a whole tick from losing one. Each sequence starts at 0, so their ranges overlap in
        // the file.
        s.end = u32(std::lround(seconds * CHM_TICKS));
        anim.sequences.push_back(s);
    }
    // The shadow tests' box, with these sequences.
    return AvBoxModelFile(CHM_BOX_HALF, CHM_BOX_HEIGHT, &anim);
}

// Every list a player composite of the profession needs, each of one record over the body file.
void ChmAssets(CpsDataWriter* w, u32 profession) {
    // Both file words of each record name the body file, so whichever part a composite asks for
    // resolves to the same box.
    const std::map<u32, u32> words = {{1, CHM_BODY_FILE}, {6, CHM_BODY_FILE}};
    // Writes a record and narrows the index it gets back to the 16 bits that a list entry holds.
    const auto record = [&](u32 type) { return u16(w->Record(type, profession, words)); };
    // The figures ask for the second skeleton list (creation kind 3).
    for (u32 list : {1u, 2u}) w->List(0, profession, list, {record(1)});
    for (u32 list : {10u, 11u}) w->List(0, profession, list, {record(10)});
    for (u32 list : {12u, 13u}) w->List(0, profession, list, {record(12)});
    for (u32 list : {3u, 4u, 5u, 6u}) w->List(0, profession, list, {record(list)});
}

// What the figure asked of the model and the composite.
struct ChmSeen {
    std::vector<u32> random;  // values to hand out, in order (the last repeats)
    u32 randomAt = 0;
    std::vector<float> advanced;              // ModelUpdate seconds with a draw list
    std::vector<float> advancedTimeOnly;      // ModelUpdate seconds without one
    std::vector<std::pair<u32, u32>> played;  // index, blend flags
    std::vector<u32> opacity;
    std::vector<std::array<u32, 3>> items;  // id, dye, flags
    bool animated = false;                  // every model counts as animated
};
// A row's position is the sequence index the tests expect: 0 for list 6's id, 1 to 3 for the
// idles, 4 for list 4's id. Rows with the same id must stay next to each other, because the lookup
// counts a run from its first match. The idles differ in length so that the duration tells which
// one was picked.
const struct {
    u32 id;
    float seconds;
} CHM_SEQUENCES[] = {{UI_CH_MODEL_LIST6_ID, 0.5f},
                     {UI_CH_MODEL_IDLE_ID, 1.0f},
                     {UI_CH_MODEL_IDLE_ID, 2.0f},
                     {UI_CH_MODEL_IDLE_ID, 3.0f},
                     {UI_CH_MODEL_LIST4_ID, 4.0f}};
// The replaced calls are lambdas without captures, so they reach the running test's record through
// this pointer. It is set before they are installed and cleared after they are removed.
ChmSeen* s_chmSeen = nullptr;

// Builds figures from a temporary archive, a recording graphics back end and installed composite
// data. The figure code makes its model and composite calls through a table, and the fixture swaps
// some of them: random values and sequence queries are scripted, while what the figure asks for
// lands in m_seen. Tests create figures through Figure, drive them with updates and read both the
// figure and the record.
class UiChModelTest : public MdlArchiveTest {
protected:
    UiChModelTest() : MdlArchiveTest("uichmodel") {}
    void SetUp() override {
        OpenArchive();
        GrResetForTest();
        // The recording back end has to be in place before the device is created on it.
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        // The setting is global, and TearDown turns it on again.
        GrTextureSetEditBudget(false);
        // The body has just one real sequence, with id 1. The sequences the figures see come from
        // CHM_SEQUENCES through the replaced calls.
        Write(CHM_BODY_FILE, 0, ChmBox({{1, 1.0f}}));
        Write(CHM_PLAIN_FILE, 0, ChmBox({}, false));
        Write(CHM_EXTRA_FILE, 0, ChmBox({{1, 1.0f}}));
        CpsDataWriter w(1);
        ChmAssets(&w, CHM_PROFESSION);
        ChmAssets(&w, CHM_OTHER_PROFESSION);
        ASSERT_TRUE(w.Install());
        s_chmSeen = &m_seen;
        // Starts from the real table, so calls that are not replaced below still do their work on
        // the test models.
        UiChModelCalls calls = UiChModelRealCalls();
        // Hands out the scripted values in turn and repeats the last: with {7, 1} the figure gets
        // 7, 1, 1 and so on. An empty script gives 0.
        calls.randomNext = [] {
            const u32 v =
                s_chmSeen->random.empty()
                    ? 0
                    : s_chmSeen->random[std::min<size_t>(s_chmSeen->randomAt, s_chmSeen->random.size() - 1)];
            ++s_chmSeen->randomAt;
            return v;
        };
        // Records the step according to whether a draw list came with it, then runs the real
        // update. The tests use the split to tell a normal step from one that only moves time
        // forward.
        calls.modelUpdate = [](HModel model, Array<HGrModel>* list, float seconds, u32 options) {
            (list ? s_chmSeen->advanced : s_chmSeen->advancedTimeOnly).push_back(seconds);
            return ModelUpdate(model, list, seconds, options);
        };
        // The model's sequences: a run of three idles between two other ids.
        calls.modelFindSequenceRange = [](HModel, u32 id, u32* count, u32* first) {
            // For the idle id the scan stops at row 1 and counts rows 1 to 3, giving first 1 and
            // count 3. An id not in the table gives a count of 0.
            for (u32 i = 0; i < std::size(CHM_SEQUENCES); ++i) {
                if (CHM_SEQUENCES[i].id != id) continue;
                u32 n = 0;
                while (i + n < std::size(CHM_SEQUENCES) && CHM_SEQUENCES[i + n].id == id) ++n;
                *first = i;
                *count = n;
                return;
            }
            *first = *count = 0;
        };
        calls.modelQuerySequence = [](HModel, u32 index, ModelSequenceInfo* out) {
            *out = {CHM_SEQUENCES[index].id, CHM_SEQUENCES[index].seconds, 0};
        };
        // Recorded but not passed on, since the box model has no sequence at most of these
        // indices.
        calls.modelPlaySequenceIndex = [](HModel, u32 index, u32 flags) {
            s_chmSeen->played.push_back({index, flags});
        };
        calls.modelIsAnimated = [](HModel model) {
            return s_chmSeen->animated ? 1u : ModelIsAnimated(model);
        };
        calls.modelSetOpacity = [](HModel model, u32 opacity) {
            s_chmSeen->opacity.push_back(opacity);
            ModelSetOpacity(model, opacity);
        };
        // Recorded and reported as done without touching the composite, so starter items need no
        // item data in the archive.
        calls.compositeSetItem = [](HandleRecord*, u32 id, u32 dye, u32 flags) {
            s_chmSeen->items.push_back({id, dye, flags});
            return true;
        };
        UiChModelSetCallsForTest(&calls);
    }
    void TearDown() override {
        // Figures go first, while the replaced calls, the composite data and the device they
        // depend on are still there. The calls are removed before s_chmSeen is cleared, because
        // they read through it, and the device is closed only after the textures and model records
        // have been released.
        for (HUiChModel f : m_figures) HandleClose(f);
        m_figures.clear();
        UiChModelSetCallsForTest(nullptr);
        s_chmSeen = nullptr;
        CompositeSetPlayer(nullptr);
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        ModelRecordReleaseAll();
        GrTextureSetEditBudget(true);
        HandleClose(m_device);
        GrResetForTest();
        CloseArchive();
    }
    // The handle is listed before the appearance is set, and TearDown closes it. A test must
    // therefore not close a figure it got from here.
    HUiChModel Figure(u32 appearance) {
        HUiChModel f = UiChModelCreate();
        m_figures.push_back(f);
        UiChModelSetAppearance(f, appearance);
        return f;
    }
    // The first index of the idle run in the body file.
    static constexpr u32 CHM_IDLE_FIRST = 1;

    HandleRecord* m_device = nullptr;
    std::vector<HUiChModel> m_figures;
    ChmSeen m_seen;
};

TEST_F(UiChModelTest, ANewFigureHasNothingToDrawOrMeasure) {
    HUiChModel f = UiChModelCreate();
    m_figures.push_back(f);
    EXPECT_EQ(UiChModelGetComposite(f), nullptr);
    EXPECT_EQ(UiChModelGetModel(f), nullptr);
    EXPECT_FLOAT_EQ(UiChModelGetOpacity(f), 1.0f);
    EXPECT_FLOAT_EQ(UiChModelGetScale(f), 1.0f);
    EXPECT_FALSE(UiChModelGetTextureVariant(f));
    Array<HGrModel> out;
    UiChModelUpdate(f, 0.1f, &out);
    EXPECT_EQ(out.Count(), 0u);
    // Starting at 5 shows that measuring an empty figure writes zeros and does not leave the
    // values alone. The height output may be null.
    float lo = 5, hi = 5;
    UiChModelMeasure(f, &lo, &hi, nullptr);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    // No composite: items go nowhere (a null composite would dress the player's).
    UiChModelSetItems(f, 2, 9);
    EXPECT_TRUE(m_seen.items.empty());
}

// A run pick beyond the run still yields one of its sequences: 5 gives the third idle, in line
// with 5 % 3 = 2, so index 3 and 3 seconds.
TEST_F(UiChModelTest, ABuiltFigurePlaysOneSequenceOfTheIdleRunAtRandom) {
    // The list pick comes first (one id: any value), then the pick in the run of three.
    const struct {
        u32 runPick, index;
        float duration;
    } cases[] = {{0, CHM_IDLE_FIRST, 1.0f},
                 {1, CHM_IDLE_FIRST + 1, 2.0f},
                 {2, CHM_IDLE_FIRST + 2, 3.0f},
                 {5, CHM_IDLE_FIRST + 2, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runPick);
        // Assigning a fresh record in place keeps s_chmSeen valid, as it points at the member
        // itself.
        m_seen = ChmSeen{};
        m_seen.random = {7, c.runPick};
        HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
        ASSERT_NE(UiChModelGetModel(f), nullptr);
        EXPECT_EQ(UiChModelGetSequenceIndex(f), c.index);
        EXPECT_FLOAT_EQ(UiChModelGetDuration(f), c.duration);
        EXPECT_EQ(UiChModelGetTime(f), 0.0f);
        ASSERT_EQ(m_seen.played.size(), 1u);
        // A first build starts its idle with flags 0, as there is no earlier pose to blend from. A
        // rebuild uses 2.
        EXPECT_EQ(m_seen.played[0], (std::pair<u32, u32>{c.index, 0}));
    }
}

// Two fallbacks are covered: a list without ids uses the first id of list 1, and an id that the
// lookup cannot find plays index 0.
TEST_F(UiChModelTest, AnEmptyListPlaysListOnesFirstIdAndAnIdTheModelLacksPlaysSequenceZero) {
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    const struct {
        u32 list;
        std::vector<u32> ids;
        u32 index;
    } cases[] = {
        {2, {}, CHM_IDLE_FIRST},                 // list 2 starts empty
        {6, {UI_CH_MODEL_LIST6_ID}, 0},          // its initial id
        {4, {UI_CH_MODEL_LIST4_ID}, 4},          // its initial id
        {0, {0x1234}, 0},                        // no such sequence
        {3, {0x1234, UI_CH_MODEL_LIST4_ID}, 4},  // the second of two ids
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Lists 2, 6 and 4 are played as a new figure has them. Their ids in the table only tell
        // how many there are, which matters for the random script below.
        if (c.list != 2 && c.list != 6 && c.list != 4)
            UiChModelSetAnimList(f, c.list, u32(c.ids.size()), c.ids.data());
        m_seen.played.clear();
        m_seen.randomAt = 0;
        // The first value picks the id within the list and the second the sequence within that
        // id's run, so 1 chooses the second of two ids. The flags, 16 here, must come through
        // unchanged.
        m_seen.random = {u32(c.ids.size() > 1 ? 1 : 0), 0};
        UiChModelPlayAnimList(f, c.list, 16);
        ASSERT_EQ(m_seen.played.size(), 1u);
        EXPECT_EQ(m_seen.played[0], (std::pair<u32, u32>{c.index, 16}));
    }
}

TEST_F(UiChModelTest, TheRandomPhaseReplacesTheNextStepsTimeByAHundredthOfTheDurationPerStep) {
    m_seen.random = {0, 1};  // the 2-second idle
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    ASSERT_FLOAT_EQ(UiChModelGetDuration(f), 2.0f);
    UiChModelStartRandomPhase(f);
    m_seen.random = {173};
    m_seen.randomAt = 0;
    UiChModelUpdate(f, 0.1f, nullptr);
    // 173 % 50 is 23, and 23 hundredths of 2 seconds is 0.46, which is used in place of the 0.1
    // passed in. The remainder is at most 49, so the phase stays below half the duration.
    const float phase = float(173 % 50) * 2.0f * 0.01f;
    // The step is recorded as one with a draw list although the caller passed none, so the figure
    // gives the model a list of its own.
    ASSERT_EQ(m_seen.advanced.size(), 1u);
    EXPECT_FLOAT_EQ(m_seen.advanced[0], phase);
    EXPECT_FLOAT_EQ(UiChModelGetTime(f), phase);
    // Once only: the step after advances by dt.
    UiChModelUpdate(f, 0.1f, nullptr);
    EXPECT_FLOAT_EQ(m_seen.advanced.back(), 0.1f);
    EXPECT_FLOAT_EQ(UiChModelGetTime(f), phase + 0.1f);
}

TEST_F(UiChModelTest, AFigureFadesFourPerSecondAndOnceInvisibleIsNeitherAdvancedNorCollected) {
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    // Brings the composites up to date first, so the figure has models to collect and an empty
    // list later can be put down to the fade.
    CompositeUpdateAll();
    UiChModelSetOpacityTarget(f, 0);
    const struct {
        float dt, opacity;
        u32 byte;
    } steps[] = {{0.125f, 0.5f, 128}, {0.0625f, 0.25f, 64}, {0.0625f, 0.0f, 0}};
    for (const auto& s : steps) {
        Array<HGrModel> out;
        UiChModelUpdate(f, s.dt, &out);
        EXPECT_NEAR(UiChModelGetOpacity(f), s.opacity, 1e-6f);
        EXPECT_EQ(m_seen.opacity.back(), u32(std::lround(UiChModelGetOpacity(f) * 255)));
        EXPECT_EQ(m_seen.opacity.back(), s.byte);
        EXPECT_EQ(out.Count() > 0, s.byte > 0);
    }
    // Three steps but two advances: the step that brings the opacity to 0 already leaves the
    // model's time alone, though it still sets the opacity.
    EXPECT_EQ(m_seen.advanced.size(), 2u);
    // At rest at 0: no opacity call, no advance, nothing collected; the model stays.
    Array<HGrModel> out;
    UiChModelUpdate(f, 0.1f, &out);
    EXPECT_EQ(m_seen.opacity.size(), 3u);
    EXPECT_EQ(m_seen.advanced.size(), 2u);
    EXPECT_EQ(out.Count(), 0u);
    Array<HGrModel> kept;
    UiChModelGetRenderModels(f, &kept);
    EXPECT_EQ(kept.Count(), 0u);
    EXPECT_NE(UiChModelGetModel(f), nullptr);
    // Fading back overshoots nothing.
    UiChModelSetOpacityTarget(f, 1);
    // A whole second at this rate would add 4, so the value has to stop at the target.
    UiChModelUpdate(f, 1.0f, nullptr);
    EXPECT_EQ(UiChModelGetOpacity(f), 1.0f);
    EXPECT_EQ(m_seen.opacity.back(), 255u);
}

TEST_F(UiChModelTest, AnInPlaceChangeKeepsTheModelAndAnotherRebuildsCarryingThePlayedTime) {
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    HandleRecord* model = UiChModelGetModel(f);
    HandleRecord* composite = UiChModelGetComposite(f);
    // Gives the figure 0.3 seconds of played time, which both kinds of change below must keep.
    UiChModelUpdate(f, 0.3f, nullptr);
    m_seen.played.clear();
    // The face: in place.
    UiChModelSetAppearance(f, ChmAppearance(CHM_PROFESSION, 0, 3));
    EXPECT_EQ(UiChModelGetModel(f), model);
    EXPECT_EQ(UiChModelGetComposite(f), composite);
    EXPECT_TRUE(m_seen.played.empty());
    EXPECT_FLOAT_EQ(UiChModelGetTime(f), 0.3f);
    // The profession: a new composite and model, an idle blended in with flags 2 and advanced by the
    // time already played.
    m_seen.advancedTimeOnly.clear();
    UiChModelSetAppearance(f, ChmAppearance(CHM_OTHER_PROFESSION, 0, 3));
    EXPECT_NE(UiChModelGetComposite(f), nullptr);
    EXPECT_NE(UiChModelGetModel(f), nullptr);
    ASSERT_EQ(m_seen.played.size(), 1u);
    EXPECT_EQ(m_seen.played[0].second, 2u);
    // The carried time is applied without a draw list, as a single step of the new model.
    ASSERT_EQ(m_seen.advancedTimeOnly.size(), 1u);
    EXPECT_FLOAT_EQ(m_seen.advancedTimeOnly[0], 0.3f);
    EXPECT_FLOAT_EQ(UiChModelGetTime(f), 0.3f);
    EXPECT_EQ(UiChModelGetAppearance(f), ChmAppearance(CHM_OTHER_PROFESSION, 0, 3));
}

TEST_F(UiChModelTest, StarterSetsTakeAnOfferedDyeOrARandomOneAndSkipEmptyParts) {
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    std::vector<u32> parts;
    // The expected items come from the same constant table the figure reads. A part whose value is
    // 0 has no item, so the figure must make no call for it.
    for (u32 part = 0; part < 4; ++part)
        if (u32 id = ConstItemGetValue(2, CHM_PROFESSION, part, nullptr)) parts.push_back(id);
    ASSERT_FALSE(parts.empty());
    // 14 is not among the offered dyes, so the random value chooses: 3 gives the entry at 3, and
    // 15 gives the entry at 7, in line with 15 % 8 = 7. The offered 9 and 5 are kept whatever the
    // random value, as the 6 beside 5 shows. Dye 0 counts as not offered and gets entry 0, which
    // is 9.
    const struct {
        u32 dye, random, expected;
    } cases[] = {
        {14, 3, CrCreationDyeList(3)}, {14, 8 + 7, CrCreationDyeList(7)}, {9, 0, 9}, {5, 6, 5}, {0, 0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dye);
        m_seen.items.clear();
        m_seen.random = {c.random};
        // The script restarts for each row, because building the figure and the earlier rows have
        // already drawn from it.
        m_seen.randomAt = 0;
        UiChModelSetItems(f, 2, c.dye);
        ASSERT_EQ(m_seen.items.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(m_seen.items[i], (std::array<u32, 3>{parts[i], c.expected, 0}));
    }
    // Campaigns and professions past the tables come from stored summaries: no set, no failed check.
    for (u32 campaign : {0u, 6u}) {
        m_seen.items.clear();
        UiChModelSetItems(f, campaign, 9);
        EXPECT_TRUE(m_seen.items.empty()) << campaign;
    }
}

TEST_F(UiChModelTest, TheCreationDyeListOffersEightColours) {
    // The ninth value is one past the list, where the function gives 0.
    const u32 expected[] = {9, 2, 3, 4, 5, 6, 7, 8, 0};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(CrCreationDyeList(i), expected[i]) << i;
}

TEST_F(UiChModelTest, MeasuringScalesTheDrawnHeightByTheShortestAndTallestBody) {
    const u32 appearance = ChmAppearance(CHM_PROFESSION, 1, 0, 3);
    HUiChModel f = Figure(appearance);
    CompositeUpdateAll();
    // A step of zero seconds sets the figure up for drawing without moving its animation.
    UiChModelUpdate(f, 0, nullptr);
    Array<HGrModel> drawn;
    UiChModelGetRenderModels(f, &drawn);
    ASSERT_GT(drawn.Count(), 0u);
    // The cylinder stands on the origin, where the box does, and z receives its lower and upper
    // ends.
    const float point[2] = {0, 0};
    float radius = 0, z[2] = {0, 0};
    GrModelsBoundingCylinder(drawn.Count(), drawn.Data(), point, &radius, z);
    const float h = z[1] - z[0];
    ASSERT_GT(h, 0.0f);
    const float scale = CompositePlayerScale(CHM_PROFESSION, 1, 3);
    EXPECT_NEAR(UiChModelGetScale(f), scale, 1e-6f);
    float lo = 0, hi = 0, height = 0;
    UiChModelMeasure(f, &lo, &hi, &height);
    EXPECT_FLOAT_EQ(height, h);
    // Dividing the drawn height by the figure's own scale gives the unscaled body, which is then
    // scaled for height -8, the shortest, and 7, the tallest. The expected range thus does not
    // depend on the height of 3 this figure happens to have.
    EXPECT_NEAR(lo, h / scale * CompositePlayerScale(CHM_PROFESSION, 1, -8), 1e-3f);
    EXPECT_NEAR(hi, h / scale * CompositePlayerScale(CHM_PROFESSION, 1, 7), 1e-3f);
    // The real appearance is back on the model.
    EXPECT_NEAR(UiChModelGetScale(f), scale, 1e-6f);
}

TEST_F(UiChModelTest, AnAnimatedFileBecomesTheExtraModelAndAnotherKindIsDropped) {
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    // The plain file must be tried before the flag below is set, since that makes every model
    // count as animated.
    UiChModelAttachFile(f, CHM_PLAIN_FILE);
    EXPECT_EQ(UiChModelGetExtraModel(f), nullptr);
    m_seen.animated = true;
    UiChModelAttachFile(f, CHM_EXTRA_FILE);
    EXPECT_NE(UiChModelGetExtraModel(f), nullptr);
    // A figure takes one extra model, and attaching a second is a failed check. The death test
    // runs the call in a child process, so the figure here stays intact for TearDown.
    EXPECT_DEATH(UiChModelAttachFile(f, CHM_EXTRA_FILE), "");
}

TEST_F(UiChModelTest, ACompositeWithoutAModelLeavesTheFigureEmptyWithALine) {
    // Undoes the lists installed by SetUp, so the composite can still be created but yields no
    // model.
    CompositeDataClear();
    // The capture has to exist before the figure is built, because the line is logged during the
    // build.
    LogCapture log;
    HUiChModel f = Figure(ChmAppearance(CHM_PROFESSION));
    EXPECT_NE(log.All().find(u"2 UiChModel: no model for appearance"), std::u16string::npos);
    EXPECT_NE(UiChModelGetComposite(f), nullptr);
    EXPECT_EQ(UiChModelGetModel(f), nullptr);
    Array<HGrModel> out;
    UiChModelUpdate(f, 0.1f, &out);
    EXPECT_EQ(out.Count(), 0u);
    UiChModelSetSlotItem(f, 5, 2);  // kept, not applied
    EXPECT_EQ(UiChModelGetSlotItem(f, 2), 5u);
    EXPECT_TRUE(m_seen.played.empty());
}

TEST_F(UiChModelTest, ReleasingTheFocusedFiguresLastReferenceClearsTheFocus) {
    // Created directly and not through Figure, because this test closes the references itself and
    // TearDown must not close them again.
    HUiChModel f = UiChModelCreate();
    UiChModelSetAppearance(f, ChmAppearance(CHM_PROFESSION));
    UiChModelSetFocus(f);
    EXPECT_TRUE(UiChModelIsFocused(f));
    EXPECT_EQ(CompositePlayerSlot() != nullptr, true);
    // Each holder keeps its own reference.
    HUiChModel second = HandleDuplicate(f);
    HandleClose(f);
    // Closing the first handle drops one reference while the second keeps the figure and its focus
    // alive.
    EXPECT_TRUE(UiChModelIsFocused(second));
    // A rebuild hands the focus to the new composite.
    UiChModelSetAppearance(second, ChmAppearance(CHM_OTHER_PROFESSION));
    // Compares the composites behind the handles, since two different handles can refer to the
    // same object.
    EXPECT_EQ(CompositeFromHandle(CompositePlayerSlot()), CompositeFromHandle(UiChModelGetComposite(second)));
    HandleClose(second);
    // With the last reference gone, the player slot must be empty too, or it would keep pointing
    // at a figure's composite that no longer has an owner.
    EXPECT_FALSE(UiChModelAnyFocused());
    EXPECT_EQ(CompositePlayerSlot(), nullptr);
}

TEST_F(UiChModelTest, DestroyingAFigureWithReferencesLeftIsAFailedCheck) {
    HUiChModel f = UiChModelCreate();
    m_figures.push_back(f);
    // Gets the object behind the handle so that it can be deleted while the handle still refers to
    // it. The delete happens in the death test's child process, so TearDown can close the handle
    // normally.
    HandleObject* object = HandleGetObject(f, UI_CH_MODEL_KEY);
    EXPECT_DEATH(delete object, "");
}

}  // namespace

namespace {

TEST_F(UiChModelTest, ThePlacementGoesOnTheModelAndSurvivesARebuild) {
    HUiChModel f = UiChModelCreate();
    m_figures.push_back(f);
    const float position[3] = {10, -20, 5}, direction[3] = {1, 0, 0};
    // Before there is a model the placement is kept for it.
    UiChModelSetPlacement(f, position, direction);
    UiChModelSetAppearance(f, ChmAppearance(CHM_PROFESSION));
    // Looks the model up on each call, because the rebuild replaces it and a pointer kept from
    // before would be stale.
    const auto placed = [&] {
        const CModelInstance* m = ModelFromHandle(UiChModelGetModel(f));
        return std::vector<float>{m->position[0], m->position[1], m->position[2], m->forward[0],
                                  m->forward[1]};
    };
    EXPECT_EQ(placed(), (std::vector<float>{10, -20, 5, 1, 0}));
    UiChModelSetAppearance(f, ChmAppearance(CHM_OTHER_PROFESSION));
    EXPECT_EQ(placed(), (std::vector<float>{10, -20, 5, 1, 0}));
    // Link points come only from an animated model.
    Array<Vec3> points;
    UiChModelGetLinkPositions(f, 36543, &points);
    EXPECT_EQ(points.Count(), 0u);
}

}  // namespace
