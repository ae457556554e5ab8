// The whisper-name completion list, rebuilt on every roster, party and friend change: 700 friends,
// 500 guild members, 8 recent names and a 12-player party, compared with the old list, against building the same names
// as std::u16strings. Goal: under 1 ms, a sixteenth of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Chat/CtApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Text/TextApi.h"

namespace {

// Fills the friend, guild, party and recent-name sources once, then times the rebuild of the
// completion list from them. The constructor of Setup registers the contexts, creates a property
// set and makes it current before it reaches into any context. It also collects the plain names it
// expects, and the comparison benchmark copies and compares those. Both benchmarks share the one
// Setup, which lives until the program ends.
constexpr u32 FRIENDS = 700;
constexpr u32 RECENT = 8;
constexpr u32 PLAYERS = 12;
constexpr u32 MEMBERS = 500;

// Numbers start at 1 for i = 0, so the first recent name is Recent1. The digits are ASCII, so
// widening each char is enough.
std::u16string Numbered(const char16_t* stem, u32 i) {
    const std::string n = std::to_string(i + 1);
    return std::u16string(stem) + std::u16string(n.begin(), n.end());
}

struct Setup {
    PropSet* set = nullptr;
    PartyClient::Party party;
    std::vector<std::u16string> names;  // the same names, for the comparison
    Setup() {
        PropRegisterCreate(GUILD_CLI_SLOT, GuildCliContextCreate);
        PropRegisterDestroy(GUILD_CLI_SLOT, GuildCliContextDestroy);
        PropRegisterCreate(PARTY_CLI_SLOT, PartyCliContextCreate);
        PropRegisterDestroy(PARTY_CLI_SLOT, PartyCliContextDestroy);
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
        CharCliRegisterSlot();
        AgPropRegister();
        set = PropSetCreate(0);
        PropSetCurrent(set);
        StrCopy(GuildCliGetContext()->playerName, u"Me", 20);
        // Player 1 is the local player, which is why the loop below leaves that name out of names.
        MsCliGetContext()->playerNumber = 1;
        CharCliContext* c = CharCliGetContext();
        // Players are indexed from their number, starting at 1, so the array needs one entry more
        // than there are players.
        c->m_players.SetCount(PLAYERS + 1);
        for (u32 i = 1; i <= PLAYERS; ++i) {
            // The stored name carries a tag that the expected name below lacks: player 2 is stored
            // as "Player 3 [TAG]" and expected as "Player 3".
            const std::u16string n = Numbered(u"Player ", i) + u" [TAG]";
            c->m_players[i].name.Set(n.c_str());
            party.players.Add() = {i, 0, 1};
            if (i != 1) names.push_back(Numbered(u"Player ", i));
        }
        PartyCliGetContext()->state.ownParty = &party;
        for (u32 i = 0; i < RECENT; ++i) {
            const std::u16string n = Numbered(u"Recent", i);
            CtChatEditAddRecentName(n.c_str());
            names.push_back(n);
        }
        for (u32 i = 0; i < FRIENDS; ++i) {
            const std::u16string n = Numbered(u"Friend", i);
            FriendCliAdd(n.c_str(), n.c_str(), FRIEND_TYPE_LOCAL_A);
            names.push_back(n);
        }
        for (u32 i = 0; i < MEMBERS; ++i) {
            const std::u16string n = Numbered(u"Member", i);
            GuildCliMemberAdd(n.c_str(), u"", u"", u"", 0, 0, 0, 1, 0);
            names.push_back(n);
        }
        CtChatEditEnableNames();
    }
    // Completion is switched off while its sources still exist. The context's pointer to the party
    // is cleared before the player array is freed, and the set goes last because the context is
    // reached through it.
    ~Setup() {
        CtChatEditDisableNames();
        FriendCliClear();
        GuildCliMembersEmpty();
        PartyCliGetContext()->state.ownParty = nullptr;
        party.players.Free();
        PropSetDestroy(set);
    }
};

Setup& S() {
    static Setup s;
    return s;
}

void BM_ChatNamesRebuild(benchmark::State& state) {
    // Builds the shared data before the loop, so that its cost is not timed.
    S();
    for (auto _ : state) {
        CtChatEditRebuildNames();
        // The frame loop frees the scratch texts once per frame.
        TextReleaseScratch();
    }
    // 700 + 500 + 8 + 12 - 1 = 1,219 names, the local player being left out.
    state.SetItemsProcessed(state.iterations() * (FRIENDS + MEMBERS + RECENT + PLAYERS - 1));
}
BENCHMARK(BM_ChatNamesRebuild)->Unit(benchmark::kMicrosecond);

void BM_ChatNamesAsStdStrings(benchmark::State& state) {
    Setup& s = S();
    // Starts equal to the list built below, so the comparison has to run through to the last name.
    std::vector<std::u16string> old = s.names;
    for (auto _ : state) {
        std::vector<std::u16string> fresh;
        for (const std::u16string& n : s.names)
            if (n != u"Me") fresh.push_back(n);
        benchmark::DoNotOptimize(fresh == old);
        // The new list becomes the old one, and the previous list is freed at the end of the pass,
        // inside the timing.
        old.swap(fresh);
    }
    state.SetItemsProcessed(state.iterations() * s.names.size());
}
BENCHMARK(BM_ChatNamesAsStdStrings)->Unit(benchmark::kMicrosecond);

}  // namespace
