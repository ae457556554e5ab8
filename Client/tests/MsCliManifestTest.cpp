// The mission manifest against the local test peer on 127.0.0.1: archive file 5 in the test's own
// archive, the queries of 397 and 413, the file lists of 405 and 407, the downloads of 406 through
// the download front end with their priorities and completions, the teardown, and the refusal of
// bad manifest messages before anything changes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Time.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/tests/CliFileServerFrontEnd.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Text/ConstSkill.h"

namespace {

using clitest::g_files;
using clitest::g_heard;
using clitest::Heard;

constexpr u64 DAY = 864'000'000'000ull;
constexpr u32 FC_TRACKED = 1;        // what the file client gets for flags 3 and 1
constexpr u32 FC_URGENT = 2;         // for 0x11
constexpr u32 FC_BACKGROUND = 0;     // for 9

// The skill files a combat download tells of, as a subscriber saw them.
std::vector<std::vector<u32>> g_skillFiles;

u32 SkillFilesProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* p = reinterpret_cast<const MsCliSkillFiles*>(value);
    g_skillFiles.emplace_back(p->ids, p->ids + p->count);
    return 0;
}

std::vector<u8> List(std::vector<u32> ids) {
    Array<u8> bytes;
    MsCliManifestEncodeList(ids.data(), u32(ids.size()), &bytes);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

class MsCliManifestTest : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override {}
    std::map<u32, u32> PayloadWords() override { return {}; }

    void SetUp() override {
        g_skillFiles.clear();
        CompositeDataClear();
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        // The base registers the modules once per program, for whichever fixture comes first: the slots
    // this fixture's teardown reaches are registered before every test (again is harmless).
        AcctCliRegisterSlot();
        CharCliRegisterSlot();
        ASSERT_NO_FATAL_FAILURE(clitest::CliFixture::SetUp());
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, SkillFilesProc, 0, nullptr);
            FrameSubscribe(f, MS_UI_SKILL_FILES);
            TimeUseRecordedClock();
        });
    }
    void TearDown() override {
        InTask([] {
            MsCliResetInstance(MsCliGetContext());
            TimeUseSystemClock();
        });
        DnSetHold(false);
        clitest::CliFixture::TearDown();
        archive.Close();
        CompositeDataClear();
    }

    template <class F>
    static auto Ctx(F f) {
        decltype(f(static_cast<MsCliContext*>(nullptr))) out{};
        InTask([&] { out = f(MsCliGetContext()); });
        return out;
    }
    static void SetInstance(u32 type) {
        InTask([type] { MsCliGetContext()->instanceType = type; });
    }
    static bool Known(u32 mapId) {
        return Ctx([mapId](MsCliContext* c) { return (c->manifest.known[mapId >> 3] >> (mapId & 7)) & 1; }) != 0;
    }
    static MsCliManifest Manifest() {
        MsCliManifest m{};
        InTask([&] { m = MsCliGetContext()->manifest; });
        return m;
    }
    static MsCliManifestDownload* Download() { return &MsCliGetContext()->manifestDownload; }
    static u32 Kind() {
        return Ctx([](MsCliContext* c) { return c->manifestDownload.kind; });
    }

    // Archive file 5 as bytes (empty when missing), and written as given.
    static std::vector<u8> File5() {
        std::vector<u8> out;
        InTask([&] {
            u32 error = 0;
            HFile f = FileOpenId(MS_MANIFEST_FILE_ID, FILE_READ, &error);
            if (!f) return;
            u32 size = 0;
            const u8* d = static_cast<const u8*>(FileReadData(f, &size));
            if (d) out.assign(d, d + size);
            if (d) FileFreeData(f, d);
            HandleClose(f);
        });
        return out;
    }
    // In the task.
    static void WriteNow(const std::vector<u8>& bytes) {
        FileDeleteId(nullptr, MS_MANIFEST_FILE_ID);
        u32 error = 0;
        HFile f = FileOpenId(MS_MANIFEST_FILE_ID, FILE_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
    }
    static void WriteFile5(const std::vector<u8>& bytes) {
        InTask([&] { WriteNow(bytes); });
    }
    // A manifest file with map 5 known at value 55 and the given reset time.
    static std::vector<u8> FileWith(u64 resetTime) {
        MsCliManifest m{};
        m.values[5] = 55;
        m.known[0] = 1u << 5;
        m.resetTime = resetTime;
        Array<u8> bytes;
        MsCliManifestBuild(m, &bytes);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    // Forgets the loaded state, so that the next use reads file 5.
    static void Unload() {
        InTask([] { MsCliGetContext()->manifest.flags = 0; });
    }

    // The known bits of the last 150, and the map id of every 151 so far.
    std::vector<u8> Last150() {
        LocalPeerMessage m;
        return server.Last(150, &m) ? m.Bytes(0) : std::vector<u8>{};
    }
    std::vector<u32> All151() {
        std::vector<u32> out;
        for (const LocalPeerMessage& m : server.Messages())
            if (m.code == 151) out.push_back(m.U32(0));
        return out;
    }
    bool WaitFor(u32 code, u32 count) {
        return server.WaitForMessage(code, count, 5000, [] { RunTask(1); });
    }
    void Deliver405(const std::vector<u8>& bytes) { Deliver({405, bytes.size(), uptr(bytes.data())}); }
    // One pass of the front end's completions, with the file client idle or not.
    static void Complete(bool idle) {
        clitest::g_fcStatus = idle ? FC_STATUS_DONE : FC_STATUS_CONNECTED;
        InTask([] {
            DnProgressFigures f{};
            DnGetProgressFigures(&f);
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
        clitest::g_fcStatus = FC_STATUS_CONNECTED;
    }

    GcTestArchive archive{"msmanifest"};
};

// ---- The file -------------------------------------------------------------------------------------------
TEST_F(MsCliManifestTest, ASaveWritesTheFileAndALoadReadsItBack) {
    InTask([] {
        MsCliManifestLoad();
        EXPECT_EQ(MsCliGetContext()->manifest.flags, MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED);  // no file
        MsCliManifestForget();  // a reset time of now, so the bits are young at the reload
        MsCliManifestSet(3, 0x333);
        MsCliManifestSet(876, 0xFFFFFFFF);
    });
    MsCliManifest before = Manifest();
    EXPECT_EQ(before.flags, MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED);
    EXPECT_NE(before.resetTime, 0u);
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliManifestSave(); }));
    EXPECT_EQ(Manifest().flags, MS_MANIFEST_LOADED);
    const std::vector<u8> file = File5();
    ASSERT_EQ(file.size(), 3661u);
    Array<u8> expect;
    MsCliManifestBuild(before, &expect);
    EXPECT_EQ(file, std::vector<u8>(expect.begin(), expect.end()));

    // Reloaded: the same values, bits and reset time, and clean.
    InTask([] { MsCliManifestOnTeardown(); });
    EXPECT_EQ(Manifest().flags, 0u);
    EXPECT_FALSE(Known(3));
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliManifestMatches(876, 0xFFFFFFFF); }));
    const MsCliManifest after = Manifest();
    EXPECT_EQ(after.flags, MS_MANIFEST_LOADED);
    EXPECT_EQ(std::memcmp(after.values, before.values, sizeof after.values), 0);
    EXPECT_EQ(std::memcmp(after.known, before.known, sizeof after.known), 0);
    EXPECT_EQ(after.resetTime, before.resetTime);
    // A clean manifest is not written again; an equal value of a known map changes nothing.
    WriteFile5({1, 2, 3});
    InTask([] {
        MsCliManifestSet(3, 0x333);
        MsCliManifestSave();
    });
    EXPECT_EQ(Manifest().flags, MS_MANIFEST_LOADED);
    EXPECT_EQ(File5(), (std::vector<u8>{1, 2, 3}));
}

