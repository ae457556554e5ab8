// Combat music over the views' manager: when it turns on and off, what the music is switched to and
// which parameters it is given; the music callback; the instance music tracks.
#include <vector>

#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

// The services table takes a plain function, which cannot carry state, so the answer is kept in
// this variable.
u32 s_instanceType = 1;
u32 InstanceType() {
    return s_instanceType;
}

class AvMusicTest : public AvViewFixture {
protected:
    void SetUp() override {
        AvViewFixture::SetUp();
        SetInstanceMode(1);
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        // The music sends only 0 or 1 for these parameters, so a 7 that is still there later means
        // the value was not written.
        for (u32 id : {AV_MUSIC_VALUE_COMBAT, AV_MUSIC_VALUE_GLOW, AV_MUSIC_VALUE_STRONG})
            SndSetGlobalValue(id, 7);
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        AvViewFixture::TearDown();
        AvSetServices(nullptr);
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        SndRecordedCalls().clear();
    }
    // The instance type is read when the map starts, so changing it needs new services and another
    // map start-up.
    void SetInstanceMode(u32 mode) {
        s_instanceType = mode;
        AvServices s{};
        s.MsCliGetInstanceType = InstanceType;
        AvSetServices(&s);
        AvMapStartup();
    }
    static std::vector<SndCall> MusicCalls() { return SndRecordedCalls("SndSetMusic"); }
    static u32 Value(u32 id) { return SndGetGlobalValue(id); }
    // One switch of the music, to (mode, 0), with the glow and strong parameters as given.
    static void ExpectSwitchedTo(u32 mode, u32 glow, u32 strong) {
        const auto music = MusicCalls();
        ASSERT_EQ(music.size(), 1u);
        EXPECT_EQ(music[0].a, mode);
        EXPECT_EQ(music[0].b, 0u);
        EXPECT_EQ(Value(AV_MUSIC_VALUE_GLOW), glow);
        EXPECT_EQ(Value(AV_MUSIC_VALUE_STRONG), strong);
    }
    // Combat on through an update, the music in combat mode; the recorder emptied.
    void TurnOn(float ratio) {
        AvManagerAddEngagement();
        // The arguments are the ratio, the time since the last measurement and the combat timer.
        // With the second at 0, an update of 0.1 s does not reach the next measurement, so the
        // ratio set here is the one used.
        AvMusicSetStateForTest(ratio, 0, 1.9f);
        AvMusicUpdate(0.1f);
        ASSERT_TRUE(AvMusicIsCombatForTest());
        ASSERT_EQ(SndGetMusicMode(), AV_MUSIC_MODE_COMBAT);
        SndRecordedCalls().clear();
    }
};

}  // namespace

TEST_F(AvMusicTest, StartUpRegistersTheCallbackAndShutDownRemovesIt) {
    // The fixture has already started the module, so it is shut down first and the recorder
    // emptied. Only then does the start-up below show exactly one registration.
    AvShutdown();
    SndRecordedCalls().clear();
    AvStartup();
    const auto registered = SndRecordedCalls("SndRegisterCallback");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].a, AV_MUSIC_CALLBACK);
    EXPECT_FALSE(AvMusicIsCombatForTest());
    EXPECT_EQ(AvMusicGetRatioForTest(), 0.0f);
    EXPECT_EQ(AvMusicGetCombatTimerForTest(), 0.0f);
    AvShutdown();
    const auto removed = SndRecordedCalls("SndUnregisterCallback");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].a, AV_MUSIC_CALLBACK);
    // Started again so that the fixture's TearDown finds the module running, as it does after the
    // other tests.
    AvStartup();
}

