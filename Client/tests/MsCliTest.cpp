// The mission module: the server kind of a map, the reconnect record, and against the local test
// peer on 127.0.0.1 the map instance messages, the travel between servers with its session events,
// the teardown and the refusals of bad server messages.
#include <array>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/tests/CliFileServerFrontEnd.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/AppIdentity.h"
#include "Os/Param.h"
#include "Os/Settings.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstColor.h"
#include "Text/ConstSkill.h"

namespace {

using clitest::Heard;

// The first map of the synthetic constant table with this type.
u32 MapOfType(u32 type) {
    // Gives the lowest id with the type. A type that the table lacks is reported without stopping
    // the test, since the fatal checks of the test library cannot be used in a function that
    // returns a value; the caller then goes on with map 0.
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if (ConstMissionGet(id)->mapType == type) return id;
    ADD_FAILURE() << "no map of type " << type;
    return 0;
}

// ---- Server kind ---------------------------------------------------------------------------------------
TEST(MsCliServerKind, EveryRowOfTheTableAndTheFirstMatchWins) {
    struct Case {
        u32 type, flag, kind;
    };
    // The flag is compared as a number, not as true or false: type 1 gives 5 with flag 0, 6 with
    // flag 1 and 17 with flag 2. 17 is the answer whenever no row fits.
    const Case cases[] = {
        {1, 0, 5},   {0, 0, 5},   {6, 0, 5},   {7, 0, 5},   {15, 0, 5},  {19, 0, 15}, {13, 0, 0},  {5, 0, 3},
        {8, 0, 3},   {9, 0, 3},   {10, 0, 3},  {11, 0, 3},  {4, 0, 2},   {12, 0, 7},  {20, 1, 16}, {16, 1, 6},
        {1, 1, 6},   {0, 1, 6},   {6, 1, 6},   {7, 1, 6},   {5, 1, 4},   {8, 1, 4},   {9, 1, 4},   {11, 1, 4},
        {2, 1, 1},   {14, 1, 1},  {18, 1, 1},  {3, 1, 10},  {12, 1, 8},
        // No row: the other flag, a type missing from the table, a flag other than 0 and 1.
        {13, 1, 17}, {2, 0, 17},  {4, 1, 17},  {10, 1, 17}, {17, 0, 17}, {17, 1, 17}, {21, 0, 17}, {1, 2, 17},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsCliServerKindForType(c.type, c.flag), c.kind) << "type " << c.type << " flag " << c.flag;
}

TEST(MsCliServerKind, MapsAreLookedUpByTheirTypeAndOutOfRangeIdsHaveNone) {
    // A map of type 2 with flag 1 must give the same kind as the row {2, 1, 1} above. The lookup
    // goes from map id to type to kind, and an id outside the table ends in 17 just like a missing
    // row.
    EXPECT_EQ(MsCliGetServerKind(MapOfType(2), 1), 1u);
    EXPECT_EQ(MsCliGetServerKind(MapOfType(2), 0), 17u);
    EXPECT_EQ(MsCliGetServerKind(MapOfType(4), 0), 2u);
    EXPECT_EQ(MsCliGetServerKind(877, 0), 17u);
    EXPECT_EQ(MsCliGetServerKind(0xFFFF, 1), 17u);
    EXPECT_EQ(MsCliTownFlag(MapOfType(2)), 1u);
    EXPECT_EQ(MsCliTownFlag(MapOfType(3)), 0u);
    EXPECT_EQ(MsCliTownFlag(877), 0u);
}

// ---- Reconnect record --------------------------------------------------------------------------------
MsCliConnectValues SampleConnect() {
    // Every field gets a different value and the address bytes count up from 0x40, so a field
    // written at the wrong offset, or an address shifted by one byte, cannot pass unnoticed.
    MsCliConnectValues v{};
    v.serverKind = 1;
    v.mapId = 2;
    v.townFlag = 1;
    for (u32 i = 0; i < 24; ++i) v.address[i] = u8(0x40 + i);
    v.replyValue = 0x99;
    v.guildValue = 0x1234;  // not part of the record
    v.requestFlag = 1;
    return v;
}
const u8 kCharacter[16] = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xCF};

