// Preference records from the game servers: whatever the bytes, applying them to either store
// never fails a check or reads past the record, and what is applied builds a record within its
// limit that parses back to the same record (parse, build, parse, build). Every input starts from
// the state of a fresh start. The first input byte picks the store.
#include <vector>

#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {

std::vector<u8> g_built;

void Keep(u32 size, const void* record) {
    const u8* p = static_cast<const u8*>(record);
    g_built.assign(p, p + size);
}

void Start() {
    static const bool servicesSet = [] {
        PrServices s{};
        s.gcSetAccountPrefs = [](u32 n, const void* r) {
            Keep(n, r);
            return 1u;
        };
        s.charSendPrefs = Keep;
        PrSetServices(&s);
        return true;
    }();
    (void)servicesSet;
    FuzzHoldHandlePool();
    PrResetForTest();
    PrStartup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1) return 0;
    const u32 store = data[0] & 1;
    const u32 limit = store ? PR_CHARACTER_RECORD_LIMIT : PR_ACCOUNT_RECORD_LIMIT;
    Start();
    // An exact-size heap copy, so that any read past the end is seen.
    std::vector<u8> record(data + 1, data + size);
    PrParseRecord(store, static_cast<u32>(record.size()), record.data());
    g_built.clear();
    PrBuildRecord(store);
    FuzzCheck(g_built.size() <= limit);
    const std::vector<u8> first = g_built;
    // What the client built, sent back by the server to a fresh client, builds the same record.
    Start();
    FuzzCheck(PrParseRecord(store, static_cast<u32>(first.size()), first.data()) || first.empty());
    g_built.clear();
    PrBuildRecord(store);
    FuzzCheck(g_built == first);
    return 0;
}