TEST_F(AvMusicTest, EngagedWithEnoughEnemiesCombatTurnsOnThenCalmTurnsItOff) {
    AvManagerAddEngagement();
    AvMusicSetStateForTest(0.6f, 0, 1.9f);
    AvMusicUpdate(0.1f);
    EXPECT_TRUE(AvMusicIsCombatForTest());
    ExpectSwitchedTo(AV_MUSIC_MODE_COMBAT, 0, 0);
    EXPECT_EQ(Value(AV_MUSIC_VALUE_COMBAT), 1u);

    // Still on: the music is not switched again.
    SndRecordedCalls().clear();
    AvMusicUpdate(0.1f);
    EXPECT_TRUE(MusicCalls().empty());

    // No measurement in this update: the glow and strong flags go out as 0.
    SndRecordedCalls().clear();
    // Put back to 7 so that the 0 expected below can only come from this switch.
    SndSetGlobalValue(AV_MUSIC_VALUE_GLOW, 7);
    // A ratio of 0.05 is calm, and the timer goes from 5.9 to 6.0, past the 5 s that calm needs.
    AvMusicSetStateForTest(0.05f, 0, 5.9f);
    AvMusicUpdate(0.1f);
    EXPECT_FALSE(AvMusicIsCombatForTest());
    ExpectSwitchedTo(AV_MUSIC_MODE_AMBIENT, 0, 0);
    EXPECT_EQ(Value(AV_MUSIC_VALUE_COMBAT), 0u);
}

TEST_F(AvMusicTest, TheTurningPointsOfCombat) {
    struct Case {
        bool combat, engaged;
        float ratio, combatTimerBefore;
        bool after;
    } cases[] = {
        // Off: needs engagement, a timer below 30 and a ratio of 0.5.
        {false, true, 0.5f, 0, true},
        {false, true, 0.49f, 0, false},
        {false, false, 5.0f, 0, false},
        {false, true, 5.0f, 29.95f, false},
        // On: calm for 5 s, or no engagement for 30 s.
        {true, true, 0.1f, 4.95f, false},
        {true, true, 0.1f, 4.5f, true},
        {true, true, 0.11f, 100.0f, true},
        {true, false, 3.0f, 29.95f, false},
        {true, false, 3.0f, 29.5f, true},
    };
    for (const Case& c : cases) {
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        // Start-up and shut-down enclose each case, so the combat flag left by one case does not
        // decide the next.
        AvMusicStartup();
        if (c.combat) TurnOn(1.0f);
        // TurnOn has added an engagement, so it is taken away for the cases without one. Together
        // with the removal at the end of the loop this leaves the count at 0 after each case.
        if (c.combat && !c.engaged) AvManagerRemoveEngagement();
        if (!c.combat && c.engaged) AvManagerAddEngagement();
        AvMusicSetStateForTest(c.ratio, 0, c.combatTimerBefore);
        // The step is added before the limits are compared: 29.95 becomes 30.05 and 4.95 becomes
        // 5.05, both past their limits, while 4.5 and 29.5 stay short of theirs. A ratio of 0.1
        // still counts as calm and 0.11 does not, however long the timer has run.
        AvMusicUpdate(0.1f);
        EXPECT_EQ(AvMusicIsCombatForTest(), c.after)
            << c.combat << " " << c.engaged << " " << c.ratio << " " << c.combatTimerBefore;
        EXPECT_EQ(Value(AV_MUSIC_VALUE_COMBAT), c.after ? 1u : 0u);
        if (c.engaged) AvManagerRemoveEngagement();
        AvMusicShutdown();
    }
}

// The engagement is gone and the timer passes 30 s, so combat ends although the ratio is high.
// That ratio, 1.5, is enough for the strong flag. No measurement ran in this update, so the glow
// flag is 0.
TEST_F(AvMusicTest, LeavingCombatAfterAStrongFightSetsTheStrongFlag) {
    TurnOn(2.0f);
    AvManagerRemoveEngagement();
    AvMusicSetStateForTest(1.5f, 0, 29.95f);
    AvMusicUpdate(0.1f);
    EXPECT_FALSE(AvMusicIsCombatForTest());
    ExpectSwitchedTo(AV_MUSIC_MODE_AMBIENT, 0, 1);
}

TEST_F(AvMusicTest, OtherMusicModesAreLeftAlone) {
    // Instance music (mode 4) playing: combat neither starts nor stops it.
    SndSetMusic(4, 0x3060A72D);
    SndRecordedCalls().clear();
    AvManagerAddEngagement();
    AvMusicSetStateForTest(1.0f, 0, 0);
    AvMusicUpdate(0.1f);
    // The combat state is still tracked while other music plays; only the switching is held back,
    // in both directions.
    EXPECT_TRUE(AvMusicIsCombatForTest());
    AvMusicSetStateForTest(0.0f, 0, 10.0f);
    AvMusicUpdate(0.1f);
    EXPECT_FALSE(AvMusicIsCombatForTest());
    EXPECT_TRUE(MusicCalls().empty());
    EXPECT_EQ(SndGetMusicMode(), 4u);
}

