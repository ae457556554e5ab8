// The login screen built by the client's own code on the kit's served set: its controls stand
// where the kit's forms put them, the account field takes the keyboard, and every piece of skin art
// it draws is served with the size its skin expects.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Img/ImgApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Tools/ContentKit/KitForms.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

i32 CkLoginStatus(u32, u32* identity) {
    if (identity) *identity = 1;
    return -1;  // still connecting: nothing is sent
}
void CkLoginNoEvent(u32, const void*, u32) {}

std::u16string CkLoginIdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(id, name);
    return name;
}

class CkLoginScreen : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks) TimeSetRecorded(1, TIME_FILE_TIME_2001);
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        GcSetStatusHookForTest(CkLoginStatus);
        GcSetEventHookForTest(CkLoginNoEvent);
        m_served = std::make_unique<CkArchiveScope>(CkOutput() + "/" + KIT_ARCHIVE_NAME);
        ASSERT_NE(m_served->archive, nullptr);
        FrFormResetForTest();
        FrameLoadForms(CkLoginIdName(UI_FORM_FILE).c_str());
        PropSetCurrent(m_set);
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 50, nullptr, 0, nullptr);
        Step();
    }
    void TearDown() override {
        UiSkinArtRecord(false);
        if (FrameIsValid(login)) FrameDestroy(login);
        if (FrameIsValid(host)) FrameDestroy(host);
        Step();
        FrFormResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        GcResetForTest();
        m_served.reset();
        UiPanelsFixture::TearDown();
    }
    void Open() {
        login = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
        for (int i = 0; i < 4; ++i) Step();
    }
    // A control of the login page by its child id.
    u32 PageChild(u32 id) {
        const u32 dialog = ActFrLoginGetSlot(login, ACT_LOGIN_SLOT_LOGIN);
        const u32 credentials = dialog ? FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_HOST) : 0;
        const u32 pages = credentials ? FrameGetChild(credentials, 0) : 0;
        const u32 page = pages ? FrameGetChild(pages, 0) : 0;
        return page ? FrameGetChild(page, id) : 0;
    }

    std::unique_ptr<CkArchiveScope> m_served;
    u32 host = 0, login = 0;
};

TEST_F(CkLoginScreen, TheAccountFieldHoldsTheFocusAndTheControlsHaveTheirFormSizes) {
    Open();
    const u32 account = PageChild(ACT_LOGIN_CHILD_ACCOUNT);
    ASSERT_NE(account, 0u);
    EXPECT_TRUE(FrameIsShown(account));
    EXPECT_EQ(FrameGetFocus(), account);
    const u32 dialog = ActFrLoginGetSlot(login, ACT_LOGIN_SLOT_LOGIN);
    const u32 button = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
    const KitFormControl* placed = KitFindFormControl(UI_FORM_LOGIN_DIALOG, "BtnLogin");
    ASSERT_NE(placed, nullptr);
    float size[2] = {};
    FrameGetGeometry(button, nullptr, size, nullptr, nullptr);
    EXPECT_EQ(size[0], float(placed->width));
    EXPECT_EQ(size[1], float(placed->height));
    EXPECT_TRUE(FrameIsShown(button));
    FrameGetGeometry(PageChild(ACT_LOGIN_CHILD_PASSWORD), nullptr, size, nullptr, nullptr);
    EXPECT_EQ(size[1], float(KitFindFormControl(UI_FORM_LOGIN_CONTROL, "EditPassword")->height));
}

// What the skins really open, not what the ids header lists: every file the login screen draws is
// served, and a texture has the size its skin cuts it by.
TEST_F(CkLoginScreen, EveryPieceOfSkinArtTheScreenDrawsIsServedAtItsSize) {
    UiSkinArtRecord(true);
    Open();
    std::map<u32, std::pair<float, float>> seen;
    for (const UiSkinArtSeen& a : UiSkinArtTake())
        if (a.fileId) seen[a.fileId] = {a.texSize[0], a.texSize[1]};
    UiSkinArtRecord(false);
    EXPECT_GE(seen.size(), 5u);
    for (const auto& [id, size] : seen) {
        SCOPED_TRACE(id);
        const std::vector<u8> bytes = m_served->Read(id);
        EXPECT_FALSE(bytes.empty());
        if (bytes.empty()) continue;
        u32 format = 0, levels = 0;
        ImgSize real{};
        EXPECT_EQ(1u, GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &real, &levels));
        if (size.first > 0) {
            EXPECT_EQ(float(real.width), size.first);
        }
        if (size.second > 0) {
            EXPECT_EQ(float(real.height), size.second);
        }
    }
}

}  // namespace
