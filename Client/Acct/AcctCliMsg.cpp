// The account messages of the game server (codes 16-30) and the account state they keep: feature
// quantities, timers with their warnings, and the hero, PvP upgrade and skill unlocks.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Time.h"
#include "Client/Acct/AcctCliInternal.h"
#include "Client/Acct/AcctCliMsgLayouts.h"
#include "Client/UiMsgIds.h"
#include "Text/ConstItem.h"

namespace {

// Turns the account messages of the game server into account state and UI broadcasts. A received
// record reaches the handler that MakeRecvTable paired with its layout; the handler reads the
// words, updates the context of slot 10 and mostly broadcasts the change. Features and committed
// PvP upgrades are sorted by id for binary search, while timers keep arrival order with the active
// one at index 0. A full PvP list gathers in the staged members and replaces the committed one
// only when the commit message arrives. The queries at the end read the same context.
constexpr i32 GAME_PROTOCOL = 0;
constexpr i32 CLIENT_SIDE = 0;
// Seconds left at which a warning falls due. The index is also the bit in a timer's warned word,
// and both loops over the table stop early, so the values must stay in descending order.
constexpr u32 kThresholds[6] = {2700, 1800, 600, 300, 60, 30};

// The decoded record: the code word, then one word per field (groups and arrays: the count, then
// their elements).
u32 Word(const void* message, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(message) + 4 * index, 4);
    return v;
}
// The pointer aims into the message itself; the handlers copy the words out before they return.
const u32* Words(const void* message, u32 index) {
    return reinterpret_cast<const u32*>(static_cast<const u8*>(message) + 4 * index);
}

template <class T>
void Broadcast(u32 code, const T& payload) {
    // The payload is a local or temporary of the handler, so a receiver has to copy what it wants
    // to keep.
    AcctBroadcast(code, reinterpret_cast<uptr>(&payload));
}

// Far-off ends stay at the clock's last second instead of wrapping to an end already passed.
u32 AddSeconds(u32 now, u32 seconds) {
    // The sum is taken in 64 bits so the overflow can be seen: 0xFFFFFFF0 plus 0x20 gives
    // 0x100000010, which becomes 0xFFFFFFFF.
    const u64 end = u64(now) + seconds;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(end);
}

// ---- Sorted tables --------------------------------------------------------------------------------

