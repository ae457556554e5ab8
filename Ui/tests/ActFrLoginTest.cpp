// The login frame: its children and dialog slots, the logo table, the rating art of region 1 with the
// locale's fallback, the hide-interface box and options button, and the automatic login's hand-over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// The session's authentication status the login frame sees: 0 ready, -1 connecting.
i32 g_aflStatus = -1;
// Replaces the session's status query, so the tests choose the connection state through
// g_aflStatus and need no server. The identity is fixed at 1 and is written only if the caller
// asks for it.
i32 AflStatus(u32, u32* identity) {
    if (identity) *identity = 1;
    return g_aflStatus;
}
// Swallows the events the session would send out. Tests deliver their own through Event, so
// nothing arrives that they did not ask for.
void AflNoEvent(u32, const void*, u32) {}

// What the login frame raised to its parent.
std::vector<std::pair<u32, uptr>> g_aflNotified;
// Passes each message on after noting it, so the host otherwise behaves as a plain frame. Codes up
// to 5 are not kept.
u32 AflParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > 5) g_aflNotified.push_back({n->code, n->data});
    }
    return FrameDefaultProc(msg, value, out);
}

// Control messages that reached the login slot.
std::vector<std::pair<u32, std::u16string>> g_aflSlotMessages;
u32 AflSlotSpyProc(const FrameMsg* msg, uptr value, uptr out) {
    // Takes just the control's own range, from FRAME_MSG_USER up to but not including 0x1000. The
    // value is read as zero-terminated UTF-16 text and copied, with null kept as an empty string,
    // so the spy suits only messages that carry text.
    if (msg->code >= FRAME_MSG_USER && msg->code < 0x1000)
        g_aflSlotMessages.push_back({msg->code, value ? reinterpret_cast<const char16_t*>(value) : u""});
    return FrameDefaultProc(msg, value, out);
}

// Runs the login frame against hooked session functions and a locale the tests may change. What
// the frame reads when it is made, such as the locale, the greeting and the flags, has to be set
// before Open; later changes are delivered with Event.
class ActFrLoginTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // Sets the recorded clock only if the time slot holds no ticks yet, so one that is already
        // in place is left alone.
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        // The login dialog of slot 1 reads the installation's territory and formats its support link.
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        // Back to connecting before the hooks go in, because a test that called Greeted leaves the
        // global at 0.
        g_aflStatus = -1;
        GcSetStatusHookForTest(AflStatus);
        GcSetEventHookForTest(AflNoEvent);
        g_aflNotified.clear();
        g_aflSlotMessages.clear();
        const char* locale = std::getenv("LC_ALL");
        // Copied into a string because a later setenv may invalidate the pointer getenv returned.
        // The flag below tells an unset variable from an empty one, so TearDown can restore
        // either.
        m_locale = locale ? locale : "";
        m_hadLocale = locale != nullptr;
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 50, AflParentProc, 0, nullptr);
    }
    void TearDown() override {
        // The frame is destroyed while the hooks are still set, so its closing cannot reach the
        // real session functions.
        if (FrameIsValid(login)) FrameDestroy(login);
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        GcResetForTest();
        if (m_hadLocale)
            setenv("LC_ALL", m_locale.c_str(), 1);
        else
            unsetenv("LC_ALL");
        UiPanelsFixture::TearDown();
    }
    void Open() {
        login = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
        Step();
    }
    // The authentication connection is ready and has reported its region.
    void Greeted(u32 region) {
        // The ready status and the region go together: Greeted called before Open makes the
        // context start with a known region instead of -1.
        g_aflStatus = 0;
        GcSetGreeting(region);
    }
    // Delivers the event as a broadcast with a record on this function's stack, so data has to
    // stay valid only for the call. The size is passed as given, which lets a test send a record
    // that is too short.
    void Event(u32 type, const void* data, u32 size) {
        const FrameAppEvent e = {type, 0, size, data};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    }
    u32 Child(u32 id) { return FrameGetChild(login, id); }

    u32 host = 0, login = 0;
    std::string m_locale;
    bool m_hadLocale = false;
};

