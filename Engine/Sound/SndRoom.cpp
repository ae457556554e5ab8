// Room effects and occlusion: presets from the room settings file blended by the sounds that name
// them, the global occlusion fader, and each sound's line-of-sight occlusion.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"
#include "Engine/Sound/SndInternal.h"

// The sound objects are polymorphic; their links sit at fixed offsets all the same.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Turns room settings into one environment record for the device and works out how muffled each
// sound is. Loading a file appends one preset per section; SndUpdateRoom blends the presets named
// by the scripts of the linked sounds, weighted by volume, and sends the result when it changed.
// Occlusion runs beside this: SndUpdateOcclusionFader steps the global fader and renews the budget
// of sight tests, which SndUpdateSoundOcclusion then spends sound by sound. Both kinds of record
// are handled as rows of 32-bit words, described by the tables below.
constexpr u32 ROOM_FIELDS = 23;
constexpr u32 SOUND_ROOM_FIELDS = 12;
// The word accessors index records by table row, so a field added to either struct needs a row at
// the same place in its table.
static_assert(sizeof(SndRoomProps) == ROOM_FIELDS * 4 && sizeof(SndSoundRoomProps) == SOUND_ROOM_FIELDS * 4);
constexpr u32 PRESET_GROWTH = 2;
constexpr float WEIGHT_DIVISOR = 2000.0f;  // millibels per decade of linear level
constexpr u32 SIGHT_FLAGS = 0x1C;
constexpr float EAR_DROP = 120.0f;          // the listener's ear is this far above the line's start
constexpr float NEAR_SQ = 240.0f * 240.0f;  // nearer sounds are never tested
constexpr int TEST_QUALITY = 3;
constexpr u32 TESTS_PER_UPDATE = 3;
constexpr float OCCLUDED_AT = 0.75f;  // a hit beyond this fraction of the way does not count
// The wait after a test is 1.5 s plus a random part of up to 0.5 s, which keeps sounds that
// started together from falling due together.
constexpr u32 RETEST_MS = 1500, RETEST_SPREAD_MS = 500;
// An occluded sound gets 0.4, less up to 0.2 with distance. The scale multiplies the squared
// distance and reaches 1 at about 5995 units, where the level bottoms out at 0.2.
constexpr float OCCLUDED_LEVEL = 0.4f, OCCLUDED_FAR_DROP = 0.2f, FAR_SCALE = 2.7822294e-8f;
constexpr float LEVEL_PER_SECOND = 0.5f;

// Describes one 32-bit word of SndRoomProps: where the settings file keeps it, whether it is an
// integer or a float, and its limits.
struct Field {
    const char16_t* key;
    u32 index;  // value index within a multi-value key
    bool integer;
    float min, max, def;
};
// Row order is the memory layout of SndRoomProps. A key with three values takes three rows that
// differ in index, as the two pan vectors do.
constexpr Field FIELDS[ROOM_FIELDS] = {
    {u"RoomEffect", 0, true, -10000, 0, -1000},
    {u"RoomEffectHF", 0, true, -10000, 0, -100},
    {u"RoomEffectLF", 0, true, -10000, 0, 0},
    {u"RoomRolloffFactor", 0, false, 0.0f, 10.0f, 0.0f},
    {u"DecayTime", 0, false, 0.1f, 20.1f, 1.49f},
    {u"DecayHFRatio", 0, false, 0.1f, 2.0f, 0.83f},
    {u"DecayLFRatio", 0, false, 0.1f, 2.0f, 1.0f},
    {u"Reflections", 0, true, -10000, 1000, -2602},
    {u"ReflectionsDelay", 0, false, 0.0f, 0.3f, 0.007f},
    {u"ReflectionsPan", 0, false, -1.0f, 1.0f, 0.0f},
    {u"ReflectionsPan", 1, false, -1.0f, 1.0f, 0.0f},
    {u"ReflectionsPan", 2, false, -1.0f, 1.0f, 0.0f},
    {u"EchoTime", 0, false, 0.075f, 0.25f, 0.25f},
    {u"EchoDepth", 0, false, 0.0f, 1.0f, 0.0f},
    {u"ModulationTime", 0, false, 0.04f, 4.0f, 0.25f},
    {u"ModulationDepth", 0, false, 0.0f, 1.0f, 0.0f},
    {u"Reverb", 0, true, -10000, 2000, 200},
    {u"ReverbDelay", 0, false, 0.0f, 1.0f, 0.011f},
    {u"ReverbPan", 0, false, -1.0f, 1.0f, 1.0f},
    {u"ReverbPan", 1, false, -1.0f, 1.0f, 0.0f},
    {u"ReverbPan", 2, false, -1.0f, 1.0f, 0.0f},
    {u"EnvironmentDiffusion", 0, false, 0.0f, 1.0f, 0.0f},
    {u"AirAbsorptionHF", 0, false, -100.0f, 0.0f, -5.0f},
};

