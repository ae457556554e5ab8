// The water: its chunk, the disc, the generated texels, the level it settles on for the device, the
// reflection target's size, the reflection it asks for and how it renders it, and the pattern clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/WaterInternal.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"

namespace {

constexpr u32 CAPS_LOWER = 0x10000;
// ENV_CAPS_SHADERS and ENV_CAPS_PROGRAMS come on top of the 0x10000 bit, without which the water
// stays at level 0. Tests remove single bits from this full set to force a lower level.
constexpr u32 CAPS_ALL = CAPS_LOWER | ENV_CAPS_SHADERS | ENV_CAPS_PROGRAMS;
// The least video memory at which the high reflection mode survives a resize; one less drops the
// water to normal mode.
constexpr u32 HIGH_MEMORY = 0x4000000;

// Builds the smallest complete chunk body: the version in four little-endian bytes, then the mode
// byte.
std::vector<u8> Body(u32 version, u8 mode) {
    std::vector<u8> b(5);
    LeWrite32(b.data(), version);
    b[4] = mode;
    return b;
}

// Names run wave0.dds, wave1.dds and so on. They are plain ASCII, so widening char by char gives
// correct UTF-16.
std::vector<std::u16string> PatternNames(u32 n) {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < n; ++i) {
        const std::string s = "wave" + std::to_string(i) + ".dds";
        names.emplace_back(s.begin(), s.end());
    }
    return names;
}

struct WaterFree_ {
    void operator()(MapWater* w) const { WaterFree(w); }
};

TEST(WaterChunk, ModeComesFromTheBody) {
    const std::vector<u8> high = Body(1, 1), normal = Body(1, 0), v2 = Body(2, 1);
    // The pointer may be null, for the empty body, so the loop below tests it before it asks for
    // data. An empty body means high mode, while a body that is present but too short or of
    // another version means normal.
    const struct {
        const std::vector<u8>* body;
        u32 size;
        u32 mode;
    } cases[] = {
        {nullptr, 0, WATER_MODE_HIGH},  // an empty body
        {&high, 5, WATER_MODE_HIGH},
        {&normal, 5, WATER_MODE_NORMAL},
        {&v2, 5, WATER_MODE_NORMAL},
        {&high, 4, WATER_MODE_NORMAL},  // too short for the mode byte
    };
    for (const auto& c : cases) {
        MapWater* w = WaterImport(c.size, c.body ? c.body->data() : nullptr, nullptr);
        EXPECT_EQ(w->mode, c.mode) << c.size;
        // Import only reads the chunk. The level stays unset until the first update has seen the
        // device and the settings.
        EXPECT_EQ(w->level, WATER_LEVEL_NONE);
        WaterFree(w);
    }
    MapWater* d = WaterCreateDefault();
    EXPECT_EQ(d->mode, WATER_MODE_NORMAL);
    EXPECT_EQ(d->radius, 28072.0f);
    EXPECT_EQ(d->patternNames[0], nullptr);
    WaterFree(d);
}

// Hand-laid bodies: a little-endian u32 version at bytes 0-3, the mode at byte 4, anything after it ignored.
TEST(WaterChunk, BodyBytesAreAVersionWordThenTheModeByte) {
    const struct {
        std::vector<u8> body;
        u32 mode;
    } cases[] = {
        {{0x01, 0x00, 0x00, 0x00, 0x01}, WATER_MODE_HIGH},
        {{0x01, 0x00, 0x00, 0x00, 0x80}, WATER_MODE_HIGH},  // any non-zero byte
        {{0x01, 0x00, 0x00, 0x00, 0x00}, WATER_MODE_NORMAL},
        {{0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07}, WATER_MODE_HIGH},
        {{0x00, 0x00, 0x00, 0x01, 0x01}, WATER_MODE_NORMAL},  // version 1 stored big-endian
        {{0x01, 0x01, 0x00, 0x00, 0x01}, WATER_MODE_NORMAL},  // version 0x101
        {{0x01, 0x01}, WATER_MODE_NORMAL},                    // a two-byte version
    };
    for (const auto& c : cases) {
        MapWater* w = WaterImport(u32(c.body.size()), c.body.data(), nullptr);
        EXPECT_EQ(w->mode, c.mode) << c.body.size() << " " << int(c.body.back());
        WaterFree(w);
    }
}

// The chunk layer drops an empty chunk: an empty body arrives as a lone Dependencies chunk.
TEST(WaterChunk, RowTakesALoneDependenciesChunkAsHighMode) {
    MapRecord record;
    const std::vector<u8> body = Body(1, 0);
    const struct {
        const void* data;
        u32 size, mode;
    } cases[] = {{nullptr, 0, WATER_MODE_HIGH}, {body.data(), 5, WATER_MODE_NORMAL}};
    for (const auto& c : cases) {
        // Goes through the component table as the map loader would, so the row's own handling of a
        // missing body is covered and not just WaterImport.
        const MapComponentDesc& row = MapComponentTable[MAP_COMPONENT_WATER];
        ASSERT_EQ(row.import(0, u"map", 0, 0, c.size, c.data, nullptr, nullptr, &record), 1u);
        ASSERT_NE(record.water, nullptr);
        EXPECT_EQ(static_cast<MapWater*>(record.water)->mode, c.mode);
        // Destroy also clears the pointer in the record, which lets the next case import into the
        // same record.
        row.destroy(0, &record);
        EXPECT_EQ(record.water, nullptr);
    }
}

