// The gadget module against the local test peer's game server on 127.0.0.1: gadget types, records
// and their views, the dialog text, the map props and the team tint, with recording services.
#include <optional>
#include <set>
#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Gadget/GdCliApi.h"
#include "Client/Gadget/GdCliInternal.h"
#include "Client/Gadget/GdMsgLayouts.h"
#include "Engine/AgentView/AvGadget.h"
#include "Text/ConstColor.h"

namespace {

using Calls = std::vector<std::string>;

// What the views, props, compositor and texture were asked, one line per call.
Calls g_calls;
std::set<u32> g_teams;
u32 g_party = 0, g_colour = 0;
const void* g_emblem = nullptr;
// Holds the callback that MapPropSetTeamSource received last, so the tint test can call it
// directly. A prop message for team 0 leaves it null.
GdTeamTintProc g_tint = nullptr;

std::string Line(const char* name, std::initializer_list<u32> args) {
    std::string s = name;
    for (u32 a : args) s += " " + std::to_string(a);
    return s;
}

// Compares addresses, not colour values. A pointer that matches none of the records 0 to 7 becomes
// 99, which stands out in the recorded line.
u32 ColourIndexOf(const ConstColorRecord* record) {
    for (u32 i = 0; i <= 7; ++i)
        if (ConstColorGet(i) == record) return i;
    return 99;
}

// The lambdas capture nothing: whatever they record or answer lives in the globals above, so a
// test can change the answers while the services stay set.
GdServices Fakes() {
    GdServices s{};
    s.MapPropPlaySequence = [](u32 k, u32 q, u32 f) { g_calls.push_back(Line("play", {k, q, f})); };
    s.MapPropSetTint = [](u32 k, const ConstColorRecord* c) { g_calls.push_back(Line("tint", {k, ColourIndexOf(c)})); };
    s.MapPropResetTint = [](u32 k, u32 ch) { g_calls.push_back(Line("reset tint", {k, ch})); };
    s.MapPropSetTeamSource = [](u32 k, u32 t, GdTeamTintProc cb) {
        g_tint = cb;
        g_calls.push_back(Line(cb ? "team source" : "no team source", {k, t}));
    };
    s.MapPropSetPathFlag = [](u32 k, u32 l, u32 set) { g_calls.push_back(Line("path flag", {k, l, set})); };
    s.MapPropSetState = [](u32 k, u32 v) { g_calls.push_back(Line("prop state", {k, v})); };
    s.AvGadgetCreate = [](u32 a, u32 t) { g_calls.push_back(Line("create", {a, t})); };
    s.AvGadgetDestroy = [](u32 a) { g_calls.push_back(Line("destroy", {a})); };
    s.AvGadgetLaunch = [](u32 a) { g_calls.push_back(Line("launch", {a})); };
    s.AvGadgetActivate = [](u32 a, u32 f) { g_calls.push_back(Line("activate", {a, f})); };
    s.AvGadgetDeactivate = [](u32 a, u32 f) { g_calls.push_back(Line("deactivate", {a, f})); };
    s.AvGadgetSetColour = [](u32 a, u32 c) { g_calls.push_back(Line("colour", {a, c})); };
    s.AvGadgetSetTeam = [](u32 a, u32 t) { g_calls.push_back(Line("team", {a, t})); };
    s.AvGadgetSetHighlight = [](u32 a, u32 on) { g_calls.push_back(Line("highlight", {a, on})); };
    // The second number is 1 only when the very pointer in g_emblem arrives here; any other
    // pointer is recorded as 0.
    s.CompositeApplyEmblem = [](void*, u32 z, const void* e, u32 c) {
        g_calls.push_back(Line("emblem", {z, e == g_emblem, c}));
    };
    s.GrTextureAdjustColor = [](void*, const ConstColorRecord* c) { g_calls.push_back(Line("adjust", {ColourIndexOf(c)})); };
    s.MsCliIsTeamKnown = [](u32 t) { return g_teams.count(t) != 0; };
    // The party number is built from both arguments, so the tint test can tell which team and
    // position were asked for: team 5 at position 0 gives 50.
    s.MsCliGetTeamParty = [](u32 t, u32 i) { return t * 10 + i; };
    s.MsCliGetPartyColor = [](u32 p) {
        g_party = p;
        return g_colour;
    };
    // The emblem is answered only for the party whose colour was asked for last, so a mix-up of
    // parties shows as a missing emblem.
    s.MsCliGetPartyGuildEmblem = [](u32 p) { return p == g_party ? g_emblem : nullptr; };
    return s;
}

// Owns copies of what a frame message pointed to, so a test can compare them after the message was
// handled. The optional keeps a null text apart from an empty one.
struct HeardText {
    u32 code;
    std::vector<u32> words;
    std::optional<std::u16string> text;
};
std::vector<HeardText> g_texts;

std::optional<std::u16string> Opt(const char16_t* t) { return t ? std::optional<std::u16string>(t) : std::nullopt; }

// The value is only an address, and the message code decides which struct lies there. Codes below
// FRAME_MSG_USER go to the default procedure and are not recorded.
u32 TextListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    if (msg->code == UI_MSG_GADGET_TEXT) {
        auto* m = reinterpret_cast<const GdCliTextMsg*>(value);
        g_texts.push_back({msg->code, {m->zero, m->value}, Opt(m->text)});
    } else if (msg->code == UI_MSG_AGENT_DIALOG_TEXT) {
        auto* m = reinterpret_cast<const CharCliDialogTextMsg*>(value);
        g_texts.push_back({msg->code, {m->source, m->agent}, Opt(m->text)});
    } else if (msg->code == UI_MSG_NPC_INTERACT) {
        auto* m = reinterpret_cast<const CharCliNpcInteractMsg*>(value);
        g_texts.push_back({msg->code, {m->a, m->b, m->c}, Opt(m->text)});
    }
    return 0;
}

