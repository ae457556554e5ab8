// The tournament window's texts from tournament records, the order of a page's parties and the
// page memory, with the time zone pinned (dates and clocks local, the description's month universal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Game/Info/AtnContext.h"
#include "Game/Info/AtnTexts.h"
#include "Text/ConstItem.h"
#include "Text/ConstTime.h"

namespace {

// Compares the window's texts with expected ones built by hand from the same text calls. Raw
// copies a coded text into a string for comparison and turns null into a visible marker, so a
// missing line fails as a mismatch. The fixture pins the time zone around each of its tests, and
// Record supplies one baseline tournament whose fields the tests then vary. Party does the same
// for the placing tests. The page memory belongs to a context that its test creates, resets and
// destroys in that order, while the icon test at the end needs no fixture.
std::u16string Raw(const TextWord* t) {
    return t ? std::u16string(t, TextGetLength(t) - 1) : std::u16string(u"<none>");
}

// The time zone belongs to the whole process, so TearDown must put back what SetUp found, or later
// tests would format their dates an hour off.
class AtnTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        // The value is copied because setenv may invalidate the string getenv returned. The flag
        // beside it tells an unset variable from an empty one, which TearDown restores
        // differently.
        m_oldTz = old ? old : "";
        m_hadTz = old != nullptr;
        // POSIX zone strings count westward, so the minus sign puts local time ahead of universal
        // time. tzset makes the C library read the new value.
        setenv("TZ", "UTC-1", 1);  // one hour east of universal time
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        TextReleaseScratch();
    }
    static MsCliTournament Record(u32 kind, u32 state) {
        MsCliTournament t{};
        t.index = 0;
        t.kind = kind;
        t.nameText = 4000;
        t.value3 = 5000;
        // The seconds count from the start of 2001. The year 2025 begins at 757382400, so this
        // moment lies 1800 seconds before it, and in the pinned zone it is already 00:30 on 1
        // January.
        t.values4[0] = 757380600;  // 2024-12-31 23:30 universal time
        t.values4[1] = 757380600;
        t.startOffset = 757000000;
        t.number1 = 4;
        t.number2 = 2;
        t.values12[1] = 3;
        t.values12[2] = 14;
        t.values12[3] = 15;
        t.values12[5] = 0;
        t.value18 = 18;
        t.value19 = 2;
        t.state = state;
        return t;
    }

private:
    std::string m_oldTz;
    bool m_hadTz = false;
};

TEST_F(AtnTextsTest, StateLinesByState) {
    const MsCliTournament t0 = Record(0, 0);
    // The two moments come from different fields of the record, so the expected lines also prove
    // which one a state reads: state 0 the values4 time, state 1 the startOffset time.
    const u64 start = TimeSecondsToFileTime(757380600), third = TimeSecondsToFileTime(757000000);
    EXPECT_EQ(Raw(AtnStateLine(&t0)),
              Raw(TextMakeArgs(59861, TEXT_ARG_CODED1, ConstTimeFormatTimeOfDay(start), TEXT_ARG_CODED2,
                               ConstTimeFormatFileTime(1, start), TEXT_ARG_CODED3,
                               ConstTimeFormatTimeOfDay(start), TEXT_ARG_END)));
    const MsCliTournament t1 = Record(0, 1);
    EXPECT_EQ(Raw(AtnStateLine(&t1)),
              Raw(TextMakeArgs(59862, TEXT_ARG_CODED1, ConstTimeFormatTimeOfDay(third), TEXT_ARG_CODED2,
                               ConstTimeFormatFileTime(1, third), TEXT_ARG_END)));
    const MsCliTournament t5 = Record(0, 5);
    EXPECT_EQ(Raw(AtnStateLine(&t5)), Raw(TextMake(59879)));
    const MsCliTournament t6 = Record(0, 6);  // beyond the table: no line
    EXPECT_EQ(AtnStateLine(&t6), nullptr);
}

TEST_F(AtnTextsTest, ListStateFollowsStateAndRounds) {
    // State 1 gives 0 even at round 3 of 4. In state 2 the round decides: 0 gives 1, 3 of 4 gives
    // 2 and 4 of 4 gives 3. The last row has round and rounds both zero and must still give 1, not
    // read as a finished last round.
    const struct {
        u32 state, round, rounds, expected;
    } cases[] = {{1, 3, 4, 0}, {2, 0, 4, 1}, {2, 3, 4, 2}, {2, 4, 4, 3}, {4, 5, 4, 3}, {0, 0, 0, 1}};
    for (const auto& c : cases) {
        MsCliTournament t = Record(0, c.state);
        t.number2 = c.round;
        t.number1 = c.rounds;
        EXPECT_EQ(AtnListState(&t), c.expected) << c.state << " " << c.round;
    }
}