TEST(MsCliReconnect, TheRecordIsLaidOutByteByByte) {
    // The fields follow each other without gaps: version 1, build 4, kind, map and town flag 12,
    // address 24, reply value and request flag 8, character 16, minutes 4, checksum 4, which is 73
    // bytes in all.
    u8 b[MS_RECONNECT_SIZE];
    MsCliReconnectBuild(SampleConnect(), kCharacter, 0xB1D0, 1000, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(LeRead32(b + 1), 0xB1D0u);
    EXPECT_EQ(LeRead32(b + 5), 1u);
    EXPECT_EQ(LeRead32(b + 9), 2u);
    EXPECT_EQ(LeRead32(b + 13), 1u);
    EXPECT_EQ(b[17], 0x40);
    EXPECT_EQ(b[40], 0x40 + 23);
    EXPECT_EQ(LeRead32(b + 41), 0x99u);
    EXPECT_EQ(LeRead32(b + 45), 1u);
    EXPECT_EQ(0, std::memcmp(b + 49, kCharacter, 16));
    EXPECT_EQ(LeRead32(b + 65), 1000u);
    // The CRC-32 of bytes 0..68 with the reflected polynomial, bit by bit.
    u32 crc = 0xFFFFFFFFu;
    // The 69 bytes covered are all those before the checksum itself. 0 - (crc & 1) is all ones
    // when the low bit is set and 0 otherwise, so the polynomial is mixed in only for a set bit.
    // Working it out here keeps the check apart from the library's own routine.
    for (u32 i = 0; i < 69; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    EXPECT_EQ(LeRead32(b + 69), ~crc);
}

TEST(MsCliReconnect, OnlyAnExactRecordOfThisBuildWithinTenMinutesIsValid) {
    // One byte more than a record, so that the case of 74 bytes reads inside the array.
    u8 b[MS_RECONNECT_SIZE + 1];
    MsCliReconnectBuild(SampleConnect(), kCharacter, 7, 5000, b);
    b[MS_RECONNECT_SIZE] = 0;
    struct Case {
        const char* what;
        u32 size, build, now;
        bool valid;
    };
    // The age in minutes must lie between 0 and 10, both included: written at 5000, the record
    // holds at 5010 and fails at 5011. A record from a later minute than now fails as well.
    const Case cases[] = {
        {"written this minute", 73, 7, 5000, true},
        {"ten minutes later", 73, 7, 5010, true},
        {"eleven minutes later", 73, 7, 5011, false},
        {"a minute in the future", 73, 7, 4999, false},
        {"another build", 73, 8, 5000, false},
        {"72 bytes", 72, 7, 5000, false},
        {"74 bytes", 74, 7, 5000, false},
        {"no bytes", 0, 7, 5000, false},
    };
    const u8 zeros[sizeof(MsCliReconnectRecord)] = {};
    for (const Case& c : cases) {
        MsCliReconnectRecord r;
        // The target is filled with 0xEE first, so the zeros found after a refusal must have been
        // written by the parse. A caller that ignores the result sees an empty record, never half
        // of a bad one.
        std::memset(&r, 0xEE, sizeof r);
        EXPECT_EQ(MsCliReconnectParse(b, c.size, c.build, c.now, &r), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(r.connect.mapId, 2u) << c.what;
            EXPECT_EQ(r.connect.replyValue, 0x99u) << c.what;
            EXPECT_EQ(r.minutes, 5000u) << c.what;
            EXPECT_EQ(0, std::memcmp(r.characterId, kCharacter, 16)) << c.what;
        } else {
            EXPECT_EQ(0, std::memcmp(&r, zeros, sizeof r)) << c.what;
        }
    }
    // Any one byte changed, the version byte included.
    for (u32 i = 0; i < MS_RECONNECT_SIZE; ++i) {
        u8 changed[MS_RECONNECT_SIZE];
        std::memcpy(changed, b, sizeof changed);
        // Flipping one bit must be enough wherever it lies. In bytes 0 to 68 it changes the data
        // under the checksum, in bytes 69 to 72 the stored checksum.
        changed[i] ^= 0x01;
        MsCliReconnectRecord r;
        EXPECT_FALSE(MsCliReconnectParse(changed, MS_RECONNECT_SIZE, 7, 5000, &r)) << "byte " << i;
    }
}

// ---- Party notice parts ------------------------------------------------------------------------------
// The own column and the team's colours; the team table itself comes with its own step.
TEST(MsCliPartyNotice, OwnColumnObservedTeamsAndTheirColours) {
    constexpr u32 G = 0xFF00FF00, R = 0xFFFF0000, W = 0xFFFFFFFF;
    constexpr u32 TEAM = 1;  // stands for the team's colour, or its colour's name
    // TEAM in arg or colour is a placeholder: the checks below replace it by the name or the
    // colour value of teamColour. In arg a plain number is a text id, and 0 means that the text
    // has no argument.
    struct Case {
        u32 kind;
        bool observing, own;
        u32 teamColour;
        u32 text, arg, colour, second;
        bool numbered;
    };
    // Colour 7 still has a name while 0, 8 and 255 have none. For kind 2 while observing, colour 7
    // gives its own name and colour, but colour 8 gives text 3 in green.
    const Case cases[] = {
        // Own, not observing: no argument, and only kinds 16 and 17 number a second text.
        {0, false, true, 2, 2628, 0, R, 0, false},      {1, false, true, 2, 2629, 0, R, 0, false},
        {2, false, true, 2, 2630, 0, G, 0, false},      {3, false, true, 2, 37712, 0, G, 0, false},
        {4, false, true, 2, 2636, 0, G, 0, false},      {5, false, true, 2, 2633, 0, G, 0, false},
        {6, false, true, 2, 2639, 0, R, 0, false},      {7, false, true, 2, 2641, 0, W, 0, false},
        {8, false, true, 2, 2642, 0, W, 0, false},      {9, false, true, 2, 2643, 0, G, 0, false},
        {10, false, true, 2, 28139, 0, G, 0, false},    {11, false, true, 2, 54746, 0, R, 0, false},
        {12, false, true, 2, 58608, 0, R, 0, false},    {14, false, true, 2, 2646, 0, W, 2653, false},
        {15, false, true, 2, 2647, 0, W, 0, false},     {16, false, true, 2, 2648, 0, G, 0, true},
        {17, false, true, 2, 2650, 0, G, 0, true},
        // Another team, not observing.
        {2, false, false, 2, 2631, 0, R, 0, false},     {4, false, false, 2, 2638, TEAM, R, 0, false},
        // Observing a team with a named colour: its colour and name.
        {2, true, false, 2, 2632, TEAM, TEAM, 0, false}, {4, true, false, 2, 2638, TEAM, TEAM, 0, false},
        {4, true, true, 2, 2636, 0, TEAM, 0, false},    {11, true, true, 2, 54747, TEAM, R, 0, false},
        {11, true, false, 2, 54747, TEAM, W, 0, false}, {12, true, true, 2, 58608, 0, R, 0, false},
        {16, true, true, 2, 2649, TEAM, TEAM, 0, false}, {7, true, true, 2, 2641, 0, W, 0, false},
        {2, true, false, 7, 2632, TEAM, TEAM, 0, false},
        // A colour outside the named ones counts as none: green, and text 3 as the argument.
        {2, true, false, 0, 2632, 3, G, 0, false},      {2, true, false, 8, 2632, 3, G, 0, false},
        {5, true, true, 255, 2635, 3, G, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " observing " << c.observing << " own " << c.own
                                        << " colour " << c.teamColour);
        MsCliNoticeParts p{};
        ASSERT_TRUE(MsCliPartyNoticeParts(c.kind, c.observing, c.own, true, c.teamColour, &p));
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.argText, c.arg == TEAM ? ConstColorGetName(c.teamColour) : c.arg);
        EXPECT_EQ(p.colour, c.colour == TEAM ? ConstColorGetRgbAlt(c.teamColour) : c.colour);
        EXPECT_EQ(p.secondText, c.second);
        EXPECT_EQ(p.numberedSecond, c.numbered);
    }
    MsCliNoticeParts p;
    // False means that there is nothing to show. That depends on the column as well as the kind:
    // kind 0 has a line for the own team but none while observing, and kind 16 has none for
    // another team unless observing.
    for (u32 kind : {13u, 18u, 255u}) EXPECT_FALSE(MsCliPartyNoticeParts(kind, false, true, true, 2, &p)) << kind;
    EXPECT_FALSE(MsCliPartyNoticeParts(0, true, true, true, 2, &p));
    EXPECT_FALSE(MsCliPartyNoticeParts(16, false, false, true, 2, &p));
}

// ---- Against the local peer ----------------------------------------------------------------------
std::vector<std::string> g_resets;

// Tells the recording base how many 32-bit words to copy from the payload of each message. The
// count has to match the payload: a travel result is 8 words, one for the result, six for the
// address of 24 bytes and one more. PAYLOAD_IS_VALUE marks a message whose payload is the number
// itself.
std::map<u32, u32> MissionPayloads() {
    return {
        {MS_UI_PATH_FLAGS, 0},        {MS_UI_MAP_DATA, 9},      {MS_UI_DISTRICT, clitest::PAYLOAD_IS_VALUE},
        {MS_UI_DISCONNECTED, 1},      {MS_UI_CONNECTING, 3},    {MS_UI_TRAVEL_RESULT, 8},
        {ITEM_UI_FILES_PRESENT, 1},
    };
}

// Runs the mission module against two local servers, one that answers server requests and one that
// plays the game server. The helpers read and change client state only through InTask, so a test
// never touches it from its own thread of control, and SetUp and TearDown put back the
// process-wide state that the tests alter.
class MsCliTest : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    // The peer's game server carries the mission tables; the item tables are mirrored for 352.
    void MirrorModule() override { clitest::MirrorTables(ItemCliSendTable, ItemCliRecvTable); }
    std::map<u32, u32> PayloadWords() override { return MissionPayloads(); }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        PrStartup();
        // Sets the text language to 3 and the second language to 2; the travel test expects this
        // very pair in the first 149.
        PrApplyNumber(10, 3, false);
        PrApplyNumber(11, 2, false);
        g_resets.clear();
        // The base registers the modules once per program, for whichever fixture comes first: the slots
    // this fixture's teardown reaches are registered before every test (again is harmless).
        AcctCliRegisterSlot();
        CharCliRegisterSlot();
        ParamSetFlag(PARAM_OLDAUTH, 1);  // no portal library
        GcResetForTest();
        GcAuthResetCachesForTest();
        ASSERT_TRUE(auth.Start());
        // The port and the full-session switch are set before the base set-up, so that they are in
        // place when it brings the client up.
        clitest::g_authPort = auth.Port();
        clitest::g_fullSession = true;
        clitest::CliFixture::SetUp();
        // The auth server hands out the game peer's port as the address to travel to; the travel
        // test compares the address in the result with it.
        auth.gamePort = server.Port();
        InTask([] {
            MsCliRegisterEvents();
            // The table of resets is shared by the whole program and RecordResets overwrites it,
            // so it is copied here and put back in TearDown.
            std::memcpy(saved, MsCliTeardownResets(), sizeof saved);
        });
        ASSERT_TRUE(RunUntil([] { return GcIsAuthConnected(); }));
    }

    void TearDown() override {
        InTask([this] {
            std::memcpy(MsCliTeardownResets(), saved, sizeof saved);
            // A test that unregistered the events itself sets eventsGone, so that it is not done a
            // second time.
            if (!eventsGone) MsCliUnregisterEvents();
        });
        // Puts the system clock back whatever the test did, so that a recorded clock does not
        // reach the next test.
        TimeUseSystemClock();
        clitest::CliFixture::TearDown();
        clitest::g_fullSession = false;
        GcResetForTest();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        auth.Stop();
        archive.Close();
    }

    // The teardown's resets become recorders of their names, in table order.
    static void RecordResets() {
        InTask([] {
            // The lambdas capture nothing, as they have to turn into plain function pointers; that
            // is why the names go into a global list. The real resets do not run in a test that
            // calls this.
            MsCliResetProc* t = MsCliTeardownResets();
            t[0] = [] { g_resets.push_back("acct"); };
            t[1] = [] { g_resets.push_back("cinematic"); };
            t[2] = [] { g_resets.push_back("chat"); };
            t[3] = [] { g_resets.push_back("party"); };
            t[4] = [] { g_resets.push_back("char"); };
            t[5] = [] { g_resets.push_back("item"); };
            t[6] = [] { g_resets.push_back("guild"); };
            t[7] = [] { g_resets.push_back("trade"); };
        });
    }
    static std::vector<std::string> AllResets() {
        return {"acct", "cinematic", "chat", "party", "char", "item", "guild", "trade"};
    }

    template <class F>
    static auto Ctx(F f) {
        // The result type is worked out from a call that is never made. The value is copied out
        // through a reference, so this relies on InTask being finished when it returns, and the
        // type must have a default value.
        decltype(f(static_cast<MsCliContext*>(nullptr))) out{};
        InTask([&] { out = f(MsCliGetContext()); });
        return out;
    }
    static u32 Travel() {
        return Ctx([](MsCliContext* c) { return c->travelFlags; });
    }
    static u32 Instance() {
        return Ctx([](MsCliContext* c) { return c->instanceFlags; });
    }

    // The order of the arguments is not the order of the slots: the message has the player number
    // first, then map, instance type, district, language and observer. The type here is the
    // instance type, 0 or 1 in these tests, not the map's type.
    void Enter408(u32 map, u32 type, u32 observer, u32 player = 3, u32 district = 2, u32 language = 1) {
        Deliver({408, player, map, type, district, language, observer});
    }

    // The last 149 the peer received: {text language, second language}.
    std::pair<u32, u32> Last149() {
        LocalPeerMessage m;
        // 99 is not a pair that any test expects, so a 149 that never came shows as a failed
        // comparison.
        if (!server.Last(149, &m)) return {99, 99};
        return {m.U32(0), m.U32(1)};
    }

    // The events of one type that reached the task, in order.
    static std::vector<u32> FirstWords(u32 type) {
        std::vector<u32> out;
        for (const SeenEvent& e : g_events)
            if (e.type == type && e.data.size() >= 4) out.push_back(LeRead32(e.data.data()));
        return out;
    }

    // Waits until the game connection is up after the mission's own connect.
    void WaitConnected(u32 count) {
        ASSERT_TRUE(RunUntil([count] { return CountEvents(GC_EVENT_GAME_CONNECTED) >= count; }, 10000, 50));
        ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() && MsgConnGetState(GcGetGameConnection()) == 2; }));
        answered = server.CountOf(10);
    }

    // Hands the module a group-30 event as the session layer posts it.
    template <class T>
    static void GiveEvent(u32 type, const T& data) {
        // The record is a header of three words, the type, a zero and the size of the data, with
        // the data behind it. Because the size follows the argument, a test can hand over data too
        // short for its event. It calls the handler directly and so has to be used inside InTask.
        u8 record[12 + sizeof data];
        LeWrite32(record, type);
        LeWrite32(record + 4, 0);
        LeWrite32(record + 8, sizeof data);
        std::memcpy(record + 12, &data, sizeof data);
        MsCliOnGameEvent(nullptr, record);
    }

    // Asks only whether the entry exists. A record that is too old or damaged still counts as
    // present; ReadRecord tells whether it is valid.
    bool RecordPresent() {
        bool present = false;
        InTask([&] { present = FileIdStreamExists(nullptr, MS_RECONNECT_FILE_ID, 0); });
        return present;
    }
    static MsCliReconnectRecord ReadRecord(bool* valid) {
        MsCliReconnectRecord r{};
        InTask([&] { *valid = MsCliReconnectRead(&r); });
        return r;
    }
    static void WriteEntry(const u8* bytes, u32 size) {
        InTask([&] {
            // The old entry goes first, so that the new one has exactly the size asked for and no
            // tail of a longer one. The size tests depend on that.
            FileDeleteId(nullptr, MS_RECONNECT_FILE_ID);
            u32 error = 0;
            HFile f = FileOpenId(MS_RECONNECT_FILE_ID, FILE_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes, size);
            HandleClose(f);
        });
    }

    GcTestArchive archive{"mscli"};
    LocalAuthServer auth;
    // Static, because the lambda in SetUp that fills it captures nothing and so has no fixture
    // object to reach it through.
    static inline MsCliResetProc saved[MS_TEARDOWN_RESETS];
    bool eventsGone = false;
    const u32 town = MapOfType(2);
    const u32 combat = MapOfType(1);
};