TEST_F(AvMusicTest, InstanceModeZeroNeverTurnsCombatOn) {
    SetInstanceMode(0);
    AvManagerAddEngagement();
    for (int i = 0; i < 50; ++i) {
        // The ratio is put back to 5, ten times what combat needs, before each update. It must
        // read 0 afterwards, so in this mode the update clears it and does not merely ignore it.
        AvMusicSetStateForTest(5.0f, 0, 0);
        AvMusicUpdate(0.1f);
        ASSERT_FALSE(AvMusicIsCombatForTest());
        ASSERT_EQ(AvMusicGetRatioForTest(), 0.0f);
    }
    EXPECT_TRUE(MusicCalls().empty());
}

TEST_F(AvMusicTest, AMeasurementWithoutCharactersGivesRatioZero) {
    // The measurement timer starts at 0.5. The first update brings it to 0.9 and keeps the old
    // ratio; the second brings it to 1.0 and measures. With no characters on either side the
    // result has to be 0, not a division of 0 by 0.
    AvMusicSetStateForTest(0.7f, 0.5f, 0);
    AvMusicUpdate(0.4f);
    EXPECT_EQ(AvMusicGetRatioForTest(), 0.7f);  // kept until the next second
    AvMusicUpdate(0.1f);
    EXPECT_EQ(AvMusicGetRatioForTest(), 0.0f);
}

// The callback acts only if combat is on, the music is in combat mode and the ratio is at most
// 0.2. The cases fail one condition at a time: 0.21 is just too high, and mode 4 is not combat
// music.
TEST_F(AvMusicTest, TheCallbackEndsCombatOnlyWhenCalm) {
    struct Case {
        float ratio;
        u32 mode;
        bool after;
    } cases[] = {{0.2f, AV_MUSIC_MODE_COMBAT, false},
                 {0.0f, AV_MUSIC_MODE_COMBAT, false},
                 {0.21f, AV_MUSIC_MODE_COMBAT, true},
                 {0.1f, 4, true}};
    for (const Case& c : cases) {
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        // The third case leaves combat on. For the fourth, TurnOn therefore relies on an update
        // switching ambient music to combat even when the flag was already set.
        TurnOn(1.0f);
        SndSetMusic(c.mode, 0);
        AvMusicSetStateForTest(c.ratio, 0, 0);
        SndRecordedCalls().clear();
        SndInvokeCallback(AV_MUSIC_CALLBACK);
        EXPECT_EQ(AvMusicIsCombatForTest(), c.after) << c.ratio << " " << c.mode;
        const auto music = MusicCalls();
        if (c.after) {
            EXPECT_TRUE(music.empty());
        } else {
            ASSERT_EQ(music.size(), 1u);
            EXPECT_EQ(music[0].a, AV_MUSIC_MODE_AMBIENT);
            EXPECT_EQ(music[0].b, 0u);
        }
        AvManagerRemoveEngagement();
    }
    // Combat off: the callback does nothing.
    AvMusicShutdown();
    AvMusicStartup();
    // The ratio and the music mode would both let the callback act here, so only the combat flag,
    // cleared by the restart above, holds it back.
    AvMusicSetStateForTest(0, 0, 0);
    SndSetMusic(AV_MUSIC_MODE_COMBAT, 0);
    SndRecordedCalls().clear();
    SndInvokeCallback(AV_MUSIC_CALLBACK);
    EXPECT_TRUE(MusicCalls().empty());
}

