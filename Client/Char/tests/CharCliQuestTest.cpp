// The quest log, the completed quests, the quest-like entries and the reward notices from the local
// peer's messages.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_quest_test {

using charpeer::Bits;

const char16_t* const kNameA = u"\x0101";
const char16_t* const kNameB = u"\x0102";

// Filled by RewardRecorder while messages are being delivered. It is a global that outlives a
// test, so SetUp empties it before subscribing a new recorder.
std::vector<std::vector<u32>> g_rewards;  // per broadcast: count, then the entry's words

// Flattens a reward broadcast into plain words that a test can compare as a whole. Codes below
// FRAME_MSG_USER go to the default handler, so the frame's own messages leave no entry.
u32 RewardRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* m = reinterpret_cast<const CharCliRewardMsg*>(value);
    std::vector<u32> words{m->count};
    // The entry is read only when the count is non-zero, and only the first one is kept. The words
    // are stored as kind, a, c, b, so expected vectors must list c before b.
    if (m->count) words.insert(words.end(), {m->entries->kind, m->entries->a, m->entries->c, m->entries->b});
    // The two extra words follow even when there is no entry, which is why an empty location
    // reward is recorded as {0, 3, 2} and not as {0}.
    if (msg->code == UI_MSG_LOCATION_REWARD) words.insert(words.end(), {m->f2, m->f1});
    g_rewards.push_back(words);
    return 0;
}

class CharQuestTest : public charpeer::CharPeerTest {
protected:
    // The base class must be set up first, because InTask and the frame system it uses belong to
    // that fixture.
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        g_rewards.clear();
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, RewardRecorder, 0, nullptr);
            for (u32 code : {UI_MSG_QUEST_REWARD, UI_MSG_REWARD_SHOWN, UI_MSG_LOCATION_REWARD}) FrameSubscribe(f, code);
        });
    }
    // The marker's y is derived as x + 1 and its plane is 2, so x = 20 is expected back as (20,
    // 21). All three texts are the same string; these tests can't tell one text field from
    // another.
    void Send73(u32 id, f32 x, u32 map, u32 flags, const char16_t* name, u32 value) {
        Deliver({73, id, Bits(x), Bits(x + 1), 2, map, flags, uptr(name), uptr(name), uptr(name), value});
    }
    // Unlike 73, this message has no position or map; the record has to get its own defaults for
    // them. The trailing value is fixed at 5.
    void Send80(u32 id, u32 flags, const char16_t* name) {
        Deliver({80, id, flags, uptr(name), uptr(name), uptr(name), 5});
    }
    struct Copy {
        bool present = false;
        CharCliQuest q;
        std::u16string name;
    };
    // Copies the fields inside the task and returns them by value, so the assertions never hold a
    // pointer into the log. An unknown id gives present == false, and a missing name leaves the
    // string empty.
    Copy Quest(u32 id) {
        Copy out;
        InTask([&] {
            if (const CharCliQuest* q = CharFind(Ctx()->m_quests, id)) {
                out.present = true;
                out.q.id = q->id;
                out.q.flags = q->flags;
                out.q.value = q->value;
                out.q.markerX = q->markerX;
                out.q.markerY = q->markerY;
                out.q.markerPlane = q->markerPlane;
                out.q.mapId = q->mapId;
                if (q->name.Present()) out.name = q->name.Get();
            }
        });
        return out;
    }
    u32 Active() {
        return Read<u32>([this] { return Ctx()->m_activeQuest; });
    }
};

TEST_F(CharQuestTest, An73ForAQuestInTheLogKeepsItsFlagsAndReplacesTheRest) {
    Send73(7, 1.0f, 10, 0x4, kNameA, 3);
    Send73(9, 1.0f, 10, 0x0, kNameA, 3);
    // The repeat differs from the first 73 in every field, so a field left over from the old
    // record would show. Only the flags may stay: 0x4 is kept and 0x8 is not merged in.
    Send73(7, 20.0f, 11, 0x8, kNameB, 4);
    const Copy q = Quest(7);
    ASSERT_TRUE(q.present);
    EXPECT_EQ(0x4u, q.q.flags);
    EXPECT_EQ(std::u16string(kNameB), q.name);
    EXPECT_EQ(4u, q.q.value);
    EXPECT_EQ(20.0f, q.q.markerX);
    EXPECT_EQ(21.0f, q.q.markerY);
    EXPECT_EQ(11u, q.q.mapId);
    EXPECT_EQ(7u, Active());
    // The broadcast carries the flags as sent.
    EXPECT_EQ((std::vector<u32>{7, Bits(20.0f), Bits(21.0f), 2, 0, 11, 0x8}),
              HeardOf(UI_MSG_QUEST_UPDATED).at(2).words);
}

