// UI message ids broadcast by the client modules of agents, account and characters, each with its
// one name. Arguments are given where each id is broadcast.
#pragma once
#include "Base/rtl/Types.h"

// The account module and its template store.
enum : u32 {
    UI_MSG_ACCOUNT_FEATURE = 0x10000001,         // {feature, total, used}
    UI_MSG_TEMPLATE_ADDED = 0x10000002,          // the template id itself
    UI_MSG_TEMPLATE_REMOVED = 0x10000003,        // the template id itself
    UI_MSG_TEMPLATES_LOADED = 0x10000004,        // the kind itself
    UI_MSG_TEMPLATE_CHANGED = 0x10000005,        // the template id itself
    UI_MSG_HERO_UNLOCK_REMOVED = 0x100000A4,     // {hero}
    UI_MSG_PVP_UNLOCK_REMOVED = 0x100000A5,      // {upgrade}
    UI_MSG_SKILL_UNLOCK_REMOVED = 0x100000A6,    // {skill}
    UI_MSG_HERO_UNLOCKED = 0x100000BB,           // {hero, value, model value A, model value B}
    UI_MSG_HERO_UNLOCKS_REPLACED = 0x100000BC,   // no argument
    UI_MSG_PVP_UNLOCKED = 0x100000BD,            // {upgrade, name, description, constant word}
    UI_MSG_SKILL_UNLOCKED = 0x100000C0,          // {skill, 0}
    UI_MSG_SKILL_UNLOCKS_REPLACED = 0x100000C1,  // no argument
    UI_MSG_ACCOUNT_TEXT = 0x100000C3,            // the text
    UI_MSG_PVP_UNLOCKS_REPLACED = 0x100000F9,    // no argument
    UI_MSG_ACCOUNT_TIMER_REMOVED = 0x10000142,   // {timer}
    UI_MSG_ACCOUNT_TIMER_STARTED = 0x10000143,   // {timer, first seconds, seconds to the second end, second end}
    UI_MSG_ACCOUNT_TIMER_WARNING = 0x10000144,   // {timer, seconds left, 0}
};

enum : u32 {
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,  // no argument
    UI_MSG_CONTROLLED_PLAYER = 0x10000021,     // the player number
    UI_MSG_PROFESSION_BITS = 0x1000004D,       // {agent, bits}
    UI_MSG_PROFESSIONS = 0x1000004E,           // {agent, primary, secondary}
    UI_MSG_CONTROLLED_STOPPED = 0x1000004F,    // no argument

    UI_MSG_ATTRIBUTE_HIDDEN = 0x1000002D,       // {agent, attribute}
    UI_MSG_ATTRIBUTE_POINTS = 0x1000002E,       // {agent, unspent points}
    UI_MSG_ATTRIBUTE_POINT_TOTAL = 0x1000002F,  // {agent, point total}
    UI_MSG_ATTRIBUTE_CHANGED = 0x10000030,      // CharCliAttribChangedMsg

    UI_MSG_SKILL_COPY_ADDED = 0x10000051,          // {skill, copy index, -1}
    UI_MSG_SKILL_SIGNAL = 0x10000053,              // no argument
    UI_MSG_SKILL_LEARNED = 0x10000054,             // the skill id
    UI_MSG_SKILLBAR_CHARGE_GAINED = 0x10000058,    // {agent, f32 25.0}
    UI_MSG_SKILLBAR_CHARGES_CHANGED = 0x10000059,  // {agent}
    UI_MSG_SKILLBAR_SLOT_FLAG = 0x1000005A,        // {agent, slot, new bit}
    UI_MSG_SKILL_PENDING_CHANGED = 0x1000005B,     // {agent, skill, copy index, 1 added / 0 removed}
    UI_MSG_SKILLBAR_ACTIVE_SLOT = 0x1000005C,      // {agent, skill, copy index, 1 started / 0 stopped}
    UI_MSG_SKILL_RECHARGE = 0x1000005D,            // {agent, skill, copy index, f32 full s, f32 remaining s}
    UI_MSG_SKILLBAR_CHANGED = 0x1000005E,          // {agent}
    UI_MSG_KNOWN_SKILLS_REPLACED = 0x1000005F,     // no argument
    UI_MSG_SKILL_COPY_REMOVED = 0x10000060,        // {skill, copy index}
    UI_MSG_SKILL_PREFS_SET = 0x10000061,           // the value
};