TEST_F(MsCliTest, BeforeTheFirstMapNothingIsKnown) {
    struct Seen {
        u32 map, last, type, language, flags, mapType, region, travel, instance;
        i32 district;
        bool deck, chat, connecting;
    };
    const Seen s = Ctx([](MsCliContext*) {
        // The two zeros only fill the travel and instance fields; those flags are read by their
        // own helpers at the end of the test.
        return Seen{MsCliGetMapId(),    MsCliGetLastMapId(), MsCliGetInstanceType(), MsCliGetDistrictLanguage(),
                    MsCliGetMapFlags(), MsCliGetMapType(),   MsCliGetMapRegion(),    0,
                    0,                  MsCliGetDistrictNumber(), MsCliIsDeckMap(), MsCliTestChatRule(),
                    MsCliIsConnecting()};
    });
    // Before the first 408 the values say that there is none: map 877 lies outside the table,
    // instance type 2 is neither of the 0 and 1 that the tests send, and district -1 cannot be
    // mistaken for a first district.
    EXPECT_EQ(s.map, 877u);
    EXPECT_EQ(s.last, 877u);
    EXPECT_EQ(s.type, 2u);
    EXPECT_EQ(s.district, -1);
    EXPECT_EQ(s.language, 18u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.mapType, 0u);
    EXPECT_EQ(s.region, 0u);
    EXPECT_FALSE(s.deck);
    EXPECT_FALSE(s.connecting);
    EXPECT_EQ(Instance(), 0u);
    EXPECT_EQ(Travel(), 0u);
}

TEST_F(MsCliTest, TheObserverBitSurvivesLaterMapsUntilTheInstanceReset) {
    Connect();
    Enter408(combat, 1, 0, 4, 7, 5);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->lastMapId; }), combat);
    // The observer flag of this 408 changes two things: the instance bit is set, and the last map
    // stays at the earlier one although the current map moves on.
    Enter408(town, 0, 1);
    EXPECT_EQ(Instance() & MS_INSTANCE_OBSERVER, MS_INSTANCE_OBSERVER);
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetMapId(); }), town);
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetLastMapId(); }), combat);  // kept while observing
    Enter408(combat, 1, 0, 9, 11, 4);
    // A later 408 with observer 0 does not clear the bit. A test that needs the player's view
    // after an observed map has to reset the instance first.
    EXPECT_EQ(Instance() & MS_INSTANCE_OBSERVER, MS_INSTANCE_OBSERVER);
    struct Seen {
        u32 player, type, language;
        i32 district;
    };
    const Seen s = Ctx([](MsCliContext*) {
        return Seen{MsCliGetPlayerNumber(), MsCliGetInstanceType(), MsCliGetDistrictLanguage(),
                    MsCliGetDistrictNumber()};
    });
    EXPECT_EQ(s.player, 9u);
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.district, 11);
    EXPECT_EQ(s.language, 4u);
    InTask([] { MsCliResetInstance(MsCliGetContext()); });
    EXPECT_EQ(Instance(), 0u);
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetLastMapId(); }), combat);  // survives the reset
}

TEST_F(MsCliTest, FlagsMessageSetsOnlyTheToolAndDebugBitsAndReportsStalePathData) {
    Connect();
    Enter408(town, 0, 1);  // bit 4
    // Set by hand so that two bits unrelated to message 369 are on, and the cases can show that it
    // leaves them alone.
    InTask([] { MsCliGetContext()->instanceFlags |= MS_INSTANCE_IN_GAME; });
    struct Case {
        u32 bits, expected;
    };
    const u32 kept = MS_INSTANCE_IN_GAME | MS_INSTANCE_OBSERVER;
    // Each message replaces both bits and does not add to them. After 0x6 has set tools and debug,
    // 0xF9, which has every bit but these two, clears them and leaves nothing of its own behind.
    const Case cases[] = {
        {0x2, kept | MS_INSTANCE_TOOLS},
        {0x6, kept | MS_INSTANCE_TOOLS | MS_INSTANCE_DEBUG},
        {0xF9, kept},  // neither bit 1 nor bit 2
        {0x4, kept | MS_INSTANCE_DEBUG},
        {0x0, kept},
    };
    for (const Case& c : cases) {
        Deliver({369, c.bits});
        EXPECT_EQ(Instance(), c.expected) << c.bits;
    }
    EXPECT_EQ(HeardOf(MS_UI_PATH_FLAGS).size(), std::size(cases));
    EXPECT_EQ(Ctx([](MsCliContext*) { return AgGetContext()->suppressSync; }), 0u);

    LogWatch log;
    InTask([&] {
        // The map is installed under the id that the client is on. Its path data then claim to be
        // out of date, which must give one log line and turn suppressSync on.
        MapRecord* map = MapTestInstallDefault();
        MapSetId(town);
        // The loaded map's path data say they are out of date.
        static_cast<PathComponent*>(map->path)->set->outOfDate = 1;
    });
    Deliver({369, 0x2});
    EXPECT_EQ(log.Count(u"Client pathing data out of sync with server.  You may observe your character 'warping' "
                        u"during movement."),
              1u);
    EXPECT_EQ(Ctx([](MsCliContext*) { return AgGetContext()->suppressSync; }), 1u);
    // The notice goes out for stale data as well, with no payload, so a listener has to read the
    // flags itself.
    EXPECT_EQ(HeardOf(MS_UI_PATH_FLAGS).size(), std::size(cases) + 1);
    EXPECT_TRUE(HeardOf(MS_UI_PATH_FLAGS).back().null);
}

TEST_F(MsCliTest, BadMapIdsAndTerritoriesAreRefusedWithNothingApplied) {
    struct Case {
        const char* what;
        std::vector<uptr> slots;
    };
    u8 address[24] = {};
    // Each case has one bad value among good ones. 0xFC is the signed byte -4, one below the -3
    // that the travel test sends and gets accepted. The second 418 names a good map, so it shows
    // that a bad file id also keeps the map from being stored.
    const Case cases[] = {
        {"408 map 877", {408, 1, 877, 0, 1, 1, 0}},
        {"418 map 900", {418, 1, 900, 0, 1, 1, 0, 5, 0, 0, 0, 0, 0, uptr(u"Someone")}},
        {"400 map 877", {400, 877}},
        {"419 map 877", {419, uptr(address), 1, 0, 877, 1, 5}},
        {"419 territory 7", {419, uptr(address), 1, 7, 2, 1, 5}},
        {"419 territory -4", {419, uptr(address), 1, 0xFC, 2, 1, 5}},
        {"404 file id 0xFFFFFFFF", {404, 0xFFFFFFFF, 0, 0, 0, 0, 0}},
        {"418 file id 0xFFFFFFFF", {418, 1, town, 0, 1, 1, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, uptr(u"Someone")}},
    };
    // A good 419 stores its territory at once, so the value from before the loop shows whether a
    // refused one did the same.
    const i32 territory = Ctx([](MsCliContext*) { return GcGetTerritory(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        // Every round starts on the combat map, because the last map is the trace that outlives
        // the teardown: it would change if a refused message had been applied.
        Enter408(combat, 1, 0);
        const u32 before = CountEvents(GC_EVENT_GAME_CONNECTED);
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        // The refusal closes the connection and the teardown resets the instance; what survives it
        // shows that nothing of the refused message was applied.
        EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetLastMapId(); }), combat);
        EXPECT_EQ(Ctx([](MsCliContext*) { return GcGetTerritory(); }), territory);
        EXPECT_EQ(auth.CountOf(41), 0u);
        EXPECT_TRUE(HeardOf(MS_UI_CONNECTING).empty());
        EXPECT_TRUE(HeardOf(MS_UI_MAP_DATA).empty());
        EXPECT_EQ(server.CountOf(148), 0u);
        EXPECT_EQ(CountEvents(GC_EVENT_GAME_CONNECTED), before);
        RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) > 0; }, 500);
    }
}

TEST_F(MsCliTest, ARedirectToAMapWithoutAServerKindIsLoggedAndRefused) {
    Connect();
    LogWatch log;
    // With flag 0 a map of type 3 finds no row and gets kind 17, so there is no server to ask for.
    // The expected log line writes the id as one digit, which holds for ids below 10.
    const u32 map = MapOfType(3);  // not a town, and type 3 has no flag-0 row
    DeliverRefused({400, map});
    EXPECT_EQ(log.Count(u"OnErrorRedirect: ms" + std::u16string(1, char16_t(u'0' + map)) + u" mp0"), 1u);
    EXPECT_EQ(Travel() & MS_TRAVEL_REQUESTING, 0u);
    EXPECT_EQ(auth.CountOf(41), 0u);
}

