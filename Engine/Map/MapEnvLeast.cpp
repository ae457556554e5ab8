// Least form of the map's environment effects: records what the client modules ask for.
#include "Engine/Map/MapApi.h"

// The list is built on the first call and shared by reference, so a test can read and empty it.
std::vector<MapLeastCall>& MapLeastCallsForTest() {
    static std::vector<MapLeastCall> calls;
    return calls;
}

void MapEnvFade(u32 fromTag, u32 toTag, float seconds) {
    MapLeastCallsForTest().push_back({"MapEnvFade", fromTag, toTag, seconds, {}});
}

// The names are stored in a fixed order: the four textures at 0 to 3, the sky at 4 and the sound
// at 5.
void MapEnvFireworksBegin(const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                          u32 paletteFlag) {
    MapLeastCall call{"MapEnvFireworksBegin", paletteFlag, 0, 0.0f, {}};
    for (u32 i = 0; i < 4; ++i) call.names.emplace_back(textures[i]);
    call.names.emplace_back(sky);
    call.names.emplace_back(sound);
    MapLeastCallsForTest().push_back(std::move(call));
}

void MapEnvFireworksStop() {
    MapLeastCallsForTest().push_back({"MapEnvFireworksStop", 0, 0, 0.0f, {}});
}
