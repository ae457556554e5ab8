// The dependency table as it arrives from a file server: parsed, loaded for lookups and used to prune
// the archive, where every named file that the archive holds in another version moves to its delta
// base id. Whatever the bytes, nothing fails a check or reads past the table; a table that parses is
// loaded; afterwards no name above the kept range is linked to a current version other than the
// table's (a record naming a version as a name may have moved it to its base), and the names of the
// kept range are still there. The archive (a real file in a scratch folder, opened once) is set back
// to the same few entries after an input that changed them.
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/Platform/File/PathConv.h"
#include "fuzz/FuzzUtil.h"

namespace {

// {name id, data id}: a name linked to an older version, a name holding its content itself, a name
// with a base already kept, and a name in the range that is never pruned.
constexpr u32 ENTRIES[][2] = {{0x3000, 0x50000}, {0x3001, 0x3001}, {0x3002, 0x50002}, {0x1000, 0x40000}};

ExeArchiveFile* Archive() {
    static ExeArchiveFile* archive = [] {
        W9xFileRegister();
        const std::string path = FuzzScratchFolder("fuzz_fc_dep_file_") + "/data.dat";
        char16_t wide[PATHCONV_SYS_SIZE];
        if (!PathConvFromSys(wide, PATHCONV_SYS_SIZE, path.c_str())) std::abort();
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(wide, EXE_FILE_WRITE, &error, nullptr);
        if (!a) std::abort();
        FcArchiveStart(a);
        return a;
    }();
    return archive;
}

// Each name's chain as Restore leaves it.
bool Untouched(ExeArchiveFile* a) {
    for (const auto& e : ENTRIES) {
        const u32 high = e[0] == 0x3002 ? (0x3002 | FC_BASE_BIT) : e[1];
        u32 low = 0, top = 0;
        if (!ExeFileGetLinkRange(a, e[0], &low, &top) || low != e[0] || top != high) return false;
    }
    return true;
}

void Restore(ExeArchiveFile* a) {
    ExeFileSetFlushMode(a, false);
    for (const auto& e : ENTRIES)
        for (const u32 id : {e[0], e[1]}) {
            ExeFileDelete(a, id);
            ExeFileDelete(a, id | FC_BASE_BIT);
        }
    const u8 content[4] = {1, 2, 3, 4};
    for (const auto& e : ENTRIES) {
        u32 marker = 0;
        ExeFileStreamWrite(a, e[1], 0, content, sizeof content, 0, &marker);
        ExeFileStreamClose(a, e[1], 0, &marker);
        if (e[0] != e[1]) ExeFileLink(a, e[0], e[1]);
    }
    ExeFileLink(a, 0x3002 | FC_BASE_BIT, 0x50002);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 16) return 0;
    ExeArchiveFile* a = Archive();
    // Writing is slow (a real file): only after an input that changed the entries.
    if (!Untouched(a)) Restore(a);
    const std::vector<u8> table(data, data + size);  // exact size, so an overread is seen
    Array<FcPair> pairs;
    const u32 parsed = FcDepParsePairs(table.data(), u32(table.size()), &pairs);
    const u32 result = FcParseDepFile(FC_NAME_DEP_TABLE, u32(table.size()), table.data());
    FuzzCheck(result == parsed && FcDepIsLoaded() == (result == FC_DEP_OK));
    if (result == FC_DEP_OK) {
        for (const FcPair& p : pairs) {
            if (p.nameId <= FC_PRUNE_KEEP_LAST || (p.nameId & FC_BASE_BIT)) continue;
            u32 low = 0, high = 0;
            FuzzCheck(!ExeFileGetLinkRange(a, p.nameId, &low, &high) || high == p.dataId ||
                      (high & FC_BASE_BIT));
        }
        // A name in the kept range stays, though its versions may move when the table names them.
        u32 low = 0, high = 0;
        FuzzCheck(ExeFileGetLinkRange(a, 0x1000, &low, &high) && low == 0x1000);
    }
    FcDepClear();
    return 0;
}
