// The models and the composite data the kit writes.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// Files of the character figures' parts (a body per profession and sex) and of the starter items.
// scripts/gen_const_tables.py puts these and the two textures in the start-up download.
inline constexpr u32 KIT_FIGURE_FILE_FIRST = 400000;  // + 2 profession + sex
inline constexpr u32 KIT_ITEM_FILE = 400100;
// The textures the kit's models draw with: figures and their items, the stage and the world's props.
inline constexpr u32 KIT_FIGURE_TEXTURE = 400101;
inline constexpr u32 KIT_STAGE_TEXTURE = 400102;
inline constexpr u32 KIT_PROFESSIONS = 11;  // 0..10

u32 KitFigureFile(u32 profession, u32 sex);
// The name a kit model gives its texture (one of the two above).
std::u16string KitModelTextureName(u32 texture);
// The stage models, by id.
const std::vector<u32>& KitStageModels();
std::vector<u8> KitCompositeData();
// The model effects table that the interface loads at start-up.
std::vector<u8> KitEffectsTable();
