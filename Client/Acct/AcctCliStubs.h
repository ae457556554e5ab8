// Entry points of modules built beside this one, until they land.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

// Owned by the item module.
void ItemCliGetPvpUpgradeName(u32 upgrade, u32 flags, u32 modifierCount, const u32* modifiers,
                              const TextWord** outName, const TextWord** outDescription);
