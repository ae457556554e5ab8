// The decoded character summary that every entry of the session's character list carries (its
// appearance, campaign, worn items, last location and a few flags), the profession line of the
// screens, and the character select screen's info panel that shows one summary as text lines.
// The blob is the mission module's version-6 summary record (MsCliSummaryRead/Write); blobs come
// from the server, so a bad one takes the read's failure path, never a failed check.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"

inline constexpr u32 CHAR_SUMMARY_MAX_ITEMS = 5;
inline constexpr u32 CHAR_SUMMARY_GUILD_KEY_BYTES = 16;
inline constexpr u32 CHAR_SUMMARY_NEW_LOCATION = 0x6E657762;  // the location word of a new character
// The short forms read without the codec: the appearance alone, or one zero byte for nothing.
inline constexpr u32 CHAR_SUMMARY_APPEARANCE_ONLY_BYTES = 8;
inline constexpr u32 CHAR_SUMMARY_EMPTY_BYTES = 1;
// Map ids from here have no constant record.
inline constexpr u32 CHAR_SUMMARY_MAP_NONE = 877;
// A map whose record carries this bit in word 4 is not kept as a character's last location.
inline constexpr u32 CHAR_SUMMARY_MAP_NOT_KEPT = 0x400;
inline constexpr u32 CHAR_SUMMARY_APP_PROFESSION = 3;
inline constexpr u32 CHAR_SUMMARY_APP_CHAPTER_GROUP = 4;
inline constexpr u32 CHAR_SUMMARY_APP_SEX = 6;

struct CharSummaryItem {
    u32 itemId;
    u32 dye;
    u32 flags;
};

struct CharSummary {
    u32 appearance;  // 0 = none
    u32 campaign;    // 0..15, 1 after a reset
    u8 guildKey[CHAR_SUMMARY_GUILD_KEY_BYTES];
    u32 itemCount;  // at most 5
    CharSummaryItem items[CHAR_SUMMARY_MAX_ITEMS];
    u32 number;        // 0..31, shown by text 458
    u32 lastMap;       // 0 = none
    u32 locationWord;  // a location value of the last map
    u32 pvp;           // 1 for a PvP-only character
    u32 secondary;     // secondary profession 0..15
    u32 extraFlag;
};

// Resets the fields a summary always has; PvP flag, extra flag and items stay as they are.
void CharSummaryInit(CharSummary* s, u32 lastMap);
// True on success; on failure the summary is CharSummaryInit(0). *outConverted (optional) is set
// when the blob had to be converted from an older version.
bool CharSummaryRead(CharSummary* s, u32 length, const u8* blob, bool* outConverted);
// Appends the version-6 blob.
void CharSummaryWrite(const CharSummary* s, Array<u8>* out);
// False when nothing that counts changed (the extra flag does not); otherwise stores and returns
// true. guildKey is 16 bytes; the item arrays hold itemCount entries (at most 5 are kept).
bool CharSummaryUpdate(CharSummary* s, u32 pvp, bool locationKnown, u32 lastMap, u32 locationWord,
                       const u8* guildKey, u32 appearance, u32 campaign, u32 itemCount, const u32* itemIds,
                       const u32* dyes, const u32* flags, u32 secondary, u32 number, u32 extraFlag);
// (item id, dye, flags) and true; zeros and false past the end.
bool CharSummaryGetItem(const CharSummary* s, u32 index, u32* itemId, u32* dye, u32* flags);
u32 CharSummaryGetProfession(const CharSummary* s);
bool CharSummaryHasGuildKey(const CharSummary* s);

// The professions line: the primary's name, text 3 without professions, or text 767 with both.
// Built in the text scratch pool (lives until the frame step ends).
inline constexpr u32 UI_CH_PROFESSION_NONE_TEXT = 3;
inline constexpr u32 UI_CH_PROFESSION_PAIR_TEXT = 767;
const TextWord* UiChProfessionText(u32 primary, u32 secondary, bool abbreviated);

// ---- Info panel -----------------------------------------------------------------------------------
// Child 14 "Info" of the character select screen; creation parameter: a pointer to the character's
// name. Control messages (argument an out u32, or the name for 69):
enum : u32 {
    UI_CH_INFO_GET_CAMPAIGN = 64,  // -1 when the summary was not usable
    UI_CH_INFO_GET_PVP = 65,
    UI_CH_INFO_GET_PROFESSION = 66,  // 11 when not usable
    UI_CH_INFO_GET_SECONDARY = 67,   // 11 when not usable
    UI_CH_INFO_GET_USABLE = 68,
    UI_CH_INFO_SHOW = 69,
};
// Children, all text labels.
enum : u32 {
    UI_CH_INFO_CAMPAIGN = 0,
    UI_CH_INFO_NUMBER = 1,
    UI_CH_INFO_LOCATION = 2,
    UI_CH_INFO_NAME = 3,
    UI_CH_INFO_PROFESSIONS = 4,
    UI_CH_INFO_NO_INFO = 5,
    UI_CH_INFO_KIND = 6,
};
// The panel's flag word.
enum : u32 {
    UI_CH_INFO_FLAG_PVP = 0x1,
    UI_CH_INFO_FLAG_USABLE = 0x2,
    UI_CH_INFO_FLAG_EXTRA = 0x4,
};
inline constexpr u32 UI_CH_INFO_PROFESSION_NONE = 11;
inline constexpr u32 UI_CH_INFO_NAME_CHARS = 20;
inline constexpr u32 UI_CH_INFO_INDENT = 15;
inline constexpr u32 UI_CH_INFO_MIN_WIDTH = 256;
inline constexpr u32 UI_CH_INFO_MIN_HEIGHT = 140;
inline constexpr u32 UI_CH_INFO_BACKDROP_FILE = 296984;
inline constexpr u32 UI_CH_INFO_BACKDROP_EXTRA = 36;  // pixels below the panel
u32 UiChInfoProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on the panel by the screen: the panel's backdrop image.
u32 UiChInfoBackdropProc(const FrameMsg* msg, uptr value, uptr out);
