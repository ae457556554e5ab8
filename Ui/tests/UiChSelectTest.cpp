// Character selection: the list's order in each sort mode and the stored slot order, the buttons, play
// with its record request, creation, deletion, renames and account data changes, all over the session
// layer's own state; results arrive as frame message 60 the way the frame system hands them on.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChSelect.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CHS_SCREEN_ID = 1;  // as the pre-game frame creates it

// What the screen told its parent, one line each: "code" plus its argument in words.
std::vector<std::string> g_chselHeard;
// Holds copies, because the notification's argument is a pointer that a test must not rely on once
// the handler has returned.
std::vector<CharPlayRecord> g_chsPlayed;
// Broadcasts of the chat switch {active, kind}.
std::vector<std::pair<u32, u32>> g_chsChat;
// Session traffic: the first slot of each message sent, and the events posted.
std::vector<uptr> g_chsSent;
// The result is the event's first 32-bit word, or 0xFFFFFFFF when the payload is shorter than four
// bytes.
std::vector<std::pair<u32, u32>> g_chsEvents;  // {type, result}

// Keeps the low byte of each unit, which is enough for the plain ASCII names used here. A null
// pointer gives an empty string.
std::string ChsNarrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

// Stands where the pre-game frame would be. It subscribes to the chat switch on creation, so the
// screen's broadcasts reach it, and turns the screen's notifications into text lines that a test
// can compare whole. Each message still goes on to the default procedure.
u32 ChsHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_CHAT_ACTIVE);
    if (msg->code == UI_MSG_CHAT_ACTIVE) {
        const auto* m = reinterpret_cast<const UiChatActiveMsg*>(value);
        g_chsChat.push_back({m->active, m->kind});
    }
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // Codes up to FRAME_NOTIFY_CLICKED are left out, so the exact comparisons of the log see
        // the screen's own codes and no general control traffic.
        if (n->childId == CHS_SCREEN_ID && n->code > FRAME_NOTIFY_CLICKED) {
            std::string line = std::to_string(n->code);
            switch (n->code) {
                case UI_CH_SELECT_NOTIFY_ANNOUNCE: {
                    // A null entry means an empty slot and gives "7 -". A character without a
                    // figure gets a suffix, so a missing figure makes a comparison with the bare
                    // name fail.
                    const auto* e = reinterpret_cast<const GcCharacterEntry*>(n->arg);
                    line += e ? " " + ChsNarrow(e->name) : " -";
                    if (e && !n->data) line += " (no figure)";
                    break;
                }
                case UI_CH_SELECT_NOTIFY_CREATE:
                    line += " " + std::to_string(i32(n->arg));
                    break;
                case UI_CH_SELECT_NOTIFY_DELETED:
                case UI_CH_SELECT_NOTIFY_SELECTED:
                    line += n->arg ? " " + ChsNarrow(reinterpret_cast<const char16_t*>(n->arg)) : " -";
                    break;
                case UI_CH_SELECT_NOTIFY_RENAMED: {
                    const auto* p = reinterpret_cast<const UiChRenameNames*>(n->arg);
                    line += " " + ChsNarrow(p->oldName) + " " + ChsNarrow(p->newName);
                    break;
                }
                case UI_CH_SELECT_NOTIFY_PLAY:
                    // The record goes into its own list and the line stays the bare code, so a
                    // play shows up in the log as "14".
                    g_chsPlayed.push_back(*reinterpret_cast<const CharPlayRecord*>(n->arg));
                    break;
                default:
                    break;
            }
            g_chselHeard.push_back(line);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Answers the session's status query without a connection: status 0 and the same identity, 1, on
// each call.
i32 ChsStatus(u32, u32* identity) {
    *identity = 1;
    return 0;
}
// The first slot is enough to tell requests apart: these tests expect 10 for the record request
// and 7 for the delete request.
void ChsSend(const uptr* slots, u32 count) {
    if (count) g_chsSent.push_back(slots[0]);
}
void ChsEvent(u32 type, const void* data, u32 size) {
    if (type == GC_EVENT_SESSION_STATUS) return;  // the session's own bookkeeping
    g_chsEvents.push_back({type, size >= 4 ? LeRead32(data) : 0xFFFFFFFFu});
}

// Builds the appearance blob of a character. For version 6 it is a properly written summary
// carrying the given pvp value. For another version the written bytes are thrown away and replaced
// by 33 zero bytes with the version in front, so ChsSummary(0, 3) is 03 00 and then 31 zeros, and
// the pvp argument has no effect.
std::vector<u8> ChsSummary(u32 pvp, u16 version = 6) {
    CharSummary s{};
    CharSummaryInit(&s, 0);
    s.appearance = 0x12345;
    s.pvp = pvp;
    Array<u8> out;
    CharSummaryWrite(&s, &out);
    std::vector<u8> blob(out.begin(), out.end());
    if (version != 6) {  // an older record: converted on reading
        blob.assign(33, 0);
        LeWrite16(blob.data(), version);
    }
    return blob;
}

// Runs the real screen under a recording host, with the session's status, send and event calls
// hooked. A test first fills the session and the preferences, then calls Open, and from there
// drives the screen by messages and by session events it delivers itself. The event hook records
// without delivering, so nothing the screen posts comes back unless the test sends it.
class UiChSelectTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The screen stores preferences from the test body, and their saves read the body's clock.
        if (TimeGetClockMode() == TIME_MODE_RECORDED) TimeSetRecorded(1000, 1);
        GcResetForTest();
        GcSetStatusHookForTest(ChsStatus);
        GcSetSendHookForTest(ChsSend);
        GcSetEventHookForTest(ChsEvent);
        g_chselHeard.clear();
        g_chsPlayed.clear();
        g_chsChat.clear();
        g_chsSent.clear();
        g_chsEvents.clear();
        // The screen is created as a child of this frame, so its notifications to the parent
        // arrive at ChsHostProc.
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 5, ChsHostProc, 0, nullptr);
        Slots(4);
    }
    void TearDown() override {
        // Some tests destroy the screen themselves, which leaves an old id here.
        if (FrameIsValid(screen)) FrameDestroy(screen);
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // Features: the slot total (feature 1 + 2) and the paid renames bought (feature 89).
    void Slots(u32 total, u32 renames = 0) {
        // A feature word carries its value in the upper 16 bits and its number in the lower 16.
        // Two slots come without any feature, so the total must be at least 2: Slots(4, 1) gives
        // 0x00020001 and 0x00010059.
        const u32 features[] = {((total - 2) << 16) | 1, (renames << 16) | 89};
        // Both words are replaced together, so a call without the second argument also sets the
        // bought renames back to 0.
        GcReplaceFeatures(features, 2);
    }
    // Finds or creates the entry in the session's own list and returns a pointer into it, so a
    // test can go on changing what the screen will read. Calling it again with the same name
    // overwrites that entry.
    static GcCharacterEntry* Add(const char16_t* name, const std::vector<u8>& blob = ChsSummary(0),
                                 u32 block = 0) {
        GcCharacterEntry* e = GcFindCharacter(name, true);
        // The length is stored as given while the copy below stops at 64 bytes, the most that the
        // blob is taken to hold.
        e->appearanceLength = u32(blob.size());
        std::memcpy(e->appearance, blob.data(), blob.size() < 64 ? blob.size() : 64);
        e->value = block;
        // The record bytes start at the name's first letter, so a test can tell from value[0] of a
        // play record whose record was used.
        for (u32 i = 0; i < 16; ++i) e->record[i] = u8(name[0] + i);
        return e;
    }
    // Names the character whose record the session already holds. The screen starts with it
    // selected and can enter with it without a request.
    static void SetCurrent(const char16_t* name) { StrCopy(GcGetAccountState()->character, name, 20); }
    void SortMode(u32 mode) {
        InTask([mode] { PrSetChoice(UI_CH_PREF_SORT_ORDER, i32(mode)); });
    }
    // One unit per character, taken in name order, holding its slot plus one; a zero unit would
    // end the string. With Al and Bo listed, 3 1 puts Al in slot 2 and Bo in slot 0. The string is
    // captured by value, so its buffer lives until the task has run.
    void SlotOrder(std::u16string order) {
        InTask([order] { PrSetString(UI_CH_PREF_SLOT_ORDER, order.c_str()); });
    }
    static std::u16string StoredOrder() { return PrGetString(UI_CH_PREF_SLOT_ORDER); }
    // Characters, slots and preferences have to be in place before this call, because the list is
    // built and announced while the screen opens. The log is cleared first, so it then holds
    // exactly what opening produced.
    void Open() {
        g_chselHeard.clear();
        screen = FrameCreate(host, FRAME_STYLE_FILL_PARENT, CHS_SCREEN_ID, UiChSelectProc, 0, nullptr);
        Step();
    }
    u32 Child(u32 id) const { return FrameGetChild(screen, id); }
    // The announced order: names, "-" for an empty slot.
    static std::vector<std::string> Announced() {
        std::vector<std::string> out;
        // Announcements have code 7. The two leading characters are cut off, so "7 Al" becomes
        // "Al".
        for (const std::string& line : g_chselHeard)
            if (line.rfind("7 ", 0) == 0) out.push_back(line.substr(2));
        return out;
    }
    // Picks the lines with the given codes, in the order they were heard and not in the order of
    // the arguments. The code must be the whole line or be followed by a space, so asking for 1
    // does not match "11" or "15 Al".
    static std::vector<std::string> Heard(std::initializer_list<u32> codes) {
        std::vector<std::string> out;
        for (const std::string& line : g_chselHeard)
            for (u32 c : codes)
                if (line == std::to_string(c) || line.rfind(std::to_string(c) + " ", 0) == 0)
                    out.push_back(line);
        return out;
    }
    // Activates the button by message, with no mouse input, and runs a step so that what the click
    // started can settle.
    void Click(u32 id) {
        const u32 button = Child(id);
        FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // Delivers a session event to the frames as an application event. The event points straight
    // into the caller's record, which therefore has to outlive the broadcast.
    void Event(u32 type, const std::vector<u8>& record) {
        const FrameAppEvent e = {type, 0, u32(record.size()), record.data()};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
        Step();
    }
    // Lays out a result record: the 32-bit result, then 20 UTF-16 units of name filled up with
    // zeros. For the name Bo the letters sit at bytes 4 and 6.
    static std::vector<u8> Result(u32 result, const char16_t* name = nullptr) {
        std::vector<u8> r(4 + 40, 0);
        LeWrite32(r.data(), result);
        for (u32 i = 0; name && name[i] && i < 20; ++i) LeWrite16(r.data() + 4 + 2 * i, name[i]);
        return r;
    }
    // Takes the position in the list, which is not the status value: position 0 stands for status
    // 1.
    void ChooseStatus(u32 index) { FrameSendMsg(Child(UI_CH_SELECT_STATUS), CTL_DROPLIST_SELECT, index, 0); }
    void SelectName(const char16_t* name) {
        FrameSendMsg(screen, UI_CH_SELECT_SELECT, reinterpret_cast<uptr>(name), 0);
        Step();
    }

    u32 host = 0, screen = 0;
};

// ---- Order ------------------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, RebuildOrdersTheRecordsOfEachSortMode) {
    // Added against the name order, so a list left in the session's order would fail the cases
    // that expect Al first.
    Add(u"Bo");
    Add(u"Al");
    // In the repaired cases Al takes the first unit and Bo the second. With 1 1 Al gets slot 0 and
    // Bo, finding it taken, the next free one, which is stored as 1 2. With 0xFFFF and 0x41
    // neither unit names one of the four slots, so both are given free ones in turn.
    const struct {
        u32 mode;
        std::u16string order;
        std::vector<std::string> announced;
        std::u16string stored;
    } cases[] = {
        {1, u"", {"Al", "Bo", "-", "-"}, u""},
        {0, u"\x3\x1", {"Bo", "-", "Al", "-"}, u"\x3\x1"},
        {0, u"\x1\x1", {"Al", "Bo", "-", "-"}, u"\x1\x2"},  // Bo takes position 1 and the repair is stored
        {1, u"\x1\x1", {"Al", "Bo", "-", "-"}, u"\x1\x1"},  // modes 1 and 2 neither read nor repair
        {2, u"\x1\x1", {"Al", "Bo", "-", "-"}, u"\x1\x1"},
        {0, u"\xFFFF\x41", {"Al", "Bo", "-", "-"}, u"\x1\x2"},  // any units are repaired
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " order size " << c.order.size());
        // Both preferences are set before opening, since the order is read when the list is built.
        SortMode(c.mode);
        SlotOrder(c.order);
        Open();
        EXPECT_EQ(Announced(), c.announced);
        EXPECT_EQ(StoredOrder(), c.stored);
        // The next case creates a screen with the same child id, so this one has to go first.
        FrameDestroy(screen);
    }
}

