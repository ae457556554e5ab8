// The character requests as the local peer's game server on 127.0.0.1 decodes them: the fields of
// each message, the conditions that hold a request back and their return values, the walk codes,
// local moves and position reports, the active quest, heroes, vendors and the bounds on user input.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Map/MapApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Os/tests/ExeTestReport.h"

namespace charcli_request_test {

// Runs client requests inside the task and compares what reaches the local peer word for word, or
// shows by counts that nothing arrived. Fields turns a decoded message into plain words, while
// TextWords, ArrayWords and Cat build the expected words in the same shape. Sent waits for one
// more message of a code. For requests that must stay silent, Sync sends a marker on the same
// connection and the counts are read after it. The fakes, the map bounds and delivered messages
// set the client's state, which carries over to the later steps of the same test.
EXE_TEST_DATA_DIR_ENVIRONMENT();

using charpeer::Bits;
using clitest::Heard;
using Words = std::vector<u32>;

constexpr u32 OWN = 30;
constexpr u32 HERO = 7;
constexpr u32 SYNC = 92;  // a request without fields or conditions that closes a batch

// Every word of the decoded message after its code. The decoder leaves array room past the count
// and text past its end as they were: zeroed here, as the client sends them.
Words Fields(const LocalPeerMessage& m) {
    // Works on a copy, since the padding is cleared in place. The offset starts behind the 4-byte
    // code, so layout entry 0 is skipped with it. room and count outlive one turn of the loop: a
    // count field sets them for the array field that comes after it.
    std::vector<u8> d = m.decoded;
    u32 offset = 4, count = 0, room = 0;
    for (u32 i = 1; i < m.wordCount && offset <= d.size(); ++i) {
        const u32 word = m.layout[i], n = MsgLayoutCount(word), shift = MsgLayoutShift(word);
        // These defaults serve every one-word field, the count itself included: 4 bytes wide and 4
        // used, so nothing in it is cleared.
        u32 size = 4, used = 4;
        switch (MsgLayoutType(word)) {
            case MSG_FIELD_WORDS2:
                size = used = 8;
                break;
            case MSG_FIELD_WORDS3:
                size = used = 12;
                break;
            case MSG_FIELD_COUNT:
                // The shift turns elements into bytes. Three 4-byte elements with room for four
                // give count 3 << 2 = 12 and room 4 << 2 = 16, so the array case clears the last 4
                // bytes.
                std::memcpy(&count, d.data() + offset, 4);
                room = n << shift;
                count <<= shift;
                break;
            case MSG_FIELD_ARRAY:
                size = room, used = count;
                break;
            case MSG_FIELD_STRING: {
                // The scan goes by two-byte units and stops at the first unit with both bytes
                // zero. A text that fills its room without a terminator ends with used equal to
                // size, and nothing is cleared.
                size = n << shift;
                used = 0;
                while (used + 1 < size && (d[offset + used] || d[offset + used + 1])) used += 2;
                break;
            }
            default:
                break;
        }
        // A field that would run past the decoded bytes ends the clean-up; what follows stays as
        // it was decoded.
        if (offset + size > d.size()) break;
        // The minimum matters for a count above the room: without it the start of the fill would
        // lie behind its end.
        std::fill(d.begin() + offset + std::min(used, size), d.begin() + offset + size, u8(0));
        offset += size;
    }
    // The code word is dropped here. A message without fields yields an empty vector, which is
    // what the cases with {} expect, and the copy is then skipped.
    Words w(d.size() / 4 - 1);
    if (!w.empty()) std::memcpy(w.data(), d.data() + 4, 4 * w.size());
    return w;
}

// A text field as decoded: cut to room - 1 units, zeros to the room, two units a word.
Words TextWords(const std::u16string& text, u32 room) {
    // An odd room is rounded up to an even number of units so that it fills whole words. The loop
    // stops one unit early to leave a terminator: "TAGTAGTAG" in a room of 6 becomes "TAGTA" and a
    // zero, three words.
    std::vector<char16_t> units(room + room % 2, 0);
    for (u32 i = 0; i < text.size() && i + 1 < room; ++i) units[i] = text[i];
    Words w(units.size() / 2);
    std::memcpy(w.data(), units.data(), 4 * w.size());
    return w;
}

// A counted array as decoded: the count, the elements, zeros to the room.
Words ArrayWords(const Words& elements, u32 room) {
    // room counts words, not elements of another size. ArrayWords({7, 8, 9}, 4) gives {3, 7, 8, 9,
    // 0}. Narrower elements must be packed into words by the caller, as the compass points are.
    Words w{u32(elements.size())};
    w.insert(w.end(), elements.begin(), elements.end());
    w.resize(1 + room, 0);
    return w;
}

// Joins the parts in the order of the message's fields; single words go in as a braced list of
// their own.
Words Cat(std::initializer_list<Words> parts) {
    Words w;
    for (const Words& p : parts) w.insert(w.end(), p.begin(), p.end());
    return w;
}

// Adds to the shared peer fixture what the request tests need: known map bounds, no player
// composite, and the helpers that send, wait and read the local state.
class CharRequestTest : public charpeer::CharPeerTest {
protected:
    std::map<u32, u32> PayloadWords() override {
        // Starts from the fixture's own table, so the entries it already has are kept and only the
        // cleared-quest message is added, with no payload words.
        std::map<u32, u32> words = CharPeerTest::PayloadWords();
        words[UI_MSG_ACTIVE_QUEST_CLEARED] = 0;
        return words;
    }
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        // Go-to-point requests outside the map are held back, so the default bounds are wide
        // enough for points such as (1.5, 2.5). A test that needs tighter bounds calls SetMapRect
        // again.
        SetMapRect({0, 0, 20000, 20000});
        // A test that sets a player composite must not pass its look on to the next one.
        CompositeSetPlayer(nullptr);
    }

