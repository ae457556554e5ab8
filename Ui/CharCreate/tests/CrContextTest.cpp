// The creation state: its random start, the appearance fields, and the throttled profession and
// colour changes with the readiness they decide.
#include <gtest/gtest.h>

#include "Client/Char/CharCliApi.h"
#include "Os/PrApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstColor.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"

namespace {

using CrContextTest = CrFixture;

// The colour lists the palettes offer, counted as the state counts them.
u32 CrctxColours(u32 field, u32 group, u32 sex, u32 p) {
    // Cleared first because the palette call reports through this variable whether the palette is
    // offered.
    u32 flags = 0;
    if (field == 1)
        ConstColorHairGet(group, sex, p, &flags);
    else
        ConstColorSkinGet(group, sex, p, &flags);
    // Bit 0 marks an offered palette. Without it the count is 0, and the caller has to skip that
    // word rather than take a remainder by zero.
    return (flags & 1) ? ConstCharGetAppearanceCount(field, group, p, sex) : 0;
}

// Replays Init with a second generator given the same seed. Each draw must be made in the same
// order, since one draw too many or too few shifts all the values after it.
TEST_F(CrContextTest, InitDrawsSexWordsAndColoursInOrder) {
    for (u32 empty : {99u, 1u}) {
        SCOPED_TRACE(empty);
        // 99 matches none of the groups 0 to 2, so nothing is emptied; 1 empties group 1.
        g_crEmptyGroup = empty;
        // The three flags start at the opposite of what is expected later, so the checks fail
        // unless Init really writes them.
        InTask([] {
            PrSetFlag(13, 0);
            PrSetFlag(15, 1);
            PrSetFlag(16, 1);
        });
        RandomSeed(0x1234, 0x5678);
        RandomMwc expect;
        RandomMwcInit(&expect, 0x1234, 0x5678);
        CrContext c;
        Init(&c, 55);
        EXPECT_EQ(PrGetFlag(13), 1);
        EXPECT_EQ(PrGetFlag(15), 0);
        EXPECT_EQ(PrGetFlag(16), 0);
        EXPECT_EQ(c.sceneFrame, 55u);
        // The sex is the low bit of the very first draw.
        EXPECT_EQ(c.sex, RandomMwcNext(&expect) & 1);
        u32 drawn = 0;
        for (u32 g = 0; g < 3; ++g)
            for (u32 s = 0; s < 2; ++s)
                for (u32 p = 0; p < 11; ++p) {
                    // Words are laid out by group, then sex, then profession: 11 professions per
                    // sex and 22 per group. Group 1, sex 1, profession 3 is at 22 + 11 + 3 = 36.
                    const u32 word = c.words[g * 22 + s * 11 + p];
                    const u32 hair = p ? CrctxColours(1, g, s, p) : 0, skin = p ? CrctxColours(7, g, s, p) : 0;
                    if (p == 0 || g == empty || !hair || !skin) {
                        // A skipped combination keeps the word 0 and uses up no random numbers,
                        // which is why the loop moves on before drawing.
                        EXPECT_EQ(word, 0u) << g << " " << s << " " << p;
                        continue;
                    }
                    ++drawn;
                    // Five draws per word, in the order face, style, hair colour, skin colour,
                    // height. Separate statements keep that order fixed, which a single expression
                    // would not.
                    const u32 face = RandomMwcNext(&expect) % g_crFaces;
                    const u32 style = RandomMwcNext(&expect) % g_crStyles;
                    const u32 hairIndex = RandomMwcNext(&expect) % hair;
                    const u32 skinIndex = RandomMwcNext(&expect) % skin;
                    // The subtraction wraps for draws below 8, and the field keeps the low four
                    // bits: a draw of 3 gives -5, stored as 11.
                    const u32 height = (RandomMwcNext(&expect) & 15) - 8;
                    EXPECT_EQ(CharCliAppearanceUnpack(0, word), CrFieldValueFromIndex(0, face, g, s, p));
                    EXPECT_EQ(CharCliAppearanceUnpack(2, word), CrFieldValueFromIndex(2, style, g, s, p));
                    EXPECT_EQ(CharCliAppearanceUnpack(1, word), CrFieldValueFromIndex(1, hairIndex, g, s, p));
                    EXPECT_EQ(CharCliAppearanceUnpack(7, word), CrFieldValueFromIndex(7, skinIndex, g, s, p));
                    EXPECT_EQ(CharCliAppearanceUnpack(5, word), height & 15);
                    EXPECT_EQ(CharCliAppearanceUnpack(4, word), g);
                    EXPECT_EQ(CharCliAppearanceUnpack(3, word), p);
                    EXPECT_EQ(CharCliAppearanceUnpack(6, word), s);
                }
        if (empty != 1) {
            EXPECT_GT(drawn, 0u);  // only group 1's palettes are offered
        }
        // The first entry is 9, not 1, so a remainder of 0 gives colour 9. One draw is made per
        // slot, after all the words.
        const u32 dyes[8] = {9, 2, 3, 4, 5, 6, 7, 8};
        for (u32 slot = 0; slot < CR_SLOTS; ++slot) EXPECT_EQ(c.slotColours[slot], dyes[RandomMwcNext(&expect) % 8]);
        EXPECT_EQ(c.step, CR_STEP_NONE);
        EXPECT_EQ(c.profession, 1u);
        EXPECT_EQ(c.pendingProfession, CR_PROFESSION_NONE);
        EXPECT_FALSE(c.busy || c.submitted || c.nameAcceptable);
    }
}

// Faces are numbered through the groups one after another: group 1 starts after group 0's faces,
// group 2 after those of both. Hair colour, style and skin colour go through a table instead, and
// the height is its own value.
TEST_F(CrContextTest, FieldValuesAndTheirIndices) {
    const u32 p = 1, sex = 0;
    const u32 faces0 = ConstCharGetAppearanceCount(0, 0, p, sex);
    const u32 faces1 = ConstCharGetAppearanceCount(0, 1, p, sex);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(CrFieldValueFromIndex(0, i, 0, sex, p), i);
        EXPECT_EQ(CrFieldValueFromIndex(0, i, 1, sex, p), i + faces0);
        EXPECT_EQ(CrFieldValueFromIndex(0, i, 2, sex, p), i + faces0 + faces1);
        EXPECT_EQ(CrFieldIndexFromValue(0, i + faces0, 1, sex, p), i);
        EXPECT_EQ(CrFieldIndexFromValue(0, i + faces0 + faces1, 2, sex, p), i);
    }
    for (u32 field : {1u, 2u, 7u})
        for (u32 group : {1u, 2u}) {
            const u32 n = ConstCharGetAppearanceCount(field, group, p, sex);
            for (u32 i = 0; i < n; ++i) {
                const u32 v = CrFieldValueFromIndex(field, i, group, sex, p);
                EXPECT_EQ(v, ConstCharAppearanceToFull(field, p, group, i));
                EXPECT_EQ(CrFieldIndexFromValue(field, v, group, sex, p), i) << field << " " << group;
            }
            // A value in no list comes back unchanged instead of as an index, so callers have to
            // check the range themselves.
            EXPECT_EQ(CrFieldIndexFromValue(field, 999, group, sex, p), 999u);
        }
    EXPECT_EQ(CrFieldValueFromIndex(5, 6, 2, sex, p), 6u);
    // Creation slots and equipment slots are numbered differently: slot 0 is equipment slot 4 and
    // slot 6 is 1. Numbers without a partner give CR_SLOT_NONE in both directions.
    EXPECT_EQ(CrSlotToEquipSlot(0), 4u);
    EXPECT_EQ(CrSlotToEquipSlot(6), 1u);
    EXPECT_EQ(CrSlotToEquipSlot(7), CR_SLOT_NONE);
    EXPECT_EQ(CrEquipSlotToSlot(5), 4u);
    EXPECT_EQ(CrEquipSlotToSlot(7), CR_SLOT_NONE);
}

