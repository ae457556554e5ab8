// The composite texture cache (one texture per file and resolution) and the monster skin cache
// (one hue-shifted skin per character type).
#include <unordered_map>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"

namespace {

struct WordHash {
    size_t operator()(u32 key) const { return HashWord(key); }
};

struct CacheEntry {
    HGrTexture texture;
    bool substitute;
};

std::unordered_map<u32, CacheEntry, WordHash>& Cache() {
    static std::unordered_map<u32, CacheEntry, WordHash> cache;
    return cache;
}

std::unordered_map<u32, HGrTexture, WordHash>& MonsterCache() {
    static std::unordered_map<u32, HGrTexture, WordHash> cache;
    return cache;
}

// A full-size stand-in built from the half-size companion: its top level scaled up, its own
// levels below. Null when the companion cannot be read or the image not made.
HGrTexture Upscale(u32 companion) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(companion, name);
    void* image = nullptr;
    u32 format = 0;
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &levels)) return nullptr;
    const ImgSize big{size.width * 2, size.height * 2};
    // A level count of 0 is taken as one level, so that the count passed on below covers the top
    // image.
    if (levels == 0) levels = 1;
    // The comparison refuses an empty image (0 doubled is still 0) and a side whose doubling wraps
    // in 32 bits: 0x80000000 * 2 gives 0. The extra level is the new top, so a 64 x 64 companion
    // with 7 levels becomes 128 x 128 with 8.
    void* doubled = (big.width > size.width && big.height > size.height)
                        ? GrImageAlloc(format, big, levels + 1)
                        : nullptr;
    HGrTexture texture = nullptr;
    if (doubled) {
        GrImageScale(ImgLevels(doubled)[0], nullptr, format, big, ImgLevels(image)[0], nullptr, format, size,
                     0.5f);
        // The companion's levels move down by one place: its level 0 becomes level 1 here, already
        // the right size below the doubled top.
        GrImageBlt(ImgLevels(doubled) + 1, nullptr, format, ImgLevels(image), nullptr, format, size, levels,
                   0);
        const u32 dims[2] = {big.width, big.height};
        texture = GrTextureCreate(doubled, format, dims, levels + 1, GR_TEX_EDITABLE);
        GrImageFree(doubled);
    } else {
        LogPrintA(2, "Composite texture file %u cannot be enlarged.", companion);
    }
    GrImageFree(image);
    return texture;
}

}  // namespace

HGrTexture CompositeWhiteTexture() {
    return GrBuildColorTextureDefault(0xFFFFFFFF);
}

HGrTexture CompositeTextureGet(u32 fileId, u32 mode, bool* substitute) {
    // The bit must be free in the id because the key below uses it to tell the two resolutions
    // apart.
    ASSERT(fileId && !(fileId & CPS_KEY_LOW));
    const bool low = mode & CPS_TEX_LOW;
    const bool fromFull = mode & CPS_TEX_FROM_FULL;
    // The key ignores CPS_TEX_FROM_FULL, so a low texture is shared whether it came from the
    // companion or from the full file. For file 500 the full entry is 500 and the low one 500 |
    // CPS_KEY_LOW.
    const u32 key = low ? fileId | CPS_KEY_LOW : fileId;
    // The half-size companion has the next id: a plain low request for 500 loads 501, while one
    // with CPS_TEX_FROM_FULL loads 500 and drops its top level.
    const u32 loadId = low && !fromFull ? fileId + 1 : fileId;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(loadId, name);
    const bool exists = FileNameExistsInArchive(nullptr, name);
    if (substitute) *substitute = false;

    auto& cache = Cache();
    auto found = cache.find(key);
    if (found != cache.end()) {
        // A stand-in gives way once the real file has arrived.
        if (!(found->second.substitute && !low && exists)) {
            if (substitute) *substitute = found->second.substitute;
            return GrTextureDuplicate(found->second.texture);
        }
        // The entry leaves the map before the reload, so a failed load cannot leave a closed
        // handle behind.
        HandleClose(found->second.texture);
        cache.erase(found);
    }

    HGrTexture texture = nullptr;
    bool isSubstitute = false;
    if (low && fromFull) {
        texture = GrTextureCreateFromFile(name, GR_TEX_EDITABLE);
        if (texture) GrTextureRemoveLevel(texture, 0);
    } else if (!low && fromFull && !exists && (texture = Upscale(fileId + 1)) != nullptr) {
        isSubstitute = true;
    } else {
        if (!exists) LogPrintA(2, "Composite texture file %u missing.", loadId);
        texture = GrTextureCreateFromFile(name, GR_TEX_EDITABLE);
    }
    if (!texture) {
        LogPrintA(2, "Composite texture file %u could not be made; white stands in.", loadId);
        // White is returned without being stored, so the next request tries the file again.
        return CompositeWhiteTexture();
    }
    cache[key] = {texture, isSubstitute};
    if (substitute) *substitute = isSubstitute;
    return GrTextureDuplicate(texture);
}

void CompositeTextureCacheClear() {
    for (auto& [key, entry] : Cache()) HandleClose(entry.texture);
    Cache().clear();
    for (auto& [type, texture] : MonsterCache()) HandleClose(texture);
    MonsterCache().clear();
}

u32 CompositeTextureCacheCount() {
    // The full and the low form of one file count as two.
    return u32(Cache().size());
}
u32 CompositeMonsterCacheCount() {
    return u32(MonsterCache().size());
}

HGrTexture CompositeMonsterSkinFind(u32 typeId) {
    auto found = MonsterCache().find(typeId);
    return found == MonsterCache().end() ? nullptr : GrTextureDuplicate(found->second);
}

void CompositeMonsterSkinKeep(u32 typeId, HGrTexture texture) {
    auto& cache = MonsterCache();
    auto found = cache.find(typeId);
    // Assigning to the map would only overwrite the old handle, so it is closed first.
    if (found != cache.end()) HandleClose(found->second);
    cache[typeId] = texture;
}
