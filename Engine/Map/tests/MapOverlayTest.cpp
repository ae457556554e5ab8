// Ground overlays over a flat test terrain on the recording device: creation, when geometry is
// rebuilt, the layers' animation and texture transforms, the material, and the overlay's life
// across its map's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Broken inputs for the tests below: creation replaces them with a usable size, while the setters
// and the draw step are expected to refuse them.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The capture argument is not read, because the lines sit in the static LogCapture::s_lines.
// Asking for one makes the caller have a capture in scope. The comparison adds 0 or 1 for each
// line.
u32 LevelTwoLines(const LogCapture&) {
    u32 n = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) n += l.level == 2;
    return n;
}

// A snapshot, not a live view: the tests call it again after each Draw or setter. EXPECT is used
// because ASSERT can't leave a function that returns a value, so a failed query gives back the
// zeroed struct.
MapOverlayInfo Info(HMapOverlay overlay) {
    MapOverlayInfo info{};
    EXPECT_TRUE(MapOverlayGetInfo(overlay, &info));
    return info;
}

// The texture coordinates slot `slot` of the overlay's model gives the map point (x, y).
void TexAt(HMapOverlay overlay, u32 slot, float x, float y, float* uv) {
    u32 count = 0;
    const GrMatrixRecord* records = nullptr;
    GrModelGetTexTransforms(Info(overlay).model, &count, &records);
    // On failure this leaves only TexAt and uv stays unwritten, so the caller's comparisons still
    // run.
    ASSERT_LT(slot, count);
    const float* m = records[slot].m;
    // The record is read as rows of four with the translation last. The z terms m[2] and m[6] are
    // left out, which is right only for points at height 0, as on this terrain. For a disc of
    // radius 100 at x 3000, m[0] is 0.005 and m[3] is -14.5, so x 3100 gives u = 15.5 - 14.5 = 1.
    uv[0] = m[0] * x + m[1] * y + m[3];
    uv[1] = m[4] * x + m[5] * y + m[7];
}

// Overlays without a map: detached, they keep their values and draw nothing.
class MapOverlayValues : public testing::Test {
protected:
    // Closes every handle still listed. A test that closes a kept overlay itself must also take it
    // out of m_open, or it would be closed twice.
    void TearDown() override {
        for (HMapOverlay h : m_open) HandleClose(h);
    }
    HMapOverlay Keep(HMapOverlay h) {
        m_open.push_back(h);
        return h;
    }
    std::vector<HMapOverlay> m_open;
};

// A flat terrain of 2 x 2 chunks (z 0 downwards is up) built around its middle, as the bare map.
class MapOverlayTest : public MapOverlayValues {
protected:
    void SetUp() override {
        GrTransResetForTests();  // an identity view: the texture transforms read as map mappings
        world.Create(2, 2, [](u32, u32) { return 0.0f; });
        // The terrain must have settled before anything is projected onto it. A failure here
        // returns with record still null, which is why Draw must not follow and TearDown tests
        // record first.
        ASSERT_LE(world.RunUntilIdle(world.CentreOf(1.0f, 1.0f), 300), 300u);
        // The map's bounds in map units: the overlays near (3000, 3000) lie well inside, and
        // (50000, 50000) in a later test lies far outside.
        const float rect[4] = {0, 0, 6144, 6144};
        record = MapTestInstallBare(rect);
        // The terrain belongs to world and the record only borrows it, so TearDown clears this
        // pointer before the map is removed.
        record->terrain = &world.terrain;
    }
    // The order matters: overlays close while their map still stands, then the borrowed terrain is
    // taken off the record, then the map goes. The test's own texture handles close last, after
    // the overlays that were made from them.
    void TearDown() override {
        MapOverlayValues::TearDown();
        if (record) record->terrain = nullptr;
        MapTestRemoveBare();
        for (HandleRecord* t : textures) HandleClose(t);
    }
    void Draw(float dt) {
        // Emptied first, so the list holds the models of this one draw and Drawn answers for the
        // latest Draw only.
        list.SetCount(0);
        MapOverlaysDraw(record, &list, dt);
    }
    // Compares handle pointers, not the objects behind them. An overlay without a model counts as
    // not drawn, even if the list held a null.
    bool Drawn(HMapOverlay overlay) {
        HandleRecord* model = Info(overlay).model;
        for (HandleRecord* m : list)
            if (model && m == model) return true;
        return false;
    }
    // The fixture keeps the handle and closes it in TearDown, so a test must not close what it
    // gets from here.
    HandleRecord* Texture(u32 colour) {
        textures.push_back(GrBuildColorTextureDefault(colour));
        return textures.back();
    }
    // A disc or rectangle of `layers` layers placed at (x, y) facing direction.
    HMapOverlay Disc(float radius, float x = 3000, float y = 3000, u32 layers = 1,
                     const u32* flags = nullptr) {
        // One texture handle for each layer. When flags is given it must hold as many entries as
        // there are layers; null means no flags.
        std::vector<HandleRecord*> t(layers);
        for (HandleRecord*& h : t) h = Texture(0xFF808080);
        HMapOverlay o = Keep(MapOverlayCreateCircle(radius, layers, t.data(), flags));
        const float d[2] = {1, 0};
        MapOverlaySetPosition(o, {x, y, 0, 0}, d);
        return o;
    }
    HMapOverlay Rect(const float* rect4, float x, float y, const float* direction) {
        HandleRecord* t = Texture(0xFF808080);
        HMapOverlay o = Keep(MapOverlayCreateRect(rect4, 1, &t, nullptr));
        MapOverlaySetPosition(o, {x, y, 0, 0}, direction);
        return o;
    }

    trntest::UpdateWorld world;
    MapRecord* record = nullptr;
    Array<HandleRecord*> list{16};
    std::vector<HandleRecord*> textures;
};

