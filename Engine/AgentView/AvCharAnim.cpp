// Character animation helpers: the block pools, action and effect records, triggers on the
// agent-view clock, and the animation sets that find a model's sequence for an action and a weapon
// class, shared per model file and kept a minute after their last use.
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Text/ConstWorld.h"

namespace {

// Stands for "no sequence": it marks an empty id in the action table, and it is what
// AvCharAnimFind and AvCharAnimRandomIdle hand back when they have nothing.
constexpr u32 N = 0xFFFFFFFF;

// ---- Pools ------------------------------------------------------------------------------------------
constexpr const char* POOL_LABELS[AV_POOL_COUNT] = {
    "IAgentView::ActionChar",   "IAgentView::EffectChar", "IAgentView::CTrigger",
    "IAgentView::PendingGhost", "IAgentView::CCharData",  "IAgentView::LinkObject",
};
BlockPool s_pools[AV_POOL_COUNT]{};
// Blocks handed out and not yet returned, per pool. Only AvPoolAlloc and AvPoolFree move these
// counts, so a block has to go back to the pool it came from.
u32 s_poolLive[AV_POOL_COUNT]{};

// ---- Weapon classes ---------------------------------------------------------------------------------
constexpr char CLASS_LETTERS[AV_WEAPON_CLASSES + 1] = "uswhbtprcdya";
// Each row starts with the class itself, then lists its substitutes in order of preference as
// indices into CLASS_LETTERS. Row 2 reads w, s, d, t, u, h, b, r; the four classes it leaves out
// (p, c, y, a) are tried last by ComputeEntry.
constexpr u8 CLASS_ORDER[AV_WEAPON_CLASSES][AV_CLASS_FALLBACKS] = {
    {0, 1, 9, 5, 3, 4, 8, 7},  {1, 9, 5, 0, 3, 4, 8, 7}, {2, 1, 9, 5, 0, 3, 4, 7}, {3, 4, 2, 1, 9, 0, 8, 7},
    {4, 1, 2, 9, 0, 3, 8, 7},  {5, 1, 7, 8, 0, 4, 3, 9}, {6, 3, 4, 0, 1, 8, 7, 9}, {7, 1, 2, 8, 9, 0, 4, 3},
    {8, 7, 1, 2, 9, 0, 3, 4},  {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};

// ---- Triggers ---------------------------------------------------------------------------------------
struct TriggerQueue {
    PriQF queue;
    // Sum of all the steps given to AvTriggerAdvance. Due times are absolute values on this clock.
    double clock = 0;
    bool ready = false;
};
TriggerQueue& Triggers() {
    static TriggerQueue q;
    if (!q.ready) {
        // The queue must know where the node sits inside a trigger before the first insert, so
        // this is done on first use.
        PriQSetIndex(&q.queue, PRIQ_NODE_OFFSET(AvTrigger, node));
        q.ready = true;
    }
    return q;
}

// ---- Animation sets ---------------------------------------------------------------------------------
struct Group {
    // A run of neighbouring sequences in the model that share one id: the id, the index of the
    // first sequence and the length of the run.
    u32 id, first, count;
};
// The selection cache keeps group + 1, 0 meaning not yet computed: every group, 0 and 255 included,
// is then cached and returned like any other.
constexpr u16 CACHE_UNSET = 0;
// Means computed, but no group fits. A stored group + 1 must stay below this value, which limits
// how far AV_ANIM_MAX_GROUPS can be raised.
constexpr u16 CACHE_NONE = 0xFFFF;

// Must be a power of two, because buckets are chosen with hash & (count - 1). Doubling from 8 up
// to 1024 keeps it one.
constexpr u32 STORE_FIRST_BUCKETS = 8;
constexpr u32 STORE_MAX_BUCKETS = 1024;

}  // namespace

// The store itself holds one reference, so a count of 1 means no caller uses the set and it waits
// on the lru list. Each further reference belongs to a caller.
struct AvAnimSet {
    u32 refCount = 0;
    char16_t name[AV_ANIM_NAME_CHARS]{};
    // One entry per pair, at weaponClass + action * AV_WEAPON_CLASSES. Zero initialisation makes
    // every entry CACHE_UNSET.
    u16 cache[AV_ANIM_CACHE_ENTRIES]{};
    // Kept in model order and not changed once the set is built, since both byId and the cache
    // refer to groups by index.
    Array<Group> groups{64};
    Array<u32> idles{6};
    // Holds the model's link location ids in ascending order, not its sequence ids.
    Array<u32> sortedIds{64};
    Array<u32> byId{64};  // group indices ordered by id (model order among equal ids)
    ListLink lruLink;
    AvAnimSet* hashNext = nullptr;
    u32 hash = 0;
    u32 releaseTime = 0;
};

namespace {

struct Store {
    Array<AvAnimSet*> buckets{0};
    u32 count = 0;
    ListHead lru;
    u32 lastPurge = 0;
    bool ready = false;
};
Store& TheStore() {
    static Store s;
    if (!s.ready) {
        ListConstruct(&s.lru, LIST_OFFSET(AvAnimSet, lruLink));
        s.buckets.SetCount(STORE_FIRST_BUCKETS, true);
        s.lastPurge = TimeGetMs();
        s.ready = true;
    }
    return s;
}

// Doubles the table when the new set would bring the average above two per bucket: with 8 buckets,
// the 17th set makes it 16. At STORE_MAX_BUCKETS the chains just grow longer. It does not look for
// duplicates, so the caller must have searched for the name first.
void StoreInsert(Store& s, AvAnimSet* set) {
    if (s.count + 1 > s.buckets.Count() * 2 && s.buckets.Count() < STORE_MAX_BUCKETS) {
        Array<AvAnimSet*> old = std::move(s.buckets);
        s.buckets = Array<AvAnimSet*>(0);
        s.buckets.SetCount(old.Count() * 2, true);
        for (AvAnimSet* head : old)
            for (AvAnimSet* e = head; e;) {
                // Read before relinking, because hashNext is overwritten when the set moves to its
                // new chain.
                AvAnimSet* next = e->hashNext;
                AvAnimSet*& b = s.buckets[e->hash & (s.buckets.Count() - 1)];
                e->hashNext = b;
                b = e;
                e = next;
            }
    }
    AvAnimSet*& b = s.buckets[set->hash & (s.buckets.Count() - 1)];
    set->hashNext = b;
    b = set;
    ++s.count;
}

void StoreRemove(Store& s, AvAnimSet* set) {
    // Walks the links rather than the sets, so the head of a chain is removed the same way as any
    // later member. The bucket comes from the stored hash, which must not change while the set is
    // in the table.
    for (AvAnimSet** p = &s.buckets[set->hash & (s.buckets.Count() - 1)]; *p; p = &(*p)->hashNext)
        if (*p == set) {
            *p = set->hashNext;
            --s.count;
            return;
        }
}

// The set has to leave both the lru list and its hash chain before it is deleted, or they would
// keep pointers to freed memory.
void DestroySet(Store& s, AvAnimSet* set) {
    ListNodeUnlink(&set->lruLink);
    StoreRemove(s, set);
    delete set;
}

void Purge() {
    Store& s = TheStore();
    const u32 now = TimeGetMs();
    // Limits the sweep to once per AV_ANIM_PURGE_MS. Times are compared as signed differences, so
    // a wrap of the millisecond counter does no harm: now 0x10 against lastPurge 0xFFFFFFF0 gives
    // 32 ms.
    if (ListIsEmpty(&s.lru) || i32(now - s.lastPurge) < i32(AV_ANIM_PURGE_MS)) return;
    s.lastPurge = now;
    for (auto* set = static_cast<AvAnimSet*>(ListFirst(&s.lru)); set;) {
        // Fetched first, since DestroySet may free the set that holds the link.
        auto* next = static_cast<AvAnimSet*>(ListNext(&s.lru, set));
        if (i32(now - set->releaseTime) > i32(AV_ANIM_KEEP_MS)) DestroySet(s, set);
        set = next;
    }
}

bool FindGroup(const AvAnimSet* set, u32 id, u32* outIndex) {
    const u32* begin = set->byId.Data();
    const u32* end = begin + set->byId.Count();
    // lower_bound gives the first of several groups with the same id, and byId keeps those in
    // model order, so the earliest run in the model wins. On failure outIndex is left untouched.
    const u32* at = std::lower_bound(begin, end, id, [set](u32 g, u32 v) { return set->groups[g].id < v; });
    if (at == end || set->groups[*at].id != id) return false;
    *outIndex = *at;
    return true;
}

AvAnimSet* BuildSet(HModel model, const char16_t* name, bool withIdles) {
    auto* set = new AvAnimSet;
    StrCopy(set->name, name, AV_ANIM_NAME_CHARS);
    // Acquire and DestroySet unlink this link without asking whether it is on a list, so it must
    // be valid from the start.
    ListInit(&set->lruLink);
    Array<u32> ids(64);
    ModelGetSequenceIds(model, &ids);
    ModelGetLinkLocationIds(model, &set->sortedIds);
    std::sort(set->sortedIds.begin(), set->sortedIds.end());
    // Folds neighbouring equal ids into one group. Ids A, A, B, A give the groups (A, 0, 2), (B,
    // 2, 1) and (A, 3, 1); a search for A then finds the first of them.
    for (u32 i = 0; i < ids.Count(); ++i) {
        if (set->groups.Count() && set->groups.Last().id == ids[i] &&
            set->groups.Last().first + set->groups.Last().count == i) {
            ++set->groups.Last().count;
            continue;
        }
        if (set->groups.Count() == AV_ANIM_MAX_GROUPS) {
            // Model data from the archive: too many groups gives a set that finds nothing.
            LogPrint(2, u"Animation set of %s has more than %u sequence groups", name, AV_ANIM_MAX_GROUPS);
            // With no groups, byId and the idles also end up empty, so every sequence search
            // fails. The link location ids are already filled in, and AvCharAnimHasId still
            // answers from them.
            set->groups.Clear();
            break;
        }
        set->groups.Push({ids[i], i, 1});
    }
    set->byId.SetCount(set->groups.Count());
    for (u32 i = 0; i < set->byId.Count(); ++i) set->byId[i] = i;
    // The sort must be stable: FindGroup relies on equal ids staying in model order.
    std::stable_sort(set->byId.begin(), set->byId.end(),
                     [set](u32 a, u32 b) { return set->groups[a].id < set->groups[b].id; });
    // The binary search needs AV_IDLE_IDS in ascending order, so a new id has to be put in its
    // sorted place. The remainder test comes first and spares most ids the search. An id that
    // occurs in two separate runs is added twice and is then drawn twice as often.
    if (withIdles) {
        set->idles.Reserve(AV_IDLE_ID_COUNT);
        for (const Group& g : set->groups)
            if ((g.id - 0x30000000u) % 23u == 4 && std::binary_search(AV_IDLE_IDS, AV_IDLE_IDS + AV_IDLE_ID_COUNT, g.id))
                set->idles.Push(g.id);
    }
    return set;
}

// Searches from the outside in: the action's main id before its alternate, then three variants of
// that id, then the weapon classes. A substitute class for the main id therefore beats the exact
// class for the alternate. The answer depends only on the set, k and action, which is why
// AvCharAnimFind can cache it.
u16 ComputeEntry(const AvAnimSet* set, u32 k, u32 action) {
    const AvActionRow& row = AV_ACTION_TABLE[action];
    const u32 bases[2] = {row.sequenceId, row.alternateId};
    for (u32 base : bases) {
        // -1 is none; -2 to -4 mark actions without an animation of their own.
        if (base >= 0xFFFFFFFCu) continue;
        for (u32 i = 0; i < 3; ++i) {
            const u32 b = AvSeqGetAlternative(base, i);
            if (b == N) continue;
            // With the exact-class flag, the first variant is tried only for the class itself, the
            // first entry of its row. Later variants use the full list again.
            const u32 n = (i == 0 && (row.flagWord3 & AV_ACTION_FLAG3_EXACT_CLASS)) ? 1 : AV_CLASS_FALLBACKS;
            bool tried[AV_WEAPON_CLASSES] = {};
            u32 group = 0;
            for (u32 c = 0; c < n; ++c) {
                const u32 g = CLASS_ORDER[k][c];
                // Remembers the classes already searched, so the last pass below visits only the
                // rest.
                tried[g] = true;
                if (FindGroup(set, AvSequenceId(b, AvLetterCode(CLASS_LETTERS[g])), &group)) return u16(group + 1);
            }
            // An exact-class search stops here; otherwise the last pass would let in the very
            // classes it excludes.
            if (n != AV_CLASS_FALLBACKS) continue;
            for (u32 g = 0; g < AV_WEAPON_CLASSES; ++g)
                if (!tried[g] && FindGroup(set, AvSequenceId(b, AvLetterCode(CLASS_LETTERS[g])), &group))
                    return u16(group + 1);
        }
    }
    return CACHE_NONE;
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------------
const u32 AV_IDLE_IDS[AV_IDLE_ID_COUNT] = {0x3036F616, 0x313AC9D1, 0x358F8A7B, 0x48A1B171, 0x5E4178FF, 0xBEC590C6};

// The position of a row is the action number, so moving or inserting a row changes the meaning of
// every number after it.
const AvActionRow AV_ACTION_TABLE[AV_ACTIONS] = {
    {0x33E48DF5, N, 0, 0, 0, 0, 0, 0},
    {0x33E48D3C, N, 0, 0, 0, 0, 0, 0},
    {0x33E46F23, N, 0, 0, 0, 0, 0, 0},
    {0x3712868A, N, 1, 0, 0, 0, 0x20, 0},
    {0x372F7BDC, N, 16, 0, 0, 0, 0, 4},
    {0x370D234D, 0x33E3FEA7, 16, 0, 0, 0, 0, 4},
    {0x33E46E31, N, 16, 0, 0, 0, 0, 4},
    {0x37128598, N, 17, 0, 0, 0, 0x20, 4},
    {0x31B7057B, N, 24, 0, 0, 0, 0, 4},
    {0x372F7CCE, N, 24, 0, 0, 0, 0, 4},
    {0x300025FB, N, 24, 0, 0, 0, 0, 4},
    {0x370D243F, N, 24, 0, 0, 0, 0, 4},
    {0xFFFFFFFD, N, 32, 0, 0x2, 0, 0, 4},
    {0xFFFFFFFD, N, 32, 0, 0x2, 0, 0, 0},
    {0x3001CE8E, N, 48, 0, 0, 0, 0, 4},
    {0x30022D0D, N, 48, 0, 0, 0, 0, 4},
    {0x33BBD495, N, 48, 0, 0, 0, 0, 4},
    {0x365BE353, N, 64, 0, 0x8, 0, 0, 0},
    {0x337428C9, N, 64, 0, 0x8, 0, 0, 0},
    {0x3712C1C2, N, 64, 0, 0x8, 0, 0, 0},
    {0x372C6088, N, 64, 0, 0x8, 0, 0, 0},
    {0x365BD0E4, N, 64, 0, 0x8, 0, 0, 0},
    {0x37136D6F, N, 64, 0, 0x8, 0, 0, 0},
    {0x372D0C35, N, 64, 0, 0x8, 0, 0, 0},
    {0x365BEA51, N, 64, 0, 0x8, 0, 0, 0},
    {0x304ED229, N, 64, 0, 0x8, 0, 0, 0},
    {0x304FEF53, N, 64, 0, 0x8, 0, 0, 0},
    {0x371386DC, N, 64, 0, 0x8, 0, 0, 0},
    {0x372D25A2, N, 64, 0, 0x8, 0, 0, 0},
    {0x35A3BF31, 0x00000000, 64, 0, 0x8, 0, 0, 0},
    {0x365BF223, 0x37316AC3, 64, 0, 0x8, 0, 0, 0},
    {0x36FF1A97, N, 64, 0, 0x8, 0, 0, 0},
    {0x304FEF10, N, 64, 0, 0x8, 0, 0, 0},
    {0x35B1C59C, N, 80, 0, 0, 0, 0, 4},
    {0x33D7112B, 0x300F0B66, 80, 0, 0x400, 0, 0, 4},
    {0x3712868A, N, 272, 0, 0, 0x20, 0, 0},
    {0x30321B82, N, 272, 0, 0x1, 0, 0, 0},
    {0x3158BD67, N, 272, 0, 0x1, 0, 0, 0},
    {0x36557AF2, N, 272, 0, 0x1, 0, 0, 0},
    {0x3719E6E0, N, 272, 0, 0x1, 0, 0, 0},
    {0x305EA15B, N, 272, 0, 0, 0, 0, 0},
    {0x337C96C1, N, 288, 0, 0, 0x20, 0, 4},
    {0x3001DCFE, N, 288, 0, 0, 0x20, 0, 4},
    {0x3011E7B1, N, 288, 0, 0, 0x20, 0, 4},
    {0x34D2901F, N, 288, 1, 0, 0x20, 0, 4},
    {0xFFFFFFFC, N, 288, 0, 0, 0, 0, 4},
    {0x34249693, N, 288, 0, 0x1, 0, 0, 4},
    {0x35621277, N, 288, 0, 0x1, 0, 0, 4},
    {0x30398267, N, 288, 0, 0x1, 0, 0, 4},
    {0x3160244C, N, 288, 0, 0x1, 0, 0, 4},
    {0x305009BE, N, 288, 0, 0x1, 0, 0, 4},
    {0x3176ABA3, N, 288, 0, 0x1, 0, 0, 4},
    {0x37306E37, 0x30500FF1, 288, 0, 0x1, 0, 0, 4},
    {0x338019B5, N, 384, 0, 0, 0, 0, 4},
    {0x36738A6D, N, 384, 0, 0, 0, 0, 4},
    {0x338019B5, 0x36D2D133, 512, 0, 0x410, 0, 0, 4},
    {0x3001EFF5, N, 513, 0, 0x410, 0, 0, 4},
    {0x33E47BF0, N, 512, 0, 0x410, 0, 0, 0},
    {0x33D7112B, 0x300F0B66, 513, 0, 0x410, 0, 0, 4},
    {0xFFFFFFFE, N, 768, 0, 0, 0, 0, 4},
    {0xFFFFFFFE, N, 768, 0, 0, 0, 0, 0},
    {0x30213BC4, N, 1280, 0, 0, 0, 0, 7},
    {0x30213BC4, N, 1280, 0, 0x400, 0, 0, 4},
};

// Folds the lower-case letters onto the codes 0 to 22: k shares 9 with j, v shares 15 with q, and
// z shares 21 with x. For example u is 20 - 1 = 19 and w is 22 - 2 = 20. The twelve class letters
// all get different codes. Other characters give meaningless results.
u32 AvLetterCode(char ch) {
    const u32 c = u32(u8(ch));
    return c - 'a' - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
}
char AvWeaponClassLetter(u32 weaponClass) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES);
    return CLASS_LETTERS[weaponClass];
}
const u8* AvWeaponClassOrder(u32 weaponClass) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES);
    return CLASS_ORDER[weaponClass];
}

