// The video card warning of the interface's start-up: the always-warned cards on every start, the
// once-per-device cards on the first start with that device, the stored device and the answers.
#include <gtest/gtest.h>

#include "Engine/Gr/GrApi.h"
#include "Os/OsWindow.h"
#include "Os/PrApi.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiStartTestSupport.h"

namespace {

using UiVideoCardTest = UiStartFixture;

constexpr u32 PREF_LAST_DEVICE = 12;

// Two starts with the same card: how often each warned, and the device stored.
TEST_F(UiVideoCardTest, EachTableWarnsAsOftenAsItSays) {
    struct Case {
        const char* adapter;
        u32 lastDevice;
        u32 warnings;
        u32 storedAfter;
    } cases[] = {
        {"vendor 0x10DE\ndevice 0x0028\n", 0, 2, 0},            // always warned, nothing stored
        {"vendor 0x8086\ndevice 0x7125\n", 0, 1, 0x7125},       // once per device
        {"vendor 0x1002\ndevice 0x4C5A\n", 0x4C5A, 0, 0x4C5A},  // this device was seen
        {"vendor 0x1AF4\ndevice 0x7125\n", 0, 0, 0x7125},       // another vendor: never the second table
        {"vendor 0x10DE\ndevice 0x0110\n", 7, 1, 0x0110},       // a range's inside
        {"vendor 0x5333\ndevice 0x8A27\n", 0, 0, 0x8A27},       // just past a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        IDx9::Dx9UnbindDirect3D();
        Adapter(c.adapter);
        PrApplyNumber(PREF_LAST_DEVICE, c.lastDevice, false);
        g_uiStartAlerts.clear();
        HandleRecord* device = nullptr;
        ASSERT_TRUE(UiCreateGraphicsDevice(&device, 0));
        EXPECT_EQ(UiCheckVideoCard(device), 1u);
        EXPECT_EQ(UiCheckVideoCard(device), 1u);
        EXPECT_EQ(g_uiStartAlerts.size(), c.warnings);
        for (const UiStartAlert& a : g_uiStartAlerts) {
            EXPECT_TRUE(a.question);
            EXPECT_EQ(a.link, 2u);
            EXPECT_TRUE(a.minimised);
        }
        EXPECT_EQ(PrGetNumber(PREF_LAST_DEVICE), c.storedAfter ? c.storedAfter : c.lastDevice);
        HandleClose(device);
    }
}

TEST_F(UiVideoCardTest, NoQuitsMinimisedAndYesRestoresAndAppliesAgain) {
    Adapter("vendor 0x10DE\ndevice 0x0020\n");
    ASSERT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    GrDeviceSetDefault(m_device);
    PlatWindow* window = GrDeviceGetWindow(m_device);

    g_uiStartAnswerNo = true;
    EXPECT_EQ(UiCheckVideoCard(m_device), 0u);
    EXPECT_TRUE(OsWindowIsMinimized(window));

    g_uiStartAnswerNo = false;
    GxRecordClearLog();
    EXPECT_EQ(UiCheckVideoCard(m_device), 1u);
    EXPECT_FALSE(OsWindowIsMinimized(window));
    ASSERT_EQ(g_uiStartAlerts.size(), 2u);
    EXPECT_TRUE(g_uiStartAlerts[1].minimised);
}

TEST_F(UiVideoCardTest, SettingsThatNoLongerApplyAfterYesQuit) {
    Adapter("vendor 0x10DE\ndevice 0x0020\n");
    ASSERT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript("fail Reset 1 0x8876086C\nfail Reset 2 0x8876086C\n", &error)) << error;
    // The mode changed while the question was up (another program took the screen, say).
    HandleRecord* device = m_device;
    g_uiStartWhileAsked = [device] {
        GrDeviceSetSetting(device, GrDeviceGetProfile(device), GR_SETTING_WIDTH, 1000);
    };
    EXPECT_EQ(UiCheckVideoCard(m_device), 0u);
    EXPECT_EQ(g_uiStartAlerts.size(), 1u);
}

}  // namespace
