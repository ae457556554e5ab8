// Checks of names, e-mail addresses and chat lines typed by the player. Each check copies the text
// into the caller's buffer with every refused character written as '#', so a field can show where
// the fault is, and answers a result code or a set of fault bits. Any 16-bit input is accepted:
// controls, lone surrogates and text longer than the buffer are reported, never trusted.
#pragma once
#include "Base/rtl/Types.h"

// Result codes, shared with the account screens' error texts.
enum : u32 {
    GM_NAME_OK = 0,
    GM_NAME_BAD_FORM = 27,       // wrong form of name or address
    GM_NAME_BAD_CHAR = 28,       // a character that is not allowed
    GM_NAME_TOO_LONG = 30,       // too long for the buffer (or a buffer of length 0)
    GM_CHAT_TEXT_REFUSED = 138,  // chat text with refused characters or cut short
};

// Fault bits of the name checks.
enum : u32 {
    GM_NAME_FAULT_LONG = 0x01,    // above the maximum, or not ended within the buffer
    GM_NAME_FAULT_SHORT = 0x02,   // below the minimum
    GM_NAME_FAULT_SCRIPT = 0x04,  // no character of the required script (or empty, non-Latin)
    GM_NAME_FAULT_WORDS = 0x08,   // empty, or a Latin name of one word where two are required
    GM_NAME_FAULT_CHARS = 0x10,   // refused character or sequence (case, doubled or final space)
    GM_NAME_FAULT_DIGITS = 0x20,  // digits where not allowed
    GM_NAME_FAULT_SPACE = 0x40,   // a space where none is allowed
};

// Name types (script families).
enum : u32 {
    GM_NAME_TYPE_CHINESE_SIMPLIFIED = 0,
    GM_NAME_TYPE_CHINESE_TRADITIONAL = 1,
    GM_NAME_TYPE_LATIN = 2,
    GM_NAME_TYPE_JAPANESE = 3,
    GM_NAME_TYPE_KOREAN = 4,
    GM_NAME_TYPE_COUNT = 5,
};

// E-mail flags.
enum : u32 {
    GM_EMAIL_NO_DOT = 0x02,       // pattern "*@*" instead of "*@*.*"
    GM_EMAIL_EXTRA_CHARS = 0x04,  // ';' and '\' allowed; '\' stands for '@'
};

// Chat fault bits.
enum : u32 {
    GM_CHAT_FAULT_CUT = 0x01,      // the buffer filled before the text ended
    GM_CHAT_FAULT_CONTROL = 0x02,  // a control character or one outside every script range
    GM_CHAT_FAULT_SCRIPT = 0x08,   // a script the territory does not allow
};

// Skips leading white space and rewrites the name in place as words separated by single spaces,
// each word capitalised (ASCII letters only). 0, or 27 when fewer than two non-space characters
// remain.
u32 GmNameNormalize(char16_t* name);

// Checks an address against "*@*.*" (or "*@*" with GM_EMAIL_NO_DOT). out receives the checked copy
// (size characters, terminator included). 0, 27, 28 or 30; a size of 0 writes nothing and gives 30.
u32 GmNameValidateEmail(char16_t* out, const char16_t* address, u32 size, u32 flags);
// a-z, 0-9, '+', '-', '.', '@', '_' (and ';', '\' with GM_EMAIL_EXTRA_CHARS).
bool GmNameEmailCharAllowed(char16_t ch, u32 flags);

// The name checks of kinds 0 (character name), 1 (long name) and 2 (tag) for a name type 0..4 (any
// other type is a failed check). out receives the checked copy (size characters, terminator
// included); *faults the fault bits; *left (optional) the characters left before the maximum.
// True when no fault bit is set. A size of 0 writes nothing and gives GM_NAME_FAULT_LONG.
bool GmNameValidate(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left);
bool GmNameValidateLong(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left);
bool GmNameValidateTag(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left);

// Name kinds, in the order of the three checks above.
enum : u32 {
    GM_NAME_KIND_CHARACTER = 0,
    GM_NAME_KIND_LONG = 1,
    GM_NAME_KIND_TAG = 2,
    GM_NAME_KIND_COUNT = 3,
};
// The fault bits a kind's check can raise for a type, and its length bounds; a kind above 2 or a type
// above 4 is a failed check.
u32 GmNameGetRuleFlags(u32 kind, u32 type);
void GmNameGetLengths(u32 kind, u32 type, u32* minimum, u32* maximum);

// The name types a territory offers, its default first (territories outside 0..6 count as 0).
const u32* GmNameTypesOfTerritory(i32 territory, u32* count);
// The territory's default name type, as a list of one (*count = 1).
const u32* GmNameDefaultType(i32 territory, u32* count);

// Copies a chat line into out (size characters, terminator included), writing '#' for characters
// the territory (0..7; others count as 0) does not allow; unrestricted allows every script.
// *faults receives GM_CHAT_FAULT_* bits. 0, or 138 when any is set (a size of 0 gives 138 with
// GM_CHAT_FAULT_CUT and writes nothing).
u32 GmChatTextFilter(char16_t* out, const char16_t* text, u32 size, i32 territory, bool unrestricted,
                     u32* faults);
