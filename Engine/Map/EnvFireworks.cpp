// The inert fireworks object.
#include "Engine/Map/EnvFireworks.h"

#include "Base/rtl/EdError.h"

EnvFireworks* FwCreate(const char16_t* const textures[FW_SPRITE_GROUPS], const char16_t*, i32 paletteFlag) {
    ASSERT(textures);
    auto* fireworks = new EnvFireworks;
    fireworks->palette = paletteFlag != 0 ? 1 : 0;
    return fireworks;
}

void FwDestroy(EnvFireworks* fireworks) {
    if (!fireworks) return;
    if (fireworks->model) HandleClose(fireworks->model);
    delete fireworks;
}

void FwUpdate(EnvFireworks* fireworks, float, const Vec3&, const Vec3&) {
    ASSERT(fireworks);
}

void FwAppendModel(EnvFireworks* fireworks, Array<HandleRecord*>* models) {
    ASSERT(fireworks && models);
    if (fireworks->model) models->Add() = fireworks->model;
}
