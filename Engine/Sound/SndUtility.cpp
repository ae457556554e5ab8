/*
 * Converts volume between linear gain and millibels, and copies a wave format to and from 18
 * little-endian bytes field by field, so that neither struct padding nor host byte order reaches
 * the stored form.
 */
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndInternal.h"

namespace {

constexpr float AUDIBLE_FLOOR = 0.01f;  // below this a volume is silence

}  // namespace

i32 SndLinearToMb(float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    if (volume < AUDIBLE_FLOOR) return SND_MB_SILENT;
    // The cast cuts toward zero: 0.5 gives -602.06 and so -602.
    const i32 mb = static_cast<i32>(2000.0f * std::log10(volume));
    ASSERT(mb <= 0);
    return mb;
}

float SndMbToLinear(i32 millibels) {
    // 0.0005 is 1/2000, undoing the factor above: -602 gives about 0.5.
    return std::pow(10.0f, static_cast<float>(millibels) * 0.0005f);
}

SndWaveFormat SndWaveFormatRead(const u8* r) {
    return SndWaveFormat{LeRead16(r), LeRead16(r + 2), LeRead32(r + 4), LeRead32(r + 8),
                         LeRead16(r + 12), LeRead16(r + 14), LeRead16(r + 16)};
}

void SndWaveFormatWrite(const SndWaveFormat& f, u8* r) {
    LeWrite16(r, f.formatTag);
    LeWrite16(r + 2, f.channels);
    LeWrite32(r + 4, f.samplesPerSec);
    LeWrite32(r + 8, f.avgBytesPerSec);
    LeWrite16(r + 12, f.blockAlign);
    LeWrite16(r + 14, f.bitsPerSample);
    LeWrite16(r + 16, f.extraSize);
}
