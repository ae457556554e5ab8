// Agent sounds: the impact table by sound class and material bit, the model's own sound events, the
// surface, whoosh and scripted sounds, and the impact rate that limits the extra layers.
#include "Engine/AgentView/AvSound.h"

#include <bit>
#include <cmath>
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Chooses a sound file or a model's own sound event for impacts, steps, whooshes and scripted
// sounds, and plays it at a position. An impact is first counted in a sliding time window, then
// resolved in order: model event (sound index 0), hash table by class and material bit, default by
// sound index. File ids become names and go through Play, which hands over script values and then
// gives up the handle. The table, scratch list and rate counter share one state, and
// AvSoundStartup has to fill the table before the impact lookup finds anything.
constexpr u32 IMPACT_BUCKETS = 8;
constexpr u32 IMPACT_LIMIT = 1024;
constexpr u32 RATE_BUCKETS = 4;
constexpr float START_WINDOW = 6.0f;
constexpr float RESET_WINDOW = 1.0f;
// An impact without a table entry or model sound falls back to this class.
constexpr u32 DEFAULT_CLASS = 3;

// Row is class - 1, column is the material bit's number: class 3 with bit 1 << 2 reads [2][2],
// file 78981.
constexpr u32 IMPACT_FILES[AV_SOUND_CLASSES][AV_SOUND_MATERIALS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// By sound index 0..15; 0 none.
constexpr u32 DEFAULT_FILES[16] = {0,      0,      0,      0,      0,      0,      0,      0,
                                   111858, 107746, 111859, 107738, 111861, 107742, 111860, 230194};
// By sound index; 0 means no extra layer. Indexes past 7 have none either, by the size check in
// AvSoundImpact.
constexpr u32 EXTRA_FILES[8] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
// Row is the kind, column the surface flag matched in AvSoundSurface: 0x20, 0x2, 0x200, 0x40.
constexpr u32 SURFACE_FILES[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};

// The hash table finds these entries in place inside SoundState, so they must not move while the
// table is built.
struct ImpactEntry {
    u32 key;  // class << 16 | bit; first, as the table's word lookup expects
    u32 fileId;
    HashNode node;
};

// A ring of time buckets: `first` is the oldest one, `start` is the time it begins, and `total`
// stays the sum of `counts`.
struct RateCounter {
    u32 counts[RATE_BUCKETS];
    u32 first;
    float bucketLength;
    float inverse;
    double start;
    u32 total;
};

struct SoundState {
    HashTable impacts;
    ImpactEntry entries[AV_SOUND_IMPACT_ENTRIES];
    bool built = false;
    // Reused by ModelSound, which expects it empty on entry and leaves it empty.
    Array<const char16_t*> scratch{8};
    RateCounter rate{};
    SoundState() { HashConstruct(&impacts); }
};
SoundState& S() {
    static SoundState s;
    return s;
}

// Drops the counts as well as changing the length. A 6 second window gives buckets of 1.5 seconds.
void SetWindow(float seconds) {
    RateCounter& r = S().rate;
    r = RateCounter{};
    r.bucketLength = seconds / RATE_BUCKETS;
    r.inverse = 1.0f / r.bucketLength;
    r.start = AvTriggerGetClock();
}

// Counts one impact, first sliding the window so that its bucket falls inside. With 1.5 second
// buckets and start 0, an impact at 7.0 gives b = 4: the oldest bucket is dropped, start becomes
// 1.5, b becomes 3, and the count goes to ring slot (1 + 3) % 4 = 0.
void CountImpact() {
    RateCounter& r = S().rate;
    const double t = AvTriggerGetClock();
    // A clock set back (a new map) restarts the window as a long pause does.
    if (t < r.start || t - r.start >= 8.0 * r.bucketLength) {
        // After two whole windows nothing old can still count, so a reset replaces stepping
        // through the buckets.
        for (u32& c : r.counts) c = 0;
        r.first = 0;
        r.start = t;
        r.total = 1;
        r.counts[0] = 1;
        return;
    }
    u32 b = u32(std::floor((t - r.start) * r.inverse));
    // The total loses the oldest bucket before that bucket is cleared for reuse as the newest one.
    while (b >= RATE_BUCKETS) {
        r.total -= r.counts[r.first];
        r.counts[r.first] = 0;
        r.first = (r.first + 1) % RATE_BUCKETS;
        r.start += r.bucketLength;
        --b;
    }
    ++r.counts[(r.first + b) % RATE_BUCKETS];
    ++r.total;
}

// Class 3 with bit 4 gives 0x30004. A bit of 1 << 16 or higher leaves the low half zero, which no
// table entry has, so it finds nothing.
u32 Key(u32 soundClass, u32 bit) {
    return soundClass << 16 | bit;
}

// Plays and lets go; the handle (kept forms only) is handed to `values` first.
template <class Values>
void Play(const char16_t* name, u32 flags, const float* position3, float parameter, Values&& values) {
    HSound h = SndPlay3d(name, flags, position3, parameter);
    if (!h) return;
    // Script values must go in while the handle is still held; a null handle has returned before
    // this, so `values` never sees one.
    values(h);
    SndDetach(h);
    HandleClose(h);
}
void Play(const char16_t* name, u32 flags, const float* position3, float parameter) {
    Play(name, flags, position3, parameter, [](HSound) {});
}

// An id without a name is dropped silently. The name is built in a local buffer, which lasts until
// Play returns.
template <class Values>
void PlayId(u32 fileId, u32 flags, const float* position3, float parameter, Values&& values) {
    if (!FileIdHasName(fileId)) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    Play(name, flags, position3, parameter, values);
}
void PlayId(u32 fileId, u32 flags, const float* position3, float parameter) {
    PlayId(fileId, flags, position3, parameter, [](HSound) {});
}

u32 Flags(bool attached) {
    return attached ? AV_SOUND_PLAY_ATTACHED : AV_SOUND_PLAY;
}
// The kept flags are for sounds that receive script values, since Play hands `values` a handle to
// set them on.
u32 KeptFlags(bool attached) {
    return attached ? AV_SOUND_PLAY_KEPT_ATTACHED : AV_SOUND_PLAY_KEPT;
}

// A random one of the model's files for the event; null when it has none. The name lives as long
// as the model.
const char16_t* ModelSound(HModel model, u32 eventId) {
    Array<const char16_t*>& list = S().scratch;
    ASSERT(list.IsEmpty());
    ModelGetSoundNamesByKey(model, eventId, &list);
    const char16_t* name = nullptr;
    // A random number is drawn just when there is a choice to make.
    if (list.Count() == 1)
        name = list[0];
    else if (list.Count() > 1)
        name = list[RandomNext() % list.Count()];
    // The next call asserts an empty list, so it is cleared even when no name was found.
    list.Clear();
    return name;
}

void PlayModelEvent(HModel model, u32 eventId, const float* position3, bool attached) {
    if (const char16_t* name = ModelSound(model, eventId)) Play(name, Flags(attached), position3, 0);
}

}  // namespace

