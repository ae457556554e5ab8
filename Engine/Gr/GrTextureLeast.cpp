// Least forms of the texture entries the device calls; the texture objects fill them. Until then no
// texture has an id.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrTextureBeginFrame() {
    GrLeastTrace("GrTextureBeginFrame", 0);
}

void GrTextureFrameUpdate() {
    GrLeastTrace("GrTextureFrameUpdate", 0);
}

void GrTextureCubeLoadPump() {
    GrLeastTrace("GrTextureCubeLoadPump", 0);
}

void GrTextureFlushChanges() {
    GrLeastTrace("GrTextureFlushChanges", 0);
}

u32 GrTextureGetId(HandleObject*) {
    return GR_ID_NONE;
}

void GrTextureEnsureReady(HandleObject*) {}
