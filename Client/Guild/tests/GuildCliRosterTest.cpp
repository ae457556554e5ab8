// The guild roster and its staged updates, fed by the local game peer on 127.0.0.1, and what the
// disband and the resets leave of every guild list.
#include <string>

#include "Base/rtl/Time.h"
#include "Client/Guild/tests/GuildCliTestFixture.h"

namespace {

using clitest::Heard;
using guildtest::g_texts;
using guildtest::kKeyA;
using guildtest::kKeyB;
using guildtest::Str;

// Members are added through message 296 and read back by name, by slot or through the counts.
class GuildCliRosterTest : public guildtest::GuildFixture {
protected:
    // The defaults are status 1, category 0 and an empty display name. Related name, note and a
    // member time of 60 are the same for each member.
    void Member(const char16_t* name, u32 status = 1, u32 category = 0, const char16_t* display = u"",
                u32 away = 0) {
        Deliver({296, uptr(name), uptr(display), uptr(u"Rel"), uptr(u"Note"), 0, away, 60, status, category});
    }
    // The total comes first and then categories 0 to 5, all read in one task so that the numbers
    // belong together.
    std::vector<u32> Counts() {
        return Get([] {
            const GuildCliRoster& r = GuildCliGetContext()->members;
            return std::vector<u32>{r.total, r.counts[0], r.counts[1], r.counts[2],
                                    r.counts[3], r.counts[4], r.counts[5]};
        });
    }
    std::u16string Display(const char16_t* name) {
        return Get([name] {
            const GuildMember* m = GuildCliMemberFind(name);
            // A missing member gives a text that no test uses as a name, so it can't be mistaken
            // for an empty display name.
            return m ? std::u16string(m->displayName) : std::u16string(u"<none>");
        });
    }
};

TEST_F(GuildCliRosterTest, MembersAreListedByNameWithTheirFields) {
    const u32 before = Get([] { return TimeGetMs(); });
    Member(u"Ann", 2, 3, u"Annie", 500);
    Member(u"Bob");
    EXPECT_EQ(g_texts.members, (std::vector<std::u16string>{u"Ann", u"Bob"}));
    EXPECT_EQ(Display(u"Bob"), u"Bob");  // an empty display name shows the name
    InTask([before] {
        const GuildMember* m = GuildCliMemberFind(u"Ann");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Str(m->displayName), u"Annie");
        EXPECT_EQ(Str(m->relatedName), u"Rel");
        EXPECT_EQ(Str(m->note), u"Note");
        EXPECT_EQ(m->awayTime, 500u);
        // The stamp is the time of arrival, not a value from the message. The unsigned difference
        // stays right when the clock wraps and fails for a stamp older than before.
        EXPECT_LT(m->awayStamp - before, 60000u);
        EXPECT_EQ(m->memberTime, 60u);
        EXPECT_EQ(m->status, 2u);
        EXPECT_EQ(m->category, 3u);
        EXPECT_EQ(m->slot, 1u);
        // Both lookups lead to the same record, so name and slot can't drift apart.
        EXPECT_EQ(GuildCliGetMember(1), m);
        EXPECT_EQ(GuildCliGetMember(0), nullptr);
        EXPECT_EQ(GuildCliGetMember(3), nullptr);
        // A lookup needs the whole name: neither a shorter beginning nor a longer form of Ann
        // finds her.
        EXPECT_EQ(GuildCliMemberFind(u"An"), nullptr);
        EXPECT_EQ(GuildCliMemberFind(u"Anne"), nullptr);
        // Window calls cut long texts to their fields.
        const std::u16string l40(40, u'n'), l80(80, u'o');
        const GuildMember* big =
            GuildCliMemberAdd(l40.c_str(), l40.c_str(), l40.c_str(), l80.c_str(), 0, 0, 0, 1, 0);
        // The room for the three names is 19 characters and for the note 63, and longer input is
        // cut to that.
        EXPECT_EQ(Str(big->name), std::u16string(19, u'n'));
        EXPECT_EQ(Str(big->displayName), std::u16string(19, u'n'));
        EXPECT_EQ(Str(big->relatedName), std::u16string(19, u'n'));
        EXPECT_EQ(Str(big->note), std::u16string(63, u'o'));
        // Listed again under its kept name: it replaces itself.
        EXPECT_EQ(GuildCliMemberAdd(l40.c_str(), u"d", u"", u"", 0, 0, 0, 1, 0)->slot, 3u);
        EXPECT_EQ(GuildCliGetContext()->members.total, 3u);
    });
}

