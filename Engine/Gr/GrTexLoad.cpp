// Texture files: one loader per shared (path, mip key) of a kind, tried once at creation and then
// by a per-frame pump until the file has been read and decoded.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/MemOps.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// A loader's stamp must lie this many pumps back before it is tried again: one stamped at counter
// 5 is passed over in pumps 6 to 14 and tried in pump 15.
constexpr u32 RETRY_PUMPS = 10;
// Compared after each load, so it stops further loads and does not limit a single one: a
// 200000-byte file still loads whole, and the pump then ends.
constexpr u32 PUMP_BYTES = 65535;
constexpr u32 MIN_SIDE = 4;

// The order matches the columns of TEXTS; TEXT_COUNT doubles as the no-failure value in
// GrTextureLoadAttempt.
enum : u32 { TEXT_NOT_FOUND, TEXT_UNRECOGNIZED, TEXT_TOO_SMALL, TEXT_NOT_POW2, TEXT_COUNT };

struct Kind {
    std::vector<CIGrTextureLoader*> table;  // the path table (keys compared in full)
    std::vector<CIGrTextureLoader*> pending;
    u32 counter = 0;
};

constexpr const char16_t* TEXTS[2][TEXT_COUNT] = {
    {u"Texture '%s' file not found", u"Texture '%s' format unrecognized", u"Texture '%s' dimensions too small",
     u"Texture '%s' dimensions not a power of two"},
    {u"Cube texture '%s' file not found", u"Cube texture '%s' format unrecognized",
     u"Cube texture '%s' dimensions too small", u"Cube texture '%s' dimensions not a power of two"},
};

Kind* s_kinds[2] = {};

// The lists are created on first use and stay allocated, so a returned reference remains valid.
Kind& KindOf(u32 kind) {
    ASSERT(kind <= GR_TEX_KIND_CUBE);
    if (!s_kinds[kind]) s_kinds[kind] = new Kind();
    return *s_kinds[kind];
}

// Keeps the order of the remaining loaders, on which Pump relies; a loader that is not listed is
// ignored.
void Erase(std::vector<CIGrTextureLoader*>& list, CIGrTextureLoader* loader) {
    auto it = std::find(list.begin(), list.end(), loader);
    if (it != list.end()) list.erase(it);
}

void Unpend(CIGrTextureLoader* loader) {
    if (!loader->pending) return;
    Erase(KindOf(loader->kind).pending, loader);
    loader->pending = false;
}

bool IsPow2(u32 n) {
    return n && (n & (n - 1)) == 0;
}

// The placeholder bytes: one 4 x 4 DXT1 block per face, all set.
void SetPlaceholder(CIGrTextureLoader* loader) {
    static const u8 BLOCK[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    constexpr ImgSize SIZE{4, 4};
    if (loader->kind == GR_TEX_KIND_2D) {
        void* image = ImgMemAlloc(IMG_FMT_DXT1, SIZE, 1);
        MemCopy(ImgLevels(image)[0], BLOCK, sizeof(BLOCK));
        // handOver is false, so the block stays ours and is freed on the next line.
        static_cast<CIGrTexture2dData*>(loader->data)->SetPixels(image, IMG_FMT_DXT1, SIZE, 1, 1, false, nullptr);
        GrImageFree(image);
        return;
    }
    void* faces = ImgMemAllocCube(IMG_FMT_DXT1, SIZE, 1);
    // The outer ImgLevels gives a face's own image block, the inner one that face's level table.
    for (u32 f = 0; f < 6; ++f) MemCopy(ImgLevels(ImgLevels(faces)[f])[0], BLOCK, sizeof(BLOCK));
    static_cast<CIGrTextureCubeData*>(loader->data)->SetPixels(faces, IMG_FMT_DXT1, SIZE, 1, 1, false, nullptr);
    GrImageFree(faces);
}

// Gives up on a file: the data is marked not alive but still receives pixels. Callers take the
// loader off the pending list first, so it is not tried again.
void Report(CIGrTextureLoader* loader, u32 text) {
    char16_t idName[12];
    const char16_t* shown = loader->path;
    // A nonzero id means the path stands for an archive entry, logged as a number. The longest
    // text, 0x and eight digits, takes 11 of the 12 characters with its terminator.
    if (const u32 id = FileNameToId(loader->path)) {
        StrPrintf(idName, 12, u"%#08x", id);
        shown = idName;
    }
    LogPrint(2, TEXTS[loader->kind][text], shown);
    loader->data->alive = 0;
    SetPlaceholder(loader);
}

}  // namespace

CIGrTextureLoader::CIGrTextureLoader(u32 loaderKind, const char16_t* loaderPath, u32 key, CIGrTextureData* owner,
                                     bool makePending)
    : kind(loaderKind), path(StrDup(loaderPath)), mipKey(key), data(owner) {
    Kind& k = KindOf(kind);
    // Starting from the current count makes the pump wait the full RETRY_PUMPS before it tries a
    // new loader.
    stamp = k.counter;
    hash = StrHash(path) ^ mipKey;
    k.table.push_back(this);
    inTable = true;
    if (makePending) {
        k.pending.push_back(this);
        pending = true;
    }
}

CIGrTextureLoader::~CIGrTextureLoader() {
    if (file) HandleClose(file);
    // Both lists must be left before the path is freed, because GrTextureLoaderFind compares the
    // paths of listed loaders.
    Unpend(this);
    GrTextureLoaderRemoveFromTable(this);
    MemFree(path);
}

