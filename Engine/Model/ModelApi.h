// Models: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"

// While 1 the shared model-build state survives the release of the last model.
void ModelBuildSetKeep(u32 keep);
u32 ModelBuildGetKeep();
// Adds 1 to the full-detail count for a non-zero flag, else subtracts 1.
void ModelFullDetailAdd(u32 flag);
u32 ModelFullDetailGetCount();
// Nesting count: while non-zero every model's opacity is applied at once.
void ModelSetImmediateOpacity(u32 flag);
u32 ModelGetImmediateOpacityCount();
// Shuts down clusters, preloading and the model builder, given the composite layer's release value.
void ModelShutdown(uptr compositeRelease);

// Starts loading a model file (by its archive id name) ahead of its use; nothing relies on a result.
void ModelPreload(const char16_t* fileName);
