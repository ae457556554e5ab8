// District counts against a stand-in session and clock: when a request goes out, what an answer
// (application event 27) changes, and what expires.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Net/Session/GcApi.h"
#include "Os/Evt.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsgIds.h"

namespace {

// Runs the district counts against recorded services, so that time, connection state and outgoing
// requests are all under the test's control. UiDistrictCountsRequest calls through DC_SERVICES and
// leaves text lines in g_dcSent. Answer builds an event payload and hands it straight to
// UiDistrictCountsOnEvent, and an accepted answer is broadcast to a listener frame that notes it
// in FrTestLog. The tests move g_dcNow by hand to cross the 30-second freshness and five-minute
// expiry limits. The globals outlive a test, so SetUp sets them again each time.
u32 g_dcNow = 0;
bool g_dcConnected = true;
std::vector<std::string> g_dcSent;

u32 DcNow() {
    return g_dcNow;
}
bool DcConnected() {
    return g_dcConnected;
}
// Logging in also marks the session connected, so a later request in the same test records no
// second login.
void DcLogin() {
    g_dcSent.push_back("login");
    g_dcConnected = true;
}
void DcAsk(u32 kind, u32 map, i32 territory) {
    g_dcSent.push_back("C11 " + std::to_string(kind) + " " + std::to_string(map) + " " + std::to_string(territory));
}
constexpr UiDistrictCountsServices DC_SERVICES = {DcNow, DcConnected, DcLogin, DcAsk};

// The frame hears the broadcast because it subscribes on its own create message; value then points
// at the message's map and territory.
u32 DcListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_DISTRICT_COUNTS);
    if (msg->code == UI_MSG_DISTRICT_COUNTS) {
        const auto* m = reinterpret_cast<const UiDistrictCountsMsg*>(value);
        FrTestNote("counts " + std::to_string(m->map) + " " + std::to_string(m->territory));
    }
    return FrameDefaultProc(msg, value, out);
}

class UiDistrictCountsLifeTest : public CtlFixture {
protected:
    // The services go in after the reset and before the first request. The log is cleared last, so
    // the tests compare only what was noted after the listener frame was made.
    void SetUp() override {
        CtlFixture::SetUp();
        UiDistrictResetForTest();
        UiDistrictCountsSetServicesForTest(&DC_SERVICES);
        g_dcNow = 100'000;
        g_dcConnected = true;
        g_dcSent.clear();
        Make(DcListenerProc, 0, 0, 0, 0, 10, 10);
        FrTestLog().clear();
    }
    void TearDown() override {
        UiDistrictResetForTest();
        UiDistrictCountsSetServicesForTest(nullptr);
        CtlFixture::TearDown();
    }
    // Takes the server kind from the same lookup functions the session API offers, so the expected
    // line does not fix a kind number for the map.
    static std::string Asked(u32 map, i32 territory) {
        return "C11 " + std::to_string(MsCliGetServerKind(map, MsCliTownFlag(map))) + " " + std::to_string(map) + " " +
               std::to_string(territory);
    }
    // Event 27 as the session posts it: the head, then the 64-byte record field by field; `bytes` cuts
    // the record.
    static void Answer(u32 result, u32 map, i32 territory, std::vector<u32> counts, u32 type = GC_EVENT_DISTRICT_COUNTS,
                       u32 bytes = sizeof(GcDistrictCountsRecord)) {
        // The buffer has room for the whole record even when bytes is smaller. A cut record is
        // therefore told by the sizes in the head and in the dispatch state, not by memory that
        // ends early.
        std::vector<u8> payload(sizeof(EvtAppHead) + sizeof(GcDistrictCountsRecord));
        u8* r = payload.data() + sizeof(EvtAppHead);
        LeWrite32(r, result);
        LeWrite32(r + 4, 7);  // the server kind, echoed
        LeWrite32(r + 8, map);
        LeWrite32(r + 12, u32(territory));
        u32 total = 0;
        // Counts start at offset 16 and the total sits at 60, which leaves room for eleven 4-byte
        // counts; the bound keeps a longer list from running into the total. The sum is unsigned
        // and may wrap: 3 + 2 + 0xFFFFFFFF is stored as 4.
        for (u32 i = 0; i < counts.size() && i < UI_DISTRICT_LANGUAGES; ++i) {
            LeWrite32(r + 16 + 4 * i, counts[i]);
            total += counts[i];
        }
        LeWrite32(r + 60, total);
        const EvtAppHead head = {type, 0, bytes};
        std::memcpy(payload.data(), &head, sizeof head);
        EvtDispatchState state = {};
        state.group = EVT_GROUP_APP;
        state.size = u32(sizeof(EvtAppHead)) + bytes;
        UiDistrictCountsOnEvent(&state, payload.data());
    }
    // Swapping empties the record, so each comparison covers just what was sent since the previous
    // call.
    static std::vector<std::string> TakeSent() {
        std::vector<std::string> s;
        s.swap(g_dcSent);
        return s;
    }
};

TEST_F(UiDistrictCountsLifeTest, ARequestMakesTheEntryAndAsksLoggingInFirst) {
    g_dcConnected = false;
    UiDistrictCountsRequest(876, 2);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"login", Asked(876, 2)}));
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_STALE));  // made, not yet answered
    EXPECT_EQ(UiDistrictCountsGet(876, 2, 0), 0u);
    UiDistrictCountsRequest(876, 2);  // pending
    UiDistrictCountsRequest(876, -2);  // another territory: connected by now
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{Asked(876, -2)}));
    EXPECT_EQ(UiDistrictCountsState(876, 3), u32(UI_DISTRICT_COUNTS_UNKNOWN));
}

