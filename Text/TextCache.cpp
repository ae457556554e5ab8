// The string cache.
#include "Text/TextCache.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"

namespace {

// ---- The archive as file access ----

u32 ArchiveNameToId(const char16_t* name) {
    return FileNameToId(name);
}
void* ArchiveOpen(const char16_t* name) {
    return FileOpen(name, FILE_READ, nullptr);
}
u32 ArchiveGetSize(void* file) {
    return FileGetSize(static_cast<HFile>(file));
}
const void* ArchiveRead(void* file, u32* size) {
    return FileReadData(static_cast<HFile>(file), size);
}
void ArchiveFreeData(void* file, const void* data) {
    FileFreeData(static_cast<HFile>(file), data);
}
void ArchiveClose(void* file) {
    HandleClose(static_cast<HFile>(file));
}

constexpr TextFileAccess ARCHIVE_ACCESS = {ArchiveNameToId, ArchiveOpen,     ArchiveGetSize,
                                           ArchiveRead,     ArchiveFreeData, ArchiveClose};

// The language is left out, so one id in two languages shares a hash value; TextCacheFind compares
// both fields.
u32 EntryHash(u32 id) {
    return HashWord(id);
}

// Later than `since` by more than `span` on a wrapping clock.
bool OlderThan(u32 clock, u32 since, u32 span) {
    // The unsigned difference survives a wrap: since 0xFFFFFF00 and clock 0x100 give 0x200, or 512
    // ms.
    return static_cast<i32>(clock - since) > static_cast<i32>(span);
}

// Stamping the entry and moving it to the tail go together: they keep the lru list sorted by
// lastUsed, which lets Evict stop early.
void Touch(TextCache* cache, TextCacheEntry* entry) {
    entry->lastUsed = cache->clock;
    ListNodeUnlink(&entry->lruLink);
    ListNodeLink(&cache->lru, entry, LIST_LINK_BEFORE, nullptr);
}

TextCacheEntry* NewEntry(TextCache* cache, u32 id, u32 language) {
    auto* entry = new (MEM_ALLOC(sizeof(TextCacheEntry), 0)) TextCacheEntry;
    entry->id = id;
    entry->language = language;
    ListInitOffset(&entry->lruLink, LIST_OFFSET(TextCacheEntry, lruLink));
    ListInitOffset(&entry->readyLink, LIST_OFFSET(TextCacheEntry, readyLink));
    HashAdd(&cache->entries, entry, EntryHash(id));
    ListNodeLink(&cache->lru, entry, LIST_LINK_BEFORE, nullptr);
    return entry;
}

void FreeEntry(TextCache* cache, TextCacheEntry* entry) {
    HashRemove(&cache->entries, entry);
    ListNodeUnlink(&entry->lruLink);
    ListNodeUnlink(&entry->readyLink);
    MemFree(entry->record);
    entry->~TextCacheEntry();
    MemFree(entry);
}

// Unlinking first keeps a file that is already pending from being listed twice. Its elapsed time
// is kept, so repeated requests do not restart its polling.
void LinkPending(TextCache* cache, TextFileRecord* file) {
    ListNodeUnlink(&file->pendingLink);
    ListNodeLink(&cache->pending, file, LIST_LINK_BEFORE, nullptr);
}

// Works from the least recently touched end. The first entry that is too recent ends the search,
// since those behind it are newer still. An entry without a record, with waiters or inside
// TextCacheComplete is still needed and ends it as well.
void Evict(TextCache* cache) {
    u32 freed = 0;
    while (freed < TEXT_CACHE_EVICT_MAX) {
        auto* entry = static_cast<TextCacheEntry*>(ListFirst(&cache->lru));
        if (!entry || !entry->record || entry->waiting.Count() != 0 || entry->busy != 0 ||
            !OlderThan(cache->clock, entry->lastUsed, TEXT_CACHE_KEEP_MS))
            break;
        FreeEntry(cache, entry);
        ++freed;
    }
}

// Stores the records of a whole file; false at the first invalid one (logged).
bool StoreRecords(TextCache* cache, const TextFileRecord* file, const u8* data, u32 size) {
    u32 offset = 0;
    for (u32 id = file->firstId; id < file->endId; ++id) {
        // The subtraction cannot wrap, because offset moves only by sizes checked against what is
        // left. Data that runs out before endId fails here too, so a file must hold a record for
        // each id of its range; bytes after the last one are ignored.
        bool valid = size - offset >= TEXT_RECORD_HEADER;
        u32 recordSize = 0;
        if (valid) {
            recordSize = LeRead16(data + offset);
            const u32 width = data[offset + 4];
            // A size below the header would not move on (and breaks the unpacker), a width of 0
            // divides by zero there: both are as invalid as a width above 16.
            valid = recordSize >= TEXT_RECORD_HEADER && recordSize <= size - offset && width >= 1 && width <= 16;
        }
        if (!valid) {
            LogPrintA(2, "Invalid text string file data at language %u string %u", file->language, id);
            return false;
        }
        TextCacheAddRecord(cache, file->language, id, data + offset, recordSize);
        offset += recordSize;
    }
    return true;
}

// One poll of a pending file: at once, then every 32 ms up to 256 ms, then every 128 ms.
void FilePump(TextContext* context, TextCache* cache, TextFileRecord* file, u32 elapsed) {
    const u32 old = file->elapsed;
    const u32 now = old + elapsed;
    file->elapsed = now;
    if (old != 0) {
        // A changed bit above the low five means a multiple of 32 was crossed. From 40 to 56 the
        // XOR is 16, and 16 >> 5 is 0: no poll. From 56 to 72 it is 112, and 112 >> 5 is 3: 64 was
        // crossed, so the poll runs. A long step over several multiples still polls once.
        const u32 changed = old ^ now;
        if (old <= 256 ? (changed >> 5) == 0 : (changed >> 7) == 0) return;
    }
    const u32 fileId = cache->access.nameToId(file->name);
    // The flag stays set after the load, so reading the file again after an eviction does not
    // repeat the request. An id of 0 skips the request but not the open below.
    if (fileId != 0 && !file->requested) {
        ASSERT(cache->fileRequest);
        file->requested = 1;
        cache->fileRequest(fileId);
    }
    if (!file->handle) {
        file->handle = cache->access.open(file->name);
        if (!file->handle) return;
    }
    if (cache->access.getSize(file->handle) == 0) return;

    u32 size = 0;
    const void* data = cache->access.read(file->handle, &size);
    const bool valid = data && StoreRecords(cache, file, static_cast<const u8*>(data), size);
    // StoreRecords has copied the records, so buffer and handle can go before any callback runs.
    // The file also leaves the pending list first: a callback that needs it again can then link it
    // without this function undoing that, and the zeroed elapsed time makes the next poll
    // immediate.
    if (data) cache->access.freeData(file->handle, data);
    cache->access.close(file->handle);
    file->handle = nullptr;
    file->elapsed = 0;
    ListNodeUnlink(&file->pendingLink);
    if (!valid) return;
    for (u32 id = file->firstId; id < file->endId; ++id) {
        // Looked up afresh each time: completions may add and evict entries.
        TextCacheEntry* entry = TextCacheFind(cache, id, file->language);
        // The entry can be absent, because TextCacheAddRecord drops empty strings that have no
        // entry. One without waiters passes through TextCacheComplete with nothing decoded.
        if (entry && entry->record) TextCacheComplete(context, cache, entry);
    }
}

}  // namespace