TEST_F(MsCliTest, ArrivalPositionAndDistrictAreBroadcast) {
    Connect();
    Enter408(town, 0, 0);
    Deliver({404, 0x10203, 0x3F800000, 0xC0000000, 0x1234, 0x56, 0x7});
    // An arrival with file id 0 is accepted and still answered with a 148, but the broadcast has
    // two zero words where the name would be.
    Deliver({404, 0, 0, 0, 1, 2, 3});
    LocalPeerMessage m148;
    ASSERT_EQ(server.CountOf(148), 2u);
    ASSERT_TRUE(server.Last(148, &m148));
    EXPECT_EQ(m148.Bytes(0), std::vector<u8>(16, 0));
    const std::vector<Heard> maps = HeardOf(MS_UI_MAP_DATA);
    ASSERT_EQ(maps.size(), 2u);
    char16_t name[4] = {};
    FileIdToName(0x10203, name);
    // A file name is four 16-bit characters, 8 bytes, and so fills the first two words of the
    // payload. After it come the map, the fourth value of the message and only then the two
    // position words: 0x3F800000 is 1.0 and 0xC0000000 is -2.0 as floats.
    u32 nameWords[2];
    std::memcpy(nameWords, name, 8);
    EXPECT_EQ(maps[0].words, (std::vector<u32>{nameWords[0], nameWords[1], town, 0x1234, 0x3F800000, 0xC0000000, 0,
                                                0x56, 0x7}));
    EXPECT_EQ(maps[1].words, (std::vector<u32>{0, 0, town, 1, 0, 0, 0, 2, 3}));  // file id 0: no name

    // 418 stores the map first, then reports it with the character's name.
    Deliver({418, 6, combat, 1, 4, 2, 0, 0x10203, 0, 0, 0, 1, 0, uptr(u"Mira Stone")});
    // The town was entered before, so finding the combat map here shows that the 418 stored its
    // own map before the broadcast was built.
    EXPECT_EQ(HeardOf(MS_UI_MAP_DATA).back().words[2], combat);
    EXPECT_EQ(Ctx([](MsCliContext*) { return std::u16string(MsCliGetCharacterName()); }), u"Mira Stone");
    EXPECT_EQ(server.CountOf(148), 2u);

    Deliver({430, 0xDEAD});
    EXPECT_EQ(HeardOf(MS_UI_DISTRICT), (std::vector<Heard>{{MS_UI_DISTRICT, false, {0xDEAD}}}));
    // 0xDEAD comes back as 57005 and not as -8531: the 16-bit district is widened without a sign.
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetDistrictNumber(); }), i32(0xDEAD));
}

TEST_F(MsCliTest, AnArrivalNamesItsMapFileUpToTheLastIdThatHasAName) {
    // 65280 x 65280 = 4261478400, which still fits into 32 bits. It is the highest file id with a
    // name; one more is refused, with neither a broadcast nor a 148.
    constexpr u32 last = 65280u * 65280u;
    Connect();
    Enter408(town, 0, 0);
    Deliver({404, last, 0, 0, 0, 0, 0});
    char16_t name[4] = {};
    FileIdToName(last, name);
    u32 nameWords[2];
    std::memcpy(nameWords, name, 8);
    const std::vector<Heard> maps = HeardOf(MS_UI_MAP_DATA);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].words[0], nameWords[0]);
    EXPECT_EQ(maps[0].words[1], nameWords[1]);
    DeliverRefused({404, last + 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(HeardOf(MS_UI_MAP_DATA).size(), 1u);
    EXPECT_EQ(server.CountOf(148), 1u);
}

TEST_F(MsCliTest, SummaryMessageTurnsOnFileNoticesThroughTheDownloadFrontEnd) {
    Connect();
    Deliver({425, 0x5150});
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetSummaryValue(); }), 0x5150u);
    // The file id comes with its top bit set; the download list below has 0x111, without that bit.
    // The first value, 11, is the item, and the notice names the item, not the file.
    Deliver({352, 11, 0x80000111, 1, 7, 0x1234, 0, 0, 0, 50});
    ASSERT_EQ(clitest::g_files.size(), 1u);
    EXPECT_EQ(clitest::g_files[0].ids, std::vector<u32>{0x111});
    EXPECT_TRUE(HeardOf(ITEM_UI_FILES_PRESENT).empty());
    clitest::g_fcStatus = FC_STATUS_DONE;
    // The byte count is of no interest. The call is made because asking for it lets the front end
    // look at the new status, and the notice follows from that.
    InTask([] {
        u32 bytes;
        DnGetBytesReceived(&bytes);
    });
    EXPECT_EQ(HeardOf(ITEM_UI_FILES_PRESENT), (std::vector<Heard>{{ITEM_UI_FILES_PRESENT, false, {11}}}));
}

TEST_F(MsCliTest, TheChatRuleFollowsTheMapTypeTheInstanceAndTheTerritory) {
    // A combat map with flag 0x40000 and a type other than 4 and 6, and one without the flag.
    u32 flagged = MS_MAP_COUNT, plain = MS_MAP_COUNT;
    for (u32 id = 0; id < MS_MAP_COUNT; ++id) {
        const ConstMission* row = ConstMissionGet(id);
        if (row->mapType == 4 || row->mapType == 6) continue;
        if ((row->flags & 0x40000) && flagged == MS_MAP_COUNT) flagged = id;
        if (!(row->flags & 0x40000) && plain == MS_MAP_COUNT) plain = id;
    }
    ASSERT_LT(plain, MS_MAP_COUNT);
    struct Case {
        u32 map, instanceType;
        bool rule;
    };
    // Type 4 passes in either instance type, type 6 only with instance type 1, and so does a
    // flagged map of another type. The plain map never passes.
    std::vector<Case> cases = {
        {MapOfType(4), 0, true}, {MapOfType(6), 1, true}, {MapOfType(6), 0, false},
        {plain, 1, false},       {plain, 0, false},
    };
    if (flagged < MS_MAP_COUNT) {
        cases.push_back({flagged, 1, true});
        cases.push_back({flagged, 0, false});
    }
    Connect();
    // With territory 2 only the map and the instance type decide. The last case is false whichever
    // list was built, so the true answer after the change to -2 can come from the territory alone.
    InTask([] { GcSetTerritory(2); });
    for (const Case& c : cases) {
        Enter408(c.map, c.instanceType, 0);
        EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliTestChatRule(); }), c.rule) << c.map << " " << c.instanceType;
        EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetMapType(); }), ConstMissionGet(c.map)->mapType);
    }
    InTask([] { GcSetTerritory(-2); });
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliTestChatRule(); }));
}

TEST_F(MsCliTest, TeardownRunsOnlyInGameAndResetsTheModulesInOrder) {
    RecordResets();
    // Without the in-game bit the teardown does nothing. The same bit makes the repeated call
    // further down harmless: the first teardown clears it, so the count stays at 8.
    InTask([] { MsCliTeardown(); });
    EXPECT_TRUE(g_resets.empty());
    InTask([] {
        MsCliContext* c = MsCliGetContext();
        c->instanceFlags = MS_INSTANCE_IN_GAME | MS_INSTANCE_OBSERVER | MS_INSTANCE_TOOLS;
        c->mapId = 2;
        c->lastMapId = 2;
        c->travelFlags = MS_TRAVEL_BUILD_EDIT | MS_TRAVEL_MAP_ENTERED;
        c->noticeNumber = 5;
        MsCliSetLoginName(u"login");
        MsCliSetCharacterName(u"name");
        MsCliTeardown();
    });
    EXPECT_EQ(g_resets, AllResets());
    EXPECT_EQ(Instance(), 0u);
    EXPECT_EQ(Travel(), 0u);
    // The teardown is not a full wipe. The map, both flag words and the character's name go, while
    // the last map, the notice number and the login name stay for the next connect.
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetMapId(); }), 877u);
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetLastMapId(); }), 2u);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->noticeNumber; }), 5u);
    EXPECT_EQ(Ctx([](MsCliContext*) { return std::u16string(MsCliGetLoginName()); }), u"login");
    EXPECT_EQ(Ctx([](MsCliContext*) { return std::u16string(MsCliGetCharacterName()); }), u"");
    InTask([] { MsCliTeardown(); });
    EXPECT_EQ(g_resets.size(), 8u);

    // A connect that succeeds while the old state is still live tears it down first.
    LogWatch log;
    // The debug bit marks the stale state. Afterwards only the in-game bit is left, so the old
    // flags were torn down before the new connection set its own: 8 more resets make 16.
    InTask([] {
        MsCliGetContext()->instanceFlags = MS_INSTANCE_IN_GAME | MS_INSTANCE_DEBUG;
        GiveEvent(GC_EVENT_GAME_CONNECTED, GcGameConnectedRecord{});
    });
    EXPECT_EQ(g_resets.size(), 16u);
    EXPECT_EQ(Instance(), MS_INSTANCE_IN_GAME);
    EXPECT_EQ(log.Count(u"connected while still in game"), 1u);
    // A failed connect leaves the state alone; an event too short for its record is ignored.
    InTask([] {
        // The failed connect is reported with its result 5, and nothing is reset. The three events
        // after it are smaller than their records: the 2 bytes with reason 7 would otherwise
        // appear as a disconnect.
        GcGameConnectedRecord failed{};
        failed.result = 5;
        GiveEvent(GC_EVENT_GAME_CONNECTED, failed);
        GiveEvent(GC_EVENT_GAME_CONNECTED, u32(0));
        GiveEvent(GC_EVENT_MISSION_SERVER, u32(0));
        GiveEvent(GC_NOTICE_GAME_CLOSED, u16(7));
    });
    EXPECT_EQ(g_resets.size(), 16u);
    EXPECT_EQ(Instance(), MS_INSTANCE_IN_GAME);
    EXPECT_EQ(HeardOf(MS_UI_TRAVEL_RESULT).back().words[0], 5u);
    EXPECT_TRUE(HeardOf(MS_UI_DISCONNECTED).empty());
}