    // The task's map: an empty default one with these bounds.
    void SetMapRect(std::array<f32, 4> rect) {
        InTask([&] { MapTestInstallDefault(rect.data()); });
    }

    // Runs the request in the task and returns the fields of the message it sent.
    Words Sent(u32 code, const std::function<void()>& request) {
        // The count is taken before the request runs, so the same code can be sent several times
        // in one test and each call still waits for its own message.
        const u32 before = server.CountOf(code);
        InTask(request);
        LocalPeerMessage m;
        if (!PeerGot(code, before + 1, &m)) {
            // The empty result equals that of a message without fields, so the failure has to be
            // recorded here or a comparison with {} would pass.
            ADD_FAILURE() << "no message " << code;
            return {};
        }
        return Fields(m);
    }
    // Everything sent so far has reached the peer.
    void Sync() {
        // Messages on one connection arrive in order. Once the peer has this 92, whatever was sent
        // earlier has been counted, so an unchanged count proves that a request was held back and
        // is not merely late.
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        ASSERT_TRUE(PeerGot(SYNC, before + 1));
    }
    // Gives the fake item store a record that is zero except for its type at byte 4. The bundle
    // test relies on type 6 being a bundle and type 1 not being one.
    void Item(u32 id, u8 type) {
        std::vector<u8> record(8, 0);
        record[4] = type;
        fakes.items[id] = record;
    }
    AgPosition LocalPosition() {
        return Read<AgPosition>([] { return AgGetAgentPosition(OWN); });
    }
};

// ---- Fields ------------------------------------------------------------------------------------------

