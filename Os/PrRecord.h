// The upgrade chains of the preference records, apart for tests of the converted bytes.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Brings a record of store 0 or 1 up to the current version into `out`; the version reached (the
// current one on success, as RecordUpgrade).
u32 PrUpgradeRecord(u32 store, u32 size, const void* record, Array<u8>* out);
