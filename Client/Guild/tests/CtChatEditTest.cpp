// The chat edit line's state that outlives the chat window: history, recent whisper names, pending
// texts, name bases and the whisper-name completion list built from recent names, the own party,
// friends and guild members. It runs in the task with the guild, party, mission and character
// contexts, so it shares this folder's program.
#include <string>

#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Chat/CtApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Guild/tests/GuildCliTestFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Client/tests/CliTestFixture.h"

namespace {

using guildtest::Str;

std::vector<std::u16string> g_lists;  // each UI_MSG_CHAT_NAMES list as its units

// Copies the list with its explicit count, because the terminators between the names would cut a
// plain string copy after the first one. Other messages take the default path.
u32 NamesRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code != UI_MSG_CHAT_NAMES) return FrameDefaultProc(msg, value, out);
    const auto* list = reinterpret_cast<const Array<char16_t>*>(value);
    g_lists.emplace_back(list->Data(), list->Count());
    return 0;
}

// The completion list for these names, as the module builds it.
std::u16string Expected(std::initializer_list<const char16_t*> names) {
    // Each name is appended in its coded form together with its terminator, hence the + 1. The
    // order of the names matters in the comparison.
    std::u16string out;
    for (const char16_t* n : names) {
        const TextWord* coded = TextMakeArgs(8u, TEXT_ARG_STR1, n, TEXT_ARG_END);
        out.append(coded, StrLen(coded) + 1);
    }
    return out;
}

class CtChatEditTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CliRegisterModules();
        CharCliRegisterSlot();
    }
    void MirrorModule() override {}
    std::map<u32, u32> PayloadWords() override { return {}; }

    // The recording frame is subscribed before the test body runs, so g_lists holds just the lists
    // sent during the test. Frame and edit state are set up inside the task, whose contexts they
    // use.
    void SetUp() override {
        clitest::CliFixture::SetUp();
        g_lists.clear();
        InTask([] {
            CtChatEditInit();
            const u32 frame = FrameCreate(0, 0, 0, NamesRecorder, 0, nullptr);
            FrameSubscribe(frame, UI_MSG_CHAT_NAMES);
        });
    }
    // Party and friends are cleared before the names are enabled, so the rebuild has nothing to
    // collect from them. Disabling comes last because the list is rebuilt only while names are
    // enabled.
    void TearDown() override {
        InTask([] {
            // The list is module storage: rebuild it empty before the next test.
            PartyCliGetContext()->state.ownParty = nullptr;
            FriendCliClear();
            CtChatEditEnableNames();
            CtChatEditReset();
            CtChatEditDisableNames();
        });
        clitest::CliFixture::TearDown();
    }
    // Fetches the stored list inside the task and copies it by count, since it contains
    // terminators. The array is freed by hand before the task step ends.
    std::u16string Names() {
        std::u16string out;
        InTask([&] {
            Array<char16_t> a{128};
            CtChatEditGetNames(&a);
            out.assign(a.Data(), a.Count());
            a.Free();
        });
        return out;
    }
    // Runs f in the task and hands its result back to the test. The result type must be default
    // constructible, and f should return copies rather than pointers into task data.
    template <class F>
    auto Get(F f) {
        decltype(f()) out{};
        InTask([&] { out = f(); });
        return out;
    }
};

TEST_F(CtChatEditTest, NameBasesLoseTheirDecorations) {
    struct Case {
        const char16_t* src;
        u32 size;
        const char16_t* want;
    };
    // The size includes the terminator: 5 leaves "Long" of "Longer Name", and 1 leaves room for
    // the terminator alone. Leading blanks stay if a name follows them, while text that begins
    // with a bracket has an empty base.
    const Case cases[] = {
        {u"Name [TAG]", 20, u"Name"},
        {u"Two Words (x) more", 20, u"Two Words"},
        {u"  Lead", 20, u"  Lead"},
        {u" \t\r ", 20, u""},
        {u"(Guest) Name", 20, u""},
        {u"[TAG]", 20, u""},
        {u"Anything", 1, u""},
        {u"Longer Name", 5, u"Long"},
        {u"", 4, u""},
    };
    for (const Case& k : cases) {
        char16_t dst[32];
        // The filler makes an empty result meaningful: it compares equal only if the function
        // wrote the terminator itself.
        std::fill(std::begin(dst), std::end(dst), u'#');
        CtCopyNameBase(dst, k.src, k.size);
        EXPECT_EQ(std::u16string(dst), std::u16string(k.want)) << k.size;
    }
}