TEST_F(MsCliTest, LeavingTheGameFrameStopsTheReconnectTimerAndDeletesTheRecord) {
    Connect();
    // The sample values have the town flag set, which the 397 needs to write a record at all; for
    // a map that is not a town it would delete one.
    InTask([] { MsCliGetContext()->connect = SampleConnect(); });
    Deliver({397});
    EXPECT_TRUE(RecordPresent());
    InTask([] { MsCliUnregisterEvents(); });
    // Tells TearDown that the events are already unregistered.
    eventsGone = true;
    EXPECT_FALSE(RecordPresent());
    EXPECT_EQ(Travel(), 0u);
    // The timer went with the travel bit that said it runs.
    RunTask(60000);
    RunTask(60000);
    EXPECT_FALSE(RecordPresent());
}

// The whole road: mission-server request, connect, map entry and arrival, the outpost's reconnect
// record, the lost connection, the reconnect and a move by the server.
TEST_F(MsCliTest, TravelToATownAndBackAfterALostConnection) {
    RecordResets();
    const u8 id[16] = {0xC0, 0xC1};
    InTask([&] {
        // The reconnect record is checked against this character id later in the test, so it is
        // set before anything is written.
        MsCliSetCharacterId(id);
        MsCliSetCharacterName(u"Aster Vale");
        MsCliRequestServer(MsCliGetServerKind(town, 1), town, -3, 0, -1);
    });
    EXPECT_EQ(Travel() & MS_TRAVEL_REQUESTING, MS_TRAVEL_REQUESTING);
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliIsConnecting(); }));
    WaitConnected(1);
    LocalPeerMessage c41;
    ASSERT_TRUE(auth.Last(41, &c41));
    EXPECT_EQ(c41.U32(1), 1u);     // server kind
    EXPECT_EQ(c41.U32(2), town);   // map
    EXPECT_EQ(c41.U32(5), 0xFFFFFFFFu);  // language -1
    EXPECT_EQ(HeardOf(MS_UI_CONNECTING), (std::vector<Heard>{{MS_UI_CONNECTING, false, {town, 0, 1}}}));
    u8 address[24];
    LocalPeerLoopbackAddress(server.Port(), address);
    std::vector<u32> ok(8, 0);
    // The first word is the result, 0 for success, words 1 to 6 are the 24 address bytes and the
    // last one stays 0.
    std::memcpy(&ok[1], address, 24);
    EXPECT_EQ(HeardOf(MS_UI_TRAVEL_RESULT), (std::vector<Heard>{{MS_UI_TRAVEL_RESULT, false, ok}}));
    EXPECT_EQ(Instance(), MS_INSTANCE_IN_GAME);
    EXPECT_EQ(Travel(), MS_TRAVEL_CONNECT_DONE);
    // Being connected is not enough for the languages to be sent; the 149 goes out with each entry
    // into a map.
    EXPECT_EQ(server.CountOf(149), 0u);

    // Entering the map sends the languages; every later entry sends them again.
    Enter408(town, 0, 0);
    EXPECT_EQ(server.CountOf(149), 1u);
    EXPECT_EQ(Last149(), (std::pair<u32, u32>{3, 2}));
    // A language that is not allowed is sent as 0, and each of the two is judged on its own: in
    // the third entry 17 becomes 0 while the second language 5 goes through.
    PrApplyNumber(10, 7, false);   // not allowed as the text language
    PrApplyNumber(11, 8, false);   // not allowed as the second language
    Enter408(town, 0, 0);
    EXPECT_EQ(Last149(), (std::pair<u32, u32>{0, 0}));
    PrApplyNumber(10, 17, false);  // beyond 10
    PrApplyNumber(11, 5, false);
    Enter408(town, 0, 0);
    EXPECT_EQ(server.CountOf(149), 3u);
    EXPECT_EQ(Last149(), (std::pair<u32, u32>{0, 5}));

    // In a town the record is written, and written again by the timer.
    Deliver({397});
    EXPECT_EQ(Travel() & MS_TRAVEL_RECONNECT_TIMER, MS_TRAVEL_RECONNECT_TIMER);
    bool valid = false;
    MsCliReconnectRecord r = ReadRecord(&valid);
    ASSERT_TRUE(valid);
    EXPECT_EQ(r.connect.mapId, town);
    EXPECT_EQ(r.connect.serverKind, 1u);
    EXPECT_EQ(r.connect.townFlag, 1u);
    EXPECT_EQ(r.connect.replyValue, 0x99u);
    EXPECT_EQ(0, std::memcmp(r.connect.address, address, 24));
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliReconnectRecordMatches(); }));
    // The record is taken away by hand, so finding it again after a minute shows that the timer
    // wrote it and not the 397.
    InTask([] { MsCliDeleteReconnectRecord(); });
    EXPECT_FALSE(RecordPresent());
    RunTask(60000);
    EXPECT_TRUE(RecordPresent());

    // The server drops the connection: the record stays for the reconnect.
    server.Close();
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) == 1; }));
    // Reason 7 is a close that the client did not ask for. It tears down the whole state but
    // leaves the record, which is what the resume below lives on.
    EXPECT_EQ(HeardOf(MS_UI_DISCONNECTED), (std::vector<Heard>{{MS_UI_DISCONNECTED, false, {7}}}));
    EXPECT_EQ(g_resets, AllResets());
    EXPECT_EQ(Instance(), 0u);
    EXPECT_EQ(Travel(), 0u);
    ReadRecord(&valid);
    EXPECT_TRUE(valid);

    u32 resumed = 0;
    InTask([&] {
        // The values of the last connect are wiped, so the address and map used from here on must
        // come from the record.
        MsCliGetContext()->connect = MsCliConnectValues{};
        resumed = MsCliResumeFromReconnectRecord();
    });
    EXPECT_EQ(resumed, 1u);
    // The third word is 0 for a resume; both the request above and the server's move below give 1
    // there.
    EXPECT_EQ(HeardOf(MS_UI_CONNECTING).back().words, (std::vector<u32>{town, 0, 0}));
    WaitConnected(2);
    EXPECT_EQ(server.ConnectionCount(), 2u);
    EXPECT_EQ(Instance(), MS_INSTANCE_IN_GAME);
    u8 kept[24];
    InTask([&] { MsCliGetServerAddress(kept); });
    EXPECT_EQ(0, std::memcmp(kept, address, 24));

    // The server moves the client: the old connection leaves and closes before the new one is up.
    Enter408(town, 0, 0);
    const u32 sent149 = server.CountOf(149);
    // The slots are address, server kind 6, territory as a signed byte (0xFD is -3), map and,
    // last, the reply value. Kind 6 is what the table gives for a map of type 1 with flag 1.
    Deliver({419, uptr(address), 6, 0xFD, combat, 0, 0x77});
    EXPECT_EQ(HeardOf(MS_UI_CONNECTING).back().words, (std::vector<u32>{combat, 0, 1}));
    ASSERT_TRUE(server.WaitForMessage(8, 1, 5000, [] { RunTask(1); }));
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 3; }, 10000, 200));
    // Two closes in order: 7 when the peer dropped the connection, and 1 when the client closed it
    // to follow the move.
    EXPECT_EQ(FirstWords(GC_NOTICE_GAME_CLOSED), (std::vector<u32>{7, 1}));
    WaitConnected(3);
    EXPECT_EQ(server.ConnectionCount(), 3u);
    EXPECT_FALSE(RecordPresent());  // a close the client asked for leaves no record
    Enter408(combat, 1, 0);
    EXPECT_EQ(server.CountOf(149), sent149 + 1);
    EXPECT_EQ(Ctx([](MsCliContext*) { return MsCliGetMapId(); }), combat);
}

TEST_F(MsCliTest, AMapNotAvailableFallsBackOnceToTheDefaultServer) {
    // Both requests are set to fail with result 20: the 37 for the target, and the 41 that the
    // client sends by itself as a fallback.
    auth.FailNext(37, 20);
    auth.FailNext(41, 20);
    UiTravelRequest request{};
    request.target[0] = 0x7A;
    InTask([&] { MsCliRequestServerForTarget(2, &request); });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_MISSION_SERVER) == 2; }));
    RunTask();
    LocalPeerMessage c37, c41;
    ASSERT_TRUE(auth.Last(37, &c37));
    EXPECT_EQ(c37.U32(1), 2u);
    ASSERT_TRUE(auth.Last(41, &c41));
    EXPECT_EQ(c41.U32(1), 1u);  // the default mission server
    EXPECT_EQ(c41.U32(2), 0u);
    EXPECT_EQ(c41.U32(3), 0u);
    EXPECT_EQ(c41.U32(5), 0xFFFFFFFFu);
    // Two requests failed but only one result is shown. The first failure is swallowed because it
    // starts the fallback; the second is reported, as there is nothing further to try.
    const std::vector<Heard> results = HeardOf(MS_UI_TRAVEL_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].words[0], 20u);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->pending.kind; }), u32(MS_REQUEST_MAP));
    EXPECT_EQ(Travel() & MS_TRAVEL_REQUESTING, 0u);

    // A default-server request does not fall back.
    auth.FailNext(41, 20);
    InTask([] { MsCliRequestDefaultServer(1); });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_MISSION_SERVER) == 3; }));
    RunTask();
    EXPECT_EQ(HeardOf(MS_UI_TRAVEL_RESULT).size(), 2u);
    // One 41 from the fallback and one from this request: had it fallen back as well, there would
    // be a third.
    EXPECT_EQ(auth.CountOf(41), 2u);
}

