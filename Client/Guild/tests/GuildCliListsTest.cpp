// The guild alliance, invitations, event log and location holders, fed by the local game peer on
// 127.0.0.1 and read through the module's queries and UI messages.
#include <array>
#include <string>

#include "Base/rtl/Time.h"

#include "Client/Guild/tests/GuildCliTestFixture.h"

namespace {

using clitest::Heard;
using guildtest::kCape;
using guildtest::kKeyA;
using guildtest::kKeyB;
using guildtest::Str;

// A third key next to kKeyA and kKeyB, for tests that need a second ally or one more invitation
// holder. It has to differ from both, since entries and invitations are looked up by their key
// bytes.
const u8 kKeyC[16] = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCF};

// The four words in which a UI payload carries a key. Copying with memcpy takes the bytes in host
// order and asks no alignment of key, which must point to at least 16 bytes.
std::vector<u32> KeyWords(const u8* key) {
    std::vector<u32> w(4);
    std::memcpy(w.data(), key, 16);
    return w;
}
// The 0x100000C5 payload of an entry.
Heard Shown(u32 index, u32 join, u32 role, const u8* key) {
    // Index, join value and role come first and the four key words last, seven in all. Heard
    // values are compared whole, so a changed order here fails every test that uses it.
    std::vector<u32> words = {index, join, role};
    for (u32 w : KeyWords(key)) words.push_back(w);
    return {GUILD_UI_ALLIANCE_SHOW, false, words};
}
// The payload is the entry's index alone. The key isn't repeated, so a listener has to know
// entries by index.
Heard Gone(u32 index) {
    return {GUILD_UI_ALLIANCE_GONE, false, {index}};
}
// The flag is true and the words are empty, as for GUILD_UI_LOCATIONS_DONE and GUILD_UI_LEFT
// elsewhere in these tests. Messages with an index or a slot are compared with the flag false.
const Heard kEmptied{GUILD_UI_ALLIANCE_EMPTY, true, {}};
// An invitation is reported gone by its slot, without its key or kind.
Heard InvitationGone(u32 slot) {
    return {GUILD_UI_INVITATION_GONE, false, {slot}};
}

// The helpers pass a server message as a list of slots: the code first, then one slot for each
// field, with keys and texts as pointers.
class GuildCliListsTest : public guildtest::GuildFixture {
protected:
    // Fields go out in the order of message 292, with the kind last although it comes second here.
    // Key and kind together are what a later 293 must match to remove the invitation.
    void Invite(const u8* key, u32 kind, const char16_t* guild = u"Guild", u32 a = 100, u32 b = 200) {
        Deliver({292, uptr(key), uptr(guild), uptr(u"TAG"), uptr(u"Inviter"), a, b, kind});
    }
    // After the location come the value 9, the category, the amount 500, the name and the tag. The
    // last seven numbers fill the cape in order, so 600 is the sixth and is read back as
    // cape.words[5].
    void Holder(u32 location, u32 category, const char16_t* name) {
        Deliver({283, location, 9, category, 500, uptr(name), uptr(u"HT"), 1, 2, 3, 4, 5, 600, 7});
    }
    // The held slots in the order of the cursor walk. Freed slots are skipped, so the result also
    // shows where the gaps are.
    std::vector<u32> Slots() {
        return Get([] {
            std::vector<u32> out;
            // The call moves the cursor itself, which is why the loop has no step. It starts at 0
            // and ends at the first null.
            for (u32 cursor = 0; const GuildInvitation* inv = GuildCliNextInvitation(&cursor);) out.push_back(inv->slot);
            return out;
        });
    }
};

// ---- Alliance ----

