// The chat notices about active heroes that the game view posts when it is built (for every active
// hero) and when a hero is activated: unspent attribute points and, in a combat instance at
// creation, an empty skill bar or no weapon; and one map note for hero 16.
#pragma once
#include "Base/rtl/Types.h"

struct CharCliHero;

constexpr u32 GM_HERO_NOTICE_TEXT = 1643;  // {name, notice}
constexpr u32 GM_HERO_NOTICE_CHANNEL = 11;
constexpr u32 GM_HERO_NOTICE_POINTS = 56362;
constexpr u32 GM_HERO_NOTICE_EMPTY_BAR = 56560;
constexpr u32 GM_HERO_NOTICE_NO_WEAPON = 56561;
constexpr u32 GM_HERO_NOTICE_MAP = 82876;  // with text 82779, no name, channel 10
constexpr u32 GM_HERO_NOTICE_MAP_ARG = 82779;
constexpr u32 GM_HERO_NOTICE_MAP_CHANNEL = 10;
constexpr u32 GM_HERO_NOTICE_MAP_HERO = 16;
constexpr u32 GM_HERO_NOTICE_MAP_FLAG = 0x40000;
constexpr u32 GM_HERO_ACTION_ATTRIBUTES = 143;
constexpr u32 GM_HERO_ACTION_INVENTORY = 139;

// What the notices depend on.
struct GmHeroFacts {
    u32 heroId;
    u32 freePoints, totalPoints;
    bool combat;        // a combat instance
    bool barEmpty;      // all eight skill bar slots empty
    bool hasWeapon;     // an item in equipment slot 0
    u32 mapFlags;
};
struct GmHeroNotice {
    u32 channel;
    u32 notice;     // the notice's text id
    u32 number;     // the free points of GM_HERO_NOTICE_POINTS
    u32 keyAction;  // the action whose key the notice names; 0 none
};
// The notices in posting order; returns their count (at most 4).
u32 GmViewHeroNoticeList(const GmHeroFacts& facts, bool atCreation, GmHeroNotice* out4);
// Posts the notices of an active hero to chat.
void GmViewHeroNotices(const CharCliHero& hero, bool atCreation);
