// Combat music: once a second the strength of the enemies near the camera is weighed against the
// allies', and with the player's engagement that switches the music between its ambient and combat
// modes. Also the instance music tracks the mission module asks for.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Sound/SndApi.h"
#include "Text/ConstWorld.h"

namespace {

// Keeps one shared state that the per-frame update drives: a timer lets the enemy-to-ally ratio be
// measured anew, and the ratio, the engagement and the time since the last combat reset decide
// whether combat is on. The sound module is then told to switch only when its current mode
// disagrees, so music in some third mode is left alone. A registered sound callback reads the same
// state and can end combat outside the update. Startup has to come first, as it clears the state
// and registers that callback.
constexpr float MEASURE_PERIOD = 1.0f;
constexpr float COMBAT_FORGET = 30.0f;  // without fighting, combat ends after this long
constexpr float CALM_AFTER = 5.0f;
constexpr float CALM_RATIO = 0.1f;
constexpr float CALLBACK_CALM_RATIO = 0.2f;
constexpr float COMBAT_RATIO = 0.5f;
constexpr float STRONG_RATIO = 1.5f;
constexpr float ENEMY_RANGE = 2400.0f;
constexpr float ENEMY_FAR = 1200.0f;

struct MusicState {
    bool combat = false;
    float combatTimer = 0;
    float strengthTimer = 0;
    float ratio = 0;
    bool glow = false;  // this update's measurement only
};
MusicState s_music;

void Measure() {
    MusicState& m = s_music;
    Array<u32> ids{64};
    u32 allies = 0;
    AvManagerQuery(AV_QUERY_ALLIED, &ids);
    for (u32 id : ids)
        if (const CCharAgentView* v = AvCharGetView(id); v && (v->CharFlags() & AV_CHAR_ALLY))
            allies += v->GetLevel();
    // With no ally counted the sum becomes 1, which keeps the division below defined.
    if (allies < 1) allies = 1;
    ids.Clear();
    u32 enemies = 0;
    AvManagerQuery(AV_QUERY_HOSTILE, &ids);
    for (u32 id : ids) {
        const CCharAgentView* v = AvCharGetView(id);
        if (!v) continue;
        const float d = DistanceToCamera(v->Position());
        // Written negated so that a distance that is no number is dropped too.
        if (!(d < ENEMY_RANGE)) continue;
        u32 strength = v->GetLevel();
        if (v->CharFlags() & AV_CHAR_GLOW) {
            strength *= 4;
            m.glow = true;
        }
        // Whole-number division rounds down: a glowing level 20 at 1500 units counts 80 / 3 = 26,
        // a plain level 2 there counts 0.
        if (d > ENEMY_FAR) strength /= 3;
        enemies += strength;
    }
    m.ratio = float(enemies) / float(allies);
}

void CombatOff() {
    s_music.combat = false;
    SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
}

u32 OnMusicCallback(u32) {
    const MusicState& m = s_music;
    // Looser than the update's own limit: 0.2 is enough here at once, while the update waits for
    // 0.1 and five seconds.
    if (m.combat && SndGetMusicMode() == AV_MUSIC_MODE_COMBAT && m.ratio <= CALLBACK_CALM_RATIO) CombatOff();
    return 0;
}

}  // namespace

void AvMusicStartup() {
    s_music = MusicState{};
    SndRegisterCallback(OnMusicCallback, AV_MUSIC_CALLBACK, 0);
}

void AvMusicShutdown() {
    SndUnregisterCallback(AV_MUSIC_CALLBACK);
}

void AvMusicUpdate(float dt) {
    MusicState& m = s_music;
    m.glow = false;
    m.strengthTimer += dt;
    if (AvMapGetInstanceMode() != 0) {
        if (m.strengthTimer >= MEASURE_PERIOD) {
            m.strengthTimer = 0;
            Measure();
        }
    } else {
        // A zero ratio lets running combat end as soon as the timer reaches five seconds.
        m.ratio = 0;
    }
    m.combatTimer += dt;
    const bool engaged = AvManagerIsEngaged();
    if (m.combat) {
        // Starting needs 0.5 and calming 0.1, so a ratio of 0.3 keeps whichever state holds and
        // the music does not flicker. While engaged with a ratio above 0.1, combat goes on however
        // old the timer is.
        if ((!engaged && m.combatTimer >= COMBAT_FORGET) ||
            (m.ratio <= CALM_RATIO && m.combatTimer >= CALM_AFTER))
            m.combat = false;
    } else if (engaged && m.combatTimer < COMBAT_FORGET && m.ratio >= COMBAT_RATIO) {
        m.combat = true;
    }
    const u32 mode = SndGetMusicMode();
    if (m.combat) {
        if (mode == AV_MUSIC_MODE_AMBIENT) {
            SndSetGlobalValue(AV_MUSIC_VALUE_GLOW, 0);
            SndSetGlobalValue(AV_MUSIC_VALUE_STRONG, 0);
            SndSetMusic(AV_MUSIC_MODE_COMBAT, 0);
        }
    } else if (mode == AV_MUSIC_MODE_COMBAT) {
        SndSetGlobalValue(AV_MUSIC_VALUE_GLOW, m.glow ? 1 : 0);
        SndSetGlobalValue(AV_MUSIC_VALUE_STRONG, m.ratio >= STRONG_RATIO ? 1 : 0);
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
    }
    SndSetGlobalValue(AV_MUSIC_VALUE_COMBAT, m.combat ? 1 : 0);
}

void AvMusicResetCombatTimer() {
    s_music.combatTimer = 0;
}

void AvPlayMusicTrack(u32 music) {
    AvReport("AvPlayMusicTrack", music);
    if (music >= CONST_MUSIC_COUNT) return;
    u32 mode = 0, id = 0;
    ConstMusicGet(music, &mode, &id);
    SndSetMusic(mode, id);
}

bool AvMusicIsCombatForTest() {
    return s_music.combat;
}
float AvMusicGetRatioForTest() {
    return s_music.ratio;
}
void AvMusicSetStateForTest(float ratio, float strengthTimer, float combatTimer) {
    s_music.ratio = ratio;
    s_music.strengthTimer = strengthTimer;
    s_music.combatTimer = combatTimer;
}
float AvMusicGetCombatTimerForTest() {
    return s_music.combatTimer;
}