TEST_F(ActFrLoginTest, CreationMakesTheControlsTheLoginSlotAndTheMessagePanel) {
    Open();
    for (u32 id : {ACT_FR_LOGIN_CHILD_BOTTOM_BAR, ACT_FR_LOGIN_CHILD_HIDE_UI, ACT_FR_LOGIN_CHILD_MOTD,
                   ACT_FR_LOGIN_CHILD_OPTIONS})
        EXPECT_NE(Child(id), 0u) << id;
    EXPECT_TRUE(FrameHasHandler(Child(ACT_FR_LOGIN_CHILD_MOTD), ActMotdProc));
    // Only the login slot is open, skinned as a dialog, shown and enabled.
    const u32 slot = ActFrLoginGetSlot(login, ACT_LOGIN_SLOT_LOGIN);
    // Slot s is child 10 + s, so the login slot, number 1, is child 11.
    ASSERT_EQ(slot, Child(11));
    EXPECT_TRUE(FrameHasHandler(slot, ActDlgLoginProc));
    EXPECT_TRUE(FrameHasHandler(slot, UiCtlDlgProc));
    EXPECT_TRUE(FrameIsShown(slot));
    EXPECT_TRUE(FrameIsEnabled(slot));
    for (u32 s : {ACT_LOGIN_SLOT_EULA, ACT_LOGIN_SLOT_MATRIX, ACT_LOGIN_SLOT_RENAME, ACT_LOGIN_SLOT_VALIDATION})
        EXPECT_EQ(ActFrLoginGetSlot(login, s), 0u) << s;
    // The context: region unknown, account kind 0.
    const ActFrLoginContext* c = ActFrLoginGetContext(login);
    ASSERT_NE(c, nullptr);
    // No greeting has been reported in this test, which is what -1 stands for; 0 is a real region.
    EXPECT_EQ(c->clientRegion, -1);
    EXPECT_EQ(c->accountKind, 0u);
    // A frame that is not a login frame gives null and not a foreign context.
    EXPECT_EQ(ActFrLoginGetContext(host), nullptr);
}

TEST_F(ActFrLoginTest, SlotsOpenAsChildrenTenOnWithTheirDialogs) {
    Open();
    const std::pair<u32, FrameProc> slots[] = {{ACT_LOGIN_SLOT_EULA, ActDlgEulaProc},
                                               {ACT_LOGIN_SLOT_MATRIX, ActDlgMatrixProc},
                                               {ACT_LOGIN_SLOT_RENAME, ActCtlChangeEmailProc},
                                               {ACT_LOGIN_SLOT_VALIDATION, ActDlgValidationProc}};
    for (auto [slot, proc] : slots) {
        // The login slot is left out of the list since creation has already opened it, and opening
        // it twice fails a check.
        const u32 dialog = ActFrLoginOpenSlot(login, slot, 0);
        EXPECT_EQ(dialog, Child(10 + slot)) << slot;
        EXPECT_TRUE(FrameHasHandler(dialog, proc)) << slot;
        EXPECT_TRUE(FrameHasHandler(dialog, UiCtlDlgProc)) << slot;
    }
}

TEST_F(ActFrLoginTest, OpeningAnOpenSlotIsAFailedCheck) {
    Open();
    // The death test runs the call in a child process, so the failed check ends that process and
    // the login frame here stays usable for the next line.
    EXPECT_DEATH(ActFrLoginOpenSlot(login, ACT_LOGIN_SLOT_LOGIN, 0), "");
    // The count itself is not a slot number, so it must fail the range check.
    EXPECT_DEATH(ActFrLoginOpenSlot(login, ACT_LOGIN_SLOT_COUNT, 0), "");
}

