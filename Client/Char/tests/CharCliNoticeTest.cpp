// The agent values list, the weapon-bar texts, the score words, the stored preference data, the
// party value and the plain notices, from the local peer's messages.
#include "Client/Char/tests/CharCliTextRecorder.h"

namespace charcli_notice_test {

using chartext::Seen;
using chartext::Text;

class CharNoticeTest : public chartext::TextPeerTest {
protected:
    // Copies the list inside the task; the test then compares its own vector and not memory the
    // module may change.
    std::vector<CharCliAgentValue> Values() {
        return Read<std::vector<CharCliAgentValue>>([this] {
            return std::vector<CharCliAgentValue>(Ctx()->m_agentValues.begin(), Ctx()->m_agentValues.end());
        });
    }
    u32 SampleCount() {
        return Read<u32>([this] { return Ctx()->m_scores.sampleCount; });
    }
};

TEST_F(CharNoticeTest, EveryPairOfAnAgentTakesItsLatestValue) {
    Deliver({148, 5, 1});
    Deliver({148, 6, 3});
    Deliver({148, 5, 2});
    const std::vector<CharCliAgentValue> v = Values();
    ASSERT_EQ(3u, v.size());
    // Each message adds an entry, even for an agent already listed, and also writes the new value
    // into that agent's older entries. The first entry thus went from {5, 1} to {5, 2}, and two
    // agents fill three entries.
    EXPECT_EQ((std::vector<u32>{5, 2, 6, 3, 5, 2}),
              (std::vector<u32>{v[0].agentId, v[0].value, v[1].agentId, v[1].value, v[2].agentId, v[2].value}));
    EXPECT_EQ((std::vector<u32>{5, 2}), SeenOf(UI_MSG_AGENT_VALUE_LISTED).back().words);
}

TEST_F(CharNoticeTest, PlainNoticesCarryTheirWords) {
    // Messages 69 and 70 pass their words on as they are, and 71 gains a closing 0. 107 swaps its
    // two words and scales the first by 0.2, so 3 becomes 0.6 and 255 becomes 51. Floats are
    // compared by their bits.
    struct Case {
        std::vector<uptr> message;
        u32 code;
        std::vector<u32> words;
    } cases[] = {
        {{69, 1, 2}, UI_MSG_PAIR_69, {1, 2}},
        {{70, 1, 2, 9}, UI_MSG_AGENT_PAIR, {1, 2, 9}},
        {{71, 1, 2, charpeer::Bits(3.5f), charpeer::Bits(-4.0f), 7}, UI_MSG_POINT_PAIR,
         {1, 2, charpeer::Bits(3.5f), charpeer::Bits(-4.0f), 7, 0}},
        {{107, 3, 8}, UI_MSG_SCALED_VALUE, {8, charpeer::Bits(f32(3) * 0.2f)}},
        {{107, 255, 9}, UI_MSG_SCALED_VALUE, {9, charpeer::Bits(f32(255) * 0.2f)}},
    };
    for (const Case& k : cases) {
        chartext::g_seen.clear();
        DeliverSlots(k.message);
        EXPECT_EQ(k.words, One(k.code).words) << k.message[0];
    }
    // Message 53 is checked at the service it calls, which gets the pair {4, 77}, and not by a
    // broadcast.
    Deliver({53, 4, 77});
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{4, 77}}), fakes.callValues);
}

TEST_F(CharNoticeTest, TheTextListAddsAndClears) {
    const char16_t valid[] = {0x109, 0}, invalid[] = {u'z', 0};
    Deliver({187});  // an empty list still broadcasts
    Deliver({186, uptr(valid), 4});
    Deliver({186, uptr(invalid), 5});
    const std::vector<Seen> added = SeenOf(UI_MSG_TEXT_LIST_ADDED);
    ASSERT_EQ(2u, added.size());
    EXPECT_EQ(std::vector<u32>{4}, added[0].words);
    EXPECT_EQ(Text(valid), added[0].texts.at(0));
    // A text that isn't valid is still listed and announced with its number, but without a text to
    // show. That is why the list counts two entries.
    EXPECT_EQ(std::nullopt, added[1].texts.at(0));
    EXPECT_EQ(2u, Read<u32>([this] { return Ctx()->m_textList.Count(); }));
    Deliver({187});
    // Two broadcasts: one from clearing the list while it was empty at the start, one from this
    // clear.
    EXPECT_EQ(2u, SeenOf(UI_MSG_TEXT_LIST_CLEARED).size());
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_textList.Count(); }));
}

