// The character view's names, colours and labels, picking band, query filter, fade, allies and the
// effect sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/Gr/GrCommand.h"
#include "Text/ConstColor.h"
#include "Text/ConstSkill.h"

namespace {

// Checks what a character view reports: name colour and text, labels, vitals, picking, query
// matches, fading, ally state, cape and compass colour. Most tests fill the fixture's world
// tables, build views with AddChar and read the answers back, since the faked services look into
// those tables when the view asks. World values that construction reads have to be set before
// AddChar; later changes need a refresh or a setter call. Plain copies coded text up to its zero
// word, and gives an empty string for null, so two texts can be compared by content.
std::u16string Plain(const TextWord* t) {
    std::u16string s;
    if (t)
        for (; *t; ++t) s.push_back(char16_t(*t));
    return s;
}

}  // namespace

using AvCharNames = AvCharViewFixture;

TEST_F(AvCharNames, NameColourByRelationAndDeath) {
    struct Case {
        u8 relation;
        bool dead;
        u32 colour;
    };
    // Only relations 3 and 6 have a colour of their own. The others tried, among them the
    // out-of-range 9 and 255, come out green, and death turns both 3 and 6 grey.
    const Case cases[] = {
        {3, false, 0xFFFF0000},   {6, false, 0xFFA0FF00}, {1, false, 0xFF00FF00},
        {2, false, 0xFF00FF00},   {0, false, 0xFF00FF00}, {9, false, 0xFF00FF00},
        {255, false, 0xFF00FF00}, {3, true, 0xFFA0A0A0},  {6, true, 0xFFA0A0A0},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        CCharAgentView* v = AddChar(id, 100.0f * float(id), 500, 0x20000001, c.relation);
        ++id;
        v->SetCharFlag(AV_CHAR_DEAD, c.dead);
        EXPECT_EQ(v->GetNameColor(false), c.colour) << int(c.relation) << " " << c.dead;
    }
}

TEST_F(AvCharNames, HostileOfAManyTeamInstanceIsGrey) {
    // With two teams relation 3 loses its red, while relation 6 keeps its colour.
    world.teams = 2;
    EXPECT_EQ(AddChar(1, 500, 500, 0x20000001, 3)->GetNameColor(false), 0xFFA0A0A0u);
    EXPECT_EQ(AddChar(2, 600, 500, 0x20000001, 6)->GetNameColor(false), 0xFFA0FF00u);
}

TEST_F(AvCharNames, PlayersInTownsAreColouredByWhoTheyAre) {
    world.instanceType = 0;
    // Player 4 is the local player and has no player record, so its colour cannot come from one.
    // For players 5 and 6 the record's word decides: 1 gives 0xFF9BBEFF and 2 gives 0xFF6060FF.
    world.playerNumber = 4;
    world.playerWord1[5] = 1;
    world.playerWord1[6] = 2;
    EXPECT_EQ(AddChar(1, 500, 500, 0x30000004, 1, 4)->GetNameColor(false), 0xFF40FF40u);
    EXPECT_EQ(AddChar(2, 600, 500, 0x30000005, 1, 5)->GetNameColor(false), 0xFF9BBEFFu);
    EXPECT_EQ(AddChar(3, 700, 500, 0x30000006, 1, 6)->GetNameColor(false), 0xFF6060FFu);
    // A non-player character in town keeps its relation colour.
    EXPECT_EQ(AddChar(4, 800, 500, 0x20000001, 6, 0)->GetNameColor(false), 0xFFA0FF00u);
}

TEST_F(AvCharNames, ADeadNonPlayerIsNamedWithTheDeathTextAPlayerIsNot) {
    CCharAgentView* npc = AddChar(1, 500, 500, 0x20000001, 3, 0);
    EXPECT_EQ(Plain(npc->GetDisplayName()), Plain(AvCharTestName()));
    npc->SetCharFlag(AV_CHAR_DEAD, true);
    const std::u16string dead = Plain(npc->GetDisplayName());
    EXPECT_NE(dead, Plain(AvCharTestName()));
    // The expected text is built the same way, text 2027 with the coded name as its argument, so
    // the test does not depend on any wording.
    EXPECT_EQ(dead, Plain(TextMakeArgs(2027u, TEXT_ARG_CODED1, AvCharTestName(), TEXT_ARG_END)));

    CCharAgentView* player = AddChar(2, 600, 500, 0x30000002, 1, 2);
    player->SetCharFlag(AV_CHAR_DEAD, true);
    EXPECT_EQ(Plain(player->GetDisplayName()), Plain(AvCharTestName()));
}