TEST_F(CharRequestTest, EachRequestSendsItsFieldsAsThePeerDecodesThem) {
    // A living controlled character in a combat instance meets the conditions of every request in
    // the table, so a missing message points at the request itself.
    MakeControlled(OWN);
    fakes.instanceType = 1;
    const u8 prefs[3] = {1, 2, 3};
    const u32 guild[3] = {7, 8, 9};
    const u32 sold[2] = {7, 8}, bought[1] = {9};
    // Each point packs into one word with x in the low half: {1, 2} becomes 0x20001 and {-1, -2}
    // becomes 0xFFFEFFFF.
    const i16 points[2][2] = {{1, 2}, {-1, -2}};
    // At 130 units the text is longer than both rooms it is sent to, 32 and 122, so these cases
    // also show the cut to 31 and 121 units with a terminator.
    const std::u16string longText(130, u'n');
    // The plane, 3, is sent behind x and y; the fourth member has no place in the messages.
    const AgPosition point{1.5f, 2.5f, 3, 0};
    struct Case {
        u32 code;
        std::function<void()> request;
        Words fields;
    };
    // The lambdas that capture by reference use the arrays above, so the table has to run within
    // this scope. Code 48 appears twice: without its second argument the request sends 1.
    const Case cases[] = {
        {23, [] { CharCliCommandMode(5, 2); }, {5, 2}},
        {24, [] { CharCliCommandTarget(5, 6); }, {5, 6}},
        {25, [] { CharCliCommandCancel(5); }, {5}},
        {28, [] { CharCliRequest28(5, 7); }, {5, 7}},
        {30, [&] { CharCliCommandHeroToPoint(5, point); }, {5, Bits(1.5f), Bits(2.5f), 3}},
        {31, [&] { CharCliCommandHeroesToPoint(point); }, {Bits(1.5f), Bits(2.5f), 3}},
        {36, [] { CharCliRequest36(200); }, {200}},
        {37, [] { CharCliRequest37(5, 9); }, {5, 9}},
        {38, [] { CharCliRequest38(5, 9); }, {5, 9}},
        {39, [] { CharCliSendCall(10, 77); }, {10, 77}},
        {40, [] { CharCliRequest40(5, 9); }, {5, 9}},
        {41, [] { CharCliRequest41(5, 9, 10); }, {5, 9, 10}},
        {42, [] { CharCliRequest42(OWN, 3); }, {OWN, 3}},
        {44, [] { CharCliRequest44(); }, {}},
        {45, [] { CharCliRequest45(9); }, {9}},
        {47, [&] { CharCliSendCompassDrawing(4, 2, points); },
         Cat({{4}, ArrayWords({0x20001, 0xFFFEFFFF}, 16)})},
        {48, [] { CharCliRequest48(9); }, {9, 1}},
        {48, [] { CharCliRequest48(9, 4); }, {9, 4}},
        {51, [] { CharCliRequest51(9); }, {9}},
        {52, [] { CharCliRequest52(9); }, {9}},
        {53, [] { CharCliRequest53(5, 9); }, {5, 9}},
        {54, [] { CharCliRequest54(9); }, {9}},
        {55, [] { CharCliRequest55(5); }, {5}},
        {56, [&] { CharCliGuildService(1, 2, 3, guild); }, Cat({{1, 2}, ArrayWords({7, 8, 9}, 4)})},
        {57, [] { CharCliGuildFaction(1, 2, 3); }, {1, 2, 3}},
        {58, [&] { CharCliGuildRegister(1, longText.c_str(), u"TAGTAGTAG"); },
         Cat({{1}, TextWords(longText, 32), TextWords(u"TAGTAGTAG", 6)})},
        {60, [] { CharCliGuildCape(1, 2, 3, 4, 5, 6, 700, 8); }, {1, 2, 3, 4, 5, 6, 700, 8}},
        {61, [] { CharCliRequest61(5, 9); }, {5, 9}},
        {63, [] { CharCliRequest63(9); }, {9}},
        {64, [] { CharCliRequest64(9); }, {9}},
        {67, [] { CharCliRequest67(5, 9); }, {5, 9}},
        {69, [] { CharCliRequest69(5, 9); }, {5, 9}},
        {70, [] { CharCliRequest70(5); }, {5}},
        {71, [] { CharCliRequest71(9); }, {9}},
        {72, [] { CharCliRequest72(9); }, {9}},
        {73, [&] { CharCliSendPreferenceData(3, prefs); }, Cat({{3, 0x030201}, Words(63, 0)})},
        {76, [&] { CharCliSendGoToPoint(point); }, {Bits(1.5f), Bits(2.5f), 3}},
        {77, [] { CharCliRequest77(5); }, {5}},
        {79, [] { CharCliRequest79(9); }, {9}},
        {80, [&] { CharCliTradeVendor(1, 1, 3, 2, sold, 4, 1, bought); },
         Cat({{1, 1, 3}, ArrayWords({7, 8}, 16), {4}, ArrayWords({9}, 16)})},
        {82, [&] { CharCliAccountNameVendor(9, longText.c_str()); }, Cat({{9}, TextWords(longText, 122)})},
        {83, [] { CharCliRequest83(1, 2, 3); }, {1, 2, 3}},
        {84, [] { CharCliRequest84(5, 1, 2, 3); }, {5, 1, 2, 3}},
        {85, [] { CharCliRequest85(5, 9); }, {5, 9}},
        {86, [] { CharCliRequest86(5, 9); }, {5, 9}},
        {87, [] { CharCliRequest87(9); }, {9}},
        {88, [] { CharCliRequest88(9); }, {9}},
        {90, [] { CharCliRequest90(1, 2); }, {1, 2}},
        {91, [] { CharCliRequest91(9); }, {9}},
        {92, [] { CharCliRequest92(); }, {}},
        {93, [] { CharCliRequest93(); }, {}},
        {94, [] { CharCliRequest94(9); }, {9}},
        {99, [] { CharCliRequest99(1, 2); }, {1, 2}},
        {101, [&] { CharCliVote(longText.c_str(), 5); }, Cat({TextWords(longText, 32), {5}})},
    };
    for (const Case& c : cases) EXPECT_EQ(Sent(c.code, c.request), c.fields) << c.code;
    // An agent that has left since the window named it: nothing goes.
    InTask([] { EXPECT_EQ(0u, CharCliRequest42(999, 3)); });
    // The count stays at the single 42 sent from the table, so the request for agent 999 sent
    // nothing.
    Sync();
    EXPECT_EQ(server.CountOf(42), 1u);
}