TEST_F(GuildCliListsTest, ALeaderHidesTheOwnEntryUntilItGoes) {
    // Guild 2 becomes the own guild under kKeyA. Its alliance entry has join value 0 and role 3
    // while no other guild leads.
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Lead", u"LD", 10);
    // The setup sends UI messages of its own. They are dropped here so that the comparison sees
    // just what the next message causes.
    clitest::g_heard.clear();
    Deliver({279, 5, uptr(kKeyB), 3, 77});
    // Role 3 marks the leader, so the own entry goes before the new one is shown. Message 279
    // gives role 3 before join value 77, while the UI payload has them the other way round.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{Gone(2), Shown(5, 77, 3, kKeyB)}));
    EXPECT_EQ(Get([] { return GuildCliGetAlliance(); }), 5u);
    EXPECT_TRUE(Get([] { return GuildCliIsInAlliance(5); }));
    clitest::g_heard.clear();
    Deliver({280, uptr(kKeyB)});
    // Once the leader is removed the own entry returns with its join value 0 and role 3, and the
    // alliance is named by index 2 again.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{Gone(5), Shown(2, 0, 3, kKeyA)}));
    EXPECT_FALSE(Get([] { return GuildCliIsInAlliance(5); }));
    EXPECT_EQ(Get([] { return GuildCliGetAlliance(); }), 2u);
}

TEST_F(GuildCliListsTest, ARepeatedEntryReplacesTheOldOne) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Deliver({279, 5, uptr(kKeyB), 2, 10});
    clitest::g_heard.clear();
    // Same index, key and role, but join value 11 instead of 10. The key decides that this is the
    // same entry.
    Deliver({279, 5, uptr(kKeyB), 2, 11});
    // The old entry is reported gone before the new one is shown. No message for the own guild
    // comes between them, although this was the one listed ally.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{Gone(5), Shown(5, 11, 2, kKeyB)}));
    // Module state is read inside a task. An ASSERT in the lambda returns from the lambda alone,
    // not from the test body.
    InTask([] {
        const GuildAllianceEntry* first = GuildCliEnumAllianceMembers(nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->joinValue, 11u);
        // Passing an entry asks for the one after it. Null here proves that the repeat left no
        // second copy behind.
        EXPECT_EQ(GuildCliEnumAllianceMembers(first), nullptr);
        // A first entry of role 2 does not lead: the own guild does.
        EXPECT_EQ(GuildCliGetAlliance(), 2u);
    });
}

TEST_F(GuildCliListsTest, RemovingTheOwnKeyEmptiesTheListAndShowsTheOwnEntry) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Partial(6, kKeyC, u"Ally2", u"A2", 10);
    Deliver({279, 5, uptr(kKeyB), 2, 1});
    Deliver({279, 6, uptr(kKeyC), 1, 1});
    clitest::g_heard.clear();
    // kKeyA is the own guild's key, so this removal means that the own guild is out of the
    // alliance, and both allies go with it.
    Deliver({280, uptr(kKeyA)});
    // One message empties the list in place of a Gone for each ally, and it must precede the own
    // entry, which would otherwise be wiped from the window.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{kEmptied, Shown(2, 0, 3, kKeyA)}));
    InTask([] {
        const GuildAllianceEntry* first = GuildCliEnumAllianceMembers(nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->index, 2u);  // the own entry stands in
        EXPECT_EQ(GuildCliEnumAllianceMembers(first), nullptr);
        EXPECT_EQ(HashCount(&GuildCliGetContext()->alliance.byKey), 0u);
    });
    // A key in no entry changes nothing.
    clitest::g_heard.clear();
    // kKeyB was an ally until the list was emptied, so this also shows that its entry can no
    // longer be found.
    Deliver({280, uptr(kKeyB)});
    EXPECT_TRUE(HeardButChat().empty());
}

TEST_F(GuildCliListsTest, ASecondInLineAllyRemovesInvitationsOfKindZero) {
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    // The three invitations take slots 1, 2 and 3 with kinds 0, 1 and 0, which leaves a survivor
    // between the two that will go.
    Invite(kKeyA, 0);
    Invite(kKeyB, 1);
    Invite(kKeyC, 0);
    clitest::g_heard.clear();
    Deliver({279, 5, uptr(kKeyB), 2, 3});
    // Role 2 triggers the removal. Slots 1 and 3 are reported in rising order, and both come
    // before the new entry is shown.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{InvitationGone(1), InvitationGone(3), Shown(5, 3, 2, kKeyB)}));
    EXPECT_EQ(Slots(), (std::vector<u32>{2}));
    // The count per kind is kept in step with the slots: two invitations of kind 0 were held and
    // now there are none.
    EXPECT_EQ(Get([] { return GuildCliGetInvitationCount(0); }), 0u);
}

