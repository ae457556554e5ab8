// The account-wide queries (record, stats, quests, texts, markers, bit sets, titles) and the
// forwarders to the character containers.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliInternal.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

namespace {

constexpr char16_t kEmpty[] = u"";
// End mark for enumerations whose results are ids or indexes. Zero would not do for titles, where
// index 0 is a possible result.
constexpr u32 kEnd = 0xFFFFFFFF;
// The map id reported when there is no active quest.
constexpr u32 kNoMap = 877;

// The coded texts of the title-tier labels.
constexpr u32 TEXT_RANK_PLAIN = 4;
constexpr u32 TEXT_TIER_VARIANT = 10;
constexpr u32 TEXT_TIER_PLAIN = 11;
constexpr u32 TEXT_RANK_DECIMAL = 33145;
constexpr u32 TEXT_TIER_WITH_RANK = 33146;

CharCliContext* Ctx() { return CharCliGetContext(); }

// Turns an absent text into an empty string, so that callers need no null test.
const char16_t* Text(const CharText& t) { return t.Present() ? t.Get() : kEmpty; }

// Stale indexes read these (titles and tiers hold owned texts, so no literal zero-fill).
const CharCliTitle& NoTitle() {
    // Built on the first call and kept until the program ends, so its address can be handed out.
    // All stale title indexes share this one object.
    static const CharCliTitle none;
    return none;
}
const CharCliTitleTier& NoTier() {
    static const CharCliTitleTier none;
    return none;
}

// Null when the id is not in the list; each caller supplies its own empty answer.
const CharCliQuest* Quest(u32 id) { return CharFind(Ctx()->m_quests, id); }

// The key (first word) of the sorted array's record at the cursor, which moves on.
template <class T>
u32 NextKey(const Array<T>& sorted, u32* cursor, u32 atEnd) {
    ASSERT(cursor);
    // At the end the cursor stays where it is, so further calls keep answering atEnd.
    if (*cursor >= sorted.Count()) return atEnd;
    u32 key;
    // Copies the first four bytes of the element, which lets one template serve plain u32 arrays
    // and record arrays alike. A record type used here must keep its key as its first member.
    std::memcpy(&key, &sorted[(*cursor)++], 4);
    return key;
}

// Joins one bit from each set into a value from 0 to 3: high 1 and low 0 give 2, both set give 3.
u32 BitPair(const BitArray& high, const BitArray& low, u32 bit) {
    return 2 * u32(BitArrayGetBit(high, bit)) + u32(BitArrayGetBit(low, bit));
}

// An absent marker text is passed on as null, not as the empty string that Text would give.
void CopyMarker(const CharCliMarker& m, CharCliMarkerInfo* out) {
    *out = {m.id, m.x, m.y, m.plane, m.small, m.a, m.b, m.c, m.text.Present() ? m.text.Get() : nullptr};
}

}  // namespace

// ---- Record, stats and stored words ------------------------------------------------------------

const CharCliInfo* CharCliGetCharInfo() { return Ctx()->m_charInfo; }

// Null while no name is known, so a caller can tell that from an empty name.
const char16_t* CharCliGetCharName() {
    const CharText& name = Ctx()->m_charName;
    return name.Present() ? name.Get() : nullptr;
}

u32 CharCliGetStat(u32 stat) {
    // Valid stats are 0 to 14; the value indexes the table directly.
    ASSERT(stat <= 14);
    return Ctx()->m_stats[stat].reported;
}

// Compares stat 1 with stat 3: 4 when equal, 1 when stat 3 is larger, 0 when stat 1 is. With 500
// and 700 the answer is 1, so 0 does not mean a tie.
u32 CharCliCompareFactionStats() {
    const u32 a = Ctx()->m_stats[1].reported, b = Ctx()->m_stats[3].reported;
    if (a == b) return 4;
    return b > a ? 1 : 0;
}

u32 CharCliGetFactionCounter0() { return Ctx()->m_factionCounters[0]; }
u32 CharCliGetFactionCounter1() { return Ctx()->m_factionCounters[1]; }
u32 CharCliGetFactionCounter2() { return Ctx()->m_factionCounters[2]; }
u32 CharCliGetFactionCounter3() { return Ctx()->m_factionCounters[3]; }

u32 CharCliIsVisibilityFlagSet(u32 bit) {
    // Bits 0 to 7 can be asked for; the answer is 0 or 1.
    ASSERT(bit <= 7);
    return (Ctx()->m_visibility >> bit) & 1;
}

