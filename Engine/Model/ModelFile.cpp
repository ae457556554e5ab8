/*
 * Turns a model name into parsed records and keeps them in one hash table, so that later opens of
 * the same name share them. ModelFileOpen looks up each requested kind, inserts a blank record on
 * a miss, and only then opens and parses the stream. ModelStreamOpen supplies that stream and, for
 * id names, falls back on Rebloat to regenerate it from the stored one. Animation data that fails
 * to parse goes through Rebloat too, followed by a second parse. The table links to records it
 * does not own, so a record has to leave through ModelFileForget before its memory goes.
 */
#include "Engine/Model/ModelFile.h"

#include <cstdio>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"

namespace {

inline constexpr u32 CACHE_BUCKETS = 8;
// A model counts as small (no impostor) with at most this many indices in its second reduced
// lists and at most one drawn piece.
inline constexpr u32 SMALL_MODEL_INDICES = 299;
inline constexpr u32 SMALL_MODEL_PIECES = 1;
// Bound set 0 must span this much for an impostor to be worth it.
inline constexpr float IMPOSTOR_MIN_SPAN = 2.0f;

// Both kinds in one table; records created by others are only unlinked at exit.
struct ModelCache {
    HashTable table;
    ModelCache() {
        HashConstruct(&table);
        HashInitialize(&table, HASH_NODE_OFFSET(ModelCacheEntry, node), CACHE_BUCKETS);
    }
    ~ModelCache() {
        while (void* e = HashFirst(&table)) {
            // With the mark cleared, a record that outlives the table can still call
            // ModelFileForget, which then returns before it touches the table.
            static_cast<ModelCacheEntry*>(e)->record->cached = false;
            HashRemove(&table, e);
        }
        HashDestroy(&table);
    }
};

HashTable* Cache() {
    // Built on the first call, so other static objects may use the cache whatever order they are
    // constructed in.
    static ModelCache cache;
    return &cache.table;
}

// Does not look for duplicates: callers insert only after ModelFileFind has missed. The hash must
// ignore case, as the lookup compares names with StrCmpI.
void Insert(CModelFileRecord* record) {
    HashTable* t = Cache();
    const u32 hash = StrHashI(record->name);
    HashAdd(t, &record->cacheEntry, hash);
    HashGrow(t, hash & t->mask);
    record->cached = true;
}

// A name as messages show it.
struct ShownName {
    char16_t text[PATH_MAX_CHARS];
    explicit ShownName(const char16_t* name) { ModelShownName(name, text, PATH_MAX_CHARS); }
};

// The whole stored stream of the id through the expansion, which rewrites the bloated streams;
// false when the stored stream does not open.
bool Rebloat(u32 id, bool trace, u32* error) {
    HFile stored = FileOpenArchiveId(nullptr, id, MDL_STREAM_STORED, FILE_READ, error);
    if (!stored) return false;
    u32 size = 0;
    const void* data = FileReadData(stored, &size);
    if (trace) DebugTrace(__FILE__, __LINE__, "Rebloating model file %#x", id);
    // An empty or unreadable stored stream skips the expansion but still returns true;
    // ModelStreamOpen learns the outcome by opening the bloated stream again.
    if (data && size) MdlBloat(id, size, data, nullptr);
    if (data) FileFreeData(stored, data);
    HandleClose(stored);
    return true;
}

// Callback through which ModelAnimLoad gets other animation records by name. It re-enters
// ModelFileOpen, so sources are cached and shared like any other record.
CModelAnim* OpenSource(const char16_t* name, void*) {
    CModelAnim* anim = nullptr;
    ModelFileOpen(name, nullptr, &anim, nullptr);
    return anim;
}

// The stream's contents and a chunk file over them, released together.
struct StreamContents {
    // Borrowed: the destructor frees the data through this handle but leaves closing it to
    // ModelFileOpen.
    HFile file;
    const void* data = nullptr;
    u32 size = 0;
    HRiff riff = nullptr;
    explicit StreamContents(HFile f) : file(f) { data = FileReadData(file, &size); }
    ~StreamContents() { Close(); }
    StreamContents(const StreamContents&) = delete;
    StreamContents& operator=(const StreamContents&) = delete;
    u32 Type() const { return data ? RiffGetType(size, data) : 0; }
    void Open() { riff = RiffOpen(RIFF_FLAG_USER_DATA, size, data); }
    // The chunk file lies over the data buffer, so it is closed before the buffer is freed. Both
    // pointers are reset, which lets the destructor run after an explicit Close without freeing
    // twice.
    void Close() {
        if (riff) HandleClose(riff);
        riff = nullptr;
        if (data) FileFreeData(file, data);
        data = nullptr;
        size = 0;
    }
    void Reread() {
        Close();
        data = FileReadData(file, &size);
        Open();
    }
};

// Both limits must hold. One mesh with 299 indices and nothing else is small; two meshes of 10
// indices each are not, because they make 2 pieces. The sums are 64-bit so that large 32-bit
// counts cannot wrap to a small total.
bool IsSmall(const CModelData* data) {
    u64 indices = 0;
    for (u32 i = 0; i < data->meshes.count; ++i)
        indices += LeRead32(data->meshes.records[i] + MDL_MESH_OFF_INDICES2);
    const u64 pieces = u64{data->streakCount} + data->lightningCount + data->posGeosets.size() +
                       data->emitterCount + data->meshes.count;
    return indices <= SMALL_MODEL_INDICES && pieces <= SMALL_MODEL_PIECES;
}

void ApplySmallModelRule(const CModelData* data, CModelAnim* anim) {
    if (data->meshes.count == 0 || !(anim->flags & MODEL_ANIM_FLAG_IMPOSTOR)) return;
    // The two bounds may come in either order: 0.5 and 3.0 give a span of -2.5, and the negated
    // test still keeps the impostor.
    const float span = anim->bounds[0][1] - anim->bounds[0][2];
    // A NaN span keeps no impostor either.
    if (IsSmall(data) || !(span >= IMPOSTOR_MIN_SPAN || -span >= IMPOSTOR_MIN_SPAN))
        anim->flags &= ~u32{MODEL_ANIM_FLAG_IMPOSTOR};
}

}  // namespace

