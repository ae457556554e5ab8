// Least form of the path-data answer until the path component exists.
#include <atomic>

#include "Engine/Map/MapApi.h"

namespace {

std::atomic<bool> g_pathCurrent{true};

}  // namespace

bool MapIsPathDataCurrent() {
    return g_pathCurrent;
}

void MapSetLeastStateForTest(bool pathDataCurrent) {
    g_pathCurrent = pathDataCurrent;
}
