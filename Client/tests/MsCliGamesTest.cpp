// Observable games and feat lists against the local test peer on 127.0.0.1: the repeat rules of their
// requests by the recorded clock, the published and pending games, and the feat groups' entries.
#include "Base/rtl/Prop.h"
#include "Client/tests/MsCliInstanceFixture.h"
#include "Os/tests/InTestHome.h"

namespace {

// Feeds the client server messages as slot arrays and reads the observable games and feat groups
// back inside the task's property set. Game and Feat build the entry messages 411 and 401; the
// closing messages 412 and 402 then publish a game list or complete a feat group. Requests go
// through Request, which waits for the peer's answer, so a message count read afterwards is
// settled. Advance moves the recorded clock, so the repeat limits are tested without real waiting.
// The death test builds its own property set instead of using the fixture.
class MsCliGamesTest : public msinst::Fixture {
protected:
    // A game of one or two sides: side s has number 10 + s, flags 2 - s and emblem 100 * (s + 1) + i.
    void Game(u32 key, u32 sides, const std::u16string& name0 = u"Red Hand", const std::u16string& name1 = u"Iron") {
        // Slot order of message 411: code, key, map id 7, value 0x1234, the values 1, 2, 3, then
        // the side count that tells how many groups follow. The names array below has two places,
        // so sides must not exceed 2.
        std::vector<uptr> slots = {411, key, 7, 0x1234, 1, 2, 3, sides};
        const std::u16string* names[2] = {&name0, &name1};
        for (u32 s = 0; s < sides; ++s) {
            // Side 0 sends flags 2 and side 1 sends flags 1, so each has a single bit set: bit 0
            // comes back as flag0 and bit 1 as flag1.
            slots.push_back(2 - s);
            slots.push_back(10 + s);
            for (u32 i = 0; i < 7; ++i) slots.push_back(100 * (s + 1) + i);
            slots.push_back(uptr(names[s]->c_str()));
        }
        DeliverSlots(slots);
    }
    static std::vector<u32> Keys() {
        return Ctx([] {
            std::vector<u32> out;
            for (u32 i = 0; i < MsCliGetObservableGameCount(); ++i) out.push_back(MsCliGetObservableGame(i)->key);
            return out;
        });
    }
};

TEST_F(MsCliGamesTest, ListRequestsRepeatOnlyTheBroadcastWithinFifteenSeconds) {
    const auto request = [] { MsCliRequestObservableGames(); };
    Request(request);
    // No recorded time has passed, so no second 147 is sent and the request is answered by the
    // MS_UI_GAMES broadcast alone.
    Request(request);
    EXPECT_EQ(server.CountOf(147), 1u);
    EXPECT_EQ(Count(MS_UI_GAMES), 1u);
    Advance(14000);
    Request(request);
    EXPECT_EQ(server.CountOf(147), 1u);
    EXPECT_EQ(Count(MS_UI_GAMES), 2u);
    // 14000 + 1500 = 15500 ms since the send. Had the unsent request at 14000 restarted the wait,
    // just 1500 ms would have passed and no second 147 would go out.
    Advance(1500);
    Request(request);
    EXPECT_EQ(server.CountOf(147), 2u);
    // The instance reset forgets the request time: the next request is sent at once.
    Do([] { MsCliResetInstance(MsCliGetContext()); });
    Request(request);
    EXPECT_EQ(server.CountOf(147), 3u);
    EXPECT_EQ(Count(MS_UI_GAMES), 2u);
}

TEST_F(MsCliGamesTest, GamesStayInvisibleUntilTheirListIsPublished) {
    Game(0x51, 2);
    Game(0x52, 1);
    EXPECT_EQ(Keys(), std::vector<u32>{});
    EXPECT_EQ(Ctx([] { return MsCliFindObservableGame(0x51); }), nullptr);
    Deliver({412});
    EXPECT_EQ(Keys(), (std::vector<u32>{0x51, 0x52}));
    EXPECT_EQ(Count(MS_UI_GAMES), 1u);
    // This game collects for the next list while the published one stays readable by index and by
    // key.
    Game(0x53, 0);
    EXPECT_EQ(Keys(), (std::vector<u32>{0x51, 0x52}));
    EXPECT_EQ(Ctx([] { return MsCliFindObservableGame(0x53); }), nullptr);
    // The next list replaces the published one.
    Deliver({412});
    EXPECT_EQ(Keys(), (std::vector<u32>{0x53}));
    EXPECT_EQ(Ctx([] { return MsCliFindObservableGame(0x51); }), nullptr);
    EXPECT_EQ(Ctx([] { return MsCliGetObservableGame(1); }), nullptr);
    Deliver({412});
    EXPECT_EQ(Keys(), std::vector<u32>{});
}

TEST_F(MsCliGamesTest, AGameKeepsItsSidesAndAMissingSideIsZero) {
    Game(0xA1, 2, u"Red Hand", std::u16string(47, u'x'));
    Game(0xA2, 1, u"Lone Wolves");
    Deliver({412});
    struct Side {
        u32 number, flag0, flag1;
        std::vector<u32> emblem;
        std::u16string name;
        bool operator==(const Side&) const = default;
    };
    // Copies the sides out inside the task, names included, so the comparison does not depend on
    // the module's records. The key must be published, because the pointer is used without a null
    // check.
    const auto sides = [](u32 key) {
        return Ctx([key] {
            std::vector<Side> out;
            const MsCliObservableGame* g = MsCliFindObservableGame(key);
            // Walks the whole sides array, not just sideCount places; that is how the unused side
            // of a one-sided game is seen as zeros with a null name.
            for (const MsCliGameSide& s : g->sides)
                out.push_back({s.number, s.flag0, s.flag1, std::vector<u32>(s.emblem, s.emblem + 7),
                               s.name ? std::u16string(s.name) : u"(null)"});
            return out;
        });
    };
    const std::vector<u32> e1 = {100, 101, 102, 103, 104, 105, 106}, e2 = {200, 201, 202, 203, 204, 205, 206};
    EXPECT_EQ(sides(0xA1),
              (std::vector<Side>{{10, 0, 1, e1, u"Red Hand"}, {11, 1, 0, e2, std::u16string(47, u'x')}}));
    EXPECT_EQ(sides(0xA2), (std::vector<Side>{{10, 0, 1, e1, u"Lone Wolves"}, {0, 0, 0, std::vector<u32>(7), u"(null)"}}));
    struct Head {
        u32 key, mapId, value, v0, v1, v2, sideCount;
    };
    const Head h = Ctx([] {
        const MsCliObservableGame* g = MsCliFindObservableGame(0xA2);
        return Head{g->key, g->mapId, g->value, g->values[0], g->values[1], g->values[2], g->sideCount};
    });
    EXPECT_EQ(h.key, 0xA2u);
    EXPECT_EQ(h.mapId, 7u);
    EXPECT_EQ(h.value, 0x1234u);
    // Packs the three values into one number, 1 * 100 + 2 * 10 + 3 = 123, so a swapped pair would
    // show.
    EXPECT_EQ(h.v0 * 100 + h.v1 * 10 + h.v2, 123u);
    EXPECT_EQ(h.sideCount, 1u);
    EXPECT_EQ(Ctx([] { return MsCliGetObservableGame(1); }), Ctx([] { return MsCliFindObservableGame(0xA2); }));

    Request([] { MsCliObserveGame(0xA2); });
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(145, &m));
    EXPECT_EQ(m.U32(0), 0xA2u);
}

