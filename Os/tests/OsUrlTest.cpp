/*
 * Builds web addresses from link numbers and checks what reaches the system's opener. The language
 * and the site addresses are process-wide settings, so a test sets them before it formats a link.
 * The link number decides which site is used, whether the language matters and whether an extra
 * argument is accepted. No browser is started: a hook collects the targets, or the permission or
 * the display is taken away first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Os/tests/ExeTestReport.h"
#include "Os/OsUrl.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Short test hosts, so that the expected addresses read plainly.
void UseTestSites() {
    // These sites stay in force after the test that set them; a test that needs the defaults has
    // to pass nullptr for each site.
    OsUrlSetSite(OS_URL_SITE_PRODUCT, "http://p");
    OsUrlSetSite(OS_URL_SITE_STORE, "http://store");
    OsUrlSetSite(OS_URL_SITE_WIKI, "http://w");
    OsUrlSetSite(OS_URL_SITE_PORTAL, "http://acct");
    OsUrlSetSite(OS_URL_SITE_SECURE, "https://sec");
    OsUrlSetSite(OS_URL_SITE_SIBLING, "http://sib");
    OsUrlSetSite(OS_URL_SITE_PARTNER_JPN, "http://jp");
    OsUrlSetSite(OS_URL_SITE_HELP, "http://help/a");
    OsUrlSetSite(OS_URL_SITE_HELP_FR, "http://help-fr/a");
    OsUrlSetSite(OS_URL_SITE_HELP_DE, "http://help-de/a");
    OsUrlSetSite(OS_URL_SITE_HELP_IT, "http://help-it/a");
    OsUrlSetSite(OS_URL_SITE_HELP_ES, "http://help-es/a");
}

// An empty argument counts as none, so this also works for links that do not accept one.
std::string Format(u32 link, const char* arg = "") {
    char buf[OS_URL_OPEN_SIZE];
    OsUrlFormatWithArg(link, arg, sizeof buf, buf);
    return buf;
}

TEST(OsUrlDeath, LanguageIsNeededOnlyByNewsSupportAndPasswordLinks) {
    // In this style the child runs the test program anew instead of copying the running process,
    // so a language set by an earlier test does not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child starts fresh, with the language unset.
    for (u32 link : {1u, 18u, 21u, 39u}) {
        // The printed text proves that the fixed and wiki links were built without a language, so
        // the exit with code 1 comes from the last link. A child that got through the whole block
        // would fail the test.
        EXPECT_EXIT(
            {
                ASSERT_EQ(OsUrlGetLanguage(), OS_URL_LANG_UNSET);
                char buf[OS_URL_OPEN_SIZE];
                OsUrlFormat(10, sizeof buf, buf);  // fixed
                OsUrlFormat(20, sizeof buf, buf);  // wiki
                OsUrlSearchWiki(u"x", sizeof buf, buf);
                fprintf(stderr, "fixed and wiki built\n");
                OsUrlFormat(link, sizeof buf, buf);
                fprintf(stderr, "link built\n");
            },
            testing::ExitedWithCode(1), "fixed and wiki built")
            << link;
    }
}

TEST(OsUrlDeath, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set so that a child ends because of the misuse being tried and not because the language is
    // unset.
    OsUrlSetLanguage(OS_URL_LANG_EN);
    char buf[OS_URL_OPEN_SIZE];
    // Valid link numbers run from 1 to 51; 0 and 52 are the neighbours on either side.
    EXPECT_EXIT(OsUrlFormat(0, sizeof buf, buf), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(OsUrlFormat(52, sizeof buf, buf), testing::ExitedWithCode(1), "");
    // An argument for a news (kind 0), fixed or support link.
    for (u32 link : {21u, 10u, 1u}) EXPECT_EXIT(Format(link, "x"), testing::ExitedWithCode(1), "") << link;
    EXPECT_EXIT(OsShellOpen(""), testing::ExitedWithCode(1), "");
}

TEST(OsUrl, LanguageOutsideTheTableSelectsEnglish) {
    for (i32 index : {11, -1, 1000}) {
        // German is set first, so the test can tell a switch to English from a call that leaves
        // the old language in place.
        OsUrlSetLanguage(OS_URL_LANG_DE);
        OsUrlSetLanguage(index);
        EXPECT_EQ(OsUrlGetLanguage(), OS_URL_LANG_EN) << index;
    }
    OsUrlSetLanguage(OS_URL_LANG_RU);
    EXPECT_EQ(OsUrlGetLanguage(), OS_URL_LANG_RU);
}

TEST(OsUrl, AddressTable) {
    UseTestSites();
    // The extra argument works differently by link: for the wiki link 20 it replaces the default
    // page Main_Page, while for the news link 39 it is added at the end. Support pages carry a
    // language suffix except in English. Link 34 has a fixed address, so its ending stays the same
    // under English.
    struct Case {
        i32 lang;
        u32 link;
        const char* arg;
        const char* want;
    } cases[] = {
        {OS_URL_LANG_EN, 1, "", "http://p/support/3d-init-failure.html"},
        {OS_URL_LANG_DE, 1, "", "http://p/support/3d-init-failure-de.html"},
        {OS_URL_LANG_CHT, 19, "", "http://p/support/update-notes-cht.html"},
        {OS_URL_LANG_EN, 10, "", "http://acct/"},
        {OS_URL_LANG_FR, 12, "", "http://acct/Account/ChangePassword/"},
        {OS_URL_LANG_EN, 29, "", "http://store/"},
        {OS_URL_LANG_EN, 33, "", "https://sec/cgi-bin/accountManagement.pl"},
        {OS_URL_LANG_EN, 34, "", "http://p/support/account_edit-twn.html"},
        {OS_URL_LANG_EN, 38, "", "http://sib/"},
        {OS_URL_LANG_EN, 20, "", "http://w/wiki/Main_Page"},
        {OS_URL_LANG_EN, 20, "Some_Page", "http://w/wiki/Some_Page"},
        {OS_URL_LANG_EN, 21, "", "http://p/news/default.php?id=2&lang=en"},
        {OS_URL_LANG_KR, 25, "", "http://p/news/default.php?id=3&lang=kr"},
        {OS_URL_LANG_JPN, 51, "", "http://p/news/default.php?id=23&lang=jpn"},
        {OS_URL_LANG_EN, 39, "&x=1", "http://p/news/default.php?id=6&lang=en&x=1"},
        // Password help by language.
        {OS_URL_LANG_KR, 18, "", "http://help/a?p_faqid=4401"},
        {OS_URL_LANG_EN, 18, "", "http://help/a?p_faqid=4401"},
        {OS_URL_LANG_RU, 18, "", "http://help/a?p_faqid=4401"},
        {OS_URL_LANG_FR, 18, "", "http://help-fr/a?p_faqid=5215"},
        {OS_URL_LANG_DE, 18, "", "http://help-de/a?p_faqid=2536"},
        {OS_URL_LANG_IT, 18, "", "http://help-it/a?p_faqid=2482"},
        {OS_URL_LANG_ES, 18, "", "http://help-es/a?p_faqid=5235"},
        {OS_URL_LANG_JPN, 18, "", "http://jp/account/forget_pw.aspx"},
    };
    for (const Case& c : cases) {
        OsUrlSetLanguage(c.lang);
        EXPECT_EQ(Format(c.link, c.arg), c.want) << "link " << c.link << " language " << c.lang;
    }
    // Every link builds in every language.
    for (i32 lang = 0; lang < static_cast<i32>(OS_URL_LANGUAGE_COUNT); ++lang) {
        // Runs each link through each language with no argument, which catches a gap in the tables
        // that the chosen rows above would miss.
        OsUrlSetLanguage(lang);
        for (u32 link = 1; link <= OS_URL_LINK_COUNT; ++link) EXPECT_FALSE(Format(link).empty()) << link;
    }
    // Null brings the default site back, and the next line checks that it is a web address again.
    OsUrlSetSite(OS_URL_SITE_PRODUCT, nullptr);
    EXPECT_EQ(std::string(OsUrlGetSite(OS_URL_SITE_PRODUCT)).find("http"), 0u);
}

TEST(OsUrl, DefaultHostsAreNeverLookedUp) {
    // Earlier tests may have left their own sites in place, so all of them are reset first.
    for (u32 site = 0; site < OS_URL_SITE_COUNT; ++site) OsUrlSetSite(static_cast<OsUrlSite>(site), nullptr);
    OsUrlSetLanguage(OS_URL_LANG_EN);
    for (u32 link = 1; link <= OS_URL_LINK_COUNT; ++link) {
        const std::string url = Format(link);
        // The added 3 skips the colon and two slashes; the host name then runs up to the next
        // slash.
        const size_t host = url.find("://") + 3;
        const std::string name = url.substr(host, url.find('/', host) - host);
        // The ending is 8 characters long. The top-level domain "invalid" is reserved and never
        // resolves, so a default address cannot reach a real host.
        EXPECT_EQ(name.substr(name.size() - 8), ".invalid") << url;
    }
}

TEST(OsUrl, AddressesAreCutAndTerminated) {
    UseTestSites();
    OsUrlSetLanguage(OS_URL_LANG_EN);
    char buf[12];
    memset(buf, '#', sizeof buf);
    OsUrlFormat(21, 10, buf);
    EXPECT_STREQ(buf, "http://p/");
    EXPECT_EQ(buf[10], '#');
    buf[0] = '#';
    OsUrlFormat(21, 0, buf);
    EXPECT_EQ(buf[0], '#');
}

TEST(OsUrl, Encode) {
    // Letters, digits and the underscore pass unchanged, a space becomes a plus sign, and other
    // bytes become three characters. After "ab" the escape needs 3 more places and the terminator,
    // 6 in all, so size 4 stops at "ab" and size 6 just fits.
    struct Case {
        const char* text;
        u32 size;
        const char* want;
    } cases[] = {
        {"a b&c", 64, "a+b%26c"},   {"Az09_-.~", 64, "Az09_%2D%2E%7E"},
        {"\xC3\xA9", 64, "%C3%A9"}, {"ab&c", 4, "ab"},  // "%26" would not fit: stop before it
        {"ab&c", 6, "ab%26"},       {"", 1, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(OsUrlEncode(out, c.text, c.size), strlen(c.want)) << c.text;
        EXPECT_STREQ(out, c.want);
    }
    char untouched = '#';
    EXPECT_EQ(OsUrlEncode(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, '#');
    // The worst case, three characters for each byte and one for the terminator: 3 * 3 + 1.
    EXPECT_EQ(OsUrlEscapeSize("abc"), 10u);
    EXPECT_EQ(OsUrlEscapeSize(""), 1u);
}

TEST(OsUrl, WikiSearch) {
    UseTestSites();
    char buf[OS_URL_OPEN_SIZE];
    OsUrlSearchWiki(u"a b&c", sizeof buf, buf);
    EXPECT_STREQ(buf, "http://w/wiki/?search=a+b%26c");
    // The text is turned into UTF-8 before it is escaped, so the two characters give 2 + 3 escaped
    // bytes.
    OsUrlSearchWiki(u"\u00E9\u20AC", sizeof buf, buf);
    EXPECT_STREQ(buf, "http://w/wiki/?search=%C3%A9%E2%82%AC");
    // A long text is cut at the buffer, never inside an encoded byte.
    const std::u16string text(500, u'&');
    char small[40];
    OsUrlSearchWiki(text.c_str(), sizeof small, small);
    const std::string got = small;
    EXPECT_EQ(got.rfind("http://w/wiki/?search=%26", 0), 0u);
    // The fixed part has 22 characters, which leaves 17 of the 39 for the search text: room for at
    // most five whole escapes. The next check finds a broken one, because the rest would not
    // divide by 3.
    EXPECT_LE(got.size(), 39u);
    EXPECT_EQ((got.size() - strlen("http://w/wiki/?search=")) % 3, 0u);
}

// Collects the targets in the order they arrive. The hook is a plain function, so the object
// reaches it through the context pointer and must live until the hook is removed.
struct Opened {
    std::vector<std::string> targets;
    static void Hook(const char* target, void* ctx) { static_cast<Opened*>(ctx)->targets.push_back(target); }
};

TEST(OsShell, OpenHandsAddressesAndSystemPathsToTheOpener) {
    UseTestSites();
    OsUrlSetLanguage(OS_URL_LANG_EN);
    Opened opened;
    OsPlatShellSetOpenHook(&Opened::Hook, &opened);
    OsUrlOpen(7);
    OsShellOpen("mailto:someone@example.invalid");
    // Backslashes are turned into slashes and the drive letter stays. Web and mail addresses
    // arrive unchanged.
    OsShellOpen("C:\\dir\\file.log");
    OsShellOpenW(u"\\home\\u\\r\u00E9port.log");
    // This target is not handed on, which is why five calls leave four entries. A program started
    // with it could take the leading dash for an option.
    OsShellOpen("-rf");
    OsPlatShellSetOpenHook(nullptr, nullptr);
    EXPECT_EQ(opened.targets, (std::vector<std::string>{"http://p/support/hardware-failure.html",
                                                        "mailto:someone@example.invalid", "C:/dir/file.log",
                                                        "/home/u/r\xC3\xA9port.log"}));
}

TEST(OsShell, WithoutPermissionOrDisplayNothingIsStarted) {
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::pair<std::string, bool>> saved;
    // The flag records whether the variable was set at all, because an unset one and an empty one
    // give the same text.
    for (const char* n : names) saved.emplace_back(getenv(n) ? getenv(n) : "", getenv(n) != nullptr);
    PlatConfig config = *PlatConfigGet();
    // In the first round the permission is missing; in the second it is given and the missing
    // display alone has to stop the call.
    for (bool allow : {false, true}) {
        config.openLinks = allow;
        PlatConfigSet(&config);
        // With permission, still nothing without a display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        EXPECT_FALSE(OsPlatShellOpen("http://p/")) << allow;
    }
    for (int i = 0; i < 2; ++i)
        if (saved[i].second) setenv(names[i], saved[i].first.c_str(), 1);
    // Drops the changed permission, which would otherwise stay in force for the whole process.
    PlatConfigReload();
    // At this level an empty target is refused with false, while OsShellOpen ends the process for
    // it.
    EXPECT_FALSE(OsPlatShellOpen(""));
    EXPECT_FALSE(OsPlatShellOpen("-x"));
}

}  // namespace
