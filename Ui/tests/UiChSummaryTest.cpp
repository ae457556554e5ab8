// Character summaries: the codec's round trip and the two short forms, blobs that fail, converted
// versions, what an update reports and stores; the professions line; the info panel's lines, answers,
// layout and size, and its backdrop.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Builds an appearance word by ORing three packed fields, which relies on their bits not
// overlapping. Field 3 carries the profession that CharSummaryGetProfession later reads back,
// field 6 the sex that picks the panel's closing text, and field 0 is held at 5 throughout.
u32 ChsAppearance(u32 profession, u32 sex) {
    return CharCliAppearancePack(3, profession) | CharCliAppearancePack(6, sex) | CharCliAppearancePack(0, 5);
}

// A summary with non-zero values in its fields, so that one the codec drops shows up as a
// difference. The tests also use it to pre-fill a target, where an old value that survives a read
// would be noticed.
CharSummary ChsSample() {
    CharSummary s{};
    s.appearance = ChsAppearance(2, 1);
    s.campaign = 3;
    // Gives 1, 8, 15 and so on up to 106: no byte is zero and no two are equal, so a shifted or
    // truncated key cannot compare equal.
    for (u32 i = 0; i < 16; ++i) s.guildKey[i] = u8(i * 7 + 1);
    s.itemCount = 3;
    s.items[0] = {100, 7, 1};
    // Dye and flags at the top of 16 and 8 bits; together with a two-byte id they fill the five
    // bytes an item takes in the blob.
    s.items[1] = {2000, 0xFFFF, 0xFF};
    s.items[2] = {3, 0, 0};
    s.number = 17;
    s.lastMap = 123;
    s.locationWord = 0xDEADBEEF;
    s.pvp = 1;
    s.secondary = 9;
    s.extraFlag = 1;
    return s;
}

// Copies the written bytes into a vector, so that tests can patch single bytes or shorten the blob
// before reading it.
std::vector<u8> ChsBlob(const CharSummary& s) {
    Array<u8> out;
    CharSummaryWrite(&s, &out);
    return std::vector<u8>(out.begin(), out.end());
}

// What CharSummaryInit(0) leaves of fields a failed read must reset.
void ChsExpectReset(const CharSummary& s) {
    EXPECT_EQ(s.appearance, 0u);
    // The reset campaign is 1, not 0; zero is what a PvP-only character gets from an update.
    EXPECT_EQ(s.campaign, 1u);
    EXPECT_EQ(s.number, 0u);
    EXPECT_EQ(s.lastMap, 0u);
    EXPECT_EQ(s.locationWord, CHAR_SUMMARY_NEW_LOCATION);
    EXPECT_EQ(s.secondary, 0u);
    EXPECT_FALSE(CharSummaryHasGuildKey(&s));
}

// Compares field by field, so padding and the item slots past itemCount play no part in the
// result. The counts are compared first, which keeps the loop within the used slots of both
// summaries.
bool ChsSameFields(const CharSummary& a, const CharSummary& b) {
    if (a.itemCount != b.itemCount) return false;
    for (u32 i = 0; i < a.itemCount; ++i)
        if (a.items[i].itemId != b.items[i].itemId || a.items[i].dye != b.items[i].dye ||
            a.items[i].flags != b.items[i].flags)
            return false;
    return a.appearance == b.appearance && a.campaign == b.campaign &&
           std::memcmp(a.guildKey, b.guildKey, 16) == 0 && a.number == b.number && a.lastMap == b.lastMap &&
           a.locationWord == b.locationWord && a.pvp == b.pvp && a.secondary == b.secondary &&
           a.extraFlag == b.extraFlag;
}

