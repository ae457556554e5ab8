// The image library: pixel formats, image memory, blits between formats and image files.
#pragma once
#include "Base/rtl/Types.h"

// Pixel format ids 0-22 (23 none); the byte order in memory is the little-endian order of the
// named channels from the right (ARGB 8888 is B, G, R, A).
enum : u32 {
    GR_PIXEL_ARGB8888 = 0,
    GR_PIXEL_XRGB8888 = 1,
    GR_PIXEL_RGB888 = 4,
    GR_PIXEL_NONE = 23,
};

// Image memory for `levels` levels of a {width, height} image. The least form knows ARGB 8888,
// XRGB 8888 and RGB 888 with one level; others are failed checks.
void* GrImageAlloc(u32 format, const u32 size[2], u32 levels);
void GrImageFree(void* image);
u32 GrImageBitsPerPixel(u32 format);
// Converts a whole {width, height} image between two formats (rows packed, top row first).
void GrImageBlt(void* dest, u32 destFormat, const void* src, u32 srcFormat, const u32 size[2]);
// Writes the image, the encoder chosen by the file's extension (".bmp"); false when the file cannot
// be written or no encoder fits.
bool GrImageSaveFile(const char16_t* path, const void* image, u32 format, const u32 size[2], u32 levels);