TEST_F(AvMusicTest, MusicTracksSwitchTheMusicByTheTable) {
    AvCallRecorder recorder;
    struct Case {
        u32 track;
        bool plays;
        u32 mode, id;
    } cases[] = {{0, true, 4, 0x3060A72D},  {1, true, 4, 0x30000644}, {21, true, 4, 0x5443E1CD},
                 {22, true, 0, 0x3000074B}, {23, false, 0, 0},        {0xFFFFFFFF, false, 0, 0}};
    for (const Case& c : cases) {
        // No case uses mode 9, so finding it afterwards shows that the music was left alone.
        SndSetMusic(9, 9);
        SndRecordedCalls().clear();
        AvPlayMusicTrack(c.track);
        // The call is recorded for refused tracks too. Take also empties the recorder, so each
        // pass sees one call.
        EXPECT_EQ(recorder.Take(), (std::vector<AvRecordedCall>{{"AvPlayMusicTrack", {c.track}}}));
        const auto music = MusicCalls();
        if (!c.plays) {
            // Track 22 is the last in the table, so 23 is the first one refused.
            EXPECT_TRUE(music.empty()) << c.track;
            EXPECT_EQ(SndGetMusicMode(), 9u);
            continue;
        }
        ASSERT_EQ(music.size(), 1u) << c.track;
        EXPECT_EQ(music[0].a, c.mode);
        EXPECT_EQ(music[0].b, c.id);
        EXPECT_EQ(SndGetMusicId(), c.id);
    }
}

namespace {

// The measurement over character views: allies of relation 1 with the ally flag, enemies of relation 3.
class AvMusicStrengthTest : public AvCharViewFixture {
protected:
    void SetUp() override {
        AvCharViewFixture::SetUp();
        AvMapStartup();  // the instance type of the character world (1)
        // The camera is at the origin and the characters stand on the x axis, so a character's x
        // is its distance from the camera.
        Camera(0, 0, 0);
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        AvCharViewFixture::TearDown();
        SndSetMusic(AV_MUSIC_MODE_AMBIENT, 0);
        SndRecordedCalls().clear();
    }
    CCharAgentView* Char(u32 id, float x, u8 relation, u8 level, u32 charFlags) {
        CCharAgentView* v = AddChar(id, x, 0, 0x20000001, relation);
        v->SetPositionForTest(x, 0, 0);
        v->SetLevel(level);
        v->SetCharFlag(charFlags, true);
        return v;
    }
    // One update that measures.
    void Measure(float combatTimerBefore = 0) {
        // The measurement timer is set to a full second, so even the step of 0.01 s triggers a
        // measurement. The current ratio is passed back unchanged, and the caller chooses the
        // combat timer.
        AvMusicSetStateForTest(AvMusicGetRatioForTest(), 1.0f, combatTimerBefore);
        AvMusicUpdate(0.01f);
    }
};

}  // namespace

TEST_F(AvMusicStrengthTest, EnemiesNearTheCameraAreWeighedAgainstAllies) {
    world.types[0x20000001] = AvCharTypeInfo{};
    Char(1, 100, 1, 10, AV_CHAR_ALLY);
    Char(2, 200, 1, 20, AV_CHAR_ALLY);
    Char(3, 300, 1, 40, 0);            // relation of an ally without the flag
    Char(4, 1000, 3, 6, 0);            // 6
    Char(5, 2000, 3, 9, 0);            // far: 9 / 3
    Char(6, 2000, 3, 10, 0);           // far: 10 / 3 in whole numbers
    Char(7, 2500, 3, 50, 0);           // out of range
    Char(8, 500, 3, 2, AV_CHAR_GLOW);  // 2 x 4
    Measure();
    // The foes add up to 6 + 3 + 3 + 8 = 20 and the allies to 10 + 20 = 30, giving about 0.67. Far
    // foes are divided by 3 in whole numbers, so levels 9 and 10 both count 3. The level 40
    // character lacks the ally flag and is left out; with it the divisor would be 70.
    EXPECT_FLOAT_EQ(AvMusicGetRatioForTest(), float(6 + 3 + 3 + 8) / 30.0f);
}

// With an ally total of 0 there is nothing to divide by, so the sum of the foes is the ratio
// itself.
TEST_F(AvMusicStrengthTest, WithoutAlliesTheEnemiesCountWhole) {
    world.types[0x20000001] = AvCharTypeInfo{};
    Char(4, 1000, 3, 3, 0);
    Measure();
    EXPECT_FLOAT_EQ(AvMusicGetRatioForTest(), 3.0f);
}

