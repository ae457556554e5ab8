// The rename and delete dialogs: when their buttons enable, the paid rename's confirmation and
// request, the results they take and refuse, the wait's cancel, and what each tells the screen.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/GcInternal.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChDlgShared.h"
#include "Ui/UiApi.h"

namespace {

// One notification as the holder heard it. The defaulted equality lets a test compare the whole
// log with a literal list in a single check, order included.
struct DlgHeard {
    u32 code;
    std::u16string first;  // the old name, or the deleted name
    std::u16string second;
    bool operator==(const DlgHeard&) const = default;
};
// The three logs are globals because the frame procedure and the session hooks are plain functions
// with no fixture to reach. They outlive a test, so SetUp empties them.
std::vector<DlgHeard> g_dlgHeard;
std::vector<std::vector<uptr>> g_dlgSent;
std::vector<std::pair<u32, std::vector<u8>>> g_dlgEvents;

// Stands in for the screen that owns the dialogs. The meaning of the notification's argument
// depends on the child id: the delete dialog passes the name itself, a rename dialog passes a pair
// of names. The strings are copied while the notification is being handled, so the log stays
// readable after the dialog has closed. Each message still goes on to the default procedure.
u32 DlgHolderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == UI_CH_DLG_NOTIFY_CANCEL) {
            g_dlgHeard.push_back({n->code, u"", u""});
        } else if (n->code == UI_CH_DLG_NOTIFY_DONE && n->childId == UI_CH_DLG_DELETE) {
            g_dlgHeard.push_back({n->code, reinterpret_cast<const char16_t*>(n->arg), u""});
        } else if (n->code == UI_CH_DLG_NOTIFY_DONE) {
            const auto* names = reinterpret_cast<const UiChRenameNames*>(n->arg);
            g_dlgHeard.push_back({n->code, names->oldName, names->newName});
        }
    }
    return FrameDefaultProc(msg, value, out);
}
// Copies the slot words but not what they point to. A test that reads a name through a slot must
// do so while the sender's buffer still stands, which is why the names are checked before a result
// is delivered.
void DlgCaptureSend(const uptr* slots, u32 count) {
    g_dlgSent.emplace_back(slots, slots + count);
}
// Answers any status query with identity 1 and status 0, so a request can be made without a
// connection.
i32 DlgReadyStatus(u32, u32* identity) {
    *identity = 1;
    return 0;
}
// Takes a copy of the payload, because a test may deliver the event again after the session's own
// call has ended.
void DlgCaptureEvent(u32 type, const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    g_dlgEvents.emplace_back(type, std::vector<u8>(p, p + size));
}

// Events 37 and 203: result, new name, old name.
std::vector<u8> DlgRenameRecord(u32 result, const std::u16string& newName, const std::u16string& oldName) {
    // The new name starts at byte 4 and the old one at 44, which leaves 40 bytes, or 20 units, for
    // the first. The zero fill terminates shorter names: "Ab Cd" takes bytes 4 to 13 and zeros
    // follow. Callers must keep the new name within 20 units, or the old name would overwrite its
    // tail.
    std::vector<u8> r(UI_CH_RENAME_RESULT_BYTES, 0);
    LeWrite32(r.data(), result);
    for (size_t i = 0; i < newName.size(); ++i) LeWrite16(r.data() + 4 + 2 * i, newName[i]);
    for (size_t i = 0; i < oldName.size(); ++i) LeWrite16(r.data() + 44 + 2 * i, oldName[i]);
    return r;
}

