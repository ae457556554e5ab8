// Least form until the model loader exists: a preload is only a hint, so skipping it is safe.
#include "Engine/Model/ModelApi.h"

void ModelPreload(const char16_t*) {}
