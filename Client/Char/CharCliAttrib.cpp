// The attribute container: the ranks the server reports for each character agent, combined with
// the raises and lowerings the player made that the server has not confirmed yet.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Text/ConstChar.h"

namespace {

// Each agent has one set in a sorted array. A raise or lower by the player changes the set at
// once, joins its pending queue and is sent to the server with an id. When the server finishes
// that id, the change is undone and leaves the queue. A reported rank or point count replaces the
// stored one and the pending changes are applied over it again, except that a full report of ranks
// empties the queue first.
CharCliAttribSet* Set(u32 agent) { return CharFind(CharCliGetContext()->m_attributes, agent); }

CharCliAttribSet& RequireSet(u32 agent) {
    CharCliAttribSet* set = Set(agent);
    ASSERT(set);
    return *set;
}

void BroadcastPoints(const CharCliAttribSet& set) {
    const u32 m[2] = {set.agentId, set.unspent};
    CharBroadcast(UI_MSG_ATTRIBUTE_POINTS, uptr(m));
}

void BroadcastChanged(const CharCliAttribSet& set, u32 attribute) {
    const CharCliAttribChangedMsg m{set.agentId, &set.attributes[attribute]};
    CharBroadcast(UI_MSG_ATTRIBUTE_CHANGED, uptr(&m));
}

// Ranks and unspent points never go below 0: a negative delta is limited, and the limit kept in the
// change so that its undo is exact.
void Apply(CharCliAttribSet& set, CharCliAttribChange& change) {
    CharCliAttribute& a = set.attributes[change.attribute];
    // Base rank 2 with a delta of -3 stores -2 in the change, so Undo adds back exactly 2. The i64
    // sum keeps the test from wrapping in u32.
    if (change.rankDelta < 0 && i64(a.baseRank) + change.rankDelta < 0) change.rankDelta = -i32(a.baseRank);
    if (change.pointDelta < 0 && i64(set.unspent) + change.pointDelta < 0) change.pointDelta = -i32(set.unspent);
    a.baseRank = u32(i64(a.baseRank) + change.rankDelta);
    a.rank = u32(std::max<i64>(0, i64(a.rank) + change.rankDelta));
    set.unspent = u32(i64(set.unspent) + change.pointDelta);
    BroadcastPoints(set);
}

// Subtracts both deltas: after a raise of +1 rank and -4 points took unspent from 10 to 6, it
// drops the rank again and returns the points to 10.
void Undo(CharCliAttribSet& set, const CharCliAttribChange& change) {
    CharCliAttribute& a = set.attributes[change.attribute];
    a.baseRank = u32(std::max<i64>(0, i64(a.baseRank) - change.rankDelta));
    a.rank = u32(std::max<i64>(0, i64(a.rank) - change.rankDelta));
    set.unspent = u32(std::max<i64>(0, i64(set.unspent) - change.pointDelta));
    BroadcastPoints(set);
}

// Profession 0 belongs to no agent, and an attribute marked primary counts only through the
// agent's primary profession, not the secondary one.
bool IsAgentsAttribute(u32 attribute, u32 primary, u32 secondary) {
    const ConstAttrib* info = ConstAttribGet(attribute);
    if (info->profession == 0) return false;
    if (info->profession != primary && info->profession != secondary) return false;
    return !(info->primary && info->profession != primary);
}

// Both costs are looked up from baseRank, so callers set the rank first. Ranks above 12 use the
// values for 12, and a raiseCost of -1 makes CharCliAttribRaise refuse a foreign attribute.
void UpdateCosts(const CharCliAttribSet& set, CharCliAttribute& a) {
    const u32 base = std::min<u32>(a.baseRank, 12);
    a.refund = base ? CharDataAttribRankLow(base) : 0;
    a.raiseCost = CharDataAttribRankHigh(base);
    if (!IsAgentsAttribute(a.id, CharCliProfessionPrimary(set.agentId), CharCliProfessionSecondary(set.agentId)))
        a.raiseCost = -1;
}

// Takes the id freed last: after 4 and then 7 are freed, the next changes get 7 and 4. Ids are
// freed only as changes leave pending, so two pending changes never share one.
u32 TakeChangeId(CharCliAttribSet& set) {
    if (!set.freeIds.IsEmpty()) {
        const u32 id = set.freeIds.Last();
        set.freeIds.Pop();
        return id;
    }
    return set.nextChangeId++;
}

void Show(CharCliAttribSet& set, u32 attribute) {
    const u32 at = CharLowerBound(set.shown, attribute);
    if (at >= set.shown.Count() || set.shown[at] != attribute) set.shown.Insert(at, attribute);
}

// The server's ranks with the player's pending changes of that attribute on top.
void SetEntry(CharCliAttribSet& set, u32 attribute, u32 baseRank, u32 rank) {
    CharCliAttribute& a = set.attributes[attribute];
    a.id = attribute;
    a.baseRank = baseRank;
    a.rank = rank;
    // A reported base rank of 5 with one raise pending becomes 6. A lowering that no longer fits
    // is cut in the change itself: -1 over a reported 0 becomes 0, and its undo adds nothing.
    for (CharCliAttribChange& change : set.pending) {
        if (change.attribute != attribute) continue;
        if (change.rankDelta < 0 && i64(a.baseRank) + change.rankDelta < 0) change.rankDelta = -i32(a.baseRank);
        a.baseRank = u32(i64(a.baseRank) + change.rankDelta);
        a.rank = u32(std::max<i64>(0, i64(a.rank) + change.rankDelta));
    }
    UpdateCosts(set, a);
    BroadcastChanged(set, attribute);
}

// Drops entries without ranks that belong to neither profession, then adds the missing attributes
// of both. A foreign attribute stays listed while it has a rank.
void RefreshList(CharCliAttribSet& set) {
    const u32 p = CharCliProfessionPrimary(set.agentId), s = CharCliProfessionSecondary(set.agentId);
    // Runs backwards so that RemoveAt shifts only entries already visited.
    for (u32 i = set.shown.Count(); i-- > 0;) {
        const u32 id = set.shown[i];
        const CharCliAttribute& a = set.attributes[id];
        if (a.baseRank || a.rank || IsAgentsAttribute(id, p, s)) continue;
        set.shown.RemoveAt(i);
        const u32 m[2] = {set.agentId, id};
        CharBroadcast(UI_MSG_ATTRIBUTE_HIDDEN, uptr(m));
    }
    const auto addProfession = [&set](u32 profession, bool withPrimary) {
        u32 cursor = 0;
        for (u32 id = ConstAttribNextOfProfession(profession, &cursor); id < CHAR_ATTRIB_COUNT;
             id = ConstAttribNextOfProfession(profession, &cursor)) {
            if (!withPrimary && ConstAttribGet(id)->primary) continue;
            const u32 at = CharLowerBound(set.shown, id);
            // Listed entries are skipped because SetEntry with zeros would wipe their reported
            // ranks.
            if (at < set.shown.Count() && set.shown[at] == id) continue;
            set.shown.Insert(at, id);
            SetEntry(set, id, 0, 0);
        }
    };
    if (p) addProfession(p, true);
    if (s) addProfession(s, false);
}

}  // namespace

