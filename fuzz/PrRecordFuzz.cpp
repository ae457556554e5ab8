// Preference records from the game servers: whatever the bytes, applying them to either store
// never fails a check or reads past the record, and what is applied builds a record within its
// limit. The first input byte picks the store.
#include <vector>

#include "Os/PrApi.h"
#include "Os/PrInternal.h"

namespace {

u32 g_built = 0;

void Keep(u32 size, const void*) { g_built = size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool started = [] {
        PrServices s{};
        s.gcSetAccountPrefs = [](u32 n, const void* r) {
            Keep(n, r);
            return 1u;
        };
        s.charSendPrefs = Keep;
        PrSetServices(&s);
        PrStartup();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const u32 store = data[0] & 1;
    // An exact-size heap copy, so that any read past the end is seen.
    std::vector<u8> record(data + 1, data + size);
    PrParseRecord(store, static_cast<u32>(record.size()), record.data());
    PrBuildRecord(store);
    if (g_built > (store ? PR_CHARACTER_RECORD_LIMIT : PR_ACCOUNT_RECORD_LIMIT)) __builtin_trap();
    return 0;
}
