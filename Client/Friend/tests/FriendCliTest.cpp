// The friends list over the real session layer and the local authentication peer on 127.0.0.1: the
// requests it sends, the answers and notices that change the table, and its UI messages.
#include "Client/Chat/tests/ChatTestFixture.h"
#include "Client/Friend/FriendCliApi.h"

namespace {

// Exercises the friends list with requests to the local peer, with events posted straight to it
// and with notices, and checks the table and the UI messages that follow. AddFriend sends message
// 26 and waits for the peer's answer to come back as a GC_EVENT_FRIEND, while List posts such an
// event without asking the peer. A frame made in SetUp records the four friend UI codes in
// g_friends. Tests clear that list between steps, so a comparison covers just the messages since
// the last clear. The table is read inside InTask, mostly through Get.
EXE_TEST_DATA_DIR_ENVIRONMENT();

// Holds copies instead of the entry pointer, so a later comparison does not depend on the entry
// still being listed or unchanged.
struct FriendHeard {
    u32 code;
    std::u16string name;
    std::vector<u32> words;  // type and status, or the previous ones, or the slot
    bool operator==(const FriendHeard&) const = default;
};
// Lets a failed comparison print readable values. The name is narrowed unit by unit, which suits
// the plain ASCII names used here.
std::ostream& operator<<(std::ostream& o, const FriendHeard& h) {
    o << std::hex << h.code << std::dec << " " << std::string(h.name.begin(), h.name.end()) << " {";
    for (u32 w : h.words) o << " " << w;
    return o << " }";
}
std::vector<FriendHeard> g_friends;

// For added, changed and removed, `value` is the address of the argument and is read at once,
// during the call. A failure carries no argument, so `value` is not touched there.
u32 FriendRecorder(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRIEND_UI_ADDED: {
            const FriendEntry* e = reinterpret_cast<const FriendUiEntry*>(value)->entry;
            g_friends.push_back({msg->code, FriendGetName(e), {FriendGetType(e), FriendGetStatus(e)}});
            return 0;
        }
        case FRIEND_UI_CHANGED: {
            const auto* p = reinterpret_cast<const FriendUiChange*>(value);
            // Records the previous type and status from the message; the current ones have to be
            // read from the table.
            g_friends.push_back({msg->code, FriendGetName(p->entry), {p->previousType, p->previousStatus}});
            return 0;
        }
        case FRIEND_UI_REMOVED:
            g_friends.push_back({msg->code, u"", {*reinterpret_cast<const u32*>(value)}});
            return 0;
        case FRIEND_UI_FAILED:
            g_friends.push_back({msg->code, u"", {}});
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// One event-38 record as the session posts it.
std::vector<u8> ListEvent(u32 result, u32 type, const std::u16string& first, const std::u16string& second) {
    // The 88 bytes are the result at 0, the type at 4 and two fields of 20 units at 8 and 48. A
    // name of 20 units fills its field and leaves no terminator; a longer one is cut.
    std::vector<u8> d(88, 0);
    LeWrite32(d.data(), result);
    LeWrite32(d.data() + 4, type);
    std::memcpy(d.data() + 8, first.data(), 2 * std::min<size_t>(first.size(), 20));
    std::memcpy(d.data() + 48, second.data(), 2 * std::min<size_t>(second.size(), 20));
    return d;
}

class FriendCliTest : public chattest::ChatFixture {
protected:
    void SetUp() override {
        chattest::ChatFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // tested for here before going on.
        if (HasFatalFailure()) return;
        g_friends.clear();
        // The handler and the recording frame are in place before the connection is made, so
        // nothing that follows it goes unheard.
        InTask([] {
            FriendCliStart();
            const u32 frame = FrameCreate(0, 0, 0, FriendRecorder, 0, nullptr);
            for (u32 code : std::initializer_list<u32>{FRIEND_UI_ADDED, FRIEND_UI_FAILED, FRIEND_UI_REMOVED, FRIEND_UI_CHANGED})
                FrameSubscribe(frame, code);
        });
        ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    }
    void TearDown() override {
        // Takes the handler off directly instead of calling FriendCliStop, which would also report
        // status 0 to the server.
        InTask([] { FriendCliClear(); EvtUnregisterHandler(EVT_GROUP_APP, FriendCliOnEvent); });
        chattest::ChatFixture::TearDown();
    }

    // Adds a friend through C26 and the peer's answer.
    u32 AddFriend(const char16_t* display, const char16_t* name, u32 type = FRIEND_TYPE_FRIEND) {
        // Counted before the request goes out, so the wait ends on this request's answer and not
        // on an earlier event. A refused request also raises the count, which is why the failure
        // tests can use this helper.
        const u32 before = CountEvents(GC_EVENT_FRIEND);
        InTask([&] { FriendCliAdd(display, name, type); });
        EXPECT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_FRIEND) > before; }));
        RunTask(1);
        u32 slot = 0;
        InTask([&] {
            const FriendEntry* e = FriendCliFindByName(name);
            // 0 stands for no entry, as after a refused add.
            slot = e ? FriendGetSlot(e) : 0;
        });
        return slot;
    }
    // With two names, `first` is the display name and `second` the name that finds the entry. With
    // one, `first` is the name itself and no display name is given.
    void List(u32 result, u32 type, const std::u16string& first, const std::u16string& second = u"") {
        PostEvent(GC_EVENT_FRIEND, ListEvent(result, type, first, second));
        RunTask(1);
    }
    // Runs `f` in the task and hands back its result, which must be default constructible. A
    // returned entry pointer still points into the table and is valid only while the entry stays.
    template <class F>
    auto Get(F f) {
        decltype(f()) out{};
        InTask([&] { out = f(); });
        return out;
    }
};