TEST_F(MsCliManifestTest, KnownMapsLastTwentyFourHoursAndNoTickLonger) {
    struct Case {
        u64 age;
        bool kept;
    };
    for (const Case c : {Case{0, true}, Case{DAY, true}, Case{DAY + 1, false}, Case{3 * DAY, false}}) {
        SCOPED_TRACE(c.age);
        u64 now = 0;
        MsCliManifest m{};
        InTask([&] {
            now = TimeGetFileTime();
            MsCliGetContext()->manifest.flags = 0;
            WriteNow(FileWith(now - c.age));
            MsCliManifestLoad();
            m = MsCliGetContext()->manifest;
        });
        EXPECT_EQ(m.values[5], 55u);  // values stay either way
        EXPECT_EQ((m.known[0] >> 5) & 1, c.kept ? 1 : 0);
        EXPECT_EQ(m.resetTime, c.kept ? now - c.age : now);
        EXPECT_EQ(m.flags, c.kept ? MS_MANIFEST_LOADED : MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED);
    }
}

TEST_F(MsCliManifestTest, ABrokenFileReadsAsAnEmptyManifestThatIsWrittenAgain) {
    std::vector<u8> wrongSize = FileWith(1);
    LeWrite32(wrongSize.data() + 9, 8);  // chunk 0 claims 8 bytes
    std::vector<u8> wrongMaps = FileWith(1);
    LeWrite32(wrongMaps.data() + 21, 876);
    std::vector<u8> wrongType = FileWith(1);
    wrongType[4] = 3;
    std::vector<u8> badMagic = FileWith(1);
    badMagic[1] = 'x';
    for (const auto& bytes : {wrongSize, wrongMaps, wrongType, badMagic, std::vector<u8>{}}) {
        WriteFile5(bytes);
        Unload();
        InTask([] { MsCliManifestLoad(); });
        const MsCliManifest m = Manifest();
        EXPECT_EQ(m.flags, MS_MANIFEST_LOADED | MS_MANIFEST_CHANGED);
        EXPECT_EQ(m.values[5], 0u);
        EXPECT_EQ(m.known[0], 0u);
        EXPECT_EQ(m.resetTime, 0u);
    }
    // The next save replaces the broken file with a valid one.
    WriteFile5(std::vector<u8>(5000, 0x66));
    Unload();
    InTask([] {
        MsCliManifestForget();
        MsCliManifestSet(7, 70);
        MsCliManifestSave();
    });
    Unload();
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliManifestMatches(7, 70); }));
    EXPECT_EQ(Manifest().flags, MS_MANIFEST_LOADED);
    EXPECT_EQ(File5().size(), 3661u);
}