TEST_F(CharQuestTest, An80InsertsWithoutMarkerAndLeavesTheActiveQuest) {
    // The 73 makes quest 5 active and causes broadcast 0, so the first 80 is broadcast 1 below.
    Send73(5, 1.0f, 10, 0, kNameA, 3);
    Send80(6, 0x2, kNameB);
    Send80(4, 0x0, kNameB);
    const Copy q = Quest(6);
    ASSERT_TRUE(q.present);
    // An infinite coordinate means that there is no marker. The map falls back to 877 along with
    // it, and the broadcast reports the same defaults with plane 0.
    EXPECT_TRUE(std::isinf(q.q.markerX) && std::isinf(q.q.markerY));
    EXPECT_EQ(877u, q.q.mapId);
    EXPECT_EQ(0x2u, q.q.flags);
    EXPECT_EQ(5u, Active());
    EXPECT_EQ((std::vector<u32>{6, Bits(CHAR_INF), Bits(CHAR_INF), 0, 0, 877, 0x2}),
              HeardOf(UI_MSG_QUEST_UPDATED).at(1).words);
    const std::vector<u32> ids = Read<std::vector<u32>>([this] {
        std::vector<u32> v;
        for (const CharCliQuest& q : Ctx()->m_quests) v.push_back(q.id);
        return v;
    });
    // The quests arrive as 5, 6, 4 but are stored in ascending id order, so an insert may go in
    // front of existing entries.
    EXPECT_EQ((std::vector<u32>{4, 5, 6}), ids);
}

TEST_F(CharQuestTest, CompletingOrRemovingAQuest) {
    Send73(3, 1.0f, 10, 0, kNameA, 3);
    Deliver({74, 40});  // not in the log
    EXPECT_TRUE(Read<bool>([this] { return BitArrayGetBit(Ctx()->m_questsDone, 40); }));
    // Count is in 32-bit words: 40 / 32 = 1, so bit 40 lies in the second word and the array has
    // grown to two.
    EXPECT_EQ(2u, Read<u32>([this] { return Ctx()->m_questsDone.Count(); }));
    Deliver({82, 3});
    EXPECT_FALSE(Quest(3).present);
    // Removing the active quest also clears the active id; otherwise it would name a quest that is
    // no longer in the log.
    EXPECT_EQ(0u, Active());
    Deliver({82, 3});  // nothing left: still told
    const std::vector<clitest::Heard> removed = HeardOf(UI_MSG_QUEST_REMOVED);
    // One broadcast comes from the 74 and two from the 82s. The 74 reports quest 40 as removed
    // although it was never in the log.
    ASSERT_EQ(3u, removed.size());
    EXPECT_EQ(std::vector<u32>{40}, removed[0].words);
    EXPECT_EQ(std::vector<u32>{3}, removed[2].words);
}

TEST_F(CharQuestTest, DetailsOnlyAfterTheFirstDetails) {
    Send73(3, 1.0f, 10, 0, kNameA, 3);
    clitest::g_heard.clear();
    // For a known quest without details an 84 is dropped: no text is stored, nothing is broadcast
    // and the connection stays up. For an unknown quest the same message is refused, as the
    // refusal cases show.
    Deliver({84, 3, uptr(kNameB)});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_FALSE(Read<bool>([this] { return CharFind(Ctx()->m_quests, 3)->text5.Present(); }));
    Deliver({76, 3, uptr(kNameA), uptr(kNameA)});
    Deliver({84, 3, uptr(kNameB)});
    EXPECT_EQ(2u, HeardOf(UI_MSG_QUEST_DETAILS).size());
    EXPECT_EQ(std::u16string(kNameB),
              Read<std::u16string>([this] { return std::u16string(CharFind(Ctx()->m_quests, 3)->text5.Get()); }));
    // The quest was sent with flags 0, so bit 0x1 comes from the 76 and marks that details have
    // arrived.
    EXPECT_EQ(1u, Quest(3).q.flags);
}