// ---- Pools ------------------------------------------------------------------------------------------
void* AvPoolAlloc(AvPoolId pool, u32 size) {
    ++s_poolLive[pool];
    return PoolAlloc(&s_pools[pool], size, POOL_LABELS[pool]);
}
void AvPoolFree(AvPoolId pool, void* block) {
    ASSERT(s_poolLive[pool] != 0);
    --s_poolLive[pool];
    PoolFree(&s_pools[pool], block);
}
// Resets the live counts as well, so a block from before must not be passed to AvPoolFree
// afterwards. The trigger queue points into its pool, so AvTriggersShutdown belongs before this
// call.
void AvPoolsShutdown() {
    for (u32 i = 0; i < AV_POOL_COUNT; ++i) {
        PoolDestroy(&s_pools[i]);
        s_poolLive[i] = 0;
    }
}
u32 AvPoolLiveForTest(AvPoolId pool) {
    return s_poolLive[pool];
}

// ---- Actions and effects ----------------------------------------------------------------------------
AvAction* AvActionAlloc() {
    auto* a = static_cast<AvAction*>(AvPoolAlloc(AV_POOL_ACTION, sizeof(AvAction)));
    *a = AvAction{};
    // The links are set up after the whole record is assigned, because the assignment would
    // overwrite them.
    ListInit(&a->queueLink);
    ListInit(&a->globalLink);
    ListInit(&a->triggerLink);
    ListConstruct(&a->effects, LIST_OFFSET(AvEffect, actionLink));
    return a;
}

