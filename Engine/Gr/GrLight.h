// Lights and light zones. A light lives in a zone; each model's lights come from its zone (plus the
// base zone unless the zone is exclusive, and an optional extra zone) and are given one of the
// back-end's 32 light slots, which is sent (command 29) only when its owner changes.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"

using HGrLight = HandleRecord*;
using HGrLightZone = HandleRecord*;

inline constexpr u32 GR_LIGHT_DIRECTIONAL = 0;
inline constexpr u32 GR_LIGHT_POINT = 1;
inline constexpr u32 GR_LIGHT_SLOTS = 32;
inline constexpr u32 GR_LIGHT_ZONE_EXCLUSIVE = 0x1;

// color: a 32-bit ARGB word (bytes blue, green, red, alpha in memory); each stored component is
// byte x intensity / 255.
HGrLight GrLightCreate(u32 type, const u32* color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, u32 type, const u32* color, float intensity);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetDiffuseColor(HGrLight light, const u32* color, float intensity);
void GrLightSetAmbientColor(HGrLight light, const u32* color, float intensity);
void GrLightSetRange(HGrLight light, float reach, float radius);
void GrLightSetDirection(HGrLight light, const float* vector, u32 useTransform);
void GrLightSetPosition(HGrLight light, const float* point, u32 useTransform);

HGrLightZone GrLightZoneCreate(u32 flags);
void GrLightZoneSetDefault(HGrLightZone zone);
GrLightZone* GrLightZoneGetDefault();
void GrLightZoneResetDefault();
// rect: {min x, min y, max x, max y}. A rectangle or cell argument that the partition refuses leaves
// the zone without a grid (logged at level 2).
void GrLightZoneSetBounds(HGrLightZone zone, const float* rect, u32 cellArg);
HGrLightZone GrLightZoneClone(HGrLightZone zone);
// The same deep copy without a handle and without a reference (a model's own zone).
GrLightZone* GrLightZoneCopy(const GrLightZone* zone);
GrLightZone* GrLightZoneFromHandle(HGrLightZone zone);
// Holders of a zone object (models) count their references with these.
void GrLightZoneAddRef(GrLightZone* zone);
void GrLightZoneRelease(GrLightZone* zone);

bool GrLightSelectForModel(u32 deviceId, GrLightZone* zone, GrLightZone* extraZone, const GrBound& bounds,
                           bool acceptPointLights, u32* outModelMask, u32* batchMask);

// What a light holds (tests, overlays).
struct GrLightState {
    u32 type;
    float diffuse[3];  // blue, green, red
    float ambient[3];
    float vector[3];
    float reach;
    float radius;
    u32 enabled;
    u32 slot;
};
GrLightState GrLightGetState(HGrLight light);
// Whether the light owns the slot.
bool GrLightOwnsSlot(HGrLight light, u32 slot);
// The largest number of lights a model used since the last frame statistics.
u32 GrLightGetFrameMax();
// Forgets the zones, the slots and the frame statistics (tests). No light may be alive.
void GrLightResetForTest();