// Setting a field takes an index and stores the value for the current group, so reading it back in
// group 1 gives the index plus group 0's face count.
TEST_F(CrContextTest, SetFieldChangesTheCurrentWordAndBroadcasts) {
    CrContext c;
    Init(&c);
    Watch({CR_MSG_FIELD_CHANGED});
    c.group = 1;
    const u32 faces0 = ConstCharGetAppearanceCount(0, 0, 1, c.sex);
    // If the drawn face is already index 1 of this group, index 0 is used; otherwise 1. The first
    // call thus changes the word and must broadcast.
    const u32 index = CrGetAppearanceField(&c, 0) == 1 + faces0 ? 0 : 1;  // another face than the drawn one
    CrSetAppearanceField(&c, 0, index);
    EXPECT_EQ(CrGetAppearanceField(&c, 0), index + faces0);
    CrSetAppearanceField(&c, 0, index);  // the same word again
    CrSetAppearanceField(&c, 5, 3);
    // Three calls but two messages: the repeated face leaves the word as it was and is not
    // announced.
    EXPECT_EQ(g_uiPanelsHeard, (std::vector<std::string>{Heard(CR_MSG_FIELD_CHANGED, 0), Heard(CR_MSG_FIELD_CHANGED, 5)}));
}

using CrContextDeathTest = CrFixture;
TEST_F(CrContextDeathTest, FieldsNotChosenByIndexDie) {
    // In this style the child process runs the test from its start instead of continuing from a
    // fork, which stays reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 3, 4 and 6 hold the profession, group and sex, which have calls of their own, and 8 lies
    // past the last field, 7.
    for (u32 field : {3u, 4u, 6u, 8u}) {
        CrContext c = {};
        c.profession = 1;
        EXPECT_DEATH(CrSetAppearanceField(&c, field, 0), "") << field;
    }
    CrContext c = {};
    c.profession = 1;
    EXPECT_DEATH(CrSetChapter(&c, 4), "");
    EXPECT_DEATH(CrSetStep(&c, 6), "");
    EXPECT_DEATH(CrSetSlotColour(&c, 9, 2), "");
    c.busy = true;
    // Applying a profession while an answer is outstanding is a caller's error;
    // CrRequestProfession is the call that may be made while busy, as it queues.
    EXPECT_DEATH(CrApplyProfession(&c, 2), "");
}

