// Sight chunks from the archive: whatever the bytes, the import either refuses them or builds data
// that every query and state change can walk without leaving the blocks or looping. Input: the
// chunk; the queries are fixed segments across and around the map, plain and widened.
#include <vector>

#include "Engine/Map/StApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

const float kRect[4] = {0.0f, 0.0f, 1024.0f, 1024.0f};

struct Segment {
    float from[3], to[3];
};
const Segment kSegments[] = {
    {{0, 0, 0}, {1024, 1024, 0}},    {{1024, 0, 10}, {0, 1024, -10}},     {{512, -100, 5}, {512, 1100, 5}},
    {{-50, 512, 0}, {1100, 512, 0}}, {{100, 100, 100}, {100, 100, -100}}, {{300, 300, 0}, {300, 300, 0}},
    {{0, 0, 0}, {1e30f, -1e30f, 0}},
};
const u32 kFlags[] = {0, 0x4, 0xC, 0x1F};
const float kRadii[] = {0.0f, 0.5f, 50.0f, -1.0f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data, data + size);
    SightComponent* sight = StImport(kRect, kRect, u32(chunk.size()), chunk.empty() ? nullptr : chunk.data());
    if (!sight) return 0;
    FuzzCheck(sight->stamps.Count() == sight->data->objects.Count());
    for (u32 pass = 0; pass < 2; ++pass) {
        for (const SightObject& o : sight->data->objects) StSetObjectState(sight, o.id, pass + 1);
        for (const Segment& s : kSegments)
            for (u32 flags : kFlags)
                for (float radius : kRadii) {
                    float fraction = 2.0f;
                    const u32 blocked = StQueryLine(sight, s.from, s.to, flags, &fraction, radius);
                    FuzzCheck(blocked <= 1);
                    FuzzCheck(!blocked || fraction < 1.0f);
                }
    }
    StDestroy(sight);
    return 0;
}
