/*
 * Keeps zone definitions in a table indexed by id, with a case-insensitive lookup by name for
 * those that have one. After ZnDefTableInit, ZnDefCreate packs a definition, its layers and their
 * model slots into one memory block and files it under the given id or a free one. Users hold a
 * definition by reference count, but releasing the last reference deletes nothing. ZnDefPurge
 * removes the unreferenced definitions and frees their ids for reuse. ZnDefTableDestroy purges and
 * then asserts that the table is empty, so references must be released before it.
 */
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/ZnApi.h"

// The records are polymorphic (deleting destructors) and keep their hash links inside.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

constexpr u32 LEVEL_DISTANCE[ZN_LEVELS] = {1920, 4416, 7296, 12288, 15360};
constexpr u32 FADE_BAND[3] = {500, 1000, 2000};

// The mask works only when to is a power of two: Align(13, 8) gives 16.
u32 Align(u32 n, u32 to) {
    return (n + to - 1) & ~(to - 1);
}

// Deduplicates names case-insensitively, first seen kept.
struct NameSetNode {
    // Points into the definition that owns the string.
    const char16_t* name;
    HashNode node;
};

// Returns true only for a name not yet in the set. The push must stay within the capacity the
// caller reserved, since the hash table links to nodes inside the array.
bool ZnNameSetUnique(HashTable* set, Array<NameSetNode>* nodes, const char16_t* name) {
    const u32 hash = StrHashI(name);
    if (HashFind<NameSetNode>(set, hash,
                              [name](const NameSetNode* n) { return StrCmpI(n->name, name) == 0; }))
        return false;
    // Reserved up front: the nodes never move while linked.
    NameSetNode& n = nodes->Push(NameSetNode{name, {}});
    HashAdd(set, &n, hash);
    return true;
}

}  // namespace

// Picks the first level whose limit lies above the radius. The limits are about 9.6, 19.2, 38.4,
// 76.8 and 153.6, so a radius of 20 gives level 2, and anything beyond the last limit stays on the
// last level.
u32 ZnLayerLevel(float radiusSelf) {
    for (u32 i = 0; i < ZN_LEVELS; ++i) {
        if (96.0f * float(1u << i) * 0.1f > radiusSelf) return i;
    }
    return ZN_LEVELS - 1;
}

// Subtracts the fade band from the level's distance but does not go below half that distance.
// Level 0 with band 0 starts at 1920 - 500 = 1420; with band 2 the difference is -80, so 960 is
// used. An unknown band counts as the medium one.
float ZnLayerFadeStart(u32 level, u32 fadeband) {
    ASSERT(level < ZN_LEVELS);
    const i32 l = i32(LEVEL_DISTANCE[level]);
    const i32 b = i32(fadeband < 3 ? FADE_BAND[fadeband] : FADE_BAND[ZN_FADEBAND_MEDIUM]);
    return float(std::max(l - b, l / 2));
}

void ZnDefTableInit(ZnDefTable* table) {
    ASSERT(table);
    table->defs.Free();
    table->defs.SetStep(64);
    // Slot 0 stays null, so real ids start at 1 and 0 can mean "pick one" in ZnDefCreate.
    table->defs.Push(nullptr);
    table->freeIds.Free();
    table->freeIds.SetStep(64);
    table->purged = 0;
    HashConstruct(&table->byName);
    HashInitialize(&table->byName, HASH_NODE_OFFSET(IZones::Def, node), 8);
}

