// Least forms of the texture entries the device calls; the texture objects fill them. Until then no
// texture has an id.
#include "Engine/Gr/GrApi.h"

void GrTextureBeginFrame() {}

void GrTextureFrameUpdate() {}

void GrTextureCubeLoadPump() {}

void GrTextureFlushChanges() {}

u32 GrTextureGetId(HandleObject*) {
    return GR_ID_NONE;
}

void GrTextureEnsureReady(HandleObject*) {}
