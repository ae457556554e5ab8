// Authored-shader chunks from material files: whatever the bytes, the check reads nothing outside
// them (an exact-size heap copy) and never fails a check of its own.
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Technique.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<u8> bytes(data, data + size);
    IDx9::Dx9ShaderBinaryValidate(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
    return 0;
}
