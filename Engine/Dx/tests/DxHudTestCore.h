// A stand-in for the renderer's performance graphs: what entry 21 describes, the held marks of
// entry 18 and the toggle masks reported through entry 22, and the samples record of command 30.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace DxHudTestCore {

// The renderer's graphs as the stand-in core gives them.
struct Graph {
    std::u16string name;
    std::vector<std::u16string> series;
    std::vector<u32> colours;
    float range[2] = {0, 100};
    std::vector<std::u16string> toggles;
    u32 mask = 0;
    // Arrays of pointers into the strings of series and toggles, rebuilt by GetData. In a copied
    // Graph they still point at the original's strings until GetData runs on the copy.
    std::vector<const char16_t*> seriesText, toggleText;
};
// The three containers are inline, so all the sources of a program share them, and nothing here
// empties them between tests.
inline std::map<u32, Graph> s_graphs;
inline std::vector<std::vector<u32>> s_held;
inline std::vector<std::pair<u32, u32>> s_reported;

// The pointers handed out lead into the stored Graph. They hold until that graph is changed or
// asked for again; adding other ids does not move it, since map nodes stay put.
inline void GetData(u32 id, const char16_t** name, u32* count, const char16_t* const** labels,
                    const u32** colours, float* range, u32* extra, const char16_t* const** extraLabels,
                    u32* value) {
    // An id without a graph gets a default one here: empty name, no series, range 0 to 100, mask
    // 0.
    Graph& g = s_graphs[id];
    g.seriesText.clear();
    for (const auto& s : g.series) g.seriesText.push_back(s.c_str());
    g.toggleText.clear();
    for (const auto& s : g.toggles) g.toggleText.push_back(s.c_str());
    *name = g.name.c_str();
    *count = static_cast<u32>(g.series.size());
    *labels = g.seriesText.data();
    *colours = g.colours.data();
    range[0] = g.range[0];
    range[1] = g.range[1];
    *extra = static_cast<u32>(g.toggles.size());
    *extraLabels = g.toggleText.data();
    *value = g.mask;
}
inline void Held(u32 device, u32 type, u32 id) {
    s_held.push_back({device, type, id});
}
inline void Report(u32 id, u32 value) {
    s_reported.push_back({id, value});
}

// Two series and two toggles, range 0-100.
inline Graph TwoByTwo() {
    Graph g;
    g.name = u"Frame";
    g.series = {u"Draws", u"Batches"};
    g.colours = {0xFFFF0000, 0xFF00FF00};
    g.toggles = {u"Shadows", u"Water"};
    g.mask = 1;
    return g;
}

inline GrDdiCallbacks WithGraphs(const GrDdiCallbacks& base) {
    // Works on a copy, so the other entries stay as the base has them.
    GrDdiCallbacks t = base;
    t.perfGraphGetData = GetData;
    t.idMarkHeld = Held;
    t.perfGraphSetBackEndValue = Report;
    return t;
}

// The record carries the address of the samples, not their values, so the array must outlive its
// use.
inline std::vector<u8> SamplesRecord(u32 id, const float* samples) {
    std::vector<u8> bytes(GR_CMD_SIZE_PERF_SAMPLES);
    GrCmdSetHeader(bytes.data(), GR_CMD_SIZE_PERF_SAMPLES, GR_CMD_PERF_SAMPLES);
    GrCmdSetU32(bytes.data(), GR_SAMPLES_OFS_GRAPH, id);
    GrCmdSetPtr(bytes.data(), GR_SAMPLES_OFS_SAMPLES_PTR, samples);
    return bytes;
}

}  // namespace DxHudTestCore