// A sound record's bounds; the occlusion room ratio is not limited.
struct SoundField {
    bool integer;
    // When false, SndClampSoundRoomProps passes the word by and min and max mean nothing.
    bool limited;
    float min, max;
};
constexpr SoundField SOUND_FIELDS[SOUND_ROOM_FIELDS] = {
    {true, true, -10000, 1000}, {true, true, -10000, 0}, {true, true, -10000, 1000}, {true, true, -10000, 0},
    {false, true, 0, 10},       {true, true, -10000, 0}, {false, false, 0, 0},       {false, true, 0, 1},
    {true, true, -10000, 0},    {false, true, 0, 1},     {true, true, -10000, 0},    {false, true, 0, 1},
};
constexpr SndSoundRoomProps SOUND_DEFAULTS = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

// Records are read and written as their 32-bit words.
template <class R>
i32 IntAt(const R& r, u32 i) {
    // Copying the bytes avoids reading a struct through a pointer of another type. The word is not
    // converted, so the table's integer flag must decide between this and FloatAt.
    i32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&r) + 4 * i, 4);
    return v;
}
template <class R>
float FloatAt(const R& r, u32 i) {
    float v;
    std::memcpy(&v, reinterpret_cast<const u8*>(&r) + 4 * i, 4);
    return v;
}
template <class R>
void SetInt(R* r, u32 i, i32 v) {
    std::memcpy(reinterpret_cast<u8*>(r) + 4 * i, &v, 4);
}
template <class R>
void SetFloat(R* r, u32 i, float v) {
    std::memcpy(reinterpret_cast<u8*>(r) + 4 * i, &v, 4);
}

// Not a number reads as the lower bound.
float Clamp(float v, float lo, float hi) {
    // The negated test is deliberate: a comparison with not-a-number is false, so v < lo would let
    // it through.
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}
i32 ClampInt(i32 v, float lo, float hi) {
    return v < static_cast<i32>(lo) ? static_cast<i32>(lo)
                                    : (v > static_cast<i32>(hi) ? static_cast<i32>(hi) : v);
}

// Builds a record with all fields at one end of their range. SndBlendRoom takes the lower end as
// its zero point.
SndRoomProps Bound(bool upper) {
    SndRoomProps r{};
    for (u32 i = 0; i < ROOM_FIELDS; ++i) {
        const float v = upper ? FIELDS[i].max : FIELDS[i].min;
        if (FIELDS[i].integer)
            SetInt(&r, i, static_cast<i32>(v));
        else
            SetFloat(&r, i, v);
    }
    return r;
}

SndRoomProps Defaults() {
    SndRoomProps r{};
    for (u32 i = 0; i < ROOM_FIELDS; ++i) {
        if (FIELDS[i].integer)
            SetInt(&r, i, static_cast<i32>(FIELDS[i].def));
        else
            SetFloat(&r, i, FIELDS[i].def);
    }
    return r;
}

