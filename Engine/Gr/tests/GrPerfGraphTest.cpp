// Performance graphs: creation checks, sample records pointing at the graph's own array, the back-end's
// two entries, release of the id, and the device's frame-time graph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

// Tests performance graphs through the public calls and through the callback table that a back-end
// uses. A graph is created from a description, its id is taken from the handle, and the back-end's
// view is read back by that id. Samples and releases are instead followed as recorded commands,
// which the tests clear first and collect after a flush or a measured frame. Hooks look at a
// sample record while it is being handled, because the record holds only a pointer to the values.
GR_TEST_ENVIRONMENT();

const char16_t* const LABELS[3] = {u"Draws", u"Models", u"Lights"};
const u32 COLORS[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
const float RANGE[2] = {-1.0f, 250.0f};

// What entry 21 answers, with every output preset so that untouched ones show.
struct GraphData {
    // The presets differ from what a lookup would plausibly write, so a field still holding 99 or
    // "untouched" shows that the callback left it alone.
    const char16_t* name = u"untouched";
    u32 seriesCount = 99;
    const char16_t* const* labels = nullptr;
    const u32* colors = nullptr;
    float range[2] = {7.0f, 7.0f};
    u32 extraCount = 99;
    const char16_t* const* extraLabels = nullptr;
    u32 backEndValue = 99;
};
GraphData GetData(u32 id) {
    GraphData d;
    GR_DDI_CALLBACKS.perfGraphGetData(id, &d.name, &d.seriesCount, &d.labels, &d.colors, d.range, &d.extraCount,
                                      &d.extraLabels, &d.backEndValue);
    return d;
}

u32 IdOf(HGrPerfGraph graph) {
    return GrIdObjectFromHandle(GR_ID_PERF_GRAPH, graph)->Id();
}

class GrPerfGraphFixture : public GrDeviceFixture {
protected:
    void TearDown() override {
        // Graphs are closed before the base fixture tears down. A test that closes a graph itself
        // must take it out of this list first, or it would be closed twice.
        for (HGrPerfGraph g : m_graphs) HandleClose(g);
        m_graphs.clear();
        GrDeviceFixture::TearDown();
    }
    HGrPerfGraph Graph(u32 extraCount = 0, const char16_t* const* extras = nullptr) {
        HGrPerfGraph g = GrPerfGraphCreate(u"Frame", 3, LABELS, COLORS, RANGE, extraCount, extras);
        m_graphs.push_back(g);
        return g;
    }
    std::vector<HGrPerfGraph> m_graphs;
};

using GrPerfGraphTest = GrPerfGraphFixture;
using GrPerfGraphDeathTest = GrPerfGraphFixture;

TEST_F(GrPerfGraphDeathTest, BadDescriptionsAreFailedChecks) {
    // One more than the 32 extra labels a graph accepts. Every other argument in that call is
    // valid, so only the count can cause the exit.
    std::vector<const char16_t*> extras(33, u"x");
    // Each call runs in a child process and must exit with code 1; the empty pattern accepts any
    // error output. Nothing is created in the test process, so there is no handle to close.
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 3, LABELS, COLORS, RANGE, 33, extras.data()), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGraphCreate(nullptr, 3, LABELS, COLORS, RANGE, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 3, nullptr, COLORS, RANGE, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 3, LABELS, nullptr, RANGE, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 0, LABELS, COLORS, RANGE, 0, nullptr), testing::ExitedWithCode(1), "");
}

