// A component table that records every handler call ("C7", "D2", "I12", "B4") and forwards to the
// real row, with imports and bloats that a test makes fail per component.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Engine/Map/MapData.h"

namespace mapfake {

inline std::vector<std::string> g_calls;
inline u32 g_failImport = ~0u;  // component whose import fails
inline u32 g_failImportTimes = ~0u;  // how often it fails before it succeeds
inline u32 g_failBloat = ~0u;
inline u32 g_copyBloat = ~0u;  // component whose bloat leaves its chunk to be copied through
inline u32 g_live = 0;          // objects made by the fake rows' create and import, less destroys
inline std::vector<std::u16string> g_dependencies;  // what imports and bloats were handed

inline void Note(char what, u32 component) {
    g_calls.push_back(what + std::to_string(component));
}

inline void KeepDependencies(const char16_t* names) {
    if (!names) return;
    for (const char16_t* n = names; *n; n += std::char_traits<char16_t>::length(n) + 1) g_dependencies.emplace_back(n);
}

template <u32 N>
void Create(const float* extent2, u32 kind, u32 code, MsProgress* progress, MapRecord* record) {
    Note('C', N);
    if (MapComponentTable[N].destroy) ++g_live;
    MapComponentTable[N].createDefault(extent2, kind, code, progress, record);
}
template <u32 N>
void Destroy(u32 code, MapRecord* record) {
    Note('D', N);
    --g_live;
    MapComponentTable[N].destroy(code, record);
}
template <u32 N>
u32 Import(u32 code, const char16_t* fileName, u32 kind, u32 arg, u32 size, const void* data,
           const char16_t* dependencies, MsProgress* progress, MapRecord* record) {
    Note('I', N);
    KeepDependencies(dependencies);
    if (N == g_failImport && g_failImportTimes != 0) {
        --g_failImportTimes;
        return 0;
    }
    if (MapComponentTable[N].destroy) ++g_live;
    return MapComponentTable[N].import(code, fileName, kind, arg, size, data, dependencies, progress, record);
}
template <u32 N>
u32 Bloat(u32 target, u32 kind, u32 size, const void* data, const char16_t* dependencies, MapBloatContext* context,
          MsProgress* progress, Array<u8>* out) {
    Note('B', N);
    KeepDependencies(dependencies);
    if (N == g_failBloat) return 0;
    if (N == g_copyBloat) return 1;
    return MapComponentTable[N].bloat(target, kind, size, data, dependencies, context, progress, out);
}

template <u32 N>
MapComponentDesc Row() {
    const MapComponentDesc& r = MapComponentTable[N];
    return {r.createDefault ? Create<N> : nullptr, r.destroy ? Destroy<N> : nullptr, r.import ? Import<N> : nullptr,
            r.write,
            r.bloat ? Bloat<N> : nullptr,
            r.loadWeight,
            r.name};
}

template <u32... N>
std::vector<MapComponentDesc> MakeTable(std::integer_sequence<u32, N...>) {
    return {Row<N>()...};
}

// Installs the recording table for a scope, with fresh records.
struct Scope {
    std::vector<MapComponentDesc> table = MakeTable(std::make_integer_sequence<u32, MAP_COMPONENT_COUNT>());
    Scope() {
        g_calls.clear();
        g_dependencies.clear();
        g_failImport = g_failBloat = g_copyBloat = g_failImportTimes = ~0u;
        g_live = 0;
        MapSetComponentTableForTest(table.data());
    }
    ~Scope() { MapSetComponentTableForTest(nullptr); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace mapfake
