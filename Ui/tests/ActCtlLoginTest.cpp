// The login control: the credentials it fills (territory suffixes, the cut password, the portal
// switch), completeness, field navigation, bad-character marking and the given-account style.
#include <string>
#include <vector>

#include "Net/Session/GcInternal.h"
#include "Os/Param.h"
#include "Os/Settings.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Drives the login control through frame messages, as a parent dialog would, and checks what it
// hands back. MakeHost creates the host and looks up its page, Type edits a field on that page,
// and Fill and Complete ask the host for the credentials and for whether they suffice. A host must
// exist before a field is touched, because Field searches below page. Session hooks, parameters
// and the text language are global, so SetUp puts them in a known state and TearDown takes them
// back.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Gives identity 1 and result 0 whenever the session layer asks, so the tests run without a
// connection.
i32 ActCtlStatusReady(u32, u32* identity) {
    *identity = 1;
    return 0;
}
void ActCtlDropEvent(u32, const void*, u32) {}

// Character attributes the account field was given, last call only.
std::vector<u32> g_actCtlAttrs;
// Copies the codes before the message goes on, so a test compares its own vector and not memory
// that belongs to the sender.
u32 ActCtlAttrsProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_EDIT_SET_CHAR_ATTRS) {
        const auto* a = reinterpret_cast<const CtlEditCharAttrs*>(value);
        g_actCtlAttrs.assign(a->codes, a->codes + a->count);
    }
    return FrameDefaultProc(msg, value, out);
}

// Tests compare with the suffix text in use instead of spelling domains out, because a setting can
// replace that text.
std::u16string ActCtlSuffix(u32 kind) {
    char16_t text[64];
    ActLoginSuffixText(kind, text, 64);
    return text;
}

class ActCtlLoginTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        GcResetForTest();
        GcSetStatusHookForTest(ActCtlStatusReady);
        GcSetEventHookForTest(ActCtlDropEvent);
        ParamResetForTest();
        g_actCtlAttrs.clear();
    }
    void TearDown() override {
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        ParamResetForTest();
        TextSetLanguage(0);
        UiPanelsFixture::TearDown();
    }
    // The host is given the address of the defaults member, not of a local, so the two pointers
    // stay readable while the fixture lives. The strings are not copied here, so callers pass
    // literals. Clearing the log last keeps notes raised during creation out of a test's
    // comparison.
    u32 MakeHost(u32 style = 0, const char16_t* account = nullptr, const char16_t* security = nullptr) {
        defaults = {account, security};
        host =
            FrameCreate(parent, style, 1, ActCtlLoginHostProc, reinterpret_cast<uptr>(&defaults), u"Login");
        const float pos[2] = {0, 0}, size[2] = {600, 400};
        FrameSetRect(host, pos, size);
        Step();
        page = ActCtlLoginGetPage(host);
        FrTestLog().clear();
        return host;
    }
    u32 Field(u32 id) { return FrameGetChild(page, id); }
    // As the player's typing: the new text, then the edit box's change notification.
    void Type(u32 id, const char16_t* text) {
        FrameSendMsg(Field(id), CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
        FrameNotifyParent(Field(id), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Step();
    }
    // The record travels in the value argument and is filled in place, whereas Complete gets its
    // answer through the out argument.
    ActLoginCredentials Fill() {
        ActLoginCredentials c;
        FrameSendMsg(host, ACT_LOGIN_FILL, reinterpret_cast<uptr>(&c), 0);
        return c;
    }
    u32 Complete() {
        // Neither of the two real answers is 7, so a host that left the message unanswered would
        // fail the checks for 0 and for 1.
        u32 complete = 7;
        FrameSendMsg(host, ACT_LOGIN_GET_COMPLETE, 0, reinterpret_cast<uptr>(&complete));
        return complete;
    }
    // The suffix is a child of the account field, not of the page. A result of 0 means that the
    // field shows no suffix at the moment.
    u32 Suffix() { return FrameGetChild(Field(ACT_LOGIN_CHILD_ACCOUNT), ACT_ACCOUNT_CHILD_SUFFIX); }

    ActLoginDefaults defaults = {};
    u32 host = 0;
    u32 page = 0;
};

// Rows read typed name, choice, language, region, kind. A typed @ gives 0 whatever the choice.
// Choice 1 gives 5, and choice 2 gives 6 even against language 6 and region 4. For choices 0 and 3
// the language comes first: 6 gives 3, 8 gives 4, and 1 gives 1 although the region is 4. Under
// language 0 the region decides: 4 gives 4 and 3 gives 3, while 7 and -1 give 0.
TEST_F(ActCtlLoginTest, SuffixKindsFollowTheChoiceThenLanguageThenRegion) {
    const struct {
        const char16_t* typed;
        u32 choice, language;
        i32 region;
        u32 kind;
    } cases[] = {
        {u"alice", 1, 0, -1, 5}, {u"alice", 2, 6, 4, 6}, {u"a@b.c", 2, 0, -1, 0}, {u"alice", 0, 6, -1, 3},
        {u"alice", 3, 8, -1, 4}, {u"alice", 0, 1, 4, 1}, {u"alice", 0, 0, 4, 4},  {u"alice", 0, 0, 7, 0},
        {u"alice", 3, 0, -1, 0}, {u"", 0, 0, 3, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActLoginSuffixKind(c.typed, c.choice, c.language, c.region), c.kind)
            << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)) << " " << c.choice;
    for (const u32 kind : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(ActCtlSuffix(kind).substr(0, 1), u"@");
    EXPECT_EQ(ActCtlSuffix(0), u"");
    SettingSet("account.suffix.5", "@example.test");
    EXPECT_EQ(ActCtlSuffix(5), u"@example.test");
    // A null value withdraws the override, so it does not carry into another test.
    SettingSet("account.suffix.5", nullptr);
}

TEST_F(ActCtlLoginTest, CredentialsCarryTheTerritorySuffixOrExactlyTheTypedAddress) {
    MakeHost();
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 1, 0);
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"alice");
    EXPECT_EQ(std::u16string(Fill().account), u"alice" + ActCtlSuffix(5));
    ASSERT_NE(Suffix(), 0u);
    // The suffix child keeps its kind as user data, which tells kinds apart without reading
    // painted text.
    EXPECT_EQ(FrameGetUserData(Suffix()), 5u);

    Type(ACT_LOGIN_CHILD_ACCOUNT, u"a@b.c");
    EXPECT_EQ(std::u16string(Fill().account), u"a@b.c");
    EXPECT_EQ(Suffix(), 0u);

    // Choice 0 goes by the text language, then by the client region.
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 0, 0);
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"alice");
    // Language 0 and no greeting yet: neither step of choice 0 yields a kind, so the child is
    // gone.
    EXPECT_EQ(Suffix(), 0u);
    GcSetGreeting(4);
    // The same choice is sent again after each change of region or language, which has the control
    // work out its suffix anew.
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 0, 0);
    EXPECT_EQ(std::u16string(Fill().account), u"alice" + ActCtlSuffix(4));
    GcSetGreeting(7);
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 0, 0);
    EXPECT_EQ(std::u16string(Fill().account), u"alice");
    TextSetLanguage(6);
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 0, 0);
    // Region 7 is still set, but language 6 is asked first and gives kind 3.
    EXPECT_EQ(std::u16string(Fill().account), u"alice" + ActCtlSuffix(3));
}

