// Least form of the instance music: records what the mission module asks for.
#include "Engine/AgentView/AvApi.h"

void AvPlayMusicTrack(u32 music) {
    AvLeastCallsForTest().push_back({"AvPlayMusicTrack", music, 0});
}