constexpr char16_t kValid[] = {0x105, 0};

class GdCliTest : public charpeer::CharPeerTest {
protected:
    // The globals outlive a single test, so leftovers go first. The slot, the messages and the
    // services are in place before the base fixture starts.
    void SetUp() override {
        g_calls.clear();
        g_texts.clear();
        g_teams.clear();
        g_tint = nullptr;
        g_emblem = nullptr;
        g_colour = 0;
        GdCliRegisterSlot();
        GdMsgRegister();
        const GdServices services = Fakes();
        GdSetServices(&services);
        charpeer::CharPeerTest::SetUp();
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, TextListener, 0, nullptr);
            for (u32 code : {UI_MSG_GADGET_TEXT, UI_MSG_AGENT_DIALOG_TEXT, UI_MSG_NPC_INTERACT}) FrameSubscribe(f, code);
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
        });
    }
    // Runs against the order of SetUp: the base fixture stops first, then the messages and
    // services go. Clearing the services also drops the mixed set that the real-view test
    // installs.
    void TearDown() override {
        charpeer::CharPeerTest::TearDown();
        GdMsgUnregister();
        GdSetServices(nullptr);
    }
    // A gadget agent of the type index (agent type 2), or an agent of another type.
    void Agent(u32 id, u32 typeIndex, u32 type = 2) {
        AgCreate a;
        a.id = id;
        a.type = type;
        a.typeData = typeIndex;
        // Each id gets its own position, 50 apart: agent 7 stands at 1350, well inside the world
        // bounds from SetUp.
        a.x = 1000.0f + 50.0f * id;
        const std::vector<u32> words = a.Words();
        DeliverSlots(std::vector<uptr>(words.begin(), words.end()));
        InTask([] { AgAdvanceTime(0); });
    }
    // The fixed values come back in the stored type as modelFileId 0x1234 and scale 100. The name
    // travels as an address in its slot.
    void Type(u32 index, u32 flags, const char16_t* name) { Deliver({264, index, 0x1234, flags, 100, uptr(name)}); }
    // Empties the record as it hands it over, so each expectation covers only the calls since the
    // previous take.
    Calls TakeCalls() {
        Calls c = g_calls;
        g_calls.clear();
        return c;
    }
    // 0xDEAD stands for an agent without a record, which keeps that case apart from a gadget whose
    // state is 0.
    u32 State(u32 agent) {
        return Read<u32>([agent] {
            u32 type = 0;
            void* record = nullptr;
            AgGetAgentTypeData(agent, &type, &record);
            return record ? static_cast<GdGadgetRecord*>(record)->stateFlags : 0xDEADu;
        });
    }
    std::u16string NameOf(u32 agent) {
        return Read<std::u16string>([agent] {
            const char16_t* n = GdCliGetGadgetName(agent);
            return n ? std::u16string(n) : std::u16string(u"(null)");
        });
    }
};