TEST_F(MsCliTest, MovesDuringAConnectWaitForItAndOnlyTheLastIsKept) {
    Connect();
    u8 first[24], second[24];
    // The first address has port 1 and the second the peer's real port, so the connection at the
    // end can only come about if the later move was kept.
    LocalPeerLoopbackAddress(1, first);
    LocalPeerLoopbackAddress(server.Port(), second);
    // A connect is in flight from the client's point of view.
    InTask([] { MsCliGetContext()->travelFlags |= MS_TRAVEL_CONNECTING; });
    Deliver({419, uptr(first), 5, 0xFE, combat, 0, 1});
    Deliver({419, uptr(second), 1, 3, town, 1, 2});
    EXPECT_EQ(Travel() & MS_TRAVEL_DEFERRED_MOVE, MS_TRAVEL_DEFERRED_MOVE);
    EXPECT_TRUE(HeardOf(MS_UI_CONNECTING).empty());
    // The connect waits but the territory does not: it already has the value of the second move,
    // 3, before anything is connected.
    EXPECT_EQ(Ctx([](MsCliContext*) { return GcGetTerritory(); }), 3);

    // Event 30 arrives: the deferred move connects with announce 1.
    InTask([] {
        // The flags are cleared so that the event does not find an old state in game and tear it
        // down first.
        MsCliGetContext()->instanceFlags = 0;
        GiveEvent(GC_EVENT_GAME_CONNECTED, GcGameConnectedRecord{});
    });
    EXPECT_EQ(HeardOf(MS_UI_CONNECTING), (std::vector<Heard>{{MS_UI_CONNECTING, false, {town, 0, 1}}}));
    const MsCliConnectValues v = Ctx([](MsCliContext* c) { return c->connect; });
    EXPECT_EQ(v.serverKind, 1u);
    EXPECT_EQ(v.replyValue, 2u);
    EXPECT_EQ(v.requestFlag, 0u);
    EXPECT_EQ(0, std::memcmp(v.address, second, 24));
    // The deferred bit is used up, and the connecting bit is on again, now for the connection that
    // the move has started.
    EXPECT_EQ(Travel() & (MS_TRAVEL_DEFERRED_MOVE | MS_TRAVEL_CONNECTING), u32(MS_TRAVEL_CONNECTING));
    WaitConnected(2);
    EXPECT_EQ(server.ConnectionCount(), 2u);
}

TEST_F(MsCliTest, CancellingTwiceCancelsTheMissionRequestOnce) {
    // Without an answer the request stays open, so there is something to cancel.
    auth.answerRequests = false;
    InTask([&] { MsCliRequestServer(1, town, -3, 0, -1); });
    ASSERT_TRUE(RunUntil([&] { return auth.CountOf(41) == 1; }));
    InTask([] {
        MsCliCancelRequests();
        MsCliCancelRequests();
    });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_MISSION_SERVER) == 1; }));
    RunTask();
    // Two cancels give a single event. A further cancel with no request open, at the end of the
    // test, adds none.
    EXPECT_EQ(FirstWords(GC_EVENT_MISSION_SERVER), std::vector<u32>{GC_RESULT_CANCELLED});
    EXPECT_EQ(Travel() & (MS_TRAVEL_REQUESTING | MS_TRAVEL_REQUEST_CANCELLED), 0u);
    EXPECT_TRUE(HeardOf(MS_UI_TRAVEL_RESULT).empty());  // result 1 is not reported
    InTask([] { MsCliCancelRequests(); });
    RunTask();
    EXPECT_EQ(CountEvents(GC_EVENT_MISSION_SERVER), 1u);
}

TEST_F(MsCliTest, ARecordForANonTownMapIsDeletedAtEveryTickAndAClientCloseDeletesIt) {
    Connect();
    InTask([] { MsCliGetContext()->instanceFlags |= MS_INSTANCE_IN_GAME; });
    Deliver({397});  // the last connect was not to a town
    EXPECT_FALSE(RecordPresent());
    u8 bytes[MS_RECONNECT_SIZE];
    // Written by hand, since the client itself writes no record for this connect. That the timer
    // runs on a map that is not a town shows in the record being gone a minute later, and again
    // after the second one.
    MsCliReconnectBuild(SampleConnect(), kCharacter, AppGetBuildId(), 0, bytes);
    WriteEntry(bytes, sizeof bytes);
    EXPECT_TRUE(RecordPresent());
    RunTask(60000);
    EXPECT_FALSE(RecordPresent());
    WriteEntry(bytes, sizeof bytes);
    RunTask(60000);
    EXPECT_FALSE(RecordPresent());

    // A town connect with the timer running, then the client closes: reason 1 deletes the record.
    InTask([] {
        // The town values are put in place and the record is written directly, so the deletion
        // that follows can only come from the close with reason 1.
        MsCliGetContext()->connect = SampleConnect();
        MsCliReconnectWrite();
    });
    EXPECT_TRUE(RecordPresent());
    InTask([] { MsCliCancelConnect(); });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) == 1; }, 10000, 200));
    EXPECT_EQ(FirstWords(GC_NOTICE_GAME_CLOSED), std::vector<u32>{1});
    EXPECT_FALSE(RecordPresent());
    EXPECT_EQ(Travel() & MS_TRAVEL_RECONNECT_TIMER, 0u);
    // The timer has to be gone too: with town values still in place, its next tick would write the
    // record again.
    RunTask(60000);
    EXPECT_FALSE(RecordPresent());
}

TEST_F(MsCliTest, TheRecordIsReadBackByTheRecordedClock) {
    // The task's recorded clock runs from the task's start; it only moves when the test moves it.
    u32 m0 = 0;
    InTask([&] {
        // With the recorded clock the age of the record depends only on what the test adds, so the
        // exact limit of ten minutes can be checked.
        TimeUseRecordedClock();
        m0 = TimeGetMinutes();
        MsCliContext* c = MsCliGetContext();
        c->connect = SampleConnect();
        MsCliSetCharacterId(kCharacter);
        MsCliReconnectWrite();
    });
    struct Step {
        u32 advanceMinutes;
        bool valid;
    };
    // The steps add up: ages of 0, 10 and 11 minutes. The last minute takes the record over the
    // limit, and then the values and the saved address read as zeros; 0x40 is the first byte of
    // the sample address.
    for (const Step s : {Step{0, true}, Step{10, true}, Step{1, false}}) {
        InTask([&] { TimeAdvanceRecorded(s.advanceMinutes * 60000); });
        bool valid = false;
        const MsCliReconnectRecord r = ReadRecord(&valid);
        EXPECT_EQ(valid, s.valid);
        EXPECT_EQ(r.connect.mapId, s.valid ? 2u : 0u);
        u8 saved[24];
        bool savedValid = false;
        InTask([&] { savedValid = MsCliGetSavedServerAddress(saved); });
        EXPECT_EQ(savedValid, s.valid);
        EXPECT_EQ(saved[0], s.valid ? 0x40 : 0);
    }
    // Eleven minutes on: a record from the next minute, and records one byte short or long.
    const u32 now = m0 + 11;
    u8 bytes[MS_RECONNECT_SIZE + 1] = {};
    MsCliReconnectBuild(SampleConnect(), kCharacter, AppGetBuildId(), now + 1, bytes);
    // The first round uses the record dated one minute ahead with the right size. The other two
    // use a record of the present minute, so there only the size, 72 or 74 instead of 73, is
    // wrong.
    for (u32 size : {73u, 72u, 74u}) {
        if (size != 73) MsCliReconnectBuild(SampleConnect(), kCharacter, AppGetBuildId(), now, bytes);
        WriteEntry(bytes, size);
        bool valid = true;
        ReadRecord(&valid);
        EXPECT_FALSE(valid) << size;
        u32 resumed = 9;
        InTask([&] { resumed = MsCliResumeFromReconnectRecord(); });
        EXPECT_EQ(resumed, 0u);
    }
    EXPECT_TRUE(HeardOf(MS_UI_CONNECTING).empty());
    MsCliReconnectBuild(SampleConnect(), kCharacter, AppGetBuildId(), now, bytes);
    WriteEntry(bytes, MS_RECONNECT_SIZE);
    bool valid = false;
    ReadRecord(&valid);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliReconnectRecordMatches(); }));
    // The record stays valid, but it belongs to another character now. Matching is stricter than
    // reading: it also compares the character id.
    InTask([] { MsCliSetCharacterId(std::array<u8, 16>{}.data()); });
    EXPECT_FALSE(Ctx([](MsCliContext*) { return MsCliReconnectRecordMatches(); }));
    InTask([] { TimeUseSystemClock(); });
}


// The same with the real file client against the loopback file server: the file of a 352 that
// arrives after 425 is fetched, and the item's notice follows once the front end is idle.
// ---- Mission messages: instance text, notices, pass-ons, effects --------------------------------
// What a subscriber reads during the broadcast of the payloads that carry pointers.
struct SeenLine {
    std::u16string text;
    bool hasSecond;
    std::u16string second;
    u32 zero, duration, colour;
    bool operator==(const SeenLine&) const = default;
};
struct SeenCreated {
    u32 id[4];
    std::u16string name;
    u32 value, count;
    std::vector<u8> data;
};
std::vector<SeenLine> g_lines;
std::vector<std::pair<u32, std::u16string>> g_texts;
std::vector<SeenCreated> g_created;

