#include "Engine/Sound/SndInternal.h"

namespace {

constinit CSndSilentDevice s_silent;

}  // namespace

// Out-words are cleared so that a caller that ignores the answer reads nothing stale.
bool CSndSilentDevice::GetPlayPosition(SndDevSound*, u32* position) {
    if (position) *position = 0;
    return false;
}

bool CSndSilentDevice::LockSound(SndDevSound*, u32, u32, void** part1, u32* size1, void** part2, u32* size2) {
    if (part1) *part1 = nullptr;
    if (size1) *size1 = 0;
    if (part2) *part2 = nullptr;
    if (size2) *size2 = 0;
    return false;
}

CSndDevice* SndSilentDevice() {
    return &s_silent;
}