// The table's words, by hand from the field list of each message.
TEST(GdMsgLayouts, MatchTheFieldLists) {
    // The rows follow the order of kServer, not the message codes, so 270 comes last. The loop
    // compares by position, and a reordered table needs reordered rows.
    const std::vector<std::vector<u32>> expected = {
        {264, 0x10, 0x404, 0x404, 0x104, 0x2017}, {265, 0x10},          {266, 0x404, 0x7A17},
        {267, 0x104, 0x7A17, 0x404, 0x204},       {268, 0x7A17},        {269, 0x404},
        {271, 0x204, 0x104, 0x404},               {272, 0x204, 0x104},  {273, 0x204, 0x404},
        {274, 0x204, 0x404, 0x404},               {275, 0x404, 0x104},  {276, 0x404, 0x2017},
        {277, 0x404, 0x404},                      {278, 0x404, 0x404},  {270, 0x404},
    };
    ASSERT_EQ(expected.size(), gdmsg::SERVER_COUNT);
    for (u32 i = 0; i < gdmsg::SERVER_COUNT; ++i) {
        const MsgSendEntry& e = gdmsg::kServer[i];
        EXPECT_EQ(expected[i], std::vector<u32>(e.layout, e.layout + e.wordCount)) << i;
    }
}

TEST_F(GdCliTest, DialogPiecesMakeOneTextForTheAgent) {
    const char16_t a[] = {0x105, 2, 0}, b[] = {0x106, 0};
    Deliver({268, uptr(a)});
    Deliver({268, uptr(b)});
    // The pieces join without the first one's terminator: {0x105, 2} and {0x106} become {0x105, 2,
    // 0x106}. Delivering the text also empties the store.
    Deliver({269, 7});
    Deliver({269, 8});  // nothing accumulated: a null text
    ASSERT_EQ(2u, g_texts.size());
    EXPECT_EQ((std::vector<u32>{0, 7}), g_texts[0].words);
    EXPECT_EQ(std::u16string({0x105, 2, 0x106}), g_texts[0].text);
    EXPECT_EQ((std::vector<u32>{0, 8}), g_texts[1].words);
    EXPECT_EQ(std::nullopt, g_texts[1].text);
}

TEST_F(GdCliTest, TextsAndNoticesPassTheGate) {
    LogCapture log;
    Deliver({266, 5, uptr(kValid)});
    Deliver({266, 6, uptr(u"bad")});
    Deliver({267, 1, uptr(kValid), 2, 3});
    Deliver({268, uptr(u"bad")});
    Deliver({269, 4});
    // Five messages give four texts, because 268 only adds to the stored dialog. The rejected text
    // for gadget 6 is still announced, as null, and the rejected dialog piece leaves 269 nothing
    // to deliver.
    ASSERT_EQ(4u, g_texts.size());
    EXPECT_EQ((std::vector<u32>{0, 5}), g_texts[0].words);
    EXPECT_EQ(std::u16string(kValid), g_texts[0].text);
    EXPECT_EQ(std::nullopt, g_texts[1].text);
    EXPECT_EQ(UI_MSG_NPC_INTERACT, g_texts[2].code);
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), g_texts[2].words);
    EXPECT_EQ(std::u16string(kValid), g_texts[2].text);
    EXPECT_EQ(std::nullopt, g_texts[3].text);
    EXPECT_NE(std::u16string::npos, log.All().find(u"2 Invalid coded string received from server"));
}

TEST_F(GdCliTest, GadgetsGetViewsUnlessTheirTypeIsViewless) {
    Type(1, 0, u"Lever");
    Type(2, 0, u"Chest");
    // The mark applies to a type that is already defined. Its gadgets still get a record, as the
    // state reads on agent 8 show, but no view.
    Deliver({265, 2});
    Agent(7, 1);
    Agent(8, 2);
    Agent(9, 0, 3);  // a plain agent: no record
    EXPECT_EQ((Calls{"create 7 1"}), TakeCalls());
    // Message 277 is refused for a team the mission does not know, so team 3 must be known before
    // the loop sends it.
    g_teams = {3};
    for (u32 agent : {7u, 8u}) {
        Deliver({270, agent});
        Deliver({275, agent, 4});
        Deliver({277, agent, 3});
        Deliver({278, agent, 0x21});
    }
    Deliver({270, 9});
    // 0x21 is 33: bit 0 activates the view and bit 5 switches the highlight on. Agent 8 received
    // the same messages and adds no line, and neither does agent 9.
    EXPECT_EQ((Calls{"launch 7", "colour 7 4", "team 7 3", "activate 7 33", "highlight 7 1"}), TakeCalls());
    EXPECT_EQ(0x21u, State(8));
    Deliver({270, 8});
    EXPECT_EQ(0x20u, State(8));  // launch clears the active bit without a view too
    EXPECT_TRUE(TakeCalls().empty());
    DeliverSlots({34, 7});
    DeliverSlots({34, 8});
    InTask([] { AgAdvanceTime(0); });
    EXPECT_EQ((Calls{"destroy 7"}), TakeCalls());
}

