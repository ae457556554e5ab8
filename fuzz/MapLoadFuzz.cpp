// Map images from the archive (both streams are downloaded content): whatever the bytes, loading
// and converting them either succeed or take their failure paths, never failing a check or reading
// past the image; what a conversion writes loads again.
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "fuzz/FuzzUtil.h"

namespace {

MapRecord* Load(const std::vector<u8>& image) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapRecord* record = MapRecordLoad(MAP_KIND_CLIENT, u"fuzz", 0, u32(image.size()), image.data(), &progress);
    FuzzCheck(progress.ranges.Count() == 1);
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> image(data, data + size);
    if (MapRecord* record = Load(image)) MapRecordDestroy(record);

    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    const u32 converted = MapBloat(u"fuzz", u32(image.size()), image.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED,
                                   &progress, &out);
    FuzzCheck(converted ? out.Count() != 0 : out.Count() == 0);
    if (converted) {
        const std::vector<u8> bloated(out.begin(), out.end());
        if (MapRecord* record = Load(bloated)) MapRecordDestroy(record);
    }
    return 0;
}