// Effects are not freed with their action. They are detached and their action pointer becomes
// null, so code that holds an effect must expect that.
void AvActionFree(AvAction* action) {
    while (auto* e = static_cast<AvEffect*>(ListFirst(&action->effects))) {
        ListNodeUnlink(&e->actionLink);
        e->action = nullptr;
    }
    ListNodeUnlink(&action->queueLink);
    ListNodeUnlink(&action->globalLink);
    ListNodeUnlink(&action->triggerLink);
    AvPoolFree(AV_POOL_ACTION, action);
}

AvEffect* AvEffectAlloc() {
    auto* e = static_cast<AvEffect*>(AvPoolAlloc(AV_POOL_EFFECT, sizeof(AvEffect)));
    *e = AvEffect{};
    ListInit(&e->queueLink);
    ListInit(&e->actionLink);
    return e;
}

void AvEffectFree(AvEffect* effect) {
    ListNodeUnlink(&effect->queueLink);
    ListNodeUnlink(&effect->actionLink);
    AvPoolFree(AV_POOL_EFFECT, effect);
}

// ---- Triggers ---------------------------------------------------------------------------------------
namespace {

// Stores the due time as clock + delay: at clock 12.5 a delay of 0.25 gives 12.75. The key has to
// be set before the insert, which orders by it. The owner link is left unlinked for the caller to
// use.
AvTrigger* NewTrigger(i32 kind, u32 agentId, void* data, const AvTriggerArgs& args) {
    TriggerQueue& q = Triggers();
    void* block = AvPoolAlloc(AV_POOL_TRIGGER, sizeof(AvTrigger));
    auto* t = ::new (block) AvTrigger{};
    ListInit(&t->ownerLink);
    ListConstruct(&t->followers, LIST_OFFSET(AvAction, triggerLink));
    t->agentId = agentId;
    t->kind = kind;
    t->value = args.value;
    t->data = data;
    t->node.m_key = float(q.clock + double(args.delay));
    PriQInsert(&q.queue, t);
    return t;
}

void FreeTrigger(AvTrigger* t) {
    // The actions that follow the trigger are only let go, not freed.
    ListUnlinkAll(&t->followers);
    ListNodeUnlink(&t->ownerLink);
    t->~AvTrigger();  // takes it out of the queue when still queued
    AvPoolFree(AV_POOL_TRIGGER, t);
}

void Fire(AvTrigger* t) {
    // Set before the handler runs, so that AvTriggerCancel called from inside it does not free the
    // trigger. Fire still uses it afterwards, and the caller of Fire frees it.
    t->fired = 1;
    if (t->agentId) {
        // A trigger whose agent no longer has a view is dropped silently.
        if (CAgentView* view = AvGetView(t->agentId)) view->OnTrigger(t);
    } else if (t->data) {
        reinterpret_cast<AvTriggerCallback>(t->data)(t);
    }
    ListNodeUnlink(&t->ownerLink);
}

}  // namespace