struct RoomState {
    Array<SndRoomProps> presets{PRESET_GROWTH};
    SndRoomProps current = Defaults();
    ListHead sources;
    // The list head needs the offset of the link inside CSoundImp before use, so Sources()
    // constructs it on first demand, and SndFreeRoomPresets checks this flag before touching it.
    bool sourcesReady = false;
    SndFader fader = {1.0f, 1.0f, 0, 0, 0, 0};
    // Sight tests made since the last SndUpdateOcclusionFader.
    u32 tests = 0;
    SndMapServices map{};
};
RoomState s_room;

ListHead* Sources() {
    if (!s_room.sourcesReady) {
        ListConstruct(&s_room.sources, LIST_OFFSET(CSoundImp, m_roomLink));
        s_room.sourcesReady = true;
    }
    return &s_room.sources;
}

void Send(const SndRoomProps& record) {
    SndGetDevice()->SetEnvironment(&record);
}

// Non-finite values take the key's default; the rest are held within the bounds.
SndRoomProps ReadPreset(HProfile profile, const char16_t* section) {
    SndRoomProps r{};
    for (u32 i = 0; i < ROOM_FIELDS; ++i) {
        const Field& f = FIELDS[i];
        if (f.integer) {
            SetInt(&r, i, ProfileGetInt(profile, section, f.key, static_cast<i32>(f.def), f.index));
        } else {
            float v = ProfileGetFloat(profile, section, f.key, f.def, f.index);
            // Must come before the clamp, which would turn not-a-number into the lower bound and
            // an infinity into one of the bounds instead of the default.
            if (!std::isfinite(v)) v = f.def;
            SetFloat(&r, i, v);
        }
    }
    SndClampRoomProps(&r);
    return r;
}

// False as well when no map services were set, which leaves sounds unoccluded.
bool MapLoaded() {
    return s_room.map.isLoaded && s_room.map.isLoaded();
}

}  // namespace

// The table is copied, so the caller's need not outlive the call. Null removes the services.
void SndSetMapServices(const SndMapServices* services) {
    s_room.map = services ? *services : SndMapServices{};
}

void SndClampRoomProps(SndRoomProps* props) {
    for (u32 i = 0; i < ROOM_FIELDS; ++i) {
        const Field& f = FIELDS[i];
        if (f.integer)
            SetInt(props, i, ClampInt(IntAt(*props, i), f.min, f.max));
        else
            SetFloat(props, i, Clamp(FloatAt(*props, i), f.min, f.max));
    }
}

void SndClampSoundRoomProps(SndSoundRoomProps* props) {
    for (u32 i = 0; i < SOUND_ROOM_FIELDS; ++i) {
        const SoundField& f = SOUND_FIELDS[i];
        if (!f.limited) continue;
        if (f.integer)
            SetInt(props, i, ClampInt(IntAt(*props, i), f.min, f.max));
        else
            SetFloat(props, i, Clamp(FloatAt(*props, i), f.min, f.max));
    }
}

// Returns whether any preset is held afterwards. Presets are appended, so those of an earlier file
// count too unless SndFreeRoomPresets ran first. The occlusion fader is sent back to full level
// even when there is no file to read.
bool SndLoadRoomFile(const char16_t* fileName) {
    SndFadeOcclusion(0, 1.0f);
    if (!fileName) return false;
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, fileName)) {
        // The name may stand for a file id instead of text, in which case it must not be printed
        // as a string.
        if (const u32 id = FileNameToId(fileName))
            LogPrint(2, u"Sound: Failed to load eax init file %#08x", id);
        else
            LogPrint(2, u"Sound: Failed to load eax init file %s", fileName);
        HandleClose(profile);
        return false;
    }
    SndLoadRoomProfile(profile);
    HandleClose(profile);
    return s_room.presets.Count() != 0;
}

// Section order fixes the preset numbers that scripts use: the first section loaded into an empty
// list is preset 0.
void SndLoadRoomProfile(HProfile profile) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        s_room.presets.Push(ReadPreset(profile, section));
    HandleClose(sections);
}

