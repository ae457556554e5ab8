// The built-in post-processing images: ten material files, one technique "high" of one pass with a
// vertex shader 1.1 and a pixel shader 1.1 each, computing the passes' formulas. The generator
// program writes them into Engine/Gr/GrPostProcImages.cpp, which the client compiles in; a test
// keeps the two equal.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// Indexed by PostProcImageId.
std::vector<std::vector<u8>> PostProcGenImages();
// The source file of the images, as committed.
std::string PostProcGenSource(const std::vector<std::vector<u8>>& images);
