// Gadget views: creation from the type's model file, opening and closing with the dropped items,
// launches with their projectile and impact, queries, drawing distance, team looks and the interface
// rows.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelInstance.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstWorld.h"

namespace {

// SetUp writes this file once, with the open sequence at index 0 and the closed one at index 1.
// TYPE_PLAIN and TYPE_LARGE both name it, so they differ in flags and scale alone.
constexpr u32 MODEL_FILE = 3100;
constexpr u32 GADGET = 40;
// TYPE_NO_MODEL is in the type table with model file id 0, while TYPE_UNKNOWN is left out of it so
// that the type lookup itself fails.
constexpr u32 TYPE_PLAIN = 1, TYPE_LARGE = 2, TYPE_NO_MODEL = 3, TYPE_UNKNOWN = 99;
// TEAM_EMPTY has no entry in teamMember, so asking for its member 0 gives 0, which stands for no
// member.
constexpr u32 TEAM = 7, TEAM_EMPTY = 8, PARTY = 3, PARTY_COLOUR = 4;

// The tables behind the service callbacks. They are read at each call, so a test may add types
// after SetUp, as the query test does with 10 and 11.
struct GadgetWorld {
    std::map<u32, AvGadgetType> types;
    std::map<u32, u32> teamMember;  // team -> party
};
// The service lambdas capture nothing, so they reach the running test's tables through this
// pointer. They use it unchecked: it has to be set for as long as the services are installed.
GadgetWorld* g_world = nullptr;
// What PARTY's emblem lookup gives; null means no emblem. A test that sets it has to put it back
// to null, as TearDown does not.
const u32* g_cape = nullptr;

// A model file of one triangle with the given sequences (one second each).
std::vector<u8> ModelFile(const std::vector<u32>& sequences) {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    d.meshes.assign(1, MdlTestMesh{});
    MdlTestAnim a;
    a.bounds = {0};
    // The given ids have to be the whole list: the tests compare sequence indices, so an entry
    // left from the default would shift them.
    a.sequences.clear();
    for (u32 id : sequences) a.sequences.push_back({0, id, 0, AV_TEST_TICKS_PER_SECOND, 0, 0});
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

// A sequence of a bare model: its id and the events it carries.
struct Seq {
    // Each event is a number and a time in seconds from the start of the sequence. In these tests
    // number 1 is the one that releases drops or fires a launch; 2 and 3 serve as events that do
    // neither.
    u32 id;
    std::vector<ModelSeqVariable> events;
};

// Runs the real gadget module over a scratch archive and made-up services. Tests make an agent
// with its view through Gadget(), may swap in a hand-built model from Bare(), then call the
// interface and step time with Frame(). Results are read from the view's flags, the playing
// sequence, the log and the module's live counts.
class AvGadgetTest : public AvCharViewFixture {
protected:
    AvGadgetTest() : m_dir("avgadget") {}
    void SetUp() override {
        // The variable has to be set before the reload, which is what makes the platform settings
        // follow the test's own folder.
        setenv("QZ_HOME", m_dir.path.c_str(), 1);
        PlatConfigReload();
        // The default archive is set while no property set is current.
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
        AvCharViewFixture::SetUp();
        WriteFile(MODEL_FILE, ModelFile({AV_GADGET_SEQ_OPEN, AV_GADGET_SEQ_CLOSED}));
        // The fields are model file, type flags and scale in percent: 150 becomes a model scale of
        // 1.5. The flags are what AvGadgetGetKind answers.
        m_world.types[TYPE_PLAIN] = {MODEL_FILE, 0x2, 100};
        m_world.types[TYPE_LARGE] = {MODEL_FILE, 0x4, 150};
        m_world.types[TYPE_NO_MODEL] = {0, 0x2, 100};
        m_world.teamMember[TEAM] = PARTY;
        g_world = &m_world;
        AvGadgetServices s{};
        s.GdCliGetGadgetType = [](u32 index, AvGadgetType* out) {
            auto it = g_world->types.find(index);
            // An unknown type leaves the output untouched and reports false, so the caller has to
            // go by the result.
            if (it == g_world->types.end()) return false;
            *out = it->second;
            return true;
        };
        s.GdCliGetGadgetName = [](u32) { return AvCharTestName(); };
        s.MsCliGetTeamMember = [](u32 team, u32 n) {
            auto it = g_world->teamMember.find(team);
            // Each team has one member at most, at index 0; any other index, or a team not in the
            // table, gives 0.
            return n == 0 && it != g_world->teamMember.end() ? it->second : 0u;
        };
        s.MsCliGetAgentTeamColor = [](u32 party) { return party == PARTY ? PARTY_COLOUR : 0u; };
        s.MsCliGetAgentTeamGuildEmblem = [](u32 party) { return party == PARTY ? g_cape : nullptr; };
        AvGadgetSetServices(&s);
        AvTriggerClockReset();
    }
    // Order matters here: models first, then the view module, the texture cache and the model
    // module, and only then the base fixture with the device. The services are withdrawn before
    // g_world is cleared, since the callbacks follow that pointer, and the default archive is
    // unset before its handle closes.
    void TearDown() override {
        // The models and their file records go before the graphics device does.
        for (HModel m : m_models) HandleClose(m);
        m_models.clear();
        AvShutdown();
        CompositeTextureCacheClear();
        ModelShutdown();
        AvCharViewFixture::TearDown();
        AvGadgetSetServices(nullptr);
        g_world = nullptr;
        FileSetDefaultArchive(nullptr);
        // TearDown also runs when an assertion in SetUp failed, so the archive may be null here.
        if (m_archive) HandleClose(m_archive);
    }
    // The bloated stream is read at once by a model's creation; a preload wants it to be loaded
    // first, which stream 0 needs not.
    void WriteFile(u32 id, const std::vector<u8>& bytes, u32 stream = MDL_STREAM_BLOATED_MODEL) {
        HFile w = FileOpenArchiveId(m_archive, id, stream, FILE_WRITE, nullptr);
        // A failed assertion returns from this helper, not from the test that called it.
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
    }
    // The agent and its gadget view through the interface.
    CGadgetAgentView* Gadget(u32 type, u32 id = GADGET, float x = 100, float y = 100) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper has to
        // return one. The view stays the module's own: the pointer is good until the view is
        // destroyed, replaced or shut down.
        EXPECT_EQ(Create(c), 1);
        AvCreateGadgetView(id, type);
        auto* v = static_cast<CGadgetAgentView*>(AvGetGadgetView(id));
        EXPECT_NE(v, nullptr);
        return v;
    }
    // A bare model with the sequences in order; the view takes it in place of its own.
    HModel Bare(const std::vector<Seq>& sequences) {
        CModelAnim* anim = ModelAnimCreate(u"anim");
        CModelData* data = ModelDataCreate(u"data");
        m_events.emplace_back();
        // The sequences point into these event lists without owning them, so the lists are kept in
        // the fixture. When m_events grows for a later model, the inner vectors are moved and
        // their buffers stay where they are, so the stored pointers hold.
        std::vector<std::vector<ModelSeqVariable>>& keep = m_events.back();
        keep.reserve(sequences.size());
        for (const Seq& s : sequences) {
            keep.push_back(s.events);
            // The last two fields are the event count and the address of the first event. Indices
            // follow the order of the argument, which is what Playing() is compared with.
            anim->sequences.push_back(
                {s.id, 0, 0, AV_TEST_TICKS_PER_SECOND, 0, 0, u32(keep.back().size()), keep.back().data()});
        }
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, data, 0, origin);
        HModel h = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        m_models.push_back(h);
        return h;
    }
    // Gives the index in the model's sequence list, not the sequence id. The view must have a
    // model.
    static i32 Playing(const CAgentView* v) { return ModelFromHandle(v->Model())->current.sequence; }
    // The low three bits of the current sequence's flags, so 7 means all three blend bits are set.
    static u32 Blend(const CAgentView* v) { return ModelFromHandle(v->Model())->current.flags & 7u; }
    // One frame of the module.
    void Frame(float dt) { AvUpdate(dt); }

