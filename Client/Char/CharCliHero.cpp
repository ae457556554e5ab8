// The hero container: the pool of the player's heroes (sorted by hero id) and the heroes active in
// the world (sorted by agent id).
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Text/ConstWorld.h"

namespace {

// Both arrays are kept in ascending key order because every lookup here is a binary search, so a
// record may only be inserted at its lower bound. A hero in the world has a record in each array:
// the active record names the hero id, and the pool record carries the agent id.
CharCliHeroes& Heroes() {
    return CharCliGetContext()->m_heroes;
}
const CharServices& Svc() {
    return *CharGetServices();
}

CharCliHero* Active(u32 agent) {
    return CharFindBy(Heroes().active, agent, &CharCliHero::agentId);
}
CharCliHeroData* Pool(u32 heroId) {
    // CharFind compares the first 32-bit word of the record, so heroId has to stay the first
    // member of CharCliHeroData. The active array is keyed on a later word and therefore goes
    // through CharFindBy.
    return CharFind(Heroes().pool, heroId);
}

// Bounded and always terminated.
void CopyName(char16_t* out, const char16_t* name) {
    u32 n = 0;
    // A null name leaves n at 0 and gives an all-zero field. Counting stops one unit short of the
    // field, which keeps the last unit zero.
    if (name)
        while (n + 1 < CHAR_HERO_NAME_UNITS && name[n]) ++n;
    // The whole field is cleared before the copy, so nothing of a longer earlier name remains; the
    // source must not lie inside out.
    std::memset(out, 0, sizeof(char16_t) * CHAR_HERO_NAME_UNITS);
    if (n) std::memcpy(out, name, sizeof(char16_t) * n);
}

// Removes the active record; the pool keeps the hero with agent 0.
void Deactivate(u32 at) {
    CharCliHeroes& h = Heroes();
    // A copy is needed because RemoveAt takes the record out of the array before the broadcast
    // passes it on. By then both arrays already show the hero as inactive.
    const CharCliHero removed = h.active[at];
    CharCliHeroData* data = Pool(removed.heroId);
    ASSERT(data);  // activation requires the pool record, which lives until the reset
    data->agentId = 0;
    h.active.RemoveAt(at);
    CharBroadcast(UI_MSG_HERO_DEACTIVATED, uptr(&removed));
}

struct ItemLook {
    u32 fileId = 0;
    u32 variant = 0;
    u32 dye = 0;
    bool present = false;
};

// An item the server named: unknown ones read as an empty slot.
ItemLook EquippedLook(u32 owner, u32 slot) {
    ItemLook look;
    // The service entries are optional: a missing function, like an item id of 0, ends in the
    // empty look.
    const u32 item = Svc().ItemCliGetEquippedItem ? Svc().ItemCliGetEquippedItem(owner, slot) : 0;
    const u8* info = item && Svc().ItemCliGetItemInfo ? Svc().ItemCliGetItemInfo(item) : nullptr;
    if (!info) return look;
    std::memcpy(&look.fileId, info, 4);
    look.variant = info[5];
    // The dye is a little-endian 16-bit value: bytes 0x34, 0x12 give 0x1234.
    look.dye = u32(info[6]) | u32(info[7]) << 8;
    look.present = true;
    return look;
}

void SetCostumes(CharCliHeroData& d, u32 owner) {
    // Only the ten professions index the costume tables (0 and the unknown 11 would not).
    const u32 primary = CharCliGetProfessionPrimary(CharCliGetControlledAgentId());
    if (primary < 1 || primary > 10) return;
    // The tables count professions from 0, so profession 1 becomes 0 and 10 becomes 9. The
    // profession is that of the controlled agent, not the hero's own.
    const u32 k = primary - 1;
    const u32 flags = CharCliGetVisibilityFlags();
    // The two flags work independently: 0x10 lets equipment slot 7 replace parts 0, 1, 3 and 4,
    // and 0x40 lets slot 8 replace part 2. When the item or its table entry is not found, the
    // parts already in the record stay.
    if (flags & 0x10) {
        const ItemLook look = EquippedLook(owner, 7);
        const u32 costume = look.present ? ConstCostumeFind(look.fileId, k) : 0;
        if (costume) {
            // Words 10, 11, 13, 14 from parts 3, 1, 0, 2.
            static constexpr u32 kSlots[4] = {0, 1, 3, 4};
            static constexpr u32 kParts[4] = {3, 1, 0, 2};
            // The tables are read in pairs: at i = 2, costume part 0 goes to parts[3].
            for (u32 i = 0; i < 4; ++i) {
                d.parts[kSlots[i]] = ConstCostumeGetPart(costume, kParts[i], k) | look.variant << 16;
                d.dyes[kSlots[i]] = look.dye;
            }
        }
    }
    if (flags & 0x40) {
        const ItemLook look = EquippedLook(owner, 8);
        const u32 entry = look.present ? ConstCostumeFindSecond(look.fileId, k) : 0;
        if (entry) {
            d.parts[2] = ConstCostumeGetKey2(entry, k) | look.variant << 16;
            d.dyes[2] = look.dye;
        }
    }
}

}  // namespace