TEST_F(FriendCliTest, AnAddIsSentAndTheAnswerAddsTheEntry) {
    const u32 slot = AddFriend(u"Shown", u"Known");
    LocalPeerMessage c26;
    ASSERT_TRUE(auth.Last(26, &c26));
    // Word 1 of the request is the type, followed by the display name and then the name.
    EXPECT_EQ(c26.U32(1), 1u);
    EXPECT_EQ(c26.Text(2), u"Shown");
    EXPECT_EQ(c26.Text(3), u"Known");
    ASSERT_NE(slot, 0u);
    // Type 1 with status 4: a new friend's status is unknown until a notice gives one.
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_ADDED, u"Known", {1, 4}}}));
    InTask([] {
        EXPECT_EQ(FriendCliGetCount(FRIEND_TYPE_FRIEND), 1u);
        EXPECT_EQ(std::u16string(FriendGetDisplayName(FriendCliFindByName(u"Known"))), u"Shown");
    });
}

// Takes one entry through a display name change, a type change and a removal. Type 0 removes, and
// an event with no matching entry must not create one unless its type is valid.
TEST_F(FriendCliTest, ListChangesFollowTheReceivedType) {
    const u32 slot = AddFriend(u"Shown", u"Known");
    g_friends.clear();
    // Unlisted name and type 0: nothing.
    List(0, 0, u"Other");
    EXPECT_TRUE(g_friends.empty());
    // An unlisted name with a type outside 0-2 is ignored.
    List(0, 7, u"Other");
    EXPECT_TRUE(g_friends.empty());
    EXPECT_EQ(Get([] { return FriendCliFindByName(u"Other"); }), nullptr);
    // Type 7 for a listed entry keeps its type.
    List(0, 7, u"New Shown", u"Known");
    // The message reports type 1 and status 4 as the previous values although neither changed; the
    // new display name alone is enough to send it.
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_CHANGED, u"Known", {1, 4}}}));
    InTask([] {
        const FriendEntry* e = FriendCliFindByName(u"Known");
        EXPECT_EQ(FriendGetType(e), FRIEND_TYPE_FRIEND);
        EXPECT_EQ(std::u16string(FriendGetDisplayName(e)), u"New Shown");
    });
    // One name only: the display name stays.
    List(0, 2, u"Known");
    InTask([] {
        const FriendEntry* e = FriendCliFindByName(u"Known");
        EXPECT_EQ(FriendGetType(e), FRIEND_TYPE_IGNORED);
        EXPECT_EQ(std::u16string(FriendGetDisplayName(e)), u"New Shown");
        EXPECT_EQ(FriendCliGetCount(FRIEND_TYPE_FRIEND), 0u);
        EXPECT_EQ(FriendCliGetCount(FRIEND_TYPE_IGNORED), 1u);
        EXPECT_TRUE(FriendCliIsIgnored(u"New Shown"));
        // The ignore check goes by display name, so the entry's own name does not match.
        EXPECT_FALSE(FriendCliIsIgnored(u"Known"));
    });
    g_friends.clear();
    List(0, 0, u"Known");
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_REMOVED, u"", {slot}}}));
    EXPECT_EQ(Get([] { return FriendCliGetCount(FRIEND_TYPE_IGNORED); }), 0u);
}

// The peer refuses the next message 26 with the given result. That fails the request, adds no
// entry and, for a result that has a text, posts one chat line.
TEST_F(FriendCliTest, AFailedRequestPostsItsTextWithTheNameAsALiteral) {
    auth.FailNext(26, 23);
    AddFriend(u"Shown", u"Na\tme");
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_FAILED, u"", {}}}));
    ASSERT_EQ(chattest::g_chat.size(), 1u);
    EXPECT_EQ(chattest::g_chat[0].channel, 7u);
    // The tab in the requested name arrives as a space, so the expected text is built from the
    // cleaned name.
    EXPECT_EQ(chattest::g_chat[0].text,
              Get([] { return std::u16string(TextMakeArgs(501u, TEXT_ARG_STR1, u"Na me", TEXT_ARG_END)); }));
    EXPECT_EQ(Get([] { return FriendCliGetCount(FRIEND_TYPE_FRIEND); }), 0u);
    // A result without a text fails the request with nothing posted.
    chattest::g_chat.clear();
    g_friends.clear();
    auth.FailNext(26, 9);
    AddFriend(u"Shown", u"Name");
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_FAILED, u"", {}}}));
    EXPECT_TRUE(chattest::g_chat.empty());
}

