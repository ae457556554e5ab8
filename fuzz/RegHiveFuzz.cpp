// Registry hive files: whatever the bytes, reading never fails a check or reads out of bounds, and
// what was kept writes out in a form that reads back the same.
#include <cstdlib>
#include <string>

#include "Os/Platform/Reg/OsPlatReg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string text = "QZREG1\n" + std::string(reinterpret_cast<const char*>(data), size);
    std::string once, twice;
    u32 keys = OsPlatRegNormalize(text.data(), static_cast<u32>(text.size()), &once);
    u32 again = OsPlatRegNormalize(once.data(), static_cast<u32>(once.size()), &twice);
    if (keys != again || once != twice) std::abort();
    return 0;
}
