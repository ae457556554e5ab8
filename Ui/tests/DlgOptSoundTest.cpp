// The sound options page on the sound system's front end with a scripted device: sliders and boxes
// over the sound settings and their preferences, the reset, and the music plug-in's status icon.
#include <gtest/gtest.h>

#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/PrApi.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Status that DosStatus reports. SetUp clears it, and a test sets it before making the status
// frame.
u32 g_dosStatus = 0;
// Time stands still for the sound system, so nothing in these tests depends on how long they run.
u32 DosClock() {
    return 100000;
}
u32 DosStatus() {
    return g_dosStatus;
}

// Each test starts the sound system on a recording device, opens the page and acts on its
// controls. It then compares three views of one setting: the control, the sound system's value and
// the stored preference. StartSound comes before Open, since the page shows what the device offers
// and what the sound system holds at that moment. The device belongs to the fixture, so TearDown
// shuts the sound system down and withdraws the pointer before the device goes away.
class DlgOptSoundTest : public UiPanelsFixture {
protected:
    SndRecordingDevice m_device;

    void SetUp() override {
        UiPanelsFixture::SetUp();
        g_dosStatus = 0;
        DlgOptSoundSetStatusSourceForTest(DosStatus);
        SndSetClockForTest(DosClock);
    }
    void TearDown() override {
        SndShutdown();
        SndSetDeviceForTest(SND_DEVICE_KIT, nullptr);
        SndRestoreDefaults();
        SndSetDevice(SND_DEVICE_DEFAULT);
        InTask([] { SndSetClockForTest(nullptr); });
        DlgOptSoundSetStatusSourceForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // The device's abilities are filled in before SndInitialize, and the device is registered
    // before its kind is selected.
    void StartSound(u32 voices, int eax) {
        m_device.channels3d = voices;
        m_device.eax = eax;
        SndSetDeviceForTest(SND_DEVICE_KIT, &m_device);
        SndSetDevice(SND_DEVICE_KIT);
        SndInitialize(7);
    }
    u32 Open() { return Make(DlgOptSoundProc, 0, 0, 0, 0, 400, 900); }
    static u32 Child(u32 page, u32 id) { return FrameGetChild(page, id); }
    static i32 Slider(u32 page, u32 id) {
        // The value starts at -1, which no test expects, so a slider that does not answer cannot
        // pass for one at 0.
        i32 v = -1;
        FrameSendMsg(Child(page, id), CTL_SLIDER_GET_VALUE, reinterpret_cast<uptr>(&v), 0);
        return v;
    }
    static bool Checked(u32 page, u32 id) { return CtlBtnIsChecked(Child(page, id)) != 0; }
    static bool Enabled(u32 page, u32 id) { return FrameIsEnabled(Child(page, id)); }
    // Preferences are stored from the UI task, as the user's clicks are.
    void Toggle(u32 page, u32 id) {
        InTask([&] { FrameSendMsg(Child(page, id), CTL_BTN_ACTIVATE, 0, 0); });
    }
    // Only the page hears this: the notice is sent in the control's name, and nothing is sent to
    // the control itself.
    void Tell(u32 page, u32 id, u32 code, uptr arg) {
        InTask([&] { FrameNotifyParent(Child(page, id), code, arg, 0); });
    }
};

TEST_F(DlgOptSoundTest, ResetBringsEveryDefaultBackAndStoresIt) {
    StartSound(0, 0);
    // All values set here differ from the defaults expected below (33 against 80, quality 4
    // against 2), so a reset that misses one is noticed.
    for (u32 ch = 0; ch < 5; ++ch) SndSetVolume(ch, 0.33f);
    SndSetQuality(4);
    SndSetPlayInBackground(1);
    const u32 page = Open();
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES) EXPECT_EQ(Slider(page, v.child), 33) << v.child;
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_QUALITY), 4);
    // The box has the opposite sense of the setting: playing in the background is on, so it is
    // unchecked.
    EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_BACKGROUND));
    InTask([] {
        // The flags are raised first, because the reset has to be seen bringing them back to 0.
        for (u32 flag : {54u, 55u, 56u}) PrSetFlag(flag, 1);
    });

    Tell(page, DLG_OPT_SOUND_DEFAULTS, CTL_NOTIFY_MAIN, 0);
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES) {
        EXPECT_EQ(Slider(page, v.child), 80) << v.child;
        EXPECT_EQ(PrGetNumber(v.number), 80u) << v.number;
    }
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_QUALITY), 2);
    EXPECT_EQ(PrGetNumber(DLG_OPT_SOUND_QUALITY_NUMBER), 2u);
    for (u32 flag : {54u, 55u, 56u}) EXPECT_EQ(PrGetFlag(flag), 0) << flag;
    EXPECT_TRUE(Checked(page, DLG_OPT_SOUND_BACKGROUND));
}

