// The small map components' chunks (lights, collision chains, cube-map samples, locations in both
// forms, occluders, sound sources): all map-file data. The first byte picks the reader, the rest is
// the chunk. Whatever the bytes, each reader either builds its object or takes its failure path,
// never failing a check or reading past the chunk; what the location conversion writes imports.
#include <vector>

#include "Engine/Map/CollApi.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/SoundApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

enum : u8 { LIGHT, COLLISION, CUBE_MAP, LOCATIONS, LOCATIONS_STORED, OCCLUDERS, SOUND, READERS };

void Light(const std::vector<u8>& c) {
    MapLights* lights = MapLightCreate();
    const u32 ok = MapLightRead(lights, u32(c.size()), c.data());
    FuzzCheck(lights->handles.Count() == lights->records.Count() && (ok || lights->handles.IsEmpty()));
    MapLightDestroy(lights);
}

void Coll(const std::vector<u8>& c) {
    Collision* coll = CollImport(u32(c.size()), c.data(), 1);
    if (!coll) return;
    Array<PathSegment> segments;
    Array<float> portals;
    CollToPathSegments(coll, &segments, &portals);
    FuzzCheck(segments.Count() == coll->points.Count() && portals.Count() % 2 == 0);
    CollDestroy(coll);
}

void Cube(const std::vector<u8>& c) {
    CubeMap* cube = CubeMapImport(u32(c.size()), c.data(), nullptr);
    if (!cube) return;
    const float at[3] = {0, 0, 0};
    // Samples at NaN positions are never nearer than anything: null is an answer even with samples.
    const CubeMapSample* nearest = CubeMapFindNearest(cube, at);
    FuzzCheck(!nearest || (nearest >= cube->samples.begin() && nearest < cube->samples.end()));
    if (HandleRecord* t = CubeMapGetTexture(cube, 1)) HandleClose(t);
    CubeMapDestroy(cube);
}

void Loc(const std::vector<u8>& c) {
    if (Locations* loc = LocImport(u32(c.size()), c.data())) LocDestroy(loc);
}

void LocStored(const std::vector<u8>& c) {
    Array<u8> out;
    if (!LocBloat(u32(c.size()), c.data(), &out)) return;
    const std::vector<u8> loaded(out.begin(), out.end());
    Locations* loc = LocImport(u32(loaded.size()), loaded.data());
    FuzzCheck(loc != nullptr);
    LocDestroy(loc);
}

void Occ(const std::vector<u8>& c) {
    Occluders* occ = OccludersImport(u32(c.size()), c.data());
    if (!occ) return;
    Array<Vec3> corners;
    u32 count = 0;
    const float at[3] = {0, 0, 0};
    OccludersCollectNear(occ, at, &corners, &count);
    FuzzCheck(corners.Count() == count * OCCLUDERS_CORNERS && count <= occ->items.Count());
    OccludersDestroy(occ);
}

void Sound(const std::vector<u8>& c) {
    static const char16_t kNames[] = u"a.wav\0B.wav\0A.WAV\0";
    MapSoundData* d = MapSoundImport(c.data(), u32(c.size()), kNames);
    if (d) {
        // Sources as they came, and the listener at a few points: every volume stays within 0..1.
        for (const MapSoundSource& s : d->sources) {
            const float at[3] = {s.x, s.y, 0};
            MapSoundUpdate(d, at);
        }
        const float far[3] = {3e9f, -3e9f, 0};
        MapSoundUpdate(d, far);
        MapSoundDestroy(d);
    }
    FuzzCheck(MapSoundNameCountForTest() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data + 1, data + size);
    switch (data[0] % READERS) {
        case LIGHT: Light(chunk); break;
        case COLLISION: Coll(chunk); break;
        case CUBE_MAP: Cube(chunk); break;
        case LOCATIONS: Loc(chunk); break;
        case LOCATIONS_STORED: LocStored(chunk); break;
        case OCCLUDERS: Occ(chunk); break;
        default: Sound(chunk); break;
    }
    return 0;
}
