// Building the sight data from the props and ground cover placed on a map.
#include "Base/rtl/EdError.h"
#include "Engine/Map/StApi.h"

void StBuildBlocks(const float*, const StSource*, u32, Array<u8>*, Array<u8>*, Array<u8>*) {}

u32 StBloat(MapBloatContext* context, u32, const void*, const Props*, void*, Array<u8>* out) {
    ASSERT(context && out);
    return 0;
}