// A request is sent only if no answer is outstanding and 50 ms have passed since the last
// profession activity. Otherwise it waits in a single pending place, and CrPump sends it later.
TEST_F(CrContextTest, ProfessionRequestsWaitForTheAnswerAndTheQuietTime) {
    CrContext c;
    Init(&c);
    c.chapter = 3;
    g_crNow = 5000;
    CrRequestProfession(&c, 2);  // long after the last activity: sent at once
    // Sent hands over the messages gathered so far and empties the list, so each later check sees
    // only what is new.
    EXPECT_EQ(Sent(), ProfessionMessages(c, 3, 2));
    EXPECT_TRUE(c.busy);
    g_crNow = 5020;
    CrRequestProfession(&c, 3);  // unanswered: waits
    CrRequestProfession(&c, 4);  // a newer choice replaces it
    EXPECT_EQ(c.pendingProfession, 4u);
    // A request that has to wait restarts the quiet time as well, so quick clicks through the list
    // lead to one message for the last choice.
    EXPECT_EQ(c.lastProfessionTime, 5020u);
    CrPump(&c);
    EXPECT_TRUE(Sent().empty());
    CrOnServerProfession(&c, 2);  // the answer
    EXPECT_EQ(c.profession, 2u);
    // 5069 - 5020 = 49 ms is still too early; at 5070 the 50 ms are complete and the limit itself
    // counts as passed.
    g_crNow = 5069;
    CrPump(&c);  // 49 ms after the last activity
    EXPECT_TRUE(Sent().empty());
    g_crNow = 5070;
    CrPump(&c);
    EXPECT_EQ(Sent(), ProfessionMessages(c, 3, 4));
    EXPECT_EQ(c.pendingProfession, CR_PROFESSION_NONE);
    // Within 50 ms of the last activity a request waits even when nothing is outstanding.
    CrOnServerProfession(&c, 4);
    // Only 30 ms after the send at 5070, so profession 5 waits although that one has been
    // answered. The wait then runs from 5100 to 5150.
    g_crNow = 5100;
    CrRequestProfession(&c, 5);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(c.lastProfessionTime, 5100u);
    g_crNow = 5150;
    CrPump(&c);
    EXPECT_EQ(Sent(), ProfessionMessages(c, 3, 5));
    // A PvP-only character sends chapter 0.
    CrOnServerProfession(&c, 5);
    c.flags |= CR_FLAG_PVP;
    g_crNow = 6000;
    CrRequestProfession(&c, 6);
    // The chapter is still 3 in the context, yet the message carries 0 because of the flag.
    EXPECT_EQ(Sent()[0], "99 0 6");
}