// Buffs, pets, heroes, morale, the observer and player links.
enum : u32 {
    UI_MSG_HERO_ACTIVATED = 0x10000038,      // the new CharCliHero
    UI_MSG_HERO_ADDED = 0x10000039,          // the new CharCliHeroData
    UI_MSG_HERO_AI_MODE = 0x1000003A,        // the CharCliHero
    UI_MSG_HERO_DEACTIVATED = 0x1000003B,    // a copy of the removed CharCliHero
    UI_MSG_HERO_DISABLED = 0x1000003C,       // the CharCliHeroData
    UI_MSG_HERO_ENABLED = 0x1000003D,        // the CharCliHeroData
    UI_MSG_HERO_MODEL_CHANGED = 0x1000003E,  // the CharCliHeroData
    UI_MSG_HERO_TARGET = 0x1000003F,         // the CharCliHero
    UI_MSG_MORALE = 0x10000047,              // {agent, value}
    UI_MSG_PLAYER_LINK_CHANGED = 0x10000048, // the player number
    UI_MSG_PET_ADDED = 0x10000049,           // {pet agent, AI mode}
    UI_MSG_PET_REMOVED = 0x1000004A,         // the pet agent
    UI_MSG_PET_AI_MODE = 0x1000004B,         // {agent, mode}
    UI_MSG_PET_TARGET = 0x1000004C,          // {agent, target agent}
    UI_MSG_BUFF_ADDED = 0x10000055,          // CharCliBuffAddedMsg
    UI_MSG_BUFF_EXTENDED = 0x10000056,       // {buff id, value, duration}
    UI_MSG_BUFF_REMOVED = 0x10000057,        // the buff id
    UI_MSG_BUFF_SOURCE_ADDED = 0x10000062,   // CharCliBuffSourceAddedMsg
    UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063, // {source agent, buff id}
    UI_MSG_HERO_MOVE_POINT = 0x1000009D,     // {agent, f32 x, f32 y, plane, 0}
    UI_MSG_PET_NAME_CHANGED = 0x100000AA,    // the pet agent
    UI_MSG_OBSERVER_TEAMS = 0x1000010B,      // CharCliObserverTeamsMsg
    UI_MSG_ANNOUNCEMENT = 0x10000028,           // the coded text, or 0 when absent
    UI_MSG_PLAYER_RECORD_CREATED = 0x1000002A,  // the CharCliInfo record
    UI_MSG_PLAYER_RECORD_NAME = 0x1000002B,     // the CharCliInfo record
    UI_MSG_PLAYER_RECORD_VALUES = 0x1000002C,   // the CharCliInfo record
    UI_MSG_PARTY_VALUE = 0x10000035,            // {value}
    UI_MSG_STAT_CHANGED = 0x10000066,           // the stat index
    UI_MSG_STAT_COUNTER_1 = 0x10000067,         // no argument
    UI_MSG_STAT_COUNTER_3 = 0x10000068,         // no argument
    UI_MSG_STAT_COUNTER_11 = 0x10000069,        // no argument
    UI_MSG_STAT_COUNTER_5 = 0x1000006A,         // no argument
    UI_MSG_VISIBILITY_FLAGS = 0x1000006B,       // {mask, new word}
    UI_MSG_EFFECT_VALUES = 0x1000006C,          // {a, b}
    UI_MSG_AGENT_NAME = 0x1000001E,             // CharCliAgentNameMsg
    UI_MSG_AGENT_SET_ADDED = 0x10000036,        // {agent}
    UI_MSG_AGENT_SET_REMOVED = 0x10000037,      // {agent}
    UI_MSG_PLAYER_VALUE = 0x10000064,           // {player, value}
    UI_MSG_TITLE_CHANGED = 0x10000065,          // the title index
    UI_MSG_PROGRESS_ITEM = 0x100000BF,          // {item, value}
    UI_MSG_PROGRESS_SETS = 0x100000C4,          // no argument
    UI_MSG_PROGRESS_REWARD = 0x10000152,        // CharCliRewardMsg
    UI_MSG_QUEST_UPDATED = 0x10000147,          // CharCliQuestMsg
    UI_MSG_QUEST_DETAILS = 0x10000148,          // CharCliQuestMsg
    UI_MSG_ACTIVE_QUEST_CLEARED = 0x10000149,   // no argument
    UI_MSG_QUEST_MARKER = 0x1000014A,           // CharCliQuestMsg
    UI_MSG_QUEST_REMOVED = 0x1000014B,          // {id}
    UI_MSG_QUEST_ACTIVE = 0x1000014C,           // CharCliQuestMsg
    UI_MSG_QUEST_MARKER_SET = 0x1000014D,       // CharCliQuestMsg
    UI_MSG_QUEST_REWARD = 0x1000014E,           // CharCliRewardMsg
    UI_MSG_REWARD_SHOWN = 0x1000014F,           // CharCliRewardMsg
    UI_MSG_LOCATION_REWARD = 0x10000151,        // CharCliRewardMsg with both extra words
    UI_MSG_QUEST_ENTRY_ADDED = 0x10000153,      // CharCliQuestEntryMsg
    UI_MSG_QUEST_ENTRY_FLAGGED = 0x10000154,    // {id}
    UI_MSG_QUEST_ENTRY_TEXT = 0x10000155,       // {id}
};

