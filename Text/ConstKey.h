// Names of keys and key actions, and the default key map.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

inline constexpr u32 CONST_KEY_COUNT = 117;  // key indexes 0..116
inline constexpr u32 CONST_KEY_NONE = 116;   // no key / no action
inline constexpr u32 CONST_KEY_ACTION_FIRST = 128;
inline constexpr u32 CONST_KEY_ACTION_LAST = 261;
inline constexpr u32 CONST_KEY_ACTION_COUNT = CONST_KEY_ACTION_LAST - CONST_KEY_ACTION_FIRST + 1;

// Coded text naming a key (0..116) or an action (128..261). Codes come from stored key maps, so
// any other code gives nullptr instead of a failed check.
const TextWord* ConstKeyGetName(u32 code);
// The action's second text (what it does); nullptr outside 128..261.
const TextWord* ConstKeyGetSpecialName(u32 action);
// The 117-entry default key map: key index -> the action code it triggers (its own index where it
// keeps its meaning, 116 for none).
const u32* ConstKeyGetDefaultMap();

// The text ids behind the names (tables and tests): key 0..116; action 128..261 with form 0 (name)
// or 1 (second text). 0 for codes outside.
u32 ConstKeyGetTextId(u32 key);
u32 ConstKeyGetActionTextId(u32 action, u32 form);
