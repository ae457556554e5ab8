// The skill icon texture cache: one texture per icon file id, counted users, and the unreferenced
// textures kept in least-recently-used order so that icons that come back need no new load. One
// cache per process, owned through the skill image module's use count (GmCtlSkImageCacheOpen).
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"

struct GmCtlTextureCache;

// A pixel format (the renderer's numbering) and size that later loads are converted to.
struct GmCtlTextureFormat {
    u32 format;
    u32 width;
    u32 height;
};

GmCtlTextureCache* GmCtlTextureCacheCreate();
// Every entry must be unreferenced.
void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache);
// Null removes the format; entries already loaded keep their textures.
void GmCtlTextureCacheSetFormat(GmCtlTextureCache* cache, const GmCtlTextureFormat* format);
// Finds or loads the icon and takes a reference; with `out`, a duplicate handle the caller closes.
void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out);
// A duplicate handle of a referenced entry; the count stays.
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HGrTexture* out);
// Drops a reference; the texture stays cached until a trim.
void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId);
// Loads the icon unreferenced; an entry already cached keeps its place. Non-zero.
u32 GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId);
// Drops the least recently used unreferenced entries until at most `maximum` remain (referenced
// ones are never dropped, so the cache may stay above it).
void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 maximum);

// Tests and the benchmark.
u32 GmCtlTextureCacheCount(const GmCtlTextureCache* cache);
u32 GmCtlTextureCacheBucketCount(const GmCtlTextureCache* cache);
// 0xFFFFFFFF when the id has no entry.
u32 GmCtlTextureCacheReferences(const GmCtlTextureCache* cache, u32 fileId);
// The file ids in use order, least recently used first (at most `capacity`); the entry count.
u32 GmCtlTextureCacheOrder(const GmCtlTextureCache* cache, u32* ids, u32 capacity);
// The entry's own texture handle (not duplicated), or null.
HGrTexture GmCtlTextureCachePeek(const GmCtlTextureCache* cache, u32 fileId);
