// Performance graphs: named series of float samples that a back-end's overlay plots. The core keeps
// the description and the latest samples; the back-end reads them by id.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr u32 GRAPH_KEY = HandleKey("grpg");

// Null text is refused by the assertion. The duplicate belongs to the graph, which releases it
// with MemFree.
char16_t* Copy(const char16_t* text) {
    ASSERT(text);
    return StrDup(text);
}

// An empty list returns null before texts is read, so a caller with no extra labels may pass null
// for them. Otherwise the array and each string in it are separate allocations, and FreeAll needs
// the same count to release them.
char16_t** CopyAll(u32 count, const char16_t* const* texts) {
    if (count == 0) return nullptr;
    auto** out = static_cast<char16_t**>(MEM_ALLOC(count * u32(sizeof(char16_t*)), 0));
    for (u32 i = 0; i < count; ++i) out[i] = Copy(texts[i]);
    return out;
}

// The strings go first, because the array that holds their pointers is freed last.
void FreeAll(u32 count, char16_t** texts) {
    for (u32 i = 0; i < count; ++i) MemFree(texts[i]);
    MemFree(texts);
}

// Owns copies of all the text, colours and samples, so a caller may drop its arrays as soon as
// creation returns. The back-end receives pointers into these copies, not copies of its own.
class GrPerfGraph final : public GrIdObject {
public:
    // Everything is sized from the parameters, not from members. valueRange must point to two
    // floats; nothing checks it for null.
    GrPerfGraph(const char16_t* graphName, u32 series, const char16_t* const* seriesLabels, const u32* seriesColors,
                const float* valueRange, u32 extras, const char16_t* const* extraTexts)
        : name(Copy(graphName)),
          labels(CopyAll(series, seriesLabels)),
          colors(static_cast<u32*>(MEM_DUP(seriesColors, series * 4, 0))),
          seriesCount(series),
          range{valueRange[0], valueRange[1]},
          extraLabels(CopyAll(extras, extraTexts)),
          extraCount(extras),
          samples(static_cast<float*>(MEM_ALLOC(series * 4, 0))) {
        // The id is assigned last, when every field is filled, so a lookup by id cannot reach a
        // half-built graph.
        GrIdAssign(GR_ID_PERF_GRAPH, this);
    }
    ~GrPerfGraph() override {
        MemFree(name);
        FreeAll(seriesCount, labels);
        MemFree(colors);
        FreeAll(extraCount, extraLabels);
        MemFree(samples);
        // The id goes with the base, which tells the holding back-ends to drop their copies.
    }

    char16_t* name;
    char16_t** labels;
    u32* colors;
    u32 seriesCount;
    float range[2];
    char16_t** extraLabels;
    u32 extraCount;
    float* samples;  // read by the back-end through the sample records' pointer
    // Kept on behalf of the back-end: DdiPerfGraphSetBackEndValue stores it, DdiPerfGraphGetData
    // hands it back, and the core never interprets it.
    u32 backEndValue = 0;
};

// Holds the argument checks shared by both ways of creating a graph. At least one series is
// required, while extra labels are optional up to the limit.
GrPerfGraph* Make(const char16_t* name, u32 seriesCount, const char16_t* const* labels, const u32* colors,
                  const float* range, u32 extraCount, const char16_t* const* extraLabels) {
    ASSERT(name);
    ASSERT(seriesCount != 0);
    ASSERT(labels);
    ASSERT(colors);
    ASSERT(extraCount <= GR_PERF_GRAPH_EXTRA_MAX);
    // The sizes below are counted in bytes of 32-bit words.
    ASSERT(seriesCount <= MEM_MAX_SIZE / sizeof(void*));
    return new GrPerfGraph(name, seriesCount, labels, colors, range, extraCount, extraLabels);
}