TEST_F(GuildCliListsTest, EntryDataIsTheJoinValueWithTheRoleAfterIt) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Deliver({279, 5, uptr(kKeyB), 1, 44});
    InTask([] {
        // Index 0 stands for the own guild in these queries, so this reads the entry of guild 2.
        const u32* own = GuildCliGetAllianceEntryData(0);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own[0], 0u);
        EXPECT_EQ(own[1], 3u);
        // The pointer leads to two adjacent words inside the entry, join value 44 and then role 1.
        // Moving or reordering those fields would break callers that read it as an array.
        const u32* ally = GuildCliGetAllianceEntryData(5);
        ASSERT_NE(ally, nullptr);
        EXPECT_EQ(ally[0], 44u);
        EXPECT_EQ(ally[1], 1u);
        EXPECT_EQ(GuildCliGetAllianceRole(5), 1u);
        EXPECT_EQ(GuildCliGetAllianceRole(0), 3u);
        EXPECT_EQ(GuildCliGetAllianceEntryData(9), nullptr);
        // Role 0 means that there is no such entry, so callers can tell it from the roles 1 to 3
        // without a null check.
        EXPECT_EQ(GuildCliGetAllianceRole(9), 0u);
        // A new record for a known key renumbers its entry and marks the guild allied.
        GuildCliAllianceClearIndexes();
        // The entry still exists but has lost its index, so a lookup by 5 finds nothing until a
        // record with its key arrives.
        EXPECT_EQ(GuildCliGetAllianceEntryData(5), nullptr);
    });
    // The record has kKeyB and the new index 8. The entry is matched by key, and role 1 below
    // proves that it is the old one and not a fresh entry.
    Partial(8, kKeyB, u"Ally", u"AL", 10);
    EXPECT_EQ(Get([] { return GuildCliGetAllianceRole(8); }), 1u);
    EXPECT_TRUE(Get([] { return GuildCliIsInAlliance(8); }));
}

// Index 0 names the own guild to every query, so the record of a 289 for index 0 is reached by its
// slot: an ally with that key is renumbered without a lookup that would find nothing.
TEST_F(GuildCliListsTest, ARecordForIndexZeroRenumbersItsAlly) {
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Deliver({279, 5, uptr(kKeyB), 2, 1});
    Partial(0, kKeyB, u"Ally", u"AL", 10);
    InTask([] {
        const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr);
        ASSERT_NE(e, nullptr);
        // The entry was added with index 5 and now follows its record to 0.
        EXPECT_EQ(e->index, 0u);
    });
    // The connection still stands, so handling the record for index 0 didn't end it.
    EXPECT_NE(GcGetGameConnection(), nullptr);
}

TEST_F(GuildCliListsTest, TheAllianceLeaderNeedsAGuildRankFiveAndTheLead) {
    struct Case {
        bool guild;
        u32 rank;
        bool otherLeads;
        bool leader;
    };
    // The first row meets all three conditions. Each other row breaks one of them: rank 4, another
    // leader, no own guild.
    for (const Case& k : {Case{true, 5, false, true}, Case{true, 4, false, false}, Case{true, 5, true, false},
                          Case{false, 5, false, false}}) {
        SCOPED_TRACE(testing::Message() << k.guild << " " << k.rank << " " << k.otherLeads);
        InTask([&] {
            // Entries of the previous row must go first, or the other leader of row three would
            // still decide row four.
            GuildCliAllianceReset();
            GuildCliSetGuildPartial(2, kKeyA, u"Own", u"OWN", 1, kCape, 0, 0, 0);
            GuildCliSetGuildPartial(5, kKeyB, u"Lead", u"LD", 1, kCape, 0, 0, 0);
            GuildCliContext* c = GuildCliGetContext();
            // The context is written directly, so rank and own guild can be combined freely
            // without server messages. GuildCliAllianceSetOwn then has to be told the same index.
            c->ownIndex = k.guild ? 2 : 0;
            c->ownRank = k.rank;
            GuildCliAllianceSetOwn(k.guild ? 2 : 0);
            // The last argument is role 3, the leading one. The join value comes before it here,
            // unlike in message 279.
            if (k.otherLeads) GuildCliAllianceAdd(5, kKeyB, 0, 3);
            EXPECT_EQ(GuildCliIsAllianceLeader(), k.leader);
        });
    }
}