// ---- Conditions ------------------------------------------------------------------------------------------

TEST_F(CharRequestTest, EachConditionHoldsBackItsRequests) {
    // One bit for each condition. The same bits describe what a request needs and what a state
    // provides, so a request is expected exactly when (needs & holds) == needs.
    enum : u32 { COMBAT = 1, PRESENT = 2, ALIVE = 4 };
    const u8 prefs[1] = {1};
    const AgPosition point{1, 1, 0, 0};
    struct Case {
        u32 code;
        u32 needs;
        std::function<void()> request;
    };
    // Each code appears once, so its count may rise by at most one in a state. The requests
    // checked for their return value give 0 whether they were sent or held back; the counts alone
    // tell the two apart.
    const Case cases[] = {
        {30, COMBAT, [&] { EXPECT_EQ(0u, CharCliCommandHeroToPoint(5, point)); }},
        {31, COMBAT, [&] { EXPECT_EQ(0u, CharCliCommandHeroesToPoint(point)); }},
        {42, COMBAT | PRESENT, [] { EXPECT_EQ(0u, CharCliRequest42(OWN, 1)); }},
        {48, COMBAT, [] { EXPECT_EQ(0u, CharCliRequest48(1)); }},
        {45, PRESENT, [] { CharCliRequest45(1); }},
        {73, PRESENT, [&] { CharCliSendPreferenceData(1, prefs); }},
        {44, ALIVE, [] { CharCliRequest44(); }},
        {55, ALIVE, [] { CharCliRequest55(5); }},
        {56, ALIVE, [] { CharCliGuildService(1, 2, 0, nullptr); }},
        {57, ALIVE, [] { CharCliGuildFaction(1, 2, 3); }},
        {58, ALIVE, [] { CharCliGuildRegister(1, u"a", u"b"); }},
        {60, ALIVE, [] { CharCliGuildCape(1, 2, 3, 4, 5, 6, 7, 8); }},
        {61, ALIVE, [] { CharCliRequest61(5, 1); }},
        {63, ALIVE, [] { CharCliRequest63(1); }},
        {64, ALIVE, [] { CharCliRequest64(1); }},
        {67, ALIVE, [] { CharCliRequest67(5, 1); }},
        {76, ALIVE, [&] { CharCliSendGoToPoint(point); }},
        {77, ALIVE, [] { CharCliRequest77(5); }},
        {78, ALIVE, [] { CharCliVendorTransaction(1, 2, 0, nullptr, nullptr, 3, 0, nullptr, nullptr); }},
        {79, ALIVE, [] { CharCliRequest79(1); }},
        {80, ALIVE, [] { CharCliTradeVendor(1, 0, 2, 0, nullptr, 3, 0, nullptr); }},
        {82, ALIVE, [] { CharCliAccountNameVendor(1, u"a"); }},
        {85, ALIVE, [] { CharCliRequest85(5, 1); }},
        {86, ALIVE, [] { CharCliRequest86(5, 1); }},
        {87, ALIVE, [] { CharCliRequest87(1); }},
    };
    struct State {
        const char* what;
        u32 holds;  // the conditions that hold
        std::function<void()> enter;
    };
    // The order matters. The first state needs the test to have no controlled character yet, and
    // the third reuses the one made in the second and only marks it dead through message 241.
    const State states[] = {
        {"combat, no character", COMBAT, [this] { fakes.instanceType = 1; }},
        {"outpost, alive", PRESENT | ALIVE,
         [this] {
             fakes.instanceType = 0;
             MakeControlled(OWN);
         }},
        {"combat, dead", COMBAT | PRESENT,
         [this] {
             fakes.instanceType = 1;
             Deliver({241, OWN, 0x10});
         }},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.what);
        s.enter();
        std::map<u32, u32> before;
        // All counts are read before the first request runs and again after a single Sync. Request
        // 42 needs 1 | 2 = 3: the outpost state holds 6, and 3 & 6 = 2, so it is held back; the
        // last state holds 3, so it goes.
        for (const Case& c : cases) before[c.code] = server.CountOf(c.code);
        for (const Case& c : cases) InTask(c.request);
        Sync();
        for (const Case& c : cases)
            EXPECT_EQ(server.CountOf(c.code) - before[c.code], (c.needs & s.holds) == c.needs ? 1u : 0u)
                << c.code;
    }
}