// The bridge's plane 1 belongs to prop 3, whose model is a real instance with one collision
// geoset: a flat floor of small cells, so that the decal takes only the cells near the overlay.
class MapOverlayPropTest : public MapOverlayTest {
protected:
    // 200 units across in cells of 10 make 20 x 20 = 400 cells, or 800 triangles. The decal tests
    // measure against these numbers.
    static constexpr float CELL = 10.0f, HALF = 100.0f;
    static constexpr float PROP_X = 250.0f, PROP_Y = 50.0f;  // inside plane 1's box

    void SetUp() override {
        MapOverlayTest::SetUp();
        // An ASSERT in the base SetUp returns from that function only. Without this check the
        // set-up would go on with a null record.
        if (HasFatalFailure()) return;
        floorModel = MakeFloorModel();
        // Must be set before the services below are used, since they tell the real model from the
        // fake's handles by comparing with this pointer.
        s_real = floorModel;
        Place(-40.0f);
        table = PropsFake::Table();
        // Only the real model goes to the model layer; every other handle stays the fake's.
        s_fake = PropsFake::Table();
        s_realHandles.clear();
        // Only the original handle is duplicated for real. The copy is noted in s_realHandles so
        // that close can recognise it later, and so that a test can see whether it came back.
        table.duplicate = [](HandleRecord* h) {
            if (h != s_real) return s_fake.duplicate(h);
            HandleRecord* copy = HandleDuplicate(h);
            s_realHandles.insert(copy);
            return copy;
        };
        // The erase both asks and strikes off: a noted duplicate leaves the set and is closed for
        // real, while a handle that is neither the real model nor in the set goes to the fake's
        // close.
        table.close = [](HandleRecord* h) {
            if (h != s_real && !s_realHandles.erase(h)) return s_fake.close(h);
            HandleClose(h);
        };
        table.modelQueryAltitude = [](HandleRecord* m, const float* p, u32 number, float radius, float* z) {
            return m == s_real ? ModelQueryAltitude(m, p, number, radius, z)
                               : s_fake.modelQueryAltitude(m, p, number, radius, z);
        };
        // Installed before the import, so that the props are made and later destroyed through this
        // table.
        PropsSetServicesForTest(&table);
        ImportFourProps();
        ASSERT_NE(props, nullptr);
        ASSERT_EQ(PropsGetCount(props), 4u);
        // Prop 3 gets its fake model during the import. That handle is kept aside and put back in
        // TearDown, because the fake's close must receive the handle the fake gave out.
        fakeModel = props->props[3]->model;
        props->props[3]->model = floorModel;
        record->props = props;
        path = PathTestImport(PathTestBridge());
        ASSERT_TRUE(path);
        record->path = path.get();
    }
    // The record forgets the props and the path before the props are destroyed, so that the
    // overlays, which the base TearDown closes afterwards, can't reach them through the map. The
    // floor model is closed only once prop 3 no longer names it, and s_real is cleared because
    // statics outlive the fixture.
    void TearDown() override {
        if (record) record->props = nullptr, record->path = nullptr;
        if (props) {
            props->props[3]->model = fakeModel;  // the fake's handle for the fake's close
            PropsDestroy(props);
        }
        if (floorModel) HandleClose(floorModel);
        s_real = nullptr;
        MapOverlayTest::TearDown();
    }
    // Four placements at one spot, so that index 3 exists for the bridge's plane. It checks
    // nothing itself; SetUp tests the pointer and the count.
    void ImportFourProps() {
        PropsTestClientSpec spec;
        for (u32 i = 0; i < 4; ++i) spec.placements.push_back(PropsTestAt(PROP_X, PROP_Y));
        const MapTestChunk chunk = PropsTestClient(spec);
        props = PropsImport(PROPS_TEST_RECT, u32(chunk.size()), chunk.data(), names.c_str(), 0);
    }
    static HandleRecord* MakeFloorModel() {
        CModelAnim* anim = ModelAnimCreate(u"floor anim");
        CModelData* data = ModelDataCreate(u"floor data");
        std::vector<float> v;
        std::vector<u16> idx;
        // n is 20, so the grid has 21 x 21 = 441 vertices, which u16 indices can address, and 20 x
        // 20 x 6 = 2400 indices.
        const u32 n = u32(2 * HALF / CELL);
        for (u32 j = 0; j <= n; ++j)
            for (u32 i = 0; i <= n; ++i)
                v.insert(v.end(), {-HALF + CELL * float(i), -HALF + CELL * float(j), 0.0f});
        for (u32 j = 0; j < n; ++j)
            for (u32 i = 0; i < n; ++i) {
                // The corners a, b, c, d run round the cell. For the first cell they are 0, 1, 22
                // and 21, giving the triangles 0 22 1 and 0 21 22. Swapping two indices of a
                // triangle would turn it away from the query.
                const u16 a = u16(j * (n + 1) + i), b = u16(a + 1), c = u16(b + n + 1), d = u16(a + n + 1);
                idx.insert(idx.end(), {a, c, b, a, d, c});  // facing the downward query
            }
        // The points are in the model's own space at height 0, so the height the tests see comes
        // from Place alone.
        data->posGeosets.push_back(
            GrGeosetCreate(u32(v.size() / 3), GR_FVF_POSITION, v.data(), u32(idx.size()), idx.data(), 0));
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, data, 0, origin);
        inst->flags |= MODEL_FLAG_CONTENT;
        return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    }
    // The floor at height z (up is -z) under the prop's place.
    void Place(float z) {
        const float at[3] = {PROP_X, PROP_Y, z};
        ModelSetPositionOnly(floorModel, at);
    }
    // The decal's vertices as the geometry holds them.
    static std::vector<Vec3> Vertices(HMapOverlay overlay) {
        std::vector<Vec3> out;
        HandleRecord* geometry = Info(overlay).geometry;
        if (!geometry) return out;
        // Reads the geometry's store directly, so it shows the decal as built, before the lift
        // that the model's transform adds.
        const CGrGeoset* g = GrGeosetFromHandle(geometry);
        // Steps by the geoset's stride rather than by sizeof(Vec3), taking the position from the
        // start of each vertex, and stops at the vertices in use.
        for (u32 i = 0; i < g->verticesInUse; ++i)
            out.push_back(*reinterpret_cast<const Vec3*>(g->store->bytes + size_t{i} * g->stride));
        return out;
    }

    // Static because the services are plain function pointers: their lambdas can't capture the
    // fixture. SetUp must therefore reset this state for every test.
    static inline HandleRecord* s_real = nullptr;
    // Duplicates of the real model handed out through the props' services and not yet given back.
    static inline std::set<HandleRecord*> s_realHandles;
    static inline PropsServices s_fake{};
    PropsFake fake;
    // The services are installed by address, so the table has to live as long as the props that
    // use it.
    PropsServices table{};
    std::u16string names = MapTestNames({u"tree.mdl", u"rock.mdl", u"bridge.mdl", u"tex.dds"});
    Props* props = nullptr;
    HandleRecord* floorModel = nullptr;
    HandleRecord* fakeModel = nullptr;
    PathTestComponent path;
};

}  // namespace