u32 SndRoomPresetCount() {
    return s_room.presets.Count();
}
// The pointer leads into the preset array, so it should not be kept across a load or a free. An
// index past the end gives null.
const SndRoomProps* SndRoomPreset(u32 index) {
    return index < s_room.presets.Count() ? &s_room.presets[index] : nullptr;
}
const SndRoomProps* SndRoomCurrent() {
    return &s_room.current;
}

void SndFreeRoomPresets() {
    s_room.presets.Free();
    if (s_room.sourcesReady) ListUnlinkAll(&s_room.sources);
}

// Starts from the defaults but silences the room. The record is also stored as current, so the
// next SndUpdateRoom compares its blend with this one.
void SndResetRoom() {
    s_room.current = Defaults();
    s_room.current.room = SND_MB_SILENT;
    s_room.current.roomHf = 0;
    s_room.current.roomLf = 0;
    Send(s_room.current);
}

// Each field is its minimum plus the sum of (preset - minimum) x weight, where the weight is the
// source's linear volume. One source at 0 mB with a room level of -1000 gives -10000 + 9000 =
// -1000. Two such sources at -2000 mB weigh 0.1 each and give -10000 + 900 + 900 = -8200. With no
// sources all fields stay at their minimum.
void SndBlendRoom(const SndRoomSource* sources, u32 count, SndRoomProps* out) {
    ASSERT(count <= SND_ROOM_BLEND_SOURCES);
    const SndRoomProps min = Bound(false);
    // Integer fields are summed as doubles because large weights could carry the total far beyond
    // 32 bits.
    double sums[ROOM_FIELDS] = {};
    *out = min;
    for (u32 k = 0; k < count; ++k) {
        const SndRoomProps& p = *sources[k].preset;
        // A loud source may outweigh any bound but never reach infinity: 0 x infinity has no value.
        const float weight =
            std::fmin(std::pow(10.0f, static_cast<float>(sources[k].volumeMb) / WEIGHT_DIVISOR), FLT_MAX);
        for (u32 i = 0; i < ROOM_FIELDS; ++i) {
            if (FIELDS[i].integer)
                sums[i] +=
                    std::trunc(static_cast<double>(static_cast<float>(IntAt(p, i) - IntAt(min, i)) * weight));
            else
                SetFloat(out, i, FloatAt(*out, i) + (FloatAt(p, i) - FloatAt(min, i)) * weight);
        }
    }
    for (u32 i = 0; i < ROOM_FIELDS; ++i) {
        if (!FIELDS[i].integer) continue;
        const double v = IntAt(min, i) + sums[i];
        const Field& f = FIELDS[i];
        // The limits are applied before the cast, since converting a double outside the range of
        // i32 is undefined.
        SetInt(out, i, static_cast<i32>(v >= f.max ? f.max : v > f.min ? v : f.min));
    }
    SndClampRoomProps(out);
}

// Without presets or linked sounds the current room stays as it is. If sounds are linked but none
// names a valid preset, the blend is empty and the room falls to the minimum.
void SndUpdateRoom() {
    ListHead* sources = Sources();
    if (!s_room.presets.Count() || ListIsEmpty(sources)) return;
    SndRoomSource blend[SND_ROOM_BLEND_SOURCES];
    // taken counts the sounds looked at and count those that name a preset. The loop ends on
    // taken, so sounds without a preset still use up places.
    u32 count = 0, taken = 0;
    for (auto* s = static_cast<CSoundImp*>(ListFirst(sources)); s && taken < SND_ROOM_BLEND_SOURCES;
         s = static_cast<CSoundImp*>(ListNext(sources, s)), ++taken) {
        const i32 index = s->m_context ? SndScriptContextGetRoomPreset(s->m_context) : -1;
        // A script naming no preset of this file adds nothing.
        if (index < 0 || static_cast<u32>(index) >= s_room.presets.Count()) continue;
        blend[count++] = {&s_room.presets[static_cast<u32>(index)], s->GetVolume()};
    }
    SndRoomProps out;
    SndBlendRoom(blend, count, &out);
    // Records are compared word for word, so the device hears only of real changes.
    if (std::memcmp(&out, &s_room.current, sizeof out) == 0) return;
    s_room.current = out;
    if (SndGetEnvironmentEffects()) Send(s_room.current);
}

