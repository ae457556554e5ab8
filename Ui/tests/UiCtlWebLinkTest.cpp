// The web-link control: the address each kind of link opens, refused values, guild-name escaping and
// what the tooltip shows of an address.
#include <cstring>
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Os/OsUrl.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiUrlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

const std::string WIKI = "https://wiki.vantreth.invalid/wiki/";

// Walks the ids upward from 1 and returns the first whose mapType agrees with the argument, type 2
// counting as explorable. Id 0 is never tested, so 0 can mean that no such map exists; callers
// assert against it before using the id.
u32 MapOfType(bool explorable) {
    for (u32 id = 1; id <= UI_WEBLINK_MAP_LAST; ++id)
        if ((ConstMissionGet(id)->mapType == 2) == explorable) return id;
    return 0;
}

class UiCtlWebLinkTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);  // support links need one
        // The list of opened addresses is global and outlives a test, so it is emptied before the
        // frames are made.
        g_uiOpenedUrls.clear();
        FrameCreate(parent, 0, 9, UiTestOpenWatchProc, 0, nullptr);
        link = Make(UiCtlWebLinkProc, 0, 0, 10, 10, 200, 30);
    }
    // The address a click opens now.
    std::string Opened() {
        // Emptying the list first makes the count below that of this one click. Anything but a
        // single address comes back as text such as "<0 opened>", which equals no real address, so
        // a failed comparison also shows how many were opened.
        g_uiOpenedUrls.clear();
        FrameSendMsg(FrameGetChild(link, 0), CTL_TEXTBTN_ACTIVATE, 0, 0);
        return g_uiOpenedUrls.size() == 1 ? g_uiOpenedUrls[0]
                                          : "<" + std::to_string(g_uiOpenedUrls.size()) + " opened>";
    }
    u32 link = 0;
};

TEST_F(UiCtlWebLinkTest, StartsOnWebLinkFourWithAValidWordAndATooltip) {
    char expect[256];
    // The expected address is formatted from the same default number, so the test pins which link
    // the control starts on and not the wording of its address.
    OsUrlFormat(UI_WEBLINK_DEFAULT, sizeof expect, expect);
    EXPECT_EQ(Opened(), expect);
    // Starts at 0 so that the 1 expected below must have been written through the pointer by the
    // control.
    u32 valid = 0;
    FrameSendMsg(link, CTL_WEBLINK_IS_VALID, 0, reinterpret_cast<uptr>(&valid));
    EXPECT_EQ(valid, 1u);
    EXPECT_TRUE(FrameHasTooltip(FrameGetChild(link, 0)));
}

TEST_F(UiCtlWebLinkTest, EachKindOpensItsGameLinkThroughTheWiki) {
    // The outpost and the explorable case share one map id and differ only in the flag: a type 2
    // map gives Outpost with 0 and Explorable with 1, while a map of another type gives Mission
    // with 1. The two assertions that follow therefore cover all three structs.
    const UiWebLinkMap outpost = {MapOfType(true), 0}, explorable = {MapOfType(true), 1},
                       mission = {MapOfType(false), 1};
    ASSERT_NE(explorable.mapId, 0u);
    ASSERT_NE(mission.mapId, 0u);
    const std::string e = std::to_string(explorable.mapId), m = std::to_string(mission.mapId);
    const struct {
        u32 code;
        uptr value;
        std::string address;
    } cases[] = {
        {CTL_WEBLINK_SET_QUEST, 1439, WIKI + "Game_link:Quest_1439"},
        {CTL_WEBLINK_SET_QUEST, 0, WIKI + "Game_link:Quest_0"},
        {CTL_WEBLINK_SET_GUILD, reinterpret_cast<uptr>(u"Iron Wolves"), WIKI + "Guild:Iron_Wolves"},
        {CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&outpost), WIKI + "Game_link:Outpost_" + e},
        {CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&explorable), WIKI + "Game_link:Explorable_" + e},
        {CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&mission), WIKI + "Game_link:Mission_" + m},
        {CTL_WEBLINK_SET_SKILL, 3409, WIKI + "Game_link:Skill_3409"},
        {CTL_WEBLINK_SET_PROFESSION, 10, WIKI + "Game_link:Skills_for_profession_10"},
    };
    // One control takes the cases in turn, so each message must replace the kind and value left by
    // the one before it.
    for (const auto& c : cases) {
        EXPECT_EQ(FrameSendMsg(link, c.code, c.value, 0), 1u) << c.address;
        EXPECT_EQ(Opened(), c.address);
    }
    char expect[256];
    OsUrlFormat(7, sizeof expect, expect);
    // A numbered link set after the wiki kinds must bring back the plain OsUrlFormat address, with
    // nothing left of the profession link.
    FrameSendMsg(link, CTL_WEBLINK_SET_URL, 7, 0);
    EXPECT_EQ(Opened(), expect);
}

