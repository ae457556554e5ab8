// Profiles: in-memory sets of named sections, each holding named keys, each key an indexed list of
// 16-bit text values; read from and written to INI-style UTF-16 files with a byte-order mark. A file
// is reached through the file layer, so it may be a disk path or an archive id name.
//
// Section and key names compare with ASCII case folding. Files given to ProfileLoad are parsed by
// the next other operation, in loading order, later files overriding earlier values slot by slot.
// A profile is not locked: one thread uses it at a time. Close every handle with HandleClose; an
// open enumeration keeps its profile alive.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HProfile = HandleRecord*;
using HProfKeyEnum = HandleRecord*;
using HProfSectionEnum = HandleRecord*;

inline constexpr u32 PROFILE_HANDLE_KEY = HandleKey("prof");
inline constexpr u32 PROFILE_KEY_ENUM_HANDLE_KEY = HandleKey("prke");
inline constexpr u32 PROFILE_SECTION_ENUM_HANDLE_KEY = HandleKey("prse");

// Formatting buffer of ProfileSetUnsigned, in characters.
inline constexpr u32 PROFILE_FORMAT_CHARS = 4096;

// Value indexes run below this limit. A file's values past it are not stored (logged at level 2);
// an index at or past it given to ProfileSetString is a failed check.
inline constexpr u32 PROFILE_INDEX_LIMIT = 1u << 20;

// Every operation checks that the handle names a live profile and that its name arguments are not
// null (a failed check); defaults come back only for a missing section, key or slot (and from ProfileGetString for an empty
// value).

HProfile ProfileCreate();

// 1 when the file was opened for reading, else 0 and the profile is unchanged. The file is parsed
// by the next operation. A file without the byte-order mark logs "Profile: Invalid unicode file"
// (level 2) then and adds nothing; an empty file adds nothing.
int ProfileLoad(HProfile profile, const char16_t* path);

// 0 when the file cannot be opened for writing; else writes the whole profile (byte-order mark,
// sections and keys in order of creation) and returns 1. Values that would read back differently
// bare are written between double quotes.
int ProfileSave(HProfile profile, const char16_t* path);

// Parses 16-bit text into the profile as a loaded file would be (after any pending files); the
// text must begin with the byte-order mark U+FEFF. `count` is in characters, mark included.
void ProfileParseText(HProfile profile, const char16_t* text, u32 count);

// The value at the index; the default when the section, key or slot is missing or the value is
// empty. The result points into the profile and stays valid until the profile changes.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, u32 index = 0);
// Prefix picks the base (0x hexadecimal, 0 octal, else decimal); out-of-range values saturate.
// A value that does not parse logs "... is not a valid ..." (level 2) and gives the default; text
// after the number other than blanks logs "... contains trailing non-whitespace characters."
// (level 1) and the number is returned.
i32 ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, i32 defaultValue, u32 index = 0);
u32 ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 defaultValue,
                       u32 index = 0);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float defaultValue,
                      u32 index = 0);

// Stores a copy at the index, creating the section and key as needed; the slot array grows to
// index + 1 with null (absent) slots between. A null value is a failed check.
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value,
                      u32 index = 0);
// Stores the value formatted with "%u".
void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 value,
                        u32 index = 0);

// Enumerations run in order of creation. A key enumeration of a missing section is at its end at
// once. Names returned stay valid until the profile changes; null at the end.
HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum keyEnum);
HProfSectionEnum ProfileEnumSections(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum sectionEnum);