// The list is all or nothing: 33 names do not keep their first 32, and 31 do not leave one gap.
// Either all frames have a name or none does.
TEST(WaterChunk, OnlyThirtyTwoNamesAreKept) {
    const std::vector<u8> body = Body(1, 0);
    const struct {
        u32 count;
        bool kept;
    } cases[] = {{32, true}, {31, false}, {33, false}, {0, false}};
    for (const auto& c : cases) {
        const std::u16string list = envtest::NameList(PatternNames(c.count));
        MapWater* w = WaterImport(5, body.data(), list.c_str());
        for (u32 i = 0; i < WATER_PATTERN_FRAMES; ++i) {
            if (c.kept) {
                ASSERT_NE(w->patternNames[i], nullptr);
                EXPECT_EQ(std::u16string(w->patternNames[i]), PatternNames(32)[i]);
            } else {
                EXPECT_EQ(w->patternNames[i], nullptr) << c.count;
            }
        }
        WaterFree(w);
    }
}

TEST(WaterDisc, FanBandsAndRings) {
    std::vector<WaterVertex> v;
    std::vector<u16> idx;
    WaterDiscGeometry(1500, &v, &idx);
    // One centre vertex and 16 rings of 24 make 385. The fan around the centre has 24 triangles,
    // so the first 72 indices are the fan and the bands start at index 72.
    ASSERT_EQ(v.size(), 385u);
    ASSERT_EQ(idx.size(), 2142u);
    // The last fan triangle closes the circle by going from vertex 24 back to vertex 1. The first
    // band joins vertices 1 and 2 of the innermost ring to 25 and 26, which lie 24 further on in
    // the next ring.
    const u16 fanStart[3] = {0, 2, 1}, fanEnd[3] = {0, 1, 24}, band[6] = {1, 2, 26, 1, 26, 25};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(idx[i], fanStart[i]);
        EXPECT_EQ(idx[22 * 3 + 3 + i], fanEnd[i]);
    }
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(idx[24 * 3 + i], band[i]);
    for (u32 ring : {0u, 5u, 15u}) {
        const WaterVertex& p = v[1 + 24 * ring];
        // Rings are spaced by the square of their number, which packs vertices near the centre:
        // ring 5 of a 1500 disc lies at 25/225 * 1500, about 167, and ring 15 at the full radius.
        // Ring 0 has radius 0 and falls on the centre vertex.
        const float want = float(ring * ring) / 225.0f * 1500;
        EXPECT_NEAR(std::hypot(p.x, p.y), want, 1e-3f) << ring;
        EXPECT_EQ(p.z, 0.0f);
        // Up is negative z here, the same sign by which a height setting of 10 gives a surface at
        // -10.
        EXPECT_EQ(p.nz, -1.0f);
    }
    for (u16 i : idx) EXPECT_LT(i, 385u);
}

// Texel of level `level` of a full-chain image, `bytes` bytes per texel.
const u8* Texel(void* image, ImgSize size, u32 level, u32 x, u32 y, u32 bytes) {
    const u32 w = std::max(size.width >> level, 1u);
    return static_cast<const u8*>(ImgLevels(image)[level]) + bytes * (y * w + x);
}

// The ramp runs along x only, so each of the four rows must hold the same value. It falls steeply,
// from 255 at x = 0 to 9 halfway along.
TEST(WaterTexels, FresnelRamp) {
    const ImgSize size{256, 4};
    void* image = GrImageAlloc(IMG_FMT_A_8, size, 0);
    WaterFillFresnel(ImgLevels(image), size);
    const struct {
        u32 x, value;
    } cases[] = {{0, 255}, {1, 247}, {128, 9}, {255, 1}};
    for (const auto& c : cases)
        for (u32 row = 0; row < 4; ++row) EXPECT_EQ(*Texel(image, size, 0, c.x, row, 1), c.value) << c.x;
    // Halving 256 down to 1 takes nine levels, so level 8 is the last; the height of 4 reaches 1
    // sooner and stays there.
    EXPECT_EQ(GrImageGetLevelCount(size), 9u);
    EXPECT_EQ(*Texel(image, size, 8, 0, 0, 1), 255);  // the 1 x 1 level
    GrImageFree(image);
}

