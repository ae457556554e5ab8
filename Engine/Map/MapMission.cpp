/*
 * Loads a map's start position, start direction and point lists into the map record, and answers
 * queries about them for the current map. A new map gets default values, while an import reads a
 * fixed head and then the lists one after another. Import works on the record it is given; the
 * query functions go through the current map and assert that there is one.
 */
#include "Engine/Map/MapMission.h"

#include <numbers>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MsChunk.h"

namespace {

// One list: u16 count, then count records. A list that does not fit is skipped whole, and so is
// everything after it, since its end is unknown.
bool ReadList(LeReader* r, u32 list, Array<MapMissionPoint>* out) {
    const u32 count = r->U16();
    if (r->error)
        return false;
    // Lists 0 and 1 hold full points with angle and value; the later ones hold only a position.
    const u32 recordBytes = list < 2 ? MAP_MISSION_POINT_BYTES : MAP_MISSION_SPOT_BYTES;
    // The whole list is claimed before any record is decoded, so the reads below stay inside it.
    const u8* body = r->Take(size_t(count) * recordBytes);
    if (!body)
        return false;
    out->Reserve(out->Count() + count);
    LeReader items(body, size_t(count) * recordBytes);
    for (u32 i = 0; i < count; ++i) {
        // Zeroed first, so entries of the short form have angle and value 0.
        MapMissionPoint p{};
        if (list < 2) {
            p.x = float(i32(items.U32()));
            p.y = float(i32(items.U32()));
            // The byte is signed: 0xFF is -1, one step in the negative direction.
            // MAP_MISSION_ANGLE_STEPS steps make a full turn.
            p.angle = float(i8(items.U8())) * 2.0f * std::numbers::pi_v<float> / MAP_MISSION_ANGLE_STEPS;
            p.value = items.U32();
        } else {
            p.x = items.F32();
            p.y = items.F32();
        }
        out->Push(p);
    }
    return true;
}

const MapMission& CurrentMission() {
    const MapRecord* record = MapGetCurrent();
    ASSERT_MSG(record, "no map");
    return record->mission;
}

}  // namespace

// Each list starts with one default entry, so index 0 exists in a new map. The start looks along
// positive y.
void MapMissionCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record);
    MapMission& m = record->mission;
    for (auto& list : m.lists) list.Add();
    m.start[0] = m.start[1] = 0.0f;
    m.start[2] = MAP_MISSION_DEFAULT_Z;
    m.direction[0] = m.direction[2] = 0.0f;
    m.direction[1] = 1.0f;
}

// Returns 0 only for missing data, a short head or a wrong magic or version. A list that doesn't
// fit ends the reading but still gives 1, with the earlier lists kept.
u32 MapMissionImport(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                     MsProgress*, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record);
    // The head size must cover magic, version and six floats, 29 bytes, since the reader's error
    // flag isn't tested after them.
    if (!data || size < MAP_MISSION_HEAD_BYTES)
        return 0;
    LeReader r(data, size);
    if (r.U32() != MAP_MISSION_MAGIC || r.U8() != MAP_MISSION_VERSION)
        return 0;
    MapMission& m = record->mission;
    for (float& v : m.start) v = r.F32();
    for (float& v : m.direction) v = r.F32();
    for (u32 list = 0; list < MAP_MISSION_LISTS; ++list)
        if (!ReadList(&r, list, &m.lists[list]))
            break;
    return 1;
}

void MapMissionGetStart(float* positionOut3, float* directionOut3) {
    const MapMission& m = CurrentMission();
    ASSERT(positionOut3 && directionOut3);
    for (u32 i = 0; i < 3; ++i) {
        positionOut3[i] = m.start[i];
        directionOut3[i] = m.direction[i];
    }
}

// An index past the end gives null. The pointer leads into the record's own list, so it must not
// be kept once that list changes or the map is gone.
const MapMissionPoint* MapMissionGetPoint(u32 list, u32 index) {
    ASSERT(list < MAP_MISSION_LISTS);
    const MapMission& m = CurrentMission();
    return index < m.lists[list].Count() ? &m.lists[list][index] : nullptr;
}

u32 MapMissionGetPointCount(u32 list) {
    ASSERT(list < MAP_MISSION_LISTS);
    return CurrentMission().lists[list].Count();
}