TEST_F(UiChSelectTest, GroupModeListsPvpOnlyFirstThenReadableThenConvertedAndEmptySlotsLast) {
    // Seven slots for six characters leave exactly one empty card, which must come last.
    Slots(7);
    Add(u"Dee", ChsSummary(0));
    Add(u"Cy", ChsSummary(1));
    Add(u"Bo", ChsSummary(0, 3));  // converted from version 3
    Add(u"Al", ChsSummary(1));
    // The bytes claim version 6, as a current summary does, but just two more bytes follow.
    Add(u"Eve", {6, 0, 1, 2});  // does not decode
    Add(u"Fay", ChsSummary(0));
    SortMode(UI_CH_SORT_GROUP);
    Open();
    const std::vector<std::string> a = Announced();
    ASSERT_EQ(a.size(), 7u);
    // Equal keys come in no fixed order: the two unreadable ones are checked as a set.
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 4),
              (std::vector<std::string>{"Al", "Cy", "Dee", "Fay"}));
    EXPECT_TRUE((a[4] == "Bo" && a[5] == "Eve") || (a[4] == "Eve" && a[5] == "Bo"));
    EXPECT_EQ(a[6], "-");
}

TEST(UiChSelectOrderTest, GroupComparisonGivesTheSameAnswerFromBothSides) {
    // A record with an empty entry is an empty slot. The names are chosen against the expected
    // result: by name Al would come before Zed, so the checks hold only if the group is compared
    // first.
    CharSelectRecord readable{-1, {}}, unreadable{-1, {}}, empty{-1, {}};
    StrCopy(readable.entry.name, u"Zed", 20);
    const std::vector<u8> blob = ChsSummary(0);
    std::memcpy(readable.entry.appearance, blob.data(), blob.size());
    readable.entry.appearanceLength = u32(blob.size());
    StrCopy(unreadable.entry.name, u"Al", 20);
    // Three zero bytes cannot be read as a summary.
    unreadable.entry.appearanceLength = 3;
    // A readable record meets an unreadable one: the unreadable one goes after, whichever side it is on.
    EXPECT_LT(UiChSelectCompareGroup(&readable, &unreadable), 0);
    EXPECT_GT(UiChSelectCompareGroup(&unreadable, &readable), 0);
    EXPECT_GT(UiChSelectCompareGroup(&empty, &unreadable), 0);
    EXPECT_LT(UiChSelectCompareGroup(&unreadable, &empty), 0);
    EXPECT_EQ(UiChSelectCompareGroup(&empty, &empty), 0);
}

