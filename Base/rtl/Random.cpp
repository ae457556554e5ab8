// Random numbers.
#include "Base/rtl/Random.h"

#include <atomic>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

// The global set's generator; starts as a new set's does, seeded (0, 0).
RandomMwc s_static = {RANDOM_MWC_SEED1, RANDOM_MWC_SEED2, RANDOM_MWC_SEED1, RANDOM_MWC_SEED2};

void* GeneratorCreate() {
    auto* gen = static_cast<RandomMwc*>(MEM_ALLOC(sizeof(RandomMwc), MEM_FLAG_ZERO));
    RandomMwcSeed(gen, 0, 0);
    return gen;
}

void GeneratorDestroy(void* gen) {
    // The global set's generator is static storage and reaches here from PropSetDestroyGlobal;
    // those made by GeneratorCreate are heap blocks.
    if (gen != &s_static)
        MemFree(gen);
}

const bool s_registered = [] {
    RandomMwcInit(&s_static, 0, 0);
    // With no set current this stores into the global set, whose zeroed slots need no constructor
    // to have run first.
    PropSetValue(PROP_SLOT_RANDOM, &s_static);
    PropRegisterCreate(PROP_SLOT_RANDOM, GeneratorCreate);
    PropRegisterDestroy(PROP_SLOT_RANDOM, GeneratorDestroy);
    return true;
}();

RandomMwc* Current() {
    (void)s_registered;
    auto* gen = static_cast<RandomMwc*>(PropGetValue(PROP_SLOT_RANDOM));
    ASSERT(gen);
    return gen;
}

constexpr float MWC_SCALE = 2.3283062977608182e-10f;  // bits 0x2F7FFFFF, just below 2^-32
constexpr float PM_SCALE = 4.656612873077393e-10f;    // 2^-31

}  // namespace

void RandomMwcInit(RandomMwc* gen, u32 seed1, u32 seed2) {
    RandomMwcSeed(gen, seed1, seed2);
}

void RandomMwcSeed(RandomMwc* gen, u32 seed1, u32 seed2) {
    gen->seed1 = seed1 ? seed1 : RANDOM_MWC_SEED1;
    gen->seed2 = seed2 ? seed2 : RANDOM_MWC_SEED2;
    RandomMwcReset(gen);
}

void RandomMwcReset(RandomMwc* gen) {
    gen->w = gen->seed1;
    gen->z = gen->seed2;
}

u32 RandomMwcNext(RandomMwc* gen) {
    // The low 16 bits are the digit and the high 16 the carry; 36969 * 65535 + 65535 still fits in
    // 32 bits. From z = 1 and w = 1 the new states are 36969 and 18000, and the result is
    // 0x90694650.
    u32 z = 36969u * (gen->z & 0xFFFF) + (gen->z >> 16);
    gen->z = z ? z : RANDOM_MWC_SEED2;
    u32 w = 18000u * (gen->w & 0xFFFF) + (gen->w >> 16);
    gen->w = w ? w : RANDOM_MWC_SEED1;
    return (gen->z << 16) + gen->w;
}

float RandomMwcFloatOf(u32 value) {
    // Double keeps all 32 bits of the value; 0xFFFFFFFF comes out as 1 - 2^-24, the largest float
    // below 1.
    return float(double(value) * double(MWC_SCALE));
}

float RandomMwcFloat(RandomMwc* gen) {
    return RandomMwcFloatOf(RandomMwcNext(gen));
}

void RandomSeed(u32 seed1, u32 seed2) {
    RandomMwcSeed(Current(), seed1, seed2);
}

u32 RandomNext() {
    return RandomMwcNext(Current());
}

namespace {
std::atomic<RandomRangeHook> s_rangeHook{nullptr};
}  // namespace

void RandomSetRangeHookForTest(RandomRangeHook hook) {
    s_rangeHook.store(hook);
}

u32 RandomRange(u32 a, u32 b) {
    ASSERT(b != a);
    // Loaded once, so another thread clearing the hook cannot turn the call into a null one.
    if (const RandomRangeHook hook = s_rangeHook.load()) return hook(a, b);
    RandomMwc* gen = Current();
    return a + RandomMwcNext(gen) % (b - a);
}

float RandomFloat() {
    return RandomMwcFloat(Current());
}

float RandomFloatRange(float a, float b) {
    return a + RandomMwcFloat(Current()) * (b - a);
}

void RandomPmSeed(RandomPm* gen, u32 seed) {
    gen->seed = seed ? seed : RANDOM_PM_RESTART;
    gen->state = gen->seed;
}

void RandomPmReset(RandomPm* gen) {
    gen->state = gen->seed;
}

// The step keeps its odd correction (adding 2^31, not the modulus); the sequences depend on it.
u32 RandomPmNext(RandomPm* gen) {
    const u32 q = gen->state / 44488u;
    // Unsigned wrap-around stands in for a signed result: state 1 gives 48271, while state 44488
    // has q = 1 and gives -3399, which the correction below turns into 2147480249.
    u32 x = gen->state * 48271u - q * 0x7FFFFFFFu;
    if (x > 0x7FFFFFFFu)
        x += 0x80000000u;
    gen->state = x ? x : RANDOM_PM_RESTART;
    return gen->state;
}

float RandomPmFloat(RandomPm* gen) {
    return float(RandomPmNext(gen)) * PM_SCALE;
}

u32 RandomPmRange(RandomPm* gen, u32 a, u32 b) {
    // Wraps to 0 for the full range 0 to 0xFFFFFFFF, which would make the remainder below divide
    // by zero.
    const u32 span = b - a + 1;
    ASSERT(span != 0);
    return a + RandomPmNext(gen) % span;
}
