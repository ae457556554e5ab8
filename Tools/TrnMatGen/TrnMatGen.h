// The terrain's built-in material images, for adapters without program materials: one technique of
// authored shaders each, drawing its textures as the terrain program of the same role does. The
// generator program writes them into Engine/Map/Terrain/TrnTexMaterials.cpp, which the client
// compiles in; a test keeps the two equal.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// Indexed by the TRN_EMBEDDED_* ids.
std::vector<std::vector<u8>> TrnMatGenImages();
// A terrain program's token words.
std::vector<u32> TrnMatGenProgramWords(u32 which);
// The pixel shader of each image's first pass, as token words.
std::vector<u32> TrnMatGenFirstPixelShader(u32 which);
// The source file of the images, as committed.
std::string TrnMatGenSource(const std::vector<std::vector<u8>>& images);