// Brightness depends on the distance from the middle, in units of the image's width. Texel (128,
// 64) is 0.25 away and already down to 3.
TEST(WaterTexels, GlintFadesToNothingAtSixTenths) {
    const ImgSize size{256, 256};
    void* image = GrImageAlloc(IMG_FMT_L_8, size, 0);
    WaterFillGlint(ImgLevels(image), size);
    EXPECT_EQ(*Texel(image, size, 0, 128, 128, 1), 255);
    EXPECT_EQ(*Texel(image, size, 0, 128, 64, 1), 3);
    u32 nonZeroFar = 0;
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            const float dx = x / 256.0f - 0.5f, dy = y / 256.0f - 0.5f;
            // An edge's midpoint is only 0.5 away, so only texels towards the corners, up to about
            // 0.71 away, fall under this rule.
            if (std::sqrt(dx * dx + dy * dy) >= 0.6f && *Texel(image, size, 0, x, y, 1) != 0) ++nonZeroFar;
        }
    EXPECT_EQ(nonZeroFar, 0u);
    EXPECT_EQ(*Texel(image, size, 0, 0, 0, 1), 0);  // the corner
    GrImageFree(image);
}

TEST(WaterTexels, BumpWavesAndTheirFalloff) {
    const ImgSize size{256, 256};
    void* image = GrImageAlloc(IMG_FMT_VU_88, size, 0);
    WaterFillBump(ImgLevels(image), size);
    const u8* centre = Texel(image, size, 0, 128, 128, 2);
    // The two bytes of a texel are signed slopes; read unsigned, the corner's -24 would appear as
    // 232.
    EXPECT_EQ(i8(centre[0]), 112);
    EXPECT_EQ(i8(centre[1]), 0);
    const u8* corner = Texel(image, size, 0, 0, 0, 2);
    EXPECT_EQ(i8(corner[0]), 33);
    EXPECT_EQ(i8(corner[1]), -24);
    // The 1 x 1 level samples the same point as the corner, at 0.75^8 of the amplitude.
    const u8* last = Texel(image, size, 8, 0, 0, 2);
    const float m = std::pow(0.75f, 8.0f);
    // 0.75^8 is about 0.1, so 33 and -24 shrink to about 3.3 and -2.4. The tolerance of 0.6 leaves
    // room for storing them as whole numbers.
    EXPECT_NEAR(i8(last[0]), 33 * m, 0.6f);
    EXPECT_NEAR(i8(last[1]), -24 * m, 0.6f);
    GrImageFree(image);
}

// Programs are stored as bytes but checked as 32-bit little-endian words, hence the size rule and
// the word-by-word read. Indices from WATER_PROGRAM_VERTEX_ONE up are vertex programs, the lower
// ones pixel programs, and each kind has its own validator.
TEST(WaterPrograms, EveryProgramPassesTheShaderChecks) {
    for (u32 i = 0; i < WATER_PROGRAM_COUNT; ++i) {
        const WaterBlob blob = WaterProgramBytes(i);
        ASSERT_EQ(blob.size % 4, 0u);
        std::vector<u32> words(blob.size / 4);
        for (u32 w = 0; w < words.size(); ++w) words[w] = LeRead32(blob.bytes + 4 * w);
        std::string error;
        const bool vertex = i >= WATER_PROGRAM_VERTEX_ONE;
        const bool ok = vertex ? GxShaderValidateVs11(words.data(), u32(words.size()), WATER_CONSTANT_COUNT, &error)
                               : GxShaderValidatePs(words.data(), u32(words.size()), &error);
        EXPECT_TRUE(ok) << i << ": " << error << "\n" << GxShaderDisassemble(words.data(), u32(words.size()));
    }
    const WaterBlob image = WaterImageBytes();
    // GrAmatCheck answers with null when it has no complaint.
    EXPECT_EQ(GrAmatCheck(image.bytes, image.size), nullptr);
}

// Fresnel decides first. Without it specular is ignored (0, 3, 0 gives 1) and only bump lifts the
// level to 2. With it the level is 3, or 4 for any nonzero specular, even a negative one, and bump
// no longer matters.
TEST(WaterLevel, WantedLevel) {
    const struct {
        float fresnel, specular, bump;
        u32 level;
    } cases[] = {
        {0, 0, 0, 1}, {0, 0, 0.5f, 2}, {0, 3, 0, 1}, {0.5f, 0, 0, 3}, {0.5f, 0, 2, 3}, {0.5f, -1, 0, 4}, {0.5f, 1, 1, 4},
    };
    for (const auto& c : cases) {
        WaterSettings s{};
        s.fresnel = c.fresnel;
        s.specular = c.specular;
        s.bumpStrength = c.bump;
        EXPECT_EQ(WaterWantedLevel(s), c.level) << c.fresnel << " " << c.specular << " " << c.bump;
    }
}