void HeroDataAdd(u32 heroId, u32 level, u32 primary, u32 secondary, u32 modelC, u32 modelD, u32 valueE,
                 u32 disabled, u32 lookSource, const u32* parts5, const u32* dyes5, const char16_t* name) {
    ASSERT(parts5 && dyes5);
    Array<CharCliHeroData>& pool = Heroes().pool;
    // One search serves both the duplicate test and the insertion point. A hero already in the
    // pool keeps its old record, and nothing is broadcast.
    const u32 at = CharLowerBound(pool, heroId);
    if (at < pool.Count() && pool[at].heroId == heroId) {
        LogPrintA(2, "HeroDataAdd (hero %d, level %d): Hero already added", heroId, level);
        return;
    }
    CharCliHeroData d{};
    d.heroId = heroId;
    d.level = level;
    d.primary = primary;
    d.secondary = secondary;
    d.modelC = modelC;
    d.modelD = modelD;
    d.valueE = valueE;
    d.flags = disabled ? 1 : 0;
    d.lookSource = lookSource;
    // The sizes come from the record's own arrays, so the caller must supply at least that many
    // words in each.
    std::memcpy(d.parts, parts5, sizeof d.parts);
    std::memcpy(d.dyes, dyes5, sizeof d.dyes);
    if (lookSource) CopyName(d.name, name);
    pool.Insert(at, d);
    // The address points into the array, so it holds only until the pool next changes.
    CharBroadcast(UI_MSG_HERO_ADDED, uptr(&pool[at]));
}

bool HeroActivate(u32 heroId, u32 agent, u32 inventoryId, u32 aiMode) {
    Array<CharCliHero>& active = Heroes().active;
    // The duplicate test goes by agent. A repeated activation changes nothing, sends nothing and
    // still counts as success.
    const u32 at = CharLowerBoundBy(active, agent, &CharCliHero::agentId);
    if (at < active.Count() && active[at].agentId == agent) {
        LogPrintA(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
                  heroId, agent, inventoryId, aiMode);
        return true;
    }
    CharCliHeroData* data = Pool(heroId);
    // A hero must be in the pool first; otherwise the call fails before either array is touched.
    if (!data) return false;
    data->agentId = agent;
    // The infinities stand for no position, as in CharNoPosition(), until CommandMoveToPoint
    // stores a point.
    active.Insert(at, CharCliHero{heroId, agent, inventoryId, aiMode, CHAR_INF, CHAR_INF, 0, 0, 0});
    CharBroadcast(UI_MSG_HERO_ACTIVATED, uptr(&active[at]));
    return true;
}

void HeroDeactivate(u32 agent) {
    Array<CharCliHero>& active = Heroes().active;
    const u32 at = CharLowerBoundBy(active, agent, &CharCliHero::agentId);
    if (at >= active.Count() || active[at].agentId != agent) {
        LogPrintA(2, "HeroDeactivate (agent %d): Hero not activated", agent);
        return;
    }
    Deactivate(at);
}

void HeroAgentGone(u32 agent) {
    Array<CharCliHero>& active = Heroes().active;
    const u32 at = CharLowerBoundBy(active, agent, &CharCliHero::agentId);
    // Same removal as HeroDeactivate, but an agent that is no active hero passes without a log
    // line.
    if (at < active.Count() && active[at].agentId == agent) Deactivate(at);
}

void HeroDisable(u32 heroId) {
    CharCliHeroData* d = Pool(heroId);
    if (!d) {
        LogPrintA(2, "HeroDisable (hero %d): Hero not in hero pool", heroId);
        return;
    }
    // Only bit 0 means disabled; the other flag bits are left alone here and in HeroEnable.
    d->flags |= 1;
    CharBroadcast(UI_MSG_HERO_DISABLED, uptr(d));
}

void HeroEnable(u32 heroId) {
    CharCliHeroData* d = Pool(heroId);
    if (!d) {
        LogPrintA(2, "HeroEnable (hero %d): Hero not in hero pool", heroId);
        return;
    }
    d->flags &= ~1u;
    CharBroadcast(UI_MSG_HERO_ENABLED, uptr(d));
}

void HeroSetValueD(u32 heroId, u32 value) {
    CharCliHeroData* d = Pool(heroId);
    if (!d) {
        LogPrintA(2, "HeroSetValueD (hero %d): Hero not in hero pool", heroId);
        return;
    }
    d->modelD = value;
    CharBroadcast(UI_MSG_HERO_MODEL_CHANGED, uptr(d));
}

