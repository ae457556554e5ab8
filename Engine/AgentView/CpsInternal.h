// What the composite texture sources share among themselves.
#pragma once
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"

// The white texture that stands in for one that cannot be made (a new handle).
HGrTexture CompositeWhiteTexture();
// The cached skin of a character type (a new handle), or null.
HGrTexture CompositeMonsterSkinFind(u32 typeId);
// The cache takes the handle (a previous one for the type is closed).
void CompositeMonsterSkinKeep(u32 typeId, HGrTexture texture);
// Five colour values read from a named colour's record.
void CompositeNamedColourValues(u32 colour, float* values5);