// Runs the water on a recording device. Each test picks the device flags with Caps, then goes
// through Update, which makes the water on first use; a test that needs a fresh one frees m_water
// and sets it to null first.
class WaterTest : public EnvRenderFixture {
protected:
    void SetUp() override {
        EnvRenderFixture::SetUp();
        GrRecordSetReporting(false);  // the screen size is the test's, not the recorder's back buffer
        // The wave and pattern clocks are not part of a MapWater, so they would otherwise carry
        // over from the test before.
        WaterResetClocksForTest();
        Screen(1600, 1200, 0);
    }
    void TearDown() override {
        // The water goes first, while the fixture's device is still up. Tests that never made one
        // pass null here.
        WaterFree(m_water);
        m_water = nullptr;
        EnvRenderFixture::TearDown();
    }
    // The profile is selected last, once all three values are in place. A later WaterUpdate or
    // WaterResizeTarget picks up the new size.
    void Screen(u32 w, u32 h, u32 memory) {
        GrDeviceSetSetting(m_device, 0, GR_SETTING_WIDTH, w);
        GrDeviceSetSetting(m_device, 0, GR_SETTING_HEIGHT, h);
        GrDeviceSetSetting(m_device, 0, GR_SETTING_VIDEO_MEMORY, memory);
        GrDeviceSelectProfile(m_device, 0);
    }
    // A plain level 1 water: fresnel, specular and bump stay 0. EnvColor is given as blue, green,
    // red, alpha, and the two alphas (128 and 100) are values at which the reflection is wanted.
    static WaterSettings Settings() {
        WaterSettings s{};
        s.height = 10;
        s.radius = WATER_RADIUS;
        s.patternScale = 1;
        s.surfaceScale = 1;
        s.surfaceSpeed = 1;
        s.glintSize = 0.5f;
        s.windX = 1;
        s.absorption = EnvColor{30, 20, 10, 128};
        s.pattern = EnvColor{60, 50, 40, 100};
        return s;
    }
    // Adds settings step by step, so level 4 also has bump and fresnel. The result is the level
    // asked for; the device may still settle on a lower one.
    static WaterSettings Level(u32 wanted) {
        WaterSettings s = Settings();
        if (wanted >= 2) s.bumpStrength = 1;
        if (wanted >= 3) s.fresnel = 0.5f;
        if (wanted == 4) s.specular = 1;
        return s;
    }
    // Calls WaterUpdate with a fixed camera 100 up (z = -100) and a fixed sun, and returns nonzero
    // when the water wants a reflection. With the default dt of 0 the clocks stand still, so
    // repeated calls only show whether something is rebuilt.
    u32 Update(const WaterSettings& s, float dt = 0.0f) {
        if (!m_water) m_water = WaterCreateDefault();
        return WaterUpdate(m_water, Vec3{0, 0, -100}, dt, Vec3{0.6f, 0, 0.8f}, EnvColor{200, 150, 100, 0}, s);
    }
    static size_t Count(u32 opcode) { return GrRecordOfOpcode(opcode).size(); }
    MapWater* m_water = nullptr;
};

TEST_F(WaterTest, LevelFollowsTheDeviceFlags) {
    const struct {
        u32 caps, wanted, level;
    } cases[] = {
        {CAPS_ALL, 4, 4},
        {CAPS_ALL, 3, 3},
        {CAPS_ALL, 2, 2},
        {CAPS_ALL, 1, 1},
        {CAPS_ALL & ~CAPS_LOWER, 4, 0},  // nothing above level 0 without 0x10000
        {CAPS_LOWER | 0x1000, 4, 2},     // the shaded levels need both 0x1000 and 0x100000
        {CAPS_LOWER | 0x100000, 3, 2},
        {CAPS_LOWER | ENV_CAPS_SHADERS, 4, 4},  // the layered image stands in for programs
    };
    // The water is remade for each case, since it remembers which levels the device refused.
    for (const auto& c : cases) {
        Caps(c.caps, true);
        WaterFree(m_water);
        m_water = nullptr;
        Update(Level(c.wanted));
        EXPECT_EQ(WaterGetLevel(m_water), c.level) << std::hex << c.caps << " " << c.wanted;
        EXPECT_NE(m_water->model, nullptr);
        EXPECT_NE(m_water->surface, nullptr);
        // Each level makes only what it reads. The colour texture belongs to levels 1 and 2,
        // because the shaded levels take their colours from constants, and the 32 pattern frames
        // are loaded for level 1 alone.
        EXPECT_EQ(m_water->glint != nullptr, c.level == 4);
        EXPECT_EQ(m_water->fresnelRamp != nullptr, c.level >= 3);
        EXPECT_EQ(m_water->bump != nullptr, c.level >= 2);
        EXPECT_EQ(m_water->colorTexture != nullptr, c.level == 1 || c.level == 2);
        EXPECT_EQ(m_water->patterns[31] != nullptr, c.level == 1);
        EXPECT_EQ(m_water->target != nullptr, c.level >= 1);
    }
}