TEST_F(MapOverlayValues, CreationWidensSmallAndBrokenShapes) {
    // A disc uses only the first number of radiusOrRect. The other columns are the expected
    // results: the corrected rectangle, the texture scale, the bound radius and the number of log
    // lines. The scale is 1 over each side, with the second negated for rectangles. Sides of 3 and
    // 4 give 1/3, -1/4 and a radius of half the diagonal, 2.5.
    struct Case {
        bool disc;
        float radiusOrRect[4];
        float rect[4];
        float texScale[2];
        float radius;
        u32 lines;
    } cases[] = {
        {true, {0.2f}, {-1, -1, 1, 1}, {0.5f, 0.5f}, 1, 0},
        {true, {10}, {-10, -10, 10, 10}, {0.05f, 0.05f}, 10, 0},
        {true, {NaN}, {-1, -1, 1, 1}, {0.5f, 0.5f}, 1, 1},
        {true, {-INF}, {-1, -1, 1, 1}, {0.5f, 0.5f}, 1, 1},
        // A short side widens about its middle.
        {false, {-0.25f, -2, 0.25f, 2}, {-0.5f, -2, 0.5f, 2}, {1, -0.25f}, 0.5f * std::sqrt(17.0f), 0},
        {false, {0, 0, 3, 4}, {0, 0, 3, 4}, {1.0f / 3, -0.25f}, 2.5f, 0},
        // Zero width (a bound radius of 0), inverted, or not finite: taken as 1 with one line.
        {false, {2, -3, 2, 3}, {1.5f, -3, 2.5f, 3}, {1, -1.0f / 6}, 0.5f * std::sqrt(37.0f), 1},
        {false, {4, -3, 2, 3}, {2.5f, -3, 3.5f, 3}, {1, -1.0f / 6}, 0.5f * std::sqrt(37.0f), 1},
        {false, {NaN, -3, 2, 3}, {-0.5f, -3, 0.5f, 3}, {1, -1.0f / 6}, 0.5f * std::sqrt(37.0f), 1},
    };
    for (const Case& c : cases) {
        // A capture for each case, opened before the creation, so that its lines are counted for
        // that shape alone.
        LogCapture log;
        HMapOverlay o = Keep(c.disc ? MapOverlayCreateCircle(c.radiusOrRect[0], 0, nullptr, nullptr)
                                    : MapOverlayCreateRect(c.radiusOrRect, 0, nullptr, nullptr));
        const MapOverlayInfo info = Info(o);
        const std::string at = std::to_string(c.radiusOrRect[0]) + " " + std::to_string(c.radiusOrRect[2]);
        EXPECT_EQ(bool(info.flags & MAP_OVERLAY_DISC), c.disc) << at;
        for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(info.rect[k], c.rect[k]) << at << " corner " << k;
        EXPECT_FLOAT_EQ(info.texScale[0], c.texScale[0]) << at;
        EXPECT_FLOAT_EQ(info.texScale[1], c.texScale[1]) << at;
        EXPECT_FLOAT_EQ(info.radius, c.radius) << at;
        EXPECT_EQ(info.colour, 0xFFFFFFFFu) << at;
        EXPECT_EQ(info.inverseScale, 1.0f) << at;
        EXPECT_FALSE(info.attached) << at;  // no map
        EXPECT_EQ(LevelTwoLines(log), c.lines) << at;
    }
}

TEST_F(MapOverlayValues, LayersStartWithTheirDefaults) {
    const u32 flags[2] = {MAP_OVERLAY_PULSE_ALPHA, MAP_OVERLAY_SPIN};
    HMapOverlay o = Keep(MapOverlayCreateCircle(5, 2, nullptr, flags));
    // Indexed by the layer parameter numbers, and the same whatever the layer's flags are. The
    // last is the spin speed, a quarter of pi, so a full turn takes 8 seconds.
    const float defaults[7] = {0.5f, 0, 0.5f, 0.1f, 0, 2.0f, 0.7853982f};
    for (u32 l = 0; l < 2; ++l) {
        u32 f = 0;
        float p[7];
        ASSERT_TRUE(MapOverlayGetLayer(o, l, &f, p));
        EXPECT_EQ(f, flags[l]);
        for (u32 k = 0; k < 7; ++k) EXPECT_EQ(p[k], defaults[k]) << k;
    }
    // A layer past the end is answered with false here, whereas setting its parameters or asking
    // for its texture is a failed check.
    EXPECT_FALSE(MapOverlayGetLayer(o, 2, nullptr, nullptr));
    EXPECT_EQ(MapOverlayGetTexture(o, 1), nullptr);  // none given
}