u32 CharCliGetEffectWords0() { return Ctx()->m_effectWords[0]; }
u32 CharCliGetEffectWords1() { return Ctx()->m_effectWords[1]; }
u32 CharCliGetStoredWord0() { return Ctx()->m_partyValue; }
u32 CharCliGetStoredWord1() { return Ctx()->m_gameFrameValue; }
u32 CharCliGetStoredWord2() { return Ctx()->m_markedAgent; }

// ---- Quests ------------------------------------------------------------------------------------

u32 CharCliEnumQuests(u32* cursor) { return NextKey(Ctx()->m_quests, cursor, kEnd); }

// An unknown quest gives empty texts and zeros, with no return value to tell it from a quest whose
// fields are empty.
void CharCliGetQuestInfo(u32 questId, CharCliQuestInfo* out) {
    ASSERT(out);
    const CharCliQuest* q = Quest(questId);
    *out = q ? CharCliQuestInfo{Text(q->name), Text(q->description), q->value, q->flags}
             : CharCliQuestInfo{kEmpty, kEmpty, 0, 0};
}

u32 CharCliGetQuestTexts(u32 questId, CharCliQuestTexts* out) {
    ASSERT(out);
    *out = {kEmpty, kEmpty, kEmpty, 0};
    const CharCliQuest* q = Quest(questId);
    // The texts are handed out once bit 0 of the quest's flags is set. Until then the answer is 0
    // and out keeps the empty values written above, so it can be read either way.
    if (!q || !(q->flags & 1)) return 0;
    *out = {Text(q->text4), Text(q->text5), Text(q->third), q->value};
    return 1;
}

// Each output pointer is optional. Without an active quest the id is 0, the marker lies at
// CHAR_INF and the map is kNoMap, so the outputs make sense even when the result is ignored.
u32 CharCliGetActiveQuest(u32* outId, AgPosition* outMarker, u32* outMap) {
    const CharCliQuest* q = Quest(Ctx()->m_activeQuest);
    if (outId) *outId = q ? q->id : 0;
    if (outMarker)
        *outMarker = q ? AgPosition{q->markerX, q->markerY, q->markerPlane, q->markerWord}
                       : AgPosition{CHAR_INF, CHAR_INF, 0, 0};
    if (outMap) *outMap = q ? q->mapId : kNoMap;
    return q ? 1 : 0;
}

// A reference to the live list, not a snapshot: later changes show through it.
const Array<u32>& CharCliGetQuestsDone() { return Ctx()->m_questsDone; }

// ---- Texts, the agent set, markers and the view point ------------------------------------------

u32 CharCliEnumTextList(u32* cursor, CharCliTextListMsg* out) {
    ASSERT(cursor && out);
    const Array<CharCliValueText>& list = Ctx()->m_textList;
    // At the end out is cleared as well, so no text of the previous entry is left in it.
    if (*cursor >= list.Count()) {
        *out = {nullptr, 0};
        return 0;
    }
    const CharCliValueText& e = list[(*cursor)++];
    *out = {Text(e.text), e.value};
    return 1;
}

u32 CharCliEnumTextRecords(u32* cursor) { return NextKey(Ctx()->m_textRecords, cursor, kEnd); }

void CharCliGetTextRecord(u32 id, CharCliTextRecordInfo* out) {
    ASSERT(out);
    const CharCliTextRecord* r = CharFind(Ctx()->m_textRecords, id);
    *out = r ? CharCliTextRecordInfo{Text(r->text), r->flags} : CharCliTextRecordInfo{kEmpty, 0};
}

// Ends with 0 instead of kEnd, as 0 stands for no agent.
u32 CharCliEnumAgentIdSet(u32* cursor) { return NextKey(Ctx()->m_agentIdSet, cursor, 0); }

u32 CharCliEnumMarkers(u32* cursor, CharCliMarkerInfo* out) {
    ASSERT(cursor && out);
    const Array<CharCliMarker>& markers = Ctx()->m_markers;
    // Cleared slots have id 0 and are passed over. With the ids 0, 1, 0, 3 and a cursor starting
    // at 0, the calls return marker 1 (cursor 2), marker 3 (cursor 4) and then 0 with out cleared.
    while (*cursor < markers.Count()) {
        const CharCliMarker& m = markers[(*cursor)++];
        if (m.id == 0) continue;
        CopyMarker(m, out);
        return 1;
    }
    *out = {};
    return 0;
}