TEST(UiChSummaryTest, PackThenReadGivesTheSameFieldsInFiftyTwoBytes) {
    const CharSummary s = ChsSample();
    const std::vector<u8> blob = ChsBlob(s);
    // A head of 37 bytes and 5 for each of the three items: 37 + 3 * 5 = 52.
    ASSERT_EQ(blob.size(), 52u);
    // The blob opens with its version as a little-endian 16-bit word; the writer produces version
    // 6.
    EXPECT_EQ(LeRead16(blob.data()), 6u);
    CharSummary back{};
    // Starts as true so that the false expected below has to come from the read itself.
    bool converted = true;
    ASSERT_TRUE(CharSummaryRead(&back, u32(blob.size()), blob.data(), &converted));
    EXPECT_FALSE(converted);
    EXPECT_TRUE(ChsSameFields(back, s));
    u32 id = 0, dye = 0, flags = 0;
    EXPECT_TRUE(CharSummaryGetItem(&back, 1, &id, &dye, &flags));
    EXPECT_EQ((std::vector<u32>{id, dye, flags}), (std::vector<u32>{2000, 0xFFFF, 0xFF}));
    // Index 3 equals itemCount and is thus the first one out of range. The outputs are preset to 9
    // to prove that a failed lookup zeroes them instead of leaving them untouched.
    id = dye = flags = 9;
    EXPECT_FALSE(CharSummaryGetItem(&back, 3, &id, &dye, &flags));
    EXPECT_EQ((std::vector<u32>{id, dye, flags}), (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(CharSummaryGetProfession(&back), 2u);
    EXPECT_TRUE(CharSummaryHasGuildKey(&back));
}

TEST(UiChSummaryTest, EightBytesHoldTheAppearanceAndOneZeroByteNothing) {
    // In the eight-byte form the first four bytes are the little-endian appearance and there is no
    // version word; the other fields take their reset values.
    u8 eight[8] = {};
    LeWrite32(eight, 0x12345678);
    eight[4] = 0xFF;  // the rest is not read
    // Starting from the filled sample shows that a short form resets the old contents rather than
    // merging into them.
    CharSummary s = ChsSample();
    ASSERT_TRUE(CharSummaryRead(&s, 8, eight, nullptr));
    EXPECT_EQ(s.appearance, 0x12345678u);
    EXPECT_EQ(s.campaign, 1u);
    EXPECT_EQ(s.number, 0u);
    EXPECT_EQ(s.lastMap, 0u);
    EXPECT_EQ(s.locationWord, CHAR_SUMMARY_NEW_LOCATION);
    EXPECT_FALSE(CharSummaryHasGuildKey(&s));
    // A single zero byte is a successful read of an empty summary. The same length with a non-zero
    // byte is refused, as the test of failing blobs shows.
    const u8 zero = 0;
    s = ChsSample();
    ASSERT_TRUE(CharSummaryRead(&s, 1, &zero, nullptr));
    ChsExpectReset(s);
}

TEST(UiChSummaryTest, BlobsThatDoNotDecodeFailAndLeaveTheResetSummary) {
    const std::vector<u8> good = ChsBlob(ChsSample());
    std::vector<u8> version7 = good, count6 = good, cut = good;
    // One above the version the writer produces: a newer blob is refused, not read as far as it is
    // understood.
    LeWrite16(version7.data(), 7);
    // Byte 32 holds the item count, 3 in the sample. Six items would need 37 + 6 * 5 = 67 bytes,
    // and the blob has 52.
    count6[32] = 6;
    cut.pop_back();
    const u8 one = 1;
    const struct {
        const char* name;
        u32 length;
        // Points into the vectors above, so they must not be resized once the table is built.
        const u8* bytes;
    } cases[] = {
        {"length 0", 0, good.data()},
        {"version 7", u32(version7.size()), version7.data()},
        {"count 6", u32(count6.size()), count6.data()},
        {"one short of 37 + 5n", u32(cut.size()), cut.data()},
        {"one non-zero byte", 1, &one},
        {"no bytes", 52, nullptr},
    };
    for (const auto& c : cases) {
        // Filled afresh for each case, so the reset checked below is the work of this failing read
        // and not left over from the previous one.
        CharSummary s = ChsSample();
        EXPECT_FALSE(CharSummaryRead(&s, c.length, c.bytes, nullptr)) << c.name;
        ChsExpectReset(s);
    }
}

TEST(UiChSummaryTest, OnlyAVersionThreeBlobReadsAsConverted) {
    // Version 3: the head ends at 33 with the count at 32, items of 4 bytes.
    std::vector<u8> v3(33 + 4, 0);
    LeWrite16(v3.data(), 3);
    LeWrite32(v3.data() + 8, ChsAppearance(4, 0));
    // The count sits at byte 32 in both versions. In version 3 that is the last byte of the head,
    // so the item id follows at 33; version 5 has four more head bytes, and its first item starts
    // at 37.
    v3[32] = 1;
    LeWrite16(v3.data() + 33, 55);
    // Version 5: the version-6 head, items of 4 bytes.
    std::vector<u8> v5(37 + 4, 0);
    LeWrite16(v5.data(), 5);
    LeWrite32(v5.data() + 8, ChsAppearance(4, 0));
    v5[32] = 1;
    LeWrite16(v5.data() + 37, 55);
    const struct {
        std::vector<u8>* blob;
        bool converted;
    } cases[] = {{&v3, true}, {&v5, false}};
    for (const auto& c : cases) {
        CharSummary s{};
        // Preset to the opposite of what is expected, so the check fails if the read leaves the
        // flag alone.
        bool converted = !c.converted;
        ASSERT_TRUE(CharSummaryRead(&s, u32(c.blob->size()), c.blob->data(), &converted));
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(s.appearance, ChsAppearance(4, 0));
        u32 id = 0;
        // Dye and flags are passed as null: a caller may ask for the id alone.
        EXPECT_TRUE(CharSummaryGetItem(&s, 0, &id, nullptr, nullptr));
        EXPECT_EQ(id, 55u);
    }
}

// The arguments of CharSummaryUpdate as a record, so that cases change one field.
struct ChsUpdate {
    u32 pvp = 0;
    bool locationKnown = true;
    // Map 877 has no mission record, yet an update stores the location for it, so with these
    // defaults the location fields take part in the comparison.
    u32 lastMap = 877;
    u32 locationWord = 5;
    u8 guildKey[16] = {};
    u32 appearance = 0x100000;
    u32 campaign = 2;
    u32 itemCount = 2;
    u32 ids[5] = {11, 12};
    u32 dyes[5] = {1, 2};
    u32 flags[5] = {0, 1};
    u32 secondary = 3;
    u32 number = 4;
    u32 extraFlag = 0;
    // Returns what CharSummaryUpdate reports: true when a field that counts differs from the
    // stored one. The arguments are positional and many share a type, so a swapped pair would
    // still compile; keep the order in step with the declaration.
    bool Apply(CharSummary* s) const {
        return CharSummaryUpdate(s, pvp, locationKnown, lastMap, locationWord, guildKey, appearance, campaign,
                                 itemCount, ids, dyes, flags, secondary, number, extraFlag);
    }
};

TEST(UiChSummaryTest, AnUpdateReportsOnlyChangesThatCount) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    const ChsUpdate base;
    ASSERT_TRUE(base.Apply(&s));
    // The first call stored the values, so the same record applied again has nothing to report.
    EXPECT_FALSE(base.Apply(&s));
    ChsUpdate extra = base;
    // A difference in extraFlag alone is neither reported nor stored, which is why the summary
    // still holds 0 afterwards.
    extra.extraFlag = 1;
    EXPECT_FALSE(extra.Apply(&s));
    EXPECT_EQ(s.extraFlag, 0u);
    const struct {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own one-field edit.
        void (*change)(ChsUpdate*);
    } changes[] = {
        {"pvp", [](ChsUpdate* u) { u->pvp = 1; }},
        {"appearance", [](ChsUpdate* u) { u->appearance = 7; }},
        {"number", [](ChsUpdate* u) { u->number = 9; }},
        {"campaign", [](ChsUpdate* u) { u->campaign = 5; }},
        {"secondary", [](ChsUpdate* u) { u->secondary = 8; }},
        {"item count", [](ChsUpdate* u) { u->itemCount = 1; }},
        {"item dye", [](ChsUpdate* u) { u->dyes[1] = 3; }},
        {"item flags", [](ChsUpdate* u) { u->flags[0] = 1; }},
        {"guild key", [](ChsUpdate* u) { u->guildKey[15] = 1; }},
        {"last map", [](ChsUpdate* u) { u->lastMap = 900; }},
        {"location word", [](ChsUpdate* u) { u->locationWord = 6; }},
    };
    for (const auto& c : changes) {
        // Each case works on a copy of the stored state, so changes do not pile up. The first call
        // must report the change; the second must not, which proves that the new value was also
        // stored.
        CharSummary copy = s;
        ChsUpdate u = base;
        c.change(&u);
        EXPECT_TRUE(u.Apply(&copy)) << c.name;
        EXPECT_FALSE(u.Apply(&copy)) << c.name;
    }
    // Without a known location its fields are not compared.
    ChsUpdate unknown = base;
    // The map differs from the stored 877, but an unknown location takes it out of the comparison.
    unknown.locationKnown = false;
    unknown.lastMap = 900;
    EXPECT_FALSE(unknown.Apply(&s));
}

TEST(UiChSummaryTest, APvpOnlyCharacterStoresCampaignZeroAndIsNotReportedAgain) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    ChsUpdate u;
    u.pvp = 1;
    // Campaign 1 with pvp set is stored as 0. Comparing the raw 1 with the stored 0 would report a
    // change at each upload, so the mapping has to come before the comparison.
    u.campaign = 1;
    ASSERT_TRUE(u.Apply(&s));
    EXPECT_EQ(s.campaign, 0u);
    // The next upload compares after the same mapping: nothing changed.
    EXPECT_FALSE(u.Apply(&s));
    // Without pvp the mapping no longer applies: campaign 1 now differs from the stored 0 and is
    // written as it is.
    u.pvp = 0;
    EXPECT_TRUE(u.Apply(&s));
    EXPECT_EQ(s.campaign, 1u);
}

