// Random numbers: a multiply-with-carry generator per property set (slot 0; the global set has a
// static one) behind the current-thread functions, and Park-Miller generators owned by callers.
#pragma once
#include "Base/rtl/Types.h"

struct RandomMwc {
    u32 seed1;
    u32 seed2;
    u32 w;
    u32 z;
};

// Park-Miller with multiplier 48271.
struct RandomPm {
    u32 seed;
    u32 state;
};

inline constexpr u32 RANDOM_MWC_SEED1 = 0x1F123BB5;  // stands in for a zero seed 1
inline constexpr u32 RANDOM_MWC_SEED2 = 0x159A55E5;  // stands in for a zero seed 2
// Stands in for a zero Park-Miller seed or state; the big-number generator starts from it too.
inline constexpr u32 RANDOM_PM_RESTART = 0x2B1E7D35;

void RandomMwcInit(RandomMwc* gen, u32 seed1, u32 seed2);
void RandomMwcSeed(RandomMwc* gen, u32 seed1, u32 seed2);
void RandomMwcReset(RandomMwc* gen);
u32 RandomMwcNext(RandomMwc* gen);
// In [0, 1).
float RandomMwcFloat(RandomMwc* gen);
// The float that RandomMwcFloat makes of one output.
float RandomMwcFloatOf(u32 value);

// On the current thread's generator.
void RandomSeed(u32 seed1, u32 seed2);
u32 RandomNext();
// a + next mod (b - a): in [a, b) for b > a; b equal to a is misuse.
u32 RandomRange(u32 a, u32 b);
float RandomFloat();
float RandomFloatRange(float a, float b);

void RandomPmSeed(RandomPm* gen, u32 seed);
void RandomPmReset(RandomPm* gen);
// In 1 .. 2^31 - 1.
u32 RandomPmNext(RandomPm* gen);
float RandomPmFloat(RandomPm* gen);
// In [a, b], inclusive; b - a + 1 must not be 0.
u32 RandomPmRange(RandomPm* gen, u32 a, u32 b);

// ---- Tests: scripted draws ---------------------------------------------------------------------------
// Replaces the current-thread generator's draws of RandomRange (any thread); null restores them. The
// hook's answer is taken as it is.
using RandomRangeHook = u32 (*)(u32 a, u32 b);
void RandomSetRangeHookForTest(RandomRangeHook hook);