// ---- Start and stop ---------------------------------------------------------------------------------
void AvSoundStartup() {
    SoundState& s = S();
    // A second start without a shutdown keeps the table, because adding the same entries again
    // would link their nodes twice. It still restarts the rate window below.
    if (!s.built) {
        HashInitialize(&s.impacts, HASH_NODE_OFFSET(ImpactEntry, node), IMPACT_BUCKETS);
        HashSetLimit(&s.impacts, IMPACT_LIMIT);
        u32 n = 0;
        for (u32 c = 0; c < AV_SOUND_CLASSES; ++c)
            for (u32 m = 0; m < AV_SOUND_MATERIALS; ++m) {
                ImpactEntry& e = s.entries[n++];
                // Entries run class by class: class 3, bit 1 << 2 is entry 22 with key 0x30004.
                e.key = Key(c + 1, 1u << m);
                e.fileId = IMPACT_FILES[c][m];
                // The hash covers just the four key bytes, the word that HashFindU32 is later
                // given.
                HashAdd(&s.impacts, &e, HashBytes(&e.key, 4));
            }
        s.built = true;
    }
    SetWindow(START_WINDOW);
}

void AvSoundShutdown() {
    SoundState& s = S();
    if (s.built) HashDestroy(&s.impacts);
    // Makes lookups return 0 from here on and lets a later AvSoundStartup build the table again.
    s.built = false;
    s.scratch.Free();
}

