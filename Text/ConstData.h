// The generated tables behind the constant modules (made by scripts/gen_const_tables.py).
// Only the Const*.cpp modules read these; everyone else goes through the lookups.
#pragma once
#include "Text/ConstChar.h"
#include "Text/ConstColor.h"
#include "Text/ConstFilter.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace ConstData {

// Skills and maps.
extern const ConstSkill kSkills[CONST_SKILL_COUNT];
extern const ConstMission kMissions[CONST_MISSION_COUNT];
extern const ConstStartMaps kStartMaps[CONST_START_MAPS_COUNT];
extern const u32 kWorldMapListCount[CONST_WORLD_MAP_LISTS];
extern const u32* const kWorldMapList[CONST_WORLD_MAP_LISTS];

// Characters and colours.
extern const ConstAttrib kAttribs[CONST_ATTRIB_COUNT];
extern const ConstTitle kTitles[CONST_TITLE_COUNT];
extern const u32 kProfessionName[CONST_PROFESSION_COUNT];
extern const u32 kProfessionAbbrev[CONST_PROFESSION_COUNT];
extern const u32 kProfessionText[2][CONST_PROFESSION_COUNT];
extern const u32 kChapterText[3][CONST_CHAPTER_COUNT];
extern const u32 kFactionName[4];
extern const u32 kItemNameListCount[5];
extern const u32* const kItemNameList[5];
extern const u32 kQuestText[4];
// [field][group][profession 0..10][sex]
extern const u8 kAppearanceCount[CONST_APPEARANCE_FIELDS][CONST_APPEARANCE_GROUPS][CONST_PROFESSION_COUNT][2];
extern const u8 kHairColorCount[CONST_PROFESSION_COUNT];
extern const u8 kHairStyleCount[CONST_PROFESSION_COUNT][2];
extern const u8 kSkinColorCount[CONST_PROFESSION_COUNT];
extern const ConstColorTransform kDyeBase[16];
extern const ConstColorRecord kNamedRecord[8];
extern const u32 kNamedNameText[8];
extern const u8 kItemDye[CONST_ITEM_DYES][CONST_ITEM_MATERIALS][5];
// Palettes of 5-byte transforms; {first entry, flags} per group 0..3 and profession.
extern const u32 kPaletteVariantBack;
extern const u8 kSkinPalette[][5];
extern const u32 kSkinPaletteCount;
extern const u8 kHairPalette[][5];
extern const u32 kHairPaletteCount;
extern const u32 kSkinPick[4][CONST_PROFESSION_COUNT][2];
extern const u32 kHairPick[4][CONST_PROFESSION_COUNT][2];
extern const u8 kSkinEntries[CONST_SKIN_ENTRIES][4];
extern const u8 kHairEntries[CONST_HAIR_ENTRIES][4];

// Items, shop, decks, heroes, accounts.
extern const u32 kItemKindName[14];
extern const u32 kItemNameText1[549];
extern const u32 kItemNameText2[354];
extern const ConstItemCraft kItemCraft[CONST_ITEM_CRAFT_COUNT];
extern const ConstItem12 kItem12[41];
extern const ConstItem28 kItem28[33];
extern const u32 kItemValue[5][11][6][2];
extern const ConstStore kStore[CONST_STORE_COUNT];
extern const ConstSealedDeckLists kSealedDecks[CONST_SEALED_PROFESSIONS];
extern const ConstItemPvp kItemPvp[CONST_ITEM_PVP_COUNT];
extern const ConstItemPvpMod kItemPvpMod[CONST_ITEM_PVP_MOD_COUNT];
extern const ConstHero kHeroes[CONST_HERO_COUNT];
extern const u32 kAccountRecord[10][3];
extern const u32 kAccountCodeText[20];  // codes 78..97
extern const u32 kTournamentText[32];

// World and the rest.
extern const ConstWorld kWorlds[CONST_WORLD_COUNT];
extern const u32* const kWorldTiles[3][CONST_WORLD_COUNT];
extern const u32 kWorldTileCount[3][CONST_WORLD_COUNT];
extern const ConstCredit kCredits[CONST_CREDIT_COUNT];
extern const ConstFeat kFeats[CONST_FEAT_COUNT];
extern const u32 kEmblems[CONST_EMBLEM_COUNT];
extern const ConstGuildPattern kGuildPatterns[CONST_GUILD_PATTERN_COUNT];
extern const u32 kGuildColours[CONST_GUILD_COLOUR_COUNT + 1];  // the last is the fallback
extern const u32 kGuildServices[CONST_GUILD_SERVICE_COUNT];
extern const u32 kObserveText[10];
extern const u32 kObserveEventText[24];
extern const ConstEffect kEffects[CONST_EFFECT_COUNT];
extern const ConstNpcBang kNpcBangs[CONST_NPC_BANG_COUNT];
extern const ConstAura kAuras[CONST_AURA_COUNT];
extern const ConstGlow kGlows[CONST_GLOW_COUNT];
extern const ConstStreak kStreaks[CONST_STREAK_COUNT];
extern const ConstMusic kMusic[CONST_MUSIC_COUNT];
// Costume c (1..23) profession p's four part keys at (c - 1) * 40 + p * 4; 4 words of padding
// after the last costume hold its profession-10 keys.
extern const u32 kCostumeParts[CONST_COSTUME_COUNT * 40 + 4];
extern const u32 kCostumeValues[CONST_COSTUME_COUNT];
// Entry e (1..59) profession p's key at (e - 1) * 10 + p; one word of padding at the end.
extern const u32 kCostumeKeys2[CONST_COSTUME2_COUNT * 10 + 1];
extern const u32 kCostumeValues2[CONST_COSTUME2_COUNT];
extern const u32 kCompositeValue[20];
extern const u32 kCompositeTextureKinds[3][3];
extern const ConstSizePair kCompositeAtlas[6];
extern const u32 kCompositeValue2[6];
extern const ConstRect kCompositeRects[];
// Offsets into kCompositeRects by (profession, sex, part, column); one more entry at the end.
extern const u16 kCompositeOffsets[CONST_PROFESSION_COUNT * 2 * 6 * 8 + 1];

extern const ConstFilterNode kFilterNodes[CONST_FILTER_NODE_COUNT];

extern const u32 kManifest0[4710];
extern const u32 kManifest1[3649];
extern const u32 kManifest2[109];

}  // namespace ConstData
