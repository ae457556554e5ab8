// Shore chunks and their name lists from the archive: whatever the bytes, the import either builds
// chains that every cell of the map can turn into strips and models, or returns null keeping no
// chain. Input: u16 count of 16-bit name units, those units, then the chunk.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/ShrApi.h"
#include "fuzz/FuzzModel.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr i32 kSide = 4;  // chunks: a window of the whole map
const float kRect[4] = {-2.0f * SHR_CELL_UNITS, -2.0f * SHR_CELL_UNITS, 2.0f * SHR_CELL_UNITS,
                        2.0f * SHR_CELL_UNITS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    FuzzModelDevice();
    const size_t units = LeRead16(data);
    if (2 + units * 2 > size) return 0;
    std::u16string names;
    for (size_t i = 0; i < units; ++i) names.push_back(char16_t(LeRead16(data + 2 + 2 * i)));
    names.append(2, u'\0');  // the list ends with an empty name whatever the bytes
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data + 2 + units * 2, data + size);
    Shore* shore = ShrImport(kRect, u32(chunk.size()), chunk.data(), names.c_str());
    if (!shore) {
        FuzzCheck(ShrChainGetLiveCountForTest() == 0);
        return 0;
    }
    // The names stay off the file system: one fixed texture, with sizes taken from the chain's place.
    u32 k = 0;
    for (ShrChain* c : shore->chains) {
        MemFree(c->textureName);
        c->textureName = StrDup(u"\\fuzz\\shore.dds");
        c->textureSize[0] = 1 + (k * 37) % 512;
        c->textureSize[1] = (k * 11) % 300;
        ++k;
    }
    const float centre[3] = {0, 0, 0};
    ShrUpdate(shore, centre, 0.25f, -10.0f);
    FuzzCheck(shore->map.window.maxX - shore->map.window.minX == kSide);
    u32 bits[17];
    for (u32& w : bits) w = 0x1FFFF;
    Array<HandleRecord*> list;
    ShrDrawBits(shore, bits, &list);
    FuzzCheck(list.Count() % 2 == 0 && list.Count() <= 2u * kSide * kSide);
    ShrDestroy(shore);
    FuzzCheck(ShrChainGetLiveCountForTest() == 0);
    return 0;
}