TEST_F(ActFrLoginTest, LogoByLanguageSixBeforeSeven) {
    struct Case {
        u32 text;
        i32 user;
        u32 index;
    };
    // Rows are text language, user language and expected logo. A 6 in either place gives logo 1
    // even if the other is 7, a 7 without a 6 gives logo 2, and the rest, including -1, gives logo
    // 0.
    const Case cases[] = {{6, 0, 1}, {0, 6, 1}, {7, 6, 1}, {6, 7, 1}, {7, 0, 2},
                          {0, 7, 2}, {0, 0, 0}, {5, 8, 0}, {0, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(ActFrLoginLogoIndex(c.text, c.user), c.index) << c.text << " " << c.user;
    const u32 files[] = {UI_ART_LOGIN_LOGO_WIDE, UI_ART_LOGIN_LOGO_A, UI_ART_LOGIN_LOGO_B};
    const float heights[] = {128, 256, 256}, offsets[] = {-18, 0, 26};
    // Pins the constants to their numbers, so a changed id fails here even though the table uses
    // the same names.
    EXPECT_EQ(files[0], 134737u);
    EXPECT_EQ(files[1], 164309u);
    EXPECT_EQ(files[2], 199311u);
    for (u32 i = 0; i < 3; ++i) {
        const ActFrLoginLogo& logo = ActFrLoginGetLogo(i);
        EXPECT_EQ(logo.fileId, files[i]);
        EXPECT_EQ(logo.size[0], 512.0f);
        EXPECT_EQ(logo.size[1], heights[i]);
        EXPECT_EQ(logo.offset, offsets[i]);
    }
}

TEST_F(ActFrLoginTest, LogoIsPaintedCentredAndMovedByItsOffset) {
    // Recording starts before the frame exists, so its first paint is included.
    UiSkinArtRecord(true);
    Open();
    Step();
    std::vector<UiSkinArtSeen> logos;
    for (const UiSkinArtSeen& a : UiSkinArtTake())
        if (a.frame == login && a.kind == UI_ART_IMAGE) logos.push_back(a);
    UiSkinArtRecord(false);
    // One image over the two steps shows that the logo is not painted again when nothing has
    // changed.
    ASSERT_EQ(logos.size(), 1u);
    // The languages come from the machine running the test, so the expected logo is looked up in
    // the same way and not fixed.
    const ActFrLoginLogo& logo = ActFrLoginGetLogo(ActFrLoginLogoIndex(TextGetLanguage(), OsGetUserLanguage()));
    EXPECT_EQ(logos[0].fileId, logo.fileId);
    float size[2];
    FrameGetGeometry(login, nullptr, size, nullptr, nullptr);
    EXPECT_EQ(logos[0].rect.left, (size[0] - 512) / 2);
    // Y grows upward from the bottom, so the logo's top edge is the frame's height plus the
    // offset: -18 puts it 18 pixels below the frame's upper edge, 26 puts it 26 above.
    EXPECT_EQ(logos[0].rect.top, size[1] + logo.offset);
    EXPECT_EQ(logos[0].rect.top - logos[0].rect.bottom, logo.size[1]);
}

TEST_F(ActFrLoginTest, KoreanLocaleShowsTheRatingWhileTheRegionIsUnknown) {
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    Open();
    const ActFrLoginContext* c = ActFrLoginGetContext(login);
    EXPECT_EQ(c->fallbackRegion, 1);
    // With the region still at -1 the locale's fallback decides; once a region has arrived, as
    // below, the fallback no longer counts.
    EXPECT_EQ(ActFrLoginEffectiveRegion(c), 1);
    const u32 rating = Child(ACT_FR_LOGIN_CHILD_RATING);
    ASSERT_NE(rating, 0u);
    EXPECT_EQ(FrameGetUserData(rating), 1u);
    EXPECT_NE(Child(ACT_FR_LOGIN_CHILD_RATING_REASON), 0u);
    EXPECT_NE(Child(ACT_FR_LOGIN_CHILD_RATING_TEXT), 0u);
    // The region arrives as 0: the art goes.
    const u32 zero = 0;
    Event(GC_NOTICE_GREETING, &zero, 4);
    // Read through the pointer fetched before the event, since the frame updates its context in
    // place.
    EXPECT_EQ(c->clientRegion, 0);
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_RATING), 0u);
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_RATING_TEXT), 0u);
}

