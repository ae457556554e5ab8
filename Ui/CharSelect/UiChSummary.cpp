// The decoded character summary over the mission module's summary record, and the professions line.
#include "Ui/CharSelect/UiChSummary.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"

namespace {

// Converts between the codec's summary record and CharSummary, and decides when a stored summary
// has to change. Reading goes from blob to record to summary, with two short forms handled before
// the codec; writing takes the reverse path. CharSummaryUpdate compares current values with the
// stored ones and writes only if something that counts differs. The item count is limited on every
// path that stores or reads items, so the fixed item array is not overrun. The profession line is
// built separately, from two profession numbers.
constexpr u32 PROFESSION_MAX = 10;
constexpr u32 CAMPAIGN_RESET = 1;

MsCliSummary ToRecord(const CharSummary* s) {
    MsCliSummary r{};
    r.wordA = s->appearance;
    r.valueB = s->campaign;
    // The key is carried as four little-endian words: bytes 1, 2, 3, 4 become 0x04030201.
    // FromRecord uses the same order, so the bytes survive a round trip.
    for (u32 k = 0; k < 4; ++k) r.guildKey[k] = LeRead32(s->guildKey + 4 * k);
    r.itemCount = std::min(s->itemCount, CHAR_SUMMARY_MAX_ITEMS);
    for (u32 i = 0; i < r.itemCount; ++i)
        r.items[i] = {s->items[i].itemId, s->items[i].dye, s->items[i].flags};
    r.valueC = s->number;
    r.mapId = s->lastMap;
    r.summaryValue = s->locationWord;
    r.pvp = s->pvp;
    r.valueD = s->secondary;
    r.flagE = s->extraFlag;
    return r;
}

void FromRecord(const MsCliSummary& r, CharSummary* s) {
    s->appearance = r.wordA;
    s->campaign = r.valueB;
    for (u32 k = 0; k < 4; ++k) LeWrite32(s->guildKey + 4 * k, r.guildKey[k]);
    // Items past the count keep what the summary held before, so readers must go by itemCount.
    s->itemCount = std::min(r.itemCount, CHAR_SUMMARY_MAX_ITEMS);
    for (u32 i = 0; i < s->itemCount; ++i)
        s->items[i] = {r.items[i].first, r.items[i].second, r.items[i].third};
    s->number = r.valueC;
    s->lastMap = r.mapId;
    s->locationWord = r.summaryValue;
    s->pvp = r.pvp;
    s->secondary = r.valueD;
    s->extraFlag = r.flagE;
}

// A PvP-only character keeps campaign 0 for the reset campaign.
u32 StoredCampaign(u32 pvp, u32 campaign) {
    // With pvp set, campaign 1 becomes 0 and campaign 2 stays 2; without pvp, 1 stays 1.
    return pvp && campaign == CAMPAIGN_RESET ? 0 : campaign;
}

// Maps from 877 have no record; those whose record says so are not kept as a last location.
bool KeepsLocation(u32 mapId) {
    if (mapId >= CHAR_SUMMARY_MAP_NONE) return true;
    const ConstMission* m = ConstMissionFind(mapId);
    // Only a record that exists and carries the bit says no; an id without a record counts as
    // kept.
    return !m || !(m->flags & CHAR_SUMMARY_MAP_NOT_KEPT);
}

u32 ProfessionTextId(u32 profession, bool abbreviated) {
    return abbreviated ? ConstCharGetProfessionAbbrev(profession) : ConstCharGetProfessionName(profession);
}

}  // namespace

void CharSummaryInit(CharSummary* s, u32 lastMap) {
    s->appearance = 0;
    s->campaign = CAMPAIGN_RESET;
    s->number = 0;
    s->lastMap = lastMap;
    s->locationWord = CHAR_SUMMARY_NEW_LOCATION;
    s->secondary = 0;
    std::memset(s->guildKey, 0, sizeof s->guildKey);
}

// The short forms and the failure path go through CharSummaryInit, which leaves items, pvp and
// extraFlag alone. A caller that may read those afterwards must zero the summary first.
bool CharSummaryRead(CharSummary* s, u32 length, const u8* blob, bool* outConverted) {
    if (outConverted) *outConverted = false;
    if (length == CHAR_SUMMARY_APPEARANCE_ONLY_BYTES && blob) {
        CharSummaryInit(s, 0);
        s->appearance = LeRead32(blob);
        return true;
    }
    // A single byte other than 0 is not this form; it falls through to the length test below and
    // fails.
    if (length == CHAR_SUMMARY_EMPTY_BYTES && blob && blob[0] == 0) {
        CharSummaryInit(s, 0);
        return true;
    }
    // Decoding into a local record keeps a blob that fails halfway from leaving partial values in
    // the caller's summary.
    MsCliSummary r{};
    u32 upgraded = 0;
    if (length <= 1 || !blob || !MsCliSummaryRead(length, blob, &r, &upgraded)) {
        CharSummaryInit(s, 0);
        return false;
    }
    FromRecord(r, s);
    if (outConverted) *outConverted = upgraded != 0;
    return true;
}