// agentId must not be 0: Fire would take that for a callback trigger and call args.data as a
// function.
AvTrigger* AvTriggerCreateForAgent(i32 kind, u32 agentId, const AvTriggerArgs& args) {
    return NewTrigger(kind, agentId, args.data, args);
}

// The callback takes the data slot, so args.data is not used here.
AvTrigger* AvTriggerCreateCallback(i32 kind, AvTriggerCallback callback, const AvTriggerArgs& args) {
    return NewTrigger(kind, 0, reinterpret_cast<void*>(callback), args);
}

// Fires all due triggers, earliest first. The clock moves before the loop, so a trigger that a
// handler creates and that is already due fires in the same call; a handler that keeps creating
// such triggers would keep the loop from ending.
void AvTriggerAdvance(float dt) {
    TriggerQueue& q = Triggers();
    q.clock += double(dt);
    while (auto* t = static_cast<AvTrigger*>(PriQTop(&q.queue))) {
        if (!(double(t->node.m_key) <= q.clock)) break;
        Fire(t);
        // The handler may have cancelled its own trigger, which already took it out of the queue.
        if (t->node.m_queue) PriQRemoveObject(&q.queue, t);
        FreeTrigger(t);
    }
}

// Runs the trigger whatever its due time and then frees it, so the pointer is dead on return.
void AvTriggerFireNow(AvTrigger* trigger) {
    Fire(trigger);
    FreeTrigger(trigger);
}

