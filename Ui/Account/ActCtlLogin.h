// The login control: the fields in which the player types the account name, the password and the
// security code, with the box that remembers the account. It is the one page of a tabbed page
// control inside the credential host; dialogs talk to the host with ACT_LOGIN_* messages, which the
// host passes to the page.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// What the control shows first (the host's and the page's create parameter; never null).
struct ActLoginDefaults {
    const char16_t* account;       // null or empty: none
    const char16_t* securityCode;  // null or empty: none
};

// Sizes in UTF-16 characters, terminator included.
inline constexpr u32 ACT_LOGIN_ACCOUNT_CHARS = 64;
inline constexpr u32 ACT_LOGIN_PASSWORD_CHARS = 101;  // 100 characters are kept
inline constexpr u32 ACT_LOGIN_SECURITY_CHARS = 20;
// Edit maxima: a longer paste is cut here; the password field takes more than is kept so that its
// length can be reported.
inline constexpr u32 ACT_LOGIN_PASSWORD_FIELD_MAX = 404;

// Filled on ACT_LOGIN_FILL (cleared first).
struct ActLoginCredentials {
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS];  // typed text plus the territory suffix
    char16_t password[ACT_LOGIN_PASSWORD_CHARS];
    char16_t securityCode[ACT_LOGIN_SECURITY_CHARS];
    u32 portal;  // the "newauth" switch
};

// Control messages of the host and the page.
enum : u32 {
    ACT_LOGIN_FILL = 1064,            // value: ActLoginCredentials*
    ACT_LOGIN_CLEAR_ALL = 1065,       // password and account; focus the account; report completeness
    ACT_LOGIN_CLEAR_PASSWORD = 1066,  // and report completeness
    ACT_LOGIN_GET_COMPLETE = 1067,    // out: u32*, 1 when account and password are both typed
    ACT_LOGIN_FOCUS_ACCOUNT = 1068,
    ACT_LOGIN_FOCUS_FIRST_EMPTY = 1069,  // the empty, enabled account field, else the password
    ACT_LOGIN_SET_TERRITORY = 1070,      // value: territory choice 0..2
};
// Style bits of the host (the host keeps those under 0x5C00 for its page).
enum : u32 {
    ACT_LOGIN_STYLE_ACCOUNT_GIVEN = 0x400,  // the account field is filled and disabled
    ACT_LOGIN_STYLE_NO_SECURITY = 0x800,    // the security-code field is disabled
    ACT_LOGIN_STYLE_NO_REMEMBER = 0x1000,   // no remember box
    ACT_LOGIN_PAGE_STYLE_MASK = 0x5C00,
};
// Children of the page.
enum : u32 {
    ACT_LOGIN_CHILD_TXT_ACCOUNT = 0,
    ACT_LOGIN_CHILD_ACCOUNT = 1,
    ACT_LOGIN_CHILD_REMEMBER = 2,
    ACT_LOGIN_CHILD_TXT_PASSWORD = 3,
    ACT_LOGIN_CHILD_PASSWORD = 4,
    ACT_LOGIN_CHILD_TXT_SECURITY_TITLE = 5,
    ACT_LOGIN_CHILD_TXT_SECURITY_DESC = 6,
    ACT_LOGIN_CHILD_SECURITY = 7,
};
// The page's notification: 6 with the completeness (0 or 1); the host raises it again as its own.
inline constexpr u32 ACT_LOGIN_NOTIFY_COMPLETE = 6;

// The host: child 0 is the page control, whose page 0 is the control.
u32 ActCtlLoginHostProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActCtlLoginProc(const FrameMsg* msg, uptr value, uptr out);
// The page's frame inside a host (0 when none).
u32 ActCtlLoginGetPage(u32 host);

// The account field: an edit box that marks characters no account name may hold and shows the
// territory's suffix after a typed name without "@".
enum : u32 {
    ACT_ACCOUNT_GET_FULL = 76,       // value: buffer size; out: char16_t* typed text plus suffix
    ACT_ACCOUNT_SET_TERRITORY = 77,  // value: choice 0..2
};
inline constexpr u32 ACT_ACCOUNT_CHILD_SUFFIX = 0;
u32 ActCtlLoginAccountEditProc(const FrameMsg* msg, uptr value, uptr out);
// Attribute 1 for each character of `text` that no account name may hold (ASCII letters taken in
// lower case, the portal's ";" and backslash allowed), else 0; at most `room` codes. The count.
u32 ActLoginMarkBadCharacters(const char16_t* text, u32* codes, u32 room);
// The suffix kind (1, 3, 4, 5, 6; 0 none) of a typed text, for a territory choice (3 as 0), the text
// language and the client region code (-1 unknown).
u32 ActLoginSuffixKind(const char16_t* typed, u32 choice, u32 language, i32 region);
// The configured suffix of a kind ("" for none), as 16-bit text into `out` (size characters).
void ActLoginSuffixText(u32 kind, char16_t* out, u32 size);
