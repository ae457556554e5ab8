// Icon caches and icon image lists. Entries are keyed by the plain key or by the pair itself: folding a
// pair into one number (a x 340 + b) would make distinct pairs share an entry once b reaches 340.
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiApi.h"

// The key's bytes come first: the table compares the element's first KEY_BYTES bytes.
struct UiIconCache::Entry {
    // These three words form the lookup key, so they must stay first, adjacent and in this order.
    u32 a;
    u32 b;
    u32 pair;  // 1 for pair keys
    // Owned by the entry and closed in Free. It may be null when no texture could be made; the
    // entry then stays and answers null on later hits.
    HandleRecord* texture;
    HashNode hashLink;
    ListLink useLink;
};

namespace {

// Three u32 words: a, b and pair. A change to the key fields of Entry must change this too, since
// both the lookup and the hash cover exactly these bytes.
constexpr u32 KEY_BYTES = 12;
constexpr u32 START_BUCKETS = 8;

// Kept behind the untyped m_state pointer. Every entry sits in both containers between calls: the
// table finds it by key, the list orders it by use.
struct CacheState {
    HashTable table;
    CList<UiIconCache::Entry> used{LIST_OFFSET(UiIconCache::Entry, useLink)};  // least recent first
};

CacheState* StateOf(void* state) {
    return static_cast<CacheState*>(state);
}

}  // namespace

UiIconCache::UiIconCache(u32 capacity) : m_capacity(capacity) {
    ASSERT_MSG(capacity, "UiIconCache: a cache of no capacity");
    auto* s = new CacheState();
    HashConstruct(&s->table);
    HashInitialize(&s->table, HASH_NODE_OFFSET(Entry, hashLink), START_BUCKETS);
    m_state = s;
}

UiIconCache::~UiIconCache() {
    // The entries go first, because Free still unlinks each one from the table and the list.
    Clear();
    CacheState* s = StateOf(m_state);
    HashDestroy(&s->table);
    delete s;
}

// The default maker takes the key as a file id. Caches whose keys are item, skill or template
// numbers override it.
HandleRecord* UiIconCache::CreateTexture(u32 key) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(key, name);
    return GrTextureCreateFromFile(name, UI_ICON_TEXTURE_FLAGS);
}

HandleRecord* UiIconCache::CreatePairTexture(u32, u32) {
    ASSERT_MSG(false, "UiIconCache: pair keys in a cache that makes no pair textures");
    return nullptr;
}

// Finds the entry or makes it, then moves it to the back of the use list, so the front is the
// least recently used. The handle returned still belongs to the cache: a later miss, Remove or
// Clear may close it.
HandleRecord* UiIconCache::Lookup(u32 a, u32 b, bool pair) {
    CacheState* s = StateOf(m_state);
    // The pair word keeps Get(5) apart from GetPair(5, 0), which otherwise have the same a and b.
    const Entry key = {a, b, pair ? 1u : 0u, nullptr, {}, {}};
    auto* e = static_cast<Entry*>(HashFindKeyBytes(&s->table, &key, KEY_BYTES));
    if (!e) {
        e = new Entry{a, b, key.pair, nullptr, {}, {}};
        // The shared path below unlinks the entry before it appends it, so a new entry needs an
        // initialised link too.
        ListInit(&e->useLink);
        e->texture = pair ? CreatePairTexture(a, b) : CreateTexture(a);
        // Hashes the same leading bytes that the search compares, so a later lookup with an equal
        // key lands on this entry.
        HashAdd(&s->table, e, HashBytes(e, KEY_BYTES));
        // Inserted before the eviction, so the entry evicted is never the new one.
        if (m_inserted < m_capacity) ++m_inserted;
        else if (Entry* oldest = s->used.First()) Free(oldest);
    }
    // Done on hits as well as misses. With capacity 2 and uses A, B, A, a miss on C evicts B and
    // leaves A, C.
    s->used.Unlink(e);
    s->used.LinkBack(e);
    return e->texture;
}

HandleRecord* UiIconCache::Get(u32 key) {
    ASSERT_MSG(key, "UiIconCache: key 0");
    return Lookup(key, 0, false);
}

HandleRecord* UiIconCache::GetPair(u32 a, u32 b) {
    ASSERT_MSG(a, "UiIconCache: a pair key whose first part is 0");
    return Lookup(a, b, true);
}

// Leaves m_inserted to the caller: eviction keeps it, as the new entry takes the place, Remove
// lowers it and Clear zeroes it.
void UiIconCache::Free(Entry* e) {
    CacheState* s = StateOf(m_state);
    s->used.Unlink(e);
    HashRemove(&s->table, e);
    if (e->texture) HandleClose(e->texture);
    delete e;
}

