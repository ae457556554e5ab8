// The terrain's decoders of archive data: whatever the bytes, a height stream, shadow rows, a
// shadow store body, a two-bit grid or an expanded ground texture file either decode or are
// refused, never failing a check, reading past the input or writing past the output. The first byte
// picks the decoder and its sizes.
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1) return 0;
    const u8 pick = data[0];
    // The input past the pick byte lives in its own allocation, so any read past it is caught.
    const std::vector<u8> body(data + 1, data + size);
    const u8* begin = body.data();
    const u8* end = begin + body.size();
    const u8* cursor = begin;
    switch (pick & 3) {
        case 0: {
            const u32 countX = 32 * (1 + ((pick >> 2) & 1));
            const u32 countY = 32 * (1 + ((pick >> 3) & 1));
            Array<u8> out;
            if (TrnHeightDecode(countX, countY, &cursor, end, &out)) {
                FuzzCheck(out.Count() == countX * countY * 4);
                FuzzCheck(cursor >= begin && cursor <= end);
            } else {
                FuzzCheck(out.Count() == 0 && cursor == begin);
            }
            break;
        }
        case 1: {
            const u32 width = 1 + (pick >> 2) * 5;  // 1 .. 316 bits
            const u32 stride = (width + 7) / 8;
            std::vector<u8> out(stride * 8);
            if (TrnShadowDecodeRows(&cursor, end, out.data(), width, stride, 8))
                FuzzCheck(cursor <= end);
            else
                FuzzCheck(cursor == begin);
            break;
        }
        case 2: {
            const u32 chunksX = 1 + ((pick >> 2) & 3), chunksY = 1 + ((pick >> 4) & 3);
            TrnShadowStore store{};
            TrnShadowStoreCreate(&store, chunksX, chunksY);
            if (TrnShadowStoreRead(&store, &cursor, end)) {
                FuzzCheck(cursor <= end);
                std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES);
                for (u32 cy = 0; cy < chunksY; ++cy)
                    for (u32 cx = 0; cx < chunksX; ++cx) TrnShadowDecode(&store, cx, cy, image.data());
            } else {
                FuzzCheck(cursor == begin);
            }
            TrnShadowStoreFree(&store);
            break;
        }
        default: {
            if (pick & 0x10) {
                // A ground texture file: read as expanded, and expanded when it holds an image.
                TrnTexture* record = TrnTextureNew();
                if (TrnTextureReadExpanded(record, u32(body.size()), begin))
                    FuzzCheck(record->tiles && record->image);
                Array<u8> out;
                if (!TrnTextureBloat(u32(body.size()), begin, &out)) FuzzCheck(out.Count() == 0);
                TrnTextureDestroy(record, 1);
                break;
            }
            TrnTwoBitGrid grid;
            TrnTwoBitGridInit(&grid, 32 * (1 + ((pick >> 2) & 1)), 32 * (1 + ((pick >> 3) & 1)));
            if (!TrnTwoBitGridRead(&grid, &cursor, end)) FuzzCheck(cursor == begin);
            TrnTwoBitGridFree(&grid);
            break;
        }
    }
    return 0;
}
