// The QZ_* settings from the environment: whatever their values, parsing never fails a check and
// every text it keeps is terminated within its field.
#include <cstring>
#include <string>
#include <vector>

#include "Os/Platform/PlatConfig.h"
#include "fuzz/FuzzUtil.h"

namespace {

const char* const NAMES[] = {"QZ_VIDEO", "QZ_GX", "QZ_AUDIO", "QZ_HOSTS", "QZ_HOME", "QZ_OPEN_LINKS",
                             "QZ_CRASH", "QZ_FRAME_DUMP", "QZ_INPUT_SCRIPT", "QZ_DESKTOP", "DISPLAY",
                             "QZ_GX_LOSE_AT"};

// Values split from the input at 0 bytes, in the order of NAMES.
struct Values {
    std::vector<std::string> values;
};

const char* Lookup(const char* name, void* ctx) {
    const auto* v = static_cast<const Values*>(ctx);
    for (size_t i = 0; i < std::size(NAMES); ++i)
        if (std::strcmp(name, NAMES[i]) == 0) return i < v->values.size() && !v->values[i].empty() ? v->values[i].c_str() : nullptr;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 14) return 0;
    Values v;
    v.values.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) v.values.emplace_back();
        else v.values.back() += static_cast<char>(data[i]);
    }
    PlatConfig config;
    std::memset(&config, 0xA5, sizeof config);
    PlatConfigParse(&config, Lookup, &v);
    FuzzCheck(std::memchr(config.home, 0, sizeof config.home) != nullptr);
    FuzzCheck(std::memchr(config.frameDumpDir, 0, sizeof config.frameDumpDir) != nullptr);
    FuzzCheck(std::memchr(config.inputScript, 0, sizeof config.inputScript) != nullptr);
    FuzzCheck(config.hostCount <= PLAT_HOSTS_MAX);
    return 0;
}