TEST_F(FriendCliTest, StatusNoticesChangeStatusAndDisplayName) {
    // Added as ignored so that FriendCliIsIgnored, which matches display names, can show the
    // rename.
    AddFriend(u"Shown", u"Known", FRIEND_TYPE_IGNORED);
    EXPECT_TRUE(Get([] { return FriendCliIsIgnored(u"Shown"); }));
    g_friends.clear();
    AuthNotice({11, 9, uptr(u"Known"), uptr(u"Renamed")}, GC_NOTICE_44);
    // The previous values are type 2 and status 4. The notice's status 9 is outside the known
    // range and is stored as 4, while its display name is still taken.
    EXPECT_EQ(g_friends, (std::vector<FriendHeard>{{FRIEND_UI_CHANGED, u"Known", {2, 4}}}));
    InTask([] {
        EXPECT_EQ(FriendGetStatus(FriendCliFindByName(u"Known")), FRIEND_STATUS_UNKNOWN);
        EXPECT_TRUE(FriendCliIsIgnored(u"Renamed"));
        EXPECT_FALSE(FriendCliIsIgnored(u"Shown"));
    });
    AuthNotice({11, 2, uptr(u"Known"), uptr(u"")}, GC_NOTICE_44);
    EXPECT_EQ(Get([] { return FriendGetStatus(FriendCliFindByName(u"Known")); }), 2u);
    // This notice finds the entry by the name at its end and sets the value, here 77.
    AuthNotice({32, 77, 1, 2, 3, uptr(u"Known")}, GC_NOTICE_40);
    EXPECT_EQ(Get([] { return FriendGetValue(FriendCliFindByName(u"Known")); }), 77u);
}

TEST_F(FriendCliTest, LocalEntriesStayOffTheServerUntilTheirTypeChanges) {
    const u32 before = auth.CountOf(26);
    // The first local add creates the entry yet returns null. Only a repeated add of the same name
    // returns the entry, whatever display name and type it gives.
    EXPECT_EQ(Get([] { return FriendCliAdd(u"Shown", u"Local", FRIEND_TYPE_LOCAL_A); }), nullptr);
    const FriendEntry* again = Get([] { return FriendCliAdd(u"Other", u"Local", FRIEND_TYPE_LOCAL_B); });
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Get([&] { return FriendGetStatus(again); }), 1u);
    const u32 slot = Get([&] { return FriendGetSlot(again); });
    InTask([&] { FriendCliRemove(slot); });
    EXPECT_EQ(Get([] { return FriendCliGetCount(FRIEND_TYPE_LOCAL_A); }), 0u);
    // A second local entry reuses the freed slot; changing its type asks the server for a new entry.
    InTask([] { FriendCliAdd(u"Shown", u"Local", FRIEND_TYPE_LOCAL_A); });
    EXPECT_EQ(Get([] { return FriendGetSlot(FriendCliFindByName(u"Local")); }), slot);
    const u32 events = CountEvents(GC_EVENT_FRIEND);
    // The local entry goes at once, and the name stays unlisted until the server's answer adds it
    // again as a friend.
    InTask([&] { FriendCliSetType(slot, FRIEND_TYPE_FRIEND); });
    EXPECT_EQ(Get([] { return FriendCliFindByName(u"Local"); }), nullptr);
    ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_FRIEND) > events; }));
    RunTask(1);
    // Only the type change reached the server: one message 26 in all, and no message 12 for the
    // local removals.
    EXPECT_EQ(auth.CountOf(26), before + 1);
    EXPECT_EQ(Get([] { return FriendGetType(FriendCliFindByName(u"Local")); }), FRIEND_TYPE_FRIEND);
    EXPECT_EQ(auth.CountOf(12), 0u);
}

TEST_F(FriendCliTest, StoppingReportsStatusZero) {
    InTask([] { EXPECT_EQ(FriendSetStatus(2), 0); });
    EXPECT_EQ(Get([] { return FriendCliGetOwnStatus(); }), 2u);
    // Waits for the report of status 2 first, so that the second message 14 can only be the one
    // sent by stopping.
    ASSERT_TRUE(RunUntil([this] { return auth.CountOf(14) >= 1; }));
    AddFriend(u"Shown", u"Known");
    InTask([] { FriendCliStop(); });
    ASSERT_TRUE(RunUntil([this] { return auth.CountOf(14) >= 2; }));
    LocalPeerMessage c14;
    ASSERT_TRUE(auth.Last(14, &c14));
    EXPECT_EQ(c14.U32(0), 0u);
    EXPECT_EQ(Get([] { return FriendCliGetCount(FRIEND_TYPE_FRIEND); }), 0u);
}

// Uses no fixture, since the check fails before a connection matters. Status 4 is the first value
// past the range 0 to 3: an entry may have it, the player may not. The threadsafe style runs the
// test again in a fresh process, and the empty pattern accepts any output.
TEST(FriendCliDeathTest, AnOwnStatusAbove3IsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InTestHome home("frienddeath");
    EXPECT_DEATH(FriendSetStatus(4), "");
}

}  // namespace