// In combat both calls return 1 and send nothing; outside they return 0 and send. The ids 37 for
// joining and 38 for leaving are the highest accepted, as 38 and 39 are failed checks in the death
// test below.
TEST_F(CharRequestTest, HeroesJoinAndLeaveOnlyOutsideCombat) {
    fakes.instanceType = 1;
    EXPECT_EQ(1u, Read<u32>([] { return CharCliAddHero(HERO); }));
    EXPECT_EQ(1u, Read<u32>([] { return CharCliRemoveHero(38); }));
    Sync();
    EXPECT_EQ(0u, server.CountOf(34) + server.CountOf(35));
    fakes.instanceType = 0;
    EXPECT_EQ(Sent(34, [] { EXPECT_EQ(0u, CharCliAddHero(37)); }), Words{37});
    EXPECT_EQ(Sent(35, [] { EXPECT_EQ(0u, CharCliRemoveHero(38)); }), Words{38});
}

TEST_F(CharRequestTest, DisablingAndHiringAHeroSetItsLookThenRemoveItAndSend89) {
    // The hero has to exist before it is hired, because its look and its disabled state are read
    // back from its entry.
    Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
    // The player's composite, without composite data, keeps only its appearance word.
    HCompositePlayer player = CompositePlayerCreate(0, 1, 0x1234, nullptr, nullptr, nullptr);
    // The test closes its own handle at once, yet the look is read from this composite later, so
    // the player entry has to keep the composite alive by itself.
    CompositeSetPlayer(player);
    HandleClose(player);
    // Choice 2 goes out as 3, while disabling sends 0 in the same field. Message 35 is sent ahead
    // of 89, so its count can be read without another wait.
    EXPECT_EQ(Sent(89, [] { CharCliHireHero(HERO, 2); }), (Words{HERO, 3}));
    EXPECT_EQ(server.CountOf(35), 1u);
    EXPECT_EQ(Read<u32>([] { return HeroFind(HERO)->lookSource; }), 0x1234u);
    EXPECT_EQ(Read<u32>([] { return HeroIsDisabled(HERO); }), 0u);

    // Disabling clears the look that hiring took from the player, 0x1234, back to 0 and sends a
    // second 35.
    EXPECT_EQ(Sent(89, [] { CharCliDisableHero(HERO); }), (Words{HERO, 0}));
    EXPECT_EQ(server.CountOf(35), 2u);
    EXPECT_EQ(Read<u32>([] { return HeroFind(HERO)->lookSource; }), 0u);
    EXPECT_NE(Read<u32>([] { return HeroIsDisabled(HERO); }), 0u);
    EXPECT_EQ(HeardOf(UI_MSG_HERO_DISABLED).size(), 1u);
    CompositeSetPlayer(nullptr);
}

// The first three drops must send nothing: no controlled character, one with empty hands, and one
// holding item 2, which is no bundle. The total of one message 50 at the end covers them, as they
// would have arrived ahead of it.
TEST_F(CharRequestTest, ABundleIsDroppedOnlyWhileTheControlledCharacterHoldsOne) {
    Item(1, 6);
    Item(2, 1);
    InTask([] { CharCliDropBundle(); });
    MakeControlled(OWN);
    InTask([] { CharCliDropBundle(); });
    Deliver({111, OWN, 0, 2});
    InTask([] { CharCliDropBundle(); });
    EXPECT_EQ(Read<u32>([] { return CharCliGetAgentBundle(OWN); }), 0u);
    Deliver({111, OWN, 0, 1});
    EXPECT_EQ(Read<u32>([] { return CharCliGetAgentBundle(OWN); }), 1u);
    // Ids without an agent, 0 and 0xFFFFFFFF among them, answer 0 like an agent without a bundle.
    for (u32 missing : {0u, 999u, 0xFFFFFFFFu})
        EXPECT_EQ(Read<u32>([=] { return CharCliGetAgentBundle(missing); }), 0u);
    EXPECT_EQ(Sent(50, [] { CharCliDropBundle(); }), Words{});
    EXPECT_EQ(server.CountOf(50), 1u);
}

// ---- Movement
// ----------------------------------------------------------------------------------------------