TEST(UiChSelectOrderTest, QuickSortOrdersEveryLengthUpToSixtyFour) {
    for (u32 n = 0; n <= UI_CH_SELECT_MAX_RECORDS; ++n) {
        std::vector<CharSelectRecord> r(n);
        // Halving makes most keys appear twice. For n = 5 the positions are 0, 1, 0, 1, 2, and for
        // n = 37 each one is 5, which covers input whose keys are all equal.
        for (u32 i = 0; i < n; ++i) r[i].position = i32((i * 37 + 11) % (n ? n : 1)) / 2;  // repeats too
        // At length 0 the pointer may be null, so the sort must not touch it.
        UiChSelectQuickSort(r.data(), n, UiChSelectComparePosition);
        for (u32 i = 1; i < n; ++i) ASSERT_LE(r[i - 1].position, r[i].position) << n;
    }
}

// ---- Creation and buttons ---------------------------------------------------------------------------

TEST_F(UiChSelectTest, WithoutCharactersCreationOpensAtOnceWithTheChosenSlot) {
    // No character was added, so the four slots are announced empty and the screen asks for
    // creation without a click.
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::string>{"-", "-", "-", "-"}));
    // The argument is the chosen slot, which is 0 while nothing has been chosen.
    EXPECT_EQ(Heard({8}), std::vector<std::string>{"8 0"});
}

