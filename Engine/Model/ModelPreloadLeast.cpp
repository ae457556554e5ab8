// Least form until the model loader exists: a preload is only a hint, so skipping it is safe.
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelApi.h"

void ModelPreload(const char16_t*) {}
// Nothing is preloaded, so there is nothing to keep up or shut down.
void ModelPreloadUpkeep() {}
void ModelPreloadShutdown() {}
