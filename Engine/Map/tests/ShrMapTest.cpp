// The shore map on the recording renderer: the window of built cells following the camera, the waves
// in the models' part colours and texture transforms, the water height, the light, the draw walk and
// the material's one test per map.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/ShrApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"

namespace {

// Tests the shore component end to end: chunk bytes made in memory are imported, a camera update
// builds the cells around the viewer, and the results are read back from the models' part records
// and the recorded renderer commands. Make or MakeFull must run before Update, and Update before a
// look at cells, because the tests find the models only after an update. Tags written into the
// models' debug ids tell a kept cell from a rebuilt one. Two further fixtures without a shore of
// their own cover the material test and the loading of a whole map.
GR_TEST_ENVIRONMENT();

constexpr float C = SHR_CELL_UNITS;

class ShrMapTest : public GrSceneFixture {
protected:
    // Runs once for the suite. The surf texture is written to disk here because the chunks name it
    // by path, with backslashes for separators.
    static void SetUpTestSuite() {
        setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
        for (const char ch : ExeTestDataDir() + "/shore-surf.dds") s_texture.push_back(ch == '/' ? u'\\' : char16_t(ch));
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {32, 32}, 1);
        GrImageSaveFile(s_texture.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, {32, 32}, 1);
        GrImageFree(image);
    }
    void TearDown() override {
        // The shore is released first, while the base fixture is still set up.
        ShrDestroy(m_shore);
        m_shore = nullptr;
        GrSceneFixture::TearDown();
    }
    // A map of side x side chunks with a small closed square in every cell that `has` picks.
    template <typename Pick>
    Shore* Make(i32 side, Pick has, float rate = 1.0f) {
        shrtest::Chunk c;
        for (i32 y = 0; y < side; ++y)
            for (i32 x = 0; x < side; ++x)
                if (has(x, y)) {
                    // The square starts 1536 units into its own cell. One chain per picked cell
                    // means that a cell Pick refuses ends up without models.
                    c.chains.push_back(shrtest::Square(C * float(x) + 1536, C * float(y) + 1536));
                    c.chains.back().rate = rate;
                }
        const std::u16string names = MapTestNames({s_texture});
        const MapTestChunk bytes = c.Write();
        const float rect[4] = {0, 0, C * float(side), C * float(side)};
        // Overwrites m_shore without releasing the old one, so a test that makes several shores
        // has to destroy each before the next Make.
        m_shore = ShrImport(rect, u32(bytes.size()), bytes.data(), names.c_str());
        return m_shore;
    }
    Shore* MakeFull(i32 side, float rate = 1.0f) {
        return Make(side, [](i32, i32) { return true; }, rate);
    }
    // The camera is given in cells and its height is fixed. The default step of 0 leaves the wave
    // time where it was.
    void Update(float cellX, float cellY, float step = 0.0f, float water = 0.0f) {
        const float at[3] = {cellX * C, cellY * C, -100.0f};
        ShrUpdate(m_shore, at, step, water);
    }
    // Tags every built cell's model A with 1 + x + 1000 y, so that a later look tells kept from rebuilt.
    void Tag() {
        // The 1 in the tag keeps cell (0, 0) apart from the 0 of a new model. Cell (20, 10) gets 1
        // + 20 + 10000 = 10021.
        const ShrWindow& w = m_shore->map.window;
        for (i32 y = w.minY; y < w.maxY; ++y)
            for (i32 x = w.minX; x < w.maxX; ++x)
                if (HandleRecord* a = ShrMapGetCell(&m_shore->map, x, y)->modelA) GrModelSetDebugId(a, u32(1 + x + 1000 * y));
    }
    // Per cell of the window: its tag (0: built since), or ~0 when the cell has no model.
    std::map<std::pair<i32, i32>, u32> Tags() {
        // The ordered map lets a test compare two whole windows with one equality, positions
        // included.
        std::map<std::pair<i32, i32>, u32> out;
        const ShrWindow& w = m_shore->map.window;
        for (i32 y = w.minY; y < w.maxY; ++y)
            for (i32 x = w.minX; x < w.maxX; ++x) {
                HandleRecord* a = ShrMapGetCell(&m_shore->map, x, y)->modelA;
                out[{x, y}] = a ? GrModelObjectGetDebugId(GrModelFromHandle(a)) : ~0u;
            }
        return out;
    }
    // Counts over the whole cell array and not over the window, so a model left behind in a slot
    // the window no longer uses would show up as a surplus.
    u32 BuiltInArray() const {
        u32 n = 0;
        for (const ShrCell& c : m_shore->map.cells) n += c.modelA ? 1 : 0;
        return n;
    }
    // The maxima are exclusive: 10 to 20 means the ten cells 10 to 19.
    void ExpectWindow(i32 x0, i32 y0, i32 x1, i32 y1) {
        const ShrWindow& w = m_shore->map.window;
        EXPECT_EQ(w.minX, x0);
        EXPECT_EQ(w.minY, y0);
        EXPECT_EQ(w.maxX, x1);
        EXPECT_EQ(w.maxY, y1);
    }
    static u32 Colour(HandleRecord* model, u32 part = 0) { return GrModelGetPart(model, part)->color; }
    // `row` is the index into the flat 3 x 4 matrix: 3 is the shift in u, 7 the shift in v. ASSERT
    // cannot be used in a function that returns a value, so a missing part gives NAN, which fails
    // the caller's comparison too.
    static float TexShift(HandleRecord* model, u32 part, u32 row) {
        u32 count = 0;
        const GrMatrixRecord* r = nullptr;
        GrModelGetTexTransforms(model, &count, &r);
        EXPECT_GT(count, part);
        return count > part ? r[part].m[row] : NAN;
    }