TEST_F(AvCharNames, LabelCarriesTheNameAndItsDimmedColour) {
    CCharAgentView* v = AddChar(1, 500, 500, 0x20000001, 3, 0);
    AvLabel main{}, second{};
    v->GetLabel(&main, &second);
    EXPECT_EQ(Plain(main.text), Plain(AvCharTestName()));
    EXPECT_EQ(main.colour, 0xFFFF0000u);
    // Dimming changes the alpha alone: 0xFF becomes 0xC0 and the red stays.
    EXPECT_EQ(main.dimColour, 0xC0FF0000u);
    EXPECT_EQ(second.text, nullptr);
    u32 colour = 0, shape = 0;
    // The first argument picks the alpha of the name colour: 0xC0 for 1 and 0x60 for 0.
    v->GetMarkerStyle(1, &colour, &shape);
    EXPECT_EQ(colour, 0xC0FF0000u);
    v->GetMarkerStyle(0, &colour, &shape);
    EXPECT_EQ(colour, 0x60FF0000u);
    EXPECT_EQ(shape, 1u);
}

TEST_F(AvCharNames, DeadViewReportsFractionZeroAndValueOne) {
    CCharAgentView* v = AddChar(1, 500, 500);
    v->Data().health.maximum = 480;
    // Only the state word is set here, not AV_CHAR_DEAD, so the word by itself must be enough for
    // the vital to report death.
    v->Data().stateFlags = AV_STATE_DEAD;
    AvCharVitalInfo info{};
    v->GetVital(AV_VITAL_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 0.0f);
    EXPECT_EQ(info.maximum, 480u);
    EXPECT_EQ(info.flags, AV_STATE_DEAD);
    EXPECT_FLOAT_EQ(info.rate, 0.0f);
    // The value is 1, not the 0 that a fraction of 0 times the maximum of 480 would give.
    EXPECT_FLOAT_EQ(info.value, 1.0f);
}

using AvCharPick = AvCharViewFixture;

TEST_F(AvCharPick, ALivingCharacterIsHitThroughItsUpperBodyADeadOneLow) {
    CCharAgentView* v = AddChar(1, 500, 500);
    // Horizontal rays through the axis at heights above the feet (the height axis grows downwards).
    struct Case {
        float above;
        bool living, dead;
    };
    // For a height of 100 the samples bracket the edges of the bands. A living character is missed
    // at 19, hit from 21 to 79 and missed at 81; a dead one is hit at 19 and missed at 21.
    const Case cases[] = {{10, false, true}, {19, false, true},  {21, true, false},  {50, true, false},
                          {79, true, false}, {81, false, false}, {120, false, false}};
    for (const Case& c : cases) {
        const float origin[3] = {400, 500, v->Position()[2] - c.above}, dir[3] = {1, 0, 0};
        v->SetCharFlag(AV_CHAR_DEAD, false);
        // Set again before every ray, so a distance written by one ray cannot reach the next.
        float d = 1000;
        EXPECT_EQ(v->IntersectRay(origin, dir, &d), c.living) << c.above;
        if (c.living) {
            // The ray starts 100 before the axis and the radius is 10, so it enters at 100 - 10 =
            // 90.
            EXPECT_NEAR(d, 90.0f, 1e-3);
        }
        v->SetCharFlag(AV_CHAR_DEAD, true);
        d = 1000;
        EXPECT_EQ(v->IntersectRay(origin, dir, &d), c.dead) << c.above;
    }
}

using AvCharQuery = AvCharViewFixture;

TEST_F(AvCharQuery, RelationsAreEnabledByTheirMaskBits) {
    struct Case {
        u8 relation;
        u32 mask;
        bool matches;
    };
    // Relations 1 to 6 answer to bits 0x1, 0x2, 0x8, 0x10, 0x40 and 0x80, which add up to 0xDB.
    // Relations 0, 7 and 200 have no bit, so even that full mask finds none of them.
    const Case cases[] = {
        {1, 0x1, true},
        {1, 0x2, false},
        {2, 0x2, true},
        {3, 0x8, true},
        {3, 0x1, false},
        {4, 0x10, true},
        {5, 0x40, true},
        {6, 0x80, true},
        {0, 0xDB, false},
        {7, 0xDB, false},
        {200, 0xDB, false},
        {3, AV_QUERY_HOSTILE, true},
        {1, AV_QUERY_HOSTILE, false},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        CCharAgentView* v = AddChar(id, 100.0f * float(id), 500, 0x20000001, c.relation);
        ++id;
        float priority = -1;
        EXPECT_EQ(v->Query(c.mask, &priority) != 0, c.matches) << int(c.relation) << " " << c.mask;
    }
}