TEST_F(GdCliTest, StateChangesActivateAndHighlightOnlyWhenBit5Changes) {
    Type(3, 0, u"Catapult");
    Agent(8, 3);
    TakeCalls();
    Deliver({278, 8, 0x21});
    Deliver({278, 8, 0x01});
    Deliver({278, 8, 0x00});
    // From 0x21 to 0x01 bit 0 stays set, so the view is activated again with the new flags, and
    // bit 5 drops, so the highlight goes off. From 0x01 to 0x00 only bit 0 changes: a deactivate
    // with no highlight call.
    EXPECT_EQ((Calls{"activate 8 33", "highlight 8 1", "activate 8 1", "highlight 8 0", "deactivate 8 0"}),
              TakeCalls());
}

TEST_F(GdCliTest, NamesFallBackToTheTypeOnlyWhileTheGadgetHasNone) {
    Type(1, 0, u"Lever");
    Agent(7, 1);
    EXPECT_EQ(u"Lever", NameOf(7));
    Deliver({276, 7, uptr(u"Old Lever")});
    // An empty name does not erase the gadget's own name, so the type's name stays hidden behind
    // it.
    Deliver({276, 7, uptr(u"")});
    EXPECT_EQ(u"Old Lever", NameOf(7));
    Type(1, 0, u"");  // an empty type name keeps the earlier one
    Type(1, 0, u"Switch");
    EXPECT_EQ(u"Old Lever", NameOf(7));
    // A new gadget without a name of its own shows that the type was renamed, which agent 7 cannot
    // show.
    Agent(10, 1);
    EXPECT_EQ(u"Switch", NameOf(10));
    const GdGadgetType t = Read<GdGadgetType>([] { return *GdCliGetGadgetType(1); });
    EXPECT_EQ((std::vector<u32>{0x1234, 0, 100}), (std::vector<u32>{t.modelFileId, t.typeFlags, t.scale}));
}