    static inline std::u16string s_texture;
    Shore* m_shore = nullptr;
};

TEST_F(ShrMapTest, TheWindowFollowsTheCameraAndKeepsWhatStaysInIt) {
    ASSERT_NE(MakeFull(30), nullptr);
    Update(15.5f, 15.5f);
    // Camera cell 15 gives 15 - 5 = 10 up to 15 + 5 = 20, exclusive: 10 x 10 = 100 cells.
    ExpectWindow(10, 10, 20, 20);
    EXPECT_EQ(BuiltInArray(), 100u);
    Tag();
    auto before = Tags();

    Update(15.9f, 15.2f);  // inside the same cell
    EXPECT_EQ(Tags(), before);

    Update(16.5f, 15.5f);  // one cell east
    ExpectWindow(11, 10, 21, 20);
    EXPECT_EQ(BuiltInArray(), 100u);
    // The window moved from columns 10..19 to 11..20. Column 20 is new and has tag 0; the other 90
    // cells must still carry the tags from before the move.
    for (const auto& [at, tag] : Tags()) {
        if (at.first == 20) {
            EXPECT_EQ(tag, 0u) << "built column";
        }
        else
            EXPECT_EQ(tag, before[at]) << at.first << "," << at.second;
    }
    EXPECT_EQ(m_shore->map.originX, 11);

    // Columns 0..9 share nothing with 11..20, so every tag is lost here. The next jump, to columns
    // 20..29, again starts from nothing.
    Update(5.5f, 15.5f);  // not touching the old window: all of it is new
    Update(25.5f, 15.5f);  // a jump of 20 cells
    ExpectWindow(20, 10, 30, 20);
    EXPECT_EQ(m_shore->map.originX, 20);
    EXPECT_EQ(m_shore->map.originY, 10);
    EXPECT_EQ(BuiltInArray(), 100u);
    for (const auto& [at, tag] : Tags()) EXPECT_EQ(tag, 0u) << at.first << "," << at.second;
}

TEST_F(ShrMapTest, ACameraBeyondTheMapIsClampedIntoIt) {
    ASSERT_NE(MakeFull(30), nullptr);
    // The camera is clamped to the map's edge at cell 30. The window 25..35 is then cut to 25..30,
    // which leaves 5 columns x 10 rows = 50 cells.
    Update(400.0f, 15.5f);
    ExpectWindow(25, 10, 30, 20);
    EXPECT_EQ(m_shore->map.cameraX, 30 * C);
    EXPECT_EQ(BuiltInArray(), 50u);
    // A huge negative coordinate and NaN both end at 0, where -5..5 is cut to 0..5. A NaN that got
    // through would make the cell index meaningless.
    Update(-1e30f, NAN);
    ExpectWindow(0, 0, 5, 5);
}

TEST_F(ShrMapTest, ASmallMapKeepsOneWindowWhateverTheCamera) {
    ASSERT_NE(MakeFull(2), nullptr);
    Update(0.5f, 0.5f);
    ExpectWindow(0, 0, 2, 2);
    Tag();
    const auto first = Tags();
    // For each of these cameras the cut window is the whole 2 x 2 map, so no cell may be rebuilt.
    // (-9, 40), for example, is clamped to (0, 2) first.
    for (const auto& at : {std::pair{1.5f, 1.5f}, {-9.0f, 40.0f}, {0.1f, 1.9f}, {2.0f, 2.0f}}) {
        Update(at.first, at.second);
        ExpectWindow(0, 0, 2, 2);
        EXPECT_EQ(Tags(), first);
    }
}

