// Observable games (messages 411 and 412, requests 145 and 147) and feat lists (messages 401 and
// 402, request 144).
#include "Base/rtl/EdError.h"
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliInstance.h"

namespace mscli {
namespace {

// ---- Observable games ----
MsCliObservers& Observers() {
    return MsCliGetContext()->observers;
}

// Words of one side of a 411: flags, number, five emblem bytes, a 16-bit value, a byte, the name.
constexpr u32 SIDE_WORDS = 9 + MS_GAME_NAME_ROOM / 2;

i32 On411(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 sides = f.Word(7);
    // Refused before the record is allocated, because `sides`, `nameAt` and the name storage have
    // room for two and a refusal here has nothing to free.
    if (sides > 2) return CliRefuse(411, "more than two sides");
    auto* r = New<MsCliGameRecord>("MsCliApi");
    r->key = f.Word(1);
    MsCliObservableGame& g = r->game;
    g.key = r->key;
    g.mapId = f.Word(2);
    g.value = f.Word(3);
    for (u32 i = 0; i < 3; ++i) g.values[i] = f.Word(4 + i);
    g.sideCount = sides;
    u32 used = 0;
    u32 nameAt[2] = {};
    for (u32 s = 0; s < sides; ++s) {
        // A side takes 9 + 24 = 33 words, so the sides start at words 8 and 41 and their names at
        // words 17 and 50.
        const u32 w = 8 + s * SIDE_WORDS;
        MsCliGameSide& side = g.sides[s];
        const u32 flags = f.Word(w);
        side.flag0 = flags & 1;
        side.flag1 = (flags >> 1) & 1;
        side.number = f.Word(w + 1);
        for (u32 i = 0; i < 7; ++i) side.emblem[i] = f.Word(w + 2 + i);
        nameAt[s] = used;
        // At most 47 characters are taken, so with the added terminators two names always fit the
        // storage of 2 * 48.
        const u32 n = StrLenMax(f.Text(w + 9), MS_GAME_NAME_ROOM - 1);
        std::memcpy(r->names + used, f.Text(w + 9), 2 * n);
        r->names[used + n] = 0;
        // Names are packed one after the other: after a first name of 3 characters the second
        // starts at 4.
        used += n + 1;
    }
    // Pointers only once every name is in place.
    for (u32 s = 0; s < sides; ++s) g.sides[s].name = r->names + nameAt[s];
    // The game stays out of the windows' sight until a 412 publishes the whole pending list.
    Observers().pending.Push(r);
    return 1;
}

void FreePublished(MsCliObservers& o) {
    // The table goes first because its nodes lie inside the records deleted below. It is set up
    // again at once, with the same values as in the constructor, so that it can take new records.
    HashDestroy(&o.published);
    HashInitialize(&o.published, PRIQ_NODE_OFFSET(MsCliGameRecord, node), 8);
    for (MsCliGameRecord* r : o.order) Delete(r);
    o.order.Clear();
}

// Replaces the published list with the games collected since the last 412. With none collected,
// the published list becomes empty.
i32 On412(const MsgRecvEntry*, void*, const void*) {
    MsCliObservers& o = Observers();
    FreePublished(o);
    for (MsCliGameRecord* r : o.pending) {
        HashAdd(&o.published, r, HashWord(r->key));
        o.order.Push(r);
    }
    // The records now belong to `order`, so the pending list drops its pointers without deleting
    // them.
    o.pending.Clear();
    CliBroadcast(MS_UI_GAMES);
    return 1;
}

// ---- Feats ----
MsCliFeats& Feats() {
    return MsCliGetContext()->feats;
}

u32 FeatKey(u32 first, u32 second) {
    // The pair 2 and 5 gives 0x20005. On401 files a group under this key, and the later lookups
    // build it the same way.
    return (first << 16) | second;
}

MsCliFeatGroup* FindGroup(u32 key) {
    return HashFind<MsCliFeatGroup>(&Feats().groups, key, [key](const MsCliFeatGroup* g) { return g->key == key; });
}

void FreeEntries(MsCliFeatGroup* g) {
    // Slots are emptied but not removed, so an index stays valid and yields null. One MemFree per
    // feat is enough, as its texts share its block.
    for (MsCliFeat*& e : g->entries) {
        MemFree(e);
        e = nullptr;
    }
}

// Main text room 64, sub-text room 20, both with the terminator.
constexpr u32 FEAT_TEXT_ROOM = 64;
constexpr u32 FEAT_SUB_ROOM = 20;

i32 On401(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 first = f.Word(1), second = f.Word(3), index = f.Word(4);
    const u32 subCount = f.Word(6 + FEAT_TEXT_ROOM / 2);
    // Must come before the loops below, whose arrays hold the main text and eight sub-texts.
    if (subCount > MS_FEAT_SUB_COUNT) return CliRefuse(401, "more than eight sub-texts");
    const u32 key = FeatKey(first, second);
    MsCliFeatGroup* g = FindGroup(key);
    if (!g) {
        g = New<MsCliFeatGroup>("MsCliFeat");
        g->key = key;
        g->first = first;
        g->second = second;
        HashAdd(&Feats().groups, g, key);
    } else if (g->complete) {
        // A new list replaces the old one.
        FreeEntries(g);
        g->complete = 0;
    }
    // The record and all its texts in one block.
    const char16_t* texts[1 + MS_FEAT_SUB_COUNT];
    u32 lengths[1 + MS_FEAT_SUB_COUNT];
    texts[0] = f.Text(6);
    lengths[0] = StrLenMax(texts[0], FEAT_TEXT_ROOM - 1);
    // Counts characters with their terminators: a text of 10 and sub-texts of 4 and 6 need 11 + 5
    // + 7 = 23, or 46 bytes after the record.
    u32 chars = lengths[0] + 1;
    for (u32 i = 0; i < subCount; ++i) {
        // The sub-texts start at word 39, after the count, and lie 10 words apart.
        texts[1 + i] = f.Text(7 + FEAT_TEXT_ROOM / 2 + i * FEAT_SUB_ROOM / 2);
        lengths[1 + i] = StrLenMax(texts[1 + i], FEAT_SUB_ROOM - 1);
        chars += lengths[1 + i] + 1;
    }
    // Zeroed memory leaves the unused sub-text pointers null.
    auto* e = static_cast<MsCliFeat*>(MemAlloc(u32(sizeof(MsCliFeat)) + 2 * chars, MEM_FLAG_ZERO, "MsCliApi", __LINE__));
    e->first = first;
    e->value8 = f.Word(2);
    e->second = second;
    e->index = index;
    e->value = f.Word(5);
    e->subCount = subCount;
    char16_t* buffer = reinterpret_cast<char16_t*>(e + 1);
    char16_t* at = buffer;
    for (u32 i = 0; i <= subCount; ++i) {
        std::memcpy(at, texts[i], 2 * lengths[i]);
        at[lengths[i]] = 0;
        at += lengths[i] + 1;
    }
    // A second walk over the same lengths sets the pointers, so it must advance exactly as the
    // copy loop did.
    at = buffer;
    e->text = at;
    at += lengths[0] + 1;
    for (u32 i = 0; i < subCount; ++i) {
        e->subTexts[i] = at;
        at += lengths[1 + i] + 1;
    }
    if (g->entries.Count() <= index) g->entries.SetCount(index + 1, true);
    // A feat sent again for the same index replaces the earlier one.
    MemFree(g->entries[index]);
    g->entries[index] = e;
    return 1;
}

i32 On402(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 first = f.Word(1), second = f.Word(2);
    MsCliFeatGroup* g = FindGroup(FeatKey(first, second));
    // A group that no 401 has created is ignored, and windows are not told.
    if (!g) return 1;
    // The group is still complete, so no 401 came since the last 402: the new list is empty and
    // the old feats go.
    if (g->complete) FreeEntries(g);
    g->complete = 1;
    g->completedMs = TimeGetMs();
    CliBroadcast(MS_UI_FEATS, MsCliValues{{first, second, 0}});
    return 1;
}

}  // namespace

MsgRecvHandler GamesHandler(u32 code) {
    switch (code) {
        case 411: return On411;
        case 412: return On412;
        case 401: return On401;
        case 402: return On402;
        // Null lets MsCliInstanceHandler try the next group's lookup.
        default: return nullptr;
    }
}

void ResetObservers(MsCliContext* c) {
    MsCliObservers& o = c->observers;
    FreePublished(o);
    // Games received but not yet published are still owned by the pending list and must be freed
    // here as well.
    for (MsCliGameRecord* r : o.pending) Delete(r);
    o.pending.Clear();
}

void ResetFeats(MsCliContext* c) {
    HashTable& t = c->feats.groups;
    // Takes the first group afresh each round, since the loop removes it from the table and then
    // deletes it.
    while (void* first = HashFirst(&t)) {
        auto* g = static_cast<MsCliFeatGroup*>(first);
        HashRemove(&t, g);
        FreeEntries(g);
        Delete(g);
    }
}

}  // namespace mscli

