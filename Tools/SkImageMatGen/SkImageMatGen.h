// The skill image's two material images (normal and dimmed): the icon with the border atlas drawn
// over it by the border's alpha, the dimmed one with the icon desaturated to a quarter of its
// colour, both taking their alpha from the model colour. The generator program writes them into
// Game/Skill/GmCtlSkImageMaterials.cpp, which the client compiles in; a test keeps the two equal.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

// Indexed by GM_SKIMAGE_MATERIAL_*.
std::vector<std::vector<u8>> SkImageMatGenImages();
// The pixel shader of an image, as token words.
std::vector<u32> SkImageMatGenPixelShader(u32 which);
// The source file of the images, as committed.
std::string SkImageMatGenSource(const std::vector<std::vector<u8>>& images);
