/*
 * Runs hand-built command buffers through the Direct3D 9 and Direct3D 8 entries and checks which
 * records reach a handler, what result comes back and how the device tables change. Records builds
 * a buffer, Exec passes it to an entry, and the installed hooks log each call in s_seen and take
 * their results from s_answers. The tables, the hooks and both logs are global, so the fixture
 * resets them around each test and empties the tables while the hooks are still installed.
 * Malformed input is run in a child process, whose failure report the parent then reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxDdiCore.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/ExeIo.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using IDx9::Dx9Device;

// A buffer of records written through the record accessors.
class Records {
public:
    // Appends one record of 8 header bytes plus 4 per payload word, so two words make 16 bytes.
    // The position is kept as an offset because resizing may move the storage, which also means a
    // pointer from Data is good only until the next Add.
    Records& Add(u32 opcode, std::initializer_list<u32> payload = {}) {
        const u32 at = static_cast<u32>(m_bytes.size());
        const u32 size = GR_CMD_HEADER_SIZE + 4 * static_cast<u32>(payload.size());
        m_bytes.resize(at + size);
        GrCmdSetHeader(m_bytes.data() + at, size, opcode);
        u32 ofs = GR_CMD_OFS_PAYLOAD;
        for (u32 w : payload) {
            GrCmdSetU32(m_bytes.data() + at, ofs, w);
            ofs += 4;
        }
        return *this;
    }
    // A draw batch enclosing `inner` bytes of records that follow it; `length` overrides its length word.
    Records& Batch(u32 inner, u32 length = 0) {
        // A length of 0 selects the computed one, 16 + inner, so Batch(32) covers itself and two
        // 16-byte records. A case that needs a real zero in the length word has to write the
        // record with Add.
        return Add(GR_CMD_DRAW_BATCH, {0xFF000000u, length ? length : GR_CMD_SIZE_DRAW_BATCH + inner});
    }
    // The position counts bytes from the start of the buffer, not of the latest record, so Word(0,
    // n) overwrites the size of the first record.
    Records& Word(u32 at, u32 value) {
        GrCmdSetU32(m_bytes.data(), at, value);
        return *this;
    }
    u32 Size() const { return static_cast<u32>(m_bytes.size()); }
    const u8* Data() const { return m_bytes.data(); }

private:
    std::vector<u8> m_bytes;
};

// One call of either hook. Releases share the log with handlers, set apart by the added 0x100, so
// that a test can compare the order of both in a single list.
struct Seen {
    u32 backEnd;
    u32 opcode;  // 0x100 + kind for a release
    u32 value;   // the record's first payload word, or the released id
    u32 precision;
};

std::vector<Seen> s_seen;
std::map<u32, std::vector<u32>> s_answers;  // opcode -> results to give, in order (then 0)

u32 HookHandler(u32 backEnd, u32, u32 opcode, void*, const void* record) {
    // A record of 12 bytes is the smallest with a payload word (8 of header and 4 of data);
    // shorter ones log 0 instead of reading past their end.
    const u32 first = GrCmdSize(record) >= 12 ? GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD) : 0;
    s_seen.push_back({backEnd, opcode, first, OsFpuGetPrecision()});
    // Each call takes one answer off the front of its opcode's queue. Answers that were not used
    // stay for later calls, so tests that repeat a run assign the queue afresh.
    std::vector<u32>& queue = s_answers[opcode];
    if (queue.empty()) return 0;
    const u32 r = queue.front();
    queue.erase(queue.begin());
    return r;
}
void HookRelease(u32 backEnd, u32 kind, void*, u32 id) { s_seen.push_back({backEnd, 0x100 + kind, id, OsFpuGetPrecision()}); }
const DxDdiHooks HOOKS = {HookHandler, HookRelease};

std::vector<u32> Opcodes() {
    std::vector<u32> ops;
    for (const Seen& s : s_seen) ops.push_back(s.opcode);
    return ops;
}

using Entry = u32 (*)(u32, u32, const void*);
u32 Exec(Entry entry, u32 index, const Records& r) { return entry(index, r.Size(), r.Data()); }

class DxDdiTest : public testing::Test {
protected:
    // The logs are cleared before the hooks go in, so each test starts counting from nothing.
    void SetUp() override {
        ExeTestDataDir();
        GxRecordReset();
        s_seen.clear();
        s_answers.clear();
        DxDdiSetHooks(&HOOKS);
    }
    void TearDown() override {
        // Empty both tables so that the next test starts with a free entry.
        Records destroy;
        destroy.Add(GR_CMD_DESTROY_DEVICE);
        // The count is read once and the walk goes downwards, because a destroy can shorten the
        // table; the indices still to come are then the ones below the shortened end.
        for (u32 i = IDx9::Dx9DdiDeviceCount(); i-- > 0;)
            if (IDx9::Dx9DdiGetDevice(i)) Exec(Dx9DdiExecute, i, destroy);
        for (u32 i = DxDdiDeviceCount(); i-- > 0;)
            if (DxDdiGetDevice(i)) Exec(DxDdiExecute, i, destroy);
        // The query drops trailing empty entries and the remembered thread, which a table that was
        // only grown and never held a device would otherwise keep.
        Records query;
        query.Add(GR_CMD_ADAPTER_QUERY, {0, 0, 0, 0, 0, 0, 0, 0});
        Exec(Dx9DdiExecute, 0, query);
        Exec(DxDdiExecute, 0, query);
        // The hooks leave only after the commands above, so the destroys reach them and not the
        // built-in handlers. The hook frees nothing, which is why the fixture releases the
        // Direct3D objects itself, device before its parent.
        DxDdiSetHooks(nullptr);
        if (m_d3d9Device) m_d3d9Device->Release();
        if (m_d3d9) m_d3d9->Release();
        GxCoreFlushReleased();
    }
    // A device record with a Direct3D device of the recorder behind it.
    Dx9Device* Place9(u32 index) {
        // The Direct3D device is created on the first call and shared by every record the test
        // places, so it is released once, in TearDown.
        if (!m_d3d9) {
            m_d3d9 = GxRecordCreate9(D3D9_SDK_VERSION);
            D3DPRESENT_PARAMETERS pp = {};
            pp.Windowed = 1;
            EXPECT_EQ(m_d3d9->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_d3d9Device), D3D_OK);
        }
        m_dev9.push_back(Dx9Device{index, m_d3d9Device, 0, 0, 0, nullptr});
        Dx9Device* d = &m_dev9.back();
        IDx9::Dx9DdiSetDevice(index, d);
        return d;
    }
    // This record has no Direct3D device behind it, and still its handlers are reached: the tests
    // below rely on the Direct3D 8 entry not requiring one for clears, batches or texture use.
    DxDevice* Place8(u32 index) {
        m_dev8.push_back(DxDevice{index, nullptr, 0, 0, 0, nullptr});
        DxDevice* d = &m_dev8.back();
        DxDdiSetDevice(index, d);
        return d;
    }
    IDirect3D9* m_d3d9 = nullptr;
    IDirect3DDevice9* m_d3d9Device = nullptr;
    // A deque keeps its elements in place when it grows. The tables hold pointers to these
    // records, and tests change fields such as lost through them between runs, so a vector would
    // not do.
    std::deque<Dx9Device> m_dev9;
    std::deque<DxDevice> m_dev8;
};

using DxDdiDeathTest = DxDdiTest;

// Used by the tests whose expectation is the same for both back-ends.
const Entry ENTRIES[] = {Dx9DdiExecute, DxDdiExecute};

TEST_F(DxDdiTest, ByteCountZeroRunsNothing) {
    // With no bytes to read the record pointer is not needed, so null is accepted.
    for (Entry e : ENTRIES) EXPECT_EQ(e(0, 0, nullptr), 0u);
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(DxDdiTest, TableGrowsToTheIndexAndOpcode26TrimsItBack) {
    Records query;
    query.Add(GR_CMD_ADAPTER_QUERY, {0, 0, 0, 0, 0, 0, 0, 0});
    // Even a call without records grows the table to index + 1 entries, all of them null.
    EXPECT_EQ(Dx9DdiExecute(300, 0, nullptr), 0u);
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 301u);
    for (u32 i = 0; i < 301; ++i) EXPECT_EQ(IDx9::Dx9DdiGetDevice(i), nullptr);
    Exec(Dx9DdiExecute, 300, query);
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 0u);
    EXPECT_EQ(IDx9::Dx9DdiThreadId(), 0u);

    Place9(2);
    Place8(4);
    // Index 300 first grows both tables to 301, then the query trims them to just past the last
    // device: 2 gives 3 entries and 4 gives 5. The empty entries below a device stay.
    Exec(Dx9DdiExecute, 300, query);
    Exec(DxDdiExecute, 300, query);
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 3u);
    EXPECT_EQ(DxDdiDeviceCount(), 5u);
    // A remaining device keeps the table bound to its thread.
    EXPECT_NE(IDx9::Dx9DdiThreadId(), 0u);
    // Other opcodes never trim.
    Records clear;
    clear.Add(GR_CMD_CLEAR, {1, 0});
    Exec(Dx9DdiExecute, 9, clear);
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 10u);
}

TEST_F(DxDdiTest, AfterOpcode5EmptiesTheTableAnotherThreadMayCall) {
    Place9(0);
    Place8(1);
    Records destroy;
    destroy.Add(GR_CMD_DESTROY_DEVICE);
    // The hook does not touch the table, so the emptying checked below is done by the entry
    // itself.
    Exec(Dx9DdiExecute, 0, destroy);
    Exec(DxDdiExecute, 1, destroy);
    EXPECT_EQ(IDx9::Dx9DdiDeviceCount(), 0u);
    EXPECT_EQ(DxDdiDeviceCount(), 0u);
    EXPECT_EQ(IDx9::Dx9DdiThreadId(), 0u);
    // The start value 1 makes the test fail if the thread never stores its results.
    u32 results[2] = {1, 1};
    std::thread other([&] {
        Records query;
        query.Add(GR_CMD_ADAPTER_QUERY, {0, 0, 0, 0, 0, 0, 0, 0});
        results[0] = Exec(Dx9DdiExecute, 0, query);
        results[1] = Exec(DxDdiExecute, 0, query);
    });
    other.join();
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(Opcodes(), (std::vector<u32>{5, 5, 26, 26}));
}

TEST_F(DxDdiDeathTest, ASecondThreadWhileADeviceExistsIsAFailedCheck) {
    // The child runs the test again from its start in a fresh process, which is the style suited
    // to code that involves threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Entry entry;
        const char* where;
    } cases[] = {{Dx9DdiExecute, "Dx9Ddi(279)"}, {DxDdiExecute, "DxDdi(76)"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                Place9(0);
                Place8(0);
                c.entry(0, 0, nullptr);
                std::thread other([&] { c.entry(0, 0, nullptr); });
                other.join();
            },
            testing::ExitedWithCode(1), "");
        // The child writes the report and the parent reads it back. The exit code is the same for
        // every failed check, so this text is what proves that the expected one fired.
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

TEST_F(DxDdiTest, TheLastRecordsResultIsReturnedWithTwoAndThreeAsZero) {
    // Only the last record decides: {4, 0} gives 0 and {7, 0, 5} gives 5. A last answer of 2 or 3
    // becomes 0 for the caller.
    const struct {
        std::vector<u32> answers;  // of successive clear records
        u32 result;
    } cases[] = {
        {{4, 0}, 0}, {{0, 2}, 0}, {{0, 3}, 0}, {{0, 7}, 7}, {{7, 0, 5}, 5}, {{9}, 9},
    };
    for (Entry e : ENTRIES) {
        Place9(0);
        Place8(0);
        for (const auto& c : cases) {
            s_seen.clear();
            s_answers[GR_CMD_CLEAR] = c.answers;
            Records r;
            for (size_t i = 0; i < c.answers.size(); ++i) r.Add(GR_CMD_CLEAR, {static_cast<u32>(i), 0});
            EXPECT_EQ(Exec(e, 0, r), c.result);
            // A failing answer does not stop the walk.
            EXPECT_EQ(s_seen.size(), c.answers.size());  // every record ran
        }
    }
}

TEST_F(DxDdiTest, DirectX8RecordsWithoutAResultKeepThePreviousOne) {
    DxDevice* d = Place8(0);
    // One 7 for each of the three runs below. Opcode 34 and a skipped batch give no result, so the
    // 7 of the clear before them is what comes back.
    s_answers[GR_CMD_CLEAR] = {7, 7, 7};
    Records r;
    r.Add(GR_CMD_CLEAR, {1, 0}).Add(GR_CMD_TEXTURE_CHANGED, {5, 0, 0, 1, 1});
    EXPECT_EQ(Exec(DxDdiExecute, 0, r), 7u);
    d->resetRequest = 1;
    Records skipped;
    skipped.Add(GR_CMD_CLEAR, {1, 0}).Batch(0);
    EXPECT_EQ(Exec(DxDdiExecute, 0, skipped), 7u);
    d->resetRequest = 0;
    d->lost = 1;
    EXPECT_EQ(Exec(DxDdiExecute, 0, r), 7u);  // 34 while lost: nothing runs, the 7 stays
    EXPECT_EQ(Opcodes(), (std::vector<u32>{0, 34, 0, 0}));
    // 28 and 33 answer 0 of their own.
    s_answers[GR_CMD_CLEAR] = {7, 7};
    Records own;
    own.Add(GR_CMD_CLEAR, {1, 0}).Add(GR_CMD_TEXTURES_USED, {0});
    EXPECT_EQ(Exec(DxDdiExecute, 0, own), 0u);
}

TEST_F(DxDdiTest, UnusedOpcodesAnswerNineOnDirectX9AndTheWalkGoesOn) {
    Place9(0);
    // The handler is never called for these opcodes, so the 9 comes from the entry. Once a
    // viewport record follows, its 0 replaces the 9.
    for (u32 op : {19u, 25u, 31u, 35u, 1000u}) {
        s_seen.clear();
        Records r;
        r.Add(op, {1});
        EXPECT_EQ(Exec(Dx9DdiExecute, 0, r), 9u) << op;
        r.Add(GR_CMD_VIEWPORT, {0, 0, 0, 0, 0});
        EXPECT_EQ(Exec(Dx9DdiExecute, 0, r), 0u) << op;
        EXPECT_EQ(Opcodes(), std::vector<u32>{GR_CMD_VIEWPORT}) << op;
    }
}

TEST_F(DxDdiDeathTest, UnusedOpcodesAndTopLevelDrawRecordsAreFailedChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The Direct3D 8 entry stops the process where the Direct3D 9 entry answers 9.
    for (u32 op : {19u, 25u, 31u, 35u}) {
        EXPECT_EXIT(
            {
                Records r;
                r.Add(op);
                Exec(DxDdiExecute, 0, r);
            },
            testing::ExitedWithCode(1), "");
        EXPECT_NE(ExeTestLastReport().find("DxDdi(250)"), std::string::npos) << op;
    }
    const struct {
        Entry entry;
        const char* where;
    } draws[] = {{Dx9DdiExecute, "Dx9Ddi(156)"}, {DxDdiExecute, "DxDdi.cpp"}};
    for (const auto& d : draws)
        for (u32 op : {22u, 23u, 24u}) {
            // No device is placed, so the check has to fire without one.
            EXPECT_EXIT(
                {
                    Records r;
                    r.Add(op, {0, 0});
                    Exec(d.entry, 0, r);
                },
                testing::ExitedWithCode(1), "");
            const std::string report = ExeTestLastReport();
            EXPECT_NE(report.find("Encountered draw command outside of draw batch"), std::string::npos) << op;
            EXPECT_NE(report.find(d.where), std::string::npos) << op;
        }
}

TEST_F(DxDdiTest, ABatchConsumesItsLength) {
    for (Entry e : ENTRIES) {
        Place9(0);
        Place8(0);
        s_seen.clear();
        Records r;
        // The batch length is 16 + 32 = 48, which covers the texture and draw records. The walk
        // passes over them as part of the batch and goes on at the clear, so they never appear in
        // the log on their own.
        r.Batch(32).Add(GR_CMD_TEXTURE_SET, {1, 0}).Add(GR_CMD_DRAW_GEOSET, {2, 0}).Add(GR_CMD_CLEAR, {3, 0});
        EXPECT_EQ(Exec(e, 0, r), 0u);
        EXPECT_EQ(Opcodes(), (std::vector<u32>{GR_CMD_DRAW_BATCH, GR_CMD_CLEAR}));
    }
    // Direct3D 9: a length past the buffer ends the walk after the batch.
    s_seen.clear();
    s_answers[GR_CMD_DRAW_BATCH] = {7};
    Records past;
    // The length 4096 reaches far past the buffer, so nothing after the batch is run and the
    // result is the batch's own 7.
    past.Add(GR_CMD_CLEAR, {1, 0}).Batch(8, 4096).Add(GR_CMD_TEXTURE_SET, {1, 0});
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, past), 7u);
    EXPECT_EQ(Opcodes(), (std::vector<u32>{GR_CMD_CLEAR, GR_CMD_DRAW_BATCH}));
}

TEST_F(DxDdiTest, DirectX9SkipsABatchWhileLostOrResetRequestedInAScene) {
    Dx9Device* d = Place9(0);
    // Skipping takes an open scene together with a lost device or a reset request; either half
    // alone lets the batch run.
    const struct {
        u32 lost, reset, scene;
        bool runs;
    } cases[] = {
        {1, 0, 1, false}, {0, 1, 1, false}, {1, 1, 1, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true},
    };
    for (const auto& c : cases) {
        d->lost = c.lost;
        d->resetRequest = c.reset;
        d->inScene = c.scene;
        s_seen.clear();
        // Both queues are set again each time because a skipped batch leaves its 5 unused.
        s_answers[GR_CMD_CLEAR] = {7};
        s_answers[GR_CMD_DRAW_BATCH] = {5};
        Records r;
        r.Add(GR_CMD_CLEAR, {1, 0}).Batch(0);
        // A skipped batch answers 0 here and does not keep the 7 of the clear before it, unlike
        // the Direct3D 8 entry.
        EXPECT_EQ(Exec(Dx9DdiExecute, 0, r), c.runs ? 5u : 0u) << c.lost << c.reset << c.scene;
        EXPECT_EQ(s_seen.size(), c.runs ? 2u : 1u);
    }
    // Direct3D 8: only the reset request skips.
    DxDevice* d8 = Place8(0);
    d8->lost = 1;
    d8->inScene = 1;
    s_seen.clear();
    Records r;
    r.Batch(0);
    Exec(DxDdiExecute, 0, r);
    EXPECT_EQ(Opcodes(), std::vector<u32>{GR_CMD_DRAW_BATCH});
}

TEST_F(DxDdiTest, ReleaseReachesItsFunctionByKind) {
    Dx9Device* d = Place9(0);
    DxDevice* d8 = Place8(0);
    int overlay = 0;
    // Kind 7 is passed on only when the overlay is set. The hook ignores the object it receives,
    // so the address of a local serves as a non-null value.
    d->perfOverlay = reinterpret_cast<IDx9::DxPerfHud*>(&overlay);
    d8->perfOverlay = reinterpret_cast<DxPerfHud*>(&overlay);
    s_answers[GR_CMD_CLEAR] = {7, 7};
    Records r9;
    // The leading clear answers 7, so a final 0 shows that releases give a result of their own.
    // Ids start at 40 here and at 80 for Direct3D 8, which tells the two runs apart in the shared
    // log.
    r9.Add(GR_CMD_CLEAR, {1, 0});
    for (u32 kind : {4u, 5u, 7u, 8u, 11u}) r9.Add(GR_CMD_RELEASE, {kind, 40 + kind});
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, r9), 0u);
    Records r8;
    r8.Add(GR_CMD_CLEAR, {1, 0});
    // Kinds 9 and 10 exist on this back-end only; the test of unknown kinds expects 9 to fail on
    // Direct3D 9.
    for (u32 kind : {4u, 5u, 7u, 8u, 9u, 10u, 11u}) r8.Add(GR_CMD_RELEASE, {kind, 80 + kind});
    EXPECT_EQ(Exec(DxDdiExecute, 0, r8), 0u);
    std::vector<std::pair<u32, u32>> got;
    for (const Seen& s : s_seen)
        if (s.opcode >= 0x100) got.push_back({s.opcode - 0x100, s.value});
    EXPECT_EQ(got, (std::vector<std::pair<u32, u32>>{{4, 44}, {5, 45}, {7, 47}, {8, 48}, {11, 51}, {4, 84}, {5, 85},
                                                     {7, 87}, {8, 88}, {9, 89}, {10, 90}, {11, 91}}));
    // Without an overlay kind 7 does nothing.
    d->perfOverlay = nullptr;
    s_seen.clear();
    Records graph;
    graph.Add(GR_CMD_RELEASE, {7, 3});
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, graph), 0u);
    EXPECT_TRUE(s_seen.empty());
}

TEST_F(DxDdiDeathTest, UnknownReleaseKindsAreFailedChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Entry entry;
        u32 kind;
        const char* where;
    } cases[] = {
        {Dx9DdiExecute, 6, "Dx9Ddi(252)"}, {Dx9DdiExecute, 9, "Dx9Ddi(252)"}, {Dx9DdiExecute, 3, "Dx9Ddi(252)"},
        {DxDdiExecute, 6, "DxDdi(52)"},    {DxDdiExecute, 12, "DxDdi(52)"},   {DxDdiExecute, 3, "DxDdi(52)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                Place9(0);
                Place8(0);
                Records r;
                r.Add(GR_CMD_RELEASE, {c.kind, 1});
                Exec(c.entry, 0, r);
            },
            testing::ExitedWithCode(1), "");
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where << " kind " << c.kind;
    }
}

TEST_F(DxDdiTest, TechniqueTextureUseAndChangeFollowTheDeviceState) {
    Dx9Device* d = Place9(0);
    Records validate;
    validate.Add(GR_CMD_VALIDATE_MATERIAL, {12});
    s_answers[GR_CMD_VALIDATE_MATERIAL] = {7};
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, validate), 7u);
    d->lost = 1;
    s_answers[GR_CMD_VALIDATE_MATERIAL] = {7};
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, validate), 0u);  // 2, reported as 0
    {
        // The result itself is 2 while lost and 4 without a Direct3D device.
        u32 consumed = 0;
        Records one;
        one.Add(GR_CMD_VALIDATE_MATERIAL, {12});
        // Called below the entry, where 2 has not yet been turned into 0. The consumed size is
        // reported although the handler did not run, since the walk needs it to reach the next
        // record.
        EXPECT_EQ(IDx9::Dx9DdiRunCommand(0, d, one.Data(), one.Size(), &consumed), 2u);
        EXPECT_EQ(consumed, one.Size());
        d->device = nullptr;
        // The device is still marked lost, so the answer 4 shows that a missing Direct3D device is
        // tested before the lost state.
        EXPECT_EQ(IDx9::Dx9DdiRunCommand(0, d, one.Data(), one.Size(), &consumed), 4u);
        EXPECT_EQ(IDx9::Dx9DdiRunCommand(0, nullptr, one.Data(), one.Size(), &consumed), 4u);
        d->device = m_d3d9Device;
    }
    Records used;
    used.Add(GR_CMD_TEXTURES_USED, {1, 0x5});
    Records changed;
    changed.Add(GR_CMD_TEXTURE_CHANGED, {9, 0, 0, 4, 4});
    s_seen.clear();
    Exec(Dx9DdiExecute, 0, used);     // lost: not run
    Exec(Dx9DdiExecute, 0, changed);  // lost: texture 9 released
    d->lost = 0;
    Exec(Dx9DdiExecute, 0, used);
    Exec(Dx9DdiExecute, 0, changed);
    d->device = nullptr;
    Exec(Dx9DdiExecute, 0, used);  // no Direct3D device: not run
    // Five runs leave three calls: the change made while lost turns into a release of kind 11, and
    // the two later calls come from the runs after lost was cleared.
    EXPECT_EQ(Opcodes(), (std::vector<u32>{0x100 + 11, GR_CMD_TEXTURES_USED, GR_CMD_TEXTURE_CHANGED}));
    EXPECT_EQ(s_seen[0].value, 9u);

    // Direct3D 8: 32 has no lost test, 33 always runs, 34 while lost does nothing.
    DxDevice* d8 = Place8(0);
    d8->lost = 1;
    s_seen.clear();
    Exec(DxDdiExecute, 0, validate);
    Exec(DxDdiExecute, 0, used);
    Exec(DxDdiExecute, 0, changed);
    EXPECT_EQ(Opcodes(), (std::vector<u32>{GR_CMD_VALIDATE_MATERIAL, GR_CMD_TEXTURES_USED}));
}

#if defined(__i386__) || defined(__x86_64__)
TEST_F(DxDdiTest, HandlersRunInSinglePrecisionAndTheCallersSettingReturns) {
    Place9(0);
    Place8(0);
    // A setting other than the handlers' own is needed here, otherwise neither the switch nor the
    // return to the caller's value could be seen.
    const u32 before = OsFpuSetPrecision(0x200);
    for (Entry e : ENTRIES) {
        s_seen.clear();
        s_answers[GR_CMD_CLEAR] = {0, 7};
        Records r;
        // Two records show that the setting holds over the whole walk, and the final 7 that it is
        // also restored after a failing result.
        r.Add(GR_CMD_CLEAR, {1, 0}).Add(GR_CMD_CLEAR, {1, 0});
        EXPECT_EQ(Exec(e, 0, r), 7u);
        ASSERT_EQ(s_seen.size(), 2u);
        for (const Seen& s : s_seen) EXPECT_EQ(s.precision, 0u);
        EXPECT_EQ(OsFpuGetPrecision(), 0x200u);
    }
    OsFpuSetPrecision(before);
}
#endif

TEST_F(DxDdiDeathTest, BadRecordSizesAreFailedChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A clear with two words is 16 bytes, so 4, 0, 10 and 20 are all wrong sizes for it. Cutting
    // 12 from two such records leaves 20 bytes, only 4 of them for the second header. A batch
    // record is also 16 bytes, so a length of 12 falls inside it and 18 is not a multiple of 4.
    const struct {
        const char* name;
        std::function<void(Records&)> make;
        u32 cut;  // bytes taken off the byte count
    } cases[] = {
        {"size below the header", [](Records& r) { r.Add(GR_CMD_CLEAR, {1, 0}).Word(0, 4); }, 0},
        {"size zero", [](Records& r) { r.Add(GR_CMD_CLEAR, {1, 0}).Word(0, 0); }, 0},
        {"size not whole words", [](Records& r) { r.Add(GR_CMD_CLEAR, {1, 0}).Word(0, 10); }, 0},
        {"size past the byte count", [](Records& r) { r.Add(GR_CMD_CLEAR, {1, 0}).Word(0, 20); }, 0},
        {"header cut off", [](Records& r) { r.Add(GR_CMD_CLEAR, {1, 0}).Add(GR_CMD_CLEAR, {1, 0}); }, 12},
        {"batch length zero", [](Records& r) { r.Add(GR_CMD_DRAW_BATCH, {0, 0}); }, 0},
        {"batch length below its record", [](Records& r) { r.Add(GR_CMD_DRAW_BATCH, {0, 12}); }, 0},
        {"batch length not whole words", [](Records& r) { r.Add(GR_CMD_DRAW_BATCH, {0, 18}); }, 0},
        {"batch without its length", [](Records& r) { r.Add(GR_CMD_DRAW_BATCH, {0}); }, 0},
        {"release cut short", [](Records& r) { r.Add(GR_CMD_RELEASE, {4}); }, 0},
    };
    for (Entry e : ENTRIES)
        for (const auto& c : cases)
            EXPECT_EXIT(
                {
                    Place9(0);
                    Place8(0);
                    Records r;
                    c.make(r);
                    e(0, r.Size() - c.cut, r.Data());
                },
                testing::ExitedWithCode(1), "")
                << c.name;
    // Direct3D 8 refuses a batch longer than the buffer.
    EXPECT_EXIT(
        {
            Records r;
            r.Batch(0, 64);
            Exec(DxDdiExecute, 0, r);
        },
        testing::ExitedWithCode(1), "");
    // The batch claims 64 bytes but only 16 are there. The Direct3D 9 entry ends its walk in the
    // same situation.
    EXPECT_NE(ExeTestLastReport().find("DxDdi(190)"), std::string::npos);
}

TEST_F(DxDdiTest, TheCallbackTableIsCopiedWhole) {
    GrDdiCallbacks table;
    std::memset(&table, 0x5C, sizeof table);
    IDx9::Dx9DdiSetCallbacks(&table);
    DxDdiSetCallbacks(&table);
    // Clearing the source after both calls shows that the back-ends keep copies: a stored pointer
    // would now lead to zeros. The byte-wise comparison covers the full size of the table.
    std::memset(&table, 0, sizeof table);
    ASSERT_NE(IDx9::Dx9DdiGetCallbacks(), nullptr);
    const u8* copy9 = reinterpret_cast<const u8*>(IDx9::Dx9DdiGetCallbacks());
    const u8* copy8 = reinterpret_cast<const u8*>(DxDdiGetCallbacks());
    for (size_t i = 0; i < sizeof(GrDdiCallbacks); ++i) {
        ASSERT_EQ(copy9[i], 0x5C) << i;
        ASSERT_EQ(copy8[i], 0x5C) << i;
    }
}

TEST_F(DxDdiTest, WithoutHooksGraphSamplesWithoutAnOverlayAnswerZero) {
    // Without hooks the built-in handlers run, so this test reaches code that the others replace.
    DxDdiSetHooks(nullptr);
    Place9(0);
    Place8(0);
    // Samples reach the overlay's handler on both back-ends, which has nothing to do without one.
    Records r;
    r.Add(GR_CMD_PERF_SAMPLES, {0, 0, 0, 0});
    EXPECT_EQ(Exec(DxDdiExecute, 0, r), 0u);
    EXPECT_EQ(Exec(Dx9DdiExecute, 0, r), 0u);
    // TearDown still sends a destroy for both devices, and that has to reach the hook like
    // everywhere else.
    DxDdiSetHooks(&HOOKS);
}

TEST_F(DxDdiTest, RegistrationHandsTheEntriesToTheCore) {
    DxDdiRegister();
    EXPECT_EQ(GrDeviceGetCommandEntry(GR_API_DX9), &Dx9DdiExecute);
    EXPECT_EQ(GrDeviceGetCommandEntry(GR_API_DX8), &DxDdiExecute);
}

}  // namespace
