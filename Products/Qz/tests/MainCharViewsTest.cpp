// The character module's view entries as start-up fills them: each reaches its agent-view function
// with its arguments, and the module's messages arrive there as the settled readings say.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/Gadget/GdCliApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Products/Qz/MainCli.h"

namespace {

// The word under which the recorder keeps a float: its bit pattern, not its number converted. The
// tests use it both to put floats into message words and to write down the arguments they expect.
uptr Bits(f32 v) {
    return AvCallRecorder::Word(v);
}

// The table starts with zeroed entries, so an entry the fill function does not set is null and not
// a stray pointer.
CharServices Filled() {
    CharServices s{};
    MainCharViewsFillServices(&s);
    return s;
}

// One row of the entry table: a call made through the services and the one agent-view call it must
// cause, compared by name and by argument words.
struct Case {
    const char* entry;
    std::function<void(const CharServices&)> call;
    AvRecordedCall reached;  // empty name: nothing is reached
};

// The character module's look messages with the filled entries, in a property set of their own.
class MainCharViewsMessages : public testing::Test {
protected:
    // Registration is done once per process, behind the static flag. The property set, graphics
    // state, world bounds and services are made again for each test, so no test sees the agents or
    // looks of another.
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            AgPropRegister();
            AgMsgRegister();
            CharCliRegisterSlot();
            registered = true;
        }
        m_set = PropSetCreate(0);
        // The new set has to be current before the lines below, which change the current set and
        // not m_set by name.
        PropSetCurrent(m_set);
        // Linked models and markers make textures: the views' task may touch the graphics device.
        PropGetCurrent()->notInteractive = 0;
        // Reset first, so that no graphics state of an earlier test remains, then the recording
        // back end, and the device last.
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        const f32 bounds[4] = {0, 0, 20000, 20000};
        AgSetWorldBounds(bounds);
        // Agents of a type the character module does not keep, so that only the test makes views.
        AgRegisterAgentType(OTHER_TYPE, [](u32, u32, u32, AgNotifyCallback* callback, void** record) {
            *callback = [](const AgNotification*) {};
            *record = nullptr;
        });
        // The table is a member because the module is given its address: it has to live until
        // TearDown withdraws it, not just until SetUp returns.
        m_services = Filled();
        CharSetServices(&m_services);
    }
    // Undoes SetUp with the services first, so that the module no longer holds the address of a
    // member that is about to go. The device may be null when SetUp stopped at its check, and is
    // closed before the graphics reset.
    void TearDown() override {
        CharSetServices(nullptr);
        if (m_device) HandleClose(m_device);
        GrResetForTest();
        PropSetDestroy(m_set);
        PropSetCurrent(nullptr);
    }
    // Sends one look message and expects it to be accepted, which is the answer 1. The words are
    // copied into a zeroed array of 24, so fields left out read as 0. A list of more than 24 words
    // would write past the array. The first word is the message number; for 160, 161, 163 and 164
    // the second is the kind.
    static void Deliver(std::initializer_list<u32> words) {
        u32 w[24] = {};
        std::copy(words.begin(), words.end(), w);
        EXPECT_EQ(1, CharMsgOnLook(nullptr, nullptr, w));
    }
    // Creates an agent through the same word message the agent module handles elsewhere. The point
    // (1000, 1000) lies inside the 20000 by 20000 world set in SetUp, and the type is the one
    // whose callback does nothing, so no view appears by itself.
    static void MakeAgent(u32 id) {
        AgCreate c;
        c.id = id;
        c.type = OTHER_TYPE;
        c.x = 1000;
        c.y = 1000;
        EXPECT_EQ(1, AgHandle(c.Words()));
    }
    static constexpr u32 OTHER_TYPE = 2;
    PropSet* m_set = nullptr;
    HandleRecord* m_device = nullptr;
    CharServices m_services{};
};

// Tests that use these ids create no agent for them: the look messages are accepted and kept by id
// alone.
constexpr u32 AGENT = 40, OTHER = 41;

