#include "Client/Acct/AcctCliStubs.h"

#include "Base/rtl/EdError.h"

// Owned by the item module; until it lands the upgrade has no texts.
void ItemCliGetPvpUpgradeName(u32 upgrade, u32, u32, const u32*, const TextWord** outName,
                              const TextWord** outDescription) {
    ASSERT(upgrade < 390);
    if (outName) *outName = nullptr;
    if (outDescription) *outDescription = nullptr;
}
