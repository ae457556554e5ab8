// The queues on characters with real models: the sounds their handlers play (cast end, hurt,
// reaction, swing) as the sound module's recorder hears them, the attack and cast timings against a
// sequence whose strike event is known, what the windows hear of a cast, and the effect models a
// skill asks for ahead.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/tests/AvQueueTestSupport.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstSkill.h"
#include "bench/FrameBenchScope.h"

namespace {

std::u16string Name(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(fileId, name);
    return name;
}

struct SoundModels : MdlAnimFixture {
    void TestBody() override {}
    using MdlAnimFixture::Make;
    using MdlAnimFixture::SetUp;
    using MdlAnimFixture::TearDown;
    HandleRecord* Device() const { return m_device; }
    // A model whose own sound table answers each event with its name.
    HModel MakeWithSounds(std::vector<AvTestSound> sounds) {
        HModel h = Make();
        AvTestGiveSounds(const_cast<CModelAnim*>(Inst(h)->anim), std::move(sounds));
        return h;
    }
};

class QueueChar : public CCharAgentView {
public:
    using CCharAgentView::CCharAgentView;
    using CCharAgentView::m_weaponSoundClass;
    // A weapon in the main hand without the item module: the record the equipment would make.
    void HoldWeapon(HModel weapon) {
        auto* r = static_cast<AvLinkObject*>(AvPoolAlloc(AV_POOL_LINK_OBJECT, sizeof(AvLinkObject)));
        *r = AvLinkObject{};
        r->kind = AV_LINK_MAIN_HAND;
        r->models[0] = HandleDuplicate(weapon);
        ListInit(&r->link);
        ListNodeLink(&m_linked, r, LIST_LINK_BEFORE, nullptr);
    }
};

AvCharTypeInfo g_queueType{};

class AvCharQueueModels : public AvViewFixture {
protected:
    void SetUp() override {
        models.SetUp();
        AvViewFixture::SetUp();
        PropGetCurrent()->notInteractive = 0;  // linked models make textures
        g_queueType = {};
        AvCharServices s{};
        s.CharCliGetTypeInfo = [](u32, AvCharTypeInfo* out) {
            *out = g_queueType;
            return true;
        };
        AvCharSetServices(&s);
        RandomSeed(7, 11);
        m_quality = SndGetQuality();
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        // The views go before the module's pools, which hold their linked objects.
        for (u32 id : m_ids)
            if (CAgentView* v = AvGetView(id)) AvManagerDestroyView(v);
        AvViewFixture::TearDown();
        AvCharSetServices(nullptr);
        AvCharAnimShutdown();
        SndSetQuality(m_quality);
        SndRecordedCalls().clear();
        models.TearDown();
    }
    QueueChar* AddChar(u32 id, HModel model = nullptr) {
        AgCreate c;
        c.id = id;
        c.x = 100.0f * float(id);
        c.y = 100;
        EXPECT_EQ(Create(c), 1);
        auto* v = new QueueChar(id, AV_VIEW_CHARACTER, 0x20000001, 1, 0);
        AvManagerAddView(v);
        m_ids.push_back(id);
        if (model) {
            v->SetModel(model);
            if (v->m_animSet) AvCharAnimRelease(v->m_animSet);
            v->m_animSet = AvCharAnimAcquire(model, true);
        }
        return v;
    }
    static u32 Heard(const char16_t* name) {
        u32 n = 0;
        for (const SndCall& c : SndRecordedCalls("SndPlay3d")) n += c.file == name;
        return n;
    }
    SoundModels models;
    std::vector<u32> m_ids;
    int m_quality = 0;
};

// The model's indexed events 0..5, each answered by a sound of its own.
const std::vector<AvTestSound> INDEXED = {
    {AV_SOUND_INDEXED_EVENT_IDS[0], u"i0"}, {AV_SOUND_INDEXED_EVENT_IDS[1], u"i1"},
    {AV_SOUND_INDEXED_EVENT_IDS[2], u"i2"}, {AV_SOUND_INDEXED_EVENT_IDS[3], u"i3"},
    {AV_SOUND_INDEXED_EVENT_IDS[4], u"i4"}, {AV_SOUND_INDEXED_EVENT_IDS[5], u"i5"},
};
const char16_t* const INDEXED_NAMES[6] = {u"i0", u"i1", u"i2", u"i3", u"i4", u"i5"};

}  // namespace

