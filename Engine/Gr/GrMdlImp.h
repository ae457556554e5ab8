// Model pictures for the user interface: the UI image (and its second image) of a model file made
// into textures, from the data archive's streams 1 and 12 of the model's file id or from a loose
// model file's chunk 4003.
#pragma once
#include "Engine/Gr/GrTexture.h"

// Chunk 4003 holds the UI image, 4010 the second one; in the archive they are streams 1 and 12.
inline constexpr u32 MDL_IMP_CHUNK_UI = 4003;
inline constexpr u32 MDL_IMP_CHUNK_SECOND = 4010;
inline constexpr u32 MDL_IMP_STREAM_UI = 1;
inline constexpr u32 MDL_IMP_STREAM_SECOND = 12;
// Chunk 4003's header: version, a word never read, image count, image offset.
inline constexpr u32 MDL_IMP_HEADER_BYTES = 16;
inline constexpr u32 MDL_IMP_VERSION = 1;
inline constexpr u32 MDL_IMP_IMAGE_COUNT = 1;
// Flags of the stand-in texture for an image that does not decode.
inline constexpr u32 MDL_IMP_PLACEHOLDER_FLAGS = 64;

// The model system lies above the renderer: it lends the loader these two services.
using MdlImpUnpackFn = u32 (*)(u32 fileId);                // writes streams 1 and 12; 0 on failure
using MdlImpPlaceholderFn = HGrTexture (*)(u32 flags);     // the model system's placeholder texture
// Registered once at start-up; null clears. Without services unpacking fails and no placeholder
// is made.
void MdlImpSetModelServices(MdlImpUnpackFn unpack, MdlImpPlaceholderFn placeholder);

// Both outputs (either may be null) are set to null first. The result is the archive road's; a
// loose file gives 0 and never sets the second output.
u32 MdlImpLoadTextures(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second,
                       u32 secondFlags);
u32 MdlImpLoad(const char16_t* name, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags);
u32 MdlImpLoadFromArchive(u32 fileId, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags);
void MdlImpLoadFromFile(const char16_t* path, HGrTexture* first, u32 firstFlags);