TEST_F(CharQuestTest, MarkersAndTheActiveQuest) {
    Send73(3, 1.0f, 10, 0, kNameA, 3);
    Send80(4, 0, kNameA);
    Deliver({81, 4, Bits(5.0f), Bits(6.0f), 1, 12});  // not active: silent
    EXPECT_TRUE(HeardOf(UI_MSG_QUEST_MARKER).empty());
    // An 83 both moves the marker and makes the quest active, and is heard as one
    // UI_MSG_QUEST_ACTIVE. After it the 81 for quest 4 is no longer silent.
    Deliver({83, 4, Bits(7.0f), Bits(8.0f), 1, 13});
    EXPECT_EQ(4u, Active());
    Deliver({81, 4, Bits(9.0f), Bits(9.5f), 1, 14});
    Deliver({77, 3, Bits(2.0f), Bits(3.0f), 1, 15});
    EXPECT_EQ((std::vector<u32>{4, Bits(9.0f), Bits(9.5f), 1, 0, 14, 0}), HeardOf(UI_MSG_QUEST_MARKER).at(0).words);
    EXPECT_EQ((std::vector<u32>{4, Bits(7.0f), Bits(8.0f), 1, 0, 13, 0}), HeardOf(UI_MSG_QUEST_ACTIVE).at(0).words);
    // A 77 is broadcast even though quest 3 is not active. Its last word, the flags, is 2 where
    // the quest was sent with 0.
    EXPECT_EQ((std::vector<u32>{3, Bits(2.0f), Bits(3.0f), 1, 0, 15, 2}), HeardOf(UI_MSG_QUEST_MARKER_SET).at(0).words);
}

TEST_F(CharQuestTest, RewardNoticesCarryOneEntryUnlessTheDecidingFieldsAreZero) {
    Deliver({78, 0, 0, 0});
    Deliver({78, 1, 2, 3});
    // A lone 5 in the middle field is enough for an entry in 108, while the lone 9 in the same
    // place of the next 151 leaves the count at 0.
    Deliver({108, 0, 5, 0});
    Deliver({151, 6, 7, 0, 9, 0});
    Deliver({151, 5, 6, 1, 2, 3});
    EXPECT_EQ((std::vector<std::vector<u32>>{
                  {0}, {1, 4, 1, 3, 2}, {1, 4, 0, 0, 5}, {0, 3, 2}, {1, 4, 1, 3, 2, 2, 1}}),
              g_rewards);
}

TEST_F(CharQuestTest, QuestLikeEntriesKeepTheirFirstTextAndFlags) {
    Deliver({188, 8, 1, uptr(kNameA)});
    // A second 188 for entry 8 is ignored as a whole: the text stays kNameA, the 4 is not merged
    // and no second broadcast follows. The 189 then adds bit 2, giving 1 | 2 = 3.
    Deliver({188, 8, 4, uptr(kNameB)});
    Deliver({189, 8});
    // Entry 9 doesn't exist. Both messages for it are passed over without a broadcast, and entry 8
    // can still be read and cleared afterwards.
    Deliver({189, 9});
    Deliver({190, 9, uptr(kNameB)});
    EXPECT_EQ(1u, HeardOf(UI_MSG_QUEST_ENTRY_ADDED).size());
    EXPECT_EQ(1u, HeardOf(UI_MSG_QUEST_ENTRY_FLAGGED).size());
    EXPECT_TRUE(HeardOf(UI_MSG_QUEST_ENTRY_TEXT).empty());
    InTask([this] {
        const CharCliTextRecord* r = CharFind(Ctx()->m_textRecords, 8);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::u16string(kNameA), r->text.Get());
        EXPECT_EQ(3u, r->flags);
    });
    Deliver({172});
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_textRecords.Count(); }));
}

class CharQuestRefusalTest : public CharQuestTest, public testing::WithParamInterface<int> {};

TEST_P(CharQuestRefusalTest, IsRefusedAndChangesNothing) {
    // Quest 4 is not in the log, so the messages that need an existing quest are refused. The 80
    // may insert, but not with flag 0x1, which only a 76 gives. The 74 uses the limit itself, the
    // first index out of range.
    static const std::vector<uptr> cases[] = {
        {76, 4, uptr(u"\x0101"), uptr(u"\x0101")},
        {77, 4, 0, 0, 0, 0},
        {81, 4, 0, 0, 0, 0},
        {83, 4, 0, 0, 0, 0},
        {84, 4, uptr(u"\x0101")},
        {80, 4, 1, uptr(u"\x0101"), uptr(u"\x0101"), uptr(u"\x0101"), 0},
        {74, CHAR_INDEX_LIMIT},
    };
    Send73(3, 1.0f, 10, 0, kNameA, 3);
    // Drops the broadcast of the setup quest, so that anything heard later comes from the refused
    // message.
    clitest::g_heard.clear();
    LogCapture log;
    const std::vector<uptr>& m = cases[GetParam()];
    ASSERT_TRUE(server.SendSlots(m.data(), u32(m.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
    EXPECT_EQ(1u, Read<u32>([this] { return Ctx()->m_quests.Count(); }));
    EXPECT_EQ(3u, Active());
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_questsDone.Count(); }));
}
// Range excludes its end, so 0 to 6 covers the seven cases. A case added to the array needs a
// larger end here, and an end beyond the array would read past it.
INSTANTIATE_TEST_SUITE_P(Cases, CharQuestRefusalTest, testing::Range(0, 7));

}  // namespace charcli_quest_test
