// The parts of the shared buffer logic that need no record: the triangle sort and the one report of
// a failed copy.
#include "Engine/Dx/DxTwinBuf.h"

namespace DxTwin {

namespace {

struct Triangle {
    float key;
    u16 i[3];
};

}  // namespace

float* BufDepths(u32 vertexCount) {
    // Kept for the program's life: the sort runs every frame for every sorted part.
    static std::vector<float> depths;
    if (depths.size() < vertexCount) depths.resize(vertexCount);
    return depths.data();
}

void BufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices) {
    static std::vector<Triangle> tris;
    ASSERT(flags & BUF_SORT_FLAGS);
    const u32 count = indexCount / 3;
    if (count < 2) return;
    tris.resize(count);
    for (u32 t = 0; t < count; ++t) {
        Triangle& tri = tris[t];
        std::copy(indices + 3 * t, indices + 3 * t + 3, tri.i);
        const float a = depths[tri.i[0]], b = depths[tri.i[1]], c = depths[tri.i[2]];
        if (flags & BUF_SORT_MIN)
            tri.key = std::min({a, b, c});
        else if (flags & BUF_SORT_SUM)
            tri.key = a + b + c;
        else
            tri.key = std::max({a, b, c});
    }
    std::sort(tris.begin(), tris.end(), [](const Triangle& x, const Triangle& y) {
        if (x.key != y.key) return x.key > y.key;
        return std::lexicographical_compare(x.i, x.i + 3, y.i, y.i + 3);
    });
    for (u32 t = 0; t < count; ++t) std::copy(tris[t].i, tris[t].i + 3, indices + 3 * t);
}

void BufReportException(bool* reported, bool dynamic, bool dynaset, bool vertices, const void* address,
                        u32 size) {
    if (*reported) return;
    *reported = true;
    LogPrintA(2, "Exception while outputting %s %s %s to 0x%016" PRIxPTR " size %u.\n",
              dynamic ? "dynamic" : "static", dynaset ? "dynaset" : "geoset",
              vertices ? "vertices" : "indices", reinterpret_cast<uintptr_t>(address), size);
}

}  // namespace DxTwin
