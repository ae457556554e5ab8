/*
 * Computes character numbers from arguments and constant tables: packed appearance words,
 * experience levels, attribute ranks, tier values, pools that drift with time, and the earliest
 * due update of an agent. A pool holds a value, the tick at which it held and a rate per second.
 * Reads work out the present value from these without writing, while a change of rate or maximum
 * first calls CharPoolAdvance, so that time already passed is counted on the old terms.
 */
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgInternal.h"

namespace {

struct AppearanceField {
    u32 field;
    u32 shift;
    u32 width;
};
// The eight fields fill the 32-bit word with no gap or overlap. Field indexes by row, so row n
// must describe field n.
constexpr AppearanceField kAppearance[] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

const AppearanceField& Field(u32 field) {
    ASSERT(field < 8);
    const AppearanceField& f = kAppearance[field];
    ASSERT(f.field == field);
    return f;
}

u32 Mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// The first level that the closed form for high levels covers, and its experience.
constexpr u32 HIGH_LEVEL = 22;
// Both formulas give 182600 at level 22, so the curve has no jump there.
constexpr u32 HIGH_XP = 182600;

constexpr i32 kRanks[13] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};
constexpr u32 kTiers[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                            300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

f32 Elapsed(const CharPool* pool, u32 t) { return f32(t - pool->stamp) * 0.001f * pool->rate; }

}  // namespace

u32 CharCliAppearancePack(u32 field, u32 value) {
    const AppearanceField& f = Field(field);
    return (value & Mask(f.width)) << f.shift;
}

u32 CharCliAppearanceUnpack(u32 field, u32 word) {
    const AppearanceField& f = Field(field);
    return (word >> f.shift) & Mask(f.width);
}

u64 CharDataXpForLevel(u32 level) {
    const u64 l = level;
    if (level < HIGH_LEVEL) return (300 * l + 1700) * l;
    return 15000 * l - 147400;
}

u32 CharDataLevelFromXp(u32 xp) {
    u32 level;
    if (xp >= HIGH_XP) {
        level = u32((u64(xp) + 147400) / 15000);
    } else {
        // Solves 300 * l * l + 1700 * l = xp for 600 * l: 4600 gives 2900 - 1700 = 1200, so level
        // 2. The comparisons below correct a result that is one level off.
        const double s = std::round(std::sqrt(1200.0 * xp + 2890000.0) - 1700.0);
        const u32 e = u32(s) / 600;
        if (e > 0 && xp < CharDataXpForLevel(e))
            level = e - 1;
        else if (xp >= CharDataXpForLevel(e + 1))
            level = e + 1;
        else
            level = e;
    }
    ASSERT(CharDataXpForLevel(level) <= xp && xp < CharDataXpForLevel(level + 1));
    return level;
}

void CharCliGetLevelXpRange(u32 xp, u64* outLow, u64* outHigh) {
    const u32 level = CharDataLevelFromXp(xp);
    *outLow = CharDataXpForLevel(level);
    *outHigh = CharDataXpForLevel(level + 1);
}

i32 CharDataAttribRankLow(u32 rank) {
    ASSERT(rank <= 12);
    return rank == 0 ? 0 : kRanks[rank - 1];
}

i32 CharDataAttribRankHigh(u32 rank) {
    ASSERT(rank <= 12);
    return kRanks[rank];
}

u32 CharDataTierValue(u32 index) { return kTiers[index < 21 ? index : 20]; }

// ---- Pools -------------------------------------------------------------------------------------

void CharPoolInit(CharPool* pool) { *pool = {1.0f, 1.0f, 0.0f, 0}; }

// With lowerBound, a falling pool stops at 0, and one already at or below 0 sinks no further: base
// 5 with change -8 gives 0, base -3 with change -2 stays -3.
f32 CharPoolSet(CharPool* pool, u32 t, f32 base, f32 change, bool lowerBound) {
    pool->stamp = t;
    const f32 sum = base + change;
    if (sum > pool->maximum)
        pool->value = pool->maximum;
    else if (lowerBound && sum < std::fmin(base, 0.0f))
        pool->value = base > 0.0f ? 0.0f : base;
    else
        pool->value = sum;
    return pool->value;
}

void CharPoolAdvance(CharPool* pool, u32 t) { CharPoolSet(pool, t, pool->value, Elapsed(pool, t), true); }

// Must keep the same limits as CharPoolAdvance, or reading a pool and advancing it to the same
// tick would disagree.
f32 CharPoolValueAt(const CharPool* pool, u32 t) {
    const f32 v = pool->value + Elapsed(pool, t);
    if (v > pool->maximum) return pool->maximum;
    if (v >= std::fmin(pool->value, 0.0f)) return v;
    return pool->value <= 0.0f ? pool->value : 0.0f;
}

void CharPoolSetFraction(CharPool* pool, u32 t, f32 fraction) {
    ASSERT(fraction <= 1.0f);
    pool->stamp = t;
    pool->value = fraction * pool->maximum;
}

void CharPoolSetValue(CharPool* pool, u32 t, f32 value) {
    pool->value = std::fmin(value, pool->maximum);
    pool->stamp = t;
}

u32 CharPoolSetMaximum(CharPool* pool, u32 t, u32 maximum, bool follow) {
    ASSERT(maximum != 0);
    const f32 m = f32(maximum);
    if (m == pool->maximum) return 0;
    CharPoolAdvance(pool, t);
    const f32 old = pool->maximum;
    pool->maximum = m;
    if (follow) {
        const f32 d = m - old;
        // A full pool lands exactly on a raised maximum; otherwise the value shifts by the
        // difference, so 60 of 100 becomes 80 of 120.
        if (d > 0.0f && d >= m - pool->value)
            pool->value = m;
        else
            pool->value += d;
    }
    return 1;
}

u32 CharPoolSetRate(CharPool* pool, u32 t, f32 rate) {
    if (rate == pool->rate) return 0;
    CharPoolAdvance(pool, t);
    pool->rate = rate;
    return 1;
}

// ---- Update scheduling -------------------------------------------------------------------------

void CharCliAgentScheduleUpdate(AgTimerItem* record, u32 mask, u32 count, const u32* dueTimes) {
    ASSERT(record);
    if (mask == 0) {
        AgTimerUnschedule(record);
        return;
    }
    bool found = false;
    u32 due = 0;
    for (u32 i = 0; i < count && i < 32; ++i) {
        if (!(mask & (1u << i))) continue;
        // The first chosen time is taken without comparison, since the initial 0 in due is no real
        // due time.
        if (!found || AgTimeDiff(dueTimes[i], due) < 0) due = dueTimes[i];
        found = true;
    }
    ASSERT(found);
    AgTimerSchedule(&AgGetView(AG_SERVER)->timer, record, due);
}
