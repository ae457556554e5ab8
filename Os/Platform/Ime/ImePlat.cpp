#include "Os/Platform/Ime/ImePlat.h"

namespace {
// No framework on Linux yet: headless until one installs itself.
const ImePlatform* s_platform = nullptr;
}  // namespace

void ImePlatInstall(const ImePlatform* platform) {
    s_platform = platform;
}

const ImePlatform* ImePlatGet() {
    return s_platform;
}