TEST_F(AvCharQuery, DeadAndLivingExclusionsPriorityAndTypeFlags) {
    world.types[0x20000008] = AvCharTypeInfo{0x8, 0, 1, 0};
    world.types[0x20010000] = AvCharTypeInfo{0x10000, 0, 1, 0};
    CCharAgentView* never = AddChar(1, 100, 500, 0x20010000, 3);
    EXPECT_EQ(never->Query(0xFFFFFFFF & ~0x2000000u, nullptr), 0u);

    CCharAgentView* v = AddChar(2, 200, 500, 0x20000008, 3);
    EXPECT_NE(v->Query(0x8, nullptr), 0u);
    EXPECT_EQ(v->Query(0x8 | 0x100000, nullptr), 0u);  // living relation 3 excluded
    v->SetCharFlag(AV_CHAR_DEAD, true);
    // A dead character still matches here because its type record has flag 0x8; the view of a type
    // without a record, further down, stops matching once dead.
    EXPECT_NE(v->Query(0x8, nullptr), 0u);
    EXPECT_EQ(v->Query(0x8 | 0x2000, nullptr), 0u);  // dead relation 3 excluded
    // Starts at 0, so the 1 expected below must have been written by the query.
    float priority = 0;
    EXPECT_NE(v->Query(0x8 | 0x4000000, &priority), 0u);
    EXPECT_FLOAT_EQ(priority, 1.0f);

    CCharAgentView* notSelectable = AddChar(3, 300, 500, 0x20000001, 3);
    notSelectable->SetCharFlag(AV_CHAR_DEAD, true);
    EXPECT_EQ(notSelectable->Query(0x8, nullptr), 0u);

    CCharAgentView* talker = AddChar(4, 400, 500, 0x20000001, 6);
    EXPECT_NE(talker->Query(0x80 | 0x8000000, &priority), 0u);
    EXPECT_FLOAT_EQ(priority, 1.0f);
    talker->SetControlled(true);
    // Bit 0x2000000 leaves out the controlled view, although its relation bit 0x80 is in the mask.
    EXPECT_EQ(talker->Query(0x80 | 0x2000000, nullptr), 0u);
}

TEST_F(AvCharQuery, TheEffectSinkIsDetachedAndNeverAnswers) {
    CCharAgentView* sink = AvCharGetSink();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->AgentId(), 0u);
    EXPECT_EQ(sink->ViewType(), AV_CHAR_VIEW_TYPE);
    EXPECT_EQ(sink->GetRelation(), 1);
    // Relation 1 would answer to bit 0x1, yet the sink stays silent with every mask bit set.
    EXPECT_EQ(sink->Query(0xFFFFFFFF, nullptr), 0u);
    // The sink has agent id 0 but is not registered, so looking up id 0 finds no view and no
    // pending record.
    EXPECT_EQ(AvGetView(0), nullptr);
    EXPECT_EQ(AvCharGetView(0), nullptr);
    EXPECT_FALSE(AvCharPendingExists(0));
}

using AvCharFade = AvCharViewFixture;

TEST_F(AvCharFade, FadesPerSecondAndStopsAtTheTarget) {
    CCharAgentView* v = AddChar(1, 500, 500);
    v->FadeTo(0.0f, 2000);
    // The duration is in milliseconds and the rate per second: (0 - 1) / 2 = -0.5, which leaves
    // 0.5 after one second.
    EXPECT_FLOAT_EQ(v->FadeRate(), -0.5f);
    v->Update(1.0f);
    EXPECT_FLOAT_EQ(v->FadeCurrent(), 0.5f);
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_OWN_OPACITY);
    // Five more seconds at that rate would reach 0.5 - 2.5 = -2, so this checks the stop at the
    // target.
    v->Update(5.0f);
    EXPECT_FLOAT_EQ(v->FadeCurrent(), 0.0f);
    // A duration of 0 jumps to the target at once and leaves no rate. Back at full opacity, the
    // view also gives up its own-opacity flag.
    v->FadeTo(1.0f, 0);
    EXPECT_FLOAT_EQ(v->FadeCurrent(), 1.0f);
    EXPECT_FLOAT_EQ(v->FadeRate(), 0.0f);
    EXPECT_FALSE(v->Flags() & AV_VIEW_FLAG_OWN_OPACITY);
}