TEST_F(MapOverlayValues, BadValuesAreLoggedAndNotStored) {
    HMapOverlay o = Keep(MapOverlayCreateCircle(5, 1, nullptr, nullptr));
    const float d[2] = {0, 1};
    // Good values stored before the capture starts, so that the checks below can tell a refused
    // call from one that fell back to a default.
    MapOverlaySetPosition(o, {10, 20, 3, 0}, d);
    const float bad[2] = {NaN, 1};
    LogCapture log;
    MapOverlaySetPosition(o, {NaN, 20, 0, 0}, d);
    MapOverlaySetPosition(o, {10, INF, 0, 0}, d);
    // The position is fine and only the direction is broken, yet the whole call must be dropped:
    // 11 and 21 must not appear below.
    MapOverlaySetPosition(o, {11, 21, 0, 0}, bad);
    MapOverlaySetScale(o, NaN);
    // The overlay keeps the inverse of the scale, so 0 has no value that could be stored.
    MapOverlaySetScale(o, 0);
    MapOverlaySetScale(o, -0.5f);
    const MapOverlayLayerParam p = {0, MAP_OVERLAY_SPIN_SPEED, INF};
    MapOverlaySetLayerParams(o, 1, &p);
    // One line for each refused call: three positions, three scales and one layer parameter.
    EXPECT_EQ(LevelTwoLines(log), 7u);
    const MapOverlayInfo info = Info(o);
    EXPECT_EQ(info.position.x, 10.0f);
    EXPECT_EQ(info.position.y, 20.0f);
    EXPECT_EQ(info.position.plane, 3u);
    EXPECT_EQ(info.direction[0], 0.0f);
    EXPECT_EQ(info.direction[1], 1.0f);
    EXPECT_EQ(info.inverseScale, 1.0f);
    float params[7];
    ASSERT_TRUE(MapOverlayGetLayer(o, 0, nullptr, params));
    EXPECT_EQ(params[MAP_OVERLAY_SPIN_SPEED], 0.7853982f);
    // Alpha keeps its byte, colour its four.
    MapOverlaySetAlpha(o, 0x1234);
    // Only the low byte 0x34 of 0x1234 is taken, and it lands in the top byte while the white
    // below it stays.
    EXPECT_EQ(Info(o).colour, 0x34FFFFFFu);
    MapOverlaySetColor(o, 0x80102030);
    EXPECT_EQ(Info(o).colour, 0x80102030u);
}

TEST_F(MapOverlayValues, FailedChecks) {
    ExeTestDataDir();  // crash reports of the death tests go to a folder of the test's own
    // Both layers pulse their opacity, which is what ties their opacity parameters together. Layer
    // 1 also pulses its size, for the amplitude check.
    const u32 flags[2] = {MAP_OVERLAY_PULSE_ALPHA, MAP_OVERLAY_PULSE_ALPHA | MAP_OVERLAY_PULSE_SIZE};
    HMapOverlay o = Keep(MapOverlayCreateCircle(5, 2, nullptr, flags));
    // Both opacity pulses alike: consistent.
    const MapOverlayLayerParam alike[2] = {{0, MAP_OVERLAY_ALPHA_FREQUENCY, 1.0f},
                                           {1, MAP_OVERLAY_ALPHA_FREQUENCY, 1.0f}};
    // Both frequencies go in with one call, since a call that leaves them different fails the
    // check, as the next lines show.
    MapOverlaySetLayerParams(o, 2, alike);
    const MapOverlayLayerParam differ = {1, MAP_OVERLAY_ALPHA_FREQUENCY, 2.0f};
    // A death test runs its statement in a child process, so the overlay here keeps its consistent
    // values and each following check starts from the same state.
    EXPECT_DEATH(MapOverlaySetLayerParams(o, 1, &differ), "");
    const MapOverlayLayerParam sizeZero = {1, MAP_OVERLAY_SIZE_AMPLITUDE, 0.0f};
    EXPECT_DEATH(MapOverlaySetLayerParams(o, 1, &sizeZero), "");
    const MapOverlayLayerParam badLayer = {2, 0, 0.5f};
    EXPECT_DEATH(MapOverlaySetLayerParams(o, 1, &badLayer), "");
    // The parameters are numbered 0 to 6, so 7 is the first one out of range.
    const MapOverlayLayerParam badParam = {0, 7, 0.5f};
    EXPECT_DEATH(MapOverlaySetLayerParams(o, 1, &badParam), "");
    // Above 1 is a failed check, unlike zero, negative or NaN scales, which are only logged and
    // ignored.
    EXPECT_DEATH(MapOverlaySetScale(o, 1.5f), "");
    EXPECT_DEATH(MapOverlaySetLayerTexture(o, 2, nullptr), "");
    EXPECT_DEATH(MapOverlayGetTexture(o, 2), "");
    // A handle of another kind is the handle layer's failed check.
    HandleRecord* texture = GrBuildColorTextureDefault(0xFFFFFFFF);
    EXPECT_DEATH(MapOverlayHide(texture), "");
    HandleClose(texture);
}

