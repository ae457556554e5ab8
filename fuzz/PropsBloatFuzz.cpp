// Stored props chunks and the models' outlines they meet: whatever the bytes, the conversion writes
// a client chunk or refuses, never failing a check; what it writes reads back, and every placement
// radius it writes is finite. Input: u16 count of 16-bit name units, those units, u8 count of
// 16-byte outline entries that every model shares, those entries, then the stored chunk.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/PrApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

const float kRect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};
std::vector<ModelCollisionRecord> g_outline;

const PropsServices* Services() {
    static PropsServices s = [] {
        PropsServices t = *PropsGetServices();
        t.modelFileExists = [](const char16_t* name, u32* id) {
            *id = 0;
            return name[0] != u'x';
        };
        t.modelReadCollision = [](const char16_t* name, Array<ModelCollisionRecord>* outline,
                                  Array<ModelCollisionRecord>* bounds) {
            if (name[0] == u'y') return false;
            for (const auto& r : g_outline) outline->Push(r);
            for (const auto& r : g_outline) bounds->Push(r);
            return true;
        };
        return t;
    }();
    return &s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    FuzzHoldHandlePool();
    PropsSetServicesForTest(Services());
    const size_t units = LeRead16(data);
    size_t at = 2 + units * 2;
    if (at + 1 > size) return 0;
    std::u16string names;
    for (size_t i = 0; i < units; ++i) names.push_back(char16_t(LeRead16(data + 2 + 2 * i)));
    names.append(2, u'\0');
    const size_t entries = data[at++];
    if (at + entries * 16 > size) return 0;
    g_outline.assign(entries, {});
    std::memcpy(g_outline.data(), data + at, entries * 16);
    at += entries * 16;
    const std::vector<u8> chunk(data + at, data + size);
    Array<u8> out(64);
    if (PropsBloat(u32(chunk.size()), chunk.data(), names.c_str(), nullptr, &out)) {
        FuzzCheck(out.Count() >= PROPS_HEAD_BYTES + 10);
        const u32 count = LeRead16(out.Data() + PROPS_HEAD_BYTES + 5);
        const u8* p = out.Data() + PROPS_HEAD_BYTES + 7;
        for (u32 i = 0; i < count; ++i) {
            const PropPlacement placement = PropPlacementRead(p);
            FuzzCheck(std::isfinite(placement.radius) && placement.radius >= 0.0f);
            p += PROPS_PLACEMENT_BYTES + placement.pointCount * PROPS_POINT_BYTES;
        }
        PropsDestroy(PropsImport(kRect, out.Count(), out.Data(), names.c_str(), 1));
    }
    PropsSetServicesForTest(nullptr);
    return 0;
}