MsCliObservers::MsCliObservers() {
    HashConstruct(&published);
    HashInitialize(&published, PRIQ_NODE_OFFSET(MsCliGameRecord, node), 8);
}
MsCliObservers::~MsCliObservers() {
    // Destroys the table alone; the records are freed by ResetObservers.
    HashDestroy(&published);
}

MsCliFeats::MsCliFeats() {
    HashConstruct(&groups);
    HashInitialize(&groups, PRIQ_NODE_OFFSET(MsCliFeatGroup, node), 8);
}
MsCliFeats::~MsCliFeats() {
    HashDestroy(&groups);
}

void MsCliRequestObservableGames() {
    MsCliContext* c = MsCliGetContext();
    const u32 now = TimeGetMs();
    // A tick of 0 stands for no request yet. The unsigned difference survives the wrap of the tick
    // count: from 0xFFFFFFF0 to 0x10 is 32 ms. Within the interval the caller gets the broadcast
    // for the list already held.
    if (c->observerRequestMs != 0 && now - c->observerRequestMs < MS_GAMES_REPEAT_MS) {
        CliBroadcast(MS_UI_GAMES);
        return;
    }
    const u32 request[] = {147};
    mscli::SendRequest(147, request, 1);
    c->observerRequestMs = now;
}

u32 MsCliGetObservableGameCount() {
    return MsCliGetContext()->observers.order.Count();
}