void AvTriggerCancel(AvTrigger* trigger) {
    TriggerQueue& q = Triggers();
    if (trigger->node.m_queue) PriQRemoveObject(&q.queue, trigger);
    ListNodeUnlink(&trigger->ownerLink);
    // When cancelled from its own handler, the trigger is left for AvTriggerAdvance or
    // AvTriggerFireNow to free.
    if (!trigger->fired) FreeTrigger(trigger);
}

// Frees the waiting triggers without firing them. The queue is emptied before the pool goes,
// because FreeTrigger returns blocks to that pool.
void AvTriggersShutdown() {
    TriggerQueue& q = Triggers();
    while (PriQCount(&q.queue)) FreeTrigger(static_cast<AvTrigger*>(PriQPop(&q.queue)));
    PriQClear(&q.queue);
    PoolDestroy(&s_pools[AV_POOL_TRIGGER]);
    s_poolLive[AV_POOL_TRIGGER] = 0;
}

void AvTriggerClockReset() {
    // Queued triggers keep their old due times. One due at 90 when the clock stood at 85 now has
    // to wait the whole 90.
    Triggers().clock = 0;
}
double AvTriggerGetClock() {
    return Triggers().clock;
}
u32 AvTriggerCountForTest() {
    return PriQCount(&Triggers().queue);
}

