/*
 * Exercises the DirectSound interface on the null output, with the tests pulling the sound out
 * themselves. The fixture selects the null output and manual rendering before it creates the
 * device, and resets both afterwards. Tests make buffers through the fixture's helpers, mix a
 * block from the layer's mixer and compare single samples with the constant written into the
 * buffer; others check the result codes of refused requests. Interfaces obtained in a test are
 * released there, because teardown expects its own release of the device to be the last.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/Platform/SndDs.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/Platform/PlatConfig.h"

namespace {

constexpr i16 DS_LEVEL = 10000;

// The layer by itself on the null output, rendered by hand.
class SndDsTest : public testing::Test {
protected:
    IDirectSound8* m_ds = nullptr;
    int m_window = 0;

    void SetUp() override {
        PlatConfig config = *PlatConfigGet();
        config.audio = PLAT_AUDIO_NULL;
        PlatConfigSet(&config);
        SndDsSetManualRender(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_ds, nullptr), DS_OK);
        ASSERT_EQ(m_ds->SetCooperativeLevel(&m_window, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        // Teardown also runs when SetUp stopped at a failed assertion, so the device may not exist
        // here.
        if (m_ds) {
            EXPECT_EQ(m_ds->Release(), 0u);
        }
        // Checked after the release, since the mixer must not outlive the device.
        EXPECT_EQ(SndDsMixer(), nullptr);
        SndDsSetFaults(nullptr);
        SndDsSetManualRender(false);
        PlatConfigReload();
    }
    DsResult Create(u32 flags, u32 bytes, IDirectSoundBuffer8** out,
                    const SndWaveFormat* format = &SND_TEST_MONO) {
        DsBufferDesc desc{};
        desc.size = DS_BUFFER_DESC_LONG;
        desc.flags = flags;
        desc.bufferBytes = bytes;
        desc.format = format;
        return m_ds->CreateSoundBuffer(&desc, out, nullptr);
    }
    // A buffer of one constant sample value, playing in a loop.
    IDirectSoundBuffer8* Constant(u32 flags) {
        IDirectSoundBuffer8* b = nullptr;
        EXPECT_EQ(Create(flags, 400, &b), DS_OK);
        if (!b) return nullptr;
        void *p1, *p2;
        u32 n1, n2;
        EXPECT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
        // The lock starts at offset 0 and covers exactly the whole buffer, so it cannot wrap and
        // only the first region is filled: 400 bytes are 200 samples of 16 bits.
        for (u32 i = 0; i < n1 / 2; ++i) static_cast<i16*>(p1)[i] = DS_LEVEL;
        b->Unlock(p1, n1, p2, n2);
        b->Play(0, 0, DSBPLAY_LOOPING);
        return b;
    }
    static std::vector<i16> Render(u32 frames = 64) {
        // Two interleaved channels: frame n has its left sample at 2n and its right at 2n + 1.
        // Indices 10 and 11 in the tests are therefore both sides of frame 5.
        std::vector<i16> out(frames * 2);
        SndMixRender(SndDsMixer(), out.data(), frames);
        return out;
    }
};

TEST_F(SndDsTest, DeferredThreeDSettingsWaitForTheCommit) {
    IDirectSoundBuffer8* primary = nullptr;
    DsBufferDesc desc{};
    desc.size = DS_BUFFER_DESC_LONG;
    desc.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(DS_IID_3D_LISTENER, reinterpret_cast<void**>(&listener)), DS_OK);
    // Front is +y and top is -z. In DirectSound's left-handed axes, right is top cross front,
    // which gives +x, so a source at x = 100 is heard on the right.
    ASSERT_EQ(listener->SetOrientation(0, 1, 0, 0, 0, -1, DS3D_IMMEDIATE), DS_OK);

    IDirectSoundBuffer8* b = Constant(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(DS_IID_3D_BUFFER, reinterpret_cast<void**>(&b3)), DS_OK);
    // The source will sit exactly 100 away, so this minimum keeps it at full level after the
    // commit. The samples then show panning alone, without attenuation.
    b3->SetMinDistance(100, DS3D_IMMEDIATE);
    b3->SetPosition(100, 0, 0, DS3D_DEFERRED);
    std::vector<i16> out = Render();
    EXPECT_EQ(out[10], DS_LEVEL);  // still at the listener: both sides
    EXPECT_EQ(out[11], DS_LEVEL);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    out = Render();
    EXPECT_EQ(out[10], 0);  // to the right of a listener facing +y
    EXPECT_EQ(out[11], DS_LEVEL);
    // These immediate settings take effect without a commit. The source stays at distance 100, now
    // past the maximum of 50.
    b3->SetMinDistance(10, DS3D_IMMEDIATE);
    b3->SetMaxDistance(50, DS3D_IMMEDIATE);  // beyond the maximum: silent
    out = Render();
    EXPECT_EQ(out[11], 0);

    b3->Release();
    b->Release();
    listener->Release();
    primary->Release();
}

TEST_F(SndDsTest, BuffersTakeOnlyWhatTheyWereCreatedFor) {
    IDirectSoundBuffer8* b = nullptr;
    ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME, 400, &b), DS_OK);
    EXPECT_EQ(b->SetPan(100), DSERR_UNSUPPORTED);
    EXPECT_EQ(b->SetFrequency(22050), DSERR_UNSUPPORTED);
    // Volume is an attenuation in hundredths of a decibel with 0 as the loudest, so 1 is out of
    // range even though this buffer has volume control.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    void* none = nullptr;
    EXPECT_EQ(b->QueryInterface(DS_IID_3D_BUFFER, &none), DSERR_NOINTERFACE);
    EXPECT_EQ(b->QueryInterface(DS_IID_PROPERTY_SET, &none), DSERR_NOINTERFACE);
    void *p1, *p2;
    u32 n1, n2;
    // The first range starts at the end of the 400 bytes and the second runs 2 bytes past it. In
    // the third, 0xFFFFFFFE + 4 wraps to 2 in 32 bits, so a check on the sum alone would let it
    // through.
    for (auto [offset, bytes] : {std::pair<u32, u32>{400, 2}, {0, 402}, {0xFFFFFFFE, 4}})
        EXPECT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM) << offset << " " << bytes;
    b->Release();

    struct Bad {
        u32 flags, bytes;
        SndWaveFormat format;
    };
    // Sizes are chosen so that a row fails for its stated reason only: 18 bytes are three whole
    // 6-byte frames, which leaves the channel count as the fault.
    const Bad bad[] = {
        {DSBCAPS_LOCHARDWARE, 16, SND_TEST_MONO},                        // no hardware
        {DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 16, SND_TEST_MONO},  // both places
        {0, 0, SND_TEST_MONO},                                           // empty
        {0, 15, SND_TEST_MONO},                                          // not whole frames
        {0, 16, {1, 1, 44100, 44100, 1, 8, 0}},                          // 8-bit
        {0, 18, {1, 3, 44100, 264600, 6, 16, 0}},                        // three channels
    };
    for (const Bad& c : bad) {
        IDirectSoundBuffer8* out = nullptr;
        // Failure codes are negative, so this accepts whichever error the layer picks.
        EXPECT_LT(Create(c.flags, c.bytes, &out, &c.format), 0) << c.flags << " " << c.bytes;
        EXPECT_EQ(out, nullptr);
    }
    // Refused creations must leave nothing counted, and the valid buffer was released above.
    EXPECT_EQ(SndDsBufferCount(), 0u);
}

TEST_F(SndDsTest, DuplicatesShareDataAndHardwareIsCountedWhenAllowed) {
    SndDsFaults f{};
    // One hardware slot: the first request takes it and the second is refused.
    f.hardwareBuffers = 1;
    SndDsSetFaults(&f);
    IDirectSoundBuffer8* hw = nullptr;
    IDirectSoundBuffer8* more = nullptr;
    ASSERT_EQ(Create(DSBCAPS_LOCHARDWARE, 16, &hw), DS_OK);
    EXPECT_EQ(Create(DSBCAPS_LOCHARDWARE, 16, &more), DSERR_UNSUPPORTED);
    IDirectSoundBuffer8* dup = nullptr;
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(hw, &dup), DS_OK);
    DsBufferCaps caps{};
    dup->GetCaps(&caps);
    // The only slot is still held by the source, so the duplicate has to land in software.
    EXPECT_EQ(caps.flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE), DSBCAPS_LOCSOFTWARE);
    hw->Release();
    ASSERT_EQ(Create(DSBCAPS_LOCHARDWARE, 16, &more), DS_OK);  // the slot came back
    more->Release();

    IDirectSoundBuffer8* master = Constant(DSBCAPS_CTRLVOLUME);
    // With the master stopped, the copy is the only buffer playing. It was never locked or filled,
    // so hearing the constant proves that it reads the master's data.
    master->Stop();
    IDirectSoundBuffer8* copy = nullptr;
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(master, &copy), DS_OK);
    copy->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(Render()[20], DS_LEVEL);
    copy->Release();
    master->Release();
    // This duplicate has outlived its source, which was released earlier to free the slot.
    dup->Release();
}

}  // namespace
