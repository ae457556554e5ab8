// Least form of the map queries: a process-wide answer set until the map record exists.
#include <atomic>

#include "Engine/Map/MapApi.h"

namespace {

std::atomic<bool> g_loaded{false};
std::atomic<u32> g_mapId{0};
std::atomic<bool> g_pathCurrent{true};

}  // namespace

bool MapIsLoaded() {
    return g_loaded;
}
u32 MapGetId() {
    return g_mapId;
}
bool MapIsPathDataCurrent() {
    return g_pathCurrent;
}

void MapSetLeastStateForTest(bool loaded, u32 mapId, bool pathDataCurrent) {
    g_loaded = loaded;
    g_mapId = mapId;
    g_pathCurrent = pathDataCurrent;
}