void TextCacheConstruct(TextCache* cache) {
    ListConstruct(&cache->ready, LIST_OFFSET(TextCacheEntry, readyLink));
    ListConstruct(&cache->lru, LIST_OFFSET(TextCacheEntry, lruLink));
    ListConstruct(&cache->pending, LIST_OFFSET(TextFileRecord, pendingLink));
    HashConstruct(&cache->entries);
    HashInitialize(&cache->entries, HASH_NODE_OFFSET(TextCacheEntry, hashNode), 8);
    HashSetLimit(&cache->entries, 1024);
    cache->access = ARCHIVE_ACCESS;
}

// Every entry is on the lru list from NewEntry to FreeEntry, so draining it frees them all. The
// pending links sit inside the file records, so that list is emptied before the records are freed.
void TextCacheDestruct(TextCache* cache) {
    while (auto* entry = static_cast<TextCacheEntry*>(ListFirst(&cache->lru))) FreeEntry(cache, entry);
    ListUnlinkAll(&cache->pending);
    for (u32 language = 0; language < TEXT_LANGUAGE_COUNT; ++language) {
        TextFileRecord* files = cache->files[language];
        for (u32 i = 0; i < cache->fileCount[language]; ++i) {
            if (files[i].handle) cache->access.close(files[i].handle);
            MemFree(files[i].name);
        }
        MemFree(files);
    }
    HashDestroy(&cache->entries);
    ListDestruct(&cache->ready);
    ListDestruct(&cache->lru);
    ListDestruct(&cache->pending);
}

