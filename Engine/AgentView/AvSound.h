// Agent sounds: which file an impact, a step, a whoosh or a model's own sound event plays, played as
// positioned one-shot sounds; and the combat music, switched from the strength of nearby enemies
// and allies. Everything here runs in the UI task between AvStartup and AvShutdown.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Model/ModelApi.h"

// ---- Sound references ---------------------------------------------------------------------------
inline constexpr u32 AV_SOUND_CLASSES = 7;          // sound classes 1..7
inline constexpr u32 AV_SOUND_MATERIALS = 10;       // material bits 1 << 0 .. 1 << 9
inline constexpr u32 AV_SOUND_IMPACT_ENTRIES = 70;  // one per class and material bit
inline constexpr u32 AV_SOUND_FIXED_FILE = 230194;
inline constexpr u32 AV_SOUND_WHOOSH_FILE = 301114;
inline constexpr u32 AV_SOUND_SCRIPTED_FILE = 276806;
// The extra layer joins past this many impacts inside the rate window, one time in this many.
inline constexpr u32 AV_SOUND_BUSY_IMPACTS = 15;
inline constexpr u32 AV_SOUND_EXTRA_ODDS = 6;

// Play flags: fire-and-forget with a priority bit when attached; the plain forms keep a handle so
// that script values can be set before the sound is let go.
inline constexpr u32 AV_SOUND_PLAY = 0x41;
inline constexpr u32 AV_SOUND_PLAY_ATTACHED = 0x2041;
inline constexpr u32 AV_SOUND_PLAY_KEPT = 0x1;
inline constexpr u32 AV_SOUND_PLAY_KEPT_ATTACHED = 0x2001;

// Script values the sounds here receive.
inline constexpr u32 AV_SOUND_VALUE_FLAG_A = 0xD2064289;
inline constexpr u32 AV_SOUND_VALUE_FLAG_B = 0xD204D98E;
inline constexpr u32 AV_SOUND_VALUE_WHOOSH = 0xF604410C;
inline constexpr u32 AV_SOUND_VALUE_SCRIPT_A = 1493935677;
inline constexpr u32 AV_SOUND_VALUE_SCRIPT_C = 1493943422;
inline constexpr u32 AV_SOUND_VALUE_SCRIPT_B = 1493943912;

// Model sound-event ids by (kind - 1) x 20 + (variant - 1) x 2 + side. Project data: the content
// kit gives its models' sound events the same ids.
inline constexpr u32 AV_SOUND_EVENT_COUNT = 240;
extern const u32 AV_SOUND_EVENT_IDS[AV_SOUND_EVENT_COUNT];
inline constexpr u32 AV_SOUND_INDEXED_EVENTS = 6;
extern const u32 AV_SOUND_INDEXED_EVENT_IDS[AV_SOUND_INDEXED_EVENTS];
// Per material bit 0..9 the two preferred event ids of a model's own impact sounds, then the fallback.
extern const u32 AV_SOUND_MATERIAL_EVENT_IDS[AV_SOUND_MATERIALS][2];
inline constexpr u32 AV_SOUND_MATERIAL_FALLBACK_EVENT = 0x371374D6;

// ---- Agent sounds ---------------------------------------------------------------------------------
// AvSoundStartup and AvSoundShutdown are in the start-up and shut-down lists (AvLater.h).
// `parameter` is the sound's range. `attached`: the caller keeps the sound with a moving agent.
void AvSoundImpact(HModel model, u32 soundIndex, u32 materialMask, const float* position3, float parameter,
                   bool flagA, bool flagB, bool attached);
u32 AvSoundIndexOfType(u32 damageType);
// kind 0/1: the surface set; flags: the surface flags of the ground stepped on.
void AvSoundSurface(u32 kind, u32 surfaceFlags, const float* position3, bool important);
void AvSoundWhoosh(const float* from3, const float* to3, float speed, bool attached);
// The whoosh's script value for a speed: max(100, trunc((speed - 0.22) x 1000)).
u32 AvSoundWhooshValue(float speed);
// A footstep or another event of the model's own: kind 1.., variant 1..10 (0 counts as 2), side 0/1.
// Kind 0 (a character without profession) and kinds past the table play nothing.
void AvSoundModelEvent(HModel model, u32 kind, u32 variant, u32 side, const float* position3, bool attached);
// index 0..5 of the indexed events; a null model or another index plays nothing.
void AvSoundModelIndexed(HModel model, u32 index, const float* position3, bool attached);
// index must be 0 or less.
void AvSoundPlayFixed(i32 index, const float* position3, bool attached);
void AvSoundPlayFile(const char16_t* fileName, const float* position3, bool attached);
void AvSoundScripted(u32 a, u32 b, u32 c, const float* position3, bool attached);
// The impact rate window becomes 1 second.
void AvSoundResetRate();
// One set bit of a non-zero mask, each equally likely.
u32 AvSoundPickBit(u32 mask);
// The impact table's file for (class, material bit); 0 when the table has none.
u32 AvSoundImpactFile(u32 soundClass, u32 bit);

u32 AvSoundImpactTableCountForTest();
u32 AvSoundRateTotalForTest();
float AvSoundRateWindowForTest();

// ---- Combat music ---------------------------------------------------------------------------------
// AvMusicStartup, AvMusicShutdown and AvMusicUpdate(dt) are in the module's lists (AvLater.h).
inline constexpr u32 AV_MUSIC_CALLBACK = 0x4F262824;
inline constexpr u32 AV_MUSIC_VALUE_COMBAT = 0x8F249BB0;
inline constexpr u32 AV_MUSIC_VALUE_GLOW = 0xCCBDD8BD;
inline constexpr u32 AV_MUSIC_VALUE_STRONG = 0x44F40CE5;
inline constexpr u32 AV_MUSIC_MODE_AMBIENT = 0;
inline constexpr u32 AV_MUSIC_MODE_COMBAT = 2;
// The player fought: the combat timer starts again.
void AvMusicResetCombatTimer();

bool AvMusicIsCombatForTest();
float AvMusicGetRatioForTest();
// The strength ratio and both timers, as the updates before would have left them.
void AvMusicSetStateForTest(float ratio, float strengthTimer, float combatTimer);
float AvMusicGetCombatTimerForTest();