TEST_F(UiChSelectTest, ButtonsFollowTheSelectionAndTheSlotsLeft) {
    Add(u"Al");
    Add(u"Bo");
    // Two characters in two slots leave no room, which is what keeps both creation buttons
    // disabled below.
    Slots(2);
    Open();
    // Nothing selected: the "no character" pair shows; the list fills every slot, so no creation.
    EXPECT_TRUE(FrameIsVisible(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    EXPECT_FALSE(FrameIsVisible(Child(UI_CH_SELECT_PLAY_BTN)));
    EXPECT_TRUE(FrameIsVisible(Child(UI_CH_SELECT_CREATE_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CREATE_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CREATE)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_DELETE)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_LOGOUT)));
    // Creation opens by itself only when the list has no character.
    EXPECT_EQ(Heard({8}), std::vector<std::string>{});
    // A selection swaps the pairs: the real play button replaces the "no character" one, and
    // deletion becomes possible.
    SelectName(u"Bo");
    EXPECT_TRUE(FrameIsVisible(Child(UI_CH_SELECT_PLAY_BTN)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_PLAY_BTN)));
    EXPECT_FALSE(FrameIsVisible(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_DELETE)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_STATUS)));
    EXPECT_NE(Child(UI_CH_SELECT_INFO), 0u);
    // A disabled screen disables them all.
    FrameEnable(screen, 0);
    // Logout needs no selection and was enabled before, so its being disabled here comes from the
    // screen alone.
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_PLAY_BTN)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_LOGOUT)));
}

TEST_F(UiChSelectTest, RenameButtonFadesOutWhileNoPaidRenameIsLeftAndAnUpdateDoesNotShowIt) {
    Add(u"Al");
    Slots(4, 1);
    // One rename bought and one used leave none.
    GcCountRenameUsed();
    Open();
    const u32 rename = Child(UI_CH_SELECT_RENAME);
    EXPECT_FALSE(FrameIsEnabled(rename));
    EXPECT_EQ(FrameGetOpacity(rename), 0.0f);
    // A later selection enables it by the table; it stays invisible.
    SelectName(u"Al");
    EXPECT_TRUE(FrameIsEnabled(rename));
    EXPECT_EQ(FrameGetOpacity(rename), 0.0f);
    // Account data: still none left, so disabled again; once one is bought it shows.
    FrameBroadcast(UI_MSG_ACCOUNT_DATA_CHANGED, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(rename));
    // Two bought less one used leave one, so the next account update enables the button and makes
    // it opaque again.
    Slots(4, 2);
    FrameBroadcast(UI_MSG_ACCOUNT_DATA_CHANGED, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(rename));
    EXPECT_EQ(FrameGetOpacity(rename), 1.0f);
}

TEST_F(UiChSelectTest, BoughtSlotsAppendEmptyCardsWithoutARebuild) {
    Add(u"Al");
    Open();
    g_chselHeard.clear();
    // The total goes from 4 to 6 while four cards are shown, so two are missing.
    Slots(6);
    // The event carries no data. The new total is read from the session, so the features must be
    // replaced before it is sent.
    Event(GC_NOTICE_FEATURES, {});
    // The whole log is compared, which also rules out a rebuild, code 9, and a creation, code 8.
    EXPECT_EQ(g_chselHeard, (std::vector<std::string>{"7 -", "7 -"}));
    // Fewer or as many slots append nothing.
    g_chselHeard.clear();
    FrameBroadcast(UI_MSG_ACCOUNT_DATA_CHANGED, 0, 0);
    EXPECT_EQ(Heard({7, 9}), std::vector<std::string>{});
}