TEST_F(ActCtlLoginTest, SuffixIsCutToTheAccountRecord) {
    MakeHost();
    SettingSet("account.suffix.6", "@a-very-long-domain-name-that-goes-on.example.invalid");
    FrameSendMsg(host, ACT_LOGIN_SET_TERRITORY, 2, 0);
    // These 36 characters and the 53 of the suffix make 89. The record keeps one character less
    // than its array size, which leaves room for the terminator.
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"abcdefghijklmnopqrstuvwxyz0123456789");
    SettingSet("account.suffix.6", nullptr);
    const ActLoginCredentials c = Fill();
    EXPECT_EQ(std::char_traits<char16_t>::length(c.account), ACT_LOGIN_ACCOUNT_CHARS - 1);
}

TEST_F(ActCtlLoginTest, LongPasswordReportsItsLengthAndKeepsAHundred) {
    MakeHost();
    const std::u16string password(120, u'p');
    Type(ACT_LOGIN_CHILD_PASSWORD, password.c_str());
    Type(ACT_LOGIN_CHILD_SECURITY, u"Some Very Long Character Name");
    ActLoginCredentials c = Fill();
    // The session layer is told the typed length, 120, although the record keeps only 100
    // characters and a terminator at index 100.
    EXPECT_EQ(GcGetLoginFlags(), 120u);
    EXPECT_EQ(std::u16string(c.password), password.substr(0, 100));
    EXPECT_EQ(c.password[100], 0);
    EXPECT_LE(std::char_traits<char16_t>::length(c.securityCode), 19u);
    EXPECT_EQ(c.portal, 0u);
    // The same host and the same text now give portal 1, so the flag is read at each fill and not
    // fixed at creation.
    ParamSetFlag(PARAM_NEWAUTH, 1);
    c = Fill();
    EXPECT_EQ(c.portal, 1u);
}

TEST_F(ActCtlLoginTest, CompletenessIgnoresTheSecurityCode) {
    MakeHost();
    EXPECT_EQ(Complete(), 0u);
    Type(ACT_LOGIN_CHILD_SECURITY, u"Someone");
    EXPECT_EQ(Complete(), 0u);
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"a@b.c");
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    EXPECT_EQ(Complete(), 1u);
    // The host raises the page's report as its own notification.
    std::vector<std::string> notes = Notes();
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // raised.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), Note(host, ACT_LOGIN_NOTIFY_COMPLETE, 1));
    FrameSendMsg(host, ACT_LOGIN_CLEAR_PASSWORD, 0, 0);
    EXPECT_EQ(Complete(), 0u);
    notes = Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), Note(host, ACT_LOGIN_NOTIFY_COMPLETE, 0));
    Type(ACT_LOGIN_CHILD_PASSWORD, u"pw");
    FrameSendMsg(host, ACT_LOGIN_CLEAR_ALL, 0, 0);
    EXPECT_EQ(Complete(), 0u);
    EXPECT_TRUE(FrameHasFocus(Field(ACT_LOGIN_CHILD_ACCOUNT)));
}

TEST_F(ActCtlLoginTest, TabMovesBetweenTheEnabledFields) {
    const struct {
        u32 style;
        u32 from, to;
    } cases[] = {
        {0, ACT_LOGIN_CHILD_ACCOUNT, ACT_LOGIN_CHILD_PASSWORD},
        {0, ACT_LOGIN_CHILD_PASSWORD, ACT_LOGIN_CHILD_SECURITY},
        {ACT_LOGIN_STYLE_NO_SECURITY, ACT_LOGIN_CHILD_PASSWORD, ACT_LOGIN_CHILD_ACCOUNT},
        {0, ACT_LOGIN_CHILD_SECURITY, ACT_LOGIN_CHILD_ACCOUNT},
        {ACT_LOGIN_STYLE_ACCOUNT_GIVEN, ACT_LOGIN_CHILD_SECURITY, ACT_LOGIN_CHILD_PASSWORD},
    };
    // A style is fixed when the host is created, so each row builds its own. Tab goes from account
    // to password to security and round again, leaving out a security field the style removes and
    // an account field it disables.
    for (const auto& c : cases) {
        MakeHost(c.style, u"bob@x.y");
        FrameNotifyParent(Field(c.from), CTL_EDIT_NOTIFY_TAB, 0, 0);
        EXPECT_TRUE(FrameHasFocus(Field(c.to))) << c.style << " " << c.from;
        FrameDestroy(host);
    }
}