// Copies the payloads while the broadcast runs, as their pointers are not kept beyond it. System
// messages go on to the default procedure. The last branch takes any other code for a plain text
// payload, so a frame with this procedure must not subscribe to a code with another layout.
u32 PointerPayloadProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    if (msg->code == MS_UI_NOTICE_LINE) {
        const auto* p = reinterpret_cast<const MsCliNoticeLine*>(value);
        u32 duration;
        std::memcpy(&duration, &p->duration, 4);
        g_lines.push_back({p->text, p->second != nullptr, p->second ? p->second : u"", p->zero, duration, p->colour});
    } else if (msg->code == MS_UI_CREATED) {
        const auto* p = reinterpret_cast<const MsCliCreated*>(value);
        SeenCreated s{{p->characterId[0], p->characterId[1], p->characterId[2], p->characterId[3]},
                      p->name, p->value, p->byteCount, std::vector<u8>(p->data, p->data + p->byteCount)};
        g_created.push_back(std::move(s));
    } else {
        g_texts.push_back({msg->code, reinterpret_cast<const MsCliText*>(value)->text});
    }
    return 0;
}

// Adds a frame of its own to the mission fixture, because the base records plain words and cannot
// follow the pointers in notice lines, created characters and texts.
class MsCliMessagesTest : public MsCliTest {
protected:
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = MissionPayloads();
        for (u32 code : {MS_UI_VALUE_94, MS_UI_VALUE_96, MS_UI_VALUE_97, MS_UI_VALUES_98}) words[code] = 3;
        words[MS_UI_CREATE_ASKED] = 0;
        return words;
    }
    void SetUp() override {
        g_lines.clear();
        g_texts.clear();
        g_created.clear();
        // The lists are global to the program, so what an earlier test left is dropped before the
        // set-up can add to them.
        MapCallsForTest().clear();
        ASSERT_NO_FATAL_FAILURE(MsCliTest::SetUp());
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, PointerPayloadProc, 0, nullptr);
            for (u32 code : {MS_UI_NOTICE_LINE, MS_UI_CREATED, MS_UI_INSTANCE_TEXT, MS_UI_TEXT_A7})
                FrameSubscribe(f, code);
        });
    }
    void TearDown() override {
        MsCliTest::TearDown();
        // The fireworks tests write settings that would otherwise still be there for the next
        // test, which expects that none are set.
        SettingResetAll();
    }
    // Builds the coded form of a text as the client would, with another text as its argument if
    // one is given, so that lines can be compared word for word.
    static std::u16string Coded(u32 id, u32 argText = 0) {
        std::u16string s;
        InTask([&] {
            s = argText ? TextMakeArgs(id, TEXT_ARG_CODED1, TextMake(argText), TEXT_ARG_END) : TextMake(id);
        });
        return s;
    }
    static bool TextLeft() {
        // Looks at the buffer as well as the count: the text must be released after it is shown,
        // not just emptied.
        return Ctx([](MsCliContext* c) { return c->instanceText.Count() != 0 || c->instanceText.Data() != nullptr; });
    }
    AvCallRecorder avCalls;
};

TEST_F(MsCliMessagesTest, InstanceTextIsGatheredThenShownAsANoticeLineOrPassedOn) {
    Connect();
    // Message 381 shows what has been gathered and starts afresh: 1 gives a green line, 0 a red
    // one. With nothing gathered it still shows an empty line. 382 hands the text to a listener as
    // it is, without a line.
    Deliver({381, 1});
    Deliver({429, uptr(u"ab")});
    Deliver({429, uptr(u"cd")});
    Deliver({381, 1});
    EXPECT_FALSE(TextLeft());
    Deliver({429, uptr(u"no")});
    Deliver({381, 0});
    Deliver({429, uptr(u"passed")});
    Deliver({429, uptr(u" on")});
    Deliver({382});
    EXPECT_FALSE(TextLeft());
    EXPECT_EQ(g_lines, (std::vector<SeenLine>{{u"", false, u"", 0, 0xBF800000, 0xFF00FF00},
                                              {u"abcd", false, u"", 0, 0xBF800000, 0xFF00FF00},
                                              {u"no", false, u"", 0, 0xBF800000, 0xFFFF0000}}));
    EXPECT_EQ(g_texts, (std::vector<std::pair<u32, std::u16string>>{{MS_UI_INSTANCE_TEXT, u"passed on"}}));
}

TEST_F(MsCliMessagesTest, InstanceTextStopsGrowingAtItsCapWithOneLinePerDroppedPiece) {
    Connect();
    LogWatch log;
    const std::u16string piece(122 - 1, u'x');  // the room holds the terminator too
    // A piece has 121 characters, so 8192 / 121 gives 67 pieces or 8107 characters; one more would
    // make 8228. Of the 69 sent, the last two are dropped whole and each leaves a log line.
    const u32 fit = MS_INSTANCE_TEXT_CAP / u32(piece.size());
    for (u32 i = 0; i < fit + 2; ++i) ASSERT_TRUE(server.Send({429, uptr(piece.c_str())}));
    Deliver({382});
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].second.size(), fit * piece.size());
    EXPECT_EQ(log.Count(u"instance text over 8192"), 2u);
}

TEST_F(MsCliMessagesTest, PartyNoticesWithoutATeamTakeTheOtherOrObservingColumn) {
    struct Case {
        u32 kind;
        u32 text, arg;  // text 0: nothing shown
        u32 colour;
        u32 second;
    };
    constexpr u32 G = 0xFF00FF00, R = 0xFFFF0000, W = 0xFFFFFFFF;
    // The table for a player who is not observing, and below it the one for an observer. Argument
    // 3 is the text used where no team is known, so a kind that names the team can still be shown.
    const Case other[] = {
        {0, 0, 0, 0, 0},         {1, 0, 0, 0, 0},         {2, 2631, 0, R, 0},      {3, 54519, 0, R, 0},
        {4, 2638, 3, R, 0},      {5, 2634, 0, R, 0},      {6, 0, 0, 0, 0},         {7, 2641, 0, W, 0},
        {8, 2642, 0, W, 0},      {9, 2644, 0, R, 0},      {10, 28139, 0, R, 0},    {11, 54745, 0, G, 0},
        {12, 58608, 0, G, 0},    {13, 0, 0, 0, 0},        {14, 2646, 0, W, 2653},  {15, 2647, 0, W, 0},
        {16, 0, 0, 0, 0},        {17, 0, 0, 0, 0},        {18, 0, 0, 0, 0},        {255, 0, 0, 0, 0},
    };
    const Case observing[] = {
        {0, 0, 0, 0, 0},         {1, 0, 0, 0, 0},         {2, 2632, 3, G, 0},      {3, 54520, 3, G, 0},
        {4, 2638, 3, G, 0},      {5, 2635, 3, G, 0},      {6, 2640, 3, G, 0},      {7, 2641, 0, W, 0},
        {8, 2642, 0, W, 0},      {9, 2645, 3, G, 0},      {10, 28139, 0, G, 0},    {11, 54747, 3, W, 0},
        {12, 58608, 0, W, 0},    {13, 0, 0, 0, 0},        {14, 2646, 0, W, 2653},  {15, 2647, 0, W, 0},
        {16, 2649, 3, G, 0},     {17, 2651, 3, G, 0},     {18, 0, 0, 0, 0},        {255, 0, 0, 0, 0},
    };
    Connect();
    // The player's view has to come first: the observer bit stays set once a 408 has brought it,
    // so the other order would test the observer's table twice.
    for (bool watching : {false, true}) {
        Enter408(combat, 1, watching ? 1 : 0);
        for (const Case& c : watching ? observing : other) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (watching ? " observing" : " other"));
            g_lines.clear();
            // The notice is sent twice, first with key 0 and then with a key that no record has.
            // Only one line may come out, so an unknown key shows nothing, while key 0 is a notice
            // without a team.
            ASSERT_TRUE(server.Send({399, c.kind, 0}));
            Deliver({399, c.kind, 0x5EA});  // a key no party record carries
            if (!c.text) {
                EXPECT_TRUE(g_lines.empty());
                continue;
            }
            ASSERT_EQ(g_lines.size(), 1u);
            EXPECT_EQ(g_lines[0].text, Coded(c.text, c.arg));
            EXPECT_EQ(g_lines[0].hasSecond, c.second != 0);
            if (c.second) {
                EXPECT_EQ(g_lines[0].second, Coded(c.second));
            }
            EXPECT_EQ(g_lines[0].colour, c.colour);
            EXPECT_EQ(g_lines[0].duration, 0xBF800000u);
        }
    }
}