TEST_F(MsCliManifestTest, ASaveWithoutAnArchiveKeepsTheChangedBitForTheNextTry) {
    InTask([] { MsCliManifestSet(9, 90); });
    // Without the archive the file cannot be opened: the bit stays.
    archive.Close();
    bool saved = true;
    InTask([&] { saved = MsCliManifestSave(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(Manifest().flags & MS_MANIFEST_CHANGED, MS_MANIFEST_CHANGED);
    ASSERT_NO_FATAL_FAILURE(archive.Open());
    InTask([&] { saved = MsCliManifestSave(); });
    EXPECT_TRUE(saved);
    EXPECT_EQ(Manifest().flags, MS_MANIFEST_LOADED);
    EXPECT_EQ(File5().size(), 3661u);
}

TEST_F(MsCliManifestTest, ChangingALanguageForgetsEveryMapAndSavesNow) {
    InTask([] {
        TimeAdvanceRecorded(5000);
        for (u32 id : {0u, 100u, 876u}) MsCliManifestSet(id, id + 1);
        MsCliManifestSave();
    });
    u64 now = 0;
    InTask([&] {
        TimeAdvanceRecorded(60000);
        now = TimeGetFileTime();
        MsCliSetTextLanguage(3);
    });
    MsCliManifest m = Manifest();
    for (u8 b : m.known) EXPECT_EQ(b, 0);
    EXPECT_EQ(m.resetTime, now);
    EXPECT_EQ(m.flags, MS_MANIFEST_LOADED);
    EXPECT_EQ(m.values[100], 101u);  // only the known bits go
    Unload();
    InTask([] { MsCliManifestLoad(); });
    EXPECT_FALSE(Known(876));
    EXPECT_EQ(Manifest().resetTime, now);
    InTask([] {
        MsCliManifestSet(100, 101);
        MsCliSetSecondLanguage(4);
    });
    EXPECT_FALSE(Known(100));
}

// ---- Queries -------------------------------------------------------------------------------------------
TEST_F(MsCliManifestTest, ArrivalInAnOutpostSendsTheKnownBits) {
    WriteFile5(FileWith(~0ull >> 1));  // far ahead: kept
    Connect();
    SetInstance(1);
    Deliver({397});
    SetInstance(0);
    InTask([] { MsCliGetContext()->instanceFlags |= MS_INSTANCE_OBSERVER; });
    Deliver({397});
    InTask([] { MsCliGetContext()->instanceFlags &= ~MS_INSTANCE_OBSERVER; });
    Deliver({397});
    ASSERT_TRUE(WaitFor(150, 1));
    EXPECT_EQ(server.CountOf(150), 1u);  // not in a combat instance, not while observing
    std::vector<u8> bits(112, 0);
    bits[0] = 1u << 5;
    EXPECT_EQ(Last150(), bits);
}

TEST_F(MsCliManifestTest, ValuesThatMatchAreKnownAndOthersAreQueriedOneByOne) {
    Connect();
    InTask([] {
        MsCliManifestSet(10, 100);
        MsCliManifestSet(11, 110);
    });
    Deliver({413, 2, 10, 100, 12, 0});  // 12 is unknown at value 0: it matches
    ASSERT_TRUE(WaitFor(150, 1));
    EXPECT_TRUE(Known(12));
    EXPECT_EQ(File5().size(), 3661u);  // saved
    EXPECT_EQ(Last150()[1], (1u << 2) | (1u << 3) | (1u << 4));

    Deliver({413, 3, 10, 101, 11, 110, 20, 7});
    ASSERT_TRUE(WaitFor(151, 1));
    EXPECT_EQ(All151(), std::vector<u32>{10});
    Deliver({413, 0});  // the next in line, then the bits once none is left
    ASSERT_TRUE(WaitFor(151, 2));
    EXPECT_EQ(All151(), (std::vector<u32>{10, 20}));
    EXPECT_EQ(server.CountOf(150), 1u);
    Deliver({413, 0});
    ASSERT_TRUE(WaitFor(150, 2));
    EXPECT_EQ(server.CountOf(151), 2u);
}

TEST_F(MsCliManifestTest, AServerThatRepeatsItsValuesQueuesEachMapOnlyOnce) {
    Connect();
    // Sixteen maps whose values all differ from the stored ones (0), sent again and again.
    std::vector<uptr> all{413, 16};
    for (u32 i = 0; i < 16; ++i) all.insert(all.end(), {uptr(100 + i), 1});
    const auto queue = [] {
        return Ctx([](MsCliContext* c) {
            const Fifo<u32>* q = &c->manifestDownload.queries;
            std::vector<u32> ids;
            for (u32 i = 0; i < FifoCount(q); ++i) ids.push_back(FifoPeekAt(q, i));
            return ids;
        });
    };
    for (u32 round = 0; round < 40; ++round) {
        ASSERT_NO_FATAL_FAILURE(DeliverSlots(all));
        // One map is out in its 151: the fifteen others wait, each once.
        std::vector<u32> ids = queue();
        ASSERT_EQ(ids.size(), 15u) << round;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << round;
    }
    // Every map still gets its query, in turn.
    const std::vector<u32> sent = All151();
    ASSERT_EQ(sent.size(), 40u);
    for (u32 i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], 100 + i % 16) << i;

    // Within one message a map named twice waits once, as does a map that already waits.
    DeliverSlots({413, 3, 500, 1, 500, 2, 100 + 40 % 16, 3});
    const std::vector<u32> last = queue();
    EXPECT_EQ(std::count(last.begin(), last.end(), 500u), 1);
    EXPECT_EQ(std::count(last.begin(), last.end(), 108u), 0);  // out in the newest 151
    EXPECT_EQ(last.size(), 15u);  // 500 joined, the next in line went out
    EXPECT_EQ(All151().back(), 108u);
}

TEST_F(MsCliManifestTest, MapsWaitingForTheirQueryGoWithTheInstanceAndTheConnection) {
    const auto waiting = [] {
        return Ctx([](MsCliContext* c) { return FifoCount(&c->manifestDownload.queries); });
    };
    Connect();
    Deliver({413, 3, 10, 101, 11, 110, 20, 7});
    ASSERT_TRUE(WaitFor(151, 1));
    EXPECT_EQ(waiting(), 2u);
    // A new instance asks afresh: its first step sends the known bits, not an old map's query.
    InTask([] { MsCliResetInstance(MsCliGetContext()); });
    EXPECT_EQ(waiting(), 0u);
    Deliver({413, 0});
    ASSERT_TRUE(WaitFor(150, 1));
    EXPECT_EQ(server.CountOf(151), 1u);

    Deliver({413, 3, 10, 101, 11, 110, 20, 7});
    ASSERT_TRUE(WaitFor(151, 2));
    EXPECT_EQ(waiting(), 2u);
    InTask([] { MsCliRegisterEvents(); });
    const u32 closed = CountEvents(GC_NOTICE_GAME_CLOSED);
    DeliverRefused({407, 2});
    ASSERT_TRUE(RunUntil([closed] { return CountEvents(GC_NOTICE_GAME_CLOSED) == closed + 1; }));
    EXPECT_EQ(waiting(), 0u) << "the connection ended with maps still waiting";
    InTask([] { MsCliUnregisterEvents(); });
}

TEST_F(MsCliManifestTest, BadManifestMessagesAreRefusedBeforeAnyChange) {
    struct Case {
        const char* name;
        u32 instance;
        std::vector<uptr> setup;  // delivered first (empty: none)
        std::vector<uptr> message;
    };
    static const u8 bytes[4] = {1, 0, 9, 0};
    const Case cases[] = {
        {"phase 2", 0, {}, {407, 2}},
        {"data without a phase", 0, {}, {405, 4, uptr(bytes)}},
        {"kind 4", 0, {}, {406, 4, 1, 1}},
        {"no instance", 2, {}, {406, 1, 1, 1}},
        {"kind 0 of map 877", 1, {}, {406, 0, 877, 1}},
        {"kind 3 of map 877", 0, {}, {406, 3, 877, 1}},
        {"a pair of map 877", 0, {}, {413, 2, 5, 1, 877, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        SetInstance(c.instance);
        g_files.clear();
        const std::vector<u8> before = File5();
        ASSERT_TRUE(server.SendSlots(c.message.data(), u32(c.message.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(g_files.empty());
        EXPECT_FALSE(Known(5));
        EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
        EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.phase; }), 2u);
        EXPECT_EQ(File5(), before);
    }
    // Kinds 1 and 2 never mark their map: any map id is taken.
    Connect();
    SetInstance(1);
    Deliver({406, 2, 0xFFFF, 1});
    EXPECT_EQ(Kind(), 2u);
}

TEST_F(MsCliManifestTest, APhaseHoldsAtMostOneMebibyte) {
    Connect();
    Deliver({407, 1});
    const std::vector<u8> block(1024, 0);
    InTask([] { MsCliGetContext()->manifestDownload.phases[1].SetCount(MS_MANIFEST_PHASE_MAX - 1024, true); });
    Deliver({405, 1024, uptr(block.data())});
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.phases[1].Count(); }), MS_MANIFEST_PHASE_MAX);
    Deliver({405, 0, uptr(block.data())});
    DeliverRefused({405, 1, uptr(block.data())});
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.phases[1].Count(); }), MS_MANIFEST_PHASE_MAX);
}