TEST_F(GuildCliRosterTest, AListedNameIsRemovedFirstAndSlotsAreReused) {
    Member(u"Ann");
    Member(u"Bob");
    Member(u"Cid");
    clitest::g_heard.clear();
    Member(u"Bob", 1, 0, u"Robert");
    // The old entry is reported gone first, and its slot 2 is the last one freed, so the new entry
    // takes it straight back.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{{GUILD_UI_MEMBER_GONE, false, {2}}, {GUILD_UI_MEMBER, false, {}}}));
    EXPECT_EQ(Get([] { return GuildCliMemberFind(u"Bob")->slot; }), 2u);
    EXPECT_EQ(Display(u"Bob"), u"Robert");
    // Freed slots come back last freed first, then the table grows.
    Deliver({297, uptr(u"Ann")});
    Deliver({297, uptr(u"Cid")});
    // An unknown name is ignored and sends nothing, as the list of gone slots below shows.
    Deliver({297, uptr(u"Nobody")});
    struct Case {
        const char16_t* name;
        u32 slot;
    };
    // Slot 1 was freed before slot 3, so Dan gets 3, Eve gets 1, and Fay opens slot 4.
    for (const Case& c : {Case{u"Dan", 3}, Case{u"Eve", 1}, Case{u"Fay", 4}}) {
        Member(c.name);
        EXPECT_EQ(Get([&] { return GuildCliMemberFind(c.name)->slot; }), c.slot) << c.slot;
    }
    EXPECT_EQ(HeardOf(GUILD_UI_MEMBER_GONE),
              (std::vector<Heard>{{GUILD_UI_MEMBER_GONE, false, {2}},
                                  {GUILD_UI_MEMBER_GONE, false, {1}},
                                  {GUILD_UI_MEMBER_GONE, false, {3}}}));
    // The walk follows slots and not arrival: Eve is first because she took slot 1 after Dan had
    // joined.
    EXPECT_EQ(Get([] {
                  std::vector<std::u16string> names;
                  for (u32 cursor = 0; const GuildMember* m = GuildCliNextMember(&cursor);) names.push_back(m->name);
                  return names;
              }),
              (std::vector<std::u16string>{u"Eve", u"Bob", u"Dan", u"Fay"}));
}

