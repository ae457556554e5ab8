/*
 * Turns the stored light chunk of a map into renderer point lights and owns them until the map
 * lets them go. Import creates an empty object, checks the chunk's head and length, then decodes
 * each record and creates its light. Records and handles are pushed in pairs, so an index means
 * the same light in both arrays. The finished object hangs on the map record, which must have no
 * light object when one is created or imported.
 */
#include "Engine/Map/MapLight.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"

namespace {

// The ambient colour takes the same colour and intensity as the light itself. The alpha byte of
// the word stays 0.
void AddLight(MapLights* lights, const MapLightRecord& r) {
    lights->records.Push(r);
    // The renderer takes colours as a 32-bit word whose bytes are blue, green, red, alpha.
    const u32 color = u32(r.color[0]) | (u32(r.color[1]) << 8) | (u32(r.color[2]) << 16);
    HGrLight light = GrLightCreate(GR_LIGHT_POINT, &color, r.intensity);
    GrLightSetAmbientColor(light, &color, r.intensity);
    const float position[3] = {r.x, r.y, r.z};
    GrLightSetPosition(light, position, 0);
    GrLightSetRange(light, r.range1, r.range2);
    // Pushed even if it is null, so that handles and records keep the same indices;
    // MapLightDestroy skips nulls.
    lights->handles.Push(light);
}

}  // namespace

// Code 192 gives 192 * 0.234375 - 30 = 15; codes below 128 give negative intensities.
float MapLightIntensity(u8 code) {
    return float(code) * MAP_LIGHT_INTENSITY_STEP + MAP_LIGHT_INTENSITY_BASE;
}

MapLights* MapLightCreate() {
    return new MapLights;
}

u32 MapLightRead(MapLights* lights, u32 size, const void* data) {
    ASSERT(lights);
    if (!data)
        return 0;
    LeReader r(data, size);
    const u32 magic = r.U32();
    const u32 version = r.U8();
    const u32 count = r.U16();
    // One error test covers the three reads before it, so none of the values is used until all
    // were present.
    if (r.error || magic != MAP_LIGHT_MAGIC || version != MAP_LIGHT_VERSION)
        return 0;
    // All records must be present before the first light is made.
    const u8* body = r.Take(size_t(count) * MAP_LIGHT_RECORD_BYTES);
    if (!body)
        return 0;
    lights->records.Reserve(lights->records.Count() + count);
    for (u32 i = 0; i < count; ++i) {
        const u8* p = body + size_t(i) * MAP_LIGHT_RECORD_BYTES;
        MapLightRecord rec{};
        // Coordinates are signed and go through i32 first; the two ranges are unsigned and convert
        // directly.
        rec.x = float(i32(LeRead32(p)));
        rec.y = float(i32(LeRead32(p + 4)));
        rec.z = float(i32(LeRead32(p + 8)));
        rec.range1 = float(LeRead32(p + 12));
        rec.range2 = float(LeRead32(p + 16));
        rec.color[0] = p[20];
        rec.color[1] = p[21];
        rec.color[2] = p[22];
        rec.intensity = MapLightIntensity(p[23]);
        AddLight(lights, rec);
    }
    return 1;
}

void MapLightDestroy(MapLights* lights) {
    if (!lights)
        return;
    for (HGrLight light : lights->handles)
        if (light)
            HandleClose(light);
    delete lights;
}

void MapLightCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->light);
    record->light = MapLightCreate();
}

// The object reaches the record only after a full read. On failure it is destroyed and the
// record's light stays null.
u32 MapLightImport(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*, MsProgress*,
                   MapRecord* record) {
    ASSERT(record && !record->light);
    MapLights* lights = MapLightCreate();
    if (!MapLightRead(lights, size, data)) {
        MapLightDestroy(lights);
        return 0;
    }
    record->light = lights;
    return 1;
}

// The pointer is cleared so that a later create or import passes its assert.
void MapLightDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    MapLightDestroy(static_cast<MapLights*>(record->light));
    record->light = nullptr;
}
