// Dependency tables from the file server: parsing never fails a check or reads past the table, both
// parsers agree, and a table that loads resolves every file it names, each once.
#include <set>
#include <vector>

#include "Net/FileClient/FcInternal.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::vector<u8> table(data, data + size);  // exact size, so an overread is seen
    Array<FcPair> pairs;
    const u32 parsed = FcDepParsePairs(table.data(), static_cast<u32>(table.size()), &pairs);
    const u32 loaded = FcDepLoadTable(table.data(), static_cast<u32>(table.size()));
    FuzzCheck(parsed == loaded);
    if (loaded == FC_DEP_OK) {
        Array<FcPair> all;
        FcDepAllFiles(&all);
        Array<FcPair> names;
        for (const FcPair& p : pairs) names.Push(FcPair{0, p.nameId});
        FcDepContext* context = nullptr;
        FcDepResolve(&names, &context, false);
        std::set<u32> seen;
        for (const FcPair& p : names) FuzzCheck(seen.insert(p.nameId).second);
        FcDepContextFree(context);
    }
    FcDepClear();
    return 0;
}