TEST_F(MapOverlayTest, TheSamePositionTwiceRebuildsOnce) {
    HMapOverlay o = Disc(100);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 1u);
    ASSERT_NE(Info(o).model, nullptr);
    EXPECT_TRUE(Drawn(o));
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {3000, 3000, 0, 0}, d);
    // The null direction must count as no turn either, or the next draw would rebuild.
    MapOverlaySetPosition(o, {3000, 3000, 0, 7}, nullptr);  // the fourth word is no move
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 1u);
    const float turned[2] = {0, 1};
    // Setting a position only marks the overlay and the draw does the work, so two calls before
    // one draw cost at most one rebuild.
    MapOverlaySetPosition(o, {3000, 3000, 0, 0}, turned);
    MapOverlaySetPosition(o, {3000, 3000, 0, 0}, turned);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 2u);
    EXPECT_TRUE(Drawn(o));
}

TEST_F(MapOverlayTest, ACameraMoveRebuildsEveryVisibleOverlayOnce) {
    HMapOverlay a = Disc(100), b = Disc(50, 2000, 2500), hidden = Disc(80, 4000, 4000);
    MapOverlayHide(hidden);
    Draw(0.1f);
    // This only raises a flag on the map. The next draw acts on it for the visible overlays and
    // clears it.
    MapOverlaysMarkReproject(record);
    EXPECT_EQ(record->overlays.reproject, 1u);
    Draw(0.1f);
    EXPECT_EQ(record->overlays.reproject, 0u);
    EXPECT_EQ(Info(a).rebuilds, 2u);
    EXPECT_EQ(Info(b).rebuilds, 2u);
    EXPECT_EQ(Info(hidden).rebuilds, 0u);
    Draw(0.1f);  // the flag is spent
    EXPECT_EQ(Info(a).rebuilds, 2u);
    EXPECT_FALSE(Drawn(hidden));
    MapOverlayShow(hidden);
    Draw(0.1f);
    // One rebuild, not two: the hidden overlay was never built, so the camera move it missed adds
    // nothing to its first one.
    EXPECT_EQ(Info(hidden).rebuilds, 1u);
    EXPECT_TRUE(Drawn(hidden));
}

TEST_F(MapOverlayTest, NoModelWhileHiddenTransparentOrOffTheLoadedGround) {
    HMapOverlay o = Disc(100);
    // Alpha 0 must hold back the geometry work, not just the drawing. The rebuild stays pending
    // through this draw and the hidden one, and happens once when the overlay can be seen.
    MapOverlaySetAlpha(o, 0);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 0u);
    EXPECT_EQ(Info(o).model, nullptr);
    EXPECT_EQ(list.Count(), 0u);
    MapOverlaySetAlpha(o, 255);
    MapOverlayHide(o);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 0u);
    MapOverlayShow(o);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 1u);
    EXPECT_TRUE(Drawn(o));
    EXPECT_EQ(GrModelGetPart(Info(o).model, 0)->color, 0xFFFFFFFFu);
    // Far outside the terrain: no geometry, no model, nothing drawn.
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {50000, 50000, 0, 0}, d);
    Draw(0.1f);
    // The counter goes up although nothing came out: it counts attempts, not successful builds.
    EXPECT_EQ(Info(o).rebuilds, 2u);
    EXPECT_EQ(Info(o).model, nullptr);
    EXPECT_EQ(Info(o).geometry, nullptr);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(MapOverlayTest, APlaneWithNoPropTakesTheTerrain) {
    HMapOverlay o = Disc(100);
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {3000, 3000, 5, 0}, d);  // the bare map has no path data
    Draw(0.1f);
    EXPECT_NE(Info(o).model, nullptr);
    EXPECT_TRUE(Drawn(o));
}

TEST_F(MapOverlayTest, TheModelIsLiftedTowardsTheViewer) {
    HMapOverlay o = Disc(100);
    Draw(0.1f);
    const GrMatrixRecord* t = GrModelGetTransformRecord(Info(o).model, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m[3], 0.0f);
    EXPECT_EQ(t->m[7], 0.0f);
    // The height part of the translation. Up is -z, so the decal is raised half a unit above the
    // ground it copies.
    EXPECT_EQ(t->m[11], -0.5f);
}

TEST_F(MapOverlayTest, TheClockAddsTheStepsAndRestartsWhenTheListEmpties) {
    HMapOverlay o = Disc(100);
    Draw(0.25f);
    Draw(0.5f);
    // 0.25 and 0.5 are exact in binary, so the sum carries no rounding error.
    EXPECT_DOUBLE_EQ(record->overlays.time, 0.75);
    Draw(NaN);  // a broken step does not poison the clock
    EXPECT_DOUBLE_EQ(record->overlays.time, 0.75);
    HandleClose(o);
    // The handle is already closed, so it must leave the list before TearDown runs.
    m_open.clear();
    // With no overlays left the step is not added: the clock goes back to 0 instead of reaching
    // 1.25.
    Draw(0.5f);
    EXPECT_EQ(record->overlays.time, 0.0);
}

TEST_F(MapOverlayTest, TheOpacityPulseDrivesTheModelAlpha) {
    const u32 flags = MAP_OVERLAY_PULSE_ALPHA;
    HMapOverlay o = Disc(100, 3000, 3000, 1, &flags);
    struct Step {
        float dt;
        // The steps add up to the times 0, 0.5 and 1, where the opacity is 0.5, 0.75 and 1. The
        // middle one is 0.75 x 255 = 191.25, stored as 191.
        u32 alpha;
    } steps[] = {{0.0f, 128}, {0.5f, 191}, {0.5f, 255}};  // 127.5 ties to even
    for (const Step& s : steps) {
        Draw(s.dt);
        ASSERT_NE(Info(o).model, nullptr);
        EXPECT_EQ(GrModelGetPart(Info(o).model, 0)->color >> 24, s.alpha) << record->overlays.time;
        EXPECT_EQ(GrModelGetPart(Info(o).model, 0)->color & 0xFFFFFF, 0xFFFFFFu);
    }
    EXPECT_EQ(Info(o).colour, 0xFFFFFFFFu);  // the overlay's own alpha stays
}

