// World map, credits and feats, guild, observer, effect, NPC marker, aura, glow, streak, music, costume and
// composite-texture constants.
#pragma once
#include "Base/rtl/Types.h"

// A world of the world map: its canvas in 512-unit tiles (level 0), the detail (level 1) and base
// (level 2) image grids, and the part of the canvas the map normally shows, in world-map units.
struct ConstWorld {
    u32 word0;
    u32 columns0, rows0;
    u32 columns1, rows1;
    u32 tileSize;
    u32 columns2, rows2;
    u32 boundsLeft, boundsTop, boundsRight, boundsBottom;
};

struct ConstCredit {
    u32 key;
    u32 textIds[4];  // 100267 none
};

struct ConstFeat {
    u32 index;
    u32 value;
    u32 textId;
    u32 points;
};

struct ConstGuildPattern {
    u32 fileIds[2];
};

struct ConstEffect {
    u32 index;
    u32 modelFileId;
    u32 altModelFileId;  // 0 none
    u32 word3;
};

struct ConstNpcBang {
    u32 index;
    u32 fileIds[3];
};

struct ConstAura {
    u32 index;
    u32 fileId;
    u32 word2;
};

struct ConstGlow {
    u32 index;
    u32 colour;  // 0xRRGGBB
};

// A weapon streak kind; hue, saturation and value are the colour adjustment of its texture.
struct ConstStreak {
    u32 segmentLimit;
    float lifetime;     // seconds
    u32 textureFileId;  // 0 = the built-in colour texture
    i8 hue;
    i8 saturation;
    i8 value;
    u8 alpha;
};
static_assert(sizeof(ConstStreak) == 16);

// An instance music track: the music mode and id the sound system is switched to.
struct ConstMusic {
    u32 mode;
    u32 id;
};

struct ConstRect {
    u32 left, top, right, bottom;  // texels
};

struct ConstSizePair {
    u32 width, height;
};

inline constexpr u32 CONST_WORLD_COUNT = 8;
inline constexpr u32 CONST_CREDIT_COUNT = 209;
inline constexpr u32 CONST_FEAT_COUNT = 13;
inline constexpr u32 CONST_EMBLEM_COUNT = 174;
inline constexpr u32 CONST_GUILD_PATTERN_COUNT = 9;
inline constexpr u32 CONST_GUILD_COLOUR_COUNT = 32;
inline constexpr u32 CONST_GUILD_SERVICE_COUNT = 15;
inline constexpr u32 CONST_NPC_BANG_COUNT = 8;
inline constexpr u32 CONST_AURA_COUNT = 44;
inline constexpr u32 CONST_GLOW_COUNT = 11;
inline constexpr u32 CONST_STREAK_COUNT = 12;
inline constexpr u32 CONST_MUSIC_COUNT = 23;
inline constexpr u32 CONST_COSTUME_COUNT = 23;
inline constexpr u32 CONST_COSTUME2_COUNT = 59;

const ConstWorld* ConstWorldGet(u32 world);
// Tile file ids of zoom level 0/1/2; 0 (none) for world 7. Coordinates beyond the level's grid
// are a failed check; ConstWorldMapFindTile answers 0 for them instead.
u32 ConstWorldMapGetTile0(u32 world, u32 x, u32 y);
u32 ConstWorldMapGetTile1(u32 world, u32 x, u32 y);
u32 ConstWorldMapGetTile2(u32 world, u32 x, u32 y);
u32 ConstWorldMapFindTile(u32 level, u32 world, u32 x, u32 y);

// Credits with that key: cursor 0 starts at the first; null when the key differs or at the end.
const ConstCredit* ConstFeatFindNext(u32 key, u32* cursor);
const ConstFeat* ConstFeatGet(u32 index);
const ConstFeat* const* ConstFeatIndexByValue();  // 13 records sorted by value (stable)

u32 ConstEmblemGetFileId(u32 emblem);  // entry 0 past 173
u32 ConstEmblemGetCount();
u32 ConstObserveGetText(u32 index);
u32 ConstObserveGetEventText(u32 code);
u32 ConstGuildGetService(u32 index, u32* value);
const ConstGuildPattern* ConstGuildGetPattern(u32 index);  // entry 0 past 8
u32 ConstGuildGetPatternCount();
u32 ConstGuildGetColour(u32 index);  // fallback entry past 31
u32 ConstGuildGetColourCount();

const ConstEffect* ConstEffectGet(u32 effect);
const ConstEffect* ConstEffectFind(u32 effect);  // null from 2077
// The model an effect view shows in a territory (the alternative in territories 5 and 6).
u32 ConstEffectGetModel(const ConstEffect* effect, u32 territory);
const ConstNpcBang* ConstNpcBangGet(u32 index);
const ConstAura* ConstAuraGet(u32 index);
const ConstAura* ConstAuraFind(u32 index);  // null from 44
const ConstGlow* ConstGlowGet(u32 index);
const ConstStreak* ConstStreakGet(u32 index);
// Track 0..22.
void ConstMusicGet(u32 index, u32* outMode, u32* outId);

u32 ConstCostumeGetValue(u32 costume);  // 1..23
u32 ConstCostumeGetValue2(u32 entry);   // 1..59
u32 ConstCostumeGetPart(u32 costume, u32 part, u32 profession);
u32 ConstCostumeFind(u32 key, u32 profession);  // 0 none; 0 for a profession above 10
u32 ConstCostumeGetKey2(u32 entry, u32 profession);
u32 ConstCostumeFindSecond(u32 key, u32 profession);  // 0 none; 0 for a profession above 10

u32 ConstCompositeGetValue(u32 index);
// Blank composite texture of kind 0..2: {width (bit 31 a flag), height, pixel format}.
const u32* ConstCompositeTextureKinds(u32 kind);
const ConstSizePair* ConstCompositeGetAtlasSize(u32 index);
u32 ConstCompositeGetValue2(u32 index);
const ConstRect* ConstCompositeGetRects(u32 profession, u32 sex, u32 part, u32 column, u32* count);