TEST_F(CharRequestTest, AWalkSendsItsCodeFromTheSignsAndTheScaledDirection) {
    MakeControlled(OWN);
    const struct {
        i32 sx, sy;
        // The code depends on the two signs alone. (0, 0) shares code 1 with (1, 0), so a walk
        // without signs still has a valid code.
        u32 code;
    } cases[] = {{1, -1, 2}, {1, 0, 1},  {1, 1, 3}, {-1, -1, 5}, {-1, 0, 4},
                 {-1, 1, 6}, {0, -1, 7}, {0, 0, 1}, {0, 1, 8}};
    for (const auto& c : cases) {
        const Words fields = Sent(65, [&] {
            const f32 direction[2] = {0.5f, 0.25f};
            CharCliWalk(direction, c.sx, 8.0f, c.sy, 1);
        });
        // The position read as the walk starts, then the scaled direction and the code.
        ASSERT_EQ(fields.size(), 6u);
        // The first two words, x and y, are skipped because they depend on where the character
        // stands. The direction (0.5, 0.25) times 8 gives (4, 2).
        EXPECT_EQ(Words(fields.begin() + 2, fields.end()), (Words{0, Bits(4.0f), Bits(2.0f), c.code}))
            << c.sx << " " << c.sy;
    }
    // With 0 as the last argument the walk is local and no message 65 goes out. The movement tests
    // below use this form.
    const u32 sent = server.CountOf(65);
    InTask([] {
        const f32 direction[2] = {1, 0};
        CharCliWalk(direction, 1, 1.0f, 0, 0);
    });
    Sync();
    EXPECT_EQ(server.CountOf(65), sent);
}

// In both cases the character first walks away from the server's x of 1000, then a second walk is
// refused. On the path it stops where it is; off the path it goes back to the server's position.
TEST_F(CharRequestTest, ARefusedMoveStopsAndResynchronisesOnlyOffThePath) {
    MakeControlled(OWN);
    const f32 direction[2] = {1, 0};
    struct Case {
        bool pathable;
        bool backAtServer;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.pathable);
        // A walk count of 1 lets the first move succeed. Without that move the local position
        // would equal the server's and the last check could not tell the two cases apart.
        fakes.walkCount = 1;
        InTask([&] {
            CharCliWalk(direction, 1, 50.0f, 0, 0);
            AgAdvanceTime(500);
        });
        const AgPosition moved = LocalPosition();
        ASSERT_NE(moved.x, 1000.0f);
        fakes.walkCount = 0;
        fakes.pathable = c.pathable;
        // Cleared after the first walk, so that the single stop heard below belongs to the refused
        // one.
        clitest::g_heard.clear();
        InTask([&] { CharCliWalk(direction, 1, 50.0f, 0, 0); });
        EXPECT_EQ(HeardOf(UI_MSG_CONTROLLED_STOPPED).size(), 1u);
        // Compares two truth values: standing exactly at x = 1000 is expected if and only if the
        // case says the character returns.
        EXPECT_EQ(LocalPosition().x == 1000.0f, c.backAtServer) << LocalPosition().x;
    }
}

TEST_F(CharRequestTest, AMoveToAPointGoesOnlyInsideTheMapBoundsWithTheMaximumExcluded) {
    MakeControlled(OWN);
    // The rectangle is minimum x, minimum y, maximum x, maximum y. The points sit on or just
    // beside each edge: (100, 200) is inside, while x = 2000 or y = 3000 is already outside.
    SetMapRect({100, 200, 2000, 3000});
    const struct {
        f32 x, y;
        bool inside;
    } cases[] = {{100, 200, true},   {1999.5f, 2999.5f, true}, {2000, 500, false},
                 {500, 3000, false}, {99.9f, 500, false},      {500, 199.9f, false}};
    for (const auto& c : cases) {
        const u32 before66 = server.CountOf(66), before76 = server.CountOf(76);
        InTask([&] {
            const AgPosition p{c.x, c.y, 0, 0};
            CharCliGoToPoint(p);
            CharCliSendGoToPoint(p);
        });
        Sync();
        EXPECT_EQ(server.CountOf(66) - before66, c.inside ? 1u : 0u) << c.x << " " << c.y;
        EXPECT_EQ(server.CountOf(76) - before76, c.inside ? 1u : 0u) << c.x << " " << c.y;
    }
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(66, &m));
    // The newest 66 still holds the second point of the table, the last one inside; the four
    // points after it sent nothing.
    EXPECT_EQ(Fields(m), (Words{Bits(1999.5f), Bits(2999.5f), 0}));
}

TEST_F(CharRequestTest, APositionReportGoesOnceUntilTheCharacterMoves) {
    MakeControlled(OWN);
    const AgPosition at = LocalPosition();
    EXPECT_EQ(Sent(75, [] { CharCliReportPosition(); }), (Words{Bits(at.x), Bits(at.y), at.plane}));
    // The second report from an unchanged position is dropped without an error, so only Sync and
    // the count can show it.
    InTask([] { CharCliReportPosition(); });
    Sync();
    EXPECT_EQ(server.CountOf(75), 1u);
    // The walk is local, and time has to pass before the position changes. After that the next
    // report goes out again, with a new x.
    InTask([] {
        const f32 direction[2] = {1, 0};
        CharCliWalk(direction, 1, 50.0f, 0, 0);
        AgAdvanceTime(500);
    });
    const Words fields = Sent(75, [] { CharCliReportPosition(); });
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_NE(fields[0], Bits(at.x));
}