// Runs each dialog under a recording holder with the session's sending, status and events hooked.
// A test sets the renames left, opens a dialog, types and clicks, then feeds a result event in and
// reads the logs for what went to the server and what the holder was told.
class UiChDlgTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_dlgHeard.clear();
        g_dlgSent.clear();
        g_dlgEvents.clear();
        GcResetForTest();
        GcSetSendHookForTest(DlgCaptureSend);
        GcSetStatusHookForTest(DlgReadyStatus);
        GcSetEventHookForTest(DlgCaptureEvent);
        holder = Make(DlgHolderProc, 0, 0, 0, 0, 1280, 1024);
    }
    void TearDown() override {
        // The hooks and the feature list are process-wide, so they are taken back here; otherwise
        // a later test would run with this fixture's functions and bought renames.
        GcSetSendHookForTest(nullptr);
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        GcReplaceFeatures(nullptr, 0);
        GcResetForTest();
        CtlFixture::TearDown();
    }
    // A feature word carries the count in its upper half and the kind in its lower half, so two
    // bought renames give 0x20000 | UI_CH_FEATURE_RENAMES. With none bought the list is passed as
    // empty. Uses are added one at a time to the session's count, so a test that calls this in a
    // loop resets the session first.
    static void Renames(u32 bought, u32 used) {
        const u32 feature = (bought << 16) | UI_CH_FEATURE_RENAMES;
        GcReplaceFeatures(&feature, bought ? 1 : 0);
        for (u32 i = 0; i < used; ++i) GcCountRenameUsed();
    }
    u32 Open(u32 id, const char16_t* name) {
        const u32 d = UiChDlgOpen(holder, id, name);
        const float pos[2] = {100, 100}, size[2] = {500, 500};
        // The dialog gets a size and one step before it is handed back, so a test looks at a frame
        // that has been laid out.
        FrameSetRect(d, pos, size);
        Step();
        return d;
    }
    static u32 Child(u32 d, u32 id) { return FrameGetChild(d, id); }
    // The text changes as typing would change it, with the edit box's notification.
    void Type(u32 edit, const std::u16string& text) {
        CtlEditSetText(edit, text.c_str());
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Step();
    }
    // The name entry's own edit box is its child 1.
    void TypeNew(u32 entry, const std::u16string& text) { Type(FrameGetChild(entry, 1), text); }
    // Sends the activation straight to the button, with no mouse position or hit test involved.
    static void Click(u32 button) { FrameSendMsg(button, CTL_BTN_ACTIVATE, 0, 0); }
    // The event and its record need to live only for this call: the broadcast reaches the dialogs
    // before it returns, and the tests check the outcome straight away without a step.
    static void Result(u32 event, const std::vector<u8>& record) {
        const FrameAppEvent e = {event, 0, u32(record.size()), record.data()};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    }
    // Opens the paid rename, asks for it and confirms: the request is on its way.
    u32 PaidRenameSent(const char16_t* oldName, const std::u16string& typedOld,
                       const std::u16string& newName) {
        const u32 d = Open(UI_CH_DLG_PAID_RENAME, oldName);
        Type(Child(d, UI_CH_PAID_RENAME_OLD_EDIT), typedOld);
        TypeNew(Child(d, UI_CH_PAID_RENAME_NEW), newName);
        Click(Child(d, UI_CH_PAID_RENAME_OK));
        const u32 confirm = Child(d, UI_CH_PAID_RENAME_CONFIRM);
        EXPECT_NE(confirm, 0u);
        // This holds only if the log was empty on entry, so a test that calls this helper
        // repeatedly clears g_dlgSent before each call.
        EXPECT_TRUE(g_dlgSent.empty());  // nothing goes before the confirmation
        // Plays the confirmation box's answer by notifying its parent, the dialog, as if Yes had
        // been pressed.
        FrameNotifyParent(confirm, DLG_MSG_NOTIFY_YES, 0, 0);
        return d;
    }

    u32 holder = 0;
};

// Each of the later rows breaks one condition while the others hold, so a check that was dropped
// would show as a wrongly enabled button. Renames left are bought minus used: 2 - 1 leaves one and
// passes, 1 - 1 leaves none.
TEST_F(UiChDlgTest, ThePaidRenameEnablesOnlyWithEveryCheckPassed) {
    struct Case {
        const char16_t* oldName;
        u32 bought, used;
        std::u16string typedOld, newName;
        bool enabled;
    } cases[] = {
        {u"Al", 1, 0, u" al ", u"Ab Cd", true},       // normalised, the typed old name matches
        {u"Al", 2, 1, u"Al", u"Ab Cd", true},         // one of two left
        {u"Al", 1, 1, u"Al", u"Ab Cd", false},        // none left
        {u"Al", 0, 0, u"Al", u"Ab Cd", false},        // none bought
        {u"Al", 1, 0, u"Bo", u"Ab Cd", false},        // another name typed
        {u"Al", 1, 0, u"", u"Ab Cd", false},          // nothing typed
        {u"Ab Cd", 1, 0, u"ab cd", u"Ab Cd", false},  // the new name is the old one
        {u"Al", 1, 0, u"Al", u"Ab1 Cd", false},       // the name entry refuses it
    };
    for (const Case& c : cases) {
        // The reset has to come before Renames, which adds to the used count: without it the use
        // from the second row would still be counted in the rows after it.
        GcResetForTest();
        Renames(c.bought, c.used);
        const u32 d = Open(UI_CH_DLG_PAID_RENAME, c.oldName);
        EXPECT_FALSE(FrameIsEnabled(Child(d, UI_CH_PAID_RENAME_OK)));  // nothing typed yet
        Type(Child(d, UI_CH_PAID_RENAME_OLD_EDIT), c.typedOld);
        TypeNew(Child(d, UI_CH_PAID_RENAME_NEW), c.newName);
        // Narrowing the names unit by unit for the failure text works because the cases are plain
        // ASCII.
        EXPECT_EQ(FrameIsEnabled(Child(d, UI_CH_PAID_RENAME_OK)), c.enabled)
            << std::string(c.typedOld.begin(), c.typedOld.end()) << " -> "
            << std::string(c.newName.begin(), c.newName.end());
        EXPECT_TRUE(FrameIsEnabled(Child(d, UI_CH_PAID_RENAME_CANCEL)));
        FrameDestroy(d);
    }
}

