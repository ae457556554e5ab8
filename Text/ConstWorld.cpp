/*
 * Answers lookups in constant tables for the world map, credits, guilds, effects, costumes and
 * composite textures. Most of it is an index check followed by one read, and returned pointers
 * refer to the tables themselves. Some functions treat a bad index as a failed check, while others
 * answer 0, null or a fallback entry for it. The sorted index of feats is built at run time, on
 * first use.
 */
#include "Text/ConstWorld.h"

#include "Base/rtl/EdError.h"
#include "Text/ConstData.h"
#include "Text/ConstSort.h"

using namespace ConstData;

namespace {

constexpr u32 kWorldNoTiles = 7;
constexpr u32 kObserveSpecial[3] = {2697, 2698, 31743};

// Columns and rows of a world's zoom level.
void Grid(const ConstWorld& w, u32 level, u32* columns, u32* rows) {
    switch (level) {
        case 0: *columns = w.columns0, *rows = w.rows0; break;
        case 1: *columns = w.columns1, *rows = w.rows1; break;
        default: *columns = w.columns2, *rows = w.rows2; break;
    }
}

// 0 when the tile is outside the level's grid or table.
u32 TileOrNone(u32 level, u32 world, u32 x, u32 y) {
    // World and level are tested first because they index the tables below, and Grid would take a
    // level above 2 as level 2.
    if (world >= CONST_WORLD_COUNT || world == kWorldNoTiles || level > 2) return 0;
    u32 columns, rows;
    Grid(kWorlds[world], level, &columns, &rows);
    if (x >= columns || y >= rows) return 0;
    // Tiles are stored row by row: with 4 columns, x 1 and y 2 give index 9.
    const u32 index = x + columns * y;
    if (index >= kWorldTileCount[level][world]) return 0;
    return kWorldTiles[level][world][index];
}

// Strict twin of TileOrNone. The level is not tested, so callers must pass 0 to 2, as the three
// wrappers do.
u32 TileChecked(u32 level, u32 world, u32 x, u32 y) {
    ASSERT(world < CONST_WORLD_COUNT);
    if (world == kWorldNoTiles) return 0;
    u32 columns, rows;
    Grid(kWorlds[world], level, &columns, &rows);
    ASSERT(x < columns && y < rows);
    ASSERT(x + columns * y < kWorldTileCount[level][world]);
    return kWorldTiles[level][world][x + columns * y];
}

// Sorts pointers, not records, so kFeats keeps its order and ConstFeatGet still works by index.
struct FeatIndex {
    const ConstFeat* byValue[CONST_FEAT_COUNT];
    FeatIndex() { ConstSortIndex(kFeats, CONST_FEAT_COUNT, byValue, [](const ConstFeat& f) { return f.value; }); }
};

}  // namespace

const ConstWorld* ConstWorldGet(u32 world) {
    ASSERT(world < CONST_WORLD_COUNT);
    return &kWorlds[world];
}

u32 ConstWorldMapGetTile0(u32 world, u32 x, u32 y) {
    return TileChecked(0, world, x, y);
}

u32 ConstWorldMapGetTile1(u32 world, u32 x, u32 y) {
    return TileChecked(1, world, x, y);
}

u32 ConstWorldMapGetTile2(u32 world, u32 x, u32 y) {
    return TileChecked(2, world, x, y);
}

u32 ConstWorldMapFindTile(u32 level, u32 world, u32 x, u32 y) {
    return TileOrNone(level, world, x, y);
}