// The end of a cast plays the character's own sound 0; the end of a skill plays none.
TEST_F(AvCharQueueModels, CastEndPlaysTheAgentSoundZero) {
    QueueChar* v = AddChar(1, models.MakeWithSounds(INDEXED));
    struct Case {
        u32 code;
        u32 heard;
    } cases[] = {{19, 0}, {23, 1}};
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        v->QueueAction(c.code);
        v->RunActions();
        EXPECT_EQ(v->QueuedActionCount(), 0u);
        EXPECT_EQ(Heard(u"i0"), c.heard) << c.code;
        for (u32 k = 1; k < 6; ++k) EXPECT_EQ(Heard(INDEXED_NAMES[k]), 0u);
    }
}

// Damage sounds hurt with the chance -2 x amount, louder the harder the hit: kind 2 above -0.25,
// 3 above -0.5, else 4; no damage, no sound.
TEST_F(AvCharQueueModels, HurtSoundByChanceAndStrength) {
    QueueChar* v = AddChar(1, models.MakeWithSounds(INDEXED));
    AddChar(2);
    struct Case {
        float amount;
        u32 kind;
        double chance;
    } cases[] = {{-0.1f, 2, 0.2}, {-0.2f, 2, 0.4}, {-0.3f, 3, 0.6},
                 {-0.5f, 4, 1.0}, {-0.9f, 4, 1.0}, {0, 2, 0}};
    constexpr u32 HITS = 400;
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        for (u32 i = 0; i < HITS; ++i) v->QueueDamage(2, c.amount, 0, AV_DAMAGE_NO_NUMBER);
        v->PlayFreeEffects();
        ASSERT_EQ(v->QueuedEffectCount(), 0u);
        const u32 heard = Heard(INDEXED_NAMES[c.kind]);
        EXPECT_NEAR(double(heard) / HITS, c.chance, 0.07) << c.amount;
        u32 all = 0;
        for (const char16_t* name : INDEXED_NAMES) all += Heard(name);
        EXPECT_EQ(all, heard) << c.amount;
    }
}

// A hit reaction that waited on another character's hit plays the scripted reaction sound: the
// attacker's weapon class, this character's material bit, the reaction kind. Without an attacker
// it plays nothing.
TEST_F(AvCharQueueModels, HitReactionPlaysTheScriptedSound) {
    QueueChar* attacker = AddChar(1);
    QueueChar* victim = AddChar(2, models.Make());
    attacker->m_weaponSoundClass = 4;
    const u32 material = victim->ImpactMaterial(0);
    ASSERT_NE(material, 0u);
    struct Case {
        bool bound;
        u32 kind;
    } cases[] = {{true, 0}, {true, 3}, {false, 2}};
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        AvAction* hit = c.bound ? attacker->QueueAction(0) : nullptr;
        victim->QueueHitReaction(1, c.kind);
        if (hit)
            AvCharPlayActionEffects(hit);
        else
            victim->PlayFreeEffects();
        EXPECT_EQ(victim->QueuedEffectCount(), 0u);
        const std::u16string scripted = Name(AV_SOUND_SCRIPTED_FILE);
        const auto plays = SndRecordedCalls("SndPlay3d");
        const auto n =
            std::count_if(plays.begin(), plays.end(), [&](const SndCall& p) { return p.file == scripted; });
        if (!c.bound) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_EQ(n, 1) << c.kind;
        std::map<u32, u32> values;
        for (const SndCall& s : SndRecordedCalls("SndSetScriptValue")) values[s.a] = s.b;
        EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_A], 4u);
        EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_C], c.kind);
        EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_B], u32(std::countr_zero(material)));
        attacker->Flush();
    }
}

// The swing trigger plays the weapon's sound 5; empty hands swing silently.
TEST_F(AvCharQueueModels, SwingPlaysTheWeaponsSoundFive) {
    QueueChar* v = AddChar(1, models.MakeWithSounds(INDEXED));
    AvTrigger* swing = v->AddTrigger(0, AV_TRIGGER_SWING);
    v->OnQueueTrigger(swing);
    EXPECT_TRUE(SndRecordedCalls("SndPlay3d").empty());
    v->HoldWeapon(models.MakeWithSounds({{AV_SOUND_INDEXED_EVENT_IDS[5], u"swing"}}));
    v->OnQueueTrigger(swing);
    EXPECT_EQ(Heard(u"swing"), 1u);
    EXPECT_EQ(Heard(u"i5"), 0u);  // the character's own sound is not the weapon's
    v->CancelTrigger(AV_TRIGGER_SWING);
}