TEST_F(WaterTest, ARefusedLevelIsAskedOnce) {
    // The device refuses the two shaded levels and takes level 2.
    Caps(CAPS_ALL, true);
    // Counts how often the device is asked to validate a material. In the recorder a result of 1
    // refuses and 0 accepts.
    u32 asked = 0;
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&asked](u32, const u8*) {
        ++asked;
        // The first two questions, for levels 4 and 3, are refused and the third, for level 2, is
        // accepted. Later questions are accepted too, since the count stays above 2.
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, asked <= 2 ? 1 : 0);
    });
    Update(Level(4));
    EXPECT_EQ(WaterGetLevel(m_water), 2u);
    EXPECT_EQ(asked, 3u);
    // The refusal is kept in the water itself, so it outlives the rebuild that a texture change
    // causes.
    EXPECT_EQ(m_water->allowed[4], 0u);
    EXPECT_EQ(m_water->allowed[3], 0u);
    // A rebuild asks only about level 2 again.
    WaterSetSurfaceTexture(m_water, nullptr);
    Update(Level(4));
    EXPECT_EQ(WaterGetLevel(m_water), 2u);
    EXPECT_EQ(asked, 4u);
    // Nothing validates: levels 2 and 1 are refused, level 0 goes unasked; none is asked again.
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&asked](u32, const u8*) {
        ++asked;
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 1);
    });
    WaterSetBumpTexture(m_water, nullptr);
    Update(Level(4));
    EXPECT_EQ(WaterGetLevel(m_water), 0u);
    // Two more questions, for levels 2 and 1, take the count from 4 to 6. The rebuild after that
    // adds none, because each level above 0 is now marked as refused.
    EXPECT_EQ(asked, 6u);
    WaterSetBumpTexture(m_water, nullptr);
    Update(Level(4));
    EXPECT_EQ(WaterGetLevel(m_water), 0u);
    EXPECT_EQ(asked, 6u);
    // The hook holds a reference to the local counter, so it must be gone before the test returns.
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, nullptr);
}

TEST_F(WaterTest, ReflectionIsWantedOnlyWhenItShows) {
    const struct {
        u32 caps;
        u8 absorptionAlpha, patternAlpha;
        u32 wanted, visible;
    } cases[] = {
        {CAPS_ALL, 128, 100, 1, 1}, {CAPS_ALL, 0, 100, 0, 1},   {CAPS_ALL, 128, 255, 0, 1},
        {CAPS_ALL, 0, 0, 0, 0},     {0, 128, 100, 0, 1},  // level 0 has no target
    };
    for (const auto& c : cases) {
        Caps(c.caps, true);
        WaterFree(m_water);
        m_water = nullptr;
        WaterSettings s = Level(4);
        s.absorption.alpha = c.absorptionAlpha;
        s.pattern.alpha = c.patternAlpha;
        EXPECT_EQ(Update(s), c.wanted) << c.caps << " " << int(c.absorptionAlpha) << " " << int(c.patternAlpha);
        Array<HandleRecord*> models{4};
        WaterAppendModel(m_water, &models);
        EXPECT_EQ(models.Count(), c.visible);
    }
}

// The target's sides are powers of two, no larger than the screen's: 1600 x 1200 gives 512 x 256
// in normal mode and 1024 x 512 in high mode. A wide, low screen of 4000 x 300 still stops at 512
// across. High mode with too little memory also rewrites the water's mode, which is why the table
// lists the mode afterwards.
TEST_F(WaterTest, TargetSizeFollowsTheScreen) {
    Caps(CAPS_ALL, true);
    const struct {
        u32 w, h, memory, mode, width, height, modeAfter;
    } cases[] = {
        {1600, 1200, 0, WATER_MODE_NORMAL, 512, 256, WATER_MODE_NORMAL},
        {1600, 1200, HIGH_MEMORY, WATER_MODE_HIGH, 1024, 512, WATER_MODE_HIGH},
        {1600, 1200, HIGH_MEMORY - 1, WATER_MODE_HIGH, 512, 256, WATER_MODE_NORMAL},
        {4000, 300, 0, WATER_MODE_NORMAL, 512, 128, WATER_MODE_NORMAL},
        {300, 1200, 0, WATER_MODE_NORMAL, 128, 128, WATER_MODE_NORMAL},
        {1, 1200, 0, WATER_MODE_NORMAL, 0, 0, WATER_MODE_NORMAL},
    };
    for (const auto& c : cases) {
        Screen(c.w, c.h, c.memory);
        MapWater* w = WaterCreateDefault();
        w->mode = c.mode;
        // A screen too small for a target makes none (and so nothing new).
        EXPECT_EQ(WaterResizeTarget(w), c.width != 0 ? 1u : 0u) << c.w << " x " << c.h;
        EXPECT_EQ(w->targetWidth, c.width) << c.w << " x " << c.h;
        EXPECT_EQ(w->targetHeight, c.height) << c.w << " x " << c.h;
        EXPECT_EQ(w->target != nullptr, c.width != 0);
        EXPECT_EQ(w->mode, c.modeAfter);
        // The same size again makes nothing new.
        HandleRecord* before = w->target;
        EXPECT_EQ(WaterResizeTarget(w), 0u);
        EXPECT_EQ(w->target, before);
        WaterFree(w);
    }
    // The fall-back to normal mode holds once memory is plentiful again.
    Screen(1600, 1200, HIGH_MEMORY - 1);
    MapWater* w = WaterCreateDefault();
    // High mode is requested, but the first resize finds one unit of memory too little and stores
    // normal mode. The second resize sees enough memory and still keeps the 512 target.
    WaterSetReflectionMode(w, 1);
    WaterResizeTarget(w);
    Screen(1600, 1200, HIGH_MEMORY);
    EXPECT_EQ(WaterResizeTarget(w), 0u);
    EXPECT_EQ(w->targetWidth, 512u);
    WaterFree(w);
}