// ---- Play -----------------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, TheCurrentCharacterEntersAtOnceWithTheChosenStatus) {
    // The two summaries differ in their pvp value, so sending Bo's by mistake would fail the
    // comparison of the bytes.
    Add(u"Al", ChsSummary(1));
    Add(u"Bo");
    SetCurrent(u"Al");
    Open();
    const u32 statuses[] = {1, 3, 2, 0};  // the list's items in order
    for (u32 i = 0; i < 4; ++i) {
        g_chsPlayed.clear();
        ChooseStatus(i);
        // Nothing was selected by the test: the screen took the session's current character when
        // it opened.
        Click(UI_CH_SELECT_PLAY_BTN);
        ASSERT_EQ(g_chsPlayed.size(), 1u) << i;
        const CharPlayRecord& r = g_chsPlayed[0];
        EXPECT_EQ(r.status, statuses[i]);
        EXPECT_EQ(ChsNarrow(r.name), "Al");
        EXPECT_EQ(r.value[0], u8('A'));
        EXPECT_EQ(r.summaryLength, u32(ChsSummary(1).size()));
        EXPECT_EQ(0, std::memcmp(r.summary, ChsSummary(1).data(), r.summaryLength));
    }
    // The record was already in the session, so no request may go out.
    EXPECT_TRUE(g_chsSent.empty());
}