// ---- Downloads ------------------------------------------------------------------------------------------
TEST_F(MsCliManifestTest, AnOutpostDownloadFetchesTheListsAndMarksTheMapWhenDone) {
    // Items 40 and 41 name a geometry and a texture; a base part comes first.
    CpsDataWriter data(0);
    data.Record(3, 0, {{1, 0x8001}});
    data.RecordAt(40, 14, 0, {{1, 0x9001}, {2, 0x9002}});
    data.Record(14, 0, {{1, 0x9001}, {2, 0x9002}});
    ASSERT_TRUE(data.Install());
    Connect();
    SetInstance(0);
    Deliver({407, 0});
    Deliver405(List({40, 41}));  // composite ids
    Deliver({407, 1});
    const std::vector<u8> files = List({1000, 1001, 1300});
    Deliver405(std::vector<u8>(files.begin(), files.begin() + 4));  // one list in two pieces
    Deliver405(std::vector<u8>(files.begin() + 4, files.end()));
    Deliver({406, 3, 33, 0x3333});
    // Kind 3 adds the files of each composite id; the whole table only for kind 0.
    EXPECT_EQ(g_files, (std::vector<clitest::FileRequest>{
                           {{1000, 1001, 1300, 0x9001, 0x9002, 0x9001, 0x9002}, FC_BACKGROUND}}));
    EXPECT_EQ(Kind(), 3u);
    EXPECT_EQ(Ctx([](MsCliContext* c) {
                  return c->manifestDownload.phases[0].Count() + c->manifestDownload.phases[1].Count() +
                         (c->manifestDownload.phases[1].Data() != nullptr);
              }),
              0u);
    EXPECT_EQ(DnCallbackCount(false), 1u);
    Complete(false);  // kind 3 waits for its files, not for an idle file client
    EXPECT_TRUE(Known(33));
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.pendingMap; }), 877u);
    ASSERT_TRUE(WaitFor(150, 1));
    // File 5 holds it.
    const std::vector<u8> file = File5();
    MsCliManifest saved{};
    ASSERT_TRUE(MsCliManifestParse(file.data(), u32(file.size()), &saved));
    EXPECT_EQ(saved.values[33], 0x3333u);
    EXPECT_EQ((saved.known[33 >> 3] >> (33 & 7)) & 1, 1);

    // Kind 0 in an outpost: the whole composite table too; done means idle, and only 139 follows.
    g_files.clear();
    Deliver({406, 0, 34, 0x3434});
    // Every record's files, textures by their low-resolution companions.
    EXPECT_EQ(g_files,
              (std::vector<clitest::FileRequest>{{{0x8001, 0x9001, 0x9003, 0x9001, 0x9003}, FC_TRACKED}}));
    Complete(false);
    EXPECT_EQ(Kind(), 0u);
    Complete(true);
    ASSERT_TRUE(WaitFor(139, 1));
    EXPECT_FALSE(Known(34));
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    EXPECT_TRUE(g_skillFiles.empty());
}