TEST(UiChSummaryTest, TheLocationIsStoredForMapsThatKeepIt) {
    // Zero means not found, so the search starts at map 1. It takes the first map of each sort
    // from the mission table and stops once it has both.
    u32 kept = 0, notKept = 0;
    for (u32 map = 1; map < 877 && (!kept || !notKept); ++map) {
        const ConstMission* m = ConstMissionFind(map);
        if (!m) continue;
        if (m->flags & CHAR_SUMMARY_MAP_NOT_KEPT) {
            if (!notKept) notKept = map;
        } else if (!kept) {
            kept = map;
        }
    }
    ASSERT_NE(kept, 0u);
    struct Case {
        const char* name;
        u32 map;
        bool known, stored;
    };
    std::vector<Case> cases = {{"map 877", 877, true, true},
                               {"row without 0x400", kept, true, true},
                               {"location not known", kept, false, false}};
    // The table need not hold a map with this flag, so the case is added only when one was found;
    // a map without the flag is required above.
    if (notKept) cases.push_back({"row with 0x400", notKept, true, false});
    for (const Case& c : cases) {
        CharSummary s{};
        // Map 42 is the marker for the old location: where the new one is refused, lastMap must
        // still be 42.
        CharSummaryInit(&s, 42);
        ChsUpdate u;
        u.locationKnown = c.known;
        u.lastMap = c.map;
        u.locationWord = 77;
        // One non-zero byte is enough for CharSummaryHasGuildKey. The key is kept or dropped
        // together with the map and the location word.
        u.guildKey[0] = 1;
        EXPECT_TRUE(u.Apply(&s)) << c.name;
        EXPECT_EQ(s.lastMap, c.stored ? c.map : 42u) << c.name;
        EXPECT_EQ(s.locationWord, c.stored ? 77u : CHAR_SUMMARY_NEW_LOCATION) << c.name;
        EXPECT_EQ(CharSummaryHasGuildKey(&s), c.stored) << c.name;
        // The rest is stored whatever the location.
        EXPECT_EQ(s.appearance, u.appearance) << c.name;
        EXPECT_EQ(s.itemCount, 2u) << c.name;
    }
}