// Walks the credits that share a key, with the position kept in the caller's cursor. It relies on
// kCredits being sorted by ascending key. A hit at entry 40 stores 41, where the next call goes on
// without a search; a stored cursor is at least 1, so it cannot be taken for a fresh start.
const ConstCredit* ConstFeatFindNext(u32 key, u32* cursor) {
    ASSERT(cursor);
    u32 pos = *cursor;
    if (pos == 0) {
        // Ends on the first entry whose key is not below the wanted one, hence on the first of
        // several equal keys.
        u32 lo = 0, hi = CONST_CREDIT_COUNT;
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (kCredits[mid].key < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        pos = lo;
    }
    // Leaving the cursor at the count makes further calls return null until the caller resets it
    // to 0.
    if (pos >= CONST_CREDIT_COUNT || kCredits[pos].key != key) {
        *cursor = CONST_CREDIT_COUNT;
        return nullptr;
    }
    *cursor = pos + 1;
    return &kCredits[pos];
}

const ConstFeat* ConstFeatGet(u32 index) {
    ASSERT(index < CONST_FEAT_COUNT);
    return &kFeats[index];
}

const ConstFeat* const* ConstFeatIndexByValue() {
    static const FeatIndex s_index;
    return s_index.byValue;
}

u32 ConstEmblemGetFileId(u32 emblem) {
    return kEmblems[emblem < CONST_EMBLEM_COUNT ? emblem : 0];
}

u32 ConstEmblemGetCount() {
    return CONST_EMBLEM_COUNT;
}

u32 ConstObserveGetText(u32 index) {
    ASSERT(index < 10);
    return kObserveText[index];
}

u32 ConstObserveGetEventText(u32 code) {
    if (code >= 1 && code <= 24) return kObserveEventText[code - 1];
    // Code 101 gives 2698, for example; codes in neither range get the no-text id.
    if (code >= 100 && code <= 102) return kObserveSpecial[code - 100];
    return CONST_TEXT_NONE;
}

u32 ConstGuildGetService(u32 index, u32* value) {
    ASSERT(index < CONST_GUILD_SERVICE_COUNT);
    if (value) *value = 0;
    return kGuildServices[index];
}

const ConstGuildPattern* ConstGuildGetPattern(u32 index) {
    return &kGuildPatterns[index < CONST_GUILD_PATTERN_COUNT ? index : 0];
}

u32 ConstGuildGetPatternCount() {
    return CONST_GUILD_PATTERN_COUNT;
}

u32 ConstGuildGetColour(u32 index) {
    // The table holds one entry more than the count: index 32 is the fallback.
    return kGuildColours[index < CONST_GUILD_COLOUR_COUNT ? index : CONST_GUILD_COLOUR_COUNT];
}

u32 ConstGuildGetColourCount() {
    return CONST_GUILD_COLOUR_COUNT;
}

const ConstEffect* ConstEffectGet(u32 effect) {
    ASSERT(effect < CONST_EFFECT_COUNT);
    return &kEffects[effect];
}

const ConstEffect* ConstEffectFind(u32 effect) {
    return effect < CONST_EFFECT_COUNT ? &kEffects[effect] : nullptr;
}

u32 ConstEffectGetModel(const ConstEffect* effect, u32 territory) {
    ASSERT(effect);
    if ((territory == 5 || territory == 6) && effect->altModelFileId) return effect->altModelFileId;
    return effect->modelFileId;
}

const ConstNpcBang* ConstNpcBangGet(u32 index) {
    ASSERT(index < CONST_NPC_BANG_COUNT);
    return &kNpcBangs[index];
}

const ConstAura* ConstAuraGet(u32 index) {
    ASSERT(index < CONST_AURA_COUNT);
    return &kAuras[index];
}

const ConstAura* ConstAuraFind(u32 index) {
    return index < CONST_AURA_COUNT ? &kAuras[index] : nullptr;
}

const ConstGlow* ConstGlowGet(u32 index) {
    ASSERT(index < CONST_GLOW_COUNT);
    return &kGlows[index];
}

const ConstStreak* ConstStreakGet(u32 index) {
    ASSERT(index < CONST_STREAK_COUNT);
    return &kStreaks[index];
}

void ConstMusicGet(u32 index, u32* outMode, u32* outId) {
    ASSERT(index < CONST_MUSIC_COUNT);
    *outMode = kMusic[index].mode;
    *outId = kMusic[index].id;
}

u32 ConstCostumeGetValue(u32 costume) {
    ASSERT(costume >= 1 && costume <= CONST_COSTUME_COUNT);
    return kCostumeValues[costume - 1];
}

u32 ConstCostumeGetValue2(u32 entry) {
    ASSERT(entry >= 1 && entry <= CONST_COSTUME2_COUNT);
    return kCostumeValues2[entry - 1];
}

u32 ConstCostumeGetPart(u32 costume, u32 part, u32 profession) {
    ASSERT(costume >= 1 && costume <= CONST_COSTUME_COUNT && part < 4 && profession <= 10);
    // Costumes count from 1 and are 40 entries apart: costume 2, profession 3, part 1 reads entry
    // 40 + 12 + 1 = 53.
    return kCostumeParts[(costume - 1) * 40 + profession * 4 + part];
}

u32 ConstCostumeFind(u32 key, u32 profession) {
    if (profession > 10) return 0;
    // Compares part 0 only and returns the first match; numbering from 1 leaves 0 free for none.
    for (u32 c = 1; c <= CONST_COSTUME_COUNT; ++c)
        if (kCostumeParts[(c - 1) * 40 + profession * 4] == key) return c;
    return 0;
}

u32 ConstCostumeGetKey2(u32 entry, u32 profession) {
    ASSERT(entry >= 1 && entry <= CONST_COSTUME2_COUNT && profession <= 10);
    return kCostumeKeys2[(entry - 1) * 10 + profession];
}

u32 ConstCostumeFindSecond(u32 key, u32 profession) {
    if (profession > 10) return 0;
    for (u32 e = 1; e <= CONST_COSTUME2_COUNT; ++e)
        if (kCostumeKeys2[(e - 1) * 10 + profession] == key) return e;
    return 0;
}

u32 ConstCompositeGetValue(u32 index) {
    ASSERT(index < 20);
    return kCompositeValue[index];
}

const u32* ConstCompositeTextureKinds(u32 kind) {
    ASSERT(kind < 3);
    return kCompositeTextureKinds[kind];
}

const ConstSizePair* ConstCompositeGetAtlasSize(u32 index) {
    ASSERT(index < 6);
    return &kCompositeAtlas[index];
}

u32 ConstCompositeGetValue2(u32 index) {
    ASSERT(index < 6);
    return kCompositeValue2[index];
}

const ConstRect* ConstCompositeGetRects(u32 profession, u32 sex, u32 part, u32 column, u32* count) {
    ASSERT(profession <= 10 && sex < 2 && part < 6 && column < 8);
    ASSERT(count);
    // Column varies fastest: profession 1, sex 0, part 2, column 3 gives (2 * 6 + 2) * 8 + 3 =
    // 115. A cell's rectangles run up to the next cell's offset, so the offset table needs one
    // entry past the last cell, 1055. Equal offsets give a count of 0, and the pointer must then
    // not be read.
    const u32 at = ((profession * 2 + sex) * 6 + part) * 8 + column;
    *count = u32(kCompositeOffsets[at + 1]) - kCompositeOffsets[at];
    return &kCompositeRects[kCompositeOffsets[at]];
}
