// The faction frontier of the world map: every faction town is a source of influence for its side,
// and a side's frontier is where its influence equals the other side's. The line is found by
// marching squares on a regular grid, traced into polylines and drawn as a textured band on the far
// side of the line that fades out where the other side has no influence. Only world 2 has sides.
// Positions are in model space (world-map x, negated world-map y).
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct GmMapFrontier;

GmMapFrontier* GmMapFrontierCreate(u32 world);
void GmMapFrontierDestroy(GmMapFrontier* frontier);
// Falloff 1 / x per unit, inner radius a, outer radius b (a < b), bias c.
void GmMapFrontierSetParams(GmMapFrontier* frontier, float x, float a, float b, float c);
void GmMapFrontierSetGridStep(GmMapFrontier* frontier, float step);
void GmMapFrontierSetAlphaRange(GmMapFrontier* frontier, float low, float high);
// The material is duplicated; the caller keeps its handle.
void GmMapFrontierSetLayerMaterial(GmMapFrontier* frontier, u32 side, HandleRecord* material, float repeatLength);
void GmMapFrontierSetSource(GmMapFrontier* frontier, u32 mapId, u32 side, const float position[2]);
void GmMapFrontierRemoveSource(GmMapFrontier* frontier, u32 mapId);
// The world's towns as sources again, from their faction sides now.
void GmMapFrontierRefreshSources(GmMapFrontier* frontier);
// A duplicate handle of the side's model (rebuilt first when dirty), or null.
HandleRecord* GmMapFrontierGetModel(GmMapFrontier* frontier, u32 side);
// Appends each side's model (a duplicate handle) to an empty array.
void GmMapFrontierCollectModels(GmMapFrontier* frontier, Array<HandleRecord*>* models);

// ---- The computation behind the models, for tests and the benchmark ----------------------------------
struct GmMapFieldSample {
    float value;
    float gradient[2];
    float other;  // the other sides' influence sum
};
// One source's influence at distance d.
float GmMapFrontierInfluence(const GmMapFrontier* frontier, float d);
GmMapFieldSample GmMapFrontierSample(const GmMapFrontier* frontier, u32 side, float x, float y);

struct GmMapStripVertex {
    float x, y, z;
    u32 colour;  // 0xAAFFFFFF
    float u, v;
};
static_assert(sizeof(GmMapStripVertex) == 24);
struct GmMapPolyline {
    std::vector<float> points;  // x, y pairs, from the first node along the next links
    bool closed;
};
// The side's frontier lines and band strips as they are built into its model.
void GmMapFrontierTrace(const GmMapFrontier* frontier, u32 side, std::vector<GmMapPolyline>* lines,
                        std::vector<GmMapStripVertex>* vertices, std::vector<u16>* indices);
// The side's material (the frontier's own handle), or null.
HandleRecord* GmMapFrontierGetMaterial(const GmMapFrontier* frontier, u32 side);
// Whether the side's layer waits for a rebuild (1 at creation).
bool GmMapFrontierIsDirty(const GmMapFrontier* frontier, u32 side);