// Copies the coded text, so comparisons go by content and not by pointer; null becomes an empty
// string.
std::u16string ChsCoded(const TextWord* s) {
    return s ? std::u16string(s) : std::u16string();
}

TEST(UiChProfessionTextTest, OneProfessionItsNameTwoTheirPairNoneText3) {
    const auto name = [](u32 p) { return ChsCoded(TextMake(ConstCharGetProfessionName(p))); };
    const auto pair = [](u32 a, u32 b) {
        return ChsCoded(TextMakeArgs(767, TEXT_ARG_CODED1, TextMake(ConstCharGetProfessionName(a)),
                                     TEXT_ARG_CODED2, TextMake(ConstCharGetProfessionName(b)), TEXT_ARG_END));
    };
    // The rows from 11 up cover the limits. As the second profession 11 counts as none, so 4 and
    // 11 give the name of 4 alone; as the first with no second it gives text 3, like 0. A first of
    // 12 beside a valid second still makes a pair, with the name of 0 in its place.
    const struct {
        u32 a, b;
        std::u16string expected;
    } cases[] = {
        {3, 0, name(3)},  {0, 0, ChsCoded(TextMake(3))},  {2, 5, pair(2, 5)}, {12, 5, pair(0, 5)},
        {4, 11, name(4)}, {11, 0, ChsCoded(TextMake(3))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChsCoded(UiChProfessionText(c.a, c.b, false)), c.expected) << c.a << " " << c.b;
    // The last argument selects the abbreviation in place of the full name.
    EXPECT_EQ(ChsCoded(UiChProfessionText(6, 0, true)), ChsCoded(TextMake(ConstCharGetProfessionAbbrev(6))));
    TextReleaseScratch();
}

class UiChInfoTest : public CtlFixture {
protected:
    // Empties the session's character list, so entries made by one test are not found by the next.
    void TearDown() override {
        GcResetForTest();
        CtlFixture::TearDown();
    }
    // Finds or creates the list entry and puts the blob in it. The copy has no bound of its own,
    // so the blob must fit the entry's buffer. An empty blob skips the copy, as its data pointer
    // may be null.
    static void Enter(const char16_t* name, const std::vector<u8>& blob) {
        GcCharacterEntry* e = GcFindCharacter(name, true);
        e->appearanceLength = u32(blob.size());
        if (!blob.empty()) std::memcpy(e->appearance, blob.data(), blob.size());
    }
    u32 Panel(const char16_t* name) {
        return Make(UiChInfoProc, reinterpret_cast<uptr>(name), 0, 0, 0, 400, 300);
    }
    static u32 Ask(u32 panel, u32 code) {
        // A preset that no test expects as an answer, so a message the panel does not handle is
        // told apart from a real 0.
        u32 v = 0xABCD;
        FrameSendMsg(panel, code, 0, reinterpret_cast<uptr>(&v));
        return v;
    }
    static std::u16string Line(u32 panel, u32 child) {
        Array<char16_t> text;
        CtlTextGetText(FrameGetChild(panel, child), &text);
        return text.Count() ? std::u16string(text.Data()) : std::u16string();
    }
    // Lists the visible ones among the seven lines, ids 0 to 6, in id order, which is not their
    // order on screen.
    static std::vector<u32> Shown(u32 panel) {
        std::vector<u32> out;
        for (u32 id = 0; id < 7; ++id)
            if (FrameIsVisible(FrameGetChild(panel, id))) out.push_back(id);
        return out;
    }
    static std::u16string With(const TextWord* text, u32 sexText) {
        return ChsCoded(TextConcat(text, sexText));
    }
};

TEST_F(UiChInfoTest, AUsableSummaryShowsItsLinesEachEndingInTheSexText) {
    for (u32 sex : {0u, 1u}) {
        SCOPED_TRACE(sex);
        CharSummary s{};
        CharSummaryInit(&s, 0);
        s.appearance = ChsAppearance(2, sex);
        s.campaign = 2;
        s.number = 12;
        s.secondary = 5;
        s.extraFlag = 1;
        Enter(u"Aria", ChsBlob(s));
        const u32 panel = Panel(u"Aria");
        // Sex 1 closes the lines with text 10 and sex 0 with text 11.
        const u32 sexText = sex ? 10 : 11;
        // Id 5, the no-information line, is the one missing here.
        EXPECT_EQ(Shown(panel), (std::vector<u32>{0, 1, 2, 3, 4, 6}));
        // The name line is the exception: it is expected without the sex text.
        EXPECT_EQ(Line(panel, 3), ChsCoded(TextMakeArgs(8, TEXT_ARG_STR1, u"Aria", TEXT_ARG_END)));
        EXPECT_EQ(Line(panel, 4), With(UiChProfessionText(2, 5, false), sexText));
        EXPECT_EQ(Line(panel, 6), With(TextMake(456), sexText));
        EXPECT_EQ(Line(panel, 0), With(TextMake(ConstChapterGetName(2)), sexText));
        EXPECT_EQ(Line(panel, 1), With(TextMakeArgs(458, TEXT_ARG_NUM1, 12, TEXT_ARG_END), sexText));
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_CAMPAIGN), 2u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_PVP), 0u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_PROFESSION), 2u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_SECONDARY), 5u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_USABLE), 1u);
        FrameDestroy(panel);
        // Clears the list so that the second round enters Aria anew with the other sex.
        GcResetForTest();
        TextReleaseScratch();
    }
}