u32 CharCliGetMarker(u32 marker, CharCliMarkerInfo* out) {
    ASSERT(out);
    *out = {};
    const Array<CharCliMarker>& markers = Ctx()->m_markers;
    // The marker number is its index in the table, which the assertion below checks; no search is
    // needed. A cleared slot answers like a number past the end.
    if (marker >= markers.Count() || markers[marker].id == 0) return 0;
    ASSERT(markers[marker].id == marker);
    CopyMarker(markers[marker], out);
    return 1;
}

void CharCliGetViewPoint(AgPosition* out) {
    ASSERT(out);
    const CharCliPosition& p = Ctx()->m_viewPoint;
    *out = {p.x, p.y, p.plane, p.word};
}

// ---- Bit sets ----------------------------------------------------------------------------------

u32 CharCliTestProgressBits(u32 bit) {
    const BitArray* sets = Ctx()->m_progressSets;
    // Set 2 gives the high bit and set 3 the low one, so the four possible answers are 0 to 3.
    return BitPair(sets[2], sets[3], bit);
}

u32 CharCliTestProgressBits2(u32 bit) {
    const BitArray* sets = Ctx()->m_progressSets;
    // The same pairing for sets 0 and 1. Swapping the two arguments would exchange the answers 1
    // and 2.
    return BitPair(sets[0], sets[1], bit);
}

// The function suffix counts from 1 and the array index from 0: BitSet1 is set 0. The words of the
// live set are returned, so a change to the set shows through the reference.
const Array<u32>& CharCliGetProgressBitSet1() { return Ctx()->m_progressSets[0]; }
const Array<u32>& CharCliGetProgressBitSet2() { return Ctx()->m_progressSets[1]; }
const Array<u32>& CharCliGetProgressBitSet3() { return Ctx()->m_progressSets[2]; }
const Array<u32>& CharCliGetProgressBitSet4() { return Ctx()->m_progressSets[3]; }
const Array<u32>& CharCliGetProgressBitSet5() { return Ctx()->m_progressSets[4]; }
const Array<u32>& CharCliGetLocationBits() { return Ctx()->m_locationBits; }

void CharCliGetExploredSize(u32* outWidth, u32* outHeight) {
    ASSERT(outWidth && outHeight);
    *outWidth = Ctx()->m_exploredBits.width;
    *outHeight = Ctx()->m_exploredBits.height;
}

// ---- Titles and tiers --------------------------------------------------------------------------

u32 CharCliEnumTitles(u32* cursor) {
    ASSERT(cursor);
    const Array<CharCliTitle>& titles = Ctx()->m_titles;
    // Titles whose data[1] is 0 are skipped, while the cursor still moves past them. The result is
    // the title's index, not the cursor, which already points one further.
    while (*cursor < titles.Count()) {
        const u32 index = (*cursor)++;
        if (titles[index].data[1] != 0) return index;
    }
    return kEnd;
}

const CharCliTitle* CharCliGetTitle(u32 title) {
    const Array<CharCliTitle>& titles = Ctx()->m_titles;
    // Falls back to a shared empty title, so the one-line getters below can follow the pointer
    // untested.
    return title < titles.Count() ? &titles[title] : &NoTitle();
}

const char16_t* CharCliGetTitleName(u32 title) { return Text(CharCliGetTitle(title)->name); }
const char16_t* CharCliGetTitleDescription(u32 title) { return Text(CharCliGetTitle(title)->description); }
u32 CharCliGetTitleValue(u32 title) { return CharCliGetTitle(title)->data[1]; }

const CharCliTitleTier* CharCliGetTitleTier(u32 tier) {
    const Array<CharCliTitleTier>& tiers = Ctx()->m_titleTiers;
    // As with titles, an index past the table gets an empty tier and not null.
    return tier < tiers.Count() ? &tiers[tier] : &NoTier();
}

// With compose 0 the stored tier name is returned as it is. Otherwise the name and the formatted
// rank become arguments of a combined text, whose first part depends on variant.
const char16_t* CharCliGetTitleTierName(u32 tier, u32 variant, u32 compose) {
    const CharCliTitleTier* t = CharCliGetTitleTier(tier);
    if (!compose) return Text(t->name);
    const TextWord* rank = CharCliFormatTierRank(t->flags, t->rank);
    const TextWord* head = TextMake(variant ? TEXT_TIER_VARIANT : TEXT_TIER_PLAIN);
    // The argument list is variadic: each value must follow its tag, and TEXT_ARG_END must close
    // it, or the reader would run past the last argument.
    return TextConcatArgs(head, TEXT_TIER_WITH_RANK, TEXT_ARG_CODED1, Text(t->name), TEXT_ARG_CODED2, rank,
                          TEXT_ARG_END);
}

