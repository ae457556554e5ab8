// Props chunks and their name lists from map files: whatever the bytes, the import builds a
// component whose every prop a model could take, or refuses; never a failed check or a read past
// the chunk. Input: u16 count of 16-bit name units, those units, then the chunk; the first unit's
// low bit asks for the path data to be kept.
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/PrApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

const float kRect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    const size_t units = LeRead16(data);
    if (2 + units * 2 > size) return 0;
    std::u16string names;
    for (size_t i = 0; i < units; ++i) names.push_back(char16_t(LeRead16(data + 2 + 2 * i)));
    names.append(2, u'\0');
    const std::vector<u8> chunk(data + 2 + units * 2, data + size);
    const u32 keep = units ? names[0] & 1 : 0;
    Props* props = PropsImport(kRect, u32(chunk.size()), chunk.data(), names.c_str(), keep);
    if (!props) return 0;
    for (u32 i = 0; i < PropsGetCount(props); ++i) {
        const IProps::Prop* p = props->props[i];
        FuzzCheck(p != nullptr);
        FuzzCheck(std::isfinite(p->position[0]) && p->scale > 0.0f && p->scale < PROPS_SCALE_LIMIT);
        FuzzCheck(u64(p->pointStart) + p->pointCount <= props->points.Count());
        if (p->id) FuzzCheck(PropsFindById(props, p->id->id) < PropsGetCount(props));
    }
    u32 planes = 0;
    PropsGetPathPropMap(props, &planes);
    FuzzCheck(keep || (planes == 0 && props->pathSegments.IsEmpty()));
    PropsDestroy(props);
    return 0;
}
