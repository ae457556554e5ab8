// Shore chains: their records, the cached texture size and the overlap query.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/ShrApi.h"

namespace {

u32 s_liveChains = 0;

}  // namespace

// Copies the points and the name, so the caller keeps its own buffers. Too few points or a null
// point array gives null, while a null name is a failed check.
ShrChain* ShrChainCreate(u32 flags, float slope, float opacity, float waveRate, u32 pointCount,
                         const Vec2* points, const char16_t* textureName) {
    if (pointCount < SHR_CHAIN_POINTS_MIN || !points) return nullptr;
    ASSERT(textureName);
    auto* chain = new ShrChain;
    ++s_liveChains;
    chain->points.Append(points, pointCount);
    // Starting from the first point gives the box real bounds from the outset; ShrCollectChains
    // relies on it.
    chain->minX = chain->maxX = points[0].x;
    chain->minY = chain->maxY = points[0].y;
    for (u32 i = 1; i < pointCount; ++i) {
        chain->minX = std::min(chain->minX, points[i].x);
        chain->maxX = std::max(chain->maxX, points[i].x);
        chain->minY = std::min(chain->minY, points[i].y);
        chain->maxY = std::max(chain->maxY, points[i].y);
    }
    // Holds the masked bit, which need not be 1, so test it only for zero or non-zero.
    chain->closed = flags & SHR_CHAIN_FLAG_CLOSED;
    chain->slope = slope;
    chain->opacity = opacity;
    chain->waveRate = waveRate;
    chain->textureName = StrDup(textureName);
    return chain;
}

void ShrChainDestroy(ShrChain* chain) {
    if (!chain) return;
    MemFree(chain->textureName);
    delete chain;
    --s_liveChains;
}

// A stored width of zero means the size has not been read yet. The pointer leads into the chain
// and ends with it.
const u32* ShrChainGetTextureSize(ShrChain* chain) {
    ASSERT(chain && chain->textureName);
    if (chain->textureSize[0] == 0) {
        ImgSize size{0, 0};
        // A zero width counts as a failure because ShrStripBuild divides by it.
        if (GrImageLoadFile(chain->textureName, nullptr, nullptr, nullptr, &size, nullptr) &&
            size.width != 0) {
            chain->textureSize[0] = size.width;
            chain->textureSize[1] = size.height;
        } else {
            chain->textureSize[0] = chain->textureSize[1] = SHR_TEXTURE_FALLBACK;
            LogPrintA(2, "Could not get texture dimensions for shore texture.\n");
        }
    }
    return chain->textureSize;
}

// Appends without clearing and keeps the shore's order, which becomes the part order. Box overlap
// only picks candidates: ShrStripBuild may still find no segment in the cell.
void ShrCollectChains(const Shore* shore, const float* rect4, Array<ShrChain*>* out) {
    ASSERT(shore && rect4 && out);
    for (ShrChain* c : shore->chains) {
        // Strict on both axes: a chain that only touches the rectangle's border adds nothing to it.
        if (std::min(rect4[2], c->maxX) > std::max(rect4[0], c->minX) &&
            std::min(rect4[3], c->maxY) > std::max(rect4[1], c->minY))
            out->Push(c);
    }
}

u32 ShrChainGetLiveCountForTest() {
    return s_liveChains;
}