void UiIconCache::Remove(u32 key) {
    CacheState* s = StateOf(m_state);
    // The pair word is 0, so only a plain key can be removed this way; pair entries leave by
    // eviction or Clear.
    const Entry k = {key, 0, 0, nullptr, {}, {}};
    if (auto* e = static_cast<Entry*>(HashFindKeyBytes(&s->table, &k, KEY_BYTES))) {
        Free(e);
        // The freed place is open again: a later miss must not evict a live entry early.
        if (m_inserted) --m_inserted;
    }
}

void UiIconCache::Clear() {
    CacheState* s = StateOf(m_state);
    while (Entry* e = s->used.First()) Free(e);
    m_inserted = 0;
}

u32 UiIconCache::Count() const {
    return HashCount(&StateOf(m_state)->table);
}

// Lists keys from the least to the most recently used. A pair is packed with a in the high half,
// so (1, 2) reads as 0x100000002, while a plain key is just a.
void UiIconCache::KeysForTest(u64* out, u32 capacity, u32* count) const {
    CacheState* s = StateOf(m_state);
    u32 n = 0;
    for (Entry* e = s->used.First(); e && n < capacity; e = s->used.Next(e))
        out[n++] = e->pair ? (u64(e->a) << 32 | e->b) : e->a;
    *count = n;
}

void UiIconCacheClear(UiIconCache* cache) {
    cache->Clear();
}

// ---- The program's caches ----------------------------------------------------------------------------

namespace {

class ItemIconCache final : public UiIconCache {
public:
    ItemIconCache() : UiIconCache(UI_ICON_ITEM_CAPACITY) {}
    HandleRecord* CreateTexture(u32 itemId) override { return CompositeItemIcon(itemId); }
};

class PvpItemIconCache final : public UiIconCache {
public:
    PvpItemIconCache() : UiIconCache(UI_ICON_PVP_ITEM_CAPACITY) {}
    // The variant is the icon's first dye word, the template's own dye word the second.
    HandleRecord* CreatePairTexture(u32 index, u32 variant) override {
        // Checked before the table is read; index 0 is already refused by the getter.
        ASSERT_MSG(index < CONST_ITEM_PVP_COUNT, "UiIconCache: a PvP item template out of range");
        const ConstItemPvp* t = ConstItemPvpGetItem(index);
        return CompositeFileIconDyed(t->id, t->flags, variant, t->words[0]);
    }
};

class PvpUpgradeIconCache final : public UiIconCache {
public:
    PvpUpgradeIconCache() : UiIconCache(UI_ICON_PVP_UPGRADE_CAPACITY) {}
    HandleRecord* CreateTexture(u32 index) override {
        ASSERT_MSG(index < CONST_ITEM_PVP_MOD_COUNT, "UiIconCache: a PvP upgrade template out of range");
        const ConstItemPvpMod* t = ConstItemPvpGetMod(index);
        return CompositeFileIcon(t->id, t->flags);
    }
};

class SkillIconCache final : public UiIconCache {
public:
    SkillIconCache() : UiIconCache(UI_ICON_SKILL_CAPACITY) {}
    // The cache is keyed by skill, not by image file, so two skills that share a file hold an
    // entry each.
    HandleRecord* CreateTexture(u32 skill) override { return UiIconCache::CreateTexture(UiGetSkillImageFile(skill)); }
};

// Makes the cache on first use and keeps it in the slot, so later calls return the same object.
template <class T>
T* Lazy(T*& slot) {
    if (!slot) slot = new T();
    return slot;
}
// Null until the first request. Clearing and forgetting test for that, so neither builds a cache
// just to empty it.
ItemIconCache* g_items = nullptr;
PvpItemIconCache* g_pvpItems = nullptr;
PvpUpgradeIconCache* g_pvpUpgrades = nullptr;
SkillIconCache* g_skills = nullptr;

HandleRecord* g_overlays = nullptr;
// Loaded by the first locked skill drawn and shared by all later ones; UiIconCachesClear closes
// it.
HandleRecord* g_lockedSkill = nullptr;

constexpr u32 OVERLAY_IMAGE[2] = {256, 128};
constexpr u32 OVERLAY_FORMAT = 0, OVERLAY_BLEND = 7, OVERLAY_FLAGS = 18;
// Copy flags: onto the frame row, and combined with what the frame row holds.
constexpr u32 LAYER_FRAME = 2, LAYER_MARK = 3;
// Skill textures are 64 x 64: the icon is their middle.
constexpr u32 SKILL_ORIGIN = 4;

// Guards g_calls, which NoteCall appends to and the test function copies and empties.
std::mutex g_callLock;
std::vector<UiIconCellCall> g_calls;
void NoteCall(const UiIconCellCall& call) {
    std::lock_guard<std::mutex> hold(g_callLock);
    g_calls.push_back(call);
}

// Copies one cell of the shared overlay list onto a layer of the target cell, so
// UiIconOverlaysLoad must have run before any cell is drawn.
void Overlay(HandleRecord* list, u32 cell, u32 overlayCell, u32 layer) {
    ASSERT_MSG(g_overlays, "UiIcon: the overlays are not loaded");
    FrameImageListCopyCell(list, cell, g_overlays, overlayCell, layer);
    NoteCall({UI_ICON_CALL_OVERLAY, cell, 0, overlayCell, 0, 0, layer});
}

// The one value at serves as both x and y of the origin: 4 for skill textures, 0 for the others.
// The file argument goes only into the call record.
void Picture(HandleRecord* list, u32 cell, HandleRecord* texture, u32 file, u32 at) {
    const u32 origin[2] = {at, at};
    FrameImageListSetCell(list, cell, texture, origin, 0, 0);
    NoteCall({UI_ICON_CALL_PICTURE, cell, file, 0, at, at, 0});
}

}  // namespace

