/*
 * Turns a link number into a web address and hands addresses or file paths to the desktop. The
 * number indexes a constant table; the entry's kind decides which parts are joined, and the host
 * comes from a site table whose entries can be replaced at run time. The web language is shared by
 * the whole process and must be set before language-dependent links are built. A wiki search
 * encodes its text first and then goes through the same formatter as an argument.
 */
#include "Os/OsUrl.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/OsStr.h"
#include "Os/Platform/Shell/OsPlatShell.h"

namespace {

// The kind picks the address shape in OsUrlFormatWithArg. KIND_NEWS and KIND_NEWS_ARG build the
// same shape and differ in whether a caller may pass an argument.
enum LinkKind : u8 {
    KIND_NEWS = 0,
    KIND_FIXED = 1,
    KIND_SUPPORT = 2,
    KIND_WIKI = 3,
    KIND_PASSWORD = 4,
    KIND_NEWS_ARG = 5,
};

struct Link {
    LinkKind kind;
    OsUrlSite site;    // fixed links
    const char* text;  // article id, page name or path on the site
};

// The position is the public link number, so an entry inserted in the middle renumbers all later
// links. Entry 0 is a placeholder that the range check keeps out of use. OsUrlSearchWiki relies on
// the wiki entry staying at 20.
constexpr Link LINKS[OS_URL_LINK_COUNT + 1] = {
    {},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "3d-init-failure"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "unsupported-hardware"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "fan-site-listing"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "game-home"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "game-manuals"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "graphics-driver-failure"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "hardware-failure"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "networknews"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "new-player-faq"},
    {KIND_FIXED, OS_URL_SITE_PORTAL, "/"},  // 10
    {KIND_FIXED, OS_URL_SITE_PORTAL, "/ResetPassword"},
    {KIND_FIXED, OS_URL_SITE_PORTAL, "/Account/ChangePassword/"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "blocked-region"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "gold-buying"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "log-in-security"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "open-proxy"},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "support"},
    {KIND_PASSWORD, OS_URL_SITE_HELP, ""},
    {KIND_SUPPORT, OS_URL_SITE_PRODUCT, "update-notes"},
    {KIND_WIKI, OS_URL_SITE_WIKI, ""},  // 20
    {KIND_NEWS, OS_URL_SITE_PRODUCT, "2"},
    {KIND_NEWS, OS_URL_SITE_PRODUCT, "4"},
    {KIND_NEWS, OS_URL_SITE_PRODUCT, "5"},
    {KIND_NEWS, OS_URL_SITE_PRODUCT, "1"},
    {KIND_NEWS, OS_URL_SITE_PRODUCT, "3"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_create-chs.html"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_create-jpn.html"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_create-kr.html"},
    {KIND_FIXED, OS_URL_SITE_STORE, "/"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_create-cht.html"},  // 30
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_edit-chs.html"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_edit-jpn.html"},
    {KIND_FIXED, OS_URL_SITE_SECURE, "/cgi-bin/accountManagement.pl"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_edit-twn.html"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_edit-cht.html"},
    {KIND_FIXED, OS_URL_SITE_PRODUCT, "/support/account_edit_password-cht.html"},
    {KIND_FIXED, OS_URL_SITE_SECURE, "/login"},
    {KIND_FIXED, OS_URL_SITE_SIBLING, "/"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "6"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "11"},  // 40
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "12"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "13"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "14"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "15"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "16"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "17"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "18"},
    {KIND_FIXED, OS_URL_SITE_STORE, "/"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "20"},
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "21"},  // 50
    {KIND_NEWS_ARG, OS_URL_SITE_PRODUCT, "23"},
};

// Indexed by the OS_URL_LANG_ values, so the order here must follow that enum.
constexpr const char* LANGUAGE_CODES[OS_URL_LANGUAGE_COUNT] = {"en",  "kr",  "fr",  "de", "it", "es",
                                                               "cht", "chs", "jpn", "pl", "ru"};

// The hosts are ours to choose; nothing under ".invalid" is ever looked up.
constexpr const char* DEFAULT_SITES[OS_URL_SITE_COUNT] = {
    "https://www.vantreth.invalid",
    "https://store.vantreth.invalid",
    "https://wiki.vantreth.invalid",
    "https://account.vantreth.invalid",
    "https://secure.halberin.invalid",
    "https://www.sibling.halberin.invalid",
    "https://account.partner-jpn.invalid",
    "https://help.halberin.invalid/answer.php",
    "https://help-fr.halberin.invalid/answer.php",
    "https://help-de.halberin.invalid/answer.php",
    "https://help-it.halberin.invalid/answer.php",
    "https://help-es.halberin.invalid/answer.php",
};

constexpr u32 SITE_SIZE = 128;
char s_sites[OS_URL_SITE_COUNT][SITE_SIZE];
// Tells a replaced site from a default one, so that even an empty replacement counts as set.
bool s_siteSet[OS_URL_SITE_COUNT];
std::atomic<i32> s_language{OS_URL_LANG_UNSET};