TEST_F(MsCliManifestTest, ACombatDownloadTellsOfItsSkillFilesAndMarksItsMap) {
    u32 icon = 0, alt = 0;
    for (u32 s = 0; s < CONST_SKILL_COUNT && !icon; ++s) {
        icon = ConstSkillGet(s)->iconFileId;
        alt = ConstSkillGet(s)->iconFileIdAlt;
    }
    ASSERT_NE(icon, 0u);
    Connect();
    InTask([] { MsCliBuildSkillFileCache(); });
    EXPECT_GT(Ctx([](MsCliContext* c) { return c->skillFiles.ids.count; }), 1u);
    SetInstance(1);
    Deliver({407, 1});
    const u32 other = icon + 0x40000000u;
    Deliver405(List({icon, other}));
    Deliver({406, 0, 44, 0x4444});
    EXPECT_EQ(g_files, (std::vector<clitest::FileRequest>{{{icon, other}, FC_TRACKED}}));
    Complete(true);
    ASSERT_TRUE(WaitFor(139, 1));
    EXPECT_EQ(g_skillFiles, std::vector<std::vector<u32>>{{icon}});
    EXPECT_TRUE(Known(44));
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.skillFiles.Count(); }), 0u);

    // Kind 1 marks nothing and sends nothing; kind 2 gathers no skill files and has no callback.
    g_files.clear();
    Deliver({407, 1});
    Deliver405(List({alt ? alt : icon}));
    Deliver({406, 1, 45, 1});
    EXPECT_EQ(g_files.back().flags, u32(FC_URGENT));
    Complete(true);
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    EXPECT_FALSE(Known(45));
    // Kind 1 gathers its skill files for the next kind-0 download to tell.
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.skillFiles.Count(); }), 1u);
    Deliver({407, 1});
    Deliver405(List({icon}));
    Deliver({406, 2, 46, 1});
    EXPECT_EQ(DnCallbackCount(true), 0u);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.skillFiles.Count(); }), 1u);
    Complete(true);
    EXPECT_EQ(server.CountOf(139), 1u);
    EXPECT_EQ(g_skillFiles.size(), 1u);
    EXPECT_FALSE(Known(46));
}