namespace {

u32 ActionSeq(u32 action) {
    return AvSequenceId(AV_ACTION_TABLE[action].sequenceId, AV_TEST_STANCE0_CODE);
}
// One-second sequences of these actions in stance 0, ordered by id as models keep them.
std::vector<MdlTestSeq> Sequences(std::initializer_list<u32> actions) {
    std::vector<MdlTestSeq> out;
    u32 at = 0;
    for (u32 a : actions) {
        out.push_back({ActionSeq(a), at, at + AV_TEST_TICKS_PER_SECOND});
        at += AV_TEST_TICKS_PER_SECOND;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MdlTestSeq& a, const MdlTestSeq& b) { return a.id < b.id; });
    return out;
}
// The strike event (1) of the action's sequence at this time.
i32 Strike(QueueChar* v, u32 action, const ModelSeqVariable* events) {
    u32 id = 0;
    i32 index = -1;
    EXPECT_TRUE(v->ResolveAction(action, &id, &index)) << action;
    EXPECT_EQ(id, ActionSeq(action));
    if (index < 0) return index;
    ModelSequence& seq = ModelFromHandle(v->Model())->anim->sequences[u32(index)];
    seq.variableCount = 1;
    seq.variables = events;
    return index;
}
// Seconds from now to the oldest pending trigger of the kind (negative: none), with its value.
float In(const CCharAgentView* v, u32 kind, u32* value = nullptr, void** data = nullptr) {
    const AvTrigger* t = v->FindTrigger(kind);
    if (t && value) *value = t->value;
    if (t && data) *data = t->data;
    return t ? float(double(t->node.m_key) - AvTriggerGetClock()) : -1.0f;
}

}  // namespace

// Attack duration 1 at speed 1, no mark: the impact comes at 0.5. A sequence striking at 0.3 waits
// behind the wind-up (35) and starts 0.2 s later by trigger 4 with its word; one striking at 0.48
// plays at once, stretched to strike at 0.5. Swing at 0.4 (the weapon's sound), pre-impact at 0.45.
TEST_F(AvCharQueueModels, AttackOnAModelStrikingAtItsEvent) {
    struct Case {
        float strike;
        bool windUp;
    } cases[] = {{0.3f, true}, {0.48f, false}};
    u32 id = 1;
    for (const Case& c : cases) {
        QueueChar* v = AddChar(id++, models.Make(Sequences({2, 35, 41})));
        AddChar(id++);
        v->HoldWeapon(models.MakeWithSounds({{AV_SOUND_INDEXED_EVENT_IDS[5], u"swing"}}));
        const ModelSeqVariable events[] = {{1, c.strike}};
        const i32 index = Strike(v, 41, events);
        ASSERT_GE(index, 0);
        SndRecordedCalls().clear();
        v->SetAttackTiming(1.0f, 1.0f);
        v->QueueAttack(id - 1, 0);
        v->RunActions();
        u32 word = 0;
        void* data = nullptr;
        EXPECT_NEAR(In(v, AV_TRIGGER_SWING), 0.4f, 1e-5f);
        EXPECT_NEAR(In(v, AV_TRIGGER_PRE_IMPACT), 0.45f, 1e-5f);
        EXPECT_NEAR(In(v, AV_TRIGGER_IMPACT), 0.5f, 1e-5f);
        if (c.windUp) {
            EXPECT_EQ(v->CurrentAction(), 35u);
            EXPECT_NEAR(In(v, AV_TRIGGER_ATTACK, &word, &data), 0.2f, 1e-5f);
            EXPECT_EQ(word, (41u << 24) | (2u << 16) | u32(index));
            EXPECT_EQ(u32(uptr(data)), ActionSeq(41));
            AvTriggerAdvance(0.25f);
            EXPECT_EQ(In(v, AV_TRIGGER_ATTACK), -1.0f);
        } else {
            EXPECT_EQ(In(v, AV_TRIGGER_ATTACK), -1.0f);
            EXPECT_NEAR(v->m_animSpeed, 0.48f / 0.5f, 1e-5f);
        }
        EXPECT_EQ(v->CurrentAction(), 41u);
        EXPECT_EQ(v->m_seqIndex, index);
        EXPECT_EQ(Heard(u"swing"), 0u);
        AvTriggerAdvance(0.42f - (c.windUp ? 0.25f : 0.0f));
        EXPECT_EQ(Heard(u"swing"), 1u);
        v->Flush();
    }
}