TEST_F(UiChInfoTest, AGuildKeyShowsTheHallAndAPvpOnlyCharacterHidesItsCampaign) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    s.appearance = ChsAppearance(1, 0);
    s.lastMap = 877;  // no record: no map name either
    s.guildKey[3] = 9;
    s.pvp = 1;
    Enter(u"Bren", ChsBlob(s));
    const u32 panel = Panel(u"Bren");
    EXPECT_EQ(Line(panel, 2), With(TextMake(511), 11));
    EXPECT_EQ(Line(panel, 6), With(TextMake(457), 11));
    // Id 0, the campaign line, is hidden for a PvP character; the other lines stay.
    EXPECT_EQ(Shown(panel), (std::vector<u32>{1, 2, 3, 4, 6}));
    EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_PVP), 1u);
    // Showing another character: a last map with a record names it.
    u32 map = 0;
    for (u32 m = 1; m < 877 && !map; ++m)
        if (const ConstMission* r = ConstMissionFind(m); r && r->nameTextId) map = m;
    ASSERT_NE(map, 0u);
    // Init also clears the guild key, so the location line falls back from the hall to the map's
    // name. The appearance is cleared too and has to be set again.
    CharSummaryInit(&s, map);
    s.appearance = ChsAppearance(1, 0);
    s.pvp = 0;
    Enter(u"Cael", ChsBlob(s));
    // The same panel is pointed at another character, so the campaign line hidden for Bren must
    // come back for Cael.
    FrameSendMsg(panel, UI_CH_INFO_SHOW, reinterpret_cast<uptr>(u"Cael"), 0);
    EXPECT_EQ(Line(panel, 2), With(TextMake(ConstMissionFind(map)->nameTextId), 11));
    EXPECT_EQ(Line(panel, 3), ChsCoded(TextMakeArgs(8, TEXT_ARG_STR1, u"Cael", TEXT_ARG_END)));
    EXPECT_EQ(Shown(panel), (std::vector<u32>{0, 1, 2, 3, 4, 6}));
    TextReleaseScratch();
}