UiIconCache* UiIconItemCache() { return Lazy(g_items); }
UiIconCache* UiIconPvpItemCache() { return Lazy(g_pvpItems); }
UiIconCache* UiIconPvpUpgradeCache() { return Lazy(g_pvpUpgrades); }
UiIconCache* UiIconSkillCache() { return Lazy(g_skills); }

// Empties the caches but keeps the objects, so pointers from the UiIcon...Cache functions stay
// usable and the next request loads its texture again.
void UiIconCachesClear() {
    for (UiIconCache* c : {static_cast<UiIconCache*>(g_items), static_cast<UiIconCache*>(g_pvpItems),
                           static_cast<UiIconCache*>(g_pvpUpgrades), static_cast<UiIconCache*>(g_skills)})
        if (c) UiIconCacheClear(c);
    if (g_lockedSkill) {
        HandleClose(g_lockedSkill);
        // Back to null so that UiIconSetSkill loads the texture again instead of using a closed
        // handle.
        g_lockedSkill = nullptr;
    }
}

HandleRecord* UiGetItemIcon(u32 itemId) {
    ASSERT_MSG(itemId, "UiIcon: item 0");
    // The caller gets a handle of its own and must close it; the cached one can be closed by any
    // later eviction.
    return HandleDuplicate(UiIconItemCache()->Get(itemId));
}

HandleRecord* UiGetPvpItemIcon(u32 templateIndex, u32 variant) {
    ASSERT_MSG(templateIndex, "UiIcon: PvP item template 0");
    return HandleDuplicate(UiIconPvpItemCache()->GetPair(templateIndex, variant));
}

HandleRecord* UiGetPvpUpgradeIcon(u32 templateIndex) {
    ASSERT_MSG(templateIndex, "UiIcon: PvP upgrade template 0");
    return HandleDuplicate(UiIconPvpUpgradeCache()->Get(templateIndex));
}

void UiForgetItemIconQuiet(u32 itemId) {
    if (g_items) g_items->Remove(itemId);
}

// Removes the entry before the broadcast, so a receiver that asks for the icon again gets a newly
// made one.
void UiForgetItemIcon(u32 itemId) {
    UiForgetItemIconQuiet(itemId);
    FrameBroadcast(UI_MSG_ITEM_ICON_CHANGED, itemId, 0);
}

void UiIconOverlaysLoad() {
    ASSERT_MSG(!g_overlays, "UiIcon: the overlays loaded twice");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ICON_OVERLAY_FILE, name);
    const u32 cell[2] = {UI_ICON_SIZE, UI_ICON_SIZE};
    g_overlays = FrameImageListCreateFromFile(OVERLAY_FORMAT, OVERLAY_BLEND, OVERLAY_FLAGS, cell, OVERLAY_IMAGE,
                                              name, UI_ICON_OVERLAY_CELLS);
}

// Does nothing when no overlays are loaded; the null left behind lets UiIconOverlaysLoad pass its
// assertion again.
void UiIconOverlaysRelease() {
    if (!g_overlays) return;
    HandleClose(g_overlays);
    g_overlays = nullptr;
}