TEST_F(GuildCliListsTest, TheAllianceFactionSumsAlliesOfTheLeadersFaction) {
    struct Member {
        u32 index;
        u32 role;
        u32 faction;
        u32 points;
    };
    struct Case {
        const char* what;
        std::vector<Member> members;
        u32 faction, points;
    };
    // The first member sets the faction, and roles 2 and 3 add points. In the first row 10 and 20
    // give 30 while the 40 of role 1 is left out. In the second, 10 and 5 give 15. In the third,
    // the role 1 entry still sets faction 3 but adds nothing, so 20 remains. A first entry without
    // a record gives faction 4 and 0 points, even though a later member has a record.
    const std::vector<Case> cases = {
        {"three of faction 1", {{5, 3, 1, 10}, {6, 2, 1, 20}, {7, 1, 1, 40}}, 1, 30},
        {"another faction is left out", {{5, 3, 1, 10}, {6, 2, 2, 20}, {7, 2, 1, 5}}, 1, 15},
        {"a first entry of role 1 adds nothing", {{5, 1, 3, 10}, {6, 2, 3, 20}}, 3, 20},
        {"no members: the own guild", {}, 2, 300},
        {"a first entry without a record", {{9, 3, 1, 10}, {6, 2, 1, 20}}, 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        InTask([&] {
            GuildCliAllianceReset();
            // The own guild has faction 2 and 300 points, values that occur in no other sum, so
            // the row without members can be told apart.
            GuildCliSetGuildPartial(2, kKeyA, u"Own", u"OWN", 1, kCape, 2, 300, 0);
            GuildCliGetContext()->ownIndex = 2;
            GuildCliAllianceSetOwn(2);
            for (const Member& m : k.members) {
                // The index as first byte makes each member's key different. Equal keys would
                // replace each other in the list.
                u8 key[16] = {u8(m.index)};
                // Index 9 is left without a guild record on purpose but still gets its alliance
                // entry below.
                if (m.index != 9) GuildCliSetGuildPartial(m.index, key, u"G", u"T", 1, kCape, m.faction, m.points, 0);
                GuildCliAllianceAdd(m.index, key, 0, m.role);
            }
            u32 faction = 0, points = 0;
            GuildCliGetAllianceFaction(&faction, &points);
            EXPECT_EQ(faction, k.faction);
            EXPECT_EQ(points, k.points);
            EXPECT_EQ(GuildCliGetFactionValue(), k.points);
        });
    }
}

TEST_F(GuildCliListsTest, ManyAlliesStayFoundAsTheHashGrows) {
    InTask([] {
        // A reference, so the checks below see the table as it is after each growth. A copy would
        // keep the first bucket count.
        const HashTable& h = GuildCliGetContext()->alliance.byKey;
        EXPECT_EQ(h.bucketCount, 8u);
        auto key = [](u32 i) {
            std::array<u8, 16> k{};
            std::memcpy(k.data(), &i, 4);
            return k;
        };
        // Four entries stay within the first 8 buckets, so growth has to begin at a later entry.
        for (u32 i = 1; i <= 4; ++i) GuildCliAllianceAdd(i, key(i).data(), i, 1);
        // No bucket can hold a fifth entry yet.
        EXPECT_EQ(h.bucketCount, 8u);
        for (u32 i = 5; i <= 300; ++i) GuildCliAllianceAdd(i, key(i).data(), i, 1);
        EXPECT_GT(h.bucketCount, 8u);
        // Growth is bounded: the bucket count may reach the limit but not pass it, however many
        // entries follow.
        EXPECT_LE(h.bucketCount, HASH_DEFAULT_LIMIT);
        EXPECT_EQ(HashCount(&h), 300u);
        // The odd keys 1 to 299 are 150 entries, which leaves the 150 even ones. Removing every
        // other key after the growth checks that chains stay whole around a removed entry.
        for (u32 i = 1; i <= 300; i += 2) GuildCliAllianceRemove(key(i).data());
        EXPECT_EQ(HashCount(&h), 150u);
        u32 seen = 0;
        for (const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr); e; e = GuildCliEnumAllianceMembers(e)) {
            EXPECT_EQ(e->index % 2, 0u);
            // Join value and index were set equal when added, so a mixed-up entry would show here.
            EXPECT_EQ(e->joinValue, e->index);
            ++seen;
        }
        EXPECT_EQ(seen, 150u);
        // Removing each remaining key once finds it.
        for (u32 i = 2; i <= 300; i += 2) GuildCliAllianceRemove(key(i).data());
        // No own guild is set in this test, so the emptied list gives null and no entry stands in.
        EXPECT_EQ(GuildCliEnumAllianceMembers(nullptr), nullptr);
    });
}

