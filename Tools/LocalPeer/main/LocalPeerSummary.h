// Character summaries for the local peer, written by the client's own codec.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Tools/LocalPeer/LocalPeerConfig.h"

std::vector<u8> LocalPeerWriteSummary(const LocalPeerSummaryFields& fields, u32 index);
