// The image library: pixel formats, image memory, blits between formats and image files.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// Image memory for `levels` levels of a {width, height} image. The least form knows ARGB 8888,
// XRGB 8888 and RGB 888 with one level; others are failed checks.
void* GrImageAlloc(u32 format, const u32 size[2], u32 levels);
void GrImageFree(void* image);
// Converts a whole {width, height} image between two formats (rows packed, top row first). The
// least form knows the three formats above; the channels B, G, R lead in each.
void GrImageBlt(void* dest, u32 destFormat, const void* src, u32 srcFormat, const u32 size[2]);
// Writes the image, the encoder chosen by the file's extension (".bmp"); false when the file cannot
// be written or no encoder fits.
bool GrImageSaveFile(const char16_t* path, const void* image, u32 format, const u32 size[2], u32 levels);
