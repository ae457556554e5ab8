#include "Engine/Agent/AgApi.h"

// No agents exist yet: nothing to close.
void AgShutdown(u32) {}
