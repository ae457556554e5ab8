// What the manager exposes to its tests and to the picking entry of the game view.
#pragma once
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapVis.h"

// Picking along a ray already in world space (unit direction).
CAgentView* AvPickAgentRay(u32 mask, const float* origin3, const float* direction3);
// Stands in for the renderer's model ray test (null restores it).
using AvModelRayProc = u32 (*)(HGrModel model, const float* origin3, const float* direction3, float spread,
                               float* outDistance);
void AvManagerSetModelRayForTest(AvModelRayProc proc);
const MapVisPartition* AvManagerGetGridForTest();