TEST_F(MsCliGamesTest, ManyGamesAreFoundByKeyAfterTheTableGrew) {
    for (u32 k = 1; k <= 80; ++k) Game(k * 7919, 0);
    Deliver({412});
    const bool all = Ctx([] {
        for (u32 k = 1; k <= 80; ++k) {
            const MsCliObservableGame* g = MsCliFindObservableGame(k * 7919);
            // Game k must also sit at index k - 1, so growth may not disturb the order of arrival.
            if (!g || g->key != k * 7919 || MsCliGetObservableGame(k - 1) != g) return false;
        }
        return MsCliFindObservableGame(5) == nullptr && MsCliGetObservableGameCount() == 80;
    });
    EXPECT_TRUE(all);
}

// Windows pass keys read from the published games in the same frame: another key is misuse.
TEST(MsCliGamesDeathTest, ObservingAGameThatIsNotPublishedIsAFailedCheck) {
    // The threadsafe style starts the test program again for the child, which runs this test from
    // its beginning up to the death statement; the setup below therefore happens in both
    // processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InTestHome home("msgamesdeath");
    // This test has no fixture, so it registers the mission slot itself, ahead of creating the set
    // whose context the calls below use.
    PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
    PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    ASSERT_EQ(MsCliGetObservableGameCount(), 0u);  // the context is there
    EXPECT_DEATH(MsCliObserveGame(5), "Assertion");
    PropSetCurrent(nullptr);
    PropSetDestroy(set);
}

// ---- Feats ----
class MsCliFeatTest : public msinst::Fixture {
protected:
    // Slot order of message 401: code, first key, value8, second key, index, value, text, then the
    // count of sub texts and their pointers. The count has to be read before subs is moved into
    // keep.
    void Feat(u32 first, u32 second, u32 index, const std::u16string& text, std::vector<std::u16string> subs = {}) {
        std::vector<uptr> slots = {401, first, 0x42, second, index, 0xBEEF, uptr(text.c_str()), subs.size()};
        keep = std::move(subs);
        for (const std::u16string& s : keep) slots.push_back(uptr(s.c_str()));
        DeliverSlots(slots);
    }
    static std::u16string TextOf(u32 first, u32 second, u32 index) {
        return Ctx([=] {
            const MsCliFeat* f = MsCliGetFeat(first, second, index);
            return f ? std::u16string(f->text) : std::u16string(u"(null)");
        });
    }
    // Owns the sub texts whose pointers went into the slots; the strings of one Feat call live
    // until the next call replaces them.
    std::vector<std::u16string> keep;
};