TEST_F(UiChSelectTest, AnotherCharacterFetchesItsRecordFirst) {
    Add(u"Al");
    Add(u"Bo");
    SetCurrent(u"Al");
    Open();
    // Result 0 enters the game, and 28 stands for a failure and opens the error box. Result 1 is
    // the one a cancelled wait posts, so it ends the wait with neither an entry nor a box.
    const struct {
        u32 result;
        bool entered;
        bool box;
    } cases[] = {{0, true, false}, {1, false, false}, {28, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        g_chsPlayed.clear();
        g_chsChat.clear();
        g_chsSent.clear();
        SelectName(u"Bo");
        Click(UI_CH_SELECT_PLAY_BTN);
        // While the record is awaited the screen is disabled and the wait box is up, so no second
        // action can start. The chat is switched off for that time as well.
        EXPECT_FALSE(FrameIsEnabled(screen));
        EXPECT_NE(Child(UI_CH_SELECT_RECORD_WAIT), 0u);
        EXPECT_EQ(g_chsChat, (std::vector<std::pair<u32, u32>>{{0, 0}}));
        EXPECT_EQ(g_chsSent, std::vector<uptr>{10});  // the record request
        EXPECT_TRUE(g_chsPlayed.empty());
        Event(GC_EVENT_CHARACTER_SELECTED, Result(c.result));
        EXPECT_TRUE(FrameIsEnabled(screen));
        EXPECT_EQ(Child(UI_CH_SELECT_RECORD_WAIT), 0u);
        EXPECT_EQ(g_chsPlayed.size(), c.entered ? 1u : 0u);
        EXPECT_EQ(Child(UI_CH_SELECT_ERROR) != 0, c.box);
        // The box is closed here, or the next case would find this one and take it for its own.
        if (Child(UI_CH_SELECT_ERROR)) FrameDestroy(Child(UI_CH_SELECT_ERROR));
        // Al becomes the current character again, so that Bo needs a request in the next case too.
        // The send hook stays in place over the reset.
        GcResetForTest();
        Add(u"Al");
        Add(u"Bo");
        SetCurrent(u"Al");
    }
}

TEST_F(UiChSelectTest, CancellingAWaitCancelsItsKindAndTheResultThatFollowsChangesNothing) {
    Add(u"Al");
    Add(u"Bo");
    Open();
    // No current character is set, so playing Bo has to fetch the record and opens the wait box.
    SelectName(u"Bo");
    Click(UI_CH_SELECT_PLAY_BTN);
    // Code 7 from the wait box is its cancel. The screen answers by posting the result it was
    // waiting for, with result 1, so a cancelled request ends on the same path as a finished one.
    FrameNotifyParent(Child(UI_CH_SELECT_RECORD_WAIT), 7, 0, 0);
    EXPECT_EQ(g_chsEvents, (std::vector<std::pair<u32, u32>>{{GC_EVENT_CHARACTER_SELECTED, 1}}));
    // The hook has recorded the event without delivering it, so the test hands it on here. Until
    // then the request counts as pending.
    Event(GC_EVENT_CHARACTER_SELECTED, Result(1));
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_TRUE(g_chsPlayed.empty());
    EXPECT_EQ(Child(UI_CH_SELECT_ERROR), 0u);
    // The delete wait cancels kind 12.
    g_chsEvents.clear();
    FrameSendMsg(Child(UI_CH_SELECT_DELETE), CTL_BTN_ACTIVATE, 0, 0);
    ASSERT_NE(Child(UI_CH_SELECT_DELETE_DLG), 0u);
    // Does what the dialog does on confirmation: it reports the name, and then goes away. The
    // report starts the delete request and disables the screen.
    FrameNotifyParent(Child(UI_CH_SELECT_DELETE_DLG), UI_CH_DLG_NOTIFY_DONE, reinterpret_cast<uptr>(u"Bo"),
                      0);
    FrameDestroy(Child(UI_CH_SELECT_DELETE_DLG));
    EXPECT_FALSE(FrameIsEnabled(screen));
    FrameNotifyParent(Child(UI_CH_SELECT_DELETE_WAIT), 7, 0, 0);
    EXPECT_EQ(g_chsEvents, (std::vector<std::pair<u32, u32>>{{GC_EVENT_CHARACTER_DELETED, 1}}));
    g_chselHeard.clear();
    Event(GC_EVENT_CHARACTER_DELETED, Result(1, u"Bo"));
    EXPECT_TRUE(FrameIsEnabled(screen));
    // A cancelled deletion neither opens creation, nor rebuilds the list, nor reports a deleted
    // character.
    EXPECT_EQ(Heard({8, 9, 10}), std::vector<std::string>{});
}

TEST_F(UiChSelectTest, PlayBlockCodesOpenTheRenameDialogOrTheErrorBox) {
    // The entry's value is the block code. A value other than 0 stops play before any request is
    // sent; the rename code leads to the rename dialog, and the two other codes tried here lead to
    // the error box.
    Add(u"Al", ChsSummary(0), UI_CH_SELECT_BLOCK_RENAME);
    Add(u"Bo", ChsSummary(0), 5);
    Add(u"Cy", ChsSummary(0), 0xFFFFFFFFu);  // any code is the server's to choose
    Open();
    SelectName(u"Al");
    Click(UI_CH_SELECT_PLAY_BTN);
    EXPECT_NE(Child(UI_CH_SELECT_RENAME_DLG), 0u);
    FrameDestroy(Child(UI_CH_SELECT_RENAME_DLG));
    for (const char16_t* name : {u"Bo", u"Cy"}) {
        SelectName(name);
        Click(UI_CH_SELECT_PLAY_BTN);
        EXPECT_NE(Child(UI_CH_SELECT_ERROR), 0u);
        // Closed on each pass, so the check for the second name cannot find the first one's box.
        FrameDestroy(Child(UI_CH_SELECT_ERROR));
    }
    EXPECT_TRUE(g_chsPlayed.empty());
    EXPECT_TRUE(g_chsSent.empty());
}

TEST_F(UiChSelectTest, AnEntryThatVanishedBeforeEnteringIsRefusedAndTheListRebuilt) {
    Add(u"Al");
    Add(u"Bo");
    Open();
    SelectName(u"Bo");
    Click(UI_CH_SELECT_PLAY_BTN);
    // This happens while the request for Bo is pending. The result below reports success, yet the
    // entry it refers to is gone.
    GcResetForTest();  // the session lost the list meanwhile
    Add(u"Al");
    g_chselHeard.clear();
    LogCapture log;
    Event(GC_EVENT_CHARACTER_SELECTED, Result(0));
    EXPECT_TRUE(g_chsPlayed.empty());
    EXPECT_NE(log.All().find(u"2 UiChSelect: the character 'Bo' is no longer listed"), std::u16string::npos);
    // Code 9 reports the rebuild, which brings the list back in line with the session.
    EXPECT_EQ(Heard({9}), std::vector<std::string>{"9"});
}

// ---- Deletion and renames --------------------------------------------------------------------------------

TEST_F(UiChSelectTest, DeletingKeepsTheOthersInTheirSlotsAndTheLastOneOpensCreation) {
    Add(u"Al");
    Add(u"Bo");
    Add(u"Cy");
    SlotOrder(u"\x3\x1\x4");  // Bo 0, Al 2, Cy 3
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::string>{"Bo", "-", "Al", "Cy"}));
    // Runs one deletion from selection to result. The entry is marked before the event because the
    // screen rebuilds from the session's list and would otherwise still find the character. The
    // log is cleared just before the event, so each call leaves only the reactions to its own
    // result.
    const auto remove = [&](const char16_t* name) {
        SelectName(name);
        Click(UI_CH_SELECT_DELETE);
        FrameNotifyParent(Child(UI_CH_SELECT_DELETE_DLG), UI_CH_DLG_NOTIFY_DONE, reinterpret_cast<uptr>(name),
                          0);
        FrameDestroy(Child(UI_CH_SELECT_DELETE_DLG));
        EXPECT_EQ(g_chsSent.back(), 7u);              // the delete request
        GcFindCharacter(name, false)->status = 3600;  // as the session marks a confirmed deletion
        g_chselHeard.clear();
        Event(GC_EVENT_CHARACTER_DELETED, Result(0, name));
    };
    remove(u"Bo");
    // Characters are left, so no creation follows.
    EXPECT_EQ(Heard({10, 8}), std::vector<std::string>{"10 Bo"});
    // Slot 0 stays empty and Al and Cy do not move up. The stored order loses Bo's unit: 3 1 4
    // becomes 3 4, which still means slots 2 and 3.
    EXPECT_EQ(Announced(), (std::vector<std::string>{"-", "-", "Al", "Cy"}));
    EXPECT_EQ(StoredOrder(), std::u16string(u"\x3\x4"));
    remove(u"Al");
    remove(u"Cy");
    // The log holds the last deletion alone. With no character left, creation opens in slot 0.
    EXPECT_EQ(Heard({10, 8}), (std::vector<std::string>{"10 Cy", "8 0"}));
}