TEST_F(CharNoticeTest, ScoreWordsGoToTheSeries) {
    Deliver({194, 0, 0});  // an empty list: count 0
    EXPECT_EQ(1u, SeenOf(UI_MSG_SCORE_LIST).size());
    EXPECT_EQ(0u, SampleCount());
    std::vector<u32> words{1, 2, 3, 4, 5, 6};
    // Message 192 gathers words and may come in pieces: 3 and 3 make the 6 that two samples of one
    // series need. Message 194 then uses them up as a whole.
    DeliverSlots({192, 3, uptr(words.data())});
    DeliverSlots({192, 3, uptr(words.data() + 3)});
    Deliver({194, 2, 1});
    EXPECT_EQ(2u, SampleCount());
    // After a replace the buffer gives back its memory, not just its count; after the append below
    // only the count is checked.
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_scoreArgs.Capacity(); }));
    DeliverSlots({192, 3, uptr(words.data())});
    // Two samples are stored, so 2 is the next index. Mask 1 takes the three words gathered since
    // the replace.
    Deliver({195, 2, 1});
    EXPECT_EQ(std::vector<u32>{3}, One(UI_MSG_SCORE_VALUE).words);
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_scoreArgs.Count(); }));
    Array<u32> column;
    InTask([&] { CharCliScoresGetColumn(0, 2, &column); });
    // Word 2 of each sample: 3 and 6 from the replace, and 3 from the append, which sent the first
    // three words again.
    EXPECT_EQ((std::vector<u32>{3, 6, 3}), std::vector<u32>(column.begin(), column.end()));
}

TEST_F(CharNoticeTest, StoredDataReachesThePreferenceStore) {
    // The flag must start at 1, or the 0 read after the record would prove nothing.
    ASSERT_EQ(1, Read<i32>([] { return PrGetFlag(48); }));
    std::vector<u8> record{5, 0, 'f', 3, 0, 1, 0x40, 0x00};  // flag 48 (record bit 6) present and clear
    DeliverSlots({182, record.size(), uptr(record.data())});
    EXPECT_EQ(0, Read<i32>([] { return PrGetFlag(48); }));
    Deliver({182, 0, 0});  // no bytes: handed as none
    EXPECT_EQ(0, Read<i32>([] { return PrGetFlag(48); }));
}

// The message in `before` sets up the state and has to be accepted; it may be left out. The one in
// `refused` must break the connection.
struct NoticeCase {
    std::vector<uptr> before;
    std::vector<uptr> refused;
};

class CharNoticeRefusalTest : public CharNoticeTest, public testing::WithParamInterface<NoticeCase> {};

// The cases hold just the address of this array and are built before the tests run, so it has to
// live at namespace scope.
const u32 kFive[5] = {1, 2, 3, 4, 5};

TEST_P(CharNoticeRefusalTest, IsRefusedWithNothingApplied) {
    if (!GetParam().before.empty()) DeliverSlots(GetParam().before);
    // Counted after the first message, so words it has already gathered must still be there after
    // the refusal.
    const u32 samples = SampleCount();
    const u32 words = Read<u32>([this] { return Ctx()->m_scoreArgs.Count(); });
    ASSERT_TRUE(server.SendSlots(GetParam().refused.data(), u32(GetParam().refused.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_EQ(samples, SampleCount());
    EXPECT_EQ(words, Read<u32>([this] { return Ctx()->m_scoreArgs.Count(); }));
    EXPECT_TRUE(SeenOf(UI_MSG_SCORE_LIST).empty());
    EXPECT_TRUE(SeenOf(UI_MSG_SCORE_VALUE).empty());
}

// For the second case no sample is stored yet, so the next index is 0 and not 4. In the third, one
// sample of one series would need three words and none were gathered.
INSTANTIATE_TEST_SUITE_P(CharNoticeRefusals, CharNoticeRefusalTest,
                         testing::Values(NoticeCase{{192, 5, uptr(kFive)}, {194, 2, 1}},  // words left over
                                         NoticeCase{{192, 3, uptr(kFive)}, {195, 4, 1}},  // not the next sample
                                         NoticeCase{{}, {194, 1, 1}}));                   // words missing

TEST_F(CharNoticeTest, TheValueListStopsAtItsCap) {
    // Fills the list to its cap directly, so that a single message is the one too many.
    InTask([this] { Ctx()->m_agentValues.SetCount(CHAR_BUFFER_LIMIT, true); });
    ASSERT_TRUE(server.Send({148, 5, 1}));
    server.Send({12});
    ExpectBroken();
    EXPECT_EQ(CHAR_BUFFER_LIMIT, Read<u32>([this] { return Ctx()->m_agentValues.Count(); }));
}

}  // namespace charcli_notice_test