// ---- Animation sets ---------------------------------------------------------------------------------
AvAnimSet* AvCharAnimAcquire(HModel model, bool withIdles) {
    Purge();
    Store& s = TheStore();
    char16_t name[AV_ANIM_NAME_CHARS];
    ModelGetFileName(model, AV_ANIM_NAME_CHARS, name);
    const u32 hash = StrHashI(name);
    for (AvAnimSet* e = s.buckets[hash & (s.buckets.Count() - 1)]; e; e = e->hashNext)
        if (e->hash == hash && StrCmpI(e->name, name) == 0) {
            // Takes the set off the lru list if it was waiting there, so that Purge cannot destroy
            // it while it is in use.
            ListNodeUnlink(&e->lruLink);
            ++e->refCount;
            return e;
        }
    AvAnimSet* set = BuildSet(model, name, withIdles);
    set->hash = hash;
    // One reference for the store and one for the caller.
    set->refCount = 2;
    StoreInsert(s, set);
    return set;
}

void AvCharAnimRelease(AvAnimSet* set) {
    Purge();
    Store& s = TheStore();
    ASSERT(set->refCount != 0);
    if (--set->refCount == 0) {
        DestroySet(s, set);
        return;
    }
    // Only the store's reference is left: the set is parked, and its time to live starts from this
    // release.
    if (set->refCount == 1) {
        ListNodeLink(&s.lru, set, LIST_LINK_BEFORE, nullptr);
        set->releaseTime = TimeGetMs();
    }
}

