// What the local peer takes from the client's own code: character summaries written by its codec,
// the game modules' tables.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Tools/LocalPeer/LocalPeerConfig.h"

std::vector<u8> LocalPeerWriteSummary(const LocalPeerSummaryFields& fields, u32 index);
// The appearance word of a stored summary, as the client's codec reads it; false when it does not
// decode.
bool LocalPeerSummaryAppearance(const std::vector<u8>& summary, u32* appearance);
// Mirrors the game modules' tables that LocalGameServer does not register itself (once per process,
// before any game server starts).
void LocalPeerMirrorClientTables();
