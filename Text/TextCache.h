// The string cache: per-language string files loaded whole on demand, their records kept packed
// per (string id, language), forgotten after a minute unused, and handed to the decodes that wait.
//
// A string file covers ids [first, first + per-file) of one language: one record per id in id
// order, no header. Record: u16 size (header included, at least 6), u16 base character (what code
// 32 stands for), u8 code width 1..16, u8 unused, payload.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Text/TextApi.h"

struct TextContext;
struct TextDecodeRequest;

inline constexpr u32 TEXT_RECORD_HEADER = 6;
inline constexpr u32 TEXT_CACHE_KEEP_MS = 60000;     // unused for longer: evicted
inline constexpr u32 TEXT_CACHE_EVICT_MAX = 128;     // entries freed per pump at most

// How the cache reaches string files: the archive by default; tests put their own in place.
// `open` returns null when the file cannot be opened yet, `getSize` 0 until it has arrived.
struct TextFileAccess {
    u32 (*nameToId)(const char16_t* name);
    void* (*open)(const char16_t* name);
    u32 (*getSize)(void* file);
    const void* (*read)(void* file, u32* size);
    void (*freeData)(void* file, const void* data);
    void (*close)(void* file);
};

struct TextCacheEntry {
    u32 id;
    u32 language;
    Array<TextDecodeRequest*> waiting{64};
    u8* record = nullptr;  // the whole record, or null
    u32 recordSize = 0;
    u32 lastUsed = 0;
    u32 busy = 0;  // completions of this entry under way: it is not evicted meanwhile
    HashNode hashNode;
    ListLink lruLink;
    ListLink readyLink;
};

struct TextFileRecord {
    u32 requested;
    u32 elapsed;  // ms since the load began
    char16_t* name;
    void* handle;
    u32 language;
    u32 firstId;
    u32 endId;
    u32 pumpMark;  // the pump that last ran this file's step
    ListLink pendingLink;
};

struct TextCache {
    TextFileRequestProc fileRequest = nullptr;
    ListHead ready;
    HashTable entries;
    ListHead lru;  // oldest first
    TextFileRecord* files[TEXT_LANGUAGE_COUNT] = {};
    u32 fileCount[TEXT_LANGUAGE_COUNT] = {};
    ListHead pending;
    u32 perFile = 0;
    u32 clock = 0;  // summed pump milliseconds; compared by differences only
    u32 pumpMark = 0;
    TextFileAccess access;
};

void TextCacheConstruct(TextCache* cache);
void TextCacheDestruct(TextCache* cache);

void TextCacheSetFileSource(TextCache* cache, TextFileRequestProc proc, u32 perFile);
void TextCacheSetLanguageFiles(TextCache* cache, u32 language, u32 count, const char16_t* const* names);
// false for an id beyond the language's files (ids come from outside): nothing is registered.
bool TextCacheRequest(TextContext* context, TextCache* cache, u32 language, u32 id,
                      TextDecodeRequest* request);
void TextCachePump(TextContext* context, TextCache* cache, u32 elapsed);
TextCacheEntry* TextCacheFind(TextCache* cache, u32 id, u32 language);
void TextCacheAddRecord(TextCache* cache, u32 language, u32 id, const u8* record, u32 size);
void TextCacheComplete(TextContext* context, TextCache* cache, TextCacheEntry* entry);
u32 TextCacheCount(const TextCache* cache);

// The calling thread's cache (tests and the front end).
TextCache* TextGetCache();
// Replaces the file access of the calling thread's cache; null restores the archive.
void TextCacheSetFileAccess(const TextFileAccess* access);