// Id 0x1234 comes out as "0x001234", since the width of 8 includes the prefix. outChars must be at
// least 1, because the terminator is written in any case.
void ModelShownName(const char16_t* name, char16_t* out, u32 outChars) {
    if (const u32 id = FileNameToId(name)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%#08x", id);
        u32 i = 0;
        for (; buf[i] && i + 1 < outChars; ++i) out[i] = char16_t(buf[i]);
        out[i] = 0;
    } else {
        StrCopy(out, name, outChars);
    }
}

CModelFileRecord* ModelFileFind(u32 kind, const char16_t* name) {
    // Both kinds of one name share a hash, so the kind has to be compared as well as the name.
    ModelCacheEntry* e = HashFind<ModelCacheEntry>(Cache(), StrHashI(name), [&](const ModelCacheEntry* c) {
        return c->record->kind == kind && StrCmpI(c->record->name, name) == 0;
    });
    return e ? e->record : nullptr;
}

u32 ModelFileIsCached(u32 kind, const char16_t* name) {
    return ModelFileFind(kind, name) ? 1 : 0;
}

// Only unlinks; the record itself is not freed. Calling it for a record that was never inserted or
// is already out does nothing.
void ModelFileForget(CModelFileRecord* record) {
    if (!record->cached) return;
    HashRemove(Cache(), &record->cacheEntry);
    record->cached = false;
}

HFile ModelStreamOpen(const char16_t* name, u32 access) {
    u32 error = FILE_ERR_NONE;
    if (const u32 id = FileNameToId(name)) {
        if (HFile f = FileOpenArchiveId(nullptr, id, MDL_STREAM_BLOATED_MODEL, access, &error)) return f;
        // A failed open for writing returns quietly, with neither an expansion nor a log line.
        if (access & FILE_WRITE) return nullptr;
        if (Rebloat(id, true, &error))
            if (HFile f = FileOpenArchiveId(nullptr, id, MDL_STREAM_BLOATED_MODEL, access, &error)) return f;
    } else {
        if (HFile f = FileOpen(name, access, &error)) return f;
        if (access & FILE_WRITE) return nullptr;
    }
    LogPrintA(2, "Model: file '%S' could not be opened (%u)", ShownName(name).text, error);
    return nullptr;
}

// parseData and parseAnim are set only for records made by this call, and only those are filled.
// When every requested record is already cached, no file is opened and *outFile stays null. No
// reference is added for the caller.
void ModelFileOpen(const char16_t* name, CModelData** outModelData, CModelAnim** outAnimData,
                   HFile* outFile) {
    if (outFile) *outFile = nullptr;
    CModelData* parseData = nullptr;
    CModelAnim* parseAnim = nullptr;
    if (outModelData) {
        *outModelData = static_cast<CModelData*>(ModelFileFind(MODEL_RECORD_DATA, name));
        if (!*outModelData) {
            parseData = *outModelData = ModelDataCreate(name);
            Insert(parseData);
        }
    }
    if (outAnimData) {
        *outAnimData = static_cast<CModelAnim*>(ModelFileFind(MODEL_RECORD_ANIM, name));
        if (!*outAnimData) {
            parseAnim = *outAnimData = ModelAnimCreate(name);
            // Inserted before parsing, so a source lookup that leads back to this name finds the
            // record instead of parsing it again without end.
            Insert(parseAnim);
        }
    }
    if (!parseData && !parseAnim) return;

    HFile file = ModelStreamOpen(name, FILE_READ);
    if (!file) return;
    {
        // The inner block ends this object before the file is closed or handed out, since its
        // destructor still needs the handle.
        StreamContents s(file);
        const u32 type = s.Type();
        if (type != MDL_FILE_TYPE_MODEL && type != MDL_FILE_TYPE_IMPOSTOR) {
            LogPrintA(2, "Model: invalid model file '%S'", ShownName(name).text);
        } else {
            s.Open();
            // Animation goes first because its retry may replace the stream; the model data is
            // then read from whichever contents were settled on.
            if (parseAnim && ModelAnimLoad(parseAnim, name, s.riff, OpenSource, nullptr) != MDL_OK) {
                LogPrintA(1, "Model: rebloating '%S'", ShownName(name).text);
                ModelAnimClear(parseAnim);
                // Must precede the handle swap below: the old data has to be freed through the
                // handle it was read from.
                s.Close();
                // Only an id name has a stored stream to expand. Any other name is just read and
                // parsed once more from the same handle.
                if (const u32 id = FileNameToId(name)) {
                    Rebloat(id, false, nullptr);
                    // The rewritten stream through a fresh handle: the open one may still show
                    // the contents it had.
                    if (HFile again =
                            FileOpenArchiveId(nullptr, id, MDL_STREAM_BLOATED_MODEL, FILE_READ, nullptr)) {
                        HandleClose(file);
                        file = s.file = again;
                    }
                }
                s.Reread();
                ModelAnimLoad(parseAnim, name, s.riff, OpenSource, nullptr);
            }
            if (parseData) ModelDataLoad(parseData, s.riff, name);
            if (parseData && parseAnim) ApplySmallModelRule(parseData, parseAnim);
        }
    }
    if (outFile)
        *outFile = file;
    else
        HandleClose(file);
}
