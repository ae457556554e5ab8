// What the start record sets in the neighbouring modules, the interface sounds, the territory
// names and the preference value tables.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiStartTestSupport.h"

namespace {

// Puts the sound settings back as they were for the tests after these.
class UiStartSettingsTest : public UiStartFixture {
protected:
    // The sound settings are process-wide, so they are read before a test applies a record of its
    // own.
    void SetUp() override {
        UiStartFixture::SetUp();
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch) m_volumes[ch] = SndGetVolume(ch);
        m_quality = SndGetQuality();
        m_mixing = SndGetHardwareMixing();
        m_effects = SndGetEnvironmentEffects();
        m_background = SndGetPlayInBackground();
    }
    // Written back before the base fixture goes down, in the reverse order of SetUp.
    void TearDown() override {
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch) SndSetVolume(ch, m_volumes[ch]);
        SndSetQuality(m_quality);
        SndSetHardwareMixing(m_mixing);
        SndSetEnvironmentEffects(m_effects);
        SndSetPlayInBackground(m_background);
        UiStartFixture::TearDown();
    }
    float m_volumes[SND_CHANNELS] = {};
    int m_quality = 0;
    u32 m_mixing = 0, m_effects = 0, m_background = 0;
};

// Volumes are percentages: 50 becomes 0.5. They are stored little-endian at their offsets, and the
// fields not written here stay zero because the vector starts zeroed.
std::vector<u8> SettingsRecord(u32 music, u32 background, u32 dialog, u32 effect, u32 ui) {
    std::vector<u8> r(MAIN_START_RECORD_BYTES);
    LeWrite32(r.data() + MAIN_START_VOL_MUSIC, music);
    LeWrite32(r.data() + MAIN_START_VOL_BACKGROUND, background);
    LeWrite32(r.data() + MAIN_START_VOL_DIALOG, dialog);
    LeWrite32(r.data() + MAIN_START_VOL_EFFECT, effect);
    LeWrite32(r.data() + MAIN_START_VOL_UI, ui);
    return r;
}

TEST_F(UiStartSettingsTest, VolumesReachTheirChannelsAndTheRestItsModules) {
    ASSERT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    // The reads below pass no device, so the new one has to be the default.
    GrDeviceSetDefault(m_device);
    std::vector<u8> r = SettingsRecord(50, 40, 30, 20, 10);
    LeWrite32(r.data() + MAIN_START_REFLECTIONS, 2);
    LeWrite32(r.data() + MAIN_START_TERRAIN_QUALITY, 3);
    LeWrite32(r.data() + MAIN_START_SHADOW_QUALITY, 1);
    LeWrite32(r.data() + MAIN_START_SOUND_QUALITY, 3);
    LeWrite32(r.data() + MAIN_START_SOUND_HARDWARE_3D, 1);
    LeWrite32(r.data() + MAIN_START_SOUND_EAX, 1);
    LeWrite32(r.data() + MAIN_START_SOUND_GLOBAL_FOCUS, 1);
    LeWrite32(r.data() + MAIN_START_TEXTURE_LOD, 2);
    // Cleared just before the call, so the five volumes counted below belong to this record alone.
    SndRecordedCalls().clear();
    AvCallRecorder av;
    UiApplyStartSettings(r.data());

    const std::vector<SndCall> volumes = SndRecordedCalls("SndSetVolume");
    ASSERT_EQ(volumes.size(), 5u);
    // The expected call order is music, background, effect, dialog, interface. Effect comes before
    // dialog, so 20 reaches channel 1 as 0.2 and then 30 reaches channel 4 as 0.3.
    const u32 channels[] = {3, 0, 1, 4, 2};
    const float values[] = {0.5f, 0.4f, 0.2f, 0.3f, 0.1f};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(volumes[i].a, channels[i]) << i;
        EXPECT_FLOAT_EQ(volumes[i].value, values[i]) << i;
    }
    EXPECT_EQ(MapGetDetailPref(1), 2u);
    EXPECT_EQ(MapGetDetailPref(2), 3u);
    ASSERT_EQ(av.Count("AvPrefSet"), 1u);
    EXPECT_EQ(av.Named("AvPrefSet")[0].args, (std::vector<uptr>{0, 1}));
    EXPECT_EQ(SndGetQuality(), 3);
    EXPECT_EQ(SndGetHardwareMixing(), 1u);
    EXPECT_EQ(SndGetEnvironmentEffects(), 1u);
    EXPECT_EQ(SndGetPlayInBackground(), 1u);
    // The one texture value is expected in setting 13 of both profiles, 2 and 0.
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, 2, 13), 2u);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, 0, 13), 2u);
}

// A preference file may hold anything: the volumes and the quality reach their ranges.
TEST_F(UiStartSettingsTest, OutOfRangeValuesAreClampedOnTheWay) {
    ASSERT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    GrDeviceSetDefault(m_device);
    // 250 percent stops at 1.0. 0xFFFFFFFF also ends at 1.0, so it is treated as a huge unsigned
    // number and not as minus one, which would give silence. The quality with the same bits stops
    // at 4.
    std::vector<u8> r = SettingsRecord(250, 0xFFFFFFFF, 100, 0, 7);
    LeWrite32(r.data() + MAIN_START_SOUND_QUALITY, 0xFFFFFFFF);
    UiApplyStartSettings(r.data());
    EXPECT_FLOAT_EQ(SndGetVolume(3), 1.0f);
    EXPECT_FLOAT_EQ(SndGetVolume(0), 1.0f);
    EXPECT_NEAR(SndGetVolume(1), 0.0f, 1e-4f);  // silence
    EXPECT_EQ(SndGetQuality(), 4);
}

TEST(UiStartServicesTest, TerritoryNames) {
    // Territories 5 and 6 share one name and -2 has its own. The other values tried outside 0 to
    // 6, -1 among them, get the fallback text 100267.
    const struct {
        i32 territory;
        u32 text;
    } cases[] = {{0, 2576}, {1, 2580},  {2, 2578},   {3, 2581},    {4, 2579},    {5, 2577},
                 {6, 2577}, {-2, 2575}, {7, 100267}, {-1, 100267}, {-3, 100267}, {0x7FFFFFFF, 100267}};
    for (const auto& c : cases) EXPECT_EQ(UiTerritoryNameTextId(c.territory), c.text) << c.territory;
}

// The second argument adds to a fixed set of play flags: 0 gives 0x2042, and 1 sets bit 0x20 as
// well, giving 0x2062.
TEST(UiStartServicesTest, InterfaceSoundsPlayByNameWithTheirFlags) {
    SndRecordedCalls().clear();
    UiPlaySound(u"click.wav", 0);
    UiPlaySound(u"open.wav", 1);
    const std::vector<SndCall> plays = SndRecordedCalls("SndPlay");
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].file, u"click.wav");
    EXPECT_EQ(plays[0].a, 0x2042u);
    EXPECT_EQ(plays[1].file, u"open.wav");
    EXPECT_EQ(plays[1].a, 0x2062u);
}

TEST(UiStartServicesTest, PreferenceValueTablesStartEmpty) {
    // Both outputs start with values other than the expected ones, so the test shows that the call
    // writes null and 0 itself and does not leave them alone.
    int word = 0;
    const void* table = &word;
    u32 count = 99;
    UiPrefValueTable(5, &table, &count);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace
