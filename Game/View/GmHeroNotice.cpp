// Chat notices about active heroes.
#include "Game/View/GmHeroNotice.h"

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstKey.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

namespace {

// Turns the state of one active hero into chat lines in two stages. GmViewHeroNotices gathers the
// facts from the client modules, GmViewHeroNoticeList picks the notices from those facts alone,
// and the first then builds and posts the texts. The choice touches no client state, so its rules
// can be exercised with made-up facts.
constexpr u32 GM_HN_BAR_SLOTS = 8;

const TextWord* GmHnKeyName(u32 action) {
    u32 cursor = 0, key = 0;
    // When no key is found for the action, the action number itself goes into the name lookup.
    if (FrameFindKeyForAction(action, &cursor, &key)) return ConstKeyGetName(key);
    return ConstKeyGetName(action);
}

}  // namespace

u32 GmViewHeroNoticeList(const GmHeroFacts& f, bool atCreation, GmHeroNotice* out) {
    ASSERT(out);
    u32 n = 0;
    // Needs at least 10 free points and more than half of the total: 12 of 20 passes (24 > 20), 10
    // of 20 does not. The doubling is done in 64 bits so that it cannot wrap.
    if (f.freePoints > 9 && u64(f.freePoints) * 2 > f.totalPoints)
        out[n++] = {GM_HERO_NOTICE_CHANNEL, GM_HERO_NOTICE_POINTS, f.freePoints, GM_HERO_ACTION_ATTRIBUTES};
    if (atCreation && f.combat && f.barEmpty)
        out[n++] = {GM_HERO_NOTICE_CHANNEL, GM_HERO_NOTICE_EMPTY_BAR, 0, GM_HERO_ACTION_ATTRIBUTES};
    if (atCreation && f.combat && !f.hasWeapon)
        out[n++] = {GM_HERO_NOTICE_CHANNEL, GM_HERO_NOTICE_NO_WEAPON, 0, GM_HERO_ACTION_INVENTORY};
    if (f.heroId == GM_HERO_NOTICE_MAP_HERO && (f.mapFlags & GM_HERO_NOTICE_MAP_FLAG))
        out[n++] = {GM_HERO_NOTICE_MAP_CHANNEL, GM_HERO_NOTICE_MAP, 0, 0};
    return n;
}

void GmViewHeroNotices(const CharCliHero& hero, bool atCreation) {
    GmHeroFacts f{};
    f.heroId = hero.heroId;
    f.freePoints = CharCliGetAttributePointsFree(hero.agentId);
    f.totalPoints = CharCliGetAttributePointsTotal(hero.agentId);
    f.combat = MsCliGetInstanceType() != 0;
    f.barEmpty = true;
    for (u32 slot = 0; slot < GM_HN_BAR_SLOTS; ++slot) {
        // Zeroed for each slot, so a call that writes nothing counts as an empty slot.
        u32 skill = 0, copy = 0;
        CharCliGetSkillbarSlot(hero.agentId, slot, &skill, &copy);
        if (skill) f.barEmpty = false;
    }
    u32 active = 0;
    f.hasWeapon = ItemCliGetEquippedItem(hero.inventoryId, 0, &active) != 0;
    const ConstMission* row = ConstMissionFind(MsCliGetMapId());
    f.mapFlags = row ? row->flags : 0;
    // Room for four is enough, since each of the four rules adds at most one notice.
    GmHeroNotice notices[4];
    const u32 count = GmViewHeroNoticeList(f, atCreation, notices);
    if (!count) return;
    // The pool's name when it has one, else the character module's agent name.
    const CharCliHeroData* pool = CharCliHeroFind(hero.heroId);
    const char16_t* poolName = (pool && pool->name[0]) ? pool->name : nullptr;
    for (u32 i = 0; i < count; ++i) {
        const GmHeroNotice& n = notices[i];
        // Handled before the key lookup, because this notice has neither a key action nor a hero
        // name.
        if (n.notice == GM_HERO_NOTICE_MAP) {
            CommCliPostText(n.channel, TextMakeArgs(n.notice, u32(TEXT_ARG_ID1), GM_HERO_NOTICE_MAP_ARG, u32(TEXT_ARG_END)));
            continue;
        }
        const TextWord* key = GmHnKeyName(n.keyAction);
        const TextWord* body =
            n.notice == GM_HERO_NOTICE_POINTS
                ? TextMakeArgs(n.notice, u32(TEXT_ARG_NUM1), n.number, u32(TEXT_ARG_CODED1), key, u32(TEXT_ARG_END))
                : TextMakeArgs(n.notice, u32(TEXT_ARG_CODED1), key, u32(TEXT_ARG_END));
        // The finished body becomes the second argument of the outer text; the first is a plain
        // string from the pool or an already coded agent name, hence the two argument kinds.
        const TextWord* text =
            poolName ? TextMakeArgs(GM_HERO_NOTICE_TEXT, u32(TEXT_ARG_STR1), poolName, u32(TEXT_ARG_CODED2), body,
                                    u32(TEXT_ARG_END))
                     : TextMakeArgs(GM_HERO_NOTICE_TEXT, u32(TEXT_ARG_CODED1), CharCliGetAgentName(hero.agentId),
                                    u32(TEXT_ARG_CODED2), body, u32(TEXT_ARG_END));
        CommCliPostText(n.channel, text);
    }
}