TEST_F(UiDistrictCountsLifeTest, AnAnswerIsKeptForThirtySeconds) {
    UiDistrictCountsRequest(876, 2);
    TakeSent();
    // The last value lands in slot 10 at full 32-bit size, which shows that counts are stored
    // without a cap.
    Answer(0, 876, 2, {3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF});
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"counts 876 2"}));
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_FRESH));
    EXPECT_EQ(UiDistrictCountsGet(876, 2, 0), 3u);
    EXPECT_EQ(UiDistrictCountsGet(876, 2, 10), 0xFFFFFFFFu);  // any size: the controls cap it
    g_dcNow += 10'000;
    UiDistrictCountsRequest(876, 2);
    EXPECT_TRUE(TakeSent().empty());
    // The answer came at 100,000, so the clock now stands at 130,000 and the age is exactly 30,000
    // ms; the limit is inclusive. One second more makes the entry stale and lets a request go out
    // again.
    g_dcNow += 20'000;  // 30 s: still fresh
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_FRESH));
    g_dcNow += 1'000;
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_STALE));
    UiDistrictCountsRequest(876, 2);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{Asked(876, 2)}));
    // The clock wrapping between the answer and now still reads the right age.
    g_dcNow = 0xFFFFFFFF - 5'000;
    Answer(0, 876, 2, {4});
    // The sum wraps to 4,999, and the unsigned difference from the answer's time is still 10,000
    // ms. A plain comparison of the two times would put the answer in the future.
    g_dcNow += 10'000;
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_FRESH));
}

TEST_F(UiDistrictCountsLifeTest, FailedUnknownShortAndOtherEventsChangeNothing) {
    UiDistrictCountsRequest(876, 2);
    TakeSent();
    // Every bad answer carries a count of 5, so one taken by mistake would show up in the log, the
    // state or the count checked below.
    Answer(0, 877, 2, {5});  // never requested
    Answer(0, 876, 3, {5});
    Answer(0, 876, 2, {5}, GC_EVENT_DISTRICT_COUNTS + 1);  // another event
    Answer(0, 876, 2, {5}, GC_EVENT_DISTRICT_COUNTS, sizeof(GcDistrictCountsRecord) - 4);  // cut short
    Answer(2, 876, 2, {5});  // failed
    EXPECT_TRUE(FrTestLog().empty());
    EXPECT_EQ(UiDistrictCountsState(877, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    EXPECT_EQ(UiDistrictCountsState(876, 2), u32(UI_DISTRICT_COUNTS_STALE));
    EXPECT_EQ(UiDistrictCountsGet(876, 2, 0), 0u);
    // The failed answer leaves the entry requested: nothing goes out again, even much later.
    g_dcNow += 600'000;
    UiDistrictCountsRequest(876, 2);
    EXPECT_TRUE(TakeSent().empty());
    // Clearing (another account) forgets it.
    UiDistrictCountsClear();
    UiDistrictCountsRequest(876, 2);
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{Asked(876, 2)}));
}

TEST_F(UiDistrictCountsLifeTest, ExpiryDropsAnswersOlderThanFiveMinutes) {
    g_dcNow = 1'000;
    UiDistrictCountsRequest(1, 0);  // never answered: time -1
    UiDistrictCountsRequest(2, 0);
    UiDistrictCountsRequest(3, 0);
    Answer(0, 2, 0, {1});
    g_dcNow = 200'000;
    Answer(0, 3, 0, {1});
    g_dcNow = 300'000;  // entry 1 is 300,001 ms "old": dropped
    // Ages are unsigned differences: entry 1 has time 0xFFFFFFFF, which gives 300,001, while entry
    // 2 was answered at 1,000 and is 299,000 old. Entry 3, answered at 200,000, outlives both
    // calls.
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsState(1, 0), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    EXPECT_NE(UiDistrictCountsState(2, 0), u32(UI_DISTRICT_COUNTS_UNKNOWN));  // 299 s
    g_dcNow = 302'000;  // 301 s
    UiDistrictCountsExpire();
    EXPECT_EQ(UiDistrictCountsState(2, 0), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    EXPECT_NE(UiDistrictCountsState(3, 0), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    // Before the clock passes 300 s an unanswered entry stays.
    UiDistrictCountsClear();
    g_dcNow = 5'000;
    UiDistrictCountsRequest(4, 0);
    UiDistrictCountsExpire();
    // With time -1 the age is 5,001 ms here, well under the limit, so an entry still waiting for
    // its answer survives.
    EXPECT_NE(UiDistrictCountsState(4, 0), u32(UI_DISTRICT_COUNTS_UNKNOWN));
}

TEST_F(UiDistrictCountsLifeTest, MisuseIsAFailedCheck) {
    UiDistrictCountsRequest(876, 2);
    // A language equal to the table size is already out of range. A pair without an entry fails
    // too, unlike a requested pair, which reads 0 until answered. Death checks run in a child
    // process, so the entry made above stays intact.
    EXPECT_DEATH(UiDistrictCountsGet(876, 2, UI_DISTRICT_LANGUAGES), "");
    EXPECT_DEATH(UiDistrictCountsGet(877, 2, 0), "");
    UiDistrictCountsCreate();
    EXPECT_DEATH(UiDistrictCountsCreate(), "");
    UiDistrictCountsDestroy();
}

}  // namespace
