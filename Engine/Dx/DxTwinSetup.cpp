// The pacing clock the shared set-up code uses.
#include "Engine/Dx/DxTwinSetup.h"

#include "Os/ExeIo.h"
#include "Os/ExeTime.h"

namespace DxTwin {

namespace {
u64 (*s_now)() = ExeTimeGetFileTime;
void (*s_sleep)(u32) = ExeIoSleep;
}  // namespace

u64 PacingNow() { return s_now(); }
void PacingSleep(u32 ms) { s_sleep(ms); }
void SetPacingHooks(u64 (*now)(), void (*sleep)(u32)) {
    s_now = now ? now : ExeTimeGetFileTime;
    s_sleep = sleep ? sleep : ExeIoSleep;
}

}  // namespace DxTwin