CIGrTextureLoader* GrTextureLoaderFind(u32 kind, const char16_t* path, u32 mipKey) {
    // The hash keeps letter case while the comparison does not: paths match with their case.
    const u32 hash = StrHash(path) ^ mipKey;
    // mipKey is checked as well as the hash, since the XOR can give two different path and key
    // pairs the same hash.
    for (CIGrTextureLoader* loader : KindOf(kind).table)
        if (loader->hash == hash && loader->mipKey == mipKey && StrCmpI(loader->path, path) == 0) return loader;
    return nullptr;
}

// Pending state is separate: a loader removed here can no longer be found for sharing but can
// still finish its load. A repeated call does nothing.
void GrTextureLoaderRemoveFromTable(CIGrTextureLoader* loader) {
    if (!loader->inTable) return;
    Erase(KindOf(loader->kind).table, loader);
    loader->inTable = false;
}

void GrTextureLoaderMakePending(CIGrTextureLoader* loader) {
    // Leaving the list first keeps a loader from being listed twice.
    Unpend(loader);
    KindOf(loader->kind).pending.push_back(loader);
    loader->pending = true;
}

// Returns false only when a plain path cannot be opened. Finished, still waiting and undecodable
// files all give true, so true does not mean that pixels were loaded.
bool GrTextureLoadAttempt(CIGrTextureLoader* loader, bool force, u32* byteCount) {
    if (!loader->pending) return true;
    if (!loader->file) {
        u32 error = 0;
        loader->file = FileOpen(loader->path, FILE_READ, &error);
        if (!loader->file) {
            // An archive entry that cannot be opened yet is waited for.
            if (FileNameToId(loader->path)) return true;
            // A reported loader is finished: the pump must not set its pixels again.
            Unpend(loader);
            Report(loader, TEXT_NOT_FOUND);
            return false;
        }
        GrTextureLoaderMakePending(loader);
    }
    // An empty size means waiting: the handle stays open and the loader stays pending for a later
    // pump. With force the read goes ahead regardless.
    if (!force && FileGetSize(loader->file) == 0) return true;
    u32 size = 0;
    const void* bytes = FileReadData(loader->file, &size);
    // Counts file bytes, not decoded ones, towards the pump's limit.
    if (byteCount) *byteCount += size;
    void* image = nullptr;
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize dims{};
    const u32 decoded = loader->kind == GR_TEX_KIND_2D
                            ? GrImageLoadFromMemory(size, bytes, &image, nullptr, &format, &dims, &levels)
                            : GrImageLoadCubeDds(size, bytes, &image, &format, &dims, &levels);
    ASSERT((decoded != 0) == (image != nullptr));
    FileFreeData(loader->file, bytes);
    HandleClose(loader->file);
    loader->file = nullptr;
    Unpend(loader);
    u32 failure = TEXT_COUNT;
    // The null test comes first because dims are filled by a successful decode. A 2 x 64 image is
    // too small; 4 x 6 passes that test but fails the next, as 6 & 5 is 4.
    if (!image)
        failure = TEXT_UNRECOGNIZED;
    else if (dims.width < MIN_SIDE || dims.height < MIN_SIDE)
        failure = TEXT_TOO_SMALL;
    else if (!IsPow2(dims.width) || !IsPow2(dims.height))
        failure = TEXT_NOT_POW2;
    if (failure != TEXT_COUNT) {
        if (image) GrImageFree(image);
        Report(loader, failure);
    } else if (loader->kind == GR_TEX_KIND_2D) {
        // handOver is true here, so the decoded block is passed on and not freed as in the failure
        // branch.
        static_cast<CIGrTexture2dData*>(loader->data)->SetPixels(image, format, dims, levels, levels, true, nullptr);
    } else {
        static_cast<CIGrTextureCubeData*>(loader->data)->SetPixels(image, format, dims, levels, levels, true, nullptr);
    }
    return true;
}

bool GrTextureLoadNow(CIGrTextureData* data) {
    CIGrTextureLoader* loader = data->loader;
    if (!loader || !loader->file || data->loaded) return false;
    // Force skips the empty-size wait, so the attempt runs to its end and closes the file; a
    // second call then returns false.
    GrTextureLoadAttempt(loader, true, nullptr);
    return true;
}

namespace {

void Pump(u32 kind) {
    Kind& k = KindOf(kind);
    ++k.counter;
    u32 bytes = 0;
    while (!k.pending.empty()) {
        CIGrTextureLoader* loader = k.pending.front();
        // Loaders go to the back with the newest stamp, so the front is the oldest, and once it is
        // too recent the rest are too. This also ends the loop, as a loader stamped in this pump
        // has a difference of 0.
        if (k.counter - loader->stamp < RETRY_PUMPS) break;
        loader->stamp = k.counter;
        // Requeued before the attempt, so a loader that must go on waiting is already in its
        // place; a finished one takes itself off.
        GrTextureLoaderMakePending(loader);
        GrTextureLoadAttempt(loader, false, &bytes);
        if (bytes > PUMP_BYTES) break;
    }
}

}  // namespace

void GrTextureLoadPump() {
    Pump(GR_TEX_KIND_2D);
}

void GrTextureCubeLoadPump() {
    GrLeastTrace("GrTextureCubeLoadPump", 0);
    Pump(GR_TEX_KIND_CUBE);
}