TEST_F(CtChatEditTest, HistoryStoresRecallsAndDropsTheOldest) {
    InTask([] {
        CtChatEditAddHistory(u"one");
        CtChatEditAddHistory(u"one");
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");  // stays at the oldest
        CtChatEditHistoryReset();
        // A recalled line sent unchanged is not stored again.
        CtChatEditAddHistory(u"two");
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"two");
        CtChatEditAddHistory(u"two");
        CtChatEditHistoryReset();
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"two");
        // Stepping from "two" straight to "one" shows that the recalled "two" was stored once. A
        // second copy would appear here instead.
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");
        CtChatEditHistoryReset();
        // At the newest end Next answers null and the cursor stays after the newest line.
        EXPECT_EQ(CtChatEditHistoryNext(), nullptr);
        EXPECT_EQ(Str(CtChatEditHistoryPrev()), u"one");
        CtChatEditHistoryReset();
        // Starts the capacity check from an empty history, so the lines above don't count towards
        // it.
        CtChatEditReset();
        CtChatEditInit();
        // Adding 51 lines and finding "2" as the oldest means that 50 are kept and "1" was
        // dropped. The 60 steps back are more than the history holds, which relies on Prev staying
        // at the oldest line.
        for (u32 i = 1; i <= 51; ++i) {
            const std::string n = std::to_string(i);
            CtChatEditAddHistory(std::u16string(n.begin(), n.end()).c_str());
        }
        CtChatEditHistoryReset();
        const char16_t* oldest = nullptr;
        for (u32 i = 0; i < 60; ++i) oldest = CtChatEditHistoryPrev();
        EXPECT_EQ(Str(oldest), u"2");
    });
}

TEST_F(CtChatEditTest, RecentNamesKeepEightMostRecentFirst) {
    InTask([] {
        EXPECT_EQ(CtChatEditGetRecentName(), nullptr);
        // Nine names, a to i, go into a list of eight, so "a", the least recent, is missing from
        // the expected list.
        for (char16_t c = u'a'; c <= u'i'; ++c) CtChatEditAddRecentName(std::u16string(1, c).c_str());
        EXPECT_EQ(Str(CtChatEditGetRecentName()), u"i");
    });
    InTask([] { CtChatEditEnableNames(); });
    EXPECT_EQ(Names(), Expected({u"i", u"h", u"g", u"f", u"e", u"d", u"c", u"b"}));
    // Forgets the list sent on enabling, so that the check below sees only what the reordering
    // causes.
    g_lists.clear();
    // The same first 20 characters: reordered, not rebuilt.
    InTask([] {
        CtChatEditAddRecentName(u"c");
        EXPECT_EQ(Str(CtChatEditGetRecentName()), u"c");
    });
    EXPECT_TRUE(g_lists.empty());
    // Both names have 21 units and differ only in the last. Adding longB after "b" therefore finds
    // the longA entry and moves it to the front with its stored text unchanged.
    const std::u16string longA = std::u16string(20, u'x') + u"A";
    const std::u16string longB = std::u16string(20, u'x') + u"B";
    InTask([&] {
        CtChatEditAddRecentName(longA.c_str());
        CtChatEditAddRecentName(u"b");
        CtChatEditAddRecentName(longB.c_str());
        EXPECT_EQ(Str(CtChatEditGetRecentName()), longA);  // stored at full length, matched over 20
    });
}

TEST_F(CtChatEditTest, CompletionIsRebuiltOnlyWhenEnabledAndChanged) {
    // Names are not enabled yet, so the new name causes neither a broadcast nor a stored list.
    InTask([] { CtChatEditAddRecentName(u"Whisper"); });
    EXPECT_TRUE(g_lists.empty());
    EXPECT_EQ(Names(), u"");
    InTask([] { CtChatEditEnableNames(); });
    ASSERT_EQ(g_lists, (std::vector<std::u16string>{Expected({u"Whisper"})}));
    // A refresh that yields the same list sends nothing, so the count stays at one.
    InTask([] { CtChatEditRefreshNames(); });
    EXPECT_EQ(g_lists.size(), 1u);
    // Disabling keeps the last list: Names() still returns "Whisper", and "Other" is not merged in
    // while names are off.
    InTask([] { CtChatEditDisableNames(); CtChatEditAddRecentName(u"Other"); });
    EXPECT_EQ(g_lists.size(), 1u);
    EXPECT_EQ(Names(), Expected({u"Whisper"}));
    // From non-empty to empty is a change.
    InTask([] {
        CtChatEditReset();
        CtChatEditInit();
        CtChatEditEnableNames();
    });
    ASSERT_EQ(g_lists.size(), 2u);
    EXPECT_EQ(g_lists[1], u"");
}