void HeroSetAiMode(u32 agent, u32 mode) {
    CharCliHero* h = Active(agent);
    if (!h) return;
    // The mode is held in the active record, so it is lost on deactivation and the next
    // HeroActivate supplies a new one.
    h->aiMode = mode;
    CharBroadcast(UI_MSG_HERO_AI_MODE, uptr(h));
}

void HeroSetTarget(u32 agent, u32 target) {
    CharCliHero* h = Active(agent);
    if (!h) return;
    h->target = target;
    CharBroadcast(UI_MSG_HERO_TARGET, uptr(h));
}

void CommandMoveToPoint(u32 agent, const AgPosition& point) {
    CharCliHero* h = Active(agent);
    if (!h) {
        LogPrintA(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", agent,
                  double(point.x), double(point.y));
        return;
    }
    h->moveX = point.x;
    h->moveY = point.y;
    h->movePlane = point.plane;
    h->moveWord = point.fourth;
    // The message is five words: agent, x, y, plane and fourth. The coordinates travel as float
    // bit patterns, hence the memcpy: 1.0 is sent as 0x3F800000, not as 1.
    u32 m[5] = {agent, 0, 0, point.plane, point.fourth};
    std::memcpy(&m[1], &point.x, 4);
    std::memcpy(&m[2], &point.y, 4);
    CharBroadcast(UI_MSG_HERO_MOVE_POINT, uptr(m));
}

void HeroSetLevel(u32 agent, u32 level) {
    const CharCliHero* h = Active(agent);
    if (!h) return;
    // The level belongs to the pool record, so it outlasts deactivation. The agent is first
    // resolved to a hero id through the active record.
    CharCliHeroData* d = Pool(h->heroId);
    ASSERT(d);
    d->level = level;
}

void HeroSetLook(u32 heroId, u32 source) {
    CharCliHeroData* d = Pool(heroId);
    if (!d) {
        LogPrintA(2, "HeroSetLook (hero %d): Hero not in hero pool", heroId);
        return;
    }
    d->lookSource = source;
    // Source 0 means no borrowed look: parts and dyes are cleared, and the name is left as it is.
    if (!source) {
        std::memset(d->parts, 0, sizeof d->parts);
        std::memset(d->dyes, 0, sizeof d->dyes);
        return;
    }
    const u32 owner = Svc().ItemCliGetInventoryOwner ? Svc().ItemCliGetInventoryOwner() : 0;
    if (!owner) return;
    for (u32 i = 0; i < 5; ++i) {
        // Equipment slots 2 to 6 fill parts 0 to 4 in order.
        const ItemLook look = EquippedLook(owner, 2 + i);
        // The variant sits above the low 16 bits: file 0x0123 with variant 2 packs to 0x20123.
        d->parts[i] = look.present ? look.fileId | look.variant << 16 : 0;
        d->dyes[i] = look.present ? look.dye : 0;
    }
    // Costumes must come after the loop, which would otherwise overwrite them with the plain
    // equipment.
    SetCostumes(*d, owner);
    const u32 player = Svc().MsCliGetPlayerNumber ? Svc().MsCliGetPlayerNumber() : 0;
    CopyName(d->name, CharCliGetPlayerSecondName(player));
}

const CharCliHero* HeroEnumActive(u32* cursor) {
    ASSERT(cursor);
    const Array<CharCliHero>& active = Heroes().active;
    // Start the cursor at 0; null marks the end and leaves the cursor unchanged. Activating or
    // deactivating a hero between calls shifts the records, so one may be skipped or repeated.
    return *cursor < active.Count() ? &active[(*cursor)++] : nullptr;
}

const CharCliHeroData* HeroEnumPool(u32* cursor) {
    ASSERT(cursor);
    const Array<CharCliHeroData>& pool = Heroes().pool;
    return *cursor < pool.Count() ? &pool[(*cursor)++] : nullptr;
}

const CharCliHeroData* HeroFind(u32 heroId) {
    return Pool(heroId);
}

const CharCliHero* HeroFindByAgent(u32 agent) {
    return Active(agent);
}

u32 HeroIsDisabled(u32 heroId) {
    const CharCliHeroData* d = Pool(heroId);
    // An unknown hero reads as not disabled; HeroFind tells the two cases apart.
    return d ? d->flags & 1 : 0;
}

void CharCliHeroesReset(CharCliContext* c) {
    // Both arrays go together, so no active record is left without the pool record that Deactivate
    // asserts. No deactivation is broadcast.
    c->m_heroes.active.Free();
    c->m_heroes.pool.Free();
}