    OsTestFolder m_dir;
    HArchive m_archive = nullptr;
    GadgetWorld m_world;
    std::vector<HModel> m_models;
    // One entry for each Bare() model, holding one event list per sequence. Members are destroyed
    // after TearDown, so the lists outlast the models that point into them.
    std::vector<std::vector<std::vector<ModelSeqVariable>>> m_events;
};

TEST_F(AvGadgetTest, CreationTakesTheTypesModelScaleAndClosedSequence) {
    struct Case {
        u32 type;
        float scale;
        u32 kind;
    } cases[] = {{TYPE_PLAIN, 1.0f, 0x2}, {TYPE_LARGE, 1.5f, 0x4}};
    // Each case takes a new agent id, since the agents and views of earlier cases are still there.
    u32 id = GADGET;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CGadgetAgentView* v = Gadget(c.type, ++id);
        ASSERT_NE(v->Model(), nullptr);
        EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(id));
        EXPECT_FLOAT_EQ(c.scale, ModelGetScale(v->Model()));
        // The model file lists open at 0 and closed at 1, so a new gadget starts closed without
        // any request.
        EXPECT_EQ(1, Playing(v)) << "the closed sequence";
        EXPECT_EQ(7u, Blend(v));
        EXPECT_EQ(0u, v->Flags() & (AV_GADGET_FLAG_OPEN | AV_GADGET_FLAG_CLEARED));
        EXPECT_EQ(c.kind, AvGadgetGetKind(id));
        AvLabel main{}, second{};
        v->GetLabel(&main, &second);
        EXPECT_EQ(AvCharTestName(), main.text);
        EXPECT_EQ(0xFFFFFF00u, main.colour);
        EXPECT_EQ(0xC0FFFF00u, main.dimColour);
        EXPECT_EQ(nullptr, second.text);
    }
}

