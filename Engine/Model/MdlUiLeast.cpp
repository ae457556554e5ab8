#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/ModelApi.h"

namespace {

// The placeholder: one 4 x 4 DXT1 block per level, both colours white, every index 2.
constexpr u32 PLACEHOLDER_SIDE = 4;
constexpr u32 PLACEHOLDER_LEVELS = 3;
constexpr u16 PLACEHOLDER_COLOR = 0xFFFF;
constexpr u8 PLACEHOLDER_INDEX_BITS = 0xAA;

// Writes a chunk's bytes as one stream of the file id in the default archive.
bool WriteStream(u32 fileId, u32 stream, const void* data, u32 size) {
    HFile out = FileOpenArchiveId(nullptr, fileId, stream, FILE_WRITE, nullptr);
    if (!out) return false;
    FileWrite(out, data, size);
    HandleClose(out);
    return true;
}

// Copies one chunk to a stream; false when the chunk is absent or cannot be written.
bool CopyChunk(HRiff riff, u32 fileId, u32 chunkId, u32 stream) {
    u32 size = 0;
    const void* chunk = RiffReadChunk(riff, chunkId, &size);
    if (!chunk) return false;
    const bool written = WriteStream(fileId, stream, chunk, size);
    RiffReleaseChunk(riff, chunkId);
    return written;
}

}  // namespace

u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = FileOpenId(fileId, FILE_READ, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    u32 result = 0;
    if (!bytes || size == 0) {
        LogPrintA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size, bytes)) {
        if (CopyChunk(riff, fileId, MDL_IMP_CHUNK_UI, MDL_IMP_STREAM_UI)) {
            result = 1;
            CopyChunk(riff, fileId, MDL_IMP_CHUNK_SECOND, MDL_IMP_STREAM_SECOND);
        }
        HandleClose(riff);
    }
    if (bytes) FileFreeData(file, bytes);
    HandleClose(file);
    return result;
}

HGrTexture ModelCreatePlaceholderTexture(u32 flags) {
    const ImgSize size{PLACEHOLDER_SIDE, PLACEHOLDER_SIDE};
    void* image = ImgMemAlloc(IMG_FMT_DXT1, size, PLACEHOLDER_LEVELS);
    for (u32 level = 0; level < PLACEHOLDER_LEVELS; ++level) {
        u8* block = static_cast<u8*>(ImgLevels(image)[level]);
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT1, size, level);
        for (u64 at = 0; at + 8 <= bytes; at += 8) {
            LeWrite16(block + at, PLACEHOLDER_COLOR);
            LeWrite16(block + at + 2, PLACEHOLDER_COLOR);
            for (u32 i = 4; i < 8; ++i) block[at + i] = PLACEHOLDER_INDEX_BITS;
        }
    }
    const u32 sides[2] = {PLACEHOLDER_SIDE, PLACEHOLDER_SIDE};
    HGrTexture texture = GrTextureCreate(image, IMG_FMT_DXT1, sides, PLACEHOLDER_LEVELS, flags);
    GrImageFree(image);
    return texture;
}