HandleRecord* UiIconOverlays() { return g_overlays; }

// The small-frame flag selects another set of creation values and must agree with the layer added
// below.
HandleRecord* UiIconImageListCreate(u32 count, u32 flags) {
    const bool small = flags & UI_ICON_LIST_SMALL_FRAME;
    HandleRecord* list = small ? FrameImageListCreate(UI_ICON_SIZE, UI_ICON_SIZE, 15, 7, 18)
                               : FrameImageListCreate(UI_ICON_SIZE, UI_ICON_SIZE, 21, 0, 0x100000);
    FrameImageListAddLayer(list, 0, 7, small ? 18 : 0);
    FrameImageListSetMaterialFlags(list, 2, 0);
    // Cells 0 .. count - 1 are the caller's from the start.
    for (u32 i = 0; i < count; ++i) FrameImageListAllocCell(list);
    return list;
}

void UiIconSetSkill(HandleRecord* list, u32 cell, u32 skill, u32 flags) {
    // An id from server data that names no skill shows the empty frame.
    const ConstSkill* record = skill ? ConstSkillFind(skill) : nullptr;
    // The locked flag wins over the skill itself: its own icon and elite mark are not drawn,
    // though marks A and B and the tint still apply.
    if (flags & UI_ICON_SKILL_LOCKED) {
        if (!g_lockedSkill) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(UI_ICON_LOCKED_SKILL_FILE, name);
            g_lockedSkill = GrTextureCreateFromFile(name, UI_ICON_TEXTURE_FLAGS);
        }
        Picture(list, cell, g_lockedSkill, UI_ICON_LOCKED_SKILL_FILE, 0);
        Overlay(list, cell, UI_ICON_OVERLAY_FRAME, LAYER_FRAME);
    } else if (record) {
        Picture(list, cell, UiIconSkillCache()->Get(skill), UiGetSkillImageFile(skill), SKILL_ORIGIN);
        // The frame goes on before any mark, because marks are combined with what the frame row
        // already holds.
        Overlay(list, cell, UI_ICON_OVERLAY_FRAME, LAYER_FRAME);
        if (record->flags & CONST_SKILL_FLAG_CAPSTONE) Overlay(list, cell, UI_ICON_OVERLAY_ELITE, LAYER_MARK);
    } else {
        Overlay(list, cell, UI_ICON_OVERLAY_EMPTY, LAYER_FRAME);
    }
    if (flags & UI_ICON_SKILL_MARK_B) Overlay(list, cell, UI_ICON_OVERLAY_MARK_B, LAYER_MARK);
    if (flags & UI_ICON_SKILL_MARK_A) Overlay(list, cell, UI_ICON_OVERLAY_MARK_A, LAYER_MARK);
    // Works on the texture the cell holds by now, so it has to follow the picture step.
    if (flags & UI_ICON_SKILL_TINT) {
        float size[2], offset[2];
        HandleRecord* texture = FrameImageListGetTexture(list, cell, size, offset);
        GrTextureAdjustColor(texture, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
        const u32 origin[2] = {0, 0};
        FrameImageListSetCell(list, cell, texture, origin, 0, 0);
        // Releases the handle that FrameImageListGetTexture gave out; the list was handed the
        // texture again just above.
        HandleClose(texture);
        NoteCall({UI_ICON_CALL_TINT, cell, 0, 0, 0, 0, 0});
    }
}

void UiIconSetFile(HandleRecord* list, u32 cell, const char16_t* fileName) {
    ASSERT_MSG(fileName && fileName[0], "UiIcon: an icon file without a name");
    HandleRecord* texture = GrTextureCreateFromFile(fileName, UI_ICON_TEXTURE_FLAGS);
    // File id 0 in the call record, since this icon is known by name only. It bypasses the caches,
    // so the texture is closed right after the cell is set.
    Picture(list, cell, texture, 0, 0);
    HandleClose(texture);
    Overlay(list, cell, UI_ICON_OVERLAY_FRAME, LAYER_FRAME);
}

void UiIconTakeCallsForTest(UiIconCellCall* out, u32 capacity, u32* count) {
    std::lock_guard<std::mutex> hold(g_callLock);
    u32 n = 0;
    for (const UiIconCellCall& c : g_calls) {
        if (n == capacity) break;
        out[n++] = c;
    }
    *count = n;
    // Drops every record, also those beyond capacity: with 5 recorded and room for 3, the caller
    // gets 3 and the next take starts empty.
    g_calls.clear();
}
