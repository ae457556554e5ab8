// The message of the day: a panel of short announcements beside the login dialog, from the message file
// (archive file 10, an INI-style profile whose sections carry language and region filters), a fixed
// calendar of dated announcements and two weekly rotations. Every entry folds open and shut.
//
// The message file comes from the authentication server: a section with an unknown flag token is dropped
// with a log line, texts are cut to ACT_MOTD_TEXT_MAX, and body links that are empty or longer than
// ACT_MOTD_URL_MAX are refused with a log line, never opened.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// The panel ("Motd", child 4 of the login frame).
u32 ActMotdProc(const FrameMsg* msg, uptr value, uptr out);
// One entry of the list; create parameter: const ActMotdEntryRecord*.
u32 ActMotdEntryProc(const FrameMsg* msg, uptr value, uptr out);

struct ActMotdEntryRecord {
    const char16_t* headerLiteral;
    const char16_t* bodyLiteral;
    u32 headerText;  // 100267: the literal
    u32 bodyText;
    u32 first;  // starts expanded
};

enum : u32 {
    ACT_MOTD_CHILD_ANNOUNCE = 0,
    ACT_MOTD_CHILD_LIST = 1,
    ACT_MOTD_ENTRY_BUTTON = 0,
    ACT_MOTD_ENTRY_HEADER = 1,
    ACT_MOTD_ENTRY_BODY = 2,
};
inline constexpr u32 ACT_MOTD_ANNOUNCE_TEXT = 33250;
inline constexpr u32 ACT_MOTD_LITERAL_TEXT = 8;  // shows its string argument
inline constexpr u32 ACT_MOTD_TOKEN_MAX = 256;   // longer runs split into tokens of this length
inline constexpr u32 ACT_MOTD_URL_MAX = 256;
inline constexpr u32 ACT_MOTD_TEXT_MAX = 4096;  // header and body literals are cut here
inline constexpr float ACT_MOTD_WIDTH = 310;
inline constexpr float ACT_MOTD_FADE_SECONDS = 0.25f;
inline constexpr u32 ACT_MOTD_CALENDAR_ROWS = 14;

// Reads the message file at `path` and hands each section the viewer's mask shows to `take` (header and
// body literals, cut to ACT_MOTD_TEXT_MAX, valid during the call), in file order; returns their count.
using ActMotdSectionProc = void (*)(void* user, const char16_t* header, const char16_t* body);
u32 ActMotdReadSections(const char16_t* path, u32 mask, void* user, ActMotdSectionProc take);
// Flag tokens: one bit each; false (after a level-2 line) for an unknown token. An empty value gives 0.
bool ActMotdParseFlags(const char16_t* value, u32* out);
// (1 << text language) | (0x10000 << region); a region outside 0..15 (-1 among them) adds no region
// bit, a language outside 0..15 no language bit.
u32 ActMotdViewerMask(u32 language, i32 region);
bool ActMotdShows(u32 exact, u32 partial, u32 mask);
// The calendar rows whose window holds `now` (seconds since 2001-01-01, UTC), in table order.
u32 ActMotdCalendarRows(u32 now, u32 rows[ACT_MOTD_CALENDAR_ROWS]);
void ActMotdCalendarTexts(u32 row, u32 texts[2]);
// The header and body texts of both rotations at `minutes` since 2001-01-01.
void ActMotdRotationTexts(u32 minutes, u32 a[2], u32 b[2]);
// An entry's places for the measured header and body heights (y upward from the entry's bottom):
// body (20, 10) when expanded, header at x 20, the 16 x 16 button at x 0.
struct ActMotdLayout {
    float bodyY;
    float headerY;
    float buttonY;
    float height;  // what the entry measures
};
ActMotdLayout ActMotdComputeLayout(bool expanded, float headerHeight, float bodyHeight);
// Whether a body link's address may be opened: 1 to ACT_MOTD_URL_MAX characters.
bool ActMotdUrlAccepted(const char16_t* address);
// Whether an entry frame is expanded.
bool ActMotdEntryIsExpanded(u32 entry);