TEST_F(DlgOptSoundTest, SlidersSetTheirChannelAndNumber) {
    StartSound(0, 0);
    const u32 page = Open();
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES) {
        // Each slider gets its own value, so mixed-up channels or numbers would show. Child 2, for
        // example, sends 42, expected as volume 0.42 and stored number 42.
        Tell(page, v.child, CTL_NOTIFY_SECOND, 40 + v.child);
        // The tolerance is half a slider step, enough for rounding but too small to accept the
        // neighbouring value.
        EXPECT_NEAR(SndGetVolume(v.channel), (40 + v.child) * 0.01f, 0.005f) << v.child;  // kept as a level
        EXPECT_EQ(PrGetNumber(v.number), 40 + v.child);
    }
    Tell(page, DLG_OPT_SOUND_QUALITY, CTL_NOTIFY_SECOND, 3);
    EXPECT_EQ(SndGetQuality(), 3);
    EXPECT_EQ(PrGetNumber(DLG_OPT_SOUND_QUALITY_NUMBER), 3u);
}

TEST_F(DlgOptSoundTest, BackgroundBoxIsCheckedWhenSilentInTheBackground) {
    StartSound(0, 0);
    SndSetPlayInBackground(1);
    // The stored flag starts out equal to the sound system's setting, so the first click has to
    // change both.
    InTask([] { PrSetFlag(DLG_OPT_SOUND_FLAG_BACKGROUND, 1); });
    const u32 page = Open();
    Toggle(page, DLG_OPT_SOUND_BACKGROUND);
    EXPECT_TRUE(Checked(page, DLG_OPT_SOUND_BACKGROUND));
    EXPECT_EQ(SndGetPlayInBackground(), 0u);
    EXPECT_EQ(PrGetFlag(DLG_OPT_SOUND_FLAG_BACKGROUND), 0);
    // The second click unchecks the box, which turns background playing on again.
    Toggle(page, DLG_OPT_SOUND_BACKGROUND);
    EXPECT_EQ(SndGetPlayInBackground(), 1u);
    EXPECT_EQ(PrGetFlag(DLG_OPT_SOUND_FLAG_BACKGROUND), 1);
}

TEST_F(DlgOptSoundTest, HardwareBoxFollowsTheDeviceAndGovernsEax) {
    struct Row {
        u32 voices;
        int eax;
        bool hardwareEnabled;
        bool eaxEnabledWhenOn;
    };
    // 15 and 16 voices lie on either side of the limit for the hardware box. The first row's last
    // value is not read, because its disabled box skips the clicks.
    for (const Row& r : {Row{15, 1, false, true}, Row{16, 0, true, false}, Row{16, 3, true, true}}) {
        // The trace number joins both inputs: 16 voices with EAX 3 read as 163.
        SCOPED_TRACE(r.voices * 10 + static_cast<u32>(r.eax));
        StartSound(r.voices, r.eax);
        const u32 page = Open();
        EXPECT_EQ(Enabled(page, DLG_OPT_SOUND_HARDWARE), r.hardwareEnabled);
        // Hardware mixing is still off here, so the EAX box is disabled whatever the device can
        // do.
        EXPECT_FALSE(Enabled(page, DLG_OPT_SOUND_EAX));
        // The user's click on an enabled box; a disabled one is left alone.
        if (r.hardwareEnabled) {
            Toggle(page, DLG_OPT_SOUND_HARDWARE);
            EXPECT_EQ(SndGetHardwareMixing(), 1u);
            EXPECT_EQ(PrGetFlag(DLG_OPT_SOUND_FLAG_HARDWARE), 1);
            EXPECT_EQ(Enabled(page, DLG_OPT_SOUND_EAX), r.eaxEnabledWhenOn);
            if (r.eaxEnabledWhenOn) {
                Toggle(page, DLG_OPT_SOUND_EAX);
                EXPECT_EQ(SndGetEnvironmentEffects(), 1u);
                EXPECT_EQ(PrGetFlag(DLG_OPT_SOUND_FLAG_EAX), 1);
            }
            Toggle(page, DLG_OPT_SOUND_HARDWARE);
            EXPECT_EQ(SndGetHardwareMixing(), 0u);
            EXPECT_EQ(PrGetFlag(DLG_OPT_SOUND_FLAG_HARDWARE), 0);
            EXPECT_FALSE(Enabled(page, DLG_OPT_SOUND_EAX));
            // Turning hardware mixing off also clears the EAX box, even when it was checked a
            // moment ago.
            EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_EAX));
        }
        FrameDestroy(page);
        SndShutdown();
        // The next row needs mixing off and a fresh start, as StartSound changes the same device
        // object again.
        SndRestoreDefaults();
    }
}