TEST_F(GuildCliRosterTest, CategoryCountsCoverZeroToFiveOnly) {
    struct Step {
        const char* what;
        std::vector<uptr> message;
        std::vector<u32> counts;  // total, categories 0..5
        u32 count345;
    };
    // Each step works on the roster left by those before it. Categories 6 and 255 raise the total
    // but no category count. Moving B from 3 to 4 shifts one count and leaves the sum of 3, 4 and
    // 5 at 2, while moving C from 5 to 7 lowers it to 1.
    const std::vector<Step> steps = {
        {"category 0", {296, uptr(u"A"), uptr(u""), uptr(u""), uptr(u""), 0, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 0, 0}, 0},
        {"category 3", {296, uptr(u"B"), uptr(u""), uptr(u""), uptr(u""), 0, 0, 0, 1, 3}, {2, 1, 0, 0, 1, 0, 0}, 1},
        {"category 5", {296, uptr(u"C"), uptr(u""), uptr(u""), uptr(u""), 0, 0, 0, 1, 5}, {3, 1, 0, 0, 1, 0, 1}, 2},
        {"category 6", {296, uptr(u"D"), uptr(u""), uptr(u""), uptr(u""), 0, 0, 0, 1, 6}, {4, 1, 0, 0, 1, 0, 1}, 2},
        {"category 255", {296, uptr(u"E"), uptr(u""), uptr(u""), uptr(u""), 0, 0, 0, 1, 255}, {5, 1, 0, 0, 1, 0, 1}, 2},
        {"category 6 gone", {297, uptr(u"D")}, {4, 1, 0, 0, 1, 0, 1}, 2},
        {"category 0 gone", {297, uptr(u"A")}, {3, 0, 0, 0, 1, 0, 1}, 2},
        {"4 staged", {302, 4}, {3, 0, 0, 0, 1, 0, 1}, 2},
        {"B from 3 to 4", {299, uptr(u"B")}, {3, 0, 0, 0, 0, 1, 1}, 2},
        {"1 staged", {302, 1}, {3, 0, 0, 0, 0, 1, 1}, 2},
        {"E from 255 to 1", {299, uptr(u"E")}, {3, 0, 1, 0, 0, 1, 1}, 2},
        {"7 staged", {302, 7}, {3, 0, 1, 0, 0, 1, 1}, 2},
        {"C from 5 to 7", {299, uptr(u"C")}, {3, 0, 1, 0, 0, 1, 0}, 1},
        {"C gone", {297, uptr(u"C")}, {2, 0, 1, 0, 0, 1, 0}, 1},
        {"B gone", {297, uptr(u"B")}, {1, 0, 1, 0, 0, 0, 0}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The messages differ in length and are picked at run time, so they are passed as a
        // vector.
        DeliverSlots(s.message);
        EXPECT_EQ(Counts(), s.counts);
        EXPECT_EQ(Get([] { return GuildCliGetMemberCount345(); }), s.count345);
    }
}

TEST_F(GuildCliRosterTest, AStagedUpdateWaitsForAMemberItCanApplyTo) {
    Member(u"Ann", 2, 0, u"", 100);
    // The stamp from the time of adding is kept, because the update message reports the old stamp
    // after the record has a new one.
    const u32 added = Get([] { return GuildCliMemberFind(u"Ann")->awayStamp; });
    Deliver({298, uptr(u"Anna")});
    Deliver({299, uptr(u"Nobody")});
    EXPECT_TRUE(HeardOf(GUILD_UI_MEMBER_UPDATE).empty());
    // The update for an unknown name didn't use up the staged display name. It waits for a 299
    // that names a member.
    EXPECT_EQ(Get([] { return GuildCliGetContext()->pendingMember->flags; }), u32(GUILD_STAGED_DISPLAY_NAME));
    const std::u16string note63(63, u'z');
    Deliver({300, 0, uptr(note63.c_str())});
    Deliver({301, 900, 7});
    const u32 before = Get([] { return TimeGetMs(); });
    Deliver({299, uptr(u"Ann")});
    // The update hands over the values from before the change, the old stamp and status 2, so a
    // listener can compare them with the record, which already has status 7.
    EXPECT_EQ(g_texts.updates, (std::vector<guildtest::Texts::Update>{{u"Ann", added, 2}}));
    InTask([before] {
        const GuildMember* m = GuildCliMemberFind(u"Ann");
        EXPECT_EQ(Str(m->displayName), u"Anna");
        EXPECT_EQ(Str(m->note), std::u16string(63, u'z'));
        EXPECT_EQ(m->awayTime, 900u);
        EXPECT_EQ(m->status, 7u);
        EXPECT_LT(m->awayStamp - before, 60000u);
        // Category wasn't staged and keeps its value. The flags decide which fields are written,
        // so a staged 0 and an unstaged field aren't confused.
        EXPECT_EQ(m->category, 0u);
        // Applying the update uses it up. The next staged field starts a new one.
        EXPECT_EQ(GuildCliGetContext()->pendingMember, nullptr);
    });
    // Only the staged fields change.
    Deliver({300, 0, uptr(u"")});
    Deliver({299, uptr(u"Ann")});
    EXPECT_EQ(Display(u"Ann"), u"Anna");
    EXPECT_EQ(Get([] { return Str(GuildCliMemberFind(u"Ann")->note); }), u"");
    EXPECT_EQ(g_texts.updates.size(), 2u);
    // The old status reported now is the 7 set by the first update.
    EXPECT_EQ(g_texts.updates[1].status, 7u);
}

TEST_F(GuildCliRosterTest, AnUpdateOfAMemberWithNothingStagedIsRefused) {
    Member(u"Ann");
    // The name is looked up before the staged update is needed, so this message passes although
    // nothing is staged.
    Deliver({299, uptr(u"Nobody")});  // no member: nothing to check
    clitest::g_heard.clear();
    // The member exists but there is no update to apply, so the message is refused, and no update
    // reaches the UI.
    DeliverRefused({299, uptr(u"Ann")});
    EXPECT_TRUE(HeardOf(GUILD_UI_MEMBER_UPDATE).empty());
}

TEST_F(GuildCliRosterTest, ManyMembersStayFoundByName) {
    InTask([] {
        std::vector<std::u16string> names;
        for (u32 i = 0; i < 500; ++i) {
            const std::string n = "Member " + std::to_string(i);
            // The names are plain ASCII, so widening each char gives the right UTF-16 text.
            names.emplace_back(n.begin(), n.end());
            GuildCliMemberAdd(names.back().c_str(), u"", u"", u"", 0, 0, 0, 1, i % 6);
        }
        // The table has grown past its first 8 buckets, so the lookups below also check that
        // members were carried over.
        EXPECT_GT(GuildCliGetContext()->members.byName.bucketCount, 8u);
        // 250 of the 500 members go, and the rest must still be found in chains that have lost
        // entries.
        for (u32 i = 0; i < 500; i += 2) GuildCliMemberRemove(GuildCliMemberFind(names[i].c_str()));
        for (u32 i = 0; i < 500; ++i) {
            const GuildMember* m = GuildCliMemberFind(names[i].c_str());
            ASSERT_EQ(m != nullptr, i % 2 == 1) << i;
            if (m) {
                EXPECT_EQ(GuildCliGetMember(m->slot), m);
            }
        }
        EXPECT_EQ(GuildCliGetContext()->members.total, 250u);
        GuildCliMembersEmpty();
        EXPECT_EQ(GuildCliMemberFind(names[1].c_str()), nullptr);
        EXPECT_EQ(GuildCliGetMemberCount345(), 0u);
        // Emptying also drops the free slots from the removals above, so numbering starts at 1
        // again.
        EXPECT_EQ(GuildCliMemberAdd(u"New", u"", u"", u"", 0, 0, 0, 1, 0)->slot, 1u);
    });
}

// ---- Leaving, disbanding and resets ----

TEST_F(GuildCliRosterTest, DisbandingRemovesEveryInvitationAndEmptiesTheLists) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Deliver({279, 5, uptr(kKeyB), 1, 0});
    Deliver({292, uptr(kKeyA), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 1});
    Deliver({292, uptr(kKeyB), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 2});
    Deliver({292, uptr(kKeyB), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 0});
    // This leaves slot 2 empty between two held ones, so the disband has to step over a gap.
    Deliver({293, uptr(kKeyB), 2});
    Deliver({288, 1, uptr(u"event")});
    Deliver({283, 3, 0, 0, 0, uptr(u"Holder"), uptr(u"H"), 1, 2, 3, 4, 5, 6, 7});
    Member(u"Ann");
    clitest::g_heard.clear();
    Deliver({306});
    // Just the held slots 1 and 3 are reported. Roster and event log are emptied without a message
    // for each entry, and GUILD_UI_LEFT comes last, when the lists are already empty.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{
                                  {GUILD_UI_ALLIANCE_EMPTY, true, {}},
                                  {GUILD_UI_INVITATION_GONE, false, {1}},
                                  {GUILD_UI_INVITATION_GONE, false, {3}},
                                  {GUILD_UI_LEFT, true, {}},
                              }));
    InTask([] {
        u32 cursor = 0;
        EXPECT_EQ(GuildCliNextInvitation(&cursor), nullptr);
        EXPECT_EQ(GuildCliEnumAllianceMembers(nullptr), nullptr);
        EXPECT_EQ(GuildCliGetEvent(0), nullptr);
        EXPECT_EQ(GuildCliMemberFind(u"Ann"), nullptr);
        // Location holders don't belong to the own guild's lists and stay after a disband.
        EXPECT_NE(GuildCliFindLocationHolder(3), nullptr);
    });
}