// The per-layer arrays hold layerCount entries. Weights, flags and names run over the slots of all
// layers in turn, and names is a single block of zero-terminated strings. Returns null only for an
// id out of range.
IZones::Def* ZnDefCreate(ZnDefTable* table, u32 id, const char16_t* name, u32 layerCount,
                         const u32* fadebands, const float* radiusSelf, const float* radiusLower,
                         const float* density, const float* scale, const u8* noise, const u32* modelCounts,
                         const float* weights, const char16_t* names, const u32* flags) {
    ASSERT(table && table->defs.Count() >= 1);
    ASSERT(layerCount == 0 ||
           (fadebands && radiusSelf && radiusLower && density && scale && noise && modelCounts));
    if (id > ZN_MAX_DEF_ID) {
        LogPrint(2, u"Zones: Zone id #%u is out of range", id);
        return nullptr;
    }
    u64 slots64 = 0;
    for (u32 i = 0; i < layerCount; ++i) slots64 += modelCounts[i];
    ASSERT(slots64 <= MEM_MAX_SIZE);
    const u32 slots = u32(slots64);
    if (slots == 0) {
        if (name)
            LogPrint(1, u"Zones: Zone definition %s has zero models", name);
        else
            LogPrint(1, u"Zones: Zone id #%d has zero models", i32(id));
    }
    ASSERT(slots == 0 || (weights && names && flags));

    // Sizes of the block's parts.
    const u32 nameChars = name ? StrLen(name) + 1 : 0;
    u32 modelChars = 0;
    // Walks the consecutive names, terminators included, to learn how many characters to copy.
    for (u32 s = 0, at = 0; s < slots; ++s) {
        const u32 len = StrLen(names + at) + 1;
        at += len;
        modelChars += len;
    }
    // The parts are laid out by falling alignment: layers and pointers first, then 4-byte values,
    // then 16-bit text, so no padding is needed between them. The block is zeroed, which leaves
    // the model entries and fade starts at zero, as nothing below fills them.
    const u64 layersAt = Align(sizeof(IZones::Def), 8);
    const u64 entriesAt = layersAt + u64(layerCount) * sizeof(IZones::Layer);
    const u64 namePtrsAt = entriesAt + u64(slots) * 8;
    const u64 weightsAt = namePtrsAt + u64(slots) * 8;
    const u64 flagsAt = weightsAt + u64(slots) * 4;
    const u64 fadeAt = flagsAt + u64(slots) * 4;
    const u64 nameAt = fadeAt + u64(slots) * 4;
    const u64 modelNamesAt = nameAt + u64(nameChars) * 2;
    const u64 total = modelNamesAt + u64(modelChars) * 2;
    ASSERT(total <= MEM_MAX_SIZE);
    auto* block = static_cast<u8*>(MEM_ALLOC(u32(total), MEM_FLAG_ZERO));

    if (id == 0) {
        if (!table->freeIds.IsEmpty()) {
            id = table->freeIds.Last();
            table->freeIds.Pop();
        } else {
            // Gaps left by ids chosen by hand are not reused: with only 1 and 5 ever taken, the
            // next id is 6.
            id = table->defs.Count();
        }
    } else {
        // An id taken by hand is no longer free for a later id 0.
        for (u32 i = table->freeIds.Count(); i-- > 0;) {
            if (table->freeIds[i] == id) table->freeIds.RemoveAt(i);
        }
    }
    if (id >= table->defs.Count()) table->defs.SetCount(id + 1, true);
    ASSERT_MSG(!table->defs[id], "Zone definition id already in use");

    auto* def = ::new (block) IZones::Def();
    def->id = id;
    def->layerCount = layerCount;
    def->layers = reinterpret_cast<IZones::Layer*>(block + layersAt);
    auto* entries = reinterpret_cast<void**>(block + entriesAt);
    auto* namePtrs = reinterpret_cast<const char16_t**>(block + namePtrsAt);
    auto* slotWeights = reinterpret_cast<float*>(block + weightsAt);
    auto* slotFlags = reinterpret_cast<u32*>(block + flagsAt);
    auto* fadeStarts = reinterpret_cast<float*>(block + fadeAt);
    auto* modelNames = reinterpret_cast<char16_t*>(block + modelNamesAt);
    if (slots) {
        std::memcpy(slotWeights, weights, slots * 4);
        std::memcpy(slotFlags, flags, slots * 4);
        std::memcpy(modelNames, names, modelChars * 2);
        for (u32 s = 0, at = 0; s < slots; ++s) {
            namePtrs[s] = modelNames + at;
            at += StrLen(modelNames + at) + 1;
        }
    }
    // Hands each layer its own stretch of the shared slot arrays. With model counts 2 and 3 the
    // second layer starts at slot 2.
    for (u32 i = 0, first = 0; i < layerCount; ++i) {
        IZones::Layer& layer = def->layers[i];
        ASSERT_MSG(scale[i] >= 0.0f && scale[i] <= 0.5f, "Zone layer scale outside 0..0.5");
        layer.level = ZnLayerLevel(radiusSelf[i]);
        layer.fadeband = fadebands[i];
        layer.fadeStart = ZnLayerFadeStart(layer.level, fadebands[i]);
        layer.radiusSelf = radiusSelf[i];
        layer.radiusLower = radiusLower[i];
        layer.density = density[i];
        layer.scale = scale[i];
        layer.noise = noise[i];
        layer.modelCount = modelCounts[i];
        layer.weights = slotWeights + first;
        layer.flags = slotFlags + first;
        layer.modelNames = namePtrs + first;
        layer.modelEntries = entries + first;
        layer.fadeStarts = fadeStarts + first;
        first += modelCounts[i];
    }
    // The name is kept twice, inside the block and as a separate copy; the hash lookup compares
    // the separate copy.
    if (name) {
        auto* inlineName = reinterpret_cast<char16_t*>(block + nameAt);
        std::memcpy(inlineName, name, nameChars * 2);
        def->inlineName = inlineName;
        def->name = StrDup(name);
        HashAdd(&table->byName, def, StrHashI(name));
    }
    table->defs[id] = def;
    return def;
}

