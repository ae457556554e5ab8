// Every id of the download manifest's lists that no other writer made gets a small file of its own
// that no reader opens.
#include "Text/ConstManifest.h"
#include "Tools/ContentKit/KitParts.h"

bool KitAddFillers(KitContext& kit) {
    for (u32 list = 0; list < CONST_MANIFEST_LISTS; ++list) {
        u32 count = 0;
        const u32* ids = ConstManifestGetList(list, &count);
        for (u32 i = 0; i < count; ++i)
            if (!kit.files->count(ids[i]))
                kit.Add(ids[i], KitBytesOf("filler " + std::to_string(ids[i]) + " of list " + std::to_string(list) + "\n"));
    }
    return true;
}
