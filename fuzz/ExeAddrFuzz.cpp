// Addresses typed by a person or read from settings: parsing never fails a check, and what parses
// formats back to text that parses to the same address.
#include <cstring>

#include "Os/OsSock.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > 512) return 0;
    const u32 defaultPort = data[0] | data[1] << 8;
    const std::u16string text = FuzzText16(data + 2, size - 2);
    ExeAddr addr;
    if (ExeAddrParse(&addr, text.c_str(), defaultPort)) {
        char16_t formatted[32];
        ExeAddrFormat(&addr, formatted, 32, 1);
        ExeAddr again;
        FuzzCheck(ExeAddrParse(&again, formatted, 1) == 1);
        FuzzCheck(again.ip == addr.ip && again.port == addr.port);
    }
    const char16_t* end = nullptr;
    ExeAddrParseIp(text.c_str(), &end);
    FuzzCheck(end == nullptr || (end >= text.c_str() && end <= text.c_str() + text.size()));
    return 0;
}