TEST_F(UiChDlgTest, ThePaidRenameShowsItsChecks) {
    // An empty label may give an array with no elements at all, so the count is tested before the
    // data is read as a terminated string.
    const auto text = [](u32 label) {
        Array<char16_t> t;
        CtlTextGetText(label, &t);
        return t.Count() ? std::u16string(t.Data()) : std::u16string();
    };
    // Expected texts are built from their ids and compared in coded form, so the test does not
    // depend on the wording or language shown. The copy into a string also outlives the scratch
    // release at the end of the pass.
    const auto coded = [](u32 id) { return std::u16string(TextMake(id)); };
    for (u32 bought : {0u, 3u}) {
        GcResetForTest();
        Renames(bought, 0);
        const u32 d = Open(UI_CH_DLG_PAID_RENAME, u"Al");
        // Image 1 marks a check that passed and 3 one that failed, for both the renames left and
        // the typed old name.
        EXPECT_EQ(CtlImageListGetIndex(Child(d, UI_CH_PAID_RENAME_LEFT_MARK)), bought ? 1 : 3);
        EXPECT_EQ(text(Child(d, UI_CH_PAID_RENAME_LEFT_TEXT)), coded(bought ? 87734 : 87733));
        EXPECT_EQ(text(Child(d, UI_CH_PAID_RENAME_CHECK_TEXT)), coded(87532));  // no check yet
        Type(Child(d, UI_CH_PAID_RENAME_OLD_EDIT), u"AL");
        EXPECT_EQ(CtlImageListGetIndex(Child(d, UI_CH_PAID_RENAME_CHECK_MARK)), 1);
        EXPECT_EQ(text(Child(d, UI_CH_PAID_RENAME_CHECK_TEXT)), coded(87736));
        // A name that merely begins with the old one must turn the mark back to failed. The name
        // check reads the same in both passes, whether or not any rename was bought.
        Type(Child(d, UI_CH_PAID_RENAME_OLD_EDIT), u"Alf");
        EXPECT_EQ(CtlImageListGetIndex(Child(d, UI_CH_PAID_RENAME_CHECK_MARK)), 3);
        EXPECT_EQ(text(Child(d, UI_CH_PAID_RENAME_CHECK_TEXT)), coded(87735));
        FrameDestroy(d);
        TextReleaseScratch();
    }
}