TEST_F(GdCliTest, AGadgetOfAnUnknownTypeGetsAViewlessRecordAndEmptyAnswers) {
    LogCapture log;
    Type(1, 0, u"Lever");
    Agent(11, 40);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_NE(std::u16string::npos, log.All().find(u"2 Gadget 11 of unknown type 40 gets no view"));
    EXPECT_EQ(u"", NameOf(11));
    // An index without a type still yields a pointer that can be read; it leads to an empty type,
    // not to null.
    const GdGadgetType t = Read<GdGadgetType>([] { return *GdCliGetGadgetType(40); });
    EXPECT_EQ(nullptr, t.name);
    EXPECT_EQ(0u, t.modelFileId);
    Deliver({278, 11, 1});
    EXPECT_EQ(1u, State(11));
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(GdCliTest, PropMessagesReachTheMapProps) {
    Deliver({274, 6, 0x4, 0x5});
    Deliver({271, 6, 13, 3});
    Deliver({271, 6, 0, 2});
    Deliver({272, 6, 0});
    Deliver({272, 6, 3});
    Deliver({272, 6, 8});  // no such colour: nothing
    Deliver({273, 6, 0});
    // In message 274 the last word selects the bits and the one before gives their values. 0x5
    // selects bits 0 and 2; in 0x4 bit 0 is clear, giving path flag 0 and state 1, and bit 2 is
    // set, giving path flag 1 and state 2. Colour 0 resets both tint channels, and team 0 removes
    // the team source.
    EXPECT_EQ((Calls{"path flag 6 0 0", "prop state 6 1", "path flag 6 2 1", "prop state 6 2", "play 6 1858019780 7",
                     "play 6 0 4", "reset tint 6 1", "reset tint 6 2", "tint 6 3", "no team source 6 0"}),
              TakeCalls());
}

TEST_F(GdCliTest, TheTeamTintUsesTheEmblemOrTheTeamColour) {
    Deliver({273, 6, 5});
    ASSERT_NE(nullptr, g_tint);
    TakeCalls();
    static const int emblem = 0;
    // Team 5 is known and team 6 is not, so the last of the four tint calls below must do nothing.
    g_teams = {5};
    g_colour = 4;
    g_emblem = &emblem;
    InTask([] {
        g_tint(nullptr, 5, 1);
        g_tint(nullptr, 5, 0);
        g_emblem = nullptr;
        g_tint(nullptr, 5, 1);
        g_tint(nullptr, 6, 1);  // a team that has left the mission
    });
    // The emblem is applied only when the last argument is 1 and the party has one. With 0, or
    // without an emblem, the texture is adjusted to the party colour instead.
    EXPECT_EQ((Calls{"emblem 0 1 4", "adjust 4", "adjust 4"}), TakeCalls());
    // 50 is the party at position 0 of team 5. Had the call for team 6 asked for a colour, this
    // would read 60.
    EXPECT_EQ(50u, g_party);
}

// The state message reaching a real gadget view: bit 5 is the busy (inactive) view.
TEST_F(GdCliTest, Message278TogglingBit5MakesTheViewBusyAndClearsItsStyles) {
    // Only the view calls are replaced by the real functions; the prop, team and texture services
    // keep their fakes.
    GdServices s = Fakes();
    s.AvGadgetCreate = AvCreateGadgetView;
    s.AvGadgetDestroy = AvDestroyGadgetView;
    s.AvGadgetLaunch = AvGadgetLaunch;
    s.AvGadgetActivate = AvGadgetActivate;
    s.AvGadgetDeactivate = AvGadgetDeactivate;
    s.AvGadgetSetColour = AvGadgetSetVariant;
    s.AvGadgetSetTeam = AvGadgetSetOwner;
    s.AvGadgetSetHighlight = AvGadgetSetBusy;
    GdSetServices(&s);
    InTask([] { AvStartup(); });
    Type(3, 0x2, u"Catapult");
    Agent(8, 3);
    // Limits the comparison to the four flags this test is about, so other view flags cannot
    // disturb it.
    constexpr u32 SHOWN = AV_VIEW_FLAG_TARGET | AV_VIEW_FLAG_SECONDARY | AV_GADGET_FLAG_INACTIVE | AV_GADGET_FLAG_OPEN;
    auto flags = [this] {
        return SHOWN & Read<u32>([] {
                   CAgentView* v = AvGetGadgetView(8);
                   return v ? v->Flags() : 0u;
               });
    };
    InTask([] {
        if (CAgentView* v = AvGetGadgetView(8)) {
            v->SetTarget(true);
            v->SetSecondary(true);
        }
    });
    EXPECT_EQ(AV_VIEW_FLAG_TARGET | AV_VIEW_FLAG_SECONDARY, flags());
    Deliver({278, 8, 0x21});
    // Bit 5 makes the view inactive and bit 0 opens it. Going inactive also clears the target and
    // secondary styles set above.
    EXPECT_EQ(AV_GADGET_FLAG_INACTIVE | AV_GADGET_FLAG_OPEN, flags());
    Deliver({278, 8, 0x00});
    // State 0 takes back both gadget flags, but the cleared styles do not return.
    EXPECT_EQ(0u, flags());
    InTask([] { AvShutdown(); });
}

// One message as raw slots, code first. The slots are pointer-sized because a text field holds an
// address.
struct RefusedCase {
    std::vector<uptr> refused;
};

class GdCliRefusalTest : public GdCliTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(GdCliRefusalTest, IsRefusedWithNothingApplied) {
    Type(1, 0, u"Lever");
    Agent(7, 1);
    TakeCalls();
    // Makes team 5 known, so the case that sends team 6 is refused for its team while its agent 7
    // exists.
    g_teams = {5};
    ASSERT_TRUE(server.SendSlots(GetParam().refused.data(), u32(GetParam().refused.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_TRUE(TakeCalls().empty());
    // The table still ends at type 1, so it counts indexes 0 and 1. A refused index of 65536 must
    // not have grown it.
    EXPECT_EQ(2u, Read<u32>([] { return GdCliGetContext()->types.Count(); }));
}

// 65536 is the first index that no longer fits in 16 bits. Sequence 17 is refused, while the prop
// test above plays 13.
INSTANTIATE_TEST_SUITE_P(GdCliRefusals, GdCliRefusalTest,
                         testing::Values(RefusedCase{{264, 65536, 1, 0, 100, uptr(u"x")}},
                                         RefusedCase{{265, 65536}},
                                         RefusedCase{{271, 6, 17, 0}},
                                         RefusedCase{{277, 7, 6}}));

}  // namespace
