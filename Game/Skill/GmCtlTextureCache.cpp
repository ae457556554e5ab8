// The skill icon texture cache and the skill image module's single cache.
#include "Game/Skill/GmCtlTextureCache.h"

#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Skill/GmSkill.h"

namespace {

// Keeps icon textures by file id, each entry being both in a hash table for lookup and in a list
// ordered by use. Acquire loads on a miss and counts a reference, and Release lowers the count but
// frees nothing, so unreferenced textures stay ready until a trim or the cache's end. Callers get
// duplicated handles while the entry keeps its own. One shared cache is built on top: the first
// open makes it and the last close destroys it, so opens and closes must pair.
constexpr u32 GMTC_INITIAL_BUCKETS = 8;
constexpr u32 GMTC_BUCKET_LIMIT = 1024;
constexpr u32 GMTC_TEXTURE_FLAGS = 0x30;
constexpr u32 GMSK_TRIM_MAXIMUM = 100;

}  // namespace

// The key comes first: the table compares an element's first word with it.
struct GmCtlTextureCacheEntry {
    u32 fileId;
    HashNode node;
    ListLink use;
    HGrTexture texture;
    // Acquires not yet released. At 0 the entry stays cached, but a trim may drop it.
    u32 references;
};

struct GmCtlTextureCache {
    HashTable table;
    ListHead order;  // least recently used first
    // The cache's own copy, freed with it; null means textures are kept as loaded from the file.
    GmCtlTextureFormat* format;
};

namespace {

GmCtlTextureCacheEntry* Find(const GmCtlTextureCache* cache, u32 fileId) {
    return static_cast<GmCtlTextureCacheEntry*>(HashFindU32(&cache->table, fileId));
}

// Linking before null appends at the end, the most recently used place.
void MoveToBack(GmCtlTextureCache* cache, GmCtlTextureCacheEntry* e) {
    ListNodeUnlink(&e->use);
    ListNodeLink(&cache->order, e, LIST_LINK_BEFORE, nullptr);
}

HGrTexture LoadTexture(const GmCtlTextureCache* cache, u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(fileId, 0, name);
    HGrTexture texture = GrTextureCreateFromFile(name, GMTC_TEXTURE_FLAGS);
    // With a format set, the file's texture serves just as the source of a copy into a blank one
    // of the wanted size and format. It is closed afterwards, and the entry owns the converted
    // one.
    if (!cache->format) return texture;
    const u32 size[2] = {cache->format->width, cache->format->height};
    HGrTexture converted = GrTextureCreateBlank(cache->format->format, size, 0, GMTC_TEXTURE_FLAGS);
    const u32 origin[2] = {0, 0};
    GrTextureBlt(converted, origin, texture, 0);
    HandleClose(texture);
    return converted;
}

// Call it only after Find has missed, or the id would get a second entry. The new entry has 0
// references and sits at the most recently used end.
GmCtlTextureCacheEntry* Load(GmCtlTextureCache* cache, u32 fileId) {
    auto* e = static_cast<GmCtlTextureCacheEntry*>(MEM_ALLOC(sizeof(GmCtlTextureCacheEntry), 0));
    new (e) GmCtlTextureCacheEntry{};
    // The key must be in place before HashAdd, since lookups compare it.
    e->fileId = fileId;
    ListInitOffset(&e->use, LIST_OFFSET(GmCtlTextureCacheEntry, use));
    e->texture = LoadTexture(cache, fileId);
    HashAdd(&cache->table, e, HashWord(fileId));
    ListNodeLink(&cache->order, e, LIST_LINK_BEFORE, nullptr);
    return e;
}

// Takes the entry out of both list and table before its memory goes, or they would keep dangling
// links. It does not look at the reference count; the callers do that first.
void Drop(GmCtlTextureCache* cache, GmCtlTextureCacheEntry* e) {
    if (e->texture) HandleClose(e->texture);
    ListNodeUnlink(&e->use);
    HashRemove(&cache->table, e);
    e->~GmCtlTextureCacheEntry();
    MemFree(e);
}

}  // namespace

