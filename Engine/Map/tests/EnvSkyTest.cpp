// The sky: dome and sun geometry, the built-in programs, the material forms each device gets, the
// pair of skies and when it rebuilds, and the constants and transforms a draw sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/support/AmatLayerTransforms.h"
#include "Engine/Map/EnvSkyInternal.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"

namespace {

using envtest::Chunk;

using envtest::kPi;

// The dome is 11 rings of 24 vertices, 264 in all. Between neighbouring rings lie 23 quads of two
// triangles, so 10 bands give 10 x 23 x 2 = 460 triangles.
TEST(EnvSkyGeometry, DomeRingsColoursAndTriangles) {
    std::vector<EnvVertex> v;
    std::vector<u16> idx;
    SkyDomeGeometry(1000, &v, &idx);
    ASSERT_EQ(v.size(), 264u);
    ASSERT_EQ(idx.size(), 460u * 3);
    const struct {
        u32 ring, shade;
    } shades[] = {{0, 1}, {5, 143}, {10, 254}};
    // Each ring has one opaque grey, the same shade in red, green and blue, that brightens towards
    // the top.
    for (const auto& s : shades) {
        EXPECT_EQ(v[24 * s.ring].color, 0xFF000000u | s.shade << 16 | s.shade << 8 | s.shade) << s.ring;
    }
    // The last vertex of a ring repeats the position of the first with the other end of the u
    // range. Sharing one vertex instead would squeeze the whole texture backwards into the closing
    // quad.
    for (u32 ring = 0; ring < 11; ++ring) {
        const EnvVertex& first = v[24 * ring];
        const EnvVertex& last = v[24 * ring + 23];
        EXPECT_EQ(last.x, first.x);
        EXPECT_EQ(last.y, first.y);
        EXPECT_EQ(last.z, first.z);
        EXPECT_EQ(last.u, 0.0f);
        EXPECT_EQ(first.u, 1.0f);
    }
    EXPECT_FLOAT_EQ(v[24 * 10].z, -1000.0f);  // the top rises to -R
    EXPECT_FLOAT_EQ(v[24 * 6].x, 500.0f);
    // The first quad joins vertices 0 and 1 of ring 0 to 24 and 25 of ring 1, as triangles 0, 25,
    // 1 and 0, 24, 25. Both keep the same winding.
    const u16 firstTwo[6] = {0, 25, 1, 0, 24, 25};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(idx[i], firstTwo[i]);
}

TEST(EnvSkyGeometry, SunQuadFacesBackAlongItsDirection) {
    EnvVertex q[4];
    u16 idx[6];
    // The sizes 10 and 20 are half extents along right and up. Corner 0 is the centre minus both:
    // (100, 0, 0) - 10 x (0, -1, 0) - 20 x (0, 0, 1) = (100, 10, -20).
    SkySunQuad(10, 20, Vec3{1, 0, 0}, 100, q, idx);
    // Centre (100, 0, 0); right (0, -1, 0); up = right x d = (0, 0, 1).
    const float want[4][3] = {{100, 10, -20}, {100, -10, -20}, {100, 10, 20}, {100, -10, 20}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(q[i].y, want[i][1]);
        EXPECT_FLOAT_EQ(q[i].z, want[i][2]);
        EXPECT_EQ(q[i].u, uv[i][0]);
        EXPECT_EQ(q[i].v, uv[i][1]);
        EXPECT_EQ(q[i].color, 0xFFFFFFFFu);
    }
    // The two triangles share the diagonal from corner 1 to corner 2.
    const u16 order[6] = {0, 1, 2, 2, 1, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(idx[i], order[i]);
}

TEST(EnvSkyGeometry, SunStraightOverheadStaysFinite) {
    // A sun angle byte of a quarter turn puts the sun at the zenith: no horizontal axis exists.
    EnvVertex q[4];
    u16 idx[6];
    // Up is negative z. With this direction a cross product with the vertical is zero, and
    // normalising it would give NaN corners, so the quad needs a substitute axis.
    SkySunQuad(10, 10, Vec3{0, 0, -1}, 100, q, idx);
    for (const EnvVertex& v : q) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_FLOAT_EQ(v.z, -100.0f);
    }
    // Opposite corners must differ in x and y; a quad shrunk to a point would pass the finiteness
    // checks above.
    EXPECT_NE(q[0].x, q[3].x);
    EXPECT_NE(q[0].y, q[3].y);
}

TEST(EnvSkyPrograms, EveryProgramPassesTheShaderChecks) {
    for (u32 i = 0; i < SKY_PROGRAM_COUNT; ++i) {
        const SkyBlob blob = SkyProgramBytes(i);
        ASSERT_EQ(blob.size % 4, 0u);
        std::vector<u32> words(blob.size / 4);
        // The programs are stored as bytes, so the words are read one by one; casting the pointer
        // would depend on alignment and on the byte order of the host.
        for (u32 w = 0; w < words.size(); ++w) words[w] = LeRead32(blob.bytes + 4 * w);
        std::string error;
        // Programs are ordered by kind: pixel programs come first, and from
        // SKY_PROGRAM_VERTEX_UPPER on they are vertex programs, whose check also takes the number
        // of constants.
        const bool vertex = i >= SKY_PROGRAM_VERTEX_UPPER;
        const bool ok = vertex ? GxShaderValidateVs11(words.data(), u32(words.size()), SKY_CONSTANT_COUNT, &error)
                               : GxShaderValidatePs(words.data(), u32(words.size()), &error);
        EXPECT_TRUE(ok) << i << ": " << error << "\n" << GxShaderDisassemble(words.data(), u32(words.size()));
    }
    for (u32 i = 0; i < SKY_IMAGE_COUNT; ++i) {
        const SkyBlob image = SkyImageBytes(i);
        // GrAmatCheck returns null for an accepted image, otherwise something to report.
        EXPECT_EQ(GrAmatCheck(image.bytes, image.size), nullptr) << i;
        // The dome materials pass no transform list: the scroll is the programs' own.
        EXPECT_TRUE(AmatTransformEntries(image.bytes, image.size).empty()) << i;
    }
}

TEST(EnvSkyList, KeysCompareWhole) {
    // Folding the keys into one word lets these pairs pass for one another.
    const struct {
        // Keys are region indices, with -1 for the default. The weights below are all 1, so the
        // keys alone must tell the lists apart, and the last row shows that order counts.
        std::vector<i32> a, b;
    } cases[] = {
        {{3, -1}, {-1}},      // (A, default) folds to -1 like the default alone
        {{-1, 254}, {}},      // folds to -2, the rebuild mark
        {{0}, {256}},         // region indices from 256 collide
        {{1, 2}, {2, 1}},
    };
    for (const auto& c : cases) {
        Array<EnvListEntry> la{ENV_LIST_STEP}, lb{ENV_LIST_STEP};
        for (i32 k : c.a) EnvListAdd(&la, k, 1);
        for (i32 k : c.b) EnvListAdd(&lb, k, 1);
        EXPECT_FALSE(EnvListKeyOf(la) == EnvListKeyOf(lb));
    }
}

// Adding a key that is already listed adds to its weight: 4 comes in with 1 and 3 and ends at 4.
// Dividing by the total of 8 gives 0.5, 0.25 and 0.25. The pair sort keeps the two heaviest, the
// earlier one on a tie, and rescales: 0.5 / 0.75 = 2/3.
TEST(EnvSkyList, AddNormalizeTruncate) {
    Array<EnvListEntry> list{ENV_LIST_STEP};
    EnvListAdd(&list, 4, 1);
    EnvListAdd(&list, -1, 2);
    EnvListAdd(&list, 4, 3);
    EnvListAdd(&list, 7, 2);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].weight, 4.0f);
    EnvListNormalize(&list, 8);
    EXPECT_EQ(list[0].weight, 0.5f);
    EnvListSortPair(&list);  // 4 (0.5), -1 (0.25), 7 (0.25) -> the first two, renormalised
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].key, 4);
    EXPECT_EQ(list[1].key, -1);
    EXPECT_FLOAT_EQ(list[0].weight, 2.0f / 3);
}

