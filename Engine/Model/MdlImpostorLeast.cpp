// Least forms until impostors exist: no model has one, so there is nothing to tick or face.
#include "Engine/Model/MdlAnim.h"

void ModelImpostorTick(i32) {}
u32 ModelImpostorEnabled() {
    return 0;
}
void ModelImpostorSetFacing(u32, const float*, const float*, const float*) {}