void SndAddRoomSource(CSoundImp* sound) {
    ListHead* sources = Sources();
    // Unlinking first lets a sound be added again without being in the list twice.
    ListNodeUnlink(&sound->m_roomLink);
    ListNodeLink(sources, sound, LIST_LINK_BEFORE, nullptr);
}

void SndFadeOcclusion(u32 ms, float level) {
    SndFaderStart(&s_room.fader, ms, Clamp(level, 0.0f, 1.0f));
}

// Belongs once in each update, before the sounds: it reopens the budget of three sight tests that
// they share.
void SndUpdateOcclusionFader() {
    if (s_room.fader.fading) SndFaderStep(&s_room.fader, SndGetTime());
    s_room.tests = 0;
}

SndFader SndGetOcclusionFader() {
    return s_room.fader;
}

void SndGetDefaultSoundRoomProps(SndSoundRoomProps* props) {
    *props = SOUND_DEFAULTS;
}

// Works in three steps: set the room sends, refresh the target level if a sight test is due, then
// move the present level towards the target. The caller keeps target and nextTest for each sound
// between calls.
void SndUpdateSoundOcclusion(const float* position3, i32 roomSend, SndSoundRoomProps* props, float* target,
                             float* nextTest) {
    const bool effects = SndGetEnvironmentEffects() != 0;
    props->room = effects ? roomSend : SND_MB_SILENT;
    props->roomHf = effects ? roomSend : SND_MB_SILENT;
    // The present level is recovered from the last result, which may have been held down by the
    // global fader.
    float level = SndMbToLinear(props->occlusion);
    // A nextTest of 0 marks a sound that has not been tested. It may exceed the shared budget, and
    // it takes its target at once instead of sliding to it.
    const bool first = *nextTest == 0.0f;
    const float now = SndGetTimeSeconds();
    if (now > *nextTest) {
        const float* listener = SndGetListenerPosition();
        const float ear[3] = {listener[0], listener[1], listener[2] - EAR_DROP};
        const float dx = position3[0] - ear[0], dy = position3[1] - ear[1], dz = position3[2] - ear[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        // If any condition fails the target returns to 1, and nextTest is left alone so that the
        // next call tries again.
        if (MapLoaded() && effects && d2 > NEAR_SQ && SndGetQuality() >= TEST_QUALITY &&
            (s_room.tests < TESTS_PER_UPDATE || first)) {
            float fraction = 1.0f;
            const bool hit =
                s_room.map.querySight && s_room.map.querySight(ear, position3, SIGHT_FLAGS, &fraction);
            // At 3000 units the squared distance times FAR_SCALE is about 0.25, so an occluded
            // sound's target is 0.4 - 0.2 x 0.25 = 0.35.
            const bool occluded = hit && fraction < OCCLUDED_AT;
            *nextTest = now + static_cast<float>(RETEST_MS + RandomRange(0, RETEST_SPREAD_MS)) / 1000.0f;
            ++s_room.tests;
            *target = occluded ? OCCLUDED_LEVEL - OCCLUDED_FAR_DROP * std::fmin(d2 * FAR_SCALE, 1.0f) : 1.0f;
        } else {
            *target = 1.0f;
        }
    }
    if (first) {
        level = *target;
    } else {
        // With a step of 0.1 s the level moves by at most 0.05: from 1.0 towards 0.4 it becomes
        // 0.95. The min and max below keep it from overshooting.
        const float most = LEVEL_PER_SECOND * SndGetStepSeconds();
        level = *target > level ? std::fmin(level + most, *target) : std::fmax(level - most, *target);
    }
    const i32 mb = SndLinearToMb(level);
    // The quieter of the sound's own occlusion and the global fader wins; the two are not added.
    props->occlusion = mb < s_room.fader.currentMb ? mb : s_room.fader.currentMb;
    SndClampSoundRoomProps(props);
}