TEST_F(UiChDlgTest, AConfirmedPaidRenameIsSentAndItsSuccessCountsARename) {
    Renames(2, 0);
    const u32 d = PaidRenameSent(u"Al", u" al ", u"Ab Cd");
    ASSERT_EQ(g_dlgSent.size(), 1u);
    EXPECT_EQ(g_dlgSent[0][0], 55u);
    // Slot 2 carries the stored old name, not the " al " that was typed to confirm it.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(g_dlgSent[0][2])), u"Al");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(g_dlgSent[0][3])), u"Ab Cd");
    EXPECT_FALSE(FrameIsEnabled(d));
    EXPECT_NE(Child(d, UI_CH_PAID_RENAME_WAIT), 0u);
    EXPECT_TRUE(UiChRenameIsWaiting(d));

    Result(GC_EVENT_CHARACTER_RENAMED, DlgRenameRecord(0, u"Ab Cd", u"Al"));  // not this dialog's event
    EXPECT_TRUE(UiChRenameIsWaiting(d));
    Result(GC_EVENT_CHARACTER_RENAMED_PAID, DlgRenameRecord(0, u"Ab Cd", u"Al"));
    // The holder hears old name then new name, the reverse of their order in the record. Code 6 is
    // the done notification.
    EXPECT_EQ(g_dlgHeard, (std::vector<DlgHeard>{{6, u"Al", u"Ab Cd"}}));
    EXPECT_EQ(GcGetRenamesUsed(), 1u);
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(UiChDlgTest, RenameResultsEndTheWait) {
    // The short record is the subtle case: its first word is 0, which would read as success, so it
    // has to be refused by its length. A success whose names differ from the request must not be
    // taken as this dialog's success either.
    struct Case {
        std::vector<u8> record;
        bool errorBox;
    } cases[] = {
        {DlgRenameRecord(1, u"Ab Cd", u"Al"), false},  // cancelled: nothing shown
        {DlgRenameRecord(28, u"Ab Cd", u"Al"), true},  // an error: the session box
        {DlgRenameRecord(0, u"Ef Gh", u"Al"), false},  // another new name: refused
        {DlgRenameRecord(0, u"Ab Cd", u"Bo"), false},  // another old name: refused
        {std::vector<u8>(40, 0), false},               // too short: refused
    };
    for (const Case& c : cases) {
        GcResetForTest();
        g_dlgSent.clear();
        Renames(1, 0);
        const u32 d = PaidRenameSent(u"Al", u"Al", u"Ab Cd");
        ASSERT_TRUE(UiChRenameIsWaiting(d));
        Result(GC_EVENT_CHARACTER_RENAMED_PAID, c.record);
        // Whatever the record, the dialog comes back to life for another try: the wait box is
        // gone, the dialog is open and enabled, the holder has heard nothing and no rename is
        // counted as used.
        EXPECT_FALSE(UiChRenameIsWaiting(d));
        EXPECT_TRUE(FrameIsValid(d));
        EXPECT_TRUE(FrameIsEnabled(d));
        EXPECT_EQ(Child(d, UI_CH_PAID_RENAME_WAIT), 0u);
        EXPECT_EQ(Child(d, UI_CH_PAID_RENAME_ERROR) != 0, c.errorBox);
        EXPECT_TRUE(g_dlgHeard.empty());
        EXPECT_EQ(GcGetRenamesUsed(), 0u);
        FrameDestroy(d);
    }
}

TEST_F(UiChDlgTest, CancellingTheWaitCancelsTheRenameAndItsResultReenables) {
    Renames(1, 0);
    const u32 d = PaidRenameSent(u"Al", u"Al", u"Ab Cd");
    // Drops whatever events opening and sending raised, so the single event expected below can
    // come only from the cancel.
    g_dlgEvents.clear();
    FrameNotifyParent(Child(d, UI_CH_PAID_RENAME_WAIT), 7, 0, 0);
    // The session answers the cancelled request with result 1, which the dialog takes as its end.
    ASSERT_EQ(g_dlgEvents.size(), 1u);
    EXPECT_EQ(g_dlgEvents[0].first, u32(GC_EVENT_CHARACTER_RENAMED_PAID));
    EXPECT_EQ(LeRead32(g_dlgEvents[0].second.data()), 1u);
    // The hook keeps a copy of the event, and the test hands that copy to the frames itself, as
    // Result does.
    const FrameAppEvent e = {g_dlgEvents[0].first, 0, u32(g_dlgEvents[0].second.size()),
                                g_dlgEvents[0].second.data()};
    FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
    EXPECT_FALSE(UiChRenameIsWaiting(d));
    EXPECT_TRUE(FrameIsEnabled(d));
    // Cancelling the wait gives up the request but not the dialog, so the holder gets neither a
    // done nor a cancel notification.
    EXPECT_TRUE(g_dlgHeard.empty());
}

TEST_F(UiChDlgTest, TheDemandedRenameSendsAtOnceAndCountsNothing) {
    // One rename is bought so that a wrongly counted use would be visible: the used count must
    // still be 0 after the success below.
    Renames(1, 0);
    const u32 d = Open(UI_CH_DLG_RENAME, u"Ab Cd");
    const u32 ok = Child(d, UI_CH_RENAME_OK);
    TypeNew(Child(d, UI_CH_RENAME_NEW), u"Ab Cd");
    EXPECT_FALSE(FrameIsEnabled(ok));  // the old name again
    TypeNew(Child(d, UI_CH_RENAME_NEW), u"Ab1 Cd");
    EXPECT_FALSE(FrameIsEnabled(ok));  // refused by the entry
    TypeNew(Child(d, UI_CH_RENAME_NEW), u"Ef Gh");
    ASSERT_TRUE(FrameIsEnabled(ok));
    Click(ok);
    ASSERT_EQ(g_dlgSent.size(), 1u);
    // This rename goes out as message 42, not the paid one's 55, and no confirmation box stands
    // between the click and the request. Its result arrives as the unpaid event.
    EXPECT_EQ(g_dlgSent[0][0], 42u);
    EXPECT_EQ(Child(d, UI_CH_PAID_RENAME_CONFIRM), 0u);
    Result(GC_EVENT_CHARACTER_RENAMED, DlgRenameRecord(0, u"Ef Gh", u"Ab Cd"));
    EXPECT_EQ(g_dlgHeard, (std::vector<DlgHeard>{{6, u"Ab Cd", u"Ef Gh"}}));
    EXPECT_EQ(GcGetRenamesUsed(), 0u);
    EXPECT_FALSE(FrameIsValid(d));
}

TEST_F(UiChDlgTest, RenameCancelsNotifySevenAndClose) {
    for (u32 id : {UI_CH_DLG_PAID_RENAME, UI_CH_DLG_RENAME}) {
        g_dlgHeard.clear();
        const u32 d = Open(id, u"Al");
        // Both dialogs are reached through the paid rename's cancel id, so this relies on the
        // demanded rename's cancel button having the same child id.
        Click(Child(d, UI_CH_PAID_RENAME_CANCEL));
        EXPECT_EQ(g_dlgHeard, (std::vector<DlgHeard>{{7, u"", u""}})) << id;
        EXPECT_FALSE(FrameIsValid(d));
    }
}

TEST_F(UiChDlgTest, DeleteEnablesOnlyForTheNormalisedName) {
    struct Case {
        std::u16string typed;
        bool enabled;
    } cases[] = {
        {u"Ab Cd", true},
        {u"ab cd", true},
        {u"  ab   cd ", true},
        {u"Ab Cde", false},
        {u"", false},
        {u"Ab", false},
        {u"Ab Cd Ab Cd Ab Cd Ab Cd Ab Cd Ab Cd", false},
    };
    // One dialog serves all the rows, so the button must also go back to disabled after it was
    // enabled: the third row passes and the fourth, one letter longer, does not. The last row is
    // longer than a character name can be.
    const u32 d = Open(UI_CH_DLG_DELETE, u"Ab Cd");
    const u32 ok = Child(d, UI_CH_DELETE_OK);
    EXPECT_FALSE(FrameIsEnabled(ok));
    for (const Case& c : cases) {
        Type(Child(d, UI_CH_DELETE_EDIT), c.typed);
        EXPECT_EQ(FrameIsEnabled(ok), c.enabled) << std::string(c.typed.begin(), c.typed.end());
    }
    Type(Child(d, UI_CH_DELETE_EDIT), u"ab cd");
    Click(ok);
    // The notification gives the character's stored name, although "ab cd" was typed.
    EXPECT_EQ(g_dlgHeard, (std::vector<DlgHeard>{{6, u"Ab Cd", u""}}));
    EXPECT_FALSE(FrameIsValid(d));

    g_dlgHeard.clear();
    const u32 again = Open(UI_CH_DLG_DELETE, u"Ab Cd");
    Click(Child(again, UI_CH_DELETE_CANCEL));
    EXPECT_EQ(g_dlgHeard, (std::vector<DlgHeard>{{7, u"", u""}}));
    EXPECT_FALSE(FrameIsValid(again));
}

}  // namespace

namespace {

TEST_F(UiChDlgTest, NamesAreReadWithinTheirTwentyUnits) {
    // A name that fills its entry has no terminator inside the 20 units.
    char16_t full[GC_CHARACTER_NAME_UNITS];
    // An 'A' and nineteen 'b's fill the array to its end, so reading up to a terminator would run
    // past it.
    full[0] = u'A';
    for (u32 i = 1; i < GC_CHARACTER_NAME_UNITS; ++i) full[i] = u'b';
    for (u32 id : {UI_CH_DLG_DELETE, UI_CH_DLG_PAID_RENAME, UI_CH_DLG_RENAME}) {
        const u32 d = Open(id, full);
        EXPECT_TRUE(FrameIsValid(d)) << id;
        FrameDestroy(d);
    }
    const u32 d = Open(UI_CH_DLG_DELETE, full);
    Type(Child(d, UI_CH_DELETE_EDIT), u"Abbbbbbbbbbbbbbbbbb");  // the 19 units kept
    EXPECT_TRUE(FrameIsEnabled(Child(d, UI_CH_DELETE_OK)));
}

}  // namespace
