// The guild requests: their layouts against the field table, their local checks, and the fields the
// local game peer on 127.0.0.1 reads.
#include <functional>
#include <string>

#include "Client/Guild/tests/GuildCliTestFixture.h"

namespace {

using guildtest::kKeyA;
using guildtest::kKeyB;

// The part above the low byte is the size in each name: 0x404 has 4, 0x1005 has 16 and 0x1417 has
// 20.
constexpr u32 U8 = 0x104, U16 = 0x204, U32 = 0x404, KEY = 0x1005;
// Text sizes count characters including the terminator, so a T20 field carries 19 and a T256 field
// 255.
constexpr u32 T6 = 0x617, T20 = 0x1417, T32 = 0x2017, T64 = 0x4017, T256 = 0x10017;

class GuildCliRequestTest : public guildtest::GuildFixture {
protected:
    // The rank checks read this context field, so writing it changes what is allowed without a
    // message from the server. It is written in a task, like other module state.
    void SetRank(u32 rank) {
        InTask([rank] { GuildCliGetContext()->ownRank = rank; });
    }
    // Runs a request, then 191 (which always sends) as a marker: whatever the request sent arrived
    // before the marker did.
    void Run(const std::function<void()>& request) {
        // The count is taken before the request, so a marker left from an earlier run can't end
        // the wait too soon.
        const u32 markers = server.CountOf(191);
        InTask([&] {
            request();
            GuildCliRequest191(0xABCD);
            // Flushing sends the request and the marker now, in that order, on the same
            // connection.
            MsgConnFlush(GcGetGameConnection());
        });
        // The callback keeps the client's tasks running while the test waits. A timeout is a fatal
        // failure in this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server.WaitForMessage(191, markers + 1, 5000, [] { RunTask(1); }));
    }
    // If the peer has no message of that code, the failure is recorded and an empty message is
    // returned, so the test goes on to its other checks.
    LocalPeerMessage LastOf(u32 code) {
        LocalPeerMessage m;
        EXPECT_TRUE(server.Last(code, &m)) << code;
        return m;
    }
    // A 292 invitation from the peer.
    void Invite(const u8* key, u32 kind, const char16_t* guild = u"Guild") {
        Deliver({292, uptr(key), uptr(guild), uptr(u"TAG"), uptr(u"Inviter"), 100, 200, kind});
    }
};

TEST_F(GuildCliRequestTest, SendLayoutsFollowTheFieldTable) {
    // Each row starts with the message code, followed by its fields in wire order. Rows are
    // compared by position, so 192 before 191 is part of what is checked.
    const std::vector<std::vector<u32>> expected = {
        {183, U32, T20}, {184, U32, T20}, {185, U32, T32, U8}, {186, U32, KEY, U8}, {187, U32, KEY, U8},
        {188, U32, T20}, {189, U32, U16}, {190, U32, T20},     {192, U32},          {191, U32},
        {193, U32, T20}, {194, U32, T256}, {195, U32, U8, T32},
    };
    u32 count = 0;
    const MsgSendEntry* table = GuildCliSendTable(&count);
    // Fatal on purpose: a longer table would make the loop read past the end of expected.
    ASSERT_EQ(count, expected.size());
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(std::vector<u32>(table[i].layout, table[i].layout + table[i].wordCount), expected[i]) << i;
}

// The server messages whose fields the alliance, invitation, event, holder and roster handlers read.
TEST_F(GuildCliRequestTest, ServerLayoutsOfTheListsFollowTheFieldTable) {
    const std::vector<std::vector<u32>> expected = {
        {279, U16, KEY, U8, U32},
        {280, KEY},
        {281, U16, KEY, U8},
        {282},
        {283, U16, U8, U8, U32, T32, T6, U8, U8, U8, U8, U8, U16, U8},
        {284, U32, U8},
        {288, U32, T64},
        {292, KEY, T32, T6, T20, U32, U32, U8},
        {293, KEY, U8},
        {296, T20, T20, T20, T64, U32, U32, U32, U32, U8},
        {297, T20},
        {298, T20},
        {299, T20},
        {300, U32, T64},
        {301, U32, U32},
        {302, U8},
        {306},
    };
    u32 count = 0;
    const MsgRecvEntry* table = GuildCliRecvTable(&count);
    // The receive table holds these among other messages, so rows are found by their code and not
    // by position.
    for (const std::vector<u32>& layout : expected) {
        SCOPED_TRACE(layout[0]);
        const MsgRecvEntry* found = nullptr;
        for (u32 i = 0; i < count; ++i)
            if (table[i].layout[0] == layout[0]) found = &table[i];
        // A missing code ends the test here, before found is used.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::vector<u32>(found->layout, found->layout + found->wordCount), layout);
        EXPECT_NE(found->handler, nullptr);
    }
}

TEST_F(GuildCliRequestTest, RankChecksSendOrRefuseWith25) {
    // EXACTLY_5 differs from AT_LEAST_5 for rank 6, which may send 183 but not 184.
    enum Rule { AT_LEAST_5, EXACTLY_5, AT_LEAST_4 };
    struct Request {
        const char* what;
        u32 code;
        Rule rule;
        std::function<void(u32 cookie)> call;
    };
    const std::vector<Request> requests = {
        {"183", 183, AT_LEAST_5, [](u32 k) { GuildCliRequest183(u"N", k); }},
        {"184", 184, EXACTLY_5, [](u32 k) { GuildCliRequest184(u"N", k); }},
        {"185", 185, AT_LEAST_5, [](u32 k) { GuildCliRequest185(u"N", k); }},
        {"185 mode 1", 185, AT_LEAST_4, [](u32 k) { GuildCliRequest185Mode1(u"N", k); }},
        {"185 mode 2", 185, AT_LEAST_4, [](u32 k) { GuildCliRequest185Mode2(u"N", k); }},
        {"188", 188, AT_LEAST_4, [](u32 k) { GuildCliRequest188(u"N", k); }},
        {"189", 189, AT_LEAST_5, [](u32 k) { GuildCliRequest189(7, k); }},
        {"190", 190, AT_LEAST_4, [](u32 k) { GuildCliRequest190(u"N", k); }},
        {"193", 193, AT_LEAST_4, [](u32 k) { GuildCliRequest193(u"N", k); }},
        {"194", 194, AT_LEAST_4, [](u32 k) { GuildCliSetMotd(u"M", k); }},
        {"195", 195, AT_LEAST_4, [](u32 k) { GuildCliRequest195(u"N", k); }},
        {"195 mode 2", 195, AT_LEAST_4, [](u32 k) { GuildCliRequest195Mode2(u"N", k); }},
    };
    // A new cookie for each run ties the message or the refusal to this very call, since several
    // rows share the codes 185 and 195.
    u32 cookie = 1000;
    for (const Request& r : requests) {
        // These are the lowest rank, both sides of each limit and one rank above 5.
        for (u32 rank : {0u, 3u, 4u, 5u, 6u}) {
            SCOPED_TRACE(std::string(r.what) + " rank " + std::to_string(rank));
            const bool allowed = r.rule == AT_LEAST_5 ? rank >= 5 : r.rule == EXACTLY_5 ? rank == 5 : rank >= 4;
            SetRank(rank);
            clitest::g_heard.clear();
            // The peer's counts run on through the whole test, so each run is compared with the
            // count just before it.
            const u32 before = server.CountOf(r.code);
            ++cookie;
            ASSERT_NO_FATAL_FAILURE(Run([&] { r.call(cookie); }));
            EXPECT_EQ(server.CountOf(r.code), before + (allowed ? 1 : 0));
            if (allowed) {
                // The cookie is the first field of each request here and comes back unchanged.
                EXPECT_EQ(LastOf(r.code).U32(0), cookie);
                EXPECT_TRUE(HeardButChat().empty());
            } else {
                // A refusal is made locally: nothing reaches the peer, and the UI gets the
                // caller's cookie with the reason.
                EXPECT_EQ(HeardButChat(),
                          (std::vector<clitest::Heard>{{GUILD_UI_RESULT, false, {cookie, GUILD_RESULT_RANK_TOO_LOW}}}));
            }
        }
    }
}

TEST_F(GuildCliRequestTest, NamesAreCutToTheirFieldsAndModesAreCarried) {
    // Rank 5 passes each of the three rules, so none of the requests below is refused.
    SetRank(5);
    const std::u16string forty(40, u'x');
    const char16_t* name = forty.c_str();
    // The longest names the fields can carry: 19 characters for T20 and 31 for T32.
    const std::u16string cut19(19, u'x'), cut31(31, u'x');
    struct Case {
        u32 code;
        std::function<void()> call;
        u32 nameField;
        std::u16string name;
        i32 modeField;  // -1: none
        u32 mode;
    };
    // Message 185 has the name before the mode, while 195 has the mode in field 1 and the name in
    // field 2. The plain calls send mode 0.
    const std::vector<Case> cases = {
        {183, [&] { GuildCliRequest183(name, 0xFFFFFFFF); }, 1, cut19, -1, 0},
        {184, [&] { GuildCliRequest184(name, 0xFFFFFFFF); }, 1, cut19, -1, 0},
        {185, [&] { GuildCliRequest185(name, 0xFFFFFFFF); }, 1, cut31, 2, 0},
        {185, [&] { GuildCliRequest185Mode1(name, 0xFFFFFFFF); }, 1, cut31, 2, 1},
        {185, [&] { GuildCliRequest185Mode2(name, 0xFFFFFFFF); }, 1, cut31, 2, 2},
        {188, [&] { GuildCliRequest188(name, 0xFFFFFFFF); }, 1, cut19, -1, 0},
        {190, [&] { GuildCliRequest190(name, 0xFFFFFFFF); }, 1, cut19, -1, 0},
        {193, [&] { GuildCliRequest193(name, 0xFFFFFFFF); }, 1, cut19, -1, 0},
        {195, [&] { GuildCliRequest195(name, 0xFFFFFFFF); }, 2, cut31, 1, 0},
        {195, [&] { GuildCliRequest195Mode2(name, 0xFFFFFFFF); }, 2, cut31, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_NO_FATAL_FAILURE(Run(c.call));
        const LocalPeerMessage m = LastOf(c.code);
        // The largest cookie shows that all 32 bits go through.
        EXPECT_EQ(m.U32(0), 0xFFFFFFFFu);
        EXPECT_EQ(m.Text(c.nameField), c.name);
        if (c.modeField >= 0) {
            EXPECT_EQ(m.U32(u32(c.modeField)), c.mode);
        }
    }
}

TEST_F(GuildCliRequestTest, TheMessageOfTheDayAndTheValueArriveWhole) {
    SetRank(5);
    // 255 characters and the terminator fill the field exactly, so this text must arrive uncut.
    const std::u16string full(255, u'm');
    ASSERT_NO_FATAL_FAILURE(Run([&] { GuildCliSetMotd(full.c_str(), 9); }));
    EXPECT_EQ(LastOf(194).Text(1), full);
    const std::u16string longer = full + u"tail";
    ASSERT_NO_FATAL_FAILURE(Run([&] { GuildCliSetMotd(longer.c_str(), 9); }));
    // The four added characters are dropped and the first 255 stay, the same text as before.
    EXPECT_EQ(LastOf(194).Text(1), full);
    ASSERT_NO_FATAL_FAILURE(Run([] { GuildCliRequest189(0xBEEF, 12); }));
    // The cookie is the first field on the wire, although the call takes it last.
    EXPECT_EQ(LastOf(189).U32(0), 12u);
    EXPECT_EQ(LastOf(189).U32(1), 0xBEEFu);
    EXPECT_EQ(LastOf(191).U32(0), 0xABCDu);
}

TEST_F(GuildCliRequestTest, InvitationAnswersNeedAHeldSlot) {
    Invite(kKeyB, 2);
    Invite(kKeyA, 1);
    ASSERT_EQ(Get([] { return GuildCliInvitationFind(kKeyB, 2); }), 1u);
    // The kKeyB invitation was in slot 1 and kKeyA stays in slot 2, so the freed slot lies below
    // the held one.
    Deliver({293, uptr(kKeyB), 2});  // slot 1 is empty again, slot 2 held
    for (u32 code : {186u, 187u}) {
        SCOPED_TRACE(code);
        const auto answer = [code](u32 slot, u32 cookie) {
            code == 186 ? GuildCliAnswerInvitation186(slot, cookie) : GuildCliAnswerInvitation187(slot, cookie);
        };
        // No slot, the freed slot, one past the end, far past it, and the largest number. For the
        // last, 40 + slot wraps to 39, in the call and in the expected message alike.
        for (u32 slot : {0u, 1u, 3u, 1000u, 0xFFFFFFFFu}) {
            clitest::g_heard.clear();
            ASSERT_NO_FATAL_FAILURE(Run([&] { answer(slot, 40 + slot); }));
            EXPECT_EQ(HeardButChat(),
                      (std::vector<clitest::Heard>{{GUILD_UI_RESULT, false, {40 + slot, GUILD_RESULT_NO_INVITATION}}}))
                << slot;
        }
        // None of the refused answers reached the peer. The count has to be read before the good
        // answer below.
        EXPECT_EQ(server.CountOf(code), 0u);
        clitest::g_heard.clear();
        ASSERT_NO_FATAL_FAILURE(Run([&] { answer(2, 77); }));
        EXPECT_TRUE(HeardButChat().empty());
        const LocalPeerMessage m = LastOf(code);
        EXPECT_EQ(m.U32(0), 77u);
        // The answer carries the invitation's key and its kind 1, read from the record. The slot
        // is a local number and isn't sent.
        EXPECT_EQ(m.Bytes(1), std::vector<u8>(kKeyA, kKeyA + 16));
        EXPECT_EQ(m.U32(2), 1u);
    }
}

TEST_F(GuildCliRequestTest, LeavingTheAllianceIsSilentWhileTheOwnGuildLeads) {
    MakeOwn(2, 10, 5);
    clitest::g_heard.clear();
    // With the own guild leading there is no alliance to leave, so the call neither sends nor
    // shows a result. The caller gets no answer to cookie 5.
    ASSERT_NO_FATAL_FAILURE(Run([] { GuildCliRequest192(5); }));
    EXPECT_EQ(server.CountOf(192), 0u);
    EXPECT_TRUE(HeardButChat().empty());
    // Another guild leads: the request goes out.
    Partial(7, kKeyB, u"Lead", u"LD", 10);
    // Role 3 makes guild 7 the leader in place of the own guild, which is what lets the next
    // request out.
    Deliver({279, 7, uptr(kKeyB), 3, 0});
    ASSERT_NO_FATAL_FAILURE(Run([] { GuildCliRequest192(6); }));
    EXPECT_EQ(server.CountOf(192), 1u);
    EXPECT_EQ(LastOf(192).U32(0), 6u);
}

TEST_F(GuildCliRequestTest, WithoutAConnectionNothingIsSentButRefusalsAreShown) {
    ASSERT_TRUE(server.Close());
    // The close reaches the client some time later, so the test waits until the client has dropped
    // its connection.
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }));
    clitest::g_heard.clear();
    InTask([] {
        GuildCliGetContext()->ownRank = 5;
        GuildCliRequest191(1);
        // The rank is high enough, so this gets as far as sending and ends there without a result.
        GuildCliRequest183(u"N", 2);
        GuildCliGetContext()->ownRank = 0;
        GuildCliRequest183(u"N", 3);
        GuildCliAnswerInvitation186(1, 4);
    });
    // Cookies 1 and 2 bring no message. Cookies 3 and 4 do, so the rank and slot checks must come
    // before the check for a connection.
    EXPECT_EQ(HeardButChat(), (std::vector<clitest::Heard>{
                                  {GUILD_UI_RESULT, false, {3, GUILD_RESULT_RANK_TOO_LOW}},
                                  {GUILD_UI_RESULT, false, {4, GUILD_RESULT_NO_INVITATION}},
                              }));
    EXPECT_EQ(server.CountOf(191), 0u);
    EXPECT_EQ(server.CountOf(183), 0u);
}

}  // namespace