TEST_F(AtnTextsTest, CountsNumberAndKindLines) {
    // The counts 14 and 15 differ, so swapping them would fail. Kinds 0 and 1 show the same
    // numbers through different texts, and kind 2 has no counts line.
    const MsCliTournament k0 = Record(0, 0), k1 = Record(1, 0), k2 = Record(2, 0);
    EXPECT_EQ(Raw(AtnCountsLine(&k0)),
              Raw(TextMakeArgs(59856, TEXT_ARG_NUM1, 14, TEXT_ARG_NUM2, 15, TEXT_ARG_END)));
    EXPECT_EQ(Raw(AtnCountsLine(&k1)),
              Raw(TextMakeArgs(61748, TEXT_ARG_NUM1, 14, TEXT_ARG_NUM2, 15, TEXT_ARG_END)));
    EXPECT_EQ(AtnCountsLine(&k2), nullptr);
    EXPECT_EQ(AtnNumberLine(&k0), nullptr);  // word 17 = 0 hides the line
    MsCliTournament n = Record(0, 0);
    n.values12[5] = 17;
    EXPECT_EQ(Raw(AtnNumberLine(&n)), Raw(TextMakeArgs(63452, TEXT_ARG_NUM1, 17, TEXT_ARG_END)));
    EXPECT_EQ(Raw(AtnKindLine(&k0)), Raw(TextMakeArgs(69946, TEXT_ARG_NUM1, 18, TEXT_ARG_CODED1,
                                                      TextMake(ConstTournamentGetText(2)), TEXT_ARG_END)));
    n.value19 = 32;  // beyond the kind names: the unknown text
    EXPECT_EQ(Raw(AtnKindLine(&n)),
              Raw(TextMakeArgs(69946, TEXT_ARG_NUM1, 18, TEXT_ARG_CODED1, TextMake(3), TEXT_ARG_END)));
}

TEST_F(AtnTextsTest, DescriptionTakesTheUniversalMonth) {
    // 23:30 on 31 December universal is already January here; the table's twelfth row holds.
    const MsCliTournament k1 = Record(1, 0);
    const TextWord* triple = TextMakeArgs(88057, TEXT_ARG_CODED1, TextMake(10696), TEXT_ARG_CODED2,
                                          TextMake(10690), TEXT_ARG_CODED3, TextMake(10666), TEXT_ARG_END);
    EXPECT_EQ(Raw(AtnTournamentDescription(&k1)),
              Raw(TextMakeArgs(5000, TEXT_ARG_CODED1, TextMake(10660), TEXT_ARG_CODED2, triple,
                               TEXT_ARG_CODED3, TextMake(39732), TEXT_ARG_END)));
    const MsCliTournament k0 = Record(0, 0);
    EXPECT_EQ(Raw(AtnTournamentDescription(&k0)),
              Raw(TextMakeArgs(5000, TEXT_ARG_CODED1, TextMake(76871), TEXT_ARG_CODED2, TextMake(76873),
                               TEXT_ARG_CODED3, TextMake(76875), TEXT_ARG_END)));
    // Text id 100267 stands for no text: a record carrying it gets no description, whatever its
    // month.
    MsCliTournament none = Record(1, 0);
    none.value3 = 100267;
    EXPECT_EQ(AtnTournamentDescription(&none), nullptr);
    EXPECT_EQ(AtnDescriptionMonth(1).a, 41160u);
    EXPECT_EQ(AtnDescriptionMonth(11).b[1], 10678u);
    // Months count from 1 to 12. The values 13 and 0 lie just outside on either side, and the
    // fields read there give 10666.
    EXPECT_EQ(AtnDescriptionMonth(13).a, 10666u);
    EXPECT_EQ(AtnDescriptionMonth(0).c, 10666u);
}

MsCliMatchTeam Party(u32 opponent, u32 status = 1, u32 active = 1) {
    MsCliMatchTeam p{};
    p.numbers[ATN_NUMBER_OPPONENT] = opponent;
    p.numbers[ATN_NUMBER_ACTIVE] = active;
    p.last = status;
    return p;
}