GmCtlTextureCache* GmCtlTextureCacheCreate() {
    auto* cache = static_cast<GmCtlTextureCache*>(MEM_ALLOC(sizeof(GmCtlTextureCache), 0));
    new (cache) GmCtlTextureCache{};
    HashConstruct(&cache->table);
    HashInitialize(&cache->table, HASH_NODE_OFFSET(GmCtlTextureCacheEntry, node), GMTC_INITIAL_BUCKETS);
    HashSetLimit(&cache->table, GMTC_BUCKET_LIMIT);
    ListConstruct(&cache->order, LIST_OFFSET(GmCtlTextureCacheEntry, use));
    cache->format = nullptr;
    return cache;
}

void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache) {
    ASSERT(cache);
    // Drop unlinks the entry, so each pass sees a new first one until the list is empty. An icon
    // still referenced here means a missing Release.
    while (auto* e = static_cast<GmCtlTextureCacheEntry*>(ListFirst(&cache->order))) {
        ASSERT_MSG(e->references == 0, "GmCtlTextureCache: destroyed with a referenced icon");
        Drop(cache, e);
    }
    ASSERT_MSG(HashCount(&cache->table) == 0, "GmCtlTextureCache: entry count does not reach 0");
    if (cache->format) MemFree(cache->format);
    HashDestroy(&cache->table);
    ListDestruct(&cache->order);
    cache->~GmCtlTextureCache();
    MemFree(cache);
}

// Affects later loads only; textures already cached keep the format they were made with. The
// record is copied, and null goes back to unconverted textures.
void GmCtlTextureCacheSetFormat(GmCtlTextureCache* cache, const GmCtlTextureFormat* format) {
    ASSERT(cache);
    if (!format) {
        if (cache->format) MemFree(cache->format);
        cache->format = nullptr;
        return;
    }
    if (!cache->format)
        cache->format = static_cast<GmCtlTextureFormat*>(MEM_ALLOC(sizeof(GmCtlTextureFormat), 0));
    *cache->format = *format;
}

// Each call needs its own Release, even if out is null and no handle is taken. Closing the
// returned handle does not lower the count.
void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out) {
    ASSERT(cache);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    if (!e) e = Load(cache, fileId);
    ++e->references;
    MoveToBack(cache, e);
    if (out) *out = HandleDuplicate(e->texture);
}

// For a holder that has already acquired the icon: it hands out another handle and marks the use,
// but adds no reference, so it needs no Release.
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out) {
    ASSERT(cache && out);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    ASSERT_MSG(e, "GmCtlTextureCache: Get of an icon that is not cached");
    ASSERT_MSG(e->references != 0, "GmCtlTextureCache: Get of an unreferenced icon");
    *out = HandleDuplicate(e->texture);
    MoveToBack(cache, e);
}

// Neither frees the texture nor moves the entry, so acquiring the icon again before a trim needs
// no load.
void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId) {
    ASSERT(cache);
    GmCtlTextureCacheEntry* e = Find(cache, fileId);
    ASSERT_MSG(e, "GmCtlTextureCache: Release of an icon that is not cached");
    ASSERT_MSG(e->references != 0, "GmCtlTextureCache: Release below 0");
    --e->references;
}

// Adds no reference, so a trim may drop the icon before its first use. An icon already cached
// keeps its place in the order.
u32 GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId) {
    ASSERT(cache);
    if (!Find(cache, fileId)) Load(cache, fileId);
    return 1;
}

void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 maximum) {
    ASSERT(cache);
    u32 count = HashCount(&cache->table);
    // Also keeps the subtraction below from wrapping around.
    if (count <= maximum) return;
    // With 103 entries and a maximum of 100, up to 3 are dropped, least recently used first.
    // Referenced entries are passed over, so the cache can stay above the maximum.
    u32 n = count - maximum;
    auto* e = static_cast<GmCtlTextureCacheEntry*>(ListFirst(&cache->order));
    while (e && n) {
        // The successor is taken before the entry may be freed.
        auto* next = static_cast<GmCtlTextureCacheEntry*>(ListNext(&cache->order, e));
        if (e->references == 0) {
            Drop(cache, e);
            --n;
        }
        e = next;
    }
}

