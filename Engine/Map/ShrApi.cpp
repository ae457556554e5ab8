// The shore component's life and its rows of the component table.
#include "Engine/Map/ShrApi.h"

#include "Base/rtl/EdError.h"

Shore* ShrCreate(const float* rect4) {
    ASSERT(rect4);
    auto* shore = new Shore;
    ShrMapInit(&shore->map, rect4);
    return shore;
}

// The map is freed first because its scratch list can hold pointers to the chains.
void ShrDestroy(Shore* shore) {
    if (!shore) return;
    ShrMapFree(&shore->map);
    for (ShrChain* c : shore->chains) ShrChainDestroy(c);
    delete shore;
}

namespace {

void MapRect(const MapRecord* record, float* rect4) {
    rect4[0] = record->params.minX;
    rect4[1] = record->params.minY;
    rect4[2] = record->params.maxX;
    rect4[3] = record->params.maxY;
}

}  // namespace

// The rectangle comes from the record, whose parameters must already be filled in; the extent
// argument is ignored.
void ShrCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->shore);
    float rect[4];
    MapRect(record, rect);
    record->shore = ShrCreate(rect);
}

u32 ShrImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* dependencies,
                     MsProgress*, MapRecord* record) {
    ASSERT(record && !record->shore);
    float rect[4];
    MapRect(record, rect);
    // A refused chunk leaves the shore null and returns 0.
    record->shore = ShrImport(rect, size, data, dependencies);
    return record->shore ? 1 : 0;
}

void ShrDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    ShrDestroy(static_cast<Shore*>(record->shore));
    // Both creating handlers assert that this is null, so clearing it lets the record be loaded
    // again.
    record->shore = nullptr;
}
