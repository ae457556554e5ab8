// Cinematic scripts from the game server: the parser and everything a parsed script drives (scenes,
// the command track with its repeats, the camera path, the teardown) never fail a check, read out
// of bounds or run without end, whatever the bytes.
//
// A script that repeats its groups runs up to the player's budgets, each key allocated: at the
// client's budgets (65,536 keys) that was nearly all of an input's time, tens of inputs a second.
// The budgets here are small enough to be reached in a few hundred keys, by the same code.
#include <vector>

#include "Client/Cinematic/CiCliInternal.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Sound/SndApi.h"
#include "Text/TextApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

// Live keys below the repeats' budget, so that repeats alone can reach either budget first.
constexpr u32 KEY_BUDGET = 512;
constexpr u32 REPEAT_BUDGET = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > CI_SCRIPT_BUFFER_MAX) return 0;
    CiCliPlayer* p = CiCliPlayerCreate(data, u32(size));
    FuzzCheck(p->liveKeys == 0);
    p->keyBudget = KEY_BUDGET;
    p->repeatBudget = REPEAT_BUDGET;
    // Tokens a script may name, one of them a character with a name.
    CiCliDefineCharacter(p, 7, 70, u"Ilse\tVarn");
    CiCliDefineCharacter(p, 1, 10, u"");
    for (u32 scene = 0; scene < p->scenes.Count() && scene < 8; ++scene) {
        CiCliPlayScene(p, scene);
        for (u32 frame = 0; frame < 4; ++frame) {
            CiCliPlayerAdvance(p, 0.5f);
            FuzzCheck(p->liveKeys <= KEY_BUDGET && p->repeatedKeys <= REPEAT_BUDGET);
            float eye[3], look[3], view;
            u32 flags = 0;
            CiCliPlayerComputeCamera(p, eye, look, &view, &flags);
        }
    }
    CiCliPlayerStop(p);
    FuzzCheck(p->liveKeys == 0);
    CiCliPlayerDestroy(p);
    TextReleaseScratch();
    // Post-processing starts afresh so each input runs alone.
    PostProcResetStateForTest();
    return 0;
}
