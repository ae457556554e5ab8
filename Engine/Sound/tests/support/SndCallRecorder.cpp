/*
 * Copies the sound module's interface calls into one process-wide list: the accessor installs
 * OnCall as the hook, and OnCall appends an owned copy of each note.
 */
#include <cstring>

#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

std::vector<SndCall>& Calls() {
    static std::vector<SndCall> calls;
    return calls;
}

void Copy3(float* out, const float* in) {
    for (int i = 0; i < 3; ++i) out[i] = in ? in[i] : 0.0f;
}

void OnCall(const SndCallNote& n) {
    SndCall c{n.name, n.file ? std::u16string(n.file) : std::u16string(), n.a, n.b, n.value, {}, {}, n.sound, {}};
    Copy3(c.position, n.position);
    Copy3(c.front, n.front);
    if (n.params) c.params = *n.params;
    Calls().push_back(std::move(c));
}

}  // namespace

// Sets the hook again on each call; the reference is to the live list, so a caller may clear it.
std::vector<SndCall>& SndRecordedCalls() {
    SndSetCallHookForTest(OnCall);
    return Calls();
}

std::vector<SndCall> SndRecordedCalls(const char* name) {
    std::vector<SndCall> out;
    for (const SndCall& c : SndRecordedCalls())
        if (std::strcmp(c.name, name) == 0) out.push_back(c);
    return out;
}