TEST_F(ShrMapTest, WavesSetTheSurfOffsetAndAlpha) {
    const struct {
        double phase, offset;
        u32 alpha;
    } cases[] = {{0.0, -1.0, 127}, {0.25, -0.24870, 127}, {0.5, 0.0625, 229}, {0.75, -0.018378, 162}};
    // Rate 1: model A's phase is the wave time.
    ASSERT_NE(MakeFull(1, 1.0f), nullptr);
    Update(0.5f, 0.5f);
    HandleRecord* a = ShrMapGetCell(&m_shore->map, 0, 0)->modelA;
    ASSERT_NE(a, nullptr);
    for (const auto& c : cases) {
        double offset = 0, intensity = 0;
        // The shape function is checked by itself first, then the same numbers through an update,
        // so a failure shows which of the two is wrong.
        ShrWaveShape(c.phase, &offset, &intensity);
        EXPECT_NEAR(offset, c.offset, 1e-5) << c.phase;
        EXPECT_EQ(ShrWaveAlpha(intensity), c.alpha) << c.phase;
        const float now = float(m_shore->map.waveTime);
        // The step is the difference to the wanted phase, for example 0.5 - 0.25 = 0.25. The
        // handle `a` stays good through the loop because the camera does not leave the cell.
        Update(0.5f, 0.5f, float(c.phase) - now);
        EXPECT_EQ(Colour(a) >> 24, c.alpha) << c.phase;
        EXPECT_NEAR(TexShift(a, 0, 7), c.offset, 1e-5) << c.phase;
    }
}

TEST_F(ShrMapTest, TheTwoLayersRunHalfAWaveApart) {
    // Model A's phase is time x rate, wrapped into 0..1, and B runs half a wave further: rate -1
    // at time 0.25 gives -0.25, so A stands at 0.75 and B at 1.25, wrapped to 0.25. For a still
    // wave the half-wave shift is dropped and both layers stand at 0.5.
    const struct {
        float rate, time;
        u32 alphaA, alphaB;
        float offsetA, offsetB;
    } cases[] = {
        {0.0f, 3.0f, 229, 229, 0.0625f, 0.0625f},   // a still wave stands at phase 0.5
        {0.5f, 1.0f, 229, 127, 0.0625f, -1.0f},     // A at 0.5, B at 0
        {-1.0f, 0.25f, 162, 127, -0.018378f, -0.24870f},  // backwards: A at 0.75, B at 0.25
        {1e-45f, 2.0f, 229, 229, 0.0625f, 0.0625f},  // a reciprocal that overflows is still
    };
    for (const auto& c : cases) {
        ShrDestroy(m_shore);
        ASSERT_NE(MakeFull(1, c.rate), nullptr);
        Update(0.5f, 0.5f, c.time);
        const ShrCell* cell = ShrMapGetCell(&m_shore->map, 0, 0);
        EXPECT_EQ(Colour(cell->modelA) >> 24, c.alphaA) << c.rate;
        EXPECT_EQ(Colour(cell->modelB) >> 24, c.alphaB) << c.rate;
        EXPECT_NEAR(TexShift(cell->modelA, 0, 7), c.offsetA, 1e-5) << c.rate;
        EXPECT_NEAR(TexShift(cell->modelB, 0, 7), c.offsetB, 1e-5) << c.rate;
        EXPECT_EQ(TexShift(cell->modelA, 0, 3), 0.0f);
        // The shift in u does not depend on the phase. B is set off by a constant so that the two
        // layers do not show the same part of the texture.
        EXPECT_FLOAT_EQ(TexShift(cell->modelB, 0, 3), -0.65f);
    }
}