TEST_F(AvMusicStrengthTest, LeavingCombatSendsTheFlagsOfThatUpdatesMeasurement) {
    world.types[0x20000001] = AvCharTypeInfo{};
    struct Case {
        u8 foeLevel;   // glowing: counts four times
        bool engaged;  // else the 30 s without fighting end combat
        float timer;   // the combat timer before the update
        u32 glow, strong;
    } cases[] = {
        {1, true, 5.9f, 1, 0},       // 4 / 80 = 0.05: calm
        {30, false, 29.995f, 1, 1},  // 120 / 80 = 1.5: strong
    };
    u32 id = 1;
    for (const Case& c : cases) {
        // Each case uses new ids, and its two views are destroyed at the end; a leftover ally
        // would add its 80 to the next case's divisor.
        const u32 ally = id++, foeId = id++;
        Char(ally, 100, 1, 80, AV_CHAR_ALLY);
        CCharAgentView* foe = Char(foeId, 500, 3, 20, AV_CHAR_GLOW);
        AvManagerAddEngagement();
        // The foe's level 20 counts four times for its glow, so the ratio is 80 / 80 = 1 and
        // combat turns on.
        Measure(1.9f);  // 80 / 80
        ASSERT_TRUE(AvMusicIsCombatForTest());
        ASSERT_EQ(SndGetMusicMode(), AV_MUSIC_MODE_COMBAT);
        if (!c.engaged) AvManagerRemoveEngagement();
        foe->SetLevel(c.foeLevel);
        SndRecordedCalls().clear();
        // This update both measures and ends combat, so the flags must come from the new numbers.
        // The timer reaches 5.91 in the first case and 30.005 in the second, each just past the
        // limit that applies to it.
        Measure(c.timer);
        EXPECT_FALSE(AvMusicIsCombatForTest()) << int(c.foeLevel);
        const auto music = SndRecordedCalls("SndSetMusic");
        ASSERT_EQ(music.size(), 1u);
        EXPECT_EQ(music[0].a, AV_MUSIC_MODE_AMBIENT);
        EXPECT_EQ(SndGetGlobalValue(AV_MUSIC_VALUE_GLOW), c.glow);
        EXPECT_EQ(SndGetGlobalValue(AV_MUSIC_VALUE_STRONG), c.strong);
        if (c.engaged) AvManagerRemoveEngagement();
        for (u32 gone : {ally, foeId}) AvManagerDestroyView(AvGetView(gone));
    }
}

// The views drive the music: a foe's hit on an ally puts the ally in combat stance (an engagement)
// and restarts the combat timer, so the next measurement turns combat on after a long calm.
TEST_F(AvMusicStrengthTest, AFoesHitOnAnAllyTurnsCombatOn) {
    world.types[0x20000001] = AvCharTypeInfo{};
    CCharAgentView* ally = Char(1, 100, 1, 10, AV_CHAR_ALLY);
    CCharAgentView* foe = Char(2, 500, 3, 10, 0);
    // The ratio is already 1.0, but the timer is past 30 s and no one is engaged, so combat stays
    // off. Both obstacles have to be removed by the hit.
    Measure(40.0f);
    ASSERT_FLOAT_EQ(AvMusicGetRatioForTest(), 1.0f);
    EXPECT_FALSE(AvMusicIsCombatForTest());
    EXPECT_FALSE(AvManagerIsEngaged());
    AvAction* hit = foe->QueueAction(0);
    // The damage names agent 2 as its source, and the foe's action is queued before it. Playing
    // that action's effects is what lets the hit take effect on the ally.
    ally->QueueDamage(2, -0.1f, 0, AV_DAMAGE_NO_NUMBER | AV_DAMAGE_IMPACT_SHOWN);
    AvCharPlayActionEffects(hit);
    EXPECT_TRUE(AvManagerIsEngaged());
    EXPECT_EQ(AvMusicGetCombatTimerForTest(), 0.0f);
    // Passes the timer's own value back in, so the measurement does not disturb what the hit has
    // just reset.
    Measure(AvMusicGetCombatTimerForTest());
    EXPECT_TRUE(AvMusicIsCombatForTest());
    EXPECT_EQ(SndGetMusicMode(), AV_MUSIC_MODE_COMBAT);
    foe->Flush();
    ally->Flush();
}