TEST_F(ActCtlLoginTest, AccountFieldMarksOnlyCharactersNoAccountMayHold) {
    u32 codes[16];
    // Only the blank at index 2 is marked; the semicolon at index 6 is not.
    const u32 count = ActLoginMarkBadCharacters(u"Al ice;x", codes, 16);
    EXPECT_EQ(std::vector<u32>(codes, codes + count), (std::vector<u32>{0, 0, 1, 0, 0, 0, 0, 0}));
    // The count stops at the capacity given, 2 here, although the text has three characters.
    EXPECT_EQ(ActLoginMarkBadCharacters(u"abc", codes, 2), 2u);
    // The field itself keeps no blank (its style), so a typed name shows the other marks.
    MakeHost();
    // The handler can only be pushed once MakeHost has created the field.
    FramePushHandler(Field(ACT_LOGIN_CHILD_ACCOUNT), ActCtlAttrsProc, 0);
    Type(ACT_LOGIN_CHILD_ACCOUNT, u"D\\u+\u00e9");
    EXPECT_EQ(g_actCtlAttrs, (std::vector<u32>{0, 0, 0, 0, 1}));
}

TEST_F(ActCtlLoginTest, GivenAccountFillsTheDisabledFieldAndStartsInThePassword) {
    // The given account holds its own @, so Fill returns it without a suffix.
    MakeHost(ACT_LOGIN_STYLE_ACCOUNT_GIVEN, u"bob@x.y", u"Bob Two");
    const u32 account = Field(ACT_LOGIN_CHILD_ACCOUNT);
    EXPECT_FALSE(FrameIsEnabled(account));
    EXPECT_TRUE(FrameHasFocus(Field(ACT_LOGIN_CHILD_PASSWORD)));
    const ActLoginCredentials c = Fill();
    EXPECT_EQ(std::u16string(c.account), u"bob@x.y");
    EXPECT_EQ(std::u16string(c.securityCode), u"Bob Two");
    // Enabling again keeps the given account disabled.
    FrameEnable(host, 0);
    EXPECT_FALSE(FrameIsEnabled(Field(ACT_LOGIN_CHILD_PASSWORD)));
    FrameEnable(host, 1);
    EXPECT_FALSE(FrameIsEnabled(account));
    EXPECT_TRUE(FrameIsEnabled(Field(ACT_LOGIN_CHILD_PASSWORD)));
    EXPECT_TRUE(FrameHasFocus(Field(ACT_LOGIN_CHILD_PASSWORD)));
}

TEST_F(ActCtlLoginTest, RememberBoxKeepsItsFlagAtOnceAndCanBeLeftOut) {
    // The flag has to be set before the host exists, because the box takes its first state from
    // it.
    InTask([] { PrSetFlag(45, 1); });
    MakeHost();
    const u32 remember = Field(ACT_LOGIN_CHILD_REMEMBER);
    ASSERT_NE(remember, 0u);
    EXPECT_EQ(CtlBtnIsChecked(remember), 1u);
    // The third notification clears the stored flag and the second sets it, with no login in
    // between.
    InTask([remember] { FrameNotifyParent(remember, CTL_NOTIFY_THIRD, 0, 0); });
    EXPECT_EQ(PrGetFlag(45), 0);
    InTask([remember] { FrameNotifyParent(remember, CTL_NOTIFY_SECOND, 0, 0); });
    EXPECT_EQ(PrGetFlag(45), 1);
    FrameDestroy(host);
    MakeHost(ACT_LOGIN_STYLE_NO_REMEMBER);
    EXPECT_EQ(Field(ACT_LOGIN_CHILD_REMEMBER), 0u);
}

}  // namespace
