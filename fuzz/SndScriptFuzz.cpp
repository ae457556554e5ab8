// Sound scripts: any chunk-file bytes make code without a failed check, and every run of a context
// over it ends within its instruction limit, reading only the code, the names and the stack.
#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {
constexpr u32 RUNS = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 16) return 0;
    FuzzHoldHandlePool();
    HRiff riff = RiffOpen(0, static_cast<u32>(size), data);
    if (!riff) return 0;
    // Sound stays off: plays and music make handles only, which the context still has to hold.
    HSndScriptCode code = SndScriptCodeCreate(u"\\snd\\fuzz.scr", riff);
    HandleClose(riff);
    char16_t name[SND_SCRIPT_NAME_CHARS];
    for (u32 i = 0; i < SndScriptCodeGetNameCount(code); ++i)
        SndScriptCodeGetFileName(code, i, name, SND_SCRIPT_NAME_CHARS);
    const float at[3] = {0, 0, 0};
    HSndScriptContext context = SndScriptContextCreate(code, at, 0, 0x80000000);
    for (u32 i = 0; i < RUNS; ++i) {
        const u32 ms = SndScriptContextRun(context);
        FuzzCheck(ms <= 300000);
        if (i == RUNS / 2) SndScriptContextReset(context);
        SndScriptContextSetValue(context, i, i);
        SndScriptContextTakeRoomSignal(context);
    }
    SndScriptContextGetLevel(context);
    SndScriptContextStop(context, 0);
    FuzzCheck(SndScriptContextRun(context) == 0);
    HandleClose(context);
    HandleClose(code);
    SndShutdown();  // the global values the script wrote
    return 0;
}