TEST_F(GrPerfGraphTest, LiveGraphsAnswerEveryFieldFromTheirOwnCopies) {
    std::vector<std::u16string> texts(32);
    std::vector<const char16_t*> extras(32);
    for (u32 i = 0; i < 32; ++i) {
        // Each label gets a different last character, so a mixed-up order would show. The codes
        // run on past the letters: index 31 gives 65 + 31 = 96, a backquote.
        texts[i] = u"toggle " + std::u16string(1, char16_t(u'A' + i));
        extras[i] = texts[i].c_str();
    }
    HGrPerfGraph g = Graph(32, extras.data());  // 32 is the most
    texts.assign(32, u"changed");               // the graph kept copies
    const u32 id = IdOf(g);
    GR_DDI_CALLBACKS.perfGraphSetBackEndValue(id, 0xBEEF);
    const GraphData d = GetData(id);
    EXPECT_EQ(std::u16string(d.name), u"Frame");
    ASSERT_EQ(d.seriesCount, 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(std::u16string(d.labels[i]), LABELS[i]);
        // Equal text at a different address proves that the graph copied the label and did not
        // keep the caller's pointer.
        EXPECT_NE(d.labels[i], LABELS[i]);
        EXPECT_EQ(d.colors[i], COLORS[i]);
    }
    EXPECT_EQ(d.range[0], -1.0f);
    EXPECT_EQ(d.range[1], 250.0f);
    ASSERT_EQ(d.extraCount, 32u);
    EXPECT_EQ(std::u16string(d.extraLabels[0]), u"toggle A");
    EXPECT_EQ(std::u16string(d.extraLabels[31]), u"toggle " + std::u16string(1, char16_t(u'A' + 31)));
    EXPECT_EQ(d.backEndValue, 0xBEEFu);
    // A new graph starts with 0 for the back-end.
    EXPECT_EQ(GetData(IdOf(Graph())).backEndValue, 0u);
}

TEST_F(GrPerfGraphTest, GoneGraphsReadAsEmpty) {
    Create();
    HGrPerfGraph g = Graph();
    const u32 id = IdOf(g);
    const u32 device = GrDeviceGetDefaultId();
    // Marks the id as held by the default device, so that closing the graph owes that device a
    // release record.
    GrIdMarkHeld(device, GR_ID_PERF_GRAPH, id);
    // Empties the fixture's list first, since the handle is closed here and TearDown must not
    // close it again.
    m_graphs.clear();
    HandleClose(g);
    // Tries the closed id, a higher one that this test never created, and zero. In all three cases
    // the counts are written as 0 while the name and back-end value keep their presets.
    for (u32 gone : {id, id + 5, 0u}) {
        const GraphData d = GetData(gone);
        EXPECT_EQ(d.seriesCount, 0u) << gone;
        EXPECT_EQ(d.extraCount, 0u) << gone;
        EXPECT_EQ(std::u16string(d.name), u"untouched") << gone;
        EXPECT_EQ(d.backEndValue, 99u) << gone;
    }
    // The back-end that held it is told to drop its copy.
    GrRecordClear();
    GrDeviceFlush(nullptr);
    auto releases = GrRecordOfOpcode(GR_CMD_RELEASE);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_TYPE), GR_ID_PERF_GRAPH);
    EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_ID), id);
}

TEST_F(GrPerfGraphTest, SamplesSetTwiceBeforeAFlushAreReadTwiceAsTheSecond) {
    Create();
    HGrPerfGraph g = Graph();
    const u32 id = IdOf(g);
    // Static because a lambda without captures can reach it, and cleared because it outlives a
    // single run of the test.
    static std::vector<std::vector<float>> s_seen;
    s_seen.clear();
    // Copies the three floats when the record is handled. Both records point at one array, which
    // the second call has overwritten by then, so {4, 5, 6} is seen twice and {1, 2, 3} never.
    GrRecordSetHook(GR_CMD_PERF_SAMPLES, [](u32, const u8* record) {
        const float* samples = GrCmdGetPtrAs<const float>(record, GR_SAMPLES_OFS_SAMPLES_PTR);
        s_seen.emplace_back(samples, samples + 3);
    });
    const float first[3] = {1, 2, 3};
    const float second[3] = {4, 5, 6};
    GrRecordClear();
    GrPerfGraphSetSamples(g, first);
    GrPerfGraphSetSamples(g, second);
    GrDeviceFlush(nullptr);
    const auto records = GrRecordOfOpcode(GR_CMD_PERF_SAMPLES);
    ASSERT_EQ(records.size(), 2u);
    for (const GrRecorded& r : records) {
        EXPECT_EQ(r.Size(), GR_CMD_SIZE_PERF_SAMPLES);
        EXPECT_EQ(r.device, GrDeviceGetDefaultId());
        EXPECT_EQ(r.U32(GR_SAMPLES_OFS_GRAPH), id);
    }
    EXPECT_EQ(records[0].Ptr(GR_SAMPLES_OFS_SAMPLES_PTR), records[1].Ptr(GR_SAMPLES_OFS_SAMPLES_PTR));
    EXPECT_EQ(s_seen, (std::vector<std::vector<float>>{{4, 5, 6}, {4, 5, 6}}));
    GrRecordSetHook(GR_CMD_PERF_SAMPLES, nullptr);
}

