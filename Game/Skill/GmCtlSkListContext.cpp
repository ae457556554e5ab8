// The skill list context: per slot, a hash table of group-state records and the bit set of the
// attributes in which the slot's agent has points.
#include "Game/Skill/GmCtlSkListContext.h"

#include <cstdlib>
#include <new>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Frame/FrApi.h"

namespace {

constexpr u32 GMSLC_KEY_WORDS = 3;
// Finding compares these 12 bytes and adding hashes the same 12, so both uses must cover the whole
// key.
constexpr u32 GMSLC_KEY_BYTES = GMSLC_KEY_WORDS * 4;
constexpr u32 GMSLC_INITIAL_BUCKETS = 8;

// The key comes first: the table compares an element's first 12 bytes with it.
struct GmSkListRecord {
    u32 key[GMSLC_KEY_WORDS];  // context key, grouping mode, group key
    // The table links records through this node and is given its offset in Store().
    HashNode node;
    // Once created, a record stays until its slot is emptied, even if the state returns to the
    // default.
    u32 state;
};

struct GmSkListSlot {
    HashTable records;
    // One bit per attribute, set while the last refresh found points in it. Only a changed bit
    // touches the group's state.
    BitArray attributes{1};
};

struct GmSkListStore {
    GmSkListSlot slots[GM_SKLIST_CONTEXT_SLOTS];
};

// Null until Store() first runs; teardown and reset test it so that they don't build a store just
// to empty it.
GmSkListStore* s_store = nullptr;

// Takes the first record again after each removal, and unlinks it before freeing it so the table
// never points at freed memory. The table stays usable, and the cleared bits agree with the
// collapsed default.
void EmptySlot(GmSkListSlot* slot) {
    while (auto* r = static_cast<GmSkListRecord*>(HashFirst(&slot->records))) {
        HashRemove(&slot->records, r);
        r->~GmSkListRecord();
        MemFree(r);
    }
    slot->attributes.Clear();
}

// The records are allocated here, so they are freed before their table is destroyed.
void DestroyStore() {
    if (!s_store) return;
    for (GmSkListSlot& slot : s_store->slots) {
        EmptySlot(&slot);
        HashDestroy(&slot.records);
    }
    s_store->~GmSkListStore();
    MemFree(s_store);
    s_store = nullptr;
}

// Built on first use rather than by a static initialiser, so nothing depends on the order in
// which the program's files start.
GmSkListStore& Store() {
    if (!s_store) {
        s_store = static_cast<GmSkListStore*>(MEM_ALLOC(sizeof(GmSkListStore), 0));
        new (s_store) GmSkListStore{};
        for (GmSkListSlot& slot : s_store->slots) {
            HashConstruct(&slot.records);
            HashInitialize(&slot.records, HASH_NODE_OFFSET(GmSkListRecord, node), GMSLC_INITIAL_BUCKETS);
        }
        std::atexit(DestroyStore);
    }
    return *s_store;
}

// In the deck context and attribute mode, group 12 starts collapsed, matching a clear attribute
// bit; a group key above 50, or another context or mode, starts expanded.
u32 DefaultState(u32 contextKey, u32 mode, u32 groupKey) {
    const bool attributeGroup = contextKey == GM_SKLIST_CONTEXT_DECK && mode == GM_SKLIST_ATTRIBUTE_MODE &&
                                groupKey <= GM_SKLIST_ATTRIBUTE_LAST;
    return attributeGroup ? GM_SKLIST_COLLAPSED : GM_SKLIST_EXPANDED;
}

void CheckKey(u32 contextKey, u32 mode) {
    ASSERT_MSG(contextKey < GM_SKLIST_CONTEXT_KEYS, "GmSkListContext: context key past 4");
    ASSERT_MSG(mode < GM_SKLIST_CONTEXT_MODES, "GmSkListContext: grouping mode past 7");
}

GmSkListRecord* Find(GmSkListSlot& slot, const u32 key[GMSLC_KEY_WORDS]) {
    return static_cast<GmSkListRecord*>(HashFindKeyBytes(&slot.records, key, GMSLC_KEY_BYTES));
}

// Stores a record only when the state leaves the default, and announces every stored change.
void SetState(u32 agent, u32 slotIndex, u32 contextKey, u32 mode, u32 groupKey, u32 state) {
    CheckKey(contextKey, mode);
    GmSkListSlot& slot = Store().slots[slotIndex];
    const u32 key[GMSLC_KEY_WORDS] = {contextKey, mode, groupKey};
    GmSkListRecord* r = Find(slot, key);
    if (!r) {
        // With no record the group already has its default state, so there is nothing to store or
        // announce.
        if (state == DefaultState(contextKey, mode, groupKey)) return;
        r = static_cast<GmSkListRecord*>(MEM_ALLOC(sizeof(GmSkListRecord), 0));
        // The new record starts at the default, so the comparison below sees a difference and the
        // change is broadcast.
        new (r) GmSkListRecord{{contextKey, mode, groupKey}, {}, DefaultState(contextKey, mode, groupKey)};
        HashAdd(&slot.records, r, HashBytes(key, GMSLC_KEY_BYTES));
    }
    if (r->state == state) return;
    // Stored before the broadcast, so a handler that asks for the state gets the new one.
    r->state = state;
    const GmSkListStateMsg msg{agent, contextKey, mode, groupKey, state};
    FrameBroadcast(GM_UI_SKLIST_STATE, reinterpret_cast<uptr>(&msg), 0);
}

// Slot 0 is the controlled agent and hero id n has slot n + 1, so hero 4 uses slot 5. The slot is
// worked out on each call: state belongs to the role, not to the agent id.
u32 SlotOf(u32 agent) {
    if (!agent) return GM_SKLIST_NO_SLOT;
    if (agent == CharCliGetControlledAgentId()) return 0;
    const CharCliHero* hero = CharCliHeroFindByAgent(agent);
    // A hero id past the slots is the server's number: such a hero has no slot.
    if (hero && hero->heroId < GM_SKLIST_CONTEXT_HEROES) return hero->heroId + 1;
    return GM_SKLIST_NO_SLOT;
}

}  // namespace