TEST_F(UiChSelectTest, ACompletedRenameSelectsTheNewNameAndTellsTheParent) {
    Add(u"Al");
    // One rename is bought and none used, so the paid rename button is available.
    Slots(4, 1);
    Open();
    SelectName(u"Al");
    Click(UI_CH_SELECT_RENAME);
    const u32 dialog = Child(UI_CH_SELECT_PAID_RENAME_DLG);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(FrameIsEnabled(screen));  // the dialog's creation disables the screen
    g_chselHeard.clear();
    const UiChRenameNames names = {u"Al", u"Ann"};  // arrays of the name's size
    // The dialog hands over both names when it is done. The screen then selects the new name,
    // becomes usable again and passes the pair to its parent.
    FrameNotifyParent(dialog, UI_CH_DLG_NOTIFY_DONE, reinterpret_cast<uptr>(&names), 0);
    FrameDestroy(dialog);
    EXPECT_TRUE(FrameIsEnabled(screen));
    EXPECT_EQ(Heard({13}), std::vector<std::string>{"13 Al Ann"});
    // The message cannot answer -5, so a 0 afterwards shows that the value was really written.
    i32 slot = -5;
    FrameSendMsg(screen, UI_CH_SELECT_GET_CHOSEN_SLOT, 0, reinterpret_cast<uptr>(&slot));
    EXPECT_EQ(slot, 0);
}

// ---- The selector, the sort panel and the other children -----------------------------------------------

TEST_F(UiChSelectTest, TheSelectorsChoiceSelectsAndADoubleClickPlaysOrCreates) {
    Add(u"Al");
    Add(u"Bo");
    SetCurrent(u"Bo");
    Open();
    const u32 selector = Child(UI_CH_SELECT_SELECTOR);
    // The slots differ from the positions of the cards on purpose: Al is card 0 but reports slot
    // 3, so the answer must come from the notification. Activating an empty card opens creation in
    // the slot just reported, giving "8 2" and not the first free slot.
    const struct {
        const char16_t* name;
        u32 activated;
        i32 slot;
        std::vector<std::string> heard;
        u32 played;
    } cases[] = {
        {u"Al", 0, 3, {"15 Al"}, 0},
        {u"Bo", 1, 1, {"15 Bo", "14"}, 1},    // the current character enters at once
        {nullptr, 1, 2, {"15 -", "8 2"}, 0},  // an empty slot: creation in the stored chosen slot
        {nullptr, 0, -1, {"15 -"}, 0},        // -1 is kept as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        g_chselHeard.clear();
        g_chsPlayed.clear();
        // The slot travels unsigned, so -1 arrives as 0xFFFFFFFF and has to be recognised as
        // negative by the screen.
        const CharSelectorChosen chosen = {c.name, c.activated, u32(c.slot)};
        FrameNotifyParent(selector, UI_CH_SELECTOR_NOTIFY_CHOSEN, reinterpret_cast<uptr>(&chosen), 0);
        Step();
        EXPECT_EQ(Heard({8, 14, 15}), c.heard);
        EXPECT_EQ(g_chsPlayed.size(), c.played);
        // Here the slot is taken from the return value, with no output pointer; the message
        // answers in both ways.
        EXPECT_EQ(i32(FrameSendMsg(screen, UI_CH_SELECT_GET_CHOSEN_SLOT, 0, 0)), c.slot < 0 ? 0 : c.slot);
    }
    // Message 65 selects quietly and plays.
    g_chselHeard.clear();
    g_chsPlayed.clear();
    FrameSendMsg(screen, UI_CH_SELECT_PLAY, reinterpret_cast<uptr>(u"Bo"), 0);
    // Code 15, the report of a selection, is missing because the parent asked for this play
    // itself.
    EXPECT_EQ(Heard({14, 15}), std::vector<std::string>{"14"});
    EXPECT_EQ(g_chsPlayed.size(), 1u);
}

TEST_F(UiChSelectTest, ASortChoiceIsStoredAndRebuildsTheList) {
    Add(u"Bo", ChsSummary(0));
    Add(u"Al", ChsSummary(0));
    Add(u"Cy", ChsSummary(1));
    SlotOrder(u"\x1\x3\x2");  // Al 0, Bo 2, Cy 1
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::string>{"Al", "Cy", "Bo", "-"}));
    // Child 0 of the sort panel is its drop list. It has three items, and an item's index is the
    // sort mode.
    const u32 list = FrameGetChild(Child(UI_CH_SELECT_SORT), 0);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(CtlDropListGetCount(list), 3u);
    // Mode 1 sorts by name, and mode 2 moves Cy to the front for its pvp value of 1. Going back to
    // mode 0 restores the stored slots, which shows that the other two modes left the stored order
    // alone.
    const struct {
        u32 mode;
        std::vector<std::string> announced;
    } cases[] = {{1, {"Al", "Bo", "Cy", "-"}}, {2, {"Cy", "Al", "Bo", "-"}}, {0, {"Al", "Cy", "Bo", "-"}}};
    for (const auto& c : cases) {
        g_chselHeard.clear();
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, c.mode, 0);
        // Checked without a step, since the rebuild happens while the notification is handled.
        EXPECT_EQ(Announced(), c.announced) << c.mode;
        EXPECT_EQ(PrGetOption(UI_CH_PREF_SORT_ORDER), i32(c.mode));
    }
    // The panel passes on only its list's notifications.
    g_chselHeard.clear();
    // Comes from the panel's other child, so it must neither change the mode nor rebuild the list.
    FrameNotifyParent(FrameGetChild(Child(UI_CH_SELECT_SORT), 1), CTL_NOTIFY_MAIN, 1, 0);
    EXPECT_EQ(Heard({9}), std::vector<std::string>{});
}