// Bit 0 of the flags says that the value counts tenths: 125 is passed as 12 and 5. Without the
// bit, 125 is passed whole.
const char16_t* CharCliFormatTierRank(u32 flags, u32 value) {
    if (flags & 1) return TextMakeArgs(TEXT_RANK_DECIMAL, TEXT_ARG_NUM1, value / 10, TEXT_ARG_NUM2, value % 10, TEXT_ARG_END);
    return TextMakeArgs(TEXT_RANK_PLAIN, TEXT_ARG_NUM1, value, TEXT_ARG_END);
}

u32 CharCliGetTierValue(u32 index) { return CharDataTierValue(index); }

// The cursor is the last skill looked at. Starting from 0 it is raised before use, so skill 0 is
// not returned. On failure outSkill may hold a skill that did not match, so the result must be
// tested.
u32 CharCliEnumSkillsOf(u32 chapter, u32 profession, u32* cursor, u32* outSkill) {
    ASSERT(cursor && outSkill);
    while (*cursor < CONST_SKILL_COUNT) {
        *outSkill = ++*cursor;
        // The increment can reach CONST_SKILL_COUNT, one past the last skill, which must not be
        // looked up.
        if (*cursor >= CONST_SKILL_COUNT) break;
        const ConstSkill* s = ConstSkillGet(*cursor);
        // The chapter is compared by its low byte: a stored 0x0102 matches chapter 2. The
        // availability must be exactly 1.
        if (s->availability == 1 && (s->chapter & 0xFF) == chapter && s->profession == profession) return 1;
    }
    return 0;
}

// ---- Forwarders --------------------------------------------------------------------------------

const CharCliAttribute* CharCliEnumAgentAttributes(u32 agent, u32* cursor) { return CharCliAttribEnum(agent, cursor); }

const CharCliAttribute* CharCliGetAgentAttribute(u32 agent, u32 attribute) {
    // Attribute ids run from 0 to 50; this is checked here, before the forwarded call.
    ASSERT(attribute <= 50);
    return CharCliAttribGet(agent, attribute);
}

u32 CharCliGetAttributePointsFree(u32 agent) { return CharCliAttribGetUnspent(agent); }
u32 CharCliGetAttributePointsTotal(u32 agent) { return CharCliAttribGetTotal(agent); }
const CharCliBuffSource* CharCliEnumBuffSources(u32 agent, u32* cursor) { return BuffSourceEnum(agent, cursor); }
const CharCliBuff* CharCliEnumBuffTargets(u32 agent, u32* cursor) { return BuffTargetEnum(agent, cursor); }
const CharCliHero* CharCliHeroEnumActive(u32* cursor) { return HeroEnumActive(cursor); }
const CharCliHeroData* CharCliHeroEnumPool(u32* cursor) { return HeroEnumPool(cursor); }
const CharCliHeroData* CharCliHeroFind(u32 heroId) { return HeroFind(heroId); }
const CharCliHero* CharCliHeroFindByAgent(u32 agent) { return HeroFindByAgent(agent); }
// Takes a hero id, whereas CharCliHeroFindByAgent above takes an agent id; both are plain u32, so
// the compiler does not catch a mix-up.
u32 CharCliHeroIsDisabled(u32 heroId) { return HeroIsDisabled(heroId); }
u32 CharCliHeroActiveCount() { return Ctx()->m_heroes.active.Count(); }
u32 CharCliHeroPoolCount() { return Ctx()->m_heroes.pool.Count(); }
bool CharCliGetPet(u32 agent, CharCliPet* out) { return PetGet(agent, out); }
bool CharCliEnumPets(u32* cursor, CharCliPet* out) { return PetEnum(cursor, out); }
u32 CharCliGetMorale(u32 agent) { return CharCliMoraleGet(agent); }
// Runs a full update at once, which also moves the next timed one to a whole period from now.
void CharCliObserverRefresh() { CharCliObserverUpdate(); }
u32 CharCliEnumScoreSeries(u32* cursor) { return CharCliScoresEnumSeries(cursor); }
void CharCliGetScoreColumn(u32 series, u32 word, Array<u32>* out) { CharCliScoresGetColumn(series, word, out); }