// Tests of the sky on the recording device. They fill the sky's list by hand and call SkyUpdate
// directly, so the weights are the test's own and no camera or region lookup takes part.
class EnvSkyTest : public EnvRenderFixture {
protected:
    // Default sky 0 and two regions with skies 1 and 2; every sky names all three layers.
    EnvState* SkyState(bool sun = false, bool clouds = true) {
        Chunk c;
        envtest::Sky s;
        // 255 is the largest byte and gives a dome scale of 255 / 256, just under 1.
        s.dome = 256 - 1;
        s.tex[0] = 0;
        s.tex[1] = 1;
        s.tex[2] = 2;
        if (sun) {
            s.sun = 3;
            s.sunSize = 16;
        }
        c.skies = {s, s, s};
        // The region skies differ from the default in their sky layer alone; cloud and upper layer
        // are shared by all three.
        c.skies[1].tex[0] = 4;
        c.skies[2].tex[0] = 5;
        if (!clouds)
            for (envtest::Sky& k : c.skies) k.tex[1] = 0xFFFF;
        // Regions 0 and 1 use sky records 1 and 2, so list key 0 means sky1.dds and key 1 means
        // sky2.dds.
        c.regions.push_back({{0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 10, 20});
        c.regions.push_back({{0, 0, 0, 0, 0, 2, 0, 0}, 0, 0, 10, 20});
        // The order must match the indices set above: 0 to 2 for the default's layers, 3 for the
        // sun, 4 and 5 for the region skies.
        m_names = {ImageFile("sky0.dds", 0xFF102030), ImageFile("cloud.dds", 0x80FFFFFF),
                   ImageFile("upper.dds", 0x40FFFFFF), ImageFile("sun.dds", 0xFFFFFF00),
                   ImageFile("sky1.dds", 0xFF400000), ImageFile("sky2.dds", 0xFF004000)};
        EnvState* st = Load(c, m_names);
        EXPECT_NE(st, nullptr);
        return st;
    }
    // Runs one sky update with the given list and a time step of 0, which leaves the scroll where
    // it is. The blended settings are stored after SkyUpdate, because the update compares the new
    // settings with those of the previous frame; storing them first would hide every change.
    void Update(EnvState* st, std::vector<EnvListEntry> entries, const EnvSettings* next = nullptr) {
        st->sky.list.Clear();
        for (const EnvListEntry& e : entries) SkyListAdd(&st->sky, e.key, e.weight);
        const EnvSettings& n = next ? *next : st->defaultRecord.settings;
        SkyUpdate(&st->sky, 0, st, n);
        st->blended = n;
    }
    // Returns the material of the dome's first part, borrowed from the model. Tests compare this
    // pointer between updates to see whether the dome was rebuilt.
    static HandleObject* DomeMaterial(const EnvState* st) { return GrModelFromHandle(st->sky.dome)->parts[0].material; }
    static u32 DomeFlags(const EnvState* st) {
        u32 program = 0, flags = 0, set = 0, materialFlags = 0, sort = 0;
        GrMaterialDescribe(DomeMaterial(st), &program, &flags, &set, &materialFlags, &sort);
        return materialFlags;
    }
    static std::vector<float> Constant(const char* name) {
        const float* vectors = nullptr;
        const u32 count = DdiDeviceGetConstants(GrDeviceGetDefaultId(), &vectors);
        const u32 index = GrMatConstGetIndex(name);
        // An index past the device's count means that the constant was never sent; it reads as
        // zeros. Each constant is four floats.
        if (index >= count) return {0, 0, 0, 0};
        return {vectors[4 * index], vectors[4 * index + 1], vectors[4 * index + 2], vectors[4 * index + 3]};
    }
    std::vector<std::u16string> m_names;
};

TEST_F(EnvSkyTest, MaterialFormFollowsTheDevice) {
    const struct {
        u32 caps;
        bool validates;
        u32 flags;     // the dome material's flags
        bool fromFile;  // an embedded material image
    } cases[] = {
        {0, true, 0x1C0, false},                                       // fixed stages
        {ENV_CAPS_SHADERS, true, 0xC0, true},                          // shaders without programs
        {ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, true, 0xC0, false},     // programs
        {ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, false, 0x1C0, false},   // refused: fixed stages
        {0x100000 | ENV_CAPS_PROGRAMS, true, 0x1C0, false},            // one shader flag is not enough
    };
    for (const auto& c : cases) {
        Caps(c.caps, c.validates);
        EnvState* st = SkyState();
        ASSERT_NE(st, nullptr);
        // The count is compared around the update, so materials made for earlier rows do not
        // matter.
        const u32 filesBefore = GrMaterialGetCountsForTest().fileData;
        Update(st, {{-1, 1}});
        EXPECT_EQ(DomeFlags(st), c.flags) << c.caps << " " << c.validates;
        EXPECT_EQ(GrMaterialGetCountsForTest().fileData > filesBefore, c.fromFile) << c.caps;
        // The upper dome needs every bit of ENV_CAPS_SHADERS, hence the comparison with the whole
        // mask; a test for any bit would let the last row through.
        EXPECT_EQ(st->sky.upperDome != nullptr, (c.caps & ENV_CAPS_SHADERS) == ENV_CAPS_SHADERS);
    }
}

// The fixed path uses one stage per texture: the sky layer and, if named, the cloud layer of the
// first sky, then the same for the second. Two skies with clouds therefore take four stages.
TEST_F(EnvSkyTest, FixedStagesFollowTheTableExactly) {
    const struct {
        bool clouds;
        std::vector<EnvListEntry> list;
        std::vector<u32> ops, flags;
    } cases[] = {
        {false, {{-1, 1}}, {0}, {0x300}},
        {true, {{-1, 1}}, {0, 7}, {0x300, 0xB00}},
        {false, {{0, 0.5f}, {1, 0.5f}}, {0, 7}, {0x300, 0x312}},
        {true, {{0, 0.5f}, {1, 0.5f}}, {0, 7, 7, 7}, {0x300, 0xB00, 0x312, 0xB12}},
    };
    for (const auto& c : cases) {
        EnvState* st = SkyState(false, c.clouds);
        Update(st, c.list);
        HandleObject* m = DomeMaterial(st);
        const std::vector<HandleObject*> textures = GrMaterialGetTexturesForTest(m);
        ASSERT_EQ(textures.size(), c.ops.size());
        GrStageProgram* program = GrMaterialGetProgramForTest(m);
        for (u32 i = 0; i < c.ops.size(); ++i) {
            u32 op = 0, flags = 0;
            GrStageProgramGetLayerForTest(program, i, &op, &flags);
            EXPECT_EQ(op, c.ops[i]) << c.clouds << " " << c.list.size() << " stage " << i;
            EXPECT_EQ(flags, c.flags[i]) << c.clouds << " " << c.list.size() << " stage " << i;
        }
        // Each sky's own sky layer, first sky first.
        const u32 second = c.clouds ? 2 : 1;
        const EnvSkyGroup& g0 = EnvSettingsOfKey(st, c.list[0].key).sky;
        // Walks the texture cache for a name and returns the texture object behind its handle, or
        // null if the name is not cached. Objects are compared because separate handles can refer
        // to the same texture.
        auto cached = [&](const char16_t* name) {
            for (auto* e = static_cast<SkyCacheEntry*>(HashFirst(&st->sky.cache)); e;
                 e = static_cast<SkyCacheEntry*>(HashNext(&st->sky.cache, e)))
                if (std::u16string(e->name) == name) return HandleGetObject(e->texture, GR_TEXTURE_HANDLE_KEY);
            return static_cast<HandleObject*>(nullptr);
        };
        EXPECT_EQ(textures[0], cached(g0.textures[0]));
        if (c.list.size() == 2) {
            EXPECT_EQ(textures[second], cached(EnvSettingsOfKey(st, c.list[1].key).sky.textures[0]));
        }
    }
}

TEST_F(EnvSkyTest, SingleDefaultSkyNeverBlends) {
    Caps(ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, true);
    EnvState* st = SkyState();
    Update(st, {{-1, 1}});
    // The second update meets an unchanged key, and that path must leave the blend weights unsent
    // as well.
    Update(st, {{-1, 1}});
    EXPECT_EQ(st->sky.key.count, 1u);
    EXPECT_EQ(Constant("skyBlendWeights0"), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(EnvSkyTest, SwappedPairRebuildsInTheNewOrder) {
    Caps(ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, true);
    EnvState* st = SkyState();
    // The fourth component carries the weight of the first sky, 0.6.
    Update(st, {{0, 0.6f}, {1, 0.4f}});
    HandleObject* first = DomeMaterial(st);
    EXPECT_EQ(Constant("skyBlendWeights0"), (std::vector<float>{0, 0, 0, 0.6f}));
    // The same two skies with the heavier one changed: the order of the key changes, so the dome
    // needs a new material.
    Update(st, {{1, 0.7f}, {0, 0.3f}});
    EXPECT_EQ(st->sky.key.keys[0], 1);
    EXPECT_EQ(st->sky.key.keys[1], 0);
    EXPECT_NE(DomeMaterial(st), first);
    // Lighter first in the list: the update sorts before it keys.
    HandleObject* second = DomeMaterial(st);
    Update(st, {{0, 0.2f}, {1, 0.8f}});
    EXPECT_EQ(DomeMaterial(st), second);
    // Invalidation rebuilds the same pair.
    SkyInvalidate(&st->sky);
    Update(st, {{1, 0.8f}, {0, 0.2f}});
    EXPECT_FALSE(st->sky.mustRebuild);
}

TEST_F(EnvSkyTest, FixedPathBlendsByTheDomeColour) {
    EnvState* st = SkyState();
    Update(st, {{0, 0.75f}, {1, 0.25f}});
    // The first sky's weight goes into all four channels: 0.75 x 256 = 192 = 0xC0.
    EXPECT_EQ(GrModelFromHandle(st->sky.dome)->parts[0].color, 0xC0C0C0C0u);
    EXPECT_EQ(st->sky.upperDome, nullptr);
}

TEST_F(EnvSkyTest, DrawSetsHazeScrollAndUpperScale) {
    Caps(ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, true);
    EnvState* st = SkyState();
    Update(st, {{-1, 1}});
    EnvSkyGroup g = st->defaultRecord.settings.sky;
    // A haze height of 0 would mean a division by zero; the scale becomes 1e8 instead.
    g.hazeHeight = 0;
    g.hazeOffset = 0.25f;
    g.domeScale = 1.0f;
    // 7 pi is three and a half turns. Whole turns do not show, so the scroll constant becomes 0.5.
    st->sky.scroll1 = 7 * kPi;
    Array<HandleRecord*> models{8};
    SkyDraw(&st->sky, g, &models);
    EXPECT_EQ(Constant("skyHazeScale"), (std::vector<float>{1e8f, -0.25f, 0, 0}));
    EXPECT_FLOAT_EQ(Constant("skyCloudScroll1")[0], 0.5f);
    ASSERT_EQ(models.Count(), 2u);  // dome, upper dome (no sun)
    EXPECT_EQ(models[0], st->sky.dome);
    // The upper dome is drawn a little smaller than the dome, at 0.975 for a dome scale of 1.
    EXPECT_FLOAT_EQ(GrModelGetTransformRecord(st->sky.upperDome, 0)->m[0], 0.975f);
    g.hazeHeight = 2;
    SkyDraw(&st->sky, g, &models);
    EXPECT_EQ(Constant("skyHazeScale")[0], 0.25f);
}

TEST_F(EnvSkyTest, FixedPathScrollsByTheTextureTransform) {
    EnvState* st = SkyState();
    Update(st, {{-1, 1}});
    st->sky.scroll1 = 7 * kPi;
    Array<HandleRecord*> models{8};
    SkyDraw(&st->sky, st->defaultRecord.settings.sky, &models);
    u32 count = 0;
    const GrMatrixRecord* records = nullptr;
    GrModelGetTexTransforms(st->sky.dome, &count, &records);
    ASSERT_GE(count, 1u);
    // Moving the origin through the transform leaves its translation alone, here the half turn
    // that remains of 7 pi.
    const Vec3 moved = GrMatrixTransformPoint(records[0], Vec3{0, 0, 0});
    EXPECT_FLOAT_EQ(moved.x, 0.5f);
    EXPECT_EQ(models.Count(), 1u);
}

TEST_F(EnvSkyTest, OnlyANewSunAngleRebuildsTheSun) {
    Caps(ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS, true);
    EnvState* st = SkyState(true);
    Update(st, {{-1, 1}});
    ASSERT_NE(st->sky.sun, nullptr);
    HandleRecord* sun = st->sky.sun;
    EnvSettings next = st->defaultRecord.settings;
    // Haze and cloud speed change here but the sun angle does not, so the sun model must stay the
    // same object.
    next.haze.start += 100;
    next.sky.cloudSpeed1 = 3;
    Update(st, {{-1, 1}}, &next);
    EXPECT_EQ(st->sky.sun, sun);
    next.sun.angle = kPi / 2;  // straight overhead
    Update(st, {{-1, 1}}, &next);
    EXPECT_NE(st->sky.sun, sun);
    ASSERT_NE(st->sky.sun, nullptr);
    const GrMatrixRecord* m = GrModelGetTransformRecord(st->sky.sun, 0);
    EXPECT_EQ(m->m[0], 1.0f);
    // Scrolling uses the previous frame's speeds: speed 3 was blended last frame.
    const float before = st->sky.scroll1;
    // A step of 1 at speed 3 moves the scroll by 3 / 32 = 0.09375.
    SkyUpdate(&st->sky, 1, st, next);
    EXPECT_FLOAT_EQ(st->sky.scroll1 - before, 3 * 0.03125f);
}

TEST_F(EnvSkyTest, MissingTexturesTakeTheBlackTexture) {
    Chunk c;
    c.skies[0].tex[0] = 0;
    EnvState* st = Load(c, {u"no-such-sky.dds"});
    ASSERT_NE(st, nullptr);
    SkyListAdd(&st->sky, -1, 1);
    SkyUpdate(&st->sky, 0, st, st->defaultRecord.settings);
    ASSERT_NE(st->sky.black, nullptr);
    EXPECT_EQ(HashCount(&st->sky.cache), 1u);
    auto* entry = static_cast<SkyCacheEntry*>(HashFirst(&st->sky.cache));
    // The entry refers to the same black texture object but through a handle of its own, so the
    // cache can close its handle without ending the one in black.
    EXPECT_EQ(HandleGetObject(entry->texture, GR_TEXTURE_HANDLE_KEY), HandleGetObject(st->sky.black, GR_TEXTURE_HANDLE_KEY));
    EXPECT_NE(entry->texture, st->sky.black);
}

}  // namespace