void TextCacheSetFileSource(TextCache* cache, TextFileRequestProc proc, u32 perFile) {
    cache->fileRequest = proc;
    // Set this before TextCacheSetLanguageFiles and keep it unchanged afterwards: TextCacheRequest
    // divides ids by it to find a file whose range was computed from it earlier.
    cache->perFile = perFile;
}

void TextCacheSetLanguageFiles(TextCache* cache, u32 language, u32 count, const char16_t* const* names) {
    ASSERT(language < TEXT_LANGUAGE_COUNT);
    ASSERT(cache->files[language] == nullptr && cache->fileCount[language] == 0);
    ASSERT(cache->perFile != 0);
    ASSERT(count == 0 || names);
    ASSERT(u64(count) * cache->perFile <= 0xFFFFFFFFu);
    if (count == 0) return;
    auto* files = static_cast<TextFileRecord*>(MEM_ALLOC(sizeof(TextFileRecord) * count, 2));
    for (u32 i = 0; i < count; ++i) {
        TextFileRecord& file = files[i];
        ASSERT(names[i]);
        file.name = static_cast<char16_t*>(MEM_DUP(names[i], (StrLen(names[i]) + 1) * sizeof(char16_t), 0));
        file.language = language;
        // With 1024 strings per file, the third name (i = 2) covers ids 2048 to 3071, and id 2500
        // finds it again as 2500 / 1024 = 2. The check on the product above keeps endId within 32
        // bits.
        file.firstId = cache->perFile * i;
        file.endId = cache->perFile * (i + 1);
        ListInitOffset(&file.pendingLink, LIST_OFFSET(TextFileRecord, pendingLink));
    }
    cache->files[language] = files;
    cache->fileCount[language] = count;
}

bool TextCacheRequest(TextContext* context, TextCache* cache, u32 language, u32 id, TextDecodeRequest* request) {
    ASSERT(language < TEXT_LANGUAGE_COUNT);
    ASSERT(cache->perFile != 0);
    // False means that no file of the language covers the id and the request was not queued.
    if (u64(id) >= u64(cache->perFile) * cache->fileCount[language]) return false;
    TextCacheEntry* entry = TextCacheFind(cache, id, language);
    if (!entry) entry = NewEntry(cache, id, language);
    Touch(cache, entry);
    entry->waiting.Push(request);
    // A string already in the cache is only queued here; TextCachePump decodes it later, outside
    // this call. The link test keeps an entry with several requests on the list once.
    if (entry->record) {
        if (!ListIsLinked(&entry->readyLink)) ListNodeLink(&cache->ready, entry, LIST_LINK_BEFORE, nullptr);
    } else {
        LinkPending(cache, &cache->files[language][id / cache->perFile]);
    }
    return true;
}