TEST_F(UiCtlWebLinkTest, OutOfRangeValuesAreRefusedAndLeaveTheLink) {
    // Gives the link a known good value, and 1439 is also the highest quest accepted: 1440 is
    // refused below.
    FrameSendMsg(link, CTL_WEBLINK_SET_QUEST, 1439, 0);
    // Each struct breaks one rule: the first has a map id one past the last with a valid flag, the
    // second a low map id with a flag that is neither 0 nor 1.
    const UiWebLinkMap farMap = {UI_WEBLINK_MAP_LAST + 1, 0}, badFlag = {1, 2};
    // Several entries sit one past a value the previous test accepts: quest 1440 after 1439, skill
    // 3410 after 3409, profession 11 after 10. A guild name is refused both when empty and when
    // null.
    const struct {
        u32 code;
        uptr value;
    } cases[] = {
        {CTL_WEBLINK_SET_URL, 0},
        {CTL_WEBLINK_SET_URL, 52},
        {CTL_WEBLINK_SET_QUEST, 1440},
        {CTL_WEBLINK_SET_QUEST, 0xFFFFFFFFu},
        {CTL_WEBLINK_SET_GUILD, reinterpret_cast<uptr>(u"")},
        {CTL_WEBLINK_SET_GUILD, 0},
        {CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&farMap)},
        {CTL_WEBLINK_SET_MAP, reinterpret_cast<uptr>(&badFlag)},
        {CTL_WEBLINK_SET_SKILL, 3410},
        {CTL_WEBLINK_SET_PROFESSION, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameSendMsg(link, c.code, c.value, 0), 0u) << c.code << " " << c.value;
        // Checked after every refusal, so a value that is reported as refused but stored anyway
        // fails at its own entry.
        EXPECT_EQ(Opened(), WIKI + "Game_link:Quest_1439");
    }
}

TEST_F(UiCtlWebLinkTest, ANewKindDropsTheGuildName) {
    FrameSendMsg(link, CTL_WEBLINK_SET_GUILD, reinterpret_cast<uptr>(u"Iron Wolves"), 0);
    FrameSendMsg(link, CTL_WEBLINK_SET_SKILL, 5, 0);
    EXPECT_EQ(Opened(), WIKI + "Game_link:Skill_5");
    // The second name is shorter than the first, so any remainder of "Iron Wolves" would show
    // after the X.
    FrameSendMsg(link, CTL_WEBLINK_SET_GUILD, reinterpret_cast<uptr>(u"X"), 0);
    EXPECT_EQ(Opened(), WIKI + "Guild:X");
}

TEST_F(UiCtlWebLinkTest, GuildNamesAreEscapedAsUtf8Bytes) {
    // A space becomes an underscore, while + and & become %2B and %26. Other characters are
    // written byte by byte from their UTF-8 form: U+00E4 is C3 A4, and the surrogate pair of
    // U+1F43A joins into the four bytes F0 9F 90 BA. A surrogate without its partner, high or low,
    // becomes U+FFFD, which is EF BF BD.
    const struct {
        std::u16string name;
        std::string text;
    } cases[] = {
        {u"Iron Wolves", "Guild:Iron_Wolves"},
        {u"A+B & c", "Guild:A%2BB_%26_c"},
        {u"Drachen\u00E4", "Guild:Drachen%C3%A4"},
        {u"\u72FC", "Guild:%E7%8B%BC"},
        {u"\U0001F43A", "Guild:%F0%9F%90%BA"},
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "Guild:a%EF%BF%BDb"},
        {std::u16string(1, char16_t(0xDC00)), "Guild:%EF%BF%BD"},
    };
    for (const auto& c : cases) {
        char out[UI_WEBLINK_TEXT_BYTES];
        UiWebLinkGuildText(c.name.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.text);
    }
}

