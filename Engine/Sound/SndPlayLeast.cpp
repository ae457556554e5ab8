#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Off until a test asks, so that a long run does not keep every name it played.
bool s_recording = false;

std::vector<SndPlayCall>& Calls() {
    static std::vector<SndPlayCall> calls;
    return calls;
}

}  // namespace

HSound SndPlay(const char16_t* name, u32 flags) {
    ASSERT(name);
    ASSERT((flags & SND_PLAY_RESERVED_FLAGS) == 0);
    if (s_recording) Calls().push_back({name, flags});
    return nullptr;
}

std::vector<SndPlayCall>& SndPlayCallsForTest() {
    s_recording = true;
    return Calls();
}
