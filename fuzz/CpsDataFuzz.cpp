// Composite data files: whatever the bytes, the parse never fails a check or reads past the file,
// and a file it accepts answers every list, record and manifest query within its tables.
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/AgentView/CpsData.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::vector<u8> file(data, data + size);  // exact size, so an overread is seen
    if (!CompositeDataParse(file.data(), u32(file.size()))) {
        u32 count = 1;
        FuzzCheck(CompositeDataGetRecords(&count) == nullptr && count == 0);
        return 0;
    }
    u32 records = 0;
    CompositeDataGetRecords(&records);
    const u32 races = CompositeDataGetRaceCount();
    for (u32 r = 0; r <= races && r < 8; ++r)
        for (u32 p = 0; p < CPS_PROFESSIONS; ++p)
            for (u32 l = 0; l < CPS_LISTS; ++l) {
                u32 count = 0;
                const u16* ids = CompositeDataGetList(l, r, p, &count);
                FuzzCheck((ids == nullptr) == (count == 0));
                for (u32 i = 0; i < count; ++i) (void)CompositeDataGetType(ids[i]);
            }
    Array<u32> manifest(64);
    CompositeAddAllFilesToManifest(&manifest);
    for (u32 id = 0; id < records + 2 && id < 64; ++id) {
        const u32 type = CompositeDataGetType(id);
        if (id == 0 || id >= records) FuzzCheck(type == CPS_TYPE_NONE && !CompositeDataIsItem(id));
        if (CompositeDataIsItem(id)) FuzzCheck(type >= CPS_TYPE_FIRST_ITEM);
        CompositeAddFilesToManifest(1, &id, &manifest);
    }
    CompositeDataClear();
    return 0;
}