void TextCachePump(TextContext* context, TextCache* cache, u32 elapsed) {
    cache->clock += elapsed;
    Evict(cache);
    // The list may change under each step (callbacks request strings): take the next file that
    // this pump has not run yet, afresh each time.
    const u32 mark = ++cache->pumpMark;
    for (;;) {
        TextFileRecord* file = static_cast<TextFileRecord*>(ListFirst(&cache->pending));
        while (file && file->pumpMark == mark)
            file = static_cast<TextFileRecord*>(ListNext(&cache->pending, file));
        if (!file) break;
        file->pumpMark = mark;
        FilePump(context, cache, file, elapsed);
    }
    // Running after the files lets strings requested by their callbacks finish in the same pump.
    // Each completion unlinks its entry, so starting from the front again makes progress and also
    // finds entries added meanwhile.
    while (auto* entry = static_cast<TextCacheEntry*>(ListFirst(&cache->ready)))
        TextCacheComplete(context, cache, entry);
}

TextCacheEntry* TextCacheFind(TextCache* cache, u32 id, u32 language) {
    return HashFind<TextCacheEntry>(&cache->entries, EntryHash(id), [&](const TextCacheEntry* e) {
        return e->id == id && e->language == language;
    });
}

void TextCacheAddRecord(TextCache* cache, u32 language, u32 id, const u8* record, u32 size) {
    ASSERT(record && size >= TEXT_RECORD_HEADER);
    TextCacheEntry* entry = TextCacheFind(cache, id, language);
    if (!entry) {
        // Empty strings are kept only for those who wait for them.
        if (size <= TEXT_RECORD_HEADER) return;
        entry = NewEntry(cache, id, language);
    }
    Touch(cache, entry);
    // The record already held wins, since TextCacheComplete may be decoding from it. Reloading a
    // file brings all its strings through here again.
    if (entry->record) return;
    entry->record = static_cast<u8*>(MEM_DUP(record, size, 0));
    entry->recordSize = size;
}

void TextCacheComplete(TextContext* context, TextCache* cache, TextCacheEntry* entry) {
    ASSERT(entry->record);
    ++entry->busy;
    while (entry->waiting.Count() != 0) {
        // The newest request goes first. It is removed before its step runs, because the step can
        // lead to new requests on this same array; the loop then serves those too.
        TextDecodeRequest* request = entry->waiting.Last();
        entry->waiting.Truncate(entry->waiting.Count() - 1);
        // The record stays put: a busy entry is not evicted and a stored record is never replaced.
        TextDecodeStep(context, request, entry->id, entry->record, entry->recordSize);
    }
    --entry->busy;
    entry->waiting.Free();
    ListNodeUnlink(&entry->readyLink);
}

u32 TextCacheCount(const TextCache* cache) {
    return HashCount(&cache->entries);
}

TextCache* TextGetCache() {
    return &TextDecodeGetState(TextGetContext())->cache;
}

void TextCacheSetFileAccess(const TextFileAccess* access) {
    // The table is copied, and null brings back the archive. A handle that a pending file still
    // holds would be closed through the new table, so switch only while no file is open.
    TextGetCache()->access = access ? *access : ARCHIVE_ACCESS;
}

// ---- The front end ----

void TextSetFileSource(TextFileRequestProc proc, u32 stringsPerFile) {
    TextCacheSetFileSource(TextGetCache(), proc, stringsPerFile);
}

void TextSetLanguageFiles(u32 language, u32 count, const char16_t* const* names) {
    TextCacheSetLanguageFiles(TextGetCache(), language, count, names);
}

void TextPump(u32 elapsedMs) {
    TextContext* context = TextGetContext();
    TextCachePump(context, &TextDecodeGetState(context)->cache, elapsedMs);
}
