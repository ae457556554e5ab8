/*
 * Runs the DirectSound device on the null output, with faults and hardware figures supplied
 * through SndDsFaults. A test normally fills in the faults, starts the device directly or through
 * the sound system, and then checks the device's answers, the log and the buffer counts. EAX tests
 * pass in a FakePropertySet, which copies each record it is given so that ExpectRecord can compare
 * it field by field. Playback advances by hand through SndDsStep, which makes positions exact.
 * Device settings, faults and configuration outlive a test, so TearDown puts them back.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdErrorRead.h"
#include "Engine/Sound/Platform/SndDs.h"
#include "Engine/Sound/Platform/SndKit.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

using sndtest::SndFixture;

struct SetCall {
    DsGuid set;
    u32 id;
    // A copy of the record, since the caller's memory need only last for the call.
    std::vector<u8> data;
};

// A property set that supports what the test lists and records what is set.
class FakePropertySet final : public IKsPropertySet {
public:
    // Pairs of property set and property id. Whatever is not listed here is reported as
    // unsupported.
    std::vector<std::pair<DsGuid, u32>> supported;
    std::vector<SetCall> sets;
    bool failSet = false;
    // Starts at one for the test's own reference, so a count of one after shutdown means that the
    // device returned all it took.
    u32 refs = 1;

    DsResult QueryInterface(const DsGuid&, void** out) override {
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }
    u32 AddRef() override { return ++refs; }
    // Reaching zero frees nothing, because the object is a member of the fixture and not on the
    // heap.
    u32 Release() override { return --refs; }
    DsResult Get(const DsGuid&, u32, void*, u32, void*, u32, u32*) override { return DSERR_UNSUPPORTED; }
    DsResult Set(const DsGuid& set, u32 id, void*, u32, void* data, u32 bytes) override {
        const u8* p = static_cast<const u8*>(data);
        // The record is stored before the result is chosen, so a set that is made to fail still
        // shows up in the list.
        sets.push_back({set, id, std::vector<u8>(p, p + bytes)});
        return failSet ? DSERR_GENERIC : DS_OK;
    }
    DsResult QuerySupport(const DsGuid& set, u32 id, u32* support) override {
        *support = 0;
        // An unlisted property still returns DS_OK, with a support mask of zero. The device
        // therefore has to look at the mask and not just at the result.
        for (const auto& [s, i] : supported)
            if (s == set && i == id) *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return DS_OK;
    }
};

// Builds a GUID from its eleven parts, so the constants below need no nested braces.
constexpr DsGuid G(u32 a, u16 b, u16 c, u8 d0, u8 d1, u8 d2, u8 d3, u8 d4, u8 d5, u8 d6, u8 d7) {
    return {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}
const DsGuid EAX2_LISTENER = G(0x0306A6A8, 0xB224, 0x11D2, 0x99, 0xE5, 0, 0, 0xE8, 0xD8, 0xC7, 0x22);
const DsGuid EAX2_BUFFER = G(0x0306A6A7, 0xB224, 0x11D2, 0x99, 0xE5, 0, 0, 0xE8, 0xD8, 0xC7, 0x22);
const DsGuid EAX3_LISTENER = G(0xA8FA6882, 0xB476, 0x11D3, 0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87);
const DsGuid EAX3_BUFFER = G(0xA8FA6881, 0xB476, 0x11D3, 0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87);
// A version counts as present only with both its listener and its buffer set, so each list names
// both.
const std::vector<std::pair<DsGuid, u32>> EAX2_SETS = {{EAX2_LISTENER, 1}, {EAX2_BUFFER, 1}};
const std::vector<std::pair<DsGuid, u32>> EAX3_SETS = {{EAX3_LISTENER, 1}, {EAX3_BUFFER, 1}};
const std::vector<std::pair<DsGuid, u32>> EAX4_SETS = {
    {G(0x1D4870AD, 0x0DEF, 0x43C0, 0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42), 1},
    {G(0xC4D79F1E, 0xF1AC, 0x436B, 0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69), 0x10001},
    {G(0x08C00E96, 0x74BE, 0x4491, 0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17), 0x10001},
    {G(0x1D433B88, 0xF0F6, 0x4637, 0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD), 0x10001},
    {G(0xEFFF08EA, 0xC7D8, 0x44AB, 0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64), 0x10001},
    {G(0x1B86B823, 0x22DF, 0x4EAE, 0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27), 1}};
const std::vector<std::pair<DsGuid, u32>> EAX5_SETS = {
    {G(0x57E13437, 0xB932, 0x4AB2, 0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE), 1},
    {G(0x91F9590F, 0xC388, 0x407A, 0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC), 0x10001},
    {G(0x8F5F7ACA, 0x9608, 0x4965, 0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE), 0x10001},
    {G(0x3C0F5252, 0x9834, 0x46F0, 0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30), 0x10001},
    {G(0xE2EB0EAA, 0xE806, 0x45E7, 0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3), 0x10001},
    {G(0x5EDF82F0, 0x24A7, 0x4F38, 0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1), 1}};

// Joins the lists in order, to describe a driver that supports several EAX versions at once.
std::vector<std::pair<DsGuid, u32>> Join(std::initializer_list<std::vector<std::pair<DsGuid, u32>>> lists) {
    std::vector<std::pair<DsGuid, u32>> all;
    for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    return all;
}

// The hardware-mixing device on the null output, started through the sound system, rendered by hand.
class SndDsDeviceTest : public SndFixture {
protected:
    int m_window = 0;
    CSndDevice* m_ds = SndDirectDevice();
    FakePropertySet m_set;

    // The null output and the DirectSound module must be in place before a test starts the device,
    // since starting looks them up.
    void SetUp() override {
        SndFixture::SetUp();
        PlatConfig config = *PlatConfigGet();
        config.audio = PLAT_AUDIO_NULL;
        PlatConfigSet(&config);
        SndDsRegister();
        // With manual rendering no time passes between steps, so a test can predict play positions
        // to the byte.
        SndDsSetManualRender(true);
        SndKitSetManualRender(true);
        SndSetWindow(&m_window);
    }
    // The fault record may point to m_set, a member of this test, so it is cleared before the test
    // object goes away. The device is shut down earlier still, while that property set can be
    // released properly.
    void TearDown() override {
        SndFixture::TearDown();
        m_ds->Shutdown();
        // Tests lower the EAX maximum and the hardware buffer limit on a device that later tests
        // use as well.
        m_ds->SetMaxEaxVersion(SND_DEFAULT_MAX_EAX);
        m_ds->SetHardwareBufferLimit(256);
        SndSetWindow(nullptr);
        SndDsSetFaults(nullptr);
        SndDsSetManualRender(false);
        SndKitSetManualRender(false);
        PlatConfigReload();
    }
    void Faults(const SndDsFaults& faults) { SndDsSetFaults(&faults); }
    // Hardware buffers and the fake property set, for the EAX paths.
    void WithEax(const std::vector<std::pair<DsGuid, u32>>& sets, u32 hardware = 32) {
        // The fake is given its list before the device starts, because the EAX version is worked
        // out during initialization.
        m_set.supported = sets;
        SndDsFaults f{};
        f.hardwareBuffers = hardware;
        f.propertySet = &m_set;
        Faults(f);
    }
    void StartDirect() {
        SndSetDevice(SND_DEVICE_DIRECT);
        SndInitialize(7);
    }
    static std::string LastReport() {
        // The first call, without a buffer, gives the length. One byte is added for the terminator
        // and taken off again after the copy.
        std::string all(EdErrorCopySections(nullptr, 0) + 1, '\0');
        EdErrorCopySections(all.data(), static_cast<u32>(all.size()));
        all.resize(all.size() - 1);
        const std::string title = "*--> DirectSound Device Info <--*\r\nDescription";
        // Searches from the end, because earlier starts in the same process may have left reports
        // of their own.
        const size_t at = all.rfind(title);
        return at == std::string::npos ? std::string() : all.substr(at);
    }
};

TEST_F(SndDsDeviceTest, OnTheNullOutputReportsNoHardwareAndNamesTheSink) {
    // Makes the device write its report during this start, even if it has already written one in
    // this process.
    SndDirectDeviceForgetReportForTest();
    StartDirect();
    ASSERT_EQ(SndGetDevice(), m_ds);
    EXPECT_EQ(m_ds->GetHardware2dChannels(), 0u);
    EXPECT_EQ(m_ds->GetHardware3dChannels(), 0u);
    EXPECT_EQ(m_ds->GetEaxVersion(), 0);
    EXPECT_STREQ(m_ds->GetDeviceName(), "Null output");
    EXPECT_STREQ(m_ds->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(LastReport(),
              "*--> DirectSound Device Info <--*\r\n"
              "Description  = Null output\r\n"
              "Module       = SndMix\r\n"
              "Version (MS) = 0x00000000\r\n"
              "Version (LS) = 0x00000000\r\n"
              "3D channels  = 0\r\n"
              "2D channels  = 0\r\n"
              "EAX support  = None\r\n"
              "Device count = 1\r\n"
              "\r\n");
    const SndDsPrimaryState primary = SndDsPrimary();
    // The primary buffer runs in a loop from the start, without waiting for the first sound.
    EXPECT_TRUE(primary.playing && primary.looping);
    EXPECT_EQ(primary.formatRate, 44100u);
    EXPECT_FLOAT_EQ(primary.distanceFactor, 0.0254f);
}

TEST_F(SndDsDeviceTest, ARuntimeWithoutTheLongDescriptionGetsTheShortOneForEveryBuffer) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        // The refusal is set before initialization in each round, so the device meets it from its
        // first buffer on.
        SndDsFaults f{};
        f.refuseLongDesc = refuse;
        Faults(f);
        ASSERT_TRUE(m_ds->Initialize());
        // A plain, a 3-D and a streamed buffer each need different capabilities, and each must
        // fall back to the short form by itself.
        for (u32 flags : {0u, SND_FLAG_3D, SND_FLAG_STREAMED | SND_FLAG_PITCH}) {
            SndDevSound* s = m_ds->CreateSound(flags, &SND_TEST_MONO, 64, nullptr);
            ASSERT_TRUE(s);
            EXPECT_EQ(SndDsLastCreate().descSize, refuse ? DS_BUFFER_DESC_SHORT : DS_BUFFER_DESC_LONG);
            m_ds->ReleaseSound(s);
        }
        m_ds->Shutdown();
    }
}

TEST_F(SndDsDeviceTest, NoDriverOnCreationTurnsSoundOff) {
    StartDirect();
    ASSERT_FALSE(SndIsOff());
    SndDsFaults f{};
    // The fault comes only after a good start, so it is met by the creation call and not by
    // initialization.
    f.nodriverCall = "CreateSoundBuffer";
    Faults(f);
    EXPECT_EQ(m_ds->CreateSound(0, &SND_TEST_MONO, 64, nullptr), nullptr);
    EXPECT_TRUE(m_ds->HasFailed());
    EXPECT_TRUE(Heard(2, u"DsDevice::CreateSound() failed 0x88780004"));
    Update(16);
    // The failing call only marks the device as failed. Sound goes off at the next update, which
    // is where the module looks at the mark.
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Heard(2, u"A serious sound error occurred, turning off sound."));
}

TEST_F(SndDsDeviceTest, TheSecondExceptionInTheListenerCommitTurnsSoundOff) {
    StartDirect();
    SndDsFaults f{};
    f.throwCall = "CommitDeferredSettings";
    Faults(f);
    const float at[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    // The listener is updated on the device itself, leaving the module's own update out of it. The
    // first exception is tolerated, and the second marks the device as failed.
    m_ds->UpdateListener(at, front);
    EXPECT_FALSE(m_ds->HasFailed());
    m_ds->UpdateListener(at, front);
    EXPECT_TRUE(m_ds->HasFailed());
    EXPECT_TRUE(Heard(2, u"DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
}

TEST_F(SndDsDeviceTest, AnExceptionDuringStartIsCaughtAndLetsGoOfTheRuntime) {
    SndDsFaults f{};
    f.throwCall = "SetCooperativeLevel";
    // The fault is used up by the first start, so the second start below succeeds without the
    // faults being cleared.
    f.throwTimes = 1;
    Faults(f);
    StartDirect();
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Heard(2, u"DirectSound initialization exception caught"));
    EXPECT_TRUE(Heard(2, u"Sound failed to init"));
    // A null mixer shows that the half-started runtime was released. A leftover one would get in
    // the way of the next start.
    EXPECT_EQ(SndDsMixer(), nullptr);
    StartDirect();
    EXPECT_FALSE(SndIsOff());
}

TEST_F(SndDsDeviceTest, FailsWithoutWindowOrLibrary) {
    SndSetWindow(nullptr);
    EXPECT_FALSE(m_ds->Initialize());
    SndSetWindow(&m_window);
    // Without its registration the module can no longer be loaded by name. It is registered again
    // below, which this test needs for its last check and later tests need too.
    PlatModuleUnregister("dsound.dll");
    EXPECT_FALSE(m_ds->Initialize());
    SndDsRegister();
    EXPECT_TRUE(m_ds->Initialize());
}

TEST_F(SndDsDeviceTest, SpeakerLayoutFollowsTheConfiguration) {
    // Quad, surround, 5.1 and 7.1 map to layouts 1 to 4, and everything else listed maps to 0. The
    // last row adds bits above the low byte, which must be ignored so that quad is still
    // recognised.
    const std::pair<u32, int> cases[] = {{DSSPEAKER_QUAD, 1},      {DSSPEAKER_SURROUND, 2}, {DSSPEAKER_5POINT1, 3},
                                         {DSSPEAKER_7POINT1, 4},   {DSSPEAKER_STEREO, 0},   {DSSPEAKER_HEADPHONE, 0},
                                         {DSSPEAKER_MONO, 0},      {0x300 | DSSPEAKER_QUAD, 1}};
    for (const auto& [config, layout] : cases) {
        SCOPED_TRACE(config);
        SndDsFaults f{};
        f.speakerConfig = config;
        Faults(f);
        ASSERT_TRUE(m_ds->Initialize());
        EXPECT_EQ(m_ds->GetSpeakerLayout(), layout);
        // The speaker configuration is read during initialization, so the device has to be shut
        // down before the next row can take effect.
        m_ds->Shutdown();
    }
}

TEST_F(SndDsDeviceTest, EaxVersionFollowsThePropertySetsAndTheMaximum) {
    struct Case {
        std::vector<std::pair<DsGuid, u32>> sets;
        // The highest version the application allows, the version found, and the version whose
        // records are really sent. Versions 4 and 5 are detected but run on version 3 records, so
        // the last figure stops at 3.
        int max, detected, inUse;
    };
    // Detection skips versions above the maximum: with sets 3 and 5 and a maximum of 4, version 5
    // is not considered, version 4 has no sets, and 3 is the result. A maximum of 1 leaves
    // nothing, and neither does a listener set without its buffer set.
    const Case cases[] = {
        {{}, 5, 0, 0},
        {EAX2_SETS, 5, 2, 2},
        {Join({EAX2_SETS, EAX3_SETS}), 5, 3, 3},
        {Join({EAX3_SETS, EAX4_SETS}), 5, 4, 3},
        {Join({EAX3_SETS, EAX4_SETS, EAX5_SETS}), 5, 5, 3},
        {Join({EAX3_SETS, EAX5_SETS}), 4, 3, 3},
        {Join({EAX2_SETS, EAX3_SETS}), 2, 2, 2},
        {EAX2_SETS, 1, 0, 0},
        {{{EAX2_LISTENER, 1}}, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sets.size() << " sets, max " << c.max);
        WithEax(c.sets, 3);
        m_ds->SetMaxEaxVersion(c.max);
        ASSERT_TRUE(m_ds->Initialize());
        EXPECT_EQ(m_ds->GetEaxVersion(), c.detected);
        EXPECT_EQ(SndDirectDeviceEaxInUseForTest(), c.inUse);
        // The hardware figure of 3 passed to WithEax comes back as both the 2-D and the 3-D
        // channel count.
        EXPECT_EQ(m_ds->GetHardware2dChannels(), 3u);
        EXPECT_EQ(m_ds->GetHardware3dChannels(), 3u);
        m_ds->Shutdown();
    }
    EXPECT_EQ(m_set.refs, 1u);  // every reference handed out came back
}

// Every value differs from the others, so a field written to the wrong offset or mixed up with a
// neighbour fails the comparison.
SndRoomProps Room() {
    SndRoomProps r{};
    r.room = -1001;
    r.roomHf = -102;
    r.roomLf = -3;
    r.roomRolloff = 0.4f;
    r.decayTime = 1.5f;
    r.decayHfRatio = 0.6f;
    r.decayLfRatio = 0.7f;
    r.reflections = -2608;
    r.reflectionsDelay = 0.009f;
    r.reflectionsPan[0] = 0.1f;
    r.reflectionsPan[1] = 0.11f;
    r.reflectionsPan[2] = 0.12f;
    r.echoTime = 0.13f;
    r.echoDepth = 0.14f;
    r.modulationTime = 0.15f;
    r.modulationDepth = 0.16f;
    r.reverb = 217;
    r.reverbDelay = 0.018f;
    r.reverbPan[0] = 0.19f;
    r.reverbPan[1] = 0.2f;
    r.reverbPan[2] = 0.21f;
    r.diffusion = 0.22f;
    r.airAbsorptionHf = -5.23f;
    return r;
}

SndSoundRoomProps Occlusion() {
    // Twelve different values in declaration order, each carrying its position in its digits,
    // which makes a swapped field easy to trace.
    return SndSoundRoomProps{-1, -2, -3, -4, 0.5f, -6, 0.7f, 0.8f, -9, 0.10f, -11, 0.12f};
}

// Each 32-bit field of a record: an integer or a float, at its place.
struct Field {
    bool isFloat;
    i32 i;
    float f;
};
Field I(i32 v) { return {false, v, 0}; }
Field F(float v) { return {true, 0, v}; }

void ExpectRecord(const std::vector<u8>& data, const std::vector<Field>& fields) {
    // The size is checked first, as the loop below would otherwise read past the end of a short
    // record. A fatal failure here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(data.size(), fields.size() * 4);
    for (size_t k = 0; k < fields.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "offset " << k * 4);
        // The floats are compared exactly, because they are copied into the record and not
        // computed.
        if (fields[k].isFloat)
            EXPECT_EQ(LeReadF32(&data[k * 4]), fields[k].f);
        else
            EXPECT_EQ(static_cast<i32>(LeRead32(&data[k * 4])), fields[k].i);
    }
}

// Hardware mixing with enough channels puts 3-D streams in hardware, where occlusion applies.
class SndDsEaxTest : public SndDsDeviceTest {
protected:
    void StartWith(const std::vector<std::pair<DsGuid, u32>>& sets) {
        WithEax(sets);
        SndSetHardwareMixing(1);
        StartDirect();
        // Mode 0 needs enough hardware channels, and WithEax supplies 32 by default. In another
        // mode the sound might land in software, and no occlusion would be set.
        ASSERT_EQ(SndGetMixingMode(), 0);
        // Starting the device may set properties too. Clearing the list makes index 0 the first
        // record that the test itself causes.
        m_set.sets.clear();
    }
    SndDevSound* HardwareSound() {
        return m_ds->CreateSound(SND_FLAG_STREAMED | SND_FLAG_3D, &SND_TEST_MONO, 64, nullptr);
    }
};

TEST_F(SndDsEaxTest, Version2RecordsHoldTheirFieldsInPlace) {
    StartWith(EAX2_SETS);
    const SndRoomProps r = Room();
    m_ds->SetEnvironment(&r);
    SndDevSound* s = HardwareSound();
    ASSERT_TRUE(s);
    const SndSoundRoomProps o = Occlusion();
    m_ds->SetSoundOcclusion(s, &o);
    m_ds->ReleaseSound(s);
    ASSERT_EQ(m_set.sets.size(), 2u);
    EXPECT_EQ(m_set.sets[0].set, EAX2_LISTENER);
    EXPECT_EQ(m_set.sets[0].id, 1u);
    // Fourteen fields, 56 bytes. The 0, 7.5 and 0x20 do not come from Room() but are filled in by
    // the device, and version 2 has no place for the low-frequency, pan, echo and modulation
    // values.
    ExpectRecord(m_set.sets[0].data, {I(-1001), I(-102), F(0.4f), F(1.5f), F(0.6f), I(-2608), F(0.009f), I(217),
                                      F(0.018f), I(0), F(7.5f), F(0.22f), F(-5.23f), I(0x20)});
    EXPECT_EQ(m_set.sets[1].set, EAX2_BUFFER);
    // Thirteen fields, 52 bytes. The values 0.7, -11 and 0.12 from Occlusion() have no place in
    // this version and are left out.
    ExpectRecord(m_set.sets[1].data,
                 {I(-1), I(-2), I(-3), I(-4), F(0.5f), I(-6), F(0.8f), I(-9), F(0.10f), F(0.5f), I(0), F(0), I(7)});
}

TEST_F(SndDsEaxTest, Version5DetectedRunsTheVersion3Records) {
    StartWith(Join({EAX3_SETS, EAX4_SETS, EAX5_SETS}));
    // Queries report the detected version 5, while the set ids checked below are those of version
    // 3.
    ASSERT_EQ(m_ds->GetEaxVersion(), 5);
    const SndRoomProps r = Room();
    m_ds->SetEnvironment(&r);
    SndDevSound* s = HardwareSound();
    ASSERT_TRUE(s);
    const SndSoundRoomProps o = Occlusion();
    m_ds->SetSoundOcclusion(s, &o);
    m_ds->ReleaseSound(s);
    ASSERT_EQ(m_set.sets.size(), 2u);
    EXPECT_EQ(m_set.sets[0].set, EAX3_LISTENER);
    // Twenty-eight fields, 112 bytes, in an order unlike that of version 2: the room levels now
    // follow the diffusion, and the rolloff moves to just before the flags. The low-frequency,
    // pan, echo and modulation values now have places.
    ExpectRecord(m_set.sets[0].data,
                 {I(0),     F(7.5f),   F(0.22f), I(-1001), I(-102), I(-3),    F(1.5f),    F(0.6f),
                  F(0.7f),  I(-2608),  F(0.009f), F(0.1f), F(0.11f), F(0.12f), I(217),     F(0.018f),
                  F(0.19f), F(0.2f),   F(0.21f), F(0.13f), F(0.14f), F(0.15f), F(0.16f),   F(-5.23f),
                  F(5000),  F(250),    F(0.4f),  I(0x20)});
    EXPECT_EQ(m_set.sets[1].set, EAX3_BUFFER);
    // Eighteen fields, 72 bytes. Here -11 and 0.12 are included, while 0.5 and 0.7 are not among
    // the values sent.
    ExpectRecord(m_set.sets[1].data, {I(-1), I(-2), I(-3), I(-4), I(-6), F(0.8f), I(-9), F(0.10f), F(1.5f),
                                      F(1.0f), I(-11), F(0.12f), I(0), F(0), F(0), F(0), F(1.0f), I(7)});
}

TEST_F(SndDsEaxTest, AFailingSetTurnsEaxOffForGood) {
    StartWith(EAX2_SETS);
    m_set.failSet = true;
    const SndRoomProps r = Room();
    m_ds->SetEnvironment(&r);
    EXPECT_EQ(SndDirectDeviceEaxInUseForTest(), 0);
    // The property set works again from here on, so only the device's own decision can keep
    // further records away.
    m_set.failSet = false;
    m_ds->SetEnvironment(&r);
    SndDevSound* s = HardwareSound();
    ASSERT_TRUE(s);
    const SndSoundRoomProps o = Occlusion();
    m_ds->SetSoundOcclusion(s, &o);
    m_ds->ReleaseSound(s);
    // The single record is the one that failed. Neither the second environment nor the occlusion
    // got as far as the property set.
    EXPECT_EQ(m_set.sets.size(), 1u);
}

TEST_F(SndDsDeviceTest, SoundsPlayLockAcrossTheEndAndRecoverALostBuffer) {
    StartDirect();
    SndParams p;
    p.flags = SND_FLAG_LOOP | SND_FLAG_PAN | SND_FLAG_PITCH;
    p.level = -602;
    p.pan = 1.0f;
    p.pitch = 2.0f;
    // 400 bytes are 200 mono frames of 16 bits. At double pitch they last 100 ms, as the position
    // after 50 ms shows.
    SndDevSound* s = m_ds->CreateSound(p.flags, &SND_TEST_MONO, 400, nullptr);
    ASSERT_TRUE(s);
    m_ds->PlaySound(&p, &SND_TEST_MONO, s);
    EXPECT_TRUE(m_ds->IsSoundPlaying(s));
    SndDsStep(50);
    u32 at = 0;
    ASSERT_TRUE(m_ds->GetPlayPosition(s, &at));
    EXPECT_EQ(at, 200u);  // 100 frames of 2 bytes at twice the rate
    SndDsFaults f{};
    // The first lock reports a lost buffer, so LockSound has to restore it and try again for the
    // call to succeed.
    f.lostLocks = 1;
    Faults(f);
    void *p1, *p2;
    u32 n1, n2;
    // 200 bytes from offset 300 of a 400-byte buffer run over its end: 100 bytes up to the end and
    // 100 more from the start, returned as two parts.
    ASSERT_TRUE(m_ds->LockSound(s, 300, 200, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    m_ds->UnlockSound(s, p1, n1, p2, n2);
    // Ends the loop but not the sound. The 200 ms step that follows is longer than one whole pass
    // of the buffer, so the sound must have stopped by then.
    m_ds->PlayToEnd(s);
    SndDsStep(200);
    EXPECT_FALSE(m_ds->IsSoundPlaying(s));
    m_ds->ReleaseSound(s);
    EXPECT_EQ(SndDsBufferCount(), 0u);
}

TEST_F(SndDsDeviceTest, DuplicatesAreSoftwareBuffersExceptInHardwareMode) {
    StartDirect();
    // Mode 2 is what a start without hardware mixing gives. Duplicates then use no hardware
    // buffers.
    ASSERT_EQ(SndGetMixingMode(), 2);
    SndDevSound* master = m_ds->CreateSound(0, &SND_TEST_MONO, 64, nullptr);
    ASSERT_TRUE(master);
    SndDevSound* dup = m_ds->DuplicateSound(master);
    ASSERT_TRUE(dup);
    EXPECT_EQ(m_ds->GetHardwareBuffersInUse(), 0u);
    m_ds->ReleaseSound(dup);
    m_ds->ReleaseSound(master);
    // The hardware buffer count is taken at the start, so sound has to be shut down before the new
    // figure is supplied.
    SndShutdown();

    // With too few hardware channels for hardware mixing, 3-D masters get hardware copies while
    // the limit allows, then software duplicates.
    SndDsFaults f{};
    f.hardwareBuffers = 4;
    Faults(f);
    SndSetHardwareMixing(1);
    StartDirect();
    // Four hardware buffers are too few for mode 0, so asking for hardware mixing ends in mode 1.
    ASSERT_EQ(SndGetMixingMode(), 1);
    m_ds->SetHardwareBufferLimit(1);
    master = m_ds->CreateSound(SND_FLAG_3D, &SND_TEST_MONO, 64, nullptr);
    // The first copy takes the single hardware buffer that the limit allows. The second finds the
    // limit reached and still succeeds, as a software duplicate.
    SndDevSound* copy = m_ds->DuplicateSound(master);
    dup = m_ds->DuplicateSound(master);
    ASSERT_TRUE(copy && dup);
    EXPECT_EQ(m_ds->GetHardwareBuffersInUse(), 1u);
    m_ds->ReleaseSound(copy);
    // The count falls as soon as the hardware copy is released, although the master and the
    // software duplicate are still alive.
    EXPECT_EQ(m_ds->GetHardwareBuffersInUse(), 0u);
    m_ds->ReleaseSound(dup);
    m_ds->ReleaseSound(master);
}

// Hardware mixing moves sound to the hardware-mixing device and back, and sounds keep playing.
TEST_F(SndDsDeviceTest, HardwareMixingMovesSoundBetweenTheDevices) {
    SndCategoriesResetForTest();  // no limits or busy voices left by earlier tests
    SndSetBusyGainForTest(1.0f);
    SndSetDevice(SND_DEVICE_DEFAULT);
    SndInitialize(7);
    ASSERT_EQ(SndGetDevice(), SndKitDevice());
    // The switch happens while sound is running, without a call to SndInitialize in between.
    SndSetHardwareMixing(1);
    ASSERT_EQ(SndGetDevice(), m_ds);
    EXPECT_EQ(SndGetMixingMode(), 1);
    EXPECT_EQ(SndGetVoiceLimit(), 28u);
    // A sound started afterwards goes through the cache and the decoder onto the new device.
    const std::string path = m_home.path + "/tone.mp3";
    SndMp3FrameSpec spec;
    spec.mode = 3;
    const std::vector<u8> mp3 = SndMp3Stream(spec, 8);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(mp3.data(), 1, mp3.size(), f);
    std::fclose(f);
    const std::u16string name(path.begin(), path.end());
    HSound h = SndPlay(name.c_str(), SND_FLAG_LOOP);
    SndDevSound* playing = nullptr;
    // Loading, decoding and starting are spread over several updates, so the test polls until the
    // voice is heard.
    EXPECT_TRUE(sndtest::WaitFor([&] {
        Update(10);
        // The handle is looked up afresh on each pass, because the object has no device sound
        // until its voice has been made.
        const CSoundHandle* object = HandleGet<CSoundHandle>(h, SND_KEY_SOUND);
        playing = object && object->m_sound ? object->m_sound->m_device : nullptr;
        return playing && m_ds->IsSoundPlaying(playing);
    }));
    EXPECT_EQ(SndDsBufferCount(), 2u);  // the master and the voice's copy
    // The sound is closed before the switch back, so no voice from this test is left on the device
    // being given up.
    HandleClose(h);
    // Turning hardware mixing off brings the default device back, and sound must still be on
    // afterwards.
    SndSetHardwareMixing(0);
    EXPECT_EQ(SndGetDevice(), SndKitDevice());
    EXPECT_FALSE(SndIsOff());
}

}  // namespace