bool AvCharAnimFind(AvAnimSet* set, u32 weaponClass, u32 action, u32* outSequenceId, u32* outIndex) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES && action < AV_ACTIONS);
    // A reference into the cache, so the result computed below is kept for later calls.
    u16& e = set->cache[weaponClass + action * AV_WEAPON_CLASSES];
    if (e == CACHE_UNSET) e = ComputeEntry(set, weaponClass, action);
    if (e == CACHE_NONE) {
        *outSequenceId = N;
        *outIndex = 0;
        return false;
    }
    // Undoes the + 1 of the cache. Only the group is cached, so the variant is drawn anew on each
    // call: first 12 and count 3 give 12, 13 or 14.
    const Group& g = set->groups[e - 1u];
    *outSequenceId = g.id;
    *outIndex = g.first + (g.count >= 2 ? RandomNext() % g.count : 0);
    return true;
}

// A shorter search without the cache: the class itself, its first two substitutes, then u. For
// class 2 that is w, s, d, u. It returns the first sequence of the group, with no random choice.
bool AvCharAnimFindDirect(AvAnimSet* set, u32 weaponClass, u32 baseId, u32* outFirstIndex) {
    ASSERT(weaponClass < AV_WEAPON_CLASSES);
    const u8* order = CLASS_ORDER[weaponClass];
    const u32 codes[4] = {AvLetterCode(CLASS_LETTERS[weaponClass]), AvLetterCode(CLASS_LETTERS[order[1]]),
                          AvLetterCode(CLASS_LETTERS[order[2]]), AvLetterCode('u')};
    u32 group = 0;
    for (u32 code : codes)
        if (FindGroup(set, AvSequenceId(baseId, code), &group)) {
            *outFirstIndex = set->groups[group].first;
            return true;
        }
    *outFirstIndex = 0;
    return false;
}