// Bounded appender over the caller's buffer, which it does not own. Finish must follow the last
// Put, as Put writes no terminator.
struct UrlOut {
    char* buf;
    u32 size;
    u32 len = 0;

    // One byte stays reserved for the terminator: a size of 4 takes three characters. Once full,
    // everything later is dropped without notice, so the result is a prefix of the whole address.
    void Put(const char* s) {
        for (; *s; ++s)
            if (len + 1 < size) buf[len++] = *s;
    }
    void Finish() {
        // A size of 0 means there may be no buffer at all, so nothing is written.
        if (size) buf[len] = 0;
    }
};

}  // namespace

// For a replaced site the pointer leads into the shared buffer, so a later OsUrlSetSite changes
// the text the caller holds.
const char* OsUrlGetSite(OsUrlSite site) {
    ASSERT(site < OS_URL_SITE_COUNT);
    return s_siteSet[site] ? s_sites[site] : DEFAULT_SITES[site];
}

void OsUrlSetSite(OsUrlSite site, const char* address) {
    ASSERT(site < OS_URL_SITE_COUNT);
    // Null just clears the flag; the old text stays in the buffer but is no longer read.
    s_siteSet[site] = address != nullptr;
    if (address) {
        strncpy(s_sites[site], address, SITE_SIZE - 1);
        // strncpy leaves no terminator when the address fills all 127 bytes.
        s_sites[site][SITE_SIZE - 1] = 0;
    }
}

void OsUrlSetLanguage(i32 index) {
    // Passing OS_URL_LANG_UNSET selects English too, so the unset state cannot be brought back.
    s_language.store(index >= 0 && index < static_cast<i32>(OS_URL_LANGUAGE_COUNT) ? index : OS_URL_LANG_EN);
}

i32 OsUrlGetLanguage() {
    return s_language.load();
}

void OsUrlFormatWithArg(u32 link, const char* arg, u32 size, char* buffer) {
    ASSERT(link >= 1 && link <= OS_URL_LINK_COUNT);
    ASSERT(buffer || !size);
    if (!arg) arg = "";
    const Link& l = LINKS[link];
    // Only wiki, password and KIND_NEWS_ARG links accept an argument.
    ASSERT(!arg[0] || (l.kind != KIND_NEWS && l.kind != KIND_FIXED && l.kind != KIND_SUPPORT));
    const i32 lang = s_language.load();
    if (l.kind == KIND_NEWS || l.kind == KIND_NEWS_ARG || l.kind == KIND_SUPPORT || l.kind == KIND_PASSWORD)
        ASSERT(lang != OS_URL_LANG_UNSET);
    // Fixed and wiki links may get here with the language unset (-1), which must not index the
    // table.
    const char* code = lang >= 0 ? LANGUAGE_CODES[lang] : "";

    UrlOut w{buffer, size};
    switch (l.kind) {
        case KIND_NEWS:
        // Link 21 in English ends in "/news/default.php?id=2&lang=en". The argument follows the
        // language code directly, so it has to bring its own "&".
        case KIND_NEWS_ARG:
            w.Put(OsUrlGetSite(OS_URL_SITE_PRODUCT));
            w.Put("/news/default.php?id=");
            w.Put(l.text);
            w.Put("&lang=");
            w.Put(code);
            w.Put(arg);
            break;
        case KIND_FIXED:
            w.Put(OsUrlGetSite(l.site));
            w.Put(l.text);
            break;
        case KIND_SUPPORT:
            w.Put(OsUrlGetSite(OS_URL_SITE_PRODUCT));
            w.Put("/support/");
            w.Put(l.text);
            // English pages carry no suffix: link 1 is "/support/3d-init-failure.html" in English
            // and "/support/3d-init-failure-fr.html" in French.
            if (lang != OS_URL_LANG_EN) {
                w.Put("-");
                w.Put(code);
            }
            w.Put(".html");
            break;
        case KIND_WIKI:
            w.Put(OsUrlGetSite(OS_URL_SITE_WIKI));
            w.Put("/wiki/");
            w.Put(arg[0] ? arg : "Main_Page");
            break;
        case KIND_PASSWORD: {
            // Japanese has its own site and path; the other languages share the answer page shape
            // and differ in desk and question number.
            if (lang == OS_URL_LANG_JPN) {
                w.Put(OsUrlGetSite(OS_URL_SITE_PARTNER_JPN));
                w.Put("/account/forget_pw.aspx");
            } else {
                OsUrlSite desk = OS_URL_SITE_HELP;
                const char* faq = "4401";
                switch (lang) {
                    case OS_URL_LANG_FR:
                        desk = OS_URL_SITE_HELP_FR, faq = "5215";
                        break;
                    case OS_URL_LANG_DE:
                        desk = OS_URL_SITE_HELP_DE, faq = "2536";
                        break;
                    case OS_URL_LANG_IT:
                        desk = OS_URL_SITE_HELP_IT, faq = "2482";
                        break;
                    case OS_URL_LANG_ES:
                        desk = OS_URL_SITE_HELP_ES, faq = "5235";
                        break;
                    // English and the languages without a desk of their own, such as Polish, keep
                    // the general desk chosen above.
                    default:
                        break;
                }
                w.Put(OsUrlGetSite(desk));
                w.Put("?p_faqid=");
                w.Put(faq);
            }
            w.Put(arg);
            break;
        }
    }
    w.Finish();
}