TEST_F(GuildCliRosterTest, LeavingKeepsInvitationsAndResetEmptiesAllButTheHolders) {
    MakeOwn(2, 10);
    Deliver({292, uptr(kKeyB), uptr(u"G"), uptr(u"T"), uptr(u"I"), 0, 0, 1});
    Deliver({288, 1, uptr(u"event")});
    Member(u"Ann");
    // Stages a category and leaves it unapplied, to see what leaving does with it.
    Deliver({302, 3});
    clitest::g_heard.clear();
    Deliver({282});
    // Compared with the disband there is no invitation message, because invitations outlive
    // leaving a guild.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{{GUILD_UI_ALLIANCE_EMPTY, true, {}}, {GUILD_UI_LEFT, true, {}}}));
    InTask([] {
        EXPECT_EQ(GuildCliEnumAllianceMembers(nullptr), nullptr);
        EXPECT_EQ(GuildCliGetEvent(0), nullptr);
        EXPECT_EQ(GuildCliMemberFind(u"Ann"), nullptr);
        EXPECT_NE(GuildCliGetInvitation(1), nullptr);
        // Leaving empties the roster but keeps the staged update. It takes the reset further down
        // to drop it.
        EXPECT_NE(GuildCliGetContext()->pendingMember, nullptr);
    });
    MakeOwn(2, 10);
    Deliver({279, 2, uptr(kKeyA), 1, 0});
    Deliver({288, 1, uptr(u"event")});
    Deliver({283, 3, 0, 0, 0, uptr(u"Holder"), uptr(u"H"), 1, 2, 3, 4, 5, 6, 7});
    Deliver({284, 0, 0});
    Member(u"Ann");
    clitest::g_heard.clear();
    InTask([] {
        GuildCliResetAndNotify();
        u32 cursor = 0;
        EXPECT_EQ(GuildCliNextInvitation(&cursor), nullptr);
        // The cursor is shared by both walks and has to go back to 0 before the members are
        // walked.
        cursor = 0;
        EXPECT_EQ(GuildCliNextMember(&cursor), nullptr);
        EXPECT_EQ(GuildCliEnumAllianceMembers(nullptr), nullptr);
        EXPECT_EQ(GuildCliGetEvent(0), nullptr);
        EXPECT_EQ(GuildCliGetContext()->pendingMember, nullptr);
        EXPECT_EQ(GuildCliGetContext()->members.total, 0u);
        EXPECT_NE(GuildCliFindLocationHolder(3), nullptr);
    });
    // The invitation was dropped too, but without GUILD_UI_INVITATION_GONE, unlike at a disband.
    EXPECT_EQ(HeardButChat(), (std::vector<Heard>{{GUILD_UI_ALLIANCE_EMPTY, true, {}}, {GUILD_UI_LEFT, true, {}}}));
}

TEST_F(GuildCliRosterTest, ClearingTheGuildsKeepsAllianceEntriesWithoutIndexes) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Ally", u"AL", 10);
    Deliver({279, 5, uptr(kKeyB), 2, 4});
    InTask([] {
        GuildCliClearGuilds();
        // The ally is still listed after the guild records are gone. Its index pointed at one of
        // them and is now 0.
        const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, 0u);
        // The own entry loses its index in the same way, so it can't name a cleared guild either.
        EXPECT_EQ(GuildCliGetContext()->alliance.ownEntry->e.index, 0u);
    });
    // The next record of that key gives the entry its index again.
    Partial(6, kKeyB, u"Ally", u"AL", 10);
    // Role 2 came from the 279 sent before the clearing, so the old entry was matched by its key
    // and given index 6.
    EXPECT_EQ(Get([] { return GuildCliGetAllianceRole(6); }), 2u);
}

}  // namespace