// ---- Invitations ----

TEST_F(GuildCliListsTest, InvitationsReuseFreedSlotsLastFreedFirst) {
    // 31 characters and the terminator fill the name's 32 places exactly, so nothing may be cut.
    const std::u16string longName(31, u'g');
    const u32 before = Get([] { return TimeGetMs(); });
    Invite(kKeyA, 0, longName.c_str(), 11, 22);
    ASSERT_EQ(guildtest::g_texts.invitations.size(), 1u);
    const GuildInvitation& first = guildtest::g_texts.invitations[0];
    EXPECT_EQ(first.slot, 1u);
    EXPECT_EQ(first.kind, 0u);
    EXPECT_EQ(first.valueA, 11u);
    EXPECT_EQ(first.valueB, 22u);
    // The unsigned difference stays right when the millisecond clock wraps. A stamp taken earlier
    // than before would give a huge value and fail.
    EXPECT_LT(first.time - before, 60000u);
    EXPECT_EQ(Str(first.name), std::u16string(31, u'g'));
    EXPECT_EQ(Str(first.tag), u"TAG");
    EXPECT_EQ(Str(first.inviter), u"Inviter");
    EXPECT_EQ(std::memcmp(first.key, kKeyA, 16), 0);
    // This frees slot 1, which the direct add below must take again.
    Deliver({293, uptr(kKeyA), 0});
    InTask([] {
        // Window-side texts are cut to the record's room.
        const std::u16string l40(40, u'h');
        // A direct call isn't limited by the message's field sizes, so the record has to cut the
        // texts itself: 40 characters become 31, and the six of the tag become four.
        const GuildInvitation* inv = GuildCliInvitationAdd(kKeyB, 1, 0, 0, 0, l40.c_str(), l40.c_str(), u"ABCDEF");
        EXPECT_EQ(Str(inv->name), std::u16string(31, u'h'));
        EXPECT_EQ(Str(inv->inviter), std::u16string(31, u'h'));
        EXPECT_EQ(Str(inv->tag), u"ABCD");
    });
    EXPECT_EQ(Slots(), (std::vector<u32>{1}));
    Invite(kKeyC, 1);
    Invite(kKeyA, 2);  // slots 1, 2, 3
    Deliver({293, uptr(kKeyB), 1});
    Deliver({293, uptr(kKeyA), 2});  // free: 1, then 3 on top
    clitest::g_heard.clear();
    Invite(kKeyA, 0);
    Invite(kKeyB, 0);
    Invite(kKeyB, 1);
    // The first add takes slot 3 from the top of the free list, the second takes slot 1, and the
    // third finds no free slot and opens slot 4.
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(Get([] { return GuildCliInvitationFind(kKeyA, 0); }), 3u);
    EXPECT_EQ(Get([] { return GuildCliInvitationFind(kKeyB, 0); }), 1u);
    EXPECT_EQ(Get([] { return GuildCliInvitationFind(kKeyB, 1); }), 4u);
    // kKeyC is held with kind 1, so asking for kind 0 finds nothing. Slots are numbered from 1,
    // which leaves 0 to mean none.
    EXPECT_EQ(Get([] { return GuildCliInvitationFind(kKeyC, 0); }), 0u);
}

TEST_F(GuildCliListsTest, ARemovalMatchingNothingChangesNothing) {
    Invite(kKeyA, 1);
    clitest::g_heard.clear();
    // Here the key matches but not the kind, and in the next message the kind but not the key.
    // Both have to match.
    Deliver({293, uptr(kKeyA), 0});
    Deliver({293, uptr(kKeyB), 1});
    EXPECT_TRUE(HeardButChat().empty());
    EXPECT_EQ(Slots(), (std::vector<u32>{1}));
    EXPECT_EQ(Get([] { return GuildCliGetInvitationCount(1); }), 1u);
}