TEST_F(AtnTextsTest, MatchedPairsSitTogetherAndTheRestFollowPlain) {
    constexpr u32 NO = ATN_NO_OPPONENT;
    // Parties 0 and 1 name each other, as do 2 and 3, and these pairs take shadings 0 to 3. The
    // rest are plain at 4: party 4 names 2, which names 3 instead; 5 and 6 name each other but
    // have status 5; 40 lies beyond the page of nine; the last has no opponent.
    const MsCliMatchTeam parties[] = {Party(1),    Party(0),    Party(3),  Party(2), Party(2),
                                      Party(6, 5), Party(5, 5), Party(40), Party(NO)};
    const MsCliMatchTeam* page[9];
    for (u32 i = 0; i < 9; ++i) page[i] = &parties[i];
    Array<AtnPlaced> out(64);
    AtnPlaceParties(page, 9, ATN_LIST_STATE_LAST, 0, &out);
    std::vector<std::pair<u32, u32>> got;  // position, shading
    for (const AtnPlaced& p : out) {
        EXPECT_EQ(p.category, ATN_CATEGORY_ALL);
        got.push_back({p.position, p.shading});
    }
    EXPECT_EQ(got, (std::vector<std::pair<u32, u32>>{
                       {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}}));
}

TEST_F(AtnTextsTest, ListStatesChooseCategories) {
    // The second party is inactive, so category 1 takes just the first one while categories 0 and
    // 2 take both. State 2 fills categories 1 and 2 together, placing the first party twice, and
    // positions start again from 0 in each category.
    const MsCliMatchTeam parties[] = {Party(ATN_NO_OPPONENT, 1, 1), Party(ATN_NO_OPPONENT, 1, 0)};
    const MsCliMatchTeam* page[2] = {&parties[0], &parties[1]};
    const struct {
        u32 state, mode;
        std::vector<std::pair<u32, u32>> rows;  // category, position
    } cases[] = {
        {0, 0, {{0, 0}, {0, 1}}},         {1, 1, {{1, 0}}},         {1, 0, {{1, 0}}},
        {2, 1, {{1, 0}, {2, 0}, {2, 1}}}, {3, 1, {{2, 0}, {2, 1}}}, {4, 0, {}},
    };
    for (const auto& c : cases) {
        Array<AtnPlaced> out(64);
        AtnPlaceParties(page, 2, c.state, c.mode, &out);
        std::vector<std::pair<u32, u32>> got;
        for (const AtnPlaced& p : out) got.push_back({p.category, p.position});
        EXPECT_EQ(got, c.rows) << c.state << " " << c.mode;
    }
}

TEST_F(AtnTextsTest, RowTexts) {
    MsCliMatchTeam p{};
    // copy writes the three characters without a terminator; the zeroed record supplies it.
    std::u16string(u"Ash").copy(p.name, 3);
    EXPECT_EQ(Raw(AtnRowName(&p, 0)), Raw(TextMakeArgs(8, TEXT_ARG_STR1, u"Ash", TEXT_ARG_END)));
    EXPECT_EQ(Raw(AtnRowName(&p, 1)),
              Raw(TextMakeArgs(64873, TEXT_ARG_CODED1, TextMakeArgs(8, TEXT_ARG_STR1, u"Ash", TEXT_ARG_END),
                               TEXT_ARG_END)));
    std::u16string(u"AG").copy(p.tag, 2);
    // With a tag and a number set, the inner text carries name and tag and the outer one the
    // number. Before that, with number 0, the outer text had no number.
    p.numbers[ATN_NUMBER_NUMBER] = 5;
    EXPECT_EQ(Raw(AtnRowName(&p, 1)),
              Raw(TextMakeArgs(61757, TEXT_ARG_CODED1,
                               TextMakeArgs(2654, TEXT_ARG_STR1, u"Ash", TEXT_ARG_STR2, u"AG", TEXT_ARG_END),
                               TEXT_ARG_NUM1, 5, TEXT_ARG_END)));
    // Zero and negative ranks share one fixed text instead of showing a number.
    for (i32 rank : {0, -1}) {
        p.rank = rank;
        EXPECT_EQ(Raw(AtnRowRank(&p)), Raw(TextMake(63455)));
    }
    p.rank = 9;
    EXPECT_EQ(Raw(AtnRowRank(&p)), Raw(TextMakeArgs(4, TEXT_ARG_NUM1, 9, TEXT_ARG_END)));
    // The first six values are the overall figures and the next six the round's. Category 1 reads
    // the round's, as its 6 and 7 show, and category 2 the overall 2 and 3. The record's first
    // number is computed: 13 stands in neither array.
    const u32 overall[6] = {1, 2, 3, 4, 7, 21}, round[6] = {5, 6, 7, 8, 1234, 22};
    for (u32 i = 0; i < 6; ++i) {
        p.values[i] = overall[i];
        p.values[6 + i] = round[i];
    }
    EXPECT_EQ(Raw(AtnRowRecord(&p, 2)),
              Raw(TextMakeArgs(59857, TEXT_ARG_NUM1, 5, TEXT_ARG_NUM2, 2, TEXT_ARG_NUM3, 3, TEXT_ARG_END)));
    EXPECT_EQ(Raw(AtnRowRecord(&p, 1)),
              Raw(TextMakeArgs(59857, TEXT_ARG_NUM1, 13, TEXT_ARG_NUM2, 6, TEXT_ARG_NUM3, 7, TEXT_ARG_END)));
    // The rating is a text of three characters: 7 is padded to 007, and 1234 keeps its first three
    // digits.
    EXPECT_EQ(Raw(AtnRowRating(&p, 0)),
              Raw(TextMakeArgs(59855, TEXT_ARG_STR1, u"007", TEXT_ARG_NUM1, 21, TEXT_ARG_END)));
    EXPECT_EQ(Raw(AtnRowRating(&p, 1)),
              Raw(TextMakeArgs(59855, TEXT_ARG_STR1, u"123", TEXT_ARG_NUM1, 22, TEXT_ARG_END)));
    EXPECT_EQ(AtnRowStatusText(1), 61760u);
    EXPECT_EQ(AtnRowStatusText(9), 63123u);
    // Status 11 is a gap inside the table, since 13 still has a text of its own, while 14 lies
    // past the end. Both give the id that stands for no text.
    EXPECT_EQ(AtnRowStatusText(11), 100267u);
    EXPECT_EQ(AtnRowStatusText(13), 63247u);
    EXPECT_EQ(AtnRowStatusText(14), 100267u);
    // The dimmed grey needs both arguments at 2; changing either one brings back the brighter
    // colour.
    EXPECT_EQ(AtnRowColor(2, 2), 0xFFA0A0A0u);
    EXPECT_EQ(AtnRowColor(1, 2), 0xFFF0F0F0u);
    EXPECT_EQ(AtnRowColor(2, 3), 0xFFF0F0F0u);
}

