#include "Engine/Map/ZnMapCluster.h"

void ZnAtlasClampSize(u32*, u32*) {}
void ZnAtlasPack(u32, const u32*, ZnAtlasPlace*, u32*) {}
void ZnAtlasUV(const u32*, ZnAtlasPlace, const u32*, float*, float*) {}
HandleRecord* ZnAtlasCreate(u32, HandleRecord* const*, const ZnAtlasPlace*, const u32*) {
    return nullptr;
}
HandleRecord* ZnClusterFallbackGeoset() {
    return nullptr;
}
HandleRecord* ZnClusterFallbackTexture(u32) {
    return nullptr;
}
void ZnClusterSetup(ZnZones*) {}
void ZnClusterCellBuild(ZnMap*, i32, i32, IZones::ClusterCell*) {}
void ZnClusterCellBuildFrom(ZnClusterState*, const void*, i32, i32, u32, const IZones::Instance* const*,
                            IZones::ClusterCell*) {}
void ZnClusterCellClose(IZones::ClusterCell*) {}
HandleRecord* ZnClusterMaterial(ZnClusterState*, HandleRecord*, HandleRecord*, IZones::ClusterCell*, bool) {
    return nullptr;
}
void ZnClusterCellFade(IZones::ClusterCell*, float, float) {}
void ZnClusterCellTexTransform(IZones::ClusterCell*) {}
void ZnClusterWind(ZnClusterState*, float, float) {}
void ZnClusterDestroy(ZnClusterState*) {}
void ZnExport(ZnZones*, u32, bool, Array<ZnExportRecord>*) {}
