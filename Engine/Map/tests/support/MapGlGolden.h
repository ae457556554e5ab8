// The map's pixel tests on the OpenGL executor compare their frames with golden images beside them.
#pragma once
#include <vector>

#include "Engine/Dx/tests/Dx9TestFrame.h"

// Compares an edge x edge RGB frame with the golden image `name` in Engine/Map/tests/gl; with
// QZ_GOLDEN_OUT set, writes the frame there instead and skips the test.
inline void MapMatchGlGolden(const std::vector<u8>& frame, u32 edge, const char* name) {
    Dx9TestFrame::MatchGolden(frame, edge, name, "Engine/Map/tests/gl");
}