// ---- Lookups --------------------------------------------------------------------------------------------
u32 AvSoundImpactFile(u32 soundClass, u32 bit) {
    const SoundState& s = S();
    if (!s.built) return 0;
    const auto* e = static_cast<const ImpactEntry*>(HashFindU32(&s.impacts, Key(soundClass, bit)));
    return e ? e->fileId : 0;
}

// Clears the lowest set bit k times, then isolates the lowest one left. Mask 0x0B has three bits;
// k = 1 leaves 0x0A and returns 0x02, k = 2 leaves 0x08 and returns it.
u32 AvSoundPickBit(u32 mask) {
    ASSERT(mask != 0);
    const u32 n = u32(std::popcount(mask));
    const u32 k = n < 2 ? 0 : RandomNext() % n;
    for (u32 i = 0; i < k; ++i) mask &= mask - 1;
    return mask & (~mask + 1);
}

// Results 8 to 14 lie above the table's classes 1..7, so AvSoundImpact takes their file from
// DEFAULT_FILES: type 3 gives index 9, file 107746. Other types get 3, which is a table class.
u32 AvSoundIndexOfType(u32 damageType) {
    switch (damageType) {
        case 3:
            return 9;
        case 4:
            return 12;
        case 5:
            return 13;
        case 6:
            return 8;
        case 7:
            return 10;
        case 8:
            return 14;
        case 11:
            return 11;
        default:
            return 3;
    }
}

u32 AvSoundWhooshValue(float speed) {
    // A speed of 0.3 gives about 80 and is raised to 100. The negated comparison below also sends
    // NaN to 100.
    const float v = (speed - 0.22f) * 1000.0f;
    // Speeds come with attacks from the server: out-of-range values keep to the value's range.
    if (!(v >= 100.0f)) return 100;
    // Converting a float too large for u32 is undefined, so huge and infinite values stop here.
    if (v >= 2147483647.0f) return 0x7FFFFFFF;
    return u32(v);
}

// ---- Playing --------------------------------------------------------------------------------------------
void AvSoundImpact(HModel model, u32 soundIndex, u32 materialMask, const float* position3, float parameter,
                   bool flagA, bool flagB, bool attached) {
    // Counted before the test below, so the sixteenth impact in the window is the first that can
    // add an extra layer.
    CountImpact();
    const u32 extra = soundIndex < std::size(EXTRA_FILES) ? EXTRA_FILES[soundIndex] : 0;
    if (S().rate.total > AV_SOUND_BUSY_IMPACTS && extra && RandomNext() % AV_SOUND_EXTRA_ODDS == 0)
        PlayId(extra, AV_SOUND_PLAY, position3, parameter);

    // One bit is picked for the whole call, so the model's events and the table lookup agree on
    // the material.
    const u32 bit = AvSoundPickBit(materialMask);
    auto values = [flagA, flagB](HSound h) {
        if (flagA) SndSetScriptValue(h, AV_SOUND_VALUE_FLAG_A, 1);
        if (flagB) SndSetScriptValue(h, AV_SOUND_VALUE_FLAG_B, 1);
    };
    u32 soundClass = soundIndex;
    // Index 0 prefers the model's own sounds: the two event ids of the material, then the general
    // fallback event. Without a model or a matching sound it goes on as class 3.
    if (soundIndex == 0) {
        if (model) {
            // Turns the bit back into its number, 1 << 3 into 3. Numbers past the material table
            // skip straight to the fallback event.
            const u32 m = u32(std::countr_zero(bit));
            const char16_t* name = nullptr;
            if (m < AV_SOUND_MATERIALS) {
                name = ModelSound(model, AV_SOUND_MATERIAL_EVENT_IDS[m][0]);
                if (!name) name = ModelSound(model, AV_SOUND_MATERIAL_EVENT_IDS[m][1]);
            }
            if (!name) name = ModelSound(model, AV_SOUND_MATERIAL_FALLBACK_EVENT);
            if (name) {
                Play(name, KeptFlags(attached), position3, parameter, values);
                return;
            }
        }
        soundClass = DEFAULT_CLASS;
    }
    // Key shifts the class by 16, so a larger value would lose its top bits and pass for another
    // class: 0x10001 would read as class 1.
    u32 file = soundClass <= 0xFFFF ? AvSoundImpactFile(soundClass, bit) : 0;
    // Looks up the original index, not the replaced class, so index 0 has no default here.
    if (!file) file = soundIndex < std::size(DEFAULT_FILES) ? DEFAULT_FILES[soundIndex] : 0;
    if (!file) return;
    PlayId(file, KeptFlags(attached), position3, parameter, values);
}