TEST_F(MapOverlayTest, SizePulseAndSpinShapeTheTextureTransform) {
    const u32 flags[3] = {MAP_OVERLAY_PULSE_SIZE, MAP_OVERLAY_SPIN, MAP_OVERLAY_PULSE_SIZE};
    HMapOverlay o = Disc(100, 3000, 3000, 3, flags);
    // Raises only layer 2 to the largest swing; layer 0 keeps the default amplitude of 0.1, so the
    // two size pulses can be compared in one draw.
    const MapOverlayLayerParam full = {2, MAP_OVERLAY_SIZE_AMPLITUDE, 1.0f};
    MapOverlaySetLayerParams(o, 1, &full);
    const float d[2] = {0, 1};  // the spinning layer ignores it
    MapOverlaySetPosition(o, {3000, 3000, 0, 0}, d);
    Draw(0.0f);
    u32 count = 0;
    const GrMatrixRecord* r = nullptr;
    GrModelGetTexTransforms(Info(o).model, &count, &r);
    ASSERT_EQ(count, 3u);
    // The unpulsed scale of a disc of radius 100: the texture spans the diameter of 200 units, so
    // one unit is 0.005 of it.
    const float s = 0.5f / 100;
    // Size pulse at t = 0: 2 / (2 - 2 x 0.1) = 2 / 1.8, turned by (0, 1).
    EXPECT_FLOAT_EQ(r[0].m[1], s * 2 / 1.8f);
    EXPECT_NEAR(r[0].m[0], 0.0f, 1e-9f);
    // Spin at t = 0: no turn.
    EXPECT_FLOAT_EQ(r[1].m[0], s);
    // Amplitude 1 at its peak shrinks the picture to a point instead of dividing by 0.
    EXPECT_FLOAT_EQ(r[2].m[1], s * 2048);
    Draw(2.0f);
    GrModelGetTexTransforms(Info(o).model, &count, &r);
    // Two seconds at a quarter of pi make a quarter turn, so the scale moves almost wholly from
    // m[0] to m[1].
    const float a = 0.7853982f * 2;
    EXPECT_NEAR(r[1].m[0], s * std::cos(a), 1e-7f);
    EXPECT_NEAR(r[1].m[1], s * std::sin(a), 1e-7f);
}

TEST_F(MapOverlayTest, TheTextureTransformMapsTheDecalOntoTheTexture) {
    HMapOverlay disc = Disc(100, 3000, 3100);
    Draw(0.0f);
    float uv[2];
    // The centre of the disc falls on the middle of the texture and the rim touches its edges. The
    // centre is off the diagonal, so mixed up x and y would show.
    struct Point {
        float x, y, u, v;
    } rim[] = {{3000, 3100, 0.5f, 0.5f},
               {3100, 3100, 1, 0.5f},
               {2900, 3100, 0, 0.5f},
               {3000, 3200, 0.5f, 1},
               {3000, 3000, 0.5f, 0}};
    for (const Point& p : rim) {
        TexAt(disc, 0, p.x, p.y, uv);
        EXPECT_NEAR(uv[0], p.u, 1e-4f) << p.x << " " << p.y;
        EXPECT_NEAR(uv[1], p.v, 1e-4f) << p.x << " " << p.y;
    }
    // Half the scale: the picture is half as big in the same decal.
    MapOverlaySetScale(disc, 0.5f);
    Draw(0.0f);
    // A point halfway to the rim already reaches the texture's edge: 0.5 + 50 x 0.005 x 2 = 1.
    TexAt(disc, 0, 3050, 3100, uv);
    EXPECT_NEAR(uv[0], 1.0f, 1e-4f);
    // A 2 x 6 rectangle: its corners land on the texture's corners whatever its turn.
    const float rect[4] = {-1, -3, 1, 3};
    // All three are unit vectors, the last one turning both axes at once. A vector of another
    // length would scale the corners worked out below.
    const float directions[3][2] = {{1, 0}, {0, 1}, {0.6f, 0.8f}};
    for (const auto& d : directions) {
        HMapOverlay o = Rect(rect, 3000, 3000, d);
        Draw(0.0f);
        ASSERT_NE(Info(o).model, nullptr) << d[0];
        // Corners in the rectangle's own axes with the texture coordinates expected there. v runs
        // against the local y: -3 gives 1 and 3 gives 0, which is the negative second texture
        // scale at work.
        struct Corner {
            float lx, ly, u, v;
        } corners[] = {{-1, -3, 0, 1}, {1, -3, 1, 1}, {1, 3, 1, 0}, {-1, 3, 0, 0}, {0, 0, 0.5f, 0.5f}};
        for (const Corner& c : corners) {
            // Turns the local corner by the direction and moves it to the overlay's place. For the
            // direction (0, 1) the corner (1, -3) becomes (3003, 3001).
            const float x = 3000 + d[0] * c.lx - d[1] * c.ly, y = 3000 + d[1] * c.lx + d[0] * c.ly;
            TexAt(o, 0, x, y, uv);
            // Wider than the disc's tolerance: near 3000 a float resolves only about 0.00024, and
            // this small rectangle magnifies that error.
            EXPECT_NEAR(uv[0], c.u, 1e-3f) << d[0] << " corner " << c.lx << " " << c.ly;
            EXPECT_NEAR(uv[1], c.v, 1e-3f) << d[0] << " corner " << c.lx << " " << c.ly;
        }
    }
}

