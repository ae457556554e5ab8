// The program's 51 web links and opening addresses or files with the desktop.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 OS_URL_LINK_COUNT = 51;  // links 1..51; 0 is invalid
inline constexpr u32 OS_URL_LANGUAGE_COUNT = 11;
inline constexpr u32 OS_URL_OPEN_SIZE = 256;  // the buffer OsUrlOpen builds into

// Web languages, in the numbering of OsGetUserLanguage.
enum : i32 {
    OS_URL_LANG_UNSET = -1,
    OS_URL_LANG_EN = 0,
    OS_URL_LANG_KR,
    OS_URL_LANG_FR,
    OS_URL_LANG_DE,
    OS_URL_LANG_IT,
    OS_URL_LANG_ES,
    OS_URL_LANG_CHT,
    OS_URL_LANG_CHS,
    OS_URL_LANG_JPN,
    OS_URL_LANG_PL,
    OS_URL_LANG_RU,
};

// Sets the web language; an index outside 0..10 selects English.
void OsUrlSetLanguage(i32 index);
// The current web language, OS_URL_LANG_UNSET before the first OsUrlSetLanguage.
i32 OsUrlGetLanguage();

// The 8-bit address of link 1..51 (outside is a failed check), cut to `size` and terminated.
// News, support and password-help links need the web language (a failed check before it is
// set); fixed and wiki links do not. The argument must be empty for news (kind 0), fixed and
// support links; a wiki link appends it to "/wiki/" ("Main_Page" when empty), the others to the
// end of the address.
void OsUrlFormat(u32 link, u32 size, char* buffer);
void OsUrlFormatWithArg(u32 link, const char* arg, u32 size, char* buffer);

// The wiki link with the argument "?search=" + the text as UTF-8, URL-encoded.
void OsUrlSearchWiki(const char16_t* text, u32 size, char* buffer);

// Letters, digits and "_" stay, a space becomes "+", every other byte "%XX" (upper case);
// stops before a piece that no longer fits. Returns the bytes written without terminator.
u32 OsUrlEncode(char* out, const char* text, u32 size);
// The buffer a full encoding needs: three bytes per byte plus one.
u32 OsUrlEscapeSize(const char* text);

// Builds the link into a 256-byte buffer and opens it with OsShellOpen.
void OsUrlOpen(u32 link);

// Opens an address or file (not empty) with the desktop's opener. Only when QZ_OPEN_LINKS=1
// and a display exists; otherwise the address is logged at level 0 and nothing happens.
void OsShellOpen(const char* target);
void OsShellOpenW(const char16_t* target);

// ---- Hosts ----
// The sites behind the links: a scheme and host ("https://www.example.invalid"), for the help
// desks the address of their answer page. Tests and settings may replace them.
enum OsUrlSite : u32 {
    OS_URL_SITE_PRODUCT,  // news and support pages, account pages
    OS_URL_SITE_STORE,    // the product's store
    OS_URL_SITE_WIKI,
    OS_URL_SITE_PORTAL,       // the account portal
    OS_URL_SITE_SECURE,       // the publisher's secure site
    OS_URL_SITE_SIBLING,      // home page of a sibling product
    OS_URL_SITE_PARTNER_JPN,  // the regional partner's account site
    OS_URL_SITE_HELP,         // the publisher's help desk answer page (Korean and unlisted)
    OS_URL_SITE_HELP_FR,
    OS_URL_SITE_HELP_DE,
    OS_URL_SITE_HELP_IT,
    OS_URL_SITE_HELP_ES,
    OS_URL_SITE_COUNT,
};
const char* OsUrlGetSite(OsUrlSite site);
// Replaces one site (copied, at most 127 bytes); null restores the default.
void OsUrlSetSite(OsUrlSite site, const char* address);