TEST_F(UiCtlWebLinkTest, ALongGuildNameIsCutBetweenWholeEscapes) {
    // 100 characters of three UTF-8 bytes each escape to 900 bytes; 256 leave room for 83 escapes.
    const std::u16string name(100, u'\u72FC');
    char out[UI_WEBLINK_TEXT_BYTES];
    UiWebLinkGuildText(name.c_str(), out, sizeof out);
    const std::string text(out);
    ASSERT_LT(text.size(), sizeof out);
    EXPECT_EQ(text.rfind("Guild:", 0), 0u);
    EXPECT_EQ((text.size() - 6) % 3, 0u);
    // "Guild:" takes 6 characters and 83 escapes take 249, which with the terminator fill the 256
    // bytes exactly. As 83 is 27 x 3 + 2, the last character keeps only two of its three bytes:
    // the cut respects escapes, not characters.
    EXPECT_EQ(text.size() - 6, 249u / 3 * 3);
    EXPECT_EQ(text.back() != '%' && text[text.size() - 2] != '%', true);
}

TEST_F(UiCtlWebLinkTest, TheTooltipNamesTheAddressWithoutItsScheme) {
    // The scheme is matched without regard to case. The wiki addresses are cut at the first slash
    // after the host, while the www address keeps its path. An ftp scheme is not removed, so the
    // cut at the first slash leaves just "ftp:".
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"https://wiki.vantreth.invalid/wiki/Guild:X", "wiki.vantreth.invalid"},
        {"HTTP://wiki.vantreth.invalid/wiki/Main_Page", "wiki.vantreth.invalid"},
        {"https://www.vantreth.invalid/support/", "www.vantreth.invalid/support/"},
        {"Https://www.vantreth.invalid", "www.vantreth.invalid"},
        {"ftp://wiki.example.invalid/x", "ftp:"},
        {"https://", ""},
    };
    for (const auto& c : cases) {
        char out[UI_WEBLINK_TEXT_BYTES];
        UiWebLinkTipAddress(c.address, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.address;
    }
}

TEST_F(UiCtlWebLinkTest, TheButtonsDecodedTextReachesTheParentAsSeven) {
    Notes();
    // The button sends the third notification, and the parent must receive the second one, coming
    // from the link itself with the 42 unchanged.
    FrameNotifyParent(FrameGetChild(link, 0), CTL_NOTIFY_THIRD, 42, 0);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(link, CTL_NOTIFY_SECOND, 42)});
}

TEST_F(UiCtlWebLinkTest, LabelAndTallStyle) {
    const u32 tall = Make(UiCtlWebLinkProc, 0, UI_WEBLINK_STYLE_TALL, 10, 100, 200, 30);
    Step();
    // Both controls are made with the same 200 x 30 box, so the difference of 8 in height comes
    // from the style alone.
    EXPECT_EQ(SizeOf(tall).second, SizeOf(link).second + 8);
    EXPECT_EQ(SizeOf(tall).first, SizeOf(link).first);
    Array<char16_t> label;
    FrameSendMsg(link, CTL_WEBLINK_GET_LABEL, 0, reinterpret_cast<uptr>(&label));
    EXPECT_EQ(std::u16string(label.Data()), u"four five");
    FrameSendMsg(link, CTL_WEBLINK_SET_LABEL, reinterpret_cast<uptr>(TextMake(2)), 0);
    Step();
    // Reads into the array that still holds the first label, so the new text has to replace the
    // old one and not follow it.
    FrameSendMsg(link, CTL_WEBLINK_GET_LABEL, 0, reinterpret_cast<uptr>(&label));
    EXPECT_EQ(std::u16string(label.Data()), u"Cancel");
}

}  // namespace
