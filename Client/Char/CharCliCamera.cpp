// What the camera tells the character module and asks of it.
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"

void CharCliSetCameraHidden(u32 hidden) {
    CharCliGetContext()->m_cameraHidden = hidden ? 1 : 0;
}

u32 CharCliIsCameraHidden() {
    return CharCliGetContext()->m_cameraHidden;
}

bool CharCliIsMoving() {
    const u32 agent = CharCliGetControlledAgentId();
    if (!agent || !AgIsAgentPresent(agent)) return false;
    f32 v[2] = {0, 0};
    AgGetAgentVelocity(agent, v);
    return v[0] != 0 || v[1] != 0;
}