TEST_F(MsCliManifestTest, AHigherPriorityCancelsTheRunningDownloadAndALowerOneIsDropped) {
    Connect();
    SetInstance(1);
    auto start = [this](u32 kind, u32 id) {
        Deliver({407, 1});
        Deliver405(List({id}));
        Deliver({406, kind, 50 + kind, 1});
    };
    start(1, 501);  // priority 2
    EXPECT_EQ(DnCallbackCount(true), 1u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    start(3, 503);  // priority 1: dropped, phases freed
    EXPECT_EQ(g_files.size(), 1u);
    EXPECT_EQ(Kind(), 1u);
    EXPECT_EQ(Ctx([](MsCliContext* c) { return c->manifestDownload.phases[1].Count(); }), 0u);
    start(2, 502);  // priority 3: the kind-1 download goes
    EXPECT_EQ(g_files.size(), 2u);
    EXPECT_EQ(DnCallbackCount(true), 0u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    EXPECT_EQ(Kind(), 2u);
    start(0, 500);  // priority 3 as well: both run
    EXPECT_EQ(g_files.size(), 3u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 2u);
    EXPECT_EQ(Kind(), 0u);
    Complete(true);
    EXPECT_TRUE(Known(50));
    EXPECT_FALSE(Known(51));
}

TEST_F(MsCliManifestTest, ABlockedOrHeldFrontEndStartsNoDownload) {
    Connect();
    SetInstance(0);
    InTask([] { DnTrackBegin(false, true); });
    Deliver({407, 0});
    Deliver405(List({7}));
    Deliver({407, 1});
    Deliver405(List({8}));
    Deliver({406, 3, 60, 1});  // a background request now would be the front end's misuse
    EXPECT_TRUE(g_files.empty());
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    EXPECT_EQ(Ctx([](MsCliContext* c) {
                  return c->manifestDownload.phases[0].Count() + c->manifestDownload.phases[1].Count();
              }),
              0u);
    Deliver405(List({8}));
    Deliver({406, 0, 61, 1});  // not a background kind: runs
    EXPECT_EQ(g_files.size(), 1u);
    Complete(true);
    InTask([] { DnTrackEnd(); });

    g_files.clear();
    DnSetHold(true);
    for (u32 kind : {0u, 3u}) {
        Deliver({407, 1});
        Deliver405(List({9}));
        Deliver({406, kind, 62, 1});
        EXPECT_TRUE(g_files.empty());
        EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
        EXPECT_EQ(DnCallbackCount(true) + DnCallbackCount(false), 0u);
        EXPECT_FALSE(Known(62));
    }
    DnSetHold(false);
}

TEST_F(MsCliManifestTest, AnEmptyListIsDoneAtOnce) {
    Connect();
    SetInstance(0);
    Deliver({406, 3, 70, 7});
    EXPECT_TRUE(g_files.empty());
    EXPECT_TRUE(Known(70));
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    ASSERT_TRUE(WaitFor(150, 1));
}

TEST_F(MsCliManifestTest, TheTeardownCancelsADownloadSavesAndForgetsTheLoadedState) {
    Connect();
    SetInstance(0);
    InTask([] { MsCliManifestSet(80, 8); });
    Deliver({407, 1});
    Deliver405(List({1234}));
    Deliver({406, 3, 81, 1});
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    InTask([] {
        // Only the mission module's part of the teardown.
        MsCliResetProc saved[MS_TEARDOWN_RESETS];
        std::memcpy(saved, MsCliTeardownResets(), sizeof saved);
        std::fill(MsCliTeardownResets(), MsCliTeardownResets() + MS_TEARDOWN_RESETS, nullptr);
        MsCliGetContext()->instanceFlags |= MS_INSTANCE_IN_GAME;
        MsCliTeardown();
        std::memcpy(MsCliTeardownResets(), saved, sizeof saved);
    });
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 0u);
    EXPECT_EQ(DnCallbackCount(false), 0u);
    EXPECT_EQ(Kind(), MS_DOWNLOAD_IDLE);
    EXPECT_EQ(Manifest().flags, 0u);
    EXPECT_EQ(File5().size(), 3661u);
    Complete(true);
    EXPECT_FALSE(Known(81));
    // The next use reads the file again.
    EXPECT_TRUE(Ctx([](MsCliContext*) { return MsCliManifestMatches(80, 8); }));
    EXPECT_EQ(Manifest().flags & MS_MANIFEST_LOADED, MS_MANIFEST_LOADED);
    EXPECT_FALSE(Known(81));
}

}  // namespace