void OsUrlFormat(u32 link, u32 size, char* buffer) {
    OsUrlFormatWithArg(link, "", size, buffer);
}

u32 OsUrlEscapeSize(const char* text) {
    ASSERT(text);
    const size_t n = strlen(text);
    // Five bytes need 3 * 5 + 1 = 16. Lengths whose result would not fit 32 bits give the largest
    // value instead of wrapping to a small one.
    return n >= (0xFFFFFFFFu - 1) / 3 ? 0xFFFFFFFFu : static_cast<u32>(3 * n + 1);
}

u32 OsUrlEncode(char* out, const char* text, u32 size) {
    ASSERT(out || !size);
    ASSERT(text);
    if (!size) return 0;
    static const char HEX[] = "0123456789ABCDEF";
    u32 n = 0;
    // Read as unsigned bytes, so that c >> 4 stays within 0..15 for bytes of 0x80 and up.
    for (const u8* p = reinterpret_cast<const u8*>(text); *p; ++p) {
        const u8 c = *p;
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        const u32 k = keep || c == ' ' ? 1 : 3;
        // The whole piece and the terminator must fit. With size 4, "a&b" gives "a": the "%26"
        // would need 1 + 3 + 1 = 5 bytes.
        if (n + k + 1 > size) break;
        if (keep) {
            out[n++] = static_cast<char>(c);
        } else if (c == ' ') {
            out[n++] = '+';
        } else {
            out[n++] = '%';
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 15];
        }
    }
    out[n] = 0;
    return n;
}

void OsUrlSearchWiki(const char16_t* text, u32 size, char* buffer) {
    ASSERT(text);
    ASSERT(buffer || !size);
    if (!size) return;
    // Encode only what fits behind the wiki address, so the cut never splits a "%XX".
    static const char PREFIX[] = "?search=";
    const u32 head =
        static_cast<u32>(strlen(OsUrlGetSite(OS_URL_SITE_WIKI)) + strlen("/wiki/") + strlen(PREFIX));
    // What remains of the caller's buffer after the fixed part, terminator included. If even the
    // fixed part does not fit, one byte is enough for an empty text and the formatter cuts the
    // rest.
    const u32 room = head < size ? size - head : 1;
    char* utf8 = static_cast<char*>(MEM_ALLOC(room, 0));
    char* arg = static_cast<char*>(MEM_ALLOC(room + sizeof PREFIX, 0));
    // No more than `room` bytes of UTF-8 are needed, because each byte encodes to at least one
    // character.
    OsStrToNarrow(utf8, text, static_cast<int>(room), OS_CP_UTF8);
    memcpy(arg, PREFIX, sizeof PREFIX);
    // Starts on the prefix's terminator, so the two strings join.
    OsUrlEncode(arg + sizeof PREFIX - 1, utf8, room);
    OsUrlFormatWithArg(20, arg, size, buffer);
    MemFree(arg);
    MemFree(utf8);
}

void OsUrlOpen(u32 link) {
    char address[OS_URL_OPEN_SIZE];
    OsUrlFormat(link, sizeof address, address);
    OsShellOpen(address);
}

void OsShellOpen(const char* target) {
    ASSERT(target && target[0]);
    // An address ("scheme:...", never a one-letter drive) goes out as it is; a file path is ours.
    const char* colon = strchr(target, ':');
    // At least two characters must precede the colon, so "C:\dir" counts as a path.
    bool address = colon && colon - target > 1;
    // The text before the colon must form a scheme: a letter, then letters, digits, "+", "-" or
    // ".". A path such as "dir/a:b" fails at the slash.
    for (const char* p = target; address && p != colon; ++p) {
        const char c = *p;
        address = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (p != target && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    }
    if (address) {
        OsPlatShellOpen(target);
        return;
    }
    const size_t n = strlen(target);
    char* sys = static_cast<char*>(MEM_ALLOC(static_cast<u32>(n + 1), 0));
    // Works on a copy because the target is constant; i <= n takes the terminator along.
    for (size_t i = 0; i <= n; ++i) sys[i] = target[i] == '\\' ? '/' : target[i];
    OsPlatShellOpen(sys);
    MemFree(sys);
}

void OsShellOpenW(const char16_t* target) {
    ASSERT(target && target[0]);
    // Measured first so the buffer holds the whole converted target and its terminator.
    const u32 size = OsStrNarrowLength(target, OS_CP_UTF8) + 1;
    char* utf8 = static_cast<char*>(MEM_ALLOC(size, 0));
    OsStrToNarrow(utf8, target, static_cast<int>(size), OS_CP_UTF8);
    OsShellOpen(utf8);
    MemFree(utf8);
}
