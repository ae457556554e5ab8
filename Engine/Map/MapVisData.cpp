// The VisData component.
#include "Engine/Map/MapVisData.h"

#include <cmath>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MsChunk.h"

namespace {

// Map Parameters allow at most 127 chunks a side; anything past this is no map of ours.
constexpr float MAX_TILES_PER_SIDE = 4096.0f;

// Decodes one tile's run-length stream from p (within end), handing each run of equal cells to
// use(first cell, count, value byte). False when the stream leaves the block or does not cover
// exactly the tile's cells.
template <class Use>
bool DecodeStream(const u8* p, const u8* end, Use use) {
    u32 cell = 0;
    int previous = -1;  // a run needs its pair again after a count
    while (cell < MAP_VIS_DATA_TILE_CELLS) {
        if (p >= end)
            return false;
        const u8 d = *p++;
        u32 count = 1;
        // A byte equal to the one before it carries an extra count: 7 7 3 gives one cell of 7,
        // then a run of 1 + 3 more, five cells in all. Resetting previous to -1, which no byte
        // equals, makes a following 7 start afresh.
        if (d == previous) {
            if (p >= end)
                return false;
            count += *p++;
            previous = -1;
        } else {
            previous = d;
        }
        // Compared with the cells left, so a run can never reach past cell 255.
        // MapVisDataApplyTile relies on this when it indexes its cells.
        if (count > MAP_VIS_DATA_TILE_CELLS - cell)
            return false;
        use(cell, count, d);
        cell += count;
    }
    return true;
}

bool TileCount(float side, u32* out) {
    const float tiles = std::ceil(side / MAP_VIS_DATA_TILE_UNITS);
    // Written as a negated range so that NaN fails too, and tested before the conversion to u32,
    // which is undefined for values out of range. A side of 3073 units gives 2 tiles, a side of 0
    // is refused.
    if (!(tiles >= 1.0f && tiles <= MAX_TILES_PER_SIDE))
        return false;
    *out = u32(tiles);
    return true;
}

}  // namespace

MapVisData* MapVisDataParse(u32 size, const void* data, u32 tilesX, u32 tilesY) {
    if (!data || size < MAP_VIS_DATA_HEAD_BYTES)
        return nullptr;
    LeReader r(data, size);
    const u32 magic = r.U32();
    const u32 zero = r.U32();
    const float margin = r.F32();
    const u32 blockSize = r.U32();
    if (magic != MAP_VIS_DATA_MAGIC || zero != 0 || !std::isfinite(margin) || blockSize > r.Remaining())
        return nullptr;
    const u8* block = r.pos;
    // Widened to 64 bits before multiplying, because this function sets no limit of its own on the
    // tile counts and a wrapped product would pass the size test.
    const u64 tableBytes = u64(tilesX) * tilesY * 4;
    if (tableBytes > blockSize) {
        LogPrint(2, u"VisData: the offset table of %u x %u tiles does not fit a block of %u bytes", tilesX, tilesY,
                 blockSize);
        return nullptr;
    }
    for (u32 y = 0; y < tilesY; ++y)
        for (u32 x = 0; x < tilesX; ++x) {
            const u32 offset = LeRead32(block + 4 * (u64(y) * tilesX + x));
            if (offset == MAP_VIS_DATA_NO_TILE)
                continue;
            // Offsets count from the start of the block, table included. Testing offset first
            // keeps the subtraction from wrapping; offset + 8 could wrap for a large offset.
            bool ok = offset <= blockSize && blockSize - offset >= MAP_VIS_DATA_TILE_HEAD_BYTES;
            if (ok) {
                const float base = LeReadF32(block + offset);
                const float step = LeReadF32(block + offset + 4);
                // A dry run with a callback that does nothing: it walks the stream exactly as
                // MapVisDataApplyTile will, which lets that function merely assert the result.
                ok = std::isfinite(base) && std::isfinite(step) &&
                     DecodeStream(block + offset + MAP_VIS_DATA_TILE_HEAD_BYTES, block + blockSize,
                                  [](u32, u32, u8) {});
                // Heights of 255 steps must stay finite too.
                ok = ok && std::isfinite(base + 255.0f * step);
            }
            if (!ok) {
                LogPrint(2, u"VisData: tile (%u, %u) is corrupt; the map has no VisData", x, y);
                return nullptr;
            }
        }
    // Allocated only once every tile has passed, so no failure path above has anything to free.
    void* mem = MEM_ALLOC(sizeof(MapVisData), 0);
    auto* visData = ::new (mem) MapVisData{tilesX, tilesY, margin, Array<u8>(64)};
    // The table is kept with the records, so the offsets stay valid as they are.
    visData->block.Append(block, blockSize);
    return visData;
}

void MapVisDataFree(MapVisData* visData) {
    if (!visData)
        return;
    // Undoes the placement new of MapVisDataParse: destructor first, then the raw memory.
    visData->~MapVisData();
    MemFree(visData);
}

void MapVisDataApplyTile(const MapVisData* visData, u32 tileX, u32 tileY, MapVisCell* cells) {
    ASSERT(visData && cells);
    if (tileX >= visData->tilesX || tileY >= visData->tilesY)
        return;
    const u8* block = visData->block.Data();
    const u32 blockSize = visData->block.Count();
    const u32 offset = LeRead32(block + 4 * (u64(tileY) * visData->tilesX + tileX));
    if (offset == MAP_VIS_DATA_NO_TILE)
        return;
    // The import validated every record; these only catch an object built some other way.
    ASSERT(offset <= blockSize && blockSize - offset >= MAP_VIS_DATA_TILE_HEAD_BYTES);
    const float base = LeReadF32(block + offset);
    const float step = LeReadF32(block + offset + 4);
    const bool whole = DecodeStream(block + offset + MAP_VIS_DATA_TILE_HEAD_BYTES, block + blockSize,
                                    [&](u32 first, u32 count, u8 d) {
                                        // Value 0 marks a cell without a stored height; it does
                                        // not mean a height of base.
                                        if (d == 0)
                                            return;
                                        // With base -100 and step -2, a value of 5 gives -110. As
                                        // z grows downwards, the smaller number is the higher top
                                        // and wins below.
                                        const float h = base + float(d) * step;
                                        for (u32 c = first; c < first + count; ++c)
                                            if (h < cells[c].top)
                                                cells[c].top = h;
                                    });
    ASSERT(whole);
}

void MapVisDataCreateDefault(const float*, u32, u32, MsProgress*, MapRecord*) {}

u32 MapVisDataImport(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                     MsProgress*, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record);
    // The old object goes first and the field is cleared, so each early return leaves the record
    // without VisData instead of with a dangling pointer.
    MapVisDataFree(static_cast<MapVisData*>(record->visData));
    record->visData = nullptr;
    u32 tilesX = 0, tilesY = 0;
    if (!TileCount(record->params.maxX - record->params.minX, &tilesX) ||
        !TileCount(record->params.maxY - record->params.minY, &tilesY))
        return 1;
    MapVisData* visData = MapVisDataParse(size, data, tilesX, tilesY);
    if (visData) {
        record->visData = visData;
        // Reached for a valid chunk only; a rejected one leaves the visibility's margin as it was.
        MapVisSetHeightMargin(visData->margin);
    }
    return 1;
}

void MapVisDataDestroy(u32, MapRecord* record) {
    ASSERT(record);
    MapVisDataFree(static_cast<MapVisData*>(record->visData));
    record->visData = nullptr;
}