// ---- End to end: the real front end and file client against the loopback file server -------------------
namespace {

class MsCliManifestFileServerTest : public MsCliManifestTest {
protected:
    void SetUp() override {
        for (u32 s = 0; s < CONST_SKILL_COUNT && !skillIcon; ++s) skillIcon = ConstSkillGet(s)->iconFileId;
        ASSERT_NE(skillIcon, 0u);
        ASSERT_NO_FATAL_FAILURE(MsCliManifestTest::SetUp());
        // Files 0 and 1 by their test name ids, file 2 by a skill's icon file id.
        std::vector<clitest::ServedFile> served;
        const u32 names[3] = {FcTestNameId(0), FcTestNameId(1), skillIcon};
        for (u32 i = 0; i < 3; ++i) {
            std::vector<u8> content(1500 + 100 * i);
            for (u32 k = 0; k < content.size(); ++k) content[k] = u8(k * (7 + i));
            served.push_back({FcTestDataId(i), names[i], content});
        }
        ASSERT_NO_FATAL_FAILURE(clitest::FrontEndOnFileServer(files, folder, served, InTask));
        // Background files are stored from store threshold 0 on (the front end starts at 1).
        FcSetMode(0);
    }
    void TearDown() override {
        // The front end takes its archive with it: the download goes while it is there.
        InTask([] { MsCliResetInstance(MsCliGetContext()); });
        DnStop();
        MsCliManifestTest::TearDown();
        clitest::FrontEndOffFileServer();
    }

