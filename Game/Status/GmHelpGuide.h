// The help guide: the in-game window "HelpGuide" of links into the knowledge base, grouped by what
// concerns the player now (quests, own character, recently seen skills, recently visited maps,
// guilds, fixed links), over a search field that opens the knowledge base's search page.
//
// Two recent lists feed it for the whole session: maps (at most 5) and skills (at most 18), newest
// first. They are made and freed with the in-game contexts and emptied on an account change. Map and
// skill ids come from server data: ids out of range are logged and ignored, never trusted.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmHelpGuideProc(const FrameMsg* msg, uptr value, uptr out);
// The scrolling view's content: the fixed-links list and the topics list with their headings.
u32 GmHelpGuideContentProc(const FrameMsg* msg, uptr value, uptr out);
// One group of links; created from a GmHelpGroupRecord.
u32 GmHelpEntryGroupProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 GM_HELP_RECENT_MAPS = 5;
inline constexpr u32 GM_HELP_RECENT_SKILLS = 18;
inline constexpr u32 GM_HELP_MAP_LAST = 876;
inline constexpr u32 GM_HELP_SKILL_LAST = 3409;
inline constexpr u32 GM_HELP_NO_MAP = 877;
// Broadcast (no argument) when a recent list changed.
inline constexpr u32 GM_UI_RECENT_MAPS = 0x10000192;
inline constexpr u32 GM_UI_RECENT_SKILLS = 0x10000193;

// Made and freed with the in-game contexts; a second create keeps the first lists.
void GmHelpGuideCreateLists();
void GmHelpGuideDestroyLists();
// Empties both lists (an account change).
void GmHelpGuideReset();
// The game view notes each map it is built for (instance flag 0 outpost or town, 1 combat).
void GmHelpGuideNoteMap(u32 mapId, u32 instanceFlag);
// The monitors note each skill that shows up in them.
void GmHelpGuideNoteSkill(u32 skillId);

struct GmHelpRecentMap {
    u32 mapId;
    u32 flag;
    bool operator==(const GmHelpRecentMap&) const = default;
};
// Newest first; the count written, 0 without lists.
u32 GmHelpGuideGetRecentMaps(GmHelpRecentMap* out, u32 capacity);
u32 GmHelpGuideGetRecentSkills(u32* out, u32 capacity);

// ---- Window --------------------------------------------------------------------------------------
enum : u32 {
    GM_HELP_CHILD_SEARCH = 0,
    GM_HELP_CHILD_FIELD = 1,
    GM_HELP_CHILD_DIVIDER = 2,
    GM_HELP_CHILD_VIEW = 3,
};
inline constexpr u32 GM_HELP_SEARCH_TEXT = 70138;
inline constexpr u32 GM_HELP_SEARCH_LINK = 20;
inline constexpr float GM_HELP_SEARCH_MIN_WIDTH = 100;

// ---- Content and groups --------------------------------------------------------------------------
enum : u32 {
    GM_HELP_CONTENT_FIXED = 0,
    GM_HELP_CONTENT_TOPICS = 1,
    GM_HELP_CONTENT_FIXED_HEADING = 2,
    GM_HELP_CONTENT_TOPICS_HEADING = 3,
};
enum : u32 {
    GM_HELP_GROUP_QUESTS = 0,
    GM_HELP_GROUP_GUILDS = 1,
    GM_HELP_GROUP_MAPS = 2,
    GM_HELP_GROUP_SKILLS = 3,
    GM_HELP_GROUP_CHARACTER = 4,
    GM_HELP_GROUP_FIXED = 5,
    GM_HELP_GROUP_KINDS = 6,
};
enum : u32 {
    GM_HELP_GROUP_HEADER = 0,
    GM_HELP_GROUP_LIST = 1,
};
struct GmHelpGroupRecord {
    u32 kind;
};
// Group message: out u32*, 1 when the group counts any entry.
inline constexpr u32 GM_HELP_GROUP_HAS_ENTRIES = 64;
// Tests: out u32*, the counted entries.
inline constexpr u32 GM_HELP_GROUP_GET_COUNT = 65;
// With this frame style a group has its header.
inline constexpr u32 GM_HELP_GROUP_STYLE_HEADER = 0x400;
// At most this many recent skills in the skills group.
inline constexpr u32 GM_HELP_SKILL_ENTRIES = 10;
inline constexpr u32 GM_HELP_TITLES[GM_HELP_GROUP_KINDS] = {69095, 70159, 70160, 70161, 70162, 69096};

// Tests: whether group kind k is open now (the bits live while the group procedure is registered).
bool GmHelpGuideIsGroupOpen(u32 kind);
// Tests: a group's counted entries.
u32 GmHelpGroupCountOf(u32 group);
// The guild names of a fill, each once in the order they come: null and empty names are skipped (the
// link control refuses them), the others compare exactly. The names stay the caller's.
void GmHelpGuideUniqueNames(const char16_t* const* names, u32 count, Array<const char16_t*>* out);
// The map-type text of a map kind and instance flag; 0 when the table has none.
u32 GmHelpMapTypeText(u32 mapKind, u32 flag);
