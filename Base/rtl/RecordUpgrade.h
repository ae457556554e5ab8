// Upgrade chains for stored binary records: one conversion step per version brings a record written
// by an older client up to the current layout.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Converts a record of version i (size bytes at data) into version i + 1, written into `out`
// (handed over empty). False when the record cannot be converted; what it wrote is then ignored.
using RecordUpgradeStep = bool (*)(u32 size, const u8* data, void* context, Array<u8>* out);

// Runs steps[stored] .. steps[current - 1] in turn, each on the previous result. The chain stops at
// a null step or a step that fails. Afterwards `out` holds the last good record (the input itself
// when no step ran) and the result is the version of those bytes: `current` on success, else the
// index of the step that stopped the chain. A stored version above `current` runs no step: the
// input is copied and the stored version returned (the caller refuses it). `steps` holds at least
// `current` entries; `data` must not live in `out`.
u32 RecordUpgrade(u32 size, const u8* data, u32 storedVersion, u32 currentVersion,
                  const RecordUpgradeStep* steps, void* context, Array<u8>* out);