TEST_F(DlgOptSoundTest, StatusIconShowsTheKnownStatuses) {
    StartSound(0, 0);
    // Statuses 0, 4 and 5 lie just outside the known range of 1 to 3 and must give neither icon
    // nor tip.
    for (u32 status = 0; status < 6; ++status) {
        SCOPED_TRACE(status);
        g_dosStatus = status;
        const u32 f = Make(DlgOptSoundStatusProc, 0, 0, 0, 0, 64, 64);
        const u32 icon = FrameGetChild(f, DLG_OPT_SOUND_STATUS_ICON);
        if (status >= 1 && status <= 3) {
            ASSERT_NE(icon, 0u);
            // The table of looks is indexed by the status itself, so it is read only inside this
            // branch.
            EXPECT_EQ(CtlImageListGetIndex(icon), DLG_OPT_SOUND_STATUS_LOOKS[status].cell);
            EXPECT_EQ(DlgOptSoundStatusTipForTest(f), DLG_OPT_SOUND_STATUS_LOOKS[status].tipText);
            EXPECT_EQ(SizeOf(f), (std::pair<float, float>{64, 64}));
        } else {
            EXPECT_EQ(icon, 0u);
            EXPECT_EQ(DlgOptSoundStatusTipForTest(f), 0u);
        }
        FrameDestroy(f);
    }
    // The loop compares the frame with this same table and would accept a wrong entry in it, so
    // one row is pinned to plain numbers.
    EXPECT_EQ(DLG_OPT_SOUND_STATUS_LOOKS[2].cell, 3);
    EXPECT_EQ(DLG_OPT_SOUND_STATUS_LOOKS[2].tipText, 482u);
}

TEST_F(DlgOptSoundTest, MeasureAndLayoutStackTheChildren) {
    StartSound(0, 0);
    const u32 page = Open();
    const auto size = SizeOf(page, 400, 1000);
    EXPECT_EQ(size.first, 400);
    // This is only a lower bound, so the page may gain rows without breaking the test.
    EXPECT_GT(size.second, 10 * LINE);
    // Top to bottom: the header above the first label above its slider.
    EXPECT_GT(Rect(Child(page, 0))[1], Rect(Child(page, 1))[1]);
    // Heights count upwards from the bottom edge, so a larger value means higher on the page.
    EXPECT_GT(Rect(Child(page, 1))[1], Rect(Child(page, 2))[1]);
    EXPECT_GT(Rect(Child(page, DLG_OPT_SOUND_HARDWARE))[1], Rect(Child(page, DLG_OPT_SOUND_EAX))[1]);
}

TEST_F(DlgOptSoundTest, OfferedLessThanItNeedsThePageKeepsItsTopRow) {
    StartSound(0, 0);
    const u32 page = Open();
    // The full height is measured first, so that the passes below offer all of it, half of it and
    // a mere 10.
    const float needed = SizeOf(page, 400, 1000).second;
    for (const float height : {needed, needed / 2, 10.0f}) {
        SCOPED_TRACE(height);
        const float pos[2] = {0, 0}, size[2] = {400, height};
        FrameSetRect(page, pos, size);
        Step();
        const std::vector<float> header = Rect(Child(page, 0));
        // Position plus height is the header's top edge, which must meet the page's top edge even
        // when the lower rows no longer fit.
        EXPECT_EQ(header[1] + header[3], height);
        // The order stays: the defaults button below the EAX box.
        EXPECT_LT(Rect(Child(page, DLG_OPT_SOUND_DEFAULTS))[1], Rect(Child(page, DLG_OPT_SOUND_EAX))[1]);
    }
}

TEST_F(DlgOptSoundTest, TheStatusIconKeepsItsCellAndTipWithoutItsPicture) {
    StartSound(0, 0);
    EXPECT_NE(UI_ART_SOUND_STATUS, 0u);
    // The test archive holds no picture: the icon keeps its cell and tip.
    g_dosStatus = 2;
    const u32 f = Make(DlgOptSoundStatusProc, 0, 0, 0, 0, 64, 64);
    const u32 icon = FrameGetChild(f, DLG_OPT_SOUND_STATUS_ICON);
    ASSERT_NE(icon, 0u);
    // Cell and tip are compared with plain numbers, not with the table, and do not depend on a
    // picture being loaded.
    EXPECT_EQ(CtlImageListGetIndex(icon), 3);
    EXPECT_EQ(DlgOptSoundStatusTipForTest(f), 482u);
}

}  // namespace
