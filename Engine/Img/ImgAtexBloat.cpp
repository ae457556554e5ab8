// Expansion of a compact texture file (its top level only) into the whole mip chain. The top level
// is never re-encoded and the writer is deterministic, so the expanded file begins with the compact
// one byte for byte: the download compares the two.
#include <algorithm>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

struct BloatState {
    void* image;
    GrPixelFormat format;
    ImgSize size;
    u32 fileLevels;
    u32 wanted;
    u32 nextScale;
    u32 nextBack;
    void* work;  // the image itself for ARGB 8888; null until made
};

// The scaler's parameter for mip levels.
constexpr float BLOAT_SCALE_PARAM = 1.0f;

ImgSize LevelSize(ImgSize size, u32 level) {
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

BloatState* StateOf(uptr word) {
    return reinterpret_cast<BloatState*>(word);
}

void FreeState(BloatState* st, uptr* word) {
    if (st->work && st->work != st->image) GrImageFree(st->work);
    if (st->image) GrImageFree(st->image);
    MemFree(st);
    if (word) *word = 0;
}

// One level of the work image converted, as a one-level image of that level's size.
void BltLevel(void* dest, GrPixelFormat destFormat, const void* src, GrPixelFormat srcFormat, ImgSize size) {
    void* const d[1] = {dest};
    const void* const s[1] = {src};
    GrImageBlt(d, nullptr, destFormat, s, nullptr, srcFormat, size, 1, 0);
}

}  // namespace

u32 ImgAtexBloat(u32 bytes, const void* data, Array<u8>* out, uptr* state) {
    ASSERT(out);
    const bool stepped = state != nullptr;
    BloatState* st = stepped ? StateOf(*state) : nullptr;
    if (!st) {
        st = static_cast<BloatState*>(MEM_ALLOC(sizeof(BloatState), MEM_FLAG_ZERO));
        if (stepped) *state = reinterpret_cast<uptr>(st);
        if (!GrImageLoadFromMemory(bytes, data, &st->image, nullptr, &st->format, &st->size, &st->fileLevels)) {
            DebugTrace(__FILE_NAME__, __LINE__, "DnBloat: load failed");
            FreeState(st, state);
            return 0;
        }
        st->wanted = ImgCalcLevelCount(st->size);
        st->fileLevels = std::min(st->fileLevels, st->wanted);
        st->nextScale = st->nextBack = st->fileLevels;
        if (stepped) return 1;
    }
    const bool direct = st->format == IMG_FMT_ARGB_8888;
    if (!st->work) {
        if (direct) {
            st->work = st->image;
        } else {
            st->work = GrImageAlloc(IMG_FMT_ARGB_8888, st->size, 0);
            GrImageBlt(ImgLevels(st->work), nullptr, IMG_FMT_ARGB_8888, ImgLevels(st->image), nullptr, st->format,
                       st->size, st->fileLevels, 0);
            if (stepped) return 1;
        }
    }
    void* const* work = ImgLevels(st->work);
    while (st->nextScale < st->wanted) {
        const u32 i = st->nextScale++;
        GrImageScale(work[i], nullptr, IMG_FMT_ARGB_8888, LevelSize(st->size, i), work[i - 1], nullptr,
                     IMG_FMT_ARGB_8888, LevelSize(st->size, i - 1), BLOAT_SCALE_PARAM);
        if (stepped) return 1;
    }
    while (!direct && st->nextBack < st->wanted) {
        const u32 i = st->nextBack++;
        BltLevel(ImgLevels(st->image)[i], st->format, work[i], IMG_FMT_ARGB_8888, LevelSize(st->size, i));
        if (stepped) return 1;
    }
    const u32 written =
        GrImageEncodeToMemory(out, u"atex", ImgLevels(st->image), nullptr, st->format, st->size, st->wanted);
    if (!written) DebugTrace(__FILE_NAME__, __LINE__, "DnBloat: save failed");
    FreeState(st, state);
    return written;
}

void ImgAtexBloatAbandon(uptr* state) {
    if (!state || !*state) return;
    FreeState(StateOf(*state), state);
}