TEST_F(MapOverlayTest, TheMaterialTakesEachLayersBlendAndStage) {
    const u32 flags[2] = {0, MAP_OVERLAY_ADDITIVE | MAP_OVERLAY_STAGE_OPTION};
    HMapOverlay o = Disc(100, 3000, 3000, 2, flags);
    // No draw has run yet, so the material has to exist without one, unlike the model, which needs
    // geometry.
    HandleObject* material = GrMaterialFromHandle(Info(o).material);
    ASSERT_NE(material, nullptr);
    GrStageProgram* program = GrMaterialGetProgramForTest(material);
    // The values expected for each layer in turn: layer 0 has no flags, layer 1 has both the
    // additive and the stage option.
    const u32 ops[2] = {7, 15}, blends[2] = {0x980, 0x99A};
    for (u32 l = 0; l < 2; ++l) {
        u32 op = 0, stage = 0;
        GrStageProgramGetLayerForTest(program, l, &op, &stage);
        EXPECT_EQ(op, ops[l]) << l;
        // The program notes the coordinates generated from camera-space positions.
        EXPECT_EQ(stage & ~GR_STAGE_GENERATED, blends[l]) << l;
        EXPECT_TRUE(stage & GR_STAGE_GENERATED) << l;
    }
    EXPECT_EQ(GrMaterialGetTexTransformCount(material), 2u);
    // A new texture makes a new material for the model.
    HandleRecord* replacement = Texture(0xFF00FF00);
    MapOverlaySetLayerTexture(o, 1, replacement);
    // The overlay is only marked here; the replacement reaches a model at a later draw.
    EXPECT_TRUE(Info(o).flags & MAP_OVERLAY_REBUILD);
    // The caller gets a handle it must close. The check compares the objects behind the handles,
    // since the two handles need not be the same.
    HandleRecord* got = MapOverlayGetTexture(o, 1);
    EXPECT_EQ(HandleGetObject(got, GR_TEXTURE_HANDLE_KEY),
              HandleGetObject(replacement, GR_TEXTURE_HANDLE_KEY));
    HandleClose(got);
}

TEST_F(MapOverlayTest, ClosingReleasesEverythingAndAMapChangeDetaches) {
    HandleRecord* texture = Texture(0xFFFF0000);
    HandleObject* textureObject = HandleGetObject(texture, GR_TEXTURE_HANDLE_KEY);
    // Counted after the test's own texture was made, so the difference later is what the overlay
    // and its drawing hold.
    const u32 before = HandleGetPoolStats().live;
    // Not passed to Keep, because the test closes it itself to measure what is released.
    HMapOverlay o = MapOverlayCreateCircle(100, 1, &texture, nullptr);
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {3000, 3000, 0, 0}, d);
    Draw(0.1f);
    ASSERT_NE(Info(o).model, nullptr);
    // The overlay holds references of its own, so the texture doesn't depend on the caller's
    // handle staying open.
    EXPECT_GT(textureObject->RefCount(), 1u);
    HandleClose(o);
    EXPECT_EQ(HandleGetPoolStats().live, before);
    EXPECT_TRUE(ListIsEmpty(&record->overlays.overlays));
    Draw(0.1f);
    EXPECT_EQ(list.Count(), 0u);

    // The map goes while an agent view still holds its overlay.
    HMapOverlay kept = Keep(MapOverlayCreateCircle(100, 1, &texture, nullptr));
    MapOverlaySetPosition(kept, {3000, 3000, 0, 0}, d);
    Draw(0.1f);
    ASSERT_NE(Info(kept).model, nullptr);
    // The same order as in TearDown: the borrowed terrain comes off the record before the map is
    // removed.
    record->terrain = nullptr;
    MapTestRemoveBare();
    record = nullptr;
    // The removed map takes the overlay's model and geometry with it, but the handle stays valid
    // and still answers.
    MapOverlayInfo info = Info(kept);
    EXPECT_FALSE(info.attached);
    EXPECT_EQ(info.model, nullptr);
    EXPECT_EQ(info.geometry, nullptr);
    // Calls on it store their values.
    MapOverlaySetAlpha(kept, 7);
    MapOverlaySetRadius(kept, 30);
    EXPECT_EQ(Info(kept).colour >> 24, 7u);
    EXPECT_EQ(Info(kept).radius, 30.0f);
    // A new map's draw does not see it.
    const float rect[4] = {0, 0, 6144, 6144};
    // Installing a map does not pick up detached overlays. TearDown then removes this second map
    // as usual.
    record = MapTestInstallBare(rect);
    record->terrain = &world.terrain;
    Draw(0.1f);
    EXPECT_EQ(list.Count(), 0u);
    // The one rebuild dates from the first map.
    EXPECT_EQ(Info(kept).rebuilds, 1u);
}