void CharSummaryWrite(const CharSummary* s, Array<u8>* out) {
    const MsCliSummary r = ToRecord(s);
    MsCliSummaryWrite(&r, out);
}

// With locationKnown false, lastMap, locationWord and guildKey are neither compared nor stored,
// and the key pointer is not read. A change in extraFlag alone returns false and is not stored.
bool CharSummaryUpdate(CharSummary* s, u32 pvp, bool locationKnown, u32 lastMap, u32 locationWord,
                       const u8* guildKey, u32 appearance, u32 campaign, u32 itemCount, const u32* itemIds,
                       const u32* dyes, const u32* flags, u32 secondary, u32 number, u32 extraFlag) {
    itemCount = std::min(itemCount, CHAR_SUMMARY_MAX_ITEMS);
    // The stored campaign went through the PvP mapping: compare after the same one, or a PvP-only
    // character would look changed on every update and be uploaded again.
    const u32 stored = StoredCampaign(pvp, campaign);
    bool same = s->pvp == pvp && s->appearance == appearance && s->number == number &&
                s->campaign == stored && s->secondary == secondary && s->itemCount == itemCount;
    // Reached with same still true only if the two counts match, so the index stays inside both
    // item lists. The first difference ends the loop.
    for (u32 i = 0; same && i < itemCount; ++i)
        same =
            s->items[i].itemId == itemIds[i] && s->items[i].dye == dyes[i] && s->items[i].flags == flags[i];
    if (same && locationKnown)
        same = std::memcmp(s->guildKey, guildKey, CHAR_SUMMARY_GUILD_KEY_BYTES) == 0 &&
               s->lastMap == lastMap && s->locationWord == locationWord;
    if (same) return false;
    // Key, map and location word are stored as a set. When the map is not kept, the old three stay
    // together while the other fields are still updated.
    if (locationKnown && KeepsLocation(lastMap)) {
        std::memcpy(s->guildKey, guildKey, CHAR_SUMMARY_GUILD_KEY_BYTES);
        s->lastMap = lastMap;
        s->locationWord = locationWord;
    }
    s->pvp = pvp;
    s->appearance = appearance;
    s->number = number;
    s->campaign = stored;
    s->secondary = secondary;
    s->extraFlag = extraFlag;
    s->itemCount = itemCount;
    for (u32 i = 0; i < itemCount; ++i) s->items[i] = {itemIds[i], dyes[i], flags[i]};
    return true;
}

bool CharSummaryGetItem(const CharSummary* s, u32 index, u32* itemId, u32* dye, u32* flags) {
    // The stored count is limited again here, so a summary with a count above 5 still cannot be
    // read past its array.
    const bool present = index < std::min(s->itemCount, CHAR_SUMMARY_MAX_ITEMS);
    const CharSummaryItem item = present ? s->items[index] : CharSummaryItem{};
    if (itemId) *itemId = item.itemId;
    if (dye) *dye = item.dye;
    if (flags) *flags = item.flags;
    return present;
}

u32 CharSummaryGetProfession(const CharSummary* s) {
    return CharCliAppearanceUnpack(CHAR_SUMMARY_APP_PROFESSION, s->appearance);
}

bool CharSummaryHasGuildKey(const CharSummary* s) {
    return std::any_of(std::begin(s->guildKey), std::end(s->guildKey), [](u8 b) { return b != 0; });
}

// Numbers above 10 count as no profession. So (12, 0) gives the text for none, (1, 15) gives the
// first profession alone, and (1, 2) gives the pair.
const TextWord* UiChProfessionText(u32 primary, u32 secondary, bool abbreviated) {
    if (primary > PROFESSION_MAX) primary = 0;
    if (secondary == 0 || secondary > PROFESSION_MAX) {
        if (primary == 0) return TextMake(UI_CH_PROFESSION_NONE_TEXT);
        return TextMake(ProfessionTextId(primary, abbreviated));
    }
    const TextWord* a = TextMake(ProfessionTextId(primary, abbreviated));
    const TextWord* b = TextMake(ProfessionTextId(secondary, abbreviated));
    // The arguments go in as a kind followed by its value, and TEXT_ARG_END has to close the list.
    return TextMakeArgs(UI_CH_PROFESSION_PAIR_TEXT, TEXT_ARG_CODED1, a, TEXT_ARG_CODED2, b, TEXT_ARG_END);
}
