// Sound files: whatever the bytes, opening and decoding frame by frame never fail a check, read
// outside the data or the decoder, or run without end; each frame's output fits what was given,
// and the whole-file path with its trim header leaves whole sample frames.
#include <memory>
#include <vector>

#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/SndMp3.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 16) return 0;  // small frames expand about 200 times
    Mp3Initialize();
    const std::vector<u8> file(data, data + size);  // exact size, so an overread is seen
    // One decoder for every input: the open clears it, and a fresh 30 KB record per input would
    // cost more than most inputs' decoding.
    static const auto decoder = std::make_unique<Mp3Decoder>();
    SndWaveFormat format{};
    if (Mp3Open(decoder.get(), file.data(), u32(file.size()), &format)) {
        FuzzCheck(format.channels == 1 || format.channels == 2);
        static std::vector<u8> out(MP3_MAX_FRAME_OUTPUT);
        // Every call consumes at least a byte, so the data bounds the calls.
        for (size_t calls = 0; calls <= file.size(); ++calls) {
            u8* at = out.data();
            u32 free = calls % 7 == 3 ? 1152 : MP3_MAX_FRAME_OUTPUT;  // sometimes too little room
            const u32 given = free;
            const int result = Mp3DecodeFrame(decoder.get(), &at, &free);
            FuzzCheck(free <= given && u32(at - out.data()) == given - free);
            if (result == 0 && !Mp3FoundFrame(decoder.get())) break;
        }
    }
    SndWaveFormat whole{};
    const std::vector<u8> pcm = SndDecodeWholeForTest(file.data(), u32(file.size()), &whole);
    FuzzCheck(pcm.empty() || (whole.blockAlign && pcm.size() % whole.blockAlign == 0));
    return 0;
}