TEST_F(CrContextTest, ServerProfessionOutsideTheTableIsRefused) {
    CrContext c;
    Init(&c);
    g_crNow = 5000;
    CrRequestProfession(&c, 2);
    for (u32 bad : {0u, 11u, 0xFFFFFFFFu}) {
        // Set again in each round: a refused answer still counts as an answer and clears busy,
        // while the profession stays at 1.
        c.busy = true;
        EXPECT_FALSE(CrOnServerProfession(&c, bad));
        EXPECT_FALSE(c.busy);
        EXPECT_EQ(c.profession, 1u);
    }
}

// Colours share the busy flag with professions but have their own quiet time of 500 ms. Waiting
// slots are bits in slotsPending, and each pass of CrPump sends one at most, the lowest first.
TEST_F(CrContextTest, ColoursAreHeldAndSentOneSlotPerPass) {
    CrContext c;
    Init(&c);
    g_crNow = 10000;
    // A colour other than the drawn one, since setting the present colour does nothing.
    const u32 first = c.slotColours[2] == 2 ? 3 : 2;
    CrSetSlotColour(&c, 2, first);  // quiet for long: sent at once
    // The message numbers slots from 1, so slot 2 is sent as 3.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"135 3 " + std::to_string(first)}));
    EXPECT_TRUE(CrIsSlotBusy(&c, 2));
    g_crNow = 10100;
    CrSetSlotColour(&c, 4, 7);  // busy: held
    CrSetSlotColour(&c, 1, 8);
    CrSetSlotColour(&c, 1, 8);  // the same colour again: nothing
    EXPECT_EQ(c.slotsPending, (1u << 4) | (1u << 1));
    EXPECT_EQ(c.lastSlotTime, 10100u);
    // 600 ms have passed since the last colour change, so only the unanswered message can be
    // holding the queue back.
    g_crNow = 10700;
    CrPump(&c);  // the first is unanswered
    EXPECT_TRUE(Sent().empty());
    g_crItemSlots[501] = 3;
    // Item 501 sits in equipment slot 3, which is creation slot 2. The event records the item
    // there and also counts as the answer.
    CrOnItemEquipped(&c, 501);
    EXPECT_EQ(c.slotItems[2], 501u);
    EXPECT_FALSE(CrIsSlotBusy(&c, 2));
    CrPump(&c);  // the lowest pending slot
    EXPECT_EQ(Sent(), (std::vector<std::string>{"135 2 8"}));
    CrPump(&c);
    EXPECT_TRUE(Sent().empty());
    CrOnItemRemoved(&c, 999);  // any item event answers
    // The quiet time now runs from the send at 10700: 11199 is 499 ms later, and 11200 completes
    // the 500.
    g_crNow = 11199;
    CrPump(&c);  // 499 ms after the last slot activity
    EXPECT_TRUE(Sent().empty());
    g_crNow = 11200;
    CrPump(&c);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"135 5 7"}));
    EXPECT_EQ(c.slotsPending, 0u);
}

