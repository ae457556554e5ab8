// The composite handle interface that character views, mannequins and windows use.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/AgentView/CpsBase.h"

inline constexpr u32 CPS_VISIBLE_ITEMS = 5;

// Rebuilds every queued composite; those done leave the queue.
void CompositeUpdateAll();
// Empties the texture caches and drops the player composite reference.
void CompositeShutdown();

// A monster from a model file id (idsA[0]) with an optional geometry part (idsB[0]); scale 1.
HComposite CompositeCreate(const u16* idsA, const u16* idsB, const float* position, HModel* outModel,
                           float* outScale);
// A monster of a character type, scaled by the agent's size byte.
HComposite CompositeCreateForAgent(u32 agentId, u32 typeId, const float* position, HModel* outModel,
                                   float* outScale);
// A player composite from an appearance word; without any usable combination it has no model.
HCompositePlayer CompositePlayerCreate(u32 creationFlags, u32 low, u32 appearance, const float* position,
                                       HModel* outModel, float* outScale);

// Hands out a new handle on the composite's model (null when it has none) and the scale.
void CompositeReport(HComposite composite, HModel* outModel, float* outScale, float scale);

HModel CompositeGetModel(HComposite composite);
u32 CompositeGetSlot(HComposite composite, u32 slot);
void CompositeSetSlot(HComposite composite, u32 slot, u32 itemId, u32 dye);
HModel CompositeGetSlotModel(HComposite composite, u32 slot);
u32 CompositeGetPartFlags(HComposite composite, u32 slot);

// Null composite: the player composite.
bool CompositeSetItem(HComposite composite, u32 compositeId, u32 dyeWord, u32 variant);
void CompositeClearItems(HComposite composite);
u32 CompositeUpdateAppearance(HComposite composite, u32 appearance, float* outScale);
void CompositeSetPlayer(HComposite composite);
void CompositeSetPartMasks(HComposite composite, u32 showBase, u32 hideBase, u32 showItems, u32 hideItems);
void CompositeClearCape(HComposite composite);
void CompositeSetCapeColor(HComposite composite, u32 colour);
void CompositeSetCape(HComposite composite, const u32* cape, u32 colour);
void CompositeRefreshAgent(HComposite composite, u32 agentId);
HModel CompositeCreateItemModel(u32 itemId, const float* position);
u32 CompositeGetItemGeometry(u32 compositeId);