// Reading never creates a record: a missing one means the default. No agent or no context gives
// expanded before the key is checked.
u32 GmSkListContextGetState(u32 agent, u32 contextKey, u32 mode, u32 groupKey) {
    if (agent == 0 || contextKey == GM_SKLIST_CONTEXT_NONE) return GM_SKLIST_EXPANDED;
    CheckKey(contextKey, mode);
    const u32 slot = SlotOf(agent);
    if (slot == GM_SKLIST_NO_SLOT) {
        LogPrintA(1, "GmSkListContext: state of group %u (context %u, mode %u) for agent %u, which has no slot; the default",
                  groupKey, contextKey, mode, agent);
        return DefaultState(contextKey, mode, groupKey);
    }
    const u32 key[GMSLC_KEY_WORDS] = {contextKey, mode, groupKey};
    const GmSkListRecord* r = Find(Store().slots[slot], key);
    return r ? r->state : DefaultState(contextKey, mode, groupKey);
}

// Toggling a deck attribute group without a record reads collapsed and stores expanded; a second
// toggle sets that same record back to collapsed.
void GmSkListContextToggle(u32 agent, u32 contextKey, u32 mode, u32 groupKey) {
    CheckKey(contextKey, mode);
    const u32 slot = SlotOf(agent);
    if (slot == GM_SKLIST_NO_SLOT) {
        LogPrintA(1, "GmSkListContext: toggle of group %u (context %u, mode %u) for agent %u, which has no slot; nothing changes",
                  groupKey, contextKey, mode, agent);
        return;
    }
    const u32 key[GMSLC_KEY_WORDS] = {contextKey, mode, groupKey};
    const GmSkListRecord* r = Find(Store().slots[slot], key);
    const u32 now = r ? r->state : DefaultState(contextKey, mode, groupKey);
    SetState(agent, slot, contextKey, mode, groupKey, now == GM_SKLIST_EXPANDED ? GM_SKLIST_COLLAPSED : GM_SKLIST_EXPANDED);
}