template <class T, class Key>
u32 LowerBound(const Array<T>& a, u32 key, Key&& keyOf) {
    // Narrows [lo, hi) to the first element whose key is not below the wanted one, or Count() when
    // there is none. With ids 3, 7, 9 and key 8, mid 1 moves lo to 2, mid 2 moves hi to 2, and the
    // result 2 is where 8 would be inserted. A result is no match yet: callers still compare the
    // id found there.
    u32 lo = 0, hi = a.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (keyOf(a[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

u32 PvpFind(const Array<AcctCliPvpUnlock>& index, u32 upgrade) {
    return LowerBound(index, upgrade, [](const AcctCliPvpUnlock& u) { return u.upgrade; });
}

// Replaces the bit array with exactly the `count` words the server sent, zero words included.
void SetWords(BitArray* bits, u32 count, const u32* words) {
    bits->SetCount(count);
    if (count) std::memcpy(bits->Data(), words, 4 * count);
}

bool ClearBit(BitArray* bits, u32 index) {
    // An id past the last word has no bit to clear: id 70 lies in word 2, which a two-word array
    // lacks.
    if (index / 32 >= bits->Count()) return false;
    BitArraySetBit(bits, index, false);
    return true;
}

// Values no index record names outnumber the live ones: the array is rebuilt in index order.
void CompactValues(Array<u32>* values, Array<AcctCliPvpUnlock>* index) {
    u32 live = 0;
    for (const AcctCliPvpUnlock& u : *index) live += u.count;
    // With 10 live values among 25 stored, 15 are dead and the array is rebuilt; among 20 it is
    // left alone. The subtraction cannot wrap, because the records' runs do not overlap and
    // StoreValues appends the new run before it calls here.
    if (values->Count() - live <= live) return;
    Array<u32> packed(64);
    packed.Reserve(live);
    for (AcctCliPvpUnlock& u : *index) {
        const u32 first = packed.Count();
        if (u.count) packed.Append(values->Data() + u.first, u.count);
        // Changed only after the copy, which still needs the offset into the old array.
        u.first = first;
    }
    *values = std::move(packed);
}

// Points the record at `count` new values: in place when the count is unchanged, else appended.
void StoreValues(Array<u32>* values, Array<AcctCliPvpUnlock>* index, AcctCliPvpUnlock* u, u32 count,
                 const u32* v) {
    // The record must be an element of the given index, not a copy, or CompactValues would count
    // its old size and leave its offset behind when it moves the values.
    if (u->count == count) {
        if (count) std::memcpy(values->Data() + u->first, v, 4 * count);
        return;
    }
    // The old run stays in the array as dead values until CompactValues drops it.
    u->first = values->Count();
    u->count = count;
    if (count) values->Append(v, count);
    CompactValues(values, index);
}

i32 Refuse(u32 code, const char* rule) {
    return MsgRefuse(code, rule);
}

// ---- Handlers ------------------------------------------------------------------------------------

i32 OnFeature(const MsgRecvEntry*, void*, const void* m) {
    AcctCliContext* c = AcctCliGetContext();
    const AcctCliFeature f = {Word(m, 1), Word(m, 2), Word(m, 3)};
    // One search serves both cases: a known feature is overwritten with the new totals, and an
    // unknown one goes in at the position that keeps the ids sorted for the queries.
    const u32 at = LowerBound(c->features, f.feature, [](const AcctCliFeature& r) { return r.feature; });
    if (at < c->features.Count() && c->features[at].feature == f.feature)
        c->features[at] = f;
    else
        c->features.Insert(at, f);
    Broadcast(UI_MSG_ACCOUNT_FEATURE, AcctUiFeature{f.feature, f.total, f.used});
    return 1;
}

// Hero and skill unlocks: the removal is announced whether or not the bit was set.
i32 RemoveUnlock(BitArray* bits, u32 code, const void* m) {
    const u32 id = Word(m, 1);
    ClearBit(bits, id);
    Broadcast(code, AcctUiId{id});
    return 1;
}

i32 OnHeroRemoved(const MsgRecvEntry*, void*, const void* m) {
    return RemoveUnlock(&AcctCliGetContext()->unlocks.heroes, UI_MSG_HERO_UNLOCK_REMOVED, m);
}

i32 OnPvpRemoved(const MsgRecvEntry*, void*, const void* m) {
    AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    const u32 upgrade = Word(m, 1);
    // An upgrade that is not unlocked is passed over without a broadcast. A set bit promises one
    // index record, so the search below must find it.
    if (!BitArrayGetBit(u.pvpBits, upgrade)) return 1;
    ClearBit(&u.pvpBits, upgrade);
    const u32 at = PvpFind(u.pvpIndex, upgrade);
    ASSERT(at < u.pvpIndex.Count() && u.pvpIndex[at].upgrade == upgrade);
    // Only the index record goes; its values stay in pvpValues until a later compaction or commit.
    u.pvpIndex.RemoveAt(at);
    Broadcast(UI_MSG_PVP_UNLOCK_REMOVED, AcctUiId{upgrade});
    return 1;
}

i32 OnSkillRemoved(const MsgRecvEntry*, void*, const void* m) {
    return RemoveUnlock(&AcctCliGetContext()->unlocks.skills, UI_MSG_SKILL_UNLOCK_REMOVED, m);
}

i32 FindTimer(const AcctCliContext* c, u32 timer) {
    // The list is in arrival order, so it has to be walked; the position matters to the callers
    // because index 0 is the running timer.
    for (u32 i = 0; i < c->timers.Count(); ++i)
        if (c->timers[i].timer == timer) return i32(i);
    return -1;
}

i32 OnTimerRemoved(const MsgRecvEntry*, void*, const void* m) {
    AcctCliContext* c = AcctCliGetContext();
    const u32 timer = Word(m, 1);
    const i32 at = FindTimer(c, timer);
    if (at < 0) return 1;
    c->timers.RemoveAt(u32(at));
    Broadcast(UI_MSG_ACCOUNT_TIMER_REMOVED, AcctUiId{timer});
    // Only a timer that became first starts; one already running keeps its period, or its countdown
    // would jump back to a full period whenever a timer waiting behind it goes away.
    if (at == 0 && c->timers.Count()) {
        const u32 now = TimeGetSeconds();
        AcctCliTimer& t = c->timers[0];
        // The end stored on arrival counted from then, so the first period is restarted now, while
        // secondEnd kept running during the wait. A timer of 600 seconds set at 1000 ended at
        // 1600; becoming first at 1500, it now ends at 2100, unless secondEnd comes earlier.
        t.firstEnd = AddSeconds(now, t.firstDuration);
        Broadcast(UI_MSG_ACCOUNT_TIMER_STARTED,
                  AcctUiTimerStarted{t.timer, t.firstDuration, t.secondEnd > now ? t.secondEnd - now : 0, t.secondEnd});
    }
    return 1;
}

i32 OnTimerSet(const MsgRecvEntry*, void*, const void* m) {
    AcctCliContext* c = AcctCliGetContext();
    const u32 timer = Word(m, 1), d1 = Word(m, 2), d2 = Word(m, 3);
    i32 at = FindTimer(c, timer);
    if (at < 0) {
        // A new timer queues behind the others and leaves the active one in place; a known timer
        // keeps its position and begins both periods anew.
        at = i32(c->timers.Count());
        c->timers.Push(AcctCliTimer{});
    }
    const u32 now = TimeGetSeconds();
    c->timers[u32(at)] = AcctCliTimer{timer, d1, AddSeconds(now, d1), AddSeconds(now, d2), 0};
    // The remaining time is read back from the stored record, so the record must be complete
    // before this call.
    const u32 left = AcctCliTimerRemaining(u32(at));
    // Thresholds already behind at the start are marked without a warning. With 500 seconds left,
    // bits 0 to 2 (2700, 1800, 600) are set and the loop stops at 300.
    for (u32 i = 0; i < 6 && left < kThresholds[i]; ++i) c->timers[u32(at)].warned |= 1u << i;
    if (at == 0)
        Broadcast(UI_MSG_ACCOUNT_TIMER_STARTED, AcctUiTimerStarted{timer, left, d2, c->timers[0].secondEnd});
    return 1;
}

i32 OnTimerShorten(const MsgRecvEntry*, void*, const void* m) {
    AcctCliContext* c = AcctCliGetContext();
    const u32 timer = Word(m, 1), d = Word(m, 2);
    const i32 at = FindTimer(c, timer);
    if (at < 0) return 1;
    const u32 now = TimeGetSeconds();
    AcctCliTimer& t = c->timers[u32(at)];
    // The first period can only move earlier. A later or equal end changes nothing, though the
    // thresholds below are still checked.
    if (AddSeconds(now, d) < t.firstEnd) {
        t.firstDuration = d;
        t.firstEnd = AddSeconds(now, d);
    }
    const u32 left = AcctCliTimerRemaining(u32(at));
    // Sends one warning for each threshold newly passed. A timer cut from 2000 to 250 seconds has
    // only bit 0 set, so 1800, 600 and 300 are announced, each with 250 seconds left, and the loop
    // breaks at 60. The bits keep a repeated message from warning twice.
    for (u32 i = 0; i < 6; ++i) {
        if (c->timers[u32(at)].warned & (1u << i)) continue;
        if (left >= kThresholds[i]) break;
        c->timers[u32(at)].warned |= 1u << i;
        Broadcast(UI_MSG_ACCOUNT_TIMER_WARNING, AcctUiTimerWarning{timer, left, 0});
    }
    return 1;
}

i32 OnText(const MsgRecvEntry*, void*, const void* m) {
    // The text begins right after the four-byte code word and is passed on in place, so it lives
    // no longer than the message.
    AcctBroadcast(UI_MSG_ACCOUNT_TEXT, reinterpret_cast<uptr>(static_cast<const u8*>(m) + 4));
    return 1;
}

i32 OnHeroSet(const MsgRecvEntry*, void*, const void* m) {
    const u32 hero = Word(m, 1);
    BitArraySetBit(&AcctCliGetContext()->unlocks.heroes, hero, true);
    // The last word is the quiet flag: it suppresses the UI message, while the unlock itself is
    // recorded either way.
    if (!Word(m, 5)) Broadcast(UI_MSG_HERO_UNLOCKED, AcctUiHeroUnlocked{hero, Word(m, 2), Word(m, 3), Word(m, 4)});
    return 1;
}

i32 OnHeroesReplaced(const MsgRecvEntry*, void*, const void* m) {
    SetWords(&AcctCliGetContext()->unlocks.heroes, Word(m, 1), Words(m, 2));
    AcctBroadcast(UI_MSG_HERO_UNLOCKS_REPLACED, 0);
    return 1;
}

i32 OnPvpSet(const MsgRecvEntry*, void*, const void* m) {
    // Word 3 counts the values, which start at word 4.
    const u32 upgrade = Word(m, 1), quiet = Word(m, 2), count = Word(m, 3);
    // A set bit needs an index record and a name, which exist only for the table's upgrades.
    if (upgrade >= ACCT_PVP_UPGRADES) return Refuse(26, "upgrade id beyond the upgrade table");
    AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    BitArraySetBit(&u.pvpBits, upgrade, true);
    const u32 at = PvpFind(u.pvpIndex, upgrade);
    if (at < u.pvpIndex.Count() && u.pvpIndex[at].upgrade == upgrade) {
        StoreValues(&u.pvpValues, &u.pvpIndex, &u.pvpIndex[at], count, Words(m, 4));
    } else {
        // The run's offset is the present end of the value array, so the values have to be
        // appended right after, with nothing added in between.
        u.pvpIndex.Insert(at, AcctCliPvpUnlock{upgrade, u.pvpValues.Count(), count});
        if (count) u.pvpValues.Append(Words(m, 4), count);
    }
    if (!quiet) {
        AcctUiPvpUnlocked ui{upgrade, nullptr, nullptr, ConstItemPvpGetMod(upgrade)->id};
        // This must follow the storing above: the name is built from the unlocked values, and
        // without the bit it would come from the constant record's default list.
        AcctCliGetPvpUnlockName(upgrade, 1, &ui.name, &ui.description);
        Broadcast(UI_MSG_PVP_UNLOCKED, ui);
    }
    return 1;
}

i32 OnPvpStaged(const MsgRecvEntry*, void*, const void* m) {
    const u32 upgrade = Word(m, 1), count = Word(m, 2);
    if (upgrade >= ACCT_PVP_UPGRADES) return Refuse(27, "upgrade id beyond the upgrade table");
    AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    // A repeated id replaces its staged record (the last one wins), so the staging stays bounded.
    if (BitArrayGetBit(u.stagedBits, upgrade)) {
        // The staged index stays in arrival order until the commit sorts it, so a repeated id is
        // found by walking.
        for (AcctCliPvpUnlock& r : u.stagedIndex) {
            if (r.upgrade != upgrade) continue;
            StoreValues(&u.stagedValues, &u.stagedIndex, &r, count, Words(m, 3));
            return 1;
        }
    }
    BitArraySetBit(&u.stagedBits, upgrade, true);
    u.stagedIndex.Push(AcctCliPvpUnlock{upgrade, u.stagedValues.Count(), count});
    if (count) u.stagedValues.Append(Words(m, 3), count);
    return 1;
}

i32 OnPvpCommit(const MsgRecvEntry*, void*, const void*) {
    AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    // The list may come out of id order: the committed index is searched by id.
    std::stable_sort(u.stagedIndex.begin(), u.stagedIndex.end(),
                     [](const AcctCliPvpUnlock& a, const AcctCliPvpUnlock& b) { return a.upgrade < b.upgrade; });
    u.pvpValues.Free();
    // Copies the runs in sorted order into the emptied value array, which also leaves behind
    // values that repeated staged ids have replaced. Each offset points into stagedValues before
    // its turn and into pvpValues after it.
    for (AcctCliPvpUnlock& r : u.stagedIndex) {
        const u32 first = u.pvpValues.Count();
        if (r.count) u.pvpValues.Append(u.stagedValues.Data() + r.first, r.count);
        r.first = first;
    }
    u.pvpIndex = std::move(u.stagedIndex);
    u.pvpBits = std::move(u.stagedBits);
    u.stagedValues.Free();
    // The moved-from members get fresh arrays, so the next list is staged from nothing.
    u.stagedIndex = Array<AcctCliPvpUnlock>(21);
    u.stagedBits = BitArray(64);
    // Set for an empty list too, so that a server list without upgrades can be told from no list
    // yet.
    u.flags |= 1;
    AcctBroadcast(UI_MSG_PVP_UNLOCKS_REPLACED, 0);
    return 1;
}

i32 OnSkillSet(const MsgRecvEntry*, void*, const void* m) {
    const u32 skill = Word(m, 1);
    BitArraySetBit(&AcctCliGetContext()->unlocks.skills, skill, true);
    if (!Word(m, 2)) Broadcast(UI_MSG_SKILL_UNLOCKED, AcctUiSkillUnlocked{skill, 0});
    return 1;
}

i32 OnSkillsReplaced(const MsgRecvEntry*, void*, const void* m) {
    SetWords(&AcctCliGetContext()->unlocks.skills, Word(m, 1), Words(m, 2));
    AcctBroadcast(UI_MSG_SKILL_UNLOCKS_REPLACED, 0);
    return 1;
}

// The order must follow acctmsg::kServer, because MakeRecvTable joins the two by index: entry 0 is
// code 16, entry 14 code 30. A handler out of place would read its words by another message's
// layout.
constexpr MsgRecvHandler kHandlers[acctmsg::SERVER_COUNT] = {
    OnFeature,      OnHeroRemoved, OnPvpRemoved, OnSkillRemoved, OnTimerRemoved,
    OnTimerSet,     OnTimerShorten, OnText,      OnHeroSet,      OnHeroesReplaced,
    OnPvpSet,       OnPvpStaged,   OnPvpCommit,  OnSkillSet,     OnSkillsReplaced,
};

struct RecvTable {
    MsgRecvEntry entries[acctmsg::SERVER_COUNT];
};

constexpr RecvTable MakeRecvTable() {
    RecvTable t{};
    for (u32 i = 0; i < acctmsg::SERVER_COUNT; ++i)
        t.entries[i] = {acctmsg::kServer[i].layout, acctmsg::kServer[i].wordCount, kHandlers[i]};
    return t;
}

constexpr RecvTable kRecv = MakeRecvTable();

}  // namespace

void AcctMsgRegister() {
    static_assert(std::size(kRecv.entries) == acctmsg::SERVER_COUNT);
    MsgChannelRegister(GAME_PROTOCOL, CLIENT_SIDE, nullptr, 0, kRecv.entries, acctmsg::SERVER_COUNT);
}

void AcctMsgUnregister() {
    MsgChannelRemoveEntries(GAME_PROTOCOL, CLIENT_SIDE, nullptr, 0, kRecv.entries, acctmsg::SERVER_COUNT);
}

// ---- Queries -------------------------------------------------------------------------------------

u32 AcctCliGetFeatureTotal(u32 feature) {
    const AcctCliContext* c = AcctCliGetContext();
    const u32 at = LowerBound(c->features, feature, [](const AcctCliFeature& r) { return r.feature; });
    // An unknown feature answers 0, the same as a known one whose total is 0.
    return at < c->features.Count() && c->features[at].feature == feature ? c->features[at].total : 0;
}

u32 AcctCliGetFeatureRemaining(u32 feature) {
    const AcctCliContext* c = AcctCliGetContext();
    const u32 at = LowerBound(c->features, feature, [](const AcctCliFeature& r) { return r.feature; });
    if (at >= c->features.Count() || c->features[at].feature != feature) return 0;
    const AcctCliFeature& f = c->features[at];
    // Use beyond the total gives 0 instead of wrapping: total 5 with 2 used leaves 3, with 7 used
    // leaves 0.
    return f.total > f.used ? f.total - f.used : 0;
}

u32 AcctCliTimerRemaining(u32 index) {
    const AcctCliContext* c = AcctCliGetContext();
    const AcctCliTimer& t = c->timers[index];
    const u32 now = TimeGetSeconds();
    if (index == 0) {
        // The active timer ends at whichever of its two ends comes first.
        const u32 end = std::min(t.firstEnd, t.secondEnd);
        return end > now ? end - now : 0;
    }
    // A waiting timer's first period has not begun.
    const u32 second = t.secondEnd > now ? t.secondEnd - now : 0;
    // It still has its whole first period ahead, limited by the second end: with a first period of
    // 600 seconds and a second end 400 seconds away, 400 remain.
    return std::min(second, t.firstDuration);
}

u32 AcctCliGetActiveTimer() {
    const AcctCliContext* c = AcctCliGetContext();
    return c->timers.Count() ? c->timers[0].timer : ACCT_NO_TIMER;
}

const BitArray& AcctCliGetPvpUnlocks() {
    return AcctCliGetContext()->unlocks.pvpBits;
}

bool AcctCliPvpUnlocksReceived() {
    return (AcctCliGetContext()->unlocks.flags & 1) != 0;
}

const BitArray& AcctCliGetSkillUnlocks() {
    return AcctCliGetContext()->unlocks.skills;
}

const BitArray& AcctCliGetHeroUnlocks() {
    return AcctCliGetContext()->unlocks.heroes;
}

void AcctCliGetPvpUnlockName(u32 upgrade, u32 flags, const TextWord** outName, const TextWord** outDescription) {
    ASSERT(outName && outDescription);
    ASSERT(upgrade < ACCT_PVP_UPGRADES);
    *outName = nullptr;
    *outDescription = nullptr;
    const AcctCliUnlocks& u = AcctCliGetContext()->unlocks;
    u32 count;
    const u32* values;
    // An unlocked upgrade is described with the values the server sent, and one that is not with
    // the defaults of its constant record.
    if (BitArrayGetBit(u.pvpBits, upgrade)) {
        const u32 at = PvpFind(u.pvpIndex, upgrade);
        ASSERT(at < u.pvpIndex.Count() && u.pvpIndex[at].upgrade == upgrade);
        count = u.pvpIndex[at].count;
        values = count ? u.pvpValues.Data() + u.pvpIndex[at].first : nullptr;
    } else {
        // The record's default list: the word before its list pointer counts the list.
        const ConstItemPvpMod* mod = ConstItemPvpGetMod(upgrade);
        count = mod->words[3];
        values = mod->list;
    }
    // Without this service both outputs stay null, so callers must accept an upgrade without
    // texts.
    if (const auto build = AcctGetServices()->ItemCliGetPvpUpgradeName)
        build(upgrade, flags, count, values, outName, outDescription);
}