IZones::Def::~Def() {
    // The separate name copy is the only part outside the definition's own block.
    MemFree(name);
}

IZones::Def* ZnDefFind(const ZnDefTable* table, u32 id) {
    ASSERT(table);
    return id < table->defs.Count() ? table->defs[id] : nullptr;
}

IZones::Def* ZnDefFindByName(const ZnDefTable* table, const char16_t* name) {
    ASSERT(table && name);
    return HashFind<IZones::Def>(&table->byName, StrHashI(name),
                                 [name](const IZones::Def* d) { return StrCmpI(d->name, name) == 0; });
}

void ZnDefAddRef(IZones::Def* def) {
    ASSERT(def);
    ++def->refCount;
}

void ZnDefRelease(IZones::Def* def) {
    ASSERT(def);
    ASSERT_MSG(def->refCount > 0, "Zone definition released more often than held");
    --def->refCount;
}

// Deletes the definitions nobody references. Their ids go on the free list, from which ZnDefCreate
// takes the last one added.
void ZnDefPurge(ZnDefTable* table) {
    ASSERT(table);
    ASSERT(table->defs.Count() >= 1);
    for (u32 id = 1; id < table->defs.Count(); ++id) {
        IZones::Def* def = table->defs[id];
        if (!def || def->refCount) continue;
        // The hash links lie inside the definition, so it has to be unlinked before it is deleted.
        if (def->name) HashRemove(&table->byName, def);
        delete def;
        table->defs[id] = nullptr;
        table->freeIds.Push(id);
        ++table->purged;
    }
}

// Appends the distinct model names of all level 0 layers, optionally from referenced definitions
// only. The pointers lead into the definitions' blocks and are valid only as long as those
// definitions exist.
void ZnDefCollectClusterModelNames(const ZnDefTable* table, bool usedOnly, Array<const char16_t*>* out) {
    ASSERT(table && out);
    // Counts without regard to usedOnly or duplicates, which makes it an upper bound for the nodes
    // reserved below.
    u32 candidates = 0;
    for (const IZones::Def* def : table->defs) {
        if (!def) continue;
        for (u32 i = 0; i < def->layerCount; ++i) {
            if (def->layers[i].level == 0) candidates += def->layers[i].modelCount;
        }
    }
    if (!candidates) return;
    HashTable set;
    HashConstruct(&set);
    HashInitialize(&set, HASH_NODE_OFFSET(NameSetNode, node), 8);
    Array<NameSetNode> nodes;
    nodes.Reserve(candidates);
    for (const IZones::Def* def : table->defs) {
        if (!def || (usedOnly && def->refCount == 0)) continue;
        for (u32 i = 0; i < def->layerCount; ++i) {
            const IZones::Layer& layer = def->layers[i];
            if (layer.level != 0) continue;
            for (u32 s = 0; s < layer.modelCount; ++s) {
                if (ZnNameSetUnique(&set, &nodes, layer.modelNames[s])) out->Push(layer.modelNames[s]);
            }
        }
    }
    HashDestroy(&set);
}

// Whatever survives the purge is still referenced and trips the assertion.
void ZnDefTableDestroy(ZnDefTable* table) {
    ASSERT(table);
    ZnDefPurge(table);
    for (u32 id = 1; id < table->defs.Count(); ++id) {
        ASSERT_MSG(!table->defs[id], "A zone still holds its definition");
    }
    table->defs.Free();
    table->freeIds.Free();
    HashDestroy(&table->byName);
}