const MsCliObservableGame* MsCliGetObservableGame(u32 index) {
    const Array<MsCliGameRecord*>& order = MsCliGetContext()->observers.order;
    // The pointer leads into a published record, so it goes stale at the next 412 or reset.
    return index < order.Count() ? &order[index]->game : nullptr;
}

const MsCliObservableGame* MsCliFindObservableGame(u32 key) {
    const auto* r = static_cast<const MsCliGameRecord*>(HashFindU32(&MsCliGetContext()->observers.published, key));
    return r ? &r->game : nullptr;
}

void MsCliObserveGame(u32 key) {
    ASSERT_MSG(MsCliFindObservableGame(key), "MsCli: observing a game that is not published");
    const u32 request[] = {145, key};
    mscli::SendRequest(145, request, 2);
}

void MsCliRequestFeats(u32 first, u32 second) {
    const MsCliFeatGroup* g = mscli::FindGroup(mscli::FeatKey(first, second));
    // The age runs from the arrival of the 402, not from the request. A recent list is answered
    // with the same broadcast On402 sends, so windows need one path for both cases.
    if (g && g->completedMs != 0 && TimeGetMs() - g->completedMs < MS_FEATS_REUSE_MS) {
        CliBroadcast(MS_UI_FEATS, MsCliValues{{first, second, 0}});
        return;
    }
    const u32 request[] = {144, first, second};
    mscli::SendRequest(144, request, 3);
}

const MsCliFeat* MsCliGetFeat(u32 first, u32 second, u32 index) {
    const MsCliFeatGroup* g = mscli::FindGroup(mscli::FeatKey(first, second));
    // Null for an unknown group, an index past the end or an emptied slot. Feats of a list still
    // arriving are returned too.
    return g && index < g->entries.Count() ? g->entries[index] : nullptr;
}