bool CharCliAttribSetCreate(u32 agent, u32 unspent, u32 total) {
    Array<CharCliAttribSet>& sets = CharCliGetContext()->m_attributes;
    const u32 at = CharLowerBound(sets, agent);
    if (at < sets.Count() && sets[at].agentId == agent) return false;
    CharCliAttribSet set;
    set.agentId = agent;
    set.unspent = unspent;
    set.total = total;
    sets.Insert(at, std::move(set));
    return true;
}

void CharCliAttribSetRemove(u32 agent) {
    Array<CharCliAttribSet>& sets = CharCliGetContext()->m_attributes;
    const u32 at = CharLowerBound(sets, agent);
    if (at < sets.Count() && sets[at].agentId == agent) sets.RemoveAt(at);
}

// Accepts only the oldest pending change: with 4 and 5 queued, 5 is refused until 4 is done. An
// agent without a set gives true, as nothing is left to undo.
bool CharCliAttribChangeDone(u32 agent, u32 changeId) {
    CharCliAttribSet* set = Set(agent);
    if (!set) return true;
    if (set->pending.IsEmpty() || set->pending[0].id != changeId) return false;
    // Copied because RemoveAt takes the entry out of the queue before Undo reads it.
    const CharCliAttribChange change = set->pending[0];
    set->pending.RemoveAt(0);
    Undo(*set, change);
    set->freeIds.Push(change.id);
    return true;
}

bool CharCliAttribSetUnspent(u32 agent, u32 value) {
    CharCliAttribSet* set = Set(agent);
    if (!set) return false;
    set->unspent = value;
    // The report counts as the value before the pending changes: 20 with -3 and -4 queued leaves
    // 13, while 2 with -3 queued cuts that change to -2 and leaves 0.
    for (CharCliAttribChange& change : set->pending) {
        if (change.pointDelta < 0 && i64(set->unspent) + change.pointDelta < 0) change.pointDelta = -i32(set->unspent);
        set->unspent = u32(i64(set->unspent) + change.pointDelta);
    }
    const u32 m[2] = {agent, value};
    CharBroadcast(UI_MSG_ATTRIBUTE_POINTS, uptr(m));
    return true;
}