TEST_F(WaterTest, NewScreenSizeRebuildsTargetMaterialsAndDisc) {
    Caps(CAPS_ALL, true);
    Update(Level(4));
    HandleRecord* target = m_water->target;
    HandleRecord* model = m_water->model;
    Update(Level(4));
    // An unchanged screen and unchanged settings must reuse the handles; otherwise the water would
    // rebuild in each frame.
    EXPECT_EQ(m_water->target, target);
    EXPECT_EQ(m_water->model, model);
    Screen(800, 600, 0);
    Update(Level(4));
    // Sizes are compared instead of handles, because a new record may be given the address of a
    // released one.
    EXPECT_EQ(m_water->targetWidth, 256u);
    EXPECT_EQ(m_water->targetHeight, 256u);
    EXPECT_NE(m_water->model, nullptr);
    EXPECT_EQ(WaterGetLevel(m_water), 4u);
}

TEST_F(WaterTest, FirstUpdateTakesTheEnvironmentsRadius) {
    Caps(CAPS_ALL, true);
    m_water = WaterCreateDefault();
    EXPECT_EQ(m_water->radius, WATER_START_RADIUS);
    // A water starts with its own radius and takes the one from the settings at its first update.
    // The later change to 1000 shows that this is not limited to the first update.
    Update(Level(1));
    EXPECT_EQ(m_water->radius, WATER_RADIUS);
    HandleRecord* model = m_water->model;
    WaterSettings other = Level(1);
    other.radius = 1000;
    Update(other);
    EXPECT_EQ(m_water->radius, 1000.0f);
    EXPECT_NE(m_water->model, nullptr);
    (void)model;
}

TEST_F(WaterTest, DefaultTexturesAreGreyPatternsAndABlackSurface) {
    Caps(CAPS_ALL, true);
    Update(Level(1));
    ASSERT_EQ(WaterGetLevel(m_water), 1u);
    // The first texel of the top level, as ARGB 8888.
    auto topTexel = [](HandleRecord* t) {
        auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(t)->data);
        EXPECT_NE(data->pixels, nullptr);
        // Returning 0 keeps the test from reading through null; its alpha of 0 then fails the
        // caller's check as well.
        if (!data->pixels) return 0u;
        const ImgSize size{data->width, data->height};
        void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        GrImageBlt(ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, ImgLevels(data->pixels), nullptr, data->format, size,
                   1, 0);
        const u32 texel = *static_cast<const u32*>(ImgLevels(argb)[0]);
        GrImageFree(argb);
        return texel;
    };
    // The one-colour builder stores grey in 16 bits: each channel within its step of 128.
    for (HandleRecord* p : m_water->patterns) {
        ASSERT_NE(p, nullptr);
        const u32 t = topTexel(p);
        EXPECT_EQ(t >> 24, 255u);
        // A five-bit channel holds 128 as 16 of 31, which widens back to 132, hence the tolerance
        // of 4.
        for (u32 shift : {0u, 8u, 16u}) EXPECT_NEAR(double((t >> shift) & 0xFF), 128.0, 4.0) << std::hex << t;
    }
    EXPECT_EQ(topTexel(m_water->surface), 0xFF000000u);
    // At level 1 each pattern frame has a material of its own, so changing the frame means
    // choosing another one.
    for (u32 f = 0; f < WATER_PATTERN_FRAMES; ++f) EXPECT_NE(m_water->materials[f], nullptr);
}

TEST_F(WaterTest, ChangingATextureNameRebuildsAtTheNextUpdate) {
    Caps(CAPS_ALL, true);
    Update(Level(3));
    WaterSetSurfaceTexture(m_water, u"sea.dds");
    // The setter releases the built parts at once, not at the next update. Between the two calls
    // the water has no model and reports no level, so code that runs there must cope with null
    // handles.
    EXPECT_EQ(m_water->model, nullptr);
    EXPECT_EQ(m_water->bump, nullptr);
    EXPECT_EQ(WaterGetLevel(m_water), WATER_LEVEL_NONE);
    EXPECT_EQ(std::u16string(m_water->surfaceName), u"sea.dds");
    Update(Level(3));
    EXPECT_EQ(WaterGetLevel(m_water), 3u);
    EXPECT_NE(m_water->model, nullptr);
}