void AvSoundSurface(u32 kind, u32 surfaceFlags, const float* position3, bool important) {
    const int quality = SndGetQuality();
    // Important sounds need quality 1, the others quality 2.
    if (quality <= 0 || (!important && quality < 2)) return;
    u32 entry = 0;
    // The first matching flag wins: 0x22 takes entry 0 although 0x2 is set too. Ground with none
    // of the four flags is silent.
    if (surfaceFlags & 0x20)
        entry = 0;
    else if (surfaceFlags & 0x2)
        entry = 1;
    else if (surfaceFlags & 0x200)
        entry = 2;
    else if (surfaceFlags & 0x40)
        entry = 3;
    else
        return;
    if (kind > 1) return;
    PlayId(SURFACE_FILES[kind][entry], Flags(important), position3, 0);
}

void AvSoundWhoosh(const float* from3, const float* to3, float speed, bool attached) {
    float at[3];
    // Places the sound nine tenths of the way along the swing: from 0 to 10 it plays at 9.
    for (int i = 0; i < 3; ++i) at[i] = from3[i] + 0.9f * (to3[i] - from3[i]);
    const u32 value = AvSoundWhooshValue(speed);
    PlayId(AV_SOUND_WHOOSH_FILE, KeptFlags(attached), at, 0,
           [value](HSound h) { SndSetScriptValue(h, AV_SOUND_VALUE_WHOOSH, value); });
}

void AvSoundModelEvent(HModel model, u32 kind, u32 variant, u32 side, const float* position3, bool attached) {
    // Kind 0 is a footstep of a character without profession: nothing to play.
    if (kind == 0) return;
    if (variant == 0) variant = 2;
    // Kind 2, variant 3, side 1 gives 20 + 4 + 1 = 25. The 64-bit sum keeps a huge kind from
    // wrapping round to a valid index.
    const u64 index = u64(kind - 1) * 20 + u64(variant - 1) * 2 + side;
    if (index >= AV_SOUND_EVENT_COUNT || !model) return;
    PlayModelEvent(model, AV_SOUND_EVENT_IDS[index], position3, attached);
}

void AvSoundModelIndexed(HModel model, u32 index, const float* position3, bool attached) {
    if (!model || index >= AV_SOUND_INDEXED_EVENTS) return;
    PlayModelEvent(model, AV_SOUND_INDEXED_EVENT_IDS[index], position3, attached);
}

void AvSoundPlayFixed(i32 index, const float* position3, bool attached) {
    // The index does not affect the choice: the same file plays whatever its value.
    ASSERT(index <= 0);
    PlayId(AV_SOUND_FIXED_FILE, Flags(attached), position3, 0);
}

void AvSoundPlayFile(const char16_t* fileName, const float* position3, bool attached) {
    if (!fileName || !fileName[0]) return;
    Play(fileName, Flags(attached), position3, 0);
}

void AvSoundScripted(u32 a, u32 b, u32 c, const float* position3, bool attached) {
    // Passes on the number of the highest set bit: b = 40 gives 5. Zero is handled apart, and
    // gives 0 just as b = 1 does.
    const u32 high = b ? 31 - u32(std::countl_zero(b)) : 0;
    PlayId(AV_SOUND_SCRIPTED_FILE, KeptFlags(attached), position3, 0, [a, c, high](HSound h) {
        SndSetScriptValue(h, AV_SOUND_VALUE_SCRIPT_A, a);
        SndSetScriptValue(h, AV_SOUND_VALUE_SCRIPT_C, c);
        SndSetScriptValue(h, AV_SOUND_VALUE_SCRIPT_B, high);
    });
}

void AvSoundResetRate() {
    // The old counts go too, so extra layers wait for more than 15 new impacts.
    SetWindow(RESET_WINDOW);
}

u32 AvSoundImpactTableCountForTest() {
    // The table is initialised by AvSoundStartup, so it is not asked for a count before that.
    return S().built ? HashCount(&S().impacts) : 0;
}
u32 AvSoundRateTotalForTest() {
    return S().rate.total;
}
float AvSoundRateWindowForTest() {
    return S().rate.bucketLength * RATE_BUCKETS;
}