// For ids that must be live: an unknown id fails the assertion. Code that may meet a stale id has
// to ask GrIdFind first, as DdiPerfGraphGetData does.
GrPerfGraph* Graph(u32 graphId) {
    auto* graph = static_cast<GrPerfGraph*>(GrIdLookup(GR_ID_PERF_GRAPH, graphId));
    ASSERT(graph);
    return graph;
}

}  // namespace

HGrPerfGraph GrPerfGraphCreate(const char16_t* name, u32 seriesCount, const char16_t* const* labels,
                               const u32* colors, const float* range, u32 extraCount,
                               const char16_t* const* extraLabels) {
    GrPerfGraph* graph = Make(name, seriesCount, labels, colors, range, extraCount, extraLabels);
    // Only the handle form demands this; GrPerfGraphCreateObject makes the same graph without the
    // check.
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(graph, "HGrPerfGraph", GRAPH_KEY);
}

HandleObject* GrPerfGraphCreateObject(const char16_t* name, u32 seriesCount, const char16_t* const* labels,
                                      const u32* colors, const float* range, u32 extraCount,
                                      const char16_t* const* extraLabels) {
    GrPerfGraph* graph = Make(name, seriesCount, labels, colors, range, extraCount, extraLabels);
    // The caller gets this reference in place of a handle and has to release it.
    graph->AddRef();
    return graph;
}

void GrPerfGraphSetSamples(HGrPerfGraph graph, const float* samples) {
    GrPerfGraphSetSamplesObject(GrIdObjectFromHandle(GR_ID_PERF_GRAPH, graph), samples);
}

// The samples array must hold one float per series, since the count comes from the graph and not
// from the caller: 3 series read 12 bytes.
void GrPerfGraphSetSamplesObject(HandleObject* object, const float* samples) {
    auto* graph = static_cast<GrPerfGraph*>(object);
    ASSERT(graph && samples);
    std::memcpy(graph->samples, samples, graph->seriesCount * sizeof(float));
    // The record points at the graph's own array: a second set before the flush overwrites what
    // both records show.
    void* record = GrDeviceCommandAlloc(GrDeviceGetDefaultId(), 2, GR_CMD_SIZE_PERF_SAMPLES);
    // The record carries the graph's id beside the pointer, and with that id the back-end can
    // fetch the description through DdiPerfGraphGetData.
    GrCmdSetU32(record, GR_CMD_OFS_OPCODE, GR_CMD_PERF_SAMPLES);
    GrCmdSetU32(record, GR_SAMPLES_OFS_GRAPH, graph->Id());
    GrCmdSetPtr(record, GR_SAMPLES_OFS_SAMPLES_PTR, graph->samples);
}

// The names, labels and colours returned are the graph's own memory, valid only while the graph
// lives.
void DdiPerfGraphGetData(u32 graphId, const char16_t** outName, u32* outSeriesCount,
                         const char16_t* const** outLabels, const u32** outColors, float* outRange,
                         u32* outExtraCount, const char16_t* const** outExtraLabels, u32* outBackEndValue) {
    // A graph destroyed since its samples were recorded reads as empty.
    if (!GrIdFind(GR_ID_PERF_GRAPH, graphId)) {
        *outSeriesCount = 0;
        *outExtraCount = 0;
        // The other outputs are left untouched here, so a caller must look at the counts before
        // using any pointer.
        return;
    }
    const GrPerfGraph* graph = Graph(graphId);
    *outName = graph->name;
    *outSeriesCount = graph->seriesCount;
    *outLabels = graph->labels;
    *outColors = graph->colors;
    outRange[0] = graph->range[0];
    outRange[1] = graph->range[1];
    *outExtraCount = graph->extraCount;
    *outExtraLabels = graph->extraLabels;
    *outBackEndValue = graph->backEndValue;
}

// Unlike DdiPerfGraphGetData this does not tolerate a destroyed graph: the id must still be live.
void DdiPerfGraphSetBackEndValue(u32 graphId, u32 value) {
    Graph(graphId)->backEndValue = value;
}