// The expected order is recent names, then party, then friends, with the player's own name left
// out of all three. "Mate" appears without its tag, and the friend is listed as "Pal", the first
// argument of FriendCliAdd, not as "PalName". The party is static because the context keeps a
// pointer to it after the task step ends.
TEST_F(CtChatEditTest, PartyFriendsAndTheOwnNameShapeTheList) {
    static PartyClient::Party party;
    InTask([] {
        StrCopy(GuildCliGetContext()->playerName, u"Me", 20);
        MsCliGetContext()->playerNumber = 5;
        CharCliContext* c = CharCliGetContext();
        // Grows the array only when needed, so a longer one is not cut. Index 7 is the highest
        // used, hence 8.
        if (c->m_players.Count() < 8) c->m_players.SetCount(8);
        c->m_players[5].name.Set(u"Me");
        c->m_players[6].name.Set(u"Mate [TAG]");
        c->m_players[7].name.Set(u"Away");
        // The first number of each entry is the player's index in m_players: 5 is the own player,
        // 6 is "Mate" and 7 is "Away".
        party.players.SetCount(0);
        party.players.Add() = {5, 0, 1};
        party.players.Add() = {6, 0, 1};
        party.players.Add() = {7, 0, 0};  // without bit 0
        PartyCliGetContext()->state.ownParty = &party;
        FriendCliAdd(u"Me", u"MeName", FRIEND_TYPE_LOCAL_A);
        FriendCliAdd(u"Pal", u"PalName", FRIEND_TYPE_LOCAL_A);
        CtChatEditAddRecentName(u"Me");
        CtChatEditAddRecentName(u"Whisper");
        CtChatEditEnableNames();
    });
    EXPECT_EQ(Names(), Expected({u"Whisper", u"Mate", u"Pal"}));
    // The context still points at the party here; TearDown clears that pointer before it rebuilds
    // the list.
    InTask([] { party.players.Free(); });
}

// Status 0 keeps "Idle" out, while 1 and 3 both let a member in, whatever the category. "Self" is
// dropped because its display name equals the player's name, so the comparison uses the shown name
// and not the listed one.
TEST_F(CtChatEditTest, GuildMembersJoinByDisplayNameWhenTheirStatusIsSet) {
    InTask([] {
        StrCopy(GuildCliGetContext()->playerName, u"Me", 20);
        GuildCliMemberAdd(u"Idle", u"Idle Shown", u"", u"", 0, 0, 0, 0, 0);
        GuildCliMemberAdd(u"Here", u"Here Shown", u"", u"", 0, 0, 0, 1, 0);
        GuildCliMemberAdd(u"Self", u"Me", u"", u"", 0, 0, 0, 1, 0);
        GuildCliMemberAdd(u"Busy", u"Busy Shown", u"", u"", 0, 0, 0, 3, 4);
        CtChatEditEnableNames();
    });
    EXPECT_EQ(Names(), Expected({u"Here Shown", u"Busy Shown"}));
    // TearDown doesn't empty the guild roster, so the test does it here.
    InTask([] { GuildCliMembersEmpty(); });
}

TEST_F(CtChatEditTest, PendingTextsSurviveUntilReset) {
    InTask([] {
        Array<char16_t> out{128};
        // Starts at a value the getter would not return here, so the 0 below proves that the flag
        // is written even when nothing is pending.
        u32 flag = 9;
        EXPECT_EQ(CtChatEditGetPendingMessage(&out, &flag), 0u);
        EXPECT_EQ(flag, 0u);
        EXPECT_EQ(Str(out.Data()), u"");
        CtChatEditSetPendingMessage(u"half a line", 1);
        CtChatEditSetPendingName(u"Pal", 0);
        EXPECT_EQ(CtChatEditGetPendingMessage(&out, &flag), 1u);
        EXPECT_EQ(Str(out.Data()), u"half a line");
        // The getters return the number given to the setter, not whether a text exists: the name
        // was stored with 0, and its text still comes back.
        EXPECT_EQ(CtChatEditGetPendingName(&out, &flag), 0u);
        EXPECT_EQ(Str(out.Data()), u"Pal");
        out.Free();
    });
}

}  // namespace