TEST_F(UiChInfoTest, WithoutAUsableSummaryOnlyTheNoInformationLineShows) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    s.appearance = ChsAppearance(3, 1);
    // A bare version 3 head with a count of zero. A converted summary counts as unusable for the
    // panel, although the codec accepts that version.
    std::vector<u8> v3(33, 0);
    LeWrite16(v3.data(), 3);
    const struct {
        const char16_t* name;
        std::vector<u8> blob;
        bool listed;
        u32 length = 0;  // the entry's summary length when not the blob's
    } cases[] = {
        {u"Empty", {}, true},             // summary length 0
        {u"Broken", {6, 0, 1, 2}, true},  // does not decode
        {u"Old", v3, true},               // converted
        {u"Gone", ChsBlob(s), false},     // not in the list any more
        {u"Long", ChsBlob(s), true, 65},  // a length past the entry's buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        if (c.listed) Enter(c.name, c.blob);
        // Only the length is changed; the bytes remain a valid summary, so the panel must refuse
        // the entry on its length.
        if (c.length) GcFindCharacter(c.name, false)->appearanceLength = c.length;
        // Has to exist before the panel is created, since the message for an unlisted character is
        // logged while the panel looks it up.
        LogCapture log;
        const u32 panel = Panel(c.name);
        EXPECT_EQ(Shown(panel), (std::vector<u32>{3, 5}));
        // The closing text is 11 even where the stored blob has sex 1: an unusable summary lends
        // nothing to the line.
        EXPECT_EQ(Line(panel, 5), With(TextMake(460), 11));
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_CAMPAIGN), 0xFFFFFFFFu);
        // Without a summary both professions answer 11, the value UiChProfessionText treats as
        // none, and the campaign answers all bits set.
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_PROFESSION), 11u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_SECONDARY), 11u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_USABLE), 0u);
        EXPECT_EQ(Ask(panel, UI_CH_INFO_GET_PVP), 0u);
        if (!c.listed) {
            EXPECT_NE(log.All().find(u"2 UiChInfo: character not in the list"), std::u16string::npos);
        }
        FrameDestroy(panel);
        TextReleaseScratch();
    }
}

