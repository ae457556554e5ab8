// Animation sets over bare model instances: sharing by file name, lookups through the classes'
// fallback orders and the alternatives, and the cached none.
#include "Engine/Model/tests/support/MdlAnimFixture.h"

#include "Engine/AgentView/AvApi.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"

namespace {

constexpr u32 STAND = 0x33E46F23;  // action 2
constexpr u32 CODE_U = 19, CODE_A = 0;

class AvAnimSets : public MdlAnimFixture {
protected:
    void TearDown() override {
        for (AvAnimSet* s : m_sets) AvCharAnimRelease(s);
        AvCharAnimShutdown();
        MdlAnimFixture::TearDown();
    }
    AvAnimSet* Acquire(HModel m) {
        m_sets.push_back(AvCharAnimAcquire(m, true));
        return m_sets.back();
    }
    std::vector<AvAnimSet*> m_sets;
};

}  // namespace

TEST_F(AvAnimSets, ViewsOfOneModelShareASet) {
    const u32 before = AvCharAnimStoreCountForTest();
    HModel a = Make({{AvSequenceId(STAND, CODE_U), 0, 1000}});
    HModel b = Make({{AvSequenceId(STAND, CODE_U), 0, 1000}});
    AvAnimSet* first = Acquire(a);
    AvAnimSet* second = Acquire(b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AvCharAnimGetRefCountForTest(first), 3u);  // the store and two views
    EXPECT_EQ(AvCharAnimStoreCountForTest(), before + 1);
}

TEST_F(AvAnimSets, FindWalksTheFallbackOrderAndPicksAVariant) {
    HModel m = Make({{1, 0, 10}, {AvSequenceId(STAND, CODE_U), 10, 20}, {AvSequenceId(STAND, CODE_U), 20, 30},
                     {AvSequenceId(STAND, CODE_U), 30, 40}});
    AvAnimSet* set = Acquire(m);
    EXPECT_EQ(AvCharAnimGetGroupCountForTest(set), 2u);
    for (u32 weaponClass : {0u, 1u}) {  // u itself; s falls back to u
        u32 id = 0, index = 0;
        ASSERT_TRUE(AvCharAnimFind(set, weaponClass, 2, &id, &index)) << weaponClass;
        EXPECT_EQ(id, AvSequenceId(STAND, CODE_U));
        EXPECT_GE(index, 1u);
        EXPECT_LE(index, 3u);
    }
    u32 id = 0, index = 7;
    EXPECT_FALSE(AvCharAnimFind(set, 0, 12, &id, &index));  // an action without an animation of its own
    EXPECT_EQ(id, AV_SEQ_NONE);
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(AvCharAnimFind(set, 0, 12, &id, &index));  // the cached none
    u32 first = 0;
    EXPECT_TRUE(AvCharAnimFindDirect(set, 1, STAND, &first));  // s, then its order, then u
    EXPECT_EQ(first, 1u);
}

TEST_F(AvAnimSets, ExactClassFlagLimitsOnlyTheUnalteredId) {
    // Action 44 looks for its own id in the class itself only; its first alternative may come from
    // any class, here one outside class s's eight fallbacks.
    const u32 own = AV_ACTION_TABLE[44].sequenceId;
    const u32 alternative = AvSeqGetAlternative(own, 1);
    HModel m = Make({{AvSequenceId(own, CODE_U), 0, 10}, {AvSequenceId(alternative, CODE_A), 10, 20}});
    AvAnimSet* set = Acquire(m);
    u32 id = 0, index = 0;
    ASSERT_TRUE(AvCharAnimFind(set, 0, 44, &id, &index));
    EXPECT_EQ(id, AvSequenceId(own, CODE_U));
    ASSERT_TRUE(AvCharAnimFind(set, 1, 44, &id, &index));
    EXPECT_EQ(id, AvSequenceId(alternative, CODE_A));
    EXPECT_EQ(index, 1u);
}

TEST_F(AvAnimSets, ModelDataWithTooManyGroupsGivesAnEmptySet) {
    std::vector<MdlTestSeq> seqs;
    for (u32 i = 0; i <= AV_ANIM_MAX_GROUPS; ++i) seqs.push_back({i + 1, i, i + 1});
    AvAnimSet* set = Acquire(Make(seqs));
    EXPECT_EQ(AvCharAnimGetGroupCountForTest(set), 0u);
    u32 id = 0, index = 0;
    EXPECT_FALSE(AvCharAnimFind(set, 0, 2, &id, &index));
}

namespace {
// The current task's recorded clock, started at `ms`, for one test.
class RecordedClockScope {
public:
    explicit RecordedClockScope(u32 ms) : m_saved(PropGetCurrent()), m_set(PropSetCreate(0)) {
        PropSetCurrent(m_set);
        TimeUseRecordedClock();
        TimeSetRecorded(ms, TIME_FILE_TIME_2001);
    }
    ~RecordedClockScope() {
        TimeUseSystemClock();
        PropSetCurrent(m_saved);
        PropSetDestroy(m_set);
    }

private:
    PropSet* m_saved;
    PropSet* m_set;
};
}  // namespace

TEST_F(AvAnimSets, AReleasedSetGoesAtTheFirstPurgeAMinuteAfterItsRelease) {
    const std::vector<MdlTestSeq> seqs = {{AvSequenceId(STAND, CODE_U), 0, 1000}};
    HModel a = Make(seqs);
    HModel b = Make(seqs);
    HModel other = Make(seqs);
    const_cast<char16_t*>(Inst(other)->anim->name)[0] = u'b';  // a file of its own
    // Not before the store's last purge, which read the system clock.
    RecordedClockScope clock(TimeGetSystemMs());
    AvAnimSet* shared = AvCharAnimAcquire(a, true);
    ASSERT_EQ(AvCharAnimAcquire(b, true), shared);
    AvCharAnimRelease(shared);
    AvCharAnimRelease(shared);
    EXPECT_EQ(AvCharAnimGetRefCountForTest(shared), 1u);  // only the store holds it
    const u32 stored = AvCharAnimStoreCountForTest();

    TimeAdvanceRecorded(30'000);
    AvAnimSet* second = AvCharAnimAcquire(other, true);  // purges: too young to go
    EXPECT_EQ(AvCharAnimStoreCountForTest(), stored + 1);
    AvCharAnimRelease(second);

    TimeAdvanceRecorded(30'001);  // a minute and 1 ms after the release, 30 s after the last purge
    second = AvCharAnimAcquire(other, true);
    EXPECT_EQ(AvCharAnimStoreCountForTest(), stored);  // the shared set has gone
    AvCharAnimRelease(second);
}
