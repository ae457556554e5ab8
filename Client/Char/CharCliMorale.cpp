// Morale of agents, the score series of a match, and the linked-player lists of the player entries.
#include <bit>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"

// ---- Morale ------------------------------------------------------------------------------------

void CharCliMorale::Reset() {
    // The search restarts from the first entry each time, because the current one is unlinked and
    // freed. Unlinking comes first since the hash node lies inside the record.
    while (void* e = HashFirst(&table)) {
        HashRemove(&table, e);
        MemFree(e);
    }
    HashDestroy(&table);
}

void CharCliMoraleSet(u32 agent, u32 value) {
    HashTable* t = &CharCliGetContext()->m_morale.table;
    // The table is set up on the first value stored; the offset tells it where the node sits
    // within a record.
    if (t->bucketCount == 0) HashInitialize(t, HASH_NODE_OFFSET(CharCliMoraleRecord, node), 8);
    auto* r = static_cast<CharCliMoraleRecord*>(HashFindU32(t, agent));
    if (!r) {
        r = ::new (MEM_ALLOC(sizeof(CharCliMoraleRecord), MEM_FLAG_ZERO)) CharCliMoraleRecord{};
        r->agentId = agent;
        HashAdd(t, r, HashWord(agent));
    }
    r->value = value;
    const u32 m[2] = {agent, value};
    CharBroadcast(UI_MSG_MORALE, uptr(m));
}

u32 CharCliMoraleGet(u32 agent) {
    const auto* r =
        static_cast<const CharCliMoraleRecord*>(HashFindU32(&CharCliGetContext()->m_morale.table, agent));
    // An agent without a record reads the same as one whose stored value is 0.
    return r ? r->value : 0;
}

// ---- Score series ------------------------------------------------------------------------------

namespace {

void EnsureSeries(CharCliScores& s, u32 index) {
    const u32 from = s.series.Count();
    if (index < from) return;
    s.series.SetCount(index + 1);
    // Only the new series get a growth step. Going from 2 series to index 5 creates 2 to 5, and
    // those not filled stay empty.
    for (u32 i = from; i <= index; ++i) s.series[i].SetStep(21);
}

}  // namespace

bool CharCliScoresReplace(u32 samples, u32 mask, u32 wordCount, const u32* words) {
    const u32 series = u32(std::popcount(mask));
    // Each set mask bit stands for one series with three words per sample: mask 0b101 with 4
    // samples needs 24 words. The 64-bit product cannot wrap, and a refusal leaves the old series
    // intact.
    if (samples > CHAR_SCORE_SAMPLES_LIMIT || u64(series) * samples * 3 != wordCount) return false;
    ASSERT(wordCount == 0 || words);
    CharCliScores& s = CharCliGetContext()->m_scores;
    s.series.Free();
    for (u32 i = 0; i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        EnsureSeries(s, i);
        // Taken only after EnsureSeries, since growing the outer array may move its elements.
        Array<CharCliScoreSample>& list = s.series[i];
        list.SetCount(samples);
        // The pointer runs on across series: all samples of the lowest set bit come first, then
        // those of the next.
        for (u32 k = 0; k < samples; ++k, words += 3) std::memcpy(list[k].words, words, 12);
    }
    s.sampleCount = samples;
    return true;
}

bool CharCliScoresAppend(u32 index, u32 mask, u32 wordCount, const u32* words) {
    CharCliScores& s = CharCliGetContext()->m_scores;
    // Samples must arrive in order without gaps: with 4 stored, only index 4 is accepted.
    if (u64(std::popcount(mask)) * 3 != wordCount || index != s.sampleCount ||
        index >= CHAR_SCORE_SAMPLES_LIMIT)
        return false;
    ASSERT(wordCount == 0 || words);
    for (u32 i = 0; i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        EnsureSeries(s, i);
        Array<CharCliScoreSample>& list = s.series[i];
        // A series first seen at index 3 is extended to four samples, so its position still
        // matches the sample number.
        if (list.Count() < index + 1) list.SetCount(index + 1, true);
        std::memcpy(list[index].words, words, 12);
        words += 3;
    }
    // The count rises once per call, even for an empty mask, so a series left out can be shorter
    // than it.
    ++s.sampleCount;
    return true;
}

u32 CharCliScoresEnumSeries(u32* cursor) {
    ASSERT(cursor);
    const CharCliScores& s = CharCliGetContext()->m_scores;
    for (u32 i = *cursor; i < s.series.Count(); ++i) {
        // Gaps are passed over: with only series 0 and 3 filled, the calls return 0 and then 3,
        // leaving the cursor at 4.
        if (s.series[i].IsEmpty()) continue;
        *cursor = i + 1;
        return i;
    }
    *cursor = s.series.Count();
    return 0;
}

void CharCliScoresGetColumn(u32 series, u32 word, Array<u32>* out) {
    ASSERT(word < 3 && out);
    const CharCliScores& s = CharCliGetContext()->m_scores;
    if (series >= s.series.Count()) return;
    // Values are appended, so whatever out already holds stays in front.
    for (const CharCliScoreSample& sample : s.series[series]) out->Push(sample.words[word]);
}

void CharCliScoresReset(CharCliContext* c) {
    c->m_scores.series.Free();
    // Back to 0 so that the next append starts at index 0.
    c->m_scores.sampleCount = 0;
}

// ---- Player links --------------------------------------------------------------------------------

void CharCliPlayerLinkSet(CharCliPlayer& entry, u32 player, u32 value) {
    entry.linkNumber = player;
    entry.linkValue = value;
    // The new link is stored before the broadcasts, one for each player in the list.
    for (u32 i = 0; i < entry.linked.Count(); ++i) CharBroadcast(UI_MSG_PLAYER_LINK_CHANGED, entry.linked[i]);
}

void CharCliPlayerLinkAdd(CharCliPlayer& entry, u32 player) {
    // Duplicates are not filtered, and removal takes out one match per call, so each add needs its
    // own remove.
    entry.linked.Push(player);
}

// Unlike the sorted containers, order is not kept here: the last element fills the gap.
void CharCliPlayerLinkRemove(CharCliPlayer& entry, u32 player) {
    for (u32 i = 0; i < entry.linked.Count(); ++i) {
        if (entry.linked[i] != player) continue;
        // Removing 4 from 4, 7, 9 leaves 9, 7.
        entry.linked.RemoveAtSwap(i);
        return;
    }
}