TEST_F(AvGadgetTest, ATypeWithoutModelFileOrAnUnknownTypeHasNoModelAndDrawsNothing) {
    Camera(0, 0, 0);
    u32 id = GADGET;
    for (u32 type : {TYPE_NO_MODEL, TYPE_UNKNOWN}) {
        SCOPED_TRACE(type);
        CGadgetAgentView* v = Gadget(type, ++id);
        EXPECT_EQ(nullptr, v->Model());
        Array<HGrModel> list(4);
        EXPECT_FALSE(v->Draw(false, 0.1f, &list));
        EXPECT_EQ(0u, list.Count());
        // Requests on it are harmless.
        AvGadgetActivate(id, 0);
        AvGadgetDeactivate(id, 0);
        AvGadgetLaunch(id);
        AvGadgetSetVariant(id, 3);
        AvGadgetSetOwner(id, TEAM);
        Frame(0.1f);
    }
    // The loop ends on TYPE_UNKNOWN, so id now names that gadget. TYPE_NO_MODEL would answer 0x2,
    // because its table entry exists.
    EXPECT_EQ(0u, AvGadgetGetKind(id)) << "the unknown type's flags";
}

TEST_F(AvGadgetTest, DrawnUpTo5000FromTheCamera) {
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    v->SetPositionForTest(100, 100, 0);
    struct Case {
        float distance;
        bool drawn;
    } cases[] = {{100, true}, {4990, true}, {5000, false}, {7000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The camera moves along x alone, so the distance is exact: for 4990 it stands at x =
        // -4890 and the gadget at 100. The limit itself, 5000, is already too far.
        Camera(100 - c.distance, 100, 0);
        Array<HGrModel> list(4);
        EXPECT_EQ(c.drawn, v->Draw(false, 0.1f, &list));
        EXPECT_EQ(c.drawn ? 1u : 0u, list.Count());
    }
    // Back at distance 100, well within range, so the refusal comes from the hidden argument and
    // not from the distance.
    Camera(0, 100, 0);
    Array<HGrModel> list(4);
    EXPECT_FALSE(v->Draw(true, 0.1f, &list)) << "hidden";
    EXPECT_NE(0u, v->Flags() & AV_VIEW_FLAG_MODEL_READY);
}

TEST_F(AvGadgetTest, QueriesNeedTheViewTypeATypeFlagAndAnActiveGadget) {
    // Neither type has a model file, so an answer from type 11 shows that queries do not depend on
    // a model. Type 10 carries flag 0x1 alone and is refused; 0x2, 0x4 or both are accepted.
    m_world.types[10] = {0, 0x1, 100};
    m_world.types[11] = {0, 0x6, 100};
    struct Case {
        u32 type, mask;
        bool busy;
        bool answers;
    } cases[] = {
        {TYPE_PLAIN, AV_VIEW_GADGET, false, true}, {TYPE_LARGE, AV_VIEW_GADGET, false, true},
        {11, AV_VIEW_GADGET, false, true},         {10, AV_VIEW_GADGET, false, false},
        {TYPE_PLAIN, AV_VIEW_ITEM, false, false},  {TYPE_PLAIN, AV_QUERY_INTERACT, false, true},
        {TYPE_PLAIN, AV_VIEW_GADGET, true, false},
    };
    u32 id = GADGET;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.mask);
        CGadgetAgentView* v = Gadget(c.type, ++id);
        AvGadgetSetBusy(id, c.busy);
        // Starts at 1 so that the 0 expected below proves Query writes the priority, also in the
        // cases where it does not answer.
        float priority = 1;
        EXPECT_EQ(c.answers, v->Query(c.mask, &priority) != 0);
        EXPECT_EQ(0.0f, priority);
    }
}