TEST_F(ActFrLoginTest, RegionOneArrivingAddsTheRatingOnce) {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // The region is known to be 0 before the frame is made, so no rating may appear at the start.
    Greeted(0);
    Open();
    const ActFrLoginContext* c = ActFrLoginGetContext(login);
    EXPECT_EQ(c->clientRegion, 0);
    EXPECT_EQ(c->fallbackRegion, 0);
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_RATING), 0u);
    const u32 one = 1;
    Event(GC_NOTICE_GREETING, &one, 4);
    const u32 rating = Child(ACT_FR_LOGIN_CHILD_RATING);
    ASSERT_NE(rating, 0u);
    // A second event with the same code leaves the art as it is.
    Event(GC_NOTICE_GREETING, &one, 4);
    // The same frame id shows that the art was kept and not destroyed and built again.
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_RATING), rating);
    // Any 32-bit code other than 1 shows none; a short record changes nothing.
    const u32 odd = 0x80000001u;
    Event(GC_NOTICE_GREETING, &odd, 4);
    // The code is compared in all 32 bits: the low half of 0x80000001 is 1, so a comparison cut to
    // 16 bits would wrongly keep the rating.
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_RATING), 0u);
    // Two bytes are too few for a region, so the record is ignored and the earlier value stays,
    // although the data pointed to holds 1.
    Event(GC_NOTICE_GREETING, &one, 2);
    EXPECT_EQ(c->clientRegion, i32(odd));
}

TEST_F(ActFrLoginTest, HideUiBoxFollowsAndSetsFlagTwenty) {
    // Set before Open, because the box takes its first state from the flag at creation.
    InTask([] { PrSetFlag(ACT_FR_LOGIN_HIDE_UI_FLAG, 1); });
    Open();
    const u32 box = Child(ACT_FR_LOGIN_CHILD_HIDE_UI);
    EXPECT_EQ(CtlBtnIsChecked(box), 1u);
    EXPECT_TRUE(FrameHasHandler(box, UiCtlBackgroundProc));
    // The third notification clears the flag and the second sets it. They are raised directly, so
    // the flag follows the notification and not a click on the box.
    InTask([box] { FrameNotifyParent(box, CTL_NOTIFY_THIRD, 0, 0); });
    EXPECT_EQ(PrGetFlag(ACT_FR_LOGIN_HIDE_UI_FLAG), 0);
    InTask([box] { FrameNotifyParent(box, CTL_NOTIFY_SECOND, 0, 0); });
    EXPECT_EQ(PrGetFlag(ACT_FR_LOGIN_HIDE_UI_FLAG), 1);
}

TEST_F(ActFrLoginTest, OptionsButtonBroadcastsTheOptionsMessage) {
    Open();
    Watch({UI_MSG_OPTIONS_TOGGLE});
    FrameNotifyParent(Child(ACT_FR_LOGIN_CHILD_OPTIONS), CTL_NOTIFY_MAIN, 0, 0);
    // The whole list is compared, so the message has to go out exactly once, with argument 0.
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(0x1000016B, 0)});
}

TEST_F(ActFrLoginTest, AutomaticLoginHandsThePasswordToTheLoginDialog) {
    Open();
    // Pushed after Open, so messages the dialog got during its creation are not in the list and
    // the count of one below holds.
    FramePushHandler(ActFrLoginGetSlot(login, ACT_LOGIN_SLOT_LOGIN), AflSlotSpyProc, 0);
    ActFrLoginAutoLogin(login, u"secret", u"Hero");
    ASSERT_EQ(g_aflSlotMessages.size(), 1u);
    EXPECT_EQ(g_aflSlotMessages[0].first, ACT_DLG_LOGIN_SUBMIT);
    // The text carried by the message is the password alone; the character name is not part of it.
    EXPECT_EQ(g_aflSlotMessages[0].second, u"secret");
}

TEST_F(ActFrLoginTest, PortalReadyMakesAMissingMessagePanel) {
    Open();
    // Creation has already made the panel, so it is removed here to bring about the case in which
    // the event has to make one.
    FrameDestroy(Child(ACT_FR_LOGIN_CHILD_MOTD));
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_MOTD), 0u);
    Event(GC_NOTICE_FILE10, nullptr, 0);
    const u32 motd = Child(ACT_FR_LOGIN_CHILD_MOTD);
    ASSERT_NE(motd, 0u);
    Event(GC_NOTICE_FILE10, nullptr, 0);
    // A second event finds the panel in place and leaves it, which the unchanged frame id proves.
    EXPECT_EQ(Child(ACT_FR_LOGIN_CHILD_MOTD), motd);
}

}  // namespace