    // Pumps the front end (and flushes what the client sends) until `done` holds.
    template <class F>
    bool PumpUntil(F done) {
        for (u32 n = 0; n < 5000; ++n) {
            bool ok = false;
            InTask([&] {
                DnProgressFigures f{};
                DnGetProgressFigures(&f);
                if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
                ok = done();
            });
            if (ok) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    OsTestFolder folder{"msmanifest-files"};
    LocalFileServer files;
    u32 skillIcon = 0;
};

TEST_F(MsCliManifestFileServerTest, AnOutpostDownloadStoresBothFilesThenMarksItsMap) {
    Connect();
    SetInstance(0);
    Deliver({407, 1});
    Deliver405(List({FcTestNameId(0), FcTestNameId(1)}));
    // The file client loads its dependency table at the first request; a first download loads it,
    // so that the listed files are counted as soon as they are asked for.
    InTask([this] { DnRequestFiles(1, &skillIcon, 0); });
    ASSERT_TRUE(PumpUntil([] {
        DnProgressFigures f{};
        DnGetProgressFigures(&f);
        return f.status == FC_STATUS_DONE && ExeFileExists(DnArchiveGet(), FcTestDataId(2), 0);
    }));
    Deliver({406, 3, 90, 0x9090});
    ASSERT_TRUE(PumpUntil([] {
        const MsCliManifest& m = MsCliGetContext()->manifest;
        return ((m.known[90 >> 3] >> (90 & 7)) & 1) != 0 && ExeFileExists(DnArchiveGet(), FcTestDataId(0), 0) &&
               ExeFileExists(DnArchiveGet(), FcTestDataId(1), 0);
    }));
    for (u32 i = 0; i < 2; ++i) EXPECT_TRUE(ExeFileExists(DnArchiveGet(), FcTestDataId(i), 0)) << i;
    const std::vector<u8> file = File5();
    MsCliManifest saved{};
    ASSERT_TRUE(MsCliManifestParse(file.data(), u32(file.size()), &saved));
    EXPECT_EQ(saved.values[90], 0x9090u);
    EXPECT_EQ((saved.known[90 >> 3] >> (90 & 7)) & 1, 1);
    ASSERT_TRUE(WaitFor(150, 1));
    EXPECT_EQ(Last150()[90 >> 3] & (1u << (90 & 7)), 1u << (90 & 7));
}

TEST_F(MsCliManifestFileServerTest, ACombatDownloadOfASkillFileTellsOfItAndSends139) {
    Connect();
    InTask([] { MsCliBuildSkillFileCache(); });
    SetInstance(1);
    Deliver({407, 1});
    Deliver405(List({FcTestNameId(0), skillIcon}));
    Deliver({406, 0, 91, 0x9191});
    ASSERT_TRUE(PumpUntil([] { return MsCliGetContext()->manifestDownload.kind == MS_DOWNLOAD_IDLE; }));
    EXPECT_TRUE(ExeFileExists(DnArchiveGet(), FcTestDataId(2), 0));
    EXPECT_EQ(g_skillFiles, std::vector<std::vector<u32>>{{skillIcon}});
    EXPECT_TRUE(Known(91));
    ASSERT_TRUE(WaitFor(139, 1));
}

}  // namespace

namespace {

// The same priorities with the real file client, the server holding its files back.
TEST_F(MsCliManifestFileServerTest, WhileTheServerHoldsItsFilesAHigherPriorityReplacesTheRunningDownload) {
    files.SetAutoServe(false);
    Connect();
    SetInstance(1);
    auto start = [this](u32 kind, u32 nameId) {
        Deliver({407, 1});
        Deliver405(List({nameId}));
        Deliver({406, kind, 60 + kind, 1});
    };
    start(1, FcTestNameId(0));
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    EXPECT_EQ(DnCallbackCount(true), 1u);
    start(3, FcTestNameId(1));  // lower: nothing requested
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    EXPECT_EQ(Kind(), 1u);
    start(2, FcTestNameId(1));  // higher: the kind-1 callback and request go
    EXPECT_EQ(DnCallbackCount(true), 0u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    EXPECT_EQ(Kind(), 2u);
    start(0, FcTestNameId(0));  // equal: both run
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 2u);
    EXPECT_EQ(DnCallbackCount(true), 1u);
    EXPECT_EQ(Kind(), 0u);
}

}  // namespace
