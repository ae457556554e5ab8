// Helpers that the shell and the in-game windows share.
#include "Game/View/GmApi.h"

#include <vector>

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Game/View/GmViewInternal.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"

namespace {

// Serves both as the answer for an unnamed type and, in the table below, as the mark of a row
// without an A text.
constexpr u32 GM_TEXT_NONE = 100267;

// The preference numbers whose code tables the kinds hand out.
constexpr u32 GM_TABLE_KINDS[] = {0, 16, 17, 18};

// Grows with each recorded call until GmViewTakeCallsForTest empties it.
std::vector<GmViewCallRecord> s_calls;
u32 s_viewWidth = 0;
u32 s_viewHeight = 0;

// The (A, B, none) texts of the item types that follow the plain rule.
struct GmItemTexts {
    u32 type;
    u32 withA;
    u32 withB;
};
constexpr GmItemTexts GM_ITEM_TEXTS[] = {
    {2, 8624, 8636},     {5, 8625, 8637},     {15, 8626, 8638},    {26, 8627, 8639},
    {27, 8628, 8640},    {32, 21694, 21697},  {35, 39535, 39539},  {36, 39536, 39540},
    {12, GM_TEXT_NONE, 39659}, {22, GM_TEXT_NONE, 39660}, {24, GM_TEXT_NONE, 39661},
};

// The word index is checked first, so a bit past the end reads as clear and never reaches
// BitArrayGetBit. Bit 95 lies in word 2 and needs a count of at least 3.
bool GmApiBitSet(const BitArray& bits, u32 bit) {
    return bit / 32 < bits.Count() && BitArrayGetBit(bits, bit);
}

bool GmApiNormalAny(u32 map) { return CharCliTestProgressBits2(map) != 0; }
bool GmApiEitherFirst(u32 map) { return (CharCliTestProgressBits2(map) & 2) || (CharCliTestProgressBits(map) & 2); }
bool GmApiQuestDone(u32 quest) { return GmApiBitSet(CharCliGetQuestsDone(), quest); }

constexpr GmMapProgress GM_CHARACTER_PROGRESS = {GmApiNormalAny, GmApiEitherFirst, GmApiQuestDone};

}  // namespace

void GmViewRecordCall(GmViewCall call, u32 kind) {
    s_calls.push_back({call, kind});
}

// The terminator is not counted: 20 characters give 1 + 1.5 = 2.5 seconds, and an empty text gives
// 1.
float GmApiTextDisplayTime(const char16_t* text) {
    ASSERT(text);
    u32 length = 0;
    while (text[length]) ++length;
    return 1.0f + 0.075f * static_cast<float>(length);
}

// The named flag wins over type and other flags. After it, flag A goes before flag B: type 2 with
// both gives 8624, with B alone 8636, with neither 100267.
u32 GmApiItemTypeTextId(u32 itemType, u32 itemFlags) {
    if (itemFlags & GM_ITEM_FLAG_NAMED) return 39906;
    const bool a = (itemFlags & GM_ITEM_FLAG_A) != 0;
    const bool b = (itemFlags & GM_ITEM_FLAG_B) != 0;
    switch (itemType) {
        // These types look at flag A only and always have a text.
        case 0: case 4: case 7: case 13: case 16: case 19:
            return a ? 53717 : 8629;
        default:
            break;
    }
    for (const GmItemTexts& t : GM_ITEM_TEXTS) {
        if (t.type != itemType) continue;
        // A row without an A text falls through to the B test, so type 12 gives 39659 with both
        // flags and 100267 with A alone.
        if (a && t.withA != GM_TEXT_NONE) return t.withA;
        return b ? t.withB : GM_TEXT_NONE;
    }
    return GM_TEXT_NONE;
}

bool GmApiMapUnlocked(u32 mapId) { return GmApiBitSet(CharCliGetLocationBits(), mapId); }

u32 GmApiMapClassOf(u32 mapId, const ConstMission& row, const GmMapProgress* progress) {
    const GmMapProgress& p = progress ? *progress : GM_CHARACTER_PROGRESS;
    if (mapId == GM_MAP_CLASS_TRIPLE_MAP) {
        // One missing bit among maps 116 to 118 is enough to lock the map; its row is not read on
        // this path.
        for (u32 i = 0; i < 3; ++i)
            if (!p.eitherFirst(GM_MAP_CLASS_TRIPLE_FIRST + i)) return GM_MAP_CLASS_LOCKED;
        return GM_MAP_CLASS_TRIPLE_DONE;
    }
    // The map is locked only when all the conditions hold: progress or the finished quest alone
    // opens it, and a row with quest 1440 is never locked here.
    const bool kind = row.worldId == 4 || row.worldId == 5;
    if (kind && (row.flags & GM_MAP_FLAG_PROGRESS_NEEDED) && !p.normalAny(mapId) &&
        row.tagQuestId != GM_MAP_CLASS_NO_QUEST && !p.questDone(row.tagQuestId))
        return GM_MAP_CLASS_LOCKED;
    return row.mapType;
}

u32 GmApiMapClass(u32 mapId) {
    return GmApiMapClassOf(mapId, *ConstMissionGet(mapId), nullptr);
}

void GmApiTableForKind(u32 kind, const void** table, u32* count) {
    ASSERT(table && count);
    *table = nullptr;
    *count = 0;
    // Recorded before the kind is checked, so kinds without a table show up too.
    s_calls.push_back({GM_CALL_TABLE_FOR_KIND, kind});
    for (u32 k : GM_TABLE_KINDS)
        if (k == kind) PrGetNumberCodes(kind, table, count);
}

void GmViewGetSize(u32* outWidth, u32* outHeight) {
    ASSERT(outWidth && outHeight);
    *outWidth = s_viewWidth;
    *outHeight = s_viewHeight;
}

void GmViewSetSize(u32 width, u32 height) {
    s_viewWidth = width;
    s_viewHeight = height;
}

u32 GmViewTakeCallsForTest(GmViewCallRecord* out, u32 capacity) {
    ASSERT(out || capacity == 0);
    // Copies the oldest calls up to the capacity, but the clear below drops them all: with 5
    // recorded and room for 3, the last 2 are lost. A capacity of 0 just empties the record.
    const u32 n = static_cast<u32>(s_calls.size()) < capacity ? static_cast<u32>(s_calls.size()) : capacity;
    for (u32 i = 0; i < n; ++i) out[i] = s_calls[i];
    s_calls.clear();
    return n;
}
