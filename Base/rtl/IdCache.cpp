// Id cache: open addressing with linear probing over a power-of-two table.
#include "Base/rtl/IdCache.h"
#include "Base/rtl/EdError.h"

namespace {

// Keeps a set of ids in an array of cells, probed one by one from each id's home cell. Nothing
// here removes a single id, so a probe can stop at the first empty cell. IdCacheAdd needs cells to
// exist: IdCacheReserve makes them, and IdCacheBuild and IdCacheAddArray go through it.
inline constexpr u32 MAX_CELLS = 1u << 28;  // 1 GB of cells

}  // namespace

void IdCacheReserve(IdCache* set, u32 n) {
    ASSERT(set);
    if (set->count != 0)
        return;
    ASSERT(n <= MAX_CELLS / 2);
    u32 cells = 0;
    if (n != 0) {
        cells = 1;
        // For n = 5 this passes 1, 2, 4 and 8 and stops at 16; the check above keeps 2 * n from
        // wrapping.
        while (cells < 2 * n)
            cells <<= 1;
    }
    set->cells.Resize(cells, cells);
    for (u32& cell : set->cells)
        cell = 0;
    set->mask = cells ? cells - 1 : 0;
}

int IdCacheAdd(IdCache* set, u32 id) {
    ASSERT(set);
    if (id == 0)
        return 0;
    const u32 cells = set->cells.Count();
    ASSERT(cells != 0);
    u32* data = set->cells.Data();
    const u32 home = id & set->mask;
    u32 i = home;
    do {
        if (data[i] == id)
            return 0;
        if (data[i] == 0) {
            data[i] = id;
            ++set->count;
            return 1;
        }
        i = (i + 1) & set->mask;
    } while (i != home);
    FATAL("IdCache full");
}

void IdCacheBuild(IdCache* set, u32 n, const u32* ids) {
    ASSERT(set);
    ASSERT(ids || n == 0);
    // Must come first, as IdCacheReserve leaves a non-empty set alone.
    set->count = 0;
    IdCacheReserve(set, n);
    for (u32 i = 0; i < n; ++i)
        IdCacheAdd(set, ids[i]);
}

void IdCacheAddArray(IdCache* set, u32 n, const u32* ids) {
    ASSERT(set);
    ASSERT(ids || n == 0);
    const u64 wanted = u64(set->count) + n;
    // With 16 cells and 8 ids, adding 2 stays in place (30 < 32); adding 3 (33) rebuilds to 32
    // cells.
    if (3 * wanted < 2 * u64(set->cells.Count())) {
        for (u32 i = 0; i < n; ++i)
            IdCacheAdd(set, ids[i]);
        return;
    }
    ASSERT(wanted <= MAX_CELLS / 2);
    // The held ids are copied out first because the rebuild zeroes the cells.
    Array<u32> all;
    all.Reserve(u32(wanted));
    for (u32 cell : set->cells) {
        if (cell != 0)
            all.Push(cell);
    }
    all.Append(ids, n);
    IdCacheBuild(set, all.Count(), all.Data());
}

bool IdCacheContains(const IdCache* set, u32 id) {
    ASSERT(set);
    // A zero count also covers a set without cells, where there is no home cell to read.
    if (set->count == 0 || id == 0)
        return false;
    const u32* data = set->cells.Data();
    const u32 home = id & set->mask;
    u32 i = home;
    do {
        if (data[i] == id)
            return true;
        if (data[i] == 0)
            return false;
        i = (i + 1) & set->mask;
    } while (i != home);
    return false;
}

void IdCacheClear(IdCache* set) {
    ASSERT(set);
    set->count = 0;
    for (u32& cell : set->cells)
        cell = 0;
}