TEST_F(WaterTest, PatternClockPicksTheFramesMaterial) {
    Caps(CAPS_ALL, true);
    const struct {
        float dt;
        u32 frame;
    } cases[] = {{0.1f, 1}, {3.0f, 0}};
    for (const auto& c : cases) {
        // A new MapWater alone would not start at frame 0, since the clock is shared; it has to be
        // reset as well.
        WaterResetClocksForTest();
        WaterFree(m_water);
        m_water = nullptr;
        Update(Level(1));
        ASSERT_EQ(m_water->frame, 0u);
        Update(Level(1), c.dt);
        EXPECT_EQ(m_water->frame, c.frame) << c.dt;
        u32 program = 0, set = 0, flags = 0, materialFlags = 0, sort = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m_water->materials[c.frame]), &program, &flags, &set, &materialFlags,
                           &sort);
        // Changing the frame leaves the model in place: its part is pointed at the texture set of
        // that frame's material. A step of 0.1 reaches frame 1, and a step of 3 ends on frame 0.
        EXPECT_EQ(GrModelGetPart(m_water->model, 0)->textureSetId, set) << c.dt;
    }
}

// The bump matrix goes to the slots each level's stages read it through; map data may hold a
// negative bump strength, which a shaded level takes as it is.
TEST_F(WaterTest, BumpMatrixGoesToTheLevelsSlots) {
    Caps(CAPS_ALL, true);
    const struct {
        u32 wanted;
        float strength;
        std::vector<u32> slots;
    } cases[] = {{2, 2.0f, {2}}, {3, -2.0f, {0, 1}}, {4, -2.0f, {0, 1, 3}}};
    for (const auto& c : cases) {
        WaterFree(m_water);
        m_water = nullptr;
        WaterSettings s = Level(c.wanted);
        s.bumpStrength = c.strength;
        Update(s);
        ASSERT_EQ(WaterGetLevel(m_water), c.wanted);
        u32 count = 0;
        const GrMatrixRecord* records = nullptr;
        GrModelGetTexTransforms2(m_water->model, &count, &records);
        ASSERT_GE(count, c.slots.back() + 1) << c.wanted;
        for (u32 slot = 0; slot < count; ++slot) {
            const bool bumped = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
            // The first matrix element is the strength times 0.04, so 2 gives 0.08 and -2 gives
            // -0.08. The check works both ways: a listed slot must hold that value and any other
            // slot must not.
            EXPECT_EQ(records[slot].m[0] == c.strength * 0.04f, bumped) << c.wanted << " " << slot;
        }
        GrModelGetTexTransforms(m_water->model, &count, &records);
        // The plain mappings come from the first transform list, the bump matrices above from the
        // second. Slot 0 follows the surface scale and slot 2 the pattern scale.
        EXPECT_FLOAT_EQ(records[0].m[0], s.surfaceScale * 0.00025f);
        EXPECT_FLOAT_EQ(records[2].m[0], s.patternScale * 0.0005f);
    }
}

// Map data may give a glint size of 0, and a camera gone wrong gives NaN: the glint's mapping stays
// finite either way.
TEST_F(WaterTest, GlintMappingStaysFinite) {
    Caps(CAPS_ALL, true);
    WaterSettings s = Level(4);
    s.glintSize = 0;
    // This first update builds the level 4 water with a good camera, so the call below tests only
    // the mapping and not the building.
    Update(s);
    ASSERT_EQ(WaterGetLevel(m_water), 4u);
    const float nan = std::nanf("");
    // Update has a fixed camera, so the NaN position has to go straight to WaterUpdate.
    WaterUpdate(m_water, Vec3{nan, nan, nan}, 0.1f, Vec3{0.6f, 0, 0.8f}, EnvColor{}, s);
    u32 count = 0;
    const GrMatrixRecord* records = nullptr;
    GrModelGetTexTransforms(m_water->model, &count, &records);
    ASSERT_GE(count, 4u);
    // Slot 3 carries the glint's mapping, and each element of its matrix must be finite.
    for (float v : records[3].m) EXPECT_TRUE(std::isfinite(v));
}

// Reads one four-float constant as the default device now holds it. An index outside the device's
// count gives zeros, so a constant that is missing fails the comparison instead of being read out
// of bounds.
std::vector<float> Constant(const char* name) {
    const float* vectors = nullptr;
    const u32 count = DdiDeviceGetConstants(GrDeviceGetDefaultId(), &vectors);
    const u32 index = GrMatConstGetIndex(name);
    if (index >= count) return {0, 0, 0, 0};
    return {vectors[4 * index], vectors[4 * index + 1], vectors[4 * index + 2], vectors[4 * index + 3]};
}