TEST_F(AtnTextsTest, PageChoiceAndMemory) {
    const struct {
        u32 given, remembered, count, registration, expected;
    } cases[] = {
        {0, 5, 4, 3, 3},        // beyond the count: the registration page
        {0, 5, 4, 0, 1},        // not registered: page 1
        {0, 4, 4, 3, 4},        // the last page stays
        {0, 0, 4, 2, 2},        // nothing remembered
        {2, 9, 4, 3, 2},        // a chosen page wins
        {0, 1024, 5000, 0, 1},  // counts are capped at 1023
    };
    // The order of choice is the given page, then the remembered one if it lies within the count,
    // then the registration page, then page 1.
    for (const auto& c : cases)
        EXPECT_EQ(AtnChoosePage(c.given, c.remembered, c.count, c.registration), c.expected) << c.remembered;
    // Reading must work before the context exists and after it is destroyed, giving 0, which
    // AtnChoosePage takes as nothing remembered.
    EXPECT_EQ(AtnPageMemoryGet(3), 0u);
    GmTournamentContextCreate();
    AtnPageMemorySet(3, 2);
    AtnPageMemorySet(4096, 2);  // no tournament has that id
    EXPECT_EQ(AtnPageMemoryGet(3), 2u);
    // Storing for id 3 grows the memory to cover ids 0 to 3, hence four entries. The store for
    // 4096 must not have grown it.
    EXPECT_EQ(AtnPageMemoryCount(), 4u);
    GmTournamentContextReset();
    EXPECT_EQ(AtnPageMemoryCount(), 0u);
    EXPECT_EQ(AtnPageMemoryGet(3), 0u);
    GmTournamentContextDestroy();
    EXPECT_EQ(AtnPageMemoryGet(3), 0u);
}

}  // namespace

namespace {

TEST(AtnMenuIconTest, CellsByKindAndState) {
    // The state picks the cell for kinds 4 and 5: kind 4 goes from cell 3 to 1 and kind 5 from 2
    // to 0 as the state goes from 0 to 1. Kind 5 has no icon at state 2, yet kind 2 still draws at
    // state 5.
    const struct {
        u32 kind, state;
        bool drawn;
        u32 list, cell;
    } cases[] = {
        {1, 0, true, ATN_ICONS_B, 2}, {2, 5, true, ATN_ICONS_B, 1}, {3, 0, true, ATN_ICONS_C, 0},
        {4, 0, true, ATN_ICONS_A, 3}, {4, 1, true, ATN_ICONS_A, 1}, {5, 0, true, ATN_ICONS_A, 2},
        {5, 1, true, ATN_ICONS_A, 0}, {5, 2, false, 0, 0},          {0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        u32 list = 0, cell = 0;
        EXPECT_EQ(AtnMenuIconCell(c.kind, c.state, &list, &cell), c.drawn) << c.kind << " " << c.state;
        // For rows that draw nothing, the list and cell in the table are fillers and are not
        // compared.
        if (c.drawn) {
            EXPECT_EQ(list, c.list);
            EXPECT_EQ(cell, c.cell);
        }
    }
}

}  // namespace