using AvCharAlly = AvCharViewFixture;

TEST_F(AvCharAlly, AlliesByInstanceAndTheEngagementFollowsInCombat) {
    world.types[0x20000010] = AvCharTypeInfo{0x10, 0, 1, 0};
    // In instance type 0 a player is an ally, and so is a non-player whose type record has flag
    // 0x10. A non-player without that flag is not.
    world.instanceType = 0;
    EXPECT_TRUE(AddChar(1, 100, 500, 0x30000001, 1, 1)->CharFlags() & AV_CHAR_ALLY);
    EXPECT_TRUE(AddChar(2, 200, 500, 0x20000010, 1, 0)->CharFlags() & AV_CHAR_ALLY);
    EXPECT_FALSE(AddChar(3, 300, 500, 0x20000001, 1, 0)->CharFlags() & AV_CHAR_ALLY);

    world.instanceType = 1;
    CCharAgentView* v = AddChar(4, 400, 500, 0x20000001, 1, 0);
    EXPECT_FALSE(v->CharFlags() & AV_CHAR_ALLY);
    // The view has to be in combat for its ally state to reach the manager: gaining the flag
    // engages it and losing it ends that.
    v->SetCharFlag(AV_CHAR_COMBAT, true);
    world.allies[4] = true;
    // Changing the world table does not touch the view; the ally flag changes when the refresh
    // asks the service again.
    v->RefreshAlly();
    EXPECT_TRUE(v->CharFlags() & AV_CHAR_ALLY);
    EXPECT_TRUE(AvManagerIsEngaged());
    world.allies[4] = false;
    v->RefreshAlly();
    EXPECT_FALSE(AvManagerIsEngaged());
}

using AvCharLife = AvCharViewFixture;

TEST_F(AvCharLife, ConstructionTakesOwnFemaleAndDeadFromWhatIsKnown) {
    world.playerNumber = 4;
    // Player 4 has no player record, so the female flag can come only from the last field of this
    // type record. The second view has neither record and gets no flag.
    world.types[0x30000004] = AvCharTypeInfo{0, 0, 1, 1};
    CCharAgentView* own = AddChar(1, 100, 500, 0x30000004, 1, 4);
    EXPECT_TRUE(own->CharFlags() & AV_CHAR_OWN);
    EXPECT_TRUE(own->CharFlags() & AV_CHAR_FEMALE);
    EXPECT_EQ(own->CurrentAction() <= AV_ACTION_NONE, true);
    CCharAgentView* other = AddChar(2, 200, 500, 0x30000005, 1, 5);
    EXPECT_FALSE(other->CharFlags() & (AV_CHAR_OWN | AV_CHAR_FEMALE));

    // The state arrives before agent 3 has a view, so it waits in a pending record that the
    // constructor must find.
    AvCharPendingSetStateFlags(3, AV_STATE_DEAD, false);
    CCharAgentView* dead = AddChar(3, 300, 500);
    EXPECT_TRUE(dead->CharFlags() & AV_CHAR_DEAD);
    EXPECT_TRUE(dead->Flags() & AV_VIEW_FLAG_TILT);
    // The view points at the very record that waited for it, not at a copy.
    EXPECT_EQ(dead->Pending(), AvCharPendingFind(3));
    EXPECT_EQ(dead->GetStateFlags(), AV_STATE_DEAD);
}

TEST_F(AvCharLife, UpdateKeepsTheDisplayedCopyAndTheReferencePoint) {
    CCharAgentView* v = AddChar(1, 700, 800);
    v->SetVitalValue(AV_VITAL_ENERGY, 0.5f);
    v->Data().energy.rate = 0.25f;
    // Update moves the manager's reference point to the controlled view, which the two position
    // checks below rely on.
    v->SetControlled(true);
    v->Update(1.0f);
    // One second at a rate of 0.25 takes 0.5 to 0.75. The dead view further down would reach 1.0
    // if its copy still moved.
    EXPECT_FLOAT_EQ(v->Data().energy.value, 0.75f);
    EXPECT_FLOAT_EQ(AvManagerGetReferencePoint()[0], v->Position()[0]);
    EXPECT_FLOAT_EQ(AvManagerGetReferencePoint()[1], v->Position()[1]);
    // A dead view's copy stands still.
    v->SetCharFlag(AV_CHAR_DEAD, true);
    v->Update(1.0f);
    EXPECT_FLOAT_EQ(v->Data().energy.value, 0.75f);
}

