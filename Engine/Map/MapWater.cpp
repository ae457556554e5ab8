// The water object's life, its chunk and the per-frame update.
#include "Engine/Map/MapWater.h"

#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapData.h"

MapWater* WaterCreateDefault() {
    void* block = MEM_ALLOC(sizeof(MapWater), 0);
    return ::new (block) MapWater();
}

MapWater* WaterImport(u32, const void*, const char16_t*) { return WaterCreateDefault(); }

void WaterFree(MapWater* water) {
    if (!water)
        return;
    water->~MapWater();
    MemFree(water);
}

void WaterCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord*) {}
u32 WaterImportHandler(u32, const char16_t*, u32, u32, u32, const void*, const char16_t*, MsProgress*, MapRecord*) {
    return 1;
}
void WaterDestroyHandler(u32, MapRecord*) {}

u32 WaterUpdate(MapWater*, const Vec3&, float, const Vec3&, EnvColor, const WaterSettings&) { return 0; }
void WaterAdvanceWaves(MapWater*, float, const WaterSettings&) {}
u32 WaterWantedLevel(const WaterSettings&) { return 1; }
void WaterConfigure(MapWater*, const WaterSettings&) {}
void WaterDrawUpdate(MapWater*, float, const Vec3&, const Vec3&, EnvColor, const WaterSettings&) {}
u32 WaterResizeTarget(MapWater*) { return 0; }
void WaterBuildDisc(MapWater*, float) {}
void WaterSetSurfaceTexture(MapWater*, const char16_t*) {}
void WaterSetBumpTexture(MapWater*, const char16_t*) {}
void WaterSetReflectionMode(MapWater*, u32) {}
void WaterDrawReflection(MapWater*, u32, HandleRecord* const*) {}
void WaterRenderReflection(MapWater*, u32, HandleRecord* const*) {}
void WaterAppendModel(MapWater*, Array<HandleRecord*>*) {}
float WaterGetHeight(const MapWater* water) { return water->z; }
u32 WaterGetLevel(const MapWater* water) { return water->level; }
bool WaterLevelUsesTarget(u32 level) { return level >= 1 && level <= 4; }
void WaterUpdateColourTexture(MapWater*, EnvColor) {}
void WaterMakeFresnelRamp(MapWater*) {}
void WaterMakePatternTextures(MapWater*) {}
void WaterMakeSurfaceTexture(MapWater*) {}
void WaterMakeBumpTexture(MapWater*) {}
void WaterMakeGlintTexture(MapWater*) {}
void WaterFetchPrograms(MapWater*) {}
void WaterFetchConstants(MapWater*) {}
void WaterMaterialShaded(MapWater*, u32) {}
void WaterMaterialLevel2(MapWater*) {}
void WaterMaterialLevel1(MapWater*, u32) {}
void WaterMaterialLevel0(MapWater*) {}
void WaterResetClocksForTest() {}
