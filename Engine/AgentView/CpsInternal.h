// What the composite texture sources share among themselves.
#pragma once
#include "Engine/AgentView/CpsData.h"
#include "Engine/AgentView/CpsTex.h"

struct ConstColorTransform;

// The white texture that stands in for one that cannot be made (a new handle).
HGrTexture CompositeWhiteTexture();
// The cached skin of a character type (a new handle), or null.
HGrTexture CompositeMonsterSkinFind(u32 typeId);
// The cache takes the handle (a previous one for the type is closed).
void CompositeMonsterSkinKeep(u32 typeId, HGrTexture texture);
// Five colour values read from a named colour's record.
void CompositeNamedColourValues(u32 colour, float* values5);
// The model's texture of the blit id (a new handle), or null.
HGrTexture CompositeModelTexture(HModel model, u32 blitId);
// A blank DXT5 square (the larger side rounded up to a power of two) holding the source with the mask's alpha
// (blit modes 0 then 4): a coloured copy laid over with mode 3 then changes only what the mask lets through
// (a new handle).
HGrTexture CompositeMaskedCopy(HGrTexture source, HGrTexture mask, u32 width, u32 height);
// Tints the armour texture with the dye, through the mask when there is one.
void CompositeTintArmor(HGrTexture armor, HGrTexture mask, const ConstColorTransform& colour);
