// Resampling of ARGB 8888 images with a cubic convolution kernel whose free coefficient is -p
// (p = 0.5 is Catmull-Rom), colour weighted by alpha, edges wrapping as for a tile.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// The exact 2:1 reduction of powers of two, else the general resampler. Rows packed.
void ImgScaleImage(u32* dest, ImgSize destSize, const u32* src, ImgSize srcSize, float p);
void ImgScaleCubic(u32* dest, ImgSize destSize, const u32* src, ImgSize srcSize, float p);
// Destination srcSize / 2; both source sides powers of two.
void ImgScaleHalf(u32* dest, const u32* src, ImgSize srcSize, float p);
// Counts the paths taken (0 general, 1 halving), for tests (null stops counting).
void ImgScaleSetCounter(u32 counts[2]);