TEST_F(MapOverlayPropTest, ADecalOnAPropPlaneLiesOnThePropsFloor) {
    struct Case {
        bool disc;
        float shape[4];
    } cases[] = {{true, {20}}, {false, {-30, -10, 30, 10}}};
    const float d[2] = {1, 0};
    for (const Case& c : cases) {
        HandleRecord* t = Texture(0xFF808080);
        HMapOverlay o = Keep(c.disc ? MapOverlayCreateCircle(c.shape[0], 1, &t, nullptr)
                                    : MapOverlayCreateRect(c.shape, 1, &t, nullptr));
        MapOverlaySetPosition(o, {PROP_X, PROP_Y, 1, 0}, d);
        // 20 for the disc, and half the diagonal of 60 x 20, about 31.6, for the rectangle. The
        // altitude query is given the same radius.
        const float radius = Info(o).radius;
        float altitude = 0;
        ASSERT_EQ(MapQueryAltitude({PROP_X, PROP_Y, 1, 0}, &altitude, radius, nullptr), 1u);
        EXPECT_EQ(altitude, -40.0f);  // the floor, above the terrain at 0
        Draw(0.1f);
        ASSERT_NE(Info(o).model, nullptr) << c.disc;
        EXPECT_TRUE(Drawn(o));
        const std::vector<Vec3> v = Vertices(o);
        ASSERT_FALSE(v.empty());
        // The decal is a plain triangle list, three vertices to a triangle.
        EXPECT_EQ(v.size() % 3, 0u);
        // The whole floor would be 400 cells of 6 vertices, 2400 in all.
        EXPECT_LT(v.size(), 6 * 400u) << "only the cells about the overlay, not the whole floor";
        // The cells met by the overlay's disc: at most one cell past it on every side.
        const float reach = radius + CELL;
        // Both corners start at the overlay's centre and grow to the bounds of the decal.
        float lo[2] = {PROP_X, PROP_Y}, hi[2] = {PROP_X, PROP_Y};
        for (const Vec3& p : v) {
            EXPECT_EQ(p.z, altitude) << c.disc;
            EXPECT_LE(std::fabs(p.x - PROP_X), reach) << c.disc;
            EXPECT_LE(std::fabs(p.y - PROP_Y), reach) << c.disc;
            lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y);
            hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
        }
        // ... and covering the overlay's rectangle.
        const MapOverlayInfo info = Info(o);
        // The direction is (1, 0), so the rectangle is not turned and its corners can simply be
        // added to the place.
        const float* r = info.rect;
        EXPECT_LE(lo[0], PROP_X + r[0]) << c.disc;
        EXPECT_LE(lo[1], PROP_Y + r[1]) << c.disc;
        EXPECT_GE(hi[0], PROP_X + r[2]) << c.disc;
        EXPECT_GE(hi[1], PROP_Y + r[3]) << c.disc;
        const GrMatrixRecord* lift = GrModelGetTransformRecord(Info(o).model, 0);
        ASSERT_NE(lift, nullptr);
        EXPECT_EQ(lift->m[3], 0.0f);
        EXPECT_EQ(lift->m[7], 0.0f);
        EXPECT_EQ(lift->m[11], -0.5f);
        HandleClose(o);
        // The overlay just closed is the last one kept, so dropping the last entry removes it, and
        // the next shape is drawn alone.
        m_open.pop_back();
    }
}

// The prop's model reference comes from the props' services; it goes back through them too.
TEST_F(MapOverlayPropTest, ThePropsModelIsGivenBackWhereItWasTaken) {
    // Disc places it on plane 0 first. The move to plane 1 comes before any draw, so the only
    // rebuild already uses the prop.
    HMapOverlay o = Disc(20, PROP_X, PROP_Y);
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {PROP_X, PROP_Y, 1, 0}, d);
    Draw(0.1f);
    ASSERT_NE(Info(o).geometry, nullptr);
    // A duplicate closed directly, past the table's close, would still be in the set.
    EXPECT_TRUE(s_realHandles.empty());
}

TEST_F(MapOverlayPropTest, TheDecalIsRemadeOnlyWhenThePropsFloorChanges) {
    HMapOverlay o = Disc(20, PROP_X, PROP_Y);
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {PROP_X, PROP_Y, 1, 0}, d);
    Draw(0.1f);
    ASSERT_NE(Info(o).geometry, nullptr);
    // The geoset's address is compared, so geometry remade with equal points would still be
    // noticed.
    const CGrGeoset* first = GrGeosetFromHandle(Info(o).geometry);
    HandleRecord* model = Info(o).model;
    ASSERT_NE(model, nullptr);
    // The camera moves; the floor's points are the same: the same geometry and model stand.
    MapOverlaysMarkReproject(record);
    Draw(0.1f);
    // The rebuild ran and was counted, but it found the same points and kept what it had.
    EXPECT_EQ(Info(o).rebuilds, 2u);
    EXPECT_EQ(GrGeosetFromHandle(Info(o).geometry), first);
    EXPECT_EQ(Info(o).model, model);
    // The prop's floor rises: the next rebuild takes its new points, lifted as before.
    Place(-60.0f);
    // The mark is what makes the next draw look at the floor again; the overlay's own position has
    // not changed.
    MapOverlaysMarkReproject(record);
    Draw(0.1f);
    const std::vector<Vec3> v = Vertices(o);
    ASSERT_FALSE(v.empty());
    for (const Vec3& p : v) EXPECT_EQ(p.z, -60.0f);
    ASSERT_NE(Info(o).model, nullptr);
    EXPECT_TRUE(Drawn(o));
    EXPECT_EQ(GrModelGetTransformRecord(Info(o).model, 0)->m[11], -0.5f);
}

TEST_F(MapOverlayPropTest, OffThePropsFloorNothingIsDrawnAndTheTerrainIsNotAsked) {
    // Still on plane 1, but past the floor's edge: the prop answers no points.
    const float x = PROP_X + HALF + 40;
    // x is 390 while the floor ends at 350. The disc of radius 20 reaches back only to 370, so it
    // touches no cell.
    HMapOverlay o = Disc(20, x, PROP_Y);
    const float d[2] = {1, 0};
    MapOverlaySetPosition(o, {x, PROP_Y, 1, 0}, d);
    Draw(0.1f);
    EXPECT_EQ(Info(o).rebuilds, 1u);
    // The terrain at height 0 does lie under this point, so geometry here would mean that the
    // overlay fell back to it.
    EXPECT_EQ(Info(o).geometry, nullptr);
    EXPECT_EQ(Info(o).model, nullptr);
    EXPECT_EQ(list.Count(), 0u);
    // Back onto the floor: drawn again.
    MapOverlaySetPosition(o, {PROP_X, PROP_Y, 1, 0}, d);
    Draw(0.1f);
    EXPECT_TRUE(Drawn(o));
}