TEST_F(AvCharLife, ShutDownReturnsEveryRecordAndTheSink) {
    AddChar(1, 100, 500);
    // Agent 2 has no view, so its level goes into a pending record, which takes character data
    // from the same pool as the view does. Hence at least two live records.
    AvCharPendingSetLevel(2, 3);
    EXPECT_GE(AvPoolLiveForTest(AV_POOL_CHAR_DATA), 2u);
    AvCharShutdown();
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_CHAR_DATA), 0u);
    EXPECT_EQ(AvCharGetSink(), nullptr);
    EXPECT_FALSE(AvCharBarResourcesExist());
    AvCharStartup();  // the fixture's shut-down runs it once more
}

// After the character views drew, rendering goes back to the back buffer; a frame without them
// leaves the target alone.
TEST_F(AvCharNames, DrawingTheCharactersEndsOnTheBackBuffer) {
    // Flushing and then clearing drops the commands recorded so far, so that only those of the
    // passes below are examined.
    GrDeviceFlush(nullptr);
    GrRecordClear();
    DrawPass();
    GrDeviceFlush(nullptr);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_RENDER_TARGET).empty());
    AddChar(1, 500, 500);
    DrawPass();
    GrDeviceFlush(nullptr);
    const std::vector<GrRecorded> targets = GrRecordOfOpcode(GR_CMD_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 1u);
    // No texture id in the target command means the back buffer.
    EXPECT_EQ(targets[0].U32(GR_TARGET_OFS_TEXTURE), GR_ID_NONE);
    EXPECT_EQ(targets[0].U32(GR_TARGET_OFS_DEPTH), 1u);
}

// A player's cape is its guild's when the guild's cape is known and the cape is shown; a hidden cape
// or a guild without a known cape leaves the composite without one (no team colours here). Without
// composite assets, each cape the composite is given is logged as finding no emblems.
TEST_F(AvCharNames, APlayersCapeFollowsItsGuildAndTheCapeSetting) {
    constexpr u16 CAPED = 5, UNKNOWN = 6;
    // Starts from a copy of the fixture's table and replaces one entry, so that names, types and
    // allies are still answered.
    AvCharServices services = *AvCharGetServices();
    services.GuildCliGetGuildCape = [](u32 guild, u32* outCape7) {
        // CAPED is a constexpr constant, so the lambda can use it without a capture and still
        // convert to a plain function pointer.
        if (guild != CAPED) return false;
        for (u32 i = 0; i < 7; ++i) outCape7[i] = i + 1;
        return true;
    };
    AvCharSetServices(&services);
    CCharAgentView* v = AddChar(1, 500, 500, 0x30000004, 1, 4);
    v->SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
    ASSERT_NE(v->m_composite, nullptr);
    // The last case repeats the first, to show that a cape returns after it was hidden or its
    // guild was unknown.
    struct Case {
        u16 guild;
        bool shown, caped;
    } cases[] = {
        {CAPED, true, true}, {CAPED, false, false}, {UNKNOWN, true, false},
        {0, true, false},    {CAPED, true, true},
    };
    for (const Case& c : cases) {
        v->Data().guild = c.guild;
        // A view may share its data with a pending record, so the guild is written there too and
        // both agree.
        if (v->Pending()) v->Pending()->guild = c.guild;
        // A new capture for each case, opened just before the setting changes, so that a message
        // from an earlier case cannot count.
        LogCapture log;
        v->SetCapeShown(c.shown);
        EXPECT_EQ(log.All().find(u"no emblems found") != std::u16string::npos, c.caped)
            << c.guild << " " << c.shown;
    }
}

// ---- Compass colours --------------------------------------------------------------------------------

namespace {

// A map whose constant row asks for team colours.
ConstMission TeamColourRow() {
    ConstMission m{};
    m.flags = 0x40000;
    return m;
}

}  // namespace

using AvCompassColour = AvCharViewFixture;

