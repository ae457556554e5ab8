#include "Base/rtl/RecordUpgrade.h"

u32 RecordUpgrade(u32 size, const u8* data, u32 storedVersion, u32 currentVersion,
                  const RecordUpgradeStep* steps, void* context, Array<u8>* out) {
    ASSERT(out != nullptr);
    ASSERT(size == 0 || data != nullptr);
    ASSERT(storedVersion >= currentVersion || steps != nullptr);
    // The two arrays take turns: each step reads the previous result and writes the other one.
    Array<u8> temp(256);
    const Array<u8>* last = nullptr;  // null: the input is the last good record
    u32 version = storedVersion;
    for (; version < currentVersion; ++version) {
        const RecordUpgradeStep step = steps[version];
        if (!step) break;
        Array<u8>* dst = last == out ? &temp : out;
        dst->Clear();
        const u32 inSize = last ? last->Count() : size;
        const u8* inData = last ? last->Data() : data;
        if (!step(inSize, inData, context, dst)) break;
        last = dst;
    }
    if (last != out) {
        out->Clear();
        if (last)
            out->Append(last->Data(), last->Count());
        else
            out->Append(data, size);
    }
    return version;
}