// Agent appearance and equipment.
enum : u32 {
    UI_MSG_CONTROLLED_APPEARANCE = 0x10000007,  // the agent id itself (views broadcast it on creation too)
    UI_MSG_AGENT_VALUE = 0x10000025,            // {agent, value}
    UI_MSG_BUNDLE_TAKEN = 0x10000031,           // {agent, item}
    UI_MSG_BUNDLE_DROPPED = 0x10000032,         // {agent}
};

// The character module's server texts, dialogs and vendors, map signals and other notices.
enum : u32 {
    UI_MSG_CHAT_LINE = 0x1000007E,                 // CharCliChatLineMsg
    UI_MSG_CHAT_AGENT_LINE = 0x1000007F,           // CharCliChatAgentLineMsg
    UI_MSG_CHAT_NAMED_LINE = 0x10000080,           // CharCliChatNamedLineMsg
    UI_MSG_CHAT_PLAYER_LINE = 0x10000081,          // CharCliChatPlayerLineMsg
    UI_MSG_AGENT_DIALOG_TEXT = 0x100000A3,         // CharCliDialogTextMsg (source 1 here, 0 gadgets)
    UI_MSG_SERVER_TEXT = 0x10000029,               // CharCliServerTextMsg
    UI_MSG_TIMED_MESSAGE = 0x100000DE,             // CharCliTimedMsg
    UI_MSG_TIMED_MESSAGE_END = 0x100000DF,         // {id}
    UI_MSG_AGENT_SPEECH = 0x1000000C,              // CharCliSpeechMsg
    UI_MSG_AGENT_TEXT = 0x10000017,                // CharCliAgentTextMsg
    UI_MSG_TEXT_PAIR = 0x10000156,                 // CharCliTextPairMsg
    UI_MSG_NAMED_NOTICE = 0x1000006D,              // CharCliNamedNoticeMsg
    UI_MSG_NPC_INTERACT = 0x100000A0,              // CharCliNpcInteractMsg
    UI_MSG_GADGET_TEXT = 0x100000A1,               // GdCliTextMsg
    UI_MSG_SKILL_OFFER = 0x100000A2,               // {agent, skill, known}
    UI_MSG_OPEN_STORAGE = 0x10000040,              // {agent, flags & 1, flags & 2}
    UI_MSG_OPEN_TOURNAMENT = 0x10000041,           // {agent}
    UI_MSG_OPEN_FEAT_BOARD = 0x10000042,           // {agent, flags}
    UI_MSG_OPEN_HAIR_STYLE = 0x10000043,           // no argument
    UI_MSG_OPEN_MERCENARY_ROSTER = 0x10000044,     // no argument
    UI_MSG_OPEN_KIND_5 = 0x10000045,               // no argument
    UI_MSG_VENDOR_ITEMS = 0x100000B4,              // CharCliListMsg (30-word records)
    UI_MSG_VENDOR_LIST = 0x100000B5,               // CharCliListMsg
    UI_MSG_VENDOR_LIST_PAIR = 0x100000B6,          // CharCliListPairMsg
    UI_MSG_VENDOR_LISTS = 0x100000B7,              // CharCliListsMsg
    UI_MSG_PENDING_LISTS = 0x10000052,             // CharCliPendingListsMsg
    UI_MSG_RECORD_LIST = 0x10000150,               // CharCliRecordListMsg
    UI_MSG_VENDOR_DIALOG = 0x100000B2,             // CharCliVendorDialogMsg
    UI_MSG_VENDOR_VALUE = 0x100000B3,              // {a, b}
    UI_MSG_VENDOR_RESULT = 0x100000B8,             // {a}
    UI_MSG_VENDOR_UNLOCK = 0x100000B9,             // {15, a, b}
    UI_MSG_VENDOR_QUOTE = 0x100000BA,              // {a, b}
    UI_MSG_EXPLORED_CHANGED = 0x1000008D,          // no argument
    UI_MSG_MARKER_CHANGED = 0x1000008E,            // the marker index
    UI_MSG_COMPASS_DRAWING = 0x1000009B,           // CharCliCompassDrawingMsg
    UI_MSG_COMPASS_PING = 0x1000009C,              // {x, y, b} (x and y signed)
    UI_MSG_VIEW_POINT = 0x1000009E,                // {x, y, plane, 0}
    UI_MSG_PAIR_69 = 0x10000070,                   // {a, b}
    UI_MSG_AGENT_PAIR = 0x10000072,                // {amplitude, duration, agent}: the shake record
    UI_MSG_POINT_PAIR = 0x10000073,                // {a, b, x, y, plane, 0}
    UI_MSG_SCALED_VALUE = 0x10000034,              // {b, a * 0.2f}
    UI_MSG_AGENT_VALUE_LISTED = 0x10000046,        // {agent, value}
    UI_MSG_TEXT_LIST_ADDED = 0x10000145,           // CharCliTextListMsg
    UI_MSG_TEXT_LIST_CLEARED = 0x10000146,         // no argument
    UI_MSG_SCORE_LIST = 0x10000157,                // no argument
    UI_MSG_SCORE_VALUE = 0x10000158,               // {the score container's current value}
};