TEST_F(UiChInfoTest, LinesStackFifteenInFromTheTopAndTheSizeIsAtLeast256By140) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    s.appearance = ChsAppearance(2, 0);
    Enter(u"Dara", ChsBlob(s));
    const u32 panel = Panel(u"Dara");
    Step();
    // Layout order: name, professions, kind, campaign, number, location; each half a line below the
    // last, from the top of the 300-high panel (y grows upward).
    float last = 300;
    for (u32 id : {3u, 4u, 6u, 0u, 1u, 2u}) {
        float pos[2] = {0, 0}, size[2] = {0, 0};
        FrameGetGeometry(FrameGetChild(panel, id), pos, size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos[0], 15.0f) << id;
        // Position plus height is the line's top edge. The first one lies at 300 - LINE / 2, and
        // each later one half a line under the bottom edge kept in last.
        EXPECT_FLOAT_EQ(pos[1] + size[1], last - LINE / 2) << id;
        last = pos[1];
    }
    // Measured as its parent would: the size offered does not hold it below 256 x 140.
    FrameRect box = {0, 0, 1000, 1000};
    float result[2] = {0, 0};
    // The box offers 1000 by 1000, ample room, so the result shows the panel's own minimum.
    MarginsMeasureFrame(panel, MARGINS_TOP | MARGINS_LEFT, &box, result, nullptr);
    EXPECT_GE(result[0], 256.0f);
    EXPECT_GE(result[1], 140.0f);
}

TEST_F(UiChInfoTest, TheBackdropCoversThePanelAnd36PixelsBelowOnLayer7) {
    Enter(u"Eve", ChsBlob(ChsSample()));
    // Recording must be on before Step draws the panel; it is switched off again once the list has
    // been taken.
    UiSkinArtRecord(true);
    const u32 panel = FrameCreate(parent, 0, 0, UiChInfoProc, reinterpret_cast<uptr>(u"Eve"), nullptr);
    // The backdrop is a second handler pushed onto the same frame, so it draws with the panel's
    // own rectangle and needs no child.
    FramePushHandler(panel, UiChInfoBackdropProc, 0);
    const float pos[2] = {0, 0}, size[2] = {400, 300};
    FrameSetRect(panel, pos, size);
    Step();
    const std::vector<UiSkinArtSeen> seen = UiSkinArtTake();
    UiSkinArtRecord(false);
    // Guards against an empty pass: without it the loop would succeed if the backdrop had not been
    // drawn at all.
    bool found = false;
    for (const UiSkinArtSeen& a : seen) {
        if (a.fileId != UI_CH_INFO_BACKDROP_FILE) continue;
        found = true;
        EXPECT_EQ(a.layer, 7u);
        EXPECT_FLOAT_EQ(a.texSize[0], 128.0f);
        EXPECT_FLOAT_EQ(a.rect.right - a.rect.left, 400.0f);
        // Top minus bottom, since y grows upward: 300 for the panel and 36 below it make 336.
        EXPECT_FLOAT_EQ(a.rect.top - a.rect.bottom, 300.0f + 36.0f);
    }
    EXPECT_TRUE(found);
}

}  // namespace