TEST_F(GuildCliListsTest, CountsPerKindLeaveOtherKindsUncounted) {
    struct Step {
        const char* what;
        std::vector<uptr> message;  // null: none
        std::vector<u32> counts;    // kinds 0..3
        std::vector<u32> slots;
    };
    // The steps build on each other, so their order matters. Kinds 3 and 255 take slots without a
    // count, and the slot 3 freed by the fifth step goes to the kind 2 invitation after it.
    const std::vector<Step> steps = {
        {"kind 0", {292, uptr(kKeyA), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 0}, {1, 0, 0, 0}, {1}},
        {"kind 2", {292, uptr(kKeyB), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 2}, {1, 0, 1, 0}, {1, 2}},
        {"kind 3", {292, uptr(kKeyC), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 3}, {1, 0, 1, 0}, {1, 2, 3}},
        {"kind 255", {292, uptr(kKeyC), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 255}, {1, 0, 1, 0}, {1, 2, 3, 4}},
        {"kind 3 gone", {293, uptr(kKeyC), 3}, {1, 0, 1, 0}, {1, 2, 4}},
        {"kind 2 again", {292, uptr(kKeyA), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 2}, {1, 0, 2, 0}, {1, 2, 3, 4}},
        {"kind 1 gone (none)", {293, uptr(kKeyA), 1}, {1, 0, 2, 0}, {1, 2, 3, 4}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        DeliverSlots(s.message);
        EXPECT_EQ(Get([] {
                      std::vector<u32> c;
                      for (u32 k = 0; k < 4; ++k) c.push_back(GuildCliGetInvitationCount(k));
                      return c;
                  }),
                  s.counts);
        EXPECT_EQ(Slots(), s.slots);
    }
    // Joining a guild drops kind 2 quietly and zeroes its count; the freed slots are reused.
    clitest::g_heard.clear();
    MakeOwn(9, 10);
    EXPECT_TRUE(HeardOf(GUILD_UI_INVITATION_GONE).empty());
    EXPECT_EQ(Get([] { return GuildCliGetInvitationCount(2); }), 0u);
    EXPECT_EQ(Get([] { return GuildCliGetInvitationCount(0); }), 1u);
    // Kind 2 was held in slots 2 and 3. What remains is kind 0 in slot 1 and kind 255 in slot 4.
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 4}));
    Invite(kKeyB, 1);
    Invite(kKeyB, 0);
    EXPECT_EQ(Slots(), (std::vector<u32>{1, 2, 3, 4}));
    InTask([] {
        // Valid slots here run from 1 to 4, so 0, 5 and 99 must give null and not read outside the
        // table.
        EXPECT_EQ(GuildCliGetInvitation(0), nullptr);
        EXPECT_EQ(GuildCliGetInvitation(5), nullptr);
        EXPECT_EQ(GuildCliGetInvitationKey(99), nullptr);
        ASSERT_NE(GuildCliGetInvitationKey(4), nullptr);
        EXPECT_EQ(GuildCliGetInvitationKey(4)[0], kKeyC[0]);
        // The reset empties silently.
        GuildCliReset();
        u32 cursor = 0;
        EXPECT_EQ(GuildCliNextInvitation(&cursor), nullptr);
        EXPECT_EQ(GuildCliGetInvitationCount(0), 0u);
    });
    EXPECT_TRUE(HeardOf(GUILD_UI_INVITATION_GONE).empty());
    Invite(kKeyA, 0);
    // Numbering starts at 1 again, so the reset also forgets the old free slots.
    EXPECT_EQ(Slots(), (std::vector<u32>{1}));
}

// ---- Event log ----