TEST_F(GrPerfGraphTest, SamplesGoToTheDefaultDevice) {
    Create();
    HGrDevice other = Create();
    HGrPerfGraph g = Graph();
    const float samples[3] = {1, 2, 3};
    GrRecordClear();
    GrPerfGraphSetSamples(g, samples);
    // Flushing the second device first shows that no sample was queued there; the null flush then
    // brings out the one waiting on the default device.
    GrDeviceFlush(other);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_PERF_SAMPLES).empty());
    GrDeviceFlush(nullptr);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_PERF_SAMPLES).size(), 1u);
}

TEST_F(GrPerfGraphDeathTest, SamplesWithoutADefaultDeviceFailTheDeviceLookup) {
    // No device is created here. The graph itself can be made without one, so the exit comes from
    // setting samples.
    HGrPerfGraph g = Graph();
    const float samples[3] = {1, 2, 3};
    EXPECT_EXIT(GrPerfGraphSetSamples(g, samples), testing::ExitedWithCode(1), "");
}

TEST_F(GrPerfGraphTest, TheDeviceKeepsAFrameTimeGraph) {
    HGrDevice device = Create();
    const auto* graph = static_cast<const GrIdObject*>(GrDeviceFromHandle(device)->graph);
    ASSERT_NE(graph, nullptr);
    const GraphData d = GetData(graph->Id());
    EXPECT_EQ(std::u16string(d.name), u"Frame Time (ms)");
    ASSERT_EQ(d.seriesCount, 2u);
    EXPECT_EQ(std::u16string(d.labels[0]), u"Time");
    EXPECT_EQ(std::u16string(d.labels[1]), u"Smooth time");
    u8 bytes[8];
    // Compares the colours byte by byte, which pins their order in memory and not just their value
    // as integers.
    std::memcpy(bytes, d.colors, 8);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 8), (std::vector<u8>{255, 64, 64, 255, 0, 255, 255, 255}));
    EXPECT_EQ(d.range[0], 0.0f);
    EXPECT_EQ(d.range[1], 100.0f);
    EXPECT_EQ(d.extraCount, 0u);
}

TEST_F(GrPerfGraphTest, AFrameEndSamplesElapsedAndSmoothedMilliseconds) {
    HGrDevice device = Create();
    const u32 graphId = static_cast<const GrIdObject*>(GrDeviceFromHandle(device)->graph)->Id();
    static float s_samples[2];
    GrRecordSetHook(GR_CMD_PERF_SAMPLES, [](u32, const u8* record) {
        std::memcpy(s_samples, GrCmdGetPtr(record, GR_SAMPLES_OFS_SAMPLES_PTR), sizeof s_samples);
    });
    const u64 before1 = TimeGetFileTime();
    GrDeviceMeasureFrame(device);
    const u64 after1 = TimeGetFileTime();
    // Also keeps the first measured frame from influencing the smoothed value checked below.
    GrPerfResetForTest();  // the smoothing starts afresh
    GrRecordClear();
    const u64 before2 = TimeGetFileTime();
    GrDeviceMeasureFrame(device);
    const u64 after2 = TimeGetFileTime();
    // There is no flush in this test: measuring the frame must itself deliver the record.
    const auto records = GrRecordOfOpcode(GR_CMD_PERF_SAMPLES);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].U32(GR_SAMPLES_OFS_GRAPH), graphId);
    // 100-ns ticks between the two frame ends, in milliseconds.
    EXPECT_GE(s_samples[0], float(double(before2 - after1) * 0.0001) * 0.999f);
    EXPECT_LE(s_samples[0], float(double(after2 - before1) * 0.0001) * 1.001f);
    // A short first frame after a fresh start: an eighth of the way from 30 ms.
    EXPECT_NEAR(s_samples[1], (0.03 + (s_samples[0] * 0.001 - 0.03) * 0.125) * 1000.0, 1e-3);
    GrRecordSetHook(GR_CMD_PERF_SAMPLES, nullptr);
}

}  // namespace