// A targeted cast of activation 1.0 whose cast sequence (51) strikes at 0.3: the loop (37) now,
// the cast sequence by trigger 5 after 0.7, the impact after 1.0.
TEST_F(AvCharQueueModels, TargetedCastOnAModelStrikingAtItsEvent) {
    const u32 skill = AvTestPlainSkill(1.0f);
    ASSERT_NE(skill, 0u);
    QueueChar* v = AddChar(1, models.Make(Sequences({2, 37, 51})));
    AddChar(2);
    const ModelSeqVariable events[] = {{1, 0.3f}};
    const i32 index = Strike(v, 51, events);
    ASSERT_GE(index, 0);
    v->QueueSkillCast(2, skill);
    v->RunActions();
    EXPECT_EQ(v->CurrentAction(), 37u);
    u32 word = 0;
    void* data = nullptr;
    EXPECT_NEAR(In(v, AV_TRIGGER_CAST, &word, &data), 0.7f, 1e-5f);
    EXPECT_EQ(word, (51u << 24) | u32(index));
    EXPECT_EQ(u32(uptr(data)), ActionSeq(51));
    EXPECT_NEAR(In(v, AV_TRIGGER_IMPACT), 1.0f, 1e-5f);
    AvTriggerAdvance(0.75f);
    EXPECT_EQ(v->CurrentAction(), 51u);
    EXPECT_EQ(v->m_seqIndex, index);
    v->Flush();
}

// The windows hear of a cast as they would without a model: the model's strike event moves the
// cast sequence, not the times they are told.
std::vector<std::vector<uptr>> g_skillStarts;
u32 SkillStartRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* w = reinterpret_cast<const uptr*>(value);
    g_skillStarts.push_back({w[0], w[1], w[2], w[3]});
    return 0;
}

// The frame system on the models' device (the benchmarks' scope would start the renderer afresh,
// which it cannot while the models' device lives).
class AvCharQueueModelsHeard : public AvCharQueueModels {
protected:
    void SetUp() override {
        AvCharQueueModels::SetUp();
        FrameBenchScope::s_device = models.Device();
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(FrameBenchScope::Now);
        EvtSetDefaultFramePeriod(1);
        {
            // The frame task has its own properties, not the views'.
            CPropScope outside(nullptr);
            EvtStartTask(FrameBenchScope::StartProc, 0, nullptr);
            FrameBenchScope::Run(1);
        }
        TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        FrameSubscribe(FrameCreate(0, 0, 0, SkillStartRecorder, 0, nullptr), AV_TEST_MSG_SKILL_START);
        g_skillStarts.clear();
    }
    void TearDown() override {
        {
            CPropScope outside(nullptr);
            FrameSystemShutdown();
            EvtQuit();
            for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) FrameBenchScope::Run(1);
            EvtResetForTest();
            EvtSetClockForTest(nullptr);
        }
        FrameBenchScope::s_device = nullptr;
        AvCharQueueModels::TearDown();
    }
};

TEST_F(AvCharQueueModelsHeard, ACastOnAModelTellsTheWindowsItsActivationTime) {
    const u32 skill = AvTestPlainSkill(1.0f);
    ASSERT_NE(skill, 0u);
    struct Case {
        float strike;
        bool loopFirst;  // more than 0.1 s before the strike: the loop plays first
    } cases[] = {{0.3f, true}, {0.95f, false}};
    u32 id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strike);
        QueueChar* v = AddChar(id++, models.Make(Sequences({2, 37, 51})));
        AddChar(id++);
        const ModelSeqVariable events[] = {{1, c.strike}};
        ASSERT_GE(Strike(v, 51, events), 0);
        g_skillStarts.clear();
        v->QueueSkillCast(id - 1, skill);
        v->RunActions();
        EXPECT_EQ(v->CurrentAction(), c.loopFirst ? 37u : 51u);
        const uptr one = std::bit_cast<u32>(1.0f);
        EXPECT_EQ(g_skillStarts, (std::vector<std::vector<uptr>>{{id - 2, skill, one, one}}));
        v->Flush();
    }
}