TEST_F(GuildCliListsTest, EventsArePositionedInArrivalOrderWithBoundedTexts) {
    const std::u16string t63(63, u'e');
    Deliver({288, 7, uptr(u"first")});
    // An empty text is a valid event and takes a position like any other.
    Deliver({288, 8, uptr(u"")});
    Deliver({288, 9, uptr(t63.c_str())});
    const std::vector<Heard> heard = HeardOf(GUILD_UI_EVENT);
    ASSERT_EQ(heard.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[i].words[0], 7 + i);
        // The value is word 0 and the text fills 64 characters of two bytes, which is 32 words.
        // The position therefore follows as word 33.
        EXPECT_EQ(heard[i].words[33], i);  // the position
    }
    InTask([&] {
        EXPECT_EQ(Str(GuildCliGetEvent(0)->text), u"first");
        EXPECT_EQ(Str(GuildCliGetEvent(2)->text), t63);
        EXPECT_EQ(GuildCliGetEvent(3), nullptr);
        const std::u16string t80(80, u'f');
        // A direct call may pass more than the record holds: 80 characters are cut to 63, leaving
        // room for the terminator.
        EXPECT_EQ(Str(GuildCliEventAdd(1, t80.c_str())->text), std::u16string(63, u'f'));
        GuildCliEventsEmpty();
        EXPECT_EQ(GuildCliGetEvent(0), nullptr);
        // Positions count the events now in the log, so after emptying they restart at 0 and don't
        // run on from 3.
        EXPECT_EQ(GuildCliEventAdd(1, u"x")->position, 0u);
    });
}

// ---- Location holders ----

TEST_F(GuildCliListsTest, HoldersFormAListThatTheCompletionSorts) {
    // The locations arrive unsorted, and 10 comes twice with different categories, to show what
    // the sort does with equal ones.
    Holder(30, 0, u"Thirty");
    Holder(10, 1, u"Ten first");
    Holder(20, 1, u"Twenty");
    Holder(10, 2, u"Ten second");
    clitest::g_heard.clear();
    // The first field ends up as the amount and the second as the value. This message also sorts
    // the list and marks it complete.
    Deliver({284, 1234, 56});
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{{GUILD_UI_LOCATIONS_DONE, true, {}}}));
    InTask([] {
        const GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
        EXPECT_EQ(l.counts[0], 1u);
        EXPECT_EQ(l.counts[1], 2u);
        EXPECT_EQ(GuildCliGetLocationHoldersValue(), 56u);
        EXPECT_EQ(l.amount, 1234u);
        std::vector<u32> order;
        for (const GuildLocationHolder& h : l.holders) order.push_back(h.location);
        EXPECT_EQ(order, (std::vector<u32>{10, 10, 20, 30}));
        // Of two holders with the same location the lookup returns the one that arrived first, so
        // the sort must keep their order and the search must land on the first of them.
        EXPECT_EQ(Str(GuildCliFindLocationHolder(10)->name), u"Ten first");
        const GuildLocationHolder* h = GuildCliFindLocationHolder(20);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->value, 9u);
        EXPECT_EQ(h->category, 1u);
        EXPECT_EQ(h->amount, 500u);
        EXPECT_EQ(Str(h->tag), u"HT");
        EXPECT_EQ(h->cape.words[5], 600u);
        // These lie below, between and just above the held locations, with the largest 16-bit
        // value as the far end.
        for (u32 missing : {0u, 15u, 25u, 31u, 0xFFFFu}) EXPECT_EQ(GuildCliFindLocationHolder(missing), nullptr) << missing;
    });
    // After the completion the next holders start a new list.
    Holder(40, 0, u"Forty");
    Holder(5, 0, u"Five");
    InTask([] {
        const GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
        EXPECT_EQ(l.holders.Count(), 2u);
        // Counts start over with the list. Had the earlier holder of category 0 been kept, this
        // would be 3.
        EXPECT_EQ(l.counts[0], 2u);
        EXPECT_EQ(l.counts[1], 0u);
    });
}

TEST_F(GuildCliListsTest, TheInitialHolderListIsCompleteSoTheFirstHolderStartsOver) {
    InTask([] {
        GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
        // A list that counts as complete before any holder arrives needs no special case for the
        // first one: it starts over just as after a completion.
        EXPECT_TRUE(l.complete);
        // As if holders were left from before: the first 283 drops them.
        l.holders.Add().location = 99;
        l.counts[1] = 1;
    });
    Holder(7, 0, u"Seven");
    InTask([] {
        const GuildCliLocationHolders& l = GuildCliGetContext()->locationHolders;
        EXPECT_EQ(l.holders.Count(), 1u);
        EXPECT_EQ(l.counts[1], 0u);
        // The first holder clears the flag, so the holders after it are added to this list until
        // the next 284.
        EXPECT_FALSE(l.complete);
    });
}

}  // namespace