TEST_F(AvGadgetTest, MarkerColoursByStyle) {
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    u32 colour = 0, shape = 0;
    v->GetMarkerStyle(1, &colour, &shape);
    EXPECT_EQ(0xFF00FF00u, colour);
    EXPECT_EQ(1u, shape);
    v->GetMarkerStyle(0, &colour, &shape);
    EXPECT_EQ(0x6000FF00u, colour);
}

TEST_F(AvGadgetTest, ActivationBlendsByTheStateFlags) {
    struct Case {
        u32 flags;
        u32 openBlend, closeBlend;
    } cases[] = {
        {0x0, 7, 7}, {0x2, 4, 7}, {0x4, 7, 4}, {0x8, 3, 3}, {0xA, 0, 3}, {0xC, 3, 0}, {0x100, 7, 7},
    };
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    // The unrelated sequence at index 0 moves open to 1 and closed to 2, so a request that failed
    // and left index 0 playing would be noticed.
    v->SetModel(Bare({{0x999, {}}, {AV_GADGET_SEQ_OPEN, {}}, {AV_GADGET_SEQ_CLOSED, {}}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        AvGadgetActivate(GADGET, c.flags);
        EXPECT_EQ(1, Playing(v));
        EXPECT_EQ(c.openBlend, Blend(v));
        EXPECT_NE(0u, v->Flags() & AV_GADGET_FLAG_OPEN);
        AvGadgetDeactivate(GADGET, c.flags);
        EXPECT_EQ(2, Playing(v));
        EXPECT_EQ(c.closeBlend, Blend(v));
        EXPECT_EQ(0u, v->Flags() & AV_GADGET_FLAG_OPEN);
    }
}

TEST_F(AvGadgetTest, ClosingWithoutTheClosedSequencePlaysIdZeroOrNothing) {
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    // Open stands at index 2 here, so index 0 after closing can only come from the fallback to id
    // 0.
    v->SetModel(Bare({{0, {}}, {0x555, {}}, {AV_GADGET_SEQ_OPEN, {}}}));
    AvGadgetActivate(GADGET, 0);
    AvGadgetDeactivate(GADGET, 0);
    EXPECT_EQ(0, Playing(v)) << "the sequence with id 0";
    v->SetModel(Bare({{0x555, {}}, {AV_GADGET_SEQ_OPEN, {}}}));
    AvGadgetActivate(GADGET, 0);
    AvGadgetDeactivate(GADGET, 0);
    EXPECT_EQ(1, Playing(v)) << "nothing new: the open sequence stays";
    // The gadget counts as closed even though no sequence could be played for it.
    EXPECT_EQ(0u, v->Flags() & AV_GADGET_FLAG_OPEN);
}

TEST_F(AvGadgetTest, OpeningReleasesThisGadgetsDropsAtTheOpenEvent) {
    struct Case {
        std::vector<Seq> model;
        float release;  // seconds after the request
    } cases[] = {
        {{{0x555, {}}}, 0.0f},
        {{{AV_GADGET_SEQ_OPEN, {{2, 0.1f}}}}, 0.0f},
        {{{AV_GADGET_SEQ_OPEN, {{2, 0.1f}, {1, 0.5f}}}}, 0.5f},
    };
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    Gadget(TYPE_PLAIN, GADGET + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        v->SetModel(Bare(c.model));
        AvGadgetAddDrop(501, GADGET);
        // This drop belongs to the neighbour and is left over after each round, which is why the
        // count is taken afresh and the result checked as a difference of two.
        AvGadgetAddDrop(502, GADGET + 1);
        AvGadgetAddDrop(503, GADGET);
        const u32 before = AvGadgetDropCountForTest();
        AvGadgetActivate(GADGET, 0);
        EXPECT_NE(0u, v->Flags() & AV_GADGET_FLAG_OPEN);
        // For the event at 0.5 the first frame ends at 0.4, with all drops still held; the 0.11
        // below then brings the time to 0.51, just past the event.
        if (c.release > 0) {
            Frame(c.release - 0.1f);
            EXPECT_EQ(before, AvGadgetDropCountForTest());
        }
        Frame(0.11f);
        EXPECT_EQ(before - 2, AvGadgetDropCountForTest()) << "the other gadget's drop stays";
        // Closes the gadget again so that the next round's request is a real opening.
        AvGadgetDeactivate(GADGET, 0);
    }
}

TEST_F(AvGadgetTest, LaunchLogsWhatTheModelLacksAndFiresAtTheExecuteEvent) {
    struct Case {
        std::vector<Seq> model;
        bool lacksAnimation, lacksEvent;
        float at;
    } cases[] = {
        {{{0x555, {}}}, true, true, 0.0f},
        {{{AV_GADGET_SEQ_LAUNCH, {{3, 0.2f}}}}, false, true, 0.0f},
        {{{0x555, {}}, {AV_GADGET_SEQ_LAUNCH, {{1, 0.4f}}}}, false, false, 0.4f},
    };
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        v->SetModel(Bare(c.model));
        LogCapture log;
        AvGadgetLaunch(GADGET);
        EXPECT_EQ(c.lacksAnimation, log.All().find(u"Gadget lacks launch animation") != std::u16string::npos);
        EXPECT_EQ(c.lacksEvent,
                  log.All().find(u"Gadget launch animation lacks execute trigger") != std::u16string::npos);
        // The launch sequence is the last in each model that has it, so its index is the size less
        // one. The first model has a single sequence, so index 0 is what plays there.
        EXPECT_EQ(i32(c.model.size()) - 1, Playing(v));
        EXPECT_EQ(4u, Blend(v));
        // The launch trigger takes a launch queued after it.
        const AgPosition at{300, 100, 0, 0};
        const float flight = 0.5f;
        u32 bits;
        // The call takes the flight time as the raw bits of a float in a u32: 0.5f travels as
        // 0x3F000000. A plain conversion to u32 would pass 0.
        std::memcpy(&bits, &flight, 4);
        AvGadgetAction11(GADGET, &at, bits, 0xFFFFFF, 9);
        const u32 actions = AvPoolLiveForTest(AV_POOL_ACTION);
        // With the event at 0.4, one frame to 0.3 must leave the action queued; the next, to 0.41,
        // fires it and returns the action to the pool.
        if (c.at > 0) {
            Frame(c.at - 0.1f);
            EXPECT_EQ(actions, AvPoolLiveForTest(AV_POOL_ACTION)) << "not launched yet";
        }
        Frame(0.11f);
        EXPECT_EQ(actions - 1, AvPoolLiveForTest(AV_POOL_ACTION)) << "launched";
        // Longer than the 0.5 flight, so the impact of this round is over before the next one
        // starts.
        Frame(0.6f);
    }
}

TEST_F(AvGadgetTest, TheLaunchFliesTheEffectsModelAndQueuesTheImpact) {
    const u32 effect = 1;
    const ConstEffect* e = ConstEffectFind(effect);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(0u, e->modelFileId);
    // The projectile's model is loaded through a preload, hence stream 0 and not the default of
    // WriteFile.
    WriteFile(e->modelFileId, ModelFile({0x1}), 0);
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    // The launch sequence has no events, so nothing delays the launch and the times below count
    // from the request.
    v->SetModel(Bare({{AV_GADGET_SEQ_LAUNCH, {}}}));
    struct Case {
        u32 effect;
        float x;
        u32 flying;
    } cases[] = {{effect, 600, 1}, {2077, 600, 0}, {0xFFFFFFFF, 600, 0}, {effect, NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        SCOPED_TRACE(c.x);
        const AgPosition at{c.x, 100, 0, 0};
        const float flight = 1.0f;
        u32 bits;
        std::memcpy(&bits, &flight, 4);
        const u32 flying = AvProjActiveCountForTest();
        const u32 triggers = AvTriggerCountForTest();
        AvGadgetAction11(GADGET, &at, bits, c.effect, 21);
        EXPECT_EQ(triggers + 1, AvTriggerCountForTest()) << "the launch trigger, no delay";
        // This frame spends the launch trigger and queues the impact in its place, so the count
        // stays at one more than before.
        Frame(0.01f);
        EXPECT_EQ(flying + c.flying, AvProjActiveCountForTest());
        EXPECT_EQ(triggers + 1, AvTriggerCountForTest()) << "the impact after the flight time";
        Frame(0.98f);
        EXPECT_EQ(triggers + 1, AvTriggerCountForTest());
        // The frames add up to 0.99 before this one, short of the 1.0 flight, and to 1.01 after
        // it.
        Frame(0.02f);
        EXPECT_EQ(triggers, AvTriggerCountForTest());
    }
}

TEST_F(AvGadgetTest, DestroyingFlushesLaunchesAndReturnsEveryAction) {
    const u32 base = AvPoolLiveForTest(AV_POOL_ACTION);
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    // Both events lie 5 seconds in, so the launch and the opening are still pending when the view
    // is destroyed.
    v->SetModel(Bare({{AV_GADGET_SEQ_LAUNCH, {{1, 5.0f}}}, {AV_GADGET_SEQ_OPEN, {{1, 5.0f}}}}));
    AvGadgetLaunch(GADGET);
    const AgPosition at{300, 100, 0, 0};
    AvGadgetAction11(GADGET, &at, 0, 2077, 1);
    AvGadgetAction11(GADGET, &at, 0, 2077, 2);
    AvGadgetAddDrop(501, GADGET);
    AvGadgetActivate(GADGET, 0);
    // The two queued launches take an action each; the drop and the pending triggers take none
    // from this pool.
    EXPECT_EQ(base + 2, AvPoolLiveForTest(AV_POOL_ACTION));
    AvDestroyGadgetView(GADGET);
    EXPECT_EQ(base, AvPoolLiveForTest(AV_POOL_ACTION));
    EXPECT_EQ(1u, AvGadgetDropCountForTest()) << "the open trigger is cancelled, not fired";
    // Runs past the 5 second events, so a trigger that outlived its view would go off here.
    Frame(6.0f);
    EXPECT_EQ(0u, AvProjActiveCountForTest());
    // A gadget still standing at shut-down with its launch pending goes with the module; the
    // dropped items' array is freed.
    Gadget(TYPE_PLAIN, GADGET + 1);
    AvGadgetLaunch(GADGET + 1);
    AvGadgetAction11(GADGET + 1, &at, 0, 2077, 3);
    // TearDown calls AvShutdown again, so the module has to bear being shut down twice.
    AvShutdown();
    EXPECT_EQ(0u, AvGadgetDropCountForTest());
    EXPECT_EQ(nullptr, AvGetView(GADGET + 1));
}

TEST_F(AvGadgetTest, BusyClearsTargetAndSecondaryStyles) {
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    v->SetTarget(true);
    v->SetSecondary(true);
    // Clearing busy on a gadget that is not busy must leave the styles alone; it is the change to
    // busy that drops them.
    AvGadgetSetBusy(GADGET, 0);
    EXPECT_NE(0u, v->Flags() & AV_VIEW_FLAG_TARGET);
    AvGadgetSetBusy(GADGET, 1);
    EXPECT_NE(0u, v->Flags() & AV_GADGET_FLAG_INACTIVE);
    EXPECT_EQ(0u, v->Flags() & (AV_VIEW_FLAG_TARGET | AV_VIEW_FLAG_SECONDARY));
    AvGadgetSetBusy(GADGET, 0);
    EXPECT_EQ(0u, v->Flags() & AV_GADGET_FLAG_INACTIVE);
}

TEST_F(AvGadgetTest, ATeamWithoutMemberZeroGivesNoTeamLook) {
    Gadget(TYPE_PLAIN);
    LogCapture log;
    AvGadgetSetOwner(GADGET, TEAM_EMPTY);
    EXPECT_NE(std::u16string::npos, log.All().find(u"AvGadget: team 8 has no member"));
    // A second capture, begun after the expected line, so that the search below covers just the
    // calls for the team that has a member.
    LogCapture quiet;
    AvGadgetSetOwner(GADGET, TEAM);
    AvGadgetSetVariant(GADGET, 2);
    EXPECT_EQ(std::u16string::npos, quiet.All().find(u"no member"));
}

TEST_F(AvGadgetTest, TeamColourAndLookGiveTheModelItsOwnSlotTexture) {
    CGadgetAgentView* v = Gadget(TYPE_PLAIN);
    ASSERT_NE(v->Model(), nullptr);
    // Gives the texture object in a slot, or null, for comparing identity. ModelGetTexture hands
    // out a handle that has to be closed here; the returned pointer is compared and not followed.
    auto slot = [&](u32 n) {
        HGrTexture own = nullptr;
        ModelGetTexture(v->Model(), n, &own, nullptr);
        HandleObject* object = own ? own->object : nullptr;
        if (own) HandleClose(own);
        return object;
    };
    AvGadgetSetVariant(GADGET, 3);
    EXPECT_EQ(nullptr, slot(2)) << "without slot textures nothing changes";
    EXPECT_EQ(nullptr, slot(1));
    struct Case {
        u32 slot;
        const u32* cape;
    };
    static const u32 CAPE[7] = {1, 2, 3, 4, 5, 6, 7};
    // The rounds cover slot 1, slot 2 without an emblem and slot 2 with one. In each, the variant
    // call must replace the texture just set, and the owner call must replace the variant's in
    // turn.
    for (const Case& c : {Case{1, nullptr}, Case{2, nullptr}, Case{2, CAPE}}) {
        SCOPED_TRACE(c.slot);
        HGrTexture texture = CompositeCapeTextureCreate(0);
        ASSERT_NE(texture, nullptr);
        ModelSetTexture(v->Model(), c.slot, texture);
        // The model keeps the texture in its slot after this handle is closed, as the next line
        // reads it back from there.
        HandleClose(texture);
        HandleObject* before = slot(c.slot);
        AvGadgetSetVariant(GADGET, 3);
        HandleObject* coloured = slot(c.slot);
        EXPECT_NE(before, coloured) << "a copy of the model's own";
        g_cape = c.cape;
        AvGadgetSetOwner(GADGET, TEAM);
        EXPECT_NE(coloured, slot(c.slot));
        g_cape = nullptr;
        // Empties the slot so that the next round starts from a model without slot textures.
        ModelSetTexture(v->Model(), c.slot, nullptr);
    }
}

TEST_F(AvGadgetTest, AViewAlreadyThereIsReplacedWithALine) {
    AvTestView* kept = AddView(GADGET, 100, 100, AV_VIEW_ITEM);
    (void)kept;
    LogCapture log;
    AvCreateGadgetView(GADGET, TYPE_PLAIN);
    // The 1024 in the line is the number of the replaced view's type, here AV_VIEW_ITEM, so this
    // text depends on that constant.
    EXPECT_NE(std::u16string::npos, log.All().find(u"Agentview type 1024 replaced by gadget"));
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(GADGET));
    EXPECT_EQ(nullptr, AvGetItemView(GADGET));
}

TEST_F(AvGadgetTest, RowsWithoutAGadgetViewDoNothingAndEveryRowReportsItsCall) {
    // The recorder has to exist before the calls it is to count. Id 77 has no agent at all, while
    // 78 has a character view, so both ways of lacking a gadget view are covered.
    AvCallRecorder calls;
    const AgPosition at{300, 100, 0, 0};
    AvGadgetAction11(77, &at, 0, 1, 2);
    AvGadgetAction12(77, 1, 2);
    AvGadgetLaunch(77);
    AddChar(78, 100, 100);
    AvGadgetAction11(78, &at, 0, 1, 2);
    AvGadgetLaunch(78);
    EXPECT_EQ(AV_VIEW_CHARACTER, AvGetViewType(78));
    // Both calls are recorded although neither found a gadget: a row reports its call whether or
    // not it has anything to act on.
    EXPECT_EQ(2u, calls.Named("AvGadgetAction11").size());
    EXPECT_EQ(1u, calls.Named("AvGadgetAction12").size());
    ASSERT_EQ(2u, calls.Named("AvGadgetLaunch").size());
    EXPECT_EQ((std::vector<uptr>{77}), calls.Named("AvGadgetLaunch")[0].args);
}

}  // namespace
