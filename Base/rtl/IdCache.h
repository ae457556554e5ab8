// Id cache: a set of non-zero 32-bit ids, an open-addressing table with linear probing whose size
// is a power of two; the home cell of an id is id AND mask; 0 marks an empty cell. Zero-initialised
// is an empty set without cells.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct IdCache {
    u32 count = 0;  // ids held
    u32 mask = 0;   // cells - 1 (0 while there are no cells)
    Array<u32> cells;
};

// Only on an empty set (else nothing happens): cells = 2n rounded up to a power of two (0 for
// n = 0), every cell zeroed. More than 2^27 ids is a failed check.
void IdCacheReserve(IdCache* set, u32 n);
// Empties the set, reserves for n and adds every id.
void IdCacheBuild(IdCache* set, u32 n, const u32* ids);
// 1 when added (the count grows), 0 when already held or 0 (which cannot be held). A full table
// (or none) is a failed check; IdCacheAddArray grows the table, this does not.
int IdCacheAdd(IdCache* set, u32 id);
// Adds n ids, first rebuilding to at least twice as many cells as ids when 3 x (count + n) would
// reach 2 x cells.
void IdCacheAddArray(IdCache* set, u32 n, const u32* ids);
bool IdCacheContains(const IdCache* set, u32 id);
// Count 0 and every cell zeroed; the size stays.
void IdCacheClear(IdCache* set);