// ---- Quests
// ------------------------------------------------------------------------------------------------------

TEST_F(CharRequestTest, TheActiveQuestBroadcastsItsMarkerOnlyWhenItHasOne) {
    Deliver({80, 3, 0, uptr(u"\x0101"), uptr(u"\x0101"), uptr(u"\x0101"), 5});
    // The last field is 1 while the quest has no marker and 0 once message 77 has brought one. The
    // active quest changes locally in the same call, without waiting for an answer.
    EXPECT_EQ(Sent(22, [] { CharCliSetActiveQuest(3); }), (Words{3, 1}));
    EXPECT_TRUE(HeardOf(UI_MSG_QUEST_MARKER).empty());
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_activeQuest; }), 3u);

    Deliver({77, 3, Bits(2.0f), Bits(3.0f), 1, 15});
    clitest::g_heard.clear();
    EXPECT_EQ(Sent(22, [] { CharCliSetActiveQuest(3); }), (Words{3, 0}));
    EXPECT_EQ(HeardOf(UI_MSG_QUEST_MARKER),
              (std::vector<Heard>{{UI_MSG_QUEST_MARKER, false, {3, Bits(2.0f), Bits(3.0f), 1, 0, 15, 2}}}));

    EXPECT_EQ(Sent(20, [] { CharCliClearActiveQuest(); }), Words{});
    EXPECT_EQ(HeardOf(UI_MSG_ACTIVE_QUEST_CLEARED).size(), 1u);
    // 0xFFFFFFFF stands for no active quest, so it cannot serve as a quest id.
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_activeQuest; }), 0xFFFFFFFFu);

    EXPECT_EQ(Sent(18, [] { CharCliQuestRequest18(3); }), Words{3});
    EXPECT_EQ(Sent(19, [] { CharCliQuestRequest19(3); }), Words{3});
    // A quest the server removed since the window listed it: nothing goes, nothing changes.
    LogCapture log;
    InTask([] {
        CharCliSetActiveQuest(4);
        CharCliQuestRequest18(4);
        CharCliQuestRequest19(4);
    });
    Sync();
    // The four are the two 22s and one each of 18 and 19 for quest 3; the three requests for quest
    // 4 add none.
    EXPECT_EQ(server.CountOf(22) + server.CountOf(18) + server.CountOf(19), 4u);
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_activeQuest; }), 0xFFFFFFFFu);
    EXPECT_NE(log.All().find(u"quest not in the log"), std::u16string::npos);
}

// ---- Vendors and user input
// -----------------------------------------------------------------------------------

TEST_F(CharRequestTest, AVendorTransactionDropsQuantitiesThatAreAllWhole) {
    MakeControlled(OWN);
    // A quantity is whole when it equals the one recorded here. For items 7 and 8, {5, 1} is whole
    // and {5, 0} is not, and a single partial quantity turns message 78 into 81.
    fakes.quantities = {{7, 5}, {8, 1}, {9, 250}};
    const u32 items[2] = {7, 8}, whole[2] = {5, 1}, part[2] = {5, 0}, other[1] = {9}, otherWhole[1] = {250};
    EXPECT_EQ(Sent(78, [&] { CharCliVendorTransaction(1, 2, 2, items, whole, 3, 1, other, otherWhole); }),
              Cat({{1, 2}, ArrayWords({7, 8}, 16), {3}, ArrayWords({9}, 16)}));
    // A null quantity list also counts as whole, so the shorter message goes out here too.
    EXPECT_EQ(Sent(78, [&] { CharCliVendorTransaction(1, 2, 2, items, nullptr, 3, 0, nullptr, nullptr); }),
              Cat({{1, 2}, ArrayWords({7, 8}, 16), {3}, ArrayWords({}, 16)}));
    const Words fields =
        Sent(81, [&] { CharCliVendorTransaction(1, 2, 2, items, part, 3, 1, other, nullptr); });
    // kind, value, items (1 + 16), then the quantity bytes: count and 16 bytes.
    ASSERT_EQ(fields.size(), 2u + 17 + 5 + 1 + 17 + 5);
    // Two words and the item array's 17 put the first quantity count at index 19. Five quantity
    // words, one value and 17 more lead to the second at 19 + 5 + 1 + 17 = 42. The second list was
    // null, and its item goes out with quantity 1.
    EXPECT_EQ(Words(fields.begin() + 19, fields.begin() + 21), (Words{2, 0x0005}));
    EXPECT_EQ(Words(fields.begin() + 42, fields.begin() + 44), (Words{1, 0x01}));
}

