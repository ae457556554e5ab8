// Render helpers the world-map models share.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

// The texture of an archive file id, or null.
HandleRecord* GmMapTextureOfFile(u32 file, u32 textureFlags);
// A one-texture material; the texture stays the caller's. The texture-coordinate set and the
// transform lists may be null.
HandleRecord* GmMapMaterial(HandleRecord* texture, u32 op, u32 textureFlags, const i32* texCoords,
                            const u32* transforms, u32 flags, u32 sort);
// A model of the parts' geometry (the handles stay the caller's) with an identity transform.
HandleRecord* GmMapModel(u32 count, HandleRecord* const* geometry);