// The rows run in order on agent 7 and lean on each other. The first ones make its view, "has
// view" then expects the answer 1, and "destroy" comes after every row that needs the view. A new
// row for agent 7 belongs before "destroy".
TEST_F(MainCharViewsMessages, EachEntryReachesItsFunctionWithItsArguments) {
    const CharServices& s = m_services;
    AvStartup();
    MakeAgent(7);
    // The marker to follow is one the character module knows.
    AvServices views{};
    // Marker 3 is the one the "follow marker" row passes. Any other number is answered with false,
    // and the point is zeroed in both cases.
    views.CharCliGetMarker = [](u32 marker, AvMarkerPoint* out) {
        *out = {0, 0, 0, 0};
        return marker == 3;
    };
    AvSetServices(&views);
    const AgPosition at{1.5f, -2.0f, 3, 0};
    // The recorder keeps pointer arguments as words, so the rows with a position, a name or a
    // callback compare addresses. They pass only if the entry hands on the caller's own pointer
    // and not one to a copy.
    const uptr atWord = reinterpret_cast<uptr>(&at);
    void (*callback)(void*) = [](void*) {};
    int callbackArg = 0;
    const char16_t* name = u"abcd";
    // Several entries may share one function: "reset pending" and "clear look" both reach
    // AvCharPendingReset, and both refresh rows reach AvCharRebuildAppearance. AvCharQueueEvent
    // goes the other way and picks the function by its number, so 15 reaches AvCharQueueAction15
    // while 3 reaches nothing. Kind 19 reaches nothing either. Float values enter as their 32-bit
    // pattern and must arrive with the same bits, as -0.25 does in the "kind 16" row.
    const std::vector<Case> cases = {
        {"player view",
         [](const CharServices& s) { s.AvCreatePlayerView(7, 0x30000004, 4); },
         {"AvCreateCharViewEx", {7, 0x30000004, 4}}},
        {"npc view",
         [](const CharServices& s) { s.AvCreateNpcView(7, 0x20000001); },
         {"AvCreateCharView", {7, 0x20000001}}},
        {"controlled",
         [](const CharServices& s) { s.AvSetControlledAgent(7); },
         {"AvSetControlledAgent", {7}}},
        {"follow marker", [](const CharServices& s) { s.AvFollowMarker(3); }, {"AvObserveMarker", {3}}},
        {"callback",
         [&](const CharServices& s) { s.AvQueueCallback(callback, &callbackArg); },
         {"AvQueueCallback", {reinterpret_cast<uptr>(callback), reinterpret_cast<uptr>(&callbackArg)}}},
        {"has view",
         [](const CharServices& s) { EXPECT_EQ(1u, s.AvGetCharView(7)); },
         {"AvFindCharView", {7}}},
        {"sound",
         [&](const CharServices& s) { s.AvPlayAgentSound(7, name, 4); },
         {"AvPlayAgentSound", {7, reinterpret_cast<uptr>(name), 4}}},
        {"reset pending",
         [](const CharServices& s) { s.AvCharResetPending(7); },
         {"AvCharPendingReset", {7}}},
        {"clear look", [](const CharServices& s) { s.AvClearAgentLook(7); }, {"AvCharPendingReset", {7}}},
        {"relation",
         [](const CharServices& s) { s.AvSetViewRelation(7, 3); },
         {"AvCharQueueRelation", {7, 3}}},
        {"flag 1", [](const CharServices& s) { EXPECT_EQ(0u, s.AvGetViewFlag1()); }, {"AvIsCinematic", {}}},
        {"refresh model",
         [](const CharServices& s) { s.AvCharRefreshModel(7); },
         {"AvCharRebuildAppearance", {7}}},
        {"refresh appearance",
         [](const CharServices& s) { s.AvCharRefreshAppearance(7); },
         {"AvCharRebuildAppearance", {7}}},
        {"event 0", [](const CharServices& s) { s.AvCharQueueEvent(7, 0); }, {"AvCharQueueAction0", {7}}},
        {"event 1", [](const CharServices& s) { s.AvCharQueueEvent(7, 1); }, {"AvCharQueueAction1", {7}}},
        {"event 2", [](const CharServices& s) { s.AvCharQueueEvent(7, 2); }, {"AvCharQueueAction2", {7}}},
        {"event 15", [](const CharServices& s) { s.AvCharQueueEvent(7, 15); }, {"AvCharQueueAction15", {7}}},
        {"event 17", [](const CharServices& s) { s.AvCharQueueEvent(7, 17); }, {"AvCharQueueAction17", {7}}},
        {"event 18", [](const CharServices& s) { s.AvCharQueueEvent(7, 18); }, {"AvCharQueueAction18", {7}}},
        {"event 19", [](const CharServices& s) { s.AvCharQueueEvent(7, 19); }, {"AvCharQueueAction19", {7}}},
        {"event 22", [](const CharServices& s) { s.AvCharQueueEvent(7, 22); }, {"AvCharQueueAction22", {7}}},
        {"event 23", [](const CharServices& s) { s.AvCharQueueEvent(7, 23); }, {"AvCharQueueAction23", {7}}},
        {"event without an action", [](const CharServices& s) { s.AvCharQueueEvent(7, 3); }, {}},
        {"aura", [](const CharServices& s) { s.AvCharSetAura(7, 12, 1); }, {"AvCharQueueAura", {7, 12, 1}}},
        {"equip",
         [](const CharServices& s) { s.AvCharSetEquipment(7, 1, 99); },
         {"AvCharQueueEquipHand", {7, 1, 99}}},
        {"unequip",
         [](const CharServices& s) { s.AvCharClearEquipment(7, 1); },
         {"AvCharQueueUnequipHand", {7, 1}}},
        {"owner ref",
         [](const CharServices& s) { s.AvCharSetOwnerRef(7, 0x20000005); },
         {"AvCharPolymorph", {7, 0x20000005}}},
        {"clear owner ref",
         [](const CharServices& s) { s.AvCharClearOwnerRef(7); },
         {"AvCharEndPolymorph", {7}}},
        {"54",
         [](const CharServices& s) { s.AvCharSetValue54(7, u32(Bits(1.5f)), u32(Bits(0.5f))); },
         {"AvCharSetAttackTiming", {7, Bits(1.5f), Bits(0.5f)}}},
        {"167",
         [](const CharServices& s) { s.AvCharSetValues167(7, 2, 5); },
         {"AvCharSetProfessions", {7, 2, 5}}},
        {"gain",
         [](const CharServices& s) { s.AvCharShowGain(7, 30); },
         {"AvCharQueueFloatingNumber", {7, 30}}},
        {"gain kind",
         [](const CharServices& s) { s.AvCharShowGainKind(7, 2, 30); },
         {"AvCharQueueFloatingText", {7, 2, 30}}},
        {"72", [](const CharServices& s) { s.AvCharSetValue72(7, 4); }, {"AvCharQueueEmoteState", {7, 4}}},
        {"92", [](const CharServices& s) { s.AvCharOnValue92(7, 2); }, {"AvCharSetGlowColor", {7, 2}}},
        {"158",
         [](const CharServices& s) { s.AvCharOnValue158(7, 0, u32(Bits(0.5f)), u32(Bits(-1.0f))); },
         {"AvCharQueueVitalCap", {7, 0, Bits(0.5f), Bits(-1.0f)}}},
        {"162",
         [&](const CharServices& s) { s.AvCharOnValue162(&at, 7, 4, 5, 6); },
         {"AvQueueGroundEffect", {atWord, 7, 4, 5, 6}}},
        {"165",
         [&](const CharServices& s) { s.AvCharOnValue165(7, &at, 4, 5, 6); },
         {"AvCharQueueProjectile", {7, atWord, 4, 5, 6}}},
        {"168",
         [](const CharServices& s) { s.AvCharOnValue168(7, 4, 5); },
         {"AvCharQueueProjectileImpact", {7, 4, 5}}},
        {"gadget 165",
         [&](const CharServices& s) { s.AvGadgetOnValue165(7, &at, 4, 5, 6); },
         {"AvGadgetAction11", {7, atWord, 4, 5, 6}}},
        {"gadget 168",
         [](const CharServices& s) { s.AvGadgetOnValue168(7, 4, 5); },
         {"AvGadgetAction12", {7, 4, 5}}},
        {"241",
         [](const CharServices& s) { s.AvCharOnValue241(7, 0x10); },
         {"AvCharQueueStateFlags", {7, 0x10}}},
        {"242",
         [](const CharServices& s) { s.AvCharOnValue242(7, 0x10); },
         {"AvCharQueueStateFlagsChange", {7, 0x10}}},
        {"kind 4", [](const CharServices& s) { s.AvCharOnKind4(7, 8, 0); }, {"AvCharQueueAttack", {7, 8, 0}}},
        {"kind 9", [](const CharServices& s) { s.AvCharOnKind9(7); }, {"AvCharQueueEffect1", {7}}},
        {"kind 11", [](const CharServices& s) { s.AvCharOnKind11(7, 5); }, {"AvCharShowNpcMarker", {7, 5}}},
        {"kind 12", [](const CharServices& s) { s.AvCharOnKind12(7); }, {"AvCharHideNpcMarker", {7}}},
        {"kind 16",
         [](const CharServices& s) { s.AvCharOnKind16(7, 8, u32(Bits(-0.25f)), 77, 1); },
         {"AvCharQueueDamage", {7, 8, Bits(-0.25f), 77, 1}}},
        {"kind 19", [](const CharServices& s) { s.AvCharOnKind19(7); }, {}},
        {"kind 20",
         [](const CharServices& s) { s.AvCharOnKind20(7, 8, 5); },
         {"AvCharQueueLinkEffect", {7, 8, 5}}},
        {"kind 22",
         [](const CharServices& s) { s.AvCharOnKind22(7, 9, 2, 1); },
         {"AvCharQueueNamedAnimation", {7, 9, 2, 1}}},
        {"kind 22C",
         [](const CharServices& s) { s.AvCharOnKind22C(7, 9, 3); },
         {"AvCharQueueEmoteAnimation", {7, 9, 3}}},
        {"kind 22A",
         [](const CharServices& s) { s.AvCharOnKind22A(7, 9, 4); },
         {"AvCharQueueEffectAnimation", {7, 9, 4}}},
        {"kind 22B",
         [](const CharServices& s) { s.AvCharOnKind22B(7, 9, 5); },
         {"AvCharQueueEffectAnimationB", {7, 9, 5}}},
        {"kind 29",
         [](const CharServices& s) { s.AvCharOnKind29(7, 5); },
         {"AvCharSetGuildNoRefresh", {7, 5}}},
        {"kind 30", [](const CharServices& s) { s.AvCharOnKind30(7, 5); }, {"AvCharSetGuild", {7, 5}}},
        {"kind 31", [](const CharServices& s) { s.AvCharOnKind31(7, 1); }, {"AvCharSetCapeShown", {7, 1}}},
        {"kind 33",
         [](const CharServices& s) { s.AvCharOnKind33(7, 1, u32(Bits(0.5f))); },
         {"AvCharSetVitalValue", {7, 1, Bits(0.5f)}}},
        {"kind 36", [](const CharServices& s) { s.AvCharOnKind36(7, 20); }, {"AvCharSetLevel", {7, 20}}},
        {"kind 37", [](const CharServices& s) { s.AvCharOnKind37(7, 20); }, {"AvCharQueueLevel", {7, 20}}},
        {"kind 38",
         [](const CharServices& s) { s.AvCharOnKind38(7, 8, 2); },
         {"AvCharQueueHitReaction", {7, 8, 2}}},
        {"kind 39", [](const CharServices& s) { s.AvCharOnKind39(7, 99); }, {"AvCharQueuePickUp", {7, 99}}},
        {"kind 41",
         [](const CharServices& s) { s.AvCharOnKind41(7, 1, 500); },
         {"AvCharQueueVitalMax", {7, 1, 500}}},
        {"kind 43",
         [](const CharServices& s) { s.AvCharOnKind43(7, 1, u32(Bits(0.1f))); },
         {"AvCharQueueVitalRate", {7, 1, Bits(0.1f)}}},
        {"kind 50",
         [](const CharServices& s) { s.AvCharOnKind50(7, 8, 300); },
         {"AvCharQueueSkill", {7, 8, 300}}},
        {"kind 52",
         [](const CharServices& s) { s.AvCharOnKind52(7, 8, 1, u32(Bits(-0.1f)), 77, 1); },
         {"AvCharQueueVitalChange", {7, 8, 1, Bits(-0.1f), 77, 1}}},
        {"kind 54",
         [](const CharServices& s) { s.AvCharOnKind54(7, 0, 12); },
         {"AvCharQueueAnnounce", {7, 0, 12}}},
        {"kind 60",
         [](const CharServices& s) { s.AvCharOnKind60(7, 8, 300); },
         {"AvCharQueueSkillCast", {7, 8, 300}}},
        {"kind 61",
         [](const CharServices& s) { s.AvCharOnKind61(7, u32(Bits(2.0f))); },
         {"AvCharQueueCastTime", {7, Bits(2.0f)}}},
        {"kind 62",
         [](const CharServices& s) { s.AvCharOnKind62(7, 0, u32(Bits(-5.0f))); },
         {"AvCharQueueEnergyChange", {7, 0, Bits(-5.0f)}}},
        {"kind 63",
         [](const CharServices& s) { s.AvCharOnKind63(7, u32(Bits(0.4f))); },
         {"AvCharQueueKnockdown", {7, Bits(0.4f)}}},
        {"kind 65", [](const CharServices& s) { s.AvCharOnKind65(7, 3); }, {"AvCharSetTeamColor", {7, 3}}},
        {"kind 66", [](const CharServices& s) { s.AvCharOnKind66(7, 2); }, {"AvCharSetPose", {7, 2}}},
        {"destroy", [](const CharServices& s) { s.AvDestroyView(7); }, {"AvDestroyCharView", {7}}},
        {"136", [](const CharServices& s) { s.AvOnValue136(9); }, {"AvMannequinRemove", {9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A recorder for each row keeps the calls of earlier rows out of the comparison.
        AvCallRecorder recorder;
        c.call(s);
        // The whole list is compared, so a second, unexpected call fails the row just as a missing
        // one does. A row with an empty name expects an empty list.
        EXPECT_EQ(
            c.reached.name.empty() ? std::vector<AvRecordedCall>{} : std::vector<AvRecordedCall>{c.reached},
            recorder.calls);
    }
    AvShutdown();
}

// The gadget module's view entries: a colour is the variant, a team the owner, a highlight busy.
TEST_F(MainCharViewsMessages, EachGadgetEntryReachesItsFunction) {
    // Zeroed for the same reason as in Filled: an entry the fill leaves out would be null.
    GdServices g{};
    MainGadgetViewsFillServices(&g);
    AvStartup();
    MakeAgent(9);
    // Order matters here too: the view of agent 9 is created by the first row and destroyed by the
    // last, with the other calls in between. The values 0xC and 0x4 must pass through unchanged.
    const std::vector<std::pair<std::function<void()>, AvRecordedCall>> cases = {
        {[&] { g.AvGadgetCreate(9, 4); }, {"AvCreateGadgetView", {9, 4}}},
        {[&] { g.AvGadgetActivate(9, 0xC); }, {"AvGadgetActivate", {9, 0xC}}},
        {[&] { g.AvGadgetDeactivate(9, 0x4); }, {"AvGadgetDeactivate", {9, 0x4}}},
        {[&] { g.AvGadgetLaunch(9); }, {"AvGadgetLaunch", {9}}},
        {[&] { g.AvGadgetSetColour(9, 3); }, {"AvGadgetSetVariant", {9, 3}}},
        {[&] { g.AvGadgetSetTeam(9, 2); }, {"AvGadgetSetOwner", {9, 2}}},
        {[&] { g.AvGadgetSetHighlight(9, 1); }, {"AvGadgetSetBusy", {9, 1}}},
        {[&] { g.AvGadgetDestroy(9); }, {"AvDestroyGadgetView", {9}}},
    };
    for (const auto& [call, reached] : cases) {
        SCOPED_TRACE(reached.name);
        AvCallRecorder recorder;
        call();
        EXPECT_EQ(std::vector<AvRecordedCall>{reached}, recorder.calls);
    }
    // After the last row the view is gone, so its type reads 0. This checks the effect of the
    // destroy call and not only that it was made.
    EXPECT_EQ(0u, AvGetViewType(9));
    AvShutdown();
}

// Kind 23 leaves a parameter for the next kind 28. It is sent for OTHER but used for AGENT, so the
// value is not kept per agent. The first animation gets 5 with 0x10 added, which is 0x15; the
// second finds the parameter used up and gets 0x10 alone.
TEST_F(MainCharViewsMessages, HitParametersBecomeTheNamedAnimationFlags) {
    AvCallRecorder recorder;
    Deliver({160, 23, OTHER, 5});
    Deliver({160, 28, AGENT, 9});
    // Kind 28 adds 0x10 to the first parameter, and the parameters are used once.
    Deliver({160, 28, AGENT, 9});
    EXPECT_EQ(recorder.Named("AvCharQueueNamedAnimation"),
              (std::vector<AvRecordedCall>{{"AvCharQueueNamedAnimation", {AGENT, 9, 0, 0x15}},
                                           {"AvCharQueueNamedAnimation", {AGENT, 9, 0, 0x10}}}));
}

// Kind 10 leaves 77, again under another agent's id. The kind 17 message takes it: its damage has
// 0 as the other agent, then -0.25, 77 and a last word of 1. The kind 16 message after it names
// OTHER and finds nothing pending, so both its last words are 0.
TEST_F(MainCharViewsMessages, ThePendingValueReachesTheNextDamageOnce) {
    AvCallRecorder recorder;
    Deliver({160, 10, OTHER, 77});
    Deliver({163, 17, AGENT, u32(Bits(-0.25f))});
    Deliver({164, 16, AGENT, OTHER, u32(Bits(-0.5f))});
    EXPECT_EQ(recorder.Named("AvCharQueueDamage"),
              (std::vector<AvRecordedCall>{{"AvCharQueueDamage", {AGENT, 0, Bits(-0.25f), 77, 1}},
                                           {"AvCharQueueDamage", {AGENT, OTHER, Bits(-0.5f), 0, 0}}}));
}

// The mannequin calls with the words their arrays held while the call lasted.
struct MannequinCall {
    // Plain arguments go into words, and so do the item arrays of AvMannequinSet. AvMannequinPlace
    // puts only its slot here and its five numbers into floats.
    std::vector<uptr> words;
    std::vector<float> floats;
};
// The observer is a plain function with no object of its own, so what it copies goes into this
// global. It outlives a test, which is why the test clears it before the first message.
std::vector<MannequinCall> g_mannequinCalls;
// Copies the arrays behind the pointer arguments during the call, which a recorder of bare
// argument words could not do. Calls with any other name are passed over, so the size of the list
// counts mannequin calls of these two kinds only.
void ObserveMannequins(const AvCall& call) {
    // Reads n words through an argument, which is valid only for an argument that is a pointer to
    // at least that many.
    const auto words = [&](u32 arg, u32 n) {
        const u32* p = reinterpret_cast<const u32*>(call.args[arg]);
        return std::vector<uptr>(p, p + n);
    };
    const auto floats = [&](u32 arg, u32 n) {
        const float* p = reinterpret_cast<const float*>(call.args[arg]);
        return std::vector<float>(p, p + n);
    };
    const std::string name = call.name;
    if (name == "AvMannequinSet") {
        MannequinCall c{{call.args[0], call.args[1], call.args[2]}, {}};
        // Arguments 3 to 5 are three arrays, read to their full length whatever the count in
        // argument 2 says. With five items each, one call gives 3 + 3 * 5 = 18 words.
        for (u32 arg = 3; arg < 6; ++arg)
            for (uptr w : words(arg, AV_MANNEQUIN_MAX_ITEMS)) c.words.push_back(w);
        g_mannequinCalls.push_back(c);
    } else if (name == "AvMannequinPlace") {
        // The three floats of argument 1 come first and the two of argument 2 after them, so
        // indexes 0 to 2 and 3 to 4 in the test belong to different arrays.
        std::vector<float> f = floats(1, 3);
        for (float v : floats(2, 2)) f.push_back(v);
        g_mannequinCalls.push_back({{call.args[0]}, f});
    }
}

TEST_F(MainCharViewsMessages, MannequinMessagesReachTheMannequinsWidenedAndAsFloats) {
    g_mannequinCalls.clear();
    // The observer stays in place until the refused messages have been sent as well. The count of
    // 2 checked afterwards therefore also shows that none of the three reached a mannequin
    // function.
    AvSetCallObserver(ObserveMannequins);
    // Slot 5, the word 0x100000 and a count of 2, then three groups of five. The count does not
    // shorten the groups: all fifteen words are expected on the other side. 0xFFFF and 0xFF are
    // the largest 16-bit and 8-bit values and must not arrive sign-extended.
    Deliver({135, 5, 0x100000, 2, 10, 11, 12, 13, 14, 0xABCD, 1, 2, 3, 0xFFFF, 0xFE, 0, 1, 2, 0xFF});
    Deliver(
        {137, 63, u32(Bits(1.5f)), u32(Bits(-2.0f)), u32(Bits(-0.0f)), u32(Bits(0.0f)), u32(Bits(-1.0f))});
    // The slot and count limits are the character module's: these never reach the views.
    const std::vector<std::array<u32, 24>> refused = {{135, 64, 0x100000}, {135, 1, 0x100000, 6}, {137, 64}};
    // Deliver expects acceptance, so these go to the handler directly and must answer 0. Slot 64
    // is one past the last slot, 63, and six items are one more than the five a mannequin holds.
    for (std::array<u32, 24> w : refused) EXPECT_EQ(0, CharMsgOnLook(nullptr, nullptr, w.data()));
    AvSetCallObserver(nullptr);
    ASSERT_EQ(g_mannequinCalls.size(), 2u);
    EXPECT_EQ(g_mannequinCalls[0].words, (std::vector<uptr>{5, 0x100000, 2, 10, 11, 12, 13, 14, 0xABCD, 1, 2,
                                                            3, 0xFFFF, 0xFE, 0, 1, 2, 0xFF}));
    EXPECT_EQ(g_mannequinCalls[1].words, std::vector<uptr>{63});
    const std::vector<float>& f = g_mannequinCalls[1].floats;
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -2.0f);
    // Negative zero compares equal to zero, so only the sign bit shows that the float's bits came
    // through unchanged.
    EXPECT_TRUE(f[2] == 0.0f && std::signbit(f[2]));
    EXPECT_EQ(f[3], 0.0f);
    EXPECT_EQ(f[4], -1.0f);
    // The slots run from 0 to 63. Slot 5 was set by the accepted message; slot 1 was named only in
    // the message refused for its six items, so it must not be present.
    EXPECT_EQ(AvMannequinSlotCountForTest(), 64u);
    EXPECT_TRUE(AvMannequinInfoForTest(5).present);
    EXPECT_FALSE(AvMannequinInfoForTest(1).present);
    // This test does not call AvStartup, so it clears the mannequins alone and not the whole view
    // module.
    AvMannequinShutdown();
}

// ---- What the character views ask of the client modules ----

// The guild, party and cinematic modules' state as their messages would leave it, beside the
// character module's.
class MainCharViewServices : public MainCharViewsMessages {
protected:
    // The base class goes first because it makes m_set. The module contexts are then put straight
    // into its slots, without the modules' own registration, and the services under test are
    // filled last.
    void SetUp() override {
        MainCharViewsMessages::SetUp();
        m_set->slots[GUILD_CLI_SLOT] = GuildCliContextCreate();
        m_set->slots[PARTY_CLI_SLOT] = PartyCliContextCreate();
        m_set->slots[CI_CLI_SLOT] = CiCliContextCreate();
        MainCharViewsFillAvServices(&m_views);
    }
    // The cinematic player is cleared first: a test may have set it to the address of a plain int,
    // which must not be there when the context is destroyed. The slots are set to null before the
    // base class destroys the set, so the set holds no pointers to contexts that are already gone.
    void TearDown() override {
        CiCliGetContext()->player = nullptr;
        CiCliContextDestroy(m_set->slots[CI_CLI_SLOT]);
        PartyCliContextDestroy(m_set->slots[PARTY_CLI_SLOT]);
        GuildCliContextDestroy(m_set->slots[GUILD_CLI_SLOT]);
        m_set->slots[CI_CLI_SLOT] = m_set->slots[PARTY_CLI_SLOT] = m_set->slots[GUILD_CLI_SLOT] = nullptr;
        MainCharViewsMessages::TearDown();
    }
    AvCharServices m_views{};
};

// Indexes into the guild table. The three guilds differ in how they stand to the player: his own,
// one in the alliance and one outside it.
constexpr u32 OWN_GUILD = 2, ALLIED_GUILD = 5, OTHER_GUILD = 6;
// Seven words with distinct values at the two ends, so the cape query can tell from the first,
// 0x11, and the last, 13, that the copy is complete.
const GuildCape CAPE = {{0x11, 0x22, 0x33, 4, 5, 6, 13}};

TEST_F(MainCharViewServices, EachEntryReachesItsModuleWithItsArguments) {
    const AvCharServices& s = m_views;
    // Characters: player 3 with a record and a title, a non-player type 1.
    CharCliContext* c = CharCliGetContext();
    // Growing to 3 also makes the lower entries. Player 3 is the one that the record, title and
    // type queries ask for.
    CharCliPlayer& player = CharPlayerGrow(c, 3);
    // This 9 and the sex 1 set below are the tens and the hundreds of the 191 expected for the
    // player record: 1 + 10 * 9 + 100 * 1.
    player.sheet.words[1] = 9;
    player.sheet.words[CHAR_SHEET_APPEARANCE] =
        CharCliAppearancePack(CHAR_APPEARANCE_SEX, 1) | CharCliAppearancePack(3, 6);
    player.value = 17;
    // Two entries, so that index 1 exists; the queries reach it as type 0x20000001.
    c->m_npcs.SetCount(2, true);
    c->m_npcs[1].sheet.words[CHAR_SHEET_FLAGS] = 0x30;
    c->m_npcs[1].sheet.words[CHAR_SHEET_APPEARANCE] = CharCliAppearancePack(3, 4);
    // Guilds: the own one, one allied with a third entry, one outside.
    const u8 keys[3][16] = {{1}, {2}, {3}};
    GuildCliSetGuildPartial(OWN_GUILD, keys[0], u"Own", u"OWN", 20, CAPE, 0, 0, 0);
    GuildCliSetGuildPartial(ALLIED_GUILD, keys[1], u"Ally", u"ALY", 20, CAPE, 0, 0, 0);
    // This guild has the same cape as the other two but 1 where they have 20, and that is why the
    // cape query for it answers false.
    GuildCliSetGuildPartial(OTHER_GUILD, keys[2], u"Other", u"OTH", 1, CAPE, 0, 0, 0);
    GuildCliGetContext()->ownIndex = OWN_GUILD;
    GuildCliAllianceAdd(ALLIED_GUILD, keys[1], 0, 1);
    // The second alliance entry uses index 7, one past OTHER_GUILD, so guild 6 stays outside. The
    // two entries give the 2 expected for the allied guild.
    GuildCliAllianceAdd(OTHER_GUILD + 1, keys[2], 0, 1);
    // Set by hand on the allied guild only. Guild 6 lacks the flag and index 900 is no guild, and
    // both answer 0 members.
    GuildCliGetContext()->guilds.byIndex[ALLIED_GUILD]->flags |= GUILD_FLAG_ALLIANCE;
    // The own party: player 3 and henchman agent 50.
    PartyCliContext* party = PartyCliGetContext();
    // The party is stored under number 1, but the queries ask for party 0, which means the own
    // party. Party 9 does not exist, so even a known agent is not found in it.
    party->state.ownParty = PartyStore(party, 1, PartyNew(party, 1));
    party->state.ownParty->players.Add() = PartyPlayer{3, 0, 0};
    party->state.ownParty->henchmen.Add() = PartyHenchman{50, {}, 0, 0};
    // Its other lists: hero agent 60 of player 3 and minion agent 61.
    party->state.ownParty->heroes.Add() = PartyHero{60, 3, 1, {}, 0};
    // Minions are bare agent ids, while heroes are records. PartyCliFindPartyOther searches both
    // lists but not the henchmen, so agent 50 must not be found there.
    party->state.ownParty->minions.Add() = 61;

    struct Query {
        const char* entry;
        std::function<u32()> ask;
        u32 answer;
    };
    u32 word1 = 0, sex = 0;
    AvCharTypeInfo type{};
    u32 cape[7] = {};
    // The top digit of a type reference selects the table and the low part is the index:
    // 0x20000001 is non-player type 1, and 0x30000003 is player 3. The odd numbers, such as player
    // 0x10000000 or hand 0xFFFFFFFF, check that an index past the end is answered with 0 and not
    // used to read a table.
    const std::vector<Query> queries = {
        {"player record",
         [&] { return u32(s.CharCliGetPlayerInfo(3, &word1, &sex)) + 10 * word1 + 100 * sex; }, 191},
        {"unknown player",
         [&] { return u32(s.CharCliGetPlayerInfo(8, &word1, &sex)) + 10 * word1 + 100 * sex; }, 1},
        {"player number past the module's",
         [&] { return u32(s.CharCliGetPlayerInfo(0x10000000, &word1, &sex)); }, 0},
        {"title", [&] { return s.CharCliGetPlayerTitle(3); }, 17},
        {"no title", [&] { return s.CharCliGetPlayerTitle(4000); }, 0},
        {"type flags", [&] { return u32(s.CharCliGetTypeInfo(0x20000001, &type)) * type.flags; }, 0x30},
        {"type profession", [&] { return s.CharCliGetTypeInfo(0x20000001, &type) ? type.profession : 99; },
         4},
        {"player type sex", [&] { return s.CharCliGetTypeInfo(0x30000003, &type) ? type.sex : 99; }, 1},
        {"own guild", [&] { return u32(s.GuildCliIsOwnGuild(OWN_GUILD)); }, 1},
        {"another guild", [&] { return u32(s.GuildCliIsOwnGuild(ALLIED_GUILD)); }, 0},
        {"no guild is not the own", [&] { return u32(s.GuildCliIsOwnGuild(0)); }, 0},
        {"allied guild", [&] { return s.GuildCliAllianceMembers(ALLIED_GUILD); }, 2},
        {"guild outside the alliance", [&] { return s.GuildCliAllianceMembers(OTHER_GUILD); }, 0},
        {"unknown guild", [&] { return s.GuildCliAllianceMembers(900); }, 0},
        {"cape", [&] { return u32(s.GuildCliGetGuildCape(OWN_GUILD, cape)) + cape[0] + cape[6]; },
         1 + 0x11 + 13},
        {"cape below its progress", [&] { return u32(s.GuildCliGetGuildCape(OTHER_GUILD, cape)); }, 0},
        {"party player", [&] { return u32(s.PartyCliFindPartyPlayer(0, 3)); }, 1},
        {"player outside the party", [&] { return u32(s.PartyCliFindPartyPlayer(0, 4)); }, 0},
        {"party henchman", [&] { return u32(s.PartyCliFindPartyHenchman(0, 50)); }, 1},
        {"henchman of no party", [&] { return u32(s.PartyCliFindPartyHenchman(9, 50)); }, 0},
        {"party hero", [&] { return u32(s.PartyCliFindPartyOther(0, 60)); }, 1},
        {"party minion", [&] { return u32(s.PartyCliFindPartyOther(0, 61)); }, 1},
        {"a henchman is on no other list", [&] { return u32(s.PartyCliFindPartyOther(0, 50)); }, 0},
        {"minion of no party", [&] { return u32(s.PartyCliFindPartyOther(9, 61)); }, 0},
        {"no cinematic", [&] { return u32(s.CiCliIsPlaying()); }, 0},
        {"no held item of an agent that is gone", [&] { return s.CharCliGetAgentHeldItem(77, 0); }, 0},
        {"no third hand", [&] { return s.CharCliGetAgentHeldItem(77, 2); }, 0},
        {"hand past the view slots", [&] { return s.CharCliGetAgentHeldItem(77, 0xFFFFFFFF); }, 0},
    };
    for (const Query& q : queries) EXPECT_EQ(q.ask(), q.answer) << q.entry;
    EXPECT_EQ(std::u16string(s.GuildCliGetGuildTag(ALLIED_GUILD)), u"ALY");
    // These two entries are the modules' own functions with nothing in between, so comparing
    // addresses is enough and no call is needed.
    EXPECT_EQ(s.CharCliGetAgentName, &CharCliGetAgentName);
    EXPECT_EQ(s.MsCliGetTeamCount, &MsCliGetTeamCount);
    // A cinematic plays while the module has a player.
    int playing = 0;
    // Only whether the pointer is null matters to the query, so the address of a local stands for
    // a player. It must not be followed, and TearDown clears it.
    CiCliGetContext()->player = reinterpret_cast<CiCliPlayer*>(&playing);
    EXPECT_TRUE(s.CiCliIsPlaying());
}

// m_views starts zeroed, so null here means that the fill left the entry out. Code that uses one
// of these four has to check it before the call; an entry that gains an answer has to leave this
// list.
TEST_F(MainCharViewServices, EntriesNoModuleAnswersStayNull) {
    const AvCharServices& s = m_views;
    EXPECT_EQ(s.CharCliIsAlly, nullptr);
    EXPECT_EQ(s.CharCliHideOwnGuildTag, nullptr);
    EXPECT_EQ(s.ItemCliHasSecondModel, nullptr);
    EXPECT_EQ(s.ItemCliGetSoundClass, nullptr);
}

// ---- Character view: composite data.
// The look's word 0 is the appearance the agent's own composite is made from: the composite data
// exists only while it is non-zero, and takes the look's part and dye words with it. A player type's
// composite data is its record's appearance word; other types have none.
TEST_F(MainCharViewServices, CompositeDataIsTheLooksAppearanceOrThePlayerRecords) {
    const AvCharServices& s = m_views;
    // Two different non-zero values, so a mix-up between the agent's look and the player's record
    // would show.
    constexpr u32 APPEARANCE = 0x4120000A, PLAYER_APPEARANCE = 0x81300003;
    {
        // Message 160 kind 0 sets the appearance; message 161 sets one part with kind 14 or one
        // dye with kind 15, at the index after the agent id. Each of the five messages asks for a
        // rebuild, including the part for OTHER, which has no appearance to build from.
        AvCallRecorder recorder;
        Deliver({160, 0, AGENT, APPEARANCE});
        Deliver({161, 14, AGENT, 2, 0x002B1234});
        Deliver({161, 15, AGENT, 2, 0x77});
        Deliver({161, 14, AGENT, 4, 0x0000BEEF});
        Deliver({161, 14, OTHER, 1, 0x00001234});  // parts without an appearance
        EXPECT_EQ(recorder.Named("AvCharRebuildAppearance").size(), 5u);
    }
    AvCharCompositeData d{};
    ASSERT_TRUE(s.CharCliGetAgentCompositeData(AGENT, &d));
    EXPECT_EQ(d.creationFlags, 0u);
    EXPECT_EQ(d.appearance, APPEARANCE);
    // Only indexes 2 and 4 were sent as parts and only index 2 as a dye. The rest must read 0.
    EXPECT_EQ((std::vector<u32>(d.parts, d.parts + 5)), (std::vector<u32>{0, 0, 0x002B1234, 0, 0x0000BEEF}));
    EXPECT_EQ((std::vector<u32>(d.dyes, d.dyes + 5)), (std::vector<u32>{0, 0, 0x77, 0, 0}));
    // OTHER was sent a part but no appearance, so there is no composite data for it. The two ids
    // after it lie beyond the stored looks and have to be refused before they are used as an
    // index.
    EXPECT_FALSE(s.CharCliGetAgentCompositeData(OTHER, &d));
    EXPECT_FALSE(s.CharCliGetAgentCompositeData(AG_ID_LIMIT - 1, &d));  // past the looks
    EXPECT_FALSE(s.CharCliGetAgentCompositeData(0xFFFFFFFF, &d));
    // An appearance of 0 takes the agent's own composite away.
    {
        AvCallRecorder recorder;
        Deliver({160, 0, AGENT, 0});
    }
    // The appearance alone decides: no message took the parts and dyes back, yet the query now
    // fails.
    EXPECT_FALSE(s.CharCliGetAgentCompositeData(AGENT, &d));

    CharCliContext* c = CharCliGetContext();
    // Growing to player 3 makes entry 2 as well, with an appearance of 0. That is the row below in
    // which the entry exists but has no composite data.
    CharPlayerGrow(c, 3).sheet.words[CHAR_SHEET_APPEARANCE] = PLAYER_APPEARANCE;
    c->m_npcs.SetCount(2, true);
    c->m_npcs[1].sheet.words[CHAR_SHEET_APPEARANCE] = APPEARANCE;
    struct Query {
        u32 type;
        bool has;
        u32 appearance;
    } queries[] = {
        {0x30000003, true, PLAYER_APPEARANCE},
        {0x30000002, false, 0},  // a player entry without an appearance
        {0x30000999, false, 0},  // past the player table
        {0x20000001, false, 0},  // a non-player type's appearance is no composite data
        {0, false, 0},
    };
    for (const Query& q : queries) {
        // Set to a value no row expects, so a refused query must be seen to write 0 and not merely
        // to leave the field as it was.
        d.appearance = 0xDEAD;
        EXPECT_EQ(s.CharCliGetTypeCompositeData(q.type, &d), q.has) << std::hex << q.type;
        EXPECT_EQ(d.appearance, q.appearance) << std::hex << q.type;
        EXPECT_EQ(d.creationFlags, 0u);
    }
}

// ---- Monster composites.
// A creature's type record comes from the NPC message; its model value is the colour word that
// tints the skin, read for the agent that shows the type.
TEST_F(MainCharViewsMessages, MonsterCompositesReadTheTypeRecordAndTheAgentsColourWord) {
    CpsMonsterServices monster{};
    MainMonsterViewsFillServices(&monster);
    ASSERT_TRUE(monster.GetAgentColorWord && monster.GetTypeRecord && monster.GetAgentCompositeIds &&
                monster.GetInstanceType);
    constexpr u32 MODEL = 0x3A1, SKIN = 0x3A2, FLAGS = 0x8004;
    // Three signed bytes packed from the lowest up: 10 is 0x0A, -20 is 0xEC and 5 is 0x05, which
    // gives 0x05EC0A. The cast to u8 keeps the sign of -20 from filling the bytes above it.
    constexpr u32 COLOUR = 10 | u32(u8(i8(-20))) << 8 | 5 << 16;
    // index, model file, skin file, model value, appearance, flags, u8, u8 level, name (in place)
    const auto npc = [](u32 index, u32 model, u32 colour) {
        u32 w[16] = {86, index, model, SKIN, colour, 0x64000000, FLAGS, 0, 5, 0x0101};
        EXPECT_EQ(1, CharMsgOnPlayer(nullptr, nullptr, w));
    };
    // Type 1 carries the colour word and type 2 has 0 there, so the colour table below can tell a
    // plain creature from one that is tinted.
    npc(1, MODEL, COLOUR);
    npc(2, MODEL + 1, 0);
    // Character agents without views: only the records the queries read.
    const CharServices none{};
    // With every entry null the module has no view function to call when the agents below are
    // created.
    CharSetServices(&none);
    constexpr u32 MONSTER = 50, PLAIN = 51, NOT_A_CHARACTER = 52, GONE = 53;
    // Unlike MakeAgent, this leaves the type at the default of AgCreate, and typeData names the
    // creature type that the colour is looked up through.
    for (const auto& [id, ref] : {std::pair{MONSTER, 0x20000001u}, std::pair{PLAIN, 0x20000002u}}) {
        AgCreate c;
        c.id = id;
        c.typeData = ref;
        EXPECT_EQ(1, AgHandle(c.Words()));
    }
    MakeAgent(NOT_A_CHARACTER);
    AgAdvanceTime(0);

    // Only an agent that exists, is a character and shows a type with a colour word gets one.
    // Agent 52 exists but is no character, 53 was not created, and 0 is asked for as well; each
    // must answer 0.
    const struct {
        u32 agent, colour;
    } colours[] = {{MONSTER, COLOUR}, {PLAIN, 0}, {NOT_A_CHARACTER, 0}, {GONE, 0}, {0, 0}};
    for (const auto& c : colours) EXPECT_EQ(monster.GetAgentColorWord(c.agent), c.colour) << c.agent;

    u32 model = 0, skin = 0, flags = 0;
    EXPECT_TRUE(monster.GetTypeRecord(0x20000001, &model, &skin, &flags));
    EXPECT_EQ((std::array<u32, 3>{model, skin, flags}), (std::array<u32, 3>{MODEL, SKIN, FLAGS}));
    EXPECT_FALSE(monster.GetTypeRecord(0x20000003, &model, &skin, &flags));  // past the table
    // The successful query above left MODEL in this variable, so 0 shows that a refused query
    // clears its output.
    EXPECT_EQ(model, 0u);
}

// The views may draw before the preferences are read: the flag then reads 0 instead of a failed check.
TEST_F(MainCharViewServices, TheFlagPreferenceWaitsForTheLoadedValues) {
    PrResetForTest();
    // After the reset the values do not count as loaded, and the entry has to answer 0 without
    // asking the preferences for the flag.
    EXPECT_EQ(m_views.PrGetFlag(82), 0);
    // Loading is imitated by writing the module's global state directly, so no preference file is
    // needed. The same flag, 82, then reads 1.
    g_pr.loaded = true;
    g_pr.flags[82] = 1;
    EXPECT_EQ(m_views.PrGetFlag(82), 1);
    // PR_FLAG_COUNT is the first number past the flags. It must give 0 even with the values
    // loaded.
    EXPECT_EQ(m_views.PrGetFlag(PR_FLAG_COUNT), 0);
    // g_pr is global, so the made-up values are cleared before another test can read them.
    PrResetForTest();
}

// A plain test without the fixture: it compares addresses and calls neither entry, so it needs no
// property set, device or agents.
TEST(MainCharViewsSelection, TheSelectionEntriesReachTheViewsSelection) {
    const CharServices s = Filled();
    EXPECT_EQ(s.AvGetSelectedAgent, &AvGetSelectedAgent);
    EXPECT_EQ(s.AvSetSelectedAgent, &AvSetSelectedAgent);
}

}  // namespace