u32 GmCtlTextureCacheCount(const GmCtlTextureCache* cache) {
    return HashCount(&cache->table);
}
u32 GmCtlTextureCacheBucketCount(const GmCtlTextureCache* cache) {
    return cache->table.bucketCount;
}
u32 GmCtlTextureCacheReferences(const GmCtlTextureCache* cache, u32 fileId) {
    const GmCtlTextureCacheEntry* e = Find(cache, fileId);
    // All bits set means not cached, which keeps it apart from a cached icon with 0 references.
    return e ? e->references : 0xFFFFFFFFu;
}
// Returns the full number of entries even if fewer fit, so a result above capacity tells the
// caller that ids holds just the least recently used part.
u32 GmCtlTextureCacheOrder(const GmCtlTextureCache* cache, u32* ids, u32 capacity) {
    u32 i = 0;
    for (auto* e = static_cast<const GmCtlTextureCacheEntry*>(ListFirst(&cache->order)); e;
         e = static_cast<const GmCtlTextureCacheEntry*>(ListNext(&cache->order, e)), ++i)
        if (i < capacity) ids[i] = e->fileId;
    return i;
}
// Hands out the entry's own handle without duplicating it or marking a use, so the caller must not
// close it, and it lasts no longer than the entry.
HGrTexture GmCtlTextureCachePeek(const GmCtlTextureCache* cache, u32 fileId) {
    const GmCtlTextureCacheEntry* e = Find(cache, fileId);
    return e ? e->texture : nullptr;
}

// ---- The skill image module's cache ----

namespace {
GmCtlTextureCache* s_gmskCache = nullptr;
u32 s_gmskCacheUses = 0;
}  // namespace

GmCtlTextureCache* GmCtlSkImageCacheOpen() {
    // Tests the count before raising it, so the first user alone creates the cache and later ones
    // share it.
    if (s_gmskCacheUses++ == 0) {
        ASSERT_MSG(!s_gmskCache, "GmCtlSkImage: a cache exists without a use");
        s_gmskCache = GmCtlTextureCacheCreate();
    }
    return s_gmskCache;
}

void GmCtlSkImageCacheClose() {
    ASSERT_MSG(s_gmskCacheUses != 0, "GmCtlSkImage: cache closed without a use");
    if (--s_gmskCacheUses != 0) return;
    ASSERT_MSG(s_gmskCache, "GmCtlSkImage: no cache to close");
    // Every icon must have been released before the last close, because destroying the cache
    // asserts on references.
    GmCtlTextureCacheDestroy(s_gmskCache);
    s_gmskCache = nullptr;
}

void GmCtlSkImagePreloadIcons(const GmCtlSkImageIcons* icons) {
    ASSERT_MSG(s_gmskCache, "GmCtlSkImage: no cache to preload");
    ASSERT(icons);
    // A null id array is accepted when the count is 0.
    ASSERT_MSG(icons->count == 0 || icons->ids, "GmCtlSkImage: preload count without ids");
    for (u32 i = 0; i < icons->count; ++i) GmCtlTextureCachePreload(s_gmskCache, icons->ids[i]);
}

void GmCtlSkImageTrimCache() {
    ASSERT_MSG(s_gmskCache, "GmCtlSkImage: no cache to trim");
    GmCtlTextureCacheTrim(s_gmskCache, GMSK_TRIM_MAXIMUM);
}

GmCtlTextureCache* GmCtlSkImageCache() {
    return s_gmskCache;
}
u32 GmCtlSkImageCacheUses() {
    return s_gmskCacheUses;
}
// Leaves the use count alone and does not destroy the cache it replaces. The pointer must be null
// again before a first open, which asserts that no cache exists.
void GmCtlSkImageCacheSetForTest(GmCtlTextureCache* cache) {
    s_gmskCache = cache;
}