TEST_F(CharRequestTest, UserInputIsBoundedAtTheRequest) {
    // With a living character the other conditions hold, so nothing but the bounds can stop the
    // requests below.
    MakeControlled(OWN);
    i16 points[20][2];
    for (i16 i = 0; i < 20; ++i) points[i][0] = points[i][1] = i;
    const Words compass = Sent(47, [&] { CharCliSendCompassDrawing(1, 20, points); });
    ASSERT_EQ(compass.size(), 18u);
    EXPECT_EQ(compass[1], 16u);
    // Too many compass points are cut rather than refused: 16 of 20 go out, and the last word
    // holds point 15 in both halves.
    EXPECT_EQ(compass[17], (15u << 16) | 15u);

    const u32 many[17] = {1, 2, 3, 4, 5};
    u32 quantities[17] = {};
    for (u32& q : quantities) q = 1;
    // Each of the five calls breaks one limit: 5 entries for a room of 4, 17 for a room of 16
    // three times, and a quantity of 256, which does not fit the byte it is sent in.
    u32 tooMuch[1] = {256};
    LogCapture log;
    InTask([&] {
        CharCliGuildService(1, 2, 5, many);
        CharCliTradeVendor(1, 0, 2, 17, many, 3, 0, nullptr);
        CharCliTradeVendor(1, 0, 2, 0, nullptr, 3, 17, many);
        CharCliVendorTransaction(1, 2, 17, many, quantities, 3, 0, nullptr, nullptr);
        CharCliVendorTransaction(1, 2, 0, nullptr, nullptr, 3, 1, many, tooMuch);
    });
    Sync();
    for (u32 code : {56u, 78u, 80u, 81u}) EXPECT_EQ(server.CountOf(code), 0u) << code;
    u32 level1 = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) level1 += l.level == 1;
    const std::u16string all = log.All();
    // One log line of level 1 for each refused request; the text of the whole log is added to the
    // failure message.
    EXPECT_EQ(level1, 5u) << std::string(all.begin(), all.end());
}

// ---- The controlled character without sending
// --------------------------------------------------------------------

TEST_F(CharRequestTest, TurningAndFacingNeedALivingCharacterAndAutoFacingAPresentOne) {
    const f32 direction[2] = {0, 1};
    // Without a controlled character all three calls must simply return.
    InTask([&] {
        CharCliTurn(0.5f);
        CharCliFaceDirection(direction);
        CharCliControlledAutoFacing(true);
    });
    MakeControlled(OWN);
    Deliver({241, OWN, 0x10});
    InTask([&] {
        // While the character is dead its facing stays, but the keep-facing flag can still be set
        // and cleared, because that needs only a present character.
        CharCliFaceDirection(direction);
        CharCliControlledAutoFacing(true);
        const CharCliAgentRecord* r = CharCliGetContext()->m_controlled;
        EXPECT_NE(r->facing[1], 1.0f);
        EXPECT_NE(r->stateFlags & CHAR_STATE_KEEP_FACING, 0u);
        CharCliControlledAutoFacing(false);
    });
    // Clearing the state bit makes the character alive again, and the same call now changes its
    // facing.
    Deliver({241, OWN, 0});
    InTask([&] {
        CharCliFaceDirection(direction);
        const CharCliAgentRecord* r = CharCliGetContext()->m_controlled;
        EXPECT_EQ(r->facing[1], 1.0f);
        EXPECT_EQ(r->stateFlags & CHAR_STATE_KEEP_FACING, 0u);
    });
}

// The caller's own constants stay failed checks.
TEST(CharCliRequestCheckDeathTest, ModesHeroIdsChoicesAndTurnInputsOutOfRange) {
    ExeTestDataDir();
    // In this style the child process runs the test program again up to the checked statement
    // instead of going on from a fork, which suits a program with several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        void (*call)();
    } cases[] = {
        {"mode", [] { CharCliCommandMode(1, 3); }},   {"28", [] { CharCliRequest28(1, 8); }},
        {"add 0", [] { CharCliAddHero(0); }},         {"add 38", [] { CharCliAddHero(38); }},
        {"remove 39", [] { CharCliRemoveHero(39); }}, {"call", [] { CharCliSendCall(11, 1); }},
        {"vote", [] { CharCliVote(u"a", 6); }},       {"turn", [] { CharCliTurn(1.5f); }},
    };
    // Each call has to end the process with exit code 1; the empty pattern accepts any error
    // output. Most values lie just past a limit, such as call 11 and vote 6, where the field table
    // sends 10 and 5.
    for (const auto& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), "") << c.what;
}

}  // namespace charcli_request_test