u32 AvCharAnimRandomIdle(const AvAnimSet* set) {
    if (!set->idles.Count()) return N;
    return set->idles[RandomNext() % set->idles.Count()];
}

bool AvCharAnimHasId(const AvAnimSet* set, u32 id) {
    // Looks among the link location ids, so a sequence id is not what belongs here.
    return std::binary_search(set->sortedIds.begin(), set->sortedIds.end(), id);
}

void AvCharAnimBlendFlags(u32 currentAction, u32 newAction, u32* outFlags, u32* outMask) {
    ASSERT(newAction < AV_ACTIONS);
    const AvActionRow& next = AV_ACTION_TABLE[newAction];
    *outFlags = next.setFlagsA | next.setFlagsB;
    *outMask = (next.keep & 0x20) ? 0 : 0x20;
    // There may be no current action, and this must be tested before the table is indexed. The
    // mask then holds at most 0x20.
    if (currentAction != AV_ACTION_NONE) {
        ASSERT(currentAction < AV_ACTIONS);
        *outMask |= AV_ACTION_TABLE[currentAction].setFlagsA;
    }
}

// Destroys only the parked sets. A set that a caller still holds is not on the lru list and stays
// in the store, so callers should release theirs first.
void AvCharAnimShutdown() {
    Store& s = TheStore();
    while (auto* set = static_cast<AvAnimSet*>(ListFirst(&s.lru))) {
        ASSERT(set->refCount == 1);
        DestroySet(s, set);
    }
}

u32 AvCharAnimGetRefCountForTest(const AvAnimSet* set) {
    return set->refCount;
}
u32 AvCharAnimGetGroupCountForTest(const AvAnimSet* set) {
    return set->groups.Count();
}
u32 AvCharAnimStoreCountForTest() {
    return TheStore().count;
}

// ---- Loading linked-object records ------------------------------------------------------------------
AvLinkRecord* AvLinkRecordCreate(CAgentView* owner, const char16_t* modelName, u32 sequenceId, float time, u32 flags) {
    auto* r = static_cast<AvLinkRecord*>(AvPoolAlloc(AV_POOL_PENDING_GHOST, sizeof(AvLinkRecord)));
    *r = AvLinkRecord{};
    r->owner = owner;
    // A null name is stored as an empty string.
    StrCopy(r->modelName, modelName ? modelName : u"", AV_ANIM_NAME_CHARS);
    r->sequenceId = sequenceId;
    r->time = time;
    r->flags = flags;
    ListInit(&r->link);
    return r;
}

void AvLinkRecordFree(AvLinkRecord* record) {
    ListNodeUnlink(&record->link);
    AvPoolFree(AV_POOL_PENDING_GHOST, record);
}

// ---- Effect files -------------------------------------------------------------------------------------
u32 AvEffectGetFile(u32 effect) {
    const ConstEffect* e = ConstEffectFind(effect);
    if (!e) return 0;
    const AvServices* services = AvGetServices();
    // The service entry is optional; without it the territory counts as not separate.
    const bool separate = services->MsCliIsSeparateTerritory && services->MsCliIsSeparateTerritory();
    // The alternate file is used only when the effect has one; otherwise the normal file serves
    // both cases. An unknown effect has already returned 0.
    return separate && e->altModelFileId ? e->altModelFileId : e->modelFileId;
}
