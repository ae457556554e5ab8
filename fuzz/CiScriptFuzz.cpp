// Cinematic scripts from the game server: the parser and everything a parsed script drives (scenes,
// the command track with its repeats, the camera path, the teardown) never fail a check, read out
// of bounds or run without end, whatever the bytes. Tens of inputs a second: a script that repeats
// its groups runs up to the player's budget of 65536 repeated keys, each one allocated.
#include <vector>

#include "Client/Cinematic/CiCliInternal.h"
#include "Text/TextApi.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > CI_SCRIPT_BUFFER_MAX) return 0;
    CiCliPlayer* p = CiCliPlayerCreate(data, u32(size));
    FuzzCheck(p->liveKeys == 0);
    // Tokens a script may name, one of them a character with a name.
    CiCliDefineCharacter(p, 7, 70, u"Ilse\tVarn");
    CiCliDefineCharacter(p, 1, 10, u"");
    for (u32 scene = 0; scene < p->scenes.Count() && scene < 8; ++scene) {
        CiCliPlayScene(p, scene);
        for (u32 frame = 0; frame < 4; ++frame) {
            CiCliPlayerAdvance(p, 0.5f);
            FuzzCheck(p->liveKeys <= CI_KEY_BUDGET);
            float eye[3], look[3], view;
            u32 flags = 0;
            CiCliPlayerComputeCamera(p, eye, look, &view, &flags);
        }
    }
    CiCliPlayerStop(p);
    FuzzCheck(p->liveKeys == 0);
    CiCliPlayerDestroy(p);
    TextReleaseScratch();
    return 0;
}