// The shaded levels read the colours, fresnel and sun from constants; the absorption alpha is kept
// within 1..254 there too.
TEST_F(WaterTest, ShadedLevelsSetTheirConstants) {
    Caps(CAPS_ALL, true);
    WaterSettings s = Level(4);
    // The colours are given as blue, green, red but reach the constants as red, green, blue over
    // 255: 51, 102, 255 becomes 1.0, 0.4, 0.2. The alpha of 255 is held at 254, while the
    // pattern's alpha passes unchanged as 204/255 = 0.8.
    s.absorption = EnvColor{51, 102, 255, 255};
    s.pattern = EnvColor{0, 51, 102, 204};
    s.fresnel = 0.25f;
    // The sun's red of 100 times 2 gives 200/255. Blue gives 400/255, which is above 1 and must
    // not be clamped.
    s.specular = 2;
    Update(s);
    ASSERT_EQ(WaterGetLevel(m_water), 4u);
    const struct {
        const char* name;
        std::vector<float> want;
    } cases[] = {
        {"waterAbsorption", {1.0f, 0.4f, 0.2f, 254 / 255.0f}},
        {"waterPattern", {0.4f, 0.2f, 0.0f, 0.8f}},
        {"waterFresnel", {1, 1, 1, 1}},
        // The sun's colour (blue 200, green 150, red 100) x specular / 255.
        {"waterSpecularColor", {200 / 255.0f, 300 / 255.0f, 400 / 255.0f, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<float> got = Constant(c.name);
        for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " " << i;
    }
}

TEST_F(WaterTest, WavesMoveTheSurface) {
    // Without device flags the water stays at level 0, and the waves must move it there too.
    Caps(0, true);
    WaterSettings s = Level(1);
    s.waveAmplitude = 2;
    Update(s);
    EXPECT_FLOAT_EQ(WaterGetHeight(m_water), -10.0f);  // phases start at 0
    // A long frame wraps each phase rather than leaving it beyond a turn.
    Update(s, 21.96f * 3);
    // The height is a sum of two sines with periods 6.73 and 2.7, scaled by the amplitude, minus
    // the height setting. At 65.88 the phases are 9.789 and 24.4 turns, of which only 0.789 and
    // 0.4 count, giving about -11.35. The tolerance covers the float error of wrapping.
    EXPECT_NEAR(WaterGetHeight(m_water), 2 * 2 * (0.5f * std::sin(6.2831855f * 21.96f * 3 / 6.73f) +
                                                   0.25f * std::sin(6.2831855f * 21.96f * 3 / 2.7f)) -
                                             10,
                1e-2f);
}

TEST_F(WaterTest, ReflectionRendersIntoTheTargetClippedAtTheSurface) {
    Caps(CAPS_ALL, true);
    Update(Level(2));
    ASSERT_NE(m_water->target, nullptr);
    // Drops the commands that building the water recorded, so the log holds only the reflection
    // pass.
    GrRecordClear();
    HandleRecord* models[1] = {m_water->model};
    GrModelAttachViewList(1, models);  // the map gives the mirrored view
    WaterDrawReflection(m_water, 1, models);
    GrDeviceFlush(nullptr);  // the last state change waits for the next flush
    std::vector<GrRecorded> seen;
    for (const GrRecorded& r : GrRecordLog())
        if (r.Opcode() == GR_CMD_RENDER_TARGET || r.Opcode() == GR_CMD_CLIP_PLANES || r.Opcode() == GR_CMD_CLEAR ||
            r.Opcode() == GR_CMD_DRAW_BATCH)
            seen.push_back(r);
    // The order matters: the target is bound before the clear, so that the clear hits the
    // reflection and not the screen, and the clip plane is set before anything is drawn.
    // Afterwards target and plane are both put back, or the main scene would be drawn into the
    // texture or cut at the water.
    const u32 order[] = {GR_CMD_RENDER_TARGET, GR_CMD_CLIP_PLANES, GR_CMD_CLEAR, GR_CMD_DRAW_BATCH,
                         GR_CMD_RENDER_TARGET, GR_CMD_CLIP_PLANES};
    ASSERT_EQ(seen.size(), std::size(order));
    for (u32 i = 0; i < std::size(order); ++i) EXPECT_EQ(seen[i].Opcode(), order[i]) << i;
    EXPECT_EQ(seen[0].U32(GR_TARGET_OFS_TEXTURE), GrTextureGetId(GrTextureFromHandle(m_water->target)));
    EXPECT_EQ(seen[0].U32(GR_TARGET_OFS_DEPTH), 1u);
    EXPECT_EQ(seen[1].U32(GR_CLIP_OFS_COUNT), 1u);
    // Points with -z + height + 1 >= 0 are kept. At a height of -10 that is z <= -9, so everything
    // above the water is kept plus one unit below its surface, as up is negative z.
    const float plane[4] = {0, 0, -1, WaterGetHeight(m_water) + 1};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(seen[1].F32(GR_CLIP_OFS_PLANES + 4 * i), plane[i]);
    EXPECT_EQ(seen[2].U32(GR_CLEAR_OFS_FLAGS), 2u);
    u32 drawn = 0;  // the disc's own draw sits in the batch
    for (const GrRecorded& r : GrRecordBatchRecords(seen[3])) drawn += r.Opcode() == GR_CMD_DRAW_GEOSET;
    EXPECT_EQ(drawn, 1u);
    EXPECT_EQ(seen[4].U32(GR_TARGET_OFS_TEXTURE), 0xFFFFFFFFu);
    EXPECT_EQ(seen[5].U32(GR_CLIP_OFS_COUNT), 0u);
}

}  // namespace