TEST_F(AvCompassColour, FollowsRelationDeathTeamAndTownRules) {
    const ConstMission teamRow = TeamColourRow();
    struct Case {
        const char* what;
        u32 instance;
        bool teamMap;
        u32 teams;
        u8 relation;
        u32 player;  // player number, 0 a non-player
        u32 state;
        u8 team;
        u32 word1;  // the player record's second word
        u32 colour;
    };
    // Team number 2 is expected to show constant colour 2. The dimmed form keeps the alpha and
    // takes three quarters of each channel, rounded down: 0xFF gives 255 * 3 / 4 = 191, or 0xBF.
    const u32 red = ConstColorGetRgb(2), dimRed = (red & 0xFF000000u) | ((((red >> 16) & 0xFF) * 3 / 4) << 16) |
                                                  ((((red >> 8) & 0xFF) * 3 / 4) << 8) | ((red & 0xFF) * 3 / 4);
    // State 0x10 marks death and 0x4 combat. Outside towns a team colour needs both a team number
    // and a team map, and a relation 3 agent without a team turns grey only on a team map with
    // several teams; the name colour test above gets grey without setting a map row. In a town,
    // instance 0, a player's colour ignores relation and death: state 0x4 comes first, then the
    // record's word.
    const Case cases[] = {
        {"living neutral", 1, false, 1, 1, 0, 0, 0, 0, 0xFF00FF00},
        {"dead hostile", 1, false, 1, 3, 0, 0x10, 0, 0, 0xFFA0A0A0},
        {"hostile", 1, false, 1, 3, 0, 0, 0, 0, 0xFFFF0000},
        {"relation 6", 1, false, 1, 6, 0, 0, 0, 0, 0xFFA0FF00},
        {"player in combat is coloured by relation", 1, false, 1, 3, 7, 0x4, 0, 0, 0xFFFF0000},
        {"team colour on a team map", 1, true, 2, 1, 0, 0, 2, 0, red},
        {"dead team member three quarters bright", 1, true, 2, 1, 0, 0x10, 2, 0, dimRed},
        {"team number without team map", 1, false, 1, 1, 0, 0, 2, 0, 0xFF00FF00},
        {"hostile without team, many teams", 1, true, 2, 3, 0, 0, 0, 0, 0xFFA0A0A0},
        {"hostile without team, one team", 1, true, 1, 3, 0, 0, 0, 0, 0xFFFF0000},
        {"hostile of many teams off a team map", 1, false, 3, 3, 0, 0, 0, 0, 0xFFFF0000},
        {"town: team map is no combat instance", 0, true, 2, 1, 0, 0, 2, 0, 0xFF00FF00},
        {"town: player with state flag 4", 0, false, 1, 1, 7, 0x4, 0, 5, 0xFF40FF40},
        {"town: new player", 0, false, 1, 1, 7, 0, 0, 1, 0xFF9BBEFF},
        {"town: player", 0, false, 1, 1, 7, 0, 0, 2, 0xFF6060FF},
        {"town: dead player is still a player", 0, false, 1, 3, 7, 0x10, 0, 2, 0xFF6060FF},
        {"town: non-player keeps its relation", 0, false, 1, 6, 0, 0x4, 0, 0, 0xFFA0FF00},
    };
    AvServices av{};
    av.MsCliGetInstanceType = [] { return g_avCharWorld->instanceType; };
    av.MsCliGetPlayerNumber = [] { return g_avCharWorld->playerNumber; };
    AvSetServices(&av);
    u32 id = 1;
    for (const Case& c : cases) {
        world.instanceType = c.instance;
        world.teams = c.teams;
        AvMapStartup();
        // Set or cleared for every case, so the team map of one case does not carry over into the
        // next.
        AvMapSetMissionForTest(c.teamMap ? &teamRow : nullptr);
        if (c.player) world.playerWord1[c.player] = c.word1;
        CCharAgentView* v = AddChar(id, 100.0f * float(id), 500, 0x20000001, c.relation, c.player);
        // Written after the view exists, so the colour must be worked out from the current state
        // when it is asked for.
        v->Data().stateFlags = c.state;
        // Each case uses a new agent id, so leaving out team 0 cannot pick up a team set by an
        // earlier case.
        if (c.team) AvCharSetTeamColor(id, c.team);
        u32 out = 0;
        // The colour is both returned and written through the pointer, and the two must agree.
        EXPECT_EQ(AvGetAgentCompassColor(&out, id, 0), c.colour) << c.what;
        EXPECT_EQ(out, c.colour) << c.what;
        ++id;
    }
    AvMapShutdown();
}

TEST_F(AvCompassColour, AnAgentWithoutCharacterViewIsANeutralDot) {
    AddView(5, 100, 200, AV_VIEW_GADGET);
    // The result pointer may be null; the colour is still returned. A gadget view counts as having
    // no character, so the answer is the neutral green.
    EXPECT_EQ(AvGetAgentCompassColor(nullptr, 5, 0), 0xFF00FF00u);
}