TEST_F(UiChSelectTest, ButtonsClickAndReachTheParent) {
    Add(u"Al");
    Open();
    // Cleared after opening, so the count below covers the two clicks.
    SndRecordedCalls().clear();
    g_chselHeard.clear();
    Click(UI_CH_SELECT_LOGOUT);
    Click(UI_CH_SELECT_EDIT_ACCOUNT);
    EXPECT_EQ(Heard({6, 11}), (std::vector<std::string>{"11", "6"}));
    char16_t click[FILE_ID_NAME_CHARS] = {};
    FileIdToName(UI_SOUND_CLICK, click);
    u32 clicks = 0;
    // The comparison adds 1 for each play of the click sound, and other sounds add 0.
    for (const SndCall& c : SndRecordedCalls("SndPlay")) clicks += c.file == click;
    EXPECT_EQ(clicks, 2u);
    // The slot count: text 41843 with the slot total and the listed count.
    Array<char16_t> text;
    CtlTextGetText(Child(UI_CH_SELECT_SLOT_COUNT), &text);
    ASSERT_TRUE(text.Count());
    // The listed count is 1 of 4: empty cards are not counted as characters.
    EXPECT_EQ(std::u16string(text.Data()),
              std::u16string(TextMakeArgs(41843, TEXT_ARG_NUM1, 4, TEXT_ARG_NUM2, 1, TEXT_ARG_END)));
    // Hiding the screen hides the selector with it; a created character rebuilds the list.
    FrameShow(screen, 0);
    EXPECT_FALSE(FrameIsVisible(Child(UI_CH_SELECT_SELECTOR)));
    FrameShow(screen, 1);
    EXPECT_TRUE(FrameIsVisible(Child(UI_CH_SELECT_SELECTOR)));
    // The session has to know the character before the event arrives, because the event merely
    // triggers the rebuild.
    Add(u"Bo");
    g_chselHeard.clear();
    Event(GC_EVENT_CHARACTER_CREATED, Result(0, u"Bo"));
    EXPECT_EQ(Announced(), (std::vector<std::string>{"Al", "Bo", "-", "-"}));
}

TEST_F(UiChSelectTest, TheScreenPaintsTheHeaderBand) {
    Add(u"Al");
    // Recording is on before the screen opens, so its first paint is caught. The number of paints
    // is not fixed, which is why the check asks for at least one band.
    UiSkinArtRecord(true);
    Open();
    Step();
    u32 bands = 0;
    for (const UiSkinArtSeen& a : UiSkinArtTake())
        bands += a.frame == screen && a.fileId == UI_ART_HEADER_BAND;
    UiSkinArtRecord(false);
    EXPECT_GE(bands, 1u);
}

// ---- Server data ------------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, ServerValuesAreBoundedBeforeUse) {
    // A summary length past the blob is read as 64.
    GcCharacterEntry* e = Add(u"Al");
    // The blob holds 64 bytes, so a reader trusting this length would run past it. The play record
    // below must carry 64.
    e->appearanceLength = 1000;
    SetCurrent(u"Al");
    // A slot total far beyond what the screen holds pads to 64 records with a line.
    const u32 features[] = {(0xFFFFu << 16) | 1};
    // The value 65535 plus the two basic slots gives the 65537 named in the log line.
    GcReplaceFeatures(features, 1);
    LogCapture log;
    Open();
    EXPECT_EQ(Announced().size(), UI_CH_SELECT_MAX_RECORDS);
    EXPECT_NE(log.All().find(u"2 UiChSelect: a slot total of 65537 is cut to 64 records"),
              std::u16string::npos);
    SelectName(u"Al");
    Click(UI_CH_SELECT_PLAY_BTN);
    ASSERT_EQ(g_chsPlayed.size(), 1u);
    EXPECT_EQ(g_chsPlayed[0].summaryLength, 64u);
    // Unknown session events and events of requests the screen never made change nothing.
    g_chselHeard.clear();
    // No request is pending here, so even a well-formed result with a listed name must be ignored.
    for (u32 type : {0u, 34u, 203u, 0xFFFFFFFFu, 33u, 35u}) Event(type, Result(0, u"Al"));
    // An empty record is too short to hold a result, so there is nothing to read from it.
    Event(GC_EVENT_CHARACTER_SELECTED, {});
    EXPECT_TRUE(g_chselHeard.empty());
    EXPECT_EQ(g_chsPlayed.size(), 1u);
}

TEST_F(UiChSelectTest, MoreListedCharactersThanRecordsAreCutWithALine) {
    // With two slots the character count alone exceeds the limit, not the padding with empty
    // cards.
    Slots(2);
    for (u32 i = 0; i < 70; ++i) {
        // Makes 70 different names that are already in name order: Aa to Az, Ba to Bz, then Ca to
        // Cr.
        const char16_t name[3] = {char16_t(u'A' + i / 26), char16_t(u'a' + i % 26), 0};
        Add(name);
    }
    SortMode(UI_CH_SORT_NAME);
    LogCapture log;
    Open();
    EXPECT_EQ(Announced().size(), UI_CH_SELECT_MAX_RECORDS);
    EXPECT_NE(log.All().find(u"2 UiChSelect: more than 64 characters listed"), std::u16string::npos);
}

}  // namespace