bool CharCliAttribSetTotal(u32 agent, u32 value) {
    CharCliAttribSet* set = Set(agent);
    if (!set) return false;
    set->total = value;
    const u32 m[2] = {agent, value};
    CharBroadcast(UI_MSG_ATTRIBUTE_POINT_TOTAL, uptr(m));
    return true;
}

bool CharCliAttribSetAll(u32 agent, u32 count, const u32* ids, const u32* baseRanks, const u32* ranks) {
    CharCliAttribSet* set = Set(agent);
    if (!set) return false;
    ASSERT(count == 0 || (ids && baseRanks && ranks));
    // Every id is checked before anything is touched, so a bad one leaves the set as it was.
    for (u32 i = 0; i < count; ++i)
        if (ids[i] >= CHAR_ATTRIB_COUNT) return false;
    // The ranks restored here are wiped below, but unspent is not: this pass takes the pending
    // changes back out of the points.
    for (const CharCliAttribChange& change : set->pending) {
        Undo(*set, change);
        set->freeIds.Push(change.id);
    }
    set->pending.Clear();
    for (CharCliAttribute& a : set->attributes) a = CharCliAttribute{};
    set->shown.Clear();
    for (u32 i = 0; i < count; ++i) {
        Show(*set, ids[i]);
        SetEntry(*set, ids[i], baseRanks[i], ranks[i]);
    }
    RefreshList(*set);
    return true;
}

bool CharCliAttribSetOne(u32 agent, u32 id, u32 baseRank, u32 rank) {
    CharCliAttribSet* set = Set(agent);
    if (!set || id >= CHAR_ATTRIB_COUNT) return false;
    Show(*set, id);
    SetEntry(*set, id, baseRank, rank);
    RefreshList(*set);
    return true;
}

bool CharCliAttribRefreshList(u32 agent) {
    CharCliAttribSet* set = Set(agent);
    if (!set) return false;
    RefreshList(*set);
    return true;
}

// Returns 0 once the request is sent, otherwise the cost that stopped it: 5 when only 3 points are
// left, or 0xFFFFFFFF for -1. A cost of 0 also returns 0, without a request.
u32 CharCliAttribRaise(u32 agent, u32 attribute) {
    ASSERT(attribute < CHAR_ATTRIB_COUNT);
    CharCliAttribSet& set = RequireSet(agent);
    CharCliAttribute& a = set.attributes[attribute];
    const i32 cost = a.raiseCost;
    if (cost == 0 || cost == -1 || u32(cost) > set.unspent) return u32(cost);
    CharCliAttribChange& change = set.pending.Push(CharCliAttribChange{TakeChangeId(set), attribute, 1, -cost});
    Apply(set, change);
    UpdateCosts(set, a);
    BroadcastChanged(set, attribute);
    CharMsgSend15(agent, change.id, attribute);
    return 0;
}

void CharCliAttribLower(u32 agent, u32 attribute) {
    ASSERT(attribute < CHAR_ATTRIB_COUNT);
    CharCliAttribSet& set = RequireSet(agent);
    CharCliAttribute& a = set.attributes[attribute];
    if (a.baseRank == 0) return;
    // The refund is read here, before UpdateCosts replaces it with that of the lower rank.
    CharCliAttribChange& change = set.pending.Push(CharCliAttribChange{TakeChangeId(set), attribute, -1, a.refund});
    Apply(set, change);
    UpdateCosts(set, a);
    BroadcastChanged(set, attribute);
    CharMsgSend13(agent, change.id, attribute);
}

// Only sends: the stored ranks and points do not change here.
void CharCliAttribSendAll(u32 agent, u32 count, const u32* attributes, const u32* values) {
    RequireSet(agent);
    CharMsgSend16(agent, count, attributes, values);
}

// The cursor indexes shown and starts at 0, so attributes come in ascending order until null.
const CharCliAttribute* CharCliAttribEnum(u32 agent, u32* cursor) {
    ASSERT(cursor);
    const CharCliAttribSet* set = Set(agent);
    if (!set || *cursor >= set->shown.Count()) return nullptr;
    return &set->attributes[set->shown[(*cursor)++]];
}

// Windows ask about any agent the server names, most of which have no attributes: none, not a
// failed check.
const CharCliAttribute* CharCliAttribGet(u32 agent, u32 attribute) {
    ASSERT(attribute < CHAR_ATTRIB_COUNT);
    CharCliAttribSet* set = Set(agent);
    return set ? &set->attributes[attribute] : nullptr;
}

// Pending changes are included, so points spent on an unconfirmed raise are already gone.
u32 CharCliAttribGetUnspent(u32 agent) {
    const CharCliAttribSet* set = Set(agent);
    return set ? set->unspent : 0;
}
u32 CharCliAttribGetTotal(u32 agent) {
    const CharCliAttribSet* set = Set(agent);
    return set ? set->total : 0;
}