namespace {
bool NeverReady(HFile) {
    return false;
}
u32 NoSize(HFile) {
    return 0;
}

// A model file whose stream exists in the default archive but whose read stays pending, so that
// a preload keeps its entry and nothing is built.
class PendingModelFile {
public:
    explicit PendingModelFile(u32 fileId) {
        archive = FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                  nullptr, nullptr);
        EXPECT_NE(archive, nullptr);
        if (!archive) return;
        SetDefault(archive);
        HFile w = FileOpenArchiveId(archive, fileId, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, nullptr);
        EXPECT_NE(w, nullptr);
        const u8 bytes[16] = {1};
        if (w) {
            FileWrite(w, bytes, sizeof bytes);
            HandleClose(w);
        }
        ModelPreloadSetProbeForTests(NeverReady, NoSize);
    }
    ~PendingModelFile() {
        ModelPreloadShutdown();
        ModelPreloadSetProbeForTests(nullptr, nullptr);
        SetDefault(nullptr);
        if (archive) HandleClose(archive);
    }
    PendingModelFile(const PendingModelFile&) = delete;
    PendingModelFile& operator=(const PendingModelFile&) = delete;
    // Whether the preload was asked for the file.
    static bool Asked(u32 fileId) {
        u32 ids[40];
        const u32 n = ModelPreloadRecentForTests(ids, 40);
        return std::find(ids, ids + n, fileId) != ids + n;
    }

private:
    // The default archive belongs to the program, not to the views' task.
    static void SetDefault(HArchive a) {
        CPropScope outside(nullptr);
        FileSetDefaultArchive(a);
    }
    OsTestFolder dir{"avpreload"};
    HArchive archive = nullptr;
};
}  // namespace

// Activation and cast ask for the models of all five effect ids, also of effect 0, which names a
// model but is never linked (only 1 to 2076 are): nothing but the preload asks for that one.
TEST_F(AvCharQueueModels, ActivationAndCastPreloadEffectsThatAreNotLinked) {
    const u32 file = AvEffectGetFile(0);
    ASSERT_NE(file, 0u);
    u32 skill = 0;
    for (u32 id = 1; id < CONST_SKILL_COUNT && !skill; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        bool zero = false, sameFile = false;
        for (u32 i = 0; i < 5; ++i) {
            zero |= s->effects[i] == 0;
            sameFile |= s->effects[i] != 0 && s->effects[i] < 2077 && AvEffectGetFile(s->effects[i]) == file;
        }
        if (zero && !sameFile) skill = id;
    }
    ASSERT_NE(skill, 0u);
    PendingModelFile pending(file);
    u32 id = 1;
    for (const bool cast : {false, true}) {
        SCOPED_TRACE(cast);
        QueueChar* v = AddChar(id++);
        AddChar(id++);
        if (cast)
            v->QueueSkillCast(id - 1, skill);
        else
            v->QueueSkill(id - 1, skill);
        v->RunActions();
        EXPECT_TRUE(PendingModelFile::Asked(file));
        v->Flush();
        ModelPreloadShutdown();  // the next case starts without the entry
    }
}

// A skill's activation asks for its effect models ahead of the impact.
TEST_F(AvCharQueueModels, ActivationPreloadsTheSkillsEffectModels) {
    u32 skill = 0, file = 0;
    for (u32 id = 1; id < CONST_SKILL_COUNT && !file; ++id) {
        const u32 effect = ConstSkillGet(id)->effects[0];
        if (effect >= 1 && effect < 2077 && AvEffectGetFile(effect)) {
            skill = id;
            file = AvEffectGetFile(effect);
        }
    }
    ASSERT_NE(file, 0u);
    PendingModelFile preload(file);
    QueueChar* v = AddChar(1);
    AddChar(2);
    v->QueueSkill(2, skill);
    v->RunActions();
    u32 pending = 0;
    EXPECT_GE(ModelPreloadCountForTests(&pending), 1u);
    EXPECT_TRUE(PendingModelFile::Asked(file));
    v->Flush();
}