TEST_F(ShrMapTest, CellsSinkWithTheWaterButNeverRise) {
    ASSERT_NE(MakeFull(1), nullptr);
    // The height is the smaller of the water level and 0, and NaN counts as 0. The case of 30
    // follows -50, so it also shows that a sunken cell comes back up to 0.
    for (const auto& [water, z] : {std::pair{-50.0f, -50.0f}, {30.0f, 0.0f}, {NAN, 0.0f}}) {
        Update(0.5f, 0.5f, 0.0f, water);
        const ShrCell* cell = ShrMapGetCell(&m_shore->map, 0, 0);
        for (HandleRecord* m : {cell->modelA, cell->modelB}) {
            const GrMatrixRecord* r = GrModelGetTransformRecord(m, 0);
            EXPECT_EQ(r->m[11], z) << water;
            EXPECT_EQ(r->m[3], 0.0f);
        }
    }
}

TEST_F(ShrMapTest, TheLightTintsThePartsAtTheNextUpdate) {
    // Each byte is directional x lightZ plus constant x its intensity, cut to 0..255 and
    // truncated. In the first case 255 x 0.5 = 127.5 gives 0x7F; in the last, 128 x 0.5 = 64 gives
    // 0x40. Entry 0 of the arrays lands in the low byte.
    const struct {
        u8 directional[3];
        float lightZ;
        u8 constant[3];
        float constantIntensity;
        u32 bytes;  // blue, green, red from the low byte
    } cases[] = {
        {{255, 255, 255}, 0.5f, {0, 0, 0}, 1.0f, 0x7F7F7F},
        {{255, 0, 0}, 0.5f, {0, 0, 0}, 1.0f, 0x00007F},
        {{255, 255, 255}, -1.0f, {0, 0, 0}, 1.0f, 0x000000},  // never a wrapped byte
        {{255, 255, 255}, 1.0f, {255, 128, 0}, 1.0f, 0xFFFFFF},
        {{0, 0, 0}, 1.0f, {255, 128, 2}, 0.5f, 0x01407F},
    };
    // Rate 0 holds both layers at phase 0.5, so the alpha is 229 in each case and only the tint
    // varies.
    ASSERT_NE(MakeFull(1, 0.0f), nullptr);
    for (const auto& c : cases) {
        const float light[3] = {0.0f, 0.0f, c.lightZ};
        ShrSetLighting(m_shore, light, c.directional, 1.0f, c.constant, c.constantIntensity);
        Update(0.5f, 0.5f);
        const ShrCell* cell = ShrMapGetCell(&m_shore->map, 0, 0);
        EXPECT_EQ(Colour(cell->modelA), c.bytes | 229u << 24) << c.lightZ;
        EXPECT_EQ(Colour(cell->modelB), c.bytes | 229u << 24) << c.lightZ;
    }
}

TEST_F(ShrMapTest, DrawingWalksTheVisibleCellsFromTheTopRowDown) {
    // Every cell but (12, 17) and (13, 17) has a chain.
    ASSERT_NE(Make(30, [](i32 x, i32 y) { return y != 17 || (x != 12 && x != 13); }), nullptr);
    Update(15.33f, 15.33f);  // camera chunk column 15, row 14 counted from the top
    ASSERT_EQ(m_shore->map.window.maxY, 20);
    // A grid of 17 x 17 bits with the camera's cell at bit 8 of word 8. Words count from the top
    // of the map down, so a larger y means a smaller word.
    u32 bits[17] = {};
    const auto set = [&](i32 x, i32 y) {
        // Cell (14, 11) gives column 14 - 15 + 8 = 7 and row 18 - 14 + 8 = 12.
        const i32 col = x - 15 + 8, row = (29 - y) - 14 + 8;
        bits[row] |= 1u << col;
    };
    set(14, 11);
    Array<HandleRecord*> list;
    list.Push(nullptr);  // what the list held before stays
    ShrDrawBits(m_shore, bits, &list);
    const ShrCell* one = ShrMapGetCell(&m_shore->map, 14, 11);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[1], one->modelA);
    EXPECT_EQ(list[2], one->modelB);

    set(12, 17);  // no parts: nothing
    set(16, 12);
    set(11, 12);
    list.Clear();
    ShrDrawBits(m_shore, bits, &list);
    std::vector<HandleRecord*> want;
    // Row 12 lies above row 11 and is walked first; within a row x ascends. The order in which the
    // bits were set plays no part.
    for (const auto& [x, y] : {std::pair{11, 12}, {16, 12}, {14, 11}}) {
        want.push_back(ShrMapGetCell(&m_shore->map, x, y)->modelA);
        want.push_back(ShrMapGetCell(&m_shore->map, x, y)->modelB);
    }
    EXPECT_EQ(std::vector<HandleRecord*>(list.begin(), list.end()), want);

    // The grid now covers x and y from 7 to 23, more than the window of 10..19. Bits beyond the
    // window add nothing, which leaves 100 cells less the two empty ones, with two models each.
    for (u32& w : bits) w = 0x1FFFF;
    list.Clear();
    ShrDrawBits(m_shore, bits, &list);
    EXPECT_EQ(list.Count(), 2u * 98u);
    EXPECT_EQ(list[0], ShrMapGetCell(&m_shore->map, 10, 19)->modelA);
    EXPECT_EQ(list.Last(), ShrMapGetCell(&m_shore->map, 19, 10)->modelB);
}