TEST_F(MsCliMessagesTest, NoticeNumberIsStoredAndAQuietCodeChangesNothing) {
    Connect();
    Enter408(combat, 1, 0);
    // Taken after the map entry, so that any broadcast caused by the two messages would raise it.
    const size_t heard = clitest::g_heard.size();
    Deliver({396, 0x1234});
    Deliver({390, 0xC0FFEE});
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->noticeNumber; }), 0xC0FFEEu);
    EXPECT_EQ(clitest::g_heard.size(), heard);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(MsCliMessagesTest, EnvironmentFadeFireworksAndMusicReachTheirModules) {
    Connect();
    Deliver({398, 7, 9, 1500});
    Deliver({424, 0});  // the data files are not set: nothing starts
    const u32 ids[6] = {0x101, 0x102, 0x103, 0x104, 0x205, 0x306};
    std::vector<std::u16string> names;
    for (u32 i = 0; i < 6; ++i) {
        const std::string key = "fireworks.file" + std::to_string(i + 1);
        // All six files have to be set before the fireworks can start, which is why the 424 above
        // them made no call.
        SettingSet(key.c_str(), std::to_string(ids[i]).c_str());
        char16_t name[4] = {};
        FileIdToName(ids[i], name);
        names.emplace_back(name);
    }
    // Modes 0 and 1 begin the fireworks and are passed on as they are; one call to stop follows,
    // and the other modes do nothing. With the fade in front that makes four calls.
    for (u32 mode : {0u, 1u, 2u, 3u, 255u}) Deliver({424, mode});
    Deliver({409, 4});
    Deliver({409, 23});
    const std::vector<MapCall>& calls = MapCallsForTest();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_STREQ(calls[0].name, "MapEnvFade");
    EXPECT_EQ(calls[0].a, 7u);
    EXPECT_EQ(calls[0].b, 9u);
    // The message has the time in milliseconds and the map module takes seconds: 1500 becomes 1.5.
    EXPECT_FLOAT_EQ(calls[0].seconds, 1.5f);
    for (u32 mode : {0u, 1u}) {
        EXPECT_STREQ(calls[1 + mode].name, "MapEnvFireworksBegin");
        EXPECT_EQ(calls[1 + mode].a, mode);
        EXPECT_EQ(calls[1 + mode].names, names);
    }
    EXPECT_STREQ(calls[3].name, "MapEnvFireworksStop");
    EXPECT_EQ(avCalls.Named("AvPlayMusicTrack"),
              (std::vector<AvRecordedCall>{{"AvPlayMusicTrack", {4}}, {"AvPlayMusicTrack", {23}}}));
}

TEST_F(MsCliMessagesTest, FireworksWhoseSettingNamesNoFileDoNotStart) {
    Connect();
    for (u32 i = 0; i < 6; ++i) {
        const std::string key = "fireworks.file" + std::to_string(i + 1);
        // The fifth id is one above the highest that has a name. One bad file of the six is enough
        // to hold back the whole show, and the log names the setting at fault. The others show
        // that a setting may be written in hexadecimal.
        SettingSet(key.c_str(), i == 4 ? "4261478401" : "0x101");  // 65280 x 65280 + 1
    }
    LogWatch log;
    Deliver({424, 0});
    EXPECT_TRUE(MapCallsForTest().empty());
    EXPECT_EQ(log.Count(u"MsCli: fireworks not started, fireworks.file5 names no file"), 1u);
}

TEST_F(MsCliMessagesTest, LanguageSettersTellTheServerOnlyInGame) {
    Connect();
    InTask([] { MsCliGetContext()->instanceFlags &= ~MS_INSTANCE_IN_GAME; });
    InTask([] {
        // 11 and -1 lie outside the languages 0 to 10. The 4 further down is a good value, but it
        // is set while the client is not in game, so the server must not hear of it either.
        MsCliSetTextLanguage(11);
        MsCliSetTextLanguage(-1);
        MsCliSetSecondLanguage(11);
        MsCliSetTextLanguage(4);  // not in game
    });
    InTask([] { MsCliGetContext()->instanceFlags |= MS_INSTANCE_IN_GAME; });
    InTask([] {
        MsCliSetTextLanguage(10);
        MsCliSetSecondLanguage(0);
    });
    // The 153 is sent last, so once it has arrived the 152 is there as well and can be counted.
    ASSERT_TRUE(server.WaitForMessage(153, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage m;
    EXPECT_EQ(server.CountOf(152), 1u);
    ASSERT_TRUE(server.Last(152, &m));
    EXPECT_EQ(m.U32(0), 10u);
    ASSERT_TRUE(server.Last(153, &m));
    EXPECT_EQ(m.U32(0), 0u);
}

TEST_F(MsCliMessagesTest, CharacterCreationIsAskedSentAndAnswered) {
    Connect();
    Deliver({393});
    // The client answers the request by itself with a 141 and also tells the listeners, with no
    // payload.
    EXPECT_EQ(server.CountOf(141), 1u);
    EXPECT_EQ(HeardOf(MS_UI_CREATE_ASKED), (std::vector<Heard>{{MS_UI_CREATE_ASKED, true, {}}}));

    InTask([] { MsCliSendCharacterCreate(u"Ilse Varn", 0xA1B2C3D4, 0x05060708); });
    ASSERT_TRUE(server.WaitForMessage(142, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(142, &m));
    EXPECT_EQ(m.Text(0), u"Ilse Varn");
    // The two numbers travel as one block of 8 bytes, each with its low byte first: 0xA1B2C3D4
    // becomes D4 C3 B2 A1.
    EXPECT_EQ(m.Bytes(1), (std::vector<u8>{0xD4, 0xC3, 0xB2, 0xA1, 0x08, 0x07, 0x06, 0x05}));

    u8 id[16];
    for (u32 i = 0; i < 16; ++i) id[i] = u8(0x10 + i);
    std::vector<u8> data(1024);
    for (u32 i = 0; i < data.size(); ++i) data[i] = u8(i * 7);
    Deliver({391, uptr(id), uptr(u"Ilse Varn"), 0x4321, 1024, uptr(data.data())});
    // An empty name and no data are accepted: the listener still gets its message, with a count of
    // 0.
    Deliver({391, uptr(id), uptr(u""), 0, 0, uptr(data.data())});
    ASSERT_EQ(g_created.size(), 2u);
    EXPECT_EQ(g_created[0].id[0], LeRead32(id));
    EXPECT_EQ(g_created[0].id[3], LeRead32(id + 12));
    EXPECT_EQ(g_created[0].name, u"Ilse Varn");
    EXPECT_EQ(g_created[0].value, 0x4321u);
    EXPECT_EQ(g_created[0].count, 1024u);
    EXPECT_EQ(g_created[0].data, data);
    EXPECT_EQ(g_created[1].count, 0u);
    EXPECT_TRUE(g_created[1].name.empty());
}

TEST_F(MsCliMessagesTest, PassOnsCarryTheirValues) {
    Connect();
    Deliver({394, 0xFEEDBEEF});
    Deliver({395, 0xAB});
    Deliver({403, 2});
    Deliver({403, 3});
    Deliver({431, 0xBEEF, 0x7F, 0x12345678});
    Deliver({410, uptr(u"A line for the window")});
    // A message with a single value fills the first of the three words and leaves the others 0.
    // 403 is different: it does not pass its number on, but turns 2 into a 1 in the second word
    // and 3 into zeros.
    EXPECT_EQ(HeardOf(MS_UI_VALUE_94), (std::vector<Heard>{{MS_UI_VALUE_94, false, {0xFEEDBEEF, 0, 0}}}));
    EXPECT_EQ(HeardOf(MS_UI_VALUE_96), (std::vector<Heard>{{MS_UI_VALUE_96, false, {0xAB, 0, 0}}}));
    EXPECT_EQ(HeardOf(MS_UI_VALUE_97), (std::vector<Heard>{{MS_UI_VALUE_97, false, {0, 1, 0}},
                                                           {MS_UI_VALUE_97, false, {0, 0, 0}}}));
    EXPECT_EQ(HeardOf(MS_UI_VALUES_98),
              (std::vector<Heard>{{MS_UI_VALUES_98, false, {0xBEEF, 0x7F, 0x12345678}}}));
    EXPECT_EQ(g_texts, (std::vector<std::pair<u32, std::u16string>>{{MS_UI_TEXT_A7, u"A line for the window"}}));
}

// Uses a real file server instead of the recorded front end, so a file is really fetched and
// stored before the notice can come.
class MsCliFileServerTest : public MsCliTest {
protected:
    void SetUp() override {
        MsCliTest::SetUp();
        // A fatal failure in the base set-up only ends that function, so it has to be tested here
        // before more is built on top of it.
        if (HasFatalFailure()) return;
        content.assign(3000, 0);
        // A repeating pattern over 3000 bytes, so that the file is not all alike.
        for (u32 i = 0; i < content.size(); ++i) content[i] = u8(i * 13);
        clitest::FrontEndOnFileServer(files, folder, {{FcTestDataId(0), FcTestNameId(0), content}}, InTask);
    }
    void TearDown() override {
        // The front end takes its archive with it: the record goes while it is there.
        InTask([] { MsCliUnregisterEvents(); });
        eventsGone = true;
        DnStop();
        MsCliTest::TearDown();
        clitest::FrontEndOffFileServer();
    }

    OsTestFolder folder{"mscli-files"};
    LocalFileServer files;
    std::vector<u8> content;
};

TEST_F(MsCliFileServerTest, AfterTheSummaryAnItemsFileArrivesAndItsNoticeFollows) {
    Connect();
    Deliver({425, 3});
    Deliver({352, 11, 0x80000000u | FcTestNameId(0), 1, 7, 0x1234, 0, 0, 0, 50});
    // Each round asks for the progress figures only because that lets the front end move on; the
    // numbers are not used. The loop ends with the notice or after 5000 rounds, so a file that
    // never comes fails the check below and does not hang the test.
    for (u32 n = 0; n < 5000 && HeardOf(ITEM_UI_FILES_PRESENT).empty(); ++n) {
        InTask([] {
            DnProgressFigures f{};
            DnGetProgressFigures(&f);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(HeardOf(ITEM_UI_FILES_PRESENT), (std::vector<Heard>{{ITEM_UI_FILES_PRESENT, false, {11}}}));
    // The notice alone could come too early, so the file itself is looked up in the archive by its
    // data id.
    EXPECT_TRUE(ExeFileExists(DnArchiveGet(), FcTestDataId(0), 0));
}

}  // namespace
