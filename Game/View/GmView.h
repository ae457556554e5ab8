// The game view: the frame that shows the world while the player is in a map, the parent of the HUD,
// of the in-game windows and of the labels over agents. One view at a time; its state is reset each
// time one is created.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// ---- Children ----------------------------------------------------------------------------------------
enum : u32 {
    GMVIEW_CHILD_CINEMATIC = 1,
    GMVIEW_CHILD_ERROR_LINE = 4,
    GMVIEW_CHILD_OTHER = 6,
    GMVIEW_CHILD_PERF = 7,
    GMVIEW_CHILD_FLASH = 9,
    GMVIEW_CHILD_BUNDLE = 11,
    GMVIEW_CHILD_CHAT = 12,
    GMVIEW_CHILD_COMPASS = 13,
    GMVIEW_CHILD_DAMAGE_MONITOR = 14,
    GMVIEW_CHILD_EFFECTS = 74,
    GMVIEW_CHILD_DISTRICT = 75,
    GMVIEW_CHILD_DNSTAT = 76,
    GMVIEW_CHILD_LEVEL_PROGRESS = 78,
    GMVIEW_CHILD_CONFIRM_FIRST = 79,  // item action confirmations 79..82, kinds 2..5
    GMVIEW_CHILD_MISSION_PROGRESS = 83,
    GMVIEW_CHILD_MISSION_STATUS = 84,
    GMVIEW_CHILD_OBSERVE_AUTO = 85,
    GMVIEW_CHILD_STOP_OBSERVING = 86,
    GMVIEW_CHILD_OBSERVED_PARTIES = 87,
    GMVIEW_CHILD_PARTY = 88,
    GMVIEW_CHILD_DESTROY_CONFIRM = 90,
    GMVIEW_CHILD_NPC_DIALOGUE1 = 91,
    GMVIEW_CHILD_NPC_DIALOGUE2 = 92,
    GMVIEW_CHILD_BLURB = 93,
    GMVIEW_CHILD_HINT = 94,
    GMVIEW_CHILD_NOTIFY_TEXT = 95,
    GMVIEW_CHILD_SALVAGE = 97,
    GMVIEW_CHILD_SALVAGE_SECOND = 98,
    GMVIEW_CHILD_SCORE_SUMMARY = 99,
    GMVIEW_CHILD_SKILL_BAR = 100,
    GMVIEW_CHILD_SKILL_MONITOR = 101,
    GMVIEW_CHILD_SKILL_UPKEEP = 102,
    GMVIEW_CHILD_SKILL_WARMUP = 103,
    GMVIEW_CHILD_GOLD_DROP = 104,
    GMVIEW_CHILD_ITEM_DROP = 105,
    GMVIEW_CHILD_ITEM_SPLIT = 106,
    GMVIEW_CHILD_STAT_ENERGY = 107,
    GMVIEW_CHILD_STAT_HEALTH = 108,
    GMVIEW_CHILD_START_MENU = 109,
    GMVIEW_CHILD_TARGET = 110,
    GMVIEW_CHILD_TRADE_BUTTON = 111,
    GMVIEW_CHILD_WEAPON_BAR = 112,
    GMVIEW_CHILD_WORLD_MAP = 132,
    GMVIEW_CHILD_EXTRA_PARTY = 133,
};
// Children with an allow mask: 0..132.
inline constexpr u32 GMVIEW_ALLOW_COUNT = 133;
// Reasons that refuse a child.
enum : u32 {
    GMVIEW_REFUSE_OWN = 0,        // the view's own rules
    GMVIEW_REFUSE_CINEMATIC = 1,  // a cinematic runs
    GMVIEW_REFUSE_WORLD_MAP = 2,  // the world map covers the view
    GMVIEW_REFUSE_PLACEMENT = 3,  // the HUD placement is not marked shown
    GMVIEW_REFUSE_COUNT = 4,
};
// Bases of the children that follow an agent.
enum : u32 {
    GMVIEW_AGENT_FLOATER = 0x1000000,
    GMVIEW_AGENT_BUBBLE = 0x2000000,
    GMVIEW_AGENT_NAME = 0x3000000,
    GMVIEW_AGENT_PARTY = 0x4000000,
};

// ---- Flags -------------------------------------------------------------------------------------------
enum : u32 {
    GMVIEW_HOVER_PENDING = 0x1,
    GMVIEW_HOVER_HELD = 0x2,
    GMVIEW_MATCH_OFFERED = 0x10,
    GMVIEW_CINEMATIC = 0x20,
    GMVIEW_GUILD_HALL_WAIT = 0x40,
    GMVIEW_NO_ATTACK_HINT = 0x80,
    GMVIEW_MOUSE_OVER = 0x100,
    GMVIEW_MOUSE_DRAG = 0x200,
    GMVIEW_NO_CLICK_WALK = 0x400,
    GMVIEW_POSTPROC_MODELS = 0x800,
    GMVIEW_POSTPROC_CLEAR = 0x1000,
    GMVIEW_CINEMATIC_PENDING = 0x40000,
    GMVIEW_WORLD_MAP_OPEN = 0x80000,
};

// ---- Interfaces --------------------------------------------------------------------------------------
// The view's frame procedure; creation parameter: a flag word whose bit 0 means "for a cinematic".
u32 GmViewProc(const FrameMsg* msg, uptr value, uptr out);
// The view's frame, 0 when none.
u32 GmViewGetFrame();
u32 GmViewGetFlags();
// Applies a camera to the view: the look-at on view stack 1 and the perspective (far 48000).
void GmViewSetCamera(u32 view, const float* position3, const float* target3, float fov);
// The child id of a child following an agent; 0 (logged) when the sum would leave the base's range.
u32 GmViewAgentChildId(u32 base, u32 agent);
bool GmViewIsChildAllowed(u32 child);
bool GmViewIsChildAllowedFor(u32 child, u32 reason);
// Sets or clears reason's refusal of child and shows the child while no reason refuses it.
void GmViewAllowChild(u32 view, u32 child, bool allowed, u32 reason);
// Blocks (or lifts) the HUD for reason 1 (children 10..132) or 2 (11..130).
void GmViewSetHudBlocked(u32 reason, bool blocked);
void GmViewToggleWorldMap(u32 view);
// Drops a single item of the player's, asking first when a trade runs or ran within a minute.
void GmViewDropItem(u32 view, u32 item);
void GmViewClickWorld(u32 view, const FrameMouseMsg& mouse);
void GmViewUpdateCursor(u32 view);
void GmViewCreatePartyLabels(u32 view);
// The party label's record for a player whose record word is `word`.
struct AtPartyRecord GmViewPartyRecord(u32 player, u32 word);
void GmViewCreateChildren(u32 view);

// ---- Keys ------------------------------------------------------------------------------------------------
// Registers the control actions the view handles (flags 4), the developer keys when the map has the
// developer flag, and the fly keys while the fly camera is on.
void GmViewRegisterKeys(u32 view);
void GmViewRegisterDevKeys(u32 view);
// Frame messages 24 and 26 with their key record.
void GmViewKeyDown(u32 view, const FrameKeyMsg& key, u32* handled);
void GmViewKeyUp(u32 view, const FrameKeyMsg& key, u32* handled);

// ---- Agents and core actions ------------------------------------------------------------------------
// A click on an agent (player 0: the agent's own): selects it and tells the server of clicks on the
// own or, while dead, the party's characters.
void GmViewClickAgent(u32 view, u32 agent, u32 player);
// Click flags: 0x2 from the world, 0x1 with the world click's mouse flag.
void GmViewInteract(u32 view, u32 agent, bool talk, u32 clickFlags);
// Core actions 0 attack, 1 go to or talk, 2 and 3 and 5 interact, 4 trade; 6 none.
u32 GmCoreActionDefault(u32 agent);
u32 GmCoreActionOffered(u32 agent);  // bit n: core action n
void GmCoreActionRun(u32 action, u32 agent, bool noCall);
struct GmCoreActionItem {
    u32 code;  // 24 + core action, 3 the call to the party, 31 nothing applies
    u32 text;
    bool enabled;
};
// The action menu of an agent in its order; at most 8 items.
u32 GmCoreActionMenu(u32 agent, GmCoreActionItem* out, u32 capacity);
void GmCoreActionChoose(u32 agent, u32 code);
// The action control: child 0 of an agent status control; messages 64 agent, 65 name, 66 and 67 the
// other subjects.
u32 GmCoreActionProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmViewHoveredAgent();

// The trade module's record: the partner arrives as its agent.
struct GmViewTradeOffer {
    u32 prompt;  // 1: the partner asks
    u32 agent;
};
struct GmViewSalvageRecord {
    u32 word0;
    u32 item;
    u32 words[3];
};
struct GmViewPlacement {
    u32 item;
    u32 bag;
    u32 slot;  // 255: any
    u32 split;
};
void GmViewOpenTrade(u32 view, const GmViewTradeOffer& offer);
void GmViewRequestTrade(u32 view, u32 agent);
// kit2: the salvage kit pair the item module last reported.
void GmViewSalvage(u32 view, const GmViewSalvageRecord& record, const u32* kit2);
void GmViewPlaceItem(u32 view, const GmViewPlacement& placement);

// ---- UI messages ------------------------------------------------------------------------------------
// A UI message (code from 0x10000000); true when the view answers it.
bool GmViewOnUiMessage(u32 view, u32 code, uptr value, uptr out);
// The error line: child 4 in the chat's colour, fading after 1.5 s.
void GmViewShowErrorLine(u32 view, const char16_t* text);
// Variants 0, 1, 2 of the unlock pop-up (child 268).
void GmViewOpenUnlockPopup(u32 view, u32 variant, u32 value);
struct GmViewMerchant {
    u32 kind;
    u32 agent;
    u32 word2;
    u32 replace;
};
void GmViewOpenVendor(u32 view, const GmViewMerchant& merchant);

// The UI messages the view subscribes to (playing or observing).
u32 GmViewSubscriptions(bool observing, const u32** out);

// Tests of other modules that make a game view without the client modules: the view then reads an
// outpost with nothing in it and draws nothing (on), or the modules again (off).
void GmViewSetQuietForTest(bool on);
// Benchmarks: takes a plain frame as the view (state reset, no children made) or lets it go.
void GmViewAttachForBench(u32 frame);