TEST_F(ShrMapTest, DrawingReadsLevelFourOfTheMapVisibility) {
    ASSERT_NE(MakeFull(30), nullptr);
    Update(15.5f, 15.5f);
    MapVisSetAll();
    Array<HandleRecord*> list;
    ShrDraw(m_shore, &list);
    EXPECT_EQ(list.Count(), 200u);
    // The visibility is shared state outside the fixture, so it is put back for the tests that
    // follow.
    MapVisReset();
}

class ShrMaterialTest : public GrSceneFixture {};

TEST_F(ShrMaterialTest, TheFirstMaterialOfAMapTestsTheTwoStagesOnce) {
    // Counts the validation commands recorded since the last clear.
    const auto validations = [] { return GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL).size(); };
    const float rect[4] = {0, 0, 3072, 3072};
    for (const u32 refuse : {0u, 1u}) {
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, refuse);
        GrRecordClear();
        ShrMap map;
        ShrMapInit(&map, rect);
        HandleRecord* first = ShrCreateMaterial(&map, u"surf.dds", 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(validations(), 1u) << refuse;
        // A refusal leaves the two-stage flag unset, yet material creation still succeeds, as the
        // non-null handles show.
        EXPECT_EQ(map.materialFlags, refuse ? 0u : SHR_MATERIAL_TWO_STAGE);
        HandleRecord* second = ShrCreateMaterial(&map, u"surf.dds", 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(validations(), 1u) << refuse;
        // The test owns both material handles and closes them before it frees the map they were
        // made for.
        HandleClose(first);
        HandleClose(second);
        ShrMapFree(&map);
    }
    // A refusal stays with its map: the next map tests again.
    GrRecordClear();
    ShrMap next;
    ShrMapInit(&next, rect);
    HandleClose(ShrCreateMaterial(&next, u"surf.dds", 0));
    EXPECT_EQ(validations(), 1u);
    ShrMapFree(&next);
}

using ShrLoadTest = GrSceneFixture;

TEST_F(ShrLoadTest, AMapLoadsItsShoresWithTheirNamesAndRefusesABadChain) {
    const u32 B = MAP_CODE_BLOATED;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    // Texture indices count from 0 into the chunk's dependencies: 1 is b.dds, 2 is one past the
    // end and must make the whole map load fail.
    for (const u32 texture : {1u, 2u}) {
        shrtest::Chunk c;
        c.chains = {shrtest::Square(100, 100, 50, texture)};
        MapTestImage image = MapTestMinimal(B);
        image.Data(MAP_COMPONENT_SHORE, B, c.Write()).Deps(MAP_COMPONENT_SHORE, B, MapTestDependencies({u"a.dds", u"b.dds"}));
        const MapTestBytes bytes = image.Build();
        MapRecord* record = MapRecordLoad(MAP_KIND_CLIENT, u"shores", 0, u32(bytes.size()), bytes.data(), &progress);
        if (texture == 2) {
            EXPECT_EQ(record, nullptr);  // beyond the two names
            // The refused chain was already being read, so the live count shows that the failing
            // path frees what it allocated.
            EXPECT_EQ(ShrChainGetLiveCountForTest(), 0u);
            continue;
        }
        ASSERT_NE(record, nullptr);
        const auto* shore = static_cast<const Shore*>(record->shore);
        ASSERT_EQ(shore->chains.Count(), 1u);
        EXPECT_EQ(std::u16string(shore->chains[0]->textureName), u"b.dds");
        EXPECT_EQ(shore->map.maxX, record->params.maxX);
        // The shore takes its rectangle from the map's parameters. The quotient is rounded because
        // a float division may fall just short of the whole number.
        EXPECT_EQ(shore->map.cellsX, i32(std::lround((record->params.maxX - record->params.minX) / C)));
        MapRecordDestroy(record);
        EXPECT_EQ(ShrChainGetLiveCountForTest(), 0u);
    }
}

}  // namespace
