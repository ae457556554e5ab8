// Least forms of sound scripts: no script code is ever made, so no context exists to be called.
#include "Engine/Sound/SndInternal.h"

HSndScriptCode SndScriptCodeCreate(const char16_t*, HRiff) {
    return nullptr;
}
HSndScriptContext SndScriptContextCreate(HSndScriptCode, const float*, float, u32) {
    return nullptr;
}
u32 SndScriptContextRun(HSndScriptContext) {
    return 0;
}
void SndScriptContextStop(HSndScriptContext, u32) {}
void SndScriptContextSetPosition(HSndScriptContext, const float*) {}
void SndScriptContextSetVolume(HSndScriptContext, float) {}
bool SndScriptContextTakeRoomSignal(HSndScriptContext) {
    return false;
}
float SndScriptContextGetLevel(HSndScriptContext) {
    return 0;
}
void SndScriptContextSetValue(HSndScriptContext, u32, u32) {}
void SndScriptContextReset(HSndScriptContext) {}