TEST_F(CrContextTest, ProfessionGoesBeforeColours) {
    CrContext c;
    Init(&c);
    c.chapter = 2;
    g_crNow = 10000;
    // Busy is set by hand so that both changes are queued, then cleared, leaving the quiet times
    // as the only wait.
    c.busy = true;
    CrSetSlotColour(&c, 0, c.slotColours[0] == 9 ? 2 : 9);
    CrRequestProfession(&c, 3);
    c.busy = false;
    // 600 ms satisfies both the 50 ms and the 500 ms wait, so the order alone decides. The colour
    // stays pending as bit 0, because the profession sent is now unanswered.
    g_crNow = 10600;
    CrPump(&c);
    EXPECT_EQ(Sent(), ProfessionMessages(c, 2, 3));
    EXPECT_EQ(c.slotsPending, 1u);
}

TEST_F(CrContextTest, PvpCharacterSlotWithoutAnItemStaysUnsent) {
    CrContext c;
    Init(&c);
    c.flags |= CR_FLAG_PVP;
    g_crNow = 10000;
    // The bit is set beforehand to show that a slot without an item also loses a change that was
    // already waiting.
    c.slotsPending = 1u << 3;
    CrSetSlotColour(&c, 3, c.slotColours[3] == 9 ? 2 : 9);
    EXPECT_EQ(c.slotsPending, 0u);
    EXPECT_TRUE(Sent().empty());
    // Creation slot 3 is looked up as equipment slot 6. With an item there the same call does
    // send.
    g_crEquipped[6] = 40;
    // The colour is chosen from the present one again, so it differs whether or not the first call
    // stored its own.
    CrSetSlotColour(&c, 3, c.slotColours[3] == 9 ? 2 : 9);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(CrContextTest, ItemEventsWithoutASlotOnlyClearBusy) {
    CrContext c;
    Init(&c);
    Watch({CR_MSG_SLOT_CHANGED});
    g_crItemSlots[7] = 7;  // an equipment slot no creation slot names
    // Item 7 sits in an equipment slot without a partner, 8 was given no slot here, and 0 is no
    // item. All three still count as an answer, but no slot change is announced.
    for (u32 item : {7u, 8u, 0u}) {
        c.busy = true;
        CrOnItemEquipped(&c, item);
        EXPECT_FALSE(c.busy);
    }
    EXPECT_TRUE(g_uiPanelsHeard.empty());
    // Equipment slot 0 is creation slot 5. Equipping fills that entry and removing sets it to 0,
    // with one message each.
    g_crItemSlots[9] = 0;
    CrOnItemEquipped(&c, 9);
    EXPECT_EQ(c.slotItems[5], 9u);
    CrOnItemRemoved(&c, 9);
    EXPECT_EQ(c.slotItems[5], 0u);
    EXPECT_EQ(g_uiPanelsHeard, (std::vector<std::string>{Heard(CR_MSG_SLOT_CHANGED, 5), Heard(CR_MSG_SLOT_CHANGED, 5)}));
}

// Ready means an acceptable name, no outstanding answer and nothing waiting to be sent. The
// message goes out only when that result changes.
TEST_F(CrContextTest, ReadinessFollowsNameBusyAndPendingChanges) {
    CrContext c;
    Init(&c);
    c.chapter = 1;
    Watch({CR_MSG_READY_CHANGED});
    g_crNow = 10000;
    CrSetNameAcceptable(&c, true);
    EXPECT_TRUE(CrIsReady(&c));
    CrRequestProfession(&c, 2);
    EXPECT_FALSE(CrIsReady(&c));
    CrRequestProfession(&c, 3);  // pending as well
    // Answers the first request while profession 3 still waits, so readiness must not flicker on
    // between the two.
    CrOnServerProfession(&c, 2);
    EXPECT_FALSE(CrIsReady(&c));  // still waiting
    g_crNow = 10100;
    CrPump(&c);
    EXPECT_FALSE(CrIsReady(&c));
    CrOnServerProfession(&c, 3);
    EXPECT_TRUE(CrIsReady(&c));
    CrSetSlotColour(&c, 0, c.slotColours[0] == 9 ? 2 : 9);  // within 500 ms of nothing: sent
    EXPECT_FALSE(CrIsReady(&c));
    CrOnItemRemoved(&c, 1);
    EXPECT_TRUE(CrIsReady(&c));
    CrSetNameAcceptable(&c, false);
    // The steps in which one reason for not being ready gave way to another add no message, which
    // leaves six.
    EXPECT_EQ(g_uiPanelsHeard.size(), 6u);  // ready, not, ready, not, ready, not
}

// After a change of chapter the profession is kept only if it belongs to the new one, as 8 does to
// chapter 2 and 9 to chapter 3; otherwise 1 is requested. Even a kept profession is sent again,
// with the new chapter.
TEST_F(CrContextTest, ChapterKeepsOnlyProfessionsOfTheNewChapter) {
    CrContext c;
    Init(&c);
    Watch({CR_MSG_CHAPTER_CHANGED});
    g_crNow = 10000;
    const struct {
        u32 from, profession, to, queued;
    } cases[] = {{2, 7, 3, 1}, {3, 3, 2, 1}, {3, 9, 3, 9}, {2, 8, 2, 8}, {1, 6, 2, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.profession);
        c.chapter = k.from;
        c.profession = k.profession;
        c.busy = false;
        c.pendingProfession = CR_PROFESSION_NONE;
        // Moves the clock well past the 50 ms quiet time, so each case is sent at once and not
        // queued.
        g_crNow += 1000;
        CrSetChapter(&c, k.to);
        EXPECT_EQ(c.group, k.to - 1);
        EXPECT_EQ(Sent(), ProfessionMessages(c, k.to, k.queued));
    }
    c.busy = true;
    // Profession 6 is not kept either way here: while busy, the request for profession 1 goes to
    // the pending place.
    CrSetChapter(&c, 1);  // unanswered: queued
    EXPECT_EQ(c.pendingProfession, 1u);
    // Chapter 0 drops the waiting request. The group still reads 0 afterwards, so it must not
    // become chapter minus one, which would wrap.
    CrSetChapter(&c, 0);
    EXPECT_EQ(c.pendingProfession, CR_PROFESSION_NONE);
    EXPECT_EQ(g_uiPanelsHeard.back(), Heard(CR_MSG_CHAPTER_CHANGED, 0));
    EXPECT_EQ(CrGetAppearanceField(&c, 4), 0u);
}

// Entering the same step twice broadcasts once, so three calls give two messages and a single
// music start.
TEST_F(CrContextTest, StepChangesBroadcastAndProfessionStepPlaysMusic) {
    CrContext c;
    Init(&c);
    Watch({CR_MSG_STEP_CHANGED});
    CrSetStep(&c, 0);
    CrSetStep(&c, 0);
    CrSetStep(&c, 1);
    EXPECT_EQ(g_uiPanelsHeard.size(), 2u);
    const auto music = SndRecordedCalls("SndSetMusic");
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0].a, 4u);
    // This is the music of profession 1, which Init chose.
    EXPECT_EQ(music[0].b, 0xBD8403A2u);
    // A new profession from the server changes the music at once, without another step change.
    CrOnServerProfession(&c, 10);
    const auto after = SndRecordedCalls("SndSetMusic");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].b, 0xBEC4444Du);
}

}  // namespace

namespace {

TEST(CrCardTextsTest, ChapterCaptionsAndProfessionTitles) {
    const u32 captions[6] = {41844, 41845, 41846, 41847, 57896, 72577};
    for (u32 chapter = 0; chapter < 6; ++chapter) EXPECT_EQ(ConstChapterGetCaption(chapter), captions[chapter]);
    const u32 titles[11] = {2058, 2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
    for (u32 p = 0; p < 11; ++p) EXPECT_EQ(ConstCharGetProfessionTitle(p), titles[p]);
    // Professions count from 1 while this table starts at 0, hence music[p - 1]; the titles above
    // include an entry for profession 0.
    const u32 music[10] = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                           0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
    for (u32 p = 1; p <= 10; ++p) EXPECT_EQ(CrProfessionMusic(p), music[p - 1]);
}

}  // namespace