void GmSkListContextRefreshAttribute(u32 agent, u32 attribute) {
    // The character module keeps and announces attribute records for any agent the server names.
    if (agent == 0) {
        LogPrintA(1, "GmSkListContext: attribute %u of agent 0; nothing changes", attribute);
        return;
    }
    if (attribute > GM_SKLIST_ATTRIBUTE_LAST) {
        LogPrintA(1, "GmSkListContext: attribute %u of agent %u is past 50; nothing changes", attribute, agent);
        return;
    }
    const u32 slotIndex = SlotOf(agent);
    if (slotIndex == GM_SKLIST_NO_SLOT) return;
    // No record yet (its attributes not in): the agent has no points anywhere.
    const CharCliAttribute* entry = CharCliGetAgentAttribute(agent, attribute);
    const bool has = entry && entry->baseRank != 0;
    GmSkListSlot& slot = Store().slots[slotIndex];
    // Only gaining the first point or losing the last goes further. A rank going from 3 to 5
    // leaves the bit set, so a group the player collapsed by hand stays collapsed.
    if (BitArrayGetBit(slot.attributes, attribute) == has) return;
    BitArraySetBit(&slot.attributes, attribute, has);
    SetState(agent, slotIndex, GM_SKLIST_CONTEXT_DECK, GM_SKLIST_ATTRIBUTE_MODE, attribute,
             has ? GM_SKLIST_EXPANDED : GM_SKLIST_COLLAPSED);
}

// Tests the slot first so that an agent without one is logged once; the per-attribute call returns
// silently in that case.
void GmSkListContextRefreshAgent(u32 agent) {
    if (SlotOf(agent) == GM_SKLIST_NO_SLOT) {
        LogPrintA(1, "GmSkListContext: refresh of agent %u, which has no slot; nothing changes", agent);
        return;
    }
    // The decrement sits in the test, so the unsigned counter visits 50 down to 0 and stops
    // without wrapping into the body.
    for (u32 a = GM_SKLIST_ATTRIBUTE_LAST + 1; a-- > 0;) GmSkListContextRefreshAttribute(agent, a);
}

void GmSkListContextRefreshAll() {
    if (const u32 controlled = CharCliGetControlledAgentId()) GmSkListContextRefreshAgent(controlled);
    u32 cursor = 0;
    while (const CharCliHero* hero = CharCliHeroEnumActive(&cursor)) GmSkListContextRefreshAgent(hero->agentId);
}

// Drops records and bits without a broadcast, and keeps the store and its tables for further use.
void GmSkListContextReset() {
    if (!s_store) return;
    for (GmSkListSlot& slot : s_store->slots) EmptySlot(&slot);
}

u32 GmSkListContextSlotOf(u32 agent) { return SlotOf(agent); }

u32 GmSkListContextRecordCount(u32 slot) {
    ASSERT(slot < GM_SKLIST_CONTEXT_SLOTS);
    return HashCount(&Store().slots[slot].records);
}

// Returns -1 when nothing is stored, which tells a missing record from one that holds the default.
i32 GmSkListContextStoredState(u32 slot, u32 contextKey, u32 mode, u32 groupKey) {
    ASSERT(slot < GM_SKLIST_CONTEXT_SLOTS);
    const u32 key[GMSLC_KEY_WORDS] = {contextKey, mode, groupKey};
    const GmSkListRecord* r = Find(Store().slots[slot], key);
    return r ? i32(r->state) : -1;
}

// Copies at most capacity words but returns the full count, so a caller can tell that its buffer
// was too short.
u32 GmSkListContextAttributeWords(u32 slot, u32* words, u32 capacity) {
    ASSERT(slot < GM_SKLIST_CONTEXT_SLOTS);
    const BitArray& bits = Store().slots[slot].attributes;
    for (u32 i = 0; i < bits.Count() && i < capacity; ++i) words[i] = bits[i];
    return bits.Count();
}