TEST_F(MsCliFeatTest, EntriesKeepTheirTextsAndGapsAreNull) {
    std::vector<std::u16string> subs;
    for (u32 i = 0; i < 8; ++i) subs.push_back(std::u16string(19, char16_t(u'a' + i)));
    Feat(0x1234, 9, 0, std::u16string(63, u'M'), subs);
    Feat(0x1234, 9, 5, u"Fifth", {u"only"});
    struct Entry {
        u32 first, value8, second, index, value, subCount;
        std::u16string text;
        std::vector<std::u16string> subs;
        u32 nullSubs;
    };
    const auto entry = [](u32 index) {
        return Ctx([index] {
            const MsCliFeat* f = MsCliGetFeat(0x1234, 9, index);
            Entry e{f->first, f->value8, f->second, f->index, f->value, f->subCount, f->text, {}, 0};
            // The array has eight places whatever subCount says: entry 0 fills them all, entry 5
            // has one text and seven nulls.
            for (const char16_t* s : f->subTexts) {
                if (s)
                    e.subs.push_back(s);
                else
                    ++e.nullSubs;
            }
            return e;
        });
    };
    const Entry e0 = entry(0);
    EXPECT_EQ(e0.first, 0x1234u);
    EXPECT_EQ(e0.value8, 0x42u);
    EXPECT_EQ(e0.second, 9u);
    EXPECT_EQ(e0.index, 0u);
    EXPECT_EQ(e0.value, 0xBEEFu);
    EXPECT_EQ(e0.text, std::u16string(63, u'M'));
    EXPECT_EQ(e0.subCount, 8u);
    EXPECT_EQ(e0.subs, subs);
    const Entry e5 = entry(5);
    EXPECT_EQ(e5.text, u"Fifth");
    EXPECT_EQ(e5.subs, std::vector<std::u16string>{u"only"});
    EXPECT_EQ(e5.nullSubs, 7u);
    for (u32 index : {1u, 2u, 3u, 4u, 6u, 300u}) EXPECT_EQ(TextOf(0x1234, 9, index), u"(null)") << index;
    EXPECT_EQ(TextOf(0x1234, 8, 0), u"(null)");  // another group
    EXPECT_EQ(TextOf(0x1235, 9, 0), u"(null)");
    // A second entry at an index replaces the first.
    Feat(0x1234, 9, 5, u"Again");
    EXPECT_EQ(TextOf(0x1234, 9, 5), u"Again");
}

TEST_F(MsCliFeatTest, ACompletedListIsReusedForSixtySecondsAndThenRequestedAgain) {
    const auto request = [](u32 first, u32 second) {
        return [=] { MsCliRequestFeats(first, second); };
    };
    Feat(3, 4, 0, u"Zero");
    // Filled but not complete: always asked.
    Request(request(3, 4));
    Request(request(3, 4));
    EXPECT_EQ(server.CountOf(144), 2u);
    Deliver({402, 3, 4});
    Deliver({402, 3, 5});  // an unknown group: nothing
    EXPECT_EQ(HeardOf(MS_UI_FEATS), (std::vector<clitest::Heard>{{MS_UI_FEATS, false, {3, 4}}}));
    Request(request(3, 4));
    Advance(59000);
    Request(request(3, 4));
    EXPECT_EQ(server.CountOf(144), 2u);
    // One broadcast came from the completion and one from each of the two requests answered out of
    // the stored list.
    EXPECT_EQ(Count(MS_UI_FEATS), 3u);
    // 59000 + 1500 = 60500 ms since the completion, so the stored list is too old and 144 is sent
    // again.
    Advance(1500);
    Request(request(3, 4));
    Request(request(7, 1));  // never seen
    EXPECT_EQ(server.CountOf(144), 4u);
    const std::vector<std::vector<u32>> sent = Sent(144, 2);
    EXPECT_EQ(sent.back(), (std::vector<u32>{7, 1}));
    EXPECT_EQ(sent.front(), (std::vector<u32>{3, 4}));
}

TEST_F(MsCliFeatTest, AnEntryAfterTheListWasCompletedStartsItAfresh) {
    Feat(3, 4, 0, u"Zero");
    Feat(3, 4, 5, u"Five");
    Deliver({402, 3, 4});
    EXPECT_EQ(TextOf(3, 4, 5), u"Five");
    // The first entry after a 402 drops the whole finished list, so indices 0 and 5 become null
    // although just index 1 was sent.
    Feat(3, 4, 1, u"New one");
    EXPECT_EQ(TextOf(3, 4, 0), u"(null)");
    EXPECT_EQ(TextOf(3, 4, 5), u"(null)");
    EXPECT_EQ(TextOf(3, 4, 1), u"New one");
    Deliver({402, 3, 4});
    EXPECT_EQ(TextOf(3, 4, 1), u"New one");
    // The instance reset frees every group.
    Do([] { MsCliResetInstance(MsCliGetContext()); });
    EXPECT_EQ(TextOf(3, 4, 1), u"(null)");
    // A null text could also come from an emptied group; the hash count shows that the groups
    // themselves are gone.
    EXPECT_EQ(Ctx([] { return HashCount(&MsCliGetContext()->feats.groups); }), 0u);
}

}  // namespace
