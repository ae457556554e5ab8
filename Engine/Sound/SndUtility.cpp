#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndApi.h"

namespace {

constexpr float AUDIBLE_FLOOR = 0.01f;  // below this a volume is silence

}  // namespace

i32 SndLinearToMb(float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    if (volume < AUDIBLE_FLOOR) return SND_MB_SILENT;
    const i32 mb = static_cast<i32>(2000.0f * std::log10(volume));
    ASSERT(mb <= 0);
    return mb;
}

float SndMbToLinear(i32 millibels) {
    return std::pow(10.0f, static_cast<float>(millibels) * 0.0005f);
}
